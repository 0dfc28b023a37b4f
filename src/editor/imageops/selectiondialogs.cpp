/*
 * Builds the "Fill Selection" and "Draw Across Selection" dialogs and the number checking they
 * share. Both derive from ValidatingDialog, whose accept runs the dialog's valuesValid and, on
 * failure, shows the message and keeps the dialog open; only a valid "OK" sets Tag to 1, and
 * prepare puts it back to 0 before each showing. Number rows pair a line edit with a drop-down
 * that opens the shared track bar over the row's range. Each dialog's updateEnabled disables the
 * widgets its current choice does not use, and disabled edits are then also left out of
 * validation.
 */
#include "editor/imageops/selectiondialogs.h"

#include "editor/services/translation.h"
#include "editor/tools/adjusterpopups.h"

#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace kv::editor {

namespace {
// Creates the button under `name` and gives it its starting colour.
ColorButton* colorButton(const char* name, const QColor& c, QWidget* parent) {
    auto* b = new ColorButton(name, parent);
    b->setColor(c);
    return b;
}
} // namespace

// Walks the fields in order and stops at the first bad one, so only one message is ever produced.
// Both bounds are inclusive: with 0..100, "0" and "100" pass and "101" gives the range message.
bool numbersValid(const QList<NumberField>& fields, QString* message) {
    for (const NumberField& f : fields) {
        // A disabled edit is ignored, e.g. the end opacity while the alpha gradient is "None", so
        // a stale bad value there cannot block "OK".
        if (!f.edit->isEnabled()) continue;
        bool ok = false;
        // Trimmed before parsing, so " 50 " passes, while the message below quotes the text
        // untrimmed; an empty edit fails as not an integer.
        const QString text = f.edit->text().trimmed();
        const int v = text.toInt(&ok);
        if (!ok) {
            if (message) *message = formatS(translate(QStringLiteral("'%s' is not a valid integer value")), {f.edit->text()});
            return false;
        }
        if (v < f.lo || v > f.hi) {
            if (message)
                *message = formatS(translate(QStringLiteral("Specify a value between %s and %s")),
                                   {QString::number(f.lo), QString::number(f.hi)});
            return false;
        }
    }
    return true;
}

namespace {

// Every number edit is 60 pixels wide, so the rows line up.
QLineEdit* numberEdit(const char* name, const QString& text, QWidget* parent) {
    auto* e = new QLineEdit(text, parent);
    e->setObjectName(QLatin1String(name));
    e->setFixedWidth(60);
    return e;
}

// "Label [edit] [v]" with a track-bar drop-down over lo..hi.
QWidget* numberRow(QLineEdit* edit, QLabel* label, int lo, int hi, QToolButton** button = nullptr) {
    auto* row = new QWidget;
    auto* l = new QHBoxLayout(row);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(edit);
    auto* drop = new QToolButton(row);
    drop->setArrowType(Qt::DownArrow);
    drop->setFixedSize(18, 22);
    l->addWidget(drop);
    l->addStretch();
    // The track bar is one shared instance; each press hands it this row's label, button, edit and
    // range, captured by value when the row is built.
    QObject::connect(drop, &QToolButton::pressed, drop, [=] { TFormTrackBar::instance().Display(label, drop, edit, lo, hi); });
    // The caller gets the button back only when it must disable it later, as Fill Selection does
    // for the end opacity.
    if (button) *button = drop;
    return row;
}

QDialogButtonBox* okCancel(QDialog* d) {
    auto* box = new QDialogButtonBox(d);
    box->addButton(translate(QStringLiteral("OK")), QDialogButtonBox::AcceptRole);
    box->addButton(translate(QStringLiteral("Cancel")), QDialogButtonBox::RejectRole);
    // Goes to the virtual accept, so "OK" runs ValidatingDialog::accept and its check rather than
    // closing straight away.
    QObject::connect(box, &QDialogButtonBox::accepted, d, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, d, &QDialog::reject);
    return box;
}

QComboBox* combo(const char* name, const QStringList& english, QWidget* parent) {
    auto* c = new QComboBox(parent);
    c->setObjectName(QLatin1String(name));
    // Items are added in the given order, and the dialogs rely on that order: the indexes tested
    // elsewhere are positions in these lists.
    for (const QString& e : english) c->addItem(translate(e));
    return c;
}

QLabel* label(const char* english, QWidget* parent) { return new QLabel(translate(QLatin1String(english)), parent); }

} // namespace

