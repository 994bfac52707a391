// Smoke test of awbcal_trial: each sub-command once, in a working folder made by
// scripts/make-workdir.sh (which copies the fit script into DLLs/).
#include "awbfixture.h"
#include "iq_test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Starts the command-line program as a child process and compares its output lines and exit status
// with known results. For each test the fixture has a shell script fill a temporary folder, and
// trial then runs the program inside it, because the fit script is looked up relative to the
// current folder. All launching goes through runIn, which reports status -1 when no normal exit
// was seen. Standard error is not captured, so usage errors are checked by status 2 alone.
struct Outcome {
  int status = -1;
  std::vector<std::string> lines;
  bool has(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
};

// Runs a program with arguments in folder; its standard output as lines.
Outcome runIn(const std::string& folder, const std::string& program, const std::vector<std::string>& args) {
  Outcome out;
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return out;
  const pid_t pid = fork();
  if (pid == 0) {
    // Standard output must be redirected before both pipe ends are closed; the duplicate keeps the
    // pipe open across execv.
    dup2(pipeFds[1], STDOUT_FILENO);
    close(pipeFds[0]);
    close(pipeFds[1]);
    // Uses _exit so that the child does not flush stdio buffers copied from the test process or
    // run its exit handlers. 126 marks an unusable folder and 127 below a program that could not
    // be started.
    if (chdir(folder.c_str()) != 0) _exit(126);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  // The parent has to drop its write end, or read would never see the end of the output.
  close(pipeFds[1]);
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) text.append(buffer, size_t(n));
  close(pipeFds[0]);
  int status = 0;
  // Waiting comes after reading to the end: a child that fills the pipe blocks until it is read,
  // so waiting first could hang.
  waitpid(pid, &status, 0);
  out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  size_t start = 0;
  // A final newline adds no empty line, blank lines inside the text are kept, and a last line
  // without a newline still counts.
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    out.lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

class AwbcalTrial : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed assertion in SetUp makes the framework skip the test body, so no test runs in a
    // half-made folder.
    ASSERT_FALSE(folder_.path().empty());
    const Outcome made = runIn(folder_.path(), "/bin/bash",
                               {std::string(IQ_SOURCE_DIR) + "/scripts/make-workdir.sh", folder_.path()});
    ASSERT_EQ(made.status, 0);
    ASSERT_TRUE(std::ifstream(folder_.path() + "/DLLs/rgb2xyMatrixCalib.py").good());
  }
  Outcome trial(const std::vector<std::string>& args) { return runIn(folder_.path(), AWBCAL_TRIAL_BIN, args); }
  const std::string& folder() const { return folder_.path(); }

 private:
  awbtest::TempFolder folder_;
};

TEST_F(AwbcalTrial, ConversionsRegionsAndRanges) {
  Outcome o = trial({"yuv", "65535", "0", "0"});
  EXPECT_EQ(o.lines, std::vector<std::string>{"yuv 19456 21504 65535"});

  o = trial({"log2", "1", "3", "1023"});
  // One doubling is 4096 codes, so 3 gives about 4096 * 1.585 = 6492.
  EXPECT_EQ(o.lines, (std::vector<std::string>{"log2 1 0", "log2 3 6492", "log2 1023 40956"}));

  o = trial({"xy", "--weights", "0.25,0.5,0.25", "--matrix", "1,0,0.5,0,1,0,0,0,1", "32768,16384,16384",
             "20000,20000,20000"});
  EXPECT_EQ(o.lines, (std::vector<std::string>{"xy 1206 -330", "xy 512 0"}));

  o = trial({"uvregion", "50000,50000,50000", "30000,30000,30000", "20000,20000,20000", "10000,10000,10000",
             "5000,5000,5000", "1500,1500,1500"});
  EXPECT_EQ(o.lines, (std::vector<std::string>{"corner 0 127.5000 128.0000", "corner 1 128.5000 128.0000",
                                               "corner 2 119.0000 128.0000", "corner 3 137.0000 128.0000"}));

  o = trial({"xyranges", "0.1,0", "0.3,0", "0.4,0.1", "0.8,0"});
  // The neighbour at 0.3 puts the right edge at the midpoint 0.2, and the left edge lies equally
  // far out at 0. Light 2 likewise starts at 0.35, midway between 0.3 and 0.4.
  EXPECT_TRUE(o.has("normal 0 0.0000 0.2000 0.0800 -0.0800"));
  EXPECT_TRUE(o.has("big 2 0.3500 0.6000 0.2100 -0.0100"));
  EXPECT_TRUE(o.has("normal 3 0.6000 1.0000 0.0800 -0.0800"));
  EXPECT_EQ(o.lines.size(), 8u);

  o = trial({"earlier", "--normal", "0,0.1,0.1,-0.1,1,1.1,0.1,-0.1,2,2.1,0.1,-0.1", "--big",
             "0,0.1,0.2,-0.2,1,1.1,0.2,-0.2,2,2.1,0.2,-0.2"});
  EXPECT_EQ(o.lines, std::vector<std::string>{"earlier -1"});
  o = trial({"earlier", "--normal", "0,0.1,0.1,-0.1,1,1.1,0.1,-0.1,2,2.1,0.5,0.3,3,3.1,0.5,0.3", "--big",
             "0,0.1,0.2,-0.2,1,1.1,0.2,-0.2,2,2.1,0.6,0.2,3,3.1,0.6,0.2"});
  ASSERT_EQ(o.lines.size(), 5u);
  EXPECT_EQ(o.lines[0], "earlier 0");
  // Edges come back in steps of 1/1024: 3.1 becomes 3174 / 1024 = 3.0996 and 0.3 becomes 307 /
  // 1024 = 0.2998.
  EXPECT_EQ(o.lines[1], "region 0 normal 3.0000 3.0996 0.5000 0.2998 big 3.0000 3.0996 0.5996 0.2002");

  o = trial({"exclude", "v21", "uv", "12.3", "20", "7.25", "-1.3"});
  // The uv values are stored in half units and rounded: 12.3 * 2 = 24.6 gives 25, and -1.3 * 2 =
  // -2.6 gives -3.
  EXPECT_EQ(o.lines, std::vector<std::string>{"region 25 40 15 -3"});
  o = trial({"exclude", "v32", "xy", "5", "0", "-1", "0.5"});
  // 5 lies outside the range and is reported, yet still stored as 5 * 1024 = 5120.
  EXPECT_EQ(o.lines, (std::vector<std::string>{"fix UtlFloatToFix_S0310 : Out of range, input value is 5.000000, "
                                               "while the range is [-4.000000,4.000000)",
                                               "region 5120 0 -1024 512"}));

  o = trial({"fitsamples", "--lights", "A,TL84,CWF,D65", "--ref", "D65", "--ignore", "CWF", "--mean", "0.4"});
  // Leaving out CWF keeps three lights with five samples each. D65 is the third of them, so its
  // samples are 10 to 14.
  EXPECT_EQ(o.lines, (std::vector<std::string>{"samples 15", "ref 10 11 12 13 14", "first 1 1 1"}));
  o = trial({"fitsamples", "--lights", "A,TL84,CWF,D65", "--ref", "CWF", "--ignore", "CWF"});
  EXPECT_EQ(o.lines, (std::vector<std::string>{"samples 0", "ref none"}));

  EXPECT_EQ(trial({"yuv", "1", "2"}).status, 2);
  EXPECT_EQ(trial({"nothing"}).status, 2);
}

