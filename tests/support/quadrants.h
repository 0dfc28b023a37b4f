#pragma once
// A picture of four coloured quadrants, so that every turn and flip is told apart.
#include "imaging/bitmap/bitmap.h"

#include <QImage>

namespace kv::test {

// Stored quadrants R G / B W, darkened by `shade` so two such pictures differ everywhere.
inline kv::imaging::Bitmap quadrants(int w, int h, int shade = 0) {
    kv::imaging::Bitmap b(w, h, kv::imaging::PixelFormat::ie24RGB);
    const int s = 255 - shade;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool right = x >= w / 2, bottom = y >= h / 2;
            b.setPixel(x, y, !bottom ? (right ? qRgb(0, s, 0) : qRgb(s, 0, 0)) : (right ? qRgb(s, s, s) : qRgb(0, 0, s)));
        }
    return b;
}

// The colour name of a picture's quadrant, sampled well inside it.
inline char quadrantColour(const QImage& img, bool right, bool bottom) {
    const QRgb c = img.pixel(right ? img.width() * 3 / 4 : img.width() / 4, bottom ? img.height() * 3 / 4 : img.height() / 4);
    const auto on = [](int v) { return v > 128; };
    if (on(qRed(c)) && on(qGreen(c)) && on(qBlue(c))) return 'W';
    if (on(qRed(c))) return 'R';
    if (on(qGreen(c))) return 'G';
    if (on(qBlue(c))) return 'B';
    return '?';
}

// The four quadrants' colour names: top left, top right, bottom left, bottom right.
inline std::string quadrantColours(const QImage& img) {
    return {quadrantColour(img, false, false), quadrantColour(img, true, false), quadrantColour(img, false, true),
            quadrantColour(img, true, true)};
}

} // namespace kv::test
