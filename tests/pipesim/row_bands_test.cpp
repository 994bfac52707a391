// Row bands: how rows are split and where a band's console text goes, then
// every banded stage, in each of its versions, through a whole run of the
// shipped pages on 1, 2, 3 and 8 threads: every dump is the same to the byte.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "chart_scene.h"
#include "console_capture.h"
#include "iq_test_paths.h"
#include "page_writer.h"
#include "pipesim/cli.h"
#include "pipesim/console.h"
#include "pipesim/row_bands.h"
#include "pipesim/simulator.h"
#include "temp_dir.h"

using namespace pipesim;
using namespace pipesim_test;
namespace fs = std::filesystem;

namespace {

struct Band {
  int begin, end;
};

// The bands for_row_bands makes on `threads` bound threads, sorted.
std::vector<Band> bands_of(int threads, int rows, int width, int rowStep) {
  BandWorkers workers(threads);
  BandBinding bound(&workers);
  std::mutex lock;
  std::vector<Band> bands;
  for_row_bands(rows, width, rowStep, [&](int begin, int end) {
    // The function runs on several threads at once, so the shared vector needs the lock. Bands
    // arrive in no fixed order, hence the sort below.
    const std::lock_guard<std::mutex> guard(lock);
    bands.push_back({begin, end});
  });
  std::sort(bands.begin(), bands.end(), [](const Band& a, const Band& b) { return a.begin < b.begin; });
  return bands;
}

struct SplitRow {
  const char* what;
  int threads, rows, width, rowStep;
  int bands;  // expected count
};

void PrintTo(const SplitRow& r, std::ostream* os) { *os << r.what; }

class RowBandSplit : public ::testing::TestWithParam<SplitRow> {};

// Each band must begin where the one before ended, and the last must end at the row count, which
// leaves no gap and no overlap. Only the last band may end off a whole step, as with 1081 rows in
// steps of 2. With no rows there are no bands and next stays 0.
TEST_P(RowBandSplit, BandsCoverEveryRowOnceOnWholeSteps) {
  const SplitRow& r = GetParam();
  const std::vector<Band> bands = bands_of(r.threads, r.rows, r.width, r.rowStep);
  ASSERT_EQ(static_cast<int>(bands.size()), r.bands);
  int next = 0;
  for (size_t i = 0; i < bands.size(); ++i) {
    EXPECT_EQ(bands[i].begin, next) << "band " << i;
    EXPECT_LT(bands[i].begin, bands[i].end) << "band " << i;
    if (i + 1 < bands.size()) EXPECT_EQ(bands[i].end % r.rowStep, 0) << "band " << i;
    next = bands[i].end;
  }
  EXPECT_EQ(next, r.rows);
}

// A band gets at least 4096 pixels: 64 x 64 stays whole, while 64 x 128 = 8192 makes two bands.
// The number of row steps is a limit too, so five rows give five bands on eight threads however
// wide they are.
INSTANTIATE_TEST_SUITE_P(
    Frames, RowBandSplit,
    ::testing::Values(SplitRow{"one_thread", 1, 1080, 1920, 1, 1}, SplitRow{"hd_on_eight", 8, 1080, 1920, 1, 8},
                      SplitRow{"hd_on_three", 3, 1080, 1920, 1, 3},
                      SplitRow{"small_frame_runs_whole", 8, 64, 64, 1, 1},  // 4096 pixels
                      SplitRow{"two_bands_at_twice_the_least", 8, 64, 128, 1, 2},
                      SplitRow{"whole_pairs_of_rows", 4, 1081, 1920, 2, 4},
                      SplitRow{"fewer_steps_than_threads", 8, 5, 100000, 1, 5},
                      SplitRow{"no_rows", 8, 0, 1920, 1, 0}),
    [](const auto& info) { return std::string(info.param.what); });

// Without a binding the function is called on the caller's own thread, so this vector needs no
// lock.
TEST(RowBands, WithoutBoundWorkersTheCallerRunsOneBand) {
  std::vector<Band> bands;
  for_row_bands(1080, 1920, 1, [&](int begin, int end) { bands.push_back({begin, end}); });
  ASSERT_EQ(bands.size(), 1u);
  EXPECT_EQ(bands[0].begin, 0);
  EXPECT_EQ(bands[0].end, 1080);
  EXPECT_EQ(band_threads(), 1);
}

// Four outer bands each make a nested call, which must run as one band on the same thread instead
// of handing work to the busy workers. That is why calls can be a plain int, while inner, shared
// by the outer bands, is atomic.
TEST(RowBands, ABandInsideABandRunsWholeOnItsThread) {
  BandWorkers workers(4);
  BandBinding bound(&workers);
  std::atomic<int> inner{0};
  for_row_bands(1080, 1920, 1, [&](int, int) {
    const std::thread::id here = std::this_thread::get_id();
    int calls = 0;
    for_row_bands(1080, 1920, 1, [&](int begin, int end) {
      EXPECT_EQ(std::this_thread::get_id(), here);
      EXPECT_EQ(begin, 0);
      EXPECT_EQ(end, 1080);
      ++calls;
    });
    EXPECT_EQ(calls, 1);
    ++inner;
  });
  EXPECT_EQ(inner.load(), 4);
}

// The bands begin at rows 0, 270, 540 and 810, and all but the first throw their own first row as
// the status. The exception that comes back is chosen by row order, so it is 270 whichever thread
// fails first.
TEST(RowBands, TheFirstFailingBandsExceptionComesBackAfterAllEnded) {
  BandWorkers workers(4);
  BandBinding bound(&workers);
  std::atomic<int> ended{0};
  try {
    for_row_bands(1080, 1920, 1, [&](int begin, int) {
      ++ended;
      if (begin > 0) throw RunStopped(begin);
    });
    FAIL() << "no exception";
  } catch (const RunStopped& stop) {
    EXPECT_EQ(stop.status(), 270);  // the second band's first row
  }
  // All four bands have run by the time the exception arrives. This matters because the function
  // holds references to the caller's locals.
  EXPECT_EQ(ended.load(), 4);
}

// The caller's console binding has to hold on the worker threads as well. A band that missed it
// would print to the process's sink, which is captured here and must stay empty.
TEST(RowBands, ABandsConsoleTextGoesWhereTheCallersGoes) {
  std::string text;
  ConsoleSinks sinks;
  sinks.console = [](const char* s, void* user) { static_cast<std::string*>(user)->append(s); };
  sinks.consoleUser = &text;
  ConsoleBinding console(&sinks);
  ConsoleCapture process;  // what reaches the process's sink
  BandWorkers workers(4);
  BandBinding bound(&workers);
  std::mutex lock;
  for_row_bands(1080, 1920, 1, [&](int begin, int) {
    // The sink appends to a plain string, so the bands take turns.
    const std::lock_guard<std::mutex> guard(lock);
    console_printf("band %d\n", begin);
  });
  EXPECT_EQ(process.text(), "");
  for (int begin : {0, 270, 540, 810}) EXPECT_NE(text.find("band " + std::to_string(begin) + "\n"), std::string::npos);
}

// The variable sets the thread count of a Simulator built without one; text that is not a number
// falls back to a default of at least 1. It is removed again so that later tests do not inherit
// it.
TEST(RowBands, PipesimThreadsSetsTheSimulatorsThreads) {
  setenv("PIPESIM_THREADS", "3", 1);
  EXPECT_EQ(simulator_threads(), 3);
  {
    Simulator sim;
    EXPECT_EQ(sim.threads(), 3);
  }
  setenv("PIPESIM_THREADS", "nonsense", 1);
  EXPECT_GE(simulator_threads(), 1);  // the CPUs the process may use
  unsetenv("PIPESIM_THREADS");
  Simulator one(1);
  EXPECT_EQ(one.threads(), 1);
}

// ---------------------------------------------------------------------------
// Every banded stage and version through the shipped pages.

constexpr int kW = 256, kH = 320, kFrames = 2;

// The synthetic chart capture (patches, gradients, texture, shot and read
// noise: noise the filters act on at every level), a new seed per frame.
std::vector<uint8_t> capture_frames() {
  std::vector<uint8_t> bytes;
  for (int f = 0; f < kFrames; ++f) {
    chart_scene::CaptureParams params;
    params.width = kW;
    params.height = kH;
    // The parameters are made anew for each frame, so the seeds are the default plus 0 and plus 1.
    params.seed += static_cast<uint32_t>(f);
    for (uint16_t v : chart_scene::render_capture(params).mosaic) {
      bytes.push_back(static_cast<uint8_t>(v));
      bytes.push_back(static_cast<uint8_t>(v >> 8));
    }
  }
  return bytes;
}

struct Flow {
  const char* name;
  std::vector<std::pair<const char*, const char*>> stages;  // module, version
};

void PrintTo(const Flow& f, std::ostream* os) { *os << f.name; }

// Every file a run wrote into its result folder, whole.
std::map<std::string, std::vector<uint8_t>> results(const std::string& folder) {
  std::map<std::string, std::vector<uint8_t>> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    // Names are kept relative to the folder, so the runs, which write to out1, out3 and out8, can
    // be compared by name.
    if (entry.is_regular_file()) files[fs::relative(entry.path(), folder).string()] = read_file(entry.path().string());
  }
  return files;
}

