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

BlcObAccumulator::BlcObAccumulator(int width, int height, int bayerOrder)
    : width(std::max(width, 0)), height(std::max(height, 0)), order(bayerOrder), planeWidth(this->width / 2),
      planeHeight(this->height / 2)
{
    for (auto &plane : planes)
        plane.assign(size_t(planeWidth) * size_t(planeHeight), 0);
}

void BlcObAccumulator::add_frame(const uint16_t *mosaic)
{
    for (int y = 0; y < 2 * planeHeight; ++y) {
        const uint16_t *row = mosaic + size_t(y) * size_t(width);
        uint32_t *even = planes[bayer_channel_of(order, y, 0)].data() + size_t(y / 2) * size_t(planeWidth);
        uint32_t *odd = planes[bayer_channel_of(order, y, 1)].data() + size_t(y / 2) * size_t(planeWidth);
        if (even == odd) {
            // A single-channel order: both columns of a cell land on one position.
            for (int k = 0; k < planeWidth; ++k)
                even[k] += uint32_t(row[2 * k]) + row[2 * k + 1];
            continue;
        }
        for (int k = 0; k < planeWidth; ++k) {
            even[k] += row[2 * k];
            odd[k] += row[2 * k + 1];
        }
    }
}

void BlcObAccumulator::add_frame(const uint16_t *mosaic, double sums[4])
{
    // One pass: the channel sums of every row (as blc_add_channel_sums) and the positions.
    for (int y = 0; y < height; ++y) {
        const uint16_t *row = mosaic + size_t(y) * size_t(width);
        uint64_t evenSum = 0;
        uint64_t oddSum = 0;
        int x = 0;
        if (y < 2 * planeHeight) {
            uint32_t *even = planes[bayer_channel_of(order, y, 0)].data() + size_t(y / 2) * size_t(planeWidth);
            uint32_t *odd = planes[bayer_channel_of(order, y, 1)].data() + size_t(y / 2) * size_t(planeWidth);
            for (int k = 0; k < planeWidth; ++k, x += 2) {
                const uint16_t a = row[x];
                const uint16_t b = row[x + 1];
                evenSum += a;
                oddSum += b;
                even[k] += a;
                odd[k] += b;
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

int BlcObAccumulator::ob_offset(int frames, const int means[4]) const
{
    if (frames < 1)
        return 0;
    const size_t count = size_t(planeWidth) * size_t(planeHeight);
    const uint64_t f = uint64_t(frames);
    std::vector<uint32_t> histogram(65536);
    int total = 0;
    for (int c = 0; c < 4; ++c) {
        // The mean plane, rounded half up ((sum + f / 2) / f, held to 16 bits), as a histogram.
        std::fill(histogram.begin(), histogram.end(), 0u);
        const uint32_t *plane = planes[c].data();
        if (frames == 1) {
            for (size_t k = 0; k < count; ++k)
                ++histogram[std::min<uint32_t>(plane[k], 65535u)];
        } else {
            for (size_t k = 0; k < count; ++k)
                ++histogram[size_t(std::min<uint64_t>((2 * uint64_t(plane[k]) + f) / (2 * f), 65535u))];
        }
        const int lower = blc_lower_percentile_of_histogram(histogram.data(), means[c]);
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
