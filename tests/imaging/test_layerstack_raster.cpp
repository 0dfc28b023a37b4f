// Baking layer geometry into pixels: fix sizes, fix rotations, convert to image layer.
#include "imaging/layers/layerstack.h"
#include "imaging/render/compositor.h"
#include "testutil.h"

#include <gtest/gtest.h>

using namespace kv::imaging;
using kv::test::imagesClose;
using kv::test::solid;

namespace {

// Every pixel a different colour, so a misplaced pixel shows.
QRgb coded(int x, int y) { return qRgb(40 + x * 50, 30 + y * 60, 200 - x * 10 - y * 20); }

// Builds a bitmap of the coded colours, so a misplaced pixel shows up as a wrong value.
Bitmap codedBitmap(int w, int h) {
    Bitmap b(w, h, PixelFormat::ie24RGB);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b.setPixel(x, y, coded(x, y));
    return b;
}

// A stack whose only layer is a white background of w x h.
LayerStack whiteCanvas(int w, int h) {
    LayerStack s;
    s.add(std::make_unique<ImageLayer>(solid(w, h, qRgb(255, 255, 255))));
    return s;
}

// Adds an image layer at (x, y) and returns it; the bitmap is moved in, so the caller's copy is
// left as moved-from.
ImageLayer& addImage(LayerStack& s, Bitmap b, double x, double y) {
    const int i = s.add(std::make_unique<ImageLayer>(std::move(b)));
    s.layer(i).posX = x;
    s.layer(i).posY = y;
    return *s.layerAs<ImageLayer>(i);
}

// Number of pixels of two flattened stacks whose channels differ by more than `tol`.
int differing(const Bitmap& a, const Bitmap& b, int tol) {
    // A size mismatch is recorded as a test failure, but the loop still reads a's size.
    EXPECT_EQ(a.size(), b.size());
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            const int diff = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                       std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
            // Each pixel counts once, whichever channel exceeds the tolerance.
            n += diff > tol;
        }
    return n;
}

// Centre of the ink (darkness of the green channel) and its amount.
struct Ink { QPointF centre; double mass = 0; };
Ink inkOf(const Bitmap& b) {
    Ink k;
    double sx = 0, sy = 0;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) {
            const double w = 255 - qGreen(b.pixel(x, y));
            k.mass += w;
            sx += w * x;
            sy += w * y;
        }
    // A blank bitmap has no ink, and its centre stays at the default point.
    if (k.mass > 0) k.centre = QPointF(sx / k.mass, sy / k.mass);
    return k;
}

TEST(FixRotations, QuarterTurnsMovePixelsExactly) {
    struct Case {
        double rotate;
        QSize size;
        QPointF pos;
        std::function<QPoint(int, int)> from; // new pixel (x, y) shows old pixel from(x, y)
    };
    // A 4x2 layer at (10, 10) turning about its centre (12, 11).
    const Case cases[] = {
        {90, {2, 4}, {11, 9}, [](int x, int y) { return QPoint(3 - y, x); }},
        {-270, {2, 4}, {11, 9}, [](int x, int y) { return QPoint(3 - y, x); }},
        {180, {4, 2}, {10, 10}, [](int x, int y) { return QPoint(3 - x, 1 - y); }},
        {270, {2, 4}, {11, 9}, [](int x, int y) { return QPoint(y, 1 - x); }},
        {-90, {2, 4}, {11, 9}, [](int x, int y) { return QPoint(y, 1 - x); }},
    };
    // The 4 x 2 layer at (10, 10) has its centre at (12, 11); the turned 2 x 4 box about that
    // centre starts at (12 - 1, 11 - 2) = (11, 9), while a half turn keeps (10, 10).
    for (const Case& c : cases) {
        LayerStack s = whiteCanvas(30, 30);
        ImageLayer& l = addImage(s, codedBitmap(4, 2), 10, 10);
        l.rotate = c.rotate;
        // Only layer 1 is baked; the background is left as it is.
        s.fixRotations(1);
        const auto* r = s.layerAs<ImageLayer>(1);
        EXPECT_EQ(r->rotate, 0);
        EXPECT_EQ(r->flip, fdNone);
        // The bitmap takes the turned size, and the box matches it.
        ASSERT_EQ(r->bitmap.size(), c.size) << c.rotate;
        EXPECT_EQ(QSizeF(r->width, r->height), QSizeF(c.size)) << c.rotate;
        EXPECT_EQ(QPointF(r->posX, r->posY), c.pos) << c.rotate;
        for (int y = 0; y < c.size.height(); ++y)
            for (int x = 0; x < c.size.width(); ++x) {
                // Each new pixel is compared with the old pixel the case's formula names.
                const QPoint o = c.from(x, y);
                EXPECT_EQ(r->bitmap.pixel(x, y), coded(o.x(), o.y())) << c.rotate << " at " << x << "," << y;
            }
    }
}

