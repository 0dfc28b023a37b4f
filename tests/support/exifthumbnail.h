#pragma once
// Camera-like JPEG files for the thumbnail tests and the benchmark: an EXIF block with an
// orientation and an embedded thumbnail, put in front of an encoded picture. Header-only so
// the benchmarks can use it without the test library.
#include <QByteArray>
#include <QtEndian>

namespace kv::test {

// `jpeg` with an APP1 EXIF segment (little-endian TIFF: IFD0 orientation, IFD1 the
// thumbnail) inserted after its SOI marker. `thumbnail` is a JPEG of at most ~65 kB.
inline QByteArray withExifThumbnail(const QByteArray& jpeg, const QByteArray& thumbnail, int orientation = 1) {
    QByteArray tiff("II*\0\x08\0\0\0", 8);
    const auto u16 = [&](int v) { char b[2]; qToLittleEndian<quint16>(quint16(v), b); tiff.append(b, 2); };
    const auto u32 = [&](quint32 v) { char b[4]; qToLittleEndian<quint32>(v, b); tiff.append(b, 4); };
    const auto entry = [&](int tag, int type, quint32 value) {
        u16(tag);
        u16(type);
        u32(1);
        if (type == 3) { u16(int(value)); u16(0); } else u32(value);
    };
    // IFD0 at 8: one entry, then IFD1 at 8 + 2 + 12 + 4 = 26: three entries, then the data.
    u16(1);
    entry(0x0112, 3, quint32(orientation));
    u32(26);
    u16(3);
    const quint32 dataAt = 26 + 2 + 3 * 12 + 4;
    entry(0x0103, 3, 6); // JPEG compression
    entry(0x0201, 4, dataAt);
    entry(0x0202, 4, quint32(thumbnail.size()));
    u32(0);
    tiff += thumbnail;
    QByteArray app1("\xFF\xE1", 2);
    const int length = 2 + 6 + int(tiff.size());
    app1.append(char(length >> 8)).append(char(length & 0xFF));
    app1.append("Exif\0\0", 6);
    app1 += tiff;
    return jpeg.left(2) + app1 + jpeg.mid(2);
}

} // namespace kv::test
