// The LSC block's fixed point: apply_lsc_tables_to_raw and convert_otp_lsc_tables against a plain
// model of the written loops (five full-size maps; expand, merge, cut, split and sample), the
// figures of the block's arithmetic, and the refusals of sizes, tables and windows that do not fit.
#include "calibgen.h"
#include "lscapply.h"
#include "lsccalibrator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <numeric>
#include <random>
#include <vector>

namespace {

// ---------------------------------------------------------------- the model, loop by loop

int model_gradient(int size)
{
    // Rounded 32768 / size, so that gradient times size is about 2^15. Sizes up to 4 would give
    // 8192 or more and are capped at 8191: 120 gives 273, 5 gives 6554 and 4 gives 8191.
    int g = int(32768.0 / size + 0.5);
    return g > 8191 ? 8191 : g;
}

// One table's gain map: sector by sector, row by row, pixel by pixel, as written.
void model_interpolate(const uint16_t *table, int stride, std::vector<uint16_t> &map, int width, const int xs[16],
                       const int ys[16], bool tableUnits)
{
    // Sectors are laid end to end, and the writes run as far as the sizes add up. The caller must
    // therefore pass sizes whose sums are the width and height of the map.
    int top = 0;
    for (int sy = 0; sy < 16; ++sy) {
        const uint32_t hy = uint16_t(ys[sy]);
        const uint32_t gy = uint16_t(model_gradient(ys[sy]));
        int left = 0;
        for (int sx = 0; sx < 16; ++sx) {
            const uint32_t wx = uint16_t(xs[sx]);
            const uint32_t gx = uint16_t(model_gradient(xs[sx]));
            // A and B are the upper and lower node on the left edge of the sector, C and D those
            // on the right edge. Neighbouring sectors share their nodes, which is why 16 sectors
            // need a table of 17 x 17.
            const uint32_t A = table[sy * stride + sx];
            const uint32_t B = table[(sy + 1) * stride + sx];
            const uint32_t C = table[sy * stride + sx + 1];
            const uint32_t D = table[(sy + 1) * stride + sx + 1];
            for (uint32_t r = 0; r < hy; ++r) {
                // The distance from the upper node after r rows, in quarter table units. For nodes
                // 1024 and 2048 over 120 rows: (1024 x 273 + 4) >> 3 = 34944, times 60 is 2096640,
                // and rounding by 1024 gives 2048.
                uint32_t t = (((A > B ? A - B : B - A) * gy + 4) >> 3) * r;
                // The mask keeps 15 bits. Node differences of 8192 and more can push the term past
                // 32767, where it wraps; the tables with values up to 65535 reach this, so the
                // model has to wrap in the same way.
                t = ((t + 512) >> 10) & 0x7FFF;
                // The values are unsigned, so the size of the difference is taken first and its
                // direction is applied here. The result has four times the table's scale: a node
                // of 1024 becomes 4096, which is unity gain.
                const uint32_t L = A > B ? 4 * A - t : 4 * A + t;
                t = (((C > D ? C - D : D - C) * gy + 4) >> 3) * r;
                t = ((t + 512) >> 10) & 0x7FFF;
                const uint32_t R = C > D ? 4 * C - t : 4 * C + t;
                // Across the row the gain is carried with ten fraction bits and changed by a
                // constant step, not recomputed per column. From 4096 to 8192 over 120 columns the
                // step is (4096 x 273 + 16) >> 5 = 34944, which gives 6144 at column 60.
                uint32_t acc = L << 10;
                const uint32_t step = ((R > L ? R - L : L - R) * gx + 16) >> 5;
                for (uint32_t c = 0; c < wx; ++c) {
                    // Rounding applies to the value that is written, while acc keeps its fraction
                    // bits. The gain is then limited to 15 bits, for example 4 x 65535 = 262140
                    // becomes 32767.
                    uint32_t value = (acc + 512) >> 10;
                    if (value > 32767)
                        value = 32767;
                    // With tableUnits the factor of four is taken out again, so a node of 1024 is
                    // stored as 1024; the OTP conversion needs this, since its result is a table
                    // and not a map of gains.
                    map[size_t(top + int(r)) * size_t(width) + size_t(left) + c] =
                        uint16_t(tableUnits ? value >> 2 : value);
                    acc = L > R ? acc - step : acc + step;
                }
            }
            left += int(wx);
        }
        top += int(hy);
    }
}

cv::Mat model_apply(const cv::Mat &src, const LscGainTables &t, const int xs[16], const int ys[16], int width,
                    int height, int order, int bits)
{
    // The maps cover the full image for each channel, although only a quarter of each is used. The
    // merge below picks for each pixel the map of the channel at that position.
    std::vector<uint16_t> maps[4];
    for (int c = 0; c < 4; ++c) {
        maps[c].assign(size_t(width) * size_t(height), 0);
        // step1() is the row stride in elements, not bytes, which is what the index arithmetic on
        // a uint16_t pointer needs.
        model_interpolate(t[c].ptr<uint16_t>(0), int(t[c].step1()), maps[c], width, xs, ys, false);
    }
    std::vector<uint16_t> merged(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            merged[size_t(y) * size_t(width) + size_t(x)] =
                maps[calibgen::channel_at(order, y, x)][size_t(y) * size_t(width) + size_t(x)];
    cv::Mat out = cv::Mat::zeros(height, width, CV_16UC1);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Samples sit in the high bits of the 16-bit word, so they are shifted down to their
            // own range first and back up after the gain.
            const int32_t p = src.at<uint16_t>(y, x) >> (16 - bits);
            const int32_t g = merged[size_t(y) * size_t(width) + size_t(x)];
            // A gain of 4096 is unity, and 2048 rounds to nearest. The largest product, 65535 x
            // 32767 + 2048 = 2147387393, still fits into int32_t.
            int32_t v = (p * g + 2048) >> 12;
            // The limit is the full scale of the sample depth, 1023 for 10 bits. It has to come
            // before the shift back up, which would otherwise push the excess out of the 16-bit
            // word.
            v = std::min(v, (1 << bits) - 1);
            out.at<uint16_t>(y, x) = uint16_t(v << (16 - bits));
        }
    }
    return out;
}

