#include "editor/files/filecommands.h"

#include "editor/app/closetabsheet.h"
#include "editor/app/documentloader.h"
#include "editor/app/documenttabs.h"
#include "editor/app/mainform.h"
#include "editor/app/prompts.h"
#include "editor/app/settingsstore.h"
#include "editor/app/translation.h"
#include "editor/document/projectparameters.h"
#include "editor/document/versionview.h"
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

constexpr int kClearRecentTag = 10000;

QString bareName(const QString& path) { return QFileInfo(path).fileName(); }

// The file name without its extension ("photo" for "/a/photo.jpg", "New" for "New").
QString baseNameOf(const QString& path) {
    return TFormFolderAndFormatSelection::withoutExtension(QFileInfo(path).fileName());
}

// A version name as part of a file name: characters that would make it a path, or that a
// file name cannot hold on common file systems, become "_" (a name read from someone else's
// project must not write outside the chosen folder).
QString fileNamePart(QString name) {
    for (QChar& c : name)
        if (c.unicode() < 32 || QStringLiteral("/\\:*?\"<>|").contains(c)) c = QLatin1Char('_');
    return name;
}

QString recentActionName(int index) { return QStringLiteral("ActionRecentFile%1").arg(index); }

} // namespace

TFileCommands::TFileCommands(TQuintelMainForm& form) : QObject(&form), m_form(form) {}

TFileCommands::~TFileCommands() = default;

void TFileCommands::install() {
    CommandRegistry& c = m_form.commands();
    const QString file = QStringLiteral("File");
    c.add(QStringLiteral("ActionNew"), file, QStringLiteral("New"), [this] { ActionNewExecute(); });
    c.add(QStringLiteral("ActionOpen"), file, QStringLiteral("Open"), [this] { ActionOpenExecute(); });
    c.add(QStringLiteral("ActionOpenAndPlace"), file, QStringLiteral("Open and Place"),
          [this] { ActionOpenAndPlaceExecute(); });
    for (const char* name : {"ActionSave", "ActionSaveAs", "ActionExportAs"}) {
        QAction* a = c.add(QLatin1String(name), file, QString());
        connect(a, &QAction::triggered, this, [this, a] { ActionSaveExecute(a); });
        a->setProperty("Tag", 0);
    }
    c.add(QStringLiteral("ActionSaveAllToFolder"), file, QStringLiteral("Save All to Folder"),
          [this] { ActionSaveAllToFolderExecute(); });
    c.add(QStringLiteral("ActionExportAllToFolder"), file, QStringLiteral("Export All to Folder"),
          [this] { ActionExportAllToFolderExecute(); });
    rebuildRecentMenu();
}

// ---- dialogs ------------------------------------------------------------------------------

TFormCullAndOpenDialog& TFileCommands::cullDialog() {
    if (!m_cull) m_cull = std::make_unique<TFormCullAndOpenDialog>(&m_form);
    return *m_cull;
}

TFormFolderAndFormatSelection& TFileCommands::outputDialog() {
    if (!m_output) m_output = std::make_unique<TFormFolderAndFormatSelection>(&m_form);
    return *m_output;
}

TFormNewImage& TFileCommands::newImageDialog() {
    if (!m_newImage) m_newImage = std::make_unique<TFormNewImage>(&m_form);
    return *m_newImage;
}

QString TFileCommands::formatParamsPath() const {
    return QDir(m_form.folders.data).filePath(QStringLiteral("formatparams.dt"));
}

// ---- open, place, recent ------------------------------------------------------------------

void TFileCommands::ActionNewExecute() {
    TFormNewImage& dlg = newImageDialog();
    Prompts::instance().execDialog(dlg);
    if (dlg.Tag != 1) return;
    QString error;
    const std::optional<NewImageRequest> r = newImageRequest(dlg, &error);
    if (!r) {
        MessageDlg(error, mtError, msgButtons({mbOK}));
        return;
    }
    m_form.tabs().CreateEditorTab(r->name, 0, true, r->width, r->height, r->bodyType, r->color, r->dpi);
    m_form.lbVersionsUpdate();
    m_form.UpdateHistoryList();
}

void TFileCommands::ActionOpenExecute() {
    TFormCullAndOpenDialog& dlg = cullDialog();
    dlg.uncheckAll();
    dlg.prepare(m_form.fOpenFile_RecentFolder, [this] {
        QStringList names;
        for (TCloseTabSheet* t : documentTabs()) names << t->OriginalFileName();
        return names;
    });
    Prompts::instance().execDialog(dlg);
    if (dlg.Tag != 1) return;
    openFiles(dlg.checkedFilesInStripOrder());
}

