/*
 * Prepares the noise work records and manages the heap planes they point to. A set-up releases
 * what the record holds, checks the sizes, writes settings and constants, and allocates planes
 * whose lengths come from noise_frame_samples and noise_binned_samples. The allocation helpers
 * undo partial work, so on return a record has its full set of planes or none. Since a set-up
 * begins with a release, the plane pointers must be null or malloc'd beforehand, which the
 * records' default initialisers provide.
 */
#include "workrecords.h"

#include <cstdint>
#include <cstdlib>
#include <type_traits>

// These properties allow a byte copy of a record, but it copies the plane pointers and not the
// samples. Two copies then share the same buffers, and releasing one leaves the other with
// dangling pointers.
static_assert(std::is_standard_layout<GicCalibFrames>::value && std::is_trivially_copyable<GicCalibFrames>::value,
              "GicCalibFrames is plain");
static_assert(std::is_standard_layout<BayernrCalibFrames>::value &&
                  std::is_trivially_copyable<BayernrCalibFrames>::value,
              "BayernrCalibFrames is plain");
static_assert(std::is_standard_layout<BayertnrCalibFrames>::value &&
                  std::is_trivially_copyable<BayertnrCalibFrames>::value,
              "BayertnrCalibFrames is plain");
static_assert(std::is_standard_layout<BayertnrV30CalibFrames>::value &&
                  std::is_trivially_copyable<BayertnrV30CalibFrames>::value,
              "BayertnrV30CalibFrames is plain");

namespace {

// Zero stands for an unusable size as well as for one that is too large. allocPlanes refuses it,
// so the set-ups need no overflow test of their own.
int64_t samplesThatFit(int64_t columns, int64_t rows)
{
    if (columns < 1 || rows < 1)
        return 0;
    const int64_t limit = INT64_MAX / int64_t(sizeof(int32_t)); // the byte count must fit as well
    // Dividing the limit keeps the test itself from overflowing. Two sides of 2147483647 would
    // give about 4.6e18 samples, above the limit of about 2.3e18, so the result is 0.
    if (columns > limit / rows)
        return 0;
    return columns * rows;
}

void freePlanes(int32_t *(&planes)[kNoiseFrames])
{
    for (int32_t *&p : planes) {
        std::free(p);
        // Since free does nothing on null, clearing the pointer makes a repeated release harmless.
        p = nullptr;
    }
}

// All or nothing: on a failed allocation every plane of the set is freed again.
bool allocPlanes(int32_t *(&planes)[kNoiseFrames], int64_t samples)
{
    if (samples < 1)
        return false;
    // The slots must be null on entry, as the release at the start of a set-up ensures. An old
    // pointer would be overwritten and its block lost.
    for (int32_t *&p : planes) {
        p = static_cast<int32_t *>(std::malloc(size_t(samples) * sizeof(int32_t)));
        if (!p) {
            freePlanes(planes);
            return false;
        }
    }
    return true;
}

bool allocFramesAndBinned(int32_t *(&frames)[kNoiseFrames], int32_t *(&binned)[kNoiseFrames], int width,
                          int height)
{
    if (!allocPlanes(frames, noise_frame_samples(width, height)))
        return false;
    // If this fails, allocPlanes has already freed its own set, which leaves the frames to be
    // freed here.
    if (!allocPlanes(binned, noise_binned_samples(width, height))) {
        freePlanes(frames);
        return false;
    }
    return true;
}

// The whole image as both regions of every ISO slot.
void wholeImageRanges(NoiseRangeTable &columns, NoiseRangeTable &rows, int width, int height)
{
    // Both ends are inclusive: a width of 4000 gives columns 0 to 3999, once for the first region
    // and once for the second.
    for (int i = 0; i < kNoiseIsoSlots; ++i) {
        columns[i][0] = 0;
        columns[i][1] = width - 1;
        columns[i][2] = 0;
        columns[i][3] = width - 1;
        rows[i][0] = 0;
        rows[i][1] = height - 1;
        rows[i][2] = 0;
        rows[i][3] = height - 1;
    }
}

void clearInts(int *values, int count)
{
    for (int i = 0; i < count; ++i)
        values[i] = 0;
}

bool sizesUsable(const NoiseFrameSettings &s) { return s.width >= 1 && s.height >= 1; }

} // namespace

int64_t noise_frame_samples(int width, int height) { return samplesThatFit(width, height); }

