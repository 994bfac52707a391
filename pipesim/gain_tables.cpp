/*
 * Keeps block gain maps in heap buffers, saves them to table files and loads them back in a later
 * run. open_gain_tables sizes and allocates the buffers, then uses the flow flags to choose the
 * table to read and the tables to write. For a frame, read_gain_table_record fills maps from the
 * open input, while write_gain_table and mfnr_write_gain_tables append to the outputs. Buffers and
 * file handles sit in the header's GainBlockState, and open_gain_tables overwrites them without
 * freeing, so gain_release has to run between two inputs.
 */
#include "pipesim/gain_tables.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pipesim/console.h"
#include "pipesim/gain_block.h"
#include "pipesim/output_file.h"
#include "platform/fs_shim.h"

namespace pipesim {

namespace {

constexpr uint8_t kTag[4] = {'g', 'a', 'i', 'n'};

// Rounds up so that a partial block at the edge counts: 100 pixels in windows of 8 give 107 / 8 =
// 13. A window of zero or less gives 0 instead of a division by zero.
int64_t ceil_div(int64_t a, int64_t b) { return b > 0 ? (a + b - 1) / b : 0; }

// Zeroed array of n entries; null when n is not positive.
template <class T>
T* alloc_zeroed(int64_t n) {
  if (n <= 0) return nullptr;
  return static_cast<T*>(checked_calloc(static_cast<size_t>(n), sizeof(T)));
}

void close_file(FILE*& f) {
  if (f) std::fclose(f);
  f = nullptr;
}

// The two tables this input writes.
struct WrittenTables {
  char plain[kRunInfoTextBytes * 2 + 64], mfnr[kRunInfoTextBytes * 2 + 64];
  explicit WrittenTables(const RunInfo& info) { gain_table_paths(info, true, plain, mfnr, sizeof plain); }
};

FILE* open_table(const char* path) {
  FILE* f = std::fopen(path, "wb");
  if (!f) output_failed(nullptr, path);
  return f;
}

// Block sizes are cut to one byte here, so the header check in open_gain_tables casts its own
// sizes the same way before comparing.
void header_bytes(uint8_t (&h)[kGainTableHeaderBytes], int byte4, int byte5) {
  std::memcpy(h, kTag, 4);
  h[4] = static_cast<uint8_t>(byte4);
  h[5] = static_cast<uint8_t>(byte5);
  h[6] = 16;
  h[7] = 12;
  h[8] = 0x13;
  h[9] = 0xF3;
}

// Values per record map: k = 0 plain, 1 MFNR (per map).
int64_t record_values(const ImageHeaderCommon& h, int k) {
  return ceil_div(h.imageWidth, h.gain.win_x[k]) * ceil_div(h.imageHeight, h.gain.win_y[k]);
}

void append_values(const double* map, int64_t count, std::vector<uint8_t>& bytes) {
  for (int64_t i = 0; i < count; ++i) {
    const uint16_t v = gain_to_table_value(map[i]);
    bytes.push_back(static_cast<uint8_t>(v));
    bytes.push_back(static_cast<uint8_t>(v >> 8));
  }
}

// Up to `count` values of a record into a map of `capacity` entries.
void store_values(double* map, int64_t capacity, const uint8_t* bytes, int64_t count, int fracBits) {
  if (!map) return;
  const double scale = std::ldexp(1.0, -fracBits);
  // Stops at the smaller count: a record larger than the map cannot write past its end, and
  // entries beyond a shorter record keep their content.
  for (int64_t i = 0; i < std::min(count, capacity); ++i) {
    const uint16_t v = static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    // With 12 fraction bits, 4096 becomes 1.0 and 65535 stays just under 16. The cap matters when
    // the file has fewer bits: with 8, 65535 would become almost 256.
    map[i] = std::min(v * scale, 16.0);
  }
}

}  // namespace

// Scales by 4096 and rounds to nearest: 1.5 gives 6144, and 16.0 gives 65536, which is held at
// 65535.
uint16_t gain_to_table_value(double gain) {
  const float scaled = static_cast<float>(gain) * 4096.0f;
  const float v = scaled > 0.0f ? std::trunc(scaled + 0.5f) : std::trunc(scaled - 0.5f);
  // The negated comparison sends NaN to 0 along with zero and negative values.
  if (!(v > 0.0f)) return 0;
  return v > 65535.0f ? 65535 : static_cast<uint16_t>(v);
}

void gain_table_paths(const RunInfo& info, bool forWriting, char* plain, char* mfnr, size_t size) {
  char folder[kRunInfoTextBytes + 16];
  if (forWriting) {
    std::snprintf(folder, sizeof folder, "%.*s/gain_table/",
                  static_cast<int>(strnlen(info.outputFolder, kRunInfoTextBytes)), info.outputFolder);
  } else {
    const size_t len = strnlen(info.inputPath, kRunInfoTextBytes);
    // Moves back to just behind the last separator of either kind. For "/a/b.raw" cut ends at 3,
    // so the two characters "/a" are kept and the folder becomes "/a/gain_table/".
    size_t cut = len;
    while (cut > 0 && info.inputPath[cut - 1] != '/' && info.inputPath[cut - 1] != '\\') --cut;
    if (cut == 0) {
      std::snprintf(folder, sizeof folder, "./gain_table/");
    } else {
      std::snprintf(folder, sizeof folder, "%.*s/gain_table/", static_cast<int>(cut - 1), info.inputPath);
    }
  }
  // The bounded searches do not run past a name that fills its field without a terminator.
  // "shot.v2.raw" gives the stem "shot"; a name without a dot is used whole.
  const size_t nameLen = strnlen(info.fileName, kRunInfoTextBytes);
  const char* dot = static_cast<const char*>(std::memchr(info.fileName, '.', nameLen));
  const int stemLen = static_cast<int>(dot ? static_cast<size_t>(dot - info.fileName) : nameLen);
  if (plain) std::snprintf(plain, size, "%s%.*s.gain_table.yuv", folder, stemLen, info.fileName);
  if (mfnr) std::snprintf(mfnr, size, "%s%.*s.gain_table_mfnr.yuv", folder, stemLen, info.fileName);
}

void open_gain_tables(IspImage& image) {
  ImageHeaderCommon& h = image.common;
  GainBlockState& g = h.gain;
  g.map_width = h.width;
  g.map_height = h.height;
  compute_gain_block_counts(g);
  g.ring_write = g.ring_read = 0;
  g.ring_count = g.has_mfnr ? 2 : 1;
  const int64_t b0 = static_cast<int64_t>(g.blocks_x[0]) * g.blocks_y[0];
  for (int r = 0; r < g.ring_count; ++r) g.gain_ring[r] = alloc_zeroed<double>(2 * b0);
  // Map 0 gets no buffer in this loop, because its blocks live in the ring buffers allocated
  // above.
  for (int k = 1; k < kGainMaps; ++k) g.gain_map[k] = alloc_zeroed<double>(gain_map_capacity(g, k));
  const int64_t aligned = static_cast<int64_t>(g.mfnr_aligned_blocks_x) * g.mfnr_aligned_blocks_y;
  g.mfnr_aligned_map[0] = alloc_zeroed<double>(aligned);
  g.mfnr_aligned_map[1] = alloc_zeroed<double>(aligned);
  // Negative sizes count as 0 pixels, for which alloc_zeroed returns null.
  const int64_t pixels = static_cast<int64_t>(std::max(h.width, 0)) * std::max(h.height, 0);
  g.wdr_luma_plane = alloc_zeroed<uint32_t>(pixels);
  g.wdr_gain_plane = alloc_zeroed<uint16_t>(pixels);
  g.gain_cur = g.gain_ring[0];
  g.gain_prev = g.gain_ring[0];

  char plain[kRunInfoTextBytes * 2 + 64], mfnr[kRunInfoTextBytes * 2 + 64];
  if (!g.has_conv422) {
    gain_table_paths(h.runInfo, false, plain, mfnr, sizeof plain);
    // An MFNR flow reads the plain table, which goes into gain_cur; other flows read the MFNR
    // table, which goes into maps 1 and 2.
    g.table_kind = g.has_mfnr ? 0 : 1;
    const char* name = g.table_kind == 0 ? plain : mfnr;
    g.table_frac_bits = 12;
    FILE* f = std::fopen(name, "rb");
    if (f) {
      uint8_t head[kGainTableHeaderBytes];
      const int k = g.table_kind;
      // mfnr_write_gain_tables stores win_x[1] in both size bytes, so the second byte is compared
      // with win_x[1] here too.
      const int want5 = k == 0 ? g.win_y[0] : g.win_x[1];
      const bool ok = std::fread(head, 1, sizeof head, f) == sizeof head &&
                      std::memcmp(head, kTag, 4) == 0 && head[4] == static_cast<uint8_t>(g.win_x[k]) &&
                      head[5] == static_cast<uint8_t>(want5);
      if (ok) {
        // The file's fraction bits are taken only when the last two header bytes match; otherwise
        // 12 stays in force.
        if (head[8] == 0x13 && head[9] == 0xF3) g.table_frac_bits = head[7];
        // An MFNR record holds two maps, a plain record one. With 32 values a map and a skipCount
        // of 3, an MFNR record is 2 * 32 * 2 = 128 bytes and reading starts at 10 + 3 * 128 = 394.
        const int64_t recordBytes = (k + 1) * record_values(h, k) * 2;
        const int64_t skip = std::max(h.runInfo.skipCount, 0);
        if (fseeko(f, static_cast<off_t>(kGainTableHeaderBytes + skip * recordBytes), SEEK_SET) == 0) {
          // From here the state owns the handle and gain_release closes it. After a failed check
          // or seek table_in is still null, and the file is closed below.
          g.table_in = f;
        }
      }
      if (!g.table_in) std::fclose(f);
    }
    console_printf("gain table %s loaded success %d\n", name, g.table_in ? 1 : 0);
    g.mfnr_table_gains = g.gain_en_mfnr == 1 ? 1 : g.table_kind;
  } else {
    g.table_kind = 0;
    g.mfnr_table_gains = g.gain_en_mfnr;
  }

  gain_table_paths(h.runInfo, true, plain, mfnr, sizeof plain);
  {
    // Made whatever the flow; only the tables themselves depend on CONV422 and MFNR.
    char folder[kRunInfoTextBytes + 16];
    std::snprintf(folder, sizeof folder, "%.*s/gain_table",
                  static_cast<int>(strnlen(h.runInfo.outputFolder, kRunInfoTextBytes)),
                  h.runInfo.outputFolder);
    if (!iq_platform::path_exists(folder)) iq_platform::make_dir(folder);
  }
  if (g.has_conv422) {
    g.table_out = open_table(plain);
    uint8_t head[kGainTableHeaderBytes];
    header_bytes(head, g.win_x[0], g.win_y[0]);
    write_output(g.table_out, plain, head, sizeof head);
  }
  if (g.has_mfnr) g.table_mfnr_out = open_table(mfnr);
  // The plain header is written on opening, but the MFNR header waits for the first record, so an
  // MFNR table without records stays empty.
  g.mfnr_header_written = 0;
}

bool read_gain_table_record(ImageHeaderCommon& h) {
  GainBlockState& g = h.gain;
  if (!g.table_in) return false;
  const int k = g.table_kind;
  const int64_t nt = record_values(h, k);
  if (nt <= 0) return false;
  // The record is read whole before a map is touched, so a truncated one leaves the maps as they
  // were.
  std::vector<uint8_t> record(static_cast<size_t>((k + 1) * nt * 2));
  if (std::fread(record.data(), 1, record.size(), g.table_in) != record.size()) return false;
  if (k == 0) {
    store_values(g.gain_cur, static_cast<int64_t>(g.blocks_x[0]) * g.blocks_y[0], record.data(), nt,
                 g.table_frac_bits);
  } else {
    store_values(g.gain_map[1], gain_map_capacity(g, 1), record.data(), nt, g.table_frac_bits);
    // The second map begins nt values of two bytes each into the record.
    store_values(g.gain_map[2], gain_map_capacity(g, 2), record.data() + 2 * nt, nt, g.table_frac_bits);
  }
  return true;
}

void write_gain_table(ImageHeaderCommon& h) {
  GainBlockState& g = h.gain;
  if (!g.has_conv422 || !g.table_out || !g.gain_cur) return;
  std::vector<uint8_t> bytes;
  append_values(g.gain_cur, static_cast<int64_t>(g.blocks_x[0]) * g.blocks_y[0], bytes);
  const WrittenTables paths(h.runInfo);
  write_output(g.table_out, paths.plain, bytes.data(), bytes.size());
  flush_output(g.table_out, paths.plain);
}

void mfnr_write_gain_tables(ImageHeaderCommon& h, int enabled) {
  GainBlockState& g = h.gain;
  if (!enabled || !g.table_mfnr_out || !g.gain_map[1] || !g.gain_map[2]) return;
  std::vector<uint8_t> bytes;
  if (!g.mfnr_header_written) {
    uint8_t head[kGainTableHeaderBytes];
    header_bytes(head, g.win_x[1], g.win_x[1]);
    bytes.assign(head, head + sizeof head);
    g.mfnr_header_written = 1;
  }
  const int64_t n = static_cast<int64_t>(g.blocks_x[1]) * g.blocks_y[1];
  append_values(g.gain_map[1], n, bytes);
  append_values(g.gain_map[2], n, bytes);
  const WrittenTables paths(h.runInfo);
  write_output(g.table_mfnr_out, paths.mfnr, bytes.data(), bytes.size());
  flush_output(g.table_mfnr_out, paths.mfnr);
}

void gain_release(ImageHeaderCommon& h) {
  GainBlockState& g = h.gain;
  for (double*& r : g.gain_ring) {
    std::free(r);
    r = nullptr;
  }
  for (int k = 0; k < kGainMaps; ++k) {
    std::free(g.gain_map[k]);
    g.gain_map[k] = nullptr;
  }
  for (double*& m : g.mfnr_aligned_map) {
    std::free(m);
    m = nullptr;
  }
  std::free(g.wdr_luma_plane);
  std::free(g.wdr_gain_plane);
  g.wdr_luma_plane = nullptr;
  g.wdr_gain_plane = nullptr;
  // These two point into the ring buffers freed above, so they are cleared and not freed
  // themselves.
  g.gain_cur = g.gain_prev = nullptr;
  close_file(g.table_in);
  // The names are rebuilt from runInfo, which must still describe the input the tables were opened
  // for.
  const WrittenTables paths(h.runInfo);
  for (FILE** out : {&g.table_out, &g.table_mfnr_out}) {
    // The slot is emptied before the close, and its address tells which path belongs to the
    // handle.
    FILE* f = *out;
    *out = nullptr;
    if (f) close_output(f, out == &g.table_out ? paths.plain : paths.mfnr);
  }
}

}  // namespace pipesim
