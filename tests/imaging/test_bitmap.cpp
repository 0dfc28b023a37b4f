/*
 * Checks the Bitmap pixel container and the PixelAllocator behind it, mostly by traced pixel
 * values. Bitmap is checked for row padding, size and format validation, copy-on-write sharing of
 * colour and alpha planes, format conversions, one-bit packing and its OpenCV and QImage views.
 * The allocator tests read its process-wide stats before and after each call, so they measure
 * deltas and tolerate earlier use. The per-thread page-fault counts come from getrusage with
 * RUSAGE_THREAD.
 */
#include "imaging/bitmap/allocator.h"
#include "imaging/bitmap/bitmap.h"
#include "testutil.h"

#include <cstring>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <thread>

using namespace kv::imaging;

// Each stride is the row's bytes rounded up to a multiple of 4: 33 one-bit pixels need 5 bytes and
// pad to 8, 5 RGB pixels need 15 and pad to 16, 3 pixels of 48 bits need 18 and pad to 20, and a
// single one-bit pixel still takes 4.
TEST(Bitmap, RowsArePaddedTo32Bits) {
    struct Case { int w; PixelFormat f; size_t stride; };
    const Case cases[] = {
        {1, PixelFormat::ie1g, 4},     {33, PixelFormat::ie1g, 8},    {3, PixelFormat::ie8g, 4},
        {5, PixelFormat::ie8p, 8},     {3, PixelFormat::ie16g, 8},    {1, PixelFormat::ie24RGB, 4},
        {5, PixelFormat::ie24RGB, 16}, {3, PixelFormat::ie32RGB, 12}, {3, PixelFormat::ie48RGB, 20},
        {2, PixelFormat::ieCMYK, 8},
    };
    for (const auto& c : cases) {
        Bitmap b(c.w, 2, c.f);
        EXPECT_EQ(b.stride(), c.stride) << pixelFormatName(c.f) << " width " << c.w;
        // The byte count includes the padding of both rows, so it is exactly twice the stride.
        EXPECT_EQ(b.byteCount(), c.stride * 2);
    }
}

TEST(Bitmap, BadSizesAreRejected) {
    // Zero and negative sides, sides one past kMaxDimension and a 100000 by 100000 area must all
    // throw ImagingError rather than allocate.
    const std::pair<int, int> bad[] = {{0, 10}, {10, 0}, {-1, 5}, {5, -7}, {kMaxDimension + 1, 1},
                                       {1, kMaxDimension + 1}, {100000, 100000}};
    for (auto [w, h] : bad) EXPECT_THROW(Bitmap(w, h, PixelFormat::ie24RGB), ImagingError) << w << "x" << h;
    EXPECT_THROW(Bitmap(4, 4, PixelFormat::ieNull), ImagingError);
    // A raw format value built with a cast, like ieNull, must be refused at construction.
    EXPECT_THROW(Bitmap(4, 4, PixelFormat(200)), ImagingError);
}

TEST(Bitmap, CopyIsSharedUntilWritten) {
    Bitmap a(64, 64, PixelFormat::ie24RGB);
    a.fill(qRgb(10, 20, 30));
    a.alpha().fill(qRgb(200, 200, 200));
    // The copy shares both the colour pixels and the alpha plane until one side is written.
    Bitmap b = a;
    EXPECT_TRUE(b.sharesPixelsWith(a));
    EXPECT_TRUE(b.alphaPlane()->sharesPixelsWith(*a.alphaPlane()));
    // The write also carries an alpha, so it detaches b's pixels while a keeps the 200 alpha from
    // its filled plane.
    b.setPixel(3, 4, qRgba(255, 0, 0, 17));
    EXPECT_FALSE(b.sharesPixelsWith(a));
    EXPECT_EQ(a.pixel(3, 4), qRgba(10, 20, 30, 200));
    EXPECT_EQ(b.pixel(3, 4), qRgba(255, 0, 0, 17));
    EXPECT_EQ(b.pixel(5, 5), qRgba(10, 20, 30, 200));
}

