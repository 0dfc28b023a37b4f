// The output folder dialog of Save As, Save All, Export As and Export All, its format
// parameters dialog and the export size arithmetic.
#include "editor/services/translation.h"
#include "editor/files/exportsize.h"
#include "editor/files/folderandformatdialog.h"
#include "editor/files/formatparamsdialog.h"
#include "scriptedprompts.h"
#include "testutil.h"
#include "widgets/browser/foldertree.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace kv::editor;
using kv::imaging::WriteParams;

namespace {

// Also records the text each input box came prefilled with.
struct RecordingPrompts : kv::test::ScriptedPrompts {
    // Each call first appends the value the box arrives with and only then lets the scripted base
    // put its answer in, so this list holds the prefilled texts in prompt order while the scripted
    // answers still drive the dialog.
    QStringList prefilled;
    bool inputQuery(const QString& caption, const QString& prompt, QString& value) override {
        prefilled << value;
        return ScriptedPrompts::inputQuery(caption, prompt, value);
    }
};

// The warning text that New Folder and Rename tests expect when the answer names a folder that
// already exists; it is compared verbatim against the prompt the dialog raises.
const QString kFolderExists =
    QStringLiteral("Folder with the same name already exists. Please enter another name.");

// Members are built in declaration order, so prompts exists before the dialog is constructed and
// is destroyed after it; dir sits in between and holds every folder the tests make.
class OutputDialog : public ::testing::Test {
protected:
    // Every test creates or lists folders inside dir, so an invalid temporary directory stops the
    // test here instead of failing later with misleading paths.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // Uses a fixed document path and a 1001x603 bitmap; these numbers drive the size expectations
    // below, e.g. 50% giving 500x302 and a linked width of 500 giving a height of 301.
    void configure(OutputDialogMode mode, const QString& folder, const QString& params = {},
                   const QString& recentExtension = {}) {
        dlg.configure(mode, QStringLiteral("/pictures/photo.jpg"), 1001, 603, params, folder,
                      recentExtension);
    }
    // ExportAs is the mode that shows the name panel, the image formats and the parameters panel,
    // so most size and format tests start here.
    void configureExport() { configure(OutputDialogMode::ExportAs, dir.path()); }
    QString sub(const QString& name) const { return QDir(dir.path()).filePath(name); }
    // Leaves out "." and "..", so an untouched temporary directory gives an empty list and tests
    // can assert that a refused folder operation created nothing.
    QStringList entries() const {
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    }
    // The Return key goes straight to the dialog rather than to a chosen child; the tests below
    // show it accepts only while OK is enabled.
    void pressEnter() {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(&dlg, &press);
    }

    RecordingPrompts prompts;
    QTemporaryDir dir;
    // One dialog is reused across several configure calls within a test, which is why some tests
    // dirty its widgets first to prove configure resets them.
    TFormFolderAndFormatSelection dlg;
};

} // namespace

// ---- export size arithmetic ----------------------------------------------------------------

TEST(ExportSize, RoundHalfEven) {
    // Exact .5 ties go to the even neighbour (2.5 -> 2, 3.5 -> 4, 500.5 -> 500, -1.5 -> -2), while
    // any value off the tie rounds to the nearest integer (2.5001 -> 3, -2.6 -> -3).
    const std::pair<double, int> cases[] = {
        {0.5, 0},   {1.5, 2},     {2.5, 2},     {3.5, 4},       {-0.5, 0},     {-1.5, -2},
        {2.4999, 2}, {2.5001, 3}, {301.5, 302}, {500.5, 500},   {7.0, 7},      {-2.6, -3},
    };
    // The input value is streamed on failure so the failing case can be told apart.
    for (const auto& [v, expected] : cases) EXPECT_EQ(roundHalfEven(v), expected) << v;
}

TEST(ExportSize, TargetSize) {
    const QSize src(1001, 603);
    // Arguments are source, don't-change, percent, width, height; 50% of 1001 is 500.5 and of 603
    // is 301.5, which half-even rounding turns into 500 and 302.
    EXPECT_EQ(exportTargetSize(src, false, true, 50, 50), QSize(500, 302)); // each halves to even
    // With don't-change set, the source size comes back whatever the other arguments say.
    EXPECT_EQ(exportTargetSize(src, true, true, 50, 50), src);
    // In pixels the numbers are the target size as given, without keeping the source ratio.
    EXPECT_EQ(exportTargetSize(src, false, false, 640, 480), QSize(640, 480));
    // Percentages apply to each axis on its own: 200% of 1001 is 2002, while 100% keeps the height
    // at 603.
    EXPECT_EQ(exportTargetSize(src, false, true, 200, 100), QSize(2002, 603));
    // A vanishing percentage still leaves a pixel to write.
    EXPECT_EQ(exportTargetSize(src, false, true, 0.01, 0.01), QSize(1, 1));
    // The aggregate form must give the same 500x302 as the positional call with the same values.
    EXPECT_EQ(exportTargetSize(src, ExportSizeOptions{false, 50, 50, true}), QSize(500, 302));
}

