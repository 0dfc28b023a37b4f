#pragma once
#include "imaging/bitmap/bitmap.h"
#include "imaging/layers/enums.h"

#include <QByteArray>
#include <QPointF>
#include <QRect>
#include <QString>
#include <QTransform>
#include <QUuid>
#include <array>
#include <climits>
#include <memory>
#include <vector>

class QPainter;

namespace kv::imaging {

// Soft shadow and inner glow share this record.
struct SoftShadow {
    bool enabled = false;
    double radius = 3;
    double offsetX = 2;
    double offsetY = 2;
    int intensity = 100; // percent
    QRgb color = qRgb(0, 0, 0);
    bool operator==(const SoftShadow&) const = default;
};

struct LayerFont {
    QString name = QStringLiteral("Arial");
    uint8_t charset = 1; // default character set
    ColorRef color = clBlack;
    int height = -16;    // negative: character height in pixels
    uint8_t style = 0;   // bit 0 bold, 1 italic, 2 underline, 3 strike-out
    bool operator==(const LayerFont&) const = default;
    enum Style : uint8_t { Bold = 1, Italic = 2, Underline = 4, StrikeOut = 8 };
    int pixelSize() const { return height < 0 ? (height == INT_MIN ? INT_MAX : -height) : height; }
};

struct TextStyling {
    int borderWidth = 0;
    ColorRef borderColor = clBlack;
    TIECanvasPenLineJoin lineJoin = ieljRound;
    int fillTransparency1 = 255;
    int fillTransparency2 = 255;
    ColorRef fillColor2 = clNone;
    TIEGDIPlusGradient fillGradient = gpgNone;
    bool operator==(const TextStyling&) const = default;
};

class ImageLayer;

// The properties every layer has, as the project file stores them. Position and displayed size
// are in canvas pixels; the displayed size of an image layer may differ from its bitmap.
class Layer {
public:
    virtual ~Layer() = default;
    virtual TIELayerKind kind() const = 0;
    virtual std::unique_ptr<Layer> clone() const = 0;
    // Draws the layer's content (no effects, no opacity) into `p` filling `target`. Image layers
    // draw their bitmap stretched; vector layers draw themselves at that size.
    virtual void paint(QPainter& p, const QRectF& target) const = 0;

    bool isImage() const { return kind() == ielkImage; }
    bool isPath() const; // polyline drawn by the path tool
    QRectF rect() const { return {posX, posY, width, height}; }
    // Layer box to canvas as displayed: flip inside the box (unless withFlip is false), then the
    // counter-clockwise rotation about the rotation centre (relative to the box).
    QTransform displayTransform(bool withFlip = true) const;
    void setRect(const QRectF& r) { posX = r.x(); posY = r.y(); width = r.width(); height = r.height(); }

    QUuid id = QUuid::createUuid();
    double width = 0;
    double height = 0;
    bool visible = true;
    bool visibleBox = true;
    bool selectable = true;
    int transparency = 255;
    double opacity = 1.0;
    double fillOpacity = 1.0;
    double posX = 0;
    double posY = 0;
    QRect clientAreaBox;
    bool cropped = false;
    bool locked = false;
    TIERenderOperation operation = ielNormal;
    QByteArray userData;
    QString name;
    QString hint;
    QString url;
    bool isMask = false;
    bool maskInverted = false;
    bool drawOuter = false;
    double rotate = 0;        // degrees, counter-clockwise
    double rotateCenterX = 0.5;
    double rotateCenterY = 0.5;
    TFlipDir flip = fdNone;
    int alphaEdgeFeathering = 0;
    bool selected = false;
    int groupIndex = 0;
    bool aspectRatioLocked = false;
    bool antiAlias = true;
    double originalAspectRatio = 0;
    int tag = 0;
    ColorRef borderColor = clBlack;
    int borderWidth = 1;
    ColorRef fillColor = clWhite;
    ColorRef fillColor2 = clNone;
    TIEGDIPlusGradient fillGradient = gpgNone;
    SoftShadow softShadow;
    SoftShadow innerGlow{false, 3, 0, 0, 100, qRgb(255, 255, 255)};
    TextStyling textStyling;
    TIERulerMode rulerMode = iermNone;
    uint8_t rulerUnits = 0;
    uint8_t scaleLocking = 0;
    double modifiedTime = 0; // days since 30 December 1899
    int recordSize = 0;      // last written record size

protected:
    Layer() = default;
    Layer(const Layer&) = default;
};

class ImageLayer : public Layer {
public:
    ImageLayer() = default;
    ImageLayer(int w, int h, PixelFormat f = PixelFormat::ie24RGB);
    explicit ImageLayer(Bitmap b);
    TIELayerKind kind() const override { return ielkImage; }
    std::unique_ptr<Layer> clone() const override { return std::make_unique<ImageLayer>(*this); }
    void paint(QPainter& p, const QRectF& target) const override;
    // Sets the bitmap and makes the displayed size match it.
    void setBitmap(Bitmap b);

