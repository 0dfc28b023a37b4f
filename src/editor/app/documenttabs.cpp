/*
 * Creates and manages the editor's document tabs. A file or a blank image becomes an
 * imaging::Document, and addDocumentTab puts it in a TCloseTabSheet on pgcEditor with one
 * VersionView per version, each view set up by configureView. watchDocument and watchVersion link
 * document and version signals to the main form's refresh routines, filtered to the active
 * document or version. Closing goes through TabSheetCloseQuery, which asks about unsaved changes
 * and can trigger the save command. The form's flags NoToAllClicked, ClosingAllTabs and
 * SkipProgressBarChanging, and its ruler settings, are shared with the rest of the window.
 */
#include "editor/app/documenttabs.h"

#include "editor/app/pagecontrol.h"
#include "editor/app/mainform.h"
#include "editor/app/tabslist.h"
#include "editor/document/autosave.h"
#include "editor/services/translation.h"
#include "editor/document/versionview.h"
#include "editor/tools/toolregistry.h"
#include "imaging/document/document.h"

#include <QFileInfo>
#include <QProgressBar>
#include <QSignalBlocker>
#include <QStackedWidget>

namespace kv::editor {

// Examples: "C:/pics/a.kvlo" gives caption "a.kvlo" and hint "C:/pics/a.kvlo"; "C:/pics/a.jpg"
// gives "a" for both. A modified document adds " *" to the caption only.
std::pair<QString, QString> tabCaptionAndHint(const QString& fileName, bool modified) {
    const QFileInfo fi(fileName);
    const QString ext = fi.suffix();
    QString caption, hint;
    if (ext.isEmpty() || ext.compare(QLatin1String("kvlo"), Qt::CaseInsensitive) == 0) {
        caption = fi.fileName();
        hint = fileName;
    } else {
        caption = hint = fi.completeBaseName();
    }
    if (modified) caption += QStringLiteral(" *");
    return {caption, hint};
}

DocumentTabs::DocumentTabs(TQuintelMainForm& form)
    : QObject(&form), m_form(form), m_tabsList(new TfrmTabsList(&form)) {}

DocumentTabs::~DocumentTabs() = default;

int DocumentTabs::count() const { return m_form.pgcEditor->count(); }
TCloseTabSheet* DocumentTabs::sheet(int index) const { return m_form.pgcEditor->sheet(index); }

VersionView* DocumentTabs::GetImageEnView(int Index) const {
    // The index is checked first, so an out-of-range index returns nullptr without asking the page
    // control.
    if (Index < 0 || Index >= count()) return nullptr;
    const TCloseTabSheet* tab = sheet(Index);
    if (!tab) return nullptr;
    // The first view that is not hidden is the tab's shown version.
    for (VersionView* v : tab->views())
        if (!v->isHidden()) return v;
    return nullptr;
}

VersionView* DocumentTabs::ActiveImageEnView() const { return GetImageEnView(m_form.pgcEditor->currentIndex()); }

void DocumentTabs::configureView(VersionView* v) {
    v->setFrameShape(QFrame::NoFrame);
    v->setChessboard(true);
    // The background colour depends on whether full-screen mode is on when the view is created.
    // pgcEditorChange does not reapply it.
    v->setBackgroundColor(m_form.isFullScreenMode() ? m_form.fBackgroundColor_FullScreen
                                                    : m_form.fBackgroundColor_Normal);
    v->setLayerGripStyle(widgets::GripStyle{5, true, Qt::white, Qt::black});
    v->setZoomFilter(imaging::rfNone);
    // The view starts with no resampling filter, and a delayed filter is set up with 20 as its
    // delay argument.
    v->setDelayZoomFilter(true, 20);
    v->setDisplayGrid(true);
    v->setMouseScroll(true);
    v->setMouseWheelInverted(true);
    v->setRulerThickness(27);
    v->setRulersVisible(m_form.fCurrentShowRulers);
    v->setRulerUnits(widgets::RulerUnits(m_form.fCurrentShowRulersUnits));
    v->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    v->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The four view signals feed the window's button state, zoom caption and progress bar through
    // the handlers at the end of this class.
    connect(v, &widgets::ImageView::viewChanged, this, &DocumentTabs::ImageEnViewViewChange);
    connect(v, &widgets::ImageView::zoomChanged, this, &DocumentTabs::ImageEnViewZoom);
    connect(v, &widgets::ImageView::progress, this, &DocumentTabs::ImageEnViewProgress);
    connect(v, &widgets::ImageView::finishWork, this, &DocumentTabs::ImageEnViewFinishWork);
    m_form.toolRegistry->configureView(v);
}

namespace {
void makeBlank(imaging::Image& img, int w, int h, int body, const QColor& custom, int dpi) {
    // A width or height of zero or below becomes 1 pixel.
    img = imaging::Image(qMax(1, w), qMax(1, h));
    auto& bmp = img.layers.background()->bitmap;
    switch (body) {
    case nibTransparent:
        // A transparent body gets an alpha channel, then fully transparent white.
        bmp.alpha();
        bmp.fill(qRgba(255, 255, 255, 0));
        break;
    case nibCustomColor:
        // custom.rgb() is opaque, so a custom body ignores the colour's alpha.
        bmp.fill(custom.rgb());
        break;
    default:
        // nibWhite and any unknown body value give opaque white.
        bmp.fill(qRgb(255, 255, 255));
        break;
    }
    img.io.dpiX = img.io.dpiY = dpi;
}

QString folderOf(const QString& name) {
    // Both slash kinds count. For example, "C:\\x\\a.png" gives "C:\\x", while a bare name, or a
    // name whose only slash is its first character, gives an empty string.
    const int slash = qMax(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    return slash < 0 ? QString() : name.left(slash);
}
} // namespace

VersionView* DocumentTabs::CreateEditorTab(const QString& Name, int ImageIndexInFile, bool NewImage,
                                           int NewImageWidth, int NewImageHeight, int NewImageBodyType,
                                           const QColor& NewImageCustomBodyColor, int NewImageDPI) {
    // 1. Recent files and the last open folder (empty for a new image's bare name).
    if (!NewImage) m_form.UpdateRecenttems(Name);
    // The folder is recorded for new images too, which turns a bare name into an empty folder.
    m_form.fOpenFile_RecentFolder = folderOf(Name);
    // 2. RAW files are read with the default RAW options.

    // 3. The document: every version found in the file, or a blank image.
    auto* doc = new imaging::Document;
    bool blank = false;
    if (NewImage) {
        imaging::Image img;
        makeBlank(img, NewImageWidth, NewImageHeight, NewImageBodyType, NewImageCustomBodyColor, NewImageDPI);
        doc->addVersion(std::move(img), translate(QStringLiteral("Original")));
        doc->setFileName(Name);
    } else {
        imaging::Document::LoadOptions options;
        options.frame = ImageIndexInFile;
        options.defaultName = translate(QStringLiteral("Original"));
        // Load progress goes to the window's progress bar as the file is read.
        options.progress = [this](int percent) { ImageEnViewProgress(percent); };
        QString error;
        const bool read = doc->load(Name, options, &error);
        // A message appears when the read fails, and also when it succeeds but leaves the document
        // incomplete.
        if (!read || !doc->complete()) {
            QString text = translate(QStringLiteral("Unable to open file:")) + QStringLiteral("\r\n") + Name;
            if (read) // a damaged later version: the versions read before it are kept
                text += QStringLiteral("\r\n\r\n") +
                        translate(QStringLiteral("Only %s of the variants could be read. Save will ask for a new file name."))
                            .replace(QLatin1String("%s"), QString::number(doc->count()));
            ShowMessage(text);
        }
        if (!read) {
            // The tab stays, blank, so the user sees what failed; it never replaces the file.
            imaging::Image img(1, 1);
            img.layers.background()->bitmap.alpha();
            img.layers.background()->bitmap.fill(qRgba(0, 0, 0, 0));
            doc->addVersion(std::move(img), translate(QStringLiteral("Original")));
            doc->setFileName(Name);
            doc->markIncomplete(error);
            blank = true;
        }
    }

    // 4. The tab, after the active one, with one view per version.
    return addDocumentTab(doc, !blank);
}

VersionView* DocumentTabs::addDocumentTab(imaging::Document* doc, bool fit) {
    TPageControl* pgc = m_form.pgcEditor;
    auto* tab = new TCloseTabSheet;
    // Closing a tab first asks TabSheetCloseQuery, and once the tab is closed the window refreshes
    // as on a tab change.
    tab->fOnCloseQuery = [this](TCloseTabSheet* s, bool& c) { TabSheetCloseQuery(s, c); };
    tab->fOnClose = [this] { pgcEditorChange(); };
    tab->fOriginalFileName = doc->fileName();
    // The factory makes one configured VersionView for each version the sheet shows.
    tab->setDocument(doc, [this, doc](imaging::Version* v) {
        auto* view = new VersionView(doc, v);
        configureView(view);
        return view;
    });
    pgc->show();
    {
        const QSignalBlocker block(pgc); // the refresh below covers the change
        // An empty control gets the first tab; otherwise the new tab goes right after the current
        // one.
        if (pgc->count() == 0) pgc->addTab(tab, QString());
        else pgc->insertTab(pgc->currentIndex() + 1, tab, QString());
        pgc->setCurrentWidget(tab);
    }
    if (fit)
        for (VersionView* v : tab->views()) v->fitWhenSized();
    watchDocument(doc);
    m_form.toolRegistry->activeViewChanged();

    // Everything that shows the active document.
    UpdatePageCaptionAndHint(-1);
    m_form.UpdateButtonStatus();
    m_form.UpdateStatusCaption();
    m_form.lbVersionsUpdate();
    m_form.UpdateHistoryList();
    m_form.UpdateStartScreen();
    // The return value is the view of the last version, or nullptr if the document has no views.
    return tab->views().isEmpty() ? nullptr : tab->views().last();
}

imaging::Document* DocumentTabs::activeDocument() const {
    const TCloseTabSheet* tab = sheet(m_form.pgcEditor->currentIndex());
    return tab ? tab->document() : nullptr;
}

imaging::Version* DocumentTabs::activeVersion() const {
    const VersionView* v = ActiveImageEnView();
    return v ? v->version() : nullptr;
}

int DocumentTabs::indexOf(const imaging::Document* document) const {
    // The search is linear over the tabs, so the result follows tab moves and closes.
    for (int i = 0; i < count(); ++i)
        if (sheet(i) && sheet(i)->document() == document) return i;
    return -1;
}

void DocumentTabs::watchDocument(imaging::Document* doc) {
    auto caption = [this, doc] {
        // The index is looked up on every signal, because the tab's position can change after the
        // connection is made.
        const int index = indexOf(doc);
        if (index >= 0) UpdatePageCaptionAndHint(index);
        if (doc == activeDocument()) m_form.UpdateStatusCaption();
    };
    connect(doc, &imaging::Document::modifiedChanged, this, caption);
    connect(doc, &imaging::Document::fileNameChanged, this, caption);
    connect(doc, &imaging::Document::versionsChanged, this, [this, doc] {
        if (doc != activeDocument()) return;
        m_form.lbVersionsUpdate();
        m_form.UpdateButtonStatus();
        m_form.UpdateStatusCaption();
    });
    // Versions added later are wired through versionAdded, and those already present are wired by
    // the loop below.
    connect(doc, &imaging::Document::versionAdded, this, [this](imaging::Version* v) { watchVersion(v); });
    for (imaging::Version* v : doc->versions()) watchVersion(v);
    // Autosave watches the document only when the form has an autosave object.
    if (m_form.autosave) m_form.autosave->watch(doc);
}

void DocumentTabs::watchVersion(imaging::Version* v) {
    // Each handler ignores versions other than the active one, so background tabs do not refresh
    // the window.
    connect(v, &imaging::Version::historyChanged, this, [this, v] {
        if (v != activeVersion()) return;
        m_form.UpdateHistoryList();
        m_form.UpdateButtonStatus();
    });
    connect(v, &imaging::Version::layersChanged, this, [this, v] {
        if (v != activeVersion()) return;
        m_form.UpdateButtonStatus();
        m_form.UpdateStatusCaption();
    });
    connect(v, &imaging::Version::selectionChanged, this, [this, v] {
        if (v == activeVersion()) m_form.UpdateButtonStatus();
    });
}

void DocumentTabs::UpdatePageCaptionAndHint(int PageInd) {
    // -1 means the current tab.
    const int index = PageInd == -1 ? m_form.pgcEditor->currentIndex() : PageInd;
    const TCloseTabSheet* tab = sheet(index);
    // With no tab or no document at `index`, the caption is left unchanged.
    if (!tab || !tab->document()) return;
    const auto [caption, hint] = tabCaptionAndHint(tab->document()->fileName(), tab->document()->modified());
    m_form.pgcEditor->setTabText(index, caption);
    m_form.pgcEditor->setTabToolTip(index, hint);
}

void DocumentTabs::TabSheetCloseQuery(TCloseTabSheet* Sender, bool& CanClose) {
    // Once "No to all" has been chosen, the method returns without setting CanClose, so the
    // caller's value stands.
    if (m_form.NoToAllClicked) return;
    const imaging::Document* doc = Sender->document();
    if (!doc || !doc->modified()) {
        CanClose = true;
        return;
    }
    // The tab is shown and repainted before the dialog, so the user sees which document is being
    // asked about.
    m_form.pgcEditor->setCurrentWidget(Sender);
    m_form.pgcEditor->repaint();
    const QString name = QFileInfo(doc->fileName()).completeBaseName();
    TMsgDlgButtons buttons = msgButtons({mbYes, mbNo, mbCancel});
    // "No to all" is offered only while all tabs are being closed.
    if (m_form.ClosingAllTabs) buttons |= 1 << mbNoToAll;
    const int answer = MessageDlg(translate(QStringLiteral("Save changes to \"%s\"?")).replace(QLatin1String("%s"), name),
                                  mtConfirmation, buttons);
    switch (answer) {
    case mrYes: {
        QAction* save = m_form.commands().action(QStringLiteral("ActionSave"));
        if (save) save->trigger();
        // After the save command is triggered, its Tag property decides: non-zero lets the tab
        // close. If there is no save command, the tab stays open.
        CanClose = save && save->property("Tag").toInt() != 0;
        break;
    }
    case mrNo:
        CanClose = true;
        break;
    case mrNoToAll:
        m_form.NoToAllClicked = true;
        CanClose = true;
        break;
    default: // Cancel, or the dialog closed without an answer
        CanClose = false;
        break;
    }
}

void DocumentTabs::pgcEditorChange() {
    m_form.UpdateButtonStatus();
    m_form.UpdateStatusCaption();
    if (VersionView* v = ActiveImageEnView()) {
        // The view falls back to no filter with the delayed one, as configureView sets it.
        v->setZoomFilter(imaging::rfNone);
        v->setDelayZoomFilter(true, 20);
        // Rulers changed while another document was shown.
        v->setRulersVisible(m_form.fCurrentShowRulers);
        v->setRulerUnits(widgets::RulerUnits(m_form.fCurrentShowRulersUnits));
    }
    m_form.toolRegistry->activeViewChanged();
    m_form.pgcEditor->update();
    m_form.lbVersionsUpdate();
    m_form.UpdateHistoryList();
    UpdatePageCaptionAndHint(-1);
    // The controls panel switches to the position card when the form has one.
    if (m_form.tabCardPosition) m_form.pcControls->setCurrentWidget(m_form.tabCardPosition);
    m_form.UpdateStartScreen();
}

void DocumentTabs::ActionCloseExecute() {
    if (TCloseTabSheet* tab = sheet(m_form.pgcEditor->currentIndex())) tab->Close();
}

void DocumentTabs::ActionCloseAllExecute() {
    const int max = count();
    m_form.ProgressBar1->setMaximum(qMax(1, max));
    // Tabs are closed from last to first, so the indices still to visit do not shift. With 3 tabs
    // the bar shows 1, 2 and 3.
    for (int i = max - 1; i >= 0; --i) {
        m_form.ProgressBar1->setValue(max - i);
        m_form.ProgressBar1->repaint();
        TCloseTabSheet* tab = sheet(i);
        // The first tab that refuses to close, for example after Cancel, stops the loop, and the
        // tabs before it stay open.
        if (tab && !tab->Close()) break;
    }
    m_form.ProgressBar1->setValue(0);
}

void DocumentTabs::btnTabsListClick() { m_tabsList->toggle(m_form.pgcEditor, m_form.btnTabsList); }

void DocumentTabs::ImageEnViewViewChange() { m_form.UpdateButtonStatus(); }

void DocumentTabs::ImageEnViewZoom() { m_form.UpdateStatusCaption(true); }

void DocumentTabs::ImageEnViewProgress(int percent) { m_form.showProgress(percent); }

void DocumentTabs::ImageEnViewFinishWork() {
    // While SkipProgressBarChanging is set, a view finishing its work leaves the bar as it is.
    if (!m_form.SkipProgressBarChanging) m_form.ProgressBar1->setValue(0);
}

} // namespace kv::editor
