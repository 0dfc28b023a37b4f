#pragma once
#include <QObject>
#include <QPointer>
#include <QStringList>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QStackedWidget;
class QToolButton;
class QWidget;

namespace kv::imaging { class Version; }
namespace kv::widgets { class LayerList; }

namespace kv::editor {

class EditorContext;
class TLayerCommands;

// The layer panel beside the documents: the layer list of the shown version, the opacity edit
// with its drop-down track bar, the blend operation (or the Unlock card for the background)
// and the add, remove, group, ungroup and lock buttons.
class TLayerPanel : public QObject {
    Q_OBJECT
public:
    TLayerPanel(EditorContext& form, TLayerCommands& commands, QWidget* host);
    ~TLayerPanel() override;

    // The 44 captions of the operation combo; the item index is the blend operation's ordinal.
    static const QStringList& operationCaptions();

    widgets::LayerList* ImageEnLayerMView1 = nullptr;
    QLabel* lblNoLayers = nullptr;
    QLabel* lbOpacity = nullptr;
    QLineEdit* edOpacity = nullptr;
    QToolButton* SpeedButton56 = nullptr;
    QFrame* opacityPopup = nullptr; // the drop-down track bar
    QSlider* opacityTrackBar = nullptr;
    QStackedWidget* CardPanel1 = nullptr;
    QWidget* CardLayerOperationAndLock = nullptr;
    QWidget* CardConvertBackgroundToLayer = nullptr;
    QComboBox* cmbOperation = nullptr;
    QPushButton* btnConvertBackgroundToLayer = nullptr;
    QToolButton* btnLayerAdd = nullptr;
    QToolButton* btnLayerRemove = nullptr;
    QToolButton* btnLayerGroup = nullptr;
    QToolButton* btnLayerUngroup = nullptr;
    QToolButton* btnLayerDuplicate = nullptr;
    QToolButton* btnLock = nullptr;

    bool SkipChangeEvent = false;

    // Follows the shown version (the shell calls it on every refresh; cheap when unchanged).
    void syncWithActiveView();
    imaging::Version* version() const { return m_version; }

    void UpdateOperationAndOpacityControls();
    void UpdateLabelNoLayers();
    void edOpacityChange();
    void cmbOperationChange();
    void btnLockClick();
    // The face the lock button shows: "lock" (current layer unlocked) or "unlock".
    QString lockFace() const { return m_lockFace; }
    // The texts drawn by the list, after a language change.
    void retranslate();

private:
    void bind(imaging::Version* v);
    void applySelection(const std::vector<bool>& flags, int current);
    void toggleVisibility(int layerIndex);
    void showOpacityPopup();
    EditorContext& m_form;
    TLayerCommands& m_commands;
    QPointer<imaging::Version> m_version;
    QString m_lockFace = QStringLiteral("lock");
};

} // namespace kv::editor
