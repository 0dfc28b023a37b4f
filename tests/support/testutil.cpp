#include "testutil.h"

#include <QCoreApplication>
#include <QDir>

namespace kv::test {

QString testFixturesDir() { return QStringLiteral(KV_TEST_FIXTURES_DIR); }
QString sourceDir() { return QStringLiteral(KV_SOURCE_DIR); }

::testing::AssertionResult imagesClose(const imaging::Bitmap& actual, const imaging::Bitmap& expected,
                                       int tolerance, const QString& name) {
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure() << name.toStdString() << ": size " << actual.width() << "x"
                                             << actual.height() << " != " << expected.width() << "x"
                                             << expected.height();
    int worst = 0;
    QPoint where;
    for (int y = 0; y < actual.height(); ++y)
        for (int x = 0; x < actual.width(); ++x) {
            const QRgb a = actual.pixel(x, y), e = expected.pixel(x, y);
            const int d = std::max({std::abs(qRed(a) - qRed(e)), std::abs(qGreen(a) - qGreen(e)),
                                    std::abs(qBlue(a) - qBlue(e)), std::abs(qAlpha(a) - qAlpha(e))});
            if (d > worst) { worst = d; where = {x, y}; }
        }
    if (worst <= tolerance) return ::testing::AssertionSuccess();
    const QString base = QDir(QCoreApplication::applicationDirPath()).filePath("failed-" + name);
    actual.toQImage().save(base + "-actual.png");
    expected.toQImage().save(base + "-expected.png");
    return ::testing::AssertionFailure()
           << name.toStdString() << ": difference " << worst << " at (" << where.x() << "," << where.y()
           << ") actual " << std::hex << actual.pixel(where.x(), where.y()) << " expected "
           << expected.pixel(where.x(), where.y()) << std::dec << "; images written to "
           << base.toStdString() << "-{actual,expected}.png";
}

imaging::Bitmap solid(int w, int h, QRgb c, imaging::PixelFormat f) {
    imaging::Bitmap b(w, h, f);
    b.fill(c);
    return b;
}

} // namespace kv::test
