/*
 * Builds a fixed-size dialog whose stacked cards each gather the input of one AI command (recolor,
 * replace by description, replace selection, replace background, outpaint offsets, upscale type),
 * plus a progress card with a read-only log. The caller picks a card with activateCard before
 * calling showModal. showModal resets every card through FormShow, runs the dialog, then FormClose
 * stops the timer and, for an unconfirmed outpaint, zeroes the offsets. tag becomes 1 only through
 * btGoClick after validate passes, or through TimerCheckResultTimer while m_open is set. Outpaint
 * edits report per-side differences to onOffsetsChanged, with PrevAdd* holding the last reported
 * totals and SkipChange muting programmatic resets.
 */
#include "editor/ai/aiprogressdialog.h"

#include "editor/services/prompts.h"
#include "editor/services/translation.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace kv::editor {

namespace {

// The leading newline puts the English-only warning on its own line below whatever prompt it is
// appended to.
QString note() { return QLatin1Char('\n') + translate(QStringLiteral("Only English language accepted!")); }

QLabel* label(const char* name, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setWordWrap(true);
    return l;
}

QPlainTextEdit* memo(const char* name, QWidget* parent) {
    auto* m = new QPlainTextEdit(parent);
    m->setObjectName(QLatin1String(name));
    m->setTabChangesFocus(true);
    return m;
}

QWidget* card(const char* name, QStackedWidget* stack) {
    auto* w = new QWidget(stack);
    w->setObjectName(QLatin1String(name));
    new QVBoxLayout(w);
    stack->addWidget(w);
    return w;
}

void add(QWidget* card, QWidget* child, int stretch = 0) {
    static_cast<QVBoxLayout*>(card->layout())->addWidget(child, stretch);
}

// Upscale choices: the combo's items are the service's names, never translated.
const char* const kUpscaleDescriptions[] = {"Preserve the image integrity with minimal modifications",
                                            "Apply significant reinterpretation for good quality",
                                            "Process image quickly"};

} // namespace

