// Image view: zoom, scroll, coordinate mapping, chessboard, partial recomposites, nudging.
#include "imaging/render/compositor.h"
#include "widgets/imageview/imageview.h"
#include "recordingcomposite.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <gtest/gtest.h>

using namespace kv;
using kv::widgets::ImageView;

namespace {

// Wraps a QImage as an Image of the same size by giving its background layer a bitmap built from
// the image converted to plain ARGB32.
imaging::Image imageFrom(const QImage& img) {
    imaging::Image im(img.width(), img.height());
    im.layers.background()->setBitmap(imaging::Bitmap::fromQImage(img.convertToFormat(QImage::Format_ARGB32)));
    return im;
}

// Every pixel tells where it is: red = x, green = y, blue = the high bits of both.
QImage codedImage(int w, int h) {
    // RGB32 keeps every pixel opaque. Coordinates up to 4095 can be read back: pixel (300, 5) gets
    // red 300 & 255 = 44, green 5, and blue (300 >> 8) & 15 = 1 with no high y bits.
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.setPixel(x, y, qRgb(x & 255, y & 255, ((x >> 8) & 15) | (((y >> 8) & 15) << 4)));
    return img;
}

// ARGB32 is not premultiplied, so `c` may carry any alpha.
QImage solidImage(int w, int h, QRgb c) {
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(c);
    return img;
}

// A shown view of a given outer size, nearest-neighbour display so pixels can be predicted.
struct Fixture {
    ImageView view;
    // The zoom filter is set before the image arrives and before the view is shown. Events are
    // then processed once so each test starts from a view that has already been laid out.
    explicit Fixture(const QImage& img, QSize size = {420, 320}) {
        view.resize(size);
        view.setZoomFilter(imaging::rfNone);
        view.setImage(imageFrom(img));
        view.show();
        QApplication::processEvents();
    }
    // Grabs only the viewport, without scroll bars. Converting to RGB32 makes each pixel compare
    // equal to the opaque `qRgb` values the tests expect.
    QImage grab() { return view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32); }
};

// The screen pixel showing canvas pixel (x, y) (its centre, floored: no rounding up to the next).
QPoint screenPixel(const ImageView& v, double x, double y) {
    // Maps the centre of the canvas pixel, not its corner, then floors. The centre lies strictly
    // inside the screen pixel that shows it, so rounding could step onto its neighbour.
    const QPointF p = v.canvasToScreen(QPointF(x + 0.5, y + 0.5));
    return {int(std::floor(p.x())), int(std::floor(p.y()))};
}

// The wheel turn goes in the vertical angle delta, 120 per notch, with no pixel delta. It is sent
// synchronously to the viewport, where scrolling widgets take wheel input.
void sendWheel(ImageView& v, QPointF pos, int delta) {
    QWheelEvent e(pos, v.viewport()->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(v.viewport(), &e);
}

// Keys go to the view itself, not its viewport, and are handled before `sendEvent` returns.
void sendKey(ImageView& v, int key) {
    QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(&v, &e);
}

} // namespace

TEST(ImageView, FitShowsTheWholeCanvasCentred) {
    // `widthFills` names the side that should span the viewport once fitted.
    struct Case { QSize canvas; QSize view; bool widthFills; };
    const Case cases[] = {
        {{1600, 800}, {420, 320}, true},   // landscape: the width limits
        {{600, 1800}, {420, 320}, false},  // portrait: the height limits
        {{30, 40}, {420, 320}, false},     // small: fit enlarges
    };
    for (const Case& c : cases) {
        Fixture f(solidImage(c.canvas.width(), c.canvas.height(), qRgb(10, 20, 30)), c.view);
        f.view.fit();
        const QRectF r = f.view.imageRectOnScreen();
        const QSizeF vp = f.view.viewport()->size();
        SCOPED_TRACE(QString("%1x%2").arg(c.canvas.width()).arg(c.canvas.height()).toStdString());
        // Zoom is a percentage of the smaller of the two viewport-to-canvas ratios. A 420 x 320
        // viewport holding 1600 x 800 would give min(0.2625, 0.4) * 100 = 26.25.
        EXPECT_NEAR(f.view.zoom(), std::min(vp.width() / c.canvas.width(), vp.height() / c.canvas.height()) * 100, 1e-9);
        if (c.widthFills) EXPECT_NEAR(r.width(), vp.width(), 1.0);
        else EXPECT_NEAR(r.height(), vp.height(), 1.0);
        // Half a pixel of slack on each edge lets the fitted rectangle round to the viewport.
        EXPECT_GE(r.left(), -0.5);
        EXPECT_GE(r.top(), -0.5);
        EXPECT_LE(r.right(), vp.width() + 0.5);
        EXPECT_LE(r.bottom(), vp.height() + 0.5);
        // Centred: equal margins on both sides, within a pixel.
        EXPECT_NEAR(r.left(), vp.width() - r.right(), 1.01);
        EXPECT_NEAR(r.top(), vp.height() - r.bottom(), 1.01);
        // When the whole canvas fits, there is nothing to scroll in either direction.
        EXPECT_EQ(f.view.maxViewXY(), QPoint(0, 0));
    }
}

