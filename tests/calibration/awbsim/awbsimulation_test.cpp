// The AWB simulation window, offscreen with a scripted user: its form and rows, the statistics
// table and its handlers, the white-point map, loads and runs per generation, board dumps,
// Show Simulation with the CCM choice, pixel inspection and the preview save.
#include "awbsim_fixture.h"
#include "bayerfixtures.h"
#include "boarddumpwriters.h"

#include "calibration/awbsim/awbsimulation.h"
#include "calibration/awbsim/dialogccmselection.h"
#include "choicedialogs.h"
#include "prompts.h"
#include "ui_awbsimulation.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>

#include <opencv2/imgcodecs.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace awbsimtest;

namespace {

// A window of one generation in a fresh working folder (with "tmp"), its log collected.
struct Sim
{
    // The handler captures this, so a Sim must stay where it was built; the tests create it as a
    // local and pass it by reference.
    explicit Sim(int generation) : w(generation)
    {
        QObject::connect(&w, &AwbSimulation::signalSendDebugInfo, [this](const QString &line) { log << line; });
    }
    QString file(const QString &name) const { return QString::fromStdString(dir.path()) + "/" + name; }
    // Picks path in the Load dialog.
    void load(const QString &path)
    {
        // The answer has to be queued before the click, because the click opens the dialog and
        // runs the whole load before it returns.
        prompts.queueFileName(path);
        w.ui->LOAD_IMAGE->click();
    }
    // Guards the empty list, on which QStringList::last must not be called.
    QString lastLog() const { return log.isEmpty() ? QString() : log.last(); }

    // The order of these members matters. The folder exists before the window is built, so the
    // window starts with it as its working folder, and the log is destroyed after the window that
    // writes to it.
    TmpWorkDir dir;
    ScriptedPrompts prompts;
    QStringList log;
    AwbSimulation w;
};

const int kNoBlack[4] = {0, 0, 0, 0};

// 64 x 64 RGGB RAW, 16 bits, one colour (16-bit values).
QString writeRaw(const Sim &s, const QString &name, BayerColour colour)
{
    const QString path = s.file(name);
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value.
    EXPECT_TRUE(write_plain_raw16(path.toStdString(), bayer_flat(64, 64, 3, colour)));
    return path;
}

// Half of the 16-bit range: 512 x 64 = 32768, which shows as 32768 / 256 = 128 in an 8-bit
// picture.
const BayerColour kGrey{512 * 64, 512 * 64, 512 * 64};

// The grey records' two lights ("D65" claims grey, "A" does not), RAW options 64 x 64, 16 bits.
void feed(Sim &s)
{
    // The record goes to the setter of the window's own generation, because the window ignores a
    // record of the other kind. Black levels are all zero here, so the pixel values reach the
    // model unchanged unless a test sets other levels.
    if (s.w.isV21())
        s.w.setAwbParamV21(*grey_record_v21(), kNoBlack);
    else {
        BlcCalibData blc;
        std::memset(&blc, 0, sizeof blc);
        s.w.setAwbParamV32(*grey_record_v32(), blc);
    }
    s.w.setRawOptions(64, 64, 16, 3);
}

LscGainTables flatTables(uint16_t gain)
{
    LscGainTables t;
    // A fresh matrix is made for each channel; assigning one cv::Mat four times would make the
    // channels share their pixels. A gain of 1024 leaves a value as it is and 2048 doubles it.
    for (int c = 0; c < 4; ++c)
        t[c] = cv::Mat(17, 17, CV_16UC1, cv::Scalar(gain));
    return t;
}

void setTables(AwbSimulation &w, QMap<QString, LscGainTables> tables, int sector = 4)
{
    // A table of 17 x 17 points spans 16 sectors per direction. With sectors of 4 they cover 16 x
    // 4 = 64 pixels, the size of the test RAW; with 3 they cover 48 and do not fit.
    int sizes[16];
    std::fill(sizes, sizes + 16, sector);
    w.setLscParams(tables, sizes, sizes);
}

// A gamma curve that keeps the values (33 points, 128 apart).
std::vector<float> linearGamma()
{
    std::vector<float> g(33);
    // The last point would be 32 x 128 = 4096, one above the 12-bit range, so it is held at 4095.
    for (int i = 0; i < 33; ++i)
        g[size_t(i)] = float(std::min(i * 128, 4095));
    return g;
}

void setCcm(AwbSimulation &w, QMap<QString, cv::Mat> matrices)
{
    const std::vector<float> gamma = linearGamma();
    w.setCcmAndGamma(matrices, gamma.data(), int(gamma.size()));
}

QImage shownMap(const AwbSimulation &w)
{
    // A fixed pixel format lets the tests compare plain RGB colours, whatever format the pixmap
    // has on the platform.
    return w.ui->AWB_SIMULATION_IMG->pixmap(Qt::ReturnByValue).toImage().convertToFormat(QImage::Format_RGB888);
}

int gridRowOf(QGridLayout *grid, QWidget *widget)
{
    // A widget that is in no cell of this grid gives -1, so a row that was never placed differs
    // from the header's row 0.
    const int index = grid->indexOf(widget);
    if (index < 0)
        return -1;
    int row, column, rows, columns;
    grid->getItemPosition(index, &row, &column, &rows, &columns);
    return row;
}

std::unique_ptr<AwbCalibDataV21> namedRecordV21(const std::vector<const char *> &names)
{
    // Only the count and the names change; whatever else the grey record holds for its lights
    // stays. The names must not outnumber the record's light entries, as nothing here checks that.
    auto r = grey_record_v21();
    r->lightSourceNum = uint8_t(names.size());
    for (size_t i = 0; i < names.size(); ++i)
        copy_name(r->lightSourceName[i], names[i]);
    return r;
}

void pressOnMap(AwbSimulation &w, QPoint at, Qt::MouseButton button, QEvent::Type type = QEvent::MouseButtonPress)
{
    // The point is given in the label's coordinates but the event goes straight to the window, so
    // it is mapped through global coordinates first. Qt reports no changed button for a move, just
    // the held ones, hence NoButton there. sendEvent is synchronous, so a test can check the
    // result on its next line.
    const QPoint global = w.ui->AWB_SIMULATION_IMG->mapToGlobal(at);
    QMouseEvent event(type, w.mapFromGlobal(global), global, type == QEvent::MouseMove ? Qt::NoButton : button,
                      button, Qt::NoModifier);
    QApplication::sendEvent(&w, &event);
}

} // namespace

// ------------------------------------------------------------------ form, rows

