// What the GIC & Bayer NR and YNR pages do alike, each with its own state and tag: Find ROI and
// the ROI map the window sends back, the delete button of any row, and the sensor mode of a load.
#include "pagetest.h"

#include "findroi.h"

#include <QFileInfo>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace noisepage;
using namespace noisefix;

namespace {

using Ui = Ui::CalibrationToolClass;

// One page: its controls and state, and the lines that differ between the two.
struct PageCase
{
    // Becomes the last part of the test name, so it has to be unique and made of letters, digits
    // or underscores.
    const char *label;
    QString tag;
    // Pointers to members let one test body reach either page's controls, as in w.ui->*p.load.
    QPushButton *Ui::*load;
    QPushButton *Ui::*findRoi;
    QTableWidget *Ui::*table;
    // These point into CalibrationCore but are applied to a CalibrationTool, which works because
    // the tool derives from it.
    QVector<int> CalibrationCore::*isos;
    QMap<int, QStringList> CalibrationCore::*sets;
    QMap<QString, QRectF> CalibrationCore::*rois;
    QMap<QString, QRectF> CalibrationCore::*otherRois; // the other page's
    // 1 after a load of hcg captures, 0 after lcg ones.
    int CalibrationTool::*sensorMode;
    QString findRoiStart;  // logged before the window opens
    QString unreadCapture; // a capture Find ROI cannot read; %1 its path
};

// Found by gtest through the argument's namespace; without it a failing case would be printed as
// raw bytes.
void PrintTo(const PageCase &p, std::ostream *os) { *os << p.label; }

// The values follow the field order of PageCase. The two entries name each other's ROI map as
// otherRois, so a mix-up of the pages shows in both directions.
const PageCase kPages[] = {
    {"GicBnr", "GIC & Bayer NR", &Ui::btnLoadBNRRawFiles, &Ui::btnBNRFindRoi, &Ui::tableBayerNRData,
     &CalibrationCore::bnrIsoList, &CalibrationCore::bnrRawFiles, &CalibrationCore::bnrRois, &CalibrationCore::ynrRois,
     &CalibrationTool::bnrSensorMode, "->INFO(GIC & Bayer NR): Start find roi.",
     "->ERROR(GIC & Bayer NR): Load raw file failed: %1"},
    {"Ynr", "YNR & MFNR", &Ui::btnLoadYNRRawFiles, &Ui::btnYNRFindRoi, &Ui::tableYNRData, &CalibrationCore::ynrIsoList,
     &CalibrationCore::ynrRawFiles, &CalibrationCore::ynrRois, &CalibrationCore::bnrRois, &CalibrationTool::ynrSensorMode,
     "->INFO(YNR & MFNR): Start find color chart.", "->ERROR(YNR & MFNR): %1 read failure."},
};

class NoisePages : public ::testing::TestWithParam<PageCase>
{
protected:
    // The page's Load Raw Files on the captures folder, run to its end.
    void load(PageRig &rig)
    {
        // The answer has to be queued before the click, because the click opens the folder dialog.
        rig.prompts().queueFileName(rig.captures);
        (rig.window->ui->*GetParam().load)->click();
        rig.settle();
    }
};

} // namespace

TEST_P(NoisePages, FindRoiReadsTheMultiFrameCapturesAndTheWindowsMapReplacesThePagesOnly)
{
    const PageCase &p = GetParam();
    PageRig rig(1);
    CalibrationTool &w = *rig.window;
    // Gain times 50 is the ISO, so the two sets are ISO 100 and 200.
    writeIsoSet(rig, "2");
    writeIsoSet(rig, "4");
    load(rig);
    ASSERT_EQ(w.*p.isos, (QVector<int>{100, 200})) << rig.log().join('\n').toStdString();
    const QStringList low = (w.*p.sets).value(100);
    const QStringList high = (w.*p.sets).value(200);
    // The capture goes after the load, so the page still lists it and Find ROI fails when it reads
    // the file.
    ASSERT_TRUE(QFile::remove(high.at(3)));
    w.*p.rois = {{"stale.raw", QRectF(1, 1, 1, 1)}};
    const QMap<QString, QRectF> other{{"other.raw", QRectF(5, 5, 5, 5)}};
    w.*p.otherRois = other;
    rig.clearLog();

    (w.ui->*p.findRoi)->click();
    // The read error comes before the start line: the captures are read first, then the start is
    // logged.
    EXPECT_EQ(rig.log(), (QStringList{p.unreadCapture.arg(high.at(3)), p.findRoiStart}));
    FindROI *finder = w.lastRoiFinder;
    ASSERT_NE(finder, nullptr);
    // Two sets give four multi-frame captures, less the removed one. Sorting matches the window's
    // list, which follows the name order of its map.
    QStringList multiFrame{QFileInfo(low.at(1)).fileName(), QFileInfo(low.at(3)).fileName(),
                           QFileInfo(high.at(1)).fileName()};
    multiFrame.sort();
    EXPECT_EQ(finder->names, multiFrame) << "paths 1 and 3 of every set that could be read, in name order";
    EXPECT_EQ(finder->bayer, 0);

    rig.clearLog();
    const QMap<QString, QRectF> found{{"a.raw", QRectF(2, 3, 4, 5)}, {"b.raw", QRectF(6, 7, 8, 9)}};
    // The signal is emitted in the window's place, so the names need not belong to loaded
    // captures.
    emit finder->signalSendROIInfo(found);
    EXPECT_EQ(w.*p.rois, found) << "the map replaces the page's, the stale entry goes";
    EXPECT_EQ(rig.log(), QStringList{"->Info(" + p.tag + "): Find ROI completed."});
    // The log is not cleared in between, so its second line belongs to this empty map: it logs the
    // failure and no further completion.
    emit finder->signalSendROIInfo({});
    EXPECT_TRUE((w.*p.rois).isEmpty());
    EXPECT_EQ(rig.log(), (QStringList{"->Info(" + p.tag + "): Find ROI completed.", "->Info(" + p.tag + "): Find ROI failure."}));
    EXPECT_EQ(w.*p.otherRois, other) << "the other page's ROIs stay";
    // The window is deleted during the pump, so `finder` must not be used after it; lastRoiFinder
    // turns null by itself.
    finder->close();
    pumpFor(20);
    EXPECT_TRUE(w.lastRoiFinder.isNull()) << "the window deletes itself when closed";
}

