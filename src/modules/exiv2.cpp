// exiv2 behind the engine's metadata.h, loaded on first use.
#include "imaging/io/moduletables.h"
#include "imaging/io/safewrite.h"
#include "imaging/limits.h"

#include <QFile>
#include <QStringList>
#include <cerrno>
#include <cmath>
#include <exiv2/exiv2.hpp>
#include <mutex>

namespace kv::imaging {

namespace {

// Callback handed to the XMP toolkit: a true `lock` locks the mutex passed as `mutex`, false
// unlocks it.
void lockXmp(void* mutex, bool lock) {
    if (lock) static_cast<std::mutex*>(mutex)->lock();
    else static_cast<std::mutex*>(mutex)->unlock();
}

// Files are read on several threads at once (thumbnails, previews): the XMP toolkit must be
// set up once, with a lock, before any of them parses a packet.
void initExiv2() {
    // Function-local statics live for the whole program, and call_once makes any thread that
    // arrives during setup wait until it finishes, so no packet is parsed before the toolkit has
    // its lock.
    static std::once_flag once;
    static std::mutex xmpMutex;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize(lockXmp, &xmpMutex);
    });
}

// Relies on the XP fields lying next to each other in ExifField, from XPTitle through XPSubject.
bool isXp(ExifField f) { return f >= ExifField::XPTitle && f <= ExifField::XPSubject; }
bool isVersion(ExifField f) { return f == ExifField::ExifVersion || f == ExifField::FlashPixVersion; }

// A zero denominator reads as 0.0 rather than an infinity or NaN.
double rationalAt(const Exiv2::Exifdatum& d, long i) {
    const Exiv2::Rational r = d.toRational(i);
    return r.second == 0 ? 0.0 : double(r.first) / double(r.second);
}

// Best fraction with a denominator up to 1e6 (continued fraction), for writing rationals.
std::pair<int64_t, int64_t> toFraction(double v) {
    // Infinity and NaN write as 0/1.
    if (!std::isfinite(v)) return {0, 1};
    const bool neg = v < 0;
    double x = std::fabs(v);
    // Convergents h/k start from the seeds 1/0 and 0/1. Tracing 0.75: the terms 0, 1 and 3 give
    // 0/1, then 1/1, then 3/4, which matches exactly, so the result is {3, 4}.
    int64_t h0 = 0, h1 = 1, k0 = 1, k1 = 0;
    for (int i = 0; i < 40; ++i) {
        const double a = std::floor(x);
        const int64_t ai = int64_t(a);
        const int64_t h2 = ai * h1 + h0, k2 = ai * k1 + k0;
        // The convergent that would pass either bound is not taken, so the last one within them is
        // returned. A first term above 2e9 leaves k1 at 0, which ends as 0/1.
        if (k2 > 1000000 || h2 > 2000000000) break;
        h0 = h1; h1 = h2; k0 = k1; k1 = k2;
        // Stops on an exact match or when the remainder is near zero, because its reciprocal on
        // the next step would explode.
        if (std::fabs(double(h1) / double(k1) - std::fabs(v)) < 1e-12 || x - a < 1e-12) break;
        x = 1.0 / (x - a);
    }
    if (k1 == 0) return {0, 1};
    return {neg ? -h1 : h1, k1};
}

// Text form "n/d" that setString hands to Exiv2 for a rational tag.
QString fraction(double v) {
    const auto [n, d] = toFraction(v);
    return QStringLiteral("%1/%2").arg(n).arg(d);
}

// Each character becomes its low byte and then its high byte in decimal, followed by a two-byte
// terminator, so "A" gives "65 0 0 0".
QString ucs2Bytes(const QString& s) {
    QStringList b;
    for (QChar c : s) b << QString::number(c.unicode() & 0xFF) << QString::number(c.unicode() >> 8);
    b << "0" << "0";
    return b.join(' ');
}

