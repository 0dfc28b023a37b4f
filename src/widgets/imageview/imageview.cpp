/*
 * Shows a Version's layer stack as a zoomable, scrollable composite and routes input to canvas
 * tools. canvasOrigin centres a canvas smaller than the viewport and otherwise follows the negated
 * scroll values; with scale() it maps canvas to screen. Version signals reach recomposite or
 * updateRect, which mark the CompositeCache and request a paint; paintCanvas then brings the
 * composite up to date, and ensureFrame keeps a scaled copy of the visible part that it patches on
 * scroll or small changes. Single-shot timers run the delayed steps: filtered refinement, the full
 * composite after a reduced preview, and the exact composite after opacity-type changes.
 */
#include "widgets/imageview/imageview.h"

#include "widgets/imageview/displayscale.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <cmath>

namespace kv::widgets {

// The scaled visible part of the composite, reused while zoom, scroll and pixels stay put.
struct ImageView::Frame {
    // Premultiplied ARGB32, exactly screenRect in size; the row copies in ensureFrame and
    // drawLookChange rely on 4 bytes per pixel.
    QImage pixels;
    QRect screenRect;
    double zoom = 0;
    // canvasOrigin() at drawing time; its difference from the current origin is how far the
    // picture has scrolled since.
    QPoint origin;
    // Compared with the cache's generation: equal means the composite is unchanged since drawing,
    // and one less means exactly one refresh happened, which lets ensureFrame patch just the
    // changed areas.
    quint64 generation = ~0ull;
    imaging::TResampleFilter filter = imaging::rfNone;
    bool final = false; // drawn with the chosen filter
};

namespace {
constexpr double kWheelFactor = 1.2; // zoom change per wheel notch
// Converts the delay setting to timer milliseconds: 30 ticks give a 300 ms refinement delay.
constexpr int kMsPerDelayTick = 10;

// Zooms that differ only by floating-point rounding count as the same zoom.
bool sameZoom(double a, double b) { return std::abs(a - b) < 1e-9; }

// One period of the chessboard, two cells square: chessboardColor(false) in the top-left and
// bottom-right cells, chessboardColor(true) in the other two; paintCanvas tiles it with a brush.
QImage chessboardTile() {
    const int c = ImageView::kChessboardCell;
    QImage t(2 * c, 2 * c, QImage::Format_RGB32);
    t.fill(ImageView::chessboardColor(false));
    QPainter p(&t);
    p.fillRect(c, 0, c, c, ImageView::chessboardColor(true));
    p.fillRect(0, c, c, c, ImageView::chessboardColor(true));
    return t;
}
} // namespace

ImageView::ImageView(QWidget* parent)
    : QAbstractScrollArea(parent), m_ownVersion(std::make_unique<imaging::Version>()),
      m_frame(std::make_unique<Frame>()) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFocusPolicy(Qt::StrongFocus);
    // paintCanvas fills every viewport pixel (surround, background or chessboard, or a Source-mode
    // copy), so Qt need not clear the viewport first.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    // Moves without a pressed button still arrive, for the ruler markers and the tools' hover
    // handling and cursor.
    viewport()->setMouseTracking(true);
    m_refineTimer.setSingleShot(true);
    m_refineTimer.setInterval(m_delayTicks * kMsPerDelayTick);
    // After the delay, the next paint may replace the quick bilinear frame with the filtered one;
    // ensureFrame consumes m_refineDue.
    connect(&m_refineTimer, &QTimer::timeout, this, [this] {
        m_refineDue = true;
        viewport()->update();
    });
    m_compositeTimer.setSingleShot(true);
    // Zero delay runs the full composite once control returns to the event loop, so the reduced
    // preview is shown first and progress is reported during the slow step.
    m_compositeTimer.setInterval(0);
    connect(&m_compositeTimer, &QTimer::timeout, this, [this] {
        refreshComposite(true);
        viewport()->update();
    });
    m_exactTimer.setSingleShot(true);
    m_exactTimer.setInterval(kExactCompositeDelayMs);
    // Restarted by each opacity-type change in updateRect, so the exact composite waits for a
    // pause of kExactCompositeDelayMs.
    connect(&m_exactTimer, &QTimer::timeout, this, &ImageView::finishLookChange);
    m_hRuler = new Ruler(Qt::Horizontal, this);
    m_vRuler = new Ruler(Qt::Vertical, this);
    m_hRuler->hide();
    m_vRuler->hide();
    horizontalScrollBar()->setSingleStep(20);
    verticalScrollBar()->setSingleStep(20);
    m_selectionOutline = new SelectionOutline(*this);
    // Binds the view's own Version and makes its connections, so m_version is set from the start.
    setVersion(nullptr);
}

