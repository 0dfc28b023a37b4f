/*
 * Renders an effect on a scaled copy of the current layer on a worker thread while keeping the
 * real Image untouched until commit. The constructor builds m_proxy and m_source once. Each set()
 * clones the effect, bumps m_generation, aborts the running render and queues a job on the
 * one-thread pool that works on its own copy of the proxy. A finished job stores its bitmap in
 * Shared::pending under the mutex and posts publish() to the session's thread, which moves it into
 * result if it is still the newest. commit() and cancel() stop and drain the pool before
 * returning.
 */
#include "imaging/effects/previewsession.h"

#include "imaging/bitmap/resample.h"

#include <QMutexLocker>
#include <cmath>

namespace kv::imaging {

PreviewSession::PreviewSession(Image& img, QSize proxySize, const EffectRegistry& registry, QObject* parent)
    : QObject(parent), m_img(img), m_registry(registry) {
    // One thread runs renders one after another, so a queued render whose generation was
    // superseded only checks `latest` and returns.
    m_pool.setMaxThreadCount(1);
    const auto* layer = dynamic_cast<const ImageLayer*>(img.layers.current());
    if (!layer || layer->bitmap.isNull()) {
        m_active = false;
        return;
    }
    const Bitmap& full = layer->bitmap;
    // Never enlarges. A 4000x3000 layer in an 800x800 box gives min(1, 0.2, 0.2667) = 0.2, so the
    // proxy is 800x600.
    m_scale = std::min({1.0, double(std::max(1, proxySize.width())) / full.width(),
                        double(std::max(1, proxySize.height())) / full.height()});
    const int w = std::max(1, int(std::lround(full.width() * m_scale)));
    const int h = std::max(1, int(std::lround(full.height() * m_scale)));
    // At scale 1 the proxy shares the layer's bitmap instead of resampling it.
    m_source = m_scale < 1.0 ? resample(full, w, h, rfFastLinear) : full;
    m_proxy.layers.add(std::make_unique<ImageLayer>(m_source));

    if (!img.selection.isEmpty()) {
        // The part of the selection over the layer, in layer coordinates, scaled like the layer.
        const QPoint pos(int(std::lround(layer->posX)), int(std::lround(layer->posY)));
        // The selection bounds are in image coordinates and the layer sits at `pos`, so the
        // overlap is moved back by `pos` when drawn into the layer-sized mask.
        const QRect over = img.selection.bounds() & QRect(pos, full.size());
        if (over.isEmpty()) {
            m_selectionMisses = true;
        } else {
            Bitmap mask(full.width(), full.height(), PixelFormat::ie8g, Init::Zero);
            mask.draw(img.selection.mask().copy(over), over.x() - pos.x(), over.y() - pos.y());
            if (m_scale < 1.0) mask = resample(mask, w, h, rfFastLinear);
            m_proxy.selection.fromMask(mask);
            // A selection too thin to survive the scaling shows no change rather than all.
            m_selectionMisses = m_proxy.selection.isEmpty();
        }
    }
    // result() shows the untouched proxy until the first render is published; resultGeneration
    // stays 0 until then.
    m_shared->result = m_source;
}

PreviewSession::~PreviewSession() {
    // Aborting first keeps waitForDone short. Waiting keeps the worker from running while the
    // members it uses through `this` are destroyed.
    stopRendering();
    m_pool.waitForDone();
}

Bitmap PreviewSession::result() const {
    QMutexLocker lock(&m_shared->mutex);
    return m_shared->result;
}

QImage PreviewSession::resultImage() const { return result().toQImage(); }

quint64 PreviewSession::resultGeneration() const {
    QMutexLocker lock(&m_shared->mutex);
    return m_shared->resultGeneration;
}

void PreviewSession::stopRendering() {
    QMutexLocker lock(&m_shared->mutex);
    if (m_shared->running) m_shared->running->abort();
}

void PreviewSession::set(const ImageEffect& effect) {
    if (!m_active) return;
    // Kept for commit(), which applies it at full resolution.
    m_effect = effect.clone();
    const quint64 gen = ++m_generation;
    auto progress = std::make_shared<Progress>();
    {
        QMutexLocker lock(&m_shared->mutex);
        // Done under the mutex together with setting `latest`, so a worker that checks the
        // generation sees either the old render or the new one, never a mix.
        if (m_shared->running) m_shared->running->abort();
        m_shared->latest = gen;
        m_shared->running = progress;
    }
    // The worker gets its own copies: layers and selection share the proxy's pixels until the
    // effect writes.
    auto work = std::make_shared<Image>();
    work->layers = m_proxy.layers;
    work->selection = m_proxy.selection;
    std::shared_ptr<const ImageEffect> fx(effect.clone());
    const bool misses = m_selectionMisses;
    // `shared` is captured by value, so the worker's state outlives the session.
    m_pool.start([this, gen, progress, work, fx, misses, shared = m_shared] {
        {
            QMutexLocker lock(&shared->mutex);
            if (gen != shared->latest) return; // superseded before it started
        }
        bool ok = true;
        // When the selection misses, the effect is skipped and the unchanged proxy is published,
        // so the preview shows no change.
        if (!misses) {
            try {
                ok = applyEffect(*work, *fx, QString(), progress.get(), false);
            } catch (const std::exception&) {
                ok = false; // a failing effect leaves the last result on show
            }
        }
        // An aborted or failed render publishes nothing.
        if (!ok || progress->aborted()) return;
        {
            QMutexLocker lock(&shared->mutex);
            // Checked again because a newer set() may have arrived while the effect ran.
            if (gen != shared->latest) return;
            shared->pending = work->layers.layerAs<ImageLayer>(0)->bitmap;
            shared->pendingGeneration = gen;
        }
        // Dropped by Qt if the session is gone by then.
        QMetaObject::invokeMethod(this, [this, gen] { publish(gen); }, Qt::QueuedConnection);
    });
}

void PreviewSession::publish(quint64 gen) {
    {
        QMutexLocker lock(&m_shared->mutex);
        // Ignores stale calls, including the queued one that arrives after waitForResult() has
        // already published the same generation.
        if (m_shared->pendingGeneration != gen || gen <= m_shared->resultGeneration) return;
        m_shared->result = m_shared->pending;
        m_shared->resultGeneration = gen;
        m_shared->pending = Bitmap();
    }
    emit changed();
}

bool PreviewSession::waitForResult(int msecs) {
    // Returns false on time-out. Otherwise it publishes right away instead of waiting for the
    // queued call.
    if (!m_pool.waitForDone(msecs)) return false;
    quint64 pending = 0;
    {
        QMutexLocker lock(&m_shared->mutex);
        pending = m_shared->pendingGeneration;
    }
    publish(pending);
    // False when the newest render was aborted or failed. Also true when set() was never called,
    // since both counters are then 0.
    return resultGeneration() == m_generation;
}

bool PreviewSession::commit(Progress* progress, bool recordUndo) {
    if (!m_active) return false;
    // Cleared first so any set() from now on is ignored.
    m_active = false;
    stopRendering();
    m_pool.waitForDone();
    if (!m_effect) return false;
    // The registry caption is used when the effect is known, otherwise the effect id.
    const EffectInfo* info = m_registry.info(m_effect->id());
    return applyEffect(m_img, *m_effect, info ? info->historyCaption() : m_effect->id(), progress, recordUndo);
}

void PreviewSession::cancel() {
    m_active = false;
    stopRendering();
    m_pool.waitForDone();
}

} // namespace kv::imaging
