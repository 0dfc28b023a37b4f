/*
 * Builds the editor's main window and drives its start, refresh and close. The constructor calls
 * FormCreate, which builds the widget tree, fills it with panels, commands, tools, saved settings,
 * menus and command installers in a fixed order, then translates. The first showEvent runs
 * FormShow: it either refreshes the window or marks a command-line open as pending and schedules
 * openCommandLineFile, which also runs work that whenStarted queued meanwhile. Text set through
 * bindText or bindToolTip is recorded in m_texts, so TranslateInterface can apply a new language
 * everywhere. Closing asks the tabs one by one, then saves settings and the recent list and
 * removes temporary leftovers.
 */
#include "editor/app/mainform.h"

#include "editor/app/pagecontrol.h"
#include "editor/app/commandstate.h"
#include "editor/app/documenttabs.h"
#include "editor/files/filecommands.h"
#include "editor/imageops/layercommands.h"
#include "editor/imageops/selectioncommands.h"
#include "editor/imageops/layerpanel.h"
#include "editor/app/mainmenu.h"
#include "editor/services/prompts.h"
#include "editor/app/settingsstore.h"
#include "editor/app/startscreen.h"
#include "editor/app/startupopen.h"
#include "editor/app/tempfiles.h"
#include "editor/app/titlebar.h"
#include "editor/app/windowstates.h"
#include "editor/services/translation.h"
#include "editor/document/autosave.h"
#include "editor/document/historypanel.h"
#include "editor/document/presetcommands.h"
#include "editor/ai/aicommands.h"
#include "editor/imageops/adjustcommands.h"
#include "editor/document/versionspanel.h"
#include "editor/document/versionview.h"
#include "editor/tools/brushtool.h"
#include "editor/tools/toolregistry.h"
#include "imaging/document/document.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

// Resources of a static library are linked only when something refers to them.
static void initEditorResources() {
    // Each call registers one compiled resource set, so the ":/" paths used later, such as the
    // window icon's, resolve.
    Q_INIT_RESOURCE(shell);
    Q_INIT_RESOURCE(content);
}

