#pragma once
#include <QSettings>

namespace kv::editor {

// The program's settings key: "\Software\<organization>" of the current user (the registry on
// Windows, the per-user store elsewhere), without an application sub-key.
class ProgramSettings : public QSettings {
public:
    ProgramSettings();
};

} // namespace kv::editor
