/*
 * Shows a version's layer stack as a list and keeps the list in step with the version. setVersion
 * connects layersChanged to refresh, which rebuilds the rows and the selection, and pixelsChanged
 * to invalidateArea. Both call requestThumbnail, which keys each layer's picture with thumbKey and
 * renders it on the global thread pool through layerThumbnail. A result is kept only if the list
 * still exists, its epoch is unchanged and the key still matches. LayerListDelegate paints every
 * row from the stack rather than from the items, and user actions leave only as signals.
 */
#include "widgets/layerlist/layerlist.h"

#include "imaging/document/version.h"

#include <QApplication>
#include <QDropEvent>
#include <QEventLoop>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <memory>

namespace kv::widgets {

namespace {

const QColor kRowFill(45, 49, 52);
const QColor kSelectedFill(78, 92, 110);
const QColor kCurrentFill(91, 110, 135);
const QColor kText(225, 225, 225);
const QColor kDimText(150, 150, 150);
// Width in pixels of the eye strip at the left of each row; eyeRect and the delegate both rely on
// it.
constexpr int kEyeWidth = 22;
constexpr int kMargin = 4;

// Chessboard behind transparent thumbnails: light, or dark under light content.
void drawChessboard(QPainter& p, const QRect& r, bool dark) {
    p.fillRect(r, dark ? QColor(58, 58, 58) : QColor(200, 200, 200));
    const QColor other = dark ? QColor(84, 84, 84) : QColor(245, 245, 245);
    constexpr int s = 5;
    // Even cell rows start at r.left() and odd ones 5 pixels in, and every other cell along a row
    // is painted, which makes the colours alternate. Cells that cross the edge are cut to r.
    for (int y = r.top(); y <= r.bottom(); y += s)
        for (int x = r.left() + (((y - r.top()) / s) % 2) * s; x <= r.right(); x += 2 * s)
            p.fillRect(QRect(x, y, s, s).intersected(r), other);
}

void drawEye(QPainter& p, const QRect& r, bool open) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c = QRectF(r).center();
    QPainterPath eye;
    // The outline is an almond 14 pixels wide around the rect's centre, made of two quadratic
    // curves. An open eye gets a pupil, a closed one a slash across it.
    eye.moveTo(c.x() - 7, c.y());
    eye.quadTo(c.x(), c.y() - 7, c.x() + 7, c.y());
    eye.quadTo(c.x(), c.y() + 7, c.x() - 7, c.y());
    p.setPen(QPen(open ? kText : kDimText, 1.3));
    p.setBrush(Qt::NoBrush);
    p.drawPath(eye);
    if (open) {
        p.setBrush(kText);
        p.drawEllipse(c, 2.2, 2.2);
    } else {
        p.drawLine(QPointF(c.x() - 7, c.y() + 6), QPointF(c.x() + 7, c.y() - 6));
    }
    p.restore();
}

QByteArray thumbKey(const imaging::Layer& l, quint64 vectorStamp) {
    QByteArray k;
    // Appends the raw bytes of each value, so two keys are equal only when every field matches
    // byte for byte.
    auto put = [&k](const auto& v) { k.append(reinterpret_cast<const char*>(&v), sizeof v); };
    put(l.kind());
    put(l.flip);
    if (const auto* il = dynamic_cast<const imaging::ImageLayer*>(&l)) {
        // A write detaches a shared buffer (the undo entry shares it), so new pixels mean a
        // new address; writes in place are reported as changed areas instead.
        put(il->bitmap.constBits());
        put(il->bitmap.hasAlpha() ? il->bitmap.alphaPlane()->constBits() : nullptr);
        put(il->bitmap.width());
        put(il->bitmap.height());
    } else {
        // Vector layers have no pixel buffer to compare. The stamp passed in for them makes the
        // key differ on every request.
        put(l.width);
        put(l.height);
        put(vectorStamp);
    }
    return k;
}

} // namespace

