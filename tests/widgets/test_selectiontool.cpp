// Drawing, combining and moving the pixel selection with the mouse, and its outline.
#include "imaging/document/version.h"
#include "imaging/image.h"
#include "imaging/layers/layer.h"
#include "widgets/imageview/imageview.h"
#include "widgets/imageview/selectionoutline.h"
#include "widgets/imageview/selectiontool.h"

#include <QKeyEvent>
#include <gtest/gtest.h>

using namespace kv;
using widgets::CanvasMouseEvent;
using widgets::SelectionTool;
using Kind = widgets::SelectionTool::Kind;

namespace {

// A 40 x 30 blue image with a red square at x and y 5..14. The view is never shown, and the tool's
// handlers are called directly instead of through Qt events.
class SelectionToolTest : public ::testing::Test {
public:
    void SetUp() override {
        imaging::Image img(40, 30);
        auto& bmp = img.layers.layerAs<imaging::ImageLayer>(0)->bitmap;
        bmp.fill(qRgb(0, 0, 200));
        for (int y = 5; y < 15; ++y)
            for (int x = 5; x < 15; ++x) bmp.setPixel(x, y, qRgb(200, 0, 0));
        // The version owns the image, and the view works through that version.
        version.replaceImage(std::move(img));
        view.setVersion(&version);
        view.resize(200, 200);
        view.setZoom(100);
        view.setTool(&tool);
    }
    const imaging::Selection& sel() { return version.image().selection; }

    CanvasMouseEvent at(QPointF c, Qt::MouseButton b = Qt::LeftButton, Qt::MouseButtons held = Qt::LeftButton,
                        Qt::KeyboardModifiers m = Qt::NoModifier) {
        // Each event carries both the screen position and the canvas position.
        return {view.canvasToScreen(c), c, b, held, m};
    }
    void drag(QPointF from, QPointF to, Qt::KeyboardModifiers m = Qt::NoModifier) {
        tool.mousePress(view, at(from, Qt::LeftButton, Qt::LeftButton, m));
        // A drag moves first to the midpoint and then to the end before releasing.
        tool.mouseMove(view, at((from + to) / 2, Qt::NoButton, Qt::LeftButton, m));
        tool.mouseMove(view, at(to, Qt::NoButton, Qt::LeftButton, m));
        tool.mouseRelease(view, at(to, Qt::LeftButton, Qt::NoButton, m));
    }
    void click(QPointF c, Qt::KeyboardModifiers m = Qt::NoModifier) {
        tool.mousePress(view, at(c, Qt::LeftButton, Qt::LeftButton, m));
        tool.mouseRelease(view, at(c, Qt::LeftButton, Qt::NoButton, m));
    }

