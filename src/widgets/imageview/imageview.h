#pragma once
#include "imaging/document/version.h"
#include "widgets/imageview/canvastool.h"
#include "widgets/imageview/compositecache.h"
#include "widgets/imageview/layernudgetool.h"
#include "widgets/imageview/layeroverlay.h"
#include "widgets/imageview/rulers.h"
#include "widgets/imageview/scrolltool.h"
#include "widgets/imageview/selectionoutline.h"

#include <QAbstractScrollArea>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <vector>

namespace kv::widgets {

// Layer events a view reports to its owner (the editor's layer notification handler).
enum class LayerEvent {
    ielSelected, ielMoved, ielResized, ielRotated, ielEdited, ielCreated, ielMovedPoint,
    ielArranged, ielRemoved, ielEditedProps, ielDblClicked, ielHorizonToolDone
};

// Shows one imaging::Image (one version of a document): the layers' composite over a
// chessboard inside the surround colour, zoom, scroll, rulers, grid, layer boxes and grips.
// It owns no document state beyond zoom, scroll and the interaction in progress: mouse and
// keys go to the active canvas tool first (setTool).
//
// Drawing: the composite is cached and only dirty areas are composited again; each paint
// scales just the visible part, first fast (nearest or bilinear from a halved copy), then,
// after a short pause, with the chosen display filter. A large canvas shown reduced is first
// painted from its layers reduced and composited at about the scale shown; the full-size
// composite follows right after that paint.
class ImageView : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr double kMinZoom = 0.1;
    static constexpr double kMaxZoom = 6400;

    explicit ImageView(QWidget* parent = nullptr);
    ~ImageView() override;

    // The version shown (not owned). Without one the view shows a private, empty version, so
    // image() is always valid; a version that is deleted falls back to that one.
    imaging::Version* version() const { return m_version; }
    void setVersion(imaging::Version* version);
    imaging::Image& image() { return m_version->image(); }
    const imaging::Image& image() const { return m_version->image(); }
    void setImage(imaging::Image img); // replaces the shown version's state and repaints

    // Zoom in percent (100 = one image pixel per screen pixel), kept within the limits.
    double zoom() const { return m_zoom; }
    void setZoom(double percent);                         // keeps the viewport centre in place
    void zoomAt(double percent, const QPointF& viewportPos); // keeps the canvas point there in place
    void fit();                                           // zoom to fit the whole canvas in the viewport
    double fitZoom() const;
    // The zoom steps of the View menu; zoomIn/zoomOut go to the next step, and double or
    // halve beyond the last and first one.
    static const std::vector<double>& zoomSteps();
    static double nextZoomStep(double percent, bool up);
    void zoomIn() { setZoom(nextZoomStep(m_zoom, true)); }
    void zoomOut() { setZoom(nextZoomStep(m_zoom, false)); }
    // The mouse wheel zooms about the pointer; inverted (the default) zooms in when the wheel
    // turns away from the user.
    bool mouseWheelInverted() const { return m_wheelInverted; }
    void setMouseWheelInverted(bool on) { m_wheelInverted = on; }
    // Dragging with the left button scrolls while no tool is set (the middle button scrolls
    // under every tool that leaves it alone).
    bool mouseScroll() const { return m_defaultScroll.buttons() & Qt::LeftButton; }
    void setMouseScroll(bool on) { m_defaultScroll.setButtons(on ? Qt::LeftButton : Qt::NoButton); }

    // The tool that gets mouse, key and wheel events first and paints over the picture (not
    // owned; it must outlive its use here). nullptr gives back the default: the left button
    // scrolls (mouseScroll) and the arrow keys nudge the selected layers.
    CanvasTool* tool() const { return m_tool; }
    void setTool(CanvasTool* tool);
    // Takes the pointer shape from the tool again.
    void updateToolCursor();

    // Scroll position: screen pixels of the zoomed canvas left of and above the viewport.
    QPoint viewXY() const;
    void setViewXY(int x, int y);
    QPoint maxViewXY() const;
    void centerOn(const QPointF& canvasPoint);

    // Viewport <-> canvas coordinates (canvas pixel (x, y) covers [x, x+1) x [y, y+1)).
    QPointF canvasToScreen(const QPointF& canvas) const;
    QPointF screenToCanvas(const QPointF& viewportPos) const;
    QRectF canvasToScreen(const QRectF& canvas) const;
    QRectF screenToCanvas(const QRectF& viewportRect) const;
    QRectF imageRectOnScreen() const;  // where the whole canvas lies in the viewport
    QRectF visibleCanvasRect() const;  // the part of the canvas the viewport shows

    // Selection coordinates: window coordinates (a rectangle from (0, 0) to the viewport's size
    // is the part of the image shown) until switched to image coordinates for good.
    bool selectionImageCoordinates() const { return m_selectionImageCoords; }
    void setSelectionImageCoordinates() { m_selectionImageCoords = true; }
    // The canvas rectangle that (0, 0, viewport width, viewport height) names in them.
    QRect clientSelectionRect() const;
    SelectionOutline& selectionOutline() { return *m_selectionOutline; }

    // Recomposites (all of the canvas, or one area) and repaints. The version's change signals
    // call these; code that changes an image behind the version's back calls them itself.
    void recomposite();
    void updateRect(const QRect& canvasRect);

    bool modified() const { return image().modified; }
    void setModified(bool m);

    // Appearance.
    QColor backgroundColor() const { return m_background; } // the surround
    void setBackgroundColor(const QColor& c);
    bool chessboard() const { return m_chessboard; }
    void setChessboard(bool on);
    static QColor chessboardColor(bool dark) { return dark ? QColor(204, 204, 204) : QColor(255, 255, 255); }
    static constexpr int kChessboardCell = 8;

