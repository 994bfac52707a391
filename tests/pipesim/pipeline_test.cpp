// Pipeline builder over PipeLine pages, black levels and module versions.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console_capture.h"
#include "page_writer.h"
#include "param_names.h"
#include "pipesim/modules.h"
#include "pipesim/params/param_doc.h"
#include "pipesim/pipeline.h"
#include "temp_dir.h"

using namespace pipesim;
using namespace pipesim_test;

namespace {

// Opens config.html (and config_full.html when given) from a fresh folder.
class PageFixture : public ::testing::Test {
 protected:
  // Without a second page the fall-back path names a file that was never written. The message
  // about it goes to the local capture, so it does not show up in the output a test compares
  // later.
  void open(const std::string& main, const std::string& full = "") {
    const std::string m = dir.write_text("config.html", main);
    const std::string f = full.empty() ? dir.file("config_full.html")
                                       : dir.write_text("config_full.html", full);
    ConsoleCapture quiet;
    open_param_doc(doc, m.c_str(), f.c_str(), 1);
  }
  RunContext context(uint32_t hdrProcMode = 0) {
    RunContext c{};
    // This folder name is the prefix expected on the paths that are read from the page.
    std::snprintf(c.configFolder, sizeof c.configFolder, "cfg");
    c.hdrProcMode = hdrProcMode;
    return c;
  }
  // Frees the texts held by desc, then closes the document before deleting it. One test also calls
  // this midway and must then install a new doc and an empty desc, because the framework calls it
  // again at the end.
  void TearDown() override {
    free_pipeline_texts(desc);
    close_param_doc(doc);
    delete doc;
  }
  std::vector<int> ids() const {
    // Only the first moduleCount entries belong to the flow, so the copy stops there.
    return std::vector<int>(desc.moduleIds, desc.moduleIds + desc.moduleCount);
  }
  std::vector<std::string> names() const {
    std::vector<std::string> v;
    for (int i = 0; i < desc.moduleCount; ++i) v.push_back(desc.moduleNames[i]);
    return v;
  }

  TempDir dir;
  ModuleRegistry modules;  // empty: every module the dispatcher runs is "not available"
  ParamDoc* doc = new ParamDoc();
  // Starts zeroed because TearDown frees its texts even in a test that never builds a pipeline.
  PipelineDesc desc{};
  PipelineSettings settings{};
};

}  // namespace

TEST_F(PageFixture, EnabledRowsInOrder) {
  open(html_page(pipeline_section({{"BLC", "enable", "V1", "close", "close"},
                                   {"LSC2", "open", "V2", "close", "close"},
                                   {"STAT_3A_AWB", "enable", "", "close", "close"},
                                   {"VXDM", "disable", "V1", "open", "open"},
                                   {"CSM", "enable", "V3", "close", "close"}})));
  RunContext ctx = context();
  ConsoleCapture out;
  build_pipeline(modules, doc, desc, ctx, settings);
  // The order follows the rows of the page, not the ids: LSC2 (7) comes before STAT_3A_AWB (5).
  // Both "enable" and "open" switch a row on.
  EXPECT_EQ(ids(), (std::vector<int>{3, 7, 5, 21}));
  EXPECT_EQ(names(), (std::vector<std::string>{"BLC", "LSC2", "STAT_3A_AWB", "CSM"}));
  EXPECT_STREQ(desc.moduleVersions[1], "V2");
  // Indexes count the rows taken, not the rows of the page: CSM is the fifth row but entry 3,
  // since the disabled VXDM takes no entry.
  EXPECT_STREQ(desc.moduleVersions[3], "V3");
  EXPECT_EQ(ctx.dumpFlags.byId[kModuleVxdm], 0);  // disabled rows ask for nothing
  // Nothing is built yet: each module that would run is reported once.
  EXPECT_EQ(out.text(),
            "module BLC is not available in this build; frames pass through it unchanged\n"
            "module LSC2 is not available in this build; frames pass through it unchanged\n"
            "module STAT_3A_AWB is not available in this build; frames pass through it unchanged\n"
            "module CSM is not available in this build; frames pass through it unchanged\n");
}

