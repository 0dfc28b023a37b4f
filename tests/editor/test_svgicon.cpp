// Icons drawn from SVG files when shown: the picture at the size asked, sharp at a device pixel
// ratio above one, greyed when disabled, and nothing for a file that is not an SVG.
#include "editor/services/svgicon.h"

#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using kv::editor::svgIcon;

namespace {

int opaquePixels(const QImage& img) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) n += qAlpha(img.pixel(x, y)) > 128;
    return n;
}

} // namespace

TEST(SvgIcon, DrawsTheFileAtTheSizeAskedAndGreysItWhenDisabled) {
    const QIcon icon = svgIcon(QStringLiteral(":/icons/tools/btnBrushTool.svg"));
    ASSERT_FALSE(icon.isNull());
    const QImage normal = icon.pixmap(QSize(24, 24)).toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(normal.size(), QSize(24, 24));
    EXPECT_GT(opaquePixels(normal), 20);

    // Sharp on a high-density screen: drawn at the device size, not scaled up.
    const QPixmap dense = icon.pixmap(QSize(24, 24), 2.0);
    EXPECT_EQ(dense.size(), QSize(48, 48));
    EXPECT_DOUBLE_EQ(dense.devicePixelRatio(), 2.0);
    EXPECT_GT(opaquePixels(dense.toImage().convertToFormat(QImage::Format_ARGB32)), 3 * opaquePixels(normal));

    const QImage disabled = icon.pixmap(QSize(24, 24), QIcon::Disabled).toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_NE(disabled, normal);
}

TEST(SvgIcon, AFileThatIsNotAnSvgDrawsNothing) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("broken.svg"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not an svg");
    f.close();
    const QImage img = svgIcon(path).pixmap(QSize(16, 16)).toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(opaquePixels(img), 0);
}
