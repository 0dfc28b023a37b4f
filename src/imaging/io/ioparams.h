#pragma once
#include "imaging/io/metadata.h"
#include "imaging/io/writeparams.h"

#include <QString>
#include <QStringList>

namespace kv::imaging {

// What the last load found out about a file and what the next save should do. The image I/O
// layer adds the per-format write parameters, metadata and RAW options.
struct IOParams {
    QString fileName;
    int fileType = 0;          // file-type code of the image I/O layer (3 JPEG, 8 PNG, ...)
    double dpiX = 96;
    double dpiY = 96;
    int width = 0;             // image size as read
    int height = 0;
    int originalWidth = 0;     // size before any reduction on load (RAW half size, thumbnails)
    int originalHeight = 0;
    int bitsPerSample = 8;
    int samplesPerPixel = 3;
    int imageIndex = 0;        // frame or page loaded
    int imageCount = 1;
    QString description;       // project files keep the version's parameters here
    // Header of the last project stream read, kept so a file is written back with its code.
    int layersCompression = -1;
    int layersRevision = 0;
    int layersCount = 0;

    // Input options.
    bool EnableAdjustOrientation = false; // turn the pixels upright by the EXIF orientation
    bool PSD_LoadLayers = false;          // PSD files open as layers, not as their composite
    bool PSD_ReplaceLayers = true;        // loading layers replaces the existing ones
    int orientationApplied = 1;           // EXIF orientation turned on load (1: none)

    // RAW decoding options (mapped onto LibRaw, see docs/image-io.md).
    bool RAW_FourColorRGB = false;
    bool RAW_QuickInterpolate = false;
    bool RAW_UseAutoWB = true;
    bool RAW_UseCameraWB = true;
    bool RAW_AutoAdjustColors = false;
    double RAW_Gamma = 2.222;
    bool RAW_AutoBright = false;
    int RAW_OutputColorSpace = 1; // 0 raw, 1 sRGB, 2 Adobe, 3 wide, 4 ProPhoto, 5 XYZ
    bool GetThumbnail = false;    // read the smallest embedded preview instead of the image
    bool RAW_GetEmbeddedJpeg = false;
    bool RAW_HalfSize = false;
    double RAW_BlueScale = 1.0;   // chromatic aberration correction, blue layer scale
    double RAW_RedScale = 1.0;
    double RAW_Bright = 1.0;
    double RAW_GammaToeSlope = 4.5;
    int RAW_Highlight = 0;        // 0 clip, 1 unclip, 2 blend, 3..9 rebuild
    int RAW_Interpolation = 0;    // 0 linear, 1 VNG, 2 PPG, 3 AHD, 4 DCB

    // What a RAW decoder reports about the shot.
    QString rawCamera;
    QString rawLens;
    double rawAperture = 0;
    double rawFocalLength = 0;
    QString rawDateTime;          // "yyyy:MM:dd HH:mm:ss" as in EXIF

    ExifData exif;
    IptcData iptc;
    WriteParams write;
};

} // namespace kv::imaging
