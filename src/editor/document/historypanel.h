#pragma once
#include <QObject>
#include <QPointer>
#include <QStringList>

class QLabel;
class QListWidget;
class QToolButton;
class QWidget;

namespace kv::imaging {
class History;
}

namespace kv::editor {

class EditorContext;
class VersionView;

// The history panel of the shown version: one list with "Start", the undo captions oldest
// first and the redo captions nearest first; the selected row is the current state. Also owns
// the Undo, Redo and Clear History commands and the merged entry of layer property edits.
class THistoryPanel : public QObject {
    Q_OBJECT
public:
    THistoryPanel(EditorContext& form, QWidget* host);

    QListWidget* lbHistory = nullptr;
    QLabel* lblNoEvents = nullptr;
    QToolButton* btnHistoryFirst = nullptr;
    QToolButton* btnHistoryPrevious = nullptr;
    QToolButton* btnHistoryNext = nullptr;
    QToolButton* btnHistoryLast = nullptr;
    QToolButton* btnHistoryClear = nullptr;
    bool SkipHistoryClick = false;

    // The rows the list shows for `h` (the first is the translated "Start").
    static QStringList historyItems(const imaging::History& h);

    void UpdateHistoryList();
    void lbHistoryClick();
    void btnHistoryFirstClick();
    void btnHistoryPreviousClick();
    void btnHistoryNextClick();
    void btnHistoryLastClick();
    void ActionUndoExecute();
    void ActionRedoExecute();
    void ActionClearHistoryExecute();
    // Called by the option controls that change a selected layer's properties.
    void AddPropsEditedRecordToHistory();
    void UpdateLabelNoEvents();
    // Enabling of the panel's buttons and the Undo/Redo commands, and their captions.
    void updateCommandStates();

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void selectAndJump(int row);
    EditorContext& m_form;
};

} // namespace kv::editor