int64_t noise_binned_samples(int width, int height)
{
    // This test comes before the padding because (0 + 15) / 4 is 3, so a width of 0 would
    // otherwise pass as usable.
    if (width < 1 || height < 1)
        return 0;
    // Widening to 64 bits before adding 15 keeps a width near the int maximum from overflowing. A
    // 4000 x 3000 frame gives 1003 x 753 = 755259 samples.
    return samplesThatFit((int64_t(width) + 15) / 4, (int64_t(height) + 15) / 4);
}

bool setup_gic_calib_frames(GicCalibFrames &r, const NoiseFrameSettings &s)
{
    free_gic_calib_buffers(r); // a second set-up must not leak the first one's buffers
    // A refused size leaves the old scalar fields in place although the planes are already gone.
    // The null frames then make the loaders reject a list that is not empty.
    if (!sizesUsable(s))
        return false;
    r.width = s.width;
    r.height = s.height;
    r.rawBits = s.rawBits;
    r.bayerOrder = s.bayerOrder;
    // load_ynr_calib_raws derives its bytes per sample from this value; 9 or more would make it
    // read two bytes for each.
    r.outputBits = 8;
    r.maxIso = s.maxIso;
    r.minIso = s.minIso;
    r.currentIso = 0;
    r.ispGain = s.ispGain;
    clearInts(r.blackLevel, 4);
    r.frameCount = 0;
    // When this fails, the new width and height are already stored while the frames are null, so
    // the result has to be checked before the record is used.
    if (!allocPlanes(r.frames, noise_frame_samples(s.width, s.height)))
        return false;
    clearInts(r.isoLoaded, kNoiseIsoSlots);
    wholeImageRanges(r.columnRanges, r.rowRanges, s.width, s.height);
    clearInts(r.blackLevel, 4);
    r.maxIsoIndex = s.maxIsoIndex;
    return true;
}

bool setup_bayernr_calib_frames(BayernrCalibFrames &r, const NoiseFrameSettings &s)
{
    free_bayernr_calib_buffers(r); // a second set-up must not leak the first one's buffers
    if (!sizesUsable(s))
        return false;
    r.width = s.width;
    r.height = s.height;
    r.currentIso = 0;
    r.ispGain = s.ispGain;
    r.rawBits = s.rawBits;
    r.sampleBits = 8;
    r.targetBits = 12;
    r.bayerOrder = s.bayerOrder;
    r.maxIso = s.maxIso;
    r.minIso = s.minIso;
    r.frameCount = 0;
    clearInts(r.blackLevel, 4);
    // One pair of inclusive bounds is set. The later entries keep what they held, so they carry no
    // region of this set-up.
    r.regionColumns[0] = 0;
    r.regionColumns[1] = s.width - 1;
    r.regionRows[0] = 0;
    r.regionRows[1] = s.height - 1;
    clearInts(r.isoLoaded, kNoiseIsoSlots);
    // The constants and ranges below are written once the planes exist, so after a failure they
    // keep their earlier values.
    if (!allocFramesAndBinned(r.frames, r.binnedPlanes, s.width, s.height))
        return false;
    r.sigmaFloor = 87;
    r.spareParam1 = 24;
    r.hiSigmaFloor = 167;
    r.spareParam3 = 38;
    // This limit is 18 here but 28 for Bayer TNR, and the luma thresholds are 0 here but 10 there,
    // so the two blocks of constants are not interchangeable.
    r.loSigmaSpreadLimit = 18;
    r.spareParam5 = 48;
    wholeImageRanges(r.columnRanges, r.rowRanges, s.width, s.height);
    r.minLuma = 0;
    r.minLumaReduced = 0;
    r.maxIsoIndex = s.maxIsoIndex;
    return true;
}

