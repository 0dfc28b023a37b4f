// The painting tools through their commands and cards: what each card pushes into the view's
// painting interaction, the brush's rules, and a stroke painted through the editor.
#include "editor/app/documenttabs.h"
#include "editor/app/mainform.h"
#include "editor/document/versionview.h"
#include "editor/tools/adjusterpopups.h"
#include "editor/tools/brushtool.h"
#include "editor/tools/paintcard.h"
#include "editor/tools/painttools.h"
#include "editor/tools/toolregistry.h"
#include "editorform.h"
#include "imaging/document/version.h"
#include "scriptedprompts.h"
#include "testutil.h"
#include "editor/services/translation.h"

#include <QAction>
#include <QCheckBox>
#include <QDesktopServices>
#include <QUrl>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace kv::editor;
using kv::imaging::BrushSettings;

namespace {

// Each test gets a new, shown editor form built over its own temporary directory, and later tests
// expect that directory's content subfolder to hold the brush shape and texture files. The form is
// dropped in TearDown, while the directory still exists.
class PaintTools : public ::testing::Test {
protected:
    // The form is built over the fixture's temporary directory, so tests that add or delete brush
    // files touch only this test's copy.
    void SetUp() override { form = kv::test::makeShownEditorForm(dir); }
    void TearDown() override { form.reset(); }

    ToolSettings& settings() { return form->fields().tools; }
    // The cast gives null when the registered tool is not a T, which is why several tests assert
    // on the pointer before using it.
    template <class T> T* tool(const char* name) { return dynamic_cast<T*>(form->toolRegistry->tool(name)); }
    // Opens a new editor tab of the given size and returns its view. Events are processed
    // afterwards, so queued setup has run before the test starts driving the view.
    VersionView* newImage(int w = 120, int h = 80) {
        VersionView* v = form->tabs().CreateEditorTab("Untitled", 0, true, w, h);
        QApplication::processEvents();
        return v;
    }
    // Switches tools the way the user does, through the command's action. Triggering it again
    // re-runs the activation, which later pushes changed settings into the card.
    void activate(const char* name) { form->commands().action(name)->trigger(); }
    // Pending events are processed after the text is set, so the card's reaction to the edit has
    // run before the test reads the pushed settings.
    static void type(QLineEdit* e, const QString& text) {
        e->setText(text);
        QApplication::processEvents();
    }

    // Declared before the form, so it is destroyed after the form and outlives the editor that
    // reads its files.
    QTemporaryDir dir;
    std::unique_ptr<TQuintelMainForm> form;
};

} // namespace

// The shape list begins with built-in entries (Circle at 0, Rectangle at 1, Round Rect at 2), and
// file-based shapes such as "star" follow them. That is why star's index is only bounded below by
// 3.
TEST_F(PaintTools, TheContentFolderHoldsTheDefaultShapesAndTexturesAndTheListsShowThem) {
    auto* brush = tool<BrushTool>("btnBrushTool");
    ASSERT_TRUE(brush);
    const QDir content(dir.filePath("content"));
    EXPECT_GE(QDir(content.filePath("brushes_textures")).entryList({"*.jpg"}).size(), 8);
    EXPECT_GE(QDir(content.filePath("brushes_shapes")).entryList({"*.jpg"}).size(), 8);
    EXPECT_EQ(brush->_cmbBrushShape->itemText(0), "Circle");
    EXPECT_EQ(brush->_cmbBrushShape->itemText(2), "Round Rect");
    EXPECT_GE(brush->_cmbBrushShape->findText("star"), 3);
    EXPECT_GE(brush->cmbexBrushTexture->findText("blue-abstract-1"), 0);
    // Texture entries carry 24 by 24 icons drawn from their files, so even the first entry has a
    // picture.
    EXPECT_EQ(brush->cmbexBrushTexture->iconSize(), QSize(24, 24));
    EXPECT_FALSE(brush->cmbexBrushTexture->itemIcon(0).isNull());
    // The fixed counts tie the operation and gradient lists to their enums' sizes, because other
    // tests select entries by casting enum values to indices.
    EXPECT_EQ(brush->cmbBrushOperation->count(), 38);
    EXPECT_EQ(brush->cmbBrushGradientType->count(), 17);
}

