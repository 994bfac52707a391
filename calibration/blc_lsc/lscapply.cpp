/*
 * Turns 17 x 17 lens-shading gain tables into per-pixel gains, and uses them to correct a raw
 * mosaic, expand one table to a full map or resample OTP tables onto a cropped window. The paths
 * that interpolate first build a grid from 16 sector sizes per axis and then ask
 * lsc_walk::gain_row for one row of gains at a time, addressed by sector row and line within it.
 * Correction runs in parallel bands that share only read-only inputs and write separate output
 * rows. Sizes and table shapes are checked before any output is written.
 */
#include "lscapply.h"

#include "calibmath.h"
#include "lsccalibrator.h"
#include "pipesim/raw/lscwalk.h"

#include <opencv2/core/utility.hpp>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Used both for the grid that makes the gains and for lsc_sector_gradients, so the gradients
// handed to callers match those applied here.
constexpr int32_t kGradientClip = 8191;

lsc_walk::SectorGrid sector_grid(const int xSizes[16], const int ySizes[16])
{
    lsc_walk::SectorGrid grid;
    for (int k = 0; k < 16; ++k) {
        grid.xSize[k] = xSizes[k];
        grid.ySize[k] = ySizes[k];
        grid.xGradient[k] = uint16_t(lsc_walk::sector_gradient(xSizes[k], kGradientClip));
        grid.yGradient[k] = uint16_t(lsc_walk::sector_gradient(ySizes[k], kGradientClip));
    }
    return grid;
}

// 16 sectors have 17 bounding nodes per axis. The type matters as well, because the data is read
// through uint16_t pointers.
bool is_table(const cv::Mat &t) { return t.rows == 17 && t.cols == 17 && t.type() == CV_16UC1; }

// step1() is the row stride in elements, not bytes, so a table that is part of a larger matrix
// works too. The matrix must outlive the view, which gets only a pointer.
lsc_walk::TableView view_of(const cv::Mat &table) { return {table.ptr<uint16_t>(0), ptrdiff_t(table.step1())}; }

// The row loop is plain integer code: x86-64 GCC builds also get AVX2 and AVX-512 copies, picked
// when the program loads (same results), as lsc_walk's sector fill.
#if defined(__x86_64__) && defined(__linux__) && defined(__GNUC__) && !defined(__clang__)
#define LSC_APPLY_ROW_LOOP __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
#else
#define LSC_APPLY_ROW_LOOP
#endif

// v = (p x g + 2048) >> 12 on the sample's own bits, held to the depth, moved back to the top.
LSC_APPLY_ROW_LOOP
void apply_row(const uint16_t *src, uint16_t *dst, const uint16_t *gains, int width, int shift, uint32_t top)
{
    for (int x = 0; x < width; ++x) {
        // At 10 bits the shift is 6 and top is 1023: sample 25600 is 400, a gain of 6144 (1.5, as
        // 4096 is 1.0) makes it 600, stored as 38400. Adding 2048 rounds to nearest. Even 65535 x
        // 65535 + 2048 fits in 32 bits.
        const uint32_t p = uint32_t(src[x]) >> shift;
        const uint32_t v = (p * gains[x] + 2048) >> 12;
        dst[x] = uint16_t(std::min(v, top) << shift);
    }
}

// The cell (row and column parity) of a channel in a Bayer order.
void cell_of(int order, int channel, int &row, int &column)
{
    // Stays at the top-left cell if no cell of the order carries the channel.
    row = 0;
    column = 0;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            if (bayer_channel_of(order, y, x) == channel) {
                row = y;
                column = x;
                return;
            }
}

// Sector row and line of a frame row.
void locate_row(const int ySizes[16], int row, int &sectorRow, int &line)
{
    int top = 0;
    for (sectorRow = 0; sectorRow < 15 && row >= top + ySizes[sectorRow]; ++sectorRow)
        top += ySizes[sectorRow];
    line = row - top;
}

} // namespace

