// kavelio-cli: the headless tool.
#include "cli/cli_ai.h"
#include "kv_version.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTextStream>
#include <cstdio>

namespace {
int usage(int code) {
    QTextStream err(code ? stderr : stdout);
    err << "Usage: kavelio-cli --version\n";
    return code;
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("kavelio-cli");
    QCoreApplication::setApplicationVersion(KV_VERSION);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) return usage(2);
    const QString cmd = args.first();
    if (cmd == "--version" || cmd == "-v") {
        std::printf("kavelio-cli %s\n", KV_VERSION);
        return 0;
    }
    if (cmd == "--help" || cmd == "-h") return usage(0);
    if (cmd == "ai") return runAiCommand(args.mid(1));
    QTextStream(stderr) << "kavelio-cli: unknown command \"" << cmd << "\"\n";
    return usage(2);
}
