#pragma once
// HTTP layer of the Stability AI client: settings, request building, response decoding, and the
// worker-pool runner that hands results back to the UI thread.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>

#include <algorithm>
#include <exception>
#include <functional>
#include <memory>

class QImage;

namespace kv::editor {

enum class TStabilityAIErrorKind {
    BadRequest,          // 400
    Unauthorized,        // 401
    ContentModeration,   // 403
    NotFound,            // 404
    PayloadTooLarge,     // 413
    InvalidLanguage,     // 422
    RateLimitExceeded,   // 429
    InternalServerError, // 500
    Generic,             // any other status
    InvalidResponse,     // a body that is not the expected JSON
    Validation,          // refused before any traffic
    Transport,           // no HTTP answer at all (connection, TLS, timeout, refused redirect)
};

// Bounds of the conversation with the service. The defaults suit the real service; tests and
// scripts shorten them.
struct TStabilityAILimits {
    // Polling faster than this only floods the service; shorter intervals are raised to it.
    static constexpr int MinPollIntervalMs = 1000;
    // The largest image the service returns is a fast upscale: 4x a 1-megapixel input, 16
    // megapixels. Twice that leaves room for any output format while a decoded answer
    // (8 bytes a pixel at most) stays within the image reader's allocation limit.
    static constexpr qint64 DefaultMaxImagePixels = 32ll * 1024 * 1024;

    // A whole answer body. 16 megapixels of incompressible RGBA are 64 MiB of PNG, 86 MiB as
    // Base64 in the JSON answer; more than this is refused as soon as it shows.
    qint64 maxAnswerBytes = 128ll * 1024 * 1024;
    // A whole request; the service refuses requests over 10 MiB.
    qint64 maxRequestBytes = 10ll * 1024 * 1024;
    qint64 maxImagePixels = DefaultMaxImagePixels;
    // One request from connecting to the last byte of its answer.
    int requestTimeoutMs = 3 * 60 * 1000;
    // A job from its submission to its result.
    int jobTimeoutMs = 15 * 60 * 1000;
    // Pause between two fetches of a running job.
    int pollIntervalMs = 30 * 1000;

    int pollInterval() const { return std::max(pollIntervalMs, MinPollIntervalMs); }
};

class StabilityAIError : public std::exception {
public:
    StabilityAIError(TStabilityAIErrorKind kind, const QString& message, int code = 0);
    const char* what() const noexcept override { return fUtf8.constData(); }
    const QString& message() const { return fMessage; }
    TStabilityAIErrorKind kind() const { return fKind; }
    int code() const { return fCode; }

private:
    TStabilityAIErrorKind fKind;
    QString fMessage;
    QByteArray fUtf8;
    int fCode;
};

// Raises the validation error with a printf-style text, e.g. "%s too long max %d : (%d)".
[[noreturn]] void raiseValidation(const QString& message);

TStabilityAIErrorKind errorKindForStatus(int status);

// Answer of the edit and upscale operations.
struct TStableImage {
    QString FImage;        // "image", Base64
    QString FVideo;        // "video", Base64
    QString FFinishReason; // "finish_reason"
    qint64 FSeed = 0;      // "seed"

    // The decoded image (or video); raises "The stream is empty." when there is neither and an
    // invalid-response error when the text is not Base64.
    QByteArray GetStream() const;
    // The bytes of "image", checked to decode as a picture of at most `maxPixels`; raises an
    // invalid-response error otherwise. `decoded` receives the picture.
    QByteArray GetImageStream(QImage* decoded = nullptr,
                              qint64 maxPixels = TStabilityAILimits::DefaultMaxImagePixels) const;
    static TStableImage fromJson(const QJsonObject& json);
};

// Answer of a job operation or of a result fetch.
struct TResults : TStableImage {
    QString FId;     // "id"
    QString FStatus; // "status", "in-progress" while the job runs
    QString FResult; // "result", Base64 output when finished

