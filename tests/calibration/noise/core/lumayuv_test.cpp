// The luma YUV generation without widgets: pipeline table, YUV names, manual white-balance
// renaming, and the per-ISO sequence against a fake runner.
#include "calibration/noise/core/lumayuv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Exercises the making of luma YUV files at three levels: the table of pipeline stages, the
// functions that build or rewrite file names, and the loop that takes an ISO through
// configuration, conversion and simulation. No simulator runs: FakeRunner takes its place, logs
// the calls in order and fails on request. twoIsoJob supplies the input and run returns the
// reported lines, so a test can compare what was reported with what was called. The cancel flag is
// shared by test, loop and runner, which lets a simulation raise it in mid-run.
TEST(LumaYuvPipeline, RunsTheStagesAheadOfNoiseReductionAndDumpsTheFourTwoTwoConversion)
{
    PipelineRow rows[kPipelineRows];
    // Filling the rows with a non-zero pattern first exposes a field the builder leaves unwritten,
    // such as an unset flag or an unterminated name.
    std::memset(rows, 0x5A, sizeof rows);
    build_luma_yuv_pipeline(rows);
    const char *names[kPipelineRows] = {"BLC",      "DPC",     "AWBG",   "HDR_MERGE", "BAYER_NR",  "LSC",
                                        "LSC2",     "HDR_TMO", "ADRC",   "GIC",       "VXDM",      "CTK",
                                        "VXGAMMA",  "WDR",     "VXDEHAZE", "CSM",     "CONV422",   "VXCNR",
                                        "MFNR",     "VXUVNR",  "Y_NR",   "VXSHARPEN", "VXEDGEFILTER", "SCALING",
                                        "CGC",      "FISH"};
    // Row indices, not names: BLC, DPC, AWBG, VXDM, CTK, VXGAMMA, CSM and CONV422.
    const std::vector<int> enabled{0, 1, 2, 10, 11, 12, 15, 16};
    for (int i = 0; i < kPipelineRows; ++i) {
        EXPECT_STREQ(rows[i].module, names[i]) << i;
        EXPECT_STREQ(rows[i].version, "V1") << i;
        EXPECT_EQ(rows[i].enable, std::count(enabled.begin(), enabled.end(), i) ? 1 : 0) << names[i];
        EXPECT_EQ(rows[i].dbgpng, 0) << names[i];
        // Row 24 (CGC) carries the dump flag although the stage is disabled, so dbgyuv can't be
        // derived from enable.
        EXPECT_EQ(rows[i].dbgyuv, (i == 16 || i == 24) ? 1 : 0) << names[i];
        EXPECT_EQ(rows[i].module[15], 0);
    }
}

TEST(LumaYuvNames, TheYuvFileStandsBesideTheCapture)
{
    // The suffix is appended to the whole capture name, ".raw" included, so captures with
    // different names can't share a YUV file.
    EXPECT_EQ(luma_yuv_path("/data/set/2xlowLsingle1.raw"), "/data/set/2xlowLsingle1.raw_conv422_422SP_8b.yuv_v2070.yuv");
    EXPECT_STREQ(kLumaYuvSuffix, "v2070");
    // The code is the gain times 1024, rounded: 1.5 gives 1536.
    EXPECT_EQ(manual_wb_gain_code(1.5), 1536);
    EXPECT_EQ(manual_wb_gain_code(1.25), 1280);
    EXPECT_EQ(manual_wb_gain_code(1.00048828125), 1025); // 1024.5 rounds away from zero
    // A product beyond the int range saturates instead of wrapping.
    EXPECT_EQ(manual_wb_gain_code(1e12), INT_MAX);
}

