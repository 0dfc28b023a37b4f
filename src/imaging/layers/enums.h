/*
 * Defines small enumerations that project files store by ordinal, a count for several of them, and
 * conversions between packed colour references and Qt colours. Each count equals its enumeration's
 * number of enumerators, so an ordinal read back can be range-checked against it. Adding an
 * enumerator at the end means raising its count too. Colours are packed as 0x00BBGGRR, and clNone
 * marks "no colour".
 */
#pragma once
#include <QColor>
#include <QRgb>
#include <cstdint>

namespace kv::imaging {

// Every enumeration below is stored in project files by ordinal: never reorder.

enum TIELayerKind : uint8_t { ielkImage, ielkShape, ielkLine, ielkPolyline, ielkText, ielkAngleAndRotate };
// Equals the six TIELayerKind enumerators, so valid ordinals are 0 to 5.
constexpr int kLayerKindCount = 6;

enum TFlipDir : uint8_t { fdHorizontal, fdVertical, fdNone };
enum TIERulerMode : uint8_t { iermNone, iermHintOnly, iermLabel };
enum TIEGDIPlusGradient : uint8_t {
    gpgNone, gpgHorizontal, gpgVertical, gpgHorzCenter, gpgVertCenter, gpgDiagonal, gpgDiagonal2,
    gpgDiagCenter, gpgDiagCenter2, gpgLeft, gpgRight, gpgTop, gpgBottom, gpgTopLeft, gpgTopRight,
    gpgBottomLeft, gpgBottomRight
};
// Equals the 17 gradient enumerators, gpgNone included.
constexpr int kGradientCount = 17;
enum TIECanvasPenLineJoin : uint8_t { ieljMiter, ieljBevel, ieljRound, ieljMiterClipped };
enum TIELineEndShape : uint8_t {
    ieesNone, ieesArrow, ieesCircle, ieesDiamond, ieesArrow2, ieesReverseArrow, ieesBar, ieesDot
};
// Equals the eight line-end shapes, ieesNone included.
constexpr int kLineEndShapeCount = 8;
enum TIELineLabelPos : uint8_t {
    ielpHide, ielpAtStart, ielpAtEnd, ielpAbove, ielpBelow, ielpAutoAbove, ielpAutoBelow
};
enum TIEAlignment : uint8_t { iejLeft, iejRight, iejCenter, iejJustify };
enum TIELayout : uint8_t { ielTop, ielBottom, ielCenter };
enum TIETextOverflow : uint8_t { ieoTruncate, ieoShrink, ieoHide };
enum TIEGPPenStyle : uint8_t {
    iegpSolid, iegpDash, iegpDot, iegpDashDot, iegpDashDotDot, iegpNarrowDash, iegpWideDash
};
// Equals the seven pen styles.
constexpr int kPenStyleCount = 7;
enum TIEAngleMode : uint8_t { ieaNormal, ieaInverted, ieaSmallOnly, ieaLargeOnly };
enum TIEMagnifyStyle : uint8_t { iemRectangle, iemEllipse };

enum TIERenderOperation : uint8_t {
    ielNormal, ielAdd, ielSub, ielDiv, ielMul, ielOR, ielAND, ielXOR, ielMAX, ielMIN, ielAverage,
    ielScreen, ielNegation, ielExclusion, ielOverlay, ielHardLight, ielSoftLight, ielXFader,
    ielColorEdge, ielColorBurn, ielInverseColorDodge, ielInverseColorBurn, ielSoftDodge,
    ielSoftBurn, ielReflect, ielGlow, ielFreeze, ielEat, ielSubtractive, ielInterpolation,
    ielStamp, ielRed, ielGreen, ielBlue, ielHue, ielSaturation, ielColor, ielLuminosity,
    ielStereoBW, ielStereoColor, ielStereoColorDubois, ielStereoEven, ielStereoOdd, ielLuminosity2
};
// Equals the 44 render operations, from ielNormal (0) to ielLuminosity2 (43).
constexpr int kRenderOperationCount = 44;

enum TIEShape : uint8_t {
    iesEllipse, iesHalfEllipse, iesQuarterEllipse, iesEllipseSegment, iesRectangle, iesRoundRect,
    iesTriangle, iesCorner, iesDiamond, iesPentagon, iesHexagon, iesHeptagon, iesOctagon,
    iesCustomShape, iesStar5, iesStar6, iesCustomStar, iesArrowLeft, iesArrowRight, iesArrowUp,
    iesArrowDown, iesArrowLeftRight, iesArrowUpDown, iesArrowNW, iesArrowNE, iesArrowSW,
    iesArrowSE, iesFatArrowLeft, iesFatArrowRight, iesFatArrowUp, iesFatArrowDown,
    iesShootingArrowNW, iesShootingArrowNE, iesShootingArrowSW, iesShootingArrowSE,
    iesLightningLeft, iesLightningRight, iesExplosion, iesCustomExplosion, iesCross, iesHeart,
    iesDoubleHeart, iesCloud, iesMoon, iesSpeechBubbleLeftInShort, iesSpeechBubbleLeftOutShort,
    iesSpeechBubbleRightInShort, iesSpeechBubbleRightOutShort, iesSpeechBubbleLeftInLong,
    iesSpeechBubbleLeftOutLong, iesSpeechBubbleRightInLong, iesSpeechBubbleRightOutLong,
    iesThoughtBubbleLeft, iesThoughtBubbleRight, iesShield, iesBadge, iesNamePlate, iesFrame,
    iesNarrowFrame, iesFatFrame, iesCircularFrame, iesPinLeft, iesPinRight, iesMarker,
    iesRainDrop, iesBanner, iesFemale, iesMale, iesMusic, iesPower, iesSmile, iesRainbow,
    iesCandy, iesSun, iesBrooch, iesCog, iesCog2, iesCustomCog, iesAsterisk, iesCustomAsterisk,
    iesClover, iesFlower, iesFlower2, iesCustomFlower, iesRadiance, iesCustomRadiance,
    iesCustomRadiance2, iesSplat, iesCrown, iesEnvelope, iesHandPointLeft, iesHandPointRight,
    iesTagLeft, iesTagRight, iesTagUp, iesTagDown, iesTag2Left, iesTag2Right, iesTag2Up,
    iesTag2Down, iesChevronLeft, iesChevronRight, iesChevronUp, iesChevronDown,
    iesSimpleArrowLeft, iesSimpleArrowRight, iesSimpleArrowUp, iesSimpleArrowDown,
    iesSimpleArrowNW, iesSimpleArrowNE, iesSimpleArrowSW, iesSimpleArrowSE, iesFlag, iesDinosaur,
    iesPineTree, iesPalmTree
};
// Equals the 116 shapes, from iesEllipse (0) to iesPalmTree (115).
constexpr int kShapeCount = 116;

// Resampling filters by the ordinals the project file stores.
enum TResampleFilter : uint8_t {
    rfNone, rfTriangle, rfHermite, rfBell, rfBSpline, rfLanczos3, rfMitchell, rfNearest,
    rfLinear, rfFastLinear, rfBilinear, rfBicubic, rfProjectBW, rfProjectWB, rfWICNearestNeighbor,
    rfWICLinear, rfWICCubic, rfWICFant, rfWICCubicHQ
};
// Equals the 19 filters, from rfNone (0) to rfWICCubicHQ (18).
constexpr int kResampleFilterCount = 19;

// Stored colours are Windows colour references: 0x00BBGGRR, red in the low byte.
using ColorRef = uint32_t;
// It sets bits above the low 24, which RGB() always leaves clear, so no packed colour equals it.
constexpr ColorRef clNone = 0x1FFFFFFF;
constexpr ColorRef clBlack = 0x00000000;
constexpr ColorRef clWhite = 0x00FFFFFF;
constexpr ColorRef RGB(int r, int g, int b) {
    // Each channel is masked to 8 bits, so RGB(256, 0, 0) is black, while RGB(255, 128, 0) gives
    // 0x000080FF.
    return ColorRef(r & 0xff) | (ColorRef(g & 0xff) << 8) | (ColorRef(b & 0xff) << 16);
}
constexpr int getRValue(ColorRef c) { return int(c & 0xff); }
constexpr int getGValue(ColorRef c) { return int((c >> 8) & 0xff); }
constexpr int getBValue(ColorRef c) { return int((c >> 16) & 0xff); }
inline bool isNoColor(ColorRef c) { return c == clNone; }
// Alpha comes from the caller, not the reference, and clNone gets no special handling here;
// toQColor is the conversion that checks for it.
inline QRgb toQRgb(ColorRef c, int alpha = 255) { return qRgba(getRValue(c), getGValue(c), getBValue(c), alpha); }
// clNone becomes fully transparent, and every other reference becomes opaque.
inline QColor toQColor(ColorRef c) { return isNoColor(c) ? QColor(Qt::transparent) : QColor(toQRgb(c)); }
// Drops alpha and never yields clNone.
inline ColorRef fromQRgb(QRgb c) { return RGB(qRed(c), qGreen(c), qBlue(c)); }
// Only a fully transparent colour maps to clNone; any other alpha is dropped, so a
// half-transparent colour comes back opaque.
inline ColorRef fromQColor(const QColor& c) { return c.alpha() == 0 ? clNone : RGB(c.red(), c.green(), c.blue()); }

} // namespace kv::imaging
