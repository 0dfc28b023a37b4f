#include "editor/app/mainmenu.h"

#include "editor/app/pagecontrol.h"
#include "editor/app/commandstate.h"
#include "editor/app/mainform.h"
#include "editor/imageops/layercommands.h"
#include "editor/services/translation.h"

#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>

namespace kv::editor {

namespace {

enum : unsigned { Dialog = 1, Hidden = 2, Sub = 4 };

// One line of a menu: depth 1 lies in the submenu of the last depth-0 entry marked Sub.
// A null command is a separator. A caption with "\n" is several texts joined by " / ".
struct Entry {
    // Only 1 is told apart: a depth-1 entry goes into the current submenu, and every other value
    // is placed in the top-level menu.
    int depth;
    // Given to the registry untranslated and read as UTF-8. A null caption only ever comes with a
    // null command, which makes a separator.
    const char* caption;
    // Serves as the registry name, the key for categoryFor, and the suffix of a submenu's object
    // name. Null turns the line into a separator.
    const char* command;
    // Qt portable text such as "Ctrl+Alt+O" or "Del". Null leaves the action without a shortcut.
    const char* shortcut = nullptr;
    unsigned flags = 0;
};

// title is shown translated and also names the menu object with spaces removed, e.g. "Generative
// AI" becomes "mnuGenerativeAI". category is the default category for the menu's commands.
struct Menu {
    const char* title;
    const char* category;
    std::vector<Entry> entries;
};

// A function-local static, built on the first call and shared by every later call. The returned
// reference stays valid until the program exits.
const std::vector<Menu>& menuTable() {
    static const std::vector<Menu> menus = {
        {"File", "File", {
            {0, "New", "ActionNew", "Ctrl+N", Dialog},
            {0, "Open", "ActionOpen", "Ctrl+O", Dialog},
            {0, "Open Recent", "ActionOpenRecent", nullptr, Sub},
            {0, "Open and Place", "ActionOpenAndPlace", "Ctrl+Alt+O", Dialog},
            {0, "Graphic Library", "ActionGraphicLibrary", nullptr, Dialog},
            {0, nullptr, nullptr},
            {0, "Save", "ActionSave", "Ctrl+S"},
            {0, "Save As", "ActionSaveAs", nullptr, Dialog},
            {0, "Save All to Folder", "ActionSaveAllToFolder", "Ctrl+Alt+S", Dialog},
            {0, nullptr, nullptr},
            {0, "Export As", "ActionExportAs", "Ctrl+E", Dialog},
            {0, "Export All to Folder", "ActionExportAllToFolder", "Ctrl+Alt+E", Dialog},
            {0, nullptr, nullptr},
            {0, "Close", "ActionClose"},
            {0, "Close All", "ActionCloseAll"},
            {0, nullptr, nullptr},
            {0, "Set File Associations", "ActionSetFileAssociations", nullptr, Dialog},
            {0, nullptr, nullptr},
            {0, "Printer Setup", "ActionPrinterSetup", nullptr, Dialog},
            {0, "Printer Preview", "ActionPrinterPreview", nullptr, Dialog},
            {0, nullptr, nullptr},
            {0, "Exit", "ActionExit", "Alt+F4"},
        }},
        {"Edit", "Edit", {
            {0, "Undo", "ActionUndo", "Ctrl+Z"},
            {0, "Redo", "ActionRedo", "Ctrl+Y"},
            {0, "Clear History", "ActionClearHistory"},
            {0, nullptr, nullptr},
            {0, "Cut", "ActionCut", "Ctrl+X"},
            {0, "Copy", "ActionCopy", "Ctrl+C"},
            {0, "Paste", "ActionPaste", "Ctrl+V"},
            {0, "Clear", "ActionClear", "Del"},
            {0, nullptr, nullptr},
            {0, "Copy To New Layer", "ActionCopyToNewLayer", nullptr, Hidden},
            {0, "Cut To New Layer", "ActionCutToNewLayer", nullptr, Hidden},
            {0, nullptr, nullptr, nullptr, Hidden},
            {0, "Select All", "ActionSelectAll", "Ctrl+A"},
            {0, "Invert Selection", "ActionInvertSelection"},
            {0, "Detect Object", "ActionDetectObject"},
            {0, "Deselect", "ActionDeselect", "Esc"},
            {0, nullptr, nullptr},
            {0, "Crop To Selection", "ActionCropToSelection"},
            {0, nullptr, nullptr},
            {0, "Blur Outside Selection", "ActionBlurOutsideSelection0", nullptr, Sub},
            {1, "Low", "ActionBlurOutsideSelection_Low"},
            {1, "Medium", "ActionBlurOutsideSelection_Medium"},
            {1, "High", "ActionBlurOutsideSelection_High"},
            {0, "Blend", "ActionBlend", nullptr, Dialog},
            {0, "Fill", "ActionFill", nullptr, Dialog},
            {0, "Border", "ActionBorder", nullptr, Dialog},
        }},
        {"Image", "Image", {
            {0, "Mode", "ActionMode0", nullptr, Sub},
            {1, "Gray-Scale", "ActionModeGrayScale8"},
            {1, "RGB 8bit", "ActionModeRGB8", nullptr, Hidden},
            {1, "RGB 24bit", "ActionModeRGB24"},
            {1, "RGB 32bit", "ActionModeRGB32", nullptr, Hidden},
            {1, "CMYK", "ActionModeCMYK", nullptr, Hidden},
            {0, nullptr, nullptr},
            {0, "Image Size", "ActionImageSize", nullptr, Dialog},
            {0, "Canvas Size", "ActionCanvasSize", nullptr, Dialog},
            {0, "Transform", "ActionImageTransform", nullptr, Sub},
            {1, "Vertical Flip", "ActionVerticalFlip"},
            {1, "Horizontal Flip", "ActionHorizontalFlip"},
            {1, nullptr, nullptr},
            {1, "Rotate Right", "ActionRotate90"},
            {1, "Rotate Left", "ActionRotate90Off"},
            {0, "Apply Preset", "ActionPreset", nullptr, Sub},
            {0, nullptr, nullptr},
            {0, "Duplicate", "ActionImageDuplicate"},
            {0, nullptr, nullptr},
            {0, "Convert Background To Layer", "ActionConvertBackgroundToLayer"},
            {0, "Merge All", "ActionMergeAll"},
            {0, nullptr, nullptr},
            {0, "Reveal All", "ActionRevealAll"},
            {0, "Crop To Selected Layers", "ActionCropToSelected"},
            {0, nullptr, nullptr},
            {0, "Show Channels", "ActionShowChannels", nullptr, Dialog},
            {0, "Show Histogram", "ActionHistogram", nullptr, Dialog},
            {0, "Compare Images", "ActionCompareImages", nullptr, Dialog},
            {0, nullptr, nullptr},
            {0, "General EXIF/IPTC/Info", "ActionGeneralEXIFIPTCInfo"},
            {0, "Hidden Text", "ActionHiddenText"},
            {0, "Encrypt", "ActionEncrypt0", nullptr, Sub},
            {1, "Encrypt", "ActionEncrypt", nullptr, Dialog},
            {1, "Decrypt", "ActionDecrypt", nullptr, Dialog},
        }},
        {"Layer", "Layers", {
            {0, "New", "ActionLayerNew0", nullptr, Sub},
            {1, "Empty Layer", "ActionNewLayer"},
            {1, "Layer Via Copy", "ActionLayerViaCopy"},
            {1, "Layer Via Cut", "ActionLayerViaCut"},
            {0, "Duplicate", "ActionLayerDuplicate"},
            {0, "Duplicate Into", "ActionLayerDuplicateInto", nullptr, Sub},
            {0, "Remove", "ImageEnViewLayersRemoveCurrent1"},
            {0, nullptr, nullptr},
            {0, "Transform", "ActionLayerTransform0", nullptr, Sub},
            {1, "Horizontal Flip", "ActionLayerTransform_FlipHorizontally"},
            {1, "Vertical Flip", "ActionLayerTransform_FlipVertically"},
            {1, nullptr, nullptr},
            {1, "Rotate Right", "ActionLayerTransform_Rotate90"},
            {1, "Rotate Left", "ActionLayerTransform_Rotate90Back"},
            {1, "Rotate", "ActionLayerTransform_RotateSetAngle", nullptr, Dialog},
            {1, nullptr, nullptr},
            {1, "Resize", "ActionLayerTransform_Resize", nullptr, Dialog},
            {1, "Crop", "ActionLayerTransform_Crop", nullptr, Dialog},
            {1, "Crop Transparent Border", "ActionLayerTransform_CropTransparentBorder"},
            {1, "Round Corners", "ActionLayerTransform_RoundCorners", nullptr, Dialog},
            {1, "Warp", "ActionLayerTransform_Warp", nullptr, Dialog},
            {1, "Perspective", "ActionLayerTransform_Perspective", nullptr, Dialog},
            {0, "Effects", "ActionEffects", nullptr, Dialog},
            {0, nullptr, nullptr},
            {0, "Add Mask", "ActionLayerMaskAdd0", nullptr, Sub},
            {1, "Empty Mask", "ActionLayerMaskAddEmpty"},
            {1, "Gradient Mask", "ActionLayerMaskAddGradient"},
            {1, "Shape Mask", "ActionLayerMaskAddShape"},
            {1, "Text Mask", "ActionLayerMaskAddText"},
            {1, "Mask from Image File", "ActionLayerMaskAddFromFile", nullptr, Dialog},
            {0, "Set This Layer As Mask", "ActionLayerMaskSetThisLayerAsMask"},
            {0, "Unset This Mask", "ActionLayerUnsetThisMask"},
            {0, nullptr, nullptr},
            {0, "Convert to Image", "IELayerConvertToImageLayer1"},
            {0, "Convert to Polyline", "ActionLayerConvertToPolyline"},
            {0, nullptr, nullptr},
            {0, "Group Layers", "ImageEnViewLayersGroup1"},
            {0, "Ungroup Layers", "ImageEnViewLayersUngroup1"},
            {0, "Merge Layers", "ImageEnViewLayersMerge1"},
            {0, nullptr, nullptr},
            {0, "Arrange", "ActionLayerArrange0", nullptr, Sub},
            {1, "Bring to Front", "ImageEnViewLayersMoveBringToFront1"},
            {1, "Bring Forward", "ImageEnViewLayersMoveBringForward1"},
            {1, "Send Backward", "ImageEnViewLayersMoveSendBackward1"},
            {1, "Send to Back", "ImageEnViewLayersMoveSendToBack1"},
            {0, "Change Position", "ActionLayerChangePosition", nullptr, Dialog},
            {0, nullptr, nullptr},
            {0, "Select All", "ImageEnViewLayersSelectAll1"},
            {0, "Deselect All", "ImageEnViewLayersDeselectAll1"},
        }},
        {"Colors", "Colors", {
            {0, "All Adjustments", "ActionAllAdjustments", "Ctrl+Q", Dialog},
            {0, nullptr, nullptr},
            {0, "Brightness\nContrast\nExposure", "ActionAdjustBrightnessContrastExposure", nullptr, Dialog},
            {0, "Temperature\nTint\nSaturation", "ActionAdjustTempTintSat"},
            {0, "Color Balance", "ActionAdjustColorBalance", nullptr, Dialog},
            {0, "Color Change (Range)", "ActionAdjustColorChange_Range", nullptr, Dialog},
            {0, "Color Change (Pick)", "ActionAdjustColorChange_Pick", nullptr, Dialog},
            {0, "Color Curve", "ActionAdjustColorCurve", nullptr, Dialog},
            {0, "Levels", "ActionAdjustLevels", nullptr, Dialog},
            {0, "Equalization", "ActionAdjustEqualization", nullptr, Dialog},
            {0, "Gray-Scale Balance", "ActionAdjustGrayScaleBalance", nullptr, Dialog},
            {0, "Colorization", "ActionAdjustColorization", nullptr, Dialog},
            {0, "Auto-enhancement", "ActionAdjustAutoenhance", nullptr, Dialog},
            {0, nullptr, nullptr},
            {0, "Swap Colors", "ActionSwapColors", nullptr, Sub},
            {1, "RGB->BGR", "ActionRGB_BGR"},
            {1, "RGB->BRG", "ActionRGB_BRG"},
            {1, "RGB->GBR", "ActionRGB_GBR"},
            {1, "RGB->GRB", "ActionRGB_GRB"},
            {1, "RGB->RBG", "ActionRGB_RBG"},
            {0, "Negative", "ActionNegative"},
            {0, "Black and White", "ActionConvertBW", nullptr, Dialog},
            {0, nullptr, nullptr},
            {0, "Remove Red Eyes", "ActionRemoveRedEyes"},
        }},
        {"Filters", "Filters", {
            {0, "All Filters", "ActionEffects_Browser", "Ctrl+B", Dialog},
            {0, "Custom Filter", "ActionFilterCustomFilter", nullptr, Dialog},
            {0, "Third-Party", "ActionFilterThirdParty", nullptr, Sub},
            {0, nullptr, nullptr},
            {0, "Lens Corrections", "ActionLensCorrection", nullptr, Dialog},
            {0, "Denoise / Smooth", "ActionFiltersBlurSmoothDenoise", nullptr, Dialog},
            {0, "Sharpen", "ActionFilterSharpen", nullptr, Dialog},
            {0, "Drawing", "ActionFilterDrawing", nullptr, Dialog},
            {0, "Shadow", "ActionFilterShadow", nullptr, Dialog},
            {0, "Distortion", "ActionFilterDistortion", nullptr, Dialog},
            {0, "Pixelization", "ActionFilterPixelize", nullptr, Dialog},
            {0, "Dilation / Erosion", "ActionFilterDilateErode", nullptr, Dialog},
            {0, "Morphing", "ActionFilterMorphing", nullptr, Dialog},
            {0, "Bump Map", "ActionFilterBumpMap", nullptr, Dialog},
            {0, "Gradient Map", "ActionFilterGradientMap", nullptr, Dialog},
            {0, "Texture", "ActionFilterTexture", nullptr, Dialog},
            {0, "Frame", "ActionFilterFrames", nullptr, Dialog},
            {0, "Decoration", "ActionFilterDecoration", nullptr, Dialog},
        }},
        {"Generative AI", "AI", {
            {0, "Apply Preset", "ActionAI_ApplyPreset0", nullptr, Sub},
            {0, nullptr, nullptr},
            {0, "Erase selected area", "ActionAI_Erase"},
            {0, "Replace selected area", "ActionAI_Replace", nullptr, Dialog},
            {0, "Find and replace object", "ActionAI_ReplaceByDescription", nullptr, Dialog},
            {0, "Find and recolor object", "ActionAI_Recolor", nullptr, Dialog},
            {0, "Remove the background", "ActionAI_RemoveBackground"},
            {0, "Replace background", "ActionAI_ReplaceBackground", nullptr, Dialog},
            {0, "Extend in any direction", "ActionAI_Outpaint", nullptr, Dialog},
            {0, "Upscale", "ActionAI_Upscale", nullptr, Dialog},
            {0, nullptr, nullptr},
            {0, "API Key", "ActionAI_APIKey", nullptr, Dialog},
        }},
        {"View", "View", {
            {0, "10%", "ActionView_10"},
            {0, "25%", "ActionView_25"},
            {0, "50%", "ActionView_50"},
            {0, "75%", "ActionView_75"},
            {0, "100%", "ActionView_100"},
            {0, "200%", "ActionView_200"},
            {0, "500%", "ActionView_500"},
            {0, nullptr, nullptr},
            {0, "Zoom to Fit", "ActionZoomToFit", "Ctrl+F"},
            {0, "Full Screen", "ActionFullScreen", "F11"},
            {0, nullptr, nullptr},
            {0, "Zoom Filter", "ActionZoomFilter", nullptr, Hidden | Sub},
            {1, "None", "ActionZoomFilter_None"},
            {1, "Triangle", "ActionZoomFilter_Triangle"},
            {1, "Hermite", "ActionZoomFilter_Hermite"},
            {1, "Bell", "ActionZoomFilter_Bell"},
            {1, "B-Spline", "ActionZoomFilter_BSpline"},
            {1, "Lanczos 3", "ActionZoomFilter_Lanczos3"},
            {1, "Mitchell", "ActionZoomFilter_Mitchell"},
            {1, "Nearest Neighbor", "ActionZoomFilter_NearestNeighbor"},
            {1, "Linear", "ActionZoomFilter_Linear"},
            {1, "Fast Linear", "ActionZoomFilter_FastLinear"},
            {1, "Bilinear", "ActionZoomFilter_Bilinear"},
            {1, "Bicubic", "ActionZoomFilter_Bicubic"},
            {1, "Project BW", "ActionZoomFilter_ProjectBW"},
            {1, "Project WB", "ActionZoomFilter_ProjectWB"},
            {1, "Nearest Neighbor (WIC)", "ActionZoomFilter_NearestNeighborWIC"},
            {1, "Bicubic (WIC)", "ActionZoomFilter_BicubicWIC"},
            {1, "Bilinear (WIC)", "ActionZoomFilter_BilinearWIC"},
            {1, "Fant (WIC)", "ActionZoomFilter_FantWIC"},
            {1, "High Quality Bicubic (WIC)", "ActionZoomFilter_HighQualityBicubicWIC"},
            {0, nullptr, nullptr},
            {0, "Rulers", "ActionRulers"},
            {0, "Units", "ActionRulersUnits0", nullptr, Sub},
            {0, nullptr, nullptr},
            {0, "Always on Top", "ActionAlwaysOnTop"},
            {0, nullptr, nullptr},
            {0, "Language", "ActionLanguage0", nullptr, Sub},
        }},
        {"Help", "Help", {
            {0, "User Guide", "ActionOnlineManual", "F1"},
            {0, nullptr, nullptr},
            {0, "Check Updates", "ActionCheckForUpdates"},
            {0, nullptr, nullptr},
            {0, "Contact Us", "ActionContactUs"},
            {0, "Visit Website", "ActionVisitWebsite"},
            {0, nullptr, nullptr},
            {0, "Donate", "ActionDonate"},
            {0, "Help Us Translate", "ActionHelpUsTranslate", nullptr, Dialog},
            {0, nullptr, nullptr},
            {0, "About", "ActionAbout", nullptr, Dialog},
        }},
    };
    return menus;
}

constexpr char kCommandProperty[] = "kvCommand";

// The layer commands of the imaging platform keep a category of their own.
QString categoryFor(const char* command, const char* menuCategory) {
    // For a separator the null command gives an empty string. The menu category then comes back,
    // and addItem never uses it.
    const QString c = QLatin1String(command);
    // Example: "ImageEnViewLayersGroup1" in the Layer menu gets "ImageEn Layers" instead of
    // "Layers", while "ActionLayerDuplicate" keeps "Layers".
    if (c.startsWith(QLatin1String("ImageEnViewLayers")) || c.startsWith(QLatin1String("IELayer")))
        return QStringLiteral("ImageEn Layers");
    return QLatin1String(menuCategory);
}

QAction* addItem(TQuintelMainForm& form, QMenu* menu, const Entry& e, const QString& category) {
    if (!e.command) {
        QAction* sep = menu->addSeparator();
        // A hidden separator still occupies its place but stays invisible. An example is the one
        // after Cut To New Layer in the Edit menu.
        if (e.flags & Hidden) sep->setVisible(false);
        return sep;
    }
    CommandRegistry& c = form.commands();
    const QString name = QLatin1String(e.command);
    // The registry creates and owns the action under the command name. The caption is the English
    // text, and the Dialog bit is passed as a bool.
    QAction* a = c.add(name, category, QString::fromUtf8(e.caption), {}, {}, e.flags & Dialog);
    // PortableText parses the table's strings the same way on every platform, so "Ctrl+S" and
    // "Esc" mean the same keys everywhere.
    if (e.shortcut) a->setShortcut(QKeySequence(QLatin1String(e.shortcut), QKeySequence::PortableText));
    form.addAction(a); // shortcuts work whether or not the entry is shown
    // A visible entry puts the registered action itself in the menu, so its state and text changes
    // show directly.
    if (!(e.flags & Hidden)) {
        menu->addAction(a);
        return a;
    }
    // A hidden entry keeps its place; the stand-in stays invisible and the command usable.
    auto* standIn = new QAction(a->text(), menu);
    standIn->setObjectName(name + QStringLiteral("_Item"));
    standIn->setProperty(kCommandProperty, name);
    standIn->setVisible(false);
    QObject::connect(standIn, &QAction::triggered, a, &QAction::trigger);
    menu->addAction(standIn);
    return standIn;
}

} // namespace

QString menuItemCommand(const QAction* item) {
    const QVariant v = item->property(kCommandProperty);
    return v.isValid() ? v.toString() : item->objectName();
}

// findChild searches all descendants of the form, and submenus are created with the form as
// parent, so they are found. It gives null before buildMainMenu has run, for commands without Sub,
// and for ActionLanguage0 once it has been renamed. Example: "ActionPreset" looks up
// "mnu_ActionPreset".
QMenu* runtimeSubmenu(TQuintelMainForm& form, const QString& command) {
    return form.findChild<QMenu*>(QStringLiteral("mnu_") + command);
}

// Expects ActionMainMenuBar1 to exist already, since it is dereferenced for every menu. Runs once;
// a second call would register every command again.
void buildMainMenu(TQuintelMainForm& form) {
    for (const Menu& m : menuTable()) {
        // Only the top-level title is translated here; entry captions go to the registry in
        // English.
        QMenu* menu = form.ActionMainMenuBar1->addMenu(translate(QLatin1String(m.title)));
        menu->setObjectName(QStringLiteral("mnu") + QString::fromLatin1(m.title).remove(QLatin1Char(' ')));
        // Keeps the untranslated title beside the translated one on the menu object.
        menu->setProperty("kvCaption", QString::fromLatin1(m.title));
        // mainMenus follows the table order: File first, Help last.
        form.mainMenus.append(menu);
        // Reset for each top-level menu, so depth-1 entries never reach a submenu of the previous
        // menu.
        QMenu* sub = nullptr;
        for (const Entry& e : m.entries) {
            const QString category = categoryFor(e.command, m.category);
            // Depth-1 entries skip the Sub check below, so a submenu can only hang from a
            // top-level entry.
            if (e.depth == 1) {
                addItem(form, sub, e, category);
                continue;
            }
            QAction* item = addItem(form, menu, e, category);
            if (e.flags & Sub) {
                // Parented to the form rather than to the menu, which is what lets runtimeSubmenu
                // find it with findChild on the form.
                sub = new QMenu(&form);
                sub->setObjectName(QStringLiteral("mnu_") + QLatin1String(e.command));
                item->setMenu(sub);
                if (e.flags & Hidden) form.commands().action(QLatin1String(e.command))->setMenu(sub);
            }
        }
    }
    // Must run before the rename on the next line. After it, runtimeSubmenu can no longer find
    // this submenu under "mnu_ActionLanguage0".
    form.mnuLanguage = runtimeSubmenu(form, QStringLiteral("ActionLanguage0"));
    form.mnuLanguage->setObjectName(QStringLiteral("mnuLanguage"));

    // Duplicate Into: one entry per other open document.
    QMenu* into = runtimeSubmenu(form, QStringLiteral("ActionLayerDuplicateInto"));
    // Refilled each time the submenu is about to open, so the list matches the documents open at
    // that moment. While layerCommands is still null, the submenu is left as it was.
    QObject::connect(into, &QMenu::aboutToShow, &form, [&form, into] {
        if (form.layerCommands) form.layerCommands->UpdateLayerCopyToList(into);
    });
    // Version presets end with their editor.
    QMenu* presets = runtimeSubmenu(form, QStringLiteral("ActionPreset"));
    // The separator and Edit Presets are added while the submenu is still empty.
    presets->addSeparator();
    // Registered here because the table has no entry for it. Its category "Presets" differs from
    // the Image menu's, and true is the same flag that Dialog entries pass.
    form.commands().add(QStringLiteral("ActionEditPresets"), QStringLiteral("Presets"), QStringLiteral("Edit Presets"), {}, {}, true);
    presets->addAction(form.commands().action(QStringLiteral("ActionEditPresets")));

    // Called only after every table command, including all View zoom entries, is in the registry.
    installViewCommands(form);
}

} // namespace kv::editor
