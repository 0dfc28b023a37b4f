/*
 * Builds tool option cards and checks their numeric edits. CardBuilder appends labelled rows,
 * checks, combos, labels and buttons to the card's vertical layout, binds each caption through the
 * context so it follows the translation, and routes each widget's signal to a handler.
 * ValueIsValid stores a clamped correction as a dynamic property when the text is out of range,
 * and an event filter on every numeric edit has NumericEditExit write that correction into the
 * edit when focus leaves. followEnabled mirrors a command's enabled state onto a control.
 */
#include "editor/tools/optioncontrols.h"

#include "editor/services/editorcontext.h"
#include "editor/services/translation.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace kv::editor {

namespace {
// Dynamic property holding the bound to snap back to; an invalid QVariant means no correction is
// pending.
constexpr char kCorrection[] = "kvPendingCorrection";

// Focus leaving a numeric option edit applies its pending correction.
class ExitFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::FocusOut)
            if (auto* edit = qobject_cast<QLineEdit*>(o)) NumericEditExit(edit);
        // Returns false so the focus-out event still reaches the edit.
        return false;
    }
};
} // namespace

bool ValueIsValid(QLineEdit* edit, qint64 RangeStart, qint64 RangeEnd) {
    // The previous correction is cleared first, so valid or unparsable text never leaves a stale
    // one behind.
    edit->setProperty(kCorrection, QVariant());
    const QString text = edit->text().trimmed();
    // Empty text and a lone minus sign fail without a correction, so a half-typed negative number
    // is left alone.
    if (text.isEmpty() || text == QLatin1String("-")) return false;
    bool ok = false;
    const qint64 v = text.toLongLong(&ok);
    if (!ok) return false;
    // Example: with range 5..100, "3" stores 5 and "250" stores 100; both return false, so callers
    // skip the value.
    if (v < RangeStart) {
        edit->setProperty(kCorrection, RangeStart);
        return false;
    }
    if (v > RangeEnd) {
        edit->setProperty(kCorrection, RangeEnd);
        return false;
    }
    return true;
}

bool hasPendingCorrection(const QLineEdit* edit) { return edit->property(kCorrection).isValid(); }

void NumericEditExit(QLineEdit* edit) {
    const QVariant c = edit->property(kCorrection);
    if (!c.isValid()) return;
    // For edits made by numericEdit, setText fires textChanged, so the handler runs again and now
    // sees an in-range value.
    edit->setText(QString::number(c.toLongLong()));
    edit->setProperty(kCorrection, QVariant());
}

void followEnabled(QWidget* control, QAction* command) {
    // Sets the state once now and then again on every QAction::changed, which also fires on
    // enabled changes.
    control->setEnabled(command->isEnabled());
    QObject::connect(command, &QAction::changed, control, [control, command] { control->setEnabled(command->isEnabled()); });
}

CardBuilder::CardBuilder(EditorContext& context, QWidget* card)
    : m_context(context), m_card(card), m_layout(qobject_cast<QVBoxLayout*>(card->layout())) {
    // When the card has no vertical layout, a new one is made with 8-pixel margins and 6-pixel
    // spacing.
    if (!m_layout) {
        m_layout = new QVBoxLayout(card);
        m_layout->setContentsMargins(8, 8, 8, 8);
        m_layout->setSpacing(6);
    }
}

QLineEdit* CardBuilder::numericEdit(const char* name, QWidget* parent, const std::function<void()>& onChange) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setFixedWidth(58);
    e->setAlignment(Qt::AlignRight);
    // The filter is parented to the edit, so it is deleted along with it.
    e->installEventFilter(new ExitFilter(e));
    // Every text change, whether typed or set by code, runs the handler.
    QObject::connect(e, &QLineEdit::textChanged, e, [onChange] { onChange(); });
    return e;
}

