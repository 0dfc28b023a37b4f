/*
 * Holds the parameter model all effects share and runs effects on bitmaps and images. Subclass
 * constructors declare parameters through the add helpers, which check names and choice keys and
 * store each checked default as the current value, keeping m_params and m_values the same length
 * and order. Every stored value has passed checked(), whether it came from a default, set(),
 * setChoice() or readParams(). apply() clips the region and calls the subclass's run();
 * runConverted() lets run() work in another pixel format; applyEffect() wraps apply() in the
 * image's Processor and takes back the undo entry on abort.
 */
#include "imaging/effects/imageeffect.h"

#include "imaging/image.h"
#include "imaging/proc/processor.h"

#include <cmath>

namespace kv::imaging {

namespace {

// Type names used in the error messages of checked() and get().
QString typeName(ParamType t) {
    switch (t) {
    case ParamType::Int: return QStringLiteral("integer");
    case ParamType::Double: return QStringLiteral("number");
    case ParamType::Bool: return QStringLiteral("true/false");
    case ParamType::Color: return QStringLiteral("colour");
    case ParamType::Choice: return QStringLiteral("choice");
    case ParamType::Points: return QStringLiteral("point list");
    case ParamType::String: return QStringLiteral("text");
    }
    return {};
}

// The variant alternative each type keeps its value in.
size_t alternativeOf(ParamType t) {
    // Indices follow the order of ParamValue's alternatives (int, double, bool, QColor, PointList,
    // QString); Int and Choice share 0 because a choice stores its key's index.
    switch (t) {
    case ParamType::Int:
    case ParamType::Choice: return 0;
    case ParamType::Double: return 1;
    case ParamType::Bool: return 2;
    case ParamType::Color: return 3;
    case ParamType::Points: return 4;
    case ParamType::String: return 5;
    }
    return 0;
}

// ASCII only: a letter first, then letters, digits or '_'. "gamma_2" passes; "2x", "my-key" and ""
// fail. The ASCII limit matters because isLetter() alone would also accept a letter like "é".
bool isIdentifier(const QString& s) {
    if (s.isEmpty() || !s[0].isLetter() || s[0].unicode() > 127) return false;
    for (QChar c : s)
        if (c.unicode() > 127 || !(c.isLetterOrNumber() || c == QLatin1Char('_'))) return false;
    return true;
}

// Each failed check in this file throws an ImagingError; readParams() catches those coming from
// set() and turns them into its message.
[[noreturn]] void fail(const QString& msg) { throw ImagingError(msg.toStdString()); }

// Returns the value to store, or throws with the reason.
ParamValue checked(const EffectParam& p, const ParamValue& v) {
    // An int given for a number is taken as that number: set("radius", 2) reads naturally.
    if (p.type == ParamType::Double && v.index() == 0) return checked(p, double(std::get<int>(v)));
    // Apart from the int-for-double case above, the alternative must match exactly: a double for
    // an Int parameter, e.g. set("count", 2.0), throws.
    if (v.index() != alternativeOf(p.type))
        fail(QStringLiteral("Parameter '%1' takes a %2").arg(p.name, typeName(p.type)));
    // Written as a negated range test so a NaN, which fails both comparisons, counts as out of
    // range.
    const auto outOfRange = [&](double x) { return !(x >= p.minimum && x <= p.maximum); };
    switch (p.type) {
    case ParamType::Int:
        // Bounds are inclusive: with 0..100, 100 passes and 101 throws.
        if (outOfRange(std::get<int>(v)))
            fail(QStringLiteral("Parameter '%1' must be between %2 and %3").arg(p.name).arg(p.minimum).arg(p.maximum));
        return v;
    case ParamType::Double:
        if (!std::isfinite(std::get<double>(v)) || outOfRange(std::get<double>(v)))
            fail(QStringLiteral("Parameter '%1' must be between %2 and %3").arg(p.name).arg(p.minimum).arg(p.maximum));
        return v;
    case ParamType::Choice:
        // A Choice is checked against its key list; its minimum and maximum stay 0 and are not
        // read.
        if (std::get<int>(v) < 0 || std::get<int>(v) >= p.choices.size())
            fail(QStringLiteral("Parameter '%1' has no choice %2").arg(p.name).arg(std::get<int>(v)));
        return v;
    case ParamType::Color: {
        const QColor& c = std::get<QColor>(v);
        if (!c.isValid()) fail(QStringLiteral("Parameter '%1' needs a valid colour").arg(p.name));
        // Rebuilt from the 8-bit ARGB value, so a colour given in another spec, HSV say, is stored
        // as plain RGB and operator== compares like with like.
        return QColor::fromRgba(c.rgba());
    }
    case ParamType::Points:
        // Both coordinates of each point share one minimum and maximum.
        for (const QPointF& pt : std::get<PointList>(v))
            if (!std::isfinite(pt.x()) || !std::isfinite(pt.y()) || outOfRange(pt.x()) || outOfRange(pt.y()))
                fail(QStringLiteral("Points of '%1' must lie between %2 and %3").arg(p.name).arg(p.minimum).arg(p.maximum));
        return v;
    case ParamType::Bool:
    case ParamType::String: return v;
    }
    return v;
}

} // namespace

// ---- parameters ---------------------------------------------------------------------------------
void ImageEffect::add(EffectParam p) {
    // An invalid name or one already declared is rejected, so indexOf() finds at most one
    // parameter per name.
    if (!isIdentifier(p.name) || indexOf(p.name) >= 0)
        fail(QStringLiteral("Invalid or repeated parameter name '%1'").arg(p.name));
    for (const QString& k : p.choices)
        if (!isIdentifier(k)) fail(QStringLiteral("Invalid choice key '%1'").arg(k));
    // The default is checked like any set() value, so a default outside its own range throws while
    // the subclass is being constructed.
    p.defaultValue = checked(p, p.defaultValue);
    m_values.push_back(p.defaultValue);
    m_params.push_back(std::move(p));
}

void ImageEffect::addInt(const QString& name, int def, int minimum, int maximum) {
    // Int bounds are kept as doubles in EffectParam; every int converts exactly.
    add({name, ParamType::Int, def, double(minimum), double(maximum), {}});
}
void ImageEffect::addDouble(const QString& name, double def, double minimum, double maximum) {
    add({name, ParamType::Double, def, minimum, maximum, {}});
}
// Bool, Color and String have no range; their 0, 0 bounds are never read.
void ImageEffect::addBool(const QString& name, bool def) { add({name, ParamType::Bool, def, 0, 0, {}}); }
void ImageEffect::addColor(const QString& name, const QColor& def) { add({name, ParamType::Color, def, 0, 0, {}}); }
void ImageEffect::addChoice(const QString& name, const QStringList& keys, int def) {
    // The default index is checked against keys, so with an empty key list addChoice() always
    // throws.
    add({name, ParamType::Choice, def, 0, 0, keys});
}
void ImageEffect::addPoints(const QString& name, const PointList& def, double minimum, double maximum) {
    add({name, ParamType::Points, def, minimum, maximum, {}});
}
void ImageEffect::addString(const QString& name, const QString& def) { add({name, ParamType::String, def, 0, 0, {}}); }

// Linear search over the declared names; -1 when absent, which callers either turn into fail() or,
// like param(), into nullptr.
int ImageEffect::indexOf(const QString& name) const {
    for (size_t i = 0; i < m_params.size(); ++i)
        if (m_params[i].name == name) return int(i);
    return -1;
}

const EffectParam* ImageEffect::param(const QString& name) const {
    const int i = indexOf(name);
    return i < 0 ? nullptr : &m_params[size_t(i)];
}

// Throws on an unknown name, where param() returns nullptr.
const ParamValue& ImageEffect::value(const QString& name) const {
    const int i = indexOf(name);
    if (i < 0) fail(QStringLiteral("Effect '%1' has no parameter '%2'").arg(id(), name));
    return m_values[size_t(i)];
}

// Checks the declared type, not only the variant alternative, so intValue() on a Choice throws
// even though both store an int.
template <class T> T ImageEffect::get(const QString& name, ParamType t) const {
    const int i = indexOf(name);
    if (i < 0 || m_params[size_t(i)].type != t)
        fail(QStringLiteral("Effect '%1' has no %2 parameter '%3'").arg(id(), typeName(t), name));
    return std::get<T>(m_values[size_t(i)]);
}

// The template is defined in this file, so each type used by the header's inline accessors is
// instantiated here.
template int ImageEffect::get<int>(const QString&, ParamType) const;
template double ImageEffect::get<double>(const QString&, ParamType) const;
template bool ImageEffect::get<bool>(const QString&, ParamType) const;
template QColor ImageEffect::get<QColor>(const QString&, ParamType) const;
template PointList ImageEffect::get<PointList>(const QString&, ParamType) const;
template QString ImageEffect::get<QString>(const QString&, ParamType) const;

// choiceIndex() has already thrown for an unknown or non-Choice name, so indexOf() below is never
// -1.
QString ImageEffect::choiceKey(const QString& name) const {
    const int k = choiceIndex(name);
    return m_params[size_t(indexOf(name))].choices.at(k);
}

// Stores what checked() returns, which may differ from v: an int for a Double becomes a double,
// and a colour is normalised.
void ImageEffect::set(const QString& name, const ParamValue& v) {
    const int i = indexOf(name);
    if (i < 0) fail(QStringLiteral("Effect '%1' has no parameter '%2'").arg(id(), name));
    m_values[size_t(i)] = checked(m_params[size_t(i)], v);
}

// Turns a key into its index; set() then checks that index once more.
void ImageEffect::setChoice(const QString& name, const QString& key) {
    const EffectParam* p = param(name);
    if (!p || p->type != ParamType::Choice) fail(QStringLiteral("Effect '%1' has no choice parameter '%2'").arg(id(), name));
    const int k = p->choices.indexOf(key);
    if (k < 0) fail(QStringLiteral("Parameter '%1' has no choice '%2'").arg(name, key));
    set(name, k);
}

// The defaults were checked by add(), so they are copied back without another check.
void ImageEffect::resetToDefaults() {
    for (size_t i = 0; i < m_params.size(); ++i) m_values[i] = m_params[i].defaultValue;
}

bool ImageEffect::operator==(const ImageEffect& o) const { return id() == o.id() && m_values == o.m_values; }

// ---- applying -----------------------------------------------------------------------------------
bool ImageEffect::apply(Bitmap& bmp, const QRect& region, Progress* progress) const {
    // Clipping first means run() always gets a non-empty region inside the bitmap; a null bitmap
    // or a region wholly outside returns true with nothing done.
    const QRect r = region.intersected(bmp.rect());
    if (bmp.isNull() || r.isEmpty()) return true;
    const PixelFormat format = bmp.format();
    const bool ok = run(bmp, r, progress);
    // Debug builds check that run() left the pixel format unchanged; the void cast avoids an
    // unused-variable warning when the assertion compiles away.
    Q_ASSERT(bmp.format() == format);
    (void)format;
    return ok;
}

// A palette (ie8p) bitmap is converted whole, the effect applied to `region` in the wide copy, and
// the result converted back to replace bmp; other formats copy only the region, convert it, apply
// to all of it and draw it back at the region's corner. On abort bmp is untouched, since only the
// copy was changed.
bool ImageEffect::runConverted(Bitmap& bmp, const QRect& region, PixelFormat work, Progress* progress) const {
    Q_ASSERT(work != bmp.format());
    if (bmp.format() == PixelFormat::ie8p) {
        Bitmap wide = bmp.convertedTo(work);
        if (!apply(wide, region, progress)) return false;
        bmp = wide.convertedTo(PixelFormat::ie8p);
        return true;
    }
    Bitmap part = bmp.copy(region).convertedTo(work);
    if (!apply(part, part.rect(), progress)) return false;
    bmp.draw(part.convertedTo(bmp.format()), region.x(), region.y());
    return true;
}

// The undo count and the modified flag are saved first so an aborted run can be rolled back.
// Inside the Processor callback the effect runs over the whole bitmap it is handed, and on abort
// the pixels are put back from the copy taken before.
bool applyEffect(Image& img, const ImageEffect& effect, const QString& caption, Progress* progress, bool recordUndo) {
    Processor proc(img);
    proc.setAutoUndo(recordUndo);
    const int undoBefore = img.history.undoCount();
    const bool wasModified = img.modified;
    bool completed = true;
    const bool applied = proc.apply(caption, [&](Bitmap& pixels, const QRect&) {
        const Bitmap before = pixels; // shares the pixels; the undo entry shares them too
        completed = effect.apply(pixels, pixels.rect(), progress);
        if (!completed) pixels = before;
    });
    if (applied && !completed) {
        // Nothing changed after all: drop the entry this run recorded.
        if (img.history.undoCount() > undoBefore) {
            img.history.undo(img);
            // Otherwise the undone change would sit on the redo stack and could be reapplied.
            img.history.clearRedo();
        }
        img.modified = wasModified;
    }
    return applied && completed;
}

} // namespace kv::imaging