// An absent key or a datum with no components gives an invalid QVariant, which reads as an empty
// field.
QVariant readField(const ExifFieldInfo& m, const Exiv2::ExifData& ed) {
    const auto it = ed.findKey(Exiv2::ExifKey(m.key));
    if (it == ed.end() || it->count() == 0) return {};
    const Exiv2::Exifdatum& d = *it;
    if (isXp(m.field)) {
        QByteArray bytes;
        for (long i = 0; i < d.count(); ++i) bytes.append(char(d.toLong(i)));
        // The byte components are rebuilt into UTF-16. The division by two drops an odd trailing
        // byte, and the loop below strips the NUL terminators.
        QString s = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
        while (s.endsWith(QChar(0))) s.chop(1);
        return s;
    }
    if (isVersion(m.field)) {
        QByteArray bytes;
        for (long i = 0; i < d.count(); ++i) bytes.append(char(d.toLong(i)));
        // Each component is one character, so the bytes '0' '2' '3' '0' give "0230".
        return QString::fromLatin1(bytes).trimmed();
    }
    if (m.field == ExifField::UserComment) {
        // The comment text is taken without its charset prefix when the value is a CommentValue;
        // any other value type falls back to toString.
        if (auto* c = dynamic_cast<const Exiv2::CommentValue*>(&d.value()))
            return QString::fromStdString(c->comment()).remove(QChar(0)).trimmed();
        return QString::fromStdString(d.toString());
    }
    if (m.field == ExifField::GPSVersionID) {
        QStringList parts;
        for (long i = 0; i < d.count(); ++i) parts << QString::number(d.toLong(i));
        return parts.join('.');
    }
    switch (m.kind) {
    case ExifKind::Text: return QString::fromStdString(d.toString()).remove(QChar(0)).trimmed();
    case ExifKind::Integer: {
        // Both location fields share one two-component tag; Y is component 1, and a tag too short
        // for it reads as empty.
        const long i = m.field == ExifField::SubjectLocationY ? 1 : 0;
        if (d.count() <= i) return {};
        return int(d.toLong(i));
    }
    case ExifKind::Real: {
        double v = d.typeId() == Exiv2::unsignedRational || d.typeId() == Exiv2::signedRational
                       ? rationalAt(d, 0) : double(d.toFloat(0));
        if (m.field == ExifField::GPSAltitude) {
            const auto ref = ed.findKey(Exiv2::ExifKey("Exif.GPSInfo.GPSAltitudeRef"));
            // A reference of 1 marks an altitude below sea level, so the value turns negative.
            if (ref != ed.end() && ref->count() > 0 && ref->toLong(0) == 1) v = -v;
        }
        return v;
    }
    case ExifKind::IntList: {
        QVariantList l;
        for (long i = 0; i < d.count(); ++i) l << int(d.toLong(i));
        return l;
    }
    case ExifKind::Gps: {
        QVariantList l;
        // Three rationals, missing ones padded with 0.0, followed by the text of the companion
        // "Ref" tag, for example {48, 51, 29.6, "N"}.
        for (long i = 0; i < 3; ++i) l << (i < d.count() ? rationalAt(d, i) : 0.0);
        const auto ref = ed.findKey(Exiv2::ExifKey(std::string(m.key) + "Ref"));
        l << (ref != ed.end() ? QString::fromStdString(ref->toString()).trimmed() : QString());
        return l;
    }
    }
    return {};
}

void setString(Exiv2::ExifData& ed, const char* key, const QString& s) {
    // operator[] creates the datum when it is absent; the text is then parsed according to the
    // tag's type.
    ed[key].setValue(s.toStdString());
}

