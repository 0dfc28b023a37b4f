#include "imaging/io/jpegcodec.h"
#include "imaging/io/iolimits.h"
#include "imaging/io/safewrite.h"

#include <QFile>
#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdio>

extern "C" {
#include <jerror.h>
#include <jpeglib.h>
}

namespace kv::imaging {

namespace {

// libjpeg reports fatal errors through error_exit, which must not return: we jump back to the
// phase that called it. Every phase below holds only plain data, so nothing is skipped.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    int warnings;
};

void onError(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

void onMessage(j_common_ptr cinfo, int level) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    if (level < 0) ++err->warnings; // corrupt data: keep decoding
}

void installErrors(jpeg_common_struct* c, ErrorManager& err) {
    c->err = jpeg_std_error(&err.pub);
    err.pub.error_exit = onError;
    err.pub.emit_message = onMessage;
    err.message[0] = 0;
    err.warnings = 0;
}

struct Decoder {
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    Decoder() { installErrors(reinterpret_cast<jpeg_common_struct*>(&cinfo), err); jpeg_create_decompress(&cinfo); }
    ~Decoder() { jpeg_destroy_decompress(&cinfo); }
};

bool readHeader(Decoder& d, const uint8_t* data, size_t size) {
    if (setjmp(d.err.jump)) return false;
    jpeg_mem_src(&d.cinfo, data, (unsigned long)size);
    jpeg_read_header(&d.cinfo, TRUE);
    switch (d.cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE: d.cinfo.out_color_space = JCS_GRAYSCALE; break;
    case JCS_CMYK:
    case JCS_YCCK: d.cinfo.out_color_space = JCS_CMYK; break;
    default: d.cinfo.out_color_space = JCS_EXT_BGR; break; // the engine's byte order
    }
    d.cinfo.dct_method = JDCT_ISLOW;
    return true;
}

// Progressive and multi-scan files keep every DCT coefficient of the image while decoding (128
// bytes per 8x8 block), whatever the output size.
uint64_t coefficientBytes(const jpeg_decompress_struct& c) {
    if (!c.progressive_mode && c.comps_in_scan >= c.num_components) return 0;
    uint64_t total = 0;
    for (int i = 0; i < c.num_components; ++i) {
        const jpeg_component_info& k = c.comp_info[i];
        total += uint64_t(k.width_in_blocks + k.h_samp_factor) * uint64_t(k.height_in_blocks + k.v_samp_factor) *
                 sizeof(JBLOCK);
    }
    return total;
}

// Scales in the DCT (n/8, n = 1..8) to the smallest size whose long side reaches
// `minLongSide`, with the faster transforms: the result is resampled again anyway.
bool reduceOutput(Decoder& d, int minLongSide) {
    if (setjmp(d.err.jump)) return false;
    const int64_t longSide = std::max<int64_t>(d.cinfo.image_width, d.cinfo.image_height);
    unsigned num = 1;
    while (num < 8 && (longSide * num + 7) / 8 < minLongSide) ++num;
    d.cinfo.scale_num = num;
    d.cinfo.scale_denom = 8;
    d.cinfo.dct_method = JDCT_IFAST;
    d.cinfo.do_fancy_upsampling = FALSE;
    jpeg_calc_output_dimensions(&d.cinfo);
    return true;
}

// Decodes into `rows`; returns the number of rows filled (all of them unless a fatal error).
int decodeRows(Decoder& d, uint8_t* const* rows, int height, uint8_t* cmykRow, bool* ok) {
    volatile int done = 0;
    *ok = true;
    if (setjmp(d.err.jump)) {
        *ok = false;
        return done;
    }
    jpeg_start_decompress(&d.cinfo);
    while (d.cinfo.output_scanline < d.cinfo.output_height) {
        const int y = int(d.cinfo.output_scanline);
        if (cmykRow) {
            JSAMPROW r = cmykRow;
            jpeg_read_scanlines(&d.cinfo, &r, 1);
            // Adobe writes inverted CMYK; convert to BGR by multiplying with K.
            const bool inverted = d.cinfo.saw_Adobe_marker;
            uint8_t* out = rows[y];
            for (JDIMENSION x = 0; x < d.cinfo.output_width; ++x) {
                int c = cmykRow[4 * x], m = cmykRow[4 * x + 1], yy = cmykRow[4 * x + 2], k = cmykRow[4 * x + 3];
                if (!inverted) { c = 255 - c; m = 255 - m; yy = 255 - yy; k = 255 - k; }
                out[3 * x] = uint8_t((yy * k + 127) / 255);
                out[3 * x + 1] = uint8_t((m * k + 127) / 255);
                out[3 * x + 2] = uint8_t((c * k + 127) / 255);
            }
        } else {
            const int n = std::min<int>(height - y, 16);
            jpeg_read_scanlines(&d.cinfo, const_cast<JSAMPARRAY>(rows + y), JDIMENSION(n));
        }
        done = int(d.cinfo.output_scanline);
    }
    jpeg_finish_decompress(&d.cinfo);
    return done;
}

struct Encoder {
    jpeg_compress_struct cinfo;
    ErrorManager err;
    Encoder() { installErrors(reinterpret_cast<jpeg_common_struct*>(&cinfo), err); jpeg_create_compress(&cinfo); }
    ~Encoder() { jpeg_destroy_compress(&cinfo); }
};

bool encodeRows(Encoder& e, std::FILE* file, const uint8_t* const* rows, int width, int height, bool grey,
                bool bgrx, const JpegEncodeOptions& o) {
    if (setjmp(e.err.jump)) return false;
    jpeg_stdio_dest(&e.cinfo, file);
    e.cinfo.image_width = JDIMENSION(width);
    e.cinfo.image_height = JDIMENSION(height);
    e.cinfo.input_components = grey ? 1 : (bgrx ? 4 : 3);
    e.cinfo.in_color_space = grey ? JCS_GRAYSCALE : (bgrx ? JCS_EXT_BGRX : JCS_EXT_BGR);
    jpeg_set_defaults(&e.cinfo);
    jpeg_set_quality(&e.cinfo, std::clamp(o.quality, 1, 100), TRUE);
    if (o.progressive) jpeg_simple_progression(&e.cinfo);
    e.cinfo.optimize_coding = o.optimizeHuffman ? TRUE : FALSE;
    e.cinfo.dct_method = JDCT_ISLOW;
    if (o.dpiX > 0 && o.dpiY > 0) {
        e.cinfo.write_JFIF_header = TRUE;
        e.cinfo.density_unit = 1;
        e.cinfo.X_density = UINT16(std::clamp(std::lround(o.dpiX), 1L, 65535L));
        e.cinfo.Y_density = UINT16(std::clamp(std::lround(o.dpiY), 1L, 65535L));
    }
    jpeg_start_compress(&e.cinfo, TRUE);
    while (e.cinfo.next_scanline < e.cinfo.image_height) {
        const int y = int(e.cinfo.next_scanline);
        const int n = std::min(height - y, 16);
        jpeg_write_scanlines(&e.cinfo, const_cast<JSAMPARRAY>(rows + y), JDIMENSION(n));
    }
    jpeg_finish_compress(&e.cinfo);
    return true;
}

} // namespace

