// The menu bar, command enabling, the status panel and the View menu's display commands.
#include "editor/app/settingsstore.h"
#include "editor/app/pagecontrol.h"
#include "editor/app/documenttabs.h"
#include "editor/app/mainform.h"
#include "editor/app/mainmenu.h"
#include "editor/services/translation.h"
#include "editor/document/versionview.h"
#include "editorform.h"
#include "scriptedprompts.h"
#include "testutil.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace kv::editor;

namespace {

// The menu bar as written down for the program: "# Menu", then one line per entry,
// "name|caption|shortcut|h" (h = hidden), "-" a separator ("-h" hidden), two spaces before
// the entries of a submenu.
const char kExpectedMenus[] = R"(
# File
ActionNew|New...|Ctrl+N|
ActionOpen|Open...|Ctrl+O|
ActionOpenRecent|Open Recent||
ActionOpenAndPlace|Open and Place...|Ctrl+Alt+O|
ActionGraphicLibrary|Graphic Library...||
-
ActionSave|Save|Ctrl+S|
ActionSaveAs|Save As...||
ActionSaveAllToFolder|Save All to Folder...|Ctrl+Alt+S|
-
ActionExportAs|Export As...|Ctrl+E|
ActionExportAllToFolder|Export All to Folder...|Ctrl+Alt+E|
-
ActionClose|Close||
ActionCloseAll|Close All||
-
ActionSetFileAssociations|Set File Associations...||
-
ActionPrinterSetup|Printer Setup...||
ActionPrinterPreview|Printer Preview...||
-
ActionExit|Exit|Alt+F4|
# Edit
ActionUndo|Undo|Ctrl+Z|
ActionRedo|Redo|Ctrl+Y|
ActionClearHistory|Clear History||
-
ActionCut|Cut|Ctrl+X|
ActionCopy|Copy|Ctrl+C|
ActionPaste|Paste|Ctrl+V|
ActionClear|Clear||
-
ActionCopyToNewLayer|Copy To New Layer||h
ActionCutToNewLayer|Cut To New Layer||h
-h
ActionSelectAll|Select All|Ctrl+A|
ActionInvertSelection|Invert Selection||
ActionDetectObject|Detect Object||
ActionDeselect|Deselect||
-
ActionCropToSelection|Crop To Selection||
-
ActionBlurOutsideSelection0|Blur Outside Selection||
  ActionBlurOutsideSelection_Low|Low||
  ActionBlurOutsideSelection_Medium|Medium||
  ActionBlurOutsideSelection_High|High||
ActionBlend|Blend...||
ActionFill|Fill...||
ActionBorder|Border...||
# Image
ActionMode0|Mode||
  ActionModeGrayScale8|Gray-Scale||
  ActionModeRGB8|RGB 8bit||h
  ActionModeRGB24|RGB 24bit||
  ActionModeRGB32|RGB 32bit||h
  ActionModeCMYK|CMYK||h
-
ActionImageSize|Image Size...||
ActionCanvasSize|Canvas Size...||
ActionImageTransform|Transform||
  ActionVerticalFlip|Vertical Flip||
  ActionHorizontalFlip|Horizontal Flip||
  -
  ActionRotate90|Rotate Right||
  ActionRotate90Off|Rotate Left||
ActionPreset|Apply Preset||
-
ActionImageDuplicate|Duplicate||
-
ActionConvertBackgroundToLayer|Convert Background To Layer||
ActionMergeAll|Merge All||
-
ActionRevealAll|Reveal All||
ActionCropToSelected|Crop To Selected Layers||
-
ActionShowChannels|Show Channels...||
ActionHistogram|Show Histogram...||
ActionCompareImages|Compare Images...||
-
ActionGeneralEXIFIPTCInfo|General EXIF/IPTC/Info||
ActionHiddenText|Hidden Text||
ActionEncrypt0|Encrypt||
  ActionEncrypt|Encrypt...||
  ActionDecrypt|Decrypt...||
# Layer
ActionLayerNew0|New||
  ActionNewLayer|Empty Layer||
  ActionLayerViaCopy|Layer Via Copy||
  ActionLayerViaCut|Layer Via Cut||
ActionLayerDuplicate|Duplicate||
ActionLayerDuplicateInto|Duplicate Into||
ImageEnViewLayersRemoveCurrent1|Remove||
-
ActionLayerTransform0|Transform||
  ActionLayerTransform_FlipHorizontally|Horizontal Flip||
  ActionLayerTransform_FlipVertically|Vertical Flip||
  -
  ActionLayerTransform_Rotate90|Rotate Right||
  ActionLayerTransform_Rotate90Back|Rotate Left||
  ActionLayerTransform_RotateSetAngle|Rotate...||
  -
  ActionLayerTransform_Resize|Resize...||
  ActionLayerTransform_Crop|Crop...||
  ActionLayerTransform_CropTransparentBorder|Crop Transparent Border||
  ActionLayerTransform_RoundCorners|Round Corners...||
  ActionLayerTransform_Warp|Warp...||
  ActionLayerTransform_Perspective|Perspective...||
ActionEffects|Effects...||
-
ActionLayerMaskAdd0|Add Mask||
  ActionLayerMaskAddEmpty|Empty Mask||
  ActionLayerMaskAddGradient|Gradient Mask||
  ActionLayerMaskAddShape|Shape Mask||
  ActionLayerMaskAddText|Text Mask||
  ActionLayerMaskAddFromFile|Mask from Image File...||
ActionLayerMaskSetThisLayerAsMask|Set This Layer As Mask||
ActionLayerUnsetThisMask|Unset This Mask||
-
IELayerConvertToImageLayer1|Convert to Image||
ActionLayerConvertToPolyline|Convert to Polyline||
-
ImageEnViewLayersGroup1|Group Layers||
ImageEnViewLayersUngroup1|Ungroup Layers||
ImageEnViewLayersMerge1|Merge Layers||
-
ActionLayerArrange0|Arrange||
  ImageEnViewLayersMoveBringToFront1|Bring to Front||
  ImageEnViewLayersMoveBringForward1|Bring Forward||
  ImageEnViewLayersMoveSendBackward1|Send Backward||
  ImageEnViewLayersMoveSendToBack1|Send to Back||
ActionLayerChangePosition|Change Position...||
-
ImageEnViewLayersSelectAll1|Select All||
ImageEnViewLayersDeselectAll1|Deselect All||
# Colors
ActionAllAdjustments|All Adjustments...|Ctrl+Q|
-
ActionAdjustBrightnessContrastExposure|Brightness / Contrast / Exposure...||
ActionAdjustTempTintSat|Temperature / Tint / Saturation||
ActionAdjustColorBalance|Color Balance...||
ActionAdjustColorChange_Range|Color Change (Range)...||
ActionAdjustColorChange_Pick|Color Change (Pick)...||
ActionAdjustColorCurve|Color Curve...||
ActionAdjustLevels|Levels...||
ActionAdjustEqualization|Equalization...||
ActionAdjustGrayScaleBalance|Gray-Scale Balance...||
ActionAdjustColorization|Colorization...||
ActionAdjustAutoenhance|Auto-enhancement...||
-
ActionSwapColors|Swap Colors||
  ActionRGB_BGR|RGB->BGR||
  ActionRGB_BRG|RGB->BRG||
  ActionRGB_GBR|RGB->GBR||
  ActionRGB_GRB|RGB->GRB||
  ActionRGB_RBG|RGB->RBG||
ActionNegative|Negative||
ActionConvertBW|Black and White...||
-
ActionRemoveRedEyes|Remove Red Eyes||
# Filters
ActionEffects_Browser|All Filters...|Ctrl+B|
ActionFilterCustomFilter|Custom Filter...||
ActionFilterThirdParty|Third-Party||
-
ActionLensCorrection|Lens Corrections...||
ActionFiltersBlurSmoothDenoise|Denoise / Smooth...||
ActionFilterSharpen|Sharpen...||
ActionFilterDrawing|Drawing...||
ActionFilterShadow|Shadow...||
ActionFilterDistortion|Distortion...||
ActionFilterPixelize|Pixelization...||
ActionFilterDilateErode|Dilation / Erosion...||
ActionFilterMorphing|Morphing...||
ActionFilterBumpMap|Bump Map...||
ActionFilterGradientMap|Gradient Map...||
ActionFilterTexture|Texture...||
ActionFilterFrames|Frame...||
ActionFilterDecoration|Decoration...||
# Generative AI
ActionAI_ApplyPreset0|Apply Preset||
-
ActionAI_Erase|Erase selected area||
ActionAI_Replace|Replace selected area...||
ActionAI_ReplaceByDescription|Find and replace object...||
ActionAI_Recolor|Find and recolor object...||
ActionAI_RemoveBackground|Remove the background||
ActionAI_ReplaceBackground|Replace background...||
ActionAI_Outpaint|Extend in any direction...||
ActionAI_Upscale|Upscale...||
-
ActionAI_APIKey|API Key...||
# View
ActionView_10|10%||
ActionView_25|25%||
ActionView_50|50%||
ActionView_75|75%||
ActionView_100|100%||
ActionView_200|200%||
ActionView_500|500%||
-
ActionZoomToFit|Zoom to Fit|Ctrl+F|
ActionFullScreen|Full Screen|F11|
-
ActionZoomFilter|Zoom Filter||h
  ActionZoomFilter_None|None||
  ActionZoomFilter_Triangle|Triangle||
  ActionZoomFilter_Hermite|Hermite||
  ActionZoomFilter_Bell|Bell||
  ActionZoomFilter_BSpline|B-Spline||
  ActionZoomFilter_Lanczos3|Lanczos 3||
  ActionZoomFilter_Mitchell|Mitchell||
  ActionZoomFilter_NearestNeighbor|Nearest Neighbor||
  ActionZoomFilter_Linear|Linear||
  ActionZoomFilter_FastLinear|Fast Linear||
  ActionZoomFilter_Bilinear|Bilinear||
  ActionZoomFilter_Bicubic|Bicubic||
  ActionZoomFilter_ProjectBW|Project BW||
  ActionZoomFilter_ProjectWB|Project WB||
  ActionZoomFilter_NearestNeighborWIC|Nearest Neighbor (WIC)||
  ActionZoomFilter_BicubicWIC|Bicubic (WIC)||
  ActionZoomFilter_BilinearWIC|Bilinear (WIC)||
  ActionZoomFilter_FantWIC|Fant (WIC)||
  ActionZoomFilter_HighQualityBicubicWIC|High Quality Bicubic (WIC)||
-
ActionRulers|Rulers||
ActionRulersUnits0|Units||
-
ActionAlwaysOnTop|Always on Top||
-
ActionLanguage0|Language||
  -
  ActionAddLanguage|Add Language...||
# Help
ActionOnlineManual|User Guide|F1|
-
ActionCheckForUpdates|Check Updates||
-
ActionContactUs|Contact Us||
ActionVisitWebsite|Visit Website||
-
ActionDonate|Donate||
ActionHelpUsTranslate|Help Us Translate...||
-
ActionAbout|About...||
)";

