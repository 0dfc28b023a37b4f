#pragma once
#include "editor/services/settings/programsettings.h"

namespace kv::editor {

class TQuintelMainForm;

// The stored settings of the main window (the per-user QSettings store; on Windows the
// registry key "\Software\Kavelio"). Values are read once at start and written as a whole;
// the AI key goes to the keychain instead (settings/apikeystore.h).
class SettingsStore {
public:
    // True when the store held any settings; a missing value keeps the field's default.
    static bool LoadSettingsFromRegistry(TQuintelMainForm& form);
    // Writes every value; errors are ignored.
    static void SaveSettingsInRegistry(TQuintelMainForm& form);
};

} // namespace kv::editor
