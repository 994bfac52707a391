// The YNR page: the load in the GUI thread, the luma calibration over YUV files, its reports and
// ISP gain extension, and the Save per platform.
#include "iq_test_paths.h"
#include "pagetest.h"

#include "core/noisegen.h"

#include "calibmath.h"
#include "ynrrun.h"

#include <QFileInfo>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>

#include <gtest/gtest.h>

#include <cmath>

using namespace noisepage;
using namespace noisefix;

namespace {

constexpr int kYuvWidth = 256;
constexpr int kYuvHeight = 128;

QStringList seriesNames(const QtCharts::QChartView *view)
{
    QStringList names;
    for (const QtCharts::QAbstractSeries *s : view->chart()->series())
        names << s->name();
    return names;
}

// A 4:2:2 semi-planar YUV file whose luma is a noisy ramp (a single capture or a mean of 16).
QByteArray lumaYuv(bool multiple, uint32_t seed, double gain)
{
    const std::vector<double> scene = noisetest::rampLevels(kYuvWidth, kYuvHeight, 12, 243, 6);
    noisetest::Gaussian g(seed);
    QByteArray bytes(kYuvWidth * kYuvHeight * 2, char(128));
    for (size_t i = 0; i < scene.size(); ++i) {
        const double variance = (gain * scene[i] + 1.0) / (multiple ? 16 : 1);
        const double v = std::round(scene[i] + std::sqrt(variance) * g.next());
        bytes[int(i)] = char(uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v)));
    }
    return bytes;
}

// ISOs with their sets and YUV files in place, as a load and Calculate YUV leave them.
struct YnrRig : PageRig
{
    explicit YnrRig(int platform, const QList<int> &isos) : PageRig(platform)
    {
        window->rawOptions[0] = kYuvWidth;
        window->rawOptions[1] = kYuvHeight;
        for (int s = 0; s < 13; ++s)
            window->ynrIsoTable[s] = 50 << s;
        uint32_t seed = 1;
        for (int iso : isos) {
            QStringList set;
            for (int k = 0; k < 4; ++k) {
                const QString raw = captures + QStringLiteral("/iso%1_%2.raw").arg(iso).arg(k);
                writeBytes(raw, raw16(flatSamples(300, kYuvWidth, kYuvHeight)));
                writeBytes(ynr_yuv_path(raw), lumaYuv(k & 1, ++seed, 0.05 * iso / 100));
                set << raw;
            }
            window->ynrRawFiles.insert(iso, set);
            window->ynrIsoList.append(iso);
        }
    }
    QString report() const { return QString::fromUtf8(readBytes(files.folder() + "/ynr_v2_calib.txt")); }
};

QString reportBlock(int iso, const double *curve, const double *ci)
{
    QString text = QStringLiteral("iso=%1:\n ").arg(iso);
    for (int c = 0; c < 5; ++c)
        text += QString::asprintf("%.16e ", curve[c]);
    return text + "\n" + QString::asprintf("%.7f %.7f\n", ci[0], ci[1]);
}

} // namespace

TEST(YnrCalibration, FitsEveryIsoWritesTheReportAndDrawsTheCurves)
{
    YnrRig rig(0, {100, 200, 400});
    CalibrationTool &w = *rig.window;
    w.ui->checkYnrCurvePrint->setChecked(true);
    w.ui->btnYNRCalibrate->click();
    EXPECT_EQ(rig.log(), (QStringList{"->INFO(YNR & MFNR):: ROI size = 256 x 128",
                                      "->INFO(YNR & MFNR): Calibration is successful."}));
    EXPECT_TRUE(w.ynrCalibrated);
    QString expected;
    for (int s : {1, 2, 3}) {
        EXPECT_TRUE(w.ynrFitted[s]) << s;
        EXPECT_GT(w.ynrSigmaCurves[s][4], 0.0) << "a positive noise floor at slot " << s;
        expected += reportBlock(50 << s, w.ynrSigmaCurves[s], w.ynrCiRatios[s]);
    }
    EXPECT_EQ(rig.report(), expected);
    EXPECT_GT(w.ynrSigmaCurves[3][4] + w.ynrSigmaCurves[3][3] * 2048, w.ynrSigmaCurves[1][4] + w.ynrSigmaCurves[1][3] * 2048)
        << "more noise at the higher ISO";
    const QString curve = QString::fromUtf8(readBytes(rig.files.folder() + "/ynrCurve.txt"));
    EXPECT_TRUE(curve.startsWith("iso=100: \nx=[")) << curve.left(40).toStdString();
    EXPECT_EQ(curve.count("plot(x, y, 'r*', x, z, 'b'); hold on;\n"), 3);
    EXPECT_EQ(seriesNames(w.ui->widgetYCurve), (QStringList{"ynr-100", "ynr-200", "ynr-400"}));
}