void TFileCommands::openFiles(const QStringList& files) {
    m_form.NeedAbort = false;
    m_form.btnAbort->show();
    for (const QString& name : files) {
        // Portable devices are mounted folders here; a device path cannot be read directly.
        if (name.contains(QLatin1String("WPD:"), Qt::CaseInsensitive)) {
            ShowMessage(translate(QStringLiteral("Unable to open file:")) + QStringLiteral("\r\n") + name);
            continue;
        }
        m_form.OpenOneFile(name);
        m_form.btnAbort->repaint();
        QCoreApplication::processEvents();
        if (m_form.NeedAbort) {
            m_form.NeedAbort = false;
            break;
        }
    }
    m_form.btnAbort->hide();
}

void TFileCommands::RecentItemClick(int tag) {
    if (tag < 0 || tag >= m_form.recentList.size()) return;
    const QString path = m_form.recentList.at(tag);
    if (!QFileInfo(path).isFile()) {
        MessageDlg(translate(QStringLiteral("The file \"%s\" no longer exists at the specified path."))
                       .replace(QLatin1String("%s"), bareName(path)),
                   mtError, msgButtons({mbOK}));
        return;
    }
    m_form.OpenFileWithAllFrames(path);
}

void TFileCommands::ClearRecentItemsClick() {
    m_form.recentList.clear();
    m_form.UpdateRecenttems(QString());
}

QMenu* TFileCommands::recentMenu() const {
    return m_form.findChild<QMenu*>(QStringLiteral("mnu_ActionOpenRecent"));
}

