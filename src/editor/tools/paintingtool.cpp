#include "editor/tools/paintingtool.h"

#include "editor/imageops/rasterize.h"
#include "editor/services/translation.h"
#include "imaging/document/version.h"
#include "widgets/imageview/imageview.h"

namespace kv::editor {

PaintingTool::PaintingTool(EditorContext& context, const Names& names, widgets::PaintTool::Mode mode, const char* caption)
    : Tool(context, names), m_captionEnglish(QString::fromUtf8(caption)) {
    m_paint.setMode(mode);
    m_paint.setCaption(translate(m_captionEnglish));
    m_paint.beforePaint = [this](widgets::ImageView& v) { return readyToPaint(v); };
    setOwnCanvasTool(&m_paint);
}

bool PaintingTool::readyToPaint(widgets::ImageView& view) {
    imaging::Version* v = view.version();
    if (!v) return false;
    // The history entry reads in the language chosen now.
    m_paint.setCaption(translate(m_captionEnglish));
    const imaging::Layer* current = v->image().layers.current();
    if (!current || current->isImage()) return true;
    // Only the current layer matters; it is the one selected for painting.
    return CheckNonImageLayersAndAskToRasterize(v, true, rdYesCancel);
}

} // namespace kv::editor
