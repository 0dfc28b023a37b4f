#include "imaging/io/rawbitmap.h"

#include "imaging/bitmap/allocator.h"
#include "imaging/io/projectstream.h"

#include <QtEndian>
#include <cmath>
#include <cstring>
#include <libdeflate.h>
#include <sys/mman.h>
#include <zlib.h>

namespace kv::imaging {

namespace {

[[noreturn]] void corrupt() { throw ImagingError(kErrCorrupt); }

// Scratch memory from the pixel allocator: huge pages and reuse for the big transient buffers.
class Scratch {
public:
    explicit Scratch(size_t n) : m_size(n), m_data(PixelAllocator::instance().allocate(n)) {}
    ~Scratch() { PixelAllocator::instance().release(m_data, m_size); }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    uint8_t* data() const { return m_data; }

private:
    size_t m_size;
    uint8_t* m_data;
};

struct RawHeader {
    int paletteCount = 0;
    const uint8_t* palette = nullptr;
    int width = 0, height = 0;
    PixelFormat format = PixelFormat::ieNull;
    bool full = false;
    int alignBits = 32;
    size_t headerSize = 0; // offset of the first row
    size_t rowBytes = 0;
    size_t alphaRowBytes = 0;
    ImageLayer::RawInfo info;
};

int32_t getI32(const uint8_t* p) { return qFromLittleEndian<int32_t>(p); }
double getF64(const uint8_t* p) {
    const uint64_t v = qFromLittleEndian<uint64_t>(p);
    double d;
    std::memcpy(&d, &v, 8);
    return std::isfinite(d) ? d : 0.0;
}
void putI32(uint8_t*& p, int32_t v) { qToLittleEndian(v, p); p += 4; }
void putF64(uint8_t*& p, double d) {
    uint64_t v;
    std::memcpy(&v, &d, 8);
    qToLittleEndian(v, p);
    p += 8;
}

// Palette count of a header prefix of at least 20 bytes.
int paletteCountOf(const uint8_t* p, size_t n) {
    if (n < 20 || std::memcmp(p, kRawBitmapMagic, kRawBitmapMagicSize) != 0) corrupt();
    if (getI32(p + 12) < 0) corrupt(); // raw revision
    const int32_t k = getI32(p + 16);
    if (k < 0 || k > kMaxRawPaletteEntries) corrupt();
    return k;
}

// Parses and checks the header; everything it returns fits the limits.
RawHeader parseHeader(const uint8_t* p, size_t n) {
    RawHeader h;
    h.paletteCount = paletteCountOf(p, n);
    const size_t pal = size_t(h.paletteCount) * 3;
    h.headerSize = kRawBitmapFixedHeader + pal;
    if (n < h.headerSize) corrupt();
    h.palette = p + 20;
    const uint8_t* q = p + 20 + pal;
    h.width = getI32(q);
    h.height = getI32(q + 4);
    if (!isValidPixelFormat(q[8]) || q[8] == uint8_t(PixelFormat::ieNull)) corrupt();
    h.format = PixelFormat(q[8]);
    h.full = q[9] != 0;
    h.info.blackValue = getF64(q + 14);
    h.info.whiteValue = getF64(q + 22);
    for (int i = 0; i < 4; ++i) h.info.channelOffsets[size_t(i)] = getI32(q + 30 + 4 * i);
    h.info.channelOffsetsEnabled = q[46] != 0;
    h.info.contrast = getI32(q + 47);
    h.alignBits = getI32(q + 51);
    if (h.alignBits <= 0 || h.alignBits % 8 != 0 || h.alignBits > 1024) corrupt();
    checkImageSize(h.width, h.height, bitsPerPixel(h.format));
    h.rowBytes = rowBytes(h.width, h.format, h.alignBits);
    h.alphaRowBytes = rowBytes(h.width, PixelFormat::ie8g, h.alignBits);
    return h;
}

// Copies rows of `srcStride` bytes into a bitmap, padding or cutting to its own stride.
void copyRows(Bitmap& b, const uint8_t* src, size_t srcStride) {
    const size_t stride = b.stride();
    uint8_t* dst = b.bits();
    if (srcStride == stride) {
        std::memcpy(dst, src, stride * size_t(b.height()));
        return;
    }
    const size_t n = std::min(stride, srcStride);
    for (int y = 0; y < b.height(); ++y) {
        std::memcpy(dst + size_t(y) * stride, src + size_t(y) * srcStride, n);
        if (n < stride) std::memset(dst + size_t(y) * stride + n, 0, stride - n);
    }
}

// Inflates the first `want` bytes of a zlib stream (fewer when the stream is shorter).
size_t inflatePrefix(const uint8_t* src, size_t n, uint8_t* out, size_t want) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) throw ImagingError("Out of memory");
    z.next_in = const_cast<Bytef*>(src);
    z.avail_in = uInt(std::min<size_t>(n, 1u << 30));
    z.next_out = out;
    z.avail_out = uInt(want);
    int rc = Z_OK;
    while (z.avail_out > 0 && rc == Z_OK) rc = inflate(&z, Z_SYNC_FLUSH);
    const size_t got = want - z.avail_out;
    inflateEnd(&z);
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) corrupt();
    return got;
}

} // namespace

