/*
 * Implements the tool chain: activate and deactivate reach every tool in list order, while each
 * input handler stops at the first tool that returns true, so tools earlier in the list take
 * precedence. Null entries are skipped in every method. Every tool paints its overlay in order,
 * each inside its own painter save and restore, and the cursor comes from the first tool that
 * offers one.
 */
#include "widgets/imageview/canvastool.h"

#include <QPainter>
#include <algorithm>

namespace kv::widgets {

namespace {
// The first tool of the chain that consumes the event.
template <class Fn> bool firstConsumer(const QList<CanvasTool*>& tools, Fn&& handle) {
    // Returning on the first true means tools later in the list never see an event that an earlier
    // tool consumed.
    for (CanvasTool* t : tools)
        if (t && handle(*t)) return true;
    return false;
}
} // namespace

void CanvasToolChain::activate(ImageView& v) {
    for (CanvasTool* t : m_tools)
        if (t) t->activate(v);
}

void CanvasToolChain::deactivate(ImageView& v) {
    for (CanvasTool* t : m_tools)
        if (t) t->deactivate(v);
}

bool CanvasToolChain::mousePress(ImageView& v, const CanvasMouseEvent& e) {
    return firstConsumer(m_tools, [&](CanvasTool& t) { return t.mousePress(v, e); });
}

bool CanvasToolChain::mouseMove(ImageView& v, const CanvasMouseEvent& e) {
    return firstConsumer(m_tools, [&](CanvasTool& t) { return t.mouseMove(v, e); });
}

bool CanvasToolChain::mouseRelease(ImageView& v, const CanvasMouseEvent& e) {
    return firstConsumer(m_tools, [&](CanvasTool& t) { return t.mouseRelease(v, e); });
}

bool CanvasToolChain::mouseDoubleClick(ImageView& v, const CanvasMouseEvent& e) {
    return firstConsumer(m_tools, [&](CanvasTool& t) { return t.mouseDoubleClick(v, e); });
}

bool CanvasToolChain::keyPress(ImageView& v, QKeyEvent& e) {
    return firstConsumer(m_tools, [&](CanvasTool& t) { return t.keyPress(v, e); });
}

bool CanvasToolChain::keyRelease(ImageView& v, QKeyEvent& e) {
    return firstConsumer(m_tools, [&](CanvasTool& t) { return t.keyRelease(v, e); });
}

bool CanvasToolChain::takesKey(const ImageView& v, const QKeyEvent& e) const {
    // This only asks and changes no tool, so a yes from any tool counts, not only from the first.
    return std::any_of(m_tools.begin(), m_tools.end(), [&](const CanvasTool* t) { return t && t->takesKey(v, e); });
}

bool CanvasToolChain::wheel(ImageView& v, QWheelEvent& e) {
    return firstConsumer(m_tools, [&](CanvasTool& t) { return t.wheel(v, e); });
}

void CanvasToolChain::paintOverlay(ImageView& v, QPainter& p) {
    for (CanvasTool* t : m_tools) {
        if (!t) continue;
        // Each tool starts from the painter state the view passed in, so a pen, clip or transform
        // set by one tool cannot leak into the next.
        p.save();
        t->paintOverlay(v, p);
        p.restore();
    }
}

std::optional<QCursor> CanvasToolChain::cursor(const ImageView& v) const {
    for (CanvasTool* t : m_tools)
        if (t)
            if (auto c = t->cursor(v)) return c;
    return std::nullopt;
}

} // namespace kv::widgets
