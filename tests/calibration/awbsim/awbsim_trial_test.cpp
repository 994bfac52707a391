// Smoke test of awbsim_trial: each sub-command once, on records written by iqtest::CalibDocument
// and RAW and dump files from the test generators.
#include "awbsim_fixture.h"
#include "bayerfixtures.h"
#include "boarddumpwriters.h"
#include "calibdoc.h"
#include "iq_test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// One run of the tool: its exit code and its standard output split into lines. The status stays -1
// when the pipe cannot be made or the tool does not exit normally, for instance when a signal ends
// it.
struct Outcome
{
    int status = -1;
    std::vector<std::string> lines;
    bool has(const std::string &line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
    bool hasPrefix(const std::string &prefix) const
    {
        return std::any_of(lines.begin(), lines.end(),
                           [&prefix](const std::string &l) { return l.compare(0, prefix.size(), prefix) == 0; });
    }
};

Outcome trial(const std::vector<std::string> &args)
{
    Outcome out;
    int fds[2];
    if (pipe(fds) != 0)
        return out;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(AWBSIM_TRIAL_BIN));
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(AWBSIM_TRIAL_BIN, argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stream buffers
        // inherited from the test process, which exit would run and flush a second time.
        _exit(127);
    }
    // The parent must drop its own write end: while it is open, read never reports end of file and
    // the loop below would hang.
    close(fds[1]);
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, size_t(n));
    close(fds[0]);
    int status = 0;
    // Waiting comes after the output is drained; a tool blocked on a full pipe would otherwise
    // never exit.
    waitpid(pid, &status, 0);
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Reports of the fixed-point converters on the generated records are not under test.
        if (line.compare(0, 4, "fix ") != 0)
            out.lines.push_back(line);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return out;
}

// The generated AWB rows with the 3D-YUV test off (their light-name list names no light) and
// the 4 x 4 downscale.
iqtest::CalibRows trial_rows(iqtest::CalibRows rows)
{
    auto endsWith = [](const std::string &path, const std::string &tail) {
        return path.size() >= tail.size() && path.compare(path.size() - tail.size(), tail.size(), tail) == 0;
    };
    for (iqtest::CalibRow &row : rows) {
        if (endsWith(row.path, "/yuvDetectionEnable"))
            row.value = "0";
        // The quotation marks are part of the value. This mode turns a 64 x 64 RAW into the 16 x
        // 16 preview expected below.
        if (endsWith(row.path, "/downScaleMode"))
            row.value = "\"CALIB_AWB_DS_4X4\"";
    }
    return rows;
}

} // namespace

// A word holds R in its top 10 bits, G in the next 12 and B in the low 10, with R and B multiplied
// by 4. 12345678 gives 72 x 4 = 288, 3349 and 632 x 4 = 2528; 400 is the lowest bit of G.
TEST(AwbSimTrial, Word)
{
    const Outcome out = trial({"word", "12345678", "ffffffff", "400"});
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(out.lines, (std::vector<std::string>{"R 288 G 3349 B 2528", "R 4092 G 4095 B 4092", "R 0 G 1 B 0"}));
    EXPECT_EQ(trial({"word", "xyz"}).status, 2);
}

// Columns and rows are the size divided by the steps: 1920 / 16 = 120 and 1080 / 8 = 135, then
// 2592 / 8 = 324 and 1944 / 8 = 243.
TEST(AwbSimTrial, Geometry)
{
    Outcome out = trial({"geometry", "awb_rgb_w1920_h1080_ds2_0.dat2", "--h", "1920", "--v", "1080", "--wind", "0",
                         "--rule", "full"});
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(out.lines, std::vector<std::string>{"width 1920 height 1080 dx 16 dy 8 cols 120 rows 135"});
    out = trial({"geometry", "dump.dat", "--h", "2592", "--v", "1944", "--wind", "0", "--rule", "gen2", "--raw-size",
                 "2592x1944"});
    EXPECT_EQ(out.lines, std::vector<std::string>{"width 2592 height 1944 dx 8 dy 8 cols 324 rows 243"});
    EXPECT_EQ(trial({"geometry", "x.dat", "--h", "1", "--v", "1", "--wind", "0", "--rule", "other"}).status, 2);
}

// Results count in steps of 1/4096: 1023 lands near 10 x 4096 = 40960 and 4095 near 12 x 4096 =
// 49152. Zero has no logarithm, so its result is pinned by itself.
TEST(AwbSimTrial, Log2)
{
    EXPECT_EQ(trial({"log2", "v21", "0", "1023"}).lines, (std::vector<std::string>{"log2 0 58527", "log2 1023 40953"}));
    EXPECT_EQ(trial({"log2", "v32", "4095"}).lines, std::vector<std::string>{"log2 4095 49150"});
}