ImageView::~ImageView() {
    // m_ownVersion is destroyed after this body while the QObject base still exists; without
    // disconnecting, its destroyed signal would call setVersion on a partly destroyed view.
    for (const auto& c : m_versionConnections) disconnect(c);
}

void ImageView::setVersion(imaging::Version* version) {
    // Old connections go first, so a replaced version no longer drives this view.
    for (const auto& c : m_versionConnections) disconnect(c);
    m_versionConnections.clear();
    // Null selects the owned version, so m_version is never null.
    m_version = version ? version : m_ownVersion.get();
    imaging::Version* v = m_version;
    m_versionConnections = {
        connect(v, &imaging::Version::layersChanged, this, &ImageView::recomposite),
        connect(v, &imaging::Version::pixelsChanged, this, [this](const QRect& r) {
            // An empty rectangle stands for a change of unknown extent and recomposites
            // everything.
            if (r.isEmpty()) recomposite();
            else updateRect(r);
        }),
        connect(v, &imaging::Version::modifiedChanged, this, &ImageView::imageChanged),
        // Falls back before the pointer goes stale, so image() never dangles.
        connect(v, &QObject::destroyed, this, [this] { setVersion(nullptr); }),
    };
    // Cached levels of the previous document are dropped before the new one is composited.
    m_cache.clear();
    updateScrollBars();
    recomposite();
}

void ImageView::setImage(imaging::Image img) {
    m_cache.clear();
    m_version->replaceImage(std::move(img));
}

// ---- zoom -----------------------------------------------------------------------------------

const std::vector<double>& ImageView::zoomSteps() {
    static const std::vector<double> steps{10, 25, 50, 75, 100, 200, 500};
    return steps;
}

// Up gives the first table step above percent, down the last one below; the 1e-6 margin makes an
// exact step move on. Past the table the zoom doubles or halves within kMinZoom and kMaxZoom: up
// from 500 gives 1000, from 700 gives 1400, down from 10 gives 5.
double ImageView::nextZoomStep(double percent, bool up) {
    const auto& s = zoomSteps();
    if (up) {
        for (double z : s)
            if (z > percent + 1e-6) return z;
        return std::min(kMaxZoom, std::max(percent, s.back()) * 2);
    }
    for (auto it = s.rbegin(); it != s.rend(); ++it)
        if (*it < percent - 1e-6) return *it;
    return std::max(kMinZoom, std::min(percent, s.front()) / 2);
}

void ImageView::setZoom(double percent) {
    zoomAt(percent, QPointF(viewport()->width() / 2.0, viewport()->height() / 2.0));
}

void ImageView::zoomAt(double percent, const QPointF& anchor) {
    // Non-finite input is ignored rather than clamped; an unchanged zoom returns early, so no
    // signal is sent.
    if (!std::isfinite(percent)) return;
    percent = std::clamp(percent, kMinZoom, kMaxZoom);
    if (sameZoom(percent, m_zoom)) return;
    // Taken under the old zoom and origin, before m_zoom changes.
    const QPointF c = screenToCanvas(anchor);
    m_zoom = percent;
    updateScrollBars();
    // Scroll so that the canvas point under the anchor stays there (clamped at the edges).
    horizontalScrollBar()->setValue(int(std::lround(c.x() * scale() - anchor.x())));
    verticalScrollBar()->setValue(int(std::lround(c.y() * scale() - anchor.y())));
    viewMoved();
    emit zoomChanged(m_zoom);
}

// Largest zoom that shows the whole canvas: 4000x3000 in an 800x500 viewport gives min(20, 16.7) =
// 16.7 %. Without a canvas or viewport the current zoom is returned.
double ImageView::fitZoom() const {
    const QSize c = image().layers.canvasSize();
    const QSize v = viewport()->size();
    if (c.isEmpty() || v.isEmpty()) return m_zoom;
    return std::clamp(std::min(100.0 * v.width() / c.width(), 100.0 * v.height() / c.height()), kMinZoom, kMaxZoom);
}

void ImageView::fit() {
    setZoom(fitZoom());
    // Back to the start, so any scroll range left over from rounding shows the top left.
    setViewXY(0, 0);
}

// ---- scroll and mapping ---------------------------------------------------------------------

QSize ImageView::contentSize() const {
    const QSize c = image().layers.canvasSize();
    // Rounded to whole pixels; scroll ranges and centring work in these.
    return {int(std::lround(c.width() * scale())), int(std::lround(c.height() * scale()))};
}

QPoint ImageView::canvasOrigin() const {
    const QSize content = contentSize();
    const QSize v = viewport()->size();
    // A canvas smaller than the viewport is centred; a larger one scrolls.
    const int x = content.width() <= v.width() ? (v.width() - content.width()) / 2 : -horizontalScrollBar()->value();
    const int y = content.height() <= v.height() ? (v.height() - content.height()) / 2 : -verticalScrollBar()->value();
    return {x, y};
}

