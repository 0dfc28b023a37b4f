// Blend operations, opacity and alpha, checked through the compositor against pixels computed by
// hand from the formulas of docs/blending.md.
#include "imaging/layers/layerstack.h"
#include "imaging/render/blend.h"
#include "imaging/render/compositor.h"
#include "testutil.h"

#include <array>
#include <gtest/gtest.h>
#include <random>

using namespace kv::imaging;
using kv::test::imagesClose;
using kv::test::solid;

namespace {

using Rgb3 = std::array<int, 3>;

// Backdrop and layer colour pairs chosen so that the formulas give different answers.
const Rgb3 kBackdrop[3] = {{200, 100, 50}, {30, 128, 255}, {90, 160, 20}};
const Rgb3 kLayer[3] = {{60, 180, 240}, {220, 128, 0}, {150, 40, 200}};

// Builds a one-pixel-high bitmap from the first n colours. An alpha of -1 leaves it without an
// alpha plane, and 255 goes into qRgba. Any alpha from 0 up calls alpha() first so the bitmap has
// a plane, then writes that one alpha into every pixel.
Bitmap row(const Rgb3* colours, int n, int alpha = -1) {
    Bitmap b(n, 1, PixelFormat::ie24RGB);
    if (alpha >= 0) b.alpha();
    for (int x = 0; x < n; ++x)
        b.setPixel(x, 0, qRgba(colours[x][0], colours[x][1], colours[x][2], alpha >= 0 ? alpha : 255));
    return b;
}

// The backdrop goes in at index 0 and the layer at index 1. Only the upper layer gets the
// operation, so the backdrop is composited as it is and the result is op(backdrop, layer).
LayerStack twoLayers(const Bitmap& backdrop, const Bitmap& layer, TIERenderOperation op) {
    LayerStack s;
    s.add(std::make_unique<ImageLayer>(backdrop));
    s.add(std::make_unique<ImageLayer>(layer));
    s.layer(1).operation = op;
    return s;
}

struct BlendCase {
    TIERenderOperation op;
    // One expected colour per backdrop and layer pair. For example, ielMul on pair 0 gives
    // 200*60/255 = 47.06 → 47, 100*180/255 = 70.6 → 71, 50*240/255 = 47.06 → 47. ielAverage on
    // pair 0 gives (200+60)/2 = 130.
    Rgb3 expected[3];
};

// One row per operation; columns are the three pairs above.
const BlendCase kBlendTable[] = {
    {ielNormal, {{60, 180, 240}, {220, 128, 0}, {150, 40, 200}}},
    {ielAdd, {{255, 255, 255}, {250, 255, 255}, {240, 200, 220}}},
    {ielSub, {{140, 80, 190}, {190, 0, 255}, {60, 120, 180}}},
    {ielDiv, {{255, 142, 53}, {35, 255, 255}, {153, 255, 26}}},
    {ielMul, {{47, 71, 47}, {26, 64, 0}, {53, 25, 16}}},
    {ielOR, {{252, 244, 242}, {222, 128, 255}, {222, 168, 220}}},
    {ielAND, {{8, 36, 48}, {28, 128, 0}, {18, 32, 0}}},
    {ielXOR, {{244, 208, 194}, {194, 0, 255}, {204, 136, 220}}},
    {ielMAX, {{200, 180, 240}, {220, 128, 255}, {150, 160, 200}}},
    {ielMIN, {{60, 100, 50}, {30, 128, 0}, {90, 40, 20}}},
    {ielAverage, {{130, 140, 145}, {125, 128, 128}, {120, 100, 110}}},
    {ielScreen, {{213, 209, 243}, {224, 192, 255}, {187, 175, 204}}},
    {ielNegation, {{250, 230, 220}, {250, 254, 255}, {240, 200, 220}}},
    {ielExclusion, {{166, 139, 196}, {198, 127, 255}, {134, 150, 189}}},
    {ielOverlay, {{171, 141, 94}, {52, 128, 255}, {106, 95, 31}}},
    {ielHardLight, {{94, 164, 231}, {193, 128, 0}, {119, 50, 154}}},
    {ielSoftLight, {{177, 125, 106}, {69, 128, 255}, {101, 119, 45}}},
    {ielXFader, {{167, 156, 229}, {194, 128, 255}, {125, 141, 161}}},
    {ielColorEdge, {{255, 255, 255}, {219, 255, 255}, {219, 190, 93}}},
    {ielColorBurn, {{21, 35, 37}, {0, 2, 255}, {0, 0, 0}}},
    {ielInverseColorDodge, {{255, 255, 255}, {249, 255, 0}, {232, 107, 217}}},
    {ielInverseColorBurn, {{6, 64, 178}, {0, 2, 0}, {0, 0, 0}}},
    {ielSoftDodge, {{130, 159, 217}, {110, 128, 128}, {110, 95, 47}}},
    {ielSoftBurn, {{138, 145, 146}, {125, 128, 255}, {116, 54, 109}}},
    {ielReflect, {{205, 133, 167}, {26, 129, 255}, {77, 119, 7}}},
    {ielGlow, {{65, 209, 255}, {215, 129, 255}, {136, 17, 170}}},
    {ielFreeze, {{205, 122, 80}, {25, 129, 0}, {73, 29, 0}}},
    {ielEat, {{65, 199, 250}, {214, 129, 0}, {132, 0, 104}}},
    {ielSubtractive, {{5, 25, 35}, {0, 1, 0}, {0, 0, 0}}},
    {ielInterpolation, {{131, 145, 139}, {126, 129, 128}, {117, 97, 116}}},
    {ielStamp, {{64, 204, 255}, {214, 128, 0}, {134, 0, 164}}},
    {ielRed, {{60, 100, 50}, {220, 128, 255}, {150, 160, 20}}},
    {ielGreen, {{200, 180, 50}, {30, 128, 255}, {90, 40, 20}}},
    {ielBlue, {{200, 100, 240}, {30, 128, 0}, {90, 160, 200}}},
    {ielHue, {{49, 149, 199}, {175, 102, 0}, {176, 79, 219}}},
    {ielSaturation, {{215, 95, 35}, {32, 128, 252}, {85, 165, 5}}},
    {ielColor, {{34, 154, 214}, {175, 102, 0}, {183, 73, 233}}},
    {ielLuminosity, {{226, 126, 76}, {76, 154, 255}, {61, 122, 0}}},
    {ielStereoBW, {{124, 151, 151}, {113, 141, 141}, {123, 91, 91}}},
    {ielStereoColor, {{200, 180, 240}, {30, 128, 0}, {90, 40, 200}}},
    {ielStereoColorDubois, {{131, 138, 255}, {102, 167, 0}, {114, 72, 225}}},
    {ielStereoEven, {{60, 180, 240}, {220, 128, 0}, {150, 40, 200}}},
    {ielStereoOdd, {{200, 100, 50}, {30, 128, 255}, {90, 160, 20}}},
    {ielLuminosity2, {{213, 129, 87}, {0, 96, 220}, {120, 213, 27}}},
};

} // namespace

