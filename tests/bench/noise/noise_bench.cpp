// Times one ISO of every noise calibration step on a 4000 x 3000 set of four frames, one thread,
// against R: one memcpy of the four frames' bytes (the reload each step needs, timed apart). Each
// figure is the median of the runs; the frames are reloaded before every run.
// Usage: noise_bench [runs]   (default 9)
#include "calibration/noise/core/bayernrcalibrator.h"
#include "calibration/noise/core/bayertnrv30calibrator.h"
#include "calibration/noise/core/lumanoise.h"
#include "calibration/noise/core/temporalnoise.h"

#include "stage_timing.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The 4000 x 3000 size gives 12,000,000 samples. One frame is therefore 48 MB as 32-bit samples,
// and the four frames that each reload copies come to 192 MB.
constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
constexpr size_t kSamples = size_t(kWidth) * kHeight;

// Runs fn to completion on the calling thread and returns the wall time in milliseconds. The
// steady clock never steps backwards, so a system time change cannot distort a figure.
double elapsedMs(const std::function<void()> &fn)
{
    const auto t0 = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Takes its own copy because sorting reorders the values. An even count gives the upper middle
// value: four runs return index 2, not a mean. The vector must not be empty; main guarantees at
// least one run.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Four frames of one textured scene with independent noise, as 32-bit samples.
std::vector<std::vector<int32_t>> pristineFrames(int bits)
{
    std::vector<std::vector<int32_t>> frames;
    for (uint32_t k = 0; k < 4; ++k) {
        // The seeds 11 to 14 are fixed, so the noise differs from frame to frame but is the same
        // at each start of the bench.
        const std::vector<uint16_t> f = stage_bench::bayer_frame(kWidth, kHeight, bits, 11 + k);
        // The range constructor widens each 16-bit sample to the 32-bit type that the calibration
        // records hold.
        frames.emplace_back(f.begin(), f.end());
    }
    return frames;
}

// Both vectors grow together, so equal indexes belong to the same run.
struct Timing
{
    std::vector<double> step;
    std::vector<double> reload;
};

// Reloads the frames (one memcpy of their bytes, timed as R) and runs the step, `runs` times.
Timing time(int runs, const std::vector<std::vector<int32_t>> &pristine, int32_t *const *frames,
            const std::function<void()> &step)
{
    Timing t;
    // Makes runs + 1 passes and drops pass 0: the default of 9 executes the step ten times and
    // keeps nine figures.
    for (int run = 0; run <= runs; ++run) {
        const double reload = elapsedMs([&] {
            // Each destination must already hold kSamples 32-bit values, so the record's setup has
            // to come before this. Copying from the pristine set gives every run the same input,
            // whatever the previous run left in the buffers.
            for (int k = 0; k < 4; ++k)
                std::memcpy(frames[k], pristine[size_t(k)].data(), kSamples * sizeof(int32_t));
        });
        const double ms = elapsedMs(step);
        if (run > 0) { // the first run warms the caches and the histograms
            t.step.push_back(ms);
            t.reload.push_back(reload);
        }
    }
    return t;
}

void report(const char *name, const Timing &t, double budget)
{
    stage_bench::print_line(name, median(t.step), "R (memcpy of 4 frames)", median(t.reload), budget);
}

template <typename Record>
NoiseFrameSettings settings(int bits)
{
    NoiseFrameSettings s;
    s.width = kWidth;
    s.height = kHeight;
    s.rawBits = bits;
    s.bayerOrder = 3;
    // The ISO values and indexes agree on a ladder that starts at 50 and doubles: index 4 is 800
    // here, and the 200 that setIso selects is index 2.
    s.minIso = 100;
    s.maxIso = 800; // the timed ISO is not the maximum: the per-ISO work alone
    s.maxIsoIndex = 4;
    return s;
}

template <typename Record>
void setIso(Record &r)
{
    r.currentIso = 200;
    r.currentIsoIndex = 2;
    // This entry must be the one currentIsoIndex names; a change of the timed ISO has to move the
    // ISO, the index and this flag together.
    r.isoLoaded[2] = 1;
    r.frameCount = 4;
    for (int &b : r.blackLevel)
        b = 64;
}

} // namespace

