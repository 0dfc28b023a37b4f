/*
 * Builds the parameter pages of the preview dialog. Each page holds its own copy of an effect:
 * user edits reach it through setValue, which emits changed, and showValues pushes the effect's
 * values back into the controls with m_updating set or signals blocked, so showing values never
 * counts as an edit. GenericEffectPage makes one control per parameter by its type, while
 * CurvePage and LevelsPage put a curve editor or a histogram above an inner GenericEffectPage
 * working on a clone and copy its values back with takeValues. PreviewPageRegistry picks the page
 * class by effect id, and process-wide hooks let the host replace text translation and the colour
 * dialog.
 */
#include "widgets/preview/previewpage.h"

#include "widgets/preview/curveeditor.h"
#include "imaging/effects/adjustments.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cmath>

namespace kv::widgets {

namespace {

std::function<QString(const QString&)>& translator() {
    // Empty until setPreviewTranslator is called; until then previewText returns its argument
    // unchanged.
    static std::function<QString(const QString&)> t;
    return t;
}

ColorChooser& colorChooser() {
    static ColorChooser c;
    return c;
}

// "inputBlack" -> "Input black", "gamma_r" -> "Gamma r": a readable label from a parameter name.
QString labelFor(const QString& name) {
    // Special-cased because the rule below would give "Rgb".
    if (name == QLatin1String("rgb")) return QStringLiteral("RGB");
    QString out;
    for (int i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        if (c == QLatin1Char('_')) {
            out += QLatin1Char(' ');
        } else if (c.isUpper() && i > 0 && name[i - 1].isLower()) {
            out += QLatin1Char(' ');
            out += c.toLower();
        } else {
            out += c;
        }
    }
    if (!out.isEmpty()) out[0] = out[0].toUpper();
    return out;
}

// Doubles move in steps fine enough for the range: 1000 slider steps at most per unit of 0.01.
int decimalsFor(double minimum, double maximum) {
    const double span = maximum - minimum;
    // Spans up to 2 get 3 decimals, up to 20 get 2, anything wider gets 1, so 0..1 shows 3
    // decimals and 0..255 shows 1.
    return span <= 2 ? 3 : span <= 20 ? 2 : 1;
}

void setButtonColor(QPushButton* b, const QColor& c) {
    b->setText(c.name(QColor::HexRgb).toUpper());
    // The text is black on colours with lightness above 128 and white on darker ones, so the hex
    // name stays readable.
    b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; }")
                         .arg(c.name(QColor::HexRgb), c.lightness() > 128 ? QStringLiteral("black") : QStringLiteral("white")));
}

} // namespace

QString previewText(const QString& english) { return translator() ? translator()(english) : english; }
void setPreviewTranslator(std::function<QString(const QString&)> translate) { translator() = std::move(translate); }
void setPreviewColorChooser(ColorChooser chooser) { colorChooser() = std::move(chooser); }

QColor choosePreviewColor(const QColor& initial, QWidget* parent) {
    // A cancelled QColorDialog returns an invalid colour; callers treat that as no change.
    if (colorChooser()) return colorChooser()(initial, parent);
    return QColorDialog::getColor(initial, parent, QString(), QColorDialog::ShowAlphaChannel);
}

// ---- PreviewPage ----------------------------------------------------------------------------

PreviewPage::PreviewPage(std::unique_ptr<imaging::ImageEffect> effect, QWidget* parent)
    : QWidget(parent), m_effect(std::move(effect)) {}

void PreviewPage::setEffect(const imaging::ImageEffect& e) {
    if (e.id() != m_effect->id()) return;
    m_effect = e.clone();
    // m_updating makes setValue ignore the value signals that showing the new values may raise, so
    // setEffect emits no changed and leaves rendering to its caller.
    m_updating = true;
    showValues();
    m_updating = false;
}

