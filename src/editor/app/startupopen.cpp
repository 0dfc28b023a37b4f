#include "editor/app/startupopen.h"

#include "imaging/document/prefetch.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

namespace kv::editor {

StartupOpen::StartupOpen(const QString& path, QSize previewBox, QObject* parent) : QObject(parent), m_path(path) {
    m_prefetch = std::make_unique<imaging::ImagePrefetch>(
        path, previewBox, [this] { emit previewReady(); }, [this] { emit readFinished(); });
    imaging::ImagePrefetch::registerForLoad(m_prefetch.get());
}

StartupOpen::~StartupOpen() {
    // Joined here, while this object is whole: the thread's last act is a signal of it.
    m_prefetch.reset();
}

std::unique_ptr<StartupOpen> StartupOpen::start(const QString& path) {
    if (path.isEmpty()) return nullptr;
    QSize box(1600, 1000);
    if (const QScreen* s = QGuiApplication::primaryScreen()) box = s->availableSize() * s->devicePixelRatio();
    auto open = std::make_unique<StartupOpen>(path, box);
    if (!open->active()) return nullptr;
    return open;
}

bool StartupOpen::active() const { return m_prefetch && m_prefetch->active(); }
bool StartupOpen::finished() const { return m_prefetch && m_prefetch->finished(); }
QImage StartupOpen::preview() const { return m_prefetch ? m_prefetch->preview() : QImage(); }

OpeningPreview::OpeningPreview(const QImage& image, const QColor& background, QWidget* parent)
    : QWidget(parent), m_image(image), m_background(background) {
    setObjectName(QStringLiteral("openingPreview"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void OpeningPreview::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    m_fitted = QImage();
}

void OpeningPreview::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect area = rect();
    if (m_fitted.isNull() && !m_image.isNull() && !area.isEmpty()) {
        const qreal dpr = devicePixelRatioF();
        const QSize shown = m_image.size().scaled(area.size() * dpr, Qt::KeepAspectRatio).boundedTo(m_image.size());
        m_fitted = shown == m_image.size() ? m_image : m_image.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        m_fitted.setDevicePixelRatio(dpr);
    }
    const QSizeF size = m_fitted.deviceIndependentSize();
    const QRectF at(QPointF((area.width() - size.width()) / 2, (area.height() - size.height()) / 2), size);
    for (const QRect& r : QRegion(area).subtracted(QRegion(at.toAlignedRect()))) p.fillRect(r, m_background);
    if (!m_fitted.isNull()) p.drawImage(at, m_fitted);
}

} // namespace kv::editor
