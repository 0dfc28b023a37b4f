// libtiff behind the engine's tiffcodec.h, loaded on first use.
#include "imaging/io/moduletables.h"
#include "imaging/io/safewrite.h"
#include "imaging/io/iolimits.h"

#include <QFile>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <tiffio.h>

namespace kv::imaging {

namespace {

// Holds the most recent libtiff error for the calling thread. The handler is process-wide, but
// each thread reads and clears only its own copy.
thread_local std::string t_tiffError;

// Formats the message into 512 bytes and keeps only the latest one; longer text is cut off.
void onTiffError(const char* module, const char* fmt, va_list ap) {
    char buf[512];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    t_tiffError = buf;
}
// Warnings are dropped.
void onTiffWarning(const char*, const char*, va_list) {}

// Installs both handlers exactly once, before the first TIFF is opened.
void installHandlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetErrorHandler(onTiffError);
        TIFFSetWarningHandler(onTiffWarning);
    });
}

// Owns a TIFF handle and closes it on destruction. Code that closes the handle itself must set tif
// to null first.
struct TiffFile {
    TIFF* tif = nullptr;
    // The error text is cleared before opening, so any later message belongs to this file.
    TiffFile(const QString& path, const char* mode) {
        installHandlers();
        t_tiffError.clear();
        tif = TIFFOpen(QFile::encodeName(path).constData(), mode);
    }
    ~TiffFile() {
        if (tif) TIFFClose(tif);
    }
};

// Throws what, followed by the last libtiff message when there is one.
[[noreturn]] void fail(const QString& what) {
    throw ImagingError((what + (t_tiffError.empty() ? QString() : ": " + QString::fromStdString(t_tiffError)))
                           .toStdString());
}

// Returns dots per inch for a resolution tag. It returns 0 when the tag is missing or not
// positive, or when the unit is none.
double resolution(TIFF* tif, ttag_t tag) {
    float r = 0;
    uint16_t unit = RESUNIT_INCH;
    if (!TIFFGetField(tif, tag, &r) || r <= 0) return 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    // 118.11 dots per centimetre gives about 300 dpi.
    if (unit == RESUNIT_CENTIMETER) return r * 2.54;
    // With no unit, the value is only an aspect ratio.
    if (unit == RESUNIT_NONE) return 0;
    return r;
}

// Reads scanlines of a strip-organised, uncompressed-or-not contiguous page into `out`.
bool readScanlines(TIFF* tif, Bitmap& out, bool invert) {
    // Tiled pages return false, so the caller falls back to the RGBA path.
    if (TIFFIsTiled(tif)) return false;
    // Only the smaller of the file's line and the bitmap's stride is copied, so neither buffer is
    // overrun.
    const tmsize_t n = std::min<tmsize_t>(TIFFScanlineSize(tif), tmsize_t(out.stride()));
    std::vector<uint8_t> row(size_t(TIFFScanlineSize(tif)));
    for (int y = 0; y < out.height(); ++y) {
        // A failure on the first row returns false so another path can try. A later failure keeps
        // the rows already read.
        if (TIFFReadScanline(tif, row.data(), uint32_t(y), 0) < 0) return y > 0;
        uint8_t* d = out.scanline(y);
        std::memcpy(d, row.data(), size_t(n));
        // Min-is-white pages are inverted byte by byte, which also covers packed 1-bit rows.
        if (invert)
            for (tmsize_t i = 0; i < n; ++i) d[i] = uint8_t(~d[i]);
    }
    return true;
}

// Counts the directories, one per page.
int pageCount(const QString& path) {
    TiffFile f(path, "rm");
    if (!f.tif) fail(QStringLiteral("Cannot open the TIFF file \"%1\"").arg(path));
    return int(TIFFNumberOfDirectories(f.tif));
}

