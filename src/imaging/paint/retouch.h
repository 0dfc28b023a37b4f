#pragma once
#include <opencv2/core/mat.hpp>

namespace kv::imaging {

// What a retouch dab does to the pixels under it, with the parameters of each mode.
struct RetouchSettings {
    enum Mode { Smudge, Blur, MotionBlur, AutoSharpen, Sharpen, Unsharpen, Smooth, Pixelize, Brightness, Saturation, Wave };
    Mode mode = Smudge;
    double smudgePressure = 5;   // 0..20
    double smudgeBlur = 1.0;     // sigma of the carried paint's blur
    double blurRadius = 1.0;     // sigma
    double motionAngle = 0;      // degrees
    double motionSigma = 7;
    int motionRadius = 8;
    double autoSharpenIntensity = 68; // 0..100
    double autoSharpenRate = 0.03;    // 0..1: differences below it are left alone
    int sharpenNeighbourhood = 4;
    double sharpenIntensity = 10;     // 1..100
    double unsharpRadius = 4;
    double unsharpThreshold = 0.04;   // 0..1
    double unsharpAmount = 1.0;
    int smoothRadius = 6;
    int pixelizeBlockSize = 10;
    int brightness = 0;          // -255..255, added to every channel
    int saturation = 0;          // -100..100 percent
    int waveLength = 10;
    int wavePhase = 0;           // degrees
    int waveAmplitude = 3;

    // How far outside a dab the mode reads pixels.
    int margin() const;
};

// The mode's result for `src` (8-bit, 3 or 4 channels), the same size and type. `origin` is the
// position of src's top-left pixel in the layer (pixelize blocks and waves keep to the layer's
// grid). Smudge is stroke state and is done by the stroke.
cv::Mat retouchFiltered(const RetouchSettings& s, const cv::Mat& src, cv::Point origin);

} // namespace kv::imaging
