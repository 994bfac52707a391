// Times the AWB simulation on a 3840 x 2160 16-bit RGGB RAW (7 lights, every detection test,
// weight and the block statistics on) against R = cv::blur 5 x 5 over the same RAW, each
// figure the median of the runs with the reference timed in the same loop:
//   - each model's run (set_params, register dump, run, preview order) <= 10 R;
//   - the load without its window: read of a plain 16-bit file, black level, OTP gains, the
//     run, the table texts and one map paint <= 30 R (lens shading is not in this core);
//   - the table texts plus one map paint <= 2 R;
//   - the window's own Load (offscreen: read, black level, lens shading, OTP, run, refresh)
//     <= 30 R, and its updateStatsTable plus one map paint <= 2 R, per model.
// Usage: awbsim_bench [runs]   (default 7)
#include "calibration/awbsim/awbsim_core.h"
#include "calibration/awbsim/awbsimulation.h"
#include "ui_awbsimulation.h"

#include "bayerimage.h"
#include "prompts.h"
#include "rawreader.h"
#include "stage_timing.h"

#include <opencv2/imgproc.hpp>

#include <QApplication>
#include <QPushButton>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kWidth = stage_bench::kWidth4k;
constexpr int kHeight = stage_bench::kHeight4k;
// Also the length of kNames and the number of entries filled in both records, so a change here
// needs a matching name list.
constexpr int kLights = 7;

