// The black-level numbers: channel means of dark captures against known levels, the OB offset of
// Linear mode, the percentile and the display rows.
#include "blcnumbers.h"
#include "calibgen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Checks the chain from dark mosaics to displayed black levels, with samples held in 16-bit units.
// Channel sums are added up frame by frame, divided into means once all frames are in, and the
// means then serve as upper bounds when BlcObAccumulator derives the OB offset from its channel
// planes. The frame count given to the mean and to the offset has to match the frames added for
// the result to be a true average. Display rows divide by 16, which turns 16-bit units into 12-bit
// ones. Expected values are worked out by hand, from the generator's settings, or by a plain
// second implementation.
std::vector<uint16_t> aligned(const std::vector<uint16_t> &native, int bits)
{
    std::vector<uint16_t> out(native.size());
    for (size_t i = 0; i < native.size(); ++i)
        out[i] = uint16_t(native[i] << (16 - bits));
    return out;
}

// One setting of the forward model: sample depth, Bayer order 0-3, number of captures averaged,
// and noise.
struct DarkCase
{
    int bits;
    int bayer;
    int frames;
    double noise; // native units
};

TEST(BlcForwardModel, ChannelMeansWithinThreeStandardErrors)
{
    const DarkCase cases[] = {{10, 0, 1, 2.0}, {10, 3, 3, 2.0}, {12, 1, 2, 6.0}, {12, 2, 1, 6.0}, {8, 3, 4, 1.0}};
    uint32_t seed = 20;
    // The seed rises before each frame and is not reset between cases, so no two frames share
    // their noise and averaging several really narrows the error.
    for (const DarkCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, order " << c.bayer << ", " << c.frames << " frames");
        calibgen::DarkFrame spec;
        spec.width = 96;
        spec.height = 64;
        spec.bits = c.bits;
        spec.bayer = c.bayer;
        const double scale = double(1 << (c.bits - 8)); // levels of about 16, 15.5, 16.7, 14.9 in 8-bit units
        spec.level = {16.0 * scale + 0.3, 15.5 * scale, 16.75 * scale, 14.9 * scale};
        spec.noise = c.noise;
        double sums[4] = {0, 0, 0, 0};
        for (int f = 0; f < c.frames; ++f) {
            spec.seed = ++seed;
            const std::vector<uint16_t> frame = aligned(calibgen::dark_frame(spec), c.bits);
            blc_add_channel_sums(frame.data(), spec.width, spec.height, c.bayer, sums);
        }
        // For the first case: unit = 64, 96 * 64 / 4 = 1536 samples per channel, standard error 2
        // * 64 / sqrt(1536) = 3.27, so the mean may be off by about 10.3 from 64.3 * 64 = 4115.2.
        const double unit = double(1 << (16 - c.bits));
        const double perChannel = double(spec.width) * spec.height / 4 * c.frames;
        const double standardError = c.noise * unit / std::sqrt(perChannel);
        for (int ch = 0; ch < 4; ++ch) {
            const int mean = blc_channel_mean(sums[ch], c.frames, spec.width, spec.height);
            // Three standard errors plus the rounding to a whole 16-bit level.
            EXPECT_NEAR(mean, spec.level[size_t(ch)] * unit, 3 * standardError + 0.5) << "channel " << ch;
        }
    }
}

TEST(BlcForwardModel, AFrameOf1024Is64InTwelveBits)
{
    const std::vector<uint16_t> frame(32 * 16, 1024);
    double sums[4] = {0, 0, 0, 0};
    blc_add_channel_sums(frame.data(), 32, 16, 2, sums);
    int levels[kBlcIsoSlots];
    // -1 marks a slot without a measurement; slot 1 alone is filled.
    std::fill(levels, levels + kBlcIsoSlots, -1);
    levels[1] = blc_channel_mean(sums[0], 1, 32, 16);
    EXPECT_EQ(levels[1], 1024);
    float shown[kBlcIsoSlots];
    blc_display_row(levels, shown);
    EXPECT_FLOAT_EQ(shown[1], 64.0f);
}

