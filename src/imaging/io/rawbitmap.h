#pragma once
#include "imaging/layers/layer.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace kv::imaging {

// The raw bitmap of project files: a small header, the rows exactly as Bitmap keeps them
// (padded to 32 bits), then the optional alpha plane. Payload of compression codes -1 and -2.

inline constexpr char kRawBitmapMagic[] = "TIEBITMAPRAW";
constexpr int kRawBitmapMagicSize = 12;
// Header bytes before the rows, palette excluded.
constexpr size_t kRawBitmapFixedHeader = 75;
constexpr int kMaxRawPaletteEntries = 1 << 16;
// No deflate stream expands more than this; bounds the memory a payload can claim.
constexpr uint64_t kMaxDeflateRatio = 1032;

size_t rawBitmapSize(const Bitmap& b);
void encodeRawBitmap(const Bitmap& b, const ImageLayer::RawInfo& info, uint8_t* dst);
// Throws ImagingError on anything that does not fit `size` or the limits.
Bitmap decodeRawBitmap(const uint8_t* data, size_t size, ImageLayer::RawInfo* info = nullptr);

// Bytes in a block from the pixel allocator, shared by copies: freed blocks are reused, so
// one save after another writes into warm pages.
class PooledBytes {
public:
    PooledBytes() = default;
    explicit PooledBytes(size_t capacity); // size 0 until resized
    uint8_t* data() const { return m_block ? m_block->data : nullptr; }
    size_t size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    void resize(size_t n); // within the capacity

private:
    struct Block {
        explicit Block(size_t n);
        ~Block();
        uint8_t* data;
        size_t capacity;
    };
    std::shared_ptr<Block> m_block;
    size_t m_size = 0;
};

// zlib stream (RFC 1950) of the raw bitmap at kDeflateLevel, written by libdeflate.
PooledBytes compressRawBitmapPooled(const Bitmap& b, const ImageLayer::RawInfo& info);
QByteArray compressRawBitmap(const Bitmap& b, const ImageLayer::RawInfo& info);
// Inflates a zlib stream of a raw bitmap and decodes it; never allocates more than the
// header's dimensions and the stream's length allow.
Bitmap decompressRawBitmap(const uint8_t* data, size_t size, ImageLayer::RawInfo* info = nullptr);
// What a payload's header says, without its pixels. `alpha` is 1 or 0 when known, -1 when only
// the pixels could tell (in a zlib stream the alpha flag comes after all the rows).
struct RawBitmapShape {
    int width = 0, height = 0;
    PixelFormat format = PixelFormat::ieNull;
    int alpha = -1;
};
// Throws like the decoders when the header is damaged.
RawBitmapShape rawBitmapShape(const uint8_t* data, size_t size, bool compressed);
// Peak memory decoding a payload takes, from its header alone (throws like the decoders).
uint64_t rawBitmapDecodeBytes(const uint8_t* data, size_t size, bool compressed);

} // namespace kv::imaging
