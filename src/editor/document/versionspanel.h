#pragma once
#include <QImage>
#include <QList>
#include <QObject>
#include <QStringList>
#include <functional>

#include "imaging/document/document.h"

class QAction;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QToolButton;
class QWidget;

namespace kv::editor {

class EditorContext;
class VersionView;

// The versions ("variants") panel of the active tab: the list with thumbnails, the main version
// in bold, and duplicating, removing, promoting and renaming versions.
class TVersionsPanel : public QObject {
    Q_OBJECT
public:
    static constexpr int kItemHeight = 36;

    TVersionsPanel(EditorContext& form, QWidget* host);
    ~TVersionsPanel() override;

    QListWidget* lbVersions = nullptr;
    QLabel* lblNoVariants = nullptr;
    QLineEdit* Edit1 = nullptr;
    QToolButton* btAddVersion = nullptr;
    QToolButton* btnRemoveVersion = nullptr;
    QToolButton* btnSetAsMainVersion = nullptr;
    QToolButton* btnCreateVersionsUsingPresets = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* miDuplicateVersion = nullptr;
    QAction* miAddVersionsUsingPresets = nullptr;
    QAction* miSetAsDefault = nullptr;
    QAction* miRemoveVersion = nullptr;
    QAction* miRenameVersion = nullptr;

    QList<QImage> VersionImages; // thumbnails, one per list row
    int PreviouslbVersionsItemIndex = -1;
    int LeftPosForEdit = 0;

    // First "Copy n of <source>" (translated) that is not in `taken`.
    static QString duplicateName(const QString& source, const QStringList& taken);
    using RenameCheck = imaging::Document::RenameCheck;
    static RenameCheck checkRename(const QString& oldName, const QString& typed, const QStringList& names) {
        return imaging::Document::checkRename(oldName, typed, names);
    }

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

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    imaging::Document* activeDocument() const;
    imaging::Version* selectedVersion() const; // the highlighted row's version
    // Applies a typed name to the selected version; true when it was applied or unchanged.
    void renameSelected(const QString& typed);
    void updateButtons();
    bool m_keyMoves = false; // a key press is moving the highlight
    EditorContext& m_form;
};

} // namespace kv::editor
