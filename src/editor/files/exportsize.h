#pragma once
#include <QSize>

namespace kv::editor {

// The size an export is resized to, as the output folder dialog collects it.
struct ExportSizeOptions {
    bool dontChange = true; // "No Change"
    int width = 0;          // pixels, or per cent of the source width
    int height = 0;
    bool percent = false;   // unit "%" instead of "px"
};

// Nearest integer, halves going to the even neighbour (2.5 -> 2, 3.5 -> 4, -0.5 -> 0).
int roundHalfEven(double v);

// Target size of an exported copy of `source`: the source itself with "No Change", otherwise
// `w` x `h` pixels, or the source's dimensions times w/100 and h/100, each rounded half to
// even on its own. Never below 1 x 1: a tiny percentage must not produce an empty image.
QSize exportTargetSize(QSize source, bool dontChange, bool percent, double w, double h);
QSize exportTargetSize(QSize source, const ExportSizeOptions& options);

// The other pixel dimension for `value` when the aspect ratio `from`:`to` is kept, rounded as
// above; 0 when `from` is 0.
int keepRatio(int value, int from, int to);

} // namespace kv::editor
