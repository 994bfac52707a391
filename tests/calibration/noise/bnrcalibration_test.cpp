// The GIC & Bayer NR page's calibration on its job and its Save, per platform: log lines, result
// files, sigma curves, the calibrated flag, and the records written into the IQ file.
#include "pagetest.h"

#include "noisefills.h"

#include <QFileInfo>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QXYSeries>

#include <gtest/gtest.h>

#include <cstring>

using namespace noisepage;
using namespace noisefix;

namespace {

// The names keep the order in which the series were added to the chart, so the tests that compare
// them as lists also pin the drawing order.
QStringList seriesNames(const QtCharts::QChartView *view)
{
    QStringList names;
    for (const QtCharts::QAbstractSeries *s : view->chart()->series())
        names << s->name();
    return names;
}

// The log with the numbers of the black-level lines masked.
QStringList masked(const QStringList &lines)
{
    QStringList out;
    // The cut is made at "BlcValue", so the tag and any ISO prefix in front of it are still
    // compared: "...:ISO=200, BlcValue(12bit)=<numbers>" becomes "...:ISO=200, BlcValue". Lines
    // without that text pass through whole.
    for (const QString &l : lines)
        out << (l.contains("BlcValue(12bit)=") ? l.left(l.indexOf("BlcValue")) + "BlcValue" : l);
    return out;
}

// Gains 2 and 4 become ISO 100 and 200, which are slots 1 and 2 of the ladder 50 << slot. The log
// is emptied at the end so that a caller can compare the whole log of the calibration that
// follows. A failed ASSERT leaves this helper but not the calling test.
void loadTwoIsos(PageRig &rig)
{
    writeNoisyIsoSet(rig, "2");
    writeNoisyIsoSet(rig, "4");
    rig.loadBnr();
    // value() returns an empty string for an index out of range, so an empty log fails the
    // comparison instead of stopping the program as last() could.
    ASSERT_EQ(rig.log().value(rig.log().size() - 1), "->INFO(GIC & Bayer NR): Raw Image loaded successfully.");
    rig.clearLog();
}

// Waits until the page has settled and does not judge the outcome: a run that ends in an error
// passes here too. Callers have to check bnrCalibrated themselves before they rely on the results.
void calibrate(PageRig &rig)
{
    rig.window->ui->btnBNRCalibrate->click();
    ASSERT_TRUE(rig.settle());
}

// Save into saved.json of the working folder; its path.
QString saveInto(PageRig &rig)
{
    // The file name is queued before the click because the click itself opens the dialog. The log
    // must hold exactly these two lines, so a record that could not be written, which adds an
    // error line, fails here as well. EXPECT is used because ASSERT cannot return from a function
    // with a result.
    const QString saved = rig.files.folder() + "/saved.json";
    rig.clearLog();
    rig.prompts().queueFileName(saved);
    rig.window->ui->btnSaveBNRResult->click();
    EXPECT_EQ(rig.log(), (QStringList{"->INFO: Save parameter to " + saved,
                                      "->INFO(GIC & Bayer NR): Result saved successfully."}));
    return saved;
}

} // namespace

class BnrCalibrationRun : public ::testing::TestWithParam<int>
{
};

