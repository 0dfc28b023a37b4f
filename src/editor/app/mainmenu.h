#pragma once
#include <QString>

class QAction;
class QMenu;

namespace kv::editor {

class TQuintelMainForm;

// Builds the menu bar: registers every command by name with its menu's category (a command
// without a handler does nothing), fills the menus in order and prepares the submenus that
// are filled at run time.
void buildMainMenu(TQuintelMainForm& form);

// The command a menu item stands for: the command itself or, for a hidden entry, the name
// its invisible stand-in carries.
QString menuItemCommand(const QAction* item);

// The run-time submenus, by the command of their entry.
QMenu* runtimeSubmenu(TQuintelMainForm& form, const QString& command);

} // namespace kv::editor
