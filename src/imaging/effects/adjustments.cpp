/*
 * Colour adjustments that a bitmap region can take. Effects that change each channel by its value
 * alone derive from TableEffect: tables() samples map() into one lookup table per channel, 256 or
 * 65536 entries, and applyTables indexes them with each pixel. Equalize and auto-enhance build
 * their tables from channel histograms instead, and curves build each curve once per run. The
 * remaining effects compute every pixel in run() through forEachRgb, some going through HSL.
 * Formats that are not direct RGB are first converted to 48-bit RGB by runConverted.
 */
#include "imaging/effects/adjustments.h"

#include "imaging/effects/pixelloops.h"

#include <cmath>

namespace kv::imaging {

namespace {

double clamp01(double x) { return x < 0 ? 0 : (x > 1 ? 1 : x); }

// A lightness change of -100..100 percent: towards white for positive values (keeping the
// distance ratio to white), towards black for negative ones.
double shiftLightness(double l, double percent) {
    // Example: l = 0.4 at +50 gives 0.4 + 0.5 × 0.6 = 0.7; at -50 it gives 0.2.
    return percent >= 0 ? l + percent / 100 * (1 - l) : l * (1 + percent / 100);
}

template <class T> T toChannel(double v) {
    constexpr double m = fx::channelMax<T>();
    // Clamps to 0..channelMax and rounds half up, so 127.6 becomes 128 and -3 becomes 0.
    return T(v <= 0 ? 0 : (v >= m ? m : v + 0.5));
}

// Runs a per-pixel colour change written on values in 0..1.
template <class Fn> bool forEachNormalised(Bitmap& bmp, const QRect& region, Progress* progress, Fn&& fn) {
    return fx::forEachRgb(bmp, region, progress, [&](auto& r, auto& g, auto& b) {
        using T = std::remove_reference_t<decltype(r)>;
        constexpr double m = fx::channelMax<T>(), inv = 1.0 / m;
        double R = r * inv, G = g * inv, B = b * inv;
        // A false return leaves the pixel untouched instead of writing back rounded values.
        if (!fn(R, G, B)) return;
        r = toChannel<T>(R * m);
        g = toChannel<T>(G * m);
        b = toChannel<T>(B * m);
    });
}

// Monotone cubic Hermite interpolation (Fritsch and Carlson 1980).
class MonotoneCurve {
public:
    explicit MonotoneCurve(PointList pts) {
        std::stable_sort(pts.begin(), pts.end(), [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); });
        for (const QPointF& p : pts) {
            if (!m_x.empty() && p.x() == m_x.back()) m_y.back() = p.y(); // the later of equal x wins
            else {
                m_x.push_back(p.x());
                m_y.push_back(p.y());
            }
        }
        const size_t n = m_x.size();
        if (n < 2) return;
        std::vector<double> d(n - 1);
        for (size_t k = 0; k + 1 < n; ++k) d[k] = (m_y[k + 1] - m_y[k]) / (m_x[k + 1] - m_x[k]);
        m_m.assign(n, 0);
        m_m[0] = d[0];
        m_m[n - 1] = d[n - 2];
        // An interior tangent is zero at a peak or valley (secants of opposite sign or a zero
        // secant), else the mean of both secants; end tangents copy the nearest secant.
        for (size_t k = 1; k + 1 < n; ++k) m_m[k] = d[k - 1] * d[k] <= 0 ? 0 : (d[k - 1] + d[k]) / 2;
        for (size_t k = 0; k + 1 < n; ++k) {
            if (d[k] == 0) {
                m_m[k] = m_m[k + 1] = 0;
                continue;
            }
            const double a = m_m[k] / d[k], b = m_m[k + 1] / d[k], s = a * a + b * b;
            // Capping a² + b² at 9 keeps each segment's Hermite cubic monotone between its two
            // points.
            if (s > 9) {
                const double t = 3 / std::sqrt(s);
                m_m[k] = t * a * d[k];
                m_m[k + 1] = t * b * d[k];
            }
        }
    }

