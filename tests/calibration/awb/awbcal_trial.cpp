// awbcal_trial: each step of the AWB calibration core on the command line, with
// exact output lines. Converter reports print as "fix <message>".
//
//   yuv R G B                                  -> yuv Y U V (16 bits)
//   log2 X...                                  -> log2 X V, per value
//   xy --weights W0,W1,W2 --matrix M0,...,M8 R,G,B...
//                                              -> xy X Y, per triplet (packed, then rgb2xy at 16 bits)
//   uvregion R,G,B x6                          -> corner K U V, x4 (patches 18-23 of one light)
//   xyranges X,Y ...                           -> normal I X0 X1 Y0 Y1, big I ... (grey means per light)
//   earlier --normal X0,X1,Y0,Y1,... --big ... -> earlier -1, or earlier 0 and region K normal ... big ...
//   exclude v21|v32 uv|xy X0 X1 Y0 Y2          -> region A B C D (as stored)
//   fitsamples --lights L,... --ref L --ignore L [--mean M]
//                                              -> samples N, ref I... (or ref none), first R G B
//   run --platform P --lights L,... [--colorinfo FILE] [--select KEY=LIGHT,...]
//       KEY: ref ignore temporal spatial1 spatial2 single1 single2 single3. FILE: one line per
//       light, its name and 72 numbers (24 R, 24 G, 24 B); without FILE the synthetic chart.
//       Runs the fit of ./DLLs/rgb2xyMatrixCalib.py. Prints log and debug lines as written,
//       ok or failed, gain I R B, daylow, dayhigh, night, target, weights, matrix.
#include "awbfixture.h"
#include "iq_test_paths.h"

#include "pipesim/raw/stat3a_awb/fixed_point.h"
#include "calibration/awb/wpcdata.h"
#include "calibration/awb/wpcrun.h"
#include "calibration/awb/wpcstore.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

// Turns one calibration step per process into plain text. main splits the arguments into options
// and positional values and hands them to one command function, which checks the text, fills the
// arrays or state the calibration call takes, and prints what comes back. Commands share no data;
// the one global link is the report hook, which main sets before dispatch so that conversion
// reports appear among the results. Bad input ends with status 2 and a message on stderr, while a
// run whose calibration fails ends with 1.
extern "C" const char* __lsan_default_options() {
  // LeakSanitizer finds this function by its plain C name, so it needs C linkage and has to stay
  // outside the anonymous namespace below.
  return iqtest_paths::lsan_options_quiet;
}

