#include "imaging/document/prefetch.h"

#include "imaging/document/document.h"
#include "imaging/io/formats.h"

#include <QFileInfo>

namespace kv::imaging {

namespace {
std::mutex g_registryMutex;
ImagePrefetch* g_registered = nullptr;
} // namespace

ImagePrefetch::ImagePrefetch(const QString& path, Steps steps) : m_path(path) {
    const QFileInfo info(path);
    if (!info.isFile() || detectFile(path) != FileType::JPEG) return;
    m_size = info.size();
    m_modified = info.lastModified();
    m_thread = std::thread([this, steps = std::move(steps)] { run(steps); });
}

ImagePrefetch::~ImagePrefetch() {
    unregisterForLoad(this);
    if (m_thread.joinable()) m_thread.join();
}

void ImagePrefetch::run(const Steps& steps) {
    if (steps.beforeRead) steps.beforeRead();
    auto image = std::make_unique<Image>();
    QString error;
    // The same reader, with the same settings, as a load on the spot.
    const bool ok = Document::loadImageFile(m_path, 0, *image, &error);
    // Shares the pixels: the document may take the image meanwhile, and a write there detaches.
    Bitmap background;
    if (ok && steps.afterRead)
        if (const ImageLayer* bg = image->layers.background()) background = bg->bitmap;
    {
        const std::lock_guard lock(m_mutex);
        m_image = std::move(image);
        m_ok = ok;
        m_error = error;
        m_finished = true;
    }
    m_ended.notify_all();
    if (steps.onDone) steps.onDone();
    if (!background.isNull()) steps.afterRead(background);
}

bool ImagePrefetch::finished() const {
    const std::lock_guard lock(m_mutex);
    return m_finished;
}

bool ImagePrefetch::sameFile() const {
    const QFileInfo info(m_path);
    return info.isFile() && info.size() == m_size && info.lastModified() == m_modified;
}

void ImagePrefetch::registerForLoad(ImagePrefetch* prefetch) {
    const std::lock_guard lock(g_registryMutex);
    g_registered = prefetch && prefetch->active() ? prefetch : nullptr;
}

void ImagePrefetch::unregisterForLoad(ImagePrefetch* prefetch) {
    const std::lock_guard lock(g_registryMutex);
    if (g_registered == prefetch) g_registered = nullptr;
}

bool ImagePrefetch::take(const QString& path, int frame, Image& image, bool& ok, QString& error) {
    const std::lock_guard registry(g_registryMutex);
    ImagePrefetch* p = g_registered;
    if (!p || frame != 0 || p->m_path != path) return false;
    g_registered = nullptr; // used once: a later open of the same path reads the file again
    std::unique_lock lock(p->m_mutex);
    p->m_ended.wait(lock, [p] { return p->m_finished; });
    // Rewritten while it was read, or since: what is there now counts.
    if (!p->m_image || !p->sameFile()) return false;
    image = std::move(*p->m_image);
    p->m_image.reset();
    ok = p->m_ok;
    error = p->m_error;
    return true;
}

} // namespace kv::imaging
