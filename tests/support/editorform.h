#pragma once
// A main window whose data and content folders lie in a test's temporary directory.
#include "editor/app/mainform.h"
#include "editor/app/settingsstore.h"
#include "editor/services/translation.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <memory>

namespace kv::test {

inline std::unique_ptr<kv::editor::TQuintelMainForm> makeEditorForm(const QTemporaryDir& dir) {
    kv::editor::ShellOptions o;
    o.folders.data = dir.filePath("data");
    o.folders.content = dir.filePath("content");
    QDir().mkpath(o.folders.data);
    return std::make_unique<kv::editor::TQuintelMainForm>(o);
}

// Shows the window at a usual size and lets it lay itself out.
inline void showEditorForm(kv::editor::TQuintelMainForm& form) {
    form.resize(1300, 800);
    form.show();
    QCoreApplication::processEvents();
}

// A first start: no stored settings, the interface in English.
inline void resetEditorEnvironment() {
    kv::editor::ProgramSettings().clear();
    kv::editor::loadTranslation("/nonexistent/transl.dt", "en");
}

// The window as a user first sees it: no stored settings, English, shown at a usual size.
inline std::unique_ptr<kv::editor::TQuintelMainForm> makeShownEditorForm(const QTemporaryDir& dir) {
    resetEditorEnvironment();
    auto form = makeEditorForm(dir);
    showEditorForm(*form);
    return form;
}

} // namespace kv::test
