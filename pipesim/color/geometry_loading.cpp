/*
 * Takes each table from file bytes through a parser into a temporary vector and copies it to the
 * run's buffer only once it has parsed, so a failed file leaves that buffer as it was. Frame set 0
 * does this work and has to come first: later frame sets read no files and set the register
 * references from the flags and buffers it left. A table that fails does not stop the ones after
 * it.
 */
#include "pipesim/color/geometry_loading.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "pipesim/color/geometry_tables.h"
#include "pipesim/color/lut3d.h"
#include "pipesim/frame_helpers.h"

namespace pipesim {

namespace {

bool in_flow(const PipelineDesc* desc, int32_t id) {
  if (!desc) return false;
  for (int i = 0; i < desc->moduleCount; ++i) {
    if (desc->moduleIds[i] == id) return true;
  }
  return false;
}

void report(const char* module, const char* path, const std::string& reason) {
  sim_log(TR_ERROR, "%s table %s: %s, frames pass through", module, path && path[0] ? path : "(none)",
          reason.c_str());
}

void load_all(LoaderCall& call) {
  const ImageHeaderCommon& h = call.image->common;
  const PipelineSettings& s = *call.settings;
  std::vector<uint8_t> bytes;
  std::string reason;
  // Cleared before any test, so a module outside the flow, a null buffer and a failed file all end
  // as a null register reference.
  call.ldchMapLoaded = call.fishMeshLoaded = call.lut3dLoaded = 0;

  if (in_flow(call.pipeline, kModuleLdch) && call.ldchMesh) {
    const size_t expected = ldch_map_file_bytes(h.width, h.height);
    std::vector<uint16_t> map;
    // The copy below has no bound of its own, so the map is measured against the buffer first:
    // 1920 x 1080 needs 121 x 136 entries, 32912 bytes.
    if (expected > static_cast<size_t>(call.ldchMeshEntries) * 2) {
      report("LDCH", s.ldchMapPath, "map larger than its buffer");
    } else if (read_table_file(s.ldchMapPath, expected, &bytes, &reason) &&
               parse_ldch_map(bytes.data(), bytes.size(), h.width, h.height, &map, &reason)) {
      std::copy(map.begin(), map.end(), call.ldchMesh);
      call.ldchMapLoaded = 1;
    } else {
      report("LDCH", s.ldchMapPath, reason);
    }
  }
  if (in_flow(call.pipeline, kModuleFish) && call.fishMesh) {
    std::vector<uint8_t> mesh;
    // The file must match fishMeshBytes here and the size for this image in the parser, so the
    // copy is exactly fishMeshBytes long.
    if (read_table_file(s.fishMeshPath, call.fishMeshBytes, &bytes, &reason) &&
        parse_fish_mesh(bytes.data(), bytes.size(), h.width, h.height, &mesh, &reason)) {
      std::copy(mesh.begin(), mesh.end(), call.fishMesh);
      call.fishMeshLoaded = 1;
    } else {
      report("FISH", s.fishMeshPath, reason);
    }
  }
  if (in_flow(call.pipeline, kModule3dlut) && call.lut3dTables) {
    std::vector<uint16_t> tables;
    if (read_table_file(s.lut3dTablePath, kLut3dFileBytes, &bytes, &reason) &&
        parse_lut3d_tables(bytes.data(), bytes.size(), &tables, &reason)) {
      std::copy(tables.begin(), tables.end(), call.lut3dTables);
      call.lut3dLoaded = 1;
    } else {
      report("3DLUT", s.lut3dTablePath, reason);
    }
  }
}

}  // namespace

int load_geometry_tables(LoaderCall& call) {
  if (!call.regs || !call.image || !call.settings) return 0;
  if (call.frameSet == 0) load_all(call);
  IspRegs& r = *call.regs;
  r.ldch.mesh = call.ldchMapLoaded ? call.ldchMesh : nullptr;
  r.fish.mesh = call.fishMeshLoaded ? call.fishMesh : nullptr;
  r.lut3d.table_first = call.lut3dLoaded ? call.lut3dTables : nullptr;
  // One buffer holds the three tables end to end in file order, so they start at entries 0, 729
  // and 1458.
  r.lut3d.table_second = call.lut3dLoaded ? call.lut3dTables + kLut3dEntries : nullptr;
  r.lut3d.table_third = call.lut3dLoaded ? call.lut3dTables + 2 * kLut3dEntries : nullptr;
  return 0;
}

}  // namespace pipesim