// Submenus whose entries are made at run time.
const QStringList kRuntime = {"ActionOpenRecent", "ActionPreset", "ActionFilterThirdParty", "ActionAI_ApplyPreset0",
                              "ActionLayerDuplicateInto", "ActionRulersUnits0", "ActionLanguage0"};

// Renders one menu entry in the format of kExpectedMenus. Separators become "-", or "-h" when
// hidden. Other entries become name|caption|shortcut|h, and an entry with no registered command
// becomes "?name", so it stands out in the comparison.
QString describe(TQuintelMainForm& f, QAction* item) {
    if (item->isSeparator()) return item->isVisible() ? "-" : "-h";
    // The caption and shortcut are read from the registered command, while visibility is read from
    // the menu entry itself.
    const QString name = menuItemCommand(item);
    QAction* c = f.commands().action(name);
    if (!c) return "?" + name;
    // PortableText writes shortcuts as "Ctrl+N" and "Alt+F4" regardless of the platform's native
    // key names, matching the text of kExpectedMenus.
    return QStringList{name, c->text(), c->shortcut().toString(QKeySequence::PortableText),
                       item->isVisible() ? "" : "h"}.join('|');
}

// Each test starts from a reset editor environment. Program settings are cleared afterwards, so a
// value stored by one test (zoom filter, ruler units) does not reach the next.
class Commands : public ::testing::Test {
protected:
    void SetUp() override { kv::test::resetEditorEnvironment(); }
    void TearDown() override {
        form.reset();
        // Settings are cleared only after the form is gone, so the next test starts from defaults.
        ProgramSettings().clear();
    }
    // Any earlier form is replaced. The form is shown because the checks on visibility and
    // keyboard focus only hold in a shown window.
    TQuintelMainForm& makeForm() {
        form = kv::test::makeEditorForm(dir);
        kv::test::showEditorForm(*form);
        return *form;
    }
    // The fixture is copied into dir and opened in a new tab. Command states and status captions
    // are then refreshed, because the tests read them at once.
    VersionView* openPhoto() {
        const QString p = dir.filePath("Canon_40D.jpg");
        // QFile::copy does not overwrite an existing file. A second call leaves the first copy in
        // place and opens that same file in another tab.
        QFile::copy(kv::test::testFixturesDir() + "/photos/cameras/Canon_40D.jpg", p);
        VersionView* v = form->tabs().CreateEditorTab(p, 0, false);
        form->UpdateButtonStatus();
        form->UpdateStatusCaption();
        return v;
    }
    QAction* command(const char* name) { return form->commands().action(name); }

