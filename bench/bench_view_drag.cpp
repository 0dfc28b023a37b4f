// Dragging a layer with the pointer: a 6000x4000 canvas of five layers (a photo-like
// background and four half-transparent 1500x1000 layers) in a 1600x1000 viewport at fit zoom.
// Synthetic mouse moves go through the real view and its layer transform tool; each frame is
// the move plus a synchronous repaint. The peer is the same drag done the naive way: every
// move changes the layer and recomposites the whole canvas before the repaint. Prints the
// median and worst frame of both, the ratio (peer / ours) and the load average.
#include "imaging/image.h"
#include "photo.h"
#include "widgets/imageview/imageview.h"
#include "widgets/imageview/layertransformtool.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMouseEvent>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

using namespace kv;

namespace {

constexpr int kWidth = 6000, kHeight = 4000, kMoves = 60;

double ms(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

imaging::Image fiveLayers() {
    imaging::Image img(kWidth, kHeight);
    imaging::Bitmap& b = img.layers.background()->bitmap;
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> noise(-6, 6);
    for (int y = 0; y < kHeight; ++y) {
        uint8_t* p = b.scanline(y);
        for (int x = 0; x < kWidth; ++x) {
            const double u = double(x) / kWidth, v = double(y) / kHeight;
            const int n = noise(rng);
            p[3 * x + 0] = uint8_t(std::clamp(int(200 - 120 * v) + n, 0, 255));
            p[3 * x + 1] = uint8_t(std::clamp(int(140 + 60 * std::sin(u * 5)) + n, 0, 255));
            p[3 * x + 2] = uint8_t(std::clamp(int(120 + 90 * v) + n, 0, 255));
        }
    }
    bench::addFourBoxes(img);
    return img;
}

double loadAverage() {
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    return f.readAll().split(' ').value(0).toDouble();
}

void send(widgets::ImageView& v, QEvent::Type type, QPoint pos, Qt::MouseButton b, Qt::MouseButtons held) {
    QMouseEvent e(type, QPointF(pos), QPointF(v.viewport()->mapToGlobal(pos)), b, held, Qt::NoModifier);
    QApplication::sendEvent(v.viewport(), &e);
}

struct Result {
    double median, worst;
};

// Drags the top layer from its centre right and down, one frame per move.
Result drag(widgets::ImageView& view, bool naive) {
    imaging::Layer& top = view.image().layers.layer(4);
    const QPoint start = view.canvasToScreen(top.rect().center()).toPoint();
    std::vector<double> frames;
    QElapsedTimer t;
    if (!naive) send(view, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    const QPointF origin = top.rect().topLeft();
    for (int i = 1; i <= kMoves; ++i) {
        const QPoint at = start + QPoint(3 * i, 2 * i);
        t.start();
        if (naive) {
            top.posX = origin.x() + (at.x() - start.x()) * 100 / view.zoom();
            top.posY = origin.y() + (at.y() - start.y()) * 100 / view.zoom();
            view.recomposite();
        } else {
            send(view, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
        }
        view.viewport()->repaint();
        frames.push_back(ms(t));
    }
    if (!naive) send(view, QEvent::MouseButtonRelease, start + QPoint(3 * kMoves, 2 * kMoves), Qt::LeftButton, Qt::NoButton);
    return {median(frames), *std::max_element(frames.begin(), frames.end())};
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    widgets::ImageView view;
    view.resize(1600, 1000);
    view.setZoomFilter(imaging::rfNone);
    view.setDelayZoomFilter(true);
    view.setImage(fiveLayers());
    view.image().layers.selectOnly(4);
    widgets::LayerTransformTool tool;
    view.setTool(&tool);
    view.show();
    app.processEvents();
    view.fit();
    view.viewport()->repaint();
    std::printf("canvas %dx%d, 5 layers, viewport 1600x1000, zoom %.1f%%, %d moves\n", kWidth, kHeight, view.zoom(), kMoves);

    const Result ours = drag(view, false);
    view.version()->undo(); // back to the start
    view.viewport()->repaint();
    const Result peer = drag(view, true);
    std::printf("%-40s ours %7.2f ms   peer %7.2f ms   ratio %.1fx\n", "median frame", ours.median, peer.median,
                peer.median / ours.median);
    std::printf("%-40s ours %7.2f ms   peer %7.2f ms\n", "worst frame", ours.worst, peer.worst);
    std::printf("peer: the layer moved, the whole canvas recomposited per move\n");
    std::printf("load average %.2f\n", loadAverage());
    return 0;
}
