// Project files (.kvlo): the bytes we write, what we read back, older revisions and damage.
#include "imaging/document/document.h"
#include "imaging/io/imageio.h"
#include "imaging/io/projectstream.h"
#include "imaging/io/rawbitmap.h"
#include "imaging/render/compositor.h"
#include "testutil.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <zlib.h>

using namespace kv::imaging;

namespace {

// Expected bytes, spelled out field by field from the format tables.
struct Bytes {
    // Builds expected file bytes by hand: each method appends one field in little-endian order and
    // returns *this, so a record reads as a chain in file order.
    QByteArray b;
    Bytes& u8(int v) { b.append(char(uint8_t(v))); return *this; }
    // Truncates to 32 bits, so colour constants such as 0x1FFFFFFF can be passed as they are.
    Bytes& i32(int64_t v) {
        char c[4];
        qToLittleEndian(int32_t(v), c);
        b.append(c, 4);
        return *this;
    }
    // Appends the double's IEEE bit pattern as eight little-endian bytes; memcpy copies the bits
    // without breaking aliasing rules.
    Bytes& f64(double d) {
        uint64_t v;
        std::memcpy(&v, &d, 8);
        char c[8];
        qToLittleEndian(v, c);
        b.append(c, 8);
        return *this;
    }
    Bytes& raw(const QByteArray& x) { b.append(x); return *this; }
    // An int32 count of UTF-16 units, then each unit low byte first; "Ni" becomes 02 00 00 00 4E
    // 00 69 00, and an empty string is just four zero bytes.
    Bytes& wstr(const QString& s) {
        i32(s.size());
        for (QChar ch : s) u8(ch.unicode() & 0xff).u8(ch.unicode() >> 8);
        return *this;
    }
    // Takes left, top, right and bottom, where right = left + width and bottom = top + height, so
    // QRect(1, 2, 3, 4) is written as rect(1, 2, 4, 6).
    Bytes& rect(int l, int t, int r, int bt) { return i32(l).i32(t).i32(r).i32(bt); }
    // Name, one charset byte, int32 colour, int32 height and one style byte holding the LayerFont
    // flags.
    Bytes& font(const QString& name, int charset, uint32_t color, int height, int style) {
        return wstr(name).u8(charset).i32(color).i32(height).u8(style);
    }
};

// Record: patch the size field (the record's own first four bytes).
QByteArray record(Bytes r) {
    // The size counts the whole record including these four bytes; callers open every record with
    // i32(0) as the placeholder that gets overwritten here.
    qToLittleEndian(int32_t(r.b.size()), r.b.data());
    return r.b;
}

// The 13-byte magic, then revision, compression, layer count, canvas width and height, and the
// description; with an empty description the header is 13 + 12 + 8 + 4 + 2 = 39 bytes, the sum
// later tests use as offsets.
QByteArray header(int count, int w, int h, const QString& description, int revision = 12200,
                  int compression = -1) {
    Bytes b;
    b.raw("IMAGEENLAYERS").i32(revision).i32(compression).i32(count).i32(w).i32(h).wstr(description);
    b.u8(1).u8(0); // layer 0 stored, no thumbnail
    return b.b;
}

// Serialises one version into memory, producing the same bytes that writeProjectVersion puts in a
// file.
QByteArray writeStream(Image& img) {
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    writeVersionStream(buf, img);
    return out;
}

// The offset starts at 0 and is passed by reference, so readVersionStream can move it past the
// version it read.
ProjectVersionInfo readStream(const QByteArray& bytes, Image& img, ProjectReadOptions opt = {}) {
    size_t offset = 0;
    return readVersionStream(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()),
                             offset, img, opt);
}

