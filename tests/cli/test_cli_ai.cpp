// `kavelio-cli ai` end to end: the built binary against a real HTTP server on 127.0.0.1.

#include "clirunner.h"
#include "imaging/io/safewrite.h"
#include "support/http_test_server.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonObject>
#include <QBuffer>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

using kv::test::HttpRequest;
using kv::test::HttpResponse;
using kv::test::HttpTestServer;

namespace {

const QString kKey = QStringLiteral("sk-CliTestKey-51d0c8e2aa");

struct CliRun {
    int exitCode = -1;
    QString out, err;
};

// Fixture for each test: a fresh temporary directory holding in.png and a local HTTP server whose
// scripted answers are served in the order they were added, so each test scripts exactly the
// requests it expects the CLI to send.
class CliAiTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    HttpTestServer server;
    // Input picture written to in.png in SetUp; tests compare the uploaded "image" part against
    // these bytes.
    const QByteArray inputPng = kv::test::tinyPng();
    // The service's answer, 6 by 4 pixels, so a converted output can be told from the input by its
    // size.
    const QByteArray answerPng = kv::test::tinyPng(6, 4);

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        QFile in(path("in.png"));
        ASSERT_TRUE(in.open(QIODevice::WriteOnly));
        in.write(inputPng);
    }
    QString path(const QString& name) const { return dir.filePath(name); }

    // Runs the built CLI as a child process and returns its exit code and decoded output; inChild
    // lets a test prepare the child, as the full-disk test does with resource limits.
    CliRun run(const QStringList& args, bool withKey = true,
               const std::function<void()>& inChild = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Drop any inherited key first, so the developer's environment cannot make the no-key case
        // pass or fail.
        env.remove("KAVELIO_API_KEY");
        if (withKey) env.insert("KAVELIO_API_KEY", kKey);
        // --base-url is always appended, so every request goes to the local server and never to
        // the real service.
        QStringList all = QStringList{"ai"} + args + QStringList{"--base-url", server.baseUrl()};
        // Only an exact "--in" element counts; tests that pass their own input skip the default
        // in.png.
        if (!args.contains("--in")) all << "--in" << path("in.png");
        const kv::test::CliResult raw = kv::test::runCli(all, env, inChild);
        return {raw.exitCode, QString::fromUtf8(raw.out), QString::fromUtf8(raw.err)};
    }

    QJsonObject imageAnswer() const {
        // Success body carrying the answer picture as Base64 in the "image" field.
        return {{"image", QString::fromLatin1(answerPng.toBase64())}, {"finish_reason", "SUCCESS"}};
    }

    void writeFile(const QString& name, const QByteArray& bytes) {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray readFile(const QString& name) const {
        QFile f(path(name));
        // A readable placeholder instead of an empty array, so a deleted file never compares equal
        // to expected content.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // Names of temporary files the safe writer left in the directory; hidden files are included so
    // dot-prefixed temporaries are not missed.
    QStringList safeWriteLeftovers() const {
        QStringList found;
        for (const QString& n : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden))
            if (kv::imaging::isSafeWriteTempName(n)) found << n;
        return found;
    }
};

// A picture that no encoder can make small.
QByteArray noisyPng(int width, int height) {
    // Fills every pixel with xorshift output (shifts 13, 17, 5), so PNG, JPEG, BMP and TIFF
    // encodings of 96 by 96 all stay far above the 4 KiB file limit used below.
    QImage image(width, height, QImage::Format_RGB32);
    quint32 s = 2463534242u;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            s ^= s << 13;
            s ^= s >> 17;
            s ^= s << 5;
            // The top byte is forced to 0xff so each pixel is opaque.
            image.setPixel(x, y, s | 0xff000000u);
        }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// Each edit operation must post multipart fields in a fixed order and write the answer to --out,
