#pragma once
// What each lazily loaded module gives the engine (lazymodule.h). The engine's own functions of
// the same names (magickcodec.h, rawreader.h, metadata.h) load the module and call these.
#include "imaging/io/ioparams.h"
#include "imaging/io/lazymodule.h"
#include "imaging/io/magickcodec.h"
#include "imaging/io/metadata.h"
#include "imaging/io/tiffcodec.h"

namespace kv::imaging {

struct MagickModule {
    ModuleTableHeader header{sizeof(MagickModule)};
    int (*frameCount)(const QByteArray& data, const char* coder);
    Bitmap (*read)(const QByteArray& data, const char* coder, int frame, MagickFrameInfo* info);
    std::vector<MagickLayer> (*readLayers)(const QByteArray& data, const char* coder, QSize* canvas);
    QByteArray (*write)(const std::vector<MagickLayer>& frames, const char* coder, const MagickWriteOptions& options);
};

struct RawModule {
    ModuleTableHeader header{sizeof(RawModule)};
    Bitmap (*read)(const QString& path, IOParams& params);
};

struct Exiv2Module {
    ModuleTableHeader header{sizeof(Exiv2Module)};
    void (*readFile)(const QString& path, ExifData& exif, IptcData& iptc);
    void (*readMemory)(const uint8_t* data, size_t size, ExifData& exif, IptcData& iptc);
    bool (*write)(const QString& path, const ExifData& exif, const IptcData& iptc, int orientation);
    QByteArray (*smallestPreview)(const QString& path, QString* mimeType);
};

struct TiffModule {
    ModuleTableHeader header{sizeof(TiffModule)};
    int (*pageCount)(const QString& path);
    Bitmap (*readPage)(const QString& path, int page, TiffPageInfo* info);
    void (*write)(const std::vector<Bitmap>& pages, const QString& path, TiffCompression compression,
                  int jpegQuality, double dpiX, double dpiY);
};

// OpenCV's photo module, for the healing brush only.
struct PhotoModule {
    ModuleTableHeader header{sizeof(PhotoModule)};
    void (*inpaint)(const cv::Mat& src, const cv::Mat& mask, cv::Mat& out, double radius, int method);
};

} // namespace kv::imaging
