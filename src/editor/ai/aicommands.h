#pragma once
// The Generative AI menu: the eight commands that send the current layer to the AI service and
// put its answer back, the API key command and the AI presets.
#include "aiclient/stabilityai.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QRgb>
#include <QString>
#include <QUuid>

#include <memory>

class QAction;
class QMenu;
class QPlainTextEdit;
class QTimer;

namespace kv::imaging {
class Image;
class Version;
} // namespace kv::imaging

namespace kv::editor {

class EditorContext;
class TFormAIProgress;

// Takes the callbacks of one request: logs into the dialog's progress memo and puts the answer
// into the layer the request was made from. The target is held weakly: when its version was
// closed or its layer removed before the answer came, the answer is dropped (and logged).
class TVCLStabilitySender : public QObject {
    Q_OBJECT
public:
    TVCLStabilitySender(TFormAIProgress* dialog, imaging::Version* version, const QUuid& layerId,
                        qint64 maxPixels, QObject* parent = nullptr);

    QString FId; // job id
    QPointer<QPlainTextEdit> FMemo;
    QPointer<QTimer> FCheckResultTimer;
    QPointer<imaging::Version> FVersion;
    QUuid FLayerId;

    void OnStart();
    void OnError(const QString& message);
    // Decodes the answer and replaces the layer's pixels; raises the decoding error.
    void OnSuccess(const TStableImage& result);
    void OnJobAnswer(const TResults& result);

    TAsynStableImage imageCallbacks();
    TAsynResults jobCallbacks();

    // Answers that found their target gone (tests look at this).
    int droppedAnswers() const { return m_dropped; }

private:
    void log(const QString& text);
    qint64 m_maxPixels;
    int m_dropped = 0;
};

// The receiver of the most recent request (the polling loop reads its job id).
TVCLStabilitySender* mostRecentSender();

enum class AICommand { Erase, Replace, ReplaceByDescription, Recolor, RemoveBackground, ReplaceBackground, Outpaint, Upscale };

class TAICommands : public QObject {
    Q_OBJECT
public:
    TAICommands(EditorContext& ctx, QMenu* presetMenu, QObject* parent = nullptr);
    ~TAICommands() override;

    // Connects the handlers, creates the client when a key is stored and fills the preset menu.
    void install();

    // The progress and question dialog, made the first time it is needed (it is not needed at
    // start); the window owns it, as it owns every other one.
    TFormAIProgress& progressDialog() const;

    // The service client, made from the stored key when first asked for; null while no usable
    // key is set.
    TStabilityAI* client();
    // Creates the client anew with the key as typed (a blank key creates none).
    void createClient(const QString& key);
    // Where the client talks to, and its bounds (a local proxy; tests).
    void setServiceUrl(const QString& url) { m_serviceUrl = url; }
    void setLimits(const TStabilityAILimits& limits) { m_limits = limits; }
    // How long a running job waits before its result is fetched again.
    void setCheckResultInterval(int ms);
    int checkResultInterval() const;

    void runCommand(AICommand command);
    void ActionAI_EraseExecute() { runCommand(AICommand::Erase); }
    void ActionAI_ReplaceExecute() { runCommand(AICommand::Replace); }
    void ActionAI_ReplaceByDescriptionExecute() { runCommand(AICommand::ReplaceByDescription); }
    void ActionAI_RecolorExecute() { runCommand(AICommand::Recolor); }
    void ActionAI_RemoveBackgroundExecute() { runCommand(AICommand::RemoveBackground); }
    void ActionAI_ReplaceBackgroundExecute() { runCommand(AICommand::ReplaceBackground); }
    void ActionAI_OutpaintExecute() { runCommand(AICommand::Outpaint); }
    void ActionAI_UpscaleExecute() { runCommand(AICommand::Upscale); }
    void ActionAI_APIKeyExecute();

    void UpdateAIPresetsListInMenu();
    void OpenAIPresetEditorClick();
    void AIPresetExecute(const QString& category, const QString& preset);
    QString presetFolder() const;

private:
    mutable TFormAIProgress* m_progressDialog = nullptr;
    // Active view, key and rasterize prompt; the version to work on, or null to stop.
    imaging::Version* preamble();
    // Saves the undo step, starts the request and shows the progress (polling jobs) until the
    // user closes the dialog.
    void send(imaging::Version* version, const imaging::Image& before, const QString& caption, const QUuid& layerId,
              const std::function<void(TVCLStabilitySender*)>& start, bool job);
    void showProgress(const QString& caption);

    EditorContext& m_ctx;
    QPointer<QMenu> m_presetMenu;
    std::unique_ptr<TStabilityAI> m_client;
    QString m_serviceUrl;
    TStabilityAILimits m_limits;
};

// Parts of the commands that work on the image alone.
namespace ai {
// The layer's pixels as PNG (with alpha): nothing of the file they came from.
QByteArray capturePng(const imaging::Image& image, int layerIndex);
// Makes the selected pixels of the layer fully transparent (partly selected ones partly).
void deleteSelectedPixels(imaging::Image& image, int layerIndex);
// Grows the layer by the amounts per side (negative amounts shrink it back), the new area
// opaque in `fill`. When it is the background, every other layer moves with the picture.
void extendLayer(imaging::Image& image, int layerIndex, int left, int top, int right, int bottom, QRgb fill);
} // namespace ai

} // namespace kv::editor