// Builds the expected log from the platform number, then checks what the same run left on the page
// and in the folder. The start line carries the GIC & Bayer NR tag on every platform, while
// platform 3 reports its later lines as Bayer TNR.
TEST_P(BnrCalibrationRun, LinesFilesCurvesAndFlag)
{
    const int platform = GetParam();
    PageRig rig(platform);
    ASSERT_TRUE(rig.loaded);
    loadTwoIsos(rig);
    CalibrationTool &w = *rig.window;
    const QString tag = platform == 3 ? "Bayer TNR" : "GIC & Bayer NR";
    QStringList expected{"->INFO(GIC & Bayer NR): Start Calibrate."};
    // Platform 0 logs neither the ROI size nor the start of the curve drawing, although the curves
    // themselves are expected from it below.
    if (platform >= 1)
        expected << "->INFO(" + tag + "): ROI size = 64 x 48";
    // The text for platforms 0 and 1 has no %1, so arg() returns it unchanged and both ISOs expect
    // the same line. On the others arg(100) gives ":ISO=100, BlcValue".
    const QString blc = platform <= 1 ? "->INFO(GIC & Bayer NR): BlcValue" : "->INFO(" + tag + "):ISO=%1, BlcValue";
    // Progress is the share of ISOs done: 1 of 2 is 50.00%, 2 of 2 is 100.00%. The lines therefore
    // also fix the order, lower ISO first.
    expected << blc.arg(100) << "->INFO(" + tag + "): Calibrating 50.00%";
    expected << blc.arg(200) << "->INFO(" + tag + "): Calibrating 100.00%";
    if (platform >= 1)
        expected << "->INFO(" + tag + "): Start Draw SigmaCurve.";
    expected << "->INFO(" + tag + "): Calibration is successful.";
    calibrate(rig);
    EXPECT_EQ(masked(rig.log()), expected) << rig.log().join('\n').toStdString();
    EXPECT_TRUE(w.bnrCalibrated);
    EXPECT_EQ(seriesNames(w.ui->widgetBnrCurve), (QStringList{"iso100", "iso200"}));
    EXPECT_TRUE(QFileInfo::exists(rig.files.folder() + "/curve.dat"));
    EXPECT_TRUE(QFileInfo::exists(rig.files.folder() + "/bayernr_params.dat"));
    // All four buttons must be usable again once the job has ended, or the user could neither save
    // nor repeat the calibration.
    for (const QPushButton *b : {w.ui->btnLoadBNRRawFiles, w.ui->btnGicDetect, w.ui->btnBNRCalibrate,
                                 w.ui->btnSaveBNRResult})
        EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
    if (platform <= 1) {
        // First index is the ladder slot (1 for ISO 100), second the noise value within it.
        // Non-zero is enough here, because the measured number depends on the generated noise.
        EXPECT_NE(w.gicNoiseCurves[1][0], 0.0) << "the GIC noise of ISO 100";
    }
    if (platform == 4) {
        // Platform 4 keeps its results per slot in v30 with a filled flag. Slots 1 and 2 were
        // captured; slot 0, ISO 50, was not and must stay unfilled, so that nobody takes its
        // contents for a measurement.
        EXPECT_TRUE(w.bnrResults.v30Filled[1]);
        EXPECT_TRUE(w.bnrResults.v30Filled[2]);
        EXPECT_FALSE(w.bnrResults.v30Filled[0]);
        EXPECT_EQ(w.bnrResults.v30[2].iso, 200.0f);
    } else {
        // The other platforms share one row of luma points, which starts at 512.
        EXPECT_EQ(w.bnrResults.lumaPoints[0], 512);
    }
}

INSTANTIATE_TEST_SUITE_P(Platforms, BnrCalibrationRun, ::testing::Values(0, 1, 2, 3, 4),
                         [](const ::testing::TestParamInfo<int> &info) {
                             // The suffix has to be unique and made of letters, digits or
                             // underscores, as GoogleTest requires of parameter names.
                             return "Platform" + std::to_string(info.param);
                         });

