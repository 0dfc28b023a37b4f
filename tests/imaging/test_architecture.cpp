// The engine stays headless: nothing under src/imaging may reach the widget or editor layers.
#include "testutil.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

TEST(Architecture, ImagingIncludesNoWidgetsOrEditorHeaders) {
    const QRegularExpression forbidden(
        R"(^\s*#\s*include\s*[<"](QtWidgets|QWidget|QApplication|QMainWindow|QDialog|QMessageBox|QAbstractButton|QLabel|widgets/|editor/))");
    QDirIterator it(kv::test::sourceDir() + "/src/imaging", {"*.h", "*.cpp"}, QDir::Files,
                    QDirIterator::Subdirectories);
    int files = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        ++files;
        int lineNo = 0;
        for (const QByteArray& line : f.readAll().split('\n')) {
            ++lineNo;
            EXPECT_FALSE(forbidden.match(QString::fromUtf8(line)).hasMatch())
                << path.toStdString() << ":" << lineNo << ": " << line.toStdString();
        }
    }
    EXPECT_GT(files, 0);
}