TEST_F(PageFixture, HdrProcModeLeavesHdrModulesOutButKeepsTheirDumps) {
  open(html_page(pipeline_section({{"HDR_MERGE", "enable", "V1", "open", "close"},
                                   {"HDR_TMO", "enable", "V1", "close", "open"},
                                   {"LSC2", "enable", "V1", "enable", "enable"},
                                   {"DRC", "enable", "V1", "close", "close"},
                                   {"MYSTERY", "enable", "V9", "open", "open"},
                                   {"VXSHARPEN", "open", "V2", "close", "close"}})));
  RunContext ctx = context(1);
  ConsoleCapture out;
  build_pipeline(modules, doc, desc, ctx, settings);
  // Mode 1 drops the two HDR rows and the unknown name is skipped, which leaves three of the six.
  EXPECT_EQ(names(), (std::vector<std::string>{"LSC2", "DRC", "VXSHARPEN"}));
  EXPECT_EQ(ctx.dumpFlags.byId[kModuleHdrMerge], kDumpPicture);
  EXPECT_EQ(ctx.dumpFlags.byId[kModuleHdrTmo], kDumpData);
  // Both dump columns are on, so the picture and data flags are combined; "enable" works there
  // just as "open" does.
  EXPECT_EQ(ctx.dumpFlags.byId[kModuleLsc2], 3);
  // The MYSTERY row asks for both dumps, but an unknown name must not set flags under id 0.
  EXPECT_EQ(ctx.dumpFlags.byId[0], 0);
  // The unknown row's version text was overwritten by the next taken row.
  EXPECT_STREQ(desc.moduleVersions[2], "V2");
  EXPECT_EQ(desc.sharpenInFlow, 1);
  // DRC is not run at all, so it is not reported.
  EXPECT_EQ(out.text().find("module DRC"), std::string::npos);

  // The first build's texts are freed before desc is filled again. With mode 0 the same page keeps
  // its HDR rows, and only the unknown one is left out.
  free_pipeline_texts(desc);
  RunContext ctx0 = context(0);
  build_pipeline(modules, doc, desc, ctx0, settings);
  EXPECT_EQ(names(), (std::vector<std::string>{"HDR_MERGE", "HDR_TMO", "LSC2", "DRC", "VXSHARPEN"}));
}

TEST_F(PageFixture, OutputFormatBitsAndPaths) {
  // The list path is written with a backslash and must come out with a forward slash behind the
  // configuration folder: lsc\list.txt becomes cfg/lsc/list.txt.
  open(html_page(pipeline_section({{"BLC", "enable", "V1", "close", "close"}},
                                  html_register("isp_yuv_fmt", "420") +
                                      html_register("isp_yuv_bits", "10")) +
                 html_section("LSC", html_table("LSC_param_path", {{"path", "lsc\\list.txt"}}) +
                                         html_table("LSC2_param_path", {{"path", "lsc2.txt"}})) +
                 html_section("LDCH", html_table("LDCH_map_table_path", {{"p", "map.bin"}}))));
  RunContext ctx = context();
  ConsoleCapture quiet;
  build_pipeline(modules, doc, desc, ctx, settings);
  EXPECT_EQ(settings.outFormatWord, kYuv420SpWord);
  EXPECT_EQ(settings.outBits, 10);
  EXPECT_STREQ(settings.lscListPath, "cfg/lsc/list.txt");
  EXPECT_STREQ(settings.lsc2CalibPath, "cfg/lsc2.txt");
  EXPECT_STREQ(settings.ldchMapPath, "cfg/map.bin");
  // The page holds no grid values and settings started zeroed, so these numbers are defaults
  // filled in by the build.
  EXPECT_EQ(settings.lscGrid.gridX, 12);
  EXPECT_EQ(settings.lscGrid.strength, 716);
  EXPECT_EQ(settings.lsc2Grid.gridRows, 17);
}

