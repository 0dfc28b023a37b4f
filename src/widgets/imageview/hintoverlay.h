#pragma once
#include "widgets/imageview/canvastool.h"

#include <QString>

namespace kv::widgets {

// The hint a tool shows on the view: its lines in a dark box at the top left of the viewport.
// Empty shows nothing.
class HintOverlay : public CanvasTool {
public:
    QString text() const { return m_text; }
    void setText(const QString& text) { m_text = text; }
    void paintOverlay(ImageView& v, QPainter& p) override;

private:
    QString m_text;
};

} // namespace kv::widgets
