#pragma once
#include "editor/services/settings/settingvalues.h"

#include <QVariant>
#include <functional>
#include <vector>

namespace kv::editor {

class TQuintelMainForm;

// One stored value of the main window besides its bounds: its name, its kind and how it is
// taken from and given to the window's field.
struct SettingDef {
    const char* name;
    SettingKind kind;
    std::function<QVariant(const TQuintelMainForm&)> get;   // the stored representation
    std::function<void(TQuintelMainForm&, const QVariant&)> set;
};

// Every value in the order the store reads and writes them (window bounds and the AI key
// are handled apart).
const std::vector<SettingDef>& settingsTable();

} // namespace kv::editor
