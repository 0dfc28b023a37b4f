#pragma once

namespace kv::imaging { class Version; }

namespace kv::editor {

// How the rasterize prompt asks before a pixel operation.
enum RasterizeDialog {
    rdYesCancel = 0, // "must be rasterized before ... continue?" Yes / Cancel
    rdYesNo = 1,     // "Rasterize ... and process them as well?" Yes / No
    rdSilent = 2     // ask nothing, rasterize
};

// The asking part: true when the user agrees (always for rdSilent).
bool askToRasterize(int dialogType);

// Run first by every pixel operation. Looks at all layers (or only the selected ones); when any
// of them is not an image layer, asks as `DialogType` says and, on Yes, rasterizes them as one
// undo entry "Rasterize layers". Returns true to proceed; false when the user declined, in which
// case nothing changed and no undo entry was recorded.
bool CheckNonImageLayersAndAskToRasterize(imaging::Version* version, bool OnlySelected, int DialogType);

} // namespace kv::editor
