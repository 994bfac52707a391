// MFNR object: set-up, fixed-point formats and records, buffers and release.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pipesim/console.h"
#include "pipesim/frame_helpers.h"
#include "pipesim/nr/mfnr/mfnr.h"

namespace pipesim {

namespace {

// Builds the working state of an MFNR object and takes it down again. mfnr_setup derives counts,
// slot numbers and level geometry from the image header, allocates the long-lived planes, and has
// mfnr_config_ops turn rows of the format table into operation records through fxop_init. The
// per-frame planes are separate: mfnr_alloc_frame_buffers and mfnr_free_frame_buffers share one
// walk over them and pass blocks through a store held by the object. Setup must come first because
// the sizes come from it, and those sizes and counts must not change before mfnr_release_buffers,
// which uses them to find what to free.
struct FormatRow {
  int first, last, I, F, M;
  float hi, lo;
};

// The fixed-point formats; rows with a range share their values.
constexpr FormatRow kFormatRows[] = {
    {0, 0, 6, 6, 0, 63, 31},      {1, 1, 1, 14, 0, 0, 0},       {2, 3, 3, 13, 0, 0, 0},
    {4, 4, 3, 6, 0, 0, 0},        {5, 5, 1, 14, 0, 0, 0},       {6, 7, 3, 13, 0, 0, 0},
    {8, 8, 4, 8, 0, 8, 0.125f},   {9, 9, 5, 6, 0, 0, 0},        {10, 10, 4, 8, 0, 8, 0.125f},
    {11, 12, 5, 6, 0, 16, 0.0625f}, {13, 13, 0, 5, 0, 0, 0},    {14, 14, 10, 23, 8, 0, 0},
    {15, 15, 8, 10, 8, 0, 0},     {16, 17, 3, 6, 0, 0, 0},      {18, 18, 6, 6, 0, 0, 0},
    {19, 19, 3, 6, 0, 0, 0},      {20, 20, 8, 12, 0, 0, 0},     {21, 21, 6, 6, 0, 0, 0},
    {22, 22, 1, 6, 0, 0, 0},      {23, 23, 15, 6, 6, 0, 0},     {24, 24, 6, 6, 0, 63, 0},
    {25, 25, 11, 12, 0, 0, 0},    {26, 26, 3, 6, 0, 0, 0},      {27, 27, 6, 8, 0, 0, 0},
    {28, 28, 3, 8, 0, 63, 0},     {29, 29, 6, 6, 0, 0, 0},      {30, 30, 15, 2, 0, 0, 0},
    {31, 31, 12, 10, 8, 0, 0},    {32, 32, 14, 10, 8, 0, 0},    {33, 33, 16, 10, 8, 0, 0},
    {34, 34, 1, 8, 0, 0, 0},      {35, 35, 5, 8, 0, 0, 0},      {36, 36, 3, 10, 0, 0, 0},
    {37, 37, 9, 8, 0, 0, 0},      {38, 38, 10, 8, 0, 0, 0},     {39, 39, 13, 8, 0, 0, 0},
    {40, 40, 15, 8, 0, 0, 0},     {41, 41, 17, 8, 0, 0, 0},     {42, 42, 19, 8, 0, 0, 0},
    {43, 43, 1, 8, 0, 0, 0},      {44, 44, 1, 9, 0, 0, 0},      {45, 46, 5, 4, 0, 0, 0},
    {47, 47, 4, 4, 0, 0, 0},      {48, 49, 1, 8, 0, 0, 0},      {50, 50, 1, 16, 0, 0, 0},
    {51, 51, 0, 8, 0, 0, 0},      {52, 54, 1, 8, 0, 0, 0},      {55, 55, 5, 8, 0, 0, 0},
    {56, 56, 7, 8, 0, 0, 0},      {57, 57, 9, 8, 0, 0, 0},      {58, 58, 11, 8, 0, 0, 0},
    {59, 59, 3, 8, 0, 0, 0},      {60, 60, 5, 8, 0, 0, 0},      {61, 61, 7, 8, 0, 0, 0},
    {62, 62, 9, 8, 0, 0, 0},      {63, 63, 1, 10, 0, 0, 0},     {64, 64, 5, 12, 0, 0, 0},
    {65, 65, 9, 14, 0, 0, 0},     {66, 66, 13, 16, 0, 0, 0},    {67, 67, 8, 8, 0, 0, 0},
    {68, 69, 4, 4, 0, 0, 0},      {70, 70, 0, 13, 0, 0, 0},     {71, 71, 4, 4, 0, 0, 0},
    {72, 72, 8, 4, 0, 0, 0},      {73, 73, 10, 4, 0, 0, 0},     {74, 74, 12, 4, 0, 0, 0},
    {75, 75, 14, 4, 0, 0, 0},     {76, 76, 6, 4, 0, 0, 0},      {77, 77, 8, 4, 0, 0, 0},
    {78, 78, 10, 4, 0, 0, 0},     {79, 79, 12, 4, 0, 0, 0},     {80, 80, 4, 6, 0, 0, 0},
    {81, 81, 8, 8, 0, 0, 0},      {82, 82, 12, 10, 0, 0, 0},    {83, 83, 16, 12, 0, 0, 0},
    {84, 84, 9, 0, 0, 0, 0},      {85, 85, 10, 8, 0, 0, 0},     {86, 86, 13, 8, 0, 0, 0},
    {87, 87, 8, 0, 0, 0, 0},      {88, 88, 9, 0, 0, 0, 0},      {89, 89, 10, 8, 0, 0, 0},
    {90, 90, 13, 8, 0, 0, 0},     {91, 91, 8, 2, 0, 0, 0},      {92, 92, 11, 2, 0, 0, 0},
    {93, 93, 12, 10, 0, 0, 0},    {94, 94, 17, 10, 0, 0, 0},    {95, 95, 8, 2, 0, 0, 0},
    {96, 96, 8, 0, 0, 0, 0},      {97, 99, 8, 2, 0, 0, 0},      {100, 100, 10, 0, 0, 0, 0},
    {101, 102, 10, 2, 0, 0, 0},   {103, 103, 8, 2, 0, 0, 0},    {104, 105, 8, 4, 0, 0, 0},
    {106, 108, 12, 2, 0, 0, 0},   {109, 114, 8, 2, 0, 0, 0},    {115, 115, 8, 0, 0, 0, 0},
    {116, 121, 8, 2, 0, 0, 0},    {122, 125, 12, 2, 0, 0, 0},   {126, 126, 8, 0, 0, 0, 0},
    {127, 129, 8, 2, 0, 0, 0},    {130, 132, 9, 2, 0, 0, 0},    {133, 133, 9, 0, 0, 0, 0},
    {134, 136, 9, 2, 0, 0, 0},    {137, 139, 10, 2, 0, 0, 0},   {140, 140, 10, 8, 0, 0, 0},
    {141, 143, 10, 10, 0, 0, 0},  {144, 146, 11, 10, 0, 0, 0},  {147, 147, 13, 8, 0, 0, 0},
    {148, 150, 13, 10, 0, 0, 0},  {151, 153, 14, 10, 0, 0, 0},  {154, 154, 8, 0, 0, 0, 0},
    {155, 157, 8, 2, 0, 0, 0},    {158, 160, 9, 2, 0, 0, 0},    {161, 161, 9, 0, 0, 0, 0},
    {162, 164, 9, 2, 0, 0, 0},    {165, 167, 10, 2, 0, 0, 0},   {168, 168, 10, 8, 0, 0, 0},
    {169, 171, 10, 10, 0, 0, 0},  {172, 174, 11, 10, 0, 0, 0},  {175, 175, 13, 8, 0, 0, 0},
    {176, 178, 13, 10, 0, 0, 0},  {179, 181, 14, 10, 0, 0, 0},  {182, 182, 11, 0, 0, 0, 0},
    {183, 185, 11, 2, 0, 0, 0},   {186, 188, 12, 2, 0, 0, 0},   {189, 189, 12, 8, 0, 0, 0},
    {190, 192, 12, 10, 0, 0, 0},  {193, 195, 13, 10, 0, 0, 0},  {196, 196, 17, 8, 0, 0, 0},
    {197, 199, 17, 10, 0, 0, 0},  {200, 202, 18, 10, 0, 0, 0},  {203, 203, 2, 0, 0, 0, 0},
    {204, 204, 4, 0, 0, 0, 0},    {205, 205, 6, 0, 0, 0, 0},    {206, 206, 8, 0, 0, 0, 0},
    {207, 207, 4, 0, 0, 0, 0},    {208, 208, 6, 0, 0, 0, 0},    {209, 209, 8, 0, 0, 0, 0},
    {210, 210, 10, 0, 0, 0, 0},   {211, 211, 1, 32, 0, 0, 0},   {212, 213, 1, 8, 0, 0, 0},
    {214, 214, 1, 32, 0, 0, 0},   {215, 216, 1, 8, 0, 0, 0},
};

// Expands the ranged rows into one entry per format number, so a format can be looked up by plain
// indexing. The row {2, 3, 3, 13, ...} fills entries 2 and 3 alike, with I = 3, F = 13 and T = 16.
struct FormatTable {
  FxFormat rows[kMfnrFormatCount];
  FormatTable() {
    // Clearing first matters beyond unlisted entries: FormatRow has no E column, so E stays 0 from
    // here and T below comes out as I + F.
    std::memset(rows, 0, sizeof rows);
    for (const FormatRow& r : kFormatRows) {
      for (int i = r.first; i <= r.last; ++i) {
        FxFormat& f = rows[i];
        f.index = i;
        f.I = r.I;
        f.F = r.F;
        f.M = r.M;
        f.hi = r.hi;
        f.lo = r.lo;
        f.T = f.I + f.F + f.E;
      }
    }
  }
};

// Allocation attempts left before one is made to fail; 0 turns the injection off. It is a plain
// process-wide counter with no locking, shared by the objects in the process.
int g_failAfter = 0;

float* alloc_floats(int64_t count) { return static_cast<float*>(mfnr_alloc_block(count, sizeof(float))); }

// Takes the pointer by reference so that the owner's copy becomes null. As free accepts null,
// releasing a slot that was not filled, or releasing it twice, does nothing.
template <class T>
void release(T*& p) {
  std::free(p);
  p = nullptr;
}

}  // namespace

// The table is built on the first call and lives until the program ends, so callers may keep the
// pointer.
const FxFormat* mfnr_format_table() {
  static const FormatTable table;
  return table.rows;
}

// n = 1 fails the next attempt and n = 3 lets two through first. Zero or a negative n disables the
// injection, and a new call replaces a count that is still running.
void mfnr_fail_allocation_after(int n) { g_failAfter = n; }

namespace {

// Has a side effect: a call uses up one attempt while the count is running. It returns true once,
// when the count reaches 0, and later attempts then go through, so it must be called exactly once
// per allocation request.
bool injected_failure() { return g_failAfter > 0 && --g_failAfter == 0; }

// Leaves by throwing RunStopped, so the allocators that call it never hand back a null pointer and
// their callers need no check.
[[noreturn]] void allocation_failed() {
  // Nothing after this point could run without the block.
  console_printf("can't not malloc enough memory \n");
  console_printf("can't not malloc enough memory \n");
  throw RunStopped(kExitModuleFailed);
}

// Per-frame planes freed at the end of a frame stay mapped and come back,
// zero-filled, for a request of the same size: clearing pages already touched
// costs far less than faulting in fresh ones. They are kept by the stage's
// object, to its release. Address-sanitizer builds keep nothing, so every plane
// stays watched (kPlanesKept, plane_pool.h).
constexpr bool kKeepFrameBlocks = kPlanesKept;

// A freed plane waiting for reuse. The byte size is the key and must match a request exactly; a
// larger block is not used for a smaller plane.
struct KeptBlock {
  size_t bytes;
  void* data;
};

}  // namespace

// Defined outside the unnamed namespace because the kept_blocks member of vxisp_mfnr points to it.
// It has no destructor that frees the blocks, so drop_kept_frame_blocks must free them before
// deleting it.
struct MfnrKeptBlocks {
  std::vector<KeptBlock> kept;
};

namespace {

// Uses the same rule as mfnr_alloc_block, where a count of zero or less means one element. The two
// must agree, or a kept block would be filed under a size other than its real one: a count of 0
// floats gives 4 bytes in both.
size_t block_bytes(int64_t count, size_t elemSize) { return (count > 0 ? static_cast<size_t>(count) : 1) * elemSize; }

// Returns a zero-filled plane, from the object's store when a block of exactly this size is there
// and from mfnr_alloc_block otherwise. The caller can't tell the two apart by content.
float* frame_floats(vxisp_mfnr& m, int64_t count) {
  const size_t bytes = block_bytes(count, sizeof(float));
  if (kKeepFrameBlocks && m.kept_blocks) {
    std::vector<KeptBlock>& kept = m.kept_blocks->kept;
    // Searches from the newest block to the oldest. The test decrements i before the body runs,
    // which lets an unsigned index reach 0 and stop without wrapping into a valid pass.
    for (size_t i = kept.size(); i-- > 0;) {
      if (kept[i].bytes != bytes) continue;
      void* data = kept[i].data;
      // The block leaves the store before anything can throw. Were it still listed when freed
      // below, drop_kept_frame_blocks would free it a second time.
      kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(i));
      // Reuse counts as an allocation attempt too, so the failure count advances by one per
      // request whether or not a kept block was found.
      if (injected_failure()) {
        std::free(data);
        allocation_failed();
      }
      // A kept block still holds the previous frame's samples; clearing it gives the same contents
      // as calloc on the other path.
      std::memset(data, 0, bytes);
      return static_cast<float*>(data);
    }
  }
  return static_cast<float*>(mfnr_alloc_block(count, sizeof(float)));
}

// Takes over the plane and nulls the caller's pointer. The count must be the one the plane was
// requested with, because its size is computed again here rather than read from the block.
void keep_frame_floats(vxisp_mfnr& m, float*& p, int64_t count) {
  if (!p) return;
  if (kKeepFrameBlocks) {
    // The store is created when the first plane is handed back, so until then frame_floats finds
    // no store and allocates directly.
    if (!m.kept_blocks) m.kept_blocks = new MfnrKeptBlocks;
    m.kept_blocks->kept.push_back({block_bytes(count, sizeof(float)), p});
  } else {
    std::free(p);
  }
  p = nullptr;
}

// Frees the waiting blocks and then the store itself. Planes still in use are not in the store, so
// they have to be handed back before this call.
void drop_kept_frame_blocks(vxisp_mfnr& m) {
  if (!m.kept_blocks) return;
  for (const KeptBlock& b : m.kept_blocks->kept) std::free(b.data);
  delete m.kept_blocks;
  m.kept_blocks = nullptr;
}

// Every per-frame plane with its size in floats.
template <class Visit>
void for_each_frame_buffer(vxisp_mfnr& m, Visit&& visit) {
  // Before setup, or after release, there are no reference states, and the walk skips them.
  // Allocation and freeing both use this walk, so a plane added here is covered by both; the
  // counts and sizes it reads must be equal at the two calls.
  if (m.ref_states) {
    for (int r = 0; r < m.ref_count; ++r) {
      MfnrRefState& st = m.ref_states[r];
      for (int l = 0; l < 4; ++l) {
        for (int b = 0; b < 2; ++b) {
          visit(st.diff_y[l][b], m.plane_size_y[l]);
          visit(st.diff_uv_a[l][b], m.plane_size_uv[l]);
          visit(st.diff_uv_b[l][b], m.plane_size_uv[l]);
          visit(st.diff_uv_c[l][b], m.plane_size_uv[l]);
        }
        // The floor planes have the level 0 tile buffer size at all four levels, not the size of
        // their own level.
        visit(st.floor_y[l], m.tile_buf_size_y[0]);
        visit(st.floor_uv[l], m.tile_buf_size_uv[0]);
      }
    }
  }
  visit(m.work_y_a, m.plane_size_y[0]);
  visit(m.work_y_b, m.plane_size_y[0]);
  // mfnr_setup makes slot_count 2 or 3, so the cap of 3 leaves out no slot.
  for (int s = 0; s < std::min(m.slot_count, 3); ++s) visit(m.work_uv[s], m.plane_size_uv[0]);
  for (int l = 0; l < 4; ++l) {
    visit(m.noise_lut_y[l], m.tile_buf_size_y[0]);
    visit(m.band_gain_y[l], m.plane_size_y[l]);
  }
}

}  // namespace

