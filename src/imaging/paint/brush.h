#pragma once
#include "imaging/bitmap/bitmap.h"
#include "imaging/layers/enums.h"

#include <QRgb>
#include <vector>

namespace kv::imaging {

// Everything a brush stroke needs to know about its tip and what it lays down.
struct BrushSettings {
    enum Shape { Circle, Rectangle, RoundRect };
    enum Fill {
        Solid,       // `color`
        Gradient,    // `color` to `color2` across the tip in `gradient`'s direction
        Spray,       // `color` on a random share (`sprayDensity`) of the tip's pixels
        Image,       // `image` (colour and alpha) stretched over the tip
        Eraser,      // towards transparency by `eraserOpacity`
        SmartEraser  // erases colours within `chromaTolerance` of the one under the tip's centre
    };
    Shape shape = Circle;
    int width = 20;
    int height = 20;
    int feather = 0;          // soft edge, pixels
    double angle = 0;         // degrees, counter-clockwise
    int transparency = 255;   // 0..255
    TIERenderOperation operation = ielNormal;
    Fill fill = Solid;
    QRgb color = qRgb(255, 255, 255);
    QRgb color2 = qRgb(255, 255, 0);
    TIEGDIPlusGradient gradient = gpgHorizontal;
    double sprayDensity = 0.25;    // 0..1 of the pixels
    Bitmap image;                  // for Image: any size, resampled to the tip
    int step = 0;                  // dab spacing in pixels; 0: a quarter of the smaller side
    double eraserOpacity = 1.0;    // 0..1
    double chromaTolerance = 0.25; // 0..1
    bool antialias = true;         // false: pixels are in or out (pencil)

    // Distance between two dabs along a stroke.
    double spacing() const;
};

// One tip, rasterised once for a stroke: coverage (0..255) per pixel of its bounding box
// (rotated shape included) and, for gradient and image fills, the colour of each pixel.
class Dab {
public:
    explicit Dab(const BrushSettings& s);
    int boxWidth() const { return m_bw; }
    int boxHeight() const { return m_bh; }
    // Top-left pixel of the box of a dab centred on `center` (pixel (x, y) covers [x, x+1)).
    QPoint origin(QPointF center) const;
    const uint8_t* coverage() const { return m_cov.data(); }
    // Straight BGR, 3 bytes a pixel, or null when the fill has one colour.
    const uint8_t* colors() const { return m_bgr.empty() ? nullptr : m_bgr.data(); }

private:
    int m_bw = 0, m_bh = 0;
    std::vector<uint8_t> m_cov;
    std::vector<uint8_t> m_bgr;
};

// Grey masks of the three built-in shapes (white = painted) at a size, as the textured brush uses
// them: an ellipse touching the edges, a full rectangle, a rounded rectangle whose corner
// ellipse is (w / 5) x (h / 5).
Bitmap builtInShapeMask(BrushSettings::Shape shape, int w, int h);

// A bitmap of w x h filled with the gradient from c1 to c2 in direction g.
Bitmap gradientBitmap(TIEGDIPlusGradient g, int w, int h, QRgb c1, QRgb c2);

} // namespace kv::imaging