namespace {

// minLongSide > 0 decodes at a reduced size (reduceOutput).
Bitmap decode(const uint8_t* data, size_t size, JpegHeader* header, int minLongSide) {
    Decoder d;
    if (size < 4 || !readHeader(d, data, size))
        throw ImagingError(std::string("Not a readable JPEG file: ") + (d.err.message[0] ? d.err.message : "no data"));
    if (minLongSide <= 0) {
        d.cinfo.output_width = d.cinfo.image_width;
        d.cinfo.output_height = d.cinfo.image_height;
    } else if (!reduceOutput(d, minLongSide)) {
        throw ImagingError(std::string("Not a readable JPEG file: ") + d.err.message);
    }
    const int w = int(d.cinfo.output_width), h = int(d.cinfo.output_height);
    const bool grey = d.cinfo.out_color_space == JCS_GRAYSCALE;
    checkDecodeSize(w, h, grey ? 8 : 24, QStringLiteral("JPEG"), coefficientBytes(d.cinfo));
    // libjpeg's own allocations stay within the budget too.
    d.cinfo.mem->max_memory_to_use = long(std::min<uint64_t>(decodeBudget(), uint64_t(LONG_MAX)));
    Bitmap out(w, h, grey ? PixelFormat::ie8g : PixelFormat::ie24RGB, Init::Uninitialized);
    std::vector<uint8_t*> rows(static_cast<size_t>(h));
    for (int y = 0; y < h; ++y) rows[size_t(y)] = out.scanline(y);
    std::vector<uint8_t> cmyk;
    if (d.cinfo.out_color_space == JCS_CMYK) cmyk.resize(size_t(w) * 4);
    bool ok = true;
    const int done = decodeRows(d, rows.data(), h, cmyk.empty() ? nullptr : cmyk.data(), &ok);
    if (!ok) {
        if (done == 0) throw ImagingError(std::string("Cannot decode the JPEG file: ") + d.err.message);
        // Keep what was decoded; the rest is grey like a truncated file.
        for (int y = done; y < h; ++y) std::memset(rows[size_t(y)], 128, out.stride());
        ++d.err.warnings;
    }
    if (header) {
        header->width = int(d.cinfo.image_width);
        header->height = int(d.cinfo.image_height);
        header->components = d.cinfo.num_components;
        header->warnings = d.err.warnings;
        header->dpiX = header->dpiY = 0;
        if (d.cinfo.density_unit == 1 || d.cinfo.density_unit == 2) {
            const double f = d.cinfo.density_unit == 2 ? 2.54 : 1.0;
            header->dpiX = d.cinfo.X_density * f;
            header->dpiY = d.cinfo.Y_density * f;
        }
    }
    return out;
}

} // namespace