// Returns zero-filled memory or does not return. The zero fill is relied on: plane pointers inside
// new records start out null, which lets the release code pass over planes that were not
// allocated. An injected failure skips calloc, so nothing leaks on that path.
void* mfnr_alloc_block(int64_t count, size_t elemSize) {
  void* p = injected_failure() ? nullptr : std::calloc(count > 0 ? static_cast<size_t>(count) : 1, elemSize);
  if (!p) allocation_failed();
  return p;
}

// Describes symmetric 3x3 and 5x5 windows by their distinct coefficients. The index tables map a
// cell to its coefficient, pos names the first cell using it, and mult counts the cells that share
// it. In the 5x5 case coefficient 1 is first seen at cell 1 and used by 8 cells. The mult entries
// must add up to the window size: 4+4+1 = 9 and 4+8+4+4+4+1 = 25.
void mfnr_init_tables(vxisp_mfnr& m) {
  static const int32_t index3[9] = {0, 1, 0, 1, 2, 1, 0, 1, 0};
  static const int32_t index5[25] = {0, 1, 2, 1, 0, 1, 3, 4, 3, 1, 2, 4, 5, 4, 2, 1, 3, 4, 3, 1, 0, 1, 2, 1, 0};
  static const int32_t pos3[3] = {0, 1, 4}, pos5[6] = {0, 1, 2, 6, 7, 12};
  static const int32_t mult3[3] = {4, 4, 1}, mult5[6] = {4, 8, 4, 4, 4, 1};
  m.sym3_count = 3;
  m.sym5_count = 6;
  std::memcpy(m.sym3_index, index3, sizeof index3);
  std::memcpy(m.sym5_index, index5, sizeof index5);
  std::memcpy(m.sym3_pos, pos3, sizeof pos3);
  std::memcpy(m.sym5_pos, pos5, sizeof pos5);
  std::memcpy(m.sym3_mult, mult3, sizeof mult3);
  std::memcpy(m.sym5_mult, mult5, sizeof mult5);
}

