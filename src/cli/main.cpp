// kavelio-cli: the headless tool.
#include "cli/cli_ai.h"
#include "cli/cli_effects.h"
#include "cli/cli_project.h"
#include "imaging/io/projectstream.h"
#include "kv_version.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QStringList>
#include <QTextStream>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {
// Prints the command summary and returns `code` as the exit status. A nonzero code is a usage
// error and goes to stderr; zero means help was asked for and goes to stdout.
int usage(int code) {
    QTextStream err(code ? stderr : stdout);
    err << "Usage: kavelio-cli --version\n"
           "       kavelio-cli info FILE\n"
           "       kavelio-cli convert IN OUT [--frame N]\n"
           "       kavelio-cli effect --list\n"
           "       kavelio-cli effect \"LINE\" IN OUT\n"
           "       kavelio-cli variants IN OUT.kvlo --preset NAME... [--method 0|1|2] [--presets-folder DIR]\n";
    return code;
}
} // namespace

int main(int argc, char** argv) {
    // Converting draws layers and reading an SVG draws its text: fonts take a GUI application
    // (offscreen when there is no display).
    // Looking at a project reads its records only, which needs no GUI (and starts faster).
    const bool projectInfo = argc > 2 && std::strcmp(argv[1], "info") == 0 &&
                             kv::imaging::isProjectFile(QString::fromLocal8Bit(argv[2]));
    // `draws` chooses the application type. The four commands that may render get a
    // QGuiApplication. `info` on a project file is left out because it reads only the records.
    const bool draws = argc > 1 && !projectInfo &&
                       (std::strcmp(argv[1], "convert") == 0 || std::strcmp(argv[1], "info") == 0 ||
                        std::strcmp(argv[1], "effect") == 0 || std::strcmp(argv[1], "variants") == 0);
    // Offscreen is forced only when the user has not picked a platform. It must be set before the
    // QGuiApplication below is constructed, because the platform is chosen then.
    if (draws && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    std::unique_ptr<QCoreApplication> application(draws ? new QGuiApplication(argc, argv)
                                                        : new QCoreApplication(argc, argv));
    QCoreApplication& app = *application;
    QCoreApplication::setApplicationName("kavelio-cli");
    QCoreApplication::setApplicationVersion(KV_VERSION);
    // Drops the program name. Each runner then gets the words after its own command name through
    // mid(1), so `args.first()` is the command itself.
    const QStringList args = app.arguments().mid(1);
    // No command at all is a usage error: the summary goes to stderr and the status is 2.
    if (args.isEmpty()) return usage(2);
    const QString cmd = args.first();
    if (cmd == "--version" || cmd == "-v") {
        std::printf("kavelio-cli %s\n", KV_VERSION);
        return 0;
    }
    if (cmd == "--help" || cmd == "-h") return usage(0);
    // "ai" is not among the commands that set `draws`, so it runs under a plain QCoreApplication.
    if (cmd == "ai") return runAiCommand(args.mid(1));
    if (cmd == "info") return runInfoCommand(args.mid(1));
    if (cmd == "convert") return runConvertCommand(args.mid(1));
    if (cmd == "effect") return runEffectCommand(args.mid(1));
    if (cmd == "variants") return runVariantsCommand(args.mid(1));
    // Any other first word, including unknown options, reports the word and then exits with the
    // usage status 2.
    QTextStream(stderr) << "kavelio-cli: unknown command \"" << cmd << "\"\n";
    return usage(2);
}