    Bitmap bitmap;
    struct Magnify {
        bool enabled = false;
        double rate = 2.0;
        TIEMagnifyStyle style = iemRectangle;
        std::array<uint8_t, 14> padding{}; // written as found
    } magnify;
    TResampleFilter resampleFilter = rfNone;
    bool useResampleFilter = false;
    int pixelCompression = -1;
    // Raw bitmap values the engine does not use, kept so a project is written back as read.
    struct RawInfo {
        double blackValue = 0;
        double whiteValue = 1;
        std::array<int32_t, 4> channelOffsets{};
        bool channelOffsetsEnabled = false;
        int32_t contrast = 0;
        bool operator==(const RawInfo&) const = default;
    } raw;
};

class ShapeLayer : public Layer {
public:
    ShapeLayer() { borderWidth = 1; }
    TIELayerKind kind() const override { return ielkShape; }
    std::unique_ptr<Layer> clone() const override { return std::make_unique<ShapeLayer>(*this); }
    void paint(QPainter& p, const QRectF& target) const override;
    TIEShape shape = iesRectangle;
    int shapeModifier = 0;
};

class LineLayer : public Layer {
public:
    LineLayer();
    TIELayerKind kind() const override { return ielkLine; }
    std::unique_ptr<Layer> clone() const override { return std::make_unique<LineLayer>(*this); }
    void paint(QPainter& p, const QRectF& target) const override;
    ColorRef lineColor = clBlack;
    int lineWidth = 2;
    TIEGPPenStyle lineStyle = iegpSolid;
    ColorRef lineFillColor = clBlack; // fill of the end shapes
    LayerFont labelFont;
    QString labelText;
    TIEAlignment labelAlignment = iejCenter;
    TIELineLabelPos labelPosition = ielpHide;
    TIEShape labelShape = iesRectangle;
    bool readOnly = false;
    int endShapeSize = 20;
    TIELineEndShape startShape = ieesNone;
    TIELineEndShape endShape = ieesNone;
    double curve = 0;
    double labelHorzMargin = 0;
    double labelVertMargin = 0;
    TIETextOverflow textOverflow = ieoTruncate;
    // Relative to the layer box: (0,0) top left, (1,1) bottom right.
    QPointF startPoint{0, 0};
    QPointF endPoint{1, 1};
    QRect offset;
};

class PolylineLayer : public Layer {
public:
    // Points are relative to the layer box in 0..kPointRange on both axes.
    static constexpr double kPointRange = 1000.0;
    PolylineLayer() { fillColor = clNone; }
    TIELayerKind kind() const override { return ielkPolyline; }
    std::unique_ptr<Layer> clone() const override { return std::make_unique<PolylineLayer>(*this); }
    void paint(QPainter& p, const QRectF& target) const override;
    // Sets the points from canvas coordinates and fits the layer box around them.
    void setCanvasPoints(const std::vector<QPointF>& pts);
    std::vector<QPointF> canvasPoints() const;
    std::vector<QPointF> points;
    bool closed = false;
    bool isPath = false;
    bool autoSize = true;
    TIEGPPenStyle lineStyle = iegpSolid;
};

class TextLayer : public Layer {
public:
    TextLayer() { borderWidth = 0; borderColor = clNone; fillColor = clNone; }
    TIELayerKind kind() const override { return ielkText; }
    std::unique_ptr<Layer> clone() const override { return std::make_unique<TextLayer>(*this); }
    void paint(QPainter& p, const QRectF& target) const override;
    QString text;
    QString richText;
    bool enableFormatting = false;
    TIEShape borderShape = iesRectangle;
    LayerFont font;
    bool autoSize = false;
    bool readOnly = false;
    TIEAlignment alignment = iejLeft;
    TIELayout layout = ielTop;
    bool wordWrap = true;
    double horzMargin = 0;
    double vertMargin = 0;
    TIETextOverflow textOverflow = ieoTruncate;
    double borderRotate = 0;
    double textOffsetX = 0;
    double textOffsetY = 0;
};

class AngleLayer : public Layer {
public:
    TIELayerKind kind() const override { return ielkAngleAndRotate; }
    std::unique_ptr<Layer> clone() const override { return std::make_unique<AngleLayer>(*this); }
    void paint(QPainter& p, const QRectF& target) const override;
    LayerFont font;
    QString labelText;
    int labelDecimalPlaces = 1;
    TIEAngleMode angleMode = ieaNormal;
    std::array<QPoint, 3> anglePoints{};
    double fRealPosX = 0, fRealPosY = 0, fRealWidth = 0, fRealHeight = 0, fWasRotate = 0;
    QRect fOffset;
    double sweepAngle = -999.0;
};

std::unique_ptr<Layer> createLayer(TIELayerKind kind);

// Brings sizes, positions, widths and effect parameters into the ranges the renderer takes
// (docs/limits.md). Files may hold anything their fields can encode; readers call this.
void clampToRenderable(Layer& layer);
// A soft shadow or glow as the renderer draws it.
SoftShadow clampedEffect(SoftShadow effect);

// Pen and brush of the vector layers, shared by drawing and by tools.
Qt::PenStyle toQtPenStyle(TIEGPPenStyle s);
QVector<qreal> dashPattern(TIEGPPenStyle s);

} // namespace kv::imaging