void mfnr_gauss_kernel(float* out, int r, int sigma, int mode) {
  const float c = static_cast<float>(2 * sigma * sigma);
  // A rounded float base passed to pow; std::exp in its place could change the low bits of the
  // weights.
  const float base = 2.7182817f;
  if (mode == 2) {
    const int n = 2 * r + 1;
    float sum = 0.0f;
    for (int i = -r; i <= r; ++i) {
      for (int j = -r; j <= r; ++j) {
        const float v = std::pow(base, -static_cast<float>(i * i + j * j) / c);
        out[(i + r) * n + (j + r)] = v;
        sum += v;
      }
    }
    // Dividing by the sum makes the weights add up to 1, apart from rounding, so filtering keeps
    // the level of a flat area.
    for (int k = 0; k < n * n; ++k) out[k] /= sum;
  } else if (mode == 1) {
    float sum = 0.0f;
    for (int i = -r; i <= r; ++i) {
      out[i + r] = std::pow(base, -static_cast<float>(i * i) / c);
      sum += out[i + r];
    }
    for (int k = 0; k < 2 * r + 1; ++k) out[k] /= sum;
  }
}

// Derives what a kernel needs from format numbers alone: input scales, the width of the raw
// result, the rounding shift, and the limits of the output. An input of -1 means absent; out must
// be a valid format number because its row is read without a check. The record is cleared first,
// so a field set by hand must be set after this call.
void fxop_init(FxOp& op, const FxFormat* formats, int in0, int in1, int in2, int in3, int out, int kind,
               int enabled) {
  std::memset(&op, 0, sizeof op);
  // Four inputs are handled when both in2 and in3 are given. Otherwise two are, and a one-input
  // record skips its second input by the -1 test in the loops below.
  const int n = (in2 != -1 && in3 != -1) ? 4 : 2;
  const FxFormat& fo = formats[out];
  op.in_format[0] = in0;
  op.in_format[1] = in1;
  op.in_format[2] = in2;
  op.in_format[3] = in3;
  op.out_format = out;
  op.op_type = kind;
  op.enabled = enabled;
  op.out_hi = static_cast<int64_t>(fo.hi);
  op.out_lo = static_cast<int64_t>(fo.lo);
  op.out_int = fo.I;
  op.out_frac = fo.F + fo.E;
  // A non-zero M replaces I + F as the width: format 14 counts as 8 here although I + F is 33.
  op.out_width = fo.M != 0 ? fo.M : fo.I + fo.F;
  for (int k = 0; k < n; ++k) {
    if (op.in_format[k] < 0) continue;
    const FxFormat& f = formats[op.in_format[k]];
    op.in_total[k] = f.T;
    op.in_frac[k] = f.F + f.E;
    op.in_mant[k] = f.M != 0 ? f.M : f.I + f.F;
    op.in_int[k] = f.I;
  }
  op.max_in_frac = 0;
  // Running over all four entries is harmless for shorter records, because absent inputs still
  // hold 0 from the clearing.
  for (int k = 0; k < 4; ++k) op.max_in_frac = std::max(op.max_in_frac, op.in_frac[k]);
  for (int k = 0; k < n; ++k) {
    if (op.in_format[k] < 0) continue;
    int a = op.in_frac[k];
    // Kinds 5 to 8 work on operands that share a binary point, so both are scaled to the finer
    // fraction. Record 504 takes formats 96 (8.0) and 109 (8.2): both get 2 fraction bits and a
    // scale of 4.
    if (kind >= 5 && kind <= 8) a = op.max_in_frac;
    // Kind 10 adds two products, so input 0 is matched with input 2 and input 1 with input 3.
    // Fractions 8, 2, 6, 4 become 8, 4, 8, 4, and both products then carry 12 fraction bits.
    if (kind == 10) a = std::max(op.in_frac[k], op.in_frac[(k + 2) % n]);
    op.in_aligned_frac[k] = a;
    op.in_scale[k] = static_cast<int32_t>(int64_t{1} << a);
    // The 64-bit scale is needed for format 211, whose 32 fraction bits give 2^32, more than the
    // 32-bit field can hold.
    op.in_scale64[k] = int64_t{1} << a;
  }
  const int* t = op.in_total;
  const int* i = op.in_int;
  const int* f = op.in_frac;
  // Width of the exact result before rounding. The plain values follow the operands, while the Ext
  // ones add the growth the operation can cause; the growth in integer bits decides on saturation
  // and the total decides on the integer type.
  int kInt, kFrac, kTotal, kIntExt, kTotalExt;
  switch (kind) {
    case 5:
    // The result takes no more bits than the wider operand, so the Ext widths equal the plain
    // ones.
    case 6:
      kInt = kIntExt = std::max(i[0], i[1]);
      kFrac = std::max(f[0], f[1]);
      kTotal = kTotalExt = std::max(t[0], t[1]);
      break;
    case 7:
    // One more integer bit makes room for the carry of two operands.
    case 8:
      kInt = std::max(i[0], i[1]);
      kIntExt = kInt + 1;
      kFrac = std::max(f[0], f[1]);
      kTotal = std::max(t[0], t[1]);
      kTotalExt = kTotal + 1;
      break;
    // Integer and fraction bits of a product add up. Record 1 multiplies two 4.4 values: 8 integer
    // and 8 fraction bits, kTotal 8 for the operands and kTotalExt 16 for the product.
    case 9:
      kInt = kIntExt = i[0] + i[1];
      kFrac = f[0] + f[1];
      kTotal = std::max(t[0], t[1]);
      kTotalExt = t[0] + t[1];
      break;
    case 10:
    // The wider of the two input pairs sets the size, and kind 10 gets a carry bit for its sum.
    // Kind 11 is also used with two inputs; the absent pair counts as 0 bits and the first pair
    // decides.
    case 11:
      kInt = std::max(i[0] + i[1], i[2] + i[3]);
      kIntExt = kind == 10 ? kInt + 1 : kInt;
      kFrac = std::max(f[0] + f[1], f[2] + f[3]);
      kTotal = std::max(std::max(t[0], t[1]), std::max(t[2], t[3]));
      kTotalExt = std::max(t[0] + t[1], t[2] + t[3]) + 1;
      break;
    default:  // 0..4, 12, 13
      kInt = kIntExt = i[0];
      kFrac = f[0];
      kTotal = kTotalExt = t[0];
      break;
  }
  // Number of fraction bits to drop. Record 480 multiplies two 1.8 values into 1.8: 16 - 8 = 8, so
  // the rounding term is 128, the mask is -256 and the result scale is 256.
  const int s = kFrac - op.out_frac;
  if (s > 0) {
    op.mul_shift = s;
    op.mul_round = static_cast<int32_t>(int64_t{1} << (s - 1));
    op.mul_round64 = int64_t{1} << (s - 1);
    op.mul_mask = static_cast<int32_t>(-(int64_t{1} << s));
    op.mul_mask64 = -(int64_t{1} << s);
    op.res_scale64 = int64_t{1} << op.out_frac;
    op.res_frac = op.out_frac;
  } else {
    // The output has at least as many fraction bits as the exact result, so nothing is rounded,
    // and a mask of -1 keeps all bits. The result stays on its own scale: record 436 has 12
    // fraction bits against 14 in the output, and res_frac is 12.
    op.mul_shift = 0;
    op.mul_round = 0;
    op.mul_round64 = 0;
    op.mul_mask = -1;
    op.mul_mask64 = -1;
    op.res_scale64 = int64_t{1} << kFrac;
    op.res_frac = kFrac;
  }
  op.res_scale = static_cast<int32_t>(op.res_scale64);
  // The flags mark when 32-bit and then 64-bit arithmetic runs out: int32 holds 31 magnitude bits
  // and int64 holds 63. The operand width sets wide, the grown width sets the other two.
  op.wide = kTotal >= 32;
  op.wide_ext = kTotalExt >= 32;
  op.wide128 = kTotalExt >= 64;
  op.op_frac = kFrac;
  op.op_int = kInt;
  op.kind_int_ext = kIntExt;
  op.ready = 1;
  // Clamping is asked for just when the grown result has more integer bits than the output. Record
  // 480 can reach 2 integer bits against 1 and saturates; record 1 has 8 against 8 and does not.
  op.saturate = kIntExt > op.out_int ? 1 : 0;
  // Largest value of the output format, one step below 2^out_int. For a 1.8 output it is 511/256 =
  // 1.99609375. The subtraction is exact in float for widths up to 24 bits.
  op.out_max = static_cast<float>(std::ldexp(1.0f, op.out_frac + op.out_int) - 1.0f) /
               std::ldexp(1.0f, op.out_frac);
  op.res_inv = 1.0 / static_cast<double>(op.res_scale64);
  // The same maximum counted in steps of input 0, so an input code can be compared before
  // conversion. Record 6 goes from 9.8 to 4.4: 255 * 2^4 = 4080, and 4080/256 = 15.9375 = 255/16.
  const float limit = (std::ldexp(1.0f, op.out_int + op.out_frac) - 1.0f) * std::ldexp(1.0f, op.in_frac[0] - op.out_frac);
  op.sat_limit = static_cast<int64_t>(limit);
}

