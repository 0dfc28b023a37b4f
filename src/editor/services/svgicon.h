#pragma once
#include <QIcon>
#include <QString>

namespace kv::editor {

// An icon drawn from an SVG file when first shown, at the size shown. Qt's own SVG icons load
// its icon engine plugins and parse each file once to check it and again to draw it; the
// tool bar's two dozen did that while the window was built.
QIcon svgIcon(const QString& path);

} // namespace kv::editor
