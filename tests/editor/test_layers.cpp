// The Layer menu, the layer panel and the list, in the main window offscreen.
#include "editor/app/documenttabs.h"
#include "editor/app/mainform.h"
#include "editor/app/pagecontrol.h"
#include "editor/document/versionview.h"
#include "editor/imageops/layercommands.h"
#include "editor/imageops/layerpanel.h"
#include "editor/services/translation.h"
#include "editorform.h"
#include "imaging/document/document.h"
#include "imaging/layers/layerops.h"
#include "imaging/render/compositor.h"
#include "scriptedprompts.h"
#include "testutil.h"
#include "widgets/layerlist/layerlist.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace kv::editor;
using namespace kv::imaging;
using kv::test::solid;

namespace {

// Pure primaries, so pixel checks compare exact values, as when a thumbnail's centre must equal
// kRed after a move.
constexpr QRgb kRed = qRgb(255, 0, 0), kGreen = qRgb(0, 255, 0), kBlue = qRgb(0, 0, 255);

// Each test gets its own shown main window, and the helpers below always reach whichever tab is
// active, so a test that opens a second image works on that one from then on.
class Layers : public ::testing::Test {
public:
    // The form is built with the temporary directory, which the tests also use for translation
    // tables and saved documents.
    void SetUp() override { form = kv::test::makeShownEditorForm(dir); }
    // Resets the form explicitly, so the window and its tabs are gone before the fixture's
    // members, the prompts and the directory, are destroyed.
    void TearDown() override { form.reset(); }

    // Opens a new tab with a background of w by h pixels. Tests rely on it becoming the active
    // tab, since version(), stack() and history() all follow the active view. Calling it again, as
    // the caption table does for each row, gives each case a fresh stack.
    VersionView* newImage(int w = 64, int h = 48) { return form->tabs().CreateEditorTab("Untitled", 0, true, w, h); }
    Version* version() { return form->ActiveImageEnView()->version(); }
    LayerStack& stack() { return version()->image().layers; }
    // undoCount is read before and after a command to prove that exactly one entry, or none, was
    // recorded.
    const History& history() { return version()->image().history; }
    QString lastUndo() { return history().undoCaption(0); } // the newest entry comes first
    TLayerPanel& panel() { return *form->layerPanel; }
    kv::widgets::LayerList& list() { return *form->layerPanel->ImageEnLayerMView1; }
    // Refreshes the button states first: tests change selection and layers directly, and the
    // commands' enabled state would otherwise lag behind. The result of trigger is passed on, and
    // tests assert it before checking effects.
    bool run(const char* command) {
        form->UpdateButtonStatus();
        return form->commands().trigger(QLatin1String(command));
    }
    // A solid image layer added behind the commands' back, as a file would bring it.
    Layer& addSolid(int x, int y, int w, int h, QRgb c) {
        // The layer is placed at (x, y) and its size comes from the solid bitmap, so addSolid(10,
        // 20, 30, 5, kRed) covers the rectangle 10,20 30x5 that a later test expects to be
        // repainted.
        auto l = std::make_unique<ImageLayer>(solid(w, h, c));
        l->posX = x;
        l->posY = y;
        // add returns the new layer's index, and layer() turns it back into the reference handed
        // to the caller, so a test can rename the layer in the same statement.
        Layer& added = stack().layer(stack().add(std::move(l)));
        // The stack was changed directly, so the version must announce it; otherwise the panel,
        // the list and the command states would still show the old layers.
        version()->notifyLayers();
        return added;
    }

    QTemporaryDir dir;
    // Queue of scripted answers: a test pushes mrNo before closing a tab, so the prompt that
    // closing raises is answered without a real dialog.
    kv::test::ScriptedPrompts prompts;
    std::unique_ptr<TQuintelMainForm> form;
};

} // namespace

