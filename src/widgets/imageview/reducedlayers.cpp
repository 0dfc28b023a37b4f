/*
 * Makes reduced copies of a layer stack, 1 << level times smaller, for stacks whose layers are all
 * plain image layers. reducedOf caches each layer's reduced bitmap by layer id in m_copies, reduce
 * builds a stack copy with those bitmaps and scaled positions, and composite renders part of it
 * through fn. A process-wide seed list under g_seedsMutex lets reductions made by seed or
 * seedLevels be taken over instead of made again, waiting on g_seedMade for pending ones.
 * LayerLooks tells whether only opacity, operation or visibility changed since its last update.
 */
#include "widgets/imageview/reducedlayers.h"

#include "imaging/bitmap/boxreduce.h"
#include "imaging/render/compositor.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace kv::widgets {

namespace {

bool reducibleLayer(const imaging::LayerStack& stack, int i) {
    const imaging::Layer& l = stack.layer(i);
    if (!l.visible && !l.isMask) return true; // not drawn
    const auto* il = stack.layerAs<imaging::ImageLayer>(i);
    if (!il || l.isMask || stack.hasMask(i) || il->bitmap.isNull()) return false;
    // Only then does reducing amount to box-reducing the bitmap and dividing the position:
    // unflipped, rotated by whole turns, drawn at its bitmap's own size on whole pixels, with no
    // feathering, shadow or glow.
    return l.flip == imaging::fdNone && std::fmod(l.rotate, 360.0) == 0 && l.width == il->bitmap.width() &&
           l.height == il->bitmap.height() && l.posX == std::floor(l.posX) && l.posY == std::floor(l.posY) &&
           l.alphaEdgeFeathering <= 0 && !l.softShadow.enabled && !l.innerGlow.enabled;
}

// Sizes rounded up, as the pyramid's halvings are.
imaging::Bitmap colourOf(const imaging::Bitmap& b) {
    // 24- and 32-bit RGB are reduced as they are; every other format is first converted to 24-bit
    // RGB.
    const bool colour = b.format() == imaging::PixelFormat::ie24RGB || b.format() == imaging::PixelFormat::ie32RGB;
    return colour ? b : b.convertedTo(imaging::PixelFormat::ie24RGB);
}

imaging::Bitmap reducedBitmap(const imaging::Bitmap& b, int factor) { return imaging::boxReduce(colourOf(b), factor); }

// The alpha plane's address, or null without one, is part of a bitmap's identity in the caches.
const void* alphaBits(const imaging::Bitmap& b) { return b.hasAlpha() ? b.alphaPlane()->constBits() : nullptr; }

struct Seed {
    imaging::Bitmap full; // shares the pixels, so the buffer cannot be reused for others
    int level;
    imaging::Bitmap reduced; // null while another thread is still making it
    bool pending = false;
};
std::mutex g_seedsMutex;
std::condition_variable g_seedMade;
std::vector<std::shared_ptr<Seed>> g_seeds;

bool matches(const Seed& s, const imaging::Bitmap& b, int level) {
    // Same level, same pixel buffer and size; seeds are only made for bitmaps without alpha, so a
    // bitmap with alpha never matches.
    return s.level == level && s.full.sharesPixelsWith(b) && s.full.size() == b.size() && !b.hasAlpha();
}

bool takeSeed(const imaging::Bitmap& b, int level, imaging::Bitmap& out) {
    std::unique_lock lock(g_seedsMutex);
    for (;;) {
        // Each pass searches again: after a wait the seed may have been filled, erased as failed,
        // or cleared.
        const auto it = std::find_if(g_seeds.begin(), g_seeds.end(), [&](const auto& s) { return matches(*s, b, level); });
        if (it == g_seeds.end()) return false;
        if (!(*it)->pending) {
            // A ready seed is handed out once and leaves the list.
            out = std::move((*it)->reduced);
            g_seeds.erase(it);
            return true;
        }
        // Being made on another thread, which is further along than a reduction begun here.
        g_seedMade.wait(lock);
    }
}

} // namespace

bool ReducedLayers::reducible(const imaging::LayerStack& stack) {
    for (int i = 0; i < stack.count(); ++i)
        if (!reducibleLayer(stack, i)) return false;
    // An empty stack is not reducible even though the loop passes.
    return !stack.isEmpty();
}

