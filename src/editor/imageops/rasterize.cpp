/*
 * Asks, according to the RasterizeDialog kind, whether non-image layers may be rasterized, and on
 * consent rasterizes them inside a single version edit.
 */
#include "editor/imageops/rasterize.h"

#include "editor/services/translation.h"
#include "imaging/document/version.h"
#include "imaging/layers/rasterize.h"

namespace kv::editor {

bool askToRasterize(int dialogType)
{
    switch (dialogType) {
    case rdYesCancel:
        return MessageDlg(translate("Non-image layers must be rasterized before to process this operation. Rasterize and continue?"),
                          mtConfirmation, mbYesCancel) == mrYes;
    case rdYesNo:
        return MessageDlg(translate("Rasterize non-image layers and process them as well?"), mtConfirmation, mbYesNo) == mrYes;
    // Any other value, rdSilent among them, agrees without a prompt.
    default:
        return true;
    }
}

bool CheckNonImageLayersAndAskToRasterize(imaging::Version* version, bool OnlySelected, int DialogType)
{
    // A null version, or no non-image layer in scope, needs no prompt and proceeds.
    if (!version || !imaging::hasNonImageLayers(version->image().layers, OnlySelected)) return true;
    if (!askToRasterize(DialogType)) return false;
    version->edit(QStringLiteral("Rasterize layers"), [&](imaging::Image& img) {
        imaging::rasterizeNonImageLayers(img.layers, OnlySelected);
    });
    return true;
}

} // namespace kv::editor
