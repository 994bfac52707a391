// Times the BLC and LSC numbers on a 3840 x 2160 RGGB 10-bit mosaic (samples at the top of 16
// bits) against P, a plain pass writing min(((p >> 6) x 6144 + 2048) >> 12, 1023) << 6 for each
// sample p, each figure the median of the runs with P timed in the same loop:
//   - apply_lsc_tables_to_raw <= 4 P;
//   - the BLC channel means of one frame (read not counted) <= 1.5 P; Linear mode's extra work
//     (the per-position sums and the OB offset of one capture, as the BLC page runs an ISO with
//     one file) <= 3 P; the same frame with the position planes kept (an ISO of several files)
//     is printed without a budget;
//   - one light of the LSC calibration (black level, split, two median passes, tables, the
//     corrected image, demosaic, centre gains, preview; no OTP) <= 50 P.
// Usage: blc_lsc_bench [runs]   (default 7)
#include "blcnumbers.h"
#include "lscapply.h"
#include "lsccalibrator.h"
#include "lsccapture.h"
#include "stage_timing.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

constexpr int kWidth = stage_bench::kWidth4k;
constexpr int kHeight = stage_bench::kHeight4k;
constexpr int kBits = 10;
constexpr int kBayer = 3;

double elapsed_ms(const std::function<void()> &fn)
{
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void compare(const char *name, int runs, double budget, const std::function<void()> &candidate,
             const std::function<void()> &reference)
{
    std::vector<double> a, b;
    for (int run = 0; run <= runs; ++run) {
        const double ta = elapsed_ms(candidate);
        const double tb = elapsed_ms(reference);
        if (run > 0) { // the first turn warms caches and allocations
            a.push_back(ta);
            b.push_back(tb);
        }
    }
    stage_bench::print_line(name, median(a), "plain pass", median(b), budget);
}

} // namespace

int main(int argc, char **argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const std::vector<uint16_t> native = stage_bench::bayer_frame(kWidth, kHeight, kBits);
    cv::Mat mosaic(kHeight, kWidth, CV_16UC1);
    for (size_t i = 0; i < native.size(); ++i)
        mosaic.ptr<uint16_t>()[i] = uint16_t(native[i] << (16 - kBits));

    cv::Mat plainOut(kHeight, kWidth, CV_16UC1);
    const auto plain = [&] {
        const uint16_t *src = mosaic.ptr<uint16_t>();
        uint16_t *dst = plainOut.ptr<uint16_t>();
        const size_t n = mosaic.total();
        for (size_t i = 0; i < n; ++i) {
            const uint32_t p = src[i] >> 6;
            dst[i] = uint16_t(std::min<uint32_t>((p * 6144 + 2048) >> 12, 1023) << 6);
        }
    };

    // Tables of a radial falloff: gains from 1.0 at the centre to 2.0 at the corners.
    LscGainTables tables;
    for (int c = 0; c < 4; ++c) {
        tables[c] = cv::Mat(17, 17, CV_16UC1);
        for (int r = 0; r < 17; ++r)
            for (int k = 0; k < 17; ++k) {
                const double d = ((r - 8) * (r - 8) + (k - 8) * (k - 8)) / 128.0;
                tables[c].at<uint16_t>(r, k) = uint16_t(1024 + 1024 * d);
            }
    }
    int xs[16];
    int ys[16];
    lsc_uniform_sector_sizes(kWidth, kHeight, xs, ys);
    cv::Mat applied;
    compare("apply_lsc_tables_to_raw", runs, 4.0,
            [&] { apply_lsc_tables_to_raw(mosaic, applied, tables, xs, ys, kWidth, kHeight, kBayer, kBits); }, plain);

    const uint16_t *samples = mosaic.ptr<uint16_t>();
    compare("BLC channel means", runs, 1.5,
            [&] {
                double sums[4] = {0, 0, 0, 0};
                blc_add_channel_sums(samples, kWidth, kHeight, kBayer, sums);
                int means[4];
                for (int c = 0; c < 4; ++c)
                    means[c] = blc_channel_mean(sums[c], 1, kWidth, kHeight);
                (void)means;
            },
            plain);
    const auto linearMode = [&](int announcedFrames) {
        double sums[4] = {0, 0, 0, 0};
        BlcObAccumulator ob(kWidth, kHeight, kBayer, announcedFrames);
        ob.add_frame(samples, sums);
        int means[4];
        for (int c = 0; c < 4; ++c)
            means[c] = blc_channel_mean(sums[c], 1, kWidth, kHeight);
        (void)ob.ob_offset(1, means);
    };
    compare("BLC Linear mode (sums, OB offset)", runs, 3.0, [&] { linearMode(1); }, plain);
    std::printf("  with the position planes kept (several files): %.1f ms\n",
                stage_bench::median_ms([&] { linearMode(0); }, runs));

    LscCaptureSettings settings;
    settings.width = kWidth;
    settings.height = kHeight;
    settings.bits = kBits;
    settings.bayer = kBayer;
    for (int c = 0; c < 4; ++c)
        settings.black[c] = 64 * 16;
    compare("LSC calibration of one light", std::max(1, runs / 2), 50.0,
            [&] {
                LscCalibrator calibrator(8191, kWidth, kHeight, 100, 1, false);
                LscGainTables t;
                cv::Mat work;
                cv::Mat gains;
                cv::Mat preview;
                lsc_tables_of_capture(mosaic, settings, calibrator, t, work);
                lsc_preview_of_capture(work, settings, t, calibrator.xSizes, calibrator.ySizes, gains, preview);
            },
            plain);
    // Where one light's time goes (by hand: the steps of lsc_tables_of_capture, then the preview).
    {
        LscCalibrator calibrator(8191, kWidth, kHeight, 100, 1, false);
        LscGainTables t;
        cv::Mat work;
        cv::Mat gains;
        cv::Mat preview;
        const double tables = stage_bench::best_ms(
            [&] { lsc_tables_of_capture(mosaic, settings, calibrator, t, work); }, 2);
        const double shown = stage_bench::best_ms(
            [&] { lsc_preview_of_capture(work, settings, t, calibrator.xSizes, calibrator.ySizes, gains, preview); }, 2);
        std::printf("  of which tables %.1f ms, corrected preview %.1f ms\n", tables, shown);
    }
    return 0;
}
