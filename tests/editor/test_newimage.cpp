// The new image dialog: templates, gallery, unit conversion, validation and the image it asks for.
#include "editor/services/translation.h"
#include "editor/files/newimagedialog.h"
#include "scriptedprompts.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QApplication>
#include <gtest/gtest.h>

using namespace kv::editor;

namespace {

// The dialog as the user sees it: shown, closed again at the end of the test.
class NewImage : public ::testing::Test {
protected:
    // newImagePreviousUnit is shared state that outlives the dialog, so it is reset along with the
    // units combo before showing. Otherwise a test would inherit the unit the previous test left.
    void SetUp() override {
        newImagePreviousUnit() = nuPixels;
        d.cmbUnits->setCurrentIndex(nuPixels);
        d.show();
    }
    // Hiding is enough, because the dialog is a member and goes with the fixture.
    void TearDown() override { d.hide(); }

    // Linear search by name. On a miss it records a failure and answers 0, so the test can go on.
    int categoryIndex(const QString& name) const {
        for (int i = 0; i < d.templates().size(); ++i)
            if (d.templates()[i].name == name) return i;
        ADD_FAILURE() << "no category " << name.toStdString();
        return 0;
    }
    void chooseCategory(const QString& name) {
        const int i = categoryIndex(name);
        d.cmbTemplateCategory->setCurrentIndex(i);
        // setCurrentIndex alone does not emit activated, which Qt sends only for user choices, so
        // it is emitted here to run the dialog's handler.
        emit d.cmbTemplateCategory->activated(i);
    }
    // Clicks the gallery button of the template called `name` in `category`.
    void pick(const QString& category, const QString& name) {
        chooseCategory(category);
        // Gallery buttons follow the order of the category's template list, so the list index
        // picks the button.
        const auto& list = d.templates()[categoryIndex(category)].templates;
        for (int i = 0; i < list.size(); ++i)
            if (list[i].name == name) {
                d.galleryButtons().at(i)->click();
                return;
            }
        ADD_FAILURE() << "no template " << name.toStdString();
    }
    void chooseUnit(int unit) {
        d.cmbUnits->setCurrentIndex(unit);
        // Same reason as in chooseCategory: the unit conversion runs on activated.
        emit d.cmbUnits->activated(unit);
    }
    void type(const char* title, const char* w, const char* h, const char* dpi) {
        // The title goes through UTF-8 so that names with accents survive; numbers are plain
        // Latin-1.
        d.Edit1->setText(QString::fromUtf8(title));
        d.EdWidth->setText(QString::fromLatin1(w));
        d.EdHeight->setText(QString::fromLatin1(h));
        d.edDPI->setText(QString::fromLatin1(dpi));
    }
    std::pair<QString, QString> size() const { return {d.EdWidth->text(), d.EdHeight->text()}; }
    using Size = std::pair<QString, QString>;

    // A fresh dialog for each test, since gtest builds a new fixture each time.
    TFormNewImage d;
};

} // namespace

TEST(NewImageUnits, Conversions) {
    struct Case { double v; int from, to; double dpi; double expected; };
    // Millimetres to pixels is 210 / 25.4 * 300 = 2480.31496. Inches to centimetres is 8.5 * 2.54
    // = 21.59 whatever the DPI. Pixels to inches is 600 / 300 = 2.
    const Case cases[] = {
        {210, nuMillimeters, nuPixels, 300, 2480.31496},
        {8.5, nuInches, nuCentimeters, 300, 21.59},
        {8.5, nuInches, nuCentimeters, 0, 21.59},   // physical units need no DPI
        {1, nuCentimeters, nuMillimeters, 72, 10},
        {600, nuPixels, nuInches, 300, 2},
        {600, nuPixels, nuMillimeters, 300, 50.8},
        {2, nuInches, nuPixels, 0, 0},               // a physical length at DPI 0 is no pixels
        {1280, nuPixels, nuPixels, 0, 1280},
    };
    for (const Case& c : cases) {
        const auto r = convertNewImageUnits(c.v, c.from, c.to, c.dpi);
        // Each case must give a value within 1e-4 of the expected one.
        ASSERT_TRUE(r) << c.v << " " << c.from << "->" << c.to;
        EXPECT_NEAR(*r, c.expected, 1e-4) << c.v << " " << c.from << "->" << c.to;
    }
    // Pixels have no physical size without a resolution.
    EXPECT_FALSE(convertNewImageUnits(100, nuPixels, nuInches, 0));
    // A negative resolution is refused just like 0.
    EXPECT_FALSE(convertNewImageUnits(100, nuPixels, nuCentimeters, -5));
}

