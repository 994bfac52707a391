// The bundled sample platform's sensors as the capture tool reads them: the sensor list through
// the UI description's /sensor_calib group, the decibel gain model on those records, and the
// demo board's captures, whose registers it decodes with the same model.
#include "captureengine_testutil.h"
#include "capturejobs.h"
#include "exposureregisters.h"
#include "fakeboard.h"
#include "iq_test_paths.h"
#include "iqgroupfilter.h"
#include "jsonparser.h"
#include "sensorinfo.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <QFile>
#include <QtEndian>

#include <cstring>

namespace {

// The path ends in a slash, so file names are appended to it directly.
const QString kPlatform = QString::fromUtf8(IQ_SOURCE_DIR) + QStringLiteral("/data/platforms/isp21/");

struct SampleSensor {
    QString name;
    SensorInfo info;
};

// One document serves all the sensors: each load writes the next sensor into its /sensor_calib
// group, and readSensorInfo takes the record out before the following load replaces it. The UI
// description has to be loaded first, because it describes the group that the list's values go
// into.
QList<SampleSensor> sampleSensors()
{
    IQGroupFilter document;
    JsonParser parser(&document);
    parser.loadSensorCalibUI(kPlatform + "isp21_ui.json");
    QList<SampleSensor> sensors;
    const QString list = kPlatform + "SensorList.json";
    for (const QString &name : parser.getCISList(list)) {
        // EXPECT, not ASSERT, because a fatal assertion cannot be used in a function that returns
        // a value. After a failed load the sensor is still appended, so the list keeps one entry
        // per name.
        EXPECT_TRUE(parser.loadSensorCalibFromCISList(list, name)) << name.toStdString();
        sensors.append({name, readSensorInfo(document)});
    }
    return sensors;
}

} // namespace

TEST(CaptureSample, SensorsReadTheDecibelModelWithTheirGainLimits)
{
    const QList<SampleSensor> sensors = sampleSensors();
    // Fatal, because the lines below index both entries.
    ASSERT_EQ(sensors.size(), 2);
    EXPECT_EQ(sensors[0].name, "sample_2688x1520");
    EXPECT_EQ(sensors[1].name, "sample_1920x1080");
    const int sizes[2][2] = {{2688, 1520}, {1920, 1080}};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(sensors[i].name.toStdString());
        const SensorInfo &s = sensors[i].info;
        EXPECT_EQ(s.width, sizes[i][0]);
        EXPECT_EQ(s.height, sizes[i][1]);
        EXPECT_EQ(s.gainMode, "EXPGAIN_MODE_NONLINEAR_DB");
        ASSERT_EQ(s.gainRangeRows, 1);
        // The row holds whole numbers that a float represents exactly, so plain equality is
        // enough.
        const float row[7] = {1, 16, 32, 0, 1, 32, 512};
        for (int c = 0; c < 7; ++c)
            EXPECT_EQ(s.gainRange[0][c], row[c]) << c;
        EXPECT_EQ(s.againMax, 64);
        EXPECT_EQ(s.againMin, 1);
        EXPECT_EQ(s.extraAgainMax, 2);
        EXPECT_EQ(s.extraAgainMin, 1);
        EXPECT_EQ(s.dgainMax, 4);
        EXPECT_EQ(s.dgainMin, 1);
        EXPECT_EQ(s.ispDgainMax, 1);
        EXPECT_EQ(s.ispDgainMin, 1);
        EXPECT_EQ(s.timeCoeff[2], 1);
        EXPECT_EQ(s.timeCoeff[3], 0.25f);
        // The f suffix matters: 3.8 has no exact binary form, and the double 3.8 differs from the
        // float nearest to it. The 0.25 above is exact either way.
        EXPECT_EQ(s.linearDcgRatio, 3.8f);
        EXPECT_EQ(s.hdrDcgRatio, 1);
        EXPECT_EQ(s.linearHcg2LcgGainTh, 0);
        EXPECT_EQ(s.hdrLcg2HcgGainTh, 0);
    }
}

