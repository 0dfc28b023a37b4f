#include "aiclient/stabilityai_results.h"

#include <QUrl>

namespace kv::editor {

namespace {
TResults fetchWith(const TStabilityAIAPI& api, const QString& id) {
    TResults r = TResults::fromJson(api.get(TResultsRoute::resultPath(id)));
    if (r.FStatus != QLatin1String("in-progress") && !r.FResult.isEmpty()) r.FImage = r.FResult;
    return r;
}
} // namespace

QString TResultsRoute::resultPath(const QString& id) {
    // The id comes from the other side; encoded, it cannot reach another route or a query.
    return QStringLiteral("v2beta/results/") + QString::fromLatin1(QUrl::toPercentEncoding(id));
}

TResults TResultsRoute::fetch(const QString& id) const {
    return fetchWith(prepareCall(), id);
}

void TResultsRoute::fetch(const QString& id, const TAsynResults& callbacks) const {
    runAsync<TResults>(prepareCall(), callbacks,
                       [id](const TStabilityAIAPI& api) { return fetchWith(api, id); });
}

} // namespace kv::editor
