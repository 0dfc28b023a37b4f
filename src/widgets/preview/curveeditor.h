#pragma once
#include "imaging/effects/imageeffect.h"

#include <QImage>
#include <QWidget>
#include <array>
#include <functional>
#include <vector>

namespace kv::widgets {

// A tone curve with draggable control points over [minimum, maximum] on both axes. A click on
// empty ground adds a point, dragging moves one (never past its neighbours; the end points move
// only up and down), a double click or a drag off the box removes an inner point.
class CurveEditor : public QWidget {
    Q_OBJECT
public:
    explicit CurveEditor(QWidget* parent = nullptr);

    void setRange(double minimum, double maximum);
    double minimum() const { return m_min; }
    double maximum() const { return m_max; }
    void setPoints(const imaging::PointList& points); // sorted by x; no signal
    const imaging::PointList& points() const { return m_points; }
    void setCurveColor(const QColor& c);
    // How the effect runs between the points, so the drawing shows what the pixels get; without
    // one the points are joined by straight lines.
    void setInterpolator(std::function<double(const imaging::PointList&, double)> f);

    QSize sizeHint() const override { return {260, 260}; }
    QSize minimumSizeHint() const override { return {140, 140}; }

    // Widget coordinates of a curve point and back (tests drive the mouse with them).
    QPointF toWidget(const QPointF& p) const;
    QPointF toCurve(const QPointF& w) const;

signals:
    // While dragging too.
    void pointsChanged(const kv::imaging::PointList& points);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    QRectF box() const;
    int hit(const QPointF& w) const;
    void moveDragged(const QPointF& w);
    double m_min = 0, m_max = 255;
    imaging::PointList m_points;
    int m_drag = -1;
    QColor m_color = Qt::white;
    std::function<double(const imaging::PointList&, double)> m_interpolate;
};

// Bars of a 256-bin histogram (luma or one channel) with the input range of a levels page
// marked: black point, grey point (gamma) and white point.
class HistogramView : public QWidget {
    Q_OBJECT
public:
    enum Channel { Luma, Red, Green, Blue };
    explicit HistogramView(QWidget* parent = nullptr);

    void setImage(const QImage& image);
    void setChannel(Channel c);
    // Input black and white (0..255) and gamma, drawn as markers.
    void setMarkers(double black, double white, double gamma);
    const std::array<quint32, 256>& bins() const { return m_bins; }

    QSize sizeHint() const override { return {260, 110}; }

    // The counts of one channel of `image` (premultiplied alpha is not undone; fully
    // transparent pixels are left out).
    static std::array<quint32, 256> histogram(const QImage& image, Channel c);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QImage m_image;
    Channel m_channel = Luma;
    std::array<quint32, 256> m_bins{};
    double m_black = 0, m_white = 255, m_gamma = 1;
};

} // namespace kv::widgets