QImage layerThumbnail(const imaging::Layer& layer, int side) {
    QImage out(side, side, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    // An empty, negative or infinite size gives back the transparent square untouched.
    if (layer.width <= 0 || layer.height <= 0 || !std::isfinite(layer.width) || !std::isfinite(layer.height)) return out;
    // k fits the longer side. A 200 by 100 layer in a 44 pixel square gives k = 0.22, a 44 by 22
    // picture placed 11 pixels down.
    const double k = std::min(side / layer.width, side / layer.height);
    const QSizeF size(layer.width * k, layer.height * k);
    const QRectF target(QPointF((side - size.width()) / 2, (side - size.height()) / 2), size);
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::Antialiasing);
    if (const auto* il = dynamic_cast<const imaging::ImageLayer*>(&layer)) {
        const imaging::Bitmap& b = il->bitmap;
        if (b.isNull()) return out;
        // Point-sample down to four times the thumbnail, then average: a 24 MP layer costs
        // a few thousand reads instead of a conversion of all its pixels.
        const int sw = std::min(b.width(), std::max(1, int(std::ceil(size.width() * 4))));
        const int sh = std::min(b.height(), std::max(1, int(std::ceil(size.height() * 4))));
        // In that example, sampled is min(200, 176) by min(100, 88), so 176 by 88 pixels. Each one
        // is read from the centre of its share of the bitmap, and sampled is never larger than the
        // bitmap itself.
        QImage sampled(sw, sh, QImage::Format_ARGB32);
        for (int y = 0; y < sh; ++y) {
            auto* row = reinterpret_cast<QRgb*>(sampled.scanLine(y));
            const int by = int((y + 0.5) * b.height() / sh);
            for (int x = 0; x < sw; ++x) row[x] = b.pixel(int((x + 0.5) * b.width() / sw), by);
        }
        // Smooth scaling averages the samples down to the target size, at least 1 by 1.
        QImage shown = sampled.scaled(target.size().toSize().expandedTo(QSize(1, 1)), Qt::IgnoreAspectRatio,
                                      Qt::SmoothTransformation);
        if (layer.flip != imaging::fdNone)
            shown = shown.mirrored(layer.flip == imaging::fdHorizontal, layer.flip == imaging::fdVertical);
        p.drawImage(target.topLeft(), shown);
    } else {
        // Because the scale comes first, the translation is given in layer units, hence the
        // division by k. The layer then paints its full rectangle into the target.
        p.scale(k, k);
        p.translate(target.left() / k, target.top() / k);
        layer.paint(p, QRectF(0, 0, layer.width, layer.height));
    }
    return out;
}

bool thumbnailNeedsDarkBackdrop(const QImage& thumbnail) {
    const QImage t = thumbnail.convertToFormat(QImage::Format_ARGB32);
    // Mean lightness of the drawn pixels, weighted by their coverage.
    double weight = 0, light = 0;
    for (int y = 0; y < t.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(t.constScanLine(y));
        for (int x = 0; x < t.width(); ++x) {
            const int a = qAlpha(row[x]);
            if (a == 0) continue;
            weight += a;
            light += a * (0.299 * qRed(row[x]) + 0.587 * qGreen(row[x]) + 0.114 * qBlue(row[x]));
        }
    }
    // Lighter on average than the light chessboard's darker cells: it would not stand out.
    return weight > 0 && light / weight > 200;
}

// Draws each row straight from the version's stack, using the item only for its rectangle and
// state. A row shows the fill, the eye, the thumbnail on its chessboard, the group frame, the
// name, and a line with the position and the lock mark.
class LayerListDelegate : public QStyledItemDelegate {
public:
    explicit LayerListDelegate(LayerList& list) : QStyledItemDelegate(&list), m_list(list) {}