TEST(AwbSimulationWindow, FormAndOnlineButtonPerGeneration)
{
    TmpWorkDir dir;
    // Generation 5 has no online image either, so the button follows the exact numbers 2 and 4 and
    // not a lower limit.
    for (int generation = 0; generation <= 5; ++generation) {
        AwbSimulation w(generation);
        EXPECT_EQ(w.windowTitle(), "AWB Simulation");
        EXPECT_EQ(w.minimumSize(), QSize(787, 649));
        EXPECT_EQ(w.ui->btnGetOnlineImage->text(), " Get Online Image");
        EXPECT_EQ(w.ui->btnGetOnlineImage->isEnabled(), generation == 2 || generation == 4) << generation;
        EXPECT_TRUE(w.ui->rbtnNormal->isChecked());
        EXPECT_FALSE(w.ui->STATS_RESULT_GROUP->isEnabled());
        EXPECT_EQ(w.workDir, QString::fromStdString(dir.path()));
        EXPECT_EQ(w.selectAllCheck->text(), "All");
        EXPECT_TRUE(w.selectAllCheck->isChecked());
        // Titles sit in row 0 of both grids, which is why the row of light i is i + 1 in the tests
        // below. A cell that holds no label reads as an empty string.
        auto header = [](QGridLayout *grid, int column) {
            auto *label = qobject_cast<QLabel *>(grid->itemAtPosition(0, column)->widget());
            return label ? label->text() : QString();
        };
        EXPECT_EQ(header(w.ui->STATS_RESULT_GRID_LAYOUT, 5), "Big prob");
        EXPECT_EQ(header(w.ui->YUV_RESULT_GRID_LAYOUT, 3), "Distance");
        EXPECT_EQ(gridRowOf(w.ui->STATS_RESULT_GRID_LAYOUT, w.statsLabel), 1); // no lights yet
    }
    // The button asks the page for the board's image.
    AwbSimulation w(2);
    // With no one answering the signal nothing else happens, so the count shows that one click
    // asks exactly once.
    int asked = 0;
    QObject::connect(&w, &AwbSimulation::signalGetAWBOnlineImage, [&] { ++asked; });
    w.ui->btnGetOnlineImage->click();
    EXPECT_EQ(asked, 1);
}

TEST(AwbSimulationWindow, RowBuildsFollowTheRecords)
{
    Sim s(1);
    QGridLayout *stats = s.w.ui->STATS_RESULT_GRID_LAYOUT;
    QGridLayout *track = s.w.ui->YUV_RESULT_GRID_LAYOUT;
    s.w.setAwbParamV21(*namedRecordV21({"D65", "A", "TL84"}), kNoBlack);
    ASSERT_EQ(s.w.rowCount, 3);
    // Gains are results and cannot be typed in a light's row, while its counts can. In the
    // Statistics row it is the other way round: gains can be typed there and the count total
    // cannot.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(gridRowOf(stats, s.w.lightChecks[i]), i + 1);
        EXPECT_EQ(gridRowOf(stats, s.w.bigProbEdits[i]), i + 1);
        EXPECT_EQ(gridRowOf(track, s.w.distanceEdits[i]), i + 1);
        EXPECT_TRUE(s.w.lightChecks[i]->isChecked());
        EXPECT_TRUE(s.w.rGainEdits[i]->isReadOnly());
        EXPECT_FALSE(s.w.wpNumberEdits[i]->isReadOnly());
    }
    EXPECT_EQ(s.w.trackLightLabels[2]->text(), "TL84");
    EXPECT_EQ(gridRowOf(stats, s.w.statsLabel), 4);
    EXPECT_EQ(s.w.statsLabel->text(), "Statistics");
    EXPECT_FALSE(s.w.statsRGainEdit->isReadOnly());
    EXPECT_TRUE(s.w.statsWpNumberEdit->isReadOnly());

    // Two lights: row 3 goes, one Statistics row in row 3.
    s.w.wpNumberEdits[0]->setText("7, 7");
    // The address is kept to show later that the row was reused and not rebuilt with equal
    // contents.
    QCheckBox *first = s.w.lightChecks[0];
    s.w.setAwbParamV21(*namedRecordV21({"D65", "CWF"}), kNoBlack);
    ASSERT_EQ(s.w.rowCount, 2);
    // The pointers of a removed row have to be cleared, or a later loop over the arrays would
    // touch deleted widgets.
    EXPECT_EQ(s.w.lightChecks[2], nullptr);
    EXPECT_EQ(s.w.distanceEdits[2], nullptr);
    EXPECT_EQ(stats->itemAtPosition(4, 0), nullptr);
    EXPECT_EQ(gridRowOf(stats, s.w.statsLabel), 3);
    // The grid alone would not show a leftover label that was taken out of the layout but still
    // belongs to the group. Searching the group's children finds it.
    int statisticsLabels = 0;
    for (QLabel *label : s.w.ui->STATS_RESULT_GROUP->findChildren<QLabel *>())
        statisticsLabels += label->text() == "Statistics";
    EXPECT_EQ(statisticsLabels, 1);
    // A kept row keeps its widgets and contents; a renamed light keeps its row.
    EXPECT_EQ(s.w.lightChecks[0], first);
    EXPECT_EQ(s.w.wpNumberEdits[0]->text(), "7, 7");
    EXPECT_EQ(s.w.lightChecks[1]->text(), "CWF");
    EXPECT_EQ(s.w.trackLightLabels[1]->text(), "CWF");
    // The same names again: the Statistics row comes back empty.
    s.w.statsRGainEdit->setText("1.000, 1.000");
    // Typed totals belong to the previous results, so setting a record clears them even when no
    // row changes.
    s.w.setAwbParamV21(*namedRecordV21({"D65", "CWF"}), kNoBlack);
    EXPECT_EQ(s.w.lightChecks[0], first);
    EXPECT_TRUE(s.w.statsRGainEdit->text().isEmpty());
}

// The record's count comes from outside, and the row arrays and the models have a fixed number of
// lights. 200 is cut to 14 for the first model and 40 to 13 for the second; a negative count gives
// no rows.
TEST(AwbSimulationWindow, LightCountsAreCappedToTheModels)
{
    Sim v21(0);
    auto record21 = grey_record_v21();
    record21->lightSourceNum = 200;
    v21.w.setAwbParamV21(*record21, kNoBlack);
    EXPECT_EQ(v21.w.rowCount, 14);

    Sim v32(4);
    auto record32 = grey_record_v32();
    BlcCalibData blc;
    std::memset(&blc, 0, sizeof blc);
    record32->lightSourceNum = 40;
    v32.w.setAwbParamV32(*record32, blc);
    EXPECT_EQ(v32.w.rowCount, 13);
    record32->lightSourceNum = -3;
    v32.w.setAwbParamV32(*record32, blc);
    EXPECT_EQ(v32.w.rowCount, 0);

    // Another generation builds nothing; neither does the other generation's record.
    Sim other(7);
    // Both setters are called, so neither may build rows for a generation it does not serve.
    other.w.setAwbParamV21(*grey_record_v21(), kNoBlack);
    other.w.setAwbParamV32(*grey_record_v32(), blc);
    EXPECT_EQ(other.w.rowCount, 0);
    Sim first(1);
    first.w.setAwbParamV32(*grey_record_v32(), blc);
    EXPECT_EQ(first.w.rowCount, 0);
}

// With no record there are no light rows, and the totals are sums over nothing. They must show
// zeros, not the result of a division by zero, and Show Simulation must still produce a picture of
// the RAW's full size.
TEST(AwbSimulationWindow, ALoadBeforeAnyRecord)
{
    Sim s(1);
    s.w.setRawOptions(64, 64, 16, 3);
    s.load(writeRaw(s, "D65_1.raw", kGrey));
    EXPECT_TRUE(s.w.trackingReady);
    EXPECT_EQ(s.w.statsWpNumberEdit->text(), "0, 0");
    EXPECT_EQ(s.w.statsNormalProbEdit->text(), "0.000");
    // No matrices were given, so the click asks for a choice; without this queued answer the
    // dialog would have none.
    s.prompts.queueDialogReject();
    s.w.ui->btnShowSimulation->click();
    EXPECT_EQ(s.w.resultImage.size(), cv::Size(64, 64));
}

// ------------------------------------------------------------------ statistics table

