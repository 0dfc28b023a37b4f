/*
 * Tests the line-per-effect text form, typed parameter checks, the effect registry, the Negative
 * and Gray-scale effects on every pixel format, and applyEffect on an image with selection, undo
 * and abort. Text tests go through one shared registry that holds the built-in effects plus a test
 * effect declaring one parameter of each kind, so every value type can be written by toString and
 * parsed back by fromString. Pixel tests build bitmaps by writing each format's raw storage, run
 * an effect on a copy, and compare the result with the original through pixel(), or through raw
 * 16-bit samples where QRgb's 8 bits would hide precision.
 */
#include "imaging/effects/coloreffects.h"
#include "imaging/effects/effectregistry.h"
#include "imaging/image.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace kv::imaging;

namespace {

// An effect with one parameter of every type, for the text form.
class AllParamsEffect : public EffectBase<AllParamsEffect> {
public:
    AllParamsEffect() {
        // The full int range is allowed so that the min and max cases round-trip instead of
        // failing the range check.
        addInt("i", 0, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
        addDouble("d", 0.5, -std::numeric_limits<double>::max(), std::numeric_limits<double>::max());
        addBool("b", false);
        addColor("c", QColor(10, 20, 30));
        // The default index 1 is "second"; "third_one" has an underscore, so key parsing must
        // accept more than letters.
        addChoice("k", {"first", "second", "third_one"}, 1);
        // Bounds of plus and minus 1e9 make {-1e9, 1e9} the edge case that must round-trip and
        // [2e9,0] a range error that mentions "between".
        addPoints("p", {{0, 0}, {255, 255}}, -1e9, 1e9);
        addString("s", "default");
        // A narrow range, so 11 is refused while -10 and 10, the exact bounds, must still be
        // accepted.
        addInt("small", 5, -10, 10);
    }
    // The id is the first word of every text line, which the round-trip test checks with
    // startsWith("allparams ").
    QString id() const override { return "allparams"; }

protected:
    // Does nothing and reports success; these tests only exercise parameters and text.
    bool run(Bitmap&, const QRect&, Progress*) const override { return true; }
};

// An id the text form could not start a line with.
class SpacedIdEffect : public EffectBase<SpacedIdEffect> {
public:
    // The space would split the id when the line is read back, so registering this effect must
    // throw.
    QString id() const override { return "two words"; }

protected:
    bool run(Bitmap&, const QRect&, Progress*) const override { return true; }
};

// Built once on first call by the lambda and then shared, so fromString resolves "allparams" as
// well as the built-in "negative" and "grayscale".
const EffectRegistry& testRegistry() {
    static const EffectRegistry r = [] {
        EffectRegistry reg;
        registerBuiltinEffects(reg);
        reg.add<AllParamsEffect>("All Parameters", "Test", "ActionAllParams");
        return reg;
    }();
    return r;
}

// Bitwise comparison, because == treats -0.0 and 0.0 as equal and so cannot show that the sign of
// zero survived.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

} // namespace

// ---- text form ------------------------------------------------------------------------------------
TEST(EffectText, EveryParameterTypeRoundTripsExactly) {
    struct Case {
        const char* param;
        ParamValue value;
    };
    // One character outside the 16-bit range, held in the QString as a pair of UTF-16 units.
    const QString surrogatePair = QString::fromUtf8("\xF0\x9F\x98\x80"); // U+1F600
    // Edges for each type: int extremes, the exact bounds of "small", doubles that need every
    // digit (0.1, 1/3, the smallest subnormal 5e-324, the largest finite value), -0.0, transparent
    // and half-alpha colours, empty and several-point lists, and strings holding quotes,
    // backslashes, separators, line breaks, lone surrogates, text that looks like parameters, and
    // a literal backslash-u sequence that must not be read back as an escape.
    const Case cases[] = {
        {"i", 0}, {"i", -1}, {"i", std::numeric_limits<int>::min()}, {"i", std::numeric_limits<int>::max()},
        {"small", -10}, {"small", 10},
        {"d", 0.1}, {"d", -0.0}, {"d", 1.0 / 3.0}, {"d", 5e-324}, {"d", std::numeric_limits<double>::max()},
        {"d", -std::numeric_limits<double>::max()}, {"d", 1e21}, {"d", 123456789.125}, {"d", M_PI},
        {"b", true}, {"b", false},
        {"c", QColor(0, 0, 0, 0)}, {"c", QColor(255, 255, 255)}, {"c", QColor(1, 2, 3, 128)},
        {"k", 0}, {"k", 2},
        {"p", PointList{}}, {"p", PointList{{0.1, -0.2}}}, {"p", PointList{{0, 0}, {1e-7, 3.5}, {255, 254.75}, {-1e9, 1e9}}},
        {"s", QString()}, {"s", QString(" leading and trailing ")}, {"s", QString("say \"hi\" \\ back\\")},
        {"s", QString("a=b c=d ; , [ ] #")}, {"s", QString("line\nbreak\r\ttab")}, {"s", QString::fromUtf8("Grüße, 写真, ") + surrogatePair},
        {"s", QString(QChar(0x2028)) + QChar(0x2029) + QChar(0x85) + QChar(0x7f) + QChar(0x01)},
        {"s", QString(QChar(0xD800)) + "x" + QChar(0xDC00)}, // lone surrogates
        {"s", QString("i=5 d=1")}, {"s", QString("\\u0041")},
    };
    for (const Case& c : cases) {
        // A fresh effect each time, so only the one parameter under test differs from its default.
        AllParamsEffect e;
        e.set(c.param, c.value);
        const QString line = e.toString();
        SCOPED_TRACE(line.toStdString());
        // All characters that could end a line must be escaped, so one effect stays on one line of
        // a preset file.
        EXPECT_FALSE(line.contains('\n') || line.contains('\r') || line.contains(QChar(0x2028)) ||
                     line.contains(QChar(0x2029)) || line.contains(QChar(0x85)));
        EXPECT_TRUE(line.startsWith("allparams "));
        // Through UTF-8, as a preset file stores it.
        const QString stored = QString::fromUtf8(line.toUtf8());
        QString error;
        auto back = testRegistry().fromString(stored, &error);
        ASSERT_TRUE(back) << error.toStdString();
        EXPECT_TRUE(*back == e);
        // Writing the parsed effect again must give the same line, so the text form has a single
        // spelling for each value.
        EXPECT_EQ(back->toString(), line);
        // Index 1 of the ParamValue variant is the double alternative, checked by bits on top of
        // == for the -0.0 case.
        if (c.value.index() == 1) {
            EXPECT_TRUE(sameBits(back->doubleValue(c.param), std::get<double>(c.value)));
        }
    }
}

TEST(EffectText, MissingParametersKeepDefaultsAndOrderDoesNotMatter) {
    QString error;
    // Leading spaces, doubled spaces between pairs, any order and a trailing carriage return are
    // all accepted; parameters not named keep their constructor defaults.
    auto e = testRegistry().fromString("  allparams s=\"x y\"  i=7 k=third_one\r", &error);
    ASSERT_TRUE(e) << error.toStdString();
    EXPECT_EQ(e->intValue("i"), 7);
    EXPECT_EQ(e->choiceKey("k"), "third_one");
    EXPECT_EQ(e->stringValue("s"), "x y");
    EXPECT_EQ(e->doubleValue("d"), 0.5);
    EXPECT_EQ(e->colorValue("c"), QColor(10, 20, 30));
    EXPECT_EQ(e->pointsValue("p"), (PointList{{0, 0}, {255, 255}}));

    // An effect with no parameters is written and read as its id alone.
    auto bare = testRegistry().fromString("negative", &error);
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->id(), "negative");
    EXPECT_EQ(bare->toString(), "negative");
    // Six hex digits give an opaque colour, with red 255, green 128 and blue 0.
    auto opaque = testRegistry().fromString("allparams c=#FF8000", &error);
    ASSERT_TRUE(opaque) << error.toStdString();
    EXPECT_EQ(opaque->colorValue("c"), QColor(255, 128, 0));
}