    QSize sizeHint(const QStyleOptionViewItem& opt, const QModelIndex&) const override {
        return {opt.rect.width(), LayerList::kRowHeight};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& index) const override {
        const imaging::Version* v = m_list.version();
        const int li = m_list.layerAt(index.row());
        // Rows with no version or no layer behind them are left unpainted.
        if (!v || li < 0) return;
        const imaging::LayerStack& s = v->image().layers;
        const imaging::Layer& l = s.layer(li);
        const QRect r = opt.rect;
        const bool current = li == s.currentIndex();
        // The current layer's fill takes precedence over the selected fill.
        p->fillRect(r, current ? kCurrentFill : (opt.state & QStyle::State_Selected) ? kSelectedFill : kRowFill);
        p->setPen(QColor(32, 34, 36));
        p->drawLine(r.bottomLeft(), r.bottomRight());

        // Mask layers always show a closed eye, whatever their visibility.
        drawEye(*p, QRect(r.left(), r.top(), kEyeWidth, r.height()), l.visible && !l.isMask);

        const QRect thumbRect(r.left() + kEyeWidth, r.top() + (r.height() - LayerList::kThumbSide) / 2,
                              LayerList::kThumbSide, LayerList::kThumbSide);
        const QImage t = m_list.thumbnail(li);
        // A null thumbnail, one still being made, gets the light board on its own.
        drawChessboard(*p, thumbRect, !t.isNull() && thumbnailNeedsDarkBackdrop(t));
        if (!t.isNull()) p->drawImage(thumbRect.topLeft(), t);
        // The current layer's group: every member's thumbnail gets a white dashed frame.
        const imaging::Layer* cur = s.current();
        // Layer index 0 and group index 0 never get the frame, and no row gets it while layer 0 is
        // current.
        if (li > 0 && cur && s.currentIndex() > 0 && l.groupIndex > 0 && l.groupIndex == cur->groupIndex) {
            p->save();
            QPen pen(Qt::white, 2, Qt::DashLine);
            p->setPen(pen);
            p->setBrush(Qt::NoBrush);
            p->drawRect(thumbRect.adjusted(1, 1, -1, -1));
            p->restore();
        }

        const int textLeft = thumbRect.right() + 8;
        // The name takes the upper half of the row and the position line the lower half, both
        // starting 8 pixels right of the thumbnail.
        const QRect nameRect(textLeft, r.top() + 6, r.right() - textLeft - kMargin, r.height() / 2 - 6);
        const QRect infoRect(textLeft, r.top() + r.height() / 2, r.right() - textLeft - kMargin, r.height() / 2 - 6);
        QFont f = opt.font;
        f.setBold(current);
        p->setFont(f);
        p->setPen(l.visible ? kText : kDimText);
        const QString name = m_list.displayName(li);
        p->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
                    p->fontMetrics().elidedText(name, Qt::ElideRight, nameRect.width()));
        f.setBold(false);
        // The second line is one point smaller than the name, but never below 6 points.
        f.setPointSizeF(std::max(6.0, f.pointSizeF() - 1));
        p->setFont(f);
        p->setPen(kDimText);
        QString info = QStringLiteral("%1, %2").arg(qRound(l.posX)).arg(qRound(l.posY));
        if (l.locked) info += QStringLiteral("  ·  ") + m_list.m_lockedText;
        p->drawText(infoRect, Qt::AlignLeft | Qt::AlignVCenter,
                    p->fontMetrics().elidedText(info, Qt::ElideRight, infoRect.width()));
    }

private:
    LayerList& m_list;
};

LayerList::LayerList(QWidget* parent) : QListWidget(parent) {
    // Rows move by internal drag and drop, and several can be selected. The base colour matches
    // the row fill, so the space below the last row looks the same as a row.
    setItemDelegate(new LayerListDelegate(*this));
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragDropMode(QAbstractItemView::InternalMove);
    setDefaultDropAction(Qt::MoveAction);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setUniformItemSizes(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, kRowFill);
    setPalette(pal);
    // The selection changes before the current row does: both report, the last one is right.
    connect(this, &QListWidget::itemSelectionChanged, this, &LayerList::userSelectionChanged);
    connect(this, &QListWidget::currentRowChanged, this, &LayerList::userSelectionChanged);
}

LayerList::~LayerList() {
    // Raising the epoch and disconnecting the version keep late signals and late results away from
    // the list.
    ++m_epoch;
    for (const auto& c : m_connections) disconnect(c);
    // Workers hold their own copies; their results are dropped by the epoch check.
}

void LayerList::setVersion(imaging::Version* version) {
    // A repeat call with the same version does nothing. The one exception is a null version with
    // rows left over, as after the version was destroyed and the QPointer cleared: those rows
    // still have to go.
    if (version == m_version && (version || count() == 0)) return;
    for (const auto& c : m_connections) disconnect(c);
    m_connections.clear();
    m_version = version;
    // Dropping the thumbnails and raising the epoch makes jobs started for the previous version
    // get ignored when they arrive.
    m_thumbs.clear();
    ++m_epoch;
    if (version) {
        m_connections << connect(version, &imaging::Version::layersChanged, this, &LayerList::refresh)
                      << connect(version, &imaging::Version::pixelsChanged, this, &LayerList::invalidateArea);
    }
    refresh();
}

int LayerList::layerAt(int row) const {
    const int n = m_version ? m_version->image().layers.count() : 0;
    // Rows run top layer first. With 3 layers, row 0 shows layer 2 and row 2 shows layer 0, the
    // background; rowOf applies the same mapping in reverse.
    return row >= 0 && row < n ? n - 1 - row : -1;
}

