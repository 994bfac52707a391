#pragma once
// VXUVNR: chroma noise reduction of a YUV frame guided by the frame's CONV422
// picture. Per 32 x 128 tile (in a 96 x 192 window) three bilateral steps
// filter the chroma at 8-bit precision: from a median-cleaned block-mean grid
// of the tile, from a cleaned grid of the guide picture's block means, and a
// blend of the two. Luma passes through. Integer arithmetic, bit-exact.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "pipesim/console.h"
#include "pipesim/isp_image.h"
#include "pipesim/isp_regs.h"
#include "pipesim/modules.h"

namespace pipesim {

constexpr int kUvnrTileW = 32, kUvnrTileH = 128, kUvnrMargin = 32;
constexpr int kUvnrWindowW = 96, kUvnrWindowH = 192;

// Work buffers come from checked_calloc: a failed allocation prints
// "Malloc Fail!" and ends the process with status 1.
template <class T>
struct UvnrAllocator {
  using value_type = T;
  UvnrAllocator() = default;
  template <class U>
  UvnrAllocator(const UvnrAllocator<U>&) {}
  T* allocate(size_t n) { return static_cast<T*>(checked_calloc(n, sizeof(T))); }
  void deallocate(T* p, size_t) { std::free(p); }
  bool operator==(const UvnrAllocator&) const { return true; }
  bool operator!=(const UvnrAllocator&) const { return false; }
};
using UvnrBuffer = std::vector<int32_t, UvnrAllocator<int32_t>>;

// Three int32 planes (Y, U, V) of w x h.
struct UvnrPlanes {
  int w = 0, h = 0;
  UvnrBuffer data;
  UvnrPlanes() = default;
  UvnrPlanes(int width, int height) : w(width), h(height), data(static_cast<size_t>(3) * width * height, 0) {}
  int32_t* plane(int p) { return data.data() + static_cast<size_t>(p) * w * h; }
  const int32_t* plane(int p) const { return data.data() + static_cast<size_t>(p) * w * h; }
  int32_t& at(int p, int y, int x) { return plane(p)[static_cast<size_t>(y) * w + x]; }
  int32_t at(int p, int y, int x) const { return plane(p)[static_cast<size_t>(y) * w + x]; }
};

// The frame's gain tables: mode 0 reads table 0 for both noise maps, mode 1
// table 1 (step 1) and table 2 (step 3). A null table counts as 1.0.
struct UvnrGainTables {
  int mode = 0;
  const double* table[3] = {nullptr, nullptr, nullptr};
  int blockW[3] = {0, 0, 0}, blockH[3] = {0, 0, 0};
  int coveredW = 0, coveredH = 0;  // the image the tables cover (0: the frame)
};

struct UvnrFrameInfo {
  int width = 0, height = 0;
  uint32_t formatWord = 0;
  int iso = 50;
  UvnrGainTables gains;
};

// What VXUVNR keeps from one frame to the next of an input: the 9 x 9 mask in
// use and the chroma layout, kept when a frame's register or format word is
// out of range. Reset at frame 0. Kept by the engine (ModuleEntry::keptSize).
struct UvnrState {
  int maskIndex = 0;
  int chroma422 = 1;
};

// A grid expanded to a per-pixel map, computed on demand.
class UvnrExpansion {
 public:
  UvnrExpansion() = default;
  // q = 2 or 4; mode 1 rounds, 0 truncates, others return the weighted sum.
  UvnrExpansion(std::vector<int32_t> grid, int width, int height, int cellW, int cellH, int cx, int cy, int q,
                int mode);
  int32_t at(int row, int col) const;
  bool empty() const { return grid_.empty(); }