// Returns the ImagingError message, or an empty string when the read succeeds; any other exception
// type is not caught here.
QString readError(const QByteArray& bytes) {
    Image img;
    try {
        readStream(bytes, img);
    } catch (const ImagingError& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

// ---- golden layers ---------------------------------------------------------------------------

void setCommon(Layer& l) {
    // Gives every common field a value other than its default, so each field's place and encoding
    // can be seen in the bytes expectCommon spells out.
    l.id = QUuid("{01234567-89ab-cdef-0123-456789abcdef}");
    l.width = 2.5;  // halves go to the even neighbour: 2
    l.height = 3.5; // 4
    l.visible = false;
    l.visibleBox = true;
    l.selectable = false;
    l.transparency = 200;
    l.opacity = 0.5;
    l.fillOpacity = 0.25;
    l.posX = -1.7; // truncated: -1
    l.posY = 2.9;  // 2
    l.clientAreaBox = QRect(1, 2, 3, 4);
    l.cropped = true;
    l.locked = true;
    l.operation = ielScreen;
    l.userData = "ab";
    l.name = "Ni";
    l.hint = "";
    l.url = "u";
    l.isMask = false;
    l.maskInverted = true;
    l.drawOuter = true;
    l.rotate = 30;
    l.rotateCenterX = 0.25;
    l.rotateCenterY = 0.75;
    l.flip = fdVertical;
    l.alphaEdgeFeathering = 3;
    l.selected = true;
    l.groupIndex = 1001;
    l.aspectRatioLocked = true;
    l.antiAlias = false;
    l.originalAspectRatio = 1.5;
    l.tag = 7;
    l.borderColor = RGB(1, 2, 3);
    l.borderWidth = 4;
    // clNone is written as 0x1FFFFFFF in the expected bytes.
    l.fillColor = clNone;
    l.fillColor2 = RGB(10, 20, 30);
    l.fillGradient = gpgDiagonal;
    // The colour qRgb(10, 20, 30) comes out in the bytes as 30, 20, 10, blue first.
    l.softShadow = {true, 4.5, 1.5, -2.5, 80, qRgb(10, 20, 30)};
    l.innerGlow = {false, 2, 0.5, 0.25, 60, qRgb(255, 128, 0)};
    l.textStyling = {2, RGB(9, 8, 7), ieljBevel, 100, 150, clNone, gpgTop};
    l.rulerMode = iermLabel;
    l.rulerUnits = 3;
    l.scaleLocking = 5;
    // Days since the 1899 epoch; ModificationTimeIsDaysSince1899 pins down the conversion.
    l.modifiedTime = 45000.5;
}

void expectCommon(Bytes& b, int kind) {
    // The size placeholder, the record revision 12200 and the layer kind open every record.
    b.i32(0).i32(12200).i32(kind);
    // The first three GUID groups are stored little-endian (01234567 becomes 67452301, 89ab
    // becomes ab89, cdef becomes efcd), and the last eight bytes are stored as written.
    b.raw(QByteArray::fromHex("67452301ab89efcd0123456789abcdef"));
    // Width 2.5 becomes 2 and height 3.5 becomes 4, halves rounding to even; then visible 0,
    // visibleBox 1, selectable 0, transparency, opacity, fillOpacity, and posX -1.7 and posY 2.9
    // truncated to -1 and 2.
    b.i32(2).i32(4).u8(0).u8(1).u8(0).i32(200).f64(0.5).f64(0.25).i32(-1).i32(2);
    // The client box as right/bottom 4, 6; cropped and locked; ielScreen stored as 11; then the
    // user data's length 2 followed by its bytes with no terminator.
    b.rect(1, 2, 4, 6).u8(1).u8(1).u8(11).i32(2).raw("ab");
    b.wstr("Ni").i32(0).wstr("u");
    // isMask, maskInverted, drawOuter, rotation angle and centre, fdVertical as 1, feathering,
    // selected, group index, aspect lock, antiAlias, original ratio and tag.
    b.u8(0).u8(1).u8(1).f64(30).f64(0.25).f64(0.75).u8(1).i32(3).u8(1).i32(1001).u8(1).u8(0).f64(1.5).i32(7);
    // RGB colours put red in the low byte (RGB(1,2,3) becomes 0x030201, RGB(10,20,30) becomes
    // 0x1E140A); gpgDiagonal is stored as 5.
    b.i32(0x030201).i32(4).i32(0x1FFFFFFF).i32(0x1E140A).u8(5);
    b.u8(1).f64(4.5).f64(1.5).f64(-2.5).i32(80).u8(30).u8(20).u8(10);
    b.u8(0).f64(2).f64(0.5).f64(0.25).i32(60).u8(0).u8(128).u8(255);
    // Text styling: RGB(9,8,7) as 0x070809, ieljBevel as 1, clNone as 0x1FFFFFFF and gpgTop as 11.
    b.i32(2).i32(0x070809).u8(1).i32(100).i32(150).i32(0x1FFFFFFF).u8(11);
    // iermLabel as 2, ruler units, scale locking, then the modification time.
    b.u8(2).u8(3).u8(5).f64(45000.5);
}

// 2x1 RGB with an alpha plane; every padding byte is 0 so the rows are predictable.
Bitmap tinyBitmap() {
    Bitmap b(2, 1, PixelFormat::ie24RGB);
    // Pixel 0 is bytes 1, 2, 3 and pixel 1 is bytes 4, 5, 6, stored blue first; the two zeros pad
    // the 6-byte row to the 8-byte, 32-bit boundary.
    const uint8_t px[8] = {1, 2, 3, 4, 5, 6, 0, 0};
    std::memcpy(b.scanline(0), px, 8);
    uint8_t* a = b.alpha().scanline(0);
    // Pixel 0 is opaque and pixel 1 transparent; the last two bytes are row padding.
    a[0] = 255, a[1] = 0, a[2] = 0, a[3] = 0;
    return b;
}

// The raw encoding of tinyBitmap with the RawInfo of tinyImageLayer; tests patch it at the palette
// count (16), width (20), height (24), format byte (28) and row alignment in bits (71), and the
// rows begin at byte 75.
QByteArray tinyRaw() {
    Bytes r;
    r.raw("TIEBITMAPRAW").i32(0).i32(0).i32(2).i32(1).u8(5).u8(0).i32(0);
    // The RawInfo values of tinyImageLayer, then 32, the row alignment in bits.
    r.f64(0.5).f64(2.0).i32(1).i32(2).i32(3).i32(4).u8(1).i32(9).i32(32);
    // The padded row, the alpha-present flag 1, the alpha row padded to four bytes, and a final
    // zero byte; 89 bytes in all.
    r.raw(QByteArray::fromHex("0102030405060000")).u8(1).raw(QByteArray::fromHex("ff000000")).u8(0);
    return r.b;
}

std::unique_ptr<ImageLayer> tinyImageLayer(int code) {
    auto l = std::make_unique<ImageLayer>(tinyBitmap());
    setCommon(*l);
    l->magnify.enabled = true;
    l->magnify.rate = 3;
    l->magnify.style = iemEllipse;
    // The fourteen padding bytes appear in the record in two runs of seven, around the rate and
    // the style.
    for (int i = 0; i < 14; ++i) l->magnify.padding[size_t(i)] = uint8_t(i + 1);
    l->resampleFilter = rfBicubic;
    l->useResampleFilter = true;
    // The caller's code decides which payload form the record gets: -2 is the raw form, -1 the
    // zlib form.
    l->pixelCompression = code;
    l->raw = {0.5, 2.0, {1, 2, 3, 4}, true, 9};
    return l;
}

void expectImagePrefix(Bytes& b, int code) {
    // Enabled flag, padding 1..7, rate 3.0, iemEllipse as 1, padding 8..14.
    b.u8(1).raw(QByteArray::fromHex("01020304050607")).f64(3).u8(1).raw(QByteArray::fromHex("08090a0b0c0d0e"));
    // rfBicubic as 11, then two flag bytes and the pixel compression code that precedes the
    // payload.
    b.u8(11).u8(1).u8(1).i32(code);
}

// One layer kind: a factory for a layer filled by setCommon, and the kind-specific bytes expected
// right after the common part.
struct KindCase {
    const char* name;
    std::function<std::unique_ptr<Layer>()> make;
    std::function<void(Bytes&)> expect;
};

std::vector<KindCase> kindCases() {
    return {
        {"image",
         [] { return tinyImageLayer(-2); },
         [](Bytes& b) {
             expectImagePrefix(b, -2);
             const QByteArray raw = tinyRaw();
             // With code -2 the payload is its int32 length followed by the raw encoding verbatim.
             b.i32(raw.size()).raw(raw);
         }},
        {"shape",
         [] {
             auto l = std::make_unique<ShapeLayer>();
             setCommon(*l);
             l->shape = iesStar5;
             l->shapeModifier = 3;
             return l;
         },
         [](Bytes& b) { b.u8(14).i32(3); }},
        {"line",
         [] {
             auto l = std::make_unique<LineLayer>();
             setCommon(*l);
             l->lineColor = RGB(255, 0, 0);
             l->lineWidth = 5;
             l->lineStyle = iegpDot;
             l->lineFillColor = RGB(0, 255, 0);
             l->labelFont = {"Ar", 1, RGB(0, 0, 255), -12, LayerFont::Bold | LayerFont::Italic};
             l->labelText = "L";
             l->labelAlignment = iejRight;
             l->labelPosition = ielpAbove;
             l->labelShape = iesEllipse;
             l->readOnly = true;
             l->endShapeSize = 9;
             l->startShape = ieesArrow;
             l->endShape = ieesDot;
             l->curve = 0.5;
             l->labelHorzMargin = 1.25;
             l->labelVertMargin = 2.5;
             l->textOverflow = ieoHide;
             l->startPoint = {0.1, 0.2};
             l->endPoint = {0.9, 0.8};
             l->offset = QRect(1, 1, 2, 2);
             return l;
         },
         [](Bytes& b) {
             // Line colour RGB(255,0,0) as 0x0000FF, iegpDot as 2, and font style Bold | Italic as
             // 3.
             b.i32(0x0000FF).i32(5).u8(2).i32(0x00FF00).font("Ar", 1, 0xFF0000, -12, 3).wstr("L");
             // Alignment, position, label shape, read-only, end shape size 9, the two end shapes,
             // curve and the margins, then ieoHide as 2.
             b.u8(1).u8(3).u8(0).u8(1).i32(9).u8(1).u8(7).f64(0.5).f64(1.25).f64(2.5).u8(2);
             // Start and end points as doubles, and the offset QRect(1,1,2,2) as right/bottom 3,
             // 3.
             b.f64(0.1).f64(0.2).f64(0.9).f64(0.8).rect(1, 1, 3, 3);
         }},
        {"polyline",
         [] {
             auto l = std::make_unique<PolylineLayer>();
             setCommon(*l);
             l->points = {{0, 0}, {1000, 500}, {250, 1000}};
             l->closed = true;
             l->isPath = true;
             l->autoSize = false;
             l->lineStyle = iegpDashDot;
             return l;
         },
         [](Bytes& b) {
             // The point count, then x and y of each point as doubles.
             b.i32(3).f64(0).f64(0).f64(1000).f64(500).f64(250).f64(1000);
             // closed, isPath, autoSize 0 and iegpDashDot as 3.
             b.u8(1).u8(1).u8(0).u8(3);
         }},
        {"text",
         [] {
             auto l = std::make_unique<TextLayer>();
             setCommon(*l);
             l->text = "Hi";
             l->richText = "{\\rtf}";
             l->enableFormatting = true;
             l->borderShape = iesRoundRect;
             l->font = {"Co", 0, RGB(1, 1, 1), 20, LayerFont::Underline};
             l->autoSize = true;
             l->readOnly = true;
             l->alignment = iejJustify;
             l->layout = ielCenter;
             l->wordWrap = false;
             l->horzMargin = 3;
             l->vertMargin = 4;
             l->textOverflow = ieoShrink;
             l->borderRotate = 12.5;
             l->textOffsetX = -1.5;
             l->textOffsetY = 2;
             return l;
         },
         [](Bytes& b) {
             // Plain and rich text, the formatting flag, the border shape, then the font with
             // Underline stored as 4.
             b.wstr("Hi").wstr("{\\rtf}").u8(1).u8(5).font("Co", 0, 0x010101, 20, 4);
             // autoSize and readOnly, ielCenter as 3, wordWrap 0, the margins, ieoShrink as 1,
             // rotation and text offsets.
             b.u8(1).u8(1).u8(3).u8(2).u8(0).f64(3).f64(4).u8(1).f64(12.5).f64(-1.5).f64(2);
         }},
        {"angle",
         [] {
             auto l = std::make_unique<AngleLayer>();
             setCommon(*l);
             l->font = {"An", 2, 0x00112233, -10, LayerFont::StrikeOut};
             l->labelText = QString::fromUtf8("45\u00b0");
             l->labelDecimalPlaces = 2;
             l->angleMode = ieaLargeOnly;
             l->anglePoints = {QPoint(1, 2), QPoint(3, 4), QPoint(5, 6)};
             l->fRealPosX = 1.5;
             l->fRealPosY = 2.5;
             l->fRealWidth = 3.5;
             l->fRealHeight = 4.5;
             l->fWasRotate = 5.5;
             l->fOffset = QRect(0, 0, 1, 1);
             l->sweepAngle = 90;
             return l;
         },
         [](Bytes& b) {
             // StrikeOut is stored as 8; "45°" counts three UTF-16 units; ieaLargeOnly is stored
             // as 3.
             b.font("An", 2, 0x00112233, -10, 8).wstr(QString::fromUtf8("45\u00b0")).i32(2).u8(3);
             // The three angle points as int32 pairs.
             b.i32(1).i32(2).i32(3).i32(4).i32(5).i32(6);
             b.f64(1.5).f64(2.5).f64(3.5).f64(4.5).f64(5.5).rect(0, 0, 1, 1).f64(90);
         }},
    };
}

// The canvas in the expected header is 2x4, the layer's stored width and height after rounding;
// writing also sets recordSize to the record's length.
TEST(ProjectStream, GoldenBytesOfEveryKind) {
    for (const auto& c : kindCases()) {
        SCOPED_TRACE(c.name);
        Image img;
        img.layers.add(c.make());
        img.io.description = "D";
        Bytes rec;
        expectCommon(rec, img.layers.layer(0).kind());
        c.expect(rec);
        const QByteArray expected = header(1, 2, 4, "D") + record(rec);
        const QByteArray actual = writeStream(img);
        // Comparing hex strings makes a mismatch readable in the failure message.
        EXPECT_EQ(actual.toHex().toStdString(), expected.toHex().toStdString());
        EXPECT_EQ(img.layers.layer(0).recordSize, expected.size() - header(1, 2, 4, "D").size());
    }
}

// Inflates with stock zlib; the 16 spare bytes let a slightly longer output show as a mismatch,
// and any zlib error returns an empty array.
QByteArray inflateAll(const QByteArray& z, qsizetype expected) {
    QByteArray out(expected + 16, Qt::Uninitialized);
    uLongf n = uLongf(out.size());
    if (uncompress(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(z.constData()),
                   uLong(z.size())) != Z_OK)
        return {};
    out.resize(qsizetype(n));
    return out;
}

// With code -1 the prefix matches the golden record, then come an int32 compressed length and a
// zlib stream that inflates to exactly the raw encoding.
TEST(ProjectStream, ZlibPayloadIsAStandardStreamOfTheRawBitmap) {
    Image img;
    img.layers.add(tinyImageLayer(-1));
    img.io.description = "D";
    Bytes prefix;
    expectCommon(prefix, 0);
    expectImagePrefix(prefix, -1);
    const QByteArray head = header(1, 2, 4, "D");
    const QByteArray out = writeStream(img);
    ASSERT_GT(out.size(), head.size() + prefix.b.size() + 4);
    QByteArray rec = out.mid(head.size());
    // With a single layer the record runs to the end of the stream, so its size field equals the
    // remaining length.
    EXPECT_EQ(qFromLittleEndian<int32_t>(rec.constData()), rec.size());
    // The size field is skipped, because the zlib record's length differs from the golden one.
    EXPECT_EQ(rec.mid(4, prefix.b.size() - 4).toHex(), prefix.b.mid(4).toHex());
    const int32_t z = qFromLittleEndian<int32_t>(rec.constData() + prefix.b.size());
    const QByteArray stream = rec.mid(prefix.b.size() + 4);
    ASSERT_EQ(z, stream.size());
    EXPECT_EQ(inflateAll(stream, tinyRaw().size()).toHex(), tinyRaw().toHex());
}

// Every property survives: reading our bytes and writing them again gives the same bytes.
TEST(ProjectStream, RoundTripOfEveryKindKeepsEveryProperty) {
    Image img;
    for (const auto& c : kindCases()) img.layers.add(c.make());
    img.layers.add(tinyImageLayer(-1));
    img.io.description = "VersionName=All;";
    const QByteArray first = writeStream(img);

    Image back;
    std::vector<int> progress;
    ProjectReadOptions opt;
    opt.progress = [&](int percent) { progress.push_back(percent); };
    readStream(first, back, opt);
    // N is 7 layers (six kinds plus the extra image), so integer division gives 100/8 = 12 for the
    // first step and 700/8 = 87 for the last.
    EXPECT_EQ(progress, (std::vector<int>{12, 25, 37, 50, 62, 75, 87})); // (i + 1) * 100 / (N + 1)
    ASSERT_EQ(back.layers.count(), img.layers.count());
    EXPECT_EQ(back.io.description, "VersionName=All;");
    EXPECT_EQ(back.io.layersRevision, 12200);
    EXPECT_EQ(back.io.layersCount, img.layers.count());
    EXPECT_EQ(back.layers.currentIndex(), 0);
    EXPECT_EQ(writeStream(back).toHex(), first.toHex());

    // Spot checks that the fields landed where they belong, not merely symmetrically.
    const Layer& shape = back.layers.layer(1);
    EXPECT_EQ(shape.id, QUuid("{01234567-89ab-cdef-0123-456789abcdef}"));
    // The stored width is the rounded 2, not the 2.5 that was set.
    EXPECT_EQ(shape.width, 2);
    EXPECT_EQ(shape.posX, -1);
    EXPECT_EQ(shape.operation, ielScreen);
    EXPECT_EQ(shape.softShadow, (SoftShadow{true, 4.5, 1.5, -2.5, 80, qRgb(10, 20, 30)}));
    EXPECT_EQ(shape.fillColor, clNone);
    EXPECT_EQ(shape.modifiedTime, 45000.5);
    EXPECT_EQ(static_cast<const ShapeLayer&>(shape).shape, iesStar5);
    const auto* image = back.layers.layerAs<ImageLayer>(0);
    EXPECT_TRUE(kv::test::imagesClose(image->bitmap, tinyBitmap()));
    EXPECT_EQ(image->raw, (ImageLayer::RawInfo{0.5, 2.0, {1, 2, 3, 4}, true, 9}));
    // Layer 0 is the -2 image kind case; the extra layer written with -1 is layer 6.
    EXPECT_EQ(image->pixelCompression, -2);
    const auto* text = back.layers.layerAs<TextLayer>(4);
    EXPECT_EQ(text->richText, "{\\rtf}");
    EXPECT_EQ(text->font, (LayerFont{"Co", 0, RGB(1, 1, 1), 20, LayerFont::Underline}));
    const auto* angle = back.layers.layerAs<AngleLayer>(5);
    EXPECT_EQ(angle->labelText, QString::fromUtf8("45\u00b0"));
    EXPECT_EQ(angle->anglePoints[2], QPoint(5, 6));
    EXPECT_EQ(back.layers.layerAs<PolylineLayer>(3)->points[1], QPointF(1000, 500));
    EXPECT_EQ(back.layers.layerAs<LineLayer>(2)->offset, QRect(1, 1, 2, 2));
}

TEST(ProjectStream, EveryPixelFormatRoundTrips) {
    // Each byte, row padding included, gets the pattern i * 37 + 11 (mod 256), so the memcmp over
    // the whole buffer checks that padding survives too.
    for (int f = 1; f < kPixelFormatCount; ++f) {
        const auto format = PixelFormat(f);
        SCOPED_TRACE(pixelFormatName(format));
        Bitmap b(7, 3, format);
        uint8_t* p = b.bits();
        for (size_t i = 0; i < b.byteCount(); ++i) p[i] = uint8_t(i * 37 + 11);
        if (format == PixelFormat::ie8p) b.setPalette({qRgb(1, 2, 3), qRgb(200, 100, 50)});
        Image img;
        img.layers.add(std::make_unique<ImageLayer>(b));
        Image back;
        readStream(writeStream(img), back);
        const Bitmap& r = back.layers.layerAs<ImageLayer>(0)->bitmap;
        ASSERT_EQ(r.format(), format);
        ASSERT_EQ(r.byteCount(), b.byteCount());
        EXPECT_EQ(std::memcmp(r.constBits(), b.constBits(), b.byteCount()), 0);
        EXPECT_EQ(r.palette(), b.palette());
        // No alpha plane was ever asked for, so none must appear on reading.
        EXPECT_FALSE(r.hasAlpha());
    }
}

TEST(ProjectStream, AlphaPlanesAreStoredWheneverTheBitmapHasOne) {
    struct Case { const char* name; bool plane; int alpha; };
    // A plane with a hole, a plane left fully opaque, and no plane: hasAlpha follows whether the
    // plane exists even when it is all 255, while alphaIsFull follows the values.
    const Case cases[] = {{"transparent area", true, 0}, {"fully opaque plane", true, 255}, {"no plane", false, 255}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bitmap b(9, 5, PixelFormat::ie24RGB);
        b.fill(qRgb(20, 40, 60));
        if (c.plane) {
            // Calling alpha() creates the plane; in the "no plane" case it is never called, and
            // hasAlpha stays false.
            b.alpha();
            b.alpha().scanline(2)[4] = uint8_t(c.alpha);
        }
        Image img;
        img.layers.add(std::make_unique<ImageLayer>(b));
        const QByteArray bytes = writeStream(img);
        Image back;
        readStream(bytes, back);
        const Bitmap& r = back.layers.layerAs<ImageLayer>(0)->bitmap;
        EXPECT_EQ(r.hasAlpha(), c.plane);
        EXPECT_EQ(r.alphaIsFull(), c.alpha == 255);
        if (c.plane) { EXPECT_EQ(r.alphaPlane()->isFull(), c.alpha == 255) << "stored full flag"; }
        EXPECT_TRUE(kv::test::imagesClose(r, b));
    }
}

TEST(ProjectStream, ZlibPayloadsInflateIntoTheBitmapsOwnAlignedMemory) {
    // Large enough for the pixel allocator's blocks, with an alpha plane of more than 1 MB.
    Bitmap b(1100, 1000, PixelFormat::ie24RGB, Init::Uninitialized);
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) {
            uint8_t* p = b.scanline(y) + 3 * x;
            p[0] = uint8_t(x * 7 + y);
            p[1] = uint8_t(x ^ y);
            p[2] = uint8_t(y * 3);
        }
    for (bool alpha : {false, true}) {
        SCOPED_TRACE(alpha ? "with alpha" : "opaque");
        Bitmap src = b;
        if (alpha)
            for (int y = 0; y < src.height(); ++y)
                for (int x = 0; x < src.width(); ++x) src.alpha().scanline(y)[x] = uint8_t(x + 2 * y);
        // Round-trips straight through the raw-bitmap compressor, without a project stream around
        // it.
        const QByteArray z = compressRawBitmap(src, {});
        const Bitmap back = decompressRawBitmap(reinterpret_cast<const uint8_t*>(z.constData()), size_t(z.size()));
        ASSERT_EQ(back.format(), PixelFormat::ie24RGB);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(back.constBits()) % 64, 0u) << "rows start aligned";
        EXPECT_EQ(std::memcmp(back.constBits(), src.constBits(), src.byteCount()), 0);
        ASSERT_EQ(back.hasAlpha(), alpha);
        if (alpha) {
            EXPECT_EQ(std::memcmp(back.alphaPlane()->constBits(), src.alphaPlane()->constBits(),
                                  src.alphaPlane()->byteCount()), 0);
        }
        // The bitmap owns its memory: writing it is no problem and detaches nothing else.
        Bitmap copy = back;
        // Changing one byte of the copy must leave back's byte as it was.
        copy.scanline(0)[0] ^= 0xff;
        EXPECT_NE(copy.constScanline(0)[0], back.constScanline(0)[0]);
    }
}

