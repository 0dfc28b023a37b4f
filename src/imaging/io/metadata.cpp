#include "imaging/io/metadata.h"
#include "imaging/io/safewrite.h"
#include "imaging/limits.h"

#include <QFile>
#include <cerrno>
#include <QStringDecoder>
#include <cmath>
#include <exiv2/exiv2.hpp>
#include <mutex>
#include <numeric>

namespace kv::imaging {

namespace {

struct ExifMap {
    ExifField field;
    const char* label;
    ExifKind kind;
    const char* key;
};

// Grid order; kind says how the value is held, key where exiv2 keeps it.
const ExifMap kExif[kExifFieldCount] = {
    {ExifField::ImageDescription, "Image Description", ExifKind::Text, "Exif.Image.ImageDescription"},
    {ExifField::Make, "Make", ExifKind::Text, "Exif.Image.Make"},
    {ExifField::Model, "Model", ExifKind::Text, "Exif.Image.Model"},
    {ExifField::Orientation, "Orientation", ExifKind::Integer, "Exif.Image.Orientation"},
    {ExifField::XResolution, "X Resolution", ExifKind::Real, "Exif.Image.XResolution"},
    {ExifField::YResolution, "Y Resolution", ExifKind::Real, "Exif.Image.YResolution"},
    {ExifField::Software, "Software", ExifKind::Text, "Exif.Image.Software"},
    {ExifField::DateTime, "Date/Time", ExifKind::Text, "Exif.Image.DateTime"},
    {ExifField::Copyright, "Copyright", ExifKind::Text, "Exif.Image.Copyright"},
    {ExifField::ExposureTime, "Exposure Time", ExifKind::Real, "Exif.Photo.ExposureTime"},
    {ExifField::FNumber, "F-Number", ExifKind::Real, "Exif.Photo.FNumber"},
    {ExifField::ExposureProgram, "Exposure Program", ExifKind::Integer, "Exif.Photo.ExposureProgram"},
    {ExifField::ExifVersion, "Exif Version", ExifKind::Text, "Exif.Photo.ExifVersion"},
    {ExifField::DateTimeOriginal, "Date/Time Original", ExifKind::Text, "Exif.Photo.DateTimeOriginal"},
    {ExifField::DateTimeDigitized, "Date/Time Digitized", ExifKind::Text, "Exif.Photo.DateTimeDigitized"},
    {ExifField::CompressedBitsPerPixel, "Compressed Bits Per Pixel", ExifKind::Real, "Exif.Photo.CompressedBitsPerPixel"},
    {ExifField::ShutterSpeedValue, "Shutter Speed Value", ExifKind::Real, "Exif.Photo.ShutterSpeedValue"},
    {ExifField::ApertureValue, "Aperture Value", ExifKind::Real, "Exif.Photo.ApertureValue"},
    {ExifField::BrightnessValue, "Brightness Value", ExifKind::Real, "Exif.Photo.BrightnessValue"},
    {ExifField::ExposureBiasValue, "Exposure Bias Value", ExifKind::Real, "Exif.Photo.ExposureBiasValue"},
    {ExifField::MaxApertureValue, "Max Aperture Value", ExifKind::Real, "Exif.Photo.MaxApertureValue"},
    {ExifField::SubjectDistance, "Subject Distance", ExifKind::Real, "Exif.Photo.SubjectDistance"},
    {ExifField::MeteringMode, "Metering Mode", ExifKind::Integer, "Exif.Photo.MeteringMode"},
    {ExifField::LightSource, "Light Source", ExifKind::Integer, "Exif.Photo.LightSource"},
    {ExifField::Flash, "Flash", ExifKind::Integer, "Exif.Photo.Flash"},
    {ExifField::FocalLength, "Focal Length", ExifKind::Real, "Exif.Photo.FocalLength"},
    {ExifField::SubsecTime, "Subsec Time", ExifKind::Text, "Exif.Photo.SubSecTime"},
    {ExifField::SubsecTimeOriginal, "Subsec Time Original", ExifKind::Text, "Exif.Photo.SubSecTimeOriginal"},
    {ExifField::SubsecTimeDigitized, "Subsec Time Digitized", ExifKind::Text, "Exif.Photo.SubSecTimeDigitized"},
    {ExifField::FlashPixVersion, "FlashPix Version", ExifKind::Text, "Exif.Photo.FlashpixVersion"},
    {ExifField::ColorSpace, "Color Space", ExifKind::Integer, "Exif.Photo.ColorSpace"},
    {ExifField::ExifImageWidth, "Exif Image Width", ExifKind::Integer, "Exif.Photo.PixelXDimension"},
    {ExifField::ExifImageHeight, "Exif Image Height", ExifKind::Integer, "Exif.Photo.PixelYDimension"},
    {ExifField::RelatedSoundFile, "Related Sound File", ExifKind::Text, "Exif.Photo.RelatedSoundFile"},
    {ExifField::FocalPlaneXResolution, "FocalPlane X Resolution", ExifKind::Real, "Exif.Photo.FocalPlaneXResolution"},
    {ExifField::FocalPlaneYResolution, "FocalPlane Y Resolution", ExifKind::Real, "Exif.Photo.FocalPlaneYResolution"},
    {ExifField::FocalPlaneResolutionUnit, "FocalPlane Resolution Unit", ExifKind::Integer, "Exif.Photo.FocalPlaneResolutionUnit"},
    {ExifField::ExposureIndex, "Exposure Index", ExifKind::Real, "Exif.Photo.ExposureIndex"},
    {ExifField::SensingMethod, "Sensing Method", ExifKind::Integer, "Exif.Photo.SensingMethod"},
    {ExifField::FileSource, "File Source", ExifKind::Integer, "Exif.Photo.FileSource"},
    {ExifField::SceneType, "Scene Type", ExifKind::Integer, "Exif.Photo.SceneType"},
    {ExifField::UserComment, "User Comment", ExifKind::Text, "Exif.Photo.UserComment"},
    {ExifField::CameraOwnerName, "Camera Owner Name", ExifKind::Text, "Exif.Photo.CameraOwnerName"},
    {ExifField::BodySerialNumber, "Body Serial Number", ExifKind::Text, "Exif.Photo.BodySerialNumber"},
    {ExifField::LensMake, "Lens Make", ExifKind::Text, "Exif.Photo.LensMake"},
    {ExifField::LensModel, "Lens Model", ExifKind::Text, "Exif.Photo.LensModel"},
    {ExifField::LensSerialNumber, "Lens Serial Number", ExifKind::Text, "Exif.Photo.LensSerialNumber"},
    {ExifField::Gamma, "Gamma", ExifKind::Real, "Exif.Photo.Gamma"},
    {ExifField::SubjectArea, "Subject Area", ExifKind::IntList, "Exif.Photo.SubjectArea"},
    {ExifField::SubjectLocationX, "Subject Location X", ExifKind::Integer, "Exif.Photo.SubjectLocation"},
    {ExifField::SubjectLocationY, "Subject Location Y", ExifKind::Integer, "Exif.Photo.SubjectLocation"},
    {ExifField::XPTitle, "XP Title", ExifKind::Text, "Exif.Image.XPTitle"},
    {ExifField::XPComment, "XP Comment", ExifKind::Text, "Exif.Image.XPComment"},
    {ExifField::XPAuthor, "XP Author", ExifKind::Text, "Exif.Image.XPAuthor"},
    {ExifField::XPKeywords, "XP Keywords", ExifKind::Text, "Exif.Image.XPKeywords"},
    {ExifField::XPSubject, "XP Subject", ExifKind::Text, "Exif.Image.XPSubject"},
    {ExifField::GPSVersionID, "GPS Version ID", ExifKind::Text, "Exif.GPSInfo.GPSVersionID"},
    {ExifField::GPSDatestamp, "GPS Datestamp", ExifKind::Text, "Exif.GPSInfo.GPSDateStamp"},
    {ExifField::GPSAltitude, "GPS Altitude", ExifKind::Real, "Exif.GPSInfo.GPSAltitude"},
    {ExifField::GPSLatitude, "GPS Latitude", ExifKind::Gps, "Exif.GPSInfo.GPSLatitude"},
    {ExifField::GPSLongitude, "GPS Longitude", ExifKind::Gps, "Exif.GPSInfo.GPSLongitude"},
};

void lockXmp(void* mutex, bool lock) {
    if (lock) static_cast<std::mutex*>(mutex)->lock();
    else static_cast<std::mutex*>(mutex)->unlock();
}

// Files are read on several threads at once (thumbnails, previews): the XMP toolkit must be
// set up once, with a lock, before any of them parses a packet.
void initExiv2() {
    static std::once_flag once;
    static std::mutex xmpMutex;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize(lockXmp, &xmpMutex);
    });
}

