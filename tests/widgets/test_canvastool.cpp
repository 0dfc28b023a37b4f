// The seam between the image view and its tools: which events reach a tool, in which
// coordinates, what a consumed event leaves undone, overlays, cursors, and the default tool.
#include "widgets/imageview/canvastool.h"
#include "widgets/imageview/imageview.h"
#include "widgets/imageview/scrolltool.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <gtest/gtest.h>

using namespace kv;
using widgets::CanvasMouseEvent;
using widgets::CanvasTool;
using widgets::ImageView;

namespace {

// Writes down every event it gets; consumes them when told to.
struct RecordingTool : CanvasTool {
    // One event as the tool saw it: key events leave both points at (0, 0), mouse and wheel events
    // leave key at 0.
    struct Entry {
        QString kind;
        QPointF viewport, canvas;
        Qt::MouseButton button = Qt::NoButton;
        int key = 0;
    };
    // Returned by every handler, so one flag decides for all event kinds; several tests change it
    // between events.
    bool consume = true;
    // Empty means the tool asks for no cursor of its own, as with the chain's first tool.
    std::optional<QCursor> shape;
    QRect overlay;           // filled in red, viewport coordinates
    int activations = 0, deactivations = 0, overlays = 0;
    std::vector<Entry> log;

    bool mouse(const char* kind, const CanvasMouseEvent& e) {
        log.push_back({kind, e.viewportPos, e.canvasPos, e.button, 0});
        return consume;
    }
    bool key(const char* kind, const QKeyEvent& e) {
        log.push_back({kind, {}, {}, Qt::NoButton, e.key()});
        return consume;
    }
    void activate(ImageView&) override { ++activations; }
    void deactivate(ImageView&) override { ++deactivations; }
    bool mousePress(ImageView&, const CanvasMouseEvent& e) override { return mouse("press", e); }
    bool mouseMove(ImageView&, const CanvasMouseEvent& e) override { return mouse("move", e); }
    bool mouseRelease(ImageView&, const CanvasMouseEvent& e) override { return mouse("release", e); }
    bool mouseDoubleClick(ImageView&, const CanvasMouseEvent& e) override { return mouse("double", e); }
    bool keyPress(ImageView&, QKeyEvent& e) override { return key("keydown", e); }
    bool keyRelease(ImageView&, QKeyEvent& e) override { return key("keyup", e); }
    bool wheel(ImageView&, QWheelEvent&) override {
        log.push_back({"wheel", {}, {}, Qt::NoButton, 0});
        return consume;
    }
    void paintOverlay(ImageView&, QPainter& p) override {
        ++overlays;
        if (!overlay.isEmpty()) p.fillRect(overlay, QColor(255, 0, 0));
    }
    // The view's cursor follows this value; the cursor test sets it before setTool and sees it at
    // once.
    std::optional<QCursor> cursor(const ImageView&) const override { return shape; }