    double operator()(double x) const {
        const size_t n = m_x.size();
        // Fewer than two points leave values unchanged; outside the point range the end values
        // hold flat.
        if (n < 2) return x;
        if (x <= m_x.front()) return m_y.front();
        if (x >= m_x.back()) return m_y.back();
        // upper_bound gives the first x above the input, so k is the segment with m_x[k] ≤ x <
        // m_x[k + 1].
        const size_t k = size_t(std::upper_bound(m_x.begin(), m_x.end(), x) - m_x.begin()) - 1;
        const double h = m_x[k + 1] - m_x[k], t = (x - m_x[k]) / h, t2 = t * t, t3 = t2 * t;
        return (2 * t3 - 3 * t2 + 1) * m_y[k] + (t3 - 2 * t2 + t) * h * m_m[k] + (-2 * t3 + 3 * t2) * m_y[k + 1] +
               (t3 - t2) * h * m_m[k + 1];
    }

private:
    std::vector<double> m_x, m_y, m_m;
};

template <class T>
bool applyTables(Bitmap& bmp, const QRect& region, Progress* progress, const TableEffect::Tables& t) {
    const size_t size = t[0].size();
    std::array<std::vector<T>, 3> lut;
    for (int c = 0; c < 3; ++c) {
        lut[size_t(c)].resize(size);
        // Tables are indexed directly by channel value, so their size must cover the channel
        // range: run passes 65536 for 16-bit and 256 for 8-bit.
        for (size_t i = 0; i < size; ++i) lut[size_t(c)][i] = toChannel<T>(clamp01(t[size_t(c)][i]) * fx::channelMax<T>());
    }
    const T *lr = lut[0].data(), *lg = lut[1].data(), *lb = lut[2].data();
    return fx::forEachRgb(bmp, region, progress, [&](auto& r, auto& g, auto& b) {
        using U = std::remove_reference_t<decltype(r)>;
        r = U(lr[r]);
        g = U(lg[g]);
        b = U(lb[b]);
    });
}

// Cumulative counts of a histogram.
std::vector<uint64_t> cumulative(const std::vector<uint64_t>& h) {
    std::vector<uint64_t> c(h.size());
    uint64_t sum = 0;
    // The last entry is the total pixel count of the region.
    for (size_t i = 0; i < h.size(); ++i) c[i] = sum += h[i];
    return c;
}

} // namespace

// ---- helpers ------------------------------------------------------------------------------------
void rgbToHsl(double r, double g, double b, double& h, double& s, double& l) {
    const double mx = std::max({r, g, b}), mn = std::min({r, g, b}), d = mx - mn;
    l = (mx + mn) / 2;
    if (d <= 0) {
        h = s = 0;
        return;
    }
    s = l > 0.5 ? d / (2 - mx - mn) : d / (mx + mn);
    // Example: (1, 0, 0) gives h = 0, s = 1, l = 0.5; (0, 0, 1) has blue as maximum, so h = 4 × 60
    // = 240.
    if (mx == r) h = (g - b) / d + (g < b ? 6 : 0);
    else if (mx == g) h = (b - r) / d + 2;
    else h = (r - g) / d + 4;
    h *= 60;
}

void hslToRgb(double h, double s, double l, double& r, double& g, double& b) {
    if (s <= 0) {
        r = g = b = l;
        return;
    }
    const double q = l < 0.5 ? l * (1 + s) : l + s - l * s, p = 2 * l - q;
    const auto channel = [&](double t) {
        // Wraps t into 0..1, so hues past 360 or below 0 come round again.
        t = t - std::floor(t);
        if (t < 1.0 / 6) return p + (q - p) * 6 * t;
        if (t < 0.5) return q;
        if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
        return p;
    };
    const double hh = h / 360;
    // Example: h = 120, s = 1, l = 0.5 gives q = 1, p = 0; green reads t = 1/3, giving q = 1,
    // while red and blue give 0, so (0, 1, 0).
    r = channel(hh + 1.0 / 3);
    g = channel(hh);
    b = channel(hh - 1.0 / 3);
}

