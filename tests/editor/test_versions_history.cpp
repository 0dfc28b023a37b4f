// The versions panel and the history panel of the main window, offscreen with scripted answers.
#include "editor/app/settingsstore.h"
#include "editor/app/pagecontrol.h"
#include "editor/app/documenttabs.h"
#include "editor/app/mainform.h"
#include "editor/services/translation.h"
#include "editor/document/historypanel.h"
#include "editor/document/versionspanel.h"
#include "editor/document/versionview.h"
#include "editorform.h"
#include "scriptedprompts.h"
#include "testutil.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QSettings>
#include <QTemporaryDir>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace kv::editor;

namespace {

// Each test gets a shown form in its own temporary directory and a ScriptedPrompts that answers
// and records message and input requests; prompts is declared before form and so outlives it.
class Panels : public ::testing::Test {
protected:
    void SetUp() override { form = kv::test::makeShownEditorForm(dir); }
    void TearDown() override { form.reset(); }

    // Creates an Untitled tab, 64 x 48 unless sizes are given.
    VersionView* newImage(int w = 64, int h = 48) {
        return form->tabs().CreateEditorTab("Untitled", 0, true, w, h);
    }
    THistoryPanel& history() { return *form->historyPanel; }
    TVersionsPanel& versions() { return *form->versionsPanel; }
    QListWidget& lbHistory() { return *form->historyPanel->lbHistory; }
    QListWidget& lbVersions() { return *form->versionsPanel->lbVersions; }
    // The sheet of the current tab page; its views() are that tab's versions in list order.
    TCloseTabSheet* tab() { return form->pgcEditor->sheet(form->pgcEditor->currentIndex()); }

    // One recorded change through the one change path: the background becomes grey `v`.
    static void change(VersionView* view, const QString& caption, int v) {
        // These tests change a picture only through an edit on the version; the caption becomes
        // the text of its history row.
        view->version()->edit(caption, [v](kv::imaging::Image& img) { img.layers.background()->bitmap.fill(qRgb(v, v, v)); });
    }
    // Reads the red channel of pixel (0, 0): after change(view, c, v) it equals v, and a fresh
    // white picture gives 255.
    static int grey(VersionView* view) { return qRed(view->image().layers.background()->bitmap.pixel(0, 0)); }

    QStringList rows(const QListWidget& l) {
        QStringList r;
        for (int i = 0; i < l.count(); ++i) r << l.item(i)->text();
        return r;
    }
    // Version names in the tab's order, for comparing with the list rows.
    QStringList names() {
        QStringList r;
        for (VersionView* v : tab()->views()) r << v->VersionName();
        return r;
    }
    VersionView* shown() { return form->ActiveImageEnView(); }
    // Moves the list to a row and handles it as a click from code, which shows that version but
    // never opens the inline edit.
    void select(int row) {
        lbVersions().setCurrentRow(row);
        versions().lbVersionsClick(false);
    }