    QTemporaryDir dir;
    kv::test::ScriptedPrompts prompts;
    std::unique_ptr<TQuintelMainForm> form;
};

// Walks the menu bar into lines of the expected format. Submenus filled at run time are not
// expanded. On the View menu, counting from 0, the seven zoom levels are 0 to 6, then a separator,
// Zoom to Fit, Full Screen, a separator, the hidden Zoom Filter, a separator and Rulers, which
// puts Units at 14.
TEST_F(Commands, MenuBarHoldsEveryEntryInOrder) {
    TQuintelMainForm& f = makeForm();
    QStringList actual;
    for (QMenu* m : f.mainMenus) {
        actual << "# " + m->title();
        for (QAction* item : m->actions()) {
            actual << describe(f, item);
            // The entries of submenus listed in kRuntime depend on files and settings, so only the
            // submenu itself is compared.
            if (item->menu() && !kRuntime.contains(menuItemCommand(item)))
                for (QAction* sub : item->menu()->actions()) actual << "  " + describe(f, sub);
        }
    }
    QStringList expected;
    bool inRuntime = false;
    // Every line that is not indented sets inRuntime. For example, "ActionLanguage0" sets it, so
    // its two indented lines are dropped; the next line, "# Help", is not in kRuntime and clears
    // it.
    for (QString line : QString(kExpectedMenus).split('\n', Qt::SkipEmptyParts)) {
        if (line.startsWith("  ") && inRuntime) continue;
        if (!line.startsWith("  ")) inRuntime = kRuntime.contains(line.section('|', 0, 0));
        // Given at start in addition to the menu's own shortcuts.
        if (line.startsWith("ActionClear|")) line = "ActionClear|Clear|Del|";
        // Clear and Deselect get Del and Esc at start, which are not in the written list.
        if (line.startsWith("ActionDeselect|")) line = "ActionDeselect|Deselect|Esc|";
        // Undo names what it would undo; a window without documents has nothing to undo.
        if (line.startsWith("ActionUndo|")) line.replace("|Undo|", "|Undo last change|");
        // Undo's caption names the change it would undo. With no document open it reads "Undo last
        // change".
        expected << line;
    }
    // The loop runs to the longer list's length. QStringList::value gives an empty string past the
    // end, so a missing or extra entry fails at its index instead of reading out of range.
    for (int i = 0; i < qMax(actual.size(), expected.size()); ++i)
        ASSERT_EQ(actual.value(i).toStdString(), expected.value(i).toStdString()) << "entry " << i;
    // The units submenu is the View menu's 15th entry, counting hidden ones.
    EXPECT_EQ(menuItemCommand(f.mainMenus[7]->actions().at(14)), "ActionRulersUnits0");
}