namespace {

using namespace awb_calib;

// Returns 2 so that a command can write "return usage(...)"; the value stays distinct from the 1
// that cmdRun returns when the calibration itself fails.
int usage(const std::string& message) {
  std::fprintf(stderr, "awbcal_trial: %s\n", message.c_str());
  std::fprintf(stderr,
               "usage: awbcal_trial yuv R G B | log2 X... | xy --weights W,W,W --matrix M,...,M R,G,B... |\n"
               "       uvregion R,G,B x6 | xyranges X,Y... | earlier --normal X0,X1,Y0,Y1,... --big ... |\n"
               "       exclude v21|v32 uv|xy X0 X1 Y0 Y2 |\n"
               "       fitsamples --lights L,... --ref L --ignore L [--mean M] |\n"
               "       run --platform P --lights L,... [--colorinfo FILE] [--select KEY=LIGHT,...]\n");
  return 2;
}

// The message goes through "%s" and is not used as the format, so a percent sign in it prints as
// it stands.
void printFix(const char* message) { std::printf("fix %s\n", message); }

bool number(const std::string& text, double* out) {
  // strtod would leave end at the terminator for an empty text and pass it as 0, so the empty case
  // is turned away first.
  if (text.empty()) return false;
  char* end = nullptr;
  *out = std::strtod(text.c_str(), &end);
  // The whole text must be used up: "1.5x" leaves end at the x and fails. *out has been written by
  // then, so callers may use it only after true.
  return end && *end == '\0';
}

bool integer(const std::string& text, long lo, long hi, long* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  *out = std::strtol(text.c_str(), &end, 10);
  // Base 10 means "010" is 10 and "0x10" fails at the x. An overflowing text comes back from
  // strtol as the largest or smallest long, which the narrow bounds passed by the callers reject.
  return end && *end == '\0' && *out >= lo && *out <= hi;
}

// "a,b,c" as count numbers (any count when count is 0).
bool numbers(const std::string& text, size_t count, std::vector<double>* out) {
  out->clear();
  std::stringstream in(text);
  std::string piece;
  // An empty piece in the middle, as in "1,,2", is refused by number. getline gives no piece after
  // a final comma, so "1,2," counts as two values.
  while (std::getline(in, piece, ',')) {
    double v;
    if (!number(piece, &v)) return false;
    out->push_back(v);
  }
  // Success means at least one value even when count is 0; cmdEarlier relies on this when it
  // passes the size of one list as the count of the next.
  return !out->empty() && (count == 0 || out->size() == count);
}

bool triplet(const std::string& text, uint16_t rgb[3]) {
  std::vector<double> v;
  if (!numbers(text, 3, &v)) return false;
  for (int k = 0; k < 3; ++k) {
    // Written as a negated test so that NaN fails too, since each comparison with it is false. The
    // cast after it drops fractions: 1.9 is stored as 1.
    if (!(v[size_t(k)] >= 0 && v[size_t(k)] <= 65535)) return false;
    rgb[2 - k] = uint16_t(v[size_t(k)]);  // R, G, B given; B, G, R stored
  }
  return true;
}

// "--name value" options after the sub-command; the rest stay positional.
struct Arguments {
  std::vector<std::pair<std::string, std::string>> options;
  std::vector<std::string> positional;
  // Gives the first match, so the earlier of two equal options wins, and null when there is none.
  // The pointer refers into options and lasts only while that vector is unchanged.
  const std::string* option(const char* name) const {
    for (const auto& o : options)
      if (o.first == name) return &o.second;
    return nullptr;
  }
};

bool parse(int argc, char** argv, Arguments* out, std::string* error) {
  // Starts at 2 because argv[0] is the program and argv[1] the sub-command, which main reads
  // itself.
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    // Only a double dash starts an option, so negative numbers such as -1.3 stay positional, as
    // exclude and xyranges need.
    if (a.rfind("--", 0) == 0) {
      if (i + 1 >= argc) {
        *error = a + " needs a value";
        return false;
      }
      // The next argument is taken as the value whatever it looks like, so a list may begin with a
      // minus sign. Names are not checked here; each command looks up those it knows.
      out->options.emplace_back(a, argv[++i]);
    } else {
      out->positional.push_back(a);
    }
  }
  return true;
}

// A value for "%.4f" that does not print as "-0.0000".
double f4(double v) { return std::fabs(v) < 0.00005 ? 0.0 : v; }

// Takes X0, X1, Y0, Y1 and gives the corners (X0,Y0), (X1,Y0), (X0,Y1), (X1,Y1). The printing code
// below reads a rectangle back by the same layout: x from corners 0 and 1, y from corners 0 and 2.
WpcCorners rectOf(const double* r) { return {{r[0], r[2]}, {r[1], r[2]}, {r[0], r[3]}, {r[1], r[3]}}; }

int cmdYuv(const Arguments& a) {
  if (a.positional.size() != 3) return usage("yuv takes R G B");
  uint16_t rgb[3];
  // Joining the three arguments lets triplet apply the same range check and B, G, R storage order
  // as in the other commands.
  if (!triplet(a.positional[0] + "," + a.positional[1] + "," + a.positional[2], rgb))
    return usage("yuv takes three values 0 to 65535");
  uint16_t yuv[3];
  AwbCalibrator::rgb2yuv(rgb, yuv, nullptr, 1, 1, 16);
  std::printf("yuv %u %u %u\n", yuv[0], yuv[1], yuv[2]);
  return 0;
}

int cmdLog2(const Arguments& a) {
  if (a.positional.empty()) return usage("log2 takes values");
  for (const std::string& text : a.positional) {
    long x;
    // The range is checked before the narrowing cast to uint16_t below, which would otherwise wrap
    // large values. Values ahead of a bad one have already been printed when the command returns
    // 2.
    if (!integer(text, 0, 1023, &x)) return usage("log2 takes values 0 to 1023");
    std::printf("log2 %ld %u\n", x, AwbCalibrator::log2Fix(uint16_t(x)));
  }
  return 0;
}

