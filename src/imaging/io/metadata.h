#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>
#include <array>

namespace kv::imaging {

// The EXIF fields the information grid shows, in grid order (61).
enum class ExifField {
    ImageDescription, Make, Model, Orientation, XResolution, YResolution, Software, DateTime,
    Copyright, ExposureTime, FNumber, ExposureProgram, ExifVersion, DateTimeOriginal,
    DateTimeDigitized, CompressedBitsPerPixel, ShutterSpeedValue, ApertureValue, BrightnessValue,
    ExposureBiasValue, MaxApertureValue, SubjectDistance, MeteringMode, LightSource, Flash,
    FocalLength, SubsecTime, SubsecTimeOriginal, SubsecTimeDigitized, FlashPixVersion, ColorSpace,
    ExifImageWidth, ExifImageHeight, RelatedSoundFile, FocalPlaneXResolution,
    FocalPlaneYResolution, FocalPlaneResolutionUnit, ExposureIndex, SensingMethod, FileSource,
    SceneType, UserComment, CameraOwnerName, BodySerialNumber, LensMake, LensModel,
    LensSerialNumber, Gamma, SubjectArea, SubjectLocationX, SubjectLocationY, XPTitle, XPComment,
    XPAuthor, XPKeywords, XPSubject, GPSVersionID, GPSDatestamp, GPSAltitude, GPSLatitude,
    GPSLongitude,
};
constexpr int kExifFieldCount = 61;

// How a field's value is held in its QVariant.
enum class ExifKind {
    Text,    // QString
    Integer, // int
    Real,    // double
    IntList, // QVariantList of int (Subject Area)
    Gps,     // QVariantList {degrees, minutes, seconds (double), reference (QString "N"/"S"/"E"/"W")}
};

struct ExifFieldInfo {
    ExifField field;
    const char* label; // grid label, "Image Description"
    ExifKind kind;
    const char* key; // where exiv2 keeps it, "Exif.Image.ImageDescription"
};
const std::array<ExifFieldInfo, kExifFieldCount>& exifFields();

// EXIF of one image: the grid fields, plus every other tag of the file kept as an encoded
// block so a save writes back what it did not understand.
struct ExifData {
    bool present = false;
    std::array<QVariant, kExifFieldCount> values{};
    QByteArray raw; // TIFF-structured EXIF as read (may be empty)
    // Unit of X/Y Resolution: 1 none, 2 inch, 3 centimetre; 0 when the file does not say
    // (EXIF then means inches). Written back when set.
    int resolutionUnit = 0;

    const QVariant& value(ExifField f) const { return values[size_t(f)]; }
    void setValue(ExifField f, const QVariant& v) { values[size_t(f)] = v; }
    void clear() { *this = ExifData(); }
};

// One IPTC data set.
struct IptcRecord {
    int record = 2;
    int dataset = 0;
    QByteArray data;
    bool operator==(const IptcRecord&) const = default;
};

// The named fields of the Photoshop-style IPTC list (record 2).
struct IptcFieldInfo {
    const char* name;
    int dataset;
    bool repeatable;
};
const QList<IptcFieldInfo>& iptcPhotoshopFields();

struct IptcData {
    QList<IptcRecord> records;
    bool isEmpty() const { return records.isEmpty(); }
    // Photoshop-style access: repeatable fields are joined with "; " and split on ";".
    QString field(int dataset) const;
    void setField(int dataset, const QString& value); // empty removes the field
};

// Reads EXIF and IPTC from a file or an in-memory file with exiv2. Damaged metadata is dropped
// quietly: the image still opens.
void readMetadata(const QString& path, ExifData& exif, IptcData& iptc);
void readMetadata(const uint8_t* data, size_t size, ExifData& exif, IptcData& iptc);
// Writes EXIF and IPTC into an existing file of a format exiv2 can write (JPEG, TIFF, PNG,
// WebP, PSD, JP2). `orientation` > 0 overrides the stored orientation. Returns false when the
// format takes no metadata; throws ImagingError when the write fails.
bool writeMetadata(const QString& path, const ExifData& exif, const IptcData& iptc, int orientation = 0);
// The smallest preview image embedded in a file (camera thumbnails), encoded as stored; empty
// when there is none. `mimeType` receives its type ("image/jpeg", "image/tiff").
QByteArray smallestEmbeddedPreview(const QString& path, QString* mimeType = nullptr);
// EXIF orientation (1..8) from a file's metadata, 1 when absent or invalid.
int exifOrientation(const ExifData& exif);
// Dots per inch from X/YResolution and their unit; false when the EXIF holds no usable
// resolution (missing, zero, or no absolute unit).
bool exifResolutionDpi(const ExifData& exif, double& dpiX, double& dpiY);

// Display helpers for the information grid.
QString formatExposureTime(double seconds); // 0.004 -> "1/250 sec"

} // namespace kv::imaging
