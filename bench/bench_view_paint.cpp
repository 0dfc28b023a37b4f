// Painting speed on a 6000x4000 photo, ours beside an OpenCV peer doing the same work:
//  - one 200x200 feathered dab (peer: an antialiased filled circle, blurred for the feather and
//    blended into the layer with OpenCV);
//  - a brush stroke through the real view on a five-layer document: each frame is one mouse move
//    plus a synchronous repaint (peer: the same dabs, then the whole canvas recomposited);
//  - flood fill and the background eraser (peer: cv::floodFill with the same tolerance);
//  - healing a 100x100 brushed area (peer: cv::inpaint on just that region).
// The layer copy a document makes before its first change is outside every timing.
// Prints medians, the ratio (ours / peer: under 1 is faster) and the load average.
#include "benchutil.h"
#include "imaging/image.h"
#include "imaging/paint/fill.h"
#include "imaging/paint/stroke.h"
#include "photo.h"
#include "widgets/imageview/imageview.h"
#include "widgets/imageview/painttool.h"

#include <QApplication>
#include <QMouseEvent>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

using namespace kv;
using imaging::BrushSettings;

namespace {
constexpr int kW = 6000, kH = 4000;

void row(const char* what, double ours, double peer) {
    std::printf("%-44s ours %8.3f ms   peer %8.3f ms   ours/peer %.2f\n", what, ours, peer, ours / peer);
}

void send(widgets::ImageView& v, QEvent::Type type, QPoint pos, Qt::MouseButton b, Qt::MouseButtons held) {
    QMouseEvent e(type, QPointF(pos), QPointF(v.viewport()->mapToGlobal(pos)), b, held, Qt::NoModifier);
    QApplication::sendEvent(v.viewport(), &e);
}

imaging::Image fiveLayers() {
    imaging::Image img(kW, kH);
    img.layers.background()->bitmap = bench::photo(kW, kH, 3);
    bench::addFourBoxes(img);
    img.layers.setCurrentIndex(0);
    return img;
}

void dabBench() {
    imaging::Image img(kW, kH);
    img.layers.background()->bitmap = bench::photo(kW, kH, 1);
    BrushSettings b;
    b.width = b.height = 200;
    b.feather = 30;
    b.color = qRgb(240, 30, 30);
    b.transparency = 200;
    imaging::Stroke s(img, 0, b);
    s.moveTo(QPointF(1000, 1000));
    double x = 1000;
    std::vector<double> ours, peer, raster;
    cv::Mat layer = img.layers.background()->bitmap.mat();
    for (int i = 0; i < 60; ++i) {
        x += b.spacing();
        ours.push_back(bench::measure([&] { s.lineTo(QPointF(x, 1000)); }).wall);
        raster.push_back(bench::measure([&] { imaging::Dab d(b); }).wall);
        peer.push_back(bench::measure([&] {
            cv::Mat mask = cv::Mat::zeros(200, 200, CV_8U);
            cv::circle(mask, cv::Point(100, 100), 85, cv::Scalar(255), cv::FILLED, cv::LINE_AA);
            cv::GaussianBlur(mask, mask, cv::Size(0, 0), 10);
            cv::Mat roi = layer(cv::Rect(1000 + i * 50, 2000, 200, 200));
            cv::Mat colour(200, 200, CV_8UC3, cv::Scalar(30, 30, 240));
            cv::Mat m3, a, inv;
            cv::cvtColor(mask, m3, cv::COLOR_GRAY2BGR);
            m3.convertTo(a, CV_32FC3, 200.0 / 255 / 255);
            cv::Mat r, c, out;
            roi.convertTo(r, CV_32FC3);
            colour.convertTo(c, CV_32FC3);
            out = r + (c - r).mul(a);
            out.convertTo(roi, CV_8UC3);
        }).wall);
    }
    row("200x200 feathered dab", bench::median(ours), bench::median(peer));
    std::printf("%-44s %8.3f ms (once per stroke)\n", "  rasterising that tip", bench::median(raster));
}

void strokeBench() {
    widgets::ImageView view;
    view.resize(1600, 1000);
    view.setImage(fiveLayers());
    widgets::PaintTool tool;
    tool.brush().width = tool.brush().height = 60;
    tool.brush().feather = 10;
    tool.brush().color = qRgb(20, 200, 40);
    view.setTool(&tool);
    view.show();
    QApplication::processEvents();
    view.setZoom(100);
    view.centerOn(QPointF(kW / 2.0, kH / 2.0));
    view.viewport()->repaint();
    const QPoint start(300, 300);
    std::vector<double> frames, naive;
    send(view, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    for (int i = 1; i <= 60; ++i) {
        const QPoint at = start + QPoint(12 * i, 7 * i);
        frames.push_back(bench::measure([&] {
            send(view, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
            view.viewport()->repaint();
        }).wall);
    }
    send(view, QEvent::MouseButtonRelease, start + QPoint(720, 420), Qt::LeftButton, Qt::NoButton);
    // The peer: the same dabs, then everything recomposited.
    imaging::Stroke s(view.image(), 0, tool.brush());
    s.moveTo(view.screenToCanvas(start));
    for (int i = 1; i <= 20; ++i) {
        const QPoint at = start + QPoint(12 * i, 7 * i) + QPoint(0, 200);
        naive.push_back(bench::measure([&] {
            s.lineTo(view.screenToCanvas(at));
            view.recomposite();
            view.viewport()->repaint();
        }).wall);
    }
    row("stroke frame on 24 MP, 5 layers (median)", bench::median(frames), bench::median(naive));
    std::printf("%-44s %8.3f ms\n", "  worst frame (ours)", *std::max_element(frames.begin(), frames.end()));
}

// Medians of processor time (the shared machine's wall time drifts), wall time beside them.
void cpuRow(const char* what, const bench::Summary& ours, const bench::Summary& peer) {
    std::printf("%-44s ours %8.3f ms   peer %8.3f ms   ours/peer %.2f   (processor time; wall %.3f / %.3f ms)\n", what,
                ours.cpuMedian, peer.cpuMedian, ours.cpuMedian / peer.cpuMedian, ours.wallMedian, peer.wallMedian);
}

void fillBench() {
    const imaging::Bitmap photo = bench::photo(kW, kH, 5);
    const int tol = 8;
    const QPoint seed(kW / 2, kH / 2);
    QRect bounds;
    size_t oursCount = 0;
    cv::Rect cvRect;
    int cvCount = 0;
    const auto s = bench::interleaved(7, {
        [&] { oursCount = size_t(cv::countNonZero(imaging::floodRegion(photo, seed, tol, &bounds).constMat())); },
        [&] {
            cv::Mat mask = cv::Mat::zeros(kH + 2, kW + 2, CV_8U);
            cvCount = cv::floodFill(photo.constMat(), mask, cv::Point(seed.x(), seed.y()), cv::Scalar(), &cvRect,
                                    cv::Scalar::all(tol), cv::Scalar::all(tol),
                                    4 | cv::FLOODFILL_FIXED_RANGE | cv::FLOODFILL_MASK_ONLY | (255 << 8));
        }});
    cpuRow("flood fill, tolerance 8 (region)", s[0], s[1]);
    std::printf("  filled pixels: ours %zu, OpenCV %d\n", oursCount, cvCount);

    // The fill tool as a whole: the region found and painted on the layer, against floodFill
    // painting the same colour. The layer gets its pixels back, untimed, before every run.
    {
        imaging::Image img(kW, kH);
        imaging::Bitmap& layer = img.layers.background()->bitmap;
        cv::Mat peerImage;
        imaging::FillSettings fs;
        fs.color = qRgb(250, 20, 20);
        fs.tolerance = tol;
        std::vector<bench::Sample> ours, peer;
        for (int run = 0; run < 8; ++run) {
            layer = photo;
            layer.detach();
            const bench::Sample o =
                bench::measure([&] { imaging::fillLayer(img, 0, QPointF(seed.x() + 0.5, seed.y() + 0.5), fs); });
            peerImage = photo.constMat().clone();
            const bench::Sample p = bench::measure([&] {
                cv::Mat mask = cv::Mat::zeros(kH + 2, kW + 2, CV_8U);
                cv::floodFill(peerImage, mask, cv::Point(seed.x(), seed.y()), cv::Scalar(20, 20, 250), nullptr,
                              cv::Scalar::all(tol), cv::Scalar::all(tol), 4 | cv::FLOODFILL_FIXED_RANGE);
            });
            if (run) { // the first round warms up
                ours.push_back(o);
                peer.push_back(p);
            }
        }
        cpuRow("fill tool, tolerance 8 (region + colour)", bench::summarise(ours), bench::summarise(peer));
    }

    // The background eraser: one 400x400 dab of the smart eraser against a flood fill of the
    // same tolerance from the same centre over the same square of the layer.
    imaging::Image img(kW, kH);
    img.layers.background()->bitmap = photo;
    img.layers.background()->bitmap.alpha();
    BrushSettings e;
    e.fill = BrushSettings::SmartEraser;
    e.shape = BrushSettings::Rectangle;
    e.width = e.height = 400;
    e.chromaTolerance = 0.1;
    const int eraseTol = int(std::lround(e.chromaTolerance * 255));
    imaging::Stroke st(img, 0, e);
    st.moveTo(QPointF(500, 500));
    double x = 500;
    int peerFilled = 0;
    const imaging::Dab tip(e);
    const auto er = bench::interleaved(15, {
        [&] { st.lineTo(QPointF(x += e.spacing(), 500)); },
        [&] {
            const QPoint o = tip.origin(QPointF(x, 500));
            cv::Mat roi = photo.constMat()(cv::Rect(o.x(), o.y(), 400, 400));
            cv::Mat mask = cv::Mat::zeros(402, 402, CV_8U);
            peerFilled = cv::floodFill(roi, mask, cv::Point(200, 200), cv::Scalar(), nullptr, cv::Scalar::all(eraseTol),
                                       cv::Scalar::all(eraseTol),
                                       4 | cv::FLOODFILL_FIXED_RANGE | cv::FLOODFILL_MASK_ONLY | (255 << 8));
        }});
    cpuRow("background eraser 400x400 dab", er[0], er[1]);
    std::printf("  the peer's fill took %d of the square's 160000 pixels; the eraser tests all of them\n", peerFilled);
}

void healBench() {
    const imaging::Bitmap photo = bench::photo(kW, kH, 9);
    const int range = 4;
    std::vector<double> ours, peer;
    for (int run = 0; run < 6; ++run) {
        imaging::Image img(kW, kH);
        img.layers.background()->bitmap = photo;
        img.layers.background()->bitmap.detach(); // the layer's own pixels, as after any first write
        BrushSettings b;
        b.shape = BrushSettings::Rectangle;
        b.width = b.height = 20;
        imaging::Stroke st(img, 0, b, imaging::Stroke::Kind::Heal);
        st.setHeal(1, range);
        // Five rows of dabs cover a 100x100 square.
        for (int r = 0; r < 5; ++r) {
            st.moveTo(QPointF(3010, 2010 + 20 * r));
            st.lineTo(QPointF(3090, 2010 + 20 * r));
        }
        cv::Mat copy = photo.constMat().clone();
        const cv::Rect roi(3000 - range - 2, 2000 - range - 2, 100 + 2 * (range + 2), 100 + 2 * (range + 2));
        cv::Mat mask = cv::Mat::zeros(roi.size(), CV_8U);
        mask(cv::Rect(range + 2, range + 2, 100, 100)).setTo(255);
        const double o = bench::measure([&] { st.finish(); }).wall;
        const double p = bench::measure([&] {
            cv::Mat out;
            cv::inpaint(copy(roi), mask, out, range, cv::INPAINT_TELEA);
            out.copyTo(copy(roi), mask);
        }).wall;
        if (run) { // the first round warms up
            ours.push_back(o);
            peer.push_back(p);
        }
    }
    row("heal 100x100 brushed area of 24 MP", bench::median(ours), bench::median(peer));
}
} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bench::printLoad("at start");
    dabBench();
    strokeBench();
    fillBench();
    healBench();
    bench::printLoad("at end");
    return 0;
}
