/*
 * Supplies the arithmetic of the white-balance statistics in two halves. The packing functions
 * scale float calibration values and store them as registers; the pixel functions work on those
 * registers and remove the scale again with shifts. A scale factor in one half and the matching
 * shift in the other must therefore change together. Rounding, truncation and wrap-around are part
 * of the results, so reordering an expression can change the output. The functions share only
 * constant tables.
 */
#include "calibration/awbsim/rawawb_common.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

// Entry k is log2(1 + k/16) x 4096: entry 8 is 0.585 x 4096 = 2396. The last is held at 4095, so
// the fraction stays within 12 bits.
const uint16_t kRawAwbLog2Table[17] = {0,    358,  696,  1016, 1319, 1607, 1882, 2145, 2396,
                                       2637, 2869, 3092, 3307, 3514, 3715, 3908, 4095};

int64_t rawawb_truncate_to_int64(double value)
{
    // 2^63 is the first double beyond the range; NaN fails both comparisons.
    if (!(value > -9223372036854775808.0 && value < 9223372036854775808.0))
        return 0;
    return static_cast<int64_t>(value);
}

bool rawawb_in_rect(int64_t x, int64_t y, int64_t x0, int64_t y0, int64_t w, int64_t h)
{
    if (w == 0 || h == 0)
        return false;
    return x0 <= x && x <= x0 + w - 1 && y0 <= y && y <= y0 + h - 1;
}

namespace {

int32_t wrap32(int64_t value)
{
    return int32_t(uint32_t(uint64_t(value)));
}

} // namespace

bool rawawb_point_in_uv_region(const uint16_t u[], const uint16_t v[], const int32_t slopes[], int pu, int pv)
{
    int crossings = 0;
    for (int j = 1; j <= 4; ++j) {
        const int v0 = v[j - 1], v1 = v[j];
        const int u0 = u[j - 1], u1 = u[j];
        // A vertex level with the point counts as above it, so two edges meeting there aren't both
        // counted by mistake. Flat edges never span, so their placeholder slope is never used.
        const bool spans = (v0 != v1 && v1 < pv && v0 >= pv) || (v0 < pv && v1 >= pv);
        if (!spans || !(u1 <= pu || u0 <= pu))
            continue;
        // Signed 32-bit arithmetic, wrapping as the register path does.
        const int32_t product = wrap32((int64_t(pv) - v1) * slopes[j - 1]);
        // Slopes carry a factor of 1024; shifting by 9 leaves twice the offset, and the added 1
        // with the last shift rounds it. For u1 = 100, slope 512 and pv 10 above v1: 5120 >> 9 =
        // 10, then 211 >> 1 = 105.
        const int32_t cu = wrap32((int64_t(product >> 9) + 2 * int64_t(u1) + 1)) >> 1;
        if (cu < pu)
            ++crossings;
    }
    // An odd number of edges to the left of the point means it lies inside.
    return (crossings & 1) != 0;
}

namespace {

int top_bit(uint32_t value)
{
    int bit = 0;
    while (value >>= 1)
        ++bit;
    return bit;
}

template <typename Y> int interp_pow2(const uint8_t x[], const Y y[], int n, int v)
{
    if (v <= x[0])
        return y[0];
    if (v >= x[n - 1])
        return y[n - 1];
    // The early returns ensure v < x[n - 1], so k stops at n - 2 and k + 1 is a valid index.
    int k = 0;
    for (int i = 0; i < n; ++i)
        if (x[i] <= v)
            k = i;
    const int step = int(x[k + 1]) - int(x[k]);
    const int sh = top_bit(uint32_t(step));
    int t = (v - int(x[k])) * (int(y[k + 1]) - int(y[k]));
    // Half a step is added before the shift to round. From (16, 100) to (32, 50) at v = 20: t =
    // -200, (-200 + 8) >> 4 = -12, result 88.
    if (sh > 0)
        t = (t + (1 << (sh - 1))) >> sh;
    return t + int(y[k]);
}

int lut_segment(const uint16_t x[], int segments, uint32_t b)
{
    int i = segments + 1;
    for (int j = 0; j <= segments; ++j)
        if (b < x[j]) {
            i = j;
            break;
        }
    // Inputs outside the table use the first or last segment, so callers extrapolate along it
    // rather than hold the end value.
    int k = i - 1;
    if (k >= segments)
        k = segments - 1;
    return std::max(k, 0);
}

} // namespace

uint16_t rawawb_interp_pow2(const uint8_t x[], const uint16_t y[], int n, int v)
{
    const uint16_t stored = uint16_t(interp_pow2(x, y, n, v));
    return std::min<uint16_t>(stored, 4095);
}

