/*
 * Checks PreviewSession, which renders an effect on a copy of the current layer scaled to fit a
 * box, without blocking the caller. The session then either commits the effect to the image as one
 * captioned undo entry or is cancelled with the image left untouched. Results and commits are
 * compared bit for bit, through identical(), against applyEffect on a copy of the image.
 * BlockingEffect spins until its Progress reports an abort, so a render can be held in progress.
 * This lets the tests show that a newer set() supersedes it and that cancel or destruction stops
 * it.
 */
#include "imaging/effects/coloreffects.h"
#include "imaging/effects/previewsession.h"
#include "testutil.h"

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <cstring>
#include <gtest/gtest.h>

using namespace kv::imaging;
using kv::test::imagesClose;

namespace {

// Runs until it is aborted: stands for a long render that a newer one must stop.
class BlockingEffect : public EffectBase<BlockingEffect> {
public:
    // m_started may be null. When it is set, run bumps it once on entry so a test can wait until
    // the render has really begun.
    explicit BlockingEffect(std::atomic<int>* started = nullptr) : m_started(started) {}
    QString id() const override { return "blocking"; }

protected:
    bool run(Bitmap&, const QRect&, Progress* progress) const override {
        if (m_started) ++*m_started;
        while (!(progress && progress->aborted())) QThread::yieldCurrentThread();
        return false;
    }

private:
    std::atomic<int>* m_started;
};

// Red is x*5, green y*7 and blue x+y, each masked to 0..255. Alpha is 255-(x&63), so at x=70 it is
// 249, and every channel varies across the image.
Image photo(int w = 120, int h = 80, PixelFormat f = PixelFormat::ie24RGB) {
    Image img(w, h, f);
    Bitmap& b = img.layers.background()->bitmap;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b.setPixel(x, y, qRgba((x * 5) & 255, (y * 7) & 255, (x + y) & 255, 255 - (x & 63)));
    return img;
}

bool identical(const Bitmap& a, const Bitmap& b) {
    if (a.format() != b.format() || a.size() != b.size() || a.hasAlpha() != b.hasAlpha()) return false;
    // Format, size and alpha presence are checked first, so both buffers are the same length. The
    // colour plane is compared, then the separate alpha plane only when there is one.
    if (std::memcmp(a.constBits(), b.constBits(), a.byteCount()) != 0) return false;
    return !a.hasAlpha() || std::memcmp(a.alphaPlane()->constBits(), b.alphaPlane()->constBits(), a.alphaPlane()->byteCount()) == 0;
}

const Bitmap& layerBitmap(const Image& img, int i) { return img.layers.layerAs<ImageLayer>(i)->bitmap; }

// Spins with no timeout: if the worker never bumps n, the test hangs.
void waitUntil(const std::atomic<int>& n, int value) {
    while (n.load() < value) QThread::yieldCurrentThread();
}

} // namespace

TEST(PreviewSession, CancelLeavesTheImageBitIdentical) {
    Image img = photo();
    // The source is 60x40 because the 120x80 layer is fitted into the 60x60 box keeping its aspect
    // ratio, which gives a scale of 0.5.
    img.selection.selectEllipse(img.layers.canvasSize(), QRect(10, 10, 60, 40));
    const Bitmap before = layerBitmap(img, 0);
    const Bitmap beforeCopy = before.copy(before.rect());
    PreviewSession s(img, QSize(60, 60));
    ASSERT_TRUE(s.isValid());
    EXPECT_EQ(s.source().size(), QSize(60, 40));
    s.set(NegativeEffect());
    ASSERT_TRUE(s.waitForResult());
    EXPECT_EQ(s.result().size(), QSize(60, 40));
    EXPECT_FALSE(identical(s.result(), s.source()));
    s.cancel();
    EXPECT_FALSE(s.isActive());
    // sharesPixelsWith shows that the layer's pixel buffer was never even detached, which is
    // stronger than comparing contents.
    EXPECT_TRUE(layerBitmap(img, 0).sharesPixelsWith(before)) << "not even detached";
    EXPECT_TRUE(identical(layerBitmap(img, 0), beforeCopy));
    EXPECT_EQ(img.history.undoCount(), 0);
    EXPECT_FALSE(img.modified);
    // After cancel, commit returns false and the pixels stay as they were.
    EXPECT_FALSE(s.commit()) << "a cancelled session applies nothing";
    EXPECT_TRUE(identical(layerBitmap(img, 0), beforeCopy));
}

