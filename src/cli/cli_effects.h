#pragma once

#include <QStringList>

// `kavelio-cli effect --list`: every effect with its parameters, defaults and ranges.
// `kavelio-cli effect "LINE" IN OUT`: the effect of one text-form line applied to every image
// layer of every version of IN, written to OUT (a project keeps all versions, an image file gets
// the first version merged). Returns the exit status (0, 1 failed, 2 usage or a damaged line).
int runEffectCommand(const QStringList& args);

// `kavelio-cli variants IN OUT.kvlo --preset NAME… [--method 0|1|2] [--presets-folder DIR]`:
// a project of IN's versions plus one version per preset, made as the editor makes them, from
// the preset files of DIR (default: the user's content folder). Returns 0, 1 when a preset was
// missing or damaged (the others are still written) or nothing could be written, 2 usage.
int runVariantsCommand(const QStringList& args);

// The user's content folder as the editor finds it: Documents joined with "Kavelio".
QString defaultContentFolder();
