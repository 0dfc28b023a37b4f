/*
 * Serialises layered images to and from a project stream: a header with magic, revision,
 * compression code, layer count, bounding size, description and optional thumbnail, followed by
 * one size-prefixed record per layer. Writing first starts pixel encoding for every image layer on
 * a dedicated codec pool, then writeStream builds the records and collects each result in layer
 * order. Reading parses all records, checks the memory budget, decodes the pixels, in parallel
 * when large, and hands them to their layers. A file can hold several streams back to back;
 * g_position remembers where the next one starts.
 */
#include "imaging/io/projectstream.h"
#include "imaging/io/safewrite.h"

#include "imaging/bitmap/resample.h"
#include "imaging/io/iolimits.h"
#include "imaging/io/rawbitmap.h"
#include "imaging/limits.h"
#include "imaging/render/compositor.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <QtEndian>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

namespace kv::imaging {

namespace {

// Byte offset where the next version starts in the current project file, 0 for none; shared by the
// version readers and writers below.
std::atomic<int64_t> g_position{0};
constexpr int32_t kMaxRectCoordinate = 1 << 29;

[[noreturn]] void corrupt() { throw ImagingError(kErrCorrupt); }

// Codec work runs here, not in the global pool, so waiting on it never starves other users.
QThreadPool& codecPool() {
    // Made on first use and never destroyed; it keeps at least one thread even when
    // idealThreadCount reports zero or less.
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
        return p;
    }();
    return *pool;
}

int32_t clampToInt32(double v) {
    // NaN and infinity become 0 and larger magnitudes saturate at the int32 limits, so the casts
    // never overflow.
    if (!std::isfinite(v)) return 0;
    return int32_t(std::clamp(v, double(std::numeric_limits<int32_t>::min()),
                              double(std::numeric_limits<int32_t>::max())));
}
// Under the default rounding mode halves go to even: 2.5 gives 2 and 3.5 gives 4.
int32_t roundHalfEven(double v) { return clampToInt32(std::nearbyint(v)); }
// Drops the fraction either way: -1.7 gives -1.
int32_t truncToward0(double v) { return clampToInt32(std::trunc(v)); }

// ---- writing ------------------------------------------------------------------------------

class Out {
public:
    // Little-endian byte sink; doubles are stored as their IEEE bit pattern.
    QByteArray buf;
    void u8(uint8_t v) { buf.append(char(v)); }
    void boolean(bool v) { u8(v ? 1 : 0); }
    void i32(int32_t v) {
        char b[4];
        qToLittleEndian(v, b);
        buf.append(b, 4);
    }
    void color(ColorRef c) { i32(int32_t(c)); }
    void f64(double d) {
        uint64_t v;
        std::memcpy(&v, &d, 8);
        char b[8];
        qToLittleEndian(v, b);
        buf.append(b, 8);
    }
    void bytes(const void* p, qsizetype n) { buf.append(static_cast<const char*>(p), n); }
    void wstr(const QString& s) {
        // The length counts UTF-16 units, not bytes; each unit then takes two bytes.
        i32(int32_t(s.size()));
        for (QChar c : s) {
            char b[2];
            qToLittleEndian(c.unicode(), b);
            buf.append(b, 2);
        }
    }
    // Windows rectangle: right and bottom are exclusive.
    void rect(const QRect& r) {
        i32(r.left());
        i32(r.top());
        // The addition is done in 64 bits: QRect(0, 0, 10, 10) has right() 9 and is stored with
        // right 10.
        i32(int32_t(int64_t(r.right()) + 1));
        i32(int32_t(int64_t(r.bottom()) + 1));
    }
    void guid(const QUuid& id) {
        // 32-bit field and two 16-bit fields little-endian, then eight bytes as they are, the
        // layout In::guid reads.
        i32(int32_t(id.data1));
        char b[2];
        qToLittleEndian(id.data2, b);
        buf.append(b, 2);
        qToLittleEndian(id.data3, b);
        buf.append(b, 2);
        bytes(id.data4, 8);
    }
    void shadow(const SoftShadow& s) {
        boolean(s.enabled);
        f64(s.radius);
        f64(s.offsetX);
        f64(s.offsetY);
        i32(s.intensity);
        // Colour bytes go blue, green, red; In::shadow reverses them.
        u8(uint8_t(qBlue(s.color)));
        u8(uint8_t(qGreen(s.color)));
        u8(uint8_t(qRed(s.color)));
    }
    void font(const LayerFont& f) {
        wstr(f.name);
        u8(f.charset);
        color(f.color);
        i32(f.height);
        u8(f.style);
    }
};

void writeCommon(Out& o, const Layer& l) {
    // writeStream overwrites this with the whole record length, payload included.
    o.i32(0); // record size, patched when the record is complete
    o.i32(kProjectRevision);
    o.i32(l.kind());
    o.guid(l.id);
    // Sizes round half to even while positions truncate toward zero; readCommon reads both back as
    // integers.
    o.i32(roundHalfEven(l.width));
    o.i32(roundHalfEven(l.height));
    o.boolean(l.visible);
    o.boolean(l.visibleBox);
    o.boolean(l.selectable);
    o.i32(l.transparency);
    o.f64(l.opacity);
    o.f64(l.fillOpacity);
    o.i32(truncToward0(l.posX));
    o.i32(truncToward0(l.posY));
    o.rect(l.clientAreaBox);
    o.boolean(l.cropped);
    o.boolean(l.locked);
    o.u8(l.operation);
    o.i32(int32_t(l.userData.size()));
    o.bytes(l.userData.constData(), l.userData.size());
    o.wstr(l.name);
    o.wstr(l.hint);
    o.wstr(l.url);
    o.boolean(l.isMask);
    o.boolean(l.maskInverted);
    o.boolean(l.drawOuter);
    o.f64(l.rotate);
    o.f64(l.rotateCenterX);
    o.f64(l.rotateCenterY);
    o.u8(l.flip);
    o.i32(l.alphaEdgeFeathering);
    o.boolean(l.selected);
    o.i32(l.groupIndex);
    o.boolean(l.aspectRatioLocked);
    o.boolean(l.antiAlias);
    o.f64(l.originalAspectRatio);
    o.i32(l.tag);
    o.color(l.borderColor);
    o.i32(l.borderWidth);
    o.color(l.fillColor);
    o.color(l.fillColor2);
    o.u8(l.fillGradient);
    o.shadow(l.softShadow);
    o.shadow(l.innerGlow);
    const TextStyling& t = l.textStyling;
    o.i32(t.borderWidth);
    o.color(t.borderColor);
    o.u8(t.lineJoin);
    o.i32(t.fillTransparency1);
    o.i32(t.fillTransparency2);
    o.color(t.fillColor2);
    o.u8(t.fillGradient);
    o.u8(l.rulerMode);
    o.u8(l.rulerUnits);
    o.u8(l.scaleLocking);
    // The order here must match readCommon's reads for kProjectRevision field for field;
    // readCommon skips fields only by revision, never by content.
    o.f64(l.modifiedTime);
}

void writeVectorPart(Out& o, const Layer& layer) {
    switch (layer.kind()) {
    // Image layers write their own part in writeStream, where the encoded pixels are collected.
    case ielkImage: break;
    case ielkShape: {
        const auto& l = static_cast<const ShapeLayer&>(layer);
        o.u8(l.shape);
        o.i32(l.shapeModifier);
        break;
    }
    case ielkLine: {
        const auto& l = static_cast<const LineLayer&>(layer);
        o.color(l.lineColor);
        o.i32(l.lineWidth);
        o.u8(l.lineStyle);
        o.color(l.lineFillColor);
        o.font(l.labelFont);
        o.wstr(l.labelText);
        o.u8(l.labelAlignment);
        o.u8(l.labelPosition);
        o.u8(l.labelShape);
        o.boolean(l.readOnly);
        o.i32(l.endShapeSize);
        o.u8(l.startShape);
        o.u8(l.endShape);
        o.f64(l.curve);
        o.f64(l.labelHorzMargin);
        o.f64(l.labelVertMargin);
        o.u8(l.textOverflow);
        o.f64(l.startPoint.x());
        o.f64(l.startPoint.y());
        o.f64(l.endPoint.x());
        o.f64(l.endPoint.y());
        o.rect(l.offset);
        break;
    }
    case ielkPolyline: {
        const auto& l = static_cast<const PolylineLayer&>(layer);
        // Points always go out as doubles, the form readPolyline expects after revision 8005.
        o.i32(int32_t(l.points.size()));
        for (const QPointF& p : l.points) {
            o.f64(p.x());
            o.f64(p.y());
        }
        o.boolean(l.closed);
        o.boolean(l.isPath);
        o.boolean(l.autoSize);
        o.u8(l.lineStyle);
        break;
    }
    case ielkText: {
        const auto& l = static_cast<const TextLayer&>(layer);
        o.wstr(l.text);
        o.wstr(l.richText);
        o.boolean(l.enableFormatting);
        o.u8(l.borderShape);
        o.font(l.font);
        o.boolean(l.autoSize);
        o.boolean(l.readOnly);
        o.u8(l.alignment);
        o.u8(l.layout);
        o.boolean(l.wordWrap);
        o.f64(l.horzMargin);
        o.f64(l.vertMargin);
        o.u8(l.textOverflow);
        o.f64(l.borderRotate);
        o.f64(l.textOffsetX);
        o.f64(l.textOffsetY);
        break;
    }
    case ielkAngleAndRotate: {
        const auto& l = static_cast<const AngleLayer&>(layer);
        o.font(l.font);
        o.wstr(l.labelText);
        o.i32(l.labelDecimalPlaces);
        o.u8(l.angleMode);
        // No count is written: the reader fills as many points as a fresh AngleLayer holds.
        for (const QPoint& p : l.anglePoints) {
            o.i32(p.x());
            o.i32(p.y());
        }
        o.f64(l.fRealPosX);
        o.f64(l.fRealPosY);
        o.f64(l.fRealWidth);
        o.f64(l.fRealHeight);
        o.f64(l.fWasRotate);
        o.rect(l.fOffset);
        o.f64(l.sweepAngle);
        break;
    }
    }
}

// The encoded pixels of one image layer, made on a codec thread.
struct Payload {
    bool present = false;
    int code = kCompressionZlibRaw;
    PooledBytes pooled; // zlib stream or raw bitmap
    QByteArray file;    // or an image file
    // Text of an exception caught on the codec thread, rethrown by writeStream on the writing
    // thread.
    QString error;
    // A non-empty pooled buffer wins, otherwise the file bytes; a layer without pixels has both
    // empty, so size() is 0.
    const char* data() const { return pooled.isEmpty() ? file.constData() : reinterpret_cast<const char*>(pooled.data()); }
    qsizetype size() const { return pooled.isEmpty() ? file.size() : qsizetype(pooled.size()); }
};

QByteArray encodeImageFile(const Bitmap& b, int code) {
    QImage img;
    // JPEG gets a three-channel image, dropping any alpha; PNG keeps alpha whenever the bitmap has
    // a plane.
    if (code == kFileTypeJpeg) img = b.toQImage().convertToFormat(QImage::Format_RGB888);
    else img = b.hasAlpha() ? b.toQImage() : b.constQImage();
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    QImageWriter w(&buf, code == kFileTypeJpeg ? "jpeg" : "png");
    if (!w.write(img)) throw ImagingError(("Cannot encode layer: " + w.errorString()).toStdString());
    return out;
}

Payload encodePayload(const ImageLayer& l) {
    Payload p;
    if (l.bitmap.isNull()) return p;
    p.present = true;
    // The requested compression is reduced by storedCompression to one of the three codes encoded
    // here.
    p.code = storedCompression(l.pixelCompression, l.bitmap);
    try {
        if (p.code == kCompressionZlibRaw) {
            p.pooled = compressRawBitmapPooled(l.bitmap, l.raw);
        } else if (p.code == kCompressionRaw) {
            const size_t n = rawBitmapSize(l.bitmap);
            p.pooled = PooledBytes(n);
            encodeRawBitmap(l.bitmap, l.raw, p.pooled.data());
            p.pooled.resize(n);
        } else {
            p.file = encodeImageFile(l.bitmap, p.code);
        }
    } catch (const std::exception& e) {
        // Errors stay in the payload rather than escaping the job; writeStream rethrows them when
        // it reaches the layer.
        p.error = QString::fromUtf8(e.what());
    }
    return p;
}

using PayloadJobs = std::vector<QFuture<Payload>>;

// The jobs read the layers: nothing may leave while one still runs.
void waitAll(std::vector<PayloadJobs>& all) {
    // Invalid futures, from other layer kinds or already taken, are skipped.
    for (auto& jobs : all)
        for (auto& j : jobs)
            if (j.isValid()) j.waitForFinished();
}

// One job per image layer, in layer order (empty futures for the other kinds).
PayloadJobs startPayloadJobs(const Image& image) {
    PayloadJobs jobs;
    for (int i = 0; i < image.layers.count(); ++i) {
        const auto* l = image.layers.layerAs<ImageLayer>(i);
        // The job keeps a pointer to the layer, so the layer must stay alive and unchanged until
        // the job is waited on.
        if (l && !l->bitmap.isNull())
            jobs.push_back(QtConcurrent::run(&codecPool(), [l] { return encodePayload(*l); }));
        else
            jobs.emplace_back();
    }
    return jobs;
}

QByteArray thumbnailJpeg(const LayerStack& stack) {
    // An empty stack, or a canvas below the minimum thumbnail side, writes no thumbnail, and the
    // header then flags it absent.
    if (stack.isEmpty()) return {};
    const QSize canvas = stack.canvasSize();
    // Checked on the canvas first so a too-small document is never flattened.
    if (thumbnailSize(canvas.width(), canvas.height()).isEmpty()) return {};
    const Bitmap merged = flattenShared(stack); // one opaque layer is scaled from its own pixels
    // Measured again on the merged bitmap, the one that is scaled.
    const QSize ts = thumbnailSize(merged.width(), merged.height());
    if (ts.isEmpty()) return {};
    const Bitmap small = resample(merged, ts.width(), ts.height(), rfTriangle);
    // JPEG has no alpha: transparent areas show white, as on the layer list.
    QImage img(ts, QImage::Format_RGB888);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        p.drawImage(0, 0, small.toQImage());
    }
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    QImageWriter w(&buf, "jpeg");
    if (!w.write(img)) throw ImagingError("Cannot encode the thumbnail");
    return out;
}