TEST(EffectText, DamagedLinesAreReportedNotCrashed) {
    struct Case {
        const char* line;
        const char* errorMentions;
    };
    // Each line is paired with a part of the error message it must produce: 99999999999 overflows
    // int, 1e999 overflows double, "k=1" shows a choice is given by key and not by index, and "=5"
    // reaches the parameter lookup with an empty name.
    const Case cases[] = {
        {"", "Empty"},
        {"   ", "Empty"},
        {"sharpen amount=3", "Unknown effect 'sharpen'"},
        {"negative x=1", "Unknown parameter 'x'"},
        {"allparams i", "Expected name=value"},
        {"allparams i 5", "Expected name=value"},
        {"allparams =5", "Unknown parameter ''"},
        {"allparams i=", "'i'"},
        {"allparams i=abc", "'i'"},
        {"allparams i=1.5", "'i'"},
        {"allparams i=99999999999", "'i'"},
        {"allparams small=11", "between"},
        {"allparams d=nan", "'d'"},
        {"allparams d=inf", "'d'"},
        {"allparams d=0x10", "'d'"},
        {"allparams d=1e999", "'d'"},
        {"allparams b=yes", "'b'"},
        {"allparams c=#12345", "'c'"},
        {"allparams c=#GG000000", "'c'"},
        {"allparams c=red", "'c'"},
        {"allparams k=fourth", "choice"},
        {"allparams k=1", "choice"},
        {"allparams p=[1,2;3]", "'p'"},
        {"allparams p=[1,2", "'p'"},
        {"allparams p=1,2", "'p'"},
        {"allparams p=[1,nan]", "'p'"},
        {"allparams p=[2e9,0]", "between"},
        {"allparams s=plain", "double quotes"},
        {"allparams s=\"unterminated", "'s'"},
        {"allparams s=\"bad \\q escape\"", "'s'"},
        {"allparams s=\"short \\u12\"", "'s'"},
        {"allparams s=\"x\"y", "space after"},
        {"allparams i=1 i=2", "twice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        QString error;
        // A failed parse returns a null effect and fills the error, never an effect partly set.
        EXPECT_EQ(testRegistry().fromString(c.line, &error), nullptr);
        EXPECT_TRUE(error.contains(c.errorMentions)) << error.toStdString();
    }
}

TEST(EffectText, ManyLinesSkipDamagedOnesAndSayWhich) {
    AllParamsEffect a;
    a.set("s", QString("two\nlines"));
    const QString text = a.toString() + "\nnegative bogus=1\n\ngrayscale\r\n" + NegativeEffect().toString();
    QStringList errors;
    const auto effects = testRegistry().fromLines(text, &errors);
    ASSERT_EQ(effects.size(), 3u);
    EXPECT_TRUE(*effects[0] == a);
    EXPECT_EQ(effects[1]->id(), "grayscale");
    EXPECT_EQ(effects[2]->id(), "negative");
    ASSERT_EQ(errors.size(), 1);
    // Errors are numbered from 1 and name the line they came from.
    EXPECT_TRUE(errors[0].startsWith("line 2: ")) << errors[0].toStdString();
}

// set checks the value against the declared type and range and throws ImagingError, which leaves
// the stored value unchanged.
TEST(EffectParams, SetRejectsWrongTypesAndRanges) {
    AllParamsEffect e;
    EXPECT_THROW(e.set("small", 11), ImagingError);
    EXPECT_THROW(e.set("i", 1.5), ImagingError);
    EXPECT_THROW(e.set("d", std::numeric_limits<double>::quiet_NaN()), ImagingError);
    EXPECT_THROW(e.set("c", QColor()), ImagingError);
    EXPECT_THROW(e.set("k", 3), ImagingError);
    EXPECT_THROW(e.setChoice("k", "nope"), ImagingError);
    EXPECT_THROW(e.set("nope", 1), ImagingError);
    EXPECT_THROW(e.stringValue("i"), ImagingError);
    EXPECT_EQ(e.intValue("small"), 5) << "a refused value leaves the old one";
    // An int given for a double parameter is accepted and widened.
    e.set("d", 2); // an integer is taken for a number
    EXPECT_EQ(e.doubleValue("d"), 2.0);
    e.setChoice("k", "first");
    EXPECT_EQ(e.choiceIndex("k"), 0);
    // clone gives an independent copy: changing it leaves the source unchanged, and
    // resetToDefaults brings it back to the constructor's values.
    auto copy = e.clone();
    EXPECT_TRUE(*copy == e);
    copy->set("b", true);
    EXPECT_FALSE(*copy == e);
    copy->resetToDefaults();
    EXPECT_TRUE(*copy == AllParamsEffect());
}

// ---- registry -------------------------------------------------------------------------------------
TEST(EffectRegistry, BuiltinEffectsCarryTheirCommands) {
    const EffectRegistry& r = EffectRegistry::builtin();
    struct Case {
        const char* id;
        const char* caption;
        const char* command;
        const char* undo;
    };
    // The history caption can differ from the menu caption, as "Grayscale" against "Gray-scale"
    // shows.
    for (const Case& c : {Case{"negative", "Negative", "ActionNegative", "Negative"},
                          Case{"grayscale", "Gray-scale", "ActionGrayscale", "Grayscale"}}) {
        const EffectInfo* info = r.info(c.id);
        ASSERT_TRUE(info) << c.id;
        EXPECT_EQ(info->caption, c.caption);
        EXPECT_EQ(info->command, c.command);
        EXPECT_EQ(info->category, "Colors");
        EXPECT_EQ(info->historyCaption(), c.undo);
        auto e = r.create(c.id);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->id(), c.id);
        // The effect made by create, with default values, must parse back equal from its own text.
        auto back = r.fromString(e->toString());
        ASSERT_TRUE(back);
        EXPECT_TRUE(*back == *e);
    }
    EXPECT_EQ(r.create("nothing"), nullptr);
    EffectRegistry mine;
    registerBuiltinEffects(mine);
    // A second effect with an id already registered, an id with a space, and an info whose id does
    // not match the id of the effect its factory makes must all be refused.
    EXPECT_THROW(mine.add<NegativeEffect>("Again", "Colors", "ActionOther"), ImagingError);
    EXPECT_THROW(mine.add<SpacedIdEffect>("Spaced", "Colors", "ActionSpaced"), ImagingError);
    EXPECT_THROW(mine.add({"wrongid", "x", "Colors", "ActionX", {}, [] { return std::make_unique<NegativeEffect>(); }, {}}),
                 ImagingError);
}