TEST(NewImageUnits, ShortestDecimal) {
    EXPECT_EQ(shortestDecimal(8.5), "8.5");
    EXPECT_EQ(shortestDecimal(1640), "1640");
    EXPECT_EQ(shortestDecimal(21.59), "21.59");
    EXPECT_EQ(shortestDecimal(0.0), "0");
    // No trailing zeros and no exponent: 4096000 is written out in full.
    EXPECT_EQ(shortestDecimal(4096.0 * 1000), "4096000");
}

TEST(NewImageTemplates, CategoriesAndCounts) {
    const auto t = buildNewImageTemplates();
    struct Case { const char* name; int count; };
    // Seven categories in a fixed order, holding 11 + 9 + 8 + 9 + 15 + 14 + 9 = 75 templates.
    const Case expected[] = {{"Social", 11}, {"Print", 9}, {"Photo", 8}, {"Screen", 9},
                             {"Mobile", 15}, {"Ads", 14}, {"2n", 9}};
    ASSERT_EQ(t.size(), 7);
    int total = 0;
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(t[i].name, expected[i].name);
        EXPECT_EQ(t[i].templates.size(), expected[i].count) << expected[i].name;
        total += t[i].templates.size();
    }
    EXPECT_EQ(total, 75);

    // Units and resolutions that differ within a category.
    const auto& print = t[1].templates;
    EXPECT_EQ(print[1].name, "A4");
    EXPECT_EQ(print[1].unit, nuMillimeters);
    EXPECT_EQ(print[6].name, "Letter");
    EXPECT_EQ(print[6].unit, nuInches);
    // All print templates share 300 DPI even where their units differ.
    for (const auto& p : print) EXPECT_EQ(p.dpi, 300);
    const auto& mobile = t[4].templates;
    EXPECT_EQ(mobile[3].name, "iPhone 6+ 7+ 8+");
    // Mobile entries carry device resolutions such as 401 and 458 next to a plain 72; the last 2n
    // entry is 4096 wide.
    EXPECT_EQ(mobile[3].dpi, 401);
    EXPECT_EQ(mobile[4].dpi, 458);
    EXPECT_EQ(mobile[5].dpi, 72);
    EXPECT_EQ(t[6].templates.last().width, 4096);
}

