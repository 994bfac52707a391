#pragma once
// Plain records of one pipesim input: module ids, dump requests, the run settings
// (RunContext), the texts handed to the engine (RunInfo) and the flow (PipelineDesc).
// All of them are standard-layout structs with fixed arrays; nothing is counted.

#include <cstdint>
#include <cstdio>
#include <type_traits>

namespace pipesim {

// ---------------------------------------------------------------------------
// Module ids. 0 is "no module"; 1..36 are the PipeLine names of module_id_table().
// "STAT_3A_AWB2" has no id: only the second AWB pass runs it.
enum ModuleId : int32_t {
  kModuleNone = 0,
  kModuleBayerNr = 1,
  kModuleDpc = 2,
  kModuleBlc = 3,
  kModuleStat3A = 4,
  kModuleStat3AAwb = 5,
  kModuleLsc = 6,
  kModuleLsc2 = 7,
  kModuleAwbg = 8,
  kModuleGic = 9,
  kModuleHdrMerge = 10,
  kModuleHdrTmo = 11,
  kModuleAdrc = 12,
  kModuleDrc = 13,
  kModuleVhdm = 14,
  kModuleVxdm = 15,
  kModuleCtk = 16,
  kModuleGamma = 17,
  kModuleVxgamma = 18,
  kModuleVxdehaze = 19,
  kModuleLdch = 20,
  kModuleCsm = 21,
  kModuleConv422 = 22,
  kModuleConv422Plus = 23,
  kModuleVxcnr = 24,
  kModuleMfnr = 25,
  kModuleYnr = 26,
  kModuleSharpen = 27,
  kModuleVxsharpen = 28,
  kModuleVxedgefilter = 29,
  kModuleScaling = 30,
  kModuleUvnr = 31,
  kModuleVxuvnr = 32,
  kModuleWdr = 33,
  kModuleCgc = 34,
  kModuleFish = 35,
  kModule3dlut = 36,
};

constexpr int kModuleIdCount = 37;  // ids 0..36
constexpr int kMaxFlowModules = 50;
constexpr int kModuleTextBytes = 64;  // one name or version text buffer

struct ModuleIdEntry {
  int32_t id;
  const char* name;
};

// The 36 named ids, in id order.
const ModuleIdEntry* module_id_table();
constexpr int kModuleIdTableSize = 36;

// Exact, case-sensitive lookup; 0 for names without an id (also "STAT_3A_AWB2").
int32_t module_id_from_name(const char* name);
// nullptr for 0 and for ids outside 1..36.
const char* module_name_from_id(int32_t id);

// ---------------------------------------------------------------------------
// Dump requests per ModuleId: bit 0 picture ("dbgpng"), bit 1 data ("dbgyuv").
constexpr uint8_t kDumpPicture = 0x01;
constexpr uint8_t kDumpData = 0x02;

struct DumpFlags {
  uint8_t byId[kModuleIdCount];  // entry 0 is never set
};

// ---------------------------------------------------------------------------
constexpr int kRunContextTextBytes = 512;

// Settings of one input. Lives in main's frame; cleared and refilled per input.
struct RunContext {
  int32_t width;
  int32_t height;
  uint32_t bayerPattern;  // 0 BGGR, 1 GBRG, 2 GRBG, 3 RGGB
  int32_t yuvLayout;      // 0 420SP, 1 420P, 2 422I, 3 422SP, 4 422P, 5 444I
  int32_t bitDepth;
  int32_t hdrFrameCount;  // exposures per frame set, 1..3
  float expGain[3];       // ISO / 50
  float expTime[3];       // seconds
  int32_t rGain;          // x1024
  int32_t bGain;
  int32_t grGain;
  int32_t gbGain;
  int32_t dGain;
  int32_t fileFormat;  // 0 RAW, 1 YUV
  int32_t imageWidth;  // as described by the exp-info text or the file name
  int32_t imageHeight;
  int32_t cropWidth;
  int32_t cropHeight;
  int32_t cropX;
  int32_t cropY;
  char configFolder[kRunContextTextBytes];
  char inputPath[kRunContextTextBytes];
  char fileName[kRunContextTextBytes];
  char expInfoPath[kRunContextTextBytes];
  char outputFolder[kRunContextTextBytes];
  char suffix[kRunContextTextBytes];
  int32_t skipCount;
  int32_t frameEnd;  // -1 = none
  uint32_t hdrProcMode;
  uint32_t outMode;
  DumpFlags dumpFlags;
  int32_t expInfoValid;
  int32_t embeddedInfoValid;
  FILE* expInfoFile;  // owned: closed by close_exp_info at the end of the input
};

// ---------------------------------------------------------------------------
constexpr int kRunInfoTextBytes = 2048;
constexpr int kRunInfoDumpBytes = 256;

// Texts and switches the run copies out of RunContext once per input; the engine
// puts a copy into the header of every input image.
struct RunInfo {
  char configFolder[kRunInfoTextBytes];
  char inputPath[kRunInfoTextBytes];
  char fileName[kRunInfoTextBytes];
  char outputFolder[kRunInfoTextBytes];
  char combinedOutputFolder[kRunInfoTextBytes];  // -out_mode 1
  char suffix[kRunInfoTextBytes];
  int32_t skipCount;
  char dumpFlags[kRunInfoDumpBytes];  // 37 used, indexed by ModuleId
};

// ---------------------------------------------------------------------------
// The flow built from the PipeLine table; one process-wide instance.
// moduleNames/moduleVersions point to 64-byte buffers that the pipeline builder
// allocates per input and the run frees (and clears) at the end of the input.
struct PipelineDesc {
  int32_t moduleIds[kMaxFlowModules];
  char* moduleNames[kMaxFlowModules];
  char* moduleVersions[kMaxFlowModules];
  int32_t moduleCount;
  RunInfo runInfo;
  int32_t mfnrExtraRuns;
  int32_t framesPerSet;
  int32_t firstFrameSet;
  int32_t awbLoops;
  uint8_t sharpenInFlow;
};

static_assert(std::is_standard_layout_v<DumpFlags> && std::is_trivial_v<DumpFlags>);
static_assert(std::is_standard_layout_v<RunContext> && std::is_trivial_v<RunContext>);
static_assert(std::is_standard_layout_v<RunInfo> && std::is_trivial_v<RunInfo>);
static_assert(std::is_standard_layout_v<PipelineDesc> && std::is_trivial_v<PipelineDesc>);
static_assert(sizeof(DumpFlags) <= sizeof(RunInfo::dumpFlags));

}  // namespace pipesim
