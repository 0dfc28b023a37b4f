/*
 * Reads and writes image files by path, routing each file type to Qt, ImageMagick or a dedicated
 * codec. loadFile detects the type from the file, dispatches to a reader, then reads EXIF and
 * IPTC, applies the EXIF orientation when asked and records what it found in IOParams. loadVersion
 * turns a project, a layered PSD or a single bitmap into the layer stack of an Image. Every save
 * hands writeOne or saveWithMagick the temporary path that writeFileSafely supplies, so encoding
 * and the metadata pass both touch that temporary file. The public load entry points run inside
 * asImagingError.
 */
#include "imaging/io/imageio.h"
#include "imaging/bitmap/resample.h"
#include "imaging/io/dicomcodec.h"
#include "imaging/io/externalcodec.h"
#include "imaging/io/iolimits.h"
#include "imaging/io/jpegcodec.h"
#include "imaging/io/magickcodec.h"
#include "imaging/io/metadata.h"
#include "imaging/io/orientation.h"
#include "imaging/io/pdfwriter.h"
#include "imaging/io/pngwriter.h"
#include "imaging/io/projectstream.h"
#include "imaging/io/rawreader.h"
#include "imaging/io/safewrite.h"
#include "imaging/io/tiffcodec.h"
#include "imaging/render/compositor.h"

#include <QFile>
#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <mutex>

namespace kv::imaging {

namespace {

// Every error path in this file goes through here, so callers only ever see ImagingError carrying
// the formatted text.
[[noreturn]] void fail(const QString& text) { throw ImagingError(text.toStdString()); }

// ImageMagick's coder for the formats it reads and writes for us.
const char* magickCoder(FileType t, const QString& ext = {}) {
    // nullptr means ImageMagick is not used for the type; loadFile and its Qt fallback test for
    // that before calling readWithMagick.
    switch (t) {
    case FileType::PCX: return "PCX";
    case FileType::DCX: return "DCX";
    case FileType::DPX: return "DPX";
    case FileType::CIN: return "CIN";
    case FileType::PICT: return "PICT";
    case FileType::JNG: return "JNG";
    case FileType::DICOM: return "DCM";
    case FileType::PSD: return "PSD";
    case FileType::JP2: return "JP2";
    case FileType::J2K: return "J2K";
    case FileType::TGA: return "TGA";
    case FileType::SGI: return "SGI";
    case FileType::BMP: return "BMP";
    case FileType::GIF: return "GIF";
    // The extension picks the PNM flavour: "pgm" gives PGM, "pbm" gives PBM, and anything else
    // gives PPM, including "ppm" and the empty default that every read passes.
    case FileType::PNM: return ext == "pgm" ? "PGM" : ext == "pbm" ? "PBM" : "PPM";
    default: return nullptr;
    }
}

// Qt's plugin name for the formats Qt reads.
const char* qtFormat(FileType t) {
    // A non-null result makes loadFile try Qt first. BMP, GIF and PNM are also in magickCoder, so
    // Magick can take over when Qt fails on them.
    switch (t) {
    case FileType::PNG: return "png";
    case FileType::BMP: return "bmp";
    case FileType::GIF: return "gif";
    case FileType::ICO: return "ico";
    case FileType::CUR: return "cur";
    case FileType::WEBP: return "webp";
    case FileType::PNM: return "ppm";
    case FileType::XPM: return "xpm";
    case FileType::XBM: return "xbm";
    case FileType::WBMP: return "wbmp";
    case FileType::SVG: return "svg";
    default: return nullptr;
    }
}

void initQtLimits() {
    // The limit is set only on the first call in the process, so later setDecodePixelLimit calls
    // do not reach Qt. With the default 2^28 pixels: 2^28 * 4 bytes >> 20 = 1024 MB, below the
    // 16384 cap.
    static std::once_flag once;
    std::call_once(once, [] {
        // Qt's own guard, in MB of decoded 32-bit pixels; ours is checked before reading too.
        QImageReader::setAllocationLimit(int(std::min<uint64_t>(decodePixelLimit() * 4 >> 20, 16384)));
    });
}

QByteArray readWholeFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) fail(QStringLiteral("Cannot open \"%1\": %2").arg(path, f.errorString()));
    return f.readAll();
}

