// The effect preview dialog: pages built from parameters, live result off the UI thread, reset,
// lock preview, linked views, the proxy size, the curve editor and the histogram.
#include "testutil.h"
#include "waitfor.h"
#include "widgets/preview/curveeditor.h"
#include "widgets/preview/previewdialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <gtest/gtest.h>

using namespace kv;
using namespace kv::imaging;
using kv::widgets::CurveEditor;
using kv::widgets::GenericEffectPage;
using kv::widgets::HistogramView;
using kv::widgets::PreviewDialog;

namespace {

// Adds `lift` to red, sets blue from `blue` (0..1) when `useBlue`; one parameter of each kind.
class LiftEffect : public EffectBase<LiftEffect> {
public:
    // One parameter of each kind, each with a default: int 0 in -100..100, double 0.5 in 0..1,
    // bool false, a colour, and a two-key choice.
    LiftEffect() {
        addInt("lift", 0, -100, 100);
        addDouble("blue", 0.5, 0, 1);
        addBool("useBlue", false);
        addColor("tint", QColor(10, 20, 30));
        addChoice("mode", {"soft", "hard"});
    }
    // The id matches the key used in the page lists and in the fromString text below.
    QString id() const override { return "lift"; }

protected:
    // forEachRow visits the rows of r, and its result is what run returns.
    bool run(Bitmap& bmp, const QRect& r, Progress* progress) const override {
        const int lift = intValue("lift");
        // Maps 0..1 to 0..255 with rounding: 0.2 gives 51 and 0.25 gives lround(63.75) = 64.
        const int blue = int(std::lround(doubleValue("blue") * 255));
        const bool useBlue = boolValue("useBlue");
        return forEachRow(r, progress, [&](int y) {
            for (int x = r.left(); x <= r.right(); ++x) {
                const QRgb c = bmp.pixel(x, y);
                // Red is clamped to 0..255 and green is kept. On grey 100 with lift 40 this gives
                // qRgb(140, 100, 100).
                bmp.setPixel(x, y, qRgb(std::clamp(qRed(c) + lift, 0, 255), qGreen(c), useBlue ? blue : qBlue(c)));
            }
        });
    }
};

const EffectRegistry& testRegistry() {
    // The registry is built once, on first use, by the immediately called lambda.
    static EffectRegistry r = [] {
        EffectRegistry reg;
        reg.add<LiftEffect>("Lift", "Colors", "ActionLift");
        // The negative entry creates its effect from the builtin registry. Grey 100 turns into 155
        // on that page.
        reg.add({"negative", "Negative", "Colors", "ActionNegative", {}, [] { return EffectRegistry::builtin().create("negative"); }, {}});
        return reg;
    }();
    return r;
}

Image grey(int w, int h, QRgb c = qRgb(100, 100, 100)) {
    Image img(w, h);
    img.layers.background()->bitmap.fill(c);
    return img;
}

void mouse(QWidget* w, QEvent::Type type, QPointF at, Qt::MouseButtons held) {
    // Moves report no changed button; press, release and double-click report the left button. The
    // held buttons are passed as given.
    QMouseEvent e(type, at, w->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held, {});
    QCoreApplication::sendEvent(w, &e);
}
void press(QWidget* w, QPointF at) { mouse(w, QEvent::MouseButtonPress, at, Qt::LeftButton); }
void moveTo(QWidget* w, QPointF at) { mouse(w, QEvent::MouseMove, at, Qt::LeftButton); }
void release(QWidget* w, QPointF at) { mouse(w, QEvent::MouseButtonRelease, at, Qt::NoButton); }

QRgb resultPixel(PreviewDialog& d) {
    // Waits up to 20000 ms for the session's render, and records a failure if it does not arrive.
    // Every test image is uniform, so pixel (0, 0) stands for the whole result.
    EXPECT_TRUE(d.session().waitForResult(20000));
    return d.session().result().pixel(0, 0);
}

} // namespace

