// The RGB-to-XY fit: the samples and settings it builds, and the bridge to the
// script in the embedded interpreter. The interpreter keeps what it imported
// for the life of the process, and ctest runs each test case in a process of
// its own, so every case starts with the script it copied.
#include "awbfixture.h"
#include "iq_test_paths.h"

#include "calibration/awb/awbcalibrator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace awb_calib;

// Checks the fit from two sides. A recording lambda stands in for it to capture the samples,
// bounds and initial weights built from the lights. The real call then runs a Python script copied
// into a temporary folder, to check the arguments, the returned tuples and the failure messages.
// Cases that use the interpreter call enter() first, which makes that folder the working
// directory; those that check the log pass sink(), which gathers its lines in debug. Cases name
// lights by their index in the list below, so its order matters: 0 is A and 3 is D65.
const std::vector<std::string> kLights = {"A", "TL84", "CWF", "D65"};

// A working folder with ./DLLs/ holding the given script, entered for the test.
class AwbFitBridge : public ::testing::Test {
 protected:
  // A failed ASSERT returns from this helper only, not from the test body that called it. The old
  // directory is saved before chdir, so TearDown() can go back whichever later step fails.
  void enter(const std::string& script) {
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    previous_ = cwd;
    ASSERT_FALSE(folder_.path().empty());
    ASSERT_TRUE(awbtest::prepareScriptFolder(folder_.path(), script));
    ASSERT_EQ(chdir(folder_.path().c_str()), 0);
  }
  // Runs before the members are destroyed, so the process has left the folder by the time folder_
  // goes. An empty previous_ means that no directory was saved and there is nothing to go back to.
  void TearDown() override {
    if (!previous_.empty()) EXPECT_EQ(chdir(previous_.c_str()), 0);
  }

  std::vector<std::string> debug;
  // The callback keeps a pointer to the fixture, so it must not be called after the test has
  // ended, nor from two threads at once, as push_back takes no lock.
  LogSink sink() {
    return [this](const std::string& line) { debug.push_back(line); };
  }
  bool logged(const std::string& line) const { return std::find(debug.begin(), debug.end(), line) != debug.end(); }

 private:
  awbtest::TempFolder folder_;
  std::string previous_;
};

std::string dataFile(const char* name) { return std::string(IQ_TEST_DATA_DIR) + "/calibration/awb/" + name; }

// --------------------------------------------------------------- samples and settings (a fake fit)

struct Recorded {
  bool called = false;
  Rgb2xyFitArgs args;
};

// Writes recognisable outputs (matrix 0 to 8, weights 0.1, 0.2, 0.3) even when rc reports failure,
// so a caller that copies them regardless is caught. The lambda keeps the raw pointer, so recorded
// must outlive it.
Rgb2xyFit recordingFit(Recorded* recorded, int rc = 0) {
  return [recorded, rc](const Rgb2xyFitArgs& args, float matrix[9], float weights[3], const LogSink&) {
    recorded->called = true;
    recorded->args = args;
    for (int k = 0; k < 9; ++k) matrix[k] = float(k);
    for (int k = 0; k < 3; ++k) weights[k] = 0.1f * float(k + 1);
    return rc;
  };
}

TEST(AwbFitSamples, ReferenceIndicesAndSampleCounts) {
  struct Row {
    int ignored;
    size_t samples;
    // Each light kept adds five samples. With one ignored, 3 * 5 = 15 samples remain and D65,
    // third in line, starts at 2 * 5 = 10; with none ignored (-1) there are 20 and it starts at
    // 15.
    int firstReference;
  };
  // D65 is light 3: with any one light ignored it is the third light kept.
  const Row rows[] = {{2, 15, 10}, {1, 15, 10}, {0, 15, 10}, {-1, 20, 15}};
  const std::vector<ColorInfo> infos = awbtest::makeColorInfos(awbtest::standardLights(kLights));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.ignored);
    Recorded recorded;
    float weights[3] = {}, matrix[9] = {};
    ASSERT_TRUE(AwbCalibrator::runRgb2xyCalib(infos.data(), 4, 3, row.ignored, weights, matrix, nullptr,
                                              recordingFit(&recorded)));
    ASSERT_TRUE(recorded.called);
    EXPECT_EQ(recorded.args.r.size(), row.samples);
    EXPECT_EQ(recorded.args.g.size(), row.samples);
    EXPECT_EQ(recorded.args.b.size(), row.samples);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(recorded.args.refIndex[k], row.firstReference + k);
    // The reference's samples are D65's patches 18 to 22.
    for (int k = 0; k < 5; ++k) EXPECT_EQ(recorded.args.g[size_t(row.firstReference + k)], infos[3].G[18 + k]);
    // The last element of each output is compared with what the fake wrote there, 8 and 0.1 * 3,
    // so the copy must reach the end of both arrays.
    EXPECT_EQ(matrix[8], 8.0f);
    EXPECT_FLOAT_EQ(weights[2], 0.3f);
  }
}

