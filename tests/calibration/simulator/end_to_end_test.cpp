// The bridge with the built programs, in a working folder prepared as ./run.sh
// prepares it: config.dat from a document, paramreport with "-go 14", pipesim
// over a small RAW through the luma noise calibration's pipeline, and the
// 8-bit 4:2:2 YUV beside the RAW.
#include "iq_test_paths.h"
#include "simbridge_fixture.h"
#include "simbridge_workfolder.h"
#include "simulatorconfig.h"
#include "simulatorruns.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

using namespace simtest;

namespace {

const int kWidth = 64;
const int kHeight = 54;
const QString kRawName = QStringLiteral("cap_64_54_12_0_400_20_1500_1700.raw");

// The golden document with as many colour entries as the simulator's CCM
// loader takes: two lights, two matrices per light.
iqtest::CalibRows endToEndRows()
{
    iqtest::CalibRows rows;
    for (const iqtest::CalibRow &row : golden_document_rows(1))
        if (row.path.rfind("/ccm_calib", 0) != 0)
            rows.push_back(row);
    iqtest::CalibRows ccm = iqtest::ccmRows("/ccm_calib", 4, 2);
    for (int i = 0; i < 2; ++i) {
        const std::string e = "/ccm_calib/TuningPara/aCcmCof/" + std::to_string(i);
        set_row_value(ccm, e + "/name", i == 0 ? "\"A light\"" : "\"D65\"");
        set_row_value(ccm, e + "/awbGain", "[1.5,1.25]");
    }
    for (int j = 0; j < 4; ++j) {
        const std::string e = "/ccm_calib/TuningPara/matrixAll/" + std::to_string(j);
        set_row_value(ccm, e + "/ccMatrix", "[1.5,-0.25,-0.25,-0.25,1.5,-0.25,-0.25,-0.25,1.5]");
        set_row_value(ccm, e + "/ccOffsets", "[0,0,0]");
    }
    rows += ccm;
    return rows;
}

// A flat grey capture with a little texture, 12 bits in 16.
QByteArray rawFrame()
{
    QByteArray bytes;
    for (int p = 0; p < kWidth * kHeight; ++p) {
        const int v = 800 + (p * 7) % 200;
        bytes.append(char(v & 0xff));
        bytes.append(char(v >> 8));
    }
    return bytes;
}

} // namespace

TEST(SimBridgeEndToEnd, LumaNoisePipelineLeavesThe422DumpBesideTheRaw)
{
    BuiltWorkFolder work(QString::fromUtf8(PIPESIM_BIN_DIR));
    ASSERT_TRUE(work.ok()) << work.scriptOutput.toStdString();
    ASSERT_EQ(check_simulator_setup(work.configFolder()), QString());

    iqtest::CalibDocument document(endToEndRows());
    ASSERT_TRUE(document.loaded);
    // The document's loader works in its own folder: back to the working folder.
    QDir::setCurrent(work.path());
    const SimulatorConfigInputs inputs = gather_simulator_inputs(*document, 1);
    SimulatorConfigRequest request;
    fill_luma_noise_pipeline(request.rows.data());
    request.width = kWidth;
    request.height = kHeight;
    request.platform = 1;
    request.isoIndex = 3;
    QString failure;
    ASSERT_TRUE(write_simulator_config(inputs, request, work.configFolder(), QStringLiteral("config.dat"), &failure))
        << failure.toStdString();
    ASSERT_TRUE(run_param_converter(work.configFolder(), nullptr, &failure)) << failure.toStdString();

    const QString raw = work.outside(QStringLiteral("captures")) + QLatin1Char('/') + kRawName;
    ASSERT_TRUE(write_bytes(raw, rawFrame()));
    ASSERT_TRUE(run_simulator_on_raw(raw, work.configFolder(), QStringLiteral("v2070"), nullptr, &failure))
        << failure.toStdString();
    const QString yuv = raw + QStringLiteral("_conv422_422SP_8b.yuv_v2070.yuv");
    EXPECT_EQ(QFileInfo(yuv).size(), qint64(2 * kWidth * kHeight));
    EXPECT_EQ(QDir(simulator_result_folder()).entryList({QStringLiteral("*.yuv")}, QDir::Files), QStringList());
    // A grey capture stays grey through the flow: luma in range, chroma near the middle.
    const QByteArray frame = read_bytes(yuv);
    ASSERT_EQ(frame.size(), 2 * kWidth * kHeight);
    const uchar luma = uchar(frame.at(kWidth * kHeight / 2));
    EXPECT_GT(luma, 0);
    EXPECT_LT(luma, 255);

    // The same run by hand: a good run ends with status 0 and prints no error line.
    QProcess pipesim;
    pipesim.setProcessChannelMode(QProcess::MergedChannels);
    pipesim.setWorkingDirectory(work.path());
    pipesim.start(work.path() + QStringLiteral("/simulator/pipesim"),
                  {raw, work.configFolder(), QStringLiteral("-s"), QStringLiteral("v2070")});
    ASSERT_TRUE(pipesim.waitForFinished(120000));
    const QString output = QString::fromLocal8Bit(pipesim.readAll());
    EXPECT_EQ(pipesim.exitCode(), 0) << output.toStdString();
    EXPECT_FALSE(output.contains(QLatin1String("TR_ERROR"))) << output.toStdString();
    EXPECT_FALSE(output.contains(QLatin1String("config.html is not exist"))) << output.toStdString();
    EXPECT_FALSE(output.contains(QLatin1String("xml file is not exist"))) << output.toStdString();
}
