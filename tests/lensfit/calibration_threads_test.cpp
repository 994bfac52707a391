// One thread or many: the calibration must not change by a bit.
#include "calibration.h"
#include "lensfit/lensfit.h"
#include "synthetic_fisheye.h"
#include "thread_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <dirent.h>
#include <cstdio>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

using namespace lensfit;
using namespace lensfit_test;

namespace {

// Threads of this process. The first thread ever started may also start helper threads
// of a sanitizer runtime: one is started and joined first so that they are counted.
int processThreads()
{
    static const bool settled = [] {
        std::thread([] {}).join();
        return true;
    }();
    (void)settled;
    int n = 0;
    if (DIR *dir = opendir("/proc/self/task")) {
        while (const dirent *entry = readdir(dir))
            n += entry->d_name[0] != '.';
        closedir(dir);
    }
    return n;
}

// At least four threads, also on a small machine, so that the pool really shares work.
int manyThreads()
{
    return std::max(4, static_cast<int>(std::thread::hardware_concurrency()));
}

struct CallResult {
    int status = -1;
    CalibrationOutputs outputs{};
    std::string transcript;
};

CallResult calibrateWith(int threads, SyntheticData data, const RefinementSteps &steps = {})
{
    setThreadCount(threads);
    data.refreshPointers();
    CallResult r;
    r.outputs.fill(-7.0);
    ::testing::internal::CaptureStdout();
    r.status = runCalibration(data.camera.width, data.camera.height, data.imagePointers.data(),
                              data.boardPointers.data(), data.boardCount(), data.pointsPerBoard(), r.outputs, steps);
    r.transcript = ::testing::internal::GetCapturedStdout();
    setThreadCount(0);
    return r;
}

SyntheticData views(int boards, double sigma, std::uint32_t seed, bool fullHd = false)
{
    SyntheticSetup setup = fullHd ? fullHdSetup() : SyntheticSetup{};
    setup.boards = boards;
    setup.sigma = sigma;
    setup.seed = seed;
    return makeSyntheticData(setup);
}

struct ThreadsCase {
    const char *name;
    SyntheticData (*data)();
    int status;
    // Outputs recorded from an earlier build, where the call succeeds: a change that moves
    // any bit of them shows here.
    std::optional<CalibrationOutputs> golden = std::nullopt;
};

void PrintTo(const ThreadsCase &c, std::ostream *os)
{
    *os << c.name;
}

const ThreadsCase kCases[] = {
    {"ThreeExactBoards", [] { return views(3, 0.0, 1); }, LENSFIT_OK,
     CalibrationOutputs{0x1.3ca57a786c226p+8, 0x1.e690ff9724745p+7, -0x1.699f0d548510fp+7, 0x1.466f139972de6p-10,
                        0x1.5cab1ac12a5d7p-24, 0x1.0336b8a67f40fp-29, 0x1p+0, 0x0p+0, 0x0p+0}},
    {"FiveNoisyBoards", [] { return views(5, 0.3, 2); }, LENSFIT_OK,
     CalibrationOutputs{0x1.3858793dd97f6p+8, 0x1.e868db8bac711p+7, -0x1.63b6628bc5b33p+7, 0x1.004e304b4dfbp-10,
                        0x1.8eb689f9ba606p-19, -0x1.634db1a6f32b4p-28, 0x1p+0, 0x0p+0, 0x0p+0}},
    {"FullHdFourNoisyBoards", [] { return views(4, 0.5, 2024, true); }, LENSFIT_OK,
     CalibrationOutputs{0x1.dd0b3158e4d1p+9, 0x1.0e10b0a345a87p+9, -0x1.96c7fb4c9d5e4p+8, 0x1.866b383abf82p-11,
                        -0x1.9b7490b2fbe05p-21, 0x1.17bf694e326c1p-30, 0x1.fff529499169fp-1,
                        -0x1.5670599838a44p-19, -0x1.428d4b76e1206p-15}},
    {"TooFewBoards", [] { return views(2, 0.3, 3); }, LENSFIT_TOO_FEW_BOARDS},
    {"PointOutsideTheImage",
     [] {
         SyntheticData d = views(3, 0.3, 4);
         d.imageArrays[1][7] = -3.0;
         return d;
     },
     LENSFIT_BAD_INPUT},
    // A corner two million rows down a sensor that large: no centre calibrates and the
    // result is NaN.
    {"RowBeyondTheFitsReach",
     [] {
         SyntheticData d = views(3, 0.3, 5);
         d.camera.width = d.camera.height = 2000000;
         d.imageArrays[2][1] = 1999999.0;
         return d;
     },
     LENSFIT_FAILED},
};

class LensfitCalibrationThreads : public ::testing::TestWithParam<ThreadsCase> {};

std::string describe(const CalibrationOutputs &outputs)
{
    std::string text;
    for (double v : outputs) {
        char hex[32];
        std::snprintf(hex, sizeof hex, " %a", v);
        text += hex;
    }
    return text;
}

TEST_P(LensfitCalibrationThreads, OneTwoAndEightThreadsGiveTheSameBitsAndLines)
{
    const ThreadsCase &c = GetParam();
    const CallResult one = calibrateWith(1, c.data());
    EXPECT_EQ(one.status, c.status);
    EXPECT_FALSE(one.transcript.empty());
    if (c.golden) {
        EXPECT_EQ(std::memcmp(one.outputs.data(), c.golden->data(), sizeof one.outputs), 0)
            << "outputs" << describe(one.outputs) << "\nbefore " << describe(*c.golden);
    }
    for (const int threads : {2, 8}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        const CallResult many = calibrateWith(threads, c.data());
        EXPECT_EQ(many.status, one.status);
        EXPECT_EQ(std::memcmp(many.outputs.data(), one.outputs.data(), sizeof one.outputs), 0)
            << "outputs" << describe(many.outputs) << "\n1 thread" << describe(one.outputs);
        EXPECT_EQ(many.transcript, one.transcript);
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, LensfitCalibrationThreads, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

// A failure inside the refinement ends the call the same way with any thread count.
TEST(LensfitCalibrationThreads, FailureInsideTheRefinementIsTheSame)
{
    RefinementSteps steps;
    steps.intrinsics = [](FisheyeModel &model, AffineParameters &affine) {
        refineIntrinsics(model, affine);
        model.coefficients[4] = std::numeric_limits<double>::quiet_NaN();
    };
    const CallResult one = calibrateWith(1, views(4, 0.3, 6), steps);
    const CallResult many = calibrateWith(manyThreads(), views(4, 0.3, 6), steps);
    EXPECT_EQ(one.status, LENSFIT_FAILED);
    EXPECT_EQ(many.status, one.status);
    EXPECT_EQ(many.transcript, one.transcript);
}

// The call runs its workers inside itself: they exist while it runs, also when it is
// made from a worker thread of the caller, and none is left when it returns.
TEST(LensfitCalibrationThreads, WorkersLiveOnlyDuringTheCall)
{
    const int threads = manyThreads();
    const int before = processThreads();
    int during = 0;
    RefinementSteps steps;
    steps.poses = [&](FisheyeModel &model) {
        during = std::max(during, processThreads());
        refinePoses(model);
    };
    CallResult r;
    std::thread caller([&] { r = calibrateWith(threads, views(3, 0.3, 7), steps); });
    caller.join();
    EXPECT_EQ(r.status, LENSFIT_OK);
    EXPECT_EQ(during, before + 1 + threads - 1) << "caller thread plus its workers";
    EXPECT_EQ(processThreads(), before);
}

} // namespace