TEST_F(Commands, CategoriesOfTheMenus) {
    TQuintelMainForm& f = makeForm();
    // Categories do not always match menu titles: the Layer menu's commands are in "Layers", and
    // the Generative AI menu's in "AI". "ActionRulersUnits_2" is one of the units made at run
    // time, and it is still a registered command in "Units".
    const std::pair<const char*, const char*> cases[] = {
        {"ActionNew", "File"}, {"ActionUndo", "Edit"}, {"ActionImageSize", "Image"}, {"ActionEffects", "Layers"},
        {"ActionNegative", "Colors"}, {"ActionFilterSharpen", "Filters"}, {"ActionAI_Erase", "AI"},
        {"ActionZoomFilter_BicubicWIC", "View"}, {"ActionAbout", "Help"}, {"ActionRulersUnits_2", "Units"},
    };
    for (const auto& [name, category] : cases) {
        ASSERT_TRUE(f.commands().contains(name)) << name;
        // category is a static lookup on the QAction, so it works on any registered action.
        EXPECT_EQ(CommandRegistry::category(f.commands().action(name)), category) << name;
    }
}

TEST_F(Commands, WithoutDocumentOnlyTheExceptionsStayAvailable) {
    TQuintelMainForm& f = makeForm();
    // With no document open, the enabling rules are applied here once, so the states below are
    // those of an empty window.
    f.UpdateButtonStatus();
    for (const char* cat : {"Image", "Layers", "Colors", "Filters", "AI", "View"})
        for (QAction* a : f.commands().inCategory(cat)) {
            // These three stay enabled without a document. Always on Top and Language act on the
            // window or program, and the API key belongs to no image.
            const bool exception = a->objectName() == "ActionAlwaysOnTop" || a->objectName() == "ActionLanguage0" ||
                                   a->objectName() == "ActionAI_APIKey";
            EXPECT_EQ(a->isEnabled(), exception) << a->objectName().toStdString();
        }
    // The File and Edit commands that need a document are checked one by one, because those menus
    // also hold commands that stay enabled.
    for (const char* off : {"ActionSave", "ActionClose", "ActionCloseAll", "ActionExportAs", "ActionUndo", "ActionRedo",
                            "ActionCut", "ActionPaste", "ActionSelectAll", "ActionDeselect"})
        EXPECT_FALSE(command(off)->isEnabled()) << off;
    for (const char* on : {"ActionNew", "ActionOpen", "ActionExit", "ActionAbout", "ActionSetFileAssociations"})
        EXPECT_TRUE(command(on)->isEnabled()) << on;
    // With no image, the placeholders of both status texts are filled with zeros.
    EXPECT_EQ(f.lblStatusColorDepth->text(), " Color Depth: 0");
    EXPECT_EQ(f.lblStatusSize->text(), " Size: 0 x 0");
    EXPECT_EQ(f.windowTitle(), "Kavelio");
    // The button that lists the tabs is hidden while no tab is open.
    EXPECT_FALSE(f.btnTabsList->isVisible());
}