// Fills the operation records by fixed index. The index is the link to the kernels that use a
// record, so renumbering one means changing its users as well. Index gaps such as 457 and 461 are
// left as they were. The accumulating pattern recurs throughout: a kind 7 record adds into a wider
// format, and a kind 2 record converts the total back.
void mfnr_config_ops(vxisp_mfnr& m) {
  m.fixed_point_mode = 1;
  const FxFormat* fmt = mfnr_format_table();
  auto set = [&](int index, int in0, int in1, int in2, int in3, int out, int kind) {
    fxop_init(m.ops[index], fmt, in0, in1, in2, in3, out, kind, 1);
  };
  auto set2 = [&](int index, int in0, int in1, int out, int kind) { set(index, in0, in1, -1, -1, out, kind); };
  auto set1 = [&](int index, int in0, int out, int kind) { set(index, in0, -1, -1, -1, out, kind); };
  set1(0, 71, 71, 1);
  set2(1, 71, 71, 67, 9);
  set2(2, 68, 68, 67, 9);
  set2(3, 47, 47, 37, 9);
  set1(4, 52, 54, 1);
  set1(5, 52, 53, 1);
  set1(6, 37, 68, 13);
  set1(7, 37, 68, 13);
  for (int l = 0; l < 4; ++l) {
    set2(8 + 2 * l, 28, 35, 35, 7);
    set1(9 + 2 * l, 35, 28, 2);
    set2(16 + 2 * l, 96 + l, 100 + l, 100 + l, 7);
    set1(17 + 2 * l, 100 + l, 97 + l, 2);
    set2(24 + 2 * l, 68, 78 - l, 78 - l, 7);
    set1(25 + 2 * l, 78 - l, 82 - l, 2);
    set2(32 + 2 * l, 47, 78 - l, 78 - l, 7);
    set1(33 + 2 * l, 78 - l, 47, 2);
    set2(40 + 2 * l, 52, 61 - l, 61 - l, 7);
    set1(41 + 2 * l, 61 - l, 65 - l, 2);
    for (int s = 0; s < 4; ++s) {
      const int a = 207 + s;
      // Three consecutive records: the sum of two products that share the format a, the
      // accumulation of such sums in acc, and the conversion of the total to result.
      auto triple = [&](int base, int x, int y, int acc, int result) {
        set(base, a, x, a, y, acc, 10);
        set2(base + 1, acc, acc, acc, 7);
        set1(base + 2, acc, result, 2);
      };
      // Each of these five calls owns 48 records: 12 per level and 3 per s. Level 1 with s = 2 in
      // the first block gives 48 + 12 + 6 = 66, so records 66 to 68. The last block ends at 287,
      // just before the next loop starts at 288.
      triple(48 + 12 * l + 3 * s, 97 + l, 97 + l, 106 + l, 109 + l);
      triple(96 + 12 * l + 3 * s, 116 + l, 116 + l, 122 + l, 114 + l);
      triple(144 + 12 * l + 3 * s, 47, s == 3 ? 46 : 45, 39 + s, 47);
      triple(192 + 12 * l + 3 * s, 52, 52, 55 + s, 52);
      triple(240 + 12 * l + 3 * s, 68, 68, 72 + s, 68);
    }
  }
  for (int s = 0; s < 4; ++s) {
    set(288 + 3 * s, 207 + s, 30, 207 + s, 30, 31 + s, 10);
    set2(289 + 3 * s, 31 + s, 31 + s, 31 + s, 7);
    set1(290 + 3 * s, 31 + s, 30, 2);
  }
  for (int l = 0; l < 4; ++l) {
    set2(300 + 2 * l, 96 + l, 96 + l, 126 + l, 8);
    set2(301 + 2 * l, 112 + l, 112 + l, 130 + l, 8);
    set1(308 + 2 * l, 126 + l, 126 + l, 3);
    set1(309 + 2 * l, 130 + l, 130 + l, 3);
    // Ten records per level, 316 to 355, in two halves of five; the second half repeats the
    // sequence with the formats that belong to 130 + l.
    const int c = 316 + 10 * l;
    set2(c, 126 + l, 182 + l, 182 + l, 7);
    set2(c + 1, 215, 182 + l, 189 + l, 9);
    set2(c + 2, 189 + l, 196 + l, 196 + l, 7);
    set1(c + 3, 196 + l, 15, 1);
    set1(c + 4, 214, 215, 1);
    set2(c + 5, 130 + l, 186 + l, 186 + l, 7);
    set2(c + 6, 215, 186 + l, 193 + l, 9);
    set2(c + 7, 193 + l, 200 + l, 200 + l, 7);
    set1(c + 8, 200 + l, 15, 1);
    set1(c + 9, 214, 215, 1);
    for (int half = 0; half < 2; ++half) {
      // Twenty records per level, ten per half, filling 356 to 435 without overlap.
      const int base = 356 + 20 * l + 10 * half;
      const int o = half * 4;  // 126 -> 130, 133 -> 137, ...
      set2(base, 126 + o + l, 133 + o + l, 133 + o + l, 7);
      set2(base + 1, 215, 133 + o + l, 140 + o + l, 9);
      set2(base + 2, 140 + o + l, 147 + o + l, 147 + o + l, 7);
      set1(base + 3, 147 + o + l, 154 + o + l, 1);
      set1(base + 4, 214, 215, 1);
      set2(base + 5, 154 + o + l, 161 + o + l, 161 + o + l, 7);
      set2(base + 6, 215, 161 + o + l, 168 + o + l, 9);
      set2(base + 7, 168 + o + l, 175 + o + l, 175 + o + l, 7);
      set1(base + 8, 175 + o + l, 15, 1);
      set1(base + 9, 214, 215, 1);
    }
  }
  set2(436, 0, 0, 1, 9);
  set2(437, 1, 0, 1, 9);
  // Start formats of three groups of five records, 438 to 452. A group depends on b, b + 1 and b +
  // 2 being neighbouring rows of the format table. The middle group runs through 84, 85 and 86 and
  // ends in 87, the format in which the last group begins.
  const int chain[3][2] = {{91, 92}, {91, 84}, {87, 88}};
  for (int g = 0; g < 3; ++g) {
    const int base = 438 + 5 * g;
    const int a = chain[g][0], b = chain[g][1];
    set2(base, a, b, b, 7);
    set2(base + 1, 212, b, b + 1, 9);
    set2(base + 2, b + 1, b + 2, b + 2, 7);
    set1(base + 3, b + 2, g == 1 ? 87 : 95, 1);
    set1(base + 4, 211, 212, 1);
  }
  set2(454, 8, 4, 11, 9);
  set2(455, 8, 4, 11, 11);
  set2(456, 4, 8, 11, 11);
  set2(458, 15, 0, 23, 9);
  set2(459, 15, 14, 23, 11);
  // Has to follow the set2 call for 459, because fxop_init clears the whole record.
  m.ops[459].div_mode = 1;
  set2(460, 23, 23, 23, 5);
  set1(462, 23, 24, 4);
  set2(463, 19, 26, 26, 5);
  set2(465, 26, 19, 26, 8);
  set2(466, 26, 17, 22, 9);
  set2(468, 23, 23, 23, 5);
  set2(469, 23, 11, 25, 9);
  set1(470, 25, 26, 4);
  set2(471, 26, 26, 27, 9);
  set1(472, 27, 28, 4);
  set(473, 22, 27, 22, 27, 28, 10);
  set1(474, 28, 34, 12);
  set2(475, 37, 37, 38, 7);
  set2(476, 37, 38, 43, 11);
  set1(477, 43, 43, 2);
  set2(478, 43, 43, 43, 5);
  set2(479, 43, 34, 34, 9);
  set2(480, 43, 48, 48, 9);
  set2(482, 48, 48, 48, 7);
  set(483, 34, 48, 34, 48, 48, 10);
  set2(484, 34, 34, 34, 8);
  set2(485, 48, 48, 48, 11);
  set2(486, 48, 48, 48, 5);
  set2(487, 48, 48, 50, 9);
  set(488, 50, 37, 50, 37, 37, 10);
  set2(490, 34, 34, 48, 11);
  for (int r = 0; r < 2; ++r) {
    for (int l = 0; l < 4; ++l) {
      // Level 3 can't follow the pattern: 119 + 3 is format 122, a 12.2 format, whereas 118 is 8.2
      // like those of the lower levels.
      if (l < 3) set(492 + 4 * r + l, 48, 119 + l, 48, 112 + l, 119 + l, 10);
      else set(492 + 4 * r + l, 48, 118, 48, 112, 118, 10);
    }
    // Does not depend on r, so the second pass writes the same four records again with the same
    // values.
    for (int l = 0; l < 4; ++l) set2(500 + l, 115 + l, 119 + l, 115 + l, 7);
  }
  for (int l = 0; l < 4; ++l) {
    set2(504 + l, 96 + l, 109 + l, 112 + l, 8);
    // These kind 0 records have the same format on both sides. The shift is therefore 0, no
    // fraction bits are lost and the saturate flag stays off.
    set1(508 + 2 * l, 96 + l, 96 + l, 0);
    set1(509 + 2 * l, 112 + l, 112 + l, 0);
    set1(516 + 2 * l, 96 + l, 96 + l, 0);
    set1(517 + 2 * l, 112 + l, 112 + l, 0);
    set1(524 + 2 * l, 109 + l, 109 + l, 0);
    set1(525 + 2 * l, 112 + l, 112 + l, 0);
    set1(532 + 2 * l, 115 + l, 115 + l, 0);
    set1(533 + 2 * l, 119 + l, 119 + l, 0);
  }
  set1(540, 37, 37, 0);
  set1(541, 47, 47, 0);
  set2(542, 68, 68, 68, 0);
  set1(544, 51, 51, 0);
  set1(545, 51, 51, 0);
  set1(546, 0, 0, 0);
  for (int l = 0; l < 4; ++l) {
    set1(547 + 2 * l, 11, 11, 0);
    set1(548 + 2 * l, 11, 11, 0);
    set1(555 + 2 * l, 11, 11, 0);
    set1(556 + 2 * l, 11, 11, 0);
    set1(563 + 2 * l, 23, 23, 0);
    set1(564 + 2 * l, 23, 23, 0);
    set1(571 + l, 27, 27, 0);
    set1(575 + l, 34, 34, 0);
    set1(580 + 2 * l, 115 + l, 115 + l, 0);
    set1(581 + 2 * l, 119 + l, 119 + l, 0);
  }
  set1(579, 48, 48, 0);
  // Each entry is record, format, kind; the format serves as both input and output.
  const int tail[14][3] = {{588, 2, 1},  {589, 3, 1},   {590, 67, 1},  {591, 69, 13}, {592, 70, 13},
                           {593, 16, 1}, {594, 4, 1},   {595, 0, 1},   {596, 215, 1}, {597, 8, 1},
                           {598, 9, 1},  {599, 13, 1},  {600, 1, 1},   {601, 212, 1}};
  for (const auto& t : tail) set1(t[0], t[1], t[1], t[2]);
}