// ---- names, items, modes ---------------------------------------------------------------------

TEST_F(OutputDialog, ComponentsAndCaption) {
    // The expected caption also goes through translate, so the check holds whichever language is
    // loaded.
    EXPECT_EQ(dlg.windowTitle(), translate(QStringLiteral("Select Output Folder and Format")));
    // Widgets are found by objectName, so renaming one in the dialog fails this test.
    for (const char* name :
         {"IEFolderTree1", "Edit1", "PanFileName", "EdFileName", "PanFormat", "cmbImageFormats",
          "cmbNativeFormat", "PanParameters", "ChDefaultVariants", "ChOtherVariants",
          "chSizeDontChange", "EdWidth", "EdHeight", "btnLink", "cmbSizeType", "btParameters",
          "Panel3", "CheckBox1", "Button2", "Button3", "btNewFolder", "btRenameFolder"})
        EXPECT_NE(dlg.findChild<QWidget*>(QString::fromLatin1(name)), nullptr) << name;
    // The path box only mirrors the folder chosen in the tree or by the folder buttons (see
    // TreeSelectionShowsInPathBox).
    EXPECT_TRUE(dlg.Edit1->isReadOnly());
    EXPECT_EQ(dlg.CheckBox1->text(), "If a file with the same name exists, keep both files");
    // The count is asserted first so the itemText reads stay in range; index 0 is pixels and index
    // 1 is percent, as the unit tests below rely on.
    ASSERT_EQ(dlg.cmbSizeType->count(), 2);
    EXPECT_EQ(dlg.cmbSizeType->itemText(0), "px");
    EXPECT_EQ(dlg.cmbSizeType->itemText(1), "%");
    // Save modes show this single native entry in place of the image formats.
    ASSERT_EQ(dlg.cmbNativeFormat->count(), 1);
    EXPECT_EQ(dlg.cmbNativeFormat->itemText(0), ".KVLO - Kavelio");
}

TEST(OutputDialogTexts, CaptionsGoThroughTranslation) {
    // The language is switched for the whole process, so it is set back before this test ends.
    loadTranslation(kv::test::sourceDir() + "/resources/transl.dt", "de");
    {
        // Constructed after the German table is loaded, so its captions come out in German.
        TFormFolderAndFormatSelection d;
        EXPECT_EQ(d.windowTitle(), "Ausgabeordner und Format auswählen");
        EXPECT_EQ(d.ChDefaultVariants->text(), "Standardvariante");
        EXPECT_EQ(d.Button3->text(), "Abbrechen");
        // Format names are the same in every language.
        EXPECT_EQ(d.cmbImageFormats->itemText(1), "PNG - Portable Network Graphics (*.png)");
        // The format parameters dialog translates its texts the same way.
        FormatParamsDialog f(WriteParams{}, ".jpg");
        EXPECT_EQ(f.jpegProgressive->text(), "Progressiv");
    }
    // Switches back to "en" before the test ends, as the later tests compare against English
    // texts.
    loadTranslation("/nonexistent/transl.dt", "en");
}

TEST_F(OutputDialog, ExtensionOfEveryImageFormat) {
    // Expected extensions in combo order; extensionOfItem reads each one from the "(*.ext)"
    // pattern in the item text.
    const QStringList expected = {".jpg", ".png", ".bmp", ".tif", ".gif", ".tga", ".psd", ".ico",
                                  ".pdf", ".jp2", ".j2k", ".hdp", ".webp", ".pcx", ".ppm", ".pgm",
                                  ".pbm", ".dpx", ".dcx", ".dicom", ".jng", ".cin", ".pict"};
    // Asserting 23 keeps the fixed indexes and the loop below in range.
    ASSERT_EQ(dlg.cmbImageFormats->count(), 23);
    EXPECT_EQ(dlg.cmbImageFormats->itemText(0), "JPG - JPG/JPEG Format(*.jpg)");
    EXPECT_EQ(dlg.cmbImageFormats->itemText(16), "BPM - Portable Bitmap (*.pbm)");
    QStringList got;
    for (int i = 0; i < dlg.cmbImageFormats->count(); ++i)
        got << TFormFolderAndFormatSelection::extensionOfItem(dlg.cmbImageFormats->itemText(i));
    EXPECT_EQ(got, expected);
    // Upper case is lowered; the first "*" counts; no pattern gives nothing.
    EXPECT_EQ(TFormFolderAndFormatSelection::extensionOfItem("X (*.JPG) (*.png)"), ".jpg");
    EXPECT_EQ(TFormFolderAndFormatSelection::extensionOfItem("no pattern"), "");
}