TEST_F(Commands, WithDocumentTheRulesOfTheActiveView) {
    TQuintelMainForm& f = makeForm();
    VersionView* v = openPhoto();
    ASSERT_NE(v, nullptr);
    // A photo with only its background layer still enables the whole-image, layer-creation and
    // view commands.
    for (const char* on : {"ActionImageSize", "ActionNegative", "ActionView_100", "ActionSave", "ActionClose",
                           "ActionSelectAll", "ActionLayerNew0", "ActionEffects", "ActionLayerTransform0",
                           "ActionCopyToNewLayer"})
        EXPECT_TRUE(command(on)->isEnabled()) << on;
    // Only the background layer, no selection, nothing to undo, one document.
    for (const char* off : {"ActionLayerDuplicate", "ActionLayerArrange0", "ActionLayerChangePosition",
                            "ActionLayerMaskSetThisLayerAsMask", "ActionLayerUnsetThisMask",
                            "ActionLayerConvertToPolyline", "ActionDeselect", "ActionCropToSelection",
                            "ActionUndo", "ActionRedo", "ActionLayerDuplicateInto"})
        EXPECT_FALSE(command(off)->isEnabled()) << off;
    // The fixture is a 24-bit RGB image, so its mode is the checked one and Gray-Scale is not.
    EXPECT_TRUE(command("ActionModeRGB24")->isChecked());
    EXPECT_FALSE(command("ActionModeGrayScale8")->isChecked());
    // The fixture photo is 100 pixels wide and 68 high.
    EXPECT_EQ(f.lblStatusSize->text(), " Size: 100 x 68");
    EXPECT_TRUE(f.lblStatusColorDepth->text().startsWith(" Color Depth: 24 Bit"));
    // The title is the document's base name, without ".jpg", followed by " - " and the program's
    // title.
    EXPECT_EQ(f.windowTitle(), "Canon_40D - Kavelio");
    EXPECT_TRUE(f.btnTabsList->isVisible());

    // Cut and copy need the keyboard on the view.
    f.activateWindow();
    // Cut and Copy are enabled only while the view has keyboard focus. processEvents delivers the
    // focus change that refreshes them.
    v->setFocus();
    QCoreApplication::processEvents();
    EXPECT_TRUE(command("ActionCopy")->isEnabled());
    EXPECT_TRUE(command("ActionCut")->isEnabled());
    // Moving focus to the zoom edit is enough to disable Copy again.
    f.EdZoom->setFocus();
    QCoreApplication::processEvents();
    EXPECT_FALSE(command("ActionCopy")->isEnabled());

    // A second document gives Duplicate Into a target, which enables it.
    openPhoto();
    EXPECT_TRUE(command("ActionLayerDuplicateInto")->isEnabled()); // another document to copy into
}

TEST_F(Commands, ZoomEditInputs) {
    TQuintelMainForm& f = makeForm();
    VersionView* v = openPhoto();
    // Inputs with zoom -1 must be rejected. " 150 " is accepted with its spaces trimmed, and both
    // accepted inputs show as "150%". "0", a negative number, letters, a bare "%" and an empty
    // string are refused.
    const struct { const char* typed; double zoom; } cases[] = {
        {"150%", 150}, {" 150 ", 150}, {"0", -1}, {"-5", -1}, {"abc", -1}, {"%", -1}, {"", -1},
    };
    for (const auto& c : cases) {
        // Every case starts at 40, so a rejected input is seen as an unchanged zoom of 40.
        v->setZoom(40);
        f.EdZoom->setText(c.typed);
        f.EdZoom->setFocus();
        emit f.EdZoom->returnPressed();
        // An accepted value is applied and the edit rewritten as the view's zoom. A refused one
        // leaves both the zoom and the typed text as they were.
        if (c.zoom > 0) {
            EXPECT_DOUBLE_EQ(v->zoom(), c.zoom) << c.typed;
            EXPECT_EQ(f.EdZoom->text(), "150%") << c.typed;
        } else {
            EXPECT_DOUBLE_EQ(v->zoom(), 40) << c.typed;
            EXPECT_EQ(f.EdZoom->text(), c.typed) << "left as typed";
        }
    }
}