TEST(AwbSimulationWindow, StatsTableFromTheModelsResults)
{
    Sim s(1);
    s.w.setAwbParamV21(*grey_record_v21(), kNoBlack);
    // Points straight into the model's results, so the table can be tested with chosen numbers and
    // no image. The first index is the light, the second the range: 0 normal, 1 big. An entry
    // starts with the point count times 1024, then the R sum and the B sum.
    RawAwbLightStats(*stats)[2] = s.w.modelV21.results.lightStats;
    stats[0][0] = {1024, 1024 * 2, 1024, {}};
    stats[1][0] = {3072, 3072, 3072 * 3, {}};
    // Just under one whole point: 1023 / 1024 is cut to 0 in the count cell, yet the gain is taken
    // from the unrounded sums, 2046 / 1023 = 2.000.
    stats[0][1] = {1023, 2046, 1023, {}};
    stats[1][1] = {0, 0, 0, {}};
    s.w.updateStatsTable();
    EXPECT_EQ(s.w.wpNumberEdits[0]->text(), "1, 0");
    EXPECT_EQ(s.w.wpNumberEdits[1]->text(), "3, 0");
    // Shares follow the counts: 1 of 4 points is 0.250 and 3 of 4 is 0.750.
    EXPECT_EQ(s.w.normalProbEdits[0]->text(), "0.250");
    EXPECT_EQ(s.w.normalProbEdits[1]->text(), "0.750");
    EXPECT_EQ(s.w.rGainEdits[0]->text(), "2.000, 2.000");
    EXPECT_EQ(s.w.rGainEdits[1]->text(), "1.000, 0.000"); // no big-range points
    EXPECT_EQ(s.w.statsNormalProbEdit->text(), "1.000");
    EXPECT_EQ(s.w.statsRGainEdit->text().section(',', 0, 0), "1.250"); // 0.25 x 2 + 0.75 x 1
    EXPECT_EQ(s.w.statsBGainEdit->text().section(',', 0, 0), "2.500"); // 0.25 x 1 + 0.75 x 3
    // A big-range total of 0: shares "0.000", not "nan".
    EXPECT_EQ(s.w.bigProbEdits[0]->text(), "0.000");
    EXPECT_EQ(s.w.statsBigProbEdit->text(), "0.000");
    EXPECT_EQ(s.w.statsWpNumberEdit->text(), "4, 0");
    // 64-bit counts.
    stats[0][0].wpNum = int64_t(5000000000) * 1024;
    s.w.updateStatsTable();
    EXPECT_EQ(s.w.wpNumberEdits[0]->text(), "5000000000, 0");
    EXPECT_EQ(s.w.statsWpNumberEdit->text(), "5000000003, 0");
}

TEST(AwbSimulationWindow, EditedCellsRecomputeTheShares)
{
    Sim s(1);
    s.w.setAwbParamV21(*namedRecordV21({"D65", "A"}), kNoBlack);
    s.w.wpNumberEdits[0]->setText("30, 10");
    s.w.wpNumberEdits[1]->setText("10, 30");
    s.w.rGainEdits[0]->setText("1.000, 2.000");
    s.w.rGainEdits[1]->setText("2.000, 1.000");
    s.w.bGainEdits[0]->setText("1.000, 1.000");
    s.w.bGainEdits[1]->setText("1.000, 1.000");
    // setText does not send editingFinished, so the test sends it. One signal from any count cell
    // recomputes the shares of both rows, using the gains as they stand in the cells.
    emit s.w.wpNumberEdits[1]->editingFinished();
    EXPECT_EQ(s.w.normalProbEdits[0]->text(), "0.750");
    EXPECT_EQ(s.w.normalProbEdits[1]->text(), "0.250");
    // The big range is worked out on its own: 10 of 40 points is 0.250. Its R gain is 0.25 x 2 +
    // 0.75 x 1 = 1.250, equal to the normal one by choice of the numbers.
    EXPECT_EQ(s.w.bigProbEdits[0]->text(), "0.250");
    EXPECT_EQ(s.w.statsWpNumberEdit->text(), "40, 40");
    EXPECT_EQ(s.w.statsRGainEdit->text(), "1.250, 1.250");
    EXPECT_EQ(s.w.statsNormalProbEdit->text(), "1.000");
    EXPECT_EQ(s.w.wpNumberEdits[0]->text(), "30, 10"); // counts are not rewritten

    // A normal share typed above 1 is held at 1; the big parts of the totals stay.
    s.w.normalProbEdits[1]->setText("2");
    emit s.w.normalProbEdits[1]->editingFinished();
    EXPECT_EQ(s.w.normalProbEdits[1]->text(), "1.000");
    EXPECT_EQ(s.w.normalProbEdits[0]->text(), "0.000");
    EXPECT_EQ(s.w.statsRGainEdit->text(), "2.000, 1.250");
    EXPECT_EQ(s.w.bigProbEdits[0]->text(), "0.250");

    // A big share of 0.5 on row 0: row 1 takes the rest.
    s.w.bigProbEdits[0]->setText("0.5");
    emit s.w.bigProbEdits[0]->editingFinished();
    EXPECT_EQ(s.w.bigProbEdits[0]->text(), "0.500");
    EXPECT_EQ(s.w.bigProbEdits[1]->text(), "0.500");
    EXPECT_EQ(s.w.statsRGainEdit->text(), "2.000, 1.500");
    EXPECT_EQ(s.w.statsBigProbEdit->text(), "1.000");
}

// ------------------------------------------------------------------ loads, map, runs

TEST(AwbSimulationWindow, RawLoadRunsTheFirstModelAndPaintsTheMap)
{
    // One load does everything the user sees: it reads the RAW, takes the light name from the text
    // before the first underscore, runs the model, fills the table and paints the map.
    Sim s(1);
    feed(s);
    const QString path = writeRaw(s, "D65_1.raw", kGrey);
    s.load(path);
    // The whole log is compared, so an added or reordered line fails here.
    EXPECT_EQ(s.log, (QStringList{"->INFO(AWB): Load D65_1.raw successfully.",
                                  "->INFO(AWB): BlcValue(12bit)= 0 ,0 ,0 ,0 "}));
    EXPECT_EQ(s.w.workDir, QString::fromStdString(s.dir.path()));
    EXPECT_EQ(s.w.imageKind, kAwbSimKindRaw);
    EXPECT_EQ(s.w.lightName, "D65");
    EXPECT_TRUE(s.w.trackingReady);
    EXPECT_TRUE(s.w.ui->STATS_RESULT_GROUP->isEnabled());
    EXPECT_EQ(s.w.modelV21.image.bitDepth, 16);
    EXPECT_EQ(s.w.normalProbEdits[0]->text(), "1.000");
    EXPECT_EQ(s.w.wpNumberEdits[1]->text(), "0, 0");
    EXPECT_EQ(s.w.rGainEdits[0]->text(), "1.000, 1.000");
    EXPECT_EQ(s.w.ui->tabWidget->currentIndex(), 0);

    // Light 0 claims every point: red over the map; unchecked, the plain preview.
    QImage map = shownMap(s.w);
    // The map has one pixel per 4 x 4 block of the RAW: 64 / 4 = 16.
    ASSERT_EQ(map.size(), QSize(16, 16));
    EXPECT_EQ(map.pixelColor(5, 5), QColor(255, 0, 0));
    s.w.lightChecks[0]->click();
    EXPECT_EQ(shownMap(s.w).pixelColor(5, 5), QColor(128, 128, 128));
    // The big range is painted with the same check boxes, so light 0 stays hidden after the
    // switch. The range remains on big for the rest of this test.
    s.w.ui->rbtnBig->click();
    EXPECT_EQ(shownMap(s.w).pixelColor(5, 5), QColor(128, 128, 128));
    // "All" checks every light again and repaints.
    s.w.selectAllCheck->click(); // off
    s.w.selectAllCheck->click(); // on
    EXPECT_TRUE(s.w.lightChecks[0]->isChecked() && s.w.lightChecks[1]->isChecked());
    EXPECT_EQ(shownMap(s.w).pixelColor(5, 5), QColor(255, 0, 0));

    // Both lights claiming a point: white.
    auto both = grey_record_v21();
    // Light 1 gets light 0's region and so claims the same points. Setting the record is followed
    // by a Run on the RAW still held; no new load is needed.
    std::memcpy(&both->uvRegion[1], &both->uvRegion[0], sizeof both->uvRegion[0]);
    s.w.setAwbParamV21(*both, kNoBlack);
    s.w.ui->RUN_SIMULATOR->click();
    EXPECT_EQ(shownMap(s.w).pixelColor(5, 5), QColor(255, 255, 255));
}

