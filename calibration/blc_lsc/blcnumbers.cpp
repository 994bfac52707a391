#include "blcnumbers.h"

#include "calibmath.h"

#include <algorithm>

void blc_add_channel_sums(const uint16_t *mosaic, int width, int height, int bayerOrder, double sums[4])
{
    // Whole-number sums per row are exact in 64 bits and in double (below 2^53).
    for (int y = 0; y < height; ++y) {
        const uint16_t *row = mosaic + size_t(y) * size_t(width);
        uint64_t even = 0;
        uint64_t odd = 0;
        int x = 0;
        for (; x + 1 < width; x += 2) {
            even += row[x];
            odd += row[x + 1];
        }
        if (x < width)
            even += row[x];
        sums[bayer_channel_of(bayerOrder, y, 0)] += double(even);
        sums[bayer_channel_of(bayerOrder, y, 1)] += double(odd);
    }
}

int blc_channel_mean(double sum, int frames, int width, int height)
{
    return int(sum * 4 / (double(frames) * width * height) + 0.5);
}

int blc_lower_percentile_of_histogram(const uint32_t histogram[65536], int upperBound)
{
    if (upperBound < 1)
        return 0;
    const int top = std::min(upperBound, 65535);
    uint64_t atOrBelow = 0;
    for (int i = 0; i <= top; ++i)
        atOrBelow += histogram[size_t(i)];
    const uint64_t target = uint64_t(0.9 * double(atOrBelow));
    uint64_t running = 0;
    for (int i = top; i >= 1; --i) {
        running += histogram[size_t(i)];
        if (running >= target)
            return i;
    }
    return 0;
}

int blc_lower_percentile(const uint16_t *values, size_t count, int upperBound)
{
    if (upperBound < 1)
        return 0;
    std::vector<uint32_t> histogram(65536, 0);
    for (size_t i = 0; i < count; ++i)
        ++histogram[values[i]];
    return blc_lower_percentile_of_histogram(histogram.data(), upperBound);
}

namespace {

constexpr size_t kLevels = 65536;
// The channels' counts lie this far apart, not 256 KiB: the counts of one level in two channels
// would share their 4 KiB offset, and the processor would hold a count's load behind the other
// channel's store (neighbouring samples of two channels are often the same level).
constexpr size_t kCountsStride = kLevels + 272;

bool four_channel_order(int order)
{
    return order >= 0 && order <= 3;
}

} // namespace

BlcObAccumulator::BlcObAccumulator(int width, int height, int bayerOrder, int expectedFrames)
    : width(std::max(width, 0)), height(std::max(height, 0)), order(bayerOrder), planeWidth(this->width / 2),
      planeHeight(this->height / 2), single(expectedFrames == 1 && four_channel_order(bayerOrder))
{
    if (single) {
        histograms.assign(4 * kCountsStride, 0);
        return;
    }
    const size_t count = size_t(planeWidth) * size_t(planeHeight);
    for (auto &plane : planes) {
        // A four-channel order writes every position of every plane with its first mosaic; any
        // other order maps all samples to one plane, and the planes start at zero.
        if (four_channel_order(order))
            plane.reset(new uint32_t[count]);
        else
            plane = std::make_unique<uint32_t[]>(count);
    }
}

bool BlcObAccumulator::add_frame(const uint16_t *mosaic)
{
    double sums[4] = {0, 0, 0, 0};
    return add_frame(mosaic, sums);
}

bool BlcObAccumulator::add_frame(const uint16_t *mosaic, double sums[4])
{
    if (single && added > 0)
        return false;
    if (single)
        add_to_histograms(mosaic, sums);
    else if (added == 0 && four_channel_order(order))
        add_to_planes<true>(mosaic, sums);
    else
        add_to_planes<false>(mosaic, sums);
    ++added;
    return true;
}

template <bool First>
void BlcObAccumulator::add_to_planes(const uint16_t *mosaic, double sums[4])
{
    // One pass: the channel sums of every row (as blc_add_channel_sums) and the positions, which
    // the first mosaic writes and later ones add to.
    for (int y = 0; y < height; ++y) {
        const uint16_t *row = mosaic + size_t(y) * size_t(width);
        uint64_t evenSum = 0;
        uint64_t oddSum = 0;
        int x = 0;
        if (y < 2 * planeHeight) {
            uint32_t *even = planes[bayer_channel_of(order, y, 0)].get() + size_t(y / 2) * size_t(planeWidth);
            uint32_t *odd = planes[bayer_channel_of(order, y, 1)].get() + size_t(y / 2) * size_t(planeWidth);
            for (int k = 0; k < planeWidth; ++k, x += 2) {
                const uint16_t a = row[x];
                const uint16_t b = row[x + 1];
                evenSum += a;
                oddSum += b;
                if (First) {
                    even[k] = a;
                    odd[k] = b;
                } else {
                    even[k] += a;
                    odd[k] += b;
                }
            }
        }
        for (; x + 1 < width; x += 2) {
            evenSum += row[x];
            oddSum += row[x + 1];
        }
        if (x < width)
            evenSum += row[x];
        sums[bayer_channel_of(order, y, 0)] += double(evenSum);
        sums[bayer_channel_of(order, y, 1)] += double(oddSum);
    }
}