TEST(Bitmap, PaletteIndexesOutOfRangeReadAsBlack) {
    Bitmap b(4, 1, PixelFormat::ie8p);
    b.setPalette({qRgb(255, 0, 0), qRgb(0, 255, 0)});
    b.scanline(0)[0] = 1;
    // Index 200 is far past the two-entry palette, so the read must not index the palette
    // directly.
    b.scanline(0)[1] = 200; // beyond the two entries
    EXPECT_EQ(b.pixel(0, 0), qRgb(0, 255, 0));
    // The expected value works out to 0xff000000, opaque black.
    EXPECT_EQ(b.pixel(1, 0), qRgba(0, 0, 0, 255) & 0xff000000u);
    // Converting the whole bitmap must cope with the same stray index.
    EXPECT_NO_THROW(b.convertedTo(PixelFormat::ie24RGB));
}

// Colours every format can hold exactly (greys for the grey formats).
TEST(Bitmap, ConversionRoundTrips) {
    // The tolerance is the largest channel error allowed after the round trip, and grey formats
    // get the grey source so they are not judged on colour they cannot store.
    struct Case { PixelFormat f; int tolerance; bool grey; };
    const Case cases[] = {
        {PixelFormat::ie8g, 0, true},     {PixelFormat::ie16g, 0, true},   {PixelFormat::ie32RGB, 0, false},
        {PixelFormat::ie48RGB, 0, false}, {PixelFormat::ieCMYK, 1, false}, {PixelFormat::ie8p, 0, false},
        {PixelFormat::ie32f, 1, true},    {PixelFormat::ieCIELab, 10, false}, // 8-bit L*a*b* is lossy
    };
    Bitmap src(7, 5, PixelFormat::ie24RGB);
    Bitmap grey(7, 5, PixelFormat::ie24RGB);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) {
            // The channels stay in range: red is at most 6 times 36, 216; green at most 4 times
            // 60, 240; blue wraps modulo 256. The grey value is at most (30 + 4) times 7, 238.
            src.setPixel(x, y, qRgb(x * 36, y * 60, (x * y * 13) % 256));
            const int g = (x * 5 + y) * 7;
            grey.setPixel(x, y, qRgb(g, g, g));
        }
    for (const auto& c : cases) {
        const Bitmap& in = c.grey ? grey : src;
        // Each format goes there and back through 24-bit RGB, and the result is compared with the
        // input.
        const Bitmap there = in.convertedTo(c.f);
        EXPECT_EQ(there.format(), c.f);
        const Bitmap back = there.convertedTo(PixelFormat::ie24RGB);
        EXPECT_TRUE(kv::test::imagesClose(back, in, c.tolerance, pixelFormatName(c.f))) << pixelFormatName(c.f);
    }
}

// Single pixels read and written directly agree with whole-row conversion in every format,
// and writing one pixel leaves its neighbours (also those sharing its byte) alone.
TEST(Bitmap, SinglePixelAccessMatchesRowConversion) {
    Bitmap src(11, 3, PixelFormat::ie24RGB);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 11; ++x) src.setPixel(x, y, qRgb(x * 23, y * 90, (x * 7 + y * 31) % 256));
    // The one-bit format packs eight pixels per byte, so the neighbour check below also covers
    // pixels sharing the written pixel's byte.
    for (PixelFormat f : {PixelFormat::ie1g, PixelFormat::ie16g, PixelFormat::ie32f, PixelFormat::ieCMYK,
                          PixelFormat::ie48RGB, PixelFormat::ieCIELab}) {
        SCOPED_TRACE(pixelFormatName(f));
        Bitmap b = src.convertedTo(f);
        const Bitmap rows = b.convertedTo(PixelFormat::ie24RGB);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 11; ++x) ASSERT_EQ(b.pixel(x, y), rows.pixel(x, y)) << x << "," << y;
        const QRgb white = qRgb(255, 255, 255), black = qRgb(0, 0, 0);
        // Black or white is chosen against the pixel's current value, so the write always changes
        // something, even in one-bit.
        const QRgb put = rows.pixel(5, 1) == white ? black : white;
        b.setPixel(5, 1, put);
        const Bitmap after = b.convertedTo(PixelFormat::ie24RGB);
        EXPECT_EQ(b.pixel(5, 1), put);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 11; ++x)
                if (x != 5 || y != 1) {
                    ASSERT_EQ(after.pixel(x, y), rows.pixel(x, y)) << x << "," << y;
                }
    }
}