void lsc_sector_gradients(const int xSizes[16], const int ySizes[16], int xGradients[16], int yGradients[16])
{
    for (int k = 0; k < 16; ++k) {
        xGradients[k] = lsc_walk::sector_gradient(xSizes[k], kGradientClip);
        yGradients[k] = lsc_walk::sector_gradient(ySizes[k], kGradientClip);
    }
}

bool lsc_sizes_fit(const int xSizes[16], const int ySizes[16], int width, int height)
{
    if (width <= 0 || height <= 0)
        return false;
    // 64-bit sums, because 16 large int sizes could overflow an int and match by accident. The
    // match must be exact: the row walks rely on the sectors covering the frame without gap or
    // excess.
    int64_t sumX = 0;
    int64_t sumY = 0;
    for (int k = 0; k < 16; ++k) {
        if (xSizes[k] <= 0 || ySizes[k] <= 0)
            return false;
        sumX += xSizes[k];
        sumY += ySizes[k];
    }
    return sumX == width && sumY == height;
}

bool apply_lsc_tables_to_raw(cv::Mat source, cv::Mat &destination, const LscGainTables &tables,
                             const int xSizes[16], const int ySizes[16], int width, int height, int bayerOrder,
                             int bits)
{
    // Depths of 1 to 16 keep the shift between 0 and 15.
    if (!lsc_sizes_fit(xSizes, ySizes, width, height) || bits < 1 || bits > 16)
        return false;
    for (int c = 0; c < 4; ++c)
        if (!is_table(tables[c]))
            return false;
    if (source.type() != CV_16UC1 || source.rows != height || source.cols != width || !source.isContinuous())
        return false;

    const lsc_walk::SectorGrid grid = sector_grid(xSizes, ySizes);
    const lsc_walk::TableView views[4] = {view_of(tables.R), view_of(tables.Gr), view_of(tables.Gb),
                                          view_of(tables.B)};
    // A destination of the image's shape that no other matrix shares (the source among them) is
    // written over, saving fresh pages; otherwise new storage.
    const size_t bytes = size_t(width) * size_t(height) * sizeof(uint16_t);
    // The by-value source holds its own reference, so a destination sharing its storage has a
    // count of at least 2. The address test also catches a source that wraps the same memory
    // without being counted.
    const bool own = destination.type() == CV_16UC1 && destination.rows == height && destination.cols == width &&
                     destination.isContinuous() && destination.u && destination.u->refcount == 1 &&
                     (destination.data + bytes <= source.data || source.data + bytes <= destination.data);
    cv::Mat out = own ? destination : cv::Mat(height, width, CV_16UC1);
    const int shift = 16 - bits;
    const uint32_t top = (1u << bits) - 1;
    // Rows are independent: bands of them run on OpenCV's pool, each from its own sector row.
    cv::parallel_for_(
        cv::Range(0, height),
        [&](const cv::Range &rows) {
            // Each band has its own gain row, since bands run at the same time.
            std::vector<uint16_t> gains(static_cast<size_t>(width));
            int sectorRow = 0;
            int line = 0;
            locate_row(ySizes, rows.start, sectorRow, line);
            for (int y = rows.start; y < rows.end; ++y) {
                // A mosaic row alternates between two channels, so even and odd columns take their
                // gains from different tables.
                const int even = bayer_channel_of(bayerOrder, y, 0);
                const int odd = bayer_channel_of(bayerOrder, y, 1);
                lsc_walk::gain_row(views[even], views[odd], grid, sectorRow, uint32_t(line), gains.data());
                apply_row(source.ptr<uint16_t>(y), out.ptr<uint16_t>(y), gains.data(), width, shift, top);
                // After the frame's last line the index reaches 16, but the loop ends there
                // because the sector sizes add up to the height.
                if (++line == ySizes[sectorRow]) {
                    line = 0;
                    ++sectorRow;
                }
            }
        },
        std::min(height, 64));
    // Assigns the matrix header without copying pixels; others that shared the old storage keep
    // their data.
    destination = out;
    return true;
}

