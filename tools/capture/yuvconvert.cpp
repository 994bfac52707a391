/*
 * Converts one YUV frame to 8-bit RGB for three memory layouts. The checked entry point tests
 * format, size and byte count, then calls the matching converter; the converters themselves trust
 * their sizes and buffers, so direct callers must keep those rules. The two semi-planar converters
 * use integer tables built on first use and shared read-only afterwards, while the packed one
 * calculates in floating point.
 */
#include "yuvconvert.h"

#include <algorithm>
#include <array>

namespace {

// 16.16 fixed point tables of the 4:2:0 converter and its saturation table over -384..639.
struct Tables420
{
    std::array<int32_t, 256> y, vr, ub, ug, vg;
    std::array<uint8_t, 1024> saturate;
    Tables420()
    {
        for (int i = 0; i < 256; ++i) {
            // The factors are scaled by 65536: 76309 stands for about 1.164, and luma 16 maps to
            // 0.
            y[i] = (i - 16) * 76309;
            vr[i] = (i - 128) * 104597;
            ub[i] = (i - 128) * 132201;
            ug[i] = (i - 128) * 25675;
            vg[i] = (i - 128) * 53279;
        }
        // The range covers every sum the converter can form: blue is the extreme, from -277 (luma
        // and U both 0) to 534 (both 255).
        for (int n = -384; n < 640; ++n)
            saturate[size_t(n + 384)] = uint8_t(std::clamp(n, 0, 255));
    }
    // The shift drops the fraction and rounds downwards, also for negative sums; adding 384 makes
    // the index non-negative, so -277 reads entry 107, which holds 0.
    uint8_t s(int32_t sum) const { return saturate[size_t((sum >> 16) + 384)]; }
};

// Tables of the 4:2:2 converter, scaled by 10000.
struct Tables422
{
    std::array<int32_t, 256> yr, vr, ub, yg;
    Tables422()
    {
        for (int i = 0; i < 256; ++i) {
            // The constant offsets are folded into the other three tables, so this one starts at 0
            // and is meaningful only when added to one of them.
            yr[i] = i * 11644;
            vr[i] = i * 15938 - 2221300;
            ub[i] = i * 20238 - 2771300;
            yg[i] = i * 19837 - 311710;
        }
    }
};

// Built once per process, on first use.
const Tables420 &tables420()
{
    // The language guarantees a single initialisation even when several threads arrive here first.
    static const Tables420 tables;
    return tables;
}

const Tables422 &tables422()
{
    static const Tables422 tables;
    return tables;
}

uint8_t clamp255(int32_t value)
{
    return uint8_t(std::clamp<int32_t>(value, 0, 255));
}

uint8_t channelOf(float sum)
{
    // Adds a half and truncates, so 130.368 becomes 130; the limits are tested before the cast,
    // which could not hold larger values.
    const double v = double(sum) + 0.5;
    if (v <= 0)
        return 0;
    return v >= 255 ? 255 : uint8_t(int(v));
}

} // namespace

void yuv420sp_to_rgb888(int order, const uint8_t *src, uint8_t *dst, int width, int height)
{
    if (order != 0 && order != 1)
        return;
    const Tables420 &t = tables420();
    const uint8_t *chroma = src + size_t(width) * size_t(height);
    for (int r = 0; r < height / 2; ++r) {
        for (int c = 0; c < width / 2; ++c) {
            // One chroma pair serves a 2 x 2 block, and a chroma row is as long as a luma row.
            // With width 4, r = 1 and c = 1 read chroma bytes 6 and 7 and write pixels 10, 11, 14
            // and 15.
            const uint8_t *pair = chroma + size_t(r) * size_t(width) + size_t(2 * c);
            const int u = order == 0 ? pair[0] : pair[1];
            const int v = order == 0 ? pair[1] : pair[0];
            for (int dy = 0; dy < 2; ++dy) {
                for (int dx = 0; dx < 2; ++dx) {
                    const size_t at = size_t(2 * r + dy) * size_t(width) + size_t(2 * c + dx);
                    const int32_t y = t.y[src[at]];
                    uint8_t *out = dst + 3 * at;
                    out[0] = t.s(y + t.vr[v]);
                    out[1] = t.s(y - t.vg[v] - t.ug[u]);
                    out[2] = t.s(y + t.ub[u]);
                }
            }
        }
    }
}

