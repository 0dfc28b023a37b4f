// The editor's tools: the registry and its commands, how a tool switch reaches the views, and
// what the cursor and hand tools do there. Driven through the commands, as the tool bar will.
#include "editor/app/documenttabs.h"
#include "editor/app/mainform.h"
#include "editor/app/pagecontrol.h"
#include "editor/app/settingstable.h"
#include "editor/document/versionspanel.h"
#include "editor/document/versionview.h"
#include "editor/tools/toolregistry.h"
#include "editorform.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QToolButton>
#include <algorithm>
#include <gtest/gtest.h>

using namespace kv::editor;

namespace {

// Each test starts from a freshly built, shown main form tied to its own temporary directory, and
// TearDown drops the form explicitly, so no test sees another's tabs, tool choice or views.
class Tools : public ::testing::Test {
protected:
    void SetUp() override { form = kv::test::makeShownEditorForm(dir); }
    void TearDown() override { form.reset(); }

    ToolRegistry& registry() { return *form->toolRegistry; }
    CommandRegistry& commands() { return form->commands(); }
    // Looks a command up by its object name; each tool command shares its name with its tool, e.g.
    // btnHandTool.
    QAction* command(const char* name) { return commands().action(name); }
    VersionView* newImage(int w = 64, int h = 48) { return form->tabs().CreateEditorTab("Untitled", 0, true, w, h); }
    // The canvas tool object that a registered tool hands to views; tests compare a view's tool()
    // with it by pointer, so every view must get this same object.
    kv::widgets::CanvasTool* canvasToolOf(const char* name) { return registry().tool(name)->canvasTool(); }

    // A large picture at 100 %, scrolled away from the corner, with one selected layer.
    VersionView* largeImageWithLayer() {
        // At 2000 x 1500 there is room to scroll in both directions at 100 %, so the view origin
        // can follow the whole drag distance.
        VersionView* v = newImage(2000, 1500);
        QApplication::processEvents(); // the first fit, once the tab is laid out
        auto& stack = v->image().layers;
        layer = stack.addImageLayer(10, 10);
        // A 10 x 10 layer at (40, 30), selected so that arrow keys have something to move; its
        // fields are written directly, hence the recomposite.
        stack.layer(layer).posX = 40;
        stack.layer(layer).posY = 30;
        stack.layer(layer).selected = true;
        v->recomposite();
        // Zoom and scroll are set after the first fit has run, so the fit does not overwrite them,
        // and every test starts from view origin (100, 100).
        v->setZoom(100);
        v->setViewXY(100, 100);
        return v;
    }
    QPointF layerPos(VersionView* v) { return {v->image().layers.layer(layer).posX, v->image().layers.layer(layer).posY}; }

    // Press at (200, 200), one move to (170, 150), release there: the pointer travels 30 left and
    // 50 up, so a scrolling tool shifts the view origin by (+30, +50), e.g. (100, 100) to (130,
    // 150).
    static void drag(VersionView* v, Qt::MouseButton button) {
        QWidget* vp = v->viewport();
        const auto send = [&](QEvent::Type type, QPoint pos, Qt::MouseButton b, Qt::MouseButtons held) {
            // Events go to the viewport with local and global positions; during the move the
            // button is reported only as held, not as the changing button.
            QMouseEvent e(type, QPointF(pos), QPointF(vp->mapToGlobal(pos)), b, held, Qt::NoModifier);
            QApplication::sendEvent(vp, &e);
        };
        send(QEvent::MouseButtonPress, {200, 200}, button, button);
        send(QEvent::MouseMove, {170, 150}, Qt::NoButton, button);
        send(QEvent::MouseButtonRelease, {170, 150}, button, Qt::NoButton);
    }
    // Sends only a key press, with no release, to the view itself rather than to its viewport.
    static void key(VersionView* v, int k) {
        QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier);
        QApplication::sendEvent(v, &e);
    }

    QTemporaryDir dir;
    std::unique_ptr<TQuintelMainForm> form;
    // Index of the test layer, -1 until largeImageWithLayer adds it; layerPos reads it.
    int layer = -1;
};

} // namespace