void writeAll(QIODevice& out, const QByteArray& b) {
    // A short write counts as failure, with the device's message.
    if (out.write(b) != b.size()) throw ImagingError(out.errorString().toStdString());
}

void writeStream(QIODevice& out, Image& image, PayloadJobs& jobs) {
    const QByteArray thumb = thumbnailJpeg(image.layers);
    const IOParams& io = image.io;
    Out h;
    h.bytes(kProjectMagic, kProjectMagicSize);
    h.i32(kProjectRevision);
    // Codes 1 and 10001 are written as kCompressionZlibRaw, the same mapping storedCompression
    // applies to each layer.
    const int headerCode = io.layersCompression == 1 || io.layersCompression == 10001
                               ? kCompressionZlibRaw
                               : io.layersCompression;
    h.i32(headerCode);
    h.i32(image.layers.count());
    const QRectF box = image.layers.boundingRect();
    h.i32(roundHalfEven(box.width()));
    h.i32(roundHalfEven(box.height()));
    h.wstr(io.description);
    // Read back after revision 8001, this makes the first record replace the reader's background
    // layer.
    h.boolean(true); // layer 0 is always stored
    h.boolean(!thumb.isEmpty());
    if (!thumb.isEmpty()) {
        // The length counts its own four bytes, which readHeader subtracts: a 5000-byte JPEG is
        // stored with 5004.
        h.i32(int32_t(4 + thumb.size()));
        h.bytes(thumb.constData(), thumb.size());
    }
    writeAll(out, h.buf);

    for (int i = 0; i < image.layers.count(); ++i) {
        Layer& l = image.layers.layer(i);
        Out r;
        writeCommon(r, l);
        Payload p;
        if (l.isImage()) {
            const auto& il = static_cast<const ImageLayer&>(l);
            // result() blocks until this layer's job ends, so records go out in order while later
            // layers may still be encoding.
            if (size_t(i) < jobs.size() && jobs[size_t(i)].isValid()) p = jobs[size_t(i)].result();
            if (!p.error.isEmpty()) throw ImagingError(p.error.toStdString());
            r.boolean(il.magnify.enabled);
            // The 14 padding bytes are stored as two runs of seven around rate and style, the way
            // readImagePart reads them.
            r.bytes(il.magnify.padding.data(), 7);
            r.f64(il.magnify.rate);
            r.u8(il.magnify.style);
            r.bytes(il.magnify.padding.data() + 7, 7);
            r.u8(il.resampleFilter);
            r.boolean(il.useResampleFilter);
            r.boolean(p.present);
            // Without pixels the code is still written so pixelCompression survives a round trip.
            r.i32(p.present ? p.code : storedCompression(il.pixelCompression, il.bitmap));
            // Only raw codes carry a length; an image file runs to the end of its record, which is
            // how readImagePart finds its size.
            if (p.present && (p.code == kCompressionZlibRaw || p.code == kCompressionRaw)) {
                if (p.size() > std::numeric_limits<int32_t>::max()) throw ImagingError("Layer too large for a project file");
                r.i32(int32_t(p.size()));
            }
        } else {
            writeVectorPart(r, l);
        }
        // Everything in r, this record's fields after the size included, plus the payload: 300
        // bytes of fields and a 1,000,000-byte zlib stream give 1,000,300.
        const uint64_t size = uint64_t(r.buf.size()) + uint64_t(p.size());
        if (size > uint64_t(std::numeric_limits<int32_t>::max()))
            throw ImagingError("Layer too large for a project file");
        // Patches the placeholder writeCommon put first.
        qToLittleEndian(int32_t(size), r.buf.data());
        l.recordSize = int(size);
        writeAll(out, r.buf);
        // The payload is written straight from the job's buffer rather than appended to r.
        if (p.size() > 0 && out.write(p.data(), p.size()) != p.size())
            throw ImagingError(out.errorString().toStdString());
        // Resetting the future lets go of its Payload before the next layer is written.
        if (size_t(i) < jobs.size()) jobs[size_t(i)] = {}; // free the encoded pixels early
    }
}