const imaging::Bitmap& ReducedLayers::reducedOf(const imaging::Layer& layer, const imaging::Bitmap& b, int level) {
    Copy& c = m_copies[layer.id];
    // Made again when the level, pixel buffer, alpha plane or size differ; a new id's default
    // entry has a null bitmap and is made too. Level 2 reduces by 1 << 2 = 4.
    if (c.reduced.isNull() || c.level != level || c.bits != b.constBits() || c.alpha != alphaBits(b) ||
        c.size != b.size()) {
        if (!takeSeed(b, level, c.reduced)) c.reduced = reducedBitmap(b, 1 << level);
        c.bits = b.constBits();
        c.alpha = alphaBits(b);
        c.size = b.size();
        c.level = level;
        ++m_reductions;
    }
    return c.reduced;
}

void ReducedLayers::seed(const imaging::Bitmap& full, int level, imaging::Bitmap reduced) {
    // Seeds are kept only for bitmaps without alpha and for level 1 or more.
    if (full.isNull() || full.hasAlpha() || level < 1 || reduced.isNull()) return;
    const std::lock_guard lock(g_seedsMutex);
    g_seeds.push_back(std::make_shared<Seed>(Seed{full, level, std::move(reduced)}));
}

void ReducedLayers::seedLevels(const imaging::Bitmap& full, const std::vector<int>& levels) {
    if (full.isNull() || full.hasAlpha()) return;
    // Announced first: a view wanting one of them meanwhile waits for it instead of making it too.
    std::vector<std::shared_ptr<Seed>> mine;
    {
        const std::lock_guard lock(g_seedsMutex);
        for (const int level : levels) {
            // Levels 0 and below, and 16 or more, are skipped.
            if (level < 1 || level >= 16) continue;
            mine.push_back(std::make_shared<Seed>(Seed{full, level, {}, true}));
            g_seeds.push_back(mine.back());
        }
    }
    const auto listed = [](const std::shared_ptr<Seed>& seed) {
        return std::find(g_seeds.begin(), g_seeds.end(), seed) != g_seeds.end();
    };
    // Clears pending and keeps the result only when it is non-null and the seed is still listed;
    // otherwise the seed leaves the list. Waiters are woken either way to search again.
    const auto publish = [&](const std::shared_ptr<Seed>& seed, imaging::Bitmap reduced) {
        const std::lock_guard lock(g_seedsMutex);
        seed->pending = false;
        if (!reduced.isNull() && listed(seed)) seed->reduced = std::move(reduced);
        else std::erase(g_seeds, seed);
        g_seedMade.notify_all();
    };
    // Two neighbouring levels from one reading of the photo.
    if (mine.size() == 2 && mine[1]->level == mine[0]->level + 1 && mine[0]->level <= 3) {
        std::pair<imaging::Bitmap, imaging::Bitmap> both;
        try {
            both = imaging::boxReduceTwice(colourOf(full), 1 << mine[0]->level);
        } catch (const std::exception&) {
            // No memory for them: the view reduces for itself, as without seeds.
        }
        publish(mine[0], std::move(both.first));
        publish(mine[1], std::move(both.second));
        return;
    }
    for (const auto& seed : mine) {
        {
            const std::lock_guard lock(g_seedsMutex);
            if (!listed(seed)) continue; // cleared meanwhile
        }
        imaging::Bitmap reduced;
        try {
            reduced = reducedBitmap(full, 1 << seed->level);
        } catch (const std::exception&) {
            // No memory for it: the view reduces for itself, as without seeds.
        }
        publish(seed, std::move(reduced));
    }
}

void ReducedLayers::clearSeeds() {
    std::vector<std::shared_ptr<Seed>> gone; // released after the lock
    const std::lock_guard lock(g_seedsMutex);
    // Seeds still being made are dropped too: their thread sees it and keeps nothing.
    gone.swap(g_seeds);
    g_seedMade.notify_all();
}

