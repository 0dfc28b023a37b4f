#pragma once
// A real HTTP/1.1 server on 127.0.0.1 for tests: it runs on its own thread, records every request
// (headers, body, multipart parts) and answers with responses scripted per method and path.

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>

#include <memory>

class QObject;
class QTcpServer;
class QTcpSocket;
class QThread;

namespace kv::test {

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

struct HttpPart {
    QByteArray name;
    QByteArray fileName; // empty for plain fields
    bool hasFileName = false;
    QByteArray contentType; // empty when the part has none
    QByteArray data;
};

struct HttpRequest {
    QByteArray method;
    QByteArray target; // as sent: path and query
    QByteArray version;
    HttpHeaders headers;
    QByteArray body;
    QList<HttpPart> parts;        // multipart/form-data only
    bool multipartClosed = false; // the closing delimiter was present

    QByteArray path() const {
        return target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?'));
    }
    // First value of a header, names compared without case; empty when absent.
    QByteArray header(const QByteArray& name) const;
    int headerCount(const QByteArray& name) const;
    const HttpPart* part(const QByteArray& name) const;
    QList<QByteArray> partNames() const;
};

struct HttpResponse {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    HttpHeaders headers;
    // Hostile answers. The body goes out one byte every `dripMs` milliseconds; `fillerBytes` of
    // 'A' follow it (without end when negative); Content-Length states `declaredLength` instead
    // of the real length when it is not negative, and is left out when `sendLength` is false.
    int dripMs = 0;
    qint64 fillerBytes = 0;
    qint64 declaredLength = -1;
    bool sendLength = true;
    // The answer stays queued and serves every later request too.
    bool repeat = false;

    static HttpResponse json(int status, const QJsonObject& body);
    // The service's error body: {"id", "name", "errors": [...]}.
    static HttpResponse error(int status, const QString& name, const QStringList& errors);
};

// A small real PNG (with an alpha channel) to send and to answer with.
QByteArray tinyPng(int width = 3, int height = 2);

// Splits a multipart/form-data body; `closed` tells whether the final delimiter was seen.
QList<HttpPart> parseMultipart(const QByteArray& contentType, const QByteArray& body, bool* closed);

class HttpTestServer {
public:
    HttpTestServer();
    // Serves HTTPS with the given certificate and key.
    explicit HttpTestServer(const QSslConfiguration& tls);
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    quint16 port() const { return fPort; }
    QString baseUrl() const;

    // Queues an answer for the next request with this method and path; answers are used once,
    // in order. An unscripted request gets 404 with the error name "unscripted".
    void script(const QByteArray& method, const QByteArray& path, const HttpResponse& response);
    QList<HttpRequest> requests() const;
    int requestCount() const;
    // TCP connections accepted (with TLS: handshakes started), requests or not.
    int connectionCount() const;

private:
    void start(std::function<QTcpServer*()> makeServer);
    void serve(QTcpSocket* socket);
    HttpResponse answer(const HttpRequest& request);

    bool fTls = false;
    std::unique_ptr<QThread> fThread;
    QObject* fContext = nullptr; // lives on the server thread
    QTcpServer* fServer = nullptr;
    quint16 fPort = 0;
    mutable QMutex fMutex;
    QHash<QByteArray, QList<HttpResponse>> fScripts;
    QList<HttpRequest> fRequests;
    int fConnections = 0;
};

} // namespace kv::test