class BandedStages : public ::testing::TestWithParam<Flow> {};

// The run on one thread comes first and serves as the reference; the runs on 3 and 8 threads must
// write the same set of files with the same bytes.
TEST_P(BandedStages, EveryThreadCountWritesTheSameDumps) {
  TempDir dir;
  const std::string raw = "bands_256_320_12_3_400_10_1500_1700.raw";
  dir.write_bytes(raw, capture_frames());
  std::vector<PageRow> flow;
  for (const auto& [module, version] : GetParam().stages) flow.push_back({module, "enable", version, "close", "open"});
  dir.write_text("cfg/config.html",
                 html_page(pipeline_section(flow) +
                           html_section("BLC", html_table("black_level", {{"r", "256"}, {"gr", "256"}, {"gb", "256"},
                                                                          {"b", "256"}}))));
  for (const char* shipped : {"config_full.html", "config_v2.html"}) {
    fs::copy_file(std::string(PIPESIM_DATA_DIR) + "/" + shipped, dir.file(std::string("cfg/") + shipped));
  }
  std::map<std::string, std::vector<uint8_t>> serial;
  // 1 has to stay first, since it fills serial. The frame has 256 x 320 = 81920 pixels, 20 times
  // the least for a band, so a full-size pass with a row step of 1 does split into eight.
  for (int threads : {1, 3, 8}) {
    SCOPED_TRACE(threads);
    Simulator sim(threads);
    add_builtin_stages(sim);
    std::string text;
    sim.console().console = [](const char* s, void* user) { static_cast<std::string*>(user)->append(s); };
    sim.console().consoleUser = &text;
    // Errors go to the same string, so the search below covers both outputs.
    sim.console().error = sim.console().console;
    sim.console().errorUser = &text;
    const std::string out = dir.file("out" + std::to_string(threads));
    // argv needs writable characters, so the arguments live in strings that outlast the call. The
    // count of 5 leaves out the closing null pointer.
    std::string program = PIPESIM_BIN, input = dir.file(raw), cfg = dir.file("cfg"), option = "-o", folder = out;
    char* argv[] = {program.data(), input.data(), cfg.data(), option.data(), folder.data(), nullptr};
    ASSERT_EQ(run_command_line(sim, 5, argv), kExitDone) << text;
    // Dumps could agree on every thread count although a stage never ran, so its absence is looked
    // for in the text.
    EXPECT_EQ(text.find("not available"), std::string::npos) << text;
    const auto files = results(out);
    if (threads == 1) {
      serial = files;
      // At least one file per stage, so the comparison cannot pass on empty folders.
      EXPECT_GE(serial.size(), GetParam().stages.size()) << text;
      continue;
    }
    // With equal counts, finding each serial name below proves that the two sets of names are the
    // same.
    ASSERT_EQ(files.size(), serial.size());
    for (const auto& [name, bytes] : serial) {
      const auto it = files.find(name);
      ASSERT_NE(it, files.end()) << name;
      // Compared inside EXPECT_TRUE so that a failure prints the file name and not two whole
      // dumps.
      EXPECT_TRUE(it->second == bytes) << name << " differs on " << threads << " threads";
    }
  }
}

