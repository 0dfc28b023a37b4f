// Version presets in the editor: the presets editor, the selection dialog, generating versions
// and the Apply Preset submenu, every dialog scripted.
#include "editor/app/documenttabs.h"
#include "editor/app/mainmenu.h"
#include "editor/document/presetcommands.h"
#include "editor/document/presetdialogs.h"
#include "editor/document/versionview.h"
#include "editor/services/translation.h"
#include "editorform.h"
#include "imaging/document/version.h"
#include "scriptedprompts.h"
#include "testutil.h"
#include "widgets/preview/previewdialog.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kv::editor;
using namespace kv::imaging;
using kv::test::ScriptedPrompts;
using kv::widgets::PreviewDialog;

namespace {

// The fixture photo used as the presets' sample photo; one test swaps it for a missing path to see
// Add do nothing.
QString samplePhoto() { return kv::test::testFixturesDir() + "/photos/orientation/landscape_1.jpg"; }

// Writes the lines as UTF-8, joined by newlines, with one trailing newline. A failed open stops
// only this helper, since ASSERT_TRUE returns from the function it is in.
void writeLines(const QString& path, const QStringList& lines) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write((lines.join('\n') + '\n').toUtf8());
}

// An unreadable file gives an empty list. Carriage returns are dropped so CRLF files compare
// equal, and trailing empty lines are trimmed, including the one the final newline leaves:
// "A\r\nB\n\n" gives {"A", "B"}.
QStringList readLines(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
    for (QString& l : lines) l.remove('\r');
    while (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

// A preview script: shows the page of `effectId`, then answers.
std::function<int(QDialog&)> choosePage(const QString& effectId, int answer = QDialog::Accepted) {
    // The script selects the page whose effect id matches, and the last match wins. If none
    // matches, the current page stays and the final check fails.
    return [=](QDialog& d) {
        auto& dialog = dynamic_cast<PreviewDialog&>(d);
        EXPECT_GT(dialog.pageCount(), 1) << "every effect has a page";
        for (int i = 0; i < dialog.pageCount(); ++i)
            if (dialog.page(i)->effect().id() == effectId) dialog.setCurrentPage(i);
        EXPECT_EQ(dialog.effect()->id(), effectId);
        return answer;
    };
}

// dir must be declared before places, since members are built in declaration order and places
// takes its folder from dir. The constructor creates that content folder so tests can write the
// .dat files before any dialog runs.
struct Places {
    QTemporaryDir dir;
    PresetPlaces places{dir.filePath("content"), samplePhoto()};
    Places() { QDir().mkpath(places.folder); }
    // Resolves against the current places.folder, so it follows a test that reassigns the folder.
    QString file(const char* name) const { return QDir(places.folder).filePath(name); }
};

// Casts the shown dialog to the presets editor, runs fn and then answers Accepted whatever fn did,
// which closes the editor.
template <class Fn> std::function<int(QDialog&)> onEditor(Fn fn) {
    return [fn](QDialog& d) {
        fn(dynamic_cast<TFormPresetEditor&>(d));
        return QDialog::Accepted;
    };
}

} // namespace

// Starting from "Old" = grayscale: Add makes "Warm" (the preview picks negative), a second Add is
// cancelled, Rename turns "Warm" into "Hot", and Remove drops "Old". The two files keep line i of
// names paired with line i of effects, leaving {"Hot"} and {"negative"}.
TEST(PresetEditor, AddRenameEditAndRemoveKeepNamesAndEffectsInStep) {
    Places p;
    ScriptedPrompts prompts;
    writeLines(p.file("presetsnames.dat"), {"Old"});
    writeLines(p.file("presetsdata.dat"), {"grayscale"});
    // The inputs answer the name prompts in order: first Add, second Add (nullopt cancels it),
    // then the rename, which is prefilled with "Warm".
    prompts.inputs = {QString("Warm"), std::nullopt, QString("Hot")};
    prompts.dialogs.push_back(onEditor([&](TFormPresetEditor& e) {
        EXPECT_EQ(e.windowTitle(), "Presets Editor");
        EXPECT_EQ(e.lbPresetNames->count(), 1);
        EXPECT_FALSE(e.Button3->isEnabled()) << "nothing selected";
        EXPECT_FALSE(e.Button4->isEnabled());
        EXPECT_FALSE(e.Button5->isEnabled());
        e.Button1->click(); // Add: "Warm", designed as a negative
        e.Button1->click(); // Add: cancelled at the name
        ASSERT_EQ(e.lbPresetNames->count(), 2);
        e.lbPresetNames->setCurrentRow(1);
        EXPECT_TRUE(e.Button5->isEnabled());
        e.Button5->click(); // Rename "Warm" -> "Hot"
        e.lbPresetNames->setCurrentRow(0);
        e.Button3->click(); // Remove "Old" with its effect line
        EXPECT_FALSE(e.Button3->isEnabled());
    }));
    // Only the first Add reaches the effect preview, so one preview script is queued, after the
    // editor's own.
    prompts.dialogs.push_back(choosePage("negative"));
    showPresetEditor(p.places, nullptr);
    EXPECT_EQ(prompts.inputPrompts,
              QStringList({"New Preset|Specify the name of preset:", "New Preset|Specify the name of preset:",
                           "Preset|Specify the name of preset:"}));
    EXPECT_EQ(prompts.inputPrefills, QStringList({"", "", "Warm"}));
    EXPECT_EQ(readLines(p.file("presetsnames.dat")), QStringList({"Hot"}));
    EXPECT_EQ(readLines(p.file("presetsdata.dat")), QStringList({"negative"}));
}

// Edit on row 1 opens the preview on that preset's grayscale and the script switches it to
// negative. Only the second line of presetsdata.dat changes; the names stay.
TEST(PresetEditor, EditStartsFromThePresetsEffectAndReplacesOnlyItsLine) {
    Places p;
    ScriptedPrompts prompts;
    writeLines(p.file("presetsnames.dat"), {"A", "B"});
    writeLines(p.file("presetsdata.dat"), {"negative", "grayscale"});
    prompts.dialogs.push_back(onEditor([](TFormPresetEditor& e) {
        e.lbPresetNames->setCurrentRow(1);
        e.Button4->click();
    }));
    prompts.dialogs.push_back([](QDialog& d) {
        auto& dialog = dynamic_cast<PreviewDialog&>(d);
        EXPECT_EQ(dialog.effect()->id(), "grayscale") << "opens on the preset's effect";
        for (int i = 0; i < dialog.pageCount(); ++i)
            if (dialog.page(i)->effect().id() == "negative") dialog.setCurrentPage(i);
        return int(QDialog::Accepted);
    });
    showPresetEditor(p.places, nullptr);
    EXPECT_EQ(readLines(p.file("presetsnames.dat")), QStringList({"A", "B"}));
    EXPECT_EQ(readLines(p.file("presetsdata.dat")), QStringList({"negative", "negative"}));
}

// With no sample photo, Add leaves the list empty. Closing still writes both files, creating the
// nested folder, which the constructor never made because folder was reassigned after it ran.
TEST(PresetEditor, WithoutTheSamplePhotoAddDoesNothingAndCloseWritesTheFiles) {
    Places p;
    p.places.samplePhoto = p.dir.filePath("missing.jpg");
    p.places.folder = p.dir.filePath("not/yet/there");
    ScriptedPrompts prompts;
    prompts.inputs = {QString("Warm")};
    prompts.dialogs.push_back(onEditor([](TFormPresetEditor& e) {
        e.Button1->click();
        EXPECT_EQ(e.lbPresetNames->count(), 0);
    }));
    showPresetEditor(p.places, nullptr);
    // Empty means the editor script was used up and no other script was queued to be left over.
    EXPECT_TRUE(prompts.dialogs.empty());
    EXPECT_TRUE(QFile::exists(p.file("presetsnames.dat"))) << "the folder is made and both files written";
    EXPECT_TRUE(QFile::exists(p.file("presetsdata.dat")));
}

TEST(PresetSelection, TicksRememberedNamesAndOkNeedsATick) {
    Places p;
    ScriptedPrompts prompts;
    writeLines(p.file("presetsnames.dat"), {"Warm", "Cool", "Faded"});
    writeLines(p.file("presetsdata.dat"), {"negative", "grayscale", "negative"});
    // Only "Faded" gets ticked: "faded" matches it ignoring letter case, and the unknown "Nothing"
    // is skipped.
    writeLines(p.file("selectedpresets.dat"), {"faded", "Nothing"});
    prompts.dialogs.push_back([](QDialog& d) {
        auto& s = dynamic_cast<TFormPresetSelection&>(d);
        EXPECT_EQ(s.windowTitle(), "New Variants with Presets");
        EXPECT_EQ(s.Tag, 0);
        EXPECT_EQ(s.tickedNames(), QStringList({"Faded"})) << "letter case ignored";
        EXPECT_TRUE(s.Button2->isEnabled());
        // Uncheck All disables OK, and ticking rows 2 then 0 enables it again. The result lists
        // the names in list order, not tick order.
        s.Button3->click(); // Uncheck All
        EXPECT_FALSE(s.Button2->isEnabled()) << "OK needs a tick";
        s.lbPresetNames->item(2)->setCheckState(Qt::Checked);
        s.lbPresetNames->item(0)->setCheckState(Qt::Checked);
        EXPECT_TRUE(s.Button2->isEnabled());
        EXPECT_EQ(s.cmbMultilayersProcessingMethod->itemText(2),
                  "Apply preset to each layer separately (rasterize non-image layers)");
        s.cmbMultilayersProcessingMethod->setCurrentIndex(1);
        s.Button2->click();
        return d.result();
    });
    // On OK the ticked names replace the remembered ones in selectedpresets.dat. With false the
    // method panel is hidden, as the second call shows.
    const PresetChoice c = choosePresets(p.places, true, nullptr);
    EXPECT_TRUE(c.confirmed);
    EXPECT_EQ(c.names, QStringList({"Warm", "Faded"})) << "in list order";
    EXPECT_EQ(c.method, 1);
    EXPECT_EQ(readLines(p.file("selectedpresets.dat")), QStringList({"Warm", "Faded"}));

    // Cancel: not confirmed, the remembered ticks stay; the method is kept from the last OK.
    prompts.dialogs.push_back([](QDialog& d) {
        auto& s = dynamic_cast<TFormPresetSelection&>(d);
        EXPECT_EQ(s.method(), 1);
        EXPECT_FALSE(s.Panel4->isVisibleTo(&s)) << "one layer: no choice of method";
        s.Button5->click();
        return d.result();
    });
    // Button5 cancels: not confirmed, and the file keeps the names from the earlier OK.
    EXPECT_FALSE(choosePresets(p.places, false, nullptr).confirmed);
    EXPECT_EQ(readLines(p.file("selectedpresets.dat")), QStringList({"Warm", "Faded"}));
}

namespace {

// dir is declared before form because the form is built inside it. The constructor gives the
// preset commands the fixture photo as their sample.
struct Window {
    QTemporaryDir dir;
    std::unique_ptr<TQuintelMainForm> form = kv::test::makeShownEditorForm(dir);
    ScriptedPrompts prompts;
    Window() { form->presetCommands->setSamplePhoto(samplePhoto()); }
    QString file(const char* name) const { return QDir(form->folders.content).filePath(name); }
    // Collects the Apply Preset submenu's entries by text, writing "-" for separators, so a test
    // can compare the whole menu as one list.
    QStringList menuItems() {
        QStringList items;
        for (QAction* a : runtimeSubmenu(*form, "ActionPreset")->actions()) items << (a->isSeparator() ? "-" : a->text());
        return items;
    }
};

} // namespace

// Presets Warm=negative, Warm=grayscale, Gray=grayscale, and the main version is already named
// "Warm". Ticking both "Warm" rows adds two versions numbered on from the taken name, "Warm 2" and
// "Warm 3", in list order.
TEST(PresetCommands, GeneratingNamesVersionsAfterTheirPresetsAndKeepsTheShownVersion) {
    Window w;
    writeLines(w.file("presetsnames.dat"), {"Warm", "Warm", "Gray"});
    writeLines(w.file("presetsdata.dat"), {"negative", "grayscale", "grayscale"});
    VersionView* view = w.form->newDocument("Test", 6, 4, nibCustomColor, QColor(100, 150, 200), 72);
    ASSERT_TRUE(view);
    Document* doc = view->document();
    ASSERT_EQ(doc->rename(doc->mainVersion(), "Warm"), Document::RenameCheck::Allowed);
    w.prompts.dialogs.push_back([](QDialog& d) {
        auto& s = dynamic_cast<TFormPresetSelection&>(d);
        EXPECT_FALSE(s.Panel4->isVisibleTo(&s)) << "a one-layer photo";
        s.lbPresetNames->item(0)->setCheckState(Qt::Checked);
        s.lbPresetNames->item(1)->setCheckState(Qt::Checked);
        s.Button2->click();
        return d.result();
    });
    ASSERT_TRUE(w.form->commands().trigger("btnCreateVersionsUsingPresets"));
    ASSERT_EQ(doc->names(), QStringList({"Warm", "Warm 2", "Warm 3"}));
    EXPECT_EQ(w.form->ActiveImageEnView(), view) << "the shown version stays";
    const Bitmap& made = doc->version(1)->image().layers.background()->bitmap;
    // The new document's colour (100, 150, 200) inverted per channel is (155, 105, 55), so version
    // 1 came from the first, negative preset; the main version keeps its colour.
    EXPECT_EQ(made.pixel(0, 0), qRgb(155, 105, 55)) << "the first Warm is a negative";
    EXPECT_TRUE(doc->version(1)->modified());
    EXPECT_EQ(doc->mainVersion()->image().layers.background()->bitmap.pixel(0, 0), qRgb(100, 150, 200));
}

// The submenu lists the presets, a separator and Edit Presets... Choosing "Neg" inverts the
// current version as one undo step named after the preset, and once the editor removes "Neg" both
// the rebuilt submenu and presetsdata.dat drop it.
TEST(PresetCommands, ApplyPresetMenuListsPresetsAppliesOneAndFollowsTheEditor) {
    Window w;
    writeLines(w.file("presetsnames.dat"), {"Neg", "Gray"});
    writeLines(w.file("presetsdata.dat"), {"negative", "grayscale"});
    // The files were written directly, so the submenu is rebuilt by hand before it is read.
    w.form->presetCommands->UpdatePresetsListInMenu();
    EXPECT_EQ(w.menuItems(), QStringList({"Neg", "Gray", "-", "Edit Presets..."}));

    VersionView* view = w.form->newDocument("Test", 6, 4, nibCustomColor, QColor(100, 150, 200), 72);
    ASSERT_TRUE(view);
    runtimeSubmenu(*w.form, "ActionPreset")->actions().at(0)->trigger();
    Version* v = view->version();
    EXPECT_EQ(v->image().layers.background()->bitmap.pixel(2, 2), qRgb(155, 105, 55));
    ASSERT_EQ(v->image().history.undoCount(), 1);
    EXPECT_EQ(v->image().history.undoCaption(0), "Neg");

    // The editor removes "Neg"; the submenu follows when it closes.
    w.prompts.dialogs.push_back(onEditor([](TFormPresetEditor& e) {
        e.lbPresetNames->setCurrentRow(0);
        e.Button3->click();
    }));
    ASSERT_TRUE(w.form->commands().trigger("ActionEditPresets"));
    EXPECT_EQ(w.menuItems(), QStringList({"Gray", "-", "Edit Presets..."}));
    EXPECT_EQ(readLines(w.file("presetsdata.dat")), QStringList({"grayscale"}));
}
