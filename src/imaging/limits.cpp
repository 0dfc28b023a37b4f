/*
 * Holds the process-wide document memory budget. It turns allocation failures, OpenCV errors and
 * other exceptions into ImagingError, so callers handle a single exception type with a user-facing
 * message.
 */
#include "imaging/limits.h"

#include <atomic>
#include <new>
#include <cstring>
#include <opencv2/core.hpp>
#include <typeinfo>

namespace kv::imaging {

namespace {
std::atomic<uint64_t> g_documentBudget{kDefaultDocumentBudget};

// Rounds up to whole mebibytes: 1 byte gives "1 MB" and 1048577 bytes give "2 MB".
std::string megabytes(uint64_t bytes) { return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MB"; }
} // namespace

uint64_t documentBudget() { return g_documentBudget.load(); }
// A zero budget is raised to one byte.
void setDocumentBudget(uint64_t bytes) { g_documentBudget = std::max<uint64_t>(bytes, 1); }

void checkDocumentMemory(uint64_t bytes, const char* what) {
    // A request exactly equal to the budget passes.
    if (bytes > documentBudget())
        throw ImagingError(std::string(what) + " needs " + megabytes(bytes) + ", more than the limit of " +
                           megabytes(documentBudget()) + " per document");
}

bool isOpenCvError(const std::exception& e, int* code, std::string* message) {
    // The object's own type information is OpenCV's; none is named here.
    if (std::strcmp(typeid(e).name(), "N2cv9ExceptionE") != 0) return false;
    const auto& cvError = static_cast<const cv::Exception&>(e);
    if (code) *code = cvError.code;
    if (message) *message = cvError.err;
    return true;
}

[[noreturn]] void rethrowAsImagingError() {
    try {
        // This rethrows the exception currently being handled, so the function must run inside a
        // catch block. Each handler below maps one kind to an ImagingError.
        throw;
    } catch (const ImagingError&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw ImagingError("Not enough memory");
    } catch (const std::exception& e) {
        int code = 0;
        std::string message;
        if (!isOpenCvError(e, &code, &message)) throw ImagingError(e.what());
        if (code == cv::Error::StsNoMem) throw ImagingError("Not enough memory");
        throw ImagingError("Image processing failed: " + message);
    } catch (...) {
        throw ImagingError("Unexpected failure");
    }
}

} // namespace kv::imaging