    QTemporaryDir dir;
    kv::test::ScriptedPrompts prompts;
    std::unique_ptr<TQuintelMainForm> form;
};

// ---- history ---------------------------------------------------------------------------------

TEST_F(Panels, FreshDocumentShowsStartOnlyAndUndoReadsUndoLastChange) {
    // Before any tab exists the panel shows its no-events label and Undo is off.
    EXPECT_TRUE(history().lblNoEvents->isVisible());
    EXPECT_FALSE(form->commands().action("ActionUndo")->isEnabled());
    newImage();
    // A new picture has one row, Start, and it is current.
    EXPECT_EQ(rows(lbHistory()), QStringList({"Start"}));
    EXPECT_EQ(lbHistory().currentRow(), 0);
    EXPECT_FALSE(history().lblNoEvents->isVisible());
    QAction* undo = form->commands().action("ActionUndo");
    QAction* redo = form->commands().action("ActionRedo");
    EXPECT_FALSE(undo->isEnabled());
    // With nothing to undo the captions are generic; they name an entry only once there is one.
    EXPECT_EQ(undo->text(), "Undo last change");
    EXPECT_FALSE(redo->isEnabled());
    EXPECT_EQ(redo->text(), "Redo");
    // At Start with no later entries both jump buttons are off.
    EXPECT_FALSE(history().btnHistoryFirst->isEnabled());
    EXPECT_FALSE(history().btnHistoryLast->isEnabled());
}

TEST_F(Panels, TwoUndosSelectAAndClickingCRedoesBothWithoutRefillingDuringTheJump) {
    VersionView* v = newImage();
    change(v, "A", 10);
    change(v, "B", 20);
    change(v, "C", 30);
    // The item pointers are kept so the check below can tell a refill that reuses rows from one
    // that rebuilds them.
    QList<QListWidgetItem*> before;
    for (int i = 0; i < lbHistory().count(); ++i) before << lbHistory().item(i);
    // Two undos from C leave A current: row 1, grey 10.
    ASSERT_TRUE(form->commands().trigger("ActionUndo"));
    ASSERT_TRUE(form->commands().trigger("ActionUndo"));
    EXPECT_EQ(rows(lbHistory()), QStringList({"Start", "A", "B", "C"}));
    EXPECT_EQ(lbHistory().currentRow(), 1);
    EXPECT_EQ(grey(v), 10);
    // Undo names the current entry and Redo names the next one.
    EXPECT_EQ(form->commands().action("ActionUndo")->text(), "Undo A");
    EXPECT_EQ(form->commands().action("ActionRedo")->text(), "Redo B");
    // The refill changed no row: the same items are still there.
    for (int i = 0; i < before.size(); ++i) EXPECT_EQ(lbHistory().item(i), before[i]) << i;

    // Rows after the current state are drawn grey, the others white.
    const QImage shot = lbHistory().viewport()->grab().toImage();
    // Scans a row's on-screen rectangle for any pixel of colour c, ignoring alpha.
    auto hasColour = [&](int row, QRgb c) {
        const QRect r = lbHistory().visualItemRect(lbHistory().item(row));
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if ((shot.pixel(x, y) & 0xFFFFFF) == (c & 0xFFFFFF)) return true;
        return false;
    };
    // Row 1, the current state, has white; rows 2 and 3, the undone ones, have grey 128 and no
    // white.
    EXPECT_TRUE(hasColour(1, qRgb(255, 255, 255)));
    EXPECT_FALSE(hasColour(2, qRgb(255, 255, 255)));
    EXPECT_TRUE(hasColour(2, qRgb(128, 128, 128)));
    EXPECT_TRUE(hasColour(3, qRgb(128, 128, 128)));

    // Counts imageChanged signals during the jump.
    int refills = 0;
    QObject::connect(v, &kv::widgets::ImageView::imageChanged, [&] { ++refills; });
    lbHistory().setCurrentRow(3); // the user's click on C
    // Jumping from A to C redoes both changes without a single imageChanged.
    EXPECT_EQ(refills, 0);
    // Both undone changes are back: three to undo, none to redo, and grey 30.
    EXPECT_EQ(v->image().history.undoCount(), 3);
    EXPECT_EQ(v->image().history.redoCount(), 0);
    EXPECT_EQ(grey(v), 30);
    EXPECT_FALSE(form->commands().action("ActionRedo")->isEnabled());
    EXPECT_TRUE(v->Modified());
}

TEST_F(Panels, HistoryButtonsMoveThroughTheStates) {
    VersionView* v = newImage();
    change(v, "A", 10);
    change(v, "B", 20);
    change(v, "C", 30);
    // A step names a history button through a pointer to member, followed by the row, undo count
    // and grey expected after it.
    struct Step {
        QToolButton* THistoryPanel::*button;
        int row;
        int grey;
    };
    const Step steps[] = {
        {&THistoryPanel::btnHistoryFirst, 0, 255},    {&THistoryPanel::btnHistoryPrevious, 0, 255}, // white body
        {&THistoryPanel::btnHistoryNext, 1, 10},      {&THistoryPanel::btnHistoryNext, 2, 20},
        {&THistoryPanel::btnHistoryLast, 3, 30},      {&THistoryPanel::btnHistoryNext, 3, 30},
        {&THistoryPanel::btnHistoryPrevious, 2, 20},
    };
    for (const Step& s : steps) {
        QToolButton* b = history().*(s.button);
        // A disabled button is not clicked, so its step expects the state that the step before
        // left.
        if (b->isEnabled()) b->click();
        EXPECT_EQ(lbHistory().currentRow(), s.row) << b->objectName().toStdString();
        // The current row equals the number of applied changes.
        EXPECT_EQ(v->image().history.undoCount(), s.row);
        EXPECT_EQ(grey(v), s.grey) << b->objectName().toStdString();
    }
    // At B both directions are open, so First and Next are on.
    EXPECT_TRUE(history().btnHistoryFirst->isEnabled());
    EXPECT_TRUE(history().btnHistoryNext->isEnabled());
}

TEST_F(Panels, ChangingTheLanguageKeepsTheEntryCaptions) {
    VersionView* v = newImage();
    change(v, "A", 10);
    // German is loaded and the interface retranslated; the row captions Start and A are kept as
    // they were.
    loadTranslation(kv::test::sourceDir() + "/resources/transl.dt", "de");
    form->TranslateInterface();
    // Undo's own wording is translated while the entry caption A stays.
    EXPECT_EQ(form->commands().action("ActionUndo")->text(), "Rückgängig A");
    EXPECT_EQ(rows(lbHistory()), QStringList({"Start", "A"}));
    form->commands().trigger("ActionUndo");
    // With nothing left to undo the generic German caption shows.
    EXPECT_EQ(form->commands().action("ActionUndo")->text(), "Letzte Änderung rückgängig machen");
    // English is restored for later tests.
    loadTranslation("/nonexistent/transl.dt", "en");
}

TEST_F(Panels, ConsecutivePropertyEditsShareOneEntry) {
    VersionView* v = newImage();
    // The flag is cleared first so the check below shows that the record itself marks the picture
    // modified.
    v->setModified(false);
    for (int i = 0; i < 3; ++i) history().AddPropsEditedRecordToHistory(); // font size three times
    EXPECT_EQ(rows(lbHistory()), QStringList({"Start", "Edit Layer Properties"}));
    EXPECT_TRUE(v->Modified());
    change(v, "Brush", 50);
    // After another entry in between, a new properties entry is added instead of merging with the
    // old one.
    history().AddPropsEditedRecordToHistory();
    EXPECT_EQ(rows(lbHistory()), QStringList({"Start", "Edit Layer Properties", "Brush", "Edit Layer Properties"}));
}

TEST_F(Panels, ClearingAsksAndLeavesStart) {
    VersionView* v = newImage();
    change(v, "A", 10);
    change(v, "B", 20);
    // Undoing B leaves A current, with B still redoable.
    form->commands().trigger("ActionUndo");
    const struct {
        int answer;
        QStringList rows;
    } cases[] = {{mrCancel, {"Start", "A", "B"}}, {mrYes, {"Start"}}};
    // Cancel leaves every row; Yes clears the history down to Start.
    for (const auto& c : cases) {
        prompts.answers = {c.answer};
        prompts.asked.clear();
        history().btnHistoryClear->click();
        ASSERT_EQ(prompts.asked.size(), 1u);
        EXPECT_EQ(prompts.asked[0].text, "Clear all history of changes?");
        EXPECT_EQ(prompts.asked[0].type, mtConfirmation);
        // Set 9 gives the Yes and Cancel buttons.
        EXPECT_EQ(prompts.asked[0].buttons, 9);
        EXPECT_EQ(rows(lbHistory()), c.rows);
    }
    EXPECT_EQ(lbHistory().currentRow(), 0);
    EXPECT_EQ(grey(v), 10); // clearing keeps the picture
    // Redo is off afterwards, since B was discarded with the rest.
    EXPECT_FALSE(form->commands().action("ActionRedo")->isEnabled());
}

TEST_F(Panels, TwentyFiveChangesKeepTheTwentyNewest) {
    VersionView* v = newImage();
    // Twenty-five changes c0 to c24, change i filling grey i.
    for (int i = 0; i < 25; ++i) change(v, QString("c%1").arg(i), i);
    QStringList expected{"Start"};
    // With a limit of 20 the oldest five, c0 to c4, are dropped: Start plus c5 to c24 makes 21
    // rows, the last being row 20.
    for (int i = 5; i < 25; ++i) expected << QString("c%1").arg(i);
    EXPECT_EQ(rows(lbHistory()), expected);
    EXPECT_EQ(lbHistory().currentRow(), 20);
    // The Start row now stands for the state that c4 left, grey 4.
    history().btnHistoryFirst->click();
    EXPECT_EQ(grey(v), 4); // the state before the oldest remembered change
}

TEST_F(Panels, EachVersionShowsItsOwnHistory) {
    VersionView* original = newImage();
    change(original, "A", 10);
    // The copy is made after A, yet its history starts at Start.
    VersionView* copy = versions().btAddVersionClick();
    ASSERT_TRUE(copy);
    // The original stays shown, so the list keeps showing its entries.
    EXPECT_EQ(rows(lbHistory()), QStringList({"Start", "A"}));
    // Showing the copy swaps the list to the copy's history.
    select(1);
    EXPECT_EQ(shown(), copy);
    EXPECT_EQ(rows(lbHistory()), QStringList({"Start"}));
    change(copy, "X", 90);
    // Back on the original, the copy's X does not appear and the original's picture is untouched.
    select(0);
    EXPECT_EQ(rows(lbHistory()), QStringList({"Start", "A"}));
    EXPECT_EQ(grey(original), 10);
}

// ---- versions --------------------------------------------------------------------------------

TEST(VersionNames, DuplicatesTakeTheFirstFreeNumber) {
    // Pins English so the Copy n of wording is expected whatever an earlier test loaded.
    loadTranslation("/nonexistent/transl.dt", "en");
    const struct {
        QString source;
        QStringList taken;
        QString name;
    } cases[] = {
        {"Original", {"Original"}, "Copy 1 of Original"},
        {"Original", {"Original", "Copy 1 of Original"}, "Copy 2 of Original"},
        {"Original", {"Original", "Copy 2 of Original"}, "Copy 1 of Original"},
        {"Copy 1 of Original", {"Original", "Copy 1 of Original", "Copy 2 of Original"}, "Copy 1 of Copy 1 of Original"},
    };
    // duplicateName picks the lowest number not yet taken, so a free 1 is used even when 2 exists,
    // and a copy of a copy nests the whole name.
    for (const auto& c : cases) EXPECT_EQ(TVersionsPanel::duplicateName(c.source, c.taken), c.name) << c.name.toStdString();
}

TEST(VersionNames, TheFormatFollowsTheLanguage) {
    loadTranslation(kv::test::sourceDir() + "/resources/transl.dt", "de");
    // With German loaded the wording becomes Kopie n von, and numbering still skips taken names.
    EXPECT_EQ(TVersionsPanel::duplicateName("Original", {"Original", "Kopie 1 von Original"}), "Kopie 2 von Original");
    loadTranslation("/nonexistent/transl.dt", "en");
}

TEST_F(Panels, DuplicatingAddsHiddenModifiedCopiesSharingPixels) {
    VersionView* original = newImage();
    // One version only: the no-variants label is hidden and Remove is off.
    EXPECT_FALSE(versions().lblNoVariants->isVisible());
    EXPECT_FALSE(versions().btnRemoveVersion->isEnabled());
    // Each duplicate is made from the shown version, here still the original.
    VersionView* a = versions().btAddVersionClick();
    versions().btAddVersionClick();
    EXPECT_EQ(names(), QStringList({"Original", "Copy 1 of Original", "Copy 2 of Original"}));
    EXPECT_EQ(rows(lbVersions()), names());
    EXPECT_EQ(shown(), original);
    EXPECT_EQ(lbVersions().currentRow(), 0);
    // The copy is hidden and modified, and the tab caption gains " *".
    EXPECT_TRUE(a->isHidden());
    EXPECT_TRUE(a->Modified());
    EXPECT_TRUE(form->pgcEditor->tabText(form->pgcEditor->currentIndex()).endsWith(" *"));
    // The copy keeps the original's file name and the history limit of 20.
    EXPECT_EQ(a->TheFileName(), original->TheFileName());
    EXPECT_EQ(a->image().history.limit(), 20);
    // The copy's background shares pixel storage with the original's.
    EXPECT_TRUE(a->image().layers.background()->bitmap.sharesPixelsWith(original->image().layers.background()->bitmap));
    // A duplicate made while a copy is shown takes the copy's name as its source.
    select(1);
    versions().btAddVersionClick();
    EXPECT_EQ(names().last(), "Copy 1 of Copy 1 of Original");
    // With three versions and a copy shown, Remove is on.
    EXPECT_TRUE(versions().btnRemoveVersion->isEnabled());
}

TEST_F(Panels, ThumbnailsFitThe35PixelSquare) {
    const struct {
        int w, h, body;
        QSize thumb;
        QRgb corner;
    } cases[] = {
        {64, 48, nibWhite, {35, 26}, qRgb(255, 255, 255)},
        {10, 40, nibWhite, {9, 35}, qRgb(255, 255, 255)},
        {3000, 3000, nibWhite, {35, 35}, qRgb(255, 255, 255)},
        {64, 48, nibTransparent, {35, 26}, qRgb(45, 49, 52)}, // the panel shows through
    };
    for (const auto& c : cases) {
        // Each case opens a new tab; the longer side becomes 35 and the other is scaled and
        // rounded: 48 x 35 / 64 = 26.25 gives 26, 10 x 35 / 40 = 8.75 gives 9.
        form->tabs().CreateEditorTab("Untitled", 0, true, c.w, c.h, c.body);
        // Only the current tab's versions are listed, so each new tab shows one thumbnail.
        ASSERT_EQ(versions().VersionImages.size(), 1);
        EXPECT_EQ(versions().VersionImages[0].size(), c.thumb) << c.w << "x" << c.h;
        // Alpha is masked off; with a transparent body the corner pixel shows the panel colour
        // instead of white.
        EXPECT_EQ(versions().VersionImages[0].pixel(0, 0) & 0xFFFFFF, c.corner & 0xFFFFFF) << c.w << "x" << c.h;
    }
}

TEST_F(Panels, RemovingTheLastOfThreeShowsTheNewLast) {
    newImage();
    versions().btAddVersionClick();
    versions().btAddVersionClick();
    // The last version, Copy 2 of Original, is selected and shown.
    select(2);
    // A Cancel answer keeps all three.
    prompts.answers = {mrCancel};
    versions().btnRemoveVersionClick();
    EXPECT_EQ(names().size(), 3);
    prompts.answers = {mrYes};
    versions().btnRemoveVersionClick();
    ASSERT_EQ(prompts.asked.size(), 2u);
    // The second question names the version in quotes and asks for confirmation with set 9.
    EXPECT_EQ(prompts.asked[1].text, "Remove the variant \"Copy 2 of Original\"?");
    EXPECT_EQ(prompts.asked[1].type, mtConfirmation);
    EXPECT_EQ(prompts.asked[1].buttons, 9);
    EXPECT_EQ(names(), QStringList({"Original", "Copy 1 of Original"}));
    // The new last row, Copy 1, becomes current and shown, and it stays modified as a fresh copy.
    EXPECT_EQ(lbVersions().currentRow(), 1);
    ASSERT_TRUE(shown());
    EXPECT_EQ(shown()->VersionName(), "Copy 1 of Original");
    EXPECT_TRUE(shown()->Modified());
}

TEST_F(Panels, ASingleVersionIsNotRemovable) {
    newImage();
    versions().btnRemoveVersionClick(); // an unexpected question would fail the test
    // With one version Remove neither asks nor changes anything.
    EXPECT_TRUE(prompts.asked.empty());
    EXPECT_EQ(lbVersions().count(), 1);
    EXPECT_FALSE(versions().lblNoVariants->isVisible());
}

TEST_F(Panels, SettingTheThirdAsDefaultMovesItToTheTop) {
    VersionView* original = newImage();
    versions().btAddVersionClick();
    VersionView* third = versions().btAddVersionClick();
    // All three are marked unmodified so that only the move's effect shows.
    for (VersionView* v : tab()->views()) v->setModified(false);
    // Refreshing the caption now means a later " *" can only come from the move.
    form->UpdatePageCaptionAndHint();
    // The shown version is already the default at row 0, so the button is off.
    EXPECT_FALSE(versions().btnSetAsMainVersion->isEnabled());
    select(2);
    EXPECT_TRUE(versions().btnSetAsMainVersion->isEnabled());
    // The chosen version moves to the front and the others keep their order after it.
    versions().btnSetAsMainVersionClick();
    EXPECT_EQ(tab()->views().first(), third);
    EXPECT_EQ(names(), QStringList({"Copy 2 of Original", "Original", "Copy 1 of Original"}));
    EXPECT_EQ(rows(lbVersions()), names());
    EXPECT_EQ(lbVersions().currentRow(), 0);
    EXPECT_EQ(shown(), third);
    // Only the moved version is marked modified, and that is enough for the tab caption to gain "
    // *".
    EXPECT_TRUE(third->Modified());
    EXPECT_FALSE(original->Modified());
    EXPECT_TRUE(form->pgcEditor->tabText(form->pgcEditor->currentIndex()).endsWith(" *"));
    // Now at row 0, the button is off again.
    EXPECT_FALSE(versions().btnSetAsMainVersion->isEnabled());
}

TEST_F(Panels, RenameRulesFromTheMenuAndInline) {
    // Each typed name comes with whether a warning is expected and the name that must remain.
    const struct {
        QString typed;
        bool warned;
        QString name;
    } cases[] = {
        {"sunset", true, "Sunset"},   // differs exactly, equal ignoring case: refused
        {"Sunset", false, "Sunset"},  // the same text: nothing at all
        {"ORIGINAL", true, "Sunset"}, // another version's name in other letters
        {"Dusk", false, "Dusk"},
    };
    // Every case runs through both the menu dialog and the inline edit.
    for (bool inlineEdit : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.typed.toStdString() + (inlineEdit ? " inline" : " menu"));
            // Each case uses a new tab holding Original and one copy, which is then named Sunset.
            newImage();
            VersionView* v = versions().btAddVersionClick();
            select(1);
            // Renamed through the document, the list refreshed and the flag cleared, so any later
            // modified state comes from the rename alone.
            v->document()->rename(v->version(), "Sunset");
            versions().lbVersionsUpdate();
            v->setModified(false);
            prompts.asked.clear();
            // A refused name raises a warning, answered with OK.
            if (c.warned) prompts.answers = {mrOk};
            if (inlineEdit) {
                // select already showed the copy, and these two user clicks on its row open the
                // edit.
                versions().lbVersionsClick(true);
                versions().lbVersionsClick(true); // the second click on the shown version
                ASSERT_TRUE(versions().Edit1->isVisible());
                EXPECT_EQ(versions().Edit1->text(), "Sunset");
                versions().Edit1->setText(c.typed);
                // Return commits the text and closes the edit.
                versions().Edit1KeyPress(Qt::Key_Return);
                EXPECT_FALSE(versions().Edit1->isVisible());
            } else {
                // The dialog's answer is scripted, and its prompt and prefill are recorded.
                prompts.inputs = {c.typed};
                prompts.inputPrompts.clear();
                prompts.inputPrefills.clear();
                versions().miRenameVersionClick();
                EXPECT_EQ(prompts.inputPrompts, QStringList({"New Name|Specify new name:"}));
                EXPECT_EQ(prompts.inputPrefills, QStringList({"Sunset"}));
            }
            ASSERT_EQ(prompts.asked.size(), c.warned ? 1u : 0u);
            if (c.warned) {
                EXPECT_EQ(prompts.asked[0].text, "Variant with the same name already exists. Please enter another name.");
                EXPECT_EQ(prompts.asked[0].type, mtWarning);
                // The warning offers OK alone, set 4.
                EXPECT_EQ(prompts.asked[0].buttons, 4);
            }
            EXPECT_EQ(v->VersionName(), c.name);
            EXPECT_EQ(lbVersions().item(1)->text(), c.name);
            // Only an accepted new name marks the version modified.
            EXPECT_EQ(v->Modified(), c.name != "Sunset");
        }
    }
}