TEST_F(Tools, ToolsAreCheckableCommandsInTheToolBarsOrderWithTheCursorToolDown) {
    QStringList names;
    for (Tool* t : registry().tools()) names << t->name();
    // The expected order is the tool bar's left-to-right order, checked again against the buttons
    // below.
    EXPECT_EQ(names, QStringList({"btnCursorTool", "btnHandTool", "btnZoomTool", "btnSelectTool", "btnCropAreaTool",
                                  "btnHorizonTool", "btnWarpAreaTool", "btnShapeTool", "btnTextTool", "btnLineTool",
                                  "btnPolylineTool", "btnPathTool", "btnPencilTool", "btnBrushTool", "btnRetouchTool",
                                  "btnHealingTool", "btnCloneTool", "btnEraserTool", "btnFillTool",
                                  "btnColorPickerTool", "btnMeasureTool"}));
    for (const QString& n : names) {
        SCOPED_TRACE(n.toStdString());
        // Each tool name doubles as a command name: that command must exist, be checkable, sit in
        // the Tools category and have a rule.
        QAction* a = commands().action(n);
        ASSERT_NE(a, nullptr);
        EXPECT_TRUE(a->isCheckable());
        EXPECT_EQ(CommandRegistry::category(a), "Tools");
        EXPECT_TRUE(commands().hasRule(n));
    }
    EXPECT_EQ(command("btnHandTool")->text(), "Hand");
    EXPECT_EQ(registry().tool("btnHandTool")->cardName(), "TabCardHandTool");
    // A fresh form starts with the cursor tool active and its command checked, before any tab
    // exists.
    EXPECT_TRUE(registry().isActive("btnCursorTool"));
    EXPECT_TRUE(command("btnCursorTool")->isChecked());
    EXPECT_FALSE(command("btnHandTool")->isChecked());
    // One button per tool on the tool bar, in the same order, showing its command's state.
    QList<QToolButton*> buttons = form->PanelTop->findChildren<QToolButton*>(QString(), Qt::FindDirectChildrenOnly);
    // findChildren does not promise a positional order, so the buttons are sorted by x to read
    // them left to right.
    std::sort(buttons.begin(), buttons.end(), [](QToolButton* a, QToolButton* b) { return a->x() < b->x(); });
    QStringList shown;
    for (QToolButton* b : buttons)
        if (b->defaultAction()) shown << b->defaultAction()->objectName();
    EXPECT_EQ(shown, names);
    // Every tool icon must load as a non-empty 24 x 24 pixmap.
    for (Tool* t : registry().tools()) EXPECT_FALSE(QIcon(t->iconPath()).pixmap(24, 24).isNull()) << t->name().toStdString();
    // Every stored key a tool claims is one of the settings table's, and only one tool's.
    QStringList stored, claimed;
    // Each key a tool claims must appear in settingsTable and must not already have been claimed
    // by an earlier tool.
    for (const SettingDef& d : settingsTable()) stored << d.name;
    for (Tool* t : registry().tools())
        for (const QString& k : t->settingKeys()) {
            EXPECT_TRUE(stored.contains(k)) << k.toStdString();
            EXPECT_FALSE(claimed.contains(k)) << k.toStdString();
            claimed << k;
        }
}

TEST_F(Tools, WithoutAViewTheToolButtonsAreDisabledAndTheHandDoesNothing) {
    // With no tab open the status refresh disables the tool commands, and trigger reports the
    // refusal by returning false.
    form->UpdateButtonStatus();
    EXPECT_FALSE(command("btnCursorTool")->isEnabled());
    EXPECT_FALSE(command("btnHandTool")->isEnabled());
    EXPECT_FALSE(commands().trigger("btnHandTool"));
    // Code may still ask; the hand refuses and the cursor tool stays down.
    EXPECT_FALSE(registry().activate("btnHandTool"));
    EXPECT_TRUE(registry().isActive("btnCursorTool"));
    EXPECT_TRUE(command("btnCursorTool")->isChecked());
    EXPECT_FALSE(registry().activate("btnNoSuchTool"));

    // Opening a tab enables the commands without another UpdateButtonStatus call here.
    newImage();
    EXPECT_TRUE(command("btnCursorTool")->isEnabled());
    EXPECT_TRUE(command("btnHandTool")->isEnabled());
}

TEST_F(Tools, ASwitchGivesEveryViewTheActiveToolAndANewTabBringsBackTheCursorTool) {
    VersionView* first = newImage();
    VersionView* second = newImage();
    EXPECT_EQ(first->tool(), canvasToolOf("btnCursorTool"));
    EXPECT_EQ(second->tool(), canvasToolOf("btnCursorTool"));

    // One trigger switches the registry, the checked state of both commands and the tool of every
    // open view at once.
    ASSERT_TRUE(commands().trigger("btnHandTool"));
    EXPECT_TRUE(registry().isActive("btnHandTool"));
    EXPECT_TRUE(command("btnHandTool")->isChecked());
    EXPECT_FALSE(command("btnCursorTool")->isChecked());
    EXPECT_EQ(first->tool(), canvasToolOf("btnHandTool"));
    EXPECT_EQ(second->tool(), canvasToolOf("btnHandTool"));
    // A version made now gets its view with the active tool.
    VersionView* copy = form->versionsPanel->btAddVersionClick();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->tool(), canvasToolOf("btnHandTool"));

    // Another tab becoming active, or a new tab, brings back the cursor tool.
    form->pgcEditor->setCurrentIndex(0);
    // Making index 0 current resets the registry to the cursor tool, and even the view in the tab
    // that is no longer current follows.
    EXPECT_TRUE(registry().isActive("btnCursorTool"));
    EXPECT_EQ(second->tool(), canvasToolOf("btnCursorTool"));
    ASSERT_TRUE(commands().trigger("btnHandTool"));
    // Creating a tab while the hand is active resets to the cursor tool in the same way, and older
    // tabs' views follow.
    VersionView* third = newImage();
    EXPECT_TRUE(registry().isActive("btnCursorTool"));
    EXPECT_EQ(third->tool(), canvasToolOf("btnCursorTool"));
    EXPECT_EQ(first->tool(), canvasToolOf("btnCursorTool"));
}

