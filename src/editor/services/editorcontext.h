#pragma once
#include "editor/services/appfolders.h"
#include "editor/services/settings/toolsettings.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

class QWidget;

namespace kv::imaging {
class Document;
class Version;
} // namespace kv::imaging

namespace kv::editor {

class CommandRegistry;
class VersionView;

// The values of the window that commands read and remember between runs (the settings store
// keeps them under their own keys).
struct EditorFields {
    QString fOpenFile_RecentFolder;
    QString fSaveFile_RecentFolder;
    QString fSaveFile_RecentExtension = QStringLiteral(".jpg");
    bool fCurrentShowRulers = false;
    int fCurrentShowRulersUnits = 0; // pixels
    ToolSettings tools;              // remembered tool options
    QStringList recentList;
    double fLastMeasureValue = 0;    // the measure tool's last reading
    // Set while code fills option controls: their change handlers return at once.
    bool SkipChangeEvent = false;
    int autosaveSeconds = 60;        // longest time unsaved changes wait for their autosave; 0: off
};

// What a subsystem of the editor may use of the window: the documents and the shown version,
// the commands, progress and abort, folders and remembered values, and the texts it shows.
// The main window implements it; nothing below the shell includes the window itself.
class EditorContext {
public:
    virtual ~EditorContext() = default;

    // ---- documents ----------------------------------------------------------------------
    virtual QList<imaging::Document*> documents() const = 0; // in tab order
    virtual imaging::Document* activeDocument() const = 0;
    virtual VersionView* ActiveImageEnView() const = 0;
    virtual VersionView* viewOf(const imaging::Version* version) const = 0;
    // Shows a version of the active document with the window's view settings.
    virtual void activateVersion(VersionView* view) = 0;
    // A new tab with frame `frame` of a file, or a blank image.
    virtual VersionView* openDocument(const QString& path, int frame) = 0;
    virtual VersionView* newDocument(const QString& name, int width, int height, int body, const QColor& color,
                                     int dpi) = 0;
    // Opens the files in order, every frame of each, with the abort button shown; the button
    // stops the rest.
    virtual void openWithAbort(const QStringList& paths) = 0;
    // A new tab for a document made elsewhere (a recovered one); the tab owns it.
    virtual VersionView* addDocument(imaging::Document* document) = 0;

    // ---- services -----------------------------------------------------------------------
    virtual CommandRegistry& commands() = 0;
    virtual EditorFields& fields() = 0;
    virtual const AppFolders& appFolders() const = 0;
    virtual void saveSettings() = 0;
    // Puts a file at the top of Open Recent (and writes the list).
    virtual void UpdateRecenttems(const QString& path) = 0;
    // The status bar's progress (0 clears it).
    virtual void showProgress(int percent) = 0;
    // Registers a widget text (or hint) for translation; `suffix` ("...", ":") follows it.
    virtual void bindText(QWidget* w, const QString& english, const QString& suffix = {}) = 0;
    virtual void bindToolTip(QWidget* w, const QString& english) = 0;
    virtual QWidget* dialogParent() = 0;

    // ---- refresh routines (the shell connects them to the change signals; a subsystem
    // calls them only for state of its own, such as a list selection) ---------------------
    virtual void UpdateButtonStatus() = 0;
    virtual void UpdateStatusCaption(bool zoomOnly = false) = 0;
    virtual void UpdateHistoryList() = 0;
    virtual void lbVersionsUpdate() = 0;
};

} // namespace kv::editor