void writeField(const ExifFieldInfo& m, const QVariant& v, Exiv2::ExifData& ed) {
    const Exiv2::ExifKey key(m.key);
    const bool isLocation = m.field == ExifField::SubjectLocationX || m.field == ExifField::SubjectLocationY;
    if (!v.isValid() || v.isNull()) {
        if (isLocation) return; // the pair is removed only when both halves are empty (below)
        auto it = ed.findKey(key);
        if (it != ed.end()) ed.erase(it);
        // GPS coordinates and altitude keep their sign in a companion "Ref" tag, so that tag goes
        // with them.
        if (m.kind == ExifKind::Gps || m.field == ExifField::GPSAltitude) {
            auto ref = ed.findKey(Exiv2::ExifKey(std::string(m.key) + "Ref"));
            if (ref != ed.end()) ed.erase(ref);
        }
        return;
    }
    if (isXp(m.field)) return setString(ed, m.key, ucs2Bytes(v.toString()));
    if (isVersion(m.field)) {
        QStringList b;
        // Up to four Latin-1 characters are written as decimal bytes, so "0230" becomes "48 50 51
        // 48".
        for (char c : v.toString().toLatin1().left(4)) b << QString::number(uint8_t(c));
        return setString(ed, m.key, b.join(' '));
    }
    if (m.field == ExifField::UserComment) {
        const QString s = v.toString();
        bool ascii = true;
        // A single character above 127 switches the prefix to Unicode.
        for (QChar c : s) ascii &= c.unicode() < 128;
        return setString(ed, m.key, (ascii ? "charset=Ascii " : "charset=Unicode ") + s);
    }
    if (m.field == ExifField::GPSVersionID) return setString(ed, m.key, v.toString().split('.').join(' '));
    switch (m.kind) {
    case ExifKind::Text: return setString(ed, m.key, v.toString());
    case ExifKind::Integer:
        if (isLocation) {
            auto it = ed.findKey(key);
            long x = 0, y = 0;
            // The other half of the existing pair is kept, and a missing or short pair starts from
            // 0 0. Writing X=10 over "4 7" gives "10 7".
            if (it != ed.end() && it->count() >= 2) { x = it->toLong(0); y = it->toLong(1); }
            (m.field == ExifField::SubjectLocationX ? x : y) = v.toInt();
            return setString(ed, m.key, QStringLiteral("%1 %2").arg(x).arg(y));
        }
        return setString(ed, m.key, QString::number(v.toLongLong()));
    case ExifKind::Real: {
        double d = v.toDouble();
        if (m.field == ExifField::GPSAltitude) {
            // The sign moves into the reference tag, and the rational holds the magnitude.
            setString(ed, "Exif.GPSInfo.GPSAltitudeRef", d < 0 ? "1" : "0");
            d = std::fabs(d);
        }
        return setString(ed, m.key, fraction(d));
    }
    case ExifKind::IntList: {
        QStringList parts;
        for (const QVariant& i : v.toList()) parts << QString::number(i.toInt());
        return setString(ed, m.key, parts.join(' '));
    }
    case ExifKind::Gps: {
        const QVariantList l = v.toList();
        QStringList parts;
        // Magnitudes only: the direction comes from the reference text at index 3.
        for (int i = 0; i < 3; ++i) parts << fraction(std::fabs(l.value(i).toDouble()));
        setString(ed, m.key, parts.join(' '));
        return setString(ed, (std::string(m.key) + "Ref").c_str(), l.value(3).toString());
    }
    }
}

void fromExiv2(const Exiv2::Image& image, ExifData& exif, IptcData& iptc) {
    // exifData() and iptcData() are reached through a non-const reference.
    const Exiv2::ExifData& ed = const_cast<Exiv2::Image&>(image).exifData();
    exif.clear();
    if (!ed.empty()) {
        exif.present = true;
        for (const ExifFieldInfo& m : exifFields()) {
            // Each field is read on its own, so one that throws does not stop the others.
            try {
                exif.values[size_t(m.field)] = readField(m, ed);
            } catch (const std::exception&) {
                // A malformed value leaves its field empty.
            }
        }
        const auto unit = ed.findKey(Exiv2::ExifKey("Exif.Image.ResolutionUnit"));
        if (unit != ed.end() && unit->count() > 0) exif.resolutionUnit = int(unit->toLong(0));
        try {
            Exiv2::Blob blob;
            // The whole EXIF block is kept as little-endian bytes, so writeFile can bring back
            // tags outside the field table.
            Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, ed);
            exif.raw = QByteArray(reinterpret_cast<const char*>(blob.data()), qsizetype(blob.size()));
        } catch (const std::exception&) {
        }
    }
    iptc.records.clear();
    for (const Exiv2::Iptcdatum& d : const_cast<Exiv2::Image&>(image).iptcData()) {
        IptcRecord r;
        r.record = d.record();
        r.dataset = d.tag();
        QByteArray buf(qsizetype(d.size()), '\0');
        // IPTC datasets are kept as raw bytes, one record each, in file order.
        d.copy(reinterpret_cast<Exiv2::byte*>(buf.data()), Exiv2::bigEndian);
        r.data = buf;
        iptc.records.append(r);
    }
}

void readFrom(Exiv2::Image::AutoPtr image, ExifData& exif, IptcData& iptc) {
    // A null image leaves the outputs as the callers cleared them.
    if (!image.get()) return;
    image->readMetadata();
    fromExiv2(*image, exif, iptc);
}


void readFile(const QString& path, ExifData& exif, IptcData& iptc) {
    initExiv2();
    // Cleared before the attempt, so a failed read returns empty metadata rather than the previous
    // contents.
    exif.clear();
    iptc.records.clear();
    try {
        readFrom(Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString()), exif, iptc);
    } catch (const std::exception&) {
        // Unknown format or damaged metadata: the image opens without it.
    }
}