// ---- reading ------------------------------------------------------------------------------

class In {
public:
    // Reads little-endian values between begin and end; every take checks the bound and throws the
    // corrupt error instead of reading past end.
    In(const uint8_t* data, size_t begin, size_t end) : m_p(data), m_pos(begin), m_end(end) {}
    size_t pos() const { return m_pos; }
    size_t remaining() const { return m_end - m_pos; }
    // Takes a 64-bit size so products such as count times unit cannot wrap before the comparison.
    void need(uint64_t n) const {
        if (n > remaining()) corrupt();
    }
    const uint8_t* take(size_t n) {
        need(n);
        const uint8_t* p = m_p + m_pos;
        m_pos += n;
        return p;
    }
    void skip(size_t n) { take(n); }
    uint8_t u8() { return *take(1); }
    bool boolean() { return u8() != 0; }
    int32_t i32() { return qFromLittleEndian<int32_t>(take(4)); }
    ColorRef color() { return ColorRef(i32()); }
    double f64() {
        const uint64_t v = qFromLittleEndian<uint64_t>(take(8));
        double d;
        std::memcpy(&d, &v, 8);
        // Non-finite doubles read as 0, so NaN or infinity never reaches layer geometry.
        return std::isfinite(d) ? d : 0.0;
    }
    // A negative count is corrupt, and the bytes for n units must be present: n 1000 with unit 2
    // needs 2000 bytes, so a huge bogus count fails before any allocation.
    int32_t count(size_t unit) {
        const int32_t n = i32();
        if (n < 0) corrupt();
        need(uint64_t(n) * unit);
        return n;
    }
    QString wstr() {
        const int32_t n = count(2);
        const uint8_t* p = take(size_t(n) * 2);
        QString s(n, Qt::Uninitialized);
        for (int32_t i = 0; i < n; ++i) s[i] = QChar(qFromLittleEndian<uint16_t>(p + 2 * i));
        return s;
    }
    // Coordinates are kept within +-2^29 so that width and height stay representable.
    QRect rect() {
        auto c = [](int32_t v) { return std::clamp(v, -kMaxRectCoordinate, kMaxRectCoordinate); };
        const int32_t l = c(i32()), t = c(i32()), r = c(i32()), b = c(i32());
        // Exclusive right and bottom turn back into QRect's inclusive ones: stored 0, 0, 10, 10
        // gives right() 9.
        return QRect(QPoint(l, t), QPoint(r - 1, b - 1));
    }
    QUuid guid() {
        const uint8_t* p = take(16);
        return QUuid(qFromLittleEndian<uint32_t>(p), qFromLittleEndian<uint16_t>(p + 4),
                     qFromLittleEndian<uint16_t>(p + 6), p[8], p[9], p[10], p[11], p[12], p[13],
                     p[14], p[15]);
    }
    // Out-of-range ordinals (a newer or damaged writer) fall back to the field's default.
    template <class E> E enumeration(int count, E fallback) {
        const uint8_t v = u8();
        // With count 3 a stored byte of 5 returns the fallback.
        return v < count ? E(v) : fallback;
    }
    SoftShadow shadow(int32_t rev, SoftShadow s) {
        s.enabled = boolean();
        s.radius = f64();
        // After revision 10100 the offsets are doubles; earlier revisions stored integers.
        if (rev > 10100) {
            s.offsetX = f64();
            s.offsetY = f64();
        } else {
            s.offsetX = i32();
            s.offsetY = i32();
        }
        s.intensity = i32();
        const uint8_t* c = take(3);
        // Bytes come in blue, green, red order, as Out::shadow wrote them.
        s.color = qRgb(c[2], c[1], c[0]);
        return s;
    }
    LayerFont font() {
        LayerFont f;
        f.name = wstr();
        f.charset = u8();
        f.color = color();
        f.height = i32();
        f.style = u8();
        return f;
    }

private:
    const uint8_t* m_p;
    size_t m_pos;
    size_t m_end;
};

// thumb points into the buffer being read, so it is only valid while those bytes are.
struct StreamHeader {
    int32_t revision = 0;
    int32_t compression = -1;
    int32_t count = 0;
    int32_t width = 0, height = 0;
    bool hasSize = false;
    QString description;
    bool layer0Stored = true;
    const uint8_t* thumb = nullptr;
    size_t thumbSize = 0;
};

