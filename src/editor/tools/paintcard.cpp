/*
 * Shared helpers for the painting tools' option cards: a button that shows a colour swatch, a
 * checked copy of an edit's value into a setting, the blend operation captions and the
 * percent-to-byte conversion. ColorButton keeps its colour in m_color and shows it as a 48x14
 * icon. Only a confirmed pick in its dialog runs `changed`, so setColor never triggers it.
 */
#include "editor/tools/paintcard.h"

#include "editor/services/prompts.h"
#include "editor/tools/optioncontrols.h"

#include <QColorDialog>
#include <QLineEdit>
#include <QPixmap>
#include <cmath>

namespace kv::editor {

ColorButton::ColorButton(const char* name, QWidget* parent) : QPushButton(parent) {
    setObjectName(QLatin1String(name));
    setFixedHeight(24);
    setIconSize(QSize(48, 14));
    // Paints the first swatch from m_color, which is white until setColor is called.
    setColor(m_color);
    connect(this, &QPushButton::clicked, this, [this] { choose(); });
}

void ColorButton::setColor(const QColor& c) {
    m_color = c;
    QPixmap swatch(48, 14);
    swatch.fill(c);
    setIcon(QIcon(swatch));
}

void ColorButton::choose() {
    QColorDialog dlg(m_color, window());
    dlg.setObjectName(QStringLiteral("ColorDialog"));
    // A cancelled dialog or an invalid colour leaves the colour as it was and runs nothing.
    if (Prompts::instance().execDialog(dlg) != QDialog::Accepted || !dlg.selectedColor().isValid()) return;
    setColor(dlg.selectedColor());
    if (changed) changed();
}

bool storeValid(QLineEdit* edit, qint64 lo, qint64 hi, int& field) {
    if (!edit || !ValueIsValid(edit, lo, hi)) return false;
    // Reached only after ValueIsValid accepted the text; on a false return `field` keeps its
    // previous value.
    field = edit->text().trimmed().toInt();
    return true;
}

const QStringList& brushOperationCaptions() {
    static const QStringList names = {
        "Normal", "Add", "Sub", "Div", "Mul", "OR", "AND", "XOR", "MAX", "MIN", "Average", "Screen", "Negation",
        "Exclusion", "Overlay", "HardLight", "SoftLight", "XFader", "ColorEdge", "ColorBurn", "InverseColorDodge",
        "InverseColorBurn", "SoftDodge", "SoftBurn", "Reflect", "Glow", "Freeze", "Eat", "Subtractive",
        "Interpolation", "Stamp", "Red", "Green", "Blue", "Hue", "Saturation", "Color", "Luminosity"};
    return names;
}

// For example, 50 gives 127.5, which rounds to 128; 10 gives 26; 100 gives 255.
int percentTo255(int percent) { return int(std::lround(percent * 255.0 / 100.0)); }

} // namespace kv::editor