TEST(ImageView, ZoomStepsFollowTheMenuListAndStopAtTheLimits) {
    std::vector<double> up;
    // `z` is stepped before each push, so the list starts with the step after 33, which is 50. The
    // last two entries, both 6400, show that stepping up stops at the top.
    for (double z = 33; up.size() < 10; up.push_back(z)) z = ImageView::nextZoomStep(z, true);
    EXPECT_EQ(up, (std::vector<double>{50, 75, 100, 200, 500, 1000, 2000, 4000, 6400, 6400}));
    std::vector<double> down;
    // Stepping down from 120, a value between menu entries, lands on 100 first.
    for (double z = 120; down.size() < 6; down.push_back(z)) z = ImageView::nextZoomStep(z, false);
    EXPECT_EQ(down, (std::vector<double>{100, 75, 50, 25, 10, 5}));
    // Stepping down from the minimum returns the minimum.
    EXPECT_EQ(ImageView::nextZoomStep(ImageView::kMinZoom, false), ImageView::kMinZoom);

    Fixture f(solidImage(200, 100, qRgb(1, 2, 3)));
    std::vector<double> emitted;
    QObject::connect(&f.view, &ImageView::zoomChanged, [&](double z) { emitted.push_back(z); });
    f.view.setZoom(100);
    f.view.zoomIn();
    f.view.zoomIn();
    f.view.zoomOut();
    // From 100 the steps go 200, 500 and back to 200, as in the list above. The test expects no
    // entry for the `setZoom(100)` call.
    EXPECT_EQ(emitted, (std::vector<double>{200, 500, 200}));
    // Zoom values outside the limits are clamped to `kMinZoom` or `kMaxZoom`.
    f.view.setZoom(0);
    EXPECT_EQ(f.view.zoom(), ImageView::kMinZoom);
    f.view.setZoom(1e9);
    EXPECT_EQ(f.view.zoom(), ImageView::kMaxZoom);
}

TEST(ImageView, WheelZoomKeepsThePointUnderThePointer) {
    // A canvas much larger than the viewport at 100 % leaves room to scroll to (300, 200) and to
    // zoom in both directions.
    Fixture f(codedImage(2000, 1500));
    f.view.setZoom(100);
    f.view.setViewXY(300, 200);
    const QPointF pointer(123, 77);
    // Single and multiple notches in both directions. With the default inverted wheel, positive
    // deltas zoom in.
    for (int delta : {120, 120, -120, -240, 360}) {
        const QPointF before = f.view.screenToCanvas(pointer);
        const double zoomBefore = f.view.zoom();
        sendWheel(f.view, pointer, delta);
        // Inverted direction: turning the wheel away from the user zooms in.
        if (delta > 0) EXPECT_GT(f.view.zoom(), zoomBefore);
        else EXPECT_LT(f.view.zoom(), zoomBefore);
        const QPointF after = f.view.screenToCanvas(pointer);
        // Scroll positions are whole screen pixels: half a pixel of error at most.
        const double tol = 0.5 / (f.view.zoom() / 100) + 1e-6;
        EXPECT_NEAR(after.x(), before.x(), tol) << "delta " << delta;
        EXPECT_NEAR(after.y(), before.y(), tol) << "delta " << delta;
    }
    // With inversion off, the same positive delta zooms out instead.
    f.view.setMouseWheelInverted(false);
    const double z = f.view.zoom();
    sendWheel(f.view, pointer, 120);
    EXPECT_LT(f.view.zoom(), z);
}

