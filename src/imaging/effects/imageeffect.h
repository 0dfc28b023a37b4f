#pragma once
#include "imaging/bitmap/bitmap.h"
#include "imaging/proc/progress.h"

#include <QColor>
#include <QList>
#include <QPointF>
#include <QRect>
#include <QString>
#include <QStringList>
#include <memory>
#include <variant>
#include <vector>

namespace kv::imaging {

class Image;

enum class ParamType { Int, Double, Bool, Color, Choice, Points, String };

// Control points of a curve.
using PointList = QList<QPointF>;
// A parameter value. A Choice holds the index of the chosen key in an int.
using ParamValue = std::variant<int, double, bool, QColor, PointList, QString>;

// One typed parameter of an effect, as a dialog and the text form see it.
struct EffectParam {
    QString name;          // identifier in the text form: a letter, then letters, digits, '_'
    ParamType type = ParamType::Int;
    ParamValue defaultValue;
    double minimum = 0;    // Int and Double; Points: both coordinates
    double maximum = 0;
    QStringList choices;   // Choice: stable keys, written in the text form
};

// One adjustment or filter with its parameters. Subclasses declare their parameters in the
// constructor and implement run(); the rest (values, checks, text form, copying) lives here.
//
// The text form is one line: the id, then name=value for every parameter in declared order
// (docs/effects.md has the grammar). Presets store one such line per effect.
class ImageEffect {
public:
    virtual ~ImageEffect() = default;

    // Stable identifier, e.g. "negative"; the registry knows the effect by it.
    virtual QString id() const = 0;
    virtual std::unique_ptr<ImageEffect> clone() const = 0;

    const std::vector<EffectParam>& params() const { return m_params; }
    const EffectParam* param(const QString& name) const;

    // Throws ImagingError for an unknown name.
    const ParamValue& value(const QString& name) const;
    int intValue(const QString& name) const { return get<int>(name, ParamType::Int); }
    double doubleValue(const QString& name) const { return get<double>(name, ParamType::Double); }
    bool boolValue(const QString& name) const { return get<bool>(name, ParamType::Bool); }
    QColor colorValue(const QString& name) const { return get<QColor>(name, ParamType::Color); }
    int choiceIndex(const QString& name) const { return get<int>(name, ParamType::Choice); }
    QString choiceKey(const QString& name) const;
    PointList pointsValue(const QString& name) const { return get<PointList>(name, ParamType::Points); }
    QString stringValue(const QString& name) const { return get<QString>(name, ParamType::String); }

    // Throws ImagingError for an unknown name, a value of the wrong type or out of range (doubles
    // must be finite, colours valid). Colours are kept as 8-bit ARGB.
    void set(const QString& name, const ParamValue& v);
    void setChoice(const QString& name, const QString& key);
    void resetToDefaults();

    // Same id and equal values.
    bool operator==(const ImageEffect& o) const;
    bool operator!=(const ImageEffect& o) const { return !(*this == o); }

    QString toString() const;
    // Reads the name=value part of a line (everything after the id) into this effect; parameters
    // not named keep their defaults. Returns false with a message on a damaged text.
    bool readParams(QStringView text, QString* error);

    // Changes the pixels of `region` (clipped to the bitmap) in place. The pixel format, the
    // palette's size and the alpha plane are kept. Returns false when `progress` was aborted;
    // the region may then be partly changed.
    bool apply(Bitmap& bmp, const QRect& region, Progress* progress = nullptr) const;
    bool apply(Bitmap& bmp, Progress* progress = nullptr) const { return apply(bmp, bmp.rect(), progress); }

protected:
    ImageEffect() = default;
    ImageEffect(const ImageEffect&) = default;
    ImageEffect& operator=(const ImageEffect&) = default;

    void addInt(const QString& name, int def, int minimum, int maximum);
    void addDouble(const QString& name, double def, double minimum, double maximum);
    void addBool(const QString& name, bool def);
    void addColor(const QString& name, const QColor& def);
    void addChoice(const QString& name, const QStringList& keys, int def = 0);
    void addPoints(const QString& name, const PointList& def, double minimum, double maximum);
    void addString(const QString& name, const QString& def = {});

    // `region` is inside the bitmap and not empty.
    virtual bool run(Bitmap& bmp, const QRect& region, Progress* progress) const = 0;

    // For formats an effect does not handle itself: runs the effect on `region` converted to
    // `work` and converts the result back. A palette bitmap is converted whole and quantised
    // again (exact while it has at most 256 colours).
    bool runConverted(Bitmap& bmp, const QRect& region, PixelFormat work, Progress* progress) const;

private:
    template <class T> T get(const QString& name, ParamType t) const;
    void add(EffectParam p);
    int indexOf(const QString& name) const;
    std::vector<EffectParam> m_params;
    std::vector<ParamValue> m_values;
};

// Gives a subclass its clone().
template <class Derived> class EffectBase : public ImageEffect {
public:
    std::unique_ptr<ImageEffect> clone() const override {
        return std::make_unique<Derived>(static_cast<const Derived&>(*this));
    }
};

// Applies `effect` to the current layer of `img` through its Processor: confined to the pixel
// selection when there is one, with an undo entry captioned `caption` unless `recordUndo` is
// false (the caller recorded one). On abort the layer is left as it was. Returns false when
// nothing was applied: no current image layer, the selection misses it, or aborted.
bool applyEffect(Image& img, const ImageEffect& effect, const QString& caption, Progress* progress = nullptr,
                 bool recordUndo = true);

// Runs `fn(y)` for every row of `region`, reporting progress and stopping when aborted.
// Returns false when aborted.
template <class Fn> bool forEachRow(const QRect& region, Progress* progress, Fn&& fn) {
    for (int y = region.top(); y <= region.bottom(); ++y) {
        if (progress) {
            if (progress->aborted()) return false;
            progress->report(y - region.top(), region.height());
        }
        fn(y);
    }
    if (progress) progress->report(100);
    return true;
}

} // namespace kv::imaging
