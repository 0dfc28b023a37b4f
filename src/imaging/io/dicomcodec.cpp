/*
 * Writes an uncompressed DICOM file from a bitmap and reads one back. Writer appends little-endian
 * data elements; writeDicomFile emits the preamble and meta group, then the dataset and pixels.
 * readDicomFile walks the elements in order, switching VR mode after the meta group according to
 * the transfer syntax. It collects the image attributes and stops at the pixel data, which it
 * converts to a grey or 24-bit bitmap.
 */
#include "imaging/io/dicomcodec.h"
#include "imaging/io/safewrite.h"
#include "imaging/io/iolimits.h"

#include <cctype>
#include <QUuid>

namespace kv::imaging {

namespace {

constexpr char kSecondaryCapture[] = "1.2.840.10008.5.1.4.1.1.7";
constexpr char kExplicitLittle[] = "1.2.840.10008.1.2.1";

// "2.25." followed by a UUID as one decimal number: a UID nobody else hands out.
QByteArray newUid() {
    // The 16 bytes are read as four big-endian 32-bit words, so n holds the UUID as one 128-bit
    // number.
    const QByteArray hex = QUuid::createUuid().toRfc4122();
    std::array<uint32_t, 4> n{};
    for (int i = 0; i < 16; ++i) n[size_t(i / 4)] = (n[size_t(i / 4)] << 8) | uint8_t(hex[i]);
    QByteArray digits;
    // Long division by 10 across the words, one decimal digit per pass, least significant first.
    // For a value of 10: the first pass leaves 1 and prepends '0', the second leaves 0 and
    // prepends '1', giving "10".
    while (n[0] || n[1] || n[2] || n[3]) {
        uint64_t rem = 0;
        for (uint32_t& w : n) {
            const uint64_t cur = (rem << 32) | w;
            w = uint32_t(cur / 10);
            rem = cur % 10;
        }
        digits.prepend(char('0' + rem));
    }
    return "2.25." + (digits.isEmpty() ? QByteArray("0") : digits);
}

class Writer {
public:
    QByteArray out;
    void u16(uint16_t v) { out.append(char(v & 0xFF)).append(char(v >> 8)); }
    void u32(uint32_t v) { u16(uint16_t(v & 0xFFFF)); u16(uint16_t(v >> 16)); }
    void element(uint16_t group, uint16_t elem, const char vr[2], QByteArray value, char pad = ' ') {
        // Element values have even length; UIDs are padded with NUL and text with a space.
        if (value.size() % 2) value.append(pad);
        u16(group);
        u16(elem);
        out.append(vr, 2);
        const bool longForm = QByteArray(vr, 2) == "OB" || QByteArray(vr, 2) == "OW";
        // OB and OW use two reserved bytes and a 32-bit length; other VRs use a 16-bit length.
        if (longForm) { u16(0); u32(uint32_t(value.size())); }
        else u16(uint16_t(value.size()));
        out.append(value);
    }
    void uid(uint16_t g, uint16_t e, const QByteArray& v) { element(g, e, "UI", v, '\0'); }
    void us(uint16_t g, uint16_t e, uint16_t v) {
        QByteArray b;
        b.append(char(v & 0xFF)).append(char(v >> 8));
        element(g, e, "US", b);
    }
};

} // namespace

void writeDicomFile(const Bitmap& bitmap, const QString& path) {
    if (bitmap.isNull()) throw ImagingError("Cannot write an empty image");
    if (bitmap.width() > 65535 || bitmap.height() > 65535)
        throw ImagingError("DICOM images are limited to 65535 pixels per side");
    const bool grey = bitmap.format() == PixelFormat::ie8g || bitmap.format() == PixelFormat::ie1g ||
                      bitmap.format() == PixelFormat::ie16g;
    // 16-bit grey is stored as 8-bit grey, and every other non-grey format as 24-bit RGB, so the
    // file always holds 8 bits per sample.
    const Bitmap b = bitmap.convertedTo(grey ? PixelFormat::ie8g : PixelFormat::ie24RGB);
    const QByteArray instance = newUid();

    Writer meta;
    meta.element(0x0002, 0x0001, "OB", QByteArray("\x00\x01", 2));
    meta.uid(0x0002, 0x0002, kSecondaryCapture);
    meta.uid(0x0002, 0x0003, instance);
    meta.uid(0x0002, 0x0010, kExplicitLittle);
    meta.uid(0x0002, 0x0012, "2.25.208467529181432218127839284519478416157");
    Writer file;
    // A 128-byte zero preamble and the marker that readDicomFile checks at offset 128.
    file.out = QByteArray(128, '\0') + "DICM";
    QByteArray len;
    {
        Writer l;
        l.u32(uint32_t(meta.out.size()));
        len = l.out;
    }
    // The meta group's length must come before the group, so the group is built in its own Writer
    // first and measured.
    file.element(0x0002, 0x0000, "UL", len);
    file.out.append(meta.out);

    file.uid(0x0008, 0x0016, kSecondaryCapture);
    file.uid(0x0008, 0x0018, instance);
    file.element(0x0008, 0x0060, "CS", "OT");
    file.element(0x0008, 0x0064, "CS", "WSD");
    file.element(0x0010, 0x0010, "PN", "");
    file.element(0x0010, 0x0020, "LO", "");
    file.uid(0x0020, 0x000D, newUid());
    file.uid(0x0020, 0x000E, newUid());
    file.us(0x0028, 0x0002, grey ? 1 : 3);
    file.element(0x0028, 0x0004, "CS", grey ? "MONOCHROME2" : "RGB");
    if (!grey) file.us(0x0028, 0x0006, 0);
    file.us(0x0028, 0x0010, uint16_t(b.height()));
    file.us(0x0028, 0x0011, uint16_t(b.width()));
    file.us(0x0028, 0x0100, 8);
    file.us(0x0028, 0x0101, 8);
    file.us(0x0028, 0x0102, 7);
    file.us(0x0028, 0x0103, 0);
    const int n = grey ? 1 : 3;
    // Packed rows with no stride padding, as the pixel data element expects.
    QByteArray pixels(qsizetype(b.width()) * b.height() * n, '\0');
    for (int y = 0; y < b.height(); ++y) {
        const uint8_t* s = b.constScanline(y);
        char* d = pixels.data() + qsizetype(y) * b.width() * n;
        if (grey) std::memcpy(d, s, size_t(b.width()));
        else
            for (int x = 0; x < b.width(); ++x) { d[3 * x] = char(s[3 * x + 2]); d[3 * x + 1] = char(s[3 * x + 1]); d[3 * x + 2] = char(s[3 * x]); }
    }
    // An odd byte count, such as 3x3 grey = 9 bytes, is padded to 10 with NUL.
    file.element(0x7FE0, 0x0010, "OB", pixels, '\0');

    writeBytes(path, file.out);
}

Bitmap readDicomFile(const QByteArray& data) {
    auto fail = [](const char* why) -> Bitmap { throw ImagingError(std::string("DICOM: ") + why); };
    const auto* d = reinterpret_cast<const uint8_t*>(data.constData());
    const size_t n = size_t(data.size());
    // Without the preamble and marker, parsing starts at byte 0 as a bare dataset.
    size_t pos = n >= 132 && std::memcmp(d + 128, "DICM", 4) == 0 ? 132 : 0;
    auto u16 = [&](size_t at) { return uint16_t(d[at] | (d[at + 1] << 8)); };
    auto u32 = [&](size_t at) { return uint32_t(u16(at) | (uint32_t(u16(at + 2)) << 16)); };
    bool explicitVr = true; // the meta group always is
    bool datasetExplicit = true;
    int rows = 0, cols = 0, samples = 1, bits = 8, planar = 0, sign = 0;
    QByteArray photometric = "MONOCHROME2";
    const uint8_t* pixels = nullptr;
    size_t pixelBytes = 0;
    while (pos + 8 <= n) {
        const uint16_t group = u16(pos), elem = u16(pos + 2);
        // After the meta group, the dataset's own VR mode from the transfer syntax applies.
        if (group != 0x0002 && explicitVr != datasetExplicit) explicitVr = datasetExplicit;
        uint32_t len;
        size_t value;
        // Two uppercase letters at the VR position mean explicit VR; anything else is read as
        // implicit, with a 32-bit length at pos + 4.
        if (explicitVr && std::isupper(d[pos + 4]) && std::isupper(d[pos + 5])) {
            const QByteArray vr(reinterpret_cast<const char*>(d + pos + 4), 2);
            static const QByteArrayList longVr = {"OB", "OW", "OF", "SQ", "UT", "UN", "OD", "OL", "UC", "UR", "OV", "SV", "UV"};
            if (longVr.contains(vr)) {
                if (pos + 12 > n) break;
                len = u32(pos + 8);
                value = pos + 12;
            } else {
                len = u16(pos + 6);
                value = pos + 8;
            }
        } else {
            len = u32(pos + 4);
            value = pos + 8;
        }
        if (len == 0xFFFFFFFFu) return fail("sequences of undefined length are not supported here");
        // A truncated element other than the pixel data ends the walk, and the check after the
        // loop then reports no pixel data.
        if (value + len > n) {
            if (group == 0x7FE0 && elem == 0x0010) return fail("the pixel data is cut short");
            break;
        }
        const QByteArray text = QByteArray(reinterpret_cast<const char*>(d + value), qsizetype(len)).trimmed().replace('\0', "");
        if (group == 0x0002 && elem == 0x0010) {
            // Only the two little-endian uncompressed transfer syntaxes are accepted; implicit VR
            // switches the dataset mode.
            if (text == "1.2.840.10008.1.2") datasetExplicit = false;
            else if (text != "1.2.840.10008.1.2.1") return fail("compressed or big-endian transfer syntax");
        } else if (group == 0x0028 && len >= 2) {
            switch (elem) {
            case 0x0002: samples = u16(value); break;
            case 0x0004: photometric = text; break;
            case 0x0006: planar = u16(value); break;
            case 0x0010: rows = u16(value); break;
            case 0x0011: cols = u16(value); break;
            case 0x0100: bits = u16(value); break;
            case 0x0103: sign = u16(value); break;
            default: break;
            }
        } else if (group == 0x7FE0 && elem == 0x0010) {
            pixels = d + value;
            pixelBytes = len;
            // Nothing after the pixel data is read.
            break;
        }
        pos = value + len;
    }
    if (!pixels || rows <= 0 || cols <= 0) return fail("no pixel data");
    // Either one sample, with any photometric value, or three samples as RGB. 8 or 16 bits only.
    if (!(samples == 1 || (samples == 3 && photometric == "RGB")) || !(bits == 8 || bits == 16))
        return fail("unsupported pixel layout");
    checkDecodeSize(cols, rows, 24, QStringLiteral("DICOM"));
    // For example 512x512, one sample, 16 bits: 512*512*1*2 = 524288 bytes.
    const size_t need = size_t(rows) * size_t(cols) * size_t(samples) * size_t(bits / 8);
    if (pixelBytes < need) return fail("the pixel data is cut short");
    // MONOCHROME1 has white at 0, so grey values are flipped.
    const bool invert = photometric == "MONOCHROME1";
    if (samples == 1) {
        Bitmap out(cols, rows, bits == 8 ? PixelFormat::ie8g : PixelFormat::ie16g, Init::Uninitialized);
        for (int y = 0; y < rows; ++y) {
            uint8_t* o = out.scanline(y);
            const uint8_t* s = pixels + size_t(y) * size_t(cols) * size_t(bits / 8);
            if (bits == 8) {
                for (int x = 0; x < cols; ++x) o[x] = uint8_t(invert ? 255 - s[x] : s[x]);
            } else {
                auto* o16 = reinterpret_cast<uint16_t*>(o);
                for (int x = 0; x < cols; ++x) {
                    int v = s[2 * x] | (s[2 * x + 1] << 8);
                    // Signed values are shifted into 0..65535: -32768 becomes 0 and 32767 becomes
                    // 65535.
                    if (sign) v = int16_t(v) + 32768;
                    o16[x] = uint16_t(invert ? 65535 - v : v);
                }
            }
        }
        return out;
    }
    Bitmap out(cols, rows, PixelFormat::ie24RGB, Init::Uninitialized);
    const size_t plane = size_t(rows) * size_t(cols) * size_t(bits / 8);
    for (int y = 0; y < rows; ++y) {
        uint8_t* o = out.scanline(y);
        for (int x = 0; x < cols; ++x)
            for (int c = 0; c < 3; ++c) {
                // In planar layout each channel is a whole plane of rows*cols samples, so green
                // for a pixel starts one plane further on. Otherwise the three samples of a pixel
                // are adjacent.
                const size_t i = planar ? c * plane + (size_t(y) * size_t(cols) + size_t(x)) * size_t(bits / 8)
                                        : ((size_t(y) * size_t(cols) + size_t(x)) * 3 + size_t(c)) * size_t(bits / 8);
                // 16-bit samples keep only their high byte. Channel c lands at byte 2 - c, so red
                // ends up last, as in the bitmap's blue-first order.
                o[3 * x + 2 - c] = bits == 8 ? pixels[i] : pixels[i + 1];
            }
    }
    return out;
}

} // namespace kv::imaging