TFormAIProgress::TFormAIProgress(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FormAIProgress"));
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto* v = new QVBoxLayout(this);
    cards = new QStackedWidget(this);
    cards->setObjectName(QStringLiteral("PageControl1"));
    v->addWidget(cards, 1);

    CardRecolor = card("CardRecolor", cards);
    lblRecolor = label("lblRecolor", CardRecolor);
    Memo2 = memo("Memo2", CardRecolor);
    Label5 = label("Label5", CardRecolor);
    Memo3 = memo("Memo3", CardRecolor);
    // The two-memo cards add every widget with stretch 0, while the single-memo cards below give
    // their memo stretch 1 so it fills the rest of the card.
    for (QWidget* w : {(QWidget*)lblRecolor, (QWidget*)Memo2, (QWidget*)Label5, (QWidget*)Memo3}) add(CardRecolor, w);

    CardReplaceByDescription = card("CardReplaceByDescription", cards);
    lblReplaceByDescription = label("lblReplaceByDescription", CardReplaceByDescription);
    Memo4 = memo("Memo4", CardReplaceByDescription);
    Label6 = label("Label6", CardReplaceByDescription);
    Memo5 = memo("Memo5", CardReplaceByDescription);
    for (QWidget* w : {(QWidget*)lblReplaceByDescription, (QWidget*)Memo4, (QWidget*)Label6, (QWidget*)Memo5})
        add(CardReplaceByDescription, w);

    CardReplaceSelection = card("CardReplaceSelection", cards);
    lblReplaceSelection = label("lblReplaceSelection", CardReplaceSelection);
    Memo6 = memo("Memo6", CardReplaceSelection);
    add(CardReplaceSelection, lblReplaceSelection);
    add(CardReplaceSelection, Memo6, 1);

    CardReplaceBackground = card("CardReplaceBackground", cards);
    lblReplaceBackground = label("lblReplaceBackground", CardReplaceBackground);
    Memo7 = memo("Memo7", CardReplaceBackground);
    add(CardReplaceBackground, lblReplaceBackground);
    add(CardReplaceBackground, Memo7, 1);

    CardOutpaint = card("CardOutpaint", cards);
    lblOutpaint = label("lblOutpaint", CardOutpaint);
    add(CardOutpaint, lblOutpaint);
    auto* grid = new QGridLayout;
    // Every offset edit starts at "0" and calls edOffsetChange on each text change, so the
    // outpaint preview follows the typed values as they are typed.
    auto edit = [&](const char* name) {
        auto* e = new QLineEdit(QStringLiteral("0"), CardOutpaint);
        e->setObjectName(QLatin1String(name));
        e->setMaximumWidth(90);
        connect(e, &QLineEdit::textChanged, this, &TFormAIProgress::edOffsetChange);
        return e;
    };
    lblLeft = label("lblLeft", CardOutpaint);
    lblTop = label("lblTop", CardOutpaint);
    lblRight = label("lblRight", CardOutpaint);
    lblBottom = label("lblBottom", CardOutpaint);
    edLeft = edit("edLeft");
    edTop = edit("edTop");
    edRight = edit("edRight");
    edBottom = edit("edBottom");
    grid->addWidget(lblLeft, 0, 0);
    grid->addWidget(edLeft, 0, 1);
    grid->addWidget(lblTop, 1, 0);
    grid->addWidget(edTop, 1, 1);
    grid->addWidget(lblRight, 2, 0);
    grid->addWidget(edRight, 2, 1);
    grid->addWidget(lblBottom, 3, 0);
    grid->addWidget(edBottom, 3, 1);
    grid->setColumnStretch(2, 1);
    static_cast<QVBoxLayout*>(CardOutpaint->layout())->addLayout(grid);
    static_cast<QVBoxLayout*>(CardOutpaint->layout())->addStretch();

    CardUpscale = card("CardUpscale", cards);
    lblUpscale = label("lblUpscale", CardUpscale);
    auto* typeRow = new QHBoxLayout;
    lblType = label("lblType", CardUpscale);
    lblType->setWordWrap(false);
    ComboBox1 = new QComboBox(CardUpscale);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    typeRow->addWidget(lblType);
    typeRow->addWidget(ComboBox1, 1);
    Label9 = label("Label9", CardUpscale);
    Panel3 = new QWidget(CardUpscale);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    auto* p3 = new QVBoxLayout(Panel3);
    p3->setContentsMargins(0, 0, 0, 0);
    Label7 = label("Label7", Panel3);
    Memo8 = memo("Memo8", Panel3);
    p3->addWidget(Label7);
    p3->addWidget(Memo8, 1);
    add(CardUpscale, lblUpscale);
    static_cast<QVBoxLayout*>(CardUpscale->layout())->addLayout(typeRow);
    add(CardUpscale, Label9);
    add(CardUpscale, Panel3, 1);
    static_cast<QVBoxLayout*>(CardUpscale->layout())->addStretch();
    // currentIndexChanged also fires when the items are cleared and refilled, which is why
    // FormShow blocks this combo's signals while it repopulates.
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, &TFormAIProgress::ComboBox1Change);

    CardProgress = card("CardProgress", cards);
    lblProgress = label("lblProgress", CardProgress);
    Memo1 = memo("Memo1", CardProgress);
    Memo1->setReadOnly(true);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    add(CardProgress, lblProgress);
    add(CardProgress, Memo1, 1);

    auto* buttons = new QHBoxLayout;
    btGo = new QPushButton(this);
    btGo->setObjectName(QStringLiteral("btGo"));
    btGo->setDefault(true);
    btClose = new QPushButton(this);
    btClose->setObjectName(QStringLiteral("btClose"));
    buttons->addStretch();
    buttons->addWidget(btGo);
    buttons->addWidget(btClose);
    v->addLayout(buttons);
    connect(btGo, &QPushButton::clicked, this, &TFormAIProgress::btGoClick);
    connect(btClose, &QPushButton::clicked, this, &QDialog::reject);

    // The timer is created stopped and is never started in this file; when a tick does arrive, it
    // closes the dialog as accepted.
    TimerCheckResult = new QTimer(this);
    TimerCheckResult->setObjectName(QStringLiteral("TimerCheckResult"));
    TimerCheckResult->setInterval(kCheckResultIntervalMs);
    connect(TimerCheckResult, &QTimer::timeout, this, &TFormAIProgress::TimerCheckResultTimer);

    setFixedSize(480, 340);
}

