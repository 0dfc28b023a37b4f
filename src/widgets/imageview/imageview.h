#pragma once
#include "imaging/image.h"

#include <QAbstractScrollArea>
#include <memory>

namespace kv::widgets {

// Layer events a view reports to its owner (the editor's layer notification handler).
enum class LayerEvent {
    ielSelected, ielMoved, ielResized, ielRotated, ielEdited, ielCreated, ielMovedPoint,
    ielArranged, ielRemoved, ielEditedProps, ielDblClicked, ielHorizonToolDone
};

// Shows one imaging::Image (one version of a document): the layers' composite over a
// chessboard inside the surround colour, zoom, scroll, rulers, grid, layer boxes and grips.
// It owns no document state beyond zoom, scroll and the interaction in progress.
class ImageView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit ImageView(QWidget* parent = nullptr);
    ~ImageView() override;

    imaging::Image& image() { return m_image; }
    const imaging::Image& image() const { return m_image; }
    void setImage(imaging::Image img); // replaces the document state and repaints

    // Zoom in percent (100 = one image pixel per screen pixel).
    double zoom() const { return m_zoom; }
    void setZoom(double percent);
    void fit(); // zoom to fit the whole canvas in the viewport

    // Recomposites (all of the canvas, or one area) and repaints; call after changing the image.
    void update();
    void updateRect(const QRect& canvasRect);

    bool modified() const { return m_image.modified; }
    void setModified(bool m);

signals:
    void imageChanged();
    void zoomChanged(double percent);
    void layerNotify(int layerIndex, kv::widgets::LayerEvent event);
    void progress(int percent);

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    imaging::Image m_image;
    double m_zoom = 100;
    struct Cache;
    std::unique_ptr<Cache> m_cache;
};

} // namespace kv::widgets
