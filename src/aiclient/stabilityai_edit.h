#pragma once
// Image editing operations of the Stability AI service.

#include "aiclient/stabilityai_api.h"

namespace kv::editor {

using TEditParams = TStableImageParams;
using TEditParamProc = std::function<void(TEditParams&)>;

// Each operation exists blocking (returns the answer, raises StabilityAIError) and asynchronous
// (returns at once; the answer or the error text arrives through the callbacks).
class TEditRoute : public TStabilityRoute {
public:
    using TStabilityRoute::TStabilityRoute;

    TStableImage erase(const TEditParamProc& params) const;
    void erase(const TEditParamProc& params, const TAsynStableImage& callbacks) const;
    TStableImage inpaint(const TEditParamProc& params) const;
    void inpaint(const TEditParamProc& params, const TAsynStableImage& callbacks) const;
    TStableImage outpaint(const TEditParamProc& params) const;
    void outpaint(const TEditParamProc& params, const TAsynStableImage& callbacks) const;
    TStableImage searchAndReplace(const TEditParamProc& params) const;
    void searchAndReplace(const TEditParamProc& params, const TAsynStableImage& callbacks) const;
    TStableImage searchAndRecolor(const TEditParamProc& params) const;
    void searchAndRecolor(const TEditParamProc& params, const TAsynStableImage& callbacks) const;
    TStableImage removeBackground(const TEditParamProc& params) const;
    void removeBackground(const TEditParamProc& params, const TAsynStableImage& callbacks) const;
    // A job: the answer holds the id to fetch the result with.
    TResults replaceBackgroundAndRelight(const TEditParamProc& params) const;
    void replaceBackgroundAndRelight(const TEditParamProc& params,
                                     const TAsynResults& callbacks) const;
};

} // namespace kv::editor
