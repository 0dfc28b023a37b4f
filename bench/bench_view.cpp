// Image view repaints: a 6000x4000 photo-like image in a 1600x1000 viewport (offscreen), timed
// per zoom step and per scroll step, against the naive paint that hands the whole composite to
// QPainter::drawImage scaled to the zoom in its paint event, ours and the peer interleaved step
// by step. Like quality against like: nearest against QPainter nearest, our bilinear fast draw
// against QPainter's smooth (bilinear) drawing, our Lanczos 3 (antialiased) against
// QImage::scaled with Qt::SmoothTransformation of the visible part (antialiased too, a box
// average). Prints the median and the worst frame of each, the ratios (peer / ours) and the load.
#include "benchutil.h"
#include "imaging/image.h"
#include "imaging/render/compositor.h"
#include "widgets/imageview/imageview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>

using namespace kv;

namespace {

constexpr int kWidth = 6000, kHeight = 4000;
constexpr QSize kViewport(1600, 1000);

double ms(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Smooth sky-like gradients, soft blobs and sensor-like noise: detail at every scale, the way a
// photo has it, so no filter gets an easy flat image.
imaging::Image photoLikeImage() {
    imaging::Image img(kWidth, kHeight);
    imaging::Bitmap& b = img.layers.background()->bitmap;
    std::mt19937 rng(7);
    std::normal_distribution<float> noise(0, 6);
    for (int y = 0; y < kHeight; ++y) {
        uint8_t* p = b.scanline(y);
        for (int x = 0; x < kWidth; ++x) {
            const double u = double(x) / kWidth, v = double(y) / kHeight;
            const double wave = 40 * std::sin(u * 37 + std::sin(v * 11) * 3) * std::cos(v * 23);
            const double r = 120 + 90 * v + wave, g = 140 + 60 * std::sin(u * 5) + wave * 0.7,
                         bl = 200 - 120 * v + wave * 0.4;
            const float n = noise(rng);
            p[3 * x + 0] = uint8_t(std::clamp(bl + n, 0.0, 255.0));
            p[3 * x + 1] = uint8_t(std::clamp(g + n, 0.0, 255.0));
            p[3 * x + 2] = uint8_t(std::clamp(r + n, 0.0, 255.0));
        }
    }
    return img;
}

// One timed step: move the view, then paint it synchronously.
struct Step {
    double zoom;
    QPoint scroll;
};

std::vector<Step> zoomSteps(double fit) {
    std::vector<Step> s;
    for (double z : {fit, 10.0, 25.0, 50.0, 75.0, 100.0, 200.0, 500.0}) s.push_back({z, {-1, -1}});
    // Wheel-like steps of 20 % from fit upwards.
    for (double z = fit; z < 300; z *= 1.2) s.push_back({z, {-1, -1}});
    return s;
}

std::vector<Step> scrollSteps(double zoom) {
    std::vector<Step> s;
    for (int i = 0; i < 24; ++i) s.push_back({zoom, {300 + i * 37, 200 + i * 23}});
    return s;
}

// Peer: a widget whose every paint hands the whole composite to QPainter, scaled to the zoom
// and clipped to the widget; same repaint path as the view. `antialiased` scales the visible
// part with QImage::scaled(Qt::SmoothTransformation) instead, which averages when shrinking.
class NaiveView : public QWidget {
public:
    NaiveView(const QImage& composite, QColor surround) : m_composite(composite), m_surround(surround) {
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    double zoom = 100;
    QPoint scroll;
    bool smooth = false;
    bool antialiased = false;

protected:
    void paintEvent(QPaintEvent*) override {
        const double scale = zoom / 100;
        const QSizeF size(m_composite.width() * scale, m_composite.height() * scale);
        QPointF origin((width() - size.width()) / 2, (height() - size.height()) / 2);
        if (size.width() > width()) origin.setX(-std::max(0, scroll.x()));
        if (size.height() > height()) origin.setY(-std::max(0, scroll.y()));
        QPainter p(this);
        p.fillRect(rect(), m_surround);
        if (antialiased) {
            const QRectF shown = QRectF(origin, size).intersected(QRectF(rect()));
            const QRect src = QRectF((shown.topLeft() - origin) / scale, shown.size() / scale).toAlignedRect();
            const QImage part = m_composite.copy(src).scaled(shown.size().toSize(), Qt::IgnoreAspectRatio,
                                                             Qt::SmoothTransformation);
            p.drawImage(shown.topLeft(), part);
            return;
        }
        p.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
        p.drawImage(QRectF(origin, size), m_composite);
    }

private:
    QImage m_composite;
    QColor m_surround;
};

struct Times {
    std::vector<double> ours, peer;
};

// Each step: the view moved and painted synchronously, then the peer the same way.
Times timeSteps(widgets::ImageView& view, NaiveView& naive, const std::vector<Step>& steps) {
    Times t;
    for (const Step& s : steps) {
        view.setZoom(s.zoom);
        if (s.scroll.x() >= 0) view.setViewXY(s.scroll.x(), s.scroll.y());
        QElapsedTimer timer;
        timer.start();
        view.viewport()->repaint();
        t.ours.push_back(ms(timer));
        naive.zoom = s.zoom;
        naive.scroll = s.scroll;
        timer.restart();
        naive.repaint();
        t.peer.push_back(ms(timer));
    }
    return t;
}

void report(const char* what, const Times& t) {
    const double om = median(t.ours), pm = median(t.peer);
    const double ow = *std::max_element(t.ours.begin(), t.ours.end()), pw = *std::max_element(t.peer.begin(), t.peer.end());
    std::printf("  %-22s ours %7.2f ms (worst %7.2f)   peer %7.2f ms (worst %7.2f)   ratio median %5.1fx, worst %5.1fx\n",
                what, om, ow, pm, pw, pm / om, pw / ow);
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    kv::bench::printLoad("at start");
    std::printf("image %dx%d, viewport %dx%d; medians and worst frames\n", kWidth, kHeight, kViewport.width(),
                kViewport.height());

    QElapsedTimer t;
    t.start();
    imaging::Image img = photoLikeImage();
    std::printf("making the image: %.0f ms\n", ms(t));

    widgets::ImageView view;
    view.resize(kViewport);
    view.show();
    view.resize(kViewport + (view.size() - view.viewport()->size()));
    QApplication::processEvents();
    t.restart();
    view.setImage(img);
    const double compositeMs = ms(t);
    view.fit();
    t.restart();
    view.viewport()->repaint();
    std::printf("first composite %.0f ms, first paint at fit %.1f ms (includes the halved copies)\n", compositeMs, ms(t));

    QImage composite;
    imaging::compositeInto(composite, view.image().layers);
    NaiveView naive(composite, view.backgroundColor());
    naive.resize(kViewport);
    naive.show();
    QApplication::processEvents();
    const double fit = view.fitZoom();
    const auto zooms = zoomSteps(fit);
    const auto scrollsHalf = scrollSteps(50);
    const auto scrolls100 = scrollSteps(100);
    const auto scrolls400 = scrollSteps(400);

    struct Mode { const char* name; imaging::TResampleFilter filter; bool delay; bool smoothPeer; bool aaPeer; const char* peer; };
    const Mode modes[] = {
        {"filter none", imaging::rfNone, true, false, false, "QPainter nearest"},
        {"bilinear, delayed (fast draw)", imaging::rfBilinear, true, true, false, "QPainter smooth"},
        {"Lanczos 3, not delayed (filtered draw)", imaging::rfLanczos3, false, true, true,
         "QImage::scaled smooth of the visible part"},
    };
    for (const Mode& m : modes) {
        view.setZoomFilter(m.filter);
        view.setDelayZoomFilter(m.delay, 1000); // no refinement during the timed steps
        naive.smooth = m.smoothPeer;
        naive.antialiased = m.aaPeer;
        std::printf("-- %s (peer: %s)\n", m.name, m.peer);
        const struct { const char* what; const std::vector<Step>* steps; } sets[] = {
            {"zoom steps", &zooms}, {"scroll steps at 50%", &scrollsHalf},
            {"scroll steps at 100%", &scrolls100}, {"scroll steps at 400%", &scrolls400}};
        for (const auto& s : sets) {
            timeSteps(view, naive, *s.steps); // warm-up: halved copies, caches
            report(s.what, timeSteps(view, naive, *s.steps));
        }
    }
    kv::bench::printLoad("at end");
    return 0;
}
