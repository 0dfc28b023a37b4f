#pragma once
#include "imaging/image.h"

#include <QDateTime>
#include <QString>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace kv::imaging {

// Reads a photo on a thread of its own while the program does other work (the editor builds
// its window), so the decode does not add to the wait. The image is read exactly as
// Document::load reads it, and Document::load takes the result instead of reading the file
// again.
//
// Only JPEG files are read ahead: their reader keeps no state between files. Others give no
// result and are read the usual way.
class ImagePrefetch {
public:
    // `beforeRead` runs first on the reading thread. `onDone` runs there once the read has
    // ended, well or not. Then, after a good read, `afterRead` runs there too with the
    // background's pixels (shared: read them only), for work ahead on them while the program is
    // busy elsewhere.
    struct Steps {
        std::function<void()> beforeRead;
        std::function<void()> onDone;
        std::function<void(const Bitmap&)> afterRead;
    };
    explicit ImagePrefetch(const QString& path, Steps steps = {});
    // Waits for the read to end.
    ~ImagePrefetch();
    ImagePrefetch(const ImagePrefetch&) = delete;
    ImagePrefetch& operator=(const ImagePrefetch&) = delete;

    // False for files that are not read ahead; `onDone` never runs then.
    bool active() const { return m_thread.joinable(); }
    bool finished() const;

    // The one read ahead that Document::load consults (none by default). The caller keeps the
    // object alive while it is registered.
    static void registerForLoad(ImagePrefetch* prefetch);
    static void unregisterForLoad(ImagePrefetch* prefetch);
    // For Document::load: when the registered read ahead is of `path` (frame 0) and the file is
    // unchanged since, waits for it, moves its result out and unregisters it. False otherwise,
    // and then the caller reads the file itself.
    static bool take(const QString& path, int frame, Image& image, bool& ok, QString& error);

private:
    void run(const Steps& steps);
    bool sameFile() const;

    QString m_path;
    qint64 m_size = -1;
    QDateTime m_modified;
    mutable std::mutex m_mutex;
    std::condition_variable m_ended;
    bool m_finished = false;
    bool m_ok = false;
    QString m_error;
    std::unique_ptr<Image> m_image;
    std::thread m_thread;
};

} // namespace kv::imaging
