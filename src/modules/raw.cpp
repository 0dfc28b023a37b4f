// LibRaw behind the engine's rawreader.h, loaded on first use.
#include "imaging/io/moduletables.h"
#include "imaging/bitmap/resample.h"
#include "imaging/io/iolimits.h"
#include "imaging/io/jpegcodec.h"
#include "imaging/io/metadata.h"

#include <QDateTime>
#include <QFile>
#include <libraw/libraw.h>

namespace kv::imaging {

namespace {

// Throws an ImagingError naming the file and LibRaw's text for the error code.
[[noreturn]] void fail(const QString& path, int code) {
    throw ImagingError(QStringLiteral("Cannot decode the RAW file \"%1\": %2")
                           .arg(path, QString::fromLatin1(libraw_strerror(code)))
                           .toStdString());
}

// Bitmap of a processed LibRaw image (8 or 16 bits, 1 or 3 colours).
Bitmap fromProcessed(const libraw_processed_image_t* img) {
    // A JPEG thumbnail is handed to the JPEG decoder as it is.
    if (img->type == LIBRAW_IMAGE_JPEG) return decodeJpeg(img->data, img->data_size);
    const int w = img->width, h = img->height;
    // The check uses 24 bits a pixel, matching the bitmaps built below.
    checkDecodeSize(w, h, 24, QStringLiteral("RAW"));
    const bool grey = img->colors == 1;
    Bitmap out(w, h, grey ? PixelFormat::ie8g : PixelFormat::ie24RGB, Init::Uninitialized);
    const int c = img->colors;
    for (int y = 0; y < h; ++y) {
        uint8_t* d = out.scanline(y);
        // 16-bit samples keep only their high byte: 0xABCD becomes 0xAB.
        if (img->bits == 16) {
            const auto* s = reinterpret_cast<const uint16_t*>(img->data) + size_t(y) * size_t(w) * size_t(c);
            // Source pixels are c samples apart and in R, G, B order. They are written blue first,
            // the byte order ie24RGB uses here.
            for (int x = 0; x < w; ++x) {
                if (grey) d[x] = uint8_t(s[x] >> 8);
                else { d[3 * x] = uint8_t(s[c * x + 2] >> 8); d[3 * x + 1] = uint8_t(s[c * x + 1] >> 8); d[3 * x + 2] = uint8_t(s[c * x] >> 8); }
            }
        } else {
            const uint8_t* s = img->data + size_t(y) * size_t(w) * size_t(c);
            for (int x = 0; x < w; ++x) {
                if (grey) d[x] = s[x];
                else { d[3 * x] = s[c * x + 2]; d[3 * x + 1] = s[c * x + 1]; d[3 * x + 2] = s[c * x]; }
            }
        }
    }
    return out;
}

// "Auto Adjust Colors": stretch each channel between its 0.1 % and 99.9 % points.
void autoAdjustColors(Bitmap& b) {
    // Only 24-bit colour is adjusted. Grey and other formats are returned unchanged.
    if (b.format() != PixelFormat::ie24RGB) return;
    const int w = b.width(), h = b.height();
    for (int c = 0; c < 3; ++c) {
        std::array<uint64_t, 256> hist{};
        for (int y = 0; y < h; ++y) {
            const uint8_t* s = b.constScanline(y);
            for (int x = 0; x < w; ++x) ++hist[s[3 * x + c]];
        }
        // For a 1000×1000 image, cut is 1000, so up to 1000 pixels in each tail may be clipped.
        const uint64_t total = uint64_t(w) * uint64_t(h), cut = total / 1000;
        int lo = 0, hi = 255;
        // lo moves up while the running count from the dark end stays within cut. hi does the same
        // from the bright end.
        for (uint64_t acc = 0; lo < 255 && (acc += hist[size_t(lo)]) <= cut;) ++lo;
        for (uint64_t acc = 0; hi > 0 && (acc += hist[size_t(hi)]) <= cut;) --hi;
        // A channel whose kept range has no width, such as a flat colour, is left as it is.
        if (hi <= lo) continue;
        std::array<uint8_t, 256> lut{};
        // For example, with lo = 10 and hi = 245, value 128 maps to 118 × 255 / 235 = 128, values
        // at or below 10 map to 0, and values at or above 245 map to 255.
        for (int i = 0; i < 256; ++i) lut[size_t(i)] = uint8_t(std::clamp((i - lo) * 255 / (hi - lo), 0, 255));
        for (int y = 0; y < h; ++y) {
            uint8_t* d = b.scanline(y);
            for (int x = 0; x < w; ++x) d[3 * x + c] = lut[d[3 * x + c]];
        }
    }
}

// Decodes the smallest preview embedded in the file, going through the JPEG decoder when its MIME
// type says JPEG and through QImage otherwise. It returns a null bitmap when no preview exists or
// decoding fails.
Bitmap embeddedPreview(const QString& path) {
    QString mime;
    const QByteArray data = smallestEmbeddedPreview(path, &mime);
    if (data.isEmpty()) return {};
    try {
        if (mime == "image/jpeg") return decodeJpeg(reinterpret_cast<const uint8_t*>(data.constData()), size_t(data.size()));
        return Bitmap::fromQImage(QImage::fromData(data));
    } catch (const ImagingError&) {
        // Decode failures become a null bitmap, so callers can move on to the next source.
        return {};
    }
}

// Opens a RAW file with LibRaw and fills p with camera, lens, shot details and pre-rotation size.
// When asked, it returns a preview; otherwise it develops the image at 8 bits.
Bitmap decodeRaw(const QString& path, IOParams& p) {
    auto raw = std::make_unique<LibRaw>(0);
    auto& o = raw->imgdata.params;
    o.four_color_rgb = p.RAW_FourColorRGB;
    // Quick interpolation forces quality 0. Otherwise the setting is clamped to 0–4.
    o.user_qual = p.RAW_QuickInterpolate ? 0 : std::clamp(p.RAW_Interpolation, 0, 4);
    o.use_auto_wb = p.RAW_UseAutoWB;
    o.use_camera_wb = p.RAW_UseCameraWB;
    // LibRaw takes the power as a reciprocal: a gamma of 2.222 gives 0.45. A non-positive setting
    // falls back to 2.222.
    o.gamm[0] = p.RAW_Gamma > 0 ? 1.0 / p.RAW_Gamma : 1.0 / 2.222;
    o.gamm[1] = p.RAW_GammaToeSlope;
    // LibRaw's flag is negated, so turning auto-brightness on sets no_auto_bright to 0.
    o.no_auto_bright = p.RAW_AutoBright ? 0 : 1;
    o.bright = float(p.RAW_Bright > 0 ? p.RAW_Bright : 1.0);
    o.output_color = std::clamp(p.RAW_OutputColorSpace, 0, 5);
    o.highlight = std::clamp(p.RAW_Highlight, 0, 9);
    o.half_size = p.RAW_HalfSize;
    o.aber[0] = p.RAW_RedScale > 0 ? p.RAW_RedScale : 1.0;
    o.aber[2] = p.RAW_BlueScale > 0 ? p.RAW_BlueScale : 1.0;
    // -1 lets LibRaw apply the file's orientation, and 0 keeps the sensor orientation.
    o.user_flip = p.EnableAdjustOrientation ? -1 : 0;
    // Processed output is 8 bits a sample, which fromProcessed also accepts.
    o.output_bps = 8;

    int rc = raw->open_file(QFile::encodeName(path).constData());
    if (rc != LIBRAW_SUCCESS) fail(path, rc);
    const auto& s = raw->imgdata.sizes;
    // LibRaw's working image (four 16-bit values a pixel) and its processed copy.
    checkDecodeSize(s.width, s.height, 24, QStringLiteral("RAW"), uint64_t(s.width) * s.height * 14);

    // Shot metadata, also for the dialog's panel.
    const auto& id = raw->imgdata.idata;
    // trimmed removes the stray space when make or model is empty.
    p.rawCamera = QStringLiteral("%1 %2").arg(QString::fromLatin1(id.make), QString::fromLatin1(id.model)).trimmed();
    const auto& lens = raw->imgdata.lens;
    p.rawLens = QStringLiteral("%1 %2").arg(QString::fromLatin1(lens.LensMake), QString::fromLatin1(lens.Lens)).trimmed();
    p.rawAperture = raw->imgdata.other.aperture;
    p.rawFocalLength = raw->imgdata.other.focal_len;
    // A zero timestamp leaves the date empty.
    p.rawDateTime = raw->imgdata.other.timestamp > 0
                        ? QDateTime::fromSecsSinceEpoch(raw->imgdata.other.timestamp).toString("yyyy:MM:dd HH:mm:ss")
                        : QString();
    // With bit 4 of flip set the frame is turned a quarter, so width and height swap: a 6000×4000
    // sensor with flip 6 reports 4000×6000.
    p.originalWidth = (s.flip & 4) ? s.height : s.width;
    p.originalHeight = (s.flip & 4) ? s.width : s.height;

    Bitmap out;
    if (p.GetThumbnail || p.RAW_GetEmbeddedJpeg) {
        // The thumbnail is the smallest preview the file holds; the embedded JPEG is LibRaw's
        // (usually the largest). Each falls back on the other.
        if (p.GetThumbnail) out = embeddedPreview(path);
        // LibRaw's own thumbnail is tried when no embedded preview was found or none was asked
        // for.
        if (out.isNull() && raw->unpack_thumb() == LIBRAW_SUCCESS) {
            int err = 0;
            if (libraw_processed_image_t* t = raw->dcraw_make_mem_thumb(&err)) {
                try {
                    out = fromProcessed(t);
                } catch (const ImagingError&) {
                }
                // The memory LibRaw allocated is freed whether or not conversion succeeded.
                LibRaw::dcraw_clear_mem(t);
            }
        }
        // When only the embedded JPEG was requested, the smallest preview is the fallback.
        if (out.isNull()) out = embeddedPreview(path);
        // No usable preview: decode the image itself at half size.
        if (out.isNull()) o.half_size = 1;
    }
    // Reached for a normal decode, or when no preview could be produced.
    if (out.isNull()) {
        if ((rc = raw->unpack()) != LIBRAW_SUCCESS) fail(path, rc);
        if ((rc = raw->dcraw_process()) != LIBRAW_SUCCESS) fail(path, rc);
        int err = 0;
        libraw_processed_image_t* img = raw->dcraw_make_mem_image(&err);
        if (!img) fail(path, err);
        // img comes from LibRaw and is not owned by any object, so it is freed before a conversion
        // error propagates.
        try {
            out = fromProcessed(img);
        } catch (...) {
            LibRaw::dcraw_clear_mem(img);
            throw;
        }
        LibRaw::dcraw_clear_mem(img);
        // LibRaw halves only mosaic sensors; linear files are halved here so the option
        // means the same for every file.
        if (o.half_size && out.width() > p.originalWidth / 2 + 1 && out.width() > 1 && out.height() > 1)
            out = resample(out, std::max(1, out.width() / 2), std::max(1, out.height() / 2), rfFastLinear);
        // Colours are adjusted after any halving, so the histogram covers the final pixels.
        if (p.RAW_AutoAdjustColors) autoAdjustColors(out);
    }
    // The developed image is 8 bits; a grey result has one sample and any other has three.
    p.bitsPerSample = 8;
    p.samplesPerPixel = out.format() == PixelFormat::ie8g ? 1 : 3;
    return out;
}

// Fields follow RawModule's member order, since the initialisation is positional.
const RawModule kTable{{sizeof(RawModule)}, decodeRaw};

} // namespace

} // namespace kv::imaging

KV_MODULE_ENTRY(raw, kv::imaging::kTable)