Bitmap readWithQt(const QString& path, FileType t, int frame, IOParams& p) {
    initQtLimits();
    QImageReader r(path, qtFormat(t));
    // Orientation is applied later from EXIF in loadFile; if Qt rotated here as well, the picture
    // would be turned twice.
    r.setAutoTransform(false);
    const QSize size = r.size();
    // The size check runs only when the header gives a size; otherwise Qt's allocation limit is
    // the only guard. For example, a 1000 x 1000 image at 32 bits adds 4,000,000 working bytes on
    // top of the plane.
    if (size.isValid()) {
        // The QImage Qt decodes into, then the bitmap made from it (no larger a pixel).
        const int depth = std::max(32, int(QImage::toPixelFormat(r.imageFormat()).bitsPerPixel()));
        checkDecodeSize(size.width(), size.height(), depth, fileTypeName(t),
                        uint64_t(size.width()) * uint64_t(size.height()) * uint64_t(depth / 8));
    }
    // Qt reports 0 or less when the count is unknown, and that is recorded as one frame.
    p.imageCount = std::max(1, r.imageCount());
    // The frame is rejected up front only when Qt knew the count; with an unknown count the seek
    // below is attempted anyway.
    if (frame >= p.imageCount && r.imageCount() > 0)
        fail(QStringLiteral("\"%1\" has no frame %2 (it has %3)").arg(path).arg(frame + 1).arg(p.imageCount));
    // Readers that cannot jump decode and discard the frames before the requested one.
    if (frame > 0 && !r.jumpToImage(frame)) {
        for (int i = 0; i < frame; ++i)
            if (r.read().isNull()) fail(QStringLiteral("\"%1\" has no frame %2").arg(path).arg(frame + 1));
    }
    const QImage img = r.read();
    if (img.isNull()) fail(QStringLiteral("Cannot read \"%1\": %2").arg(path, r.errorString()));
    if (img.dotsPerMeterX() > 0) {
        // Dots per metre to dpi: 3780 * 0.0254 = 96.01, rounded to 96. When the image carries no
        // density, p keeps its earlier dpi.
        p.dpiX = std::round(img.dotsPerMeterX() * 0.0254);
        p.dpiY = std::round(img.dotsPerMeterY() * 0.0254);
    }
    // 1-bit images report 1, 64-bit formats and Grayscale16 report 16, and everything else reports
    // 8.
    p.bitsPerSample = img.depth() == 1 ? 1 : (img.depth() == 64 || img.format() == QImage::Format_Grayscale16) ? 16 : 8;
    p.samplesPerPixel = img.isGrayscale() ? 1 : (img.hasAlphaChannel() ? 4 : 3);
    Bitmap b = Bitmap::fromQImage(img);
    // An alpha channel that is fully opaque everywhere is dropped, so such files load without one.
    if (b.hasAlpha() && b.alphaIsFull()) b.removeAlpha();
    return b;
}

Bitmap readWithMagick(const QString& path, FileType t, int frame, IOParams& p) {
    const char* coder = magickCoder(t);
    // ImageMagick works on the whole file held in memory.
    const QByteArray data = readWholeFile(path);
    // Only frame 0 of a DICOM file tries the built-in reader. If that throws, the error is
    // swallowed and ImageMagick gets the same bytes.
    if (t == FileType::DICOM && frame == 0) {
        // Our reader first: it knows the plain layouts this program writes, which this
        // system's ImageMagick does not read.
        try {
            Bitmap b = readDicomFile(data);
            p.bitsPerSample = b.format() == PixelFormat::ie16g ? 16 : 8;
            p.samplesPerPixel = b.format() == PixelFormat::ie24RGB ? 3 : 1;
            return b;
        } catch (const ImagingError&) {
        }
    }
    // Only DCX asks ImageMagick for a frame count; every other Magick type counts as one frame, so
    // a frame above 0 fails for them.
    p.imageCount = t == FileType::DCX ? magickFrameCount(data, coder) : 1;
    if (frame >= p.imageCount)
        fail(QStringLiteral("\"%1\" has no frame %2 (it has %3)").arg(path).arg(frame + 1).arg(p.imageCount));
    MagickFrameInfo info;
    Bitmap b = magickRead(data, coder, frame, &info);
    if (info.dpiX > 0) {
        p.dpiX = info.dpiX;
        // A file with only a horizontal resolution uses it for both axes.
        p.dpiY = info.dpiY > 0 ? info.dpiY : info.dpiX;
    }
    p.bitsPerSample = info.depth;
    p.samplesPerPixel = info.channels;
    return b;
}

