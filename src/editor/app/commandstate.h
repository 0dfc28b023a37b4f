#pragma once
#include "editor/services/commands.h"

#include <QString>

class QAction;

namespace kv::editor {

class TQuintelMainForm;

// Connects the View menu's display commands (zoom steps, zoom filters, rulers and units) and
// the status panel's zoom edit, and marks the stored zoom filter and rulers.
void installViewCommands(TQuintelMainForm& form);

// The enabling rules of the commands and panel buttons, registered once.
void installCommandRules(CommandRegistry& commands);
// The snapshot the rules read.
CommandState commandState(TQuintelMainForm& form);
// Enables and marks every command and panel button for the active view.
void updateButtonStatus(TQuintelMainForm& form);
// Colour depth, size, zoom, and the window and title-bar captions.
void updateStatusCaption(TQuintelMainForm& form, bool zoomOnly);

// Zoom step (Tag = percent; below 2 fits the image).
void ActionView_10Execute(TQuintelMainForm& form, QAction* command);
// Display resampling filter (Tag = filter number).
void ActionZoomFilter_NoneExecute(TQuintelMainForm& form, QAction* command);
// The status panel's zoom edit after Enter: "150%" or "150" zooms; anything else is left.
void EdZoomKeyDown(TQuintelMainForm& form);
void ActionRulersExecute(TQuintelMainForm& form);
// Rebuilds View > Units with one command per ruler unit.
void UpdateUnits(TQuintelMainForm& form);
void UnitsMenuItemClick(TQuintelMainForm& form, QAction* item);

// Text for a colour depth of `bits` per pixel: colours up to 16 bits, bits above.
QString colorDepthText(int bits);

} // namespace kv::editor