TEST(YnrCalibration, TheIspGainExtendsTheHighestCurveByRootTwoPerStep)
{
    YnrRig rig(0, {100, 200, 400});
    CalibrationTool &w = *rig.window;
    w.ui->checkYnrIspGainEnable->setChecked(true);
    CalibrationTool::lastIspGain = 1;
    w.ui->spinYnrIspGain->setValue(8);
    w.ui->btnYNRCalibrate->click();
    ASSERT_TRUE(w.ynrCalibrated);
    EXPECT_EQ(w.ynrExtendSteps, 3);
    const double factor[] = {std::sqrt(2.0), 2.0, 2 * std::sqrt(2.0)};
    for (int k = 0; k < 3; ++k)
        for (int c = 0; c < 5; ++c) {
            EXPECT_NEAR(w.ynrSigmaCurves[4 + k][c], w.ynrSigmaCurves[3][c] * factor[k],
                        1e-12 * std::abs(w.ynrSigmaCurves[3][c]) + 1e-300);
            EXPECT_EQ(w.ynrCiRatios[4 + k][1], w.ynrCiRatios[3][1]);
        }
    EXPECT_EQ(seriesNames(w.ui->widgetYCurve), (QStringList{"ynr-100", "ynr-200", "ynr-400", "add_isp_gain-800",
                                                             "add_isp_gain-1600", "add_isp_gain-3200"}));

    // The save into platform 0's table (its first ISO not 0) writes the six slots.
    const QString saved = rig.files.folder() + "/saved.json";
    rig.clearLog();
    rig.prompts().queueFileName(saved);
    w.ui->btnSaveYNRResult->click();
    EXPECT_EQ(rig.log(), (QStringList{"->INFO: Save parameter to " + saved,
                                      "->INFO(YNR & MFNR): Result saved successfully."}));
    YnrCalibData record{};
    w.iqDocument->ReadYnrV2CalibFromJsonIQ(record, "lcg");
    for (int s = 1; s <= 6; ++s) {
        EXPECT_EQ(record.iso[s], float(50 << s)) << s;
        EXPECT_NEAR(record.ci[0][s], w.ynrCiRatios[s][0], 1e-3) << s;
    }
}

TEST(YnrCalibration, AMissingYuvFileEndsTheRunIncomplete)
{
    YnrRig rig(0, {100, 200, 400});
    CalibrationTool &w = *rig.window;
    const QString missing = ynr_yuv_path(w.ynrRawFiles.value(200).at(1));
    ASSERT_TRUE(QFile::remove(missing));
    w.ui->btnYNRCalibrate->click();
    EXPECT_EQ(rig.log(), (QStringList{"->INFO(YNR & MFNR):: ROI size = 256 x 128",
                                      "->ERROR(YNR & MFNR): " + missing + "does not exist!",
                                      "->ERROR(YNR & MFNR): File number exception!",
                                      "->ERROR(YNR & MFNR): Calibration incomplete: ISO 200, 400."}));
    EXPECT_FALSE(w.ynrCalibrated);
    EXPECT_TRUE(w.ynrFitted[1]);
    EXPECT_EQ(rig.report(), reportBlock(100, w.ynrSigmaCurves[1], w.ynrCiRatios[1]) + "iso=200:\n ");
    rig.clearLog();
    w.ui->btnSaveYNRResult->click();
    EXPECT_EQ(rig.log(), QStringList{"->INFO(YNR & MFNR): Please calibrate the YNR and MFNR parameter!"});
}

TEST(YnrCalibration, AFlatImageFailsItsFitAndAMissingRoiMeasuresTheWholeFrame)
{
    YnrRig rig(0, {100});
    CalibrationTool &w = *rig.window;
    const QStringList set = w.ynrRawFiles.value(100);
    for (const QString &raw : set)
        writeBytes(ynr_yuv_path(raw), QByteArray(kYuvWidth * kYuvHeight * 2, char(90)));
    w.ynrRois.insert(QFileInfo(set.at(1)).fileName(), QRectF(0, 0, 100, 100));
    w.ui->btnYNRCalibrate->click();
    EXPECT_EQ(rig.log(), (QStringList{"->WARNING(YNR & MFNR): no ROI for " + QFileInfo(set.at(3)).fileName() +
                                          ", the whole frame is measured.",
                                      "->ERROR(YNR & MFNR): Calibration incomplete: ISO 100."}));
    EXPECT_EQ(w.ynrRois.size(), 1);
    EXPECT_FALSE(w.ynrFitted[1]);
    EXPECT_FALSE(w.ynrCalibrated);
}

