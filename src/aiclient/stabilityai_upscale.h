#pragma once
// Upscaling operations of the Stability AI service.

#include "aiclient/stabilityai_api.h"

namespace kv::editor {

using TUpscaleParams = TStableImageParams;
using TUpscaleParamProc = std::function<void(TUpscaleParams&)>;

class TUpscaleRoute : public TStabilityRoute {
public:
    using TStabilityRoute::TStabilityRoute;

    TStableImage conservative(const TUpscaleParamProc& params) const;
    void conservative(const TUpscaleParamProc& params, const TAsynStableImage& callbacks) const;
    // A job: the answer holds the id to fetch the result with.
    TResults creative(const TUpscaleParamProc& params) const;
    void creative(const TUpscaleParamProc& params, const TAsynResults& callbacks) const;
    TStableImage fast(const TUpscaleParamProc& params) const;
    void fast(const TUpscaleParamProc& params, const TAsynStableImage& callbacks) const;
};

} // namespace kv::editor
