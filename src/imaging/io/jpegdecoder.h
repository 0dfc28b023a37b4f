#pragma once
// libjpeg-turbo's decoder with the engine's settings and error handling, free of Qt: the
// program's launcher decodes with it before the rest of the engine is loaded (earlyjpeg.h).
#include <atomic>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>

extern "C" {
#include <jpeglib.h>
}

namespace kv::imaging::jpeg {

// libjpeg reports fatal errors through error_exit, which must not return: we jump back to the
// phase that called it. Every phase holds only plain data, so nothing is skipped.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    int warnings;
};

void installErrors(jpeg_common_struct* c, ErrorManager& err);

struct Decoder {
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    Decoder();
    ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
};

// Reads the header and chooses the output: 24-bit BGR (the engine's byte order), 8-bit grey, or
// CMYK for decodeRows to convert. False on a fatal error (message in d.err).
bool readHeader(Decoder& d, const uint8_t* data, size_t size);

// Progressive and multi-scan files keep every DCT coefficient of the image while decoding (128
// bytes per 8x8 block), whatever the output size.
uint64_t coefficientBytes(const jpeg_decompress_struct& c);

// Bytes per output row as the engine's bitmaps lay them out: padded to 32 bits.
inline size_t paddedRowBytes(int width, int channels) { return (size_t(width) * size_t(channels) + 3) & ~size_t(3); }

// Decodes into `rows`; returns the number of rows filled (all of them unless a fatal error, or
// `cancel` set, which both clear `ok`). `cmykRow` (4 bytes per pixel) is needed for CMYK output.
int decodeRows(Decoder& d, uint8_t* const* rows, int height, uint8_t* cmykRow, bool* ok,
               const std::atomic<bool>* cancel = nullptr);

// The JFIF density in dots per inch; 0 when the file states none.
void density(const jpeg_decompress_struct& c, double& dpiX, double& dpiY);

} // namespace kv::imaging::jpeg
