// Built with -ffp-contract=off: the fits give the same bits on every machine.
#include "calibration/noise/core/temporalnoise.h"

#include "calibration/noise/core/levelstats.h"
#include "calibmath.h"

#include <algorithm>
#include <cmath>

namespace {

// Does nothing when the slot already has histograms, so alloc and estimate may both call it for
// the same slot.
void allocate(TemporalNoiseState &s, int p)
{
    if (!s.count[p].empty())
        return;
    s.levels[p] = kNoiseLevelCount;
    s.count[p].assign(kNoiseLevelCount, 0);
    s.sum[p].assign(kNoiseLevelCount, 0);
}

} // namespace

void alloc_temporal_noise_state(TemporalNoiseState &state, const GicCalibFrames &buffers)
{
    state.bitDepth = 12;
    const int last = std::min(buffers.maxIsoIndex, kNoiseIsoSlots - 1);
    for (int p = 0; p <= last; ++p)
        allocate(state, p);
}

void free_temporal_noise_state(TemporalNoiseState &state, const GicCalibFrames &)
{
    for (int p = 0; p < kNoiseIsoSlots; ++p) {
        // Swapping with an empty temporary releases the memory, which clear() would keep as
        // capacity.
        std::vector<int64_t>().swap(state.count[p]);
        std::vector<int64_t>().swap(state.sum[p]);
        state.levels[p] = 0;
    }
}

void estimate_temporal_noise(TemporalNoiseState &state, GicCalibFrames &buffers)
{
    const int p = buffers.currentIsoIndex;
    if (p < 0 || p >= kNoiseIsoSlots)
        return;
    allocate(state, p);
    int64_t *count = state.count[p].data();
    int64_t *sum = state.sum[p].data();
    const int levels = state.levels[p];
    // Both histograms restart from zero, so estimating a slot twice doesn't add up two runs.
    std::fill(count, count + levels, 0);
    std::fill(sum, sum + levels, 0);

    const int W = buffers.width, H = buffers.height;
    const int frames = std::max(0, std::min(buffers.frameCount, kNoiseFrames));
    LevelNormalisation n;
    n.rawBits = buffers.rawBits;
    n.bayerOrder = buffers.bayerOrder;
    n.blackLevel = buffers.blackLevel;
    for (int k = 0; k < frames; ++k)
        normalise_frame(buffers.frames[k], W, H, n);
    // Pairs are taken from the end and don't overlap: 5 frames give (3, 4) and (1, 2), leaving
    // frame 0 out.
    for (int i = frames - 1; i > 0; i -= 2)
        accumulate_pair_levels(buffers.frames[i - 1], buffers.frames[i], W, H, PairRegion{0, W - 1, 0, H - 1}, count,
                               sum, levels);
    level_variances(count, sum, levels, 0);

    // Levels with a zero mean square are left out; level 100 with mean square 9 gives the point
    // (10, 3).
    std::vector<double> x, y;
    for (int L = 0; L < levels; ++L)
        if (sum[L] != 0) {
            x.push_back(std::sqrt(double(L)));
            y.push_back(std::sqrt(double(sum[L])));
        }
    fit_polynomial5(x.data(), y.data(), unsigned(x.size()), 1, state.fit[p]);

    if (buffers.currentIso != buffers.maxIso)
        return;
    // The fits are stored intercept first and coef slope first, hence the swapped indices. Slots
    // below p must have been fitted by earlier calls.
    for (int j = 0; j <= p; ++j) {
        state.coef[j][0] = state.fit[j][1];
        state.coef[j][1] = state.fit[j][0];
    }
    const int steps = highest_set_bit(buffers.ispGain);
    // If highest_set_bit returns 2, slots p + 1 and p + 2 get sqrt(2) and 2 times slot p's pair,
    // cut off at the last slot.
    for (int k = 1; k <= steps && p + k < kNoiseIsoSlots; ++k) {
        state.coef[p + k][0] = state.coef[p + k - 1][0] * std::sqrt(2.0);
        state.coef[p + k][1] = state.coef[p + k - 1][1] * std::sqrt(2.0);
    }
}
