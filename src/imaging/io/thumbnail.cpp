/*
 * Makes small upright previews of image files by picking the cheapest source that will do for each
 * format. loadThumbnail detects the file type and dispatches. For a JPEG, the markers are scanned
 * for the stored size, the EXIF orientation and the camera thumbnail; that thumbnail is used when
 * it fits, and otherwise the picture gets a reduced decode. A project gives its stored preview.
 * RAW and the remaining formats go to the full decoder, while PNG, GIF, BMP, WEBP and SVG try Qt's
 * scaling reader first. Every path ends in finish, each helper fills the shared ThumbnailDetails,
 * and loadThumbnail clears them when no image results.
 */
#include "imaging/io/thumbnail.h"

#include "imaging/io/formats.h"
#include "imaging/io/imageio.h"
#include "imaging/io/jpegcodec.h"
#include "imaging/io/orientation.h"
#include "imaging/io/projectstream.h"

#include <QFile>
#include <QImageReader>
#include <QThread>

namespace kv::imaging {

namespace {

// What the JPEG's markers before the scan tell: the picture's stored size, its EXIF
// orientation and where the camera's thumbnail lies.
struct JpegLayout {
    // Stored, unrotated size taken from the start-of-frame segment; it stays 0x0 when no frame
    // header comes before the scan.
    int width = 0;
    int height = 0;
    // Stays 1 unless the EXIF block holds a value from 1 to 8.
    int orientation = 1;
    // Counted from the start of the whole file, so it indexes the buffer that scanJpeg was given;
    // thumbLength 0 means no thumbnail was found.
    size_t thumbOffset = 0; // in the file
    size_t thumbLength = 0;
};

// Reads a TIFF structure (the form EXIF data takes) in either byte order with bounds checks: any
// read past the end yields 0 rather than failing, so a damaged block shows up as zero tags or
// offsets.
class TiffReader {
public:
    TiffReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    // Accepts only a header of "II" (little-endian) or "MM" (big-endian) followed by 42 in that
    // order; m_le must be set before u16(2) can read the 42.
    bool init() {
        if (m_size < 8) return false;
        if (m_data[0] == 'I' && m_data[1] == 'I') m_le = true;
        else if (m_data[0] == 'M' && m_data[1] == 'M') m_le = false;
        else return false;
        return u16(2) == 42;
    }
    // Tests off <= size first and then n <= size - off, so that off + n can never overflow, even
    // for huge offsets read from the file.
    bool has(size_t off, size_t n) const { return off <= m_size && n <= m_size - off; }
    uint32_t u16(size_t off) const {
        if (!has(off, 2)) return 0;
        return m_le ? uint32_t(m_data[off] | m_data[off + 1] << 8) : uint32_t(m_data[off] << 8 | m_data[off + 1]);
    }
    uint32_t u32(size_t off) const {
        if (!has(off, 4)) return 0;
        // Built from two u16 reads in the file's byte order; for example, little-endian bytes 08
        // 00 00 00 give 8.
        return m_le ? u16(off) | u16(off + 2) << 16 : u16(off) << 16 | u16(off + 2);
    }
    // Calls f(tag, type, valueOffset) for each entry of the IFD at `off`; returns the next IFD's offset.
    template <typename F> uint32_t forEachEntry(uint32_t off, F f) const {
        const uint32_t n = u16(off);
        // The whole table must fit: the 2-byte count, 12 bytes per entry and the 4-byte next-IFD
        // link. Otherwise 0 is returned and no entry is visited; for example, 3 entries at offset
        // 8 need bytes 8 to 49.
        if (!has(off, 2 + size_t(n) * 12 + 4)) return 0;
        for (uint32_t i = 0; i < n; ++i) {
            const size_t e = off + 2 + size_t(i) * 12;
            // The value field sits 8 bytes into each entry; the callback reads it in place, which
            // holds for SHORT and LONG single values.
            f(u16(e), u16(e + 2), e + 8);
        }
        return u32(off + 2 + size_t(n) * 12);
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    bool m_le = true;
};

// Takes the orientation from IFD0 and the thumbnail location from IFD1, the next IFD in the chain.
// Offsets are relative to `tiff`, the TIFF header after "Exif\0\0"; tiffPosInFile turns the
// thumbnail offset back into a file offset.
void readExif(const uint8_t* tiff, size_t size, size_t tiffPosInFile, JpegLayout& out) {
    TiffReader r(tiff, size);
    if (!r.init()) return;
    const uint32_t ifd0 = r.u32(4);
    // A tag may be stored as SHORT (type 3) or LONG; any type other than 3 is read as 32-bit.
    const auto short_ = [&](uint32_t type, size_t at) { return type == 3 ? r.u16(at) : r.u32(at); };
    const uint32_t ifd1 = r.forEachEntry(ifd0, [&](uint32_t tag, uint32_t type, size_t at) {
        // The EXIF Orientation tag; a value outside 1 to 8 is ignored.
        if (tag == 0x0112) {
            const int o = int(short_(type, at));
            if (o >= 1 && o <= 8) out.orientation = o;
        }
    });
    // Without a second IFD there is no thumbnail, and an IFD1 equal to IFD0 would only reread the
    // same table.
    if (ifd1 == 0 || ifd1 == ifd0) return;
    uint32_t offset = 0, length = 0;
    r.forEachEntry(ifd1, [&](uint32_t tag, uint32_t type, size_t at) {
        // IFD1's JPEG thumbnail offset and length tags.
        if (tag == 0x0201) offset = short_(type, at);
        if (tag == 0x0202) length = short_(type, at);
    });
    // The thumbnail must lie wholly inside this TIFF block, which keeps data + thumbOffset in
    // jpegThumbnail inside the file buffer.
    if (offset > 0 && length > 0 && r.has(offset, length)) {
        out.thumbOffset = tiffPosInFile + offset;
        out.thumbLength = length;
    }
}

// Start-of-frame markers C0 to CF, leaving out C4, C8 and CC: they share that range but are not
// frame headers.
bool isStartOfFrame(int m) {
    return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

// Walks the marker segments from just after the 2-byte start marker to the first frame header, the
// scan or the end. A byte other than 0xFF or a bad length stops the walk and keeps what was found
// so far.
JpegLayout scanJpeg(const uint8_t* d, size_t size) {
    JpegLayout out;
    size_t p = 2;
    while (p + 4 <= size) {
        if (d[p] != 0xFF) break;
        const int marker = d[p + 1];
        if (marker == 0xFF) { ++p; continue; } // fill byte
        // Markers without a length field (start of image, restarts, TEM) are skipped as bare
        // two-byte markers.
        if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) { p += 2; continue; }
        if (marker == 0xD9 || marker == 0xDA) break;
        // The big-endian length counts its own two bytes but not the marker. For example, FF E1 00
        // 10 at p = 2 puts 14 data bytes at 6 to 19 and the next marker at 20.
        const size_t len = size_t(d[p + 2]) << 8 | d[p + 3];
        if (len < 2 || p + 2 + len > size) break;
        const uint8_t* seg = d + p + 4;
        const size_t segLen = len - 2;
        // Only the first EXIF APP1 segment that yields a thumbnail counts; once thumbLength is
        // set, later ones are skipped.
        if (marker == 0xE1 && segLen > 6 && std::memcmp(seg, "Exif\0\0", 6) == 0 && out.thumbLength == 0)
            readExif(seg + 6, segLen - 6, size_t(seg + 6 - d), out);
        if (isStartOfFrame(marker) && segLen >= 5) {
            // The frame header holds a precision byte, then the height and the width as big-endian
            // 16-bit values.
            out.height = seg[1] << 8 | seg[2];
            out.width = seg[3] << 8 | seg[4];
            break;
        }
        p += 2 + len;
    }
    return out;
}

// Never enlarges. For example, 4000x3000 with maxSide 256 gives 256x192, and expandedTo keeps a
// 10000x1 strip from rounding to 256x0.
QSize fitInside(QSize s, int maxSide) {
    if (s.width() <= maxSide && s.height() <= maxSide) return s;
    return s.scaled(maxSide, maxSide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

// Scales to fit and gives the format the strip paints fastest.
QImage finish(const QImage& img, int maxSide) {
    if (img.isNull()) return {};
    const QSize target = fitInside(img.size(), maxSide);
    // target already has the right proportions, so IgnoreAspectRatio just scales to it exactly.
    QImage out = target == img.size() ? img : img.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return out.convertToFormat(out.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
}

QImage uprightImage(const Bitmap& stored, int orientation, int maxSide) {
    if (stored.isNull()) return {};
    // Orientation 1 is already upright; the rotation works on the small stored picture before the
    // final scaling.
    const Bitmap upright = orientation > 1 ? applyExifOrientation(stored, orientation) : stored;
    return finish(upright.constQImage(), maxSide);
}

// The EXIF thumbnail serves when it is big enough and shows the whole picture: cameras
// often pad a 3:2 photo into a 4:3 thumbnail with black bars.
bool thumbnailFits(const Bitmap& thumb, const JpegLayout& l, int maxSide) {
    if (thumb.isNull() || l.width <= 0 || l.height <= 0) return false;
    // Refused when its long side is below maxSide, or below the picture's own long side for
    // pictures smaller than maxSide; with maxSide 256, a 160x120 thumbnail fails.
    if (std::max(thumb.width(), thumb.height()) < std::min(maxSide, std::max(l.width, l.height))) return false;
    const double a = double(thumb.width()) / thumb.height();
    const double b = double(l.width) / l.height;
    // The proportions may differ by under 2%; a 160x120 thumbnail (1.333) of a 6000x4000 photo
    // (1.5) is 11% off and is refused.
    return std::abs(a - b) / b < 0.02;
}

QImage jpegThumbnail(const QString& path, int maxSide, ThumbnailDetails& details) {
    // Read, not mapped: a browsed folder may have files rewritten under it, and a mapped file
    // that shrinks kills the process on the next access.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = f.readAll();
    const qint64 size = bytes.size();
    const uint8_t* data = reinterpret_cast<const uint8_t*>(bytes.constData());
    const JpegLayout l = scanJpeg(data, size_t(size));
    // EXIF orientations 5 to 8 include a quarter turn, so the upright size swaps width and height.
    const bool swapped = l.orientation >= 5;
    details.imageSize = swapped ? QSize(l.height, l.width) : QSize(l.width, l.height);
    if (l.thumbLength > 0) {
        try {
            // A damaged thumbnail throws and is caught below; readExif already bounded its offset
            // and length.
            const Bitmap thumb = decodeJpeg(data + l.thumbOffset, l.thumbLength);
            if (thumbnailFits(thumb, l, maxSide)) {
                details.source = ThumbnailSource::ExifThumbnail;
                return uprightImage(thumb, l.orientation, maxSide);
            }
        } catch (const std::exception&) {
            // a broken camera thumbnail: decode the picture instead
        }
    }
    JpegHeader header;
    const Bitmap reduced = decodeJpegReduced(data, size_t(size), maxSide, &header);
    details.source = ThumbnailSource::ReducedJpeg;
    // When the scan found no frame header, the size is still 0x0 and is taken from the reduced
    // decode's header instead.
    if (!details.imageSize.isValid() || details.imageSize.isEmpty())
        details.imageSize = swapped ? QSize(header.height, header.width) : QSize(header.width, header.height);
    return uprightImage(reduced, l.orientation, maxSide);
}

QImage readerThumbnail(const QString& path, int maxSide, ThumbnailDetails& details) {
    QImageReader reader(path);
    // With auto-transform the image read comes out upright, but size() reports the stored size,
    // hence the transpose when the transformation includes a quarter turn.
    reader.setAutoTransform(true);
    if (!reader.canRead()) return {};
    QSize full = reader.size();
    if (full.isValid() && !full.isEmpty()) {
        if (reader.transformation() & QImageIOHandler::TransformationRotate90) full.transpose();
        details.imageSize = full;
        const QSize target = fitInside(full, maxSide);
        // Done only when shrinking is needed and the handler can decode at a smaller size;
        // otherwise the full image is read and finish scales it.
        if (target != full && reader.supportsOption(QImageIOHandler::ScaledSize)) {
            // The scaled size applies before the rotation.
            reader.setScaledSize(reader.transformation() & QImageIOHandler::TransformationRotate90
                                     ? target.transposed() : target);
        }
    }
    const QImage img = reader.read();
    if (img.isNull()) return {};
    details.source = ThumbnailSource::ScaledReader;
    // With no size known up front, no scaled size was set, so the decoded image has the full
    // upright size.
    if (!details.imageSize.isValid()) details.imageSize = img.size();
    return finish(img, maxSide);
}

QImage decoderThumbnail(const QString& path, FileType type, int maxSide, ThumbnailDetails& details) {
    IOParams params;
    params.EnableAdjustOrientation = true;
    if (type == FileType::RAW) {
        // The camera's small thumbnail suffices for small sizes, its large preview otherwise.
        params.GetThumbnail = maxSide <= 160;
        params.RAW_GetEmbeddedJpeg = !params.GetThumbnail;
    }
    const Bitmap b = ImageIO::load(path, params);
    if (b.isNull()) return {};
    details.source = ThumbnailSource::FullDecode;
    // The size the loader reports wins, because the bitmap may be an embedded preview smaller than
    // the picture.
    const int w = params.originalWidth > 0 ? params.originalWidth : b.width();
    const int h = params.originalHeight > 0 ? params.originalHeight : b.height();
    details.imageSize = QSize(w, h);
    return finish(b.hasAlpha() ? b.toQImagePremultiplied() : b.constQImage(), maxSide);
}

// Formats whose Qt reader we trust to scale while decoding; everything else goes to our own
// decoders (they know the CMYK, 16-bit and damaged-file cases).
bool readerFirst(FileType t) {
    return t == FileType::PNG || t == FileType::GIF || t == FileType::BMP || t == FileType::WEBP ||
           t == FileType::SVG;
}

} // namespace

// A maxSide below 1 becomes 1. Any exception becomes a null image, and a null result resets
// details to None with an invalid size, so a failed thumbnail never reports a source.
QImage loadThumbnail(const QString& path, int maxSide, ThumbnailDetails* detailsOut) {
    ThumbnailDetails details;
    QImage result;
    maxSide = std::max(1, maxSide);
    try {
        const FileType type = detectFile(path);
        if (type == FileType::JPEG) {
            result = jpegThumbnail(path, maxSide, details);
        } else if (type == FileType::Project) {
            result = finish(readProjectPreview(path), maxSide);
            if (!result.isNull()) details.source = ThumbnailSource::ProjectPreview;
        } else if (type == FileType::RAW || isRawFileName(path)) {
            result = decoderThumbnail(path, FileType::RAW, maxSide, details);
        } else {
            if (readerFirst(type)) result = readerThumbnail(path, maxSide, details);
            // A format outside readerFirst, or a failed reader, falls back to the full decoder.
            if (result.isNull()) result = decoderThumbnail(path, type, maxSide, details);
        }
    } catch (...) {
        result = QImage();
    }
    if (result.isNull()) details = ThumbnailDetails();
    if (detailsOut) *detailsOut = details;
    return result;
}

QString thumbnailSourceName(ThumbnailSource source) {
    switch (source) {
    case ThumbnailSource::None: return QStringLiteral("none");
    case ThumbnailSource::ExifThumbnail: return QStringLiteral("EXIF thumbnail");
    case ThumbnailSource::ReducedJpeg: return QStringLiteral("reduced JPEG decode");
    case ThumbnailSource::ScaledReader: return QStringLiteral("scaled reader");
    case ThumbnailSource::ProjectPreview: return QStringLiteral("project preview");
    case ThumbnailSource::FullDecode: return QStringLiteral("full decode");
    }
    // Reached only for a value outside the enumerators, and gives an empty string.
    return {};
}

int thumbnailThreadCount() {
    // At least 2 even when Qt reports no core count; 8 cores give 16 threads.
    return 2 * std::max(1, QThread::idealThreadCount());
}

} // namespace kv::imaging