double elapsed_ms(const std::function<void()> &fn)
{
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Works on a copy; an even number of runs gives the upper middle value. It needs at least one
// value.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Runs candidate and reference in turn, so a change in machine load touches both. The ratio is
// that of the two medians, not a median of ratios: 42 ms against an R of 6 ms gives 7.00 R, which
// is within a budget of 10. The result is printed and does not affect the exit code.
void compare(const char *name, int runs, double budget, const std::function<void()> &candidate,
             const std::function<void()> &reference)
{
    std::vector<double> a, b;
    // The bound is inclusive, so there is one turn more than runs to make up for the discarded
    // first one.
    for (int run = 0; run <= runs; ++run) {
        const double ta = elapsed_ms(candidate);
        const double tb = elapsed_ms(reference);
        if (run > 0) { // the first turn warms caches and allocations
            a.push_back(ta);
            b.push_back(tb);
        }
    }
    const double ma = median(a), mb = median(b);
    std::printf("%-34s %8.2f ms   R %7.2f ms   ratio %6.2f R   budget %4.0f R  %s\n", name, ma, mb, ma / mb, budget,
                ma / mb <= budget ? "ok" : "OVER");
}

// Clears the whole field, then copies at most kAwbNameSize - 1 characters, so the name stays
// terminated and a longer one is cut. The target must be a full kAwbNameSize buffer.
void name(char *target, const char *text)
{
    std::memset(target, 0, kAwbNameSize);
    std::strncpy(target, text, kAwbNameSize - 1);
}

const char *const kNames[kLights] = {"A", "CWF", "D50", "D65", "D75", "HZ", "TL84"};

// Seven overlapping lights around the frame's colours; every test and weight on.
template <typename Record> void common_fields(Record &r)
{
    // A template, because the two record types share these field names without sharing a base. The
    // record must be zeroed before this call, since a later memset would wipe what is set here.
    r.uvDetectionEnable = r.xyDetectionEnable = r.yuvDetectionEnable = true;
    r.wpDiffLumaWeightEnable = r.wpDiffBlkWeiEnable = r.blkStatisticsEnable = true;
    r.blkMeasureMode = 1;
    r.pseudoLuminanceWeight[0] = 0.3f;
    r.pseudoLuminanceWeight[1] = 0.5f;
    r.pseudoLuminanceWeight[2] = 0.2f;
    const float rotation[9] = {0.9f, -0.4f, 0.1f, 0.2f, 0.8f, -0.1f, 0, 0, 0};
    // The byte count comes from the local array, as in the other copies here, so the record's
    // field must have the same element type and at least that many elements.
    std::memcpy(r.rotationMat, rotation, sizeof rotation);
    const float ryuv[16] = {-0.3f, -0.2f, 0.5f, 128.0f, 0.5f, -0.4f, -0.1f, 128.0f, 0.3f, 0.6f, 0.1f, 0.0f, 0, 0, 0, 0};
    std::memcpy(r.rgb2RotationYuvMat, ryuv, sizeof ryuv);
    const uint8_t curve[9] = {0, 16, 32, 64, 96, 128, 160, 192, 224};
    std::memcpy(r.wpDiffwei_y, curve, sizeof curve);
    // The weights cycle through 32 to 63: block 31 gets 63 and block 32 starts again at 32.
    for (int b = 0; b < 225; ++b)
        r.wpDiffBlkWeight[b] = uint16_t(32 + b % 32);
}

std::unique_ptr<AwbCalibDataV21> record_v21()
{
    auto r = std::make_unique<AwbCalibDataV21>();
    // Fields that are not set below stay zero. This has to come before common_fields.
    std::memset(r.get(), 0, sizeof *r);
    common_fields(*r);
    r->lightSourceNum = kLights;
    r->lsUsedForYuvDetNum = kLights;
    r->maxR = r->maxG = r->maxB = r->maxY = 250;
    r->minR = r->minG = r->minB = r->minY = 2;
    for (int l = 0; l < kLights; ++l) {
        name(r->lightSourceName[l], kNames[l]);
        // The list is filled in reverse, so entry 0 is TL84 and entry 6 is A. Position and light
        // index agree just for D65 in the middle, so the lights have to be matched by name.
        name(r->lsUsedForYuvDet[l], kNames[kLights - 1 - l]);
        // The centre moves from 110 for light 0 to 134 for light 6. Each outline reaches 25 to 30
        // to either side, far more than the step of 4, which is why neighbouring lights overlap.
        // The fifth point repeats the first to close the outline.
        const float c = 110.0f + 4.0f * l;
        const float u[5] = {c - 30, c + 30, c + 25, c - 25, c - 30}, v[5] = {c - 25, c - 30, c + 30, c + 25, c - 25};
        std::memcpy(r->uvRegion[l].u, u, sizeof u);
        std::memcpy(r->uvRegion[l].v, v, sizeof v);
        // The big region has twice the extent of the normal one and so encloses it; small takes
        // the same bounds as normal.
        const float normal[4] = {-1.0f, 1.0f, 1.0f, -1.0f}, big[4] = {-2.0f, 2.0f, 2.0f, -2.0f};
        std::memcpy(r->xyRegion[l].normal, normal, sizeof normal);
        std::memcpy(r->xyRegion[l].big, big, sizeof big);
        std::memcpy(r->xyRegion[l].small, normal, sizeof normal);
        AwbRtYuvRegion &rt = r->rtYuvRegion[l];
        // Six curve points: positions 0 to 160 in steps of 32, thresholds 40 to 90 in steps of 10.
        for (int j = 0; j < 6; ++j) {
            rt.thcurve_u[j] = float(32 * j);
            rt.thcure_th[j] = 40.0f + 10.0f * j;
        }
        const float line[6] = {100.0f + l, 120.0f, 130.0f, 150.0f, 140.0f, 160.0f};
        std::memcpy(rt.lineVector, line, sizeof line);
        rt.disP1P2 = 6;
    }
    for (int e = 0; e < 7; ++e) {
        // The domain alternates between 0 and 1, and the first four ranges use mode 3, the last
        // three mode 1, so both settings are exercised together.
        r->extraWpRange[e].domain = uint8_t(e & 1);
        r->extraWpRange[e].mode = e < 4 ? 3 : 1;
        // Ranges beside the grey point (U2 = V2 = 256): coloured points fall into them.
        const int32_t region[4] = {260 + 6 * e, 320 + 6 * e, 320 + 6 * e, 260 + 6 * e};
        std::memcpy(r->extraWpRange[e].region, region, sizeof region);
    }
    return r;
}

// The counterpart of record_v21 with the same light geometry, so the two models are timed on
// comparable input. Here a light's fields sit together in one struct, and its outline has four
// points without the closing repeat.
std::unique_ptr<AwbCalibDataV32> record_v32()
{
    auto r = std::make_unique<AwbCalibDataV32>();
    std::memset(r.get(), 0, sizeof *r);
    common_fields(*r);
    r->lightSourceNum = kLights;
    // The limits are arrays in this record. Entry 0 is set, and the others keep the zero from the
    // memset.
    r->maxR[0] = r->maxG[0] = r->maxB[0] = r->maxY[0] = 250;
    r->minR[0] = r->minG[0] = r->minB[0] = r->minY[0] = 2;
    for (int l = 0; l < kLights; ++l) {
        AwbLightSourceV32 &light = r->lightSource[l];
        name(light.name, kNames[l]);
        const float c = 110.0f + 4.0f * l;
        const float u[4] = {c - 30, c + 30, c + 25, c - 25}, v[4] = {c - 25, c - 30, c + 30, c + 25};
        std::memcpy(light.u, u, sizeof u);
        std::memcpy(light.v, v, sizeof v);
        const float normal[4] = {-1.0f, 1.0f, 1.0f, -1.0f}, big[4] = {-2.0f, 2.0f, 2.0f, -2.0f};
        std::memcpy(light.normal, normal, sizeof normal);
        std::memcpy(light.big, big, sizeof big);
        for (int j = 0; j < 6; ++j) {
            light.thcurve_u[j] = float(32 * j);
            light.thcure_th[j] = 40.0f + 10.0f * j;
        }
        const float line[6] = {100.0f + l, 120.0f, 130.0f, 150.0f, 140.0f, 160.0f};
        std::memcpy(light.lineVector, line, sizeof line);
        light.disP1P2 = 6;
    }
    for (int e = 0; e < 7; ++e) {
        AwbExtraWpRangeV32 &range = r->extraWpRange[e];
        range.domain = e & 1;
        range.mode = e < 4 ? 3 : 1;
        range.weight[0] = 0.5f;
        // Low, high, high, low: range 0 spans 1700 to 2300 and range 6 spans 2180 to 2780, so the
        // ranges overlap.
        const int32_t region[4] = {1700 + 80 * e, 2300 + 80 * e, 2300 + 80 * e, 1700 + 80 * e};
        std::memcpy(range.region, region, sizeof region);
    }
    return r;
}

// Paints on a clone, because paint_wp_map draws into the image it is given. Without it each turn
// would paint over the last and alter the model's preview. The copy is part of the measured time.
void paint_once(uint8_t *const planes[kRawAwbPlaneEntries], const cv::Mat &preview)
{
    std::vector<int> lights;
    for (int l = 0; l < kLights; ++l)
        lights.push_back(l);
    cv::Mat image = preview.clone();
    paint_wp_map(&image, planes, lights, 0, true);
}

} // namespace

