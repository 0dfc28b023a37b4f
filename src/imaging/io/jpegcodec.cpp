/*
 * Decodes JPEG data with libjpeg into 8-bit grey or 24-bit bitmaps, optionally at a reduced DCT
 * scale, and encodes bitmaps to JPEG files. Errors raised inside libjpeg come back through setjmp
 * in reduceOutput, encodeRows and the jpeg helpers, which then return false; the callers turn that
 * into ImagingError carrying err.message. readJpegFile first tries to adopt a decode registered
 * with EarlyJpegRead and only decodes the file itself when no matching one exists.
 */
#include "imaging/io/jpegcodec.h"
#include "imaging/bitmap/allocator.h"
#include "imaging/io/earlyjpeg.h"
#include "imaging/io/iolimits.h"
#include "imaging/io/jpegdecoder.h"
#include "imaging/io/safewrite.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <utility>

extern "C" {
#include <jerror.h>
}

namespace kv::imaging {

namespace {

using jpeg::Decoder;
using jpeg::ErrorManager;
using jpeg::coefficientBytes;
using jpeg::decodeRows;
using jpeg::installErrors;
using jpeg::readHeader;

// Scales in the DCT (n/8, n = 1..8) to the smallest size whose long side reaches
// `minLongSide`, with the faster transforms: the result is resampled again anyway.
bool reduceOutput(Decoder& d, int minLongSide) {
    // A libjpeg error during jpeg_calc_output_dimensions jumps back here, and the function returns
    // false.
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

struct Encoder {
    jpeg_compress_struct cinfo;
    ErrorManager err;
    // The error manager is installed before jpeg_create_compress, so errors raised during creation
    // are already routed to it.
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
    // ie32RGB rows go in as four-byte BGRX, so the fourth byte is ignored without any conversion.
    e.cinfo.in_color_space = grey ? JCS_GRAYSCALE : (bgrx ? JCS_EXT_BGRX : JCS_EXT_BGR);
    jpeg_set_defaults(&e.cinfo);
    jpeg_set_quality(&e.cinfo, std::clamp(o.quality, 1, 100), TRUE);
    if (o.progressive) jpeg_simple_progression(&e.cinfo);
    e.cinfo.optimize_coding = o.optimizeHuffman ? TRUE : FALSE;
    e.cinfo.dct_method = JDCT_ISLOW;
    if (o.dpiX > 0 && o.dpiY > 0) {
        e.cinfo.write_JFIF_header = TRUE;
        // Density unit 1 means dots per inch in the JFIF header; each value is clamped to the
        // 16-bit range 1..65535.
        e.cinfo.density_unit = 1;
        e.cinfo.X_density = UINT16(std::clamp(std::lround(o.dpiX), 1L, 65535L));
        e.cinfo.Y_density = UINT16(std::clamp(std::lround(o.dpiY), 1L, 65535L));
    }
    jpeg_start_compress(&e.cinfo, TRUE);
    while (e.cinfo.next_scanline < e.cinfo.image_height) {
        const int y = int(e.cinfo.next_scanline);
        // At most 16 rows are handed over per call, taken from the caller's row pointer array.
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
    // Data shorter than 4 bytes is refused before libjpeg sees it.
    if (size < 4 || !readHeader(d, data, size))
        throw ImagingError(std::string("Not a readable JPEG file: ") + (d.err.message[0] ? d.err.message : "no data"));
    if (minLongSide <= 0) {
        // At full size, the output dimensions are set directly and jpeg_calc_output_dimensions is
        // not called.
        d.cinfo.output_width = d.cinfo.image_width;
        d.cinfo.output_height = d.cinfo.image_height;
    } else if (!reduceOutput(d, minLongSide)) {
        throw ImagingError(std::string("Not a readable JPEG file: ") + d.err.message);
    }
    const int w = int(d.cinfo.output_width), h = int(d.cinfo.output_height);
    const bool grey = d.cinfo.out_color_space == JCS_GRAYSCALE;
    // The DCT coefficient buffers are counted as working bytes, which matters for progressive
    // files.
    checkDecodeSize(w, h, grey ? 8 : 24, QStringLiteral("JPEG"), coefficientBytes(d.cinfo));
    // libjpeg's own allocations stay within the budget too.
    d.cinfo.mem->max_memory_to_use = long(std::min<uint64_t>(decodeBudget(), uint64_t(LONG_MAX)));
    Bitmap out(w, h, grey ? PixelFormat::ie8g : PixelFormat::ie24RGB, Init::Uninitialized);
    std::vector<uint8_t*> rows(static_cast<size_t>(h));
    for (int y = 0; y < h; ++y) rows[size_t(y)] = out.scanline(y);
    std::vector<uint8_t> cmyk;
    // CMYK output needs a scratch row of 4 bytes per pixel, which decodeRows uses.
    if (d.cinfo.out_color_space == JCS_CMYK) cmyk.resize(size_t(w) * 4);
    bool ok = true;
    int done = 0;
    {
        // The PopulateAhead object lives only for the duration of the row decode.
        const PopulateAhead ahead(out.bits(), out.stride() * size_t(h));
        done = decodeRows(d, rows.data(), h, cmyk.empty() ? nullptr : cmyk.data(), &ok);
    }
    if (!ok) {
        if (done == 0) throw ImagingError(std::string("Cannot decode the JPEG file: ") + d.err.message);
        // Keep what was decoded; the rest is grey like a truncated file.
        for (int y = done; y < h; ++y) std::memset(rows[size_t(y)], 128, out.stride());
        ++d.err.warnings;
    }
    if (header) {
        // The header always reports the stored size, even when the output was reduced.
        header->width = int(d.cinfo.image_width);
        header->height = int(d.cinfo.image_height);
        header->components = d.cinfo.num_components;
        header->warnings = d.err.warnings;
        jpeg::density(d.cinfo, header->dpiX, header->dpiY);
    }
    return out;
}

} // namespace

Bitmap decodeJpeg(const uint8_t* data, size_t size, JpegHeader* header) {
    return decode(data, size, header, 0);
}

Bitmap decodeJpegReduced(const uint8_t* data, size_t size, int minLongSide, JpegHeader* header) {
    // A minLongSide of 0 or less becomes 1, which still takes the reduced path and decodes at 1/8
    // scale.
    return decode(data, size, header, std::max(1, minLongSide));
}

namespace {

// The launcher's read of the same file, when there is one and the file is unchanged since.
bool takeEarlyRead(const QString& path, Bitmap& out, JpegHeader* header) {
    EarlyJpegRead::Result r;
    const QFileInfo info(path);
    if (!EarlyJpegRead::takeRegistered(info.absoluteFilePath().toStdString(), r)) return false;
    struct Block { // freed unless the bitmap takes it
        EarlyJpegRead::Result& r;
        ~Block() { PixelAllocator::unmapBlock(r.block, r.blockBytes); }
    } block{r};
    // A registration whose file size or modification time differs is dropped, and the file is
    // decoded again.
    if (info.size() != r.fileSize || info.lastModified().toMSecsSinceEpoch() != r.modifiedMs) return false;
    const PixelFormat format = r.channels == 1 ? PixelFormat::ie8g : PixelFormat::ie24RGB;
    // The block is adopted only when its row length matches what Bitmap expects for the format.
    if (r.stride != rowBytes(r.width, format)) return false;
    // The limits in force now, as for a decode on the spot.
    checkDecodeSize(r.width, r.height, r.channels * 8, QStringLiteral("JPEG"), r.coefficientBytes);
    // Clearing r.block hands ownership to the PixelBuffer, so the guard no longer frees them.
    uint8_t* pixels = std::exchange(r.block, nullptr);
    out = Bitmap(r.width, r.height, format, std::make_shared<PixelBuffer>(pixels, r.blockBytes, PixelBuffer::Adopt{}));
    if (header) {
        header->width = r.width;
        header->height = r.height;
        header->components = r.components;
        header->warnings = r.warnings;
        header->dpiX = r.dpiX;
        header->dpiY = r.dpiY;
    }
    return true;
}

} // namespace

Bitmap readJpegFile(const QString& path, JpegHeader* header) {
    if (Bitmap early; takeEarlyRead(path, early, header)) return early;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) throw ImagingError("Cannot open \"" + path.toStdString() + "\"");
    const qint64 size = f.size();
    // A mapped file is decoded in place and stays mapped until f goes out of scope; if mapping
    // fails, the whole file is read into memory.
    if (const uchar* map = f.map(0, size)) return decodeJpeg(map, size_t(size), header);
    const QByteArray bytes = f.readAll();
    return decodeJpeg(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()), header);
}

void writeJpegFile(const Bitmap& bitmap, const QString& path, const JpegEncodeOptions& options) {
    if (bitmap.isNull()) throw ImagingError("Cannot write an empty image");
    Bitmap src = bitmap;
    const bool grey = src.format() == PixelFormat::ie8g;
    const bool bgrx = src.format() == PixelFormat::ie32RGB;
    // Formats other than ie8g, ie32RGB and ie24RGB are converted to ie24RGB; the row pointers then
    // point into src, which outlives the write callback.
    if (!grey && !bgrx && src.format() != PixelFormat::ie24RGB) src = src.convertedTo(PixelFormat::ie24RGB);
    std::vector<const uint8_t*> rows(size_t(src.height()));
    for (int y = 0; y < src.height(); ++y) rows[size_t(y)] = src.constScanline(y);

    writeWithStdio(path, "JPEG", [&](std::FILE* file, std::string& message) {
        Encoder e;
        const bool ok = encodeRows(e, file, rows.data(), src.width(), src.height(), grey, bgrx, options);
        // The message is copied before the Encoder is destroyed, so writeWithStdio can report the
        // libjpeg error.
        message = e.err.message;
        return ok;
    });
}

} // namespace kv::imaging
