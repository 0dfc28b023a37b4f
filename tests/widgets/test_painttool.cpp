// The painting interaction on a bare view: strokes from mouse drags, what they report while
// dragging, the undo entry they leave, cloning, the colour picker and a locked layer.
#include "imaging/document/version.h"
#include "imaging/image.h"
#include "widgets/imageview/imageview.h"
#include "widgets/imageview/painttool.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <gtest/gtest.h>

using namespace kv;
using widgets::ImageView;
using widgets::PaintTool;

namespace {

// A shown 200 x 150 picture at 100 %, its top-left corner at the viewport's.
struct PaintView : ::testing::Test {
    ImageView view;
    PaintTool tool;
    // Every rectangle the view's version reports through pixelsChanged. The connection is made
    // after setImage, so only reports from the test's own actions land here.
    QList<QRect> reported;

    // The view is shown and its pending events are processed before zoom and position are set.
    // After that, canvas (0, 0) sits at the viewport's top-left and one canvas pixel is one screen
    // pixel.
    void SetUp() override {
        view.resize(300, 240);
        imaging::Image im(200, 150);
        im.layers.background()->bitmap.fill(qRgb(0, 0, 0));
        view.setImage(std::move(im));
        view.show();
        QApplication::processEvents();
        view.setZoom(100);
        view.setViewXY(0, 0);
        view.setTool(&tool);
        // A 6 x 6 white rectangle brush on a black picture. Painted pixels read 0xFFFFFF and
        // untouched ones read 0.
        tool.brush().shape = imaging::BrushSettings::Rectangle;
        tool.brush().width = tool.brush().height = 6;
        tool.brush().color = qRgb(255, 255, 255);
        QObject::connect(view.version(), &imaging::Version::pixelsChanged, [this](const QRect& r) { reported << r; });
    }
    // Maps a canvas position to a viewport point, rounded by toPoint.
    QPoint at(QPointF canvas) { return view.canvasToScreen(canvas).toPoint(); }
    void send(QEvent::Type type, QPointF canvas, Qt::MouseButton b, Qt::MouseButtons held) {
        const QPoint p = at(canvas);
        // The event carries the viewport-local point and its global mapping. sendEvent delivers it
        // synchronously to the viewport, so the tool has acted by the time send returns.
        QMouseEvent e(type, QPointF(p), QPointF(view.viewport()->mapToGlobal(p)), b, held, Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &e);
    }
    void drag(QPointF from, QPointF to) {
        send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        // There is only one move between press and release. The tool itself must fill the stroke
        // between the two ends, which the first test checks every 10 pixels.
        send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    }
    // A click is a drag of zero length: press, move to the same point, release.
    void click(QPointF p) { drag(p, p); }
    // Alpha is masked off so results compare against plain 0xRRGGBB values, e.g. qRgb(255, 255,
    // 255) & 0xFFFFFF gives 0xFFFFFF.
    QRgb pixel(int x, int y) { return view.image().layers.background()->bitmap.pixel(x, y) & 0xFFFFFF; }
};

} // namespace

TEST_F(PaintView, ADragPaintsOneStrokeReportingOnlyItsDabsAndLeavesOneUndoEntry) {
    tool.setCaption("Brush");
    // Both ends lie on pixel centres of row 30, and the drag covers columns 20 to 120.
    drag(QPointF(20.5, 30.5), QPointF(120.5, 30.5));
    for (int x = 20; x <= 120; x += 10) EXPECT_EQ(pixel(x, 30), 0xFFFFFFu) << x;
    // Row 50 is 20 rows below the stroke, far outside the 6-pixel-high brush.
    EXPECT_EQ(pixel(20, 50), 0u);
    // While dragging only small rectangles are recomposited; none is the whole canvas.
    ASSERT_FALSE(reported.isEmpty());
    for (const QRect& r : reported) {
        EXPECT_FALSE(r.isEmpty());
        // A 6-pixel brush gives dab reports no taller than 8. A whole-canvas report would be 150
        // high.
        EXPECT_LE(r.height(), 8);
    }
    const imaging::History& h = view.image().history;
    // The whole drag, with all its dabs, is a single undo entry carrying the caption set before
    // the stroke.
    ASSERT_EQ(h.undoCount(), 1);
    EXPECT_EQ(h.undoCaption(0), "Brush");
    EXPECT_TRUE(view.modified());
    // Undoing restores black in the middle of the stroke.
    view.version()->undo();
    EXPECT_EQ(pixel(70, 30), 0u);
}