TEST(PreviewDialog, GenericPageHasAControlOfTheRightKindAndRangePerParameter) {
    Image img = grey(8, 8);
    PreviewDialog d(img, {{"lift", "Lift"}}, nullptr, testRegistry());
    auto* page = dynamic_cast<GenericEffectPage*>(d.currentPage());
    ASSERT_TRUE(page);
    auto* lift = qobject_cast<QSpinBox*>(page->control("lift"));
    ASSERT_TRUE(lift);
    EXPECT_EQ(lift->minimum(), -100);
    EXPECT_EQ(lift->maximum(), 100);
    auto* blue = qobject_cast<QDoubleSpinBox*>(page->control("blue"));
    ASSERT_TRUE(blue);
    EXPECT_DOUBLE_EQ(blue->value(), 0.5);
    EXPECT_TRUE(qobject_cast<QCheckBox*>(page->control("useBlue")));
    EXPECT_TRUE(qobject_cast<QPushButton*>(page->control("tint")));
    auto* mode = qobject_cast<QComboBox*>(page->control("mode"));
    ASSERT_TRUE(mode);
    EXPECT_EQ(mode->count(), 2);
    // The item data holds the choice key, which is what the effect reads.
    EXPECT_EQ(mode->itemData(1).toString(), "hard");
    // One page: no list of pages to choose from.
    EXPECT_FALSE(d.findChild<QListWidget*>("pageList")->isVisibleTo(&d));
}

TEST(PreviewDialog, ControlsSetTheEffectAndTheResultFollowsWithoutTouchingTheImage) {
    Image img = grey(8, 8);
    PreviewDialog d(img, {{"lift", "Lift"}}, nullptr, testRegistry());
    auto* page = dynamic_cast<GenericEffectPage*>(d.currentPage());
    // The slider moves the spin box and the value; the double slider works in its own steps.
    page->findChild<QSlider*>("liftSlider")->setValue(40);
    EXPECT_EQ(d.effect()->intValue("lift"), 40);
    // 100 + 40 = 140 in red.
    EXPECT_EQ(resultPixel(d), qRgb(140, 100, 100));
    qobject_cast<QCheckBox*>(page->control("useBlue"))->setChecked(true);
    // The blue slider counts thousandths, so 200 is 0.2. With useBlue checked, blue becomes
    // lround(0.2 * 255) = 51.
    page->findChild<QSlider*>("blueSlider")->setValue(200); // 0.200 with three decimals
    EXPECT_DOUBLE_EQ(d.effect()->doubleValue("blue"), 0.2);
    EXPECT_EQ(resultPixel(d), qRgb(140, 100, 51));
    qobject_cast<QComboBox*>(page->control("mode"))->setCurrentIndex(1);
    EXPECT_EQ(d.effect()->choiceKey("mode"), "hard");
    // The dialog renders a proxy of the image, so the image's own pixels and history stay as they
    // were.
    EXPECT_EQ(img.layers.background()->bitmap.pixel(3, 3), qRgb(100, 100, 100)) << "only the proxy changes";
    EXPECT_EQ(img.history.undoCount(), 0);
}

TEST(PreviewDialog, ManyQuickChangesEndWithTheNewestValue) {
    Image img = grey(300, 200);
    PreviewDialog d(img, {{"lift", "Lift"}}, nullptr, testRegistry());
    auto* spin = qobject_cast<QSpinBox*>(dynamic_cast<GenericEffectPage*>(d.currentPage())->control("lift"));
    // Sixty changes come faster than renders finish. The wait below ends only once the result's
    // generation has caught up with the newest request.
    for (int v = 1; v <= 60; ++v) spin->setValue(v);
    ASSERT_TRUE(kv::test::waitUntil([&] { return d.session().resultGeneration() == d.session().generation(); }));
    // 100 + 60 = 160, the last value set.
    EXPECT_EQ(d.resultCanvas()->image().pixel(10, 10), qRgb(160, 100, 100)) << "shown on the result side";
    // The far corner shows that the whole 300 x 200 proxy carries the newest value.
    EXPECT_EQ(d.session().result().pixel(299, 199), qRgb(160, 100, 100));
}