// Length of a PNG file at p (the oldest streams store their thumbnail without a length).
size_t pngLength(const uint8_t* p, size_t n) {
    static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    In in(p, 0, n);
    // Walks chunks of a 4-byte big-endian length, a 4-byte type, the data and a 4-byte CRC, and
    // stops after IEND; every take is bounded, so a missing IEND ends in the corrupt error.
    if (std::memcmp(in.take(8), sig, 8) != 0) corrupt();
    for (;;) {
        const uint32_t len = qFromBigEndian<uint32_t>(in.take(4));
        const uint8_t* type = in.take(4);
        // Skips the chunk data and its CRC.
        in.skip(size_t(len) + 4);
        if (std::memcmp(type, "IEND", 4) == 0) return in.pos();
    }
}

std::string tooManyLayers(int64_t count) {
    return "The project has " + std::to_string(count) + " layers; at most " + std::to_string(kMaxLayers) +
           " are allowed";
}

StreamHeader readHeader(In& in) {
    StreamHeader h;
    // Fewer than kProjectHeaderSize bytes is corrupt before any field is read.
    if (in.remaining() < size_t(kProjectHeaderSize)) corrupt();
    if (std::memcmp(in.take(kProjectMagicSize), kProjectMagic, kProjectMagicSize) != 0)
        throw ImagingError("Not a project stream");
    h.revision = in.i32();
    h.compression = in.i32();
    h.count = in.i32();
    if (h.revision <= 0 || h.count < 0) corrupt();
    // Revisions up to 6999 hold only magic, revision, compression and count: no size, description
    // or thumbnail.
    if (h.revision > 6999) {
        h.width = in.i32();
        h.height = in.i32();
        h.hasSize = true;
        h.description = in.wstr();
        // Before revision 8002 layer 0 is always treated as stored.
        if (h.revision > 8001) h.layer0Stored = in.boolean();
        if (in.boolean()) {
            if (h.revision > 7002) {
                const int32_t len = in.i32();
                if (len < 4) corrupt();
                h.thumbSize = size_t(len) - 4;
                h.thumb = in.take(h.thumbSize);
            } else {
                // take(0) yields the current pointer without moving, so the PNG is measured where
                // it starts.
                h.thumbSize = pngLength(in.take(0), in.remaining());
                h.thumb = in.take(h.thumbSize);
            }
        }
    }
    // Every record has at least its 28-byte prefix: a count beyond that is a lie.
    if (uint64_t(h.count) * 28 > in.remaining()) corrupt();
    // A count above kMaxLayers gets its own message naming the count.
    if (h.count > kMaxLayers) throw ImagingError(tooManyLayers(h.count));
    return h;
}

// Revisions 7004 to 10100 kept the ruler inside line and text parts; any nonzero mode becomes
// iermLabel.
void readOldRuler(In& in, Layer& l) {
    const uint8_t mode = in.u8();
    const uint8_t units = in.u8();
    if (mode != 0) l.rulerMode = iermLabel;
    l.rulerUnits = units;
}

// Reads what writeCommon writes, skipping each field revision r did not have; a skipped field
// keeps the value the new layer was created with, so revision 8000 keeps the defaults of
// fillOpacity, hint, url, maskInverted and flip among others.
void readCommon(In& in, Layer& l, int32_t r) {
    l.id = in.guid();
    l.width = in.i32();
    l.height = in.i32();
    l.visible = in.boolean();
    l.visibleBox = in.boolean();
    l.selectable = in.boolean();
    l.transparency = in.i32();
    l.opacity = in.f64();
    if (r > 8002) l.fillOpacity = in.f64();
    l.posX = in.i32();
    l.posY = in.i32();
    l.clientAreaBox = in.rect();
    l.cropped = in.boolean();
    l.locked = in.boolean();
    l.operation = in.enumeration(kRenderOperationCount, ielNormal);
    // The userData length is checked against the bytes left before the copy.
    const int32_t u = in.count(1);
    l.userData = QByteArray(reinterpret_cast<const char*>(in.take(size_t(u))), u);
    l.name = in.wstr();
    if (r > 10099) l.hint = in.wstr();
    if (r > 9999) l.url = in.wstr();
    l.isMask = in.boolean();
    if (r > 8002) l.maskInverted = in.boolean();
    l.drawOuter = in.boolean();
    l.rotate = in.f64();
    l.rotateCenterX = in.f64();
    l.rotateCenterY = in.f64();
    if (r > 8999) l.flip = in.enumeration(3, fdNone);
    l.alphaEdgeFeathering = in.i32();
    l.selected = in.boolean();
    l.groupIndex = in.i32();
    l.aspectRatioLocked = in.boolean();
    l.antiAlias = in.boolean();
    l.originalAspectRatio = in.f64();
    if (r > 7000) l.tag = in.i32();
    l.borderColor = in.color();
    l.borderWidth = in.i32();
    l.fillColor = in.color();
    l.fillColor2 = in.color();
    if (r > 9999) {
        l.fillGradient = in.enumeration(kGradientCount, gpgNone);
    } else {
        // Older writers had no "none" first and kept it at 8.
        const int b = in.u8();
        // Old 0 becomes 1 and old 8 becomes 0, none; results at or past kGradientCount fall back
        // to gpgNone.
        const int g = b == 8 ? 0 : b + 1;
        l.fillGradient = g < kGradientCount ? TIEGDIPlusGradient(g) : gpgNone;
    }
    l.softShadow = in.shadow(r, l.softShadow);
    if (r > 9009) l.innerGlow = in.shadow(r, l.innerGlow);
    if (r > 9999) {
        TextStyling& t = l.textStyling;
        t.borderWidth = in.i32();
        t.borderColor = in.color();
        t.lineJoin = in.enumeration(4, ieljRound);
        t.fillTransparency1 = in.i32();
        t.fillTransparency2 = in.i32();
        t.fillColor2 = in.color();
        t.fillGradient = in.enumeration(kGradientCount, gpgNone);
    }
    if (r > 10100) {
        l.rulerMode = in.enumeration(3, iermNone);
        l.rulerUnits = in.u8();
    }
    // Revisions 10310 to 11309 store a byte here that is skipped.
    if (r > 11309) l.scaleLocking = in.u8();
    else if (r >= 10310) in.skip(1);
    if (r > 11449) l.modifiedTime = in.f64();
}

// Before revision 9000 a line was its box's horizontal centre line turned by the rotation.
void deriveOldLinePoints(LineLayer& l) {
    // The line crosses the box centre, as long as the box is wide, at rotate degrees with y
    // decreasing for positive angles. A box at 0, 0 of 100x20 with rotate 0 gives p1 (0, 10) and
    // p2 (100, 10); the flat box grows to 1 high around y 10, so the points become (0, 0.5) and
    // (1, 0.5).
    const double a = l.rotate * std::numbers::pi / 180.0;
    const double cx = l.posX + l.width / 2, cy = l.posY + l.height / 2, half = l.width / 2;
    const QPointF p1(cx - half * std::cos(a), cy + half * std::sin(a));
    const QPointF p2(cx + half * std::cos(a), cy - half * std::sin(a));
    QRectF box = QRectF(p1, p2).normalized();
    // A side under one pixel grows to one around its centre, so rel never divides by zero.
    if (box.width() < 1) box.adjust(-(1 - box.width()) / 2, 0, (1 - box.width()) / 2, 0);
    if (box.height() < 1) box.adjust(0, -(1 - box.height()) / 2, 0, (1 - box.height()) / 2);
    l.setRect(box);
    // The rotation now lives in the end points and is cleared.
    l.rotate = 0;
    auto rel = [&](const QPointF& p) {
        return QPointF((p.x() - box.x()) / box.width(), (p.y() - box.y()) / box.height());
    };
    l.startPoint = rel(p1);
    l.endPoint = rel(p2);
}

