/*
 * Maps the three upscale operations to paths under "v2beta/stable-image/upscale/", each in a
 * blocking form that returns the decoded answer or raises StabilityAIError, and an asynchronous
 * form whose answer or error reaches the callbacks on the UI thread.
 */
#include "aiclient/stabilityai_upscale.h"

namespace kv::editor {

namespace {
QString upscalePath(const char* operation) {
    return QStringLiteral("v2beta/stable-image/upscale/") + QLatin1String(operation);
}
} // namespace

TStableImage TUpscaleRoute::conservative(const TUpscaleParamProc& params) const {
    return postFormBlocking<TStableImage>(upscalePath("conservative"), params);
}
void TUpscaleRoute::conservative(const TUpscaleParamProc& params,
                                 const TAsynStableImage& callbacks) const {
    postFormAsync(upscalePath("conservative"), params, callbacks);
}

// Creative upscaling answers with a job, so it decodes into TResults, whose id is passed to the
// results route to fetch the output.
TResults TUpscaleRoute::creative(const TUpscaleParamProc& params) const {
    return postFormBlocking<TResults>(upscalePath("creative"), params);
}
void TUpscaleRoute::creative(const TUpscaleParamProc& params, const TAsynResults& callbacks) const {
    postFormAsync(upscalePath("creative"), params, callbacks);
}

TStableImage TUpscaleRoute::fast(const TUpscaleParamProc& params) const {
    return postFormBlocking<TStableImage>(upscalePath("fast"), params);
}
void TUpscaleRoute::fast(const TUpscaleParamProc& params, const TAsynStableImage& callbacks) const {
    postFormAsync(upscalePath("fast"), params, callbacks);
}

} // namespace kv::editor
