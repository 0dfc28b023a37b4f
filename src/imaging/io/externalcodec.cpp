/*
 * Reads and writes HD Photo by running external command-line decoder and encoder tools, with
 * pictures passed to them as BMP files in a temporary folder. tool() finds each tool on the PATH
 * or throws a message that names it. run() waits for the tool under a time limit and turns a
 * timeout, a crash or a nonzero exit into an ImagingError. The tool's result is then read back,
 * either as a BMP through QImageReader or as the encoded bytes copied to the target path.
 */
#include "imaging/io/externalcodec.h"
#include "imaging/io/iolimits.h"
#include "imaging/io/safewrite.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace kv::imaging {

namespace {

QString tool(const char* name) {
    const QString exe = QStandardPaths::findExecutable(QString::fromLatin1(name));
    if (exe.isEmpty())
        throw ImagingError(QStringLiteral("Microsoft HD Photo needs the JPEG XR tool %1 (package libjxr-tools), "
                                          "which is not installed")
                               .arg(QString::fromLatin1(name))
                               .toStdString());
    return exe;
}

void run(const QString& exe, const QStringList& args) {
    QProcess p;
    // The channels are merged so that the error message below also carries what the tool wrote to
    // standard error.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(exe, args);
    // A stuck tool must not hang the program.
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished(1000);
        throw ImagingError("Microsoft HD Photo: the JPEG XR tool did not finish");
    }
    // Only the last 300 characters of the tool's output go into the message.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw ImagingError("Microsoft HD Photo: the JPEG XR tool failed: " +
                           QString::fromLocal8Bit(p.readAll()).trimmed().right(300).toStdString());
}

} // namespace

Bitmap readHdPhotoFile(const QString& path) {
    const QString exe = tool("JxrDecApp");
    QTemporaryDir dir;
    // The temporary folder and both files in it are removed when dir goes out of scope.
    const QString in = dir.filePath("in.jxr"), out = dir.filePath("out.bmp");
    if (!dir.isValid() || !QFile::copy(path, in)) throw ImagingError("Microsoft HD Photo: cannot use a temporary folder");
    run(exe, {"-i", in, "-o", out, "-c", "0"});
    QImageReader r(out, "bmp");
    const QSize s = r.size();
    // The size is read from the BMP header and checked before read(), so an oversized result
    // throws before its pixels are loaded.
    if (s.isValid()) checkDecodeSize(s.width(), s.height(), 24, QStringLiteral("Microsoft HD Photo"));
    const QImage img = r.read();
    if (img.isNull()) throw ImagingError("Microsoft HD Photo: the decoded picture cannot be read");
    return Bitmap::fromQImage(img.convertToFormat(QImage::Format_BGR888));
}

void writeHdPhotoFile(const Bitmap& bitmap, const QString& path) {
    const QString exe = tool("JxrEncApp");
    QTemporaryDir dir;
    if (!dir.isValid()) throw ImagingError("Microsoft HD Photo: cannot use a temporary folder");
    const QString in = dir.filePath("in.bmp"), out = dir.filePath("out.jxr");
    // Any pixel format is first brought to 24-bit RGB, the form that is written into the in-memory
    // BMP.
    const Bitmap rgb = bitmap.convertedTo(PixelFormat::ie24RGB);
    QBuffer bmp;
    bmp.open(QIODevice::WriteOnly);
    if (!QImageWriter(&bmp, "bmp").write(rgb.constQImage().convertToFormat(QImage::Format_RGB888)))
        throw ImagingError("Microsoft HD Photo: cannot prepare the picture");
    writeBytes(in, bmp.data()); // a full disk here is reported as such
    run(exe, {"-i", in, "-o", out});
    QFile encoded(out);
    if (!encoded.open(QIODevice::ReadOnly)) throw ImagingError("Microsoft HD Photo: the JPEG XR tool wrote no file");
    writeBytes(path, encoded.readAll());
}

} // namespace kv::imaging