    imaging::Version version;
    widgets::ImageView view;
    SelectionTool tool;
};

TEST_F(SelectionToolTest, RectangleDragSelectsAndNotifies) {
    int changed = 0;
    QObject::connect(&version, &imaging::Version::selectionChanged, [&changed] { ++changed; });
    drag({2, 3}, {12, 9});
    // Dragging from (2, 3) to (12, 9) gives bounds 10 x 6: the end point is exclusive.
    EXPECT_EQ(sel().bounds(), QRect(2, 3, 10, 6));
    EXPECT_EQ(changed, 1);
    // A selection change leaves no undo caption; it is not part of the history.
    EXPECT_TRUE(version.image().history.undoCaption(0).isEmpty()); // not part of the history
}

TEST_F(SelectionToolTest, RectangleDrawnBackwardsIsTheSame) {
    drag({12, 9}, {2, 3});
    EXPECT_EQ(sel().bounds(), QRect(2, 3, 10, 6));
}

TEST_F(SelectionToolTest, ShiftAddsCtrlSubtractsAndAPlainClickOutsideDeselects) {
    drag({0, 0}, {10, 10});
    drag({20, 20}, {30, 25}, Qt::ShiftModifier);
    EXPECT_EQ(sel().value(5, 5), 255);
    EXPECT_EQ(sel().value(25, 22), 255);
    // Control subtracts the (0..5) square. (2, 2) falls inside it and (7, 7) stays selected.
    drag({0, 0}, {5, 5}, Qt::ControlModifier);
    EXPECT_EQ(sel().value(2, 2), 0);
    EXPECT_EQ(sel().value(7, 7), 255);
    // A plain click outside the selection, without movement, clears it.
    click({35, 2}); // outside, no drag
    EXPECT_TRUE(sel().isEmpty());
}

TEST_F(SelectionToolTest, EllipseAndLasso) {
    tool.setKind(Kind::Ellipse);
    drag({0, 0}, {20, 20});
    EXPECT_EQ(sel().value(10, 10), 255);
    // The ellipse fits in (0, 0)..(20, 20), so its centre is selected and the corner pixel (1, 1)
    // is not.
    EXPECT_EQ(sel().value(1, 1), 0);
    tool.setKind(Kind::Lasso);
    tool.mousePress(view, at({30, 2}));
    for (QPointF p : {QPointF(38, 2), QPointF(38, 12), QPointF(30, 12)}) tool.mouseMove(view, at(p, Qt::NoButton));
    tool.mouseRelease(view, at({30, 12}, Qt::LeftButton, Qt::NoButton));
    EXPECT_EQ(sel().bounds(), QRect(30, 2, 8, 10));
    // The lasso keeps the press point and the three move points, four vertices spanning x 30..38
    // and y 2..12.
    EXPECT_EQ(sel().polygon().size(), 4);
}

TEST_F(SelectionToolTest, PolygonEndsOnAClickNearItsFirstPoint) {
    tool.setKind(Kind::Polygon);
    click({2, 2});
    click({20, 2});
    click({20, 20});
    // While the polygon is being drawn the selection stays empty.
    EXPECT_TRUE(sel().isEmpty());
    EXPECT_TRUE(tool.isDrawing());
    // The closing click is not added as a vertex, so the polygon keeps three points.
    click({3, 3}); // within the closing radius of (2, 2)
    EXPECT_FALSE(tool.isDrawing());
    ASSERT_FALSE(sel().isEmpty());
    EXPECT_EQ(sel().polygon(), QPolygonF({{2, 2}, {20, 2}, {20, 20}}));
    // (15, 5) lies above the diagonal from (2, 2) to (20, 20), inside the triangle; (5, 15) lies
    // below it.
    EXPECT_EQ(sel().value(15, 5), 255);
    EXPECT_EQ(sel().value(5, 15), 0);
}

TEST_F(SelectionToolTest, PolygonEndsOnEnterAndEscapeDropsIt) {
    tool.setKind(Kind::Polygon);
    click({2, 2});
    click({20, 2});
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // keyPress returns true when it handles the key. Escape drops the unfinished polygon without
    // selecting.
    EXPECT_TRUE(tool.keyPress(view, esc));
    EXPECT_FALSE(tool.isDrawing());
    EXPECT_TRUE(sel().isEmpty());
    click({2, 2});
    click({20, 2});
    click({20, 20});
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // Enter closes the polygon with the points clicked so far.
    EXPECT_TRUE(tool.keyPress(view, enter));
    EXPECT_EQ(sel().polygon(), QPolygonF({{2, 2}, {20, 2}, {20, 20}}));
}

TEST_F(SelectionToolTest, MagicWandUsesTheToleranceInPercent) {
    tool.setKind(Kind::MagicWand);
    tool.setTolerance(0);
    click({7, 7});
    // At tolerance 0 the wand takes exactly the red square.
    EXPECT_EQ(sel().bounds(), QRect(5, 5, 10, 10));
    click({30, 25}, Qt::ShiftModifier);
    // Shift adds the blue region around the square, covering the whole image.
    EXPECT_EQ(sel().bounds(), QRect(0, 0, 40, 30));
    click({7, 7}, Qt::ControlModifier);
    EXPECT_EQ(sel().value(7, 7), 0);
    EXPECT_EQ(sel().value(30, 25), 255);
    // 100 % takes every colour.
    tool.setTolerance(100);
    click({30, 25});
    EXPECT_EQ(sel().value(7, 7), 255);
}

TEST_F(SelectionToolTest, DraggingInsideMovesTheSelection) {
    drag({2, 2}, {12, 8});
    // Starting inside moves the selection without resizing it: (2, 2) + (10, 4) = (12, 6), still
    // 10 x 6.
    drag({5, 5}, {15, 9}); // starts inside: a move by (10, 4)
    EXPECT_EQ(sel().bounds(), QRect(12, 6, 10, 6));
}

TEST_F(SelectionToolTest, OutlineIsKeptUntilTheSelectionChanges) {
    drag({2, 2}, {12, 8});
    widgets::SelectionOutline& ants = view.selectionOutline();
    const QPainterPath first = ants.path();
    EXPECT_EQ(first.boundingRect(), QRectF(2, 2, 10, 6));
    // The outline path is kept, so asking again gives the same path.
    EXPECT_EQ(ants.path(), first);
    drag({20, 20}, {30, 25}, Qt::ShiftModifier);
    // After the Shift-add, the path is rebuilt and includes the new rectangle.
    EXPECT_NE(ants.path().boundingRect(), first.boundingRect());
    EXPECT_TRUE(ants.path().boundingRect().contains(QPointF(25, 22)));
}

} // namespace