void model_uniform_positions(int size, int p[17])
{
    // The first node is pixel 0; without this exception the formula below would give -1.
    p[0] = 0;
    // Each node lies at k sixteenths of the size, cut to an integer, minus 1. For 120: 7.5 becomes
    // 7 and then 6, 15 becomes 14, and the last node is 119. The float arithmetic is part of the
    // result and must keep its order.
    for (int k = 1; k < 17; ++k)
        p[k] = int((6.25f * float(k) / 100.0f) * float(size)) - 1;
}

void model_uniform_sizes(int width, int height, int xs[16], int ys[16])
{
    int px[17];
    int py[17];
    model_uniform_positions(width, px);
    model_uniform_positions(height, py);
    for (int k = 0; k < 16; ++k) {
        xs[k] = px[k + 1] - px[k];
        ys[k] = py[k + 1] - py[k];
    }
    // The positions run from 0 to size - 1, so the differences add up to one less than the size.
    // The first sector takes the missing pixel: for 500 the first differences are 30, 31, 31, 32
    // and the sizes 31, 31, 31, 32.
    ++xs[0];
    ++ys[0];
}

// The OTP conversion as written: five reduced-frame maps, the window cut, split, node samples.
LscGainTables model_convert(const OtpParam &otp, int order)
{
    const OtpSensorGeometry &g = otp.geometry;
    int W = g.fullWidth;
    int H = g.fullHeight;
    int w = g.imageWidth;
    int h = g.imageHeight;
    int x0 = g.cropLeft;
    int y0 = g.cropTop;
    // Binning halves the frame only. The window and its offset are already given in pixels of the
    // binned frame.
    if (g.binning) {
        W /= 2;
        H /= 2;
    }
    // The scale follows the longer side after binning, and each limit belongs to the smaller
    // scale: 3200 gives 4 and 3201 gives 8. A binned 4000 x 3000 frame counts as 2000 and gives 4.
    const int M = W > H ? W : H;
    const int s = M > 3200 ? 8 : M > 1600 ? 4 : M > 800 ? 2 : 1;
    // Dividing by 2s and multiplying by 2 makes every reduced figure even: 3000 / 16 x 2 = 374 and
    // 1080 / 16 x 2 = 134. Even offsets matter most, because an odd one would shift the Bayer
    // pattern of the window against the frame.
    const int d = 2 * s;
    W = W / d * 2;
    H = H / d * 2;
    w = w / d * 2;
    h = h / d * 2;
    x0 = x0 / d * 2;
    y0 = y0 / d * 2;
    int xs[16];
    int ys[16];
    model_uniform_sizes(W, H, xs, ys);
    // The sources are listed in the channel order of channel_at, R, Gr, Gb, B, since the loops
    // below use the channel number as the index.
    const uint16_t *sources[4] = {otp.lscR, otp.lscGr, otp.lscGb, otp.lscB};
    std::vector<uint16_t> maps[4];
    for (int c = 0; c < 4; ++c) {
        maps[c].assign(size_t(W) * size_t(H), 0);
        std::vector<uint16_t> table(sources[c], sources[c] + 289);
        model_interpolate(table.data(), 17, maps[c], W, xs, ys, true);
    }
    std::vector<uint16_t> mosaic(size_t(W) * size_t(H));
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            mosaic[size_t(y * W + x)] = maps[calibgen::channel_at(order, y, x)][size_t(y * W + x)];
    std::vector<uint16_t> window(size_t(w) * size_t(h));
    // The window is cut from the merged mosaic, so the caller must pass a geometry in which it
    // lies inside the reduced frame.
    for (int k = 0; k < h; ++k)
        for (int x = 0; x < w; ++x)
            window[size_t(k * w + x)] = mosaic[size_t((y0 + k) * W + x0 + x)];
    std::vector<uint16_t> buffers[4];
    for (auto &b : buffers)
        b.reserve(size_t(w / 2) * size_t(h / 2));
    // The pixels are visited row by row, so each buffer becomes the channel's plane in row order
    // with w / 2 samples per row.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            buffers[calibgen::channel_at(order, y, x)].push_back(window[size_t(y * w + x)]);
    int px[17];
    int py[17];
    // The nodes are placed on the planes, which have half the width and height of the window.
    model_uniform_positions(w / 2, px);
    model_uniform_positions(h / 2, py);
    LscGainTables out;
    for (int c = 0; c < 4; ++c) {
        out[c] = cv::Mat(17, 17, CV_16UC1);
        // A plane row holds w / 2 samples, and w is even, so py x w / 2 is exactly the start of
        // row py. For a 120 x 67 plane the last node is 66 x 120 + 119 = 8039, the last sample.
        for (int i = 0; i < 17; ++i)
            for (int j = 0; j < 17; ++j)
                out[c].at<uint16_t>(i, j) = buffers[c][size_t((py[i] * w) / 2 + px[j])];
    }
    return out;
}

