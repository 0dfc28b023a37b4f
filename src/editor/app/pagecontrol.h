#pragma once
#include <QImage>
#include <QPointer>
#include <QRect>
#include <QTabBar>
#include <QTabWidget>
#include <QWidget>
#include <functional>

class QFontMetrics;

namespace kv::imaging {
class Document;
class Version;
} // namespace kv::imaging

namespace kv::editor {

class VersionView;

// A document tab: closable, remembering the file it was opened from, owning its document and
// one view per version, kept in the document's order (the main version first) as versions
// come and go. One view shows at a time.
class TCloseTabSheet : public QWidget {
    Q_OBJECT
public:
    explicit TCloseTabSheet(QWidget* parent = nullptr);
    ~TCloseTabSheet() override;

    // Takes the document (owned by the tab from now on); `makeView` builds the view of a
    // version, for the versions there now and those added later.
    void setDocument(imaging::Document* document, std::function<VersionView*(imaging::Version*)> makeView);
    imaging::Document* document() const { return m_document; }

    QString fOriginalFileName;
    QRect fCloseButtonRect; // where the close glyph was last drawn, tab bar coordinates
    std::function<void(TCloseTabSheet* sender, bool& CanClose)> fOnCloseQuery;
    std::function<void()> fOnClose;

    QString OriginalFileName() const { return fOriginalFileName; }

    // Asks OnCloseQuery, destroys the tab when allowed, then calls OnClose (taken before the
    // tab goes). Returns whether it closed.
    virtual bool Close();

    // The version views in the document's order.
    QList<VersionView*> views() const;
    VersionView* viewOf(const imaging::Version* version) const;
    // The view on screen (nullptr only while the tab has no views).
    VersionView* shownView() const;
    // Shows `view` and hides the others.
    void showView(VersionView* view);

signals:
    void shownViewChanged(kv::editor::VersionView* view);

private:
    void syncViews();
    imaging::Document* m_document = nullptr;
    std::function<VersionView*(imaging::Version*)> m_makeView;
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
