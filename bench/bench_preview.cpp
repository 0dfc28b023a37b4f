// The effect preview dialog on a 24 MP photo: how long after a slider moves its result is on
// screen, for the Brightness / Contrast and the Levels pages, beside OpenCV applying the same
// adjustment (cv::convertScaleAbs, cv::LUT) to a proxy of the same size with no window at all.
// Two ways of moving: a drag (a value every 16 ms, events processed between, older renders
// dropped for newer ones: each value's latency is until a result at least that new is shown)
// and single moves (one value, then wait for it).
#include "imaging/image.h"
#include "widgets/preview/previewdialog.h"
#include "benchutil.h"
#include "photo.h"

#include <QApplication>
#include <QSlider>
#include <QTemporaryFile>
#include <cmath>
#include <cstdio>
#include <opencv2/core.hpp>
#include <vector>

using namespace kv::imaging;
using namespace kv::bench;
using kv::widgets::PreviewDialog;

namespace {

constexpr int kWidth = 6000, kHeight = 4000, kDragSteps = 40, kSingleMoves = 15, kFrameMs = 16;

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

// Times shown results: each (ms on the clock, generation shown).
struct Shown {
    QElapsedTimer clock;
    std::vector<std::pair<double, quint64>> events;
    double firstAtOrAfter(quint64 generation, double since) const {
        for (const auto& [t, g] : events)
            if (g >= generation && t >= since) return t;
        return -1;
    }
};

void processFor(double ms, const QElapsedTimer& clock) {
    const double until = double(clock.nsecsElapsed()) / 1e6 + ms;
    while (double(clock.nsecsElapsed()) / 1e6 < until) QApplication::processEvents(QEventLoop::AllEvents, 2);
}

bool waitShown(PreviewDialog& d, const Shown& shown, quint64 generation, double since) {
    QElapsedTimer t;
    t.start();
    while (shown.firstAtOrAfter(generation, since) < 0 && t.elapsed() < 20000)
        QApplication::processEvents(QEventLoop::AllEvents, 2);
    return shown.firstAtOrAfter(generation, since) >= 0 && d.session().resultGeneration() >= generation;
}

struct Latencies {
    std::vector<double> drag, single;
};

Latencies measurePage(PreviewDialog& d, Shown& shown, QSlider* slider) {
    Latencies out;
    const int lo = slider->minimum(), hi = slider->maximum();
    // A drag across a third of the range and back.
    std::vector<std::pair<double, quint64>> changes;
    for (int k = 0; k < kDragSteps; ++k) {
        const int v = lo + (hi - lo) / 3 + ((k < kDragSteps / 2 ? k : kDragSteps - k) * (hi - lo)) / (3 * kDragSteps);
        const double at = double(shown.clock.nsecsElapsed()) / 1e6;
        slider->setValue(v == slider->value() ? v + 1 : v);
        changes.emplace_back(at, d.session().generation());
        processFor(kFrameMs, shown.clock);
    }
    waitShown(d, shown, changes.back().second, changes.back().first);
    for (const auto& [at, gen] : changes) {
        const double t = shown.firstAtOrAfter(gen, at);
        if (t >= 0) out.drag.push_back(t - at);
    }
    // Single moves, each waited for.
    for (int k = 0; k < kSingleMoves; ++k) {
        const double at = double(shown.clock.nsecsElapsed()) / 1e6;
        slider->setValue(k % 2 ? lo + (hi - lo) / 4 : lo + (hi - lo) * 3 / 4 - k);
        const quint64 gen = d.session().generation();
        if (waitShown(d, shown, gen, at)) out.single.push_back(shown.firstAtOrAfter(gen, at) - at);
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    // An offscreen screen of 1920 x 1080, so the proxy is what a common monitor gives.
    QTemporaryFile screens;
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if ((platform.isEmpty() || platform == "offscreen") && screens.open()) {
        screens.write(R"({"screens": [{"name": "bench", "x": 0, "y": 0, "width": 1920, "height": 1080,
                          "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
        screens.flush();
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + screens.fileName().toLocal8Bit());
    }
    QApplication app(argc, argv);
    printLoad("at start");

    Image img(kWidth, kHeight);
    img.layers.background()->setBitmap(photo(kWidth, kHeight, 11));
    PreviewDialog dialog(img, {{QStringLiteral("brightness_contrast"), QStringLiteral("Brightness / Contrast")},
                               {QStringLiteral("levels"), QStringLiteral("Levels")}});
    dialog.resize(1600, 900);
    dialog.show();
    QApplication::processEvents();
    const Bitmap& proxy = dialog.session().source();
    std::printf("photo %dx%d, proxy %dx%d (the dialog's box %dx%d)\n", kWidth, kHeight, proxy.width(), proxy.height(),
                PreviewDialog::proxySizeFor(&dialog).width(), PreviewDialog::proxySizeFor(&dialog).height());

    Shown shown;
    shown.clock.start();
    // After the dialog's own handler has put the result into the view: draw it, then note the time.
    QObject::connect(&dialog.session(), &PreviewSession::changed, &dialog, [&] {
        dialog.resultCanvas()->widget()->repaint();
        shown.events.emplace_back(double(shown.clock.nsecsElapsed()) / 1e6, dialog.session().resultGeneration());
    });

    // Peer inputs: the proxy's pixels as OpenCV holds them, and a levels table.
    const cv::Mat src = proxy.constMat().clone();
    cv::Mat dst;
    cv::Mat lut(1, 256, CV_8U);
    for (int i = 0; i < 256; ++i) lut.at<uint8_t>(i) = cv::saturate_cast<uint8_t>(255.0 * std::pow(std::max(0, i - 20) / 215.0, 0.8));

    const struct {
        const char* name;
        std::function<void()> peer;
        const char* peerName;
    } pages[] = {
        {"Brightness / Contrast", [&] { cv::convertScaleAbs(src, dst, 1.2, 15); }, "cv::convertScaleAbs"},
        {"Levels", [&] { cv::LUT(src, lut, dst); }, "cv::LUT"},
    };
    for (int p = 0; p < 2; ++p) {
        dialog.setCurrentPage(p);
        QApplication::processEvents();
        const auto sliders = dialog.currentPage()->findChildren<QSlider*>();
        if (sliders.isEmpty()) {
            std::printf("%s: no slider on the page\n", pages[p].name);
            return 1;
        }
        const double cpu0 = cpuMs();
        const Latencies ours = measurePage(dialog, shown, sliders.first());
        const double cpu = cpuMs() - cpu0;
        const auto peer = interleaved(15, {pages[p].peer});
        std::printf("%s (%zu drag values, %zu single moves, %.0f ms processor time):\n", pages[p].name,
                    ours.drag.size(), ours.single.size(), cpu);
        std::printf("  ours drag    value -> result on screen: median %6.1f ms, p90 %6.1f ms (goal < 30 ms median)\n",
                    percentile(ours.drag, 0.5), percentile(ours.drag, 0.9));
        std::printf("  ours single  value -> result on screen: median %6.1f ms, p90 %6.1f ms\n",
                    percentile(ours.single, 0.5), percentile(ours.single, 0.9));
        std::printf("  peer %-20s on the proxy: median %6.2f ms wall, %6.2f ms processor\n", pages[p].peerName,
                    peer[0].wallMedian, peer[0].cpuMedian);
        std::printf("  ratio ours/peer: drag %.1fx, single %.1fx\n", percentile(ours.drag, 0.5) / peer[0].wallMedian,
                    percentile(ours.single, 0.5) / peer[0].wallMedian);
    }
    printLoad("at end");
    return 0;
}