// Only these types get the writeMetadata pass after encoding in writeOne.
bool takesMetadata(FileType t) {
    return t == FileType::JPEG || t == FileType::TIFF || t == FileType::PNG || t == FileType::WEBP ||
           t == FileType::JP2 || t == FileType::PSD;
}

// "pdf", "dicom" and "dcm" are mapped here before fileTypeFromExtension is consulted.
FileType writerType(const QString& path) {
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext == "pdf") return FileType::PDF;
    if (ext == "dicom" || ext == "dcm") return FileType::DICOM;
    return fileTypeFromExtension(ext);
}

MagickWriteOptions magickOptions(const IOParams& p) {
    MagickWriteOptions o;
    o.dpiX = p.dpiX;
    o.dpiY = p.dpiY;
    return o;
}

void saveWithMagick(const std::vector<MagickLayer>& frames, FileType t, const QString& path, const IOParams& p) {
    const WriteParams& w = p.write;
    MagickWriteOptions o = magickOptions(p);
    const QString ext = QFileInfo(path).suffix().toLower();
    // Options per format. BMP RLE also caps the palette at 256 colours. For JPEG 2000, a rate of
    // 0.1 becomes the define jp2:rate = 10, while any rate of 1 or more writes at quality 100.
    switch (t) {
    case FileType::BMP:
        if (w.BMP_Compression == BmpCompression::RLE) { o.rle = true; o.colors = 256; }
        else o.noCompression = true;
        break;
    case FileType::GIF:
        o.colors = w.GIF_Colors;
        o.interlace = w.GIF_Interlaced;
        break;
    case FileType::TGA:
        if (w.TGA_Compressed) o.rle = true;
        else o.noCompression = true;
        break;
    case FileType::PCX:
    case FileType::DCX:
        if (w.PCX_Compression == PcxCompression::None) o.noCompression = true;
        break;
    case FileType::JP2:
    case FileType::J2K:
        // Compression ratio = 1 / rate; rate 1 is lossless.
        if (w.J2000_Rate < 1.0) o.defines.push_back({"jp2:rate", QByteArray::number(1.0 / w.J2000_Rate)});
        else o.quality = 100;
        break;
    default: break;
    }
    // The extension goes along so a PNM target gets the matching coder.
    writeBytes(path, magickWrite(frames, magickCoder(t, ext), o));
}

void saveWithQt(const Bitmap& b, const QString& path, const char* format, int quality, const IOParams& p) {
    // toQImage is used only when the alpha channel is partly transparent; opaque or alpha-free
    // bitmaps go through constQImage.
    QImage img = b.hasAlpha() && !b.alphaIsFull() ? b.toQImage() : b.constQImage();
    if (p.dpiX > 0 && p.dpiY > 0) {
        // dpi back to dots per metre: 96 / 0.0254 = 3779.5, rounded to 3780. Both axes are needed,
        // or the encoder keeps its defaults.
        img.setDotsPerMeterX(int(std::lround(p.dpiX / 0.0254)));
        img.setDotsPerMeterY(int(std::lround(p.dpiY / 0.0254)));
    }
    // Encoded in memory: Qt's writers do not report why a file write failed.
    QBuffer encoded;
    encoded.open(QIODevice::WriteOnly);
    QImageWriter w(&encoded, format);
    // A negative quality, as ICO passes, leaves Qt's default quality.
    if (quality >= 0) w.setQuality(quality);
    if (!w.write(img)) fail(QStringLiteral("Cannot write \"%1\": %2").arg(path, w.errorString()));
    writeBytes(path, encoded.data());
}