TEST_F(OutputDialog, ModesTable) {
    struct Case {
        OutputDialogMode mode;
        bool fileName, images, parameters, keepBoth;
        const char* extension;
    };
    // Name modes show the file name panel, export modes the image formats and parameters, and All
    // modes the keep-both panel; save modes default to ".kvlo", export modes to the first format,
    // ".jpg".
    const Case cases[] = {
        {OutputDialogMode::SaveAs, true, false, false, false, ".kvlo"},
        {OutputDialogMode::ExportAs, true, true, true, false, ".jpg"},
        {OutputDialogMode::SaveAll, false, false, false, true, ".kvlo"},
        {OutputDialogMode::ExportAll, false, true, true, true, ".jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        // A fresh dialog for each mode, dirtied below so the test proves configure overwrites what
        // an earlier use left.
        TFormFolderAndFormatSelection d;
        // Leftovers of an earlier use must not show through.
        d.EdFileName->setText("old");
        d.ChDefaultVariants->setChecked(false);
        d.ChOtherVariants->setChecked(false);
        // Argument order: mode, document path, bitmap width and height, parameters file, folder,
        // recent extension.
        d.configure(c.mode, "/pictures/photo.jpg", 1001, 603, {}, dir.path(), {});
        // isVisibleTo is used because the dialog is never shown; it tells whether the widget would
        // be visible once the dialog is.
        EXPECT_EQ(d.PanFileName->isVisibleTo(&d), c.fileName);
        // Name modes prefill the document's base name ("photo" from photo.jpg), and All modes
        // clear the leftover "old".
        EXPECT_EQ(d.EdFileName->text(), c.fileName ? "photo" : "");
        EXPECT_EQ(d.fileBase(), c.fileName ? "photo" : "");
        EXPECT_TRUE(d.PanFormat->isVisibleTo(&d));
        EXPECT_EQ(d.cmbImageFormats->isVisibleTo(&d), c.images);
        EXPECT_EQ(d.cmbNativeFormat->isVisibleTo(&d), !c.images);
        EXPECT_EQ(d.PanParameters->isVisibleTo(&d), c.parameters);
        EXPECT_EQ(d.Panel3->isVisibleTo(&d), c.keepBoth);
        EXPECT_EQ(d.chosenExtension(), c.extension);
        // folder() ends with a slash, while the path box shows the same folder without one, in
        // native separators.
        EXPECT_EQ(d.folder(), dir.path() + "/");
        EXPECT_EQ(d.Edit1->text(), QDir::toNativeSeparators(dir.path()));
        // Tag is 0 after configure and becomes 1 only when OK is pressed (see
        // EnterPressesOkOnlyWhenEnabled).
        EXPECT_EQ(d.Tag, 0);
        // Export modes reset the size panel: no change checked, fields at the bitmap size in
        // pixels, link up, both variant boxes checked, and ActualBitmapWidth/Height set to the
        // source size the link arithmetic uses.
        if (c.parameters) {
            EXPECT_TRUE(d.chSizeDontChange->isChecked());
            EXPECT_EQ(d.EdWidth->text(), "1001");
            EXPECT_EQ(d.EdHeight->text(), "603");
            EXPECT_EQ(d.cmbSizeType->currentIndex(), 0);
            EXPECT_FALSE(d.btnLink->isChecked());
            EXPECT_TRUE(d.ChDefaultVariants->isChecked());
            EXPECT_TRUE(d.ChOtherVariants->isChecked());
            EXPECT_EQ(d.ActualBitmapWidth, 1001);
            EXPECT_EQ(d.ActualBitmapHeight, 603);
        }
        if (c.mode == OutputDialogMode::SaveAll) {
            EXPECT_TRUE(d.ChDefaultVariants->isChecked());
        }
    }
}

// fileBase drops only the text from the last dot on, so "a.b.png" keeps "a.b" and a trailing dot
// leaves "photo".
TEST_F(OutputDialog, FileBaseDropsOnlyTheLastExtension) {
    configure(OutputDialogMode::SaveAs, dir.path());
    const std::pair<const char*, const char*> cases[] = {
        {"photo", "photo"}, {"photo.jpg", "photo"}, {"a.b.png", "a.b"}, {"photo.", "photo"}};
    for (const auto& [text, base] : cases) {
        dlg.EdFileName->setText(text);
        EXPECT_EQ(dlg.fileBase(), base) << text;
    }
    // A document named with several dots keeps all but the last part.
    dlg.configure(OutputDialogMode::SaveAs, "/x/holiday.2024.tif", 1, 1, {}, dir.path(), {});
    EXPECT_EQ(dlg.EdFileName->text(), "holiday.2024");
}

// configure restores the recent folder and selects the recent extension in the format list.
TEST_F(OutputDialog, RecentFolderAndExtension) {
    ASSERT_TRUE(QDir(dir.path()).mkdir("out"));
    configure(OutputDialogMode::ExportAs, sub("out"), {}, ".png");
    EXPECT_EQ(dlg.folder(), sub("out") + "/");
    // ".png" is the second item, index 1.
    EXPECT_EQ(dlg.cmbImageFormats->currentIndex(), 1);
    EXPECT_EQ(dlg.chosenExtension(), ".png");

    // ".pict" is the last item, so the lookup covers the whole list.
    configure(OutputDialogMode::ExportAs, sub("out"), {}, ".pict");
    EXPECT_EQ(dlg.chosenExtension(), ".pict");

    // A folder that is gone is not offered; an unknown extension falls back to the first item.
    configure(OutputDialogMode::ExportAs, sub("gone"), {}, ".xyz");
    // Only that the folder is not the gone one and does exist is asserted; which existing folder
    // is used is not pinned down.
    EXPECT_NE(dlg.folder(), sub("gone") + "/");
    EXPECT_TRUE(QFileInfo(dlg.folder()).isDir());
    EXPECT_EQ(dlg.cmbImageFormats->currentIndex(), 0);
}

TEST_F(OutputDialog, TreeSelectionShowsInPathBox) {
    ASSERT_TRUE(QDir(dir.path()).mkpath("a/b"));
    configureExport();
    // The tree's selection is what folder() and the path box report.
    ASSERT_TRUE(dlg.IEFolderTree1->setPath(sub("a/b")));
    EXPECT_EQ(dlg.Edit1->text(), QDir::toNativeSeparators(sub("a/b")));
    EXPECT_EQ(dlg.folder(), sub("a/b") + "/");
}

// ---- OK and Enter ----------------------------------------------------------------------------

TEST_F(OutputDialog, OkRule) {
    struct Case {
        const char* what;
        const char* name;
        bool dontChange;
        const char* width;
        const char* height;
        bool defaultVariant, otherVariants;
        bool ok;
    };
    // OK needs a base name left after dropping the extension (".jpg" leaves none); with the size
    // changing, both sizes must be positive whole numbers and at least one variant box checked;
    // with No Change the size fields and variant boxes are not checked.
    const Case cases[] = {
        {"prefilled", "photo", true, "1001", "603", true, true, true},
        {"empty name", "", true, "1001", "603", true, true, false},
        {"only an extension", ".jpg", true, "1001", "603", true, true, false},
        {"name with extension", "photo.jpg", true, "1001", "603", true, true, true},
        {"non-numeric width", "photo", false, "abc", "603", true, true, false},
        {"zero height", "photo", false, "1001", "0", true, true, false},
        {"negative width", "photo", false, "-5", "603", true, true, false},
        {"empty height", "photo", false, "1001", "", true, true, false},
        {"fraction", "photo", false, "1.5", "603", true, true, false},
        {"sizes ignored with No Change", "photo", true, "abc", "-1", true, true, true},
        {"new size", "photo", false, "640", "480", true, true, true},
        {"no variant", "photo", false, "640", "480", false, false, false},
        {"no variant with No Change", "photo", true, "640", "480", false, false, true},
        {"other variants only", "photo", false, "640", "480", false, true, true},
    };
    configureExport();
    // Shown first, because the size part of the rule is only applied to a dialog on screen (see
    // OkRuleSizeCheckedWhenShown).
    dlg.show();
    // Every case sets all six inputs, so the state checked after the last setter does not depend
    // on the previous case.
    for (const Case& c : cases) {
        dlg.EdFileName->setText(c.name);
        dlg.chSizeDontChange->setChecked(c.dontChange);
        dlg.EdWidth->setText(c.width);
        dlg.EdHeight->setText(c.height);
        dlg.ChDefaultVariants->setChecked(c.defaultVariant);
        dlg.ChOtherVariants->setChecked(c.otherVariants);
        EXPECT_EQ(dlg.Button2->isEnabled(), c.ok) << c.what;
    }
}

// A zero width does not disable OK before the dialog is shown, but showing it re-evaluates the
// rule and does.
TEST_F(OutputDialog, OkRuleSizeCheckedWhenShown) {
    configureExport();
    dlg.chSizeDontChange->setChecked(false);
    dlg.EdWidth->setText("0");
    EXPECT_TRUE(dlg.Button2->isEnabled()); // not on screen yet
    dlg.show();
    EXPECT_FALSE(dlg.Button2->isEnabled());
}

// Save All hides the name panel, so an empty name does not block OK and fileBase stays empty.
TEST_F(OutputDialog, OkRuleWithoutFileNamePanel) {
    configure(OutputDialogMode::SaveAll, dir.path());
    dlg.show();
    EXPECT_TRUE(dlg.Button2->isEnabled()); // the name is empty but not asked for
    EXPECT_EQ(dlg.fileBase(), "");
}

// After the selected folder is deleted, the next edit re-evaluates the dialog, which then disables
// OK and both folder buttons.
TEST_F(OutputDialog, MissingFolderDisablesOkAndFolderButtons) {
    ASSERT_TRUE(QDir(dir.path()).mkdir("vanishing"));
    configure(OutputDialogMode::SaveAs, sub("vanishing"));
    dlg.show();
    EXPECT_TRUE(dlg.Button2->isEnabled());
    EXPECT_TRUE(dlg.btNewFolder->isEnabled());
    EXPECT_TRUE(dlg.btRenameFolder->isEnabled());
    ASSERT_TRUE(QDir(sub("vanishing")).removeRecursively());
    // The name edit is what makes the dialog check again; the test does not rely on the dialog
    // noticing the removal by itself.
    dlg.EdFileName->setText("other");
    EXPECT_FALSE(dlg.Button2->isEnabled());
    EXPECT_FALSE(dlg.btNewFolder->isEnabled());
    EXPECT_FALSE(dlg.btRenameFolder->isEnabled());
}

// With OK disabled, Enter leaves the dialog open and Tag at 0; with a valid name it accepts, hides
// the dialog and sets Tag to 1.
TEST_F(OutputDialog, EnterPressesOkOnlyWhenEnabled) {
    configure(OutputDialogMode::SaveAs, dir.path());
    dlg.show();
    dlg.EdFileName->setText("");
    pressEnter();
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.Tag, 0);
    dlg.EdFileName->setText("name");
    // Enter is sent with the name box focused, as when a user types a name and presses Return.
    dlg.EdFileName->setFocus();
    pressEnter();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.Tag, 1);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

