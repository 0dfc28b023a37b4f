#pragma once
#include "imaging/effects/effectregistry.h"
#include "imaging/image.h"

#include <QImage>
#include <QMutex>
#include <QObject>
#include <QSize>
#include <QThreadPool>
#include <memory>

namespace kv::imaging {

// Lets a dialog try an effect before applying it. The session renders the effect on a proxy of
// the current layer of an Image, scaled down to fit a screen-sized box, and confined to the
// (scaled) pixel selection exactly as applying it will be. The Image is not touched until
// commit(), which applies the effect at full resolution with one undo entry; cancel() leaves it
// as it was.
//
// Rendering runs on a worker thread. Each set() starts a new generation: a render still running
// for an older one is aborted, and only the latest generation's result is published (changed()
// is emitted on the session's thread). The Image must outlive the session.
class PreviewSession : public QObject {
    Q_OBJECT
public:
    PreviewSession(Image& img, QSize proxySize, const EffectRegistry& registry = EffectRegistry::builtin(),
                   QObject* parent = nullptr);
    ~PreviewSession() override;

    // False when the image has no current image layer: nothing to preview or commit.
    bool isValid() const { return !m_source.isNull(); }
    // Until commit() or cancel().
    bool isActive() const { return m_active; }
    // Proxy size / layer size (at most 1).
    double scale() const { return m_scale; }

    // The proxy of the current layer before the effect.
    const Bitmap& source() const { return m_source; }
    // The latest published render (the source until the first one), same format as the layer.
    Bitmap result() const;
    // The same as non-premultiplied ARGB32 with the layer's alpha.
    QImage resultImage() const;

    const ImageEffect* effect() const { return m_effect.get(); }
    quint64 generation() const { return m_generation; }
    quint64 resultGeneration() const;

    // Starts rendering a copy of `effect`. Ignored once the session has ended.
    void set(const ImageEffect& effect);
    // Waits for the latest render and publishes it now. False when it did not finish in time
    // (msecs < 0 waits for ever) or failed.
    bool waitForResult(int msecs = -1);

    // Applies the effect set last to the Image through its Processor. The undo entry carries
    // the effect's undo caption from the registry; pass recordUndo = false when the caller
    // records the entry itself. Returns false when nothing was applied (no effect set, no
    // image layer, selection misses the layer, aborted). Ends the session.
    bool commit(Progress* progress = nullptr, bool recordUndo = true);
    // Ends the session without touching the Image.
    void cancel();

signals:
    // A new result() is available.
    void changed();

private:
    void stopRendering();
    void publish(quint64 generation);

    Image& m_img;
    const EffectRegistry& m_registry;
    Image m_proxy;           // one layer: the scaled current layer, and the scaled selection
    bool m_selectionMisses = false;
    Bitmap m_source;
    double m_scale = 1.0;
    std::unique_ptr<ImageEffect> m_effect;
    quint64 m_generation = 0;
    bool m_active = true;

    // Shared with the worker.
    struct Shared {
        QMutex mutex;
        quint64 latest = 0;             // generation of the newest set()
        quint64 pendingGeneration = 0;  // finished render not yet published
        Bitmap pending;
        quint64 resultGeneration = 0;
        Bitmap result;
        std::shared_ptr<Progress> running;
    };
    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
    QThreadPool m_pool;
};

} // namespace kv::imaging
