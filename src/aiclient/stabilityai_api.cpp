/*
 * Implements the HTTP layer of the Stability AI client along with what it sends and reads back.
 * Routes fill a TMultipartFormData through TStableImageParams' field helpers, then post or get
 * runs perform. perform checks the key and base URL, adds the headers and limits, hands the
 * request to sendHttp, and turns each outcome other than an answer into a StabilityAIError.
 * decodeResponse returns the JSON object of a 2xx answer or throws an error built from the body,
 * and every message that can carry text from elsewhere goes through hideToken first. TStableImage
 * and TResults read their fields from that JSON, and the detail helpers run work on the global
 * thread pool and queue callbacks to the application object's thread.
 */
#include "aiclient/stabilityai_api.h"
#include "aiclient/httptransport.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThreadPool>
#include <QUrl>

#include <arpa/inet.h>
#include <netinet/in.h>

namespace kv::editor {

namespace {

const QString kInvalidResponse = QStringLiteral("Empty or invalid response");

// Shorter keys would mask ordinary words in the messages; real keys are far longer.
constexpr int kMinMaskedTokenLength = 4;

// Used whenever a body is not a JSON object, whatever its status; the status goes into both the
// text and the error's code, e.g. "error 502: Empty or invalid response" with code 502.
[[noreturn]] void raiseInvalidResponse(int status) {
    throw StabilityAIError(
        TStabilityAIErrorKind::InvalidResponse,
        QString::asprintf("error %d: %s", status, qUtf8Printable(kInvalidResponse)), status);
}

// For faults in the content of an answer rather than in its status, so no code is passed.
[[noreturn]] void raiseBadAnswer(const QString& message) {
    throw StabilityAIError(TStabilityAIErrorKind::InvalidResponse, message);
}

// Returns the digit value in either letter case, or -1, so callers can test both digits with >= 0
// before combining them.
int hexValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

// Length of `needle` found at `pos` of `text`, where any ASCII character may also appear
// percent-encoded ("%2D" or "%2d"); 0 when it is not there.
qsizetype matchAt(const QString& text, qsizetype pos, const QString& needle,
                  Qt::CaseSensitivity cs) {
    // In the case-insensitive mode, code units are compared after case folding.
    const auto same = [cs](char16_t a, char16_t b) {
        return cs == Qt::CaseSensitive ? a == b : QChar::toCaseFolded(a) == QChar::toCaseFolded(b);
    };
    const qsizetype start = pos;
    for (const QChar wanted : needle) {
        if (pos >= text.size()) return 0;
        // A '%' counts as an encoded character only when the wanted character is ASCII and two hex
        // digits follow; pos + 2 < size makes sure both digits exist.
        if (text[pos] == QLatin1Char('%') && wanted.unicode() < 0x80 && pos + 2 < text.size() &&
            hexValue(text[pos + 1]) >= 0 && hexValue(text[pos + 2]) >= 0) {
            // Worked example: needle "sk-1" against text "sk%2D1" gives hex 2 and 13 for the two
            // digits, so the byte is 45, which is '-'. That matches, and three text characters are
            // consumed.
            const char16_t byte = char16_t(hexValue(text[pos + 1]) * 16 + hexValue(text[pos + 2]));
            if (same(byte, wanted.unicode())) {
                pos += 3;
                continue;
            }
        }
        // An encoded byte that does not match falls through to here, so a literal '%' in the
        // needle can still match the '%' in the text.
        if (!same(text[pos].unicode(), wanted.unicode())) return 0;
        ++pos;
    }
    // The length counts text characters, so it can exceed the needle's length: "sk%2D1" gives 6
    // for the 4-character "sk-1". An empty needle gives 0, so nothing is masked.
    return pos - start;
}

// Scans left to right and replaces every match, in whatever encoding, with "***".
void maskAll(QString& text, const QString& needle, Qt::CaseSensitivity cs) {
    static const QString mask = QStringLiteral("***");
    // The bound is read again on each pass because replacements change the text's length.
    for (qsizetype pos = 0; pos < text.size();) {
        const qsizetype length = matchAt(text, pos, needle, cs);
        if (length == 0) {
            ++pos;
            continue;
        }
        text.replace(pos, length, mask);
        // Resuming after the inserted asterisks keeps them from being scanned as the start of
        // another match.
        pos += mask.size();
    }
}

// The parts of the key's Base64 that appear whatever comes before and after it: for each of the
// three alignments the key can have inside a longer encoded text, the encoding without the
// groups that mix in neighbouring bytes. Both alphabets, padding left out.
QStringList base64Forms(const QByteArray& key) {
    // Worked example for a 5-byte key. With shift 0 there is one whole group, so 4 characters come
    // from bytes 0..2. With shift 1 the padded text is 6 bytes, 8 characters minus the mixed first
    // group, so 4 characters come from bytes 2..4. With shift 2 it is 7 bytes, again 8 characters
    // minus 4, so bytes 1..3.
    QStringList forms;
    for (const auto options : {QByteArray::Base64Encoding, QByteArray::Base64UrlEncoding}) {
        for (int shift = 0; shift < 3; ++shift) {
            const QByteArray padded = QByteArray(shift, '\0') + key;
            QByteArray encoded = padded.toBase64(options | QByteArray::OmitTrailingEquals);
            // When shift is 1 or 2, the first group mixes the prepended zero bytes with key bytes;
            // it depends on what precedes the key, so its 4 characters are dropped.
            const qsizetype headChars = shift == 0 ? 0 : 4;
            const qsizetype wholeGroups = padded.size() / 3;
            // Keeping only whole groups drops the last partial group, whose characters depend on
            // what follows the key.
            encoded = encoded.left(wholeGroups * 4).mid(headChars);
            // Short keys can yield no forms at all; only the raw-text masking then covers them.
            if (encoded.size() >= kMinMaskedTokenLength) forms << QString::fromLatin1(encoded);
        }
    }
    // The standard and URL alphabets give identical strings when the encoding has no '+' or '/'.
    forms.removeDuplicates();
    return forms;
}

// Accepts "localhost" in any case, any IPv4 address whose first octet is 127, "::1", and
// IPv4-mapped IPv6 addresses of 127.x. Host names other than localhost are not resolved and count
// as not loopback.
bool isLoopbackHost(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    const QByteArray text = host.toLatin1();
    in_addr v4{};
    if (::inet_pton(AF_INET, text.constData(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (::inet_pton(AF_INET6, text.constData(), &v6) != 1) return false;
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    // An IPv4 loopback address written the IPv6 way.
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

// Rejects values longer than MaxClientHeaderLength UTF-16 units; the header name appears in the
// message.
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

// Statuses not in the table, such as 502 or 418, map to Generic.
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
    // A non-empty image takes precedence; the video is used only when no image came back.
    const QString& base64 = FImage.isEmpty() ? FVideo : FImage;
    if (base64.isEmpty()) raiseValidation(QStringLiteral("The stream is empty."));
    // Decoding leniently would turn any text into bytes; only proper Base64 is an answer.
    QString compact = base64;
    // Whitespace is removed first so that Base64 wrapped over lines still passes the strict decode
    // below.
    compact.remove(QRegularExpression(QStringLiteral("[\\s]")));
    const auto decoded = QByteArray::fromBase64Encoding(compact.toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        raiseBadAnswer(QStringLiteral("The answer is not valid Base64."));
    // Text made only of whitespace decodes to nothing and is reported as an empty stream rather
    // than as bad Base64.
    if (decoded.decoded.isEmpty()) raiseValidation(QStringLiteral("The stream is empty."));
    return decoded.decoded;
}

// Only images are accepted here, not videos. The size is read from the header and checked before
// the full decode, so an oversized picture is never allocated.
QByteArray TStableImage::GetImageStream(QImage* decoded, qint64 maxPixels) const {
    if (FImage.isEmpty()) raiseValidation(QStringLiteral("The stream is empty."));
    QByteArray bytes = GetStream();
    QBuffer buffer(&bytes);
    // The buffer reads from bytes, which must outlive the reader; the same bytes are returned at
    // the end.
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (!reader.canRead() || !size.isValid())
        raiseBadAnswer(QStringLiteral("The answer is not an image."));
    // The product is taken in 64 bits: 50000 x 50000 is 2.5e9, which would overflow an int.
    if (qint64(size.width()) * size.height() > maxPixels)
        raiseBadAnswer(QStringLiteral("The answer's image is too large: %1 x %2 pixels.")
                           .arg(size.width())
                           .arg(size.height()));
    // Only a complete decode proves the bytes are a whole picture, not a damaged one.
    QImage image = reader.read();
    if (image.isNull()) raiseBadAnswer(QStringLiteral("The answer is not an image."));
    // The out-parameter is optional; with a null pointer the decoded image is simply discarded.
    if (decoded) *decoded = std::move(image);
    return bytes;
}

// Absent keys leave empty strings and a seed of 0.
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
    // Fills the inherited fields through the base parser, then adds the fields of a results
    // answer.
    static_cast<TStableImage&>(r) = TStableImage::fromJson(json);
    r.FId = json.value(QLatin1String("id")).toString();
    r.FStatus = json.value(QLatin1String("status")).toString();
    r.FResult = json.value(QLatin1String("result")).toString();
    return r;
}

// ---- multipart ------------------------------------------------------------------------------

TMultipartFormData::TMultipartFormData() {
    // Each form gets a fresh random 64-bit hex suffix for its boundary.
    fBoundary =
        "KavelioFormBoundary" + QByteArray::number(QRandomGenerator::global()->generate64(), 16);
}

// Each part opens with the delimiter line, then the disposition, then a content type only when one
// is given, then the blank line that separates headers from data.
void TMultipartFormData::beginPart(const QByteArray& disposition, const QByteArray& contentType) {
    fBody += "--" + fBoundary + "\r\n";
    fBody += "Content-Disposition: form-data; " + disposition + "\r\n";
    if (!contentType.isEmpty()) fBody += "Content-Type: " + contentType + "\r\n";
    fBody += "\r\n";
}

void TMultipartFormData::addField(const QString& name, const QString& value) {
    beginPart("name=\"" + name.toUtf8() + "\"", {});
    fBody += value.toUtf8();
    // The CRLF ends this part's data before the next delimiter or the closing one.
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

// The closing delimiter is added to a copy, so body() can be called repeatedly and later parts
// still go before it.
QByteArray TMultipartFormData::body() const {
    return fBody + "--" + fBoundary + "--\r\n";
}

// ---- fields ---------------------------------------------------------------------------------

TStableImageParams& TStableImageParams::fileField(const char* name, const QByteArray& png) {
    // Every file part is sent with the same file name and as image/png, whatever bytes are passed;
    // the builder returns itself for chaining.
    addFile(QString::fromLatin1(name), png, QString::fromLatin1(FileNameForHeader), "image/png");
    return *this;
}

TStableImageParams& TStableImageParams::textField(const char* name, const QString& text) {
    // Length is counted in UTF-16 code units; a text longer than MaxTextLength throws before
    // anything is added.
    if (text.size() > MaxTextLength)
        raiseValidation(
            QString::asprintf("%s too long max %d : (%d)", name, MaxTextLength, int(text.size())));
    addField(QString::fromLatin1(name), text);
    return *this;
}

TStableImageParams& TStableImageParams::offsetField(const char* name, int pixels) {
    // Both ends of the range are allowed.
    if (pixels < MinOffset || pixels > MaxOffset)
        raiseValidation(
            QString::asprintf("%s must be in [%d..%d] : %d", name, MinOffset, MaxOffset, pixels));
    addField(QString::fromLatin1(name), QString::number(pixels));
    return *this;
}

TStableImageParams& TStableImageParams::outputFormat(TOutputFormat format) {
    // The array is indexed by the enum's value, so its order must match TOutputFormat.
    static const char* const names[] = {"jpeg", "png", "webp"};
    addField(QStringLiteral("output_format"), QString::fromLatin1(names[int(format)]));
    return *this;
}

// ---- HTTP layer -----------------------------------------------------------------------------

TStabilityAIAPI::TStabilityAIAPI(const QString& token, const QString& baseUrl)
    : FToken(token), FBaseUrl(baseUrl) {}

// Each setter validates before storing, so a rejected value leaves the previous one in place.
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

// All five limits are checked before anything is assigned, so a rejected set leaves the old limits
// whole. The stored poll interval is taken from pollInterval() rather than kept as passed.
void TStabilityAIAPI::setLimits(const TStabilityAILimits& limits) {
    const auto positive = [](const char* name, qint64 value) {
        if (value <= 0) raiseValidation(QString::asprintf("%s must be positive : %lld", name, value));
    };
    positive("maxAnswerBytes", limits.maxAnswerBytes);
    positive("maxRequestBytes", limits.maxRequestBytes);
    positive("maxImagePixels", limits.maxImagePixels);
    positive("requestTimeoutMs", limits.requestTimeoutMs);
    positive("jobTimeoutMs", limits.jobTimeoutMs);
    FLimits = limits;
    FLimits.pollIntervalMs = limits.pollInterval();
}

// Keys shorter than four characters are left visible. The raw key is matched in any case and in
// percent-encoded form, while the Base64 forms are matched case-sensitively because Base64 letter
// case changes the bytes.
QString TStabilityAIAPI::hideToken(const QString& text) const {
    if (FToken.size() < kMinMaskedTokenLength) return text;
    // The other side may echo the key in any form it likes; every form that still spells it
    // out goes, whatever the letter case.
    QString masked = text;
    maskAll(masked, FToken, Qt::CaseInsensitive);
    for (const QString& form : base64Forms(FToken.toUtf8()))
        maskAll(masked, form, Qt::CaseSensitive);
    return masked;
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
    QByteArray payload;
    if (form) {
        payload = form->body();
        // The limit applies to the full body, closing delimiter included.
        if (payload.size() > FLimits.maxRequestBytes)
            raiseValidation(QString::asprintf("request too large max %lld bytes : (%lld)",
                                              FLimits.maxRequestBytes, qint64(payload.size())));
    }

    HttpExchange ex;
    ex.url = buildUrl(path);
    // Order of headers: authorization, then the custom headers set by prepareCall, then each
    // client header that is non-empty, then Accept-Charset.
    ex.headers << qMakePair(QByteArrayLiteral("authorization"), "Bearer " + FToken.toUtf8());
    ex.headers << FCustomHeaders;
    if (!FClientId.isEmpty()) ex.headers << qMakePair(QByteArrayLiteral("stability-client-id"), FClientId.toUtf8());
    if (!FClientUserId.isEmpty())
        ex.headers << qMakePair(QByteArrayLiteral("stability-client-user-id"), FClientUserId.toUtf8());
    if (!FClientVersion.isEmpty())
        ex.headers << qMakePair(QByteArrayLiteral("stability-client-version"), FClientVersion.toUtf8());
    ex.headers << qMakePair(QByteArrayLiteral("Accept-Charset"), QByteArrayLiteral("utf-8"));
    if (form) {
        ex.post = true;
        ex.contentType = form->contentType();
        ex.body = std::move(payload);
    }
    ex.maxAnswerBytes = FLimits.maxAnswerBytes;
    ex.timeoutMs = FLimits.requestTimeoutMs;
    const HttpOutcome answer = sendHttp(ex);

    using Kind = HttpOutcome::Kind;
    // Only the messages that carry text from outside (the redirect target, the transport error)
    // are masked; the others are built entirely here.
    switch (answer.kind) {
    case Kind::TooLarge:
        throw StabilityAIError(
            TStabilityAIErrorKind::InvalidResponse,
            QStringLiteral("The answer is larger than %1 bytes; it was dropped.").arg(FLimits.maxAnswerBytes));
    case Kind::TimedOut:
        throw StabilityAIError(
            TStabilityAIErrorKind::Transport,
            QStringLiteral("No complete answer within %1 seconds; the request was abandoned.")
                .arg(FLimits.requestTimeoutMs / 1000.0));
    case Kind::TooManyRedirects:
        throw StabilityAIError(TStabilityAIErrorKind::Transport,
                               QStringLiteral("The service redirected the request too many times."));
    case Kind::InsecureRedirect:
        throw StabilityAIError(TStabilityAIErrorKind::Transport,
                               hideToken(QStringLiteral("The service redirected the request to another address (%1); "
                                                        "the redirect was refused so the key does not leave the service.")
                                             .arg(answer.redirectOrigin)));
    case Kind::Failed:
        throw StabilityAIError(TStabilityAIErrorKind::Transport, hideToken(answer.error));
    case Kind::Answered:
        break;
    }
    const int status = answer.status;
    const QByteArray& body = answer.body;
    // Errors from decoding keep their kind and code but get their message masked.
    try {
        return decodeResponse(status, body);
    } catch (const StabilityAIError& e) {
        // The body comes from the other side; it must not smuggle the key into a message.
        throw StabilityAIError(e.kind(), hideToken(e.message()), e.code());
    }
}

// Example: status 404 with {"name":"not_found","errors":["x"]} throws "error (404) - type
// not_found\r\nx" of kind NotFound and code 404. Entries that are not strings come out empty.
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
    // Runs on the application-wide pool; perform blocks whichever worker picks the work up.
    QThreadPool::globalInstance()->start(std::move(work));
}

// Without an application object the call is dropped silently.
void queueToUiThread(const QPointer<QObject>& sender, bool hadSender, std::function<void()> call) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(
        app,
        [sender, hadSender, call = std::move(call)] {
            // hadSender tells "no sender given" apart from "sender destroyed"; the QPointer turns
            // null when its object is deleted, and only that case skips the call.
            if (hadSender && !sender) return;
            call();
        },
        Qt::QueuedConnection);
}

} // namespace detail

// Although const, this replaces the shared API's custom headers with the single accept header. It
// then returns a copy, so that call keeps those headers even if the shared object changes later.
TStabilityAIAPI TStabilityRoute::prepareCall() const {
    fApi->setCustomHeaders({{QByteArrayLiteral("accept"), QByteArrayLiteral("application/json")}});
    return *fApi;
}

} // namespace kv::editor