TEST_F(Commands, ZoomEditShowsTheZoomTheViewTook) {
    TQuintelMainForm& f = makeForm();
    VersionView* v = openPhoto();
    // The view's own upper limit. The edit shows it as "6400%", as the first three cases expect.
    const double top = kv::widgets::ImageView::kMaxZoom;
    // Each case shows the zoom the view actually took. "99999%" is clamped to the limit. "7000" at
    // a zoom already at the limit changes nothing in the view, yet the edit must still read
    // "6400%". "250 %" is accepted with the space before the sign.
    const struct { double from; const char* typed; double zoom; const char* shown; } cases[] = {
        {40, "99999%", top, "6400%"},  // clamped by the view
        {top, "7000", top, "6400%"},   // already at the top: the view does not change at all
        {40, "6400", top, "6400%"},
        {40, "250 %", 250, "250%"},
    };
    for (const auto& c : cases) {
        v->setZoom(c.from);
        f.EdZoom->setText(c.typed);
        emit f.EdZoom->returnPressed();
        EXPECT_DOUBLE_EQ(v->zoom(), c.zoom) << c.typed;
        EXPECT_EQ(f.EdZoom->text(), c.shown) << c.typed;
    }
}

TEST_F(Commands, ZoomCommandsByTag) {
    TQuintelMainForm& f = makeForm();
    VersionView* v = openPhoto();
    // trigger finds a command by name and returns false when it cannot. View_200 sets the zoom to
    // exactly 200 and writes "200%".
    ASSERT_TRUE(f.commands().trigger("ActionView_200"));
    EXPECT_DOUBLE_EQ(v->zoom(), 200);
    EXPECT_EQ(f.EdZoom->text(), "200%");
    // Zoom to Fit sets the zoom the view computes for the window, whatever it is, and keeps Ctrl+F
    // as its shortcut.
    ASSERT_TRUE(f.commands().trigger("ActionZoomToFit"));
    EXPECT_DOUBLE_EQ(v->zoom(), v->fitZoom());
    EXPECT_EQ(command("ActionZoomToFit")->shortcut(), QKeySequence("Ctrl+F"));
}

TEST_F(Commands, ZoomFilterByTagStoredAndMarkedAtStart) {
    TQuintelMainForm& f = makeForm();
    VersionView* v = openPhoto();
    ASSERT_TRUE(f.commands().trigger("ActionZoomFilter_BicubicWIC"));
    // 15 is the number stored for this filter: the same value appears under "zoomfilter" in the
    // settings and is read back by the next form.
    EXPECT_EQ(f.fZoomFilter, 15);
    // The view gets the filter itself and also has delayZoomFilter on.
    EXPECT_EQ(v->zoomFilter(), kv::imaging::rfWICLinear);
    EXPECT_TRUE(v->delayZoomFilter());
    EXPECT_TRUE(command("ActionZoomFilter_BicubicWIC")->isChecked());
    EXPECT_FALSE(command("ActionZoomFilter_None")->isChecked());
    // The settings are stored when the window closes, so close() comes before reset and before the
    // value is read.
    form->close(); // saves the settings
    form.reset();
    EXPECT_EQ(ProgramSettings().value("zoomfilter").toInt(), 15);

    // A new form reads the stored number and checks the matching entry, though nothing was
    // triggered in it.
    TQuintelMainForm& g = makeForm();
    EXPECT_EQ(g.fZoomFilter, 15);
    EXPECT_TRUE(g.commands().action("ActionZoomFilter_BicubicWIC")->isChecked());
    // The Zoom Filter submenu is hidden in the menu bar ("h" in the written list), and the stored
    // setting does not show it.
    EXPECT_FALSE(g.findChild<QAction*>("ActionZoomFilter_Item")->isVisible()); // the submenu stays hidden
}