TEST(PreviewDialog, ResetRestoresDefaultsOnEveryPageAndLockOffWaitsForPreview) {
    Image img = grey(8, 8);
    PreviewDialog d(img, {{"lift", "Lift"}, {"negative", "Negative"}}, nullptr, testRegistry());
    // With two pages the page list is shown.
    EXPECT_TRUE(d.findChild<QListWidget*>("pageList")->isVisibleTo(&d));
    auto* spin = qobject_cast<QSpinBox*>(dynamic_cast<GenericEffectPage*>(d.currentPage())->control("lift"));
    spin->setValue(30);
    EXPECT_EQ(resultPixel(d), qRgb(130, 100, 100));

    d.setLockPreview(false);
    const quint64 before = d.session().generation();
    spin->setValue(50);
    // While the preview is unlocked, a change starts no render; the preview button starts one.
    EXPECT_EQ(d.session().generation(), before) << "no render while the preview is unlocked";
    d.findChild<QPushButton*>("previewButton")->click();
    EXPECT_EQ(resultPixel(d), qRgb(150, 100, 100));
    d.setLockPreview(true);

    // Reset puts lift back to its default 0, so the result returns to the untouched grey.
    d.findChild<QPushButton*>("resetButton")->click();
    EXPECT_EQ(spin->value(), 0);
    EXPECT_EQ(d.effect()->intValue("lift"), 0);
    EXPECT_EQ(resultPixel(d), qRgb(100, 100, 100));

    // Another page: its own effect is what OK gives.
    d.setCurrentPage(1);
    EXPECT_EQ(d.effect()->id(), "negative");
    // The negative page gives 255 - 100 = 155.
    EXPECT_EQ(resultPixel(d), qRgb(155, 155, 155));
}

TEST(PreviewDialog, EditingModeStartsFromAnEffectAndReturnsTheEditedOne) {
    Image img = grey(8, 8);
    // allPages yields one page per registry entry, two here.
    PreviewDialog d(img, PreviewDialog::allPages(testRegistry()), nullptr, testRegistry());
    ASSERT_EQ(d.pageCount(), 2);
    QString error;
    auto start = testRegistry().fromString("lift lift=-20 blue=0.25 useBlue=true mode=hard", &error);
    ASSERT_TRUE(start) << error.toStdString();
    d.setCurrentPage(1);
    // setEffect moves to the page that edits the effect's id, page 0, even though page 1 was
    // current.
    ASSERT_TRUE(d.setEffect(*start));
    EXPECT_EQ(d.currentIndex(), 0);
    EXPECT_EQ(*d.effect(), *start);
    auto* page = dynamic_cast<GenericEffectPage*>(d.currentPage());
    EXPECT_EQ(qobject_cast<QSpinBox*>(page->control("lift"))->value(), -20);
    EXPECT_TRUE(qobject_cast<QCheckBox*>(page->control("useBlue"))->isChecked());
    // Red 100 - 20 = 80, and blue lround(0.25 * 255) = 64 because useBlue is true.
    EXPECT_EQ(resultPixel(d), qRgb(80, 100, 64));
    qobject_cast<QSpinBox*>(page->control("lift"))->setValue(5);
    // toString lists every parameter in declaration order. tint, absent from the start string,
    // keeps its default.
    EXPECT_EQ(d.effect()->toString(), "lift lift=5 blue=0.25 useBlue=true tint=#FF0A141E mode=hard");
    // Neither page edits grayscale, so setEffect refuses it.
    EXPECT_FALSE(d.setEffect(*EffectRegistry::builtin().create("grayscale"))) << "no page edits it";
}

