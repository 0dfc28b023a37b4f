/*
 * Shows an effect's preview as two linked scroll areas, source and result, beside a list of
 * parameter pages and a row of zoom, lock, reset and OK/Cancel controls. A page's changed signal,
 * the page list, the lock box and the Preview button all lead to refreshPreview, which hands the
 * current page's effect to the PreviewSession. The session's changed signal then brings
 * showResult, which puts the rendered proxy into the result canvas. Zoom is kept in m_zoom and
 * pushed to both canvases at once, whether it comes from the combo box or from a Ctrl+wheel step
 * on either side. The session is cancelled in the destructor before the child widgets go.
 */
#include "widgets/preview/previewdialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSizeGrip>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace kv::widgets {

// ---- PreviewCanvas --------------------------------------------------------------------------

class PreviewCanvas::Picture : public QWidget {
public:
    // Keeps the canvas so that it can read the image and the scale at paint time; the picture's
    // own size, set by layoutPicture, decides how large the image is drawn.
    explicit Picture(PreviewCanvas* owner) : QWidget(owner), m_owner(owner) {}
    // Paints a chessboard of 8-pixel cells, light or dark by whether column plus row is odd, then
    // stretches the whole image over the widget's rect; smoothing is turned on only when the
    // picture is shown below its own size.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // A chessboard shows where the picture is transparent.
        const int cell = 8;
        for (int y = 0; y < height(); y += cell)
            for (int x = 0; x < width(); x += cell)
                p.fillRect(x, y, cell, cell, ((x / cell + y / cell) & 1) ? QColor(200, 200, 200) : QColor(240, 240, 240));
        p.setRenderHint(QPainter::SmoothPixmapTransform, m_owner->shownScale() < 1);
        p.drawImage(rect(), m_owner->image());
    }

private:
    PreviewCanvas* m_owner;
};

PreviewCanvas::PreviewCanvas(QWidget* parent) : QScrollArea(parent), m_picture(new Picture(this)) {
    setWidget(m_picture);
    setWidgetResizable(false);
    setAlignment(Qt::AlignCenter);
    setMinimumSize(200, 150);
    setBackgroundRole(QPalette::Dark);
}

void PreviewCanvas::setImage(const QImage& image) {
    // Only a change of size lays the picture out again; a result of the same size is just
    // repainted, so the scroll position and the shown scale stay as they were.
    const bool sameSize = image.size() == m_image.size();
    m_image = image;
    if (!sameSize) layoutPicture();
    m_picture->update();
}

void PreviewCanvas::setZoom(double zoom) {
    // Negative zooms are clamped to 0, which means fit.
    m_zoom = std::max(0.0, zoom);
    layoutPicture();
}

// Fit never enlarges: the scale is the smallest of 1 and the two ratios of viewport to image. For
// a 2000 by 1000 image in a 500 by 400 viewport that is min(1, 0.25, 0.4) = 0.25. A null image
// reports 1.
double PreviewCanvas::shownScale() const {
    if (m_image.isNull()) return 1;
    if (m_zoom > 0) return m_zoom;
    const QSize box = maximumViewportSize();
    return std::min({1.0, double(box.width()) / m_image.width(), double(box.height()) / m_image.height()});
}

void PreviewCanvas::layoutPicture() {
    const double s = shownScale();
    // Rounds the scaled size and keeps each side at least 1 pixel, so a 3-pixel image at 12.5%
    // still gets a widget to paint.
    m_picture->resize(std::max(1, int(std::lround(m_image.width() * s))), std::max(1, int(std::lround(m_image.height() * s))));
}

void PreviewCanvas::resizeEvent(QResizeEvent* e) {
    QScrollArea::resizeEvent(e);
    // Only the fit scale depends on the viewport, so at a fixed zoom the picture keeps its size.
    if (m_zoom == 0) layoutPicture();
}

void PreviewCanvas::wheelEvent(QWheelEvent* e) {
    // Ctrl+wheel is taken for zooming and accepted so that it does not also scroll; any other
    // wheel event scrolls as usual.
    if (e->modifiers() & Qt::ControlModifier) {
        emit zoomStep(e->angleDelta().y() > 0 ? 1 : -1);
        e->accept();
        return;
    }
    QScrollArea::wheelEvent(e);
}

