/*
 * Runs one image-service operation from the command line. parseRequest turns the words into a
 * Request holding the operation, paths, texts, offsets and limits, and readInputAsPng loads the
 * input as PNG bytes. A Session then starts the operation through the asynchronous client and
 * spins its own event loop until a callback calls finish or fail. Operations that the service runs
 * as jobs first answer with an id, which the Session polls for until the deadline taken at
 * submission. The answer is decoded under the pixel limit before writeOutput stores it, and the
 * exit status is 0 only after a successful write.
 */
#include "cli/cli_ai.h"

#include "aiclient/stabilityai.h"
#include "imaging/io/imageio.h"
#include "imaging/io/safewrite.h"
#include "imaging/limits.h"

#include <QBuffer>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <cstdio>
#include <memory>

using namespace kv::editor;

namespace {

// Bit flags naming the options an operation takes. An operation's `fields` and `required` are ORs
// of them; for example, search-and-replace has Prompt | SearchPrompt = 3.
enum Field : unsigned {
    Prompt = 1u << 0,
    SearchPrompt = 1u << 1,
    SelectPrompt = 1u << 2,
    BackgroundPrompt = 1u << 3,
    Offsets = 1u << 4,
};

using StartFn = void (*)(const TStabilityAI&, const TEditParamProc&, const TAsynStableImage&,
                         const TAsynResults&);

// One row per command-line operation. parseRequest checks options against `fields` and `required`,
// and fillParams uses `fields` to choose what to send. Session::run passes both callback sets to
// `start`, and each row hands on the one its client method answers through.
struct Operation {
    const char* name;
    unsigned fields;   // options the operation takes
    unsigned required; // text options that must be given
    StartFn start;     // starts the asynchronous call; job operations answer through the second set
};

// Looked up by exact name. The two job operations, replace-background-and-relight and
// upscale-creative, hand the TAsynResults set to the client; all others hand on the
// TAsynStableImage set. The conservative and creative upscales take a prompt without requiring it.
const Operation kOperations[] = {
    {"erase", 0, 0,
     [](const TStabilityAI& ai, const TEditParamProc& p, const TAsynStableImage& cb,
        const TAsynResults&) { ai.Edit().erase(p, cb); }},
    {"inpaint", Prompt, Prompt,
     [](const TStabilityAI& ai, const TEditParamProc& p, const TAsynStableImage& cb,
        const TAsynResults&) { ai.Edit().inpaint(p, cb); }},
    {"outpaint", Offsets, 0,
     [](const TStabilityAI& ai, const TEditParamProc& p, const TAsynStableImage& cb,
        const TAsynResults&) { ai.Edit().outpaint(p, cb); }},
    {"search-and-replace", Prompt | SearchPrompt, Prompt | SearchPrompt,
     [](const TStabilityAI& ai, const TEditParamProc& p, const TAsynStableImage& cb,
        const TAsynResults&) { ai.Edit().searchAndReplace(p, cb); }},
    {"search-and-recolor", Prompt | SelectPrompt, Prompt | SelectPrompt,
     [](const TStabilityAI& ai, const TEditParamProc& p, const TAsynStableImage& cb,
        const TAsynResults&) { ai.Edit().searchAndRecolor(p, cb); }},
    {"remove-background", 0, 0,
     [](const TStabilityAI& ai, const TEditParamProc& p, const TAsynStableImage& cb,
        const TAsynResults&) { ai.Edit().removeBackground(p, cb); }},
    {"replace-background-and-relight", BackgroundPrompt, BackgroundPrompt,
     [](const TStabilityAI& ai, const TEditParamProc& p, const TAsynStableImage&,
        const TAsynResults& job) { ai.Edit().replaceBackgroundAndRelight(p, job); }},
    {"upscale-conservative", Prompt, 0,
     [](const TStabilityAI& ai, const TEditParamProc& p, const TAsynStableImage& cb,
        const TAsynResults&) { ai.Upscale().conservative(p, cb); }},
    {"upscale-creative", Prompt, 0,
     [](const TStabilityAI& ai, const TEditParamProc& p, const TAsynStableImage&,
        const TAsynResults& job) { ai.Upscale().creative(p, job); }},
    {"upscale-fast", 0, 0,
     [](const TStabilityAI& ai, const TEditParamProc& p, const TAsynStableImage& cb,
        const TAsynResults&) { ai.Upscale().fast(p, cb); }},
};

// Ties a text option's bit to its command-line name. These names are also the keys that fillParams
// reads from Request::texts.
struct TextOption {
    Field field;
    const char* option;
};
const TextOption kTextOptions[] = {
    {Prompt, "prompt"},
    {SearchPrompt, "search-prompt"},
    {SelectPrompt, "select-prompt"},
    {BackgroundPrompt, "background-prompt"},
};
// The order matches the indices of Request::offsets and the left/up/right/down calls in
// fillParams.
const char* const kOffsetOptions[] = {"left", "up", "right", "down"};

// Printed to stdout for --help, and to stderr after a usage error.
const char* const kUsage =
    "Usage: kavelio-cli ai OPERATION --in IN.png --out OUT.png [--prompt T] [--search-prompt T]\n"
    "       [--select-prompt T] [--background-prompt T] [--left N] [--up N] [--right N]\n"
    "       [--down N] [--base-url URL] [--poll-seconds N] [--timeout S] [--job-timeout S]\n"
    "OPERATION: erase, inpaint, outpaint, search-and-replace, search-and-recolor,\n"
    "  remove-background, replace-background-and-relight, upscale-conservative,\n"
    "  upscale-creative, upscale-fast\n"
    "--timeout: seconds one request may take (default 180); --job-timeout: seconds a job\n"
    "  may take from its submission (default 900); --poll-seconds: pause between two looks\n"
    "  at a running job (default 30, at least 1).\n"
    "The API key is read from the environment variable KAVELIO_API_KEY.\n";

// Writes the message as UTF-8 to stderr, followed by a newline; every failure the command reports
// goes through here.
void printError(const QString& message) {
    std::fputs(message.toUtf8().constData(), stderr);
    std::fputc('\n', stderr);
}

// Linear, case-sensitive search of kOperations. It returns nullptr for an unknown name, which
// parseRequest turns into an error.
const Operation* findOperation(const QString& name) {
    for (const Operation& op : kOperations)
        if (name == QLatin1String(op.name)) return &op;
    return nullptr;
}

// The service takes PNG; other inputs are converted so that the part matches its file name.
// A file beyond what the service accepts is refused before it is read: a PNG of it would only
// be larger.
bool readInputAsPng(const QString& path, qint64 maxBytes, QByteArray& png, QString& error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("Unable to open file: %1").arg(path);
        return false;
    }
    if (file.size() > maxBytes) {
        error = QStringLiteral("%1 is larger than the %2 bytes the service accepts").arg(path).arg(maxBytes);
        return false;
    }
    png = file.readAll();
    // A file that starts with the PNG signature is sent as read, without decoding.
    if (png.startsWith("\x89PNG\r\n\x1a\n")) return true;
    QImage image;
    // Anything Qt cannot decode gets the same message as a file that cannot be opened.
    if (!image.loadFromData(png)) {
        error = QStringLiteral("Unable to open file: %1").arg(path);
        return false;
    }
    // The original bytes are dropped, and the buffer refills `png` in place with the re-encoded
    // picture.
    png.clear();
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return true;
}

