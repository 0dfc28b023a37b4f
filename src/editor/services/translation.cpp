/*
 * Holds the interface translations and the message-dialog wrapper built on them. TranslationTable
 * reads a text file whose first line gives the number of languages, then stores each language's
 * cells as a column and indexes column 0 by text so a lookup costs one hash probe. One
 * process-wide InterfaceLanguage holds the table, the current code and the current column.
 * loadTranslation fills it at start-up, setCurrentLanguage switches the column, and translate
 * reads it, falling back to the English text. MessageDlg and ShowMessage build their requests with
 * translated captions and pass them to the Prompts service.
 */
#include "editor/services/translation.h"

#include "editor/services/prompts.h"
#include "editor/services/settings/programsettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QSettings>


namespace kv::editor {

// Clears first, so a missing, unreadable or malformed file leaves an empty table rather than the
// old one. A missing file and a file that cannot be opened give different error texts.
bool TranslationTable::loadFile(const QString& path, QString* error) {
    clear();
    QFile f(path);
    if (!f.exists()) {
        if (error) *error = QStringLiteral("Cannot find translation file:") + path;
        return false;
    }
    if (!f.open(QIODevice::ReadOnly)) {
        if (error) *error = f.errorString();
        return false;
    }
    return parse(f.readAll(), error);
}

// After this languageCount() is 0, so text(), lookup() and indexOfCode() all report nothing found.
void TranslationTable::clear() {
    m_columns.clear();
    m_rows = 0;
    m_firstRow.clear();
}

// Cells are stored row by row after the count line: row j, column i sits at text line j*n+i+1.
// Rows 0 and 1 are the display names and codes, so they go through the same path as the texts.
bool TranslationTable::parse(const QByteArray& content, QString* error) {
    clear();
    QString text = QString::fromUtf8(content);
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1); // editors like to add a BOM
    QStringList lines = text.split(QLatin1Char('\n'));
    // A final line break ends the last line; it does not start another.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    // The split is on LF only, so on CR LF files each line still carries its CR until it is
    // chopped here.
    for (QString& l : lines)
        if (l.endsWith(QLatin1Char('\r'))) l.chop(1);
    bool ok = false;
    // An empty file, a first line that is not a number, or a count of zero or less all end here
    // with the same error.
    const int n = lines.isEmpty() ? 0 : lines.first().trimmed().toInt(&ok);
    if (!ok || n <= 0) {
        if (error) *error = QStringLiteral("Bad language count");
        return false;
    }
    // Integer division drops an incomplete final row. For example, with n = 3 and 7 lines after
    // the count, m_rows = 2 and the seventh line is ignored.
    m_rows = int((lines.size() - 1) / n);
    m_columns.resize(n);
    for (int i = 0; i < n; ++i) {
        m_columns[i].reserve(m_rows);
        for (int j = 0; j < m_rows; ++j) m_columns[i].append(lines.at(j * n + i + 1));
    }
    // Only the first row with a given English text is indexed, so a duplicated English entry
    // always resolves to its earliest row. Rows 0 and 1 are indexed too.
    for (int j = 0; j < m_rows; ++j) {
        const QString& en = m_columns[0].at(j);
        if (!m_firstRow.contains(en)) m_firstRow.insert(en, j);
    }
    return true;
}

// Any column or row out of range gives an empty string, which lookup() and setCurrentLanguage()
// treat as "no text".
QString TranslationTable::text(int column, int row) const {
    if (column < 0 || column >= m_columns.size() || row < 0 || row >= m_rows) return {};
    return m_columns[column].at(row);
}

// Gathers row 1 of every column, in column order.
QStringList TranslationTable::codes() const {
    QStringList c;
    for (int i = 0; i < languageCount(); ++i) c << code(i);
    return c;
}