TEST(Blend, EveryOperationMatchesHandComputedPixels) {
    // Fails at compile time if an operation is added without a table row.
    static_assert(std::size(kBlendTable) == kRenderOperationCount);
    for (int i = 0; i < kRenderOperationCount; ++i) {
        const BlendCase& c = kBlendTable[i];
        // The table is indexed by enum value, so a row that is missing or moved shows up here
        // rather than as a wrong comparison.
        ASSERT_EQ(int(c.op), i) << "table out of order";
        // Both rows are opaque, so the flattened pixel is exactly the blend result with no alpha
        // mixing.
        const Bitmap out = flatten(twoLayers(row(kBackdrop, 3), row(kLayer, 3), c.op));
        for (int x = 0; x < 3; ++x) {
            const QRgb p = out.pixel(x, 0);
            const Rgb3 got{qRed(p), qGreen(p), qBlue(p)};
            EXPECT_EQ(got, c.expected[x]) << "operation " << i << " pair " << x;
            // Two opaque inputs must stay opaque whatever the operation.
            EXPECT_EQ(qAlpha(p), 255);
        }
        // The reference function agrees with the compositor.
        for (int x = 0; x < 3; ++x) {
            uint8_t cb[3], cs[3], r[3];
            // Channels are copied in R, G, B order, the order blendColor's arrays and Rgb3 use.
            // The backdrop is cb and the layer is cs.
            for (int ch = 0; ch < 3; ++ch) { cb[ch] = uint8_t(kBackdrop[x][ch]); cs[ch] = uint8_t(kLayer[x][ch]); }
            blendColor(c.op, cb, cs, r);
            EXPECT_EQ((Rgb3{r[0], r[1], r[2]}), c.expected[x]) << "blendColor " << i;
        }
    }
}