// converting only when the extension asks for another format.
TEST_F(CliAiTest, EditOperationWritesTheAnswer) {
    struct Case {
        QString operation;
        QStringList options;
        QByteArray path;
        QList<QByteArray> parts;
        QString output;
    };
    const QList<Case> cases = {
        {"erase", {}, "/v2beta/stable-image/edit/erase", {"image", "output_format"}, "erased.png"},
        {"search-and-recolor",
         {"--prompt", "Lighthouse in pink", "--select-prompt", "Lighthouse"},
         "/v2beta/stable-image/edit/search-and-recolor",
         {"image", "prompt", "select_prompt", "output_format"},
         "recolored.png"},
        {"outpaint",
         {"--left", "10", "--down", "2000"},
         "/v2beta/stable-image/edit/outpaint",
         {"image", "left", "up", "right", "down", "output_format"},
         "extended.bmp"},
    };
    // Each case sends exactly one request, so sent[1] and sent[2] below are the recolor and
    // outpaint requests.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation.toStdString());
        server.script("POST", c.path, HttpResponse::json(200, imageAnswer()));
        const CliRun r = run(QStringList{c.operation, "--out", path(c.output)} + c.options);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();

        const HttpRequest request = server.requests().last();
        EXPECT_EQ(request.target, c.path);
        EXPECT_EQ(request.header("authorization"), "Bearer " + kKey.toUtf8());
        EXPECT_EQ(request.partNames(), c.parts);
        EXPECT_EQ(request.part("image")->data, inputPng);
        // The CLI always asks the service for PNG, even for the .bmp output; the conversion
        // happens locally.
        EXPECT_EQ(request.part("output_format")->data, "png");

        QFile out(path(c.output));
        ASSERT_TRUE(out.open(QIODevice::ReadOnly));
        const QByteArray written = out.readAll();
        if (c.output.endsWith(".png")) {
            EXPECT_EQ(written, answerPng); // the service's bytes, untouched
        } else {
            // BMP output is re-encoded, so only its 6 by 4 size can be checked, not its bytes.
            const QImage image = QImage::fromData(written, "BMP");
            EXPECT_EQ(image.size(), QSize(6, 4));
        }
    }
    const QList<HttpRequest> sent = server.requests();
    EXPECT_EQ(sent[1].part("select_prompt")->data, "Lighthouse");
    // Offsets not given on the command line are still sent: "up" goes out as "0", and "down" at
    // 2000 is the largest value accepted.
    EXPECT_EQ(sent[2].part("left")->data, "10");
    EXPECT_EQ(sent[2].part("up")->data, "0");
    EXPECT_EQ(sent[2].part("down")->data, "2000");
}