// ---- PreviewDialog --------------------------------------------------------------------------

namespace {
// Zoom steps in ascending order; zoomStep walks them forwards or backwards, and the combo box
// lists them after Fit.
const double kZooms[] = {0.125, 0.25, 0.5, 1, 2, 4, 8};

// Both sides scroll as one.
void linkScrollBars(QScrollBar* a, QScrollBar* b) {
    // Connecting both ways does not loop, because a scroll bar emits valueChanged only when its
    // value really changes, so the echo stops at the second bar.
    QObject::connect(a, &QScrollBar::valueChanged, b, &QScrollBar::setValue);
    QObject::connect(b, &QScrollBar::valueChanged, a, &QScrollBar::setValue);
}
} // namespace

QSize PreviewDialog::proxySizeFor(const QWidget* parent) {
    const QScreen* s = parent && parent->screen() ? parent->screen() : QGuiApplication::primaryScreen();
    // Falls back to the primary screen, and to 1600 by 1000 when there is no screen at all; the
    // result is never narrower than 320 or lower than 240.
    const QSize screen = s ? s->availableGeometry().size() : QSize(1600, 1000);
    // Each side shows at most about half the screen; more pixels would only cost time.
    return {std::max(320, screen.width() / 2), std::max(240, screen.height())};
}

QList<PreviewPageSpec> PreviewDialog::allPages(const imaging::EffectRegistry& registry) {
    QList<PreviewPageSpec> pages;
    // One page per registered effect, in the order the registry lists them.
    for (const imaging::EffectInfo& info : registry.all()) pages.append({info.id, previewText(info.caption)});
    return pages;
}