void readMemory(const uint8_t* data, size_t size, ExifData& exif, IptcData& iptc) {
    initExiv2();
    exif.clear();
    iptc.records.clear();
    try {
        readFrom(Exiv2::ImageFactory::open(data, long(size)), exif, iptc);
    } catch (const std::exception&) {
    }
}

// Returns false when the file cannot be opened or takes neither EXIF nor IPTC. It throws when the
// write itself fails.
bool writeFile(const QString& path, const ExifData& exif, const IptcData& iptc, int orientation) {
    initExiv2();
    Exiv2::Image::AutoPtr image;
    try {
        image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
    } catch (const std::exception&) {
        return false;
    }
    if (!image.get()) return false;
    try {
        if (!image->supportsMetadata(Exiv2::mdExif) && !image->supportsMetadata(Exiv2::mdIptc)) return false;
        Exiv2::ExifData ed;
        if (exif.present) {
            if (!exif.raw.isEmpty()) {
                try {
                    // The raw block is decoded first and the table's fields are written over it,
                    // so tags the table does not know survive.
                    Exiv2::ExifParser::decode(ed, reinterpret_cast<const Exiv2::byte*>(exif.raw.constData()),
                                              uint32_t(exif.raw.size()));
                } catch (const std::exception&) {
                    // A block that does not decode is dropped, and the fields are written into
                    // empty data.
                    ed.clear();
                }
            }
            for (const ExifFieldInfo& m : exifFields()) writeField(m, exif.value(m.field), ed);
            // Both halves of the subject location empty: drop the pair.
            if (exif.value(ExifField::SubjectLocationX).isNull() && exif.value(ExifField::SubjectLocationY).isNull()) {
                auto it = ed.findKey(Exiv2::ExifKey("Exif.Photo.SubjectLocation"));
                if (it != ed.end()) ed.erase(it);
            }
            // Only a positive orientation or unit is written; otherwise whatever the raw block or
            // the fields left stays as it was.
            if (orientation > 0) ed["Exif.Image.Orientation"] = uint16_t(orientation);
            if (exif.resolutionUnit > 0) ed["Exif.Image.ResolutionUnit"] = uint16_t(exif.resolutionUnit);
        }
        Exiv2::IptcData id;
        for (const IptcRecord& r : iptc.records) {
            Exiv2::DataValue v(reinterpret_cast<const Exiv2::byte*>(r.data.constData()), long(r.data.size()));
            // Every record is added as a raw DataValue under its (dataset, record) key, keeping
            // duplicates and their order.
            id.add(Exiv2::IptcKey(uint16_t(r.dataset), uint16_t(r.record)), &v);
        }
        if (image->supportsMetadata(Exiv2::mdExif)) image->setExifData(ed);
        if (image->supportsMetadata(Exiv2::mdIptc)) image->setIptcData(id);
        // Cleared so that any errno read in the handler comes from this write.
        errno = 0;
        image->writeMetadata();
    } catch (const std::exception& e) {
        // Exiv2 words a refused write its own way; a full disk must still read as one.
        if (const int error = errno; isDiskFullError(error)) throwWriteError(path, error);
        throw ImagingError(QStringLiteral("Cannot write the metadata of \"%1\": %2")
                               .arg(path, QString::fromLocal8Bit(e.what())).toStdString());
    }
    return true;
}

// Any failure gives an empty array, and `mimeType` is set only when a preview is returned.
QByteArray smallestPreview(const QString& path, QString* mimeType) {
    initExiv2();
    try {
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
        if (!image.get()) return {};
        image->readMetadata();
        Exiv2::PreviewManager pm(*image);
        const Exiv2::PreviewPropertiesList props = pm.getPreviewProperties(); // smallest first
        if (props.empty()) return {};
        const Exiv2::PreviewImage preview = pm.getPreviewImage(props.front());
        if (mimeType) *mimeType = QString::fromStdString(preview.mimeType());
        return QByteArray(reinterpret_cast<const char*>(preview.pData()), qsizetype(preview.size()));
    } catch (const std::exception&) {
        return {};
    }
}

// The entries follow the recorded size of the table: reading from a file, reading from memory,
// writing, and the preview.
const Exiv2Module kTable{{sizeof(Exiv2Module)}, readFile, readMemory, writeFile, smallestPreview};

} // namespace

} // namespace kv::imaging

KV_MODULE_ENTRY(exiv2, kv::imaging::kTable)
