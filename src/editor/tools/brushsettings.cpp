/*
 * Turns the remembered brush options into the painting engine's BrushSettings, and draws one dab
 * of such a brush for previews. brushFromToolSettings checks the shape and texture files first. It
 * then fills in the common fields and, per brush kind, a solid or gradient fill, a spray, or an
 * image tip whose alpha comes from a grey mask. The file readers scale every picture to the tip
 * size. brushDabPreview paints a single stroke point into a fresh image over a chequer.
 */
#include "editor/tools/brushsettings.h"

#include "editor/services/appfolders.h"
#include "editor/services/settings/toolsettings.h"
#include "editor/tools/paintcard.h"
#include "imaging/image.h"
#include "imaging/layers/layer.h"
#include "imaging/paint/stroke.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <algorithm>
#include <cmath>

namespace kv::editor {

using imaging::Bitmap;
using imaging::BrushSettings;

// A name's position in this list is cast straight to BrushSettings::Shape, both here and in the
// brush tool's list pictures.
const QStringList& builtInBrushShapes() {
    static const QStringList l{QStringLiteral("Circle"), QStringLiteral("Rectangle"), QStringLiteral("Round Rect")};
    return l;
}

namespace {

// A grey image file as a mask of w x h (light = painted), or null when it cannot be read.
Bitmap loadMask(const QString& path, int w, int h) {
    // The image is stretched to w x h without keeping its aspect ratio. For example, a 64 x 32
    // file for a 20 x 20 tip becomes 20 x 20.
    QImage img(path);
    if (img.isNull()) return {};
    img = img.convertToFormat(QImage::Format_Grayscale8).scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return Bitmap::fromQImage(img).convertedTo(imaging::PixelFormat::ie8g);
}

// Loaded and stretched like loadMask, but kept in colour as 24-bit RGB.
Bitmap loadPicture(const QString& path, int w, int h) {
    QImage img(path);
    if (img.isNull()) return {};
    img = img.convertToFormat(QImage::Format_RGB32).scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return Bitmap::fromQImage(img).convertedTo(imaging::PixelFormat::ie24RGB);
}
} // namespace

// A name found in builtInBrushShapes() is a built-in shape; any other name must be a ".jpg" in the
// shapes folder.
std::optional<BrushSettings> brushFromToolSettings(const ToolSettings& s, const AppFolders& folders,
                                                   const BrushSettings& base) {
    const QString shapeName = s.fCurrentBrushShape_Name;
    const int builtIn = int(builtInBrushShapes().indexOf(shapeName));
    const QString shapeFile = QDir(folders.brushes_shapes()).filePath(shapeName + QStringLiteral(".jpg"));
    const QString textureFile = QDir(folders.brushes_textures()).filePath(s.fCurrentBrushTexture_Name + QStringLiteral(".jpg"));
    if (builtIn < 0 && !QFileInfo::exists(shapeFile)) return std::nullopt;
    // Every kind, solid included, needs the remembered texture file to exist before any brush is
    // built.
    if (!QFileInfo::exists(textureFile)) return std::nullopt;

    BrushSettings b = base;
    // Sizes below 1 are lifted to 1, so the masks and images built below always have pixels.
    const int w = std::max(1, s.fCurrentBrushWidth), h = std::max(1, s.fCurrentBrushHeight);
    // Rectangle stays only for image tips; built-in solid and gradient tips and the spray set
    // their own shape below.
    b.shape = BrushSettings::Rectangle;
    b.width = w;
    b.height = h;
    b.feather = s.fCurrentBrushFeather;
    b.angle = s.fCurrentBrushAngle;
    b.transparency = percentTo255(s.fCurrentBrushOpacity);
    // A stored operation past the caption list is pulled to the last one, and a negative one to
    // the first.
    b.operation = imaging::TIERenderOperation(std::clamp(s.fCurrentBrushOperation, 0, int(brushOperationCaptions().size()) - 1));
    b.antialias = true;
    b.image = Bitmap();
    const QRgb color = s.fCurrentBrushColor.rgb();
    // A custom shape's mask at the tip's size, or null for a built-in shape.
    const auto customMask = [&]() { return builtIn < 0 ? loadMask(shapeFile, w, h) : Bitmap(); };
    // Kinds 0 and 1 are solid and gradient, 2 is the spray, and any other value is treated as
    // textured.
    switch (s.fCurrentBrushType) {
    case 0:
    case 1: {
        const bool gradient = s.fCurrentBrushType == 1;
        b.fill = gradient ? BrushSettings::Gradient : BrushSettings::Solid;
        b.color = gradient ? s.fCurrentBrushGradient_Color1.rgb() : color;
        b.color2 = s.fCurrentBrushGradient_Color2.rgb();
        b.gradient = imaging::TIEGDIPlusGradient(std::clamp(s.fCurrentBrushGradient_Kind, 0, imaging::kGradientCount - 1));
        // A built-in tip uses the engine's own shape with a colour fill. A custom tip becomes an
        // image whose alpha channel is the file's mask.
        if (builtIn >= 0) {
            b.shape = BrushSettings::Shape(builtIn);
        } else {
            const Bitmap mask = customMask();
            if (mask.isNull()) return std::nullopt;
            // A gradient tip paints the gradient into the image; a solid tip gets the colour at
            // full alpha, and the mask's alpha then cuts the shape.
            Bitmap img = gradient ? imaging::gradientBitmap(b.gradient, w, h, b.color, b.color2)
                                  : Bitmap(w, h, imaging::PixelFormat::ie24RGB);
            if (!gradient) img.fill(qRgba(qRed(color), qGreen(color), qBlue(color), 255));
            img.setAlpha(mask);
            b.image = img;
            b.fill = BrushSettings::Image;
        }
        b.step = 0;
        break;
    }
    case 2:
        b.fill = BrushSettings::Spray;
        b.shape = BrushSettings::Circle;
        b.angle = 0;
        b.step = 0;
        b.color = color;
        // The option counts 5 % per unit and is capped at 1.0. For example, 10 gives 0.5, and 20
        // or more gives 1.0.
        b.sprayDensity = std::clamp(s.fCurrentBrushSpray_Density * 5 / 100.0, 0.0, 1.0);
        break;
    default: {
        // Textured tips take their alpha from either the built-in mask or the shape file. The
        // texture picture is stretched to the tip size, and its step comes from the options.
        Bitmap mask = builtIn >= 0 ? imaging::builtInShapeMask(BrushSettings::Shape(builtIn), w, h) : customMask();
        Bitmap texture = loadPicture(textureFile, w, h);
        if (mask.isNull() || texture.isNull()) return std::nullopt;
        texture.setAlpha(mask);
        b.image = texture;
        b.fill = BrushSettings::Image;
        b.step = s.fCurrentBrushTexture_Step;
        b.color = color;
        break;
    }
    }
    return b;
}

// The box is at least 8 px. The background alternates two greys in 8 px squares. bg refers to
// layer 0's bitmap, so the chequer is drawn in place, and that same bitmap is returned after the
// stroke finishes.
QImage brushDabPreview(const BrushSettings& brush, int box) {
    box = std::max(8, box);
    imaging::Image img(box, box);
    Bitmap& bg = img.layers.layerAs<imaging::ImageLayer>(0)->bitmap;
    for (int y = 0; y < box; ++y)
        for (int x = 0; x < box; ++x) bg.setPixel(x, y, ((x / 8 + y / 8) % 2) ? qRgb(144, 144, 144) : qRgb(96, 96, 96));
    // The same margin as the outline picture: the dab at the pop-up's scale.
    BrushSettings b = brush;
    // Same fit as the outline picture: the longer side goes into box-8 and is never enlarged. For
    // example, 200 x 50 with feather 10 in box 100 gives k = 0.46, then 92 x 23 with feather 5.
    const double k = std::min(1.0, (box - 8) / double(std::max({1, brush.width, brush.height})));
    b.width = std::max(1, int(std::lround(brush.width * k)));
    b.height = std::max(1, int(std::lround(brush.height * k)));
    b.feather = int(std::lround(brush.feather * k));
    // One moveTo followed by finish places a single dab at the centre.
    imaging::Stroke dab(img, 0, b);
    dab.moveTo(QPointF(box / 2.0, box / 2.0));
    dab.finish();
    return bg.toQImage();
}

} // namespace kv::editor