// Binary PPM (P6), PGM (P5, our grey conversion) and PBM (P4, 1 = black).
void writePnm(const Bitmap& src, const QString& path, const QString& ext) {
    // Any extension other than "pbm" or "pgm" writes binary PPM.
    const char kind = ext == "pbm" ? '4' : ext == "pgm" ? '5' : '6';
    const PixelFormat pf = kind == '4' ? PixelFormat::ie1g : kind == '5' ? PixelFormat::ie8g : PixelFormat::ie24RGB;
    const Bitmap b = src.convertedTo(pf);
    const int w = b.width(), h = b.height();
    QByteArray out = QStringLiteral("P%1\n%2 %3\n").arg(kind).arg(w).arg(h).toLatin1();
    if (kind != '4') out += "255\n";
    // Bytes per row in the file; for PBM, bits are packed eight to a byte, so a width of 10 gives
    // 2 bytes.
    const int rowLen = kind == '4' ? (w + 7) / 8 : kind == '5' ? w : 3 * w;
    out.reserve(out.size() + qsizetype(rowLen) * h);
    for (int y = 0; y < h; ++y) {
        const uint8_t* s = b.constScanline(y);
        if (kind == '6')
            for (int x = 0; x < w; ++x) out.append(char(s[3 * x + 2])).append(char(s[3 * x + 1])).append(char(s[3 * x]));
        else if (kind == '5') out.append(reinterpret_cast<const char*>(s), w);
        else
            for (int i = 0; i < rowLen; ++i) out.append(char(~s[i]));
    }
    writeBytes(path, out);
}

Bitmap fitIcon(const Bitmap& b) {
    // An icon entry is at most 256 x 256; larger pictures are scaled down to fit.
    if (b.width() <= 256 && b.height() <= 256) return b;
    // The long side becomes 256. For example, 1024 x 512 scales by 0.25 to 256 x 128; the max(1)
    // keeps a 10000 x 10 strip from rounding down to 0 rows.
    const double s = 256.0 / std::max(b.width(), b.height());
    return resample(b, std::max(1, int(std::lround(b.width() * s))), std::max(1, int(std::lround(b.height() * s))),
                    rfBicubic);
}

// The EXIF to write: its resolution says what the file header says, or readers that look at
// EXIF first would see the camera's value after the user changed it.
ExifData exifToWrite(const IOParams& p) {
    // The EXIF is rewritten only when EXIF was loaded and both resolutions are positive; unit 2 is
    // inches in EXIF.
    ExifData e = p.exif;
    if (e.present && p.dpiX > 0 && p.dpiY > 0) {
        e.setValue(ExifField::XResolution, p.dpiX);
        e.setValue(ExifField::YResolution, p.dpiY);
        e.resolutionUnit = 2;
    }
    return e;
}

// The frame list must not be empty, because front() is read unchecked: save passes one bitmap and
// saveFrames refuses an empty list.
void writeOne(const std::vector<Bitmap>& frames, const QString& path, const IOParams& p) {
    const FileType t = writerType(path);
    const WriteParams& w = p.write;
    const Bitmap& b = frames.front();
    if (b.isNull()) fail(QStringLiteral("Cannot write an empty image to \"%1\"").arg(path));
    switch (t) {
    case FileType::JPEG:
        // JPEG, PNG, TIFF and PDF pass the file's resolution to their own writers; TIFF and PDF
        // also receive every frame.
        writeJpegFile(b, path, {w.JPEG_Quality, w.JPEG_Progressive, w.JPEG_OptimalHuffman, p.dpiX, p.dpiY});
        break;
    case FileType::PNG: writePngFile(b, path, w.PNG_Compression, w.PNG_Interlaced, p.dpiX, p.dpiY); break;
    case FileType::TIFF: writeTiffFile(frames, path, w.TIFF_Compression, w.TIFF_JPEGQuality, p.dpiX, p.dpiY); break;
    case FileType::WEBP: saveWithQt(b, path, "webp", 100, p); break;
    case FileType::ICO: saveWithQt(fitIcon(b), path, "ico", -1, p); break;
    case FileType::PNM: writePnm(b, path, QFileInfo(path).suffix().toLower()); break;
    case FileType::PDF: writePdfFile(frames, path, w.PDF_PaperSize, w.PDF_Landscape, p.dpiX, p.dpiY); break;
    case FileType::DICOM: writeDicomFile(b, path); break;
    case FileType::HDP: writeHdPhotoFile(b, path); break;
    case FileType::BMP:
    case FileType::GIF:
    case FileType::TGA:
    case FileType::PSD:
    case FileType::JP2:
    case FileType::J2K:
    case FileType::PCX:
    case FileType::DCX:
    case FileType::DPX:
    case FileType::CIN:
    case FileType::PICT:
    case FileType::JNG: {
        // Among the Magick formats, only GIF and DCX take every frame; the others take the first
        // frame only.
        const bool multi = t == FileType::GIF || t == FileType::DCX;
        std::vector<MagickLayer> layers;
        for (size_t i = 0; i < (multi ? frames.size() : 1); ++i) layers.push_back({frames[i], {}, {}, true});
        saveWithMagick(layers, t, path, p);
        break;
    }
    // Project files are refused here; only save(Image) writes them.
    case FileType::Project: fail(QStringLiteral("Project files are written from a whole version")); break;
    default:
        fail(QStringLiteral("No writer for the \"%1\" extension (\"%2\")").arg(QFileInfo(path).suffix(), path));
    }
    // Metadata is added to the already encoded file, here the temporary path, so it is part of
    // what replaces the target.
    if ((p.exif.present || !p.iptc.isEmpty()) && takesMetadata(t)) writeMetadata(path, exifToWrite(p), p.iptc);
}

} // namespace