void TFormAIProgress::FormShow() {
    // Resetting tag on every showing keeps an earlier acceptance from being reported again.
    tag = 0;
    btGo->setText(translate(QStringLiteral("OK")));
    // Only the progress card gets its title here; the other cards keep whatever title was set
    // before showing.
    if (activeCard() == CardProgress) setWindowTitle(translate(QStringLiteral("Image Processing with AI")));
    lblRecolor->setText(translate(QStringLiteral("Describe what object must be found (example: Lighthouse):")) + note());
    Label5->setText(translate(QStringLiteral("Describe how the object must be recolored (example: Lighthouse in pink):")) +
                    note());
    lblReplaceByDescription->setText(
        translate(QStringLiteral("Describe what object must be found (example: Lighthouse):")) + note());
    Label6->setText(translate(QStringLiteral("Specify what should replace the found object (example: Church):")) + note());
    lblReplaceSelection->setText(translate(QStringLiteral("Specify what the selected area should be replaced with:")) +
                                 note());
    lblReplaceBackground->setText(translate(QStringLiteral("Describe new background:")) + note());
    lblOutpaint->setText(translate(QStringLiteral("Specify offsets for each side of the image:")));
    lblLeft->setText(translate(QStringLiteral("Left (pixels):")));
    lblTop->setText(translate(QStringLiteral("Top (pixels):")));
    lblRight->setText(translate(QStringLiteral("Right (pixels):")));
    lblBottom->setText(translate(QStringLiteral("Bottom (pixels):")));
    lblUpscale->setText(translate(QStringLiteral("Select what type of upscaling do you want to apply:")));
    lblType->setText(translate(QStringLiteral("Type:")));
    Label7->setText(translate(QStringLiteral("Description of original image:")) + note());

    // SkipChange stops the four setText calls from each running edOffsetChange and reporting
    // deltas. PrevAdd* is zeroed afterwards so the next edit is measured from an unchanged canvas:
    // after this reset, typing 10 into Left reports (10, 0, 0, 0).
    SkipChange = true;
    for (QLineEdit* e : {edLeft, edTop, edRight, edBottom}) e->setText(QStringLiteral("0"));
    PrevAddLeft = PrevAddTop = PrevAddRight = PrevAddBottom = 0;
    SkipChange = false;

    // The previous index is kept so the upscale choice survives reshowing. It is -1 on the first
    // showing, because the combo is still empty, and then maps to 0.
    const int previous = ComboBox1->currentIndex();
    {
        const QSignalBlocker block(ComboBox1);
        ComboBox1->clear();
        ComboBox1->addItems({QStringLiteral("Conservative"), QStringLiteral("Creative"), QStringLiteral("Fast")});
        ComboBox1->setCurrentIndex(previous < 0 ? 0 : previous);
    }
    // Called by hand because signals were blocked during the refill, so Label9 and Panel3 still
    // have to be brought in line with the restored choice.
    ComboBox1Change();
    for (QPlainTextEdit* m : {Memo2, Memo3, Memo4, Memo5, Memo6, Memo7, Memo8}) m->clear();
}

int TFormAIProgress::showModal() {
    FormShow();
    // Centres the dialog over its parent before it is shown.
    if (QWidget* p = parentWidget()) move(p->geometry().center() - rect().center());
    // m_open brackets the modal run, so a timer tick that arrives after the dialog closed does
    // nothing.
    m_open = true;
    Prompts::instance().execDialog(*this);
    m_open = false;
    FormClose();
    return tag;
}

void TFormAIProgress::FormClose() {
    TimerCheckResult->stop();
    // tag 0 means the dialog closed without a confirmed OK. Setting the edits to zero with
    // SkipChange on, then calling edOffsetChange once, reports the negated totals: with
    // PrevAddLeft 40 and the other sides at 0, onOffsetsChanged gets (-40, 0, 0, 0), which undoes
    // the preview.
    if (tag == 0 && activeCard() == CardOutpaint) {
        // Unconfirmed: the preview goes back to the original canvas.
        SkipChange = true;
        for (QLineEdit* e : {edLeft, edTop, edRight, edBottom}) e->setText(QStringLiteral("0"));
        SkipChange = false;
        edOffsetChange();
    }
}

void TFormAIProgress::activateCard(QWidget* card) { cards->setCurrentWidget(card); }
QWidget* TFormAIProgress::activeCard() const { return cards->currentWidget(); }

void TFormAIProgress::log(const QString& text) {
    Memo1->appendPlainText(text);
    // Scrolling to the maximum after each append keeps the newest line in view.
    Memo1->verticalScrollBar()->setValue(Memo1->verticalScrollBar()->maximum());
}

// An empty combo reports -1, which is turned into 0 (conservative).
int TFormAIProgress::upscaleChoice() const { return std::max(0, ComboBox1->currentIndex()); }