// ---- Negative and Gray-scale on every format -------------------------------------------------------
namespace {

// A bitmap of `f` with varied content written in its own storage, and an alpha gradient.
Bitmap sample(PixelFormat f, int w = 9, int h = 4) {
    // v mixes x and y so neighbouring pixels and rows differ; at (0,0) v is 13 and at (1,0) it is
    // 50.
    Bitmap b(w, h, f);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = b.scanline(y);
        for (int x = 0; x < w; ++x) {
            const int v = (x * 37 + y * 91 + 13) & 0xff;
            switch (f) {
            case PixelFormat::ie1g:
                // 1-bit rows are packed with the leftmost pixel in the top bit of each byte.
                if ((x + y) % 3 == 0) row[x >> 3] |= uint8_t(0x80 >> (x & 7));
                break;
            // v*257 spreads the 8-bit value over 16 bits, and x*3+1 makes the low bytes differ
            // from a plain scale.
            case PixelFormat::ie16g: reinterpret_cast<uint16_t*>(row)[x] = uint16_t(v * 257 + x * 3 + 1); break;
            case PixelFormat::ie48RGB:
                for (int c = 0; c < 3; ++c) reinterpret_cast<uint16_t*>(row)[3 * x + c] = uint16_t((v + 80 * c) * 241 + y);
                break;
            case PixelFormat::ie32f: reinterpret_cast<float*>(row)[x] = float(v) / 255.0f; break;
            default: {
                const int bytes = bitsPerPixel(f) / 8;
                for (int c = 0; c < bytes; ++c) row[x * bytes + c] = uint8_t((v + 71 * c) & 0xff);
                // The first L*a*b* byte, lightness, is kept between 40 and 167 instead of the raw
                // value.
                if (f == PixelFormat::ieCIELab) row[3 * x] = uint8_t(40 + v / 2);
            }
            }
        }
    }
    // A palette is given to ie8p so that each index maps to a distinct colour for pixel() to
    // compare.
    if (f == PixelFormat::ie8p) {
        QVector<QRgb> pal(256);
        for (int i = 0; i < 256; ++i) pal[i] = qRgb(i, (i * 7) & 0xff, 255 - i);
        b.setPalette(pal);
    }
    // An alpha plane is added to every sample so the effects can be checked for leaving it alone.
    Bitmap& a = b.alpha();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) a.scanline(y)[x] = uint8_t(255 - x * 20 - y);
    return b;
}

