// Times the noise, HDR, dehaze, sharpen and edge-filter loaders through the
// loader table on the shipped default pages behind an IqStudio-shaped
// config.html: their read pass per input (budget 300 ms) and their per-frame
// steps per frame set (budget 20 ms), for every version of the versioned
// modules. Run by hand on a Release build:
//   <build>/bin/pipesim_loader_bench [--pages <folder of config_full.html>]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "pipesim/console.h"
#include "pipesim/isp_image.h"
#include "pipesim/modules.h"
#include "pipesim/param_loaders.h"
#include "pipesim/params/param_doc.h"
#include "pipesim/pipeline.h"

using namespace pipesim;

namespace {

constexpr int kWidth = 1920, kHeight = 1080;
constexpr int kInputs = 5;
constexpr int kFrameSets = 200;
constexpr double kReadBudgetMs = 300.0, kFrameBudgetMs = 20.0;

// These steps run once per input, in this order, right after begin_input.
constexpr int kReadSteps[] = {kStepReadBayerNrParams, kStepReadDehazeParams, kStepReadCnrParams,
                              kStepReadMfnrParams,    kStepReadUvnrParams,   kStepReadSharpenParams,
                              kStepReadEdgeFilterParams, kStepReadYnrParams};
// These steps run for every frame set in the listed order. A module's Select or Read step stands
// before the step that sets its registers, and that order has to be kept when steps are added.
constexpr int kFrameSteps[] = {
    kStepLoadHdrMergeRegs,   kStepLoadHdrTmoRegs,     kStepLoadAdrcRegs,        kStepSelectBayerNrParams,
    kStepSetBayerNrRegs,     kStepReadGicParams,      kStepSetGicRegs,          kStepSelectDehazeParams,
    kStepSetDehazeRegs,      kStepSelectSharpenParams, kStepSetSharpenRegs,     kStepSelectEdgeFilterParams,
    kStepSetEdgeFilterRegs,  kStepSelectCnrParams,    kStepSetCnrRegs,          kStepSelectMfnrParams,
    kStepSetMfnrRegs,        kStepSetMfnrUvRatio,     kStepSelectUvnrParams,    kStepSetUvnrRegs,
    kStepSelectYnrParams,    kStepSetYnrRegs};

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Builds one table element with a tr per inner vector and a td per string. Names and cells are
// inserted as they are, without escaping, so they must not contain markup characters.
std::string table(const char* name, const std::vector<std::vector<std::string>>& rows) {
  std::string s = std::string("<table name=\"") + name + "\" dtype=\"string\"><tbody>";
  for (const auto& r : rows) {
    s += "<tr>";
    for (const auto& c : r) s += "<td>" + c + "</td>";
    s += "</tr>";
  }
  return s + "</tbody></table>\n";
}

// The shape of the page IqStudio writes: the PipeLine table and the sections it
// fills; everything else comes from config_full.html.
std::string config_page(const std::string& version) {
  // V3 is given to Y_NR and VXSHARPEN only; BAYER_NR, VXDEHAZE and MFNR fall back to V2 in that
  // pass. So "V3" yields Y_NR V3, MFNR V2 and BLC V1, while "V1" and "V2" apply to all five.
  const std::string other = version == "V3" ? "V2" : version;
  std::vector<std::vector<std::string>> rows = {{"module", "pipeline_en", "version", "dbgpng", "dbgyuv"}};
  for (const char* m : {"BLC", "DPC", "HDR_MERGE", "HDR_TMO", "LSC", "GIC", "BAYER_NR", "AWBG", "VXDM", "CTK",
                        "VXGAMMA", "CSM", "CONV422", "VXDEHAZE", "MFNR", "VXUVNR", "VXCNR", "Y_NR", "VXSHARPEN",
                        "VXEDGEFILTER"}) {
    const std::string name = m;
    const bool versioned = name == "BAYER_NR" || name == "VXDEHAZE" || name == "MFNR";
    rows.push_back({name, "enable", name == "Y_NR" || name == "VXSHARPEN" ? version : (versioned ? other : "V1"),
                    "close", "close"});
  }
  std::vector<std::string> iso = {"ISO"}, mode = {"mode_vx_0_img_1"};
  // Fills 14 columns with ISO 50 to 409600, each double the one before, and a mode of "1" for
  // each. Both rows must keep the same length so that the columns line up.
  for (int k = 0; k < 14; ++k) {
    iso.push_back(std::to_string(50 << k));
    mode.push_back("1");
  }
  return "<div id=\"isp_parameters\"><div id=\"PipeLine\" name=\"ispmodule\">" + table("pipeline", rows) +
         "</div><div id=\"BLC\" name=\"ispmodule\">" +
         table("black_level", {{"R_BLACK_LEVEL", "64"}, {"GR_BLACK_LEVEL", "64"}, {"GB_BLACK_LEVEL", "64"},
                               {"B_BLACK_LEVEL", "64"}}) +
         "</div><div id=\"DPCC\" name=\"ispmodule\">" + table("sw_dpcc_mode", {iso, mode}) + "</div></div>\n";
}

// A sink that drops its text, so console output from the loaders does not disturb the timings.
void quiet(const char*, void*) {}

// The first three fields are minima over the inputs. stepMs is indexed by step number and comes
// from the first input only: one call for a read step, the mean over the frame sets for a frame
// step.
struct Timings {
  double readMs = 0.0;       // best input
  double beginInputMs = 0.0;
  double frameMs = 0.0;      // best mean per frame set
  double stepMs[kLoaderStepCount] = {};
};

// The built-in loaders and an empty module registry (the flow's modules are not run).
ParamLoaders g_loaders;
ModuleRegistry g_modules;

// Writes the page for one version and measures kInputs inputs on it. Every input gets new
// documents, pipeline objects and loader state, while the image, the register block and the work
// buffers are shared by all of them.
Timings run_version(const std::string& folder, const std::string& version) {
  // For V2 this name differs from the copied config_v2.html only by the case of one letter, so the
  // folder must be on a case-sensitive file system.
  const std::string main = folder + "/config_" + version + ".html";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is opened as a document.
  std::ofstream(main) << config_page(version);
  const std::string full = folder + "/config_full.html", second = folder + "/config_v2.html";

  IspImage* image = alloc_isp_image();
  auto* regs = static_cast<IspRegs*>(checked_calloc(1, sizeof(IspRegs)));
  // The merge buffer has six bytes per pixel, 12,441,600 in all. The calls hold raw pointers into
  // both vectors, so these must not be resized while inputs run.
  std::vector<uint8_t> mergeWork(size_t{kWidth} * kHeight * 6);
  std::vector<uint16_t> toneWork(size_t{kWidth} * kHeight);
  Timings best;
  // The huge start value lets the first input replace it through std::min.
  best.readMs = best.beginInputMs = best.frameMs = 1e30;
  for (int input = 0; input < kInputs; ++input) {
    ParamDoc* doc = open_param_doc(new ParamDoc(), main.c_str(), full.c_str(), 1);
    ParamDoc* doc2 = open_param_doc(new ParamDoc(), second.c_str(), full.c_str(), 0);
    auto* desc = new PipelineDesc{};
    RunContext* ctx = new RunContext{};
    ctx->width = kWidth;
    ctx->height = kHeight;
    auto* settings = new PipelineSettings{};
    // The pipeline is built before the call is filled in, because outBits is taken from the
    // settings it is given.
    build_pipeline(g_modules, doc, *desc, *ctx, *settings);
    ModuleVersionTexts versions{};
    read_module_version_texts(doc, versions);

    // Value initialisation clears the fields that are not assigned below, and the same call object
    // then serves every step of this input.
    LoaderCall call{};
    call.mainDoc = doc;
    call.secondDoc = doc2;
    call.image = image;
    call.regs = regs;
    call.ctx = ctx;
    call.pipeline = desc;
    call.settings = settings;
    call.outBits = settings->outBits;
    call.rawProcBits = 12;
    call.dGain = 1024;
    call.hdrMergeWork = mergeWork.data();
    call.toneWork = toneWork.data();

    auto start = std::chrono::steady_clock::now();
    // The returned state reaches the steps through the call, so this comes before any of them. Its
    // time counts as part of the read pass.
    call.state = g_loaders.begin_input(call);
    const double beginMs = ms_since(start);
    double readMs = beginMs;
    for (int s : kReadSteps) {
      start = std::chrono::steady_clock::now();
      g_loaders.steps[s](call);
      const double t = ms_since(start);
      readMs += t;
      if (input == 0) best.stepMs[s] = t;
    }
    best.readMs = std::min(best.readMs, readMs);
    best.beginInputMs = std::min(best.beginInputMs, beginMs);

    double total = 0.0;
    ImageHeaderCommon& h = image->common;
    for (int n = 0; n < kFrameSets; ++n) {
      // Spreads the frame sets over ISO 50 to 12849 without a repeat, since 997 and 12800 share no
      // factor. Set 0 gives 50, set 1 gives 1047, and set 13 wraps: 12961 % 12800 = 161, so 211.
      const int iso = 50 + (n * 997) % 12800;  // across the ladder
      // The shared image header is filled in again for each frame set, so a step never depends on
      // what an earlier set left in these fields. None of this is timed, as the clock runs only
      // around the steps.
      h.width = kWidth;
      h.height = kHeight;
      h.frameCount = 1;
      for (int k = 0; k < 3; ++k) {
        // Gain is relative to ISO 50, so ISO 1047 gives 20.94. All three exposure entries receive
        // the same gain and time.
        h.expGain[k] = static_cast<float>(iso) / 50.0f;
        h.expTime[k] = 0.01f;
      }
      h.iso = h.isoCopy = iso;
      h.outBits = settings->outBits;
      copy_module_versions(versions, h);
      call.frameSet = n;
      call.iso = iso;
      for (int s : kFrameSteps) {
        start = std::chrono::steady_clock::now();
        g_loaders.steps[s](call);
        const double t = ms_since(start);
        total += t;
        // Adding a 200th of each call's time leaves the mean per frame set once the loop is done.
        if (input == 0) best.stepMs[s] += t / kFrameSets;
      }
    }
    best.frameMs = std::min(best.frameMs, total / kFrameSets);

    // The loader state ends while the documents and pipeline objects it was started with still
    // exist. The texts of the descriptor are freed before the descriptor itself, and each document
    // is closed before it is deleted.
    g_loaders.end_input(call.state);
    free_pipeline_texts(*desc);
    delete desc;
    delete ctx;
    delete settings;
    for (ParamDoc* d : {doc, doc2}) {
      close_param_doc(d);
      delete d;
    }
  }
  // regs came from a calloc-style allocation, so it is returned with free and not with delete.
  std::free(regs);
  free_isp_image(image);
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  char self[4096] = {};
  // readlink does not write a terminating zero. Reading at most one byte less than the zeroed
  // buffer holds keeps the path a valid string.
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string pages = n > 0 ? std::filesystem::path(self).parent_path().string() + "/pipesim_data" : "pipesim_data";
  // The bound leaves room for a value after the option, so a trailing "--pages" is ignored; if it
  // is given twice, the last one wins.
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--pages") == 0) pages = argv[i + 1];
  }
  std::string pattern = (std::filesystem::temp_directory_path() / "pipesim_loader_bench_XXXXXX").string();
  // mkdtemp edits the X characters inside pattern, so the folder path must be taken from it after
  // this call.
  if (!mkdtemp(pattern.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::filesystem::path folder = pattern;
  // Both default pages are copied beside the generated ones, because run_version looks for all its
  // pages in a single folder.
  for (const char* page : {"config_full.html", "config_v2.html"}) {
    std::filesystem::copy_file(pages + "/" + page, folder / page, std::filesystem::copy_options::overwrite_existing);
  }
  register_builtin_loaders(g_loaders);
  // Stops before any timing if a read step has no loader, and names the step, since run_version
  // calls the entries without testing them.
  for (int s : kReadSteps) {
    if (!g_loaders.steps[s]) {
      std::fprintf(stderr, "step %s has no loader\n", loader_step_name(s));
      return 1;
    }
  }
  set_console_sink(quiet, nullptr);
  bool ok = true;
  for (const std::string version : {"V1", "V2", "V3"}) {
    const Timings t = run_version(folder.string(), version);
    set_console_sink(nullptr, nullptr);
    std::printf("%s: read pass %.2f ms per input (begin_input %.2f ms; budget %.0f ms) %s\n", version.c_str(),
                t.readMs, t.beginInputMs, kReadBudgetMs, t.readMs <= kReadBudgetMs ? "OK" : "OVER");
    std::printf("%s: per-frame steps %.3f ms per frame set (budget %.0f ms) %s\n", version.c_str(), t.frameMs,
                kFrameBudgetMs, t.frameMs <= kFrameBudgetMs ? "OK" : "OVER");
    std::printf("   slowest:");
    std::vector<int> order;
    for (int s : kReadSteps) order.push_back(s);
    for (int s : kFrameSteps) order.push_back(s);
    // Sorts step numbers, not times, by falling cost. The cost of a read step per input and of a
    // frame step per frame set are ranked in one list. With 30 steps listed, the four printed ones
    // exist.
    std::sort(order.begin(), order.end(), [&](int a, int b) { return t.stepMs[a] > t.stepMs[b]; });
    for (int k = 0; k < 4; ++k) std::printf(" %s %.3f ms;", loader_step_name(order[k]), t.stepMs[order[k]]);
    std::printf("\n");
    set_console_sink(quiet, nullptr);
    // One exceeded budget makes the exit status 1, but the remaining versions are still measured
    // and printed.
    ok = ok && t.readMs <= kReadBudgetMs && t.frameMs <= kFrameBudgetMs;
  }
  set_console_sink(nullptr, nullptr);
  std::filesystem::remove_all(folder);
  return ok ? 0 : 1;
}
