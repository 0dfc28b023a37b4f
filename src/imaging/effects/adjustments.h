#pragma once
// The colour adjustments with parameters (docs/effects.md gives every formula). All keep the
// pixel format and the alpha plane; 8 and 16-bit RGB are worked on directly, other formats
// through 16-bit RGB.
#include "imaging/effects/imageeffect.h"

#include <array>
#include <vector>

namespace kv::imaging {

// An adjustment that is one table per colour channel (x in 0..1 → 0..1). Tables are built for
// the channel depth of the bitmap (256 or 65536 entries) and applied over the rows in parallel.
class TableEffect : public ImageEffect {
public:
    using Tables = std::array<std::vector<double>, 3>;
    // The value channel `c` (0 red, 1 green, 2 blue) takes, for an input x in 0..1.
    virtual double map(int channel, double x) const { Q_UNUSED(channel) return x; }
    // The tables for `bmp` (`size` entries per channel, values 0..1; entry i is input
    // i / (size - 1)). By default map() sampled; effects that depend on the image (equalization,
    // auto-enhancement) look at the region's histogram.
    virtual Tables tables(const Bitmap& bmp, const QRect& region, int size) const;

protected:
    bool run(Bitmap& bmp, const QRect& region, Progress* progress) const override;
};

template <class Derived, class Base> class EffectOf : public Base {
public:
    std::unique_ptr<ImageEffect> clone() const override {
        return std::make_unique<Derived>(static_cast<const Derived&>(*this));
    }
};

// Brightness, contrast and exposure (stops).
class BrightnessContrastEffect : public EffectOf<BrightnessContrastEffect, TableEffect> {
public:
    BrightnessContrastEffect();
    QString id() const override { return QStringLiteral("brightness_contrast"); }
    double map(int channel, double x) const override;
};

// Per-channel offsets of red, green and blue.
class ColorBalanceEffect : public EffectOf<ColorBalanceEffect, TableEffect> {
public:
    ColorBalanceEffect();
    QString id() const override { return QStringLiteral("color_balance"); }
    double map(int channel, double x) const override;
};

// Input black, white and gamma, output range; for all colour channels or one of them.
class LevelsEffect : public EffectOf<LevelsEffect, TableEffect> {
public:
    LevelsEffect();
    QString id() const override { return QStringLiteral("levels"); }
    double map(int channel, double x) const override;
};

// A monotone cubic curve through editable points, one for all channels and one per channel.
class CurveEffect : public EffectOf<CurveEffect, TableEffect> {
public:
    CurveEffect();
    QString id() const override { return QStringLiteral("curve"); }
    double map(int channel, double x) const override;
    Tables tables(const Bitmap& bmp, const QRect& region, int size) const override;
    // The curve through `points` (0..255 on both axes) at x (0..255): monotone cubic Hermite
    // (Fritsch–Carlson), flat beyond the end points; fewer than two points give the identity.
    static double interpolate(const PointList& points, double x);
};

// Histogram equalization of each colour channel over the region.
class EqualizeEffect : public EffectOf<EqualizeEffect, TableEffect> {
public:
    EqualizeEffect();
    QString id() const override { return QStringLiteral("equalize"); }
    Tables tables(const Bitmap& bmp, const QRect& region, int size) const override;
};

// Stretches each channel between its low and high percentiles (auto levels).
class AutoEnhanceEffect : public EffectOf<AutoEnhanceEffect, TableEffect> {
public:
    AutoEnhanceEffect();
    QString id() const override { return QStringLiteral("auto_enhance"); }
    Tables tables(const Bitmap& bmp, const QRect& region, int size) const override;
};

// White balance (temperature, tint) and saturation around Rec. 601 luma.
class TempTintSatEffect : public EffectBase<TempTintSatEffect> {
public:
    TempTintSatEffect();
    QString id() const override { return QStringLiteral("temp_tint_sat"); }

protected:
    bool run(Bitmap& bmp, const QRect& region, Progress* progress) const override;
};

// Hue shift, saturation and lightness for the hues of a range (feathered at its ends).
class HslRangeEffect : public EffectBase<HslRangeEffect> {
public:
    HslRangeEffect();
    QString id() const override { return QStringLiteral("hsl_range"); }

protected:
    bool run(Bitmap& bmp, const QRect& region, Progress* progress) const override;
};

// Gives every pixel one hue and saturation, keeping its luma as the lightness.
class ColorizeEffect : public EffectBase<ColorizeEffect> {
public:
    ColorizeEffect();
    QString id() const override { return QStringLiteral("colorize"); }

protected:
    bool run(Bitmap& bmp, const QRect& region, Progress* progress) const override;
};

// Grey from weighted red, green and blue (the weights in percent).
class GrayscaleBalanceEffect : public EffectBase<GrayscaleBalanceEffect> {
public:
    GrayscaleBalanceEffect();
    QString id() const override { return QStringLiteral("grayscale_balance"); }

protected:
    bool run(Bitmap& bmp, const QRect& region, Progress* progress) const override;
};

// Moves the colours near a picked colour (within a tolerance) to another, keeping their shading.
class ReplaceColorEffect : public EffectBase<ReplaceColorEffect> {
public:
    ReplaceColorEffect();
    QString id() const override { return QStringLiteral("replace_color"); }

protected:
    bool run(Bitmap& bmp, const QRect& region, Progress* progress) const override;
};

// HSL of normalised RGB (hue in degrees 0..360, saturation and lightness 0..1) and back.
void rgbToHsl(double r, double g, double b, double& h, double& s, double& l);
void hslToRgb(double h, double s, double l, double& r, double& g, double& b);

} // namespace kv::imaging

namespace kv::imaging {
// Histograms of the red, green and blue channels of `region` of a direct RGB bitmap: 256 bins
// for 8-bit channels, 65536 for 16-bit.
std::array<std::vector<uint64_t>, 3> channelHistograms(const Bitmap& bmp, const QRect& region);
} // namespace kv::imaging