TEST(FixRotations, FlipsAreBakedInPlace) {
    for (TFlipDir f : {fdHorizontal, fdVertical}) {
        LayerStack s = whiteCanvas(30, 30);
        ImageLayer& l = addImage(s, codedBitmap(4, 3), 5, 6);
        l.flip = f;
        // The flip is baked into the bitmap, and the flattened look must match the one taken
        // before it exactly.
        const Bitmap before = flatten(s);
        s.fixRotations(kAllLayers);
        const auto* r = s.layerAs<ImageLayer>(1);
        EXPECT_EQ(r->flip, fdNone);
        // A flip alone keeps the box, so the position stays (5, 6).
        EXPECT_EQ(QPointF(r->posX, r->posY), QPointF(5, 6));
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x)
                EXPECT_EQ(r->bitmap.pixel(x, y), f == fdHorizontal ? coded(3 - x, y) : coded(x, 2 - y));
        EXPECT_TRUE(imagesClose(flatten(s), before, 0, "flip"));
    }
}

TEST(FixRotations, FlipAndQuarterTurnLookTheSameAfterwards) {
    LayerStack s = whiteCanvas(40, 40);
    ImageLayer& l = addImage(s, codedBitmap(4, 2), 12, 15);
    l.width = 8; // shown twice as large
    l.height = 4;
    // The displayed box is 8 x 4 at (12, 15), centred at (16, 17); turned, it is 4 x 8, starting
    // at (14, 13).
    l.flip = fdHorizontal;
    l.rotate = 90;
    const Bitmap before = flatten(s);
    s.fixRotations(1);
    // The 4 x 2 bitmap turns to 2 x 4, and the box keeps its scale of two.
    EXPECT_EQ(s.layerAs<ImageLayer>(1)->bitmap.size(), QSize(2, 4));
    EXPECT_EQ(QSizeF(s.layer(1).width, s.layer(1).height), QSizeF(4, 8));
    EXPECT_EQ(QPointF(s.layer(1).posX, s.layer(1).posY), QPointF(14, 13));
    // Resampling may shift a channel by up to 8, and no pixel may differ by more.
    EXPECT_EQ(differing(flatten(s), before, 8), 0);
}

TEST(FixRotations, AnyAngleGrowsTheBoxAndKeepsThePicture) {
    LayerStack s = whiteCanvas(80, 80);
    // A solid 30 x 16 layer at (25, 30), centred at (40, 38).
    ImageLayer& l = addImage(s, solid(30, 16, qRgb(200, 20, 20)), 25, 30);
    l.rotate = 30;
    const Bitmap before = flatten(s);
    s.fixRotations(1);
    const auto* r = s.layerAs<ImageLayer>(1);
    EXPECT_EQ(r->rotate, 0);
    // Bounding box of a 30x16 box turned by 30 degrees: 33.98 x 28.86.
    EXPECT_NEAR(r->width, 34, 1.01);
    // The turned box is 30 sin 30 + 16 cos 30 = 15 + 13.86 = 28.86 tall.
    EXPECT_NEAR(r->height, 29, 1.01);
    // The bitmap's size is the box size truncated to whole pixels.
    EXPECT_EQ(r->bitmap.size(), QSize(int(r->width), int(r->height)));
    ASSERT_TRUE(r->bitmap.hasAlpha());
    // Corners outside the turned rectangle are transparent.
    EXPECT_EQ(qAlpha(r->bitmap.pixel(0, 0)), 0); // corners are transparent
    EXPECT_EQ(qAlpha(r->bitmap.pixel(r->bitmap.width() - 1, r->bitmap.height() - 1)), 0);
    // The middle of the bitmap keeps the layer's colour.
    EXPECT_EQ(r->bitmap.pixel(r->bitmap.width() / 2, r->bitmap.height() / 2), qRgb(200, 20, 20));
    // The centre stays where it was.
    EXPECT_NEAR(r->posX + r->width / 2, 40, 0.51);
    // The centre stays at (40, 38), within half a pixel.
    EXPECT_NEAR(r->posY + r->height / 2, 38, 0.51);
    // Antialiased edges may differ a little, nothing else.
    EXPECT_LT(differing(flatten(s), before, 40), 40);
    // No pixel may differ by more than 128.
    EXPECT_EQ(differing(flatten(s), before, 128), 0);
}