// Reads channel c of a 16-bit sample, stepping three samples per pixel for ie48RGB and one for
// ie16g.
uint16_t u16(const Bitmap& b, int x, int y, int c = 0) { return reinterpret_cast<const uint16_t*>(b.constScanline(y))[x * (b.format() == PixelFormat::ie48RGB ? 3 : 1) + c]; }

// Two bitmaps without alpha count as equal; otherwise the planes are compared byte for byte over
// the first one's size.
bool alphaEqual(const Bitmap& a, const Bitmap& b) {
    if (a.hasAlpha() != b.hasAlpha()) return false;
    if (!a.hasAlpha()) return true;
    return std::memcmp(a.alphaPlane()->constBits(), b.alphaPlane()->constBits(), a.alphaPlane()->byteCount()) == 0;
}

constexpr PixelFormat kAllFormats[] = {PixelFormat::ie1g,    PixelFormat::ie8p,   PixelFormat::ie8g,
                                       PixelFormat::ie16g,   PixelFormat::ie24RGB, PixelFormat::ie32f,
                                       PixelFormat::ieCMYK,  PixelFormat::ie48RGB, PixelFormat::ieCIELab,
                                       PixelFormat::ie32RGB};

// `c` written to and read back from a bitmap of format `f`.
QRgb storedAs(PixelFormat f, QRgb c) {
    // Writes one pixel and reads it back, giving the expected colour after the format's own
    // rounding.
    Bitmap one(1, 1, f);
    one.setPixel(0, 0, c);
    return one.pixel(0, 0);
}