TEST_P(NoisePages, AnyRowsDeleteButtonEmptiesThePageAndLeavesTheOtherAndTheResults)
{
    const PageCase &p = GetParam();
    PageRig rig(1);
    CalibrationTool &w = *rig.window;
    writeIsoSet(rig, "2");
    load(rig);
    QTableWidget *table = w.ui->*p.table;
    // One row per file of the set.
    ASSERT_EQ(table->rowCount(), 4) << rig.log().join('\n').toStdString();
    w.*p.rois = {{"a.raw", QRectF(1, 2, 3, 4)}};
    const QMap<QString, QRectF> other{{"other.raw", QRectF(5, 5, 5, 5)}};
    w.*p.otherRois = other;
    // Both flags are set by hand, so that a delete which resets either of them is noticed.
    w.bnrCalibrated = w.ynrCalibrated = true;
    // Copied before the click, because the page's sets are empty afterwards.
    const QStringList files = (w.*p.sets).value(100);
    rig.clearLog();

    // Column 0 holds the delete button. Row 2 is neither the first nor the last, yet its button
    // empties the whole table. The button goes with its row, so `del` is not used after the click.
    auto *del = qobject_cast<QPushButton *>(table->cellWidget(2, 0));
    ASSERT_NE(del, nullptr);
    del->click();
    EXPECT_EQ(table->rowCount(), 0);
    EXPECT_TRUE((w.*p.isos).isEmpty());
    EXPECT_TRUE((w.*p.sets).isEmpty());
    EXPECT_TRUE((w.*p.rois).isEmpty());
    EXPECT_EQ(rig.log(), QStringList{"->INFO(" + p.tag + "): Remove all raw files."});
    EXPECT_EQ(w.*p.otherRois, other);
    EXPECT_TRUE(w.bnrCalibrated && w.ynrCalibrated) << "the results stay";
    for (const QString &f : files)
        EXPECT_TRUE(QFileInfo::exists(f)) << "no file is touched: " << f.toStdString();

    // The page loads again into the emptied table.
    load(rig);
    EXPECT_EQ(table->rowCount(), 4);
    EXPECT_EQ(w.*p.isos, QVector<int>{100});
}

// Loads an hcg folder first and an lcg folder second in the same window, so the 0 at the end has
// to replace a 1 rather than be the initial value.
TEST_P(NoisePages, AnHcgFolderSetsThePagesSensorModeAndALcgFolderClearsIt)
{
    const PageCase &p = GetParam();
    PageRig rig(2);
    CalibrationTool &w = *rig.window;
    for (const char *level : {"lowL", "highL"})
        for (const char *kind : {"single", "multiple"})
            rig.write(QStringLiteral("2x%1%2_64_48_10_0_100_hcg_1.raw").arg(level, kind), raw16(flatSamples(9)));
    load(rig);
    EXPECT_EQ(w.*p.sensorMode, 1) << rig.log().join('\n').toStdString();
    EXPECT_EQ(w.*p.isos, QVector<int>{100});

    // The table is emptied through the page's own button, then the hcg files are removed, so the
    // second load meets lcg names alone.
    qobject_cast<QPushButton *>((w.ui->*p.table)->cellWidget(0, 0))->click();
    for (const QString &name : filesIn(rig.captures))
        QFile::remove(rig.captures + "/" + name);
    for (const char *level : {"lowL", "highL"})
        for (const char *kind : {"single", "multiple"})
            rig.write(QStringLiteral("2x%1%2_64_48_10_0_100_lcg_1.raw").arg(level, kind), raw16(flatSamples(9)));
    load(rig);
    EXPECT_EQ(w.*p.sensorMode, 0) << rig.log().join('\n').toStdString();
}

// The label replaces the index in the test names, which end in /GicBnr and /Ynr.
INSTANTIATE_TEST_SUITE_P(Pages, NoisePages, ::testing::ValuesIn(kPages),
                         [](const ::testing::TestParamInfo<PageCase> &info) { return std::string(info.param.label); });
