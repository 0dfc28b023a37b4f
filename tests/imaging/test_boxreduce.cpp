// Box reduction, the reduced copies views draw from: every output pixel is the rounded mean of
// the source pixels its block holds, the blocks cut by the edges included.
#include "imaging/bitmap/boxreduce.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>

using namespace kv::imaging;

namespace {

// Fills the w * bytes pixel bytes of every row with seeded random values. The bitmap is created
// uninitialized, so every pixel byte is written here.
Bitmap noise(int w, int h, PixelFormat f, unsigned seed) {
    Bitmap b(w, h, f, Init::Uninitialized);
    std::mt19937 rng(seed);
    // 1 byte per pixel for ie8g, 3 for ie24RGB, and 4 otherwise.
    const int bytes = f == PixelFormat::ie8g ? 1 : f == PixelFormat::ie24RGB ? 3 : 4;
    for (int y = 0; y < h; ++y) {
        uint8_t* row = b.scanline(y);
        for (int i = 0; i < w * bytes; ++i) row[i] = uint8_t(rng());
    }
    return b;
}

// The mean of the block, computed the plain way.
void expectBlockMeans(const Bitmap& src, const Bitmap& out, int factor, int bytes) {
    // Output size is the ceiling of source/factor, so a partial block at the edge still makes a
    // pixel. For example, 333 / 8 gives 42.
    ASSERT_EQ(out.width(), (src.width() + factor - 1) / factor);
    ASSERT_EQ(out.height(), (src.height() + factor - 1) / factor);
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x)
            for (int c = 0; c < bytes; ++c) {
                int sum = 0, n = 0;
                // Block bounds are clipped to the source, so n counts only real pixels in edge
                // blocks.
                for (int sy = y * factor; sy < std::min(src.height(), (y + 1) * factor); ++sy)
                    for (int sx = x * factor; sx < std::min(src.width(), (x + 1) * factor); ++sx, ++n)
                        sum += src.constScanline(sy)[sx * bytes + c];
                // Adding n/2 before dividing rounds half up. For example, sum 7 over n = 2 gives
                // 4.
                ASSERT_EQ(out.constScanline(y)[x * bytes + c], (sum + n / 2) / n)
                    << "pixel " << x << "," << y << " channel " << c;
            }
}

} // namespace

TEST(BoxReduce, EveryPixelIsTheRoundedMeanOfItsBlockEdgesIncluded) {
    struct Case {
        PixelFormat format;
        int bytes, w, h, factor;
    };
    // The cases include sizes not divisible by the factor, a factor larger than the image (5x3 by
    // 8 gives 1x1) and factor 1.
    const Case cases[] = {
        {PixelFormat::ie24RGB, 3, 64, 48, 4},  {PixelFormat::ie24RGB, 3, 333, 251, 2},
        {PixelFormat::ie24RGB, 3, 333, 251, 8}, {PixelFormat::ie24RGB, 3, 37, 29, 3},
        {PixelFormat::ie24RGB, 3, 70, 41, 16}, {PixelFormat::ie32RGB, 4, 101, 77, 4},
        {PixelFormat::ie8g, 1, 97, 61, 8},     {PixelFormat::ie24RGB, 3, 5, 3, 8},
        {PixelFormat::ie24RGB, 3, 9, 7, 1},    {PixelFormat::ie32RGB, 4, 83, 45, 8},
        {PixelFormat::ie8g, 1, 31, 17, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " / " << c.factor << " format " << int(c.format));
        // The seed depends on size and factor so each case gets different noise.
        const Bitmap src = noise(c.w, c.h, c.format, unsigned(c.w * 31 + c.factor));
        const Bitmap out = boxReduce(src, c.factor);
        EXPECT_EQ(out.format(), c.format);
        expectBlockMeans(src, out, c.factor, c.bytes);
    }
    // The largest sums a block of the fixed factors makes: no channel wraps.
    Bitmap white(70, 35, PixelFormat::ie32RGB, Init::Uninitialized);
    // All-255 pixels give the largest block sums: a 16 by 16 block sums to 65280, just under
    // 65536.
    for (int y = 0; y < white.height(); ++y) std::fill_n(white.scanline(y), white.width() * 4, uint8_t(255));
    for (const int factor : {2, 4, 8, 16}) {
        SCOPED_TRACE(factor);
        expectBlockMeans(white, boxReduce(white, factor), factor, 4);
    }
}