bool isXp(ExifField f) { return f >= ExifField::XPTitle && f <= ExifField::XPSubject; }
bool isVersion(ExifField f) { return f == ExifField::ExifVersion || f == ExifField::FlashPixVersion; }

double rationalAt(const Exiv2::Exifdatum& d, long i) {
    const Exiv2::Rational r = d.toRational(i);
    return r.second == 0 ? 0.0 : double(r.first) / double(r.second);
}

// Best fraction with a denominator up to 1e6 (continued fraction), for writing rationals.
std::pair<int64_t, int64_t> toFraction(double v) {
    if (!std::isfinite(v)) return {0, 1};
    const bool neg = v < 0;
    double x = std::fabs(v);
    int64_t h0 = 0, h1 = 1, k0 = 1, k1 = 0;
    for (int i = 0; i < 40; ++i) {
        const double a = std::floor(x);
        const int64_t ai = int64_t(a);
        const int64_t h2 = ai * h1 + h0, k2 = ai * k1 + k0;
        if (k2 > 1000000 || h2 > 2000000000) break;
        h0 = h1; h1 = h2; k0 = k1; k1 = k2;
        if (std::fabs(double(h1) / double(k1) - std::fabs(v)) < 1e-12 || x - a < 1e-12) break;
        x = 1.0 / (x - a);
    }
    if (k1 == 0) return {0, 1};
    return {neg ? -h1 : h1, k1};
}