TEST(BnrCalibration, AMissingRoiMeasuresTheWholeFrameAndAnUnreadSetFailsTheRun)
{
    PageRig rig(1);
    loadTwoIsos(rig);
    CalibrationTool &w = *rig.window;
    // A set lists its paths as lowL single, lowL multiple, highL single, highL multiple, so at(1)
    // and at(3) are the two multi-frame captures. The ROI map is keyed by the bare file name,
    // hence the folder is stripped.
    const QString lowMultiple = QFileInfo(w.bnrRawFiles.value(100).at(1)).fileName();
    const QString highMultiple = QFileInfo(w.bnrRawFiles.value(100).at(3)).fileName();
    // One entry is enough to make the map count as given, which suppresses the ROI size line. The
    // highL capture then has no entry of its own and is measured over the whole frame with a
    // warning.
    w.bnrRois.insert(lowMultiple, QRectF(8, 8, 16, 16));
    // ISO 200's highL multi-frame capture goes missing after the load.
    ASSERT_TRUE(QFile::remove(w.bnrRawFiles.value(200).at(3)));
    calibrate(rig);
    const QStringList log = rig.log();
    EXPECT_FALSE(log.join('\n').contains("ROI size")) << "a ROI map was given";
    EXPECT_TRUE(log.contains("->WARNING(GIC & Bayer NR): no ROI for " + highMultiple +
                             ", the whole frame is measured."))
        << log.join('\n').toStdString();
    EXPECT_EQ(w.bnrRois.size(), 1) << "the map is never added to";
    // ISO 100 could still be measured, yet one failed ISO keeps the whole run from counting as
    // calibrated. The message names just the ISO that failed.
    EXPECT_EQ(log.last(), "->ERROR(GIC & Bayer NR): Calibration incomplete: ISO 200.");
    EXPECT_FALSE(log.contains("->INFO(GIC & Bayer NR): Calibration is successful."));
    EXPECT_FALSE(w.bnrCalibrated);
    rig.clearLog();
    // No file name is queued: Save has to stop at the flag, before it asks for a file.
    w.ui->btnSaveBNRResult->click();
    EXPECT_EQ(rig.log(), QStringList{"->ERROR(GIC & Bayer NR): Please calibrate the GIC and BNR parameter at first!"});
}

TEST(BnrCalibration, Preconditions)
{
    // No captures are loaded, so each button meets its own missing precondition. The texts are
    // compared letter for letter, including the case of the level word.
    PageRig rig(1);
    rig.window->ui->btnBNRCalibrate->click();
    rig.window->ui->btnBNRFindRoi->click();
    rig.window->ui->btnSaveBNRResult->click();
    EXPECT_EQ(rig.log(), (QStringList{"->INFO(GIC & Bayer NR): Raw files does not exist!",
                                      "->INFO(GIC & Bayer NR):Please import raw file at first!",
                                      "->ERROR(GIC & Bayer NR): Please calibrate the GIC and BNR parameter at first!"}));
    rig.clearLog();
    // Captures and calibration are still missing, but now the IQ message must appear: that check
    // comes before the other ones in all three handlers.
    rig.window->iqDocument->iqLoaded = false;
    rig.window->ui->btnBNRCalibrate->click();
    rig.window->ui->btnBNRFindRoi->click();
    rig.window->ui->btnSaveBNRResult->click();
    EXPECT_EQ(rig.log(), (QStringList{"->INFO(GIC & Bayer NR): Please load IQ file at first.",
                                      "->Info(GIC & Bayer NR): Please load an IQ file at first.",
                                      "->ERROR(GIC & Bayer NR): Please load IQ file at first."}));
}

