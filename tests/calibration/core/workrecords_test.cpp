// The noise work records' set-ups and releases, and the layout of the OTP record.
#include "framerecords.h"
#include "workrecords.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace {

// Apart from the flag, the six fixed values all differ, so a set-up that swaps two of these fields
// fails the checks below instead of passing by luck.
NoiseFrameSettings settings(int width, int height)
{
    NoiseFrameSettings s;
    s.width = width;
    s.height = height;
    s.rawBits = 10;
    s.bayerOrder = 2;
    s.maxIso = 1600;
    s.minIso = 100;
    s.maxIsoIndex = 5;
    s.ispGain = 4;
    s.logTransform = true;
    return s;
}

// A template because the records are separate types that share these member names. Each ISO slot
// holds two start and end pairs per axis, elements 0-1 and 2-3, and the ends are inclusive: a
// width of 30 gives 0 to 29.
template <typename Record>
void expectWholeImageRanges(const Record &r, int width, int height)
{
    for (int i = 0; i < kNoiseIsoSlots; ++i) {
        EXPECT_EQ(r.columnRanges[i][0], 0);
        EXPECT_EQ(r.columnRanges[i][1], width - 1);
        EXPECT_EQ(r.columnRanges[i][2], 0);
        EXPECT_EQ(r.columnRanges[i][3], width - 1);
        EXPECT_EQ(r.rowRanges[i][0], 0);
        EXPECT_EQ(r.rowRanges[i][1], height - 1);
        EXPECT_EQ(r.rowRanges[i][2], 0);
        EXPECT_EQ(r.rowRanges[i][3], height - 1);
        EXPECT_EQ(r.isoLoaded[i], 0);
    }
}

// Every allocated plane is writable over its whole size (ASan checks the bounds).
template <size_t N>
void touchPlanes(int32_t *const (&planes)[N], int64_t samples)
{
    // N comes from the array itself, so the same helper serves `frames` and `binnedPlanes`
    // whatever their length. A failed ASSERT_NE returns from this helper only, before the null
    // plane is written; the calling test then carries on.
    for (int32_t *p : planes) {
        ASSERT_NE(p, nullptr);
        p[0] = 1;
        p[samples - 1] = 2;
    }
}

TEST(NoiseWorkRecords, GicSetUpFillsItsFieldsAndAllocatesFourFrames)
{
    GicCalibFrames r;
    r.currentIsoIndex = 7; // the calibration's own field stays
    ASSERT_TRUE(setup_gic_calib_frames(r, settings(30, 17)));
    EXPECT_EQ(r.width, 30);
    EXPECT_EQ(r.height, 17);
    EXPECT_EQ(r.rawBits, 10);
    EXPECT_EQ(r.bayerOrder, 2);
    EXPECT_EQ(r.outputBits, 8);
    EXPECT_EQ(r.maxIso, 1600);
    EXPECT_EQ(r.minIso, 100);
    EXPECT_EQ(r.currentIso, 0);
    EXPECT_EQ(r.ispGain, 4);
    EXPECT_EQ(r.frameCount, 0);
    EXPECT_EQ(r.maxIsoIndex, 5);
    EXPECT_EQ(r.currentIsoIndex, 7);
    expectWholeImageRanges(r, 30, 17);
    touchPlanes(r.frames, 30 * 17);
    // The release has to null the pointers as well as free the memory, since the second call below
    // works on the same record.
    free_gic_calib_buffers(r);
    for (int32_t *p : r.frames)
        EXPECT_EQ(p, nullptr);
    free_gic_calib_buffers(r); // a second release is harmless
}