TEST_F(Commands, RulersAndUnits) {
    // Stored before the form exists, so the form reads 2 at start. Of Pixels, Inches, Centimeters
    // and Millimeters, index 2 is Centimeters, the one that starts checked.
    ProgramSettings().setValue("CurrentShowRulersUnits", 2);
    TQuintelMainForm& f = makeForm();
    VersionView* v = openPhoto();
    // runtimeSubmenu looks up a submenu built at run time by its command name.
    QMenu* units = runtimeSubmenu(f, "ActionRulersUnits0");
    ASSERT_EQ(units->actions().size(), 4);
    const QStringList captions = {"Pixels", "Inches", "Centimeters", "Millimeters"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(units->actions()[i]->text(), captions[i]);
        EXPECT_EQ(units->actions()[i]->isChecked(), i == 2);
    }
    // Choosing Inches (index 1) stores 1 in the form, moves the check mark from Centimeters and
    // sets the open view's units.
    units->actions()[1]->trigger();
    EXPECT_EQ(f.fCurrentShowRulersUnits, 1);
    EXPECT_TRUE(units->actions()[1]->isChecked());
    EXPECT_FALSE(units->actions()[2]->isChecked());
    EXPECT_EQ(v->rulerUnits(), kv::widgets::RulerUnits::Inches);

    // Rulers is a toggle: the first trigger turns it on for the form and the open view.
    ASSERT_TRUE(f.commands().trigger("ActionRulers"));
    EXPECT_TRUE(f.fCurrentShowRulers);
    EXPECT_TRUE(v->rulersVisible());
    // A view opened later takes both the ruler setting and the units from the form.
    VersionView* second = openPhoto(); // a view made later takes the setting
    EXPECT_TRUE(second->rulersVisible());
    EXPECT_EQ(second->rulerUnits(), kv::widgets::RulerUnits::Inches);
    // With the first tab active again, the second trigger turns rulers off, and the first view
    // hides them.
    f.pgcEditor->setCurrentIndex(0);
    ASSERT_TRUE(f.commands().trigger("ActionRulers"));
    EXPECT_FALSE(f.fCurrentShowRulers);
    EXPECT_FALSE(v->rulersVisible());
}

TEST_F(Commands, ACommandOfTheMenuDoesNothingUntilItsPartGivesItAHandler) {
    TQuintelMainForm& f = makeForm();
    openPhoto();
    // The command is registered and enabled, so trigger succeeds even though nothing happens yet.
    ASSERT_TRUE(f.commands().trigger("ActionNegative")); // registered, enabled, no effect
    int runs = 0;
    // add returns the QAction already registered under the name instead of making a second one. It
    // therefore stays in the Colors menu (mainMenus[4]), and triggering now runs the handler.
    QAction* a = f.commands().add("ActionNegative", "Colors", "Negative", [&runs] { ++runs; });
    EXPECT_EQ(a, command("ActionNegative"));
    EXPECT_TRUE(f.mainMenus[4]->actions().contains(a));
    ASSERT_TRUE(f.commands().trigger("ActionNegative"));
    EXPECT_EQ(runs, 1);
}

TEST_F(Commands, CaptionsFollowTheLanguage) {
    const QString path = dir.filePath("transl.dt");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // After the five header lines, each English text is followed by its German translation. The
    // caption is put together from its three translated parts.
    file.write("2\nEnglish\nDeutsch\nen\nde\nBrightness\nHelligkeit\nContrast\nKontrast\nExposure\nBelichtung\n"
               "Color Depth: %s\nFarbtiefe: %s\n");
    file.close();
    // The translation is loaded before the form is built, so every caption is made in German.
    loadTranslation(path, "de");
    TQuintelMainForm& f = makeForm();
    EXPECT_EQ(command("ActionAdjustBrightnessContrastExposure")->text(), "Helligkeit / Kontrast / Belichtung...");
    EXPECT_EQ(f.lblStatusColorDepth->text(), " Farbtiefe: 0");
    // Loading a path that does not exist with "en" returns to English captions for the tests that
    // follow.
    loadTranslation("/nonexistent/transl.dt", "en");
}

// A translation may put other text between the size's placeholders, or none at all.
TEST_F(Commands, StatusTextsFillTheirPlaceholdersWhereverTheTranslationPutsThem) {
    const QString path = dir.filePath("transl.dt");
    // Each case gives a translated size text, the word for "Bit", and the two status texts it must
    // produce: one with the photo open and one with no image.
    const struct {
        const char* size;
        const char* bit;
        const char* shown;     // with the 100 x 68 photo
        const char* noImage;
    } cases[] = {
        {"Größe: %s × %s", "Bit", " Größe: 100 × 68", " Größe: 0 × 0"},
        {"Breite %s, Höhe %s", "Bits", " Breite 100, Höhe 68", " Breite 0, Höhe 0"},
        {"%s×%s Pixel", "Bit", " 100×68 Pixel", " 0×0 Pixel"},
    };
    // Placeholders are filled in order, width first. For "Breite %s, Höhe %s" that gives " Breite
    // 100, Höhe 68" with the photo, and zeros without it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        QFile file(path);
        // Truncate makes each case start from an empty file, so a shorter translation leaves no
        // tail of the previous one.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QStringLiteral("2\nEnglish\nDeutsch\nen\nde\nSize: %s x %s\n%1\nBit\n%2\nColor Depth: %s\nFarbtiefe: %s\n")
                       .arg(QString::fromUtf8(c.size), QString::fromUtf8(c.bit))
                       .toUtf8());
        file.close();
        // Loaded before makeForm, so the new form builds its status texts from this translation.
        loadTranslation(path, "de");
        TQuintelMainForm& f = makeForm();
        EXPECT_EQ(f.lblStatusSize->text(), QString::fromUtf8(c.noImage));
        openPhoto();
        EXPECT_EQ(f.lblStatusSize->text(), QString::fromUtf8(c.shown));
        // The colour depth text is the translated " Farbtiefe: " and the depth, followed by the
        // separately translated word for "Bit".
        EXPECT_EQ(f.lblStatusColorDepth->text(), QStringLiteral(" Farbtiefe: 24 ") + QString::fromUtf8(c.bit));
        // The form is destroyed at the end of each case, so the next case builds a new one with
        // its own translation.
        form.reset();
    }
    loadTranslation("/nonexistent/transl.dt", "en");
}

} // namespace

