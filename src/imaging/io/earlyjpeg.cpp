/*
 * Decodes a JPEG named at launch on a thread of its own, so that its pixels are ready when the
 * editor opens the same path. The constructor checks the file's first bytes and starts run().
 * run() maps the file, publishes the image size under m_mutex as soon as the header is read, and
 * decodes every row into one block from PixelAllocator before it publishes the result. header()
 * and take() wait on m_ended for those two moments, and drop() cancels, joins and frees whatever
 * was not taken. One global registration pairs a read with the path the program opens, so the
 * reader can take the pixels once.
 */
#include "imaging/io/earlyjpeg.h"

#include "imaging/bitmap/allocator.h"
#include "imaging/io/jpegdecoder.h"

#include <algorithm>
#include <fcntl.h>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace kv::imaging {

namespace {
// Guards g_registered and g_registeredPath together; only one read is registered at a time, and
// each registerForLoad replaces the last one.
std::mutex g_registryMutex;
EarlyJpegRead* g_registered = nullptr;
std::string g_registeredPath;

// Regular files only: opening a pipe named on the command line must not block the start.
bool startsAsJpeg(const std::string& path) {
    // O_NONBLOCK makes opening a FIFO with no writer return at once, and the S_ISREG test below
    // then turns it down.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat info = {};
    unsigned char magic[3] = {};
    // A file shorter than three bytes, or one whose first three bytes differ, gives false, and no
    // thread is started for it.
    const bool jpeg = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::read(fd, magic, 3) == 3 &&
                      magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF;
    ::close(fd);
    return jpeg;
}

// The file mapped for reading, unmapped when done.
struct MappedFile {
    const uint8_t* data = nullptr;
    size_t size = 0;
    struct stat info = {};
    explicit MappedFile(const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) return;
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
            void* p = ::mmap(nullptr, size_t(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            if (p != MAP_FAILED) {
                data = static_cast<const uint8_t*>(p);
                size = size_t(info.st_size);
            }
        }
        ::close(fd);
    }
    ~MappedFile() {
        if (data) ::munmap(const_cast<uint8_t*>(data), size);
    }
};
} // namespace

// With an empty path or a non-JPEG file no thread starts, so active() is false and header() and
// take() return false at once.
EarlyJpegRead::EarlyJpegRead(std::string path) : m_path(std::move(path)) {
    if (m_path.empty() || !startsAsJpeg(m_path)) return;
    m_thread = std::thread([this] { run(); });
}

EarlyJpegRead::~EarlyJpegRead() {
    unregisterForLoad(this);
    drop();
}

void EarlyJpegRead::drop() {
    // This is set before the join, so decodeRows stops at its next rows instead of finishing the
    // image; a second drop() finds the thread already joined.
    m_cancel = true;
    if (m_thread.joinable()) m_thread.join();
    const std::lock_guard lock(m_mutex);
    // After a take() m_result.block is already null, so the block the taker now owns is not freed
    // here; clearing m_ok makes a later take() return false.
    PixelAllocator::unmapBlock(m_result.block, m_result.blockBytes);
    m_result.block = nullptr;
    m_ok = false;
}