// Expects m.hdr to be filled and the rest of m to be zeroed, since some members are read or later
// released without being set here. The order matters: reference count, then slot numbers, then
// level geometry, then the buffers sized from them.
void mfnr_setup(vxisp_mfnr& m) {
  const ImageHeaderCommon& h = m.hdr;
  mfnr_init_tables(m);
  m.band_count = 2;
  m.band_gauss = 0;
  m.band_laplace = 1;
  m.lvl_y = 4;
  m.lvl_uv = 3;
  m.lvl_max = 4;
  m.exp_base = 2.7182817f;
  m.uv_full_height = 1;
  const int32_t bases[6] = {3, 0, 3, 2, 0, 2};
  std::memcpy(m.shift_base, bases, sizeof bases);
  const float ln2 = std::log(2.0f);
  // Whole part of the base 2 logarithm of the window size: 16 gives 4, and 20 gives 4 as well. The
  // size must be positive, as the logarithm of 0 has no integer value.
  m.gain_win_shift_x = static_cast<int32_t>(std::log(static_cast<float>(h.gain.win_x[0])) / ln2);
  m.gain_win_shift_y = static_cast<int32_t>(std::log(static_cast<float>(h.gain.win_y[0])) / ln2);
  m.back_ref_num = h.mfnrRegs.back_ref_num;
  // The clamp comes before the slot and reference counts are derived, so they stay within two
  // references: -1 becomes 0 and 5 becomes 1.
  if (m.back_ref_num < 0 || m.back_ref_num > 1) {
    // Two references at most: records, reference states and ring roles.
    const int used = m.back_ref_num < 0 ? 0 : 1;
    sim_log(TR_ERROR, "sw_mfnr_back_ref_num %d is not supported, using %d", m.back_ref_num, used);
    m.back_ref_num = used;
  }
  // The mask removes bits 12 to 19, so those bits of the format word have no influence on the
  // match.
  m.yuv422_input = (h.outFormatWord & 0xfff00fffu) == 0x10000241u ? 1 : 0;

  for (int l = 0; l < 4; ++l) {
    m.gain_lvl_shift[0][l][0] = l - m.gain_win_shift_x;
    m.gain_lvl_shift[0][l][1] = l - m.gain_win_shift_y;
    m.gain_lvl_shift[1][l][0] = l - (m.gain_win_shift_x - 1);
    // Chroma has half the columns, which takes 1 off the horizontal shift above, but keeps its
    // full rows: uv_full_height cancels the 1 here. With a 16x16 window, level 0 gets -4 and -4
    // for luma, -3 and -4 for chroma.
    m.gain_lvl_shift[1][l][1] = l - (m.uv_full_height + m.gain_win_shift_y - 1);
  }
  for (int plane = 0; plane < 2; ++plane) {
    const int* b = &m.shift_base[plane * 3];
    for (int band = 0; band < 2; ++band) {
      // Band 0 uses the same base twice, so its difference is 0. Band 1 gives 3 - 0 = 3 for luma
      // and 2 - 0 = 2 for chroma, and the vertical chroma entry is one higher, 3, because chroma
      // keeps its full height.
      const int high = band == 0 ? b[0] : b[2];
      const int low = band == 0 ? b[0] : b[1];
      m.shift_pair[plane][band][0] = high - low;
      m.shift_pair[plane][band][1] = high - low + (plane == 1 ? m.uv_full_height : 0);
      for (int l = 0; l < 4; ++l) {
        m.shift_lvl[plane][band][l][0] = (plane == 0 ? 3 : 2) - l;
        m.shift_lvl[plane][band][l][1] = 3 - l;
      }
    }
  }

  for (int k = 0; k < 3; ++k) {
    m.gain_grid[k][0] = h.gain.blocks_x[k];
    m.gain_grid[k][1] = h.gain.blocks_y[k];
  }
  m.frames_seen = 0;
  m.newest_idx = 0;
  m.state_idx2 = 0;
  m.target_idx = m.state_idx = m.back_ref_num == 1 ? -1 : 0;
  m.has_back_ref = m.back_ref_num > 0;
  // Records lie in the order ring slots, out1, out0, spare. With one back reference the ring is 0
  // to 2, out1 is 3, out0 is 4 and the spare is 5. With none the ring is 0 and 1, followed by 2, 3
  // and 4. prev_out_slot is 3 in both cases, which is out1 in the first and out0 in the second.
  m.slot_count = m.back_ref_num + 2;
  m.state_count = 2;
  m.ref_count = m.back_ref_num + 1;
  m.out0_slot = m.back_ref_num + 3;
  m.out1_slot = m.back_ref_num + 2;
  m.prev_out_slot = m.back_ref_num + 3 - (m.back_ref_num > 0 ? 1 : 0);
  m.spare_slot = m.back_ref_num + 4;
  m.ref_main = 0;
  m.ref_second = 1;

  // Level geometry.
  auto ints = [](int n) { return static_cast<int32_t*>(mfnr_alloc_block(n, sizeof(int32_t))); };
  m.lvl_w = ints(4);
  m.lvl_h = ints(4);
  m.lvl_uv_w = ints(4);
  m.lvl_uv_h = ints(4);
  m.tile_w = ints(4);
  m.tile_h = ints(4);
  m.tile_uv_w = ints(4);
  m.tile_uv_h = ints(4);
  // Negative header sizes are treated as 0; the planes then have 0 samples, and the allocator
  // still returns a block of one element.
  const int width = std::max(h.width, 0), height = std::max(h.height, 0);
  m.lvl_w[0] = width;
  m.lvl_h[0] = height;
  m.lvl_uv_w[0] = (width + 1) / 2;
  m.lvl_uv_h[0] = height;
  m.tile_w[0] = 16;
  m.tile_h[0] = 128;
  m.tile_uv_w[0] = 8;
  m.tile_uv_h[0] = 128;
  for (int l = 1; l < 4; ++l) {
    for (int32_t* a : {m.lvl_w, m.lvl_h, m.lvl_uv_w, m.lvl_uv_h, m.tile_w, m.tile_h, m.tile_uv_w, m.tile_uv_h}) {
      // Halving rounds up, so an odd last column or row keeps a place in the next level: 135
      // becomes 68. Tiles shrink alongside, 16x128 to 8x64, 4x32 and 2x16.
      a[l] = (a[l - 1] + 1) / 2;
    }
  }
  for (int l = 0; l < 4; ++l) {
    // Tiles above level 0 have a border of one sample on each side, so a level 1 luma tile takes
    // (8 + 2) * (64 + 2) = 660 samples. The tile counts below round up to cover a partial tile at
    // the edge.
    const int p = l == 0 ? 0 : 1;
    m.tile_pad[l] = m.tile_pad_uv[l] = p;
    m.tile_area_y[l] = (m.tile_w[l] + 2 * p) * (m.tile_h[l] + 2 * p);
    m.tiles_x[l] = (m.lvl_w[l] + m.tile_w[l] - 1) / m.tile_w[l];
    m.tiles_y[l] = (m.lvl_h[l] + m.tile_h[l] - 1) / m.tile_h[l];
    if (l < 3) {
      m.tile_area_uv[l] = (m.tile_uv_w[l] + 2 * p) * (m.tile_uv_h[l] + 2 * p);
      m.tiles_uv_x[l] = (m.lvl_uv_w[l] + m.tile_uv_w[l] - 1) / m.tile_uv_w[l];
      m.tiles_uv_y[l] = (m.lvl_uv_h[l] + m.tile_uv_h[l] - 1) / m.tile_uv_h[l];
    }
    m.plane_size_y[l] = m.lvl_w[l] * m.lvl_h[l];
    m.plane_size_uv[l] = m.lvl_uv_w[l] * m.lvl_uv_h[l];
    m.tile_buf_size_y[l] = (m.tile_w[l] + 2 * p) * (m.tile_h[l] + 2 * p) * m.tiles_x[l] * m.tiles_y[l];
    // At level 3 the chroma tile counts were not set by the loop, so this product depends on m
    // having been zeroed before setup.
    m.tile_buf_size_uv[l] = (m.tile_uv_w[l] + 2 * p) * (m.tile_uv_h[l] + 2 * p) * m.tiles_uv_x[l] * m.tiles_uv_y[l];
  }
  m.dims_lvl_band[0] = m.lvl_max;
  m.dims_lvl_band[1] = m.band_count;

  // Kernels.
  static const int32_t kRadiusY[2][4] = {{2, 1, 1, 1}, {2, 1, 1, 1}};
  static const int32_t kSigmaY[2][4] = {{3, 3, 1, 1}, {1, 1, 1, 1}};
  static const int32_t kRadiusUv[2][3] = {{2, 1, 1}, {2, 1, 1}};
  static const int32_t kSigmaUv[2][3] = {{3, 3, 1}, {3, 3, 1}};
  m.radius_y = ints(8);
  m.sigma_y = ints(8);
  m.radius_uv = ints(6);
  m.sigma_uv = ints(6);
  std::memcpy(m.radius_y, kRadiusY, sizeof kRadiusY);
  std::memcpy(m.sigma_y, kSigmaY, sizeof kSigmaY);
  std::memcpy(m.radius_uv, kRadiusUv, sizeof kRadiusUv);
  std::memcpy(m.sigma_uv, kSigmaUv, sizeof kSigmaUv);
  for (int l = 0; l < 4; ++l) {
    for (int b = 0; b < 2; ++b) {
      // 25 floats hold the largest kernel, 5x5 at radius 2. The 1D kernels get the same room but
      // use at most 5 of it, so a radius above 2 would need larger blocks.
      m.gauss2d_y[l][b] = alloc_floats(25);
      m.gauss1d_y[l][b] = alloc_floats(25);
      mfnr_gauss_kernel(m.gauss2d_y[l][b], kRadiusY[b][l], kSigmaY[b][l], 2);
      mfnr_gauss_kernel(m.gauss1d_y[l][b], kRadiusY[b][l], kSigmaY[b][l], 1);
      if (l < 3) {
        m.gauss2d_uv[l][b] = alloc_floats(25);
        m.gauss1d_uv[l][b] = alloc_floats(25);
        mfnr_gauss_kernel(m.gauss2d_uv[l][b], kRadiusUv[b][l], kSigmaUv[b][l], 2);
        mfnr_gauss_kernel(m.gauss1d_uv[l][b], kRadiusUv[b][l], kSigmaUv[b][l], 1);
      }
    }
  }
  m.box_radius = ints(4);
  for (int l = 0; l < 4; ++l) {
    // The box filters take the band 0 luma radius. Their weights are equal and sum to 1: 1/25 in
    // 2D and 1/5 in 1D at level 0, 1/9 and 1/3 at the other levels.
    const int r = kRadiusY[0][l];
    m.box_radius[l] = r;
    m.box2d[l] = alloc_floats(25);
    m.box1d[l] = alloc_floats(25);
    const int n = 2 * r + 1;
    for (int k = 0; k < n * n; ++k) m.box2d[l][k] = 1.0f / static_cast<float>(n * n);
    for (int k = 0; k < n; ++k) m.box1d[l][k] = 1.0f / static_cast<float>(n);
  }

  // Frame ring, output and spare records.
  const int records = m.slot_count + 3;
  m.frame_records = static_cast<MfnrFrameRecord**>(mfnr_alloc_block(records, sizeof(MfnrFrameRecord*)));
  for (int s = 0; s < records; ++s) {
    auto* r = static_cast<MfnrFrameRecord*>(mfnr_alloc_block(1, sizeof(MfnrFrameRecord)));
    m.frame_records[s] = r;
    // The spare slot gets a record without planes. Its pointers stay null from the zero fill, so
    // the release code can treat it like the others.
    if (s == m.spare_slot) continue;
    r->y_plane = static_cast<uint16_t*>(mfnr_alloc_block(m.plane_size_y[0], sizeof(uint16_t)));
    r->u_plane = static_cast<uint16_t*>(mfnr_alloc_block(m.plane_size_uv[0], sizeof(uint16_t)));
    r->v_plane = static_cast<uint16_t*>(mfnr_alloc_block(m.plane_size_uv[0], sizeof(uint16_t)));
    for (int l = 0; l < 4; ++l) {
      for (int b = 0; b < 2; ++b) {
        r->pyr_y[l][b] = alloc_floats(m.plane_size_y[l]);
        r->pyr_u[l][b] = alloc_floats(m.plane_size_uv[l]);
        r->pyr_v[l][b] = alloc_floats(m.plane_size_uv[l]);
      }
      // Noise planes belong to the ring slots and not to the output records. The chroma ones are
      // full level 0 size at all levels.
      if (s < m.slot_count) {
        r->noise_y[l] = alloc_floats(m.plane_size_y[l]);
        r->noise_uv[l] = alloc_floats(m.plane_size_uv[0]);
      }
    }
  }
  // Holds the planes that last between frames. The diff and floor planes of the same states are
  // added by mfnr_alloc_frame_buffers, which therefore needs this array to exist.
  m.ref_states = static_cast<MfnrRefState*>(mfnr_alloc_block(m.ref_count, sizeof(MfnrRefState)));
  for (int r = 0; r < m.ref_count; ++r) {
    MfnrRefState& st = m.ref_states[r];
    for (int l = 0; l < 4; ++l) {
      st.ratio2_y[l] = alloc_floats(m.plane_size_y[l]);
      for (int b = 0; b < 2; ++b) {
        st.qratio_y[l][b] = alloc_floats(m.tile_buf_size_y[l]);
        st.rawratio_y[l][b] = alloc_floats(m.tile_buf_size_y[l]);
        st.qratio_uv[l][b] = alloc_floats(m.tile_buf_size_uv[l]);
        st.rawratio_uv[l][b] = alloc_floats(m.tile_buf_size_uv[l]);
      }
    }
  }
  for (MfnrKalmanState& k : m.kalman_states) {
    for (int l = 0; l < 4; ++l) {
      k.gain_y[l] = alloc_floats(m.plane_size_y[l]);
      // Chroma gain has level 0 size at all levels, unlike the luma gain and the sigma planes,
      // which shrink with their level.
      k.gain_uv[l] = alloc_floats(m.plane_size_uv[0]);
      for (int b = 0; b < 2; ++b) {
        k.sigma_y[l][b] = alloc_floats(m.plane_size_y[l]);
        k.sigma_uv[l][b] = alloc_floats(m.plane_size_uv[l]);
      }
    }
  }
  // Rounds both sides up to a multiple of 16, so 1920x1080 reserves 1920x1088. The product is
  // formed in 64 bits.
  const int64_t w16 = (width + 15) / 16 * 16, h16 = (height + 15) / 16 * 16;
  m.upscale_capacity = w16 * h16;
  m.upscale_buffer = alloc_floats(m.upscale_capacity);
  mfnr_config_ops(m);
}

