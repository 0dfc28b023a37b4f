#pragma once
// Free of Qt: the program's launcher uses it before the editor's libraries are loaded.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace kv::imaging {

// A JPEG named on the command line, decoded on a thread of its own from the first moment of the
// program, while the editor's libraries load and its window is built. readJpegFile takes the
// pixels instead of decoding the file again, when the path is the same and the file unchanged.
//
// Only what the engine's reader would give the same way is read: 8-bit colour or grey files
// that decode without a fatal error, of a size well inside the engine's limits. Anything else
// ends without a result, and the file is read the usual way.
class EarlyJpegRead {
public:
    // `path` is absolute. No thread starts when the file is not a JPEG or cannot be opened.
    explicit EarlyJpegRead(std::string path);
    // Stops the decode at its next rows and frees what was not taken.
    ~EarlyJpegRead();
    EarlyJpegRead(const EarlyJpegRead&) = delete;
    EarlyJpegRead& operator=(const EarlyJpegRead&) = delete;

    const std::string& path() const { return m_path; }
    bool active() const { return m_thread.joinable(); }
    bool finished() const;

    struct Result {
        int width = 0;
        int height = 0;
        int channels = 0;   // of the pixels: 1 grey, 3 colour
        int components = 0; // of the file
        size_t stride = 0;  // rows padded to 32 bits
        double dpiX = 0, dpiY = 0;
        int warnings = 0;
        uint64_t coefficientBytes = 0;
        // The file as it was read.
        int64_t fileSize = -1;
        int64_t modifiedMs = 0;
        // A block from PixelAllocator::mapBlock of `blockBytes` (at least its large-block
        // threshold), the rows at its start: the taker owns it.
        uint8_t* block = nullptr;
        size_t blockBytes = 0;
    };
    // Waits for the file's header: the image's size and the channels of its pixels. False when
    // the read gives no result.
    bool header(int& width, int& height, int& channels);
    // Waits for the decode; true with the pixels moved into `out` when it succeeded. Once only.
    bool take(Result& out);
    // Stops the decode at its next rows and frees what was not taken.
    void drop();

    // The one read the engine's reader consults (none by default), under the path the program
    // opens it by: the caller keeps it alive while registered. takeRegistered() waits for a
    // read of `path` and hands it over (unregistering it); false when there is none, or it is
    // of another file, or it has no result.
    static void registerForLoad(EarlyJpegRead* read, std::string openedAs);
    static void unregisterForLoad(EarlyJpegRead* read);
    static bool takeRegistered(const std::string& path, Result& out);
    // header() of the registered read of `path`; false when there is none.
    static bool registeredHeader(const std::string& path, int& width, int& height, int& channels);
    // Unregisters the read and drops it: once the file it is of was opened, or could not be.
    static void dropRegistered();

    // Images larger than this (pixels and working memory) are left to the usual reader.
    static constexpr uint64_t kMaxBytes = 512ull << 20;

private:
    void run();

    std::string m_path;
    std::atomic<bool> m_cancel{false};
    mutable std::mutex m_mutex;
    std::condition_variable m_ended;
    bool m_finished = false;
    bool m_ok = false;
    Result m_result;
    // The header of what is decoded, once read.
    int m_width = 0, m_height = 0, m_channels = 0;
    bool m_headerKnown = false;
    std::thread m_thread;
};

} // namespace kv::imaging