// Every row runs on a fresh image with a background and two solid layers, so indices 0 to 2 exist
// and the setups only choose the selection. Rows with no setup keep the selection the two
// additions left.
TEST_F(Layers, UndoCaptionsOfTheLayerCommands) {
    // Each row: the command, how to set the stack up, the caption it records.
    const struct {
        const char* command;
        std::function<void(Layers&)> setup;
        const char* caption;
    } rows[] = {
        {"ActionNewLayer", {}, "Add Layer"},
        {"btnLayerAdd", {}, "Add Layer"},
        {"ActionLayerDuplicate", [](Layers& t) { t.stack().selectOnly(1); }, "Duplicate Layer"},
        {"ImageEnViewLayersRemoveCurrent1", [](Layers& t) { t.stack().selectOnly(1); }, "Remove Layer"},
        {"btnLayerRemove", [](Layers& t) { t.stack().selectOnly(2); }, "Remove Layer"},
        {"ActionConvertBackgroundToLayer", {}, "Convert Background to Layer"},
        {"ActionMergeAll", {}, "Merge All Layers"},
        {"ImageEnViewLayersMerge1", [](Layers& t) { t.stack().selectAll(); }, "Merge Layers"},
        {"ImageEnViewLayersGroup1", [](Layers& t) { t.stack().layer(1).selected = t.stack().layer(2).selected = true; }, "Group Layers"},
        {"ImageEnViewLayersMoveSendToBack1", [](Layers& t) { t.stack().selectOnly(2); }, "Send to Back"},
        {"ImageEnViewLayersMoveBringToFront1", [](Layers& t) { t.stack().selectOnly(1); }, "Bring to Front"},
        {"ActionLayerViaCopy", [](Layers& t) { t.version()->image().selection.selectRect({64, 48}, {2, 2, 8, 8}); t.stack().selectOnly(1); }, "Layer Via Copy"},
        {"ActionLayerViaCut", [](Layers& t) { t.version()->image().selection.selectRect({64, 48}, {2, 2, 8, 8}); t.stack().selectOnly(1); }, "Layer Via Cut"},
    };
    // The Layer Via Copy and Layer Via Cut rows select an 8 by 8 area at (2, 2) inside the default
    // 64 by 48 canvas, which lies on layer 1.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.command);
        newImage();
        addSolid(0, 0, 20, 20, kRed);
        addSolid(10, 10, 20, 20, kGreen);
        // Setup may be empty, and an empty std::function must not be called, hence the check.
        if (r.setup) r.setup(*this);
        // Announced again after the setup's selection change, so the enabled state refreshed in
        // run() sees it.
        version()->notifyLayers();
        const int before = history().undoCount();
        ASSERT_TRUE(run(r.command));
        // Exactly one new entry per command: a command that recorded two steps, or none, fails
        // here before the caption is compared.
        ASSERT_EQ(history().undoCount(), before + 1);
        EXPECT_EQ(lastUndo(), r.caption);
    }
}