void ImageView::updateScrollBars() {
    const QSize content = contentSize();
    const QSize v = viewport()->size();
    QScrollBar* h = horizontalScrollBar();
    QScrollBar* vb = verticalScrollBar();
    // The range is the content's overhang and never negative; the page step stays at least 1 even
    // for an empty viewport.
    h->setRange(0, std::max(0, content.width() - v.width()));
    h->setPageStep(std::max(1, v.width()));
    vb->setRange(0, std::max(0, content.height() - v.height()));
    vb->setPageStep(std::max(1, v.height()));
}

QPoint ImageView::viewXY() const { return {horizontalScrollBar()->value(), verticalScrollBar()->value()}; }

QPoint ImageView::maxViewXY() const { return {horizontalScrollBar()->maximum(), verticalScrollBar()->maximum()}; }

void ImageView::setViewXY(int x, int y) {
    horizontalScrollBar()->setValue(x);
    verticalScrollBar()->setValue(y);
}

void ImageView::centerOn(const QPointF& canvasPoint) {
    setViewXY(int(std::lround(canvasPoint.x() * scale() - viewport()->width() / 2.0)),
              int(std::lround(canvasPoint.y() * scale() - viewport()->height() / 2.0)));
}

QPointF ImageView::canvasToScreen(const QPointF& c) const { return QPointF(canvasOrigin()) + c * scale(); }

QPointF ImageView::screenToCanvas(const QPointF& p) const { return (p - QPointF(canvasOrigin())) / scale(); }

QRectF ImageView::canvasToScreen(const QRectF& r) const {
    return QRectF(canvasToScreen(r.topLeft()), r.size() * scale());
}

QRect ImageView::clientSelectionRect() const {
    const QRect client(QPoint(0, 0), viewport()->size());
    // With m_selectionImageCoords set, the whole viewport rectangle in screen pixels is returned;
    // otherwise the visible canvas area, rounded outward to whole pixels and clipped to the
    // canvas.
    if (m_selectionImageCoords) return client;
    return screenToCanvas(QRectF(client)).toAlignedRect() & QRect(QPoint(0, 0), image().layers.canvasSize());
}

QRectF ImageView::screenToCanvas(const QRectF& r) const {
    return QRectF(screenToCanvas(r.topLeft()), r.size() / scale());
}

QRectF ImageView::imageRectOnScreen() const {
    return canvasToScreen(QRectF(QPointF(0, 0), QSizeF(image().layers.canvasSize())));
}

QRectF ImageView::visibleCanvasRect() const {
    const QRectF canvas(QPointF(0, 0), QSizeF(image().layers.canvasSize()));
    return screenToCanvas(QRectF(viewport()->rect())).intersected(canvas);
}

// The offsets are ignored: canvasOrigin reads the scroll values directly and ensureFrame reuses
// the still-visible pixels itself, so a repaint is enough.
void ImageView::scrollContentsBy(int, int) { viewMoved(); }

void ImageView::viewMoved() {
    viewport()->update();
    refreshRulers();
    emit viewChanged();
}

// ---- document changes -----------------------------------------------------------------------

void ImageView::recomposite() {
    // A whole-stack change ends any look preview and invalidates every cached area after the
    // stack's look state is read again.
    dropLookChange();
    m_looks.update(image().layers);
    m_cache.invalidateAll();
    updateScrollBars();
    // A shown view composites now so progress can be reported; a hidden one waits for its paint.
    if (isVisible()) refreshComposite(true);
    viewport()->update();
    refreshRulers();
}

void ImageView::updateRect(const QRect& canvasRect) {
    const QRect r = canvasRect.intersected(QRect(QPoint(0, 0), image().layers.canvasSize()));
    if (r.isEmpty()) return;
    const imaging::LayerStack& stack = image().layers;
    // True when only look properties changed; otherwise the reduced layer copies under r are stale
    // and dropped.
    const bool lookOnly = m_looks.update(stack);
    if (!lookOnly) m_cache.dropReduced(stack, r);
    // The preview path needs the full composite to exist already, a large canvas shown at half
    // size or less, and a stack ReducedLayers can reduce; any other change cancels a running
    // preview.
    if (lookOnly && !m_cache.fullPending() && reducedLevel() > 0 && ReducedLayers::reducible(stack)) {
        // Opacity, blend operation or visibility: while they keep changing, draw from reduced
        // layer copies; the exact composite waits for a pause.
        m_lookPending += r;
        m_lookUnpainted += r;
        m_exactTimer.start();
    } else {
        dropLookChange();
    }
    // Marked dirty in every case, so the exact composite follows the preview; the screen area
    // grows a pixel each way to cover rounding at its edges.
    m_cache.invalidate(r);
    viewport()->update(canvasToScreen(QRectF(r)).toAlignedRect().adjusted(-1, -1, 1, 1));
}

