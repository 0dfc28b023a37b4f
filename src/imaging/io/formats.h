#pragma once
#include <QByteArray>
#include <QList>
#include <QString>

namespace kv::imaging {

// File types the image I/O layer knows. The numbers are what IOParams::fileType holds.
enum class FileType : int {
    Unknown = 0,
    TIFF = 1,
    GIF = 2,
    JPEG = 3,
    PCX = 4,
    BMP = 5,
    ICO = 6,
    CUR = 7,
    PNG = 8,
    WMF = 9,
    EMF = 10,
    TGA = 11,
    PNM = 12, // PPM, PGM and PBM
    JP2 = 13,
    J2K = 14,
    WBMP = 16,
    PSD = 17,
    HDP = 18,
    RAW = 19,
    DCX = 20,
    DPX = 21,
    CIN = 22,
    PICT = 23,
    JNG = 24,
    DICOM = 25,
    WEBP = 26,
    PDF = 27,
    SVG = 28,
    XPM = 29,
    XBM = 30,
    SGI = 31,
    HEIF = 32,
    Project = 50, // the program's layered project file
};

// One item of the export list: the combo text and what it writes.
struct ExportFormat {
    QString item;      // "JPG - JPG/JPEG Format(*.jpg)"
    QString extension; // ".jpg"
    FileType type;
};

// The export list in its fixed order (23 items).
const QList<ExportFormat>& exportFormats();
// Extension of an export item: the text between its first "*" and the following ")", lower case.
QString exportItemExtension(const QString& item);

// "*.crw;*.cr2;...;" — the camera RAW extensions.
QString rawExtensionList();
// True when the file's extension is in the RAW list (any letter case).
bool isRawFileName(const QString& path);


// File type from the first bytes of a file; Unknown when nothing matches.
FileType detectFileType(const QByteArray& head);
// File type from the extension alone (with or without the dot).
FileType fileTypeFromExtension(const QString& extOrPath);
// Detection by content, falling back to the extension for headerless formats (TGA, PICT...).
FileType detectFile(const QString& path);

QString fileTypeName(FileType t);

// Filter string for open dialogs: every readable format, project files included.
QString openDialogFilter();
// Every extension the readers accept, without dots, lower case.
QStringList readableExtensions();

} // namespace kv::imaging