TEST(BnrSave, PlatformOneWritesTnrAnd2dnrAndGicThenReloads)
{
    PageRig rig(1);
    loadTwoIsos(rig);
    CalibrationTool &w = *rig.window;
    calibrate(rig);
    ASSERT_TRUE(w.bnrCalibrated);
    saveInto(rig);
    IQGroupFilter *iq = w.iqDocument;
    BayertnrCalibData tnr{};
    // Reads back through the document, so this covers the fill and the conversion into the record.
    // The capture names carry no hcg, and their results are looked up in the "lcg" entry.
    iq->ReadBayertnrV2CalibFromJsonIQ(tnr, "lcg");
    EXPECT_EQ(tnr.iso[1], 100.0f);
    EXPECT_EQ(tnr.iso[2], 200.0f);
    EXPECT_EQ(tnr.lumapoint[0], 512);
    for (int k = 0; k < 16; ++k) {
        // The first index of the results picks the curve: 0 for sigma, 1 for lo_sigma, 2 for
        // hi_sigma. The second is the slot. The record stores integers, and the cast cuts the
        // fraction just as the fill does.
        EXPECT_EQ(tnr.sigma[2][k], int32_t(w.bnrResults.sigma[0][2][k]));
        EXPECT_EQ(tnr.hi_sigma[1][k], int32_t(w.bnrResults.sigma[2][1][k]));
    }
    GicCalibData gic{};
    iq->ReadGicCalibFromJsonIQ(gic);
    // The document keeps the GIC arrays at the decimals its description gives them (two).
    EXPECT_NEAR(gic.noiseCurve_0[1], w.gicNoiseCurves[1][0], 0.005);
    // 0.005 is half of the last kept decimal, the largest error that rounding to two decimals can
    // cause.
    EXPECT_NEAR(gic.noiseCurve_1[2], w.gicNoiseCurves[2][1], 0.005);
    EXPECT_EQ(gic.ISO[2], 200.0f);

    // A cancelled dialog: the records are in memory only.
    rig.clearLog();
    // An empty name is what a file dialog returns when it is cancelled.
    rig.prompts().queueFileName(QString());
    w.ui->btnSaveBNRResult->click();
    EXPECT_EQ(rig.log(), QStringList{"->INFO(GIC & Bayer NR): Result not saved."});
    // A save that fails.
    rig.clearLog();
    // The parent folders do not exist, so the file cannot be opened for writing. The earlier
    // calibration still counts, which lets Save be pressed again without a new run.
    rig.prompts().queueFileName(rig.files.folder() + "/missing/folder/saved.json");
    w.ui->btnSaveBNRResult->click();
    EXPECT_EQ(rig.log(), (QStringList{"->INFO: Failed to save IQ file.", "->INFO(GIC & Bayer NR): Result not saved."}));
}

// The bundled sample enables the page and carries its three records: a calibration saved into
// a copy of it loads again with the calibrated ISOs in place and the others kept.
TEST(BnrSave, TheSampleTakesTheCalibrationAndTheSavedFileLoadsAgain)
{
    // Declared before the rig so that it is already listening while the rig loads the sample, and
    // outlives it.
    iqtest::QtLogCapture qtLog;
    PageRig rig(1, BundledSample{});
    ASSERT_TRUE(rig.loaded);
    CalibrationTool &w = *rig.window;
    EXPECT_TRUE(w.ui->tabRAWNR->isEnabled());
    loadTwoIsos(rig);
    calibrate(rig);
    ASSERT_TRUE(w.bnrCalibrated);
    const QString saved = saveInto(rig);
    // These copies are taken before the reload, which replaces the contents they are later
    // compared with.
    BayertnrCalibData written{};
    w.iqDocument->ReadBayertnrV2CalibFromJsonIQ(written, "lcg");
    GicCalibData gicWritten{};
    w.iqDocument->ReadGicCalibFromJsonIQ(gicWritten);

    // Both answers must be waiting before the load starts: the saved path for the file dialog and
    // row 0 for the choice that follows.
    rig.prompts().queueFileName(saved);
    rig.prompts().queueDialogRow(0);
    ASSERT_TRUE(w.load_iq_file_from_menu());
    EXPECT_EQ(missingMemberLines(qtLog, {"/bayertnr_v2", "/bayer2dnr_v2", "/agic_calib_v21"}), QStringList());
    IQGroupFilter *iq = w.iqDocument;
    BayertnrCalibData tnr{};
    iq->ReadBayertnrV2CalibFromJsonIQ(tnr, "lcg");
    // A byte compare covers every slot and array at once. Both structs start zeroed, so entries
    // the reader does not set are equal too.
    EXPECT_EQ(std::memcmp(&tnr, &written, sizeof tnr), 0) << "the saved file holds what was written";
    // Slot 0 was not captured. The sample's table is already filled, so the save merges into it
    // and leaves this slot alone.
    EXPECT_EQ(tnr.iso[0], 50.0f) << "the sample's ladder stays";
    EXPECT_EQ(tnr.iso[2], 200.0f);
    for (int k = 0; k < 16; ++k) {
        EXPECT_EQ(tnr.sigma[2][k], int32_t(w.bnrResults.sigma[0][2][k])) << k;
        EXPECT_EQ(tnr.lo_sigma[1][k], int32_t(w.bnrResults.sigma[1][1][k])) << k;
    }
    // In this path Setting/0 is the lcg entry and Calib_ISO/2 the slot of ISO 200. The 2D record
    // receives the same integers as the temporal one.
    const QVector<int> twoD = iq->GetElement("/bayer2dnr_v2/CalibPara/Setting/0/Calib_ISO/2/sigma")->intArray();
    EXPECT_EQ(twoD, QVector<int>(tnr.sigma[2], tnr.sigma[2] + 16));
    GicCalibData gic{};
    iq->ReadGicCalibFromJsonIQ(gic);
    EXPECT_EQ(std::memcmp(&gic, &gicWritten, sizeof gic), 0);
    // The sample's GicData keeps four decimals.
    EXPECT_NEAR(gic.noiseCurve_0[1], w.gicNoiseCurves[1][0], 0.00005);
    EXPECT_EQ(gic.min_busy_thre[5], 160.0f) << "the tuning arrays stay";
}