void readLine(In& in, LineLayer& l, int32_t r) {
    l.lineColor = in.color();
    l.lineWidth = in.i32();
    if (r > 12199) l.lineStyle = in.enumeration(kPenStyleCount, iegpSolid);
    l.lineFillColor = in.color();
    l.labelFont = in.font();
    l.labelText = in.wstr();
    l.labelAlignment = in.enumeration(4, iejCenter);
    l.labelPosition = in.enumeration(7, ielpHide);
    l.labelShape = in.enumeration(kShapeCount, iesRectangle);
    l.readOnly = in.boolean();
    l.endShapeSize = in.i32();
    l.startShape = in.enumeration(kLineEndShapeCount, ieesNone);
    l.endShape = in.enumeration(kLineEndShapeCount, ieesNone);
    // From revision 9000 curve and explicit end points are stored; older lines derive their points
    // from the box.
    const bool geometry = r >= 9000;
    if (geometry) l.curve = in.f64();
    if (r >= 7004 && r <= 10100) readOldRuler(in, l);
    if (r > 7999) {
        l.labelHorzMargin = in.f64();
        l.labelVertMargin = in.f64();
        l.textOverflow = in.enumeration(3, ieoTruncate);
    }
    if (geometry) {
        const double sx = in.f64(), sy = in.f64(), ex = in.f64(), ey = in.f64();
        l.startPoint = {sx, sy};
        l.endPoint = {ex, ey};
        l.offset = in.rect();
    } else {
        deriveOldLinePoints(l);
    }
}

void readPolyline(In& in, PolylineLayer& l, int32_t r) {
    // After revision 8005 each point is two doubles, 16 bytes, otherwise two int32, 8 bytes; count
    // checks that many bytes remain.
    const bool doubles = r > 8005;
    const int32_t n = in.count(doubles ? 16 : 8);
    l.points.clear();
    l.points.reserve(size_t(n)); // bounded by the bytes present
    // Older records hold pixel offsets inside the layer box.
    const double sx = l.width > 0 ? PolylineLayer::kPointRange / l.width : 1.0;
    const double sy = l.height > 0 ? PolylineLayer::kPointRange / l.height : 1.0;
    for (int32_t i = 0; i < n; ++i) {
        if (doubles) {
            // x is read in its own statement so the two reads keep their order; inside one
            // argument list their order would be unspecified.
            const double x = in.f64();
            l.points.emplace_back(x, in.f64());
        } else {
            const double x = in.i32() * sx;
            l.points.emplace_back(x, in.i32() * sy);
        }
    }
    l.closed = in.boolean();
    l.isPath = in.boolean();
    if (r > 7999) l.autoSize = in.boolean();
    if (r > 12199) l.lineStyle = in.enumeration(kPenStyleCount, iegpSolid);
}

void readText(In& in, TextLayer& l, int32_t r) {
    l.text = in.wstr();
    // Before revision 8006 there is no rich text and formatting is off.
    if (r >= 8006) {
        l.richText = in.wstr();
        l.enableFormatting = in.boolean();
    } else {
        l.enableFormatting = false;
    }
    l.borderShape = in.enumeration(kShapeCount, iesRectangle);
    l.font = in.font();
    l.autoSize = in.boolean();
    l.readOnly = in.boolean();
    l.alignment = in.enumeration(4, iejLeft);
    l.layout = in.enumeration(3, ielTop);
    if (r > 7999) l.wordWrap = in.boolean();
    if (r >= 8000 && r <= 10100) readOldRuler(in, l);
    if (r > 7999) {
        l.horzMargin = in.f64();
        l.vertMargin = in.f64();
        l.textOverflow = in.enumeration(3, ieoTruncate);
    }
    if (r > 8001) l.borderRotate = in.f64();
    if (r > 9024) {
        l.textOffsetX = in.f64();
        l.textOffsetY = in.f64();
    }
}

void readAngle(In& in, AngleLayer& l, int32_t r) {
    // Angle records before revision 8005 are refused rather than parsed.
    if (r < 8005) throw ImagingError(kErrUnexpectedVersion);
    l.font = in.font();
    l.labelText = in.wstr();
    l.labelDecimalPlaces = in.i32();
    l.angleMode = in.enumeration(4, ieaNormal);
    for (QPoint& p : l.anglePoints) {
        // Read in two statements for the same ordering reason as the polyline points.
        const int32_t x = in.i32();
        p = QPoint(x, in.i32());
    }
    l.fRealPosX = in.f64();
    l.fRealPosY = in.f64();
    l.fRealWidth = in.f64();
    l.fRealHeight = in.f64();
    l.fWasRotate = in.f64();
    l.fOffset = in.rect();
    // Records before revision 10210 get a sweep angle of -999.0.
    l.sweepAngle = r > 10209 ? in.f64() : -999.0;
}

// Pixels found in a record, decoded after all records are parsed (in parallel when large).
struct PendingPixels {
    // data points into the file bytes and layer into the stack; both must stay valid until
    // takePixels.
    int layerIndex = 0;
    ImageLayer* layer = nullptr;
    int code = kCompressionZlibRaw;
    const uint8_t* data = nullptr;
    size_t size = 0;
    Bitmap bitmap;
    ImageLayer::RawInfo raw;
    QString error;
    uint64_t decodeBytes = 0; // peak memory of the decode
};

// Reads the image fields writeStream writes. Raw codes carry a counted length; any other code
// takes the rest of the record as an image file. px.layer is set only when pixels are present,
// which is what the caller tests.
void readImagePart(In& in, ImageLayer& l, size_t recordEnd, PendingPixels& px) {
    l.magnify.enabled = in.boolean();
    std::memcpy(l.magnify.padding.data(), in.take(7), 7);
    l.magnify.rate = in.f64();
    l.magnify.style = in.enumeration(2, iemRectangle);
    std::memcpy(l.magnify.padding.data() + 7, in.take(7), 7);
    l.resampleFilter = in.enumeration(kResampleFilterCount, rfNone);
    l.useResampleFilter = in.boolean();
    const bool pixels = in.boolean();
    const int32_t code = in.i32();
    // The stored code is kept even without pixels.
    l.pixelCompression = code;
    if (!pixels) return;
    px.code = code;
    if (code == kCompressionZlibRaw || code == kCompressionRaw) {
        const int32_t z = in.count(1);
        px.size = size_t(z);
        px.data = in.take(px.size);
    } else {
        px.size = recordEnd - in.pos();
        px.data = in.take(px.size);
    }
    px.layer = &l;
}

// Image files inside a project are decoded only by these codecs, whatever else Qt has.
bool allowedPayloadFormat(const QByteArray& format) {
    static const QByteArrayList formats = {"jpeg", "png", "bmp", "gif", "tiff", "webp"};
    return formats.contains(format.toLower());
}

// The decoded QImage and the bitmap made from it (4 + 4 bytes a pixel at most).
uint64_t imageFileDecodeBytes(const QSize& s) { return uint64_t(s.width()) * uint64_t(s.height()) * 8; }

class PayloadReader {
public:
    PayloadReader(const uint8_t* p, size_t n, int code)
        : m_bytes(QByteArray::fromRawData(reinterpret_cast<const char*>(p), qsizetype(n))), m_buf(&m_bytes) {
        m_buf.open(QIODevice::ReadOnly);
        reader.setDevice(&m_buf);
        // Other codes leave the format empty, so the reader detects it from the bytes; whatever it
        // finds must be one of the allowed formats.
        reader.setFormat(code == kFileTypeJpeg ? "jpeg" : code == kFileTypePng ? "png" : "");
        if (!allowedPayloadFormat(reader.format())) corrupt();
        // size() comes from the image header, before any pixel is decoded.
        size = reader.size();
        // The same budget as opening the file on its own: the QImage, then the bitmap.
        if (size.isValid())
            checkDecodeSize(size.width(), size.height(), 32, QString::fromLatin1(reader.format()).toUpper(),
                            uint64_t(size.width()) * uint64_t(size.height()) * 4);
    }
    QImageReader reader;
    QSize size;

private:
    QByteArray m_bytes;
    QBuffer m_buf;
};

