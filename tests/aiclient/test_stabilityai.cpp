// The Stability AI client against a real HTTP server on 127.0.0.1.

#include "aiclient/stabilityai.h"

#include "support/http_test_server.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QImage>
#include <QJsonObject>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QThread>
#include <QThreadPool>
#include <QUrl>

#include <gtest/gtest.h>

using namespace kv::editor;
using kv::test::HttpRequest;
using kv::test::HttpResponse;
using kv::test::HttpTestServer;

namespace {

// The API key every client in these tests is built with; the key tests search error texts both for
// all of it and for it without its first three characters, so it only has to be something that
// must never show up again.
const QString kKey = QStringLiteral("sk-KavelioTestKey-7f3a9c21e4");

// Runs the call and returns the message of the StabilityAIError it throws, or the marker "<no
// error>" when it returns normally; an exception of any other type passes on to the test.
QString messageOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const StabilityAIError& e) {
        return e.message();
    }
    // No client message equals this marker, so EXPECT_NE against it in the key tests proves that
    // an error was raised at all.
    return QStringLiteral("<no error>");
}

// Polls `done` on the calling thread, handling events in 20 ms slices with a 2 ms sleep between;
// returns false once the deadline (15 s by default) passes and `done` is still false.
bool waitUntil(const std::function<bool()>& done, int ms = 15000) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        // The asynchronous callbacks are expected on the application thread (Recorder checks
        // this), so they can only arrive while this loop hands the event queue a turn.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

// Runs every queued callback of requests already started.
void drainCallbacks() {
    // Blocks until every task of the global thread pool has ended, so that the events those tasks
    // posted are already queued when the two calls below deliver them.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// The JSON of a successful image answer: the picture as Base64 text under "image", plus a finish
// reason and seed that a test may overwrite, as BlockingEditDecodesTheImageAnswer does.
QJsonObject imageAnswer(const QByteArray& png) {
    return {{"image", QString::fromLatin1(png.toBase64())},
            {"finish_reason", "SUCCESS"},
            {"seed", 1234}};
}

// Collects the callbacks of one asynchronous call as they arrive.
template <typename T> struct Recorder {
    // One entry per callback in arrival order: "start", "success" or "error: " followed by the
    // message.
    QStringList events;
    // Starts true and turns false for good as soon as one callback runs on a thread other than the
    // application's.
    bool allOnUiThread = true;
    // The value from the last OnSuccess; stays default-constructed if none came.
    T result;
    QObject* lastSender = nullptr;

    // The lambdas capture `this`, so the Recorder must outlive the call; `sender` goes into
    // cb.Sender, and CallbacksOfADestroyedSenderAreDropped shows that once it is deleted no
    // callback arrives.
    TAsyncCallbacks<T> callbacks(QObject* sender) {
        TAsyncCallbacks<T> cb;
        cb.Sender = sender;
        cb.OnStart = [this](QObject* s) { note("start", s); };
        cb.OnSuccess = [this](QObject* s, const T& r) {
            result = r;
            note("success", s);
        };
        cb.OnError = [this](QObject* s, const QString& m) { note("error: " + m, s); };
        return cb;
    }
    void note(const QString& event, QObject* sender) {
        events << event;
        lastSender = sender;
        // Combined with && so a single off-thread callback is remembered even if later ones run on
        // the right thread.
        allOnUiThread = allOnUiThread && QThread::currentThread() == qApp->thread();
    }
    // Two events mean start plus success or error; WaitingForAJobEndsWithItsResult sees "start"
    // twice and so waits for "success" instead.
    bool finished() const { return events.size() >= 2; }
};

// Every test gets a fresh local server and a client aimed at it with the test key; `server` must
// be declared before `ai`, whose initialiser reads server.baseUrl().
class StabilityAITest : public ::testing::Test {
protected:
    HttpTestServer server;
    TStabilityAI ai{kKey, server.baseUrl()};
    // png is what every request uploads and answerPng, 6 by 4, is what the scripted answers
    // return, so a check can tell an echoed upload from a decoded answer.
    const QByteArray png = kv::test::tinyPng();
    const QByteArray answerPng = kv::test::tinyPng(6, 4);

    // Each of these headers must appear exactly once: the bearer key, the JSON accept and the
    // UTF-8 charset.
    void expectCommonHeaders(const HttpRequest& r) {
        EXPECT_EQ(r.header("authorization"), "Bearer " + kKey.toUtf8());
        EXPECT_EQ(r.headerCount("authorization"), 1);
        EXPECT_EQ(r.header("accept"), "application/json");
        EXPECT_EQ(r.headerCount("accept"), 1);
        EXPECT_EQ(r.header("accept-charset"), "utf-8");
        // The identification headers must be absent until a setter gives them a value;
        // ClientIdentificationHeadersOnlyWhenSet covers the other case.
        for (const char* name :
             {"stability-client-id", "stability-client-user-id", "stability-client-version"})
            EXPECT_EQ(r.headerCount(name), 0) << name;
    }
};

// ---- requests -------------------------------------------------------------------------------

struct OperationCase {
    // Used only in SCOPED_TRACE, so a failure names its operation.
    const char* name;
    const char* path;
    // Runs the blocking form of one operation; the loop passes the fixture's client and upload.
    std::function<void(const TStabilityAI&, const QByteArray&)> call;
    // The first entry is always the file part (image or subject_image), which the loop checks
    // apart from the plain fields.
    QList<QByteArray> parts;                     // in the order sent
    // Only the listed fields are compared by value; remove-background lists none, so its
    // output_format value goes unchecked.
    QList<QPair<QByteArray, QByteArray>> fields; // plain fields and their values
};

// For each operation: script a 200 image answer, make the blocking call, then check the single
// request it made: method, path, protocol, common headers, a closed multipart body with its parts
// in order, the file part and each listed field.
TEST_F(StabilityAITest, EveryOperationSendsItsMultipartForm) {
    const QList<OperationCase> cases = {
        {"erase",
         "/v2beta/stable-image/edit/erase",
         [&](const TStabilityAI& c, const QByteArray& png) {
             c.Edit().erase([&](TEditParams& p) { p.image(png).outputFormat(TOutputFormat::png); });
         },
         {"image", "output_format"},
         {{"output_format", "png"}}},
        {"inpaint",
         "/v2beta/stable-image/edit/inpaint",
         [&](const TStabilityAI& c, const QByteArray& png) {
             c.Edit().inpaint([&](TEditParams& p) {
                 // The trailing CR LF must reach the server unchanged inside its part, as the
                 // expected field value shows, even though CR LF also delimits multipart parts.
                 p.image(png).prompt("a calm lake\r\n").outputFormat(TOutputFormat::png);
             });
         },
         {"image", "prompt", "output_format"},
         {{"prompt", "a calm lake\r\n"}, {"output_format", "png"}}},
        {"outpaint",
         "/v2beta/stable-image/edit/outpaint",
         [&](const TStabilityAI& c, const QByteArray& png) {
             c.Edit().outpaint([&](TEditParams& p) {
                 // 0 and 2000 are the two ends of the accepted [0..2000] margin range; each is
                 // sent as decimal text.
                 p.image(png).left(0).up(12).right(2000).down(7).outputFormat(TOutputFormat::webp);
             });
         },
         {"image", "left", "up", "right", "down", "output_format"},
         {{"left", "0"},
          {"up", "12"},
          {"right", "2000"},
          {"down", "7"},
          {"output_format", "webp"}}},
        {"search-and-replace",
         "/v2beta/stable-image/edit/search-and-replace",
         [&](const TStabilityAI& c, const QByteArray& png) {
             c.Edit().searchAndReplace([&](TEditParams& p) {
                 p.image(png)
                     .prompt("Church")
                     .searchPrompt("Lighthouse")
                     .outputFormat(TOutputFormat::png);
             });
         },
         {"image", "prompt", "search_prompt", "output_format"},
         {{"prompt", "Church"}, {"search_prompt", "Lighthouse"}}},
        {"search-and-recolor",
         "/v2beta/stable-image/edit/search-and-recolor",
         [&](const TStabilityAI& c, const QByteArray& png) {
             c.Edit().searchAndRecolor([&](TEditParams& p) {
                 // The expected field below holds the same prompt as raw UTF-8 bytes, so non-ASCII
                 // prompt text is sent encoded in UTF-8.
                 p.image(png)
                     .prompt(QString::fromUtf8("Lighthouse in pink — ½"))
                     .selectPrompt("Lighthouse")
                     .outputFormat(TOutputFormat::jpeg);
             });
         },
         {"image", "prompt", "select_prompt", "output_format"},
         {{"prompt", "Lighthouse in pink \xE2\x80\x94 \xC2\xBD"},
          {"select_prompt", "Lighthouse"},
          {"output_format", "jpeg"}}},
        {"remove-background",
         "/v2beta/stable-image/edit/remove-background",
         [&](const TStabilityAI& c, const QByteArray& png) {
             c.Edit().removeBackground(
                 [&](TEditParams& p) { p.image(png).outputFormat(TOutputFormat::png); });
         },
         {"image", "output_format"},
         {}},
        {"replace-background-and-relight",
         "/v2beta/stable-image/edit/replace-background-and-relight",
         [&](const TStabilityAI& c, const QByteArray& png) {
             c.Edit().replaceBackgroundAndRelight([&](TEditParams& p) {
                 // This operation sends its file under subject_image, not image; the loop still
                 // finds it as the first listed part.
                 p.subjectImage(png)
                     .backgroundPrompt("a beach at dusk")
                     .outputFormat(TOutputFormat::png);
             });
         },
         {"subject_image", "background_prompt", "output_format"},
         {{"background_prompt", "a beach at dusk"}}},
        {"upscale conservative",
         "/v2beta/stable-image/upscale/conservative",
         [&](const TStabilityAI& c, const QByteArray& png) {
             c.Upscale().conservative([&](TUpscaleParams& p) {
                 p.image(png).prompt("old photo").outputFormat(TOutputFormat::png);
             });
         },
         {"image", "prompt", "output_format"},
         {{"prompt", "old photo"}}},
        {"upscale creative",
         "/v2beta/stable-image/upscale/creative",
         [&](const TStabilityAI& c, const QByteArray& png) {
             c.Upscale().creative([&](TUpscaleParams& p) {
                 // An empty prompt is still sent, as a part with empty data, not left out.
                 p.image(png).prompt("").outputFormat(TOutputFormat::png);
             });
         },
         {"image", "prompt", "output_format"},
         {{"prompt", ""}}},
        {"upscale fast",
         "/v2beta/stable-image/upscale/fast",
         [&](const TStabilityAI& c, const QByteArray& png) {
             c.Upscale().fast(
                 [&](TUpscaleParams& p) { p.image(png).outputFormat(TOutputFormat::png); });
         },
         {"image", "output_format"},
         {{"output_format", "png"}}},
    };

    for (const OperationCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case scripts its own answer, and the count is compared with the count taken just
        // before, so earlier cases' requests do not disturb this one.
        server.script("POST", c.path, HttpResponse::json(200, imageAnswer(answerPng)));
        const int before = server.requestCount();
        c.call(ai, png);
        // An ASSERT, because requests().last() below would otherwise read the previous case's
        // request.
        ASSERT_EQ(server.requestCount(), before + 1);
        const HttpRequest r = server.requests().last();
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.target, c.path);
        EXPECT_EQ(r.version, "HTTP/1.1");
        expectCommonHeaders(r);
        EXPECT_TRUE(r.header("content-type").startsWith("multipart/form-data; boundary="));
        EXPECT_TRUE(r.multipartClosed);
        EXPECT_EQ(r.partNames(), c.parts);
        const kv::test::HttpPart* file = r.part(c.parts.first());
        ASSERT_NE(file, nullptr);
        EXPECT_TRUE(file->hasFileName);
        // The file name and content type stay the same whatever the output format; the outpaint
        // case asks for webp and still sends image/png.
        EXPECT_EQ(file->fileName, "FileNameForHeader.png");
        EXPECT_EQ(file->contentType, "image/png");
        EXPECT_EQ(file->data, png);
        // A field missing from the request ends this case at the ASSERT, before its data is read.
        for (const auto& [name, value] : c.fields) {
            const kv::test::HttpPart* field = r.part(name);
            ASSERT_NE(field, nullptr) << name.constData();
            EXPECT_FALSE(field->hasFileName) << name.constData();
            EXPECT_EQ(field->data, value) << name.constData();
        }
    }
}

