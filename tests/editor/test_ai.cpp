// The Generative AI menu driven through the editor against a real HTTP server on 127.0.0.1:
// every command, the AI dialog's cards, job polling, errors, late answers, the key and presets.
#include "editor/ai/aicommands.h"
#include "editor/ai/aipresets.h"
#include "editor/ai/aiprogressdialog.h"
#include "editor/ai/apikeydialog.h"
#include "editor/app/mainmenu.h"
#include "editor/app/settingsstore.h"
#include "editor/document/versionview.h"
#include "editor/services/settings/apikeystore.h"
#include "editor/services/translation.h"
#include "editorform.h"
#include "http_test_server.h"
#include "imaging/document/version.h"
#include "scriptedprompts.h"
#include "testutil.h"
#include "waitfor.h"

#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

using namespace kv::editor;
using namespace kv::imaging;
using kv::test::HttpRequest;
using kv::test::HttpResponse;
using kv::test::HttpTestServer;
using kv::test::ScriptedPrompts;

namespace {

// Test key that SetUp stores in the keychain and gives to the client. Tests expect it in the
// authorization header after "Bearer " and never in the progress log.
const QString kKey = QStringLiteral("sk-test-4242");

// Keeps the secret in memory, and each call reports success. read returns an empty string when
// nothing is stored, while the optional still tells "nothing stored" apart from a stored blank
// key, which the value_or checks rely on.
class MemoryKeychain : public SecretStore {
public:
    std::optional<QString> stored;
    bool read(QString& key) override {
        key = stored.value_or(QString());
        return true;
    }
    bool write(const QString& key) override {
        stored = key;
        return true;
    }
    bool remove() override {
        stored.reset();
        return true;
    }
};

// Encodes the picture as PNG into out through a QBuffer opened write-only.
QByteArray pngOf(const QImage& image) {
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    image.save(&b, "PNG");
    return out;
}

// An answer picture of one colour, so a test sees it arrived in the layer.
QImage answerImage(int w, int h, QRgb c = qRgba(10, 200, 30, 255)) {
    // Format_ARGB32 so it compares equal to the output of layerImage and decodePng, which convert
    // to the same format.
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(c);
    return img;
}

// Shape of a synchronous success: base64 PNG under "image", finish_reason "SUCCESS" and a seed.
// The job results use "result" instead of "image".
HttpResponse imageAnswer(const QImage& img) {
    return HttpResponse::json(200, {{"image", QString::fromLatin1(pngOf(img).toBase64())},
                                    {"finish_reason", "SUCCESS"},
                                    {"seed", 7}});
}

// The progress log lives in Memo1, and tests compare its whole text line by line.
QString memoText(TFormAIProgress& d) { return d.Memo1->toPlainText(); }

// Fills the card as a user would and presses OK.
std::function<int(QDialog&)> answerCard(std::function<void(TFormAIProgress&)> fill) {
    // fill runs first and then OK is clicked; the dialog's own result after that click is what
    // ScriptedPrompts receives.
    return [fill](QDialog& d) {
        auto& f = dynamic_cast<TFormAIProgress&>(d);
        fill(f);
        f.btGo->click();
        return f.result();
    };
}

// The progress card: waits until `done` holds (then closes it with "Close") or until the dialog
// closes itself (the job timer).
std::function<int(QDialog&)> progressUntil(std::function<bool(TFormAIProgress&)> done) {
    return [done](QDialog& d) {
        auto& f = dynamic_cast<TFormAIProgress&>(d);
        // Before waiting, checks that the progress card is showing, OK is disabled and the close
        // button reads "Close".
        EXPECT_EQ(f.activeCard(), f.CardProgress);
        EXPECT_FALSE(f.btGo->isEnabled());
        EXPECT_EQ(f.btClose->text(), "Close");
        bool closed = false;
        // finished fires when the dialog closes itself, for example from the job timer; closed
        // tells that case apart from done becoming true.
        const auto c = QObject::connect(&f, &QDialog::finished, [&closed] { closed = true; });
        EXPECT_TRUE(kv::test::waitUntil([&] { return closed || done(f); })) << memoText(f).toStdString();
        // Disconnected before returning, because the lambda holds a reference to the local closed.
        QObject::disconnect(c);
        // Close is clicked only while the dialog is still open.
        if (!closed) f.btClose->click();
        return f.result();
    };
}

std::function<int(QDialog&)> untilLogged(const QString& text) {
    // Waits until the log contains text anywhere, then closes the card.
    return progressUntil([text](TFormAIProgress& f) { return memoText(f).contains(text); });
}

const QString kDone = QStringLiteral("Operation ended successfully");

QImage layerImage(Version* v, int index) {
    // Converts to ARGB32 so layer pixels compare equal to answerImage and decodePng whatever
    // format the bitmap uses.
    return v->image().layers.layerAs<ImageLayer>(index)->bitmap.toQImage().convertToFormat(QImage::Format_ARGB32);
}

QImage decodePng(const QByteArray& bytes) {
    QImage img;
    // Bytes that fail to load leave a null image, which never equals a real picture.
    img.loadFromData(bytes, "PNG");
    return img.convertToFormat(QImage::Format_ARGB32);
}

// Each test gets its own in-memory keychain, a temporary folder for the form, a local HTTP server
// and scripted prompts.
class AICommandsTest : public ::testing::Test {
protected:
    MemoryKeychain keychain;
    QTemporaryDir dir;
    HttpTestServer server;
    std::unique_ptr<ScriptedPrompts> prompts;
    std::unique_ptr<TQuintelMainForm> form;

    // The secret store is installed and ApiKeyStore reset before the form is built, so the form
    // starts from the stored key. The AI commands then point at the local server, with a 10000 ms
    // request timeout and a client made from the key. setCheckResultInterval replaces the 30000 ms
    // the dialog starts with.
    void SetUp() override {
        setSecretStore(&keychain);
        ApiKeyStore::instance().reset();
        keychain.stored = kKey;
        prompts = std::make_unique<ScriptedPrompts>();
        form = kv::test::makeShownEditorForm(dir);
        ai().setServiceUrl(server.baseUrl());
        TStabilityAILimits limits;
        limits.requestTimeoutMs = 10000;
        ai().setLimits(limits);
        ai().createClient(kKey);
        ai().setCheckResultInterval(60);
    }
    void TearDown() override {
        // Runs in reverse of SetUp: form first, then the prompts. The store is then uninstalled,
        // and the key store and program settings cleared, so no key or setting carries into the
        // next test.
        form.reset();
        prompts.reset();
        setSecretStore(nullptr);
        ApiKeyStore::instance().reset();
        ProgramSettings().clear();
    }

    TAICommands& ai() { return *form->aiCommands; }
    // The single progress dialog of the AI commands; its log keeps growing across shows, as the
    // job test shows.
    TFormAIProgress& dialog() { return ai().progressDialog(); }