TEST(AwbFitSamples, SettingsAndLowMeansRaisedToOne) {
  std::vector<ColorInfo> infos = awbtest::makeColorInfos(awbtest::standardLights({"A", "D65"}));
  // Patch 18 of light 0 becomes sample 0 and patch 19 sample 1, so these two show up as r[0] and
  // b[1]. Only the low channel is raised: r[1] keeps its mean although b[1] of the same patch
  // changes.
  infos[0].R[18] = 0.4f;
  infos[0].B[19] = 0.0f;
  Recorded recorded;
  float weights[3] = {}, matrix[9] = {};
  ASSERT_TRUE(
      AwbCalibrator::runRgb2xyCalib(infos.data(), 2, 1, -1, weights, matrix, nullptr, recordingFit(&recorded)));
  const Rgb2xyFitArgs& a = recorded.args;
  EXPECT_EQ(a.r[0], 1.0f);
  EXPECT_EQ(a.b[1], 1.0f);
  EXPECT_EQ(a.r[1], infos[0].R[19]);
  for (float w : a.initWeights) EXPECT_EQ(w, 0.33333334f);
  const float lower[4] = {0.25f, 0.25f, 0.25f, -1.5708f}, upper[4] = {0.9f, 0.9f, 0.9f, 1.5708f};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(a.lower[k], lower[k]);
    EXPECT_EQ(a.upper[k], upper[k]);
  }
  EXPECT_EQ(a.flag, 0);
}

TEST(AwbFitSamples, MissingOrIgnoredReferenceMakesNoCallAndKeepsTheOutputs) {
  const std::vector<ColorInfo> infos = awbtest::makeColorInfos(awbtest::standardLights(kLights));
  struct Row {
    int reference, ignored;
  };
  // In turn: no reference at all, a reference that is also the ignored light, and an index one
  // past the last of the four lights.
  for (const Row& row : {Row{-1, 2}, Row{2, 2}, Row{4, -1}}) {
    Recorded recorded;
    float weights[3] = {5, 5, 5}, matrix[9] = {5, 5, 5, 5, 5, 5, 5, 5, 5};
    std::vector<std::string> debug;
    EXPECT_FALSE(AwbCalibrator::runRgb2xyCalib(infos.data(), 4, row.reference, row.ignored, weights, matrix,
                                               [&](const std::string& l) { debug.push_back(l); },
                                               recordingFit(&recorded)));
    EXPECT_FALSE(recorded.called);
    EXPECT_EQ(weights[0], 5.0f);
    EXPECT_EQ(matrix[8], 5.0f);
    ASSERT_FALSE(debug.empty());
    EXPECT_EQ(debug.back(), "runRgb2xyCalib failed!");
  }
}

TEST(AwbFitSamples, AFailedFitKeepsTheOutputs) {
  const std::vector<ColorInfo> infos = awbtest::makeColorInfos(awbtest::standardLights(kLights));
  Recorded recorded;
  // The fives mark untouched outputs. The fake would put 0.2 in weights[1] and 0 in matrix[0];
  // matrix[5] would prove nothing, since the fake writes 5 there too.
  float weights[3] = {5, 5, 5}, matrix[9] = {5, 5, 5, 5, 5, 5, 5, 5, 5};
  std::vector<std::string> debug;
  EXPECT_FALSE(AwbCalibrator::runRgb2xyCalib(infos.data(), 4, 3, 2, weights, matrix,
                                             [&](const std::string& l) { debug.push_back(l); },
                                             recordingFit(&recorded, -1)));
  EXPECT_TRUE(recorded.called);
  EXPECT_EQ(weights[1], 5.0f);
  EXPECT_EQ(matrix[0], 5.0f);
  EXPECT_EQ(debug, std::vector<std::string>{"runRgb2xyCalib failed!"});
}

// --------------------------------------------------------------- the bridge and our script

