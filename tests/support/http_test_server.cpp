/*
 * Runs a loopback HTTP or HTTPS server on a thread of its own and answers each request from
 * responses that tests queue under a "METHOD path" key. Each connection is read until the headers
 * and the Content-Length body have arrived. The bytes are then parsed into an HttpRequest, with
 * multipart parts when present, and recorded. The reply comes from the queue, or is a 404
 * "unscripted" error when the queue is empty. It is written at once, one body byte per timer tick,
 * or followed by a stream of filler bytes. The scripts, the recorded requests and the connection
 * count are touched by the test thread and the server thread, so every access takes fMutex.
 */
#include "http_test_server.h"

#include <QBuffer>
#include <QHostAddress>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaObject>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

namespace kv::test {

namespace {

// Codes not listed here get the generic word "Status", so the status line stays well formed.
QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 202:
        return "Accepted";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 413:
        return "Payload Too Large";
    case 422:
        return "Unprocessable Entity";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

// Value of `key=` in a header such as `form-data; name="image"; filename="a.png"`.
bool headerParam(const QByteArray& header, const QByteArray& key, QByteArray& value) {
    // The first ";"-separated item that starts with "key=" wins. An item "filename=…" does not
    // start with "name=", so the two keys never clash. In the header `form-data; name="image";
    // filename="a.png"`, asking for "name" gives image.
    for (QByteArray item : header.split(';')) {
        item = item.trimmed();
        if (!item.startsWith(key + "=")) continue;
        value = item.mid(key.size() + 1);
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        return true;
    }
    return false;
}

// The key is the method and the path joined by a space, for example "POST /upload".
QByteArray keyOf(const QByteArray& method, const QByteArray& path) {
    return method + ' ' + path;
}

} // namespace

// Column 0 is fully transparent and the other columns are opaque. For example, pixel (1, 2) is
// (40, 120, 200, 255).
QByteArray tinyPng(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgba(40 * x, 60 * y, 200, x == 0 ? 0 : 255));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// The name is matched ignoring case and the first match is returned. An absent header gives an
// empty value, which reads as 0 when used as a length.
QByteArray HttpRequest::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    return {};
}

// Counting the headers with one name lets tests notice when the same header was sent twice.
int HttpRequest::headerCount(const QByteArray& name) const {
    int n = 0;
    for (const auto& h : headers)
        n += h.first.compare(name, Qt::CaseInsensitive) == 0;
    return n;
}

// The pointer points into parts and stays valid only while this request's parts list is left
// unchanged.
const HttpPart* HttpRequest::part(const QByteArray& name) const {
    for (const HttpPart& p : parts)
        if (p.name == name) return &p;
    return nullptr;
}

QList<QByteArray> HttpRequest::partNames() const {
    QList<QByteArray> names;
    for (const HttpPart& p : parts)
        names << p.name;
    return names;
}

HttpResponse HttpResponse::json(int status, const QJsonObject& body) {
    HttpResponse r;
    r.status = status;
    r.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    return r;
}

// The body holds a fixed id, the given name and the errors as a JSON array.
HttpResponse HttpResponse::error(int status, const QString& name, const QStringList& errors) {
    return json(status, {{"id", "0123456789abcdef"},
                         {"name", name},
                         {"errors", QJsonArray::fromStringList(errors)}});
}

