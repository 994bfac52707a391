/*
 * Builds the per-pixel shading gain map of a frame from seven light tables. read_lsc_tables comes
 * first because it allocates every buffer; select_lsc_tables then mixes the two nearest lights
 * into the shared planes and hands them to lsc_expand_gain_map, which interpolates the grid over
 * the image. apply_lsc_result only passes pointers on, so the next selection overwrites what the
 * registers show. Gains are integers in which 1024 is neutral.
 */
#include "pipesim/params/lsc.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pipesim/console.h"
#include "pipesim/status.h"
#include "pipesim/params/param_values.h"
#include "pipesim/params/table_file.h"
#include "pipesim/row_bands.h"
#include "platform/fs_shim.h"

namespace pipesim {

namespace {

// The format must hold exactly one %s, which takes the text.
int fail(const char* format, const char* text) {
  console_printf(format, text);
  return kStepFailed;
}

}  // namespace

// Only the lowest bit of row and col counts, since a Bayer pattern repeats every two pixels.
// Pattern 3 at row 5, column 2 reads entry 1 * 2 + 0 = 2, which is Gb.
int bayer_channel_index(int pattern, int row, int col) {
  static const int kChannels[4][4] = {{3, 2, 1, 0}, {2, 3, 0, 1}, {1, 0, 3, 2}, {0, 1, 2, 3}};
  if (pattern < 0 || pattern > 3) return 0;
  return kChannels[pattern][(row & 1) * 2 + (col & 1)];
}

// The buffer pointers in set must be null on entry: an early failure leaves them as they were, and
// free_lsc_tables frees whatever they hold. The whole list is read and checked before the first
// table is opened.
int read_lsc_tables(const char* configFolder, const char* listPath, LscTableSet* set, const LscGridPreset& grid,
                    int64_t pixelCount) {
  set->gridW = static_cast<int16_t>(grid.gridX);
  set->gridH = static_cast<int16_t>(grid.gridY);
  set->strength = static_cast<int16_t>(grid.strength);
  FILE* list = open_table_file(listPath);
  if (!list) return fail("open (%s) error\n", listPath);
  char paths[kLscLights][kLscPathBytes] = {};
  for (int i = 0; i < kLscLights; ++i) {
    float r = 0.0f, b = 0.0f;
    char name[kLscPathBytes + 1] = {};
    // The light's own name is not kept; a table name is read at most 256 long
    // so that a longer one shows.
    if (std::fscanf(list, "%*s %f %f %256s\n", &r, &b, name) == EOF) name[0] = '\0';
    // Gains are kept in 1/256 steps to match the frame's gains, so 1.5 becomes 384. A list that
    // ends early leaves both at 0.
    set->lightR[i] = saturate_to_int32(r * 256.0f);
    set->lightB[i] = saturate_to_int32(b * 256.0f);
    // If snprintf has to cut the text, what remains is still longer than kLscPathBytes, so the
    // length check below catches it.
    char path[2 * kLscPathBytes + 2];
    std::snprintf(path, sizeof path, "%s/%s", configFolder, name);
    if (std::strlen(name) >= kLscPathBytes || std::strlen(path) >= kLscPathBytes) {
      std::fclose(list);
      return fail("path too long: %s\n", path);
    }
    iq_platform::to_forward_slashes(path);
    std::memcpy(paths[i], path, std::strlen(path) + 1);
  }
  std::fclose(list);

  // A negative product counts as an empty grid, so the allocations and loops below get a size of
  // 0.
  const int points = std::max(0, set->gridW * set->gridH);
  for (int i = 0; i < kLscLights; ++i) {
    // Zero-filled, so points that a short table does not supply stay 0.
    set->tables[i] = static_cast<int32_t*>(checked_calloc(static_cast<size_t>(points) * 4, sizeof(int32_t)));
    FILE* table = open_table_file(paths[i]);
    if (!table) return fail("open (%s) error\n", paths[i]);
    for (int k = 0; k < points; ++k) {
      int32_t* p = set->tables[i] + 4 * k;
      // The first row without four numbers ends the table without an error.
      if (std::fscanf(table, "%d %d %d %d\n", &p[0], &p[1], &p[2], &p[3]) != 4) break;
    }
    std::fclose(table);
  }
  set->planes = static_cast<int32_t*>(checked_calloc(static_cast<size_t>(points) * 4, sizeof(int32_t)));
  set->gainMap = static_cast<uint16_t*>(checked_calloc(static_cast<size_t>(std::max<int64_t>(pixelCount, 0)) * 2,
                                                       sizeof(uint16_t)));
  return 0;
}

// Needs a set that read_lsc_tables filled successfully, and a width x height that fits its
// gainMap. The result borrows the set's buffers.
void select_lsc_tables(LscTableSet* set, LscResult* result, int32_t r, int32_t b, int width, int height,
                       int pattern) {
  float d[kLscLights];
  for (int i = 0; i < kLscLights; ++i) {
    // Subtracting in 64 bits keeps two far-apart 32-bit gains from overflowing.
    const float dr = static_cast<float>(int64_t{r} - set->lightR[i]);
    const float db = static_cast<float>(int64_t{b} - set->lightB[i]);
    d[i] = std::sqrt(dr * dr + db * db);
  }
  // The strict comparison gives a tie to the lower index; if no distance is below the start value,
  // light 0 stays chosen.
  int p = 0;
  float best = 9999999.0f;
  for (int i = 0; i < kLscLights; ++i) {
    if (d[i] < best) {
      best = d[i];
      p = i;
    }
  }
  // Starts on a light other than p, so the pair differs even when the loop below finds no
  // candidate.
  int q = p == 0 ? 1 : 0;
  best = 9999999.0f;
  for (int i = 0; i < kLscLights; ++i) {
    if (i != p && d[i] < best) {
      best = d[i];
      q = i;
    }
  }
  const float sum = d[p] + d[q];
  // Each light is weighted by the other's distance, so the nearer one counts more: distances 10
  // and 30 give 0.75 and 0.25. Two exact matches would divide by 0, so p takes all.
  const float wP = sum == 0.0f ? 1.0f : d[q] / sum;
  const float wQ = 1.0f - wP;

  const int points = set->gridW * set->gridH;
  const int32_t* tp = set->tables[p];
  const int32_t* tq = set->tables[q];
  for (int k = 0; k < points; ++k) {
    for (int c = 0; c < 4; ++c) {
      const int32_t v = saturate_to_int32(static_cast<float>(tp[4 * k + c]) * wP +
                                          static_cast<float>(tq[4 * k + c]) * wQ + 0.5f);
      // Strength scales the distance from 1024, with 1024 meaning full strength; 1049088 is 1024 *
      // 1024 plus 512 for rounding. A gain of 2048 at strength 512 gives 1573376 >> 10 = 1536.
      const int64_t scaled = ((int64_t{v} - 1024) * set->strength + 1049088) >> 10;
      // The tables interleave the four channels per point, while the output holds one whole plane
      // per channel.
      set->planes[c * points + k] = static_cast<int32_t>(std::clamp<int64_t>(scaled, INT32_MIN, INT32_MAX));
    }
  }
  result->gridW = set->gridW;
  result->gridH = set->gridH;
  result->planes = set->planes;
  result->gainMap = set->gainMap;
  lsc_expand_gain_map(width, height, pattern, result);
}

// On an empty image, a grid under 2 x 2 or a null buffer the map is left untouched.
void lsc_expand_gain_map(int width, int height, int pattern, LscResult* result) {
  const int gw = result->gridW, gh = result->gridH;
  if (width <= 0 || height <= 0 || gw < 2 || gh < 2 || !result->planes || !result->gainMap) return;
  // Images narrower than the grid get one-pixel cells instead of a division by 0.
  const int sx = std::max(width / (gw - 1), 1);
  const int sy = std::max(height / (gh - 1), 1);
  const float invX = 1.0f / static_cast<float>(sx);
  const float invY = 1.0f / static_cast<float>(sy);
  // The last cell takes up the remainder of the division: width 100 with 4 grid columns gives
  // cells of 33, and the last one runs from 66 over 34 pixels.
  const float lastX = 1.0f / static_cast<float>(std::max(width - (gw - 2) * sx, 1));
  const float lastY = 1.0f / static_cast<float>(std::max(height - (gh - 2) * sy, 1));
  const int points = gw * gh;

  // Per column: its cell and the fraction within it.
  std::vector<int> cellX(static_cast<size_t>(width));
  std::vector<float> fracX(static_cast<size_t>(width));
  for (int x = 0; x < width; ++x) {
    // Capped at gw - 2 so that the right-hand neighbour gx + 1 still lies in the grid.
    const int gx = std::min(static_cast<int>(static_cast<float>(x) * invX), gw - 2);
    cellX[static_cast<size_t>(x)] = gx;
    fracX[static_cast<size_t>(x)] = static_cast<float>(x - gx * sx) * (gx == gw - 2 ? lastX : invX);
  }
  // The top and bottom interpolations of a pixel depend only on its column, its
  // grid row and its row's parity: computed once per (grid row, parity) in each
  // band of rows.
  for_row_bands(height, width, 1, [&](int first, int end) {
    // These buffers and the cache key belong to one band, which writes just its own rows of the
    // map.
    std::vector<float> top(static_cast<size_t>(width)), bottom(static_cast<size_t>(width));
    int cachedRow = -1, cachedParity = -1;
    for (int y = first; y < end; ++y) {
      const int gy = std::min(static_cast<int>(static_cast<float>(y) * invY), gh - 2);
      const float fy = static_cast<float>(y - gy * sy) * (gy == gh - 2 ? lastY : invY);
      if (gy != cachedRow || (y & 1) != cachedParity) {
        cachedRow = gy;
        cachedParity = y & 1;
        // One plane for even and one for odd columns, as a Bayer row alternates between two
        // channels.
        const int32_t* planeOf[2];
        for (int parity = 0; parity < 2; ++parity) {
          planeOf[parity] = result->planes + bayer_channel_index(pattern, y, parity) * points;
        }
        for (int x = 0; x < width; ++x) {
          const int gx = cellX[static_cast<size_t>(x)];
          const float fx = fracX[static_cast<size_t>(x)];
          const int32_t* plane = planeOf[x & 1];
          const float tl = static_cast<float>(plane[gy * gw + gx]);
          const float tr = static_cast<float>(plane[gy * gw + gx + 1]);
          const float bl = static_cast<float>(plane[(gy + 1) * gw + gx]);
          const float br = static_cast<float>(plane[(gy + 1) * gw + gx + 1]);
          // Converted to an integer before the vertical step; keeping the fraction here would
          // change the resulting gains.
          top[static_cast<size_t>(x)] = static_cast<float>(saturate_to_int32(tl * (1 - fx) + tr * fx));
          bottom[static_cast<size_t>(x)] = static_cast<float>(saturate_to_int32(bl * (1 - fx) + br * fx));
        }
      }
      const float* t = top.data();
      const float* b = bottom.data();
      uint16_t* out = result->gainMap + static_cast<size_t>(y) * width;
      for (int x = 0; x < width; ++x) {
        int32_t v = saturate_to_int32(t[x] * (1 - fy) + b[x] * fy);
        // Gains below neutral are raised to 1024, so the map does not darken a pixel.
        if (v < 1024) v = 1024;
        out[x] = static_cast<uint16_t>(v);
      }
    }
  });
}

void apply_lsc_result(IspRegs* regs, const LscResult* result) {
  regs->lsc.gridX = result->gridW;
  regs->lsc.gridY = result->gridH;
  regs->lsc.gainPlanes = result->planes;
  regs->lsc.pixelGainPlane = result->gainMap;
}

// Pointers are cleared after freeing, so a second call has nothing left to free. Results and
// registers that borrowed them must no longer be used.
void free_lsc_tables(LscTableSet* set) {
  for (int32_t*& t : set->tables) {
    std::free(t);
    t = nullptr;
  }
  std::free(set->planes);
  std::free(set->gainMap);
  set->planes = nullptr;
  set->gainMap = nullptr;
}

}  // namespace pipesim