namespace kv::editor {

namespace {
// Base address for webAddress: each page path from buildCommands is appended to it, so "/manual/"
// gives this address followed by /manual/.
constexpr char kWebSite[] = "https://www.kavelio.app";

// Makes a plain child widget that fills its whole background with c: autoFillBackground makes Qt
// paint the palette's Window role, which is set here. The object name is what findChild looks up,
// as UpdateStartScreen does for docFill.
QWidget* colouredPanel(const QString& name, const QColor& c, QWidget* parent) {
    auto* w = new QWidget(parent);
    w->setObjectName(name);
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    p.setColor(QPalette::Window, c);
    w->setPalette(p);
    return w;
}

// Wraps colouredPanel with a 26-pixel header label on top and a stretch below it. The header is
// named after the panel plus "Header", and its text goes through bindText, so a language change
// relabels it.
QWidget* headedPanel(TQuintelMainForm* form, const QString& name, const QString& header, QWidget* parent) {
    QWidget* panel = colouredPanel(name, QColor(45, 49, 52), parent);
    auto* l = new QVBoxLayout(panel);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    auto* head = new QLabel(panel);
    head->setObjectName(name + QStringLiteral("Header"));
    head->setFixedHeight(26);
    head->setAutoFillBackground(true);
    head->setStyleSheet(QStringLiteral("background: rgb(54,54,54); color: rgb(200,200,200); padding-left: 2px;"));
    form->bindText(head, header);
    l->addWidget(head);
    l->addStretch(1);
    return panel;
}
} // namespace

// folders is copied before FormCreate runs, because FormCreate reads it for the recent list and
// the content folder. The system frame is dropped; the layout's own title bar sits at the top
// instead.
TQuintelMainForm::TQuintelMainForm(const ShellOptions& options, QWidget* parent)
    : QWidget(parent), m_options(options) {
    folders = options.folders;
    initEditorResources();
    setObjectName(QStringLiteral("TQuintelMainForm"));
    setWindowFlag(Qt::FramelessWindowHint);
    FormCreate();
}

// Removes the application-wide event filter installed at the end of FormCreate, so no event
// reaches a form that is being destroyed.
TQuintelMainForm::~TQuintelMainForm() { FormDestroy(); }

// ---- building -------------------------------------------------------------------------------

void TQuintelMainForm::buildLayout() {
    // Builds the frame of the window: the title bar, then a three-way splitter of left panels,
    // document area and right panels. Most panel content comes later from FormCreate.
    setAutoFillBackground(true);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    TitleBarPanel1 = new TitleBar(this);
    // The menu bar and the donate label live inside the title bar; the form only keeps pointers to
    // them.
    ActionMainMenuBar1 = TitleBarPanel1->menuBar();
    Label89 = TitleBarPanel1->donateLabel();
    bindText(Label89, QStringLiteral("Donate"));
    // Clicking the donate label runs the same command as the Help menu's Donate entry, which opens
    // the donation page.
    connect(TitleBarPanel1->donateLabel(), &LabelButton::clicked, this,
            [this] { m_commands.trigger(QStringLiteral("ActionDonate")); });
    root->addWidget(TitleBarPanel1);

    Splitter = new QSplitter(Qt::Horizontal, this);
    Splitter->setObjectName(QStringLiteral("Splitter"));
    Splitter->setHandleWidth(3);
    // Panels cannot be dragged down to nothing. With the minimum widths set below, the left side
    // keeps at least 160 pixels and the right side 200.
    Splitter->setChildrenCollapsible(false);
    root->addWidget(Splitter, 1);

    // The splitter's three panels, made while empty: a child added to a splitter has it measure
    // every child's minimum size, which for a filled panel means its whole content.
    PanelLeft = colouredPanel(QStringLiteral("PanelLeft"), QColor(32, 34, 36), Splitter);
    panBackground = colouredPanel(QStringLiteral("panBackground"), QColor(32, 34, 36), Splitter);
    PanelRight = colouredPanel(QStringLiteral("PanelRight"), QColor(32, 34, 36), Splitter);

    // Left: versions above layers.
    {
        auto* l = new QVBoxLayout(PanelLeft);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(3);
        panVariants = headedPanel(this, QStringLiteral("panVariants"), QStringLiteral("Variants"), PanelLeft);
        PanLayers = headedPanel(this, QStringLiteral("PanLayers"), QStringLiteral("Layers"), PanelLeft);
        l->addWidget(panVariants, 2);
        l->addWidget(PanLayers, 3);
    }
    PanelLeft->setMinimumWidth(160);

    // Centre: tool strip, documents, status; the start screen floats over it.
    {
        auto* l = new QVBoxLayout(panBackground);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(0);
        PanelTop = colouredPanel(QStringLiteral("PanelTop"), QColor(54, 54, 54), panBackground);
        // A fixed 40-pixel strip; the tool registry adds its tool buttons to this same layout in
        // FormCreate.
        PanelTop->setFixedHeight(40);
        auto* tl = new QHBoxLayout(PanelTop);
        tl->setContentsMargins(6, 4, 6, 4);
        tl->addStretch(1);
        btnTabsList = new QToolButton(PanelTop);
        btnTabsList->setObjectName(QStringLiteral("btnTabsList"));
        btnTabsList->setText(QStringLiteral("\u25BE"));
        btnTabsList->setAutoRaise(true);
        btnTabsList->setFixedSize(28, 28);
        bindToolTip(btnTabsList, QStringLiteral("List of Tabs"));
        tl->addWidget(btnTabsList);
        l->addWidget(PanelTop);

        Panel5 = colouredPanel(QStringLiteral("Panel5"), QColor(24, 25, 27), panBackground);
        // One-pixel dark rules above and below the document area work as separators; full screen
        // hides them together with the panels.
        Panel5->setFixedHeight(1);
        l->addWidget(Panel5);

        pgcEditor = new TPageControl(panBackground);
        pgcEditor->setObjectName(QStringLiteral("pgcEditor"));
        // Hidden until a tab exists; UpdateStartScreen switches between it and the start screen.
        pgcEditor->hide();
        l->addWidget(pgcEditor, 1);
        auto* docFill = new QWidget(panBackground); // keeps the status panel down while no tab shows
        docFill->setObjectName(QStringLiteral("docFill"));
        // pgcEditor and docFill both take stretch 1, and UpdateStartScreen keeps exactly one of
        // them visible, so whichever shows fills the height.
        l->addWidget(docFill, 1);

        Panel6 = colouredPanel(QStringLiteral("Panel6"), QColor(24, 25, 27), panBackground);
        Panel6->setFixedHeight(1);
        l->addWidget(Panel6);

        pnlStatus = colouredPanel(QStringLiteral("pnlStatus"), QColor(32, 34, 36), panBackground);
        pnlStatus->setFixedHeight(26);
        auto* sl = new QHBoxLayout(pnlStatus);
        sl->setContentsMargins(6, 2, 6, 2);
        sl->setSpacing(6);
        // Makes a 150-pixel cell with one label and hands the label back through the reference, so
        // one call gives the caller both the cell and the named label.
        auto statusCell = [this](const QString& name, const QString& labelName, QLabel*& label) {
            auto* cell = new QWidget(pnlStatus);
            cell->setObjectName(name);
            cell->setFixedWidth(150);
            label = new QLabel(cell);
            label->setObjectName(labelName);
            auto* cl = new QHBoxLayout(cell);
            cl->setContentsMargins(0, 0, 0, 0);
            cl->addWidget(label);
            return cell;
        };
        pnStatusColorDepth = statusCell(QStringLiteral("pnStatusColorDepth"), QStringLiteral("lblStatusColorDepth"), lblStatusColorDepth);
        pnStatusSize = statusCell(QStringLiteral("pnStatusSize"), QStringLiteral("lblStatusSize"), lblStatusSize);
        // Takes the status bar's spare width and holds the progress bar and the abort button,
        // which is visible only while openWithAbort runs.
        PanelBottom = new QWidget(pnlStatus);
        PanelBottom->setObjectName(QStringLiteral("PanelBottom"));
        auto* bl = new QHBoxLayout(PanelBottom);
        bl->setContentsMargins(0, 0, 0, 0);
        ProgressBar1 = new QProgressBar(PanelBottom);
        ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
        // Progress is a percentage; showProgress writes 100 back as 0, so a finished job leaves
        // the bar empty.
        ProgressBar1->setRange(0, 100);
        ProgressBar1->setValue(0);
        ProgressBar1->setTextVisible(false);
        ProgressBar1->setFixedHeight(12);
        bl->addWidget(ProgressBar1, 1);
        btnAbort = new QToolButton(PanelBottom);
        btnAbort->setObjectName(QStringLiteral("btnAbort"));
        btnAbort->setText(QStringLiteral("\u2715"));
        btnAbort->setAutoRaise(true);
        bindToolTip(btnAbort, QStringLiteral("Abort"));
        btnAbort->hide();
        // The click is delivered inside the open loops' processEvents calls; those loops stop once
        // NeedAbort is true.
        connect(btnAbort, &QToolButton::clicked, this, [this] { btnAbortClick(); });
        bl->addWidget(btnAbort);
        panStatusZoom = new QWidget(pnlStatus);
        panStatusZoom->setObjectName(QStringLiteral("panStatusZoom"));
        panStatusZoom->setFixedWidth(160);
        auto* zl = new QHBoxLayout(panStatusZoom);
        zl->setContentsMargins(0, 0, 0, 0);
        Label2 = new QLabel(panStatusZoom);
        Label2->setObjectName(QStringLiteral("Label2"));
        // The English word and the suffix are stored apart, so a language change retranslates
        // "Zoom" and keeps the colon.
        bindText(Label2, QStringLiteral("Zoom"), QStringLiteral(":"));
        EdZoom = new QLineEdit(panStatusZoom);
        EdZoom->setObjectName(QStringLiteral("EdZoom"));
        EdZoom->setAlignment(Qt::AlignCenter);
        EdZoom->setFixedWidth(80);
        zl->addStretch(1);
        zl->addWidget(Label2);
        zl->addWidget(EdZoom);
        // Left to right the status bar holds colour depth, size, the progress area and zoom.
        sl->addWidget(pnStatusColorDepth);
        sl->addWidget(pnStatusSize);
        sl->addWidget(PanelBottom, 1);
        sl->addWidget(panStatusZoom);
        l->addWidget(pnlStatus);

        // A child of the document area but not in its layout, so UpdateStartScreen places it by
        // hand and it floats over the tabs.
        panStartScreen = new StartScreen(panBackground);
        bindText(panStartScreen->lblGetStarted, QStringLiteral("Get Started"), QStringLiteral(":"));
        bindText(panStartScreen->btnOpen, QStringLiteral("Open"), QStringLiteral("..."));
        bindText(panStartScreen->btnCreate, QStringLiteral("Create"), QStringLiteral("..."));
        bindText(panStartScreen->lblDrop, QStringLiteral("Drag and drop any files here"));
        // Open and Create run the same commands as Ctrl+O and Ctrl+N.
        connect(panStartScreen->btnOpen, &QPushButton::clicked, this, [this] { m_commands.trigger(QStringLiteral("ActionOpen")); });
        connect(panStartScreen->btnCreate, &QPushButton::clicked, this, [this] { m_commands.trigger(QStringLiteral("ActionNew")); });
    }

    // Right: option cards above history.
    {
        auto* l = new QVBoxLayout(PanelRight);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(3);
        // The option cards under one header; the tools make the cards.
        QWidget* cards = colouredPanel(QStringLiteral("PanControls"), QColor(45, 49, 52), PanelRight);
        auto* cl = new QVBoxLayout(cards);
        cl->setContentsMargins(0, 0, 0, 0);
        cl->setSpacing(0);
        // A bare label, not bound with bindText: the tool registry sets the cards' header text in
        // buildCards and again when it translates.
        Panel13 = new QLabel(cards);
        Panel13->setObjectName(QStringLiteral("Panel13"));
        Panel13->setFixedHeight(26);
        Panel13->setAutoFillBackground(true);
        Panel13->setStyleSheet(QStringLiteral("background: rgb(54,54,54); color: rgb(200,200,200); padding-left: 2px;"));
        // A stacked widget shows one card at a time; the tool registry adds the cards.
        pcControls = new QStackedWidget(cards);
        pcControls->setObjectName(QStringLiteral("pcControls"));
        cl->addWidget(Panel13);
        cl->addWidget(pcControls, 1);
        PanHistory = headedPanel(this, QStringLiteral("PanHistory"), QStringLiteral("History"), PanelRight);
        l->addWidget(cards, 3);
        l->addWidget(PanHistory, 2);
    }
    PanelRight->setMinimumWidth(200);

    Splitter->addWidget(PanelLeft);
    Splitter->addWidget(panBackground);
    Splitter->addWidget(PanelRight);
    // Only the document area grows with the window, and the side panels keep their width. The
    // sizes 230, 880 and 260 give the starting split, which the splitter scales in proportion to
    // its real width.
    Splitter->setStretchFactor(0, 0);
    Splitter->setStretchFactor(1, 1);
    Splitter->setStretchFactor(2, 0);
    Splitter->setSizes({230, 880, 260});
    // A QSplitter never shows handle 0, so handle 1 lies between left and centre and handle 2
    // between centre and right; each gets its own object name.
    Splitter->handle(1)->setObjectName(QStringLiteral("Splitter2"));
    Splitter->handle(2)->setObjectName(QStringLiteral("Splitter1"));
    // Moving a splitter moves the document area's left edge, so the title bar menu's offset is
    // worked out again.
    connect(Splitter, &QSplitter::splitterMoved, this, [this] { FormResize(); });

    connect(pgcEditor, &QTabWidget::currentChanged, this, [this] { m_tabs->pgcEditorChange(); });
    connect(btnTabsList, &QToolButton::clicked, this, [this] { m_tabs->btnTabsListClick(); });
    new FramelessResizer(this);
}

// Registers the window's named commands by category with their captions and shortcuts. New, Open
// and the language entries get no handler here.
void TQuintelMainForm::buildCommands() {
    auto& c = m_commands;
    const QString file = QStringLiteral("File"), view = QStringLiteral("View"), help = QStringLiteral("Help");
    c.add(QStringLiteral("ActionNew"), file, QStringLiteral("New"), {}, QKeySequence(Qt::CTRL | Qt::Key_N), true);
    c.add(QStringLiteral("ActionOpen"), file, QStringLiteral("Open"), {}, QKeySequence(Qt::CTRL | Qt::Key_O), true);
    c.add(QStringLiteral("ActionClose"), file, QStringLiteral("Close"), [this] { m_tabs->ActionCloseExecute(); });
    c.add(QStringLiteral("ActionCloseAll"), file, QStringLiteral("Close All"), [this] { m_tabs->ActionCloseAllExecute(); });
    // Exit goes through close(), so it runs the same close query as the window's close button.
    c.add(QStringLiteral("ActionExit"), file, QStringLiteral("Exit"), [this] { close(); }, QKeySequence(Qt::ALT | Qt::Key_F4));
    c.add(QStringLiteral("ActionFullScreen"), view, QStringLiteral("Full Screen"), [this] { ActionFullScreenExecute(); },
          QKeySequence(Qt::Key_F11));
    c.add(QStringLiteral("ActionAlwaysOnTop"), view, QStringLiteral("Always on Top"), [this] { ActionAlwaysOnTopExecute(); })
        ->setCheckable(true);
    c.add(QStringLiteral("ActionLanguage0"), view, QStringLiteral("Language"));
    c.add(QStringLiteral("ActionAddLanguage"), view, QStringLiteral("Add Language"), {}, {}, true);
    // Returns a handler that opens webAddress(page) in the system browser; page points to a string
    // literal that outlives the closure.
    auto openPage = [this](const char* page) { return [this, page] { QDesktopServices::openUrl(QUrl(webAddress(QLatin1String(page)))); }; };
    c.add(QStringLiteral("ActionOnlineManual"), help, QStringLiteral("User Guide"), openPage("/manual/"), QKeySequence(Qt::Key_F1));
    c.add(QStringLiteral("ActionContactUs"), help, QStringLiteral("Contact Us"), openPage("/contact.html"));
    c.add(QStringLiteral("ActionVisitWebsite"), help, QStringLiteral("Visit Website"), openPage("/"));
    c.add(QStringLiteral("ActionDonate"), help, QStringLiteral("Donate"), openPage("/donate.html"));
    c.add(QStringLiteral("ActionHelpUsTranslate"), help, QStringLiteral("Help Us Translate"),
          [this] { ActionHelpUsTranslateExecute(); }, {}, true);
    // Adding the actions to the form makes their shortcuts work anywhere in the window, not only
    // from an open menu.
    for (QAction* a : c.inCategory(file) + c.inCategory(view) + c.inCategory(help)) addAction(a);
    installCommandRules(c);
}

void TQuintelMainForm::buildMenus() { buildMainMenu(*this); }

// The order matters. The layout comes before the panels placed into panVariants, PanHistory and
// pnlStatus. Commands come before the tool registry and the settings, whose fStayOnTop the Always
// on Top action then mirrors. buildMenus comes before runtimeSubmenu is asked for the preset and
// AI submenus. Translation comes after everything that binds text.
void TQuintelMainForm::FormCreate() {
    // The tab manager exists before buildLayout wires any signal that calls into it.
    m_tabs = std::make_unique<DocumentTabs>(*this);
    buildLayout();
    versionsPanel = new TVersionsPanel(*this, panVariants);
    historyPanel = new THistoryPanel(*this, PanHistory);
    // Autosave names a document the way its tab would, from the file name, and keeps only the
    // caption from the caption-and-hint pair.
    autosave = new Autosave(*this, [](const imaging::Document* d) { return tabCaptionAndHint(d->fileName(), false).first; }, this);
    // Index 2 puts the autosave status between the size cell and the progress area.
    static_cast<QBoxLayout*>(pnlStatus->layout())->insertWidget(2, autosave->statusLabel());
    // Shell flags start clear; the hint stays long enough to be read.
    SkipProgressBarChanging = NeedAbort = DontTruncateTitlebarCaption = ClosingAllTabs = NoToAllClicked = false;
    loadRecentList();
    fClosePageControlHandler = new TClosePageControlHandler(pgcEditor);

    // These are the two backgrounds SetFullScreen gives the active view; the normal one matches
    // the panels' colour.
    fBackgroundColor_Normal = QColor(32, 34, 36);
    fBackgroundColor_FullScreen = Qt::black;
    fZoomFilter = 0;
    // Defaults set before LoadSettingsFromRegistry runs further down.
    fSaveFile_RecentExtension = QStringLiteral(".jpg");
    fOpenFile_RecentFolder.clear();
    fSaveFile_RecentFolder.clear();
    // Designed size, centred, unless the settings say otherwise.
    resize(1341, 694 + TitleBar::kHeight);
    // Centres the window in the primary screen's available area; with no primary screen it stays
    // where Qt puts it.
    if (const QScreen* s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());

    buildCommands();
    toolRegistry = new ToolRegistry(*this, this);
    toolRegistry->buildToolBar(qobject_cast<QBoxLayout*>(PanelTop->layout()), PanelTop);
    toolRegistry->buildCards(pcControls, Panel13);
    // Kept for FormShow, which passes it to UpdateTabsOfPageControlLeftTop.
    tabCardPosition = toolRegistry->tool(QStringLiteral("btnCursorTool"))->card();
    SettingsStore::LoadSettingsFromRegistry(*this);
    // The check mark follows the loaded setting; the window flag itself is set further down.
    m_commands.action(QStringLiteral("ActionAlwaysOnTop"))->setChecked(fStayOnTop);
    PanelTop->show();
    pnlStatus->show();

    buildMenus();
    fileCommands = new TFileCommands(*this);
    fileCommands->install();
    installLayerPanel();
    installAdjustCommands(*this);
    presetCommands = new TPresetCommands(*this, runtimeSubmenu(*this, QStringLiteral("ActionPreset")), this);
    presetCommands->install();
    selectionCommands = new TSelectionCommands(*this, this);
    // The selection commands reach full-screen state, leaving full screen and the view hint
    // through these callbacks, not through the form's members.
    selectionCommands->isFullScreen = [this] { return m_fullScreen; };
    selectionCommands->leaveFullScreen = [this] { SetFullScreen(false); };
    selectionCommands->hideViewHint = [this] { toolRegistry->hideHint(); };
    selectionCommands->install();
    aiCommands = new TAICommands(*this, runtimeSubmenu(*this, QStringLiteral("ActionAI_ApplyPreset0")), this);
    aiCommands->install();
    // All text is bound by now, so TranslateInterface can apply the current language to all of it
    // in one pass.
    UpdateLanguageMenu();
    TranslateInterface();

    setAcceptDrops(true);
    if (fStayOnTop) setWindowFlag(Qt::WindowStaysOnTopHint, true);
    prepareContentFolder();
    // The brush lists show what the content folder holds once it is filled.
    if (auto* brush = dynamic_cast<BrushTool*>(toolRegistry->tool(QStringLiteral("btnBrushTool")))) {
        brush->PopulateComboboxWithBrushTextures();
        brush->PopulateComboboxWithBrushShapes();
    }
    aiCommands->UpdateAIPresetsListInMenu(); // the presets may have just been copied
    // The filter sees every event in the application; eventFilter uses it for the document area's
    // resizes and for Escape.
    qApp->installEventFilter(this);
    UpdateStartScreen();
}

// If the folder cannot be made, the user is told and nothing is copied; otherwise
// fillContentFolder fills it from the options' content source.
void TQuintelMainForm::prepareContentFolder() {
    if (!ensureFolder(folders.content)) {
        MessageDlg(translate(QStringLiteral("Unable to create directory for Samples:")) + QStringLiteral("\r\n") + folders.content,
                   mtError, mbOKOnly);
        return;
    }
    fillContentFolder(folders.content, m_options.contentSource);
}

// Runs from the destructor; qApp is checked because it is null once the application object is
// gone.
void TQuintelMainForm::FormDestroy() {
    if (qApp) qApp->removeEventFilter(this);
    setAcceptDrops(false);
}

// showEvent comes on every show, including the one applyStayOnTop causes; m_shown lets FormShow
// run only for the first.
void TQuintelMainForm::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

// With no command-line file, or one already handled, it refreshes buttons, status, tool cards and
// the start screen. Otherwise it marks the open as pending and schedules openCommandLineFile,
// either for when StartupOpen's read-ahead of that same path finishes or for the next pass of the
// event loop.
void TQuintelMainForm::FormShow() {
    UpdateButtonStatus();
    if (commandLineFile.isEmpty() || commandLineHandled) {
        UpdateButtonStatus();
        UpdateStatusCaption();
        toolRegistry->UpdateTabsOfPageControlLeftTop(tabCardPosition);
        UpdateStartScreen();
    } else {
        commandLineHandled = true;
        // While pending, the start screen stays hidden and whenStarted queues its work instead of
        // running it.
        m_startPending = true;
        if (m_startupOpen && m_startupOpen->active() && m_startupOpen->path() == commandLineFile) {
            // Read on another thread: the window stays live meanwhile.
            connect(m_startupOpen, &StartupOpen::readFinished, this, &TQuintelMainForm::openCommandLineFile);
            // If the read has already finished, readFinished will not come, so the open is queued
            // directly; if both arrive, the m_startPending check lets only the first act.
            if (m_startupOpen->finished()) QTimer::singleShot(0, this, &TQuintelMainForm::openCommandLineFile);
        } else {
            // After the first paint, so the window is there while the pages load.
            QTimer::singleShot(0, this, &TQuintelMainForm::openCommandLineFile);
        }
    }
    // Places the title bar menu and the start screen for the window's first real size.
    FormResize();
    // Reading an image file makes Qt scan its image format plugins (15 ms here): the logo
    // comes once started, not while the photo named at start waits.
    whenStarted([this] {
        // Runs only after the start-up open, or on the next event loop pass when there is none.
        setWindowIcon(QIcon(QStringLiteral(":/icons/kavelio.png")));
        TitleBarPanel1->showLogo();
    });
}

// The flag is cleared first, so a second trigger from the timer or the signal returns at once.
// After the open, the read-ahead is dropped and the queued jobs run in the order they were added.
void TQuintelMainForm::openCommandLineFile() {
    if (!m_startPending) return;
    m_startPending = false;
    OpenFileWithAllFrames(commandLineFile); // takes what was read ahead, if anything was
    if (m_startupOpen) {
        m_startupOpen->disconnect(this);
        m_startupOpen->discard();
    }
    UpdateStartScreen();
    // std::exchange empties the queue before the jobs run. With m_startPending now false and
    // commandLineHandled true, a job that calls whenStarted again goes to a timer instead of into
    // the list being walked.
    for (auto& fn : std::exchange(m_afterStart, {})) fn();
}

// For example, with no command-line file fn goes straight to a zero-delay timer; with one not yet
// opened, fn waits in m_afterStart.
void TQuintelMainForm::whenStarted(std::function<void()> fn) {
    // Before the window is shown the command-line file is still to come as well.
    if (m_startPending || (!commandLineHandled && !commandLineFile.isEmpty())) m_afterStart.push_back(std::move(fn));
    else QTimer::singleShot(0, this, std::move(fn));
}

void TQuintelMainForm::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    FormResize();
}