TEST_F(AwbcalTrial, RunWithTheShippedFit) {
  const Outcome o = trial({"run", "--platform", "3", "--lights", "A,TL84,CWF,D50,D65"});
  EXPECT_EQ(o.status, 0);
  EXPECT_TRUE(o.has("ok"));
  EXPECT_TRUE(o.has("debug runRgb2xyCalib success!"));
  EXPECT_TRUE(o.has("log ->INFO(AWB): calculate yuv auxiliary line ok."));
  EXPECT_TRUE(o.has("gain 3 1.720000 1.780000"));  // D50
  EXPECT_TRUE(o.has("daylow 1.720000 1.000000 1.000000 1.780000"));
  EXPECT_TRUE(o.has("dayhigh 1.950000 1.000000 1.000000 1.550000"));
  EXPECT_TRUE(o.has("night 1.720000 1.000000 1.000000 1.780000"));
  // The coefficients come from the fit script, so only a matrix that is not all zero is asked for,
  // not exact numbers.
  const auto matrix = std::find_if(o.lines.begin(), o.lines.end(),
                                   [](const std::string& l) { return l.rfind("matrix ", 0) == 0; });
  ASSERT_NE(matrix, o.lines.end());
  EXPECT_NE(*matrix, "matrix 0 0 0 0 0 0 0 0 0");
  // The page log lines come in the order the run writes them.
  const std::vector<std::string> steps = {"log ->INFO(AWB): process rgb2yuv ok.",
                                          "log ->INFO(AWB): process calculate rgb2xy matrix ok.",
                                          "log ->INFO(AWB): process rgb2xy ok."};
  auto at = o.lines.begin();
  for (const std::string& step : steps) {
    // Each search starts at the previous hit, so a step logged too early is not found. After a
    // miss at stays at the end and the remaining steps fail as well.
    at = std::find(at, o.lines.end(), step);
    EXPECT_NE(at, o.lines.end()) << step;
  }
}

TEST_F(AwbcalTrial, RunWithColourInformationMissingALight) {
  const std::string file = folder() + "/colorinfo.txt";
  {
    std::ofstream out(file);
    // Nine significant digits are enough for a float to survive the trip through text unchanged.
    out.precision(9);
    // TL84 is left out on purpose: it is still named in --lights, so the program gives it zeros
    // and the calibration fails.
    for (const char* name : {"A", "D65"}) {
      const ColorInfo info = awbtest::makeColorInfo(awbtest::standardLight(name));
      out << name;
      for (const float* channel : {info.R, info.G, info.B})
        for (int p = 0; p < 24; ++p) out << ' ' << channel[p];
      out << '\n';
    }
  }
  const Outcome o = trial({"run", "--platform", "0", "--lights", "A,TL84,D65", "--colorinfo", file, "--select",
                           "ref=D65,ignore=A"});
  EXPECT_EQ(o.status, 1);
  EXPECT_TRUE(o.has("log ->ERROR(AWB): All the gray patches are too bright or too dark!"));
  EXPECT_TRUE(o.has("failed"));
  // The gains of A are printed even though the run failed.
  EXPECT_TRUE(o.has("gain 0 1.120000 2.900000"));

  // The temporary stream is destroyed at the end of this statement, which writes the file out
  // before the next child opens it. Three numbers instead of 72 stop the program with 2 before any
  // calibration.
  std::ofstream(file) << "A 1 2 3\n";
  EXPECT_EQ(trial({"run", "--platform", "0", "--lights", "A", "--colorinfo", file}).status, 2);
}

}  // namespace