bool setup_bayertnr_calib_frames(BayertnrCalibFrames &r, const NoiseFrameSettings &s)
{
    free_bayertnr_calib_buffers(r); // a second set-up must not leak the first one's buffers
    if (!sizesUsable(s))
        return false;
    r.width = s.width;
    r.height = s.height;
    r.currentIso = 0;
    r.rawBits = s.rawBits;
    r.sampleBits = 8;
    r.targetBits = 12;
    r.bayerOrder = s.bayerOrder;
    r.transMaskFlag = 0;
    r.transSpare = 0;
    r.transOffset = 256;
    r.transCap = 0xFFFFF;
    // Offset and cap equal those of the v30 set-up, but the subtraction does not: 0x8000 is 32768,
    // against 2048 there.
    r.transSubtraction = 0x8000;
    r.spareLoParam0 = 68;
    r.loSigmaSpreadLimit = 28;
    r.spareLoParam2 = 68;
    r.sigmaFloor = 87;
    r.spareParam1 = 24;
    r.hiSigmaFloor = 167;
    r.sigmaSpreadFactor = 0.125f;
    r.spareSpreadFactor = 0.125f;
    r.hiSigmaSpreadFactor = 0.125f;
    r.maxIso = s.maxIso;
    r.minIso = s.minIso;
    r.frameCount = 0;
    clearInts(r.blackLevel, 4);
    r.regionColumns[0] = 0;
    r.regionColumns[1] = s.width - 1;
    r.regionRows[0] = 0;
    r.regionRows[1] = s.height - 1;
    clearInts(r.isoLoaded, kNoiseIsoSlots);
    if (!allocFramesAndBinned(r.frames, r.binnedPlanes, s.width, s.height))
        return false;
    wholeImageRanges(r.columnRanges, r.rowRanges, s.width, s.height);
    r.minLuma = 10;
    r.minLumaReduced = 10;
    r.maxIsoIndex = s.maxIsoIndex;
    r.ispGain = s.ispGain;
    return true;
}

bool setup_bayertnr_v30_calib_frames(BayertnrV30CalibFrames &r, const NoiseFrameSettings &s)
{
    free_bayertnr_v30_calib_buffers(r); // a second set-up must not leak the first one's buffers
    if (!sizesUsable(s))
        return false;
    r.width = s.width;
    r.height = s.height;
    r.rawBits = s.rawBits;
    r.sampleBits = 8;
    r.targetBits = 12;
    r.calibratorValue = 0;
    r.bayerOrder = s.bayerOrder;
    r.minLuma = 0;
    r.spareMinLuma = 0;
    // The choice is kept as an int flag of 0 or 1. The other set-ups take nothing from this
    // setting.
    r.logTransform = s.logTransform ? 1 : 0;
    r.transformValues[0] = 0;
    r.transformValues[1] = 0;
    r.transOffset = 256;
    r.transSubtraction = 2048;
    r.transCap = 0xFFFFF;
    r.spareParams[0] = 87;
    r.spareParams[1] = 24;
    r.defaultSigmaFloor = 24;
    r.secondParams[0] = 68;
    r.secondParams[1] = 28;
    r.secondParams[2] = 68;
    r.maxIso = s.maxIso;
    r.minIso = s.minIso;
    // The whole image as the first pair, then copied into all twenty region slots.
    r.regionColumns[0] = 0;
    r.regionColumns[1] = s.width - 1;
    r.regionRows[0] = 0;
    r.regionRows[1] = s.height - 1;
    r.regionCount = kNoiseV30Regions;
    // Pair i stands at 2i and 2i + 1, so the twentieth pair ends at index 39, within the 64
    // entries of the arrays. Pair 0 is the source and has to be set before the loop.
    for (int i = 1; i < kNoiseV30Regions; ++i) {
        r.regionColumns[2 * i] = r.regionColumns[0];
        r.regionColumns[2 * i + 1] = r.regionColumns[1];
        r.regionRows[2 * i] = r.regionRows[0];
        r.regionRows[2 * i + 1] = r.regionRows[1];
    }
    if (!allocFramesAndBinned(r.frames, r.binnedPlanes, s.width, s.height))
        return false;
    clearInts(r.isoLoaded, kNoiseIsoSlots);
    wholeImageRanges(r.columnRanges, r.rowRanges, s.width, s.height);
    clearInts(r.blackLevel, 4);
    r.maxIsoIndex = s.maxIsoIndex;
    return true;
}

// This record has no binned planes, so its frames are all it has on the heap.
void free_gic_calib_buffers(GicCalibFrames &r) { freePlanes(r.frames); }

void free_bayernr_calib_buffers(BayernrCalibFrames &r)
{
    freePlanes(r.frames);
    freePlanes(r.binnedPlanes);
}

void free_bayertnr_calib_buffers(BayertnrCalibFrames &r)
{
    freePlanes(r.frames);
    freePlanes(r.binnedPlanes);
}

// The set-up relies on this release to avoid a leak, so a further heap member of the record would
// have to be freed here as well.
void free_bayertnr_v30_calib_buffers(BayertnrV30CalibFrames &r)
{
    freePlanes(r.frames);
    freePlanes(r.binnedPlanes);
}