// Through the engine's safe writer: a failure at any point leaves an existing file as it was.
bool writeOutput(const QString& path, const QByteArray& encoded, const QImage& image,
                 QString& error) {
    // The lowercased suffix picks the branch. No suffix or png keeps the service's bytes; any
    // other suffix is encoded by the engine's writers from the decoded QImage.
    const QString suffix = QFileInfo(path).suffix().toLower();
    try {
        if (suffix.isEmpty() || suffix == QLatin1String("png")) {
            // The service's PNG is kept byte for byte.
            kv::imaging::writeFileSafely(path, [&](const QString& temp) {
                QFile file(temp);
                // A failed open, a short write or a failed flush throws, and the catch below turns
                // that into the error text.
                if (!file.open(QIODevice::WriteOnly) || file.write(encoded) != encoded.size() ||
                    !file.flush())
                    throw kv::imaging::ImagingError(file.errorString().toStdString());
                // close can still fail while flushing, so the error state is checked again after
                // it.
                file.close();
                if (file.error() != QFileDevice::NoError)
                    throw kv::imaging::ImagingError(file.errorString().toStdString());
            });
        } else {
            // An unknown format is refused before any encoding starts.
            if (!kv::imaging::ImageIO::canWrite(path))
                throw kv::imaging::ImagingError("no writer for this file type");
            kv::imaging::ImageIO::save(kv::imaging::Bitmap::fromQImage(image), path,
                                       kv::imaging::IOParams{});
        }
    } catch (const std::exception& e) {
        // Every exception, from either branch, becomes one "Unable to write file" message carrying
        // its text.
        error = QStringLiteral("Unable to write file: %1: %2").arg(path, QString::fromUtf8(e.what()));
        return false;
    }
    return true;
}

