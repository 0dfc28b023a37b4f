#pragma once
#include <QImage>
#include <QList>
#include <QObject>
#include <QStringList>
#include <functional>

class QAction;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QToolButton;
class QWidget;

namespace kv::editor {

class TCloseTabSheet;
class TQuintelMainForm;
class VersionView;

// The versions ("variants") panel of the active tab: the list with thumbnails, the main version
// in bold, and duplicating, removing, promoting and renaming versions.
class TVersionsPanel : public QObject {
    Q_OBJECT
public:
    static constexpr int kItemHeight = 36;

    TVersionsPanel(TQuintelMainForm& form, QWidget* host);
    ~TVersionsPanel() override;

    QListWidget* lbVersions = nullptr;
    QLabel* lblNoVariants = nullptr;
    QLineEdit* Edit1 = nullptr;
    QToolButton* btAddVersion = nullptr;
    QToolButton* btnRemoveVersion = nullptr;
    QToolButton* btnSetAsMainVersion = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* miDuplicateVersion = nullptr;
    QAction* miAddVersionsUsingPresets = nullptr;
    QAction* miSetAsDefault = nullptr;
    QAction* miRemoveVersion = nullptr;
    QAction* miRenameVersion = nullptr;

    QList<QImage> VersionImages; // thumbnails, one per list row
    int PreviouslbVersionsItemIndex = -1;
    int LeftPosForEdit = 0;

    // The "New Name" input box; tests replace it. Returns false when cancelled.
    std::function<bool(const QString& title, const QString& prompt, QString& value)> inputQuery;

    // First "Copy n of <source>" that is not in `taken`.
    static QString duplicateName(const QString& source, const QStringList& taken);
    enum class RenameCheck { Unchanged, Taken, Allowed };
    // A typed name against the tab's names: the same text changes nothing; a name already there
    // in any letter case (the version's own old name included) is refused.
    static RenameCheck checkRename(const QString& oldName, const QString& typed, const QStringList& names);

    void lbVersionsUpdate();
    // Shows the selected version; `fromUser` is false for calls from code (no inline rename).
    void lbVersionsClick(bool fromUser);
    VersionView* btAddVersionClick(); // returns the new version
    void btnRemoveVersionClick();
    void btnSetAsMainVersionClick();
    void miRenameVersionClick();
    // Enter or Esc in the inline rename edit.
    void Edit1KeyPress(int key);
    void UpdateLabelNoVariants();
    // The configuration every version made after its tab gets (duplicates, presets).
    void configureVersionView(VersionView* view, const VersionView* like);

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    TCloseTabSheet* activeTab() const;
    QStringList listNames() const;
    // Applies a typed name to the selected version; true when it was applied or unchanged.
    void renameSelected(const QString& typed);
    void updateButtons();
    TQuintelMainForm& m_form;
};

} // namespace kv::editor