TEST(ImageView, ScreenAndCanvasMappingAgreeWithEachOtherAndWithThePixelsShown) {
    Fixture f(codedImage(600, 500));
    for (double zoom : {12.5, 33.3, 100.0, 250.0, 1000.0}) {
        f.view.setZoom(zoom);
        const QPoint maxXY = f.view.maxViewXY();
        // Checks each zoom at the top-left, halfway and fully scrolled. `viewXY` must read back
        // exactly what was set.
        for (QPoint scroll : {QPoint(0, 0), maxXY / 2, maxXY}) {
            f.view.setViewXY(scroll.x(), scroll.y());
            SCOPED_TRACE(QString("zoom %1 scroll %2,%3").arg(zoom).arg(scroll.x()).arg(scroll.y()).toStdString());
            EXPECT_EQ(f.view.viewXY(), scroll);
            for (QPointF p : {QPointF(0, 0), QPointF(17.25, 301.5), QPointF(399, 250)}) {
                // Screen to canvas and back must be the identity to within 1e-9, including at
                // fractional positions.
                const QPointF back = f.view.canvasToScreen(f.view.screenToCanvas(p));
                EXPECT_NEAR(back.x(), p.x(), 1e-9);
                EXPECT_NEAR(back.y(), p.y(), 1e-9);
            }
            const QRectF r(5, 6, 70, 40);
            // Rectangles must map consistently with points: position and width survive the round
            // trip.
            const QRectF rb = f.view.canvasToScreen(f.view.screenToCanvas(r));
            EXPECT_NEAR(rb.x(), r.x(), 1e-9);
            EXPECT_NEAR(rb.width(), r.width(), 1e-9);
            // The pixel on screen is the canvas pixel the mapping names for its centre.
            const QImage shot = f.grab();
            // Only the part of the canvas actually on screen is sampled, clipped to the
            // screenshot.
            const QRect visible = f.view.imageRectOnScreen().toAlignedRect().intersected(shot.rect());
            ASSERT_FALSE(visible.isEmpty());
            // Strides of 37 and 41 spread the samples. Starting one pixel in and stopping before
            // the last row and column keeps them off the edges of the image rectangle.
            for (int sy = visible.top() + 1; sy < visible.bottom(); sy += 37)
                for (int sx = visible.left() + 1; sx < visible.right(); sx += 41) {
                    // Each screen pixel centre is mapped to the canvas and floored. The coded
                    // colour expected there is rebuilt exactly as `codedImage` made it.
                    const QPointF c = f.view.screenToCanvas(QPointF(sx + 0.5, sy + 0.5));
                    const int cx = int(std::floor(c.x())), cy = int(std::floor(c.y()));
                    const QRgb want = qRgb(cx & 255, cy & 255, ((cx >> 8) & 15) | (((cy >> 8) & 15) << 4));
                    ASSERT_EQ(shot.pixel(sx, sy), want) << "screen " << sx << "," << sy << " canvas " << cx << "," << cy;
                }
        }
    }
}

TEST(ImageView, ChessboardShowsThroughTransparencyInsideTheSurround) {
    // Columns 0 to 31 stay fully transparent, and columns 32 to 63 are opaque red.
    QImage img(64, 48, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 32; x < 64; ++x) img.setPixel(x, y, qRgb(200, 0, 0));
    Fixture f(img);
    f.view.setBackgroundColor(QColor(32, 34, 36));
    f.view.setZoom(100);
    const QImage shot = f.grab();
    // The screen position of the canvas origin, which the chessboard cells are expected to align
    // with.
    const QPoint o = f.view.canvasToScreen(QPointF(0, 0)).toPoint();
    const QRgb light = ImageView::chessboardColor(false).rgb(), dark = ImageView::chessboardColor(true).rgb();
    const int cell = ImageView::kChessboardCell;
    // Transparent half: cells alternate, aligned with the canvas corner.
    EXPECT_EQ(shot.pixel(o + QPoint(1, 1)), light);
    // Moving one cell right or one cell down flips the colour, and moving diagonally flips it back
    // to light. The +1 offsets keep each sample inside its cell.
    EXPECT_EQ(shot.pixel(o + QPoint(cell + 1, 1)), dark);
    EXPECT_EQ(shot.pixel(o + QPoint(1, cell + 1)), dark);
    EXPECT_EQ(shot.pixel(o + QPoint(cell + 1, cell + 1)), light);
    // Opaque half and the surround.
    EXPECT_EQ(shot.pixel(o + QPoint(40, 20)), qRgb(200, 0, 0));
    // Three pixels left of the canvas, and three below its 48-pixel height, show the surround
    // colour rather than the chessboard.
    EXPECT_EQ(shot.pixel(o + QPoint(-3, 20)), qRgb(32, 34, 36));
    EXPECT_EQ(shot.pixel(o + QPoint(20, 48 + 3)), qRgb(32, 34, 36));

    // With the chessboard off, transparent pixels show the surround colour.
    f.view.setChessboard(false);
    EXPECT_EQ(f.grab().pixel(o + QPoint(cell + 1, 1)), qRgb(32, 34, 36));
}