// Each block follows one order: set up the record, select the ISO, initialise the calibrator, time
// the step, release the calibrator, then free the record's buffers. Only the calibration call is
// timed as the step; setup and release stay outside.
int main(int argc, char **argv)
{
    // Text that is not a number makes atoi return 0, which becomes one run, so the medians always
    // have a value.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    std::string pattern = std::string(std::getenv("NOISE_BENCH_FOLDER") ? std::getenv("NOISE_BENCH_FOLDER") : "/tmp") + "/noise_bench_XXXXXX";
    // mkdtemp replaces the six X characters in place, so folder points into pattern, which has to
    // stay alive and unresized until the end of main.
    char *folder = pattern.data();
    if (!::mkdtemp(folder)) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    std::printf("noise_bench: %d x %d, four frames, %d runs, result files in %s\n", kWidth, kHeight, runs, folder);
    const auto raw = pristineFrames(12);

    {
        GicCalibFrames r;
        setup_gic_calib_frames(r, settings<GicCalibFrames>(12));
        setIso(r);
        BayerNrCalibrator c;
        c.folder = folder;
        bayernr_v2_init(c, r);
        report("bayernr_v2_calibrate", time(runs, raw, r.frames, [&] { bayernr_v2_calibrate(c, r); }), 10);
        bayernr_v2_release(c, r);
        // The temporal estimate uses the same record after the Bayer step has released its own
        // state, so the frame buffers are freed only after both.
        TemporalNoiseState s;
        alloc_temporal_noise_state(s, r);
        report("estimate_temporal_noise", time(runs, raw, r.frames, [&] { estimate_temporal_noise(s, r); }), 8);
        free_temporal_noise_state(s, r);
        free_gic_calib_buffers(r);
    }
    {
        BayernrCalibFrames r;
        setup_bayernr_calib_frames(r, settings<BayernrCalibFrames>(12));
        setIso(r);
        BayerNrCalibrator c;
        c.folder = folder;
        bayertnr_v2_init(c, r);
        report("bayertnr_v2_calibrate", time(runs, raw, r.frames, [&] { bayertnr_v2_calibrate(c, r); }), 10);
        bayertnr_v2_release(c, r);
        free_bayernr_calib_buffers(r);
    }
    {
        BayertnrCalibFrames r;
        setup_bayertnr_calib_frames(r, settings<BayertnrCalibFrames>(12));
        setIso(r);
        BayerNrCalibrator c;
        c.folder = folder;
        bayertnr_v23_init(c, r);
        report("bayertnr_v23_calibrate", time(runs, raw, r.frames, [&] { bayertnr_v23_calibrate(c, r, false); }), 10);
        bayertnr_v23_release(c, r);
        free_bayertnr_calib_buffers(r);
    }
    for (bool log : {false, true}) {
        NoiseFrameSettings s = settings<BayertnrV30CalibFrames>(12);
        // The flag is set before setup because the record is prepared from these settings. Each
        // pass builds a new record, so the linear and log variants share no state.
        s.logTransform = log;
        BayertnrV30CalibFrames r;
        setup_bayertnr_v30_calib_frames(r, s);
        setIso(r);
        BayerTnrV30Calibrator c;
        c.folder = folder;
        bayertnr_v30_init(c, r);
        report(log ? "bayertnr_v30_calibrate (log)" : "bayertnr_v30_calibrate",
               time(runs, raw, r.frames, [&] { bayertnr_v30_calibrate(c, r); }), 10);
        bayertnr_v30_release(c, r);
        free_bayertnr_v30_calib_buffers(r);
    }
    {
        std::vector<std::vector<int32_t>> luma = pristineFrames(8);
        GicCalibFrames r;
        setup_gic_calib_frames(r, settings<GicCalibFrames>(8));
        setIso(r);
        YnrFitResult result;
        report("fit_luma_noise_curve", time(runs, luma, r.frames, [&] { fit_luma_noise_curve(result, r, nullptr); }), 12);
        free_gic_calib_buffers(r);
    }
    // rmdir only removes an empty folder, so the result files go first. Removing a name that was
    // never written just fails, and that result is ignored.
    for (const char *name : {"curve.dat", "curveds.dat", "bayernr_params.dat", "bayernr_polycoef.dat", "trans_data.dat"})
        std::remove((std::string(folder) + "/" + name).c_str());
    ::rmdir(folder);
    return 0;
}
