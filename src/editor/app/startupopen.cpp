#include "editor/app/startupopen.h"

#include "imaging/bitmap/allocator.h"
#include "imaging/document/prefetch.h"
#include "imaging/io/earlyjpeg.h"
#include "widgets/imageview/reducedlayers.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <cmath>
#include <memory>

namespace kv::editor {

namespace {

// The reduction levels a view fitting a `width` x `height` photo probably shows it at: the view is
// at most the screen, and rarely less than half of it.
std::vector<int> likelyLevels(int width, int height, const QSize& screen) {
    if (screen.isEmpty() || width <= 0 || height <= 0) return {};
    const double ratio = std::max(double(width) / screen.width(), double(height) / screen.height());
    const int least = int(std::floor(std::log2(ratio) + 1e-9));
    std::vector<int> levels;
    for (int level = std::max(1, least); level <= least + 1; ++level) levels.push_back(level);
    return levels;
}

// The reduced copies and the buffer the first paint composites one of them into are fresh
// memory: their pages are populated here, off the main thread, before the copies are made
// (which take blocks of the same sizes first; allocatePremultiplied takes the other).
void reserveBlocks(int width, int height, bool fourChannels, const std::vector<int>& levels) {
    for (const int level : levels) {
        const size_t w = (size_t(width) + (size_t(1) << level) - 1) >> level;
        const size_t h = (size_t(height) + (size_t(1) << level) - 1) >> level;
        const size_t copyRow = (w * (fourChannels ? 4 : 3) + 3) / 4 * 4;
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
    imaging::ImagePrefetch::Steps steps;
    const auto reserved = std::make_shared<bool>(false); // steps run one after another on one thread
    // When the launcher is decoding this file, the memory is made ready while it decodes (the
    // reading thread would only wait for it), from the size in the header. Its pixels are
    // 24-bit colour or grey, and the copies of grey ones are colour.
    steps.beforeRead = [early = QFileInfo(path).absoluteFilePath().toStdString(), screenSize, reserved] {
        int width = 0, height = 0, channels = 0;
        if (!imaging::EarlyJpegRead::registeredHeader(early, width, height, channels)) return;
        reserveBlocks(width, height, false, likelyLevels(width, height, screenSize));
        *reserved = true;
    };
    steps.onDone = [this] { emit readFinished(); };
    // The first paint draws from reduced copies of the photo: they are made here, on the
    // reading thread, while the window is still being built.
    steps.afterRead = [screenSize, reserved](const imaging::Bitmap& pixels) {
        const std::vector<int> levels = likelyLevels(pixels.width(), pixels.height(), screenSize);
        // First: the document opens meanwhile, and its view composites as soon as its copy is made.
        if (!*reserved)
            reserveBlocks(pixels.width(), pixels.height(), pixels.format() == imaging::PixelFormat::ie32RGB, levels);
        widgets::ReducedLayers::seedLevels(pixels, levels);
    };
    m_prefetch = std::make_unique<imaging::ImagePrefetch>(path, std::move(steps));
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