void ValidatingDialog::accept() {
    QString message;
    // On failure Tag keeps its value and the dialog stays open for the user to correct the field.
    if (!valuesValid(&message)) {
        ShowMessage(message);
        return;
    }
    Tag = 1;
    QDialog::accept();
}

// ---- Fill Selection ------------------------------------------------------------------------------

TFormFillSelection::TFormFillSelection(QWidget* parent) : ValidatingDialog(parent) {
    setObjectName(QStringLiteral("FormFillSelection"));
    setWindowTitle(translate(QStringLiteral("Fill Selection")));
    auto* top = new QVBoxLayout(this);
    auto* typeRow = new QFormLayout;
    ComboBox1 = combo("ComboBox1", {"Color Fill", "Gradient Fill", "Alpha Fill"}, this);
    typeRow->addRow(label("Type:", this), ComboBox1);
    top->addLayout(typeRow);
    // The cards are added in the same order as ComboBox1's items (colour, gradient, alpha), so the
    // combo index selects the card directly.
    cards = new QStackedWidget(this);

    auto* colour = new QWidget;
    auto* cf = new QFormLayout(colour);
    IEColorButton1 = colorButton("IEColorButton1", Qt::black, colour);
    cf->addRow(label("Color:", colour), IEColorButton1);
    cards->addWidget(colour);

    auto* gradient = new QWidget;
    auto* gf = new QFormLayout(gradient);
    GrColor1 = colorButton("GrColor1", Qt::red, gradient);
    GrColor2 = colorButton("GrColor2", Qt::green, gradient);
    combobox3 = combo("combobox3", {"Horizontal", "Vertical", "Horizontal Center", "Vertical Center", "Diagonal",
                                    "Diagonal 2", "Diagonal Center", "Diagonal Center 2", "Left", "Right", "Top",
                                    "Bottom", "Top Left", "Top Right", "Bottom Left", "Bottom Right"},
                      gradient);
    gf->addRow(label("Start Color:", gradient), GrColor1);
    gf->addRow(label("End Color:", gradient), GrColor2);
    gf->addRow(label("Gradient:", gradient), combobox3);
    cards->addWidget(gradient);

    auto* alpha = new QWidget;
    auto* af = new QFormLayout(alpha);
    ComboBox2 = combo("ComboBox2", {"None", "Horizontal", "Vertical"}, alpha);
    Edit1 = numberEdit("Edit1", QStringLiteral("100"), alpha);
    Edit2 = numberEdit("Edit2", QStringLiteral("0"), alpha);
    auto* lblStart = label("Start Opacity:", alpha);
    lblEnd = label("End Opacity:", alpha);
    af->addRow(label("Gradient:", alpha), ComboBox2);
    af->addRow(lblStart, numberRow(Edit1, lblStart, 0, 100));
    af->addRow(lblEnd, numberRow(Edit2, lblEnd, 0, 100, &btnEnd));
    cards->addWidget(alpha);

    top->addWidget(cards);
    top->addWidget(okCancel(this));
    // The index is clamped because a combo with no current item reports -1, which is no card.
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, [this](int i) { cards->setCurrentIndex(std::max(0, i)); });
    connect(ComboBox2, &QComboBox::currentIndexChanged, this, [this] { updateEnabled(); });
    // Run once so the starting state ("None") already has the end-opacity label, edit and button
    // disabled.
    updateEnabled();
}