TEST(AwbSimulationWindow, AdditionalRangeWhitensOnlyWithALightChecked)
{
    Sim s(0);
    feed(s);
    auto record = grey_record_v21();
    // This range belongs to no light, which is why its points are painted white and not in a
    // light's colour. It has to be in the record before the load, because the load runs the model.
    AwbExtraWpRangeV21 &range = record->extraWpRange[0];
    range.mode = 3;
    range.region[0] = 0;
    range.region[1] = 1000;
    range.region[2] = 1000;
    range.region[3] = 0;
    s.w.setAwbParamV21(*record, kNoBlack);
    s.load(writeRaw(s, "A_1.raw", kGrey));
    s.w.ui->rbtnExtra->click();
    EXPECT_EQ(shownMap(s.w).pixelColor(3, 3), QColor(255, 255, 255));
    // "All" is on at the start, so a single click clears every light. The range itself is
    // unchanged and still selected, yet its paint goes too.
    s.w.selectAllCheck->click(); // no light checked
    EXPECT_EQ(shownMap(s.w).pixelColor(3, 3), QColor(128, 128, 128));
}

TEST(AwbSimulationWindow, V32LoadTakesNameIsoBlackLevelLscAndOtp)
{
    struct Row
    {
        const char *name;
        bool accepted;
        int black; // expected 12-bit level of R
    };
    // Blc0 R: 64 at ISO 50, 80 at ISO 200 and above.
    const Row rows[] = {
        {"vxisp_cam_D65_a_b_c_1x_d.raw", true, 64},
        {"vxisp_cam_D65_a_b_c_0.5x_d.raw", false, 0},
        {"vxisp_cam_D65_a_b_c_4_d.raw", true, 80},
        {"vxisp_cam_D65_a_b_c.raw", false, 0},
        {"D65_plain.raw", true, 60},
    };
    for (const Row &row : rows) {
        Sim s(3);
        feed(s);
        BlcCalibData blc;
        std::memset(&blc, 0, sizeof blc);
        // Thirteen columns are filled so that a lookup by ISO finds rising, then constant values.
        // From the second column on the R level is 80.
        blc.Blc0.enable = 1;
        for (int i = 0; i < 13; ++i) {
            blc.Blc0.iso[i] = float(50 << std::min(i, 2)); // 50, 100, 200, 200, ...
            blc.Blc0.r[i] = i == 0 ? 64.0f : 80.0f;
            blc.Blc0.gr[i] = blc.Blc0.gb[i] = i == 0 ? 65.0f : 80.0f;
            blc.Blc0.b[i] = 64.0f;
        }
        // Applies to the plain name alone: 64 - 4 = 60. The names with a gain expect 64 and 80,
        // without this offset.
        blc.Blc1.r[0] = -4.0f; // first ISO column only: 60 for R
        s.w.setAwbParamV32(*grey_record_v32(), blc);
        s.load(writeRaw(s, row.name, kGrey));
        SCOPED_TRACE(row.name);
        ASSERT_GE(s.log.size(), 2);
        // The file itself has been read before its name is parsed, so a refused name leaves both
        // the success line and the error.
        EXPECT_EQ(s.log[0], "->INFO(AWB): Raw Image loaded successfully.");
        EXPECT_EQ(s.w.lightName, "D65");
        if (!row.accepted) {
            EXPECT_EQ(s.lastLog(), "->ERROR(AWB): filename parsing error");
            EXPECT_FALSE(s.w.trackingReady);
            // A refused name also releases the RAW, which keeps Run from using pixels whose black
            // level was never settled.
            EXPECT_TRUE(s.w.rawImage.empty());
            s.log.clear();
            s.w.ui->RUN_SIMULATOR->click(); // nothing to run
            EXPECT_TRUE(s.log.isEmpty());
            EXPECT_FALSE(s.w.trackingReady);
            continue;
        }
        // Levels are 12-bit numbers and the pixels 16-bit, so they are scaled by 16: 64 becomes
        // 1024, and the grey 32768 drops to 31744.
        EXPECT_EQ(s.w.blcValues[0], row.black * 16);
        EXPECT_EQ(s.log.filter(QString("->INFO(AWB): BlcValue(12bit)= %1 ,").arg(row.black)).size(), 1);
        EXPECT_EQ(s.w.rawImage.at<uint16_t>(0, 0), 512 * 64 - row.black * 16); // R of RGGB
        EXPECT_TRUE(s.w.trackingReady);
    }

    // The BLC line from levels 1024, 1040, 1040, 1024; LSC by name; OTP keeps Gb.
    Sim s(3);
    feed(s);
    BlcCalibData blc;
    std::memset(&blc, 0, sizeof blc);
    // Blc0 is not enabled here and its levels still count, because a plain name reads the first
    // column as it stands.
    blc.Blc0.r[0] = 64;
    blc.Blc0.gr[0] = 65;
    blc.Blc0.gb[0] = 65;
    blc.Blc0.b[0] = 64;
    s.w.setAwbParamV32(*grey_record_v32(), blc);
    setTables(s.w, {{"D65", flatTables(1024)}});
    // The three gains go to R, Gr and B. With lens shading gains of 1024, which change nothing,
    // the pixels below show the black level and these gains alone.
    s.w.setOtpAwbGain(true, 4.0f, 0.5f, 0.25f);
    s.load(writeRaw(s, "D65_1.raw", {20000, 20000, 20000}));
    // The first two lines belong to the load itself. The order shown after them is the order of
    // the work: black level, then lens shading; the chosen tables are reported by their corner
    // values.
    EXPECT_EQ(s.log.mid(2), (QStringList{"->INFO(AWB): BlcValue(12bit)= 64 ,65 ,65 ,64 ",
                                         "->INFO(AWB):  Use LSC : D65", "->INFO(AWB): R:1024 ,1024 ,1024 ,1024",
                                         "->INFO(AWB): Gr:1024 ,1024 ,1024 ,1024",
                                         "->INFO(AWB): Gb:1024 ,1024 ,1024 ,1024",
                                         "->INFO(AWB): B:1024 ,1024 ,1024 ,1024"}));
    // RGGB: (0,0) R, (0,1) Gr, (1,0) Gb, (1,1) B.
    EXPECT_EQ(s.w.rawImage.at<uint16_t>(0, 0), 65535);               // (20000 - 1024) x 4, capped
    EXPECT_EQ(s.w.rawImage.at<uint16_t>(0, 1), (20000 - 1040) / 2);  // x 0.5
    EXPECT_EQ(s.w.rawImage.at<uint16_t>(1, 0), 20000 - 1040);        // Gb kept
    EXPECT_EQ(s.w.rawImage.at<uint16_t>(1, 1), (20000 - 1024) / 4);
}

