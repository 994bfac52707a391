#pragma once
// Pieces shared by the two raw AWB statistics models (first version for ISP generations 0 and 1,
// V32 for generations 2 to 4): the result records, the register groups both register sets hold,
// the one float-to-register conversion and the integer helpers both chains run.
//
// The models are plain procedural code: a context record, free functions on it, integer status
// codes. Every helper here is exact integer arithmetic on the stated widths; ">>" on a signed
// value is an arithmetic shift.

#include <cstdint>

// Status of a model run whose statistics window does not lie inside the image, or that has
// fewer than 15 downscaled pixels in a direction (the 15 x 15 block grid would be empty).
constexpr int kRawAwbWindowRefused = 2;

// Model files, under the working folder.
constexpr const char *kRawAwbConfigDumpPath = "./tmp/config_vxisp_demo_s.txt";
constexpr const char *kRawAwbSummaryPath = "./tmp/out_conf2_s.c";
constexpr const char *kRawAwbMeasurePath = "./tmp/MeasureResult.txt";

// Per downscaled pixel and light: the 3D-YUV test's values.
struct yuvDetectResult_t
{
    uint16_t Th_Interp;
    uint16_t Distance;
    uint16_t U_Interp;
};

struct RawAwbLightStats
{
    int64_t wpNum;
    int64_t sumRGain;
    int64_t sumBGain;
    uint32_t lumaHist[8];
};

struct RawAwbBlockStats
{
    int64_t blk_sum_num;
    int64_t blk_sum_r;
    int64_t blk_sum_g;
    int64_t blk_sum_b;
};

// One 3D-YUV slot: threshold curve, line point P1 x16, vector P2 - P1 x16, projection shift.
struct RawAwbYuvSlot
{
    uint8_t rotu[6];
    uint16_t th[6];
    uint16_t coor_x1[3]; // u, v, y
    int16_t vec_x21[3];  // u, v, y
    uint8_t dis_x1x2;
};

// A light's UV polygon in register units; vertices 0..4 used (4 repeats 0), slopes 0..3.
struct RawAwbUvRegion
{
    uint16_t u[16];
    uint16_t v[16];
    uint8_t edgeCount;
    int32_t islope[15];
};

// A light's XY windows, 1024 = 1.0: x0 <= x <= x1 and y1 <= y <= y0.
struct RawAwbXyRange
{
    int32_t nor_x0, nor_x1, nor_y0, nor_y1;
    int32_t big_x0, big_x1, big_y0, big_y1;
    int32_t sma_x0, sma_x1, sma_y0, sma_y1;
};

struct RawAwbWindow
{
    uint16_t h_offs;
    uint16_t v_offs;
    uint16_t h_size;
    uint16_t v_size;
};

// The inverse slope of an edge whose two ends have the same v.
constexpr int32_t kRawAwbFlatEdgeSlope = 262143;
constexpr int kRawAwbSlots = 16;
constexpr int kRawAwbYuvPlanes = 14;
constexpr int kRawAwbPlaneEntries = 64;
constexpr int kRawAwbBlocks = 15;
// The light served by no 3D-YUV slot / the block statistics' "any light".
constexpr uint16_t kRawAwbNoLight = 7;

// The one float-to-register conversion: the value truncated toward zero into a signed 64-bit
// integer, of which the register keeps its low bits. NaN and values beyond 64 bits give 0.
int64_t rawawb_truncate_to_int64(double value);
template <typename Register> Register rawawb_register_from(double value)
{
    return static_cast<Register>(static_cast<uint64_t>(rawawb_truncate_to_int64(value)));
}

// True when w and h are non-zero and x0 <= x <= x0 + w - 1, y0 <= y <= y0 + h - 1 (signed).
bool rawawb_in_rect(int64_t x, int64_t y, int64_t x0, int64_t y0, int64_t w, int64_t h);

// Crossing test of a point against a light's polygon (vertices 0..4, slopes 0..3).
bool rawawb_point_in_uv_region(const uint16_t u[], const uint16_t v[], const int32_t slopes[], int pu, int pv);