void ImageView::refreshComposite(bool reportProgress) {
    if (!m_cache.isDirty()) return;
    // Progress reaches the progress signal only when asked; paint-time refreshes pass an empty
    // callback.
    const bool full = m_cache.refresh(image().layers, reportProgress ? [this](int p) { emit progress(p); }
                                                                     : std::function<void(int)>());
    // finishWork is emitted only when refresh returns true and progress was being reported.
    if (full && reportProgress) emit finishWork();
}

// The level (a reduction by 2^level) a first paint can be made at instead of the full
// composite: the one the paint would scale from, for a large canvas shown at half size or
// less; -1 when the full composite is to be made now.
int ImageView::previewLevel() const { return m_cache.fullPending() ? reducedLevel() : -1; }

int ImageView::reducedLevel() const {
    const QSize c = image().layers.canvasSize();
    // Canvases under 4 million pixels, or shown above half size, get no reduced level.
    if (qint64(c.width()) * c.height() < 4'000'000 || scale() > 0.5) return -1;
    // Largest power-of-two reduction not smaller than the screen size: scale 0.2 gives floor(log2
    // 5) = 2; the 1e-9 keeps scale 0.25 at 2 despite rounding.
    int level = int(std::floor(std::log2(1 / scale()) + 1e-9));
    while (level > 1 && ((c.width() >> level) < 16 || (c.height() >> level) < 16)) --level;
    return level;
}

void ImageView::setModified(bool m) { m_version->setModified(m); }

void ImageView::setCompositeFunction(CompositeCache::CompositeFn fn) {
    m_cache.setCompositeFunction(std::move(fn));
    viewport()->update();
}

// ---- appearance -----------------------------------------------------------------------------

void ImageView::setBackgroundColor(const QColor& c) {
    m_background = c;
    viewport()->update();
}

void ImageView::setChessboard(bool on) {
    m_chessboard = on;
    viewport()->update();
}

void ImageView::setZoomFilter(imaging::TResampleFilter f) {
    // Out-of-range ordinals fall back to rfNone, a nearest-pixel filter.
    if (int(f) >= imaging::kResampleFilterCount) f = imaging::rfNone;
    m_zoomFilter = f;
    viewport()->update();
}

void ImageView::setDelayZoomFilter(bool on, int delayTicks) {
    m_delayZoomFilter = on;
    // Negative delays become 0, which still defers refinement to the next pass of the event loop.
    m_delayTicks = std::max(0, delayTicks);
    m_refineTimer.setInterval(m_delayTicks * kMsPerDelayTick);
    viewport()->update();
}

void ImageView::setDisplayGrid(bool on) {
    m_displayGrid = on;
    viewport()->update();
}

void ImageView::setMinZoomDisplayGrid(double percent) {
    m_minZoomDisplayGrid = percent;
    viewport()->update();
}

void ImageView::setGridColor(const QColor& c) {
    m_gridColor = c;
    viewport()->update();
}

void ImageView::setLayerGripStyle(const GripStyle& s) {
    m_gripStyle = s;
    viewport()->update();
}

GripHit ImageView::layerGripAt(const QPointF& pos) const {
    return gripAt(image().layers, pos, [this](const QPointF& c) { return canvasToScreen(c); }, m_gripStyle);
}

// ---- rulers ---------------------------------------------------------------------------------

void ImageView::setRulersVisible(bool on) {
    m_rulersVisible = on;
    layoutRulers();
}

void ImageView::setRulerUnits(RulerUnits u) {
    m_rulerUnits = u;
    refreshRulers();
}

void ImageView::setRulerThickness(int pixels) {
    m_rulerThickness = std::max(8, pixels);
    layoutRulers();
}

void ImageView::setRulerFont(const QFont& f) {
    m_hRuler->setFont(f);
    m_vRuler->setFont(f);
}

void ImageView::layoutRulers() {
    const int t = m_rulersVisible ? m_rulerThickness : 0;
    // The margins reserve the top and left strips; the horizontal ruler spans from x 0 to the
    // viewport's right edge, so it also covers the corner above the vertical ruler.
    setViewportMargins(t, t, 0, 0);
    m_hRuler->setVisible(m_rulersVisible);
    m_vRuler->setVisible(m_rulersVisible);
    if (m_rulersVisible) {
        const QRect vp = viewport()->geometry();
        m_hRuler->setLead(vp.x());
        m_hRuler->setGeometry(0, vp.y() - t, vp.right() + 1, t);
        m_vRuler->setGeometry(vp.x() - t, vp.y(), t, vp.height());
    }
    // Margins change the viewport size, so the scroll ranges are redone.
    updateScrollBars();
    refreshRulers();
}