Bitmap ImageIO::load(const QString& path, int frame) {
    // A fresh IOParams means default input options, so orientation is not adjusted.
    IOParams p;
    p.imageIndex = frame;
    return load(path, p);
}

namespace {

Bitmap loadFile(const QString& path, IOParams& p) {
    if (!QFileInfo(path).isFile()) fail(QStringLiteral("File not found: \"%1\"").arg(path));
    const FileType t = detectFile(path);
    const int frame = std::max(0, p.imageIndex);
    // The findings of an earlier load are reset so they do not carry over to this file; dpiX and
    // dpiY are not reset, so a file without a resolution keeps the values p already held.
    p.imageCount = 1;
    p.exif.clear();
    p.iptc.records.clear();
    p.orientationApplied = 1;
    Bitmap b;
    bool orientedByDecoder = false;
    bool resolutionRead = true;
    switch (t) {
    // fail never returns, so this case does not fall through.
    case FileType::Unknown: fail(QStringLiteral("Unknown file format: \"%1\"").arg(path));
    case FileType::JPEG: {
        if (frame > 0) fail(QStringLiteral("\"%1\" has no frame %2").arg(path).arg(frame + 1));
        JpegHeader h;
        b = readJpegFile(path, &h);
        if (h.dpiX > 0) { p.dpiX = h.dpiX; p.dpiY = h.dpiY; }
        // A false value sends the resolution lookup to EXIF after metadata has been read.
        resolutionRead = h.dpiX > 0; // cameras write it in EXIF only
        p.bitsPerSample = 8;
        p.samplesPerPixel = h.components;
        break;
    }
    case FileType::TIFF: {
        TiffPageInfo info;
        b = readTiffPage(path, frame, &info);
        if (info.dpiX > 0) { p.dpiX = info.dpiX; p.dpiY = info.dpiY > 0 ? info.dpiY : info.dpiX; }
        p.bitsPerSample = info.bitsPerSample;
        p.samplesPerPixel = info.samplesPerPixel;
        p.imageCount = info.pageCount;
        break;
    }
    case FileType::RAW:
        // readRawFile orients the pixels itself and sets the original size, which is why the
        // orientation step and the original-size assignment both skip RAW.
        b = readRawFile(path, p);
        orientedByDecoder = true;
        break;
    // The project loads into a temporary Image that uses p as its options; its layers are
    // flattened, and its findings are copied back into p.
    case FileType::Project: {
        Image img;
        img.io = p;
        ImageIO::load(path, img);
        b = flatten(img.layers);
        if (b.isNull()) fail(QStringLiteral("The project \"%1\" has nothing to show (its canvas is empty)").arg(path));
        p = img.io;
        break;
    }
    case FileType::HDP: b = readHdPhotoFile(path); break;
    case FileType::PDF:
    case FileType::HEIF:
    case FileType::WMF:
    case FileType::EMF:
        fail(QStringLiteral("%1 files cannot be opened: no reader for this format is available (\"%2\")")
                 .arg(fileTypeName(t), path));
    default:
        if (qtFormat(t)) {
            try {
                b = readWithQt(path, t, frame, p);
            } catch (const ImagingError&) {
                // A Qt failure moves on to ImageMagick only for types it has a coder for, GIF
                // excepted. A BMP variant that Qt rejects is retried with Magick; a failed PNG
                // rethrows Qt's error.
                if (!magickCoder(t) || t == FileType::GIF) throw;
                b = readWithMagick(path, t, frame, p); // variants Qt does not know
            }
        } else {
            b = readWithMagick(path, t, frame, p);
        }
    }
    // Project and HDP files skip the EXIF and IPTC read.
    if (t != FileType::Project && t != FileType::HDP) readMetadata(path, p.exif, p.iptc);
    if (!resolutionRead) exifResolutionDpi(p.exif, p.dpiX, p.dpiY);
    if (t != FileType::RAW) {
        p.originalWidth = b.width();
        p.originalHeight = b.height();
    }
    const int orientation = exifOrientation(p.exif);
    // The recorded orientation is what callers use to tell whether the pixels were turned.
    if (p.EnableAdjustOrientation && orientation != 1) {
        if (!orientedByDecoder) b = applyExifOrientation(b, orientation);
        p.orientationApplied = orientation;
        // The pixels are upright now: a save must not turn them again.
        p.exif.setValue(ExifField::Orientation, 1);
    }
    p.fileName = path;
    p.fileType = int(t);
    p.imageIndex = frame;
    p.width = b.width();
    p.height = b.height();
    return b;
}

// A failed read throws before the layer stack is touched, so the Image keeps its previous layers.
void loadVersion(const QString& path, Image& image, const std::function<void(int)>& progress) {
    const FileType t = detectFile(path);
    if (t == FileType::Project) {
        QString error;
        // One version is read per call, from wherever the project stream stands.
        if (!readProjectVersion(image, path, false, &error, nullptr, progress))
            fail(QStringLiteral("Cannot read the project \"%1\": %2").arg(path, error));
        image.io.fileType = int(FileType::Project);
        image.io.imageCount = 1;
        return;
    }
    if (t == FileType::PSD && image.io.PSD_LoadLayers) {
        QSize canvas;
        std::vector<MagickLayer> layers = magickReadLayers(readWholeFile(path), "PSD", &canvas);
        IOParams& p = image.io;
        // With PSD_ReplaceLayers off and layers already present, the PSD layers are added on top
        // of the existing ones with no new background.
        if (p.PSD_ReplaceLayers || image.layers.isEmpty()) {
            image.layers.clear();
            // A first layer that covers the canvas is the background; otherwise the layers sit
            // on a transparent one.
            const bool firstIsBackground = !layers.empty() && layers[0].offset.isNull() &&
                                           layers[0].bitmap.size() == canvas;
            if (!firstIsBackground) {
                Bitmap bg(canvas.width(), canvas.height(), PixelFormat::ie24RGB);
                bg.fill(qRgba(255, 255, 255, 0));
                image.layers.add(std::make_unique<ImageLayer>(bg));
            }
        }
        for (MagickLayer& l : layers) {
            auto layer = std::make_unique<ImageLayer>(l.bitmap);
            layer->posX = l.offset.x();
            layer->posY = l.offset.y();
            layer->name = l.name;
            layer->visible = l.visible;
            image.layers.add(std::move(layer));
        }
        // Layer 0 always exists here: it is the kept bottom layer, the generated background or the
        // PSD's first layer.
        image.layers.layer(0).locked = true;
        image.layers.setCurrentIndex(0);
        p.fileName = path;
        p.fileType = int(FileType::PSD);
        // In this path the size comes from the PSD canvas, not from any layer, and EXIF
        // orientation is not applied.
        p.width = p.originalWidth = canvas.width();
        p.height = p.originalHeight = canvas.height();
        p.imageCount = 1;
        readMetadata(path, p.exif, p.iptc);
        return;
    }
    // loadFile throws before the clear below, so a failed load leaves the layers as they were.
    Bitmap b = loadFile(path, image.io);
    image.layers.clear();
    image.layers.add(std::make_unique<ImageLayer>(std::move(b)));
    image.layers.layer(0).locked = true;
    image.layers.setCurrentIndex(0);
}

} // namespace

