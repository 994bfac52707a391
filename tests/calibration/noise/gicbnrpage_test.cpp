// The GIC & Bayer NR page in the calibration window: loading capture sets on its job, the file
// table and its delete button.
#include "iq_test_paths.h"
#include "pagetest.h"

#include <QPushButton>

#include <gtest/gtest.h>

using namespace noisepage;
using namespace noisefix;

// Loads capture sets through the GIC & Bayer NR page of a real window and reads back its log,
// message boxes, ISO lists and table. The first test loads two sets, tries another load while the
// table is full, then empties the table through one row's button. The parameterised test gives
// each entry of loadFailures() its own window and expects the load to leave nothing behind. The
// last test covers a load without an IQ file and a set with hcg in its names on platform 2.
TEST(GicBnrPageLoad, BuildsTheSetsOnItsJobAndFillsTheTable)
{
    PageRig rig(1);
    ASSERT_TRUE(rig.loaded);
    // The delete icon as make-workdir.sh copies it into the working folder.
    ASSERT_TRUE(QDir(rig.files.folder()).mkpath("icon"));
    // QFile::copy neither creates folders nor overwrites a file, so the folder is made first. The
    // copy must be there before the load, because the buttons' icon is checked below.
    ASSERT_TRUE(QFile::copy(QString::fromUtf8(IQ_SOURCE_DIR) + QStringLiteral("/app/icons/delete.ico"), rig.files.folder() + "/icon/delete.ico"));
    // Gains 2 and 8 come out as ISO 100 and 400 below, a factor of 4 in both.
    writeIsoSet(rig, "2");
    writeIsoSet(rig, "8");
    rig.loadBnr();
    CalibrationTool &w = *rig.window;
    // Progress is logged twice for eight files, so it steps per ISO set: one of two is 50%.
    EXPECT_EQ(rig.log(), (QStringList{"->INFO(GIC & Bayer NR): Start load raw files.",
                                      "->INFO(GIC & Bayer NR): current progress  50.00%",
                                      "->INFO(GIC & Bayer NR): current progress  100.00%",
                                      "->INFO(GIC & Bayer NR): Raw Image loaded successfully."}));
    EXPECT_TRUE(rig.boxes().value(0).startsWith("folder|Select a folder|")) << rig.boxes().join('\n').toStdString();
    EXPECT_EQ(w.bnrIsoList, (QVector<int>{100, 400}));
    EXPECT_EQ(w.gicIsoList, (QVector<int>{100, 400})) << "platform 1 saves the GIC noise of its sets";
    // No set of ISO 200 was loaded, so this table is not the list of loaded ISOs.
    EXPECT_EQ(w.gicIsoTable[2], 200);
    EXPECT_EQ(w.noiseMinIso, 100);
    EXPECT_EQ(w.noiseMaxIso, 400);
    EXPECT_EQ(w.noiseMaxIsoIndex, 3);
    EXPECT_EQ(w.lastRawDir, rig.captures);
    // value() gives an empty list for a missing ISO, so this assertion stops the test before at(3)
    // would go out of range.
    ASSERT_EQ(w.bnrRawFiles.value(400).size(), 4);
    EXPECT_EQ(w.bnrRawFiles.value(400).at(3), rig.captures + "/" + simulatorName("highL", "multiple", "8"));
    const QString base = simulatorName("lowL", "single").chopped(4);
    // Two ISOs with four captures each make eight rows.
    ASSERT_EQ(w.ui->tableBayerNRData->rowCount(), 8);
    EXPECT_EQ(rig.tableRows(w.ui->tableBayerNRData).first(), "100 " + base);
    EXPECT_EQ(w.ui->tableBayerNRData->item(0, 2)->toolTip(), base);
    EXPECT_FALSE(w.ui->tableBayerNRData->item(0, 1)->flags() & Qt::ItemIsEditable);
    // With four rows per ISO, row 5 belongs to the second set, yet its button has to clear the
    // first set too.
    auto *del = qobject_cast<QPushButton *>(w.ui->tableBayerNRData->cellWidget(5, 0));
    ASSERT_NE(del, nullptr);
    EXPECT_EQ(del->width(), 35);
    EXPECT_FALSE(del->icon().pixmap(32, 32).isNull()) << "the icon decodes";
    for (const QPushButton *b : {w.ui->btnLoadBNRRawFiles, w.ui->btnGicDetect, w.ui->btnBNRCalibrate,
                                 w.ui->btnSaveBNRResult, w.ui->btnBNRFindRoi})
        EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();

    // A second load is refused until the table is cleared; any row's button clears it all.
    rig.clearLog();
    w.ui->btnLoadBNRRawFiles->click();
    EXPECT_EQ(rig.log(), QStringList{"->INFO(GIC & Bayer NR): Please remove the raw files form the table at first!"});
    EXPECT_TRUE(rig.boxes().isEmpty());
    // Put in by hand, as no ROI search ran; without it the check for an empty map would prove
    // nothing.
    w.bnrRois.insert("x.raw", QRectF(1, 2, 3, 4));
    rig.clearLog();
    // The table owns its cell widgets, so del may be gone once the rows are cleared and must not
    // be used after this click.
    del->click();
    EXPECT_EQ(w.ui->tableBayerNRData->rowCount(), 0);
    EXPECT_TRUE(w.bnrIsoList.isEmpty());
    EXPECT_TRUE(w.bnrRawFiles.isEmpty());
    EXPECT_TRUE(w.bnrRois.isEmpty());
    EXPECT_EQ(rig.log(), QStringList{"->INFO(GIC & Bayer NR): Remove all raw files."});
}