// ---------------------------------------------------------------- inputs

LscGainTables seeded_tables(uint32_t seed, int lo, int hi)
{
    // The generator's sequence is fixed by the standard, and the range is taken with a plain
    // remainder instead of a distribution, whose results may differ between libraries. Both lo and
    // hi can occur.
    std::mt19937 rng(seed);
    LscGainTables t;
    for (int c = 0; c < 4; ++c) {
        t[c] = cv::Mat(17, 17, CV_16UC1);
        for (int i = 0; i < 17; ++i)
            for (int j = 0; j < 17; ++j)
                t[c].at<uint16_t>(i, j) = uint16_t(lo + int(rng() % uint32_t(hi - lo + 1)));
    }
    return t;
}

LscGainTables filled_tables(uint16_t v)
{
    LscGainTables t;
    for (int c = 0; c < 4; ++c)
        t[c] = cv::Mat(17, 17, CV_16UC1, cv::Scalar(v));
    return t;
}

cv::Mat seeded_mosaic(int width, int height, int bits, uint32_t seed)
{
    std::mt19937 rng(seed);
    cv::Mat m(height, width, CV_16UC1);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint32_t v = rng() % (1u << bits);
            // Forced full-scale samples make sure that gains above unity reach the clipping at the
            // top of the range, which random values might hit rarely.
            if ((x + y) % 97 == 0)
                v = (1u << bits) - 1; // full-scale samples now and then
            m.at<uint16_t>(y, x) = uint16_t(v << (16 - bits));
        }
    return m;
}

bool same(const cv::Mat &a, const cv::Mat &b)
{
    // Size and type are compared first and end the test early, because the comparison of two
    // matrices of different shape throws instead of giving false.
    return a.size() == b.size() && a.type() == b.type() && cv::countNonZero(a != b) == 0;
}

// ---------------------------------------------------------------- tests

TEST(LscApply, GradientFigures)
{
    // The rows cover rounding up and down, and both sides of the cap: 5 is the largest size here
    // that is rounded up freely, and 4 would be 8192 without the limit.
    const std::pair<int, int> rows[] = {{120, 273}, {67, 489}, {68, 482}, {5, 6554}, {4, 8191}, {3, 8191}, {1, 8191}};
    for (const auto &r : rows) {
        int xs[16];
        int ys[16];
        int gx[16];
        int gy[16];
        // All sectors get the same size, so looking at one x and one y entry is enough. The y size
        // of 100 gives 327.68, rounded to 328.
        std::fill(xs, xs + 16, r.first);
        std::fill(ys, ys + 16, 100);
        lsc_sector_gradients(xs, ys, gx, gy);
        EXPECT_EQ(gx[3], r.second) << r.first;
        EXPECT_EQ(gy[15], 328);
    }
}

struct ApplyShape
{
    int width;
    int height;
    int bits;
};

TEST(LscApply, MatchesTheFiveMapModel)
{
    // 67/68 rows per sector (1080 high), 23/24 (374), uneven non-uniform sizes; extreme tables.
    const ApplyShape shapes[] = {{160, 1080, 10}, {374, 90, 12}, {64, 374, 16}, {96, 64, 8}};
    // The seed is raised before each use, so every table and every image of the nested loops is
    // different but the same on each run.
    uint32_t seed = 5;
    for (const ApplyShape &s : shapes) {
        for (int order = 0; order < 4; ++order) {
            for (int tableKind = 0; tableKind < 3; ++tableKind) {
                SCOPED_TRACE(testing::Message() << s.width << "x" << s.height << " bits " << s.bits << " order "
                                                << order << " tables " << tableKind);
                // The first kind stays in the range of ordinary gains. The second covers all
                // 16-bit values, so node differences wrap in the 15-bit mask, and the third drives
                // every gain to the limit of 32767.
                const LscGainTables tables = tableKind == 0   ? seeded_tables(++seed, 600, 8191)
                                             : tableKind == 1 ? seeded_tables(++seed, 0, 65535)
                                                              : filled_tables(65535);
                int xs[16];
                int ys[16];
                // Odd orders use the uniform grid and even orders the non-uniform one, with 40 for
                // order 0 and 100 for order 2. Sizes and tables are given alike to the function
                // and to the model, so only the arithmetic is compared.
                if (order % 2)
                    lsc_uniform_sector_sizes(s.width, s.height, xs, ys);
                else
                    lsc_nonuniform_sector_sizes(s.width, s.height, 40 + 30 * order, xs, ys);
                const cv::Mat src = seeded_mosaic(s.width, s.height, s.bits, ++seed);
                cv::Mat dst;
                ASSERT_TRUE(apply_lsc_tables_to_raw(src, dst, tables, xs, ys, s.width, s.height, order, s.bits));
                EXPECT_TRUE(same(dst, model_apply(src, tables, xs, ys, s.width, s.height, order, s.bits)));
            }
        }
    }
}