// A flow runs one version of a module, so the versions are spread over several flows: Y_NR and
// VXSHARPEN appear as V1, V2 and V3, BAYER_NR and VXDM as V1 and V2. A new banded stage or version
// is covered only once it is listed here.
INSTANTIATE_TEST_SUITE_P(
    Versions, BandedStages,
    ::testing::Values(
        Flow{"RawStagesV1",
             {{"DPC", "V1"}, {"BLC", "V1"}, {"LSC", "V1"}, {"AWBG", "V1"}, {"BAYER_NR", "V1"}, {"VXDM", "V1"},
              {"CTK", "V1"}, {"VXGAMMA", "V1"}, {"CSM", "V1"}, {"CONV422", "V1"}}},
        Flow{"YuvStagesV1",
             {{"BLC", "V1"}, {"VXDM", "V1"}, {"CSM", "V1"}, {"CONV422", "V1"}, {"Y_NR", "V1"}, {"VXCNR", "V1"},
              {"VXUVNR", "V1"}, {"VXSHARPEN", "V1"}}},
        Flow{"YuvStagesV2",
             {{"BLC", "V1"}, {"BAYER_NR", "V2"}, {"VXDM", "V2"}, {"CSM", "V1"}, {"CONV422", "V1"}, {"Y_NR", "V2"},
              {"VXSHARPEN", "V2"}}},
        Flow{"YuvStagesV3",
             {{"BLC", "V1"}, {"VXDM", "V1"}, {"CSM", "V1"}, {"CONV422", "V1"}, {"Y_NR", "V3"},
              {"VXSHARPEN", "V3"}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