TEST(ProjectStream, LargeLayersCompressToStandardStreamsAgainAndAgain) {
    // Blocks of the pixel allocator's size; the compressor and the buffers are reused from one
    // layer to the next, which must not change a byte.
    Bitmap b(1200, 900, PixelFormat::ie24RGB, Init::Uninitialized);
    // A linear congruential generator seeded at 1 adds its top three bits (0..7) to a smooth
    // gradient, so the data is the same on every run and compresses, but not to nothing.
    uint32_t n = 1;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < 3 * b.width(); ++x) {
            n = n * 1664525u + 1013904223u;
            b.scanline(y)[x] = uint8_t((x / 3 + y) / 4 + (n >> 29));
        }
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) b.alpha().scanline(y)[x] = uint8_t(x ^ y);
    QByteArray raw(qsizetype(rawBitmapSize(b)), Qt::Uninitialized);
    encodeRawBitmap(b, {}, reinterpret_cast<uint8_t*>(raw.data()));
    const QByteArray first = compressRawBitmap(b, {});
    // A second compression of the same bitmap must give identical bytes.
    EXPECT_EQ(compressRawBitmap(b, {}), first);
    EXPECT_LT(first.size(), raw.size());
    EXPECT_TRUE(inflateAll(first, raw.size()) == raw) << "stock zlib reads it";
    // Through a whole stream and back.
    Image img;
    img.layers.add(std::make_unique<ImageLayer>(b));
    img.layers.add(std::make_unique<ImageLayer>(b));
    Image back;
    readStream(writeStream(img), back);
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(kv::test::imagesClose(back.layers.layerAs<ImageLayer>(i)->bitmap, b));
}

// With pixels off, each image layer is made with a null bitmap, and a payload entry records its
// index, code, size, format and alpha state: 1 with an alpha plane, 0 without, -1 when not known.
TEST(ProjectStream, ReadingWithoutPixelsSaysWhatThePixelsAre) {
    Bitmap opaque(13, 7, PixelFormat::ie24RGB);
    opaque.fill(qRgb(10, 20, 30));
    Bitmap holes = opaque;
    holes.alpha().scanline(1)[2] = 0;
    Bitmap grey(5, 4, PixelFormat::ie8g);
    struct Case { const Bitmap* bitmap; int code; PixelFormat format; int alpha; };
    const Case cases[] = {
        {&opaque, -1, PixelFormat::ie24RGB, -1}, // zlib: the alpha flag comes after the rows
        {&holes, -2, PixelFormat::ie24RGB, 1},   {&grey, -2, PixelFormat::ie8g, 0},
        {&holes, 8, PixelFormat::ie24RGB, 1},    {&opaque, 3, PixelFormat::ie24RGB, 0},
    };
    Image img;
    for (const Case& c : cases) {
        auto l = std::make_unique<ImageLayer>(*c.bitmap);
        l->pixelCompression = c.code;
        img.layers.add(std::move(l));
    }
    const QByteArray bytes = writeStream(img);
    Image back;
    ProjectReadOptions opt;
    opt.pixels = false;
    const ProjectVersionInfo info = readStream(bytes, back, opt);
    ASSERT_EQ(back.layers.count(), 5);
    ASSERT_EQ(info.payloads.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const Case& c = cases[i];
        EXPECT_TRUE(back.layers.layerAs<ImageLayer>(i)->bitmap.isNull());
        const ProjectPayloadInfo& p = info.payloads[size_t(i)];
        EXPECT_EQ(p.layerIndex, i);
        EXPECT_EQ(p.code, c.code);
        EXPECT_EQ(p.size, c.bitmap->size());
        EXPECT_EQ(p.format, c.format);
        EXPECT_EQ(p.alpha, c.alpha);
    }
    // The same records read with their pixels.
    Image full;
    // A read with pixels lists no payload entries.
    EXPECT_TRUE(readStream(bytes, full).payloads.empty());
    EXPECT_TRUE(kv::test::imagesClose(full.layers.layerAs<ImageLayer>(1)->bitmap, holes));
}

TEST(ProjectStream, EmptyNameHintAndUrlAreThreeZeroCounts) {
    Image img;
    img.layers.add(std::make_unique<ShapeLayer>());
    const QByteArray bytes = writeStream(img);
    // Record: size, revision, kind, GUID, w, h, 3 flags, transparency, 2 doubles, x, y, box,
    // cropped, locked, operation, user-data length (0) = 90 bytes, then the three strings.
    const qsizetype start = 13 + 12 + 8 + 4 + 2; // header, description count 0, two flags
    ASSERT_GE(bytes.size(), start + 103);
    EXPECT_EQ(qFromLittleEndian<int32_t>(bytes.constData() + start + 86), 0) << "user data";
    EXPECT_EQ(bytes.mid(start + 90, 12), QByteArray(12, '\0'));
}

// ---- versions and files ----------------------------------------------------------------------

std::unique_ptr<Image> photoVersion(int w, int h, const QString& name, QRgb color) {
    // Builds one version: a background filled with the colour, a shape layer named "<name> shape"
    // above it, and a description carrying VersionName.
    auto v = std::make_unique<Image>(w, h);
    v->layers.background()->bitmap.fill(color);
    auto text = std::make_unique<ShapeLayer>();
    text->setRect(QRectF(1, 1, w / 2.0, h / 2.0));
    text->name = name + " shape";
    v->layers.add(std::move(text));
    v->io.description = "VersionName=" + name + ";";
    return v;
}

// Each test gets a fresh temporary folder; the project stream position is shared by the read and
// write calls, so SetUp puts it back to 0.
class ProjectFileTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path(const QString& name = "doc.kvlo") const { return dir.filePath(name); }
    static QByteArray fileBytes(const QString& p) {
        QFile f(p);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
    void SetUp() override { setProjectStreamPosition(0); }
};