TEST(ImageView, UpdateRectRecompositesOnlyThatArea) {
    Fixture f(solidImage(300, 200, qRgb(255, 255, 255)));
    std::vector<QRect> areas;
    // `areas` collects the rectangles the installed composite function is asked for. The checks
    // below compare these lists exactly.
    f.view.setCompositeFunction(kv::test::recordingComposite(areas));
    f.view.setZoom(100);
    f.grab();
    // The first paint must composite something. The list is then cleared so only later work is
    // counted.
    ASSERT_FALSE(areas.empty());
    areas.clear();

    // Two changes in the bitmap, only one announced.
    auto& bmp = f.view.image().layers.background()->bitmap;
    bmp.setPixel(50, 60, qRgb(0, 0, 255));
    bmp.setPixel(200, 150, qRgb(0, 255, 0));
    // The announced area contains (50, 60) but not (200, 150). Only the blue change should reach
    // the screen.
    f.view.updateRect(QRect(40, 50, 20, 20));
    const QImage shot = f.grab();
    EXPECT_EQ(areas, std::vector<QRect>{QRect(40, 50, 20, 20)});
    EXPECT_EQ(shot.pixel(screenPixel(f.view, 50, 60)), qRgb(0, 0, 255));
    EXPECT_EQ(shot.pixel(screenPixel(f.view, 200, 150)), qRgb(255, 255, 255))
        << "an area nobody announced must come from the cache";

    // Areas reaching past the canvas are clipped; repaints without changes composite nothing.
    areas.clear();
    // The rectangle (-10, -10, 30, 30) reaches x = y = 20, so clipping to the canvas leaves (0, 0,
    // 20, 20).
    f.view.updateRect(QRect(-10, -10, 30, 30));
    f.grab();
    // Scrolling and repainting with nothing announced must add no area, so the list holds only the
    // clipped rectangle.
    f.view.setViewXY(0, 0);
    f.grab();
    EXPECT_EQ(areas, std::vector<QRect>{QRect(0, 0, 20, 20)});

    areas.clear();
    // A full recomposite covers the whole 300 x 200 canvas, possibly in pieces, and the
    // unannounced green pixel now appears.
    f.view.recomposite();
    EXPECT_EQ(f.grab().pixel(screenPixel(f.view, 200, 150)), qRgb(0, 255, 0));
    QRect all;
    for (const QRect& r : areas) all |= r;
    EXPECT_EQ(all, QRect(0, 0, 300, 200));
}

