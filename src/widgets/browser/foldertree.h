#pragma once
#include <QString>
#include <QTreeView>

class QFileSystemModel;

namespace kv::widgets {

// Folder navigation for the browse and output dialogs: the file system's folders (no files),
// rooted at the file system root with the user's home and the mounted volumes reachable,
// refreshing itself when folders change on disk.
class FolderTree : public QTreeView {
    Q_OBJECT
public:
    explicit FolderTree(QWidget* parent = nullptr);

    // The selected folder's absolute path; empty when none is selected.
    QString path() const;
    // Selects and shows `path` (expanding its parents); false when it is not a folder.
    bool setPath(const QString& path);
    // Re-reads the folders on disk (after a folder was created or renamed).
    void refresh();

    QFileSystemModel* fileSystemModel() const { return m_model; }

protected:
    void showEvent(QShowEvent* e) override;
    // The user's own scrolling and choosing end the following.
    void mousePressEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

signals:
    // The selected folder changed (also when chosen by setPath).
    void pathChanged(const QString& path);

private:
    void followCurrent();

    QFileSystemModel* m_model;
    // Keep the folder chosen by setPath in sight while its parents load and sort, until the
    // user scrolls or picks another; a row already in sight is never scrolled to, so folders
    // appearing or going on disk leave the scroll position alone.
    bool m_follow = false;
};

} // namespace kv::widgets
