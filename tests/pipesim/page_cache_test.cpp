// The parameter pages of a run are parsed once: every input of a folder reads
// the documents parsed for the first; a page changed on disk between two inputs
// is parsed again, and a missing one is looked for (and reported) each time.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <string>
#include <vector>

#include "console_capture.h"
#include "e2e_support.h"
#include "iq_test_paths.h"
#include "page_writer.h"
#include "pipesim/cli.h"
#include "pipesim/page_cache.h"
#include "pipesim/params/param_values.h"
#include "pipesim/run.h"
#include "pipesim/simulator.h"
#include "temp_dir.h"

using namespace pipesim;
using namespace pipesim_test;
namespace fs = std::filesystem;

namespace {

const std::string kInputs[] = {"a_64_54_12_3_100_10_1024_1024.raw", "b_64_54_12_3_100_10_1024_1024.raw",
                               "c_64_54_12_3_100_10_1024_1024.raw"};

// A flow of one module, its data dumped.
std::string flow_page(const char* module) {
  return html_page(pipeline_section({{module, "enable", "V1", "close", "open"}}));
}

// The inputs in run/, the pages in run/cfg (run_in_process of e2e_support.h).
class PageCacheRun : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const std::string& name : kInputs) dir.write_bytes("run/" + name, std::vector<uint8_t>(64 * 54 * 2, 9));
    dir.write_text("run/cfg/config.html", flow_page("BLC"));
    for (const char* shipped : {"config_full.html", "config_v2.html"}) {
      fs::copy_file(std::string(PIPESIM_DATA_DIR) + "/" + shipped, dir.file(std::string("run/cfg/") + shipped));
    }
    add_builtin_stages(sim);
  }
  // Whether the input's run dumped the module's output.
  bool dumped(const std::string& name, const char* module) const {
    return fs::exists(dir.file("inproc/" + name + "_" + module + ".raw"));
  }

  Simulator sim{1};
  TempDir dir;
};

TEST_F(PageCacheRun, EveryInputOfAFolderReadsThePagesParsedForTheFirst) {
  std::string program = PIPESIM_BIN, folder = dir.file("run"), cfg = dir.file("run/cfg"), option = "-o",
              out = dir.file("inproc");
  char* argv[] = {program.data(), folder.data(), cfg.data(), option.data(), out.data(), nullptr};
  ConsoleCapture console;
  ASSERT_EQ(run_command_line(sim, 5, argv), kExitDone) << console.text();
  // config.html with config_full.html behind it, and config_v2.html with it: two documents for three inputs.
  EXPECT_EQ(sim.pages().parses(), 2);
  size_t runs = 0;
  for (size_t at = console.text().find("in flow BLC\n"); at != std::string::npos;
       at = console.text().find("in flow BLC\n", at + 1)) {
    ++runs;
  }
  EXPECT_EQ(runs, std::size(kInputs)) << console.text();
  for (const std::string& name : kInputs) EXPECT_TRUE(dumped(name, "blc")) << name;
}

TEST_F(PageCacheRun, APageChangedBetweenInputsIsParsedAgain) {
  ASSERT_EQ(run_in_process(sim, dir, kInputs[0]), kRunDone);
  EXPECT_EQ(sim.pages().parses(), 2);
  EXPECT_TRUE(dumped(kInputs[0], "blc"));
  ASSERT_EQ(run_in_process(sim, dir, kInputs[1]), kRunDone);
  EXPECT_EQ(sim.pages().parses(), 2);

  // Same size, another module and another modification time: only config.html
  // (with its fall-back) is parsed again.
  dir.write_text("run/cfg/config.html", flow_page("DPC"));
  struct stat st {};
  ASSERT_EQ(stat(dir.file("run/cfg/config.html").c_str(), &st), 0);
  const utimbuf later{st.st_atime, st.st_mtime + 5};
  ASSERT_EQ(utime(dir.file("run/cfg/config.html").c_str(), &later), 0);
  ASSERT_EQ(run_in_process(sim, dir, kInputs[2]), kRunDone);
  EXPECT_EQ(sim.pages().parses(), 3);
  EXPECT_TRUE(dumped(kInputs[2], "dpc"));
  EXPECT_FALSE(dumped(kInputs[2], "blc"));
}

TEST_F(PageCacheRun, TheSecondInputLooksItsValuesUpInTheFirstInputsDocuments) {
  ASSERT_EQ(run_in_process(sim, dir, kInputs[0]), kRunDone);
  // The second input looks the same values up in the same documents.
  PageLookupRecorder lookups;
  set_page_lookup_recorder(&lookups);
  ASSERT_EQ(run_in_process(sim, dir, kInputs[1]), kRunDone);
  set_page_lookup_recorder(nullptr);
  EXPECT_GT(lookups.lookups, 0);
  EXPECT_EQ(sim.pages().parses(), 2);
}

TEST(PageCache, AMissingFallBackIsLookedForAndReportedEveryTime) {
  TempDir dir;
  const std::string page = dir.write_text("config.html", flow_page("BLC"));
  const std::string missing = dir.file("config_full.html");
  PageCache pages;
  for (int time = 0; time < 3; ++time) {
    ConsoleCapture out;
    ParamDoc* doc = pages.open(page.c_str(), missing.c_str(), 1);
    ASSERT_NE(doc, nullptr);
    EXPECT_NE(doc->root, nullptr);
    EXPECT_EQ(out.text(), "user xml " + missing + " not find!\n") << time;
  }
  EXPECT_EQ(pages.parses(), 3);
  // Once it is there, the pair is parsed once more and then kept.
  dir.write_text("config_full.html", flow_page("DPC"));
  for (int time = 0; time < 3; ++time) {
    ConsoleCapture out;
    pages.open(page.c_str(), missing.c_str(), 1);
    EXPECT_EQ(out.text(), "");
  }
  EXPECT_EQ(pages.parses(), 4);
}

TEST(PageCache, EachPairOfPagesIsADocumentOfItsOwn) {
  TempDir dir;
  const std::string main = dir.write_text("config.html", flow_page("BLC"));
  const std::string second = dir.write_text("config_v2.html", flow_page("DPC"));
  const std::string full = dir.write_text("config_full.html", flow_page("LSC"));
  PageCache pages;
  ParamDoc* a = pages.open(main.c_str(), full.c_str(), 1);
  ParamDoc* b = pages.open(second.c_str(), full.c_str(), 0);
  EXPECT_NE(a, b);
  EXPECT_EQ(pages.open(main.c_str(), full.c_str(), 1), a);
  EXPECT_EQ(pages.open(second.c_str(), full.c_str(), 0), b);
  EXPECT_EQ(pages.parses(), 2);
  EXPECT_NE(a->fallback_root, nullptr);
  EXPECT_EQ(b->fallback_root, nullptr);
}

}  // namespace