TEST(BlcForwardModel, OddSidesUseEveryPixelForMeansAndTheEvenPartForTheOb)
{
    // 5 x 3 mosaic, RGGB: the last column and row hold an outlier that only the means see.
    std::vector<uint16_t> frame(5 * 3, 1000);
    for (int y = 0; y < 3; ++y)
        frame[size_t(y * 5 + 4)] = 9000;
    for (int x = 0; x < 5; ++x)
        frame[size_t(2 * 5 + x)] = 9000;
    // The planes take 5 / 2 = 2 by 3 / 2 = 1 samples per channel, which is the 4 x 2 corner of the
    // mosaic where every sample is 1000.
    BlcObAccumulator ob(5, 3, 3);
    double sums[4] = {0, 0, 0, 0};
    ob.add_frame(frame.data(), sums);
    // R sits at (0,0), (0,2), (0,4), (2,0), (2,2), (2,4): four of its six samples are 9000.
    EXPECT_EQ(sums[0], 2 * 1000.0 + 4 * 9000.0);
    // Means set by hand rather than taken from the sums, which the outliers have raised. With a
    // bound of 1000 and flat planes at 1000 the offset must be 0.
    const int means[4] = {1000, 1000, 1000, 1000};
    EXPECT_EQ(ob.ob_offset(1, means), 0) << "the outliers lie outside the planes";
}

TEST(BlcOb, LinearModeExample)
{
    // Every channel plane: 1000 at 80 % of its positions, 1040 at 20 % (16-bit units).
    const int width = 40;
    const int height = 20;
    std::vector<uint16_t> frame(size_t(width * height));
    // The pattern goes by column pairs, so both columns of a Bayer cell get the same value and all
    // four channels see the same mix. One pair in five is 1040: 0.8 * 1000 + 0.2 * 1040 = 1008.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            frame[size_t(y * width + x)] = (x / 2) % 5 == 0 ? 1040 : 1000;
    BlcObAccumulator ob(width, height, 0);
    double sums[4] = {0, 0, 0, 0};
    ob.add_frame(frame.data(), sums);
    int means[4];
    for (int c = 0; c < 4; ++c) {
        means[c] = blc_channel_mean(sums[c], 1, width, height);
        EXPECT_EQ(means[c], 1008);
    }
    std::vector<uint16_t> plane(width * height / 4);
    for (size_t k = 0; k < plane.size(); ++k)
        plane[k] = k % 5 == 0 ? 1040 : 1000;
    // The 1040 samples lie above the bound of 1008 and are left out of the count, so the 1000
    // samples alone decide the percentile. Each channel then gives 1008 - 1000 = 8, and so does
    // their average.
    EXPECT_EQ(blc_lower_percentile(plane.data(), plane.size(), 1008), 1000);
    const int offset = ob.ob_offset(1, means);
    EXPECT_EQ(offset, 8);
    int row[kBlcIsoSlots];
    std::fill(row, row + kBlcIsoSlots, 0);
    row[4] = offset;
    float shown[kBlcIsoSlots];
    blc_display_row(row, shown);
    EXPECT_FLOAT_EQ(shown[4], 0.5f);
}

TEST(BlcOb, FlatFramesGiveZeroAndAFrameOfNothingGivesZero)
{
    std::vector<uint16_t> frame(16 * 8, 4096);
    BlcObAccumulator ob(16, 8, 1);
    double sums[4] = {0, 0, 0, 0};
    ob.add_frame(frame.data(), sums);
    ob.add_frame(frame.data(), sums);
    const int means[4] = {4096, 4096, 4096, 4096};
    EXPECT_EQ(ob.ob_offset(2, means), 0);
    // A count of 0 has to give 0 even though two frames were added, instead of dividing by it.
    EXPECT_EQ(ob.ob_offset(0, means), 0);
}

TEST(BlcOb, OffsetHeldToTheSmallestMean)
{
    // Channel planes spread widely below their means: the average offset exceeds the R mean.
    std::vector<uint16_t> frame(8 * 8);
    // Rows alternate in pairs, so half of every channel plane is 60000 and half is 2. The
    // percentile is 2 under each bound, giving (28 + 3 * 39998) / 4 = 30005, which is then cut to
    // the smallest mean, 30.
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = (i / 8) % 4 < 2 ? 60000 : 2;
    BlcObAccumulator ob(8, 8, 3);
    ob.add_frame(frame.data());
    const int means[4] = {30, 40000, 40000, 40000};
    EXPECT_EQ(ob.ob_offset(1, means), 30);
}