TEST(PreviewSession, CommitEqualsApplyingDirectlyWithOneCaptionedEntry) {
    struct Case {
        std::shared_ptr<ImageEffect> effect;
        const char* caption;
        PixelFormat format;
    };
    const Case cases[] = {{std::make_shared<NegativeEffect>(), "Negative", PixelFormat::ie24RGB},
                          {std::make_shared<GrayscaleEffect>(), "Grayscale", PixelFormat::ie24RGB},
                          {std::make_shared<NegativeEffect>(), "Negative", PixelFormat::ie48RGB}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        Image img = photo(120, 80, c.format);
        // An upper layer placed off the origin, a feathered selection across its edge.
        img.layers.add(std::make_unique<ImageLayer>(layerBitmap(photo(50, 40, c.format), 0)));
        img.layers.layer(1).posX = 30;
        img.layers.layer(1).posY = 20;
        img.selection.selectEllipse(img.layers.canvasSize(), QRect(20, 10, 40, 40));
        img.selection.feather(3);
        Image direct = img;
        ASSERT_TRUE(applyEffect(direct, *c.effect, c.caption));

        // The 20x20 box makes a tiny proxy, yet the commit must equal the full-size direct result,
        // so commit does not reuse the proxy render.
        PreviewSession s(img, QSize(20, 20));
        s.set(*c.effect);
        ASSERT_TRUE(s.waitForResult());
        ASSERT_TRUE(s.commit());
        EXPECT_TRUE(identical(layerBitmap(img, 1), layerBitmap(direct, 1)));
        EXPECT_TRUE(identical(layerBitmap(img, 0), layerBitmap(direct, 0))) << "other layers untouched";
        ASSERT_EQ(img.history.undoCount(), 1);
        EXPECT_EQ(img.history.undoCaption(0), c.caption);
        EXPECT_TRUE(img.modified);
    }
}

TEST(PreviewSession, ProxyShowsTheEffectAsApplyingWould) {
    // At full size (the box is larger than the layer) the proxy result is exactly what applying
    // to the image gives, selection included.
    Image img = photo(40, 30);
    img.selection.selectRect(img.layers.canvasSize(), QRect(5, 5, 20, 10));
    Image direct = img;
    applyEffect(direct, NegativeEffect(), "Negative");
    PreviewSession s(img, QSize(1000, 1000));
    // A box larger than the layer gives a scale of exactly 1.0, so the proxy is the full layer.
    EXPECT_EQ(s.scale(), 1.0);
    s.set(NegativeEffect());
    ASSERT_TRUE(s.waitForResult());
    EXPECT_TRUE(identical(s.result(), layerBitmap(direct, 0)));
    const QImage shown = s.resultImage();
    // resultImage shows the effect inside the selection at (10,10) and the untouched pixel outside
    // it at (0,0).
    EXPECT_EQ(shown.pixel(10, 10), layerBitmap(direct, 0).pixel(10, 10));
    EXPECT_EQ(shown.pixel(0, 0), layerBitmap(img, 0).pixel(0, 0));

    // Scaled down: the left half is selected, so only the left half of the proxy changes.
    Image wide = photo(200, 100);
    wide.selection.selectRect(wide.layers.canvasSize(), QRect(0, 0, 100, 100));
    PreviewSession half(wide, QSize(50, 50));
    // 200x100 fitted into 50x50 gives min(50/200, 50/100) = 0.25, so the proxy is 50x25. The
    // selected columns 0..99 map to proxy columns 0..24, so column 10 is negated and column 40 is
    // not.
    EXPECT_DOUBLE_EQ(half.scale(), 0.25);
    half.set(NegativeEffect());
    ASSERT_TRUE(half.waitForResult());
    const Bitmap src = half.source(), res = half.result();
    ASSERT_EQ(res.size(), QSize(50, 25));
    for (int y = 0; y < 25; ++y) {
        EXPECT_EQ(res.pixel(10, y), qRgba(255 - qRed(src.pixel(10, y)), 255 - qGreen(src.pixel(10, y)),
                                          255 - qBlue(src.pixel(10, y)), qAlpha(src.pixel(10, y))));
        EXPECT_EQ(res.pixel(40, y), src.pixel(40, y));
    }
}

