// Exposure registers of a RAW capture, the manual plan, and the auto and YNR search steps with
// their ROI statistics and candidate lists.
#include "autoexposure.h"
#include "captureengine_testutil.h"
#include "exposureregisters.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cmath>
#include <vector>

namespace {

using captest::RecordingSink;

// Timing record handed to the register builder. Frame rate x line length x frame length is the
// pixel rate, so 30 x 2000 x 1000 gives the 60 000 000 pixels/s behind the time registers expected
// below.
SensorParams timing(quint32 rate, quint32 lineLength, quint32 frameLength)
{
    SensorParams p;
    p.status = 1;
    p.frameRate = rate;
    p.lineLength = lineLength;
    p.frameLength = frameLength;
    p.bits = 10;
    return p;
}

// Result of one builder call. The sensor is kept beside the registers because the builder may
// lengthen its frame, and the tests read the new frame length from here.
struct Built {
    bool ok = false;
    RawCaptureParams params;
    SensorParams sensor;
    QStringList lines;
    QStringList log;
};

// Runs the builder with a sink of its own, so the lines and log hold just this call's output. The
// vertical blanking is the final frame length less rawHeight: 1000 - 900 = 100 with the defaults.
Built build(double gain, double time, const CaptureSettings &settings, SensorParams sensor = timing(30, 2000, 1000),
            int rawHeight = 900)
{
    RecordingSink sink;
    Built b;
    // The sensor has to be stored before the call: the builder works on this copy and changes its
    // frame length in place.
    b.sensor = sensor;
    b.ok = buildRawCaptureParams(gain, time, b.sensor, b.params, settings, rawHeight, sink);
    b.lines = sink.lines();
    b.log = sink.log();
    return b;
}

CaptureSettings linearSettings()
{
    CaptureSettings s;
    s.sensorInfo = captest::linearSensor();
    return s;
}

// Overwrites the leading columns of one gain row: lower bound, upper bound, factor, offset,
// exponent. The register is factor x gain^exponent - offset. The number of rows in use is
// separate, so a test that adds a row must also raise gainRangeRows.
void setRow(SensorInfo &info, int row, std::initializer_list<float> values)
{
    std::copy(values.begin(), values.end(), info.gainRange[row]);
}

TEST(ExposureRegisters, ConversionGainHcgDividesByTheRatioAndRefusesBelowOne)
{
    CaptureSettings s = linearSettings();
    s.NORMAL_MODE = false;
    s.HCG_MODE = true;
    // A gain of 3 would come to 0.75 after the division by the ratio of 4, so it is refused with a
    // message of its own, not the general range message.
    const Built low = build(3, 0.01, s);
    EXPECT_FALSE(low.ok);
    EXPECT_EQ(low.lines, QStringList{"Target gain less than dcg ratio(4)!"});
    const Built ok = build(8, 0.01, s);
    ASSERT_TRUE(ok.ok);
    EXPECT_EQ(ok.params.dcgMode, 1);
    EXPECT_EQ(ok.params.gainReg, 32); // 8 / 4 x 16
    // One mode flag is cleared before the next is set, so a single mode is on in each build.
    s.HCG_MODE = false;
    s.LCG_MODE = true;
    EXPECT_EQ(build(8, 0.01, s).params.dcgMode, 0);
    s.LCG_MODE = false;
    s.NORMAL_MODE = true;
    // Normal mode does not divide by the ratio: 8 x 16 = 128, against 32 in HCG mode.
    EXPECT_EQ(build(8, 0.01, s).params.gainReg, 128);
}

TEST(ExposureRegisters, GainRowsTakeTheirUpperBoundOnlyInTheLastRow)
{
    CaptureSettings s = linearSettings();
    SensorInfo &info = s.sensorInfo;
    setRow(info, 0, {1, 2, 10, 0, 1});
    setRow(info, 1, {2, 4, 20, 0, 1});
    info.gainRangeRows = 2;
    // 1.999 still belongs to row 0: 1.999 x 10 = 19.99, rounded to 20.
    EXPECT_EQ(build(1.999, 0.01, s).params.gainReg, 20);
    // A gain on the shared bound belongs to the upper row: 2 x 20 = 40, where row 0 would have
    // given 20.
    EXPECT_EQ(build(2, 0.01, s).params.gainReg, 40);
    // The last row has no successor to take its upper bound, so 4 itself is accepted: 4 x 20 = 80.
    EXPECT_EQ(build(4, 0.01, s).params.gainReg, 80);
    const Built above = build(4.01, 0.01, s);
    EXPECT_FALSE(above.ok);
    EXPECT_EQ(above.lines, QStringList{"The target gain is out of range!"});
    // A gap between rows.
    setRow(info, 1, {3, 4, 20, 0, 1});
    // 2.5 lies past the end of row 0 at 2 and before the start of row 1 at 3, so no row claims it,
    // although it is inside the overall range.
    const Built gap = build(2.5, 0.01, s);
    EXPECT_FALSE(gap.ok);
    EXPECT_EQ(gap.lines, QStringList{"The target gain is out of range!"});
}

TEST(ExposureRegisters, LinearModelRoundsHalvesToEvenWithOffsetAndExponent)
{
    CaptureSettings s = linearSettings();
    setRow(s.sensorInfo, 0, {1, 64, 1, 0, 1});
    // With factor 1 the gain itself is rounded. 2.5 goes down to the even 2 and 3.5 up to the even
    // 4; rounding halves away from zero would give 3 for the first.
    EXPECT_EQ(build(2.5, 0.01, s).params.gainReg, 2);
    EXPECT_EQ(build(3.5, 0.01, s).params.gainReg, 4);
    setRow(s.sensorInfo, 0, {1, 64, 3, 1, 2}); // 3 x g^2 - 1
    EXPECT_EQ(build(2, 0.01, s).params.gainReg, 11);
}

// The register is 20 x log10(gain) / 0.3, rounded. A gain of 1.5 is 3.52 dB, or 11.74 steps,
// giving 12; a gain of 16 is 24.08 dB, or 80.27 steps, giving 80.
TEST(ExposureRegisters, DecibelModelCountsStepsOfPointThreeDecibels)
{
    CaptureSettings s = linearSettings();
    s.sensorInfo.gainMode = QStringLiteral("EXPGAIN_MODE_NONLINEAR_DB");
    const struct {
        double gain;
        int reg;
    } rows[] = {{1, 0}, {1.5, 12}, {2, 20}, {4, 40}, {16, 80}};
    for (const auto &row : rows)
        EXPECT_EQ(build(row.gain, 0.01, s).params.gainReg, row.reg) << row.gain;
    const Built above = build(65, 0.01, s);
    EXPECT_FALSE(above.ok);
    EXPECT_EQ(above.lines, QStringList{"The target gain is out of range! 65 > 64"});
}

TEST(ExposureRegisters, GainsOfZeroOrBelowAndRegistersOutsideInt32AreRefused)
{
    for (const char *mode : {"EXPGAIN_MODE_NONLINEAR_DB", "EXPGAIN_MODE_LINEAR"}) {
        CaptureSettings s = linearSettings();
        s.sensorInfo.gainMode = QString::fromLatin1(mode);
        // The lower bound of -10 puts 0 and -1 inside the row, so in linear mode their refusal
        // cannot come from the row lookup. NaN needs a refusal too, as each ordered comparison
        // with it is false.
        setRow(s.sensorInfo, 0, {-10, 64, 16, 0, 1});
        for (double gain : {0.0, -1.0, std::nan("")}) {
            const Built b = build(gain, 0.01, s);
            EXPECT_FALSE(b.ok) << mode << " " << gain;
            EXPECT_EQ(b.lines, QStringList{"The target gain is out of range!"});
        }
    }
    CaptureSettings s = linearSettings();
    // 2 x 1e10 is far above the int32 maximum of 2 147 483 647, so the result must be refused
    // before it is stored as a register.
    setRow(s.sensorInfo, 0, {1, 64, 1e10f, 0, 1});
    const Built huge = build(2, 0.01, s);
    EXPECT_FALSE(huge.ok);
    EXPECT_EQ(huge.lines, QStringList{"The target gain is out of range!"});
}

TEST(ExposureRegisters, LongExposuresGrowTheFrameLength)
{
    const CaptureSettings s = linearSettings();
    // At most 1/30 s: unchanged.
    const Built short1 = build(1, 0.02, s);
    ASSERT_TRUE(short1.ok);
    EXPECT_EQ(short1.sensor.frameLength, 1000u);
    EXPECT_EQ(short1.params.vblank, 100u);
    EXPECT_EQ(short1.params.timeReg, 600); // 60 000 000 pixels/s x 0.02 s / 2000
    EXPECT_TRUE(short1.log.isEmpty());

    // A frame lasts 1/30 s at first. One doubling gives 1/15 s, still under 0.1 s; the second
    // gives 1/7.5 = 0.133 s, which is enough. Each doubling halves the rate and logs a line.
    const Built tenth = build(1, 0.1, s);
    ASSERT_TRUE(tenth.ok);
    EXPECT_EQ(tenth.sensor.frameLength, 4000u);
    EXPECT_EQ(tenth.params.vblank, 3100u);
    // The pixel rate stays that of the original timing while the frame grows: 60 000 000 x 0.1 /
    // 2000 = 3000 lines.
    EXPECT_EQ(tenth.params.timeReg, 3000);
    EXPECT_EQ(tenth.log, (QStringList{"adjust FPS from 30to 15, VTS = 2000", "adjust FPS from 30to 7.5, VTS = 4000"}));

    // Four doublings (rate 1.875), then x 1.875 and truncated; rate 1.
    const Built long1 = build(1, 1.5, s);
    ASSERT_TRUE(long1.ok);
    EXPECT_EQ(long1.sensor.frameLength, 30000u);
    EXPECT_EQ(long1.params.vblank, 29100u);
    EXPECT_EQ(long1.params.timeReg, 45000);
}

TEST(ExposureRegisters, TimeCoefficientsApplyInTheirStoredOrder)
{
    CaptureSettings s = linearSettings();
    // In stored order: the factor on the frame length, the constant added to that product, the
    // factor on the line count, and the offset added to the line count before its factor.
    const float c[4] = {0.5f, 3, 2, 10};
    std::copy(c, c + 4, s.sensorInfo.timeCoeff);
    // ((600 + 10) x 2) + (1000 x 0.5 + 3)
    EXPECT_EQ(build(1, 0.02, s).params.timeReg, 1723);
}

TEST(ExposureRegisters, PixelRateIsKeptModuloTwoToThe32)
{
    // 60000 x 60000 x 30 = 1.08e11, kept as 625 817 600.
    const Built b = build(1, 0.001, linearSettings(), timing(30, 60000, 60000), 100);
    ASSERT_TRUE(b.ok);
    // 625 817 600 x 0.001 / 60000 = 10.43, giving 10. Without the wrap the result would be 1800,
    // so widening the product changes the registers.
    EXPECT_EQ(b.params.timeReg, 10);
}

TEST(ExposureRegisters, BadTimingAndUnreachableTimesAreRefused)
{
    const Built noRate = build(1, 0.01, linearSettings(), timing(0, 2000, 1000));
    EXPECT_FALSE(noRate.ok);
    EXPECT_EQ(noRate.lines, QStringList{"Sensor parameters out of range!"});
    // The line length divides the time register, so zero must be caught before the calculation.
    const Built noLine = build(1, 0.01, linearSettings(), timing(30, 0, 1000));
    EXPECT_FALSE(noLine.ok);
    // 60 000 000 x 1e9 / 2000 = 3e13 lines, which no 32-bit register can hold.
    const Built far = build(1, 1e9, linearSettings());
    EXPECT_FALSE(far.ok);
    EXPECT_EQ(far.lines, QStringList{"The target exposure time is out of range!"});
}

TEST(ExposureRegisters, OptionsComeFromTheSnapshot)
{
    CaptureSettings s = linearSettings();
    s.FRAME_NUM_MANUAL = 7;
    s.FRAME_NUM_AUTO = 8;
    s.FRAME_NUM_YNR = 9;
    s.MULTI_FRAME_ON_OFF = true;
    s.BITS_VAL = 12;
    s.VCM_VAL = -5;
    const int expected[] = {7, 8, 9, 1};
    // Modes 0, 1 and 2 each read their own frame count; a mode outside these, here 5, takes a
    // single frame.
    const int modes[] = {0, 1, 2, 5};
    for (int i = 0; i < 4; ++i) {
        s.captureMode = modes[i];
        const Built b = build(1, 0.01, s);
        EXPECT_EQ(b.params.frameCount, expected[i]);
        EXPECT_EQ(b.params.multiFrame, 1);
        // The bit depth comes from the settings; the sensor record built by timing() says 10.
        EXPECT_EQ(b.params.bits, 12);
        EXPECT_EQ(b.params.vcm, -5);
        EXPECT_EQ(b.params.dcgMode, 2);
    }
}

TEST(ManualExposurePlan, StepsDoublingsAndRefusals)
{
    CaptureSettings s;
    s.GAIN_BEGIN = 3;
    s.GAIN_END = 10;
    s.EXP_BEGIN = 0.02;
    s.EXP_END = 0.5;
    // Without MANUAL_STEP the plan is the one pair of begin values, and both end values are
    // ignored.
    ExposurePlan plan = manualExposurePlan(s);
    EXPECT_EQ(plan.gains, QVector<double>{3});
    EXPECT_EQ(plan.times, QVector<double>{0.02});

    s.MANUAL_STEP = true;
    s.MANUAL_2N = true;
    s.GAIN_BEGIN = 1;
    s.GAIN_END = 16;
    // Doubling applies to the gains alone and overrides this step of 5. The times still advance by
    // EXP_STEP, giving 0.01, 0.015 and 0.02, so the plan has 5 x 3 = 15 exposures.
    s.GAIN_STEP = 5;
    s.EXP_BEGIN = 0.01;
    s.EXP_END = 0.02;
    s.EXP_STEP = 0.005;
    plan = manualExposurePlan(s);
    EXPECT_EQ(plan.gains, (QVector<double>{1, 2, 4, 8, 16}));
    ASSERT_EQ(plan.times.size(), 3);
    EXPECT_DOUBLE_EQ(plan.times[1], 0.015);
    EXPECT_EQ(plan.count(), 15);
    EXPECT_FALSE(plan.tooLong);

    s.MANUAL_2N = false;
    // An end below the begin value of 1 leaves no gains. The count is a product, so it is 0 even
    // though three times remain.
    s.GAIN_END = 0.5;
    EXPECT_EQ(manualExposurePlan(s).count(), 0);

    // From 1 to 8192 in steps of 0.1 would be about 82 000 gains, which the plan flags as too
    // long. The 1024 gains of the next case are still accepted.
    s.GAIN_END = 8192;
    s.GAIN_STEP = 0.1;
    EXPECT_TRUE(manualExposurePlan(s).tooLong);
    s.GAIN_END = 1 + 1023 * 1.0;
    s.GAIN_STEP = 1;
    EXPECT_FALSE(manualExposurePlan(s).tooLong);
    EXPECT_EQ(manualExposurePlan(s).gains.size(), 1024);
    s.GAIN_STEP = 0; // never moves on
    EXPECT_TRUE(manualExposurePlan(s).tooLong);
}

TEST(AutoExposureCandidates, AntiFlickerGridAndWholeMilliseconds)
{
    CaptureSettings s;
    // The range is given in seconds, the candidates in milliseconds.
    s.EXP_RANGE_BEGIN = 0.012;
    s.EXP_RANGE_END = 0.035;
    EXPECT_EQ(exposureTimeCandidates(s), QVector<double>{20});
    s.EXP_RANGE_END = 0.030;
    EXPECT_EQ(exposureTimeCandidates(s), (QVector<double>{20, 30}));
    s.ANTI_FLICKER_50HZ = false;
    s.ANTI_FLICKER_60HZ = true;
    s.EXP_RANGE_BEGIN = 0.001;
    s.EXP_RANGE_END = 0.1;
    const QVector<double> sixty = exposureTimeCandidates(s);
    ASSERT_EQ(sixty.size(), 11);
    EXPECT_DOUBLE_EQ(sixty.first(), 8.333);
    EXPECT_DOUBLE_EQ(sixty.last(), 8.333 + 10 * 8.333);
    // With both anti-flicker options off, the candidates are each whole millisecond, both ends of
    // the range included.
    s.ANTI_FLICKER_60HZ = false;
    s.EXP_RANGE_END = 0.01;
    EXPECT_EQ(exposureTimeCandidates(s), (QVector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    s.EXP_RANGE_BEGIN = 0.02; // above the end
    EXPECT_TRUE(exposureTimeCandidates(s).isEmpty());

    s.GAIN_RANGE_BEGIN = 1;
    s.GAIN_RANGE_END = 1.5;
    const QVector<double> gains = gainCandidates(s);
    ASSERT_EQ(gains.size(), 6);
    EXPECT_DOUBLE_EQ(gains.last(), 1.5);
}

TEST(CaptureRoiStatistics, MapsLabelPixelsToTheFrame)
{
    cv::Mat frame(100, 200, CV_16UC1);
    // Each sample holds its column, plus 1000 in the lower half, so a minimum or maximum shows
    // which columns and which half were read.
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
            frame.at<uint16_t>(y, x) = uint16_t(x + 1000 * (y >= 50));
    // The ROI corners are inclusive label pixels, while the span's ends are exclusive. The frame
    // is twice the label in both directions, so columns 10 to 19 become 20 up to, not including,
    // 40.
    CaptureRoi roi {10, 5, 19, 14, true};
    const RoiSpan span = mapRoiToFrame(roi, 100, 50, 200, 100);
    EXPECT_EQ(span.firstColumn, 20);
    EXPECT_EQ(span.endColumn, 40);
    EXPECT_EQ(span.firstRow, 10);
    EXPECT_EQ(span.endRow, 30);
    double mean = 0, lo = 0, hi = 0;
    ASSERT_TRUE(roiLumaStats(frame, roi, 100, 50, &mean, &lo, &hi));
    // Columns 20 to 39 average 29.5, and the rows end at 30, above the half that adds 1000.
    EXPECT_DOUBLE_EQ(mean, 29.5);
    EXPECT_EQ(lo, 20);
    EXPECT_EQ(hi, 39);
    // The far corner is clipped to the frame.
    ASSERT_TRUE(roiLumaStats(frame, CaptureRoi {90, 40, 400, 400, true}, 100, 50, &mean, &lo, &hi));
    EXPECT_EQ(hi, 1199);
    // No sample: no statistics.
    EXPECT_FALSE(roiLumaStats(frame, roi, 0, 50, &mean));
    // The left edge lies beyond the right one here; in the next case the ROI starts at frame
    // column 300, past the 200 columns there are.
    EXPECT_FALSE(roiLumaStats(frame, CaptureRoi {30, 5, 20, 14, true}, 100, 50, &mean));
    EXPECT_FALSE(roiLumaStats(frame, CaptureRoi {150, 5, 160, 14, true}, 100, 50, &mean));
}

// A try frame of 10-bit samples: ROI 1 the left half, ROI 2 the right half of a 16 x 8 frame.
class ExposureSearchStep : public ::testing::Test
{
protected:
    // The label has the size of the frame, so ROI corners are also frame pixels. With anti-flicker
    // off, the time candidates are whole milliseconds from 1 to 20, and the gains run from 1 to 2.
    void SetUp() override
    {
        settings.roi1 = CaptureRoi {0, 0, 7, 7, true};
        settings.roi2 = CaptureRoi {8, 0, 15, 7, true};
        settings.labelWidth = 16;
        settings.labelHeight = 8;
        settings.ANTI_FLICKER_50HZ = false;
        settings.EXP_RANGE_BEGIN = 0.001;
        settings.EXP_RANGE_END = 0.02;
        settings.GAIN_RANGE_BEGIN = 1;
        settings.GAIN_RANGE_END = 2;
        state.rawWidth = 16;
        state.rawHeight = 8;
        state.rawBits = 10;
    }
    // Writes the try frame and names it in the job state, where the search steps look for it. A
    // smaller sample count cuts the file short to stand for an incomplete capture.
    void tryFrame(uint16_t left, uint16_t right, int samples = 16 * 8)
    {
        std::vector<uint16_t> frame(16 * 8);
        for (int i = 0; i < 16 * 8; ++i)
            frame[size_t(i)] = (i % 16) < 8 ? left : right;
        QFile file(folder.filePath("try.raw"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char *>(frame.data()), samples * 2);
        state.capturedRawNames = QStringList{folder.filePath("try.raw")};
    }

    captest::WorkFolder folder;
    CaptureSettings settings;
    CaptureJobState state;
    RecordingSink sink;
};

TEST_F(ExposureSearchStep, AutoStepHalvesAtFullScaleAndTakesTheLongestQualifyingTime)
{
    tryFrame(1023, 1023);
    // The samples read 1023 x 64 / 256 = 255.75, which is full scale, so the true brightness is
    // unknown and the exposure of 20 gain-ms is halved to 10. Scaling by 200 / 255.75 would have
    // given 15.6.
    double gain = 1, time = 0.02;
    EXPECT_FALSE(autoExposureStep(settings, state, sink, 200, 10, gain, time));
    // Wanted product 10 gain-ms: 11 ms at gain 1 is the longest within 10 %.
    EXPECT_DOUBLE_EQ(time, 0.011);
    EXPECT_DOUBLE_EQ(gain, 1);
    EXPECT_EQ(sink.lines(), (QStringList{"curGain = 1 curTime=0.02", "maxValue = 255.75 targetValue=200",
                                         "tolerance = 20", "Nearest exposure is: gain=1 exp=0.011"}));
}

TEST_F(ExposureSearchStep, AutoStepMeetsTheTargetAfterTheBlackLevel)
{
    // 800 << 6 = 51200, less 64 x 16 = 50176, / 256 = 196 = 200 - 4.
    tryFrame(800, 800);
    settings.BLACK_LEVEL_R = settings.BLACK_LEVEL_GR = settings.BLACK_LEVEL_GB = settings.BLACK_LEVEL_B = "64";
    double gain = 1.5, time = 0.01;
    // An accepted exposure is left as it was, so the caller can go on with the same gain and time.
    EXPECT_TRUE(autoExposureStep(settings, state, sink, 200, 1, gain, time));
    EXPECT_EQ(gain, 1.5);
    EXPECT_EQ(time, 0.01);
    EXPECT_EQ(sink.lines().at(1), "maxValue = 196 targetValue=196");

    settings.SEARCH_EXP_BY_MAX_LUMA = false;
    sink.clear();
    // In mean mode ROI 1 decides. The right half at 800 would have met the target of 196, so the
    // refusal shows that the left half was measured.
    tryFrame(400, 800);
    EXPECT_FALSE(autoExposureStep(settings, state, sink, 200, 1, gain, time));
    EXPECT_EQ(sink.lines().at(1), "meanValue = 96 targetValue=196"); // ROI 1: 400 << 6 less 1024
}

TEST_F(ExposureSearchStep, AutoStepWithoutAQualifyingPairProposesTheRefusedExposure)
{
    // A target below the black level's mean: the corrected target is negative.
    tryFrame(400, 400);
    // The black level is averaged over the four channels: 4095 x 16 / 256 / 4 = 63.98. The target
    // of 50 becomes about -13.98, which no gain and time can reach.
    settings.BLACK_LEVEL_R = "4095";
    double gain = 1, time = 0.01;
    EXPECT_FALSE(autoExposureStep(settings, state, sink, 50, 10, gain, time));
    // Gain 9999 with time 0 means that no candidate fitted. It differs from gain 0, which reports
    // a try frame that could not be measured.
    EXPECT_EQ(gain, 9999);
    EXPECT_EQ(time, 0);
    EXPECT_EQ(sink.lines().last(), "Nearest exposure is: gain=9999 exp=0");
}

TEST_F(ExposureSearchStep, UnreadableTryFramesAndEmptyRoisGiveGainZero)
{
    struct Row {
        const char *what;
        int samples;
        int labelWidth;
    };
    const Row rows[] = {{"one sample short", 16 * 8 - 1, 16}, {"ROI maps to no sample", 16 * 8, 0}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        sink.clear();
        tryFrame(800, 800, row.samples);
        settings.labelWidth = row.labelWidth;
        double gain = 2, time = 0.01;
        EXPECT_FALSE(autoExposureStep(settings, state, sink, 200, 10, gain, time));
        EXPECT_EQ(gain, 0);
        EXPECT_EQ(sink.lines(), QStringList{"Cannot open file try_exp.raw"});
        // The auto step has just set the gain to 0, so it is reset to show that the YNR step sets
        // it as well.
        gain = 2;
        sink.clear();
        EXPECT_FALSE(ynrExposureStep(settings, state, sink, 10, 150, gain, time));
        EXPECT_EQ(gain, 0);
    }
    state.capturedRawNames = QStringList{folder.filePath("missing.raw")};
    // The loop left the label width at 0. It is restored so that the missing file is the sole
    // cause of the failure.
    settings.labelWidth = 16;
    double gain = 2, time = 0.01;
    EXPECT_FALSE(autoExposureStep(settings, state, sink, 200, 10, gain, time));
    EXPECT_EQ(gain, 0);
}

TEST_F(ExposureSearchStep, YnrStepScalesTheTimeByTheDecidingRegion)
{
    tryFrame(100, 200); // dark 25, bright 50 on the 8-bit scale
    double gain = 1, time = 0.01;
    // The end is raised from 0.02 s to 0.1 s, giving the scaled time ample room within the range.
    settings.EXP_RANGE_END = 0.1;
    EXPECT_FALSE(ynrExposureStep(settings, state, sink, 10, 150, gain, time));
    // The bright region decides: 150 / 50 = 3, halved to 1.5, and 10 ms x 1.5 = 15 ms.
    EXPECT_DOUBLE_EQ(time, 0.015); // ratio 3, halved
    EXPECT_EQ(sink.lines(), (QStringList{"curGain = 1 curTime=0.01", "meanValue[0] = 25 meanValue[1] = 50",
                                         "blackTarget=10 whiteTarget=150", "Nearest exposure is: gain=1 exp=0.015"}));

    // In low light the dark region decides instead: 10 / 25 = 0.4, so 10 ms becomes 4 ms.
    settings.LOW_LIGHT = true;
    time = 0.01;
    EXPECT_FALSE(ynrExposureStep(settings, state, sink, 10, 150, gain, time));
    EXPECT_DOUBLE_EQ(time, 0.004);
    // The try frame is unchanged, so the dark mean is still 25. It lies under the new target of 30
    // and is accepted, where the target of 10 was not.
    EXPECT_TRUE(ynrExposureStep(settings, state, sink, 30, 150, gain, time));

    settings.LOW_LIGHT = false;
    settings.EXP_RANGE_END = 0.012; // 0.015 lies outside
    time = 0.01;
    sink.clear();
    EXPECT_FALSE(ynrExposureStep(settings, state, sink, 10, 150, gain, time));
    EXPECT_EQ(time, 0);
    EXPECT_EQ(gain, 9999);
    // Unlike the auto step, the YNR step logs no "Nearest exposure" line when it finds no
    // exposure.
    EXPECT_EQ(sink.lines().size(), 3);

    // Black levels lower the targets, never below 0.
    settings.BLACK_LEVEL_R = "4095";
    sink.clear();
    // The refused step left gain 9999 and time 0, so both are set again before the next call.
    gain = 1;
    time = 0.01;
    ynrExposureStep(settings, state, sink, 10, 150, gain, time);
    // The averaged black level of 63.98 is taken from both targets: 150 becomes 86.0156, and 10
    // would turn negative and is held at 0.
    EXPECT_EQ(sink.lines().at(2), "blackTarget=0 whiteTarget=86.0156");
}

TEST_F(ExposureSearchStep, YnrStepWithOneRoiAcceptsAtOnce)
{
    // No try frame is written in this test. The step returns before it reads or logs anything,
    // since it needs both regions to compare.
    settings.roi2.set = false;
    double gain = 1, time = 0.01;
    EXPECT_TRUE(ynrExposureStep(settings, state, sink, 10, 150, gain, time));
    EXPECT_TRUE(sink.lines().isEmpty());
}

} // namespace
