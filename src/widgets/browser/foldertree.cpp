#include "widgets/browser/foldertree.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QScrollBar>
#include <QTimer>

namespace kv::widgets {

FolderTree::FolderTree(QWidget* parent) : QTreeView(parent), m_model(new QFileSystemModel(this)) {
    m_model->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    m_model->setReadOnly(true);
    m_model->setRootPath(QDir::rootPath());
    setModel(m_model);
    setRootIndex(m_model->index(QDir::rootPath()));
    for (int c = 1; c < m_model->columnCount(); ++c) hideColumn(c);
    header()->hide();
    setUniformRowHeights(true);
    setAnimated(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Folders load in the background and are sorted a moment later, each time moving the
    // chosen one; follow it (once the view has placed the rows).
    const auto follow = [this] { QTimer::singleShot(0, this, [this] { followCurrent(); }); };
    connect(m_model, &QFileSystemModel::directoryLoaded, this, follow);
    connect(m_model, &QAbstractItemModel::layoutChanged, this, follow);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, follow);
    connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this, [this] { m_follow = false; });
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { emit pathChanged(m_model->filePath(current)); });
}

QString FolderTree::path() const {
    const QModelIndex i = currentIndex();
    return i.isValid() ? QDir::cleanPath(m_model->filePath(i)) : QString();
}

bool FolderTree::setPath(const QString& path) {
    const QFileInfo fi(path);
    if (path.isEmpty() || !fi.isDir()) return false;
    const QString abs = QDir::cleanPath(fi.absoluteFilePath());
    const QModelIndex i = m_model->index(abs);
    if (!i.isValid()) return false;
    for (QModelIndex p = i.parent(); p.isValid(); p = p.parent()) expand(p);
    if (currentIndex() == i) {
        emit pathChanged(abs); // selected already: callers still expect to hear of it
    } else {
        setCurrentIndex(i);
    }
    m_follow = true;
    followCurrent();
    return true;
}

void FolderTree::followCurrent() {
    if (!m_follow || !currentIndex().isValid()) return;
    const QRect r = visualRect(currentIndex());
    if (r.isValid() && r.top() >= 0 && r.bottom() < viewport()->height()) return; // in sight
    scrollTo(currentIndex(), QAbstractItemView::PositionAtCenter);
}

void FolderTree::mousePressEvent(QMouseEvent* e) {
    m_follow = false;
    QTreeView::mousePressEvent(e);
}

void FolderTree::keyPressEvent(QKeyEvent* e) {
    m_follow = false;
    QTreeView::keyPressEvent(e);
}

void FolderTree::wheelEvent(QWheelEvent* e) {
    m_follow = false;
    QTreeView::wheelEvent(e);
}

void FolderTree::showEvent(QShowEvent* e) {
    QTreeView::showEvent(e);
    // Rows are placed only once the shown window is laid out.
    QTimer::singleShot(0, this, [this] { followCurrent(); });
}

void FolderTree::refresh() {
    // The model watches expanded folders; a folder made or renamed by us must show at once.
    const QString keep = path();
    m_model->setRootPath(QString());
    m_model->setRootPath(QDir::rootPath());
    setRootIndex(m_model->index(QDir::rootPath()));
    if (!keep.isEmpty() && QFileInfo(keep).isDir()) setPath(keep);
}

} // namespace kv::widgets