void PreviewPage::resetToDefaults() {
    // Unlike setEffect, a reset counts as an edit and emits changed once, after the controls show
    // the defaults.
    m_effect->resetToDefaults();
    m_updating = true;
    showValues();
    m_updating = false;
    emit changed();
}

void PreviewPage::takeValues(const imaging::ImageEffect& from, std::optional<imaging::ParamType> except) {
    // Copies each parameter of `from` by name except those of the excluded type; CurvePage
    // excludes Points, because its inner page has no curve controls and still holds the curves
    // from its last setEffect.
    for (const imaging::EffectParam& p : from.params())
        if (!except || p.type != *except) m_effect->set(p.name, from.value(p.name));
}

void PreviewPage::setValue(const QString& name, const imaging::ParamValue& v) {
    // Value signals raised while values are being shown neither write back nor emit.
    if (m_updating) return;
    try {
        m_effect->set(name, v);
    } catch (const std::exception&) {
        return; // a control never offers a value the effect refuses; nothing to show if it did
    }
    emit changed();
}

// ---- GenericEffectPage ------------------------------------------------------------------------

GenericEffectPage::GenericEffectPage(std::unique_ptr<imaging::ImageEffect> fx, const QStringList& skip, QWidget* parent)
    : PreviewPage(std::move(fx), parent) {
    auto* form = new QFormLayout(this);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    for (const imaging::EffectParam& p : effect().params()) {
        // A skipped name gets no control and no show function; another part of the enclosing page
        // edits it.
        if (skip.contains(p.name)) continue;
        const QString name = p.name;
        const QString label = previewText(labelFor(name));
        QWidget* control = nullptr;
        switch (p.type) {
        case imaging::ParamType::Int: {
            auto* row = new QWidget(this);
            auto* h = new QHBoxLayout(row);
            h->setContentsMargins(0, 0, 0, 0);
            auto* slider = new QSlider(Qt::Horizontal, row);
            auto* spin = new QSpinBox(row);
            // Slider and spin box share the range and follow each other; the loop between them
            // ends because each emits only on a real change, and only the spin box writes to the
            // effect, so slider drags reach it through the spin box.
            slider->setRange(int(p.minimum), int(p.maximum));
            spin->setRange(int(p.minimum), int(p.maximum));
            slider->setObjectName(name + QStringLiteral("Slider"));
            spin->setObjectName(name);
            h->addWidget(slider, 1);
            h->addWidget(spin);
            connect(slider, &QSlider::valueChanged, spin, &QSpinBox::setValue);
            connect(spin, &QSpinBox::valueChanged, slider, &QSlider::setValue);
            connect(spin, &QSpinBox::valueChanged, this, [this, name](int v) { setValue(name, v); });
            m_show.insert(name, [this, name, spin] {
                const QSignalBlocker b(spin);
                spin->setValue(effect().intValue(name));
                // The slider is found as the one QSlider in the row and blocked too, so showing a
                // value moves it without counting as an edit.
                auto* s = spin->parentWidget()->findChild<QSlider*>();
                const QSignalBlocker bs(s);
                s->setValue(spin->value());
            });
            control = spin;
            form->addRow(label, row);
            break;
        }
        case imaging::ParamType::Double: {
            auto* row = new QWidget(this);
            auto* h = new QHBoxLayout(row);
            h->setContentsMargins(0, 0, 0, 0);
            const int decimals = decimalsFor(p.minimum, p.maximum);
            // The slider counts in steps of 10^-decimals: for a range of 0..1, decimals is 3 and
            // unit 1000, so the slider runs 0..1000 and the spin box steps by 0.01.
            const double unit = std::pow(10.0, decimals);
            auto* slider = new QSlider(Qt::Horizontal, row);
            auto* spin = new QDoubleSpinBox(row);
            slider->setRange(int(std::lround(p.minimum * unit)), int(std::lround(p.maximum * unit)));
            spin->setDecimals(decimals);
            spin->setRange(p.minimum, p.maximum);
            spin->setSingleStep(1.0 / unit * 10);
            slider->setObjectName(name + QStringLiteral("Slider"));
            spin->setObjectName(name);
            h->addWidget(slider, 1);
            h->addWidget(spin);
            connect(slider, &QSlider::valueChanged, spin, [spin, unit](int v) { spin->setValue(v / unit); });
            // The slider is blocked while it follows the spin box, so its rounded integer does not
            // come back and overwrite the spin box's exact value.
            connect(spin, &QDoubleSpinBox::valueChanged, slider, [slider, unit](double v) {
                const QSignalBlocker b(slider);
                slider->setValue(int(std::lround(v * unit)));
            });
            connect(spin, &QDoubleSpinBox::valueChanged, this, [this, name](double v) { setValue(name, v); });
            m_show.insert(name, [this, name, spin, slider, unit] {
                const QSignalBlocker b(spin), bs(slider);
                spin->setValue(effect().doubleValue(name));
                slider->setValue(int(std::lround(effect().doubleValue(name) * unit)));
            });
            control = spin;
            form->addRow(label, row);
            break;
        }
        case imaging::ParamType::Bool: {
            // The checkbox carries its own label, so its form row gets an empty one.
            auto* box = new QCheckBox(label, this);
            box->setObjectName(name);
            connect(box, &QCheckBox::toggled, this, [this, name](bool on) { setValue(name, on); });
            m_show.insert(name, [this, name, box] {
                const QSignalBlocker b(box);
                box->setChecked(effect().boolValue(name));
            });
            control = box;
            form->addRow(QString(), box);
            break;
        }
        case imaging::ParamType::Color: {
            auto* button = new QPushButton(this);
            button->setObjectName(name);
            connect(button, &QPushButton::clicked, this, [this, name, button] {
                const QColor c = choosePreviewColor(effect().colorValue(name), this);
                // An invalid colour means the chooser was cancelled, and button and effect are
                // left alone; otherwise the button is repainted here, since showValues is not run
                // after an edit.
                if (!c.isValid()) return;
                setButtonColor(button, c);
                setValue(name, c);
            });
            m_show.insert(name, [this, name, button] { setButtonColor(button, effect().colorValue(name)); });
            control = button;
            form->addRow(label, button);
            break;
        }
        case imaging::ParamType::Choice: {
            auto* combo = new QComboBox(this);
            combo->setObjectName(name);
            // Items show translated labels and carry the choice key as data, but the effect is set
            // by index, so the items stay in p.choices order.
            for (const QString& key : p.choices) combo->addItem(previewText(labelFor(key)), key);
            // Index -1 comes when the combo has no current item and is not passed on.
            connect(combo, &QComboBox::currentIndexChanged, this, [this, name](int i) { if (i >= 0) setValue(name, i); });
            m_show.insert(name, [this, name, combo] {
                const QSignalBlocker b(combo);
                combo->setCurrentIndex(effect().choiceIndex(name));
            });
            control = combo;
            form->addRow(label, combo);
            break;
        }
        case imaging::ParamType::Points: {
            auto* curve = new CurveEditor(this);
            curve->setObjectName(name);
            curve->setRange(p.minimum, p.maximum);
            // The editor emits while dragging too, so each drag step sets a new value; setPoints
            // in the show function emits nothing.
            connect(curve, &CurveEditor::pointsChanged, this, [this, name](const imaging::PointList& pts) { setValue(name, pts); });
            m_show.insert(name, [this, name, curve] { curve->setPoints(effect().pointsValue(name)); });
            control = curve;
            form->addRow(label, curve);
            break;
        }
        case imaging::ParamType::String: {
            auto* edit = new QLineEdit(this);
            edit->setObjectName(name);
            // textEdited fires only for typing, not for setText, so showing a string is no edit.
            connect(edit, &QLineEdit::textEdited, this, [this, name](const QString& t) { setValue(name, t); });
            m_show.insert(name, [this, name, edit] {
                const QSignalBlocker b(edit);
                edit->setText(effect().stringValue(name));
            });
            control = edit;
            form->addRow(label, edit);
            break;
        }
        }
        m_controls.insert(name, control);
    }
    // An effect without parameters, or with all of them skipped, shows a note instead of an empty
    // form.
    if (m_controls.isEmpty()) form->addRow(new QLabel(previewText(QStringLiteral("This effect has no settings.")), this));
    // Fills every control from the effect's current values.
    showValues();
}