    QStringList kinds() const {
        QStringList k;
        for (const Entry& e : log) k << e.kind;
        return k;
    }
};

// Fills an ARGB32 picture with opaque grey 90 and makes it the background; the overlay tests
// expect exactly qRgb(90, 90, 90) wherever no overlay lies.
imaging::Image grey(int w, int h) {
    imaging::Image im(w, h);
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(qRgb(90, 90, 90));
    im.layers.background()->setBitmap(imaging::Bitmap::fromQImage(img));
    return im;
}

// A shown view of a canvas larger than the viewport at 200 %, scrolled to (300, 200), with one
// selected 10 x 10 layer at (40, 30) above the background.
struct Fixture {
    ImageView view;
    int layer = -1;
    Fixture() {
        view.resize(420, 320);
        view.setZoomFilter(imaging::rfNone);
        imaging::Image im = grey(1000, 800);
        // At 200 % scrolled to (300, 200), canvas (40, 30) shows at viewport (2 * 40 - 300, 2 * 30
        // - 200) = (-220, -140), outside the 420 x 320 view, so grabs see only grey; the layer
        // matters for its position, which arrow keys nudge.
        layer = im.layers.addImageLayer(10, 10);
        auto* l = im.layers.layerAs<imaging::ImageLayer>(layer);
        l->bitmap.fill(qRgb(0, 0, 255));
        l->posX = 40;
        l->posY = 30;
        l->selected = true;
        view.setImage(std::move(im));
        view.show();
        QApplication::processEvents();
        view.setZoom(200);
        view.setViewXY(300, 200);
    }
    QPointF layerPos() {
        const auto& l = view.image().layers.layer(layer);
        return {l.posX, l.posY};
    }
    void mouse(QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons held) {
        // Sent synchronously to the viewport, so the view has handled the event when this returns.
        QMouseEvent e(type, QPointF(pos), QPointF(view.viewport()->mapToGlobal(pos)), button, held, Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &e);
    }
    void drag(QPoint from, QPoint to, Qt::MouseButton button) {
        // Two moves, so each drag logs press, move, move, release; the midpoint uses integer
        // halves, e.g. (100, 50) to (140, 90) passes (120, 70).
        mouse(QEvent::MouseButtonPress, from, button, button);
        mouse(QEvent::MouseMove, (from + to) / 2, Qt::NoButton, button);
        mouse(QEvent::MouseMove, to, Qt::NoButton, button);
        mouse(QEvent::MouseButtonRelease, to, button, Qt::NoButton);
    }
    void key(QEvent::Type type, int k) {
        // Keys go to the view itself, mouse and wheel events to its viewport.
        QKeyEvent e(type, k, Qt::NoModifier);
        QApplication::sendEvent(&view, &e);
    }
    void wheel(QPointF pos, int delta) {
        // The angle delta is (0, delta); 120 is one notch, which the view takes as a zoom in, as
        // the wheel test checks.
        QWheelEvent e(pos, view.viewport()->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view.viewport(), &e);
    }
    // Converted to RGB32 so pixel() can be compared with opaque qRgb values.
    QImage grab() { return view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    Qt::CursorShape cursorShape() { return view.viewport()->cursor().shape(); }
};

} // namespace

TEST(CanvasTool, ReceivesMouseAndKeysInViewportAndCanvasCoordinates) {
    Fixture f;
    RecordingTool tool;
    f.view.setTool(&tool);
    EXPECT_EQ(f.view.tool(), &tool);
    f.drag({100, 50}, {140, 90}, Qt::LeftButton);
    f.mouse(QEvent::MouseMove, {7, 9}, Qt::NoButton, Qt::NoButton); // hovering reaches the tool too
    f.key(QEvent::KeyPress, Qt::Key_Right);
    f.key(QEvent::KeyRelease, Qt::Key_Right);

    ASSERT_EQ(tool.kinds(), QStringList({"press", "move", "move", "release", "move", "keydown", "keyup"}));
    // At 200 % scrolled by (300, 200), viewport point p shows canvas point (p + scroll) / 2.
    struct Expect { QPointF viewport, canvas; };
    // E.g. (100, 50) gives ((100 + 300) / 2, (50 + 200) / 2) = (200, 125), and the hover at (7, 9)
    // lands between canvas pixels at (153.5, 104.5); the release repeats the last move's point.
    const Expect expected[] = {{{100, 50}, {200, 125}}, {{120, 70}, {210, 135}}, {{140, 90}, {220, 145}},
                               {{140, 90}, {220, 145}}, {{7, 9}, {153.5, 104.5}}};
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tool.log[i].viewport, expected[i].viewport);
        EXPECT_EQ(tool.log[i].canvas, expected[i].canvas);
    }
    // Entry 3 is the release, which still names the left button though none is held any more.
    EXPECT_EQ(tool.log[0].button, Qt::LeftButton);
    EXPECT_EQ(tool.log[3].button, Qt::LeftButton);
    EXPECT_EQ(tool.log[5].key, Qt::Key_Right);
}

TEST(CanvasTool, AConsumedEventIsNotAlsoHandledByTheView) {
    Fixture f;
    RecordingTool tool;
    f.view.setTool(&tool);
    const QPoint scroll = f.view.viewXY();
    const double zoom = f.view.zoom();
    // Left and middle drags, arrows and the wheel would scroll, nudge and zoom without the tool.
    f.drag({200, 200}, {150, 120}, Qt::LeftButton);
    f.drag({200, 200}, {150, 120}, Qt::MiddleButton);
    f.key(QEvent::KeyPress, Qt::Key_Left);
    f.wheel({100, 100}, 120);
    // Each drag would move the view by (50, 80) and the arrow would nudge the selected layer, so
    // unchanged scroll, position and modified flag show the view did nothing after the tool
    // consumed.
    EXPECT_EQ(f.view.viewXY(), scroll);
    EXPECT_EQ(f.view.zoom(), zoom);
    EXPECT_EQ(f.layerPos(), QPointF(40, 30));
    EXPECT_FALSE(f.view.modified());
    // Each drag's press reached the tool, middle button included.
    EXPECT_EQ(tool.kinds().count("press"), 2);
    EXPECT_EQ(tool.kinds().count("wheel"), 1);
}