    // Display resampling filter (0-18) and its delayed refinement; a delay tick is 10 ms.
    imaging::TResampleFilter zoomFilter() const { return m_zoomFilter; }
    void setZoomFilter(imaging::TResampleFilter f);
    bool delayZoomFilter() const { return m_delayZoomFilter; }
    void setDelayZoomFilter(bool on, int delayTicks = 20);
    int delayZoomFilterTicks() const { return m_delayTicks; }
    // True while the picture on screen is the fast draw awaiting refinement.
    bool refinementPending() const { return m_refineTimer.isActive(); }
    // A large canvas shown reduced whose layers changed only in looks (opacity, blend operation,
    // visibility) is redrawn from reduced layer copies at the scale shown; the exact composite of
    // the changed areas follows once the changes pause for this long. True until it is made.
    static constexpr int kExactCompositeDelayMs = 200;
    bool exactCompositePending() const { return !m_lookPending.isEmpty(); }
    // Makes that exact composite now and repaints.
    void finishLookChange();
    const ReducedLayers& reducedLayers() const { return m_cache.reducedLayers(); }

    // Pixel grid, drawn from a zoom of minZoomDisplayGrid percent up.
    bool displayGrid() const { return m_displayGrid; }
    void setDisplayGrid(bool on);
    double minZoomDisplayGrid() const { return m_minZoomDisplayGrid; }
    void setMinZoomDisplayGrid(double percent);
    QColor gridColor() const { return m_gridColor; }
    void setGridColor(const QColor& c);

    // Rulers along the top and the left.
    bool rulersVisible() const { return m_rulersVisible; }
    void setRulersVisible(bool on);
    RulerUnits rulerUnits() const { return m_rulerUnits; }
    void setRulerUnits(RulerUnits u);
    int rulerThickness() const { return m_rulerThickness; }
    void setRulerThickness(int pixels);
    int rulerGripSize() const { return 7; }
    void setRulerFont(const QFont& f);

    // Layer boxes and grips of selected layers whose box is visible.
    GripStyle layerGripStyle() const { return m_gripStyle; }
    void setLayerGripStyle(const GripStyle& s);
    GripHit layerGripAt(const QPointF& viewportPos) const;

    // Moves every selected, unlocked layer except the background by (dx, dy) canvas pixels;
    // returns how many moved. The arrow keys do this by one pixel (LayerNudgeTool).
    int nudgeSelectedLayers(int dx, int dy) { return widgets::nudgeSelectedLayers(*this, dx, dy); }

    // The compositor that fills the display cache (tests observe which areas it renders).
    void setCompositeFunction(CompositeCache::CompositeFn fn);

signals:
    void imageChanged(); // modified, or layers moved by the view
    void viewChanged();   // zoom or scroll position changed
    void zoomChanged(double percent);
    void layerNotify(int layerIndex, kv::widgets::LayerEvent event);
    void progress(int percent);
    void finishWork();

public:
    // Whether the canvas tool takes the key now, ahead of the window's shortcuts.
    bool toolTakesKey(const QKeyEvent& e) const;

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    struct Frame;
    double scale() const { return m_zoom / 100.0; }
    QSize contentSize() const;
    QPoint canvasOrigin() const;
    void updateScrollBars();
    void layoutRulers();
    void refreshRulers();
    void refreshComposite(bool reportProgress);
    int previewLevel() const;
    int reducedLevel() const;
    bool lookFrameUsable(const QRect& screenRect) const;
    void drawLookChange(Frame& f);
    void dropLookChange();
    const Frame* ensureFrame(const QRect& screenRect);
    void viewMoved();
    void paintCanvas(QPainter& p);
    CanvasTool& activeTool() { return m_tool ? *m_tool : m_defaultTool; }
    CanvasMouseEvent toolEvent(const QMouseEvent* e) const;

    std::unique_ptr<imaging::Version> m_ownVersion;
    QPointer<imaging::Version> m_version;
    QList<QMetaObject::Connection> m_versionConnections;
    double m_zoom = 100;
    CompositeCache m_cache;
    std::unique_ptr<Frame> m_frame;
    QTimer m_refineTimer;
    bool m_refineDue = false;
    QTimer m_compositeTimer; // the full composite after a first paint from a reduced one
    LayerLooks m_looks;
    QRegion m_lookPending;    // canvas areas drawn reduced, their exact composite still due
    QRegion m_lookUnpainted;  // the part of them not yet drawn
    QTimer m_exactTimer;

    QColor m_background{32, 34, 36};
    bool m_chessboard = true;
    imaging::TResampleFilter m_zoomFilter = imaging::rfNone;
    bool m_delayZoomFilter = true;
    int m_delayTicks = 20;
    bool m_displayGrid = false;
    double m_minZoomDisplayGrid = 1000;
    QColor m_gridColor{192, 192, 192};
    bool m_rulersVisible = false;
    RulerUnits m_rulerUnits = RulerUnits::Pixels;
    int m_rulerThickness = 27;
    Ruler* m_hRuler = nullptr;
    Ruler* m_vRuler = nullptr;
    GripStyle m_gripStyle;
    bool m_wheelInverted = true;
    CanvasTool* m_tool = nullptr;
    ScrollTool m_defaultScroll{Qt::LeftButton};
    LayerNudgeTool m_defaultNudge;
    CanvasToolChain m_defaultTool{&m_defaultScroll, &m_defaultNudge};
    ScrollTool m_middleScroll{Qt::MiddleButton};
    CanvasTool* m_grab = nullptr; // took the press; gets the drag until the buttons are up
    SelectionOutline* m_selectionOutline = nullptr;
    bool m_selectionImageCoords = false;
};

} // namespace kv::widgets
