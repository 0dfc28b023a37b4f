// The pointer's layer interactions on a bare view: picking, moving (with the grid), resizing
// by corner and edge grips (with and without the aspect lock), rotating beyond a corner, what
// each drag recomposites and the one history entry it leaves.
#include "widgets/imageview/imageview.h"
#include "widgets/imageview/layertransformtool.h"
#include "widgets/imageview/zoomtool.h"
#include "imaging/render/compositor.h"
#include "recordingcomposite.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <gtest/gtest.h>

using namespace kv;
using widgets::ImageView;
using widgets::LayerTransformTool;

namespace {

// A 400 x 300 canvas at 100 % with a selected 100 x 50 layer at (100, 100) and, below it, an
// unselected 40 x 40 layer at (300, 200).
struct Fixture {
    // The tool is installed on the view, so every mouse event sent to the viewport reaches the
    // layer interactions.
    ImageView view;
    LayerTransformTool tool;
    int layer = -1, other = -1;
    // Each area the recording composite function is asked to composite, in order; tests clear it
    // before the step they check.
    std::vector<QRect> composited;
    Fixture() {
        view.resize(700, 500);
        imaging::Image im(400, 300);
        im.layers.background()->bitmap.fill(qRgb(90, 90, 90));
        // Locked, so a press on the background selects it but a drag never moves it.
        im.layers.background()->locked = true;
        other = im.layers.addImageLayer(40, 40);
        im.layers.layer(other).setRect(QRectF(300, 200, 40, 40));
        layer = im.layers.addImageLayer(100, 50);
        im.layers.layer(layer).setRect(QRectF(100, 100, 100, 50));
        im.layers.selectOnly(layer);
        // Resizing is free by default; the grip test sets the lock per case.
        im.options.aspectRatio = imaging::iearDisabled;
        view.setImage(std::move(im));
        view.setTool(&tool);
        view.show();
        QApplication::processEvents();
        // At 100 % a canvas unit spans one screen pixel, so offsets such as (8, -8) past a corner
        // are 8 canvas pixels too.
        view.setZoom(100);
        QApplication::processEvents();
        view.setCompositeFunction(kv::test::recordingComposite(composited));
        // repaint paints at once, so that full composite is recorded and then dropped by the clear
        // below, leaving only what a test causes.
        view.viewport()->repaint(); // a new compositor starts from a full composite
        composited.clear();
    }
    imaging::Layer& l(int i) { return view.image().layers.layer(i); }
    QPoint screen(QPointF canvas) { return view.canvasToScreen(canvas).toPoint(); }
    void mouse(QEvent::Type type, QPoint pos, Qt::MouseButton b, Qt::MouseButtons held, Qt::KeyboardModifiers m = {}) {
        // The global position is mapped from the same viewport point, and sendEvent delivers the
        // event synchronously, so its effect is visible on return.
        QMouseEvent e(type, QPointF(pos), QPointF(view.viewport()->mapToGlobal(pos)), b, held, m);
        QApplication::sendEvent(view.viewport(), &e);
    }
    // Press at `from`, move in steps to `to`, release; canvas points.
    void drag(QPointF from, QPointF to, Qt::KeyboardModifiers m = {}, bool release = true) {
        // From (150, 120) to (180, 140) the moves land at (157.5, 125), (165, 130), (172.5, 135)
        // and (180, 140); with release false the drag stays open.
        mouse(QEvent::MouseButtonPress, screen(from), Qt::LeftButton, Qt::LeftButton, m);
        for (int s = 1; s <= 4; ++s)
            mouse(QEvent::MouseMove, screen(from + (to - from) * s / 4.0), Qt::NoButton, Qt::LeftButton, m);
        if (release) mouse(QEvent::MouseButtonRelease, screen(to), Qt::LeftButton, Qt::NoButton, m);
    }
    // Works in screen points with one midway move, for paths such as the rotation that are built
    // on the screen rather than on the canvas.
    void dragScreen(QPoint from, QPoint to) {
        mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        mouse(QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
        mouse(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    }
    imaging::History& history() { return view.image().history; }
};

void expectRect(const imaging::Layer& l, QRectF r) {
    EXPECT_NEAR(l.posX, r.x(), 1e-6);
    EXPECT_NEAR(l.posY, r.y(), 1e-6);
    EXPECT_NEAR(l.width, r.width(), 1e-6);
    EXPECT_NEAR(l.height, r.height(), 1e-6);
}

} // namespace

TEST(LayerTransform, DraggingALayerMovesItAsOneHistoryEntryRecompositingOnlyWhereItWas) {
    Fixture f;
    // Cleared first, so modified() being true afterwards comes from the drag alone.
    f.view.version()->setModified(false);
    f.composited.clear();
    int moved = 0;
    // Counts moved notifications for the dragged layer only; one drag of four moves must give
    // exactly one.
    QObject::connect(&f.view, &ImageView::layerNotify, [&](int i, widgets::LayerEvent e) {
        if (e == widgets::LayerEvent::ielMoved && i == f.layer) ++moved;
    });
    // An offset of (30, 20) takes the layer from (100, 100) to (130, 120).
    f.drag({150, 120}, {180, 140});
    QApplication::processEvents(); // paints
    expectRect(f.l(f.layer), {130, 120, 100, 50});
    EXPECT_EQ(moved, 1);
    EXPECT_TRUE(f.view.version()->modified());
    ASSERT_EQ(f.history().undoCount(), 1);
    EXPECT_EQ(f.history().undoCaption(0), "Move Layer");
    // Only the areas the layer left and entered were composited again, never the canvas.
    ASSERT_FALSE(f.composited.empty());
    // The bound spans 95..235 x 95..175, covering the old box 100..200 x 100..150 and the new
    // 130..230 x 120..170 with 5 pixels to spare.
    for (const QRect& r : f.composited) {
        EXPECT_TRUE(QRect(95, 95, 140, 80).contains(r)) << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
    }
    // The other layer and the background stayed.
    expectRect(f.l(f.other), {300, 200, 40, 40});
    f.view.version()->undo();
    expectRect(f.l(f.layer), {100, 100, 100, 50});
    f.view.version()->redo();
    expectRect(f.l(f.layer), {130, 120, 100, 50});
}

TEST(LayerTransform, AClickPicksTheTopmostLayerShiftAddsAndTheLockedBackgroundNeverMoves) {
    Fixture f;
    // (310, 210) lies inside the other layer's 300..340 x 200..240, and a press without movement
    // picks it alone.
    f.drag({310, 210}, {310, 210}); // a click on the other layer
    EXPECT_TRUE(f.l(f.other).selected);
    EXPECT_FALSE(f.l(f.layer).selected);
    EXPECT_EQ(f.view.image().layers.currentIndex(), f.other);
    // Shift adds the layer under the press to the selection instead of replacing it.
    f.drag({150, 120}, {150, 120}, Qt::ShiftModifier);
    EXPECT_TRUE(f.l(f.other).selected);
    EXPECT_TRUE(f.l(f.layer).selected);
    // Dragging one moves both.
    f.drag({150, 120}, {160, 125});
    // Both moved by (10, 5) in one entry; the clicks before left none.
    expectRect(f.l(f.layer), {110, 105, 100, 50});
    expectRect(f.l(f.other), {310, 205, 40, 40});
    EXPECT_EQ(f.history().undoCount(), 1);
    // A drag on the background selects it alone and moves nothing.
    f.drag({20, 20}, {60, 60});
    EXPECT_TRUE(f.l(0).selected);
    EXPECT_FALSE(f.l(f.layer).selected);
    EXPECT_EQ(f.l(0).posX, 0);
    EXPECT_EQ(f.history().undoCount(), 1);
    // A locked layer is picked but stays put.
    f.l(f.layer).locked = true;
    f.drag({150, 120}, {190, 160});
    EXPECT_TRUE(f.l(f.layer).selected);
    expectRect(f.l(f.layer), {110, 105, 100, 50});
}

TEST(LayerTransform, MovesSnapToTheGridOfTheVersion) {
    Fixture f;
    f.view.image().options.snapToGrid = true;
    // With 16-pixel cells, 113 is nearest 7 x 16 = 112 and 105 is nearest 7 x 16 = 112 as well, so
    // both axes snap to 112.
    f.view.image().options.gridCellSize = 16;
    f.drag({150, 120}, {163, 125}); // (113, 105) lands on (112, 112)
    expectRect(f.l(f.layer), {112, 112, 100, 50});
}

TEST(LayerTransform, GripsResizeFreelyOrKeepingTheAspectRatioAndUndoAndRedo) {
    // Bottom-right free (50, 25) grows 100 x 50 to 150 x 75. The right edge ignores dy, so -30
    // gives width 70. The locked bottom edge with dy 50 doubles the box to 200 x 100, kept centred
    // on x 150 so it starts at 50. Dragging past the opposite corner clamps both sides at 1.
    const struct {
        const char* what;
        bool lock;
        double gx, gy;  // grip on the canvas
        double dx, dy;  // drag
        QRectF expected;
    } cases[] = {
        {"bottom-right, free", false, 200, 150, 50, 25, {100, 100, 150, 75}},
        {"top-left, free", false, 100, 100, -20, 10, {80, 110, 120, 40}},
        {"right edge, free", false, 200, 125, -30, 40, {100, 100, 70, 50}},
        {"bottom-right, locked", true, 200, 150, 50, 10, {100, 100, 150, 75}},
        {"top-left, locked", true, 100, 100, 10, 30, {110, 105, 90, 45}}, // the larger change wins
        {"bottom edge, locked", true, 150, 150, 0, 50, {50, 100, 200, 100}},
        {"never below one pixel", false, 200, 150, -300, -300, {100, 100, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh fixture per case, so the history holds only this resize and undo returns to the
        // starting box.
        Fixture f;
        f.view.image().options.aspectRatio = c.lock ? imaging::iearAlways : imaging::iearDisabled;
        f.drag({c.gx, c.gy}, {c.gx + c.dx, c.gy + c.dy});
        expectRect(f.l(f.layer), c.expected);
        ASSERT_EQ(f.history().undoCount(), 1);
        EXPECT_EQ(f.history().undoCaption(0), "Resize Layer");
        f.view.version()->undo();
        expectRect(f.l(f.layer), {100, 100, 100, 50});
        f.view.version()->redo();
        expectRect(f.l(f.layer), c.expected);
    }
}

TEST(LayerTransform, BeyondACornerTheLayerRotatesAboutItsCentre) {
    Fixture f;
    // The centre is (150, 125); a press just outside the top-right corner, then a quarter turn
    // against the clock on the screen.
    const QPoint c = f.screen({150, 125});
    // The corner sits at (50, -25) from the centre, so d is about (58, -33). p1 = c + (d.y, -d.x)
    // gives about (-33, -58) from it, the same length turned a quarter.
    const QPoint p0 = f.screen({200, 100}) + QPoint(8, -8);
    const QPoint d = p0 - c;
    const QPoint p1 = c + QPoint(d.y(), -d.x());
    f.dragScreen(p0, p1);
    EXPECT_NEAR(f.l(f.layer).rotate, 90, 1.0);
    expectRect(f.l(f.layer), {100, 100, 100, 50}); // the box stays, turned
    ASSERT_EQ(f.history().undoCount(), 1);
    EXPECT_EQ(f.history().undoCaption(0), "Rotate Layer");
    f.view.version()->undo();
    EXPECT_EQ(f.l(f.layer).rotate, 0);
    f.view.version()->redo();
    EXPECT_NEAR(f.l(f.layer).rotate, 90, 1.0);

    // With Shift the angle goes in 15 degree steps.
    Fixture g;
    // A single move with Shift held; the test checks only that the angle is a positive multiple of
    // 15, not which one.
    const QPoint q0 = g.screen({200, 100}) + QPoint(8, -8);
    const QPoint q1 = g.screen({150, 125}) + QPoint(60, -60);
    g.mouse(QEvent::MouseButtonPress, q0, Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier);
    g.mouse(QEvent::MouseMove, q1, Qt::NoButton, Qt::LeftButton, Qt::ShiftModifier);
    g.mouse(QEvent::MouseButtonRelease, q1, Qt::LeftButton, Qt::NoButton, Qt::ShiftModifier);
    EXPECT_NEAR(std::fmod(g.l(g.layer).rotate, 15), 0, 1e-9);
    EXPECT_GT(g.l(g.layer).rotate, 0);
}

TEST(LayerTransform, AResizedRotatedLayerKeepsItsOppositeCornerInPlace) {
    Fixture f;
    // Rotated directly on the layer, outside the history; recomposite brings the view up to date
    // with it before the drag.
    f.l(f.layer).rotate = 30;
    f.view.recomposite();
    const QTransform before = f.l(f.layer).displayTransform(false);
    const QPointF topLeft = before.map(QPointF(0, 0));
    const QPointF bottomRight = before.map(QPointF(100, 50));
    // The target is where local (120, 60) lands under the same transform, so the press hits the
    // rotated bottom-right grip and the drag asks for a 120 x 60 box.
    f.drag(bottomRight, bottomRight + before.map(QPointF(120, 60)) - before.map(QPointF(100, 50)));
    EXPECT_NEAR(f.l(f.layer).width, 120, 1.0);
    EXPECT_NEAR(f.l(f.layer).height, 60, 1.0);
    // The top-left corner in canvas space must stay within a pixel of where it was.
    const QPointF after = f.l(f.layer).displayTransform(false).map(QPointF(0, 0));
    EXPECT_NEAR(after.x(), topLeft.x(), 1.0);
    EXPECT_NEAR(after.y(), topLeft.y(), 1.0);
}

TEST(LayerTransform, EscapeOrASwitchOfToolPutsTheLayerBackWithoutAnEntry) {
    Fixture f;
    // The button is never released: the layer follows to (150, 140), an offset of (50, 40).
    f.drag({150, 120}, {200, 160}, {}, false);
    expectRect(f.l(f.layer), {150, 140, 100, 50});
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&f.view, &esc);
    expectRect(f.l(f.layer), {100, 100, 100, 50});
    f.mouse(QEvent::MouseButtonRelease, f.screen({200, 160}), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(f.history().undoCount(), 0);

    f.drag({150, 120}, {200, 160}, {}, false);
    // Removing the tool mid-drag restores the box just as Escape did.
    f.view.setTool(nullptr);
    expectRect(f.l(f.layer), {100, 100, 100, 50});
    EXPECT_EQ(f.history().undoCount(), 0);
}

TEST(LayerTransform, OnlyTheInteractionsSetActAndThePointerTellsWhatAPressWouldDo) {
    Fixture f;
    // Hovering only, over the body, the bottom-right grip, the middle of the right edge, past the
    // top-right corner and the background. Each sets the cursor of what a press there would do.
    f.mouse(QEvent::MouseMove, f.screen({150, 120}), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(f.view.viewport()->cursor().shape(), Qt::SizeAllCursor);
    f.mouse(QEvent::MouseMove, f.screen({200, 150}), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(f.view.viewport()->cursor().shape(), Qt::SizeFDiagCursor);
    f.mouse(QEvent::MouseMove, f.screen({200, 125}), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(f.view.viewport()->cursor().shape(), Qt::SizeHorCursor);
    f.mouse(QEvent::MouseMove, f.screen({200, 100}) + QPoint(8, -8), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(f.view.viewport()->cursor().shape(), Qt::BitmapCursor); // the rotation arrow
    f.mouse(QEvent::MouseMove, f.screen({20, 20}), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(f.view.viewport()->cursor().shape(), Qt::ArrowCursor);

    // Rotation only: the grips turn the layer instead of resizing it.
    f.tool.setInteractions(widgets::mlRotateLayers);
    f.drag({200, 150}, {200, 170});
    expectRect(f.l(f.layer), {100, 100, 100, 50});
    EXPECT_NE(f.l(f.layer).rotate, 0);
    // No layer interactions: the press is left to the view.
    f.tool.setInteractions({});
    const double r = f.l(f.layer).rotate;
    f.drag({150, 120}, {190, 160});
    expectRect(f.l(f.layer), {100, 100, 100, 50});
    EXPECT_EQ(f.l(f.layer).rotate, r);
}

TEST(ZoomTool, ClicksZoomInAndOutAndARectangleFillsTheView) {
    ImageView view;
    view.resize(600, 400);
    view.setImage(imaging::Image(1200, 800));
    widgets::ZoomTool tool;
    view.setTool(&tool);
    view.show();
    QApplication::processEvents();
    view.setZoom(50);
    const auto click = [&](QPoint p, Qt::MouseButton b, Qt::KeyboardModifiers m = {}) {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(p), QPointF(view.viewport()->mapToGlobal(p)), b, b, m);
        QApplication::sendEvent(view.viewport(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(p), QPointF(view.viewport()->mapToGlobal(p)), b, Qt::NoButton, m);
        QApplication::sendEvent(view.viewport(), &release);
    };
    const QPoint at(100, 80);
    const QPointF under = view.screenToCanvas(at);
    // From 50 % a left click gives 75 %, a right click returns to 50 % and Alt with the left
    // button gives 25 %.
    click(at, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(view.zoom(), 75);
    EXPECT_NEAR(view.screenToCanvas(at).x(), under.x(), 1.5) << "the point under the pointer stays";
    click(at, Qt::RightButton);
    EXPECT_DOUBLE_EQ(view.zoom(), 50);
    click(at, Qt::LeftButton, Qt::AltModifier);
    EXPECT_DOUBLE_EQ(view.zoom(), 25);
    EXPECT_EQ(view.viewport()->cursor().shape(), Qt::BitmapCursor);

    tool.setMode(widgets::ZoomTool::Mode::SelectArea);
    view.setZoom(100);
    view.updateToolCursor();
    EXPECT_EQ(view.viewport()->cursor().shape(), Qt::CrossCursor);
    // A rectangle of canvas 300 x 200 fills the 600 x 400 view: 200 %, centred on it.
    const QRectF area(400, 300, 300, 200);
    const QPoint a = view.canvasToScreen(area.topLeft()).toPoint(), b = view.canvasToScreen(area.bottomRight()).toPoint();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(a), QPointF(view.viewport()->mapToGlobal(a)), Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(view.viewport(), &press);
    QMouseEvent move(QEvent::MouseMove, QPointF(b), QPointF(view.viewport()->mapToGlobal(b)), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(view.viewport(), &move);
    EXPECT_TRUE(tool.isSelecting());
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(b), QPointF(view.viewport()->mapToGlobal(b)), Qt::LeftButton, Qt::NoButton, {});
    QApplication::sendEvent(view.viewport(), &release);
    // Taken from the viewport's own size; a 600 x 400 viewport gives min(200, 200) = 200 %.
    const double expected = std::min(100.0 * view.viewport()->width() / 300, 100.0 * view.viewport()->height() / 200);
    EXPECT_NEAR(view.zoom(), expected, 1e-6);
    // The area's centre is (400 + 150, 300 + 100) = (550, 400); it must sit at the viewport's
    // middle.
    const QPointF centre = view.screenToCanvas(QPointF(view.viewport()->width() / 2.0, view.viewport()->height() / 2.0));
    EXPECT_NEAR(centre.x(), 550, 2);
    EXPECT_NEAR(centre.y(), 400, 2);
}