TEST(LscApply, UnityTablesReturnEverySample)
{
    const cv::Mat src = seeded_mosaic(128, 96, 10, 3);
    int xs[16];
    int ys[16];
    lsc_uniform_sector_sizes(128, 96, xs, ys);
    cv::Mat dst;
    // A table value of 1024 becomes a gain of 4096, and (p x 4096 + 2048) >> 12 is p again. The
    // samples have zeros below their 10 bits, so shifting down and up loses nothing either.
    ASSERT_TRUE(apply_lsc_tables_to_raw(src, dst, filled_tables(1024), xs, ys, 128, 96, 2, 10));
    EXPECT_TRUE(same(dst, src));
}

TEST(LscApply, InPlaceOnTheImageItself)
{
    cv::Mat image = seeded_mosaic(64, 48, 12, 9);
    // The clone is needed because the second call overwrites the image; both calls must see the
    // same samples.
    const cv::Mat copy = image.clone();
    const LscGainTables tables = seeded_tables(2, 900, 3000);
    int xs[16];
    int ys[16];
    lsc_uniform_sector_sizes(64, 48, xs, ys);
    cv::Mat expected;
    ASSERT_TRUE(apply_lsc_tables_to_raw(copy, expected, tables, xs, ys, 64, 48, 1, 12));
    ASSERT_TRUE(apply_lsc_tables_to_raw(image, image, tables, xs, ys, 64, 48, 1, 12));
    EXPECT_TRUE(same(image, expected));
}

// A destination of the image's shape is written over only when nothing else shares it: a copy of
// it, or a source over the same storage, keep their samples.
TEST(LscApply, ReusesOnlyADestinationNothingElseShares)
{
    // Odd figures in both directions show that the block does not rely on an even width or height.
    const int w = 67;
    const int h = 45;
    const cv::Mat src = seeded_mosaic(w, h, 10, 31);
    const LscGainTables tables = seeded_tables(32, 600, 8191);
    int xs[16];
    int ys[16];
    lsc_uniform_sector_sizes(w, h, xs, ys);
    const cv::Mat expected = model_apply(src, tables, xs, ys, w, h, 0, 10);

    // The fill of 7 marks samples that were not written: any left over would show in the
    // comparison with the model.
    cv::Mat own(h, w, CV_16UC1, cv::Scalar(7));
    const uchar *storage = own.data;
    ASSERT_TRUE(apply_lsc_tables_to_raw(src, own, tables, xs, ys, w, h, 0, 10));
    // The address is compared because the samples alone cannot tell reused storage from a new
    // allocation of the same shape.
    EXPECT_EQ(own.data, storage);
    EXPECT_TRUE(same(own, expected));

    cv::Mat shared(h, w, CV_16UC1, cv::Scalar(7));
    // Copying a cv::Mat shares the samples and only raises a reference count. The call must notice
    // the second owner and write to new storage, so that keep still holds 7 everywhere.
    const cv::Mat keep = shared;
    ASSERT_TRUE(apply_lsc_tables_to_raw(src, shared, tables, xs, ys, w, h, 0, 10));
    EXPECT_NE(shared.data, keep.data);
    EXPECT_TRUE(same(shared, expected));
    EXPECT_EQ(cv::countNonZero(keep != 7), 0);

    // A source over the destination's storage without a reference of its own.
    cv::Mat image = src.clone();
    // A matrix built on a foreign pointer takes no part in the reference count, so image looks
    // like the only owner. The overlap shows in the address alone, and the result must still equal
    // that of separate matrices.
    const cv::Mat view(h, w, CV_16UC1, image.data);
    ASSERT_TRUE(apply_lsc_tables_to_raw(view, image, tables, xs, ys, w, h, 0, 10));
    EXPECT_TRUE(same(image, expected));

    // Another shape gets new storage.
    cv::Mat small(h - 1, w, CV_16UC1, cv::Scalar(7));
    ASSERT_TRUE(apply_lsc_tables_to_raw(src, small, tables, xs, ys, w, h, 0, 10));
    EXPECT_TRUE(same(small, expected));
}