// One window per case (each loads its IQ file).
class GicBnrPageLoadFailure : public ::testing::TestWithParam<int>
{
};

TEST_P(GicBnrPageLoadFailure, EndsTheLoadWithItsLineOrBox)
{
    const LoadFailure c = loadFailures().at(size_t(GetParam()));
    {
        SCOPED_TRACE(c.label);
        PageRig rig(1);
        c.prepare(rig);
        rig.window->ui->btnLoadBNRRawFiles->click();
        // The load runs on a job, so log, boxes and table are read only once it has settled.
        rig.settle();
        EXPECT_EQ(rig.log(), c.bnrLog) << rig.log().join('\n').toStdString();
        EXPECT_EQ(rig.boxesAfterFolderDialog(), c.boxes);
        EXPECT_TRUE(rig.window->bnrIsoList.isEmpty());
        EXPECT_TRUE(rig.window->bnrRawFiles.isEmpty());
        EXPECT_EQ(rig.window->ui->tableBayerNRData->rowCount(), 0);
        EXPECT_TRUE(rig.window->ui->btnLoadBNRRawFiles->isEnabled());
    }
}

// The end of Range is exclusive and taken from the list, so a new failure case is run without a
// change here.
INSTANTIATE_TEST_SUITE_P(Cases, GicBnrPageLoadFailure, ::testing::Range(0, int(loadFailures().size())));

TEST(GicBnrPageLoad, NeedsAnIqFileAndKnowsHcgFolders)
{
    {
        PageRig rig(1);
        // The rig comes with its IQ file loaded, so the flag is cleared by hand to reach the
        // refusal.
        rig.window->iqDocument->iqLoaded = false;
        rig.window->ui->btnLoadBNRRawFiles->click();
        EXPECT_EQ(rig.log(), QStringList{"->INFO(GIC & Bayer NR): Please load IQ file at first."});
        EXPECT_TRUE(rig.boxes().isEmpty());
    }
    PageRig rig(2);
    for (const char *level : {"lowL", "highL"})
        for (const char *kind : {"single", "multiple"})
            rig.write(QStringLiteral("2x%1%2_64_48_10_0_100_hcg_1.raw").arg(level, kind), raw16(flatSamples(9)));
    rig.loadBnr();
    EXPECT_EQ(rig.window->bnrSensorMode, 1);
    EXPECT_EQ(rig.window->bnrIsoList, QVector<int>{100});
    EXPECT_TRUE(rig.window->gicIsoList.isEmpty()) << "platform 2's GIC ISOs come from the YNR page";
}
