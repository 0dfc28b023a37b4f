#include "imaging/limits.h"

#include <atomic>
#include <new>
#include <opencv2/core.hpp>

namespace kv::imaging {

namespace {
std::atomic<uint64_t> g_documentBudget{kDefaultDocumentBudget};

std::string megabytes(uint64_t bytes) { return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MB"; }
} // namespace

uint64_t documentBudget() { return g_documentBudget.load(); }
void setDocumentBudget(uint64_t bytes) { g_documentBudget = std::max<uint64_t>(bytes, 1); }

void checkDocumentMemory(uint64_t bytes, const char* what) {
    if (bytes > documentBudget())
        throw ImagingError(std::string(what) + " needs " + megabytes(bytes) + ", more than the limit of " +
                           megabytes(documentBudget()) + " per document");
}

[[noreturn]] void rethrowAsImagingError() {
    try {
        throw;
    } catch (const ImagingError&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw ImagingError("Not enough memory");
    } catch (const cv::Exception& e) {
        if (e.code == cv::Error::StsNoMem) throw ImagingError("Not enough memory");
        throw ImagingError("Image processing failed: " + e.err);
    } catch (const std::exception& e) {
        throw ImagingError(e.what());
    } catch (...) {
        throw ImagingError("Unexpected failure");
    }
}

} // namespace kv::imaging