int main(int argc, char **argv)
{
    // Must run before QApplication, which picks its platform plugin on construction.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const std::vector<uint16_t> samples = stage_bench::bayer_frame(kWidth, kHeight, 16);
    // The clone gives raw its own memory, so the const_cast leads to no write into samples, which
    // are written to the file later.
    const cv::Mat raw = cv::Mat(kHeight, kWidth, CV_16UC1, const_cast<uint16_t *>(samples.data())).clone();
    cv::Mat blurred;
    // The unit R for every comparison. It reads raw and writes to a separate image, so the input
    // stays the same from turn to turn.
    const auto reference = [&] { cv::blur(raw, blurred, cv::Size(5, 5)); };

    // mkdtemp replaces the X characters in place, so this is a writable array and not a pointer to
    // a literal. The finished name is used again for the clean-up.
    char folder[] = "/tmp/awbsimbenchXXXXXX";
    if (!::mkdtemp(folder) || ::chdir(folder) != 0)
        return 1;
    ::mkdir("tmp", 0755); // the models' dump files, as in a working folder
    {
        // Two bytes per sample in the machine's own byte order, without a header: 3840 * 2160 * 2
        // = 16588800 bytes.
        std::FILE *file = std::fopen("bench.raw", "wb");
        if (!file || std::fwrite(samples.data(), 2, samples.size(), file) != samples.size())
            return 1;
        std::fclose(file);
    }

    auto r21 = record_v21();
    auto r32 = record_v32();
    RawAwbStatModel v21;
    // Each model is initialised once, reused by the runs below, and released at the end of main.
    rawawb_model_init(&v21);
    RawAwbStatModelV32 v32;
    rawawb_v32_model_init(&v32);

    std::printf("awbsim_bench: %d x %d 16-bit RGGB, %d lights, %d runs\n", kWidth, kHeight, kLights, runs);
    // One run per model before the timing prints status, preview size and a point count, to show
    // that the timed runs have real work to do.
    AwbSimRun check = awbsim_run_raw_v21(&v21, *r21, raw, kWidth, kHeight, 3, nullptr);
    std::printf("first version: status %d, %dx%d, light 0 normal points %lld\n", check.status, v21.previewImage.cols,
                v21.previewImage.rows, (long long)v21.results.lightStats[0][0].wpNum);
    check = awbsim_run_raw_v32(&v32, *r32, raw, kWidth, kHeight, 3, nullptr);
    std::printf("V32: status %d, %dx%d, light 0 normal points %lld\n", check.status, v32.previewImage.cols,
                v32.previewImage.rows, (long long)v32.results.lightStats[0][0].wpNum);

    compare("first-version run", runs, 10, [&] { awbsim_run_raw_v21(&v21, *r21, raw, kWidth, kHeight, 3, nullptr); },
            reference);
    compare("V32 run", runs, 10, [&] { awbsim_run_raw_v32(&v32, *r32, raw, kWidth, kHeight, 3, nullptr); },
            reference);

    const int black[4] = {1024, 1040, 1040, 1024};
    // Allocated once outside the timed step, which then fills the same buffer each turn.
    cv::Mat image(kHeight, kWidth, CV_16UC1);
    compare("load without lens shading (V32)", runs, 30,
            [&] {
                // Reads the file anew each turn. The later steps change image in place, so without
                // this the black level would be subtracted again and again.
                read_raw_file(QStringLiteral("bench.raw"), image.ptr<uint16_t>(), kWidth, kHeight, 16);
                subtract_black_level(image, image, black, kWidth, kHeight, 3);
                cv::Mat planes[4];
                // The gains apply to separate colour planes, so the frame is split, scaled and
                // joined again before the model runs on it.
                split_bayer_planes(image, planes, kWidth, kHeight, 3);
                apply_otp_gains(planes, 1.02f, 0.99f, 1.01f);
                join_bayer_planes(planes, image, kWidth, kHeight, 3);
                awbsim_run_raw_v32(&v32, *r32, image, kWidth, kHeight, 3, nullptr);
                stats_table_cells(v32.results.lightStats, kLights);
                paint_once(v32.wpPlanes, v32.previewImage);
            },
            reference);
    compare("table texts + one map paint (V32)", runs, 2,
            [&] {
                // Uses the results that the last load turn left in v32; no model run is part of
                // this figure.
                stats_table_cells(v32.results.lightStats, kLights);
                paint_once(v32.wpPlanes, v32.previewImage);
            },
            reference);

    // The window itself: Load picks "D65_bench.raw" (the light's LSC tables, OTP on), then the
    // table refresh and one map paint.
    if (::link("bench.raw", "D65_bench.raw") != 0)
        return 1;
    LscGainTables tables;
    for (int c = 0; c < 4; ++c) {
        // The gain is 1024 in the centre and grows by 8 per step of distance: a corner is 8 + 8
        // steps away and gets 1024 + 128 = 1152.
        tables[c] = cv::Mat(17, 17, CV_16UC1);
        for (int y = 0; y < 17; ++y)
            for (int x = 0; x < 17; ++x)
                tables[c].at<uint16_t>(y, x) = uint16_t(1024 + 8 * (std::abs(x - 8) + std::abs(y - 8)));
    }
    int sectorX[16], sectorY[16];
    // Sixteen equal sectors lie between the 17 table nodes. They are 240 wide and 135 high, and
    // add up to the full frame.
    std::fill(sectorX, sectorX + 16, kWidth / 16);
    std::fill(sectorY, sectorY + 16, kHeight / 16);
    BlcCalibData blc;
    std::memset(&blc, 0, sizeof blc);
    // 64 and 65 are the 1024 and 1040 of the black array divided by 16.
    blc.Blc0.r[0] = blc.Blc0.b[0] = 64;
    blc.Blc0.gr[0] = blc.Blc0.gb[0] = 65;
    ScriptedPrompts prompts;
    for (int generation : {1, 3}) {
        // A new window per generation. The record, shading tables, gains and RAW options are all
        // set before the first Load click.
        AwbSimulation window(generation);
        if (generation <= 1)
            window.setAwbParamV21(*r21, black);
        else
            window.setAwbParamV32(*r32, blc);
        window.setLscParams({{QStringLiteral("D65"), tables}}, sectorX, sectorY);
        window.setOtpAwbGain(true, 1.02f, 0.99f, 1.01f);
        window.setRawOptions(kWidth, kHeight, 16, 3);
        // Inside this loop the name means this flag and hides the model v32 declared above.
        const bool v32 = generation > 1;
        compare(v32 ? "window Load (V32)" : "window Load (first version)", runs, 30,
                [&] {
                    // One file name is queued for each click, before it, so that the Load gets its
                    // answer without a user.
                    prompts.queueFileName(QStringLiteral("D65_bench.raw"));
                    window.ui->LOAD_IMAGE->click();
                },
                reference);
        if (!window.trackingReady)
            std::printf("  (the load did not reach its results)\n");
        // Works on what the last Load turn left in the window, so it has to follow that
        // comparison.
        compare(v32 ? "updateStatsTable + map (V32)" : "updateStatsTable + map (first version)", runs, 2,
                [&] {
                    window.updateStatsTable();
                    window.slotUpdateWpResultMapping();
                },
                reference);
    }

    rawawb_model_free(&v21);
    rawawb_v32_model_free(&v32);
    std::string cleanup = std::string("rm -rf '") + folder + "'";
    // The exit code reflects the removal of the folder, not the budgets, which appear in the
    // printed lines.
    return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
