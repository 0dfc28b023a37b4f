/*
 * Implements the effect and variants commands. The effect command parses one effect from its text
 * form through the built-in registry and applies it to every version of a loaded document. The
 * variants command adds versions built from preset files to a project. Both load through
 * loadDocument and write through the project save or writeImage. Exit statuses are 0 done, 1
 * failure and 2 usage.
 */
#include "cli/cli_effects.h"

#include "cli/cli_project.h"
#include "imaging/document/versionpresets.h"
#include "imaging/effects/effectregistry.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTextStream>

using namespace kv::imaging;
using namespace kv::cli;

namespace {

// Prints the usage line to stderr and returns 2, the usage status.
int usage(const char* text) {
    QTextStream(stderr) << "Usage: kavelio-cli " << text << "\n";
    return 2;
}

// Prints the reason to stderr and returns 1.
int fail(const QString& why) {
    QTextStream(stderr) << "kavelio-cli: " << why << "\n";
    return 1;
}

QString describe(const EffectParam& p) {
    // Seventeen significant digits print a double bound so that it reads back as the same value;
    // for example, 0.1 shows as 0.10000000000000001 and 255 as 255.
    const auto number = [](double v) { return QString::number(v, 'g', 17); };
    switch (p.type) {
    case ParamType::Int: return QStringLiteral("integer %1..%2").arg(number(p.minimum), number(p.maximum));
    case ParamType::Double: return QStringLiteral("number %1..%2").arg(number(p.minimum), number(p.maximum));
    case ParamType::Bool: return QStringLiteral("true|false");
    case ParamType::Color: return QStringLiteral("colour #AARRGGBB");
    case ParamType::Choice: return QStringLiteral("one of %1").arg(p.choices.join(QLatin1Char('|')));
    case ParamType::Points:
        return QStringLiteral("points [x,y;…] in %1..%2").arg(number(p.minimum), number(p.maximum));
    case ParamType::String: return QStringLiteral("text");
    }
    // Reached only for a type value outside the cases, and gives empty text.
    return {};
}

// Each effect is built once from its factory so its default text form and parameter list can be
// printed. The status is always 0.
int listEffects() {
    QTextStream out(stdout);
    const EffectRegistry& reg = EffectRegistry::builtin();
    for (const EffectInfo& info : reg.all()) {
        const auto e = info.factory();
        out << info.id << "  \"" << info.caption << "\"";
        if (!info.command.isEmpty()) out << "  " << info.command;
        out << "\n  default: " << e->toString() << "\n";
        for (const EffectParam& p : e->params()) out << "    " << p.name << ": " << describe(p) << "\n";
    }
    return 0;
}

// Writes the document: every version into a project, or the first one merged into an image.
bool writeOut(Document& doc, const QString& out, QString* error) {
    // The output name alone decides whether all versions are kept or only the first is merged.
    if (Document::isProjectFileName(out)) return doc.save(out, error);
    return writeImage(doc.mainVersion()->image(), out, error);
}

} // namespace

QString defaultContentFolder() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).filePath(QStringLiteral("Kavelio"));
}

int runEffectCommand(const QStringList& args) {
    // A lone --list lists the effects; anything else needs exactly three words: the line, IN and
    // OUT.
    if (args.size() == 1 && args.first() == QLatin1String("--list")) return listEffects();
    if (args.size() != 3) return usage("effect --list | effect \"LINE\" IN OUT");
    QString why;
    const auto effect = EffectRegistry::builtin().fromString(args[0], &why);
    if (!effect) {
        QTextStream(stderr) << "kavelio-cli: " << why << "\n";
        // A line that does not parse exits 2, like a usage error, with the registry's reason.
        return 2;
    }
    const auto loaded = loadDocument(args[1]);
    if (!loaded->error.isEmpty()) return fail(loaded->error);
    if (loaded->doc.count() == 0) return fail(QStringLiteral("Nothing to change"));
    for (Version* v : loaded->doc.versions()) {
        // The same path as applying a preset in the editor: every image layer, whole.
        applyPresetToImage(v->image(), *effect, pmImageLayersOnly);
        v->setModified(true);
    }
    QString error;
    if (!writeOut(loaded->doc, args[2], &error)) return fail(error);
    return 0;
}

// Arguments are read by hand. --preset may repeat and keeps its order, any other word starting
// with -- is a usage error, and plain words are IN and OUT.
int runVariantsCommand(const QStringList& argsIn) {
    const char* const text = "variants IN OUT.kvlo --preset NAME [--preset NAME…] [--method 0|1|2] [--presets-folder DIR]";
    QStringList files, chosen;
    int method = pmMergeAll;
    QString folder = defaultContentFolder();
    for (qsizetype i = 0; i < argsIn.size(); ++i) {
        const QString& a = argsIn[i];
        const bool hasValue = i + 1 < argsIn.size();
        if (a == QLatin1String("--preset")) {
            if (!hasValue) return usage(text);
            chosen << argsIn[++i];
        } else if (a == QLatin1String("--method")) {
            bool ok = false;
            // A missing value leaves ok false, so --method at the end is a usage error; only 0 to
            // 2 pass.
            method = hasValue ? argsIn[++i].toInt(&ok) : -1;
            if (!ok || method < 0 || method > 2) return usage(text);
        } else if (a == QLatin1String("--presets-folder")) {
            if (!hasValue) return usage(text);
            folder = argsIn[++i];
        } else if (a.startsWith(QLatin1String("--"))) {
            return usage(text);
        } else {
            files << a;
        }
    }
    // Needs exactly IN and OUT, at least one preset, and a project name for OUT.
    if (files.size() != 2 || chosen.isEmpty() || !Document::isProjectFileName(files[1])) return usage(text);
    const VersionPresets presets = VersionPresets::load(folder);
    if (presets.names.isEmpty()) return fail(QStringLiteral("No presets in \"%1\"").arg(QDir::toNativeSeparators(folder)));
    const auto loaded = loadDocument(files[0]);
    if (!loaded->error.isEmpty()) return fail(loaded->error);
    Document& doc = loaded->doc;
    if (doc.count() == 0) return fail(QStringLiteral("Nothing to make versions of"));
    QStringList errors;
    // A preset that fails adds text to errors instead of stopping; the others still become
    // versions.
    generateVersionsFromPresets(doc, *doc.mainVersion(), presets, chosen, method, nullptr, &errors);
    for (const QString& e : errors) QTextStream(stderr) << "kavelio-cli: preset " << e << "\n";
    QString error;
    if (!doc.save(files[1], &error)) return fail(error);
    // The project is saved even when errors occurred, but the status is then 1.
    return errors.isEmpty() ? 0 : 1;
}