// The lists' pictures are the files' own; a damaged file keeps its place, without one.
TEST_F(PaintTools, BrushListPicturesShowTheFilesAndADamagedFileStaysListed) {
    // A file that cannot be decoded is added to the texture folder, to check that it is still
    // listed but gets an empty picture.
    auto* brush = tool<BrushTool>("btnBrushTool");
    ASSERT_TRUE(brush);
    const QDir textures(dir.filePath("content/brushes_textures"));
    QFile broken(textures.filePath("broken.jpg"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // The written content cannot be read as a picture.
    broken.write("\xFF\xD8\xFF\xE0 not a JPEG after all");
    broken.close();
    // The list is rebuilt so that it picks up the file written above.
    brush->PopulateComboboxWithBrushTextures();
    // Gives the fraction of the 24 by 24 icon's pixels that are fully opaque. A decoded picture
    // covers all of them (576 of 576 gives 1.0), and an entry with no picture covers none (0 of
    // 576 gives 0.0).
    const auto opaqueShare = [&](int index) {
        const QImage img = brush->cmbexBrushTexture->itemIcon(index).pixmap(24, 24).toImage();
        int opaque = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) opaque += qAlpha(img.pixel(x, y)) == 255;
        return double(opaque) / (img.width() * img.height());
    };
    const int good = brush->cmbexBrushTexture->findText("blue-abstract-1");
    const int bad = brush->cmbexBrushTexture->findText("broken");
    ASSERT_GE(good, 0);
    ASSERT_GE(bad, 0);
    // An exact comparison is sound here because both expected shares are whole-count ratios.
    EXPECT_EQ(opaqueShare(good), 1.0);
    EXPECT_EQ(opaqueShare(bad), 0.0);
}

TEST_F(PaintTools, BrushOpacityRoundsToTheTransparencyAndTheCardPushesTheTip) {
    newImage();
    activate("btnBrushTool");
    auto* brush = tool<BrushTool>("btnBrushTool");
    type(brush->edtBrushTransparency, "50");
    type(brush->edtBrushWidth, "33");
    type(brush->edtBrushFeather, "4");
    // The operation list's indices follow the blend enum's order, so the enum value serves as the
    // index.
    brush->cmbBrushOperation->setCurrentIndex(int(kv::imaging::ielScreen));
    // A reference to the painting interaction's brush is kept, so later checks show that the card
    // updates that same object in place as each control changes.
    const BrushSettings& b = brush->paint().brush();
    // The opacity percentage is scaled to 0 to 255 and rounded: 50 * 255 / 100 = 127.5 becomes
    // 128.
    EXPECT_EQ(b.transparency, 128);
    EXPECT_EQ(b.width, 33);
    EXPECT_EQ(b.feather, 4);
    EXPECT_EQ(b.operation, kv::imaging::ielScreen);
    // The stored setting keeps the percentage that was typed, not the scaled value.
    EXPECT_EQ(settings().fCurrentBrushOpacity, 50);
    brush->_cmbBrushShape->setCurrentIndex(brush->_cmbBrushShape->findText("Round Rect"));
    EXPECT_EQ(b.shape, BrushSettings::RoundRect);
    EXPECT_EQ(b.fill, BrushSettings::Solid);
}

// Brush type 2 is spray. It forces a circular tip even though Rectangle is selected, and it
// disables the shape list, the shapes-folder button and the angle.
TEST_F(PaintTools, SprayDisablesTheShapeListAndTheAngleAndIsRound) {
    newImage();
    activate("btnBrushTool");
    auto* brush = tool<BrushTool>("btnBrushTool");
    brush->_cmbBrushShape->setCurrentIndex(1); // rectangle
    brush->cmbBrushType->setCurrentIndex(2);
    const BrushSettings& b = brush->paint().brush();
    EXPECT_EQ(b.fill, BrushSettings::Spray);
    EXPECT_EQ(b.shape, BrushSettings::Circle);
    // The density is the stored setting scaled by 5 / 100, so a setting of 20 gives 1.0.
    EXPECT_DOUBLE_EQ(b.sprayDensity, settings().fCurrentBrushSpray_Density * 5 / 100.0);
    EXPECT_FALSE(brush->_cmbBrushShape->isEnabled());
    EXPECT_FALSE(brush->SpeedButton60->isEnabled());
    EXPECT_FALSE(brush->edtBrushAngle->isEnabled());
    // Going back to type 0 restores the still-selected Rectangle, so spray overrides the shape
    // without changing the selection.
    brush->cmbBrushType->setCurrentIndex(0);
    EXPECT_TRUE(brush->_cmbBrushShape->isEnabled());
    EXPECT_EQ(b.shape, BrushSettings::Rectangle);
}

// Choosing a file-based shape makes the tip an image whose alpha comes from the file. Choosing a
// shape whose file has since been deleted leaves the brush in its previous state.
TEST_F(PaintTools, ACustomShapeBecomesTheTipsAlphaAndADeletedOneLeavesTheBrushAsItWas) {
    newImage();
    activate("btnBrushTool");
    auto* brush = tool<BrushTool>("btnBrushTool");
    brush->_cmbBrushShape->setCurrentIndex(brush->_cmbBrushShape->findText("star"));
    const BrushSettings& b = brush->paint().brush();
    ASSERT_EQ(b.fill, BrushSettings::Image);
    ASSERT_TRUE(b.image.hasAlpha());
    // The star's middle is painted, its top-left corner is not.
    const int w = b.image.width(), h = b.image.height();
    // Alpha is read straight from the plane's rows: the centre row and column should be painted,
    // and pixel (1,1) near the corner should not.
    EXPECT_GT(b.image.alphaPlane()->constScanline(h / 2)[w / 2], 200);
    EXPECT_LT(b.image.alphaPlane()->constScanline(1)[1], 30);

    // Circle is selected first, so the brush has a known state for the deleted-file check to
    // compare against.
    brush->_cmbBrushShape->setCurrentIndex(0);
    ASSERT_EQ(b.shape, BrushSettings::Circle);
    ASSERT_TRUE(QFile::remove(QDir(dir.filePath("content/brushes_shapes")).filePath("heart.jpg")));
    brush->_cmbBrushShape->setCurrentIndex(brush->_cmbBrushShape->findText("heart"));
    EXPECT_EQ(b.shape, BrushSettings::Circle);
    EXPECT_EQ(b.fill, BrushSettings::Solid);
    EXPECT_TRUE(b.image.isNull());
}

// Brush type 3 is textured. The step comes from its own edit, and the texture image is sized to
// the stored brush width and height.
TEST_F(PaintTools, TexturedBrushTakesTheTextureWithItsStep) {
    newImage();
    activate("btnBrushTool");
    auto* brush = tool<BrushTool>("btnBrushTool");
    brush->cmbBrushType->setCurrentIndex(3);
    type(brush->edtBrushTextureStep, "7");
    const BrushSettings& b = brush->paint().brush();
    EXPECT_EQ(b.fill, BrushSettings::Image);
    EXPECT_EQ(b.step, 7);
    EXPECT_EQ(b.image.size(), QSize(settings().fCurrentBrushWidth, settings().fCurrentBrushHeight));
}

// Fill tolerance is a percentage scaled to 0 to 255 and rounded. For example, 1 gives 2.55, which
// becomes 3, and 50 gives 127.5, which becomes 128.
TEST_F(PaintTools, FillAndRetouchMapTheirPercentagesAndSignedAmounts) {
    newImage();
    activate("btnFillTool");
    auto* fill = tool<FillTool>("btnFillTool");
    struct Case { const char* percent; int value; };
    for (const Case& c : {Case{"1", 3}, Case{"100", 255}, Case{"50", 128}, Case{"0", 0}}) {
        type(fill->edtFillTolerance, c.percent);
        EXPECT_EQ(fill->paint().fill().tolerance, c.value) << c.percent;
    }
    // Fill type 1 turns on alpha fill, and its percentage is scaled the same way: 40 * 255 / 100 =
    // 102.
    fill->cmbFillType->setCurrentIndex(1);
    type(fill->edtFillAlpha, "40");
    EXPECT_TRUE(fill->paint().fill().alphaFill);
    EXPECT_EQ(fill->paint().fill().alpha, 102);

    activate("btnRetouchTool");
    auto* retouch = tool<RetouchTool>("btnRetouchTool");
    // Darkening uses brightness mode with a negated amount, so typing 40 into parameter edit 16
    // gives -40.
    retouch->cmbRetouchTool->setCurrentIndex(9); // Darkening
    type(retouch->parameterEdits[16], "40");
    EXPECT_EQ(retouch->paint().retouch().mode, kv::imaging::RetouchSettings::Brightness);
    EXPECT_EQ(retouch->paint().retouch().brightness, -40);
    retouch->cmbRetouchTool->setCurrentIndex(8); // Lightening
    // Lightening takes the stored upward amount unchanged, while decolorizing below negates the
    // stored downward saturation amount.
    EXPECT_EQ(retouch->paint().retouch().brightness, settings().fCurrentRetouch_BrightnessAdjustment_Up);
    retouch->cmbRetouchTool->setCurrentIndex(11); // Decolorizing
    EXPECT_EQ(retouch->paint().retouch().saturation, -settings().fCurrentRetouch_SaturationAmount_Down);
}

// The pencil's tip is a hard rectangle of the typed size, with no antialiasing and no feather.
TEST_F(PaintTools, PencilAndEraserSetUpTheirTips) {
    newImage();
    activate("btnPencilTool");
    auto* pencil = tool<PencilTool>("btnPencilTool");
    type(pencil->edtPencilSize, "3");
    const BrushSettings& p = pencil->paint().brush();
    EXPECT_EQ(p.shape, BrushSettings::Rectangle);
    EXPECT_EQ(p.width, 3);
    EXPECT_FALSE(p.antialias);
    EXPECT_EQ(p.feather, 0);

    activate("btnEraserTool");
    auto* eraser = tool<EraserTool>("btnEraserTool");
    // Eraser type 1 is the smart eraser. Its tolerance and transparency percentages become
    // fractions, so 30 gives 0.3 and 60 gives 0.6.
    eraser->cmbEraserType->setCurrentIndex(1);
    type(eraser->edtEraserTolerance, "30");
    type(eraser->edtEraserTransparency, "60");
    const BrushSettings& e = eraser->paint().brush();
    EXPECT_EQ(e.fill, BrushSettings::SmartEraser);
    EXPECT_DOUBLE_EQ(e.chromaTolerance, 0.3);
    EXPECT_DOUBLE_EQ(e.eraserOpacity, 0.6);
    eraser->cmbEraserType->setCurrentIndex(0);
    EXPECT_EQ(e.fill, BrushSettings::Eraser);
}

TEST_F(PaintTools, AStrokeThroughTheEditorIsOneUndoEntryAndThePickerSharesTheColour) {
    // The zoom is fixed, so the screen points computed below map back onto the canvas points the
    // test means.
    VersionView* v = newImage(200, 150);
    v->setZoom(100);
    activate("btnPencilTool");
    auto* pencil = tool<PencilTool>("btnPencilTool");
    settings().fCurrentBrushColor = QColor(255, 0, 0);
    // The colour was changed directly in the settings, so the tool is activated again to push it
    // into the card's colour button and the pencil.
    activate("btnPencilTool"); // the card and the pencil take the colour
    EXPECT_EQ(pencil->btnPencilColor->color(), QColor(255, 0, 0));
    QWidget* vp = v->viewport();
    const QPoint a = v->canvasToScreen(QPointF(30, 30)).toPoint(), b = v->canvasToScreen(QPointF(90, 30)).toPoint();
    // Builds a mouse event with the viewport-local position and its global counterpart, and
    // delivers it synchronously to the viewport.
    auto send = [&](QEvent::Type t, QPoint p, Qt::MouseButton btn, Qt::MouseButtons held) {
        QMouseEvent e(t, QPointF(p), QPointF(vp->mapToGlobal(p)), btn, held, Qt::NoModifier);
        QApplication::sendEvent(vp, &e);
    };
    // A press, a move with the left button held, and a release make one stroke, which is recorded
    // as a single undo entry captioned "Pencil".
    send(QEvent::MouseButtonPress, a, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, b, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, b, Qt::LeftButton, Qt::NoButton);
    ASSERT_EQ(v->image().history.undoCount(), 1);
    EXPECT_EQ(v->image().history.undoCaption(0), "Pencil");
    // The screen midpoint of the stroke maps back to about canvas (60,30), which lies on the
    // painted line.
    const QPointF mid = v->screenToCanvas(QPointF((a + b) / 2));
    // Only the colour channels are compared; masking with 0xFFFFFF ignores alpha.
    EXPECT_EQ(v->image().layers.background()->bitmap.pixel(int(mid.x()), int(mid.y())) & 0xFFFFFF, qRgb(255, 0, 0) & 0xFFFFFFu);

    activate("btnColorPickerTool");
    // Canvas (150,120) lies away from the stroke, so the picker reads the new image's white. White
    // then becomes both the shared brush colour and the picker's button colour.
    const QPoint blank = v->canvasToScreen(QPointF(150, 120)).toPoint();
    send(QEvent::MouseButtonPress, blank, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, blank, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(settings().fCurrentBrushColor, QColor(Qt::white));
    EXPECT_EQ(tool<ColorPickerTool>("btnColorPickerTool")->btnColorPickerColorPicker->color(), QColor(Qt::white));
}

// Finish is enabled only while cloning is under way. The first click sets the source, and the
// second starts cloning and adds one undo entry.
TEST_F(PaintTools, CloneFinishFollowsTheCloningAndReplaceColourIsOneEntry) {
    VersionView* v = newImage(100, 80);
    activate("btnCloneTool");
    auto* clone = tool<CloneTool>("btnCloneTool");
    EXPECT_FALSE(clone->btnFinish3->isEnabled());
    QWidget* vp = v->viewport();
    auto click = [&](QPointF canvas) {
        const QPoint p = v->canvasToScreen(canvas).toPoint();
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(p), QPointF(vp->mapToGlobal(p)), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(vp, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(p), QPointF(vp->mapToGlobal(p)), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(vp, &release);
    };
    click(QPointF(20, 20)); // the source
    EXPECT_FALSE(clone->btnFinish3->isEnabled());
    click(QPointF(60, 40)); // cloning starts
    EXPECT_TRUE(clone->btnFinish3->isEnabled());
    EXPECT_EQ(v->image().history.undoCount(), 1);
    clone->btnFinish3->click();
    EXPECT_FALSE(clone->btnFinish3->isEnabled());
    // Finishing drops the source, so the next click would set a new source.
    EXPECT_EQ(clone->paint().cloneState(), kv::widgets::PaintTool::CloneState::NoSource);
    // The clone entry is undone, leaving the history empty, so the replace-colour check below can
    // count its own single entry.
    v->version()->undo();

    activate("btnColorPickerTool");
    auto* picker = tool<ColorPickerTool>("btnColorPickerTool");
    EXPECT_FALSE(picker->btnReplaceColorOK->isEnabled());
    // The OK button follows the checkbox.
    picker->chReplaceColor->setChecked(true);
    EXPECT_TRUE(picker->btnReplaceColorOK->isEnabled());
    // Pixels matching the brush colour within the tolerance come out in the button's colour, as
    // the blue pixel at (50,40) shows.
    settings().fCurrentBrushColor = QColor(Qt::white); // the new image is white
    picker->colbtnColorToReplace->setColor(QColor(0, 0, 255));
    picker->edReplaceTolerance->setText("5");
    picker->btnReplaceColorOK->click();
    ASSERT_EQ(v->image().history.undoCount(), 1);
    EXPECT_EQ(v->image().layers.background()->bitmap.pixel(50, 40) & 0xFFFFFF, qRgb(0, 0, 255) & 0xFFFFFFu);
    // Text that is no number replaces nothing.
    kv::test::ScriptedPrompts prompts;
    // Text that is not a number gives a notice and adds no history entry.
    picker->edReplaceTolerance->setText("x");
    picker->btnReplaceColorOK->click();
    EXPECT_EQ(v->image().history.undoCount(), 1);
    EXPECT_EQ(prompts.notices, QStringList({"'x' is not a valid integer value"}));
}

TEST_F(PaintTools, HistoryCaptionsOfThePaintingToolsAreInTheChosenLanguage) {
    // German captions are loaded before the image is made, so every stroke's history entry below
    // should be in German.
    loadTranslation(kv::test::sourceDir() + "/resources/transl.dt", "de");
    VersionView* v = newImage(200, 150);
    v->setZoom(100);
    QWidget* vp = v->viewport();
    auto send = [&](QEvent::Type t, QPointF canvas, Qt::MouseButton btn, Qt::MouseButtons held) {
        const QPoint p = v->canvasToScreen(canvas).toPoint();
        QMouseEvent e(t, QPointF(p), QPointF(vp->mapToGlobal(p)), btn, held, Qt::NoModifier);
        QApplication::sendEvent(vp, &e);
    };
    const struct { const char* tool; const char* german; } rows[] = {
        {"btnPencilTool", "Stift"}, {"btnBrushTool", "Pinsel"}, {"btnEraserTool", "Radierer"},
        {"btnRetouchTool", "Retusche"}, {"btnHealingTool", "Heilen"}, {"btnFillTool", "Füllen"},
    };
    // Stripes, so that every tool changes something.
    auto& bg = v->image().layers.background()->bitmap;
    // The background is painted in 4-pixel-wide columns alternating light and dark, so that the
    // retouch, healing and fill tools have edges and colours to change.
    for (int y = 0; y < bg.height(); ++y)
        for (int x = 0; x < bg.width(); ++x) bg.setPixel(x, y, (x / 4) % 2 ? qRgb(250, 250, 250) : qRgb(10, 60, 120));
    settings().fCurrentBrushColor = QColor(255, 0, 0);
    for (const auto& r : rows) {
        activate(r.tool);
        const int before = v->image().history.undoCount();
        // Each tool paints the same diagonal stroke from (30,30) to (90,60). It must add exactly
        // one entry, whose caption is the German word for that tool.
        send(QEvent::MouseButtonPress, {30, 30}, Qt::LeftButton, Qt::LeftButton);
        send(QEvent::MouseMove, {90, 60}, Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, {90, 60}, Qt::LeftButton, Qt::NoButton);
        ASSERT_EQ(v->image().history.undoCount(), before + 1) << r.tool;
        EXPECT_EQ(v->image().history.undoCaption(0), QString::fromUtf8(r.german)) << r.tool;
    }
    // Loading a file that does not exist, with "en", brings back the English captions, as the
    // final pencil dot shows.
    loadTranslation("/nonexistent/transl.dt", "en");
    activate("btnPencilTool");
    send(QEvent::MouseButtonPress, {20, 100}, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, {20, 100}, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(v->image().history.undoCaption(0), "Pencil"); // back in English with the language
}

namespace {
// Takes the URLs the program hands to the system's file browser.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // The URLs received so far, in order, for the test to inspect.
    QList<QUrl> opened;
public slots:
    // A slot, because the URL handler is registered by this method's name.
    void open(const QUrl& url) { opened << url; }
};
} // namespace

// Each folder button must have an icon and its tooltip, and clicking it must open the matching
// content subfolder.
TEST_F(PaintTools, TheFolderButtonsShowAFolderAndOpenTheirFolders) {
    auto* brush = tool<BrushTool>("btnBrushTool");
    ASSERT_TRUE(brush);
    const struct { QToolButton* button; const char* tip; const char* folder; } rows[] = {
        {brush->SpeedButton59, "Brush textures folder", "brushes_textures"},
        {brush->SpeedButton60, "Brush shapes folder", "brushes_shapes"},
    };
    UrlCatcher catcher;
    // File URLs go to the catcher instead of the system's file browser.
    QDesktopServices::setUrlHandler("file", &catcher, "open");
    for (const auto& r : rows) {
        ASSERT_TRUE(r.button);
        EXPECT_FALSE(r.button->icon().isNull()) << r.tip;
        EXPECT_EQ(r.button->toolTip(), r.tip);
        catcher.opened.clear();
        r.button->click();
        ASSERT_EQ(catcher.opened.size(), 1) << r.tip;
        // Comparing QDir values matches the folders rather than their exact path strings.
        EXPECT_EQ(QDir(catcher.opened.first().toLocalFile()), QDir(dir.filePath(QString("content/") + r.folder))) << r.tip;
    }
    // The handler is removed before the catcher goes out of scope, so later tests do not send URLs
    // to a destroyed object.
    QDesktopServices::unsetUrlHandler("file");
}

// The size pop-up shows the same dab the brush paints: a hard 60 by 60 circle in full colour, then
// a feathered one with a soft edge.
TEST_F(PaintTools, TheSizePopUpShowsTheDabTheBrushPaints) {
    newImage();
    activate("btnBrushTool");
    auto* brush = tool<BrushTool>("btnBrushTool");
    settings().fCurrentBrushColor = QColor(200, 0, 0);
    brush->cmbBrushType->setCurrentIndex(0);
    brush->_cmbBrushShape->setCurrentIndex(0); // circle
    type(brush->edtBrushWidth, "60");
    type(brush->edtBrushHeight, "60");
    type(brush->edtBrushTransparency, "100");
    // Pixels that are neither the chequer nor the full colour: the soft edge.
    const auto partial = [](const QImage& img) {
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QRgb p = img.pixel(x, y) & 0xFFFFFF;
                if (p != (qRgb(200, 0, 0) & 0xFFFFFFu) && p != (qRgb(144, 144, 144) & 0xFFFFFFu) &&
                    p != (qRgb(96, 96, 96) & 0xFFFFFFu))
                    ++n;
            }
        return n;
    };
    const struct { const char* feather; } rows[] = {{"0"}, {"20"}};
    QImage shown[2];
    for (int i = 0; i < 2; ++i) {
        type(brush->edtBrushFeather, rows[i].feather);
        // Pressing the size button shows the single shared pop-up, whose preview is read and then
        // closed, so the next row opens it again.
        emit brush->SpeedButton40->pressed();
        TFormToolSizeAdjustment& pop = TFormToolSizeAdjustment::instance();
        ASSERT_TRUE(pop.isVisible());
        shown[i] = pop.preview()->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
        pop.close();
        // Pixel (50,50) lies at the dab's centre and must be full colour, while (2,2) lies outside
        // the dab.
        EXPECT_EQ(shown[i].pixel(50, 50) & 0xFFFFFF, qRgb(200, 0, 0) & 0xFFFFFFu) << rows[i].feather; // the dab's centre
        EXPECT_NE(shown[i].pixel(2, 2) & 0xFFFFFF, qRgb(200, 0, 0) & 0xFFFFFFu) << rows[i].feather;
    }
    EXPECT_NE(shown[0], shown[1]);
    // With feather 20 there must be more than four times as many blended pixels as with feather 0.
    EXPECT_GT(partial(shown[1]), 4 * partial(shown[0])) << "the feathered tip fades, the hard one does not";

    // Half opacity lays a lighter dab.
    type(brush->edtBrushTransparency, "50");
    // At half opacity, the chequer shows through the dab's centre: red drops below 200 and green
    // rises above 20.
    const QImage half = brush->dabPreview(60, 60).convertToFormat(QImage::Format_RGB32);
    EXPECT_GT(qGreen(half.pixel(50, 50)), 20); // the chequer shows through
    EXPECT_LT(qRed(half.pixel(50, 50)), 200);
}

#include "test_painttools.moc"
