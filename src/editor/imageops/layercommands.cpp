/*
 * Implements the layer commands. install registers each menu entry with the command registry and
 * binds it to a handler. Most handlers go through editActive, which checks a precondition on the
 * active version's image and only then records one undo entry through Version::edit and refreshes
 * the layer panel. ImageEnViewNewLayer applies the new-layer defaults and tool options inside
 * those edits. Layer-from-selection and arrange first try the change on a copy of the stack, so a
 * no-op records nothing. The Duplicate Into menu is rebuilt from the open documents and holds each
 * target through a QPointer.
 */
#include "editor/imageops/layercommands.h"

#include "editor/document/versionview.h"
#include "editor/services/commands.h"
#include "editor/services/editorcontext.h"
#include "editor/services/translation.h"
#include "imaging/document/document.h"
#include "imaging/document/version.h"
#include "imaging/image.h"
#include "imaging/layers/layerops.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>
#include <algorithm>

namespace kv::editor {

using namespace imaging;

namespace {

// Fixed captions are stored as written. Translated ones go through the lookup at the moment they
// are recorded.
QString fixed(const char* caption) { return QString::fromLatin1(caption); }
QString translated(const char* caption) { return translate(QString::fromLatin1(caption)); }

ColorRef ref(const QColor& c) { return fromQColor(c); }

// Packs the four style booleans into LayerFont bit flags; for example, bold plus underline gives
// Bold|Underline.
uint8_t fontStyle(const FontStyles& s) {
    return uint8_t((s.bold ? LayerFont::Bold : 0) | (s.italic ? LayerFont::Italic : 0) |
                   (s.underline ? LayerFont::Underline : 0) | (s.strikeOut ? LayerFont::StrikeOut : 0));
}

// Pins out-of-range option values to the ends of the enum: with count 5, -3 becomes 0 and 9
// becomes 4.
template <class E> E clampedEnum(int v, int count) { return E(std::clamp(v, 0, count - 1)); }

} // namespace

TLayerCommands::TLayerCommands(EditorContext& form, QObject* parent) : QObject(parent), m_form(form) {}

// Null when no view is active; every handler checks this first.
Version* TLayerCommands::activeVersion() const {
    VersionView* v = m_form.ActiveImageEnView();
    return v ? v->version() : nullptr;
}

// Refuses in order: no version, an empty stack, then the caller's predicate. A refusal records
// nothing and skips the panel refresh. The return value tells whether the edit ran.
bool TLayerCommands::editActive(const QString& caption, const std::function<bool(const Image&)>& possible,
                                const std::function<void(Image&)>& change) {
    Version* v = activeVersion();
    if (!v || v->image().layers.isEmpty() || !possible(v->image())) return false;
    v->edit(caption, change);
    // Runs after the edit, so the panel reads the changed stack.
    UpdateOperationAndOpacityControls();
    return true;
}

// Several ids share a handler: ActionNewLayer and btnLayerAdd, and the two remove entries. The two
// Deselect All entries differ only in the cancelEditor flag.
void TLayerCommands::install() {
    CommandRegistry& c = m_form.commands();
    const QString layers = QStringLiteral("Layers"), il = QStringLiteral("ImageEn Layers");
    c.add(QStringLiteral("ActionNewLayer"), layers, QStringLiteral("Empty Layer"), [this] { btnLayerAddClick(); });
    c.add(QStringLiteral("btnLayerAdd"), layers, QStringLiteral("Add Layer"), [this] { btnLayerAddClick(); });
    c.add(QStringLiteral("ActionLayerViaCopy"), layers, QStringLiteral("Layer Via Copy"), [this] { ActionLayerViaCopyExecute(); });
    c.add(QStringLiteral("ActionLayerViaCut"), layers, QStringLiteral("Layer Via Cut"), [this] { ActionLayerViaCutExecute(); });
    c.add(QStringLiteral("ActionLayerDuplicate"), layers, QStringLiteral("Duplicate"), [this] { ActionLayerDuplicateExecute(); });
    c.add(QStringLiteral("ImageEnViewLayersRemoveCurrent1"), il, QStringLiteral("Remove"), [this] { btnLayerRemoveClick(); });
    c.add(QStringLiteral("btnLayerRemove"), layers, QStringLiteral("Remove Layer"), [this] { btnLayerRemoveClick(); });
    c.add(QStringLiteral("IELayerConvertToImageLayer1"), il, QStringLiteral("Convert to Image"), [this] { ConvertToImageLayerExecute(); });
    c.add(QStringLiteral("ImageEnViewLayersGroup1"), il, QStringLiteral("Group Layers"), [this] { GroupExecute(); });
    c.add(QStringLiteral("ImageEnViewLayersUngroup1"), il, QStringLiteral("Ungroup Layers"), [this] { UngroupExecute(); });
    c.add(QStringLiteral("ImageEnViewLayersMerge1"), il, QStringLiteral("Merge Layers"), [this] { MergeExecute(); });
    c.add(QStringLiteral("ImageEnViewLayersMoveBringToFront1"), il, QStringLiteral("Bring to Front"),
          [this] { ArrangeExecute(Arrange::BringToFront); });
    c.add(QStringLiteral("ImageEnViewLayersMoveBringForward1"), il, QStringLiteral("Bring Forward"),
          [this] { ArrangeExecute(Arrange::BringForward); });
    c.add(QStringLiteral("ImageEnViewLayersMoveSendBackward1"), il, QStringLiteral("Send Backward"),
          [this] { ArrangeExecute(Arrange::SendBackward); });
    c.add(QStringLiteral("ImageEnViewLayersMoveSendToBack1"), il, QStringLiteral("Send to Back"),
          [this] { ArrangeExecute(Arrange::SendToBack); });
    c.add(QStringLiteral("ImageEnViewLayersSelectAll1"), il, QStringLiteral("Select All"), [this] { SelectAllExecute(); });
    c.add(QStringLiteral("ImageEnViewLayersDeselectAll1"), il, QStringLiteral("Deselect All"), [this] { DeselectAllExecute(false); });
    c.add(QStringLiteral("ImageEnViewLayersDeselectAll2"), il, QStringLiteral("Deselect All"), [this] { DeselectAllExecute(true); });
    c.add(QStringLiteral("ActionConvertBackgroundToLayer"), QStringLiteral("Image"), QStringLiteral("Convert Background To Layer"),
          [this] { ActionConvertBackgroundToLayerExecute(); });
    c.add(QStringLiteral("ActionMergeAll"), QStringLiteral("Image"), QStringLiteral("Merge All"), [this] { ActionMergeAllExecute(); });
    c.add(QStringLiteral("ActionCopyToNewLayer"), QStringLiteral("Edit"), QStringLiteral("Copy To New Layer"),
          [this] { ActionCopyToNewLayerExecute(); });
    c.add(QStringLiteral("ActionCutToNewLayer"), QStringLiteral("Edit"), QStringLiteral("Cut To New Layer"),
          [this] { ActionCutToNewLayerExecute(); });
}

// ---- new layers -----------------------------------------------------------------------------

void TLayerCommands::CheckAndCorrectPixelFormatOfLayer(LayerStack& stack, int index) {
    correctPixelFormat(stack, index);
}

void TLayerCommands::ImageEnViewNewLayer(Image& img, int index) {
    LayerStack& s = img.layers;
    // An out-of-range index, such as the negative result createLayerFromSelection gives on a miss,
    // returns here with nothing changed.
    if (index < 0 || index >= s.count()) return;
    Layer& l = s.layer(index);
    l.visible = true;
    l.visibleBox = transformGrips();
    l.selectable = true;
    // Only the background at index 0 starts locked.
    l.locked = index == 0;
    // A polyline made while the path tool is down becomes a path. This is decided before the
    // shadow defaults, so paths keep theirs.
    const bool path = l.kind() == ielkPolyline && pathToolDown();
    if (index > 0) {
        CheckAndCorrectPixelFormatOfLayer(s, index);
        if (!path) {
            // The soft shadow is reset to disabled with fixed sizes and black. The inner glow
            // keeps its offsets and intensity and only gets disabled, size 10 and white.
            l.softShadow = SoftShadow{false, 10, 10, 10, 90, qRgb(0, 0, 0)};
            l.innerGlow = SoftShadow{false, 10, l.innerGlow.offsetX, l.innerGlow.offsetY, l.innerGlow.intensity, qRgb(255, 255, 255)};
        }
    }
    // Layers made by pasting or moving keep what they came with.
    if (cursorToolDown()) {
        UpdateOperationAndOpacityControls();
        return;
    }
    const ToolSettings& t = m_form.fields().tools;
    // Image layers keep their aspect-ratio lock; every other kind is unlocked.
    if (!l.isImage()) l.aspectRatioLocked = false;
    // The dynamic_cast chain picks the vector kind. A layer that matches none of the four kinds
    // gets no tool options.
    if (auto* tl = dynamic_cast<TextLayer*>(&l)) {
        // Text type 1 means formatted text, which takes only the formatted font settings. Any
        // other value takes the header font together with its fill colors, gradient and border.
        tl->enableFormatting = t.fCurrentTextType == 1;
        if (!tl->enableFormatting) {
            tl->font.color = ref(t.fCurrentText_HeaderFontColor1);
            // The height is stored negated: a tool size of 12 gives -12.
            tl->font.height = -t.fCurrentText_HeaderFontSize;
            tl->font.name = t.fCurrentText_HeaderFontName;
            tl->textStyling.fillColor2 = ref(t.fCurrentText_HeaderFontColor2);
            tl->textStyling.fillGradient = clampedEnum<TIEGDIPlusGradient>(t.fCurrentText_HeaderFontGradient, kGradientCount);
            tl->font.style = fontStyle(t.fCurrentText_HeaderFontStyle);
            tl->textStyling.borderWidth = t.fCurrentText_HeaderFontBorder;
            tl->textStyling.borderColor = ref(t.fCurrentText_HeaderFontBorderColor);
            const int fill = t.fCurrentText_HeaderFontFilledByColor ? 255 : 0;
            // Filled-by-color sets both fill transparencies to 255; otherwise both are set to 0.
            tl->textStyling.fillTransparency1 = tl->textStyling.fillTransparency2 = fill;
        } else {
            tl->font.color = ref(t.fCurrentText_FormattedFontColor);
            tl->font.height = -t.fCurrentText_FormattedFontSize;
            tl->font.name = t.fCurrentText_FormattedFontName;
            tl->font.style = fontStyle(t.fCurrentText_FormattedFontStyle);
        }
    } else if (auto* sl = dynamic_cast<ShapeLayer*>(&l)) {
        sl->shape = clampedEnum<TIEShape>(t.fCurrentShape, kShapeCount);
        sl->borderColor = ref(t.fCurrentShapeBorderColor);
        sl->borderWidth = t.fCurrentShapeBorderWidth;
        sl->fillColor = ref(t.fCurrentShapeFillColor1);
        // The fill opacity here is only ever 1 or 0, taken from the filled-by-color option.
        sl->fillOpacity = t.fCurrentShapeFilledByColor ? 1 : 0;
        sl->fillColor2 = ref(t.fCurrentShapeFillColor2);
        sl->fillGradient = clampedEnum<TIEGDIPlusGradient>(t.fCurrentShapeGradient, kGradientCount);
    } else if (auto* ll = dynamic_cast<LineLayer*>(&l)) {
        ll->lineColor = ref(t.fCurrentLineColor);
        ll->lineWidth = t.fCurrentLineWidth;
        ll->lineStyle = clampedEnum<TIEGPPenStyle>(t.fCurrentLineStyle, kPenStyleCount);
        ll->endShape = clampedEnum<TIELineEndShape>(t.fCurrentLineEndShape, kLineEndShapeCount);
        ll->startShape = clampedEnum<TIELineEndShape>(t.fCurrentLineStartShape, kLineEndShapeCount);
        // The curve is 100 divided by the curve size: a size of 4 gives 25.0. A size of 0 gives 0
        // instead of a division by zero.
        ll->curve = t.fCurrentLineCurveSize != 0 ? 100.0 / t.fCurrentLineCurveSize : 0;
        ll->endShapeSize = t.fCurrentLineShapeSize;
        ll->lineFillColor = ll->lineColor;
    } else if (auto* pl = dynamic_cast<PolylineLayer*>(&l)) {
        // A path ignores the polyline options: it gets a 1-pixel white wide-dash outline with no
        // fill, drawn with the negation operation and named with the translated word Path. Only
        // its closed flag comes from the tool options.
        if (path) {
            pl->isPath = true;
            pl->borderColor = clWhite;
            pl->borderWidth = 1;
            pl->fillColor = clNone;
            pl->lineStyle = iegpWideDash;
            pl->closed = t.fCurrentPathClosed;
            pl->operation = ielNegation;
            pl->name = translate(QStringLiteral("Path"));
        } else {
            pl->isPath = false;
            pl->borderColor = ref(t.fCurrentPolylineBorderColor);
            pl->borderWidth = t.fCurrentPolylineBorderWidth;
            pl->closed = t.fCurrentPolylineClosed;
            pl->fillColor = ref(t.fCurrentPolylineColor1);
            pl->fillOpacity = t.fCurrentPolylineFilledByColor ? 1 : 0;
            pl->fillGradient = clampedEnum<TIEGDIPlusGradient>(t.fCurrentPolylineGradient, kGradientCount);
            pl->fillColor2 = ref(t.fCurrentPolylineColor2);
        }
    }
    UpdateOperationAndOpacityControls();
}

void TLayerCommands::btnLayerAddClick() {
    // The predicate always allows the add, so every click records an entry.
    editActive(fixed(layerCaptions::kAddLayer), [](const Image&) { return true; }, [this](Image& img) {
        const int i = addEmptyLayer(img.layers);
        ImageEnViewNewLayer(img, i);
        selectNewLayer(img);
    });
}

void TLayerCommands::layerFromSelection(bool cut) {
    Version* v = activeVersion();
    // With no selection, nothing is tried and nothing is recorded.
    if (!v || v->image().selection.isEmpty()) return;
    // Whether any pixel lies under the selection is known only by trying: try on a copy of
    // the stack (it shares the pixels) so a miss records nothing.
    Image trial;
    trial.layers = v->image().layers;
    trial.selection = v->image().selection;
    // The trial result is thrown away. The call inside the edit repeats it on the real image, and
    // only that call cuts.
    if (createLayerFromSelection(trial, false) < 0) return;
    v->edit(translated(cut ? layerCaptions::kLayerViaCut : layerCaptions::kLayerViaCopy), [this, cut](Image& img) {
        const int i = createLayerFromSelection(img, cut);
        ImageEnViewNewLayer(img, i);
        selectNewLayer(img);
    });
    UpdateOperationAndOpacityControls();
}

void TLayerCommands::ActionCopyToNewLayerExecute() {
    Version* v = activeVersion();
    if (!v) return;
    // With no pixel selection, copy falls back to duplicating the selected layers. Cut has no such
    // fallback and does nothing.
    if (!v->image().selection.isEmpty()) layerFromSelection(false);
    else ActionLayerDuplicateExecute();
}

void TLayerCommands::ActionCutToNewLayerExecute() {
    Version* v = activeVersion();
    if (v && !v->image().selection.isEmpty()) layerFromSelection(true);
}

// ---- duplicate, remove -------------------------------------------------------------------------

void TLayerCommands::ActionLayerDuplicateExecute() {
    // The entry is recorded even when only the background is selected and nothing is copied.
    editActive(fixed(layerCaptions::kDuplicateLayer), [](const Image&) { return true; },
               [](Image& img) { duplicateSelectedLayers(img.layers); });
}

void TLayerCommands::btnLayerRemoveClick() {
    // The background at index 0 is never removed. When no selected layer is removable, the current
    // layer is used if it lies above the background.
    auto removable = [](const LayerStack& s) {
        std::vector<int> idx;
        for (int i : s.selectedIndexes())
            if (i > 0) idx.push_back(i);
        if (idx.empty() && s.currentIndex() > 0) idx.push_back(s.currentIndex());
        return idx;
    };
    editActive(translated(layerCaptions::kRemoveLayer), [removable](const Image& img) { return !removable(img.layers).empty(); },
               [removable](Image& img) {
                   const std::vector<int> idx = removable(img.layers);
                   // Walks the collected indexes in reverse order. With ascending indexes such as
                   // {2,5}, layer 5 goes first, so index 2 still names the same layer.
                   for (auto it = idx.rbegin(); it != idx.rend(); ++it) img.layers.remove(*it);
                   img.layers.deselectAll();
                   // idx is not empty here, because the predicate already refused an empty list on
                   // the same stack. The new selection is the first removed position, clamped to
                   // the new top: removing 5 and 6 from 7 layers leaves 0..4, so layer 4 is
                   // selected.
                   img.layers.selectOnly(std::min(idx.front(), img.layers.count() - 1));
               });
}

// ---- background and merging --------------------------------------------------------------------

void TLayerCommands::ActionConvertBackgroundToLayerExecute() {
    editActive(fixed(layerCaptions::kConvertBackground), [](const Image&) { return true; },
               [](Image& img) { convertBackgroundToLayer(img.layers); });
}

void TLayerCommands::ActionMergeAllExecute() {
    editActive(translated(layerCaptions::kMergeAllLayers), [](const Image& img) { return img.layers.count() > 1; },
               [](Image& img) { mergeAllLayers(img.layers); });
    // The progress display is reset to 0 even when the merge was refused.
    m_form.showProgress(0);
}

void TLayerCommands::MergeExecute() {
    editActive(translated(layerCaptions::kMergeLayers), [](const Image& img) { return img.layers.selectedCount() > 1; },
               [](Image& img) { mergeSelectedLayers(img.layers); });
}

void TLayerCommands::ConvertToImageLayerExecute() {
    auto targets = [](const LayerStack& s) {
        std::vector<int> idx;
        // Targets the selected layers, or the current layer when none is selected. Image layers
        // are skipped, so the command is refused when every target is already an image.
        for (int i : s.resolve(s.selectedCount() ? kSelectedLayers : kCurrentLayer))
            if (!s.layer(i).isImage()) idx.push_back(i);
        return idx;
    };
    editActive(translated(layerCaptions::kConvertToImage), [targets](const Image& img) { return !targets(img.layers).empty(); },
               [targets](Image& img) {
                   for (int i : targets(img.layers)) img.layers.convertToImageLayer(i, 2.0, true);
               });
}

// ---- group, arrange, selection -------------------------------------------------------------------

void TLayerCommands::GroupExecute() {
    editActive(translated(layerCaptions::kGroupLayers), [](const Image& img) { return img.layers.selectedCount() > 1; },
               [](Image& img) { groupSelectedLayers(img.layers); });
}

void TLayerCommands::UngroupExecute() {
    editActive(translated(layerCaptions::kUngroupLayers),
               [](const Image& img) {
                   // Possible only when at least one selected layer has a non-zero groupIndex.
                   for (int i : img.layers.selectedIndexes())
                       if (img.layers.layer(i).groupIndex != 0) return true;
                   return false;
               },
               [](Image& img) { ungroupSelectedLayers(img.layers); });
}

void TLayerCommands::ArrangeExecute(Arrange how) {
    // Indexed by the Arrange value, so this order must match the enum: BringToFront, BringForward,
    // SendBackward, SendToBack.
    static const char* const captions[] = {"Bring to Front", "Bring Forward", "Send Backward", "Send to Back"};
    editActive(translated(captions[int(how)]),
               [how](const Image& img) {
                   // The predicate runs the arrange on a copy and returns its result, so a move
                   // arrangeCurrentLayer rejects records nothing.
                   LayerStack trial = img.layers; // shares every pixel
                   return arrangeCurrentLayer(trial, how);
               },
               [how](Image& img) { arrangeCurrentLayer(img.layers, how); });
}

void TLayerCommands::moveLayer(int from, int to) {
    editActive(translated(layerCaptions::kMoveLayer),
               [from, to](const Image& img) { return from >= 1 && to >= 1 && from < img.layers.count() && to < img.layers.count() && from != to; },
               [from, to](Image& img) {
                   img.layers.move(from, to);
                   // The moved layer ends up as the only selected layer.
                   img.layers.selectOnly(to);
               });
}

void TLayerCommands::SelectAllExecute() {
    Version* v = activeVersion();
    if (!v || v->image().layers.isEmpty()) return;
    // Selection changes bypass edit: they record no undo entry, and the views learn of them only
    // through notifyLayers.
    v->image().layers.selectAll();
    v->notifyLayers();
    UpdateOperationAndOpacityControls();
}

void TLayerCommands::DeselectAllExecute(bool cancelEditor) {
    Version* v = activeVersion();
    if (!v) return;
    // No text editor is open over the canvas while a menu runs; nothing to cancel yet.
    Q_UNUSED(cancelEditor);
    v->image().layers.deselectAll();
    v->notifyLayers();
    UpdateOperationAndOpacityControls();
}

// ---- notifications ------------------------------------------------------------------------------

void TLayerCommands::ImageEnViewLayerNotifyEx(int index, LayerEvent event) {
    Version* v = activeVersion();
    // Indexes outside the active stack are ignored.
    if (!v || index < 0 || index >= v->image().layers.count()) return;
    CommandRegistry& c = m_form.commands();
    auto checked = [&c](const char* name) {
        const QAction* a = c.action(QLatin1String(name));
        return a && a->isChecked();
    };
    // Selecting a layer switches to the cursor tool only when the layer lies above the background
    // and the cursor tool is not already down. Any other event is handled as a double click.
    if (event == ielSelected) {
        if (index > 0 && !cursorToolDown()) c.trigger(QStringLiteral("btnCursorTool"));
        return;
    }
    // An active zoom or hand tool takes precedence over switching to the layer's editing tool.
    if (checked("btnZoomTool") || checked("btnHandTool")) return;
    const Layer& l = v->image().layers.layer(index);
    const char* tool = nullptr;
    // Image layers and any other kind select no tool.
    switch (l.kind()) {
    case ielkShape: tool = "btnShapeTool"; break;
    case ielkLine: tool = "btnLineTool"; break;
    case ielkPolyline: tool = l.isPath() ? "btnPathTool" : "btnPolylineTool"; break;
    case ielkText: tool = "btnTextTool"; break;
    default: break;
    }
    if (tool) c.trigger(QLatin1String(tool));
}

// ---- duplicate into -------------------------------------------------------------------------------

void TLayerCommands::UpdateLayerCopyToList(QMenu* menu) {
    CommandRegistry& c = m_form.commands();
    // Removes the earlier Duplicate Into commands from the registry first, even when menu is null,
    // so entries for closed documents do not linger.
    for (QAction* a : c.inCategory(QStringLiteral("LayerCopyTo"))) c.remove(a->objectName());
    if (!menu) return;
    menu->clear();
    const QList<Document*> docs = m_form.documents();
    const Document* active = m_form.activeDocument();
    // i indexes the full document list, so ids and Tags skip the active document's number: with
    // documents A, B (active) and C, the actions are ActionLayerTo_0 and ActionLayerTo_2.
    for (int i = 0; i < docs.size(); ++i) {
        Document* d = docs[i];
        if (d == active) continue;
        VersionView* shown = nullptr;
        for (Version* ver : d->versions())
            if (VersionView* view = m_form.viewOf(ver); view && !view->isHidden()) shown = view;
        Version* target = shown ? shown->version() : d->mainVersion();
        QString caption = QFileInfo(d->fileName()).fileName();
        // An empty short name falls back to the full file name.
        if (caption.isEmpty()) caption = d->fileName();
        QAction* a = c.add(QStringLiteral("ActionLayerTo_%1").arg(i), QStringLiteral("LayerCopyTo"), caption);
        a->setText(caption); // a file name, never translated
        a->setProperty("Tag", i);
        // The QPointer becomes null when the target Version is destroyed, and ActionLayerToExecute
        // then returns early.
        QPointer<Version> weak(target);
        connect(a, &QAction::triggered, this, [this, weak] { ActionLayerToExecute(weak.data()); });
        menu->addAction(a);
    }
}

void TLayerCommands::ActionLayerToExecute(Version* target) {
    Version* source = activeVersion();
    // Copying into the same version is refused.
    if (!target || !source || target == source) return;
    const Layer* layer = source->image().layers.current();
    // A target with no layers is refused too, as is a source without a current layer.
    if (!layer || target->image().layers.isEmpty()) return;
    std::unique_ptr<Layer> copy = layer->clone(); // shares the pixels until either side writes
    // The entry is recorded on the target version's undo history, not on the source's.
    target->edit(fixed(layerCaptions::kPasteLayer), [&](Image& img) { addLayerCopy(img.layers, *copy); });
}

} // namespace kv::editor
