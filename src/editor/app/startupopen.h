#pragma once
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QWidget>
#include <memory>

namespace kv::imaging {
class ImagePrefetch;
}

namespace kv::editor {

// The file named on the command line, read while the window is being built: the document
// opens from what was read, and a preview fills the document area as soon as it exists.
class StartupOpen : public QObject {
    Q_OBJECT
public:
    // `previewBox`: the area the preview must fill (the screen's, as the window is not there yet).
    StartupOpen(const QString& path, QSize previewBox, QObject* parent = nullptr);
    // Waits for the read to end.
    ~StartupOpen() override;
    // The reading started with the screen's size for the preview; null for files not read ahead.
    static std::unique_ptr<StartupOpen> start(const QString& path);

    QString path() const { return m_path; }
    // False for files that are not read ahead: they are opened the usual way.
    bool active() const;
    bool finished() const;
    QImage preview() const;

signals:
    // Both come from the reading thread, so receivers get them queued.
    void previewReady();
    void readFinished();

private:
    QString m_path;
    std::unique_ptr<imaging::ImagePrefetch> m_prefetch;
};

// The preview of the file being opened at start, fitted into the document area until the
// document's own view replaces it. It takes no input: nothing can be edited yet.
class OpeningPreview : public QWidget {
    Q_OBJECT
public:
    OpeningPreview(const QImage& image, const QColor& background, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    QImage m_image;
    QImage m_fitted; // m_image at the size it is shown, made once per widget size
    QColor m_background;
};

} // namespace kv::editor