// Everything the command line decided, plus the input bytes; the Session keeps its own copy.
struct Request {
    const Operation* op = nullptr;
    QString inPath, outPath, baseUrl;
    QByteArray png;
    QHash<QString, QString> texts; // option name -> text
    // Holds the left, up, right and down offsets, in kOffsetOptions order; each stays 0 unless
    // given.
    int offsets[4] = {0, 0, 0, 0};
    // Starts from the type's defaults. parseRequest overwrites only the times given on the command
    // line and always passes pollIntervalMs through pollInterval().
    TStabilityAILimits limits;
};

// Operations with a background prompt send the input as the subject image; every other operation
// sends it as the plain image. A text is set only for fields the operation takes, so an optional
// prompt that was not given is set as empty text.
void fillParams(const Request& r, TStableImageParams& p) {
    if (r.op->fields & BackgroundPrompt)
        p.subjectImage(r.png);
    else
        p.image(r.png);
    if (r.op->fields & Prompt) p.prompt(r.texts.value(QStringLiteral("prompt")));
    if (r.op->fields & SearchPrompt) p.searchPrompt(r.texts.value(QStringLiteral("search-prompt")));
    if (r.op->fields & SelectPrompt) p.selectPrompt(r.texts.value(QStringLiteral("select-prompt")));
    if (r.op->fields & BackgroundPrompt)
        p.backgroundPrompt(r.texts.value(QStringLiteral("background-prompt")));
    if (r.op->fields & Offsets)
        p.left(r.offsets[0]).up(r.offsets[1]).right(r.offsets[2]).down(r.offsets[3]);
    // PNG is always requested, which is what writeOutput keeps byte for byte for a .png output.
    p.outputFormat(TOutputFormat::png);
}

// Drives one request through the asynchronous client and waits for its callbacks.
class Session {
public:
    // The key comes from the environment and is empty when unset. The limits are applied to the
    // API before any request.
    explicit Session(const Request& request)
        : fRequest(request), fClient(qEnvironmentVariable("KAVELIO_API_KEY"), request.baseUrl) {
        fClient.API().setLimits(request.limits);
    }

    // Starts the operation and blocks in a local event loop until finish or fail quits it. It
    // returns 0 for a written result and 1 otherwise.
    int run() {
        const Request& r = fRequest;
        // A job's time runs from its submission.
        fJobDeadline = QDeadlineTimer(r.limits.jobTimeoutMs);
        // Capturing `r` by value copies the Request into the lambda the client calls.
        const auto fill = [r](TStableImageParams& p) { fillParams(r, p); };

        TAsynStableImage image;
        image.OnSuccess = [this](QObject*, const TStableImage& answer) { finish(answer); };
        image.OnError = [this](QObject*, const QString& message) { fail(message); };
        TAsynResults job;
        job.OnSuccess = [this](QObject*, const TResults& answer) { onJobAnswer(answer); };
        // Both callback sets share one error path, so any failure ends the loop with status 1.
        job.OnError = image.OnError;

        // The result comes back while fLoop runs, and finish or fail quit it.
        r.op->start(fClient, fill, image, job);
        fLoop.exec();
        return fExitCode;
    }

private:
    // An answer without an id, or one that already carries an image, is final and is written at
    // once. Otherwise the id is polled for with a fresh callback set, bounded by the deadline
    // taken in run.
    void onJobAnswer(const TResults& answer) {
        // The submission only names the job unless the service answered at once.
        if (answer.FId.isEmpty() || !answer.FImage.isEmpty()) {
            finish(answer);
            return;
        }
        TAsynResults done;
        done.OnSuccess = [this](QObject*, const TResults& result) { finish(result); };
        done.OnError = [this](QObject*, const QString& message) { fail(message); };
        // fJobDeadline was set before submission, so the time spent submitting counts against
        // --job-timeout.
        fClient.Results().waitForResult(answer.FId, done, fJobDeadline);
    }