void ImageView::refreshRulers() {
    if (!m_rulersVisible) return;
    m_hRuler->update();
    m_vRuler->update();
}

// ---- painting -------------------------------------------------------------------------------

const ImageView::Frame* ImageView::ensureFrame(const QRect& screenRect) {
    Frame& f = *m_frame;
    const QPoint origin = canvasOrigin();
    // The frame was drawn for this very rectangle, zoom, origin, composite generation and filter.
    const bool same = f.screenRect == screenRect && sameZoom(f.zoom, m_zoom) && f.origin == origin &&
                      f.generation == m_cache.generation() && f.filter == m_zoomFilter;
    // At 100 % the visible part is copied straight from the composite; a nearest filter's
    // quick draw is already final.
    if (sameZoom(m_zoom, 100)) return nullptr;
    if (!m_lookPending.isEmpty()) { // checked usable by the paint
        // While a look preview runs, the frame is only overpainted from reduced layers and keeps
        // its old bookkeeping.
        drawLookChange(f);
        return &f;
    }
    const bool needsFilter = !isNearestDisplayFilter(m_zoomFilter);
    // A filter other than nearest refines at once unless delayed, or once the delay timer has
    // fired; the due flag is cleared on every pass, so it yields one refinement.
    const bool refineNow = needsFilter && (!m_delayZoomFilter || m_refineDue);
    m_refineDue = false;
    // An unchanged frame is reused when already final, or when its refinement must still wait.
    if (same && (f.final || !refineNow)) return &f;

    const ScreenMapping map{double(origin.x()), double(origin.y()), scale()};
    int reducedLevel = 0;
    if (const QImage* reduced = m_cache.preview(&reducedLevel)) {
        // Before the full composite: the reduced one, drawn fast; the full composite's arrival
        // changes the generation, and the picture is drawn again as usual.
        scaleForDisplayFast({reduced, 1.0 / double(1 << reducedLevel)}, map, screenRect, f.pixels,
                            !isNearestDisplayFilter(m_zoomFilter));
        // Never final and no refine timer: the full composite arriving through m_compositeTimer
        // changes the generation and forces the redraw.
        f.final = false;
        f.screenRect = screenRect;
        f.zoom = m_zoom;
        f.origin = origin;
        f.generation = m_cache.generation();
        f.filter = m_zoomFilter;
        return &f;
    }
    // Zoomed out, a halved copy keeps each screen pixel within two source pixels.
    const int level = scale() < 1 ? std::min(m_cache.maxLevel(), int(std::floor(std::log2(1 / scale()) + 1e-9))) : 0;
    const bool projection = isProjectionDisplayFilter(m_zoomFilter);
    // Renders screen pixels `r` into `dst`, fast or with the filter.
    const auto render = [&](const QRect& r, QImage& dst, bool final) {
        // Nearest draws read the full-size composite, and so do final projection draws, whose
        // darkest or brightest pixel the halved copy's averaging would lose; other draws read the
        // halved level.
        const int useLevel = !needsFilter || (final && projection) ? 0 : level;
        const ScaleSource src{&m_cache.level(useLevel), 1.0 / double(1 << useLevel)};
        // Quick draws are nearest for nearest filters and bilinear otherwise; only final draws use
        // the filter's kernel.
        if (!needsFilter) scaleForDisplayFast(src, map, r, dst, false);
        else if (final) scaleForDisplay(src, map, r, dst, m_zoomFilter);
        else scaleForDisplayFast(src, map, r, dst, true);
    };
    // Scrolled with nothing else changed: keep what is still visible, draw only what came into
    // view, in the quality the frame already has. A screen pixel's value depends only on its
    // offset from the canvas origin, so moved pixels stay exact.
    const bool scrolledOnly = !same && !f.pixels.isNull() && sameZoom(f.zoom, m_zoom) &&
                              f.generation == m_cache.generation() && f.filter == m_zoomFilter;
    // Pixels changed in a few areas since this frame was drawn: redraw just those, widened by
    // the filter's reach and the halved copy's block size.
    const bool areasOnly = f.screenRect == screenRect && sameZoom(f.zoom, m_zoom) && f.origin == origin &&
                           f.filter == m_zoomFilter && f.generation + 1 == m_cache.generation() &&
                           !m_cache.lastChanged().isEmpty() && !(refineNow && !f.final);
    // The old frame rectangle moved by the origin change and clipped to the new one. Example:
    // scrolling 30 px right makes origin - f.origin = (-30, 0), so the old pixels shift 30 left
    // and a 30 px strip on the right is new.
    const QRect kept = f.screenRect.translated(origin - f.origin).intersected(screenRect);
    // Both reuse paths are skipped when a refinement is due on a quick frame, which then takes the
    // full redraw below.
    if (areasOnly) {
        // Kernels reach 6 source pixels at most (Lanczos 3 shrinking by up to 2), one more for
        // the halved copy's blocks; projections reach half a screen pixel's footprint.
        const int reach = std::max(9 << level, int(std::ceil(1 / scale())) + 2);
        QImage part;
        for (const QRect& c : m_cache.lastChanged()) {
            const QRect r = canvasToScreen(QRectF(c.adjusted(-reach, -reach, reach, reach)))
                                .toAlignedRect().adjusted(-4, -4, 4, 4).intersected(screenRect);
            if (r.isEmpty()) continue;
            // Patches keep the frame's quality, final or quick; the row copies rely on part being
            // exactly r in size.
            render(r, part, f.final);
            const QPoint at = r.topLeft() - screenRect.topLeft();
            for (int y = 0; y < r.height(); ++y)
                std::memcpy(f.pixels.scanLine(at.y() + y) + size_t(at.x()) * 4, part.constScanLine(y), size_t(r.width()) * 4);
        }
        // A quick frame still needs its refinement, so the delay timer is started.
        if (!f.final) m_refineTimer.start();
    } else if (scrolledOnly && !kept.isEmpty() && !(refineNow && !f.final)) {
        // Rows still visible are copied from the old frame at their shifted position; only the
        // newly exposed rectangles are rendered.
        QImage next(screenRect.size(), QImage::Format_ARGB32_Premultiplied);
        const QPoint from = kept.topLeft() - f.screenRect.translated(origin - f.origin).topLeft();
        const QPoint to = kept.topLeft() - screenRect.topLeft();
        for (int y = 0; y < kept.height(); ++y)
            std::memcpy(next.scanLine(to.y() + y) + size_t(to.x()) * 4,
                        f.pixels.constScanLine(from.y() + y) + size_t(from.x()) * 4, size_t(kept.width()) * 4);
        QImage part;
        for (const QRect& r : QRegion(screenRect).subtracted(QRegion(kept))) {
            render(r, part, f.final);
            const QPoint at = r.topLeft() - screenRect.topLeft();
            for (int y = 0; y < r.height(); ++y)
                std::memcpy(next.scanLine(at.y() + y) + size_t(at.x()) * 4, part.constScanLine(y), size_t(r.width()) * 4);
        }
        f.pixels = std::move(next);
        if (!f.final) m_refineTimer.start();
    } else {
        // A full redraw is final when no filter is needed or refinement is due; otherwise it is
        // bilinear now, and the timer schedules the filtered pass.
        f.final = !needsFilter || refineNow;
        render(screenRect, f.pixels, f.final);
        if (!f.final) m_refineTimer.start();
    }
    // Each drawing path records what the frame now shows, so the next paint can compare against
    // it.
    f.screenRect = screenRect;
    f.zoom = m_zoom;
    f.origin = origin;
    f.generation = m_cache.generation();
    f.filter = m_zoomFilter;
    return &f;
}

