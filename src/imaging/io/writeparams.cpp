/*
 * Keeps one table of named write parameters, each pairing a getter and a validating setter on a
 * WriteParams member. Text export, import and the list of names all walk that table, so its order
 * is the file order. The file is a bracketed header line followed by one Name=Value line per
 * entry.
 */
#include "imaging/io/writeparams.h"

#include <QFile>
#include <QSaveFile>
#include <functional>

namespace kv::imaging {

namespace {

// get renders the member as file text; set parses a value, stores it only when it is valid and
// returns whether it did.
struct Param {
    const char* name;
    std::function<QString(const WriteParams&)> get;
    std::function<bool(WriteParams&, const QString&)> set;
};

// A non-numeric or out-of-range value leaves the member unchanged; for example, "101" for
// JPEG_Quality (1..100) is refused.
Param intParam(const char* name, int WriteParams::*m, int lo, int hi) {
    return {name, [m](const WriteParams& p) { return QString::number(p.*m); },
            [m, lo, hi](WriteParams& p, const QString& v) {
                bool ok = false;
                const int i = v.toInt(&ok);
                if (!ok || i < lo || i > hi) return false;
                p.*m = i;
                return true;
            }};
}

// Reads True or False in any letter case, or 1 and 0; always writes True or False.
Param boolParam(const char* name, bool WriteParams::*m) {
    return {name, [m](const WriteParams& p) { return QString(p.*m ? "True" : "False"); },
            [m](WriteParams& p, const QString& v) {
                if (v.compare("True", Qt::CaseInsensitive) == 0 || v == "1") p.*m = true;
                else if (v.compare("False", Qt::CaseInsensitive) == 0 || v == "0") p.*m = false;
                else return false;
                return true;
            }};
}

// Values are stored by their position in `values`, so the list must follow the enumerator order:
// "Deflate" is index 2, which is TiffCompression::Deflate. Names match case-sensitively, and an
// ordinal past the list is written as an empty value.
template <class E>
Param enumParam(const char* name, E WriteParams::*m, QStringList values) {
    return {name, [m, values](const WriteParams& p) { return values.value(int(p.*m)); },
            [m, values](WriteParams& p, const QString& v) {
                const int i = values.indexOf(v);
                if (i < 0) return false;
                p.*m = E(i);
                return true;
            }};
}

const std::vector<Param>& params() {
    // Built once, on first use; C++ makes the initialisation of a function-local static
    // thread-safe.
    static const std::vector<Param> list = {
        intParam("JPEG_Quality", &WriteParams::JPEG_Quality, 1, 100),
        boolParam("JPEG_Progressive", &WriteParams::JPEG_Progressive),
        boolParam("JPEG_OptimalHuffman", &WriteParams::JPEG_OptimalHuffman),
        enumParam("TIFF_Compression", &WriteParams::TIFF_Compression,
                  {"None", "LZW", "Deflate", "PackBits", "JPEG", "CCITTG4"}),
        intParam("TIFF_JPEGQuality", &WriteParams::TIFF_JPEGQuality, 1, 100),
        intParam("PNG_Compression", &WriteParams::PNG_Compression, 0, 9),
        boolParam("PNG_Interlaced", &WriteParams::PNG_Interlaced),
        boolParam("GIF_Interlaced", &WriteParams::GIF_Interlaced),
        intParam("GIF_Colors", &WriteParams::GIF_Colors, 2, 256),
        enumParam("BMP_Compression", &WriteParams::BMP_Compression, {"None", "RLE"}),
        enumParam("PCX_Compression", &WriteParams::PCX_Compression, {"None", "RLE"}),
        boolParam("TGA_Compressed", &WriteParams::TGA_Compressed),
        {"J2000_Rate", [](const WriteParams& p) { return QString::number(p.J2000_Rate, 'g', 17); },
         [](WriteParams& p, const QString& v) {
             bool ok = false;
             const double d = v.toDouble(&ok); // C locale: the file is the same on every system
             // Written as a negation so that NaN, which fails every comparison, is refused too.
             if (!ok || !(d > 0 && d <= 1)) return false;
             p.J2000_Rate = d;
             return true;
         }},
        enumParam("PDF_PaperSize", &WriteParams::PDF_PaperSize,
                  {"Image", "A4", "A3", "A5", "Letter", "Legal", "Tabloid"}),
        boolParam("PDF_Landscape", &WriteParams::PDF_Landscape),
    };
    return list;
}

// Written as the first line; fromText skips every line starting with '[', so the header is not
// checked on reading.
constexpr char kHeader[] = "[Kavelio write parameters 1]";

} // namespace

QStringList WriteParams::names() {
    QStringList out;
    for (const Param& p : params()) out << p.name;
    return out;
}

QString WriteParams::toText() const {
    QString out = QString::fromLatin1(kHeader) + '\n';
    for (const Param& p : params()) out += QString::fromLatin1(p.name) + '=' + p.get(*this) + '\n';
    return out;
}

void WriteParams::fromText(const QString& text, QStringList* problems) {
    const auto& list = params();
    // A name given twice ends with the value of its last valid line.
    for (QString line : text.split('\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith('[') || line.startsWith('#') || line.startsWith(';')) continue;
        const int eq = line.indexOf('=');
        // Without '=' the whole line is the name, and a known name then reports a bad, empty
        // value.
        const QString name = line.left(eq).trimmed();
        const QString value = eq < 0 ? QString() : line.mid(eq + 1).trimmed();
        auto it = std::find_if(list.begin(), list.end(), [&](const Param& p) { return name == p.name; });
        if (it == list.end()) {
            if (problems) *problems << QStringLiteral("unknown parameter \"%1\"").arg(name);
            continue;
        }
        if (eq < 0 || !it->set(*this, value)) {
            if (problems) *problems << QStringLiteral("bad value \"%1\" for %2").arg(value, name);
        }
    }
}

bool WriteParams::saveFile(const QString& path) const {
    // QSaveFile writes to a temporary file and replaces `path` only when commit succeeds, so a
    // failed save leaves the old file in place.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    f.write(toText().toUtf8());
    return f.commit();
}

bool WriteParams::loadFile(const QString& path, QStringList* problems) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    // A parameter file is a few hundred bytes; anything huge is not ours.
    if (f.size() > (1 << 20)) return false;
    fromText(QString::fromUtf8(f.readAll()), problems);
    return true;
}

} // namespace kv::imaging
