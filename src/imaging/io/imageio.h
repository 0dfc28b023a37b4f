#pragma once
#include "imaging/bitmap/bitmap.h"
#include "imaging/image.h"
#include "imaging/io/formats.h"
#include "imaging/io/ioparams.h"

#include <QString>
#include <functional>
#include <vector>

namespace kv::imaging {

// Loading and saving by file name. The decoder is chosen from the file's content (the
// extension only for formats without a signature); the encoder from the target's extension.
// Every failure throws ImagingError with a text naming the file or the format.
class ImageIO {
public:
    // Frame params.imageIndex of `path`. Reads the input options of `params` (orientation,
    // RAW options) and fills in what the file says: type, size, resolution, bits, frame
    // count, EXIF and IPTC.
    static Bitmap load(const QString& path, IOParams& params);
    static Bitmap load(const QString& path, int frame = 0);
    // Into a version: image.io supplies the options and receives the findings. PSD files open
    // as layers when PSD_LoadLayers is set; project files go to the project reader (one
    // version per call, from the project stream position). `progress` hears the project
    // reader's percentages; other formats report none.
    static void load(const QString& path, Image& image, const std::function<void(int percent)>& progress = {});

    // The extension picks the format (".jpg", ".png", ... the export list and the other
    // writable formats); `params` supplies the write parameters, resolution and metadata.
    static void save(const Bitmap& bitmap, const QString& path, const IOParams& params);
    // A version: PSD keeps the layers, project files are written by the project writer,
    // every other format gets the flattened picture.
    static void save(const Image& image, const QString& path);
    // Several pages or frames in one file (TIFF, GIF, DCX, PDF); other formats take the first.
    static void saveFrames(const std::vector<Bitmap>& frames, const QString& path, const IOParams& params);

    // Frames or pages in the file (TIFF pages, GIF frames, ICO entries, DCX pages); 1 for
    // single images and project files. Throws for unreadable files.
    static int frameCount(const QString& path);
    static FileType detect(const QString& path) { return detectFile(path); }
    // True when the extension has a writer here.
    static bool canWrite(const QString& path);
    static QString openFilter() { return openDialogFilter(); }
};

} // namespace kv::imaging
