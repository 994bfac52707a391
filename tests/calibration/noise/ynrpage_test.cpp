// The YNR page: the load in the GUI thread, the luma calibration over YUV files, its reports and
// ISP gain extension, and the Save per platform.
#include "iq_test_paths.h"
#include "pagetest.h"

#include "core/noisegen.h"

#include "calibmath.h"
#include "ynrrun.h"

#include "iqelement.h"
#include "iqgroupfilter.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <cmath>

using namespace noisepage;
using namespace noisefix;

namespace {

// Both YUV makers fill a buffer of this size and YnrRig passes the same numbers to the window, so
// the two must change together. The expected "ROI size = 256 x 128" log lines also spell them out.
constexpr int kYuvWidth = 256;
constexpr int kYuvHeight = 128;

// Names come back in the order the chart holds its series, so comparing the list checks the
// drawing order as well as the set of curves.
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
    // 256 x 128 x 2 gives 65536 bytes. The loop overwrites the first 32768, the luma plane, and
    // the second half keeps 128, which is neutral chroma.
    QByteArray bytes(kYuvWidth * kYuvHeight * 2, char(128));
    for (size_t i = 0; i < scene.size(); ++i) {
        // The variance grows linearly with the level above a floor of 1, and averaging 16 frames
        // divides it by 16. At gain 0.05 and level 100 a single capture gets variance 6 (sigma
        // about 2.45), a mean of 16 gets 0.375 (sigma about 0.61).
        const double variance = (gain * scene[i] + 1.0) / (multiple ? 16 : 1);
        const double v = std::round(scene[i] + std::sqrt(variance) * g.next());
        // The clamp has to come before the cast: converting a double outside 0 to 255 to uint8_t
        // is undefined, and noise can push values at the ends of the ramp past either limit.
        bytes[int(i)] = char(uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v)));
    }
    return bytes;
}

// A 4:2:2 YUV file of a flat scene at one luma level (a single capture or a mean of 16).
QByteArray flatLumaYuv(double level, bool multiple, uint32_t seed, double gain)
{
    noisetest::Gaussian g(seed);
    QByteArray bytes(kYuvWidth * kYuvHeight * 2, char(128));
    // The level is constant, so one sigma serves the whole frame. Level 60 at gain 0.05 gives
    // variance 4, so sigma is 2 for a single capture and 0.5 for a mean of 16.
    const double sigma = std::sqrt((gain * level + 1.0) / (multiple ? 16 : 1));
    for (int i = 0; i < kYuvWidth * kYuvHeight; ++i) {
        const double v = std::round(level + sigma * g.next());
        bytes[i] = char(uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v)));
    }
    return bytes;
}

// ISOs with their sets and YUV files in place, as a load and Calculate YUV leave them.
struct YnrRig : PageRig
{
    YnrRig(int platform, const QList<int> &isos) : YnrRig(platform, isos, iqtest::calibPlatformRows(platform)) {}
    YnrRig(int platform, const QList<int> &isos, const iqtest::CalibRows &rows) : PageRig(platform, rows)
    {
        // The size must match the raw and YUV files written below, because the files themselves
        // are bare samples without a header.
        window->rawOptions[0] = kYuvWidth;
        window->rawOptions[1] = kYuvHeight;
        // Slot s stands for ISO 50 << s: slot 1 is 100, slot 2 is 200, slot 3 is 400, up to 204800
        // in slot 12. The tests index curves and ratios by this slot, not by the position in the
        // ISO list.
        for (int s = 0; s < 13; ++s)
            window->ynrIsoTable[s] = 50 << s;
        uint32_t seed = 1;
        for (int iso : isos) {
            QStringList set;
            // Odd k makes a mean of 16 and even k a single capture, so each set alternates single,
            // multiple, single, multiple. The seed advances per file to keep the noise of the
            // captures independent, and the gain scales with ISO: 0.05 at 100, 0.2 at 400.
            for (int k = 0; k < 4; ++k) {
                const QString raw = captures + QStringLiteral("/iso%1_%2.raw").arg(iso).arg(k);
                writeBytes(raw, raw16(flatSamples(300, kYuvWidth, kYuvHeight)));
                writeBytes(ynr_yuv_path(raw), lumaYuv(k & 1, ++seed, 0.05 * iso / 100));
                set << raw;
            }
            // The map holds the files and the list holds the order of the ISOs. Both need the
            // entry, as a page load would fill them.
            window->ynrRawFiles.insert(iso, set);
            window->ynrIsoList.append(iso);
        }
    }
    QString report() const { return QString::fromUtf8(readBytes(files.folder() + "/ynr_v2_calib.txt")); }
};

