/*
 * Turns bitmaps between their stored EXIF orientation and upright by mapping each orientation code
 * to one OpenCV flip, rotation or transposition. uprightStep picks the step that makes stored
 * pixels upright, inverse gives the step that undoes it for saving, and transformed applies a step
 * to the colour pixels and then, recursively, to the alpha plane.
 */
#include "imaging/io/orientation.h"

#include <opencv2/core.hpp>

namespace kv::imaging {

namespace {

enum class Step { None, FlipH, FlipV, Rot90CW, Rot90CCW, Rot180, Transpose, Transverse };

Bitmap transformed(const Bitmap& src, Step step) {
    // Step::None covers orientation 1 and every code outside 2..8, so those return the source as
    // it is.
    if (step == Step::None || src.isNull()) return src;
    // 1-bit and palette pixels have no matrix view; they are turned as grey or colour.
    Bitmap b = src;
    if (b.format() == PixelFormat::ie1g) b = b.convertedTo(PixelFormat::ie8g);
    if (b.format() == PixelFormat::ie8p) b = b.convertedTo(PixelFormat::ie24RGB);
    // Quarter turns and both transpositions swap the sides: a 400x300 bitmap turned by Rot90CW
    // becomes 300x400.
    const bool swap = step == Step::Rot90CW || step == Step::Rot90CCW || step == Step::Transpose || step == Step::Transverse;
    Bitmap out(swap ? b.height() : b.width(), swap ? b.width() : b.height(), b.format(), Init::Uninitialized);
    const cv::Mat s = b.constMat();
    cv::Mat d = out.mat();
    switch (step) {
    case Step::FlipH: cv::flip(s, d, 1); break;
    case Step::FlipV: cv::flip(s, d, 0); break;
    case Step::Rot90CW: cv::rotate(s, d, cv::ROTATE_90_CLOCKWISE); break;
    case Step::Rot90CCW: cv::rotate(s, d, cv::ROTATE_90_COUNTERCLOCKWISE); break;
    case Step::Rot180: cv::rotate(s, d, cv::ROTATE_180); break;
    case Step::Transpose: cv::transpose(s, d); break;
    // A half turn followed by a transpose mirrors the picture across its anti-diagonal.
    case Step::Transverse: {
        cv::Mat turned;
        cv::rotate(s, turned, cv::ROTATE_180);
        cv::transpose(turned, d);
        break;
    }
    case Step::None: break;
    }
    // The alpha plane takes the same step so it stays aligned with the colour pixels.
    if (src.hasAlpha()) out.setAlpha(transformed(*src.alphaPlane(), step));
    // Only 1-bit input goes back to its format; palette input stays 24-bit colour.
    if (src.format() == PixelFormat::ie1g) out = out.convertedTo(PixelFormat::ie1g);
    return out;
}

// What turns a picture stored with orientation o upright.
Step uprightStep(int o) {
    switch (o) {
    case 2: return Step::FlipH;
    case 3: return Step::Rot180;
    case 4: return Step::FlipV;
    case 5: return Step::Transpose;
    case 6: return Step::Rot90CW;
    case 7: return Step::Transverse;
    case 8: return Step::Rot90CCW;
    default: return Step::None;
    }
}

Step inverse(Step s) {
    if (s == Step::Rot90CW) return Step::Rot90CCW;
    if (s == Step::Rot90CCW) return Step::Rot90CW;
    return s; // flips, half turn and the two transpositions are their own inverse
}

} // namespace

Bitmap applyExifOrientation(const Bitmap& stored, int orientation) {
    return transformed(stored, uprightStep(orientation));
}

// For orientation 6 the upright step is a clockwise quarter turn, so storing uses the
// counter-clockwise one, and 8 the reverse.
Bitmap storeWithExifOrientation(const Bitmap& upright, int orientation) {
    return transformed(upright, inverse(uprightStep(orientation)));
}

} // namespace kv::imaging