// The effect applied to the whole bitmap, which must keep its format and alpha plane.
Bitmap appliedKeepingFormat(const ImageEffect& e, const Bitmap& before) {
    // The effect runs on a copy, so the caller keeps the original for comparison.
    Bitmap b = before;
    EXPECT_TRUE(e.apply(b));
    EXPECT_EQ(b.format(), before.format());
    EXPECT_TRUE(alphaEqual(b, before)) << "alpha untouched";
    return b;
}

} // namespace

TEST(NegativeEffect, InvertsEveryFormatKeepingFormatAndAlpha) {
    for (PixelFormat f : kAllFormats) {
        SCOPED_TRACE(pixelFormatName(f));
        const Bitmap before = sample(f);
        Bitmap b = appliedKeepingFormat(NegativeEffect(), before);
        for (int y = 0; y < b.height(); ++y)
            for (int x = 0; x < b.width(); ++x) {
                const QRgb o = before.pixel(x, y), n = b.pixel(x, y);
                switch (f) {
                // 16-bit formats are checked on raw samples, because QRgb keeps only 8 bits per
                // channel.
                case PixelFormat::ie16g: ASSERT_EQ(u16(b, x, y), 65535 - u16(before, x, y)); break;
                case PixelFormat::ie48RGB:
                    for (int c = 0; c < 3; ++c) ASSERT_EQ(u16(b, x, y, c), 65535 - u16(before, x, y, c));
                    break;
                case PixelFormat::ieCIELab:
                case PixelFormat::ieCMYK: {
                    // The inverted colour as the format stores it (L*a*b* clips to its 8-bit grid).
                    const QRgb e = storedAs(f, qRgb(255 - qRed(o), 255 - qGreen(o), 255 - qBlue(o)));
                    ASSERT_NEAR(qRed(n), qRed(e), 3) << x << "," << y;
                    ASSERT_NEAR(qGreen(n), qGreen(e), 3);
                    ASSERT_NEAR(qBlue(n), qBlue(e), 3);
                    break;
                }
                default:
                    ASSERT_EQ(qRed(n), 255 - qRed(o)) << x << "," << y;
                    ASSERT_EQ(qGreen(n), 255 - qGreen(o));
                    ASSERT_EQ(qBlue(n), 255 - qBlue(o));
                }
            }
        // Exact formats only: the float grey rounds 1 - (1 - v).
        if (f != PixelFormat::ieCIELab && f != PixelFormat::ieCMYK && f != PixelFormat::ie32f) {
            // For formats that store colour exactly, inverting twice must restore every byte.
            ASSERT_TRUE(NegativeEffect().apply(b));
            EXPECT_EQ(std::memcmp(b.constBits(), before.constBits(), before.byteCount()), 0) << "twice = unchanged";
        }
    }
}

