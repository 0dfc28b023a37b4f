#include "editor/app/startupopen.h"

#include "imaging/bitmap/allocator.h"
#include "imaging/document/prefetch.h"
#include "imaging/io/earlyjpeg.h"
#include "widgets/imageview/reducedlayers.h"

#include <QGuiApplication>
#include <QScreen>
#include <cmath>

namespace kv::editor {

namespace {

// The reduction levels a view fitting the photo probably shows it at: the view is at most the
// screen, and rarely less than half of it.
std::vector<int> likelyLevels(const imaging::Bitmap& b, const QSize& screen) {
    if (screen.isEmpty()) return {};
    const double ratio = std::max(double(b.width()) / screen.width(), double(b.height()) / screen.height());
    const int least = int(std::floor(std::log2(ratio) + 1e-9));
    std::vector<int> levels;
    for (int level = std::max(1, least); level <= least + 1; ++level) levels.push_back(level);
    return levels;
}

// The reduced copies and the buffer the first paint composites one of them into are fresh
// memory: their pages are populated here, off the main thread, before the copies are made
// (which take blocks of the same sizes first; allocatePremultiplied takes the other).
void reserveBlocks(const imaging::Bitmap& b, const std::vector<int>& levels) {
    for (const int level : levels) {
        const size_t w = (size_t(b.width()) + (size_t(1) << level) - 1) >> level;
        const size_t h = (size_t(b.height()) + (size_t(1) << level) - 1) >> level;
        const size_t copyRow = (w * (b.format() == imaging::PixelFormat::ie32RGB ? 4 : 3) + 3) / 4 * 4;
        try {
            imaging::PixelAllocator::instance().reserve(copyRow * h);
            imaging::PixelAllocator::instance().reserve(w * h * 4);
        } catch (const std::bad_alloc&) {
            return; // they map their own, as without this
        }
    }
}

} // namespace

StartupOpen::StartupOpen(const QString& path, QObject* parent) : QObject(parent), m_path(path) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize screenSize = screen ? screen->availableSize() : QSize();
    // The first paint draws from reduced copies of the photo: they are made here, on the
    // reading thread, while the window is still being built.
    m_prefetch = std::make_unique<imaging::ImagePrefetch>(path, [this] { emit readFinished(); },
                                                          [screenSize](const imaging::Bitmap& pixels) {
                                                              const std::vector<int> levels = likelyLevels(pixels, screenSize);
                                                              // First: the document opens meanwhile, and its
                                                              // view composites as soon as its copy is made.
                                                              reserveBlocks(pixels, levels);
                                                              widgets::ReducedLayers::seedLevels(pixels, levels);
                                                          });
    imaging::ImagePrefetch::registerForLoad(m_prefetch.get());
}

StartupOpen::~StartupOpen() {
    // Joined here, while this object is whole: the thread's last act is a signal of it.
    m_prefetch.reset();
}

std::unique_ptr<StartupOpen> StartupOpen::start(const QString& path) {
    if (path.isEmpty()) return nullptr;
    auto open = std::make_unique<StartupOpen>(path);
    if (!open->active()) return nullptr;
    return open;
}

void StartupOpen::discard() {
    m_prefetch.reset();
    widgets::ReducedLayers::clearSeeds(); // the view took what it needed
    imaging::EarlyJpegRead::dropRegistered(); // the launcher's read, when it was not taken
}

bool StartupOpen::active() const { return m_prefetch && m_prefetch->active(); }
bool StartupOpen::finished() const { return m_prefetch && m_prefetch->finished(); }

} // namespace kv::editor
