/*
 * Holds the readable formats in one table and tells a file's type from its first bytes or its
 * extension. kFormats gives each type a name and extensions; the RAW entry takes its extensions
 * from kRawList. The open filter, readableExtensions and fileTypeFromExtension all walk that table
 * in its order. detectFile puts detectFileType's signature checks first and lets the extension
 * decide only for TIFF-based camera files and for formats with no signature. The export list is a
 * separate table, and its extensions are cut from the item texts.
 */
#include "imaging/io/formats.h"

#include <QFile>
#include <QFileInfo>
#include <cstring>

namespace kv::imaging {

namespace {

struct FormatInfo {
    FileType type;
    const char* name;
    // An empty string, as for RAW, splits into no extensions; extensionsOf() puts the RAW list in
    // its place.
    const char* extensions; // space separated, first is the main one
};

// Order here is the order of the open filter.
const FormatInfo kFormats[] = {
    {FileType::Project, "Kavelio project", "kvlo"},
    {FileType::JPEG, "JPEG", "jpg jpeg jpe jif jfif"},
    {FileType::PNG, "Portable Network Graphics", "png"},
    {FileType::BMP, "Windows Bitmap", "bmp dib rle"},
    {FileType::TIFF, "Tagged Image File", "tif tiff"},
    {FileType::GIF, "CompuServe GIF", "gif"},
    {FileType::TGA, "Targa Image", "tga targa vda icb vst"},
    {FileType::PSD, "Photoshop", "psd psb"},
    {FileType::ICO, "Windows Icon", "ico"},
    {FileType::CUR, "Windows Cursor", "cur"},
    {FileType::JP2, "JPEG 2000", "jp2 jpx"},
    {FileType::J2K, "JPEG 2000 Code Stream", "j2k j2c jpc"},
    {FileType::HDP, "Microsoft HD Photo", "hdp wdp jxr"},
    {FileType::WEBP, "WebP", "webp"},
    {FileType::PCX, "PaintBrush", "pcx"},
    {FileType::DCX, "Multipage PCX", "dcx"},
    {FileType::PNM, "Portable Pixmap, Graymap, Bitmap", "ppm pgm pbm pnm"},
    {FileType::DPX, "Digital Picture Exchange", "dpx"},
    {FileType::CIN, "Cineon Image File", "cin"},
    {FileType::PICT, "QuickDraw PICT", "pict pct pic"},
    {FileType::JNG, "JPEG Network Graphics", "jng"},
    {FileType::DICOM, "Medical Image", "dcm dicom"},
    {FileType::WBMP, "Wireless Bitmap", "wbmp"},
    {FileType::XPM, "X PixMap", "xpm"},
    {FileType::XBM, "X Bitmap", "xbm"},
    {FileType::SGI, "Silicon Graphics Image", "sgi rgb rgba bw"},
    {FileType::SVG, "Scalable Vector Graphics", "svg"},
    {FileType::RAW, "Camera RAW", ""}, // filled from the RAW list
};

// Kept in the "*.ext;" form with a trailing semicolon: rawExtensions() strips it to bare names,
// and isRawFileName() searches it for a whole "*.ext;" entry.
const char kRawList[] =
    "*.crw;*.cr2;*.cr3;*.dng;*.nef;*.raw;*.raf;*.x3f;*.orf;*.srf;*.mrw;*.dcr;*.bay;*.pef;*.sr2;"
    "*.arw;*.kdc;*.mef;*.3fr;*.k25;*.erf;*.cam;*.cs1;*.dc2;*.dcs;*.fff;*.mdc;*.mos;*.nrw;*.ptx;"
    "*.pxn;*.rdc;*.rw2;*.rwl;*.iiq;*.srw;";

QStringList rawExtensions() {
    QStringList out;
    // SkipEmptyParts drops the empty piece after the final ';', and mid(2) removes "*.", so
    // "*.cr2" becomes "cr2".
    for (const QString& e : QString::fromLatin1(kRawList).split(';', Qt::SkipEmptyParts)) out << e.mid(2);
    return out;
}

QStringList extensionsOf(const FormatInfo& f) {
    if (f.type == FileType::RAW) return rawExtensions();
    return QString::fromLatin1(f.extensions).split(' ', Qt::SkipEmptyParts);
}

// What every project stream starts with.
constexpr char kProjectSignature[] = "IMAGEENLAYERS";

// strlen stops at the first zero byte, so signatures that contain zero bytes go through
// startsWithBytes instead. Both helpers return false when h is shorter than offset plus the
// signature, so an empty header matches nothing.
bool startsWith(const QByteArray& h, const char* magic, int offset = 0) {
    const int n = int(std::strlen(magic));
    return h.size() >= offset + n && std::memcmp(h.constData() + offset, magic, size_t(n)) == 0;
}
bool startsWithBytes(const QByteArray& h, std::initializer_list<uint8_t> bytes, int offset = 0) {
    if (h.size() < offset + int(bytes.size())) return false;
    int i = offset;
    for (uint8_t b : bytes)
        if (uint8_t(h[i++]) != b) return false;
    return true;
}

} // namespace

// Built once, on the first call. Several items share a type: PPM, PGM and the portable bitmap
// entry all map to PNM and differ only by extension.
const QList<ExportFormat>& exportFormats() {
    static const QList<ExportFormat> list = [] {
        const std::pair<const char*, FileType> items[] = {
            {"JPG - JPG/JPEG Format(*.jpg)", FileType::JPEG},
            {"PNG - Portable Network Graphics (*.png)", FileType::PNG},
            {"BMP - Windows Bitmap (*.bmp)", FileType::BMP},
            {"TIF - Tagged Image File (*.tif)", FileType::TIFF},
            {"GIF - Compuserve GIF (*.gif)", FileType::GIF},
            {"TGA - Targa Image (*.tga)", FileType::TGA},
            {"PSD - Photoshop (*.psd)", FileType::PSD},
            {"ICO - Windows Icon (*.ico)", FileType::ICO},
            {"PDF - Adobe PDF (*.pdf)", FileType::PDF},
            {"JP2 - JPEG2000 (*.jp2)", FileType::JP2},
            {"J2K - JPEG2000 Code Stream (*.j2k)", FileType::J2K},
            {"HDP - Microsoft HD Photo (*.hdp)", FileType::HDP},
            {"WEBP - Weppy File Format (*.webp)", FileType::WEBP},
            {"PCX - PaintBrush (*.pcx)", FileType::PCX},
            {"PPM - Portable PixelMap (*.ppm)", FileType::PNM},
            {"PGM - Portable Graymap (*.pgm)", FileType::PNM},
            {"BPM - Portable Bitmap (*.pbm)", FileType::PNM},
            {"DPX - Digital Picture Exchange (*.dpx)", FileType::DPX},
            {"DCX - Multipage PCX (*.dcx)", FileType::DCX},
            {"DICOM - Medical Image (*.dicom)", FileType::DICOM},
            {"JNG - JPEG Network Graphics (*.jng)", FileType::JNG},
            {"CIN - Cineon Image File (*.cin)", FileType::CIN},
            {"PICT - QuickDraw PICT (*.pict)", FileType::PICT},
        };
        QList<ExportFormat> l;
        for (const auto& [item, type] : items) {
            const QString s = QString::fromLatin1(item);
            // For example, "PNG - Portable Network Graphics (*.png)" gives ".png".
            l.append({s, exportItemExtension(s), type});
        }
        return l;
    }();
    return list;
}

// Takes the text between the first '*' and the next ')' and lowercases it, so the result keeps its
// dot: "(*.jpg)" gives ".jpg". An item with no '*' gives an empty string, and one with no ')'
// takes the rest of the item.
QString exportItemExtension(const QString& item) {
    const int star = item.indexOf('*');
    if (star < 0) return {};
    const int close = item.indexOf(')', star);
    return item.mid(star + 1, close < 0 ? -1 : close - star - 1).toLower();
}

QString rawExtensionList() { return QString::fromLatin1(kRawList); }

bool isRawFileName(const QString& path) {
    const QString suffix = QFileInfo(path).suffix();
    if (suffix.isEmpty()) return false;
    // The "*." before the suffix and the ";" after it keep the match to a whole entry. "photo.NEF"
    // finds "*.nef;", while the suffix "rw" does not match inside "*.arw;". Case is ignored.
    return rawExtensionList().contains("*." + suffix + ";", Qt::CaseInsensitive);
}

// The order of the tests matters. The project signature is tested first, and the camera signatures
// come before the generic TIFF test, which alone checks for "CR" at offset 8. Anything that
// matches no test is Unknown, and detectFile then falls back on the extension.
FileType detectFileType(const QByteArray& h) {
    if (startsWith(h, kProjectSignature)) return FileType::Project;
    if (startsWithBytes(h, {0xFF, 0xD8, 0xFF})) return FileType::JPEG;
    if (startsWithBytes(h, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) return FileType::PNG;
    if (startsWithBytes(h, {0x8B, 'J', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) return FileType::JNG;
    if (startsWith(h, "GIF87a") || startsWith(h, "GIF89a")) return FileType::GIF;
    if (startsWith(h, "8BPS")) return FileType::PSD;
    if (startsWith(h, "%PDF")) return FileType::PDF;
    if (startsWith(h, "RIFF") && startsWith(h, "WEBP", 8)) return FileType::WEBP;
    if (startsWithBytes(h, {0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A})) return FileType::JP2;
    if (startsWithBytes(h, {0xFF, 0x4F, 0xFF, 0x51})) return FileType::J2K;
    if (startsWith(h, "II\xBC")) return FileType::HDP;
    // Camera formats with their own signatures.
    if (startsWith(h, "FUJIFILM") || startsWith(h, "FOVb") || startsWithBytes(h, {0, 'M', 'R', 'M'}) ||
        startsWith(h, "IIRO") || startsWith(h, "IIRS") || startsWith(h, "MMOR") ||
        startsWithBytes(h, {'I', 'I', 'U', 0}) || (startsWith(h, "ftypcrx ", 4)))
        return FileType::RAW;
    if (startsWithBytes(h, {'I', 'I', 42, 0}) || startsWithBytes(h, {'M', 'M', 0, 42}) ||
        startsWithBytes(h, {'I', 'I', 43, 0}) || startsWithBytes(h, {'M', 'M', 0, 43})) {
        if (startsWith(h, "CR", 8)) return FileType::RAW; // Canon CR2
        return FileType::TIFF;
    }
    if (startsWith(h, "SDPX") || startsWith(h, "XPDS")) return FileType::DPX;
    if (startsWithBytes(h, {0x80, 0x2A, 0x5F, 0xD7}) || startsWithBytes(h, {0xD7, 0x5F, 0x2A, 0x80}))
        return FileType::CIN;
    if (startsWithBytes(h, {0xB1, 0x68, 0xDE, 0x3A})) return FileType::DCX;
    // Tested at offset 128, so the header must hold at least 132 bytes; detectFile reads up to
    // 512.
    if (startsWith(h, "DICM", 128)) return FileType::DICOM;
    // Besides the four leading bytes, the byte at offset 4 must be nonzero, and the same holds for
    // the next test.
    if (startsWithBytes(h, {0, 0, 1, 0}) && h.size() >= 6 && h[4] != 0) return FileType::ICO;
    if (startsWithBytes(h, {0, 0, 2, 0}) && h.size() >= 6 && h[4] != 0) return FileType::CUR;
    if (startsWith(h, "BM") && h.size() >= 14) return FileType::BMP;
    // A 'P', then a digit from 1 to 6, then whitespace or '#': "P6\n" matches, "P7 " does not.
    if (h.size() >= 3 && h[0] == 'P' && h[1] >= '1' && h[1] <= '6' && QByteArray(" \t\r\n#").contains(h[2]))
        return FileType::PNM;
    if (startsWithBytes(h, {0x01, 0xDA})) return FileType::SGI;
    if (startsWith(h, "/* XPM */")) return FileType::XPM;
    if (startsWith(h, "ftypheic", 4) || startsWith(h, "ftypheix", 4) || startsWith(h, "ftypmif1", 4))
        return FileType::HEIF;
    // PCX: manufacturer 10, a known version, RLE or plain encoding, 1/2/4/8 bits.
    if (h.size() >= 128 && uint8_t(h[0]) == 0x0A && QByteArray("\x00\x02\x03\x04\x05", 5).contains(h[1]) &&
        uint8_t(h[2]) <= 1 && QByteArray("\x01\x02\x04\x08", 4).contains(h[3]))
        return FileType::PCX;
    // Only the first 256 bytes, trimmed, are tested for an XML declaration or an svg tag. The
    // whole header is then searched for "<svg", so an XML file of another kind stays Unknown.
    const QByteArray start = h.left(256).trimmed();
    if (start.startsWith("<?xml") || start.startsWith("<svg")) {
        if (h.contains("<svg")) return FileType::SVG;
    }
    return FileType::Unknown;
}

FileType fileTypeFromExtension(const QString& extOrPath) {
    // Everything after the last '.' counts, so "photo.JPG" gives "jpg". A string without a dot,
    // such as "png", is taken as the extension itself.
    QString ext = extOrPath.contains('.') ? extOrPath.mid(extOrPath.lastIndexOf('.') + 1) : extOrPath;
    ext = ext.toLower();
    if (ext.isEmpty()) return FileType::Unknown;
    // The first table entry that lists the extension wins. PDF is not in the table, so it is
    // matched separately below.
    for (const FormatInfo& f : kFormats)
        if (extensionsOf(f).contains(ext)) return f.type;
    if (ext == "pdf") return FileType::PDF;
    return FileType::Unknown;
}

FileType detectFile(const QString& path) {
    QFile f(path);
    QByteArray head;
    // At most 512 bytes are read. A file that cannot be opened leaves head empty, so only the
    // extension can decide.
    if (f.open(QIODevice::ReadOnly)) head = f.read(512);
    const FileType byExt = fileTypeFromExtension(path);
    const FileType byContent = detectFileType(head);
    // TIFF-based camera files are told apart by their extension.
    if (byContent == FileType::TIFF && byExt == FileType::RAW) return FileType::RAW;
    // Otherwise content beats extension: a PNG file renamed to .jpg is still reported as PNG.
    if (byContent != FileType::Unknown) return byContent;
    // Formats without a signature are trusted by extension only.
    switch (byExt) {
    // For these types a matching extension is enough, even though the content matched no
    // signature; any other extension gives Unknown.
    case FileType::TGA:
    case FileType::PICT:
    case FileType::WBMP:
    case FileType::XBM:
    case FileType::RAW:
    case FileType::DICOM: // files without the preamble
        return byExt;
    default: return FileType::Unknown;
    }
}

QString fileTypeName(FileType t) {
    // Types in kFormats take their table name; PDF, HEIF, WMF and EMF are not in that table and
    // get short names below.
    for (const FormatInfo& f : kFormats)
        if (f.type == t) return QString::fromLatin1(f.name);
    switch (t) {
    case FileType::PDF: return QStringLiteral("PDF");
    case FileType::HEIF: return QStringLiteral("HEIF");
    case FileType::WMF: return QStringLiteral("WMF");
    case FileType::EMF: return QStringLiteral("EMF");
    default: return QStringLiteral("unknown");
    }
}

// Only kFormats is walked, so "pdf" is not among these extensions, although fileTypeFromExtension
// recognises it.
QStringList readableExtensions() {
    QStringList out;
    for (const FormatInfo& f : kFormats) out << extensionsOf(f);
    return out;
}

// Each table entry becomes "Name (*.a *.b)", and every pattern is also collected for the leading
// "All Graphics" entry; "All Files (*)" closes the list, and the entries are joined by ";;" in the
// form Qt file dialogs take.
QString openDialogFilter() {
    QStringList all;
    QStringList parts;
    for (const FormatInfo& f : kFormats) {
        QStringList pats;
        for (const QString& e : extensionsOf(f)) pats << "*." + e;
        all << pats;
        parts << QStringLiteral("%1 (%2)").arg(QString::fromLatin1(f.name), pats.join(' '));
    }
    parts.prepend(QStringLiteral("All Graphics (%1)").arg(all.join(' ')));
    parts << QStringLiteral("All Files (*)");
    return parts.join(QStringLiteral(";;"));
}

} // namespace kv::imaging
