#pragma once
#include <QDialog>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace kv::editor {

// "Convert to Black and White": threshold (a value, or Auto) or ordered dithering. Made for
// each use, so it always opens with its defaults: Threshold, an empty value, Auto up.
class TfrmConvertBW : public QDialog {
    Q_OBJECT
public:
    explicit TfrmConvertBW(QWidget* parent = nullptr);

    QGroupBox* rgDithering = nullptr;
    QRadioButton* rbThreshold = nullptr; // index 0
    QRadioButton* rbOrdered = nullptr;   // index 1
    QGroupBox* gbThresholdOptions = nullptr;
    QLabel* lblThreshold = nullptr;
    QLineEdit* edThreshold = nullptr;
    QPushButton* btnAuto = nullptr; // a toggle
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

    int ditheringIndex() const;
    bool ordered() const { return ditheringIndex() == 1; }
    // -1 when Auto is down, else the integer in the edit, 0 when it holds no integer.
    int threshold() const;

private:
    void updateEnabled();
};

} // namespace kv::editor