int cmdXy(const Arguments& a) {
  std::vector<double> w, m;
  const std::string* weights = a.option("--weights");
  const std::string* matrix = a.option("--matrix");
  if (!weights || !numbers(*weights, 3, &w)) return usage("xy needs --weights W0,W1,W2");
  if (!matrix || !numbers(*matrix, 9, &m)) return usage("xy needs --matrix M0,...,M8");
  if (a.positional.empty()) return usage("xy takes R,G,B triplets");
  float wf[3], mf[9];
  for (int k = 0; k < 3; ++k) wf[k] = float(w[size_t(k)]);
  for (int k = 0; k < 9; ++k) mf[k] = float(m[size_t(k)]);
  int16_t params[12];
  // Packs once for all triplets. The packed form is 16-bit fixed point with 4096 for 1, so a
  // weight of 0.25 becomes 1024.
  AwbCalibrator::packRgb2xyParams(wf, mf, params);
  for (const std::string& text : a.positional) {
    uint16_t rgb[3];
    if (!triplet(text, rgb)) return usage("xy takes R,G,B triplets of 0 to 65535");
    int32_t xy[2];
    AwbCalibrator::rgb2xy(rgb, params, xy, 1, 1, 16);
    // The results are integer codes of 1/1024: a grey patch under an x offset of 0.5 prints 512.
    std::printf("xy %d %d\n", xy[0], xy[1]);
  }
  return 0;
}

int cmdUvRegion(const Arguments& a) {
  if (a.positional.size() != 6) return usage("uvregion takes six R,G,B triplets (patches 18 to 23)");
  // The region call takes a full chart of 24 patches. The six given ones fill rows 18 to 23 and
  // the others stay zero.
  uint16_t rgb[24][3] = {}, uv[24][2] = {};
  for (int j = 0; j < 6; ++j)
    if (!triplet(a.positional[size_t(j)], rgb[18 + j])) return usage("uvregion takes R,G,B triplets of 0 to 65535");
  AwbCalibrator::rgb2yuv(&rgb[0][0], nullptr, &uv[0][0], 1, 24, 16);
  // 1.0 and 18.0 are the lengths of the region's two ends across the grey axis. For pure greys at
  // U 128 they give 127.5 to 128.5 and 119 to 137.
  const WpcCorners c = AwbCalibrator::calcUvRegion(&rgb[0][0], &uv[0][0], 1.0, 18.0);
  for (size_t k = 0; k < c.size(); ++k) std::printf("corner %zu %.4f %.4f\n", k, f4(c[k].x), f4(c[k].y));
  return 0;
}

int cmdXyRanges(const Arguments& a) {
  // The patch and corner arrays in the state are indexed by light, so the count is held to
  // kMaxLights before anything is written.
  if (a.positional.empty() || a.positional.size() > size_t(kMaxLights))
    return usage("xyranges takes 1 to 32 X,Y grey means");
  auto state = std::make_unique<WpcState>();
  std::vector<std::string> names;
  for (size_t i = 0; i < a.positional.size(); ++i) {
    std::vector<double> v;
    if (!numbers(a.positional[i], 2, &v)) return usage("xyranges takes X,Y pairs");
    // Each patch from kWhitePatch up to, but not including, kBlackPatch gets the same point, so
    // that their mean is the point given on the command line.
    for (int p = kWhitePatch; p < kBlackPatch; ++p) {
      state->patchXy[i][p][0] = float(v[0]);
      state->patchXy[i][p][1] = float(v[1]);
    }
    names.push_back("L" + std::to_string(i));
  }
  auto record = std::make_unique<AwbCalibDataV21>();
  std::memset(record.get(), 0, sizeof *record);
  // Fills the record as well as the state; only the corners in the state are printed, so they show
  // the ranges before conversion to stored codes.
  buildXyRangesV21(*state, *record, int(names.size()), names, false);
  for (size_t i = 0; i < names.size(); ++i) {
    const WpcCorners& n = state->xyNormalCorners[i];
    const WpcCorners& b = state->xyBigCorners[i];
    std::printf("normal %zu %.4f %.4f %.4f %.4f\n", i, f4(n[0].x), f4(n[1].x), f4(n[0].y), f4(n[2].y));
    std::printf("big %zu %.4f %.4f %.4f %.4f\n", i, f4(b[0].x), f4(b[1].x), f4(b[0].y), f4(b[2].y));
  }
  return 0;
}

