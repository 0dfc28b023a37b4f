/*
 * Runs the editor's AI commands, which send the current layer to the service and write the answer
 * back into that layer. runCommand and AIPresetExecute both go through preamble (active version,
 * stored key, client, rasterize prompt, image layer), snapshot layers and selection, prepare the
 * layer and capture it as PNG. Then they hand a `start` closure to send. send saves one undo step,
 * creates a TVCLStabilitySender, starts the request and shows the progress dialog modally. For job
 * requests it keeps fetching results by the job id stored on the most recent sender. Each sender
 * finds its layer again by id when the answer comes and drops the answer if the layer is gone.
 */
#include "editor/ai/aicommands.h"

#include "editor/ai/aipresets.h"
#include "editor/ai/aiprogressdialog.h"
#include "editor/ai/apikeydialog.h"
#include "editor/document/versionview.h"
#include "editor/imageops/rasterize.h"
#include "editor/services/commands.h"
#include "editor/services/editorcontext.h"
#include "editor/services/prompts.h"
#include "editor/services/settings/apikeystore.h"
#include "editor/services/translation.h"
#include "imaging/document/version.h"
#include "imaging/layers/layermapping.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QLoggingCategory>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <cmath>

Q_LOGGING_CATEGORY(lcAI, "kavelio.ai")