// Whatever a file asks for, running out of memory or a library's exception fails the load only.
Bitmap ImageIO::load(const QString& path, IOParams& p) {
    // Memory exhaustion and library exceptions raised during the load come back as ImagingError.
    return asImagingError([&] { return loadFile(path, p); });
}

void ImageIO::load(const QString& path, Image& image, const std::function<void(int)>& progress) {
    asImagingError([&] { loadVersion(path, image, progress); });
}

void ImageIO::save(const Bitmap& bitmap, const QString& path, const IOParams& params) {
    // writeOne encodes into the temporary path that writeFileSafely hands in, never into the
    // target itself.
    writeFileSafely(path, [&](const QString& temp) { writeOne({bitmap}, temp, params); });
}

void ImageIO::saveFrames(const std::vector<Bitmap>& frames, const QString& path, const IOParams& params) {
    // This check is needed because writeOne reads frames.front() without testing for an empty
    // list.
    if (frames.empty()) fail(QStringLiteral("Nothing to write to \"%1\"").arg(path));
    writeFileSafely(path, [&](const QString& temp) { writeOne(frames, temp, params); });
}

void ImageIO::save(const Image& image, const QString& path) {
    const FileType t = writerType(path);
    if (t == FileType::Project) {
        // The project writer goes through the same safe replacement (and appends after the first version).
        Image copy = image;
        QString error;
        if (!writeProjectVersion(copy, path, &error)) fail(error);
        return;
    }
    if (image.layers.isEmpty()) fail(QStringLiteral("Cannot write an empty image to \"%1\"").arg(path));
    // A PSD with a single layer goes the flattened way through writeOne.
    if (t == FileType::PSD && image.layers.count() > 1) {
        // A copy of the stack, so converting non-image layers leaves the caller's Image unchanged.
        LayerStack stack = image.layers;
        std::vector<MagickLayer> frames;
        // The flattened composite comes first, followed by each layer at its position rounded to
        // whole pixels; layers without pixels are skipped.
        frames.push_back({flatten(stack), {}, {}, true});
        for (int i = 0; i < stack.count(); ++i) {
            if (!stack.layer(i).isImage()) stack.convertToImageLayer(i, 1.0, false);
            const auto* l = stack.layerAs<ImageLayer>(i);
            if (!l || l->bitmap.isNull()) continue;
            frames.push_back({l->bitmap, QPoint(int(std::lround(l->posX)), int(std::lround(l->posY))), l->name, l->visible});
        }
        writeFileSafely(path, [&](const QString& temp) {
            saveWithMagick(frames, t, temp, image.io);
            // Metadata goes into the same temporary file before it replaces the target.
            if (image.io.exif.present || !image.io.iptc.isEmpty()) writeMetadata(temp, exifToWrite(image.io), image.io.iptc);
        });
        return;
    }
    const Bitmap flat = flattenShared(image.layers); // one opaque layer is written from its own pixels
    writeFileSafely(path, [&](const QString& temp) { writeOne({flat}, temp, image.io); });
}