int cmdEarlier(const Arguments& a) {
  std::vector<double> n, b;
  const std::string* normal = a.option("--normal");
  const std::string* big = a.option("--big");
  if (!normal || !numbers(*normal, 0, &n) || n.size() % 4 != 0) return usage("earlier needs --normal, four per light");
  // Passing n.size() as the count forces equal lengths. It cannot be 0, which would mean any
  // count, because numbers has just refused an empty list.
  if (!big || !numbers(*big, n.size(), &b)) return usage("earlier needs --big with as many values as --normal");
  const size_t lights = n.size() / 4;
  if (lights > size_t(kMaxLights)) return usage("earlier takes at most 32 lights");
  std::vector<WpcCorners> normals, bigs;
  for (size_t i = 0; i < lights; ++i) {
    normals.push_back(rectOf(&n[i * 4]));
    bigs.push_back(rectOf(&b[i * 4]));
  }
  WpcCorners inner[4], outer[4];
  // With fewer than four lights the call returns -1 and leaves both outputs alone, so the loop
  // below prints regions only for 0.
  const int rc = AwbCalibrator::packWpcBoundaryV32(normals.data(), bigs.data(), int(lights), inner, outer);
  std::printf("earlier %d\n", rc);
  for (int k = 0; k < 4 && rc == 0; ++k) {
    // A group without lights stays empty and is skipped, but the others keep their own number, so
    // the printed numbers can have gaps.
    if (inner[k].empty()) continue;
    std::printf("region %d normal %.4f %.4f %.4f %.4f big %.4f %.4f %.4f %.4f\n", k, f4(inner[k][0].x),
                f4(inner[k][1].x), f4(inner[k][0].y), f4(inner[k][2].y), f4(outer[k][0].x), f4(outer[k][1].x),
                f4(outer[k][0].y), f4(outer[k][2].y));
  }
  return 0;
}

int cmdExclude(const Arguments& a) {
  if (a.positional.size() != 6) return usage("exclude takes v21|v32 uv|xy X0 X1 Y0 Y2");
  const std::string& layout = a.positional[0];
  const std::string& domain = a.positional[1];
  if ((layout != "v21" && layout != "v32") || (domain != "uv" && domain != "xy"))
    return usage("exclude takes v21|v32 uv|xy");
  double r[4];
  for (int k = 0; k < 4; ++k)
    if (!number(a.positional[size_t(2 + k)], &r[k])) return usage("exclude takes four numbers");
  auto state = std::make_unique<WpcState>();
  // The domain is coded 0 for uv and 1 for xy, and it decides the scale with which the corners are
  // stored.
  state->excludeDomain[0] = domain == "uv" ? 0 : 1;
  state->excludeCorners[0] = rectOf(r);
  // Points into one of the two records. Both are created outside the branches so that the one
  // pointed at is still alive at the final print.
  const int32_t* region = nullptr;
  auto v21 = std::make_unique<AwbCalibDataV21>();
  auto v32 = std::make_unique<AwbCalibDataV32>();
  std::memset(v21.get(), 0, sizeof *v21);
  std::memset(v32.get(), 0, sizeof *v32);
  if (layout == "v21") {
    storeAwbCalibV21(*state, *v21, {}, LogSink());
    region = v21->extraWpRange[0].region;
  } else {
    storeAwbCalibV32(*state, *v32, {}, LogSink());
    region = v32->extraWpRange[0].region;
  }
  std::printf("region %d %d %d %d\n", region[0], region[1], region[2], region[3]);
  return 0;
}

bool lightNames(const Arguments& a, std::vector<std::string>* names) {
  const std::string* lights = a.option("--lights");
  if (!lights) return false;
  *names = awbtest::splitNames(*lights);
  return !names->empty() && names->size() <= size_t(kMaxLights);
}

// Gives -1 both for an option that was not passed and for a name not among the lights; with
// duplicate names the first position counts.
int positionOf(const std::vector<std::string>& names, const std::string* name) {
  if (!name) return -1;
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == *name) return int(i);
  return -1;
}