void yuv422sp_to_rgb888(int order, const uint8_t *src, uint8_t *dst, int width, int height)
{
    if (order != 2 && order != 3)
        return;
    const Tables422 &t = tables422();
    const size_t pixels = size_t(width) * size_t(height);
    const uint8_t *chroma = src + pixels;
    // The plane is walked as one run without rows, which works because an even width puts whole
    // pairs in each row; pair k serves pixels 2k and 2k + 1.
    for (size_t k = 0; k < pixels / 2; ++k) {
        const int u = order == 2 ? chroma[2 * k] : chroma[2 * k + 1];
        const int v = order == 2 ? chroma[2 * k + 1] : chroma[2 * k];
        for (size_t i = 0; i < 2; ++i) {
            const int y = src[2 * k + i];
            uint8_t *out = dst + 3 * (2 * k + i);
            const int32_t r = clamp255((t.vr[v] + t.yr[y]) / 10000);
            const int32_t b = clamp255((t.ub[u] + t.yr[y]) / 10000);
            out[0] = uint8_t(r);
            // Green is derived from the clamped red and blue, so they must come first. With Y, U
            // and V all 128, red and blue are 130 and green is (2227426 - 662220 - 252460) / 10000
            // = 131.
            out[1] = clamp255((t.yg[y] - 5094 * r - 1942 * b) / 10000);
            out[2] = uint8_t(b);
        }
    }
}

void yuyv_to_rgb888(const uint8_t *src, uint8_t *dst, int width, int height)
{
    const size_t groups = size_t(width) * size_t(height) / 2;
    for (size_t k = 0; k < groups; ++k) {
        // Four bytes, Y0 U Y1 V, describe two neighbouring pixels that share their chroma.
        const uint8_t *g = src + 4 * k;
        const int u = g[1] - 128;
        const int v = g[3] - 128;
        // Luma below 16 is raised to 0 here, whereas the 4:2:0 table lets it go negative.
        const int y0 = std::max(g[0] - 16, 0);
        const int y1 = std::max(g[2] - 16, 0);
        const float cr = float(1.596 * v);
        const float cg = float(-0.813 * v - 0.391 * u);
        const float cb = float(2.018 * u);
        const float luma[2] = {float(1.164 * y0), float(1.164 * y1)};
        for (int i = 0; i < 2; ++i) {
            uint8_t *out = dst + 3 * (2 * k + size_t(i));
            out[0] = channelOf(luma[i] + cr);
            out[1] = channelOf(luma[i] + cg);
            out[2] = channelOf(luma[i] + cb);
        }
    }
}

bool yuvFrameToRgb888(const QString &format, const uint8_t *src, int64_t size, int width, int height, uint8_t *dst,
                      QString *error)
{
    auto refuse = [error](const QString &reason) {
        if (error)
            *error = reason;
        return false;
    };
    const bool nv12 = format == QLatin1String("NV12");
    const bool nv16 = format == QLatin1String("NV16");
    const bool yuyv = format == QLatin1String("YUYV");
    if (!nv12 && !nv16 && !yuyv)
        return refuse(QStringLiteral("Not support current format"));
    if (width < 1 || height < 1)
        return refuse(QStringLiteral("Frame size %1 x %2 is empty").arg(width).arg(height));
    // Only NV12 shares chroma between two rows, so the other formats accept an odd height.
    if (width % 2 || (nv12 && height % 2))
        return refuse(QStringLiteral("Frame size %1 x %2 is odd").arg(width).arg(height));
    const int64_t pixels = int64_t(width) * height;
    // 1920 x 1080 needs 3110400 bytes as NV12 and 4147200 in the other two formats; a longer
    // buffer is accepted and its tail ignored.
    const int64_t needed = nv12 ? pixels * 3 / 2 : pixels * 2;
    if (!src || size < needed)
        return refuse(QStringLiteral("Frame holds %1 bytes, %2 x %3 %4 needs %5")
                          .arg(size)
                          .arg(width)
                          .arg(height)
                          .arg(format)
                          .arg(needed));
    // Orders 0 and 2 are fixed, so the V-first layouts can be reached only by calling the
    // converters directly.
    if (nv12)
        yuv420sp_to_rgb888(0, src, dst, width, height);
    else if (nv16)
        yuv422sp_to_rgb888(2, src, dst, width, height);
    else
        yuyv_to_rgb888(src, dst, width, height);
    return true;
}
