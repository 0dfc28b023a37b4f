#pragma once
#include <QObject>
#include <QPainterPath>
#include <QTimer>

class QPainter;

namespace kv::widgets {

class ImageView;

// The animated outline ("marching ants") of a view's pixel selection. The outline is traced
// once per change of the selection and kept in canvas coordinates; each frame only draws the
// kept path through the view's transform with the dashes moved on.
class SelectionOutline : public QObject {
public:
    static constexpr int kFrameMs = 120;
    explicit SelectionOutline(ImageView& view);

    // `shift`: screen pixels the outline is drawn away from the selection (while it is dragged).
    void paint(QPainter& p, QPointF shift = {});
    // The outline in canvas coordinates (traced again when the selection changed).
    const QPainterPath& path();
    // Moves the dashes one step (the timer does it; benchmarks call it).
    void step() { m_phase = (m_phase + 1) % 8; }

private:
    void tick();
    ImageView& m_view;
    QTimer m_timer;
    quint64 m_revision = ~quint64(0);
    QPainterPath m_path;
    int m_phase = 0;
    bool m_shown = false;
};

} // namespace kv::widgets
