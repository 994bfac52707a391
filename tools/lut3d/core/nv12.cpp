/*
 * Turns a raw NV12 frame into 32-bit pixels once its size is known to fit both the layout and the
 * buffer. decodeNv12ToRgb32 tests nothing itself, so nv12FrameFits must accept the size first;
 * toByte then limits each colour sum to a byte.
 */
#include "nv12.h"

#include <cmath>

namespace lut3d {

namespace {

uint8_t toByte(float v)
{
    if (v > 255.0f)
        return 255;
    if (v < 0.0f)
        return 0;
    // Rounds halves up, so 100.5 gives 101; the clamps above keep the cast in range.
    return uint8_t(std::trunc(double(v) + 0.5));
}

} // namespace

int64_t nv12FrameBytes(int width, int height) { return int64_t(width) * int64_t(height) * 3 / 2; }

bool nv12FrameFits(int width, int height, uint64_t available)
{
    // An odd size would leave a chroma pair without a full 2 x 2 block.
    if (width < 1 || height < 1 || width % 2 != 0 || height % 2 != 0)
        return false;
    if (int64_t(width) * int64_t(height) > kMaxPicturePixels)
        return false;
    // The count is positive here, so the unsigned cast keeps it; 4 x 2 needs 12 bytes.
    return uint64_t(nv12FrameBytes(width, height)) <= available;
}

void decodeNv12ToRgb32(uint8_t *dst, int width, int height, const uint8_t *src)
{
    const size_t w = size_t(width);
    const uint8_t *chroma = src + w * size_t(height);
    for (int i = 0; i < height / 2; ++i) {
        for (int k = 0; k < width / 2; ++k) {
            const uint8_t *uv = chroma + size_t(i) * w + 2 * size_t(k);
            const float ur = float(uv[0]) - 128.0f;
            const float vr = float(uv[1]) - 128.0f;
            const float cr = float(1.596 * double(vr));
            const float cg = float(-0.813 * double(vr) - 0.391 * double(ur));
            const float cb = float(2.018 * double(ur));
            for (int dy = 0; dy < 2; ++dy) {
                for (int dx = 0; dx < 2; ++dx) {
                    const size_t x = 2 * size_t(k) + size_t(dx);
                    const size_t y = 2 * size_t(i) + size_t(dy);
                    // Luma up to 16 counts as black; 235 gives 219 * 1.164 = 254.9, stored as 255.
                    const int luma = src[y * w + x] - 16;
                    const float yt = float(1.164 * double(luma > 0 ? luma : 0));
                    uint8_t *px = dst + (y * w + x) * 4;
                    px[0] = toByte(yt + cb);
                    px[1] = toByte(yt + cg);
                    px[2] = toByte(yt + cr);
                    px[3] = 255;
                }
            }
        }
    }
}

} // namespace lut3d