// The frame can carry a look preview only if it matches the current view and composite generation
// exactly, is not the direct 100 % copy, and a reduced level applies.
bool ImageView::lookFrameUsable(const QRect& screenRect) const {
    const Frame& f = *m_frame;
    return !sameZoom(m_zoom, 100) && !f.pixels.isNull() && f.screenRect == screenRect && sameZoom(f.zoom, m_zoom) &&
           f.origin == canvasOrigin() && f.filter == m_zoomFilter && f.generation == m_cache.generation() &&
           reducedLevel() > 0;
}

// Redraws the screen areas of the changed canvas areas from the layers reduced to about the
// scale shown; the frame keeps its generation, so the exact composite redraws them again.
void ImageView::drawLookChange(Frame& f) {
    const int level = reducedLevel();
    const int factor = 1 << level;
    const QRect canvas(QPoint(0, 0), image().layers.canvasSize());
    QImage reduced, part;
    for (const QRect& c : m_lookUnpainted) {
        // The screen area of a changed canvas area, one pixel wider for rounding and clipped to
        // the frame.
        const QRect screen = canvasToScreen(QRectF(c)).toAlignedRect().adjusted(-1, -1, 1, 1).intersected(f.screenRect);
        if (screen.isEmpty()) continue;
        // The canvas behind those screen pixels, one reduced pixel wider for the bilinear draw.
        const QRect need = screenToCanvas(QRectF(screen)).toAlignedRect()
                               .adjusted(-factor, -factor, factor, factor).intersected(canvas);
        QRect at;
        // Areas the reduced layers cannot composite keep their old pixels; at is the result's
        // rectangle in reduced-level pixels, so multiplying by factor gives canvas pixels.
        if (!m_cache.compositeReduced(image().layers, level, need, reduced, &at, m_looks.changedLayer())) continue;
        const QPointF o = canvasToScreen(QPointF(at.topLeft() * factor));
        // The mapping is anchored at the reduced image's top left: at.x 10 at factor 4 is canvas x
        // 40.
        scaleForDisplayFast({&reduced, 1.0 / factor}, ScreenMapping{o.x(), o.y(), scale()}, screen, part,
                            !isNearestDisplayFilter(m_zoomFilter));
        const QPoint to = screen.topLeft() - f.screenRect.topLeft();
        for (int y = 0; y < screen.height(); ++y)
            std::memcpy(f.pixels.scanLine(to.y() + y) + size_t(to.x()) * 4, part.constScanLine(y), size_t(screen.width()) * 4);
    }
    // Each area is painted once; m_lookPending stays set, so later paints keep reusing this frame
    // until the exact composite arrives.
    m_lookUnpainted = {};
}

