#pragma once
#include <QObject>
#include <QString>
#include <memory>

namespace kv::imaging {
class ImagePrefetch;
}

namespace kv::editor {

// The file named on the command line, read while the window is being built; the document
// opens from what was read.
class StartupOpen : public QObject {
    Q_OBJECT
public:
    explicit StartupOpen(const QString& path, QObject* parent = nullptr);
    // Waits for the read to end.
    ~StartupOpen() override;
    // The reading started; null for files that are not read ahead (or no file).
    static std::unique_ptr<StartupOpen> start(const QString& path);

    QString path() const { return m_path; }
    // False for files that are not read ahead: they are opened the usual way.
    bool active() const;
    bool finished() const;
    // Ends the reading and drops what was read but not taken (once the file was opened, or
    // could not be), so an image nobody took is not kept for the whole session.
    void discard();

signals:
    // From the reading thread, so receivers get it queued.
    void readFinished();

private:
    QString m_path;
    std::unique_ptr<imaging::ImagePrefetch> m_prefetch;
};

} // namespace kv::editor
