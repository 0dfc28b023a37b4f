#pragma once
#include <QImage>
#include <QSize>
#include <QString>

namespace kv::imaging {

// Where a thumbnail came from; the browser's hints and the benchmark report it.
enum class ThumbnailSource {
    None,          // the file could not be read
    ExifThumbnail, // the camera's thumbnail embedded in a JPEG
    ReducedJpeg,   // JPEG decoded at 1/8..8/8 in the DCT
    ScaledReader,  // a Qt image reader decoding at the reduced size
    ProjectPreview,// the stored preview of a project file's first version
    FullDecode,    // the image I/O layer's full decoder (RAW previews, PSD, ...)
};

struct ThumbnailDetails {
    ThumbnailSource source = ThumbnailSource::None;
    QSize imageSize; // size of the whole picture, upright; invalid when unknown
};

// A small upright picture of the file whose long side is at most `maxSide` (smaller pictures
// are not enlarged). Fast paths first: the embedded EXIF thumbnail when it is large enough
// and has the picture's proportions, else a reduced JPEG decode; other formats go through a
// scaling reader or, last, the full decoder. Safe to call from any thread. Never throws: a
// file that cannot be read gives a null image.
QImage loadThumbnail(const QString& path, int maxSide, ThumbnailDetails* details = nullptr);

QString thumbnailSourceName(ThumbnailSource source);

// Threads a browser gives to making thumbnails: twice the cores, since reading a folder's
// files from a disk or a network share leaves threads waiting more than decoding does.
int thumbnailThreadCount();

} // namespace kv::imaging