TEST_F(ProjectFileTest, ThreeVersionsAreTheStreamsBackToBack) {
    std::vector<std::unique_ptr<Image>> doc;
    doc.push_back(photoVersion(40, 30, "Original", qRgb(200, 0, 0)));
    doc.push_back(photoVersion(40, 30, "Warm", qRgb(0, 200, 0)));
    doc.push_back(photoVersion(40, 30, "BW", qRgb(0, 0, 200)));
    QByteArray expected;
    std::vector<int64_t> ends;
    for (auto& v : doc) {
        expected += writeStream(*v);
        ends.push_back(expected.size());
    }

    // One by one through the stream position, as saving a document does.
    setProjectStreamPosition(0);
    // Each call writes at the stream position and moves it to the end of what it wrote, so the
    // three versions end up back to back.
    for (auto& v : doc) ASSERT_TRUE(writeProjectVersion(*v, path()));
    EXPECT_EQ(fileBytes(path()), expected);
    EXPECT_EQ(projectStreamPosition(), expected.size());
    EXPECT_EQ(doc[2]->io.fileName, path());

    // And all at once.
    std::vector<Image*> all;
    for (auto& v : doc) all.push_back(v.get());
    ASSERT_TRUE(writeProject(all, path("all.kvlo")));
    EXPECT_EQ(fileBytes(path("all.kvlo")), expected);

    // Reading by position yields them in order and ends at 0.
    setProjectStreamPosition(0);
    QStringList names;
    std::vector<int64_t> positions;
    // Each read starts at the position and moves it to the next version, setting it to 0 after the
    // last; the names limit stops the loop if the position never returns to 0.
    do {
        Image v;
        ASSERT_TRUE(readProjectVersion(v, path(), false));
        names << v.io.description;
        positions.push_back(projectStreamPosition());
        EXPECT_EQ(v.layers.count(), 2);
        // mid(12) drops "VersionName=" and chopped(1) drops the final ';', leaving the name given
        // to photoVersion.
        EXPECT_EQ(v.layers.layer(1).name, v.io.description.mid(12).chopped(1) + " shape");
    } while (projectStreamPosition() != 0 && names.size() < 5);
    EXPECT_EQ(names, QStringList({"VersionName=Original;", "VersionName=Warm;", "VersionName=BW;"}));
    EXPECT_EQ(positions, (std::vector<int64_t>{ends[0], ends[1], 0}));

    const ProjectContents c = readProject(path());
    EXPECT_TRUE(c.error.isEmpty()) << c.error.toStdString();
    ASSERT_EQ(c.versions.size(), 3u);
    // start and end are each version's byte offsets in the file.
    EXPECT_EQ(c.info[1].start, ends[0]);
    EXPECT_EQ(c.info[2].end, expected.size());
    EXPECT_TRUE(kv::test::imagesClose(c.versions[1]->layers.background()->bitmap,
                                      doc[1]->layers.background()->bitmap));
}