    // A 40 x 30 picture: left half red, right half blue, with a second layer above it.
    Version* openPicture(bool withSecondLayer = false) {
        // Each call opens a new document tab and sets the pixels directly. History is then cleared
        // and modified reset, so a test's undo count and modified flag reflect only the AI
        // command.
        VersionView* view = form->newDocument("Photo", 40, 30, 0, Qt::white, 72);
        Version* v = view->version();
        Bitmap b(40, 30, PixelFormat::ie24RGB);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) b.setPixel(x, y, x < 20 ? qRgb(255, 0, 0) : qRgb(0, 0, 255));
        v->image().layers.layerAs<ImageLayer>(0)->setBitmap(b);
        // The green 6x4 layer at (5, 7) is added, then current goes back to index 0 so commands
        // target the red and blue picture.
        if (withSecondLayer) {
            auto layer = std::make_unique<ImageLayer>(kv::test::solid(6, 4, qRgb(0, 255, 0)));
            layer->posX = 5;
            layer->posY = 7;
            v->image().layers.add(std::move(layer));
            v->image().layers.setCurrentIndex(0);
        }
        v->image().history.clear();
        v->setModified(false);
        v->notifyLayers();
        return v;
    }

    // Only POSTs, so job polls made with GET do not count as uploads.
    QList<HttpRequest> posts() const {
        QList<HttpRequest> out;
        for (const HttpRequest& r : server.requests())
            if (r.method == "POST") out << r;
        return out;
    }
};

} // namespace

// ---- synchronous commands end to end -----------------------------------------------------------

TEST_F(AICommandsTest, RemoveBackgroundSendsTheLayerAndPutsTheAnswerBackAsOneUndoStep) {
    Version* v = openPicture();
    const QImage original = layerImage(v, 0);
    server.script("POST", "/v2beta/stable-image/edit/remove-background", imageAnswer(answerImage(40, 30)));
    prompts->dialogs.push_back(untilLogged(kDone));

    // trigger returns only after the progress script has seen the success line, so the request and
    // the layer change are finished here.
    ASSERT_TRUE(form->commands().trigger("ActionAI_RemoveBackground"));

    ASSERT_EQ(posts().size(), 1);
    const HttpRequest r = posts().first();
    EXPECT_EQ(r.header("authorization"), "Bearer " + kKey.toUtf8());
    EXPECT_EQ(r.partNames(), QList<QByteArray>({"image", "output_format"}));
    EXPECT_EQ(r.part("output_format")->data, "png");
    EXPECT_EQ(r.part("image")->fileName, "FileNameForHeader.png");
    // The upload is the layer's own pixels as PNG under a fixed part file name, next to
    // output_format "png".
    EXPECT_EQ(decodePng(r.part("image")->data), original);

    // The 40x30 answer replaces layer 0, and one undo step captioned "Remove the background"
    // brings the original back.
    EXPECT_EQ(layerImage(v, 0), answerImage(40, 30));
    EXPECT_TRUE(v->modified());
    EXPECT_EQ(memoText(dialog()), "Request sended. Please wait...\nOperation ended successfully");
    EXPECT_EQ(dialog().lblProgress->text(), "Remove the background...");
    ASSERT_EQ(v->image().history.undoCount(), 1);
    EXPECT_EQ(v->image().history.undoCaption(0), "Remove the background");
    v->undo();
    EXPECT_EQ(layerImage(v, 0), original);
}

// Every command: the card it asks with, the operation and the fields it sends.
TEST_F(AICommandsTest, EachCommandAsksOnItsCardAndSendsItsOperationWithItsFields) {
    using Fields = QList<QPair<QByteArray, QByteArray>>;
    // card returns the widget the command has to show, or is null for a command that asks nothing
    // (Erase), in which case only the progress script is queued. fields lists the parts expected
    // besides the image and output_format.
    const struct Case {
        const char* action;
        const char* path;
        std::function<QWidget*(TFormAIProgress&)> card; // null: no question
        std::function<void(TFormAIProgress&)> fill;
        Fields fields;                                   // besides image and output_format
        const char* imageField;
    } cases[] = {
        {"ActionAI_Replace", "/v2beta/stable-image/edit/inpaint", [](TFormAIProgress& f) { return f.CardReplaceSelection; },
         [](TFormAIProgress& f) { f.Memo6->setPlainText("a wooden boat"); }, {{"prompt", "a wooden boat\r\n"}}, "image"},
        {"ActionAI_ReplaceByDescription", "/v2beta/stable-image/edit/search-and-replace",
         [](TFormAIProgress& f) { return f.CardReplaceByDescription; },
         [](TFormAIProgress& f) {
             // Text typed in the memos reaches the service with every line ending in CR LF, so
             // "Church\nwith a red roof" is sent as "Church\r\nwith a red roof\r\n".
             f.Memo4->setPlainText("Lighthouse");
             f.Memo5->setPlainText("Church\nwith a red roof");
         },
         {{"search_prompt", "Lighthouse\r\n"}, {"prompt", "Church\r\nwith a red roof\r\n"}}, "image"},
        {"ActionAI_Recolor", "/v2beta/stable-image/edit/search-and-recolor", [](TFormAIProgress& f) { return f.CardRecolor; },
         [](TFormAIProgress& f) {
             f.Memo2->setPlainText("Car");
             f.Memo3->setPlainText("Car in pink");
         },
         {{"select_prompt", "Car\r\n"}, {"prompt", "Car in pink\r\n"}}, "image"},
        {"ActionAI_Outpaint", "/v2beta/stable-image/edit/outpaint", [](TFormAIProgress& f) { return f.CardOutpaint; },
         [](TFormAIProgress& f) {
             // Outpaint edits left empty are sent as "0", so only left 3 and down 12 carry values.
             f.edLeft->setText("3");
             f.edBottom->setText("12");
         },
         {{"left", "3"}, {"up", "0"}, {"right", "0"}, {"down", "12"}}, "image"},
        {"ActionAI_Upscale", "/v2beta/stable-image/upscale/conservative", [](TFormAIProgress& f) { return f.CardUpscale; },
         [](TFormAIProgress& f) {
             // Index 0 goes to the conservative upscale with a prompt. Index 2 goes to the fast
             // one, which hides the prompt panel and sends no prompt field.
             f.ComboBox1->setCurrentIndex(0);
             f.Memo8->setPlainText("A harbour");
         },
         {{"prompt", "A harbour\r\n"}}, "image"},
        {"ActionAI_Upscale", "/v2beta/stable-image/upscale/fast", [](TFormAIProgress& f) { return f.CardUpscale; },
         [](TFormAIProgress& f) {
             f.ComboBox1->setCurrentIndex(2);
             EXPECT_TRUE(f.Panel3->isHidden());
         },
         {}, "image"},
        {"ActionAI_Erase", "/v2beta/stable-image/edit/erase", nullptr, nullptr, {}, "image"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.action) + " " + c.path);
        Version* v = openPicture();
        // A 5x5 selection is set in every case because Erase and Replace refuse to run without
        // one.
        v->image().selection.selectRect(QSize(40, 30), QRect(2, 2, 5, 5));
        const int before = posts().size();
        server.script("POST", c.path, imageAnswer(answerImage(64, 48)));
        if (c.card)
            prompts->dialogs.push_back(answerCard([c](TFormAIProgress& f) {
                // On a question card the close button reads "Cancel", unlike the "Close" of the
                // progress card.
                EXPECT_EQ(f.activeCard(), c.card(f));
                EXPECT_EQ(f.btClose->text(), "Cancel");
                c.fill(f);
            }));
        prompts->dialogs.push_back(untilLogged(kDone));

        ASSERT_TRUE(form->commands().trigger(c.action));

        ASSERT_EQ(posts().size(), before + 1);
        const HttpRequest r = posts().last();
        EXPECT_EQ(r.path(), c.path);
        QList<QByteArray> expectedNames{c.imageField, "output_format"};
        for (const auto& [name, value] : c.fields) {
            expectedNames << name;
            ASSERT_TRUE(r.part(name)) << name.constData();
            EXPECT_EQ(r.part(name)->data, value) << name.constData();
        }
        // Part names are sorted on both sides, so order does not matter, but an extra or missing
        // part still fails.
        QList<QByteArray> sent = r.partNames();
        std::sort(sent.begin(), sent.end());
        std::sort(expectedNames.begin(), expectedNames.end());
        EXPECT_EQ(sent, expectedNames);
        // The 64x48 answer replaces the 40x30 layer, so the layer takes the answer's size.
        EXPECT_EQ(layerImage(v, 0), answerImage(64, 48));
        ASSERT_EQ(v->image().history.undoCount(), 1);
        // The undo caption is the text of the menu action that was triggered.
        EXPECT_EQ(v->image().history.undoCaption(0), form->commands().action(c.action)->text());
        // Every queued dialog was shown, and none is left for the next case.
        EXPECT_TRUE(prompts->dialogs.empty());
    }
    EXPECT_TRUE(prompts->asked.empty()) << "no warning on the way";
}

