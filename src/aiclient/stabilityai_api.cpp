#include "aiclient/stabilityai_api.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHash>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QThreadPool>
#include <QUrl>

namespace kv::editor {

namespace {

const QString kInvalidResponse = QStringLiteral("Empty or invalid response");

// A stalled connection must not hold a worker forever; the service answers long jobs with an id
// at once, so minutes of silence mean the connection is dead.
constexpr int kTransferTimeoutMs = 5 * 60 * 1000;

// Shorter keys would mask ordinary words in the messages; real keys are far longer.
constexpr int kMinMaskedTokenLength = 4;

[[noreturn]] void raiseInvalidResponse(int status) {
    throw StabilityAIError(
        TStabilityAIErrorKind::InvalidResponse,
        QString::asprintf("error %d: %s", status, qUtf8Printable(kInvalidResponse)), status);
}

bool isLoopbackHost(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

void checkClientHeader(const char* name, const QString& value) {
    if (value.size() > TStabilityAIAPI::MaxClientHeaderLength)
        raiseValidation(QString::asprintf("%s length must be lower than 256 chars : (%d)", name,
                                          int(value.size())));
}

} // namespace

StabilityAIError::StabilityAIError(TStabilityAIErrorKind kind, const QString& message, int code)
    : fKind(kind), fMessage(message), fUtf8(message.toUtf8()), fCode(code) {}

void raiseValidation(const QString& message) {
    throw StabilityAIError(TStabilityAIErrorKind::Validation, message);
}

TStabilityAIErrorKind errorKindForStatus(int status) {
    static const QHash<int, TStabilityAIErrorKind> kinds = {
        {400, TStabilityAIErrorKind::BadRequest},
        {401, TStabilityAIErrorKind::Unauthorized},
        {403, TStabilityAIErrorKind::ContentModeration},
        {404, TStabilityAIErrorKind::NotFound},
        {413, TStabilityAIErrorKind::PayloadTooLarge},
        {422, TStabilityAIErrorKind::InvalidLanguage},
        {429, TStabilityAIErrorKind::RateLimitExceeded},
        {500, TStabilityAIErrorKind::InternalServerError},
    };
    return kinds.value(status, TStabilityAIErrorKind::Generic);
}

// ---- results --------------------------------------------------------------------------------

QByteArray TStableImage::GetStream() const {
    const QString& base64 = FImage.isEmpty() ? FVideo : FImage;
    const QByteArray bytes = QByteArray::fromBase64(base64.toLatin1());
    if (bytes.isEmpty()) raiseValidation(QStringLiteral("The stream is empty."));
    return bytes;
}

TStableImage TStableImage::fromJson(const QJsonObject& json) {
    TStableImage r;
    r.FImage = json.value(QLatin1String("image")).toString();
    r.FVideo = json.value(QLatin1String("video")).toString();
    r.FFinishReason = json.value(QLatin1String("finish_reason")).toString();
    r.FSeed = json.value(QLatin1String("seed")).toInteger();
    return r;
}

TResults TResults::fromJson(const QJsonObject& json) {
    TResults r;
    static_cast<TStableImage&>(r) = TStableImage::fromJson(json);
    r.FId = json.value(QLatin1String("id")).toString();
    r.FStatus = json.value(QLatin1String("status")).toString();
    r.FResult = json.value(QLatin1String("result")).toString();
    return r;
}

// ---- multipart ------------------------------------------------------------------------------

TMultipartFormData::TMultipartFormData() {
    fBoundary =
        "KavelioFormBoundary" + QByteArray::number(QRandomGenerator::global()->generate64(), 16);
}

void TMultipartFormData::beginPart(const QByteArray& disposition, const QByteArray& contentType) {
    fBody += "--" + fBoundary + "\r\n";
    fBody += "Content-Disposition: form-data; " + disposition + "\r\n";
    if (!contentType.isEmpty()) fBody += "Content-Type: " + contentType + "\r\n";
    fBody += "\r\n";
}

void TMultipartFormData::addField(const QString& name, const QString& value) {
    beginPart("name=\"" + name.toUtf8() + "\"", {});
    fBody += value.toUtf8();
    fBody += "\r\n";
}

void TMultipartFormData::addFile(const QString& name, const QByteArray& data,
                                 const QString& fileName, const QByteArray& contentType) {
    beginPart("name=\"" + name.toUtf8() + "\"; filename=\"" + fileName.toUtf8() + "\"",
              contentType);
    fBody += data;
    fBody += "\r\n";
}

QByteArray TMultipartFormData::contentType() const {
    return "multipart/form-data; boundary=" + fBoundary;
}

QByteArray TMultipartFormData::body() const {
    return fBody + "--" + fBoundary + "--\r\n";
}

// ---- fields ---------------------------------------------------------------------------------

TStableImageParams& TStableImageParams::fileField(const char* name, const QByteArray& png) {
    addFile(QString::fromLatin1(name), png, QString::fromLatin1(FileNameForHeader), "image/png");
    return *this;
}

TStableImageParams& TStableImageParams::textField(const char* name, const QString& text) {
    if (text.size() > MaxTextLength)
        raiseValidation(
            QString::asprintf("%s too long max %d : (%d)", name, MaxTextLength, int(text.size())));
    addField(QString::fromLatin1(name), text);
    return *this;
}

TStableImageParams& TStableImageParams::offsetField(const char* name, int pixels) {
    if (pixels < MinOffset || pixels > MaxOffset)
        raiseValidation(
            QString::asprintf("%s must be in [%d..%d] : %d", name, MinOffset, MaxOffset, pixels));
    addField(QString::fromLatin1(name), QString::number(pixels));
    return *this;
}

TStableImageParams& TStableImageParams::outputFormat(TOutputFormat format) {
    static const char* const names[] = {"jpeg", "png", "webp"};
    addField(QStringLiteral("output_format"), QString::fromLatin1(names[int(format)]));
    return *this;
}

// ---- HTTP layer -----------------------------------------------------------------------------

TStabilityAIAPI::TStabilityAIAPI(const QString& token, const QString& baseUrl)
    : FToken(token), FBaseUrl(baseUrl) {}

void TStabilityAIAPI::setClientId(const QString& value) {
    checkClientHeader("stability-client-id", value);
    FClientId = value;
}

void TStabilityAIAPI::setClientUserId(const QString& value) {
    checkClientHeader("stability-client-user-id", value);
    FClientUserId = value;
}

void TStabilityAIAPI::setClientVersion(const QString& value) {
    checkClientHeader("stability-client-version", value);
    FClientVersion = value;
}

QString TStabilityAIAPI::buildUrl(const QString& path) const {
    QString base = FBaseUrl;
    // A trailing slash in the setting would otherwise give "//" and miss every route.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return QStringLiteral("%1/%2").arg(base, path);
}

QString TStabilityAIAPI::hideToken(const QString& text) const {
    if (FToken.size() < kMinMaskedTokenLength) return text;
    QString masked = text;
    return masked.replace(FToken, QStringLiteral("***"));
}

void TStabilityAIAPI::checkReady() const {
    if (FToken.isEmpty()) raiseValidation(QStringLiteral("Token is empty!"));
    if (FBaseUrl.isEmpty()) raiseValidation(QStringLiteral("Base url is empty!"));
    // The key travels in a header: never in clear text beyond this machine.
    const QUrl url(FBaseUrl);
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("https") &&
        !(scheme == QLatin1String("http") && isLoopbackHost(url.host())))
        raiseValidation(QStringLiteral("Base url must use https!"));
}

QJsonObject TStabilityAIAPI::post(const QString& path, const TMultipartFormData& form) const {
    return perform(path, &form);
}

QJsonObject TStabilityAIAPI::get(const QString& path) const {
    return perform(path, nullptr);
}

QJsonObject TStabilityAIAPI::perform(const QString& path, const TMultipartFormData* form) const {
    checkReady();

    QNetworkRequest request{QUrl(buildUrl(path))};
    request.setRawHeader("authorization", "Bearer " + FToken.toUtf8());
    for (const auto& [name, value] : FCustomHeaders)
        request.setRawHeader(name, value);
    if (!FClientId.isEmpty()) request.setRawHeader("stability-client-id", FClientId.toUtf8());
    if (!FClientUserId.isEmpty())
        request.setRawHeader("stability-client-user-id", FClientUserId.toUtf8());
    if (!FClientVersion.isEmpty())
        request.setRawHeader("stability-client-version", FClientVersion.toUtf8());
    request.setRawHeader("Accept-Charset", "utf-8");
    // Redirects may not carry the key to another host or down to plain HTTP.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::SameOriginRedirectPolicy);
    request.setTransferTimeout(kTransferTimeoutMs);

    // One manager per request: it belongs to the calling (worker) thread and dies with the call.
    // TLS errors are left unhandled on purpose, so a bad certificate always fails the request.
    QNetworkAccessManager manager;
    QNetworkReply* reply = nullptr;
    if (form) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, form->contentType());
        reply = manager.post(request, form->body());
    } else {
        reply = manager.get(request);
    }
    if (!reply->isFinished()) {
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray body = reply->readAll();
    const QString transportError = reply->errorString();
    delete reply;

    if (status == 0)
        throw StabilityAIError(TStabilityAIErrorKind::Transport, hideToken(transportError));
    try {
        return decodeResponse(status, body);
    } catch (const StabilityAIError& e) {
        // The body comes from the other side; it must not smuggle the key into a message.
        throw StabilityAIError(e.kind(), hideToken(e.message()), e.code());
    }
}

