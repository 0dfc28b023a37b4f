#pragma once
#include "editor/tools/paintcard.h" // ColorButton
#include <QColor>
#include <QDialog>
#include <QPushButton>
#include <QStringList>

class QComboBox;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QToolButton;

namespace kv::editor {


// Whole-number edits of the selection dialogs: the text and the range they must hold. The
// dialogs refuse "OK" while one does not, naming it, instead of failing later on the number.
struct NumberField {
    QLineEdit* edit;
    int lo, hi;
};
// The first field whose text is no whole number in its range, with the message to show.
bool numbersValid(const QList<NumberField>& fields, QString* message);

// A dialog whose "OK" closes it only while its numbers are valid (else the message shows).
class ValidatingDialog : public QDialog {
public:
    using QDialog::QDialog;
    int Tag = 0; // 0 when shown, 1 when closed with "OK"
    virtual bool valuesValid(QString* message) const = 0;
    void accept() override;
};

// "Fill Selection": a colour, a two-colour gradient, or alpha (flat or a gradient).
class TFormFillSelection : public ValidatingDialog {
public:
    explicit TFormFillSelection(QWidget* parent = nullptr);
    QComboBox* ComboBox1;  // Color Fill, Gradient Fill, Alpha Fill
    ColorButton* IEColorButton1;
    ColorButton* GrColor1;
    ColorButton* GrColor2;
    QComboBox* combobox3;  // gradient direction (the sixteen without none)
    QComboBox* ComboBox2;  // alpha gradient: none, horizontal, vertical
    QLineEdit* Edit1;      // start opacity
    QLineEdit* Edit2;      // end opacity
    QLabel* lblEnd;
    QToolButton* btnEnd;
    QStackedWidget* cards;
    bool valuesValid(QString* message) const override;
    void prepare(); // each time it is shown

private:
    void updateEnabled();
};

// "Draw Across Selection": the selection's outline painted as a brush stroke.
class TFormSelectionBorder : public ValidatingDialog {
public:
    explicit TFormSelectionBorder(QWidget* parent = nullptr);
    QComboBox* ComboBox1; // Custom Values, Current Brush
    ColorButton* btnBrushSolidColor;
    QLineEdit* edtBrushHeight;
    QLineEdit* edtBrushFeathering;
    QLineEdit* edtBrushTransparency;
    QComboBox* cmbBrushOperation;
    bool valuesValid(QString* message) const override;
    void prepare();

private:
    void updateEnabled();
    QList<QWidget*> m_custom;
};

} // namespace kv::editor