void TFormAIProgress::ComboBox1Change() {
    const int i = upscaleChoice();
    // min keeps the index inside the three descriptions. Choice 2 (fast) hides Panel3, so no
    // description of the original image is asked for.
    Label9->setText(translate(QLatin1String(kUpscaleDescriptions[std::min(i, 2)])));
    Panel3->setVisible(i != 2);
}

// All four fields are parsed even when an earlier one fails, so every output is set. Surrounding
// spaces are trimmed, so " 12 " passes, but empty or non-numeric text fails, and negative values
// are refused.
bool TFormAIProgress::offsets(int& left, int& top, int& right, int& bottom) const {
    bool ok[4];
    left = edLeft->text().trimmed().toInt(&ok[0]);
    top = edTop->text().trimmed().toInt(&ok[1]);
    right = edRight->text().trimmed().toInt(&ok[2]);
    bottom = edBottom->text().trimmed().toInt(&ok[3]);
    return ok[0] && ok[1] && ok[2] && ok[3] && left >= 0 && top >= 0 && right >= 0 && bottom >= 0;
}

// Reports only the change on each side since the last report. If Left goes from 10 to 25,
// onOffsetsChanged gets (15, 0, 0, 0) and PrevAddLeft becomes 25. Invalid text disables OK and
// leaves PrevAdd* untouched, so 10 → "" → 25 still reports 15 when the valid value returns.
void TFormAIProgress::edOffsetChange() {
    if (SkipChange) return;
    int l, t, r, b;
    if (!offsets(l, t, r, b)) { // "Invalid offset values"
        btGo->setEnabled(false);
        return;
    }
    if (onOffsetsChanged) onOffsetsChanged(l - PrevAddLeft, t - PrevAddTop, r - PrevAddRight, b - PrevAddBottom);
    PrevAddLeft = l;
    PrevAddTop = t;
    PrevAddRight = r;
    PrevAddBottom = b;
    btGo->setEnabled(true);
}

// Returns an empty string when the active card's input is acceptable. The upscale and progress
// cards have no check and always pass; outpaint needs valid offsets with at least one side
// non-zero.
QString TFormAIProgress::validate() const {
    QWidget* c = activeCard();
    auto filled = [](const QPlainTextEdit* m) { return !m->toPlainText().trimmed().isEmpty(); };
    if (c == CardOutpaint) {
        int l, t, r, b;
        if (!offsets(l, t, r, b) || (l == 0 && t == 0 && r == 0 && b == 0))
            return translate(QStringLiteral("At least one offset value must be set."));
    } else if (c == CardRecolor) {
        if (!filled(Memo2) || !filled(Memo3)) return translate(QStringLiteral("Both text fields must be filled in."));
    } else if (c == CardReplaceByDescription) {
        if (!filled(Memo4) || !filled(Memo5)) return translate(QStringLiteral("Both text fields must be filled in."));
    } else if (c == CardReplaceSelection) {
        if (!filled(Memo6)) return translate(QStringLiteral("The text field must be filled in."));
    } else if (c == CardReplaceBackground) {
        if (!filled(Memo7)) return translate(QStringLiteral("The text field must be filled in."));
    }
    return {};
}

// Checking isEnabled keeps a direct call from accepting the dialog while the outpaint offsets are
// invalid.
void TFormAIProgress::btGoClick() {
    if (!btGo->isEnabled()) return;
    const QString problem = validate();
    if (!problem.isEmpty()) {
        MessageDlg(problem, mtWarning, mbOKOnly);
        return;
    }
    tag = 1;
    done(QDialog::Accepted);
}

// Stopping first makes one tick the last, so the dialog is accepted at most once per start.
void TFormAIProgress::TimerCheckResultTimer() {
    TimerCheckResult->stop();
    // A late job answer may start the timer after the user closed the dialog: nothing to poll.
    if (!m_open) return;
    tag = 1;
    done(QDialog::Accepted);
}

// Every line gets CR LF, including the last: "a\nb" becomes "a\r\nb\r\n", and "a\n" becomes
// "a\r\n\r\n". An empty memo yields an empty string rather than a lone CR LF.
QString TFormAIProgress::memoText(const QPlainTextEdit* memo) {
    const QString text = memo->toPlainText();
    if (text.isEmpty()) return {};
    QString out;
    for (const QString& line : text.split(QLatin1Char('\n'))) out += line + QStringLiteral("\r\n");
    return out;
}

} // namespace kv::editor