void TFormFillSelection::updateEnabled() {
    // Index 1 or 2 is a horizontal or vertical alpha gradient, the only cases that use an end
    // opacity.
    const bool gradient = ComboBox2->currentIndex() > 0;
    lblEnd->setEnabled(gradient);
    Edit2->setEnabled(gradient);
    btnEnd->setEnabled(gradient);
}

void TFormFillSelection::prepare() {
    Tag = 0;
    // Syncs the shown card with the combo each time, in case the two differ before the dialog
    // opens.
    cards->setCurrentIndex(std::max(0, ComboBox1->currentIndex()));
}

bool TFormFillSelection::valuesValid(QString* message) const {
    // Only "Alpha Fill" (index 2) has number edits; the colour and gradient fills always pass.
    if (ComboBox1->currentIndex() != 2) return true;
    return numbersValid({{Edit1, 0, 100}, {Edit2, 0, 100}}, message);
}


// ---- Draw Across Selection -----------------------------------------------------------------------

TFormSelectionBorder::TFormSelectionBorder(QWidget* parent) : ValidatingDialog(parent) {
    setObjectName(QStringLiteral("FormSelectionBorder"));
    setWindowTitle(translate(QStringLiteral("Draw Across Selection")));
    auto* top = new QVBoxLayout(this);
    auto* f = new QFormLayout;
    ComboBox1 = combo("ComboBox1", {"Custom Values", "Current Brush"}, this);
    f->addRow(label("Type:", this), ComboBox1);
    btnBrushSolidColor = colorButton("btnBrushSolidColor", Qt::black, this);
    btnBrushSolidColor->setObjectName(QStringLiteral("btnBrushSolidColor"));
    edtBrushHeight = numberEdit("edtBrushHeight", QStringLiteral("10"), this);
    edtBrushFeathering = numberEdit("edtBrushFeathering", QStringLiteral("0"), this);
    edtBrushTransparency = numberEdit("edtBrushTransparency", QStringLiteral("100"), this);
    cmbBrushOperation = combo("cmbBrushOperation", brushOperationCaptions(), this);
    auto* lColour = label("Color:", this);
    auto* lSize = label("Size:", this);
    auto* lFeather = label("Feathering:", this);
    auto* lOpacity = label("Opacity:", this);
    auto* lOperation = label("Operation:", this);
    // The track bars span 0..100, 0..50 and 0..100, while valuesValid accepts typed sizes up to
    // 100000 and feathering up to 10000.
    QWidget* size = numberRow(edtBrushHeight, lSize, 0, 100);
    QWidget* feather = numberRow(edtBrushFeathering, lFeather, 0, 50);
    QWidget* opacity = numberRow(edtBrushTransparency, lOpacity, 0, 100);
    f->addRow(lColour, btnBrushSolidColor);
    f->addRow(lSize, size);
    f->addRow(lFeather, feather);
    f->addRow(lOpacity, opacity);
    f->addRow(lOperation, cmbBrushOperation);
    top->addLayout(f);
    top->addWidget(okCancel(this));
    // Every row the "Custom Values" choice uses, labels included, so they are switched together.
    m_custom = {lColour, btnBrushSolidColor, lSize, size, lFeather, feather, lOpacity, opacity, lOperation, cmbBrushOperation};
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, [this] { updateEnabled(); });
    updateEnabled();
}

void TFormSelectionBorder::updateEnabled() {
    // Index 0 is "Custom Values"; with "Current Brush" all these rows are disabled.
    for (QWidget* w : m_custom) w->setEnabled(ComboBox1->currentIndex() == 0);
}

void TFormSelectionBorder::prepare() { Tag = 0; }

bool TFormSelectionBorder::valuesValid(QString* message) const {
    // "Current Brush" has no edits of its own to check.
    if (ComboBox1->currentIndex() != 0) return true;
    return numbersValid({{edtBrushHeight, 0, 100000}, {edtBrushFeathering, 0, 10000}, {edtBrushTransparency, 0, 100}},
                        message);
}


} // namespace kv::editor