bool ReducedLayers::reduce(const imaging::LayerStack& stack, int level, imaging::LayerStack& out) {
    if (level < 1 || !reducible(stack)) return false;
    const int factor = 1 << level;
    out = stack; // the layers' pixels are shared until replaced here
    for (int i = 0; i < out.count(); ++i) {
        imaging::Layer& l = out.layer(i);
        // Hidden layers above the background keep their full bitmaps; index 0 is reduced even when
        // hidden.
        if (!l.visible && i > 0) continue;
        auto* il = out.layerAs<imaging::ImageLayer>(i);
        if (!il || il->bitmap.isNull()) return false; // a hidden background of another kind
        il->bitmap = reducedOf(l, il->bitmap, level);
        // Floor, not truncation: posX -5 with factor 4 gives -2, and 13 gives 3.
        l.posX = std::floor(l.posX / factor);
        l.posY = std::floor(l.posY / factor);
        l.width = il->bitmap.width();
        l.height = il->bitmap.height();
    }
    // Copies of layers no longer in the stack go.
    for (auto it = m_copies.begin(); it != m_copies.end();) {
        bool present = false;
        for (int i = 0; i < stack.count() && !present; ++i) present = stack.layer(i).id == it.key();
        it = present ? std::next(it) : m_copies.erase(it);
    }
    return true;
}

bool ReducedLayers::composite(const imaging::LayerStack& stack, int level, const QRect& canvasArea,
                              const StackCompositeFn& fn, QImage& out, QRect* reducedArea) {
    imaging::LayerStack small;
    if (!reduce(stack, level, small)) return false;
    const int f = 1 << level;
    // Inclusive corners are divided: left 5 to right 12 with f = 4 gives 1 to 3, then clipped to
    // the reduced canvas. Integer division rounds toward zero, so -3 becomes 0.
    const QRect r = QRect(QPoint(canvasArea.left() / f, canvasArea.top() / f),
                          QPoint(canvasArea.right() / f, canvasArea.bottom() / f))
                        .intersected(imaging::canvasRect(small));
    if (r.isEmpty()) return false;
    out = imaging::allocatePremultiplied(r.size());
    fn(out, small, r);
    if (out.format() != QImage::Format_ARGB32_Premultiplied) out = out.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (reducedArea) *reducedArea = r;
    return true;
}

void ReducedLayers::dropArea(const imaging::LayerStack& stack, const QRect& canvasArea) {
    for (int i = 0; i < stack.count(); ++i) {
        const imaging::Layer& l = stack.layer(i);
        // Any layer whose displayed bounds touch the area loses its cached copy, so the next
        // reduce makes it again even when its buffer address is unchanged.
        if (l.displayTransform().mapRect(QRectF(0, 0, l.width, l.height)).toAlignedRect().intersects(canvasArea))
            m_copies.remove(l.id);
    }
}

bool LayerLooks::update(const imaging::LayerStack& stack) {
    std::vector<Look> now;
    now.reserve(size_t(stack.count()));
    for (int i = 0; i < stack.count(); ++i) {
        const imaging::Layer& l = stack.layer(i);
        Look k;
        k.id = l.id;
        if (const auto* il = stack.layerAs<imaging::ImageLayer>(i)) {
            k.bits = il->bitmap.constBits();
            k.alpha = alphaBits(il->bitmap);
        }
        k.box = l.rect();
        k.rotate = l.rotate;
        k.flip = int(l.flip);
        k.kind = int(l.kind());
        k.opacity = l.opacity;
        k.operation = int(l.operation);
        k.visible = l.visible;
        now.push_back(k);
    }
    // The first update, or a change in the count of layers, is never look-only.
    bool lookOnly = now.size() == m_looks.size() && !now.empty();
    int changed = 0;
    m_changed = -1;
    for (size_t i = 0; lookOnly && i < now.size(); ++i) {
        const Look &a = now[i], &b = m_looks[i];
        // Pixels, box, rotation, flip and kind must all match; any difference ends the scan and
        // the result is false.
        lookOnly = a.id == b.id && a.bits == b.bits && a.alpha == b.alpha && a.box == b.box && a.rotate == b.rotate &&
                   a.flip == b.flip && a.kind == b.kind;
        if (a.opacity != b.opacity || a.operation != b.operation || a.visible != b.visible) {
            ++changed;
            m_changed = int(i);
        }
    }
    m_looks = std::move(now);
    // m_changed names a layer only when exactly one changed; two opacity changes still return
    // true, with m_changed -1.
    if (!lookOnly || changed != 1) m_changed = -1;
    return lookOnly && changed > 0;
}

} // namespace kv::widgets
