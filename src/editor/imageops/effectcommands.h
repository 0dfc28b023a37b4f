#pragma once
#include "imaging/effects/effectregistry.h"
#include "imaging/image.h"

#include <QString>
#include <functional>

namespace kv::editor {

class CommandRegistry;

// Runs `change` on the active version as one edit: records the undo entry captioned `caption`,
// runs the change, marks the version modified and tells the views.
using EditFunction = std::function<void(const QString& caption, const std::function<void(imaging::Image&)>& change)>;

// Registers one command per effect of `registry` (name, category and caption from the
// registry). Its handler applies the effect with default parameters to the active image
// through `edit`: to every selected image layer when several are selected, else to the current
// layer, confined to the pixel selection. Without an active image the command does nothing.
void installEffectCommands(CommandRegistry& commands, std::function<imaging::Image*()> activeImage, EditFunction edit,
                           const imaging::EffectRegistry& registry = imaging::EffectRegistry::builtin());

// The doing part of an effect command: applies `effect` to the selected image layers of `img`
// (the current layer when at most one is selected) without recording undo.
void applyEffectToSelectedLayers(imaging::Image& img, const imaging::ImageEffect& effect);

} // namespace kv::editor
