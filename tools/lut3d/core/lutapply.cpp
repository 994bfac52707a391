/*
 * Applies a 3D LUT to interleaved three-channel images and holds the helpers for preparing the
 * table and turning the image. 16-bit images go to the pipesim kernel, while 8-bit images are
 * interpolated here from a float table that stores the three output channels as consecutive
 * planes. floatPlanes produces that layout from a Lut. For 8-bit images the cells and weights are
 * tabulated first, and the pixel loop is then chosen by whether its final division can be a shift.
 */
#include "lutapply.h"

#include "pipesim/color/lut3d_kernel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace lut3d {

int apply_lut3d(const uint16_t *src, uint16_t *dst, int width, int height, const uint16_t *lutR,
                const uint16_t *lutG, const uint16_t *lutB, bool bypass, bool enable, int bitDepth)
{
    if (width <= 0 || height <= 0)
        return 0;
    if (bypass || !enable) {
        // With src equal to dst the image is already in place. memmove rather than memcpy keeps
        // the copy correct when the buffers partly overlap.
        if (src != dst)
            std::memmove(dst, src, size_t(width) * size_t(height) * 3 * sizeof(uint16_t));
        return 0;
    }
    pipesim::lut3d_apply(src, dst, width, height, bitDepth, lutR, lutG, lutB);
    return 0;
}

namespace {

// One pass over the pixels. With a power-of-two divisor and no negative table
// value every dividend is non-negative, so the division is a shift (the same
// result): the per-pixel loop then has no division at all.
template <bool kShift>
void rgb8Pixels(const uint8_t *src, uint8_t *dst, size_t pixels, const float *scaled, int plane,
                const int (&cell)[3][256], const int (&weight)[3][256], int strideG, int strideB, int w0, int w1,
                int w2, int divisor, int shift)
{
    const float fw0 = float(w0), fw1 = float(w1);
    for (size_t px = 0; px < pixels; ++px) {
        const uint8_t *in = src + 3 * px;
        const int x0 = in[0], x1 = in[1], x2 = in[2];
        const int f0 = weight[0][x0], f1 = weight[1][x1], f2 = weight[2][x2];
        const float ff0 = float(f0), ff1 = float(f1);
        const float g0 = fw0 - ff0, g1 = fw1 - ff1;
        // The first channel's axis has stride 1, so C[1] is its next node and C[strideG] the
        // second channel's next node.
        const int base = cell[0][x0] + cell[1][x1] * strideG + cell[2][x2] * strideB;
        int out[3];
        for (int ch = 0; ch < 3; ++ch) {
            const float *T = scaled + size_t(ch) * size_t(plane) + base;
            int planes[2];
            for (int c = 0; c < 2; ++c) {
                const float *C = T + c * strideB;
                const float c000 = C[0], c100 = C[1], c010 = C[strideG], c110 = C[strideG + 1];
                float v;
                // The first output channel blends along axis 0 first, the others along axis 1
                // first. The float roundings differ between the two orders, so merging the
                // branches could change the truncated results.
                if (ch == 0) {
                    const float hi = ff0 * c110 + g0 * c010;
                    const float lo = ff0 * c100 + g0 * c000;
                    v = ff1 * hi + g1 * lo;
                } else {
                    const float hi = ff1 * c110 + g1 * c100;
                    const float lo = ff1 * c010 + g1 * c000;
                    v = ff0 * hi + g0 * lo;
                }
                // Each plane is cut to an integer before the blend along the third axis; that
                // blend is pure integer arithmetic.
                planes[c] = int(v);
            }
            // The weights are not normalised: each axis contributes a factor of its cell width,
            // and the division by w0 * w1 * w2 removes all three at once.
            const int sum = planes[1] * f2 + planes[0] * (w2 - f2);
            const int value = kShift ? sum >> shift : sum / divisor;
            out[ch] = std::clamp(value, 0, 255);
        }
        uint8_t *o = dst + 3 * px;
        o[0] = uint8_t(out[0]);
        o[1] = uint8_t(out[1]);
        o[2] = uint8_t(out[2]);
    }
}

} // namespace

