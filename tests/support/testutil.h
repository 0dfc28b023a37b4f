#pragma once
#include "imaging/bitmap/bitmap.h"

#include <QString>
#include <gtest/gtest.h>

namespace kv::imaging {
class Image;
class ImageLayer;
} // namespace kv::imaging

namespace kv::test {

QString testFixturesDir();   // tests/fixtures: everything a test reads from disk
QString sourceDir();

// Compares two bitmaps channel by channel (alpha included) within `tolerance`. On failure writes
// both images next to the test binary and reports where they are.
::testing::AssertionResult imagesClose(const imaging::Bitmap& actual, const imaging::Bitmap& expected,
                                       int tolerance = 0, const QString& name = "image");

// A small JPEG photo (a colour gradient) written to `path`.
bool writeSmallPhoto(const QString& path);

// Solid bitmap of one colour; alpha plane when the colour is not opaque.
imaging::Bitmap solid(int w, int h, QRgb c, imaging::PixelFormat f = imaging::PixelFormat::ie24RGB);
// Random 24-bit pixels from `seed`; with an alpha plane of random values where every 7th column
// is empty and every 5th opaque (so blends meet both extremes).
imaging::Bitmap noise(int w, int h, unsigned seed, bool withAlpha);
// Mean channel difference (0-255) of two pictures of one size: for pictures that are close, not
// equal (lossy codecs, reduced previews), whose largest errors sit on sharp edges.
double meanDifference(const imaging::Bitmap& a, const imaging::Bitmap& b);

// A camera-like JPEG of `b`: no JFIF header; the resolution is given only by EXIF XResolution,
// YResolution and ResolutionUnit (2 inch, 3 centimetre).
void writeJpegWithExifResolution(const QString& path, const imaging::Bitmap& b, double xres, double yres, int unit);

// Adds a 20 x 10 image layer of colour `c` at (20, 25), turned a quarter counter-clockwise about
// its centre (30, 30): it shows 10 wide and 20 high over canvas x 25..35, y 20..40, its right end
// (layer x 15..19) on top. Returns the layer; `index` receives its index.
imaging::ImageLayer& addTurnedLayer(imaging::Image& img, QRgb c, int* index);

} // namespace kv::test