    void finish(const TStableImage& answer) {
        // Nothing is written unless the answer decodes as a picture.
        QImage image;
        QByteArray encoded;
        try {
            // Decodes into `image` with at most maxImagePixels and keeps the encoded bytes for a
            // PNG output. A bad or oversized picture throws StabilityAIError, which becomes an
            // ordinary failure.
            encoded = answer.GetImageStream(&image, fRequest.limits.maxImagePixels);
        } catch (const StabilityAIError& e) {
            fail(e.message());
            return;
        }
        QString error;
        if (!writeOutput(fRequest.outPath, encoded, image, error)) {
            fail(error);
            return;
        }
        fExitCode = 0;
        fLoop.quit();
    }

    // The shared end of every failure path: print the message, set status 1, quit the loop.
    void fail(const QString& message) {
        printError(message);
        fExitCode = 1;
        fLoop.quit();
    }

    Request fRequest;
    TStabilityAI fClient;
    QDeadlineTimer fJobDeadline;
    QEventLoop fLoop;
    // Stays 1 unless finish reaches its end.
    int fExitCode = 1;
};

// QString::toInt gives false for empty text, non-digits or a value outside int.
bool parseInt(const QString& text, int& value) {
    bool ok = false;
    value = text.toInt(&ok);
    return ok;
}

// Seconds, fractions allowed, to milliseconds; false for text that is no such number or is
// below `minimum` seconds.
bool parseSeconds(const QString& text, double minimum, int& ms) {
    bool ok = false;
    const double seconds = text.toDouble(&ok);
    // The negated comparison also rejects NaN. The 24-hour cap keeps the result within int: 86400
    // s gives 86,400,000 ms. For example, "2.5" with minimum 0.001 gives 2500 ms, while "0" fails
    // there but passes the poll-seconds minimum of 0.
    if (!ok || !(seconds >= minimum) || seconds > 24 * 3600) return false;
    // Truncates toward zero, so 0.0015 s becomes 1 ms.
    ms = int(seconds * 1000);
    return true;
}