int LayerList::rowOf(int layerIndex) const {
    const int n = m_version ? m_version->image().layers.count() : 0;
    return layerIndex >= 0 && layerIndex < n ? n - 1 - layerIndex : -1;
}

QRect LayerList::eyeRect(int row) const {
    const QRect r = visualItemRect(item(row));
    return {r.left(), r.top(), kEyeWidth, r.height()};
}

void LayerList::setUnnamedTexts(const QString& background, const QString& layer) {
    m_backgroundText = background;
    m_layerText = layer;
    refresh();
}

QString LayerList::displayName(int layerIndex) const {
    if (!m_version || layerIndex < 0 || layerIndex >= m_version->image().layers.count()) return {};
    const QString& name = m_version->image().layers.layer(layerIndex).name;
    if (!name.isEmpty()) return name;
    // With the default texts, an unnamed layer 3 shows as "Layer 3" and an unnamed layer 0 as
    // "Background".
    return layerIndex == 0 ? m_backgroundText : m_layerText + QLatin1Char(' ') + QString::number(layerIndex);
}

void LayerList::refresh() {
    const int n = m_version ? m_version->image().layers.count() : 0;
    // While m_filling is set, userSelectionChanged ignores the selection and current-row signals
    // that the changes below set off. Rows are added or taken off at the end only, since their
    // content comes from the stack.
    m_filling = true;
    while (count() > n) delete takeItem(count() - 1);
    while (count() < n) addItem(new QListWidgetItem);
    if (m_version) {
        const imaging::LayerStack& s = m_version->image().layers;
        QHash<QUuid, Thumb> kept;
        for (int row = 0; row < n; ++row) {
            const int li = layerAt(row);
            QListWidgetItem* it = item(row);
            it->setText(displayName(li));
            it->setSelected(s.layer(li).selected);
            const QUuid id = s.layer(li).id;
            if (m_thumbs.contains(id)) kept.insert(id, m_thumbs.value(id));
        }
        // Thumbnails of layers no longer in the stack are dropped. Kept ones keep their key, so
        // requestThumbnail remakes only those whose key has changed.
        m_thumbs = kept;
        if (const int cr = rowOf(s.currentIndex()); cr >= 0)
            setCurrentItem(item(cr), QItemSelectionModel::NoUpdate);
        for (int li = 0; li < n; ++li) requestThumbnail(li);
    }
    m_filling = false;
    viewport()->update();
}

void LayerList::invalidateArea(const QRect& canvasArea) {
    if (!m_version) return;
    const imaging::LayerStack& s = m_version->image().layers;
    for (int li = 0; li < s.count(); ++li) {
        const imaging::Layer& l = s.layer(li);
        // An empty area stands for every layer. Otherwise only layers whose rectangle meets the
        // area are remade.
        if (!canvasArea.isEmpty() && !l.rect().intersects(QRectF(canvasArea))) continue;
        auto it = m_thumbs.find(l.id);
        // Clearing the key forces a remake, since a write in place keeps the same buffer address
        // that thumbKey compares.
        if (it != m_thumbs.end()) it->key.clear();
        requestThumbnail(li);
    }
}

QImage LayerList::thumbnail(int layerIndex) const {
    if (!m_version || layerIndex < 0 || layerIndex >= m_version->image().layers.count()) return {};
    // Unknown layers, and layers whose thumbnail is still being made, give a null image.
    return m_thumbs.value(m_version->image().layers.layer(layerIndex).id).image;
}