TEST(PreviewDialog, ProxyIsScreenSizedAndViewsZoomAndScrollTogether) {
    Image img = grey(5000, 4000);
    PreviewDialog d(img, {{"lift", "Lift"}}, nullptr, testRegistry());
    // The proxy of a 5000 x 4000 image fits in this box and is smaller than the image.
    const QSize box = PreviewDialog::proxySizeFor(nullptr);
    EXPECT_LE(d.session().source().width(), box.width());
    EXPECT_LE(d.session().source().height(), box.height());
    EXPECT_LT(d.session().source().width(), 5000);

    d.show();
    QCoreApplication::processEvents();
    // setZoom applies to both canvases.
    d.setZoom(2);
    EXPECT_DOUBLE_EQ(d.sourceCanvas()->zoom(), 2);
    EXPECT_DOUBLE_EQ(d.resultCanvas()->zoom(), 2);
    ASSERT_GT(d.sourceCanvas()->horizontalScrollBar()->maximum(), 20);
    ASSERT_GT(d.sourceCanvas()->verticalScrollBar()->maximum(), 20);
    // The scroll bars are linked both ways: a change on either side shows up on the other.
    d.sourceCanvas()->horizontalScrollBar()->setValue(17);
    d.resultCanvas()->verticalScrollBar()->setValue(13);
    EXPECT_EQ(d.resultCanvas()->horizontalScrollBar()->value(), 17);
    EXPECT_EQ(d.sourceCanvas()->verticalScrollBar()->value(), 13);
    // One 120-unit wheel notch with Control on the result viewport doubles the zoom of both sides
    // from 2 to 4.
    QWheelEvent wheel(QPointF(50, 50), d.resultCanvas()->mapToGlobal(QPointF(50, 50)), {}, {0, 120}, Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(d.resultCanvas()->viewport(), &wheel);
    EXPECT_DOUBLE_EQ(d.sourceCanvas()->zoom(), 4) << "ctrl + wheel zooms both sides";
}

TEST(CurveEditor, ClickAddsDragMovesBetweenNeighboursDoubleClickRemoves) {
    CurveEditor c;
    c.resize(280, 280);
    c.setRange(0, 255);
    c.setPoints({{0, 0}, {255, 255}});
    PointList last;
    QObject::connect(&c, &CurveEditor::pointsChanged, [&](const PointList& p) { last = p; });
    // toWidget maps curve coordinates in the 0..255 range to widget pixels.
    const QPointF at = c.toWidget({128, 64});
    press(&c, at);
    release(&c, at);
    // A click on an empty spot adds a point. The list is ordered by x, so the new point is at
    // index 1 between the two ends.
    ASSERT_EQ(last.size(), 3);
    EXPECT_NEAR(last[1].x(), 128, 1.5);
    EXPECT_NEAR(last[1].y(), 64, 1.5);
    // Dragged past the right end it stops just before it.
    press(&c, at);
    moveTo(&c, c.toWidget({300, 200}));
    release(&c, c.toWidget({250, 200}));
    ASSERT_EQ(last.size(), 3);
    EXPECT_LT(last[1].x(), 255);
    EXPECT_GT(last[1].x(), 250);
    EXPECT_NEAR(last[1].y(), 200, 1.5);
    EXPECT_EQ(last[2], QPointF(255, 255)) << "the end point stays";
    // The end point moves only up and down.
    press(&c, c.toWidget({0, 0}));
    moveTo(&c, c.toWidget({60, 40}));
    release(&c, c.toWidget({60, 40}));
    EXPECT_EQ(last[0].x(), 0);
    EXPECT_NEAR(last[0].y(), 40, 1.5);
    // A double-click on the middle point removes it, leaving the two ends.
    mouse(&c, QEvent::MouseButtonDblClick, c.toWidget(last[1]), Qt::LeftButton);
    EXPECT_EQ(last.size(), 2);
}

TEST(HistogramView, CountsEachChannelAndLeavesOutTransparentPixels) {
    QImage img(4, 1, QImage::Format_ARGB32);
    img.setPixel(0, 0, qRgba(255, 0, 0, 255));
    img.setPixel(1, 0, qRgba(255, 0, 0, 255));
    img.setPixel(2, 0, qRgba(0, 0, 255, 255));
    // This pixel has alpha 0 and is left out. So red[10] stays 0, and red[0] counts only the blue
    // pixel.
    img.setPixel(3, 0, qRgba(10, 10, 10, 0));
    const auto red = HistogramView::histogram(img, HistogramView::Red);
    EXPECT_EQ(red[255], 2u);
    EXPECT_EQ(red[0], 1u);
    EXPECT_EQ(red[10], 0u);
    const auto lum = HistogramView::histogram(img, HistogramView::Luma);
    // Luma uses weights in 256ths: (255 * 77 + 128) >> 8 = 19763 >> 8 = 77 for full red, and (255
    // * 29 + 128) >> 8 = 29 for full blue.
    EXPECT_EQ(lum[(255 * 77 + 128) >> 8], 2u); // 0.299 of full red
    EXPECT_EQ(lum[(255 * 29 + 128) >> 8], 1u);
}
