#pragma once
#include "editor/services/appfolders.h"
#include "editor/services/commands.h"
#include "editor/services/editorcontext.h"
#include "editor/services/product.h"
#include "editor/services/settings/toolsettings.h"

#include <QColor>
#include <QPointer>
#include <QRect>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QMenu;
class QMenuBar;
class QProgressBar;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QToolButton;
class QLineEdit;

namespace kv::editor {

class DocumentTabs;
class TClosePageControlHandler;
class TPageControl;
class TitleBar;
class VersionView;
class StartScreen;
class StartupOpen;
class THistoryPanel;
class TVersionsPanel;
class TFileCommands;
class ToolRegistry;
class Autosave;
class TLayerCommands;
class TSelectionCommands;
class TLayerPanel;
class TPresetCommands;
class TAICommands;

// How the window is set up: its folders and where default content comes from. Tests point
// the folders at temporary directories.
struct ShellOptions {
    AppFolders folders = AppFolders::standard();
    QString contentSource = QString::fromLatin1(kDefaultContentRoot);
};

// The main window: builds the window, owns the controllers and the command registry, and
// offers the refresh routines every command calls.
class TQuintelMainForm : public QWidget, public EditorContext, public EditorFields {
    Q_OBJECT
public:
    explicit TQuintelMainForm(const ShellOptions& options = {}, QWidget* parent = nullptr);
    ~TQuintelMainForm() override;

    // ---- components (names other parts of the program use) --------------------------------
    TitleBar* TitleBarPanel1 = nullptr;
    QMenuBar* ActionMainMenuBar1 = nullptr;
    QLabel* Label89 = nullptr; // "Donate"
    QWidget* PanelLeft = nullptr;
    QWidget* panVariants = nullptr;
    QWidget* PanLayers = nullptr;
    QWidget* PanelRight = nullptr;
    QLabel* Panel13 = nullptr; // caption of the shown option card
    QStackedWidget* pcControls = nullptr;
    QWidget* tabCardPosition = nullptr;
    QWidget* PanHistory = nullptr;
    QWidget* panBackground = nullptr;
    QWidget* PanelTop = nullptr;
    QToolButton* btnTabsList = nullptr;
    QWidget* Panel5 = nullptr;
    QWidget* Panel6 = nullptr;
    TPageControl* pgcEditor = nullptr;
    QWidget* pnlStatus = nullptr;
    QWidget* pnStatusColorDepth = nullptr;
    QLabel* lblStatusColorDepth = nullptr;
    QWidget* pnStatusSize = nullptr;
    QLabel* lblStatusSize = nullptr;
    QWidget* PanelBottom = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QToolButton* btnAbort = nullptr;
    QWidget* panStatusZoom = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* EdZoom = nullptr;
    StartScreen* panStartScreen = nullptr;
    QSplitter* Splitter = nullptr; // its handles are Splitter2 (left) and Splitter1 (right)
    QList<QMenu*> mainMenus;       // File, Edit, Image, Layer, Colors, Filters, Generative AI, View, Help
    QMenu* mnuLanguage = nullptr;
    TVersionsPanel* versionsPanel = nullptr; // lbVersions and its commands
    THistoryPanel* historyPanel = nullptr;   // lbHistory, Undo, Redo, Clear History
    TFileCommands* fileCommands = nullptr;   // New, Open, Open Recent, Place, Save, Export
    ToolRegistry* toolRegistry = nullptr;    // the tools and the active one
    Autosave* autosave = nullptr;            // autosaves and their recovery at start
    TLayerCommands* layerCommands = nullptr; // the Layer menu and its handlers
    TLayerPanel* layerPanel = nullptr;       // the layer list and its controls
    TPresetCommands* presetCommands = nullptr; // version presets: Apply Preset, generating versions
    TSelectionCommands* selectionCommands = nullptr; // the Edit menu's selection and clipboard commands
    TAICommands* aiCommands = nullptr;         // the Generative AI menu, its dialog and presets

    // ---- shell fields ---------------------------------------------------------------------
    TClosePageControlHandler* fClosePageControlHandler = nullptr;
    QRect prevrect;
    Qt::WindowStates prevws = Qt::WindowNoState;
    QColor fBackgroundColor_FullScreen = Qt::black;
    int fZoomFilter = 0;
    bool fStayOnTop = false;
    QString strCaptionAdd;
    QColor fBackgroundColor_Normal = QColor(32, 34, 36);
    bool SkipProgressBarChanging = false;
    bool NeedAbort = false;
    bool DontTruncateTitlebarCaption = false;
    bool ClosingAllTabs = false;
    bool NoToAllClicked = false;

