#include "imaging/effects/effectregistry.h"

#include "imaging/effects/coloreffects.h"

#include <QRegularExpression>

namespace kv::imaging {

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
    if (!idForm.match(info.id).hasMatch())
        throw ImagingError(QStringLiteral("Invalid effect id '%1'").arg(info.id).toStdString());
    for (const EffectInfo& e : m_effects)
        if (e.id == info.id || (!info.command.isEmpty() && e.command == info.command))
            throw ImagingError(QStringLiteral("Effect '%1' is registered twice").arg(info.id).toStdString());
    if (!info.factory || info.factory()->id() != info.id)
        throw ImagingError(QStringLiteral("The factory of effect '%1' makes another effect").arg(info.id).toStdString());
    m_effects.push_back(std::move(info));
}

const EffectInfo* EffectRegistry::info(const QString& id) const {
    for (const EffectInfo& e : m_effects)
        if (e.id == id) return &e;
    return nullptr;
}

QStringList EffectRegistry::ids() const {
    QStringList r;
    for (const EffectInfo& e : m_effects) r << e.id;
    return r;
}

std::unique_ptr<ImageEffect> EffectRegistry::create(const QString& id) const {
    const EffectInfo* i = info(id);
    return i ? i->factory() : nullptr;
}

std::unique_ptr<ImageEffect> EffectRegistry::fromString(const QString& line, QString* error) const {
    const QString t = line.trimmed();
    if (t.isEmpty()) {
        if (error) *error = QStringLiteral("Empty effect line");
        return nullptr;
    }
    const qsizetype space = t.indexOf(QLatin1Char(' '));
    const QString id = space < 0 ? t : t.left(space);
    auto effect = create(id);
    if (!effect) {
        if (error) *error = QStringLiteral("Unknown effect '%1'").arg(id.left(64));
        return nullptr;
    }
    if (space >= 0 && !effect->readParams(QStringView(t).mid(space + 1), error)) return nullptr;
    return effect;
}

std::vector<std::unique_ptr<ImageEffect>> EffectRegistry::fromLines(const QString& text, QStringList* errors) const {
    std::vector<std::unique_ptr<ImageEffect>> out;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype n = 0; n < lines.size(); ++n) {
        if (lines[n].trimmed().isEmpty()) continue;
        QString why;
        if (auto e = fromString(lines[n], &why)) out.push_back(std::move(e));
        else if (errors) errors->append(QStringLiteral("line %1: %2").arg(n + 1).arg(why));
    }
    return out;
}

void registerBuiltinEffects(EffectRegistry& r) {
    r.add<NegativeEffect>(QStringLiteral("Negative"), QStringLiteral("Colors"), QStringLiteral("ActionNegative"));
    r.add<GrayscaleEffect>(QStringLiteral("Gray-scale"), QStringLiteral("Colors"), QStringLiteral("ActionGrayscale"),
                           QStringLiteral("Grayscale"));
}

} // namespace kv::imaging
