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
#include <limits>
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
};

void PrintTo(const ThreadsCase &c, std::ostream *os)
{
    *os << c.name;
}

const ThreadsCase kCases[] = {
    {"ThreeExactBoards", [] { return views(3, 0.0, 1); }, LENSFIT_OK},
    {"FiveNoisyBoards", [] { return views(5, 0.3, 2); }, LENSFIT_OK},
    {"FullHdFourNoisyBoards", [] { return views(4, 0.5, 2024, true); }, LENSFIT_OK},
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

TEST_P(LensfitCalibrationThreads, OneThreadAndManyGiveTheSameBitsAndLines)
{
    const ThreadsCase &c = GetParam();
    const CallResult one = calibrateWith(1, c.data());
    const CallResult many = calibrateWith(manyThreads(), c.data());
    EXPECT_EQ(one.status, c.status);
    EXPECT_EQ(many.status, one.status);
    EXPECT_EQ(std::memcmp(many.outputs.data(), one.outputs.data(), sizeof one.outputs), 0)
        << "cx " << one.outputs[0] << " / " << many.outputs[0] << ", a0 " << one.outputs[2] << " / "
        << many.outputs[2];
    EXPECT_EQ(many.transcript, one.transcript);
    EXPECT_FALSE(one.transcript.empty());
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
