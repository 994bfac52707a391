#include "pipesim/run.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pipesim/color/fish.h"
#include "pipesim/color/lut3d.h"
#include "pipesim/console.h"
#include "pipesim/engine.h"
#include "pipesim/frame_helpers.h"
#include "pipesim/input_desc.h"
#include "pipesim/output_file.h"
#include "pipesim/page_cache.h"
#include "pipesim/param_loaders.h"
#include "pipesim/params/param_doc.h"
#include "pipesim/pipeline.h"
#include "pipesim/simulator.h"
#include "platform/fs_shim.h"

namespace pipesim {

int run_stop_status(int runResult) {
  switch (runResult) {
    case kRunStoppedInput: return kExitInputFailed;
    case kRunStoppedModule: return kExitModuleFailed;
    case kRunStoppedOutput: return kExitOutputFailed;
    default: return kExitDone;
  }
}

namespace {

enum LoopGain { kLoopR = 0, kLoopB = 1, kLoopGr = 2, kLoopGb = 3 };

bool flow_has(const PipelineDesc& d, int32_t id) {
  for (int i = 0; i < d.moduleCount; ++i) {
    if (d.moduleIds[i] == id) return true;
  }
  return false;
}

// The pages of the input, owned by the simulator's page cache.
struct Documents {
  ParamDoc* main = nullptr;
  ParamDoc* second = nullptr;
};

void report_missing_steps(const ParamLoaders& loaders) {
  std::string missing;
  for (int s = 0; s < kLoaderStepCount; ++s) {
    if (loaders.steps[s]) continue;
    const std::string name = loader_step_name(s);
    if (missing.find(name) != std::string::npos) continue;
    missing += missing.empty() ? name : ", " + name;
  }
  if (!missing.empty()) console_printf("parameter steps not available in this build: %s\n", missing.c_str());
}

template <size_t N>
void copy_run_text(char (&dst)[N], const char* src) {
  std::snprintf(dst, N, "%.*s", kRunContextTextBytes, src);
}

uint32_t sampling_factor_or_3(uint32_t word, bool yuvInput, double* factor) {
  *factor = sampling_factor(word);
  if (*factor == 0.0) {
    sim_log(TR_ERROR, yuvInput ? "write file refYuvFmt(%x) error\n" : "write file fmt(%x) error\n", word);
    *factor = 3.0;
  }
  return word;
}

// A status of the engine other than 0 stops the run.
void stop_on(int status) {
  if (status != 0) throw RunStopped(status);
}

}  // namespace

void append_strategy_line(const char* format, ...) {
  FILE* f = std::fopen("stategyResult.txt", "ab");
  if (!f) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(f, format, args);
  va_end(args);
  std::fclose(f);
}


void convert_frame_samples(uint16_t* slot, const uint8_t* raw8, uint16_t* scratch, int64_t planeSamples,
                           int64_t frameSamples, int inputBits, int processingBits, int fileFormat,
                           int yuvLayout, int exposuresPerSet) {
  // Power-of-two scaling in integers: sample x 2^shift, rounded half up.
  const int shift = processingBits - inputBits;
  const int64_t limit = (int64_t{1} << processingBits) - 1;
  const bool bytes = inputBits <= 8;
  // 8-bit samples are widened from the end, so that no sample is overwritten unread.
  const auto sample = [&](int64_t i) -> int64_t { return bytes ? raw8[i] : slot[i]; };
  const auto plain = [shift](int64_t v) { return shift >= 0 ? v << shift : v >> -shift; };
  const auto rounded = [shift](int64_t v) {
    return shift >= 0 ? v << shift : (v + (int64_t{1} << (-shift - 1))) >> -shift;
  };
  const auto limited = [&](int64_t v) { return std::min(rounded(v), limit); };
  const auto store = [](int64_t v) { return static_cast<uint16_t>(v); };

  if (fileFormat == 0) {
    const int64_t plainCount = exposuresPerSet > 1 ? (bytes ? 8 : 30) : (bytes ? 0 : 30);
    for (int64_t i = planeSamples - 1; i >= 0; --i) {
      slot[i] = store(i < plainCount ? plain(sample(i)) : limited(sample(i)));
    }
  } else if (yuvLayout == 1 || yuvLayout == 4) {
    // Planar chroma is interleaved into U,V pairs through the scratch area.
    const int64_t chroma = std::max<int64_t>(frameSamples - planeSamples, 0);
    uint16_t* planes = scratch;
    for (int64_t i = 0; i < chroma; ++i) planes[i] = store(sample(planeSamples + i));
    for (int64_t i = planeSamples - 1; i >= 0; --i) slot[i] = store(rounded(sample(i)));
    const int64_t half = chroma / 2;
    for (int64_t i = 0; i < half; ++i) {
      slot[planeSamples + 2 * i] = store(limited(planes[i]));
      slot[planeSamples + 2 * i + 1] = store(limited(planes[half + i]));
    }
  } else if (yuvLayout == 2) {
    // Interleaved: luma from even positions, chroma from odd ones, through the scratch area.
    uint16_t* copy = scratch;
    for (int64_t i = 0; i < frameSamples; ++i) copy[i] = store(sample(i));
    for (int64_t i = 0; i < planeSamples && 2 * i < frameSamples; ++i) slot[i] = store(limited(copy[2 * i]));
    for (int64_t i = 0; planeSamples + i < frameSamples && 2 * i + 1 < frameSamples; ++i) {
      slot[planeSamples + i] = store(limited(copy[2 * i + 1]));
    }
  } else {
    for (int64_t i = frameSamples - 1; i >= 0; --i) slot[i] = store(rounded(sample(i)));
  }
  for (int i = 0; i < 4 && i < frameSamples; ++i) slot[i] &= 0x0FFF;
}

namespace {

// The per-input work buffers the loaders and stages share, zero-allocated for
// the input's size and freed with the record, on every way out of the run.
struct InputWork {
  void* mergeWork = nullptr;
  uint16_t* toneWork = nullptr;
  void* quarter = nullptr;
  void* gainWindow = nullptr;
  uint16_t* mesh = nullptr;  // LDCH
  int32_t meshEntries = 0;
  uint8_t* fishMesh = nullptr;
  size_t fishBytes = 0;
  uint16_t* lutTables = nullptr;  // 3D LUT

