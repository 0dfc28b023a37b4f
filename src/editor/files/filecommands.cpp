/*
 * Carries out the File menu's document commands against the editor context. install registers each
 * command with a handler. The handlers show a dialog that is created on first use, go on only when
 * its Tag is 1, and then open, place, save or export. Save, Save As and Export As share one
 * handler that tells them apart by the sending action's object name, and they report completion
 * through the "Tag" property of their actions. Runs over several files share m_yesToAll and
 * m_noToAll, which are cleared at the start of each run so askOverwrite can answer later files
 * without asking. After each confirmed output dialog, the chosen folder is written back to the
 * form's fields and settings.
 */
#include "editor/files/filecommands.h"

#include "editor/services/commands.h"
#include "editor/services/editorcontext.h"
#include "editor/services/prompts.h"
#include "editor/services/translation.h"
#include "editor/document/projectparameters.h"
#include "editor/document/versionview.h"
#include "imaging/document/document.h"
#include "editor/files/cullandopendialog.h"
#include "editor/files/folderandformatdialog.h"
#include "editor/files/newimagedialog.h"
#include "imaging/io/exportcopy.h"
#include "imaging/io/imageio.h"
#include "imaging/io/projectstream.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QToolButton>

namespace kv::editor {

namespace {

// Tag of the Clear Recent Items entry, kept apart from the file entries, whose tags are their
// indices in recentList.
constexpr int kClearRecentTag = 10000;

// Messages show only the file name, not the whole path.
QString bareName(const QString& path) { return QFileInfo(path).fileName(); }

// The file name without its extension ("photo" for "/a/photo.jpg", "New" for "New").
QString baseNameOf(const QString& path) {
    return TFormFolderAndFormatSelection::withoutExtension(QFileInfo(path).fileName());
}

// A version name as part of a file name: characters that would make it a path, or that a
// file name cannot hold on common file systems, become "_" (a name read from someone else's
// project must not write outside the chosen folder).
QString fileNamePart(QString name) {
    // For example, a version named "crop/1" becomes "crop_1", and any control character below 32
    // also becomes "_".
    for (QChar& c : name)
        if (c.unicode() < 32 || QStringLiteral("/\\:*?\"<>|").contains(c)) c = QLatin1Char('_');
    return name;
}

// Gives the object names ActionRecentFile0, ActionRecentFile1 and so on, all in the RecentFiles
// category, so a rebuild can remove every one before adding them again.
QString recentActionName(int index) { return QStringLiteral("ActionRecentFile%1").arg(index); }

} // namespace

// The QObject parent is the form's dialog parent, so this object is destroyed with it.
TFileCommands::TFileCommands(EditorContext& form) : QObject(form.dialogParent()), m_form(form) {}

TFileCommands::~TFileCommands() = default;

void TFileCommands::install() {
    CommandRegistry& c = m_form.commands();
    const QString file = QStringLiteral("File");
    c.add(QStringLiteral("ActionNew"), file, QStringLiteral("New"), [this] { ActionNewExecute(); });
    c.add(QStringLiteral("ActionOpen"), file, QStringLiteral("Open"), [this] { ActionOpenExecute(); });
    c.add(QStringLiteral("ActionOpenAndPlace"), file, QStringLiteral("Open and Place"),
          [this] { ActionOpenAndPlaceExecute(); });
    // These three share one slot that is handed its own action, because ActionSaveExecute decides
    // what to do from the sender's object name.
    for (const char* name : {"ActionSave", "ActionSaveAs", "ActionExportAs"}) {
        QAction* a = c.add(QLatin1String(name), file, QString());
        connect(a, &QAction::triggered, this, [this, a] { ActionSaveExecute(a); });
        // "Tag" starts at 0, meaning not completed, until a command sets it to 1 after a write.
        a->setProperty("Tag", 0);
    }
    c.add(QStringLiteral("ActionSaveAllToFolder"), file, QStringLiteral("Save All to Folder"),
          [this] { ActionSaveAllToFolderExecute(); });
    c.add(QStringLiteral("ActionExportAllToFolder"), file, QStringLiteral("Export All to Folder"),
          [this] { ActionExportAllToFolderExecute(); });
    // Does nothing when no ActionOpenRecent command with a menu is registered.
    rebuildRecentMenu();
}

// ---- dialogs ------------------------------------------------------------------------------

TFormCullAndOpenDialog& TFileCommands::cullDialog() {
    // Created on first use, then reused for every later command, parented to the form's dialog
    // parent.
    if (!m_cull) m_cull = std::make_unique<TFormCullAndOpenDialog>(m_form.dialogParent());
    return *m_cull;
}

TFormFolderAndFormatSelection& TFileCommands::outputDialog() {
    if (!m_output) m_output = std::make_unique<TFormFolderAndFormatSelection>(m_form.dialogParent());
    return *m_output;
}

TFormNewImage& TFileCommands::newImageDialog() {
    if (!m_newImage) m_newImage = std::make_unique<TFormNewImage>(m_form.dialogParent());
    return *m_newImage;
}

QString TFileCommands::formatParamsPath() const {
    return QDir(m_form.appFolders().data).filePath(QStringLiteral("formatparams.dt"));
}

// ---- open, place, recent ------------------------------------------------------------------

void TFileCommands::ActionNewExecute() {
    TFormNewImage& dlg = newImageDialog();
    Prompts::instance().execDialog(dlg);
    // Tag 1 means the dialog was confirmed; any other value is treated as a cancel.
    if (dlg.Tag != 1) return;
    QString error;
    // When the dialog's values do not make a valid request, error is filled in and shown, and no
    // document is created.
    const std::optional<NewImageRequest> r = newImageRequest(dlg, &error);
    if (!r) {
        MessageDlg(error, mtError, msgButtons({mbOK}));
        return;
    }
    m_form.newDocument(r->name, r->width, r->height, r->bodyType, r->color, r->dpi);
    // The version and history lists are refreshed only after the new document exists.
    m_form.lbVersionsUpdate();
    m_form.UpdateHistoryList();
}

void TFileCommands::ActionOpenExecute() {
    TFormCullAndOpenDialog& dlg = cullDialog();
    // Clears the previous selection so it does not carry into this open.
    dlg.uncheckAll();
    // The open documents' names are passed as a callback rather than a list, so they are collected
    // whenever the dialog calls it.
    dlg.prepare(m_form.fields().fOpenFile_RecentFolder, [this] {
        QStringList names;
        for (const imaging::Document* d : m_form.documents()) names << d->fileName();
        return names;
    });
    Prompts::instance().execDialog(dlg);
    if (dlg.Tag != 1) return;
    // Files open in the order they appear in the dialog's strip, not the order they were checked.
    openFiles(dlg.checkedFilesInStripOrder());
}

void TFileCommands::openFiles(const QStringList& files) { m_form.openWithAbort(files); }

void TFileCommands::RecentItemClick(int tag) {
    // The tag is an index into recentList; an index outside the current list is ignored.
    if (tag < 0 || tag >= m_form.fields().recentList.size()) return;
    const QString path = m_form.fields().recentList.at(tag);
    // A missing file is reported by its bare name and is not handed to openWithAbort.
    if (!QFileInfo(path).isFile()) {
        MessageDlg(translate(QStringLiteral("The file \"%s\" no longer exists at the specified path."))
                       .replace(QLatin1String("%s"), bareName(path)),
                   mtError, msgButtons({mbOK}));
        return;
    }
    m_form.openWithAbort({path});
}

void TFileCommands::ClearRecentItemsClick() {
    m_form.fields().recentList.clear();
    m_form.UpdateRecenttems(QString());
}

QMenu* TFileCommands::recentMenu() const {
    const QAction* recent = m_form.commands().action(QStringLiteral("ActionOpenRecent"));
    return recent ? recent->menu() : nullptr;
}

void TFileCommands::rebuildRecentMenu() {
    QMenu* menu = recentMenu();
    if (!menu) return;
    CommandRegistry& c = m_form.commands();
    // Removes the commands from the previous build, so each rebuild registers names from
    // ActionRecentFile0 again.
    for (QAction* a : c.inCategory(QStringLiteral("RecentFiles"))) c.remove(a->objectName());
    menu->clear();
    for (int i = 0; i < m_form.fields().recentList.size(); ++i) {
        QAction* a = c.add(recentActionName(i), QStringLiteral("RecentFiles"), m_form.fields().recentList.at(i));
        a->setText(m_form.fields().recentList.at(i)); // a path is not translated
        a->setProperty("Tag", i);
        // The slot captures the index, not the path, and reads the path from recentList when
        // clicked, so the menu has to be rebuilt whenever that list changes.
        connect(a, &QAction::triggered, this, [this, i] { RecentItemClick(i); });
        menu->addAction(a);
    }
    menu->addSeparator();
    QAction* clear = c.add(QStringLiteral("ActionClearRecentItems"), QStringLiteral("RecentFiles"),
                           QStringLiteral("Clear Recent Items"));
    clear->setText(translate(QStringLiteral("Clear Recent Items")));
    clear->setProperty("Tag", kClearRecentTag);
    connect(clear, &QAction::triggered, this, [this] { ClearRecentItemsClick(); });
    menu->addAction(clear);
}

void TFileCommands::ActionOpenAndPlaceExecute() {
    VersionView* view = m_form.ActiveImageEnView();
    // Placing needs an active view whose version takes the new layers.
    if (!view) return;
    const QStringList files = Prompts::instance().openFileNames(
        translate(QStringLiteral("Open and Place")), m_form.fields().fOpenFile_RecentFolder, imaging::ImageIO::openFilter());
    if (files.isEmpty()) return;
    placeFiles(view, files);
}

void TFileCommands::placeFiles(VersionView* view, const QStringList& files) {
    view->version()->edit(translate(QStringLiteral("Import layer")), [&](imaging::Image& img) { placeInto(img, files); });
}

void TFileCommands::placeInto(imaging::Image& img, const QStringList& files) {
    const imaging::ImageLayer* bg = img.layers.background();
    // New layers are converted to the background's pixel format, or to 24-bit RGB when there is no
    // background or its bitmap is empty.
    const imaging::PixelFormat bgFormat = bg && !bg->bitmap.isNull() ? bg->bitmap.format() : imaging::PixelFormat::ie24RGB;
    for (const QString& name : files) {
        // A project, by name or under any other name: its layers come in, read from its
        // start whatever an earlier save left in the stream position.
        if (imaging::Document::isProjectFileName(name) || imaging::isProjectFile(name)) {
            imaging::setProjectStreamPosition(0);
            // The layer count before the read lets a failed read be rolled back to exactly this
            // point.
            const int before = img.layers.count();
            if (!imaging::readProjectVersion(img, name, /*append=*/true)) {
                // A damaged project adds nothing, not the layers read before the damage.
                while (img.layers.count() > before) img.layers.remove(img.layers.count() - 1);
                ShowMessage(translate(QStringLiteral("Unable to open file:")) + QStringLiteral("\r\n") + name);
            }
            // Reset again after the read, so a later read or save does not start from where this
            // one stopped.
            imaging::setProjectStreamPosition(0);
            continue;
        }
        try {
            imaging::IOParams p;
            p.EnableAdjustOrientation = true;
            imaging::Bitmap b = imaging::ImageIO::load(name, p);
            // The layer takes the background's pixel format, as every layer of a document does.
            if (b.format() != bgFormat) b.convertTo(bgFormat);
            auto layer = std::make_unique<imaging::ImageLayer>(std::move(b));
            // completeBaseName strips only the last suffix: "shot.raw.jpg" gives a layer named
            // "shot.raw".
            layer->name = QFileInfo(name).completeBaseName();
            img.layers.add(std::move(layer));
        } catch (const std::exception&) {
            // A file that cannot be read adds nothing; the others still come in.
        }
    }
    // No layer stays selected after the files are placed.
    img.layers.deselectAll();
}

// ---- save and export ----------------------------------------------------------------------

void TFileCommands::setTag(const char* command, int tag) {
    // Does nothing when the command is not registered.
    if (QAction* a = m_form.commands().action(QLatin1String(command))) a->setProperty("Tag", tag);
}

void TFileCommands::storeOutputFolder() {
    m_form.fields().fSaveFile_RecentFolder = outputDialog().folder();
    // Settings are saved right away, so the folder is remembered even if the write that follows
    // fails.
    m_form.saveSettings();
}

QString TFileCommands::keepBothName(const QString& path, const QString& extension) {
    QString p = path;
    while (QFileInfo::exists(p)) p = p.left(p.size() - extension.size()) + QStringLiteral(" New") + extension;
    return p;
}

OverwriteChoice TFileCommands::askOverwrite(const QString& path, bool toAll) {
    // A path with no existing file is written without asking and leaves the run's flags unchanged.
    if (!QFileInfo::exists(path)) return OverwriteChoice::Write;
    if (toAll) {
        if (m_yesToAll) return OverwriteChoice::Write;
        if (m_noToAll) return OverwriteChoice::Skip;
    }
    const QString text = translate(QStringLiteral("File \"%s\" already exists. Rewrite?"))
                             .replace(QLatin1String("%s"), bareName(path));
    const TMsgDlgButtons buttons = toAll ? msgButtons({mbYes, mbNo, mbNoToAll, mbYesToAll}) : mbYesNo;
    // Any other answer, including closing the message, skips the file.
    switch (MessageDlg(text, mtConfirmation, buttons)) {
    case mrYes: return OverwriteChoice::Write;
    case mrYesToAll: m_yesToAll = true; return OverwriteChoice::Write;
    case mrNoToAll: m_noToAll = true; return OverwriteChoice::Skip;
    default: return OverwriteChoice::Skip;
    }
}

bool TFileCommands::writeDocumentAsProject(imaging::Document* doc, const QString& path) {
    QString error;
    // The whole file is written beside the old one and replaces it only when complete.
    if (!doc || !doc->save(path, &error)) {
        // A null document, or a failed save with no error text, shows a generic message with the
        // path.
        MessageDlg(error.isEmpty() ? translate(QStringLiteral("Unable to save file:")) + QStringLiteral("\r\n") + path : error,
                   mtError, msgButtons({mbOK}));
        return false;
    }
    return true;
}

void TFileCommands::ActionSaveExecute(QAction* sender) {
    // A call with no sender is handled as Save.
    const QString name = sender ? sender->objectName() : QString();
    if (name == QLatin1String("ActionExportAs")) {
        exportDocuments(ExportScope::ActiveDocument);
        return;
    }
    if (name == QLatin1String("ActionSaveAs")) {
        saveAs();
        return;
    }
    // Save.
    setTag("ActionSave", 0);
    VersionView* view = m_form.ActiveImageEnView();
    if (!view) return;
    // A project that was not read completely is never written back over its file unasked.
    const imaging::Document* doc = view->document();
    // Any other file name, such as an opened .jpg, goes through Save As.
    if (view->TheFileName().endsWith(QLatin1String(".kvlo")) && doc && doc->complete()) {
        if (writeDocumentAsProject(view->document(), view->TheFileName())) {
            setTag("ActionSave", 1);
            m_form.lbVersionsUpdate();
        }
        return;
    }
    saveAs();
}

void TFileCommands::saveAs() {
    // Reset first; it is set again at the end only when a file was written.
    setTag("ActionSaveAs", 0);
    VersionView* view = m_form.ActiveImageEnView();
    imaging::Document* doc = m_form.activeDocument();
    if (!view || !doc) return;
    TFormFolderAndFormatSelection& dlg = outputDialog();
    const QSize size = view->image().layers.canvasSize();
    dlg.configure(OutputDialogMode::SaveAs, view->TheFileName(), size.width(), size.height(), formatParamsPath(),
                  m_form.fields().fSaveFile_RecentFolder, m_form.fields().fSaveFile_RecentExtension);
    Prompts::instance().execDialog(dlg);
    if (dlg.Tag != 1) return;
    storeOutputFolder();
    // folder() always ends in "/" when not empty, so "/out/" + "photo" + ".kvlo" gives
    // "/out/photo.kvlo".
    const QString target = dlg.folder() + dlg.fileBase() + QStringLiteral(".kvlo");
    bool written = false;
    // With toAll false, only Yes and No are offered and the run's flags are neither read nor set.
    if (askOverwrite(target, false) == OverwriteChoice::Write) written = writeDocumentAsProject(doc, target);
    m_form.lbVersionsUpdate();
    m_form.UpdateRecenttems(view->TheFileName());
    // Only a written file completes the command: closing a tab after "Save changes?" must not
    // drop a document that was not saved (a refused overwrite or a failed write).
    setTag("ActionSaveAs", written ? 1 : 0);
    setTag("ActionSave", written ? 1 : 0);
}

void TFileCommands::ActionSaveAllToFolderExecute() {
    const QList<imaging::Document*> docs = m_form.documents();
    VersionView* active = m_form.ActiveImageEnView();
    if (!active || docs.isEmpty()) return;
    TFormFolderAndFormatSelection& dlg = outputDialog();
    const QSize size = active->image().layers.canvasSize();
    dlg.configure(OutputDialogMode::SaveAll, QString(), size.width(), size.height(), formatParamsPath(),
                  m_form.fields().fSaveFile_RecentFolder, m_form.fields().fSaveFile_RecentExtension);
    Prompts::instance().execDialog(dlg);
    if (dlg.Tag != 1) return;
    storeOutputFolder();
    // Yes to All and No to All answers from an earlier run must not decide this run.
    m_yesToAll = m_noToAll = false;
    for (imaging::Document* doc : docs) {
        // A document with no versions is left out.
        if (doc->count() == 0) continue;
        // Each document is saved under its own base name: "/a/photo.jpg" becomes
        // "<folder>photo.kvlo".
        QString target = dlg.folder() + baseNameOf(doc->fileName()) + QStringLiteral(".kvlo");
        // With keep-both, the name is changed to a free one before askOverwrite, which then finds
        // no file and writes without asking.
        if (dlg.keepBoth()) target = keepBothName(target, QStringLiteral(".kvlo"));
        // A failed write is shown by writeDocumentAsProject, and the run goes on with the next
        // document.
        if (askOverwrite(target, true) == OverwriteChoice::Write) writeDocumentAsProject(doc, target);
        m_form.UpdateRecenttems(doc->fileName());
    }
    m_form.lbVersionsUpdate();
}

void TFileCommands::ActionExportAllToFolderExecute() { exportDocuments(ExportScope::AllDocuments); }

bool TFileCommands::exportVersion(imaging::Version* v, const QString& path, const imaging::WriteParams& params,
                                  const ExportSizeOptions& size) {
    imaging::Image& version = v->image();
    version.io.write = params; // the version keeps the parameters it was last exported with
    // The lower-cased suffix with its dot: "/o/A.JPG" gives ".jpg", which prepareExportCopy
    // receives.
    const QString ext = QLatin1Char('.') + QFileInfo(path).suffix().toLower();
    try {
        // With "No Change" this is the canvas size; otherwise pixels or percent of it, rounded
        // half to even and at least 1 x 1.
        const QSize target = exportTargetSize(version.layers.canvasSize(), size);
        imaging::Image copy = imaging::prepareExportCopy(version, ext, target);
        copy.io.write = params;
        copy.io.dpiY = copy.io.dpiX; // the version's horizontal resolution for both axes
        // The stream position is reset before every write, just as before a project read in
        // placeInto.
        imaging::setProjectStreamPosition(0);
        imaging::ImageIO::save(copy, path);
        return true;
    } catch (const std::exception& e) {
        // The exception's text is shown as is, and false tells exportDocuments that this write
        // failed.
        MessageDlg(QString::fromStdString(e.what()), mtError, msgButtons({mbOK}));
        return false;
    }
}

void TFileCommands::exportDocuments(ExportScope scope) {
    VersionView* active = m_form.ActiveImageEnView();
    imaging::Document* activeDoc = m_form.activeDocument();
    if (!active || !activeDoc) return;
    const bool all = scope == ExportScope::AllDocuments;
    TFormFolderAndFormatSelection& dlg = outputDialog();
    const QSize size = active->image().layers.canvasSize();
    // The size fields start from the active view's canvas, and the format parameters start from
    // the active image's last write parameters.
    dlg.configure(all ? OutputDialogMode::ExportAll : OutputDialogMode::ExportAs, active->TheFileName(), size.width(),
                  size.height(), formatParamsPath(), m_form.fields().fSaveFile_RecentFolder, m_form.fields().fSaveFile_RecentExtension,
                  active->image().io.write);
    Prompts::instance().execDialog(dlg);
    if (dlg.Tag != 1) return;
    const QString ext = dlg.chosenExtension();
    m_form.fields().fSaveFile_RecentExtension = ext;
    // The chosen extension and parameters are stored before any file is written, so they are
    // remembered even if the run stops early.
    dlg.writeParams().saveFile(formatParamsPath());
    storeOutputFolder();

    m_yesToAll = m_noToAll = false;
    // Export As covers only the active document, but every version in it.
    const QList<imaging::Document*> docs = all ? m_form.documents() : QList<imaging::Document*>{activeDoc};
    for (imaging::Document* doc : docs) {
        for (int i = 0; i < doc->count(); ++i) {
            imaging::Version* v = doc->version(i);
            // In all-documents mode each file is named after its document; in single mode the
            // dialog's name field gives the name.
            const QString base = all ? baseNameOf(doc->fileName()) : dlg.fileBase();
            QString path;
            // Version 0 is the default variant: "<folder>photo.jpg". Others add "_" and their
            // cleaned name, so version "crop/1" gives "<folder>photo_crop_1.jpg". Versions whose
            // checkbox is off are skipped.
            if (i == 0 && dlg.exportDefault()) path = dlg.folder() + base + ext;
            else if (i > 0 && dlg.exportOthers()) path = dlg.folder() + base + QLatin1Char('_') + fileNamePart(v->name()) + ext;
            else continue;
            // Keep-both applies only to Export All; the dialog hides that checkbox for
            // single-document modes.
            if (all && dlg.keepBoth()) path = keepBothName(path, ext);
            // In single mode the question offers only Yes and No.
            if (askOverwrite(path, all) == OverwriteChoice::Skip) continue;
            if (!exportVersion(v, path, dlg.writeParams(), dlg.sizeOptions())) {
                // Export As stops at the first failed write and leaves its Tag unset; Export All
                // goes on with the rest.
                if (!all) return;
            }
        }
    }
    // Reached only when no write failed, although skipped files still count as done.
    if (!all) setTag("ActionExportAs", 1);
}

} // namespace kv::editor
