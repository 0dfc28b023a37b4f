#pragma once
#include "editor/files/exportsize.h"
#include "imaging/io/writeparams.h"

#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>
#include <memory>

class QAction;
class QMenu;

namespace kv::imaging {
class Document;
class Image;
class Version;
} // namespace kv::imaging

namespace kv::editor {

class EditorContext;
class VersionView;
class TFormCullAndOpenDialog;
class TFormFolderAndFormatSelection;
class TFormNewImage;

// Answer of an overwrite question in a run over several files.
enum class OverwriteChoice { Write, Skip };

// The File menu's document commands: New, Open, Open Recent, Open and Place, Save, Save As,
// Save All to Folder, Export As and Export All to Folder. Each asking handler collects its
// answer through the Prompts service and hands it to a doing function that tests call
// directly.
class TFileCommands : public QObject {
    Q_OBJECT
public:
    explicit TFileCommands(EditorContext& form);
    ~TFileCommands() override;

    // Connects the handlers to the registered commands and builds the recent-files submenu.
    void install();

    // ---- open, place, recent --------------------------------------------------------------
    void ActionNewExecute();
    void ActionOpenExecute();
    // Opens the files in order, each with all its frames; the abort button stops the rest.
    void openFiles(const QStringList& files);
    void RecentItemClick(int tag);
    void ClearRecentItemsClick();
    void ActionOpenAndPlaceExecute();
    // Adds the files to `view` as layers in one undo step "Import layer"; project files add
    // the layers of their first version.
    void placeFiles(VersionView* view, const QStringList& files);
    // Adds the files' pictures (or a project's first version's layers) to `img` as layers.
    static void placeInto(imaging::Image& img, const QStringList& files);
    // The Open Recent submenu from the form's list: one entry per file, a separator and
    // "Clear Recent Items".
    void rebuildRecentMenu();
    QMenu* recentMenu() const;

    // ---- save and export -----------------------------------------------------------------
    // Save, Save As and Export As, told apart by the sending command.
    void ActionSaveExecute(QAction* sender);
    void ActionSaveAllToFolderExecute();
    void ActionExportAllToFolderExecute();

    // Every version of the tab into one project file; true when written. Failures are shown
    // and leave any previous file as it was.
    bool writeDocumentAsProject(imaging::Document* doc, const QString& path);
    // One version exported as Export As does it: the write parameters and the version's
    // resolution, the export copy, the safe write. False (and shown) on failure.
    bool exportVersion(imaging::Version* version, const QString& path, const imaging::WriteParams& params,
                       const ExportSizeOptions& size);
    // "a.kvlo" -> "a New.kvlo" -> "a New New.kvlo"... until no such file exists.
    static QString keepBothName(const QString& path, const QString& extension);

    TFormCullAndOpenDialog& cullDialog();
    TFormFolderAndFormatSelection& outputDialog();
    TFormNewImage& newImageDialog();
    // "formatparams.dt" in the data folder.
    QString formatParamsPath() const;

private:
    enum class ExportScope { ActiveDocument, AllDocuments };
    void saveAs();
    void exportDocuments(ExportScope scope);
    void setTag(const char* command, int tag);
    // Asks "File "%s" already exists. Rewrite?"; with `toAll` the run's flags are used and
    // set, and the question offers No to All and Yes to All.
    OverwriteChoice askOverwrite(const QString& path, bool toAll);
    void storeOutputFolder();

    EditorContext& m_form;
    std::unique_ptr<TFormCullAndOpenDialog> m_cull;
    std::unique_ptr<TFormFolderAndFormatSelection> m_output;
    std::unique_ptr<TFormNewImage> m_newImage;
    bool m_yesToAll = false;
    bool m_noToAll = false;
};

} // namespace kv::editor
