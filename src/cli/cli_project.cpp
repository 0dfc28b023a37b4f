/*
 * Holds the pieces the commands share. loadDocument reads a file into a Document with the editor's
 * options and gathers a readable error, and writeImage writes a version's layers to an image
 * format. The info command uses loadDocument to print every version and layer as indented JSON,
 * decoding pixels only when asked. The convert command loads IN and writes OUT either as a whole
 * project or as the main version's image. Facts about pixels that were not decoded come from the
 * project's payload records, matched by layer index.
 */
#include "cli/cli_project.h"

#include "imaging/document/document.h"
#include "imaging/io/imageio.h"
#include "imaging/io/projectstream.h"
#include "imaging/render/compositor.h"

#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QTextStream>

#include <cmath>
#include <cstdio>

using namespace kv::imaging;

namespace kv::cli {

// The editor reads documents the same way: options, names of unnamed versions, parameters.
// Of a project, only the first `pixelVersions` versions get their pixels (-1: all).
std::unique_ptr<Loaded> loadDocument(const QString& path, int frame, int pixelVersions) {
    // An object is always returned; callers test `error`, and after an incomplete load the
    // document keeps what was read.
    auto l = std::make_unique<Loaded>();
    // A path that is not a regular file, whether missing or a folder, is refused before the loader
    // runs.
    if (!QFileInfo(path).isFile()) {
        l->error = QStringLiteral("Unable to open file: %1").arg(path);
        return l;
    }
    Document::LoadOptions options;
    options.frame = frame;
    options.projectInfo = &l->info;
    options.pixelVersions = pixelVersions;
    QString error;
    // Project files keep the loader's message as it is; other files get the path, with the message
    // in brackets.
    if (!l->doc.load(path, options, &error))
        l->error = isProjectFile(path) ? error : QStringLiteral("Unable to open file: %1 (%2)").arg(path, error);
    else if (!l->doc.complete())
        l->error = l->doc.loadError();
    return l;
}

// Suffixes whose formats hold no alpha; the caller passes the suffix lowercased.
static bool noAlphaFormat(const QString& suffix) {
    static const QStringList formats = {"jpg", "jpeg", "jpe", "bmp", "ppm", "pgm", "pbm", "pcx"};
    return formats.contains(suffix);
}

bool writeImage(const Image& v, const QString& path, QString* error) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    try {
        // PSD keeps the layers, so the image is handed over without flattening.
        if (suffix == "psd") { // keeps the layers
            ImageIO::save(v, path);
            return true;
        }
        // One opaque layer is encoded from its own pixels; anything else is flattened once.
        Bitmap merged = flattenShared(v.layers);
        // A null flattened bitmap means there is nothing visible to write.
        if (merged.isNull()) {
            *error = QStringLiteral("The first version has nothing to write");
            return false;
        }
        // A fully opaque result drops its alpha and is saved with the version's own io settings.
        if (merged.alphaIsFull()) {
            merged.removeAlpha(); // 24-bit colour, encoded straight from its rows
            ImageIO::save(merged, path, v.io);
            return true;
        }
        QImage img = merged.toQImage();
        // The flattened bitmap is released once converted, so two full copies are not held while
        // encoding.
        merged = Bitmap();
        // Formats without alpha get the picture drawn over white, so transparent areas come out
        // white.
        if (noAlphaFormat(suffix)) {
            QImage flat(img.size(), QImage::Format_RGB888);
            flat.fill(Qt::white);
            QPainter(&flat).drawImage(0, 0, img);
            img = flat;
        }
        ImageIO::save(Bitmap::fromQImage(img), path, v.io);
    } catch (const ImagingError& e) {
        *error = QString::fromUtf8(e.what());
        return false;
    }
    return true;
}

} // namespace kv::cli

using namespace kv::cli;

