/*
 * Loads the AI command module on first use and forwards the words to it, turning a load failure
 * into a message and status 1.
 */
#include "cli/cli_ai.h"
#include "imaging/limits.h"

#include <QTextStream>

int runAiCommand(const QStringList& args) {
    try {
        return kv::imaging::moduleTable<CliAiModule>("cliai").run(args);
    } catch (const kv::imaging::ImagingError& e) {
        QTextStream(stderr) << "kavelio-cli: " << e.what() << "\n";
        return 1;
    }
}