TEST(Blend, InterleaveModesShowTheLayerOnEveryOtherCanvasRow) {
    Bitmap back = solid(2, 4, qRgb(10, 20, 30)), layer = solid(2, 4, qRgb(200, 150, 100));
    for (TIERenderOperation op : {ielStereoEven, ielStereoOdd}) {
        const Bitmap out = flatten(twoLayers(back, layer, op));
        for (int y = 0; y < 4; ++y) {
            // ielStereoEven shows the layer on even rows and ielStereoOdd on odd rows. For y = 0,
            // Even gives true == true, so the layer shows; Odd gives false == true, so the
            // backdrop shows.
            const bool layerRow = (op == ielStereoEven) == (y % 2 == 0);
            EXPECT_EQ(out.pixel(1, y), layerRow ? qRgb(200, 150, 100) : qRgb(10, 20, 30)) << int(op) << " row " << y;
        }
    }
}

// opacity x transparency / 255 x the layer's alpha, over an opaque backdrop.
TEST(Blend, OpacityTransparencyAndAlphaMultiply) {
    struct Case {
        double opacity;
        int transparency;
        // Expected straight colour over the opaque pair-0 backdrop, plus the layer's transparency
        // and opacity settings.
        int layerAlpha; // -1: no alpha plane
        Rgb3 expected;
    };
    // The effective alpha is opacity × transparency × layer alpha / 255², so any zero factor
    // leaves the backdrop. Halving twice, as in 0.5 with 128, gives alpha 64: (60*64 + 200*191) /
    // 255 = 164.9 → 165.
    const Case cases[] = {
        {1.0, 255, -1, {60, 180, 240}},
        {0.0, 255, -1, {200, 100, 50}},
        {1.0, 0, -1, {200, 100, 50}},
        {0.5, 255, -1, {130, 140, 145}},  // alpha 128: (60*128 + 200*127) / 255 = 129.7
        {1.0, 128, -1, {130, 140, 145}},
        {1.0, 255, 128, {130, 140, 145}},
        {0.5, 128, -1, {165, 120, 98}},   // alpha 64
        {0.5, 255, 128, {165, 120, 98}},
        {1.0, 255, 0, {200, 100, 50}},
    };
    for (const Case& c : cases) {
        // A layerAlpha of -1 builds the layer without an alpha plane, so only opacity and
        // transparency weigh it.
        LayerStack s = twoLayers(row(kBackdrop, 1), row(kLayer, 1, c.layerAlpha), ielNormal);
        s.layer(1).opacity = c.opacity;
        s.layer(1).transparency = c.transparency;
        const QRgb p = flatten(s).pixel(0, 0);
        EXPECT_EQ((Rgb3{qRed(p), qGreen(p), qBlue(p)}), c.expected)
            << c.opacity << " " << c.transparency << " " << c.layerAlpha;
        // The backdrop is opaque, so the result is opaque whatever the layer's weight.
        EXPECT_EQ(qAlpha(p), 255);
    }
}

TEST(Blend, OpacityAppliesToOtherOperationsToo) {
    // Multiply at half opacity: halfway between the backdrop and the product.
    LayerStack s = twoLayers(row(kBackdrop, 1), row(kLayer, 1), ielMul);
    s.layer(1).opacity = 0.5;
    const QRgb p = flatten(s).pixel(0, 0);
    // alpha 128: (47*128 + 200*127) / 255, (71*128 + 100*127) / 255, (47*128 + 50*127) / 255
    EXPECT_EQ((Rgb3{qRed(p), qGreen(p), qBlue(p)}), (Rgb3{123, 85, 48}));
}

