#pragma once
#include "imaging/document/document.h"
#include "widgets/imageview/imageview.h"

#include <QPointer>
#include <QString>

namespace kv::editor {

// One version of a document in its tab: an image view showing that version, which also
// knows the document it belongs to. The view owns neither.
class VersionView : public widgets::ImageView {
    Q_OBJECT
public:
    explicit VersionView(imaging::Document* document = nullptr, imaging::Version* version = nullptr,
                         QWidget* parent = nullptr);

    imaging::Document* document() const { return m_document; }
    // The document's path (the same for every version of a tab); a new image's bare name.
    QString TheFileName() const { return m_document ? m_document->fileName() : QString(); }

    QString VersionName() const { return image().versionName; }
    bool Modified() const { return modified(); }

    // Zoom to fit once the view has its final size (views are made before their tab is laid
    // out); resizes until then fit again.
    void fitWhenSized();
    bool fitPending() const { return m_fitPending; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    QPointer<imaging::Document> m_document;
    bool m_fitPending = false;
};

} // namespace kv::editor
