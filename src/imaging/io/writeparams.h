#pragma once
#include <QString>
#include <QStringList>

namespace kv::imaging {

enum class TiffCompression { None, LZW, Deflate, PackBits, JPEG, CCITTG4 };
enum class BmpCompression { None, RLE };
enum class PcxCompression { None, RLE };
// Page of a PDF export. Image: the page is the picture at its resolution; the others fit the
// picture, centred, into the page.
enum class PdfPaperSize { Image, A4, A3, A5, Letter, Legal, Tabloid };

// Per-format write parameters, the set the "Parameters..." pages edit. A complete set is what
// "formatparams.dt" holds, one "Name=Value" line per parameter (docs/image-io.md).
struct WriteParams {
    int JPEG_Quality = 80;              // 1..100
    bool JPEG_Progressive = false;
    bool JPEG_OptimalHuffman = false;
    TiffCompression TIFF_Compression = TiffCompression::LZW;
    int TIFF_JPEGQuality = 80;          // 1..100, for JPEG-compressed TIFF
    int PNG_Compression = 6;            // zlib level 0..9
    bool PNG_Interlaced = false;
    bool GIF_Interlaced = false;
    int GIF_Colors = 256;               // 2..256
    BmpCompression BMP_Compression = BmpCompression::None;
    PcxCompression PCX_Compression = PcxCompression::RLE;
    bool TGA_Compressed = true;         // run-length encoding
    double J2000_Rate = 1.0;            // (0, 1]: 1 is lossless, 0.1 keeps a tenth of the data
    PdfPaperSize PDF_PaperSize = PdfPaperSize::Image;
    bool PDF_Landscape = false;         // paper sizes only

    bool operator==(const WriteParams&) const = default;

    // "Name=Value" lines; fromText ignores unknown names and keeps the current value of a line
    // that does not parse, and reports both in `problems` when given.
    QString toText() const;
    void fromText(const QString& text, QStringList* problems = nullptr);
    // "formatparams.dt" (UTF-8). saveFile returns false when the file cannot be written;
    // loadFile returns false (and changes nothing) when it cannot be read.
    bool saveFile(const QString& path) const;
    bool loadFile(const QString& path, QStringList* problems = nullptr);

    // The names of every parameter, in file order.
    static QStringList names();
};

} // namespace kv::imaging
