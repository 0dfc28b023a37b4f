/*
 * Builds the table of stored settings. Each entry pairs a store name with a kind and two closures:
 * one turns the field into its stored form, the other writes a decoded value back. window and tool
 * reach fields of the form and of its tool settings through member pointers. The field's type
 * picks the matching overloads of stored and assign. The table is built once, on first use.
 */
#include "editor/app/settingstable.h"

#include "editor/app/mainform.h"
#include "editor/services/translation.h"

namespace kv::editor {

namespace {

// The kind follows the field's C++ type. bool must be tested before the fallback, and every type
// not listed here is Integer, so its field goes through the int overloads of stored and assign.
template <class T> constexpr SettingKind kindOf() {
    if constexpr (std::is_same_v<T, bool>) return SettingKind::Boolean;
    else if constexpr (std::is_same_v<T, QString>) return SettingKind::String;
    else if constexpr (std::is_same_v<T, QColor>) return SettingKind::Colour;
    else if constexpr (std::is_same_v<T, FontStyles>) return SettingKind::FontStyle;
    else return SettingKind::Integer;
}

// Each stored form matches what decodeSetting yields for the kind. A Boolean is written as 1 or 0
// (true gives 1), a colour as its colour reference cast to int, and font styles as their encoded
// string.
QVariant stored(int v) { return v; }
QVariant stored(bool v) { return v ? 1 : 0; }
QVariant stored(const QString& v) { return v; }
QVariant stored(const QColor& v) { return int(toColorRef(v)); }
QVariant stored(const FontStyles& v) { return encodeFontStyles(v); }

// The store's loader calls these only with the output of decodeSetting for the same kind, so each
// conversion sees the expected type.
void assign(const QVariant& v, int& f) { f = v.toInt(); }
void assign(const QVariant& v, bool& f) { f = v.toBool(); }
void assign(const QVariant& v, QString& f) { f = v.toString(); }
// The reverse of stored for colours: the int read back is reinterpreted as the unsigned colour
// reference before fromColorRef.
void assign(const QVariant& v, QColor& f) { f = fromColorRef(uint(v.toInt())); }
void assign(const QVariant& v, FontStyles& f) {
    const bool strike = f.strikeOut; // not stored, so it stays as it is
    // decodeFontStyles builds a whole new value, which would reset strikeOut, so the saved flag is
    // put back after.
    f = decodeFontStyles(v.toString());
    f.strikeOut = strike;
}

// Makes the entry for a ToolSettings field, reached through the form's tools member. The member
// pointer is captured by value, so the closures stay valid as long as the table. T selects the
// kind, stored and assign together, so all three agree.
template <class T> SettingDef tool(const char* name, T ToolSettings::*m) {
    return {name, kindOf<T>(), [m](const TQuintelMainForm& f) { return stored(f.tools.*m); },
            [m](TQuintelMainForm& f, const QVariant& v) { assign(v, f.tools.*m); }};
}

// Same as tool, for a field of the form itself. C is deduced from the member pointer, so a field
// declared in a base class of TQuintelMainForm is accepted too, since f.*m works through the
// derived object.
template <class T, class C> SettingDef window(const char* name, T C::*m) {
    return {name, kindOf<T>(), [m](const TQuintelMainForm& f) { return stored(f.*m); },
            [m](TQuintelMainForm& f, const QVariant& v) { assign(v, f.*m); }};
}

// Each string is the key in the store, so renaming one loses the value saved under the old name.
// Keys need not match field names: CurrentBrushTransparency feeds fCurrentBrushOpacity, and
// CurrentEraser feeds fCurrentEraserType. The order of this list is the order in which values are
// read and written.
std::vector<SettingDef> makeTable() {
    // Two entries are written out by hand. StayOnTop decodes as Integer and any non-zero number
    // turns it on, so a stored 2 reads as true. CurrentLanguage is not a form field: it reads and
    // writes the interface language code and ignores the form argument.
    return {
        window("background_normal", &TQuintelMainForm::fBackgroundColor_Normal),
        window("background_fullscreen", &TQuintelMainForm::fBackgroundColor_FullScreen),
        window("zoomfilter", &TQuintelMainForm::fZoomFilter),
        // Written as 1 or 0 but kept as an integer kind.
        {"StayOnTop", SettingKind::Integer, [](const TQuintelMainForm& f) { return QVariant(f.fStayOnTop ? 1 : 0); },
         [](TQuintelMainForm& f, const QVariant& v) { f.fStayOnTop = v.toInt() != 0; }},
        {"CurrentLanguage", SettingKind::String, [](const TQuintelMainForm&) { return QVariant(interfaceLanguage().code); },
         [](TQuintelMainForm&, const QVariant& v) { interfaceLanguage().code = v.toString(); }},
        window("SaveFile_RecentExtension", &TQuintelMainForm::fSaveFile_RecentExtension),
        window("SaveFile_RecentFolder", &TQuintelMainForm::fSaveFile_RecentFolder),
        window("OpenFile_RecentFolder", &TQuintelMainForm::fOpenFile_RecentFolder),
        window("CurrentShowRulers", &TQuintelMainForm::fCurrentShowRulers),
        window("CurrentShowRulersUnits", &TQuintelMainForm::fCurrentShowRulersUnits),
        window("AutosaveSeconds", &TQuintelMainForm::autosaveSeconds),
        tool("CurrentBrushType", &ToolSettings::fCurrentBrushType),
        tool("CurrentBrushColor", &ToolSettings::fCurrentBrushColor),
        tool("CurrentBrushGradient_Color1", &ToolSettings::fCurrentBrushGradient_Color1),
        tool("CurrentBrushGradient_Color2", &ToolSettings::fCurrentBrushGradient_Color2),
        tool("CurrentBrushTexture_Name", &ToolSettings::fCurrentBrushTexture_Name),
        tool("CurrentBrushTexture_Step", &ToolSettings::fCurrentBrushTexture_Step),
        tool("CurrentBrushSpray_Density", &ToolSettings::fCurrentBrushSpray_Density),
        tool("CurrentBrushShape_Name", &ToolSettings::fCurrentBrushShape_Name),
        tool("CurrentBrushWidth", &ToolSettings::fCurrentBrushWidth),
        tool("CurrentBrushHeight", &ToolSettings::fCurrentBrushHeight),
        tool("CurrentBrushFeather", &ToolSettings::fCurrentBrushFeather),
        tool("CurrentBrushAngle", &ToolSettings::fCurrentBrushAngle),
        tool("CurrentBrushTransparency", &ToolSettings::fCurrentBrushOpacity),
        tool("CurrentBrushOperation", &ToolSettings::fCurrentBrushOperation),
        tool("CurrentPencilSize", &ToolSettings::fCurrentPencilSize),
        tool("CurrentCloneWidth", &ToolSettings::fCurrentCloneWidth),
        tool("CurrentCloneHeight", &ToolSettings::fCurrentCloneHeight),
        tool("CurrentCloneShape", &ToolSettings::fCurrentCloneShape),
        tool("CurrentCloneFeathering", &ToolSettings::fCurrentCloneFeathering),
        tool("CurrentEraser", &ToolSettings::fCurrentEraserType),
        tool("CurrentEraserShape", &ToolSettings::fCurrentEraserShape),
        tool("CurrentEraserWidth", &ToolSettings::fCurrentEraserWidth),
        tool("CurrentEraserHeight", &ToolSettings::fCurrentEraserHeight),
        tool("CurrentEraser_Standard_Feathering", &ToolSettings::fCurrentEraser_Standard_Feathering),
        tool("CurrentEraser_Smart_Tolerance", &ToolSettings::fCurrentEraser_Smart_Tolerance),
        tool("CurrentEraserTransparency", &ToolSettings::fCurrentEraserTransparency),
        tool("CurrentRetouchType", &ToolSettings::fCurrentRetouchType),
        tool("CurrentRetouchWidth", &ToolSettings::fCurrentRetouchWidth),
        tool("CurrentRetouchHeight", &ToolSettings::fCurrentRetouchHeight),
        tool("CurrentRetouchShape", &ToolSettings::fCurrentRetouchShape),
        tool("CurrentRetouchFeathering", &ToolSettings::fCurrentRetouchFeathering),
        tool("CurrentRetouch_SmudgePressure", &ToolSettings::fCurrentRetouch_SmudgePressure),
        tool("CurrentRetouch_SmudgeBlur", &ToolSettings::fCurrentRetouch_SmudgeBlur),
        tool("CurrentRetouch_BlurRadius", &ToolSettings::fCurrentRetouch_BlurRadius),
        tool("CurrentRetouch_MotionBlurAngle", &ToolSettings::fCurrentRetouch_MotionBlurAngle),
        tool("CurrentRetouch_MotionBlurSigma", &ToolSettings::fCurrentRetouch_MotionBlurSigma),
        tool("CurrentRetouch_MotionBlurRadius", &ToolSettings::fCurrentRetouch_MotionBlurRadius),
        tool("CurrentRetouch_AutoSharpenRate", &ToolSettings::fCurrentRetouch_AutoSharpenRate),
        tool("CurrentRetouch_AutosharpenIntensity", &ToolSettings::fCurrentRetouch_AutosharpenIntensity),
        tool("CurrentRetouch_SharpenNeighbourhood", &ToolSettings::fCurrentRetouch_SharpenNeighbourhood),
        tool("CurrentRetouch_SharpenIntensity", &ToolSettings::fCurrentRetouch_SharpenIntensity),
        tool("CurrentRetouch_UnsharpenRadius", &ToolSettings::fCurrentRetouch_UnsharpenRadius),
        tool("CurrentRetouch_UnsharpenThreshold", &ToolSettings::fCurrentRetouch_UnsharpenThreshold),
        tool("CurrentRetouch_UnsharpenAmount", &ToolSettings::fCurrentRetouch_UnsharpenAmount),
        tool("CurrentRetouch_SmoothRadius", &ToolSettings::fCurrentRetouch_SmoothRadius),
        tool("CurrentRetouch_PixelizeBlockSize", &ToolSettings::fCurrentRetouch_PixelizeBlockSize),
        tool("CurrentRetouch_BrightnessAdjustment_Up", &ToolSettings::fCurrentRetouch_BrightnessAdjustment_Up),
        tool("CurrentRetouch_BrightnessAdjustment_Down", &ToolSettings::fCurrentRetouch_BrightnessAdjustment_Down),
        tool("CurrentRetouch_SaturationAmount_Up", &ToolSettings::fCurrentRetouch_SaturationAmount_Up),
        tool("CurrentRetouch_SaturationAmount_Down", &ToolSettings::fCurrentRetouch_SaturationAmount_Down),
        tool("CurrentRetouch_WaveLength", &ToolSettings::fCurrentRetouch_WaveLength),
        tool("CurrentRetouch_WavePhase", &ToolSettings::fCurrentRetouch_WavePhase),
        tool("CurrentRetouch_WaveAmplitude", &ToolSettings::fCurrentRetouch_WaveAmplitude),
        tool("CurrentHealingWidth", &ToolSettings::fCurrentHealingWidth),
        tool("CurrentHealingHeight", &ToolSettings::fCurrentHealingHeight),
        tool("CurrentHealing_Range", &ToolSettings::fCurrentHealing_Range),
        tool("CurrentHealingMethod", &ToolSettings::fCurrentHealingMethod),
        tool("CurrentFillMode", &ToolSettings::fCurrentFillMode),
        tool("CurrentFillOpacityValue", &ToolSettings::fCurrentFillOpacityValue),
        tool("CurrentFillTolerance", &ToolSettings::fCurrentFillTolerance),
        tool("CurrentShape", &ToolSettings::fCurrentShape),
        tool("CurrentShapeBorderColor", &ToolSettings::fCurrentShapeBorderColor),
        tool("CurrentShapeBorderWidth", &ToolSettings::fCurrentShapeBorderWidth),
        tool("CurrentShapeFill", &ToolSettings::fCurrentShapeFilledByColor),
        tool("CurrentShapeFillColor1", &ToolSettings::fCurrentShapeFillColor1),
        tool("CurrentShapeFillColor2", &ToolSettings::fCurrentShapeFillColor2),
        tool("CurrentShapeGradient", &ToolSettings::fCurrentShapeGradient),
        tool("CurrentText_HeaderFontFilledByColor", &ToolSettings::fCurrentText_HeaderFontFilledByColor),
        tool("CurrentText_HeaderFontName", &ToolSettings::fCurrentText_HeaderFontName),
        tool("CurrentText_HeaderFontSize", &ToolSettings::fCurrentText_HeaderFontSize),
        tool("CurrentText_HeaderFontStyle", &ToolSettings::fCurrentText_HeaderFontStyle),
        tool("CurrentText_HeaderFontColor1", &ToolSettings::fCurrentText_HeaderFontColor1),
        tool("CurrentText_HeaderFontColor2", &ToolSettings::fCurrentText_HeaderFontColor2),
        tool("CurrentText_HeaderFontGradient", &ToolSettings::fCurrentText_HeaderFontGradient),
        tool("CurrentText_HeaderFontBorder", &ToolSettings::fCurrentText_HeaderFontBorder),
        tool("CurrentText_HeaderFontBorderColor", &ToolSettings::fCurrentText_HeaderFontBorderColor),
        tool("CurrentText_FormattedAlignment", &ToolSettings::fCurrentText_FormattedAlignment),
        tool("CurrentText_FormattedFontName", &ToolSettings::fCurrentText_FormattedFontName),
        tool("CurrentText_FormattedFontSize", &ToolSettings::fCurrentText_FormattedFontSize),
        tool("CurrentText_FormattedFontStyle", &ToolSettings::fCurrentText_FormattedFontStyle),
        tool("CurrentText_FormattedFontColor", &ToolSettings::fCurrentText_FormattedFontColor),
        tool("CurrentText_FormattedNumbering", &ToolSettings::fCurrentText_FormattedNumbering),
        tool("CurrentText_FormattedLineSpacing", &ToolSettings::fCurrentText_FormattedLineSpacing),
        tool("CurrentLineColor", &ToolSettings::fCurrentLineColor),
        tool("CurrentLineWidth", &ToolSettings::fCurrentLineWidth),
        tool("CurrentLineStyle", &ToolSettings::fCurrentLineStyle),
        tool("CurrentLineStartShape", &ToolSettings::fCurrentLineStartShape),
        tool("CurrentLineEndShape", &ToolSettings::fCurrentLineEndShape),
        tool("CurrentLineShapeSize", &ToolSettings::fCurrentLineShapeSize),
        tool("CurrentLineCurve", &ToolSettings::fCurrentLineCurveSize),
        tool("CurrentPolylineInputMethod", &ToolSettings::fCurrentPolylineInputMethod),
        tool("CurrentPolylineFilled", &ToolSettings::fCurrentPolylineFilledByColor),
        tool("CurrentPolylineClosed", &ToolSettings::fCurrentPolylineClosed),
        tool("CurrentPolylineGradient", &ToolSettings::fCurrentPolylineGradient),
        tool("CurrentPolylineColor1", &ToolSettings::fCurrentPolylineColor1),
        tool("CurrentPolylineColor2", &ToolSettings::fCurrentPolylineColor2),
        tool("CurrentPolylineBorderWidth", &ToolSettings::fCurrentPolylineBorderWidth),
        tool("CurrentPolylineBorderColor", &ToolSettings::fCurrentPolylineBorderColor),
        tool("CurrentPathClosed", &ToolSettings::fCurrentPathClosed),
        tool("CurrentMeasure", &ToolSettings::fCurrentMeasure),
        tool("CurrentHorizon", &ToolSettings::fCurrentHorizonType),
        tool("CurrentHorizonAutoCrop", &ToolSettings::fCurrentHorizonAutoCrop),
        tool("CurrentHorizonFill", &ToolSettings::fCurrentHorizonFill),
        tool("CurrentHorizonFillColor", &ToolSettings::fCurrentHorizonFillColor),
    };
}

} // namespace

// The function-local static is built on the first call, and that initialization is thread-safe
// under C++11. Every later call returns the same vector with the same closures.
const std::vector<SettingDef>& settingsTable() {
    static const std::vector<SettingDef> table = makeTable();
    return table;
}

} // namespace kv::editor
