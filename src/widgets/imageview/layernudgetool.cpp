/*
 * Moves the selected layers of the view's version by a whole-pixel offset and reports the move:
 * the version gets the damaged canvas area, the viewport repaints, and the view emits one
 * notification per moved layer. The arrow-key tool calls the same routine.
 */
#include "widgets/imageview/layernudgetool.h"

#include "widgets/imageview/imageview.h"

#include <QKeyEvent>

namespace kv::widgets {

int nudgeSelectedLayers(ImageView& view, int dx, int dy) {
    imaging::Version& version = *view.version();
    imaging::LayerStack& stack = version.image().layers;
    QRect damage;
    std::vector<int> moved;
    for (int i = 1; i < stack.count(); ++i) { // never the background
        imaging::Layer& l = stack.layer(i);
        if (!l.selected || l.locked) continue;
        // Damage is gathered both before and after each move, so the repaint covers the place the
        // layer left as well as the place it now takes.
        damage |= layerDamageRect(l);
        l.posX += dx;
        l.posY += dy;
        damage |= layerDamageRect(l);
        moved.push_back(i);
    }
    if (moved.empty()) return 0;
    version.notifyPixels(damage);
    view.viewport()->update(); // boxes and grips move too
    // A moved layer is an unsaved change like any other edit.
    const bool wasModified = version.modified();
    version.setModified(true);
    for (int i : moved) emit view.layerNotify(i, LayerEvent::ielMoved);
    if (wasModified) emit view.imageChanged();
    return int(moved.size());
}

bool LayerNudgeTool::keyPress(ImageView& v, QKeyEvent& e) {
    int dx = 0, dy = 0;
    switch (e.key()) {
    case Qt::Key_Left: dx = -1; break;
    case Qt::Key_Right: dx = 1; break;
    case Qt::Key_Up: dy = -1; break;
    case Qt::Key_Down: dy = 1; break;
    default: return false;
    }
    // Returning false when no layer moved leaves the key unhandled, so the view and other tools
    // can still act on it.
    return nudgeSelectedLayers(v, dx, dy) > 0;
}

} // namespace kv::widgets