TEST(PreviewSession, ANewerEffectSupersedesARenderInProgress) {
    Image img = photo();
    PreviewSession s(img, QSize(64, 64));
    int changes = 0;
    QObject::connect(&s, &PreviewSession::changed, [&] { ++changes; });
    std::atomic<int> started{0};
    s.set(BlockingEffect(&started));
    // Waiting for started makes sure the blocking render is running, so the second set() must
    // abort a render in progress. generation counts both sets as 2.
    waitUntil(started, 1);
    s.set(GrayscaleEffect());
    ASSERT_TRUE(s.waitForResult());
    EXPECT_EQ(s.generation(), 2u);
    EXPECT_EQ(s.resultGeneration(), 2u);
    // The aborted blocking render publishes nothing, so changed fires once, for the grayscale
    // result.
    EXPECT_EQ(changes, 1) << "only the latest render is published";
    Bitmap expected = s.source();
    GrayscaleEffect().apply(expected);
    EXPECT_TRUE(identical(s.result(), expected));
    // processEvents delivers any queued notification, and the count stays at 1 because that result
    // was already published.
    QCoreApplication::processEvents(); // the queued publication finds nothing new
    EXPECT_EQ(changes, 1);
    ASSERT_NE(s.effect(), nullptr);
    EXPECT_EQ(s.effect()->id(), "grayscale");
}

TEST(PreviewSession, EndingWhileRenderingStopsTheWorker) {
    Image img = photo();
    const Bitmap before = layerBitmap(img, 0).copy(layerBitmap(img, 0).rect());
    std::atomic<int> started{0};
    {
        // This block can only end if the destructor aborts the blocking render, since the render
        // never finishes on its own.
        PreviewSession s(img, QSize(64, 64));
        s.set(BlockingEffect(&started));
        waitUntil(started, 1);
    } // the destructor aborts the render and waits for it
    {
        PreviewSession s(img, QSize(64, 64));
        s.set(BlockingEffect(&started));
        waitUntil(started, 2);
        s.cancel();
        // Cancelled mid-render, so no render finished and resultGeneration stays 0.
        EXPECT_EQ(s.resultGeneration(), 0u);
    }
    // Neither ended session changed the layer's pixels.
    EXPECT_TRUE(identical(layerBitmap(img, 0), before));
}

TEST(PreviewSession, NothingToPreviewOrApply) {
    Image empty;
    PreviewSession none(empty, QSize(10, 10));
    // An empty image gives an invalid session, and set then commit on it apply nothing.
    EXPECT_FALSE(none.isValid());
    none.set(NegativeEffect());
    EXPECT_FALSE(none.commit());

    // A selection that misses the current layer: the preview shows it unchanged and commit does
    // nothing, as applying would.
    Image img = photo(60, 60);
    img.layers.add(std::make_unique<ImageLayer>(layerBitmap(photo(10, 10), 0)));
    // The 10x10 selection at (40,40) does not touch layer 1, the current one.
    img.selection.selectRect(img.layers.canvasSize(), QRect(40, 40, 10, 10));
    const Bitmap before = layerBitmap(img, 1);
    PreviewSession s(img, QSize(5, 5));
    s.set(NegativeEffect());
    s.waitForResult();
    EXPECT_TRUE(identical(s.result(), s.source()));
    EXPECT_FALSE(s.commit());
    // A commit that does nothing leaves layer 1 still sharing its pixels and adds no undo entry.
    EXPECT_TRUE(layerBitmap(img, 1).sharesPixelsWith(before));
    EXPECT_EQ(img.history.undoCount(), 0);
}