int cmdFitSamples(const Arguments& a) {
  std::vector<std::string> names;
  if (!lightNames(a, &names)) return usage("fitsamples needs --lights with 1 to 32 names");
  std::vector<ColorInfo> infos = awbtest::makeColorInfos(awbtest::standardLights(names));
  if (const std::string* mean = a.option("--mean")) {
    double m;
    if (!number(*mean, &m)) return usage("--mean takes a number");
    // Overwrites all patches of every light with one value, which makes the effect of very small
    // or very large means easy to see.
    for (ColorInfo& info : infos)
      for (int p = 0; p < kPatches; ++p) info.R[p] = info.G[p] = info.B[p] = float(m);
  }
  bool called = false;
  Rgb2xyFitArgs seen;
  // Takes the place of the real fit: it copies the arguments, since they are only borrowed for the
  // call, and returns -1 to report failure. No script is started, and weights and matrix are not
  // read afterwards.
  const Rgb2xyFit recorder = [&](const Rgb2xyFitArgs& args, float*, float*, const LogSink&) {
    called = true;
    seen = args;
    return -1;
  };
  float weights[3] = {}, matrix[9] = {};
  AwbCalibrator::runRgb2xyCalib(infos.data(), int(names.size()), positionOf(names, a.option("--ref")),
                                positionOf(names, a.option("--ignore")), weights, matrix, LogSink(), recorder);
  std::printf("samples %zu\n", seen.r.size());
  // The fit is not reached when no usable reference is left, for example when the same light is
  // both reference and ignored. seen is then still empty, which gives "samples 0" above.
  if (!called) {
    std::printf("ref none\n");
    return 0;
  }
  std::printf("ref");
  for (int k : seen.refIndex) std::printf(" %d", k);
  std::printf("\n");
  if (!seen.r.empty()) std::printf("first %g %g %g\n", seen.r[0], seen.g[0], seen.b[0]);
  return 0;
}

// FILE: "NAME v1 ... v72" per line; lights missing from it take zeros.
bool readColorInfos(const std::string& path, const std::vector<std::string>& names, std::vector<ColorInfo>* out,
                    std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = "cannot read " + path;
    return false;
  }
  // Every light starts from the empty information, so one without a line in the file keeps it.
  out->assign(names.size(), awbtest::emptyColorInfo());
  std::string line;
  int lineNumber = 0;
  while (std::getline(in, line)) {
    ++lineNumber;
    std::stringstream fields(line);
    std::string name;
    if (!(fields >> name)) continue;  // blank line
    ColorInfo info;
    float* values[3] = {info.R, info.G, info.B};
    for (int k = 0; k < 72; ++k) {
      std::string text;
      double v;
      if (!(fields >> text) || !number(text, &v)) {
        *error = path + ":" + std::to_string(lineNumber) + ": " + name + " needs 72 numbers";
        return false;
      }
      // The quotient picks the channel and the remainder the patch: k = 50 gives 50 / 24 = 2, the
      // B array, and patch 2.
      values[k / 24][k % 24] = float(v);
    }
    std::string extra;
    if (fields >> extra) {
      *error = path + ":" + std::to_string(lineNumber) + ": more than 72 numbers";
      return false;
    }
    // Fills each position with this name, so a repeated light gets the same data. A later line for
    // a light replaces an earlier one, and a line for a light not asked for is checked but
    // dropped.
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] == name) (*out)[i] = info;
  }
  return true;
}

bool applySelections(const std::string& text, LightSelections* s, std::string* error) {
  for (const std::string& item : awbtest::splitNames(text)) {
    // Splits at the first equals sign, so a light name may itself contain one.
    const size_t eq = item.find('=');
    if (eq == std::string::npos) {
      *error = "--select takes KEY=LIGHT items";
      return false;
    }
    const std::string key = item.substr(0, eq), light = item.substr(eq + 1);
    // Points at the field to replace, or is null for an unknown key. Items before a bad one are
    // already applied by then; cmdRun stops on false, so a half-changed selection is not used.
    std::string* target = key == "ref"        ? &s->xyRefLight
                          : key == "ignore"   ? &s->xyIgnoreLight
                          : key == "temporal" ? &s->tempDefaultLight
                          : key == "spatial1" ? &s->spatialLight1
                          : key == "spatial2" ? &s->spatialLight2
                          : key == "single1"  ? &s->singleColorEstLight[0]
                          : key == "single2"  ? &s->singleColorEstLight[1]
                          : key == "single3"  ? &s->singleColorEstLight[2]
                                              : nullptr;
    if (!target) {
      *error = "unknown selection " + key;
      return false;
    }
    *target = light;
  }
  return true;
}

