#include "editor/app/documenttabs.h"

#include "editor/app/closetabsheet.h"
#include "editor/app/documentloader.h"
#include "editor/app/mainform.h"
#include "editor/app/tabslist.h"
#include "editor/app/translation.h"
#include "editor/document/projectparameters.h"
#include "editor/document/versionview.h"
#include "imaging/io/projectstream.h"

#include <QFileInfo>
#include <QProgressBar>
#include <QSignalBlocker>
#include <QStackedWidget>

namespace kv::editor {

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
    if (Index < 0 || Index >= count()) return nullptr;
    const TCloseTabSheet* tab = sheet(Index);
    if (!tab) return nullptr;
    for (VersionView* v : tab->views())
        if (!v->isHidden()) return v;
    return nullptr;
}

VersionView* DocumentTabs::ActiveImageEnView() const { return GetImageEnView(m_form.pgcEditor->currentIndex()); }

void DocumentTabs::configureView(VersionView* v) {
    v->setFrameShape(QFrame::NoFrame);
    v->setChessboard(true);
    v->setBackgroundColor(m_form.isFullScreenMode() ? m_form.fBackgroundColor_FullScreen
                                                    : m_form.fBackgroundColor_Normal);
    v->setLayerGripStyle(widgets::GripStyle{5, true, Qt::white, Qt::black});
    v->setZoomFilter(imaging::rfNone);
    v->setDelayZoomFilter(true, 20);
    v->setDisplayGrid(true);
    v->setMouseScroll(true);
    v->setMouseWheelInverted(true);
    v->setRulerThickness(27);
    v->setRulersVisible(m_form.fCurrentShowRulers);
    v->setRulerUnits(widgets::RulerUnits(m_form.fCurrentShowRulersUnits));
    v->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    v->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    connect(v, &widgets::ImageView::viewChanged, this, &DocumentTabs::ImageEnViewViewChange);
    connect(v, &widgets::ImageView::imageChanged, this, &DocumentTabs::ImageEnViewImageChange);
    connect(v, &widgets::ImageView::zoomChanged, this, &DocumentTabs::ImageEnViewZoom);
    connect(v, &widgets::ImageView::progress, this, &DocumentTabs::ImageEnViewProgress);
    connect(v, &widgets::ImageView::finishWork, this, &DocumentTabs::ImageEnViewFinishWork);
}