TEST(BlcPercentile, Table)
{
    struct Row
    {
        std::vector<uint16_t> values;
        int bound;
        int expected;
    };
    // The first two rows bracket the threshold: nine of ten samples at the bound are enough to
    // stop there, eight of ten are not.
    const Row rows[] = {
        {{10, 10, 10, 10, 10, 10, 10, 10, 10, 5}, 10, 10}, // 90 % at 10
        {{10, 10, 10, 10, 10, 10, 10, 10, 5, 5}, 10, 5},   // 80 % at 10: down to 5
        {{3, 4, 5}, 0, 0},                                  // bound below 1
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 7}, 7, 0},            // zeros never count
        {{100, 200}, 50, 50},                              // nothing at or below: target 0, first step
        {{65535, 65535}, 70000, 65535},                    // bound beyond 16 bits
    };
    for (const Row &r : rows)
        EXPECT_EQ(blc_lower_percentile(r.values.data(), r.values.size(), r.bound), r.expected)
            << "bound " << r.bound;
}

TEST(BlcDisplay, UnmeasuredSlotsHoldTheirOwnChannelsLevels)
{
    // Files at ISO 100 and 400 only (slots 1 and 3); the channels differ.
    const int channels[4][kBlcIsoSlots] = {
        {-1, 1040, -1, 1120, -1, -1, -1, -1, -1, -1, -1, -1, -1},
        {-1, 1008, -1, 1104, -1, -1, -1, -1, -1, -1, -1, -1, -1},
        {-1, 1016, -1, 1096, -1, -1, -1, -1, -1, -1, -1, -1, -1},
        {-1, 992, -1, 1088, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    };
    // For channel 0 slots 0 to 2 show 1040 / 16 = 65 and slots 3 to 12 show 1120 / 16 = 70. Gaps
    // take the last measured level before them; only slots ahead of the first measurement look
    // forward.
    for (int c = 0; c < 4; ++c) {
        float shown[kBlcIsoSlots];
        blc_display_row(channels[c], shown);
        const float at100 = float(channels[c][1]) / 16;
        const float at400 = float(channels[c][3]) / 16;
        EXPECT_FLOAT_EQ(shown[0], at100) << "slot 50 takes the channel's own first level, " << c;
        EXPECT_FLOAT_EQ(shown[1], at100);
        EXPECT_FLOAT_EQ(shown[2], at100);
        for (int s = 3; s < kBlcIsoSlots; ++s)
            EXPECT_FLOAT_EQ(shown[s], at400) << c << " slot " << s;
    }
    // A level of 0 next to unmeasured slots must also leave the whole row at 0, not at a negative
    // value.
    const int none[kBlcIsoSlots] = {-1, -1, 0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    float shown[kBlcIsoSlots];
    blc_display_row(none, shown);
    for (float v : shown)
        EXPECT_EQ(v, 0.0f);
}

} // namespace

namespace {

// The OB offset written out plainly: the rounded mean plane of each channel, its lower percentile.
int plain_ob_offset(const std::vector<std::vector<uint16_t>> &frames, int width, int height, int bayer,
                    const int means[4])
{
    // Halving rounds down, so an odd last column or row falls outside the loops below. The index
    // still uses the full width as its stride. At least one frame is required, since the mean
    // divides by their number.
    const int pw = width / 2;
    const int ph = height / 2;
    int total = 0;
    for (int c = 0; c < 4; ++c) {
        std::vector<uint16_t> plane;
        for (int y = 0; y < 2 * ph; ++y)
            for (int x = 0; x < 2 * pw; ++x) {
                if (calibgen::channel_at(bayer, y, x) != c)
                    continue;
                double sum = 0;
                for (const auto &f : frames)
                    sum += f[size_t(y * width + x)];
                // Adding half the frame count before dividing rounds to nearest once the cast
                // truncates: a sum of 3050 over 3 frames gives 3051.5 / 3 = 1017.2, stored as
                // 1017.
                plane.push_back(uint16_t(std::min((sum + frames.size() * 0.5) / double(frames.size()), 65535.0)));
            }
        // Each channel is clipped at 0 before the sum, so one channel cannot cancel the offset of
        // another.
        total += std::max(means[c] - blc_lower_percentile(plane.data(), plane.size(), means[c]), 0);
    }
    // The average is an integer division that drops the remainder, and only then is it held to the
    // smallest mean.
    return std::min(total / 4, *std::min_element(means, means + 4));
}

} // namespace

TEST(BlcOb, OnePassEqualsThePlainSumsAndPlanes)
{
    // Every Bayer order, even and odd sides, one capture and three; the accumulator told nothing
    // of the count (planes kept) and told the count (a single capture: no planes).
    for (int bayer = 0; bayer < 4; ++bayer)
        for (const auto &size : {std::make_pair(7, 5), std::make_pair(32, 16), std::make_pair(6, 3)})
            for (int frameCount : {1, 3})
                for (int expected : {0, frameCount}) {
                    const int w = size.first;
                    const int h = size.second;
                    SCOPED_TRACE(testing::Message() << "order " << bayer << ", " << w << "x" << h << ", frames "
                                                    << frameCount << ", announced " << expected);
                    std::vector<std::vector<uint16_t>> frames;
                    double plainSums[4] = {0, 0, 0, 0};
                    double sums[4] = {0, 0, 0, 0};
                    BlcObAccumulator acc(w, h, bayer, expected);
                    for (int f = 0; f < frameCount; ++f) {
                        calibgen::DarkFrame d;
                        d.width = w;
                        d.height = h;
                        d.bits = 12;
                        d.bayer = bayer;
                        d.level = {1000, 1010, 1020, 1030};
                        d.noise = 30;
                        // The seed depends on the frame number alone, so frames differ within a
                        // run while every combination starts from the same seeds.
                        d.seed = uint32_t(11 + f);
                        std::vector<uint16_t> s = calibgen::dark_frame(d);
                        for (uint16_t &v : s)
                            v = uint16_t(v << 4);
                        // The reference needs its own call for the sums; add_frame adds to the
                        // sums and updates the accumulator in one pass. Exact comparison of the
                        // doubles works because the sums are whole numbers far below 2^53.
                        blc_add_channel_sums(s.data(), w, h, bayer, plainSums);
                        EXPECT_TRUE(acc.add_frame(s.data(), sums));
                        frames.push_back(s);
                    }
                    int means[4];
                    for (int c = 0; c < 4; ++c) {
                        EXPECT_EQ(sums[c], plainSums[c]);
                        means[c] = blc_channel_mean(sums[c], frameCount, w, h);
                    }
                    EXPECT_EQ(acc.ob_offset(frameCount, means), plain_ob_offset(frames, w, h, bayer, means));
                }
}

TEST(BlcOb, ASingleCaptureGivesThePlanesOffsetsAndTakesNoSecondMosaic)
{
    // A wide spread: the rounding of a mean plane over more frames than were added shows.
    const int w = 16;
    const int h = 8;
    std::vector<uint16_t> frame(size_t(w * h));
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = uint16_t(1000 + 37 * (i % 23));
    // Without an announced count the accumulator keeps planes; with a count of 1 it keeps none,
    // yet both must give equal offsets for whatever count ob_offset is asked about.
    BlcObAccumulator planes(w, h, 3);
    BlcObAccumulator single(w, h, 3, 1);
    double sums[4] = {0, 0, 0, 0};
    double singleSums[4] = {0, 0, 0, 0};
    ASSERT_TRUE(planes.add_frame(frame.data(), sums));
    ASSERT_TRUE(single.add_frame(frame.data(), singleSums));
    const int means[4] = {1400, 1300, 1350, 1420};
    for (int frames : {0, 1, 2, 3, 7})
        EXPECT_EQ(single.ob_offset(frames, means), planes.ob_offset(frames, means)) << "frames " << frames;
    // Rules out the case where the comparisons above hold merely because both offsets are 0.
    EXPECT_GT(planes.ob_offset(1, means), 0);

    EXPECT_FALSE(single.add_frame(frame.data(), singleSums)) << "a second mosaic of a single capture";
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(singleSums[c], sums[c]) << "the refused mosaic adds nothing";

    // Nothing added: every position counts as 0, as in planes that were never written.
    const BlcObAccumulator emptySingle(w, h, 3, 1);
    const BlcObAccumulator emptyPlanes(w, h, 3);
    EXPECT_EQ(emptySingle.ob_offset(1, means), emptyPlanes.ob_offset(1, means));
    // With every position at 0 each channel's offset is its whole mean: 5470 / 4 = 1367, then held
    // to the smallest mean, 1300.
    EXPECT_EQ(emptyPlanes.ob_offset(1, means), std::min(1300, (1400 + 1300 + 1350 + 1420) / 4));

    // An order outside 0-3 (every sample on the R plane) keeps its planes, announced or not.
    BlcObAccumulator oddOrder(w, h, 7, 1);
    BlcObAccumulator oddOrderPlanes(w, h, 7);
    double scratch[4] = {0, 0, 0, 0};
    EXPECT_TRUE(oddOrder.add_frame(frame.data(), scratch));
    EXPECT_TRUE(oddOrder.add_frame(frame.data(), scratch));
    oddOrderPlanes.add_frame(frame.data());
    oddOrderPlanes.add_frame(frame.data());
    const int low[4] = {4000, 10, 10, 10};
    EXPECT_EQ(oddOrder.ob_offset(2, low), oddOrderPlanes.ob_offset(2, low));
}
