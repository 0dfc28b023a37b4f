#pragma once
#include <QImage>
#include <QPointer>
#include <QRect>
#include <QTabBar>
#include <QTabWidget>
#include <QWidget>
#include <functional>

class QFontMetrics;

namespace kv::editor {

class VersionView;

// A document tab: closable, remembering the file it was opened from, holding the views of the
// document's versions (child order: the main version first).
class TCloseTabSheet : public QWidget {
    Q_OBJECT
public:
    explicit TCloseTabSheet(QWidget* parent = nullptr);

    QString fOriginalFileName;
    QRect fCloseButtonRect; // where the close glyph was last drawn, tab bar coordinates
    std::function<void(TCloseTabSheet* sender, bool& CanClose)> fOnCloseQuery;
    std::function<void()> fOnClose;

    QString OriginalFileName() const { return fOriginalFileName; }

    // Asks OnCloseQuery, destroys the tab when allowed, then calls OnClose (taken before the
    // tab goes). Returns whether it closed.
    virtual bool Close();

    // The version views in child order.
    QList<VersionView*> views() const;
    void addView(VersionView* v);                 // appended, stacked over the whole tab
    void moveView(int from, int to);              // reorders child order

private:
    QList<QPointer<VersionView>> m_views;
};

class TClosePageControlHandler;

// Tab bar of the document page control: every tab is 250 pixels wide and drawn by the handler.
class CloseTabBar : public QTabBar {
    Q_OBJECT
public:
    explicit CloseTabBar(QWidget* parent = nullptr) : QTabBar(parent) {}
    TClosePageControlHandler* handler = nullptr;
    int fixedTabWidth = 0; // 0: the style's width

protected:
    QSize tabSizeHint(int index) const override;
    QSize minimumTabSizeHint(int index) const override { return tabSizeHint(index); }
    void paintEvent(QPaintEvent* e) override;
};

// The page controls of the window (documents, option cards): a tab widget with our tab bar.
class TPageControl : public QTabWidget {
    Q_OBJECT
public:
    explicit TPageControl(QWidget* parent = nullptr);
    CloseTabBar* closeTabBar() const { return m_bar; }
    TCloseTabSheet* sheet(int index) const { return qobject_cast<TCloseTabSheet*>(widget(index)); }

private:
    CloseTabBar* m_bar;
};

// Draws the document tabs with their close glyphs and turns glyph clicks into Close: a press
// on a glyph arms it, the release closes the tab only when it comes over the same glyph.
class TClosePageControlHandler : public QObject {
    Q_OBJECT
public:
    explicit TClosePageControlHandler(TPageControl* AOwner);

    QPointer<TCloseTabSheet> fMouseDownTab;
    bool fCloseButtonPushed = false;
    QImage fCloseBmp;

    void drawTab(QPainter& p, int index, const QRect& R, bool active);

    // Caption shortened with "..." to `width` pixels; a trailing "*" stays visible.
    static QString shortenCaption(const QString& caption, const QFontMetrics& fm, int width);

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void mouseDown(const QPoint& pt);
    void mouseMove(const QPoint& pt, bool leftHeld);
    void mouseUp(const QPoint& pt);
    void mouseLeave();
    TPageControl* m_pc;
};

// The close glyph (14 x 14) with its lightness raised as the tabs show it.
QImage closeGlyph();

} // namespace kv::editor
