/*
 * Brings the imaging layer's parameter-text functions into the editor namespace and declares two
 * view-level wrappers.
 */
#pragma once
#include "imaging/document/projectparameters.h"

namespace kv::editor {

using imaging::applyProjectParameters;
using imaging::projectParametersText;

class VersionView;
void SaveProjectParametersIntoFileDescription(VersionView& view);
void ReadProjectParametersFromFileDescription(VersionView& view);

} // namespace kv::editor