// Gains show directly with 16-bit samples of 4096: (4096 g + 2048) >> 12 = g.
std::vector<int> gains_down_a_column(const LscGainTables &tables, const int xs[16], const int ys[16], int width,
                                     int height, int column)
{
    // The source is uniform, so every difference down the column comes from the gain.
    const cv::Mat src(height, width, CV_16UC1, cv::Scalar(4096));
    cv::Mat dst;
    // EXPECT is used because an ASSERT needs a function that returns void, and this one returns
    // the gains.
    EXPECT_TRUE(apply_lsc_tables_to_raw(src, dst, tables, xs, ys, width, height, 3, 16));
    std::vector<int> g;
    for (int y = 0; y < height; ++y)
        g.push_back(dst.at<uint16_t>(y, column));
    return g;
}

TEST(LscApply, BlockFigures)
{
    // Left nodes 1024 above 2048 over a sector 120 rows high (every channel the same table).
    LscGainTables t = filled_tables(1024);
    // Only the first node row stays at 1024. The gain therefore changes in the first sector of
    // each column and is constant from row 120 down.
    for (int c = 0; c < 4; ++c)
        for (int j = 0; j < 17; ++j)
            for (int i = 1; i < 17; ++i)
                t[c].at<uint16_t>(i, j) = 2048;
    int xs[16];
    int ys[16];
    // The sizes must match the image given below: 16 x 4 = 64 columns and 16 x 120 = 1920 rows.
    std::fill(xs, xs + 16, 4);
    std::fill(ys, ys + 16, 120);
    const std::vector<int> g = gains_down_a_column(t, xs, ys, 64, 1920, 0);
    EXPECT_EQ(g[0], 4096);
    EXPECT_EQ(g[60], 6144);
    // One row before the node the exact value would be about 8157.9. The block gets (34944 x 119 +
    // 512) >> 10 = 4061 and 4096 + 4061 = 8157, because the gradient 273 is slightly below 32768 /
    // 120.
    EXPECT_EQ(g[119], 8157);
    // Row 120 starts the next sector at its upper node, so the gain is exactly 4 x 2048 with no
    // interpolation error carried over from the sector above.
    EXPECT_EQ(g[120], 8192);

    // The same along a row: left nodes 1024, right nodes 2048 over a sector 120 columns wide.
    LscGainTables r = filled_tables(2048);
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < 17; ++i)
            r[c].at<uint16_t>(i, 0) = 1024;
    // The sectors now are 120 columns by 2 rows, for an image of 1920 x 32. The call for the upper
    // limit further down uses the same sizes.
    std::fill(xs, xs + 16, 120);
    std::fill(ys, ys + 16, 2);
    const cv::Mat src(32, 1920, CV_16UC1, cv::Scalar(4096));
    cv::Mat dst;
    ASSERT_TRUE(apply_lsc_tables_to_raw(src, dst, r, xs, ys, 1920, 32, 0, 16));
    EXPECT_EQ(dst.at<uint16_t>(5, 0), 4096);
    EXPECT_EQ(dst.at<uint16_t>(5, 60), 6144);
    // The horizontal walk uses other shifts than the vertical one, yet it must reach the same
    // figures: 4096 x 1024 + 119 x 34944 = 8352640, and rounding by 1024 gives 8157.
    EXPECT_EQ(dst.at<uint16_t>(5, 119), 8157);
    EXPECT_EQ(dst.at<uint16_t>(5, 120), 8192);

    // Gains never exceed 32767.
    const std::vector<int> top = gains_down_a_column(filled_tables(65535), xs, ys, 1920, 32, 77);
    EXPECT_EQ(*std::max_element(top.begin(), top.end()), 32767);
}

TEST(LscApply, SampleFigures)
{
    // 10-bit 500 (32000) with gain 6144 gives 750 (48000); 1000 (64000) with 8192 clips to 1023.
    int xs[16];
    int ys[16];
    lsc_uniform_sector_sizes(64, 32, xs, ys);
    // Each row is sample, table value and expected sample. 500 x 6144 + 2048 shifted by 12 is 750,
    // and 1000 x 8192 gives 2000, which is above the 10-bit full scale.
    for (const auto &row : {std::array<int, 3>{500, 1536, 750}, std::array<int, 3>{1000, 2048, 1023}}) {
        const cv::Mat src(32, 64, CV_16UC1, cv::Scalar(row[0] << 6));
        cv::Mat dst;
        ASSERT_TRUE(apply_lsc_tables_to_raw(src, dst, filled_tables(uint16_t(row[1])), xs, ys, 64, 32, 3, 10));
        EXPECT_EQ(dst.at<uint16_t>(7, 9), row[2] << 6) << row[0];
    }
}

