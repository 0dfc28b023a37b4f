#pragma once
#include <QAction>
#include <QHash>
#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

namespace kv::editor {

// The program's commands: QActions registered by name with a category, so enabling rules can
// be written per category and tests can run any command by name. The English caption is kept
// on the action so the interface can be translated again at any time.
class CommandRegistry : public QObject {
    Q_OBJECT
public:
    explicit CommandRegistry(QObject* parent = nullptr) : QObject(parent) {}

    // Registers (or returns the existing) command. `opensDialog` adds "..." to the caption.
    // A handler given for an existing command is connected to it as well.
    QAction* add(const QString& name, const QString& category, const QString& caption,
                 std::function<void()> handler = {}, const QKeySequence& shortcut = {},
                 bool opensDialog = false);
    // Removes and deletes a command (generated menus rebuild theirs).
    void remove(const QString& name);

    QAction* action(const QString& name) const;
    bool contains(const QString& name) const { return m_byName.contains(name); }
    QStringList names() const { return m_order; }
    QList<QAction*> inCategory(const QString& category) const;
    // Runs an enabled command; false when it is unknown or disabled.
    bool trigger(const QString& name);

    // The caption before translation, and whether "..." follows it.
    static QString englishCaption(const QAction* a);
    static bool opensDialog(const QAction* a);
    static QString category(const QAction* a);
    // Captions of all commands in the current language.
    void translate();

private:
    QHash<QString, QPointer<QAction>> m_byName;
    QStringList m_order;
};

} // namespace kv::editor
