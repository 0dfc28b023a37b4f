/*
 * Keeps a list of effect descriptions in registration order and turns ids and text lines back into
 * effect objects. add() checks each entry's id form, rejects a repeated id or a repeated non-empty
 * command, and calls the factory once to confirm it builds an effect with the same id. Lookups by
 * id, command or page scan the list linearly and return a pointer into it, which a later add() may
 * invalidate when the vector reallocates. fromString() splits a line at its first space, builds a
 * default effect with create() and hands the rest to ImageEffect::readParams(); fromLines() does
 * that for each line and collects the errors. builtin() fills one shared registry through
 * registerBuiltinEffects() on first use.
 */
#include "imaging/effects/effectregistry.h"

#include "imaging/effects/adjustments.h"
#include "imaging/effects/coloreffects.h"
#include "imaging/effects/directeffects.h"

#include <QRegularExpression>

namespace kv::imaging {

// The lambda runs once, on the first call, and C++ runs this initialisation only once even when
// several threads call together; every later call returns the same registry, and being const it
// can take no further add().
const EffectRegistry& EffectRegistry::builtin() {
    static const EffectRegistry reg = [] {
        EffectRegistry r;
        registerBuiltinEffects(r);
        return r;
    }();
    return reg;
}

void EffectRegistry::add(EffectInfo info) {
    // The id starts every line of the text form: no spaces, nothing a reader could trip on.
    static const QRegularExpression idForm(QStringLiteral("^[A-Za-z0-9_.-]+$"));
    // Anchored at both ends, so the whole id must match: "color.balance-2" passes, "my effect"
    // fails at the space, and an empty id fails because '+' needs at least one character.
    if (!idForm.match(info.id).hasMatch())
        throw ImagingError(QStringLiteral("Invalid effect id '%1'").arg(info.id).toStdString());
    // Ids must always differ; commands must differ only when the new entry has one, so any number
    // of entries may share an empty command.
    for (const EffectInfo& e : m_effects)
        if (e.id == info.id || (!info.command.isEmpty() && e.command == info.command))
            throw ImagingError(QStringLiteral("Effect '%1' is registered twice").arg(info.id).toStdString());
    // An empty factory throws here too. The factory's effect is built once and discarded, so every
    // stored factory is known to make an effect whose id() equals the registry key.
    if (!info.factory || info.factory()->id() != info.id)
        throw ImagingError(QStringLiteral("The factory of effect '%1' makes another effect").arg(info.id).toStdString());
    m_effects.push_back(std::move(info));
}

const EffectInfo* EffectRegistry::info(const QString& id) const {
    for (const EffectInfo& e : m_effects)
        if (e.id == id) return &e;
    return nullptr;
}

// An empty command never matches, so byCommand("") returns nullptr even though entries may have an
// empty command.
const EffectInfo* EffectRegistry::byCommand(const QString& command) const {
    for (const EffectInfo& e : m_effects)
        if (!command.isEmpty() && e.command == command) return &e;
    return nullptr;
}

// Same rule as byCommand(): direct-command effects register no page and must not be found by an
// empty string.
const EffectInfo* EffectRegistry::byPage(const QString& page) const {
    for (const EffectInfo& e : m_effects)
        if (!page.isEmpty() && e.page == page) return &e;
    return nullptr;
}

QStringList EffectRegistry::ids() const {
    QStringList r;
    for (const EffectInfo& e : m_effects) r << e.id;
    return r;
}

// Each call returns a new effect holding its default parameter values.
std::unique_ptr<ImageEffect> EffectRegistry::create(const QString& id) const {
    const EffectInfo* i = info(id);
    return i ? i->factory() : nullptr;
}

// Example: "  x  " trims to "x" with no space, so the effect keeps all its defaults and
// readParams() is never called; "x a=1 b=2" splits into the id "x" and the text "a=1 b=2".
std::unique_ptr<ImageEffect> EffectRegistry::fromString(const QString& line, QString* error) const {
    const QString t = line.trimmed();
    if (t.isEmpty()) {
        if (error) *error = QStringLiteral("Empty effect line");
        return nullptr;
    }
    // Only a plain space separates the id from the parameters; a tab after the id stays part of
    // the id, which then fails the lookup.
    const qsizetype space = t.indexOf(QLatin1Char(' '));
    const QString id = space < 0 ? t : t.left(space);
    auto effect = create(id);
    if (!effect) {
        // The id is cut to 64 characters so a long damaged line does not flood the message.
        if (error) *error = QStringLiteral("Unknown effect '%1'").arg(id.left(64));
        return nullptr;
    }
    // On failure readParams() has already filled `error`; the partly filled effect is dropped.
    if (space >= 0 && !effect->readParams(QStringView(t).mid(space + 1), error)) return nullptr;
    return effect;
}

std::vector<std::unique_ptr<ImageEffect>> EffectRegistry::fromLines(const QString& text, QStringList* errors) const {
    std::vector<std::unique_ptr<ImageEffect>> out;
    // Splits only on '\n'; a '\r' left over from CRLF text is removed by trimmed() in
    // fromString().
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype n = 0; n < lines.size(); ++n) {
        if (lines[n].trimmed().isEmpty()) continue;
        QString why;
        if (auto e = fromString(lines[n], &why)) out.push_back(std::move(e));
        else if (errors) errors->append(QStringLiteral("line %1: %2").arg(n + 1).arg(why));
    }
    return out;
}

