#pragma once
#include "editor/files/exportsize.h"
#include "imaging/io/writeparams.h"

#include <QDialog>
#include <QString>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace kv::widgets {
class FolderTree;
}

namespace kv::editor {

// What the output folder dialog is shown for.
enum class OutputDialogMode { SaveAs, ExportAs, SaveAll, ExportAll };

// The output folder dialog of Save As, Save All to Folder, Export As and Export All to Folder:
// folder, file name, format, what to export and at which size. The caller configure()s it,
// shows it through Prompts::execDialog and, when Tag is 1, reads the answer.
class TFormFolderAndFormatSelection : public QDialog {
    Q_OBJECT
public:
    explicit TFormFolderAndFormatSelection(QWidget* parent = nullptr);

    // Prepares the dialog for `mode`. `documentFileName` (a path or a bare name) prefills the
    // file name in the single-document modes; `activeWidth` x `activeHeight` is the active
    // version's size; the export parameters start as the active version's `activeParams`
    // and are then loaded from `formatParamsPath` when that file exists; `recentFolder` is
    // selected when it still exists; `recentExtension` (".jpg") picks the export format, the
    // first one when no item has it.
    void configure(OutputDialogMode mode, const QString& documentFileName, int activeWidth,
                   int activeHeight, const QString& formatParamsPath, const QString& recentFolder,
                   const QString& recentExtension,
                   const kv::imaging::WriteParams& activeParams = {});

    // ---- the answer ----------------------------------------------------------------------
    // The selected folder, always ending in "/" so that a file name can be appended.
    QString folder() const;
    // The file name without its extension; empty in the Save All and Export All modes.
    QString fileBase() const;
    // ".kvlo" for Save As and Save All, else the chosen format's extension (".jpg").
    QString chosenExtension() const;
    bool keepBoth() const;
    bool exportDefault() const;
    bool exportOthers() const;
    // Width and height are 0 when their edits do not hold a number.
    ExportSizeOptions sizeOptions() const;
    const kv::imaging::WriteParams& writeParams() const { return ImageEnIO1; }
    OutputDialogMode mode() const { return m_mode; }

    // The image formats offered for export, in list order, and the extension of such an item:
    // the text between its first "*" and the following ")", lower-cased.
    static QStringList imageFormatItems();
    static QString extensionOfItem(const QString& item);
    // The single native item: ".KVLO - Kavelio".
    static QString nativeFormatItem();
    // `name` without its extension (the text from the last "." of the file name on).
    static QString withoutExtension(const QString& name);

    // ---- components ----------------------------------------------------------------------
    kv::widgets::FolderTree* IEFolderTree1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QWidget* PanFileName = nullptr;
    QLabel* LbFileName = nullptr;
    QLineEdit* EdFileName = nullptr;
    QWidget* PanFormat = nullptr;
    QLabel* LbFormat = nullptr;
    QComboBox* cmbImageFormats = nullptr;
    QComboBox* cmbNativeFormat = nullptr;
    QWidget* PanParameters = nullptr;
    QLabel* LbWhatToExport = nullptr;
    QCheckBox* ChDefaultVariants = nullptr;
    QCheckBox* ChOtherVariants = nullptr;
    QLabel* LbSize = nullptr;
    QCheckBox* chSizeDontChange = nullptr;
    QLabel* LbWidth = nullptr;
    QLineEdit* EdWidth = nullptr;
    QLabel* LbHeight = nullptr;
    QLineEdit* EdHeight = nullptr;
    QToolButton* btnLink = nullptr;
    QComboBox* cmbSizeType = nullptr; // 0 "px", 1 "%"
    QPushButton* btParameters = nullptr;
    QWidget* Panel3 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QPushButton* Button2 = nullptr; // OK
    QPushButton* Button3 = nullptr; // Cancel
    QPushButton* btNewFolder = nullptr;
    QPushButton* btRenameFolder = nullptr;

    // ---- fields --------------------------------------------------------------------------
    // The export-format parameters (what the image I/O component of the export holds).
    kv::imaging::WriteParams ImageEnIO1;
    bool SkipChanges = false;
    int ActualBitmapWidth = 0;
    int ActualBitmapHeight = 0;
    int Tag = 0; // 0 when shown, 1 after OK

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void UpdateOKButton();
    void UpdateFolderButtons();
    void UpdateParametersButton();
    void UpdateSizeControls();
    void IEFolderTree1Change(const QString& path);
    void EdWidthChange();
    void EdHeightChange();
    // With the link down, `other` follows `edited`: the same text in per cent, the value keeping
    // `from`:`to` in pixels.
    void LinkedEditChange(QLineEdit* edited, QLineEdit* other, int from, int to);
    void btnLinkClick();
    void cmbSizeTypeChange();
    void Button2Click();
    void btParametersClick();
    void btNewFolderClick();
    void btRenameFolderClick();
    // A folder name the user typed: false (after saying why) when it cannot be used in
    // `parent`.
    bool acceptableFolderName(const QString& parent, const QString& name) const;

    OutputDialogMode m_mode = OutputDialogMode::SaveAs;
};

} // namespace kv::editor
