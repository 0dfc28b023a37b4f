#pragma once

namespace kv::editor {
// Starts the editor: single-instance check, start-up in order, the message loop.
int runEditor(int argc, char** argv);
} // namespace kv::editor