TEST_F(AwbFitBridge, OurScriptKeepsTheBoundsAndCentresTheReference) {
  enter(awbtest::shippedScript(IQ_SOURCE_DIR));
  const std::vector<ColorInfo> infos = awbtest::makeColorInfos(awbtest::standardLights(kLights));
  float weights[3] = {}, matrix[9] = {};
  ASSERT_TRUE(AwbCalibrator::runRgb2xyCalib(infos.data(), 4, 3, 2, weights, matrix, sink()));
  // The failure cases expect this line as well, but only where the script's function returned a
  // pair; it is absent when the import, the lookup or the call fails.
  EXPECT_TRUE(logged("size: 2"));
  EXPECT_EQ(debug.back(), "runRgb2xyCalib success!");
  EXPECT_NEAR(weights[0] + weights[1] + weights[2], 1.0f, 1e-6);
  for (float w : weights) {
    EXPECT_GE(w, 0.25f);
    EXPECT_LE(w, 0.9f);
  }
  for (float m : matrix) {
    EXPECT_GE(m, -4.0f);
    EXPECT_LT(m, 4.0f);
  }
  EXPECT_EQ(matrix[6], 0.0f);
  EXPECT_EQ(matrix[8], 1.0f);

  // Through the registers: D65's neutral patches land round (0, 0); A's do not.
  int16_t params[12];
  AwbCalibrator::packRgb2xyParams(weights, matrix, params);
  for (int light : {3, 0}) {
    uint16_t rgb[5][3];
    for (int k = 0; k < 5; ++k) {
      // Each pixel is stored in the order B, G, R, and the means are rounded to whole numbers
      // first.
      rgb[k][0] = uint16_t(std::nearbyint(infos[size_t(light)].B[18 + k]));
      rgb[k][1] = uint16_t(std::nearbyint(infos[size_t(light)].G[18 + k]));
      rgb[k][2] = uint16_t(std::nearbyint(infos[size_t(light)].R[18 + k]));
    }
    int32_t xy[5][2];
    AwbCalibrator::rgb2xy(&rgb[0][0], params, &xy[0][0], 5, 1, 16);
    for (int k = 0; k < 5; ++k) {
      if (light == 3) {
        EXPECT_LE(std::abs(xy[k][0]), 24) << k;  // within 0.025 of an octave
        EXPECT_LE(std::abs(xy[k][1]), 24) << k;
      } else {
        // The distance is tested here rather than each axis, as A may be displaced along either
        // one. The two limits cannot overlap: 24 on both axes is a distance of only about 34.
        EXPECT_GT(std::hypot(xy[k][0], xy[k][1]), 200) << k;
      }
    }
  }
}

TEST_F(AwbFitBridge, TheCallHandsOverEightArgumentsOfTheRightKinds) {
  enter(dataFile("fit_echo.py"));
  Rgb2xyFitArgs args;
  args.r = {11, 12, 13, 14, 15, 16};
  args.g = {21, 22, 23, 24, 25, 26};
  args.b = {31, 32, 33, 34, 35, 36};
  for (int k = 0; k < 5; ++k) args.refIndex[k] = k + 1;
  // The values show where they came from: tens for r, twenties for g, thirties for b, and a
  // different last bound on each side. Swapped arguments would therefore change the echoed matrix,
  // where 6 is the sample count, 11, 21 and 31 are the first samples and -1.5 and 1.25 the last
  // bounds.
  const float init[3] = {0.2f, 0.3f, 0.5f}, lower[4] = {0, 0, 0, -1.5f}, upper[4] = {1, 1, 1, 1.25f};
  std::copy(init, init + 3, args.initWeights);
  std::copy(lower, lower + 4, args.lower);
  std::copy(upper, upper + 4, args.upper);
  float matrix[9] = {}, weights[3] = {};
  ASSERT_EQ(AwbCalibrator::callRgb2xyMatrixCalib(args, matrix, weights, sink()), 0) << ::testing::PrintToString(debug);
  const float expected[9] = {6, 11, 21, 31, 1, 5, -1.5f, 1.25f, 0};
  for (int k = 0; k < 9; ++k) EXPECT_EQ(matrix[k], expected[k]) << k;
  // Exact comparison works because a float widened to Python's double and narrowed again keeps its
  // value.
  for (int k = 0; k < 3; ++k) EXPECT_EQ(weights[k], init[k]);
}