QString fraction(double v) {
    const auto [n, d] = toFraction(v);
    return QStringLiteral("%1/%2").arg(n).arg(d);
}

QString ucs2Bytes(const QString& s) {
    QStringList b;
    for (QChar c : s) b << QString::number(c.unicode() & 0xFF) << QString::number(c.unicode() >> 8);
    b << "0" << "0";
    return b.join(' ');
}

QVariant readField(const ExifMap& m, const Exiv2::ExifData& ed) {
    const auto it = ed.findKey(Exiv2::ExifKey(m.key));
    if (it == ed.end() || it->count() == 0) return {};
    const Exiv2::Exifdatum& d = *it;
    if (isXp(m.field)) {
        QByteArray bytes;
        for (long i = 0; i < d.count(); ++i) bytes.append(char(d.toLong(i)));
        QString s = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
        while (s.endsWith(QChar(0))) s.chop(1);
        return s;
    }
    if (isVersion(m.field)) {
        QByteArray bytes;
        for (long i = 0; i < d.count(); ++i) bytes.append(char(d.toLong(i)));
        return QString::fromLatin1(bytes).trimmed();
    }
    if (m.field == ExifField::UserComment) {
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
        const long i = m.field == ExifField::SubjectLocationY ? 1 : 0;
        if (d.count() <= i) return {};
        return int(d.toLong(i));
    }
    case ExifKind::Real: {
        double v = d.typeId() == Exiv2::unsignedRational || d.typeId() == Exiv2::signedRational
                       ? rationalAt(d, 0) : double(d.toFloat(0));
        if (m.field == ExifField::GPSAltitude) {
            const auto ref = ed.findKey(Exiv2::ExifKey("Exif.GPSInfo.GPSAltitudeRef"));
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
        for (long i = 0; i < 3; ++i) l << (i < d.count() ? rationalAt(d, i) : 0.0);
        const auto ref = ed.findKey(Exiv2::ExifKey(std::string(m.key) + "Ref"));
        l << (ref != ed.end() ? QString::fromStdString(ref->toString()).trimmed() : QString());
        return l;
    }
    }
    return {};
}

void setString(Exiv2::ExifData& ed, const char* key, const QString& s) {
    ed[key].setValue(s.toStdString());
}

