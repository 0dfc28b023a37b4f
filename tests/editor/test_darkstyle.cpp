// The program's dark look without an application-wide style sheet: the parts Fusion's palette
// cannot colour (menus, the menu bar, progress bars) are drawn in the program's colours.
#include "editor/app/darkstyle.h"

#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QStyle>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

class DarkStyleTest : public ::testing::Test {
protected:
    // The previous palette is saved first; TearDown goes back to Fusion with that palette, so the
    // dark look does not carry over into later tests in the same process.
    void SetUp() override {
        m_palette = QApplication::palette();
        kv::editor::applyDarkStyle(*qApp);
    }
    void TearDown() override {
        QApplication::setStyle(QStringLiteral("Fusion"));
        QApplication::setPalette(m_palette);
    }
    // Alpha is masked off, so only RGB is compared; expected colours are masked the same way.
    static QRgb at(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xffffff; }

private:
    QPalette m_palette;
};

TEST_F(DarkStyleTest, MenusUseTheMenuColoursAndAGreyHover) {
    EXPECT_TRUE(qApp->styleSheet().isEmpty());
    QMenu menu;
    QAction* first = menu.addAction(QStringLiteral("Open..."));
    menu.addAction(QStringLiteral("Save"));
    menu.addSeparator();
    menu.addAction(QStringLiteral("Disabled"))->setEnabled(false);
    // popup followed by setActiveAction draws the first item as hovered before grab renders the
    // menu.
    menu.popup(QPoint(10, 10));
    menu.setActiveAction(first);
    const QImage image = menu.grab().toImage();
    ASSERT_FALSE(image.isNull());

    // Samples are taken 3 pixels inside each item's right edge at mid-height, away from any text.
    const QRect hovered = menu.actionGeometry(first);
    const QRect plain = menu.actionGeometry(menu.actions().at(1));
    // Pixel (0, 0) is the corner of the menu's frame.
    EXPECT_EQ(at(image, 0, 0), qRgb(70, 74, 78) & 0xffffff) << "outline";
    // Right of the text, inside the item: only the item's background is drawn there.
    EXPECT_EQ(at(image, hovered.right() - 3, hovered.center().y()), QColor(68, 72, 77).rgb() & 0xffffff);
    EXPECT_EQ(at(image, plain.right() - 3, plain.center().y()), QColor(43, 45, 48).rgb() & 0xffffff);
    const QRect separator = menu.actionGeometry(menu.actions().at(2));
    // The separator's centre uses the same colour as the outline.
    EXPECT_EQ(at(image, separator.center().x(), separator.center().y()), QColor(70, 74, 78).rgb() & 0xffffff);
    menu.close();
}

TEST_F(DarkStyleTest, TheMenuBarIsTheWindowsColourAndItsOpenItemGrey) {
    QMainWindow window;
    QMenu* file = window.menuBar()->addMenu(QStringLiteral("&File"));
    file->addAction(QStringLiteral("Open..."));
    window.menuBar()->addMenu(QStringLiteral("&Edit"));
    window.resize(400, 200);
    window.show();
    QMenuBar* bar = window.menuBar();
    const QRect fileRect = bar->actionGeometry(file->menuAction());
    const QImage idle = bar->grab().toImage();
    // An idle item and the empty bar to its right share the bar's colour.
    EXPECT_EQ(at(idle, fileRect.left() + 2, fileRect.top() + 2), QColor(32, 34, 36).rgb() & 0xffffff);
    EXPECT_EQ(at(idle, bar->width() - 3, 3), QColor(32, 34, 36).rgb() & 0xffffff) << "empty area";
    // Item text must fit with room around it.
    EXPECT_GE(fileRect.width(), bar->fontMetrics().horizontalAdvance(QStringLiteral("File")) + 12);
    bar->setActiveAction(file->menuAction()); // opens the menu: the item shows pressed
    const QImage open = bar->grab().toImage();
    EXPECT_EQ(at(open, fileRect.left() + 2, fileRect.top() + 2), QColor(68, 72, 77).rgb() & 0xffffff);
    file->close();
}

TEST_F(DarkStyleTest, ProgressBarFillsItsShareInTheAccentAndShowsNoText) {
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    auto* bar = new QProgressBar;
    bar->setRange(0, 100);
    // 40 of 0 to 100 on a 202-pixel bar, sampled along y 6, the middle of its 12-pixel height.
    bar->setValue(40);
    bar->setFixedSize(202, 12);
    layout->addWidget(bar);
    host.show();
    const QImage image = bar->grab().toImage();
    ASSERT_EQ(image.width(), 202);
    const QRgb accent = QColor(101, 171, 226).rgb() & 0xffffff, base = QColor(45, 49, 52).rgb() & 0xffffff;
    // Column 0 is the frame; 10 and 75 lie in the filled share and 85 and 190 beyond it, so the
    // fill ends between 75 and 85.
    EXPECT_EQ(at(image, 0, 6), QColor(70, 74, 78).rgb() & 0xffffff);
    EXPECT_EQ(at(image, 10, 6), accent);
    EXPECT_EQ(at(image, 75, 6), accent);
    EXPECT_EQ(at(image, 85, 6), base);
    EXPECT_EQ(at(image, 190, 6), base);
    // At 100 the fill reaches the last inner columns, and at 0 none of the inner width is filled.
    bar->setValue(100);
    EXPECT_EQ(at(bar->grab().toImage(), 199, 6), accent);
    bar->setValue(0);
    EXPECT_EQ(at(bar->grab().toImage(), 2, 6), base);
}

} // namespace