size_t rawBitmapSize(const Bitmap& b) {
    size_t n = kRawBitmapFixedHeader + size_t(b.palette().size()) * 3 + b.byteCount() + 1;
    if (b.hasAlpha()) n += b.alphaPlane()->byteCount() + 1;
    return n;
}

void encodeRawBitmap(const Bitmap& b, const ImageLayer::RawInfo& info, uint8_t* p) {
    std::memcpy(p, kRawBitmapMagic, kRawBitmapMagicSize);
    p += kRawBitmapMagicSize;
    putI32(p, 0);
    const auto& pal = b.palette();
    putI32(p, int32_t(pal.size()));
    for (QRgb c : pal) {
        *p++ = uint8_t(qBlue(c));
        *p++ = uint8_t(qGreen(c));
        *p++ = uint8_t(qRed(c));
    }
    putI32(p, b.width());
    putI32(p, b.height());
    *p++ = uint8_t(b.format());
    *p++ = b.isFull() ? 1 : 0;
    putI32(p, int32_t(pal.size()));
    putF64(p, info.blackValue);
    putF64(p, info.whiteValue);
    for (int32_t v : info.channelOffsets) putI32(p, v);
    *p++ = info.channelOffsetsEnabled ? 1 : 0;
    putI32(p, info.contrast);
    putI32(p, 32);
    // Bitmap rows are already padded to 32 bits: the pixel block is one copy.
    std::memcpy(p, b.constBits(), b.byteCount());
    p += b.byteCount();
    *p++ = b.hasAlpha() ? 1 : 0;
    if (b.hasAlpha()) {
        const Bitmap& a = *b.alphaPlane();
        std::memcpy(p, a.constBits(), a.byteCount());
        p += a.byteCount();
        *p++ = b.alphaIsFull() ? 1 : 0;
    }
}

Bitmap decodeRawBitmap(const uint8_t* data, size_t size, ImageLayer::RawInfo* info) {
    const RawHeader h = parseHeader(data, size);
    const uint64_t pixelBytes = uint64_t(h.rowBytes) * uint64_t(h.height);
    size_t pos = h.headerSize;
    if (pixelBytes + 1 > size - pos) corrupt();
    Bitmap b(h.width, h.height, h.format, Init::Uninitialized);
    copyRows(b, data + pos, h.rowBytes);
    pos += size_t(pixelBytes);
    b.setFull(h.full);
    if (h.paletteCount > 0) {
        QVector<QRgb> pal(std::min(h.paletteCount, 256));
        for (int i = 0; i < pal.size(); ++i)
            pal[i] = qRgb(h.palette[3 * i + 2], h.palette[3 * i + 1], h.palette[3 * i]);
        b.setPalette(pal);
    }
    const bool hasAlpha = data[pos++] != 0;
    if (hasAlpha) {
        const uint64_t alphaBytes = uint64_t(h.alphaRowBytes) * uint64_t(h.height);
        if (alphaBytes + 1 > size - pos) corrupt();
        Bitmap a(h.width, h.height, PixelFormat::ie8g, Init::Uninitialized);
        copyRows(a, data + pos, h.alphaRowBytes);
        pos += size_t(alphaBytes);
        a.setFull(data[pos] != 0);
        b.setAlpha(a);
    }
    if (info) *info = h.info;
    return b;
}