// A row reads counts; R gains; B gains; normal share; big share, where a pair is normal, then big.
// Row 0 has 30 of 40 normal points, so 0.750, and the total normal R gain is 0.75 x 1 + 0.25 x 2 =
// 1.250.
TEST(AwbSimTrial, Shares)
{
    const Outcome out = trial({"shares", "--row", "30, 10;1.000, 2.000;1.000, 1.000;;", "--row",
                               "10, 30;2.000, 1.000;1.000, 1.000;;", "--edit", "wp"});
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(out.lines,
              (std::vector<std::string>{"row 0 30, 10;1.000, 2.000;1.000, 1.000;0.750;0.250",
                                        "row 1 10, 30;2.000, 1.000;1.000, 1.000;0.250;0.750",
                                        "stats 40, 40;1.250, 1.250;1.000, 1.000;1.000;1.000"}));
    // Setting row 0 to 0.5 leaves 0.5 for the others, and row 1 takes it all beside a row whose
    // share is 0. The total's normal gains become 1.000 while its big gains, 2 and 3, are kept.
    const Outcome normal = trial({"shares", "--row", "1;1.0, 1.0;1.0, 1.0;0.400;0", "--row", "1;1.0, 1.0;1.0, 1.0;0.600;0",
                                  "--row", "1;1.0, 1.0;1.0, 1.0;0.000;0", "--stats", ";0, 2;0, 3;;", "--edit",
                                  "normal:0=0.5"});
    EXPECT_TRUE(normal.has("row 0 1;1.0, 1.0;1.0, 1.0;0.500;0"));
    EXPECT_TRUE(normal.has("row 1 1;1.0, 1.0;1.0, 1.0;0.500;0"));
    EXPECT_TRUE(normal.has("stats ;1.000, 2.000;1.000, 3.000;1.000;"));
    EXPECT_EQ(trial({"shares", "--row", "1;2;3", "--edit", "wp"}).status, 2);
}

// The document's folder is the working folder while it lives: the files go there.
void prepare_folder()
{
    ::mkdir("tmp", 0755);
    // A failed ASSERT here leaves this helper only; the calling test goes on and fails at its own
    // checks.
    ASSERT_TRUE(write_plain_raw16("grey.raw", bayer_flat(64, 64, 3, {400, 512, 600})));
}

TEST(AwbSimTrialFiles, RunBothModels)
{
    struct Case
    {
        const char *model;
        iqtest::CalibRows rows;
    } cases[] = {{"v21", trial_rows(iqtest::awbV21Rows(3))}, {"v32", trial_rows(iqtest::awbV32Rows(3))}};
    for (const Case &c : cases) {
        iqtest::CalibDocument doc(c.rows);
        ASSERT_TRUE(doc.loaded) << c.model;
        // Must follow the construction of doc: "tmp" and "grey.raw" are relative names and belong
        // in the document's folder.
        prepare_folder();
        const Outcome out = trial({"run", c.model, "--ui", doc.uiPath.toStdString(), "--iq", doc.iqPath.toStdString(),
                                   "--raw", "grey.raw", "--size", "64x64", "--bits", "10", "--bayer", "3"});
        EXPECT_EQ(out.status, 0) << c.model;
        EXPECT_TRUE(out.has("params 0")) << c.model;
        EXPECT_TRUE(out.has("status 0")) << c.model;
        EXPECT_TRUE(out.has("window 0 0 64 64")) << c.model;
        EXPECT_TRUE(out.has("preview 16x16")) << c.model;
        EXPECT_TRUE(out.hasPrefix("light 2 nor ")) << c.model;
        EXPECT_FALSE(awbsimtest::read_file("tmp/config_vxisp_demo_s.txt").empty()) << c.model;

        // A RAW whose size leaves fewer than 15 downscaled rows is refused with the window's line.
        const Outcome small = trial({"run", c.model, "--ui", doc.uiPath.toStdString(), "--iq",
                                     doc.iqPath.toStdString(), "--raw", "grey.raw", "--size", "128x32", "--bits", "10",
                                     "--bayer", "3"});
        // 128 x 32 has as many pixels as 64 x 64, so the same file still loads and the size alone
        // is at fault: 32 / 4 = 8 rows. The exit code 1 is the tool's; "status 2" is a line it
        // prints.
        EXPECT_EQ(small.status, 1) << c.model;
        EXPECT_TRUE(small.has(std::string("log ") + kAwbSimWindowRefusedLine)) << c.model;
        EXPECT_TRUE(small.has("status 2")) << c.model;
        EXPECT_TRUE(small.has("preview 0x0")) << c.model;

        // The whole output is compared, so a RAW that cannot be read must stop the run before any
        // status, window or preview line.
        const Outcome missing = trial({"run", c.model, "--ui", doc.uiPath.toStdString(), "--iq",
                                       doc.iqPath.toStdString(), "--raw", "none.raw", "--size", "64x64", "--bits",
                                       "10", "--bayer", "3"});
        EXPECT_EQ(missing.lines, std::vector<std::string>{"log ->ERROR(AWB): Can not load raw none.raw"});
    }
}

TEST(AwbSimTrialFiles, Online)
{
    iqtest::CalibDocument doc(trial_rows(iqtest::awbV32Rows(3)));
    ASSERT_TRUE(doc.loaded);
    prepare_folder();
    // The size in the name, 64 x 64, wins over the --size option: the window below is 64 64, not
    // 1920 1080.
    const std::string name = "awb_rgb_w64_h64_ds0_0.dat2";
    ASSERT_TRUE(write_dump_dat2(name, std::vector<uint32_t>(16 * 16, pack_dump_word(2048, 2048, 2048))));
    const Outcome out = trial({"online", "--ui", doc.uiPath.toStdString(), "--iq", doc.iqPath.toStdString(), "--dump",
                               name, "--size", "1920x1080"});
    EXPECT_EQ(out.status, 0);
    EXPECT_TRUE(out.has("window 0 0 64 64"));
    EXPECT_TRUE(out.has("preview 16x16"));
    EXPECT_TRUE(out.has("status 0"));

    // This name carries no size, so --size has to supply it, and a single word is far too few for
    // 64 x 64.
    ASSERT_TRUE(write_bytes("short.dat", "00000001\n"));
    const Outcome refused = trial({"online", "--ui", doc.uiPath.toStdString(), "--iq", doc.iqPath.toStdString(),
                                   "--dump", "short.dat", "--size", "64x64"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.lines, std::vector<std::string>{"log ->ERROR(AWB): Can not load rgb short.dat"});
}
