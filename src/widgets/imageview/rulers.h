#pragma once
#include <QString>
#include <QWidget>

namespace kv::widgets {

class ImageView;

// Measurement units by the ordinals the settings store.
enum class RulerUnits : uint8_t { Pixels, Inches, Centimeters, Millimeters };
constexpr int kRulerUnitsCount = 4;

// English name of a unit; the editor translates it for its menu.
QString rulerUnitName(RulerUnits u);
// Image pixels to units and back at `dpi` pixels per inch (a missing resolution counts as 96).
double pixelsToUnits(double pixels, RulerUnits u, double dpi);
double unitsToPixels(double value, RulerUnits u, double dpi);
// The step between labelled ticks: 1, 2 or 5 times a power of ten units, the smallest that
// keeps labels at least `minSpacing` screen pixels apart. Whole pixels never go below 1.
double rulerStep(double screenPixelsPerUnit, double minSpacing, RulerUnits u);

// One ruler along the top or the left of a view, in the view's units and resolution, with a
// marker at the mouse position.
class Ruler : public QWidget {
    Q_OBJECT
public:
    Ruler(Qt::Orientation orientation, ImageView* view);
    Qt::Orientation orientation() const { return m_orientation; }
    // Where the viewport starts inside the ruler (the corner square before it).
    void setLead(int pixels) { m_lead = pixels; }
    // Marker position in viewport coordinates, or negative for none.
    void setMarker(double viewportPos);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    Qt::Orientation m_orientation;
    ImageView* m_view;
    int m_lead = 0;
    double m_marker = -1;
};

} // namespace kv::widgets