TEST(Bitmap, OneBitThresholdsAndKeepsWhiteAsOne) {
    Bitmap g(10, 1, PixelFormat::ie8g);
    // Pixels 0 to 4 get 20 and pixels 5 to 9 get 240, on either side of the threshold.
    for (int x = 0; x < 10; ++x) g.scanline(0)[x] = uint8_t(x < 5 ? 20 : 240);
    const Bitmap m = g.convertedTo(PixelFormat::ie1g);
    // Bits run from the most significant bit down: pixels 5, 6 and 7 are bits 2, 1 and 0, giving
    // 0x07. Pixels 8 and 9 are the top two bits of the next byte, giving 0xC0.
    EXPECT_EQ(m.constScanline(0)[0], 0x07); // pixels 5..7 white in the first byte
    EXPECT_EQ(m.constScanline(0)[1] & 0xC0, 0xC0);
    const Bitmap back = m.convertedTo(PixelFormat::ie8g);
    EXPECT_EQ(back.constScanline(0)[0], 0);
    EXPECT_EQ(back.constScanline(0)[9], 255);
}

TEST(Bitmap, SixteenBitPrecisionSurvivesBetweenSixteenBitFormats) {
    Bitmap g(3, 1, PixelFormat::ie16g);
    auto* p = reinterpret_cast<uint16_t*>(g.scanline(0));
    // All three values need their low byte, so any pass through 8 bits per channel would change
    // them.
    p[0] = 1; p[1] = 32769; p[2] = 65534;
    const Bitmap back = g.convertedTo(PixelFormat::ie48RGB).convertedTo(PixelFormat::ie16g);
    const auto* q = reinterpret_cast<const uint16_t*>(back.constScanline(0));
    EXPECT_EQ(q[0], 1);
    EXPECT_EQ(q[1], 32769);
    EXPECT_EQ(q[2], 65534);
}

TEST(Bitmap, QuantisesManyColoursToAtMost256) {
    Bitmap src(64, 64, PixelFormat::ie24RGB);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) src.setPixel(x, y, qRgb(x * 4, y * 4, (x + y) * 2));
    // The source has 4096 distinct colours, because red x*4 and green y*4 each take 64 values.
    // These must fit a palette of more than 200 but at most 256 entries, within 24 per channel.
    const Bitmap p = src.convertedTo(PixelFormat::ie8p);
    EXPECT_LE(p.palette().size(), 256);
    EXPECT_GT(p.palette().size(), 200);
    EXPECT_TRUE(kv::test::imagesClose(p.convertedTo(PixelFormat::ie24RGB), src, 24, "quantised"));
}

TEST(Bitmap, ViewsShareMemory) {
    Bitmap b(5, 3, PixelFormat::ie24RGB);
    // The cv::Mat views the bitmap's own memory and row stride, so writing through it changes the
    // bitmap.
    cv::Mat m = b.mat();
    EXPECT_EQ(m.data, b.constBits());
    EXPECT_EQ(m.step[0], b.stride());
    m.at<cv::Vec3b>(1, 2) = cv::Vec3b(1, 2, 3);
    // The bytes are stored blue, green, red: writing 1, 2, 3 through the Mat reads back as red 3,
    // green 2, blue 1.
    EXPECT_EQ(b.pixel(2, 1), qRgb(3, 2, 1));
    const QImage q = b.constQImage();
    EXPECT_EQ(q.constBits(), b.constBits());
    EXPECT_EQ(q.pixel(2, 1), qRgb(3, 2, 1));
}

TEST(Bitmap, PremultipliedDisplayImageAppliesAlpha) {
    Bitmap b(2, 1, PixelFormat::ie24RGB);
    b.setPixel(0, 0, qRgba(200, 100, 50, 128));
    b.setPixel(1, 0, qRgba(200, 100, 50, 255));
    // Premultiplying scales each channel by alpha/255: 200 * 128 / 255 is about 100.4, hence 100
    // within 1.
    const QImage q = b.toQImagePremultiplied();
    ASSERT_EQ(q.format(), QImage::Format_ARGB32_Premultiplied);
    const QRgb p0 = reinterpret_cast<const QRgb*>(q.constScanLine(0))[0];
    EXPECT_EQ(qAlpha(p0), 128);
    EXPECT_NEAR(qRed(p0), 100, 1);
    // The premultiplied image is a separate result; the bitmap's own pixel is still stored
    // unpremultiplied.
    EXPECT_EQ(b.pixel(1, 0), qRgb(200, 100, 50));
}