TEST(NewImageTemplates, Captions) {
    const auto t = buildNewImageTemplates();
    struct Case { int category, index; const char* caption; };
    // A caption is the name, then width x height in shortest decimal form, then the unit's name.
    // An unnamed template starts straight at the width.
    const Case cases[] = {
        {0, 0, "FB Page Cover 1640 x 664 Pixels"},     // named
        {3, 3, "1366 x 768 Pixels"},                   // unnamed: no leading space
        {6, 0, "16 x 16 Pixels"},
        {1, 6, "Letter 8.5 x 11 Inches"},              // decimals in their shortest form
        {1, 8, "Business Card 3.5 x 2 Inches"},
        {1, 1, "A4 210 x 297 Millimeters"},
        {2, 2, "5 x 7 Inches"},
        {4, 12, "iPad Pro 9.7'' 1536 x 2048 Pixels"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(newImageTemplateCaption(t[c.category].templates[c.index]), c.caption);
}

TEST(NewImageTemplates, ThumbnailFrame) {
    // 100 px square: margin 10, the longer side spans 80 px, centred; the 2 px pen straddles
    // each edge, so an edge at 10 lights pixels 9 and 10, one at 33.8 pixels 33 and 34.
    // Positions of the white pixels along row or column 50; everything else must be black.
    auto whiteAcross = [](const QImage& img, bool row) {
        QList<int> out;
        for (int i = 0; i < 100; ++i) {
            const QRgb px = row ? img.pixel(i, 50) : img.pixel(50, i);
            if (px == qRgb(255, 255, 255)) out << i;
            else EXPECT_EQ(px, qRgb(0, 0, 0)) << i;
        }
        return out;
    };
    struct Case { double w, h; QList<int> row50, column50; };
    const Case cases[] = {
        {1640, 664, {9, 10, 89, 90}, {33, 34, 65, 66}},  // wide: 80 x 32.4, y 33.8 to 66.2
        {1080, 1920, {27, 28, 72, 73}, {9, 10, 89, 90}}, // tall: 45 x 80, x 27.5 to 72.5
        {16, 16, {9, 10, 89, 90}, {9, 10, 89, 90}},
    };
    // 16 by 16 is square, so both sides span 80 pixels, from 10 to 90, and each edge lights pixels
    // 9, 10 and 89, 90.
    for (const Case& c : cases) {
        const QImage img = drawNewImageTemplateThumbnail(c.w, c.h, 100);
        ASSERT_EQ(img.size(), QSize(100, 100));
        EXPECT_EQ(whiteAcross(img, true), c.row50) << c.w << "x" << c.h;
        EXPECT_EQ(whiteAcross(img, false), c.column50) << c.w << "x" << c.h;
    }
}

TEST_F(NewImage, ShowingSetsCaptionsAndState) {
    EXPECT_EQ(d.windowTitle(), "Create New Image");
    EXPECT_EQ(d.lblUnits->text(), "Units:");
    EXPECT_EQ(d.lblFill->text(), "Fill:");
    EXPECT_EQ(d.Button1->text(), "OK");
    EXPECT_EQ(d.Edit1->text(), "New");
    EXPECT_EQ(d.EdWidth->text(), "1280");
    EXPECT_EQ(d.EdHeight->text(), "720");
    EXPECT_EQ(d.edDPI->text(), "72");
    // Tag 0 means the dialog is not confirmed yet. OK starts enabled because the defaults are
    // valid.
    EXPECT_EQ(d.Tag, 0);
    EXPECT_TRUE(d.Button1->isEnabled());
    ASSERT_EQ(d.cmbTemplateCategory->count(), 7);
    EXPECT_EQ(d.cmbTemplateCategory->currentText(), "Social");
    // The widgets are looked up by object name, so they must keep these names.
    for (const char* name : {"Edit1", "EdWidth", "EdHeight", "cmbUnits", "edDPI", "ComboBox1",
                             "IEColorButton1", "cmbTemplateCategory", "ButtonGroup1", "Button1", "Button2"})
        EXPECT_TRUE(d.findChild<QWidget*>(QString::fromLatin1(name))) << name;

    // The gallery of the first category: one 200 x 100 button per template, a thumbnail each.
    const auto buttons = d.galleryButtons();
    ASSERT_EQ(buttons.size(), 11);
    EXPECT_EQ(d.ImageList1.size(), 11);
    EXPECT_EQ(d.ImageList1.first().size(), QSize(100, 100));
    EXPECT_EQ(buttons.first()->size(), QSize(200, 100));
    EXPECT_EQ(buttons.first()->text(), "FB Page Cover 1640 x 664 Pixels");
    // The stored thumbnail is the very image drawNewImageTemplateThumbnail gives for the same
    // size.
    EXPECT_EQ(d.ImageList1.first(), drawNewImageTemplateThumbnail(1640, 664, 100));
    // Rows of as many buttons as the gallery's width holds, scrolling down.
    const int columns = d.ButtonGroup1->viewport()->width() / 200;
    ASSERT_GE(columns, 2);
    EXPECT_EQ(buttons[1]->pos(), QPoint(200, 0));
    EXPECT_EQ(buttons[columns]->pos(), QPoint(0, 100));
    // The content height is the row count rounded up, times 100: with 3 columns, (11 + 2) / 3 = 4
    // rows, which gives 400 pixels.
    EXPECT_EQ(d.ButtonGroup1->widget()->height(), (11 + columns - 1) / columns * 100);

    // Switching the category rebuilds the gallery and the thumbnails for the 9 templates of 2n.
    chooseCategory("2n");
    EXPECT_EQ(d.galleryButtons().size(), 9);
    EXPECT_EQ(d.ImageList1.size(), 9);
    EXPECT_EQ(d.galleryButtons().last()->text(), "4096 x 4096 Pixels");
}

TEST_F(NewImage, TemplatesLiveOnlyWhileShown) {
    EXPECT_EQ(d.templates().size(), 7);
    d.Tag = 1;
    // Tag and title are changed before hiding, to show that the next showing resets both.
    d.Edit1->setText("Other");
    d.hide();
    // While hidden the dialog holds no templates and no buttons; showing rebuilds all 7
    // categories.
    EXPECT_TRUE(d.templates().isEmpty());
    EXPECT_TRUE(d.galleryButtons().isEmpty());
    d.show();
    EXPECT_EQ(d.templates().size(), 7);
    EXPECT_EQ(d.Edit1->text(), "New");
    EXPECT_EQ(d.Tag, 0);
}

TEST_F(NewImage, PickingTemplateSetsSizeUnitAndDpi) {
    pick("Mobile", "iPhone X");
    // iPhone X is 1125 x 2436 pixels at 458 DPI.
    EXPECT_EQ(size(), Size("1125", "2436"));
    EXPECT_EQ(d.cmbUnits->currentIndex(), nuPixels);
    EXPECT_EQ(d.edDPI->text(), "458");

    pick("Print", "Letter");
    EXPECT_EQ(size(), Size("8.5", "11"));
    EXPECT_EQ(d.cmbUnits->currentIndex(), nuInches);
    // Picking a template also moves the shared previous unit, so later unit changes convert from
    // inches.
    EXPECT_EQ(newImagePreviousUnit(), nuInches);
    EXPECT_EQ(d.edDPI->text(), "300");
}

TEST_F(NewImage, UnitChangesConvert) {
    pick("Print", "A4");
    chooseUnit(nuPixels);
    // A4 at 300 DPI is 210 / 25.4 * 300 = 2480.3 by 297 / 25.4 * 300 = 3507.9, shown rounded as
    // 2480 and 3508.
    EXPECT_EQ(size(), Size("2480", "3508"));

    pick("Print", "Letter");
    chooseUnit(nuCentimeters);
    // Letter round trip: 8.5 x 11 in is 21.59 x 27.94 cm, then 215.9 x 279.4 mm, then 2550 x 3300
    // px at 300 DPI, and back to 8.5 x 11 in without drift.
    EXPECT_EQ(size(), Size("21.59", "27.94"));
    chooseUnit(nuMillimeters);
    EXPECT_EQ(size(), Size("215.9", "279.4"));
    chooseUnit(nuPixels);
    EXPECT_EQ(size(), Size("2550", "3300"));
    chooseUnit(nuInches);
    EXPECT_EQ(size(), Size("8.5", "11"));

    // Two decimals, halves to even: 1000 px at 72 DPI = 13.888.. in.
    type("New", "1000", "100", "72");
    chooseUnit(nuPixels); // from inches: 72000 x 7200
    EXPECT_EQ(size(), Size("72000", "7200"));
    type("New", "1000", "100", "72");
    // Resetting the previous unit to pixels makes the same text count as pixels: 1000 / 72 =
    // 13.888.. gives 13.89, and 100 / 72 = 1.388.. gives 1.39.
    newImagePreviousUnit() = nuPixels;
    chooseUnit(nuInches);
    EXPECT_EQ(size(), Size("13.89", "1.39"));
}

TEST_F(NewImage, UnitChangeWithBadTextLeavesEdits) {
    struct Case { const char* w; const char* h; const char* dpi; };
    // Non-numeric text anywhere, and pixels with no resolution to measure them by.
    const Case cases[] = {{"abc", "720", "72"}, {"1280", "", "72"}, {"1280", "720", "x"},
                          {"1280", "720", "0"}};
    // Each bad case starts from pixels. The text cannot be read, or pixels cannot be measured at
    // DPI 0, so the edits stay as typed.
    for (const Case& c : cases) {
        newImagePreviousUnit() = nuPixels;
        d.cmbUnits->setCurrentIndex(nuPixels);
        type("New", c.w, c.h, c.dpi);
        chooseUnit(nuInches);
        EXPECT_EQ(size(), Size(c.w, c.h)) << c.w << " " << c.h << " " << c.dpi;
        // The chosen unit is the one the edits are taken to be in from now on.
        EXPECT_EQ(newImagePreviousUnit(), nuInches);
    }
    // After the last case the unit is inches, so 10 x 5 now reads as inches: 10 * 72 = 720 and 5 *
    // 72 = 360 pixels.
    type("New", "10", "5", "72");
    chooseUnit(nuPixels);
    EXPECT_EQ(size(), Size("720", "360"));
}

TEST_F(NewImage, ValidationOfOk) {
    struct Case { const char* title; const char* w; const char* h; const char* dpi; bool ok; };
    const Case cases[] = {
        {"New", "1280", "720", "72", true},
        {"", "1280", "720", "72", false},
        {"   ", "1280", "720", "72", false},
        {" a ", "1280", "720", "72", true},
        {"New", "1280.5", "720", "72", true},
        {"New", "0", "720", "72", false},
        {"New", "1280", "0.00001", "72", false},
        {"New", "1280", "0.00002", "72", true},
        {"New", "-5", "720", "72", false},
        {"New", "12a", "720", "72", false},
        {"New", "inf", "720", "72", false},
        {"New", "1280", "720", "0", true},
        {"New", "1280", "720", "-1", false},
        {"New", "1280", "720", "", false},
    };
    // OK needs a title that is not blank and sizes that parse as positive finite numbers above a
    // floor lying between 0.00001 and 0.00002. The DPI must be a number of 0 or more.
    for (const Case& c : cases) {
        type(c.title, c.w, c.h, c.dpi);
        EXPECT_EQ(d.Button1->isEnabled(), c.ok) << c.title << "|" << c.w << "|" << c.h << "|" << c.dpi;
    }
}

TEST_F(NewImage, EnterConfirmsOnlyWhileOkIsEnabled) {
    type("  ", "1280", "720", "72");
    // Return on the dialog with a blank title must not accept: the dialog stays visible and Tag
    // stays 0.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(&d, &enter);
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.Tag, 0);
    d.Button1->click(); // a disabled button does nothing either
    EXPECT_EQ(d.Tag, 0);

    type("Poster", "1280", "720", "72");
    QKeyEvent enter2(QEvent::KeyPress, Qt::Key_Enter, Qt::KeypadModifier);
    // Keypad Enter sent to an edit reaches the dialog and accepts, which hides it and sets Tag to
    // 1.
    QApplication::sendEvent(d.EdWidth, &enter2); // from an edit, as the user would press it
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.Tag, 1);
    EXPECT_EQ(d.result(), QDialog::Accepted);
}