// Registration order becomes the order of all() and ids(). A clash of id or command here throws
// out of add() during the first call of builtin().
void registerBuiltinEffects(EffectRegistry& r) {
    const QString colors = QStringLiteral("Colors");
    // The preview pages, in the order the "All Adjustments" dialog shows them.
    r.add<BrightnessContrastEffect>(QStringLiteral("Brightness / Contrast / Exposure"), colors,
                                    QStringLiteral("ActionAdjustBrightnessContrastExposure"), {},
                                    QStringLiteral("peBrightnessContrastExposure"));
    r.add<TempTintSatEffect>(QStringLiteral("Temperature / Tint / Saturation"), colors, QStringLiteral("ActionAdjustTempTintSat"),
                             QStringLiteral("Adjust Hue / Saturation / Value"), QStringLiteral("peTempTintSat"));
    r.add<HslRangeEffect>(QStringLiteral("Color Change (Range)"), colors, QStringLiteral("ActionAdjustColorChange_Range"),
                          QStringLiteral("Adjust Hue / Saturation / Luminosity"), QStringLiteral("peHSL_"));
    r.add<ColorBalanceEffect>(QStringLiteral("Color Balance"), colors, QStringLiteral("ActionAdjustColorBalance"),
                              QStringLiteral("Adjust R / G / B"), QStringLiteral("peRGB"));
    r.add<EqualizeEffect>(QStringLiteral("Equalization"), colors, QStringLiteral("ActionAdjustEqualization"),
                          QStringLiteral("Adjust Equalization"), QStringLiteral("peEqualize"));
    r.add<GrayscaleBalanceEffect>(QStringLiteral("Gray-Scale Balance"), colors, QStringLiteral("ActionAdjustGrayScaleBalance"),
                                  QStringLiteral("Grayscale Balance"), QStringLiteral("peGrayScaleBalance"));
    r.add<ColorizeEffect>(QStringLiteral("Colorization"), colors, QStringLiteral("ActionAdjustColorization"),
                          QStringLiteral("Colorize"), QStringLiteral("peHSLCol"));
    r.add<AutoEnhanceEffect>(QStringLiteral("Auto-enhancement"), colors, QStringLiteral("ActionAdjustAutoenhance"),
                             QStringLiteral("Automatic Enhancement"), QStringLiteral("peAutoEnhance"));
    r.add<CurveEffect>(QStringLiteral("Color Curve"), colors, QStringLiteral("ActionAdjustColorCurve"),
                       QStringLiteral("Adjust Color Curve"), QStringLiteral("peColorCurve"));
    r.add<LevelsEffect>(QStringLiteral("Levels"), colors, QStringLiteral("ActionAdjustLevels"), QStringLiteral("Adjust Levels"),
                        QStringLiteral("peLevels"));
    r.add<ReplaceColorEffect>(QStringLiteral("Color Change (Pick)"), colors, QStringLiteral("ActionAdjustColorChange_Pick"), {},
                              QStringLiteral("peReplaceColor"));
    // Direct commands.
    r.add<NegativeEffect>(QStringLiteral("Negative"), colors, QStringLiteral("ActionNegative"));
    r.add<GrayscaleEffect>(QStringLiteral("Gray-scale"), colors, QStringLiteral("ActionGrayscale"), QStringLiteral("Grayscale"));
    r.add<RedEyeEffect>(QStringLiteral("Remove Red Eyes"), colors, QStringLiteral("ActionRemoveRedEyes"));
    r.add<ConvertBWEffect>(QStringLiteral("Black and White"), colors, QStringLiteral("ActionConvertBW"),
                           QStringLiteral("Convert to Black and White"));
    // "RGB->RBG" passes the channel format "GBR" and records "Swap Colors: RGB->GBR".
    for (const auto& [result, format] : SwapChannelsEffect::swaps()) {
        // Held as a QString captured by value in the factory lambda, so each factory keeps its own
        // target after the loop ends.
        const QString target = result;
        // Built as an EffectInfo directly because the template add() default-constructs the
        // effect; the id comes from a throwaway SwapChannelsEffect with the same target, and the
        // page is left empty since the command applies directly.
        r.add({SwapChannelsEffect(target).id(), QStringLiteral("RGB->") + target, colors, QStringLiteral("ActionRGB_") + target,
               QStringLiteral("Swap Colors: RGB->") + format, [target] { return std::make_unique<SwapChannelsEffect>(target); }, {}});
    }
}

} // namespace kv::imaging