void printFour(const char* what, const float* v) {
  std::printf("%s %.6f %.6f %.6f %.6f\n", what, v[0], v[1], v[2], v[3]);
}

int cmdRun(const Arguments& a) {
  WpcRunInput in;
  long platform;
  const std::string* p = a.option("--platform");
  if (!p || !integer(*p, 0, 4, &platform)) return usage("run needs --platform 0 to 4");
  in.platformIndex = int(platform);
  if (!lightNames(a, &in.lightNames)) return usage("run needs --lights with 1 to 32 names");
  std::string error;
  if (const std::string* file = a.option("--colorinfo")) {
    if (!readColorInfos(*file, in.lightNames, &in.colorInfos, &error)) return usage(error);
  } else {
    in.colorInfos = awbtest::makeColorInfos(awbtest::standardLights(in.lightNames));
  }
  // The defaults have to come first: applySelections changes only the keys it is given and leaves
  // the rest.
  in.selections = defaultLightSelections(in.lightNames);
  if (const std::string* select = a.option("--select"))
    if (!applySelections(*select, &in.selections, &error)) return usage(error);

  WpcLogs logs;
  logs.page = [](const std::string& line) { std::printf("log %s\n", line.c_str()); };
  logs.debug = [](const std::string& line) { std::printf("debug %s\n", line.c_str()); };
  auto state = std::make_unique<WpcState>();
  auto records = std::make_unique<WpcRecords>();
  // Must run before calibrateWpc, which works on the state and records set up here for this
  // platform and these lights.
  prepareCalibration(*state, *records, in.platformIndex, in.lightNames);
  auto result = std::make_unique<WpcRunResult>(calibrateWpc(in, *state, *records, logs));
  // The values printed below come from the state inside the result, not from the one passed in.
  const WpcState& s = result->state;
  std::printf("%s\n", result->ok ? "ok" : "failed");
  // Printed after a failure too, so the gains reached so far can still be seen. Gains have four
  // entries per light, R first and B last, hence rows 0 and 3.
  for (size_t i = 0; i < in.lightNames.size(); ++i)
    std::printf("gain %zu %.6f %.6f\n", i, s.lightGains[0][i], s.lightGains[3][i]);
  printFour("daylow", s.dayGainLow[0]);
  printFour("dayhigh", s.dayGainHigh[0]);
  printFour("night", s.nightGain);
  printFour("target", s.targetGain);
  std::printf("weights %g %g %g\n", s.rgb2xyWeights[0], s.rgb2xyWeights[1], s.rgb2xyWeights[2]);
  std::printf("matrix");
  for (float m : s.rgb2xyMatrix) std::printf(" %g", m);
  std::printf("\n");
  return result->ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // A piped stdout is fully buffered by default; line buffering sends each line out as it is
  // finished. setvbuf has to come before the first output on the stream.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  set_fix_report_hook(&printFix);
  if (argc < 2) return usage("no sub-command");
  Arguments a;
  std::string error;
  // Options are split before the sub-command is known, so a missing option value is reported ahead
  // of an unknown command name.
  if (!parse(argc, argv, &a, &error)) return usage(error);
  const std::string command = argv[1];
  if (command == "yuv") return cmdYuv(a);
  if (command == "log2") return cmdLog2(a);
  if (command == "xy") return cmdXy(a);
  if (command == "uvregion") return cmdUvRegion(a);
  if (command == "xyranges") return cmdXyRanges(a);
  if (command == "earlier") return cmdEarlier(a);
  if (command == "exclude") return cmdExclude(a);
  if (command == "fitsamples") return cmdFitSamples(a);
  if (command == "run") return cmdRun(a);
  return usage("unknown sub-command " + command);
}
