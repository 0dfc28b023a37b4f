#pragma once
#include "editor/tools/tool.h"
#include "widgets/imageview/hintoverlay.h"

#include <QList>
#include <QObject>
#include <memory>
#include <vector>

class QActionGroup;
class QBoxLayout;
class QLabel;
class QStackedWidget;
class QToolButton;

namespace kv::widgets {
class ImageView;
}

namespace kv::editor {

// The tools in the tool bar's order, each registered as a checkable command named after its
// button (category "Tools"), exactly one active. Activating one runs the activation sequence:
// handlers muted, button down and card shown, the card filled, the views given the tool's
// canvas tool, pointer and hint, handlers unmuted, the card's handlers run, the card's
// caption in the header. Views made later take the active tool in configureView.
class ToolRegistry : public QObject {
    Q_OBJECT
public:
    explicit ToolRegistry(EditorContext& context, QObject* parent = nullptr);
    ~ToolRegistry() override;

    QList<Tool*> tools() const;
    Tool* tool(const QString& name) const;
    template <class T> T* toolAs(const QString& name) const { return dynamic_cast<T*>(tool(name)); }
    Tool* active() const { return m_active; }
    bool isActive(const QString& name) const { return m_active && m_active->name() == name; }

    // Makes one card per tool in `pages` (the option-card page control) and uses `header` for
    // the caption of the shown card; then shows the active tool's card.
    void buildCards(QStackedWidget* pages, QLabel* header);
    // One button per tool, in order, into the tool bar's layout.
    void buildToolBar(QBoxLayout* layout, QWidget* parent);
    QToolButton* button(const QString& name) const;

    // A tool button's click (btnCursorToolClick, btnHandToolClick, ...), also run by code.
    // False when the tool is unknown or needs a view and there is none.
    bool activate(const QString& name);
    // Gives a new view the active tool's canvas tool.
    void configureView(widgets::ImageView* view) const;
    // A document tab was created or another became active: the cursor tool, on the new view.
    void activeViewChanged();

    // Shows `card` (none: leaves the page) and puts two spaces and its caption in the header.
    void UpdateTabsOfPageControlLeftTop(QWidget* card);
    QStackedWidget* pages() const { return m_pages; }
    QLabel* header() const { return m_header; }

    // The view set-up the active tool left: the mouse interactions, the hint shown, the
    // pop-up menu kind.
    widgets::MouseInteractItems general() const { return m_general; }
    widgets::MouseInteractLayerItems layerInteractions() const { return m_layers; }
    QString viewHint() const { return m_hint.text(); }
    int popupMenu() const { return m_popupMenu; }
    // Switches the views' hint off (Deselect does); the next tool set-up may show it again.
    void hideHint();

    // Sets the views up for `tool`'s interaction (also when a mode list changes it).
    void applyInteraction(Tool* tool);
    // Texts in the current language: button hints and the card header.
    void translate();

signals:
    void activeToolChanged(kv::editor::Tool* tool);

private:
    void add(std::unique_ptr<Tool> tool);
    void applyToViews() const;
    EditorContext& m_context;
    std::vector<std::unique_ptr<Tool>> m_tools;
    Tool* m_active = nullptr;
    QActionGroup* m_group;
    QStackedWidget* m_pages = nullptr;
    QLabel* m_header = nullptr;
    widgets::HintOverlay m_hint;
    QString m_hintEnglish;
    bool m_hintShown = false;
    widgets::MouseInteractItems m_general;
    widgets::MouseInteractLayerItems m_layers;
    int m_popupMenu = 0;
};

} // namespace kv::editor