TEST(ImageView, ArrowKeysNudgeSelectedUnlockedLayersButNeverTheBackground) {
    Fixture f(solidImage(100, 80, qRgb(255, 255, 255)));
    auto& stack = f.view.image().layers;
    // Adds a 10 x 10 layer of colour `c` at the given position and flags, and returns its index.
    const auto addBlock = [&](QRgb c, double x, double y, bool selected, bool locked) {
        const int i = stack.addImageLayer(10, 10);
        auto* l = stack.layerAs<imaging::ImageLayer>(i);
        l->bitmap.fill(c);
        l->posX = x;
        l->posY = y;
        l->selected = selected;
        l->locked = locked;
        l->visibleBox = false; // no box or grips over the pixels checked below
        return i;
    };
    // The background is left unlocked and selected so that only its being the background keeps it
    // from moving.
    stack.layer(0).locked = false; // even an unlocked, selected background stays put
    stack.layer(0).selected = true;
    const int moving = addBlock(qRgb(0, 0, 255), 20, 20, true, false);
    const int locked = addBlock(qRgb(0, 255, 0), 50, 20, true, true);
    const int unselected = addBlock(qRgb(255, 0, 0), 70, 50, false, false);
    f.view.recomposite();
    f.view.setZoom(100);
    f.grab();
    std::vector<std::pair<int, widgets::LayerEvent>> notes;
    QObject::connect(&f.view, &ImageView::layerNotify, [&](int i, widgets::LayerEvent e) { notes.emplace_back(i, e); });

    f.view.setFocus();
    // Right twice, down once, left once, up twice: a net move of (+1, -1), from (20, 20) to (21,
    // 19).
    sendKey(f.view, Qt::Key_Right);
    sendKey(f.view, Qt::Key_Right);
    sendKey(f.view, Qt::Key_Down);
    sendKey(f.view, Qt::Key_Left);
    sendKey(f.view, Qt::Key_Up);
    sendKey(f.view, Qt::Key_Up);
    EXPECT_EQ(QPointF(stack.layer(moving).posX, stack.layer(moving).posY), QPointF(21, 19));
    EXPECT_EQ(QPointF(stack.layer(0).posX, stack.layer(0).posY), QPointF(0, 0));
    EXPECT_EQ(QPointF(stack.layer(locked).posX, stack.layer(locked).posY), QPointF(50, 20));
    EXPECT_EQ(QPointF(stack.layer(unselected).posX, stack.layer(unselected).posY), QPointF(70, 50));
    // One move notice per key press, each naming the only layer that is selected, unlocked and not
    // the background.
    ASSERT_EQ(notes.size(), 6u);
    for (const auto& n : notes) EXPECT_EQ(n, std::make_pair(moving, widgets::LayerEvent::ielMoved));
    EXPECT_TRUE(f.view.modified());

    // The display follows: the block's old left column is background again, its new one blue.
    const QImage shot = f.grab();
    // The block now spans x 21 to 30 and y 19 to 28. Column 20 and row 29 are uncovered, while
    // column 30 and row 19 are newly covered.
    const auto at = [&](int x, int y) { return shot.pixel(screenPixel(f.view, x, y)); };
    EXPECT_EQ(at(20, 25), qRgb(255, 255, 255));
    EXPECT_EQ(at(30, 25), qRgb(0, 0, 255));
    EXPECT_EQ(at(25, 29), qRgb(255, 255, 255));
    EXPECT_EQ(at(25, 19), qRgb(0, 0, 255));

    // Nothing selected and unlocked: arrows move nothing and report nothing.
    stack.layer(moving).selected = false;
    notes.clear();
    sendKey(f.view, Qt::Key_Left);
    EXPECT_TRUE(notes.empty());
    EXPECT_EQ(stack.layer(moving).posX, 21);
}

TEST(ImageView, DelayedFilterDrawsFastFirstThenRefines) {
    Fixture f(codedImage(800, 600));
    f.view.setZoomFilter(imaging::rfLanczos3);
    // The slow filter with delay enabled: the first draw leaves a refinement pending.
    f.view.setDelayZoomFilter(true, 2);
    f.view.setZoom(37);
    f.grab();
    EXPECT_TRUE(f.view.refinementPending());
    QElapsedTimer t;
    t.start();
    while (f.view.refinementPending() && t.elapsed() < 5000) QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(f.view.refinementPending());

    // Without delay, or with a filter that needs none, the first draw is final.
    f.view.setDelayZoomFilter(false);
    f.view.setZoom(41);
    f.grab();
    EXPECT_FALSE(f.view.refinementPending());
    f.view.setDelayZoomFilter(true, 2);
    // With delay on but the nearest filter, the first draw is expected to be final.
    f.view.setZoomFilter(imaging::rfNearest);
    f.view.setZoom(45);
    f.grab();
    EXPECT_FALSE(f.view.refinementPending());
}

TEST(ImageView, PixelGridAppearsFromItsMinimumZoom) {
    Fixture f(solidImage(40, 30, qRgb(0, 0, 0)));
    f.view.setDisplayGrid(true);
    for (double zoom : {500.0, 1000.0}) {
        f.view.setZoom(zoom);
        f.view.setViewXY(0, 0);
        const QImage shot = f.grab();
        // `line` lands on the boundary between canvas columns 2 and 3, and `inside` on the centre
        // of pixel (3, 3). The grid colour is expected only at 1000 %, with black still at 500 %.
        const QPoint line = f.view.canvasToScreen(QPointF(3, 3)).toPoint();
        const QPoint inside = f.view.canvasToScreen(QPointF(3.5, 3.5)).toPoint();
        EXPECT_EQ(shot.pixel(line.x(), inside.y()), zoom >= 1000 ? qRgb(192, 192, 192) : qRgb(0, 0, 0)) << zoom;
        EXPECT_EQ(shot.pixel(inside), qRgb(0, 0, 0));
    }
}

