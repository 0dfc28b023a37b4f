/*
 * Opens the current user's native store under the organization name alone, with no application
 * name.
 */
#include "editor/services/settings/programsettings.h"

#include <QCoreApplication>

namespace kv::editor {

ProgramSettings::ProgramSettings()
    : QSettings(QSettings::NativeFormat, QSettings::UserScope, QCoreApplication::organizationName()) {}

} // namespace kv::editor
