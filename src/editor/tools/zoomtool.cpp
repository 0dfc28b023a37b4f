/*
 * Editor side of mouse zooming: it owns a widgets::ZoomTool canvas tool, whose mode the card's
 * Mode combo sets. activation() reads that mode to pick the interaction, pointer and pop-up value,
 * and the card's buttons act on the active view.
 */
#include "editor/tools/zoomtool.h"

#include "editor/document/versionview.h"
#include "editor/services/commands.h"
#include "editor/services/editorcontext.h"
#include "editor/tools/optioncontrols.h"

#include <QComboBox>

namespace kv::editor {

ZoomTool::ZoomTool(EditorContext& context) : Tool(context, {"btnZoomTool", "TabCardZoomTool", "Zoom", "Zoom in [+]"}) {
    setOwnCanvasTool(&m_zoom);
}

ToolActivation ZoomTool::activation() const {
    using namespace widgets;
    // Combo index 1 selects the area mode, which gives miSelectZoom and a cross pointer; otherwise
    // clicks zoom with the zoom pointer. Layer interactions are left empty, so they keep their
    // previous value.
    const bool area = m_zoom.mode() == widgets::ZoomTool::Mode::SelectArea;
    return {MouseInteractItems(area ? miSelectZoom : miZoom), std::nullopt, area ? ToolCursor::Cross : ToolCursor::Zoom,
            false, ToolActivation::Hint::Off, {}, area ? 1 : 0};
}

void ZoomTool::buildCard(CardBuilder& card) {
    cmbZoom = card.combo(QStringLiteral("Mode:"), "cmbZoom", {QStringLiteral("Zoom In/Out"), QStringLiteral("Select Zoom Area")},
                         [this] { cmbZoomChange(); });
    card.spacing(6);
    card.button("btnZoom100", QStringLiteral("100% Zoom"), [this] { btnZoom100Click(); });
    card.button("btnZoomFit", QStringLiteral("Fit the Area"), [this] { btnZoomFitClick(); });
    card.button("btnFullScreen1", QStringLiteral("Full Screen"),
                [this] { context().commands().trigger(QStringLiteral("ActionFullScreen")); });
}

// Runs after the registry unmutes handlers, so m_zoom takes the combo's current mode on each
// activation.
void ZoomTool::applyCard(VersionView*) { cmbZoomChange(); }

void ZoomTool::cmbZoomChange() {
    // Skipped while handlers are muted or before the card exists. After a mode change,
    // interactionChanged() reports the new activation.
    if (handlersMuted() || !cmbZoom) return;
    m_zoom.setMode(cmbZoom->currentIndex() == 1 ? widgets::ZoomTool::Mode::SelectArea : widgets::ZoomTool::Mode::ZoomInOut);
    interactionChanged();
}

void ZoomTool::btnZoom100Click() {
    if (VersionView* v = activeView()) {
        v->setZoom(100);
        context().UpdateStatusCaption(true);
    }
}

void ZoomTool::btnZoomFitClick() {
    if (VersionView* v = activeView()) {
        v->fit();
        context().UpdateStatusCaption(true);
    }
}

} // namespace kv::editor