// Decodes one zero-based page. Grey, 16-bit RGB and 8-bit CMYK strips are read directly; any other
// layout, or one that fails there, goes through libtiff's RGBA conversion.
Bitmap readPage(const QString& path, int page, TiffPageInfo* info) {
    TiffFile f(path, "rm");
    TIFF* tif = f.tif;
    if (!tif) fail(QStringLiteral("Cannot open the TIFF file \"%1\"").arg(path));
    const int pages = int(TIFFNumberOfDirectories(tif));
    // page is zero-based, while the message counts from one and gives the total.
    if (page < 0 || page >= pages || !TIFFSetDirectory(tif, tdir_t(page)))
        throw ImagingError(QStringLiteral("The TIFF file has no page %1 (it has %2)").arg(page + 1).arg(pages).toStdString());
    uint32_t w = 0, h = 0;
    // These are fallbacks for files that lack the tags.
    uint16_t bps = 1, spp = 1, photometric = PHOTOMETRIC_MINISBLACK, planar = PLANARCONFIG_CONTIG, extra = 0;
    uint16_t* extraTypes = nullptr;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extra, &extraTypes);
    // A page without a photometric tag is read as min-is-white.
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric)) photometric = PHOTOMETRIC_MINISWHITE;
    // A dimension above kMaxDimension goes to the check as kMaxDimension + 1, because converting
    // it to int below could make it negative.
    if (w > uint32_t(kMaxDimension) || h > uint32_t(kMaxDimension)) checkDecodeSize(kMaxDimension + 1, 1, 8, "TIFF");
    checkDecodeSize(int(w), int(h), std::max(1, int(bps) * int(spp)), QStringLiteral("TIFF"));
    if (info) {
        info->dpiX = resolution(tif, TIFFTAG_XRESOLUTION);
        info->dpiY = resolution(tif, TIFFTAG_YRESOLUTION);
        info->bitsPerSample = bps;
        info->samplesPerPixel = spp;
        info->pageCount = pages;
    }
    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    // The direct paths need interleaved samples, top-left orientation and no extra samples.
    const bool plain = planar == PLANARCONFIG_CONTIG && orientation == ORIENTATION_TOPLEFT && extra == 0;

    // Layouts the engine holds as they are.
    if (plain && spp == 1 && (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE)) {
        // A min-is-white page has 0 meaning white.
        const bool white0 = photometric == PHOTOMETRIC_MINISWHITE;
        if (bps == 1 || bps == 8 || bps == 16) {
            const PixelFormat pf = bps == 1 ? PixelFormat::ie1g : bps == 8 ? PixelFormat::ie8g : PixelFormat::ie16g;
            Bitmap out(int(w), int(h), pf);
            // ie1g keeps 1 = white, as does min-is-black; 16-bit min-is-white is left as read.
            if (readScanlines(tif, out, white0 && bps != 16)) return out;
        }
    }
    // 16-bit RGB with 3 samples is copied as it is into ie48RGB.
    if (plain && spp == 3 && photometric == PHOTOMETRIC_RGB && bps == 16) {
        Bitmap out(int(w), int(h), PixelFormat::ie48RGB);
        if (readScanlines(tif, out, false)) return out;
    }
    // 8-bit CMYK with 4 samples is copied as it is into ieCMYK.
    if (plain && spp == 4 && photometric == PHOTOMETRIC_SEPARATED && bps == 8) {
        Bitmap out(int(w), int(h), PixelFormat::ieCMYK);
        if (readScanlines(tif, out, false)) return out;
    }

    // Everything else through libtiff's RGBA conversion (palette, YCbCr, JPEG, tiles, ...).
    char emsg[1024] = "";
    // libtiff leaves its reason for refusing a layout in emsg.
    if (!TIFFRGBAImageOK(tif, emsg)) throw ImagingError(std::string("Unsupported TIFF layout: ") + emsg);
    // libtiff's RGBA raster, then the bitmap and its alpha plane.
    checkDecodeSize(int(w), int(h), 32, QStringLiteral("TIFF"), uint64_t(w) * h * 4);
    // One packed 32-bit value per pixel, requested top row first.
    std::vector<uint32_t> raster(size_t(w) * h);
    if (!TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 0) && t_tiffError.empty())
        fail(QStringLiteral("Cannot decode the TIFF page"));
    // A failure part-way leaves what was read (the rest is transparent black).
    const bool alpha = extra > 0;
    Bitmap out(int(w), int(h), PixelFormat::ie24RGB, Init::Uninitialized);
    Bitmap a;
    if (alpha) a = Bitmap(int(w), int(h), PixelFormat::ie8g, Init::Uninitialized);
    // Every pixel is unpacked into blue, green, red and, when present, alpha.
    for (uint32_t y = 0; y < h; ++y) {
        const uint32_t* s = raster.data() + size_t(y) * w;
        uint8_t* d = out.scanline(int(y));
        uint8_t* ad = alpha ? a.scanline(int(y)) : nullptr;
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t p = s[x];
            d[3 * x] = uint8_t(TIFFGetB(p));
            d[3 * x + 1] = uint8_t(TIFFGetG(p));
            d[3 * x + 2] = uint8_t(TIFFGetR(p));
            if (ad) ad[x] = uint8_t(TIFFGetA(p));
        }
    }
    // Any extra sample is treated as alpha, and the plane's opacity summary is refreshed.
    if (alpha) {
        out.setAlpha(a);
        out.updateAlphaFull();
    }
    return out;
}