TEST(GrayscaleEffect, MakesEveryFormatGreyByLuma) {
    for (PixelFormat f : kAllFormats) {
        SCOPED_TRACE(pixelFormatName(f));
        const Bitmap before = sample(f);
        const Bitmap b = appliedKeepingFormat(GrayscaleEffect(), before);
        for (int y = 0; y < b.height(); ++y)
            for (int x = 0; x < b.width(); ++x) {
                const QRgb o = before.pixel(x, y), n = b.pixel(x, y);
                if (f == PixelFormat::ie48RGB) {
                    const uint32_t r = u16(before, x, y, 0), g = u16(before, x, y, 1), bl = u16(before, x, y, 2);
                    // Luma weights applied to the raw 16-bit values, so the result is compared
                    // within 1 at full precision.
                    const double expect = 0.299 * r + 0.587 * g + 0.114 * bl;
                    for (int c = 0; c < 3; ++c) ASSERT_NEAR(u16(b, x, y, c), expect, 1.0) << "16-bit precision kept";
                    continue;
                }
                // Exact for the RGB, palette and grey formats; CIELab and CMYK round through
                // conversion.
                const int tolerance = f == PixelFormat::ieCIELab || f == PixelFormat::ieCMYK ? 3 : 0;
                ASSERT_NEAR(qRed(n), luma(qRed(o), qGreen(o), qBlue(o)), tolerance) << x << "," << y;
                ASSERT_NEAR(qGreen(n), qRed(n), tolerance);
                ASSERT_NEAR(qBlue(n), qRed(n), tolerance);
            }
        const bool grey = f == PixelFormat::ie1g || f == PixelFormat::ie8g || f == PixelFormat::ie16g || f == PixelFormat::ie32f;
        if (grey) {
            // A grey bitmap is already grey, so the effect must not even detach the shared pixels.
            EXPECT_TRUE(b.sharesPixelsWith(before)) << "grey formats are left alone, not even copied";
        }
    }
}

TEST(ImageEffect, RegionLimitsTheChangeDownToSingleBits) {
    for (PixelFormat f : {PixelFormat::ie1g, PixelFormat::ie24RGB, PixelFormat::ie48RGB, PixelFormat::ie8p, PixelFormat::ieCMYK}) {
        SCOPED_TRACE(pixelFormatName(f));
        const Bitmap before = sample(f, 21, 5);
        Bitmap b = before;
        // Columns 3 to 13, so in ie1g the change begins in the middle of the first byte and ends
        // in the middle of the second.
        const QRect region(3, 1, 11, 2); // starts and ends inside a byte of ie1g
        ASSERT_TRUE(NegativeEffect().apply(b, region.adjusted(0, 0, 0, 0)));
        for (int y = 0; y < b.height(); ++y)
            for (int x = 0; x < b.width(); ++x) {
                const QRgb o = before.pixel(x, y), n = b.pixel(x, y);
                // Inside the region green must be inverted; outside, the whole pixel must be
                // unchanged.
                if (region.contains(x, y)) ASSERT_NEAR(qGreen(n), 255 - qGreen(o), f == PixelFormat::ieCMYK ? 3 : 0) << x << "," << y;
                else ASSERT_EQ(n, o) << x << "," << y;
            }
    }
    Bitmap b = sample(PixelFormat::ie24RGB);
    const Bitmap before = b;
    // A region wholly outside the bitmap counts as success and leaves the pixels shared.
    EXPECT_TRUE(NegativeEffect().apply(b, QRect(100, 100, 5, 5))) << "outside the bitmap: nothing to do";
    EXPECT_TRUE(b.sharesPixelsWith(before));
}