namespace {
// A dialog that tells when its destruction has begun.
class DyingDialog : public QDialog {
public:
    DyingDialog(QWidget* parent, bool& dying) : QDialog(parent), m_dying(dying) {}
    // The flag is set in the derived destructor. That runs before the QDialog and QWidget
    // destructors delete the children and give up focus, so any rule run during that teardown sees
    // dying as true.
    ~DyingDialog() override { m_dying = true; }

private:
    // The flag is held by reference, so it must outlive the dialog; here it is a local of the
    // test.
    bool& m_dying;
};
} // namespace

TEST_F(Commands, NoRuleRunsWhileAFocusedDialogIsBeingDestroyed) {
    TQuintelMainForm& f = makeForm();
    openPhoto();
    bool dying = false;
    int runsWhileDying = 0, runs = 0;
    // The probe command's rule counts every run, and separately those made while the dialog is
    // being destroyed.
    f.commands().add("ProbeCommand", "Probe", "Probe");
    f.commands().setEnabledWhen("ProbeCommand", [&](const CommandState&) {
        ++runs;
        if (dying) ++runsWhileDying;
        return true;
    });
    // As a typed file name and Enter end a file dialog: the dialog goes while its edit has focus.
    auto* dlg = new DyingDialog(&f, dying);
    // The edit is a child of the dialog, so deleting the dialog deletes the edit that has focus.
    auto* edit = new QLineEdit(dlg);
    dlg->show();
    dlg->activateWindow();
    edit->setFocus();
    QCoreApplication::processEvents();
    // Runs caused by showing and focusing the dialog are discarded, so only runs after the
    // deletion count.
    runs = 0;
    // Deleting a focused dialog makes focus leave during the deletion. No rule may run until the
    // deletion has finished.
    delete dlg;
    EXPECT_EQ(runsWhileDying, 0);
    // Cleared before the events are processed, so runs after the deletion are counted as ordinary
    // ones.
    dying = false;
    QCoreApplication::processEvents();
    EXPECT_GE(runs, 1) << "the focus change refreshes the commands once the dialog is gone";
}

TEST_F(Commands, EveryRuleNamesARegisteredCommandOrOneAPanelAddsLater) {
    TQuintelMainForm& f = makeForm();
    // Buttons of the layer panel and its position card, which come with those panels; any
    // other unknown name is a misspelt rule.
    const QStringList later = {"btnLayerAdd", "btnLayerRemove", "btnRotateLeft", "btnRotateRight", "btnRotateByAngle",
                               "btnFlipHorizontal", "btnFlipVertical", "btnResize", "btnCrop", "btnWarp",
                               "btnPerspective", "btnRoundCorners", "SpeedButton43", "SpeedButton44",
                               "SpeedButton45", "SpeedButton46", "SpeedButton47", "SpeedButton48", "SpeedButton49",
                               "SpeedButton50", "lblAlignTarget", "cmbAlignTarget", "btnCreateVersionsUsingPresets"};
    // A rule whose name has no registered command must be in the later list. Any other such name
    // fails with the name in the message.
    for (const QString& n : f.commands().rulesWithoutCommand()) EXPECT_TRUE(later.contains(n)) << n.toStdString();
    // The panels' own buttons are commands with rules.
    for (const char* n : {"btAddVersion", "btnRemoveVersion", "btnSetAsMainVersion", "btnHistoryFirst", "btnHistoryClear"}) {
        // These panel buttons must be registered commands that also carry an enabling rule.
        EXPECT_TRUE(f.commands().contains(n)) << n;
        EXPECT_TRUE(f.commands().hasRule(n)) << n;
    }
}