void apply_lut3d_rgb8(const uint8_t *src, uint8_t *dst, int width, int height, int gridR, int gridG, int gridB,
                      const float *lut)
{
    if (width <= 0 || height <= 0 || gridR < 2 || gridG < 2 || gridB < 2)
        return;
    const int w0 = int(256.0f / float(gridR - 1));
    const int w1 = int(256.0f / float(gridG - 1));
    const int w2 = int(256.0f / float(gridB - 1));
    const int plane = gridR * gridG * gridB;
    std::vector<float> scaled(size_t(plane) * 3);
    bool negative = false;
    for (size_t i = 0; i < scaled.size(); ++i) {
        scaled[i] = lut[i] * 255.0f;
        // Written as a negated comparison so that a NaN also counts as negative and selects the
        // dividing loop.
        negative = negative || !(scaled[i] >= 0.0f);
    }
    // The cell of every 8-bit value per axis, once per call: the pixel loop
    // then only looks up.
    int cell[3][256], weight[3][256];
    const int widths[3] = {w0, w1, w2};
    const int grids[3] = {gridR, gridG, gridB};
    for (int axis = 0; axis < 3; ++axis) {
        for (int x = 0; x < 256; ++x) {
            // The limit keeps the upper neighbour, cell + 1, inside the grid. With 9 nodes the
            // width is 32 and 100 falls in cell 3 with weight 4; with 6 nodes the width is 51 and
            // 255 is held in cell 4 with weight 51, exactly on the last node.
            const int i = std::min(int(float(x) / float(widths[axis])), grids[axis] - 2);
            cell[axis][x] = i;
            weight[axis][x] = x - i * widths[axis];
        }
    }
    const int divisor = w0 * w1 * w2;
    int shift = 0;
    // Finds the smallest power of two not below the divisor; equality afterwards shows that the
    // divisor is itself one. Nine nodes per axis give 32 * 32 * 32 = 32768 and shift 15.
    while (shift < 30 && (1 << shift) < divisor)
        ++shift;
    const size_t pixels = size_t(width) * size_t(height);
    if (!negative && (1 << shift) == divisor)
        rgb8Pixels<true>(src, dst, pixels, scaled.data(), plane, cell, weight, gridR, gridR * gridG, w0, w1, w2,
                         divisor, shift);
    else
        rgb8Pixels<false>(src, dst, pixels, scaled.data(), plane, cell, weight, gridR, gridR * gridG, w0, w1, w2,
                          divisor, shift);
}

// Each channel is divided by its own full scale, 1023 for red and blue and 4095 for green, so the
// planes share one 0..1 scale.
std::vector<float> floatPlanes(const Lut &lut)
{
    std::vector<float> planes(size_t(kEntries) * 3);
    for (int j = 0; j < kEntries; ++j) {
        planes[size_t(j)] = float(lut.r[size_t(j)]) / 1023.0f;
        planes[size_t(kEntries + j)] = float(lut.g[size_t(j)]) / 4095.0f;
        planes[size_t(2 * kEntries + j)] = float(lut.b[size_t(j)]) / 1023.0f;
    }
    return planes;
}

void turnedSize(int width, int height, Turn turn, int *newWidth, int *newHeight)
{
    const bool swap = turn == Turn::RotateLeft || turn == Turn::RotateRight;
    *newWidth = swap ? height : width;
    *newHeight = swap ? width : height;
}

// Walks the destination and looks up the source pixel for each position, so each output pixel is
// written exactly once. In a left rotation the top left pixel comes from row 0, column width - 1;
// in a right rotation it comes from row height - 1, column 0.
template <typename T>
std::vector<T> rearranged(const T *src, int width, int height, int channels, Turn turn)
{
    int nw, nh;
    turnedSize(width, height, turn, &nw, &nh);
    std::vector<T> out(size_t(width) * size_t(height) * size_t(channels));
    for (int r = 0; r < nh; ++r) {
        for (int c = 0; c < nw; ++c) {
            int sr = r, sc = c;
            switch (turn) {
            case Turn::FlipHorizontal: sc = width - 1 - c; break;
            case Turn::FlipVertical: sr = height - 1 - r; break;
            case Turn::RotateLeft: sr = c; sc = width - 1 - r; break;
            case Turn::RotateRight: sr = height - 1 - c; sc = r; break;
            }
            const T *from = src + (size_t(sr) * size_t(width) + size_t(sc)) * size_t(channels);
            T *to = out.data() + (size_t(r) * size_t(nw) + size_t(c)) * size_t(channels);
            std::copy(from, from + channels, to);
        }
    }
    return out;
}

// The template body is defined in this source file, so other sources can link only the types
// instantiated here; a new pixel type needs its own line.
template std::vector<uint8_t> rearranged<uint8_t>(const uint8_t *, int, int, int, Turn);
template std::vector<uint16_t> rearranged<uint16_t>(const uint16_t *, int, int, int, Turn);

} // namespace lut3d