// Only TIFF, GIF, ICO, CUR and DCX are counted; every other readable type, project files included,
// reports 1.
int ImageIO::frameCount(const QString& path) {
    if (!QFileInfo(path).isFile()) fail(QStringLiteral("File not found: \"%1\"").arg(path));
    const FileType t = detectFile(path);
    switch (t) {
    case FileType::TIFF: return std::max(1, tiffPageCount(path));
    case FileType::GIF:
    case FileType::ICO:
    case FileType::CUR: {
        QImageReader r(path, qtFormat(t));
        const int n = r.imageCount();
        // The read error is raised only when Qt knows no count and cannot read the file at all.
        if (n <= 0 && !r.canRead()) fail(QStringLiteral("Cannot read \"%1\": %2").arg(path, r.errorString()));
        return std::max(1, n);
    }
    case FileType::DCX: return magickFrameCount(readWholeFile(path), "DCX");
    case FileType::Unknown: fail(QStringLiteral("Unknown file format: \"%1\"").arg(path));
    default: return 1;
    }
}

bool ImageIO::canWrite(const QString& path) {
    // These types are reported as not writable; every other type returns true, Project included,
    // which only save(Image) can write.
    switch (writerType(path)) {
    case FileType::Unknown:
    case FileType::RAW:
    case FileType::HEIF:
    case FileType::SVG:
    case FileType::XPM:
    case FileType::XBM:
    case FileType::WBMP:
    case FileType::CUR:
    case FileType::SGI:
        return false;
    default: return true;
    }
}

} // namespace kv::imaging
