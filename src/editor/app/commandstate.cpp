#include "editor/app/commandstate.h"

#include "editor/app/closetabsheet.h"
#include "editor/app/documenttabs.h"
#include "editor/app/mainform.h"
#include "editor/app/mainmenu.h"
#include "editor/app/titlebar.h"
#include "editor/app/translation.h"
#include "editor/document/versionview.h"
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
#include <QToolButton>

namespace kv::editor {

namespace {

using imaging::PixelFormat;

QAction* cmd(TQuintelMainForm& f, const char* name) { return f.commands().action(QLatin1String(name)); }

void enable(TQuintelMainForm& f, std::initializer_list<const char*> names, bool on) {
    for (const char* n : names)
        if (QAction* a = cmd(f, n)) a->setEnabled(on);
}

// Panel buttons and labels are looked up by name: the panels that own them are built by
// other parts of the window and may not exist yet.
void enableWidgets(TQuintelMainForm& f, std::initializer_list<const char*> names, bool on) {
    for (const char* n : names)
        for (QWidget* w : f.findChildren<QWidget*>(QLatin1String(n))) w->setEnabled(on);
}

int tag(const QAction* a) { return a->property("Tag").toInt(); }

bool hasKeyboardFocus(const TQuintelMainForm& f, const VersionView* v) {
    const QWidget* w = QApplication::focusWidget();
    if (!w || w->window() != &f) return false;
    for (const QWidget* p = w; p; p = p->parentWidget())
        if (p == v || p->objectName() == QLatin1String("ImageEnLayerMView1")) return true;
    return false;
}

bool clipboardHasImage() {
    const QMimeData* m = QApplication::clipboard()->mimeData();
    return m && (m->hasImage() || m->hasUrls());
}

const char* const kZoomFilterCommands[] = {
    "ActionZoomFilter_None", "ActionZoomFilter_Triangle", "ActionZoomFilter_Hermite", "ActionZoomFilter_Bell",
    "ActionZoomFilter_BSpline", "ActionZoomFilter_Lanczos3", "ActionZoomFilter_Mitchell",
    "ActionZoomFilter_NearestNeighbor", "ActionZoomFilter_Linear", "ActionZoomFilter_FastLinear",
    "ActionZoomFilter_Bilinear", "ActionZoomFilter_Bicubic", "ActionZoomFilter_ProjectBW",
    "ActionZoomFilter_ProjectWB", "ActionZoomFilter_NearestNeighborWIC", "ActionZoomFilter_BicubicWIC",
    "ActionZoomFilter_BilinearWIC", "ActionZoomFilter_FantWIC", "ActionZoomFilter_HighQualityBicubicWIC",
};

} // namespace

QString colorDepthText(int bits) {
    if (bits <= 0) return QStringLiteral(" - ");
    if (bits <= 16) return QString::number(qlonglong(1) << bits) + QLatin1Char(' ') + translate(QStringLiteral("Colors"));
    return QString::number(bits) + QLatin1Char(' ') + translate(QStringLiteral("Bit"));
}

void installViewCommands(TQuintelMainForm& f) {
    const struct { const char* name; int percent; } zooms[] = {
        {"ActionView_10", 10}, {"ActionView_25", 25}, {"ActionView_50", 50}, {"ActionView_75", 75},
        {"ActionView_100", 100}, {"ActionView_200", 200}, {"ActionView_500", 500}, {"ActionZoomToFit", 0},
    };
    for (const auto& z : zooms) {
        QAction* a = cmd(f, z.name);
        a->setProperty("Tag", z.percent);
        QObject::connect(a, &QAction::triggered, &f, [&f, a] { ActionView_10Execute(f, a); });
    }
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
    for (const char* m : {"ActionModeGrayScale8", "ActionModeRGB8", "ActionModeRGB24", "ActionModeRGB32", "ActionModeCMYK"})
        cmd(f, m)->setCheckable(true);
    QObject::connect(f.EdZoom, &QLineEdit::returnPressed, &f, [&f] { EdZoomKeyDown(f); });
    // The clipboard commands follow the keyboard focus. The registry is gone before the
    // window's widgets are, so no refresh runs on a window being destroyed.
    QObject::connect(qApp, &QApplication::focusChanged, &f.commands(), [&f] { f.UpdateButtonStatus(); });
    UpdateUnits(f);
}

void updateButtonStatus(TQuintelMainForm& f) {
    VersionView* v = f.ActiveImageEnView();
    const bool view = v != nullptr;
    CommandRegistry& c = f.commands();

    // 1. Whole categories follow the view, but a few commands stay available without one.
    for (const char* cat : {"Image", "View", "Layers", "Colors", "Filters", "AI", "ImageEn Layers"})
        for (QAction* a : c.inCategory(QLatin1String(cat))) {
            const QString n = a->objectName();
            if (n == QLatin1String("ActionAlwaysOnTop") || n == QLatin1String("ActionLanguage0") ||
                n == QLatin1String("ActionAI_APIKey"))
                continue;
            a->setEnabled(view);
        }

    // 3. The surround shows through while no document is open.
    QPalette p = f.palette();
    p.setColor(QPalette::Window, view ? QApplication::palette().color(QPalette::Button) : f.fBackgroundColor_Normal);
    f.setPalette(p);

    // 4. Individual rules.
    const imaging::Image* img = view ? &v->image() : nullptr;
    const imaging::LayerStack* layers = img ? &img->layers : nullptr;
    const int current = layers ? layers->currentIndex() : -1;
    const imaging::Layer* cur = layers ? layers->current() : nullptr;
    const bool isMask = cur && cur->isMask;
    const bool isPath = cur && cur->isPath();
    const int selectedLayers = layers ? layers->selectedCount() : 0;
    const bool canUndo = img && img->history.canUndo();
    const bool canRedo = img && img->history.canRedo();
    const bool hasSelection = img && !img->selection.isEmpty();
    const bool focus = view && hasKeyboardFocus(f, v);
    TCloseTabSheet* sheet = view ? f.pgcEditor->sheet(f.pgcEditor->currentIndex()) : nullptr;
    const int versions = sheet ? int(sheet->views().size()) : 0;
    const int versionIndex = sheet ? int(sheet->views().indexOf(v)) : -1;

    enableWidgets(f, {"btnHandTool", "btnSelectTool", "btnMeasureTool", "btnHorizonTool", "btnRetouchTool",
                      "btnHealingTool", "btnCloneTool", "btnShapeTool", "btnFillTool", "btnBrushTool",
                      "btnEraserTool", "btnColorPickerTool", "btnTextTool", "btnLineTool", "btnPencilTool",
                      "btnLayerAdd"}, view);
    enableWidgets(f, {"btnLayerRemove"}, view && current > 0);
    enable(f, {"ActionClose", "ActionSave", "ActionSaveAs", "ActionOpenAndPlace", "ActionPrinterSetup",
               "ActionPrinterPreview", "ActionGraphicLibrary", "ActionSaveAllToFolder", "ActionExportAllToFolder",
               "ActionCloseAll"}, view);
    enable(f, {"ActionUndo"}, canUndo);
    enableWidgets(f, {"btnHistoryFirst", "btnHistoryPrevious", "btnHistoryClear"}, canUndo);
    enable(f, {"ActionRedo"}, canRedo);
    enableWidgets(f, {"btnHistoryLast", "btnHistoryNext"}, canRedo);
    enable(f, {"ActionCut", "ActionCopy", "ActionClear"}, focus);
    enable(f, {"ActionPaste"}, focus && clipboardHasImage());
    enable(f, {"ActionLayerViaCut", "ActionLayerViaCopy", "ActionDetectObject", "ActionCropToSelection",
               "ActionBlurOutsideSelection0", "ActionDeselect", "ActionInvertSelection"}, hasSelection);
    enable(f, {"ActionSelectAll", "ActionBlend", "ActionFill", "ActionBorder", "ActionExportAs",
               "ActionClearHistory"}, view);
    enable(f, {"ActionEffects"}, view && !isMask && !isPath);
    enable(f, {"ActionLayerNew0"}, view);
    enable(f, {"ActionLayerDuplicate", "ActionLayerArrange0", "ActionLayerChangePosition"}, view && current > 0);
    enable(f, {"ActionLayerDuplicateInto"}, view && f.pgcEditor->count() > 1);
    enable(f, {"ActionLayerMaskSetThisLayerAsMask"}, view && current >= 1 && !isMask && !isPath);
    enable(f, {"ActionLayerUnsetThisMask"}, isMask);
    enable(f, {"ActionLayerConvertToPolyline"},
           cur && (cur->kind() == imaging::ielkShape || cur->kind() == imaging::ielkPolyline));
    enable(f, {"ActionLayerTransform0", "ActionLayerMaskAdd0"}, view && !isPath);
    enableWidgets(f, {"btnRotateLeft", "btnRotateRight", "btnRotateByAngle", "btnFlipHorizontal",
                      "btnFlipVertical", "btnResize", "btnCrop", "btnWarp", "btnPerspective", "btnRoundCorners"},
                  view && !isPath);
    enableWidgets(f, {"btnSetAsMainVersion"}, view && versionIndex > 0);
    enableWidgets(f, {"btAddVersion", "btnCreateVersionsUsingPresets"}, view);
    enableWidgets(f, {"btnRemoveVersion"}, view && versions > 1);
    f.lblStatusColorDepth->setEnabled(view);
    f.lblStatusSize->setEnabled(view);
    f.EdZoom->setEnabled(view);
    enableWidgets(f, {"btnPointerTool", "btnZoomTool", "btnCropTool", "btnWarpTool", "btnPolylineTool",
                      "btnPathTool"}, view);
    enableWidgets(f, {"SpeedButton49", "SpeedButton50"}, view && selectedLayers > 1);
    int alignTarget = 0;
    if (auto* list = f.findChild<QWidget*>(QStringLiteral("cmbAlignTarget"))) alignTarget = list->property("currentIndex").toInt();
    enableWidgets(f, {"SpeedButton43", "SpeedButton44", "SpeedButton45", "SpeedButton46", "SpeedButton47", "SpeedButton48"},
                  view && (selectedLayers > 1 || (selectedLayers == 1 && alignTarget == 1)));
    enableWidgets(f, {"lblAlignTarget", "cmbAlignTarget", "chTransformGrips", "chLockAspectRatio", "chSnapToGrid"}, view);
    bool snap = false;
    if (auto* box = f.findChild<QAbstractButton*>(QStringLiteral("chSnapToGrid"))) snap = box->isChecked();
    enableWidgets(f, {"lblGridCellSize", "edtGridCellSize", "btnGridCellSize"}, view && snap);
    f.btnTabsList->setVisible(f.pgcEditor->count() > 0);

    // 5. The colour mode of the background.
    if (layers && layers->background()) {
        const char* mode = nullptr;
        switch (layers->background()->bitmap.format()) {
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

void updateStatusCaption(TQuintelMainForm& f, bool zoomOnly) {
    VersionView* v = f.ActiveImageEnView();
    QString captionPart;
    if (v) {
        if (!zoomOnly) {
            const imaging::Image& img = v->image();
            const auto* bg = img.layers.background();
            const QString depth = colorDepthText(img.io.bitsPerSample * img.io.samplesPerPixel);
            const QString w = bg ? QString::number(bg->bitmap.width()) : QStringLiteral(" - ");
            const QString h = bg ? QString::number(bg->bitmap.height()) : QStringLiteral(" - ");
            f.lblStatusColorDepth->setText(QStringLiteral(" ") + formatS(translate(QStringLiteral("Color Depth: %s")), {depth}));
            f.lblStatusSize->setText(QStringLiteral(" ") + formatS(translate(QStringLiteral("Size: %s x %s")), {w, h}));
        }
        f.EdZoom->setText(QString::number(qRound(v->zoom())) + QStringLiteral("%"));
        captionPart = QFileInfo(v->TheFileName).completeBaseName() + QStringLiteral(" - ");
        const int i = f.pgcEditor->currentIndex();
        f.strCaptionAdd = i >= 0 ? f.pgcEditor->tabText(i) + QStringLiteral(" - ") : QString();
    } else {
        f.lblStatusColorDepth->setText(QStringLiteral(" ") + formatS(translate(QStringLiteral("Color Depth: %s")), {QStringLiteral("0")}));
        f.lblStatusSize->setText(QStringLiteral(" ") + formatS(translate(QStringLiteral("Size: %s x %s")), {QStringLiteral("0"), QStringLiteral("0")}));
        f.strCaptionAdd.clear();
    }
    const int captionRoom = f.DontTruncateTitlebarCaption ? -1
        : qMax(40, f.TitleBarPanel1->menuBar()->x() - f.TitleBarPanel1->icon()->geometry().right() - 8);
    f.TitleBarPanel1->setCaption(f.titleCaption(), captionRoom);
    f.setWindowTitle(captionPart + QLatin1String(kProductName));
    f.TitleBarPanel1->update();
}

void ActionView_10Execute(TQuintelMainForm& f, QAction* command) {
    VersionView* v = f.ActiveImageEnView();
    if (!v) return;
    if (tag(command) < 2) v->fit();
    else v->setZoom(tag(command));
    updateStatusCaption(f, true);
}

void ActionZoomFilter_NoneExecute(TQuintelMainForm& f, QAction* command) {
    command->setChecked(true);
    f.fZoomFilter = tag(command);
    if (VersionView* v = f.ActiveImageEnView()) {
        v->setZoomFilter(imaging::TResampleFilter(f.fZoomFilter));
        v->setDelayZoomFilter(true);
    }
}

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
    f.EdZoom->setText(QString::number(percent) + QStringLiteral("%"));
    v->setFocus();
}

void ActionRulersExecute(TQuintelMainForm& f) {
    QAction* a = cmd(f, "ActionRulers");
    f.fCurrentShowRulers = a->isChecked(); // the check mark has already been inverted
    if (VersionView* v = f.ActiveImageEnView()) v->setRulersVisible(f.fCurrentShowRulers);
}

void UpdateUnits(TQuintelMainForm& f) {
    QMenu* menu = runtimeSubmenu(f, QStringLiteral("ActionRulersUnits0"));
    menu->clear();
    for (QAction* a : f.commands().inCategory(QStringLiteral("Units"))) f.commands().remove(a->objectName());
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
    f.fCurrentShowRulersUnits = tag(item);
    item->setChecked(true);
    if (VersionView* v = f.ActiveImageEnView()) {
        v->setRulerUnits(widgets::RulerUnits(f.fCurrentShowRulersUnits));
        v->update();
    }
}

} // namespace kv::editor