 private:
  std::vector<int32_t> grid_;
  int gw_ = 0, cellW_ = 1, cellH_ = 1, mode_ = 1;
  std::vector<int> top_, bottom_, wy_, left_, right_, wx_;
};

// Everything that steers one frame's filtering.
struct UvnrSetup {
  VxuvnrRegs regs{};
  int width = 0, height = 0;
  int bits = 8, shift = 0, chroma422 = 1;
  int isWide = 0;
  int noiseScale = 128;
  UvnrPlanes grid32, grid64;
  std::vector<int32_t> edgeGrid;
  int edgeW = 0, edgeH = 0;
  UvnrExpansion chromaGain1, chromaGain3, noiseGain1, noiseGain2;
  int32_t kernel3[9] = {}, kernel5[25] = {}, mask9[81] = {};
  // Steps a register would make divide by zero or run on an empty window.
  bool step1 = true, median1 = true, step2 = true, median2 = true;
  std::vector<std::string> skipped;  // one "register value" entry per problem
  int32_t noise1(int row, int col) const;
  int32_t noise2(int row, int col) const;
};

// Builds the frame's set-up from the registers, the header values and the guide
// picture (a frame in the input's layout). Updates state (mask, layout).
void uvnr_prepare_frame(const VxuvnrRegs& regs, const UvnrFrameInfo& info, UvnrState& state,
                        const uint16_t* guide, size_t frameSamples, UvnrSetup& setup);

// Filters the frame: output luma is the input luma, output chroma the filtered
// chroma. Prints one TR_ERROR line per register the frame skips a step for.
// in, guide and out hold frameSamples samples each; reads and writes that the
// layout puts past an odd width's last pair stop there.
void uvnr_filter_frame(const VxuvnrRegs& regs, const UvnrFrameInfo& info, UvnrState& state, const uint16_t* in,
                       const uint16_t* guide, uint16_t* out, size_t frameSamples);

// The 96 x 192 window of tile (tileRow, tileCol) from the frame's samples,
// edges repeated, at 8-bit precision.
void uvnr_gather_window(const UvnrSetup& s, const uint16_t* frame, size_t frameSamples, int tileRow, int tileCol,
                        UvnrPlanes& window);

// The three steps on one window; `result` gets the U, V (and the steps' Y) of
// the pixels the output reads (the tile core's chroma sites); its other pixels
// hold the step 1 output, which `stepOne` holds (storage a caller may keep from
// tile to tile: every tile writes it whole). Tiles are independent of one
// another.
void uvnr_process_tile(const UvnrSetup& s, UvnrPlanes& window, int tileRow, int tileCol, UvnrPlanes& stepOne,
                       UvnrPlanes& result);

// Step 2 of a tile: the cleaned, filtered patch of the guide grid, cropped to
// the cells under the tile's window (needs the step 2 registers to be usable).
void uvnr_step2_crop(const UvnrSetup& s, int tileRow, int tileCol, UvnrPlanes& crop);

// The building blocks.
void uvnr_block_mean(const int32_t* src, int srcW, int srcH, int32_t* out, int gridW, int gridH, int cellW,
                     int cellH, int window);
void uvnr_conv3(const int32_t* src, int32_t* out, int cols, int rows, const int32_t kernel[9]);
void uvnr_edge_weight(const int32_t* padded, int cols, int rows, int32_t ratio, int32_t offset, int32_t* out);
// bounds: left, right, up, down. dst starts as a copy of src.
void uvnr_median(int32_t* src, int32_t* dst, int cols, int rows, int size, int32_t ratio, int iir,
                 const int32_t bounds[4]);
int uvnr_gaussian(int k);
// The 9 x 9 masks before weighting.
const int32_t* uvnr_mask9(int index);

// Positions a bilateral pass computes: every pixel, or (restricted) only the
// tile core's chroma sites.
struct UvnrPassArea {
  bool coreOnly = false;
  int rowStep = 1;  // 2 for 4:2:0 sites
};

struct UvnrBilateralArgs {
  UvnrPlanes* guide;
  const UvnrPlanes* grid;
  int cellW, cellH;
  UvnrPlanes* output;
  int n;                  // window side
  int32_t f;              // range scale
  int32_t chromaGain;     // type 2
  int32_t g;              // centre weight
  int rowFeedback;
  const int32_t* kernel;  // n x n
  int kernelSize;         // entries available
  const int32_t* bounds;  // left, right, up, down
  int yCopy;
  int type;               // 1, 2, 3
  int tileRow, tileCol;
  UvnrPassArea area;
};

void uvnr_bilateral(const UvnrSetup& s, const UvnrBilateralArgs& a);

struct VxuvnrModule {
  ImageHeaderCommon hdr;
  int32_t enable;           // set before every run
  int32_t usePreset;        // cleared before every run, not read
  ModuleHandover handover;  // buffers[0]: uvnr_down_pic
  VxuvnrRegs regs;
};

int uvnr_processing(void* object, IspImage* in, IspImage* out);

}  // namespace pipesim