TEST_F(ProjectFileTest, OnlyTheFirstVersionsGetTheirPixelsWhenAsked) {
    std::vector<std::unique_ptr<Image>> doc;
    doc.push_back(photoVersion(40, 30, "Original", qRgb(200, 0, 0)));
    doc.push_back(photoVersion(40, 30, "Warm", qRgb(0, 200, 0)));
    std::vector<Image*> all{doc[0].get(), doc[1].get()};
    ASSERT_TRUE(writeProject(all, path()));
    // The last argument limits pixels to the first version: the second keeps its layers and names,
    // but its bitmap is null and its payload is only described.
    const ProjectContents c = readProject(path(), false, {}, 1);
    ASSERT_TRUE(c.error.isEmpty()) << c.error.toStdString();
    ASSERT_EQ(c.versions.size(), 2u);
    EXPECT_TRUE(kv::test::imagesClose(c.versions[0]->layers.background()->bitmap, doc[0]->layers.background()->bitmap));
    EXPECT_TRUE(c.versions[1]->layers.background()->bitmap.isNull());
    EXPECT_EQ(c.versions[1]->layers.layer(1).name, "Warm shape");
    ASSERT_EQ(c.info[1].payloads.size(), 1u);
    EXPECT_EQ(c.info[1].payloads[0].size, QSize(40, 30));

    // A document read so is never written back.
    Document d;
    Document::LoadOptions options;
    options.pixelVersions = 1;
    ASSERT_TRUE(d.load(path(), options));
    ASSERT_EQ(d.count(), 2);
    QString error;
    EXPECT_FALSE(d.save(path("again.kvlo"), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFile::exists(path("again.kvlo")));
    Document whole;
    ASSERT_TRUE(whole.load(path()));
    EXPECT_TRUE(whole.save(path("again.kvlo"), &error)) << error.toStdString();
}

TEST_F(ProjectFileTest, SavingOneVersionOverThreeTruncates) {
    std::vector<std::unique_ptr<Image>> doc;
    for (int i = 0; i < 3; ++i) doc.push_back(photoVersion(20, 20, QString::number(i), qRgb(i, i, i)));
    std::vector<Image*> all;
    for (auto& v : doc) all.push_back(v.get());
    ASSERT_TRUE(writeProject(all, path()));
    const qint64 threeSize = fileBytes(path()).size();

    setProjectStreamPosition(0);
    // Writing one version at position 0 truncates the file to that single stream.
    ASSERT_TRUE(writeProjectVersion(*doc[0], path()));
    EXPECT_EQ(fileBytes(path()), writeStream(*doc[0]));
    EXPECT_LT(fileBytes(path()).size(), threeSize);
    EXPECT_EQ(readProject(path()).versions.size(), 1u);
}

TEST_F(ProjectFileTest, ThumbnailFollowsTheSizeRules) {
    struct Case { int w, h; bool stored; QSize size; };
    // The very thin 40x4 and 4x40 canvases get no thumbnail; the other cases give the stored sizes
    // the reader must report.
    const Case cases[] = {
        {40, 4, false, {}},    {4, 40, false, {}},      {5, 5, true, {5, 5}},
        {2000, 1000, true, {500, 250}}, {1000, 2000, true, {250, 500}},
        {200, 100, true, {200, 100}},   {1000, 100, true, {1000, 100}},  // only the height rule applies
        {100, 1000, true, {25, 250}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        Image img(c.w, c.h);
        img.layers.background()->bitmap.fill(qRgb(30, 60, 90));
        const QByteArray bytes = writeStream(img);
        // The flag follows the empty description and the layer-0 flag.
        EXPECT_EQ(bytes.at(13 + 12 + 8 + 4 + 1), c.stored ? 1 : 0);
        Image back;
        ProjectReadOptions opt;
        opt.decodeThumbnail = true;
        const ProjectVersionInfo info = readStream(bytes, back, opt);
        EXPECT_EQ(info.hasThumbnail, c.stored);
        if (!c.stored) continue;
        EXPECT_EQ(info.thumbnailSize, c.size);
        ASSERT_EQ(info.thumbnail.size(), c.size);
        const QColor mid = info.thumbnail.pixelColor(c.size.width() / 2, c.size.height() / 2);
        // The thumbnail is lossy, so the centre colour is only checked to within 6.
        EXPECT_NEAR(mid.red(), 30, 6);
        EXPECT_NEAR(mid.blue(), 90, 6);
        // The block length counts its own four bytes.
        const int32_t len = qFromLittleEndian<int32_t>(bytes.constData() + 13 + 12 + 8 + 4 + 2);
        // The block's four-byte length starts at byte 39, so its data starts at 43, and it must
        // open with the JPEG start marker FF D8.
        EXPECT_EQ(QByteArray(bytes.constData() + 13 + 12 + 8 + 4 + 6, 2), QByteArray("\xff\xd8"));
        EXPECT_GT(len, 4);
    }
}

TEST_F(ProjectFileTest, PreviewUsesTheThumbnailOrTheMergedLayers) {
    Image big(600, 300);
    big.layers.background()->bitmap.fill(qRgb(10, 200, 10));
    setProjectStreamPosition(0);
    ASSERT_TRUE(writeProjectVersion(big, path("big.kvlo")));
    // The 600x300 version stores a 500x250 thumbnail, and the preview is that thumbnail.
    EXPECT_EQ(readProjectPreview(path("big.kvlo")).size(), QSize(500, 250));

    Image small(30, 4);
    small.layers.background()->bitmap.fill(qRgb(10, 20, 250));
    setProjectStreamPosition(0);
    ASSERT_TRUE(writeProjectVersion(small, path("small.kvlo")));
    // Like 40x4, the 30x4 version stores no thumbnail, so the preview is its merged layers at full
    // size.
    const QImage merged = readProjectPreview(path("small.kvlo"));
    ASSERT_EQ(merged.size(), QSize(30, 4));
    EXPECT_EQ(QColor(merged.pixel(3, 2)), QColor(10, 20, 250));

    QString error;
    // A missing file gives a null image and sets the error text.
    EXPECT_TRUE(readProjectPreview(path("missing.kvlo"), &error).isNull());
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(ProjectFileTest, AppendModeAddsTheLayersOnTop) {
    auto placed = photoVersion(20, 10, "Placed", qRgb(1, 2, 3));
    setProjectStreamPosition(0);
    ASSERT_TRUE(writeProjectVersion(*placed, path()));
    auto doc = photoVersion(50, 50, "Doc", qRgb(9, 9, 9));
    doc->io.layersCompression = -1;
    setProjectStreamPosition(0);
    // Append mode places the file's two layers above the document's own two, makes the last one
    // current, keeps the document's description, and leaves the position at 0 because the file
    // holds one version.
    ASSERT_TRUE(readProjectVersion(*doc, path(), true));
    ASSERT_EQ(doc->layers.count(), 4);
    EXPECT_EQ(doc->layers.layer(1).name, "Doc shape");
    EXPECT_EQ(doc->layers.layer(3).name, "Placed shape");
    EXPECT_EQ(doc->layers.currentIndex(), 3);
    EXPECT_EQ(doc->io.description, "VersionName=Doc;") << "placing keeps the document's parameters";
    EXPECT_EQ(projectStreamPosition(), 0);
}

TEST_F(ProjectFileTest, IsProjectStreamChecksMagicAndRevisionAndRestoresThePosition) {
    QByteArray good = header(0, 1, 1, "");
    QByteArray zeroRevision = good;
    // The revision follows the 13-byte magic directly; a revision of 0 is refused.
    qToLittleEndian(int32_t(0), zeroRevision.data() + 13);
    QByteArray wrongMagic = good;
    wrongMagic[0] = 'X';
    const std::pair<QByteArray, bool> cases[] = {
        {good, true}, {zeroRevision, false}, {wrongMagic, false}, {good.left(24), false}};
    for (const auto& [bytes, expected] : cases) {
        // Three leading bytes and a seek to 3 check that the test starts from the device's current
        // position and always seeks back there.
        QByteArray data = "xyz" + bytes;
        QBuffer buf(&data);
        buf.open(QIODevice::ReadOnly);
        buf.seek(3);
        EXPECT_EQ(isProjectStream(buf), expected);
        EXPECT_EQ(buf.pos(), 3);
    }
}

// ---- damage ----------------------------------------------------------------------------------

TEST_F(ProjectFileTest, TruncatedFilesFailCleanly) {
    // Cuts fall at the start, inside the header, inside the records and one byte short of the end;
    // every one must fail with an error text and reset the position to 0.
    Image img(16, 16);
    img.layers.background()->bitmap.fill(qRgb(1, 2, 3));
    auto line = std::make_unique<LineLayer>();
    line->labelText = "label";
    img.layers.add(std::move(line));
    img.io.description = "VersionName=T;";
    const QByteArray full = writeStream(img);
    for (qsizetype cut : {qsizetype(0), qsizetype(10), qsizetype(24), qsizetype(30), qsizetype(45),
                          full.size() / 2, full.size() - 40, full.size() - 1}) {
        SCOPED_TRACE(cut);
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(full.left(cut));
        f.close();
        setProjectStreamPosition(0);
        Image v;
        QString error;
        EXPECT_FALSE(readProjectVersion(v, path(), false, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(projectStreamPosition(), 0);
    }
}

TEST_F(ProjectFileTest, DamagedSecondVersionKeepsTheFirstAndStops) {
    std::vector<std::unique_ptr<Image>> doc;
    for (int i = 0; i < 3; ++i) doc.push_back(photoVersion(12, 12, "V" + QString::number(i), qRgb(i, 0, 0)));
    QByteArray bytes;
    for (auto& v : doc) bytes += writeStream(*v);
    const qsizetype second = writeStream(*doc[0]).size();
    // The second version's first record claims a revision from the future: the first
    // 12200 after the stream header is that record's revision.
    const qsizetype revisionAt = second + writeStream(*doc[1]).indexOf(QByteArray::fromHex("a82f0000"), 30);
    qToLittleEndian(int32_t(12300), bytes.data() + revisionAt);
    QFile f(path());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();

    setProjectStreamPosition(0);
    Image v0, v1;
    ASSERT_TRUE(readProjectVersion(v0, path(), false));
    // The first version reads and leaves the position at the start of the second.
    EXPECT_EQ(projectStreamPosition(), second);
    QString error;
    EXPECT_FALSE(readProjectVersion(v1, path(), false, &error));
    EXPECT_EQ(error, kErrUnsupportedVersion);
    EXPECT_EQ(projectStreamPosition(), 0) << "the caller's version loop must stop";

    const ProjectContents c = readProject(path());
    ASSERT_EQ(c.versions.size(), 1u);
    EXPECT_EQ(c.versions[0]->io.description, "VersionName=V0;");
    // readProject keeps the versions read before the damage and reports the error that stopped it.
    EXPECT_EQ(c.error, kErrUnsupportedVersion);
}

// A cut in a later layer: the load fails, and the layers read before it stay whole, pixels
// and all; the one that was being read goes.
TEST_F(ProjectFileTest, DamageKeepsTheLayersReadBeforeItWithTheirPixels) {
    // Four records: the background plus red, green and blue image layers; the damage is either the
    // last 10 bytes cut off or the last payload length raised by 1000.
    Image doc(16, 16);
    doc.layers.background()->bitmap.fill(qRgb(9, 9, 9));
    for (QRgb c : {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)})
        doc.layers.add(std::make_unique<ImageLayer>(kv::test::solid(8, 8, c)));
    const QByteArray whole = writeStream(doc);
    // The last record ends with its payload's length and the payload; a length beyond the
    // record breaks the record half-way, after its layer was made.
    QByteArray badLength = whole;
    qsizetype at = -1;
    // Finds z where the int32 four bytes before the final z bytes equals z: the last record's
    // payload length followed by exactly that payload.
    for (qsizetype z = 1; z + 4 < whole.size() && at < 0; ++z)
        if (qFromLittleEndian<int32_t>(whole.constData() + whole.size() - z - 4) == z) at = whole.size() - z - 4;
    ASSERT_GT(at, 0);
    // 1000 more than the payload holds runs past the record's end while the layer itself has
    // already been created.
    qToLittleEndian(int32_t(qFromLittleEndian<int32_t>(whole.constData() + at) + 1000), badLength.data() + at);
    for (const auto& [damaged, append] : {std::pair{whole.left(whole.size() - 10), false},
                                          std::pair{whole.left(whole.size() - 10), true},
                                          std::pair{badLength, false}, std::pair{badLength, true}}) {
        SCOPED_TRACE(testing::Message() << append << " " << damaged.size());
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(damaged);
        f.close();
        Image v(30, 30);
        v.layers.background()->bitmap.fill(qRgb(1, 1, 1));
        std::vector<int> progress;
        setProjectStreamPosition(0);
        QString error;
        EXPECT_FALSE(readProjectVersion(v, path(), append, &error, nullptr, [&](int p) { progress.push_back(p); }));
        EXPECT_EQ(error, kErrCorrupt);
        const int first = append ? 1 : 0; // appended layers come above the document's own
        // The background, red and green layers stay complete with their pixels; the blue layer
        // being read is dropped.
        ASSERT_EQ(v.layers.count(), first + 3);
        const QRgb colours[] = {qRgb(9, 9, 9), qRgb(255, 0, 0), qRgb(0, 255, 0)};
        for (int i = 0; i < 3; ++i) {
            const auto* l = v.layers.layerAs<ImageLayer>(first + i);
            ASSERT_TRUE(l);
            ASSERT_FALSE(l->bitmap.isNull()) << i;
            EXPECT_EQ(l->bitmap.pixel(1, 1), colours[i]) << i;
        }
        // Four records give steps (i + 1) * 100 / 5; only the three complete records report, 20,
        // 40 and 60.
        EXPECT_EQ(progress, (std::vector<int>{20, 40, 60})) << "one step per complete record of four";
    }
}

// The file reader hands its progress hook to the stream reader: one step per record.
TEST_F(ProjectFileTest, ReadingByFileNameReportsProgress) {
    Image doc(16, 16);
    doc.layers.add(std::make_unique<ImageLayer>(kv::test::solid(8, 8, qRgb(1, 2, 3))));
    setProjectStreamPosition(0);
    // The file name ends in .dat, yet ImageIO::load still reads the project's two layers.
    ASSERT_TRUE(writeProjectVersion(doc, path("p.dat")));
    std::vector<int> progress;
    setProjectStreamPosition(0);
    Image back;
    ImageIO::load(path("p.dat"), back, [&](int p) { progress.push_back(p); });
    EXPECT_EQ(back.layers.count(), 2);
    // Two records give (i + 1) * 100 / 3: 33 and 66.
    EXPECT_EQ(progress, (std::vector<int>{33, 66}));
}

// A common part as a writer of revision `r` laid it out.
void oldCommon(Bytes& b, int r, int kind, int oldGradient = 2) {
    // Each `if (r > …)` adds a field that exists only after that revision; the GUID is sixteen
    // 0x11 bytes, the width 10 and the height 20.
    b.i32(0).i32(r).i32(kind).raw(QByteArray(16, '\x11')).i32(10).i32(20);
    b.u8(1).u8(1).u8(1).i32(255).f64(1);
    // fillOpacity is present only after 8002; otherwise the reader leaves it at 1.
    if (r > 8002) b.f64(0.5);
    // posX 3 and posY 4, an empty box, cropped 0, locked 0, operation 2, user data length 0, then
    // the name.
    b.i32(3).i32(4).rect(0, 0, 0, 0).u8(0).u8(0).u8(2).i32(0).wstr("old");
    // The hint string exists only after 10099, the url after 9999.
    if (r > 10099) b.wstr("h");
    if (r > 9999) b.wstr("");
    b.u8(0);
    // maskInverted, only after 8002, set to 1, so it reads true only in those revisions.
    if (r > 8002) b.u8(1);
    b.u8(0).f64(0).f64(0.5).f64(0.5);
    // The flip byte exists only after 8999.
    if (r > 8999) b.u8(0);
    // Feathering, selected, group index, aspect lock, antiAlias 1 and original ratio 0.5.
    b.i32(0).u8(0).i32(0).u8(0).u8(1).f64(0.5);
    // The tag 42 exists only after 7000; older records read tag 0.
    if (r > 7000) b.i32(42);
    // Border colour 0, border width 1, fill colour white and second fill colour clNone.
    b.i32(0).i32(1).i32(0xffffff).i32(clNone);
    // From 10000 the gradient byte 4 means gpgVertCenter; before that the stored code passes
    // through the old numbering (2 means gpgHorzCenter).
    b.u8(r > 9999 ? 4 : oldGradient);
    // The effect block: enabled, radius 5, offsets 7 and -3 (int32 up to 10100, doubles after),
    // intensity 50 and colour bytes 1, 2, 3, which read as qRgb(3, 2, 1).
    auto shadow = [&] {
        b.u8(1).f64(5);
        if (r > 10100) b.f64(7).f64(-3);
        else b.i32(7).i32(-3);
        b.i32(50).u8(1).u8(2).u8(3);
    };
    shadow();
    // The second block is the inner glow, present only after 9009.
    if (r > 9009) shadow();
    // The text-styling block exists only after 9999; its 20 is the fillTransparency2 that older
    // records default to 255.
    if (r > 9999) b.i32(1).i32(0).u8(0).i32(10).i32(20).i32(0).u8(0);
    // The ruler mode and units exist only after 10100; mode 1 reads as iermHintOnly.
    if (r > 10100) b.u8(1).u8(4);
    // scaleLocking 6 exists only after 11309; from 10310 to 11309 a single byte stands in its
    // place, and scaleLocking reads 0.
    if (r > 11309) b.u8(6);
    else if (r >= 10310) b.u8(0xee);
    // The modification time exists only after 11449.
    if (r > 11449) b.f64(44000);
}

// Wraps one record in a header for a 10x20 canvas with one layer and reads it.
std::unique_ptr<Image> readOld(const QByteArray& record, int headerRevision = 12200) {
    auto img = std::make_unique<Image>();
    const QByteArray bytes = header(1, 10, 20, "", headerRevision) + record;
    readStream(bytes, *img);
    return img;
}

TEST(ProjectStream, RecordRevisionsOutsideTheRangeAreRefused) {
    struct Case { int revision; const char* error; };
    // Record revisions below 6400, above 50000 or negative are corrupt; 12201 to 50000 are newer
    // than this reader supports.
    const Case cases[] = {{6399, kErrCorrupt}, {12201, kErrUnsupportedVersion},
                          {50000, kErrUnsupportedVersion}, {50001, kErrCorrupt}, {-5, kErrCorrupt}};
    for (const auto& c : cases) {
        Bytes r;
        // Zeros follow the GUID, so only the revision decides the outcome.
        r.i32(0).i32(c.revision).i32(1).raw(QByteArray(16, '\0')).raw(QByteArray(100, '\0'));
        EXPECT_EQ(readError(header(1, 1, 1, "") + record(r)), c.error) << c.revision;
    }
}

TEST(ProjectStream, BadCountsAndSizesNeverReadPastTheData) {
    Bytes shape;
    oldCommon(shape, 12200, 1);
    // A shape byte of 3 and modifier 0 finish a valid shape record, which must read without error.
    shape.u8(3).i32(0);
    const QByteArray good = record(shape);
    const QByteArray head = header(1, 1, 1, "");
    ASSERT_TRUE(readError(head + good).isEmpty());
    auto patched = [&](qsizetype at, int32_t value, QByteArray bytes) {
        qToLittleEndian(value, bytes.data() + at);
        return bytes;
    };
    const qsizetype rec = head.size();
    struct Case { const char* name; QByteArray bytes; };
    // 28 is the prefix of size, revision, kind and GUID; 33 is the header's description count, 13
    // + 12 + 8; rec + 86 and rec + 90 are the user-data length and the name count; kind 6 is past
    // the six kinds 0..5.
    const Case cases[] = {
        {"record size 0", patched(rec, 0, head + good)},
        {"record size below its prefix", patched(rec, 27, head + good)},
        {"record size short of its fields", patched(rec, 100, head + good)},
        {"record size past the end", patched(rec, 100000, head + good)},
        {"negative record size", patched(rec, -8, head + good)},
        {"layer count beyond the bytes", header(1000000, 1, 1, "") + good},
        {"negative layer count", header(-1, 1, 1, "")},
        {"second record missing", header(2, 1, 1, "") + good},
        {"name longer than the record", patched(rec + 90, 0x7fffffff, head + good)},
        {"negative user data length", patched(rec + 86, -1, head + good)},
        {"description longer than the file", patched(33, 0x40000000, header(0, 1, 1, ""))},
        {"bad layer kind", patched(rec + 8, 6, head + good)},
        {"short header", head.left(20)},
    };
    for (const auto& c : cases) EXPECT_EQ(readError(c.bytes), kErrCorrupt) << c.name;
    EXPECT_EQ(readError(QByteArray("NOTAPROJECTSTREAMATALL......")), "Not a project stream");
}

QByteArray imageRecord(int code, const QByteArray& payload, bool withLength) {
    Bytes r;
    oldCommon(r, 12200, 0);
    // Magnify off with zero padding, rate 2, filter bytes 0 and 0, the flag 1, then the code;
    // image-file payloads take no length, so the payload runs to the record's end.
    r.u8(0).raw(QByteArray(7, '\0')).f64(2).u8(0).raw(QByteArray(7, '\0')).u8(0).u8(0).u8(1).i32(code);
    if (withLength) r.i32(payload.size());
    r.raw(payload);
    return header(1, 4, 4, "") + record(r);
}

TEST(ProjectStream, PixelPayloadsAreCheckedBeforeAnythingIsAllocated) {
    // qCompress puts a four-byte big-endian size in front of the zlib stream; mid(4) leaves a
    // plain zlib stream.
    auto zlib = [](const QByteArray& raw) { return qCompress(raw).mid(4); }; // drop Qt's length prefix
    auto rawWith = [](qsizetype at, int32_t value) {
        QByteArray r = tinyRaw();
        qToLittleEndian(value, r.data() + at);
        return r;
    };
    // Width and height 900000 each exceed the dimension limits.
    QByteArray huge = rawWith(20, 900000);
    qToLittleEndian(int32_t(900000), huge.data() + 24);
    // 20000 x 20000 RGB claims 20000 * 20000 * 3 = 1.2 GB while the compressed stream is only a
    // few bytes long.
    QByteArray large = rawWith(20, 20000);
    qToLittleEndian(int32_t(20000), large.data() + 24);
    QByteArray badFormat = tinyRaw();
    // Byte 28 is the pixel format code; 11 names no format.
    badFormat[28] = char(11);
    QByteArray longPayload = imageRecord(-1, zlib(tinyRaw()), true);
    // The length field sits four bytes before the payload at the record's end; 100000 points past
    // the record.
    qToLittleEndian(int32_t(100000), longPayload.data() + longPayload.size() - zlib(tinyRaw()).size() - 4);
    struct Case { const char* name; QByteArray bytes; };
    const Case cases[] = {
        {"raw rows missing", imageRecord(-2, tinyRaw().left(80), true)},
        {"raw alpha missing", imageRecord(-2, tinyRaw().chopped(3), true)},
        {"raw beyond the limits", imageRecord(-2, huge, true)},
        {"negative palette count", imageRecord(-2, rawWith(16, -1), true)},
        {"palette beyond the bytes", imageRecord(-2, rawWith(16, 60000), true)},
        {"zero width", imageRecord(-2, rawWith(20, 0), true)},
        {"zlib claims 1.2 GB from a few bytes", imageRecord(-1, zlib(large), true)},
        {"zlib beyond the limits", imageRecord(-1, zlib(huge), true)},
        {"zlib stream damaged", imageRecord(-1, zlib(tinyRaw()).left(20) + QByteArray(20, 'x'), true)},
        {"payload length past the record", longPayload},
        {"row alignment not whole bytes", imageRecord(-2, rawWith(71, 12), true)},
        {"row alignment zero", imageRecord(-2, rawWith(71, 0), true)},
        {"unknown pixel format", imageRecord(-2, badFormat, true)},
        {"image file that is not one", imageRecord(8, QByteArray(40, 'z'), false)},
    };
    for (const auto& c : cases) EXPECT_FALSE(readError(c.bytes).isEmpty()) << c.name;
    EXPECT_EQ(readError(longPayload), kErrCorrupt);
    EXPECT_TRUE(readError(imageRecord(-2, tinyRaw(), true)).isEmpty());
    EXPECT_TRUE(readError(imageRecord(-1, zlib(tinyRaw()), true)).isEmpty());
    // Rows padded to 8 bits instead of 32 are repacked.
    QByteArray packed = rawWith(71, 8);
    packed.remove(75 + 6, 2);                // the two row padding bytes
    packed.remove(packed.size() - 1 - 2, 2); // alpha row: 2 bytes instead of 4
    Image img;
    readStream(imageRecord(-2, packed, true), img);
    const Bitmap& b = img.layers.layerAs<ImageLayer>(0)->bitmap;
    // Pixel 1's stored bytes 4, 5, 6 are blue, green, red, and its alpha is 0.
    EXPECT_EQ(b.pixel(1, 0), qRgba(6, 5, 4, 0));
    EXPECT_EQ(b.pixel(0, 0), qRgba(3, 2, 1, 255));
}

TEST(ProjectStream, ImageFilePayloadsAndCodeMapping) {
    Bitmap opaque(6, 4, PixelFormat::ie24RGB);
    opaque.fill(qRgb(250, 10, 10));
    Bitmap holes = opaque;
    holes.alpha().scanline(1)[2] = 0;
    struct Case { int requested; const Bitmap* bitmap; int stored; int tolerance; };
    // Codes 1, 5 and 10001 store zlib (-1); 10008 stores 3 for an opaque bitmap and 8 when there
    // are holes; 10003 stores 3 even with holes; 3, 8 and -2 are kept as given.
    const Case cases[] = {
        {1, &opaque, -1, 0},      {10001, &opaque, -1, 0}, {10003, &holes, 3, 0},
        {10008, &opaque, 3, 12},  {10008, &holes, 8, 0},   {8, &holes, 8, 0},
        {3, &opaque, 3, 12},      {-2, &holes, -2, 0},     {5, &opaque, -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requested);
        EXPECT_EQ(storedCompression(c.requested, *c.bitmap), c.stored);
        if (c.requested == 10003) continue; // JPEG of a bitmap with holes: checked above only
        Image img;
        auto l = std::make_unique<ImageLayer>(*c.bitmap);
        l->pixelCompression = c.requested;
        img.layers.add(std::move(l));
        Image back;
        readStream(writeStream(img), back);
        const auto* r = back.layers.layerAs<ImageLayer>(0);
        EXPECT_EQ(r->pixelCompression, c.stored);
        EXPECT_EQ(r->bitmap.format(), PixelFormat::ie24RGB);
        // Code 3 keeps no alpha, so its result is compared with the opaque bitmap, to within 12.
        EXPECT_TRUE(kv::test::imagesClose(r->bitmap, c.stored == 3 ? opaque : *c.bitmap, c.tolerance));
    }
}

TEST(ProjectStream, OnlyCommonImageCodecsDecodeLayerPayloads) {
    QImage img(3, 2, QImage::Format_RGB32);
    img.fill(qRgb(9, 99, 199));
    auto encoded = [&](const char* format) {
        QByteArray out;
        QBuffer buf(&out);
        buf.open(QIODevice::WriteOnly);
        img.save(&buf, format);
        return out;
    };
    // Code 2 is a file type we do not write; the payload's own signature picks the codec.
    Image bmp;
    readStream(imageRecord(2, encoded("BMP"), false), bmp);
    EXPECT_EQ(bmp.layers.layerAs<ImageLayer>(0)->bitmap.pixel(2, 1), qRgb(9, 99, 199));
    // An XPM payload is refused, and code 8 accepts only PNG, so a BMP stored under it is corrupt.
    EXPECT_EQ(readError(imageRecord(2, encoded("XPM"), false)), kErrCorrupt);
    EXPECT_EQ(readError(imageRecord(8, encoded("BMP"), false)), kErrCorrupt) << "code 8 means PNG";
}

TEST(ProjectStream, MaskLayersKeepTheFilesNativeFormat) {
    Bitmap grey(5, 5, PixelFormat::ie8g);
    grey.fill(qRgb(77, 77, 77));
    for (bool mask : {false, true}) {
        Image img;
        img.layers.add(std::make_unique<ImageLayer>(Bitmap(5, 5, PixelFormat::ie24RGB)));
        auto l = std::make_unique<ImageLayer>(grey);
        l->isMask = mask;
        l->pixelCompression = 8;
        img.layers.add(std::move(l));
        Image back;
        readStream(writeStream(img), back);
        // A PNG-stored grey layer reads back as 24-bit RGB, unless it is a mask, which keeps 8-bit
        // grey.
        EXPECT_EQ(back.layers.layerAs<ImageLayer>(1)->bitmap.format(),
                  mask ? PixelFormat::ie8g : PixelFormat::ie24RGB);
    }
}

// ---- older revisions -------------------------------------------------------------------------

TEST(ProjectStream, CommonPartOfEveryRevisionThreshold) {
    for (int r : {6400, 7000, 7001, 8002, 8003, 8999, 9000, 9009, 9010, 9999, 10000, 10099, 10100,
                  10101, 10309, 10310, 11309, 11310, 11449, 11450, 12199, 12200}) {
        SCOPED_TRACE(r);
        Bytes b;
        oldCommon(b, r, 1);
        // Only a common part of exactly the right length for revision r puts these bytes where the
        // shape's own fields are read, giving iesStar5 and modifier 2.
        b.u8(14).i32(2); // shape kind part: right after the common part only if it was read right
        const auto img = readOld(record(b));
        const Layer& l = img->layers.layer(0);
        const auto& s = static_cast<const ShapeLayer&>(l);
        EXPECT_EQ(s.shape, iesStar5);
        EXPECT_EQ(s.shapeModifier, 2);
        EXPECT_EQ(l.name, "old");
        EXPECT_EQ(l.tag, r > 7000 ? 42 : 0);
        EXPECT_EQ(l.fillOpacity, r > 8002 ? 0.5 : 1.0);
        EXPECT_EQ(l.maskInverted, r > 8002);
        EXPECT_EQ(l.hint, r > 10099 ? "h" : "");
        EXPECT_EQ(l.fillGradient, r > 9999 ? gpgVertCenter : gpgHorzCenter) << "stored 2 means 3 before 10000";
        EXPECT_EQ(l.softShadow.offsetX, 7);
        EXPECT_EQ(l.softShadow.offsetY, -3);
        EXPECT_EQ(l.softShadow.color, qRgb(3, 2, 1));
        EXPECT_EQ(l.innerGlow.enabled, r > 9009);
        EXPECT_EQ(l.textStyling.fillTransparency2, r > 9999 ? 20 : 255);
        EXPECT_EQ(l.rulerMode, r > 10100 ? iermHintOnly : iermNone);
        EXPECT_EQ(l.scaleLocking, r > 11309 ? 6 : 0);
        EXPECT_EQ(l.modifiedTime, r > 11449 ? 44000 : 0);
    }
}

TEST(ProjectStream, OldFillGradientsAreShifted) {
    // At revision 9500 the stored gradient codes map as listed; 16, out of the old range, becomes
    // gpgNone.
    const std::pair<int, TIEGDIPlusGradient> cases[] = {{8, gpgNone}, {0, gpgHorizontal}, {7, gpgDiagCenter2},
                                                        {9, gpgRight}, {15, gpgBottomRight}, {16, gpgNone}};
    for (auto [stored, expected] : cases) {
        Bytes b;
        oldCommon(b, 9500, 1, stored);
        b.u8(0).i32(0);
        EXPECT_EQ(readOld(record(b))->layers.layer(0).fillGradient, expected) << stored;
    }
}

TEST(ProjectStream, OldLineRecords) {
    struct Case { int r; bool style, ruler, margins, geometry; };
    const Case cases[] = {{7003, false, false, false, false}, {7500, false, true, false, false},
                          {8500, false, true, true, false},   {9500, false, true, true, true},
                          {10101, false, false, true, true},  {12200, true, false, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.r);
        Bytes b;
        oldCommon(b, c.r, 2);
        b.i32(0xff).i32(3);
        if (c.style) b.u8(1);
        b.i32(0).font("F", 0, 0, -9, 0).wstr("lbl").u8(2).u8(1).u8(0).u8(0).i32(8).u8(1).u8(2);
        if (c.geometry) b.f64(0.75);
        if (c.ruler) b.u8(1).u8(5);
        if (c.margins) b.f64(1).f64(2).u8(1);
        if (c.geometry) b.f64(0.25).f64(0.5).f64(1).f64(0).rect(1, 2, 3, 4);
        // Bytes past the last known field must be skipped, using the record size.
        b.raw("trailing bytes a newer writer added");
        const auto img = readOld(record(b));
        const auto& l = *img->layers.layerAs<LineLayer>(0);
        EXPECT_EQ(l.labelText, "lbl");
        EXPECT_EQ(l.endShape, ieesCircle);
        EXPECT_EQ(l.lineStyle, c.style ? iegpDash : iegpSolid);
        // Without the line's own ruler bytes, the common part's ruler applies: iermHintOnly after
        // 10100.
        EXPECT_EQ(l.rulerMode, c.ruler ? iermLabel : (c.r > 10100 ? iermHintOnly : iermNone));
        if (c.ruler) { EXPECT_EQ(l.rulerUnits, 5); }
        EXPECT_EQ(l.labelVertMargin, c.margins ? 2 : 0);
        EXPECT_EQ(l.textOverflow, c.margins ? ieoShrink : ieoTruncate);
        if (c.geometry) {
            EXPECT_EQ(l.curve, 0.75);
            EXPECT_EQ(l.startPoint, QPointF(0.25, 0.5));
            // rect(1, 2, 3, 4) holds left, top, right, bottom, so it reads as QRect(1, 2, 2, 2).
            EXPECT_EQ(l.offset, QRect(1, 2, 2, 2));
        } else {
            // The box's centre line: from (3,14) to (13,14).
            EXPECT_EQ(l.posX, 3);
            EXPECT_DOUBLE_EQ(l.posY + l.height / 2, 14);
            EXPECT_EQ(l.width, 10);
            EXPECT_EQ(l.startPoint, QPointF(0, 0.5));
            EXPECT_EQ(l.endPoint, QPointF(1, 0.5));
        }
    }
}

TEST(ProjectStream, OldTextRecords) {
    struct Case { int r; bool rich, wrap, ruler, rotation, offsets; };
    const Case cases[] = {{7999, false, false, false, false, false}, {8001, false, true, true, false, false},
                          {8006, true, true, true, true, false},     {9025, true, true, true, true, true},
                          {10101, true, true, false, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.r);
        Bytes b;
        oldCommon(b, c.r, 4);
        b.wstr("plain");
        if (c.rich) b.wstr("rich").u8(1);
        b.u8(5).font("T", 0, 0, 12, 1).u8(1).u8(0).u8(2).u8(1);
        if (c.wrap) b.u8(0);
        if (c.ruler) b.u8(0).u8(7);
        if (c.wrap) b.f64(1.5).f64(2.5).u8(2);
        if (c.rotation) b.f64(33);
        if (c.offsets) b.f64(4).f64(5);
        const auto img = readOld(record(b));
        const auto& l = *img->layers.layerAs<TextLayer>(0);
        EXPECT_EQ(l.text, "plain");
        EXPECT_EQ(l.richText, c.rich ? "rich" : "");
        EXPECT_EQ(l.enableFormatting, c.rich);
        EXPECT_EQ(l.font.name, "T");
        EXPECT_EQ(l.layout, ielBottom);
        // A stored 0 turns word wrap off; when the byte is absent word wrap stays on.
        EXPECT_EQ(l.wordWrap, !c.wrap);
        if (c.ruler) {
            EXPECT_EQ(l.rulerMode, iermNone) << "a zero first byte leaves the ruler off";
            EXPECT_EQ(l.rulerUnits, 7);
        }
        EXPECT_EQ(l.vertMargin, c.wrap ? 2.5 : 0);
        EXPECT_EQ(l.borderRotate, c.rotation ? 33 : 0);
        EXPECT_EQ(l.textOffsetY, c.offsets ? 5 : 0);
    }
}

TEST(ProjectStream, OldPolylineRecords) {
    struct Case { int r; bool doubles, autoSize, style; };
    const Case cases[] = {{7999, false, false, false}, {8005, false, true, false}, {8006, true, true, false},
                          {12200, true, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.r);
        Bytes b;
        oldCommon(b, c.r, 3);
        b.i32(2);
        if (c.doubles) b.f64(0).f64(0).f64(1000).f64(500);
        else b.i32(0).i32(0).i32(10).i32(10); // pixel offsets in the 10x20 box
        b.u8(1).u8(0);
        if (c.autoSize) b.u8(0);
        if (c.style) b.u8(4);
        const auto img = readOld(record(b));
        const auto& l = *img->layers.layerAs<PolylineLayer>(0);
        ASSERT_EQ(l.points.size(), 2u);
        EXPECT_EQ(l.points[1], QPointF(1000, 500));
        EXPECT_TRUE(l.closed);
        // A stored 0 turns autoSize off; when the byte is absent it stays on.
        EXPECT_EQ(l.autoSize, !c.autoSize);
        EXPECT_EQ(l.lineStyle, c.style ? iegpDashDotDot : iegpSolid);
    }
}

TEST(ProjectStream, OldAngleRecords) {
    for (int r : {8004, 8005, 10209, 10210}) {
        SCOPED_TRACE(r);
        Bytes b;
        oldCommon(b, r, 5);
        // Font, label, decimal places and mode, then the points (0,1), (2,3), (4,5) and the
        // doubles 0..4 for real x, y, width, height and rotation.
        b.font("A", 0, 0, 10, 0).wstr("x").i32(1).u8(1);
        for (int i = 0; i < 6; ++i) b.i32(i);
        for (int i = 0; i < 5; ++i) b.f64(i);
        b.rect(0, 0, 0, 0);
        if (r > 10209) b.f64(45);
        // Angle records older than 8005 are refused with kErrUnexpectedVersion.
        if (r < 8005) {
            EXPECT_EQ(readError(header(1, 10, 20, "") + record(b)), kErrUnexpectedVersion);
            continue;
        }
        const auto img = readOld(record(b));
        const auto& l = *img->layers.layerAs<AngleLayer>(0);
        EXPECT_EQ(l.anglePoints[2], QPoint(4, 5));
        EXPECT_EQ(l.fWasRotate, 4);
        // sweepAngle is stored only after 10209; older records read -999.
        EXPECT_EQ(l.sweepAngle, r > 10209 ? 45.0 : -999.0);
    }
}

TEST(ProjectStream, OldStreamHeaders) {
    Bytes shape;
    oldCommon(shape, 12200, 1);
    shape.u8(3).i32(0);
    const QByteArray rec = record(shape);
    QImage png(7, 6, QImage::Format_RGB32);
    png.fill(Qt::red);
    QByteArray pngBytes;
    QBuffer buf(&pngBytes);
    buf.open(QIODevice::WriteOnly);
    png.save(&buf, "PNG");

    Bytes r6999;
    // Revision 6999 has no canvas size, description or flags after the layer count.
    r6999.raw("IMAGEENLAYERS").i32(6999).i32(-1).i32(1);
    Bytes r7002;
    // Revision 7002 has a thumbnail flag followed directly by a PNG with no length.
    r7002.raw("IMAGEENLAYERS").i32(7002).i32(-1).i32(1).i32(7).i32(6).wstr("d").u8(1).raw(pngBytes);
    Bytes r8001;
    // Revision 8001 puts a length that counts its own four bytes before the PNG, and has no
    // layer-0 flag.
    r8001.raw("IMAGEENLAYERS").i32(8001).i32(-1).i32(1).i32(7).i32(6).wstr("d").u8(1).i32(4 + pngBytes.size()).raw(pngBytes);
    Bytes r9000;
    // Revision 9000 with both flags 0: layer 0 is not stored, so the image's own background stays
    // and the read layer goes above it.
    r9000.raw("IMAGEENLAYERS").i32(9000).i32(-2).i32(1).i32(7).i32(6).wstr("d").u8(0).u8(0);
    struct Case { const char* name; QByteArray bytes; bool thumb; QString description; bool onTop; };
    const Case cases[] = {{"6999", r6999.b + rec, false, "", false},
                          {"7002 PNG without length", r7002.b + rec, true, "d", false},
                          {"8001 no layer-0 flag", r8001.b + rec, true, "d", false},
                          {"9000 layer 0 not stored", r9000.b + rec, false, "d", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Image img(3, 3);
        ProjectReadOptions opt;
        opt.decodeThumbnail = true;
        const ProjectVersionInfo info = readStream(c.bytes, img, opt);
        EXPECT_EQ(info.hasThumbnail, c.thumb);
        if (c.thumb) { EXPECT_EQ(info.thumbnail.size(), QSize(7, 6)); }
        EXPECT_EQ(img.io.description, c.description);
        ASSERT_EQ(img.layers.count(), c.onTop ? 2 : 1);
        EXPECT_EQ(img.layers.layer(c.onTop ? 1 : 0).kind(), ielkShape);
        // info.end must reach the end of the data in every layout.
        EXPECT_EQ(info.end, c.bytes.size());
    }
}

TEST(ProjectStream, ModificationTimeIsDaysSince1899) {
    // The epoch is 30 December 1899, midnight, so 31 December at 06:00 is 1.25 days after it.
    EXPECT_DOUBLE_EQ(toDaysSince1899(QDateTime(QDate(1899, 12, 31), QTime(6, 0))), 1.25);
    EXPECT_DOUBLE_EQ(toDaysSince1899(QDateTime(QDate(2000, 1, 1), QTime(12, 0))), 36526.5);
    EXPECT_EQ(fromDaysSince1899(36526.5), QDateTime(QDate(2000, 1, 1), QTime(12, 0)));
    EXPECT_FALSE(fromDaysSince1899(1e300).isValid());
}

TEST(ProjectStream, ExtremeRectanglesAreClamped) {
    Bytes b;
    oldCommon(b, 12200, 1);
    b.u8(0).i32(0);
    QByteArray rec = record(b);
    // Size, revision, kind, GUID, width, height, three flags, transparency, two doubles, x and y
    // put the client box at byte 67.
    const qsizetype box = 4 + 4 + 4 + 16 + 4 + 4 + 3 + 4 + 8 + 8 + 4 + 4; // client area box
    for (int i = 0; i < 4; ++i)
        qToLittleEndian(int32_t(i % 2 ? INT32_MAX : INT32_MIN), rec.data() + box + 4 * i);
    const auto img = readOld(rec);
    const QRect r = img->layers.layer(0).clientAreaBox;
    EXPECT_EQ(r.left(), -(1 << 29));
    EXPECT_EQ(r.top(), 1 << 29);
    EXPECT_EQ(qint64(r.width()), 0) << "right was clamped to the same bound";
}

// Offsets in a record written by oldCommon at revision 12200.
enum CommonOffset : qsizetype {
    // Width and height follow the 28-byte prefix; posX at 59 = 36 + 3 flags + 4 transparency + 16
    // for the two doubles.
    kAtWidth = 28, kAtHeight = 32, kAtPosX = 59, kAtPosY = 63, kAtFeathering = 138, kAtBorderWidth = 165,
    kAtShadowRadius = 179, kAtShadowOffsetX = 187, kAtShadowIntensity = 203, kAtGlowRadius = 211,
};

// A complete 280-byte shape record at revision 12200, changed in place by the optional patch.
QByteArray shapeRecord(const std::function<void(QByteArray&)>& patch = {}) {
    Bytes b;
    oldCommon(b, 12200, 1);
    b.u8(0).i32(0);
    QByteArray rec = record(b);
    if (patch) patch(rec);
    return rec;
}

void putI32(QByteArray& rec, qsizetype at, int32_t v) { qToLittleEndian(v, rec.data() + at); }
void putF64(QByteArray& rec, qsizetype at, double d) {
    uint64_t v;
    std::memcpy(&v, &d, 8);
    qToLittleEndian(v, rec.data() + at);
}

// A layer beyond what the renderer takes is read with its values clamped; the document then
// flattens without error.
TEST(ProjectStream, HostileLayerValuesAreClampedWhenRead) {
    // The first, untouched record is layer 0; only layer 1 carries the patched values, and
    // flattening must then give the 10x20 canvas without throwing.
    ASSERT_EQ(shapeRecord().size(), 280) << "the offsets above follow oldCommon";
    struct Case {
        const char* name;
        std::function<void(QByteArray&)> patch;
        std::function<void(const Layer&)> expect;
    };
    const Case cases[] = {
        {"displayed 2,000,000 wide", [](QByteArray& r) { putI32(r, kAtWidth, 2'000'000); },
         [](const Layer& l) { EXPECT_EQ(l.width, kMaxDimension); }},
        {"height -2^31", [](QByteArray& r) { putI32(r, kAtHeight, INT32_MIN); },
         [](const Layer& l) { EXPECT_EQ(l.height, 0); }},
        {"position -2^31, 2^31 - 1",
         [](QByteArray& r) { putI32(r, kAtPosX, INT32_MIN); putI32(r, kAtPosY, INT32_MAX); },
         [](const Layer& l) { EXPECT_EQ(l.posX, -kMaxLayerPosition); EXPECT_EQ(l.posY, kMaxLayerPosition); }},
        {"feathering 2^31 - 1", [](QByteArray& r) { putI32(r, kAtFeathering, INT32_MAX); },
         [](const Layer& l) { EXPECT_EQ(l.alphaEdgeFeathering, kMaxFeathering); }},
        {"border width 2^31 - 1", [](QByteArray& r) { putI32(r, kAtBorderWidth, INT32_MAX); },
         [](const Layer& l) { EXPECT_EQ(l.borderWidth, kMaxStrokeWidth); }},
        {"shadow radius 1e20, offset -1e300, intensity -5",
         [](QByteArray& r) { putF64(r, kAtShadowRadius, 1e20); putF64(r, kAtShadowOffsetX, -1e300); putI32(r, kAtShadowIntensity, -5); },
         [](const Layer& l) {
             EXPECT_EQ(l.softShadow.radius, kMaxEffectRadius);
             EXPECT_EQ(l.softShadow.offsetX, -kMaxDimension);
             EXPECT_EQ(l.softShadow.intensity, 0);
         }},
        {"glow radius 1e20", [](QByteArray& r) { putF64(r, kAtGlowRadius, 1e20); },
         [](const Layer& l) { EXPECT_EQ(l.innerGlow.radius, kMaxEffectRadius); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Image img;
        // A negative height clamps to 0, a negative intensity to 0, and an offset of -1e300 to
        // -kMaxDimension.
        readStream(header(2, 10, 20, "") + shapeRecord() + shapeRecord(c.patch), img);
        ASSERT_EQ(img.layers.count(), 2);
        c.expect(img.layers.layer(1));
        Bitmap flat;
        EXPECT_NO_THROW(flat = flatten(img.layers));
        EXPECT_EQ(flat.size(), QSize(10, 20));
    }
}

TEST(ProjectStream, ACanvasBeyondTheDocumentBudgetIsRefusedBeforeDrawing) {
    // A 2,000,000 x 2,000,000 layer on a 10x20 canvas must be refused while reading, with "limit"
    // in the message.
    const QByteArray huge = shapeRecord([](QByteArray& r) {
        putI32(r, kAtWidth, 2'000'000);
        putI32(r, kAtHeight, 2'000'000);
    });
    const QString error = readError(header(1, 10, 20, "") + huge);
    EXPECT_TRUE(error.contains("limit")) << error.toStdString();
    // Opening the project through the command-line tool's path gives the same message.
    QTemporaryDir dir;
    const QString path = dir.filePath("huge.kvlo");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(header(1, 10, 20, "") + huge);
    f.close();
    const ProjectContents c = readProject(path);
    EXPECT_TRUE(c.error.contains("limit")) << c.error.toStdString();
    EXPECT_TRUE(c.versions.empty());
}

TEST(ProjectStream, LayerCountAndPixelMemoryHaveLimits) {
    // The bytes for that many record prefixes are there: the count is not a lie, only too large.
    const QString many = readError(header(kMaxLayers + 1, 10, 20, "") + QByteArray(28 * (kMaxLayers + 1), '\0'));
    EXPECT_TRUE(many.contains(QString("at most %1").arg(kMaxLayers))) << many.toStdString();

    // 600 x 600 RGB pixels, zlib-compressed: inflated straight into the bitmap, 1.1 MB.
    Bitmap b(600, 600, PixelFormat::ie24RGB);
    QByteArray raw(qsizetype(rawBitmapSize(b)), '\0');
    encodeRawBitmap(b, {}, reinterpret_cast<uint8_t*>(raw.data()));
    const QByteArray project = imageRecord(-1, qCompress(raw).mid(4), true);
    EXPECT_TRUE(readError(project).isEmpty());
    setDocumentBudget(1u << 20);
    const QString over = readError(project);
    // The budget setting outlives this test, so it is put back before the assertion can stop the
    // test.
    setDocumentBudget(kDefaultDocumentBudget);
    EXPECT_TRUE(over.contains("limit of 1 MB per document")) << over.toStdString();

    // A PNG payload is held to the same decode budget as a PNG file: 16384 x 16384 in 90 bytes.
    QByteArray png;
    {
        QBuffer buf(&png);
        buf.open(QIODevice::WriteOnly);
        ASSERT_TRUE(QImage(4, 4, QImage::Format_RGB32).save(&buf, "png"));
    }
    // Width and height sit big-endian at 16 and 20 in the IHDR chunk; its CRC over type and data
    // (17 bytes from 12) is rewritten at 29, so the PNG stays well-formed.
    qToBigEndian(uint32_t(16384), png.data() + 16);
    qToBigEndian(uint32_t(16384), png.data() + 20);
    qToBigEndian(uint32_t(crc32(0, reinterpret_cast<const Bytef*>(png.constData() + 12), 17)), png.data() + 29);
    const QString bomb = readError(imageRecord(8, png, false));
    EXPECT_TRUE(bomb.contains("MB to decode")) << bomb.toStdString();
}

// Inputs the fuzzer found faulty stay here as regression cases.
TEST(ProjectStream, FuzzRegressionsFailCleanly) {
    // Reads each .bin fixture as up to four versions one after another into the same Image; an
    // ImagingError ends that file, while any other exception or a crash fails the test.
    const QDir dir(kv::test::testFixturesDir() + "/projectstream");
    const QStringList files = dir.entryList({"*.bin"}, QDir::Files);
    for (const QString& name : files) {
        SCOPED_TRACE(name.toStdString());
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        size_t offset = 0;
        Image img;
        // The loop also stops once the offset reaches the end of the bytes.
        for (int v = 0; v < 4 && offset < size_t(bytes.size()); ++v) {
            try {
                readVersionStream(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()),
                                  offset, img, {});
            } catch (const ImagingError&) {
                break;
            }
        }
    }
}

// Writes the fuzzer's seed corpus when KV_WRITE_FUZZ_CORPUS names a folder; always checks that
// the samples read back.
TEST(ProjectStream, SampleDocumentsForTheFuzzCorpus) {
    // The samples are each kind above a zlib image layer, a version with a thumbnail, a
    // two-version file mixing PNG and raw payloads, and an old-revision line record.
    std::vector<std::pair<QString, QByteArray>> samples;
    for (const auto& c : kindCases()) {
        Image img;
        img.layers.add(tinyImageLayer(-1));
        img.layers.add(c.make());
        samples.emplace_back(QString("kind_%1.kvlo").arg(c.name), writeStream(img));
    }
    Image thumb(24, 12);
    thumb.layers.background()->bitmap.fill(qRgb(1, 100, 200));
    samples.emplace_back("thumbnail.kvlo", writeStream(thumb));
    Image png;
    png.layers.add(tinyImageLayer(8));
    png.layers.add(tinyImageLayer(-2));
    samples.emplace_back("png_and_raw.kvlo", writeStream(png) + writeStream(png));
    Bytes oldLine;
    oldCommon(oldLine, 7500, 2);
    // At 7500 the line's ruler bytes (1, 5) come last, as in the 7500 case of OldLineRecords.
    oldLine.i32(0xff).i32(3).i32(0).font("F", 0, 0, -9, 0).wstr("l").u8(2).u8(1).u8(0).u8(0).i32(8).u8(1).u8(2).u8(1).u8(5);
    samples.emplace_back("old_line.kvlo", header(1, 10, 20, "") + record(oldLine));

    const QString out = qEnvironmentVariable("KV_WRITE_FUZZ_CORPUS");
    for (const auto& [name, bytes] : samples) {
        EXPECT_TRUE(readError(bytes).isEmpty()) << name.toStdString();
        // Each sample must read without error; files are written only when the variable names a
        // folder.
        if (out.isEmpty()) continue;
        QFile f(QDir(out).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
}

} // namespace