// Over a transparent backdrop a layer keeps its own colour whatever the operation; over a partly
// transparent one the blend result is mixed in by the backdrop's alpha.
TEST(Blend, TransparentBackdropFollowsTheCompositingModel) {
    struct Case {
        TIERenderOperation op;
        int backdropAlpha;
        int layerAlpha;
        // Expected straight colour and alpha of the flattened pixel.
        Rgb3 colour;
        int alpha;
    };
    // With backdrop alpha 0 the blend formula takes no part, so the layer's own colour and alpha
    // come through for Mul and Sub alike.
    const Case cases[] = {
        {ielMul, 0, 255, {60, 180, 240}, 255},
        {ielSub, 0, 255, {60, 180, 240}, 255},
        {ielNormal, 0, 128, {60, 180, 240}, 128},
        {ielMul, 0, 128, {60, 180, 240}, 128},
        // (127 * 60 + 128 * 47) / 255 = 53.5, (127 * 180 + 128 * 71) / 255, (127 * 240 + 128 * 47) / 255
        {ielMul, 128, 255, {53, 125, 143}, 255},
        // backdrop alone where the layer is transparent
        {ielScreen, 128, 0, {200, 100, 50}, 128},
    };
    for (const Case& c : cases) {
        LayerStack s = twoLayers(row(kBackdrop, 1, c.backdropAlpha), row(kLayer, 1, c.layerAlpha), c.op);
        const QRgb p = flatten(s).pixel(0, 0);
        // A tolerance of one unit allows for rounding when partly transparent values are
        // premultiplied and divided back.
        EXPECT_NEAR(qRed(p), c.colour[0], 1) << int(c.op) << " " << c.backdropAlpha << " " << c.layerAlpha;
        EXPECT_NEAR(qGreen(p), c.colour[1], 1) << int(c.op);
        EXPECT_NEAR(qBlue(p), c.colour[2], 1) << int(c.op);
        EXPECT_NEAR(qAlpha(p), c.alpha, 1) << int(c.op);
    }
}

TEST(Blend, HalfTransparentLayersStackToTheSourceOverAlpha) {
    // a = a1 + a2 (1 - a1): 128 then 128 gives 192, the colour weighted accordingly.
    LayerStack s = twoLayers(row(kBackdrop, 1, 128), row(kLayer, 1, 128), ielNormal);
    const QRgb p = flatten(s).pixel(0, 0);
    EXPECT_NEAR(qAlpha(p), 192, 1);
    // premultiplied red 60 * 128 / 255 + 200 * (128 / 255) * (127 / 255) = 80, over alpha 192
    EXPECT_NEAR(qRed(p), 106, 1);
    // Green is 180*128/255 + 100*(128/255)*(127/255) = 115.3 premultiplied, and 115.3 * 255 / 192
    // = 153.2.
    EXPECT_NEAR(qGreen(p), 153, 1);
    EXPECT_NEAR(qBlue(p), 177, 1);
}