// Lines the title bar menu up 2 pixels right of the document area's left edge, or of the window
// edge in full screen. For example, a 230-pixel left panel and a 3-pixel handle put panBackground
// at x 233 and the menu at 235.
void TQuintelMainForm::FormResize() {
    // Does nothing when called before buildLayout has made the title bar.
    if (!TitleBarPanel1) return;
    const int left = m_fullScreen ? 0 : panBackground->mapTo(this, QPoint(0, 0)).x();
    TitleBarPanel1->setMenuLeft(left + 2);
    UpdateStatusCaption(true);
    UpdateStartScreen();
}

// ---- refresh routines -------------------------------------------------------------------------

VersionView* TQuintelMainForm::ActiveImageEnView() const { return m_tabs->ActiveImageEnView(); }
void TQuintelMainForm::UpdatePageCaptionAndHint(int PageInd) { m_tabs->UpdatePageCaptionAndHint(PageInd); }

// The layer panel syncs with the active view first, then the shared updateButtonStatus refreshes
// the rest.
void TQuintelMainForm::UpdateButtonStatus() {
    if (layerPanel) layerPanel->syncWithActiveView();
    updateButtonStatus(*this);
}

void TQuintelMainForm::installLayerPanel() {
    layerCommands = new TLayerCommands(*this, this);
    layerCommands->cursorToolDown = [this] { return toolRegistry->isActive(QStringLiteral("btnCursorTool")); };
    layerCommands->pathToolDown = [this] { return toolRegistry->isActive(QStringLiteral("btnPathTool")); };
    layerCommands->install();
    layerPanel = new TLayerPanel(*this, *layerCommands, PanLayers);
}
void TQuintelMainForm::UpdateStatusCaption(bool zoomOnly) { updateStatusCaption(*this, zoomOnly); }