// Parts are collected until the first malformed piece. *closed becomes true only when the final
// "--" marker is reached, so tests can tell a complete body from one that was cut short.
QList<HttpPart> parseMultipart(const QByteArray& contentType, const QByteArray& body,
                               bool* closed) {
    QList<HttpPart> parts;
    if (closed) *closed = false;
    QByteArray boundary;
    if (!contentType.trimmed().startsWith("multipart/form-data") ||
        !headerParam(contentType, "boundary", boundary) || boundary.isEmpty())
        return parts;
    const QByteArray delimiter = "\r\n--" + boundary;
    // The first boundary has no line break before it, so one "\r\n" is prepended to let every
    // boundary match the same delimiter.
    const QByteArray text = "\r\n" + body;
    qsizetype pos = text.indexOf(delimiter);
    while (pos >= 0) {
        qsizetype start = pos + delimiter.size();
        if (text.mid(start, 2) == "--") {
            if (closed) *closed = true;
            break;
        }
        // After a boundary there must be either "--" (the end) or a line break; anything else ends
        // the parse.
        if (text.mid(start, 2) != "\r\n") break;
        start += 2;
        const qsizetype next = text.indexOf(delimiter, start);
        if (next < 0) break;
        const QByteArray chunk = text.mid(start, next - start);
        const qsizetype headerEnd = chunk.indexOf("\r\n\r\n");
        if (headerEnd < 0) break;
        HttpPart part;
        // The header lines are split on "\n" and then trimmed, which also removes the "\r".
        for (const QByteArray& line : chunk.left(headerEnd).split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon < 0) continue;
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "content-disposition") {
                headerParam(value, "name", part.name);
                // hasFileName marks a file part even when the filename is empty: filename="" gives
                // true and an empty value.
                part.hasFileName = headerParam(value, "filename", part.fileName);
            } else if (name == "content-type") {
                part.contentType = value;
            }
        }
        part.data = chunk.mid(headerEnd + 4);
        parts << part;
        pos = next;
    }
    return parts;
}

HttpTestServer::HttpTestServer() {
    start([] { return new QTcpServer; });
}

// With TLS, a connection is counted when its handshake starts rather than in serve, so a client
// that fails the handshake still counts.
HttpTestServer::HttpTestServer(const QSslConfiguration& tls) : fTls(true) {
    start([this, tls] {
        auto* server = new QSslServer;
        server->setSslConfiguration(tls);
        QObject::connect(server, &QSslServer::startedEncryptionHandshake, server, [this] {
            QMutexLocker lock(&fMutex);
            ++fConnections;
        });
        return server;
    });
}

// The server object is created on the worker thread, so its sockets and signals live there. The
// blocking call waits until listen has run, so fPort is set before the constructor returns, and
// port 0 lets the system pick a free port. If listen fails, fPort keeps its initial value.
void HttpTestServer::start(std::function<QTcpServer*()> makeServer) {
    fThread = std::make_unique<QThread>();
    fContext = new QObject;
    fContext->moveToThread(fThread.get());
    fThread->start();
    QMetaObject::invokeMethod(
        fContext,
        [this, makeServer] {
            fServer = makeServer();
            QObject::connect(fServer, &QTcpServer::pendingConnectionAvailable, fServer, [this] {
                // Every pending connection is taken each time the signal arrives.
                while (QTcpSocket* socket = fServer->nextPendingConnection())
                    serve(socket);
            });
            if (fServer->listen(QHostAddress::LocalHost, 0)) fPort = fServer->serverPort();
        },
        Qt::BlockingQueuedConnection);
}

// The server and the context are deleted on their own thread, blocking, before its event loop
// stops. Sockets handed out by a QTcpServer are its children, so they go with it.
HttpTestServer::~HttpTestServer() {
    QMetaObject::invokeMethod(
        fContext,
        [this] {
            delete fServer;
            delete fContext;
        },
        Qt::BlockingQueuedConnection);
    fThread->quit();
    fThread->wait();
}

QString HttpTestServer::baseUrl() const {
    return QStringLiteral("%1://127.0.0.1:%2").arg(fTls ? "https" : "http").arg(fPort);
}

// Each call appends to the queue for this key, and repeated calls are answered in order.
void HttpTestServer::script(const QByteArray& method, const QByteArray& path,
                            const HttpResponse& response) {
    QMutexLocker lock(&fMutex);
    fScripts[keyOf(method, path)] << response;
}

QList<HttpRequest> HttpTestServer::requests() const {
    QMutexLocker lock(&fMutex);
    return fRequests;
}

int HttpTestServer::requestCount() const {
    QMutexLocker lock(&fMutex);
    return int(fRequests.size());
}

int HttpTestServer::connectionCount() const {
    QMutexLocker lock(&fMutex);
    return fConnections;
}

// The request is recorded before the lookup, so unscripted requests can be seen too. A response
// marked repeat stays at the front of its queue, so anything queued after it is never reached.
HttpResponse HttpTestServer::answer(const HttpRequest& request) {
    QMutexLocker lock(&fMutex);
    fRequests << request;
    QList<HttpResponse>& queue = fScripts[keyOf(request.method, request.path())];
    if (queue.isEmpty())
        return HttpResponse::error(404, "unscripted",
                                   {QString::fromLatin1(request.method + ' ' + request.target)});
    return queue.first().repeat ? queue.first() : queue.takeFirst();
}