// Rebuilds one ISO's block of the report byte for byte, including the space that opens the second
// line and the one after each coefficient. Seventeen significant digits identify a double exactly,
// so a curve that differs in its last bit shows up as different text.
QString reportBlock(int iso, const double *curve, const double *ci)
{
    QString text = QStringLiteral("iso=%1:\n ").arg(iso);
    for (int c = 0; c < 5; ++c)
        text += QString::asprintf("%.16e ", curve[c]);
    return text + "\n" + QString::asprintf("%.7f %.7f\n", ci[0], ci[1]);
}

// The value the IQ file holds for the sigma points switch; -1 without one.
const QString kSigmaUsePoint = QStringLiteral("/ynr_v3/CalibPara/sigma_use_point");

double sigmaUsePointIn(const CalibrationTool &w)
{
    const IQElement *e = w.iqDocument->GetElement(kSigmaUsePoint);
    // Either step may yield null: the path may have no element, or the element no JSON node. cJSON
    // fills valuedouble for numbers, not for true or false, so the switch has to be stored as a
    // number to be read here.
    const cJSON *node = e ? e->jsonNode() : nullptr;
    return node ? node->valuedouble : -1;
}

} // namespace

TEST(YnrCalibration, FitsEveryIsoWritesTheReportAndDrawsTheCurves)
{
    YnrRig rig(0, {100, 200, 400});
    CalibrationTool &w = *rig.window;
    // The print option is set before the run, since ynrCurve.txt is written along with the
    // calibration and read back below.
    w.ui->checkYnrCurvePrint->setChecked(true);
    w.ui->btnYNRCalibrate->click();
    EXPECT_EQ(rig.log(), (QStringList{"->INFO(YNR & MFNR):: ROI size = 256 x 128",
                                      "->INFO(YNR & MFNR): Calibration is successful."}));
    EXPECT_TRUE(w.ynrCalibrated);
    QString expected;
    for (int s : {1, 2, 3}) {
        EXPECT_TRUE(w.ynrFitted[s]) << s;
        // Index 4 is the constant term. The synthetic luma has a variance floor of 1 at every ISO,
        // so a fit that gives zero or less here has missed the noise.
        EXPECT_GT(w.ynrSigmaCurves[s][4], 0.0) << "a positive noise floor at slot " << s;
        // The expected text uses the window's own results, so the comparison proves the report's
        // format, order and completeness. Whether the numbers are plausible is left to the other
        // checks.
        expected += reportBlock(50 << s, w.ynrSigmaCurves[s], w.ynrCiRatios[s]);
    }
    EXPECT_EQ(rig.report(), expected);
    // Adds the constant and linear terms at x = 2048, the middle of a 12-bit range, and leaves out
    // the higher terms. ISO 400 was generated with gain 0.2 against 0.05 for ISO 100, so its value
    // must be larger.
    EXPECT_GT(w.ynrSigmaCurves[3][4] + w.ynrSigmaCurves[3][3] * 2048, w.ynrSigmaCurves[1][4] + w.ynrSigmaCurves[1][3] * 2048)
        << "more noise at the higher ISO";
    const QString curve = QString::fromUtf8(readBytes(rig.files.folder() + "/ynrCurve.txt"));
    EXPECT_TRUE(curve.startsWith("iso=100: \nx=[")) << curve.left(40).toStdString();
    // The plot command appears once for each of the three ISOs.
    EXPECT_EQ(curve.count("plot(x, y, 'r*', x, z, 'b'); hold on;\n"), 3);
    EXPECT_EQ(seriesNames(w.ui->widgetYCurve), (QStringList{"ynr-100", "ynr-200", "ynr-400"}));
}