TEST(LscApply, RefusesWhatDoesNotFitAndLeavesTheDestination)
{
    const int width = 64;
    const int height = 48;
    int xs[16];
    int ys[16];
    lsc_uniform_sector_sizes(width, height, xs, ys);
    const cv::Mat src = seeded_mosaic(width, height, 10, 4);
    const LscGainTables good = filled_tables(1024);

    struct Refusal
    {
        const char *what;
        std::function<bool(cv::Mat &)> call;
    };
    // Returns a call that changes a fresh copy of the valid sizes, so one refusal cannot affect
    // the next. The sizes are captured by value, src and good by reference, so both must outlive
    // the list.
    auto withSizes = [&](std::function<void(int *, int *)> change) {
        return [=, &src, &good](cv::Mat &dst) {
            int x[16];
            int y[16];
            std::copy(xs, xs + 16, x);
            std::copy(ys, ys + 16, y);
            change(x, y);
            return apply_lsc_tables_to_raw(src, dst, good, x, y, width, height, 0, 10);
        };
    };
    // The same for the tables: each call starts from valid unity tables and spoils one of them, so
    // the refusal can only be due to that one.
    auto withTables = [&](std::function<void(LscGainTables &)> change) {
        return [=, &src](cv::Mat &dst) {
            LscGainTables t = filled_tables(1024);
            change(t);
            return apply_lsc_tables_to_raw(src, dst, t, xs, ys, width, height, 0, 10);
        };
    };
    // The zero and the negative size leave the sum correct on purpose: what one sector loses,
    // another gains. A check of the sums alone would accept both, so each size has to be tested
    // for being positive.
    const Refusal refusals[] = {
        // IQ sizes of another resolution: the map would be written past the image.
        {"y sizes summing above the height", withSizes([](int *, int *y) { y[3] += 400; })},
        {"x sizes summing below the width", withSizes([](int *x, int *) { x[0] -= 1; })},
        {"a zero size", withSizes([](int *x, int *) { x[15] += x[2], x[2] = 0; })},
        {"a negative size", withSizes([](int *, int *y) { y[1] += y[0] + 5, y[0] = -5; })},
        {"a table of 17 x 16", withTables([](LscGainTables &t) { t.Gb = cv::Mat(17, 16, CV_16UC1, cv::Scalar(1)); })},
        {"a float table", withTables([](LscGainTables &t) { t.R = cv::Mat(17, 17, CV_32FC1, cv::Scalar(1)); })},
        {"an empty table", withTables([](LscGainTables &t) { t.B = cv::Mat(); })},
        {"a source of other rows",
         [&](cv::Mat &dst) {
             return apply_lsc_tables_to_raw(seeded_mosaic(width, height - 2, 10, 1), dst, good, xs, ys, width, height,
                                            0, 10);
         }},
        {"a source that is not continuous",
         [&](cv::Mat &dst) {
             // A cut from a wider matrix has the right size and type, but 8 foreign samples lie
             // between its rows.
             const cv::Mat wide = seeded_mosaic(width + 8, height, 10, 1);
             return apply_lsc_tables_to_raw(wide(cv::Rect(0, 0, width, height)), dst, good, xs, ys, width, height, 0,
                                            10);
         }},
        {"an 8-bit source",
         [&](cv::Mat &dst) {
             return apply_lsc_tables_to_raw(cv::Mat(height, width, CV_8UC1, cv::Scalar(1)), dst, good, xs, ys, width,
                                            height, 0, 10);
         }},
        {"bits 0", [&](cv::Mat &dst) { return apply_lsc_tables_to_raw(src, dst, good, xs, ys, width, height, 0, 0); }},
        {"bits 17", [&](cv::Mat &dst) { return apply_lsc_tables_to_raw(src, dst, good, xs, ys, width, height, 0, 17); }},
    };
    for (const Refusal &r : refusals) {
        // The destination has a shape that no valid call would keep. An unchanged address and an
        // unchanged 77 show that a refusal comes before the destination is allocated or written.
        cv::Mat dst(3, 3, CV_16UC1, cv::Scalar(77));
        const uint16_t *before = dst.ptr<uint16_t>(0);
        EXPECT_FALSE(r.call(dst)) << r.what;
        EXPECT_EQ(dst.ptr<uint16_t>(0), before) << r.what;
        EXPECT_EQ(dst.at<uint16_t>(1, 1), 77) << r.what;
    }
}

// ---------------------------------------------------------------- OTP conversion

OtpParam otp_record(int fullWidth, int fullHeight, int width, int height, int left, int top, bool binning,
                    uint32_t seed)
{
    OtpParam otp;
    // Everything not set below is zero, so the record is the same on each run.
    std::memset(&otp, 0, sizeof otp);
    uint16_t *tables[4] = {otp.lscR, otp.lscB, otp.lscGr, otp.lscGb};
    // Each channel gets a table of its own seed, so two tables that were exchanged in the
    // conversion would show in the result.
    for (uint32_t k = 0; k < 4; ++k) {
        const std::vector<uint16_t> v = calibgen::otp_table(seed + k);
        std::memcpy(tables[k], v.data(), 289 * sizeof(uint16_t));
    }
    otp.geometry.binning = binning ? 1 : 0;
    otp.geometry.fullWidth = uint16_t(fullWidth);
    otp.geometry.fullHeight = uint16_t(fullHeight);
    otp.geometry.imageWidth = uint16_t(width);
    otp.geometry.imageHeight = uint16_t(height);
    otp.geometry.cropLeft = uint16_t(left);
    otp.geometry.cropTop = uint16_t(top);
    return otp;
}

