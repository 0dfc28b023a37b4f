#pragma once

#include "imaging/io/lazymodule.h"

#include <QStringList>

// `kavelio-cli ai OPERATION --in IN --out OUT [...]`: runs one Stability AI operation on a file.
// `args` are the words after "ai". Returns the process exit status (0 done, 1 failed).
// The command and the service client live in the module kv_cliai.so (cli_ai.cpp), and Qt Network
// in kv_http.so, loaded by the first request, so that the other commands start without loading
// the network libraries.
int runAiCommand(const QStringList& args);

struct CliAiModule {
    kv::imaging::ModuleTableHeader header{sizeof(CliAiModule)};
    int (*run)(const QStringList& args);
};