uint8_t rawawb_weight_interp_pow2(const uint8_t x[], const uint8_t y[], int n, int v)
{
    const uint8_t stored = uint8_t(interp_pow2(x, y, n, v));
    return std::min<uint8_t>(stored, 63);
}

uint16_t rawawb_lut_interp(const uint16_t x[], const uint16_t y[], int segments, uint32_t b)
{
    const int k = lut_segment(x, segments, b);
    const float slope = float(int(y[k + 1]) - int(y[k])) / float(int(x[k + 1]) - int(x[k]));
    const float d = slope * float(int64_t(b) - x[k]);
    // A falling segment gives a negative step that wraps in 16 bits, and the addition wraps it
    // back: 100 + 65534 is stored as 98.
    const uint16_t step = uint16_t(uint64_t(rawawb_truncate_to_int64(double(d) + 0.5)));
    return uint16_t(y[k] + step);
}

uint16_t rawawb_log2_fixed(uint16_t v, int bitDepth)
{
    static const uint16_t xs[17] = {0,   64,  128, 192, 256, 320, 384, 448, 512,
                                    576, 640, 704, 768, 832, 896, 960, 1024};
    int e = std::min(std::max(bitDepth, 0), 31);
    while (e > 0 && !((uint32_t(v) >> e) & 1u))
        --e;
    // Scales the value so its top bit becomes 1024, then removes that bit. For v = 6, e = 2 and m
    // = 512, giving 2 x 4096 + 2396 = 10588. For v = 0, m wraps to 64512 and the lookup
    // extrapolates to 58527.
    const uint16_t m = uint16_t(((uint32_t(v) * 1024u) >> e) - 1024u);
    return uint16_t(e * 4096 + rawawb_lut_interp(xs, kRawAwbLog2Table, 16, m));
}

uint16_t rawawb_v32_lut_interp(const uint16_t x[], const uint16_t y[], int segments, uint32_t b)
{
    const int k = lut_segment(x, segments, b);
    // Half a step as divisor yields twice the offset, leaving one bit for rounding in the return.
    // This relies on evenly spaced points. A first step below 2 makes the divisor 0, and the
    // result is then y[k].
    const int64_t divisor = (int64_t(x[1]) - x[0]) / 2;
    const int64_t product = (int64_t(y[k + 1]) - y[k]) * (int64_t(b) - x[k]);
    const uint16_t q = divisor != 0 ? uint16_t(uint64_t(product / divisor)) : 0;
    return uint16_t((int(q) + 2 * int(y[k]) + 1) >> 1);
}

uint16_t rawawb_v32_log2_fixed(uint16_t v)
{
    static const uint16_t xs[17] = {0,    256,  512,  768,  1024, 1280, 1536, 1792, 2048,
                                    2304, 2560, 2816, 3072, 3328, 3584, 3840, 4096};
    // Zero has no top bit, and the subtraction below would wrap.
    if (v == 0)
        return 0;
    int e = 12;
    while (e > 0 && !((uint32_t(v) >> e) & 1u))
        --e;
    const uint32_t m = ((uint32_t(v) * 4096u) >> e) - 4096u;
    return uint16_t(e * 4096 + rawawb_v32_lut_interp(xs, kRawAwbLog2Table, 16, m));
}

int rawawb_luma_bin(const uint8_t curveY[9], bool lumaEnabled, int y8)
{
    if (!lumaEnabled || y8 <= curveY[0])
        return 0;
    if (y8 >= curveY[8])
        return 7;
    // Nine points bound eight bins, each including its lower point: with points 0, 32, 64 a value
    // of 40 stops at j = 2 and gives bin 1.
    for (int j = 0; j < 9; ++j)
        if (y8 < curveY[j])
            return std::min(std::max(j - 1, 0), 7);
    return 7;
}

namespace {

// The Y weights add up to 128 and the U and V weights to 0, so a grey pixel keeps its level as Y
// and has U and V equal to the offset. Adding 64 rounds the shift by 7.
void limit_yuv(int r, int g, int b, int offset, int top, uint16_t out[3])
{
    const int y = (38 * r + 75 * g + 15 * b + 64) >> 7;
    const int u = ((-22 * r - 42 * g + 64 * b + 64) >> 7) + offset;
    const int v = ((64 * r - 54 * g - 10 * b + 64) >> 7) + offset;
    out[0] = uint16_t(std::min(std::max(y, 0), top));
    out[1] = uint16_t(std::min(std::max(u, 0), top));
    out[2] = uint16_t(std::min(std::max(v, 0), top));
}

} // namespace

