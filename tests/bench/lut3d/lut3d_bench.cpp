// 3D-LUT tool timings (Release, by hand): the HSV preview's applier on a
// 1920 x 1080 picture against OpenCV's RGB to HSV conversion of the same
// picture on one thread, and the curve pass and node-move LUT for reference.
#include "hsvlut.h"
#include "lutapply.h"
#include "nodegrid.h"
#include "stage_timing.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

int main()
{
    using namespace lut3d;
    constexpr int width = 1920, height = 1080;
    std::vector<uint8_t> src(size_t(width) * height * 3), dst(src.size());
    std::mt19937 rng(7);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t *p = &src[(size_t(y) * width + x) * 3];
            const int noise = int(rng() % 17) - 8;
            p[0] = uint8_t(std::clamp(x * 255 / width + noise, 0, 255));
            p[1] = uint8_t(std::clamp(y * 255 / height + noise, 0, 255));
            p[2] = uint8_t(std::clamp(((x + y) & 255) + noise, 0, 255));
        }
    const Lut lut = lutFromCurves(identityHueCurve(), identitySatTable());
    const std::vector<float> planes = floatPlanes(lut);

    cv::setNumThreads(1);
    cv::Mat in(height, width, CV_8UC3, src.data());
    cv::Mat hsv;
    const double cvMs = stage_bench::best_ms([&] { cv::cvtColor(in, hsv, cv::COLOR_RGB2HSV); }, 9);
    const double rgb8Ms = stage_bench::best_ms(
        [&] { apply_lut3d_rgb8(src.data(), dst.data(), width, height, kGrid, kGrid, kGrid, planes.data()); }, 9);
    stage_bench::print_line("apply_lut3d_rgb8 1920x1080", rgb8Ms, "cv::cvtColor RGB2HSV (1 thread)", cvMs, 12.0);

    std::vector<uint16_t> src10(src.size()), dst10(src.size());
    for (size_t i = 0; i < src.size(); ++i)
        src10[i] = uint16_t(src[i] << 2);
    const double tenMs = stage_bench::best_ms([&] {
        apply_lut3d(src10.data(), dst10.data(), width, height, lut.r.data(), lut.g.data(), lut.b.data(), false, true,
                    10);
    }, 9);
    std::printf("apply_lut3d 1920x1080: %.3f ms (the simulator's 3DLUT kernel; its budget is pipesim_stage_bench's)\n",
                tenMs);

    HueCurve hue = identityHueCurve();
    hue[5] = 20;
    const double curveMs = stage_bench::best_ms([&] {
        HueCurve back;
        SatTable sat;
        curvesFromLut(lutFromCurves(hue, identitySatTable()), &back, &sat);
    }, 9);
    std::printf("curves to LUT and back: %.3f ms\n", curveMs);

    NodeGrid grid;
    grid.posX[nodeIndex(1, 4)] += 10.0;
    const double nodeMs = stage_bench::best_ms([&] { grid.refreshLut(); }, 9);
    std::printf("node-move LUT: %.3f ms\n", nodeMs);
    return 0;
}
