#pragma once
#include <QRgb>
#include <QVector>

namespace kv::imaging {
class Bitmap;

// Palette image of at most `maxColors` colours: exact when the image has that few colours,
// median cut otherwise.
Bitmap quantizeTo8p(const Bitmap& src, int maxColors = 256);
int nearestPaletteIndex(const QVector<QRgb>& palette, QRgb c);

} // namespace kv::imaging
