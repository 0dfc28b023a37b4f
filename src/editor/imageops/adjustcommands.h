#pragma once
#include "imaging/effects/effectregistry.h"
#include "widgets/preview/previewdialog.h"

#include <QList>
#include <QString>

class QWidget;

namespace kv::imaging { class Version; }

namespace kv::editor {

class EditorContext;

// A page of the preview dialog by its name in the page set and the caption the user sees; the
// registry names the effect each page edits (EffectInfo::page).
struct AdjustPage {
    const char* page;    // "peLevels", ...
    const char* caption; // English page caption
};
const QList<AdjustPage>& adjustPages();
// The pages of a command, in the order given; a page no registered effect edits is left out.
QList<widgets::PreviewPageSpec> pagesFor(const QStringList& pageNames,
                                         const imaging::EffectRegistry& registry = imaging::EffectRegistry::builtin());

// A Colors command that opens the preview dialog.
struct AdjustCommand {
    const char* command;
    QStringList pages;
    const char* multiCaption; // undo caption when several layers are selected; empty: one layer only
};
const QList<AdjustCommand>& adjustCommands();

// The channel swaps: command, Tag and the channel format passed to the swap.
struct ChannelSwap {
    const char* command;
    int tag;
    const char* format;
};
const QList<ChannelSwap>& channelSwaps();
// "Swap Colors: RGB->" + format, translated part by part.
QString swapCaption(const QString& format);

// The effects of the direct commands: black and white (ordered dithering, or a threshold where
// -1 means automatic) and a channel swap by its channel format.
std::unique_ptr<imaging::ImageEffect> blackAndWhiteEffect(bool ordered, int threshold);
std::unique_ptr<imaging::ImageEffect> channelSwapEffect(const QString& format);

// A preview-dialog adjustment on the selected layers of `version`: the rasterize prompt; with one
// layer selected the dialog previews the current layer and OK applies the effect to it (inside
// the pixel selection) under the effect's own undo caption; with several the dialog previews
// the merge of the selected layers only and OK applies the same effect to the whole bitmap of
// each selected image layer under one entry `multiCaption`. Returns true when something was
// applied. Cancel changes and records nothing.
bool runAdjustment(imaging::Version& version, const QList<widgets::PreviewPageSpec>& pages, const QString& multiCaption,
                   QWidget* parent = nullptr, const imaging::EffectRegistry& registry = imaging::EffectRegistry::builtin());

// A command without a dialog: the rasterize prompt, then `effect` on the current layer or on
// every selected image layer, one undo entry `caption`. False when declined or not applied.
bool runDirectEffect(imaging::Version& version, const imaging::ImageEffect& effect, const QString& caption);

// The threshold/ordered black and white: `TfrmConvertBW`, then the rasterize prompt, then the
// conversion as a direct command.
bool ActionConvertBWExecute(imaging::Version& version, QWidget* parent = nullptr);
// One handler for the five swaps, chosen by the Tag.
bool ActionRGB_RBGExecute(imaging::Version& version, int tag);

// Connects every Colors command to its handler, acting on the shown version.
void installAdjustCommands(EditorContext& ctx);

} // namespace kv::editor
