#pragma once
#include <QCursor>

namespace kv::widgets {

// Pointer shapes the tools use beyond Qt's own, drawn for the program.
QCursor zoomCursor(bool zoomOut = false); // a magnifier with "+" (or "-")
QCursor rotateCursor();                    // a circular arrow
} // namespace kv::widgets
