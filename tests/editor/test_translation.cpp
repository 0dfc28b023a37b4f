// The translation table, its lookup, the message dialog wrapper and the shipped files.
#include "editor/app/settingsstore.h"
#include "editor/services/translation.h"
#include "scriptedprompts.h"
#include "testutil.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kv::editor;

namespace {
// Columns given row by row, written in the file's interleaved order.
QByteArray tableFile(const QList<QStringList>& rows, const char* eol = "\n") {
    QByteArray out = QByteArray::number(rows.first().size()) + eol;
    for (const QStringList& row : rows)
        for (const QString& cell : row) out += cell.toUtf8() + eol;
    return out;
}

// Reloads from a path that does not exist with code en, which leaves the interface in English, so
// a test that loaded German leaves no trace for later ones.
struct EnglishAfter {
    ~EnglishAfter() { loadTranslation(QStringLiteral("/nonexistent/transl.dt"), QStringLiteral("en")); }
};
} // namespace

TEST(TranslationTable, ShapeFollowsLineCount) {
    // "3" and 3 x 5 lines: three languages of five rows; surplus lines are ignored.
    QByteArray f = tableFile({{"English", "Deutsch", "Italiano"},
                              {"en", "de", "it"},
                              {"File", "Datei", "File"},
                              {"Open", "Öffnen", "Apri"},
                              {"Exit", "", "Esci"}});
    TranslationTable t;
    // Row 0 holds display names, row 1 codes and rows 2 to 4 texts: five rows in all.
    ASSERT_TRUE(t.parse(f));
    EXPECT_EQ(t.languageCount(), 3);
    EXPECT_EQ(t.rowCount(), 5);
    EXPECT_EQ(t.codes(), QStringList({"en", "de", "it"}));
    // text takes the language column first, then the row: column 2 of row 3 is Apri.
    EXPECT_EQ(t.text(2, 3), "Apri");

    // Two extra lines fall short of a whole three-cell row and are dropped, so the count stays 5.
    ASSERT_TRUE(t.parse(f + "extra\nlines\n"));
    EXPECT_EQ(t.rowCount(), 5);
    ASSERT_TRUE(t.parse(f + "one\ntwo\nthree\n")); // a whole further row counts
    EXPECT_EQ(t.rowCount(), 6);
}

TEST(TranslationTable, CrLfAndByteOrderMarkAreRead) {
    TranslationTable t;
    // The UTF-8 byte order mark is skipped and CR LF endings are cut, so the cells read English
    // and de with no stray characters.
    ASSERT_TRUE(t.parse("\xEF\xBB\xBF" + tableFile({{"English", "Deutsch"}, {"en", "de"}, {"Yes", "Ja"}}, "\r\n")));
    EXPECT_EQ(t.rowCount(), 3);
    // lookup finds the English text in column 0 and returns the cell of the given column in that
    // row.
    EXPECT_EQ(t.lookup("Yes", 1), "Ja");
    EXPECT_EQ(t.code(1), "de");
}

TEST(TranslationTable, MalformedFilesAreRejected) {
    TranslationTable t;
    // Empty input, a count that is not a number, a zero count and a negative count are all
    // refused.
    for (const QByteArray& bad : {QByteArray(), QByteArray("x\nEnglish\n"), QByteArray("0\n"), QByteArray("-2\na\nb\n")})
        EXPECT_FALSE(t.parse(bad)) << bad.constData();
    QString error;
    // A missing file fails and fills the error text, which has no space after the colon.
    EXPECT_FALSE(t.loadFile("/nonexistent/transl.dt", &error));
    EXPECT_EQ(error, "Cannot find translation file:/nonexistent/transl.dt");
}