PreviewDialog::PreviewDialog(imaging::Image& image, const QList<PreviewPageSpec>& pages, QWidget* parent,
                             const imaging::EffectRegistry& registry, const PreviewPageRegistry& pageRegistry)
    : QDialog(parent) {
    setObjectName(QStringLiteral("PreviewDialog"));
    setSizeGripEnabled(true);
    // The session renders a proxy scaled into proxySizeFor; its changed signal is what brings each
    // new result to the right-hand canvas.
    m_session = std::make_unique<imaging::PreviewSession>(image, proxySizeFor(parent), registry);
    connect(m_session.get(), &imaging::PreviewSession::changed, this, &PreviewDialog::showResult);

    auto* top = new QVBoxLayout(this);
    auto* split = new QSplitter(Qt::Horizontal, this);
    top->addWidget(split, 1);

    m_pageList = new QListWidget(split);
    m_pageList->setObjectName(QStringLiteral("pageList"));
    m_pageList->setMaximumWidth(220);

    auto* views = new QWidget(split);
    auto* vl = new QVBoxLayout(views);
    vl->setContentsMargins(0, 0, 0, 0);
    auto* sides = new QHBoxLayout;
    auto* sourceSide = new QVBoxLayout;
    auto* resultSide = new QVBoxLayout;
    auto* sourceLabel = new QLabel(previewText(QStringLiteral("Source")), views);
    auto* resultLabel = new QLabel(previewText(QStringLiteral("Result")), views);
    m_sourceView = new PreviewCanvas(views);
    m_sourceView->setObjectName(QStringLiteral("sourceView"));
    m_resultView = new PreviewCanvas(views);
    m_resultView->setObjectName(QStringLiteral("resultView"));
    sourceSide->addWidget(sourceLabel);
    sourceSide->addWidget(m_sourceView, 1);
    resultSide->addWidget(resultLabel);
    resultSide->addWidget(m_resultView, 1);
    sides->addLayout(sourceSide, 1);
    sides->addLayout(resultSide, 1);
    vl->addLayout(sides, 1);
    linkScrollBars(m_sourceView->horizontalScrollBar(), m_resultView->horizontalScrollBar());
    linkScrollBars(m_sourceView->verticalScrollBar(), m_resultView->verticalScrollBar());
    connect(m_sourceView, &PreviewCanvas::zoomStep, this, &PreviewDialog::zoomStep);
    connect(m_resultView, &PreviewCanvas::zoomStep, this, &PreviewDialog::zoomStep);

    m_stack = new QStackedWidget(split);
    m_stack->setObjectName(QStringLiteral("pages"));
    m_stack->setMinimumWidth(300);
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    // Only the views column grows when the dialog is widened; the page list and the page stack
    // keep their widths.
    split->setStretchFactor(2, 0);

    const QImage source = m_session->source().toQImage();
    m_sourceView->setImage(source);
    // The result side shows the untouched source until the session delivers its first render.
    m_resultView->setImage(source);
    for (const PreviewPageSpec& spec : pages) {
        PreviewPage* page = pageRegistry.create(registry.create(spec.effectId));
        // A null effect from registry.create gives a null page, so such specs are dropped, and
        // page indexes stay matched to list rows and stack indexes.
        if (!page) continue; // an effect this program does not have
        page->setSourceImage(source);
        m_pages.append(page);
        m_stack->addWidget(page);
        m_pageList->addItem(spec.caption);
        connect(page, &PreviewPage::changed, this, &PreviewDialog::pageChanged);
    }
    // With a single page the list is hidden; the stack still shows that page.
    m_pageList->setVisible(m_pages.size() > 1);
    // A row of -1 means no current item and is ignored; choosing a row shows its page and renders
    // it at once, whether the lock is on or not.
    connect(m_pageList, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row < 0) return;
        m_stack->setCurrentIndex(row);
        refreshPreview();
    });

    auto* bottom = new QHBoxLayout;
    m_zoomBox = new QComboBox(this);
    m_zoomBox->setObjectName(QStringLiteral("zoom"));
    // The item data is the zoom itself, 0 for Fit, so setZoom and findData work on the same
    // numbers.
    m_zoomBox->addItem(previewText(QStringLiteral("Fit")), 0.0);
    for (double z : kZooms) m_zoomBox->addItem(QStringLiteral("%1%").arg(z * 100), z);
    connect(m_zoomBox, &QComboBox::activated, this, [this](int i) { setZoom(m_zoomBox->itemData(i).toDouble()); });
    m_lock = new QCheckBox(previewText(QStringLiteral("Lock preview")), this);
    m_lock->setObjectName(QStringLiteral("lockPreview"));
    m_lock->setChecked(true);
    m_previewButton = new QPushButton(previewText(QStringLiteral("Preview")), this);
    m_previewButton->setObjectName(QStringLiteral("previewButton"));
    m_previewButton->setEnabled(false);
    // Turning the lock back on renders right away, so changes made while it was off are not left
    // unseen.
    connect(m_lock, &QCheckBox::toggled, this, [this](bool on) {
        m_previewButton->setEnabled(!on);
        if (on) refreshPreview();
    });
    connect(m_previewButton, &QPushButton::clicked, this, &PreviewDialog::refreshPreview);
    m_reset = new QPushButton(previewText(QStringLiteral("Reset")), this);
    m_reset->setObjectName(QStringLiteral("resetButton"));
    connect(m_reset, &QPushButton::clicked, this, &PreviewDialog::reset);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(previewText(QStringLiteral("OK")));
    buttons->button(QDialogButtonBox::Cancel)->setText(previewText(QStringLiteral("Cancel")));
    // OK stays disabled when there are no pages or the session reports itself invalid, since
    // effect() would then have nothing to give.
    buttons->button(QDialogButtonBox::Ok)->setEnabled(!m_pages.isEmpty() && m_session->isValid());
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    bottom->addWidget(new QLabel(previewText(QStringLiteral("Zoom")) + QLatin1Char(':'), this));
    bottom->addWidget(m_zoomBox);
    bottom->addSpacing(12);
    bottom->addWidget(m_lock);
    bottom->addWidget(m_previewButton);
    bottom->addWidget(m_reset);
    bottom->addStretch(1);
    bottom->addWidget(buttons);
    top->addLayout(bottom);

    const QSize screen = proxySizeFor(parent);
    // For a screen with 1920 by 1080 available, proxySizeFor gives 960 by 1080, and the dialog
    // asks for min(1280, 1728) by min(760, 864), that is 1280 by 760.
    resize(std::min(1280, screen.width() * 2 * 9 / 10), std::min(760, screen.height() * 8 / 10));
    // Selecting the first row last, after every widget exists, fires currentRowChanged and so
    // starts the first render.
    if (!m_pages.isEmpty()) m_pageList->setCurrentRow(0);
}