// Writes the pages as one TIFF. Each page goes in its own format where that format fits, and
// otherwise as 24-bit RGB. Each page's tags are set before its rows, and then its directory is
// written.
void writeFile(const std::vector<Bitmap>& pages, const QString& path, TiffCompression compression,
                   int jpegQuality, double dpiX, double dpiY) {
    if (pages.empty()) throw ImagingError("Nothing to write");
    // errno is cleared, so a non-zero value after a failed open comes from this open.
    errno = 0;
    TiffFile f(path, "w");
    TIFF* tif = f.tif;
    // A system error reports its own reason; otherwise libtiff's message is used.
    if (!tif) {
        if (errno) throwWriteError(path, errno);
        fail(QStringLiteral("Cannot create \"%1\"").arg(path));
    }
    // A failed write leaves the system's reason in errno (libtiff's handlers keep it); an
    // encoder failure leaves none.
    const auto failWrite = [&](int error) {
        // The handle is closed and nulled before the file is removed, so the destructor does not
        // close it again.
        TIFFClose(f.tif);
        f.tif = nullptr;
        QFile::remove(path);
        if (error) throwWriteError(path, error);
        fail(QStringLiteral("Cannot write the TIFF file \"%1\"").arg(path));
    };
    int index = 0;
    // Each page is taken by value, so conversions never touch the caller's bitmaps.
    for (Bitmap page : pages) {
        if (page.isNull()) throw ImagingError("Cannot write an empty page");
        if (compression == TiffCompression::CCITTG4 && page.format() != PixelFormat::ie1g)
            page = page.convertedTo(PixelFormat::ie1g); // fax coding is bilevel only
        // Alpha is written only when some pixel is not opaque.
        const bool alpha = page.hasAlpha() && !page.alphaIsFull();
        // These formats are written unchanged unless they carry alpha. Alpha, and any other
        // format, goes through 24-bit RGB.
        switch (page.format()) {
        case PixelFormat::ie1g:
        case PixelFormat::ie8g:
        case PixelFormat::ie16g:
        case PixelFormat::ie48RGB:
        case PixelFormat::ie8p:
        case PixelFormat::ieCMYK:
            if (!alpha) break;
            [[fallthrough]];
        default: page = page.convertedTo(PixelFormat::ie24RGB);
        }
        const PixelFormat pf = page.format();
        const int w = page.width(), h = page.height();
        uint16_t spp = 1, bps = 8, photometric = PHOTOMETRIC_MINISBLACK;
        switch (pf) {
        case PixelFormat::ie1g: bps = 1; break;
        case PixelFormat::ie16g: bps = 16; break;
        case PixelFormat::ie48RGB: spp = 3; bps = 16; photometric = PHOTOMETRIC_RGB; break;
        case PixelFormat::ie8p: photometric = PHOTOMETRIC_PALETTE; break;
        case PixelFormat::ieCMYK: spp = 4; photometric = PHOTOMETRIC_SEPARATED; break;
        case PixelFormat::ie24RGB: spp = alpha ? 4 : 3; photometric = PHOTOMETRIC_RGB; break;
        default: break;
        }
        uint16_t comp = COMPRESSION_NONE;
        switch (compression) {
        case TiffCompression::None: comp = COMPRESSION_NONE; break;
        case TiffCompression::LZW: comp = COMPRESSION_LZW; break;
        case TiffCompression::Deflate: comp = COMPRESSION_ADOBE_DEFLATE; break;
        case TiffCompression::PackBits: comp = COMPRESSION_PACKBITS; break;
        // JPEG needs 8-bit samples and no palette. A 16-bit grey page asked for JPEG is written
        // with LZW instead.
        case TiffCompression::JPEG: comp = bps == 8 && photometric != PHOTOMETRIC_PALETTE ? COMPRESSION_JPEG : COMPRESSION_LZW; break;
        case TiffCompression::CCITTG4: comp = COMPRESSION_CCITTFAX4; break;
        }
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(w));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(h));
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bps);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, spp);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, comp);
        if (comp == COMPRESSION_JPEG) TIFFSetField(tif, TIFFTAG_JPEGQUALITY, std::clamp(jpegQuality, 1, 100));
        // Horizontal differencing applies only to whole-byte, non-palette samples.
        if ((comp == COMPRESSION_LZW || comp == COMPRESSION_ADOBE_DEFLATE) && bps >= 8 && photometric != PHOTOMETRIC_PALETTE)
            TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
        if (photometric == PHOTOMETRIC_SEPARATED) TIFFSetField(tif, TIFFTAG_INKSET, INKSET_CMYK);
        if (alpha) {
            // Alpha is stored as unassociated, that is, not premultiplied.
            const uint16_t types[] = {EXTRASAMPLE_UNASSALPHA};
            TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, types);
        }
        if (pf == PixelFormat::ie8p) {
            std::vector<uint16_t> r(256, 0), g(256, 0), b(256, 0);
            const auto& pal = page.palette();
            for (int i = 0; i < std::min<int>(256, int(pal.size())); ++i) {
                // 8-bit palette entries are widened to 16 bits by ×257, so 255 becomes 65535.
                r[size_t(i)] = uint16_t(qRed(pal[i]) * 257);
                g[size_t(i)] = uint16_t(qGreen(pal[i]) * 257);
                b[size_t(i)] = uint16_t(qBlue(pal[i]) * 257);
            }
            TIFFSetField(tif, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
        }
        if (dpiX > 0 && dpiY > 0) {
            TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(dpiX));
            TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(dpiY));
            TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        }
        // A single-page file carries no page tags. In a multi-page file, page numbers count from
        // zero.
        if (pages.size() > 1) {
            TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
            TIFFSetField(tif, TIFFTAG_PAGENUMBER, uint16_t(index), uint16_t(pages.size()));
        }
        // For JPEG, 16 rows a strip is suggested; otherwise libtiff chooses the strip height.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, comp == COMPRESSION_JPEG ? 16 : 0));

        const tmsize_t lineSize = TIFFScanlineSize(tif);
        std::vector<uint8_t> row(static_cast<size_t>(lineSize));
        const Bitmap* ap = page.alphaPlane();
        for (int y = 0; y < h; ++y) {
            const uint8_t* s = page.constScanline(y);
            // RGB rows are rebuilt in red, green, blue order with alpha appended, and other
            // formats are copied byte for byte.
            if (pf == PixelFormat::ie24RGB) {
                const uint8_t* a = alpha ? ap->constScanline(y) : nullptr;
                for (int x = 0; x < w; ++x) {
                    uint8_t* d = row.data() + size_t(x) * spp;
                    d[0] = s[3 * x + 2]; d[1] = s[3 * x + 1]; d[2] = s[3 * x];
                    if (a) d[3] = a[x];
                }
            } else {
                std::memcpy(row.data(), s, size_t(lineSize));
            }
            // errno is cleared before each write, so its value afterwards comes from that call.
            errno = 0;
            if (TIFFWriteScanline(tif, row.data(), uint32_t(y), 0) < 0) failWrite(errno);
        }
        errno = 0;
        // The directory is written once per page, after all of its rows.
        if (!TIFFWriteDirectory(tif)) failWrite(errno);
        ++index;
    }
}

const TiffModule kTable{{sizeof(TiffModule)}, pageCount, readPage, writeFile};

} // namespace

} // namespace kv::imaging

KV_MODULE_ENTRY(tiff, kv::imaging::kTable)