TEST_F(NewImage, FillListAndColourButton) {
    EXPECT_EQ(d.ComboBox1->count(), 3);
    EXPECT_EQ(d.ComboBox1->itemText(2), "Custom Color");
    // The colour button is enabled only while the third fill, Custom Color, is chosen.
    EXPECT_FALSE(d.IEColorButton1->isEnabled());
    d.ComboBox1->setCurrentIndex(2);
    EXPECT_TRUE(d.IEColorButton1->isEnabled());

    QColor offered;
    const auto saved = TColorButton::chooser();
    // chooser is a replaceable hook for picking a colour. The fake records the colour it was
    // offered and answers one. The saved hook is put back afterwards so that other tests get the
    // usual one.
    TColorButton::chooser() = [&](const QColor& initial, QWidget*) {
        offered = initial;
        return QColor(10, 20, 30);
    };
    d.IEColorButton1->click();
    EXPECT_EQ(d.IEColorButton1->color(), QColor(10, 20, 30));
    TColorButton::chooser() = [](const QColor&, QWidget*) { return QColor(); }; // cancelled
    d.IEColorButton1->click();
    // An invalid colour from the chooser leaves the button's colour unchanged.
    EXPECT_EQ(d.IEColorButton1->color(), QColor(10, 20, 30));
    TColorButton::chooser() = saved;

    // Selection and items survive a close and a new showing, captions follow the language.
    d.hide();
    // The table is parsed from newline-separated text straight into the interface language, and
    // setCurrentLanguage(1) then picks its second column, Deutsch.
    ASSERT_TRUE(interfaceLanguage().table.parse(
        "2\nEnglish\nDeutsch\nen\nde\nFill\nFüllung\nCustom Color\nEigene Farbe\nUnits\nEinheiten\n"));
    setCurrentLanguage(1);
    d.show();
    EXPECT_EQ(d.ComboBox1->count(), 3);
    EXPECT_EQ(d.ComboBox1->currentIndex(), 2);
    EXPECT_EQ(d.ComboBox1->itemText(2), QString::fromUtf8("Eigene Farbe"));
    // Labels add their colon after the translated word.
    EXPECT_EQ(d.lblFill->text(), QString::fromUtf8("Füllung:"));
    EXPECT_EQ(d.lblUnits->text(), "Einheiten:");
    EXPECT_TRUE(d.IEColorButton1->isEnabled());
    // Returns to English for later tests.
    loadTranslation(QStringLiteral("/nonexistent/transl.dt"), QStringLiteral("en"));

    d.ComboBox1->setCurrentIndex(0);
    EXPECT_FALSE(d.IEColorButton1->isEnabled());
}

