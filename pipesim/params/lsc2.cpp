/*
 * Loads an LSC2 calibration text with its tables and turns them into register gains for a chosen
 * light. read_lsc2_calib parses the calibration text for paths, takes the sector sizes from the
 * first table, then reads the samples of each table. Light i owns tables 2i and 2i + 1;
 * find_nearest_lsc2_light supplies the index with which set_lsc2_regs blends that pair. The gains
 * already in the registers feed the damping, so they carry state from one call to the next.
 */
#include "pipesim/params/lsc2.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "pipesim/raw/lscwalk.h"
#include "pipesim/console.h"
#include "pipesim/params/iso_rules.h"
#include "pipesim/params/param_values.h"
#include "pipesim/params/table_file.h"
#include "pipesim/run.h"
#include "platform/fs_shim.h"

namespace pipesim {

namespace {

// White-space separated tokens of a text.
class Tokens {
 public:
  // A null text counts as empty. Tokens are views into the text, which must outlive them.
  explicit Tokens(const char* text) : p_(text ? text : "") {}
  bool next(std::string_view* token) {
    while (*p_ && std::isspace(static_cast<unsigned char>(*p_))) ++p_;
    if (!*p_) return false;
    const char* start = p_;
    while (*p_ && !std::isspace(static_cast<unsigned char>(*p_))) ++p_;
    *token = std::string_view(start, static_cast<size_t>(p_ - start));
    return true;
  }
  // The next token, or "" at the end.
  std::string take() {
    // Returns a copy because atoi and strtof need a terminated string, which a view does not give.
    // Values missing at the end of the text therefore convert to 0.
    std::string_view t;
    return next(&t) ? std::string(t) : std::string();
  }

 private:
  const char* p_;
};

// The number formed by a token's digits before its first ']' (at most 15
// digits; every other character is skipped), kept within 32 bits.
int32_t digits_before_bracket(std::string_view token) {
  // Fifteen digits stay below 10^15, so the 64-bit sum cannot overflow before it is capped. "[16,"
  // gives 16 and "289];" gives 289; a minus sign is dropped.
  int64_t value = 0;
  int digits = 0;
  for (char c : token) {
    if (c == ']') break;
    if (c >= '0' && c <= '9' && digits < 15) {
      value = value * 10 + (c - '0');
      ++digits;
    }
  }
  return static_cast<int32_t>(std::min<int64_t>(value, INT32_MAX));
}

// A read error ends the loop just as the end of the file does, leaving the text read so far. The
// caller still closes the file.
std::string read_whole(FILE* f) {
  std::string text;
  char buffer[65536];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, got);
  return text;
}

// The position here is the channel index of both samples and the gain registers, so the order must
// not change.
constexpr const char* kSampleNames[4] = {"LSC_SAMPLES_red", "LSC_SAMPLES_greenAtRedLine",
                                         "LSC_SAMPLES_greenAtBlueLine", "LSC_SAMPLES_blue"};

// Adds the half in double: in float, 8388609 + 0.5 would already round to 8388610.
int32_t round_half_up(float v) { return saturate_to_int32(static_cast<double>(v) + 0.5); }

}  // namespace