void BlcObAccumulator::add_to_histograms(const uint16_t *mosaic, double sums[4])
{
    // One pass over row pairs: the channel sums of every row (as blc_add_channel_sums) and each
    // whole cell's four samples counted in their channels' histograms. The two rows' counts
    // interleave, so that neighbouring samples of one channel rarely wait on the same count.
    for (int y = 0; y < height; y += 2) {
        const uint16_t *top = mosaic + size_t(y) * size_t(width);
        const int c00 = bayer_channel_of(order, y, 0);
        const int c01 = bayer_channel_of(order, y, 1);
        uint64_t s00 = 0;
        uint64_t s01 = 0;
        int x = 0;
        if (y + 1 >= height) { // an odd last row: the sums only
            for (; x + 1 < width; x += 2) {
                s00 += top[x];
                s01 += top[x + 1];
            }
            if (x < width)
                s00 += top[x];
            sums[c00] += double(s00);
            sums[c01] += double(s01);
            break;
        }
        const uint16_t *bottom = top + width;
        const int c10 = bayer_channel_of(order, y + 1, 0);
        const int c11 = bayer_channel_of(order, y + 1, 1);
        uint32_t *h00 = histograms.data() + size_t(c00) * kCountsStride;
        uint32_t *h01 = histograms.data() + size_t(c01) * kCountsStride;
        uint32_t *h10 = histograms.data() + size_t(c10) * kCountsStride;
        uint32_t *h11 = histograms.data() + size_t(c11) * kCountsStride;
        uint64_t s10 = 0;
        uint64_t s11 = 0;
        for (; x + 1 < width; x += 2) {
            const uint16_t a = top[x];
            const uint16_t b = top[x + 1];
            const uint16_t c = bottom[x];
            const uint16_t d = bottom[x + 1];
            s00 += a;
            s01 += b;
            s10 += c;
            s11 += d;
            ++h00[a];
            ++h10[c];
            ++h01[b];
            ++h11[d];
        }
        if (x < width) { // an odd last column: the sums only
            s00 += top[x];
            s10 += bottom[x];
        }
        sums[c00] += double(s00);
        sums[c01] += double(s01);
        sums[c10] += double(s10);
        sums[c11] += double(s11);
    }
}

const uint32_t *BlcObAccumulator::mean_plane_histogram(int channel, int frames, std::vector<uint32_t> &scratch) const
{
    // The mean plane, rounded half up ((sum + f / 2) / f, held to 16 bits), as a histogram.
    const size_t count = size_t(planeWidth) * size_t(planeHeight);
    const uint64_t f = uint64_t(frames);
    if (single && added > 0 && frames == 1)
        return histograms.data() + size_t(channel) * kCountsStride;
    std::fill(scratch.begin(), scratch.end(), 0u);
    if (added == 0) {
        scratch[0] = uint32_t(count);
        return scratch.data();
    }
    if (single) {
        const uint32_t *counts = histograms.data() + size_t(channel) * kCountsStride;
        for (size_t v = 0; v < kLevels; ++v)
            scratch[size_t(std::min<uint64_t>((2 * uint64_t(v) + f) / (2 * f), 65535u))] += counts[v];
        return scratch.data();
    }
    const uint32_t *plane = planes[channel].get();
    if (frames == 1) {
        for (size_t k = 0; k < count; ++k)
            ++scratch[std::min<uint32_t>(plane[k], 65535u)];
    } else {
        for (size_t k = 0; k < count; ++k)
            ++scratch[size_t(std::min<uint64_t>((2 * uint64_t(plane[k]) + f) / (2 * f), 65535u))];
    }
    return scratch.data();
}

int BlcObAccumulator::ob_offset(int frames, const int means[4]) const
{
    if (frames < 1)
        return 0;
    std::vector<uint32_t> scratch(kLevels);
    int total = 0;
    for (int c = 0; c < 4; ++c) {
        const int lower = blc_lower_percentile_of_histogram(mean_plane_histogram(c, frames, scratch), means[c]);
        total += std::max(means[c] - lower, 0);
    }
    const int ob = total / 4;
    return std::min(ob, *std::min_element(means, means + 4));
}

void blc_display_row(const int levels[kBlcIsoSlots], float display[kBlcIsoSlots])
{
    float held = 0.0f;
    for (int s = 0; s < kBlcIsoSlots; ++s) {
        if (levels[s] >= 1) {
            held = float(levels[s]) / 16.0f;
            break;
        }
    }
    for (int s = 0; s < kBlcIsoSlots; ++s) {
        if (levels[s] >= 1)
            held = float(levels[s]) / 16.0f;
        display[s] = held;
    }
}