TEST_F(Tools, TheHandScrollsWithTheLeftButtonTheCursorToolLeavesItAndTheMiddleAlwaysScrolls) {
    VersionView* v = largeImageWithLayer();
    // The cursor tool: the left button does not scroll; the middle one does.
    drag(v, Qt::LeftButton);
    // With the cursor tool a left drag leaves the origin at (100, 100).
    EXPECT_EQ(v->viewXY(), QPoint(100, 100));
    drag(v, Qt::MiddleButton);
    // The middle drag scrolls: (100, 100) + (30, 50) = (130, 150).
    EXPECT_EQ(v->viewXY(), QPoint(130, 150));

    ASSERT_TRUE(commands().trigger("btnHandTool"));
    EXPECT_EQ(v->viewport()->cursor().shape(), Qt::OpenHandCursor);
    drag(v, Qt::LeftButton);
    // Under the hand both buttons scroll: (130, 150) to (160, 200), then to (190, 250).
    EXPECT_EQ(v->viewXY(), QPoint(160, 200));
    drag(v, Qt::MiddleButton);
    EXPECT_EQ(v->viewXY(), QPoint(190, 250));
    // Neither drag moved the selected layer, which stays at (40, 30).
    EXPECT_EQ(layerPos(v), QPointF(40, 30));

    ASSERT_TRUE(commands().trigger("btnCursorTool"));
    EXPECT_EQ(v->viewport()->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(Tools, ArrowKeysNudgeTheSelectedLayersUnderEveryToolThroughTheVersion) {
    VersionView* v = largeImageWithLayer();
    std::vector<QRect> reported;
    // Each pixelsChanged rectangle is collected, so the number of repaint reports per nudge can be
    // counted.
    QObject::connect(v->version(), &kv::imaging::Version::pixelsChanged,
                     [&](const QRect& r) { reported.push_back(r); });
    // The setup changed the layers directly, not through the version, so the version starts
    // unmodified.
    ASSERT_FALSE(v->version()->modified());

    key(v, Qt::Key_Right);
    EXPECT_EQ(layerPos(v), QPointF(41, 30));
    EXPECT_TRUE(v->version()->modified());
    ASSERT_EQ(reported.size(), 1u);
    // Old place (40, 30, 10, 10) and new place (41, 30, 10, 10) together span (40, 30, 11, 10),
    // which the single report must cover.
    EXPECT_TRUE(reported[0].contains(QRect(40, 30, 11, 10))) << "old and new place are repainted";

    ASSERT_TRUE(commands().trigger("btnHandTool"));
    // Down then Left under the hand: (41, 30) to (41, 31) to (40, 31), with two more reports,
    // three in all.
    key(v, Qt::Key_Down);
    key(v, Qt::Key_Left);
    EXPECT_EQ(layerPos(v), QPointF(40, 31));
    EXPECT_EQ(reported.size(), 3u);
    // The arrows scroll instead when no layer can move.
    v->image().layers.layer(layer).selected = false;
    key(v, Qt::Key_Right);
    EXPECT_EQ(layerPos(v), QPointF(40, 31));
    // With no selected layer, Right moves the view origin to the right and leaves the layer at
    // (40, 31).
    EXPECT_GT(v->viewXY().x(), 100);
}

TEST_F(Tools, ActivatingTheHandOrTheCursorToolDropsTheSelection) {
    VersionView* v = newImage(100, 80);
    // The tools are activated in turn, so the second pass switches from the hand back to the
    // cursor tool.
    for (const char* tool : {"btnHandTool", "btnCursorTool"}) {
        SCOPED_TRACE(tool);
        // A 20 x 20 selection inside the 100 x 80 picture; the refresh that follows lets
        // ActionDeselect reflect it before the trigger.
        v->image().selection.selectRect(QSize(100, 80), QRect(10, 10, 20, 20));
        form->UpdateButtonStatus();
        ASSERT_TRUE(command("ActionDeselect")->isEnabled());
        ASSERT_TRUE(commands().trigger(tool));
        EXPECT_TRUE(v->image().selection.isEmpty());
        // Activation empties the selection and disables Deselect with no separate refresh call.
        EXPECT_FALSE(command("ActionDeselect")->isEnabled());
    }
    EXPECT_FALSE(v->version()->modified()) << "dropping the selection is no edit";
}