bool lsc_expand_otp_table(const uint16_t table[kLscTableNodes], uint16_t *map, int width, int height,
                          const int xSizes[16], const int ySizes[16])
{
    if (!lsc_sizes_fit(xSizes, ySizes, width, height))
        return false;
    const lsc_walk::SectorGrid grid = sector_grid(xSizes, ySizes);
    // One table serves even and odd columns alike. Its 17 rows lie back to back, hence the stride
    // of 17.
    const lsc_walk::TableView view{table, 17};
    int y = 0;
    for (int sectorRow = 0; sectorRow < 16; ++sectorRow) {
        for (int line = 0; line < ySizes[sectorRow]; ++line, ++y) {
            uint16_t *row = map + size_t(y) * size_t(width);
            lsc_walk::gain_row(view, view, grid, sectorRow, uint32_t(line), row);
            // Drops from the scale where 4096 is 1.0 to the one where 1024 is: 5000 becomes 1250,
            // the fraction being cut.
            for (int x = 0; x < width; ++x)
                row[x] = uint16_t(row[x] >> 2);
        }
    }
    return true;
}

OtpSensorGeometry otp_centred_geometry(int fullWidth, int fullHeight, int imageWidth, int imageHeight)
{
    OtpSensorGeometry g;
    std::memset(&g, 0, sizeof g);
    g.centerCut = 1;
    g.binning = 0;
    g.fullWidth = uint16_t(fullWidth);
    g.fullHeight = uint16_t(fullHeight);
    g.imageWidth = uint16_t(imageWidth);
    g.imageHeight = uint16_t(imageHeight);
    // Read back from the 16-bit fields, so the crop agrees with the sizes as stored. A full width
    // of 4000 and an image width of 3840 give a left crop of 80 and a maximum of 160; a larger
    // image gives 0.
    const int fw = g.fullWidth;
    const int fh = g.fullHeight;
    const int iw = g.imageWidth;
    const int ih = g.imageHeight;
    g.cropLeft = uint16_t(std::max(fw / 2 - iw / 2, 0));
    g.cropTop = uint16_t(std::max(fh / 2 - ih / 2, 0));
    g.maxCropLeft = uint16_t(std::max(fw - iw, 0));
    g.maxCropTop = uint16_t(std::max(fh - ih, 0));
    return g;
}

