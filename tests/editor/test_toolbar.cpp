// The tool bar's activation sequence per tool, the option cards and their numeric edits, the
// adjuster pop-ups, the cursor tool's Position card, the zoom card, and layer transforms with
// the mouse through the window, undone and redone with the program's commands.
#include "editor/app/documenttabs.h"
#include "editor/app/mainform.h"
#include "editor/app/pagecontrol.h"
#include "editor/document/versionview.h"
#include "editor/tools/adjusterpopups.h"
#include "editor/tools/brushtool.h"
#include "editor/tools/cursortool.h"
#include "editor/tools/optioncontrols.h"
#include "editor/tools/toolregistry.h"
#include "editor/tools/zoomtool.h"
#include "editorform.h"
#include "scriptedprompts.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace kv::editor;
using namespace kv::widgets;

namespace {

class Toolbar : public ::testing::Test {
protected:
    void SetUp() override { form = kv::test::makeShownEditorForm(dir); }
    void TearDown() override { form.reset(); }

    ToolRegistry& registry() { return *form->toolRegistry; }
    bool trigger(const char* name) { return form->commands().trigger(name); }
    // Creates an untitled 400 by 300 editor tab unless other sizes are given, then handles the
    // pending events so the new view is current before the test uses it.
    VersionView* newImage(int w = 400, int h = 300) {
        VersionView* v = form->tabs().CreateEditorTab("Untitled", 0, true, w, h);
        QApplication::processEvents();
        return v;
    }
    // Both helpers dereference the registry's lookup directly, so they assume a tool is registered
    // under that button name.
    BrushTool& brush() { return *registry().toolAs<BrushTool>("btnBrushTool"); }
    CursorTool& cursorTool() { return *registry().toolAs<CursorTool>("btnCursorTool"); }
    // Names the page on top of the controls stack; the tests compare it with the card names of
    // their rows.
    QString shownCard() { return form->pcControls->currentWidget()->objectName(); }

