#pragma once
#include "imaging/effects/imageeffect.h"

namespace kv::imaging {

// Inverts every colour channel (alpha untouched). On grey formats it inverts the grey value;
// on CMYK and L*a*b* it inverts the colour the pixel shows.
class NegativeEffect : public EffectBase<NegativeEffect> {
public:
    QString id() const override { return QStringLiteral("negative"); }

protected:
    bool run(Bitmap& bmp, const QRect& region, Progress* progress) const override;
};

// Replaces each colour by its grey of the same luma (Rec. 601) and keeps the pixel format:
// an RGB image stays RGB with equal channels. Grey formats are already grey.
class GrayscaleEffect : public EffectBase<GrayscaleEffect> {
public:
    QString id() const override { return QStringLiteral("grayscale"); }

protected:
    bool run(Bitmap& bmp, const QRect& region, Progress* progress) const override;
};

} // namespace kv::imaging
