/*
 * Reduces a bitmap to a palette image of at most `maxColors` entries. Pixels are first converted
 * to ie24RGB and counted per distinct colour. If there are few enough colours, each one becomes a
 * palette entry. Otherwise median cut splits the colour list into boxes, and each box's
 * count-weighted mean becomes an entry. Every pixel is then mapped to its nearest entry through a
 * per-colour cache.
 */
#include "imaging/bitmap/quantize.h"

#include "imaging/bitmap/bitmap.h"

#include <algorithm>
#include <array>
#include <unordered_map>

namespace kv::imaging {

// Squared RGB distance, ignoring alpha; a tie keeps the lower index, an exact match ends the
// search, and an empty palette yields 0.
int nearestPaletteIndex(const QVector<QRgb>& palette, QRgb c) {
    int best = 0;
    int bestD = INT32_MAX;
    for (int i = 0; i < palette.size(); ++i) {
        const int dr = qRed(palette[i]) - qRed(c), dg = qGreen(palette[i]) - qGreen(c),
                  db = qBlue(palette[i]) - qBlue(c);
        const int d = dr * dr + dg * dg + db * db;
        if (d < bestD) {
            bestD = d;
            best = i;
            if (d == 0) break;
        }
    }
    return best;
}

namespace {
// A range of the colour list; the boxes partition it, so a split re-sorts only its own range, and
// the vector must not be resized while boxes hold iterators.
struct Box {
    std::vector<std::pair<uint32_t, uint32_t>>::iterator begin, end; // (rgb, count)
    uint64_t pixels() const {
        uint64_t n = 0;
        for (auto it = begin; it != end; ++it) n += it->second;
        return n;
    }
};
// Channel 0 is red, 1 green, 2 blue of a 0xRRGGBB key.
int channel(uint32_t rgb, int c) { return int((rgb >> (16 - 8 * c)) & 0xff); }
} // namespace

Bitmap quantizeTo8p(const Bitmap& src, int maxColors) {
    maxColors = std::clamp(maxColors, 2, 256);
    const Bitmap rgb = src.format() == PixelFormat::ie24RGB ? src : src.convertedTo(PixelFormat::ie24RGB);
    const int w = rgb.width(), h = rgb.height();
    std::unordered_map<uint32_t, uint32_t> hist;
    for (int y = 0; y < h; ++y) {
        // ie24RGB stores blue first, so byte 2 becomes the top (red) byte of the key.
        const uint8_t* s = rgb.constScanline(y);
        for (int x = 0; x < w; ++x) ++hist[(uint32_t(s[3 * x + 2]) << 16) | (uint32_t(s[3 * x + 1]) << 8) | s[3 * x]];
    }
    std::vector<std::pair<uint32_t, uint32_t>> colors(hist.begin(), hist.end());
    QVector<QRgb> palette;
    if (int(colors.size()) <= maxColors) {
        // Sorting by key gives the exact palette a fixed order.
        std::sort(colors.begin(), colors.end());
        for (auto& c : colors) palette.push_back(0xff000000u | c.first);
    } else {
        std::vector<Box> boxes{{colors.begin(), colors.end()}};
        while (int(boxes.size()) < maxColors) {
            // Split the box with the most pixels along its widest channel, at the pixel median.
            size_t pick = boxes.size();
            uint64_t most = 0;
            for (size_t i = 0; i < boxes.size(); ++i) {
                // A box with a single colour cannot be split.
                if (boxes[i].end - boxes[i].begin < 2) continue;
                const uint64_t n = boxes[i].pixels();
                if (n > most) { most = n; pick = i; }
            }
            if (pick == boxes.size()) break;
            Box b = boxes[pick];
            int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
            for (auto it = b.begin; it != b.end; ++it)
                for (int c = 0; c < 3; ++c) {
                    lo[c] = std::min(lo[c], channel(it->first, c));
                    hi[c] = std::max(hi[c], channel(it->first, c));
                }
            int ch = 0;
            for (int c = 1; c < 3; ++c) if (hi[c] - lo[c] > hi[ch] - lo[ch]) ch = c;
            std::sort(b.begin, b.end, [ch](auto& a, auto& bb) { return channel(a.first, ch) < channel(bb.first, ch); });
            // Example: counts 5,1,1,1 give most 8 and half 4; 5 already exceeds 4, so mid stays at
            // begin and is stepped once, splitting into {5} and {1,1,1}.
            uint64_t half = most / 2, acc = 0;
            auto mid = b.begin;
            while (mid != b.end && acc + mid->second <= half) acc += (mid++)->second;
            // These two steps keep both halves non-empty.
            if (mid == b.begin) ++mid;
            if (mid == b.end) --mid;
            boxes[pick] = {b.begin, mid};
            boxes.push_back({mid, b.end});
        }
        for (const Box& b : boxes) {
            uint64_t s[3] = {0, 0, 0}, n = 0;
            for (auto it = b.begin; it != b.end; ++it) {
                for (int c = 0; c < 3; ++c) s[c] += uint64_t(channel(it->first, c)) * it->second;
                n += it->second;
            }
            // Truncated mean; n is never 0 because every box holds at least one colour with a
            // count of at least 1.
            palette.push_back(qRgb(int(s[0] / n), int(s[1] / n), int(s[2] / n)));
        }
    }
    Bitmap out(w, h, PixelFormat::ie8p, Init::Uninitialized);
    out.setPalette(palette);
    // Each distinct colour is searched once; it gets the nearest entry, which may be the mean of a
    // different box than its own.
    std::unordered_map<uint32_t, uint8_t> cache;
    for (int y = 0; y < h; ++y) {
        const uint8_t* s = rgb.constScanline(y);
        uint8_t* d = out.scanline(y);
        for (int x = 0; x < w; ++x) {
            const uint32_t key = (uint32_t(s[3 * x + 2]) << 16) | (uint32_t(s[3 * x + 1]) << 8) | s[3 * x];
            auto it = cache.find(key);
            if (it == cache.end())
                it = cache.emplace(key, uint8_t(nearestPaletteIndex(palette, 0xff000000u | key))).first;
            d[x] = it->second;
        }
    }
    return out;
}

} // namespace kv::imaging