void TQuintelMainForm::UpdateHistoryList() {
    if (historyPanel) historyPanel->UpdateHistoryList();
}

void TQuintelMainForm::lbVersionsUpdate() {
    if (versionsPanel) versionsPanel->lbVersionsUpdate();
}

// strCaptionAdd comes first, then the product name and version separated by a space.
QString TQuintelMainForm::titleCaption() const {
    return strCaptionAdd + QLatin1String(kProductName) + QStringLiteral(" ") + QLatin1String(kTitleVersion);
}

QString TQuintelMainForm::webAddress(const QString& page) const { return QLatin1String(kWebSite) + page; }

// Shows the tabs when a view is active or a start-up open is pending. Otherwise it hides them and
// places the start screen centred across the area and a quarter of the way down. For example, an
// 880×600 area and a 400-wide start screen give (240, 150).
void TQuintelMainForm::UpdateStartScreen() {
    if (!panStartScreen) return;
    // While the command-line file is being read the area stays empty rather than inviting
    // to open something.
    if (ActiveImageEnView() || m_startPending) {
        panStartScreen->hide();
        pgcEditor->show();
    } else {
        pgcEditor->hide();
        panStartScreen->move((panBackground->width() - panStartScreen->width()) / 2, panBackground->height() / 4);
        panStartScreen->show();
        panStartScreen->raise();
    }
    // Looked up by name, because buildLayout keeps no member for it.
    if (auto* fill = panBackground->findChild<QWidget*>(QStringLiteral("docFill"))) fill->setVisible(pgcEditor->isHidden());
    // Emitted on every call, whether or not anything changed.
    emit startScreenChanged();
}

