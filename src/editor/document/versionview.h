#pragma once
#include "widgets/imageview/imageview.h"

#include <QString>

namespace kv::editor {

// One version of a document in its tab: an image view that also knows the document's file
// and the version's name. The version's state itself is the view's imaging::Image.
class VersionView : public widgets::ImageView {
    Q_OBJECT
public:
    explicit VersionView(QWidget* parent = nullptr) : widgets::ImageView(parent) {}

    // The document's path (the same for every version of a tab); a new image's bare name.
    QString TheFileName;

    QString VersionName() const { return image().versionName; }
    void setVersionName(const QString& n) { image().versionName = n; }
    bool Modified() const { return modified(); }

    // Zoom to fit once the view has its final size (views are made before their tab is laid
    // out); resizes until then fit again.
    void fitWhenSized();

protected:
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    bool m_fitPending = false;
};

} // namespace kv::editor
