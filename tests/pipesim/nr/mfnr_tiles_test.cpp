// MFNR tiles: the previous state read per tile, the expansion of a tile's
// result for the level below, the ratio floor of a tile, and a frame whose
// reconstruction at the tile seams is rebuilt here tile by tile from the
// levels above.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "mfnr_fixture.h"

using namespace pipesim;
using mfnr_test::FrameSpec;
using mfnr_test::MfnrObject;

namespace {

FrameSpec wide_spec() {
  FrameSpec spec;
  spec.width = 40;   // three tile columns at every level, the last one cut
  spec.height = 150;  // two tile rows
  return spec;
}

TEST(MfnrTiles, GeometryFollowsTheLevels) {
  MfnrObject m(wide_spec());
  m.set_up();
  const MfnrTileGrid l0 = mfnr_tile_grid(*m, false, 0), l3 = mfnr_tile_grid(*m, false, 3);
  EXPECT_EQ(l0.tw, 16);
  EXPECT_EQ(l0.th, 128);
  EXPECT_EQ(l0.pad, 0);
  EXPECT_EQ(l0.tilesX, 3);
  EXPECT_EQ(l0.tilesY, 2);
  EXPECT_EQ(l3.w, 5);
  EXPECT_EQ(l3.tw, 2);
  EXPECT_EQ(l3.pad, 1);
  EXPECT_EQ(l3.tilesX, 3);
  const MfnrTileGrid c1 = mfnr_tile_grid(*m, true, 1);
  EXPECT_EQ(c1.w, 10);
  EXPECT_EQ(c1.tw, 4);
  EXPECT_EQ(c1.th, 64);
  EXPECT_EQ(c1.tilesX, 3);
}

// A state that steps at the first tile seam stays a step: each tile reads only
// its own area of level 0, so nothing of the neighbour leaks in.
TEST(MfnrTiles, StateTileReadsOnlyItsOwnArea) {
  MfnrObject m(wide_spec());
  m.set_up();
  const int w0 = m->lvl_w[0], h0 = m->lvl_h[0];
  std::vector<float> level0(static_cast<size_t>(w0) * h0);
  for (int y = 0; y < h0; ++y) {
    for (int x = 0; x < w0; ++x) level0[static_cast<size_t>(y) * w0 + x] = x < 16 ? 1.0f : 3.0f;
  }
  for (int level = 0; level < 3; ++level) {
    const MfnrTileGrid g = mfnr_tile_grid(*m, false, level);
    std::vector<float> tile(static_cast<size_t>(g.tw) * g.th, -1.0f);
    for (int tx = 0; tx < 2; ++tx) {
      mfnr_state_tile(*m, level0.data(), nullptr, false, level, tx, 0, &m->ops[mfnr_op::state_down_sigma(level)],
                      &m->ops[mfnr_op::state_up_sigma(level)], tile.data());
      for (float v : tile) ASSERT_EQ(v, tx == 0 ? 1.0f : 3.0f) << "level " << level << " tile " << tx;
    }
  }
  // The chroma tiles are the same 8 x 128 area of chroma level 0.
  const int cw = m->lvl_uv_w[0], ch = m->lvl_uv_h[0];
  std::vector<float> uv0(static_cast<size_t>(cw) * ch);
  for (int y = 0; y < ch; ++y) {
    for (int x = 0; x < cw; ++x) uv0[static_cast<size_t>(y) * cw + x] = x < 8 ? 2.0f : 0.5f;
  }
  for (int level = 0; level < 2; ++level) {
    const MfnrTileGrid g = mfnr_tile_grid(*m, true, level);
    std::vector<float> tile(static_cast<size_t>(g.tw) * g.th, -1.0f);
    mfnr_state_tile(*m, uv0.data(), nullptr, true, level, 0, 1, &m->ops[mfnr_op::state_down_gain(level)],
                    &m->ops[mfnr_op::state_up_gain(level)], tile.data());
    for (float v : tile) ASSERT_EQ(v, 2.0f) << "chroma level " << level;
  }
}

// Each tile on its own: its 16 x 128 area of level 0 (8 x 128 for chroma),
// past the level's edge repeating the last row and column, block-averaged and
// expanded to the tile. The cut tiles at the right and bottom edges included.
TEST(MfnrTiles, StateTileIsItsOwnAreaAveragedAndExpanded) {
  MfnrObject m(wide_spec());
  m.set_up();
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> sixteenth(0, 16 * 12);
  for (bool chroma : {false, true}) {
    const int w0 = chroma ? m->lvl_uv_w[0] : m->lvl_w[0], h0 = chroma ? m->lvl_uv_h[0] : m->lvl_h[0];
    std::vector<float> level0(static_cast<size_t>(w0) * h0);
    for (float& v : level0) v = static_cast<float>(sixteenth(rng)) / 16.0f;
    const int rw = chroma ? 8 : 16, rh = 128, bx = chroma ? 2 : 3;
    for (int level = 0; level < (chroma ? 2 : 3); ++level) {
      const MfnrTileGrid g = mfnr_tile_grid(*m, chroma, level);
      for (int ty = 0; ty < g.tilesY; ++ty) {
        for (int tx = 0; tx < g.tilesX; ++tx) {
          std::vector<float> area(static_cast<size_t>(rw) * rh), blocks(static_cast<size_t>(2) * 16);
          for (int i = 0; i < rh; ++i) {
            for (int j = 0; j < rw; ++j) {
              area[static_cast<size_t>(i) * rw + j] =
                  level0[static_cast<size_t>(std::min(ty * rh + i, h0 - 1)) * w0 + std::min(tx * rw + j, w0 - 1)];
            }
          }
          const FxOp* down = &m->ops[mfnr_op::state_down_sigma(level)];
          const FxOp* up = &m->ops[mfnr_op::state_up_sigma(level)];
          mfnr_downscale(*m, area.data(), blocks.data(), rw, rh, 2, 16, bx, 3, down);
          std::vector<float> expected(static_cast<size_t>(g.tw) * g.th), got(expected.size());
          mfnr_upscale(*m, blocks.data(), expected.data(), 2, 16, g.tw, g.th, bx - level, 3 - level, up, 0);
          mfnr_state_tile(*m, level0.data(), nullptr, chroma, level, tx, ty, down, up, got.data());
          ASSERT_EQ(got, expected) << (chroma ? "chroma" : "luma") << " level " << level << " tile " << tx << ","
                                   << ty;
        }
      }
    }
  }
}

// At the top level the tile takes the level's values, clamped at the level's edge.
TEST(MfnrTiles, TopLevelStateIsReadDirectly) {
  MfnrObject m(wide_spec());
  m.set_up();
  const MfnrTileGrid g = mfnr_tile_grid(*m, false, 3);
  std::vector<float> top(static_cast<size_t>(g.w) * g.h);
  for (size_t i = 0; i < top.size(); ++i) top[i] = static_cast<float>(i);
  std::vector<float> tile(static_cast<size_t>(g.tw) * g.th);
  mfnr_state_tile(*m, nullptr, top.data(), false, 3, 2, 1, nullptr, nullptr, tile.data());
  // Tile (2, 1) covers columns 4 and 5 (5 lies past the 5-wide level) and rows 16 to 31 (18 rows in all).
  for (int i = 0; i < g.th; ++i) {
    const float expected = top[static_cast<size_t>(std::min(16 + i, g.h - 1)) * g.w + 4];
    EXPECT_EQ(tile[static_cast<size_t>(i) * g.tw], expected);
    EXPECT_EQ(tile[static_cast<size_t>(i) * g.tw + 1], expected);
  }
}

// Inside the tile of the level below, the expansion of a tile with its margin
// equals the expansion of the whole level: the margin is what the seam needs.
TEST(MfnrTiles, ExpandedTileEqualsTheWholeLevelInsideTheTile) {
  MfnrObject m(wide_spec());
  m.set_up();
  const int lw = 24, lh = 130;  // a level-1 plane of three tile columns
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> quarter(0, 4 * 250);
  std::vector<float> level(static_cast<size_t>(lw) * lh);
  for (float& v : level) v = static_cast<float>(quarter(rng)) / 4.0f;
  std::vector<float> whole(static_cast<size_t>(4) * lw * lh);
  const FxOp* ops = &m->ops[mfnr_op::recon_up(0)];
  mfnr_upscale(*m, level.data(), whole.data(), lw, lh, 2 * lw, 2 * lh, 1, 1, ops, 0);
  const int tw = 8, th = 64, tx = 1, ty = 1;
  std::vector<float> buf(static_cast<size_t>(tw + 2) * (th + 2));
  for (int i = 0; i < th + 2; ++i) {
    for (int j = 0; j < tw + 2; ++j) {
      const int y = std::clamp(ty * th - 1 + i, 0, lh - 1), x = std::clamp(tx * tw - 1 + j, 0, lw - 1);
      buf[static_cast<size_t>(i) * (tw + 2) + j] = level[static_cast<size_t>(y) * lw + x];
    }
  }
  std::vector<float> below(static_cast<size_t>(2 * tw) * 2 * th);
  mfnr_expand_tile(*m, buf.data(), tw, th, 0, below.data(), ops);
  for (int i = 0; i < 2 * th; ++i) {
    const int y = 2 * ty * th + i;
    if (y >= 2 * lh) break;
    for (int j = 0; j < 2 * tw; ++j) {
      const int x = 2 * tx * tw + j;
      ASSERT_EQ(below[static_cast<size_t>(i) * 2 * tw + j], whole[static_cast<size_t>(y) * 2 * lw + x]) << i << "," << j;
    }
  }
}

// The margin of the level below comes from the tile's own margin: a seam pixel
// of the level below mixes the margin column with the first tile column.
TEST(MfnrTiles, ExpandedMarginComesFromTheTileMargin) {
  MfnrObject m(wide_spec());
  m.set_up();
  const int tw = 2, th = 16;
  std::vector<float> buf(static_cast<size_t>(tw + 2) * (th + 2), 10.0f);
  for (int i = 0; i < th + 2; ++i) buf[static_cast<size_t>(i) * (tw + 2)] = 30.0f;  // the left margin column
  std::vector<float> below(static_cast<size_t>(2 * tw + 2) * (2 * th + 2));
  mfnr_expand_tile(*m, buf.data(), tw, th, 1, below.data(), &m->ops[mfnr_op::recon_up(2)]);
  const int dw = 2 * tw + 2;
  for (int i = 0; i < 2 * th + 2; ++i) {
    // The margin pixel lies a quarter of the way from the margin column to the first tile column.
    EXPECT_EQ(below[static_cast<size_t>(i) * dw], 25.0f) << i;
    // The tile's first column lies three quarters of the way.
    EXPECT_EQ(below[static_cast<size_t>(i) * dw + 1], 15.0f) << i;
    EXPECT_EQ(below[static_cast<size_t>(i) * dw + dw - 1], 10.0f) << i;
  }
}

// The floor of a tile is the tile above (with its margin) expanded to the
// tile's size with its margin, from the first pixel of each.
TEST(MfnrTiles, RatioFloorExpandsTheTileAbove) {
  MfnrObject m(wide_spec());
  m.set_up();
  const MfnrTileGrid above = mfnr_tile_grid(*m, false, 2), g = mfnr_tile_grid(*m, false, 1);
  const int aw = above.tw + 2, ah = above.th + 2;
  std::vector<float> qratio(static_cast<size_t>(aw) * ah * above.tilesX * above.tilesY, 0.0f);
  const int tile = 1 * above.tilesX + 2;  // tile (2, 1)
  for (int i = 0; i < aw * ah; ++i) qratio[static_cast<size_t>(tile) * aw * ah + i] = 2.5f;
  std::vector<float> floorTile(static_cast<size_t>(g.tw + 2) * (g.th + 2), -1.0f);
  mfnr_ratio_floor_tile(*m, qratio.data(), false, 1, 2, 1, floorTile.data());
  for (float v : floorTile) ASSERT_EQ(v, 2.5f);
  mfnr_ratio_floor_tile(*m, qratio.data(), false, 1, 1, 1, floorTile.data());
  for (float v : floorTile) ASSERT_EQ(v, 0.0f);
}

// Level value at a position clamped into the level.
float at(const float* plane, int w, int h, int y, int x) {
  return plane[static_cast<size_t>(std::clamp(y, 0, h - 1)) * w + std::clamp(x, 0, w - 1)];
}

// The result of one level from the expanded reconstruction and the merged band.
float reconstruct(vxisp_mfnr& m, int level, float up, float merged) {
  float out = fx_add(m, up, merged, &m.ops[mfnr_op::recon_add(level)]);
  out = std::min(std::max(out, 0.0f), 256.0f);
  return fx_saturate(m, out, &m.ops[mfnr_op::merge_round(level, 0)]);
}

// Expands level h (its values given per tile with margins by value(y, x)) for
// the tiles of level h - 1, each tile on its own: the reference of the tiled
// reconstruction. Returns the expansion in tile layout of level h - 1.
template <class Value>
std::vector<float> expand_per_tile(vxisp_mfnr& m, int h, Value value) {
  const MfnrTileGrid g = mfnr_tile_grid(m, false, h), b = mfnr_tile_grid(m, false, h - 1);
  const int ew = g.tw + 4, eh = g.th + 4, bw = b.tw + 2 * b.pad, bh = b.th + 2 * b.pad;
  std::vector<float> out(static_cast<size_t>(bw) * bh * g.tilesX * g.tilesY);
  for (int ty = 0; ty < g.tilesY; ++ty) {
    for (int tx = 0; tx < g.tilesX; ++tx) {
      // Tile and margin, then one repeated pixel more on each side.
      std::vector<float> ext(static_cast<size_t>(ew) * eh), big(static_cast<size_t>(4) * ew * eh);
      for (int i = 0; i < eh; ++i) {
        for (int j = 0; j < ew; ++j) {
          const int li = std::clamp(i - 1, 0, g.th + 1), lj = std::clamp(j - 1, 0, g.tw + 1);
          ext[static_cast<size_t>(i) * ew + j] = value(ty * g.th - 1 + li, tx * g.tw - 1 + lj, tx, ty);
        }
      }
      mfnr_upscale(m, ext.data(), big.data(), ew, eh, 2 * ew, 2 * eh, 1, 1, &m.ops[mfnr_op::recon_up(h - 1)], 0);
      float* dst = out.data() + static_cast<size_t>(ty * g.tilesX + tx) * bw * bh;
      for (int i = 0; i < bh; ++i) {
        for (int j = 0; j < bw; ++j) {
          dst[static_cast<size_t>(i) * bw + j] = big[static_cast<size_t>(4 - b.pad + i) * 2 * ew + 4 - b.pad + j];
        }
      }
    }
  }
  return out;
}

// On the second frame the previous state is uniform (a unit gain table), so a
// margin pixel merges like the level pixel it is clamped to. The levels 2 and
// 1 of the output pyramid are rebuilt tile by tile from level 3: every pixel,
// at the seams too, must match the module's result.
TEST(MfnrTiles, ReconstructionAtTheSeamsFollowsTheTiles) {
  const FrameSpec spec = wide_spec();
  MfnrObject m(spec);
  m.set_up();
  const auto clean = mfnr_test::clean_frame(spec.width, spec.height, true, 8);
  std::vector<uint16_t> out(clean.size());
  pipesim_test::ConsoleCapture quiet;
  for (unsigned f = 0; f < 2; ++f) {
    const auto noisy = mfnr_test::add_noise(clean, 6.0, 40 + f, 8);
    mfnr_process_frame(*m, noisy.data(), out.data());
  }
  MfnrFrameRecord& rec = *m->out_rec[0];
  const int* lw = m->lvl_w;
  const int* lh = m->lvl_h;
  // Level 3: margin pixels equal the pixels they are clamped to.
  const float* top = rec.pyr_y[3][0];
  const std::vector<float> up2 =
      expand_per_tile(*m, 3, [&](int y, int x, int, int) { return at(top, lw[3], lh[3], y, x); });
  // Level 2 with its margin: the expansion from level 3 plus the merged band of the pixel.
  const MfnrTileGrid g2 = mfnr_tile_grid(*m, false, 2);
  const int a2w = g2.tw + 2, a2h = g2.th + 2;
  size_t mismatches = 0, seamPixels = 0;
  auto level2 = [&](int y, int x, int tx, int ty) {
    const int ly = y - (ty * g2.th - 1), lx = x - (tx * g2.tw - 1);
    const float u = up2[static_cast<size_t>(ty * g2.tilesX + tx) * a2w * a2h + static_cast<size_t>(ly) * a2w + lx];
    return reconstruct(*m, 2, u, at(rec.pyr_y[2][1], lw[2], lh[2], y, x));
  };
  for (int y = 0; y < lh[2]; ++y) {
    for (int x = 0; x < lw[2]; ++x) {
      const float expected = level2(y, x, x / g2.tw, y / g2.th);
      if (rec.pyr_y[2][0][static_cast<size_t>(y) * lw[2] + x] != expected) ++mismatches;
    }
  }
  EXPECT_EQ(mismatches, 0u) << "level 2";
  // Level 1 inside every tile, from level 2's tiles with their margins.
  const std::vector<float> up1 = expand_per_tile(*m, 2, level2);
  const MfnrTileGrid g1 = mfnr_tile_grid(*m, false, 1);
  const int a1w = g1.tw + 2, a1h = g1.th + 2;
  mismatches = 0;
  for (int y = 0; y < lh[1]; ++y) {
    for (int x = 0; x < lw[1]; ++x) {
      const int tx = x / g1.tw, ty = y / g1.th;
      const int ly = y - ty * g1.th + 1, lx = x - tx * g1.tw + 1;
      const float u = up1[static_cast<size_t>(ty * g1.tilesX + tx) * a1w * a1h + static_cast<size_t>(ly) * a1w + lx];
      const float expected = reconstruct(*m, 1, u, rec.pyr_y[1][1][static_cast<size_t>(y) * lw[1] + x]);
      if (rec.pyr_y[1][0][static_cast<size_t>(y) * lw[1] + x] != expected) ++mismatches;
      if (lx == 1 || lx == g1.tw) ++seamPixels;
    }
  }
  EXPECT_EQ(mismatches, 0u) << "level 1";
  EXPECT_GT(seamPixels, 0u);
}

}  // namespace