// A non-SUCCESS finish reason is still decoded into the result, not thrown; 4294967294 exceeds the
// signed 32-bit maximum of 2147483647, so FSeed must keep it whole.
TEST_F(StabilityAITest, BlockingEditDecodesTheImageAnswer) {
    QJsonObject answer = imageAnswer(answerPng);
    answer["finish_reason"] = "CONTENT_FILTERED";
    answer["seed"] = 4294967294.0;
    server.script("POST", "/v2beta/stable-image/edit/erase", HttpResponse::json(200, answer));
    const TStableImage r = ai.Edit().erase([&](TEditParams& p) { p.image(png); });
    // FImage keeps the Base64 text as received, while GetStream returns the decoded bytes.
    EXPECT_EQ(r.FImage, QString::fromLatin1(answerPng.toBase64()));
    EXPECT_EQ(r.FFinishReason, "CONTENT_FILTERED");
    EXPECT_EQ(r.FSeed, 4294967294LL);
    EXPECT_EQ(r.GetStream(), answerPng);
}

// A 202 with status "in-progress" is decoded into TResults, not raised as an error.
TEST_F(StabilityAITest, FetchIsAGetOfTheJobWithTheSameHeaders) {
    server.script("GET", "/v2beta/results/3f2a9",
                  HttpResponse::json(202, {{"id", "3f2a9"}, {"status", "in-progress"}}));
    const TResults r = ai.Results().fetch("3f2a9");
    ASSERT_EQ(server.requestCount(), 1);
    const HttpRequest request = server.requests().first();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/v2beta/results/3f2a9");
    // The GET carries no body.
    EXPECT_TRUE(request.body.isEmpty());
    expectCommonHeaders(request);
    EXPECT_EQ(r.FStatus, "in-progress");
    EXPECT_EQ(r.FId, "3f2a9");
}