TEST(ManualWbRename, RewritesTheGainFieldsOfACaptureName)
{
    // The name splits at underscores into fields counted from 0. The gains are fields 7 and 8,
    // here 1000 and 1000; the others are kept.
    const WbRename r = manual_wb_rename_target("/caps/2xlowLsingle1_1920_1080_10_0_100_10_1000_1000_1024_1024.raw",
                                               manual_wb_gain_code(1.5), manual_wb_gain_code(1.25));
    ASSERT_TRUE(r.rename) << r.reason;
    EXPECT_EQ(r.path, "/caps/2xlowLsingle1_1920_1080_10_0_100_10_1536_1280_1024_1024.raw");
    // Renamed once, the name carries the gains.
    const WbRename again = manual_wb_rename_target(r.path, 1536, 1280);
    EXPECT_FALSE(again.rename);
    EXPECT_EQ(again.reason, "the name already carries these gains");
    // Dots before the extension, empty fields and a bare name.
    const WbRename dotted = manual_wb_rename_target("/c.d/4x.high_1920__1080_10_0_100_10_1000_1000_1024_1024.raw", 7, 9);
    ASSERT_TRUE(dotted.rename) << dotted.reason;
    // The empty field between the two underscores is dropped before counting, so 1080 becomes
    // field 2 and the rebuilt name has a single underscore there.
    EXPECT_EQ(dotted.path, "/c.d/4x.high_1920_1080_10_0_100_10_7_9_1024_1024.raw");
    const WbRename bare = manual_wb_rename_target("a_b_c_d_e_f_g_1_2_h_i_j.raw", 3, 4);
    ASSERT_TRUE(bare.rename);
    // Twelve fields are accepted, but the name is rebuilt from the first 11, so "j" is lost. A
    // path without a directory gets "./".
    EXPECT_EQ(bare.path, "./a_b_c_d_e_f_g_3_4_h_i.raw");
}

struct MalformedName
{
    const char *path;
    const char *reason;
};

void PrintTo(const MalformedName &m, std::ostream *os) { *os << m.path; }

class ManualWbRefused : public ::testing::TestWithParam<MalformedName>
{
};

TEST_P(ManualWbRefused, LeavesTheNameWithItsReason)
{
    const WbRename r = manual_wb_rename_target(GetParam().path, 1536, 1280);
    EXPECT_FALSE(r.rename);
    // A refusal gives an empty path, so a caller has to test rename before using it.
    EXPECT_TRUE(r.path.empty());
    EXPECT_EQ(r.reason, GetParam().reason);
}

// The extension is cut at the last dot, which leaves the final case only "2x_1_2", three fields. A
// gain field must be a number in full and fit the range: "1k", "-" and 99999999999 get the same
// reason.
INSTANTIATE_TEST_SUITE_P(
    LumaYuvNames, ManualWbRefused,
    ::testing::Values(
        MalformedName{"/caps/user.capture.raw", "the name has 1 fields, not the 11 of a capture name"},
        MalformedName{"", "the name has 0 fields, not the 11 of a capture name"},
        MalformedName{"/caps/a_b_c_d_e_f_g_h_i_j.raw", "the name has 10 fields, not the 11 of a capture name"},
        MalformedName{"/caps/a_b_c_d_e_f_g_1k_2_j_k.raw", "field 7 (\"1k\") is not a whole number"},
        MalformedName{"/caps/a_b_c_d_e_f_g_1_-_j_k.raw", "field 8 (\"-\") is not a whole number"},
        MalformedName{"/caps/a_b_c_d_e_f_g_99999999999_1_j_k.raw", "field 7 (\"99999999999\") is not a whole number"},
        MalformedName{"/caps/2x_1_2.first_3_4_5_6_7_8_9_10", "the name has 3 fields, not the 11 of a capture name"}));

// A runner that records every call and fails where it is told to.
class FakeRunner : public LumaYuvRunner
{
public:
    std::vector<std::string> calls;
    std::vector<int> refuseConfig;  // ladder positions
    // Ladder positions too, matched against lastIndex because convert isn't told which ISO it
    // works on.
    std::vector<int> failConvert;
    std::vector<std::string> failSimulate;
    // Has to be the flag given to run, or null when run gets none: simulate compares it with the
    // pointer it receives.
    std::atomic<bool> *cancelAt = nullptr;
    // Counts down per simulation and raises the flag on reaching 0. The default of -1 starts below
    // 0, so it doesn't trigger.
    int cancelAfterSimulations = -1;
    int lastIndex = -1;
    // A copy of the rows from the latest write_config call, so a test can read them after the run.
    PipelineRow seenRows[kPipelineRows];