TEST_F(NewImage, CreationRequest) {
    struct Case {
        int unit; const char* w; const char* h; const char* dpi;
        int width, height, dpiOut; // width 0: refused
        const char* error;
    };
    const Case cases[] = {
        {nuPixels, "1280", "720", "72", 1280, 720, 72, ""},
        {nuPixels, "1280", "720", "0", 1280, 720, 0, ""},   // no resolution needed for pixels
        {nuPixels, "1280.5", "720", "72", 0, 0, 0, "'1280.5' is not a valid integer value"},
        {nuPixels, "1280", "7e2", "72", 0, 0, 0, "'7e2' is not a valid integer value"},
        {nuInches, "1280.5", "720", "1", 1280, 720, 1, ""},  // rounded, halves to even
        {nuInches, "10.5", "2", "72", 756, 144, 72, ""},
        {nuMillimeters, "210", "297", "300", 2480, 3508, 300, ""},
        {nuCentimeters, "2.54", "5.08", "100", 100, 200, 100, ""},
        {nuInches, "8.5", "11", "0", 0, 0, 0, "less than one pixel"},
        {nuInches, "0.001", "11", "72", 0, 0, 0, "less than one pixel"},
        {nuInches, "1280.5", "720", "72", 0, 0, 0, "exceeds the limit"},
    };
    // Pixels must be whole numbers, so a fraction or 7e2 is refused. Physical units are multiplied
    // by the DPI and rounded half to even: 1280.5 in at 1 DPI gives 1280, 10.5 in at 72 gives 756,
    // and 2.54 cm at 100 gives 100. 8.5 in at DPI 0 and 0.001 in at 72 (0.072 px) fall under one
    // pixel, while 1280.5 in at 72 is 92196 px, over the limit.
    for (const Case& c : cases) {
        d.cmbUnits->setCurrentIndex(c.unit);
        type("Poster", c.w, c.h, c.dpi);
        QString error;
        const auto r = newImageRequest(d, &error);
        const std::string label = std::string(c.w) + " x " + c.h + " @" + c.dpi;
        if (c.width == 0) {
            EXPECT_FALSE(r) << label;
            // A refusal must explain itself, and the error is checked by substring.
            EXPECT_TRUE(error.contains(QString::fromLatin1(c.error))) << label << ": " << error.toStdString();
            continue;
        }
        ASSERT_TRUE(r) << label << ": " << error.toStdString();
        EXPECT_EQ(r->width, c.width) << label;
        EXPECT_EQ(r->height, c.height) << label;
        EXPECT_EQ(r->dpi, c.dpiOut) << label;
        EXPECT_EQ(r->name, "Poster");
    }

    // Fill kind and colour come from the fill list and the colour button.
    d.cmbUnits->setCurrentIndex(nuPixels);
    type("Poster", "64", "32", "72");
    d.ComboBox1->setCurrentIndex(2);
    d.IEColorButton1->setColor(QColor(200, 10, 10));
    auto r = newImageRequest(d, nullptr);
    ASSERT_TRUE(r);
    // bodyType is the fill list's index: 2 for the custom colour taken from the button, 0 for the
    // first entry.
    EXPECT_EQ(r->bodyType, 2);
    EXPECT_EQ(r->color, QColor(200, 10, 10));
    d.ComboBox1->setCurrentIndex(0);
    EXPECT_EQ(newImageRequest(d, nullptr)->bodyType, 0);
}