std::array<std::vector<uint64_t>, 3> channelHistograms(const Bitmap& bmp, const QRect& region) {
    const bool wide = bmp.format() == PixelFormat::ie48RGB;
    std::array<std::vector<uint64_t>, 3> h;
    for (auto& v : h) v.assign(wide ? 65536 : 256, 0);
    // 48-bit pixels are read as three 16-bit words in R, G, B order; 8-bit pixels are 3 or 4 bytes
    // with blue first, so p[2] is red. Rows run top to bottom inclusive.
    const int step = bmp.format() == PixelFormat::ie24RGB ? 3 : 4;
    for (int y = region.top(); y <= region.bottom(); ++y) {
        if (wide) {
            const auto* p = reinterpret_cast<const uint16_t*>(bmp.constScanline(y)) + size_t(region.x()) * 3;
            for (int x = 0; x < region.width(); ++x, p += 3) {
                ++h[0][p[0]];
                ++h[1][p[1]];
                ++h[2][p[2]];
            }
        } else {
            const uint8_t* p = bmp.constScanline(y) + size_t(region.x()) * size_t(step);
            for (int x = 0; x < region.width(); ++x, p += step) {
                ++h[0][p[2]];
                ++h[1][p[1]];
                ++h[2][p[0]];
            }
        }
    }
    return h;
}

// ---- table-driven -------------------------------------------------------------------------------
TableEffect::Tables TableEffect::tables(const Bitmap&, const QRect&, int size) const {
    Tables t;
    for (int c = 0; c < 3; ++c) {
        t[size_t(c)].resize(size_t(size));
        // Entry i stands for i / (size - 1): with 256 entries, x steps by 1/255.
        for (int i = 0; i < size; ++i) t[size_t(c)][size_t(i)] = map(c, double(i) / (size - 1));
    }
    return t;
}

bool TableEffect::run(Bitmap& bmp, const QRect& region, Progress* progress) const {
    // Any other direct-RGB format takes the 8-bit tables.
    if (!fx::isDirectRgb(bmp.format())) return runConverted(bmp, region, PixelFormat::ie48RGB, progress);
    if (bmp.format() == PixelFormat::ie48RGB)
        return applyTables<uint16_t>(bmp, region, progress, tables(bmp, region, 65536));
    return applyTables<uint8_t>(bmp, region, progress, tables(bmp, region, 256));
}

BrightnessContrastEffect::BrightnessContrastEffect() {
    addInt(QStringLiteral("brightness"), 0, -100, 100);
    addInt(QStringLiteral("contrast"), 0, -100, 100);
    addDouble(QStringLiteral("exposure"), 0.0, -5.0, 5.0);
}

double BrightnessContrastEffect::map(int, double x) const {
    const double c = intValue(QStringLiteral("contrast"));
    // Example: contrast 50 gives k = 1 / (1 - 50/101) ≈ 1.98, contrast -100 gives k = 0 and every
    // value becomes 0.5.
    const double k = c >= 0 ? 1 / (1 - c / 101) : 1 + c / 100;
    // Exposure scales by 2^exposure first, then brightness is added, then contrast stretches
    // around 0.5: exposure 1 turns 0.5 into 1.0.
    x = x * std::exp2(doubleValue(QStringLiteral("exposure"))) + intValue(QStringLiteral("brightness")) / 100.0;
    return clamp01((x - 0.5) * k + 0.5);
}

ColorBalanceEffect::ColorBalanceEffect() {
    addInt(QStringLiteral("red"), 0, -100, 100);
    addInt(QStringLiteral("green"), 0, -100, 100);
    addInt(QStringLiteral("blue"), 0, -100, 100);
}

double ColorBalanceEffect::map(int channel, double x) const {
    static const QString names[3] = {QStringLiteral("red"), QStringLiteral("green"), QStringLiteral("blue")};
    // Adds a fixed offset per channel: red +20 lifts every red value by 0.2.
    return clamp01(x + intValue(names[channel]) / 100.0);
}

LevelsEffect::LevelsEffect() {
    addChoice(QStringLiteral("channel"), {QStringLiteral("rgb"), QStringLiteral("red"), QStringLiteral("green"),
                                          QStringLiteral("blue")});
    addInt(QStringLiteral("in_black"), 0, 0, 255);
    addInt(QStringLiteral("in_white"), 255, 0, 255);
    addDouble(QStringLiteral("gamma"), 1.0, 0.1, 10.0);
    addInt(QStringLiteral("out_black"), 0, 0, 255);
    addInt(QStringLiteral("out_white"), 255, 0, 255);
}

