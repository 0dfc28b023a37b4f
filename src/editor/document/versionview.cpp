#include "editor/document/versionview.h"

#include <QPaintEvent>
#include <QPainter>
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

void VersionView::paintEvent(QPaintEvent* e) {
    // Before the fit the view has neither its size nor its zoom: the canvas drawn now would be
    // composited at a scale never shown (the whole picture at full size, for a first paint
    // forced before the tab is laid out).
    if (m_fitPending) {
        QPainter(viewport()).fillRect(e->rect(), backgroundColor());
        return;
    }
    widgets::ImageView::paintEvent(e);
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
