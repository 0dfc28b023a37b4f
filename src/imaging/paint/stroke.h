#pragma once
#include "imaging/layers/layermapping.h"
#include "imaging/paint/brush.h"
#include "imaging/paint/retouch.h"

#include <QPointF>
#include <QPolygonF>
#include <QRect>
#include <functional>
#include <opencv2/core/mat.hpp>
#include <vector>

namespace kv::imaging {

class Image;
class ImageLayer;
class Version;

// One stroke of a painting tool on one image layer: dabs of the brush placed along the mouse path
// at an even spacing (interpolated between the points it is given, so a fast stroke has no
// gaps), confined to the pixel selection when there is one. A locked layer above the background or
// one that is not an image refuses the stroke (isValid() false, every call changes nothing).
//
// Points are canvas coordinates; the changed areas returned are canvas rectangles, ready for
// Version::notifyPixels. The layer is changed in place; the pixels it had are kept tile by tile as
// the dabs first reach them, so a stroke costs what it touches, never a copy of the layer.
class Stroke {
public:
    enum class Kind {
        Paint,   // the brush's fill (solid, gradient, spray, image, eraser, smart eraser)
        Clone,   // copies the layer as it was before the stroke from `cloneOffset` away
        Retouch, // a retouch mode under the tip
        Heal     // marks the brushed area; finish() inpaints it
    };
    Stroke(Image& image, int layerIndex, const BrushSettings& brush, Kind kind = Kind::Paint);

    bool isValid() const { return m_layer != nullptr; }
    Kind kind() const { return m_kind; }
    int layerIndex() const { return m_layerIndex; }

    // Clone: the source is this far from the painted point (source - destination, canvas pixels).
    void setCloneOffset(QPointF offset) { m_cloneOffset = offset; }
    void setRetouch(const RetouchSettings& r) { m_retouch = r; }
    // Heal: 0 Navier-Stokes, 1 Telea; range = the neighbourhood the inpainting reads.
    void setHeal(int method, int range) { m_healMethod = method; m_healRange = range; }

    // The first dab of the stroke.
    QRect moveTo(QPointF canvas);
    // Dabs from the last point to this one.
    QRect lineTo(QPointF canvas);
    // Ends the stroke (healing happens here). Returns the canvas area it changed.
    QRect finish();

    // The changed rectangle of the layer (layer pixels), and a bitmap of the layer's size whose
    // changed rectangle holds the pixels from before the stroke (the rest is left unset, and its
    // memory untouched).
    QRect changedRect() const { return m_changed; }
    Bitmap before() const;
    // A rectangle of layer pixels on the canvas.
    QRect toCanvasRect(const QRect& layerRect) const { return toCanvas(layerRect); }
    // Heal: the brushed dab boxes so far (canvas), for showing them while dragging.
    QList<QRect> brushedAreas() const;

private:
    QRect dab(QPointF layerPt);
    void paintDab(const QRect& box, QPoint o);
    void retouchDab(const QRect& box, QPoint o);
    void smudgeDab(const QRect& box, QPoint o);
    void backgroundEraseDab(const QRect& box, QPoint o);
    template <class Source> void mixIn(const QRect& box, QPoint o, Source src);
    QRect heal();
    int selectionAt(int lx, int ly) const;
    QPointF toLayer(QPointF canvas) const;
    QRect toCanvas(const QRect& layerRect) const;
    uint32_t random();

    Image& m_image;
    ImageLayer* m_layer = nullptr;
    int m_layerIndex = -1;
    BrushSettings m_brush;
    Kind m_kind;
    Dab m_dab;
    // The layer's pixels before the stroke, in tiles of kTile x kTile saved on first touch.
    static constexpr int kTile = 64;
    void keep(const QRect& box);
    const uint8_t* beforePixel(int x, int y, int* alpha) const;
    std::vector<Bitmap> m_tiles;
    int m_tilesX = 0;
    bool m_hadAlpha = false;
    LayerMapping m_map;   // canvas to the layer's pixels
    QPointF m_last;
    double m_carry = 0;   // distance walked since the last dab
    bool m_started = false;
    QRect m_changed;
    QPointF m_cloneOffset;
    RetouchSettings m_retouch;
    cv::Mat m_pickup;     // smudge: the paint carried along
    int m_healMethod = 1;
    int m_healRange = 4;
    std::vector<QPoint> m_healDabs; // origins of the dab boxes
    uint32_t m_seed = 0x9e3779b9u;
    // Background eraser: per row of the tip, the first and last covered column (first > last: none).
    std::vector<std::pair<int, int>> m_covered;
    std::vector<uint8_t> m_matches; // one row's colour test
};

// Paints `points` (canvas coordinates) as one stroke; `closed` joins the last point to the first.
// Returns the canvas area changed, empty when the layer refuses.
QRect strokePolyline(Image& image, int layerIndex, const QPolygonF& points, const BrushSettings& brush,
                     bool closed = false);
// The same as one undo entry of the version (only the changed rectangle is kept). False when the
// layer refused or nothing changed.
bool strokePolyline(Version& version, const QString& caption, int layerIndex, const QPolygonF& points,
                    const BrushSettings& brush, bool closed = false);

// Records a finished stroke as one undo entry of its changed rectangle and reports the change.
// Nothing is recorded for a stroke that changed nothing.
void recordStroke(Version& version, const Stroke& stroke, const QString& caption);

// Runs a local change of one image layer and records it as one undo entry holding only the
// rectangle `change` returns (layer pixels; empty: nothing changed, nothing recorded).
bool editLayerLocally(Version& version, const QString& caption, int layerIndex,
                      const std::function<QRect(Image&)>& change);

// The layer a painting tool may change: an image layer, unlocked unless it is the background
// (which is always locked in place), else null.
ImageLayer* paintableLayer(Image& image, int layerIndex);

} // namespace kv::imaging