// The vector kernels must agree with the per-pixel formula at every row length and alignment
// (their tails and load bounds differ by length), with AVX2 and with SSE4.1 alone.
TEST(Blend, RowKernelsMatchTheFormulaAtEveryLength) {
    // A fixed seed makes every failing case reproducible.
    std::mt19937 rng(7);
    auto byte = [&] { return uint8_t(rng() & 0xff); };
    // bpp is 3 or 4 source bytes per pixel, n is the row length and k is the layer's constant
    // weight from 0 to 255.
    auto check = [&](int bpp, int n, int k) {
        const size_t count = size_t(n);
        // The destination is 4 bytes per pixel, premultiplied, with alpha at byte 3.
        std::vector<uint8_t> src(count * size_t(bpp)), alpha(count), dst(count * 4);
        for (auto& v : src) v = byte();
        for (auto& v : alpha) v = byte();
        for (size_t i = 0; i < count; ++i) { // a valid premultiplied backdrop
            const int a = byte();
            // Scaling each colour by a/255 keeps it no greater than its alpha, as premultiplied
            // data requires.
            for (size_t c = 0; c < 3; ++c) dst[i * 4 + c] = uint8_t(byte() * a / 255);
            dst[i * 4 + 3] = uint8_t(a);
        }
        for (bool withAlpha : {false, true}) {
            // Each alpha mode starts from the same backdrop copy.
            std::vector<uint8_t> got = dst;
            // A null alpha pointer means the source has no per-pixel alpha and k alone weighs it.
            blendNormalBgr(got.data(), src.data(), bpp, withAlpha ? alpha.data() : nullptr, k, n);
            for (size_t i = 0; i < count; ++i) {
                // The per-pixel alpha is scaled by k. For example, alpha 255 with k 128 gives
                // div255(32640) = 128.
                const int a = withAlpha ? div255(alpha[i] * k) : k;
                for (size_t c = 0; c < 4; ++c) {
                    // The alpha byte is treated as a source value of 255, so the expected alpha is
                    // a + dst_a*(255-a)/255, source-over on premultiplied data.
                    const int s = c < 3 ? src[i * size_t(bpp) + c] : 255;
                    // The expectation uses the same div255 rounding, so the kernels must agree
                    // byte for byte, not approximately.
                    ASSERT_EQ(got[i * 4 + c], div255(s * a + dst[i * 4 + c] * (255 - a)))
                        << "bpp " << bpp << " n " << n << " k " << k << " alpha " << withAlpha << " px " << i;
                }
            }
        }
        // Each buffer has one extra element preset to 0xEE, so a write past n pixels shows up in
        // the checks below.
        std::vector<uint8_t> bgr(count * 3 + 1, 0xEE), a(count + 1, 0xEE);
        unpremultiplyRow(dst.data(), bgr.data(), a.data(), n);
        for (size_t i = 0; i < count; ++i) {
            const int pa = dst[i * 4 + 3];
            ASSERT_EQ(a[i], pa);
            for (size_t c = 0; c < 3; ++c) {
                // The exact straight value is colour*255/alpha, and a pixel with alpha 0
                // unpremultiplies to 0. A tolerance of half a unit requires rounding to nearest.
                const double exact = pa ? dst[i * 4 + c] * 255.0 / pa : 0;
                ASSERT_NEAR(bgr[i * 3 + c], std::min(255.0, exact), 0.5 + 1e-6) << "n " << n;
            }
        }
        EXPECT_EQ(bgr[count * 3], 0xEE) << "wrote past the row, n " << n;
        EXPECT_EQ(a[count], 0xEE) << "wrote past the alpha row, n " << n;
    };
    // The whole sweep runs once with AVX2 allowed and once restricted to the SSE4.1 path.
    for (bool avx2 : {true, false}) {
        setAvx2Allowed(avx2);
        for (int bpp : {3, 4})
            for (int n = 1; n <= 70; ++n)
                for (int k : {255, 128, 77}) check(bpp, n, k);
    }
    // Leaves AVX2 allowed for the tests that follow.
    setAvx2Allowed(true);
}

TEST(Blend, SeparableOperationsOverAMostlyOpaqueBackdropMatchTheFormulaPerPixel) {
    std::mt19937 rng(11);
    auto byte = [&] { return uint8_t(rng() & 0xff); };
    for (int op = 0; op < kRenderOperationCount; ++op) {
        const auto o = TIERenderOperation(op);
        // Normal, the interleave modes and the non-separable operations are skipped; the
        // interleave modes depend on the canvas row rather than the pixel pair.
        if (o == ielNormal || o == ielStereoEven || o == ielStereoOdd || !isSeparable(o)) continue;
        // Lengths sit just under, at and past multiples of 8, 32 and 64, so the kernels' tails are
        // exercised.
        for (int n : {1, 7, 8, 9, 31, 64, 67}) {
            const size_t count = size_t(n);
            std::vector<uint8_t> src(count * 4), dst(count * 4);
            for (auto& v : src) v = byte();
            for (size_t i = 0; i < count; ++i) {
                // Opaque but now and then a partly transparent or empty backdrop pixel, and a layer
                // pixel that is empty or opaque.
                const int r = int(rng() % 64);
                // r runs from 0 to 63. A value of 0 gives an empty backdrop pixel, 1 a random
                // alpha, and anything else opaque, so about 62 of every 64 pixels are opaque.
                const int a = r == 0 ? 0 : r == 1 ? byte() : 255;
                for (size_t c = 0; c < 3; ++c) dst[i * 4 + c] = uint8_t(byte() * a / 255);
                dst[i * 4 + 3] = uint8_t(a);
                // r 2 and 3 give an opaque backdrop with a layer alpha of 0 or 255. Other layer
                // pixels keep a random alpha byte.
                if (r == 2) src[i * 4 + 3] = 0;
                if (r == 3) src[i * 4 + 3] = 255;
            }
            // The vector kernels against the scalar code, byte for byte.
            std::vector<uint8_t> got = dst, scalar = dst;
            blendRow(o, got.data(), src.data(), n);
            setAvx2Allowed(false);
            blendRow(o, scalar.data(), src.data(), n);
            setAvx2Allowed(true);
            ASSERT_EQ(got, scalar) << "op " << op << " n " << n;
            // And, over an opaque backdrop, against the formula.
            for (size_t i = 0; i < count; ++i) {
                const int sa = src[i * 4 + 3];
                // Only opaque backdrop pixels are checked against the formula, since the others
                // also involve the backdrop's alpha.
                if (dst[i * 4 + 3] != 255) continue;
                uint8_t cb[3], cs[3], b[3];
                for (int c = 0; c < 3; ++c) {
                    // Memory order is B, G, R, A, so channel c in R, G, B order lives at byte 2 -
                    // c.
                    cb[c] = dst[i * 4 + 2 - size_t(c)];
                    cs[c] = src[i * 4 + 2 - size_t(c)];
                }
                blendColor(o, cb, cs, b);
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(got[i * 4 + 2 - size_t(c)], div255(b[c] * sa + cb[c] * (255 - sa)))
                        << "op " << op << " n " << n << " px " << i << " channel " << c;
                // An opaque backdrop stays opaque under any layer alpha.
                ASSERT_EQ(got[i * 4 + 3], 255);
            }
        }
    }
}

