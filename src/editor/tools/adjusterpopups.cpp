/*
 * Provides three drop-down adjuster pop-ups, each a parentless widget created on first use and
 * reached through instance(). Display reads the target edit's integer and loads it into the slider
 * while SkipChange is set, so that load does not write back. It then places the pop-up next to the
 * edit and shows it. Afterwards, moving a slider writes the number into the edit as text and
 * redraws any preview. Each pop-up deletes itself when the application is about to quit. The
 * QPointer in instance() then becomes null, so a later call builds a fresh one.
 */
#include "editor/tools/adjusterpopups.h"

#include "editor/services/svgicon.h"
#include "editor/services/translation.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace kv::editor {

namespace {
// Qt::Popup makes the window close when the user clicks elsewhere; the other two flags drop the
// frame and keep it above the main window.
constexpr Qt::WindowFlags kPopupFlags = Qt::Popup | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;

// The edit's number, or the conversion error the user sees when it holds none.
bool editNumber(const QLineEdit* edit, int& value) {
    // The text is trimmed, so " 12 " is accepted. On failure the message quotes the untrimmed
    // text, and value holds toInt's 0.
    bool ok = false;
    value = edit->text().trimmed().toInt(&ok);
    if (!ok) ShowMessage(formatS(translate(QStringLiteral("'%s' is not a valid integer value")), {edit->text()}));
    return ok;
}

// Raising and activating after show() gives the pop-up the keyboard, so the user can work it at
// once.
void showAt(QWidget* popup, const QPoint& globalTopLeft) {
    popup->move(globalTopLeft);
    popup->show();
    popup->raise();
    popup->activateWindow();
}

// This 100 x 100 box matches brushOutlinePreview's default size, so its pictures fill the label
// without being scaled.
QLabel* previewLabel(QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setObjectName(QStringLiteral("ImageEnView1"));
    l->setFixedSize(100, 100);
    l->setAlignment(Qt::AlignCenter);
    l->setStyleSheet(QStringLiteral("background: rgb(24,25,27); border: 1px solid rgb(70,70,70);"));
    return l;
}
} // namespace

// Sizes below 1 count as 1. The scale fits the longer side into box-8, leaving 4 px on each side,
// and never enlarges. For example, 200 x 50 in box 100 gives s = 92/200 = 0.46, an ellipse of 92 x
// 23. Qt's rotate() turns clockwise on screen, so -angle turns counter-clockwise.
QImage brushOutlinePreview(int width, int height, int angle, int box) {
    QImage img(box, box, QImage::Format_ARGB32_Premultiplied);
    img.fill(QColor(24, 25, 27));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = std::max(1, width), h = std::max(1, height);
    const double s = std::min(1.0, (box - 8) / std::max(w, h));
    p.translate(box / 2.0, box / 2.0);
    p.rotate(-angle);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(235, 235, 235));
    p.drawEllipse(QPointF(0, 0), w * s / 2, h * s / 2);
    return img;
}

// ---- TFormTrackBar --------------------------------------------------------------------------

TFormTrackBar& TFormTrackBar::instance() {
    // The QPointer goes null once the aboutToQuit deleteLater has run, so instance() never hands
    // out a deleted widget.
    static QPointer<TFormTrackBar> form;
    if (!form) form = new TFormTrackBar;
    return *form;
}

// Disabling WA_QuitOnClose means closing this top-level pop-up never counts toward quitting the
// application.
TFormTrackBar::TFormTrackBar() : QWidget(nullptr, kPopupFlags), m_bar(new QSlider(Qt::Horizontal, this)) {
    setObjectName(QStringLiteral("FormTrackBar"));
    setAttribute(Qt::WA_QuitOnClose, false);
    auto* l = new QHBoxLayout(this);
    l->setContentsMargins(2, 0, 2, 0);
    l->addWidget(m_bar);
    // Writing the edit's text runs the edit's own change handler, so the option updates as the
    // slider is dragged.
    connect(m_bar, &QSlider::valueChanged, this, [this](int v) {
        if (!SkipChange && m_edit) m_edit->setText(QString::number(v));
    });
    // The widget has no parent to delete it, so it is deleted at quit.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &QObject::deleteLater);
}