// Button3 cancels: the dialog is rejected and Tag stays 0.
TEST_F(OutputDialog, CancelLeavesTagZero) {
    configure(OutputDialogMode::SaveAs, dir.path());
    dlg.show();
    dlg.Button3->click();
    EXPECT_EQ(dlg.Tag, 0);
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    // Shown again after an OK, the tag starts over.
    dlg.show();
    // Button2 is OK; Tag is 1 after it, and the next show sets it back to 0 so an earlier OK
    // cannot be mistaken for a new one.
    dlg.Button2->click();
    EXPECT_EQ(dlg.Tag, 1);
    dlg.show();
    EXPECT_EQ(dlg.Tag, 0);
}

// ---- size controls ---------------------------------------------------------------------------

TEST_F(OutputDialog, NoChangeDisablesSizeControls) {
    // configureExport leaves No Change checked, so all six size controls start disabled and
    // unchecking it enables them.
    configureExport();
    const QList<QWidget*> controls = {dlg.LbWidth, dlg.EdWidth, dlg.LbHeight,
                                      dlg.EdHeight, dlg.btnLink, dlg.cmbSizeType};
    for (QWidget* w : controls) EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    dlg.chSizeDontChange->setChecked(false);
    for (QWidget* w : controls) EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_TRUE(dlg.ChDefaultVariants->isEnabled());
}