    // Texts other parts take at the moment they draw: the layer list's lock mark and the
    // text of a new text layer, in the current language.
    QString strLocked = QStringLiteral("Locked");
    QString strDefaultLayerText = QStringLiteral("Double-click to edit text");

    bool startMaximized = false;
    bool commandLineHandled = false;
    QString commandLineFile; // first command-line argument
    // The command-line file read ahead while the window is built (set before the window is
    // shown); the document opens from what was read once the read ends.
    void setStartupOpen(StartupOpen* open) { m_startupOpen = open; }
    // Runs `fn` once the command-line file is open (at once when there is none to wait for),
    // so what follows the start (the recovery offer) comes after it as it always did.
    void whenStarted(std::function<void()> fn);
    AppFolders folders;

    DocumentTabs& tabs() { return *m_tabs; }

    // ---- the editor context -----------------------------------------------------------------
    QList<imaging::Document*> documents() const override;
    imaging::Document* activeDocument() const override;
    VersionView* ActiveImageEnView() const override;
    VersionView* viewOf(const imaging::Version* version) const override;
    void activateVersion(VersionView* view) override;
    VersionView* openDocument(const QString& path, int frame) override;
    VersionView* newDocument(const QString& name, int width, int height, int body, const QColor& color,
                             int dpi) override;
    void openWithAbort(const QStringList& paths) override;
    VersionView* addDocument(imaging::Document* document) override;
    CommandRegistry& commands() override { return m_commands; }
    EditorFields& fields() override { return *this; }
    const AppFolders& appFolders() const override { return folders; }
    void saveSettings() override;
    void UpdateRecenttems(const QString& path) override;
    void showProgress(int percent) override;
    QWidget* dialogParent() override { return this; }

    // ---- refresh routines -----------------------------------------------------------------
    void UpdatePageCaptionAndHint(int PageInd = -1);
    void UpdateButtonStatus() override;
    void UpdateStatusCaption(bool zoomOnly = false) override;
    void UpdateHistoryList() override;
    void lbVersionsUpdate() override;
    void UpdateStartScreen();

    // ---- opening -------------------------------------------------------------------------
    // Every frame of one file, one tab each; leaves early when the abort button was pressed.
    void OpenOneFile(const QString& path);
    // A file from the command line or another instance: abort button shown around the loop.
    void OpenFileWithAllFrames(const QString& path) { openWithAbort({path}); }
    // Dropped files in order; the abort button stops the remaining ones.
    void OpenDroppedFiles(const QStringList& paths) { openWithAbort(paths); }
    // The hand-over of a second instance.
    void fileHandedOver(const QString& path);
    void wakeUp();

    // ---- window commands ------------------------------------------------------------------
    void SetFullScreen(bool enable);
    bool isFullScreenMode() const { return m_fullScreen; }
    void ActionFullScreenExecute();
    void ActionAlwaysOnTopExecute();
    void applyStayOnTop();
    void btnAbortClick() { NeedAbort = true; }
    void FormCloseQuery(bool& CanClose);

    // ---- translation ---------------------------------------------------------------------
    void TranslateInterface();
    void UpdateLanguageMenu();
    void LanguageMenuItemClick(QAction* item);
    void AddLanguageClick();
    void ActionHelpUsTranslateExecute();
    // Registers a widget text for translation; `suffix` ("...", ":") follows the translation.
    void bindText(QWidget* w, const QString& english, const QString& suffix = {}) override;
    void bindToolTip(QWidget* w, const QString& english) override;

    QString titleCaption() const; // strCaptionAdd + "Kavelio 3.2"
    QString webAddress(const QString& page) const;

signals:
    void startScreenChanged();

protected:
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void changeEvent(QEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void FormCreate();
    void FormShow();
    void FormDestroy();
    void FormResize();
    void buildLayout();
    void buildCommands();
    void buildMenus();
    void installLayerPanel();
    void prepareContentFolder();
    void loadRecentList();
    void saveRecentList();
    void deleteTemporaryFiles();

    ShellOptions m_options;
    CommandRegistry m_commands;
    std::unique_ptr<DocumentTabs> m_tabs;
    bool m_fullScreen = false;
    bool m_escapeTakenByTool = false; // the last Escape press went to the view's tool
    bool m_shown = false;
    void openCommandLineFile();
    StartupOpen* m_startupOpen = nullptr;
    bool m_startPending = false; // the command-line file is still being read
    std::vector<std::function<void()>> m_afterStart;
    Qt::WindowStates m_stateBeforeMinimized = Qt::WindowNoState; // what waking brings back
    struct BoundText {
        QPointer<QWidget> widget;
        QString english;
        QString suffix;
        bool toolTip;
    };
    QList<BoundText> m_texts;
};

} // namespace kv::editor
