#include "aiclient/stabilityai_results.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <QUrl>

namespace kv::editor {

namespace {

const QLatin1String kInProgress("in-progress");

TResults fetchWith(const TStabilityAIAPI& api, const QString& id) {
    TResults r = TResults::fromJson(api.get(TResultsRoute::resultPath(id)));
    if (r.FStatus != kInProgress && !r.FResult.isEmpty()) r.FImage = r.FResult;
    return r;
}

// A default (never expiring) deadline stands for the job time-out of the limits.
QDeadlineTimer jobDeadline(const TStabilityAIAPI& api, QDeadlineTimer deadline) {
    return deadline.isForever() ? QDeadlineTimer(api.limits().jobTimeoutMs) : deadline;
}

QString jobTimeoutText(int jobTimeoutMs) {
    return QStringLiteral("The job did not finish within %1 seconds.").arg(jobTimeoutMs / 1000.0);
}

// The settings for one fetch: its request may not outlast the job's deadline.
TStabilityAIAPI fetchSettings(TStabilityAIAPI api, const QDeadlineTimer& deadline) {
    TStabilityAILimits limits = api.limits();
    limits.requestTimeoutMs =
        int(qBound(qint64(1), deadline.remainingTime(), qint64(limits.requestTimeoutMs)));
    api.setLimits(limits);
    return api;
}

qint64 pauseBefore(const TStabilityAIAPI& api, const QDeadlineTimer& deadline) {
    return qMin<qint64>(api.limits().pollInterval(), qMax<qint64>(0, deadline.remainingTime()));
}

// One polling run of the asynchronous form; it lives as long as a fetch or a pause is pending.
struct Poll : std::enable_shared_from_this<Poll> {
    TStabilityAIAPI api;
    QString id;
    TAsynResults callbacks;
    QPointer<QObject> sender;
    bool hadSender = false;
    QDeadlineTimer deadline;
    int jobTimeoutMs = 0;
    // Starts one asynchronous fetch with these settings and callbacks.
    std::function<void(const TStabilityAIAPI&, const TAsynResults&)> start;

    bool senderGone() const { return hadSender && !sender; }

    void fail(const QString& message) {
        if (senderGone() || !callbacks.OnError) return;
        callbacks.OnError(sender.data(), api.hideToken(message));
    }

    void fetchNow() {
        if (senderGone()) return;
        if (deadline.hasExpired()) {
            fail(jobTimeoutText(jobTimeoutMs));
            return;
        }
        TAsynResults step;
        step.Sender = callbacks.Sender;
        step.OnStart = callbacks.OnStart;
        auto self = shared_from_this();
        step.OnSuccess = [self](QObject*, const TResults& r) { self->answered(r); };
        // A fetch cut short by the job's deadline is the job running out of time.
        step.OnError = [self](QObject*, const QString& message) {
            self->fail(self->deadline.hasExpired() ? jobTimeoutText(self->jobTimeoutMs) : message);
        };
        start(fetchSettings(api, deadline), step);
    }

    void answered(const TResults& r) {
        if (r.FStatus != kInProgress) {
            if (callbacks.OnSuccess && !senderGone()) callbacks.OnSuccess(sender.data(), r);
            return;
        }
        const qint64 pause = pauseBefore(api, deadline);
        auto self = shared_from_this();
        QTimer::singleShot(int(pause), QCoreApplication::instance(), [self] { self->fetchNow(); });
    }

};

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

void TResultsRoute::waitForResult(const QString& id, const TAsynResults& callbacks,
                                  QDeadlineTimer deadline) const {
    auto poll = std::make_shared<Poll>();
    poll->api = prepareCall();
    poll->id = id;
    poll->callbacks = callbacks;
    poll->sender = callbacks.Sender;
    poll->hadSender = callbacks.Sender != nullptr;
    poll->deadline = jobDeadline(poll->api, deadline);
    poll->jobTimeoutMs = poll->api.limits().jobTimeoutMs;
    poll->start = [id](const TStabilityAIAPI& api, const TAsynResults& step) {
        runAsync<TResults>(api, step, [id](const TStabilityAIAPI& a) { return fetchWith(a, id); });
    };
    // The job was just submitted: the first look comes after one interval, like every other.
    QTimer::singleShot(int(pauseBefore(poll->api, poll->deadline)), QCoreApplication::instance(), [poll] { poll->fetchNow(); });
}

TResults TResultsRoute::waitForResult(const QString& id, QDeadlineTimer deadline) const {
    const TStabilityAIAPI api = prepareCall();
    deadline = jobDeadline(api, deadline);
    const auto expired = [&] {
        return StabilityAIError(TStabilityAIErrorKind::Transport,
                                jobTimeoutText(api.limits().jobTimeoutMs));
    };
    for (;;) {
        QThread::msleep(pauseBefore(api, deadline));
        if (deadline.hasExpired()) throw expired();
        TResults r;
        try {
            r = fetchWith(fetchSettings(api, deadline), id);
        } catch (const StabilityAIError&) {
            if (deadline.hasExpired()) throw expired();
            throw;
        }
        if (r.FStatus != kInProgress) return r;
    }
}

} // namespace kv::editor