TEST(ImageView, SelectedLayerShowsItsBoxAndGrips) {
    Fixture f(solidImage(200, 150, qRgb(0, 0, 0)));
    auto& stack = f.view.image().layers;
    // The 60 x 40 layer at (50, 40) spans x 50 to 110 and y 40 to 80. So (80, 80) is the bottom
    // middle, (110, 80) the bottom right corner, and (80, 60) its centre, where no grip is hit.
    const int i = stack.addImageLayer(60, 40);
    stack.layer(i).posX = 50;
    stack.layer(i).posY = 40;
    stack.layer(i).selected = true;
    f.view.recomposite();
    f.view.setZoom(100);
    const QPointF corner = f.view.canvasToScreen(QPointF(50, 40));
    // Two pixels right and one above the top-left corner still counts as the top-left grip.
    const auto hit = f.view.layerGripAt(corner + QPointF(2, -1));
    EXPECT_EQ(hit.layer, i);
    EXPECT_EQ(hit.grip, widgets::Grip::TopLeft);
    EXPECT_EQ(f.view.layerGripAt(f.view.canvasToScreen(QPointF(80, 80))).grip, widgets::Grip::Bottom);
    EXPECT_EQ(f.view.layerGripAt(f.view.canvasToScreen(QPointF(110, 80))).grip, widgets::Grip::BottomRight);
    EXPECT_EQ(f.view.layerGripAt(f.view.canvasToScreen(QPointF(80, 60))).layer, -1);

    const QImage shot = f.grab();
    // Grip fill is white; the dotted box inverts the black background to white on its dots.
    EXPECT_EQ(shot.pixel(corner.toPoint()), qRgb(255, 255, 255));
    int inverted = 0;
    // Across 17 pixels of the top edge, some but not all must be white: a dotted line, neither
    // missing nor solid.
    const QPoint topEdge = f.view.canvasToScreen(QPointF(80, 40)).toPoint();
    for (int dx = -8; dx <= 8; ++dx) inverted += shot.pixel(topEdge + QPoint(dx, 0)) == qRgb(255, 255, 255);
    EXPECT_GT(inverted, 2);
    EXPECT_LT(inverted, 17);

    // With the box hidden, the spot just above the corner shows the black background again.
    stack.layer(i).visibleBox = false;
    f.view.viewport()->update();
    EXPECT_EQ(f.grab().pixel(corner.toPoint() + QPoint(0, -3)), qRgb(0, 0, 0));
}

TEST(ImageView, FullCompositeOfALargeCanvasReportsProgress) {
    // A bare view with no fixture, shown before it gets an image, so `setImage` does the full
    // composite.
    ImageView view;
    view.resize(300, 200);
    view.show();
    std::vector<int> steps;
    int finished = 0;
    QObject::connect(&view, &ImageView::progress, [&](int p) { steps.push_back(p); });
    QObject::connect(&view, &ImageView::finishWork, [&] { ++finished; });
    view.setImage(imaging::Image(3000, 2000));
    // Progress is checked right after `setImage` with no event processing: at least three values,
    // from 0 to 100, never decreasing, and a single `finishWork`.
    ASSERT_GE(steps.size(), 3u);
    EXPECT_EQ(steps.front(), 0);
    EXPECT_EQ(steps.back(), 100);
    EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end()));
    EXPECT_EQ(finished, 1);
}

TEST(ImageView, ScrollingAFilteredPictureMatchesDrawingItAfresh) {
    const QImage img = codedImage(900, 700);
    for (auto filter : {imaging::rfLanczos3, imaging::rfBilinear}) {
        // For each filter, two identical views. One is scrolled from a first position, and the
        // other goes straight to the final position.
        Fixture scrolled(img), fresh(img);
        for (Fixture* f : {&scrolled, &fresh}) {
            f->view.setZoomFilter(filter);
            // Without the delay, each grab shows the final filtered picture, so the two
            // screenshots can be compared pixel for pixel.
            f->view.setDelayZoomFilter(false);
            f->view.setZoom(83);
        }
        scrolled.view.setViewXY(40, 30);
        scrolled.grab();
        scrolled.view.setViewXY(97, 11); // reuses most of the picture drawn above
        fresh.view.setViewXY(97, 11);
        EXPECT_EQ(scrolled.grab(), fresh.grab()) << "filter " << int(filter);
    }
}