QToolButton* CardBuilder::dropDownButton(const char* name, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setArrowType(Qt::DownArrow);
    b->setAutoRaise(true);
    b->setFixedSize(18, 22);
    return b;
}

QHBoxLayout* CardBuilder::labelledRow(const QString& english, QLabel*& label) {
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    label = new QLabel(m_card);
    m_context.bindText(label, english);
    // Stretch factor 1 lets the label take the spare width, which pushes the edits to the right.
    row->addWidget(label, 1);
    m_layout->addLayout(row);
    return row;
}

CardBuilder::NumericRow CardBuilder::numeric(const QString& english, const char* editName, const char* dropName,
                                             const std::function<void()>& onChange) {
    NumericRow r;
    QHBoxLayout* row = labelledRow(english, r.label);
    r.edit = numericEdit(editName, m_card, onChange);
    row->addWidget(r.edit);
    // A null dropName gives a row without a drop-down button.
    if (dropName) {
        r.dropDown = dropDownButton(dropName, m_card);
        row->addWidget(r.dropDown);
    }
    return r;
}

CardBuilder::NumericRow CardBuilder::size(const QString& english, const char* widthName, const char* heightName,
                                          const char* dropName, const std::function<void()>& onChange) {
    NumericRow r;
    QHBoxLayout* row = labelledRow(english, r.label);
    r.edit = numericEdit(widthName, m_card, onChange);
    // Width and height share one handler; the height edit is returned in r.second.
    r.second = numericEdit(heightName, m_card, onChange);
    r.edit->setFixedWidth(48);
    r.second->setFixedWidth(48);
    row->addWidget(r.edit);
    row->addWidget(new QLabel(QStringLiteral("x"), m_card));
    row->addWidget(r.second);
    r.dropDown = dropDownButton(dropName, m_card);
    row->addWidget(r.dropDown);
    return r;
}

QCheckBox* CardBuilder::check(const char* name, const QString& english, const std::function<void()>& onClick) {
    auto* c = new QCheckBox(m_card);
    c->setObjectName(QLatin1String(name));
    m_context.bindText(c, english);
    QObject::connect(c, &QCheckBox::toggled, c, [onClick] { onClick(); });
    m_layout->addWidget(c);
    return c;
}

QComboBox* CardBuilder::combo(const QString& english, const char* name, const QStringList& englishItems,
                              const std::function<void()>& onChange) {
    auto* label = new QLabel(m_card);
    m_context.bindText(label, english);
    auto* c = new QComboBox(m_card);
    c->setObjectName(QLatin1String(name));
    // Each item shows the translated text but keeps the English caption as item data, so code can
    // match items in any language.
    for (const QString& item : englishItems) c->addItem(translate(item), item);
    QObject::connect(c, &QComboBox::currentIndexChanged, c, [onChange] { onChange(); });
    m_layout->addWidget(label);
    m_layout->addWidget(c);
    // Combos and labels update m_lastLabel; checks, buttons and numeric rows do not.
    m_lastLabel = label;
    return c;
}

QLabel* CardBuilder::label(const QString& english) {
    auto* l = new QLabel(m_card);
    m_context.bindText(l, english);
    m_layout->addWidget(l);
    m_lastLabel = l;
    return l;
}

void CardBuilder::widget(QWidget* w) { m_layout->addWidget(w); }

QPushButton* CardBuilder::button(const char* name, const QString& english, const std::function<void()>& onClick) {
    auto* b = new QPushButton(m_card);
    b->setObjectName(QLatin1String(name));
    m_context.bindText(b, english);
    QObject::connect(b, &QPushButton::clicked, b, [onClick] { onClick(); });
    m_layout->addWidget(b);
    return b;
}

void CardBuilder::spacing(int pixels) { m_layout->addSpacing(pixels); }

// Call this after the last row: the stretch keeps the rows at the top, and anything added
// afterwards lands below it.
void CardBuilder::finish() { m_layout->addStretch(1); }

} // namespace kv::editor