TEST(NoiseWorkRecords, BayernrSetUpHasItsCalibratorConstantsAndBinnedPlanes)
{
    BayernrCalibFrames r;
    ASSERT_TRUE(setup_bayernr_calib_frames(r, settings(33, 18)));
    EXPECT_EQ(r.sampleBits, 8);
    EXPECT_EQ(r.targetBits, 12);
    // The gain is the 4 passed in through settings(); the numbers around it are not set there.
    EXPECT_EQ(r.ispGain, 4);
    EXPECT_EQ(r.sigmaFloor, 87);
    EXPECT_EQ(r.spareParam1, 24);
    EXPECT_EQ(r.hiSigmaFloor, 167);
    EXPECT_EQ(r.spareParam3, 38);
    EXPECT_EQ(r.loSigmaSpreadLimit, 18);
    EXPECT_EQ(r.spareParam5, 48);
    EXPECT_EQ(r.regionColumns[0], 0);
    // Region ends are inclusive like the ISO ranges, so 33 columns end at 32 and 18 rows at 17.
    EXPECT_EQ(r.regionColumns[1], 32);
    EXPECT_EQ(r.regionRows[1], 17);
    EXPECT_EQ(r.regionColumns[2], 0); // only the first pair
    EXPECT_EQ(r.minLuma, 0);
    EXPECT_EQ(r.minLumaReduced, 0);
    EXPECT_EQ(r.maxIsoIndex, 5);
    expectWholeImageRanges(r, 33, 18);
    touchPlanes(r.frames, 33 * 18);
    // Both divisions cut off the remainder: 48 / 4 = 12 and 33 / 4 = 8, which gives 96 samples, so
    // the last write in touchPlanes goes to index 95. Casting the first factor makes the product
    // 64-bit.
    EXPECT_EQ(noise_binned_samples(33, 18), int64_t((33 + 15) / 4) * ((18 + 15) / 4)); // 12 x 8
    touchPlanes(r.binnedPlanes, noise_binned_samples(33, 18));
    free_bayernr_calib_buffers(r);
    for (int i = 0; i < kNoiseFrames; ++i) {
        EXPECT_EQ(r.frames[i], nullptr);
        EXPECT_EQ(r.binnedPlanes[i], nullptr);
    }
}

TEST(NoiseWorkRecords, BayertnrSetUpHasItsConstants)
{
    BayertnrCalibFrames r;
    ASSERT_TRUE(setup_bayertnr_calib_frames(r, settings(16, 8)));
    EXPECT_EQ(r.transMaskFlag, 0);
    EXPECT_EQ(r.transOffset, 256);
    EXPECT_EQ(r.transCap, 0xFFFFF);
    EXPECT_EQ(r.transSubtraction, 0x8000);
    EXPECT_EQ(r.spareLoParam0, 68);
    EXPECT_EQ(r.loSigmaSpreadLimit, 28);
    EXPECT_EQ(r.sigmaFloor, 87);
    EXPECT_EQ(r.hiSigmaFloor, 167);
    // 0.125 is a power of two and exact in a float, so a plain equality check is sound here.
    EXPECT_EQ(r.sigmaSpreadFactor, 0.125f);
    EXPECT_EQ(r.hiSigmaSpreadFactor, 0.125f);
    EXPECT_EQ(r.minLuma, 10);
    EXPECT_EQ(r.minLumaReduced, 10);
    EXPECT_EQ(r.ispGain, 4);
    expectWholeImageRanges(r, 16, 8);
    touchPlanes(r.binnedPlanes, noise_binned_samples(16, 8));
    free_bayertnr_calib_buffers(r);
}

TEST(NoiseWorkRecords, BayertnrV30SetUpCopiesTheWholeImageIntoTwentyRegions)
{
    BayertnrV30CalibFrames r;
    ASSERT_TRUE(setup_bayertnr_v30_calib_frames(r, settings(20, 10)));
    EXPECT_EQ(r.logTransform, 1);
    EXPECT_EQ(r.defaultSigmaFloor, 24);
    EXPECT_EQ(r.transOffset, 256);
    EXPECT_EQ(r.transSubtraction, 2048);
    EXPECT_EQ(r.transCap, 0xFFFFF);
    EXPECT_EQ(r.minLuma, 0);
    EXPECT_EQ(r.maxIsoIndex, 5);
    EXPECT_EQ(r.regionCount, 20);
    // Region i keeps its start in slot 2i and its inclusive end in slot 2i + 1. The last region,
    // 19, uses slots 38 and 39, which makes 40 the first slot outside the twenty.
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(r.regionColumns[2 * i], 0) << i;
        EXPECT_EQ(r.regionColumns[2 * i + 1], 19) << i;
        EXPECT_EQ(r.regionRows[2 * i + 1], 9) << i;
    }
    EXPECT_EQ(r.regionColumns[40], 0); // slots past the twenty stay
    expectWholeImageRanges(r, 20, 10);
    free_bayertnr_v30_calib_buffers(r);
}