// Estimates peak memory from headers only; an image file whose header gives no size counts as 0.
uint64_t decodeBytes(const PendingPixels& px) {
    if (px.code == kCompressionZlibRaw || px.code == kCompressionRaw)
        return rawBitmapDecodeBytes(px.data, px.size, px.code == kCompressionZlibRaw);
    const QSize s = PayloadReader(px.data, px.size, px.code).size;
    return s.isValid() ? imageFileDecodeBytes(s) : 0;
}

// keepNativeFormat is the layer's mask flag: masks keep the file's format, other layers become
// 24-bit colour.
Bitmap decodeImageFile(const uint8_t* p, size_t n, int code, bool keepNativeFormat) {
    PayloadReader payload(p, n, code);
    QImageReader& reader = payload.reader;
    QImage img;
    if (!reader.read(&img)) corrupt();
    // Checked again on the real decoded size, since the header size may be missing.
    checkImageSize(img.width(), img.height(), 32);
    Bitmap b = Bitmap::fromQImage(img);
    if (!keepNativeFormat && b.format() != PixelFormat::ie24RGB) b.convertTo(PixelFormat::ie24RGB);
    return b;
}

// The stored thumbnail (a JPEG, or a PNG in older files): its size, and its pixels when asked.
QSize readThumbnail(const uint8_t* p, size_t n, QImage* image) {
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(p), qsizetype(n));
    QBuffer buf(&bytes);
    buf.open(QIODevice::ReadOnly);
    // Told its format, the reader loads that one plugin; guessing it would load every one.
    const char* format = bytes.startsWith("\xFF\xD8\xFF") ? "jpeg" : bytes.startsWith("\x89PNG\r\n\x1A\n") ? "png" : nullptr;
    // A thumbnail with neither signature reports an empty size and is not decoded.
    if (!format) return {};
    QImageReader reader(&buf, format);
    reader.setAutoDetectImageFormat(false);
    const QSize size = reader.size();
    // Pixels are decoded only up to 2^24 = 16,777,216 pixels, such as 4096x4096; a larger
    // thumbnail reports its size alone.
    if (image && size.isValid() && uint64_t(size.width()) * uint64_t(size.height()) <= (1u << 24))
        *image = reader.read();
    return size;
}

// What a payload's header says of its pixels. A header that cannot be read leaves the size
// empty: the pixels would fail to decode too.
ProjectPayloadInfo payloadInfo(const PendingPixels& px) {
    ProjectPayloadInfo p;
    p.layerIndex = px.layerIndex;
    p.code = px.code;
    // Any exception leaves the info as constructed, its size empty.
    try {
        if (px.code == kCompressionZlibRaw || px.code == kCompressionRaw) {
            const RawBitmapShape s = rawBitmapShape(px.data, px.size, px.code == kCompressionZlibRaw);
            p.size = QSize(s.width, s.height);
            p.format = s.format;
            p.alpha = s.alpha;
        } else {
            PayloadReader payload(px.data, px.size, px.code);
            const QImage::Format f = payload.reader.imageFormat();
            if (payload.size.isValid() && f != QImage::Format_Invalid) {
                // The format decodeImageFile gives: 24-bit colour, masks as the file has them.
                const QImage probe(1, 1, f);
                const Bitmap b = Bitmap::fromQImage(probe);
                p.size = payload.size;
                p.format = px.layer->isMask ? b.format() : PixelFormat::ie24RGB;
                p.alpha = b.hasAlpha() ? 1 : 0;
            }
        }
    } catch (const std::exception&) {
    }
    return p;
}

void decodePending(PendingPixels& px) {
    // A payload whose estimate already failed is not decoded; its error waits for takePixels.
    if (!px.error.isEmpty()) return;
    try {
        if (px.code == kCompressionZlibRaw) px.bitmap = decompressRawBitmap(px.data, px.size, &px.raw);
        else if (px.code == kCompressionRaw) px.bitmap = decodeRawBitmap(px.data, px.size, &px.raw);
        else px.bitmap = decodeImageFile(px.data, px.size, px.code, px.layer->isMask);
    } catch (const std::exception& e) {
        px.error = QString::fromUtf8(e.what());
    }
}

// The canvas, the bitmaps already there and those about to be decoded must fit the budget.
void checkDocumentBudget(const LayerStack& stack, std::vector<PendingPixels>& pending, int firstNew) {
    // Counts the canvas at 4 bytes a pixel, then the colour and alpha planes of image layers below
    // firstNew, then each pending decode estimate; a 4000x3000 canvas alone counts 48,000,000
    // bytes.
    const QSize canvas = stack.canvasSize();
    uint64_t total = uint64_t(std::max(0, canvas.width())) * uint64_t(std::max(0, canvas.height())) * 4;
    for (int i = 0; i < firstNew; ++i)
        if (const auto* il = stack.layerAs<ImageLayer>(i))
            total += il->bitmap.byteCount() + (il->bitmap.hasAlpha() ? il->bitmap.alphaPlane()->byteCount() : 0);
    for (auto& px : pending) {
        try {
            px.decodeBytes = decodeBytes(px);
        } catch (const std::exception& e) {
            px.error = QString::fromUtf8(e.what()); // reported in layer order after decoding
        }
        total += px.decodeBytes;
    }
    checkDocumentMemory(total, "Opening the project");
}

void decodeAll(std::vector<PendingPixels>& pending) {
    size_t total = 0;
    for (const auto& px : pending) total += px.size;
    // Runs in parallel only with more than one payload and over 4 MiB (4,194,304 bytes) of stored
    // data; the first payload decodes on this thread while the rest go to the codec pool, each job
    // writing only its own element.
    if (pending.size() > 1 && total > (4u << 20)) {
        std::vector<QFuture<void>> jobs;
        for (size_t i = 1; i < pending.size(); ++i)
            jobs.push_back(QtConcurrent::run(&codecPool(), [&px = pending[i]] { decodePending(px); }));
        decodePending(pending[0]);
        for (auto& j : jobs) j.waitForFinished();
    } else {
        for (auto& px : pending) decodePending(px);
    }
}

// Gives the decoded pixels to their layers. A payload that failed to decode removes its layer
// and everything read after it, then its error is thrown.
void takePixels(std::vector<PendingPixels>& pending, LayerStack& stack, int firstNew, bool append) {
    for (auto& px : pending) {
        if (!px.error.isEmpty()) {
            // Removes layers from the top down to the failing layer's index, never below index 1
            // or firstNew: failing at index 3 of six layers with firstNew 1 leaves indices 0 to 2.
            while (stack.count() > std::max(px.layerIndex, 1) && stack.count() > firstNew)
                stack.remove(stack.count() - 1);
            // When appending the current layer is left as it was.
            if (!append) stack.setCurrentIndex(0);
            throw ImagingError(px.error.toStdString());
        }
        if (!px.layer) continue;
        px.layer->bitmap = std::move(px.bitmap);
        px.layer->raw = px.raw;
        // Cleared so a second pass over the same list skips this payload.
        px.layer = nullptr; // taken
    }
}

} // namespace

// ---- public --------------------------------------------------------------------------------

int64_t projectStreamPosition() { return g_position.load(); }
void setProjectStreamPosition(int64_t position) { g_position.store(position); }

