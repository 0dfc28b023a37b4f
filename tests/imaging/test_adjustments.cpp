// The colour adjustments and direct colour commands: values worked out from each formula by
// hand (see docs/effects.md), on 8 and 16-bit RGB, grey, alpha and inside a region.
#include "imaging/effects/adjustments.h"
#include "imaging/effects/directeffects.h"
#include "imaging/effects/effectregistry.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kv::imaging;

namespace {

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Rgb& c) { return os << "(" << c.r << "," << c.g << "," << c.b << ")"; }

std::unique_ptr<ImageEffect> effect(const QString& line) {
    QString error;
    auto e = EffectRegistry::builtin().fromString(line, &error);
    EXPECT_TRUE(e) << line.toStdString() << ": " << error.toStdString();
    return e;
}

// A row of pixels in 24-bit RGB or 48-bit RGB (8-bit values times 257).
Bitmap row(const std::vector<Rgb>& px, PixelFormat f = PixelFormat::ie24RGB) {
    Bitmap b(int(px.size()), 1, f);
    for (int x = 0; x < int(px.size()); ++x) {
        const Rgb& c = px[size_t(x)];
        if (f == PixelFormat::ie48RGB) {
            auto* p = reinterpret_cast<uint16_t*>(b.scanline(0)) + x * 3;
            p[0] = uint16_t(c.r * 257);
            p[1] = uint16_t(c.g * 257);
            p[2] = uint16_t(c.b * 257);
        } else {
            b.setPixel(x, 0, qRgb(c.r, c.g, c.b));
        }
    }
    return b;
}

Rgb at(const Bitmap& b, int x, int y = 0) {
    const QRgb c = b.pixel(x, y);
    return {qRed(c), qGreen(c), qBlue(c)};
}

std::array<int, 3> at16(const Bitmap& b, int x, int y = 0) {
    const auto* p = reinterpret_cast<const uint16_t*>(b.constScanline(y)) + x * 3;
    return {p[0], p[1], p[2]};
}

Rgb apply1(const QString& line, Rgb in) {
    Bitmap b = row({in});
    effect(line)->apply(b);
    return at(b, 0);
}

// A line with non-default values for every registered effect (every parameter changed where
// the effect has parameters).
const std::vector<QString>& changedLines() {
    static const std::vector<QString> lines = {
        "brightness_contrast brightness=20 contrast=-30 exposure=0.5",
        "temp_tint_sat temperature=40 tint=-20 saturation=30",
        "hsl_range hue=90 saturation=-50 lightness=10 range_start=300 range_end=60 feather=20",
        "color_balance red=10 green=-20 blue=30",
        "equalize amount=70",
        "grayscale_balance red=50 green=40 blue=10",
        "colorize hue=200 saturation=60 lightness=-10",
        "auto_enhance clip=1.5 strength=80",
        "curve rgb=[0,10;128,150;255,240] red=[0,0;255,230] green=[0,20;255,255] blue=[0,0;100,90;255,255]",
        "levels channel=green in_black=20 in_white=230 gamma=1.4 out_black=10 out_white=250",
        "replace_color from=#FF804020 to=#FF2040A0 tolerance=90",
        "negative",
        "grayscale",
        "red_eye ratio=1.5 min_red=60",
        "convert_bw method=ordered threshold=100",
        "swap_rbg",
        "swap_bgr",
        "swap_brg",
        "swap_grb",
        "swap_gbr",
    };
    return lines;
}

// A small photo-like patch: smooth gradients in every channel plus a red disc.
Bitmap patch(PixelFormat f) {
    Bitmap b(24, 16, PixelFormat::ie24RGB);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 24; ++x) {
            const bool disc = (x - 6) * (x - 6) + (y - 8) * (y - 8) <= 9;
            b.setPixel(x, y, disc ? qRgb(210, 40, 35) : qRgb(30 + x * 8, 20 + y * 12, 200 - x * 5));
        }
    return f == PixelFormat::ie24RGB ? b : b.convertedTo(f);
}

} // namespace