TEST_F(Panels, SecondClickOpensTheInlineEditAnotherClickHidesIt) {
    newImage();
    versions().btAddVersionClick();
    lbVersions().setCurrentRow(0);
    // A first user click on the shown row leaves the edit closed; the second one opens it.
    versions().lbVersionsClick(true);
    EXPECT_FALSE(versions().Edit1->isVisible());
    versions().lbVersionsClick(true);
    EXPECT_TRUE(versions().Edit1->isVisible());
    // Escape closes the edit.
    versions().Edit1KeyPress(Qt::Key_Escape);
    EXPECT_FALSE(versions().Edit1->isVisible());
    // After Escape a single click reopens it.
    versions().lbVersionsClick(true);
    EXPECT_TRUE(versions().Edit1->isVisible());
    // A click on another row closes the edit and shows that version.
    lbVersions().setCurrentRow(1);
    versions().lbVersionsClick(true);
    EXPECT_FALSE(versions().Edit1->isVisible());
    EXPECT_EQ(shown()->VersionName(), "Copy 1 of Original");
    form->fCurrentShowRulers = true; // rulers switched on while another version was shown
    form->fCurrentShowRulersUnits = 2;
    // A click from code applies the form's current ruler setting and units to the version it
    // shows.
    versions().lbVersionsClick(false);
    EXPECT_TRUE(shown()->rulersVisible());
    EXPECT_EQ(int(shown()->rulerUnits()), 2);
    EXPECT_FALSE(versions().Edit1->isVisible()); // a click from code never opens the edit
}