TEST(YnrCalibration, TheIspGainExtendsTheHighestCurveByRootTwoPerStep)
{
    YnrRig rig(0, {100, 200, 400});
    CalibrationTool &w = *rig.window;
    w.ui->checkYnrIspGainEnable->setChecked(true);
    // This member is static and outlives a window, so it is set to a known value before the spin
    // box changes. Otherwise a gain left by an earlier test could influence this one.
    CalibrationTool::lastIspGain = 1;
    w.ui->spinYnrIspGain->setValue(8);
    w.ui->btnYNRCalibrate->click();
    ASSERT_TRUE(w.ynrCalibrated);
    // A gain of 8 is three doublings, so ISO 400 in slot 3 is extended to 800, 1600 and 3200 in
    // slots 4, 5 and 6.
    EXPECT_EQ(w.ynrExtendSteps, 3);
    const double factor[] = {std::sqrt(2.0), 2.0, 2 * std::sqrt(2.0)};
    for (int k = 0; k < 3; ++k)
        for (int c = 0; c < 5; ++c) {
            // The tolerance is relative to the source coefficient, because the coefficients of one
            // curve can differ by many orders of magnitude and a fixed margin would hide errors in
            // the small ones.
            EXPECT_NEAR(w.ynrSigmaCurves[4 + k][c], w.ynrSigmaCurves[3][c] * factor[k],
                        1e-12 * std::abs(w.ynrSigmaCurves[3][c]) + 1e-300);
            // The second ratio is carried over unscaled from the highest measured ISO, unlike the
            // curve.
            EXPECT_EQ(w.ynrCiRatios[4 + k][1], w.ynrCiRatios[3][1]);
        }
    EXPECT_EQ(seriesNames(w.ui->widgetYCurve), (QStringList{"ynr-100", "ynr-200", "ynr-400", "add_isp_gain-800",
                                                             "add_isp_gain-1600", "add_isp_gain-3200"}));

    // The save into platform 0's table (its first ISO not 0) writes the six slots.
    const QString saved = rig.files.folder() + "/saved.json";
    rig.clearLog();
    // The file dialog takes its answer from this queue, so the name has to be queued before the
    // click that opens it.
    rig.prompts().queueFileName(saved);
    w.ui->btnSaveYNRResult->click();
    EXPECT_EQ(rig.log(), (QStringList{"->INFO: Save parameter to " + saved,
                                      "->INFO(YNR & MFNR): Result saved successfully."}));
    // The record starts zeroed, so nonzero values found after the read come from the document and
    // not from leftovers.
    YnrCalibData record{};
    w.iqDocument->ReadYnrV2CalibFromJsonIQ(record, "lcg");
    // Slots 1 to 3 were measured and 4 to 6 come from the gain extension; the save treats them
    // alike. The ISO values are small integers that a float holds exactly, hence the exact
    // comparison, while the ratios get a margin for rounding.
    for (int s = 1; s <= 6; ++s) {
        EXPECT_EQ(record.iso[s], float(50 << s)) << s;
        EXPECT_NEAR(record.ci[0][s], w.ynrCiRatios[s][0], 1e-3) << s;
    }
}