LscGainTables zero_tables()
{
    LscGainTables t;
    for (int c = 0; c < 4; ++c)
        t[c] = cv::Mat::zeros(17, 17, CV_16UC1);
    return t;
}

TEST(OtpConversion, FigureOfA4000x3000FrameAnd1920x1080Window)
{
    const OtpParam otp = otp_record(4000, 3000, 1920, 1080, 1040, 960, false, 11);
    LscGainTables t = zero_tables();
    OtpResampling r;
    ASSERT_TRUE(convert_otp_lsc_tables(t, otp, 0, &r));
    // The longer side 4000 is above 3200, so the scale is 8 and the figures are divided by 16 and
    // doubled: 3000 gives 374, 1080 gives 134, the left offset 1040 gives 130 and the top offset
    // 960 gives 120.
    EXPECT_EQ(r.scale, 8);
    EXPECT_EQ(std::vector<int>({r.reducedWidth, r.reducedHeight, r.windowWidth, r.windowHeight, r.windowLeft,
                                r.windowTop}),
              std::vector<int>({500, 374, 240, 134, 130, 120}));
    int xs[16];
    int ys[16];
    lsc_uniform_sector_sizes(500, 374, xs, ys);
    EXPECT_EQ(std::vector<int>(xs, xs + 4), std::vector<int>({31, 31, 31, 32}));
    EXPECT_EQ(std::vector<int>(ys, ys + 16),
              std::vector<int>({23, 23, 24, 23, 23, 24, 23, 24, 23, 23, 24, 23, 23, 24, 23, 24}));
    int px[17];
    int py[17];
    // The nodes are those of the planes of the 240 x 134 window, 120 x 67. For 67 the first step
    // is 4.1875, cut to 4 and lowered to 3, and the last node is 66.
    lsc_uniform_grid_positions(120, px);
    lsc_uniform_grid_positions(67, py);
    EXPECT_EQ(std::vector<int>(px, px + 17),
              std::vector<int>({0, 6, 14, 21, 29, 36, 44, 51, 59, 66, 74, 81, 89, 96, 104, 111, 119}));
    EXPECT_EQ(std::vector<int>(py, py + 17),
              std::vector<int>({0, 3, 7, 11, 15, 19, 24, 28, 32, 36, 40, 45, 49, 53, 57, 61, 66}));
}

struct OtpCase
{
    int fullWidth, fullHeight, width, height, left, top;
    bool binning;
    int scale;
};

TEST(OtpConversion, MatchesTheWrittenStepsInEveryOrder)
{
    // The frames sit on both sides of the limits for the scale: 800, 1600 and 3200 still take the
    // smaller one. The binned row has a small offset because its 1920 x 1080 window must fit into
    // 2000 x 1500.
    const OtpCase cases[] = {
        {4000, 3000, 1920, 1080, 1040, 960, false, 8},
        {3200, 2400, 1600, 1200, 800, 600, false, 4}, // longer side 3200: scale 4
        {3201, 2400, 1600, 1200, 800, 600, false, 8},
        {4000, 3000, 1920, 1080, 40, 20, true, 4}, // binned: 2000 x 1500
        {1600, 1200, 640, 480, 0, 360, false, 2},
        {800, 600, 320, 240, 6, 2, false, 1},
    };
    uint32_t seed = 40;
    for (const OtpCase &c : cases) {
        for (int order = 0; order < 4; ++order) {
            SCOPED_TRACE(testing::Message() << c.fullWidth << "x" << c.fullHeight << " window " << c.width << "x"
                                            << c.height << " at " << c.left << "," << c.top << " order " << order);
            const OtpParam otp = otp_record(c.fullWidth, c.fullHeight, c.width, c.height, c.left, c.top, c.binning,
                                            ++seed);
            LscGainTables t = zero_tables();
            // The address is taken before the call, as the conversion has to fill the matrices it
            // is given and not put new ones in their place.
            const uint16_t *data = t.R.ptr<uint16_t>(0);
            OtpResampling r;
            ASSERT_TRUE(convert_otp_lsc_tables(t, otp, order, &r));
            EXPECT_EQ(r.scale, c.scale);
            EXPECT_EQ(t.R.ptr<uint16_t>(0), data) << "written into the caller's matrices";
            const LscGainTables expected = model_convert(otp, order);
            for (int k = 0; k < 4; ++k)
                EXPECT_TRUE(same(t[k], expected[k])) << "channel " << k;
        }
    }
}