TEST(ImageView, PartialUpdatesOfAFilteredPictureMatchDrawingItAfresh) {
    QImage img = codedImage(900, 700);
    // Each filter is tried at a reducing, a mild and an enlarging zoom.
    for (auto filter : {imaging::rfLanczos3, imaging::rfNone, imaging::rfProjectBW}) {
        for (double zoom : {23.0, 83.0, 310.0}) {
            Fixture updated(img);
            updated.view.setZoomFilter(filter);
            updated.view.setDelayZoomFilter(false);
            updated.view.setZoom(zoom);
            updated.view.setViewXY(60, 50);
            updated.grab();
            // Paint a block, announce only its area, and compare with a view that draws from scratch.
            auto& bmp = updated.view.image().layers.background()->bitmap;
            for (int y = 200; y < 230; ++y)
                for (int x = 150; x < 190; ++x) bmp.setPixel(x, y, qRgb(250, 250, 250));
            // Only the painted block is announced. The updated view must then match a view that
            // draws everything afresh.
            updated.view.updateRect(QRect(150, 200, 40, 30));
            Fixture fresh(img);
            // The fresh view shows the image after painting, block included, with the same filter,
            // zoom and scroll.
            fresh.view.setImage(updated.view.image());
            fresh.view.setZoomFilter(filter);
            fresh.view.setDelayZoomFilter(false);
            fresh.view.setZoom(zoom);
            fresh.view.setViewXY(60, 50);
            EXPECT_EQ(updated.grab(), fresh.grab()) << "filter " << int(filter) << " zoom " << zoom;
        }
    }
}

TEST(ImageView, ALargeCanvasShownReducedIsFirstPaintedFromAReducedComposite) {
    const QImage img = codedImage(3000, 2000);
    std::vector<QRect> areas;
    auto counting = kv::test::recordingComposite(areas);
    ImageView view;
    view.resize(420, 320);
    view.setZoomFilter(imaging::rfBilinear); // drawn fast from a reduced level first
    // Delay is on with a bilinear filter, so the first paint can use the fast draw from a reduced
    // level.
    view.setDelayZoomFilter(true, 1000);
    view.setCompositeFunction(counting);
    view.setImage(imageFrom(img)); // hidden: composited at its first paint
    view.setZoom(10);
    view.show();
    const QImage first = view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The first paint composited the layers reduced 8 times, nothing at full size.
    ASSERT_FALSE(areas.empty());
    // Each area is 375 x 250, the canvas divided by 8 on both sides.
    for (const QRect& a : areas) EXPECT_EQ(a.size(), QSize(375, 250));
    // The full composite follows, and the picture is then drawn from it.
    areas.clear();
    // One pass of event processing runs the full composite. Its areas must add up to the 6,000,000
    // canvas pixels exactly once.
    QApplication::processEvents();
    qint64 full = 0;
    for (const QRect& a : areas) full += qint64(a.width()) * a.height();
    EXPECT_EQ(full, 3000ll * 2000ll);
    const QImage after = view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Both are the fast draw of the same reduced picture (a box average of 8 x 8 pixels, made in
    // one step or in three halvings): at most a level or two apart.
    ASSERT_EQ(first.size(), after.size());
    int worst = 0;
    for (int y = 0; y < first.height(); ++y)
        for (int x = 0; x < first.width(); ++x) {
            const QRgb a = first.pixel(x, y), b = after.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                              std::abs(qBlue(a) - qBlue(b))});
        }
    // The two pictures may differ by at most two levels in any channel.
    EXPECT_LE(worst, 2);

    // A canvas with a layer the reduction cannot take (a shadow) is composited in full at once.
    imaging::Image shadowed = imageFrom(img);
    // The shadow is enabled through the first field of `softShadow`.
    shadowed.layers.layer(0).softShadow = {true, 3, 2, 2, 80, qRgb(0, 0, 0)};
    ImageView other;
    other.resize(420, 320);
    other.setCompositeFunction(counting);
    other.setImage(shadowed);
    other.setZoom(10);
    areas.clear();
    other.show();
    other.viewport()->grab();
    full = 0;
    for (const QRect& a : areas) full += qint64(a.width()) * a.height();
    // The shadowed canvas is composited at full size from its first paint: at least the whole
    // canvas area.
    EXPECT_GE(full, 3000ll * 2000ll);
}