// With the link down in pixels, typing into one edit sets the other to value * actual other side /
// actual edited side, rounded half to even.
TEST_F(OutputDialog, LinkInPixelsKeepsRatioHalvesToEven) {
    struct Case {
        int actualW, actualH;
        bool editWidth;
        const char* value;
        const char* other;
    };
    const Case cases[] = {
        {200, 101, true, "100", "50"},   // 50.5 -> 50
        {200, 101, true, "300", "152"},  // 151.5 -> 152
        {101, 200, false, "100", "50"},  // height drives width the same way
        {101, 200, false, "300", "152"},
        {1001, 603, true, "500", "301"}, // 301.198
    };
    for (const Case& c : cases) {
        // Reconfigured for each case so the actual size the link uses is the case's, and the link
        // starts up again.
        dlg.configure(OutputDialogMode::ExportAs, "p.jpg", c.actualW, c.actualH, {}, dir.path(), {});
        dlg.chSizeDontChange->setChecked(false);
        // The click both presses the link and runs its handler; configure left the link up, so one
        // click always gives down.
        dlg.btnLink->click();
        ASSERT_TRUE(dlg.btnLink->isChecked());
        QLineEdit* edited = c.editWidth ? dlg.EdWidth : dlg.EdHeight;
        QLineEdit* other = c.editWidth ? dlg.EdHeight : dlg.EdWidth;
        edited->setText(c.value);
        EXPECT_EQ(other->text(), c.other) << c.actualW << "x" << c.actualH << " " << c.value;
        // SkipChanges must be back to false after the update, or later typing would no longer be
        // linked.
        EXPECT_EQ(edited->text(), c.value); // no echo back through the other edit
        EXPECT_FALSE(dlg.SkipChanges);
    }
}

// In percent the link copies the text as it is, even "7x", with no arithmetic.
TEST_F(OutputDialog, LinkInPercentCopiesText) {
    configureExport();
    dlg.chSizeDontChange->setChecked(false);
    dlg.cmbSizeType->setCurrentIndex(1);
    dlg.btnLink->click();
    dlg.EdWidth->setText("50");
    EXPECT_EQ(dlg.EdHeight->text(), "50");
    dlg.EdHeight->setText("7x");
    EXPECT_EQ(dlg.EdWidth->text(), "7x");
}