class YnrPlatformSave : public ::testing::TestWithParam<int>
{
};

TEST_P(YnrPlatformSave, PlatformFourSavesTheV24KeysAndPlatformTwoItsGicFirst)
{
    const int platform = GetParam();
    {
        YnrRig rig(platform, {100, 200});
        CalibrationTool &w = *rig.window;
        if (platform == 2) {
            w.gicIsoList = {100, 200};
            for (int s = 0; s < 13; ++s)
                w.gicIsoTable[s] = 50 << s;
        }
        w.ui->btnYNRCalibrate->click();
        ASSERT_TRUE(w.ynrCalibrated) << rig.log().join('\n').toStdString();
        rig.clearLog();
        rig.prompts().queueFileName(rig.files.folder() + "/saved.json");
        w.ui->btnSaveYNRResult->click();
        EXPECT_EQ(rig.log().last(), "->INFO(YNR & MFNR): Result saved successfully.");
        YnrCalibData record{};
        if (platform == 4)
            w.iqDocument->ReadYnrV24CalibFromJsonIQ(record, "lcg");
        else
            w.iqDocument->ReadYnrV22CalibFromJsonIQ(record, "lcg");
        EXPECT_EQ(record.iso[2], 200.0f);
        EXPECT_NEAR(record.ci[0][2], w.ynrCiRatios[2][0], 1e-3);
        if (platform == 2) {
            GicCalibData gic{};
            w.iqDocument->ReadGicCalibFromJsonIQ(gic);
            EXPECT_EQ(gic.ISO[2], 200.0f);
            EXPECT_NEAR(gic.noiseCurve_0[2], w.gicNoiseCurves[2][0], 0.005);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Platforms, YnrPlatformSave, ::testing::Values(4, 2));

TEST(YnrPageLoad, BuildsTheSetsInTheGuiThreadAndCapturesTheManualWhiteBalance)
{
    PageRig rig(2);
    CalibrationTool &w = *rig.window;
    writeIsoSet(rig, "2");
    writeIsoSet(rig, "4");
    w.ui->checkYnrUseManualAwbGain->setChecked(true);
    w.ui->spinYnrManualRGain->setValue(1.5);
    w.ui->spinYnrManualBGain->setValue(2.0);
    rig.prompts().queueFileName(rig.captures);
    w.ui->btnLoadYNRRawFiles->click();
    EXPECT_EQ(rig.log(), QStringList{"->INFO(YNR & MFNR): Raw Image loaded successfully."});
    EXPECT_FALSE(w.any_job_running());
    EXPECT_EQ(w.ynrIsoList, (QVector<int>{100, 200}));
    EXPECT_EQ(w.gicIsoList, (QVector<int>{100, 200})) << "platform 2 saves its GIC from this page";
    EXPECT_EQ(w.gicIsoTable[3], 400);
    ASSERT_EQ(w.ynrRawFiles.value(200).size(), 4);
    EXPECT_EQ(QFileInfo(w.ynrRawFiles.value(200).at(3)).fileName(),
              simulatorName("highL", "multiple", "4", 10, 0, 1536, 2048));
    EXPECT_TRUE(QFileInfo::exists(w.ynrRawFiles.value(200).at(3)));
    EXPECT_EQ(w.ui->tableYNRData->rowCount(), 8);

    rig.clearLog();
    w.ui->btnLoadYNRRawFiles->click();
    EXPECT_EQ(rig.log(), QStringList{"->INFO(YNR & MFNR): Please remove the raw files form the table at first!"});
    // Deleting and loading again keeps each ISO once in the GIC list; the calibrated flag stays.
    w.ynrCalibrated = true;
    auto *del = qobject_cast<QPushButton *>(w.ui->tableYNRData->cellWidget(2, 0));
    ASSERT_NE(del, nullptr);
    del->click();
    EXPECT_EQ(w.ui->tableYNRData->rowCount(), 0);
    EXPECT_TRUE(w.ynrCalibrated);
    rig.prompts().queueFileName(rig.captures);
    w.ui->btnLoadYNRRawFiles->click();
    EXPECT_EQ(w.gicIsoList, (QVector<int>{100, 200}));
}

TEST(YnrPageLoad, PreconditionsAndTheBayerNrSwitchText)
{
    PageRig rig(1);
    CalibrationTool &w = *rig.window;
    w.ui->btnYNRCalibrate->click();
    w.ui->btnYNRFindRoi->click();
    w.ui->btnSaveYNRResult->click();
    rig.prompts().queueFileName(QString());
    w.ui->btnLoadYNRRawFiles->click();
    EXPECT_EQ(rig.log(), (QStringList{"->INFO(YNR & MFNR): Raw files does not exist!",
                                      "->INFO(YNR & MFNR):Please import raw file at first!",
                                      "->INFO(YNR & MFNR): Please calibrate the YNR and MFNR parameter!",
                                      "->INFO(YNR & MFNR): Unselected folder!"}));
    rig.clearLog();
    w.iqDocument->iqLoaded = false;
    w.ui->btnYNRFindRoi->click();
    w.ui->btnSaveYNRResult->click();
    w.ui->btnLoadYNRRawFiles->click();
    EXPECT_EQ(rig.log(), (QStringList{"->INFO(YNR & MFNR): Please load an IQ file at first.",
                                      "->INFO(YNR & MFNR): Please load IQ file at first.",
                                      "->INFO(YNR & MFNR): Please load IQ file at first."}));
    w.ynr_bayernr_switch_changed(0);
    EXPECT_EQ(w.ui->checkYNRBayernrSwitch->text(), "BayerNR OFF");
    w.ynr_bayernr_switch_changed(2);
    EXPECT_EQ(w.ui->checkYNRBayernrSwitch->text(), "BayerNR ON");
}

TEST(YnrSampleSave, TheSamplesYnrV3KeepsTheTwelveBitCurveAndTheRatiosThroughASaveAndReload)
{
    OptionsDelay delay(kNoOptionsDialog);
    PlatformFiles files(smallRows());
    const QString sample = QStringLiteral(IQ_SOURCE_DIR "/data/platforms/isp21/");
    const QString iq = files.folder() + "/isp21_iq.json";
    ASSERT_TRUE(QFile::copy(sample + "isp21_iq.json", iq));
    auto window = openWindow(1, sample + "isp21_ui.json");
    CalibrationTool &w = *window;
    auto load = [&](const QString &path) {
        files.prompts().queueFileName(path);
        files.prompts().queueDialogRow(0);
        return w.load_iq_file_from_menu();
    };
    ASSERT_TRUE(load(iq));
    for (int s = 0; s < 13; ++s)
        w.ynrIsoTable[s] = 50 << s;
    w.ynrIsoList = {100};
    w.ynrCalibrated = true;
    w.ynrFitted[1] = true;
    const double curve[5] = {-1.234567e-13, 2.5e-9, -3.25e-5, 0.0625, 12.5};
    std::copy(curve, curve + 5, w.ynrSigmaCurves[1]);
    w.ynrCiRatios[1][0] = 0.8765432;
    w.ynrCiRatios[1][1] = 1.2345678;
    const QString saved = files.folder() + "/saved.json";
    files.prompts().queueFileName(saved);
    w.ui->btnSaveYNRResult->click();
    EXPECT_EQ(logLines(w).last(), "->INFO(YNR & MFNR): Result saved successfully.");
    ASSERT_TRUE(load(saved));
    YnrCalibData record{};
    w.iqDocument->ReadYnrV3CalibFromJsonIQ(record, "lcg");
    EXPECT_EQ(record.iso[1], 100.0f);
    for (int c = 0; c < 5; ++c)
        EXPECT_NEAR(record.sigma_curve[1][c], curve[c], std::abs(curve[c]) * 1e-6) << c;
    EXPECT_NEAR(record.ci[0][1], 0.8765432, 1e-6);
    EXPECT_NEAR(record.ci[1][1], 1.2345678, 1e-6);
    EXPECT_EQ(record.iso[0], 50.0f) << "the other slots keep the sample's table";
}

TEST(YnrCalibration, AReportThatCannotBeWrittenIsNamedAndTheResultsStand)
{
    YnrRig rig(0, {100});
    CalibrationTool &w = *rig.window;
    ASSERT_TRUE(QDir(rig.files.folder()).mkpath("ynr_v2_calib.txt")) << "a folder where the report goes";
    w.ui->btnYNRCalibrate->click();
    const QStringList log = rig.log();
    ASSERT_EQ(log.size(), 3) << log.join('\n').toStdString();
    EXPECT_TRUE(log.at(1).startsWith("->ERROR(YNR & MFNR): cannot write ./ynr_v2_calib.txt: ")) << log.at(1).toStdString();
    EXPECT_EQ(log.at(2), "->INFO(YNR & MFNR): Calibration is successful.");
    EXPECT_TRUE(w.ynrFitted[1]);
    EXPECT_TRUE(w.ynrCalibrated);
}