// Returns false and shows nothing when the edit holds no integer. The range is set before the
// value, so an out-of-range value rests at the nearer end. SkipChange also covers any valueChanged
// that setRange emits. The width runs from MostLeftControl's left edge to DropdownButton's right
// edge, at least 40 px. For example, 100 to 260 on screen gives 160 px.
bool TFormTrackBar::Display(QWidget* MostLeftControl, QWidget* DropdownButton, QLineEdit* Edit, int MinValue,
                            int MaxValue) {
    int value = 0;
    if (!editNumber(Edit, value)) return false;
    m_edit = Edit;
    SkipChange = true;
    m_bar->setRange(MinValue, MaxValue);
    m_bar->setValue(value);
    SkipChange = false;
    const QPoint left = MostLeftControl->mapToGlobal(QPoint(0, MostLeftControl->height()));
    const int right = DropdownButton->mapToGlobal(QPoint(DropdownButton->width(), 0)).x();
    setFixedSize(std::max(40, right - left.x()), 24);
    showAt(this, left);
    return true;
}

// ---- TFormToolSizeAdjustment ----------------------------------------------------------------

TFormToolSizeAdjustment& TFormToolSizeAdjustment::instance() {
    // Same lazy singleton pattern as TFormTrackBar::instance().
    static QPointer<TFormToolSizeAdjustment> form;
    if (!form) form = new TFormToolSizeAdjustment;
    return *form;
}

// Both sliders share the range 1..kMax. barChanged relies on that when it copies one bar's value
// onto the other.
TFormToolSizeAdjustment::TFormToolSizeAdjustment()
    : QWidget(nullptr, kPopupFlags), m_width(new QSlider(Qt::Horizontal, this)), m_height(new QSlider(Qt::Vertical, this)),
      m_link(new QToolButton(this)), m_preview(previewLabel(this)) {
    setObjectName(QStringLiteral("FormToolSizeAdjustment"));
    setAttribute(Qt::WA_QuitOnClose, false);
    setFixedSize(159, 148);
    for (QSlider* s : {m_width, m_height}) s->setRange(1, kMax);
    m_width->setObjectName(QStringLiteral("tbWidth"));
    m_height->setObjectName(QStringLiteral("tbHeight"));
    m_height->setInvertedAppearance(true); // larger upwards
    m_link->setObjectName(QStringLiteral("btnLink"));
    m_link->setCheckable(true);
    m_link->setChecked(true);
    m_link->setAutoRaise(true);
    m_link->setIcon(svgIcon(QStringLiteral(":/icons/tools/link.svg")));
    m_link->setToolTip(translate(QStringLiteral("Keep width and height equal")));
    auto* grid = new QVBoxLayout(this);
    grid->setContentsMargins(6, 6, 6, 6);
    auto* top = new QHBoxLayout;
    top->addWidget(m_preview);
    top->addWidget(m_height);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_width, 1);
    bottom->addWidget(m_link);
    grid->addLayout(top);
    grid->addLayout(bottom);
    // Each bar passes itself as the moved one, so the link and the edit writes follow whichever
    // bar the user dragged.
    connect(m_width, &QSlider::valueChanged, this, [this] { barChanged(m_width, m_height); });
    connect(m_height, &QSlider::valueChanged, this, [this] { barChanged(m_height, m_width); });
    connect(qApp, &QCoreApplication::aboutToQuit, this, &QObject::deleteLater);
}

