// The YNR page's YUV generation on its job, against the stand-in simulator programs: progress,
// failures, skipped ISOs, the manual white-balance renaming and the page while the job runs.
#include "pagetest.h"

#include "simbridge_workfolder.h"
#include "simulatorruns.h"
#include "ynrrun.h"

#include <QFileInfo>

#include <gtest/gtest.h>

using namespace noisepage;
using namespace noisefix;

namespace {

// The page with its sets (simulator names) in place, and the stub programs in a working folder.
struct YuvRig : PageRig
{
    // The sets go straight into the page's fields, without the loading step. r and b only reach
    // the file names, where 1024 stands for a gain of 1.0, so the defaults describe captures
    // without a white-balance gain.
    explicit YuvRig(const QList<int> &isos, int r = 1024, int b = 1024) : PageRig(1)
    {
        // Thirteen steps that double: 50 << 0 = 50, 50 << 1 = 100, up to 50 << 12 = 204800.
        for (int s = 0; s < 13; ++s)
            window->ynrIsoTable[s] = 50 << s;
        for (int iso : isos) {
            const QString gain = QString::number(iso / 50);
            // The order is lowL single, lowL multiple, highL single, highL multiple, and tests
            // rely on it: at(2) is the highL single and at(1) the lowL multiple. The gain is iso /
            // 50, so ISO 100 gives "2".
            QStringList set;
            for (const char *level : {"lowL", "highL"})
                for (const char *kind : {"single", "multiple"}) {
                    const QString raw = captures + "/" + simulatorName(level, kind, gain, 10, 0, r, b);
                    writeBytes(raw, raw16(flatSamples(300)));
                    set << raw;
                }
            window->ynrRawFiles.insert(iso, set);
            window->ynrIsoList.append(iso);
        }
        simulator_run_times().pollMs = 20;
    }
    // simulator_run_times() hands out one shared record by reference, so the short polling time
    // set above would stay for later tests unless it is put back here.
    ~YuvRig() { simulator_run_times() = SimulatorRunTimes(); }
    void calculate()
    {
        window->ui->btnYNRCalculate->click();
        settle();
    }
    simtest::StubWorkFolder stub; // the current folder while the rig lives
};

// One line per step: with 8 steps k = 1 gives 12.50% and k = 8 gives 100.00%.
QStringList progress(int steps)
{
    QStringList lines;
    for (int k = 1; k <= steps; ++k)
        lines << QString::asprintf("->INFO(YNR & MFNR): Calculating %.2f%%", 100.0f * float(k) / float(steps));
    return lines;
}

} // namespace

TEST(YnrYuv, EveryCaptureGetsItsYuvFileWithProgress)
{
    YuvRig rig({100, 200});
    ASSERT_TRUE(rig.stub.ok());
    CalibrationTool &w = *rig.window;
    rig.calculate();
    QStringList expected{"->INFO(YNR & MFNR): Start calculating..."};
    expected << progress(8) << "->INFO(YNR & MFNR): YUV calculation completed.";
    EXPECT_EQ(rig.log(), expected);
    EXPECT_EQ(expected.value(1), "->INFO(YNR & MFNR): Calculating 12.50%");
    for (int iso : {100, 200})
        for (const QString &raw : w.ynrRawFiles.value(iso))
            EXPECT_TRUE(QFileInfo::exists(ynr_yuv_path(raw))) << raw.toStdString();
    // Two ISOs with four captures make 8 simulations, but the parameter conversion runs once per
    // ISO, hence 2.
    EXPECT_EQ(rig.stub.runs("pipesim"), 8);
    EXPECT_EQ(rig.stub.runs("paramreport"), 2);
    EXPECT_TRUE(QFileInfo::exists(rig.stub.configFolder() + "/config.dat"));
    EXPECT_TRUE(w.ui->btnYNRCalibrate->isEnabled());
}

TEST(YnrYuv, AFailedSimulationLeavesNoStaleYuv)
{
    {
        YuvRig rig({100});
        const QString raw = rig.window->ynrRawFiles.value(100).at(2);
        // An old result sits where the third capture's YUV goes. If the failed run left it there,
        // it could be taken for a fresh result, so it must be gone by the end of the job.
        writeBytes(ynr_yuv_path(raw), "stale");
        rig.stub.setBehaviour("pipesim", "none", "exit:1");
        rig.calculate();
        QStringList expected{"->INFO(YNR & MFNR): Start calculating..."};
        // One failed simulation does not end the job: each of the four captures gets its own line,
        // and the closing line still follows.
        for (const QString &path : rig.window->ynrRawFiles.value(100))
            expected << "->INFO(YNR & MFNR): " + QFileInfo(ynr_yuv_path(path)).fileName() + " generate failure!";
        expected << "->INFO(YNR & MFNR): YUV calculation completed.";
        EXPECT_EQ(rig.log(), expected);
        EXPECT_FALSE(QFileInfo::exists(ynr_yuv_path(raw)));
    }
}

TEST(YnrYuv, AFailedConversionSkipsTheIso)
{
    {
        YuvRig rig({100, 200});
        rig.stub.setBehaviour("paramreport", "none", "exit:3");
        rig.calculate();
        const QStringList log = rig.log();
        // The start line comes first, then one error per ISO at 1 and 2. The size is asserted
        // because at() on a shorter list would go out of range.
        ASSERT_EQ(log.size(), 4) << log.join('\n').toStdString();
        EXPECT_TRUE(log.at(1).startsWith("->ERROR(YNR & MFNR): ISO 100: ")) << log.at(1).toStdString();
        EXPECT_TRUE(log.at(1).endsWith(", skipped."));
        EXPECT_TRUE(log.at(2).startsWith("->ERROR(YNR & MFNR): ISO 200: "));
        EXPECT_EQ(rig.stub.runs("pipesim"), 0);
    }
}

