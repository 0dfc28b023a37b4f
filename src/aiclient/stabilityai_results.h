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

    // Fetches the job every poll interval of the client's limits until it is no longer
    // "in-progress" and answers with that result. Past `deadline` (by default the job time-out
    // of the limits, counted from now) it raises, or reports through OnError, the transport
    // error "The job did not finish within N seconds."; every fetch also ends by then. The
    // asynchronous form needs the UI thread's event loop; OnStart comes before each fetch, and a
    // destroyed sender ends the polling.
    TResults waitForResult(const QString& id,
                           QDeadlineTimer deadline = QDeadlineTimer::Forever) const;
    void waitForResult(const QString& id, const TAsynResults& callbacks,
                       QDeadlineTimer deadline = QDeadlineTimer::Forever) const;

    static QString resultPath(const QString& id);
};

} // namespace kv::editor