TEST(Blend, PixelOperationsInVectorStepsMatchTheFormulaPerPixel) {
    // Edge colours (black, white, greys, saturated primaries and secondaries, near-extremes)
    // crossed with each other, then random pairs.
    const std::vector<Rgb3> edges = {{0, 0, 0},     {255, 255, 255}, {128, 128, 128}, {1, 1, 1},   {254, 254, 254},
                                     {255, 0, 0},   {0, 255, 0},     {0, 0, 255},     {255, 255, 0}, {0, 255, 255},
                                     {255, 0, 255}, {1, 254, 127},   {200, 100, 50}};
    // 13 edge colours crossed with each other give 169 pairs, and with 600 random pairs 769 in
    // all.
    std::vector<std::pair<Rgb3, Rgb3>> pairs;
    for (const Rgb3& b : edges)
        for (const Rgb3& s : edges) pairs.push_back({b, s});
    std::mt19937 rng(5);
    auto byte = [&] { return int(rng() & 0xff); };
    for (int i = 0; i < 600; ++i) pairs.push_back({{byte(), byte(), byte()}, {byte(), byte(), byte()}});
    // Backdrop alpha: mostly opaque, also empty and partly transparent; layer alpha likewise.
    const int backdropAlpha[] = {255, 255, 255, 0, 128, 1, 200};
    const int layerAlpha[] = {255, 255, 77, 0, 1};

    const size_t n = pairs.size();
    std::vector<uint8_t> dst(n * 4), src(n * 4);
    for (size_t i = 0; i < n; ++i) {
        const int da = backdropAlpha[i % 7], sa = layerAlpha[i % 5];
        for (int c = 0; c < 3; ++c) {
            // The backdrop is stored premultiplied, the layer straight, both in B, G, R order.
            dst[i * 4 + 2 - size_t(c)] = uint8_t(div255(pairs[i].first[size_t(c)] * da)); // premultiplied
            src[i * 4 + 2 - size_t(c)] = uint8_t(pairs[i].second[size_t(c)]);
        }
        dst[i * 4 + 3] = uint8_t(da);
        src[i * 4 + 3] = uint8_t(sa);
    }
    const TIERenderOperation ops[] = {ielHue,         ielSaturation,  ielColor,      ielLuminosity,
                                      ielLuminosity2, ielRed,         ielGreen,      ielBlue,
                                      ielStereoBW,    ielStereoColor, ielStereoColorDubois};
    for (TIERenderOperation op : ops) {
        // These operations mix channels, so the per-channel tests above cannot cover them.
        ASSERT_FALSE(isSeparable(op));
        std::vector<uint8_t> wide = dst, narrow = dst;
        blendRow(op, wide.data(), src.data(), int(n));
        setAvx2Allowed(false);
        blendRow(op, narrow.data(), src.data(), int(n));
        setAvx2Allowed(true);
        // Both instruction paths must give identical bytes before either is checked against the
        // formula.
        ASSERT_EQ(wide, narrow) << "op " << op << ": AVX2 and SSE4.1 differ";
        for (size_t i = 0; i < n; ++i) {
            const uint8_t* d = dst.data() + i * 4;
            const int da = d[3], sa = src[i * 4 + 3];
            // The backdrop's straight colour as the compositor divides it out (a reciprocal
            // rounded to 16 fraction bits), then B from the per-pixel formula.
            uint8_t cb[3], cs[3], b[3];
            for (int c = 0; c < 3; ++c) {
                // The reciprocal is round(255 * 65536 / da). For da = 128 it is 130560, and a
                // premultiplied 64 becomes (64*130560 + 32768) >> 16 = 128.
                const uint32_t rec = da ? (255u * 65536u + uint32_t(da) / 2) / uint32_t(da) : 0;
                // Clamps to 255 and uses the same rounding the compositor uses, so the check can
                // be exact.
                cb[c] = uint8_t(std::min<uint32_t>(255, (uint32_t(d[2 - c]) * rec + 32768u) >> 16));
                cs[c] = src[i * 4 + 2 - size_t(c)];
            }
            blendColor(op, cb, cs, b);
            for (int c = 0; c < 3; ++c) {
                // The blend result is weighted by the backdrop's alpha against the layer's own
                // colour. An empty backdrop gives the layer colour alone.
                const int mixed = da ? div255((255 - da) * cs[c] + da * b[c]) : cs[c];
                // Source-over by the layer alpha. A layer alpha of 0 leaves the premultiplied
                // backdrop byte untouched.
                const int expected = sa ? div255(mixed * sa + d[2 - c] * (255 - sa)) : d[2 - c];
                ASSERT_EQ(wide[i * 4 + 2 - size_t(c)], expected)
                    << "op " << op << " px " << i << " channel " << c << " backdrop " << pairs[i].first[0] << ","
                    << pairs[i].first[1] << "," << pairs[i].first[2] << " layer " << int(cs[0]) << "," << int(cs[1])
                    << "," << int(cs[2]) << " alphas " << da << "/" << sa;
            }
            // The output alpha is sa + da*(255-sa)/255, and da alone where the layer is empty.
            ASSERT_EQ(wide[i * 4 + 3], sa ? sa + div255(da * (255 - sa)) : da) << "op " << op << " px " << i;
        }
    }
}

