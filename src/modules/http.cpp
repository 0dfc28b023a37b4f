// The AI client's HTTP exchange over Qt Network (aiclient/httptransport.h).
#include "aiclient/httptransport.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <memory>

namespace {

using kv::editor::HttpExchange;
using kv::editor::HttpOutcome;

// The answer is taken from the network in pieces of this size, so the reply never holds much
// more than it before the size check sees it.
constexpr qint64 kReadChunkBytes = 256 * 1024;

HttpOutcome send(const HttpExchange& ex) {
    QNetworkRequest request{QUrl(ex.url)};
    for (const auto& [name, value] : ex.headers)
        request.setRawHeader(name, value);
    // Redirects may not carry the key to another host or down to plain HTTP.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);

    // One manager per request: it belongs to the calling (worker) thread and dies with the call.
    // TLS errors are left unhandled on purpose, so a bad certificate always fails the request.
    QNetworkAccessManager manager;
    QNetworkReply* reply = nullptr;
    if (ex.post) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, ex.contentType);
        reply = manager.post(request, ex.body);
    } else {
        reply = manager.get(request);
    }
    const std::unique_ptr<QNetworkReply> owner(reply);
    reply->setReadBufferSize(kReadChunkBytes);

    // The answer is moved out of the reply as it arrives and dropped at once when it grows past
    // the limit, so a hostile or broken server cannot fill the memory.
    HttpOutcome out;
    bool tooLarge = false;
    bool timedOut = false;
    const auto take = [&] {
        if (tooLarge || timedOut) return;
        const QVariant declared = reply->header(QNetworkRequest::ContentLengthHeader);
        if (declared.isValid() && declared.toLongLong() > ex.maxAnswerBytes) {
            tooLarge = true;
        } else {
            while (reply->bytesAvailable() > 0) {
                if (out.body.size() + reply->bytesAvailable() > ex.maxAnswerBytes) {
                    tooLarge = true;
                    break;
                }
                out.body += reply->read(reply->bytesAvailable());
            }
        }
        if (tooLarge) reply->abort();
    };
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, take);
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, take);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    deadline.start(ex.timeoutMs);
    if (!reply->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
    take();

    if (tooLarge) {
        out.kind = HttpOutcome::Kind::TooLarge;
        out.body.clear();
    } else if (timedOut) {
        out.kind = HttpOutcome::Kind::TimedOut;
    } else if (reply->error() == QNetworkReply::InsecureRedirectError ||
               reply->error() == QNetworkReply::TooManyRedirectsError) {
        out.kind = reply->error() == QNetworkReply::TooManyRedirectsError ? HttpOutcome::Kind::TooManyRedirects
                                                                          : HttpOutcome::Kind::InsecureRedirect;
        // The origin only: the rest is the other side's text.
        const QUrl target = reply->url().resolved(QUrl(QString::fromUtf8(reply->rawHeader("Location"))));
        out.redirectOrigin = target
                                 .adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery |
                                           QUrl::RemoveFragment)
                                 .toString();
    } else if (const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); status != 0) {
        out.kind = HttpOutcome::Kind::Answered;
        out.status = status;
    } else {
        out.kind = HttpOutcome::Kind::Failed;
        out.error = reply->errorString();
    }
    return out;
}

const kv::editor::HttpModule kTable{{sizeof(kv::editor::HttpModule)}, &send};

} // namespace

KV_MODULE_ENTRY(http, kTable)