// A layer shown at twice its pixel size: Erase and Remove the background send its own pixels,
// the others what is shown.
TEST_F(AICommandsTest, OnlyEraseAndRemoveBackgroundSendAScaledLayersOwnPixels) {
    const struct {
        const char* action;
        const char* path;
        std::function<void(TFormAIProgress&)> fill; // null: no question
        QSize sent;
    } cases[] = {
        {"ActionAI_RemoveBackground", "/v2beta/stable-image/edit/remove-background", nullptr, {40, 30}},
        {"ActionAI_Erase", "/v2beta/stable-image/edit/erase", nullptr, {40, 30}},
        {"ActionAI_Recolor", "/v2beta/stable-image/edit/search-and-recolor",
         [](TFormAIProgress& f) {
             f.Memo2->setPlainText("Wall");
             f.Memo3->setPlainText("Wall in green");
         },
         {80, 60}},
        {"ActionAI_Upscale", "/v2beta/stable-image/upscale/fast", [](TFormAIProgress& f) { f.ComboBox1->setCurrentIndex(2); },
         {80, 60}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        Version* v = openPicture();
        auto* layer = v->image().layers.layerAs<ImageLayer>(0);
        // The bitmap stays 40x30 while the layer is shown at 80x60. Erase and Remove background
        // must upload the 40x30 pixels; Recolor and Upscale must upload the 80x60 shown size.
        layer->width = 80;
        layer->height = 60;
        v->image().selection.selectRect(QSize(80, 60), QRect(0, 0, 10, 10));
        server.script("POST", c.path, imageAnswer(answerImage(8, 8)));
        if (c.fill) prompts->dialogs.push_back(answerCard(c.fill));
        prompts->dialogs.push_back(untilLogged(kDone));
        const int before = posts().size();
        ASSERT_TRUE(form->commands().trigger(c.action));
        ASSERT_EQ(posts().size(), before + 1);
        const QImage sent = decodePng(posts().last().part("image")->data);
        EXPECT_EQ(sent.size(), c.sent);
        // Erase clears the selected pixels before uploading, so only its picture shows where the
        // canvas selection lands in layer pixels.
        if (QString(c.action) == "ActionAI_Erase") {
            // The selection covers canvas 0..9, which is layer pixels 0..4 at this scale.
            EXPECT_EQ(qAlpha(sent.pixel(4, 4)), 0);
            EXPECT_EQ(qAlpha(sent.pixel(5, 5)), 255);
        }
    }
}

TEST_F(AICommandsTest, EraseSendsTheSelectedPixelsTransparentAndRemovesTheSelection) {
    Version* v = openPicture();
    const QImage original = layerImage(v, 0);
    v->image().selection.selectRect(QSize(40, 30), QRect(10, 5, 20, 10));
    server.script("POST", "/v2beta/stable-image/edit/erase", imageAnswer(answerImage(40, 30)));
    prompts->dialogs.push_back(untilLogged(kDone));

    ASSERT_TRUE(form->commands().trigger("ActionAI_Erase"));

    ASSERT_EQ(posts().size(), 1);
    const QImage sent = decodePng(posts().first().part("image")->data);
    ASSERT_EQ(sent.size(), QSize(40, 30));
    // Every pixel is checked. Inside the 20x10 rectangle at (10, 5) alpha is 0. Outside it alpha
    // is 255 and the original colour remains, so only the selection was cleared.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            const bool inside = QRect(10, 5, 20, 10).contains(x, y);
            ASSERT_EQ(qAlpha(sent.pixel(x, y)), inside ? 0 : 255) << x << "," << y;
            if (!inside) {
                ASSERT_EQ(sent.pixel(x, y), original.pixel(x, y)) << x << "," << y;
            }
        }
    // The selection is gone once the command finishes.
    EXPECT_TRUE(v->image().selection.isEmpty());
    // One step takes back the deletion, the selection and the answer.
    ASSERT_EQ(v->image().history.undoCount(), 1);
    v->undo();
    EXPECT_EQ(layerImage(v, 0), original);
    EXPECT_EQ(v->image().selection.bounds(), QRect(10, 5, 20, 10));
}

TEST_F(AICommandsTest, EraseAndReplaceWithoutASelectionWarnAndSendNothing) {
    // Without a selection, both commands stop at a warning answered with mrOk: no request is made,
    // the layer is unchanged and history stays empty.
    for (const char* action : {"ActionAI_Erase", "ActionAI_Replace"}) {
        SCOPED_TRACE(action);
        Version* v = openPicture();
        const QImage original = layerImage(v, 0);
        prompts->asked.clear();
        prompts->answers = {mrOk};
        ASSERT_TRUE(form->commands().trigger(action));
        ASSERT_EQ(prompts->asked.size(), 1u);
        EXPECT_EQ(prompts->asked[0].text, "Please select some area on image, then run again this operation.");
        EXPECT_EQ(server.requestCount(), 0);
        EXPECT_EQ(layerImage(v, 0), original);
        EXPECT_FALSE(v->image().history.canUndo());
    }
}

TEST_F(AICommandsTest, CancelledReplaceLeavesTheAreaDeletedAndUndoable) {
    // Closing the Replace card does not restore the cleared 4x4 corner: (1, 1) inside is
    // transparent and (5, 5) outside is opaque. No request is sent, and the clearing stands as its
    // own undo step.
    Version* v = openPicture();
    const QImage original = layerImage(v, 0);
    v->image().selection.selectRect(QSize(40, 30), QRect(0, 0, 4, 4));
    prompts->dialogs.push_back([](QDialog& d) {
        auto& f = dynamic_cast<TFormAIProgress&>(d);
        EXPECT_EQ(f.activeCard(), f.CardReplaceSelection);
        f.btClose->click();
        return f.result();
    });
    ASSERT_TRUE(form->commands().trigger("ActionAI_Replace"));
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_EQ(qAlpha(layerImage(v, 0).pixel(1, 1)), 0);
    EXPECT_EQ(qAlpha(layerImage(v, 0).pixel(5, 5)), 255);
    ASSERT_TRUE(v->image().history.canUndo());
    v->undo();
    EXPECT_EQ(layerImage(v, 0), original);
}

