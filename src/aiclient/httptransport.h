#pragma once
// One HTTP exchange of the AI client. Qt Network and the dozen libraries it brings (Kerberos,
// proxy discovery) live in the module kv_http.so (src/modules/http.cpp), loaded by the first
// request, so that neither the editor nor the command-line tool loads them to start.

#include "imaging/io/lazymodule.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace kv::editor {

struct HttpExchange {
    QString url;
    QList<QPair<QByteArray, QByteArray>> headers;
    bool post = false;
    QByteArray contentType; // of the body; posts only
    QByteArray body;
    qint64 maxAnswerBytes = 0;
    int timeoutMs = 0;
};

struct HttpOutcome {
    enum class Kind {
        Answered,         // an HTTP status and its body
        TooLarge,         // the answer passed maxAnswerBytes and was dropped
        TimedOut,         // no complete answer within timeoutMs
        InsecureRedirect, // a redirect to another origin or down to plain HTTP, refused
        TooManyRedirects,
        Failed,           // no HTTP answer at all (connection, TLS); `error` says why
    };
    Kind kind = Kind::Failed;
    int status = 0;
    QByteArray body;
    QString redirectOrigin; // where an insecure redirect wanted to go (scheme, host, port)
    QString error;
};

// Follows same-origin redirects only; TLS errors always fail the exchange. Blocks the calling
// thread, which must be able to run an event loop (a worker thread of the client's pool).
// A missing module is reported as a failed exchange.
HttpOutcome sendHttp(const HttpExchange& exchange);

struct HttpModule {
    kv::imaging::ModuleTableHeader header{sizeof(HttpModule)};
    HttpOutcome (*send)(const HttpExchange& exchange);
};

} // namespace kv::editor