TEST(YnrCalibration, AMissingYuvFileEndsTheRunIncomplete)
{
    YnrRig rig(0, {100, 200, 400});
    CalibrationTool &w = *rig.window;
    // Removing the second capture of the middle ISO leaves one ISO before the failure and one
    // after it, which shows where the run stops.
    const QString missing = ynr_yuv_path(w.ynrRawFiles.value(200).at(1));
    ASSERT_TRUE(QFile::remove(missing));
    w.ui->btnYNRCalibrate->click();
    EXPECT_EQ(rig.log(), (QStringList{"->INFO(YNR & MFNR):: ROI size = 256 x 128",
                                      "->ERROR(YNR & MFNR): " + missing + "does not exist!",
                                      "->ERROR(YNR & MFNR): File number exception!",
                                      "->ERROR(YNR & MFNR): Calibration incomplete: ISO 200, 400."}));
    // The run ends at the missing file: ISO 100 keeps its fit, while 200 and the unreached 400 are
    // both listed as incomplete. One fitted ISO is not enough to set the calibrated flag.
    EXPECT_FALSE(w.ynrCalibrated);
    EXPECT_TRUE(w.ynrFitted[1]);
    // The heading of an ISO is written before its captures are measured, so the report ends with a
    // bare "iso=200:" and has no block for 400.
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
    // ROIs are keyed by file name without the folder. With one entry present, the other multiple
    // capture, index 3, is reported as lacking its own; when the map is empty, as in the tests
    // above, the log gives the ROI size instead.
    w.ynrRois.insert(QFileInfo(set.at(1)).fileName(), QRectF(0, 0, 100, 100));
    w.ui->btnYNRCalibrate->click();
    EXPECT_EQ(rig.log(), (QStringList{"->WARNING(YNR & MFNR): no ROI for " + QFileInfo(set.at(3)).fileName() +
                                          ", the whole frame is measured.",
                                      "->WARNING(YNR & MFNR): ISO 100: its captures give 1 distinct luma level, "
                                      "the fit needs 5 (levels closer than 1.5 times their noise count as one); its "
                                      "curve is left out.",
                                      "->ERROR(YNR & MFNR): Calibration incomplete: ISO 100."}));
    // Falling back to the whole frame does not add an entry to the user's ROIs.
    EXPECT_EQ(w.ynrRois.size(), 1);
    EXPECT_FALSE(w.ynrFitted[1]);
    EXPECT_FALSE(w.ynrCalibrated);
}

