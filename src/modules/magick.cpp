// ImageMagick behind the engine's magickcodec.h, loaded on first use.
#include "imaging/io/iolimits.h"
#include "imaging/io/moduletables.h"

#include <Magick++.h>
#include <mutex>

namespace kv::imaging {

namespace {

// Runs ImageMagick's setup and sets its resource ceilings once per process, whichever thread
// arrives first. Every entry point below calls this before it touches ImageMagick, so the limits
// apply to the first decode as well.
void initMagick() {
    static std::once_flag once;
    std::call_once(once, [] {
        Magick::InitializeMagick(nullptr);
        // Our own ceilings; ImageMagick keeps the lower of these and the system policy.
        Magick::ResourceLimits::width(65535);
        Magick::ResourceLimits::height(65535);
        // The pixel-area and memory ceilings come from the engine's decode limits rather than from
        // fixed numbers.
        Magick::ResourceLimits::area(decodePixelLimit());
        Magick::ResourceLimits::memory(decodeBudget());
        // Memory-mapped and disk pixel caches are capped at 4 GiB (4 << 30) and 8 GiB (8 << 30).
        // listLength caps how many images one file may yield.
        Magick::ResourceLimits::map(4ull << 30);
        Magick::ResourceLimits::disk(8ull << 30);
        Magick::ResourceLimits::listLength(10000);
        // No time limit: ImageMagick counts it from its first use in the process, not per file,
        // and ends the whole program when it runs out.
        MagickCore::SetMagickResourceLimit(MagickCore::TimeResource, Magick::MagickSizeType(~0ULL >> 1));
        // Each ImageMagick operation runs on a single thread.
        MagickCore::SetMagickResourceLimit(MagickCore::ThreadResource, 1);
    });
}

// Turns a Magick++ exception into an ImagingError of the form "<what> <coder>: <reason>". A reason
// mentioning "not authorized" is replaced by a sentence naming the coder that the system policy
// blocks.
[[noreturn]] void rethrow(const char* coder, const std::exception& e, const char* what) {
    QString msg = QString::fromLocal8Bit(e.what());
    if (msg.contains("not authorized", Qt::CaseInsensitive))
        msg = QStringLiteral("the system's ImageMagick policy does not allow the %1 coder").arg(coder);
    throw ImagingError(QStringLiteral("%1 %2: %3").arg(what, coder, msg).toStdString());
}

// Forces the given coder. A "coder:" prefix on the filename, the magick field and affirm together
// tell ImageMagick not to detect the format from the bytes.
void setCoder(MagickCore::ImageInfo* info, const char* coder) {
    std::snprintf(info->filename, sizeof info->filename, "%s:", coder);
    std::snprintf(info->magick, sizeof info->magick, "%s", coder);
    info->affirm = MagickCore::MagickTrue;
}

// Copies an ImageMagick image into an 8-bit grey or BGR bitmap, with an alpha plane only where
// some pixel is not opaque. When info is non-null, it also fills the resolution, depth and channel
// count read from the image.
Bitmap toBitmap(Magick::Image& img, MagickFrameInfo* info) {
    const int w = int(img.columns()), h = int(img.rows());
    checkDecodeSize(w, h, 32, QString::fromStdString(img.magick()));
    const bool grey = img.type() == Magick::GrayscaleType || img.type() == Magick::BilevelType ||
                      img.colorSpace() == Magick::GRAYColorspace;
    const bool alpha = img.matte();
    if (info) {
        const Magick::Geometry d = img.density();
        // Pixels per centimetre become dots per inch. For example, 118.11 px/cm × 2.54 gives about
        // 300 dpi.
        double f = img.resolutionUnits() == Magick::PixelsPerCentimeterResolution ? 2.54 : 1.0;
        info->dpiX = d.width() * f;
        info->dpiY = d.height() * f;
        info->depth = int(img.depth());
        // A grey image with alpha reports 2 channels, and colour with alpha reports 4.
        info->channels = (grey ? 1 : 3) + (alpha ? 1 : 0);
    }
    // CMYK, log (Cineon, DPX) and other spaces are turned into sRGB values.
    const Magick::ColorspaceType cs = img.colorSpace();
    // The conversion must happen before the write below, because the "BGR" export gives raw
    // channel values of whatever space the image is in.
    if (cs != Magick::sRGBColorspace && cs != Magick::RGBColorspace && cs != Magick::GRAYColorspace &&
        cs != Magick::UndefinedColorspace)
        img.colorSpace(Magick::sRGBColorspace);
    Bitmap out(w, h, grey ? PixelFormat::ie8g : PixelFormat::ie24RGB, Init::Uninitialized);
    const size_t rowLen = size_t(w) * (grey ? 1 : 3);
    // ImageMagick fills one tightly packed buffer, which is then copied row by row, since a
    // scanline's layout need not match rowLen.
    std::vector<uint8_t> buf(rowLen * size_t(h));
    img.write(0, 0, size_t(w), size_t(h), grey ? "I" : "BGR", Magick::CharPixel, buf.data());
    for (int y = 0; y < h; ++y) std::memcpy(out.scanline(y), buf.data() + rowLen * size_t(y), rowLen);
    // The alpha channel goes through the same buffer, resized to one byte a pixel.
    if (alpha) {
        Bitmap a(w, h, PixelFormat::ie8g, Init::Uninitialized);
        buf.resize(size_t(w) * size_t(h));
        img.write(0, 0, size_t(w), size_t(h), "A", Magick::CharPixel, buf.data());
        for (int y = 0; y < h; ++y) std::memcpy(a.scanline(y), buf.data() + size_t(w) * size_t(y), size_t(w));
        out.setAlpha(a);
        out.updateAlphaFull();
        // A plane that is opaque everywhere is dropped, so callers see such images as having no
        // alpha.
        if (out.alphaIsFull()) out.removeAlpha();
    }
    return out;
}

// Builds an ImageMagick image from a bitmap. Grey formats become 8-bit grey and everything else
// 24-bit colour, with alpha interleaved only when the source's alpha plane is not fully opaque.
Magick::Image fromBitmap(const Bitmap& src) {
    const bool grey = src.format() == PixelFormat::ie8g || src.format() == PixelFormat::ie1g;
    const Bitmap b = grey ? src.convertedTo(PixelFormat::ie8g) : src.convertedTo(PixelFormat::ie24RGB);
    const bool alpha = src.hasAlpha() && !src.alphaIsFull();
    const int w = b.width(), h = b.height();
    // Bytes per pixel: grey 1 or 2, colour 3 or 4. For example, a 100×50 colour image with alpha
    // needs 100 × 50 × 4 = 20000 bytes.
    const int n = (grey ? 1 : 3) + (alpha ? 1 : 0);
    std::vector<uint8_t> buf(size_t(w) * size_t(h) * size_t(n));
    for (int y = 0; y < h; ++y) {
        const uint8_t* s = b.constScanline(y);
        // Alpha is read from the source, not from the converted copy b.
        const uint8_t* a = alpha ? src.alphaPlane()->constScanline(y) : nullptr;
        uint8_t* d = buf.data() + size_t(y) * size_t(w) * size_t(n);
        for (int x = 0; x < w; ++x) {
            if (grey) *d++ = s[x];
            else { *d++ = s[3 * x]; *d++ = s[3 * x + 1]; *d++ = s[3 * x + 2]; }
            if (a) *d++ = a[x];
        }
    }
    const char* map = grey ? (alpha ? "IA" : "I") : (alpha ? "BGRA" : "BGR");
    Magick::Image img(size_t(w), size_t(h), map, Magick::CharPixel, buf.data());
    // Marking the image grayscale lets the encoder store one channel instead of three equal ones.
    if (grey && !alpha) img.type(Magick::GrayscaleType);
    return img;
}

// Counts the images in a blob with PingBlob, which reads headers without decoding pixels. It
// throws when none are found, adding ImageMagick's reason only if that reason reached error
// severity.
int frameCount(const QByteArray& data, const char* coder) {
    initMagick();
    Magick::ReadOptions options;
    options.quiet(true);
    setCoder(options.imageInfo(), coder);
    MagickCore::ExceptionInfo* ex = MagickCore::AcquireExceptionInfo();
    MagickCore::Image* list = MagickCore::PingBlob(options.imageInfo(), data.constData(), size_t(data.size()), ex);
    const size_t n = list ? MagickCore::GetImageListLength(list) : 0;
    QString error;
    // The reason is copied before DestroyExceptionInfo frees it.
    if (!list && ex->severity >= MagickCore::ErrorException) error = QString::fromLocal8Bit(ex->reason ? ex->reason : "");
    if (list) MagickCore::DestroyImageList(list);
    MagickCore::DestroyExceptionInfo(ex);
    // A failed ping and an empty list both end here, so the function never returns 0.
    if (n == 0) throw ImagingError(QStringLiteral("Cannot read %1: %2").arg(coder, error).toStdString());
    return int(n);
}

// Decodes one zero-based frame. The frame is pinged first, so an oversized image is refused before
// ImageMagick allocates its pixel cache.
Bitmap readFrame(const QByteArray& data, const char* coder, int frame, MagickFrameInfo* info) {
    initMagick();
    try {
        Magick::Blob blob(data.constData(), size_t(data.size()));
        Magick::Image probe;
        probe.quiet(true);
        probe.magick(coder);
        // ping reads only the header of the first image, so the size check applies to that image's
        // dimensions.
        probe.ping(blob);
        // ImageMagick's own pixel cache (four 16-bit channels), then our bitmap.
        checkDecodeSize(int(probe.columns()), int(probe.rows()), 32, QString::fromLatin1(coder),
                        uint64_t(probe.columns()) * probe.rows() * 8);
        // Any frame after the first needs the whole list decoded.
        if (frame > 0) {
            // Not every coder honours a scene range: read them all and pick one.
            std::vector<Magick::Image> frames;
            Magick::ReadOptions options;
            options.quiet(true);
            setCoder(options.imageInfo(), coder);
            Magick::readImages(&frames, blob, options);
            // frame is zero-based but the message counts from one. Asking for frame 3 of a
            // three-frame file reports "there is no frame 4".
            if (size_t(frame) >= frames.size())
                throw ImagingError(QStringLiteral("%1: there is no frame %2").arg(coder).arg(frame + 1).toStdString());
            return toBitmap(frames[size_t(frame)], info);
        }
        Magick::Image img;
        img.quiet(true);
        img.magick(coder);
        // Scene 0 with a range of 1 asks the coder for the first image only.
        img.subImage(0);
        img.subRange(1);
        img.read(blob);
        return toBitmap(img, info);
    } catch (const ImagingError&) {
        // The engine's own errors pass through unchanged. Only other exceptions are reworded by
        // rethrow.
        throw;
    } catch (const std::exception& e) {
        rethrow(coder, e, "Cannot read");
    }
}

// Reads every image of a layered file. Each layer gets its page offset, name and visibility, and
// *canvas takes the size of the first image.
std::vector<MagickLayer> readLayers(const QByteArray& data, const char* coder, QSize* canvas) {
    initMagick();
    std::vector<MagickLayer> out;
    try {
        std::vector<Magick::Image> frames;
        Magick::ReadOptions options;
        options.quiet(true);
        setCoder(options.imageInfo(), coder);
        Magick::readImages(&frames, Magick::Blob(data.constData(), size_t(data.size())), options);
        if (frames.empty()) throw ImagingError("No image in the file");
        if (canvas) *canvas = QSize(int(frames[0].columns()), int(frames[0].rows()));
        // The first image is the merged picture; a file without layers is its own only layer.
        const size_t first = frames.size() > 1 ? 1 : 0;
        // With three images, layers 1 and 2 are returned. With one image, image 0 is returned.
        for (size_t i = first; i < frames.size(); ++i) {
            Magick::Image& f = frames[i];
            MagickLayer l;
            const Magick::Geometry page = f.page();
            // The page geometry keeps offsets unsigned with separate sign flags, so the sign is
            // reapplied here.
            l.offset = QPoint(int(page.xNegative() ? -ssize_t(page.xOff()) : ssize_t(page.xOff())),
                              int(page.yNegative() ? -ssize_t(page.yOff()) : ssize_t(page.yOff())));
            l.name = QString::fromStdString(f.label());
            // When the label property is empty, the "label" attribute is tried next.
            if (l.name.isEmpty()) l.name = QString::fromStdString(f.attribute("label"));
            // A layer whose compose operator is NoCompositeOp is treated as hidden.
            l.visible = f.compose() != Magick::NoCompositeOp;
            l.bitmap = toBitmap(f, nullptr);
            out.push_back(std::move(l));
        }
    } catch (const ImagingError&) {
        throw;
    } catch (const std::exception& e) {
        rethrow(coder, e, "Cannot read");
    }
    return out;
}

// Encodes one or more bitmaps with the given coder into a single blob. The write options are
// applied to every frame, and each frame's name and offset are carried in its label and page.
QByteArray writeFrames(const std::vector<MagickLayer>& frames, const char* coder, const MagickWriteOptions& o) {
    initMagick();
    if (frames.empty()) throw ImagingError("Nothing to write");
    try {
        std::vector<Magick::Image> list;
        for (const MagickLayer& f : frames) {
            Magick::Image img = fromBitmap(f.bitmap);
            img.magick(coder);
            if (o.dpiX > 0 && o.dpiY > 0) {
                img.resolutionUnits(Magick::PixelsPerInchResolution);
                // Density is rounded to whole dots per inch: 299.6 becomes 300.
                img.density(Magick::Geometry(size_t(std::lround(o.dpiX)), size_t(std::lround(o.dpiY))));
            }
            if (o.quality > 0) img.quality(size_t(o.quality));
            if (o.rle) img.compressType(Magick::RLECompression);
            // This comes after the RLE setting, so it wins when both options are set.
            if (o.noCompression) img.compressType(Magick::NoCompression);
            if (o.interlace) img.interlaceType(Magick::LineInterlace);
            // Colours are reduced without dithering to at most o.colors, and the image is typed as
            // a palette, with matte when alpha survives.
            if (o.colors > 0) {
                img.quantizeColors(size_t(o.colors));
                img.quantizeDither(false);
                img.quantize();
                img.type(img.matte() ? Magick::PaletteMatteType : Magick::PaletteType);
            }
            // Only the part of each key after the first ':' is used, under the given coder.
            // "tiff:alpha" gives "alpha", and a key without ':' is used whole.
            for (const auto& [k, v] : o.defines) img.defineValue(coder, (k.mid(k.indexOf(':') + 1)).toStdString(), v.toStdString());
            if (!f.name.isEmpty()) img.label(f.name.toStdString());
            // The first frame at the origin gets no page. Every later frame gets one, so its place
            // in the list is explicit.
            if (!f.offset.isNull() || list.size() > 0)
                img.page(Magick::Geometry(f.bitmap.width(), f.bitmap.height(), f.offset.x(), f.offset.y(),
                                          f.offset.x() < 0, f.offset.y() < 0));
            list.push_back(std::move(img));
        }
        Magick::Blob blob;
        // Several images are written with adjoin set, so one multi-image blob is produced.
        if (list.size() == 1) list[0].write(&blob);
        else Magick::writeImages(list.begin(), list.end(), &blob, true);
        if (blob.length() == 0) throw ImagingError(QStringLiteral("%1: the encoder produced no data").arg(coder).toStdString());
        return QByteArray(static_cast<const char*>(blob.data()), qsizetype(blob.length()));
    } catch (const ImagingError&) {
        throw;
    } catch (const std::exception& e) {
        rethrow(coder, e, "Cannot write");
    }
}

// Aggregate initialisation is positional, so the function order must follow MagickModule's member
// order.
const MagickModule kTable{{sizeof(MagickModule)}, frameCount, readFrame, readLayers, writeFrames};

} // namespace

} // namespace kv::imaging

KV_MODULE_ENTRY(magick, kv::imaging::kTable)