PreviewDialog::~PreviewDialog() {
    // Rendering stops before the pages and views go.
    m_session->cancel();
}

int PreviewDialog::pageCount() const { return int(m_pages.size()); }
PreviewPage* PreviewDialog::page(int index) const { return index >= 0 && index < m_pages.size() ? m_pages[index] : nullptr; }
int PreviewDialog::currentIndex() const { return m_stack->currentIndex(); }
PreviewPage* PreviewDialog::currentPage() const { return page(currentIndex()); }
void PreviewDialog::setCurrentPage(int index) { m_pageList->setCurrentRow(index); }

bool PreviewDialog::setEffect(const imaging::ImageEffect& effect) {
    for (int i = 0; i < m_pages.size(); ++i) {
        // Pages are matched by effect id; the first page with that id takes the values.
        if (m_pages[i]->effect().id() != effect.id()) continue;
        m_pages[i]->setEffect(effect);
        // PreviewPage::setEffect emits no changed, so the render is asked for here; for another
        // page the row switch renders through the currentRowChanged handler instead.
        if (currentIndex() == i) refreshPreview();
        else setCurrentPage(i);
        return true;
    }
    return false;
}

std::unique_ptr<imaging::ImageEffect> PreviewDialog::effect() const {
    const PreviewPage* p = currentPage();
    // A clone, so the caller owns it and later edits in the dialog do not reach it.
    return p ? p->effect().clone() : nullptr;
}

bool PreviewDialog::lockPreview() const { return m_lock->isChecked(); }
void PreviewDialog::setLockPreview(bool on) { m_lock->setChecked(on); }

void PreviewDialog::reset() {
    for (PreviewPage* p : std::as_const(m_pages)) {
        // Each page's changed is blocked while it resets, so the dialog renders once afterwards
        // rather than once per page.
        const QSignalBlocker b(p);
        p->resetToDefaults();
    }
    refreshPreview();
}

void PreviewDialog::refreshPreview() {
    if (const PreviewPage* p = currentPage()) m_session->set(p->effect());
}

void PreviewDialog::pageChanged() {
    // Changes on hidden pages, or while the lock is off, start no render; the Preview button or
    // turning the lock back on catches up.
    if (sender() == currentPage() && lockPreview()) refreshPreview();
}

void PreviewDialog::showResult() { m_resultView->setImage(m_session->resultImage()); }

void PreviewDialog::setZoom(double zoom) {
    m_zoom = zoom;
    m_sourceView->setZoom(zoom);
    m_resultView->setZoom(zoom);
    const int i = m_zoomBox->findData(zoom);
    // A zoom not in the list, such as a fit scale kept because no further step existed, shows Fit
    // in the box while the canvases keep the number.
    m_zoomBox->setCurrentIndex(i >= 0 ? i : 0);
}

void PreviewDialog::zoomStep(int direction) {
    // From fit the step starts at the scale actually shown, so Ctrl+wheel at a fit of 0.37 goes to
    // 0.5 inwards and 0.25 outwards.
    const double now = m_zoom > 0 ? m_zoom : m_sourceView->shownScale();
    double next = now;
    if (direction > 0) {
        for (double z : kZooms)
            if (z > now + 1e-9) {
                next = z;
                break;
            }
    } else {
        for (auto it = std::rbegin(kZooms); it != std::rend(kZooms); ++it)
            if (*it < now - 1e-9) {
                next = *it;
                break;
            }
    }
    setZoom(next);
}

} // namespace kv::widgets