    static TResults fromJson(const QJsonObject& json);
};

// A multipart/form-data body, filled field by field.
class TMultipartFormData {
public:
    TMultipartFormData();
    void addField(const QString& name, const QString& value);
    void addFile(const QString& name, const QByteArray& data, const QString& fileName,
                 const QByteArray& contentType);
    QByteArray contentType() const;
    QByteArray body() const;
    bool isEmpty() const { return fBody.isEmpty(); }

private:
    void beginPart(const QByteArray& disposition, const QByteArray& contentType);
    QByteArray fBoundary;
    QByteArray fBody;
};

enum class TOutputFormat { jpeg, png, webp };

// The fields of the image operations with their limits; a value out of bounds raises at once,
// before anything is sent.
class TStableImageParams : public TMultipartFormData {
public:
    static constexpr int MaxTextLength = 10000;
    static constexpr int MinOffset = 0;
    static constexpr int MaxOffset = 2000;
    static constexpr const char* FileNameForHeader = "FileNameForHeader.png";

    TStableImageParams& image(const QByteArray& png) { return fileField("image", png); }
    TStableImageParams& subjectImage(const QByteArray& png) {
        return fileField("subject_image", png);
    }
    TStableImageParams& prompt(const QString& text) { return textField("prompt", text); }
    TStableImageParams& searchPrompt(const QString& text) {
        return textField("search_prompt", text);
    }
    TStableImageParams& selectPrompt(const QString& text) {
        return textField("select_prompt", text);
    }
    TStableImageParams& backgroundPrompt(const QString& text) {
        return textField("background_prompt", text);
    }
    TStableImageParams& left(int pixels) { return offsetField("left", pixels); }
    TStableImageParams& right(int pixels) { return offsetField("right", pixels); }
    TStableImageParams& up(int pixels) { return offsetField("up", pixels); }
    TStableImageParams& down(int pixels) { return offsetField("down", pixels); }
    TStableImageParams& outputFormat(TOutputFormat format);

private:
    TStableImageParams& fileField(const char* name, const QByteArray& png);
    TStableImageParams& textField(const char* name, const QString& text);
    TStableImageParams& offsetField(const char* name, int pixels);
};

using THeaders = QList<QPair<QByteArray, QByteArray>>;

class TStabilityAIAPI {
public:
    static constexpr const char* DefaultBaseUrl = "https://api.stability.ai";
    static constexpr int MaxClientHeaderLength = 256;

    explicit TStabilityAIAPI(const QString& token = {},
                             const QString& baseUrl = QString::fromLatin1(DefaultBaseUrl));

    const QString& token() const { return FToken; }
    void setToken(const QString& token) { FToken = token; }
    const QString& baseUrl() const { return FBaseUrl; }
    void setBaseUrl(const QString& url) { FBaseUrl = url; }
    const QString& clientId() const { return FClientId; }
    void setClientId(const QString& value);
    const QString& clientUserId() const { return FClientUserId; }
    void setClientUserId(const QString& value);
    const QString& clientVersion() const { return FClientVersion; }
    void setClientVersion(const QString& value);
    const THeaders& customHeaders() const { return FCustomHeaders; }
    void setCustomHeaders(const THeaders& headers) { FCustomHeaders = headers; }
    const TStabilityAILimits& limits() const { return FLimits; }
    // Raises the validation error for a bound that is not positive; a poll interval below the
    // minimum is raised to it.
    void setLimits(const TStabilityAILimits& limits);

    // Base URL + "/" + path.
    QString buildUrl(const QString& path) const;

    // Blocking requests; the answer is the decoded JSON object of a 2xx response, anything else
    // raises StabilityAIError. Safe to call from any thread.
    QJsonObject post(const QString& path, const TMultipartFormData& form) const;
    QJsonObject get(const QString& path) const;

    // The text with every form of the key masked: as is, in any letter case, percent-encoded
    // and Base64-encoded.
    QString hideToken(const QString& text) const;