TEST_F(OutputDialog, LinkUpLeavesOtherEditAndPressingAppliesWidthRule) {
    configureExport();
    dlg.chSizeDontChange->setChecked(false);
    dlg.EdWidth->setText("500");
    dlg.EdHeight->setText("999");
    EXPECT_EQ(dlg.EdWidth->text(), "500");
    // Pressing the link recomputes the height from the width once: 500 * 603 / 1001 rounds to 301,
    // replacing 999.
    dlg.btnLink->click(); // down: the width decides once
    EXPECT_EQ(dlg.EdHeight->text(), "301");
    dlg.btnLink->click(); // up again
    dlg.EdWidth->setText("10");
    // With the link up again, a width change no longer touches the height.
    EXPECT_EQ(dlg.EdHeight->text(), "301");
}

// Switching to % sets both fields to 100 whatever pixels were typed; switching back to px sets
// them to the bitmap size, 1001x603.
TEST_F(OutputDialog, UnitSwitching) {
    configureExport();
    dlg.chSizeDontChange->setChecked(false);
    dlg.EdWidth->setText("12");
    dlg.EdHeight->setText("34");
    dlg.cmbSizeType->setCurrentIndex(1);
    EXPECT_EQ(dlg.EdWidth->text(), "100");
    EXPECT_EQ(dlg.EdHeight->text(), "100");
    dlg.btnLink->click();
    dlg.cmbSizeType->setCurrentIndex(0);
    EXPECT_EQ(dlg.EdWidth->text(), "1001");
    EXPECT_EQ(dlg.EdHeight->text(), "603");
}

TEST_F(OutputDialog, FiftyPercentOf1001x603) {
    configureExport();
    dlg.chSizeDontChange->setChecked(false);
    dlg.cmbSizeType->setCurrentIndex(1);
    dlg.btnLink->click();
    dlg.EdWidth->setText("50");
    // sizeOptions reads the dialog's state; linked 50% gives 50 and 50, which exportTargetSize
    // turns into 500x302 (500.5 -> 500, 301.5 -> 302).
    const ExportSizeOptions o = dlg.sizeOptions();
    EXPECT_FALSE(o.dontChange);
    EXPECT_TRUE(o.percent);
    EXPECT_EQ(o.width, 50);
    EXPECT_EQ(o.height, 50);
    EXPECT_EQ(exportTargetSize(QSize(1001, 603), o), QSize(500, 302));
}

// ---- New Folder and Rename -------------------------------------------------------------------

TEST_F(OutputDialog, NewFolderCreatesAndSelects) {
    configure(OutputDialogMode::SaveAs, dir.path());
    // The answer for the single prompt; the new folder is made under the selected one.
    prompts.inputs.push_back(QStringLiteral("Holiday"));
    dlg.btNewFolder->click();
    // inputPrompts records each prompt as caption and prompt joined by "|".
    EXPECT_EQ(prompts.inputPrompts, QStringList({"New Folder|New folder name:"}));
    EXPECT_EQ(prompts.prefilled, QStringList({""}));
    EXPECT_TRUE(QFileInfo(sub("Holiday")).isDir());
    EXPECT_EQ(dlg.folder(), sub("Holiday") + "/");
    EXPECT_EQ(dlg.Edit1->text(), QDir::toNativeSeparators(sub("Holiday")));
    // A successful creation raises no message box.
    EXPECT_TRUE(prompts.asked.empty());
}

TEST_F(OutputDialog, NewFolderAnswersThatDoNothing) {
    ASSERT_TRUE(QDir(dir.path()).mkdir("Existing"));
    configure(OutputDialogMode::SaveAs, dir.path());
    // Empty text and a cancelled prompt (nullopt) do nothing silently; "Existing" raises the
    // warning and "../escape" the error, in that order, which the two message answers below cover.
    prompts.inputs = {QString(), std::nullopt, QStringLiteral("Existing"), QStringLiteral("../escape")};
    prompts.answers = {mrOk, mrOk};
    for (int i = 0; i < 4; ++i) dlg.btNewFolder->click();
    EXPECT_EQ(entries(), QStringList({"Existing"}));
    // Nothing was created next to the temporary directory either.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(dir.path()).dir().filePath("escape")));
    ASSERT_EQ(prompts.asked.size(), 2u);
    EXPECT_EQ(prompts.asked[0].text, kFolderExists);
    EXPECT_EQ(prompts.asked[0].type, mtWarning);
    EXPECT_EQ(prompts.asked[1].type, mtError);
    // The selection stays on the starting folder after all four refusals.
    EXPECT_EQ(dlg.folder(), dir.path() + "/");
}