void ImageView::finishLookChange() {
    // The exact composite is made without progress; its new generation makes ensureFrame replace
    // the preview pixels.
    dropLookChange();
    refreshComposite(false);
    viewport()->update();
}

void ImageView::dropLookChange() {
    m_lookPending = {};
    m_lookUnpainted = {};
    m_exactTimer.stop();
}

void ImageView::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    paintCanvas(p);
    m_selectionOutline->paint(p);
    p.save();
    activeTool().paintOverlay(*this, p);
    p.restore();
}

void ImageView::paintCanvas(QPainter& p) {
    const QRect vp = viewport()->rect();
    if (image().layers.isEmpty() || image().layers.canvasSize().isEmpty()) {
        p.fillRect(vp, m_background);
        return;
    }
    // Shown reduced, a large canvas is painted from a reduced composite first.
    const int level = previewLevel();
    const QRectF imageRect = imageRectOnScreen();
    const QRect visible = imageRect.toAlignedRect().intersected(vp);
    // A preview that was just made schedules the full composite for after this paint. Otherwise
    // the composite is brought up to date now, unless a look preview can keep drawing on a usable
    // frame.
    if (level > 0 && m_cache.refreshPreview(image().layers, level)) m_compositeTimer.start();
    else if (m_lookPending.isEmpty() || !lookFrameUsable(visible)) {
        dropLookChange();
        refreshComposite(false);
    }
    // The surround only where the canvas is not, so no pixel is painted twice.
    for (const QRect& r : QRegion(vp).subtracted(QRegion(visible))) p.fillRect(r, m_background);
    if (visible.isEmpty()) return;

    const Frame* f = ensureFrame(visible);
    const bool opaque = m_cache.opaque();
    if (opaque || !m_chessboard) {
        // Opaque composites overwrite with Source mode; transparent ones blend over the background
        // colour or the chessboard.
        if (!opaque) p.fillRect(visible, m_background);
        p.setCompositionMode(opaque ? QPainter::CompositionMode_Source : QPainter::CompositionMode_SourceOver);
    } else {
        static const QImage tile = chessboardTile();
        QBrush brush(tile);
        // Tiles are anchored at the canvas's screen corner, so the squares move with the canvas
        // when scrolling.
        brush.setTransform(QTransform::fromTranslate(std::floor(imageRect.x()), std::floor(imageRect.y())));
        p.fillRect(visible, brush);
    }
    if (f) p.drawImage(visible.topLeft(), f->pixels);
    else p.drawImage(visible.topLeft(), m_cache.composite(), visible.translated(-canvasOrigin()));
    // Reset so the grid and layer boxes blend normally.
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);

    if (m_displayGrid && m_zoom >= m_minZoomDisplayGrid) drawPixelGrid(p, imageRect, scale(), visible, m_gridColor);
    drawLayerBoxes(p, image().layers, [this](const QPointF& c) { return canvasToScreen(c); }, m_gripStyle);
}

void ImageView::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    layoutRulers();
}

// ---- input ----------------------------------------------------------------------------------

void ImageView::setTool(CanvasTool* tool) {
    if (tool == m_tool) return;
    CanvasTool& old = activeTool();
    // The grab is cleared if the outgoing tool held it, so later mouse events do not reach a
    // deactivated tool.
    if (m_grab == &old) m_grab = nullptr;
    old.deactivate(*this);
    m_tool = tool;
    activeTool().activate(*this);
    updateToolCursor();
    viewport()->update(); // the old overlay goes, the new one comes
}

void ImageView::updateToolCursor() {
    const CanvasTool& t = m_grab ? *m_grab : activeTool();
    if (const auto c = t.cursor(*this)) viewport()->setCursor(*c);
    else viewport()->unsetCursor();
}

