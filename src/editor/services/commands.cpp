/*
 * Keeps the program's commands as named QActions owned by the registry, with their English
 * caption, dialog flag and category stored as dynamic properties so translate can rebuild the
 * shown text later. Registration order is kept for category listings and retranslation. Enable
 * rules are held apart, keyed by name and possibly before the command exists; updateEnabled
 * applies them to a given state. bindButton ties a button's enabled state and click to an action.
 */
#include "editor/services/commands.h"

#include "editor/services/translation.h"

#include <QAbstractButton>

namespace kv::editor {

namespace {
constexpr char kCaption[] = "kvCaption";
constexpr char kDialog[] = "kvDialog";
constexpr char kCategory[] = "kvCategory";

// Captions made of several texts ("Brightness\nContrast\nExposure") are translated part by
// part and joined by " / ".
QString shownCaption(const QString& english, bool dialog) {
    // E.g. "A\nB" for a dialog command becomes the translations of A and B joined as "A / B...".
    QStringList parts = english.split(QLatin1Char('\n'));
    for (QString& p : parts) p = kv::editor::translate(p);
    return parts.join(QStringLiteral(" / ")) + (dialog ? QStringLiteral("...") : QString());
}
} // namespace

QAction* CommandRegistry::add(const QString& name, const QString& category, const QString& caption,
                              std::function<void()> handler, const QKeySequence& shortcut,
                              bool opensDialog) {
    // For a name already registered, the caption, category, shortcut and dialog flag passed here
    // are ignored; only the handler is added, and each call with a handler adds another
    // connection.
    if (QAction* existing = action(name)) {
        // The menu registers every command up front; the part that implements one adds its
        // handler later.
        if (handler) connect(existing, &QAction::triggered, this, [h = std::move(handler)] { h(); });
        return existing;
    }
    auto* a = new QAction(this);
    a->setObjectName(name);
    a->setProperty(kCaption, caption);
    a->setProperty(kDialog, opensDialog);
    a->setProperty(kCategory, category);
    a->setText(shownCaption(caption, opensDialog));
    if (!shortcut.isEmpty()) a->setShortcut(shortcut);
    if (handler) connect(a, &QAction::triggered, this, [h = std::move(handler)] { h(); });
    // m_byName and m_order must stay in step; remove takes the name out of both.
    m_byName.insert(name, a);
    m_order.append(name);
    return a;
}

void CommandRegistry::remove(const QString& name) {
    if (QAction* a = action(name)) delete a;
    m_byName.remove(name);
    m_order.removeAll(name);
}

QAction* CommandRegistry::action(const QString& name) const { return m_byName.value(name); }

// Results come in registration order, not by name.
QList<QAction*> CommandRegistry::inCategory(const QString& c) const {
    QList<QAction*> r;
    for (const QString& n : m_order)
        if (QAction* a = action(n); a && category(a) == c) r.append(a);
    return r;
}

bool CommandRegistry::trigger(const QString& name) {
    QAction* a = action(name);
    // An unknown or disabled command is not run, and the false tells the caller so.
    if (!a || !a->isEnabled()) return false;
    a->trigger();
    return true;
}

QString CommandRegistry::englishCaption(const QAction* a) { return a->property(kCaption).toString(); }
bool CommandRegistry::opensDialog(const QAction* a) { return a->property(kDialog).toBool(); }
QString CommandRegistry::category(const QAction* a) { return a->property(kCategory).toString(); }

void CommandRegistry::translate() {
    for (const QString& n : m_order)
        if (QAction* a = action(n); a && !englishCaption(a).isEmpty())
            a->setText(shownCaption(englishCaption(a), opensDialog(a)));
}

void CommandRegistry::setEnabledWhen(const QString& name, EnabledRule rule) {
    // A rule keeps its first place in the order when replaced.
    if (!m_rules.contains(name)) m_ruleOrder.append(name);
    m_rules.insert(name, std::move(rule));
}

void CommandRegistry::updateEnabled(const CommandState& state) {
    for (const QString& n : m_ruleOrder)
        if (QAction* a = action(n)) a->setEnabled(m_rules.value(n)(state));
}

QStringList CommandRegistry::rulesWithoutCommand() const {
    QStringList r;
    for (const QString& n : m_ruleOrder)
        if (!contains(n)) r << n;
    return r;
}

void bindButton(QAbstractButton* button, QAction* command) {
    button->setEnabled(command->isEnabled());
    // The button follows every later change of the action, and a click checks again that the
    // action is still enabled before triggering it.
    QObject::connect(command, &QAction::changed, button, [button, command] { button->setEnabled(command->isEnabled()); });
    QObject::connect(button, &QAbstractButton::clicked, command, [command] {
        if (command->isEnabled()) command->trigger();
    });
}

} // namespace kv::editor