TEST_F(CliAiTest, NonPngInputIsSentAsPng) {
    // JPEG has no alpha, so the picture is converted to RGB32 before saving.
    const QImage photo = QImage::fromData(inputPng).convertToFormat(QImage::Format_RGB32);
    ASSERT_TRUE(photo.save(path("in.jpg"), "JPEG"));
    server.script("POST", "/v2beta/stable-image/edit/remove-background",
                  HttpResponse::json(200, imageAnswer()));
    const CliRun r = run({"remove-background", "--in", path("in.jpg"), "--out", path("cut.png")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QByteArray sent = server.requests().last().part("image")->data;
    // The uploaded part must start with the PNG file signature and keep the original size, proving
    // the CLI re-encodes rather than forwarding JPEG bytes.
    EXPECT_TRUE(sent.startsWith("\x89PNG\r\n\x1a\n"));
    EXPECT_EQ(QImage::fromData(sent, "PNG").size(), photo.size());
}

// A 202 with an id starts a job; scripted GET answers are consumed in order, so the first two
// polls see "in-progress" and the third gets the picture under "result" instead of "image".
TEST_F(CliAiTest, JobOperationPollsUntilTheResultArrives) {
    server.script("POST", "/v2beta/stable-image/upscale/creative",
                  HttpResponse::json(202, {{"id", "job-77"}}));
    server.script("GET", "/v2beta/results/job-77",
                  HttpResponse::json(202, {{"id", "job-77"}, {"status", "in-progress"}}));
    server.script("GET", "/v2beta/results/job-77",
                  HttpResponse::json(202, {{"status", "in-progress"}}));
    server.script("GET", "/v2beta/results/job-77",
                  HttpResponse::json(200, {{"result", QString::fromLatin1(answerPng.toBase64())},
                                           {"finish_reason", "SUCCESS"}}));

    // A zero poll interval keeps the test fast.
    const CliRun r = run({"upscale-creative", "--prompt", "an old photo", "--poll-seconds", "0",
                          "--out", path("big.png")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    QStringList targets;
    for (const HttpRequest& request : server.requests())
        targets << QString::fromLatin1(request.method + ' ' + request.target);
    // Exactly three polls: the CLI stops at the first 200 and sends nothing after it.
    EXPECT_EQ(targets, QStringList({"POST /v2beta/stable-image/upscale/creative",
                                    "GET /v2beta/results/job-77", "GET /v2beta/results/job-77",
                                    "GET /v2beta/results/job-77"}));
    EXPECT_EQ(server.requests().first().part("prompt")->data, "an old photo");
    QFile out(path("big.png"));
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(out.readAll(), answerPng);
}

// Every failure must exit with 1, print one exact message, never show the key and leave no output
// file; the count column pins how far the CLI got before failing.
TEST_F(CliAiTest, FailuresPrintTheClientMessageAndExitWithOne) {
    struct Case {
        const char* name;
        QStringList args;
        bool withKey;
        QString stderrText;
        int requests;
    };
    server.script(
        "POST", "/v2beta/stable-image/edit/erase",
        HttpResponse::error(401, "unauthorized", {"Incorrect API key provided: " + kKey}));
    server.script("POST", "/v2beta/stable-image/edit/replace-background-and-relight",
                  HttpResponse::json(202, {{"id", "j1"}}));
    server.script("GET", "/v2beta/results/j1",
                  HttpResponse::error(404, "not_found", {"job j1 expired"}));
    const QList<Case> cases = {
        {"service refuses the key",
         {"erase"},
         true,
         "error (401) - type unauthorized\r\nIncorrect API key provided: ***\n",
         1},
        {"no key", {"erase"}, false, "Token is empty!\n", 0},
        {"offset out of range",
         {"outpaint", "--left", "2001"},
         true,
         "left must be in [0..2000] : 2001\n",
         0},
        {"prompt too long",
         {"inpaint", "--prompt", QString(10001, 'a')},
         true,
         "prompt too long max 10000 : (10001)\n",
         0},
        {"job lost while polling",
         {"replace-background-and-relight", "--background-prompt", "sea", "--poll-seconds", "0"},
         true,
         "error (404) - type not_found\r\njob j1 expired\n",
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = server.requestCount();
        const CliRun r = run(c.args + QStringList{"--out", path("never.png")}, c.withKey);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, c.stderrText);
        EXPECT_FALSE(r.err.contains(kKey));
        // Counting against "before" keeps each case independent of requests sent by earlier cases.
        EXPECT_EQ(server.requestCount() - before, c.requests);
        EXPECT_FALSE(QFile::exists(path("never.png")));
    }
}

// Argument errors found locally: unknown operation, missing --out, an option the operation does
// not take, a missing prompt, outpaint with no direction, a non-numeric offset and a negative poll
// interval.
TEST_F(CliAiTest, CommandLineMistakesExitWithOneBeforeAnyRequest) {
    const QList<QStringList> cases = {
        {"sharpen", "--out", path("o.png")},
        {"erase"},
        {"erase", "--out", path("o.png"), "--prompt", "x"},
        {"inpaint", "--out", path("o.png")},
        {"outpaint", "--out", path("o.png")},
        {"outpaint", "--out", path("o.png"), "--left", "ten"},
        {"erase", "--out", path("o.png"), "--poll-seconds", "-1"},
    };
    for (const QStringList& args : cases) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const CliRun r = run(args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_FALSE(r.err.isEmpty());
    }
    // Checked once after all cases: none of them may reach the server.
    EXPECT_EQ(server.requestCount(), 0);
}

// A 200 answer whose "image" does not decode to a picture must fail and leave an existing output
// file as it was.
TEST_F(CliAiTest, AnAnswerThatIsNoPictureWritesNothing) {
    const QByteArray html = "<!DOCTYPE html><html><body>Maintenance</body></html>";
    struct Case {
        const char* name;
        QString image;
        QString output;
        QString stderrText;
    };
    const QList<Case> cases = {
        {"html page as png", QString::fromLatin1(html.toBase64()), "keep.png",
         "The answer is not an image.\n"},
        {"html page as jpg", QString::fromLatin1(html.toBase64()), "keep.jpg",
         "The answer is not an image.\n"},
        {"bad base64", "<html>" + QString::fromLatin1(answerPng.toBase64()), "keep.png",
         "The answer is not valid Base64.\n"},
        {"damaged png", QString::fromLatin1(answerPng.left(answerPng.size() / 2).toBase64()),
         "keep.bmp", "The answer is not an image.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(c.output, "the old picture");
        server.script("POST", "/v2beta/stable-image/edit/erase",
                      HttpResponse::json(200, {{"image", c.image}}));
        const CliRun r = run({"erase", "--out", path(c.output)});
        EXPECT_EQ(r.exitCode, 1);
        // The picture decoder may have its own say first.
        EXPECT_TRUE(r.err.endsWith(c.stderrText)) << r.err.toStdString();
        EXPECT_EQ(readFile(c.output), "the old picture");
    }
    // Failed writes must not leave safe-write temporaries behind.
    EXPECT_TRUE(safeWriteLeftovers().isEmpty());
}

TEST_F(CliAiTest, HostileServersMeetLimitsAndDeadlines) {
    HttpResponse drip = HttpResponse::json(200, imageAnswer());
    drip.dripMs = 100;
    // No Content-Length and unbounded filler: only a size cap on the answer can stop the read.
    HttpResponse endless;
    endless.sendLength = false;
    endless.fillerBytes = -1;
    HttpResponse running = HttpResponse::json(202, {{"id", "j5"}, {"status", "in-progress"}});
    // Served again for every poll, so the job never finishes.
    running.repeat = true;
    server.script("POST", "/v2beta/stable-image/edit/erase", drip);
    server.script("POST", "/v2beta/stable-image/edit/inpaint", endless);
    server.script("POST", "/v2beta/stable-image/upscale/creative",
                  HttpResponse::json(202, {{"id", "j5"}}));
    server.script("GET", "/v2beta/results/j5", running);
    struct Case {
        const char* name;
        QStringList args;
        QString stderrText;
        int maxRequests;
    };
    const QList<Case> cases = {
        {"an answer a byte at a time",
         {"erase", "--timeout", "1"},
         "No complete answer within 1 seconds; the request was abandoned.\n",
         1},
        {"an answer without end",
         {"inpaint", "--prompt", "x"},
         "The answer is larger than 134217728 bytes; it was dropped.\n",
         1},
        {"a job that never ends, polled as fast as allowed",
         {"upscale-creative", "--job-timeout", "2.5", "--poll-seconds", "0"},
         "The job did not finish within 2.5 seconds.\n",
         1 + 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = server.requestCount();
        const CliRun r = run(c.args + QStringList{"--out", path("never.png")});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, c.stderrText);
        EXPECT_GE(server.requestCount() - before, 1);
        EXPECT_LE(server.requestCount() - before, c.maxRequests);
        EXPECT_FALSE(QFile::exists(path("never.png")));
    }
}

TEST_F(CliAiTest, TooLargeAnInputIsNotSent) {
    // Eight signature bytes plus 10 MiB of filler puts the file 8 bytes over the 10485760-byte
    // limit.
    writeFile("huge.png", QByteArray("\x89PNG\r\n\x1a\n") + QByteArray(10 * 1024 * 1024, 'x'));
    const CliRun r = run({"erase", "--in", path("huge.png"), "--out", path("o.png")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, path("huge.png") + " is larger than the 10485760 bytes the service accepts\n");
    // Stricter than counting requests: the CLI must not even open a connection.
    EXPECT_EQ(server.connectionCount(), 0);
}

TEST_F(CliAiTest, TheKeyInAnyFormIsMaskedOnStderr) {
    // Uppercase, percent-encoded with "-" encoded too, and Base64 of the whole bearer header:
    // masking must catch each encoding the service might echo.
    const QList<QString> forms = {kKey.toUpper(),
                                  QString::fromLatin1(QUrl::toPercentEncoding(kKey, {}, "-")),
                                  QString::fromLatin1(("Bearer " + kKey.toUtf8()).toBase64())};
    for (const QString& form : forms) {
        SCOPED_TRACE(form.toStdString());
        server.script("POST", "/v2beta/stable-image/edit/erase",
                      HttpResponse::error(401, "unauthorized", {"bad key " + form}));
        const CliRun r = run({"erase", "--out", path("never.png")});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.startsWith("error (401) - type unauthorized\r\nbad key ")) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("***"));
        EXPECT_FALSE(r.err.contains(form));
        // Dropping the first three characters checks that no large piece of the key survives, in
        // any letter case.
        EXPECT_FALSE(r.err.contains(kKey.mid(3), Qt::CaseInsensitive));
    }
}

TEST_F(CliAiTest, AFullDiskLeavesTheOldOutputAndFails) {
    const QByteArray big = noisyPng(96, 96);
    for (const QString name : {"out.png", "out.jpg", "out.bmp", "out.tif"}) {
        SCOPED_TRACE(name.toStdString());
        writeFile(name, "the old picture");
        server.script("POST", "/v2beta/stable-image/edit/erase",
                      HttpResponse::json(200, {{"image", QString::fromLatin1(big.toBase64())}}));
        // Writes past 4 KiB fail the way a full disk fails them.
        const CliRun r = run({"erase", "--out", path(name)}, true, [] {
            // With SIGXFSZ ignored, writes past the limit fail with an error instead of killing
            // the process, so the CLI's own error path runs.
            std::signal(SIGXFSZ, SIG_IGN);
            // RLIMIT_FSIZE of 4096 bytes caps every file the child writes, including the safe
            // writer's temporary file.
            rlimit limit{4096, 4096};
            setrlimit(RLIMIT_FSIZE, &limit);
        });
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.startsWith("Unable to write file: " + path(name) + ": "))
            << r.err.toStdString();
        // The old content surviving shows the answer was written to a temporary file first and the
        // target was never truncated.
        EXPECT_EQ(readFile(name), "the old picture");
        EXPECT_TRUE(safeWriteLeftovers().isEmpty()) << safeWriteLeftovers().join(' ').toStdString();

        // With room enough, the same answer is written.
        server.script("POST", "/v2beta/stable-image/edit/erase",
                      HttpResponse::json(200, {{"image", QString::fromLatin1(big.toBase64())}}));
        // The same answer with no limit must succeed, so the earlier failure came from the file
        // size limit and not from the picture.
        const CliRun ok = run({"erase", "--out", path(name)});
        ASSERT_EQ(ok.exitCode, 0) << ok.err.toStdString();
        // Reading back each format at 96 by 96 shows the converted output is a complete picture.
        EXPECT_EQ(QImage(path(name)).size(), QSize(96, 96));
    }
}

} // namespace
