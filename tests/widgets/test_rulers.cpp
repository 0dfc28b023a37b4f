// Ruler units and ticks, and rulers beside a view.
#include "widgets/imageview/imageview.h"

#include <QApplication>
#include <gtest/gtest.h>

using namespace kv::widgets;

// Each case is checked both ways. For example, 1000 px at 254 dpi is 3.937 in, which is 10 cm. A
// dpi of 0 or -5 falls back to 96, so 96 px is 1 in or 25.4 mm.
TEST(Rulers, UnitConversion) {
    struct Case { double pixels; RulerUnits unit; double dpi; double value; };
    const Case cases[] = {
        {300, RulerUnits::Pixels, 300, 300},
        {300, RulerUnits::Inches, 300, 1},
        {300, RulerUnits::Centimeters, 300, 2.54},
        {300, RulerUnits::Millimeters, 300, 25.4},
        {72, RulerUnits::Inches, 72, 1},
        {1000, RulerUnits::Centimeters, 254, 10},
        {96, RulerUnits::Inches, 0, 1},    // no resolution: 96 dpi, never a division by zero
        {96, RulerUnits::Millimeters, -5, 25.4},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(pixelsToUnits(c.pixels, c.unit, c.dpi), c.value, 1e-9) << c.pixels << " px, dpi " << c.dpi;
        EXPECT_NEAR(unitsToPixels(c.value, c.unit, c.dpi), c.pixels, 1e-9);
    }
    EXPECT_EQ(rulerUnitName(RulerUnits::Centimeters), "Centimeters");
}

// The step is the smallest value from 1, 2 or 5 times a power of ten whose screen length is at
// least 50 pixels. At 300 px per inch, 0.1 in is 30 px and 0.2 in is 60 px, so 0.2. At 37.8 px per
// cm, 1 cm is too short and 2 cm is 75.6 px. Pixel steps never drop below 1: at 200 px per unit
// the step stays 1.
TEST(Rulers, TickStepsAreRoundAndReadable) {
    struct Case { double pixelsPerUnit; RulerUnits unit; double step; };
    const Case cases[] = {
        {1, RulerUnits::Pixels, 50},      // 100 %: a label every 50 pixels
        {0.25, RulerUnits::Pixels, 200},  // 25 %
        {10, RulerUnits::Pixels, 5},      // 1000 %
        {200, RulerUnits::Pixels, 1},     // never below one pixel
        {96, RulerUnits::Inches, 1},
        {9.6, RulerUnits::Inches, 10},
        {300, RulerUnits::Inches, 0.2},
        {37.8, RulerUnits::Centimeters, 2},
        {3.78, RulerUnits::Millimeters, 20},
    };
    for (const Case& c : cases) EXPECT_NEAR(rulerStep(c.pixelsPerUnit, 50, c.unit), c.step, 1e-9) << c.pixelsPerUnit;
}

TEST(Rulers, ShowingRulersMakesRoomWithoutMovingTheImageUnderTheViewport) {
    ImageView view;
    view.resize(400, 300);
    view.setImage(kv::imaging::Image(200, 100));
    view.show();
    QApplication::processEvents();
    const QSize before = view.viewport()->size();
    view.setRulersVisible(true);
    view.setRulerUnits(RulerUnits::Centimeters);
    // The rulers take a 27-pixel band on the top and the left, so the viewport moves and shrinks
    // by that much.
    EXPECT_EQ(view.viewport()->geometry().topLeft(), QPoint(27, 27));
    EXPECT_EQ(view.viewport()->size(), before - QSize(27, 27));
    EXPECT_EQ(view.rulerUnits(), RulerUnits::Centimeters);
    // Mapping stays relative to the viewport: the canvas is still centred in it.
    const QRectF r = view.imageRectOnScreen();
    EXPECT_NEAR(r.center().x(), view.viewport()->width() / 2.0, 1.0);
    // Grabbing the view renders the rulers along with the canvas.
    const QImage shot = view.grab().toImage();
    EXPECT_FALSE(shot.isNull());
    view.setRulersVisible(false);
    // Hiding the rulers gives the whole area back to the viewport.
    EXPECT_EQ(view.viewport()->size(), before);
}
