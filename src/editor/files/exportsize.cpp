/*
 * Scales and rounds pixel dimensions for exports. roundHalfEven is the shared rounding.
 * exportTargetSize turns the dialog's size options into a target size of at least 1 x 1, and
 * keepRatio derives one linked dimension from the other.
 */
#include "editor/files/exportsize.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kv::editor {

int roundHalfEven(double v) {
    if (!std::isfinite(v)) return 0;
    constexpr double lo = std::numeric_limits<int>::min(), hi = std::numeric_limits<int>::max();
    const double f = std::floor(v);
    const double diff = v - f;
    double r = f;
    // Ties go to the even neighbour: 2.5 has floor 2 and fmod 0, so it stays 2; 3.5 has floor 3
    // and odd fmod, so it becomes 4; -0.5 has floor -1 and becomes 0.
    if (diff > 0.5 || (diff == 0.5 && std::fmod(f, 2.0) != 0.0)) r = f + 1.0;
    return int(std::clamp(r, lo, hi));
}

QSize exportTargetSize(QSize source, bool dontChange, bool percent, double w, double h) {
    if (dontChange) return source;
    const double tw = percent ? source.width() * w / 100.0 : w;
    const double th = percent ? source.height() * h / 100.0 : h;
    return {std::max(1, roundHalfEven(tw)), std::max(1, roundHalfEven(th))};
}

QSize exportTargetSize(QSize source, const ExportSizeOptions& o) {
    return exportTargetSize(source, o.dontChange, o.percent, o.width, o.height);
}

int keepRatio(int value, int from, int to) {
    if (from == 0) return 0;
    return roundHalfEven(double(value) * to / from);
}

} // namespace kv::editor