TEST(NoiseWorkRecords, SizesBelowOneAreRefusedWithNothingAllocated)
{
    // Each axis is wrong on its own at least once, so a check of only the width or only the height
    // would not pass.
    for (const auto &size : {std::pair<int, int>{0, 10}, {10, 0}, {-4, 10}, {0, 0}}) {
        SCOPED_TRACE(std::to_string(size.first) + "x" + std::to_string(size.second));
        // Fresh records for each size, and no release call afterwards: a set-up that allocates
        // before it refuses would leave a non-null pointer behind and be caught below.
        GicCalibFrames g;
        EXPECT_FALSE(setup_gic_calib_frames(g, settings(size.first, size.second)));
        BayernrCalibFrames n;
        EXPECT_FALSE(setup_bayernr_calib_frames(n, settings(size.first, size.second)));
        BayertnrCalibFrames t;
        EXPECT_FALSE(setup_bayertnr_calib_frames(t, settings(size.first, size.second)));
        BayertnrV30CalibFrames v;
        EXPECT_FALSE(setup_bayertnr_v30_calib_frames(v, settings(size.first, size.second)));
        for (int i = 0; i < kNoiseFrames; ++i) {
            EXPECT_EQ(g.frames[i], nullptr);
            EXPECT_EQ(n.frames[i], nullptr);
            EXPECT_EQ(n.binnedPlanes[i], nullptr);
            EXPECT_EQ(t.frames[i], nullptr);
            EXPECT_EQ(v.frames[i], nullptr);
        }
    }
}

TEST(NoiseWorkRecords, ASecondSetUpReleasesTheFirstOnesBuffers)
{
    // The leak checker sees a lost first allocation.
    BayernrCalibFrames r;
    ASSERT_TRUE(setup_bayernr_calib_frames(r, settings(8, 8)));
    ASSERT_TRUE(setup_bayernr_calib_frames(r, settings(12, 6)));
    EXPECT_EQ(r.width, 12);
    // A refused set-up still drops what the record held: the planes of the 12 x 6 call must be
    // gone, not left beside a failed result.
    ASSERT_FALSE(setup_bayernr_calib_frames(r, settings(0, 6)));
    EXPECT_EQ(r.frames[0], nullptr);
    free_bayernr_calib_buffers(r);
}

TEST(OtpRecord, FieldsLieWhereTheByteLayoutPutsThem)
{
    EXPECT_EQ(offsetof(OtpParam, awbRValue), 4u);
    EXPECT_EQ(offsetof(OtpParam, lscWidth), 16u);
    EXPECT_EQ(offsetof(OtpParam, lscR), 22u);
    EXPECT_EQ(offsetof(OtpParam, lscB), 22u + 578u);
    EXPECT_EQ(offsetof(OtpParam, lscGb), 22u + 3u * 578u);
    EXPECT_EQ(offsetof(OtpParam, loaded), 22u + 4u * 578u);
    // The geometry starts at the odd offset 2335 and the whole record has the odd size 2353. A
    // size is a multiple of the alignment, so this holds only while the record has alignment 1;
    // padding added by the compiler would shift the fields.
    EXPECT_EQ(offsetof(OtpParam, geometry), 22u + 4u * 578u + 1u);
    EXPECT_EQ(offsetof(OtpSensorGeometry, fullWidth), 2u);
    EXPECT_EQ(offsetof(OtpSensorGeometry, maxCropTop), 16u);
    EXPECT_EQ(sizeof(OtpParam), 2353u);
}

TEST(LscTables, ChannelIndexesNameTheFourMatrices)
{
    LscGainTables t;
    t.Gb = cv::Mat(17, 17, CV_16UC1, cv::Scalar(900));
    EXPECT_EQ(t[2].at<uint16_t>(16, 16), 900);
    EXPECT_TRUE(t[0].empty());
    // Assigning through the index has to reach the named member, so operator[] must hand out a
    // reference; a returned copy would leave `B` empty.
    t[3] = cv::Mat(17, 17, CV_16UC1, cv::Scalar(1024));
    EXPECT_EQ(t.B.at<uint16_t>(0, 0), 1024);
}

} // namespace
