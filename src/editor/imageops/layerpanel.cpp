/*
 * Builds the layer panel's widgets on a host widget and keeps them in step with the version shown
 * in the active view. bind connects to that version's layersChanged signal. Each change, selection
 * or rebind ends in UpdateLabelNoLayers and UpdateOperationAndOpacityControls, which copy the
 * current layer's operation, opacity and lock state into the controls while SkipChangeEvent is
 * set. User edits run the other way: the opacity edit, operation combo and lock button write into
 * the selected layers, mark the version modified and ask for the changed area to be composited
 * again. The add, remove, group, ungroup and duplicate buttons are bound to registered commands,
 * and the layer list's signals go to the panel's own slots or to TLayerCommands.
 */
#include "editor/imageops/layerpanel.h"

#include "editor/document/panelparts.h"
#include "editor/document/versionview.h"
#include "editor/imageops/layercommands.h"
#include "editor/services/commands.h"
#include "editor/services/editorcontext.h"
#include "editor/services/translation.h"
#include "imaging/document/version.h"
#include "imaging/layers/layerops.h"
#include "widgets/layerlist/layerlist.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QToolButton>
#include <cmath>

namespace kv::editor {

using namespace imaging;

namespace {

// Text of the opacity edit when it holds a whole number from 0 to 100.
bool ValueIsValid(const QString& text, int lo, int hi, int* value) {
    // Accepts only text that parses fully as an int after trimming and lies in [lo, hi]; *value is
    // written only on success. For example, " 75 " yields 75, "101" fails the range check, and an
    // empty edit fails to parse.
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (!ok || v < lo || v > hi) return false;
    *value = v;
    return true;
}

// Keeps the "No Layers" label centred over the list.
class CentreOnResize : public QObject {
public:
    // The filter is parented to the label, so it is destroyed with it. It watches the list widget,
    // not the label.
    CentreOnResize(QWidget* over, QLabel* label) : QObject(label), m_over(over), m_label(label) { over->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override {
        // Returning false lets the list handle its resize or show as usual; only the label is
        // moved.
        if (e->type() == QEvent::Resize || e->type() == QEvent::Show) place();
        return false;
    }
    void place() {
        m_label->adjustSize();
        // Centred by integer halves: a 200x100 list and a 60x16 label place the label at (70, 42).
        m_label->move((m_over->width() - m_label->width()) / 2, (m_over->height() - m_label->height()) / 2);
    }

private:
    QWidget* m_over;
    QLabel* m_label;
};

} // namespace

// The order must match the blend operation enumeration, because the combo index is cast straight
// to TIERenderOperation and a layer's operation straight back to an index. The captions stay in
// English so retranslate can translate them again on each language change.
const QStringList& TLayerPanel::operationCaptions() {
    static const QStringList captions = {
        "Normal", "Additive", "Difference", "Divide", "Multiply", "Or", "And", "XOr", "Max (Lighten)", "Min (Darken)",
        "Average", "Screen", "Negation", "Exclusion", "Overlay", "Hard Light", "Soft Light", "XFader", "Color Edge",
        "Color Burn", "Inverse Color Dodge", "Inverse Color Burn", "Soft Dodge", "Soft Burn", "Reflect", "Glow",
        "Freeze", "Eat", "Subtractive", "Interpolation", "Stamp", "Red", "Green", "Blue", "Hue", "Saturation", "Color",
        "Luminosity", "Stereo B+W", "Stereo Color", "Stereo Color Dubois", "Stereo Even", "Stereo Odd", "Luminosity 2",
    };
    return captions;
}

TLayerPanel::TLayerPanel(EditorContext& form, TLayerCommands& commands, QWidget* host)
    : QObject(host), m_form(form), m_commands(commands) {
    QVBoxLayout* body = panelBody(host);

    // Opacity and operation above the list.
    auto* controls = new QWidget(host);
    auto* cl = new QVBoxLayout(controls);
    cl->setContentsMargins(4, 4, 4, 2);
    cl->setSpacing(3);
    auto* opacityRow = new QHBoxLayout;
    opacityRow->setSpacing(2);
    lbOpacity = new QLabel(controls);
    lbOpacity->setObjectName(QStringLiteral("lbOpacity"));
    lbOpacity->setStyleSheet(QStringLiteral("color: rgb(200,200,200);"));
    form.bindText(lbOpacity, QStringLiteral("Opacity"), QStringLiteral(":"));
    edOpacity = new QLineEdit(controls);
    edOpacity->setObjectName(QStringLiteral("edOpacity"));
    edOpacity->setFixedWidth(44);
    // The validator limits input to 0..100 but lets the edit be empty while typing;
    // edOpacityChange ignores such text.
    edOpacity->setValidator(new QIntValidator(0, 100, edOpacity));
    SpeedButton56 = new QToolButton(controls);
    SpeedButton56->setObjectName(QStringLiteral("SpeedButton56"));
    SpeedButton56->setArrowType(Qt::DownArrow);
    SpeedButton56->setAutoRaise(true);
    SpeedButton56->setFixedSize(18, 22);
    opacityRow->addWidget(lbOpacity);
    opacityRow->addWidget(edOpacity);
    opacityRow->addWidget(new QLabel(QStringLiteral("%"), controls));
    opacityRow->addWidget(SpeedButton56);
    opacityRow->addStretch(1);
    cl->addLayout(opacityRow);

    // Two cards share one row: the operation combo for ordinary layers and the Unlock button for
    // the background at index 0. UpdateOperationAndOpacityControls picks which card shows.
    CardPanel1 = new QStackedWidget(controls);
    CardPanel1->setObjectName(QStringLiteral("CardPanel1"));
    CardLayerOperationAndLock = new QWidget(CardPanel1);
    CardLayerOperationAndLock->setObjectName(QStringLiteral("CardLayerOperationAndLock"));
    {
        auto* l = new QHBoxLayout(CardLayerOperationAndLock);
        l->setContentsMargins(0, 0, 0, 0);
        cmbOperation = new QComboBox(CardLayerOperationAndLock);
        cmbOperation->setObjectName(QStringLiteral("cmbOperation"));
        cmbOperation->setMaxVisibleItems(20);
        for (const QString& c : operationCaptions()) cmbOperation->addItem(translate(c));
        l->addWidget(cmbOperation, 1);
    }
    CardConvertBackgroundToLayer = new QWidget(CardPanel1);
    CardConvertBackgroundToLayer->setObjectName(QStringLiteral("CardConvertBackgroundToLayer"));
    {
        auto* l = new QHBoxLayout(CardConvertBackgroundToLayer);
        l->setContentsMargins(0, 0, 0, 0);
        btnConvertBackgroundToLayer = new QPushButton(CardConvertBackgroundToLayer);
        btnConvertBackgroundToLayer->setObjectName(QStringLiteral("btnConvertBackgroundToLayer"));
        form.bindText(btnConvertBackgroundToLayer, QStringLiteral("Unlock"));
        l->addWidget(btnConvertBackgroundToLayer, 1);
    }
    CardPanel1->addWidget(CardLayerOperationAndLock);
    CardPanel1->addWidget(CardConvertBackgroundToLayer);
    CardPanel1->setFixedHeight(26);
    cl->addWidget(CardPanel1);
    body->addWidget(controls);

    ImageEnLayerMView1 = new widgets::LayerList(host);
    ImageEnLayerMView1->setObjectName(QStringLiteral("ImageEnLayerMView1"));
    body->addWidget(ImageEnLayerMView1, 1);
    // The label is a child of the list and drawn over it, outside any layout, so it has to be
    // centred by hand.
    lblNoLayers = new QLabel(ImageEnLayerMView1);
    lblNoLayers->setObjectName(QStringLiteral("lblNoLayers"));
    lblNoLayers->setStyleSheet(QStringLiteral("color: rgb(128,128,128);"));
    form.bindText(lblNoLayers, QStringLiteral("No Layers"));
    // Owned by the label, so no pointer to it is kept.
    new CentreOnResize(ImageEnLayerMView1, lblNoLayers);

    QWidget* row = nullptr;
    QHBoxLayout* bl = panelButtonRow(host, row);
    btnLayerAdd = panelButton(form, row, "btnLayerAdd", QStringLiteral("+"), "Add Layer");
    btnLayerRemove = panelButton(form, row, "btnLayerRemove", QStringLiteral("\u2212"), "Remove Layer");
    btnLayerGroup = panelButton(form, row, "btnLayerGroup", QStringLiteral("\u25A3"), "Group Layers");
    btnLayerUngroup = panelButton(form, row, "btnLayerUngroup", QStringLiteral("\u25A1"), "Ungroup Layers");
    btnLayerDuplicate = panelButton(form, row, "btnLayerDuplicate", QStringLiteral("\u2750"), "Duplicate");
    // The duplicate button is created and bound to its command, but it is neither shown nor added
    // to the row.
    btnLayerDuplicate->hide();
    btnLock = panelButton(form, row, "btnLock", QStringLiteral("\U0001F512"), "Lock/Unlock Layer");
    for (QToolButton* b : {btnLayerAdd, btnLayerRemove, btnLayerGroup, btnLayerUngroup, btnLock}) bl->addWidget(b);
    bl->addStretch(1);
    body->addWidget(row);

    // The buttons are commands: they follow the enabling rules.
    CommandRegistry& c = form.commands();
    const QString layers = QStringLiteral("Layers");
    // The lock button is not a registered command; it is wired straight to btnLockClick below.
    bindButton(btnLayerAdd, c.add(QStringLiteral("btnLayerAdd"), layers, QStringLiteral("Add Layer")));
    bindButton(btnLayerRemove, c.add(QStringLiteral("btnLayerRemove"), layers, QStringLiteral("Remove Layer")));
    bindButton(btnLayerGroup, c.add(QStringLiteral("ImageEnViewLayersGroup1"), QStringLiteral("ImageEn Layers"), QStringLiteral("Group Layers")));
    bindButton(btnLayerUngroup, c.add(QStringLiteral("ImageEnViewLayersUngroup1"), QStringLiteral("ImageEn Layers"), QStringLiteral("Ungroup Layers")));
    bindButton(btnLayerDuplicate, c.add(QStringLiteral("ActionLayerDuplicate"), layers, QStringLiteral("Duplicate")));

    // The opacity track bar drops down under the edit.
    opacityPopup = new QFrame(host, Qt::Popup);
    opacityPopup->setObjectName(QStringLiteral("opacityPopup"));
    opacityPopup->setFrameShape(QFrame::StyledPanel);
    {
        auto* l = new QHBoxLayout(opacityPopup);
        l->setContentsMargins(6, 4, 6, 4);
        opacityTrackBar = new QSlider(Qt::Horizontal, opacityPopup);
        opacityTrackBar->setObjectName(QStringLiteral("opacityTrackBar"));
        opacityTrackBar->setRange(0, 100);
        opacityTrackBar->setFixedWidth(160);
        l->addWidget(opacityTrackBar);
    }
    // The edit is written only when its text differs. This ends the track bar → edit → track bar
    // round trip after one step.
    connect(opacityTrackBar, &QSlider::valueChanged, this, [this](int v) {
        if (edOpacity->text() != QString::number(v)) edOpacity->setText(QString::number(v));
    });

    connect(edOpacity, &QLineEdit::textChanged, this, [this] { edOpacityChange(); });
    connect(cmbOperation, &QComboBox::currentIndexChanged, this, [this] { cmbOperationChange(); });
    connect(SpeedButton56, &QToolButton::clicked, this, [this] { showOpacityPopup(); });
    connect(btnLock, &QToolButton::clicked, this, [this] { btnLockClick(); });
    connect(btnConvertBackgroundToLayer, &QPushButton::clicked, this,
            [this] { m_form.commands().trigger(QStringLiteral("ActionConvertBackgroundToLayer")); });
    connect(ImageEnLayerMView1, &widgets::LayerList::selectionRequested, this, &TLayerPanel::applySelection);
    connect(ImageEnLayerMView1, &widgets::LayerList::visibilityToggled, this, &TLayerPanel::toggleVisibility);
    connect(ImageEnLayerMView1, &widgets::LayerList::layerDoubleClicked, this,
            [this](int index) { m_commands.ImageEnViewLayerNotifyEx(index, TLayerCommands::ielDblClicked); });
    connect(ImageEnLayerMView1, &widgets::LayerList::moveRequested, this, [this](int from, int to) { m_commands.moveLayer(from, to); });
    // TLayerCommands calls back through this function object. The destructor swaps it for a no-op
    // so a destroyed panel is never reached.
    m_commands.UpdateOperationAndOpacityControls = [this] { UpdateOperationAndOpacityControls(); };

    // retranslate runs before any version is bound, so its control update finds no current layer
    // and disables the controls. bind(nullptr) then empties the list and shows the "No Layers"
    // label.
    retranslate();
    bind(nullptr);
}

TLayerPanel::~TLayerPanel() { m_commands.UpdateOperationAndOpacityControls = [] {}; }

void TLayerPanel::retranslate() {
    ImageEnLayerMView1->setLockedText(translate(QStringLiteral("Locked")));
    ImageEnLayerMView1->setUnnamedTexts(translate(QStringLiteral("Background")), translate(QStringLiteral("Layer")));
    // Keeps the item rewrites from reaching cmbOperationChange, so no operation is written to the
    // layers. The loop relies on the combo holding exactly the captions list, in the same order.
    const QSignalBlocker block(cmbOperation);
    for (int i = 0; i < cmbOperation->count(); ++i) cmbOperation->setItemText(i, translate(operationCaptions()[i]));
    UpdateOperationAndOpacityControls();
}

void TLayerPanel::syncWithActiveView() {
    VersionView* v = m_form.ActiveImageEnView();
    Version* ver = v ? v->version() : nullptr;
    // A null version is rebound every time, which disconnects and empties the list. m_version is a
    // QPointer, so a destroyed version reads as null and also leads to a rebind.
    if (ver != m_version || !ver) bind(ver);
    else {
        UpdateLabelNoLayers();
        UpdateOperationAndOpacityControls();
    }
}

void TLayerPanel::bind(Version* v) {
    // Drops every connection from the old version to this panel, including the layersChanged
    // lambda, so a version no longer shown cannot refresh the controls.
    if (m_version) disconnect(m_version, nullptr, this, nullptr);
    m_version = v;
    ImageEnLayerMView1->setVersion(v);
    if (v) {
        connect(v, &Version::layersChanged, this, [this] {
            UpdateLabelNoLayers();
            UpdateOperationAndOpacityControls();
        });
    }
    UpdateLabelNoLayers();
    UpdateOperationAndOpacityControls();
}

void TLayerPanel::UpdateLabelNoLayers() {
    // The event filter reacts only to the list's own resize and show. Showing the label here
    // therefore needs its own centring, using the same halves as the filter.
    lblNoLayers->setVisible(ImageEnLayerMView1->count() == 0);
    if (lblNoLayers->isVisible()) {
        lblNoLayers->adjustSize();
        lblNoLayers->move((ImageEnLayerMView1->width() - lblNoLayers->width()) / 2,
                          (ImageEnLayerMView1->height() - lblNoLayers->height()) / 2);
    }
}

void TLayerPanel::UpdateOperationAndOpacityControls() {
    const Layer* cur = m_version ? m_version->image().layers.current() : nullptr;
    // With no version or no current layer, every layer control is disabled and the values already
    // shown are left as they were.
    if (!cur) {
        for (QWidget* w : {static_cast<QWidget*>(cmbOperation), static_cast<QWidget*>(edOpacity), static_cast<QWidget*>(lbOpacity),
                           static_cast<QWidget*>(SpeedButton56), static_cast<QWidget*>(btnLock),
                           static_cast<QWidget*>(btnConvertBackgroundToLayer)})
            w->setEnabled(false);
        return;
    }
    // Set around the programmatic writes so that the textChanged and currentIndexChanged handlers
    // they fire return without touching the layers.
    SkipChangeEvent = true;
    cmbOperation->setCurrentIndex(int(cur->operation));
    // Opacity is stored as 0..1 and shown as a rounded percentage: 0.456 becomes 46 in both the
    // edit and the track bar.
    edOpacity->setText(QString::number(qRound(cur->opacity * 100)));
    opacityTrackBar->setValue(qRound(cur->opacity * 100));
    // Path layers get the operation and opacity controls disabled. The background branch below
    // overrides this for index 0.
    const bool notPath = !cur->isPath();
    for (QWidget* w : {static_cast<QWidget*>(cmbOperation), static_cast<QWidget*>(edOpacity), static_cast<QWidget*>(lbOpacity),
                       static_cast<QWidget*>(SpeedButton56)})
        w->setEnabled(notPath);
    btnLock->setEnabled(true);
    btnConvertBackgroundToLayer->setEnabled(true);
    // Index 0 is the background. It shows the Unlock card, keeps opacity editable whatever the
    // layer type, and disables the combo and the lock button.
    if (m_version->image().layers.currentIndex() != 0) {
        CardPanel1->setCurrentWidget(CardLayerOperationAndLock);
    } else {
        cmbOperation->setEnabled(false);
        edOpacity->setEnabled(true);
        lbOpacity->setEnabled(true);
        SpeedButton56->setEnabled(true);
        btnLock->setEnabled(false);
        CardPanel1->setCurrentWidget(CardConvertBackgroundToLayer);
    }
    // The face is the opposite of the layer's state, which tells btnLockClick which way a click
    // goes.
    m_lockFace = cur->locked ? QStringLiteral("unlock") : QStringLiteral("lock");
    btnLock->setText(cur->locked ? QStringLiteral("\U0001F513") : QStringLiteral("\U0001F512"));
    btnLock->setToolTip(translate(cur->locked ? QStringLiteral("Unlock") : QStringLiteral("Lock")));
    SkipChangeEvent = false;
}

void TLayerPanel::edOpacityChange() {
    if (SkipChangeEvent || !m_version || !m_version->image().layers.current()) return;
    int value = 0;
    QRect changed;
    // Applied on every valid keystroke: typing 75 first sets opacity 0.07 for the "7", then 0.75.
    if (ValueIsValid(edOpacity->text(), 0, 100, &value)) {
        changed = setOpacityOfSelected(m_version->image().layers, value / 100.0);
        if (opacityTrackBar->value() != value) {
            // Blocked so that the track bar's handler does not write the edit back while the user
            // is typing in it.
            const QSignalBlocker block(opacityTrackBar);
            opacityTrackBar->setValue(value);
        }
    }
    // No undo entry: only what the layers cover is composited again.
    if (!changed.isEmpty()) {
        m_version->setModified(true);
        m_version->notifyPixels(changed);
    }
}

void TLayerPanel::cmbOperationChange() {
    if (SkipChangeEvent || !m_version || !m_version->image().layers.current()) return;
    const int op = cmbOperation->currentIndex();
    // -1 means the combo has no current item, so nothing is applied.
    if (op < 0) return;
    const QRect changed = setOperationOfSelected(m_version->image().layers, TIERenderOperation(op));
    if (!changed.isEmpty()) {
        m_version->setModified(true);
        m_version->notifyPixels(changed);
    }
}

void TLayerPanel::btnLockClick() {
    if (!m_version || !m_version->image().layers.current()) return;
    // The face tells what a click does: "lock" locks, "unlock" unlocks.
    if (setLockOfSelected(m_version->image().layers, m_lockFace == QLatin1String("lock"))) m_version->setModified(true);
    // Re-reads the current layer so the face and tooltip flip; the list is repainted to show the
    // new state.
    UpdateOperationAndOpacityControls();
    ImageEnLayerMView1->viewport()->update();
}

void TLayerPanel::applySelection(const std::vector<bool>& flags, int current) {
    if (!m_version) return;
    LayerStack& s = m_version->image().layers;
    s.setSelectedFlags(flags);
    // A negative current keeps the stack's current index. Only indexes above 0 are reported to the
    // commands, so selecting the background sends no notification.
    if (current >= 0) s.setCurrentIndex(current);
    if (current > 0) m_commands.ImageEnViewLayerNotifyEx(current, TLayerCommands::ielSelected);
    // Only the list and the commands follow a selection; the pixels stay as they are.
    ImageEnLayerMView1->viewport()->update();
    UpdateOperationAndOpacityControls();
    if (VersionView* v = m_form.ActiveImageEnView()) v->update();
    m_form.UpdateButtonStatus();
}

void TLayerPanel::toggleVisibility(int layerIndex) {
    // Indexes outside the stack, which can come from the list, are ignored.
    if (!m_version || layerIndex < 0 || layerIndex >= m_version->image().layers.count()) return;
    Layer& l = m_version->image().layers.layer(layerIndex);
    if (l.isMask) return; // a mask is never shown
    l.visible = !l.visible;
    m_version->setModified(true);
    // A layer that has a mask passes an empty rectangle; any other layer passes the area it
    // covers.
    m_version->notifyPixels(m_version->image().layers.hasMask(layerIndex) ? QRect() : layerShownArea(l));
    ImageEnLayerMView1->refresh();
}

void TLayerPanel::showOpacityPopup() {
    opacityPopup->adjustSize();
    // Placed at the edit's bottom-left corner in global coordinates, because a popup is a
    // top-level window.
    opacityPopup->move(edOpacity->mapToGlobal(QPoint(0, edOpacity->height())));
    opacityPopup->show();
    // Focusing the track bar lets the arrow keys change the value at once.
    opacityTrackBar->setFocus();
}

} // namespace kv::editor