TEST(AwbSimulationWindow, LensShadingChoices)
{
    struct Row
    {
        const char *what;
        int generation;
        bool bypassFlag;
        int dialogRow; // -2: no dialog expected; -1: rejected
        int sector;    // sector size (4 fits 64 x 64)
        QStringList lines; // after the BLC line
        bool loaded;
    };
    // TL84 has no table of its own, so the dialog opens unless the record says bypass. QMap keeps
    // its keys sorted, which puts A on row 0 and D65 on row 1. A rejected dialog loads the RAW
    // without correction, but tables that do not fit make the load fail.
    const Row rows[] = {
        {"V32 bypass flag", 3, true, -2, 4, {"->INFO(AWB): LSC bypass."}, true},
        {"V21 bypass flag, silent", 1, true, -2, 4, {}, true},
        {"dialog rejected", 3, false, -1, 4, {"->WARNING(AWB): TL84 LSC bypass."}, true},
        {"dialog picks A", 1, false, 0, 4,
         {"->INFO(AWB): TL84 use A LSC parameter.", "->INFO(AWB): R:2048 ,2048 ,2048 ,2048",
          "->INFO(AWB): Gr:2048 ,2048 ,2048 ,2048", "->INFO(AWB): Gb:2048 ,2048 ,2048 ,2048",
          "->INFO(AWB): B:2048 ,2048 ,2048 ,2048"},
         true},
        {"tables do not fit", 3, false, 0, 3,
         {"->INFO(AWB): TL84 use A LSC parameter.", "->ERROR(AWB): TL84 LSC tables do not fit the RAW."},
         false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        Sim s(row.generation);
        feed(s);
        if (row.generation <= 1) {
            // Replaces the record from feed, so that the bypass flag is in place before the load
            // reads it.
            auto record = grey_record_v21();
            record->lscBypassEnable = row.bypassFlag;
            s.w.setAwbParamV21(*record, kNoBlack);
        } else {
            auto record = grey_record_v32();
            record->lscBypassEnable = row.bypassFlag;
            BlcCalibData blc;
            std::memset(&blc, 0, sizeof blc);
            s.w.setAwbParamV32(*record, blc);
        }
        setTables(s.w, {{"A", flatTables(2048)}, {"D65", flatTables(1024)}}, row.sector);
        if (row.dialogRow == -1)
            s.prompts.queueDialogReject();
        else if (row.dialogRow >= 0)
            s.prompts.queueDialogFill([&row](QDialog *dialog) {
                dialog->findChild<QComboBox *>()->setCurrentIndex(row.dialogRow);
            });
        s.load(writeRaw(s, "TL84_1.raw", {10000, 10000, 10000}));
        int dialogs = 0;
        // Counted by kind, because file dialogs are recorded in the same list.
        for (const auto &shown : s.prompts.shown())
            dialogs += shown.kind == "dialog";
        EXPECT_EQ(dialogs, row.dialogRow == -2 ? 0 : 1);
        // The number of lines before the black level line differs between the generations, so the
        // comparison starts from that line and not from a fixed index.
        const int blcLine = s.log.indexOf(QRegExp("->INFO\\(AWB\\): BlcValue.*"));
        ASSERT_GE(blcLine, 0);
        EXPECT_EQ(s.log.mid(blcLine + 1), row.lines);
        EXPECT_EQ(s.w.trackingReady, row.loaded);
        EXPECT_EQ(s.w.rawImage.empty(), !row.loaded);
        // The gain of 2048 / 1024 = 2 turns 10000 into 20000, with a black level of 0.
        if (row.dialogRow == 0 && row.loaded)
            EXPECT_EQ(s.w.rawImage.at<uint16_t>(10, 10), 20000); // gain 2
    }
}

TEST(AwbSimulationWindow, CancelReadFailureAndOtherExtensions)
{
    Sim s(3);
    feed(s);
    // An empty file name is what a cancelled dialog returns. It must leave the working folder as
    // it was.
    s.load(QString());
    EXPECT_EQ(s.log, QStringList{"->ERROR: No load image."});
    EXPECT_EQ(s.w.workDir, QString::fromStdString(s.dir.path()));

    // A good load, then a file of another kind: refused, the results stay.
    s.load(writeRaw(s, "D65_1.raw", kGrey));
    ASSERT_TRUE(s.w.trackingReady);
    s.log.clear();
    // The extension is judged before anything held is touched, so the earlier RAW and its kind
    // survive. Compare the unreadable RAW below, which has the right extension and costs the held
    // image.
    const QString bmp = s.file("picture.bmp");
    s.load(bmp);
    EXPECT_EQ(s.log, QStringList{"->ERROR(AWB): Can not load raw " + bmp});
    EXPECT_EQ(s.w.imageKind, kAwbSimKindRaw);
    EXPECT_FALSE(s.w.rawImage.empty());

    // A RAW that cannot be read: released, so Run has nothing to run.
    s.log.clear();
    const QString missing = s.file("gone_1.raw");
    s.load(missing);
    EXPECT_EQ(s.log, QStringList{"->ERROR(AWB): Can not load raw " + missing});
    EXPECT_TRUE(s.w.rawImage.empty());
    s.log.clear();
    s.w.ui->RUN_SIMULATOR->click();
    EXPECT_TRUE(s.log.isEmpty());

}

TEST(AwbSimulationWindow, FirstVersionLoadsAnyNameAsRaw)
{
    Sim first(0);
    // This generation has its own wording for a cancelled load, without the "image kind" of the
    // later ones.
    feed(first);
    first.load(QString());
    EXPECT_EQ(first.log, QStringList{"->ERROR: No load raw image."});
    // Any extension is a RAW here; "vxisp" with two fields: no light name.
    first.log.clear();
    const QString odd = writeRaw(first, "vxisp_cam.bmp", kGrey);
    first.load(odd);
    EXPECT_EQ(first.log.first(), "->INFO(AWB): Load vxisp_cam.bmp successfully.");
    // Later generations refuse such a name; here the load goes on with an empty light name and the
    // results are still computed.
    EXPECT_EQ(first.w.lightName, QString());
    EXPECT_TRUE(first.w.trackingReady) << first.log.join('\n').toStdString();
}

TEST(AwbSimulationWindow, AWindowOutsideTheRawIsRefused)
{
    for (int generation : {1, 3}) {
        Sim s(generation);
        feed(s);
        if (generation == 1) {
            auto record = grey_record_v21();
            record->resolutionNum = 1;
            copy_name(record->resolutionName[0], "64x64");
            // The window starts at column 32 and is 64 wide, so it ends at 96, beyond the 64
            // columns of the RAW.
            const uint16_t window[4] = {32, 0, 64, 64};
            std::memcpy(record->mainWindow[0], window, sizeof window);
            s.w.setAwbParamV21(*record, kNoBlack);
        } else {
            auto record = grey_record_v32();
            copy_name(record->resolutionName, "64x64");
            // This record keeps its window as float and the other as uint16_t. memcpy copies bytes
            // without converting, so the local array must have the same element type as the field.
            const float window[4] = {32, 0, 64, 64};
            std::memcpy(record->mainWindow, window, sizeof window);
            BlcCalibData blc;
            std::memset(&blc, 0, sizeof blc);
            s.w.setAwbParamV32(*record, blc);
        }
        s.load(writeRaw(s, "D65_1.raw", kGrey));
        EXPECT_EQ(s.lastLog(), kAwbSimWindowRefusedLine);
        EXPECT_FALSE(s.w.trackingReady);
        EXPECT_FALSE(s.w.ui->STATS_RESULT_GROUP->isEnabled());
        // Unlike a failed read, a refused window keeps the RAW. Run therefore tries again and
        // reports the same line, where it would otherwise stay silent.
        s.log.clear();
        s.w.ui->RUN_SIMULATOR->click();
        EXPECT_EQ(s.log, QStringList{kAwbSimWindowRefusedLine});
        EXPECT_FALSE(s.w.trackingReady);
        // With no results there is nothing to inspect, and the position keeps its starting text.
        pressOnMap(s.w, QPoint(1, 1), Qt::LeftButton);
        EXPECT_EQ(s.w.ui->TRACK_POINT_POS->text(), "0,0");
    }
}

TEST(AwbSimulationWindow, RunByGenerationAndKind)
{
    // Before any load nothing runs, in every generation.
    for (int generation = 0; generation <= 4; ++generation) {
        Sim s(generation);
        feed(s);
        s.w.ui->RUN_SIMULATOR->click();
        EXPECT_TRUE(s.log.isEmpty());
        EXPECT_FALSE(s.w.trackingReady);
        EXPECT_FALSE(s.w.ui->STATS_RESULT_GROUP->isEnabled());
    }

    // Generation 2 runs a dump again (with its measurement dump); generation 3 runs the held RAW.
    const std::vector<uint32_t> words(16 * 16, pack_dump_word(2048, 2048, 2048));
    for (int generation : {2, 3}) {
        SCOPED_TRACE(generation);
        Sim s(generation);
        feed(s);
        const QString dump = s.file("awb_rgb_w64_h64_ds0_0.dat2");
        ASSERT_TRUE(write_dump_dat2(dump.toStdString(), words));
        s.load(dump);
        EXPECT_TRUE(s.log.isEmpty()) << s.log.join('\n').toStdString();
        EXPECT_EQ(s.w.imageKind, kAwbSimKindDat2);
        EXPECT_EQ(s.w.dumpImage.size(), cv::Size(16, 16));
        EXPECT_TRUE(s.w.trackingReady);
        EXPECT_NE(s.w.wpNumberEdits[0]->text(), "0, 0");
        EXPECT_EQ(s.w.wpNumberEdits[1]->text(), "0, 0");
        // The file grows with a run that measures, so comparing its size before and after Run
        // shows whether the dump was really processed again.
        const size_t measured = read_file("tmp/MeasureResult.txt").size();
        // Moving to the second tab first makes the effect of Run visible: it returns to tab 0 when
        // something ran and stays when nothing did.
        s.w.ui->tabWidget->setCurrentIndex(1);
        s.w.ui->RUN_SIMULATOR->click();
        if (generation == 2) {
            EXPECT_GT(read_file("tmp/MeasureResult.txt").size(), measured);
            EXPECT_TRUE(s.w.trackingReady);
            EXPECT_EQ(s.w.ui->tabWidget->currentIndex(), 0);
            // A short dump is refused and released: Run then has nothing to run.
            const QString shortDump = s.file("awb_rgb_w64_h64_ds0_1.dat2");
            // One word short is enough for a refusal, so the size must match the name exactly from
            // below.
            const std::vector<uint32_t> fewer(words.begin(), words.end() - 1);
            ASSERT_TRUE(write_dump_dat2(shortDump.toStdString(), fewer));
            s.log.clear();
            s.load(shortDump);
            EXPECT_EQ(s.log, QStringList{"->ERROR(AWB): Can not load rgb " + shortDump});
            EXPECT_TRUE(s.w.dumpImage.empty());
            s.log.clear();
            s.w.ui->tabWidget->setCurrentIndex(1);
            s.w.ui->RUN_SIMULATOR->click();
            EXPECT_TRUE(s.log.isEmpty());
            EXPECT_EQ(s.w.ui->tabWidget->currentIndex(), 1);
        } else {
            EXPECT_EQ(s.w.ui->tabWidget->currentIndex(), 1); // no RAW held: nothing ran
            // Green differs from the grey dump, so the preview tells which image was run. Loading
            // the dump afterwards replaces the results but not the held RAW.
            s.load(writeRaw(s, "D65_1.raw", {512 * 64, 600 * 64, 512 * 64}));
            s.load(dump);
            // A value no load would leave. Run has to describe the RAW again before it starts;
            // otherwise the model would go on with the description left by the dump.
            s.w.modelV32.image.width = 7; // the dump's description
            s.w.ui->RUN_SIMULATOR->click();
            EXPECT_EQ(s.w.modelV32.image.width, 64);
            EXPECT_EQ(s.w.ui->tabWidget->currentIndex(), 0);
            // 600 x 64 = 38400, and 38400 / 256 = 150; the dump would have given 128.
            EXPECT_EQ(s.w.modelV32.previewImage.at<cv::Vec3b>(0, 0)[1], 150); // the RAW's green
        }
    }
}

TEST(AwbSimulationWindow, OnlineImages)
{
    const std::vector<uint32_t> words(16 * 16, pack_dump_word(2048, 2048, 2048));
    struct Row
    {
        int generation;
        const char *name;
        bool write;
        const char *line; // "" none; "%1" the path
        bool refreshed;
    };
    // The slot serves generation 3 although the button is disabled there, while generation 0 gets
    // a warning. Contents are valid wherever a file is written, so the refusals come from the
    // extension, the missing file or the width "12ab", which gives no usable window.
    const Row rows[] = {
        {4, "awb_rgb_w64_h64_ds0_0.dat", true, "", true},
        {3, "awb_rgb_w64_h64_ds0_0.dat2", true, "", true},
        {4, "awb_rgb_w64_h64_ds0_0.raw", true, "->ERROR(AWB): Can not load rgb %1", false},
        {4, "missing_w64_h64_ds0_0.dat2", false, "->ERROR(AWB): Can not load rgb %1", false},
        {4, "awb_rgb_w12ab_h64_ds0_0.dat2", true, kAwbSimWindowRefusedLine, false},
        {0, "awb_rgb_w64_h64_ds0_0.dat2", true, "->WARNING(AWB): online images need a V32 platform.", false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Sim s(row.generation);
        feed(s);
        // The board's file lands in the working folder under its own name.
        if (row.write) {
            const std::string name = row.name;
            // The last four characters of a ".dat2" name are "dat2", so this test separates the
            // two formats without mixing them up.
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dat") == 0)
                ASSERT_TRUE(write_dump_dat(name, words));
            else
                ASSERT_TRUE(write_dump_dat2(name, words));
        }
        // An online image is shown without changing tabs, unlike Run, so the second tab must still
        // be in front afterwards.
        s.w.ui->tabWidget->setCurrentIndex(1);
        s.w.slotOpenAWBOnlineImage(row.name);
        // A text without "%1" comes back from arg unchanged, which covers the empty line and the
        // fixed messages.
        const QString line = QString(row.line).arg(row.name);
        EXPECT_EQ(s.log, line.isEmpty() ? QStringList() : QStringList{line});
        EXPECT_EQ(s.w.trackingReady, row.refreshed);
        EXPECT_EQ(s.w.ui->STATS_RESULT_GROUP->isEnabled(), row.refreshed);
        EXPECT_EQ(s.w.ui->tabWidget->currentIndex(), 1);
        if (row.refreshed) {
            EXPECT_EQ(shownMap(s.w).pixelColor(0, 0), QColor(255, 0, 0));
            EXPECT_EQ(s.w.wpNumberEdits[1]->text(), "0, 0");
        }
    }
}

// ------------------------------------------------------------------ Show Simulation

TEST(AwbSimulationWindow, ShowSimulationWithTheLightsCcm)
{
    Sim s(1);
    feed(s);
    // A's matrix is all zeros and would turn the picture black, so a grey result proves that D65's
    // identity matrix was picked by the light name.
    setCcm(s.w, {{"D65", cv::Mat::eye(3, 3, CV_32F)}, {"A", cv::Mat::zeros(3, 3, CV_32F)}});
    s.w.ui->btnShowSimulation->click(); // no image yet
    EXPECT_TRUE(s.log.isEmpty());
    EXPECT_TRUE(s.w.resultImage.empty());

    s.load(writeRaw(s, "D65_1.raw", kGrey));
    s.log.clear();
    s.w.ui->btnShowSimulation->click();
    EXPECT_EQ(s.log, (QStringList{"->INFO(AWB):  Use CCM : D65", "->INFO(AWB): ccmMatrix:1.0000,0.0000 ,0.0000"}));
    // The name matched, so no choice may be asked for.
    for (const auto &shown : s.prompts.shown())
        EXPECT_NE(shown.kind, "dialog");
    EXPECT_EQ(s.w.ui->tabWidget->currentIndex(), 1);
    ASSERT_EQ(s.w.resultImage.size(), cv::Size(64, 64));
    EXPECT_EQ(s.w.resultImage.type(), CV_8UC3);
    // OpenCV stores colours as B, G, R, so index 2 is red. One step of tolerance allows for
    // rounding through gains, matrix and gamma.
    EXPECT_NEAR(s.w.resultImage.at<cv::Vec3b>(20, 20)[2], 128, 1);
    const QImage shown = s.w.ui->AWB_SIMULATION_IMG_2->pixmap(Qt::ReturnByValue).toImage();
    EXPECT_EQ(shown.size(), QSize(64, 64));

    // The gains come from the Statistics cells: "abc" is gain 0 for red.
    s.w.statsRGainEdit->setText("abc");
    s.w.ui->btnShowSimulation->click();
    EXPECT_EQ(s.w.resultImage.at<cv::Vec3b>(20, 20)[2], 0);
    EXPECT_NEAR(s.w.resultImage.at<cv::Vec3b>(20, 20)[1], 128, 1);
}

TEST(AwbSimulationWindow, ShowSimulationAsksForACcm)
{
    struct Row
    {
        const char *what;
        bool emptyMap;
        int answer; // 0..: OK on that row; -1: reject; -2: bypass button
        QString line;
        int expectedRed; // of the grey picture
    };
    // Rows of the dialog follow the sorted names: 0 is A with zeros, which blackens the picture,
    // and 1 is D65 with the identity. Every form of bypass keeps the grey, and the dialog opens
    // even when there is no matrix to offer.
    const Row rows[] = {
        {"OK on the second light", false, 1, "->INFO(AWB): TL84 use D65 CCM parameter.", 128},
        {"OK on the first light", false, 0, "->INFO(AWB): TL84 use A CCM parameter.", 0},
        {"bypass", false, -2, "->WARNING(AWB): TL84 CCM bypass.", 128},
        {"closed", false, -1, "->WARNING(AWB): TL84 CCM bypass.", 128},
        {"no matrices", true, 0, "->WARNING(AWB): TL84 CCM bypass.", 128},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        Sim s(3);
        feed(s);
        if (row.emptyMap)
            setCcm(s.w, {});
        else
            setCcm(s.w, {{"D65", cv::Mat::eye(3, 3, CV_32F)}, {"A", cv::Mat::zeros(3, 3, CV_32F)}});
        s.load(writeRaw(s, "TL84_1.raw", kGrey));
        // Gains of 1 leave the matrix as the one thing that can change the grey.
        s.w.statsRGainEdit->setText("1.000, 1.000");
        s.w.statsBGainEdit->setText("1.000, 1.000");
        // Forgets the Load dialog, so that the count below covers Show Simulation alone.
        s.prompts.clear();
        if (row.answer == -1) {
            s.prompts.queueDialogReject();
        } else {
            const int answer = row.answer;
            s.prompts.queueDialogFill([answer](QDialog *dialog) {
                if (answer == -2) {
                    dialog->findChild<QPushButton *>("btnBypass")->click();
                    dialog->findChild<QPushButton *>("btnOK")->setEnabled(false);
                } else {
                    dialog->findChild<QComboBox *>()->setCurrentIndex(answer);
                }
            });
        }
        s.log.clear();
        s.w.ui->btnShowSimulation->click();
        ASSERT_EQ(s.prompts.shown().size(), 1);
        EXPECT_EQ(s.prompts.shown()[0].title, "CCM Parameter Selection");
        ASSERT_FALSE(s.log.isEmpty());
        EXPECT_EQ(s.log.first(), row.line);
        EXPECT_NEAR(s.w.resultImage.at<cv::Vec3b>(20, 20)[2], row.expectedRed, 1);
    }
}

TEST(AwbSimulationWindow, ShowSimulationOfADump)
{
    Sim s(4);
    feed(s);
    // "x" matches no light name, so the dialog opens and the queued rejection ends in a bypass.
    setCcm(s.w, {{"x", cv::Mat::eye(3, 3, CV_32F)}});
    const std::vector<uint32_t> words(16 * 16, pack_dump_word(2048, 1024, 2048));
    // The relative names work because Sim has made its folder the working folder.
    ASSERT_TRUE(write_dump_dat2("awb_rgb_w64_h64_ds0_0.dat2", words));
    s.w.slotOpenAWBOnlineImage("awb_rgb_w64_h64_ds0_0.dat2");
    // A single number without the big part is accepted as the normal gain.
    s.w.statsRGainEdit->setText("1.0");
    s.w.statsBGainEdit->setText("1.0");
    s.prompts.queueDialogReject();
    s.w.ui->btnShowSimulation->click();
    // A dump has no full-size image behind it, so the picture has the dump's own 16 x 16 size.
    ASSERT_EQ(s.w.resultImage.size(), cv::Size(16, 16));
    // 2048 / 16 = 128 and 1024 / 16 = 64 in 8 bits, through the linear curve.
    EXPECT_NEAR(s.w.resultImage.at<cv::Vec3b>(0, 0)[2], 128, 1);
    EXPECT_NEAR(s.w.resultImage.at<cv::Vec3b>(0, 0)[1], 64, 1);
}

// ------------------------------------------------------------------ pixel inspection

TEST(AwbSimulationWindow, PixelInspection)
{
    Sim s(1);
    feed(s);
    QList<QList<int>> mapped;
    QObject::connect(&s.w, &AwbSimulation::signalAwbMappingPos,
                     [&](uint8_t u, uint8_t v, int x, int y) { mapped << QList<int>{u, v, x, y}; });
    // Results not ready: nothing.
    pressOnMap(s.w, QPoint(1, 1), Qt::LeftButton);
    EXPECT_TRUE(mapped.isEmpty());

    // Three different channels make a mix-up visible: 400 x 64 / 256 = 100 for R and 600 x 64 /
    // 256 = 150 for B.
    s.load(writeRaw(s, "D65_1.raw", {400 * 64, 512 * 64, 600 * 64}));
    QLabel *label = s.w.ui->AWB_SIMULATION_IMG;
    label->resize(64, 16); // four times as wide as the 16-column preview
    // The column is scaled by 16 / 64 and cut down: 63 x 16 / 64 = 15.75 gives 15, the last one.
    // Rounding up would give 16, outside the preview.
    pressOnMap(s.w, QPoint(63, 0), Qt::LeftButton);
    ASSERT_EQ(mapped.size(), 1);
    EXPECT_EQ(s.w.ui->TRACK_POINT_POS->text(), "15,0");
    EXPECT_EQ(s.w.ui->TRACK_POINT_RGB_R->text(), "100");
    EXPECT_EQ(s.w.ui->TRACK_POINT_RGB_B->text(), "150");
    const AwbTrackPoint point = track_point_v21(s.w.modelV21, 15, 0);
    // The signal carries u and v as uint8_t, so the expected values are narrowed in the same way
    // before they are compared.
    EXPECT_EQ(mapped[0], (QList<int>{int(uint8_t(point.u)), int(uint8_t(point.v)), point.x, point.xyY}));
    EXPECT_EQ(s.w.ui->TRACK_POINT_YUV_U->text(), QString::number(int(uint8_t(point.u))));
    EXPECT_EQ(s.w.ui->TRACK_POINT_RGAIN->text(), QString::asprintf("%g", double(point.rGain)));
    EXPECT_EQ(s.w.ui->TRACK_POINT_XY_X->text(), QString::number(point.x));

    // Other buttons report nothing; a drag follows the pointer; outside the label nothing.
    pressOnMap(s.w, QPoint(10, 10), Qt::RightButton);
    pressOnMap(s.w, QPoint(10, 10), Qt::MiddleButton);
    EXPECT_EQ(mapped.size(), 1);
    pressOnMap(s.w, QPoint(9, 9), Qt::LeftButton, QEvent::MouseMove); // 9/64 x 16 = 2.25, 9/16 x 16 = 9
    EXPECT_EQ(s.w.ui->TRACK_POINT_POS->text(), "2,9");
    // Columns of the label run from 0 to 63, so 64 is the first one outside. The count stays at 2:
    // the first press and the drag.
    pressOnMap(s.w, QPoint(64, 3), Qt::LeftButton);
    EXPECT_EQ(mapped.size(), 2);
    // The mapping uses the picture's label also while the other tab is in front.
    s.w.ui->tabWidget->setCurrentIndex(1);
    pressOnMap(s.w, QPoint(0, 0), Qt::LeftButton);
    EXPECT_EQ(mapped.size(), 3);
    EXPECT_EQ(s.w.ui->TRACK_POINT_POS->text(), "0,0");
}

TEST(AwbSimulationWindow, PointTrackRowsStopAtTheLastRunsLights)
{
    Sim s(3);
    feed(s);
    auto record = grey_record_v32();
    // The 3D-YUV test must be on during the load's run, since the track rows are filled from the
    // planes that run leaves in the model.
    record->yuvDetectionEnable = true;
    s.w.setAwbParamV32(*record, BlcCalibData{});
    s.load(writeRaw(s, "D65_1.raw", kGrey));
    ASSERT_TRUE(s.w.trackingReady);
    s.w.uInterpEdits[1]->setText("stale");
    // A wider page record after the run: its extra rows show nothing.
    auto wider = grey_record_v32();
    wider->lightSourceNum = 5;
    for (int i = 2; i < 5; ++i)
        copy_name(wider->lightSource[i].name, "X");
    s.w.setAwbParamV32(*wider, BlcCalibData{});
    // The page now has five rows while the model still holds results for two lights. Reading a
    // third light from those planes would go past what the run wrote.
    ASSERT_EQ(s.w.rowCount, 5);
    s.w.distanceEdits[4]->setText("stale");
    // Sent directly, without a mouse press, so the numbers can be chosen freely. The fractions
    // show that the cells do not round to whole numbers.
    emit s.w.signalUpdateTrackInfoV32(1, 2, 1, 2, 3, 4.5f, 5.25f, 6.0f, 7, 8, 1.5f, 2.5f,
                                      s.w.modelV32.yuvDetectPlanes);
    EXPECT_EQ(s.w.ui->TRACK_POINT_POS->text(), "1,2");
    EXPECT_EQ(s.w.ui->TRACK_POINT_YUV_Y->text(), "4.5");
    EXPECT_EQ(s.w.ui->TRACK_POINT_YUV_U->text(), "5.25");
    EXPECT_EQ(s.w.ui->TRACK_POINT_BGAIN->text(), "2.5");
    const std::vector<yuvDetectResult_t> values = track_lights_v32(s.w.modelV32, 1, 2, 5);
    // Five lights are asked for and two come back: the helper stops at the lights of the last run
    // as well.
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(s.w.uInterpEdits[1]->text(), QString::number(values[1].U_Interp));
    // The threshold is kept in sixteenths and shown divided by 16. Row 4, beyond the results, must
    // be emptied and not left at "stale".
    EXPECT_EQ(s.w.thInterpEdits[0]->text(), QString::asprintf("%g", values[0].Th_Interp / 16.0));
    EXPECT_EQ(s.w.distanceEdits[4]->text(), QString());
}

// ------------------------------------------------------------------ save

TEST(AwbSimulationWindow, PreviewSave)
{
    Sim s(1);
    feed(s);
    setCcm(s.w, {{"D65", cv::Mat::eye(3, 3, CV_32F)}});
    // The menu is built but never opened, since an open menu would wait for a user. The test owns
    // it and triggers its action directly.
    std::unique_ptr<QMenu> menu(s.w.makePreviewMenu());
    ASSERT_EQ(menu->actions().size(), 1);
    QAction *save = menu->actions().first();
    EXPECT_EQ(save->text(), "Save");

    // Nothing to save yet: no success line.
    s.prompts.queueFileName(s.file("early.png"));
    save->trigger();
    EXPECT_EQ(s.log, QStringList{"->ERROR(AWB): early.png save failed."});
    EXPECT_FALSE(QFileInfo::exists(s.file("early.png")));

    s.load(writeRaw(s, "D65_1.raw", kGrey));
    s.w.ui->btnShowSimulation->click();
    s.log.clear();
    // An empty name means the user cancelled, which is no failure and leaves no line.
    s.prompts.queueFileName(QString());
    save->trigger(); // cancelled
    EXPECT_TRUE(s.log.isEmpty());

    // Drops the dialogs recorded so far, so the checks below see this save alone.
    s.prompts.clear();
    s.prompts.queueFileName(s.file("out.png"));
    save->trigger();
    EXPECT_EQ(s.log, QStringList{"->INFO(AWB): out.png saved successfully."});
    ASSERT_EQ(s.prompts.shown().size(), 1);
    EXPECT_EQ(s.prompts.shown()[0].kind, "save-file");
    EXPECT_EQ(s.prompts.shown()[0].title, "Save As");
    EXPECT_EQ(s.prompts.shown()[0].filter, "Image Files (*.png)");
    const cv::Mat back = cv::imread(s.file("out.png").toStdString(), cv::IMREAD_UNCHANGED);
    ASSERT_FALSE(back.empty());
    // PNG loses nothing, so the largest difference between the file and the picture must be
    // exactly 0.
    EXPECT_EQ(cv::norm(back, s.w.resultImage, cv::NORM_INF), 0.0);

    s.log.clear();
    // Two different causes, a folder that does not exist and a name that tells no image format,
    // must end in the same kind of line, with the file name and not the path.
    s.prompts.queueFileName(s.file("no/such/folder/out.png"));
    save->trigger();
    EXPECT_EQ(s.log, QStringList{"->ERROR(AWB): out.png save failed."});
    s.log.clear();
    s.prompts.queueFileName(s.file("noextension"));
    save->trigger();
    EXPECT_EQ(s.log, QStringList{"->ERROR(AWB): noextension save failed."});
}