    // Builds the event with the viewport-local position and the matching global one, then delivers
    // it synchronously to the viewport, so the view's mouse handlers run before this returns.
    static void mouse(VersionView* v, QEvent::Type type, QPoint pos, Qt::MouseButton b, Qt::MouseButtons held) {
        QMouseEvent e(type, QPointF(pos), QPointF(v->viewport()->mapToGlobal(pos)), b, held, Qt::NoModifier);
        QApplication::sendEvent(v->viewport(), &e);
    }
    // A full left-button gesture: press, a move to the midpoint, a move to the end, then release.
    // From (0,0) to (40,20), the intermediate move lands on (20,10), so the handler sees motion
    // before the end point.
    static void drag(VersionView* v, QPoint from, QPoint to) {
        mouse(v, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        mouse(v, QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
        mouse(v, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        mouse(v, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    }
    // Sends only the key press, with no release and no modifiers, straight to the given widget.
    static void key(QWidget* w, int k) {
        QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }
    // Typing into an edit replaces its text; leaving it runs the exit handler.
    static void type(QLineEdit* e, const QString& text) { e->setText(text); }
    // Delivers a focus-out to the edit without moving the application's real focus, which is
    // enough to run its exit correction.
    static void leave(QLineEdit* e) {
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(e, &out);
    }

    // The form is reset explicitly in TearDown, so the window is gone before the temporary
    // directory it was made in.
    QTemporaryDir dir;
    std::unique_ptr<TQuintelMainForm> form;
};

} // namespace

// Each tool from the cursor tool: its card and header, the interaction sets it leaves (a set
// the tool does not name stays as the cursor tool left it), the view's pointer and hint.
TEST_F(Toolbar, EveryToolShowsItsCardAndSetsUpTheViewAsItsRowSays) {
    VersionView* v = newImage();
    // The layer interactions the cursor tool sets. Each row starts from the cursor tool, so a tool
    // that names no layer set is expected to leave these unchanged.
    const MouseInteractLayerItems cursorLayers = mlMoveLayers | mlResizeLayers | mlRotateLayers;
    const MouseInteractItems none;
    // One expected outcome per tool: the option card shown, the caption in the header panel, the
    // general and layer interaction sets, the viewport pointer and the view hint.
    const struct Row {
        const char* button;
        const char* card;
        const char* caption;
        MouseInteractItems general;
        MouseInteractLayerItems layers;
        Qt::CursorShape cursor;
        const char* hint;
    } rows[] = {
        {"btnCursorTool", "tabCardPosition", "Position", none, cursorLayers, Qt::ArrowCursor, ""},
        {"btnHandTool", "TabCardHandTool", "Hand", miScroll, {}, Qt::OpenHandCursor, ""},
        {"btnZoomTool", "TabCardZoomTool", "Zoom", miZoom, cursorLayers, Qt::BitmapCursor, ""},
        {"btnSelectTool", "TabCardSelectTool", "Select", miSelect, MouseInteractLayerItems(), Qt::CrossCursor, ""}, // the select tool clears the layer interactions
        {"btnCropAreaTool", "TabCardCropAreaTool", "Crop", miCropTool, cursorLayers, Qt::CrossCursor,
         "Select crop area and press ENTER to apply, or ESC to cancel"},
        {"btnHorizonTool", "tabCardHorizonTool", "Horizon", miMeasureAngleAndRotate, cursorLayers, Qt::CrossCursor,
         "Draw a line along which the photo should be aligned."},
        // The warp tool shows the hint with the text it had: the horizon's, set just before.
        {"btnWarpAreaTool", "TabCardWarpAreaTool", "Warp / Perspective", miTransformTool, cursorLayers, Qt::CrossCursor,
         "Draw a line along which the photo should be aligned."},
        {"btnShapeTool", "tabCardShapeTool", "Shape", none, mlCreateShapeLayers, Qt::CrossCursor, ""},
        {"btnTextTool", "tabCardTextTool", "Text", none, mlCreateTextLayers, Qt::CrossCursor, ""},
        {"btnLineTool", "tabCardLineTool", "Line", none, mlClickCreateLineLayers | mlEditLayerPoints, Qt::CrossCursor, ""},
        {"btnPolylineTool", "tabCardPolylineTool", "Polyline", none, mlClickCreatePolylineLayers | mlEditLayerPoints,
         Qt::CrossCursor, ""},
        {"btnPathTool", "tabCardPathTool", "Path", none, mlClickCreatePolylineLayers | mlEditLayerPoints, Qt::CrossCursor,
         "CREATION: Click to create new point of path; Press ENTER to end path\r\n"
         "EDITING: Drag and drop points to change their position; Hold ALT to convert point to a curve."},
        {"btnPencilTool", "tabCardPencilTool", "Pencil", miBrushTool, cursorLayers, Qt::ArrowCursor, ""},
        {"btnBrushTool", "TabCardBrushTool", "Brush", miBrushTool, cursorLayers, Qt::ArrowCursor, ""},
        {"btnRetouchTool", "tabCardRetouchTool", "Retouch", miRetouchTool, cursorLayers, Qt::ArrowCursor, ""},
        {"btnHealingTool", "tabCardHealingTool", "Heal", miRetouchTool, cursorLayers, Qt::ArrowCursor, ""},
        {"btnCloneTool", "TabCardCloneTool", "Clone", miCloneTool, cursorLayers, Qt::ArrowCursor,
         "1. Click to select Cloning Source\r\n2. Click elsewhere to begin cloning\r\n3. Press ESC to end current cloning"},
        {"btnEraserTool", "tabCardEraserTool", "Eraser", miBrushTool, cursorLayers, Qt::ArrowCursor, ""},
        {"btnFillTool", "TabCardFillTool", "Fill", miAreaFill, cursorLayers, Qt::ArrowCursor, ""},
        {"btnColorPickerTool", "tabCardColorPickerTool", "Color Picker", miColorPicker, cursorLayers, Qt::ArrowCursor, ""},
        {"btnMeasureTool", "TabCardMeasureTool", "Measure", miMeasureLength, cursorLayers, Qt::ArrowCursor, ""},
    };
    // The table has to cover every registered tool, so adding a tool without a row fails here
    // rather than going untested.
    ASSERT_EQ(int(std::size(rows)), registry().tools().size());
    for (const Row& r : rows) {
        SCOPED_TRACE(r.button);
        // Going back to the cursor tool first makes every row start from the same state instead of
        // depending on the previous row.
        ASSERT_TRUE(trigger("btnCursorTool"));
        ASSERT_TRUE(trigger(r.button));
        EXPECT_TRUE(registry().isActive(r.button));
        EXPECT_TRUE(form->commands().action(r.button)->isChecked());
        EXPECT_EQ(shownCard(), r.card);
        // The header caption is the tool's caption prefixed with two spaces.
        EXPECT_EQ(form->Panel13->text(), QStringLiteral("  ") + r.caption);
        EXPECT_EQ(registry().general(), r.general);
        EXPECT_EQ(registry().layerInteractions(), r.layers);
        // The view has to use the very canvas tool object the registered tool hands out, not just
        // one of the same kind.
        EXPECT_EQ(v->tool(), registry().tool(r.button)->canvasTool());
        EXPECT_EQ(v->viewport()->cursor().shape(), r.cursor);
        EXPECT_EQ(registry().viewHint(), r.hint);
        // Activation must not leave the change-suppression flag set; otherwise later edits on the
        // card would be ignored.
        EXPECT_FALSE(form->SkipChangeEvent);
    }
    // The warp tool shows the hint without changing its text; the hand leaves the hint alone.
    ASSERT_TRUE(trigger("btnCropAreaTool"));
    // The crop tool set its hint text just before, so the warp tool shows that text unchanged.
    ASSERT_TRUE(trigger("btnWarpAreaTool"));
    EXPECT_EQ(registry().viewHint(), "Select crop area and press ENTER to apply, or ESC to cancel");
    ASSERT_TRUE(trigger("btnHandTool"));
    EXPECT_EQ(registry().viewHint(), "Select crop area and press ENTER to apply, or ESC to cancel");
    // The brush names no hint, so it clears the text to empty.
    ASSERT_TRUE(trigger("btnBrushTool"));
    EXPECT_EQ(registry().viewHint(), "");
    // The fill follows its remembered kind.
    form->tools.fCurrentFillMode = 1;
    // With the remembered fill kind set to 1, activating the fill yields the alpha fill
    // interaction instead of the plain area fill in the table.
    ASSERT_TRUE(trigger("btnFillTool"));
    EXPECT_EQ(registry().general(), MouseInteractItems(miAlphaFill));
}

TEST_F(Toolbar, WithoutAViewEveryToolButtonIsDisabled) {
    // With no view open, the status update disables every tool button.
    form->UpdateButtonStatus();
    for (Tool* t : registry().tools()) EXPECT_FALSE(form->commands().action(t->name())->isEnabled()) << t->name().toStdString();
    // No status update is called explicitly after creating the tab, so the buttons must be
    // re-enabled by the tab creation itself.
    newImage();
    for (Tool* t : registry().tools()) EXPECT_TRUE(form->commands().action(t->name())->isEnabled()) << t->name().toStdString();
}

// Worked cases: "0" in 1..100 is invalid and the exit raises it to 1; "101" drops to 100; "-7" in
// 0..50 becomes 0; "99999999999" is clamped to 100000000. Text that is no integer at all ("-", "",
// "abc", "12.5") is invalid and the exit leaves it as typed.
TEST(NumericEdits, ValueIsValidAndTheExitCorrection) {
    const struct {
        const char* text;
        qint64 lo, hi;
        bool valid;
        const char* afterExit; // the text once the edit lost the focus
    } cases[] = {
        {"-", 1, 100, false, "-"},   {"", 1, 100, false, ""},     {"abc", 1, 100, false, "abc"},
        {"0", 1, 100, false, "1"},   {"101", 1, 100, false, "100"}, {"-7", 0, 50, false, "0"},
        {"50", 1, 100, true, "50"},  {"1", 1, 100, true, "1"},     {"100", 1, 100, true, "100"},
        {"12.5", 1, 100, false, "12.5"}, {"99999999999", 5, 100000000, false, "100000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        QLineEdit e;
        e.setText(c.text);
        EXPECT_EQ(ValueIsValid(&e, c.lo, c.hi), c.valid);
        NumericEditExit(&e);
        EXPECT_EQ(e.text(), c.afterExit);
        // After the exit has run, no correction may remain pending on the edit.
        EXPECT_FALSE(hasPendingCorrection(&e));
        // A second check of valid text clears a correction left before.
        e.setText("0");
        // Checking "0" leaves a correction pending; checking "5" next must drop it, so the exit
        // keeps "5" instead of applying the earlier correction.
        ValueIsValid(&e, 1, 100);
        e.setText("5");
        ValueIsValid(&e, 1, 100);
        NumericEditExit(&e);
        EXPECT_EQ(e.text(), "5");
    }
}

TEST_F(Toolbar, AnOptionEditStoresOnlyValidValuesAndCorrectsWhenLeft) {
    newImage();
    ASSERT_TRUE(trigger("btnBrushTool"));
    // The brush card opens with the remembered width of 20.
    QLineEdit* w = brush().edtBrushWidth;
    EXPECT_EQ(w->text(), "20");
    // A lone minus sign is neither stored nor corrected when the edit is left, so the width stays
    // 20.
    type(w, "-");
    leave(w);
    EXPECT_EQ(w->text(), "-");
    EXPECT_EQ(form->tools.fCurrentBrushWidth, 20);
    type(w, "");
    leave(w);
    EXPECT_EQ(form->tools.fCurrentBrushWidth, 20);
    // An out-of-range value is not stored while it is typed. Leaving the edit corrects "0" to the
    // minimum of 1, and that corrected value is stored.
    type(w, "0");
    EXPECT_EQ(form->tools.fCurrentBrushWidth, 20);
    leave(w);
    EXPECT_EQ(w->text(), "1");
    EXPECT_EQ(form->tools.fCurrentBrushWidth, 1);
    // A valid value is stored as soon as the text changes, with no need to leave the edit.
    type(w, "35");
    EXPECT_EQ(form->tools.fCurrentBrushWidth, 35);
    // While the card is filled, and while the cursor tool is down, the handlers do nothing.
    ASSERT_TRUE(trigger("btnCursorTool"));
    // The brush edit still exists while the cursor tool is active, but its handler stores nothing.
    type(w, "44");
    EXPECT_EQ(form->tools.fCurrentBrushWidth, 35);
    // Activating again shows the remembered value.
    ASSERT_TRUE(trigger("btnBrushTool"));
    EXPECT_EQ(w->text(), "35");
}

TEST_F(Toolbar, TheSizePopUpMovesBothEditsWhileLinkedAndOnlyOneWhenNot) {
    newImage();
    ASSERT_TRUE(trigger("btnBrushTool"));
    TFormToolSizeAdjustment& pop = TFormToolSizeAdjustment::instance();
    // Emitting the drop-down button's pressed signal opens the size pop-up the way a mouse-down
    // would.
    emit brush().SpeedButton40->pressed(); // the drop-down button's mouse-down
    ASSERT_TRUE(pop.isVisible());
    EXPECT_EQ(pop.size(), QSize(159, 148));
    // Right edge on the height edit's right edge, just below the edits.
    const QPoint corner = brush().edtBrushHeight->mapToGlobal(QPoint(brush().edtBrushHeight->width(), brush().edtBrushWidth->height()));
    // QRect::topRight reports right(), which is left + width − 1, so one is added to reach the
    // pixel just past the edge. That point must equal the height edit's global right edge at the
    // edits' bottom.
    EXPECT_EQ(pop.geometry().topRight() + QPoint(1, 0), corner);
    EXPECT_EQ(pop.widthBar()->value(), 20);
    ASSERT_TRUE(pop.linkButton()->isChecked());
    // The preview is captured before the change so the test can show that it is redrawn for the
    // new size.
    const QImage before = pop.preview()->pixmap().toImage();
    // While linked, moving the width bar also moves the height bar and writes 64 into both edits
    // and both remembered sizes.
    pop.widthBar()->setValue(64);
    EXPECT_EQ(brush().edtBrushWidth->text(), "64");
    EXPECT_EQ(brush().edtBrushHeight->text(), "64");
    EXPECT_EQ(pop.heightBar()->value(), 64);
    EXPECT_EQ(form->tools.fCurrentBrushWidth, 64);
    EXPECT_EQ(form->tools.fCurrentBrushHeight, 64);
    EXPECT_NE(pop.preview()->pixmap().toImage(), before) << "the preview follows the size";

    // Once unlinked, each bar drives only its own edit and remembered value; the other keeps its
    // last value.
    pop.linkButton()->setChecked(false);
    pop.widthBar()->setValue(30);
    EXPECT_EQ(brush().edtBrushWidth->text(), "30");
    EXPECT_EQ(brush().edtBrushHeight->text(), "64");
    EXPECT_EQ(form->tools.fCurrentBrushHeight, 64);
    pop.heightBar()->setValue(10);
    EXPECT_EQ(brush().edtBrushWidth->text(), "30");
    EXPECT_EQ(form->tools.fCurrentBrushHeight, 10);
    // The test found the link checked, so it sets it back before closing the pop-up.
    pop.linkButton()->setChecked(true);
    pop.close();
}

TEST_F(Toolbar, ARememberedWidthOf500OpensTheBarAtItsEndAndMovingItReplacesIt) {
    newImage();
    form->tools.fCurrentBrushWidth = 500;
    form->tools.fCurrentBrushHeight = 500;
    ASSERT_TRUE(trigger("btnBrushTool"));
    EXPECT_EQ(brush().edtBrushWidth->text(), "500");
    EXPECT_EQ(form->tools.fCurrentBrushWidth, 500) << "filling the card changes nothing";
    TFormToolSizeAdjustment& pop = TFormToolSizeAdjustment::instance();
    // Display is given the two edits directly here instead of going through the drop-down button.
    ASSERT_TRUE(pop.Display(brush().edtBrushWidth, brush().edtBrushHeight));
    // A remembered 500 is past the bar's range, so the bar opens at 120 while the edit still reads
    // "500".
    EXPECT_EQ(pop.widthBar()->value(), 120);
    EXPECT_EQ(brush().edtBrushWidth->text(), "500") << "opening writes nothing";
    // Moving the bar replaces the out-of-range 500 with the bar's value in both the edit and the
    // remembered width.
    pop.widthBar()->setValue(90);
    EXPECT_EQ(brush().edtBrushWidth->text(), "90");
    EXPECT_EQ(form->tools.fCurrentBrushWidth, 90);
    pop.close();
}

TEST_F(Toolbar, TrackBarAndAnglePopUpsWriteIntoTheirEditsAndRefuseTextThatIsNoNumber) {
    newImage();
    ASSERT_TRUE(trigger("btnBrushTool"));
    TFormTrackBar& bar = TFormTrackBar::instance();
    // Display takes the label and drop-down button it is placed against, the edit it writes into,
    // and the 0..100 range.
    ASSERT_TRUE(bar.Display(brush().lblBrushTransparency, brush().SpeedButton6, brush().edtBrushTransparency, 0, 100));
    // Under the label, from its left edge to the drop-down button's right edge, 24 high.
    EXPECT_EQ(bar.geometry().topLeft(), brush().lblBrushTransparency->mapToGlobal(QPoint(0, brush().lblBrushTransparency->height())));
    // As with the size pop-up, right() is one short of the edge, hence the added one.
    EXPECT_EQ(bar.geometry().right() + 1, brush().SpeedButton6->mapToGlobal(QPoint(brush().SpeedButton6->width(), 0)).x());
    EXPECT_EQ(bar.height(), 24);
    // The bar opens at the edit's current opacity of 100.
    EXPECT_EQ(bar.trackBar()->value(), 100);
    bar.trackBar()->setValue(40);
    EXPECT_EQ(brush().edtBrushTransparency->text(), "40");
    EXPECT_EQ(form->tools.fCurrentBrushOpacity, 40);
    bar.close();

    TFormToolAngleAdjustment& angle = TFormToolAngleAdjustment::instance();
    // The angle pop-up spans 0..360, and moving it stores the angle directly.
    ASSERT_TRUE(angle.Display(brush().edtBrushAngle));
    EXPECT_EQ(angle.trackBar()->maximum(), 360);
    angle.trackBar()->setValue(45);
    EXPECT_EQ(form->tools.fCurrentBrushAngle, 45);
    angle.close();

    // The scripted prompts capture notices instead of showing a dialog.
    kv::test::ScriptedPrompts prompts;
    brush().edtBrushAngle->setText("-");
    // Text that is no integer makes Display refuse: it returns false, stays hidden, reports the
    // text in the notice and leaves the edit as it was.
    EXPECT_FALSE(angle.Display(brush().edtBrushAngle));
    EXPECT_FALSE(angle.isVisible());
    EXPECT_EQ(prompts.notices, QStringList({"'-' is not a valid integer value"}));
    EXPECT_EQ(brush().edtBrushAngle->text(), "-");
}

TEST_F(Toolbar, ATabSwitchWhileTheBrushIsActiveBringsTheCursorToolOnTheNewView) {
    VersionView* first = newImage();
    VersionView* second = newImage();
    ASSERT_TRUE(trigger("btnBrushTool"));
    EXPECT_EQ(shownCard(), "TabCardBrushTool");
    // Switching to the first tab while the brush is active brings back the cursor tool, with its
    // button checked, its card and caption shown, and its canvas tool on both views.
    form->pgcEditor->setCurrentIndex(0);
    EXPECT_EQ(form->tabs().ActiveImageEnView(), first);
    EXPECT_TRUE(registry().isActive("btnCursorTool"));
    EXPECT_TRUE(form->commands().action("btnCursorTool")->isChecked());
    EXPECT_FALSE(form->commands().action("btnBrushTool")->isChecked());
    EXPECT_EQ(shownCard(), "tabCardPosition");
    EXPECT_EQ(form->Panel13->text(), "  Position");
    EXPECT_EQ(first->tool(), registry().tool("btnCursorTool")->canvasTool());
    EXPECT_EQ(second->tool(), registry().tool("btnCursorTool")->canvasTool());
    EXPECT_EQ(registry().layerInteractions(), MouseInteractLayerItems(mlMoveLayers | mlResizeLayers | mlRotateLayers));
}

TEST_F(Toolbar, ArrowKeysMoveNothingWhileAnOptionEditHasTheFocus) {
    VersionView* v = newImage();
    auto& stack = v->image().layers;
    const int l = stack.addImageLayer(20, 20);
    stack.layer(l).setRect(QRectF(50, 40, 20, 20));
    // Every layer is selected, background included, so the test shows that a selected background
    // still never moves.
    stack.selectAll(); // the background too: it never moves
    v->recomposite();
    ASSERT_TRUE(trigger("btnBrushTool"));
    QLineEdit* edit = brush().edtBrushWidth;
    form->activateWindow();
    edit->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), edit);
    // Arrow keys sent to the focused option edit must not nudge the layer or mark the version
    // modified.
    key(QApplication::focusWidget(), Qt::Key_Right);
    key(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_EQ(stack.layer(l).posX, 50);
    EXPECT_EQ(stack.layer(l).posY, 40);
    EXPECT_FALSE(v->version()->modified());
    // On the view they nudge the selected layer, never the background, never a locked layer.
    v->setFocus();
    // On the view, one Right press moves the selected layer by one pixel, from 50 to 51.
    key(v, Qt::Key_Right);
    EXPECT_EQ(stack.layer(l).posX, 51);
    EXPECT_EQ(stack.layer(0).posX, 0);
    // A locked layer ignores the next press and stays at 51.
    stack.layer(l).locked = true;
    key(v, Qt::Key_Right);
    EXPECT_EQ(stack.layer(l).posX, 51);
}

TEST_F(Toolbar, ThePositionCardShowsAndSetsTheVersionsLayerOptions) {
    VersionView* v = newImage();
    kv::imaging::Image& img = v->image();
    // Only a background: the grips are on.
    img.options.aspectRatio = kv::imaging::iearDisabled;
    img.options.gridCellSize = 0;
    ASSERT_TRUE(trigger("btnCursorTool"));
    EXPECT_TRUE(cursorTool().chTransformGrips->isChecked());
    EXPECT_FALSE(cursorTool().chLockAspectRatio->isChecked());
    EXPECT_FALSE(cursorTool().chSnapToGrid->isChecked());
    // A cell size of 0 is shown as 10 and written back to the options, so filling the card can
    // change the version.
    EXPECT_EQ(cursorTool().EdCellSize->text(), "10");
    EXPECT_EQ(img.options.gridCellSize, 10);
    // The cell-size edit and spin box stay disabled while snapping to the grid is off.
    EXPECT_FALSE(cursorTool().EdCellSize->isEnabled());
    EXPECT_FALSE(cursorTool().sbCellSize->isEnabled());

    // Layer 1's box decides the grips box; its handler sets every layer above the background.
    const int a = img.layers.addImageLayer(10, 10);
    const int b = img.layers.addImageLayer(10, 10);
    img.layers.layer(a).visibleBox = false;
    ASSERT_TRUE(trigger("btnCursorTool"));
    EXPECT_FALSE(cursorTool().chTransformGrips->isChecked());
    EXPECT_FALSE(img.layers.layer(b).visibleBox);
    // Checking the box turns the box on for every layer above the background, not only the first.
    cursorTool().chTransformGrips->setChecked(true);
    EXPECT_TRUE(img.layers.layer(a).visibleBox);
    EXPECT_TRUE(img.layers.layer(b).visibleBox);

    // Checking the lock sets the version's aspect ratio to always.
    cursorTool().chLockAspectRatio->setChecked(true);
    EXPECT_EQ(img.options.aspectRatio, kv::imaging::iearAlways);
    // The cell size is typed before snapping is turned on, and the options then hold both the snap
    // flag and the value 24.
    cursorTool().EdCellSize->setText("24");
    cursorTool().chSnapToGrid->setChecked(true);
    EXPECT_TRUE(img.options.snapToGrid);
    EXPECT_EQ(img.options.gridCellSize, 24);
    EXPECT_TRUE(cursorTool().EdCellSize->isEnabled());
    EXPECT_TRUE(cursorTool().sbCellSize->isEnabled());
    // Below the minimum of 5: the value is not stored until leaving the edit corrects it to 5.
    cursorTool().EdCellSize->setText("4"); // below 5: ignored, corrected when left
    EXPECT_EQ(img.options.gridCellSize, 24);
    leave(cursorTool().EdCellSize);
    EXPECT_EQ(cursorTool().EdCellSize->text(), "5");
    EXPECT_EQ(img.options.gridCellSize, 5);
    // Turning snap off disables the cell-size edit again.
    cursorTool().chSnapToGrid->setChecked(false);
    EXPECT_FALSE(img.options.snapToGrid);
    EXPECT_FALSE(cursorTool().EdCellSize->isEnabled());
}

TEST_F(Toolbar, TheZoomCardSwitchesTheModeAndZoomsTo100OrToFit) {
    VersionView* v = newImage(3000, 2000);
    ASSERT_TRUE(trigger("btnZoomTool"));
    auto& zoom = *registry().toolAs<kv::editor::ZoomTool>("btnZoomTool");
    // Index 1 is the select-zoom mode, with pop-up menu 1 and a cross pointer. Index 0 goes back
    // to click zoom, with menu 0 and the bitmap pointer.
    zoom.cmbZoom->setCurrentIndex(1);
    EXPECT_EQ(registry().general(), MouseInteractItems(miSelectZoom));
    EXPECT_EQ(registry().popupMenu(), 1);
    EXPECT_EQ(v->viewport()->cursor().shape(), Qt::CrossCursor);
    zoom.cmbZoom->setCurrentIndex(0);
    EXPECT_EQ(registry().general(), MouseInteractItems(miZoom));
    EXPECT_EQ(registry().popupMenu(), 0);
    EXPECT_EQ(v->viewport()->cursor().shape(), Qt::BitmapCursor);

    form->pcControls->findChild<QPushButton*>("btnZoom100")->click();
    EXPECT_DOUBLE_EQ(v->zoom(), 100);
    EXPECT_EQ(form->EdZoom->text(), "100%");
    form->pcControls->findChild<QPushButton*>("btnZoomFit")->click();
    // Fit zoom is a fraction; the zoom edit shows it rounded to a whole percent.
    EXPECT_DOUBLE_EQ(v->zoom(), v->fitZoom());
    EXPECT_EQ(form->EdZoom->text(), QString::number(qRound(v->fitZoom())) + "%");
    // A click on the picture zooms in one step.
    const double before = v->zoom();
    // A press and release at the same point, with no move, counts as a click and zooms one step in
    // from the previous zoom.
    mouse(v, QEvent::MouseButtonPress, {200, 150}, Qt::LeftButton, Qt::LeftButton);
    mouse(v, QEvent::MouseButtonRelease, {200, 150}, Qt::LeftButton, Qt::NoButton);
    EXPECT_DOUBLE_EQ(v->zoom(), ImageView::nextZoomStep(before, true));
}

TEST_F(Toolbar, AResizeAndARotateWithTheMouseAreUndoneAndRedoneByTheCommands) {
    VersionView* v = newImage(400, 300);
    auto& stack = v->image().layers;
    // A 100 by 50 layer at (100,100), selected alone. Its bottom-right corner is at (200,150) and
    // its centre at (150,125).
    const int l = stack.addImageLayer(100, 50);
    stack.layer(l).setRect(QRectF(100, 100, 100, 50));
    stack.selectOnly(l);
    // Aspect ratio is disabled in both the options and the card, so the resize is not kept
    // proportional.
    v->image().options.aspectRatio = kv::imaging::iearDisabled;
    v->recomposite();
    // At 100% one canvas pixel is one screen pixel, which fixes how far the screen offsets below
    // reach on the canvas.
    v->setZoom(100);
    QApplication::processEvents();
    ASSERT_TRUE(trigger("btnCursorTool"));
    cursorTool().chLockAspectRatio->setChecked(false);

    // Dragging the bottom-right corner from (200,150) to (240,170) adds 40 to the width and 20 to
    // the height, giving 140 by 70.
    drag(v, v->canvasToScreen(QPointF(200, 150)).toPoint(), v->canvasToScreen(QPointF(240, 170)).toPoint());
    EXPECT_EQ(stack.layer(l).rect(), QRectF(100, 100, 140, 70));
    // The resized layer's centre: (100 + 140/2, 100 + 70/2) = (170,135).
    const QPoint c = v->canvasToScreen(QPointF(170, 135)).toPoint();
    // The start point sits 8 pixels right of and 8 pixels above the new top-right corner
    // (240,100), just outside the layer.
    const QPoint p0 = v->canvasToScreen(QPointF(240, 100)).toPoint() + QPoint(8, -8);
    // (dx,dy) becomes (dy,−dx): the start point turned a quarter turn about the centre at the same
    // distance. The points are rounded to whole screen pixels, so the angle is checked within one
    // degree.
    const QPoint p1 = c + QPoint((p0 - c).y(), -(p0 - c).x());
    drag(v, p0, p1);
    EXPECT_NEAR(stack.layer(l).rotate, 90, 1.0);

    // The undo action's text is refreshed only by the status update, which is why it is called
    // before the text is read.
    form->UpdateButtonStatus();
    EXPECT_EQ(form->commands().action("ActionUndo")->text(), "Undo Rotate Layer");
    // Undo runs in reverse order: first the rotation back to 0, then the size back to 100 by 50.
    // Redo replays both in their original order.
    ASSERT_TRUE(trigger("ActionUndo"));
    EXPECT_EQ(v->image().layers.layer(l).rotate, 0);
    ASSERT_TRUE(trigger("ActionUndo"));
    EXPECT_EQ(v->image().layers.layer(l).rect(), QRectF(100, 100, 100, 50));
    ASSERT_TRUE(trigger("ActionRedo"));
    EXPECT_EQ(v->image().layers.layer(l).rect(), QRectF(100, 100, 140, 70));
    ASSERT_TRUE(trigger("ActionRedo"));
    EXPECT_NEAR(v->image().layers.layer(l).rotate, 90, 1.0);
    // After the two redos the version counts as modified again.
    EXPECT_TRUE(v->version()->modified());
}