TEST(FixRotations, VectorAndUnrotatedLayersAreLeftAlone) {
    LayerStack s = whiteCanvas(20, 20);
    const Bitmap b = codedBitmap(4, 2);
    ImageLayer& l = addImage(s, b, 3, 4);
    auto shape = std::make_unique<ShapeLayer>();
    shape->rotate = 45;
    s.add(std::move(shape));
    s.fixRotations(kAllLayers);
    // An unrotated image layer keeps its original pixels, with no copy made.
    EXPECT_TRUE(l.bitmap.sharesPixelsWith(b));
    // A shape layer keeps its 45 degree turn; only image layers are baked.
    EXPECT_EQ(s.layer(2).rotate, 45);
}

TEST(FixSizes, BakesTheDisplayedSize) {
    LayerStack s = whiteCanvas(50, 50);
    Bitmap halves = solid(10, 10, qRgb(255, 0, 0));
    // Left half red, right half blue, so scaling must keep the colours apart.
    for (int y = 0; y < 10; ++y)
        for (int x = 5; x < 10; ++x) halves.setPixel(x, y, qRgb(0, 0, 255));
    ImageLayer& l = addImage(s, halves, 2, 3);
    l.width = 20;
    l.height = 4.5; // halves round to even
    s.fixSizes(1, rfTriangle);
    const auto* r = s.layerAs<ImageLayer>(1);
    // The 20 x 4.5 box bakes to a 20 x 4 bitmap, 4.5 rounding to the even 4.
    EXPECT_EQ(r->bitmap.size(), QSize(20, 4));
    EXPECT_EQ(QSizeF(r->width, r->height), QSizeF(20, 4));
    EXPECT_EQ(r->bitmap.pixel(0, 2), qRgb(255, 0, 0));
    // Both edge pixels keep their pure colours after the triangle filter.
    EXPECT_EQ(r->bitmap.pixel(19, 2), qRgb(0, 0, 255));
    // Scaling keeps the top-left corner at (2, 3).
    EXPECT_EQ(QPointF(r->posX, r->posY), QPointF(2, 3));
}

TEST(ConvertToImageLayer, ShapeKeepsItsLookAndPlace) {
    LayerStack s = whiteCanvas(80, 60);
    auto sh = std::make_unique<ShapeLayer>();
    sh->shape = iesEllipse;
    sh->fillColor = RGB(255, 0, 0);
    sh->borderColor = RGB(0, 0, 255);
    sh->borderWidth = 3;
    sh->setRect(QRectF(10, 12, 40, 30));
    sh->name = "Ellipse";
    sh->opacity = 0.8;
    s.add(std::move(sh));
    const Bitmap before = flatten(s);
    // Converts the shape at index 1 with argument 2.0 and cropping on.
    s.convertToImageLayer(1, 2.0, true);
    const auto* r = s.layerAs<ImageLayer>(1);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->name, "Ellipse");
    // The name and opacity carry over to the new image layer.
    EXPECT_EQ(r->opacity, 0.8);
    EXPECT_EQ(QSizeF(r->width, r->height), QSizeF(r->bitmap.size()));
    // The ellipse fills its whole box, so cropping leaves the box at (10, 12, 40, 30).
    EXPECT_EQ(QRectF(r->posX, r->posY, r->width, r->height), QRectF(10, 12, 40, 30));
    // No pixel of the flattened result may differ by more than 60.
    EXPECT_EQ(differing(flatten(s), before, 60), 0);
    EXPECT_LT(differing(flatten(s), before, 10), 120); // only antialiased edge pixels move a little
}

TEST(ConvertToImageLayer, CropTrimsTransparentBorders) {
    for (bool crop : {true, false}) {
        LayerStack s = whiteCanvas(80, 60);
        auto line = std::make_unique<LineLayer>();
        line->startPoint = {0, 0.5};
        line->endPoint = {1, 0.5};
        line->lineWidth = 4;
        // The line runs across the middle of the box, at canvas y 10 + 0.5 x 40 = 30, 4 pixels
        // wide.
        line->setRect(QRectF(10, 10, 50, 40));
        s.add(std::move(line));
        const Bitmap before = flatten(s);
        s.convertToImageLayer(kAllLayers, 2.0, crop);
        const auto* r = s.layerAs<ImageLayer>(1);
        ASSERT_NE(r, nullptr);
        if (crop) {
            // Cropped, only the line's rows remain, at most 6 high and starting near y 28.
            EXPECT_LE(r->bitmap.height(), 6);
            EXPECT_NEAR(r->posY, 28, 1);
        } else {
            // Uncropped, the bitmap keeps the box's 50 x 40 and its top at y 10.
            EXPECT_EQ(r->bitmap.size(), QSize(50, 40));
            EXPECT_EQ(r->posY, 10);
        }
        // Cropping or not, the flattened image must look the same.
        EXPECT_EQ(differing(flatten(s), before, 60), 0) << crop;
    }
}