// Puts path at the top of the recent list and keeps at most 15 entries. A path already listed,
// compared ignoring case, moves up instead of being added twice. With 15 entries, a new path
// pushes the oldest off. An empty path only rebuilds the menu and saves.
void TQuintelMainForm::UpdateRecenttems(const QString& path) {
    if (!path.isEmpty()) {
        int found = -1;
        for (int i = 0; i < recentList.size() && found < 0; ++i)
            if (recentList[i].compare(path, Qt::CaseInsensitive) == 0) found = i;
        // A known file moves to the top with the spelling it was listed under.
        if (found < 0) recentList.prepend(path);
        else recentList.move(found, 0);
        while (recentList.size() > 15) recentList.removeLast();
    }
    if (fileCommands) fileCommands->rebuildRecentMenu();
    // Written at once, so a crash does not cost the list.
    saveRecentList();
}

// Reads one path per line; trimming also drops the \r of the CRLF separators saveRecentList
// writes, and blank lines are skipped. A missing file leaves the list empty.
void TQuintelMainForm::loadRecentList() {
    recentList.clear();
    QFile f(folders.recentFile());
    if (!f.open(QIODevice::ReadOnly)) return;
    for (const QString& line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
        const QString p = line.trimmed();
        if (!p.isEmpty()) recentList.append(p);
    }
}

