#pragma once
#include <QColor>
#include <QObject>
#include <QString>
#include <utility>

namespace kv::imaging {
class Document;
class Version;
} // namespace kv::imaging

namespace kv::editor {

class TQuintelMainForm;
class TCloseTabSheet;
class TfrmTabsList;
class VersionView;

// Body of a new image.
enum NewImageBody { nibTransparent = 0, nibWhite = 1, nibCustomColor = 2 };

// Caption and hint of a tab showing `fileName`: projects and names without extension show the
// name with extension and hint the full path; other files show the bare name for both.
std::pair<QString, QString> tabCaptionAndHint(const QString& fileName, bool modified);

// The document tabs: creating them with their first views, finding the active view, captions,
// closing with the save question, the tab list, and the view events that reach the window.
class DocumentTabs : public QObject {
    Q_OBJECT
public:
    explicit DocumentTabs(TQuintelMainForm& form);
    ~DocumentTabs() override;

    // Opens frame `ImageIndexInFile` of `Name`, or makes a blank image, in a new tab. Returns
    // the view created last, or nullptr when a RAW import was cancelled.
    VersionView* CreateEditorTab(const QString& Name, int ImageIndexInFile, bool NewImage,
                                 int NewImageWidth = 0, int NewImageHeight = 0,
                                 int NewImageBodyType = nibWhite,
                                 const QColor& NewImageCustomBodyColor = Qt::white,
                                 int NewImageDPI = 96);

    // A tab for a document read elsewhere (a recovered one), made as CreateEditorTab makes
    // its tab; the tab owns the document.
    VersionView* addDocumentTab(imaging::Document* document, bool fit = true);

    VersionView* GetImageEnView(int Index) const;
    VersionView* ActiveImageEnView() const;
    TCloseTabSheet* sheet(int index) const;
    int count() const;
    imaging::Document* activeDocument() const;
    imaging::Version* activeVersion() const;
    // The tab index of a document; -1 when it has none.
    int indexOf(const imaging::Document* document) const;

    void UpdatePageCaptionAndHint(int PageInd);
    void TabSheetCloseQuery(TCloseTabSheet* Sender, bool& CanClose);
    void pgcEditorChange();
    void ActionCloseExecute();
    void ActionCloseAllExecute();
    void btnTabsListClick();
    TfrmTabsList* tabsList() const { return m_tabsList; }

    // Gives a new view the editor's configuration and wires its events (also for views of
    // versions made later).
    void configureView(VersionView* view);

    // View events.
    void ImageEnViewViewChange();
    void ImageEnViewZoom();
    void ImageEnViewProgress(int percent);
    void ImageEnViewFinishWork();

private:
    // Connects the change signals of a document and its versions to the refresh routines,
    // once per document and per version.
    void watchDocument(imaging::Document* document);
    void watchVersion(imaging::Version* version);
    TQuintelMainForm& m_form;
    TfrmTabsList* m_tabsList;
};

} // namespace kv::editor
