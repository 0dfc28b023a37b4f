#pragma once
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
};

} // namespace kv::imaging
