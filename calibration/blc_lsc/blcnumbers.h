#pragma once
// The black-level numbers of the BLC page: channel sums and means of dark captures, the sensor OB
// offset of Linear mode and the 12-bit display rows. Levels are in 16-bit units (samples at the
// top of 16 bits); the page shows and stores them divided by 16. Qt-free.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

constexpr int kBlcIsoSlots = 13;

// Adds every sample of a width x height mosaic to the sum of its channel (R, Gr, Gb, B).
void blc_add_channel_sums(const uint16_t *mosaic, int width, int height, int bayerOrder, double sums[4]);

// Mean level of a channel over `frames` captures: the integer part of sum x 4 / (frames x width x
// height) + 0.5 (each channel holds a quarter of the pixels).
int blc_channel_mean(double sum, int frames, int width, int height);

// The highest level L such that the values from L to upperBound make up at least 90 % of the
// values at or below upperBound; 0 when no level from 1 up reaches that share.
int blc_lower_percentile(const uint16_t *values, size_t count, int upperBound);
// The same over a histogram of the 65536 levels.
int blc_lower_percentile_of_histogram(const uint32_t histogram[65536], int upperBound);

// The per-position sums of one ISO's captures for the OB offset: four planes of (width / 2) x
// (height / 2) positions, the even top-left part of the mosaic (an odd last row or column belongs
// to no plane).
//
// `expectedFrames` is how many mosaics the caller will add. With 1 (and an order of 0-3) no
// position planes are kept: the mean plane is that mosaic, so its positions go straight into one
// histogram per channel, and a second mosaic is refused. Any other count keeps the planes and
// takes any number of mosaics. The offsets are the same either way.
class BlcObAccumulator
{
public:
    BlcObAccumulator(int width, int height, int bayerOrder, int expectedFrames = 0);

    // Adds one width x height mosaic; false (nothing added) for a second one of a single capture.
    bool add_frame(const uint16_t *mosaic);
    // Channel sums and the per-position sums of one mosaic in a single pass.
    bool add_frame(const uint16_t *mosaic, double sums[4]);

    // The ISO's OB offset in 16-bit units from `frames` captures and the channel means: per channel
    // the mean plane's spread below its mean (mean - blc_lower_percentile, at least 0), averaged
    // over the four channels (integer division) and held to the smallest mean. 0 without frames.
    int ob_offset(int frames, const int means[4]) const;

private:
    template <bool First>
    void add_to_planes(const uint16_t *mosaic, double sums[4]);
    void add_to_histograms(const uint16_t *mosaic, double sums[4]);
    // The histogram of a channel's mean plane: `scratch` (65536 counts) filled, or the kept counts.
    const uint32_t *mean_plane_histogram(int channel, int frames, std::vector<uint32_t> &scratch) const;

    int width;
    int height;
    int order;
    int planeWidth;
    int planeHeight;
    bool single;     // one capture: per-channel histograms in place of the planes
    int added = 0;   // mosaics added
    // Planes are written whole by the first mosaic (no zero fill); a plane no position of the
    // order maps to stays zero.
    std::unique_ptr<uint32_t[]> planes[4];
    std::vector<uint32_t> histograms; // single capture: per channel 65536 counts of the position values
};

// The display row of 13 slots in 12-bit units: a slot of 1 or more shows its level / 16; an
// unmeasured slot (below 1) shows the last measured slot before it, and the leading unmeasured
// slots show the row's first measured slot (0 when the row has none).
void blc_display_row(const int levels[kBlcIsoSlots], float display[kBlcIsoSlots]);
