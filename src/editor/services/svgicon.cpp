/*
 * Builds icons that render an SVG file at the exact device size asked for. Each request draws the
 * file centred at its own proportions into a transparent pixmap. The style tints disabled and
 * selected modes, and the pixmap is tagged with its scale and cached per engine by size and mode.
 * paint() goes through the same path.
 */
#include "editor/services/svgicon.h"

#include <QApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>
#include <QSvgRenderer>

namespace kv::editor {

namespace {

class SvgIconEngine : public QIconEngine {
public:
    // The file is read anew for every uncached size; a missing or invalid file yields a
    // transparent pixmap.
    explicit SvgIconEngine(QString path) : m_path(std::move(path)) {}

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }

    // `device` is the size in device pixels (QIcon multiplies by `scale` before asking, and sets the
    // pixmap's ratio after).
    QPixmap scaledPixmap(const QSize& device, QIcon::Mode mode, QIcon::State, qreal scale) override {
        if (device.isEmpty()) return {};
        // Width goes in the high bits, height is shifted by 8 and mode sits in the low byte: 32×24
        // Normal gives 32<<32 | 24<<8. State is not part of the key.
        const quint64 key = quint64(device.width()) << 32 | quint64(device.height()) << 8 | quint64(mode);
        if (const auto it = m_cache.constFind(key); it != m_cache.constEnd()) return *it;
        QPixmap pm(device);
        pm.fill(Qt::transparent);
        {
            QPainter p(&pm);
            p.setRenderHint(QPainter::Antialiasing);
            QSvgRenderer svg(m_path);
            if (svg.isValid()) {
                // Centred at its own proportions, as Qt's SVG icons are.
                QSizeF s = svg.defaultSize();
                s.scale(QSizeF(device), Qt::KeepAspectRatio);
                svg.render(&p, QRectF(QPointF((device.width() - s.width()) / 2, (device.height() - s.height()) / 2), s));
            }
        }
        // Normal and Active keep the plain drawing.
        if (mode == QIcon::Disabled || mode == QIcon::Selected) {
            QStyleOption opt;
            opt.palette = QApplication::palette();
            pm = QApplication::style()->generatedIconPixmap(mode, pm, &opt);
        }
        pm.setDevicePixelRatio(scale);
        m_cache.insert(key, pm);
        return pm;
    }

    void paint(QPainter* p, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        // Asks for the rect times the device ratio so the pixmap matches physical pixels.
        const qreal scale = p->device() ? p->device()->devicePixelRatio() : 1.0;
        p->drawPixmap(rect, scaledPixmap(rect.size() * scale, mode, state, scale));
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    // A clone starts with an empty cache.
    QIconEngine* clone() const override { return new SvgIconEngine(m_path); }
    QString key() const override { return QStringLiteral("kavelio-svg"); }

private:
    QString m_path;
    QHash<quint64, QPixmap> m_cache; // by device size and mode
};

} // namespace

QIcon svgIcon(const QString& path) { return QIcon(new SvgIconEngine(path)); }

} // namespace kv::editor
