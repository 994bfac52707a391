/*
 * Reads the "pipeline" table of the PipeLine section and turns its enabled rows into the ordered
 * module list that a run follows, with dump flags, table paths and output format beside it. Row
 * order is flow order. Separate helpers look up rows by module name and carry version texts into
 * the image header. The name and version buffers belong to the PipelineDesc and are released by
 * free_pipeline_texts.
 */
#include "pipesim/pipeline.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pipesim/console.h"
#include "pipesim/dispatch.h"
#include "pipesim/modules.h"
#include "pipesim/params/param_values.h"
#include "platform/fs_shim.h"

namespace pipesim {

namespace {

const char* cell(ParamDoc* doc, const char* section, const char* table, int row, int col) {
  return page_cell(doc, section, table, row, col);
}

template <size_t N>
void copy_text(char (&dst)[N], const char* src) {
  std::snprintf(dst, N, "%s", src ? src : "");
}

void copy_bounded(char* dst, size_t size, const char* src) {
  std::snprintf(dst, size, "%s", src ? src : "");
}

void build_path(char (&dst)[kSettingPathBytes], const char* folder, ParamDoc* doc,
                const char* section, const char* table) {
  // File names stand in row 0, column 1 of their table; a missing one leaves an empty path instead
  // of the bare folder.
  const char* name = cell(doc, section, table, 0, 1);
  if (!name) {
    dst[0] = '\0';
    return;
  }
  std::snprintf(dst, sizeof dst, "%s/%s", folder, name);
  iq_platform::to_forward_slashes(dst);
}

}  // namespace

bool page_switch_on(const char* text) {
  return text && (std::strcmp(text, "enable") == 0 || std::strcmp(text, "open") == 0);
}

void build_pipeline(const ModuleRegistry& modules, ParamDoc* doc, PipelineDesc& desc, RunContext& ctx,
                    PipelineSettings& settings) {
  settings = PipelineSettings{};
  desc.moduleCount = 0;
  desc.sharpenInFlow = 0;
  DumpFlags dumps{};
  for (int i = 0; i < kMaxFlowModules; ++i) {
    // A rebuild frees the texts of the previous one, so on the first call the pointers must be
    // null. All slots get buffers, used or not.
    std::free(desc.moduleNames[i]);
    std::free(desc.moduleVersions[i]);
    desc.moduleNames[i] = static_cast<char*>(checked_calloc(1, kModuleTextBytes));
    desc.moduleVersions[i] = static_cast<char*>(checked_calloc(1, kModuleTextBytes));
    desc.moduleIds[i] = kModuleNone;
  }

  for (int row = 1; row <= kPipelineMaxRows && desc.moduleCount < kMaxFlowModules; ++row) {
    const char* enable = cell(doc, "PipeLine", "pipeline", row, 1);
    // A missing enable cell ends the table, while a disabled row is merely skipped.
    if (!enable) break;
    if (!page_switch_on(enable)) continue;
    const int pos = desc.moduleCount;
    copy_bounded(desc.moduleVersions[pos], kModuleTextBytes, cell(doc, "PipeLine", "pipeline", row, 2));
    const char* name = cell(doc, "PipeLine", "pipeline", row, 0);
    const int32_t id = module_id_from_name(name);
    if (id == kModuleNone) continue;  // unknown name: its version text is overwritten next

    // With an HDR processing mode set, the HDR modules stay out of the flow, yet their dump flags
    // are still recorded below.
    const bool hdr = id == kModuleHdrMerge || id == kModuleHdrTmo;
    if (!hdr || ctx.hdrProcMode == 0) {
      copy_bounded(desc.moduleNames[pos], kModuleTextBytes, name);
      desc.moduleIds[pos] = id;
      desc.moduleCount = pos + 1;
      if (id == kModuleVxsharpen) desc.sharpenInFlow = 1;
    }
    uint8_t flags = 0;
    if (page_switch_on(cell(doc, "PipeLine", "pipeline", row, 3))) flags |= kDumpPicture;
    if (page_switch_on(cell(doc, "PipeLine", "pipeline", row, 4))) flags |= kDumpData;
    // Flags are kept per module id, so for a module listed twice the last row with a dump switch
    // on decides.
    if (flags) dumps.byId[id] = flags;
  }

  build_path(settings.lscListPath, ctx.configFolder, doc, "LSC", "LSC_param_path");
  build_path(settings.lsc2CalibPath, ctx.configFolder, doc, "LSC", "LSC2_param_path");
  build_path(settings.ldchMapPath, ctx.configFolder, doc, "LDCH", "LDCH_map_table_path");
  build_path(settings.fishMeshPath, ctx.configFolder, doc, "FISH", "FISH_mesh_path");
  build_path(settings.lut3dTablePath, ctx.configFolder, doc, "3DLUT", "3DLUT_table_path");
  const char* fmt = page_value(doc, "PipeLine", "isp_yuv_fmt");
  // A missing format counts as 422; any other number than 422 selects 420.
  settings.outFormatWord = (!fmt || std::atoi(fmt) == 422) ? kYuv422SpWord : kYuv420SpWord;
  const char* bits = page_value(doc, "PipeLine", "isp_yuv_bits");
  settings.outBits = bits ? std::atoi(bits) : 8;
  settings.lscGrid = {12, 12, 716};
  settings.lsc2Grid = {17, 17};
  settings.goldenDump = 0;
  ctx.dumpFlags = dumps;

  for (int i = 0; i < desc.moduleCount; ++i) {
    const char* name = desc.moduleNames[i];
    bool seen = false;
    // Warns only at the first occurrence of a name, so a repeated module gives one message.
    for (int j = 0; j < i; ++j) seen = seen || std::strcmp(desc.moduleNames[j], name) == 0;
    if (!seen && dispatcher_runs(name) && !modules.find(name)) {
      console_printf("module %s is not available in this build; frames pass through it unchanged\n",
                     name);
    }
  }
}

void free_pipeline_texts(PipelineDesc& desc) {
  for (int i = 0; i < kMaxFlowModules; ++i) {
    std::free(desc.moduleNames[i]);
    std::free(desc.moduleVersions[i]);
    // Nulling the pointers allows a second call or a later build_pipeline on the same descriptor.
    desc.moduleNames[i] = nullptr;
    desc.moduleVersions[i] = nullptr;
  }
}

void read_black_level(ParamDoc* doc, int32_t levels[4]) {
  for (int r = 0; r < 4; ++r) {
    const char* text = cell(doc, "BLC", "black_level", r, 1);
    // Missing or non-numeric text gives 0; the cast keeps the low 16 bits, so -1 would become
    // 65535.
    levels[r] = static_cast<uint16_t>(text ? std::atoi(text) : 0);
  }
}

void read_module_version_texts(ParamDoc* doc, ModuleVersionTexts& texts) {
  struct VersionField {
    const char* name;
    char (ModuleVersionTexts::*field)[kVersionTextBytes];
  };
  static const VersionField kFields[] = {
      {"BAYER_NR", &ModuleVersionTexts::bayerNr}, {"GIC", &ModuleVersionTexts::gic},
      {"VXDM", &ModuleVersionTexts::vxdm},        {"VXDEHAZE", &ModuleVersionTexts::vxdehaze},
      {"Y_NR", &ModuleVersionTexts::ynr},         {"VXSHARPEN", &ModuleVersionTexts::vxsharpen},
  };
  // Cleared first, so a module without a row ends with an empty version.
  texts = ModuleVersionTexts{};
  for (const VersionField& f : kFields) {
    const int row = find_pipeline_row(doc, f.name);
    // The enable column is not consulted: a disabled module still reports its version.
    if (row > 0) copy_text(texts.*f.field, cell(doc, "PipeLine", "pipeline", row, 2));
  }
}

int find_pipeline_row(ParamDoc* doc, const char* name, int lastRow) {
  // Unlike build_pipeline, the search continues past empty rows up to lastRow; the first match
  // wins.
  for (int row = 1; row <= lastRow; ++row) {
    const char* text = cell(doc, "PipeLine", "pipeline", row, 0);
    if (text && std::strcmp(text, name) == 0) return row;
  }
  return -1;
}

void copy_module_versions(const ModuleVersionTexts& texts, ImageHeaderCommon& h) {
  // Copies whole buffers including the terminator, so the header fields must be at least
  // kVersionTextBytes long.
  std::memcpy(h.bayerNrVersion, texts.bayerNr, kVersionTextBytes);
  std::memcpy(h.gicVersion, texts.gic, kVersionTextBytes);
  std::memcpy(h.vxdmVersion, texts.vxdm, kVersionTextBytes);
  std::memcpy(h.vxdehazeVersion, texts.vxdehaze, kVersionTextBytes);
  std::memcpy(h.ynrVersion, texts.ynr, kVersionTextBytes);
  std::memcpy(h.vxsharpenVersion, texts.vxsharpen, kVersionTextBytes);
}

void read_module_versions(ParamDoc* doc, IspImage& input) {
  ModuleVersionTexts texts;
  read_module_version_texts(doc, texts);
  copy_module_versions(texts, input.common);
}

}  // namespace pipesim