// Piecewise-linear curve over points whose steps are powers of two; limited to 4095.
uint16_t rawawb_interp_pow2(const uint8_t x[], const uint16_t y[], int n, int v);
// The same with 8-bit weights, limited to 63.
uint8_t rawawb_weight_interp_pow2(const uint8_t x[], const uint8_t y[], int n, int v);

// The 17-point log2 mantissa table (x = 64k for the first version, 256k for V32).
extern const uint16_t kRawAwbLog2Table[17];

// Table lookup of the first version (single-precision slope, rounding in double).
uint16_t rawawb_lut_interp(const uint16_t x[], const uint16_t y[], int segments, uint32_t b);
// log2 in 4.12 fixed point, searching the top bit from bitDepth down; log2(0) = 58527.
uint16_t rawawb_log2_fixed(uint16_t v, int bitDepth);

// Table lookup of V32 (integer slope over half the first step).
uint16_t rawawb_v32_lut_interp(const uint16_t x[], const uint16_t y[], int segments, uint32_t b);
// log2 of a 12-bit value in 4.12 fixed point; 0 for 0 and 1.
uint16_t rawawb_v32_log2_fixed(uint16_t v);

// Luma bin of a point (0..7) over the nine curve points.
int rawawb_luma_bin(const uint8_t curveY[9], bool lumaEnabled, int y8);

// The limit YUV of one pixel from R, G, B. First version: 10-bit in, 8-bit Y, U, V out;
// V32: 12 bits in and out.
void rawawb_limit_yuv_v21(int r, int g, int b, uint16_t out[3]);
void rawawb_limit_yuv_v32(int r, int g, int b, uint16_t out[3]);

// The 3D-YUV test of one pixel (rotated U, V, Y in p) against a slot; fills *record and
// returns 1 when the distance lies under the interpolated threshold.
int rawawb_3dyuv_test(const RawAwbYuvSlot &slot, const uint16_t p[3], yuvDetectResult_t *record);

// min(4095, G x 256 / C), 4095 for C = 0.
int rawawb_gain_of(int g, int c);

// Parameter packing shared by both register sets.
// Inverse slopes of edges 0..3 from the vertices 0..4 already in the region.
void rawawb_pack_uv_slopes(RawAwbUvRegion *region);
// A 3D-YUV slot from a light's threshold curve, line and projection shift.
void rawawb_pack_yuv_slot(const float thcurve_u[6], const float thcure_th[6], const float lineVector[6],
                          uint32_t disP1P2, RawAwbYuvSlot *slot);
// round(value x scale), half away from zero in double, as a signed 16-bit register.
int16_t rawawb_rounded_register(float value, double scale);
// The "%dx%d" name of a resolution.
void rawawb_resolution_name(int width, int height, char out[32]);

// The UV and XY tests of one light for both sets, over either register set.
template <typename Regs> void rawawb_uv_test_of(const Regs &regs, int light, int u, int v, int uv[2])
{
    bool inside = true;
    if (regs.sw_rawawb_uv_en0 || regs.sw_rawawb_uv_en1) {
        const RawAwbUvRegion &region = regs.uvRegion[light];
        inside = rawawb_point_in_uv_region(region.u, region.v, region.islope, u, v);
    }
    uv[0] = !regs.sw_rawawb_uv_en0 || inside ? 1 : 0;
    uv[1] = !regs.sw_rawawb_uv_en1 || inside ? 1 : 0;
}

template <typename Regs> void rawawb_xy_test_of(const Regs &regs, int light, int x, int y, int xy[2])
{
    const RawAwbXyRange &range = regs.xyRange[light];
    const bool outNormal = x < range.nor_x0 || x > range.nor_x1 || y > range.nor_y0 || y < range.nor_y1;
    const bool outBig = x < range.big_x0 || x > range.big_x1 || y > range.big_y0 || y < range.big_y1;
    xy[0] = regs.sw_rawawb_xy_en0 && outNormal ? 0 : 1;
    xy[1] = regs.sw_rawawb_xy_en1 && outBig ? 0 : 1;
}