QSize thumbnailSize(int w, int h) {
    // Sides below kMinThumbnailSide give an empty size. A portrait picture wider than
    // kThumbnailSide gets that width; otherwise a picture taller than kThumbnailSide gets that
    // height; any other keeps its own size.
    if (w < kMinThumbnailSide || h < kMinThumbnailSide) return {};
    const int t = kThumbnailSide;
    if (w < h && w > t) return {t, std::max(1, int(std::lround(double(h) * t / w)))};
    if (h > t) return {std::max(1, int(std::lround(double(w) * t / h))), t};
    return {w, h};
}

int storedCompression(int code, const Bitmap& bitmap) {
    // Codes 1 and 10001 become kCompressionZlibRaw; codes above 9997 pick JPEG when alpha is full
    // and otherwise subtract 10000; of the results only raw, JPEG and PNG survive, the rest become
    // kCompressionZlibRaw.
    if (code == 1 || code == 10001) return kCompressionZlibRaw;
    if (code > 9997) code = bitmap.alphaIsFull() ? kFileTypeJpeg : code - 10000;
    // We encode these; any other file type is kept as the lossless default.
    if (code == kCompressionRaw || code == kFileTypeJpeg || code == kFileTypePng) return code;
    return kCompressionZlibRaw;
}

ProjectVersionInfo readVersionStream(const uint8_t* data, size_t size, size_t& offset, Image& image,
                                     const ProjectReadOptions& options) {
    // offset equal to size leaves no bytes, which readHeader rejects as corrupt.
    if (offset > size) corrupt();
    In in(data, offset, size);
    ProjectVersionInfo info;
    info.start = int64_t(offset);
    const StreamHeader h = readHeader(in);
    info.hasThumbnail = h.thumb != nullptr;
    // The thumbnail's size is always read; its pixels only when decodeThumbnail asks.
    if (h.thumb)
        info.thumbnailSize = readThumbnail(h.thumb, h.thumbSize, options.decodeThumbnail ? &info.thumbnail : nullptr);

    LayerStack& stack = image.layers;
    // Placing layers from a file must not take over the document's own parameters.
    if (!options.append) {
        IOParams& io = image.io;
        io.layersCompression = h.compression;
        io.layersRevision = h.revision;
        io.layersCount = h.count;
        if (h.hasSize) {
            io.width = io.originalWidth = h.width;
            io.height = io.originalHeight = h.height;
        }
        io.description = h.description;
        while (stack.count() > 1) stack.remove(stack.count() - 1);
    }

    std::vector<PendingPixels> pending;
    // Layers below this index were in the stack before the read and are never removed by it.
    const int firstNew = stack.count();
    int partial = -1; // index of the layer whose record is being read
    try {
        for (int32_t i = 0; i < h.count; ++i) {
            const size_t start = in.pos();
            const int32_t recSize = in.i32();
            const int32_t rev = in.i32();
            const int32_t kind = in.i32();
            // A revision newer than this writer's but still known gets the unsupported-version
            // message; anything outside the known range is corrupt.
            if (rev > kProjectRevision && rev <= kNewestKnownRevision) throw ImagingError(kErrUnsupportedVersion);
            if (rev < kOldestRecordRevision || rev > kNewestKnownRevision) corrupt();
            // recSize is checked against the bytes left from the record start, so no record runs
            // past the buffer, and under 28 bytes it cannot hold its prefix.
            if (kind < 0 || kind >= kLayerKindCount || recSize < 28 || size_t(recSize) > size - start) corrupt();
            const size_t end = start + size_t(recSize);
            // rec ends at the record end, so a field read beyond the record is corrupt even when
            // more file bytes follow.
            In rec(data, in.pos(), end);

            std::unique_ptr<Layer> fresh = createLayer(TIELayerKind(kind));
            Layer* l = fresh.get();
            // Only the first record of a non-append read with layer0Stored replaces index 0; every
            // other record is added on top.
            const bool intoBackground = !options.append && i == 0 && h.layer0Stored;
            // kMaxLayers + 1 leaves room for the background plus kMaxLayers layers.
            if (!intoBackground && stack.count() >= kMaxLayers + 1) throw ImagingError(tooManyLayers(stack.count()));
            int index;
            if (intoBackground) {
                if (stack.isEmpty()) stack.add(std::move(fresh));
                else {
                    stack.remove(0);
                    stack.insert(0, std::move(fresh));
                }
                index = 0;
            } else {
                // A record added to an empty stack first gets a blank image layer beneath it.
                if (stack.isEmpty()) stack.add(std::make_unique<ImageLayer>()); // a background to stack on
                index = stack.add(std::move(fresh));
            }
            // Lets the catch remove a layer whose record failed midway.
            partial = index;
            l->recordSize = recSize;
            readCommon(rec, *l, rev);
            PendingPixels px;
            switch (TIELayerKind(kind)) {
            case ielkImage: readImagePart(rec, static_cast<ImageLayer&>(*l), end, px); break;
            case ielkShape: {
                auto& s = static_cast<ShapeLayer&>(*l);
                s.shape = rec.enumeration(kShapeCount, iesRectangle);
                s.shapeModifier = rec.i32();
                break;
            }
            case ielkLine: readLine(rec, static_cast<LineLayer&>(*l), rev); break;
            case ielkPolyline: readPolyline(rec, static_cast<PolylineLayer&>(*l), rev); break;
            case ielkText: readText(rec, static_cast<TextLayer&>(*l), rev); break;
            case ielkAngleAndRotate: readAngle(rec, static_cast<AngleLayer&>(*l), rev); break;
            }
            clampToRenderable(*l);
            if (px.layer) {
                px.layerIndex = index;
                pending.push_back(std::move(px));
            }
            partial = -1;
            in = In(data, end, size);
            // Reports i + 1 out of count + 1, leaving the last share for decoding: three layers
            // report 25, 50 and 75.
            if (options.progress) options.progress(int((int64_t(i) + 1) * 100 / (int64_t(h.count) + 1)));
        }
    } catch (...) {
        // The layers read before the damage stay, with their pixels; the damage is reported.
        if (partial > 0 && partial == stack.count() - 1) stack.remove(partial);
        // Pixels of records read before the damage are still decoded and attached; an error from
        // that is dropped so the first exception is the one rethrown.
        if (options.pixels) {
            decodeAll(pending);
            try {
                takePixels(pending, stack, firstNew, options.append);
            } catch (const std::exception&) {
            }
        }
        throw;
    }

    // Without pixels only the payload headers are described; the image layers keep no bitmap.
    if (!options.pixels) {
        for (const PendingPixels& px : pending) info.payloads.push_back(payloadInfo(px));
        if (!options.append && !stack.isEmpty()) stack.setCurrentIndex(0);
        offset = in.pos();
        info.end = int64_t(offset);
        return info;
    }
    try {
        // On a budget failure the layers this read added are removed, keeping at least index 0.
        checkDocumentBudget(stack, pending, firstNew);
    } catch (const ImagingError&) {
        while (stack.count() > std::max(firstNew, 1)) stack.remove(stack.count() - 1);
        throw;
    }
    decodeAll(pending);
    takePixels(pending, stack, firstNew, options.append);
    if (!options.append && !stack.isEmpty()) stack.setCurrentIndex(0);
    offset = in.pos();
    info.end = int64_t(offset);
    return info;
}

void writeVersionStream(QIODevice& out, Image& image) {
    // A list of one so the same waitAll serves writeProject.
    std::vector<PayloadJobs> jobs{startPayloadJobs(image)};
    try {
        writeStream(out, image, jobs[0]);
    } catch (...) {
        // Every job is waited on before its layers can change or go away.
        waitAll(jobs);
        throw;
    }
}