TEST(YnrYuv, NoSimulatorOrNoSetsStartsNothing)
{
    YuvRig rig({100});
    QFile::remove(rig.stub.path() + "/simulator/pipesim");
    rig.calculate();
    ASSERT_EQ(rig.log().size(), 1);
    EXPECT_TRUE(rig.log().first().startsWith("->ERROR(YNR & MFNR): The simulator is not ready: "))
        << rig.log().first().toStdString();
    rig.clearLog();
    // Only the ISO list is emptied; ynrRawFiles still holds the set. The simulator is still
    // missing too, so getting the raw-file message alone shows that the sets are checked before
    // the simulator.
    rig.window->ynrIsoList.clear();
    rig.calculate();
    EXPECT_EQ(rig.log(), QStringList{"->INFO(YNR & MFNR): Raw files does not exist!"});
}

TEST(YnrYuv, TheManualWhiteBalanceRenamesTheSetFilesAndMovesTheirRois)
{
    YuvRig rig({100});
    CalibrationTool &w = *rig.window;
    w.ynrManualAwbGain = true;
    // Gains are written into names times 1024: 1.5 x 1024 = 1536 and 1.25 x 1024 = 1280, the
    // numbers in the expected names below.
    w.ynrManualRGain = 1.5f;
    w.ynrManualBGain = 1.25f;
    const QStringList before = w.ynrRawFiles.value(100);
    // ROIs are keyed by bare file name, so a rename must move the entry to the new key or the ROI
    // would be lost.
    const QString roiName = QFileInfo(before.at(1)).fileName();
    w.ynrRois.insert(roiName, QRectF(1, 2, 3, 4));
    // The highL single's new name is taken: its rename fails and it keeps its path.
    const QString blocked = rig.captures + "/" + simulatorName("highL", "single", "2", 10, 0, 1536, 1280);
    writeBytes(blocked, "other");
    rig.calculate();
    const QStringList after = w.ynrRawFiles.value(100);
    ASSERT_EQ(after.size(), 4);
    EXPECT_EQ(QFileInfo(after.at(0)).fileName(), simulatorName("lowL", "single", "2", 10, 0, 1536, 1280));
    EXPECT_EQ(after.at(2), before.at(2));
    EXPECT_TRUE(QFileInfo::exists(after.at(0)));
    EXPECT_FALSE(QFileInfo::exists(before.at(0)));
    EXPECT_EQ(w.ynrRois.value(QFileInfo(after.at(1)).fileName()), QRectF(1, 2, 3, 4));
    EXPECT_FALSE(w.ynrRois.contains(roiName));
    const QStringList log = rig.log();
    EXPECT_EQ(log.value(1), "->ERROR(YNR & MFNR): Rename failed: " + before.at(2));
    EXPECT_FALSE(log.join('\n').contains("Rename: ")) << "renames go to the program log";
    EXPECT_EQ(log.last(), "->INFO(YNR & MFNR): YUV calculation completed.");
    EXPECT_EQ(w.ui->tableYNRData->rowCount(), 0) << "the table is not refreshed";
}

TEST(YnrYuv, ThePageRefusesWhileTheJobRunsAndClosingStopsIt)
{
    YuvRig rig({100});
    CalibrationTool &w = *rig.window;
    rig.stub.setBehaviour("pipesim", "none", "hang");
    w.ui->btnYNRCalculate->click();
    ASSERT_TRUE(pumpUntil([&] { return rig.stub.runs("pipesim") > 0; }, 20000));
    EXPECT_FALSE(w.ui->btnYNRCalibrate->isEnabled());
    rig.clearLog();
    // The slots are called directly because click() does nothing on a disabled button, and the
    // refusal inside a handler would then go untested.
    w.ynr_load_raw_files_on_clicked();
    w.ynr_find_roi_on_clicked();
    w.ynr_calculate_yuv_on_clicked();
    w.ynr_calibrate_on_clicked();
    w.ynr_save_result_on_clicked();
    w.slotDeleteYNRRawFile();
    QStringList refused;
    for (int k = 0; k < 6; ++k)
        refused << "->INFO(YNR & MFNR): Please wait until the YUV calculation has ended.";
    EXPECT_EQ(rig.log(), refused);
    EXPECT_EQ(w.ynrRawFiles.size(), 1);
    rig.clearLog();
    EXPECT_FALSE(w.load_iq_file_from_menu());
    EXPECT_EQ(rig.log(), QStringList{"->INFO: Please wait until the noise calibration job has ended."});
    EXPECT_TRUE(rig.prompts().shown().isEmpty()) << "no file dialog";
    // Closing hides the window and cancels the run; the window goes when the job has ended.
    w.close();
    EXPECT_FALSE(w.isVisible());
    // The rest goes through rig alone: once the job has ended the window may be gone, and w would
    // refer to a destroyed object.
    ASSERT_TRUE(rig.settle(20000));
    EXPECT_FALSE(rig.log().contains("->INFO(YNR & MFNR): YUV calculation completed."));
}