    bool write_config(const LumaYuvConfigRequest &r, std::string *reason) override
    {
        lastIndex = r.isoIndex;
        // Logged before the refusal check, so refused configurations also appear in calls.
        calls.push_back("config " + std::to_string(r.isoIndex) + " " + std::to_string(r.width) + "x" +
                        std::to_string(r.height) + " mode " + std::to_string(r.sensorMode) + " platform " +
                        std::to_string(r.platform) + " setting " + std::to_string(r.settingIndex));
        std::memcpy(seenRows, r.rows, sizeof seenRows);
        if (std::count(refuseConfig.begin(), refuseConfig.end(), r.isoIndex)) {
            *reason = "no black level for this ISO";
            return false;
        }
        return true;
    }
    bool convert(const std::atomic<bool> *, std::string *reason) override
    {
        calls.push_back("convert");
        if (std::count(failConvert.begin(), failConvert.end(), lastIndex)) {
            *reason = "paramreport ended with status 1";
            return false;
        }
        return true;
    }
    bool simulate(const std::string &raw, const std::string &yuv, const std::atomic<bool> *cancel) override
    {
        calls.push_back("simulate " + raw);
        EXPECT_EQ(yuv, luma_yuv_path(raw));
        EXPECT_EQ(cancel, cancelAt);
        // The flag goes up while this simulation is still running, and the call can still return
        // success; the loop has to notice the flag afterwards.
        if (cancelAt && --cancelAfterSimulations == 0)
            cancelAt->store(true);
        return !std::count(failSimulate.begin(), failSimulate.end(), raw);
    }
};

LumaYuvJob twoIsoJob()
{
    LumaYuvJob job;
    job.isos = {100, 200};
    // One set of captures per ISO, in the order of isos.
    job.sets = {{"/c/a1", "/c/a2", "/c/a3", "/c/a4"}, {"/c/b1", "/c/b2", "/c/b3", "/c/b4"}};
    // Doubles from 50 to 204800, which puts ISO 100 at position 1 and ISO 200 at position 2. These
    // positions are what the runner sees as isoIndex.
    for (int s = 0; s < 13; ++s)
        job.isoTable[s] = 50 << s;
    job.width = 1920;
    job.height = 1080;
    job.sensorMode = 1;
    job.platform = 2;
    return job;
}

std::vector<std::string> run(const LumaYuvJob &job, FakeRunner &runner, LumaYuvOutcome *outcome = nullptr,
                             const std::atomic<bool> *cancel = nullptr)
{
    std::vector<std::string> lines;
    // The callback appends to a local vector, so lines keeps the order in which the messages were
    // reported.
    const LumaYuvOutcome o = generate_luma_yuv(
        job, runner, [&](const std::string &line) { lines.push_back(line); }, cancel);
    if (outcome)
        *outcome = o;
    return lines;
}

TEST(LumaYuvSequence, ConfiguresConvertsAndSimulatesEveryIsoWithItsProgress)
{
    FakeRunner runner;
    LumaYuvOutcome outcome;
    const auto lines = run(twoIsoJob(), runner, &outcome);
    std::vector<std::string> want;
    // Two ISOs with four captures each make eight steps of 12.5%.
    for (const char *p : {"12.50", "25.00", "37.50", "50.00", "62.50", "75.00", "87.50", "100.00"})
        want.push_back(std::string("->INFO(YNR & MFNR): Calculating ") + p + "%");
    want.push_back("->INFO(YNR & MFNR): YUV calculation completed.");
    EXPECT_EQ(lines, want);
    EXPECT_EQ(runner.calls.front(), "config 1 1920x1080 mode 1 platform 2 setting 0");
    EXPECT_EQ(runner.calls[1], "convert");
    EXPECT_EQ(runner.calls[2], "simulate /c/a1");
    // Each ISO takes six calls, one config, one convert and four simulations, so the second starts
    // at index 6 and the total is 12.
    EXPECT_EQ(runner.calls[6], "config 2 1920x1080 mode 1 platform 2 setting 0");
    EXPECT_EQ(runner.calls.size(), 12u);
    EXPECT_STREQ(runner.seenRows[16].module, "CONV422");
    EXPECT_EQ(outcome.generated, 8);
    EXPECT_FALSE(outcome.cancelled);
}

