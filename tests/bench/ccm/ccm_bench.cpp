// ccm_bench [runs]: the random search of one light against the same number of cv::randn draws of a
// 3 x 3 float matrix on the same thread (budget 5x), and applyWbAndCcm on a 3840 x 2160 16-bit
// three-channel image against a plain pass writing min(((p >> 6) x 6144 + 2048) >> 12, 1023) << 6
// (budget 15x).
#include "ccmcalibrator.h"
#include "stage_timing.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Samples the curve y = 4095 * (x / 4095)^(1 / 2.2) at the 49 positions that ccm_gamma_positions
// supplies. The end points 0 and 4095 map to themselves; an x of 2048 gives about 2989.
std::vector<float> curve49()
{
    int x[49];
    ccm_gamma_positions(49, x);
    std::vector<float> y(49);
    for (int i = 0; i < 49; ++i)
        y[i] = float(4095.0 * std::pow(x[i] / 4095.0, 1.0 / 2.2));
    return y;
}

} // namespace

int main(int argc, char **argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const std::vector<float> gamma = curve49();
    CcmCalibrator c;
    c.init(gamma.data(), 49, true, 1.0f);
    // 24 patches in planar order: the 24 values of channel 0, then those of channels 1 and 2.
    float info[72];
    cv::Mat reference(24, 3, CV_32F);
    for (int p = 0; p < 24; ++p)
        for (int k = 0; k < 3; ++k) {
            // Deterministic values from 30 to 209, so each program run searches on the same data.
            // Patch 1, channel 2 gives 30 + (53 + 58) % 180 = 141, and 28200 goes to info[49].
            const float v = 30.0f + float((p * 53 + k * 29) % 180);
            reference.at<float>(p, k) = v;
            info[k * 24 + p] = v * 200.0f;
        }
    const float wb[3] = {1, 1, 1};
    c.fit(info, reference, cv::Mat::ones(24, 1, CV_32F), 0, wb, 100);
    // mul() is the element-by-element product, not a matrix product. It follows fit() because it
    // reads the calibrator's patches and gains after that call.
    cv::Mat P = c.cameraPatches.mul(c.wbGains);

    long long iterations = 0;
    const double searchMs = stage_bench::best_ms(
        [&] {
            c.randomSearch(P, reference);
            // Each run overwrites the count, so the last run's figure decides how many matrices
            // the reference draws.
            iterations = c.searchIterations;
        },
        runs);
    cv::Mat S(3, 3, CV_32F);
    const double randnMs = stage_bench::best_ms(
        [&] {
            // One draw per search iteration makes the ratio the cost of an iteration over that of
            // generating its random 3 x 3 matrix.
            for (long long i = 0; i < iterations; ++i)
                cv::randn(S, 0.0, 1.0);
        },
        runs);
    stage_bench::print_line("random search (" + std::to_string(iterations) + " iterations)", searchMs,
                            "cv::randn 3x3 float", randnMs, 5.0);

    const int W = stage_bench::kWidth4k, H = stage_bench::kHeight4k;
    const std::vector<uint16_t> samples = stage_bench::interleaved_frame(W, H, 16);
    // The Mat wraps the vector's memory without copying it, so samples must outlive image. The
    // const_cast is there because this constructor takes a non-const pointer.
    const cv::Mat image(H, W, CV_16UC3, const_cast<uint16_t *>(samples.data()));
    c.wbGains = (cv::Mat_<float>(1, 3) << 1.8f, 1.0f, 1.4f);
    // Each row sums to 1, for example 1.5 - 0.3 - 0.2.
    const cv::Mat ccm = (cv::Mat_<float>(3, 3) << 1.5f, -0.3f, -0.2f, -0.2f, 1.4f, -0.2f, -0.1f, -0.4f, 1.5f);
    cv::Mat out;
    const double applyMs = stage_bench::best_ms([&] { out = c.applyWbAndCcm(image, ccm); }, runs);
    // Allocated before the timer starts, so the plain pass measures only reading, arithmetic and
    // writing.
    cv::Mat plain(H, W, CV_16UC3);
    const double plainMs = stage_bench::best_ms(
        [&] {
            // A fixed-point gain of 6144 / 4096 = 1.5 on the top 10 bits, where adding 2048 rounds
            // to nearest. A sample of 32768 becomes 512, then 768, and is stored as 49152; 65535
            // becomes 1023, then 1535, is clamped to 1023 and stored as 65472.
            for (int y = 0; y < H; ++y) {
                const uint16_t *s = image.ptr<uint16_t>(y);
                uint16_t *d = plain.ptr<uint16_t>(y);
                for (int x = 0; x < 3 * W; ++x)
                    d[x] = uint16_t(std::min((((s[x] >> 6) * 6144u) + 2048u) >> 12, 1023u) << 6);
            }
        },
        runs);
    stage_bench::print_line("applyWbAndCcm 3840x2160", applyMs, "plain pass", plainMs, 15.0);
    std::printf("checksum %d %d\n", int(cv::sum(out)[0]) & 0xffff, int(cv::sum(plain)[0]) & 0xffff);
    return 0;
}