// The limit is againMax 64 x dgainMax 4 = 256. The extra analog maximum of 2 does not raise it, or
// 257 would still pass under 512. Registers are truncated after adding 0.5: gain 2 gives 20.07 +
// 0.5 = 20.57, so 20, and gain 1 gives 0 + 0.5, so 0.
TEST(CaptureSample, DecibelRegistersUpToTheAnalogTimesDigitalLimit)
{
    const QList<SampleSensor> sensors = sampleSensors();
    ASSERT_FALSE(sensors.isEmpty());
    CaptureSettings settings;
    settings.sensorInfo = sensors[0].info;
    const struct {
        double gain;
        bool ok;
        int reg;
        const char *line;
    } rows[] = {
        {1, true, 0, nullptr},
        {2, true, 20, nullptr},
        {256, true, 161, nullptr}, // 20 log10(256) x 10 / 3 + 0.5 = 161.05
        {257, false, 0, "The target gain is out of range! 257 > 256"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.gain);
        SensorParams timing;
        timing.status = 1;
        // At 30 frames per second a frame lasts about 33 ms, so the 0.01 s exposure fits and the
        // gain alone decides each row's result.
        timing.frameRate = 30;
        timing.lineLength = 2000;
        timing.frameLength = 1600;
        timing.bits = 10;
        RawCaptureParams params;
        // A new sink for each row, so the refused row is compared with its own line and nothing
        // from the rows before it.
        captest::RecordingSink sink;
        EXPECT_EQ(buildRawCaptureParams(row.gain, 0.01, timing, params, settings, 1520, sink), row.ok);
        if (row.ok)
            EXPECT_EQ(params.gainReg, row.reg);
        else
            EXPECT_EQ(sink.lines(), QStringList{QString::fromLatin1(row.line)});
    }
}

namespace {

// A file that cannot be opened reads as empty. The callers notice it through their own checks: the
// model is refused, or the byte count is wrong.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The demo board as the README starts it: the sample's board model and the demo scene, the
// capture tool's sensor the sample list's first entry.
class DemoBoardCapture : public ::testing::Test
{
protected:
    // The model and the scene are set before the board starts, and its port is read after that.
    // The 64 x 8 size appears three times and must agree: in the board's setup, in the form's
    // width and height texts, and in the tests' calls of channelsOf. If an assertion here fails,
    // the test body is skipped but TearDown still runs.
    void SetUp() override
    {
        ASSERT_TRUE(board.setModelJson(readAll(kPlatform + "isp21_board_model.json")));
        FakeCaptureSetup setup = FakeCaptureSetup::demo();
        setup.width = 64;
        setup.height = 8;
        board.setCaptureSetup(setup);
        ASSERT_TRUE(board.start());
        const QList<SampleSensor> sensors = sampleSensors();
        ASSERT_FALSE(sensors.isEmpty());
        // With a fixed time, whatever the jobs take from the clock is the same in each run.
        jobs.setClock(std::make_shared<FixedCaptureClock>(QTime(9, 30, 0, 0)));
        jobs.times.connectMs = 2000;
        settings.TXT_IP = QStringLiteral("127.0.0.1");
        settings.boardPort = board.port();
        settings.RES_W_TXT = QStringLiteral("64");
        settings.RES_H_TXT = QStringLiteral("8");
        settings.sensorInfo = sensors[0].info;
        settings.savePath = QStringLiteral("out/");
        settings.SENSOR_NAME_LIST = sensors[0].name;
        settings.LIGHT_NAME_LIST = QStringLiteral("D65");
        settings.MODULE_NAME_LIST = QStringLiteral("TEST");
    }
    void TearDown() override
    {
        // The jobs are stopped first, so that the error list is read after their last exchange
        // with the board.
        jobs.stopAll();
        EXPECT_TRUE(board.protocolErrors().isEmpty()) << board.protocolErrors().join('\n').toStdString();
    }

    // The means of a stored capture's four Bayer channels (R, Gr, Gb, B: the scene's layout),
    // and its darkest and brightest samples.
    struct Channels {
        double mean[4] = {};
        // The mean of the four channel means.
        double all = 0;
        int darkest = 0;
        int brightest = 0;
    };
    // Reads a capture of 16-bit little-endian samples without a header: 64 x 8 samples make 1024
    // bytes. A file of another size is reported and gives all zeros instead of being read past its
    // end, so checks such as darkest > 0 fail as well.
    static Channels channelsOf(const QString &path, int width, int height)
    {
        const QByteArray bytes = readAll(path);
        EXPECT_EQ(bytes.size(), width * height * 2) << path.toStdString();
        Channels c;
        if (bytes.size() != width * height * 2)
            return c;
        const auto *samples = reinterpret_cast<const uchar *>(bytes.constData());
        // The minimum starts at the largest 16-bit value so that the first sample replaces it.
        c.darkest = 0xFFFF;
        double sums[4] = {};
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const int v = qFromLittleEndian<quint16>(samples + 2 * (y * width + x));
                // The low bits of row and column select the channel: row 1, column 0 adds to index
                // 2, which is Gb.
                sums[(y & 1) * 2 + (x & 1)] += v;
                c.darkest = qMin(c.darkest, v);
                c.brightest = qMax(c.brightest, v);
            }
        }
        for (int k = 0; k < 4; ++k) {
            // Each channel owns a quarter of the samples, 128 of 64 x 8. This holds for an even
            // width and height.
            c.mean[k] = sums[k] / (width * height / 4);
            c.all += c.mean[k] / 4;
        }
        return c;
    }

    // Members are built in this order and destroyed in reverse: the folder comes first and goes
    // last, and the sink outlives the jobs that refer to it.
    captest::WorkFolder folder;
    FakeBoard board;
    captest::RecordingSink sink;
    CaptureJobs jobs{sink};
    CaptureSettings settings;
};

