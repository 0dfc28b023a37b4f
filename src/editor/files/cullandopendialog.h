#pragma once
// "Mark and Open": a browser for culling photographs. A folder tree, a large preview of the
// current picture and a strip of thumbnails in which the user marks the files to open.

#include <QDialog>
#include <QFutureWatcher>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

#include "imaging/image.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSplitter;
class QToolButton;

namespace kv::widgets {
class FolderTree;
class ImageView;
class ThumbnailStrip;
} // namespace kv::widgets

namespace kv::editor {

class TFormCullAndOpenDialog : public QDialog {
    Q_OBJECT
public:
    explicit TFormCullAndOpenDialog(QWidget* parent = nullptr);
    ~TFormCullAndOpenDialog() override;

    // What the caller hands over before showing: the folder shown first on the first
    // showing (the main form's fOpenFile_RecentFolder; empty: the Pictures folder) and the
    // original file names of the open documents, asked whenever the dialog is shown.
    void prepare(const QString& recentFolder, std::function<QStringList()> openFileNames);
    QString initialFolder;
    std::function<QStringList()> openFileNames;

    // 1 after "Open", 0 otherwise.
    int Tag = 0;
    // The marked files in strip order: what Open opens.
    QStringList checkedFilesInStripOrder() const;
    void uncheckAll();

    // Thumbnail side for a bottom panel of height `h`: h − trunc(h / 3.5).
    static int thumbnailSideFor(int h);
    // True while the preview of the current file is being read.
    bool previewPending() const;
    QString previewFile() const { return m_previewPath; }

    // Components, named as the dialog's designers know them.
    QWidget* PanelLeft;
    QLineEdit* edPath;
    widgets::FolderTree* IEFolderTree1;
    QWidget* Panel5;
    QComboBox* ComboBox1;       // sort order
    QComboBox* FilterComboBox1; // file types
    widgets::ImageView* NewImageEnView;
    QWidget* Panel2;
    QToolButton* btPrevious;
    QToolButton* btNext;
    QToolButton* SpeedButton1; // rotate left
    QToolButton* SpeedButton2; // rotate right
    QToolButton* SpeedButton3; // zoom in/out mode
    QToolButton* SpeedButton4; // scroll mode
    QToolButton* SpeedButton5; // mark/unmark the selection
    QToolButton* SpeedButton6; // mark/unmark all
    QLabel* Label1;
    QWidget* Panel1;
    widgets::ThumbnailStrip* ImageEnFolderMView1;
    QPushButton* Button1; // Open
    QPushButton* Button2; // Cancel

signals:
    void previewShown(const QString& path);

public slots:
    void done(int result) override;

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void changeEvent(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void translateTexts();
    void rebuildSortCombo();
    void firstActivation();
    void readPersistedValues();
    void writePersistedValues();
    void updateState();
    void applyThumbnailSize();
    void markSelected();
    void markAll();
    void navigate(int step);
    void rotatePreview(bool left);
    void setZoomMode(bool zoom);
    void fitPreview();
    void sortChanged(int index);
    void filterChanged(int index);
    void folderChosen(const QString& path);
    void pathTyped(); // Enter in the path box
    void showPreview(int index);
    void refreshOpenFiles();

    QSplitter* m_hSplit;
    QSplitter* m_vSplit;
    bool m_activated = false;
    bool m_zoomMode = false;
    bool m_fitted = true; // the preview follows the window's size until the user zooms
    QSet<QString> m_openFiles;
    QString m_previewPath;
    int m_previewSeq = 0;
    struct Preview {
        int seq = 0;
        QString path;
        imaging::Image image;
    };
    QFutureWatcher<std::shared_ptr<Preview>> m_previewWatcher;
};

} // namespace kv::editor