TEST_F(AwbFitBridge, TwoRunsFromFreshThreads) {
  enter(awbtest::shippedScript(IQ_SOURCE_DIR));
  const std::vector<ColorInfo> infos = awbtest::makeColorInfos(awbtest::standardLights(kLights));
  // Each run owns one row, three weights followed by nine matrix values, and one element of ok, so
  // the threads share no writable element.
  float results[4][12] = {};
  bool ok[4] = {};
  auto run = [&](int slot) {
    // No sink is passed: runs 2 and 3 would otherwise append to debug at the same time.
    ok[slot] = AwbCalibrator::runRgb2xyCalib(infos.data(), 4, 3, 2, results[slot], results[slot] + 3, nullptr);
  };
  // One after another, then two at once.
  std::thread(run, 0).join();
  std::thread(run, 1).join();
  std::thread a(run, 2), b(run, 3);
  a.join();
  b.join();
  for (int slot = 0; slot < 4; ++slot) {
    EXPECT_TRUE(ok[slot]) << slot;
    // Demands bit-for-bit repeatable results, not merely close ones. A NaN fails even in slot 0,
    // which is compared with itself.
    for (int k = 0; k < 12; ++k) EXPECT_EQ(results[slot][k], results[0][k]) << slot << " " << k;
  }
  // The script folder is on the module path once.
  float again[12];
  EXPECT_TRUE(AwbCalibrator::runRgb2xyCalib(infos.data(), 4, 3, 2, again, again + 3, nullptr));
}

struct FailureCase {
  const char* name;
  const char* script;  // a file of the test data, or "" for none
  // The whole log in order, not just a part of it: the reason first, the caller's closing line
  // last.
  std::vector<std::string> lines;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FailureCase; without it a failing case would be printed as raw bytes.
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class AwbFitFailures : public AwbFitBridge, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(AwbFitFailures, ReturnMinusOneKeepTheOutputsAndSayWhy) {
  const FailureCase& c = GetParam();
  // The empty name must not go through dataFile(), which would turn it into the path of the data
  // folder itself.
  enter(*c.script ? dataFile(c.script) : std::string());
  const std::vector<ColorInfo> infos = awbtest::makeColorInfos(awbtest::standardLights(kLights));
  float weights[3] = {5, 5, 5}, matrix[9] = {5, 5, 5, 5, 5, 5, 5, 5, 5};
  EXPECT_FALSE(AwbCalibrator::runRgb2xyCalib(infos.data(), 4, 3, 2, weights, matrix, sink()));
  for (float v : weights) EXPECT_EQ(v, 5.0f);
  for (float v : matrix) EXPECT_EQ(v, 5.0f);
  EXPECT_EQ(debug, c.lines);
}

// The cases stop at successive stages: import, lookup, call, then the check of the result.
// NoScript and ImportError share their first line and differ only in the module named by the
// second. Lists has the right counts, 9 and 3, so it shows that the container type is checked as
// well as the length.
const FailureCase kFailures[] = {
    {"NoScript", "",
     {"Can not import rgb2xyMatrixCalib.py!", "ModuleNotFoundError: No module named 'rgb2xyMatrixCalib'",
      "runRgb2xyCalib failed!"}},
    {"ImportError", "fit_import_error.py",
     {"Can not import rgb2xyMatrixCalib.py!",
      "ModuleNotFoundError: No module named 'no_such_module_for_the_awb_fit'", "runRgb2xyCalib failed!"}},
    {"NoFunction", "fit_no_function.py",
     {"rgb2xyMatrixCalib.py has no function rgb2xyMatrixCalib!", "runRgb2xyCalib failed!"}},
    {"Raises", "fit_raises.py",
     {"rgb2xyMatrixCalib raised ValueError: no fit for these samples", "runRgb2xyCalib failed!"}},
    {"EightNumbers", "fit_eight_numbers.py",
     {"size: 2",
      "rgb2xyMatrixCalib returned ((1, 0, 0, 0, 1, 0, 0, 0), (0.3, 0.4, 0.3)), not a tuple of 9 numbers and a "
      "tuple of 3",
      "runRgb2xyCalib failed!"}},
    {"Lists", "fit_lists.py",
     {"size: 2",
      "rgb2xyMatrixCalib returned ([1, 0, 0, 0, 1, 0, 0, 0, 1], [0.3, 0.4, 0.3]), not a tuple of 9 numbers and a "
      "tuple of 3",
      "runRgb2xyCalib failed!"}},
};

// The name becomes part of the test's name, so each has to be unique and made of letters and
// digits only.
INSTANTIATE_TEST_SUITE_P(AwbBridge, AwbFitFailures, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

}  // namespace