void TQuintelMainForm::saveRecentList() {
    // Nothing is written while the data folder does not exist; this function does not create it.
    if (!QFileInfo(folders.data).isDir()) return;
    QFile f(folders.recentFile());
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return; // silent
    f.write(recentList.join(QStringLiteral("\r\n")).toUtf8());
}

void TQuintelMainForm::deleteTemporaryFiles() {
    // Runs at close, from FormCloseQuery.
    for (const QString& folder : magickTemporaryFolders()) deleteMagickLeftovers(folder);
}

// ---- opening ----------------------------------------------------------------------------------

void TQuintelMainForm::OpenOneFile(const QString& path) {
    // Portable devices are mounted folders here; a device path cannot be read directly.
    if (path.contains(QLatin1String("WPD:"), Qt::CaseInsensitive)) {
        ShowMessage(translate(QStringLiteral("Unable to open file:")) + QStringLiteral("\r\n") + path);
        return;
    }
    // Each frame of a multi-frame file gets its own tab. After each tab the loop lets the event
    // loop run, so the window repaints and an abort click can arrive, and stops at the frame where
    // NeedAbort turned true.
    const int frames = imaging::Document::frameCount(path);
    for (int i = 0; i < frames; ++i) {
        m_tabs->CreateEditorTab(path, i, false);
        btnAbort->repaint();
        QCoreApplication::processEvents();
        if (NeedAbort) break;
    }
}

// NeedAbort is cleared before and after the run, so an old abort stops neither this run nor the
// next. One abort ends both OpenOneFile's frame loop and this file loop, because both check the
// same flag.
void TQuintelMainForm::openWithAbort(const QStringList& paths) {
    NeedAbort = false;
    btnAbort->show();
    for (const QString& p : paths) {
        OpenOneFile(p);
        btnAbort->repaint();
        QCoreApplication::processEvents();
        if (NeedAbort) break;
    }
    NeedAbort = false;
    btnAbort->hide();
}

// ---- the editor context -----------------------------------------------------------------------

QList<imaging::Document*> TQuintelMainForm::documents() const {
    // Collects documents in tab order and skips tabs that have no sheet or no document.
    QList<imaging::Document*> r;
    for (int i = 0; i < pgcEditor->count(); ++i)
        if (TCloseTabSheet* t = pgcEditor->sheet(i); t && t->document()) r << t->document();
    return r;
}

imaging::Document* TQuintelMainForm::activeDocument() const { return m_tabs->activeDocument(); }

// Asks each tab in turn for a view of version; the first match wins, and null means no tab shows
// it.
VersionView* TQuintelMainForm::viewOf(const imaging::Version* version) const {
    for (int i = 0; i < pgcEditor->count(); ++i)
        if (TCloseTabSheet* t = pgcEditor->sheet(i))
            if (VersionView* v = t->viewOf(version)) return v;
    return nullptr;
}

// Shows view in whichever tab holds it, turns its zoom filter off with a delayed filter instead,
// reapplies the current ruler settings and fits it once it has its size.
void TQuintelMainForm::activateVersion(VersionView* view) {
    if (!view) return;
    for (int i = 0; i < pgcEditor->count(); ++i)
        if (TCloseTabSheet* t = pgcEditor->sheet(i); t && t->views().contains(view)) t->showView(view);
    view->setZoomFilter(imaging::rfNone);
    view->setDelayZoomFilter(true, 20);
    // Rulers may have changed while another version was shown.
    view->setRulersVisible(fCurrentShowRulers);
    view->setRulerUnits(widgets::RulerUnits(fCurrentShowRulersUnits));
    view->fitWhenSized();
}

VersionView* TQuintelMainForm::openDocument(const QString& path, int frame) {
    // Opening a file passes false; newDocument passes true together with the size, fill, colour
    // and dpi.
    return m_tabs->CreateEditorTab(path, frame, false);
}

VersionView* TQuintelMainForm::addDocument(imaging::Document* document) { return m_tabs->addDocumentTab(document); }

VersionView* TQuintelMainForm::newDocument(const QString& name, int width, int height, int body, const QColor& color,
                                           int dpi) {
    return m_tabs->CreateEditorTab(name, 0, true, width, height, body, color, dpi);
}

