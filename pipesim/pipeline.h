#pragma once
// The pipeline built from the page's PipeLine table, and the per-input settings
// the builder reads beside it.

#include <cstdint>

#include "param_reader.h"
#include "pipesim/isp_image.h"
#include "pipesim/records.h"

namespace pipesim {

class ModuleRegistry;

constexpr int kPipelineMaxRows = 27;
constexpr int kSettingPathBytes = 1024;

struct LscGridPreset {
  int32_t gridX, gridY, strength;  // 12, 12, 716
};
struct Lsc2GridPreset {
  int32_t gridRows, gridCols;  // 17, 17
};

// Settings of one input taken from the page by build_pipeline.
struct PipelineSettings {
  char lscListPath[kSettingPathBytes];   // "<config>/<LSC_param_path>"
  char lsc2CalibPath[kSettingPathBytes]; // "<config>/<LSC2_param_path>"
  char ldchMapPath[kSettingPathBytes];   // "<config>/<LDCH_map_table_path>"
  char fishMeshPath[kSettingPathBytes];  // "<config>/<FISH_mesh_path>"
  char lut3dTablePath[kSettingPathBytes];  // "<config>/<3DLUT_table_path>"
  uint32_t outFormatWord;  // 4:2:2 unless "isp_yuv_fmt" says another number
  int32_t outBits;         // "isp_yuv_bits", default 8
  LscGridPreset lscGrid;
  Lsc2GridPreset lsc2Grid;
  int32_t goldenDump;      // always 0
};

// Fills desc (allocating its 100 text buffers), ctx.dumpFlags and settings.
// Prints, once, "module %s is not available in this build; frames pass through
// it unchanged\n" for every flow module the dispatcher runs but no entry of
// `modules` serves.
void build_pipeline(const ModuleRegistry& modules, ParamDoc* doc, PipelineDesc& desc, RunContext& ctx,
                    PipelineSettings& settings);

// Frees the text buffers and clears their pointers.
void free_pipeline_texts(PipelineDesc& desc);

// The four black levels (rows 0..3 of column 1), each kept to 16 bits.
void read_black_level(ParamDoc* doc, int32_t levels[4]);

// The version column of the BAYER_NR, GIC, VXDM, VXDEHAZE, Y_NR and VXSHARPEN
// rows, read once per input and copied into every frame set's header.
struct ModuleVersionTexts {
  char bayerNr[kVersionTextBytes];
  char gic[kVersionTextBytes];
  char vxdm[kVersionTextBytes];
  char vxdehaze[kVersionTextBytes];
  char ynr[kVersionTextBytes];
  char vxsharpen[kVersionTextBytes];
};
void read_module_version_texts(ParamDoc* doc, ModuleVersionTexts& texts);
void copy_module_versions(const ModuleVersionTexts& texts, ImageHeaderCommon& header);
// Both at once.
void read_module_versions(ParamDoc* doc, IspImage& input);

// The first of PipeLine rows 1..lastRow whose column 0 is exactly `name`; -1
// when none is. A row whose name cell is missing is not it.
int find_pipeline_row(ParamDoc* doc, const char* name, int lastRow = kPipelineMaxRows);

// True for an enable text that takes a row or a dump ("enable", "open").
bool page_switch_on(const char* cell);

}  // namespace pipesim
