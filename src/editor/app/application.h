#pragma once
#include <functional>

namespace kv::editor {
// Starts the editor: single-instance check, start-up in order, the message loop. `started`
// runs once the window and the file named at start are there; `applicationMade` right after
// the application object (and with it the display's plugin) is made.
int runEditor(int argc, char** argv, std::function<void()> started = {}, std::function<void()> applicationMade = {});

// Runs before the main window exists; returning false ends the program (an update is being
// installed). None is set until the update check arrives.
void setStartupUpdateCheck(std::function<bool()> check);
} // namespace kv::editor