bool writeProjectVersion(Image& image, const QString& path, QString* error) {
    try {
        int64_t end = 0;
        // A position above 0 means the file already holds versions, and the new one goes after
        // them.
        const bool append = projectStreamPosition() > 0;
        writeStreamSafely(path, [&](QIODevice& out) {
            if (append) {
                // The versions written before are copied, so a failure here cannot cost them.
                QFile old(path);
                if (!old.open(QIODevice::ReadOnly))
                    throw ImagingError(QStringLiteral("Cannot read \"%1\": %2").arg(path, old.errorString()).toStdString());
                while (!old.atEnd()) {
                    // Copied in 1 MiB chunks; an empty chunk before the end is a read error.
                    const QByteArray chunk = old.read(1 << 20);
                    if (chunk.isEmpty())
                        throw ImagingError(QStringLiteral("Cannot read \"%1\": %2").arg(path, old.errorString()).toStdString());
                    writeAll(out, chunk);
                }
            }
            writeVersionStream(out, image);
            // The total length so far, which becomes the start of the next version.
            end = out.pos();
        });
        // Set only after writeStreamSafely returns, so a failed write leaves the position as it
        // was.
        setProjectStreamPosition(end);
        image.io.fileName = path;
        return true;
    } catch (const std::exception& e) {
        if (error) *error = QString::fromUtf8(e.what());
        return false;
    }
}

bool writeProject(const std::vector<Image*>& versions, const QString& path, QString* error) {
    // Reset first, so any failure leaves the position at 0.
    setProjectStreamPosition(0);
    try {
        int64_t end = 0;
        writeStreamSafely(path, [&](QIODevice& out) {
            // Every layer of every version goes to the codec threads at once; the streams are
            // written in order as their layers come back.
            std::vector<PayloadJobs> jobs;
            // All versions' jobs are started before the first stream is written.
            for (Image* v : versions) jobs.push_back(startPayloadJobs(*v));
            try {
                for (size_t i = 0; i < versions.size(); ++i) writeStream(out, *versions[i], jobs[i]);
            } catch (...) {
                waitAll(jobs);
                throw;
            }
            end = out.pos();
        });
        for (Image* v : versions) v->io.fileName = path;
        setProjectStreamPosition(end);
        return true;
    } catch (const std::exception& e) {
        if (error) *error = QString::fromUtf8(e.what());
        return false;
    }
}

namespace {

// The whole file, mapped when possible.
class FileBytes {
public:
    // Maps the whole file, falling back to reading it into memory when mapping fails; the bytes
    // live as long as the object, and an empty file gives null data with size 0.
    explicit FileBytes(const QString& path) : m_file(path) {
        if (!m_file.open(QIODevice::ReadOnly)) throw ImagingError(m_file.errorString().toStdString());
        m_size = size_t(m_file.size());
        if (m_size == 0) return;
        m_data = m_file.map(0, qint64(m_size));
        if (!m_data) {
            m_copy = m_file.readAll();
            if (size_t(m_copy.size()) != m_size) throw ImagingError(m_file.errorString().toStdString());
            m_data = reinterpret_cast<uchar*>(m_copy.data());
        }
    }
    const uint8_t* data() const { return m_data; }
    size_t size() const { return m_size; }

private:
    QFile m_file;
    QByteArray m_copy;
    uchar* m_data = nullptr;
    size_t m_size = 0;
};

} // namespace

bool readProjectVersion(Image& image, const QString& path, bool append, QString* error,
                        ProjectVersionInfo* info, const std::function<void(int)>& progress) {
    try {
        FileBytes file(path);
        // A negative position reads from the start.
        const int64_t pos = std::max<int64_t>(0, projectStreamPosition());
        size_t offset = size_t(pos);
        ProjectReadOptions opt;
        opt.append = append;
        opt.progress = progress;
        const ProjectVersionInfo i = readVersionStream(file.data(), file.size(), offset, image, opt);
        if (info) *info = i;
        // At the end of the file the position wraps to 0, so the next read starts again with the
        // first version.
        setProjectStreamPosition(offset >= file.size() ? 0 : int64_t(offset));
        if (!append) image.io.fileName = path;
        return true;
    } catch (const std::exception& e) {
        // Any failure resets the position to 0.
        setProjectStreamPosition(0);
        if (error) *error = QString::fromUtf8(e.what());
        return false;
    }
}

ProjectContents readProject(const QString& path, bool decodeThumbnails, const std::function<void(int)>& progress,
                            int pixelVersions) {
    ProjectContents c;
    setProjectStreamPosition(0);
    try {
        FileBytes file(path);
        size_t offset = 0;
        ProjectReadOptions opt;
        opt.decodeThumbnail = decodeThumbnails;
        size_t versionStart = 0;
        if (progress)
            opt.progress = [&](int percent) {
                // The version being read covers the rest of the file as far as the bar knows.
                const double done = double(versionStart) + (file.size() - versionStart) * (percent / 100.0);
                progress(int(done * 100 / std::max<size_t>(1, file.size())));
            };
        // Reads at least one stream, so an empty file ends in readHeader's corrupt error, kept in
        // c.error with the versions read before it.
        do {
            versionStart = offset;
            auto v = std::make_unique<Image>();
            // A negative pixelVersions decodes every version; otherwise only the first
            // pixelVersions get pixels, so 1 decodes the first alone.
            opt.pixels = pixelVersions < 0 || int(c.versions.size()) < pixelVersions;
            c.info.push_back(readVersionStream(file.data(), file.size(), offset, *v, opt));
            v->io.fileName = path;
            c.versions.push_back(std::move(v));
        } while (offset < file.size());
    } catch (const std::exception& e) {
        c.error = QString::fromUtf8(e.what());
    }
    return c;
}

QImage readProjectPreview(const QString& path, QString* error) {
    try {
        FileBytes file(path);
        In in(file.data(), 0, file.size());
        const StreamHeader h = readHeader(in);
        if (h.thumb) {
            QImage img;
            readThumbnail(h.thumb, h.thumbSize, &img);
            // No thumbnail, or one at most one pixel wide, falls back to flattening the first
            // version.
            if (img.width() > 1) return img;
        }
        Image v;
        size_t offset = 0;
        readVersionStream(file.data(), file.size(), offset, v);
        return flatten(v.layers).toQImage();
    } catch (const std::exception& e) {
        if (error) *error = QString::fromUtf8(e.what());
        return {};
    }
}

bool isProjectStream(QIODevice& device) {
    // peek leaves the device position where it was; the stream counts when the magic matches and
    // the revision after it is positive.
    const QByteArray head = device.peek(kProjectHeaderSize);
    if (head.size() < kProjectHeaderSize) return false;
    if (std::memcmp(head.constData(), kProjectMagic, kProjectMagicSize) != 0) return false;
    return qFromLittleEndian<int32_t>(head.constData() + kProjectMagicSize) > 0;
}

bool isProjectFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) && isProjectStream(f);
}

double toDaysSince1899(const QDateTime& t) {
    static const QDate epoch(1899, 12, 30);
    // Whole days from the epoch plus the time of day as a fraction: noon on the second day after
    // it is 2.5.
    return double(epoch.daysTo(t.date())) + t.time().msecsSinceStartOfDay() / 86400000.0;
}

QDateTime fromDaysSince1899(double days) {
    // Non-finite values and magnitudes above 3e6 days give a null QDateTime.
    if (!std::isfinite(days) || std::abs(days) > 3e6) return {};
    const double whole = std::floor(days);
    // floor keeps negatives right: -0.25 gives whole -1 and 0.75 of a day, 64,800,000 ms, so 18:00
    // on the day before the epoch.
    const int ms = int(std::lround((days - whole) * 86400000.0));
    return QDateTime(QDate(1899, 12, 30).addDays(qint64(whole)), QTime(0, 0)).addMSecs(ms);
}

} // namespace kv::imaging
