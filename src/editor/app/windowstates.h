#pragma once
#include <Qt>

namespace kv::editor {

// The state a minimized window is woken into: the one it was minimized from, so a maximized
// or full-screen window comes back as such. `beforeMinimized` is the state remembered when it
// was minimized, for platforms that drop the other flags while a window is minimized. A window
// that is not minimized keeps its state.
Qt::WindowStates wokenWindowState(Qt::WindowStates now, Qt::WindowStates beforeMinimized);

} // namespace kv::editor