// ---- the dialog's checks ------------------------------------------------------------------------

TEST_F(AICommandsTest, OkRefusesIncompleteCardsWithTheirWarningAndStaysOpen) {
    // Outpaint has every offset empty, and Recolor and Replace by description each fill only one
    // of their two memos. Replace background has only spaces and a line break, which counts as
    // empty.
    const struct {
        const char* action;
        std::function<void(TFormAIProgress&)> fill;
        const char* warning;
    } cases[] = {
        {"ActionAI_Outpaint", [](TFormAIProgress&) {}, "At least one offset value must be set."},
        {"ActionAI_Recolor", [](TFormAIProgress& f) { f.Memo2->setPlainText("Sky"); }, "Both text fields must be filled in."},
        {"ActionAI_ReplaceByDescription", [](TFormAIProgress& f) { f.Memo5->setPlainText("Church"); },
         "Both text fields must be filled in."},
        {"ActionAI_ReplaceBackground", [](TFormAIProgress& f) { f.Memo7->setPlainText("  \n "); },
         "The text field must be filled in."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        Version* v = openPicture();
        prompts->asked.clear();
        prompts->answers = {mrOk};
        bool stayed = false;
        prompts->dialogs.push_back([&](QDialog& d) {
            auto& f = dynamic_cast<TFormAIProgress&>(d);
            c.fill(f);
            bool closed = false;
            const auto conn = QObject::connect(&f, &QDialog::finished, [&closed] { closed = true; });
            f.btGo->click();
            QObject::disconnect(conn);
            // stayed needs the dialog still open with tag 0 after OK; Close then ends it. Each
            // case expects exactly one warning with its text, no request and no history entry.
            stayed = !closed && f.tag == 0;
            f.btClose->click();
            return f.result();
        });
        ASSERT_TRUE(form->commands().trigger(c.action));
        EXPECT_TRUE(stayed);
        ASSERT_EQ(prompts->asked.size(), 1u);
        EXPECT_EQ(prompts->asked[0].text, c.warning);
        EXPECT_EQ(server.requestCount(), 0);
        EXPECT_FALSE(v->image().history.canUndo());
    }
}

TEST_F(AICommandsTest, OutpaintPreviewGrowsTheCanvasLiveAndCancelRestoresIt) {
    Version* v = openPicture(true);
    const QImage original = layerImage(v, 0);
    prompts->dialogs.push_back([&](QDialog& d) {
        auto& f = dynamic_cast<TFormAIProgress&>(d);
        EXPECT_EQ(f.edLeft->text(), "0");
        f.edLeft->setText("10");
        f.edTop->setText("4");
        f.edRight->setText("6");
        // Offsets 10, 4 and 6, with bottom empty, grow the canvas live to 40 + 10 + 6 = 56 by 30 +
        // 4 = 34. The old (0, 0) is now at (10, 4), and the new border is white like the document.
        EXPECT_EQ(v->image().layers.canvasSize(), QSize(56, 34));
        const QImage grown = layerImage(v, 0);
        EXPECT_EQ(grown.pixel(0, 0), qRgb(255, 255, 255)) << "new area opaque in the fill colour";
        EXPECT_EQ(grown.pixel(10, 4), original.pixel(0, 0));
        // Layer 1 shifts by the left and top offsets, from (5, 7) to (15, 11), so it keeps its
        // place on the picture.
        EXPECT_EQ(v->image().layers.layer(1).posX, 15) << "the layer keeps its place on the picture";
        EXPECT_EQ(v->image().layers.layer(1).posY, 11);
        // -5 disables OK and leaves the canvas at the last valid size; top 1 then gives 30 + 1 =
        // 31 rows.
        f.edTop->setText("-5");
        EXPECT_FALSE(f.btGo->isEnabled());
        EXPECT_EQ(v->image().layers.canvasSize(), QSize(56, 34)) << "an invalid value changes nothing";
        f.edTop->setText("1");
        EXPECT_TRUE(f.btGo->isEnabled());
        EXPECT_EQ(v->image().layers.canvasSize(), QSize(56, 31)) << "a smaller offset shrinks back";
        f.btClose->click();
        return f.result();
    });
    ASSERT_TRUE(form->commands().trigger("ActionAI_Outpaint"));
    // After Close the canvas, the pixels and the layer's position are as before, with no request
    // and no history entry.
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_EQ(v->image().layers.canvasSize(), QSize(40, 30));
    EXPECT_EQ(layerImage(v, 0), original);
    EXPECT_EQ(v->image().layers.layer(1).posX, 5);
    EXPECT_EQ(v->image().layers.layer(1).posY, 7);
    EXPECT_FALSE(v->image().history.canUndo());
}

TEST_F(AICommandsTest, ConfirmedOutpaintKeepsTheGrownCanvasAndOneUndoStepTakesItBack) {
    Version* v = openPicture(true);
    server.script("POST", "/v2beta/stable-image/edit/outpaint", imageAnswer(answerImage(48, 30)));
    prompts->dialogs.push_back(answerCard([](TFormAIProgress& f) { f.edLeft->setText("8"); }));
    prompts->dialogs.push_back(untilLogged(kDone));
    ASSERT_TRUE(form->commands().trigger("ActionAI_Outpaint"));
    // The service gets the original picture and the offsets; the canvas already has the room.
    EXPECT_EQ(decodePng(posts().first().part("image")->data).size(), QSize(40, 30));
    EXPECT_EQ(v->image().layers.canvasSize(), QSize(48, 30));
    EXPECT_EQ(v->image().layers.layer(1).posX, 13);
    v->undo();
    EXPECT_EQ(v->image().layers.canvasSize(), QSize(40, 30));
    EXPECT_EQ(v->image().layers.layer(1).posX, 5);
}

// ---- jobs ---------------------------------------------------------------------------------------

TEST_F(AICommandsTest, JobsArePolledUntilTheirResultArrives) {
    const struct {
        const char* path;
        std::function<void(TFormAIProgress&)> fill;
        const char* imageField;
    } cases[] = {
        {"/v2beta/stable-image/upscale/creative",
         [](TFormAIProgress& f) {
             f.ComboBox1->setCurrentIndex(1);
             f.Memo8->setPlainText("An old harbour");
         },
         "image"},
        {"/v2beta/stable-image/edit/replace-background-and-relight",
         [](TFormAIProgress& f) { f.Memo7->setPlainText("A beach at noon"); }, "subject_image"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const QString id = QStringLiteral("job-%1").arg(++n);
        const QByteArray results = "/v2beta/results/" + id.toUtf8();
        Version* v = openPicture();
        // Each job is scripted in three steps. The POST answers only an id. A first GET on the
        // results path answers 202 in-progress. A second GET answers 200 with the picture under
        // "result".
        server.script("POST", c.path, HttpResponse::json(200, {{"id", id}}));
        server.script("GET", results, HttpResponse::json(202, {{"id", id}, {"status", "in-progress"}}));
        server.script("GET", results,
                      HttpResponse::json(200, {{"result", QString::fromLatin1(pngOf(answerImage(80, 60)).toBase64())},
                                               {"finish_reason", "SUCCESS"}}));
        const QString inProgress = QStringLiteral("Operation in progress. Checking the result in 30 seconds...");
        QStringList logs;
        // Wraps a dialog script and records the log text after that script has run.
        auto keepLog = [&logs](std::function<int(QDialog&)> inner) {
            return [&logs, inner](QDialog& d) {
                const int r = inner(d);
                logs << dynamic_cast<TFormAIProgress&>(d).Memo1->toPlainText();
                return r;
            };
        };
        // Four dialogs are queued in order: the card, then two progress shows closed by the job
        // timer (their done never holds), then a last show that waits for success.
        prompts->dialogs.push_back(answerCard(c.fill));
        // The timer closes the dialog after the job's id came, and again after "in progress".
        prompts->dialogs.push_back(keepLog(progressUntil([](TFormAIProgress&) { return false; })));
        prompts->dialogs.push_back(keepLog(progressUntil([](TFormAIProgress&) { return false; })));
        prompts->dialogs.push_back(keepLog(untilLogged(kDone)));

        const int before = server.requestCount();
        // Upscale reaches the creative path because the card picks index 1.
        ASSERT_TRUE(form->commands().trigger(c.path == QLatin1String("/v2beta/stable-image/upscale/creative")
                                                 ? "ActionAI_Upscale"
                                                 : "ActionAI_ReplaceBackground"));
        EXPECT_TRUE(prompts->dialogs.empty());
        const QList<HttpRequest> all = server.requests().mid(before);
        // Exactly three requests: the POST and two GETs on the same results path, each carrying
        // the bearer key.
        ASSERT_EQ(all.size(), 3);
        EXPECT_EQ(all[0].path(), c.path);
        EXPECT_TRUE(all[0].part(c.imageField));
        EXPECT_EQ(all[1].method, "GET");
        EXPECT_EQ(all[1].path(), results);
        EXPECT_EQ(all[2].path(), results);
        EXPECT_EQ(all[1].header("authorization"), "Bearer " + kKey.toUtf8());
        const QString sended = QStringLiteral("Request sended. Please wait...");
        // The log grows across shows, and each show adds "Request sended. Please wait...". After
        // the second show it holds two of those plus the in-progress line; at the end it also has
        // a third one and the success line.
        ASSERT_EQ(logs.size(), 3);
        EXPECT_EQ(logs[0], sended);
        EXPECT_EQ(logs[1], QStringList({sended, sended, inProgress}).join('\n'));
        EXPECT_EQ(logs[2], QStringList({sended, sended, inProgress, sended, kDone}).join('\n'));
        EXPECT_EQ(layerImage(v, 0), answerImage(80, 60));
        EXPECT_EQ(v->image().history.undoCount(), 1);
        EXPECT_EQ(dialog().lblProgress->text(), n == 1 ? "Upscale..." : "Replace background...");
        // Once the result is in, the check timer is stopped.
        EXPECT_FALSE(dialog().TimerCheckResult->isActive()) << "nothing left to poll";
    }
}

TEST(AIDialog, ChecksJobsEveryThirtySecondsUnlessTold) {
    // A fresh dialog starts with a 30000 ms check interval and the timer stopped.
    TFormAIProgress d;
    EXPECT_EQ(d.TimerCheckResult->interval(), 30000);
    EXPECT_FALSE(d.TimerCheckResult->isActive());
}

// ---- failures -----------------------------------------------------------------------------------

TEST_F(AICommandsTest, ServiceErrorsAreLoggedTheLayerStaysAndTheUndoStepRemains) {
    // The log shows "error (", the code, ") - type ", the error type, a CR LF, and then the
    // messages joined by line breaks.
    const struct {
        HttpResponse answer;
        const char* logged;
    } cases[] = {
        {HttpResponse::error(401, "unauthorized", {"Missing or invalid API key"}),
         "error (401) - type unauthorized\r\nMissing or invalid API key"},
        {HttpResponse::error(500, "internal_error", {"Something broke", "Try later"}),
         "error (500) - type internal_error\r\nSomething broke\nTry later"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logged);
        Version* v = openPicture();
        const QImage original = layerImage(v, 0);
        server.script("POST", "/v2beta/stable-image/edit/remove-background", c.answer);
        // Waits for "error (" instead of the success line.
        prompts->dialogs.push_back(untilLogged(QStringLiteral("error (")));
        ASSERT_TRUE(form->commands().trigger("ActionAI_RemoveBackground"));
        // The memo shows the text as lines; the service's CR LF becomes one line break.
        QString expected = QString::fromUtf8(c.logged);
        expected.replace("\r\n", "\n");
        EXPECT_EQ(memoText(dialog()), "Request sended. Please wait...\n" + expected);
        // The layer is unchanged, but canUndo and modified stay true, so the undo step made for
        // the command remains after the error. The key must not show up in the log.
        EXPECT_EQ(layerImage(v, 0), original);
        EXPECT_TRUE(v->image().history.canUndo());
        EXPECT_TRUE(v->modified());
        EXPECT_FALSE(memoText(dialog()).contains(kKey));
    }
}

TEST_F(AICommandsTest, AnAnswerAfterTheDialogClosedStillReplacesTheLayer) {
    Version* v = openPicture();
    HttpResponse slow = imageAnswer(answerImage(40, 30));
    // dripMs slows the answer so that it is still arriving when the progress script closes the
    // dialog at once. trigger returns before the layer changes, and waitUntil then sees the answer
    // land.
    slow.dripMs = 2;
    server.script("POST", "/v2beta/stable-image/edit/remove-background", slow);
    prompts->dialogs.push_back(progressUntil([](TFormAIProgress&) { return true; })); // closed at once
    ASSERT_TRUE(form->commands().trigger("ActionAI_RemoveBackground"));
    EXPECT_NE(layerImage(v, 0), answerImage(40, 30));
    ASSERT_TRUE(kv::test::waitUntil([&] { return layerImage(v, 0) == answerImage(40, 30); }));
}

TEST_F(AICommandsTest, LateAnswersForAClosedTabOrARemovedLayerAreDropped) {
    for (const bool closeTab : {true, false}) {
        SCOPED_TRACE(closeTab ? "tab closed" : "layer removed");
        // Two documents are open, and the target is the second, with current layer 1, the green
        // one. The QPointer becomes null once the target Version is destroyed.
        Version* other = openPicture();
        const QImage otherBefore = layerImage(other, 0);
        Version* v = openPicture(true);
        v->image().layers.setCurrentIndex(1);
        QPointer<Version> target(v);
        HttpResponse slow = imageAnswer(answerImage(40, 30));
        slow.dripMs = 3;
        server.script("POST", "/v2beta/stable-image/edit/remove-background", slow);
        prompts->dialogs.push_back(progressUntil([](TFormAIProgress&) { return true; }));
        ASSERT_TRUE(form->commands().trigger("ActionAI_RemoveBackground"));
        // The sender of this request; its droppedAnswers counts answers it discarded.
        TVCLStabilitySender* receiver = mostRecentSender();
        ASSERT_TRUE(receiver);
        if (closeTab) {
            // mrNo answers the save question, so the tab closes without saving.
            prompts->answers = {mrNo}; // "Save changes?"
            ASSERT_TRUE(form->commands().trigger("ActionClose"));
            ASSERT_TRUE(kv::test::waitUntil([&] { return !target; })) << "the version goes with its tab";
        } else {
            // Removing layer 1 takes away the layer the request was made for.
            v->edit("Delete layer", [](Image& img) { img.layers.remove(1); });
        }
        // The answer is dropped exactly once. The other document's layer stays as it was. If the
        // target still exists, it has only its first layer, and that layer does not hold the
        // answer.
        ASSERT_TRUE(kv::test::waitUntil([&] { return receiver->droppedAnswers() == 1; }));
        EXPECT_EQ(layerImage(other, 0), otherBefore) << "never loaded into another image";
        if (target) {
            ASSERT_EQ(target->image().layers.count(), 1);
            EXPECT_NE(layerImage(target, 0), answerImage(40, 30));
        }
        EXPECT_TRUE(memoText(dialog()).contains("the answer was dropped"));
    }
}

// ---- the upload ---------------------------------------------------------------------------------

// PNG chunk types of a file, in order.
QList<QByteArray> pngChunks(const QByteArray& png) {
    // Walks the PNG chunk list. It skips the 8-byte signature, reads each chunk's 4-byte
    // big-endian length, takes the 4-byte type after it, and jumps 12 + length bytes (length,
    // type, data, CRC). For example, a 13-byte IHDR at offset 8 moves the walk to 33. The loop
    // stops when fewer than 8 bytes remain for a chunk header.
    QList<QByteArray> types;
    for (qsizetype at = 8; at + 8 <= png.size();) {
        const quint32 len = (quint8(png[at]) << 24) | (quint8(png[at + 1]) << 16) | (quint8(png[at + 2]) << 8) |
                            quint8(png[at + 3]);
        types << png.mid(at + 4, 4);
        at += 12 + qsizetype(len);
    }
    return types;
}

TEST_F(AICommandsTest, TheUploadHoldsOnlyPixelsNothingOfThePhotoFile) {
    // A camera JPEG from the fixtures is uploaded. The PNG must decode to the layer's pixels and
    // hold only the listed chunk types. The body must contain neither the file's name, its folder
    // path, the Exif marker nor the camera maker text.
    const QString photo = kv::test::testFixturesDir() + "/photos/cameras/DSCN0010.jpg";
    VersionView* view = form->openDocument(photo, 0);
    ASSERT_TRUE(view);
    Version* v = view->version();
    const QImage pixels = layerImage(v, 0);
    server.script("POST", "/v2beta/stable-image/edit/remove-background", imageAnswer(answerImage(8, 8)));
    prompts->dialogs.push_back(untilLogged(kDone));
    ASSERT_TRUE(form->commands().trigger("ActionAI_RemoveBackground"));
    ASSERT_EQ(posts().size(), 1);
    const HttpRequest r = posts().first();
    const QByteArray png = r.part("image")->data;
    EXPECT_EQ(decodePng(png), pixels);
    for (const QByteArray& type : pngChunks(png))
        EXPECT_TRUE(QList<QByteArray>({"IHDR", "IDAT", "IEND", "pHYs", "sBIT", "gAMA", "sRGB"}).contains(type))
            << "unexpected chunk " << type.constData();
    EXPECT_FALSE(r.body.contains("DSCN0010"));
    EXPECT_FALSE(r.body.contains("NIKON"));
    EXPECT_FALSE(r.body.contains("Exif"));
    EXPECT_FALSE(r.body.contains(QFileInfo(photo).absolutePath().toUtf8()));
}

// ---- the key ------------------------------------------------------------------------------------

TEST_F(AICommandsTest, WithoutAKeyEveryCommandAsksForOneAndABlankKeyCreatesNoClient) {
    // The stored key, the key store and the client are all blanked, so no command has a client.
    keychain.stored = QString();
    ApiKeyStore::instance().setKey(QString());
    ai().createClient(QString());
    ASSERT_FALSE(ai().client());
    Version* v = openPicture();
    v->image().selection.selectRect(QSize(40, 30), QRect(0, 0, 5, 5));
    for (const char* action : {"ActionAI_Erase", "ActionAI_Replace", "ActionAI_ReplaceByDescription", "ActionAI_Recolor",
                               "ActionAI_RemoveBackground", "ActionAI_ReplaceBackground", "ActionAI_Outpaint",
                               "ActionAI_Upscale"}) {
        SCOPED_TRACE(action);
        prompts->asked.clear();
        prompts->answers = {mrOk};
        // The key dialog comes, and the user confirms blanks.
        prompts->dialogs.push_back([](QDialog& d) {
            auto& k = dynamic_cast<TFormAPIKey&>(d);
            k.Edit1->setText("   ");
            k.btGo->click();
            return k.result();
        });
        ASSERT_TRUE(form->commands().trigger(action));
        ASSERT_EQ(prompts->asked.size(), 1u);
        EXPECT_EQ(prompts->asked[0].text, "You need to set API key before to use AI functions.");
        EXPECT_TRUE(prompts->dialogs.empty());
        EXPECT_EQ(keychain.stored.value_or("?"), "   ") << "stored as typed";
        EXPECT_FALSE(ai().client());
    }
    EXPECT_EQ(server.requestCount(), 0);
    // The selection is still there, so neither Erase nor Replace cleared anything before asking
    // for a key.
    EXPECT_FALSE(v->image().selection.isEmpty()) << "nothing was deleted";
}

TEST_F(AICommandsTest, TheKeyDialogStoresTheKeyInTheKeychainNotInTheSettings) {
    // The key dialog opens filled with the current key and shows the account address label. The
    // new key is stored and given to the client with its surrounding spaces. Every program setting
    // is then scanned to be sure the key appears in none of them.
    prompts->dialogs.push_back([](QDialog& d) {
        auto& k = dynamic_cast<TFormAPIKey&>(d);
        EXPECT_EQ(k.Edit1->text(), kKey) << "prefilled with the current key";
        EXPECT_EQ(k.lblURL->text(), TFormAPIKey::kAccountUrl);
        k.Edit1->setText(" sk-new ");
        k.btGo->click();
        return k.result();
    });
    ASSERT_TRUE(form->commands().trigger("ActionAI_APIKey"));
    EXPECT_EQ(keychain.stored.value_or(""), " sk-new ");
    ASSERT_TRUE(ai().client());
    EXPECT_EQ(ai().client()->API().token(), " sk-new ") << "the client gets the key as typed";
    ProgramSettings s;
    for (const QString& k : s.allKeys()) EXPECT_FALSE(s.value(k).toString().contains("sk-new")) << k.toStdString();

    // Cancel keeps everything.
    prompts->dialogs.push_back([](QDialog& d) {
        auto& k = dynamic_cast<TFormAPIKey&>(d);
        k.Edit1->setText("other");
        k.btClose->click();
        return k.result();
    });
    ASSERT_TRUE(form->commands().trigger("ActionAI_APIKey"));
    EXPECT_EQ(keychain.stored.value_or(""), " sk-new ");
}

TEST_F(AICommandsTest, TheClientIsMadeFromTheStoredKeyWhenFirstNeeded) {
    // The fixture's form was built while a key was stored, so it has a client. A new form built
    // when the keychain holds only two spaces has none.
    EXPECT_TRUE(form->aiCommands->client());
    form.reset();
    keychain.stored = QString("  ");
    ApiKeyStore::instance().reset();
    form = kv::test::makeEditorForm(dir);
    EXPECT_FALSE(form->aiCommands->client());
}

// ---- presets ------------------------------------------------------------------------------------

namespace {
// The preset submenu hangs off the action named ActionAI_ApplyPreset0.
QMenu* presetMenu(TQuintelMainForm& f) { return runtimeSubmenu(f, "ActionAI_ApplyPreset0"); }

// Only entries with a submenu count, so the separator and the editor item are skipped.
QStringList categoriesIn(QMenu* menu) {
    QStringList out;
    for (QAction* a : menu->actions())
        if (a->menu()) out << a->text();
    return out;
}

// Returns null when no submenu entry has that text.
QMenu* category(QMenu* menu, const QString& name) {
    for (QAction* a : menu->actions())
        if (a->menu() && a->text() == name) return a->menu();
    return nullptr;
}

QStringList names(const TFormAIPresetsEditor& e) {
    QStringList out;
    for (int i = 0; i < e.lbPresetNames->count(); ++i) out << e.lbPresetNames->item(i)->text();
    return out;
}

// A missing name fails the test but still calls setCurrentRow(-1), which clears the list's current
// row.
void select(TFormAIPresetsEditor& e, const QString& name) {
    const int row = int(names(e).indexOf(name));
    EXPECT_GE(row, 0) << name.toStdString();
    e.lbPresetNames->setCurrentRow(row);
}

// The ASSERT only returns from writeFile, so the calling test goes on after a failed open.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}
} // namespace

TEST_F(AICommandsTest, ShippedPresetsAreCopiedOnFirstStartAndListedInTheMenu) {
    // After the fixture's first start, the preset folder already holds the shipped category files.
    // The menu lists at least these six categories, Sky has at least three presets, and the last
    // two entries are a separator and the editor item with its Tag property.
    const QString folder = ai().presetFolder();
    EXPECT_TRUE(QFile::exists(folder + "/Sky.txt"));
    const QStringList cats = categoriesIn(presetMenu(*form));
    for (const char* c : {"Car", "Dress", "Eyes", "Hair", "Sky", "Wall"}) EXPECT_TRUE(cats.contains(c)) << c;
    QMenu* sky = category(presetMenu(*form), "Sky");
    ASSERT_TRUE(sky);
    EXPECT_GE(sky->actions().size(), 3);
    // The menu ends with the editor.
    const QList<QAction*> items = presetMenu(*form)->actions();
    ASSERT_GE(items.size(), 2);
    EXPECT_TRUE(items[items.size() - 2]->isSeparator());
    EXPECT_EQ(items.last()->text(), "Edit Presets...");
    EXPECT_EQ(items.last()->property("Tag").toInt(), 10001);
}

TEST_F(AICommandsTest, BlankLinesGiveNoCommandAndEmptyFilesNoCategory) {
    const QString folder = ai().presetFolder();
    // The folder is emptied and refilled with Boat (with a blank line among its presets), an empty
    // file, a file of blank lines, a directory whose name ends in .txt, and a UTF-16 file.
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    writeFile(folder + "/Boat.txt", "Red boat\r\n   \r\nBlue boat\r\n");
    writeFile(folder + "/Empty.txt", "");
    writeFile(folder + "/Blank.txt", " \r\n\r\n");
    QDir().mkpath(folder + "/Folder.txt");
    {
        QFile f(folder + "/Utf16.txt");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        const QString text = QStringLiteral("Apple in gr\u00fcn\r\n");
        // FF FE is the UTF-16 little-endian byte order mark; the text follows as raw UTF-16 code
        // units.
        f.write("\xFF\xFE", 2);
        f.write(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    }
    // Rebuilds the menu from the folder. Only Boat and Utf16 become categories; the empty file,
    // the blank file and the directory give none.
    ai().UpdateAIPresetsListInMenu();
    EXPECT_EQ(categoriesIn(presetMenu(*form)), QStringList({"Boat", "Utf16"}));
    QMenu* boat = category(presetMenu(*form), "Boat");
    ASSERT_TRUE(boat);
    QStringList captions;
    for (QAction* a : boat->actions()) {
        captions << a->text();
        // Each preset's tooltip is its category name. The blank line gives no entry, and CR LF is
        // stripped from the captions.
        EXPECT_EQ(a->toolTip(), "Boat");
    }
    EXPECT_EQ(captions, QStringList({"Red boat", "Blue boat"}));
    EXPECT_EQ(category(presetMenu(*form), "Utf16")->actions().first()->text(), QStringLiteral("Apple in gr\u00fcn"));

    // The editor lists every category file, the empty ones too.
    prompts->dialogs.push_back([](QDialog& d) {
        // The editor lists all four category files, the empty ones included but not the directory.
        // With nothing selected, Remove, Edit and Rename are disabled.
        auto& e = dynamic_cast<TFormAIPresetsEditor&>(d);
        EXPECT_EQ(names(e), QStringList({"Blank", "Boat", "Empty", "Utf16"}));
        EXPECT_FALSE(e.btnRemove->isEnabled());
        EXPECT_FALSE(e.btnEdit->isEnabled());
        EXPECT_FALSE(e.btnRename->isEnabled());
        return QDialog::Accepted;
    });
    form->commands().action("ActionAI_EditPresets")->trigger();
    EXPECT_TRUE(prompts->dialogs.empty());
}

TEST_F(AICommandsTest, PresetEditorAddsRenamesEditsAndRemovesAndTheMenuFollows) {
    const QString folder = ai().presetFolder();
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    writeFile(folder + "/Sky.txt", "Blue sky\r\n");
    prompts->dialogs.push_back([&](QDialog& d) {
        auto& e = dynamic_cast<TFormAIPresetsEditor&>(d);
        // Add "Boat" with two presets.
        prompts->inputs = {QString("Boat")};
        prompts->dialogs.push_front([](QDialog& c) {
            auto& content = dynamic_cast<TformAIPresetContent&>(c);
            // The label text names the category just entered.
            EXPECT_EQ(content.Label1->text(), "Write the presets here, one per line. A preset is a description of how "
                                              "\"Boat\" should be recolored.\nOnly English language accepted!");
            content.Memo1->setPlainText("Red boat\nWhite boat");
            return QDialog::Accepted;
        });
        e.btnAddClick();
        // The two typed lines are written to Boat.txt and read back as two presets.
        EXPECT_EQ(readAIPresetLines(folder + "/Boat.txt"), QStringList({"Red boat", "White boat"}));
        EXPECT_EQ(prompts->inputPrompts.last(),
                  "New Category|Specify new name:\nIn fact, you need to specify what object must be found on photo "
                  "(examples: Face,  Sky):\nOnly English language accepted!");

        // Rename it to a name with "?": refused, nothing changes.
        select(e, "Boat");
        prompts->inputs = {QString("Bo?at")};
        prompts->answers = {mrOk};
        e.btnRenameClick();
        EXPECT_EQ(prompts->inputPrefills.last(), "Boat");
        // Returns early instead of reading asked.back() from an empty list when no warning came.
        if (prompts->asked.empty()) return QDialog::Rejected;
        EXPECT_EQ(prompts->asked.back().text, "The name cannot contain the following characters: < > : \" / \\ | ? *");
        EXPECT_TRUE(QFile::exists(folder + "/Boat.txt"));
        EXPECT_TRUE(names(e).contains("Boat"));

        // Rename onto an existing category: refused too.
        prompts->inputs = {QString("Sky")};
        prompts->answers = {mrOk};
        e.btnRenameClick();
        EXPECT_EQ(prompts->asked.back().text, "Category with the same name already exists. Please enter another name.");
        EXPECT_TRUE(QFile::exists(folder + "/Boat.txt"));

        // A good rename moves the file.
        prompts->inputs = {QString("Ship")};
        e.btnRenameClick();
        EXPECT_FALSE(QFile::exists(folder + "/Boat.txt"));
        EXPECT_EQ(readAIPresetLines(folder + "/Ship.txt"), QStringList({"Red boat", "White boat"}));
        // After the rename the list reads Sky, then Ship.
        EXPECT_EQ(names(e), QStringList({"Sky", "Ship"}));

        // Edit shows the lines and writes them back.
        prompts->dialogs.push_front([](QDialog& c) {
            auto& content = dynamic_cast<TformAIPresetContent&>(c);
            EXPECT_EQ(content.Memo1->toPlainText(), "Red boat\nWhite boat");
            content.Memo1->setPlainText("Green ship");
            return QDialog::Accepted;
        });
        e.btnEditClick();
        EXPECT_EQ(readAIPresetLines(folder + "/Ship.txt"), QStringList({"Green ship"}));

        // Sky goes.
        select(e, "Sky");
        // Remove deletes both the file and its list entry. After the editor closes, the menu shows
        // only Ship.
        e.btnRemoveClick();
        EXPECT_FALSE(QFile::exists(folder + "/Sky.txt"));
        EXPECT_EQ(e.lbPresetNames->count(), 1);
        return QDialog::Accepted;
    });
    form->commands().action("ActionAI_EditPresets")->trigger();
    EXPECT_EQ(categoriesIn(presetMenu(*form)), QStringList({"Ship"}));
}

TEST_F(AICommandsTest, AddingACategoryRefusesBadNamesAndCancelCreatesNothing) {
    const QString folder = ai().presetFolder();
    // The editor is built directly on the preset folder, which already holds the shipped Sky. A
    // name with "/" and the existing Sky are each refused with their warning. Rejecting the
    // content dialog for "Tree" writes no file. A nullopt input, the name box cancelled, adds
    // nothing. The count ends equal to before.
    TFormAIPresetsEditor e(folder);
    const int before = e.lbPresetNames->count();
    prompts->inputs = {QString("a/b")};
    prompts->answers = {mrOk};
    e.btnAddClick();
    EXPECT_EQ(prompts->asked.back().text, "The name cannot contain the following characters: < > : \" / \\ | ? *");
    prompts->inputs = {QString("Sky")};
    prompts->answers = {mrOk};
    e.btnAddClick();
    EXPECT_EQ(prompts->asked.back().text, "Category with the same name already exists. Please enter another name.");
    prompts->inputs = {QString("Tree")};
    prompts->dialogs.push_back([](QDialog&) { return QDialog::Rejected; });
    e.btnAddClick();
    EXPECT_FALSE(QFile::exists(folder + "/Tree.txt"));
    prompts->inputs = {std::nullopt};
    e.btnAddClick();
    EXPECT_EQ(e.lbPresetNames->count(), before);
}

TEST_F(AICommandsTest, APresetRecolorsItsCategoryWithItsLine) {
    const QString folder = ai().presetFolder();
    writeFile(folder + "/Boat.txt", "Red boat\r\nBlue boat\r\n");
    ai().UpdateAIPresetsListInMenu();
    Version* v = openPicture();
    server.script("POST", "/v2beta/stable-image/edit/search-and-recolor", imageAnswer(answerImage(40, 30)));
    prompts->dialogs.push_back(untilLogged(kDone));
    QMenu* boat = category(presetMenu(*form), "Boat");
    ASSERT_TRUE(boat);
    // The second Boat entry, "Blue boat", starts a recolor with no card. select_prompt is the
    // category name, and prompt is the line without the CR LF that memo-typed text gets. The
    // caption and the progress label come from the line.
    boat->actions().at(1)->trigger();
    ASSERT_EQ(posts().size(), 1);
    const HttpRequest r = posts().first();
    EXPECT_EQ(r.part("select_prompt")->data, "Boat");
    EXPECT_EQ(r.part("prompt")->data, "Blue boat");
    EXPECT_EQ(r.part("output_format")->data, "png");
    EXPECT_EQ(layerImage(v, 0), answerImage(40, 30));
    EXPECT_EQ(v->image().history.undoCaption(0), "Blue boat");
    EXPECT_EQ(dialog().lblProgress->text(), "Blue boat...");
}

TEST(AIPresetNames, ForbiddenCharactersAreRefused) {
    for (const char* bad : {"a<b", "a>b", "a:b", "a\"b", "a/b", "a\\b", "a|b", "a?b", "a*b"})
        EXPECT_FALSE(isValidAICategoryName(bad)) << bad;
    for (const char* good : {"Sky", "Old car", "Face-2", "Grün"}) EXPECT_TRUE(isValidAICategoryName(good)) << good;
}

// ---- menu ---------------------------------------------------------------------------------------

TEST_F(AICommandsTest, AICommandsNeedADocumentButTheKeyDoesNot) {
    // With no document open the AI commands are disabled, while the key command stays enabled.
    // After openPicture and another UpdateButtonStatus they become enabled.
    form->UpdateButtonStatus();
    for (const char* name : {"ActionAI_Erase", "ActionAI_Upscale", "ActionAI_Outpaint"})
        EXPECT_FALSE(form->commands().action(name)->isEnabled()) << name;
    EXPECT_TRUE(form->commands().action("ActionAI_APIKey")->isEnabled());
    openPicture();
    form->UpdateButtonStatus();
    for (const char* name : {"ActionAI_Erase", "ActionAI_Upscale", "ActionAI_Outpaint"})
        EXPECT_TRUE(form->commands().action(name)->isEnabled()) << name;
}

TEST(AIPreparation, ErasePreparationFindsTheSelectionOnARotatedLayer) {
    // addTurnedLayer adds a turned layer and reports its index, and deleteSelectedPixels has to
    // find the canvas rectangle in that layer's own pixels. Across layer rows 0..9, columns 15..19
    // must end transparent and columns 0..14 must stay opaque.
    Image img(60, 60);
    int index = 0;
    ImageLayer* layer = &kv::test::addTurnedLayer(img, qRgb(10, 20, 30), &index);
    img.selection.selectRect(QSize(60, 60), QRect(25, 20, 10, 5)); // the top five canvas rows it covers
    ai::deleteSelectedPixels(img, index);
    const Bitmap& b = layer->bitmap;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x)
            EXPECT_EQ(qAlpha(b.pixel(x, y)), x >= 15 ? 0 : 255) << x << "," << y;
}
