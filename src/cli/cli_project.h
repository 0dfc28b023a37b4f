#pragma once

#include <QStringList>

// `kavelio-cli info FILE`: the versions and layers of a project (or image) file as JSON.
// `args` are the words after "info". Returns the exit status (0 read, 1 failed, 2 usage).
int runInfoCommand(const QStringList& args);

// `kavelio-cli convert IN OUT`: a project or image into a project (.kvlo: every version) or
// an image file (the first version merged). Returns the exit status (0, 1 failed, 2 usage).
int runConvertCommand(const QStringList& args);
