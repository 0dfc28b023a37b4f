/*
 * Registers the colour commands of the editor and runs them on the version shown in the active
 * view. Static tables name the preview pages, the adjustment commands and the channel swaps.
 * pagesFor turns page names into preview specs taken from the effect registry. runAdjustment shows
 * the preview dialog and records the confirmed effect as one history edit. Direct effects, the
 * black-and-white conversion and the channel swaps skip the preview and go through
 * runDirectEffect. installAdjustCommands wires the dialog's translator and colour chooser, then
 * adds every command to the context's command registry.
 */
#include "editor/imageops/adjustcommands.h"

#include "editor/imageops/convertbw.h"
#include "editor/imageops/effectcommands.h"
#include "editor/imageops/rasterize.h"
#include "editor/services/commands.h"
#include "editor/services/editorcontext.h"
#include "editor/services/prompts.h"
#include "editor/services/translation.h"
#include "editor/document/versionview.h"
#include "imaging/document/version.h"
#include "imaging/effects/directeffects.h"

#include <QAction>
#include <QColorDialog>

namespace kv::editor {

// Preview page names with their English captions, built once on first use. The order here does not
// set the order of pages: pagesFor follows the order of the requested names.
const QList<AdjustPage>& adjustPages() {
    static const QList<AdjustPage> pages = {
        {"peBrightnessContrastExposure", "Brightness / Exposure / Contrast"},
        {"peTempTintSat", "Temp / Tint / Saturation"},
        {"peHSL_", "Color Change (Range)"},
        {"peRGB", "Color Balance"},
        {"peEqualize", "Equalization"},
        {"peGrayScaleBalance", "Grayscale Balance"},
        {"peHSLCol", "Colorization"},
        {"peAutoEnhance", "Auto-Enhance"},
        {"peColorCurve", "Color Curve"},
        {"peLevels", "Levels"},
        {"peReplaceColor", "Color Change (Pick)"},
    };
    return pages;
}

// For each requested name, in the order given, finds its table entry and appends every registry
// effect on that page, each with the translated page caption. A name missing from the table adds
// nothing. A repeated name adds its effects again. A page with several effects yields several
// specs that share one caption.
QList<widgets::PreviewPageSpec> pagesFor(const QStringList& pageNames, const imaging::EffectRegistry& registry) {
    QList<widgets::PreviewPageSpec> out;
    for (const QString& name : pageNames)
        for (const AdjustPage& p : adjustPages())
            if (name == QLatin1String(p.page))
                for (const imaging::EffectInfo& info : registry.all())
                    if (info.page == name) out.append({info.id, translate(QLatin1String(p.caption))});
    return out;
}

// Each entry holds a command name, its pages and the English history caption used when several
// layers are edited at once. The empty caption of ActionAdjustColorChange_Pick makes that command
// refuse a multi-layer selection. Lines split by "\n" are joined with " / " for the history entry.
const QList<AdjustCommand>& adjustCommands() {
    static const QList<AdjustCommand> commands = {
        {"ActionAllAdjustments",
         {"peBrightnessContrastExposure", "peTempTintSat", "peHSL_", "peRGB", "peEqualize", "peGrayScaleBalance", "peHSLCol",
          "peAutoEnhance", "peColorCurve", "peLevels", "peReplaceColor"},
         "Color Adjustments"},
        {"ActionAdjustBrightnessContrastExposure", {"peBrightnessContrastExposure"}, "Brightness\nContrast\nExposure"},
        {"ActionAdjustTempTintSat", {"peTempTintSat"}, "Adjust Hue / Saturation / Value"},
        {"ActionAdjustColorBalance", {"peRGB"}, "Adjust R / G / B"},
        {"ActionAdjustColorChange_Range", {"peHSL_"}, "Adjust Hue / Saturation / Luminosity"},
        {"ActionAdjustColorChange_Pick", {"peReplaceColor"}, ""},
        {"ActionAdjustColorCurve", {"peColorCurve"}, "Adjust Color Curve"},
        {"ActionAdjustLevels", {"peLevels"}, "Adjust Levels"},
        {"ActionAdjustEqualization", {"peEqualize"}, "Adjust Equalization"},
        {"ActionAdjustGrayScaleBalance", {"peGrayScaleBalance"}, "Grayscale Balance"},
        {"ActionAdjustColorization", {"peHSLCol"}, "Colorize"},
        {"ActionAdjustAutoenhance", {"peAutoEnhance"}, "Automatic Enhancement"},
    };
    return commands;
}

// Each entry holds a command name, the tag that ActionRGB_RBGExecute looks up and the format
// matched against SwapChannelsEffect::swaps(). The format is not the command's suffix: tag 2,
// ActionRGB_BGR, carries "RGB".
const QList<ChannelSwap>& channelSwaps() {
    static const QList<ChannelSwap> swaps = {
        {"ActionRGB_RBG", 1, "GBR"}, {"ActionRGB_BGR", 2, "RGB"}, {"ActionRGB_BRG", 3, "RBG"},
        {"ActionRGB_GRB", 4, "BRG"}, {"ActionRGB_GBR", 5, "GRB"},
    };
    return swaps;
}

QString swapCaption(const QString& format) {
    // Only "Swap Colors" is translated: "GBR" gives the translated "Swap Colors" followed by ":
    // RGB->GBR".
    return translate(QStringLiteral("Swap Colors")) + QStringLiteral(": ") + QStringLiteral("RGB->") + format;
}

namespace {

// "A\nB\nC" -> "A / B / C", each part translated.
QString joinedCaption(const QString& english) {
    // A caption without line breaks comes back as a single translated part.
    QStringList parts = english.split(QLatin1Char('\n'));
    for (QString& p : parts) p = translate(p);
    return parts.join(QStringLiteral(" / "));
}

// Shows the dialog through the prompts service; the effect confirmed, or nullptr.
std::unique_ptr<imaging::ImageEffect> askEffect(imaging::Image& preview, const QList<widgets::PreviewPageSpec>& pages,
                                                QWidget* parent, const imaging::EffectRegistry& registry) {
    widgets::PreviewDialog dialog(preview, pages, parent, registry);
    // A dialog closed in any way other than Accepted gives nullptr; otherwise the result is
    // whatever dialog.effect() returns.
    if (Prompts::instance().execDialog(dialog) != QDialog::Accepted) return nullptr;
    return dialog.effect();
}

// The selected layers alone, merged into one: what several selected layers look like together.
imaging::Image mergedSelection(const imaging::Image& img) {
    // The copy carries only the layers and io. Unselected layers are hidden before the merge, and
    // layer 0 is then made current and the sole selection, so the dialog works on one layer.
    imaging::Image copy;
    copy.layers = img.layers;
    copy.io = img.io;
    for (int i = 0; i < copy.layers.count(); ++i)
        if (!img.layers.layer(i).selected) copy.layers.layer(i).visible = false;
    copy.layers.mergeAll();
    copy.layers.setCurrentIndex(0);
    copy.layers.selectOnly(0);
    return copy;
}

} // namespace

std::unique_ptr<imaging::ImageEffect> blackAndWhiteEffect(bool ordered, int threshold) {
    auto effect = std::make_unique<imaging::ConvertBWEffect>();
    effect->setChoice(QStringLiteral("method"), ordered ? QStringLiteral("ordered") : QStringLiteral("threshold"));
    // Out of range values are clamped: 300 in the edit means "all black", as 255 does.
    effect->set(QStringLiteral("threshold"), std::clamp(threshold, -1, 255));
    return effect;
}

std::unique_ptr<imaging::ImageEffect> channelSwapEffect(const QString& format) {
    // A linear search of the listed swaps; a format that is not listed gives nullptr.
    for (const auto& [result, fmt] : imaging::SwapChannelsEffect::swaps())
        if (fmt == format) return std::make_unique<imaging::SwapChannelsEffect>(result);
    return nullptr;
}

bool runAdjustment(imaging::Version& version, const QList<widgets::PreviewPageSpec>& pages, const QString& multiCaption,
                   QWidget* parent, const imaging::EffectRegistry& registry) {
    // Stops before any prompt when there are no pages, and stops without editing if the rasterize
    // question is declined.
    if (pages.isEmpty()) return false;
    if (!CheckNonImageLayersAndAskToRasterize(&version, true, rdYesCancel)) return false;
    imaging::Image& img = version.image();
    // With zero or one selected layers, the dialog previews the real image. The history caption is
    // the registry's history caption, or the effect id when the registry does not know it, and the
    // result is what applyEffect reports.
    if (img.layers.selectedCount(true) <= 1) {
        const std::unique_ptr<imaging::ImageEffect> effect = askEffect(img, pages, parent, registry);
        if (!effect) return false;
        const imaging::EffectInfo* info = registry.info(effect->id());
        bool applied = false;
        version.edit(translate(info ? info->historyCaption() : effect->id()), [&](imaging::Image& target) {
            applied = imaging::applyEffect(target, *effect, {}, nullptr, false);
        });
        return applied;
    }
    // With several selected layers, the preview uses the merged copy, but the edit applies the
    // effect to each selected layer on its own. Layers that are not image layers are skipped, and
    // the result is true even if none was changed.
    imaging::Image preview = mergedSelection(img);
    const std::unique_ptr<imaging::ImageEffect> effect = askEffect(preview, pages, parent, registry);
    if (!effect) return false;
    // Each selected layer whole, whatever the pixel selection; one entry covers them all.
    version.edit(joinedCaption(multiCaption), [&](imaging::Image& target) {
        for (int i : target.layers.selectedIndexes())
            if (auto* layer = target.layers.layerAs<imaging::ImageLayer>(i)) effect->apply(layer->bitmap);
    });
    return true;
}

bool runDirectEffect(imaging::Version& version, const imaging::ImageEffect& effect, const QString& caption) {
    // Returns false only when rasterizing is declined; otherwise the edit runs and the result is
    // true.
    if (!CheckNonImageLayersAndAskToRasterize(&version, true, rdYesCancel)) return false;
    version.edit(caption, [&](imaging::Image& target) { applyEffectToSelectedLayers(target, effect); });
    return true;
}

bool ActionConvertBWExecute(imaging::Version& version, QWidget* parent) {
    TfrmConvertBW dialog(parent);
    if (Prompts::instance().execDialog(dialog) != QDialog::Accepted) return false;
    const std::unique_ptr<imaging::ImageEffect> effect = blackAndWhiteEffect(dialog.ordered(), dialog.threshold());
    if (!effect) return false;
    return runDirectEffect(version, *effect, translate(QStringLiteral("Convert to Black and White")));
}

bool ActionRGB_RBGExecute(imaging::Version& version, int tag) {
    // Only the first entry with the tag is used; a tag that is not in the table, or a format the
    // effect does not know, gives false.
    for (const ChannelSwap& s : channelSwaps()) {
        if (s.tag != tag) continue;
        const std::unique_ptr<imaging::ImageEffect> effect = channelSwapEffect(QLatin1String(s.format));
        if (!effect) return false;
        return runDirectEffect(version, *effect, swapCaption(QLatin1String(s.format)));
    }
    return false;
}

void installAdjustCommands(EditorContext& ctx) {
    // The dialog's texts in the program's language, its colour questions through the prompts.
    widgets::setPreviewTranslator([](const QString& english) { return translate(english); });
    widgets::setPreviewColorChooser([](const QColor& initial, QWidget* parent) {
        QColorDialog dialog(initial, parent);
        dialog.setOption(QColorDialog::ShowAlphaChannel);
        return Prompts::instance().execDialog(dialog) == QDialog::Accepted ? dialog.currentColor() : QColor();
    });
    CommandRegistry& c = ctx.commands();
    const QString colors = QStringLiteral("Colors");
    // Looks up the version at trigger time, so each command acts on the image that is active then;
    // with no active view, the command does nothing.
    auto shown = [&ctx]() -> imaging::Version* {
        VersionView* v = ctx.ActiveImageEnView();
        return v ? v->version() : nullptr;
    };
    for (const AdjustCommand& a : adjustCommands()) {
        const QString multi = QLatin1String(a.multiCaption);
        const QStringList pages = a.pages;
        // The page list and caption are copied into the handler. ctx is captured by reference, so
        // it must outlive the registered commands.
        c.add(QLatin1String(a.command), colors, {}, [shown, multi, pages, &ctx] {
            imaging::Version* v = shown();
            if (!v) return;
            if (multi.isEmpty() && v->image().layers.selectedCount(true) > 1) {
                MessageDlg(translate(QStringLiteral("Select single layer.")), mtWarning, mbOKOnly);
                return;
            }
            runAdjustment(*v, pagesFor(pages), multi, ctx.dialogParent());
        });
    }
    for (const ChannelSwap& s : channelSwaps()) {
        QAction* action = c.action(QLatin1String(s.command));
        // Reuses an action registered earlier. Otherwise a new one gets a fallback caption from
        // the command's last three letters, such as "RGB->BGR" for ActionRGB_BGR.
        if (!action) action = c.add(QLatin1String(s.command), colors, QStringLiteral("RGB->") + QLatin1String(s.command).right(3));
        // The tag is stored on the action and read back on each trigger to pick the swap.
        action->setProperty("Tag", s.tag);
        QObject::connect(action, &QAction::triggered, action, [shown, action] {
            if (imaging::Version* v = shown()) ActionRGB_RBGExecute(*v, action->property("Tag").toInt());
        });
    }
    c.add(QStringLiteral("ActionConvertBW"), colors, {}, [shown, &ctx] {
        if (imaging::Version* v = shown()) ActionConvertBWExecute(*v, ctx.dialogParent());
    });
    struct Direct {
        const char* command;
        const char* effectId;
    };
    // An effect id unknown to the built-in registry leaves its command unregistered. A fresh
    // effect is created on each trigger, and its history caption is translated then.
    for (const Direct& d : {Direct{"ActionNegative", "negative"}, Direct{"ActionGrayscale", "grayscale"},
                            Direct{"ActionRemoveRedEyes", "red_eye"}}) {
        const QString id = QLatin1String(d.effectId);
        const imaging::EffectInfo* info = imaging::EffectRegistry::builtin().info(id);
        if (!info) continue;
        const QString caption = info->historyCaption();
        c.add(QLatin1String(d.command), colors, info->caption, [shown, id, caption] {
            imaging::Version* v = shown();
            const std::unique_ptr<imaging::ImageEffect> effect = imaging::EffectRegistry::builtin().create(id);
            if (v && effect) runDirectEffect(*v, *effect, translate(caption));
        });
    }
}

} // namespace kv::editor
