#pragma once
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;
class QSlider;
class QToolButton;

namespace kv::editor {

// The drop-down adjusters beside numeric option edits: small borderless pop-ups that close as
// soon as they lose the activation. Each exists once; every Display re-targets it. Moving a
// track bar writes its position into the edit as text, which runs the edit's change handler.
//
// Opening one while its edit holds no whole number shows the conversion error and opens nothing.

// One horizontal track bar under an option's label, as wide as label to drop-down button.
class TFormTrackBar : public QWidget {
    Q_OBJECT
public:
    static TFormTrackBar& instance();
    bool Display(QWidget* MostLeftControl, QWidget* DropdownButton, QLineEdit* Edit, int MinValue, int MaxValue);
    QSlider* trackBar() const { return m_bar; }
    QLineEdit* edit() const { return m_edit; }

private:
    TFormTrackBar();
    QSlider* m_bar;
    QPointer<QLineEdit> m_edit;
    bool SkipChange = false;
};

// Width and height of a brush-like tool (1..120 each), linked by default, with a preview.
class TFormToolSizeAdjustment : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMax = 120;
    static TFormToolSizeAdjustment& instance();
    // `preview` draws the tool's dab for a width and height; without one the pop-up draws the
    // tip's outline.
    bool Display(QLineEdit* EditWidth, QLineEdit* EditHeight, std::function<QImage(int width, int height)> preview = {});

    QSlider* widthBar() const { return m_width; }
    QSlider* heightBar() const { return m_height; }
    QToolButton* linkButton() const { return m_link; }
    QLabel* preview() const { return m_preview; }

private:
    TFormToolSizeAdjustment();
    void barChanged(QSlider* moved, QSlider* other);
    void updatePreview();
    QSlider* m_width;
    QSlider* m_height;
    QToolButton* m_link;
    QLabel* m_preview;
    QPointer<QLineEdit> m_editWidth, m_editHeight;
    std::function<QImage(int, int)> m_source;
    bool SkipChange = false;
};

// An angle 0..360 with the brush preview turned by it.
class TFormToolAngleAdjustment : public QWidget {
    Q_OBJECT
public:
    static TFormToolAngleAdjustment& instance();
    bool Display(QLineEdit* Edit);
    QSlider* trackBar() const { return m_bar; }
    QLabel* preview() const { return m_preview; }

private:
    TFormToolAngleAdjustment();
    void updatePreview();
    QSlider* m_bar;
    QLabel* m_preview;
    QPointer<QLineEdit> m_edit;
    bool SkipChange = false;
};

// The default brush preview: the brush's ellipse of width x height, scaled into `box`.
QImage brushOutlinePreview(int width, int height, int angle, int box = 100);

} // namespace kv::editor
