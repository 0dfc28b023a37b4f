#pragma once
#include "imaging/image.h"
#include "imaging/limits.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QSize>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QIODevice;

namespace kv::imaging {

// The layered project file (.kvlo): one version stream per version, back to back, no file
// header. docs/project-format.md describes the layout and the limits on untrusted input.

inline constexpr char kProjectMagic[] = "IMAGEENLAYERS";
constexpr int kProjectMagicSize = 13;
constexpr int kProjectHeaderSize = 25;       // magic, revision, compression, layer count
constexpr int32_t kProjectRevision = 12200;  // the revision we write
constexpr int32_t kOldestRecordRevision = 6400;
constexpr int32_t kNewestKnownRevision = 50000; // above this a record is garbage, not newer
constexpr int kThumbnailSide = 250;
constexpr int kMinThumbnailSide = 5;
// libdeflate's level for layer pixels: on camera photos level 4 comes within 0.5 % of zlib's
// default level 6 in about half zlib's time (libdeflate's own level 6 gains 0.3 % for 25 %
// more time). bench_project compares the two.
constexpr int kDeflateLevel = 4;

// Pixel compression codes of image layers: a file-type code of the image I/O layer, or these.
constexpr int kCompressionZlibRaw = -1;
constexpr int kCompressionRaw = -2;
constexpr int kFileTypeJpeg = 3;
constexpr int kFileTypePng = 8;

// The reader's error texts (shown to the user as they are).
inline constexpr char kErrUnsupportedVersion[] = "Unsupported IEN file version. Update software to newer version";
inline constexpr char kErrCorrupt[] = "File stream is corrupt";
inline constexpr char kErrUnexpectedVersion[] = "Unexpected version";

// The one process-wide offset that links the version streams of a file: writing at 0 creates
// the file, later writes append; each read starts here and leaves it after the stream it
// read, or at 0 at the end of the file or after a failure.
int64_t projectStreamPosition();
void setProjectStreamPosition(int64_t position);

struct ProjectReadOptions {
    bool append = false;         // add the layers on top instead of replacing them
    bool decodeThumbnail = false; // fill ProjectVersionInfo::thumbnail
    // False reads the records only: image layers keep no bitmap and ProjectVersionInfo::payloads
    // says what their pixels are. For looking at a file, never for writing it back.
    bool pixels = true;
    std::function<void(int percent)> progress; // (record + 1) * 100 / (records + 1) after each record
};

// An image layer's stored pixels as their header describes them (read without the pixels).
struct ProjectPayloadInfo {
    int layerIndex = 0;
    int code = kCompressionZlibRaw;
    QSize size;
    PixelFormat format = PixelFormat::ieNull;
    int alpha = -1; // 1 or 0, or -1 when only the pixels can tell (zlib streams)
};

struct ProjectVersionInfo {
    int64_t start = 0;     // byte range of the version stream in the file
    int64_t end = 0;
    bool hasThumbnail = false;
    QSize thumbnailSize;   // from the stored image's header
    QImage thumbnail;      // only with decodeThumbnail
    std::vector<ProjectPayloadInfo> payloads; // only when read without pixels
};

// Reads the version stream at data[offset] into `image`; on success `offset` moves past it.
// Throws ImagingError with one of the error texts; layers read before the fault stay.
ProjectVersionInfo readVersionStream(const uint8_t* data, size_t size, size_t& offset, Image& image,
                                     const ProjectReadOptions& options = {});

// Appends one version stream of `image` (its description as it is) to `out`. Sets each
// layer's recordSize. Throws ImagingError when a layer cannot be encoded or `out` fails.
void writeVersionStream(QIODevice& out, Image& image);

// Write one version by file name: at position <= 0 the file is created (an existing one is
// replaced only once the stream is complete), otherwise the stream is appended (and cut off
// again on failure). Moves the position to the end of the stream; io.fileName = path.
bool writeProjectVersion(Image& image, const QString& path, QString* error = nullptr);

// Writes every version in order into one new file that replaces `path` only when complete.
// Layers of all versions are compressed in parallel. The position ends at the file's end.
bool writeProject(const std::vector<Image*>& versions, const QString& path, QString* error = nullptr);

// Read one version by file name from the project stream position. `progress` hears the
// percentages of ProjectReadOptions::progress.
bool readProjectVersion(Image& image, const QString& path, bool append, QString* error = nullptr,
                        ProjectVersionInfo* info = nullptr, const std::function<void(int)>& progress = {});

// Reads the versions of a file until its end; stops at the first failed one (returned in
// `error`, the versions before it are kept). Resets the position to 0.
struct ProjectContents {
    std::vector<std::unique_ptr<Image>> versions;
    std::vector<ProjectVersionInfo> info;
    QString error; // empty when every version was read
};
// `progress` hears the percentage of the file read so far. Only the first `pixelVersions`
// versions get their pixels (all when negative); the others are read as with
// ProjectReadOptions::pixels false.
ProjectContents readProject(const QString& path, bool decodeThumbnails = false,
                            const std::function<void(int percent)>& progress = {}, int pixelVersions = -1);

// The stored thumbnail of the first version, or its merged layers when there is none.
QImage readProjectPreview(const QString& path, QString* error = nullptr);

// Magic and a positive revision at the current position; the position is restored.
bool isProjectStream(QIODevice& device);
bool isProjectFile(const QString& path);

// Thumbnail size for a merged image of w x h (empty when none is stored).
QSize thumbnailSize(int w, int h);

// The per-layer code actually written for a requested code and bitmap.
int storedCompression(int code, const Bitmap& bitmap);

// Layer modification times: days since 30 December 1899, fraction = time of day (local).
double toDaysSince1899(const QDateTime& t);
QDateTime fromDaysSince1899(double days);

} // namespace kv::imaging
