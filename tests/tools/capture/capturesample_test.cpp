// The bundled sample platform's sensors as the capture tool reads them: the sensor list through
// the UI description's /sensor_calib group, and the decibel gain model on those records.
#include "captureengine_testutil.h"
#include "exposureregisters.h"
#include "iq_test_paths.h"
#include "iqgroupfilter.h"
#include "jsonparser.h"
#include "sensorinfo.h"

#include <gtest/gtest.h>

namespace {

const QString kPlatform = QString::fromUtf8(IQ_SOURCE_DIR) + QStringLiteral("/data/platforms/isp21/");

struct SampleSensor {
    QString name;
    SensorInfo info;
};

QList<SampleSensor> sampleSensors()
{
    IQGroupFilter document;
    JsonParser parser(&document);
    parser.loadSensorCalibUI(kPlatform + "isp21_ui.json");
    QList<SampleSensor> sensors;
    const QString list = kPlatform + "SensorList.json";
    for (const QString &name : parser.getCISList(list)) {
        EXPECT_TRUE(parser.loadSensorCalibFromCISList(list, name)) << name.toStdString();
        sensors.append({name, readSensorInfo(document)});
    }
    return sensors;
}

} // namespace

TEST(CaptureSample, SensorsReadTheDecibelModelWithTheirGainLimits)
{
    const QList<SampleSensor> sensors = sampleSensors();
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
        EXPECT_EQ(s.linearDcgRatio, 3.8f);
        EXPECT_EQ(s.hdrDcgRatio, 1);
        EXPECT_EQ(s.linearHcg2LcgGainTh, 0);
        EXPECT_EQ(s.hdrLcg2HcgGainTh, 0);
    }
}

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
        timing.frameRate = 30;
        timing.lineLength = 2000;
        timing.frameLength = 1600;
        timing.bits = 10;
        RawCaptureParams params;
        captest::RecordingSink sink;
        EXPECT_EQ(buildRawCaptureParams(row.gain, 0.01, timing, params, settings, 1520, sink), row.ok);
        if (row.ok)
            EXPECT_EQ(params.gainReg, row.reg);
        else
            EXPECT_EQ(sink.lines(), QStringList{QString::fromLatin1(row.line)});
    }
}
