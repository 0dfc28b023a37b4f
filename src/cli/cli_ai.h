#pragma once

#include <QStringList>

// `kavelio-cli ai OPERATION --in IN --out OUT [...]`: runs one Stability AI operation on a file.
// `args` are the words after "ai". Returns the process exit status (0 done, 1 failed).
int runAiCommand(const QStringList& args);
