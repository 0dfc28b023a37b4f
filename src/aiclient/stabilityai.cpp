/*
 * Builds one shared API layer and hands that same pointer to every route.
 */
#include "aiclient/stabilityai.h"

namespace kv::editor {

TStabilityAI::TStabilityAI(const QString& token, const QString& baseUrl)
    : FAPI(std::make_shared<TStabilityAIAPI>(token, baseUrl)), FEdit(FAPI), FUpscale(FAPI),
      FResults(FAPI) {}

} // namespace kv::editor