Bitmap decodeJpeg(const uint8_t* data, size_t size, JpegHeader* header) {
    return decode(data, size, header, 0);
}

Bitmap decodeJpegReduced(const uint8_t* data, size_t size, int minLongSide, JpegHeader* header) {
    return decode(data, size, header, std::max(1, minLongSide));
}

Bitmap readJpegFile(const QString& path, JpegHeader* header) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) throw ImagingError("Cannot open \"" + path.toStdString() + "\"");
    const qint64 size = f.size();
    if (const uchar* map = f.map(0, size)) return decodeJpeg(map, size_t(size), header);
    const QByteArray bytes = f.readAll();
    return decodeJpeg(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()), header);
}

void writeJpegFile(const Bitmap& bitmap, const QString& path, const JpegEncodeOptions& options) {
    if (bitmap.isNull()) throw ImagingError("Cannot write an empty image");
    Bitmap src = bitmap;
    const bool grey = src.format() == PixelFormat::ie8g;
    const bool bgrx = src.format() == PixelFormat::ie32RGB;
    if (!grey && !bgrx && src.format() != PixelFormat::ie24RGB) src = src.convertedTo(PixelFormat::ie24RGB);
    std::vector<const uint8_t*> rows(size_t(src.height()));
    for (int y = 0; y < src.height(); ++y) rows[size_t(y)] = src.constScanline(y);

    writeWithStdio(path, "JPEG", [&](std::FILE* file, std::string& message) {
        Encoder e;
        const bool ok = encodeRows(e, file, rows.data(), src.width(), src.height(), grey, bgrx, options);
        message = e.err.message;
        return ok;
    });
}

} // namespace kv::imaging