TEST_F(PageFixture, DefaultsWithoutKeysAndEmptyFlowWithoutTable) {
  // There is no PipeLine section here, so the flow is empty and the output falls back to 4:2:2
  // with 8 bits, without any message.
  open(html_page(html_section("BLC", html_table("black_level", {{"r", "64"}}))));
  RunContext ctx = context();
  ConsoleCapture out;
  build_pipeline(modules, doc, desc, ctx, settings);
  EXPECT_EQ(desc.moduleCount, 0);
  EXPECT_EQ(settings.outFormatWord, kYuv422SpWord);
  EXPECT_EQ(settings.outBits, 8);
  EXPECT_STREQ(settings.lscListPath, "");
  EXPECT_EQ(out.text(), "");
}

TEST_F(PageFixture, AtMost27RowsAndRowsFromTheFallBackPage) {
  // Thirty rows exceed the limit, and the surplus is dropped rather than treated as an error. DRC
  // rows cause no message, so nothing needs capturing.
  std::vector<PageRow> many(30, PageRow{"DRC", "enable", "V1", "close", "close"});
  open(html_page(pipeline_section(many)));
  RunContext ctx = context();
  build_pipeline(modules, doc, desc, ctx, settings);
  EXPECT_EQ(desc.moduleCount, kPipelineMaxRows);

  // The old document and texts are released before both members are replaced; otherwise they would
  // leak, and the final TearDown would delete the same document twice.
  TearDown();
  doc = new ParamDoc();
  desc = PipelineDesc{};
  // The main table stops after one row; the full page holds a second one.
  open(html_page(pipeline_section({{"BLC", "enable", "V1", "close", "close"}})),
       html_page(pipeline_section({{"DPC", "enable", "V1", "close", "close"},
                                   {"CGC", "open", "V1", "close", "close"}})));
  ConsoleCapture quiet;
  build_pipeline(modules, doc, desc, ctx, settings);
  // Rows are matched by index: BLC in row 1 of the main page hides DPC, while row 2 is missing
  // there and comes from the full page as CGC.
  EXPECT_EQ(names(), (std::vector<std::string>{"BLC", "CGC"}));
}

TEST_F(PageFixture, RepeatedModuleIsReportedOnce) {
  open(html_page(pipeline_section({{"MFNR", "enable", "V1", "close", "close"},
                                   {"MFNR", "enable", "V1", "close", "close"},
                                   {"SCALING", "enable", "V1", "close", "close"}})));
  RunContext ctx = context();
  ConsoleCapture out;
  build_pipeline(modules, doc, desc, ctx, settings);
  // Both MFNR rows stay in the flow; only the message is limited to one. SCALING is taken too but
  // gives no message.
  EXPECT_EQ(desc.moduleCount, 3);
  EXPECT_EQ(out.text(),
            "module MFNR is not available in this build; frames pass through it unchanged\n");
}

TEST_F(PageFixture, BlackLevelsAndModuleVersions) {
  open(html_page(pipeline_section({{"GIC", "disable", "V2", "close", "close"},
                                   {"Y_NR", "enable", "V3", "close", "close"},
                                   {"VXDEHAZE", "enable", "V1", "close", "close"}}) +
                 html_section("BLC", html_table("black_level", {{"r", "64"}, {"gr", "66"},
                                                                {"gb", "65"}, {"b", "70000"}}))));
  int32_t levels[4] = {};
  read_black_level(doc, levels);
  EXPECT_EQ(levels[0], 64);
  EXPECT_EQ(levels[1], 66);
  EXPECT_EQ(levels[2], 65);
  // Only the low 16 bits of a level are kept, so 70000 becomes 70000 - 65536 = 4464.
  EXPECT_EQ(levels[3], 70000 & 0xFFFF);

  IspImage* img = alloc_isp_image();
  ASSERT_NE(img, nullptr);
  read_module_versions(doc, *img);
  EXPECT_STREQ(img->common.gicVersion, "V2");  // enabled or not
  EXPECT_STREQ(img->common.ynrVersion, "V3");
  EXPECT_STREQ(img->common.vxdehazeVersion, "V1");
  // The page has no VXDM row, so its version text stays empty.
  EXPECT_STREQ(img->common.vxdmVersion, "");
  free_isp_image(img);
}