QJsonObject TStabilityAIAPI::decodeResponse(int status, const QByteArray& body) {
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    const bool isObject = parseError.error == QJsonParseError::NoError && doc.isObject();
    if (status >= 200 && status <= 299) {
        if (!isObject) raiseInvalidResponse(status);
        return doc.object();
    }
    if (!isObject) raiseInvalidResponse(status);
    const QJsonObject error = doc.object();
    QStringList entries;
    for (const QJsonValue& entry : error.value(QLatin1String("errors")).toArray())
        entries << entry.toString();
    const QString message =
        QString::asprintf("error (%d) - type %s\r\n%s", status,
                          qUtf8Printable(error.value(QLatin1String("name")).toString()),
                          qUtf8Printable(entries.join(QLatin1Char('\n'))));
    throw StabilityAIError(errorKindForStatus(status), message, status);
}

// ---- asynchronous form ----------------------------------------------------------------------

namespace detail {

void startOnPool(std::function<void()> work) {
    QThreadPool::globalInstance()->start(std::move(work));
}

void queueToUiThread(const QPointer<QObject>& sender, bool hadSender, std::function<void()> call) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(
        app,
        [sender, hadSender, call = std::move(call)] {
            if (hadSender && !sender) return;
            call();
        },
        Qt::QueuedConnection);
}

} // namespace detail

TStabilityAIAPI TStabilityRoute::prepareCall() const {
    fApi->setCustomHeaders({{QByteArrayLiteral("accept"), QByteArrayLiteral("application/json")}});
    return *fApi;
}

} // namespace kv::editor