void writeField(const ExifMap& m, const QVariant& v, Exiv2::ExifData& ed) {
    const Exiv2::ExifKey key(m.key);
    const bool isLocation = m.field == ExifField::SubjectLocationX || m.field == ExifField::SubjectLocationY;
    if (!v.isValid() || v.isNull()) {
        if (isLocation) return; // the pair is removed only when both halves are empty (below)
        auto it = ed.findKey(key);
        if (it != ed.end()) ed.erase(it);
        if (m.kind == ExifKind::Gps || m.field == ExifField::GPSAltitude) {
            auto ref = ed.findKey(Exiv2::ExifKey(std::string(m.key) + "Ref"));
            if (ref != ed.end()) ed.erase(ref);
        }
        return;
    }
    if (isXp(m.field)) return setString(ed, m.key, ucs2Bytes(v.toString()));
    if (isVersion(m.field)) {
        QStringList b;
        for (char c : v.toString().toLatin1().left(4)) b << QString::number(uint8_t(c));
        return setString(ed, m.key, b.join(' '));
    }
    if (m.field == ExifField::UserComment) {
        const QString s = v.toString();
        bool ascii = true;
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
            if (it != ed.end() && it->count() >= 2) { x = it->toLong(0); y = it->toLong(1); }
            (m.field == ExifField::SubjectLocationX ? x : y) = v.toInt();
            return setString(ed, m.key, QStringLiteral("%1 %2").arg(x).arg(y));
        }
        return setString(ed, m.key, QString::number(v.toLongLong()));
    case ExifKind::Real: {
        double d = v.toDouble();
        if (m.field == ExifField::GPSAltitude) {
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
        for (int i = 0; i < 3; ++i) parts << fraction(std::fabs(l.value(i).toDouble()));
        setString(ed, m.key, parts.join(' '));
        return setString(ed, (std::string(m.key) + "Ref").c_str(), l.value(3).toString());
    }
    }
}

void fromExiv2(const Exiv2::Image& image, ExifData& exif, IptcData& iptc) {
    const Exiv2::ExifData& ed = const_cast<Exiv2::Image&>(image).exifData();
    exif.clear();
    if (!ed.empty()) {
        exif.present = true;
        for (const ExifMap& m : kExif) {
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
        d.copy(reinterpret_cast<Exiv2::byte*>(buf.data()), Exiv2::bigEndian);
        r.data = buf;
        iptc.records.append(r);
    }
}

void readFrom(Exiv2::Image::AutoPtr image, ExifData& exif, IptcData& iptc) {
    if (!image.get()) return;
    image->readMetadata();
    fromExiv2(*image, exif, iptc);
}

} // namespace

const std::array<ExifFieldInfo, kExifFieldCount>& exifFields() {
    static const std::array<ExifFieldInfo, kExifFieldCount> list = [] {
        std::array<ExifFieldInfo, kExifFieldCount> a{};
        for (int i = 0; i < kExifFieldCount; ++i) a[size_t(i)] = {kExif[i].field, kExif[i].label, kExif[i].kind};
        return a;
    }();
    return list;
}

const QList<IptcFieldInfo>& iptcPhotoshopFields() {
    static const QList<IptcFieldInfo> list = {
        {"Object Name", 5, false},           {"Edit Status", 7, false},
        {"Urgency", 10, false},              {"Category", 15, false},
        {"Supplemental Categories", 20, true}, {"Fixture Identifier", 22, false},
        {"Keywords", 25, true},              {"Special Instructions", 40, false},
        {"Date Created", 55, false},         {"Time Created", 60, false},
        {"Originating Program", 65, false},  {"By-line", 80, true},
        {"By-line Title", 85, true},         {"City", 90, false},
        {"Sub-location", 92, false},         {"Province/State", 95, false},
        {"Country Code", 100, false},        {"Country", 101, false},
        {"Original Transmission Reference", 103, false},
        {"Headline", 105, false},            {"Credit", 110, false},
        {"Source", 115, false},              {"Copyright Notice", 116, false},
        {"Contact", 118, true},              {"Caption/Abstract", 120, false},
        {"Writer/Editor", 122, true},
    };
    return list;
}

QString IptcData::field(int dataset) const {
    QStringList parts;
    for (const IptcRecord& r : records)
        if (r.record == 2 && r.dataset == dataset) parts << QString::fromUtf8(r.data);
    return parts.join(QStringLiteral("; "));
}

