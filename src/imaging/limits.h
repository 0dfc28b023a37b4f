#pragma once
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace kv::imaging {

// Limits every size and count reaching the engine is checked against (docs/limits.md).
constexpr int kMaxDimension = 1'000'000;           // pixels per side
constexpr uint64_t kMaxPlaneBytes = 4ull << 30;    // one pixel plane, padded rows included
constexpr uint64_t kMaxPixels = 1ull << 30;        // width * height
constexpr int kMaxLayers = 10'000;                 // layers in one version of a document
// Layer values the renderer is given: the project format stores wider ranges, the reader clamps.
constexpr int kMaxLayerPosition = 1 << 29;         // canvas coordinate of a layer's corner
constexpr double kMaxEffectRadius = 100;           // soft shadow and glows, pixels (blur cost)
constexpr int kMaxEffectIntensity = 100'000;       // percent
constexpr int kMaxFeathering = 255;                // alpha edge feathering, pixels
constexpr int kMaxStrokeWidth = 10'000;            // border and line widths, pixels
constexpr int kMaxFontHeight = 10'000;             // pixels

// Pixel memory one document may hold (its layers' bitmaps and its flattened canvas), checked
// when a project is read; see docs/limits.md.
constexpr uint64_t kDefaultDocumentBudget = 4ull << 30;
uint64_t documentBudget();
void setDocumentBudget(uint64_t bytes);
// Throws ImagingError naming `what` when `bytes` exceed the document budget.
void checkDocumentMemory(uint64_t bytes, const char* what);

// Bad input or a request the engine refuses; the text is meant for the user.
class ImagingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws ImagingError unless a plane of this size is allowed.
void checkImageSize(int width, int height, int bitsPerPixel);

// Runs f, turning an out-of-memory or a library exception into an ImagingError: whatever an
// untrusted file asks for fails that file, never the program.
template <class F> decltype(auto) asImagingError(F&& f);
[[noreturn]] void rethrowAsImagingError(); // call inside a catch (...) block

// Whether `e` is an OpenCV error, and if so its code and message. Told by the type's name: code
// of the editor library may not name OpenCV's exception type (parallel.h says why).
bool isOpenCvError(const std::exception& e, int* code = nullptr, std::string* message = nullptr);

template <class F> decltype(auto) asImagingError(F&& f) {
    try {
        return f();
    } catch (const ImagingError&) {
        throw;
    } catch (...) {
        rethrowAsImagingError();
    }
}

} // namespace kv::imaging
