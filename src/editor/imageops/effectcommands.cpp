/*
 * Applies an effect to an image's selected layers, and registers one command per registry effect
 * that does so through an undo-recording edit callback. At run time each handler fetches the
 * active image, creates the effect by its id, and passes applyEffectToSelectedLayers to edit,
 * which records the entry.
 */
#include "editor/imageops/effectcommands.h"

#include "editor/services/commands.h"
#include "editor/services/translation.h"

namespace kv::editor {

void applyEffectToSelectedLayers(imaging::Image& img, const imaging::ImageEffect& effect) {
    auto& layers = img.layers;
    // With one layer or none selected, a single call acts on the current layer.
    if (layers.selectedCount(true) <= 1) {
        imaging::applyEffect(img, effect, {}, nullptr, false);
        return;
    }
    // One entry covers every layer: the caller recorded it. Each layer is made current in turn.
    const int current = layers.currentIndex();
    // The current index and selection flags are saved here and restored after the loop, so the
    // user's current layer and selection come out as they went in.
    const std::vector<bool> flags = layers.selectedFlags();
    for (int i : layers.selectedIndexes()) {
        if (!layers.layer(i).isImage()) continue;
        layers.setCurrentIndex(i);
        imaging::applyEffect(img, effect, {}, nullptr, false);
    }
    layers.setCurrentIndex(current);
    layers.setSelectedFlags(flags);
}

void installEffectCommands(CommandRegistry& commands, std::function<imaging::Image*()> activeImage, EditFunction edit,
                           const imaging::EffectRegistry& registry) {
    for (const imaging::EffectInfo& info : registry.all()) {
        if (info.command.isEmpty()) continue;
        const QString id = info.id;
        const QString caption = info.historyCaption();
        // The registry is captured by reference, so it must outlive every registered command. A
        // fresh effect is created on each run.
        commands.add(info.command, info.category, info.caption, [id, caption, activeImage, edit, &registry] {
            imaging::Image* img = activeImage ? activeImage() : nullptr;
            if (!img) return;
            const std::shared_ptr<const imaging::ImageEffect> effect = registry.create(id);
            // The caption is translated when the command runs, not when it is registered.
            edit(translate(caption), [effect](imaging::Image& target) { applyEffectToSelectedLayers(target, *effect); });
        });
    }
}

} // namespace kv::editor