// Fills `r` from the command line; returns an error text, or nothing when the line is valid.
QString parseRequest(const QStringList& args, Request& r, bool& help) {
    QCommandLineParser parser;
    // Single-dash words are taken as long options, so -in means --in rather than -i -n.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption helpOption(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    parser.addOption(helpOption);
    const QStringList valued = {QStringLiteral("in"),
                                QStringLiteral("out"),
                                QStringLiteral("base-url"),
                                QStringLiteral("poll-seconds"),
                                QStringLiteral("timeout"),
                                QStringLiteral("job-timeout"),
                                QStringLiteral("prompt"),
                                QStringLiteral("search-prompt"),
                                QStringLiteral("select-prompt"),
                                QStringLiteral("background-prompt"),
                                QStringLiteral("left"),
                                QStringLiteral("up"),
                                QStringLiteral("right"),
                                QStringLiteral("down")};
    // Every other option takes exactly one value.
    for (const QString& name : valued)
        parser.addOption(QCommandLineOption(name, QString(), QStringLiteral("value")));
    // parse treats the first word as the program name, so one is placed before the user's words.
    if (!parser.parse(QStringList{QStringLiteral("kavelio-cli ai")} + args))
        return parser.errorText();
    help = parser.isSet(helpOption);
    // With help set nothing else is checked, so --help wins over any other error.
    if (help) return {};

    const QStringList positional = parser.positionalArguments();
    // Exactly one positional word, the operation, is allowed; a stray path given without --in also
    // counts here.
    if (positional.size() != 1) return QStringLiteral("Expected one operation");
    r.op = findOperation(positional.first());
    if (!r.op) return QStringLiteral("Unknown operation: %1").arg(positional.first());
    const QString opName = QLatin1String(r.op->name);

    if (!parser.isSet(QStringLiteral("in")) || !parser.isSet(QStringLiteral("out")))
        return QStringLiteral("--in and --out are required");
    r.inPath = parser.value(QStringLiteral("in"));
    r.outPath = parser.value(QStringLiteral("out"));
    r.baseUrl = parser.isSet(QStringLiteral("base-url"))
                    ? parser.value(QStringLiteral("base-url"))
                    : QString::fromLatin1(TStabilityAIAPI::DefaultBaseUrl);
    // A shorter pause is raised to the client's minimum rather than refused.
    if (parser.isSet(QStringLiteral("poll-seconds")) &&
        !parseSeconds(parser.value(QStringLiteral("poll-seconds")), 0, r.limits.pollIntervalMs))
        return QStringLiteral("--poll-seconds takes a number of seconds");
    // Runs whether or not the option was given, so the default pause also passes through
    // pollInterval().
    r.limits.pollIntervalMs = r.limits.pollInterval();
    // Pointers into r.limits let one loop parse both timeouts. The 0.001 minimum refuses zero and
    // negative values.
    for (const auto& [option, field] :
         {std::pair{QStringLiteral("timeout"), &r.limits.requestTimeoutMs},
          std::pair{QStringLiteral("job-timeout"), &r.limits.jobTimeoutMs}}) {
        if (parser.isSet(option) && (!parseSeconds(parser.value(option), 0.001, *field)))
            return QStringLiteral("--%1 takes a number of seconds above 0").arg(option);
    }

    // A text option that is present but not taken by the operation is an error, and one that is
    // absent but required is an error. The first such option in kTextOptions order is the one
    // reported.
    for (const TextOption& t : kTextOptions) {
        const QString option = QLatin1String(t.option);
        if (parser.isSet(option)) {
            if (!(r.op->fields & t.field))
                return QStringLiteral("--%1 does not apply to %2").arg(option, opName);
            r.texts.insert(option, parser.value(option));
        } else if (r.op->required & t.field) {
            return QStringLiteral("%1 needs --%2").arg(opName, option);
        }
    }
    // Offsets must be whole numbers, and outpaint needs at least one of them non-zero. For
    // example, --left 0 alone fails, but --left 0 --up 64 passes.
    bool anyOffset = false;
    for (int i = 0; i < 4; ++i) {
        const QString option = QLatin1String(kOffsetOptions[i]);
        if (!parser.isSet(option)) continue;
        if (!(r.op->fields & Offsets))
            return QStringLiteral("--%1 does not apply to %2").arg(option, opName);
        if (!parseInt(parser.value(option), r.offsets[i]))
            return QStringLiteral("--%1 takes a whole number").arg(option);
        anyOffset = anyOffset || r.offsets[i] != 0;
    }
    if ((r.op->fields & Offsets) && !anyOffset)
        return QStringLiteral("At least one offset value must be set.");
    return {};
}

// The module's entry point. It creates a QCoreApplication only when the host has none, then parses
// the words, reads the input and runs one Session.
int runAi(const QStringList& args) {
    // The client queues its callbacks to the application object.
    std::unique_ptr<QCoreApplication> ownApp;
    if (!QCoreApplication::instance()) {
        // QCoreApplication keeps argc and argv for its whole life. As plain locals declared after
        // ownApp they would be destroyed before it, so they are static.
        static int argc = 1;
        static char name[] = "kavelio-cli";
        static char* argv[] = {name, nullptr};
        ownApp = std::make_unique<QCoreApplication>(argc, argv);
    }

    Request request;
    bool help = false;
    const QString usageError = parseRequest(args, request, help);
    // Help goes to stdout with status 0; a usage error goes to stderr with the usage text and
    // status 1.
    if (help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (!usageError.isEmpty()) {
        printError(usageError);
        std::fputs(kUsage, stderr);
        return 1;
    }
    QString error;
    // The input is size-checked and converted before any network client is built.
    if (!readInputAsPng(request.inPath, request.limits.maxRequestBytes, request.png, error)) {
        printError(error);
        return 1;
    }
    return Session(request).run();
}

// The exported table records its own size in its header; `run` is the function runAiCommand calls.
const CliAiModule kTable{{sizeof(CliAiModule)}, runAi};

} // namespace

// Exports the table under the name cliai, which is the name the loader asks for.
KV_MODULE_ENTRY(cliai, kTable)