void LayerList::requestThumbnail(int layerIndex) {
    const imaging::Layer& l = m_version->image().layers.layer(layerIndex);
    // vectorStamp is shared by every LayerList and counts up on each request for a non-image
    // layer. Such a layer's key therefore never matches, and its thumbnail is remade every time.
    static quint64 vectorStamp = 0;
    const QByteArray key = thumbKey(l, l.isImage() ? 0 : ++vectorStamp);
    // operator[] creates an empty entry for a new layer, and its empty key never matches.
    Thumb& t = m_thumbs[l.id];
    if (t.key == key) return;
    t.key = key;
    // The copy shares the pixels; a later write on the UI thread detaches its own buffer.
    std::shared_ptr<const imaging::Layer> copy(l.clone());
    const QUuid id = l.id;
    const quint64 epoch = m_epoch;
    // The QPointer lets the returning result find out whether the list is gone.
    QPointer<LayerList> self(this);
    ++m_pendingJobs;
    // The thumbnail is rendered on a pool thread, then posted back as a queued call on the
    // application object.
    QThreadPool::globalInstance()->start([copy, id, key, epoch, self] {
        QImage img = layerThumbnail(*copy, kThumbSide);
        QMetaObject::invokeMethod(qApp, [img = std::move(img), id, key, epoch, self] {
            if (!self) return;
            // Every job counts down when its result arrives, even when the result is dropped for
            // an old epoch or a changed key. thumbnailsReady therefore fires after the last
            // outstanding job.
            --self->m_pendingJobs;
            if (epoch == self->m_epoch) {
                auto it = self->m_thumbs.find(id);
                if (it != self->m_thumbs.end() && it->key == key) {
                    it->image = img;
                    self->viewport()->update();
                }
            }
            if (self->m_pendingJobs == 0) emit self->thumbnailsReady();
        }, Qt::QueuedConnection);
    });
}

void LayerList::waitForThumbnails() {
    // Waits for every job on the global pool, then delivers the posted results, so the thumbnails
    // are in place on return.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

void LayerList::userSelectionChanged() {
    if (m_filling || !m_version) return;
    const int n = m_version->image().layers.count();
    std::vector<bool> flags(size_t(n), false);
    // flags is indexed by layer, and rows beyond the stack's count are skipped.
    for (int row = 0; row < count() && row < n; ++row) flags[size_t(layerAt(row))] = item(row)->isSelected();
    int current = layerAt(currentRow());
    if (current < 0 || !flags[size_t(current)]) {
        // The current layer is always one of the selected ones when there are any.
        for (int li = n - 1; li >= 0; --li)
            if (flags[size_t(li)]) { current = li; break; }
    }
    emit selectionRequested(flags, current);
}

void LayerList::mousePressEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    QListWidgetItem* it = itemAt(pos);
    // A left click on the eye only reports the toggle. The base class never sees it, so the
    // selection and the current row stay as they are.
    if (it && e->button() == Qt::LeftButton && eyeRect(row(it)).contains(pos)) {
        emit visibilityToggled(layerAt(row(it)));
        e->accept();
        return;
    }
    if (it && e->button() == Qt::RightButton) {
        // A right click selects the row it is on, unless it is already part of the selection.
        if (!it->isSelected()) setCurrentItem(it, QItemSelectionModel::ClearAndSelect);
        // Skipping the base handler means a right click starts no drag and leaves a multiple
        // selection whole.
        e->accept();
        return;
    }
    // The pressed row is recorded here, and startDrag overwrites it with the current row.
    m_dragRow = it ? row(it) : -1;
    QListWidget::mousePressEvent(e);
}

void LayerList::mouseDoubleClickEvent(QMouseEvent* e) {
    // A double click on the eye is not reported as a layer double click.
    if (QListWidgetItem* it = itemAt(e->position().toPoint()); it && !eyeRect(row(it)).contains(e->position().toPoint()))
        emit layerDoubleClicked(layerAt(row(it)));
    QListWidget::mouseDoubleClickEvent(e);
}

void LayerList::startDrag(Qt::DropActions actions) {
    m_dragRow = currentRow();
    QListWidget::startDrag(actions);
}

void LayerList::dropEvent(QDropEvent* e) {
    if (e->source() != this || m_dragRow < 0) {
        e->ignore();
        return;
    }
    const QPoint pos = e->position().toPoint();
    // A drop below the last row targets the last row, which is the background.
    int target = count() - 1;
    if (QListWidgetItem* it = itemAt(pos)) {
        target = row(it);
        const QRect r = visualItemRect(it);
        // Dropped on the lower half of a row going up, or the upper half going down: one short.
        if (target < m_dragRow && pos.y() > r.center().y()) ++target;
        // For instance, row 3 dropped on the lower half of row 1 lands at row 2, and on its upper
        // half at row 1.
        if (target > m_dragRow && pos.y() < r.center().y()) --target;
    }
    const int from = layerAt(m_dragRow), to = layerAt(target);
    m_dragRow = -1;
    // The list never moves its own rows: the owner moves the layer and the list follows.
    e->setDropAction(Qt::CopyAction);
    e->accept();
    // A drop onto the row it came from reports nothing.
    if (from >= 0 && to >= 0 && from != to) emit moveRequested(from, to);
}

} // namespace kv::widgets
