#pragma once
#include "imaging/effects/imageeffect.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QComboBox;

namespace kv::widgets {

class CurveEditor;

// Texts the preview dialog and its pages show pass through this (the program installs its
// translation; by default the English text stays).
QString previewText(const QString& english);
void setPreviewTranslator(std::function<QString(const QString&)> translate);

// Chooses a colour for a colour button; the program installs one that goes through its own
// dialog service. By default QColorDialog.
using ColorChooser = std::function<QColor(const QColor& initial, QWidget* parent)>;
void setPreviewColorChooser(ColorChooser chooser);
QColor choosePreviewColor(const QColor& initial, QWidget* parent);

// The controls of one effect in the preview dialog. A page edits its own copy of the effect and
// emits changed() whenever a value changes (also while a slider moves).
class PreviewPage : public QWidget {
    Q_OBJECT
public:
    explicit PreviewPage(std::unique_ptr<imaging::ImageEffect> effect, QWidget* parent = nullptr);

    const imaging::ImageEffect& effect() const { return *m_effect; }
    // Takes the values of `e` (same id) and shows them without emitting changed().
    void setEffect(const imaging::ImageEffect& e);
    void resetToDefaults();
    // The unprocessed preview image, for pages that show its statistics.
    virtual void setSourceImage(const QImage& source) { Q_UNUSED(source); }

signals:
    void changed();

protected:
    // Shows the effect's values in the controls.
    virtual void showValues() = 0;
    // Sets one value from a control and tells the dialog; out-of-range values are ignored.
    void setValue(const QString& name, const imaging::ParamValue& v);
    // Copies the values of an effect of the same id (all but those of type `except`).
    void takeValues(const imaging::ImageEffect& from, std::optional<imaging::ParamType> except = {});
    bool updating() const { return m_updating; }

private:
    std::unique_ptr<imaging::ImageEffect> m_effect;
    bool m_updating = false;
};

// A page built from the effect's parameter list: a slider with a spin box for numbers, a check
// box for switches, a colour button, a list for choices, a curve editor for point lists and an
// edit for texts. Parameters named in `skip` get no control (a custom page shows them its way).
class GenericEffectPage : public PreviewPage {
    Q_OBJECT
public:
    explicit GenericEffectPage(std::unique_ptr<imaging::ImageEffect> effect, const QStringList& skip = {},
                               QWidget* parent = nullptr);
    // The control of a parameter (tests and custom pages).
    QWidget* control(const QString& name) const { return m_controls.value(name); }

protected:
    void showValues() override;

private:
    QHash<QString, QWidget*> m_controls;
    QHash<QString, std::function<void()>> m_show;
};

// Pages by effect id. An effect without a page of its own gets the generic one.
class PreviewPageRegistry {
public:
    using Factory = std::function<PreviewPage*(std::unique_ptr<imaging::ImageEffect>)>;

    // The program's pages: curves and levels have their own.
    static PreviewPageRegistry& standard();

    void add(const QString& effectId, Factory factory) { m_factories.insert(effectId, std::move(factory)); }
    bool hasCustomPage(const QString& effectId) const { return m_factories.contains(effectId); }
    PreviewPage* create(std::unique_ptr<imaging::ImageEffect> effect) const;

private:
    QHash<QString, Factory> m_factories;
};

} // namespace kv::widgets