void IptcData::setField(int dataset, const QString& value) {
    bool repeatable = false;
    for (const IptcFieldInfo& f : iptcPhotoshopFields())
        if (f.dataset == dataset) repeatable = f.repeatable;
    // Replace in place so the order of the other records is kept.
    int at = -1;
    for (int i = records.size() - 1; i >= 0; --i)
        if (records[i].record == 2 && records[i].dataset == dataset) {
            records.removeAt(i);
            at = i;
        }
    if (value.trimmed().isEmpty()) return;
    QStringList parts = repeatable ? value.split(';') : QStringList{value};
    if (at < 0) at = int(records.size());
    for (const QString& p : parts) {
        const QString t = p.trimmed();
        if (!t.isEmpty()) records.insert(at++, IptcRecord{2, dataset, t.toUtf8()});
    }
}

void readMetadata(const QString& path, ExifData& exif, IptcData& iptc) {
    initExiv2();
    exif.clear();
    iptc.records.clear();
    try {
        readFrom(Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString()), exif, iptc);
    } catch (const std::exception&) {
        // Unknown format or damaged metadata: the image opens without it.
    }
}

void readMetadata(const uint8_t* data, size_t size, ExifData& exif, IptcData& iptc) {
    initExiv2();
    exif.clear();
    iptc.records.clear();
    try {
        readFrom(Exiv2::ImageFactory::open(data, long(size)), exif, iptc);
    } catch (const std::exception&) {
    }
}

bool writeMetadata(const QString& path, const ExifData& exif, const IptcData& iptc, int orientation) {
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
                    Exiv2::ExifParser::decode(ed, reinterpret_cast<const Exiv2::byte*>(exif.raw.constData()),
                                              uint32_t(exif.raw.size()));
                } catch (const std::exception&) {
                    ed.clear();
                }
            }
            for (const ExifMap& m : kExif) writeField(m, exif.value(m.field), ed);
            // Both halves of the subject location empty: drop the pair.
            if (exif.value(ExifField::SubjectLocationX).isNull() && exif.value(ExifField::SubjectLocationY).isNull()) {
                auto it = ed.findKey(Exiv2::ExifKey("Exif.Photo.SubjectLocation"));
                if (it != ed.end()) ed.erase(it);
            }
            if (orientation > 0) ed["Exif.Image.Orientation"] = uint16_t(orientation);
            if (exif.resolutionUnit > 0) ed["Exif.Image.ResolutionUnit"] = uint16_t(exif.resolutionUnit);
        }
        Exiv2::IptcData id;
        for (const IptcRecord& r : iptc.records) {
            Exiv2::DataValue v(reinterpret_cast<const Exiv2::byte*>(r.data.constData()), long(r.data.size()));
            id.add(Exiv2::IptcKey(uint16_t(r.dataset), uint16_t(r.record)), &v);
        }
        if (image->supportsMetadata(Exiv2::mdExif)) image->setExifData(ed);
        if (image->supportsMetadata(Exiv2::mdIptc)) image->setIptcData(id);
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

QByteArray smallestEmbeddedPreview(const QString& path, QString* mimeType) {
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

int exifOrientation(const ExifData& exif) {
    const QVariant v = exif.value(ExifField::Orientation);
    bool ok = false;
    const int o = v.toInt(&ok);
    return ok && o >= 1 && o <= 8 ? o : 1;
}

bool exifResolutionDpi(const ExifData& exif, double& dpiX, double& dpiY) {
    const double x = exif.value(ExifField::XResolution).toDouble();
    const double y = exif.value(ExifField::YResolution).toDouble();
    const int unit = exif.resolutionUnit == 0 ? 2 : exif.resolutionUnit;
    if (!(x > 0) || !std::isfinite(x) || (unit != 2 && unit != 3)) return false;
    const double f = unit == 3 ? 2.54 : 1.0;
    dpiX = x * f;
    dpiY = (y > 0 && std::isfinite(y) ? y : x) * f;
    return true;
}

QString formatExposureTime(double seconds) {
    int64_t n = int64_t(seconds * 1e6);
    int64_t d = 1000000;
    bool reduced = true;
    while (reduced) {
        reduced = false;
        for (int k = 10; k >= 2; --k)
            if (n % k == 0 && d % k == 0) {
                n /= k;
                d /= k;
                reduced = true;
            }
    }
    return QStringLiteral("%1/%2 sec").arg(n).arg(d);
}

} // namespace kv::imaging