// The preview callback is kept until the next Display call. The sliders clamp to 1..kMax, but the
// edits keep their text until a bar is moved.
bool TFormToolSizeAdjustment::Display(QLineEdit* EditWidth, QLineEdit* EditHeight,
                                      std::function<QImage(int width, int height)> preview) {
    int w = 0, h = 0;
    if (!editNumber(EditWidth, w) || !editNumber(EditHeight, h)) return false;
    m_source = std::move(preview);
    m_editWidth = EditWidth;
    m_editHeight = EditHeight;
    // Without SkipChange, loading the width with the link on would copy it into the height bar and
    // both edits before the height is loaded.
    SkipChange = true;
    m_width->setValue(w); // values beyond the bars' range rest at their ends
    m_height->setValue(h);
    SkipChange = false;
    updatePreview();
    // Right edge on the height edit's right edge, just below the edits.
    showAt(this, EditHeight->mapToGlobal(QPoint(EditHeight->width() - width(), EditWidth->height())));
    return true;
}

// The other bar's setValue fires its own valueChanged, which re-enters here as barChanged(other,
// moved). SkipChange makes that nested call return at once. For example, with the link on, moving
// width to 30 sets the height bar to 30 and writes "30" into both edits.
void TFormToolSizeAdjustment::barChanged(QSlider* moved, QSlider* other) {
    if (SkipChange) return;
    SkipChange = true;
    if (m_link->isChecked()) other->setValue(moved->value());
    SkipChange = false;
    QLineEdit* movedEdit = moved == m_width ? m_editWidth : m_editHeight;
    QLineEdit* otherEdit = moved == m_width ? m_editHeight : m_editWidth;
    if (movedEdit) movedEdit->setText(QString::number(moved->value()));
    if (m_link->isChecked() && otherEdit) otherEdit->setText(QString::number(moved->value()));
    updatePreview();
}

// Uses the caller's dab picture when one was given, otherwise the unrotated outline in the default
// 100 px box.
void TFormToolSizeAdjustment::updatePreview() {
    const QImage img = m_source ? m_source(m_width->value(), m_height->value())
                                : brushOutlinePreview(m_width->value(), m_height->value(), 0);
    m_preview->setPixmap(QPixmap::fromImage(img));
}

// ---- TFormToolAngleAdjustment ---------------------------------------------------------------

TFormToolAngleAdjustment& TFormToolAngleAdjustment::instance() {
    static QPointer<TFormToolAngleAdjustment> form;
    if (!form) form = new TFormToolAngleAdjustment;
    return *form;
}

// The bar covers 0..360, and the preview sits centred above it.
TFormToolAngleAdjustment::TFormToolAngleAdjustment()
    : QWidget(nullptr, kPopupFlags), m_bar(new QSlider(Qt::Horizontal, this)), m_preview(previewLabel(this)) {
    setObjectName(QStringLiteral("FormToolAngleAdjustment"));
    setAttribute(Qt::WA_QuitOnClose, false);
    setFixedSize(160, 150);
    m_bar->setRange(0, 360);
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(6, 6, 6, 6);
    l->addWidget(m_preview, 0, Qt::AlignHCenter);
    l->addWidget(m_bar);
    // Programmatic loads in Display are skipped; only user moves write the edit.
    connect(m_bar, &QSlider::valueChanged, this, [this](int v) {
        if (SkipChange) return;
        if (m_edit) m_edit->setText(QString::number(v));
        updatePreview();
    });
    connect(qApp, &QCoreApplication::aboutToQuit, this, &QObject::deleteLater);
}

// Angles outside 0..360 rest at the bar's ends. The pop-up is right-aligned under the edit.
bool TFormToolAngleAdjustment::Display(QLineEdit* Edit) {
    int a = 0;
    if (!editNumber(Edit, a)) return false;
    m_edit = Edit;
    SkipChange = true;
    m_bar->setValue(a);
    SkipChange = false;
    updatePreview();
    showAt(this, Edit->mapToGlobal(QPoint(Edit->width() - width(), Edit->height())));
    return true;
}

// Always a 60 x 24 ellipse, so the picture shows the turn only, not the brush's real size.
void TFormToolAngleAdjustment::updatePreview() {
    m_preview->setPixmap(QPixmap::fromImage(brushOutlinePreview(60, 24, m_bar->value())));
}

} // namespace kv::editor