void rawawb_limit_yuv_v21(int r, int g, int b, uint16_t out[3])
{
    limit_yuv(r, g, b, 512, 1023, out);
    // Rounding takes 1023 to 256, hence the limit of 255.
    for (int i = 0; i < 3; ++i)
        out[i] = uint16_t(std::min(255, (out[i] + 2) >> 2));
}

void rawawb_limit_yuv_v32(int r, int g, int b, uint16_t out[3])
{
    limit_yuv(r, g, b, 2048, 4095, out);
}

int rawawb_3dyuv_test(const RawAwbYuvSlot &slot, const uint16_t p[3], yuvDetectResult_t *record)
{
    int64_t t = 0;
    // Both factors are scaled by 16, so 8 bits must go: 6 from each term before the sum, 2 with
    // rounding after it. Merging the shifts would change the low bits.
    for (int i = 0; i < 3; ++i)
        t += (int64_t(slot.vec_x21[i]) * int16_t(uint16_t(p[i] - slot.coor_x1[i]))) >> 6;
    t = (t + 2) >> 2;
    // Shifts past the width of the product give what a wider shifter would: 0 or -1.
    const int shift = std::min<int>(slot.dis_x1x2, 63);
    int64_t q[3];
    for (int i = 0; i < 3; ++i)
        q[i] = std::min<int64_t>(std::max<int64_t>(slot.coor_x1[i] + ((int64_t(slot.vec_x21[i]) * t) >> shift), 0),
                                 4095);
    const uint16_t uInterp = uint16_t(std::min<int64_t>(255, (q[0] == 4095 ? 4095 : q[0] + 8) >> 4));
    const uint16_t th = rawawb_interp_pow2(slot.rotu, slot.th, 6, uInterp);
    // Only the third coordinate is compared with the projected point; the first one selects the
    // threshold.
    const uint16_t distance = uint16_t(std::llabs(q[2] - int64_t(p[2])));
    record->Th_Interp = th;
    record->Distance = distance;
    record->U_Interp = uInterp;
    // A distance equal to the threshold fails, so a threshold of 0 accepts nothing.
    return distance < th ? 1 : 0;
}

int rawawb_gain_of(int g, int c)
{
    if (c == 0)
        return 4095;
    return std::min(4095, g * 256 / c);
}

// Vertex 4 must already repeat vertex 0, or the closing edge gets a wrong slope.
void rawawb_pack_uv_slopes(RawAwbUvRegion *region)
{
    for (int k = 1; k <= 4; ++k) {
        const int du = int(region->u[k]) - int(region->u[k - 1]);
        const int dv = int(region->v[k]) - int(region->v[k - 1]);
        if (dv == 0) {
            region->islope[k - 1] = kRawAwbFlatEdgeSlope;
            continue;
        }
        const float h = float(du) / float(dv);
        const double scaled = double(h * 1024.0f);
        // The conversion truncates toward zero, so the half is added with the sign of the slope:
        // -512.7 becomes -513.2 and is stored as -513.
        region->islope[k - 1] = rawawb_register_from<int32_t>(h > 0 ? scaled + 0.5 : scaled - 0.5);
    }
}

void rawawb_pack_yuv_slot(const float thcurve_u[6], const float thcure_th[6], const float lineVector[6],
                          uint32_t disP1P2, RawAwbYuvSlot *slot)
{
    for (int j = 0; j < 6; ++j) {
        // Curve positions are truncated, while the thresholds on the next line are rounded: 15.9
        // is stored as 15.
        slot->rotu[j] = rawawb_register_from<uint8_t>(thcurve_u[j]);
        slot->th[j] = rawawb_register_from<uint16_t>(double(thcure_th[j] * 16.0f) + 0.5);
    }
    for (int j = 0; j < 3; ++j) {
        const int64_t a = rawawb_truncate_to_int64(double(lineVector[j] * 16.0f) + 0.5);
        const int64_t b = rawawb_truncate_to_int64(double(lineVector[3 + j] * 16.0f) + 0.5);
        slot->coor_x1[j] = uint16_t(uint64_t(a));
        // Subtracting the rounded ends makes P1 plus the vector land exactly on the rounded P2.
        slot->vec_x21[j] = int16_t(uint16_t(uint64_t(b - a)));
    }
    slot->dis_x1x2 = uint8_t(disP1P2 & 0xFFu);
}

int16_t rawawb_rounded_register(float value, double scale)
{
    // Results beyond 16 bits wrap instead of saturating: 32 x 1024 = 32768 is stored as -32768.
    return rawawb_register_from<int16_t>(std::round(double(value) * scale));
}

void rawawb_resolution_name(int width, int height, char out[32])
{
    std::snprintf(out, 32, "%dx%d", width, height);
}
