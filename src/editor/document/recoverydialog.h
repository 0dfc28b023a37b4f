#pragma once
#include "imaging/document/autosavestore.h"

#include <QDialog>
#include <QList>
#include <vector>

class QListWidget;

namespace kv::editor {

// The one question at start about autosaves left by a session that ended without closing:
// a row per document (thumbnail, caption, original path, time, or the damage found) with a
// check box, and Recover, Discard or Later for the checked rows. Later, or closing the
// dialog, keeps every file for the next start.
class AutosaveRecoveryDialog : public QDialog {
    Q_OBJECT
public:
    enum Choice { Later, Recover, Discard };

    explicit AutosaveRecoveryDialog(const std::vector<imaging::AutosaveEntry>& entries, QWidget* parent = nullptr);

    Choice choice() const { return m_choice; }
    // Rows checked when the dialog closed (all are checked at first).
    QList<int> checkedRows() const;
    void setChecked(int row, bool on);
    int rowCount() const;
    // What a row shows, line by line (for tests).
    QString rowText(int row) const;
    // Presses a button as the user would.
    void choose(Choice c);

private:
    QListWidget* m_list;
    Choice m_choice = Later;
};

} // namespace kv::editor