TEST(LumaYuvSequence, AnIsoWithoutConfigurationOrConversionIsSkippedAndNothingSimulatesOnAStalePage)
{
    LumaYuvJob job = twoIsoJob();
    // ISO 300 isn't in the doubling table. It goes in second with a set of its own, so isos and
    // sets stay aligned.
    job.isos = {100, 300, 200, 400};
    job.sets.insert(job.sets.begin() + 1, {"/c/x1"});
    job.sets.push_back({"/c/d1", "/c/d2", "/c/d3", "/c/d4"});
    FakeRunner runner;
    // Positions, not ISO values: 1 refuses ISO 100, and the 3 below fails the conversion of ISO
    // 400.
    runner.refuseConfig = {1};
    runner.failConvert = {3};
    runner.failSimulate = {"/c/b2"};
    LumaYuvOutcome outcome;
    const auto lines = run(job, runner, &outcome);
    // Each of the four ISOs owns 25%, and skipped ones still use up their share. ISO 200 is third,
    // so its first capture ends at 50 + 6.25 = 56.25%. The failed b2 reports its file name in
    // place of 62.50%, and the work goes on with b3.
    const std::vector<std::string> want{
        "->ERROR(YNR & MFNR): ISO 100: no black level for this ISO, skipped.",
        "->ERROR(YNR & MFNR): ISO 300: no slot in the ISO table, skipped.",
        "->INFO(YNR & MFNR): Calculating 56.25%",
        "->INFO(YNR & MFNR): b2_conv422_422SP_8b.yuv_v2070.yuv generate failure!",
        "->INFO(YNR & MFNR): Calculating 68.75%",
        "->INFO(YNR & MFNR): Calculating 75.00%",
        "->ERROR(YNR & MFNR): ISO 400: paramreport ended with status 1, skipped.",
        "->INFO(YNR & MFNR): YUV calculation completed."};
    EXPECT_EQ(lines, want);
    // A simulation after a failed configuration or conversion would run on settings left from
    // another ISO, so no capture of ISO 100 or 400 may show up here.
    for (const std::string &call : runner.calls)
        EXPECT_TRUE(call.find("/c/a") == std::string::npos && call.find("/c/d") == std::string::npos) << call;
    EXPECT_EQ(outcome.skippedIsos, (std::vector<int>{100, 300, 400}));
    EXPECT_EQ(outcome.generated, 3);
    EXPECT_EQ(outcome.failed, 1);
}

TEST(LumaYuvSequence, ACancelStopsBetweenCapturesWithoutTheClosingLine)
{
    std::atomic<bool> cancel{false};
    FakeRunner runner;
    runner.cancelAt = &cancel;
    // The third simulation, /c/a3, raises the flag. Its 37.50% line is then missing although the
    // simulation succeeded.
    runner.cancelAfterSimulations = 3;
    LumaYuvOutcome outcome;
    const auto lines = run(twoIsoJob(), runner, &outcome, &cancel);
    EXPECT_EQ(lines, (std::vector<std::string>{"->INFO(YNR & MFNR): Calculating 12.50%",
                                               "->INFO(YNR & MFNR): Calculating 25.00%"}));
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_EQ(runner.calls.back(), "simulate /c/a3");
    // Cancelled before it starts: nothing at all.
    FakeRunner idle;
    // cancel is still set from the first run, so this one has to return before its first runner
    // call.
    const auto none = run(twoIsoJob(), idle, &outcome, &cancel);
    EXPECT_TRUE(none.empty());
    EXPECT_TRUE(idle.calls.empty());
}

} // namespace
