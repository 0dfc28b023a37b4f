#pragma once
#include <QLabel>
#include <QWidget>
#include <functional>

class QMenuBar;
class QToolButton;

namespace kv::editor {

// A label that works as a button: its own colours at rest, under the pointer and pressed.
class LabelButton : public QLabel {
    Q_OBJECT
public:
    LabelButton(const QColor& normal, const QColor& hover, const QColor& pressed, QWidget* parent = nullptr);
signals:
    void clicked();

protected:
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void setColor(const QColor& c);
    QColor m_normal, m_hover, m_pressed;
};

// The window's own title bar: icon, caption, menu bar, "Donate" and the window buttons.
// Dragging the empty parts moves the window; a double-click maximizes or restores it.
class TitleBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 38;
    explicit TitleBar(QWidget* parent = nullptr);

    QMenuBar* menuBar() const { return m_menuBar; }
    LabelButton* donateLabel() const { return m_donate; }
    QLabel* icon() const { return m_icon; }
    // The program's logo, shown once the window has started (TQuintelMainForm::FormShow).
    void showLogo();

    void setCaption(const QString& text, int maxWidth); // maxWidth < 0: never shortened
    QString caption() const { return m_caption; }
    QString shownCaption() const; // after shortening
    // Keeps the menu bar's left edge at `x` (the document area's left edge plus margin).
    void setMenuLeft(int x);

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void relayout();
    void toggleMaximized();
    QLabel* m_icon;
    QMenuBar* m_menuBar;
    LabelButton* m_donate;
    QToolButton* m_min;
    QToolButton* m_max;
    QToolButton* m_close;
    QString m_caption;
    int m_captionMax = -1;
    int m_menuLeft = 250;
};

// Edge resizing for a window without a system frame.
class FramelessResizer : public QObject {
    Q_OBJECT
public:
    explicit FramelessResizer(QWidget* window);
    bool enabled = true;

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    Qt::Edges edgesAt(const QPoint& globalPos) const;
    QWidget* m_window;
};

} // namespace kv::editor
