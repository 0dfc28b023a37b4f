/*
 * Turns a block of layer pixels into a retouch mode's result with OpenCV, and tells the stroke how
 * wide a border each mode reads beyond a dab. The stroke cuts the dab's box widened by margin()
 * out of the layer, hands it to retouchFiltered with the block's layer position, and mixes the
 * result back by the tip's coverage. The border keeps filters that read neighbours from seeing a
 * replicated edge inside the dab. The three sharpening modes share one helper that pushes pixels
 * away from a blurred copy.
 */
#include "imaging/paint/retouch.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

namespace kv::imaging {

// A Gaussian of sigma s counts as reaching 3s, so blurRadius 1.0 gives ceil(3) + 1 = 4;
// AutoSharpen's fixed 4 matches its sigma of 1.0, and box, motion and wave modes reach their
// radius or amplitude plus one pixel for interpolation.
int RetouchSettings::margin() const {
    switch (mode) {
    // These modes change each pixel from itself alone, so they read nothing outside the dab.
    case Smudge: return 0;
    case Blur: return int(std::ceil(3 * blurRadius)) + 1;
    case MotionBlur: return motionRadius + 1;
    case AutoSharpen: return 4;
    case Sharpen: return sharpenNeighbourhood + 1;
    case Unsharpen: return int(std::ceil(3 * unsharpRadius)) + 1;
    case Smooth: return smoothRadius + 1;
    // A grid block that the dab cuts can reach n - 1 pixels past the box, so a margin of n lets
    // the whole block be averaged where the layer extends that far.
    case Pixelize: return pixelizeBlockSize;
    case Wave: return waveAmplitude + 1;
    case Brightness:
    case Saturation: return 0;
    }
    // Reached only for values outside the enum.
    return 0;
}

namespace {
// Gives src + amount * (src - blurred) in float, saturated back to src's type; differences smaller
// than threshold * 255 are zeroed first so flat areas stay flat. Example: src 120, blurred 100,
// amount 1.5 gives 150; with threshold 0.1 (25.5) the difference of 20 is dropped and 120 stays.
cv::Mat sharpened(const cv::Mat& src, const cv::Mat& blurred, double amount, double threshold) {
    cv::Mat s, b;
    src.convertTo(s, CV_32F);
    blurred.convertTo(b, CV_32F);
    cv::Mat diff = s - b;
    if (threshold > 0) {
        cv::Mat small = cv::abs(diff) < threshold * 255;
        diff.setTo(0, small);
    }
    cv::Mat out;
    cv::Mat(s + amount * diff).convertTo(out, src.type());
    return out;
}
} // namespace

// Each mode returns a new Mat of src's size and type and leaves src alone; borders are replicated
// so edge pixels are not pulled towards black.
cv::Mat retouchFiltered(const RetouchSettings& s, const cv::Mat& src, cv::Point origin) {
    cv::Mat out;
    switch (s.mode) {
    case RetouchSettings::Smudge: return src.clone();
    case RetouchSettings::Blur:
        cv::GaussianBlur(src, out, cv::Size(), std::max(0.1, s.blurRadius), 0, cv::BORDER_REPLICATE);
        return out;
    case RetouchSettings::MotionBlur: {
        // Lays 2r + 1 weights along a line through the kernel's centre at motionAngle, each a
        // Gaussian of its distance t along the line; rows grow downwards, hence the minus on y.
        // Rounding can land two t on one cell, so weights are added.
        const int r = std::max(1, s.motionRadius);
        cv::Mat k = cv::Mat::zeros(2 * r + 1, 2 * r + 1, CV_32F);
        const double rad = s.motionAngle * M_PI / 180.0;
        const double sigma = std::max(0.1, s.motionSigma);
        for (int t = -r; t <= r; ++t) {
            const int x = r + int(std::lround(t * std::cos(rad)));
            const int y = r - int(std::lround(t * std::sin(rad)));
            k.at<float>(y, x) += float(std::exp(-(t * t) / (2 * sigma * sigma)));
        }
        // Normalising to a sum of 1 keeps the overall brightness.
        k /= cv::sum(k)[0];
        cv::filter2D(src, out, -1, k, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
        return out;
    }
    case RetouchSettings::AutoSharpen: {
        cv::Mat b;
        cv::GaussianBlur(src, b, cv::Size(), 1.0, 0, cv::BORDER_REPLICATE);
        // The default intensity 68 gives an amount of 2.72; the rate is the threshold fraction.
        return sharpened(src, b, s.autoSharpenIntensity / 25.0, s.autoSharpenRate);
    }
    case RetouchSettings::Sharpen: {
        cv::Mat b;
        const int n = std::max(1, s.sharpenNeighbourhood);
        cv::blur(src, b, cv::Size(2 * n + 1, 2 * n + 1), cv::Point(-1, -1), cv::BORDER_REPLICATE);
        // Intensity 10 gives an amount of 1.
        return sharpened(src, b, s.sharpenIntensity / 10.0, 0);
    }
    case RetouchSettings::Unsharpen: {
        cv::Mat b;
        cv::GaussianBlur(src, b, cv::Size(), std::max(0.1, s.unsharpRadius), 0, cv::BORDER_REPLICATE);
        return sharpened(src, b, s.unsharpAmount, s.unsharpThreshold);
    }
    case RetouchSettings::Smooth: {
        const int r = std::max(1, s.smoothRadius);
        cv::blur(src, out, cv::Size(2 * r + 1, 2 * r + 1), cv::Point(-1, -1), cv::BORDER_REPLICATE);
        return out;
    }
    case RetouchSettings::Pixelize: {
        const int n = std::max(1, s.pixelizeBlockSize);
        out = src.clone();
        // Blocks keep to the layer's grid, so neighbouring dabs agree.
        const int x0 = origin.x - ((origin.x % n) + n) % n, y0 = origin.y - ((origin.y % n) + n) % n;
        for (int by = y0; by < origin.y + src.rows; by += n)
            for (int bx = x0; bx < origin.x + src.cols; bx += n) {
                // Edge blocks are clipped to src and averaged over the part inside it.
                const cv::Rect r = cv::Rect(bx - origin.x, by - origin.y, n, n) & cv::Rect(0, 0, src.cols, src.rows);
                if (r.empty()) continue;
                out(r).setTo(cv::mean(src(r)));
            }
        return out;
    }
    case RetouchSettings::Brightness:
        // Adds the offset to every channel, a fourth one too, with saturation.
        src.convertTo(out, -1, 1.0, s.brightness);
        return out;
    case RetouchSettings::Saturation: {
        out = src.clone();
        // Saturation -100 gives k 0 (grey), 100 doubles each channel's distance from the luma;
        // weights run 0.114, 0.587, 0.299 because bytes are blue, green, red. Example: (100, 150,
        // 200) has luma 159.25, and k 2 gives (41, 141, 241).
        const double k = 1.0 + s.saturation / 100.0;
        const int ch = src.channels();
        for (int y = 0; y < src.rows; ++y) {
            uint8_t* p = out.ptr<uint8_t>(y);
            for (int x = 0; x < src.cols; ++x, p += ch) {
                const double l = 0.114 * p[0] + 0.587 * p[1] + 0.299 * p[2];
                for (int c = 0; c < 3; ++c) p[c] = cv::saturate_cast<uint8_t>(l + (p[c] - l) * k);
            }
        }
        return out;
    }
    case RetouchSettings::Wave: {
        // Each pixel samples from a position shifted sideways by a sine of its layer row and up or
        // down by a sine of its layer column; adding origin ties the phase to the layer, so
        // neighbouring dabs join.
        cv::Mat mx(src.size(), CV_32F), my(src.size(), CV_32F);
        const double len = std::max(1, s.waveLength), ph = s.wavePhase * M_PI / 180.0;
        for (int y = 0; y < src.rows; ++y)
            for (int x = 0; x < src.cols; ++x) {
                mx.at<float>(y, x) = float(x + s.waveAmplitude * std::sin(2 * M_PI * (origin.y + y) / len + ph));
                my.at<float>(y, x) = float(y + s.waveAmplitude * std::sin(2 * M_PI * (origin.x + x) / len + ph));
            }
        cv::remap(src, out, mx, my, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
        return out;
    }
    }
    // Reached only for values outside the enum.
    return src.clone();
}

} // namespace kv::imaging