TEST(TranslationLookup, RulesOfTheTable) {
    // EnglishAfter restores English when the test ends, even when an assertion returns early.
    EnglishAfter restore;
    QTemporaryDir dir;
    const QString path = dir.filePath("transl.dt");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Row 7 is "Open"; "Exit" has no German text; "Open" occurs twice (the first row wins).
    f.write(tableFile({{"English", "Deutsch"}, {"en", "de"}, {"File", "Datei"}, {"Edit", "Bearbeiten"},
                       {"Image", "Bild"}, {"Layer", "Ebene"}, {"Colors", "Farben"}, {"Open", "Öffnen"},
                       {"Exit", ""}, {"Open", "Aufmachen"}}));
    f.close();

    loadTranslation(path, "DE"); // a code written in capitals still finds "de"
    // index is the column of the chosen language; German is column 1.
    EXPECT_EQ(interfaceLanguage().index, 1);
    struct Case { const char* in; const char* out; };
    const Case cases[] = {
        {"Open", "Öffnen"},   // row 7, first occurrence
        {"open", "open"},     // other case: not found
        {"Exit", "Exit"},     // empty translation: English
        {"Missing", "Missing"},
        {"English", "Deutsch"}, // rows 0 and 1 take part
        {"en", "de"},
    };
    for (const Case& c : cases) EXPECT_EQ(translate(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;

    loadTranslation(path, "fr"); // no such column: English
    // An unknown code falls back to column 0, and translate then returns its input.
    EXPECT_EQ(interfaceLanguage().index, 0);
    EXPECT_EQ(translate("Open"), "Open");

    loadTranslation(dir.filePath("missing.dt"), "de"); // no file: English, silently
    EXPECT_EQ(interfaceLanguage().index, 0);
    EXPECT_EQ(translate("Open"), "Open");
}

TEST(TranslationLookup, StoredLanguageOverridesTheSystem) {
    EnglishAfter restore;
    // A stored CurrentLanguage of de must win over whatever language the system reports.
    ProgramSettings().setValue("CurrentLanguage", "de");
    // loadTranslation() reads the file beside the program; here only the code is checked.
    loadTranslation();
    EXPECT_EQ(interfaceLanguage().code, "de");
    // Removing the stored value keeps it from reaching later tests that read the settings.
    ProgramSettings().remove("CurrentLanguage");
}

TEST(TranslationLookup, SystemLanguageCodes) {
    struct Case { QLocale::Language l; const char* code; };
    const Case cases[] = {{QLocale::Arabic, "ar"}, {QLocale::Chinese, "cn"}, {QLocale::Czech, "cs"},
                          {QLocale::German, "de"}, {QLocale::Greek, "el"}, {QLocale::Spanish, "es"},
                          {QLocale::French, "fr"}, {QLocale::Hungarian, "hu"}, {QLocale::Italian, "it"},
                          {QLocale::Japanese, "jp"}, {QLocale::Korean, "kr"}, {QLocale::Dutch, "nl"},
                          {QLocale::Polish, "pl"}, {QLocale::Portuguese, "pt"}, {QLocale::Turkish, "tr"},
                          {QLocale::Swedish, "en"}, {QLocale::English, "en"}};
    // Most codes are the usual two letters, but Chinese, Japanese and Korean map to cn, jp and kr,
    // and Swedish maps to en just as English does.
    for (const Case& c : cases) EXPECT_EQ(languageCodeFor(c.l), c.code) << c.code;
}

TEST(MessageDialog, CaptionsAndButtonsAreTranslated) {
    EnglishAfter restore;
    // Loads the shipped table from the source tree and expects German to be column 1.
    loadTranslation(kv::test::sourceDir() + "/resources/transl.dt", "de");
    ASSERT_EQ(interfaceLanguage().index, 1);
    // ScriptedPrompts answers requests from its answers list and records each request in asked, so
    // MessageDlg returns without a real dialog.
    kv::test::ScriptedPrompts prompts;
    prompts.answers = {mrNo};
    EXPECT_EQ(MessageDlg("Really?", mtWarning, mbYesNo), mrNo);
    ASSERT_EQ(prompts.asked.size(), 1u);
    const MessageRequest& r = prompts.asked[0];
    // The caption comes from the dialog type and is translated; the message text is passed through
    // untranslated.
    EXPECT_EQ(r.caption, "Warnung");
    EXPECT_EQ(r.text, "Really?");
    ASSERT_EQ(r.buttonCaptions.size(), 2);
    // Each button is a pair of its result and its translated caption, in display order.
    EXPECT_EQ(r.buttonCaptions[0], std::make_pair(int(mrYes), QString("Ja")));
    EXPECT_EQ(r.buttonCaptions[1], std::make_pair(int(mrNo), QString("Nein")));
}

TEST(MessageDialog, ButtonSetsAndTheirResults) {
    kv::test::ScriptedPrompts prompts;
    struct Case { int set; QList<int> results; QStringList captions; };
    // Each button set, given as a number, is checked against the results and captions of its
    // buttons in display order; 771, for instance, yields four buttons.
    const Case cases[] = {
        {4, {mrOk}, {"OK"}},
        {3, {mrYes, mrNo}, {"Yes", "No"}},
        {9, {mrYes, mrCancel}, {"Yes", "Cancel"}},
        {771, {mrYes, mrNo, mrNoToAll, mrYesToAll}, {"Yes", "No", "No to All", "Yes to All"}},
    };
    const char* const types[] = {"Warning", "Error", "Information", "Confirm"};
    // All four dialog types, 0 to 3, are run with every set; the type alone decides the caption.
    for (int type = 0; type < 4; ++type)
        for (const Case& c : cases) {
            // The scripted answer is the set's last button, and MessageDlg must return it
            // unchanged.
            prompts.answers = {c.results.last()};
            EXPECT_EQ(MessageDlg("m", TMsgDlgType(type), c.set), c.results.last());
            // asked grows with every call, so back() is this call's request.
            const MessageRequest& r = prompts.asked.back();
            EXPECT_EQ(r.caption, types[type]);
            QList<int> results;
            QStringList captions;
            for (const auto& [res, cap] : r.buttonCaptions) {
                results << res;
                captions << cap;
            }
            EXPECT_EQ(results, c.results) << c.set;
            EXPECT_EQ(captions, c.captions) << c.set;
        }
}

TEST(ShippedTranslation, EveryRowHasItsGermanTextAndTheTemplateItsNewColumn) {
    TranslationTable t;
    ASSERT_TRUE(t.loadFile(kv::test::sourceDir() + "/resources/transl.dt"));
    // The shipped table has exactly two languages, English and German.
    ASSERT_EQ(t.codes(), QStringList({"en", "de"}));
    QSet<QString> seen;
    // Rows 0 and 1 are checked too, so display names and codes must be filled; English texts must
    // not repeat, since lookup only ever reaches the first of equal rows.
    for (int row = 0; row < t.rowCount(); ++row) {
        EXPECT_FALSE(t.text(0, row).isEmpty()) << row;
        EXPECT_FALSE(t.text(1, row).isEmpty()) << t.text(0, row).toStdString();
        EXPECT_FALSE(seen.contains(t.text(0, row))) << "twice: " << t.text(0, row).toStdString();
        seen.insert(t.text(0, row));
    }
    // A sample of texts, some with placeholders or quotes, must each have a row.
    for (const char* used : {"File", "Generative AI", "Help", "Get Started", "Drag and drop any files here",
                             "Unable to open file:", "Save changes to \"%s\"?", "No to All", "Original",
                             "Confirm", "THANK YOU!"})
        EXPECT_TRUE(seen.contains(used)) << used;

    TranslationTable tmpl;
    // The template carries a third column for a new language, with as many rows as the shipped
    // table.
    ASSERT_TRUE(tmpl.loadFile(kv::test::sourceDir() + "/resources/~transl.dt"));
    ASSERT_EQ(tmpl.languageCount(), 3);
    EXPECT_EQ(tmpl.rowCount(), t.rowCount());
    // Its header cells hold bracketed placeholders instead of a name and a code.
    EXPECT_EQ(tmpl.displayName(2), "[NEW_LANGUAGE_NAME]");
    EXPECT_EQ(tmpl.code(2), "[NEW_LANGUAGE_CODE]");
    // From row 2 on every cell of the new column must be empty.
    for (int row = 2; row < tmpl.rowCount(); ++row) EXPECT_TRUE(tmpl.text(2, row).isEmpty()) << row;
}

// Texts of the browse, new-image and status parts that once showed in English only.
TEST(ShippedTranslation, DialogAndStatusTextsHaveTheirGermanRows) {
    TranslationTable t;
    ASSERT_TRUE(t.loadFile(kv::test::sourceDir() + "/resources/transl.dt"));
    QHash<QString, QString> german;
    // Rows 0 and 1 are skipped, so display names and codes do not enter the map.
    for (int row = 2; row < t.rowCount(); ++row) german.insert(t.text(0, row), t.text(1, row));
    for (const char* text : {"Mark and Open", "Marked: %s from %s", "Sort:", "Filter:", "Mark/Unmark All",
                             "File Name", "Create New Image", "Title:", "Category:", "DPI:", "Colors", "Bit",
                             "Color Depth: %s", "Size: %s x %s", "The folder \"%s\" does not exist."}) {
        SCOPED_TRACE(text);
        // The ASSERT ends the test at the first missing row, before value() could return an empty
        // string.
        ASSERT_TRUE(german.contains(text));
        EXPECT_FALSE(german.value(text).isEmpty());
        // Placeholders survive translation: as many in German as in English.
        EXPECT_EQ(german.value(text).count("%s"), QString(text).count("%s"));
    }
}

TEST(FormatS, FillsPlaceholdersInOrderWhateverStandsBetweenThem) {
    const struct {
        const char* text;
        QStringList args;
        const char* expected;
    } cases[] = {
        {"Size: %s x %s", {"40", "30"}, "Size: 40 x 30"},
        {"Größe: %s × %s", {"40", "30"}, "Größe: 40 × 30"},
        {"%s%s", {"4", "3"}, "43"},
        {"Marked: %s from %s", {"1"}, "Marked: 1 from %s"},     // missing argument: placeholder stays
        {"Depth: %s", {"8", "extra"}, "Depth: 8"},               // surplus argument ignored
        {"%s and %s", {"50%s", "b"}, "50%s and b"},              // an argument is not searched again
        {"no placeholder", {"x"}, "no placeholder"},
    };
    // Each case runs formatS over non-ASCII text, adjacent placeholders, too few or too many
    // arguments, or no placeholder at all.
    for (const auto& c : cases) EXPECT_EQ(formatS(QString::fromUtf8(c.text), c.args), QString::fromUtf8(c.expected)) << c.text;
}

TEST(HelpTranslate, PiecesInOrderWithTheirLineBreaks) {
    const QString m = helpTranslateMessage();
    // Paragraphs are separated by blank lines and seven are expected; single line breaks stay
    // inside a paragraph, as in paragraph 3.
    const QStringList paragraphs = m.split("\n\n");
    ASSERT_EQ(paragraphs.size(), 7);
    EXPECT_EQ(paragraphs[0], "Do you want to help us to translate Kavelio to your language?");
    EXPECT_TRUE(paragraphs[3].startsWith("Replace the line [NEW_LANGUAGE_CODE]  with"));
    EXPECT_TRUE(paragraphs[3].contains("for example: it\nThe following language codes"));
    EXPECT_EQ(paragraphs[5], "Restart Kavelio, and select newly added language in menu -> View -> Language.");
    // The last paragraph closes with the support address in parentheses, then a line break and
    // THANK YOU!.
    EXPECT_TRUE(paragraphs[6].endsWith("next version of the software. (" + QString(kSupportAddress) + ")\nTHANK YOU!"));
}