TEST_F(Panels, NoVariantsWithoutATabAndContextMenuOrder) {
    // Without a tab the list is empty and the no-variants label shows.
    EXPECT_TRUE(versions().lblNoVariants->isVisible());
    EXPECT_EQ(lbVersions().count(), 0);
    QStringList items;
    // Separators are written as "-", so the menu order, separator included, is compared in one
    // list.
    for (QAction* a : versions().PopupMenu1->actions()) items << (a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(items, QStringList({"Duplicate as Variant", "Add Versions with Presets...", "Set As Default",
                                  "Remove Variant", "-", "Rename..."}));
    newImage();
    // Closing every tab empties the list and brings back both panels' empty-state labels.
    form->tabs().ActionCloseAllExecute();
    EXPECT_EQ(lbVersions().count(), 0);
    EXPECT_TRUE(versions().lblNoVariants->isVisible());
    EXPECT_TRUE(history().lblNoEvents->isVisible());
}

} // namespace

// ---- one change path -------------------------------------------------------------------------

TEST_F(Panels, AnEditReachesTheCaptionTheHistoryAndTheCommandsWithoutRefreshCalls) {
    VersionView* v = newImage();
    EXPECT_EQ(form->pgcEditor->tabText(0), "Untitled");
    // One edit through the version updates the tab caption, the history list, Undo and the
    // history-jump command and button, with no refresh call in the test.
    v->version()->edit("Paint", [](kv::imaging::Image& img) { img.layers.background()->bitmap.fill(qRgb(1, 2, 3)); });
    EXPECT_EQ(form->pgcEditor->tabText(0), "Untitled *");
    EXPECT_EQ(rows(lbHistory()), QStringList({"Start", "Paint"}));
    EXPECT_TRUE(form->commands().action("ActionUndo")->isEnabled());
    EXPECT_TRUE(form->commands().action("btnHistoryFirst")->isEnabled());
    EXPECT_TRUE(history().btnHistoryFirst->isEnabled()); // the button follows its command

    // A version that is not shown changes without touching the shown one's list.
    VersionView* hidden = versions().btAddVersionClick();
    ASSERT_TRUE(hidden && hidden->isHidden());
    change(hidden, "Elsewhere", 9);
    EXPECT_EQ(rows(lbHistory()), QStringList({"Start", "Paint"}));
    // Undo works on the shown version, taking Paint back to Start.
    ASSERT_TRUE(form->commands().trigger("ActionUndo"));
    EXPECT_EQ(rows(lbHistory()), QStringList({"Start", "Paint"}));
    EXPECT_EQ(lbHistory().currentRow(), 0);
    // Nothing is left to undo on the shown version.
    EXPECT_FALSE(form->commands().action("ActionUndo")->isEnabled());
}

