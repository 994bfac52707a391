// The shared library's C interface, as the FEC worker calls it.
#include "iq_test_paths.h"
#include "lensfit/lensfit.h"
#include "synthetic_fisheye.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <cstdio>
#include <memory>
#include <set>
#include <sstream>
#include <string>

using namespace lensfit_test;

namespace {

// Starts every value at -7.0, so that a refused call can be shown to have written nothing.
struct Outputs {
    double v[9];
    Outputs() { std::fill(std::begin(v), std::end(v), -7.0); }
};

// The order of v is the order of the C parameters: cx, cy, a0, a2, a3, a4, c, d, e. The name table
// in the success test relies on it.
int call(int width, int height, double **images, double **boards, int boardCount, int points, Outputs &o)
{
    return fisheyeCalib_c(width, height, images, boards, boardCount, points, &o.v[0], &o.v[1], &o.v[2], &o.v[3],
                          &o.v[4], &o.v[5], &o.v[6], &o.v[7], &o.v[8]);
}

// The arrays hold three usable boards and only the count passed is 2, so the count alone causes
// the refusal.
TEST(LensfitFisheyeCalibExport, TwoBoardsAreNotEnough)
{
    SyntheticSetup setup;
    setup.boards = 3;
    SyntheticData data = makeSyntheticData(setup);
    Outputs o;
    ::testing::internal::CaptureStdout();
    const int status = call(640, 480, data.imagePointers.data(), data.boardPointers.data(), 2, data.pointsPerBoard(), o);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "\tThe number of images is not enough!\n");
    EXPECT_EQ(status, LENSFIT_TOO_FEW_BOARDS);
    for (double v : o.v)
        EXPECT_EQ(v, -7.0);
}

TEST(LensfitFisheyeCalibExport, OutOfImageCornerIsRefused)
{
    SyntheticSetup setup;
    setup.boards = 3;
    SyntheticData data = makeSyntheticData(setup);
    // Image points are flat pairs, so index 5 is the second coordinate of the third corner.
    data.imageArrays[2][5] = 480.5; // a row below the image
    data.refreshPointers();
    Outputs o;
    ::testing::internal::CaptureStdout();
    const int status = call(640, 480, data.imagePointers.data(), data.boardPointers.data(), 3, data.pointsPerBoard(), o);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "\tInvalid calibration input!\n");
    EXPECT_EQ(status, LENSFIT_BAD_INPUT);
    for (double v : o.v)
        EXPECT_EQ(v, -7.0);
}

TEST(LensfitFisheyeCalibExport, SuccessfulCalibrationWritesTheModel)
{
    SyntheticSetup setup;
    setup.boards = 3;
    setup.sigma = 0.1;
    SyntheticData data = makeSyntheticData(setup);
    // Z and the layout of later boards do not matter.
    for (std::size_t i = 2; i < data.boardArrays[0].size(); i += 3)
        data.boardArrays[0][i] = 123.0;
    // Every point of the second board now coincides. Calibration can still succeed because the
    // layout is taken from board 0.
    data.boardArrays[1].assign(data.boardArrays[1].size(), -1.0);
    data.refreshPointers();

    Outputs o;
    ::testing::internal::CaptureStdout();
    const int status = call(640, 480, data.imagePointers.data(), data.boardPointers.data(), 3, data.pointsPerBoard(), o);
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(status, LENSFIT_OK);
    for (double v : o.v)
        EXPECT_TRUE(std::isfinite(v));

    // Every output equals the value of the final parameter block.
    const char *const names[] = {"cx", "cy", "a0", "a2", "a3", "a4", "c", "d", "e"};
    // Searching from this header on keeps an equal line in an earlier section from satisfying the
    // checks.
    const std::size_t result = out.find("\nrefineParameters result:\n\n");
    ASSERT_NE(result, std::string::npos);
    for (int i = 0; i < 9; ++i) {
        char line[256];
        // With 100 decimals, even neighbouring doubles of very small coefficients print
        // differently, so matching text means matching values.
        std::snprintf(line, sizeof line, "\n\t%s = %0.100f\n", names[i], o.v[i]);
        EXPECT_NE(out.find(line, result), std::string::npos) << names[i];
    }
    EXPECT_GT(o.v[0], 0.0);
    EXPECT_LT(o.v[0], 640.0);
    EXPECT_GT(o.v[1], 0.0);
    EXPECT_LT(o.v[1], 480.0);

    // The transcript's sections in order.
    const char *const sections[] = {"\nfindCenter process:\n\n", "Iter 0 \n", "\nfindCenter result:\n\n\tMSE = ",
                                    "\nrefineParameters process:\n\n",
                                    "Starting refinement of extrinsic parameters...\n",
                                    "\nrefineParameters result:\n\n\tMSE = "};
    // Each search starts just past the previous match, so a section that appears only too early is
    // not found.
    std::size_t at = 0;
    for (const char *section : sections) {
        const std::size_t found = out.find(section, at);
        ASSERT_NE(found, std::string::npos) << section;
        at = found + 1;
    }
    EXPECT_EQ(out.find("\nfindCenter process:\n\n"), 0u);
    // Starting at size - 2 skips the final newline and finds the one before the last line: in
    // "a\nbc\n" the search starts at index 3 and stops at 1, leaving "bc\n".
    const std::size_t lastLine = out.rfind('\n', out.size() - 2);
    EXPECT_THAT(out.substr(lastLine + 1), ::testing::MatchesRegex("\te = -?[0-9]+\\.[0-9]{100}\n"));
    EXPECT_THAT(out, ::testing::ContainsRegex("\n\tMSE = [0-9]+\\.[0-9]{100}\n\ta0 = -[0-9]+\\.[0-9]{100}\n"));
}

TEST(LensfitFisheyeCalibExport, OnlyTheCalibrationFunctionIsExported)
{
    // Lists the dynamic symbols the library itself defines. The quotes keep a path with spaces in
    // one piece.
    const std::string command = std::string("nm -D --defined-only '") + LENSFIT_LIBRARY_PATH + "'";
    // The deleter closes the pipe on every way out of the test, and unique_ptr does not call it
    // for a null pipe.
    std::unique_ptr<FILE, int (*)(FILE *)> pipe(popen(command.c_str(), "r"), pclose);
    ASSERT_TRUE(pipe);
    std::set<std::string> functions;
    char buffer[1024];
    while (std::fgets(buffer, sizeof buffer, pipe.get())) {
        std::istringstream line(buffer);
        std::string address, type, name;
        line >> address >> type >> name;
        // These letters mark code: T and t for text, W for weak symbols, i for indirect functions.
        // Exported data symbols with other letters are not compared.
        if (type == "T" || type == "W" || type == "i" || type == "t")
            functions.insert(name);
    }
    // If nm fails and prints nothing, the set stays empty and the comparison fails, so a missing
    // tool cannot pass as a correct export list.
    EXPECT_EQ(functions, std::set<std::string>{"fisheyeCalib_c"});
}

} // namespace
