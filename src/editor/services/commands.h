#pragma once
#include <QAction>
#include <QHash>
#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class QAbstractButton;

namespace kv::editor {

// What the enabling rules look at, taken once per refresh.
struct CommandState {
    bool view = false;            // a document is shown
    int documents = 0;            // open tabs
    int versions = 0;             // versions of the shown document
    int versionIndex = -1;        // the shown version's place (0 = main)
    int currentLayer = -1;        // index of the current layer
    int currentLayerKind = -1;    // imaging::TIELayerKind of it
    bool currentIsMask = false;
    bool currentIsPath = false;
    int selectedLayers = 0;
    int layerCount = 0;
    bool selectedHaveGroup = false;    // a selected layer belongs to a group
    bool selectedHaveNonImage = false; // a selected (or, with none selected, the current) layer is not an image
    bool canUndo = false;
    bool canRedo = false;
    bool hasSelection = false;    // a pixel selection exists
    bool viewHasFocus = false;    // the keyboard is on the view or the layer list
    bool clipboardHasImage = false;
    int alignTarget = 0;          // the alignment card's target (0 = selection, 1 = image)
    bool snapToGrid = false;
};
using EnabledRule = std::function<bool(const CommandState&)>;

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

    // The rule that enables a command; it may be given before the command is registered.
    void setEnabledWhen(const QString& name, EnabledRule rule);
    bool hasRule(const QString& name) const { return m_rules.contains(name); }
    // Enables every registered command that has a rule from one snapshot.
    void updateEnabled(const CommandState& state);
    // Rules whose command is not (yet) registered.
    QStringList rulesWithoutCommand() const;

private:
    QHash<QString, QPointer<QAction>> m_byName;
    QStringList m_order;
    QHash<QString, EnabledRule> m_rules;
    QStringList m_ruleOrder;
};

// A panel button that stands for a command: it triggers the command and follows its enabled
// state (the button keeps its own glyph and hint).
void bindButton(QAbstractButton* button, QAction* command);

} // namespace kv::editor