void TQuintelMainForm::saveSettings() { SettingsStore::SaveSettingsInRegistry(*this); }

// SkipProgressBarChanging lets a caller keep the bar still. A value of 100 or more shows as empty,
// so 100 resets the bar and 40 shows 40%. repaint draws at once, because the caller may keep this
// thread busy.
void TQuintelMainForm::showProgress(int percent) {
    if (SkipProgressBarChanging) return;
    ProgressBar1->setMaximum(100);
    ProgressBar1->setValue(percent >= 100 ? 0 : percent);
    ProgressBar1->repaint();
}

// A minimised window gets back the state it had before minimising, which changeEvent records, and
// is then raised and activated.
void TQuintelMainForm::wakeUp() {
    if (isMinimized()) setWindowState(wokenWindowState(windowState(), m_stateBeforeMinimized));
    show();
    raise();
    activateWindow();
}

void TQuintelMainForm::fileHandedOver(const QString& path) {
    wakeUp();
    // Marks the start as handled, so the first FormShow does not also open the command-line file.
    commandLineHandled = true;
    OpenFileWithAllFrames(path);
}

void TQuintelMainForm::dragEnterEvent(QDragEnterEvent* e) {
    // Any drag that carries URLs is accepted; dropEvent keeps only the local files.
    if (e->mimeData()->hasUrls()) e->acceptProposedAction();
}

void TQuintelMainForm::dropEvent(QDropEvent* e) {
    QStringList files;
    for (const QUrl& u : e->mimeData()->urls())
        if (u.isLocalFile()) files << u.toLocalFile();
    e->acceptProposedAction();
    // Opening may take long; the drop itself ends now.
    QTimer::singleShot(0, this, [this, files] { OpenDroppedFiles(files); });
}

// ---- window commands --------------------------------------------------------------------------

void TQuintelMainForm::SetFullScreen(bool enable) {
    // Needs an active view and a real change, otherwise it does nothing. Entering hides the tab
    // bar, panels and title bar, shows scroll bars only when needed, saves the window state and
    // geometry, goes full screen and blackens the view. Leaving reverses each step and restores
    // the saved geometry.
    VersionView* view = ActiveImageEnView();
    if (!view || enable == m_fullScreen) return;
    if (enable) {
        pgcEditor->tabBar()->hide();
        for (QWidget* w : {PanelLeft, PanelRight, PanelTop, pnlStatus, Panel5, Panel6}) w->hide();
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        TitleBarPanel1->hide();
        prevws = windowState();
        // For a maximised window geometry() is the maximised rect, so the normal geometry is saved
        // instead as the one to come back to.
        prevrect = isMaximized() ? normalGeometry() : geometry();
        m_fullScreen = true;
        showFullScreen();
        view->setBackgroundColor(fBackgroundColor_FullScreen);
    } else {
        pgcEditor->tabBar()->show();
        m_fullScreen = false;
        TitleBarPanel1->show();
        for (QWidget* w : {PanelTop, pnlStatus, PanelLeft, PanelRight, Panel6, Panel5}) w->show();
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        view->setBackgroundColor(fBackgroundColor_Normal);
        // A window that was maximised gets the saved rect before maximising, so un-maximising
        // later returns to it; otherwise it leaves full screen first and then takes the saved
        // rect.
        if (prevws & Qt::WindowMaximized) {
            setGeometry(prevrect);
            showMaximized();
        } else {
            showNormal();
            setGeometry(prevrect);
        }
        FormResize();
    }
    view->fitWhenSized();
}

void TQuintelMainForm::ActionFullScreenExecute() { SetFullScreen(!m_fullScreen); }

void TQuintelMainForm::applyStayOnTop() {
    const bool wasVisible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, fStayOnTop);
    if (wasVisible) show(); // changing window flags hides the window
}

void TQuintelMainForm::ActionAlwaysOnTopExecute() {
    // Toggles the setting, keeps the check mark in step, applies the flag and saves the settings
    // at once.
    fStayOnTop = !fStayOnTop;
    m_commands.action(QStringLiteral("ActionAlwaysOnTop"))->setChecked(fStayOnTop);
    applyStayOnTop();
    SettingsStore::SaveSettingsInRegistry(*this);
}

bool TQuintelMainForm::eventFilter(QObject* o, QEvent* e) {
    // The document area also changes size without the window (its splitter, panels shown).
    if (o == panBackground && e->type() == QEvent::Resize) UpdateStartScreen();
    // Arrow keys reach the focused view, which nudges its selected layers itself.
    if ((e->type() == QEvent::ShortcutOverride || e->type() == QEvent::KeyPress) &&
        static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
        // An Escape the view's tool takes (dropping a polygon in progress) is not the window's.
        auto* view = qobject_cast<widgets::ImageView*>(o);
        // The key may go to a child of the view, so one level up is tried as well.
        if (!view && o && o->parent()) view = qobject_cast<widgets::ImageView*>(o->parent());
        // Recorded on the press and read on the release below.
        m_escapeTakenByTool = view && view->toolTakesKey(*static_cast<QKeyEvent*>(e));
    }
    if (e->type() == QEvent::KeyRelease && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
        // The release also reaches the view's parents; the flag holds until the next press.
        auto* w = qobject_cast<QWidget*>(o);
        // Only in full screen, only when no tool took the Escape, and only for widgets in this
        // window. Later deliveries of the same release to parent widgets change nothing, because
        // SetFullScreen ignores a false when full screen is already off.
        if (m_fullScreen && !m_escapeTakenByTool && w && w->window() == this) SetFullScreen(false);
    }
    // The filter only watches: the base class does not consume the event.
    return QWidget::eventFilter(o, e);
}

void TQuintelMainForm::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    // The title bar is repainted whenever the window gains or loses activation.
    if (e->type() == QEvent::ActivationChange) TitleBarPanel1->update();
    if (e->type() == QEvent::WindowStateChange) {
        const Qt::WindowStates old = static_cast<QWindowStateChangeEvent*>(e)->oldState();
        // Only the change into minimised records the old state, for wakeUp to restore later.
        if (isMinimized() && !old.testFlag(Qt::WindowMinimized)) m_stateBeforeMinimized = old;
    }
}