TEST(ImageEffect, ProgressReachesTheEndAndAbortStops) {
    Bitmap b = sample(PixelFormat::ie24RGB, 50, 40);
    const Bitmap before = b;
    std::vector<int> seen;
    // Each reported percent is collected; the reports must never go down and must end at 100.
    Progress p([&](int percent) { seen.push_back(percent); });
    ASSERT_TRUE(NegativeEffect().apply(b, &p));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), 100);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));

    Progress stop;
    // An abort set before the run makes apply return false without touching or detaching the
    // bitmap.
    stop.abort();
    Bitmap c = before;
    EXPECT_FALSE(NegativeEffect().apply(c, &stop));
    EXPECT_TRUE(c.sharesPixelsWith(before)) << "aborted before the first row";
}

// ---- through the Processor ----------------------------------------------------------------------
TEST(ApplyEffect, SelectionConfinesItAndOneUndoEntryRestoresIt) {
    for (PixelFormat f : {PixelFormat::ie24RGB, PixelFormat::ie48RGB, PixelFormat::ie8g, PixelFormat::ie8p, PixelFormat::ie32RGB}) {
        SCOPED_TRACE(pixelFormatName(f));
        Image img;
        img.layers.add(std::make_unique<ImageLayer>(sample(f, 16, 12)));
        const Bitmap before = img.layers.layerAs<ImageLayer>(0)->bitmap;
        const QRect sel(4, 2, 6, 5);
        // Only the selected rectangle may change, across both the pixel and the palette formats.
        img.selection.selectRect(img.layers.canvasSize(), sel);
        ASSERT_TRUE(applyEffect(img, NegativeEffect(), "Negative"));
        const Bitmap& after = img.layers.layerAs<ImageLayer>(0)->bitmap;
        EXPECT_EQ(after.format(), f);
        EXPECT_TRUE(alphaEqual(after, before));
        for (int y = 0; y < after.height(); ++y)
            for (int x = 0; x < after.width(); ++x) {
                const QRgb o = before.pixel(x, y), n = after.pixel(x, y);
                // Colour only is compared here, since alpha is checked separately just above.
                if (sel.contains(x, y)) ASSERT_EQ(qRgb(255 - qRed(o), 255 - qGreen(o), 255 - qBlue(o)), qRgb(qRed(n), qGreen(n), qBlue(n))) << x << "," << y;
                else ASSERT_EQ(n, o) << x << "," << y;
            }
        EXPECT_TRUE(img.modified);
        // The whole change is one undo entry, under the caption passed to applyEffect.
        ASSERT_EQ(img.history.undoCount(), 1);
        EXPECT_EQ(img.history.undoCaption(0), "Negative");
        img.history.undo(img);
        EXPECT_TRUE(kv::test::imagesClose(img.layers.layerAs<ImageLayer>(0)->bitmap, before));
    }
}

TEST(ApplyEffect, AbortLeavesTheImageAndHistoryAsTheyWere) {
    Image img(30, 20);
    img.layers.background()->bitmap = sample(PixelFormat::ie24RGB, 30, 20);
    const Bitmap before = img.layers.background()->bitmap;
    int rows = 0;
    Progress p;
    // Aborts from the fifth progress report, after some rows have already been inverted.
    p.setOnPercent([&](int) {
        if (++rows == 5) p.abort(); // part of the image is already inverted by then
    });
    EXPECT_FALSE(applyEffect(img, NegativeEffect(), "Negative", &p));
    // Even so, every byte must match the original, with no history entry and the image not marked
    // modified.
    EXPECT_EQ(std::memcmp(img.layers.background()->bitmap.constBits(), before.constBits(), before.byteCount()), 0);
    EXPECT_EQ(img.history.undoCount(), 0);
    EXPECT_EQ(img.history.redoCount(), 0);
    EXPECT_FALSE(img.modified);
}