PooledBytes::PooledBytes(size_t capacity) : m_block(std::make_shared<Block>(capacity)) {}

PooledBytes::Block::Block(size_t n) : data(PixelAllocator::instance().allocate(n)), capacity(n) {}
PooledBytes::Block::~Block() { PixelAllocator::instance().release(data, capacity); }

void PooledBytes::resize(size_t n) {
    if (!m_block || n > m_block->capacity) throw ImagingError("Pooled buffer too small");
    m_size = n;
}

namespace {

// One compressor per codec thread, kept: allocating one costs its tables' fresh pages.
libdeflate_compressor* threadCompressor() {
    struct Holder {
        libdeflate_compressor* c = libdeflate_alloc_compressor(kDeflateLevel);
        ~Holder() { libdeflate_free_compressor(c); }
    };
    thread_local Holder h;
    if (!h.c) throw ImagingError("Out of memory");
    return h.c;
}

} // namespace

PooledBytes compressRawBitmapPooled(const Bitmap& b, const ImageLayer::RawInfo& info) {
    // libdeflate takes its input in one piece: the raw layout (header, rows, alpha) is laid out
    // in a scratch block first. Both blocks come from the pixel allocator, whose freed blocks
    // are reused, so a save after a save touches no fresh pages; the copy is a few percent of
    // the compression.
    const size_t n = rawBitmapSize(b);
    Scratch raw(n);
    encodeRawBitmap(b, info, raw.data());
    libdeflate_compressor* c = threadCompressor();
    const size_t bound = libdeflate_zlib_compress_bound(c, n);
    PooledBytes out(bound);
    const size_t z = libdeflate_zlib_compress(c, raw.data(), n, out.data(), bound);
    if (z == 0) throw ImagingError("Compression failed");
    out.resize(z);
    return out;
}

QByteArray compressRawBitmap(const Bitmap& b, const ImageLayer::RawInfo& info) {
    const PooledBytes z = compressRawBitmapPooled(b, info);
    return QByteArray(reinterpret_cast<const char*>(z.data()), qsizetype(z.size()));
}

namespace {

// The header tells how much memory the pixels need; it is inflated on its own first.
RawHeader inflateHeader(const uint8_t* data, size_t size, std::vector<uint8_t>& head) {
    uint8_t fixed[20];
    if (inflatePrefix(data, size, fixed, sizeof fixed) < sizeof fixed) corrupt();
    const int k = paletteCountOf(fixed, sizeof fixed);
    head.resize(kRawBitmapFixedHeader + size_t(k) * 3);
    if (inflatePrefix(data, size, head.data(), head.size()) < head.size()) corrupt();
    return parseHeader(head.data(), head.size());
}

} // namespace

uint64_t rawBitmapDecodeBytes(const uint8_t* data, size_t size, bool compressed) {
    std::vector<uint8_t> head;
    const RawHeader h = compressed ? inflateHeader(data, size, head) : parseHeader(data, size);
    const uint64_t bitmap = (uint64_t(h.rowBytes) + h.alphaRowBytes) * uint64_t(h.height);
    // A zlib stream is inflated straight into the bitmap's memory when its rows are laid out as
    // the bitmap keeps them; otherwise into a copy first.
    return compressed && h.rowBytes != rowBytes(h.width, h.format) ? 2 * bitmap : bitmap;
}