TEST(BoxReduce, TheAlphaPlaneIsReducedAlikeAndAFullOneIsDropped) {
    Bitmap src = noise(45, 33, PixelFormat::ie24RGB, 5);
    // A random alpha plane, so partly transparent pixels are averaged too.
    src.setAlpha(noise(45, 33, PixelFormat::ie8g, 6));
    const Bitmap out = boxReduce(src, 4);
    ASSERT_TRUE(out.hasAlpha());
    // The alpha plane must follow the same block means as the colour channels.
    expectBlockMeans(*src.alphaPlane(), *out.alphaPlane(), 4, 1);
    expectBlockMeans(src, out, 4, 3);

    Bitmap opaque = noise(40, 30, PixelFormat::ie24RGB, 7);
    opaque.alpha(); // all 255
    // A plane that is 255 everywhere reduces to no plane at all.
    EXPECT_FALSE(boxReduce(opaque, 2).hasAlpha());
}

TEST(BoxReduce, OtherFormatsAreReducedAsColourAndBadFactorsRefused) {
    Bitmap grey = noise(30, 20, PixelFormat::ie8g, 9);
    const Bitmap paletted = grey.convertedTo(PixelFormat::ie8p);
    const Bitmap out = boxReduce(paletted, 2);
    EXPECT_EQ(out.format(), PixelFormat::ie24RGB);
    // A paletted source must give the same pixels as reducing its RGB conversion.
    expectBlockMeans(paletted.convertedTo(PixelFormat::ie24RGB), out, 2, 3);
    // Factors 0 and 17 are refused with ImagingError; the cases above use factors 1 through 16.
    EXPECT_THROW(boxReduce(grey, 0), ImagingError);
    EXPECT_THROW(boxReduce(grey, 17), ImagingError);
    // A null bitmap reduces to a null bitmap rather than throwing.
    EXPECT_TRUE(boxReduce(Bitmap(), 2).isNull());
}

TEST(BoxReduce, TwiceGivesTheSamePixelsAsTwoReductions) {
    struct Case {
        PixelFormat format;
        int w, h, factor;
        bool alpha;
    };
    const Case cases[] = {
        {PixelFormat::ie24RGB, 64, 48, 4, false},  {PixelFormat::ie24RGB, 333, 251, 2, false},
        {PixelFormat::ie24RGB, 335, 249, 4, true}, {PixelFormat::ie32RGB, 101, 77, 3, false},
        {PixelFormat::ie8g, 97, 61, 8, false},     {PixelFormat::ie24RGB, 5, 3, 4, false},
        {PixelFormat::ie24RGB, 9, 17, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " / " << c.factor << " format " << int(c.format));
        Bitmap src = noise(c.w, c.h, c.format, unsigned(c.h * 17 + c.factor));
        if (c.alpha) src.setAlpha(noise(c.w, c.h, PixelFormat::ie8g, 3));
        // fine is reduced by factor and coarse by twice the factor. Both must match single
        // reductions pixel for pixel, edge blocks included.
        const auto [fine, coarse] = boxReduceTwice(src, c.factor);
        const Bitmap one = boxReduce(src, c.factor), two = boxReduce(src, 2 * c.factor);
        EXPECT_EQ(fine.constQImage(), one.constQImage());
        EXPECT_EQ(coarse.constQImage(), two.constQImage());
        // The alpha plane must survive into the coarser copy when the source has one.
        ASSERT_EQ(coarse.hasAlpha(), c.alpha);
        if (c.alpha) {
            EXPECT_EQ(fine.alphaPlane()->constQImage(), one.alphaPlane()->constQImage());
            EXPECT_EQ(coarse.alphaPlane()->constQImage(), two.alphaPlane()->constQImage());
        }
    }
}
