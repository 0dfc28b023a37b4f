#include "widgets/imageview/imageview.h"

#include "imaging/render/compositor.h"

#include <QPainter>
#include <QScrollBar>

namespace kv::widgets {

struct ImageView::Cache {
    QImage composite;
    bool dirty = true;
};

ImageView::ImageView(QWidget* parent) : QAbstractScrollArea(parent), m_cache(std::make_unique<Cache>()) {
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

ImageView::~ImageView() = default;

void ImageView::setImage(imaging::Image img) {
    m_image = std::move(img);
    update();
}

void ImageView::setZoom(double percent) {
    percent = std::clamp(percent, 1.0, 6400.0);
    if (percent == m_zoom) return;
    m_zoom = percent;
    viewport()->update();
    emit zoomChanged(m_zoom);
}

void ImageView::fit() {
    const QSize c = m_image.layers.canvasSize();
    if (c.isEmpty()) return;
    const QSize v = viewport()->size();
    setZoom(std::min(100.0 * v.width() / c.width(), 100.0 * v.height() / c.height()));
}

void ImageView::update() {
    m_cache->dirty = true;
    viewport()->update();
}

void ImageView::updateRect(const QRect&) { update(); }

void ImageView::setModified(bool m) {
    m_image.modified = m;
    emit imageChanged();
}

void ImageView::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    p.fillRect(viewport()->rect(), palette().dark());
    if (m_image.layers.isEmpty()) return;
    if (m_cache->dirty) {
        imaging::compositeInto(m_cache->composite, m_image.layers);
        m_cache->dirty = false;
    }
    const QSizeF s = QSizeF(m_cache->composite.size()) * (m_zoom / 100.0);
    const QRectF target(QPointF((viewport()->width() - s.width()) / 2, (viewport()->height() - s.height()) / 2), s);
    p.drawImage(target, m_cache->composite);
}

void ImageView::resizeEvent(QResizeEvent* e) { QAbstractScrollArea::resizeEvent(e); }

} // namespace kv::widgets