// Asks the tabs to close from last to first and moves the progress bar on for each one. With 3
// tabs the bar shows 1, 2 and 3 out of 3. The first tab that refuses stops the loop, resets the
// bar and keeps the window open. ClosingAllTabs is true during the loop only when more than one
// tab is open; it and NoToAllClicked are both cleared afterwards.
void TQuintelMainForm::FormCloseQuery(bool& CanClose) {
    CanClose = true;
    const int max = pgcEditor->count();
    // qMax keeps the maximum at 1 or more when no tab is open.
    ProgressBar1->setMaximum(qMax(1, max));
    if (max > 1) ClosingAllTabs = true;
    for (int i = max - 1; i >= 0; --i) {
        ProgressBar1->setValue(max - i);
        ProgressBar1->repaint();
        TCloseTabSheet* tab = pgcEditor->sheet(i);
        if (tab && !tab->Close()) {
            CanClose = false;
            ProgressBar1->setValue(0);
            break;
        }
    }
    ClosingAllTabs = false;
    NoToAllClicked = false;
    SettingsStore::SaveSettingsInRegistry(*this); // also when closing was refused
    saveRecentList();
    deleteTemporaryFiles();
}

void TQuintelMainForm::closeEvent(QCloseEvent* e) {
    bool CanClose = true;
    // Ignoring the event keeps the window open when a tab refused to close.
    FormCloseQuery(CanClose);
    if (CanClose) e->accept();
    else e->ignore();
}

// ---- translation ------------------------------------------------------------------------------

void TQuintelMainForm::bindText(QWidget* w, const QString& english, const QString& suffix) {
    // Each call appends an entry, so binding one widget twice leaves two entries and
    // TranslateInterface applies both. Only labels and buttons get text here; other widgets are
    // only recorded.
    m_texts.append({w, english, suffix, false});
    const QString t = translate(english) + suffix;
    if (auto* l = qobject_cast<QLabel*>(w)) l->setText(t);
    else if (auto* b = qobject_cast<QAbstractButton*>(w)) b->setText(t);
}

void TQuintelMainForm::bindToolTip(QWidget* w, const QString& english) {
    m_texts.append({w, english, QString(), true});
    w->setToolTip(translate(english));
}

// Applies the current language everywhere: cached strings, menu titles from their "kvCaption"
// property, commands, tools, the layer panel, history and each bound widget still alive, then the
// Add Language item. Status and layout are redone last, because text widths may have changed.
void TQuintelMainForm::TranslateInterface() {
    strLocked = translate(QStringLiteral("Locked"));
    strDefaultLayerText = translate(QStringLiteral("Double-click to edit text"));
    for (QMenu* m : mainMenus) m->setTitle(translate(m->property("kvCaption").toString()));
    m_commands.translate();
    if (toolRegistry) toolRegistry->translate(); // hints and the card header
    if (layerPanel) layerPanel->retranslate();
    UpdateHistoryList(); // Undo and Redo name their entries; "Start" follows the language
    for (const BoundText& b : m_texts) {
        // Entries whose widget has been deleted read null and are skipped.
        if (!b.widget) continue;
        const QString t = translate(b.english) + b.suffix;
        if (b.toolTip) b.widget->setToolTip(t);
        else if (auto* l = qobject_cast<QLabel*>(b.widget.data())) l->setText(t);
        else if (auto* btn = qobject_cast<QAbstractButton*>(b.widget.data())) btn->setText(t);
    }
    if (QAction* add = mnuLanguage ? mnuLanguage->findChild<QAction*>(QStringLiteral("AddLanguageItem")) : nullptr)
        add->setText(translate(QStringLiteral("Add Language")) + QStringLiteral("..."));
    UpdateStatusCaption();
    FormResize();
}

// Rebuilds the language menu from scratch. The old items, their commands and the action group go
// first. Then comes one checkable, mutually exclusive item per language, checked for the current
// one and holding its index in the "Tag" property. Add Language comes last, after a separator.
void TQuintelMainForm::UpdateLanguageMenu() {
    mnuLanguage->clear();
    for (QAction* a : m_commands.inCategory(QStringLiteral("Languages"))) m_commands.remove(a->objectName());
    auto* group = mnuLanguage->findChild<QActionGroup*>();
    // The old group is deleted so that findChild finds only the new one next time.
    delete group;
    group = new QActionGroup(mnuLanguage);
    group->setExclusive(true);
    const InterfaceLanguage& lang = interfaceLanguage();
    for (int i = 0; i < lang.table.languageCount(); ++i) {
        // Names of languages are shown as the file writes them, never translated.
        QAction* a = m_commands.add(QStringLiteral("ActionLanguage_%1").arg(i), QStringLiteral("Languages"), QString());
        a->setText(lang.table.displayName(i));
        a->setProperty("Tag", i);
        a->setCheckable(true);
        a->setChecked(i == lang.index);
        group->addAction(a);
        connect(a, &QAction::triggered, this, [this, a] { LanguageMenuItemClick(a); });
        mnuLanguage->addAction(a);
    }
    mnuLanguage->addSeparator();
    QAction* add = mnuLanguage->addAction(translate(QStringLiteral("Add Language")) + QStringLiteral("..."));
    add->setObjectName(QStringLiteral("AddLanguageItem"));
    add->setProperty("Tag", 10000);
    connect(add, &QAction::triggered, this, [this] { AddLanguageClick(); });
}

void TQuintelMainForm::LanguageMenuItemClick(QAction* item) {
    // The item's Tag is its language index; after it is set, TranslateInterface relabels the whole
    // window.
    setCurrentLanguage(item->property("Tag").toInt());
    item->setChecked(true);
    TranslateInterface();
}

// Adding a language shows the same help message as Help Us Translate.
void TQuintelMainForm::AddLanguageClick() { ActionHelpUsTranslateExecute(); }

void TQuintelMainForm::ActionHelpUsTranslateExecute() { MessageDlg(helpTranslateMessage(), mtInformation, mbOKOnly); }

} // namespace kv::editor
