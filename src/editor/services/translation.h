#pragma once
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

namespace kv::editor {

// The table of "transl.dt": one column per language, column 0 English. Row 0 holds the
// languages' display names, row 1 their two-letter codes, the rows after that the texts.
class TranslationTable {
public:
    // Reads the file; false with a reason in `error` when it is missing or malformed.
    bool loadFile(const QString& path, QString* error = nullptr);
    // Parses the file's content (UTF-8, CR LF or LF line ends).
    bool parse(const QByteArray& content, QString* error = nullptr);
    void clear();

    int languageCount() const { return int(m_columns.size()); }
    int rowCount() const { return m_rows; }
    QString text(int column, int row) const;
    QString displayName(int column) const { return text(column, 0); }
    QString code(int column) const { return text(column, 1); }
    QStringList codes() const;
    // Column of `code`, ignoring letter case; -1 when no column has it.
    int indexOfCode(const QString& code) const;
    // Text of `column` in the first row whose English entry is `english`; `english` itself when
    // there is no such row or the entry is empty.
    QString lookup(const QString& english, int column) const;

private:
    QVector<QStringList> m_columns;
    int m_rows = 0;
    QHash<QString, int> m_firstRow; // English text -> first row holding it
};

// The process-wide interface language: the table, the current code and column.
struct InterfaceLanguage {
    TranslationTable table;
    QString code = QStringLiteral("en");
    int index = 0;
};
InterfaceLanguage& interfaceLanguage();

// Two-letter code of the system's interface language, "en" for languages without one.
QString detectSystemLanguageCode();
// Code the program uses for a language; "en" for any other.
QString languageCodeFor(int qlocaleLanguage);

// Start-up load: code from the system, overridden by the stored `CurrentLanguage`, table
// from "transl.dt" beside the program. Never fails visibly: any problem leaves English.
void loadTranslation();
// The same with an explicit file and code (the table is replaced).
void loadTranslation(const QString& path, const QString& code);
// Makes `column` the current language (its code follows).
void setCurrentLanguage(int column);

// The translation lookup: the current language's text for an English source text.
QString translate(const QString& english);
// Fills the "%s" placeholders of a (translated) text in order, whatever stands between them;
// placeholders without an argument stay, surplus arguments are ignored.
QString formatS(QString text, const QStringList& args);

// Message dialog wrapper. Types and button bits as the program has always numbered them.
enum TMsgDlgType { mtWarning = 0, mtError = 1, mtInformation = 2, mtConfirmation = 3, mtCustom = 4 };
enum TMsgDlgBtn {
    mbYes = 0, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll,
    mbHelp, mbClose
};
using TMsgDlgButtons = int; // bit set of 1 << TMsgDlgBtn
constexpr TMsgDlgButtons msgButtons(std::initializer_list<TMsgDlgBtn> b) {
    int s = 0;
    for (auto x : b) s |= 1 << x;
    return s;
}
constexpr TMsgDlgButtons mbOKOnly = 1 << mbOK;                          // 4
constexpr TMsgDlgButtons mbYesNo = (1 << mbYes) | (1 << mbNo);          // 3
constexpr TMsgDlgButtons mbYesCancel = (1 << mbYes) | (1 << mbCancel);  // 9
enum TModalResult {
    mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6,
    mrNo = 7, mrClose = 8, mrHelp = 9, mrTryAgain = 10, mrContinue = 11, mrAll = 12,
    mrNoToAll = 13, mrYesToAll = 14
};
// Modal result a button returns.
int modalResultOf(TMsgDlgBtn b);

// Shows the program's message dialog through the prompts service and returns the modal result
// of the pressed button.
int MessageDlg(const QString& msg, TMsgDlgType type, TMsgDlgButtons buttons, int helpContext = 0);
// A plain message box (a few start-up notices and load failures).
void ShowMessage(const QString& msg);

// The message of the help-to-translate dialog.
QString helpTranslateMessage();
inline constexpr char kSupportAddress[] = "support@kavelio.app";

} // namespace kv::editor