// Scans for section tags and skips tokens it does not know. Sections may come in any order except
// that //light_num must precede those that list values per light.
void parse_lsc2_calib_text(const char* text, Lsc2Calib* c, const char* configFolder,
                           char paths[kLsc2MaxTables][kLsc2PathBytes]) {
  Tokens tokens(text);
  bool gainVig = false;
  std::string_view t;
  while (tokens.next(&t)) {
    // Fetched anew for each tag, so a section uses the count known when it starts.
    const int n = c->lightCount;
    if (t == "//light_num") {
      // The clamp keeps the per-light loops below inside their arrays.
      c->lightCount = std::clamp(std::atoi(tokens.take().c_str()), 0, kLsc2MaxLights);
    } else if (t == "//rgain-bgain") {
      for (int i = 0; i < n; ++i) {
        const float r = std::strtof(tokens.take().c_str(), nullptr);
        const float b = std::strtof(tokens.take().c_str(), nullptr);
        c->ratioR[i] = saturate_to_int32(r * 256.0f + 0.5f);
        c->ratioB[i] = saturate_to_int32(b * 256.0f + 0.5f);
      }
    } else if (t == "//lightname-path") {
      // Two tables per light, each given as a name and a file: three lights need six pairs.
      for (int j = 0; j < 2 * n; ++j) {
        const std::string name = tokens.take();
        const std::string file = tokens.take();
        // The precision cuts a long name to 254 characters, leaving room for the terminator.
        std::snprintf(c->names[j], kLsc2NameBytes, "%.254s", name.c_str());
        const std::string path = std::string(configFolder ? configFolder : "") + "/" + file;
        // A name or a path too long for its field makes the table unopenable.
        if (name.size() >= static_cast<size_t>(kLsc2NameBytes) || path.size() >= static_cast<size_t>(kLsc2PathBytes)) {
          // read_lsc2_calib takes an empty path as a file that failed to open.
          paths[j][0] = '\0';
        } else {
          std::memcpy(paths[j], path.c_str(), path.size() + 1);
          iq_platform::to_forward_slashes(paths[j]);
        }
      }
    } else if (t == "//gain-vig") {
      gainVig = true;
      for (int i = 0; i < n; ++i) {
        for (int k = 0; k < 4; ++k) c->gainPoints[i][k] = static_cast<float>(std::atof(tokens.take().c_str()));
        for (int k = 0; k < 4; ++k) c->vignetting[i][k] = static_cast<float>(std::atof(tokens.take().c_str()));
      }
    } else if (t == "//lsc2-damp-enable") {
      c->dampEnabled = std::atoi(tokens.take().c_str()) != 0;
    }
  }
  // Without a //gain-vig section each light gets a constant vignetting of 100, whatever the ISO.
  if (!gainVig) {
    for (int i = 0; i < kLsc2MaxLights; ++i) {
      const float points[4] = {1, 2, 4, 6};
      for (int k = 0; k < 4; ++k) {
        c->gainPoints[i][k] = points[k];
        c->vignetting[i][k] = 100.0f;
      }
    }
  }
}

// A table index outside the range, such as -1, stores neither samples nor percentage, but their
// tokens are still consumed.
void parse_lsc2_table_text(const char* text, Lsc2Calib* c, int table, bool sectorSizes) {
  Tokens tokens(text);
  std::string_view t;
  while (tokens.next(&t)) {
    if (sectorSizes && (t == "LSC_SECT_SIZE_X" || t == "LSC_SECT_SIZE_Y")) {
      int32_t* sizes = t == "LSC_SECT_SIZE_X" ? c->sectorWidth : c->sectorHeight;
      if (!tokens.next(&t) || t != "=") continue;
      // The opening bracket may be attached to the first number, as in "[16"; standing alone it
      // would count as one size of 0.
      for (int k = 0; k < kLsc2Sectors && tokens.next(&t); ++k) sizes[k] = digits_before_bracket(t);
    } else if (t == "LSC_Compensation_Percentage") {
      std::string value = tokens.take();
      // The equals sign is optional here, unlike for the sizes and samples.
      if (value == "=") value = tokens.take();
      if (table >= 0 && table < kLsc2MaxTables) c->percentage[table] = static_cast<float>(std::atof(value.c_str()));
    } else {
      int kind = -1;
      for (int k = 0; k < 4; ++k) {
        if (t == kSampleNames[k]) kind = k;
      }
      if (kind < 0) continue;
      if (!tokens.next(&t) || t != "=") continue;
      // For samples the opening bracket must be a token of its own.
      if (!tokens.next(&t) || t != "[") continue;
      int32_t* samples = (table >= 0 && table < kLsc2MaxTables) ? c->samples[table][kind] : nullptr;
      for (int k = 0; k < kLsc2GridPoints && tokens.next(&t); ++k) {
        // The last sample may carry the closing bracket, as in "1024]", so it goes through the
        // digit parser.
        const int32_t v = k == kLsc2GridPoints - 1 ? digits_before_bracket(t) : std::atoi(std::string(t).c_str());
        if (samples) samples[k] = v;
      }
    }
  }
}