TEST(CaptureSample, TheBoardModelsSensorIsTheListsFirstEntry)
{
    const QList<SampleSensor> sensors = sampleSensors();
    ASSERT_FALSE(sensors.isEmpty());
    // The temporary byte array lives until the end of this statement, long enough for cJSON, which
    // copies what it keeps.
    cJSON *model = cJSON_Parse(readAll(kPlatform + "isp21_board_model.json").constData());
    ASSERT_NE(model, nullptr);
    // The record is filled before the tree is deleted and used afterwards, so it must not point
    // into the tree.
    const SensorInfo board = sensorInfoFromJson(cJSON_GetObjectItemCaseSensitive(model, "sensor_calib"));
    cJSON_Delete(model);
    const SensorInfo &list = sensors[0].info;
    EXPECT_EQ(board.width, list.width);
    EXPECT_EQ(board.height, list.height);
    EXPECT_EQ(board.gainMode, list.gainMode);
    EXPECT_EQ(board.gainRangeRows, list.gainRangeRows);
    // Compares the whole table byte for byte, including the rows beyond gainRangeRows, so unused
    // rows must match too.
    EXPECT_EQ(std::memcmp(board.gainRange, list.gainRange, sizeof board.gainRange), 0);
    EXPECT_EQ(std::memcmp(board.timeCoeff, list.timeCoeff, sizeof board.timeCoeff), 0);
    EXPECT_EQ(board.againMax, list.againMax);
    EXPECT_EQ(board.dgainMax, list.dgainMax);
    EXPECT_EQ(board.linearDcgRatio, list.linearDcgRatio);
    EXPECT_EQ(board.hdrDcgRatio, list.hdrDcgRatio);
}

// Encodes a gain and decodes it again. The error comes from whole registers: in the decibel model
// gain 100 gives 133.33 + 0.5, truncated to 133, which decodes to about 98.86, inside the 1.2 %
// allowed. In the linear model's second row 100 gives 4 x 100 + 768 = 1168, which decodes to 100.
TEST(CaptureSample, RegistersDecodeToTheirGainAndTime)
{
    const QList<SampleSensor> sensors = sampleSensors();
    ASSERT_FALSE(sensors.isEmpty());
    const SensorInfo &db = sensors[0].info;
    SensorInfo linear = captest::linearSensor();
    const float second[7] = {64, 256, 4, -768, 1, 0, 0}; // 4 x gain + 768 above 64, continuous at 64
    std::copy(second, second + 7, linear.gainRange[1]);
    linear.gainRangeRows = 2;
    linear.againMax = 64;
    const struct {
        const SensorInfo *sensor;
        double gain;
        double tolerance; // the register's rounding
    } rows[] = {
        {&db, 1, 0}, {&db, 2, 0.012}, {&db, 4, 0.012}, {&db, 100, 0.012},
        {&linear, 1, 0}, {&linear, 2.5, 0.02}, {&linear, 63, 0.01}, {&linear, 100, 0.003},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.gain);
        double reg = -1;
        QString error;
        ASSERT_TRUE(gainRegisterOf(*row.sensor, row.gain, &reg, &error)) << error.toStdString();
        EXPECT_NEAR(gainOfRegister(*row.sensor, reg), row.gain, row.gain * row.tolerance + 1e-12);
    }
    // Time: lines + 0.25, truncated, and back.
    EXPECT_EQ(timeRegisterOf(db, 1100, 330), 330);
    // Decoding subtracts the 0.25 that encoding added, so 330 comes back as 329.75 lines, not as
    // the 330 that went in.
    EXPECT_DOUBLE_EQ(linesOfTimeRegister(db, 1100, 330), 329.75);
    EXPECT_EQ(gainOfRegister(linear, -100), 0) << "no row gives a gain back";
}