namespace kv::editor {

using imaging::Image;
using imaging::ImageLayer;
using imaging::Version;

namespace {
// Weak pointer to the last receiver created by send. It reads null once that receiver is
// destroyed, so mostRecentSender returns null and the polling loop in send stops.
QPointer<TVCLStabilitySender> s_mostRecent;

// Status text that marks a job as still running; it is compared with `result.FStatus`.
const QString kInProgress = QStringLiteral("in-progress");

// Looks the layer up by id rather than keeping an index, so it still resolves after layers were
// added, removed or reordered while a request ran. Returns -1 when no layer has the id.
int layerIndexOf(const Image& img, const QUuid& id) {
    for (int i = 0; i < img.layers.count(); ++i)
        if (img.layers.layer(i).id == id) return i;
    return -1;
}
} // namespace

TVCLStabilitySender* mostRecentSender() { return s_mostRecent.data(); }

// ---- receiver -------------------------------------------------------------------------------

TVCLStabilitySender::TVCLStabilitySender(TFormAIProgress* dialog, Version* version, const QUuid& layerId,
                                         qint64 maxPixels, QObject* parent)
    : QObject(parent), FMemo(dialog ? dialog->Memo1 : nullptr), FCheckResultTimer(dialog ? dialog->TimerCheckResult : nullptr),
      FVersion(version), FLayerId(layerId), m_maxPixels(maxPixels) {}

// FMemo is a QPointer, and it is null when no dialog was given. When the memo is gone, messages
// are silently skipped.
void TVCLStabilitySender::log(const QString& text) {
    if (!FMemo) return;
    FMemo->appendPlainText(text);
}

void TVCLStabilitySender::OnStart() { log(translate(QStringLiteral("Request sended. Please wait..."))); }

void TVCLStabilitySender::OnError(const QString& message) { log(message); }

// Decoding runs first, before the layer lookup and before any write. A decoding error thrown by
// GetImageStream therefore leaves the image untouched. `m_maxPixels` is the pixel bound passed to
// the decoder.
void TVCLStabilitySender::OnSuccess(const TStableImage& result) {
    QImage picture;
    result.GetImageStream(&picture, m_maxPixels); // raises before anything changes
    // The layer is looked up again by its id at answer time. FVersion reads null once the version
    // object is destroyed.
    const int index = FVersion ? layerIndexOf(FVersion->image(), FLayerId) : -1;
    // A layer that is not an ImageLayer yields null here and is handled the same way as a missing
    // one.
    auto* layer = index >= 0 ? FVersion->image().layers.layerAs<ImageLayer>(index) : nullptr;
    if (!layer) {
        // The tab, the version or the layer went away while the service worked: the answer
        // belongs to nothing that is still open.
        ++m_dropped;
        qCWarning(lcAI) << "AI answer dropped: the image it was made for is no longer open";
        log(translate(QStringLiteral("The image was closed before the answer arrived; the answer was dropped.")));
        return;
    }
    // No undo step is saved here. send saved it before the request started, so undo returns to the
    // state before the command.
    layer->setBitmap(imaging::Bitmap::fromQImage(picture));
    FVersion->setModified(true);
    FVersion->notifyLayers();
    log(translate(QStringLiteral("Operation ended successfully")));
}

// Handles both the first answer of a job request and every later fetch of its result.
void TVCLStabilitySender::OnJobAnswer(const TResults& result) {
    const bool running = result.FStatus == kInProgress;
    if (!result.FId.isEmpty()) {
        // The id goes onto the most recent receiver, not necessarily this one, because the polling
        // loop in send reads the id from mostRecentSender().
        if (TVCLStabilitySender* recent = mostRecentSender()) recent->FId = result.FId;
        // A finished answer may repeat its id; polling it again would only fetch it again.
        if (FCheckResultTimer && (running || result.FImage.isEmpty())) FCheckResultTimer->start();
    }
    // A running job has no image yet, so decoding is not tried.
    if (running) {
        log(translate(QStringLiteral("Operation in progress. Checking the result in 30 seconds...")));
        return;
    }
    // Any std::exception from decoding is swallowed here, without a log line. imageCallbacks, by
    // contrast, logs it.
    try {
        OnSuccess(result);
    } catch (const std::exception&) {
        // An answer with only the job id: the result comes with a later fetch.
    }
}

// Wraps this receiver's handlers as callbacks for requests that answer with the image directly.
// The lambdas capture `this` raw, so the receiver must outlive the request. send parents it to
// TAICommands.
TAsynStableImage TVCLStabilitySender::imageCallbacks() {
    TAsynStableImage cb;
    cb.Sender = this;
    cb.OnStart = [this](QObject*) { OnStart(); };
    cb.OnError = [this](QObject*, const QString& m) { OnError(m); };
    // Decoding errors are caught here so they never propagate into the client's callback.
    // StabilityAIError comes first so its own message is logged; anything else logs what().
    cb.OnSuccess = [this](QObject*, const TStableImage& r) {
        try {
            OnSuccess(r);
        } catch (const StabilityAIError& e) {
            log(e.message());
        } catch (const std::exception& e) {
            log(QString::fromUtf8(e.what()));
        }
    };
    return cb;
}

// Callbacks for job requests (background replacement, creative upscale) and for result fetches.
// Every answer goes through OnJobAnswer.
TAsynResults TVCLStabilitySender::jobCallbacks() {
    TAsynResults cb;
    cb.Sender = this;
    cb.OnStart = [this](QObject*) { OnStart(); };
    cb.OnError = [this](QObject*, const QString& m) { OnError(m); };
    cb.OnSuccess = [this](QObject*, const TResults& r) { OnJobAnswer(r); };
    return cb;
}

// ---- image parts ----------------------------------------------------------------------------

namespace ai {

// Returns an empty array when the index is not an image layer or the layer has no pixels.
QByteArray capturePng(const Image& image, int layerIndex) {
    const auto* layer = image.layers.layerAs<ImageLayer>(layerIndex);
    if (!layer || layer->bitmap.isNull()) return {};
    // A fresh picture of the pixels alone: no metadata, text chunks or file name go with it.
    const QImage picture = layer->bitmap.toQImage().convertToFormat(
        layer->bitmap.hasAlpha() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    // The rows are copied one by one into a new QImage of the same size and format. Only pixel
    // data is carried over, so bytesPerLine matches on both sides.
    QImage clean(picture.size(), picture.format());
    for (int y = 0; y < picture.height(); ++y)
        std::memcpy(clean.scanLine(y), picture.constScanLine(y), size_t(picture.bytesPerLine()));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    clean.save(&buffer, "PNG");
    return png;
}

void deleteSelectedPixels(Image& image, int layerIndex) {
    auto* layer = image.layers.layerAs<ImageLayer>(layerIndex);
    // Nothing changes for a missing layer, an empty bitmap or an empty selection.
    if (!layer || layer->bitmap.isNull() || image.selection.isEmpty()) return;
    imaging::Bitmap& bmp = layer->bitmap;
    // Each pixel where the layer shows it: its box, flip and rotation, as painting maps it.
    const imaging::LayerMapping map(*layer, bmp.size());
    imaging::Bitmap& alpha = bmp.alpha();
    for (int y = 0; y < bmp.height(); ++y) {
        // The alpha row is fetched only on rows that contain at least one selected pixel.
        uint8_t* a = nullptr;
        for (int x = 0; x < bmp.width(); ++x) {
            const QPoint c = map.canvasPixelOf(x, y);
            const int v = image.selection.value(c.x(), c.y());
            if (!v) continue;
            if (!a) a = alpha.scanline(y);
            // Alpha is scaled by the unselected share. v=255 clears the pixel fully; a=200 with
            // v=128 gives 200*127/255 = 99 after integer division.
            a[x] = uint8_t(a[x] * (255 - v) / 255);
        }
    }
    // Refreshes the bitmap's alpha state after the direct writes to the alpha rows.
    bmp.updateAlphaFull();
}

void extendLayer(Image& image, int layerIndex, int left, int top, int right, int bottom, QRgb fill) {
    auto* layer = image.layers.layerAs<ImageLayer>(layerIndex);
    if (!layer || layer->bitmap.isNull()) return;
    const imaging::Bitmap& src = layer->bitmap;
    // The new size adds the amounts to each side. A 100x80 layer with left 10, right 20, top 0,
    // bottom 5 becomes 130x85. If negative amounts would leave less than one pixel either way, the
    // layer is left unchanged.
    const int w = src.width() + left + right, h = src.height() + top + bottom;
    if (w < 1 || h < 1) return;
    imaging::Bitmap grown(w, h, src.format());
    // The grown bitmap gets an alpha channel only when the source had one.
    if (src.hasAlpha()) grown.alpha();
    // The new area is always opaque: the fill colour's own alpha is replaced by 255.
    grown.fill(qRgba(qRed(fill), qGreen(fill), qBlue(fill), 255));
    // The old pixels land at (left, top). With negative amounts they start partly outside the new
    // bitmap.
    grown.draw(src, left, top);
    if (src.hasAlpha()) grown.updateAlphaFull();
    // The old position is kept so that a non-background layer can be shifted after its bitmap is
    // replaced.
    const double x = layer->posX, y = layer->posY;
    layer->setBitmap(std::move(grown));
    if (layerIndex == 0) {
        // The background is the canvas: the other layers keep their place on the picture.
        for (int i = 1; i < image.layers.count(); ++i) {
            image.layers.layer(i).posX += left;
            image.layers.layer(i).posY += top;
        }
    } else {
        // Shifting up and left by the growth keeps the old pixels in place on the canvas. With
        // posX 50 and left 10, the layer moves to 40, and its old first column, now drawn at 10,
        // still sits at canvas 50.
        layer->posX = x - left;
        layer->posY = y - top;
    }
}

} // namespace ai

// ---- commands -------------------------------------------------------------------------------

namespace {
// Pairs each command with the action name that install registers and that runCommand looks up for
// its caption.
struct CommandInfo {
    AICommand command;
    const char* action;
};
const CommandInfo kCommands[] = {
    {AICommand::Erase, "ActionAI_Erase"},
    {AICommand::Replace, "ActionAI_Replace"},
    {AICommand::ReplaceByDescription, "ActionAI_ReplaceByDescription"},
    {AICommand::Recolor, "ActionAI_Recolor"},
    {AICommand::RemoveBackground, "ActionAI_RemoveBackground"},
    {AICommand::ReplaceBackground, "ActionAI_ReplaceBackground"},
    {AICommand::Outpaint, "ActionAI_Outpaint"},
    {AICommand::Upscale, "ActionAI_Upscale"},
};

// Returns an empty name for a command not in the table. The action lookup in runCommand then finds
// nothing and the caption is empty.
const char* actionOf(AICommand c) {
    for (const CommandInfo& i : kCommands)
        if (i.command == c) return i.action;
    return "";
}

// The state a command's undo step returns to: layers and selection as they were.
Image snapshot(const Image& img) {
    // The result is default-constructed, so its history starts empty and the snapshot does not
    // carry the undo stack.
    Image s;
    s.layers = img.layers;
    s.selection = img.selection;
    return s;
}
} // namespace

// The URL starts at the client's default. setServiceUrl only takes effect if called before the
// client is created, because createClient reads m_serviceUrl at that moment.
TAICommands::TAICommands(EditorContext& ctx, QMenu* presetMenu, QObject* parent)
    : QObject(parent), m_ctx(ctx), m_presetMenu(presetMenu),
      m_serviceUrl(QString::fromLatin1(TStabilityAIAPI::DefaultBaseUrl)) {}

// m_progressDialog is mutable so that const accessors such as checkResultInterval can create the
// dialog. The dialog is parented to dialogParent and is not deleted here.
TFormAIProgress& TAICommands::progressDialog() const {
    if (!m_progressDialog) m_progressDialog = new TFormAIProgress(m_ctx.dialogParent());
    return *m_progressDialog;
}

TAICommands::~TAICommands() = default;

void TAICommands::install() {
    CommandRegistry& c = m_ctx.commands();
    // Each lambda captures the command by value, so every action runs its own command through
    // runCommand.
    for (const CommandInfo& i : kCommands) {
        const AICommand command = i.command;
        c.add(QLatin1String(i.action), QStringLiteral("AI"), QString(), [this, command] { runCommand(command); });
    }
    c.add(QStringLiteral("ActionAI_APIKey"), QStringLiteral("AI"), QString(), [this] { ActionAI_APIKeyExecute(); });
    c.add(QStringLiteral("ActionAI_EditPresets"), QStringLiteral("AIPhotoPresets"), QStringLiteral("Edit Presets"),
          [this] { OpenAIPresetEditorClick(); }, {}, true)
        ->setProperty("Tag", 10001);
    // The preset menu is built last because it appends the edit-presets action registered just
    // above.
    UpdateAIPresetsListInMenu();
}

// Not made at start: the key may have to come from a keychain service that is slow to answer.
TStabilityAI* TAICommands::client() {
    // While the stored key is blank, createClient leaves the pointer null, so every call reads the
    // key again.
    if (!m_client) createClient(ApiKeyStore::instance().key());
    return m_client.get();
}

void TAICommands::createClient(const QString& key) {
    // A blank or whitespace-only key drops any existing client.
    if (key.trimmed().isEmpty()) {
        m_client.reset();
        return;
    }
    m_client = std::make_unique<TStabilityAI>(key, m_serviceUrl);
    // Limits are applied only when the client is created. A later setLimits changes what receivers
    // get but not the existing client.
    m_client->API().setLimits(m_limits);
}

// Both accessors go through progressDialog(), so calling either creates the dialog if it does not
// exist yet.
void TAICommands::setCheckResultInterval(int ms) { progressDialog().TimerCheckResult->setInterval(ms); }
int TAICommands::checkResultInterval() const { return progressDialog().TimerCheckResult->interval(); }

QString TAICommands::presetFolder() const { return m_ctx.appFolders().ai_presets(); }

Version* TAICommands::preamble() {
    VersionView* view = m_ctx.ActiveImageEnView();
    Version* version = view ? view->version() : nullptr;
    if (!version) return nullptr;
    // With no key or no client, the user is warned and the key dialog opens. The command stops
    // even if a key is entered there.
    if (ApiKeyStore::instance().key().trimmed().isEmpty() || !client()) {
        MessageDlg(translate(QStringLiteral("You need to set API key before to use AI functions.")), mtWarning, mbOKOnly);
        ActionAI_APIKeyExecute();
        return nullptr;
    }
    // Declining the rasterize prompt stops the command before anything changes.
    if (!CheckNonImageLayersAndAskToRasterize(version, true, rdYesCancel)) return nullptr;
    const Image& img = version->image();
    // A current layer that is not an image layer stops the command silently.
    if (!img.layers.layerAs<ImageLayer>(img.layers.currentIndex())) return nullptr;
    return version;
}

void TAICommands::runCommand(AICommand command) {
    Version* version = preamble();
    if (!version) return;
    QAction* action = m_ctx.commands().action(QLatin1String(actionOf(command)));
    // The caption serves as the dialog title, the name of the undo step and the progress label.
    const QString caption = action ? action->text() : QString();
    Image& img = version->image();
    const int index = img.layers.currentIndex();
    // The id, not the index, is what the answer and the Outpaint callback use to find the layer
    // again.
    const QUuid layerId = img.layers.layer(index).id;
    // The snapshot is taken before the deletion and fixSizes, so the single undo step returns to
    // the state before the command.
    const Image before = snapshot(img);
    TFormAIProgress& dlg = progressDialog();

    // Erase and Replace need a selection. Without one, the user is sent to the selection tool and
    // nothing changes.
    if (command == AICommand::Erase || command == AICommand::Replace) {
        if (img.selection.isEmpty()) {
            MessageDlg(translate(QStringLiteral("Please select some area on image, then run again this operation.")),
                       mtWarning, mbOKOnly);
            m_ctx.commands().trigger(QStringLiteral("btnSelectTool"));
            return;
        }
        // The selected pixels are cleared locally, then the selection itself, so the PNG sent
        // below shows the hole as transparency.
        ai::deleteSelectedPixels(img, index);
        img.selection.clear();
        version->setModified(true);
        version->notifyLayers();
    }
    // Erase and Remove the background send the layer's own pixels, the others what is shown.
    if (command != AICommand::Erase && command != AICommand::RemoveBackground) {
        img.layers.fixSizes(index);
        version->notifyLayers();
    }
    // The PNG is captured here, before any dialog. For Outpaint it therefore holds the layer
    // without the live extension, and the extents travel separately as parameters.
    const QByteArray png = ai::capturePng(img, index);

    // Erase and Remove the background have no card: they skip the dialog and are sent at once.
    QWidget* card = nullptr;
    switch (command) {
    case AICommand::Replace: card = dlg.CardReplaceSelection; break;
    case AICommand::ReplaceByDescription: card = dlg.CardReplaceByDescription; break;
    case AICommand::Recolor: card = dlg.CardRecolor; break;
    case AICommand::ReplaceBackground: card = dlg.CardReplaceBackground; break;
    case AICommand::Outpaint: card = dlg.CardOutpaint; break;
    case AICommand::Upscale: card = dlg.CardUpscale; break;
    default: break;
    }
    dlg.Memo1->clear();
    if (card) {
        dlg.btGo->setEnabled(true);
        dlg.activateCard(card);
        dlg.btClose->setText(translate(QStringLiteral("Cancel")));
        dlg.setWindowTitle(caption);
        QPointer<Version> target(version);
        // For Outpaint, every offset change in the dialog resizes the layer live with white fill.
        // The layer is found by id each time, and nothing happens once the version is gone.
        if (command == AICommand::Outpaint)
            dlg.onOffsetsChanged = [target, layerId](int l, int t, int r, int b) {
                if (!target) return;
                Image& image = target->image();
                ai::extendLayer(image, layerIndexOf(image, layerId), l, t, r, b, qRgb(255, 255, 255));
                target->notifyLayers();
            };
        // showModal returns the dialog's tag; only 1 goes on to send the request.
        const int tag = dlg.showModal();
        // The callback is cleared so later uses of the shared dialog cannot touch this version.
        dlg.onOffsetsChanged = nullptr;
        if (!target) return;
        if (tag != 1) {
            // The deletion of Replace stays; it is undone like any change.
            if (command == AICommand::Replace) {
                version->image().history.saveUndo(before, caption);
                version->notifyHistory();
            }
            return;
        }
    }

    // preamble already checked that m_client is not null. The start closures capture the client by
    // reference and the PNG by value.
    TStabilityAI& client = *m_client;
    // Only choice 1 of Upscale, the creative one, is a job. Jobs answer through jobCallbacks and
    // are then polled in send.
    const bool creative = command == AICommand::Upscale && dlg.upscaleChoice() == 1;
    const bool job = command == AICommand::ReplaceBackground || creative;
    std::function<void(TVCLStabilitySender*)> start;
    auto text = [](const QPlainTextEdit* m) { return TFormAIProgress::memoText(m); };
    switch (command) {
    case AICommand::Erase:
        start = [&client, png](TVCLStabilitySender* r) {
            client.Edit().erase([png](TEditParams& p) { p.image(png).outputFormat(TOutputFormat::png); }, r->imageCallbacks());
        };
        break;
    case AICommand::Replace:
        // Prompts are read from the memos now, while the closure is built, and captured by value.
        start = [&client, png, prompt = text(dlg.Memo6)](TVCLStabilitySender* r) {
            client.Edit().inpaint([png, prompt](TEditParams& p) { p.image(png).prompt(prompt).outputFormat(TOutputFormat::png); },
                                  r->imageCallbacks());
        };
        break;
    case AICommand::ReplaceByDescription:
        start = [&client, png, search = text(dlg.Memo4), prompt = text(dlg.Memo5)](TVCLStabilitySender* r) {
            client.Edit().searchAndReplace(
                [=](TEditParams& p) { p.image(png).searchPrompt(search).prompt(prompt).outputFormat(TOutputFormat::png); },
                r->imageCallbacks());
        };
        break;
    case AICommand::Recolor:
        start = [&client, png, select = text(dlg.Memo2), prompt = text(dlg.Memo3)](TVCLStabilitySender* r) {
            client.Edit().searchAndRecolor(
                [=](TEditParams& p) { p.image(png).selectPrompt(select).prompt(prompt).outputFormat(TOutputFormat::png); },
                r->imageCallbacks());
        };
        break;
    case AICommand::RemoveBackground:
        start = [&client, png](TVCLStabilitySender* r) {
            client.Edit().removeBackground([png](TEditParams& p) { p.image(png).outputFormat(TOutputFormat::png); },
                                           r->imageCallbacks());
        };
        break;
    case AICommand::ReplaceBackground:
        start = [&client, png, background = text(dlg.Memo7)](TVCLStabilitySender* r) {
            client.Edit().replaceBackgroundAndRelight(
                [=](TEditParams& p) { p.subjectImage(png).backgroundPrompt(background).outputFormat(TOutputFormat::png); },
                r->jobCallbacks());
        };
        break;
    case AICommand::Outpaint: {
        int l = 0, t = 0, rt = 0, b = 0;
        // The offsets are read after the dialog closed, so they are the last values the user set.
        dlg.offsets(l, t, rt, b);
        start = [&client, png, l, t, rt, b](TVCLStabilitySender* r) {
            client.Edit().outpaint(
                [=](TEditParams& p) { p.image(png).left(l).up(t).right(rt).down(b).outputFormat(TOutputFormat::png); },
                r->imageCallbacks());
        };
        break;
    }
    case AICommand::Upscale: {
        const int choice = dlg.upscaleChoice();
        const QString prompt = text(dlg.Memo8);
        start = [&client, png, choice, prompt](TVCLStabilitySender* r) {
            // Choice 0 is conservative and choice 1 creative, both with the prompt. Any other
            // value is the fast upscale, which sends no prompt.
            if (choice == 0)
                client.Upscale().conservative(
                    [=](TUpscaleParams& p) { p.image(png).prompt(prompt).outputFormat(TOutputFormat::png); }, r->imageCallbacks());
            else if (choice == 1)
                client.Upscale().creative(
                    [=](TUpscaleParams& p) { p.image(png).prompt(prompt).outputFormat(TOutputFormat::png); }, r->jobCallbacks());
            else
                client.Upscale().fast([=](TUpscaleParams& p) { p.image(png).outputFormat(TOutputFormat::png); },
                                      r->imageCallbacks());
        };
        break;
    }
    }
    send(version, before, caption, layerId, start, job);
}

void TAICommands::send(Version* version, const Image& before, const QString& caption, const QUuid& layerId,
                       const std::function<void(TVCLStabilitySender*)>& start, bool job) {
    // Weak pointer to the version, checked after the modal loops below because the version may
    // close meanwhile.
    QPointer<Version> target(version);
    // One undo step, saved before the answer can arrive: it returns to the state before the command.
    version->image().history.saveUndo(before, caption);
    version->setModified(true);
    version->notifyHistory();

    // The receiver is a child of this object and lives until TAICommands goes. It gets the pixel
    // limit current at this moment.
    auto* receiver = new TVCLStabilitySender(&progressDialog(), version, layerId, m_limits.maxImagePixels, this);
    // The newest receiver takes over as the target for job ids. Earlier receivers stay alive and
    // still take answers to their own requests.
    s_mostRecent = receiver;
    start(receiver);
    // Blocks in the modal progress dialog; answers arrive through the receiver's callbacks
    // meanwhile.
    showProgress(caption);
    // Each pass fetches the result for the stored job id and shows the progress again. The loop
    // ends when the dialog closes with a tag other than 1, when the client has been dropped, or
    // when no receiver is left.
    while (job && progressDialog().tag == 1 && m_client) {
        TVCLStabilitySender* recent = mostRecentSender();
        if (!recent) break;
        m_client->Results().fetch(recent->FId, recent->jobCallbacks());
        showProgress(caption);
    }
    // The version is marked modified again only if it still exists after the dialog.
    if (target) target->setModified(true);
    m_ctx.UpdateStatusCaption();
}

void TAICommands::showProgress(const QString& caption) {
    TFormAIProgress& dlg = progressDialog();
    dlg.btGo->setEnabled(false);
    // "Upscale..." already ends with the dots; a second set would read "Upscale......".
    QString label = caption;
    while (label.endsWith(QLatin1Char('.'))) label.chop(1);
    dlg.lblProgress->setText(label + QStringLiteral("..."));
    dlg.activateCard(dlg.CardProgress);
    dlg.btClose->setText(translate(QStringLiteral("Close")));
    // Blocks until the dialog closes; the caller reads the tag it leaves.
    dlg.showModal();
}

void TAICommands::ActionAI_APIKeyExecute() {
    TFormAPIKey dialog(ApiKeyStore::instance().key(), m_ctx.dialogParent());
    Prompts::instance().execDialog(dialog);
    // Only an accepted dialog changes anything. A blank key is still stored, and createClient then
    // drops the client.
    if (dialog.tag != 1) return;
    const QString key = dialog.Edit1->text();
    ApiKeyStore::instance().setKey(key);
    m_ctx.saveSettings();
    createClient(key);
}

// ---- presets --------------------------------------------------------------------------------

void TAICommands::UpdateAIPresetsListInMenu() {
    // Rebuilds the menu, routing each preset action to AIPresetExecute with its category and text.
    kv::editor::UpdateAIPresetsListInMenu(m_presetMenu, presetFolder(),
                                          m_ctx.commands().action(QStringLiteral("ActionAI_EditPresets")),
                                          [this](const QString& category, const QString& preset) {
                                              AIPresetExecute(category, preset);
                                          });
}

void TAICommands::OpenAIPresetEditorClick() {
    // The folder is created first so the editor can list it and write new categories into it.
    QDir().mkpath(presetFolder());
    TFormAIPresetsEditor editor(presetFolder(), m_ctx.dialogParent());
    Prompts::instance().execDialog(editor);
    // The menu is rebuilt after the editor closes, so added, edited, removed or renamed categories
    // show at once.
    UpdateAIPresetsListInMenu();
}

void TAICommands::AIPresetExecute(const QString& category, const QString& preset) {
    // Follows runCommand's path without a dialog. The preset text becomes the prompt and its
    // category the select prompt of a search-and-recolor request, and the preset text names the
    // undo step.
    Version* version = preamble();
    if (!version) return;
    Image& img = version->image();
    const int index = img.layers.currentIndex();
    const QUuid layerId = img.layers.layer(index).id;
    const Image before = snapshot(img);
    // The layer is prepared and captured after the snapshot, so undo also reverts fixSizes.
    img.layers.fixSizes(index);
    version->notifyLayers();
    const QByteArray png = ai::capturePng(img, index);
    progressDialog().Memo1->clear();
    TStabilityAI& client = *m_client;
    send(version, before, preset, layerId,
         [&client, png, category, preset](TVCLStabilitySender* r) {
             client.Edit().searchAndRecolor(
                 [=](TEditParams& p) { p.image(png).prompt(preset).selectPrompt(category).outputFormat(TOutputFormat::png); },
                 r->imageCallbacks());
         },
         false);
}

} // namespace kv::editor
