/*
 * Wires the view commands (zoom presets, zoom filters, rulers, ruler units, the zoom edit box) to
 * the main form and keeps every command's enabled state in step with the active document.
 * commandState takes one snapshot of the active view, its layer stack, history, selection,
 * keyboard focus and the clipboard. updateButtonStatus applies that snapshot: whole menu
 * categories first, then the per-command rules that installCommandRules registered, then the
 * status widgets and the colour-mode checks. updateStatusCaption refreshes the status labels, the
 * zoom box and the window title. installViewCommands looks its commands up without null checks, so
 * they must be registered before it runs.
 */
#include "editor/app/commandstate.h"

#include "editor/app/pagecontrol.h"
#include "editor/app/documenttabs.h"
#include "editor/app/mainform.h"
#include "editor/app/mainmenu.h"
#include "editor/app/titlebar.h"
#include "editor/services/translation.h"
#include "editor/document/versionview.h"
#include "imaging/document/document.h"
#include "imaging/image.h"
#include "widgets/imageview/rulers.h"

#include <QAbstractButton>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QTimer>
#include <QToolButton>
#include <algorithm>

namespace kv::editor {

namespace {

using imaging::PixelFormat;

// Looks a registered command up by name. Callers other than the colour-mode loop use the result
// unchecked, so the command must already exist.
QAction* cmd(TQuintelMainForm& f, const char* name) { return f.commands().action(QLatin1String(name)); }

// The integer kept in the action's "Tag" property: a zoom percent, a filter index or a ruler unit.
// It is 0 when the property was never set.
int tag(const QAction* a) { return a->property("Tag").toInt(); }

// True only when the focus widget sits in the main form and is the view, one of its descendants,
// or inside the widget named "ImageEnLayerMView1". Focus in another window, such as a dialog,
// counts as no focus, which disables cut, copy and paste.
bool hasKeyboardFocus(const TQuintelMainForm& f, const VersionView* v) {
    const QWidget* w = QApplication::focusWidget();
    if (!w || w->window() != &f) return false;
    for (const QWidget* p = w; p; p = p->parentWidget())
        if (p == v || p->objectName() == QLatin1String("ImageEnLayerMView1")) return true;
    return false;
}

// Accepts three kinds of clipboard content: Qt's own image, any MIME type starting with "image/",
// or any URLs.
bool clipboardHasImage() {
    const QMimeData* m = QApplication::clipboard()->mimeData();
    if (!m) return false;
    // Another program's image comes as encoded bytes (image/png, ...), not as Qt's own image.
    const QStringList formats = m->formats();
    const bool encoded = std::any_of(formats.begin(), formats.end(), [](const QString& f) { return f.startsWith(QLatin1String("image/")); });
    return m->hasImage() || encoded || m->hasUrls();
}

// An entry's index becomes its tag, which is stored in fZoomFilter and cast straight to
// TResampleFilter. Reordering this list therefore changes which filter each command selects and
// which one is checked at start.
const char* const kZoomFilterCommands[] = {
    "ActionZoomFilter_None", "ActionZoomFilter_Triangle", "ActionZoomFilter_Hermite", "ActionZoomFilter_Bell",
    "ActionZoomFilter_BSpline", "ActionZoomFilter_Lanczos3", "ActionZoomFilter_Mitchell",
    "ActionZoomFilter_NearestNeighbor", "ActionZoomFilter_Linear", "ActionZoomFilter_FastLinear",
    "ActionZoomFilter_Bilinear", "ActionZoomFilter_Bicubic", "ActionZoomFilter_ProjectBW",
    "ActionZoomFilter_ProjectWB", "ActionZoomFilter_NearestNeighborWIC", "ActionZoomFilter_BicubicWIC",
    "ActionZoomFilter_BilinearWIC", "ActionZoomFilter_FantWIC", "ActionZoomFilter_HighQualityBicubicWIC",
};

} // namespace

// Up to 16 bits gives a count of colours, above that a bit count. For example, 8 gives "256
// Colors", 16 gives "65536 Colors", 24 gives "24 Bit", and 0 or less gives " - ". The shift is
// done in qlonglong so that 1 << 16 cannot overflow.
QString colorDepthText(int bits) {
    if (bits <= 0) return QStringLiteral(" - ");
    if (bits <= 16) return QString::number(qlonglong(1) << bits) + QLatin1Char(' ') + translate(QStringLiteral("Colors"));
    return QString::number(bits) + QLatin1Char(' ') + translate(QStringLiteral("Bit"));
}

void installViewCommands(TQuintelMainForm& f) {
    // Zoom to fit carries tag 0, which ActionView_10Execute turns into a fit, because it treats
    // any tag below 2 as fit.
    const struct { const char* name; int percent; } zooms[] = {
        {"ActionView_10", 10}, {"ActionView_25", 25}, {"ActionView_50", 50}, {"ActionView_75", 75},
        {"ActionView_100", 100}, {"ActionView_200", 200}, {"ActionView_500", 500}, {"ActionZoomToFit", 0},
    };
    for (const auto& z : zooms) {
        QAction* a = cmd(f, z.name);
        a->setProperty("Tag", z.percent);
        // Each lambda captures its own action, so one handler serves every preset by reading that
        // action's tag.
        QObject::connect(a, &QAction::triggered, &f, [&f, a] { ActionView_10Execute(f, a); });
    }
    // An exclusive group, so checking one filter unchecks the others. The check at start comes
    // from the stored fZoomFilter index.
    auto* group = new QActionGroup(&f);
    group->setObjectName(QStringLiteral("ZoomFilterGroup"));
    group->setExclusive(true);
    for (int i = 0; i < int(std::size(kZoomFilterCommands)); ++i) {
        QAction* a = cmd(f, kZoomFilterCommands[i]);
        a->setProperty("Tag", i);
        a->setCheckable(true);
        a->setChecked(i == f.fZoomFilter);
        group->addAction(a);
        QObject::connect(a, &QAction::triggered, &f, [&f, a] { ActionZoomFilter_NoneExecute(f, a); });
    }
    QAction* rulers = cmd(f, "ActionRulers");
    rulers->setCheckable(true);
    rulers->setChecked(f.fCurrentShowRulers);
    QObject::connect(rulers, &QAction::triggered, &f, [&f] { ActionRulersExecute(f); });
    // These mode commands only become checkable here and get no handler; updateButtonStatus sets
    // their checks from the background's pixel format.
    for (const char* m : {"ActionModeGrayScale8", "ActionModeRGB8", "ActionModeRGB24", "ActionModeRGB32", "ActionModeCMYK"})
        cmd(f, m)->setCheckable(true);
    QObject::connect(f.EdZoom, &QLineEdit::returnPressed, &f, [&f] { EdZoomKeyDown(f); });
    // The clipboard commands follow the keyboard focus. The refresh runs from the event loop,
    // never inside the focus change itself: focus moves while a dialog or a window is being
    // destroyed, and nothing may look at widgets half gone. The registry is gone before the
    // window's widgets are, so no queued refresh outlives the window.
    auto* refresh = new QTimer(&f.commands());
    refresh->setSingleShot(true);
    refresh->setInterval(0);
    QObject::connect(refresh, &QTimer::timeout, &f.commands(), [&f] { f.UpdateButtonStatus(); });
    // Restarting a single-shot, zero-interval timer folds several focus changes made in one pass
    // into a single refresh.
    QObject::connect(qApp, &QApplication::focusChanged, refresh, [refresh] { refresh->start(); });
    // Builds the units submenu for the first time; UpdateUnits empties and rebuilds it on each
    // call.
    UpdateUnits(f);
}

namespace {

// The enabling rules, one row per command or panel button. A rule whose button is not
// registered (no panel has made it) applies from the moment the command is registered.
struct RuleRow {
    // Command or panel-button names that share one rule.
    std::initializer_list<const char*> names;
    // Evaluated against a CommandState snapshot; its result becomes the enabled state.
    bool (*rule)(const CommandState&);
};

// Layer index 0 is kept out of reach of removal, duplication and reordering, which all need
// currentLayer above 0. Bring forward also needs a layer above the current one, and send backward
// needs currentLayer above 1. Example with 3 layers and current 1: forward is allowed (1 < 2),
// backward is not (1 > 1 fails).
const RuleRow kRules[] = {
    {{"btnHandTool", "btnSelectTool", "btnMeasureTool", "btnHorizonTool", "btnRetouchTool", "btnHealingTool",
      "btnCloneTool", "btnShapeTool", "btnFillTool", "btnBrushTool", "btnEraserTool", "btnColorPickerTool",
      "btnTextTool", "btnLineTool", "btnPencilTool", "btnLayerAdd"},
     [](const CommandState& s) { return s.view; }},
    {{"btnLayerRemove", "ImageEnViewLayersRemoveCurrent1"}, [](const CommandState& s) { return s.view && s.currentLayer > 0; }},
    {{"ActionNewLayer"}, [](const CommandState& s) { return s.view && s.layerCount > 0; }},
    {{"IELayerConvertToImageLayer1"}, [](const CommandState& s) { return s.view && s.selectedHaveNonImage; }},
    {{"ImageEnViewLayersGroup1", "ImageEnViewLayersMerge1"}, [](const CommandState& s) { return s.view && s.selectedLayers > 1; }},
    {{"ImageEnViewLayersUngroup1"}, [](const CommandState& s) { return s.view && s.selectedHaveGroup; }},
    {{"ImageEnViewLayersMoveBringToFront1", "ImageEnViewLayersMoveBringForward1"},
     [](const CommandState& s) { return s.view && s.currentLayer > 0 && s.currentLayer < s.layerCount - 1; }},
    {{"ImageEnViewLayersMoveSendBackward1", "ImageEnViewLayersMoveSendToBack1"},
     [](const CommandState& s) { return s.view && s.currentLayer > 1; }},
    {{"ImageEnViewLayersSelectAll1", "ActionConvertBackgroundToLayer"}, [](const CommandState& s) { return s.view && s.layerCount > 0; }},
    {{"ImageEnViewLayersDeselectAll1", "ImageEnViewLayersDeselectAll2"}, [](const CommandState& s) { return s.view && s.selectedLayers > 0; }},
    {{"ActionMergeAll"}, [](const CommandState& s) { return s.view && s.layerCount > 1; }},
    {{"ActionClose", "ActionSave", "ActionSaveAs", "ActionOpenAndPlace", "ActionPrinterSetup", "ActionPrinterPreview",
      "ActionGraphicLibrary", "ActionSaveAllToFolder", "ActionExportAllToFolder", "ActionCloseAll"},
     [](const CommandState& s) { return s.view; }},
    {{"ActionUndo", "btnHistoryFirst", "btnHistoryPrevious", "btnHistoryClear"},
     [](const CommandState& s) { return s.canUndo; }},
    {{"ActionRedo", "btnHistoryLast", "btnHistoryNext"}, [](const CommandState& s) { return s.canRedo; }},
    {{"ActionCut", "ActionCopy", "ActionClear"}, [](const CommandState& s) { return s.viewHasFocus; }},
    {{"ActionPaste"}, [](const CommandState& s) { return s.viewHasFocus && s.clipboardHasImage; }},
    {{"ActionLayerViaCut", "ActionLayerViaCopy", "ActionDetectObject", "ActionCropToSelection",
      "ActionBlurOutsideSelection0", "ActionDeselect", "ActionInvertSelection"},
     [](const CommandState& s) { return s.hasSelection; }},
    {{"ActionSelectAll", "ActionBlend", "ActionFill", "ActionBorder", "ActionExportAs", "ActionClearHistory"},
     [](const CommandState& s) { return s.view; }},
    {{"ActionEffects"}, [](const CommandState& s) { return s.view && !s.currentIsMask && !s.currentIsPath; }},
    {{"ActionLayerNew0"}, [](const CommandState& s) { return s.view; }},
    {{"ActionLayerDuplicate", "ActionLayerArrange0", "ActionLayerChangePosition"},
     [](const CommandState& s) { return s.view && s.currentLayer > 0; }},
    {{"ActionLayerDuplicateInto"}, [](const CommandState& s) { return s.view && s.documents > 1; }},
    {{"ActionLayerMaskSetThisLayerAsMask"},
     [](const CommandState& s) { return s.view && s.currentLayer >= 1 && !s.currentIsMask && !s.currentIsPath; }},
    {{"ActionLayerUnsetThisMask"}, [](const CommandState& s) { return s.currentIsMask; }},
    {{"ActionLayerConvertToPolyline"},
     [](const CommandState& s) { return s.currentLayerKind == imaging::ielkShape || s.currentLayerKind == imaging::ielkPolyline; }},
    {{"ActionLayerTransform0", "ActionLayerMaskAdd0", "btnRotateLeft", "btnRotateRight", "btnRotateByAngle",
      "btnFlipHorizontal", "btnFlipVertical", "btnResize", "btnCrop", "btnWarp", "btnPerspective", "btnRoundCorners"},
     [](const CommandState& s) { return s.view && !s.currentIsPath; }},
    {{"btnSetAsMainVersion"}, [](const CommandState& s) { return s.view && s.versionIndex > 0; }},
    {{"btAddVersion", "btnCreateVersionsUsingPresets"}, [](const CommandState& s) { return s.view; }},
    {{"btnRemoveVersion"}, [](const CommandState& s) { return s.view && s.versions > 1; }},
    {{"btnCursorTool", "btnZoomTool", "btnCropAreaTool", "btnWarpAreaTool", "btnPolylineTool", "btnPathTool"},
     [](const CommandState& s) { return s.view; }},
    {{"SpeedButton49", "SpeedButton50"}, [](const CommandState& s) { return s.view && s.selectedLayers > 1; }},
    {{"SpeedButton43", "SpeedButton44", "SpeedButton45", "SpeedButton46", "SpeedButton47", "SpeedButton48"},
     [](const CommandState& s) { return s.view && (s.selectedLayers > 1 || (s.selectedLayers == 1 && s.alignTarget == 1)); }},
    {{"lblAlignTarget", "cmbAlignTarget", "chTransformGrips", "chLockAspectRatio", "chSnapToGrid"},
     [](const CommandState& s) { return s.view; }},
    {{"lblCellSize", "EdCellSize", "sbCellSize"}, [](const CommandState& s) { return s.view && s.snapToGrid; }},
};

// Whole menus follow the view, but for these commands.
const char* const kViewCategories[] = {"Image", "View", "Layers", "Colors", "Filters", "AI", "ImageEn Layers"};
// These names keep whatever their own rules decide even when no view is open; they are matched by
// object name.
const char* const kAlwaysAvailable[] = {"ActionAlwaysOnTop", "ActionLanguage0", "ActionAI_APIKey"};

} // namespace

// Registers each name's rule with the registry once. The rules are only evaluated later, when
// updateButtonStatus passes a snapshot.
void installCommandRules(CommandRegistry& commands) {
    for (const RuleRow& row : kRules)
        for (const char* n : row.names) commands.setEnabledWhen(QLatin1String(n), row.rule);
}

// With no active view it returns early, so every field except view, documents and
// clipboardHasImage keeps CommandState's default.
CommandState commandState(TQuintelMainForm& f) {
    CommandState s;
    VersionView* v = f.ActiveImageEnView();
    s.view = v != nullptr;
    s.documents = f.pgcEditor->count();
    s.clipboardHasImage = clipboardHasImage();
    if (!v) return s;
    const imaging::Image& img = v->image();
    const imaging::LayerStack& layers = img.layers;
    s.currentLayer = layers.currentIndex();
    if (const imaging::Layer* cur = layers.current()) {
        s.currentLayerKind = cur->kind();
        s.currentIsMask = cur->isMask;
        s.currentIsPath = cur->isPath();
    }
    s.selectedLayers = layers.selectedCount();
    s.layerCount = layers.count();
    // When no layer is selected, the current layer stands in. The group and non-image flags then
    // describe that layer alone.
    for (int i : layers.resolve(s.selectedLayers ? imaging::kSelectedLayers : imaging::kCurrentLayer)) {
        s.selectedHaveGroup = s.selectedHaveGroup || layers.layer(i).groupIndex != 0;
        s.selectedHaveNonImage = s.selectedHaveNonImage || !layers.layer(i).isImage();
    }
    s.canUndo = img.history.canUndo();
    s.canRedo = img.history.canRedo();
    s.hasSelection = !img.selection.isEmpty();
    s.viewHasFocus = hasKeyboardFocus(f, v);
    if (const imaging::Document* doc = v->document()) {
        s.versions = doc->count();
        // Index 0 is the main version, so btnSetAsMainVersion is only enabled for a later version.
        s.versionIndex = doc->indexOf(v->version());
    }
    s.snapToGrid = img.options.snapToGrid;
    return s;
}

// Computes the snapshot once and uses it for all four steps, so every command sees the same state.
// The category pass runs before the per-command rules are applied.
void updateButtonStatus(TQuintelMainForm& f) {
    const CommandState s = commandState(f);
    CommandRegistry& c = f.commands();

    // 1. Whole categories follow the view, but a few commands stay available without one.
    for (const char* cat : kViewCategories)
        for (QAction* a : c.inCategory(QLatin1String(cat)))
            if (std::find_if(std::begin(kAlwaysAvailable), std::end(kAlwaysAvailable),
                             [a](const char* n) { return a->objectName() == QLatin1String(n); }) == std::end(kAlwaysAvailable))
                a->setEnabled(s.view);

    // 2. The surround shows through while no document is open.
    QPalette p = f.palette();
    // With a view the window takes the application's button colour; without one it takes
    // fBackgroundColor_Normal.
    p.setColor(QPalette::Window, s.view ? QApplication::palette().color(QPalette::Button) : f.fBackgroundColor_Normal);
    f.setPalette(p);

    // 3. The rules of each command.
    c.updateEnabled(s);
    f.lblStatusColorDepth->setEnabled(s.view);
    f.lblStatusSize->setEnabled(s.view);
    f.EdZoom->setEnabled(s.view);
    // The tab-list button is hidden rather than disabled while no document is open.
    f.btnTabsList->setVisible(s.documents > 0);

    // 4. The colour mode of the background.
    const VersionView* v = f.ActiveImageEnView();
    // Runs only when there is a view with a background layer; otherwise the mode checks are left
    // as they were.
    if (const auto* bg = v ? v->image().layers.background() : nullptr) {
        const char* mode = nullptr;
        switch (bg->bitmap.format()) {
        case PixelFormat::ie8p: mode = "ActionModeRGB8"; break;
        case PixelFormat::ie8g: mode = "ActionModeGrayScale8"; break;
        case PixelFormat::ie24RGB: mode = "ActionModeRGB24"; break;
        case PixelFormat::ieCMYK: mode = "ActionModeCMYK"; break;
        case PixelFormat::ie32RGB: mode = "ActionModeRGB32"; break;
        default: break;
        }
        for (const char* m : {"ActionModeGrayScale8", "ActionModeRGB8", "ActionModeRGB24", "ActionModeRGB32", "ActionModeCMYK"})
            if (QAction* a = cmd(f, m)) a->setChecked(mode && qstrcmp(m, mode) == 0);
    }
}

namespace {
// Rounds to a whole percent, for example 33.3 becomes "33%".
QString zoomText(const VersionView& v) { return QString::number(qRound(v.zoom())) + QStringLiteral("%"); }
} // namespace

// With zoomOnly set, the depth and size labels keep their text; zoom commands use this so that
// only the zoom box and the title are refreshed.
void updateStatusCaption(TQuintelMainForm& f, bool zoomOnly) {
    VersionView* v = f.ActiveImageEnView();
    QString captionPart;
    if (v) {
        if (!zoomOnly) {
            const imaging::Image& img = v->image();
            const auto* bg = img.layers.background();
            // Depth is bitsPerSample times samplesPerPixel: 8 × 3 gives "24 Bit", and 8 × 1 gives
            // "256 Colors".
            const QString depth = colorDepthText(img.io.bitsPerSample * img.io.samplesPerPixel);
            const QString w = bg ? QString::number(bg->bitmap.width()) : QStringLiteral(" - ");
            const QString h = bg ? QString::number(bg->bitmap.height()) : QStringLiteral(" - ");
            f.lblStatusColorDepth->setText(QStringLiteral(" ") + formatS(translate(QStringLiteral("Color Depth: %s")), {depth}));
            f.lblStatusSize->setText(QStringLiteral(" ") + formatS(translate(QStringLiteral("Size: %s x %s")), {w, h}));
        }
        f.EdZoom->setText(zoomText(*v));
        captionPart = QFileInfo(v->TheFileName()).completeBaseName() + QStringLiteral(" - ");
        const int i = f.pgcEditor->currentIndex();
        // Keeps the current tab's text followed by " - ", or nothing when no tab is current.
        f.strCaptionAdd = i >= 0 ? f.pgcEditor->tabText(i) + QStringLiteral(" - ") : QString();
    } else {
        f.lblStatusColorDepth->setText(QStringLiteral(" ") + formatS(translate(QStringLiteral("Color Depth: %s")), {QStringLiteral("0")}));
        f.lblStatusSize->setText(QStringLiteral(" ") + formatS(translate(QStringLiteral("Size: %s x %s")), {QStringLiteral("0"), QStringLiteral("0")}));
        f.strCaptionAdd.clear();
    }
    // -1 means the caption is not truncated. Otherwise the room is the gap between the icon's
    // right edge and the menu bar, less 8 pixels, and never below 40. For example, an icon ending
    // at 30 and a menu bar at 200 give 162.
    const int captionRoom = f.DontTruncateTitlebarCaption ? -1
        : qMax(40, f.TitleBarPanel1->menuBar()->x() - f.TitleBarPanel1->icon()->geometry().right() - 8);
    f.TitleBarPanel1->setCaption(f.titleCaption(), captionRoom);
    // The file's complete base name, then the product name; with no view the product name stands
    // alone.
    f.setWindowTitle(captionPart + QLatin1String(kProductName));
    f.TitleBarPanel1->update();
}

void ActionView_10Execute(TQuintelMainForm& f, QAction* command) {
    VersionView* v = f.ActiveImageEnView();
    if (!v) return;
    // Tag 0 (Zoom to fit) fits the view; any other tag is a percent.
    if (tag(command) < 2) v->fit();
    else v->setZoom(tag(command));
    updateStatusCaption(f, true);
}

void ActionZoomFilter_NoneExecute(TQuintelMainForm& f, QAction* command) {
    // Checking the action again keeps the exclusive group showing this filter, and fZoomFilter
    // remembers it for later views.
    command->setChecked(true);
    f.fZoomFilter = tag(command);
    if (VersionView* v = f.ActiveImageEnView()) {
        v->setZoomFilter(imaging::TResampleFilter(f.fZoomFilter));
        v->setDelayZoomFilter(true);
    }
}

// Accepts "150", "150%" or "150 %", because the text is trimmed again after the "%" is cut off.
// Empty text, a lone "%", non-numbers, zero and negative values leave the zoom unchanged.
void EdZoomKeyDown(TQuintelMainForm& f) {
    VersionView* v = f.ActiveImageEnView();
    if (!v) return;
    QString s = f.EdZoom->text().trimmed();
    if (s.isEmpty() || s == QLatin1String("%")) return;
    if (s.endsWith(QLatin1Char('%'))) s.chop(1);
    bool ok = false;
    const int percent = s.trimmed().toInt(&ok);
    if (!ok || percent <= 0) return;
    v->setZoom(percent);
    f.EdZoom->setText(zoomText(*v)); // the view may have clamped it
    // Focus goes back to the view, so the focus-driven refresh sees the view focused again.
    v->setFocus();
}

void ActionRulersExecute(TQuintelMainForm& f) {
    QAction* a = cmd(f, "ActionRulers");
    f.fCurrentShowRulers = a->isChecked(); // the check mark has already been inverted
    // The choice is remembered even when no view is open.
    if (VersionView* v = f.ActiveImageEnView()) v->setRulersVisible(f.fCurrentShowRulers);
}

// Can be called again: it empties the menu, removes the previous Units commands from the registry
// and deletes the old group before adding one checkable command per ruler unit. Repeated calls
// therefore never duplicate entries.
void UpdateUnits(TQuintelMainForm& f) {
    QMenu* menu = runtimeSubmenu(f, QStringLiteral("ActionRulersUnits0"));
    menu->clear();
    for (QAction* a : f.commands().inCategory(QStringLiteral("Units"))) f.commands().remove(a->objectName());
    // The group is a child of the menu, so findChild finds the group from the previous build.
    delete menu->findChild<QActionGroup*>();
    auto* group = new QActionGroup(menu);
    group->setExclusive(true);
    for (int u = 0; u < widgets::kRulerUnitsCount; ++u) {
        QAction* a = f.commands().add(QStringLiteral("ActionRulersUnits_%1").arg(u), QStringLiteral("Units"),
                                      widgets::rulerUnitName(widgets::RulerUnits(u)));
        a->setProperty("Tag", u);
        a->setCheckable(true);
        a->setChecked(u == f.fCurrentShowRulersUnits);
        group->addAction(a);
        QObject::connect(a, &QAction::triggered, &f, [&f, a] { UnitsMenuItemClick(f, a); });
        menu->addAction(a);
    }
}

void UnitsMenuItemClick(TQuintelMainForm& f, QAction* item) {
    // The tag is the unit's index. The view is recomposited so that its rulers are redrawn in the
    // new units.
    f.fCurrentShowRulersUnits = tag(item);
    item->setChecked(true);
    if (VersionView* v = f.ActiveImageEnView()) {
        v->setRulerUnits(widgets::RulerUnits(f.fCurrentShowRulersUnits));
        v->recomposite();
    }
}

} // namespace kv::editor
