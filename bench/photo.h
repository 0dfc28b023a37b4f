#pragma once
// A synthetic photo for the benchmarks: smooth gradients and soft blobs with sensor-like
// noise, so it compresses like a photo does.
#include "imaging/bitmap/bitmap.h"
#include "imaging/image.h"

#include <QFile>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace kv::bench {

inline imaging::Bitmap photo(int w, int h, uint32_t seed) {
    using namespace kv::imaging;
    Bitmap b(w, h, PixelFormat::ie24RGB, Init::Uninitialized);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0, 1);
    const double fx = 2 + 4 * u(rng), fy = 2 + 4 * u(rng), ph = 6.28 * u(rng);
    uint32_t noise = seed * 2654435761u + 1;
    for (int y = 0; y < h; ++y) {
        uint8_t* row = b.scanline(y);
        const double vy = double(y) / h;
        for (int x = 0; x < w; ++x) {
            const double vx = double(x) / w;
            const double base = 0.5 + 0.25 * std::sin(fx * vx + ph) * std::cos(fy * vy) + 0.2 * (vx - vy);
            noise = noise * 1664525u + 1013904223u;
            const int n = int((noise >> 24) & 15) - 8;
            for (int c = 0; c < 3; ++c) {
                const double v = base * (0.8 + 0.1 * c) * 255 + n;
                row[3 * x + c] = uint8_t(std::clamp(v, 0.0, 255.0));
            }
        }
    }
    return b;
}

// Writes a 24-bit bitmap as binary PPM, the format every peer reads without a decoder of note.
inline void writePpm(const imaging::Bitmap& b, const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return;
    f.write(QStringLiteral("P6\n%1 %2\n255\n").arg(b.width()).arg(b.height()).toLatin1());
    std::vector<char> row(size_t(b.width()) * 3);
    for (int y = 0; y < b.height(); ++y) {
        const uint8_t* s = b.constScanline(y);
        for (int x = 0; x < b.width(); ++x) { // BGR in memory, RGB in the file
            row[size_t(3 * x)] = char(s[3 * x + 2]);
            row[size_t(3 * x + 1)] = char(s[3 * x + 1]);
            row[size_t(3 * x + 2)] = char(s[3 * x]);
        }
        f.write(row.data(), qint64(row.size()));
    }
}

// Four half-transparent 1500 x 1000 boxes stepping across a 6000 x 4000 canvas: the upper layers
// of the view benchmarks' five-layer document.
inline void addFourBoxes(imaging::Image& img) {
    for (int i = 0; i < 4; ++i) {
        const int l = img.layers.addImageLayer(1500, 1000);
        auto* layer = img.layers.layerAs<imaging::ImageLayer>(l);
        layer->bitmap.fill(qRgb(60 * i, 255 - 50 * i, 120));
        layer->setRect(QRectF(400 + 1100 * i, 500 + 700 * i, 1500, 1000));
        layer->opacity = 0.5;
    }
}

} // namespace kv::bench