// ---- The record fills.

namespace {

// Every value tells where it came from: type t adds thousands, slot s tens, luma point k units.
// sigma[1][3][5] is 2000 + 30 + 5 + 0.75 = 2035.75. The 0.75 separates truncation (2035) from
// rounding (2036).
BnrCalibrationResults slotResults()
{
    BnrCalibrationResults r;
    for (int k = 0; k < 16; ++k)
        r.lumaPoints[k] = 512 * (k + 1);
    for (int t = 0; t < 3; ++t)
        for (int s = 0; s < 13; ++s)
            for (int k = 0; k < 16; ++k)
                r.sigma[t][s][k] = 1000 * (t + 1) + 10 * s + k + 0.75;
    return r;
}

// The input keeps a pointer to r, not a copy, so r has to outlive it. The tests pass a named
// object for that reason; a temporary would be gone before the fill reads it. The ISO table runs
// from 50 to 50 << 12 = 204800.
BnrFillInput fillInput(const std::vector<int> &isos, int steps, const BnrCalibrationResults &r)
{
    BnrFillInput in;
    in.isos = isos;
    for (int s = 0; s < 13; ++s)
        in.isoTable[s] = 50 << s;
    in.extendSteps = steps;
    in.results = &r;
    return in;
}

} // namespace