TEST(ConvertToImageLayer, RotatedAndFlippedLayersStayWhereTheyWere) {
    for (TFlipDir f : {fdNone, fdHorizontal, fdVertical}) {
        LayerStack s = whiteCanvas(100, 100);
        // A filled triangle away from the box edges: cropping moves the box unevenly.
        auto pl = std::make_unique<PolylineLayer>();
        // Point coordinates appear to be thousandths of the box: x 100..800 over 60 gives 42, and
        // y 200..700 over 40 gives 20, the sizes expected below.
        pl->points = {{100, 200}, {800, 300}, {300, 700}};
        pl->closed = true;
        pl->fillColor = RGB(255, 0, 0);
        pl->borderColor = clNone;
        pl->setRect(QRectF(20, 30, 60, 40));
        pl->rotate = 30;
        pl->flip = f;
        s.add(std::move(pl));
        const Bitmap before = flatten(s);
        s.convertToImageLayer(1, 2.0, true);
        const auto* r = s.layerAs<ImageLayer>(1);
        ASSERT_NE(r, nullptr);
        // The turn and flip stay on the layer as properties rather than being baked in.
        EXPECT_EQ(r->rotate, 30);
        EXPECT_EQ(r->flip, f);
        EXPECT_NEAR(r->width, 42, 1.5);
        EXPECT_NEAR(r->height, 20, 1.5);
        // Edges of a rotated bitmap are softer than drawn ones; the ink must stay in place.
        const Ink a = inkOf(before), b = inkOf(flatten(s));
        // Cropping moves the box off centre, so the ink's centre must stay within 0.2 of a pixel
        // and its amount within 2 percent.
        EXPECT_NEAR(b.centre.x(), a.centre.x(), 0.2) << "flip " << int(f);
        EXPECT_NEAR(b.centre.y(), a.centre.y(), 0.2) << "flip " << int(f);
        EXPECT_NEAR(b.mass, a.mass, a.mass * 0.02) << "flip " << int(f);
    }
}

TEST(ConvertToImageLayer, ImageLayersAreUntouched) {
    LayerStack s = whiteCanvas(10, 10);
    const Bitmap b = codedBitmap(4, 2);
    ImageLayer& l = addImage(s, b, 1, 1);
    s.convertToImageLayer(kAllLayers);
    // The layer object at index 1 is the same one, not a replacement.
    EXPECT_EQ(&s.layer(1), &l);
    // Its pixels are still shared with the bitmap the test gave it.
    EXPECT_TRUE(l.bitmap.sharesPixelsWith(b));
}

} // namespace

namespace {

TEST(LayerGeometry, DamagedSizesAndAnglesAreRefusedOrIgnored) {
    // A huge width, infinity and NaN are each rejected with ImagingError by both baking calls.
    for (double bad : {1e12, std::numeric_limits<double>::infinity(), std::nan("")}) {
        LayerStack s = whiteCanvas(10, 10);
        ImageLayer& l = addImage(s, codedBitmap(4, 2), 1, 1);
        l.width = bad;
        EXPECT_THROW(s.fixSizes(1), ImagingError) << bad;
        EXPECT_THROW(s.fixRotations(1), ImagingError) << bad;

        auto sh = std::make_unique<ShapeLayer>();
        sh->setRect(QRectF(0, 0, 10, bad));
        s.add(std::move(sh));
        EXPECT_THROW(s.convertToImageLayer(2), ImagingError) << bad;
        // A failed conversion leaves the shape layer in place, not an image layer.
        EXPECT_FALSE(s.layer(2).isImage());
    }
    LayerStack s = whiteCanvas(10, 10);
    ImageLayer& l = addImage(s, codedBitmap(4, 2), 1, 1);
    // A NaN angle is treated as no turn: the call clears it to 0 and leaves the 4 x 2 bitmap as it
    // was.
    l.rotate = std::nan("");
    s.fixRotations(1);
    EXPECT_EQ(s.layer(1).rotate, 0);
    EXPECT_EQ(s.layerAs<ImageLayer>(1)->bitmap.size(), QSize(4, 2));
}

} // namespace