// Expects a zeroed calibration: tableRead is only ever set to 1 here, and the sample pointers are
// overwritten without being freed.
void read_lsc2_calib(const char* configFolder, const char* calibPath, Lsc2Calib* c, const Lsc2GridPreset& grid,
                     int width, int height) {
  c->dampEnabled = 0;
  c->gridW = static_cast<int16_t>(grid.gridCols);
  c->gridH = static_cast<int16_t>(grid.gridRows);
  const int64_t pixels = static_cast<int64_t>(std::max(width, 0)) * std::max(height, 0);
  // Allocated before any file is opened, so the buffer exists even when the calibration cannot be
  // read.
  c->gainBuffer = static_cast<uint16_t*>(checked_calloc(static_cast<size_t>(pixels) * 2, sizeof(uint16_t)));

  FILE* f = open_table_file(calibPath);
  if (!f) {
    console_printf("open (%s) error\n", calibPath);
    return;
  }
  const std::string text = read_whole(f);
  std::fclose(f);
  char paths[kLsc2MaxTables][kLsc2PathBytes] = {};
  parse_lsc2_calib_text(text.c_str(), c, configFolder, paths);

  // Sector sizes are common to all the tables, so the first one is read for them alone. If it
  // cannot be opened, no samples are loaded.
  FILE* first = paths[0][0] ? open_table_file(paths[0]) : nullptr;
  if (!first) {
    console_printf("open (%s) error\n", paths[0]);
    return;
  }
  parse_lsc2_table_text(read_whole(first).c_str(), c, -1, true);
  std::fclose(first);

  for (int j = 0; j < 2 * c->lightCount; ++j) {
    for (int k = 0; k < 4; ++k) {
      // Must precede the parsing, which writes straight into these arrays. They are allocated even
      // for a table that then fails to open.
      c->samples[j][k] = static_cast<int32_t*>(checked_calloc(kLsc2GridPoints, sizeof(int32_t)));
    }
    FILE* table = paths[j][0] ? open_table_file(paths[j]) : nullptr;
    if (!table) {
      console_printf("fail to open %s\n", paths[j]);
      // One unreadable table does not stop the others; its tableRead flag stays 0 and disables its
      // light in set_lsc2_regs.
      continue;
    }
    parse_lsc2_table_text(read_whole(table).c_str(), c, j, false);
    std::fclose(table);
    c->tableRead[j] = 1;
  }
}

// Brings the gains to the calibration's 8.8 ratios: r = 300 with gr = 200 gives 1.5 * 256 = 384.
// gr and gb must not be 0 for the ratios to mean anything. Without lights the answer is index 0.
void find_nearest_lsc2_light(int32_t* out, const Lsc2Calib* c, int32_t r, int32_t b, int32_t gr, int32_t gb) {
  const float ratioR = static_cast<float>(r) / static_cast<float>(gr) * 256.0f + 0.5f;
  const float ratioB = static_cast<float>(b) / static_cast<float>(gb) * 256.0f + 0.5f;
  const int32_t R = saturate_to_int32(ratioR), B = saturate_to_int32(ratioB);
  *out = 0;
  float best = 9999999.0f;
  const int n = std::clamp(c->lightCount, 0, kLsc2MaxLights);
  for (int i = 0; i < n; ++i) {
    const float dr = static_cast<float>(int64_t{R} - c->ratioR[i]);
    const float db = static_cast<float>(int64_t{B} - c->ratioB[i]);
    const float d = std::sqrt(dr * dr + db * db);
    // Strict, so that of two equally near lights the first listed wins.
    if (d < best) {
      best = d;
      *out = i;
    }
  }
}