namespace {
void makeBlank(imaging::Image& img, int w, int h, int body, const QColor& custom, int dpi) {
    img = imaging::Image(qMax(1, w), qMax(1, h));
    auto& bmp = img.layers.background()->bitmap;
    switch (body) {
    case nibTransparent:
        bmp.alpha();
        bmp.fill(qRgba(255, 255, 255, 0));
        break;
    case nibCustomColor:
        bmp.fill(custom.rgb());
        break;
    default:
        bmp.fill(qRgb(255, 255, 255));
        break;
    }
    img.io.dpiX = img.io.dpiY = dpi;
}

QString folderOf(const QString& name) {
    const int slash = qMax(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    return slash < 0 ? QString() : name.left(slash);
}
} // namespace

VersionView* DocumentTabs::CreateEditorTab(const QString& Name, int ImageIndexInFile, bool NewImage,
                                           int NewImageWidth, int NewImageHeight, int NewImageBodyType,
                                           const QColor& NewImageCustomBodyColor, int NewImageDPI) {
    // 1. Recent files and the last open folder (empty for a new image's bare name).
    if (!NewImage) m_form.UpdateRecenttems(Name);
    m_form.fOpenFile_RecentFolder = folderOf(Name);
    // 2. RAW files are read with the default RAW options until the RAW import dialog exists.

    // 3. The tab, after the active one.
    TPageControl* pgc = m_form.pgcEditor;
    auto* tab = new TCloseTabSheet;
    tab->fOnCloseQuery = [this](TCloseTabSheet* s, bool& c) { TabSheetCloseQuery(s, c); };
    tab->fOnClose = [this] { pgcEditorChange(); };
    tab->fOriginalFileName = Name;
    pgc->show();
    {
        const QSignalBlocker block(pgc); // the refresh below covers the change
        if (pgc->count() == 0) pgc->addTab(tab, QString());
        else pgc->insertTab(pgc->currentIndex() + 1, tab, QString());
        pgc->setCurrentWidget(tab);
    }

    // 4. One view per version found in the file: one for images, one per stream for projects.
    const bool fileExists = !NewImage && QFileInfo(Name).isFile();
    VersionView* last = nullptr;
    imaging::setProjectStreamPosition(0);
    do {
        const bool first = imaging::projectStreamPosition() == 0;
        auto* view = new VersionView(tab);
        configureView(view);
        view->setHidden(!first);
        tab->addView(view);
        bool blank = false;
        if (NewImage) {
            makeBlank(view->image(), NewImageWidth, NewImageHeight, NewImageBodyType,
                      NewImageCustomBodyColor, NewImageDPI);
        } else {
            imaging::Image& img = view->image();
            img.io.imageIndex = ImageIndexInFile;
            const auto progress = [view](int percent) { emit view->progress(percent); };
            if (!fileExists || !loadImageFile(Name, ImageIndexInFile, img, nullptr, progress)) {
                imaging::setProjectStreamPosition(0);
                ShowMessage(translate(QStringLiteral("Unable to open file:")) + QStringLiteral("\r\n") + Name);
                if (!first) { // a damaged later version: keep the versions read before it
                    delete view;
                    break;
                }
                // The view stays, blank, in the tab.
                img = imaging::Image(1, 1);
                img.layers.background()->bitmap.alpha();
                img.layers.background()->bitmap.fill(qRgba(0, 0, 0, 0));
                blank = true;
            }
        }
        view->TheFileName = Name;
        // 5. The loaded version's own settings, a clean state, fitted.
        ReadProjectParametersFromFileDescription(*view);
        imaging::Image& img = view->image();
        img.modified = false;
        if (!img.layers.isEmpty()) {
            img.layers.setCurrentIndex(0);
            img.layers.layer(0).selectable = true;
            if (first) documentPixelFormat = img.layers.background() ? img.layers.background()->bitmap.format()
                                                                     : documentPixelFormat;
        }
        if (!blank) view->fitWhenSized();
        // 6. Every version has a name.
        if (view->VersionName().isEmpty()) view->setVersionName(translate(QStringLiteral("Original")));
        view->update();
        last = view;
    } while (imaging::projectStreamPosition() != 0);

    // Everything that shows the active document.
    UpdatePageCaptionAndHint(-1);
    m_form.UpdateButtonStatus();
    m_form.UpdateStatusCaption();
    m_form.lbVersionsUpdate();
    m_form.UpdateHistoryList();
    m_form.UpdateStartScreen();
    return last;
}

void DocumentTabs::UpdatePageCaptionAndHint(int PageInd) {
    if (!ActiveImageEnView()) return;
    const int index = PageInd == -1 ? m_form.pgcEditor->currentIndex() : PageInd;
    const TCloseTabSheet* tab = sheet(index);
    if (!tab || tab->views().isEmpty()) return;
    bool modified = false;
    for (const VersionView* v : tab->views()) modified = modified || v->Modified();
    const auto [caption, hint] = tabCaptionAndHint(tab->views().first()->TheFileName, modified);
    m_form.pgcEditor->setTabText(index, caption);
    m_form.pgcEditor->setTabToolTip(index, hint);
}

void DocumentTabs::TabSheetCloseQuery(TCloseTabSheet* Sender, bool& CanClose) {
    if (m_form.NoToAllClicked) return;
    const VersionView* lastModified = nullptr;
    for (const VersionView* v : Sender->views())
        if (v->Modified()) lastModified = v;
    if (!lastModified) {
        CanClose = true;
        return;
    }
    m_form.pgcEditor->setCurrentWidget(Sender);
    m_form.pgcEditor->repaint();
    const QString name = QFileInfo(lastModified->TheFileName).completeBaseName();
    TMsgDlgButtons buttons = msgButtons({mbYes, mbNo, mbCancel});
    if (m_form.ClosingAllTabs) buttons |= 1 << mbNoToAll;
    const int answer = MessageDlg(translate(QStringLiteral("Save changes to \"%s\"?")).replace(QLatin1String("%s"), name),
                                  mtConfirmation, buttons);
    switch (answer) {
    case mrYes: {
        QAction* save = m_form.commands().action(QStringLiteral("ActionSave"));
        if (save) save->trigger();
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
        if (const auto* bg = v->image().layers.background()) documentPixelFormat = bg->bitmap.format();
        v->setZoomFilter(imaging::rfNone);
        v->setDelayZoomFilter(true, 20);
        // Rulers changed while another document was shown.
        v->setRulersVisible(m_form.fCurrentShowRulers);
        v->setRulerUnits(widgets::RulerUnits(m_form.fCurrentShowRulersUnits));
    }
    m_form.pgcEditor->update();
    m_form.lbVersionsUpdate();
    m_form.UpdateHistoryList();
    UpdatePageCaptionAndHint(-1);
    if (m_form.tabCardPosition) m_form.pcControls->setCurrentWidget(m_form.tabCardPosition);
    m_form.UpdateStartScreen();
}

void DocumentTabs::ActionCloseExecute() {
    if (TCloseTabSheet* tab = sheet(m_form.pgcEditor->currentIndex())) tab->Close();
}

void DocumentTabs::ActionCloseAllExecute() {
    const int max = count();
    m_form.ProgressBar1->setMaximum(qMax(1, max));
    for (int i = max - 1; i >= 0; --i) {
        m_form.ProgressBar1->setValue(max - i);
        m_form.ProgressBar1->repaint();
        TCloseTabSheet* tab = sheet(i);
        if (tab && !tab->Close()) break;
    }
    m_form.ProgressBar1->setValue(0);
}

void DocumentTabs::btnTabsListClick() { m_tabsList->toggle(m_form.pgcEditor, m_form.btnTabsList); }

void DocumentTabs::ImageEnViewViewChange() { m_form.UpdateButtonStatus(); }

void DocumentTabs::ImageEnViewImageChange() {
    UpdatePageCaptionAndHint(-1);
    m_form.UpdateButtonStatus();
    m_form.UpdateHistoryList();
}

void DocumentTabs::ImageEnViewZoom() { m_form.UpdateStatusCaption(true); }

void DocumentTabs::ImageEnViewProgress(int percent) {
    if (m_form.SkipProgressBarChanging) return;
    m_form.ProgressBar1->setMaximum(100);
    m_form.ProgressBar1->setValue(percent == 100 ? 0 : percent);
    m_form.ProgressBar1->repaint();
}

void DocumentTabs::ImageEnViewFinishWork() {
    if (!m_form.SkipProgressBarChanging) m_form.ProgressBar1->setValue(0);
}

} // namespace kv::editor