// Doubling steps from 1 to 4 with equal begin and end exposures give three captures, 1x, 2x and
// 4x, named in one post in that order.
TEST_F(DemoBoardCapture, GainScalesTheSceneAndOnlyTheBrightestClips)
{
    settings.MANUAL_STEP = true;
    settings.MANUAL_2N = true;
    settings.GAIN_BEGIN = 1;
    settings.GAIN_END = 4;
    settings.EXP_BEGIN = 0.01;
    settings.EXP_END = 0.01;
    ASSERT_TRUE(jobs.startRawCapture(settings));
    ASSERT_TRUE(jobs.waitForJobs(30000));
    ASSERT_EQ(sink.posts().size(), 1);
    const QStringList names = sink.posts()[0].names;
    ASSERT_EQ(names.size(), 3);
    const Channels one = channelsOf(names[0], 64, 8);
    const Channels two = channelsOf(names[1], 64, 8);
    const Channels four = channelsOf(names[2], 64, 8);
    // The largest 10-bit sample.
    const int white = 1023;

    // 1x at 10 ms: mid-level, nothing clipped; 2x twice as bright, still below white.
    EXPECT_GE(one.all, 0.2 * white);
    EXPECT_LE(one.all, 0.5 * white);
    EXPECT_GT(one.darkest, 0);
    EXPECT_LT(one.brightest, white);
    // Gain 2 becomes register 20, which decodes to about 1.995, so the ratio is close to 2 but not
    // exact.
    EXPECT_NEAR(two.all / one.all, 2, 0.03);
    EXPECT_LT(two.brightest, white);
    // 4x: the green channels clip at white, red and blue are four times their 1x.
    EXPECT_EQ(four.mean[1], white);
    // A mean equal to the largest value is possible only if all the channel's samples clip.
    EXPECT_EQ(four.mean[2], white);
    EXPECT_NEAR(four.mean[0] / one.mean[0], 4, 0.06);
    EXPECT_NEAR(four.mean[3] / one.mean[3], 4, 0.06);
    EXPECT_LT(four.mean[0], white);
    EXPECT_LT(four.mean[3], white);
    EXPECT_GT(four.darkest, 0);
    jobs.postDone(CaptureKind::Manual);
}

// Without stepping, the begin values make a single capture. At 1x and 20 ms red is near 400; half
// that time gives about 200, and 4x gain at 10 ms about 800, which is why red stays below white in
// the gain test.
TEST_F(DemoBoardCapture, TimeScalesTheSceneAsGainDoes)
{
    settings.GAIN_BEGIN = 1;
    settings.EXP_BEGIN = 0.02;
    ASSERT_TRUE(jobs.startRawCapture(settings));
    ASSERT_TRUE(jobs.waitForJobs(30000));
    ASSERT_EQ(sink.posts().size(), 1);
    const Channels twenty = channelsOf(sink.posts()[0].names.value(0), 64, 8);
    jobs.postDone(CaptureKind::Manual);
    EXPECT_NEAR(twenty.mean[0], 400, 2);
    EXPECT_NEAR(twenty.mean[3], 300, 2);
}

TEST_F(DemoBoardCapture, AutoExposureConverges)
{
    // The capture tool's search on the whole frame, its form's ranges for the sample sensor.
    settings.captureMode = 1;
    // The corners are inclusive: 0 to 63 and 0 to 7 cover the 64 x 8 frame.
    settings.roi1 = CaptureRoi{0, 0, 63, 7, true};
    settings.labelWidth = 64;
    settings.labelHeight = 8;
    settings.GAIN_RANGE_BEGIN = 1;
    settings.GAIN_RANGE_END = 16;
    settings.EXP_RANGE_BEGIN = 0.0001;
    settings.EXP_RANGE_END = 0.1;
    ASSERT_TRUE(jobs.startRawCapture(settings));
    ASSERT_TRUE(jobs.waitForJobs(60000));
    const QStringList l = sink.lines();
    ASSERT_EQ(sink.posts().size(), 1) << l.join('\n').toStdString();
    EXPECT_EQ(sink.posts()[0].kind, CaptureKind::Auto);
    ASSERT_EQ(sink.posts()[0].names.size(), 1) << l.join('\n').toStdString();
    // The last try lies within the tolerance of the form's target (200 of 255, 10 %).
    QString lastTry;
    int tries = 0;
    // Each match overwrites the one before, so the loop ends with the last try and the number of
    // tries.
    for (const QString &line : l) {
        if (line.startsWith(QLatin1String("maxValue = "))) {
            lastTry = line;
            ++tries;
        }
    }
    // The number is the third word of a line that starts with "maxValue = ". If there was no such
    // line the text is empty and reads as 0, which fails the check below.
    const double reached = lastTry.section(QLatin1Char(' '), 2, 2).toDouble();
    EXPECT_NEAR(reached, 200, 20) << lastTry.toStdString();
    EXPECT_LE(tries, 6) << "converges in a few tries";
    const Channels result = channelsOf(sink.posts()[0].names[0], 64, 8);
    EXPECT_GT(result.darkest, 0);
    jobs.postDone(CaptureKind::Auto);
}

} // namespace