void HttpTestServer::serve(QTcpSocket* socket) {
    // TLS connections were already counted when their handshake started.
    if (!fTls) {
        QMutexLocker lock(&fMutex);
        ++fConnections;
    }
    // The buffer is shared with the lambda so that data arriving over several readyRead signals
    // piles up in one place.
    auto buffer = std::make_shared<QByteArray>();
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
        *buffer += socket->readAll();
        // The header block is parsed again on each signal until the whole body is present.
        const qsizetype headerEnd = buffer->indexOf("\r\n\r\n");
        if (headerEnd < 0) return;
        HttpRequest request;
        const QList<QByteArray> lines = buffer->left(headerEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        request.method = requestLine.value(0);
        request.target = requestLine.value(1);
        request.version = requestLine.value(2);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            // Lines without a colon, or with nothing before it, are skipped.
            if (colon > 0)
                request.headers.append(
                    {lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
        }
        // A missing or non-numeric Content-Length reads as 0, which gives an empty body.
        const qsizetype length = request.header("content-length").toLongLong();
        if (buffer->size() < headerEnd + 4 + length)
            return; // the rest of the body is still on its way
        request.body = buffer->mid(headerEnd + 4, length);
        buffer->clear();
        request.parts =
            parseMultipart(request.header("content-type"), request.body, &request.multipartClosed);

        const HttpResponse response = answer(request);
        QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' +
                         reasonPhrase(response.status) + "\r\n";
        if (!response.contentType.isEmpty())
            out += "Content-Type: " + response.contentType + "\r\n";
        for (const auto& [name, value] : response.headers)
            out += name + ": " + value + "\r\n";
        // declaredLength lets a test state a length that does not match the body. Otherwise the
        // length is the body plus the filler, and endless filler (negative) adds nothing: a
        // 10-byte body with 100 filler bytes states 110.
        const qint64 stated = response.declaredLength >= 0
                                  ? response.declaredLength
                                  : response.body.size() + qMax<qint64>(0, response.fillerBytes);
        if (response.sendLength) out += "Content-Length: " + QByteArray::number(stated) + "\r\n";
        out += "Connection: close\r\n\r\n";
        // In drip mode the headers go out at once, then one body byte per dripMs tick, and the
        // connection closes once all are sent; filler is not used in this mode.
        if (response.dripMs > 0) {
            socket->write(out);
            auto* timer = new QTimer(socket);
            auto sent = std::make_shared<qsizetype>(0);
            const QByteArray body = response.body;
            QObject::connect(timer, &QTimer::timeout, socket, [socket, timer, sent, body] {
                if (*sent >= body.size()) {
                    timer->stop();
                    socket->disconnectFromHost();
                    return;
                }
                socket->write(body.mid((*sent)++, 1));
            });
            timer->start(response.dripMs);
            return;
        }
        socket->write(out + response.body);
        // A filler of 0 closes the connection right after the body; a negative filler streams
        // until the client goes away.
        if (response.fillerBytes == 0) {
            socket->disconnectFromHost();
            return;
        }
        // Keeps a little in the socket's queue and refills it as it drains, until the client
        // goes away or the filler is all sent.
        const qint64 filler = response.fillerBytes;
        auto sent = std::make_shared<qint64>(0);
        // Fewer than four chunks (256 KiB) are kept queued at any time, so endless filler does not
        // fill memory.
        const auto pump = [socket, filler, sent] {
            constexpr qint64 chunk = 64 * 1024;
            while (socket->state() == QAbstractSocket::ConnectedState &&
                   socket->bytesToWrite() < 4 * chunk && (filler < 0 || *sent < filler)) {
                const qint64 n = filler < 0 ? chunk : qMin(chunk, filler - *sent);
                socket->write(QByteArray(n, 'A'));
                *sent += n;
            }
            // disconnectFromHost waits for the queued data to be written before it closes the
            // connection.
            if (filler >= 0 && *sent >= filler) socket->disconnectFromHost();
        };
        // Each bytesWritten signal runs the pump again to top the queue back up.
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, pump);
        pump();
    });
}

} // namespace kv::test
