#pragma once
// A main window whose data and content folders lie in a test's temporary directory.
#include "editor/app/mainform.h"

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

} // namespace kv::test