TEST(CanvasTool, WhatTheToolLeavesTheViewHandlesOnlyForTheMiddleButtonAndTheWheel) {
    Fixture f;
    RecordingTool tool;
    tool.consume = false;
    f.view.setTool(&tool);
    const QPoint scroll = f.view.viewXY();
    // The left button belongs to the tool: unconsumed, it does not fall back to scrolling.
    f.drag({200, 200}, {150, 120}, Qt::LeftButton);
    EXPECT_EQ(f.view.viewXY(), scroll);
    // The middle button scrolls under any tool that leaves it alone.
    f.drag({200, 200}, {150, 120}, Qt::MiddleButton);
    // Dragging from (200, 200) to (150, 120) moves the pointer by (-50, -80) and scrolls the view
    // the other way; the left drag logged four entries and the middle drag only its press.
    EXPECT_EQ(f.view.viewXY(), scroll + QPoint(50, 80));
    // While the middle button drags, the moves are the scroll's, not the tool's.
    EXPECT_EQ(tool.kinds().mid(4), QStringList({"press"}));
    // Arrows are not the layer nudge's any more.
    f.key(QEvent::KeyPress, Qt::Key_Left);
    EXPECT_EQ(f.layerPos(), QPointF(40, 30));
    // The wheel still zooms.
    const double zoom = f.view.zoom();
    f.wheel({100, 100}, 120);
    EXPECT_GT(f.view.zoom(), zoom);
}

TEST(CanvasTool, SettingNoToolRestoresTheDefaultScrollAndNudge) {
    Fixture f;
    RecordingTool tool;
    f.view.setTool(&tool);
    f.view.setTool(&tool); // the same tool again is no switch
    EXPECT_EQ(tool.activations, 1);
    f.view.setTool(nullptr);
    EXPECT_EQ(f.view.tool(), nullptr);
    EXPECT_EQ(tool.deactivations, 1);

    const QPoint scroll = f.view.viewXY();
    f.drag({200, 200}, {150, 120}, Qt::LeftButton);
    // Without a tool the left drag scrolls, by the same (50, 80) as a middle drag.
    EXPECT_EQ(f.view.viewXY(), scroll + QPoint(50, 80));
    f.key(QEvent::KeyPress, Qt::Key_Left);
    f.key(QEvent::KeyPress, Qt::Key_Down);
    // Left and Down nudge the selected layer by one canvas pixel each: (40, 30) becomes (39, 31),
    // which also marks the image modified.
    EXPECT_EQ(f.layerPos(), QPointF(39, 31));
    EXPECT_TRUE(f.view.modified());
    // Without mouseScroll the left button leaves the default alone; the middle one still scrolls.
    f.view.setMouseScroll(false);
    f.drag({200, 200}, {150, 120}, Qt::LeftButton);
    EXPECT_EQ(f.view.viewXY(), scroll + QPoint(50, 80));
    f.drag({200, 200}, {150, 120}, Qt::MiddleButton);
    // The middle drag adds another (50, 80) on top of the earlier left drag.
    EXPECT_EQ(f.view.viewXY(), scroll + QPoint(100, 160));
    // The tool was removed before any event, so it logged nothing.
    EXPECT_TRUE(tool.log.empty());
}

TEST(CanvasTool, OverlayIsPaintedOverThePictureOnlyWhileTheToolIsSet) {
    Fixture f;
    RecordingTool tool;
    tool.overlay = QRect(10, 20, 6, 4);
    f.view.setTool(&tool);
    QImage shot = f.grab();
    EXPECT_GE(tool.overlays, 1);
    // The rect (10, 20, 6, 4) covers x 10 to 15 and y 20 to 23: (15, 23) is its last pixel and
    // (16, 23) is already grey background.
    EXPECT_EQ(shot.pixel(10, 20), qRgb(255, 0, 0));
    EXPECT_EQ(shot.pixel(15, 23), qRgb(255, 0, 0));
    EXPECT_EQ(shot.pixel(16, 23), qRgb(90, 90, 90));
    f.view.setTool(nullptr);
    shot = f.grab();
    EXPECT_EQ(shot.pixel(10, 20), qRgb(90, 90, 90));
}

