#pragma once

#include "imaging/document/document.h"

#include <QStringList>
#include <memory>
#include <vector>

namespace kv::cli {

// A document as the command-line tool reads it: the editor's reading options, the same names
// for unnamed versions, the same parameters.
struct Loaded {
    imaging::Document doc;
    std::vector<imaging::ProjectVersionInfo> info; // empty for image files
    QString error;                                 // empty when everything was read
};
// Of a project, only the first `pixelVersions` versions get their pixels (-1: all).
std::unique_ptr<Loaded> loadDocument(const QString& path, int frame = 0, int pixelVersions = -1);

// Writes the merged layers of `v` to an image file (PSD keeps the layers).
bool writeImage(const imaging::Image& v, const QString& path, QString* error);

} // namespace kv::cli

// `kavelio-cli info FILE [--pixels]`: the versions and layers of a project (or image) file as
// JSON. A project's records are read without its pixels unless --pixels is given; then the
// "has_alpha" of a zlib-compressed layer is null (its flag follows the rows).
// `args` are the words after "info". Returns the exit status (0 read, 1 failed, 2 usage).
int runInfoCommand(const QStringList& args);

// `kavelio-cli convert IN OUT`: a project or image into a project (.kvlo: every version) or
// an image file (the first version merged). Returns the exit status (0, 1 failed, 2 usage).
int runConvertCommand(const QStringList& args);