void GenericEffectPage::showValues() {
    for (const auto& show : std::as_const(m_show)) show();
}

// ---- curves ---------------------------------------------------------------------------------

namespace {

QColor channelColor(const QString& key) {
    const QString k = key.toLower();
    if (k == QLatin1String("red")) return QColor(235, 90, 90);
    if (k == QLatin1String("green")) return QColor(100, 210, 100);
    if (k == QLatin1String("blue")) return QColor(100, 140, 245);
    // Keys match without regard to case; any other key draws white.
    return Qt::white;
}

// One curve editor for all the point lists of the effect (one per channel), a list to choose
// the channel edited, and the other parameters below.
class CurvePage : public PreviewPage {
public:
    explicit CurvePage(std::unique_ptr<imaging::ImageEffect> fx) : PreviewPage(std::move(fx)) {
        QStringList curves;
        for (const imaging::EffectParam& p : effect().params())
            if (p.type == imaging::ParamType::Points) curves << p.name;
        auto* v = new QVBoxLayout(this);
        m_channel = new QComboBox(this);
        m_channel->setObjectName(QStringLiteral("curveChannel"));
        for (const QString& c : curves) m_channel->addItem(previewText(labelFor(c)), c);
        // The channel list is hidden when the effect has only one curve.
        m_channel->setVisible(curves.size() > 1);
        v->addWidget(m_channel);
        m_curve = new CurveEditor(this);
        m_curve->setObjectName(QStringLiteral("curve"));
        // The editor draws with the effect's own interpolation, so the line on screen matches what
        // the pixels get.
        m_curve->setInterpolator(&imaging::CurveEffect::interpolate);
        v->addWidget(m_curve, 1);
        // The inner page works on a clone and skips every curve name, so it shows only the other
        // parameters.
        m_rest = new GenericEffectPage(effect().clone(), curves, this);
        v->addWidget(m_rest);
        // Connected only now, after the items were added and m_curve exists, so filling the combo
        // does not reach showCurve early.
        connect(m_channel, &QComboBox::currentIndexChanged, this, [this] { showCurve(); });
        connect(m_curve, &CurveEditor::pointsChanged, this, [this](const imaging::PointList& pts) {
            // currentCurve is empty when the effect has no Points parameter, and then edits go
            // nowhere.
            if (!currentCurve().isEmpty()) setValue(currentCurve(), pts);
        });
        connect(m_rest, &PreviewPage::changed, this, [this] {
            takeValues(m_rest->effect(), imaging::ParamType::Points);
            // The outer page's changed is the one the dialog listens to.
            emit changed();
        });
        showValues();
    }

protected:
    void showValues() override {
        // setEffect on the inner page emits nothing, so pushing values down does not come back
        // through its changed handler.
        m_rest->setEffect(effect());
        showCurve();
    }

private:
    QString currentCurve() const { return m_channel->currentData().toString(); }
    void showCurve() {
        const imaging::EffectParam* p = effect().param(currentCurve());
        // No matching parameter, as when the effect has no curves, leaves the editor as it is.
        if (!p) return;
        // Range and colour are set per channel before the points, since each Points parameter
        // carries its own minimum and maximum.
        m_curve->setRange(p->minimum, p->maximum);
        m_curve->setCurveColor(channelColor(p->name));
        m_curve->setPoints(effect().pointsValue(p->name));
    }
    QComboBox* m_channel;
    CurveEditor* m_curve;
    GenericEffectPage* m_rest;
};

// The histogram of the source above the generic controls; its markers follow the input range.
class LevelsPage : public PreviewPage {
public:
    explicit LevelsPage(std::unique_ptr<imaging::ImageEffect> fx) : PreviewPage(std::move(fx)) {
        auto* v = new QVBoxLayout(this);
        m_histogram = new HistogramView(this);
        m_histogram->setObjectName(QStringLiteral("histogram"));
        v->addWidget(m_histogram);
        // The inner page covers every parameter, so all values are copied back on each change.
        m_rest = new GenericEffectPage(effect().clone(), {}, this);
        v->addWidget(m_rest);
        v->addStretch(1);
        connect(m_rest, &PreviewPage::changed, this, [this] {
            takeValues(m_rest->effect());
            // Markers move on every edit, so they follow the input range while it is dragged.
            showMarkers();
            emit changed();
        });
        showMarkers();
    }
    // The source goes only into the histogram, so the bars show the unedited source, not the
    // result.
    void setSourceImage(const QImage& source) override { m_histogram->setImage(source); }

protected:
    void showValues() override {
        m_rest->setEffect(effect());
        showMarkers();
    }

private:
    // Parameters are found by the words in their names, so the page follows the effect's naming.
    double find(std::initializer_list<const char*> words, double fallback) const {
        // Takes the first Int or Double parameter whose lowercased name contains every word, e.g.
        // "inputBlack" for {"in", "black"}; when none matches, the fallback is returned.
        for (const imaging::EffectParam& p : effect().params()) {
            const QString n = p.name.toLower();
            bool all = true;
            for (const char* w : words) all = all && n.contains(QLatin1String(w));
            if (!all) continue;
            if (p.type == imaging::ParamType::Int) return effect().intValue(p.name);
            if (p.type == imaging::ParamType::Double) return effect().doubleValue(p.name);
        }
        return fallback;
    }
    void showMarkers() {
        for (const imaging::EffectParam& p : effect().params())
            if (p.type == imaging::ParamType::Choice && p.name.toLower().contains(QLatin1String("channel"))) {
                const QString key = effect().choiceKey(p.name).toLower();
                m_histogram->setChannel(key == QLatin1String("red")     ? HistogramView::Red
                                        : key == QLatin1String("green") ? HistogramView::Green
                                        : key == QLatin1String("blue")  ? HistogramView::Blue
                                                                        : HistogramView::Luma);
            }
        // Without matching parameters the markers sit at 0, 255 and gamma 1.
        m_histogram->setMarkers(find({"in", "black"}, 0), find({"in", "white"}, 255), find({"gamma"}, 1));
    }
    HistogramView* m_histogram;
    GenericEffectPage* m_rest;
};

} // namespace

// ---- registry -------------------------------------------------------------------------------

PreviewPageRegistry& PreviewPageRegistry::standard() {
    // Built once, on first use; effects with ids "curve" and "levels" get their own pages.
    static PreviewPageRegistry r = [] {
        PreviewPageRegistry reg;
        reg.add(QStringLiteral("curve"), [](std::unique_ptr<imaging::ImageEffect> e) { return new CurvePage(std::move(e)); });
        reg.add(QStringLiteral("levels"), [](std::unique_ptr<imaging::ImageEffect> e) { return new LevelsPage(std::move(e)); });
        return reg;
    }();
    return r;
}

PreviewPage* PreviewPageRegistry::create(std::unique_ptr<imaging::ImageEffect> effect) const {
    // A null effect gives a null page, which PreviewDialog skips.
    if (!effect) return nullptr;
    const auto it = m_factories.constFind(effect->id());
    if (it != m_factories.cend()) return (*it)(std::move(effect));
    // Any id without a factory gets the generic form, which owns the effect from here on.
    return new GenericEffectPage(std::move(effect));
}

} // namespace kv::widgets
