/*
 * Maps EXIF fields and Photoshop IPTC datasets to display names and storage keys, edits IPTC
 * records in memory, and turns orientation, resolution and exposure time into usable values.
 * Reading and writing files goes through the exiv2 module's table, loaded on the first call that
 * needs it. readMetadata from a path first walks the JPEG's segment headers, so a JPEG without
 * EXIF, XMP or IPTC segments is answered without loading exiv2. Repeatable IPTC datasets travel as
 * one string joined with "; ", which setField splits again.
 */
#include "imaging/io/metadata.h"
#include "imaging/io/moduletables.h"

#include <QFile>
#include <cmath>

namespace kv::imaging {

namespace {

// Grid order; kind says how the value is held, key where exiv2 keeps it.
const std::array<ExifFieldInfo, kExifFieldCount> kExif = {{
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
}};

// The first call loads kv_exiv2 and may throw ImagingError; later calls find the table cached.
const Exiv2Module& exiv2() { return moduleTable<Exiv2Module>("exiv2"); }

// exiv2 finds EXIF and XMP in a JPEG's APP1 segments and IPTC in APP13. A JPEG with neither
// before its scan (what most programs but cameras write) needs no exiv2 at all. Anything
// unclear, a segment list longer than the bytes read included, is left to exiv2.
bool isJpegWithoutMetadata(const QString& path) {
    QFile f(path);
    // An unreadable file is left to exiv2, which reports the failure itself.
    if (!f.open(QIODevice::ReadOnly)) return false;
    // Only the first 64 KiB are looked at; a header run longer than that ends the loop below and
    // returns false.
    const QByteArray head = f.read(64 * 1024);
    const auto* d = reinterpret_cast<const uint8_t*>(head.constData());
    const qsizetype n = head.size();
    // Every JPEG starts with the bytes FF D8; anything else goes to exiv2.
    if (n < 4 || d[0] != 0xFF || d[1] != 0xD8) return false;
    for (qsizetype at = 2; at + 4 <= n;) {
        if (d[at] != 0xFF) return false;
        const uint8_t marker = d[at + 1];
        // A marker may be preceded by any number of 0xFF fill bytes, so the walk steps one byte
        // and reads the marker again.
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        if (marker == 0xDA) return true; // start of scan: no segment left that exiv2 reads
        if (marker == 0xE1 || marker == 0xED) return false;
        // These markers carry no length field, so the jump below would misread them.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) return false; // no place for these here
        // The two-byte big-endian length counts itself but not the marker. Example: a segment at
        // offset 2 with length 16 puts the next marker at 20.
        at += 2 + ((qsizetype(d[at + 2]) << 8) | d[at + 3]);
    }
    return false;
}

} // namespace

// Entries are in grid order and ExifKind says which QVariant type each value holds.
const std::array<ExifFieldInfo, kExifFieldCount>& exifFields() { return kExif; }

const QList<IptcFieldInfo>& iptcPhotoshopFields() {
    // Built once on first call; the number is the record-2 dataset, and the flag marks datasets
    // that may repeat, which setField reads to decide whether to split on ';'.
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

// Only record 2 (application data) is read. Repeated datasets are joined, e.g. Keywords "sea" and
// "sky" give "sea; sky".
QString IptcData::field(int dataset) const {
    QStringList parts;
    for (const IptcRecord& r : records)
        if (r.record == 2 && r.dataset == dataset) parts << QString::fromUtf8(r.data);
    return parts.join(QStringLiteral("; "));
}

void IptcData::setField(int dataset, const QString& value) {
    bool repeatable = false;
    // A dataset missing from the list counts as not repeatable, so its value is stored whole,
    // semicolons included.
    for (const IptcFieldInfo& f : iptcPhotoshopFields())
        if (f.dataset == dataset) repeatable = f.repeatable;
    // Replace in place so the order of the other records is kept.
    int at = -1;
    // Removing from the end keeps earlier indices valid, and at ends at the lowest removed index.
    // Example: [A, K1, B, K2] with Keywords "c; d" removes K2 then K1 and inserts at 1, giving [A,
    // c, d, B].
    for (int i = records.size() - 1; i >= 0; --i)
        if (records[i].record == 2 && records[i].dataset == dataset) {
            records.removeAt(i);
            at = i;
        }
    // A blank value only deletes the dataset.
    if (value.trimmed().isEmpty()) return;
    QStringList parts = repeatable ? value.split(';') : QStringList{value};
    // A new dataset is appended after all existing records.
    if (at < 0) at = int(records.size());
    for (const QString& p : parts) {
        const QString t = p.trimmed();
        // Empty pieces, as in "a;;b", are dropped; each kept piece becomes its own record in the
        // order given.
        if (!t.isEmpty()) records.insert(at++, IptcRecord{2, dataset, t.toUtf8()});
    }
}

void readMetadata(const QString& path, ExifData& exif, IptcData& iptc) {
    // Both outputs are cleared so callers see the same empty result exiv2 would give, without
    // loading the module.
    if (isJpegWithoutMetadata(path)) {
        exif.clear();
        iptc.records.clear();
        return;
    }
    exiv2().readFile(path, exif, iptc);
}

void readMetadata(const uint8_t* data, size_t size, ExifData& exif, IptcData& iptc) {
    // Memory buffers always go to exiv2; the JPEG shortcut works only on files.
    exiv2().readMemory(data, size, exif, iptc);
}

bool writeMetadata(const QString& path, const ExifData& exif, const IptcData& iptc, int orientation) {
    // The orientation passed here goes to exiv2 along with the field data.
    return exiv2().write(path, exif, iptc, orientation);
}

QByteArray smallestEmbeddedPreview(const QString& path, QString* mimeType) {
    // The returned bytes are encoded image data, whose type comes back through mimeType.
    return exiv2().smallestPreview(path, mimeType);
}

int exifOrientation(const ExifData& exif) {
    const QVariant v = exif.value(ExifField::Orientation);
    bool ok = false;
    const int o = v.toInt(&ok);
    // A missing, non-numeric or out-of-range value gives 1, the upright orientation.
    return ok && o >= 1 && o <= 8 ? o : 1;
}

bool exifResolutionDpi(const ExifData& exif, double& dpiX, double& dpiY) {
    const double x = exif.value(ExifField::XResolution).toDouble();
    const double y = exif.value(ExifField::YResolution).toDouble();
    // A missing unit (0) counts as 2, inches.
    const int unit = exif.resolutionUnit == 0 ? 2 : exif.resolutionUnit;
    // !(x > 0) also rejects NaN; any unit other than inches or centimetres gives no result,
    // leaving dpiX and dpiY unchanged.
    if (!(x > 0) || !std::isfinite(x) || (unit != 2 && unit != 3)) return false;
    const double f = unit == 3 ? 2.54 : 1.0;
    dpiX = x * f;
    // A missing or invalid Y takes X's value. Example: X 72 with unit 3 gives 182.88 dpi on both
    // axes.
    dpiY = (y > 0 && std::isfinite(y) ? y : x) * f;
    return true;
}

QString formatExposureTime(double seconds) {
    // Truncates to whole microseconds, so a third of a second becomes 333333/1000000.
    int64_t n = int64_t(seconds * 1e6);
    int64_t d = 1000000;
    bool reduced = true;
    // Repeats passes until no factor from 10 to 2 divides both. Example: 0.004 s starts as
    // 4000/1000000; the first pass ends at 5/1250, the second reaches 1/250, and the third changes
    // nothing, giving "1/250 sec".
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
