// The layers depend one way only: the engine on nothing above it, the widgets not on the editor,
// the command-line tool and the AI client not on the editor, and the editor's subsystems not on its shell.
#include "testutil.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// Every include line under `folder` that matches `forbidden`, as "file:line: text".
QStringList offendingIncludes(const QString& folder, const QRegularExpression& forbidden, int* files = nullptr) {
    QStringList found;
    QDirIterator it(kv::test::sourceDir() + folder, {"*.h", "*.cpp"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            found << path + ": unreadable";
            continue;
        }
        if (files) ++*files;
        int lineNo = 0;
        for (const QByteArray& line : f.readAll().split('\n')) {
            ++lineNo;
            if (forbidden.match(QString::fromUtf8(line)).hasMatch())
                found << QStringLiteral("%1:%2: %3").arg(path).arg(lineNo).arg(QString::fromUtf8(line));
        }
    }
    return found;
}

QRegularExpression includeOf(const QString& alternatives) {
    return QRegularExpression(QStringLiteral(R"(^\s*#\s*include\s*[<"](%1))").arg(alternatives));
}

} // namespace

TEST(Architecture, LayersIncludeNothingAboveThem) {
    const struct {
        const char* folder;
        const char* forbidden;
    } rules[] = {
        {"/src/imaging",
         "QtWidgets|QWidget|QApplication|QMainWindow|QDialog|QMessageBox|QAbstractButton|QLabel|widgets/|editor/|cli/"},
        // ImageMagick, LibRaw and exiv2 only in the modules the engine loads on first use.
        {"/src/imaging", "Magick|libraw/|exiv2/"},
        {"/src/editor", "Magick|libraw/|exiv2/"},
        // The engine's modules are engine code built apart (lazymodule.h).
        {"/src/modules",
         "QtWidgets|QWidget|QApplication|QMainWindow|QDialog|QMessageBox|QAbstractButton|QLabel|widgets/|editor/|cli/"},
        {"/src/widgets", "editor/|cli/"},
        {"/src/cli", "editor/|widgets/"},
        // The editor's subsystems reach the window only through the editor context.
        {"/src/editor/document", "editor/app/"},
        {"/src/editor/files", "editor/app/"},
        {"/src/aiclient", "editor/|widgets/|cli/|QWidget|QApplication|QDialog"},
        {"/src/editor/tools", "editor/app/"},
        {"/src/editor/ai", "editor/app/"},
        {"/src/editor/services", "editor/app/|editor/document/|editor/files/"},
    };
    for (const auto& r : rules) {
        int files = 0;
        const QStringList found = offendingIncludes(QLatin1String(r.folder), includeOf(QLatin1String(r.forbidden)), &files);
        EXPECT_TRUE(found.isEmpty()) << r.folder << ":\n" << found.join('\n').toStdString();
        EXPECT_GT(files, 0) << r.folder;
    }
}