TEST_F(OutputDialog, NewFolderErrorShowsItsMessage) {
    configure(OutputDialogMode::SaveAs, dir.path());
    prompts.inputs.push_back(QString(300, QLatin1Char('n'))); // longer than any file name may be
    // One OK for the error message the failed creation raises.
    prompts.answers.push_back(mrOk);
    dlg.btNewFolder->click();
    ASSERT_EQ(prompts.asked.size(), 1u);
    EXPECT_EQ(prompts.asked[0].type, mtError);
    // Only that the message is not empty is checked, not its wording.
    EXPECT_FALSE(prompts.asked[0].text.isEmpty());
    EXPECT_TRUE(entries().isEmpty());
}

// Rename prefills the selected folder's own name, renames it on disk and moves the selection to
// the new name.
TEST_F(OutputDialog, RenameRenamesAndSelects) {
    ASSERT_TRUE(QDir(dir.path()).mkdir("Before"));
    configure(OutputDialogMode::SaveAs, sub("Before"));
    prompts.inputs.push_back(QStringLiteral("After"));
    dlg.btRenameFolder->click();
    EXPECT_EQ(prompts.inputPrompts, QStringList({"Rename|New folder name:"}));
    EXPECT_EQ(prompts.prefilled, QStringList({"Before"}));
    EXPECT_EQ(entries(), QStringList({"After"}));
    EXPECT_EQ(dlg.folder(), sub("After") + "/");
    EXPECT_TRUE(prompts.asked.empty());
}

TEST_F(OutputDialog, RenameAnswersThatDoNothing) {
    ASSERT_TRUE(QDir(dir.path()).mkdir("Mine"));
    ASSERT_TRUE(QDir(dir.path()).mkdir("Sibling"));
    // A file inside Sibling shows the refused rename neither replaced nor merged it.
    ASSERT_TRUE(QFile(sub("Sibling/keep.txt")).open(QIODevice::WriteOnly));
    configure(OutputDialogMode::SaveAs, sub("Mine"));
    // Empty text, the folder's own name and a cancelled prompt do nothing silently; only the
    // sibling's name raises the warning, so one message answer is enough.
    prompts.inputs = {QString(), QStringLiteral("Mine"), std::nullopt, QStringLiteral("Sibling")};
    prompts.answers.push_back(mrOk);
    for (int i = 0; i < 4; ++i) dlg.btRenameFolder->click();
    EXPECT_EQ(entries(), QStringList({"Mine", "Sibling"}));
    EXPECT_TRUE(QFileInfo::exists(sub("Sibling/keep.txt")));
    ASSERT_EQ(prompts.asked.size(), 1u);
    EXPECT_EQ(prompts.asked[0].text, kFolderExists);
    EXPECT_EQ(prompts.asked[0].type, mtWarning);
    EXPECT_EQ(dlg.folder(), sub("Mine") + "/");
}

// ---- format parameters -----------------------------------------------------------------------

TEST_F(OutputDialog, FormatParamsLoadedInConfigure) {
    // Three non-default values written to a parameters file that configure should load.
    WriteParams stored;
    stored.JPEG_Quality = 33;
    stored.PNG_Compression = 2;
    stored.TIFF_Compression = kv::imaging::TiffCompression::Deflate;
    const QString path = sub("formatparams.dt");
    ASSERT_TRUE(stored.saveFile(path));
    configure(OutputDialogMode::ExportAs, dir.path(), path);
    // Every stored field comes back unchanged.
    EXPECT_EQ(dlg.writeParams(), stored);
    // Without the file the active version's parameters apply, not what the last use left.
    configure(OutputDialogMode::ExportAll, dir.path(), sub("missing.dt"));
    EXPECT_EQ(dlg.writeParams(), WriteParams{});
    WriteParams active;
    active.GIF_Colors = 16;
    active.JPEG_Quality = 90;
    // The eighth argument is the active parameters, used when the file is missing.
    dlg.configure(OutputDialogMode::ExportAs, "p.jpg", 1, 1, sub("missing.dt"), dir.path(), {}, active);
    EXPECT_EQ(dlg.writeParams(), active);
    // The file wins over the view for every parameter it holds.
    QFile partial(sub("partial.dt"));
    ASSERT_TRUE(partial.open(QIODevice::WriteOnly));
    // A file holding a single key overrides only that key; the rest stay as in the active
    // parameters.
    partial.write("JPEG_Quality=12\n");
    partial.close();
    dlg.configure(OutputDialogMode::ExportAs, "p.jpg", 1, 1, sub("partial.dt"), dir.path(), {}, active);
    WriteParams expected = active;
    expected.JPEG_Quality = 12;
    EXPECT_EQ(dlg.writeParams(), expected);
}

