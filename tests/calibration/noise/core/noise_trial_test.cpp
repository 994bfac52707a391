// Smoke runs of noise_trial: each command once in a folder of its own, its output lines checked.
#include "iq_test_paths.h"
#include "noisetest_util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

// exitCode stays -1 when the pipe could not be opened or the shell did not exit normally.
struct TrialRun
{
    int exitCode = -1;
    std::vector<std::string> lines;
};

TrialRun runTrial(const std::string &folder, const std::string &arguments)
{
    TrialRun run;
    const std::string command = "cd '" + folder + "' && '" + std::string(NOISE_TRIAL_BIN) + "' " + arguments;
    FILE *pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return run;
    std::string out;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    // Called only after the output was read to its end, so the child cannot be stuck on a full
    // pipe while pclose waits for it.
    const int status = ::pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    size_t start = 0;
    // Only text ended by a newline becomes a line; an unfinished tail is dropped.
    for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
        run.lines.push_back(out.substr(start, end - start));
    return run;
}

using Lines = std::vector<std::string>;

TEST(NoiseTrial, LevelsAndIndexPoints)
{
    noisetest::TempFolder dir;
    TrialRun run = runTrial(dir.path(), "levels 0 10 4095 1048320");
    EXPECT_EQ(run.exitCode, 0);
    // The logarithmic columns follow unit x (log2(x + 256) - 8). For 1048320 the sum is 2^20,
    // giving 12 x 4096 = 49152 and 12 x 256 = 3072; the off column returns x itself.
    EXPECT_EQ(run.lines, (Lines{"0 0 0 0 0", "10 226 226 14 10", "4095 16741 16741 1046 4095",
                                "1048320 49152 49152 3072 1048320"}));
    run = runTrial(dir.path(), "v30idx off");
    EXPECT_EQ(run.lines, (Lines{"tnr 128 256 384 512 640 768 896 1024 1152 1280 1536 1792 2048 2304 2560 2816 3072 3328 "
                                "3584 4095",
                                "spnr 256 512 768 1024 1280 1536 1792 2048 2304 2560 2816 3072 3328 3584 3840 4095"}));
    run = runTrial(dir.path(), "levels 12 abc");
    EXPECT_EQ(run.exitCode, 1);
    // The valid 12 leaves no line, because parsing finishes before printing starts.
    EXPECT_EQ(run.lines, Lines{"refused: level \"abc\" is not a whole number from 0 to 2147483391"});
}

TEST(NoiseTrial, GicMeasuresTheResetMeshAndWritesItsBlockList)
{
    noisetest::TempFolder dir;
    TrialRun run = runTrial(dir.path(), "gic --bayer 3 --gr 1010 --gb 990 --size 640x480 --bin pos.bin");
    EXPECT_EQ(run.exitCode, 0);
    const std::string line = "0.500,0.500,0.500,0.500,0.500,0.500,0.500,0.500,";
    // Six lines of eight make the 48 values, all equal because the greens are uniform over the
    // image.
    EXPECT_EQ(run.lines, Lines(6, line));
    const std::string bin = noisetest::readFile(dir.file("pos.bin"));
    ASSERT_EQ(bin.size(), 389u);
    // The length is passed because the literal ends in a zero byte, which a plain C string would
    // lose. Sizes are low byte first: 80 02 is 0x0280 = 640.
    EXPECT_EQ(bin.substr(0, 7), std::string("\x80\x02\xe0\x01\x03\x46\x00", 7)); // 640, 480, RGGB, x 70
    run = runTrial(dir.path(), "gic --bayer 3 --gr 1010 --gb 990 --size 100x80");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.lines, Lines{"refused: The color patch mesh grid coordinates exceed image resolution!"});
}

TEST(NoiseTrial, CurveAndSlots)
{
    noisetest::TempFolder dir;
    TrialRun run = runTrial(dir.path(), "ycurve 2 0.01 0 0 0");
    // The twelve-bit curve equals 4 p(x / 4): the constant 2 becomes 8 and the slope 0.01 stays.
    EXPECT_EQ(run.lines, Lines{"0 0 0 0.01 8"});
    run = runTrial(dir.path(), "slots 100 400 --extend 2");
    EXPECT_EQ(run.exitCode, 0);
    // 100 and 400 sit in slots 1 and 3, and the extension adds 4 and 5. Empty slots take the next
    // filled one, or the last when none follows.
    EXPECT_EQ(run.lines, (Lines{"fill 1 1 3 3 4 5 5 5 5 5 5 5 5", "merge 1 3 4 5", "unplaced"}));
    run = runTrial(dir.path(), "slots 100 300 --table 100,200,300,400,500,600,700,800,900,1000,1100,1200,1300");
    EXPECT_EQ(run.lines, (Lines{"fill 0 2 2 2 2 2 2 2 2 2 2 2 2", "merge 0 2", "unplaced"}));
    run = runTrial(dir.path(), "slots 333");
    // 333 is not in the default table, and it is reported as unplaced, not moved to a neighbouring
    // slot.
    EXPECT_EQ(run.lines, (Lines{"fill -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1", "merge", "unplaced 333"}));
}

} // namespace