    static QJsonObject decodeResponse(int status, const QByteArray& body);

private:
    void checkReady() const;
    QJsonObject perform(const QString& path, const TMultipartFormData* form) const;

    QString FToken;
    QString FBaseUrl;
    QString FClientId;
    QString FClientUserId;
    QString FClientVersion;
    THeaders FCustomHeaders;
    TStabilityAILimits FLimits;
};

// Callback set of one asynchronous call. Every callback is optional and runs on the UI thread,
// start first, then success or error. When a sender was given and it has been destroyed since,
// the callbacks are dropped.
template <typename T> struct TAsyncCallbacks {
    QObject* Sender = nullptr;
    std::function<void(QObject*)> OnStart;
    std::function<void(QObject*, const T&)> OnSuccess;
    std::function<void(QObject*, const QString&)> OnError;
};
using TAsynStableImage = TAsyncCallbacks<TStableImage>;
using TAsynResults = TAsyncCallbacks<TResults>;

namespace detail {
// Runs `work` on the shared worker-thread pool.
void startOnPool(std::function<void()> work);
// Queues `call` to the UI thread; it is skipped when a sender was given and is gone by then.
void queueToUiThread(const QPointer<QObject>& sender, bool hadSender, std::function<void()> call);
} // namespace detail

// Base of the route objects: every call first sets the single custom header
// "accept: application/json", so every answer is JSON.
class TStabilityRoute {
public:
    explicit TStabilityRoute(std::shared_ptr<TStabilityAIAPI> api) : fApi(std::move(api)) {}
    TStabilityAIAPI& api() const { return *fApi; }

protected:
    template <typename T> using TFormProc = std::function<void(T&)>;

    // Takes the settings of this call; the async form keeps its own copy, so the client may be
    // replaced while a request runs.
    TStabilityAIAPI prepareCall() const;

    template <typename T, typename Params>
    static T postForm(const TStabilityAIAPI& api, const QString& path,
                      const TFormProc<Params>& fill) {
        Params params;
        if (fill) fill(params);
        return T::fromJson(api.post(path, params));
    }

    template <typename T>
    static void runAsync(const TStabilityAIAPI& api, const TAsyncCallbacks<T>& callbacks,
                         std::function<T(const TStabilityAIAPI&)> request) {
        QPointer<QObject> guard(callbacks.Sender);
        const bool hadSender = callbacks.Sender != nullptr;
        detail::startOnPool([api, callbacks, request = std::move(request), guard, hadSender] {
            if (callbacks.OnStart)
                detail::queueToUiThread(guard, hadSender,
                                        [callbacks, guard] { callbacks.OnStart(guard.data()); });
            QString error;
            try {
                T result = request(api);
                if (callbacks.OnSuccess)
                    detail::queueToUiThread(guard, hadSender, [callbacks, guard, result] {
                        callbacks.OnSuccess(guard.data(), result);
                    });
                return;
            } catch (const StabilityAIError& e) {
                error = e.message();
            } catch (const std::exception& e) {
                error = QString::fromUtf8(e.what());
            }
            if (callbacks.OnError)
                detail::queueToUiThread(guard, hadSender,
                                        [callbacks, guard, error = api.hideToken(error)] {
                                            callbacks.OnError(guard.data(), error);
                                        });
        });
    }

    template <typename T, typename Params>
    void postFormAsync(const QString& path, const TFormProc<Params>& fill,
                       const TAsyncCallbacks<T>& callbacks) const {
        runAsync<T>(prepareCall(), callbacks, [path, fill](const TStabilityAIAPI& api) {
            return postForm<T, Params>(api, path, fill);
        });
    }

    template <typename T, typename Params>
    T postFormBlocking(const QString& path, const TFormProc<Params>& fill) const {
        return postForm<T, Params>(prepareCall(), path, fill);
    }

private:
    std::shared_ptr<TStabilityAIAPI> fApi;
};

} // namespace kv::editor
