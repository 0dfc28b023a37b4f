#pragma once
#include <QImage>
#include <QList>
#include <QListView>
#include <QString>
#include <QStringList>
#include <functional>

namespace kv::widgets {

class ThumbnailModel;
class ThumbnailLoader;

// One row of square thumbnails of the image files of a folder, with check boxes (shown while
// the pointer is over a thumbnail, always when checked), multi-selection and a current item.
// The folder is listed at once with placeholders; the pictures are made on a thread pool,
// nearest to the visible part first, and cached, so a large folder never holds up the window.
class ThumbnailStrip : public QListView {
    Q_OBJECT
public:
    // Orders of the sort combo, in its order. None is the folder's listing order (names,
    // letter case ignored); FileName is the natural order ("img2" before "img10"). Ties go by name.
    enum class SortOrder { None, FileName, FileExtension, FileSize, CreateDate, EditDate };
    // Video files are never listed.
    static QStringList videoExtensions(); // mp4, m4v, m2v, avi, mpg, mpeg, mov

    explicit ThumbnailStrip(QWidget* parent = nullptr);
    ~ThumbnailStrip() override;

    // Lists the folder's files (no sub-folders) that match the type mask; pending thumbnails
    // of the previous folder are dropped. Checks and selection start empty.
    void setFolder(const QString& folder);
    QString folder() const;
    // Lists the folder again, keeping the checks, the selection and the current file of the
    // files still there.
    void refresh();

    int count() const;
    QString fileName(int index) const; // full path
    int indexOf(const QString& path) const; // -1 when not listed

    bool isChecked(int index) const;
    void setChecked(int index, bool checked);
    void checkAll();
    void uncheckAll();
    int checkedCount() const;
    QStringList checkedFiles() const; // in strip order

    // Selected items in strip order.
    QList<int> selectedItems() const;
    int current() const; // -1 when none
    // Makes `index` current and the only selected item, and scrolls to it.
    void setCurrent(int index);

    SortOrder sortOrder() const;
    void setSortOrder(SortOrder order);

    // Wildcard patterns separated by spaces or semicolons ("*.jpg *.png"); "*" or empty: every file.
    QString filterMask() const;
    void setFilterMask(const QString& mask);

    // Side of the square thumbnails in pixels.
    int thumbnailSize() const;
    void setThumbnailSize(int side);

    // Tells whether a file is open already; such thumbnails get a red corner.
    using OpenFileTest = std::function<bool(const QString& path)>;
    void setOpenFileTest(OpenFileTest test);
    bool isMarkedOpen(int index) const;
    // The red corner of a thumbnail box: a filled triangle (right − a, top), (right, top),
    // (right, top + a) with a = max(strip height / 10, 20).
    QPolygon openMarker(const QRect& box) const;

    // The picture made for an item; null while it is pending or when the file is unreadable.
    QImage thumbnail(int index) const;
    bool isThumbnailDone(int index) const; // made, or failed
    int pendingThumbnails() const;

signals:
    void currentItemChanged(int index);
    void checkChanged(int index); // -1 when many changed at once
    void selectedItemsChanged();
    void folderListed(const QString& folder, int count);
    void thumbnailReady(int index);
    void allThumbnailsDone(); // nothing left to make near the visible items

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
    bool viewportEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    friend class ThumbnailDelegate;
    void list(bool keepState);
    void schedule();
    QPair<int, int> visibleRange() const;
    int checkBoxAt(const QPoint& viewportPos) const; // row whose shown check box is there, or -1

    ThumbnailModel* m_model;
    ThumbnailLoader* m_loader;
    QString m_folder;
    QString m_mask;
    SortOrder m_sort = SortOrder::FileName;
    int m_side = 96;
    OpenFileTest m_openTest;
    int m_hoverRow = -1;
    int m_pressedCheck = -1;
    bool m_loading = false; // pictures were asked for since allThumbnailsDone
};

} // namespace kv::widgets
