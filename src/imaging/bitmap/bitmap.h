#pragma once
#include "imaging/bitmap/pixelformat.h"
#include "imaging/limits.h"

#include <QImage>
#include <QRect>
#include <QRgb>
#include <QVector>
#include <memory>
#include <opencv2/core/mat.hpp>

namespace kv::imaging {

// One block of pixel memory from PixelAllocator, shared between bitmaps until one writes.
class PixelBuffer {
public:
    explicit PixelBuffer(size_t bytes, bool zero);
    // One block of `allocated` bytes whose pixels are the `bytes` at `offset`; the rest holds
    // what was decoded with them in one piece (a file's header and trailer), so that a decoder
    // writes straight into the bitmap's memory.
    PixelBuffer(size_t allocated, size_t offset, size_t bytes);
    // Takes over a block from PixelAllocator::mapBlock (at least kLargeThreshold bytes).
    struct Adopt {};
    PixelBuffer(uint8_t* block, size_t bytes, Adopt);
    ~PixelBuffer();
    PixelBuffer(const PixelBuffer&) = delete;
    PixelBuffer& operator=(const PixelBuffer&) = delete;
    uint8_t* data() const { return m_data; }
    size_t size() const { return m_size; }
    uint8_t* block() const { return m_block; }
    size_t blockSize() const { return m_allocated; }

private:
    uint8_t* m_block;
    size_t m_allocated;
    uint8_t* m_data;
    size_t m_size;
};

enum class Init { Uninitialized, Zero };

// A raster image: width x height pixels of one PixelFormat, rows top to bottom padded to 32
// bits, an optional palette and an optional 8-bit alpha plane. Pixels are copy-on-write:
// copies share the buffer until one of them asks for writable pixels.
class Bitmap {
public:
    Bitmap() = default;
    Bitmap(int width, int height, PixelFormat format, Init init = Init::Zero);
    // A bitmap whose rows are `buffer`'s pixels as they are (rows padded to 32 bits); the
    // buffer must hold them all.
    Bitmap(int width, int height, PixelFormat format, std::shared_ptr<PixelBuffer> buffer);
    Bitmap(const Bitmap& o);
    Bitmap& operator=(const Bitmap& o);
    Bitmap(Bitmap&&) noexcept = default;
    Bitmap& operator=(Bitmap&&) noexcept = default;
    ~Bitmap() = default;

    bool isNull() const { return m_format == PixelFormat::ieNull || m_width <= 0 || m_height <= 0; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    QSize size() const { return {m_width, m_height}; }
    QRect rect() const { return {0, 0, m_width, m_height}; }
    PixelFormat format() const { return m_format; }
    size_t stride() const { return m_stride; }
    size_t byteCount() const { return m_stride * size_t(m_height); }

    // Reading never copies; writing detaches a shared buffer first.
    const uint8_t* constBits() const { return m_buf ? m_buf->data() : nullptr; }
    const uint8_t* constScanline(int y) const { return constBits() + size_t(y) * m_stride; }
    uint8_t* bits();
    uint8_t* scanline(int y) { return bits() + size_t(y) * m_stride; }
    bool isShared() const { return m_buf && m_buf.use_count() > 1; }
    bool sharesPixelsWith(const Bitmap& o) const { return m_buf && m_buf == o.m_buf; }
    void detach();

    // "Full": every pixel is 255. Meaningful on alpha planes, where it lets compositing skip them.
    bool isFull() const { return m_full; }
    void setFull(bool f) { m_full = f; }

    // Palette of ie8p bitmaps (opaque QRgb entries).
    const QVector<QRgb>& palette() const { return m_palette; }
    void setPalette(const QVector<QRgb>& p);

    // Alpha plane: ie8g, same size; 0 transparent, 255 opaque.
    bool hasAlpha() const { return bool(m_alpha); }
    const Bitmap* alphaPlane() const { return m_alpha.get(); }
    Bitmap& alpha(); // creates a fully opaque plane when there is none
    void setAlpha(const Bitmap& plane);
    void removeAlpha() { m_alpha.reset(); }
    // True when there is no plane or the plane is all 255 (computes and caches the flag).
    bool alphaIsFull() const;
    void updateAlphaFull();

    // Pixel access for tests, tools and slow paths. Alpha comes from the plane when present.
    QRgb pixel(int x, int y) const;
    void setPixel(int x, int y, QRgb c);
    void fill(QRgb c); // colour channels only; alpha plane (if any) set from qAlpha(c)

    // Format conversion; keeps the alpha plane. Converting to ie8p quantises to <= 256 colours.
    Bitmap convertedTo(PixelFormat f) const;
    void convertTo(PixelFormat f) { *this = convertedTo(f); }

    Bitmap copy(const QRect& r) const; // clipped to the bitmap
    void draw(const Bitmap& src, int x, int y); // copy pixels (and alpha) of the same format
    void resize(int w, int h, QRgb fill); // canvas resize, content kept at the top left
    void flipHorizontal();
    void flipVertical();

    // Views sharing the pixels. constMat() must not be written; mat() detaches first.
    // Formats without a matching matrix type (ie1g) throw.
    cv::Mat constMat() const;
    cv::Mat mat();
    // Zero-copy QImage wrapper for formats Qt can address directly (8g, 16g, 24RGB, 32RGB, 8p);
    // a converted copy otherwise. The wrapper is valid while this bitmap is alive and unchanged.
    QImage constQImage() const;
    // Premultiplied ARGB32 with the alpha plane applied, for display.
    QImage toQImagePremultiplied() const;
    // Non-premultiplied ARGB32 with alpha.
    QImage toQImage() const;
    // Picks the closest format; an image with alpha gets an alpha plane.
    static Bitmap fromQImage(const QImage& img);

private:
    void allocate(Init init);
    int m_width = 0;
    int m_height = 0;
    PixelFormat m_format = PixelFormat::ieNull;
    size_t m_stride = 0;
    bool m_full = false;
    std::shared_ptr<PixelBuffer> m_buf;
    QVector<QRgb> m_palette;
    std::unique_ptr<Bitmap> m_alpha;
};

// Luma of an 8-bit RGB triple (Rec. 601 weights, integer).
inline uint8_t luma(int r, int g, int b) { return uint8_t((r * 77 + g * 150 + b * 29 + 128) >> 8); }

} // namespace kv::imaging