TEST(CanvasTool, CursorFollowsTheToolAndTheDrag) {
    Fixture f;
    RecordingTool tool;
    tool.shape = QCursor(Qt::CrossCursor);
    f.view.setTool(&tool);
    EXPECT_EQ(f.cursorShape(), Qt::CrossCursor);
    // A middle drag shows a closed hand, then the tool's cursor again.
    tool.consume = false;
    f.mouse(QEvent::MouseButtonPress, {50, 50}, Qt::MiddleButton, Qt::MiddleButton);
    // The view's closed hand overrides the tool's cross while the middle button is held; the cross
    // returns on release.
    EXPECT_EQ(f.cursorShape(), Qt::ClosedHandCursor);
    f.mouse(QEvent::MouseButtonRelease, {50, 50}, Qt::MiddleButton, Qt::NoButton);
    EXPECT_EQ(f.cursorShape(), Qt::CrossCursor);
    f.view.setTool(nullptr);
    EXPECT_EQ(f.cursorShape(), Qt::ArrowCursor);

    // A hand tool: open hand waiting, closed hand dragging.
    widgets::ScrollTool hand;
    hand.setIdleCursor(QCursor(Qt::OpenHandCursor));
    f.view.setTool(&hand);
    EXPECT_EQ(f.cursorShape(), Qt::OpenHandCursor);
    f.mouse(QEvent::MouseButtonPress, {50, 50}, Qt::LeftButton, Qt::LeftButton);
    // The ScrollTool shows a closed hand while the left button is down and its idle cursor again
    // after release.
    EXPECT_EQ(f.cursorShape(), Qt::ClosedHandCursor);
    f.mouse(QEvent::MouseButtonRelease, {50, 50}, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(f.cursorShape(), Qt::OpenHandCursor);
}

TEST(CanvasTool, AnUnconsumedDoubleClickArrivesAgainAsAPress) {
    for (bool consume : {true, false}) {
        SCOPED_TRACE(consume);
        Fixture f;
        RecordingTool tool;
        tool.consume = consume;
        f.view.setTool(&tool);
        f.mouse(QEvent::MouseButtonDblClick, {30, 40}, Qt::LeftButton, Qt::LeftButton);
        // Unconsumed, the double click is handed to the tool again as a press, which it also
        // leaves, so both kinds are logged.
        EXPECT_EQ(tool.kinds(), consume ? QStringList({"double"}) : QStringList({"double", "press"}));
        // (30, 40) maps to ((30 + 300) / 2, (40 + 200) / 2) = (165, 120).
        EXPECT_EQ(tool.log[0].canvas, QPointF(165, 120));
    }
}

TEST(CanvasTool, ChainHandsEachEventToItsToolsUntilOneConsumesIt) {
    Fixture f;
    RecordingTool first, second;
    first.consume = false;
    first.overlay = QRect(0, 0, 4, 4);
    second.overlay = QRect(8, 0, 4, 4);
    second.shape = QCursor(Qt::CrossCursor);
    widgets::CanvasToolChain chain{&first, &second};
    f.view.setTool(&chain);
    EXPECT_EQ(first.activations + second.activations, 2);
    EXPECT_EQ(f.cursorShape(), Qt::CrossCursor); // the first tool has none

    f.key(QEvent::KeyPress, Qt::Key_A);
    // The first tool leaves the key, so the chain hands it on to the second.
    EXPECT_EQ(first.kinds(), QStringList({"keydown"}));
    EXPECT_EQ(second.kinds(), QStringList({"keydown"}));
    first.consume = true;
    f.key(QEvent::KeyPress, Qt::Key_A);
    EXPECT_EQ(first.kinds().size(), 2);
    // Now the first consumes, and the second's log stays at its one entry.
    EXPECT_EQ(second.kinds().size(), 1);

    const QImage shot = f.grab();
    // Both overlays appear, the first tool's at (0, 0)-(3, 3) and the second's at (8, 0)-(11, 3),
    // so the chain paints every tool's overlay, not only one.
    EXPECT_EQ(shot.pixel(1, 1), qRgb(255, 0, 0));
    EXPECT_EQ(shot.pixel(9, 1), qRgb(255, 0, 0));
    f.view.setTool(nullptr);
    EXPECT_EQ(first.deactivations + second.deactivations, 2);
}

TEST(CanvasTool, OneScrollToolServesTwoViewsWithoutMixingTheirDrags) {
    Fixture a, b;
    widgets::ScrollTool hand;
    a.view.setTool(&hand);
    b.view.setTool(&hand);
    const QPoint scrollB = b.view.viewXY();
    a.mouse(QEvent::MouseButtonPress, {200, 200}, Qt::LeftButton, Qt::LeftButton);
    // A hover in b arrives between a's press and move; it must not disturb a's drag.
    b.mouse(QEvent::MouseMove, {100, 100}, Qt::NoButton, Qt::NoButton); // hover in the other view
    a.mouse(QEvent::MouseMove, {190, 170}, Qt::NoButton, Qt::LeftButton);
    a.mouse(QEvent::MouseButtonRelease, {190, 170}, Qt::LeftButton, Qt::NoButton);
    // a's pointer moved from (200, 200) to (190, 170), by (-10, -30), so a scrolls from (300, 200)
    // to (310, 230) while b stays put.
    EXPECT_EQ(a.view.viewXY(), QPoint(310, 230));
    EXPECT_EQ(b.view.viewXY(), scrollB);
}
