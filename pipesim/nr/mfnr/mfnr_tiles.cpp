// MFNR tiles: geometry, the previous state read for one tile, the ratio floor
// of a tile from the tile above it, and the expansion of a tile's result for
// the level below.
#include <algorithm>
#include <vector>

#include "pipesim/nr/mfnr/mfnr.h"

namespace pipesim {

MfnrTileGrid mfnr_tile_grid(const vxisp_mfnr& m, bool chroma, int level) {
  MfnrTileGrid g{};
  if (chroma) {
    g.w = m.lvl_uv_w[level];
    g.h = m.lvl_uv_h[level];
    g.tw = m.tile_uv_w[level];
    g.th = m.tile_uv_h[level];
    g.pad = m.tile_pad_uv[level];
    g.tilesX = m.tiles_uv_x[level];
    g.tilesY = m.tiles_uv_y[level];
  } else {
    g.w = m.lvl_w[level];
    g.h = m.lvl_h[level];
    g.tw = m.tile_w[level];
    g.th = m.tile_h[level];
    g.pad = m.tile_pad[level];
    g.tilesX = m.tiles_x[level];
    g.tilesY = m.tiles_y[level];
  }
  return g;
}

namespace {

// Block sizes of the state read: 8 x 8 luma samples, 4 x 8 chroma samples.
int state_bx(bool chroma) { return chroma ? 2 : 3; }
constexpr int kStateBy = 3;

}  // namespace

void mfnr_state_blocks(vxisp_mfnr& m, const float* level0, bool chroma, const FxOp* down, float* blocks) {
  // Every tile's area at level 0 is a whole number of blocks, so the block
  // averages of all tiles form one grid over level 0 (past its edge repeating
  // the last row and column, as each tile's own average does).
  const MfnrTileGrid g = mfnr_tile_grid(m, chroma, 0);
  const int w0 = g.w, h0 = g.h;
  const int gw = (g.tw >> state_bx(chroma)) * g.tilesX, gh = (g.th >> kStateBy) * g.tilesY;
  mfnr_downscale(m, level0, blocks, w0, h0, gw, gh, state_bx(chroma), kStateBy, down);
}

void mfnr_state_tile_from_blocks(vxisp_mfnr& m, const float* blocks, const float* top, bool chroma, int level,
                                 int tx, int ty, const FxOp* up, float* dst) {
  const MfnrTileGrid g = mfnr_tile_grid(m, chroma, level);
  const int x0 = tx * g.tw, y0 = ty * g.th;
  if (level == (chroma ? 2 : 3)) {
    for (int i = 0; i < g.th; ++i) {
      const float* row = top + static_cast<size_t>(std::min(y0 + i, g.h - 1)) * g.w;
      for (int j = 0; j < g.tw; ++j) dst[static_cast<size_t>(i) * g.tw + j] = row[std::min(x0 + j, g.w - 1)];
    }
    return;
  }
  const int gw = (g.tw << level) >> state_bx(chroma), gh = (g.th << level) >> kStateBy;
  const int stride = gw * g.tilesX;
  float tile[32 * 32];
  for (int i = 0; i < gh; ++i) {
    std::copy_n(blocks + static_cast<size_t>(ty * gh + i) * stride + static_cast<size_t>(tx) * gw, gw, tile + i * gw);
  }
  mfnr_upscale(m, tile, dst, gw, gh, g.tw, g.th, state_bx(chroma) - level, kStateBy - level, up, 0);
}

void mfnr_state_tile(vxisp_mfnr& m, const float* level0, const float* top, bool chroma, int level, int tx, int ty,
                     const FxOp* down, const FxOp* up, float* dst) {
  std::vector<float> blocks;
  if (level != (chroma ? 2 : 3)) {
    const MfnrTileGrid g = mfnr_tile_grid(m, chroma, 0);
    blocks.resize(static_cast<size_t>(g.tw >> state_bx(chroma)) * g.tilesX * (g.th >> kStateBy) * g.tilesY);
    mfnr_state_blocks(m, level0, chroma, down, blocks.data());
  }
  mfnr_state_tile_from_blocks(m, blocks.data(), top, chroma, level, tx, ty, up, dst);
}

void mfnr_ratio_floor_tile(vxisp_mfnr& m, const float* qratioAbove, bool chroma, int level, int tx, int ty,
                           float* dst) {
  const MfnrTileGrid a = mfnr_tile_grid(m, chroma, level + 1), g = mfnr_tile_grid(m, chroma, level);
  const int aw = a.tw + 2 * a.pad, ah = a.th + 2 * a.pad;
  const float* src = qratioAbove + static_cast<size_t>(ty * a.tilesX + tx) * aw * ah;
  // Expanded from its first value, as the tile layout of the level stores it:
  // the floor's first value lies at the first pixel of the tile's margin.
  mfnr_upscale(m, src, dst, aw, ah, g.tw + 2 * g.pad, g.th + 2 * g.pad, -1, -1, &m.ops[mfnr_op::kRatioUp], 0);
}

void mfnr_expand_tile(vxisp_mfnr& m, const float* tileBuf, int tw, int th, int padBelow, float* dst,
                      const FxOp* ops) {
  const int bw = tw + 2, bh = th + 2;  // the tile with its margin
  const int ew = bw + 2, eh = bh + 2;  // and one more pixel on each side, repeated
  // Kept from call to call (every element is written before it is read).
  thread_local std::vector<float> extended;
  if (extended.size() < static_cast<size_t>(ew) * eh) extended.resize(static_cast<size_t>(ew) * eh);
  for (int i = 0; i < eh; ++i) {
    const float* row = tileBuf + static_cast<size_t>(std::clamp(i - 1, 0, bh - 1)) * bw;
    float* out = extended.data() + static_cast<size_t>(i) * ew;
    out[0] = row[0];
    std::copy_n(row, bw, out + 1);
    out[ew - 1] = row[bw - 1];
  }
  // Expanded index 0 lies two pixels of this level, four of the level below,
  // before the tile; only the part kept is formed.
  const int from = 4 - padBelow, dw = 2 * tw + 2 * padBelow, dh = 2 * th + 2 * padBelow;
  mfnr_upscale_window(m, extended.data(), ew, eh, 2 * ew, 2 * eh, 1, 1, ops, from, from, dw, dh, dst);
}

}  // namespace pipesim