double LevelsEffect::map(int channel, double x) const {
    const int which = choiceIndex(QStringLiteral("channel"));
    // Choice 0 ("rgb") changes all three channels; choices 1 to 3 change only their own channel.
    if (which != 0 && which != channel + 1) return x;
    const double ib = intValue(QStringLiteral("in_black")), iw = intValue(QStringLiteral("in_white"));
    const double ob = intValue(QStringLiteral("out_black")), ow = intValue(QStringLiteral("out_white"));
    const double v = x * 255;
    // Example: in_black 50, in_white 200, value 125 gives t = 0.5; when in_white ≤ in_black this
    // becomes a hard threshold at in_black.
    double t = iw > ib ? clamp01((v - ib) / (iw - ib)) : (v > ib ? 1.0 : 0.0);
    // Gamma 2 turns t = 0.25 into 0.5, lifting mid-tones.
    t = std::pow(t, 1 / doubleValue(QStringLiteral("gamma")));
    return clamp01((ob + t * (ow - ob)) / 255);
}

CurveEffect::CurveEffect() {
    const PointList identity{{0, 0}, {255, 255}};
    for (const char* name : {"rgb", "red", "green", "blue"}) addPoints(QString::fromLatin1(name), identity, 0, 255);
}

double CurveEffect::interpolate(const PointList& points, double x) { return MonotoneCurve(points)(x); }

double CurveEffect::map(int channel, double x) const {
    static const QString names[3] = {QStringLiteral("red"), QStringLiteral("green"), QStringLiteral("blue")};
    // The channel's own curve runs first and the "rgb" curve on its result.
    const double v = interpolate(pointsValue(names[channel]), x * 255);
    return clamp01(interpolate(pointsValue(QStringLiteral("rgb")), v) / 255);
}

TableEffect::Tables CurveEffect::tables(const Bitmap&, const QRect&, int size) const {
    // Builds each curve once per table instead of once per entry as map() does, in the same order.
    const MonotoneCurve all(pointsValue(QStringLiteral("rgb")));
    Tables t;
    int c = 0;
    for (const char* name : {"red", "green", "blue"}) {
        const MonotoneCurve own(pointsValue(QString::fromLatin1(name)));
        t[size_t(c)].resize(size_t(size));
        for (int i = 0; i < size; ++i) t[size_t(c)][size_t(i)] = clamp01(all(own(255.0 * i / (size - 1))) / 255);
        ++c;
    }
    return t;
}

// ---- depending on the image ---------------------------------------------------------------------
EqualizeEffect::EqualizeEffect() { addInt(QStringLiteral("amount"), 100, 0, 100); }

TableEffect::Tables EqualizeEffect::tables(const Bitmap& bmp, const QRect& region, int size) const {
    const auto hist = channelHistograms(bmp, region);
    const double amount = intValue(QStringLiteral("amount")) / 100.0;
    Tables t;
    for (size_t c = 0; c < 3; ++c) {
        const std::vector<uint64_t> cdf = cumulative(hist[c]);
        const uint64_t total = cdf.back();
        uint64_t first = 0;
        for (uint64_t v : cdf)
            if (v) {
                first = v;
                break;
            }
        t[c].resize(size_t(size));
        for (int i = 0; i < size; ++i) {
            const double x = double(i) / (size - 1);
            // Example: 8-bit values 10, 10, 20, 30 give cdf 2 at 10, first = 2, total = 4, so 10
            // maps to 0, 20 to 0.5 and 30 to 1. min keeps empty bins before the first from going
            // below zero; a channel with one value keeps identity.
            const double e = total > first ? clamp01(double(cdf[size_t(i)] - std::min(cdf[size_t(i)], first)) / double(total - first)) : x;
            t[c][size_t(i)] = x + (e - x) * amount;
        }
    }
    return t;
}

AutoEnhanceEffect::AutoEnhanceEffect() {
    addDouble(QStringLiteral("clip"), 0.5, 0.0, 10.0);
    addInt(QStringLiteral("strength"), 100, 0, 100);
}