void EarlyJpegRead::run() {
    Result r;
    bool ok = false;
    {
        const MappedFile file(m_path);
        jpeg::Decoder d;
        if (file.data && jpeg::readHeader(d, file.data, file.size) && d.cinfo.out_color_space != JCS_CMYK) {
            r.width = int(d.cinfo.image_width);
            r.height = int(d.cinfo.image_height);
            r.channels = d.cinfo.out_color_space == JCS_GRAYSCALE ? 1 : 3;
            r.components = d.cinfo.num_components;
            r.stride = jpeg::paddedRowBytes(r.width, r.channels);
            r.coefficientBytes = jpeg::coefficientBytes(d.cinfo);
            // This is computed in 64 bits. A 20000 by 10000 colour image needs at least
            // 600,000,000 bytes of rows, which is more than kMaxBytes (536,870,912), so it is left
            // to the usual reader without any allocation.
            const uint64_t bytes = uint64_t(r.stride) * uint64_t(r.height);
            if (r.width > 0 && r.height > 0 && bytes + r.coefficientBytes <= kMaxBytes) {
                d.cinfo.mem->max_memory_to_use = long(kMaxBytes);
                // Blocks handed over are large ones, whatever the image's size.
                r.blockBytes = std::max<size_t>(size_t(bytes), PixelAllocator::kLargeThreshold);
                std::vector<uint8_t*> rows;
                // If resize throws, mapBlock is never called; if mapBlock throws, r.block stays
                // null. Either way the row loop and the decode are skipped, and ok stays false.
                try { // out of memory: no result, and the usual reader says so
                    rows.resize(size_t(r.height));
                    r.block = PixelAllocator::mapBlock(r.blockBytes);
                } catch (const std::bad_alloc&) {
                    rows.clear();
                }
                for (size_t y = 0; r.block && y < rows.size(); ++y) rows[y] = r.block + y * r.stride;
                if (r.block) {
                    {
                        // The size is published before decoding starts, so a header() waiter can
                        // go on while the rows are still being decoded.
                        const std::lock_guard lock(m_mutex);
                        m_width = r.width;
                        m_height = r.height;
                        m_channels = r.channels;
                        m_headerKnown = true;
                    }
                    m_ended.notify_all();
                    const PopulateAhead ahead(r.block, r.blockBytes);
                    jpeg::decodeRows(d, rows.data(), r.height, nullptr, &ok, &m_cancel);
                }
                // A damaged file is left to the usual reader, which reports it its own way.
                if (ok) {
                    r.warnings = d.err.warnings;
                    jpeg::density(d.cinfo, r.dpiX, r.dpiY);
                    // Size and modification time let the taker compare against the file as it is
                    // when opened; for example, 12 s and 345,678,901 ns give 12,345 ms.
                    r.fileSize = int64_t(file.info.st_size);
                    r.modifiedMs = int64_t(file.info.st_mtim.tv_sec) * 1000 + file.info.st_mtim.tv_nsec / 1000000;
                } else {
                    PixelAllocator::unmapBlock(r.block, r.blockBytes);
                    r.block = nullptr;
                }
            }
        }
    }
    {
        const std::lock_guard lock(m_mutex);
        // Setting m_finished also releases header() waiters whose header never came, such as for
        // CMYK, oversized or unreadable files.
        m_result = r;
        m_ok = ok;
        m_finished = true;
    }
    m_ended.notify_all();
}

bool EarlyJpegRead::finished() const {
    const std::lock_guard lock(m_mutex);
    return m_finished;
}

bool EarlyJpegRead::header(int& width, int& height, int& channels) {
    if (!active()) return false;
    std::unique_lock lock(m_mutex);
    m_ended.wait(lock, [this] { return m_headerKnown || m_finished; });
    if (!m_headerKnown) return false;
    width = m_width;
    height = m_height;
    channels = m_channels;
    return true;
}

// Ownership of the block passes to the caller: clearing m_result.block and m_ok means a second
// take() returns false and drop() no longer frees it.
bool EarlyJpegRead::take(Result& out) {
    if (!active()) return false;
    std::unique_lock lock(m_mutex);
    m_ended.wait(lock, [this] { return m_finished; });
    if (!m_ok) return false;
    out = m_result;
    m_result.block = nullptr;
    m_ok = false;
    return true;
}

void EarlyJpegRead::registerForLoad(EarlyJpegRead* read, std::string openedAs) {
    const std::lock_guard lock(g_registryMutex);
    // A null or inactive read registers as none, but the path is still replaced.
    g_registered = read && read->active() ? read : nullptr;
    g_registeredPath = std::move(openedAs);
}

void EarlyJpegRead::unregisterForLoad(EarlyJpegRead* read) {
    const std::lock_guard lock(g_registryMutex);
    if (g_registered == read) g_registered = nullptr;
}

bool EarlyJpegRead::takeRegistered(const std::string& path, Result& out) {
    const std::lock_guard lock(g_registryMutex);
    EarlyJpegRead* r = g_registered;
    if (!r || g_registeredPath != path) return false;
    g_registered = nullptr; // once: a later open of the same file reads it again
    // take() waits for the decode while g_registryMutex is held, so other registry calls also wait
    // until the decode ends.
    return r->take(out);
}

bool EarlyJpegRead::registeredHeader(const std::string& path, int& width, int& height, int& channels) {
    EarlyJpegRead* r = nullptr;
    {
        const std::lock_guard lock(g_registryMutex);
        if (g_registeredPath == path) r = g_registered;
    }
    // Outside the lock: a dropped read is not freed while the editor runs, and its header
    // wait ends with the drop.
    return r && r->header(width, height, channels);
}

void EarlyJpegRead::dropRegistered() {
    EarlyJpegRead* r = nullptr;
    {
        const std::lock_guard lock(g_registryMutex);
        // The registration is cleared and fetched in one step, and drop() with its join then runs
        // without the registry lock held.
        r = std::exchange(g_registered, nullptr);
    }
    if (r) r->drop();
}

} // namespace kv::imaging
