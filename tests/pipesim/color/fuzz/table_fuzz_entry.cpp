/*
 * Exercises each table parser and its pixel routine on arbitrary bytes, and builds well-formed
 * inputs to start from. The parsers' verdicts and the reason text are ignored and every path
 * returns 0, so a problem shows up as a crash or a sanitizer report. The remap and lookup routines
 * take bare pointers, so fit and frame first build buffers of the length each kind needs. The
 * seeds use the same three-byte header that run_table_fuzz_input decodes.
 */
#include "table_fuzz_entry.h"

#include <string>

#include "pipesim/color/fish.h"
#include "pipesim/color/geometry_tables.h"
#include "pipesim/color/ldch.h"
#include "pipesim/color/lut3d.h"

namespace pipesim_fuzz {

namespace {

// Repeats the input cyclically up to the expected length, or cuts it there. Empty input leaves all
// zeros, and the size test also prevents a modulo by zero.
std::vector<uint8_t> fit(const uint8_t* data, size_t size, size_t expected) {
  std::vector<uint8_t> out(expected, 0);
  for (size_t i = 0; size > 0 && i < expected; ++i) out[i] = data[i % size];
  return out;
}

std::vector<uint16_t> frame(size_t samples) {
  std::vector<uint16_t> f(samples);
  for (size_t i = 0; i < samples; ++i) f[i] = static_cast<uint16_t>((i * 2654435761u) >> 20);
  return f;
}

}  // namespace

int run_table_fuzz_input(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int kind = data[0] % 3;
  const int w = 1 + data[1] % 96, h = 1 + data[2] % 48;
  // Shares its byte with the width: a value of 39 gives w = 40 and lutBits = 10 + 4 = 14, within a
  // range of 10 to 16.
  const int lutBits = 10 + data[1] % 7;
  data += 3;
  size -= 3;
  std::string reason;
  switch (kind) {
    case 0: {
      std::vector<uint8_t> mesh;
      pipesim::parse_fish_mesh(data, size, w, h, &mesh, &reason);
      std::vector<uint8_t> bytes = fit(data, size, pipesim::fish_mesh_bytes(w, h));
      // This table goes to fish_remap without a second parse, so the top bit of the third byte in
      // each group of four is cleared here.
      for (size_t i = 2; i < bytes.size(); i += 4) bytes[i] &= 127;
      // A full plane plus h / 2 rows of the same width, rounded down: 3 x 5 needs 15 + 6 = 21
      // samples.
      const size_t samples = static_cast<size_t>(w) * h + static_cast<size_t>(w) * (h / 2);
      const std::vector<uint16_t> in = frame(samples);
      std::vector<uint16_t> out(samples);
      pipesim::fish_remap(in.data(), out.data(), w, h, bytes.data());
      break;
    }
    case 1: {
      std::vector<uint16_t> map;
      pipesim::parse_ldch_map(data, size, w, h, &map, &reason);
      const std::vector<uint8_t> bytes = fit(data, size, pipesim::ldch_map_file_bytes(w, h));
      // Parses again at the exact file length, as ldch_remap reads its map from this call.
      pipesim::parse_ldch_map(bytes.data(), bytes.size(), w, h, &map, &reason);
      const std::vector<uint16_t> in = frame(3 * static_cast<size_t>(w) * h);
      std::vector<uint16_t> out(in.size());
      pipesim::ldch_remap(in.data(), out.data(), w, h, map.data());
      break;
    }
    default: {
      std::vector<uint16_t> tables;
      pipesim::parse_lut3d_tables(data, size, &tables, &reason);
      const std::vector<uint8_t> bytes = fit(data, size, pipesim::kLut3dFileBytes);
      pipesim::parse_lut3d_tables(bytes.data(), bytes.size(), &tables, &reason);
      const std::vector<uint16_t> in = frame(3 * static_cast<size_t>(w) * h);
      std::vector<uint16_t> out(in.size());
      // The three tables lie back to back, 729 entries each.
      pipesim::lut3d_apply(in.data(), out.data(), w, h, lutBits, tables.data(), tables.data() + 729,
                           tables.data() + 2 * 729);
      break;
    }
  }
  return 0;
}

std::vector<std::vector<uint8_t>> table_fuzz_seeds() {
  std::vector<std::vector<uint8_t>> seeds;
  const int w = 40, h = 20;
  std::vector<pipesim::FishMeshPoint> xs, ys;
  for (int r = 0; r < pipesim::fish_mesh_rows(h); ++r) {
    for (int c = 0; c < pipesim::fish_mesh_columns(w); ++c) {
      xs.push_back({static_cast<uint16_t>(16 * c), 0});
      ys.push_back({static_cast<uint16_t>(8 * r), 0});
    }
  }
  // Size bytes hold the dimension minus one, because the decoder adds one: 39 becomes 40 and 19
  // becomes 20.
  std::vector<uint8_t> fish = {0, w - 1, h - 1};
  const std::vector<uint8_t> mesh = pipesim::encode_fish_mesh(xs, ys);
  fish.insert(fish.end(), mesh.begin(), mesh.end());
  seeds.push_back(fish);
  std::vector<uint16_t> map;
  for (int r = 0; r < pipesim::ldch_map_rows(h); ++r) {
    for (int c = 0; c < pipesim::ldch_map_columns(w); ++c) map.push_back(static_cast<uint16_t>(256 * c));
  }
  std::vector<uint8_t> ldch = {1, w - 1, h - 1};
  const std::vector<uint8_t> mapBytes = pipesim::encode_u16_table(map);
  ldch.insert(ldch.end(), mapBytes.begin(), mapBytes.end());
  seeds.push_back(ldch);
  std::vector<uint16_t> lut(3 * 729);
  for (int t = 0; t < 3; ++t) {
    // Each run of nine entries climbs from 0 to 1024 in steps of 128.
    for (int i = 0; i < 729; ++i) lut[static_cast<size_t>(t) * 729 + i] = static_cast<uint16_t>(128 * (i % 9));
  }
  std::vector<uint8_t> lut3d = {2, w - 1, h - 1};
  const std::vector<uint8_t> lutBytes = pipesim::encode_u16_table(lut);
  lut3d.insert(lut3d.end(), lutBytes.begin(), lutBytes.end());
  seeds.push_back(lut3d);
  return seeds;
}

}  // namespace pipesim_fuzz
