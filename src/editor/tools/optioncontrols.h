#pragma once
#include <QString>
#include <QStringList>
#include <functional>

class QAction;
class QBoxLayout;
class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace kv::editor {

class EditorContext;

// Whether a numeric option edit holds a whole number within [RangeStart, RangeEnd]. A number
// outside the range is invalid and leaves the nearest bound as the edit's pending correction;
// empty text, "-" and text that is no whole number are invalid without one.
bool ValueIsValid(QLineEdit* edit, qint64 RangeStart, qint64 RangeEnd);
// The pending correction ValueIsValid left, if any.
bool hasPendingCorrection(const QLineEdit* edit);
// An option edit lost the focus: a pending correction replaces its text (running its change
// handler once more, now valid); text without one stays as typed.
void NumericEditExit(QLineEdit* edit);

// Builds the controls of an option card, row by row, with their names, translated texts and
// the shared handlers of numeric edits.
class CardBuilder {
public:
    CardBuilder(EditorContext& context, QWidget* card);

    struct NumericRow {
        QLabel* label = nullptr;
        QLineEdit* edit = nullptr;
        QLineEdit* second = nullptr; // the height of a size row
        QToolButton* dropDown = nullptr;
    };
    // "Label [edit] [v]": `onChange` runs on every text change; it decides itself whether the
    // value counts (the edits' own ranges differ from the pop-ups').
    NumericRow numeric(const QString& english, const char* editName, const char* dropName,
                       const std::function<void()>& onChange);
    // "Label [width] x [height] [v]".
    NumericRow size(const QString& english, const char* widthName, const char* heightName, const char* dropName,
                    const std::function<void()>& onChange);
    QCheckBox* check(const char* name, const QString& english, const std::function<void()>& onClick);
    QComboBox* combo(const QString& english, const char* name, const QStringList& englishItems,
                     const std::function<void()>& onChange);
    QPushButton* button(const char* name, const QString& english, const std::function<void()>& onClick);
    // A caption row, and any widget as a row of its own.
    QLabel* label(const QString& english);
    void widget(QWidget* w);
    // The caption the last combo or label row made.
    QLabel* lastLabel() const { return m_lastLabel; }
    void spacing(int pixels);
    // Ends the card: the rows stay at the top.
    void finish();

private:
    QLineEdit* numericEdit(const char* name, QWidget* parent, const std::function<void()>& onChange);
    QToolButton* dropDownButton(const char* name, QWidget* parent);
    QHBoxLayout* labelledRow(const QString& english, QLabel*& label);
    EditorContext& m_context;
    QWidget* m_card;
    QVBoxLayout* m_layout;
    QLabel* m_lastLabel = nullptr;
};

// The shell keeps a control enabled as its command's rule says.
void followEnabled(QWidget* control, QAction* command);

} // namespace kv::editor