// Slash, query and fragment characters in a job id are percent-encoded into a single path segment,
// so the request stays under /v2beta/results/ and does not reach the erase route.
TEST_F(StabilityAITest, AJobIdCannotLeaveTheResultsRoute) {
    // The asynchronous form with empty callbacks, so nothing reads the result; drainCallbacks
    // waits until the request has been made.
    ai.Results().fetch(QStringLiteral("../edit/erase?x=1#y"), {});
    drainCallbacks();
    ASSERT_EQ(server.requestCount(), 1);
    const HttpRequest r = server.requests().first();
    EXPECT_EQ(r.target, "/v2beta/results/..%2Fedit%2Ferase%3Fx%3D1%23y");
}

// The base and the path are joined with exactly one slash whether or not the base ends in one, and
// a path already in the base is kept as a prefix.
TEST_F(StabilityAITest, UrlIsBaseSlashPath) {
    struct Case {
        QString base;
        QByteArray target;
    };
    const QString root = server.baseUrl();
    const QList<Case> cases = {
        {root, "/v2beta/results/7"},
        {root + "/", "/v2beta/results/7"},
        {root + "/proxy", "/proxy/v2beta/results/7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base.toStdString());
        TStabilityAI client(kKey, c.base);
        // Scripting the expected target makes the fetch succeed only when the URL was built as the
        // case expects.
        server.script("GET", c.target, HttpResponse::json(200, {{"id", "7"}}));
        EXPECT_EQ(client.Results().fetch("7").FId, "7");
        EXPECT_EQ(server.requests().last().target, c.target);
    }
    // buildUrl joins base and relative path the same way; a default-constructed TStabilityAIAPI
    // points at the public service address.
    EXPECT_EQ(TStabilityAIAPI(kKey, "https://api.stability.ai").buildUrl("v2beta/results/7"),
              "https://api.stability.ai/v2beta/results/7");
    EXPECT_EQ(TStabilityAIAPI().baseUrl(), "https://api.stability.ai");
}

TEST_F(StabilityAITest, ClientIdentificationHeadersOnlyWhenSet) {
    // 256 characters is the longest value accepted; 257 is refused below.
    ai.API().setClientId(QString(256, 'i'));
    ai.API().setClientUserId("user-7");
    ai.API().setClientVersion("1.2.3");
    server.script("GET", "/v2beta/results/1", HttpResponse::json(200, {{"id", "1"}}));
    ai.Results().fetch("1");
    const HttpRequest r = server.requests().last();
    // A value of exactly 256 characters is sent unchanged, not cut short.
    EXPECT_EQ(r.header("stability-client-id"), QByteArray(256, 'i'));
    EXPECT_EQ(r.header("stability-client-user-id"), "user-7");
    EXPECT_EQ(r.header("stability-client-version"), "1.2.3");
    EXPECT_EQ(r.header("authorization"), "Bearer " + kKey.toUtf8());

    // Each refusal message names its header and the rejected length.
    const QString tooLong(257, 'x');
    EXPECT_EQ(messageOf([&] { ai.API().setClientId(tooLong); }),
              "stability-client-id length must be lower than 256 chars : (257)");
    EXPECT_EQ(messageOf([&] { ai.API().setClientUserId(tooLong); }),
              "stability-client-user-id length must be lower than 256 chars : (257)");
    EXPECT_EQ(messageOf([&] { ai.API().setClientVersion(tooLong); }),
              "stability-client-version length must be lower than 256 chars : (257)");
    EXPECT_EQ(ai.API().clientUserId(), "user-7"); // a refused value leaves the old one
}

// ---- validation -----------------------------------------------------------------------------

TEST_F(StabilityAITest, InvalidSettingsAndFieldsFailBeforeAnyTraffic) {
    // One character past the 10000-character limit of every text field.
    const QString text10001(10001, 'a');
    struct Case {
        const char* name;
        QString token, base;
        TEditParamProc fill;
        QString message;
    };
    const QString base = server.baseUrl();
    // Settings come first (empty token, empty base, plain http to a non-local host), then each
    // text field and margin; a case sets only the field under test, so the error must come from
    // that field's check even though no image is set.
    const QList<Case> cases = {
        {"no key", "", base, [&](TEditParams& p) { p.image(png); }, "Token is empty!"},
        {"no base url", kKey, "", [&](TEditParams& p) { p.image(png); }, "Base url is empty!"},
        {"clear text to another host", kKey, "http://api.stability.ai",
         [&](TEditParams& p) { p.image(png); }, "Base url must use https!"},
        {"prompt", kKey, base, [&](TEditParams& p) { p.image(png).prompt(text10001); },
         "prompt too long max 10000 : (10001)"},
        {"search_prompt", kKey, base, [&](TEditParams& p) { p.searchPrompt(text10001); },
         "search_prompt too long max 10000 : (10001)"},
        {"select_prompt", kKey, base, [&](TEditParams& p) { p.selectPrompt(text10001); },
         "select_prompt too long max 10000 : (10001)"},
        {"background_prompt", kKey, base, [&](TEditParams& p) { p.backgroundPrompt(text10001); },
         "background_prompt too long max 10000 : (10001)"},
        {"left", kKey, base, [&](TEditParams& p) { p.left(2001); },
         "left must be in [0..2000] : 2001"},
        {"up", kKey, base, [&](TEditParams& p) { p.up(2001); }, "up must be in [0..2000] : 2001"},
        {"right", kKey, base, [&](TEditParams& p) { p.right(-1); },
         "right must be in [0..2000] : -1"},
        {"down", kKey, base, [&](TEditParams& p) { p.down(2001); },
         "down must be in [0..2000] : 2001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TStabilityAI client(c.token, c.base);
        // Outpaint is the operation used for every case, whichever field each one fills.
        EXPECT_EQ(messageOf([&] { client.Edit().outpaint(c.fill); }), c.message);
    }
    // A results fetch checks the base URL as well, not only the edit operations.
    EXPECT_EQ(messageOf([&] { TStabilityAI(kKey, "").Results().fetch("1"); }),
              "Base url is empty!");
    // Counted once, after all cases: not one check opened a connection.
    EXPECT_EQ(server.connectionCount(), 0);
}

TEST_F(StabilityAITest, ClearTextGoesOnlyToThisMachine) {
    // Port 1 is closed: an address let through fails as a connection, not as a setting.
    const char* const loopback[] = {"http://localhost:1", "http://LOCALHOST:1", "http://127.0.0.1:1",
                                    "http://127.8.9.10:1", "http://[::1]:1", "http://[::ffff:127.0.0.1]:1"};
    const char* const elsewhere[] = {"http://128.0.0.1:1", "http://10.0.0.1:1", "http://[::2]:1",
                                     "http://[::ffff:10.0.0.1]:1", "http://localhost.example.com:1",
                                     "http://127.0.0.1.example.com:1", "ftp://127.0.0.1:1"};
    for (const char* base : loopback) {
        SCOPED_TRACE(base);
        TStabilityAI client(kKey, QString::fromLatin1(base));
        try {
            client.Results().fetch("1");
            ADD_FAILURE() << "a closed port answered";
        } catch (const StabilityAIError& e) {
            EXPECT_EQ(e.kind(), TStabilityAIErrorKind::Transport) << e.message().toStdString();
        }
    }
    for (const char* base : elsewhere) {
        SCOPED_TRACE(base);
        EXPECT_EQ(messageOf([&] { TStabilityAI(kKey, QString::fromLatin1(base)).Results().fetch("1"); }),
                  "Base url must use https!");
    }
}

// The exact ends of each range are accepted and sent: margins of 0 and 2000 and a prompt of
// exactly 10000 characters.
TEST_F(StabilityAITest, LimitValuesAreAccepted) {
    server.script("POST", "/v2beta/stable-image/edit/outpaint",
                  HttpResponse::json(200, imageAnswer(answerPng)));
    const QString text10000(10000, 'b');
    ai.Edit().outpaint([&](TEditParams& p) {
        p.image(png).left(0).up(2000).right(2000).down(0).prompt(text10000);
    });
    ASSERT_EQ(server.requestCount(), 1);
    // The whole 10000-character prompt reaches the server, not a shortened one.
    EXPECT_EQ(server.requests().first().part("prompt")->data.size(), 10000);
    EXPECT_EQ(server.requests().first().part("up")->data, "2000");
}

// A validation failure in the asynchronous form still reports "start" first and the error second,
// both through the event queue, and opens no connection.
TEST_F(StabilityAITest, TooLongPromptReachesOnErrorWithoutTraffic) {
    Recorder<TStableImage> rec;
    ai.Edit().inpaint([](TEditParams& p) { p.prompt(QString(10001, 'p')); },
                      rec.callbacks(nullptr));
    ASSERT_TRUE(waitUntil([&] { return rec.finished(); }));
    EXPECT_EQ(rec.events, QStringList({"start", "error: prompt too long max 10000 : (10001)"}));
    EXPECT_EQ(server.connectionCount(), 0);
}

// ---- decoding -------------------------------------------------------------------------------

TEST_F(StabilityAITest, ErrorStatusesGiveTheServiceMessageAndKind) {
    struct Case {
        int status;
        const char* name;
        QStringList errors;
        TStabilityAIErrorKind kind;
        QString message;
    };
    // The message is "error (status) - type name", CR LF, then the error entries joined by LF;
    // each listed status has its own kind except 503, which is Generic, and 500 with no entries
    // ends right after the CR LF.
    const QList<Case> cases = {
        {400,
         "bad_request",
         {"image: is required", "prompt: too short"},
         TStabilityAIErrorKind::BadRequest,
         "error (400) - type bad_request\r\nimage: is required\nprompt: too short"},
        {401,
         "unauthorized",
         {"Incorrect API key provided"},
         TStabilityAIErrorKind::Unauthorized,
         "error (401) - type unauthorized\r\nIncorrect API key provided"},
        {403,
         "content_moderation",
         {"flagged"},
         TStabilityAIErrorKind::ContentModeration,
         "error (403) - type content_moderation\r\nflagged"},
        {404,
         "not_found",
         {"no such job"},
         TStabilityAIErrorKind::NotFound,
         "error (404) - type not_found\r\nno such job"},
        {413,
         "payload_too_large",
         {"max 10MiB"},
         TStabilityAIErrorKind::PayloadTooLarge,
         "error (413) - type payload_too_large\r\nmax 10MiB"},
        {422,
         "invalid_language",
         {"English only"},
         TStabilityAIErrorKind::InvalidLanguage,
         "error (422) - type invalid_language\r\nEnglish only"},
        {429,
         "rate_limit_exceeded",
         {"slow down"},
         TStabilityAIErrorKind::RateLimitExceeded,
         "error (429) - type rate_limit_exceeded\r\nslow down"},
        {500,
         "internal_error",
         {},
         TStabilityAIErrorKind::InternalServerError,
         "error (500) - type internal_error\r\n"},
        {503,
         "unavailable",
         {"maintenance"},
         TStabilityAIErrorKind::Generic,
         "error (503) - type unavailable\r\nmaintenance"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        // The route is scripted again each round; the call uses that script, just as the job tests
        // get their scripted answers for one route in the order they were added.
        server.script("POST", "/v2beta/stable-image/upscale/fast",
                      HttpResponse::error(c.status, c.name, c.errors));
        try {
            ai.Upscale().fast([&](TUpscaleParams& p) { p.image(png); });
            ADD_FAILURE() << "no error raised";
        } catch (const StabilityAIError& e) {
            EXPECT_EQ(e.message(), c.message);
            EXPECT_EQ(e.kind(), c.kind);
            // code() is the HTTP status of the answer.
            EXPECT_EQ(e.code(), c.status);
        }
    }
}

// An empty body, HTML, a JSON array, cut-off JSON or plain text all give InvalidResponse with
// "error <status>: Empty or invalid response", even for 401 and 502, whose status would otherwise
// choose the kind.
TEST_F(StabilityAITest, UnreadableBodiesAreEmptyOrInvalidResponses) {
    struct Case {
        int status;
        QByteArray body;
        QString message;
    };
    const QList<Case> cases = {
        {200, "", "error 200: Empty or invalid response"},
        {200, "<html>busy</html>", "error 200: Empty or invalid response"},
        {202, "[\"not\", \"an object\"]", "error 202: Empty or invalid response"},
        {200, "{\"image\": \"abc\"", "error 200: Empty or invalid response"},
        {502, "Bad Gateway", "error 502: Empty or invalid response"},
        {401, "", "error 401: Empty or invalid response"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        // Built by hand so the body goes out raw rather than as encoded JSON.
        HttpResponse response;
        response.status = c.status;
        response.body = c.body;
        server.script("POST", "/v2beta/stable-image/edit/erase", response);
        try {
            ai.Edit().erase([&](TEditParams& p) { p.image(png); });
            ADD_FAILURE() << "no error raised";
        } catch (const StabilityAIError& e) {
            EXPECT_EQ(e.message(), c.message);
            EXPECT_EQ(e.kind(), TStabilityAIErrorKind::InvalidResponse);
        }
    }
}

// GetStream decodes FImage when it is set, otherwise FVideo, and throws "The stream is empty."
// when both are empty.
TEST(StableImage, GetStreamDecodesImageThenVideoElseFails) {
    const QByteArray png = kv::test::tinyPng();
    TStableImage r;
    EXPECT_EQ(messageOf([&] { r.GetStream(); }), "The stream is empty.");
    r.FVideo = QString::fromLatin1(QByteArray("video-bytes").toBase64());
    EXPECT_EQ(r.GetStream(), "video-bytes");
    r.FImage = QString::fromLatin1(png.toBase64());
    EXPECT_EQ(r.GetStream(), png);
}

// ---- jobs -----------------------------------------------------------------------------------

TEST_F(StabilityAITest, CreativeUpscaleJobPollsUntilTheResultDecodes) {
    // One POST answer carrying only the job id, then two answers for the results route, served in
    // turn: still running, then done.
    server.script("POST", "/v2beta/stable-image/upscale/creative",
                  HttpResponse::json(202, {{"id", "a1b2c3"}}));
    server.script("GET", "/v2beta/results/a1b2c3",
                  HttpResponse::json(202, {{"id", "a1b2c3"}, {"status", "in-progress"}}));
    // A finished job carries its picture under "result", not "image"; the checks below show FImage
    // is filled from it.
    QJsonObject done{{"result", QString::fromLatin1(answerPng.toBase64())},
                     {"finish_reason", "SUCCESS"},
                     {"seed", 99}};
    server.script("GET", "/v2beta/results/a1b2c3", HttpResponse::json(200, done));

    const TResults job =
        ai.Upscale().creative([&](TUpscaleParams& p) { p.image(png).prompt("x"); });
    EXPECT_EQ(job.FId, "a1b2c3");
    // The submit answer has only the id, so there is no picture yet and GetStream throws.
    EXPECT_TRUE(job.FImage.isEmpty());
    EXPECT_EQ(messageOf([&] { job.GetStream(); }), "The stream is empty.");

    const TResults running = ai.Results().fetch(job.FId);
    EXPECT_EQ(running.FStatus, "in-progress");
    EXPECT_TRUE(running.FImage.isEmpty());

    const TResults finished = ai.Results().fetch(job.FId);
    // Once the job is done, FImage holds the same Base64 text as FResult.
    EXPECT_EQ(finished.FImage, finished.FResult);
    EXPECT_EQ(finished.GetStream(), answerPng);
    EXPECT_EQ(finished.FSeed, 99);
}

// While the job is in progress, a partial "result" stays in FResult and FImage stays empty, so
// GetStream cannot hand out an unfinished picture.
TEST_F(StabilityAITest, InProgressAnswerKeepsAnyPartialResultOutOfTheImage) {
    server.script("GET", "/v2beta/results/j",
                  HttpResponse::json(202, {{"status", "in-progress"}, {"result", "AAAA"}}));
    const TResults r = ai.Results().fetch("j");
    EXPECT_TRUE(r.FImage.isEmpty());
    EXPECT_EQ(r.FResult, "AAAA");
}

// ---- asynchronous form ----------------------------------------------------------------------

TEST_F(StabilityAITest, AsyncSuccessCallbacksRunInOrderOnTheUiThread) {
    server.script("POST", "/v2beta/stable-image/edit/remove-background",
                  HttpResponse::json(200, imageAnswer(answerPng)));
    QObject sender;
    Recorder<TStableImage> rec;
    ai.Edit().removeBackground(
        [this](TEditParams& p) { p.image(png).outputFormat(TOutputFormat::png); },
        rec.callbacks(&sender));
    EXPECT_TRUE(rec.events.isEmpty()); // nothing runs before the UI thread gets back to its queue
    ASSERT_TRUE(waitUntil([&] { return rec.finished(); }));
    // Drained after both events so that any further callback would already be recorded before the
    // exact list is compared.
    drainCallbacks();
    EXPECT_EQ(rec.events, QStringList({"start", "success"}));
    EXPECT_TRUE(rec.allOnUiThread);
    // Each callback gets the QObject given as TAsyncCallbacks::Sender.
    EXPECT_EQ(rec.lastSender, &sender);
    EXPECT_EQ(rec.result.GetStream(), answerPng);
}

TEST_F(StabilityAITest, AsyncErrorDeliversThe401TextAfterStart) {
    server.script("POST", "/v2beta/stable-image/edit/erase",
                  HttpResponse::error(401, "unauthorized", {"Incorrect API key provided"}));
    Recorder<TStableImage> rec;
    ai.Edit().erase([this](TEditParams& p) { p.image(png); }, rec.callbacks(nullptr));
    ASSERT_TRUE(waitUntil([&] { return rec.finished(); }));
    drainCallbacks();
    EXPECT_EQ(
        rec.events,
        QStringList(
            {"start", "error: error (401) - type unauthorized\r\nIncorrect API key provided"}));
    EXPECT_TRUE(rec.allOnUiThread);
    EXPECT_EQ(server.requestCount(), 1); // nothing retried
}

// The asynchronous submit yields a TResults with only the job id; a later asynchronous fetch of
// that id yields the decoded picture.
TEST_F(StabilityAITest, AsyncJobAnswerAndFetch) {
    server.script("POST", "/v2beta/stable-image/edit/replace-background-and-relight",
                  HttpResponse::json(202, {{"id", "job-9"}}));
    server.script("GET", "/v2beta/results/job-9",
                  HttpResponse::json(200, {{"result", QString::fromLatin1(answerPng.toBase64())}}));
    Recorder<TResults> submit;
    ai.Edit().replaceBackgroundAndRelight(
        [this](TEditParams& p) { p.subjectImage(png).backgroundPrompt("sea"); },
        submit.callbacks(nullptr));
    ASSERT_TRUE(waitUntil([&] { return submit.finished(); }));
    EXPECT_EQ(submit.events, QStringList({"start", "success"}));
    EXPECT_EQ(submit.result.FId, "job-9");
    EXPECT_TRUE(submit.result.FImage.isEmpty());

    Recorder<TResults> fetch;
    ai.Results().fetch(submit.result.FId, fetch.callbacks(nullptr));
    ASSERT_TRUE(waitUntil([&] { return fetch.finished(); }));
    EXPECT_EQ(fetch.events, QStringList({"start", "success"}));
    EXPECT_EQ(fetch.result.GetStream(), answerPng);
}

// The first request gets an image, the second a 500, so both the success path and the error path
// are checked for dropped callbacks.
TEST_F(StabilityAITest, CallbacksOfADestroyedSenderAreDropped) {
    server.script("POST", "/v2beta/stable-image/edit/erase",
                  HttpResponse::json(200, imageAnswer(answerPng)));
    server.script("POST", "/v2beta/stable-image/edit/erase",
                  HttpResponse::error(500, "internal_error", {"x"}));
    Recorder<TStableImage> rec;
    for (int i = 0; i < 2; ++i) {
        auto* sender = new QObject;
        ai.Edit().erase([this](TEditParams& p) { p.image(png); }, rec.callbacks(sender));
        // Deleted on this thread before control returns to the event loop, so the sender is gone
        // before any queued callback could run.
        delete sender;
    }
    drainCallbacks();
    // The requests still reach the server; only the delivery of their callbacks is dropped.
    EXPECT_EQ(server.requestCount(), 2); // the requests did run
    EXPECT_TRUE(rec.events.isEmpty());
}

// Unset callbacks are skipped: the first call succeeds without an OnSuccess, the second finds no
// script left and calls OnError once, and the third has no callbacks at all.
TEST_F(StabilityAITest, AbsentCallbacksAreSkipped) {
    server.script("POST", "/v2beta/stable-image/upscale/fast",
                  HttpResponse::json(200, imageAnswer(answerPng)));
    QStringList errors;
    TAsynStableImage onlyError;
    onlyError.OnError = [&](QObject*, const QString& m) { errors << m; };
    ai.Upscale().fast([this](TUpscaleParams& p) { p.image(png); }, onlyError);
    ai.Upscale().fast([this](TUpscaleParams& p) { p.image(png); }, onlyError); // unscripted: 404
    ai.Upscale().fast([this](TUpscaleParams& p) { p.image(png); }, TAsynStableImage{});
    drainCallbacks();
    EXPECT_EQ(server.requestCount(), 3);
    ASSERT_EQ(errors.size(), 1);
    // "unscripted" is the error name the test expects from a route with no script left.
    EXPECT_TRUE(errors.first().startsWith("error (404) - type unscripted\r\n"));
}

// The client goes out of scope right after starting the request; the request still finishes, sends
// the key and delivers both callbacks.
TEST_F(StabilityAITest, ReplacingTheClientLeavesARunningRequestIntact) {
    server.script("POST", "/v2beta/stable-image/edit/erase",
                  HttpResponse::json(200, imageAnswer(answerPng)));
    Recorder<TStableImage> rec;
    {
        TStabilityAI shortLived(kKey, server.baseUrl());
        shortLived.Edit().erase([this](TEditParams& p) { p.image(png); }, rec.callbacks(nullptr));
    }
    ASSERT_TRUE(waitUntil([&] { return rec.finished(); }));
    EXPECT_EQ(rec.events, QStringList({"start", "success"}));
    EXPECT_EQ(server.requests().first().header("authorization"), "Bearer " + kKey.toUtf8());
}

// ---- safety ---------------------------------------------------------------------------------

TEST_F(StabilityAITest, TheKeyNeverAppearsInAnErrorText) {
    // The port of a server already destroyed, so in the last case nothing is listening there.
    quint16 closedPort = 0;
    {
        HttpTestServer gone;
        closedPort = gone.port();
    }
    struct Case {
        const char* name;
        QString base;
        HttpResponse response;
    };
    // The key comes back inside an error entry, as the error name, in an unparsable body, or never
    // reaches a server at all; each is run in the blocking and the asynchronous form.
    const QString echoed = "key " + kKey + " is not valid";
    HttpResponse garbage;
    garbage.body = "bad " + kKey.toUtf8();
    const QList<Case> cases = {
        {"echoed in error entries", server.baseUrl(),
         HttpResponse::error(401, "unauthorized", {echoed})},
        {"echoed in error name", server.baseUrl(), HttpResponse::error(403, kKey, {})},
        {"unparsable answer", server.baseUrl(), garbage},
        {"connection refused", QStringLiteral("http://127.0.0.1:%1").arg(closedPort), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.script("POST", "/v2beta/stable-image/edit/erase", c.response);
        TStabilityAI client(kKey, c.base);
        // Each form needs its own script, because each request uses up the one it got.
        const QString blocking =
            messageOf([&] { client.Edit().erase([&](TEditParams& p) { p.image(png); }); });
        Recorder<TStableImage> rec;
        server.script("POST", "/v2beta/stable-image/edit/erase", c.response);
        client.Edit().erase([this](TEditParams& p) { p.image(png); }, rec.callbacks(nullptr));
        ASSERT_TRUE(waitUntil([&] { return rec.finished(); }));
        for (const QString& text : {blocking, rec.events.last()}) {
            EXPECT_NE(text, "<no error>");
            EXPECT_FALSE(text.contains(kKey)) << text.toStdString();
            // mid(3) drops the first three characters, so a text that kept the rest of the key
            // still fails this check.
            EXPECT_FALSE(text.contains(kKey.mid(3))) << text.toStdString();
        }
    }
}

// The 307 names another server; the client does not follow it, so exactly one request reaches the
// first server and the second sees no connection at all.
TEST_F(StabilityAITest, RedirectsNeverCarryTheKeyToAnotherOrigin) {
    HttpTestServer elsewhere;
    elsewhere.script("POST", "/v2beta/stable-image/edit/erase",
                     HttpResponse::json(200, imageAnswer(answerPng)));
    HttpResponse redirect;
    redirect.status = 307;
    redirect.headers = {
        {"Location", (elsewhere.baseUrl() + "/v2beta/stable-image/edit/erase").toUtf8()}};
    server.script("POST", "/v2beta/stable-image/edit/erase", redirect);
    const QString message =
        messageOf([&] { ai.Edit().erase([&](TEditParams& p) { p.image(png); }); });
    EXPECT_NE(message, "<no error>");
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_EQ(elsewhere.connectionCount(), 0);
}

// The refusal is a Transport error whose text names only the other origin; the path and the query
// carrying the key are left out of the expected message.
TEST_F(StabilityAITest, ARefusedRedirectSaysSo) {
    HttpTestServer elsewhere;
    HttpResponse redirect;
    redirect.status = 307;
    redirect.headers = {
        {"Location", (elsewhere.baseUrl() + "/v2beta/results/1?key=" + kKey).toUtf8()}};
    server.script("GET", "/v2beta/results/1", redirect);
    try {
        ai.Results().fetch("1");
        ADD_FAILURE() << "the redirect was followed";
    } catch (const StabilityAIError& e) {
        EXPECT_EQ(e.kind(), TStabilityAIErrorKind::Transport);
        EXPECT_EQ(e.message().toStdString(),
                  ("The service redirected the request to another address (" +
                   elsewhere.baseUrl() +
                   "); the redirect was refused so the key does not leave the service.")
                      .toStdString());
    }
    EXPECT_EQ(elsewhere.connectionCount(), 0);
}

// The echoed key must be masked in every form listed: as sent, in either letter case,
// percent-encoded fully in either hex case or in part, URL-encoded with its Bearer prefix, in
// Base64 and in Base64url.
TEST_F(StabilityAITest, EveryEchoedFormOfTheKeyIsMasked) {
    const QByteArray key = kKey.toUtf8();
    QByteArray allEncoded;
    // Each byte becomes "%" and two lowercase hex digits, padded when needed; for example '-'
    // (0x2D) becomes "%2d".
    for (const char c : key)
        allEncoded += '%' + QByteArray::number(uchar(c), 16).rightJustified(2, '0');
    struct Case {
        const char* name;
        QString echoed;
    };
    const QList<Case> cases = {
        {"as sent", kKey},
        {"upper case", kKey.toUpper()},
        {"lower case", kKey.toLower()},
        {"percent-encoded, upper hex", QString::fromLatin1(allEncoded.toUpper())},
        {"percent-encoded, lower hex", QString::fromLatin1(allEncoded)},
        {"percent-encoded in part", QString(kKey).replace("-", "%2d")},
        {"url form of the header", QString::fromLatin1(QUrl::toPercentEncoding("Bearer " + kKey))},
        {"base64", QString::fromLatin1(key.toBase64())},
        {"base64, one byte before", QString::fromLatin1(("x" + key).toBase64())},
        {"base64 of the header", QString::fromLatin1(("Bearer " + key).toBase64())},
        {"base64url of the header, no padding",
         QString::fromLatin1(("Bearer: " + key + "\n").toBase64(QByteArray::Base64UrlEncoding |
                                                               QByteArray::OmitTrailingEquals))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.script("POST", "/v2beta/stable-image/edit/erase",
                      HttpResponse::error(401, "unauthorized", {"you sent " + c.echoed + "!"}));
        const QString message =
            messageOf([&] { ai.Edit().erase([&](TEditParams& p) { p.image(png); }); });
        // The text before the key is kept; the part that carried the key is replaced by "***".
        EXPECT_TRUE(message.startsWith("error (401) - type unauthorized\r\nyou sent "))
            << message.toStdString();
        EXPECT_TRUE(message.contains("***")) << message.toStdString();
        EXPECT_FALSE(message.contains(c.echoed)) << message.toStdString();
        // Compared without regard to case, so no casing variant of the key may survive.
        EXPECT_FALSE(message.contains(kKey, Qt::CaseInsensitive)) << message.toStdString();
        EXPECT_FALSE(message.contains(kKey.mid(3), Qt::CaseInsensitive)) << message.toStdString();
    }
    // The asynchronous form passes its texts through the same mask.
    server.script("POST", "/v2beta/stable-image/edit/erase",
                  HttpResponse::error(401, "unauthorized",
                                      {QString::fromLatin1(("Bearer " + key).toBase64())}));
    Recorder<TStableImage> rec;
    ai.Edit().erase([this](TEditParams& p) { p.image(png); }, rec.callbacks(nullptr));
    ASSERT_TRUE(waitUntil([&] { return rec.finished(); }));
    const QString asyncText = rec.events.last();
    // The first eight characters of the echoed Base64 text are expected to remain, the rest masked
    // just as in the blocking form.
    EXPECT_TRUE(asyncText.startsWith("error: error (401) - type unauthorized\r\nQmVhcmVy"));
    EXPECT_TRUE(asyncText.contains("***")) << asyncText.toStdString();
    EXPECT_FALSE(asyncText.contains(QString::fromLatin1(("Bearer " + key).toBase64())));
    // Ordinary text around the key is left alone.
    EXPECT_EQ(ai.API().hideToken("no key here: sk-Kavelio"), "no key here: sk-Kavelio");
}

// ---- hostile answers ------------------------------------------------------------------------

TEST_F(StabilityAITest, OnlyADecodablePictureIsAnImageAnswer) {
    // An HTML page encoded as Base64 decodes to bytes that are no picture, markup or stray
    // characters make invalid Base64, half a PNG is no picture, and an empty field gives the
    // empty-stream error.
    const QByteArray html = "<!DOCTYPE html><html><body>Service unavailable</body></html>";
    struct Case {
        const char* name;
        QString image;
        QString message;
    };
    const QList<Case> cases = {
        {"an html page", QString::fromLatin1(html.toBase64()), "The answer is not an image."},
        {"not base64", "<html>" + QString::fromLatin1(answerPng.toBase64()) + "</html>",
         "The answer is not valid Base64."},
        {"stray characters", QString::fromLatin1(answerPng.toBase64()).insert(8, "*!"),
         "The answer is not valid Base64."},
        {"cut short", QString::fromLatin1(answerPng.left(answerPng.size() / 2).toBase64()),
         "The answer is not an image."},
        {"no image", "", "The stream is empty."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.script("POST", "/v2beta/stable-image/edit/erase",
                      HttpResponse::json(200, {{"image", c.image}}));
        const TStableImage r = ai.Edit().erase([&](TEditParams& p) { p.image(png); });
        // GetImageStream checks that the decoded bytes form a picture, which GetStream does not.
        EXPECT_EQ(messageOf([&] { r.GetImageStream(); }), c.message);
    }
    // A picture beyond the pixel bound is refused before it is decoded.
    TStableImage big;
    big.FImage = QString::fromLatin1(kv::test::tinyPng(40, 30).toBase64());
    // 40 x 30 is 1200 pixels: a bound of 1199 refuses it and names its size, while a bound of
    // exactly 1200 accepts it and fills the optional QImage.
    EXPECT_EQ(messageOf([&] { big.GetImageStream(nullptr, 40 * 30 - 1); }),
              "The answer's image is too large: 40 x 30 pixels.");
    QImage decoded;
    EXPECT_EQ(big.GetImageStream(&decoded, 40 * 30), kv::test::tinyPng(40, 30));
    EXPECT_EQ(decoded.size(), QSize(40, 30));
    // Line breaks inside the Base64 are no damage.
    TStableImage wrapped;
    // The CR LF inserted at position 12 is skipped while decoding, not reported as invalid Base64.
    wrapped.FImage = QString::fromLatin1(answerPng.toBase64()).insert(12, "\r\n");
    EXPECT_EQ(wrapped.GetImageStream(), answerPng);
}

// maxAnswerBytes of 64 KiB is 65536 bytes; a declared 2 GB length, an endless body, a 100 KiB JSON
// and a 70 KiB error body all give the same InvalidResponse text, so an oversized error body is
// not reported as a 500.
TEST_F(StabilityAITest, AnswersBeyondTheSizeLimitAreDropped) {
    TStabilityAILimits limits;
    limits.maxAnswerBytes = 64 * 1024;
    ai.API().setLimits(limits);
    const QString tooLarge = "The answer is larger than 65536 bytes; it was dropped.";

    HttpResponse declared; // says at once that it is too large
    declared.declaredLength = 2'000'000'000;
    declared.fillerBytes = -1;
    HttpResponse endless; // no length, no end
    endless.sendLength = false;
    endless.fillerBytes = -1;
    HttpResponse bigJson = HttpResponse::json(
        200, {{"image", QString(100 * 1024, 'A')}, {"finish_reason", "SUCCESS"}});
    HttpResponse bigError = HttpResponse::error(500, "internal_error", {QString(70 * 1024, 'e')});
    const QList<QPair<const char*, HttpResponse>> cases = {
        {"declared 2 GB", declared},
        {"endless body", endless},
        {"large JSON", bigJson},
        {"large error body", bigError},
    };
    for (const auto& [name, response] : cases) {
        SCOPED_TRACE(name);
        server.script("POST", "/v2beta/stable-image/edit/erase", response);
        try {
            ai.Edit().erase([&](TEditParams& p) { p.image(png); });
            ADD_FAILURE() << "the answer was accepted";
        } catch (const StabilityAIError& e) {
            EXPECT_EQ(e.message(), tooLarge);
            EXPECT_EQ(e.kind(), TStabilityAIErrorKind::InvalidResponse);
        }
    }
    // Just within the limit is fine.
    HttpResponse fits = HttpResponse::json(200, imageAnswer(answerPng));
    // The limit set to the body's exact size still accepts it, so the bound is inclusive.
    limits.maxAnswerBytes = fits.body.size();
    ai.API().setLimits(limits);
    server.script("POST", "/v2beta/stable-image/edit/erase", fits);
    EXPECT_EQ(ai.Edit().erase([&](TEditParams& p) { p.image(png); }).GetImageStream(), answerPng);

    // The asynchronous form reports it through OnError.
    limits.maxAnswerBytes = 64 * 1024;
    // Set back to 64 KiB so the endless body goes over it again.
    ai.API().setLimits(limits);
    server.script("POST", "/v2beta/stable-image/edit/erase", endless);
    Recorder<TStableImage> rec;
    ai.Edit().erase([this](TEditParams& p) { p.image(png); }, rec.callbacks(nullptr));
    ASSERT_TRUE(waitUntil([&] { return rec.finished(); }));
    EXPECT_EQ(rec.events, QStringList({"start", "error: " + tooLarge}));
}

// The default request limit is 10 MiB; with 4096 bytes, a 5000-byte upload is refused before any
// connection and the message adds the request's measured size, so only its start is compared.
TEST_F(StabilityAITest, RequestsBeyondTheServiceLimitAreNotSent) {
    EXPECT_EQ(TStabilityAIAPI().limits().maxRequestBytes, 10 * 1024 * 1024);
    TStabilityAILimits limits;
    limits.maxRequestBytes = 4096;
    ai.API().setLimits(limits);
    const QByteArray large(5000, 'p');
    EXPECT_TRUE(messageOf([&] { ai.Edit().erase([&](TEditParams& p) { p.image(large); }); })
                    .startsWith("request too large max 4096 bytes : ("));
    EXPECT_EQ(server.connectionCount(), 0);
}

// requestTimeoutMs of 1000 appears in the message as "1 seconds"; a trickling answer that never
// pauses long still ends at the deadline, because it bounds the whole answer.
TEST_F(StabilityAITest, ARequestEndsAtItsDeadline) {
    TStabilityAILimits limits;
    limits.requestTimeoutMs = 1000;
    ai.API().setLimits(limits);
    HttpResponse drip = HttpResponse::json(200, imageAnswer(answerPng));
    drip.dripMs = 100; // hundreds of bytes: far longer than the deadline
    server.script("POST", "/v2beta/stable-image/edit/erase", drip);
    try {
        ai.Edit().erase([&](TEditParams& p) { p.image(png); });
        ADD_FAILURE() << "the slow answer was waited for";
    } catch (const StabilityAIError& e) {
        EXPECT_EQ(e.kind(), TStabilityAIErrorKind::Transport);
        EXPECT_EQ(e.message(), "No complete answer within 1 seconds; the request was abandoned.");
    }
}

// A poll interval of 0 is raised to MinPollIntervalMs rather than refused, while a zero request
// timeout or a negative answer limit throws and leaves the limits set before.
TEST_F(StabilityAITest, LimitsRefuseNonsenseAndRaiseShortPolls) {
    TStabilityAILimits limits;
    limits.pollIntervalMs = 0;
    ai.API().setLimits(limits);
    EXPECT_EQ(ai.API().limits().pollIntervalMs, TStabilityAILimits::MinPollIntervalMs);
    limits.requestTimeoutMs = 0;
    EXPECT_EQ(messageOf([&] { ai.API().setLimits(limits); }),
              "requestTimeoutMs must be positive : 0");
    // Reset so that only maxAnswerBytes is out of range in this call.
    limits = {};
    limits.maxAnswerBytes = -1;
    EXPECT_EQ(messageOf([&] { ai.API().setLimits(limits); }),
              "maxAnswerBytes must be positive : -1");
    // The refused call left the earlier limits, whose maxAnswerBytes is the default.
    EXPECT_EQ(ai.API().limits().maxAnswerBytes, TStabilityAILimits().maxAnswerBytes);
}

// waitForResult fetches until the job is done: OnStart fires for each fetch, so two polls give two
// "start" entries, then one "success".
TEST_F(StabilityAITest, WaitingForAJobEndsWithItsResult) {
    TStabilityAILimits limits;
    limits.pollIntervalMs = 0; // raised to the minimum
    ai.API().setLimits(limits);
    server.script("GET", "/v2beta/results/j7",
                  HttpResponse::json(202, {{"id", "j7"}, {"status", "in-progress"}}));
    server.script("GET", "/v2beta/results/j7",
                  HttpResponse::json(200, {{"result", QString::fromLatin1(answerPng.toBase64())}}));
    Recorder<TResults> rec;
    ai.Results().waitForResult("j7", rec.callbacks(nullptr));
    ASSERT_TRUE(waitUntil([&] { return rec.events.contains("success"); }));
    EXPECT_EQ(rec.events, QStringList({"start", "start", "success"}));
    EXPECT_EQ(rec.result.GetImageStream(), answerPng);
    EXPECT_EQ(server.requestCount(), 2);
}

// A jobTimeoutMs of 1500 shows as "1.5 seconds"; the job answers in progress forever, and the
// raised poll interval holds the fetches in that time to at most two for each form.
TEST_F(StabilityAITest, AJobThatNeverFinishesEndsAtTheJobDeadline) {
    TStabilityAILimits limits;
    limits.pollIntervalMs = 0;
    limits.jobTimeoutMs = 1500;
    ai.API().setLimits(limits);
    HttpResponse running = HttpResponse::json(202, {{"id", "j8"}, {"status", "in-progress"}});
    // Keeps answering every poll with this script instead of only once.
    running.repeat = true;
    server.script("GET", "/v2beta/results/j8", running);
    const QString expired = "The job did not finish within 1.5 seconds.";

    EXPECT_EQ(messageOf([&] { ai.Results().waitForResult("j8"); }), expired);
    const int blockingFetches = server.requestCount();
    EXPECT_GE(blockingFetches, 1);
    EXPECT_LE(blockingFetches, 2); // one look a second at most

    Recorder<TResults> rec;
    ai.Results().waitForResult("j8", rec.callbacks(nullptr));
    ASSERT_TRUE(waitUntil([&] { return !rec.events.isEmpty() && rec.events.last().startsWith("error"); }));
    EXPECT_EQ(rec.events.last(), "error: " + expired);
    EXPECT_LE(server.requestCount() - blockingFetches, 2);
}

// The server presents a self-signed certificate; the client refuses the handshake, so the
// connection is made but no HTTP request is read, and the Transport error text does not hold the
// key.
TEST(StabilityAITls, AnUntrustedCertificateFailsTheRequestBeforeAnythingIsSent) {
    QFile certFile(KV_TEST_FIXTURES_DIR "/tls/localhost-selfsigned.crt");
    QFile keyFile(KV_TEST_FIXTURES_DIR "/tls/localhost-selfsigned.key");
    ASSERT_TRUE(certFile.open(QIODevice::ReadOnly));
    ASSERT_TRUE(keyFile.open(QIODevice::ReadOnly));
    // The default configuration with only the local certificate and private key added.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(QSslCertificate(certFile.readAll()));
    tls.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Rsa));
    HttpTestServer server(tls);
    server.script("GET", "/v2beta/results/1", HttpResponse::json(200, {{"id", "1"}}));

    TStabilityAI ai(kKey, server.baseUrl());
    try {
        ai.Results().fetch("1");
        ADD_FAILURE() << "a self-signed certificate was accepted";
    } catch (const StabilityAIError& e) {
        EXPECT_EQ(e.kind(), TStabilityAIErrorKind::Transport);
        EXPECT_FALSE(e.message().contains(kKey));
    }
    EXPECT_GE(server.connectionCount(), 1); // the handshake was tried
    EXPECT_EQ(server.requestCount(), 0);
}

} // namespace