// Overwrites the plane pointers without looking at them, so the previous frame's planes must first
// go back through mfnr_free_frame_buffers or they are lost. If an allocation throws midway, the
// planes obtained so far stay in m.
void mfnr_alloc_frame_buffers(vxisp_mfnr& m) {
  for_each_frame_buffer(m, [&m](float*& p, int64_t count) { p = frame_floats(m, count); });
}

// Leaves the pointers null, so a second call finds nothing to hand back. Planes of equal size may
// return in another role next time, which the zero fill makes harmless.
void mfnr_free_frame_buffers(vxisp_mfnr& m) {
  for_each_frame_buffer(m, [&m](float*& p, int64_t count) { keep_frame_floats(m, p, count); });
}

void mfnr_release_buffers(vxisp_mfnr& m) {
  if (!m.initialized) return;
  // Must run while ref_states and the counts still exist, because the walk reaches planes through
  // them. It puts the planes into the store, which the next call empties, so the order of these
  // two matters as well.
  mfnr_free_frame_buffers(m);
  drop_kept_frame_blocks(m);
  // The list holds the addresses of the members rather than their values, so that release nulls
  // the pointers in m itself.
  for (int32_t** a : {&m.lvl_w, &m.lvl_h, &m.lvl_uv_w, &m.lvl_uv_h, &m.tile_w, &m.tile_h, &m.tile_uv_w,
                      &m.tile_uv_h, &m.box_radius, &m.radius_y, &m.sigma_y, &m.radius_uv, &m.sigma_uv}) {
    release(*a);
  }
  for (int l = 0; l < 4; ++l) {
    release(m.box1d[l]);
    release(m.box2d[l]);
    for (int b = 0; b < 2; ++b) {
      release(m.gauss1d_y[l][b]);
      release(m.gauss2d_y[l][b]);
      release(m.gauss1d_uv[l][b]);
      release(m.gauss2d_uv[l][b]);
    }
  }
  const int records = m.slot_count + 3;
  if (m.frame_records) {
    for (int s = 0; s < records; ++s) {
      MfnrFrameRecord* r = m.frame_records[s];
      // Planes are freed through their record, so this pass comes before the one below that frees
      // the records and then the pointer array.
      if (!r) continue;
      release(r->y_plane);
      release(r->u_plane);
      release(r->v_plane);
      for (int l = 0; l < 4; ++l) {
        for (int b = 0; b < 2; ++b) {
          release(r->pyr_y[l][b]);
          release(r->pyr_u[l][b]);
          release(r->pyr_v[l][b]);
        }
        release(r->noise_y[l]);
        release(r->noise_uv[l]);
      }
    }
  }
  console_printf("step1\n");
  if (m.frame_records) {
    for (int s = 0; s < records; ++s) release(m.frame_records[s]);
    release(m.frame_records);
  }
  if (m.ref_states) {
    // Uses the ref_count from setup; the planes inside the states go first, as their pointers
    // disappear with the array.
    for (int r = 0; r < m.ref_count; ++r) {
      MfnrRefState& st = m.ref_states[r];
      for (int l = 0; l < 4; ++l) {
        release(st.ratio2_y[l]);
        for (int b = 0; b < 2; ++b) {
          release(st.qratio_y[l][b]);
          release(st.rawratio_y[l][b]);
          release(st.qratio_uv[l][b]);
          release(st.rawratio_uv[l][b]);
        }
      }
    }
    release(m.ref_states);
  }
  for (MfnrKalmanState& k : m.kalman_states) {
    for (int l = 0; l < 4; ++l) {
      release(k.gain_y[l]);
      release(k.gain_uv[l]);
      for (int b = 0; b < 2; ++b) {
        release(k.sigma_y[l][b]);
        release(k.sigma_uv[l][b]);
      }
    }
  }
  release(m.upscale_buffer);
  // Makes a repeated call return at the first check.
  m.initialized = 0;
}

}  // namespace pipesim
