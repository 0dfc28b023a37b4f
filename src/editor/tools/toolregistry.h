#pragma once
#include "editor/tools/tool.h"

#include <QList>
#include <QObject>
#include <memory>
#include <vector>

class QActionGroup;

namespace kv::widgets {
class ImageView;
}

namespace kv::editor {

// The tools in the tool bar's order, each registered as a checkable command named after its
// button (category "Tools"), exactly one active. Switching gives every view of every open
// document the active tool's canvas tool; views made later take it in configureView.
class ToolRegistry : public QObject {
    Q_OBJECT
public:
    explicit ToolRegistry(EditorContext& context, QObject* parent = nullptr);
    ~ToolRegistry() override;

    QList<Tool*> tools() const;
    Tool* tool(const QString& name) const;
    Tool* active() const { return m_active; }
    bool isActive(const QString& name) const { return m_active && m_active->name() == name; }

    // A tool button's click (btnCursorToolClick, btnHandToolClick, ...), also run by code.
    // False when the tool is unknown or needs a view and there is none.
    bool activate(const QString& name);
    // Gives a new view the active tool's canvas tool.
    void configureView(widgets::ImageView* view) const;
    // A document tab was created or another became active: the cursor tool, on the new view.
    void activeViewChanged();

signals:
    void activeToolChanged(kv::editor::Tool* tool);

private:
    void add(std::unique_ptr<Tool> tool);
    void applyToViews() const;
    EditorContext& m_context;
    std::vector<std::unique_ptr<Tool>> m_tools;
    Tool* m_active = nullptr;
    QActionGroup* m_group;
};

} // namespace kv::editor
