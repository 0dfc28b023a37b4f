#pragma once

class QApplication;

namespace kv::editor {
// The program's dark look: Fusion with the window's colours.
void applyDarkStyle(QApplication& app);
} // namespace kv::editor
