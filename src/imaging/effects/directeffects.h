#pragma once
// Colour commands without a preview page: red-eye removal, black and white, channel swaps.
#include "imaging/effects/imageeffect.h"

namespace kv::imaging {

// Finds red pupils — round blobs of pixels much redder than green and blue — and takes the red
// out of them (red becomes the mean of green and blue: desaturated and darker).
class RedEyeEffect : public EffectBase<RedEyeEffect> {
public:
    RedEyeEffect();
    QString id() const override { return QStringLiteral("red_eye"); }

protected:
    bool run(Bitmap& bmp, const QRect& region, Progress* progress) const override;
};

// Black and white by a threshold on luma (-1: Otsu's threshold of the region) or by ordered
// dithering with an 8×8 Bayer matrix. The format is kept: every channel becomes 0 or its maximum.
class ConvertBWEffect : public EffectBase<ConvertBWEffect> {
public:
    ConvertBWEffect();
    QString id() const override { return QStringLiteral("convert_bw"); }
    // Otsu's threshold of an 8-bit histogram: the t that maximises the between-class variance
    // of [0, t] and [t + 1, 255].
    static int otsuThreshold(const std::vector<uint64_t>& histogram);

protected:
    bool run(Bitmap& bmp, const QRect& region, Progress* progress) const override;
};

// Rearranges red, green and blue. The channel format names, for the destination channels in the
// pixel memory order blue, green, red, the source channel each takes: "GBR" keeps red and
// exchanges green and blue (RGB->RBG).
class SwapChannelsEffect : public EffectBase<SwapChannelsEffect> {
public:
    // `result` is what RGB becomes, one of "RBG", "BGR", "BRG", "GRB", "GBR".
    explicit SwapChannelsEffect(const QString& result = QStringLiteral("BGR"));
    QString id() const override { return QStringLiteral("swap_") + m_result.toLower(); }
    QString result() const { return m_result; }
    QString channelFormat() const { return m_format; }
    // The five swaps in menu order, each with its channel format.
    static const QList<QPair<QString, QString>>& swaps();

protected:
    bool run(Bitmap& bmp, const QRect& region, Progress* progress) const override;

private:
    QString m_result, m_format;
};

} // namespace kv::imaging
