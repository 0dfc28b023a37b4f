/*
 * Restores a minimized window's state, putting back the maximized or full-screen flag the platform
 * dropped while it was minimized.
 */
#include "editor/app/windowstates.h"

namespace kv::editor {

Qt::WindowStates wokenWindowState(Qt::WindowStates now, Qt::WindowStates beforeMinimized) {
    if (!now.testFlag(Qt::WindowMinimized)) return now;
    constexpr Qt::WindowStates kept = Qt::WindowMaximized | Qt::WindowFullScreen;
    Qt::WindowStates woken = now & ~Qt::WindowMinimized;
    if (!(woken & kept)) woken |= beforeMinimized & kept;
    return woken;
}

} // namespace kv::editor