namespace {

// Indexed by Layer::kind(), so the order must match the kinds' numbering.
const char* const kKindNames[kLayerKindCount] = {"image", "shape", "line", "polyline", "text", "angle"};

QJsonArray pair(double a, double b) { return QJsonArray{a, b}; }

// `payload`: what the file says of the layer's pixels when they were not read.
QJsonObject layerJson(const Layer& l, const ProjectPayloadInfo* payload) {
    // Fields common to every kind come first, then kind-specific ones; enums are written as their
    // integer values.
    QJsonObject o{
        {"kind", kKindNames[l.kind()]},
        {"name", l.name},
        {"x", l.posX},
        {"y", l.posY},
        {"width", l.width},
        {"height", l.height},
        {"visible", l.visible},
        {"locked", l.locked},
        {"selected", l.selected},
        {"is_mask", l.isMask},
        {"mask_inverted", l.maskInverted},
        {"group_index", l.groupIndex},
        {"operation", int(l.operation)},
        {"opacity", l.opacity},
        {"rotate", l.rotate},
        {"flip", int(l.flip)},
    };
    switch (l.kind()) {
    case ielkImage: {
        const Bitmap& b = static_cast<const ImageLayer&>(l).bitmap;
        // A bitmap that was not decoded is described from the file's payload record. has_alpha is
        // null when that record's alpha is negative.
        if (b.isNull() && payload) {
            // A zlib stream keeps its alpha flag after all the rows: unknown without them.
            o["bitmap"] = QJsonObject{{"width", payload->size.width()},
                                      {"height", payload->size.height()},
                                      {"pixel_format", pixelFormatName(payload->format)},
                                      {"has_alpha", payload->alpha < 0 ? QJsonValue() : QJsonValue(payload->alpha == 1)}};
            break;
        }
        o["bitmap"] = QJsonObject{{"width", b.width()},
                                  {"height", b.height()},
                                  {"pixel_format", pixelFormatName(b.format())},
                                  {"has_alpha", b.hasAlpha()}};
        break;
    }
    case ielkShape: o["shape"] = int(static_cast<const ShapeLayer&>(l).shape); break;
    case ielkLine: {
        const auto& line = static_cast<const LineLayer&>(l);
        o["line_width"] = line.lineWidth;
        o["curve"] = line.curve;
        o["text"] = line.labelText;
        break;
    }
    case ielkPolyline: {
        const auto& p = static_cast<const PolylineLayer&>(l);
        QJsonArray pts;
        for (const QPointF& q : p.points) pts.append(pair(q.x(), q.y()));
        o["points"] = pts;
        o["is_path"] = p.isPath;
        o["closed"] = p.closed;
        o["line_width"] = p.borderWidth;
        break;
    }
    case ielkText: o["text"] = static_cast<const TextLayer&>(l).text; break;
    case ielkAngleAndRotate: o["text"] = static_cast<const AngleLayer&>(l).labelText; break;
    }
    return o;
}

// Each layer uses the payload record with the same index, the last one when several match.
QJsonObject versionJson(const Image& v, const ProjectVersionInfo* info) {
    QJsonArray layers;
    for (int i = 0; i < v.layers.count(); ++i) {
        const ProjectPayloadInfo* payload = nullptr;
        if (info)
            for (const ProjectPayloadInfo& p : info->payloads)
                if (p.layerIndex == i) payload = &p;
        layers.append(layerJson(v.layers.layer(i), payload));
    }
    // thumbnail is null unless the file has one with a valid size, in which case it is [width,
    // height].
    QJsonValue thumb = QJsonValue::Null;
    if (info && info->hasThumbnail && info->thumbnailSize.isValid())
        thumb = pair(info->thumbnailSize.width(), info->thumbnailSize.height());
    return QJsonObject{{"name", v.versionName},
                       {"description", v.io.description},
                       {"width", v.io.width},
                       {"height", v.io.height},
                       {"dpi", v.io.dpiX},
                       {"thumbnail", thumb},
                       {"layers", layers}};
}

// Prints the usage line to stderr and returns 2.
int usage(const char* text) {
    QTextStream(stderr) << "Usage: kavelio-cli " << text << "\n";
    return 2;
}

} // namespace

int runInfoCommand(const QStringList& argsIn) {
    // The layers' headers are enough, unless --pixels asks for every bitmap to be decoded (the
    // alpha flag of a zlib-compressed layer comes after its rows).
    QStringList args = argsIn;
    // --pixels may stand anywhere and is removed before counting, so exactly one other word must
    // remain.
    const bool pixels = args.removeAll(QStringLiteral("--pixels")) > 0;
    if (args.size() != 1) return usage("info FILE [--pixels]");
    const QString path = args.first();
    // Frame 0 is read; pixelVersions -1 decodes every version and 0 decodes none.
    const auto loaded = loadDocument(path, 0, pixels ? -1 : 0);
    QJsonArray versions;
    for (int i = 0; i < loaded->doc.count(); ++i)
        versions.append(versionJson(loaded->doc.version(i)->image(),
                                    size_t(i) < loaded->info.size() ? &loaded->info[size_t(i)] : nullptr));
    QJsonObject out{{"file", path}, {"versions", versions}};
    // A load error is still printed alongside whatever versions were read, and it makes the status
    // 1.
    if (!loaded->error.isEmpty()) out["error"] = loaded->error;
    const QByteArray json = QJsonDocument(out).toJson(QJsonDocument::Indented);
    std::fwrite(json.constData(), 1, size_t(json.size()), stdout);
    return loaded->error.isEmpty() ? 0 : 1;
}

int runConvertCommand(const QStringList& argsIn) {
    QStringList args = argsIn;
    int frame = 0;
    // --frame N may stand anywhere; it is removed together with its value. A missing, non-numeric
    // or negative N is a usage error.
    if (const int at = args.indexOf("--frame"); at >= 0) {
        bool ok = false;
        frame = args.value(at + 1).toInt(&ok);
        if (!ok || frame < 0) return usage("convert IN OUT [--frame N]");
        args.remove(at, 2);
    }
    if (args.size() != 2) return usage("convert IN OUT [--frame N]");
    const QString in = args[0], out = args[1];
    // Only a kvlo suffix, in any letter case, saves a project; every other suffix is written as an
    // image.
    const bool toProject = QFileInfo(out).suffix().compare(QLatin1String("kvlo"), Qt::CaseInsensitive) == 0;
    // An image takes the main version only: the others are read without their pixels.
    const auto loaded = loadDocument(in, frame, toProject ? -1 : 1);
    Document& doc = loaded->doc;
    QString error = loaded->error;
    if (error.isEmpty() && doc.count() == 0) error = QStringLiteral("Nothing to convert");
    // Both writers report through `error`, so the one check below covers load, empty-document and
    // write failures.
    if (error.isEmpty()) {
        if (toProject)
            doc.save(out, &error);
        else
            writeImage(doc.mainVersion()->image(), out, &error);
    }
    if (!error.isEmpty()) {
        QTextStream(stderr) << "kavelio-cli: " << error << "\n";
        return 1;
    }
    return 0;
}