CanvasMouseEvent ImageView::toolEvent(const QMouseEvent* e) const {
    return {e->position(), screenToCanvas(e->position()), e->button(), e->buttons(), e->modifiers()};
}

void ImageView::wheelEvent(QWheelEvent* e) {
    if (activeTool().wheel(*this, *e)) {
        e->accept();
        return;
    }
    // 120 angle units are one notch; a horizontal wheel gives 0 here and scrolls as usual.
    const double notches = e->angleDelta().y() / 120.0;
    if (notches == 0 || image().layers.isEmpty()) {
        QAbstractScrollArea::wheelEvent(e);
        return;
    }
    const double dir = m_wheelInverted ? 1 : -1;
    // Example: one notch of +120 with dir -1 takes 100 % to 100 / 1.2 = 83.3 %; inverted, to 120
    // %. zoomAt keeps the point under the pointer in place.
    zoomAt(m_zoom * std::pow(kWheelFactor, dir * notches), e->position());
    e->accept();
}

bool ImageView::toolTakesKey(const QKeyEvent& e) const {
    // A null m_tool falls back to m_defaultTool.
    const CanvasTool& t = m_tool ? *m_tool : static_cast<const CanvasTool&>(m_defaultTool);
    return t.takesKey(*this, e);
}

bool ImageView::event(QEvent* e) {
    // A key the tool takes now (Escape ending its drawing) reaches keyPressEvent, not a shortcut.
    if (e->type() == QEvent::ShortcutOverride && toolTakesKey(*static_cast<QKeyEvent*>(e))) {
        // Accepting the override makes Qt deliver the key as a key press instead of triggering a
        // shortcut.
        e->accept();
        return true;
    }
    return QAbstractScrollArea::event(e);
}

void ImageView::keyPressEvent(QKeyEvent* e) {
    if (activeTool().keyPress(*this, *e)) {
        e->accept();
        updateToolCursor();
        return;
    }
    QAbstractScrollArea::keyPressEvent(e);
}

void ImageView::keyReleaseEvent(QKeyEvent* e) {
    if (activeTool().keyRelease(*this, *e)) {
        e->accept();
        updateToolCursor();
        return;
    }
    QAbstractScrollArea::keyReleaseEvent(e);
}

void ImageView::mousePressEvent(QMouseEvent* e) {
    const CanvasMouseEvent te = toolEvent(e);
    // A drag in progress keeps its owner; otherwise the tool, then the middle-button scroll.
    CanvasTool* taker = nullptr;
    // While a grab is held, only its holder may take the press; if it declines, the base class
    // gets the event.
    if (m_grab) taker = m_grab->mousePress(*this, te) ? m_grab : nullptr;
    else if (activeTool().mousePress(*this, te)) taker = &activeTool();
    else if (m_middleScroll.mousePress(*this, te)) taker = &m_middleScroll;
    if (taker) {
        m_grab = taker;
        updateToolCursor();
        e->accept();
        return;
    }
    QAbstractScrollArea::mousePressEvent(e);
}

void ImageView::mouseMoveEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    if (m_rulersVisible) {
        // The ruler markers follow the pointer in viewport pixels.
        m_hRuler->setMarker(pos.x());
        m_vRuler->setMarker(pos.y());
    }
    CanvasTool& t = m_grab ? *m_grab : activeTool();
    if (t.mouseMove(*this, toolEvent(e))) {
        updateToolCursor();
        e->accept();
        return;
    }
    QAbstractScrollArea::mouseMoveEvent(e);
}

void ImageView::mouseReleaseEvent(QMouseEvent* e) {
    CanvasTool& t = m_grab ? *m_grab : activeTool();
    const bool consumed = t.mouseRelease(*this, toolEvent(e));
    // The grab lasts until no button is held, so a drag using two buttons stays with its owner.
    if (e->buttons() == Qt::NoButton) m_grab = nullptr;
    if (consumed) {
        updateToolCursor();
        e->accept();
        return;
    }
    QAbstractScrollArea::mouseReleaseEvent(e);
}

void ImageView::mouseDoubleClickEvent(QMouseEvent* e) {
    if (!m_grab && activeTool().mouseDoubleClick(*this, toolEvent(e))) {
        updateToolCursor();
        e->accept();
        return;
    }
    mousePressEvent(e); // a quick second click, as for any widget that ignores double clicks
}

void ImageView::leaveEvent(QEvent* e) {
    // Both markers are set to -1 once the pointer leaves the viewport.
    m_hRuler->setMarker(-1);
    m_vRuler->setMarker(-1);
    QAbstractScrollArea::leaveEvent(e);
}

} // namespace kv::widgets
