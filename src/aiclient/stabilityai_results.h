#pragma once
// Results of the service's long-running jobs.

#include "aiclient/stabilityai_api.h"

namespace kv::editor {

class TResultsRoute : public TStabilityRoute {
public:
    using TStabilityRoute::TStabilityRoute;

    // The job's state: "in-progress" while it runs, else the finished result, whose "result"
    // is also put into FImage so that GetStream decodes it.
    TResults fetch(const QString& id) const;
    void fetch(const QString& id, const TAsynResults& callbacks) const;

    static QString resultPath(const QString& id);
};

} // namespace kv::editor
