/*
 * Drives libjpeg's decompressor in phases that each arm their own setjmp, and onError turns
 * libjpeg's fatal errors into a longjmp back to whichever phase is running. A caller makes a
 * Decoder, which pairs one decompress struct with one ErrorManager, then calls readHeader, may
 * size its buffers from the header and coefficientBytes, and then calls decodeRows. Recoverable
 * warnings are only counted, so damaged data still yields the rows that decode.
 */
#include "imaging/io/jpegdecoder.h"

#include <algorithm>

namespace kv::imaging::jpeg {

namespace {

// Formats libjpeg's text for the error into err->message, where callers read it after a phase
// reports failure; the cast works because pub is ErrorManager's first member.
void onError(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// libjpeg passes -1 for warnings about corrupt data and 0 or more for trace messages; only
// warnings are counted, and neither stops decoding.
void onMessage(j_common_ptr cinfo, int level) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    if (level < 0) ++err->warnings; // corrupt data: keep decoding
}

} // namespace

// libjpeg needs err set before jpeg_create_decompress runs, which is why the Decoder constructor
// calls this first.
void installErrors(jpeg_common_struct* c, ErrorManager& err) {
    c->err = jpeg_std_error(&err.pub);
    err.pub.error_exit = onError;
    err.pub.emit_message = onMessage;
    err.message[0] = 0;
    err.warnings = 0;
}

Decoder::Decoder() {
    installErrors(reinterpret_cast<jpeg_common_struct*>(&cinfo), err);
    jpeg_create_decompress(&cinfo);
}

Decoder::~Decoder() { jpeg_destroy_decompress(&cinfo); }

bool readHeader(Decoder& d, const uint8_t* data, size_t size) {
    // A fatal error inside jpeg_mem_src or jpeg_read_header comes back here with setjmp returning
    // 1.
    if (setjmp(d.err.jump)) return false;
    jpeg_mem_src(&d.cinfo, data, (unsigned long)size);
    jpeg_read_header(&d.cinfo, TRUE);
    switch (d.cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE: d.cinfo.out_color_space = JCS_GRAYSCALE; break;
    case JCS_CMYK:
    case JCS_YCCK: d.cinfo.out_color_space = JCS_CMYK; break;
    // JCS_EXT_BGR is libjpeg-turbo's extension that writes the engine's byte order directly, so no
    // swap pass follows.
    default: d.cinfo.out_color_space = JCS_EXT_BGR; break;
    }
    d.cinfo.dct_method = JDCT_ISLOW;
    return true;
}

uint64_t coefficientBytes(const jpeg_decompress_struct& c) {
    // A single-scan file whose first scan holds every component streams rows without a whole-image
    // buffer. Example: a 4000x3000 progressive grey image has 500x375 blocks, giving 501*376*128 =
    // 24,112,128 bytes.
    if (!c.progressive_mode && c.comps_in_scan >= c.num_components) return 0;
    uint64_t total = 0;
    for (int i = 0; i < c.num_components; ++i) {
        const jpeg_component_info& k = c.comp_info[i];
        total += uint64_t(k.width_in_blocks + k.h_samp_factor) * uint64_t(k.height_in_blocks + k.v_samp_factor) *
                 sizeof(JBLOCK);
    }
    return total;
}

int decodeRows(Decoder& d, uint8_t* const* rows, int height, uint8_t* cmykRow, bool* ok,
               const std::atomic<bool>* cancel) {
    // volatile so the count survives the longjmp; a plain local changed after setjmp is
    // indeterminate when setjmp returns again.
    volatile int done = 0;
    *ok = true;
    if (setjmp(d.err.jump)) {
        *ok = false;
        return done;
    }
    jpeg_start_decompress(&d.cinfo);
    while (d.cinfo.output_scanline < d.cinfo.output_height) {
        if (cancel && cancel->load(std::memory_order_relaxed)) {
            // Resets the decompressor, so the Decoder's destructor then releases it as usual.
            jpeg_abort_decompress(&d.cinfo);
            *ok = false;
            return done;
        }
        const int y = int(d.cinfo.output_scanline);
        if (cmykRow) {
            JSAMPROW r = cmykRow;
            jpeg_read_scanlines(&d.cinfo, &r, 1);
            // Adobe writes inverted CMYK; convert to BGR by multiplying with K.
            const bool inverted = d.cinfo.saw_Adobe_marker;
            uint8_t* out = rows[y];
            for (JDIMENSION x = 0; x < d.cinfo.output_width; ++x) {
                int c = cmykRow[4 * x], m = cmykRow[4 * x + 1], yy = cmykRow[4 * x + 2], k = cmykRow[4 * x + 3];
                // Plain CMYK is inverted first, so both cases multiply with 255 meaning no ink:
                // c=255, k=255 gives red (65025+127)/255 = 255.
                if (!inverted) { c = 255 - c; m = 255 - m; yy = 255 - yy; k = 255 - k; }
                out[3 * x] = uint8_t((yy * k + 127) / 255);
                out[3 * x + 1] = uint8_t((m * k + 127) / 255);
                out[3 * x + 2] = uint8_t((c * k + 127) / 255);
            }
        } else {
            // At most 16 rows per call and never past height, so libjpeg writes no further than
            // the caller's pointer array; a shorter read is absorbed by the loop's scanline check.
            const int n = std::min<int>(height - y, 16);
            jpeg_read_scanlines(&d.cinfo, const_cast<JSAMPARRAY>(rows + y), JDIMENSION(n));
        }
        done = int(d.cinfo.output_scanline);
    }
    jpeg_finish_decompress(&d.cinfo);
    return done;
}

void density(const jpeg_decompress_struct& c, double& dpiX, double& dpiY) {
    dpiX = dpiY = 0;
    // Unit 1 is dots per inch and 2 dots per centimetre; 0 gives only an aspect ratio, so both
    // stay 0. Example: 118 dots/cm gives 299.72 dpi.
    if (c.density_unit == 1 || c.density_unit == 2) {
        const double f = c.density_unit == 2 ? 2.54 : 1.0;
        dpiX = c.X_density * f;
        dpiY = c.Y_density * f;
    }
}

} // namespace kv::imaging::jpeg