TableEffect::Tables AutoEnhanceEffect::tables(const Bitmap& bmp, const QRect& region, int size) const {
    const auto hist = channelHistograms(bmp, region);
    // Clip is a percent per end: 0.5 means 0.005 of the pixels.
    const double clip = doubleValue(QStringLiteral("clip")) / 100, strength = intValue(QStringLiteral("strength")) / 100.0;
    Tables t;
    for (size_t c = 0; c < 3; ++c) {
        const std::vector<uint64_t> cdf = cumulative(hist[c]);
        const double total = double(cdf.back());
        int lo = 0, hi = size - 1;
        while (lo < size - 1 && double(cdf[size_t(lo)]) <= clip * total) ++lo;
        while (hi > 0 && double(cdf[size_t(hi - 1)]) >= (1 - clip) * total) --hi;
        t[c].resize(size_t(size));
        for (int i = 0; i < size; ++i) {
            const double x = double(i) / (size - 1);
            // An empty region leaves lo past hi, and the table stays identity.
            const double e = hi > lo ? clamp01(double(i - lo) / (hi - lo)) : x;
            t[c][size_t(i)] = x + (e - x) * strength;
        }
    }
    return t;
}

// ---- per pixel ----------------------------------------------------------------------------------
TempTintSatEffect::TempTintSatEffect() {
    addInt(QStringLiteral("temperature"), 0, -100, 100);
    addInt(QStringLiteral("tint"), 0, -100, 100);
    addInt(QStringLiteral("saturation"), 0, -100, 100);
}

bool TempTintSatEffect::run(Bitmap& bmp, const QRect& region, Progress* progress) const {
    if (!fx::isDirectRgb(bmp.format())) return runConverted(bmp, region, PixelFormat::ie48RGB, progress);
    const double t = intValue(QStringLiteral("temperature")) / 100.0, tint = intValue(QStringLiteral("tint")) / 100.0;
    // Temperature +100 lifts red and lowers blue by 30 percent; positive tint lowers green.
    const double gr = 1 + 0.3 * t, gg = 1 - 0.3 * tint, gb = 1 - 0.3 * t;
    const double s = 1 + intValue(QStringLiteral("saturation")) / 100.0;
    return fx::forEachRgb(bmp, region, progress, [&](auto& r, auto& g, auto& b) {
        using T = std::remove_reference_t<decltype(r)>;
        const double R = r * gr, G = g * gg, B = b * gb;
        // Saturation scales distance from Rec. 601 luma, so -100 turns every pixel grey.
        const double y = 0.299 * R + 0.587 * G + 0.114 * B;
        r = toChannel<T>(y + (R - y) * s);
        g = toChannel<T>(y + (G - y) * s);
        b = toChannel<T>(y + (B - y) * s);
    });
}

HslRangeEffect::HslRangeEffect() {
    addInt(QStringLiteral("hue"), 0, -180, 180);
    addInt(QStringLiteral("saturation"), 0, -100, 100);
    addInt(QStringLiteral("lightness"), 0, -100, 100);
    addInt(QStringLiteral("range_start"), 0, 0, 360);
    addInt(QStringLiteral("range_end"), 360, 0, 360);
    addInt(QStringLiteral("feather"), 0, 0, 180);
}

bool HslRangeEffect::run(Bitmap& bmp, const QRect& region, Progress* progress) const {
    if (!fx::isDirectRgb(bmp.format())) return runConverted(bmp, region, PixelFormat::ie48RGB, progress);
    const double dh = intValue(QStringLiteral("hue")), ds = intValue(QStringLiteral("saturation")) / 100.0;
    const double dl = intValue(QStringLiteral("lightness"));
    const double from = intValue(QStringLiteral("range_start")), to = intValue(QStringLiteral("range_end"));
    const double feather = intValue(QStringLiteral("feather"));
    // A span of 360 degrees or more means every hue, even grey pixels, whose hue reads as 0.
    const bool everyHue = std::abs(to - from) >= 360;
    // How much of the change a hue takes: 1 inside the range, fading to 0 over `feather` degrees.
    const auto weight = [&](double h) {
        if (everyHue) return 1.0;
        // When from > to the range wraps through 0, so 330..30 covers the reds.
        const bool inside = from <= to ? (h >= from && h <= to) : (h >= from || h <= to);
        if (inside) return 1.0;
        if (feather <= 0) return 0.0;
        const auto arc = [](double a, double b) {
            const double d = std::fmod(std::abs(a - b), 360.0);
            return std::min(d, 360 - d);
        };
        // Example: range 0..60, feather 30, hue 75 is 15 degrees from 60, giving weight 0.5.
        return std::max(0.0, 1 - std::min(arc(h, from), arc(h, to)) / feather);
    };
    return forEachNormalised(bmp, region, progress, [&](double& r, double& g, double& b) {
        double h, s, l;
        rgbToHsl(r, g, b, h, s, l);
        const double w = weight(h);
        if (w <= 0) return false;
        // Adding 360 keeps fmod's argument positive, since the shift is at least -180.
        h = std::fmod(h + w * dh + 360, 360.0);
        s = clamp01(s * (1 + w * ds));
        l = clamp01(shiftLightness(l, w * dl));
        hslToRgb(h, s, l, r, g, b);
        return true;
    });
}