TEST(YnrCalibration, FlatCapturesAtTwoLightLevelsGiveNoCurveAndTheRunEndsIncomplete)
{
    // ISO 200 keeps its ramp; ISOs 100 and 400 see a flat scene at level 60 (lowL) and 180 (highL).
    YnrRig rig(0, {100, 200, 400});
    CalibrationTool &w = *rig.window;
    // YnrRig used seeds 2 to 13 for its twelve files; starting at 50 gives the replacements 51 to
    // 58, so no noise sequence is repeated.
    uint32_t seed = 50;
    for (int iso : {100, 400}) {
        const QStringList set = w.ynrRawFiles.value(iso);
        // k = 0 and 1 are the single and multiple captures at level 60, k = 2 and 3 the same pair
        // at 180. Two light levels cannot supply the five distinct luma levels the fit asks for.
        for (int k = 0; k < 4; ++k)
            writeBytes(ynr_yuv_path(set.at(k)), flatLumaYuv(k < 2 ? 60 : 180, k & 1, ++seed, 0.05 * iso / 100));
    }
    w.ui->btnYNRCalibrate->click();
    const QStringList log = rig.log();
    // The size is asserted first because the at() calls below need those entries to exist.
    ASSERT_EQ(log.size(), 4) << log.join('\n').toStdString();
    EXPECT_EQ(log.at(0), "->INFO(YNR & MFNR):: ROI size = 256 x 128");
    for (int k : {1, 2}) {
        const QString iso = k == 1 ? "100" : "400";
        // Noise decides how many levels count as distinct, so the pattern accepts 1 to 4, with
        // "level" or "levels", and fixes the rest of the line.
        const QRegularExpression line("^->WARNING\\(YNR & MFNR\\): ISO " + iso +
                                      ": its captures give [1-4] distinct luma levels?, the fit needs 5 \\(levels "
                                      "closer than 1\\.5 times their noise count as one\\); its curve is left out\\.$");
        EXPECT_TRUE(line.match(log.at(k)).hasMatch()) << log.at(k).toStdString();
    }
    EXPECT_EQ(log.at(3), "->ERROR(YNR & MFNR): Calibration incomplete: ISO 100, 400.");
    EXPECT_FALSE(w.ynrCalibrated);
    // A failed fit does not stop the run, unlike a missing file: ISO 200 comes after the failing
    // 100 and is fitted, and 400 is still examined.
    EXPECT_TRUE(w.ynrFitted[2]) << "ISO 200's ramp is fitted";
    for (int s : {1, 3}) {
        EXPECT_FALSE(w.ynrFitted[s]) << s;
        // A rejected fit must leave zeros in its slot, so that no partial coefficients can be
        // mistaken for a curve.
        for (int c = 0; c < 5; ++c)
            EXPECT_EQ(w.ynrSigmaCurves[s][c], 0.0) << "no curve kept for slot " << s;
    }
    rig.clearLog();
    w.ui->btnSaveYNRResult->click();
    EXPECT_EQ(rig.log(), QStringList{"->INFO(YNR & MFNR): Please calibrate the YNR and MFNR parameter!"});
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
        // Platform 2 also saves GIC data from this page. A page load fills the GIC list and table
        // there, but YnrRig bypasses the load, so they are filled by hand with the same slot rule.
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
        // Just the last line is compared, since the save may log other lines before it.
        EXPECT_EQ(rig.log().last(), "->INFO(YNR & MFNR): Result saved successfully.");
        YnrCalibData record{};
        // Each platform is read back through the reader for its own key version, so a save under
        // the wrong version's keys would leave the expected values absent.
        if (platform == 4)
            w.iqDocument->ReadYnrV24CalibFromJsonIQ(record, "lcg");
        else
            w.iqDocument->ReadYnrV22CalibFromJsonIQ(record, "lcg");
        EXPECT_EQ(record.iso[2], 200.0f);
        EXPECT_NEAR(record.ci[0][2], w.ynrCiRatios[2][0], 1e-3);
        if (platform == 2) {
            GicCalibData gic{};
            w.iqDocument->ReadGicCalibFromJsonIQ(gic);
            // Slot 2 is 50 << 2 = 200 in the GIC table too. The curve value is compared with what
            // the window holds, within 0.005 for rounding in the file.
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
    // The argument is the gain text of the capture names. Gains 2 and 4 lead to ISO 100 and 200
    // below, that is 50 times the gain, with four captures each.
    writeIsoSet(rig, "2");
    writeIsoSet(rig, "4");
    w.ui->checkYnrUseManualAwbGain->setChecked(true);
    w.ui->spinYnrManualRGain->setValue(1.5);
    w.ui->spinYnrManualBGain->setValue(2.0);
    rig.prompts().queueFileName(rig.captures);
    w.ui->btnLoadYNRRawFiles->click();
    EXPECT_EQ(rig.log(), QStringList{"->INFO(YNR & MFNR): Raw Image loaded successfully."});
    // The load has finished by the time click() returns, which is why the results can be checked
    // without waiting.
    EXPECT_FALSE(w.any_job_running());
    EXPECT_EQ(w.ynrIsoList, (QVector<int>{100, 200}));
    EXPECT_EQ(w.gicIsoList, (QVector<int>{100, 200})) << "platform 2 saves its GIC from this page";
    // Slot 3 is 50 << 3 = 400 although no capture has that ISO: the load fills the table
    // independently of the ISOs it finds.
    EXPECT_EQ(w.gicIsoTable[3], 400);
    ASSERT_EQ(w.ynrRawFiles.value(200).size(), 4);
    EXPECT_EQ(QFileInfo(w.ynrRawFiles.value(200).at(3)).fileName(),
              simulatorName("highL", "multiple", "4", 10, 0, 1536, 2048));
    EXPECT_TRUE(QFileInfo::exists(w.ynrRawFiles.value(200).at(3)));
    EXPECT_EQ(w.ui->tableYNRData->rowCount(), 8);

    rig.clearLog();
    // A second load is refused while the table has rows, so no folder is queued for this click.
    w.ui->btnLoadYNRRawFiles->click();
    EXPECT_EQ(rig.log(), QStringList{"->INFO(YNR & MFNR): Please remove the raw files form the table at first!"});
    // Deleting and loading again keeps each ISO once in the GIC list; the calibrated flag stays.
    w.ynrCalibrated = true;
    // The button sits in column 0 of the third row, yet a click on it empties all eight rows, not
    // just its own.
    auto *del = qobject_cast<QPushButton *>(w.ui->tableYNRData->cellWidget(2, 0));
    ASSERT_NE(del, nullptr);
    del->click();
    EXPECT_EQ(w.ui->tableYNRData->rowCount(), 0);
    EXPECT_TRUE(w.ynrCalibrated);
    // The first load used up its queued folder, so the reload needs a new answer.
    rig.prompts().queueFileName(rig.captures);
    w.ui->btnLoadYNRRawFiles->click();
    EXPECT_EQ(w.gicIsoList, (QVector<int>{100, 200}));
}

// The load failures of the GIC & Bayer NR page on this page: its own tag and line forms, no start line.
class YnrPageLoadFailure : public ::testing::TestWithParam<int>
{
};

TEST_P(YnrPageLoadFailure, EndsTheLoadWithItsLineOrBox)
{
    // The parameter is an index into the shared list of failure cases, and at() checks its range.
    const LoadFailure c = loadFailures().at(size_t(GetParam()));
    SCOPED_TRACE(c.label);
    PageRig rig(1);
    // The case arranges its failure on the finished rig before the click, so it can change both
    // the window and the captures folder.
    c.prepare(rig);
    rig.window->ui->btnLoadYNRRawFiles->click();
    EXPECT_EQ(rig.log(), c.ynrLog) << rig.log().join('\n').toStdString();
    EXPECT_EQ(rig.boxesAfterFolderDialog(), c.boxes);
    // A failed load must leave no partial state: the ISO list, the file map and the table all stay
    // empty.
    EXPECT_TRUE(rig.window->ynrIsoList.isEmpty());
    EXPECT_TRUE(rig.window->ynrRawFiles.isEmpty());
    EXPECT_EQ(rig.window->ui->tableYNRData->rowCount(), 0);
    // value(0) gives an empty string for an empty log, so a case that reports through a box alone
    // is handled too. The case of a cancelled folder dialog is exempt, as no folder was chosen.
    if (!c.ynrLog.value(0).endsWith("Unselected folder!"))
        EXPECT_EQ(rig.window->lastRawDir, rig.captures) << "a chosen folder is the last RAW folder, also when refused";
}

// The upper bound is exclusive and taken from the list, so a case added to loadFailures() runs
// here without further changes.
INSTANTIATE_TEST_SUITE_P(Cases, YnrPageLoadFailure, ::testing::Range(0, int(loadFailures().size())));

TEST(YnrPageLoad, ACaptureNameWithoutItsKindFieldIsSkippedWithTheFieldItRead)
{
    PageRig rig(1);
    CalibrationTool &w = *rig.window;
    writeIsoSet(rig, "2");
    // The kind follows the level directly, so field 10 holds "single.raw".
    const QString name = "vxisp_cap_D65_64_48_10b_2x_0.01s_1_lowL_single.raw";
    // The samples are ordinary ones, so the name is the sole reason to skip this file. Counting
    // from 0, field 6 is "2x", field 9 "lowL" and field 10 "single.raw".
    rig.write(name, raw16(flatSamples(200)));
    rig.prompts().queueFileName(rig.captures);
    w.ui->btnLoadYNRRawFiles->click();
    EXPECT_EQ(rig.log(), (QStringList{"->WARNING(YNR & MFNR): " + name +
                                          " skipped: the kind is read from '_' field 10 (counted from 0), which holds "
                                          "\"single.raw\", not single or multiple; a capture name reads vxisp_<tool>_"
                                          "<light>_<width>_<height>_<bits>b_<gain>x_<seconds>s_<n>_<lowL|highL>_"
                                          "<single|multiple>_<n>.raw.",
                                      "->INFO(YNR & MFNR): Raw Image loaded successfully."}));
    // One badly named file does not spoil the load: the four well-named captures of ISO 100
    // remain.
    EXPECT_EQ(w.ynrIsoList, (QVector<int>{100}));
    EXPECT_EQ(w.ui->tableYNRData->rowCount(), 4);
}

TEST(YnrPageLoad, PreconditionsAndTheBayerNrSwitchText)
{
    PageRig rig(1);
    CalibrationTool &w = *rig.window;
    w.ui->btnYNRCalibrate->click();
    w.ui->btnYNRFindRoi->click();
    w.ui->btnSaveYNRResult->click();
    // An empty name stands for a cancelled folder dialog.
    rig.prompts().queueFileName(QString());
    w.ui->btnLoadYNRRawFiles->click();
    EXPECT_EQ(rig.log(), (QStringList{"->INFO(YNR & MFNR): Raw files does not exist!",
                                      "->INFO(YNR & MFNR):Please import raw file at first!",
                                      "->INFO(YNR & MFNR): Please calibrate the YNR and MFNR parameter!",
                                      "->INFO(YNR & MFNR): Unselected folder!"}));
    rig.clearLog();
    // With no IQ file loaded, that check comes before the ones for raw files and calibration, so
    // the same buttons now give other messages. The find-ROI line is worded slightly differently
    // from the other two.
    w.iqDocument->iqLoaded = false;
    w.ui->btnYNRFindRoi->click();
    w.ui->btnSaveYNRResult->click();
    w.ui->btnLoadYNRRawFiles->click();
    EXPECT_EQ(rig.log(), (QStringList{"->INFO(YNR & MFNR): Please load an IQ file at first.",
                                      "->INFO(YNR & MFNR): Please load IQ file at first.",
                                      "->INFO(YNR & MFNR): Please load IQ file at first."}));
    // The handler is called directly with Qt's check states: 0 is unchecked and 2 is checked.
    w.ynr_bayernr_switch_changed(0);
    EXPECT_EQ(w.ui->checkYNRBayernrSwitch->text(), "BayerNR OFF");
    w.ynr_bayernr_switch_changed(2);
    EXPECT_EQ(w.ui->checkYNRBayernrSwitch->text(), "BayerNR ON");
}

TEST(YnrSampleSave, TheSamplesYnrV3KeepsTheTwelveBitCurveAndTheRatiosThroughASaveAndReload)
{
    OptionsDelay delay(kNoOptionsDialog);
    PlatformFiles files(BundledSample{});
    const QString iq = files.files.iqPath;
    auto window = openWindow(1, files.files.uiPath);
    CalibrationTool &w = *window;
    // Each load consumes two answers, the file name and then row 0 of the dialog that follows, so
    // both are queued on every call.
    auto load = [&](const QString &path) {
        files.prompts().queueFileName(path);
        files.prompts().queueDialogRow(0);
        return w.load_iq_file_from_menu();
    };
    ASSERT_TRUE(load(iq));
    EXPECT_TRUE(w.ui->checkYnrSigmaUsePoint->isEnabled());
    EXPECT_TRUE(w.ui->checkYnrSigmaUsePoint->isChecked()) << "the sample holds the sigma points switched on";
    // The results are set by hand instead of calibrated, so that the values to find after the
    // reload are known exactly. Slot 1 is ISO 100 and needs its list entry, fitted flag, curve and
    // ratios.
    for (int s = 0; s < 13; ++s)
        w.ynrIsoTable[s] = 50 << s;
    w.ynrIsoList = {100};
    w.ynrCalibrated = true;
    w.ynrFitted[1] = true;
    // The coefficients run from about 1e-13 to 12.5. Saving with a fixed number of decimals would
    // turn the first into zero, and the relative tolerance of 1e-6 below would catch it.
    const double curve[5] = {-1.234567e-13, 2.5e-9, -3.25e-5, 0.0625, 12.5};
    std::copy(curve, curve + 5, w.ynrSigmaCurves[1]);
    w.ynrCiRatios[1][0] = 0.8765432;
    w.ynrCiRatios[1][1] = 1.2345678;
    const QString saved = files.folder() + "/saved.json";
    files.prompts().queueFileName(saved);
    w.ui->btnSaveYNRResult->click();
    EXPECT_EQ(logLines(w).last(), "->INFO(YNR & MFNR): Result saved successfully.");
    // Reloading replaces the values in memory with those from the saved file, so the checks below
    // cover the write and the read.
    ASSERT_TRUE(load(saved));
    EXPECT_EQ(sigmaUsePointIn(w), 1.0);
    EXPECT_TRUE(w.ui->checkYnrSigmaUsePoint->isChecked());
    YnrCalibData record{};
    w.iqDocument->ReadYnrV3CalibFromJsonIQ(record, "lcg");
    EXPECT_EQ(record.iso[1], 100.0f);
    for (int c = 0; c < 5; ++c)
        EXPECT_NEAR(record.sigma_curve[1][c], curve[c], std::abs(curve[c]) * 1e-6) << c;
    EXPECT_NEAR(record.ci[0][1], 0.8765432, 1e-6);
    EXPECT_NEAR(record.ci[1][1], 1.2345678, 1e-6);
    EXPECT_EQ(record.iso[0], 50.0f) << "the other slots keep the sample's table";
}

namespace {

struct SigmaSwitchCase
{
    const char *label;
    const char *type;   // as the UI description declares it
    const char *stored; // as the IQ file holds it
    bool untick;        // the user clears the box before Save
    bool ticked;        // the box after Load IQ File
    double saved;
};

// GoogleTest finds this by argument lookup and prints the label for a parameter instead of its raw
// bytes.
void PrintTo(const SigmaSwitchCase &c, std::ostream *os) { *os << c.label; }

class YnrSigmaUsePoint : public ::testing::TestWithParam<SigmaSwitchCase>
{
};

} // namespace

TEST_P(YnrSigmaUsePoint, LoadSetsTheBoxFromTheElementAndSaveChangesItOnlyWithTheUser)
{
    const SigmaSwitchCase &c = GetParam();
    // The rows are changed before the rig is built, because its constructor already loads the IQ
    // file made from them.
    iqtest::CalibRows rows = iqtest::calibPlatformRows(1);
    for (iqtest::CalibRow &r : rows)
        if (r.path == kSigmaUsePoint.toStdString()) {
            r.type = c.type;
            r.value = c.stored;
        }
    YnrRig rig(1, {100, 200}, rows);
    CalibrationTool &w = *rig.window;
    ASSERT_TRUE(rig.loaded);
    EXPECT_TRUE(w.ui->checkYnrSigmaUsePoint->isEnabled());
    EXPECT_EQ(w.ui->checkYnrSigmaUsePoint->isChecked(), c.ticked);
    // click() acts as the user would, clearing the ticked box through its signals.
    if (c.untick)
        w.ui->checkYnrSigmaUsePoint->click();
    // Save refuses to run without a calibration, so one is needed even though this test is about
    // the switch.
    w.ui->btnYNRCalibrate->click();
    ASSERT_TRUE(w.ynrCalibrated) << rig.log().join('\n').toStdString();
    const QString saved = rig.files.folder() + "/saved.json";
    rig.prompts().queueFileName(saved);
    w.ui->btnSaveYNRResult->click();
    EXPECT_EQ(rig.log().last(), "->INFO(YNR & MFNR): Result saved successfully.");
    rig.prompts().queueFileName(saved);
    rig.prompts().queueDialogRow(0);
    ASSERT_TRUE(w.load_iq_file_from_menu());
    // An untouched box leaves the stored number alone: 17 ticks the box and is still 17 after the
    // save, not 1. Unticking it writes 0.
    EXPECT_EQ(sigmaUsePointIn(w), c.saved);
    EXPECT_EQ(w.ui->checkYnrSigmaUsePoint->isChecked(), c.saved != 0);
}

INSTANTIATE_TEST_SUITE_P(
    Elements, YnrSigmaUsePoint,
    ::testing::Values(SigmaSwitchCase{"a count of 17 ticks the box and stays 17", "u8", "17", false, true, 17},
                      SigmaSwitchCase{"a switch of 1 stays 1", "bool", "1", false, true, 1},
                      SigmaSwitchCase{"a switch of 0 stays 0", "bool", "0", false, false, 0},
                      SigmaSwitchCase{"the user's untick writes 0", "u8", "17", true, true, 0}));

TEST(YnrCalibration, AReportThatCannotBeWrittenIsNamedAndTheResultsStand)
{
    YnrRig rig(0, {100});
    CalibrationTool &w = *rig.window;
    // A directory with the report's name makes opening it for writing fail, whatever the
    // permissions of the account running the test.
    ASSERT_TRUE(QDir(rig.files.folder()).mkpath("ynr_v2_calib.txt")) << "a folder where the report goes";
    w.ui->btnYNRCalibrate->click();
    const QStringList log = rig.log();
    ASSERT_EQ(log.size(), 3) << log.join('\n').toStdString();
    // Just the start is compared, because the reason after the colon is the system's own text and
    // varies.
    EXPECT_TRUE(log.at(1).startsWith("->ERROR(YNR & MFNR): cannot write ./ynr_v2_calib.txt: ")) << log.at(1).toStdString();
    EXPECT_EQ(log.at(2), "->INFO(YNR & MFNR): Calibration is successful.");
    // The fit lives in memory and does not depend on the report, so a failed write is logged but
    // the results remain available for Save.
    EXPECT_TRUE(w.ynrFitted[1]);
    EXPECT_TRUE(w.ynrCalibrated);
}