// Linear scan; if two columns share a code, the leftmost one wins.
int TranslationTable::indexOfCode(const QString& c) const {
    for (int i = 0; i < languageCount(); ++i)
        if (code(i).compare(c, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

// Falls back to the English text in two cases: the text is not in column 0, or the found cell is
// empty, e.g. an untranslated line. The same fallback covers a column out of range.
QString TranslationTable::lookup(const QString& english, int column) const {
    const auto it = m_firstRow.constFind(english);
    if (it == m_firstRow.constEnd()) return english;
    const QString t = text(column, *it);
    return t.isEmpty() ? english : t;
}

// The function-local static is built on first use. loadTranslation, setCurrentLanguage and
// translate all share this one instance.
InterfaceLanguage& interfaceLanguage() {
    static InterfaceLanguage lang;
    return lang;
}

// Takes the QLocale::Language value as an int. Chinese, Japanese and Korean map to the program's
// own codes "cn", "jp" and "kr". Every unlisted language, English included, gives "en".
QString languageCodeFor(int l) {
    switch (QLocale::Language(l)) {
    case QLocale::Arabic: return QStringLiteral("ar");
    case QLocale::Chinese: return QStringLiteral("cn");
    case QLocale::Czech: return QStringLiteral("cs");
    case QLocale::German: return QStringLiteral("de");
    case QLocale::Greek: return QStringLiteral("el");
    case QLocale::Spanish: return QStringLiteral("es");
    case QLocale::French: return QStringLiteral("fr");
    case QLocale::Hungarian: return QStringLiteral("hu");
    case QLocale::Italian: return QStringLiteral("it");
    case QLocale::Japanese: return QStringLiteral("jp");
    case QLocale::Korean: return QStringLiteral("kr");
    case QLocale::Dutch: return QStringLiteral("nl");
    case QLocale::Polish: return QStringLiteral("pl");
    case QLocale::Portuguese: return QStringLiteral("pt");
    case QLocale::Turkish: return QStringLiteral("tr");
    default: return QStringLiteral("en");
    }
}

// The first preferred UI language wins over the system locale. For example, a first entry of
// "de-DE" becomes QLocale German and then "de".
QString detectSystemLanguageCode() {
    const QStringList ui = QLocale::system().uiLanguages();
    const QLocale l = ui.isEmpty() ? QLocale::system() : QLocale(ui.first());
    return languageCodeFor(l.language());
}

// The requested code is stored even when the file fails to load or has no column for it. The
// column is reset to 0 first, and indexOfCode's -1 is lifted to 0 by qMax, so either failure
// leaves English.
void loadTranslation(const QString& path, const QString& code) {
    InterfaceLanguage& lang = interfaceLanguage();
    lang.code = code;
    lang.index = 0;
    if (!lang.table.loadFile(path)) return; // silent: the program runs in English
    lang.index = qMax(0, lang.table.indexOfCode(code));
}

// A stored CurrentLanguage setting overrides the detected system code. The table is always read
// from "transl.dt" in the executable's folder.
void loadTranslation() {
    QString code = detectSystemLanguageCode();
    ProgramSettings s;
    if (s.contains(QStringLiteral("CurrentLanguage")))
        code = s.value(QStringLiteral("CurrentLanguage")).toString();
    loadTranslation(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("transl.dt")),
                    code);
}

// The qMax(1, …) bound still accepts column 0 when no table is loaded. An empty code cell, which
// includes the no-table case, keeps the previous code.
void setCurrentLanguage(int column) {
    InterfaceLanguage& lang = interfaceLanguage();
    if (column < 0 || column >= qMax(1, lang.table.languageCount())) return;
    lang.index = column;
    const QString c = lang.table.code(column);
    if (!c.isEmpty()) lang.code = c;
}

// Column 0 is English, so the hash lookup is skipped entirely.
QString translate(const QString& english) {
    const InterfaceLanguage& lang = interfaceLanguage();
    if (lang.index == 0) return english;
    return lang.table.lookup(english, lang.index);
}

// Fills placeholders left to right. For example, "%s of %s" with {"%s", "x"} becomes "%s of %s"
// after the first pass, with the search resuming at 2. The next "%s" is then found at 6, giving
// "%s of x".
QString formatS(QString text, const QStringList& args) {
    qsizetype from = 0;
    for (const QString& a : args) {
        const qsizetype at = text.indexOf(QLatin1String("%s"), from);
        if (at < 0) break;
        text.replace(at, 2, a);
        from = at + a.size(); // an argument's own "%s" is not a placeholder
    }
    return text;
}

// The two enums are numbered differently, e.g. mbOK = 2 but mrOk = 1, so each button is mapped
// explicitly. Any value not listed gives mrNone.
int modalResultOf(TMsgDlgBtn b) {
    switch (b) {
    case mbYes: return mrYes;
    case mbNo: return mrNo;
    case mbOK: return mrOk;
    case mbCancel: return mrCancel;
    case mbAbort: return mrAbort;
    case mbRetry: return mrRetry;
    case mbIgnore: return mrIgnore;
    case mbAll: return mrAll;
    case mbNoToAll: return mrNoToAll;
    case mbYesToAll: return mrYesToAll;
    case mbHelp: return mrHelp;
    case mbClose: return mrClose;
    }
    return mrNone;
}

// Only types 0..3 index the captions table; mtCustom and anything else use the application name.
// Buttons are added in bit order from mbYes to mbClose, whatever order the caller listed them in.
// For example, mbYesCancel = 9 sets bits 0 and 3, giving Yes, then Cancel. platformCaptions is
// indexed by the button number, so its order must follow TMsgDlgBtn.
int MessageDlg(const QString& msg, TMsgDlgType type, TMsgDlgButtons buttons, int helpContext) {
    static const char* const captions[] = {"Warning", "Error", "Information", "Confirm"};
    static const char* const platformCaptions[] = {"Yes", "No", "OK", "Cancel", "Abort", "Retry",
                                                   "Ignore", "All", "No to All", "Yes to All",
                                                   "Help", "Close"};
    MessageRequest r;
    r.text = msg;
    r.type = type;
    r.buttons = buttons;
    r.helpContext = helpContext;
    r.caption = type >= mtWarning && type <= mtConfirmation ? translate(captions[type])
                                                            : QCoreApplication::applicationName();
    for (int b = mbYes; b <= mbClose; ++b) {
        if (!(buttons & (1 << b))) continue;
        const int result = modalResultOf(TMsgDlgBtn(b));
        const QString english = QString::fromLatin1(platformCaptions[b]);
        // Only OK, Cancel, Yes, No and No to All captions go through translate(); the other
        // buttons keep their English text.
        const bool translated = result == mrOk || result == mrCancel || result == mrYes ||
                                result == mrNo || result == mrNoToAll;
        r.buttonCaptions.append({result, translated ? translate(english) : english});
    }
    return Prompts::instance().messageDlg(r);
}

// A plain message goes straight to the prompts service, with no caption or button handling here.
void ShowMessage(const QString& msg) { Prompts::instance().showMessage(msg); }

// Paragraphs are joined with blank lines. Each sentence is translated with its "%s" intact, and
// the product name is substituted afterwards, so translators keep the placeholder.
// QString::replace changes every "%s" in the text, not only the first.
QString helpTranslateMessage() {
    const QString product = QStringLiteral("Kavelio");
    const QString para = QStringLiteral("\n\n");
    return translate(QStringLiteral("Do you want to help us to translate %s to your language?"))
               .replace(QLatin1String("%s"), product) + para +
           translate(QStringLiteral("Please find the file ~transl.dt in the installation folder. Open it with Notepad, and fill the empty lines with translated strings.")) + para +
           translate(QStringLiteral("Replace the line [NEW_LANGUAGE_NAME]  with the name of your language, for example: Italiano")) + para +
           translate(QStringLiteral("Replace the line [NEW_LANGUAGE_CODE]  with the two-character language code, for example: it")) + QStringLiteral("\n") +
           translate(QStringLiteral("The following language codes are currently supported: en (English), de (German), es (Spanish), it (Italian), fr (French), pt (Portuguese), nl (Dutch), tr (Turkish), pl (Polish), ar (Arabic), cn (Chinese), jp (Japanese), kr (Korean).")) + para +
           translate(QStringLiteral("Save the file as transl.dt by rewriting the existing file (UTF-8 encoding).")) + para +
           translate(QStringLiteral("Restart %s, and select newly added language in menu -> View -> Language."))
               .replace(QLatin1String("%s"), product) + para +
           translate(QStringLiteral("Send us the transl.dt if you want to see your translation in the next version of the software.")) +
           QStringLiteral(" (") + QLatin1String(kSupportAddress) + QStringLiteral(")") + QStringLiteral("\n") +
           translate(QStringLiteral("THANK YOU!"));
}

} // namespace kv::editor