TEST_F(Panels, NamesThatTheProjectTextCannotHoldAreRefused) {
    newImage();
    VersionView* v = versions().btAddVersionClick();
    select(1);
    // The typed name contains ";" and is refused with a warning that quotes that character.
    prompts.inputs = {QStringLiteral("Warm;DPI=5")};
    prompts.answers = {mrOk};
    versions().miRenameVersionClick();
    ASSERT_EQ(prompts.asked.size(), 1u);
    EXPECT_EQ(prompts.asked[0].type, mtWarning);
    EXPECT_TRUE(prompts.asked[0].text.contains("\";\"")) << prompts.asked[0].text.toStdString();
    // The copy keeps its earlier name.
    EXPECT_EQ(v->VersionName(), "Copy 1 of Original");
}

TEST_F(Panels, AClickAfterSetAsDefaultShowsThatRowInsteadOfRenaming) {
    newImage();
    versions().btAddVersionClick();
    versions().btAddVersionClick();
    select(2);
    // The third version becomes the default, so row 2 now holds Copy 1 instead of the version
    // shown before.
    versions().btnSetAsMainVersionClick();
    ASSERT_EQ(names(), QStringList({"Copy 2 of Original", "Original", "Copy 1 of Original"}));
    // The row under the pointer now holds another version: one click shows it.
    lbVersions().setCurrentRow(2);
    // The user click on row 2 shows Copy 1 rather than opening the edit.
    versions().lbVersionsClick(true);
    EXPECT_FALSE(versions().Edit1->isVisible());
    EXPECT_EQ(shown()->VersionName(), "Copy 1 of Original");
}

TEST_F(Panels, ArrowKeysInTheListShowTheHighlightedVersion) {
    newImage();
    versions().btAddVersionClick();
    versions().btAddVersionClick();
    select(0);
    lbVersions().setFocus();
    // A Down key sent to the focused list moves to row 1 and shows that version with no click.
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QCoreApplication::sendEvent(&lbVersions(), &down);
    EXPECT_EQ(lbVersions().currentRow(), 1);
    EXPECT_EQ(shown()->VersionName(), "Copy 1 of Original");
    // Remove acts on the version on screen.
    prompts.answers = {mrYes};
    versions().btnRemoveVersionClick();
    // Copy 1, the shown version, is gone; Original and Copy 2 remain.
    EXPECT_EQ(names(), QStringList({"Original", "Copy 2 of Original"}));
}