TEST(Blend, BitmapRowsBecomeStraightLayerRowsWithTheOpacityInAlpha) {
    std::mt19937 rng(3);
    for (bool avx2 : {true, false}) {
        setAvx2Allowed(avx2);
        for (int bpp : {3, 4})
            for (int n : {1, 3, 4, 5, 8, 9, 17, 33})
                for (int k : {255, 128, 1, 0})
                    for (bool withAlpha : {false, true}) {
                        // out holds four extra 0xEE bytes to catch writes past the row.
                        std::vector<uint8_t> bgr(size_t(n * bpp)), alpha(size_t(n) + 0), out(size_t(n) * 4 + 4, 0xEE);
                        for (auto& v : bgr) v = uint8_t(rng());
                        // Alpha cycles 255, 0, random, so the opaque and empty cases appear at
                        // every length.
                        for (int i = 0; i < n; ++i) alpha[size_t(i)] = uint8_t(i % 3 == 0 ? 255 : i % 3 == 1 ? 0 : rng());
                        straightBgrRow(out.data(), bgr.data(), bpp, withAlpha ? alpha.data() : nullptr, k, n);
                        for (int i = 0; i < n; ++i) {
                            for (int c = 0; c < 3; ++c)
                                ASSERT_EQ(out[size_t(i) * 4 + size_t(c)], bgr[size_t(i * bpp + c)]) << n << " " << i;
                            // Only byte 3 carries the weight: the pixel alpha scaled by k, or k
                            // alone with no alpha plane.
                            ASSERT_EQ(out[size_t(i) * 4 + 3], withAlpha ? div255(alpha[size_t(i)] * k) : k)
                                << "bpp " << bpp << " n " << n << " k " << k << " px " << i;
                        }
                        ASSERT_EQ(out[size_t(n) * 4], 0xEE) << "wrote past the row, n " << n;
                    }
    }
    setAvx2Allowed(true);
}