ColorizeEffect::ColorizeEffect() {
    addInt(QStringLiteral("hue"), 30, 0, 360);
    addInt(QStringLiteral("saturation"), 50, 0, 100);
    addInt(QStringLiteral("lightness"), 0, -100, 100);
}

bool ColorizeEffect::run(Bitmap& bmp, const QRect& region, Progress* progress) const {
    if (!fx::isDirectRgb(bmp.format())) return runConverted(bmp, region, PixelFormat::ie48RGB, progress);
    const double h = intValue(QStringLiteral("hue")), s = intValue(QStringLiteral("saturation")) / 100.0;
    const double dl = intValue(QStringLiteral("lightness"));
    return forEachNormalised(bmp, region, progress, [&](double& r, double& g, double& b) {
        // Lightness comes from Rec. 601 luma, so hue and saturation are replaced while brightness
        // is kept.
        const double l = clamp01(shiftLightness(0.299 * r + 0.587 * g + 0.114 * b, dl));
        hslToRgb(h, s, l, r, g, b);
        return true;
    });
}

GrayscaleBalanceEffect::GrayscaleBalanceEffect() {
    addInt(QStringLiteral("red"), 30, -200, 300);
    addInt(QStringLiteral("green"), 59, -200, 300);
    addInt(QStringLiteral("blue"), 11, -200, 300);
}

bool GrayscaleBalanceEffect::run(Bitmap& bmp, const QRect& region, Progress* progress) const {
    if (!fx::isDirectRgb(bmp.format())) return runConverted(bmp, region, PixelFormat::ie48RGB, progress);
    const double wr = intValue(QStringLiteral("red")) / 100.0, wg = intValue(QStringLiteral("green")) / 100.0,
                 wb = intValue(QStringLiteral("blue")) / 100.0;
    return fx::forEachRgb(bmp, region, progress, [&](auto& r, auto& g, auto& b) {
        using T = std::remove_reference_t<decltype(r)>;
        // Weights are not normalised: their sum can pass 1 or go negative, and toChannel clamps.
        // Example: defaults on (200, 100, 50) give 60 + 59 + 5.5 = 124.5, written as 125.
        r = g = b = toChannel<T>(wr * r + wg * g + wb * b);
    });
}

ReplaceColorEffect::ReplaceColorEffect() {
    addColor(QStringLiteral("from"), QColor(255, 0, 0));
    addColor(QStringLiteral("to"), QColor(0, 0, 255));
    addInt(QStringLiteral("tolerance"), 40, 0, 255);
}

bool ReplaceColorEffect::run(Bitmap& bmp, const QRect& region, Progress* progress) const {
    if (!fx::isDirectRgb(bmp.format())) return runConverted(bmp, region, PixelFormat::ie48RGB, progress);
    const QColor from = colorValue(QStringLiteral("from")), to = colorValue(QStringLiteral("to"));
    const double tol = intValue(QStringLiteral("tolerance"));
    return fx::forEachRgb(bmp, region, progress, [&](auto& r, auto& g, auto& b) {
        using T = std::remove_reference_t<decltype(r)>;
        constexpr double k = fx::channelMax<T>() / 255.0; // 8-bit units to channel units
        const double dr = r / k - from.red(), dg = g / k - from.green(), db = b / k - from.blue();
        // Tolerance is in 8-bit units and compares the largest single channel difference.
        if (std::max({std::abs(dr), std::abs(dg), std::abs(db)}) > tol) return;
        // The offset from the source colour is kept, so shading carries over: (250, 10, 0) against
        // red gives (-5, 10, 255) and stores (0, 10, 255).
        r = toChannel<T>((to.red() + dr) * k);
        g = toChannel<T>((to.green() + dg) * k);
        b = toChannel<T>((to.blue() + db) * k);
    });
}

} // namespace kv::imaging
