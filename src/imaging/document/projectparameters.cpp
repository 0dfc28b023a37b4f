/*
 * Writes an Image's version name, aspect-ratio lock, snap-to-grid flag, grid cell size and
 * horizontal DPI as one semicolon-separated key=value text, and reads such text back into an Image
 * key by key. valueOf finds a key's value and toBool reads the Boolean forms. The storable-name
 * helpers find or replace the characters that would end a value early.
 */
#include "imaging/document/projectparameters.h"

#include <algorithm>
#include <optional>

namespace kv::imaging {

namespace {
// A key counts only at the start of the text or right after a ";": a version named "xDPI=5"
// must not set the resolution.
std::optional<QString> valueOf(const QString& text, const QString& key) {
    const QString needle = key + QLatin1Char('=');
    int at = text.indexOf(needle);
    while (at > 0 && text.at(at - 1) != QLatin1Char(';')) at = text.indexOf(needle, at + 1);
    if (at < 0) return std::nullopt;
    // Example: in "VersionName=xDPI=5;DPI=300;" the first "DPI=" follows "x" and is skipped, the
    // next follows ";" at 19, so start = 19 + 4 = 23 and the value runs to the ";" at 26, giving
    // "300"; a last key with no ";" takes the rest of the text.
    const int start = at + int(key.size()) + 1;
    const int end = text.indexOf(QLatin1Char(';'), start);
    return text.mid(start, end < 0 ? -1 : end - start);
}

// The string-to-Boolean rules of project files: numbers (0 false, any other true) and words.
std::optional<bool> toBool(const QString& s) {
    bool ok = false;
    // Any integer counts, so the -1 that projectParametersText writes for a set snapToGrid reads
    // back as true; "yes" or an empty value give nullopt and leave the setting alone.
    const long long n = s.trimmed().toLongLong(&ok);
    if (ok) return n != 0;
    if (s.trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return true;
    if (s.trimmed().compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) return false;
    return std::nullopt;
}
} // namespace

// Only dpiX is written, rounded to an integer; applyProjectParameters sets dpiY to the same
// number.
QString projectParametersText(const Image& img) {
    return QStringLiteral("VersionName=%1;LockAspectRatio=%2;SnapToGrid=%3;GridCellSize=%4;DPI=%5;")
        .arg(img.versionName)
        .arg(int(img.options.aspectRatio))
        .arg(img.options.snapToGrid ? -1 : 0)
        .arg(img.options.gridCellSize)
        .arg(qRound(img.io.dpiX));
}

void applyProjectParameters(const QString& d, Image& img) {
    if (auto v = valueOf(d, QStringLiteral("VersionName"))) img.versionName = *v;
    bool ok = false;
    if (auto v = valueOf(d, QStringLiteral("LockAspectRatio"))) {
        const int m = v->toInt(&ok);
        // A number outside the enum's range is ignored rather than cast.
        if (ok && m >= iearDisabled && m <= iearLayerDefaultOnCornerGrip)
            img.options.aspectRatio = TIELayerAspectRatio(m);
    }
    if (auto v = valueOf(d, QStringLiteral("SnapToGrid")))
        if (auto b = toBool(*v)) img.options.snapToGrid = *b;
    if (auto v = valueOf(d, QStringLiteral("GridCellSize"))) {
        const int n = v->toInt(&ok);
        if (ok) img.options.gridCellSize = n;
    }
    if (auto v = valueOf(d, QStringLiteral("DPI"))) {
        const int n = v->toInt(&ok);
        if (ok && n > 0) img.io.dpiX = img.io.dpiY = n;
    }
}

namespace {
// Other_Control covers line feed and carriage return, so a storable name cannot split the
// parameter text across lines.
bool unstorable(QChar c) { return c == QLatin1Char(';') || c.category() == QChar::Other_Control; }
} // namespace

bool isStorableVersionName(const QString& name) { return std::none_of(name.begin(), name.end(), unstorable); }

QString storableVersionName(QString name) {
    std::replace_if(name.begin(), name.end(), unstorable, QLatin1Char('_'));
    return name;
}

} // namespace kv::imaging