TEST_F(OutputDialog, ParametersButtonPerExtension) {
    // These are the extensions FormatParamsDialog has pages for (see OpensOnPageOfExtension);
    // every other format leaves the button disabled.
    const QStringList editable = {".jpg", ".tif", ".gif", ".bmp", ".pcx", ".png", ".tga", ".j2k", ".pdf"};
    configureExport();
    for (int i = 0; i < dlg.cmbImageFormats->count(); ++i) {
        dlg.cmbImageFormats->setCurrentIndex(i);
        EXPECT_EQ(dlg.btParameters->isEnabled(), editable.contains(dlg.chosenExtension()))
            << dlg.chosenExtension().toStdString();
    }
    // Save modes write the native format, so the button is disabled there.
    configure(OutputDialogMode::SaveAs, dir.path());
    EXPECT_FALSE(dlg.btParameters->isEnabled());
}

TEST_F(OutputDialog, ParametersDialogChangesJpegQuality) {
    configureExport();
    const WriteParams before = dlg.writeParams();
    int page = -1;
    // The button's dialog is handed to this script, which records its page, sets quality 95 and
    // presses OK.
    prompts.dialogs.push_back([&](QDialog& d) {
        auto* p = qobject_cast<FormatParamsDialog*>(&d);
        // Any other dialog is rejected untouched, leaving page at -1 so the check below fails.
        if (!p) return int(QDialog::Rejected);
        page = p->pages->currentIndex();
        p->jpegQuality->setValue(95);
        p->buttons->buttons().first()->click(); // OK
        // The OK click has accepted the dialog, so its result is returned as the run's outcome.
        return d.result();
    });
    dlg.btParameters->click();
    EXPECT_EQ(page, FormatParamsDialog::PageJPEG);
    WriteParams expected = before;
    expected.JPEG_Quality = 95;
    EXPECT_EQ(dlg.writeParams(), expected);

    // Cancelled, nothing changes.
    prompts.dialogs.push_back([](QDialog& d) {
        static_cast<FormatParamsDialog&>(d).jpegQuality->setValue(10);
        return int(QDialog::Rejected);
    });
    dlg.btParameters->click();
    EXPECT_EQ(dlg.writeParams().JPEG_Quality, 95);
}

TEST(FormatParamsDialog, OpensOnPageOfExtension) {
    // pageOf ignores case (".PNG"), and gives -1 for formats without a page, ".jp2" included even
    // though ".j2k" has one.
    const std::pair<const char*, int> cases[] = {
        {".jpg", FormatParamsDialog::PageJPEG}, {".tif", FormatParamsDialog::PageTIFF},
        {".gif", FormatParamsDialog::PageGIF},  {".bmp", FormatParamsDialog::PageBMP},
        {".pcx", FormatParamsDialog::PagePCX},  {".PNG", FormatParamsDialog::PagePNG},
        {".tga", FormatParamsDialog::PageTGA},  {".j2k", FormatParamsDialog::PageJ2K},
        {".pdf", FormatParamsDialog::PagePDF},  {".jp2", -1}, {".psd", -1}, {"", -1}};
    for (const auto& [ext, page] : cases) {
        EXPECT_EQ(FormatParamsDialog::pageOf(ext), page) << ext;
        // A dialog is only built for extensions that have a page.
        if (page < 0) continue;
        FormatParamsDialog d(WriteParams{}, ext);
        EXPECT_EQ(d.pages->currentIndex(), page) << ext;
        // The page count stays nine whichever page opens first.
        EXPECT_EQ(d.pages->count(), 9);
    }
}

TEST(FormatParamsDialog, EditsOnlyWhatIsTouched) {
    WriteParams p;
    // params() must return this value unchanged, so an untouched control does not round it to what
    // the box shows.
    p.J2000_Rate = 0.33333; // finer than the rate box shows
    p.TIFF_Compression = kv::imaging::TiffCompression::LZW;
    FormatParamsDialog d(p, ".tif");
    // The TIFF JPEG quality box is enabled only while the compression is JPEG.
    EXPECT_FALSE(d.tiffJpegQuality->isEnabled());
    // The combo index equals the enum value, for both the TIFF compression and the PDF paper size.
    d.tiffCompression->setCurrentIndex(int(kv::imaging::TiffCompression::JPEG));
    EXPECT_TRUE(d.tiffJpegQuality->isEnabled());
    d.tiffJpegQuality->setValue(55);
    d.pdfPaperSize->setCurrentIndex(int(kv::imaging::PdfPaperSize::A4));
    d.pdfLandscape->setChecked(true);
    WriteParams expected = p;
    expected.TIFF_Compression = kv::imaging::TiffCompression::JPEG;
    expected.TIFF_JPEGQuality = 55;
    expected.PDF_PaperSize = kv::imaging::PdfPaperSize::A4;
    expected.PDF_Landscape = true;
    // Only the four touched fields differ from the input; all others, the fine J2000 rate
    // included, come back unchanged.
    EXPECT_EQ(d.params(), expected);
}
