#pragma once
// AI presets: one text file per category (the object the service must find), one recolouring
// instruction per line; the "Apply Preset" submenu built from them and the dialogs that edit them.
#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>

class QLabel;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QPushButton;

namespace kv::editor {

// A category name may not hold any of < > : " / \ | ? * (it becomes a file name).
bool isValidAICategoryName(const QString& name);
// "The name cannot contain the following characters:" and the nine characters.
QString invalidAICategoryNameMessage();

// Lines of a preset file: a byte-order mark selects the encoding, otherwise UTF-8 (the
// system's code page here). Line ends CR LF or LF.
QStringList readAIPresetLines(const QString& path);
// Writes the lines (UTF-8, CR LF); false when the file cannot be written.
bool writeAIPresetLines(const QString& path, const QStringList& lines);

struct AIPresetCategory {
    QString name;        // file name without ".txt"
    QStringList presets; // non-blank lines as written
};
// Categories of the folder with at least one non-blank line, sorted by name.
QList<AIPresetCategory> loadAIPresetCategories(const QString& folder);
// Every category file of the folder (empty ones too), sorted by name.
QStringList aiPresetCategoryNames(const QString& folder);

// Fills `menu`: one submenu per category holding one action per preset (caption = the line,
// tool tip and status tip = the category), then a separator and `editAction`.
// `execute(category, preset)` runs when a preset is chosen.
void UpdateAIPresetsListInMenu(QMenu* menu, const QString& folder, QAction* editAction,
                               const std::function<void(const QString&, const QString&)>& execute);

// "AI Presets": the presets of one category, one per line.
class TformAIPresetContent : public QDialog {
    Q_OBJECT
public:
    explicit TformAIPresetContent(const QString& category, QWidget* parent = nullptr);
    QString strCurrAICategoryName;
    QLabel* Label1 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
    QStringList lines() const;
    void setLines(const QStringList& lines);
};

// "AI Presets Editor": add, remove, edit and rename the category files of the folder.
class TFormAIPresetsEditor : public QDialog {
    Q_OBJECT
public:
    explicit TFormAIPresetsEditor(const QString& folder, QWidget* parent = nullptr);

    QLabel* Label1 = nullptr;
    QListWidget* lbPresetNames = nullptr;
    QPushButton* btnAdd = nullptr;
    QPushButton* btnRemove = nullptr;
    QPushButton* btnEdit = nullptr;
    QPushButton* btnRename = nullptr;
    QPushButton* btnClose = nullptr;

    void FormShow();
    void btnAddClick();
    void btnRemoveClick();
    void btnEditClick();
    void btnRenameClick();

private:
    void updateButtons();
    QString fileOf(const QString& name) const;
    QString selectedName() const;
    // Asks for a category name; empty when cancelled or refused (the warning was shown).
    QString askName(const QString& caption, const QString& prefill);
    QString m_folder;
};

} // namespace kv::editor
