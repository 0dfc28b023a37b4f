#pragma once
#include <QString>
#include <QStringList>

namespace kv::editor {

// Folders ImageMagick writes its temporary files to: its own MAGICK_TEMPORARY_PATH when set,
// and the system's temporary folder.
QStringList magickTemporaryFolders();

// Removes ImageMagick's leftovers in `folder`: regular files named "magick-*" that belong to
// this process's user. Links, folders and other accounts' files stay; failures are ignored.
void deleteMagickLeftovers(const QString& folder);

} // namespace kv::editor