TEST(BnrFills, AnEmptyTableIsFilledAlongTheWalkAndAFullOneMerged)
{
    const BnrCalibrationResults r = slotResults();
    struct Case
    {
        const char *label;
        bool fresh;
        std::vector<int> isos;
        int steps;
        std::vector<int> source; // per slot: the slot whose results it holds, -1 the IQ's value
    };
    // In the first case ISOs 200 and 800 are slots 2 and 4. Slots 0 and 1 take slot 2, the gap at
    // slot 3 takes the next captured slot above, 4, and so does everything beyond. Gain steps
    // count as further captured slots: {100, 200} with two steps covers slots 1 to 4. A merge
    // writes just the covered slots.
    const std::vector<Case> cases = {
        {"fill: below the lowest takes the lowest, above the highest the highest", true, {200, 800}, 0,
         {2, 2, 2, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4}},
        {"fill with two ISP gain steps", true, {100, 200}, 2, {1, 1, 2, 3, 4, 4, 4, 4, 4, 4, 4, 4, 4}},
        {"merge: only the captured slots", false, {100, 400}, 0, {-1, 1, -1, 3, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
        {"merge with one ISP gain step", false, {100}, 1, {-1, 1, 2, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        BayertnrCalibData tnr{};
        // A zeroed record counts as empty. 7 is no ISO of the ladder and -1 no result of
        // slotResults(), so a slot that still holds both was not touched.
        if (!c.fresh)
            for (int s = 0; s < 13; ++s) {
                tnr.iso[s] = 7;
                tnr.sigma[s][0] = -1;
            }
        ASSERT_TRUE(fill_bayertnr_calib(tnr, fillInput(c.isos, c.steps, r)));
        for (int s = 0; s < 13; ++s) {
            SCOPED_TRACE(s);
            const int from = c.source[size_t(s)];
            if (from < 0) {
                EXPECT_EQ(tnr.iso[s], 7.0f);
                EXPECT_EQ(tnr.sigma[s][0], -1);
                continue;
            }
            // A filled slot carries its own ISO even when its curves are borrowed: in the first
            // case slot 0 gets ISO 50 with sigma[3] = 1000 + 20 + 3 = 1023.
            EXPECT_EQ(tnr.iso[s], float(50 << s));
            EXPECT_EQ(tnr.sigma[s][3], 1000 + 10 * from + 3) << "truncated";
            EXPECT_EQ(tnr.lo_sigma[s][0], 2000 + 10 * from);
            EXPECT_EQ(tnr.hi_sigma[s][15], 3000 + 10 * from + 15);
        }
        // The luma points are shared by all slots and are written in a merge as well: 512 * 16 =
        // 8192.
        EXPECT_EQ(tnr.lumapoint[15], 8192);
    }
    BayernrCalibData nr{};
    EXPECT_FALSE(fill_bayernr_calib(nr, fillInput({}, 0, r)));
    EXPECT_EQ(nr.lumapoint[0], 0) << "no ISOs: unchanged";
    // With ISO 50 alone, slot 0 is lowest and highest at once, so even slot 12 holds its 1000.
    ASSERT_TRUE(fill_bayernr_calib(nr, fillInput({50}, 0, r)));
    EXPECT_EQ(nr.sigma[12][0], 1000);
}

TEST(BnrFills, GicFreshCopiesTuningEntryZeroAndBlcRefSubtractsTheOb)
{
    double noise[13][2] = {};
    for (int s = 0; s < 13; ++s) {
        noise[s][0] = s + 0.5;
        noise[s][1] = -s;
    }
    int table[13];
    for (int s = 0; s < 13; ++s)
        table[s] = 50 << s;
    // Just entry 0 of the tuning arrays is set; the rest are zero. Finding 3 and 9 in every slot
    // afterwards shows that they were copied. The noise comes from slot 1 (ISO 100), 1 + 0.5 =
    // 1.5.
    GicCalibData gic{};
    gic.min_busy_thre[0] = 3;
    gic.diff_clip[0] = 9;
    ASSERT_TRUE(fill_gic_calib(gic, {100}, table, 0, noise));
    for (int s = 0; s < 13; ++s) {
        EXPECT_EQ(gic.min_busy_thre[s], 3.0f);
        EXPECT_EQ(gic.diff_clip[s], 9.0f);
        EXPECT_EQ(gic.ISO[s], float(50 << s));
        EXPECT_EQ(gic.noiseCurve_0[s], 1.5f);
    }
    GicCalibData kept = gic;
    EXPECT_FALSE(fill_gic_calib(gic, {}, table, 0, noise));
    EXPECT_EQ(std::memcmp(&kept, &gic, sizeof gic), 0);

    // Each reference is the black level minus the OB offset of the same slot: r is 256 - 16 = 240.
    // gr was left at zero and gives -16, so the difference is not clamped.
    BlcCalibData blc{};
    blc.Blc0.enable = 1;
    blc.Ob.enable = 1;
    for (int i = 0; i < 13; ++i) {
        blc.Blc0.iso[i] = float(50 << i);
        blc.Blc0.r[i] = 256;
        blc.Blc0.b[i] = 250;
        blc.Ob.isp_ob_Offset[i] = 16;
    }
    BayertnrCalibData tnr{};
    fill_blc_ref(tnr, blc);
    EXPECT_EQ(tnr.blc_ref[3].iso, 400.0f);
    EXPECT_EQ(tnr.blc_ref[3].r, 240.0f);
    EXPECT_EQ(tnr.blc_ref[3].gr, -16.0f);
    // The fill runs again on the same record, so zero proves that a disabled pair overwrites the
    // earlier 240 instead of leaving it.
    blc.Blc0.enable = 0;
    blc.Ob.enable = 0;
    fill_blc_ref(tnr, blc);
    EXPECT_EQ(tnr.blc_ref[3].r, 0.0f);
}

TEST(IspGain, SnapsToPowersOfTwoAndMirrorsBothPages)
{
    struct Case
    {
        double typed;
        int last;
        int expected;
    };
    // The last gain sets the direction for a value between two powers: 3 after 4 goes down to 2, 3
    // after 2 up to 4. 2.00005 is close enough to count as 2. The result is -1 when nothing is to
    // change (4 after 4) or the value lies outside 1 to 128.
    for (const Case &c : std::vector<Case>{{100, 1, 128}, {3, 4, 2}, {3, 2, 4}, {2.00005, 1, 2}, {4, 4, -1},
                                           {200, 128, -1}, {0.5, 1, -1}, {64, 128, 64}, {1.5, 2, 1}}) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(snap_isp_gain(c.typed, c.last), c.expected) << c.last;
    }
    PageRig rig(1);
    CalibrationTool &w = *rig.window;
    // This value is static and outlives a window, so it is reset here; otherwise the snapping
    // below would depend on which tests ran before.
    CalibrationTool::lastIspGain = 1;
    w.ui->checkYnrIspGainEnable->setChecked(true);
    EXPECT_TRUE(w.ui->checkBnrIspGainEnable->isChecked());
    EXPECT_TRUE(w.ui->spinBnrIspGain->isEnabled());
    EXPECT_TRUE(w.ui->spinYnrIspGain->isEnabled());
    // 100 after 1 is a rise, so both pages end at 128. The 3 typed next is a fall from 128 and
    // ends at 2, not 4, which shows that lastIspGain followed the first change.
    w.ui->spinYnrIspGain->setValue(100);
    EXPECT_EQ(w.ui->spinBnrIspGain->value(), 128.0);
    EXPECT_EQ(w.ui->spinYnrIspGain->value(), 128.0);
    w.ui->spinBnrIspGain->setValue(3);
    EXPECT_EQ(w.ui->spinYnrIspGain->value(), 2.0);
    EXPECT_EQ(CalibrationTool::lastIspGain, 2);
    w.ui->checkBnrIspGainEnable->setChecked(false);
    EXPECT_FALSE(w.ui->checkYnrIspGainEnable->isChecked());
    EXPECT_FALSE(w.ui->spinYnrIspGain->isEnabled());
}

TEST(BnrCurves, IspGainStepsExtendTheCurveNames)
{
    PageRig rig(1);
    CalibrationTool &w = *rig.window;
    w.bnrIsoList = {100, 200, 400, 800, 1600};
    // Each step doubles the highest captured ISO: 1600 gives 3200, 6400 and 12800. Their curves
    // come from the slots after that of ISO 1600, so every slot is filled in below.
    w.bnrIspGainSteps = 3;
    for (int s = 0; s < 13; ++s) {
        w.bnrIsoTable[s] = 50 << s;
        w.bnrResults.curveSamples[s] = {0, 1000, 2000};
        w.bnrResults.curves[s][0] = s;
    }
    w.slotShowBayerNoiseSigmaCurve();
    EXPECT_EQ(seriesNames(w.ui->widgetBnrCurve),
              (QStringList{"iso100", "iso200", "iso400", "iso800", "iso1600", "isp_gain3200", "isp_gain6400",
                           "isp_gain12800"}));
    auto *first = qobject_cast<QtCharts::QXYSeries *>(w.ui->widgetBnrCurve->chart()->series().first());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->pen().color(), QColor(0xB2, 0x22, 0x22));
    // ISO 100 is slot 1 and has curves[1][0] = 1, so its second sample, x = 1000, must read 1.
    // Slot 0 would have given 0.
    EXPECT_EQ(first->at(1), QPointF(1000, 1));
    w.bnrIspGainSteps = 0;
    w.slotShowBayerNoiseSigmaCurve();
    EXPECT_EQ(seriesNames(w.ui->widgetBnrCurve).size(), 5) << "no isp_gain series, old ones removed";
}

TEST(BnrSave, AnHcgFolderSavesIntoTheHcgEntriesAndAMissingEntryIsNamed)
{
    // The document lacks bayertnr_v2's hcg Setting entry.
    iqtest::CalibRows rows;
    // rfind() with position 0 tests for a prefix. Rows of the second bayertnr_v2 Setting are
    // dropped; the other records keep theirs.
    for (const iqtest::CalibRow &r : iqtest::calibPlatformRows(1))
        if (r.path.rfind("/bayertnr_v2/CalibPara/Setting/1", 0) != 0)
            rows.push_back(r);
    PageRig rig(1, rows);
    ASSERT_TRUE(rig.loaded);
    CalibrationTool &w = *rig.window;
    // The seed is raised for every file, so no two captures share their noise. A name reads, for
    // example, "2xlowLsingle_64_48_10_0_100_hcg_1.raw", with ISO = gain * 50.
    uint32_t seed = 7;
    for (const char *gain : {"2", "4"})
        for (const char *level : {"lowL", "highL"})
            for (const char *kind : {"single", "multiple"})
                rig.write(QStringLiteral("%1x%2%3_64_48_10_0_%4_hcg_1.raw").arg(gain, level, kind).arg(QString(gain).toInt() * 50),
                          raw16(noisySamples(QLatin1String(level) == "lowL" ? 200 : 800, 8, ++seed)));
    rig.loadBnr();
    ASSERT_EQ(w.bnrSensorMode, 1);
    ASSERT_EQ(w.bnrIsoList, (QVector<int>{100, 200})) << rig.log().join('\n').toStdString();
    calibrate(rig);
    ASSERT_TRUE(w.bnrCalibrated) << rig.log().join('\n').toStdString();
    // Taken after the calibration and before Save, so that a difference found later can come from
    // the save alone.
    BayertnrCalibData before{};
    w.iqDocument->ReadBayertnrV2CalibFromJsonIQ(before, "lcg");
    rig.clearLog();
    rig.prompts().queueFileName(rig.files.folder() + "/saved.json");
    // saveInto() is not used here because it accepts exactly two log lines. The refused record
    // adds a third in front, and the save still goes on with the remaining records.
    w.ui->btnSaveBNRResult->click();
    EXPECT_EQ(rig.log().value(0),
              "->ERROR(GIC & Bayer NR): bayertnr_v2 (hcg) was not written: the IQ file has no entry for it.");
    EXPECT_EQ(rig.log().last(), "->INFO(GIC & Bayer NR): Result saved successfully.");
    EXPECT_EQ(rig.log().size(), 3) << "bayer2dnr_v2 and the GIC record were written: "
                                   << rig.log().join('\n').toStdString();
    BayertnrCalibData lcg{};
    w.iqDocument->ReadBayertnrV2CalibFromJsonIQ(lcg, "lcg");
    EXPECT_EQ(std::memcmp(&lcg, &before, sizeof lcg), 0) << "the lcg entry is left alone";
}