Bitmap decompressRawBitmap(const uint8_t* data, size_t size, ImageLayer::RawInfo* info) {
    std::vector<uint8_t> head;
    const RawHeader h = inflateHeader(data, size, head);
    const uint64_t pixelBytes = uint64_t(h.rowBytes) * uint64_t(h.height);
    const uint64_t minimum = h.headerSize + pixelBytes + 1;
    const uint64_t maximum = minimum + uint64_t(h.alphaRowBytes) * uint64_t(h.height) + 1;
    const uint64_t possible = uint64_t(size) * kMaxDeflateRatio + 1024;
    if (minimum > possible) corrupt();
    const size_t capacity = size_t(std::min(maximum, possible));
    auto inflateInto = [&](uint8_t* out) {
        libdeflate_decompressor* d = libdeflate_alloc_decompressor();
        if (!d) throw ImagingError("Out of memory");
        size_t got = 0;
        const libdeflate_result rc = libdeflate_zlib_decompress(d, data, size, out, capacity, &got);
        libdeflate_free_decompressor(d);
        if (rc != LIBDEFLATE_SUCCESS) corrupt();
        return got;
    };
    if (h.rowBytes != rowBytes(h.width, h.format)) {
        Scratch raw(capacity);
        return decodeRawBitmap(raw.data(), inflateInto(raw.data()), info);
    }
    // The rows are stored as the bitmap keeps them: the stream is inflated into one block whose
    // rows become the bitmap's own, starting 64-byte aligned; nothing is copied. The alpha
    // plane, after them, is copied out to a plane of its own.
    const size_t pad = (64 - h.headerSize % 64) % 64;
    auto buffer = std::make_shared<PixelBuffer>(pad + capacity, pad + h.headerSize, size_t(pixelBytes));
    uint8_t* raw = buffer->block() + pad;
    const size_t got = inflateInto(raw);
    const RawHeader g = parseHeader(raw, got);
    if (g.headerSize != h.headerSize || g.width != h.width || g.height != h.height || g.format != h.format ||
        g.rowBytes != h.rowBytes || pixelBytes + 1 > got - h.headerSize)
        corrupt();
    Bitmap b(h.width, h.height, h.format, std::move(buffer));
    b.setFull(g.full);
    if (g.paletteCount > 0) {
        QVector<QRgb> pal(std::min(g.paletteCount, 256));
        for (int i = 0; i < pal.size(); ++i)
            pal[i] = qRgb(g.palette[3 * i + 2], g.palette[3 * i + 1], g.palette[3 * i]);
        b.setPalette(pal);
    }
    size_t pos = h.headerSize + size_t(pixelBytes);
    if (raw[pos++] != 0) {
        const uint64_t alphaBytes = uint64_t(g.alphaRowBytes) * uint64_t(g.height);
        if (alphaBytes + 1 > got - pos) corrupt();
        Bitmap a(g.width, g.height, PixelFormat::ie8g, Init::Uninitialized);
        copyRows(a, raw + pos, g.alphaRowBytes);
        a.setFull(raw[pos + size_t(alphaBytes)] != 0);
        b.setAlpha(a);
        // The copied plane's pages in the block are not needed any more.
        const uintptr_t from = (reinterpret_cast<uintptr_t>(raw + pos) + 4095) & ~uintptr_t(4095);
        const uintptr_t to = reinterpret_cast<uintptr_t>(raw + pos + size_t(alphaBytes)) & ~uintptr_t(4095);
        if (to > from && alphaBytes >= PixelAllocator::kLargeThreshold)
            madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
    }
    if (info) *info = g.info;
    return b;
}

RawBitmapShape rawBitmapShape(const uint8_t* data, size_t size, bool compressed) {
    std::vector<uint8_t> head;
    const RawHeader h = compressed ? inflateHeader(data, size, head) : parseHeader(data, size);
    RawBitmapShape s;
    s.width = h.width;
    s.height = h.height;
    s.format = h.format;
    if (!compressed) {
        // The alpha flag follows the rows; a payload too short for them says nothing.
        const uint64_t at = h.headerSize + uint64_t(h.rowBytes) * uint64_t(h.height);
        if (at < size) s.alpha = data[at] != 0 ? 1 : 0;
    }
    return s;
}

} // namespace kv::imaging
