#include "editor/document/versionview.h"

#include <QResizeEvent>
#include <QTimer>

namespace kv::editor {

VersionView::VersionView(imaging::Document* document, imaging::Version* version, QWidget* parent)
    : widgets::ImageView(parent), m_document(document) {
    setVersion(version);
}

void VersionView::fitWhenSized() {
    m_fitPending = true;
    // Layouts settle in posted events; fit once they have run.
    QTimer::singleShot(0, this, [this] {
        if (m_fitPending && isVisible()) {
            fit();
            m_fitPending = false;
        }
    });
}

void VersionView::resizeEvent(QResizeEvent* e) {
    widgets::ImageView::resizeEvent(e);
    if (m_fitPending && isVisible()) fit();
}

void VersionView::showEvent(QShowEvent* e) {
    widgets::ImageView::showEvent(e);
    if (m_fitPending) fitWhenSized();
}

} // namespace kv::editor
