#pragma once
#include "imaging/image.h"

#include <QDateTime>
#include <QImage>
#include <QSize>
#include <QString>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace kv::imaging {

// Reads a photo on a thread of its own while the program does other work (the editor builds
// its window), so the decode does not add to the wait. A small upright preview comes first,
// then the whole image exactly as Document::load reads it; Document::load takes the result
// instead of reading the file again.
//
// Only JPEG files are read ahead: their reader keeps no state between files, and a reduced
// decode in the DCT makes the preview cheap. Other files give neither preview nor result and
// are read the usual way.
class ImagePrefetch {
public:
    // `previewBox`: the preview fills it when fitted (empty: no preview). The callbacks
    // run on the reading thread: `onPreview` once the preview is there (null when none could be
    // made), `onDone` once the whole read has ended, well or not.
    ImagePrefetch(const QString& path, QSize previewBox, std::function<void()> onPreview = {},
                  std::function<void()> onDone = {});
    // Waits for the read to end.
    ~ImagePrefetch();
    ImagePrefetch(const ImagePrefetch&) = delete;
    ImagePrefetch& operator=(const ImagePrefetch&) = delete;

    QString path() const { return m_path; }
    // False for files that are not read ahead; the callbacks never run then.
    bool active() const { return m_thread.joinable(); }
    QImage preview() const;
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
    void run(QSize previewBox, const std::function<void()>& onPreview, const std::function<void()>& onDone);
    bool sameFile() const;

    QString m_path;
    qint64 m_size = -1;
    QDateTime m_modified;
    mutable std::mutex m_mutex;
    std::condition_variable m_ended;
    QImage m_preview;
    bool m_finished = false;
    bool m_ok = false;
    QString m_error;
    std::unique_ptr<Image> m_image;
    std::thread m_thread;
};

} // namespace kv::imaging