TEST(Adjustments, KnownValuesFromTheFormulas) {
    struct Case {
        const char* line;
        Rgb in, out;
    };
    const Case cases[] = {
        // brightness b/100 is added: 100 + 0.2·255 = 151; 250 + 51 clips
        {"brightness_contrast brightness=20", {100, 0, 250}, {151, 51, 255}},
        // contrast 50: k = 1/(1 − 50/101) = 1.98039; (100/255 − ½)·k + ½ = 0.28643 → 73.04
        {"brightness_contrast contrast=50", {100, 200, 128}, {73, 255, 128}},
        {"brightness_contrast contrast=-100", {0, 90, 255}, {128, 128, 128}},
        // one stop doubles
        {"brightness_contrast exposure=1", {100, 200, 0}, {200, 255, 0}},
        {"color_balance red=20 green=-20", {100, 100, 100}, {151, 49, 100}},
        // (110 − 50)/150 = 0.4 → 102
        {"levels in_black=50 in_white=200", {110, 230, 20}, {102, 255, 0}},
        // √(64/255) = 0.50098 → 127.75
        {"levels gamma=2", {64, 0, 255}, {128, 0, 255}},
        {"levels channel=red out_black=100", {0, 0, 255}, {100, 0, 255}},
        {"levels out_black=40 out_white=140", {0, 255, 51}, {40, 140, 60}},
        // through a point of the curve exactly; two points make a straight line
        {"curve rgb=[0,0;128,200;255,255]", {128, 0, 255}, {200, 0, 255}},
        {"curve red=[0,255;255,0]", {10, 10, 10}, {245, 10, 10}},
        // gains 1 ± 0.3·t: 1.15 for red, 0.85 for blue
        {"temp_tint_sat temperature=50", {100, 100, 100}, {115, 100, 85}},
        {"temp_tint_sat tint=100", {100, 100, 100}, {100, 70, 100}},
        // saturation −100 leaves the luma 0.299·200 + 0.587·100 + 0.114·50 = 124.2
        {"temp_tint_sat saturation=-100", {200, 100, 50}, {124, 124, 124}},
        // twice the distance from the luma y = 124.2: y + 2·75.8 clips, y − 2·24.2 = 75.8, y − 2·74.2 clips
        {"temp_tint_sat saturation=100", {200, 100, 50}, {255, 76, 0}},
        {"hsl_range hue=120", {255, 0, 0}, {0, 255, 0}},
        {"hsl_range hue=120 range_start=180 range_end=300", {255, 0, 0}, {255, 0, 0}},
        {"hsl_range hue=120 range_start=180 range_end=300", {0, 0, 255}, {255, 0, 0}},
        // the range wraps through 0°: 300..60 holds red (0°)
        {"hsl_range hue=120 range_start=300 range_end=60", {255, 0, 0}, {0, 255, 0}},
        // lightness +50 halves the way to white: 0.2 → 0.6
        {"hsl_range lightness=50", {51, 51, 51}, {153, 153, 153}},
        {"hsl_range saturation=-100", {255, 0, 0}, {128, 128, 128}},
        // l = 128/255, s = 1, hue 0: q = 1, p = 2l − 1 = 1/255
        {"colorize hue=0 saturation=100", {128, 128, 128}, {255, 1, 1}},
        {"colorize hue=240 saturation=0 lightness=-50", {200, 200, 200}, {100, 100, 100}},
        {"grayscale_balance red=100 green=0 blue=0", {200, 100, 50}, {200, 200, 200}},
        // 0.5·200 + 0.5·100 = 150
        {"grayscale_balance red=50 green=50 blue=0", {200, 100, 50}, {150, 150, 150}},
        // within 25 of red: moved by the same offsets from blue
        {"replace_color from=#FF0000 to=#0000FF tolerance=40", {230, 20, 10}, {0, 20, 255}},
        {"replace_color from=#FF0000 to=#0000FF tolerance=40", {150, 20, 10}, {150, 20, 10}},
        {"swap_rbg", {10, 20, 30}, {10, 30, 20}},
        {"swap_bgr", {10, 20, 30}, {30, 20, 10}},
        // "RGB->BRG" sends red to blue, green to red, blue to green (format "RBG": the blue
        // channel takes red, green takes blue, red takes green)
        {"swap_brg", {10, 20, 30}, {20, 30, 10}},
        {"swap_grb", {10, 20, 30}, {20, 10, 30}},
        {"swap_gbr", {10, 20, 30}, {30, 10, 20}},
        {"convert_bw threshold=100", {100, 100, 100}, {0, 0, 0}},
        {"convert_bw threshold=100", {101, 101, 101}, {255, 255, 255}},
        // threshold 0: anything above black is white
        {"convert_bw threshold=0", {1, 1, 1}, {255, 255, 255}},
        {"convert_bw threshold=0", {0, 0, 0}, {0, 0, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(apply1(c.line, c.in), c.out) << c.line << " on " << c.in;
}

TEST(Adjustments, CurveIsMonotoneAndPassesItsPoints) {
    const PointList pts{{0, 0}, {60, 20}, {120, 200}, {130, 205}, {255, 255}};
    double last = -1;
    for (double x = 0; x <= 255; x += 0.5) {
        const double y = CurveEffect::interpolate(pts, x);
        EXPECT_GE(y, last - 1e-9) << x; // no overshoot between points
        last = y;
    }
    for (const QPointF& p : pts) EXPECT_NEAR(CurveEffect::interpolate(pts, p.x()), p.y(), 1e-9);
    // Flat beyond the ends, identity without points, unsorted points sorted.
    EXPECT_EQ(CurveEffect::interpolate({{50, 80}, {200, 90}}, 10), 80);
    EXPECT_EQ(CurveEffect::interpolate({}, 77), 77);
    EXPECT_NEAR(CurveEffect::interpolate({{255, 255}, {0, 0}}, 100), 100, 1e-9);
}

TEST(Adjustments, EqualizeAndAutoEnhanceFollowTheRegionsHistogram) {
    // Two values, half each: the cumulative share puts 50 at 0 and 150 at 255.
    Bitmap b = row({{50, 50, 50}, {50, 50, 50}, {150, 150, 150}, {150, 150, 150}});
    effect("equalize")->apply(b);
    EXPECT_EQ(at(b, 1), (Rgb{0, 0, 0}));
    EXPECT_EQ(at(b, 2), (Rgb{255, 255, 255}));
    // 50..150 stretched to 0..255: 75 → 63.75, 125 → 191.25
    Bitmap c = row({{50, 60, 0}, {75, 60, 0}, {125, 160, 255}, {150, 160, 255}});
    effect("auto_enhance clip=0")->apply(c);
    EXPECT_EQ(at(c, 0), (Rgb{0, 0, 0}));
    EXPECT_EQ(at(c, 1), (Rgb{64, 0, 0}));
    EXPECT_EQ(at(c, 2), (Rgb{191, 255, 255}));
    EXPECT_EQ(at(c, 3), (Rgb{255, 255, 255}));
    // Half strength goes half way: 75 → 69.4
    Bitmap d = row({{50, 0, 0}, {75, 0, 0}, {150, 255, 255}});
    effect("auto_enhance clip=0 strength=50")->apply(d);
    EXPECT_EQ(at(d, 1).r, 69);
}

TEST(Adjustments, OtsuSplitsTwoGroupsAndThresholdAutoUsesIt) {
    std::vector<uint64_t> h(256, 0);
    h[40] = 30;
    h[50] = 30;
    h[180] = 20;
    h[200] = 20;
    const int t = ConvertBWEffect::otsuThreshold(h);
    EXPECT_GE(t, 50);
    EXPECT_LT(t, 180);
    // Dark pixels and light ones; "auto" (-1) separates them.
    Bitmap b = row({{40, 40, 40}, {60, 60, 60}, {170, 170, 170}, {210, 210, 210}});
    effect("convert_bw")->apply(b);
    EXPECT_EQ(at(b, 0), (Rgb{0, 0, 0}));
    EXPECT_EQ(at(b, 1), (Rgb{0, 0, 0}));
    EXPECT_EQ(at(b, 2), (Rgb{255, 255, 255}));
    EXPECT_EQ(at(b, 3), (Rgb{255, 255, 255}));
}

TEST(Adjustments, OrderedDitherKeepsTheMeanGreyOverEachTile) {
    for (int grey : {0, 32, 100, 128, 200, 255}) {
        Bitmap b(16, 16, PixelFormat::ie8g);
        b.fill(qRgb(grey, grey, grey));
        effect("convert_bw method=ordered")->apply(b);
        int white = 0;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                const int v = b.constScanline(y)[x];
                EXPECT_TRUE(v == 0 || v == 255);
                white += v == 255;
            }
        // Each of the 64 matrix levels (M + ½)·4 below the grey lights one pixel of the tile.
        EXPECT_NEAR(white, grey / 4.0, 1.0) << grey;
        EXPECT_EQ(b.format(), PixelFormat::ie8g);
    }
}

TEST(Adjustments, RedEyeDesaturatesRoundRedBlobsOnlyInsideTheRegion) {
    Bitmap b(60, 30, PixelFormat::ie24RGB);
    b.fill(qRgb(200, 150, 120)); // skin: red, but not 1.8 times green
    const auto disc = [&](int cx, int cy, int r) {
        for (int y = cy - r; y <= cy + r; ++y)
            for (int x = cx - r; x <= cx + r; ++x)
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) b.setPixel(x, y, qRgb(220, 30, 40));
    };
    disc(10, 15, 5);
    disc(45, 15, 5);
    for (int y = 2; y < 14; ++y) // a red square label: not a pupil
        for (int x = 22; x < 34; ++x) b.setPixel(x, y, qRgb(220, 30, 40));
    effect("red_eye")->apply(b, QRect(0, 0, 36, 30));
    EXPECT_EQ(at(b, 10, 15), (Rgb{35, 30, 40})); // red becomes (30 + 40) / 2
    EXPECT_EQ(at(b, 13, 15), (Rgb{35, 30, 40}));
    EXPECT_EQ(at(b, 28, 8), (Rgb{220, 30, 40}));  // the square stays
    EXPECT_EQ(at(b, 45, 15), (Rgb{220, 30, 40})); // outside the region
    EXPECT_EQ(at(b, 2, 2), (Rgb{200, 150, 120}));
}

TEST(Adjustments, SixteenBitStaysSixteenBitWithTheSameResultAndAlphaKept) {
    // Every registered effect: the 16-bit result matches the 8-bit one (8-bit values times 257)
    // within rounding, and the alpha plane is untouched.
    for (const QString& line : changedLines()) {
        const auto e = effect(line);
        Bitmap b8 = patch(PixelFormat::ie24RGB);
        Bitmap b16 = patch(PixelFormat::ie48RGB);
        Bitmap alpha(b16.width(), b16.height(), PixelFormat::ie8g);
        for (int y = 0; y < alpha.height(); ++y)
            for (int x = 0; x < alpha.width(); ++x) alpha.scanline(y)[x] = uint8_t(x * 10 + y);
        b16.setAlpha(alpha);
        ASSERT_TRUE(e->apply(b8));
        ASSERT_TRUE(e->apply(b16));
        ASSERT_EQ(b16.format(), PixelFormat::ie48RGB) << line.toStdString();
        ASSERT_TRUE(b16.hasAlpha());
        int worst = 0;
        for (int y = 0; y < b8.height(); ++y)
            for (int x = 0; x < b8.width(); ++x) {
                EXPECT_EQ(b16.alphaPlane()->constScanline(y)[x], uint8_t(x * 10 + y));
                const Rgb c8 = at(b8, x, y);
                const auto c16 = at16(b16, x, y);
                worst = std::max({worst, std::abs(c16[0] - c8.r * 257), std::abs(c16[1] - c8.g * 257),
                                  std::abs(c16[2] - c8.b * 257)});
            }
        // Half a step of 8-bit rounding, a little more for effects that read a histogram.
        EXPECT_LE(worst, 2 * 257) << line.toStdString();
    }
}

TEST(Adjustments, ARegionLimitsEveryEffectAndOtherFormatsAreKept) {
    const QRect region(4, 3, 10, 8);
    for (const QString& line : changedLines()) {
        const auto e = effect(line);
        for (PixelFormat f : {PixelFormat::ie24RGB, PixelFormat::ie32RGB, PixelFormat::ie48RGB, PixelFormat::ie8g,
                              PixelFormat::ie16g}) {
            const Bitmap before = patch(f);
            Bitmap b = before;
            ASSERT_TRUE(e->apply(b, region));
            EXPECT_EQ(b.format(), f) << line.toStdString();
            for (int y = 0; y < b.height(); ++y)
                for (int x = 0; x < b.width(); ++x)
                    if (!region.contains(x, y)) {
                        ASSERT_EQ(b.pixel(x, y), before.pixel(x, y)) << line.toStdString() << " at " << x << "," << y;
                    }
        }
    }
}

TEST(Adjustments, EveryEffectRoundTripsItsTextFormWithChangedValues) {
    const EffectRegistry& reg = EffectRegistry::builtin();
    QStringList covered;
    for (const QString& line : changedLines()) {
        const auto e = effect(line);
        covered << e->id();
        const auto fresh = reg.create(e->id());
        if (!e->params().empty()) {
            EXPECT_FALSE(*e == *fresh) << line.toStdString();
        }
        const QString text = e->toString();
        QString error;
        const auto back = reg.fromString(text, &error);
        ASSERT_TRUE(back) << text.toStdString() << ": " << error.toStdString();
        EXPECT_TRUE(*back == *e) << text.toStdString();
        EXPECT_EQ(back->toString(), text);
    }
    // The table above names every effect there is.
    for (const QString& id : reg.ids()) EXPECT_TRUE(covered.contains(id)) << id.toStdString();
}

TEST(Adjustments, DamagedLinesSayWhatIsWrong) {
    struct Case {
        const char* line;
        const char* mentions;
    };
    for (const Case& c : {Case{"levels in_black=300", "in_black"}, Case{"levels channel=purple", "channel"},
                          Case{"curve rgb=[0,0;300,20]", "rgb"}, Case{"curve rgb=[0,0;", "rgb"},
                          Case{"colorize hue=", "hue"}, Case{"brightness_contrast exposure=nan", "exposure"},
                          Case{"swap_rgb", "swap_rgb"}, Case{"replace_color from=#12", "from"},
                          Case{"convert_bw threshold=-2", "threshold"}}) {
        QString error;
        EXPECT_EQ(EffectRegistry::builtin().fromString(c.line, &error), nullptr) << c.line;
        EXPECT_TRUE(error.contains(c.mentions)) << c.line << ": " << error.toStdString();
    }
}

TEST(Adjustments, RegistryGivesPagesCommandsAndUndoCaptions) {
    const EffectRegistry& reg = EffectRegistry::builtin();
    struct Case {
        const char* command;
        const char* page;
        const char* undo;
    };
    for (const Case& c : {Case{"ActionAdjustTempTintSat", "peTempTintSat", "Adjust Hue / Saturation / Value"},
                          Case{"ActionAdjustLevels", "peLevels", "Adjust Levels"},
                          Case{"ActionAdjustColorChange_Range", "peHSL_", "Adjust Hue / Saturation / Luminosity"},
                          Case{"ActionAdjustGrayScaleBalance", "peGrayScaleBalance", "Grayscale Balance"},
                          Case{"ActionConvertBW", "", "Convert to Black and White"},
                          Case{"ActionRGB_BGR", "", "Swap Colors: RGB->RGB"},
                          Case{"ActionRGB_RBG", "", "Swap Colors: RGB->GBR"}}) {
        const EffectInfo* info = reg.byCommand(c.command);
        ASSERT_TRUE(info) << c.command;
        EXPECT_EQ(info->page, c.page);
        EXPECT_EQ(info->historyCaption(), c.undo);
        if (*c.page) {
            EXPECT_EQ(reg.byPage(c.page), info);
        }
    }
    EXPECT_EQ(reg.byCommand("ActionRGB_BGR")->caption, "RGB->BGR");
}