TEST_F(PaintView, CloneTakesTheSourceFromTheFirstClickAndKeepsTheOffsetUntilEsc) {
    // A marker to clone from.
    auto& bmp = view.image().layers.background()->bitmap;
    for (int y = 10; y < 20; ++y)
        for (int x = 10; x < 20; ++x) bmp.setPixel(x, y, qRgb(200, 100, 50));
    // The marker is written straight into the bitmap, so the view is recomposited by hand before
    // cloning from it.
    view.recomposite();
    tool.setMode(PaintTool::Mode::Clone);
    int started = 0, cancelled = 0;
    tool.cloneStarted = [&] { ++started; };
    tool.cloneCancelled = [&] { ++cancelled; };
    click(QPointF(15, 15));
    EXPECT_EQ(tool.cloneState(), PaintTool::CloneState::SourceSet);
    EXPECT_FALSE(view.image().history.canUndo()); // setting the source paints nothing
    // The offset is source minus destination: (15 - 115, 15 - 65) = (-100, -50).
    click(QPointF(115, 65));
    EXPECT_EQ(started, 1);
    EXPECT_EQ(tool.cloneOffset(), QPointF(-100, -50));
    EXPECT_EQ(pixel(115, 65), qRgb(200, 100, 50) & 0xFFFFFFu);
    // The next stroke keeps the offset: (118, 68) takes (18, 18), still in the marker.
    EXPECT_EQ(pixel(118, 68), 0u);
    // 118 - 100 = 18 and 68 - 50 = 18, so this dab copies from inside the 10..19 marker.
    click(QPointF(118, 68));
    EXPECT_EQ(pixel(118, 68), qRgb(200, 100, 50) & 0xFFFFFFu);
    // Two painted strokes give two entries; the click that set the source added none.
    EXPECT_EQ(view.image().history.undoCount(), 2);
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Escape goes to the view itself, not its viewport. It clears the source and fires
    // cloneCancelled once.
    QApplication::sendEvent(&view, &esc);
    EXPECT_EQ(cancelled, 1);
    EXPECT_EQ(tool.cloneState(), PaintTool::CloneState::NoSource);
}

TEST_F(PaintView, ThePickerReportsTheColourSeenAndFillFloodsARegion) {
    auto& stack = view.image().layers;
    const int top = stack.addImageLayer(50, 50);
    stack.layerAs<imaging::ImageLayer>(top)->bitmap.fill(qRgb(10, 200, 30));
    // The green layer covers canvas x 100..149 and y 0..49, while the background stays the current
    // layer.
    stack.layer(top).posX = 100;
    stack.setCurrentIndex(0);
    view.recomposite();
    tool.setMode(PaintTool::Mode::ColorPicker);
    QRgb picked = 0;
    tool.colorPicked = [&](QRgb c) { picked = c; };
    // (110, 10) lies under the green layer. The picker reports that composited colour even though
    // the background is the current layer.
    click(QPointF(110, 10));
    EXPECT_EQ(picked & 0xFFFFFF, qRgb(10, 200, 30) & 0xFFFFFFu);

    tool.setMode(PaintTool::Mode::Fill);
    tool.setCaption("Fill");
    tool.fill().color = qRgb(0, 0, 255);
    // The black background is one region, so filling from (5, 140) reaches the far corner (199,
    // 0), which lies outside the green layer.
    click(QPointF(5, 140));
    EXPECT_EQ(pixel(199, 0), qRgb(0, 0, 255) & 0xFFFFFFu);
    EXPECT_EQ(view.image().history.undoCaption(0), "Fill");
}

TEST_F(PaintView, ALockedLayerOrARefusalPaintsNothing) {
    auto& stack = view.image().layers;
    const int top = stack.addImageLayer(200, 150);
    // A full-size locked layer on top becomes the current layer.
    stack.layer(top).locked = true;
    stack.setCurrentIndex(top);
    drag(QPointF(20, 20), QPointF(80, 20));
    EXPECT_FALSE(view.image().history.canUndo());
    stack.setCurrentIndex(0);
    // A beforePaint that returns false refuses the stroke on the unlocked background. (50, 20)
    // lies on the dragged path and stays black.
    tool.beforePaint = [](ImageView&) { return false; };
    drag(QPointF(20, 20), QPointF(80, 20));
    EXPECT_FALSE(view.image().history.canUndo());
    EXPECT_EQ(pixel(50, 20), 0u);
}
