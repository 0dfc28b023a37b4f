/*
 * Holds the tool options the editor remembers between runs, together with their first-run values.
 * FontStyles carries a text font's four style flags and compares all four. ToolSettings is a plain
 * aggregate that EditorFields embeds, so tool code reads and changes the same copy that the
 * settings store loads and saves. A field marked as not stored starts from its value here on every
 * run.
 */
#pragma once
#include <QColor>
#include <QString>

namespace kv::editor {

// Bold, italic, underline and strike-out of a text tool's font; strike-out is not stored.
struct FontStyles {
    // Only bold, italic and underline survive a save, as one "0"/"1" character each.
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    // The defaulted comparison includes strikeOut, so two styles that differ only there are
    // unequal.
    bool operator==(const FontStyles&) const = default;
};

// Every remembered tool option with its start value. The tool parts read and change these;
// the settings store keeps them between runs.
struct ToolSettings {
    // Integer options are kept as plain numbers; a hand-edited value that is not numeric or lies
    // outside INT_MIN to UINT_MAX leaves the field at its current value.
    int fCurrentBrushType = 0;
    // Colours are stored as colour references, so only red, green and blue persist and a reloaded
    // colour is opaque.
    QColor fCurrentBrushColor = Qt::white;
    QColor fCurrentBrushGradient_Color1 = Qt::white;
    QColor fCurrentBrushGradient_Color2 = QColor(255, 255, 0);
    int fCurrentBrushGradient_Kind = 1; // horizontal; not stored
    // Names are kept as strings; a stored value of another type leaves the value here in place.
    QString fCurrentBrushTexture_Name = QStringLiteral("blue-abstract-1");
    int fCurrentBrushTexture_Step = 0;
    int fCurrentBrushSpray_Density = 5;
    QString fCurrentBrushShape_Name = QStringLiteral("Circle");
    // Width and height start equal here and for the clone, eraser, retouch and healing tools.
    int fCurrentBrushWidth = 20;
    int fCurrentBrushHeight = 20;
    int fCurrentBrushFeather = 0;
    int fCurrentBrushAngle = 0;
    int fCurrentBrushOpacity = 100;
    int fCurrentBrushOperation = 0;
    int fCurrentPencilSize = 5;
    int fCurrentCloneWidth = 50;
    int fCurrentCloneHeight = 50;
    int fCurrentCloneShape = 0;
    int fCurrentCloneFeathering = 0;
    int fCurrentEraserType = 0;
    int fCurrentEraserShape = 0;
    int fCurrentEraserWidth = 50;
    int fCurrentEraserHeight = 50;
    int fCurrentEraser_Standard_Feathering = 0;
    int fCurrentEraser_Smart_Tolerance = 25;
    int fCurrentEraserTransparency = 100;
    int fCurrentRetouchType = 0;
    int fCurrentRetouchWidth = 50;
    int fCurrentRetouchHeight = 50;
    int fCurrentRetouchShape = 0;
    int fCurrentRetouchFeathering = 0;
    int fCurrentRetouch_SmudgePressure = 5;
    int fCurrentRetouch_SmudgeBlur = 10;
    int fCurrentRetouch_BlurRadius = 10;
    int fCurrentRetouch_MotionBlurAngle = 0;
    int fCurrentRetouch_MotionBlurSigma = 7;
    int fCurrentRetouch_MotionBlurRadius = 8;
    int fCurrentRetouch_AutoSharpenRate = 3;
    int fCurrentRetouch_AutosharpenIntensity = 68;
    int fCurrentRetouch_SharpenNeighbourhood = 4;
    int fCurrentRetouch_SharpenIntensity = 10;
    int fCurrentRetouch_UnsharpenRadius = 4;
    int fCurrentRetouch_UnsharpenThreshold = 4;
    int fCurrentRetouch_UnsharpenAmount = 10;
    int fCurrentRetouch_SmoothRadius = 6;
    int fCurrentRetouch_PixelizeBlockSize = 10;
    int fCurrentRetouch_BrightnessAdjustment_Up = 10;
    int fCurrentRetouch_BrightnessAdjustment_Down = 10;
    int fCurrentRetouch_SaturationAmount_Up = 30;
    int fCurrentRetouch_SaturationAmount_Down = 30;
    int fCurrentRetouch_WaveLength = 10;
    int fCurrentRetouch_WavePhase = 0;
    int fCurrentRetouch_WaveAmplitude = 3;
    int fCurrentHealingWidth = 20;
    int fCurrentHealingHeight = 20;
    int fCurrentHealing_Range = 4;
    int fCurrentHealingMethod = 1;
    int fCurrentFillMode = 0;
    int fCurrentFillOpacityValue = 50;
    int fCurrentFillTolerance = 0;
    int fCurrentShape = 4;
    QColor fCurrentShapeBorderColor = QColor(255, 0, 0);
    int fCurrentShapeBorderWidth = 5;
    // Booleans go to the store as 1 or 0, and any nonzero stored number reads back as true.
    bool fCurrentShapeFilledByColor = false;
    QColor fCurrentShapeFillColor1 = QColor(255, 0, 0);
    QColor fCurrentShapeFillColor2 = QColor(0, 128, 0);
    int fCurrentShapeGradient = 0;
    int fCurrentTextType = 0; // headline; not stored
    bool fCurrentText_HeaderFontFilledByColor = true;
    QString fCurrentText_HeaderFontName = QStringLiteral("Arial");
    int fCurrentText_HeaderFontSize = 38;
    // Starts with all flags off; header and formatted text keep separate styles.
    FontStyles fCurrentText_HeaderFontStyle;
    QColor fCurrentText_HeaderFontColor1 = QColor(255, 0, 0);
    QColor fCurrentText_HeaderFontColor2 = QColor(0, 128, 0);
    int fCurrentText_HeaderFontGradient = 16;
    int fCurrentText_HeaderFontBorder = 5;
    QColor fCurrentText_HeaderFontBorderColor = Qt::black;
    int fCurrentText_FormattedAlignment = 0;
    QString fCurrentText_FormattedFontName = QStringLiteral("Arial");
    int fCurrentText_FormattedFontSize = 38;
    FontStyles fCurrentText_FormattedFontStyle;
    QColor fCurrentText_FormattedFontColor = QColor(255, 0, 0);
    int fCurrentText_FormattedNumbering = 0;
    int fCurrentText_FormattedLineSpacing = 0;
    // Line and polyline colours start at the same red as the shape border.
    QColor fCurrentLineColor = QColor(255, 0, 0);
    int fCurrentLineWidth = 5;
    int fCurrentLineStyle = 0;
    int fCurrentLineStartShape = 0;
    int fCurrentLineEndShape = 0;
    int fCurrentLineShapeSize = 20;
    int fCurrentLineCurveSize = 0;
    int fCurrentPolylineInputMethod = 0;
    bool fCurrentPolylineFilledByColor = false;
    bool fCurrentPolylineClosed = false;
    int fCurrentPolylineGradient = 0;
    QColor fCurrentPolylineColor1 = QColor(255, 0, 0);
    QColor fCurrentPolylineColor2 = QColor(0, 128, 0);
    int fCurrentPolylineBorderWidth = 5;
    QColor fCurrentPolylineBorderColor = QColor(255, 0, 0);
    bool fCurrentPathClosed = false;
    int fCurrentMeasure = 0;
    int fCurrentHorizonType = 0;
    // One of two Booleans that start true; the other is fCurrentText_HeaderFontFilledByColor.
    bool fCurrentHorizonAutoCrop = true;
    bool fCurrentHorizonFill = false;
    QColor fCurrentHorizonFillColor = Qt::white;
    int fWarpGripCount = 12; // not stored
};

} // namespace kv::editor
