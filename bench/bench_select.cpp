// Selections on a 6000x4000 photo, ours beside a peer in one run:
//  - magic wand (flood fill with a tolerance) against OpenCV's floodFill with the same tolerance;
//  - Detect Object (segmentation on a reduced copy, edge refined at full size) against GrabCut
//    run at full resolution, with the agreement of the two masks (intersection over union);
//    `--no-full-grabcut` leaves the full-resolution run out (it takes minutes), and
//    `--reference FILE` keeps its mask in FILE (a PGM) and reuses it on later runs;
//  - one frame of the animated outline of a 5,000-point lasso selection in a 1600x1000
//    viewport, against tracing the outline from the mask every frame.
// Prints medians, the ratios and the load average.
#include "benchutil.h"
#include "imaging/image.h"
#include "imaging/layers/layer.h"
#include "imaging/selection/selection.h"
#include "imaging/selection/selectionops.h"
#include "photo.h"
#include "widgets/imageview/imageview.h"
#include "widgets/imageview/selectionoutline.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <cmath>
#include <cstring>
#include <opencv2/imgproc.hpp>
#include <string>

using namespace kv;
using namespace kv::imaging;

namespace {

constexpr int kW = 6000, kH = 4000;

// A textured blue-green subject (an ellipse with a bump) on the photo background.
Bitmap photoWithSubject() {
    Bitmap b = bench::photo(kW, kH, 11);
    const double cx = kW * 0.5, cy = kH * 0.52, rx = kW * 0.2, ry = kH * 0.28;
    for (int y = 0; y < kH; ++y) {
        uint8_t* row = b.scanline(y);
        for (int x = 0; x < kW; ++x) {
            const double dx = (x - cx) / rx, dy = (y - cy) / ry;
            const double bump = 0.08 * std::sin(std::atan2(dy, dx) * 5);
            if (dx * dx + dy * dy > (1 + bump) * (1 + bump)) continue;
            const int t = ((x / 7) ^ (y / 5)) & 15;
            row[3 * x + 0] = uint8_t(150 + t);
            row[3 * x + 1] = uint8_t(90 + t);
            row[3 * x + 2] = uint8_t(30 + t);
        }
    }
    return b;
}

double iou(const cv::Mat& a, const cv::Mat& b) {
    cv::Mat ia, ib;
    cv::threshold(a, ia, 127, 1, cv::THRESH_BINARY);
    cv::threshold(b, ib, 127, 1, cv::THRESH_BINARY);
    const double inter = cv::countNonZero(ia & ib), uni = cv::countNonZero(ia | ib);
    return uni > 0 ? inter / uni : 0;
}

void magicWand(const Bitmap& photo) {
    const QPoint seed(kW / 2, kH / 2);
    const int tolerance = int(std::lround(15 * 255 / 100.0)); // the card's default 15 %
    Selection ours;
    cv::Mat peerMask;
    const auto s = bench::interleaved(5, {
        [&] { ours.magicWand(photo, seed, tolerance, true); },
        [&] {
            cv::Mat img = photo.constMat();
            peerMask = cv::Mat::zeros(kH + 2, kW + 2, CV_8U);
            const cv::Scalar tol(tolerance, tolerance, tolerance);
            cv::floodFill(img, peerMask, cv::Point(seed.x(), seed.y()), cv::Scalar(), nullptr, tol, tol,
                          4 | cv::FLOODFILL_FIXED_RANGE | cv::FLOODFILL_MASK_ONLY | (255 << 8));
        },
    });
    const double agree = iou(ours.mask().constMat(), peerMask(cv::Rect(1, 1, kW, kH)));
    std::printf("magic wand, tolerance 15%%: ours %.1f ms, OpenCV floodFill %.1f ms processor time, ratio ours/peer "
                "%.2f (goal <= 1.2), masks IoU %.4f; wall %.1f / %.1f ms\n",
                s[0].cpuMedian, s[1].cpuMedian, s[0].cpuMedian / s[1].cpuMedian, agree, s[0].wallMedian, s[1].wallMedian);
}

void detectObject(const Bitmap& photo, bool fullPeer, const std::string& referenceFile) {
    const QRect rect(int(kW * 0.26), int(kH * 0.18), int(kW * 0.48), int(kH * 0.7));
    Bitmap ours;
    const bench::Sample s = bench::measure([&] { ours = segmentForeground(photo, rect, 5); });
    std::printf("detect object: ours %.0f ms wall, %.0f ms processor (goal <= 3000 ms)\n", s.wall, s.cpu);
    if (!fullPeer) {
        std::printf("detect object: full-resolution GrabCut left out (--no-full-grabcut)\n");
        return;
    }
    cv::Mat peer;
    QImage cached;
    if (!referenceFile.empty() && cached.load(QString::fromStdString(referenceFile)))
        cached = cached.convertToFormat(QImage::Format_Grayscale8);
    if (!cached.isNull())
        cv::Mat(cached.height(), cached.width(), CV_8U, cached.bits(), size_t(cached.bytesPerLine())).copyTo(peer);
    if (peer.size() == cv::Size(kW, kH)) {
        std::printf("detect object: full-resolution GrabCut mask read from %s, masks IoU %.4f\n", referenceFile.c_str(),
                    iou(ours.constMat(), peer));
        return;
    }
    cv::Mat labels, bgd, fgd;
    const bench::Sample p = bench::measure([&] {
        cv::grabCut(photo.constMat(), labels, cv::Rect(rect.x(), rect.y(), rect.width(), rect.height()), bgd, fgd, 5,
                    cv::GC_INIT_WITH_RECT);
    });
    peer = (labels & 1) * 255;
    if (!referenceFile.empty())
        QImage(peer.data, peer.cols, peer.rows, int(peer.step), QImage::Format_Grayscale8).save(QString::fromStdString(referenceFile), "PGM");
    std::printf("detect object: full-resolution GrabCut %.0f ms wall, %.0f ms processor, ratio peer/ours %.1f "
                "(processor), masks IoU %.4f\n",
                p.wall, p.cpu, p.cpu / s.cpu, iou(ours.constMat(), peer));
}

void outlineFrames() {
    Image img(kW, kH);
    QPolygonF lasso;
    for (int i = 0; i < 5000; ++i) {
        const double a = 2 * M_PI * i / 5000;
        const double r = 1500 + 120 * std::sin(a * 37) + 40 * std::sin(a * 211);
        lasso << QPointF(3000 + r * std::cos(a), 2000 + 0.8 * r * std::sin(a));
    }
    img.selection.selectPolygon(QSize(kW, kH), lasso);
    Version version;
    version.replaceImage(std::move(img));
    widgets::ImageView view;
    view.setVersion(&version);
    view.resize(1600 + view.verticalScrollBar()->sizeHint().width(), 1000 + view.horizontalScrollBar()->sizeHint().height());
    view.fit();
    QImage target(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    widgets::SelectionOutline& ants = view.selectionOutline();
    const QPointF o = view.canvasToScreen(QPointF(0, 0));
    const double k = view.zoom() / 100.0;
    const auto s = bench::interleaved(50, {
        [&] {
            QPainter p(&target);
            ants.step();
            ants.paint(p);
        },
        [&] {
            // Tracing the mask's outline again for every frame.
            QPainter p(&target);
            const QPainterPath path = version.image().selection.outline();
            p.setTransform(QTransform(k, 0, 0, k, o.x(), o.y()));
            QPen pen(Qt::black, 0, Qt::DashLine);
            pen.setCosmetic(true);
            p.setPen(pen);
            p.drawPath(path);
        },
    });
    std::printf("outline frame, 5000-point lasso: ours %.2f ms (goal < 2 ms), tracing every frame %.2f ms, "
                "ratio peer/ours %.1f\n",
                s[0].wallMedian, s[1].wallMedian, s[1].wallMedian / s[0].wallMedian);
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bool fullPeer = true;
    std::string reference;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-full-grabcut") == 0) fullPeer = false;
        if (std::strcmp(argv[i], "--reference") == 0 && i + 1 < argc) reference = argv[++i];
    }
    bench::printLoad("before");
    const Bitmap photo = photoWithSubject();
    magicWand(photo);
    outlineFrames();
    detectObject(photo, fullPeer, reference);
    bench::printLoad("after");
    return 0;
}