bool convert_otp_lsc_tables(LscGainTables &tables, OtpParam otp, int bayerOrder, OtpResampling *resampling)
{
    if (bayerOrder < 0 || bayerOrder > 3)
        return false;
    // The tables must already have their shape, since the results are copied into their existing
    // storage at the end.
    for (int c = 0; c < 4; ++c)
        if (!is_table(tables[c]))
            return false;

    const OtpSensorGeometry &g = otp.geometry;
    int fullWidth = g.fullWidth;
    int fullHeight = g.fullHeight;
    if (g.binning != 0) {
        fullWidth /= 2;
        fullHeight /= 2;
    }
    const int longer = std::max(fullWidth, fullHeight);
    const int scale = longer > 3200 ? 8 : longer > 1600 ? 4 : longer > 800 ? 2 : 1;
    // Dividing by twice the scale and doubling keeps sizes and offsets even, so the Bayer pattern
    // does not shift. For 4000 x 3000 the scale is 8 and the frame 500 x 374; an image width of
    // 3840 becomes 480 and a left crop of 80 becomes 10.
    const int d = 2 * scale;
    const int frameWidth = fullWidth / d * 2;
    const int frameHeight = fullHeight / d * 2;
    const int w = g.imageWidth / d * 2;
    const int h = g.imageHeight / d * 2;
    const int left = g.cropLeft / d * 2;
    const int top = g.cropTop / d * 2;
    if (w < 32 || h < 32 || left + w > frameWidth || top + h > frameHeight)
        return false;

    int xSizes[16];
    int ySizes[16];
    // The sectors span the whole reduced frame, while the 17 nodes below span only the window: the
    // new tables sample the old ones inside the crop.
    lsc_uniform_sector_sizes(frameWidth, frameHeight, xSizes, ySizes);
    const lsc_walk::SectorGrid grid = sector_grid(xSizes, ySizes);
    int xNodes[17];
    int yNodes[17];
    lsc_uniform_grid_positions(w / 2, xNodes);
    lsc_uniform_grid_positions(h / 2, yNodes);

    // The window's plane of channel c holds, at node (i, j), the expanded OTP gain of frame pixel
    // (top + 2 yNode + cell row, left + 2 xNode + cell column): only those rows are walked.
    // The record is byte-packed: its tables are copied out before use.
    uint16_t sources[4][kLscTableNodes];
    std::memcpy(sources[0], otp.lscR, sizeof sources[0]);
    std::memcpy(sources[1], otp.lscGr, sizeof sources[1]);
    std::memcpy(sources[2], otp.lscGb, sizeof sources[2]);
    std::memcpy(sources[3], otp.lscB, sizeof sources[3]);
    cv::Mat result[4];
    std::vector<uint16_t> gains(static_cast<size_t>(frameWidth));
    for (int c = 0; c < 4; ++c) {
        int cellRow = 0;
        int cellColumn = 0;
        cell_of(bayerOrder, c, cellRow, cellColumn);
        const lsc_walk::TableView view{sources[c], 17};
        result[c] = cv::Mat(17, 17, CV_16UC1);
        for (int i = 0; i < 17; ++i) {
            int sectorRow = 0;
            int line = 0;
            // Nodes count samples of one channel, which are two mosaic pixels apart. With left 10,
            // node 7 and cell column 1 the gain is read at column 10 + 14 + 1 = 25.
            locate_row(ySizes, top + 2 * yNodes[i] + cellRow, sectorRow, line);
            lsc_walk::gain_row(view, view, grid, sectorRow, uint32_t(line), gains.data());
            for (int j = 0; j < 17; ++j)
                result[c].at<uint16_t>(i, j) = uint16_t(gains[size_t(left + 2 * xNodes[j] + cellColumn)] >> 2);
        }
    }
    // Copied only after all four are ready. Matrices of the right shape keep their storage, so
    // others sharing it see the new values.
    for (int c = 0; c < 4; ++c)
        result[c].copyTo(tables[c]);
    if (resampling)
        *resampling = {scale, frameWidth, frameHeight, w, h, left, top};
    return true;
}

bool place_otp_tables_on_window(const OtpParam &otp, int bayerOrder, LscGainTables &tables, OtpResampling *resampling)
{
    if (otp.geometry.cropLeft != 0 || otp.geometry.cropTop != 0) {
        LscGainTables made;
        // The conversion accepts only ready-made 17 x 17 tables. Working on a separate set leaves
        // the caller's tables alone if it fails.
        for (int c = 0; c < 4; ++c)
            made[c] = cv::Mat::zeros(17, 17, CV_16UC1);
        if (!convert_otp_lsc_tables(made, otp, bayerOrder, resampling))
            return false;
        tables = made;
        return true;
    }
    // Uncropped: the record's tables as they are (its order r, b, gr, gb).
    const uint16_t *source[4] = {otp.lscR, otp.lscGr, otp.lscGb, otp.lscB};
    // Each channel gets fresh storage, so the tables do not depend on the record's lifetime. A
    // newly created matrix is continuous, which lets one memcpy fill it.
    for (int c = 0; c < 4; ++c) {
        cv::Mat t(17, 17, CV_16UC1);
        std::memcpy(t.data, source[c], kLscTableNodes * sizeof(uint16_t));
        tables[c] = t;
    }
    if (resampling)
        *resampling = OtpResampling();
    return true;
}
