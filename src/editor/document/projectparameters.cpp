/*
 * Moves a version's project parameters between its image and the description text stored with the
 * image's file.
 */
#include "editor/document/projectparameters.h"

#include "editor/document/versionview.h"

namespace kv::editor {

void SaveProjectParametersIntoFileDescription(VersionView& view) {
    view.image().io.description = projectParametersText(view.image());
}

void ReadProjectParametersFromFileDescription(VersionView& view) {
    applyProjectParameters(view.image().io.description, view.image());
}

} // namespace kv::editor