  InputWork() = default;
  InputWork(const InputWork&) = delete;
  InputWork& operator=(const InputWork&) = delete;
  ~InputWork() {
    std::free(mergeWork);
    std::free(toneWork);
    std::free(quarter);
    std::free(gainWindow);
    std::free(mesh);
    std::free(fishMesh);
    std::free(lutTables);
  }
};

// What the phases of one input's run hand each other. The flow (desc) is the
// run's own: the engine copies what it keeps of it at set-up, and the loaders
// see it through call.pipeline during the run only.
struct InputRun {
  InputRun(Simulator& s, RunContext& c) : sim(s), ctx(c) {}
  InputRun(const InputRun&) = delete;
  InputRun& operator=(const InputRun&) = delete;
  // Whatever a way out of the run left open (the normal end releases each in its order).
  ~InputRun() {
    if (engineSetUp) engine_teardown(sim);
    if (call.state && sim.loaders().end_input) sim.loaders().end_input(call.state);
    free_pipeline_texts(desc);
    if (input) std::fclose(input);
    close_exp_info(ctx);
  }

  Simulator& sim;
  RunContext& ctx;
  bool engineSetUp = false;
  PipelineDesc desc{};
  char mainPath[kRunContextTextBytes + 32] = {};
  char fullPath[kRunContextTextBytes + 32] = {};
  char v2Path[kRunContextTextBytes + 32] = {};
  Documents docs;
  LoaderCall call{};
  PipelineSettings settings{};
  ModuleVersionTexts versions{};
  int F = 1;  // exposures a frame set has in the file
  int P = 1;  // exposures a frame set takes through the flow
  FILE* input = nullptr;
  int64_t length = 0;
  uint32_t inWord = 0, outWord = 0;
  int processingBits = 0, outBits = 0, inputKind = 0;
  int64_t planeSamples = 0, frameSamples = 0, frameBytes = 0;
  InputWork work;
  bool lscList = false, lsc2Calib = false;
  int total = 0;  // frame sets to run
  bool awbOn = false, awbPerExposure = false;  // the closed AWB loop of the frame set
  std::vector<uint8_t> bytes8;  // an 8-bit frame as read
};

// Calls one loader step when this build has it; a step that refuses the input's
// tuning stops the run.
int step(InputRun& run, int id) {
  LoaderFn fn = run.sim.loaders().steps[id];
  const int result = fn ? fn(run.call) : 0;
  if (result == kStepFailed) throw RunStopped(kExitInputFailed);
  return result;
}

// config.html, with config_full.html behind it, and config_v2.html when both
// are there. False without config.html.
bool open_parameter_pages(InputRun& run) {
  const RunContext& ctx = run.ctx;
  std::snprintf(run.mainPath, sizeof run.mainPath, "%s/config.html", ctx.configFolder);
  std::snprintf(run.fullPath, sizeof run.fullPath, "%s/config_full.html", ctx.configFolder);
  std::snprintf(run.v2Path, sizeof run.v2Path, "%s/config_v2.html", ctx.configFolder);
  Documents& docs = run.docs;
  PageCache& pages = run.sim.pages();
  if (iq_platform::path_exists(run.mainPath)) docs.main = pages.open(run.mainPath, run.fullPath, 1);
  if (iq_platform::path_exists(run.v2Path) && iq_platform::path_exists(run.fullPath)) {
    docs.second = pages.open(run.v2Path, run.fullPath, 0);
  }
  if (!docs.main) {
    console_printf("xml file is not exist\n");
    error_printf("pipesim: %s: no such page in the configuration folder \"%s\": nothing is simulated\n",
                 run.mainPath, ctx.configFolder);
    return false;
  }
  return true;
}

// A page that is there but cannot be read, ends inside its tables, cannot be
// parsed or holds a value that is not a number of its type refuses the input
// before anything is written: one line names the page and the table, register
// or value where it stopped. The fall-back and second pages must hold an entry
// too; an empty config.html is refused for its flow (read_flow).
void refuse_broken_pages(const InputRun& run) {
  const struct {
    const ParamDoc* doc;
    const char* path;
    bool fallback;
    bool entriesNeeded;
  } pages[] = {{run.docs.main, run.mainPath, false, false},
               {run.docs.main, run.fullPath, true, true},
               {run.docs.second, run.v2Path, false, true}};
  for (const auto& page : pages) {
    std::string fault = param_doc_fault(page.doc, page.path, page.fallback);
    if (fault.empty() && page.entriesNeeded && param_doc_lacks_entries(page.doc, page.fallback)) {
      fault = "the page holds no table or register";
    }
    if (fault.empty()) continue;
    error_printf("pipesim: %s: %s: nothing is simulated\n", page.path, fault.c_str());
    throw RunStopped(kExitInputFailed);
  }
}

// The loaders' call record, the flow and the module versions of the pages.
void read_flow(InputRun& run) {
  LoaderCall& call = run.call;
  call.mainDoc = run.docs.main;
  call.secondDoc = run.docs.second;
  call.ctx = &run.ctx;
  call.pipeline = &run.desc;
  call.regs = engine_regs(run.sim);
  call.rawProcBits = 12;

  read_black_level(run.docs.main, call.blackLevels);
  build_pipeline(run.sim.modules(), run.docs.main, run.desc, run.ctx, run.settings);
  if (run.desc.moduleCount == 0) {
    // A garbage, empty or flow-less page: the input cannot run.
    error_printf("pipesim: the PipeLine table of %s puts no module in the flow: nothing is simulated\n",
                 run.mainPath);
    throw RunStopped(kExitInputFailed);
  }
  call.settings = &run.settings;
  read_module_version_texts(run.docs.main, run.versions);
  report_missing_steps(run.sim.loaders());
}

// Exposures a frame set has (F) and takes (P), checked against the flow. A bad
// description stops the run.
void count_exposures(InputRun& run) {
  RunContext& ctx = run.ctx;
  if (read_embedded_frame_info(ctx, 0, 1, 1) == 1) {
    console_printf("ParseFileInfo error \n");
    throw RunStopped(kExitInputFailed);
  }
  const bool described = ctx.expInfoValid || ctx.embeddedInfoValid;
  if (!described) {
    run.call.hdrMergeMode = 0;
    step(run, kStepHdrMergeMode);
    ctx.hdrFrameCount = run.call.hdrMergeMode + 1;
  }
  const bool hdrInFlow = flow_has(run.desc, kModuleHdrMerge);
  if (hdrInFlow && ctx.fileFormat == 1) {
    console_printf("input fmt yuv can't have hdr module in flow\n");
  } else if (described && ((!hdrInFlow && ctx.hdrFrameCount > 1) || (hdrInFlow && ctx.hdrFrameCount == 1))) {
    console_printf("exp info or file info is conflicted with config file\n");
  }
  run.F = (described || hdrInFlow || ctx.hdrProcMode != 0) ? ctx.hdrFrameCount : 1;
  run.P = hdrInFlow ? ctx.hdrFrameCount : 1;
  ctx.hdrFrameCount = run.P;
  if (check_file_info(ctx) != 0) throw RunStopped(kExitInputFailed);
}

// The input file and its length. False when it cannot be opened.
bool open_input(InputRun& run) {
  const RunContext& ctx = run.ctx;
  iq_platform::raise_open_file_limit(2048);
  run.input = std::fopen(ctx.inputPath, "rb");
  if (!run.input) {
    const int err = errno;
    console_printf("%s not find!\n", ctx.inputPath);
    error_printf("pipesim: %s: the input cannot be opened: %s: nothing is simulated\n", ctx.inputPath,
                 std::strerror(err));
    return false;
  }
  fseeko(run.input, 0, SEEK_END);
  run.length = ftello(run.input);
  fseeko(run.input, 0, SEEK_SET);
  return true;
}

// Describes the input on the console; fixes the format words, depths and sizes.
void describe_input(InputRun& run) {
  const RunContext& ctx = run.ctx;
  static const char* const kPatternNames[] = {"BAYER_BGGR", "BAYER_GBRG", "BAYER_GRBG", "BAYER_RGGB"};
  console_printf("ISP Pipeline Run:\n");
  if (ctx.fileFormat == 0) {
    console_printf("raw file: %s\n", ctx.inputPath);
    console_printf("width:  %d, height:     %d\n", ctx.width, ctx.height);
    console_printf("rawBit: %d, bayerPattern:   %s\n", ctx.bitDepth, kPatternNames[ctx.bayerPattern & 3]);
    console_printf("\n");
    run.inWord = raw_input_format_word(ctx.bayerPattern);
    run.processingBits = 12;
    run.inputKind = 10;
    run.outWord = run.settings.outFormatWord;
    run.outBits = run.settings.outBits;
  } else {
    console_printf("yuv file: %s\n", ctx.inputPath);
    console_printf("width:  %d, height:     %d\n", ctx.width, ctx.height);
    console_printf("rawBit: %d, yuvFmt:     %d\n", ctx.bitDepth, ctx.yuvLayout);
    console_printf("\n");
    run.inWord = run.outWord = (ctx.yuvLayout == 0 || ctx.yuvLayout == 1) ? kYuv420SpWord : kYuv422SpWord;
    run.processingBits = run.outBits = ctx.bitDepth;
    run.inputKind = 0;
  }
  double inFactor = 1.0, outFactor = 3.0;
  if (ctx.fileFormat == 1) sampling_factor_or_3(run.inWord, true, &inFactor);
  sampling_factor_or_3(run.outWord, ctx.fileFormat == 1, &outFactor);
  run.outWord = format_with_total_bits(run.outWord, static_cast<int>(run.outBits * outFactor));
  if (ctx.fileFormat == 1) run.inWord = run.outWord;
  run.call.outFormatWord = run.outWord;
  run.call.outBits = run.outBits;
  run.call.inputKind = run.inputKind;

  const int bytesPerSample = ctx.bitDepth > 8 ? 2 : 1;
  run.planeSamples = static_cast<int64_t>(ctx.imageWidth) * ctx.imageHeight;
  run.frameSamples = ctx.fileFormat == 0
                         ? static_cast<int64_t>(ctx.width) * ctx.height
                         : static_cast<int64_t>(ctx.width * static_cast<double>(ctx.height) * inFactor);
  run.frameBytes = run.frameSamples * bytesPerSample;
}

// Samples a pixel x 2 of the YUV frames of the input: the YUV input's layout,
// and the output's sampling when the flow has YUV stages; 2 (one sample) else.
int frame_samples_x2(const InputRun& run) {
  int halves = 2;
  const int64_t pixels = static_cast<int64_t>(run.ctx.width) * run.ctx.height;
  if (run.ctx.fileFormat == 1 && pixels > 0) {
    halves = std::max(halves, static_cast<int>(described_frame_samples(run.ctx) * 2 / pixels));
  }
  for (int32_t id : {kModuleConv422, kModuleConv422Plus, kModuleYnr, kModuleVxcnr, kModuleVxuvnr, kModuleVxsharpen,
                     kModuleVxedgefilter, kModuleMfnr, kModuleCgc}) {
    if (flow_has(run.desc, id)) halves = std::max(halves, sampling_halves(run.outWord));
  }
  return halves;
}

// The per-input work buffers, handed to the loaders, and their per-input state.
void allocate_input_work(InputRun& run) {
  const RunContext& ctx = run.ctx;
  InputWork& w = run.work;
  LoaderCall& call = run.call;
  const int64_t pixels = static_cast<int64_t>(ctx.width) * ctx.height;
  w.mergeWork = checked_calloc(1, static_cast<size_t>(pixels * 6));
  w.toneWork = static_cast<uint16_t*>(checked_calloc(1, static_cast<size_t>(pixels * 2)));
  w.quarter = checked_calloc(1, static_cast<size_t>(pixels / 4));
  w.gainWindow = checked_calloc(1, 16);
  w.meshEntries = ((ctx.height + 7) / 8 + 1) * ((ctx.width + 15) / 16 + 1);
  w.mesh = static_cast<uint16_t*>(checked_calloc(1, static_cast<size_t>(w.meshEntries) * 2));
  call.hdrMergeWork = w.mergeWork;
  call.toneWork = w.toneWork;
  call.quarterBuffer = w.quarter;
  call.gainWindow = w.gainWindow;
  call.ldchMesh = w.mesh;
  call.ldchMeshEntries = w.meshEntries;
  w.fishBytes = fish_mesh_bytes(ctx.width, ctx.height);
  w.fishMesh = static_cast<uint8_t*>(checked_calloc(1, w.fishBytes));
  w.lutTables = static_cast<uint16_t*>(checked_calloc(3 * kLut3dEntries, sizeof(uint16_t)));
  call.fishMesh = w.fishMesh;
  call.fishMeshBytes = w.fishBytes;
  call.lut3dTables = w.lutTables;
  call.state = run.sim.loaders().begin_input ? run.sim.loaders().begin_input(call) : nullptr;
}

// The tuning read once per input: LSC tables, LSC2 calibration and the
// stages' parameter tables.
void read_input_tuning(InputRun& run) {
  const PipelineSettings& settings = run.settings;
  LoaderCall& call = run.call;
  run.lscList = settings.lscListPath[0] && iq_platform::path_exists(settings.lscListPath);
  run.lsc2Calib = settings.lsc2CalibPath[0] && iq_platform::path_exists(settings.lsc2CalibPath);
  if (run.lscList) step(run, kStepReadLscTables);
  if (run.lsc2Calib) step(run, kStepReadLsc2Calib);
  for (int s : {kStepReadBayerNrParams, kStepReadCcmParams, kStepReadGammaTable, kStepReadDehazeParams,
                kStepReadCnrParams, kStepReadMfnrParams, kStepReadUvnrParams, kStepReadSharpenParams,
                kStepReadEdgeFilterParams, kStepReadYnrParams, kStepGainWindowStub}) {
    step(run, s);
  }
  run.desc.mfnrExtraRuns = call.mfnrExtraRuns;
}

// The texts the engine and the stages see (RunInfo), the output folder, the engine.
void prepare_output(InputRun& run) {
  const RunContext& ctx = run.ctx;
  RunInfo& info = run.desc.runInfo;
  info = RunInfo{};
  copy_run_text(info.configFolder, ctx.configFolder);
  copy_run_text(info.inputPath, ctx.inputPath);
  copy_run_text(info.fileName, ctx.fileName);
  copy_run_text(info.outputFolder, ctx.outputFolder);
  copy_run_text(info.suffix, ctx.suffix);
  if (ctx.outMode == 1) {
    // The file name without its extension (cut at its last '.').
    const char* dot = std::strrchr(ctx.fileName, '.');
    const int stem = static_cast<int>(dot ? dot - ctx.fileName : static_cast<long>(std::strlen(ctx.fileName)));
    std::snprintf(info.combinedOutputFolder, sizeof info.combinedOutputFolder, "%s//%.*s//",
                  ctx.outputFolder, stem, ctx.fileName);
    copy_run_text(info.outputFolder, info.combinedOutputFolder);
  }
  info.skipCount = ctx.skipCount;
  std::memcpy(info.dumpFlags, ctx.dumpFlags.byId, sizeof ctx.dumpFlags.byId);
  console_printf("mkdir %s\n", info.outputFolder);
  int makeErrno = 0;
  if (!iq_platform::path_exists(info.outputFolder)) {
    const int made = iq_platform::make_dir(info.outputFolder);
    makeErrno = made != 0 ? errno : 0;
    if (made != 0) console_printf("mkdir return %d %s\n", made, info.outputFolder);
  }
  note_output_folder(info.outputFolder, makeErrno);
  console_printf("out path %s\n%s\n", info.outputFolder, info.combinedOutputFolder);
  EngineFrame frame;
  frame.width = ctx.width;
  frame.height = ctx.height;
  frame.slotSamples = flow_slot_samples(run.desc, ctx.width, ctx.height, frame_samples_x2(run));
  engine_setup(run.sim, run.desc, frame);
  run.engineSetUp = true;
}

// The frame sets to run, the file at the first of them.
void count_frame_sets(InputRun& run) {
  const RunContext& ctx = run.ctx;
  const int64_t frameBytes = run.frameBytes;
  run.total = frameBytes > 0 ? static_cast<int>(run.length / (frameBytes * run.P)) : 0;
  if (ctx.frameEnd > 0) run.total = std::min(run.total, ctx.frameEnd);
  fseeko(run.input, static_cast<off_t>(static_cast<int64_t>(ctx.skipCount) * frameBytes * run.F), SEEK_SET);
  if (run.length <= frameBytes && run.P > 1) console_printf("Maybe config open Merge, but file only one frame.\n\n");
  if (run.length < frameBytes * run.P || frameBytes <= 0) {
    error_printf("pipesim: %s: its %lld bytes hold no whole frame set of %lld bytes: nothing is simulated\n",
                 ctx.inputPath, static_cast<long long>(run.length), static_cast<long long>(frameBytes * run.P));
  } else if (run.length % (frameBytes * run.P) != 0) {
    // Most often a size in the name that does not match the file.
    error_printf("pipesim: %s: %lld bytes left over after %lld frame set(s) of %lld bytes\n", ctx.inputPath,
                 static_cast<long long>(run.length % (frameBytes * run.P)),
                 static_cast<long long>(run.length / (frameBytes * run.P)), static_cast<long long>(frameBytes * run.P));
  }
  console_printf("total_isp_cnt=%d len %lld frame len %d\n", run.total, static_cast<long long>(run.length),
                 static_cast<int>(frameBytes * run.P));
  run.bytes8.assign(ctx.bitDepth <= 8 ? static_cast<size_t>(run.frameSamples) : 0, 0);
}

// Frame set n's exposures into the header and its samples into the slots.
// False at the end of the file.
bool read_frame_set(InputRun& run, int n, IspImage& img) {
  RunContext& ctx = run.ctx;
  ImageHeaderCommon& h = img.common;
  const int F = run.F, P = run.P;
  const int64_t frameBytes = run.frameBytes;
  run.desc.framesPerSet = P;
  run.desc.firstFrameSet = 0;
  if (read_frame_set_exposures(ctx, run.input, n, frameBytes, F) != 0) throw RunStopped(kExitInputFailed);
  for (int k = 0; k < 3; ++k) {
    const int from = std::min(k, F - 1);
    h.expTime[k] = ctx.expTime[from];
    h.expGain[k] = ctx.expGain[from];
  }
  if (P == 1 && F > 1 && ctx.hdrProcMode == 1) {
    h.expTime[0] = ctx.expTime[F - 1];
    h.expGain[0] = ctx.expGain[F - 1];
  }
  console_printf("\nFrameCnt = %d ", n);
  for (int k = 0; k < P; ++k) {
    console_printf("iso:    %f, expTime:    %f\n", static_cast<double>(h.expGain[k] * 50.0f),
                   static_cast<double>(h.expTime[k] * 1000.0f));
  }
  console_printf("\n");
  engine_prepare_frame(run.sim, run.desc);
  if (ctx.hdrProcMode == 1 && F > 1) fseeko(run.input, frameBytes, SEEK_CUR);
  bool shortRead = false;
  for (int k = 0; k < P && !shortRead; ++k) {
    void* target =
        ctx.bitDepth <= 8 ? static_cast<void*>(run.bytes8.data()) : static_cast<void*>(img.slotData[k]);
    shortRead = std::fread(target, 1, static_cast<size_t>(frameBytes), run.input) != static_cast<size_t>(frameBytes);
    if (!shortRead) {
      convert_frame_samples(img.slotData[k], run.bytes8.data(), run.sim.engine().scratchArea,
                            ctx.fileFormat == 0 ? run.frameSamples : run.planeSamples, run.frameSamples,
                            ctx.bitDepth, run.processingBits, ctx.fileFormat, ctx.yuvLayout, P);
    }
  }
  if (ctx.hdrProcMode == 2 && F > 1) fseeko(run.input, frameBytes, SEEK_CUR);
  if (shortRead) {
    console_printf("reach the end of file\n");
    return false;
  }
  return true;
}

// The frame set's header words from the input's description.
void fill_header(const InputRun& run, ImageHeaderCommon& h) {
  const RunContext& ctx = run.ctx;
  h.width = ctx.width;
  h.height = ctx.height;
  h.imageWidth = ctx.imageWidth;
  h.imageHeight = ctx.imageHeight;
  h.cropX = ctx.cropX;
  h.cropY = ctx.cropY;
  h.bayerPattern = static_cast<int32_t>(ctx.bayerPattern);
  h.bitDepth = run.processingBits;
  h.formatWord = run.inWord;
  h.dataBits = run.processingBits;
  h.iso = h.isoCopy = static_cast<int32_t>(h.expGain[run.P - 1] * 50.0f);
  h.expTimeMs = static_cast<int32_t>(h.expTime[run.P - 1] * 1000.0f);
  h.yuvLimitedRange = 0;
  h.dGain = ctx.dGain;
  h.hdrMergeWork = run.work.mergeWork;
  h.toneWork = run.work.toneWork;
}

// The loaders' register steps of frame set n; with the AWB loop off the white
// balance, LSC2 and CCM registers come from the input's own gains.
void set_registers(InputRun& run, int n, IspImage& img) {
  RunContext& ctx = run.ctx;
  LoaderCall& call = run.call;
  ImageHeaderCommon& h = img.common;
  call.image = &img;
  call.frameSet = n;
  call.iso = h.iso;
  call.exposure = 0;
  call.dGain = ctx.dGain;
  call.rGain = ctx.rGain;
  call.bGain = ctx.bGain;
  call.grGain = ctx.grGain;
  call.gbGain = ctx.gbGain;
  call.damping = 0.0f;
  step(run, kStepSetGoldenDumpFlag);
  copy_module_versions(run.versions, h);
  step(run, kStepSetBlcRegs);
  call.awbOn = 0;
  call.awbPerExposure = 0;
  step(run, kStepReadStat3aAwbParams);
  if (ctx.fileFormat == 1) {
    console_printf("awb is disable when inputFileFmt is YUV\n");
    call.awbOn = 0;
  }
  run.desc.awbLoops = h.awbLoops;
  const bool awbOn = call.awbOn != 0;
  run.awbOn = awbOn;
  run.awbPerExposure = call.awbPerExposure != 0;
  if (!awbOn) step(run, kStepSetAwbGainRegs);
  for (int s : {kStepSetDpccModeByIso, kStepSetImageWord9, kStepSetImageYuvFormat, kStepReadCgcRatioEn,
                kStepLoadHdrMergeRegs, kStepLoadHdrTmoRegs, kStepLoadAdrcRegs}) {
    step(run, s);
  }
  if (run.lscList) {
    step(run, kStepSelectLscTables);
    step(run, kStepApplyLscResult);
  }
  if (h.awbLog) {
    const uint16_t* s0 = img.slotData[0];
    uint16_t n12;
    uint32_t n16;
    std::memcpy(&n12, reinterpret_cast<const uint8_t*>(s0) + 12, 2);
    std::memcpy(&n16, reinterpret_cast<const uint8_t*>(s0) + 16, 4);
    append_strategy_line("\n(%d,rf%d)----------------------------%s---------------------------\n", n12, n16,
                         ctx.fileName);
  }
  if (!awbOn && run.lsc2Calib) {
    step(run, kStepFindNearestLsc2Light);
    step(run, kStepSetLsc2Regs);
  }
  for (int s : {kStepSelectBayerNrParams, kStepSetBayerNrRegs, kStepReadGicParams, kStepSetGicRegs,
                kStepLoadDmRegs}) {
    step(run, s);
  }
  if (!awbOn) {
    step(run, kStepFindNearestCcmIlluminant);
    step(run, kStepSetCcmRegs);
  }
  for (int s : {kStepSetGammaRegs, kStepSelectDehazeParams, kStepSetDehazeRegs, kStepSelectSharpenParams,
                kStepSetSharpenRegs, kStepSelectEdgeFilterParams, kStepSetEdgeFilterRegs, kStepLoadUnusedTable,
                kStepLoadLdchMap, kStepReadGainWindow}) {
    step(run, s);
  }
}

// The closed AWB loop of frame set n: per loop (and per exposure when asked)
// the light choice and registers from the kept gains, an AWB pass, and its
// gains kept for the next. The gains are set on first use, then kept across
// inputs.
void run_awb_loop(InputRun& run, int n, IspImage& img) {
  const RunContext& ctx = run.ctx;
  LoaderCall& call = run.call;
  ImageHeaderCommon& h = img.common;
  const int P = run.P;
  const int32_t ctxGains[4] = {ctx.rGain, ctx.bGain, ctx.grGain, ctx.gbGain};
  ClosedLoopGains& loop = run.sim.loop_gains();
  for (int g = 0; g < 4; ++g) {
    if (!loop.set[g]) {
      for (int e = 0; e < 3; ++e) loop.value[g][e] = ctxGains[g];
      loop.set[g] = true;
    }
  }
  run.desc.firstFrameSet = n == 0 ? 1 : 0;
  engine_prepare_frame(run.sim, run.desc);

  const bool perExposure = run.awbPerExposure;
  if (run.awbOn) {
    for (int l = 0; l < h.awbLoops; ++l) {
      for (int e = 0; e < P; ++e) {
        const int isoExposure = perExposure ? e : P - 1;
        if (perExposure) h.awbChosenFrame = e;
        call.iso = static_cast<int>(h.expGain[isoExposure] * 50.0f + 0.5f);
        call.exposure = e;
        call.rGain = loop.value[kLoopR][e];
        call.bGain = loop.value[kLoopB][e];
        call.grGain = loop.value[kLoopGr][e];
        call.gbGain = loop.value[kLoopGb][e];
        step(run, kStepFindNearestLsc2Light);
        step(run, kStepFindNearestCcmIlluminant);
        call.damping = ((n > 1 || l > 1) && !perExposure) ? h.awbDamp : 0.0f;
        step(run, kStepSetLsc2Regs);
        step(run, kStepSetCcmRegs);
        step(run, kStepSetAwbGainRegs);
        const int32_t* reg = engine_regs(run.sim)->awbg.gain[e];
        if (h.awbLog) {
          append_strategy_line("frame_%d awb para applied(rggb):%d,%d %d,%d\n", e, reg[0], reg[1], reg[2],
                               reg[3]);
        }
        if (e == 0) stop_on(run_awb_pass(run.sim, run.total, l));
        if (e == 1) stop_on(run_awb_pass2(run.sim, run.total, l));
        IspImage& now = *engine_input_image(run.sim);
        console_printf("frame_%d awb para applied(rggb):%d,%d %d,%d\n", e, reg[0], reg[1], reg[2], reg[3]);
        console_printf("frame_%d awb para calc:%f,%f %f,%f\n", e, static_cast<double>(now.common.awbGains[0]),
                       static_cast<double>(now.common.awbGains[1]), static_cast<double>(now.common.awbGains[2]),
                       static_cast<double>(now.common.awbGains[3]));
        const float* got = now.common.awbGains;
        if (got[0] == 0 || got[1] == 0 || got[2] == 0 || got[3] == 0) {
          // A pass that produced no gains would black the frame: keep the previous ones.
          console_printf("awb pass gave no gains, keeping previous gains\n");
        } else {
          loop.value[kLoopR][e] = static_cast<uint16_t>(static_cast<int64_t>(got[0]));
          loop.value[kLoopGr][e] = static_cast<uint16_t>(static_cast<int64_t>(got[1]));
          loop.value[kLoopGb][e] = static_cast<uint16_t>(static_cast<int64_t>(got[2]));
          loop.value[kLoopB][e] = static_cast<uint16_t>(static_cast<int64_t>(got[3]));
        }
        if (!perExposure) break;
      }
    }
  }
}

// The noise-reduction registers and the gain block at the frame's ISO, then
// the frame through the flow.
void run_flow(InputRun& run, const ImageHeaderCommon& h) {
  LoaderCall& call = run.call;
  call.iso = h.iso;
  for (int s : {kStepSelectCnrParams, kStepSetCnrRegs, kStepSelectMfnrParams, kStepSetMfnrRegs,
                kStepSetMfnrUvRatio, kStepSelectUvnrParams, kStepSetUvnrRegs, kStepSelectYnrParams,
                kStepSetYnrRegs, kStepSetupGainBlock}) {
    step(run, s);
  }
  stop_on(run_frame_flow(run.sim));
}

// The flows that flush MFNR's lag, the engine's teardown and the release of
// the input, the exposure file, the flow texts and the loaders' state.
void end_input(InputRun& run) {
  const int extra = flow_has(run.desc, kModuleMfnr) ? run.desc.mfnrExtraRuns : 0;
  if (run.total > 0) {
    run.sim.engine().mfnrFlushPass = 1;
    for (int i = 0; i < extra; ++i) stop_on(run_frame_flow(run.sim));
    run.sim.engine().mfnrFlushPass = 0;
  } else {
    console_printf("input file is null\n");
  }
  engine_teardown(run.sim);
  run.engineSetUp = false;
  std::fclose(run.input);
  run.input = nullptr;
  close_exp_info(run.ctx);
  free_pipeline_texts(run.desc);
  if (run.sim.loaders().end_input) run.sim.loaders().end_input(run.call.state);
  run.call.state = nullptr;
}

int run_input(InputRun& run) {
  RunContext& ctx = run.ctx;
  if (!open_parameter_pages(run)) return kRunAbandoned;
  refuse_broken_pages(run);
  read_flow(run);
  count_exposures(run);
  if (!open_input(run)) return kRunAbandoned;
  describe_input(run);
  allocate_input_work(run);
  read_input_tuning(run);
  prepare_output(run);
  count_frame_sets(run);

  int framesRun = 0;
  for (int n = 0; n < run.total; ++n) {
    IspImage& img = *engine_input_image(run.sim);
    if (!read_frame_set(run, n, img)) break;
    fill_header(run, img.common);
    set_registers(run, n, img);
    run_awb_loop(run, n, img);
    run_flow(run, img.common);
    ++framesRun;
  }
  if (run.total > 0 && framesRun == 0) {
    error_printf("pipesim: %s: the file ends before its first frame set to run (%d skipped): nothing is simulated\n",
                 ctx.inputPath, ctx.skipCount);
  }

  end_input(run);
  return framesRun > 0 ? kRunDone : kRunNoFrame;
}

}  // namespace

int run_simulation(Simulator& sim, RunContext& ctx) {
  const Simulator::Scope bound(sim);
  try {
    InputRun run(sim, ctx);
    return run_input(run);
  } catch (const RunStopped& stop) {
    switch (stop.status()) {
      case kExitModuleFailed: return kRunStoppedModule;
      case kExitOutputFailed: return kRunStoppedOutput;
      default: return kRunStoppedInput;
    }
  } catch (const std::bad_alloc&) {
    console_printf("Malloc Fail!\n");
    return kRunStoppedModule;
  }
}

}  // namespace pipesim