// Sizes and gradients are written in any case, the gains only if both tables of the light were
// read. The index is clamped to the array, not to the number of lights.
void set_lsc2_regs(ImageHeaderCommon* image, IspRegs* regs, const Lsc2Calib* c, int iso, int index,
                   float damping) {
  Lsc2Regs& r = regs->lsc2;
  image->lsc2GainPlane = c->gainBuffer;
  r.gridRows = c->gridH;
  r.gridCols = c->gridW;
  for (int k = 0; k < kLsc2Sectors; ++k) {
    r.sectorWidth[k] = c->sectorWidth[k];
    r.sectorHeight[k] = c->sectorHeight[k];
    r.gradX[k] = lsc_walk::sector_gradient(c->sectorWidth[k], 4095);
    r.gradY[k] = lsc_walk::sector_gradient(c->sectorHeight[k], 4095);
  }
  const int i = std::clamp(index, 0, kLsc2MaxLights - 1);
  const int t0 = 2 * i, t1 = 2 * i + 1;
  // Leaves the gains from an earlier call in place.
  if (!c->tableRead[t0] || !c->tableRead[t1]) return;

  float vig;
  // Gain points are in units of ISO 50, so ISO 200 is looked up at 4.
  interp_clamped(c->gainPoints[i], c->vignetting[i], 4, static_cast<float>(iso / 50.0), &vig);
  const float p0 = c->percentage[t0], p1 = c->percentage[t1];
  float w;
  // w is the share of table t0: 1 where the vignetting equals its percentage, 0 where it equals
  // that of t1. The two branches keep xs in ascending order.
  if (p1 > p0) {
    const float xs[2] = {p0, p1}, ys[2] = {1, 0};
    interp_clamped(xs, ys, 2, vig, &w);
  } else {
    const float xs[2] = {p1, p0}, ys[2] = {0, 1};
    interp_clamped(xs, ys, 2, vig, &w);
  }
  // df is the share of the old gains. A zero first gain is taken as registers not yet filled, so
  // the new values apply at once.
  const float df = (!c->dampEnabled || r.gain[0][0] == 0) ? 0.0f : damping;
  for (int k = 0; k < 4; ++k) {
    const int32_t* a = c->samples[t0][k];
    const int32_t* b = c->samples[t1][k];
    for (int p = 0; p < kLsc2GridPoints; ++p) {
      const int32_t v = round_half_up(static_cast<float>(a[p]) * w + static_cast<float>(b[p]) * (1 - w));
      // With an old gain of 1000, a new one of 1200 and df 0.5 the register becomes 1100. The
      // table blend is rounded first, then the damped value.
      r.gain[k][p] = round_half_up(static_cast<float>(r.gain[k][p]) * df + static_cast<float>(v) * (1 - df));
    }
  }
  if (c->debugLog) {
    append_strategy_line("select %s(%f),%s(%f) df(%f) lsc para:%d,%d;%d,%d;%d,%d;%d,%d\n", c->names[t0],
                         static_cast<double>(w), c->names[t1], static_cast<double>(1 - w), static_cast<double>(df),
                         r.gain[0][0], r.gain[0][1], r.gain[1][0], r.gain[1][1], r.gain[2][0], r.gain[2][1],
                         r.gain[3][0], r.gain[3][1]);
  }
}

// Goes over all table slots, not just those of the lights in use; unused ones must be null.
void free_lsc2_calib(Lsc2Calib* c) {
  std::free(c->gainBuffer);
  c->gainBuffer = nullptr;
  for (auto& table : c->samples) {
    for (int32_t*& s : table) {
      std::free(s);
      s = nullptr;
    }
  }
}

}  // namespace pipesim
