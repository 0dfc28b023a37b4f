#pragma once
#include <QColor>
#include <QPushButton>
#include <QStringList>
#include <functional>

class QLineEdit;

namespace kv::editor {

// A button showing a colour; a click asks for another one (through the Prompts service) and,
// when one is chosen, shows it and runs `changed`.
class ColorButton : public QPushButton {
public:
    ColorButton(const char* name, QWidget* parent);
    QColor color() const { return m_color; }
    void setColor(const QColor& c); // shows it, runs nothing
    std::function<void()> changed;

private:
    void choose();
    QColor m_color = Qt::white;
};

// Stores a valid edit value into `field`; true when it did.
bool storeValid(QLineEdit* edit, qint64 lo, qint64 hi, int& field);

// The brush operation list, item i being blend operation i.
const QStringList& brushOperationCaptions();

// Round(percent x 255 / 100): how option percentages reach the painting objects.
int percentTo255(int percent);

} // namespace kv::editor