TEST(OtpConversion, WindowsOutsideTheFrameAreRefused)
{
    struct Refused
    {
        const char *what;
        OtpParam otp;
        int order;
    };
    // The limits apply to the reduced figures. A left offset of 2100 becomes 262, and 262 + 240 =
    // 502 passes the frame width of 500 by two; a window 200 wide becomes 24, below the 32 needed;
    // a frame 1000 high becomes 124, less than the window's 134.
    const Refused cases[] = {
        // The crop left of a 4000 x 1000 frame centred on a 1920 x 1080 RAW: the window leaves it.
        {"window below the frame", otp_record(4000, 1000, 1920, 1080, 1040, 0, false, 1), 0},
        {"window right of the frame", otp_record(4000, 3000, 1920, 1080, 2100, 0, false, 1), 1},
        {"binned frame too small", otp_record(4000, 3000, 1920, 1080, 1040, 960, true, 1), 2},
        {"reduced window narrower than 32", otp_record(4000, 3000, 200, 1080, 0, 0, false, 1), 3},
        {"reduced window lower than 32", otp_record(4000, 3000, 1920, 100, 0, 0, false, 1), 0},
        {"empty frame", otp_record(0, 0, 0, 0, 0, 0, false, 1), 0},
        {"Bayer order 4", otp_record(4000, 3000, 1920, 1080, 1040, 960, false, 1), 4},
        {"Bayer order -1", otp_record(4000, 3000, 1920, 1080, 1040, 960, false, 1), -1},
    };
    for (const Refused &c : cases) {
        LscGainTables t = zero_tables();
        // One marked cell in otherwise zero tables shows both kinds of damage: a written result
        // would replace the 99, and a cleared table would turn it into 0.
        t.Gr.at<uint16_t>(3, 3) = 99;
        EXPECT_FALSE(convert_otp_lsc_tables(t, c.otp, c.order)) << c.what;
        EXPECT_EQ(t.Gr.at<uint16_t>(3, 3), 99) << c.what;
        EXPECT_EQ(cv::countNonZero(t.R), 0) << c.what;
    }
    LscGainTables wrongShape = zero_tables();
    // The window and the order are valid here, so one table with 16 rows is the only reason to
    // refuse.
    wrongShape.B = cv::Mat::zeros(16, 17, CV_16UC1);
    EXPECT_FALSE(convert_otp_lsc_tables(wrongShape, otp_record(4000, 3000, 1920, 1080, 1040, 960, false, 1), 0));
}

TEST(OtpConversion, CentredGeometryOfAFreshRecord)
{
    struct Row
    {
        int fw, fh, w, h;
        std::vector<int> expected; // crop left, top, max left, top
    };
    // The largest offset is the frame minus the RAW, and the centred one is half of it: 4000 -
    // 1920 = 2080 and 1040. When the RAW is larger than the frame both are held at 0, since a
    // negative difference would not fit the unsigned fields.
    const Row rows[] = {
        {4000, 3000, 1920, 1080, {1040, 960, 2080, 1920}},
        {4000, 3000, 4000, 3000, {0, 0, 0, 0}},
        {1920, 1080, 4000, 3000, {0, 0, 0, 0}}, // RAW larger than the OTP frame
        {4001, 3001, 1921, 1081, {1040, 960, 2080, 1920}},
    };
    for (const Row &r : rows) {
        const OtpSensorGeometry g = otp_centred_geometry(r.fw, r.fh, r.w, r.h);
        EXPECT_EQ(std::vector<int>({g.cropLeft, g.cropTop, g.maxCropLeft, g.maxCropTop}), r.expected) << r.fw;
        EXPECT_EQ(g.centerCut, 1);
        EXPECT_EQ(g.binning, 0);
        // The sizes are stored as given, also for the RAW larger than the frame; the conversion is
        // what refuses such a window.
        EXPECT_EQ(std::vector<int>({g.fullWidth, g.fullHeight, g.imageWidth, g.imageHeight}),
                  std::vector<int>({r.fw, r.fh, r.w, r.h}));
    }
}

TEST(OtpConversion, ExpandedTableIsTheWalkInTableUnits)
{
    int xs[16];
    int ys[16];
    lsc_uniform_sector_sizes(500, 374, xs, ys);
    const std::vector<uint16_t> table = calibgen::otp_table(3);
    std::vector<uint16_t> map(500 * 374, 0);
    ASSERT_TRUE(lsc_expand_otp_table(table.data(), map.data(), 500, 374, xs, ys));
    std::vector<uint16_t> model(500 * 374, 0);
    model_interpolate(table.data(), 17, model, 500, xs, ys, true);
    EXPECT_EQ(map, model);
    // The first pixel lies on the first node, so it must be the table value itself: four times the
    // node, divided by four again.
    EXPECT_EQ(map[0], table[0]);
    std::vector<uint16_t> untouched(10, 5);
    // The y sizes add up to 374, so a height of 373 must be refused. The buffer has room for only
    // 10 values, so the refusal has to come before the first write.
    EXPECT_FALSE(lsc_expand_otp_table(table.data(), untouched.data(), 500, 373, xs, ys));
    EXPECT_EQ(untouched[0], 5);
}

} // namespace
