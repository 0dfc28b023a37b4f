#pragma once
#include "imaging/effects/imageeffect.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

namespace kv::imaging {

// What the program knows about one effect besides its parameters.
struct EffectInfo {
    QString id;           // as ImageEffect::id()
    QString caption;      // English menu caption (translated when shown)
    QString category;     // command category = menu, e.g. "Colors", "Filters"
    QString command;      // command name, e.g. "ActionNegative"
    QString undoCaption;  // English undo caption; empty = the caption
    std::function<std::unique_ptr<ImageEffect>()> factory;
    // The preview page that edits the effect ("peLevels", …); empty for a command that applies
    // directly (negative, channel swaps, red eyes) or through its own small dialog.
    QString page;

    QString historyCaption() const { return undoCaption.isEmpty() ? caption : undoCaption; }
};

// Effects by id, in registration order.
class EffectRegistry {
public:
    // The program's own effects (registerBuiltinEffects() on first use).
    static const EffectRegistry& builtin();

    // Throws ImagingError when the id or command is already taken or the factory makes an
    // effect of another id.
    void add(EffectInfo info);
    template <class E>
    void add(const QString& caption, const QString& category, const QString& command, const QString& undoCaption = {},
             const QString& page = {}) {
        add({E().id(), caption, category, command, undoCaption, [] { return std::make_unique<E>(); }, page});
    }

    const EffectInfo* info(const QString& id) const;
    const EffectInfo* byCommand(const QString& command) const;
    const EffectInfo* byPage(const QString& page) const;
    const std::vector<EffectInfo>& all() const { return m_effects; }
    QStringList ids() const;

    // A new effect with default parameters; nullptr for an unknown id.
    std::unique_ptr<ImageEffect> create(const QString& id) const;

    // Reads one line of the text form. Returns nullptr and sets `error` on an unknown id or a
    // damaged line.
    std::unique_ptr<ImageEffect> fromString(const QString& line, QString* error = nullptr) const;
    // Reads many lines (one effect each; empty lines are skipped). Damaged lines are skipped and
    // reported in `errors` as "line N: reason".
    std::vector<std::unique_ptr<ImageEffect>> fromLines(const QString& text, QStringList* errors = nullptr) const;

private:
    std::vector<EffectInfo> m_effects;
};

// Registers Negative, Gray-scale and every other effect the program has.
void registerBuiltinEffects(EffectRegistry& registry);

} // namespace kv::imaging