TEST(Bitmap, AlphaFullFlagFollowsContent) {
    // A fresh bitmap and a bitmap whose alpha plane was only requested both count as fully opaque.
    Bitmap b(4, 4, PixelFormat::ie24RGB);
    EXPECT_TRUE(b.alphaIsFull());
    b.alpha();
    EXPECT_TRUE(b.alphaIsFull());
    // The scanline write does not pass through a setter, so updateAlphaFull is called to recompute
    // the flag before it is checked.
    b.alpha().scanline(2)[1] = 7;
    b.updateAlphaFull();
    EXPECT_FALSE(b.alphaIsFull());
    EXPECT_FALSE(b.alphaPlane()->isFull());
}

// A block reserved ahead (on another thread) is the next allocation of its size, its pages
// already there: writing it takes no page fault on the thread that allocates it.
TEST(PixelAllocator, AReservedBlockIsTakenWithItsPagesInPlace) {
    auto& a = PixelAllocator::instance();
    // The block is 6 MiB.
    const size_t n = 6u << 20;
    // The reserving thread is joined before the allocation, so the block is already cached when it
    // is taken.
    std::thread([&] { a.reserve(n); }).join();
    const auto before = a.stats();
    rusage r0{};
    // RUSAGE_THREAD counts only this thread's faults. Fewer than 4 minor faults while writing 1536
    // pages of 4 KiB means the pages were already mapped in.
    getrusage(RUSAGE_THREAD, &r0);
    uint8_t* p = a.allocate(n, true);
    std::memset(p, 7, n);
    // The empty asm with a memory clobber keeps the compiler from removing the memset as a dead
    // store.
    asm volatile("" : : "r"(p) : "memory");
    rusage r1{};
    getrusage(RUSAGE_THREAD, &r1);
    EXPECT_EQ(a.stats().reused, before.reused + 1);
    EXPECT_EQ(a.stats().mapped, before.mapped);
    EXPECT_LT(r1.ru_minflt - r0.ru_minflt, 4);
    a.release(p, n);
    // Under the large-block size, or over the cache's limit, nothing is kept.
    a.reserve(4096);
    EXPECT_EQ(a.stats().cachedBytes, before.cachedBytes);
}

TEST(PixelAllocator, LargeBlocksAreHugePageAlignedAndReused) {
    auto& a = PixelAllocator::instance();
    // The block is 24 MiB; its last byte must read 0 because zeroing was requested.
    const size_t n = 24u << 20;
    uint8_t* p = a.allocate(n, true);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % PixelAllocator::kHugePage, 0u);
    EXPECT_EQ(p[n - 1], 0);
    p[5] = 9;
    a.release(p, n);
    // The reused count is read after the release, so the next allocation of the same size must
    // come from the cache.
    const auto before = a.stats().reused;
    uint8_t* q = a.allocate(n, true);
    EXPECT_EQ(a.stats().reused, before + 1);
    EXPECT_EQ(q[5], 0) << "zeroed on request even when reused";
    a.release(q, n);
}

// Pages faulted in on another thread while a writer goes through the block: what the writer
// wrote stays, wherever the two met; a block under the threshold, or none, takes no thread.
TEST(PixelAllocator, PopulatingAheadOfAWriterKeepsWhatItWrote) {
    const size_t n = 40u << 20;
    // The 40 MiB block is mapped directly, bypassing the allocator's cache.
    uint8_t* p = PixelAllocator::mapBlock(n);
    {
        const PopulateAhead ahead(p, n);
        // Only the first byte of each 4 KiB page is written, with the page index ORed with 1, so
        // no written byte is 0. Page 2 gets 3, and page 256 wraps to 0 and becomes 1.
        for (size_t i = 0; i < n; i += 4096) p[i] = uint8_t(i >> 12) | 1;
    }
    size_t wrong = 0;
    // Every other byte of each page must still be 0, and each page's first byte must keep the
    // writer's value.
    for (size_t i = 0; i < n; ++i) wrong += p[i] != ((i % 4096) ? 0 : (uint8_t(i >> 12) | 1));
    EXPECT_EQ(wrong, 0u);
    {
        // Both of these objects must be constructed and destroyed without touching memory: one has
        // a null pointer, the other only one page.
        const PopulateAhead none(nullptr, n), small(p, 4096);
    }
    // The block is unmapped with the same size it was mapped with.
    PixelAllocator::unmapBlock(p, n);
}