TEST_F(Layers, TranslatedCaptionsFollowTheLanguageAndFixedOnesDoNot) {
    // The caption constant itself stays English; only what gets recorded depends on the language
    // loaded.
    EXPECT_EQ(QString(layerCaptions::kRemoveLayer), "Remove Layer");
    QFile f(dir.filePath("transl.dt"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The table offers German for Remove Layer, Add Layer and Merge All Layers. Add Layer is
    // included so that the test proves this caption is left untranslated on purpose, not for lack
    // of an entry.
    f.write("2\r\nEnglish\r\nDeutsch\r\nen\r\nde\r\nRemove Layer\r\nEbene entfernen\r\nAdd Layer\r\nEbene hinzu\r\n"
            "Merge All Layers\r\nAlle vereinen\r\n");
    f.close();
    // Switches to the German column of the file just written.
    loadTranslation(dir.filePath("transl.dt"), "de");
    newImage();
    addSolid(0, 0, 4, 4, kRed);
    // One selected solid layer, so removing and merging have layers to work on after the add.
    stack().selectOnly(1);
    ASSERT_TRUE(run("btnLayerAdd"));
    EXPECT_EQ(lastUndo(), "Add Layer"); // fixed
    ASSERT_TRUE(run("btnLayerRemove"));
    EXPECT_EQ(lastUndo(), "Ebene entfernen");
    ASSERT_TRUE(run("ActionMergeAll"));
    EXPECT_EQ(lastUndo(), "Alle vereinen");
    // Points the translation at a path that does not exist, with English, so later tests see
    // English captions again.
    loadTranslation("/nonexistent/transl.dt", "en");
}

TEST_F(Layers, NewLayerOnAGreyBackgroundIsTransparentGreyAndTheOnlySelection) {
    // 40 by 30 with an 8-bit grey background, so the new layer's format and size must come from
    // the background. The 5 by 5 selection is there to show that it gets cleared.
    newImage(40, 30);
    stack().background()->bitmap.convertTo(PixelFormat::ie8g);
    version()->image().selection.selectRect({40, 30}, {0, 0, 5, 5});
    ASSERT_TRUE(run("btnLayerAdd"));
    ASSERT_EQ(stack().count(), 2);
    const auto* il = stack().layerAs<ImageLayer>(1);
    EXPECT_EQ(il->bitmap.format(), PixelFormat::ie8g);
    EXPECT_EQ(il->bitmap.size(), QSize(40, 30));
    // (20, 15) is the centre of the 40 by 30 layer, and it must be fully transparent.
    EXPECT_EQ(qAlpha(il->bitmap.pixel(20, 15)), 0);
    EXPECT_FALSE(il->locked);
    EXPECT_TRUE(il->visible);
    EXPECT_EQ(stack().selectedIndexes(), std::vector<int>{1});
    EXPECT_EQ(stack().currentIndex(), 1);
    EXPECT_TRUE(version()->image().selection.isEmpty());
    // The soft shadow starts off but already carries radius 10 and intensity 90, the defaults that
    // the path layer below does not get.
    EXPECT_FALSE(il->softShadow.enabled);
    EXPECT_EQ(il->softShadow.radius, 10);
    EXPECT_EQ(il->softShadow.intensity, 90);
}

TEST_F(Layers, NewShapeLayerTakesTheShapeToolOptionsUnlessTheCursorToolIsDown) {
    newImage();
    // ImageEnViewNewLayer is called directly on layers added with make_unique, so the tool options
    // alone decide what each layer looks like. The two hooks report which tool is down.
    form->layerCommands->cursorToolDown = [] { return false; };
    form->fields().tools.fCurrentShape = iesStar5;
    form->fields().tools.fCurrentShapeBorderWidth = 7;
    form->fields().tools.fCurrentShapeFilledByColor = true;
    form->fields().tools.fCurrentShapeFillColor1 = QColor(1, 2, 3);
    Image& img = version()->image();
    img.layers.add(std::make_unique<ShapeLayer>());
    form->layerCommands->ImageEnViewNewLayer(img, 1);
    const auto* s = img.layers.layerAs<ShapeLayer>(1);
    EXPECT_EQ(s->shape, iesStar5);
    EXPECT_EQ(s->borderWidth, 7);
    // Filled by colour gives a fill opacity of 1.
    EXPECT_EQ(s->fillOpacity, 1);
    EXPECT_EQ(s->fillColor, RGB(1, 2, 3));
    EXPECT_FALSE(s->aspectRatioLocked);

    // With the cursor tool down the layer is treated as pasted, so the heart set before adding
    // survives.
    form->layerCommands->cursorToolDown = [] { return true; };
    auto pasted = std::make_unique<ShapeLayer>();
    pasted->shape = iesHeart;
    img.layers.add(std::move(pasted));
    form->layerCommands->ImageEnViewNewLayer(img, 2);
    EXPECT_EQ(img.layers.layerAs<ShapeLayer>(2)->shape, iesHeart);

    form->layerCommands->cursorToolDown = [] { return false; };
    // With the path tool down, a polyline becomes a path with negation, a wide dash and the name
    // Path.
    form->layerCommands->pathToolDown = [] { return true; };
    img.layers.add(std::make_unique<PolylineLayer>());
    form->layerCommands->ImageEnViewNewLayer(img, 3);
    const auto* p = img.layers.layerAs<PolylineLayer>(3);
    EXPECT_TRUE(p->isPath);
    EXPECT_EQ(p->operation, ielNegation);
    EXPECT_EQ(p->lineStyle, iegpWideDash);
    EXPECT_EQ(p->name, "Path");
    EXPECT_NE(p->softShadow.radius, 10); // paths get no effect defaults
}

TEST_F(Layers, DuplicateWithOnlyTheBackgroundSelectedRecordsTheEntryAndCopiesNothing) {
    newImage();
    addSolid(0, 0, 4, 4, kRed);
    stack().selectOnly(0);
    stack().setCurrentIndex(1); // the rule looks at the current layer
    version()->notifyLayers();
    // Only the background is selected, but layer 1 is current, which enables the command. The run
    // records an entry yet adds no layer.
    ASSERT_TRUE(run("ActionLayerDuplicate"));
    EXPECT_EQ(stack().count(), 2);
    EXPECT_EQ(lastUndo(), "Duplicate Layer");

    // With everything selected only layer 1 is copied, not the background: the count goes from 2
    // to 3 and the copy at index 2 becomes the only selection.
    stack().selectAll();
    ASSERT_TRUE(run("ActionLayerDuplicate"));
    ASSERT_EQ(stack().count(), 3);
    EXPECT_EQ(stack().selectedIndexes(), std::vector<int>{2});
    // The copy shares its pixel storage with layer 1 rather than holding separate pixels.
    EXPECT_TRUE(stack().layerAs<ImageLayer>(2)->bitmap.sharesPixelsWith(stack().layerAs<ImageLayer>(1)->bitmap));
}

TEST_F(Layers, MergeAllWithAMaskAboveTheBackgroundKeepsTheMaskedLook) {
    newImage(8, 4);
    // An 8 by 4 red background lies under a hidden grey mask whose left four columns are 255 and
    // right four are 0. Both carry group index 1000.
    stack().background()->bitmap.fill(kRed);
    Bitmap m(8, 4, PixelFormat::ie8g);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) m.scanline(y)[x] = x < 4 ? 255 : 0;
    auto mask = std::make_unique<ImageLayer>(m);
    mask->isMask = true;
    mask->visible = false;
    stack().add(std::move(mask));
    stack().layer(0).groupIndex = stack().layer(1).groupIndex = 1000;
    version()->notifyLayers();
    ASSERT_TRUE(run("ActionMergeAll"));
    ASSERT_EQ(stack().count(), 1);
    // The mask is applied although it is hidden: (1, 1) in the left half keeps red, and (6, 1) in
    // the right half comes out fully transparent.
    EXPECT_EQ(stack().background()->bitmap.pixel(1, 1), kRed);
    EXPECT_EQ(qAlpha(stack().background()->bitmap.pixel(6, 1)), 0);
    EXPECT_EQ(stack().currentIndex(), 0);
    // One undo restores both layers, so the merge is a single entry.
    ASSERT_TRUE(run("ActionUndo"));
    EXPECT_EQ(stack().count(), 2);
}

TEST_F(Layers, OperationComboIsOffForTheBackgroundAndPathsOpacityOnlyForPaths) {
    newImage();
    TLayerPanel& p = panel();
    // With the background current there is no operation and no lock, and the card offers
    // conversion to a layer instead.
    stack().setCurrentIndex(0);
    version()->notifyLayers();
    EXPECT_FALSE(p.cmbOperation->isEnabled());
    EXPECT_TRUE(p.edOpacity->isEnabled());
    EXPECT_FALSE(p.btnLock->isEnabled());
    EXPECT_EQ(p.CardPanel1->currentWidget(), p.CardConvertBackgroundToLayer);

    auto path = std::make_unique<PolylineLayer>();
    path->isPath = true;
    // A path made from two canvas points: operation and opacity are both off, lock is available,
    // and the card switches to the operation and lock controls.
    path->setCanvasPoints({{1, 1}, {20, 20}});
    stack().add(std::move(path));
    version()->notifyLayers();
    EXPECT_FALSE(p.cmbOperation->isEnabled());
    EXPECT_FALSE(p.edOpacity->isEnabled());
    EXPECT_TRUE(p.btnLock->isEnabled());
    EXPECT_EQ(p.CardPanel1->currentWidget(), p.CardLayerOperationAndLock);

    // With a solid image layer added last, both controls come back.
    addSolid(0, 0, 4, 4, kRed);
    EXPECT_TRUE(p.cmbOperation->isEnabled());
    EXPECT_TRUE(p.edOpacity->isEnabled());
    // 44 blend operations; the test pins the first name after the default and the last one.
    EXPECT_EQ(p.cmbOperation->count(), 44);
    EXPECT_EQ(p.cmbOperation->itemText(1), "Additive");
    EXPECT_EQ(p.cmbOperation->itemText(43), "Luminosity 2");
}

TEST_F(Layers, OpacityAndOperationEditsRecordNothingAndRepaintOnlyTheLayer) {
    newImage(100, 80);
    // Layer 1 covers 10,20 30x5 on a 100 by 80 canvas and layer 2 lies elsewhere, so a repaint of
    // this one layer can be told apart from a repaint of the canvas.
    addSolid(10, 20, 30, 5, kRed);
    addSolid(50, 50, 10, 10, kGreen);
    stack().selectOnly(1);
    version()->notifyLayers();
    const int entries = history().undoCount();
    QList<QRect> pixels;
    int layers = 0;
    // The form is the connection context, so these handlers disconnect when it is destroyed.
    // pixels collects each repainted rectangle, and layers counts full layer changes.
    QObject::connect(version(), &Version::pixelsChanged, form.get(), [&pixels](const QRect& r) { pixels << r; });
    QObject::connect(version(), &Version::layersChanged, form.get(), [&layers] { ++layers; });
    panel().edOpacity->setText("40");
    EXPECT_DOUBLE_EQ(stack().layer(1).opacity, 0.4);
    EXPECT_DOUBLE_EQ(stack().layer(2).opacity, 1.0);
    panel().edOpacity->setText("400"); // out of range: ignored
    EXPECT_DOUBLE_EQ(stack().layer(1).opacity, 0.4);
    // ielScreen is used directly as a combo index, so the combo rows follow the operation values.
    panel().cmbOperation->setCurrentIndex(ielScreen);
    EXPECT_EQ(stack().layer(1).operation, ielScreen);
    // Neither the opacity nor the operation change adds an undo entry, yet the document counts as
    // modified.
    EXPECT_EQ(history().undoCount(), entries);
    EXPECT_TRUE(version()->modified());
    // Two repaints in all, one for opacity 40 and one for the operation, since 400 was ignored.
    // The first covers exactly layer 1's rectangle.
    ASSERT_EQ(pixels.size(), 2);
    EXPECT_EQ(pixels.at(0), QRect(10, 20, 30, 5));
    EXPECT_EQ(layers, 0); // nothing else recomposited

    // Filling the controls from code changes nothing.
    stack().selectOnly(2);
    version()->notifyLayers();
    // Layer 2 has opacity 1.0 and operation 0, so the controls show 100 and index 0. Writing them
    // from the layer must not feed back into layer 1, which stays at 0.4.
    EXPECT_EQ(panel().edOpacity->text(), "100");
    EXPECT_EQ(panel().cmbOperation->currentIndex(), 0);
    EXPECT_DOUBLE_EQ(stack().layer(1).opacity, 0.4);
}

TEST_F(Layers, LockButtonLocksAndUnlocksSelectedLayersButNeverTheBackground) {
    newImage();
    addSolid(0, 0, 4, 4, kRed);
    stack().selectAll();
    stack().setCurrentIndex(1);
    // All layers are selected and layer 1 is current, so the button face offers to lock.
    version()->notifyLayers();
    EXPECT_EQ(panel().lockFace(), "lock");
    panel().btnLockClick();
    EXPECT_TRUE(stack().layer(1).locked);
    // Locking covers the background along with layer 1.
    EXPECT_TRUE(stack().layer(0).locked);
    EXPECT_EQ(panel().lockFace(), "unlock");
    panel().btnLockClick();
    EXPECT_FALSE(stack().layer(1).locked);
    // Unlocking frees layer 1 but leaves the background locked.
    EXPECT_TRUE(stack().layer(0).locked);
}

TEST_F(Layers, BadInputChangesNothingAndRecordsNothing) {
    newImage();
    const int entries = history().undoCount();
    // Only the background: nothing to remove, merge, group, arrange or cut out.
    form->layerCommands->btnLayerRemoveClick();
    form->layerCommands->ActionMergeAllExecute();
    form->layerCommands->GroupExecute();
    form->layerCommands->ArrangeExecute(Arrange::BringToFront);
    form->layerCommands->ActionLayerViaCutExecute();
    form->layerCommands->ConvertToImageLayerExecute();
    EXPECT_EQ(stack().count(), 1);
    // Every call above returns without touching the stack or the history.
    EXPECT_EQ(history().undoCount(), entries);
    // With a single layer, the remove action is disabled.
    EXPECT_FALSE(form->commands().action("btnLayerRemove")->isEnabled());

    // A mask with no layer under it (a damaged file): merging still works.
    stack().layer(0).isMask = true;
    addSolid(0, 0, 4, 4, kRed);
    form->layerCommands->ActionMergeAllExecute();
    EXPECT_EQ(stack().count(), 1);

    // No document at all.
    prompts.answers.push_back(mrNo);
    form->commands().trigger("ActionClose");
    QCoreApplication::processEvents();
    ASSERT_EQ(form->ActiveImageEnView(), nullptr);
    // With no view, these commands and the lock click must return quietly. The panel then disables
    // opacity, empties the list and shows its no-layers label.
    form->layerCommands->btnLayerAddClick();
    form->layerCommands->ActionMergeAllExecute();
    panel().btnLockClick();
    EXPECT_FALSE(panel().edOpacity->isEnabled());
    EXPECT_EQ(list().count(), 0);
    EXPECT_FALSE(panel().lblNoLayers->isHidden());
}

TEST_F(Layers, DuplicateIntoCopiesTheCurrentLayerAndIgnoresAClosedTarget) {
    VersionView* first = newImage();
    Version* target = first->version();
    // The first tab, with only a background, is the target. The second tab stays active and gets a
    // blue layer at (3, 4).
    newImage();
    addSolid(3, 4, 10, 10, kBlue);
    QMenu* into = form->findChild<QMenu*>("mnu_ActionLayerDuplicateInto");
    ASSERT_TRUE(into);
    // Filling the menu lists the other open tab, which is the single entry here.
    form->layerCommands->UpdateLayerCopyToList(into);
    ASSERT_EQ(into->actions().size(), 1);
    into->actions().first()->trigger();
    // The copy lands as layer 1 of the target under Paste Layer. It shares the source's pixels,
    // keeps its position and gets a new id.
    ASSERT_EQ(target->image().layers.count(), 2);
    EXPECT_EQ(target->image().history.undoCaption(0), "Paste Layer");
    const auto* copy = target->image().layers.layerAs<ImageLayer>(1);
    EXPECT_TRUE(copy->bitmap.sharesPixelsWith(stack().layerAs<ImageLayer>(1)->bitmap));
    EXPECT_EQ(copy->posX, 3);
    EXPECT_NE(copy->id, stack().layer(1).id);

    // The other tab closes while the menu still holds its entry.
    QAction* stale = into->actions().first();
    // Makes the target tab current so that ActionClose closes it, leaving the tab that owns the
    // blue layer.
    form->pgcEditor->setCurrentIndex(0);
    prompts.answers.push_back(mrNo);
    form->commands().trigger("ActionClose");
    QCoreApplication::processEvents();
    ASSERT_EQ(form->pgcEditor->count(), 1);
    const int entries = history().undoCount();
    // The stale entry now refers to a closed document, so triggering it must leave the remaining
    // stack and history alone.
    stale->trigger();
    EXPECT_EQ(stack().count(), 2);
    EXPECT_EQ(history().undoCount(), entries);
}

TEST_F(Layers, TheListShowsTheTopFirstAndReportsClicksAsSelections) {
    newImage();
    addSolid(0, 0, 4, 4, kRed).name = "Red";
    addSolid(0, 0, 4, 4, kGreen).name = "Green";
    version()->notifyLayers();
    kv::widgets::LayerList& l = list();
    ASSERT_EQ(l.count(), 3);
    // Rows run from the top of the stack down: with three layers, row 0 is layer 2 and row 2 is
    // the background.
    EXPECT_EQ(l.item(0)->text(), "Green");
    EXPECT_EQ(l.layerAt(0), 2);
    EXPECT_EQ(l.layerAt(2), 0);
    EXPECT_TRUE(panel().lblNoLayers->isHidden());

    l.setCurrentRow(1, QItemSelectionModel::ClearAndSelect); // "Red"
    EXPECT_EQ(stack().currentIndex(), 1);
    EXPECT_EQ(stack().selectedIndexes(), std::vector<int>{1});
    l.setCurrentRow(0, QItemSelectionModel::Select); // Ctrl+click on "Green"
    EXPECT_EQ(stack().selectedIndexes(), (std::vector<int>{1, 2}));
    // Two layers selected through the list enable grouping, which shows that the list's selection
    // reaches the commands.
    EXPECT_TRUE(form->commands().action("ImageEnViewLayersGroup1")->isEnabled());

    // Dragging "Green" below "Red" is one undoable move.
    emit l.moveRequested(2, 1);
    EXPECT_EQ(stack().layer(1).name, "Green");
    EXPECT_EQ(l.item(0)->text(), "Red");
    EXPECT_EQ(lastUndo(), "Move Layer");
    emit l.moveRequested(1, 0); // never below the background
    EXPECT_EQ(stack().layer(1).name, "Green");

    // Waits until the thumbnails are ready before reading one. After the move, layer 2 is Red, so
    // its thumbnail centre must be pure red.
    l.waitForThumbnails();
    const QImage t = l.thumbnail(2);
    ASSERT_FALSE(t.isNull());
    EXPECT_EQ(t.pixel(t.width() / 2, t.height() / 2), kRed);
}

TEST_F(Layers, ThumbnailFollowsAPaintedLayer) {
    newImage();
    addSolid(0, 0, 8, 8, kRed);
    // Waits for the first thumbnail, then edits through version()->edit so that the change is
    // recorded and announced. The second wait must pick up the blue.
    list().waitForThumbnails();
    version()->edit("Paint", [](Image& img) { img.layers.layerAs<ImageLayer>(1)->bitmap.fill(kBlue); });
    list().waitForThumbnails();
    const QImage t = list().thumbnail(1);
    EXPECT_EQ(t.pixel(t.width() / 2, t.height() / 2), kBlue);
}

TEST_F(Layers, ASixLayerDocumentSurvivesSavingAndOpening) {
    newImage(60, 40);
    stack().background()->bitmap.fill(qRgb(200, 180, 20));
    version()->notifyLayers();
    ASSERT_TRUE(run("btnLayerAdd"));
    stack().layerAs<ImageLayer>(1)->bitmap.fill(qRgba(10, 200, 30, 128));
    version()->notifyLayers();
    // Layer 1 gets a half-transparent green fill, opacity 60 and multiply, all set through the
    // panel as a user would.
    panel().edOpacity->setText("60");
    panel().cmbOperation->setCurrentIndex(ielMul);
    version()->image().selection.selectRect({60, 40}, {5, 5, 20, 10});
    stack().setCurrentIndex(0);
    // With a selection and the background current, Layer Via Copy adds a layer from that area.
    // Duplicating then adds another, renamed Copy.
    ASSERT_TRUE(run("ActionLayerViaCopy"));
    ASSERT_TRUE(run("ActionLayerDuplicate"));
    stack().layer(stack().count() - 1).name = "Copy";
    addSolid(30, 10, 12, 12, kBlue).name = "Blue";
    // Layers 1 and 4 are added to the selection before grouping, so group indices must survive the
    // file.
    stack().layer(1).selected = stack().layer(4).selected = true;
    ASSERT_TRUE(run("ImageEnViewLayersGroup1"));
    stack().selectOnly(4);
    version()->notifyLayers();
    // Layer 4 is locked, then one more empty layer brings the stack to six.
    panel().btnLockClick();
    ASSERT_TRUE(run("btnLayerAdd"));
    ASSERT_EQ(stack().count(), 6);

    const QString path = dir.filePath("six.kvlo");
    QString error;
    // The error text is printed on failure, so a failed save or load says why.
    ASSERT_TRUE(form->activeDocument()->save(path, &error)) << error.toStdString();
    // A separate Document, not a tab, so the comparison reads only what the file holds.
    Document reopened;
    ASSERT_TRUE(reopened.load(path, &error)) << error.toStdString();
    const LayerStack& a = stack();
    const LayerStack& b = reopened.mainVersion()->image().layers;
    ASSERT_EQ(b.count(), a.count());
    for (int i = 0; i < a.count(); ++i) {
        SCOPED_TRACE(i);
        const Layer& x = a.layer(i);
        const Layer& y = b.layer(i);
        EXPECT_EQ(y.kind(), x.kind());
        EXPECT_EQ(y.name, x.name);
        EXPECT_EQ(y.posX, x.posX);
        EXPECT_EQ(y.posY, x.posY);
        EXPECT_EQ(y.width, x.width);
        EXPECT_EQ(y.height, x.height);
        EXPECT_NEAR(y.opacity, x.opacity, 1e-6);
        EXPECT_EQ(y.operation, x.operation);
        EXPECT_EQ(y.locked, x.locked);
        EXPECT_EQ(y.visible, x.visible);
        EXPECT_EQ(y.groupIndex, x.groupIndex);
        EXPECT_EQ(y.isMask, x.isMask);
        const auto* xi = a.layerAs<ImageLayer>(i);
        const auto* yi = b.layerAs<ImageLayer>(i);
        // Every layer here is an image layer, and the bitmaps must match exactly, with tolerance
        // 0.
        ASSERT_TRUE(xi && yi);
        EXPECT_TRUE(kv::test::imagesClose(yi->bitmap, xi->bitmap, 0, QString("roundtrip-%1").arg(i)));
    }
    // The flattened composites are compared too, so the blending of all six layers must also come
    // out identical.
    EXPECT_TRUE(kv::test::imagesClose(flatten(b), flatten(a), 0, "roundtrip-flat"));
}

TEST_F(Layers, UnnamedLayersShowTheBackgroundOrLayerAndTheirIndexTranslated) {
    newImage();
    addSolid(0, 0, 4, 4, kRed);
    addSolid(0, 0, 4, 4, kGreen).name = "Green";
    version()->notifyLayers();
    kv::widgets::LayerList& l = list();
    ASSERT_EQ(l.count(), 3);
    // displayName takes a layer index. Unnamed layers show Background for index 0 and Layer plus
    // their index otherwise, while a name set on the layer is shown as it is.
    EXPECT_EQ(l.displayName(0), "Background");
    EXPECT_EQ(l.displayName(1), "Layer 1");
    EXPECT_EQ(l.displayName(2), "Green");
    // rowOf maps the layer index back to its row, here the bottom one.
    EXPECT_EQ(l.item(l.rowOf(0))->text(), "Background");

    QFile f(dir.filePath("transl.dt"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The table gives German only for Background and Layer; the index is appended after the
    // translated word.
    f.write("2\r\nEnglish\r\nDeutsch\r\nen\r\nde\r\nBackground\r\nHintergrund\r\nLayer\r\nEbene\r\n");
    f.close();
    loadTranslation(dir.filePath("transl.dt"), "de");
    // retranslate is needed for the list rows to pick up the new language.
    panel().retranslate();
    EXPECT_EQ(l.item(l.rowOf(0))->text(), "Hintergrund");
    EXPECT_EQ(l.displayName(1), "Ebene 1");
    EXPECT_EQ(l.displayName(2), "Green"); // a name of the user's stays as it is
    // Back to English, refreshed the same way, for later tests.
    loadTranslation("/nonexistent/transl.dt", "en");
    panel().retranslate();
    EXPECT_EQ(l.displayName(0), "Background");
}

TEST_F(Layers, AWhiteTextLayerStandsOutOnItsThumbnail) {
    newImage(200, 100);
    auto text = std::make_unique<TextLayer>();
    text->text = "WWWW";
    text->font.color = clWhite;
    // Large bold white letters on a 200 by 100 layer, with an opaque red layer added above it at
    // index 2.
    text->font.height = -60;
    text->font.style = LayerFont::Bold;
    text->setRect(QRectF(0, 0, 200, 100));
    stack().add(std::move(text));
    addSolid(0, 0, 200, 100, kRed);
    version()->notifyLayers();
    kv::widgets::LayerList& l = list();
    l.waitForThumbnails();
    // A grab of the list's viewport, which holds the pixels a user would see, converted to RGB32
    // so that qGray reads plain colour.
    const QImage shot = l.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The thumbnail box sits right of the eye.
    auto thumbPixels = [&](int layer) {
        const QRect eye = l.eyeRect(l.rowOf(layer));
        // The box is kThumbSide square. It starts one pixel right of the eye and is centred on the
        // eye vertically.
        const QRect box(eye.right() + 1, eye.top() + (eye.height() - kv::widgets::LayerList::kThumbSide) / 2,
                        kv::widgets::LayerList::kThumbSide, kv::widgets::LayerList::kThumbSide);
        std::vector<int> lightness;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x) lightness.push_back(qGray(shot.pixel(x, y)));
        return lightness;
    };
    const std::vector<int> textBox = thumbPixels(1);
    ASSERT_FALSE(textBox.empty());
    const auto white = std::count_if(textBox.begin(), textBox.end(), [](int v) { return v > 240; });
    const auto dark = std::count_if(textBox.begin(), textBox.end(), [](int v) { return v < 100; });
    EXPECT_GT(white, 10) << "the letters are drawn";
    // More than a third of the box darker than 100 shows that the white letters are drawn over a
    // dark backdrop.
    EXPECT_GT(dark, int(textBox.size()) / 3) << "on a dark backdrop";
    // A coloured layer keeps the light chessboard.
    const std::vector<int> redBox = thumbPixels(2);
    // No pixel under 60. Pure red has a qGray of 87, so only a dark backdrop, which this layer
    // must not get, would fail.
    EXPECT_EQ(std::count_if(redBox.begin(), redBox.end(), [](int v) { return v < 60; }), 0);
}