TEST(NewImageFlow, ConfirmedThroughPrompts) {
    // As "New" runs it: the dialog through the prompts service, then the request.
    kv::test::ScriptedPrompts prompts;
    newImagePreviousUnit() = nuPixels;
    TFormNewImage d;
    // Builds a scripted run of the dialog for a given button. It shows the form, picks A4 from
    // Print, presses the button and returns the dialog's result, as a user would.
    auto pickA4AndPress = [](QPushButton* TFormNewImage::*button) {
        return [button](QDialog& dialog) {
            // The prompts service hands the dialog over as a QDialog, and it is the TFormNewImage
            // passed to execDialog.
            auto& f = static_cast<TFormNewImage&>(dialog);
            f.show();
            f.cmbTemplateCategory->setCurrentIndex(1);
            emit f.cmbTemplateCategory->activated(1);
            f.galleryButtons().at(1)->click(); // "A4", in millimetres at 300 DPI
            (f.*button)->click();
            return f.result();
        };
    };
    prompts.dialogs.push_back(pickA4AndPress(&TFormNewImage::Button2));
    // Cancel gives Rejected and Tag 0, and the templates are dropped because the dialog is hidden
    // again.
    EXPECT_EQ(Prompts::instance().execDialog(d), QDialog::Rejected);
    EXPECT_EQ(d.Tag, 0);
    EXPECT_TRUE(d.templates().isEmpty());

    prompts.dialogs.push_back(pickA4AndPress(&TFormNewImage::Button1));
    EXPECT_EQ(Prompts::instance().execDialog(d), QDialog::Accepted);
    EXPECT_EQ(d.Tag, 1);
    const auto r = newImageRequest(d, nullptr);
    ASSERT_TRUE(r);
    // The title was left at its default, New, and A4 at 300 DPI gives 2480 x 3508.
    EXPECT_EQ(r->name, "New");
    EXPECT_EQ(r->width, 2480);
    EXPECT_EQ(r->height, 3508);
    EXPECT_EQ(r->dpi, 300);
    EXPECT_EQ(r->bodyType, 1); // "White" until another fill is chosen
}
