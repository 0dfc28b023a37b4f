#pragma once
// The Stability AI client: one HTTP layer shared by the routes the program uses.

#include "aiclient/stabilityai_api.h"
#include "aiclient/stabilityai_edit.h"
#include "aiclient/stabilityai_results.h"
#include "aiclient/stabilityai_upscale.h"

namespace kv::editor {

class TStabilityAI {
public:
    explicit TStabilityAI(const QString& token, const QString& baseUrl = QString::fromLatin1(
                                                    TStabilityAIAPI::DefaultBaseUrl));

    TStabilityAIAPI& API() { return *FAPI; }
    const TEditRoute& Edit() const { return FEdit; }
    const TUpscaleRoute& Upscale() const { return FUpscale; }
    const TResultsRoute& Results() const { return FResults; }

private:
    std::shared_ptr<TStabilityAIAPI> FAPI;
    TEditRoute FEdit;
    TUpscaleRoute FUpscale;
    TResultsRoute FResults;
};

} // namespace kv::editor