void TFileCommands::rebuildRecentMenu() {
    QMenu* menu = recentMenu();
    if (!menu) return;
    CommandRegistry& c = m_form.commands();
    for (QAction* a : c.inCategory(QStringLiteral("RecentFiles"))) c.remove(a->objectName());
    menu->clear();
    for (int i = 0; i < m_form.recentList.size(); ++i) {
        QAction* a = c.add(recentActionName(i), QStringLiteral("RecentFiles"), m_form.recentList.at(i));
        a->setText(m_form.recentList.at(i)); // a path is not translated
        a->setProperty("Tag", i);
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
    if (!view) return;
    const QStringList files = Prompts::instance().openFileNames(
        translate(QStringLiteral("Open and Place")), m_form.fOpenFile_RecentFolder, imaging::ImageIO::openFilter());
    if (files.isEmpty()) return;
    placeFiles(view, files);
}

void TFileCommands::placeFiles(VersionView* view, const QStringList& files) {
    imaging::Image& img = view->image();
    img.history.saveUndo(img, translate(QStringLiteral("Import layer")));
    const imaging::ImageLayer* bg = img.layers.background();
    const imaging::PixelFormat bgFormat = bg && !bg->bitmap.isNull() ? bg->bitmap.format() : imaging::PixelFormat::ie24RGB;
    for (const QString& name : files) {
        // A project, by name or under any other name: its layers come in, read from its
        // start whatever an earlier save left in the stream position.
        if (isProjectFileName(name) || imaging::isProjectFile(name)) {
            imaging::setProjectStreamPosition(0);
            const int before = img.layers.count();
            if (!imaging::readProjectVersion(img, name, /*append=*/true)) {
                // A damaged project adds nothing, not the layers read before the damage.
                while (img.layers.count() > before) img.layers.remove(img.layers.count() - 1);
                ShowMessage(translate(QStringLiteral("Unable to open file:")) + QStringLiteral("\r\n") + name);
            }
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
            layer->name = QFileInfo(name).completeBaseName();
            img.layers.add(std::move(layer));
        } catch (const std::exception&) {
            // A file that cannot be read adds nothing; the others still come in.
        }
    }
    img.layers.deselectAll();
    view->setModified(true);
    view->update();
    m_form.UpdateHistoryList();
    m_form.UpdateButtonStatus();
    m_form.UpdatePageCaptionAndHint();
}

// ---- save and export ----------------------------------------------------------------------

QList<TCloseTabSheet*> TFileCommands::documentTabs() const {
    QList<TCloseTabSheet*> tabs;
    for (int i = 0; i < m_form.pgcEditor->count(); ++i)
        if (TCloseTabSheet* t = m_form.pgcEditor->sheet(i)) tabs << t;
    return tabs;
}

void TFileCommands::setTag(const char* command, int tag) {
    if (QAction* a = m_form.commands().action(QLatin1String(command))) a->setProperty("Tag", tag);
}

void TFileCommands::storeOutputFolder() {
    m_form.fSaveFile_RecentFolder = outputDialog().folder();
    SettingsStore::SaveSettingsInRegistry(m_form);
}

QString TFileCommands::keepBothName(const QString& path, const QString& extension) {
    QString p = path;
    while (QFileInfo::exists(p)) p = p.left(p.size() - extension.size()) + QStringLiteral(" New") + extension;
    return p;
}

OverwriteChoice TFileCommands::askOverwrite(const QString& path, bool toAll) {
    if (!QFileInfo::exists(path)) return OverwriteChoice::Write;
    if (toAll) {
        if (m_yesToAll) return OverwriteChoice::Write;
        if (m_noToAll) return OverwriteChoice::Skip;
    }
    const QString text = translate(QStringLiteral("File \"%s\" already exists. Rewrite?"))
                             .replace(QLatin1String("%s"), bareName(path));
    const TMsgDlgButtons buttons = toAll ? msgButtons({mbYes, mbNo, mbNoToAll, mbYesToAll}) : mbYesNo;
    switch (MessageDlg(text, mtConfirmation, buttons)) {
    case mrYes: return OverwriteChoice::Write;
    case mrYesToAll: m_yesToAll = true; return OverwriteChoice::Write;
    case mrNoToAll: m_noToAll = true; return OverwriteChoice::Skip;
    default: return OverwriteChoice::Skip;
    }
}

bool TFileCommands::writeDocumentAsProject(TCloseTabSheet* tab, const QString& path) {
    const QList<VersionView*> views = tab->views();
    std::vector<imaging::Image*> versions;
    for (VersionView* v : views) {
        SaveProjectParametersIntoFileDescription(*v);
        versions.push_back(&v->image());
    }
    QString error;
    // The whole file is written beside the old one and replaces it only when complete.
    if (!imaging::writeProject(versions, path, &error)) {
        MessageDlg(error.isEmpty() ? translate(QStringLiteral("Unable to save file:")) + QStringLiteral("\r\n") + path : error,
                   mtError, msgButtons({mbOK}));
        return false;
    }
    for (VersionView* v : views) {
        v->setModified(false);
        v->TheFileName = path;
    }
    return true;
}

void TFileCommands::ActionSaveExecute(QAction* sender) {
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
    if (view->TheFileName.endsWith(QLatin1String(".kvlo"))) {
        TCloseTabSheet* tab = m_form.pgcEditor->sheet(m_form.pgcEditor->currentIndex());
        if (tab && writeDocumentAsProject(tab, view->TheFileName)) {
            setTag("ActionSave", 1);
            m_form.UpdatePageCaptionAndHint();
            m_form.lbVersionsUpdate();
        }
        return;
    }
    saveAs();
}

void TFileCommands::saveAs() {
    setTag("ActionSaveAs", 0);
    VersionView* view = m_form.ActiveImageEnView();
    TCloseTabSheet* tab = m_form.pgcEditor->sheet(m_form.pgcEditor->currentIndex());
    if (!view || !tab) return;
    TFormFolderAndFormatSelection& dlg = outputDialog();
    const QSize size = view->image().layers.canvasSize();
    dlg.configure(OutputDialogMode::SaveAs, view->TheFileName, size.width(), size.height(), formatParamsPath(),
                  m_form.fSaveFile_RecentFolder, m_form.fSaveFile_RecentExtension);
    Prompts::instance().execDialog(dlg);
    if (dlg.Tag != 1) return;
    storeOutputFolder();
    const QString target = dlg.folder() + dlg.fileBase() + QStringLiteral(".kvlo");
    bool written = false;
    if (askOverwrite(target, false) == OverwriteChoice::Write) written = writeDocumentAsProject(tab, target);
    m_form.UpdatePageCaptionAndHint();
    m_form.lbVersionsUpdate();
    m_form.UpdateRecenttems(view->TheFileName);
    // Only a written file completes the command: closing a tab after "Save changes?" must not
    // drop a document that was not saved (a refused overwrite or a failed write).
    setTag("ActionSaveAs", written ? 1 : 0);
    setTag("ActionSave", written ? 1 : 0);
}

void TFileCommands::ActionSaveAllToFolderExecute() {
    const QList<TCloseTabSheet*> tabs = documentTabs();
    VersionView* active = m_form.ActiveImageEnView();
    if (!active || tabs.isEmpty()) return;
    TFormFolderAndFormatSelection& dlg = outputDialog();
    const QSize size = active->image().layers.canvasSize();
    dlg.configure(OutputDialogMode::SaveAll, QString(), size.width(), size.height(), formatParamsPath(),
                  m_form.fSaveFile_RecentFolder, m_form.fSaveFile_RecentExtension);
    Prompts::instance().execDialog(dlg);
    if (dlg.Tag != 1) return;
    storeOutputFolder();
    m_yesToAll = m_noToAll = false;
    for (int i = 0; i < tabs.size(); ++i) {
        TCloseTabSheet* tab = tabs[i];
        const QList<VersionView*> views = tab->views();
        if (views.isEmpty()) continue;
        QString target = dlg.folder() + baseNameOf(views.first()->TheFileName) + QStringLiteral(".kvlo");
        if (dlg.keepBoth()) target = keepBothName(target, QStringLiteral(".kvlo"));
        if (askOverwrite(target, true) == OverwriteChoice::Write) writeDocumentAsProject(tab, target);
        m_form.UpdatePageCaptionAndHint(m_form.pgcEditor->indexOf(tab));
        VersionView* shown = views.first();
        for (VersionView* v : views)
            if (!v->isHidden()) shown = v;
        m_form.UpdateRecenttems(shown->TheFileName);
    }
    m_form.lbVersionsUpdate();
}

void TFileCommands::ActionExportAllToFolderExecute() { exportDocuments(ExportScope::AllDocuments); }

bool TFileCommands::exportVersion(VersionView* view, const QString& path, const imaging::WriteParams& params,
                                  const ExportSizeOptions& size) {
    imaging::Image& version = view->image();
    version.io.write = params; // the version keeps the parameters it was last exported with
    const QString ext = QLatin1Char('.') + QFileInfo(path).suffix().toLower();
    try {
        const QSize target = exportTargetSize(version.layers.canvasSize(), size);
        imaging::Image copy = imaging::prepareExportCopy(version, ext, target);
        copy.io.write = params;
        copy.io.dpiY = copy.io.dpiX; // the version's horizontal resolution for both axes
        imaging::setProjectStreamPosition(0);
        imaging::ImageIO::save(copy, path);
        return true;
    } catch (const std::exception& e) {
        MessageDlg(QString::fromStdString(e.what()), mtError, msgButtons({mbOK}));
        return false;
    }
}

void TFileCommands::exportDocuments(ExportScope scope) {
    VersionView* active = m_form.ActiveImageEnView();
    TCloseTabSheet* activeTab = m_form.pgcEditor->sheet(m_form.pgcEditor->currentIndex());
    if (!active || !activeTab) return;
    const bool all = scope == ExportScope::AllDocuments;
    TFormFolderAndFormatSelection& dlg = outputDialog();
    const QSize size = active->image().layers.canvasSize();
    dlg.configure(all ? OutputDialogMode::ExportAll : OutputDialogMode::ExportAs, active->TheFileName, size.width(),
                  size.height(), formatParamsPath(), m_form.fSaveFile_RecentFolder, m_form.fSaveFile_RecentExtension,
                  active->image().io.write);
    Prompts::instance().execDialog(dlg);
    if (dlg.Tag != 1) return;
    const QString ext = dlg.chosenExtension();
    m_form.fSaveFile_RecentExtension = ext;
    dlg.writeParams().saveFile(formatParamsPath());
    storeOutputFolder();

    m_yesToAll = m_noToAll = false;
    const QList<TCloseTabSheet*> tabs = all ? documentTabs() : QList<TCloseTabSheet*>{activeTab};
    for (TCloseTabSheet* tab : tabs) {
        const QList<VersionView*> views = tab->views();
        for (int i = 0; i < views.size(); ++i) {
            VersionView* v = views[i];
            const QString base = all ? baseNameOf(v->TheFileName) : dlg.fileBase();
            QString path;
            if (i == 0 && dlg.exportDefault()) path = dlg.folder() + base + ext;
            else if (i > 0 && dlg.exportOthers()) path = dlg.folder() + base + QLatin1Char('_') + fileNamePart(v->VersionName()) + ext;
            else continue;
            if (all && dlg.keepBoth()) path = keepBothName(path, ext);
            if (askOverwrite(path, all) == OverwriteChoice::Skip) continue;
            if (!exportVersion(v, path, dlg.writeParams(), dlg.sizeOptions())) {
                if (!all) return;
            }
        }
    }
    if (!all) setTag("ActionExportAs", 1);
}

} // namespace kv::editor
