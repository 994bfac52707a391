// The BLC page offscreen: load, calibrate, edit, save and reload per platform layout; the cell
// check, the refusals of Load, unreadable captures, HDR mode, the curve, and a save that did not
// happen.
#include "pagetest.h"

#include <QCheckBox>
#include <QFile>
#include <QPushButton>
#include <QTableWidget>
#include <QtCharts/QChart>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QScatterSeries>
#include <QtCharts/QSplineSeries>

#include <gtest/gtest.h>

#include <array>
#include <functional>

using namespace pagetest;

namespace {

constexpr int kW = 40; // planes of 20 columns: every fifth is a fifth
constexpr int kH = 16;

// A 16-bit dark capture (RGGB): channel c at base[c], and base[c] + 40 at every fifth position of
// its plane (its mean is base + 8 and its spread below the mean gives an OB offset of 8).
std::vector<uint16_t> dark(std::array<int, 4> base, bool spread)
{
    std::vector<uint16_t> s(size_t(kW * kH));
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            // The 3 passed here is the same order number that the sessions below give as the last
            // of their four options, so page and samples agree on which pixel is which channel.
            const int c = calibgen::channel_at(3, y, x);
            // x / 2 is the column inside the channel's plane. Columns 0, 5, 10 and 15 of 20 get
            // the extra 40, which lifts the plane mean by 40 / 5 = 8: base 1000 gives 1008, or 63
            // in 12 bits.
            s[size_t(y * kW + x)] = uint16_t(base[size_t(c)] + (spread && (x / 2) % 5 == 0 ? 40 : 0));
        }
    return s;
}

// The gain text goes into the file name, and the page takes the ISO from it as 50 times the gain:
// "2" is ISO 100, "8" is ISO 400, "1.5" is ISO 75. A failed write leaves only this helper, so the
// test goes on and fails at its own checks.
void write_dark(const QString &folder, const std::string &tag, const std::string &gain,
                const std::vector<uint16_t> &samples)
{
    const std::string path = folder.toStdString() + "/" + calibgen::capture_name(tag, kW, kH, 16, gain);
    ASSERT_TRUE(calibgen::write_plain_raw(path, samples));
}

// ISO 100: two spread captures (means 1008, 1024, 1040, 1056: 63 .. 66 in 12 bits, OB 8);
// ISO 400: one flat capture (1280 .. 1328: 80 .. 83).
QString usual_folder(PageSession &s)
{
    const QString folder = s.folder("dark");
    write_dark(folder, "d1", "2", dark({1000, 1016, 1032, 1048}, true));
    write_dark(folder, "d2", "2", dark({1000, 1016, 1032, 1048}, true));
    write_dark(folder, "d3", "8", dark({1280, 1296, 1312, 1328}, false));
    return folder;
}

// The answer to the folder dialog must be queued before the click, because click() runs the page's
// slot before it returns.
void load(PageSession &s, const QString &folder)
{
    s.prompts().queueFileName(folder);
    s.window->ui->btnLoadBLCRawFiles->click();
}

QStringList row_texts(const QTableWidget *t, int row)
{
    QStringList out;
    for (int c = 0; c < t->columnCount(); ++c)
        out << (t->item(row, c) ? t->item(row, c)->text() : QStringLiteral("<none>"));
    return out;
}

QStringList repeated(const QString &text, int n)
{
    QStringList out;
    for (int i = 0; i < n; ++i)
        out << text;
    return out;
}

// The expected display row of a channel: slots 0-2 at the ISO 100 level, 3-12 at the ISO 400 one.
QStringList level_row(double at100, double at400)
{
    // The columns double from ISO 50 in slot 0 to 204800 in slot 12. ISO 200 in slot 2 has no
    // capture and is expected to hold the ISO 100 level rather than a value between the two; slots
    // past ISO 400 hold the last level.
    QStringList out;
    for (int s = 0; s < 13; ++s)
        out << QString::number(s < 3 ? at100 : at400, 'f', 4);
    return out;
}

// These are the plane means of usual_folder divided by 16, in the order R, Gr, Gb, B: 1008 / 16 =
// 63 at ISO 100 and 1280 / 16 = 80 at ISO 400.
const double k100[4] = {63, 64, 65, 66};
const double k400[4] = {80, 81, 82, 83};

// The parameter is the platform number. It decides which record the page fills: blcDataV21 for 0,
// blcDataBlc1 for 1 and blcDataV32 from 2 up.
class BlcPagePlatform : public testing::TestWithParam<int>
{
};

TEST_P(BlcPagePlatform, LoadCalibrateEditSaveReload)
{
    const int platform = GetParam();
    PageSession s(iqtest::blcRows(platform), platform, {kW, kH, 16, 3});
    ASSERT_TRUE(s.loaded);
    load(s, usual_folder(s));
    CalibrationTool &w = *s.window;
    EXPECT_EQ(w.lastRawDir, s.folder("dark"));
    // The file table has a row for each capture, so the two captures at ISO 100 take two rows
    // although they count as one ISO in the calibration.
    ASSERT_EQ(w.ui->tableBLCData->rowCount(), 3);
    EXPECT_EQ(w.ui->tableBLCData->item(0, 1)->text(), "100");
    EXPECT_EQ(w.ui->tableBLCData->item(2, 1)->text(), "400");
    EXPECT_TRUE(w.ui->tableBLCData->item(2, 2)->text().endsWith("_8x_10ms_1_lowL_single.raw"));
    EXPECT_EQ(w.ui->tableBLCData->item(2, 2)->toolTip(), w.ui->tableBLCData->item(2, 2)->text());
    EXPECT_FALSE(w.ui->tableBLCData->item(0, 1)->flags() & Qt::ItemIsEditable);
    EXPECT_EQ(s.log(), QStringList{"->INFO(BLC): Raw Image loaded successfully."});

    // The log is emptied first so that the line checked next can only come from Calibrate.
    s.clear_log();
    w.ui->btnBLCCalirate->click();
    EXPECT_EQ(s.log().last(), "->INFO: Calibration is successful.");
    const QTableWidget *t = w.ui->tableBLC;
    ASSERT_EQ(t->columnCount(), 13);
    EXPECT_EQ(t->horizontalHeaderItem(0)->text(), "50");
    EXPECT_EQ(t->horizontalHeaderItem(12)->text(), "204800");
    const bool v32 = platform >= 2;
    // From platform 2 up, row 0 is a spanned row that holds an enable box, so the four channel
    // rows start at 1. Every row index of a channel below is counted from here.
    const int first = v32 ? 1 : 0;
    ASSERT_EQ(t->rowCount(), v32 ? 12 : 4);
    EXPECT_EQ(t->verticalHeaderItem(first)->text(), "BLC0_R");
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(row_texts(t, first + c), level_row(k100[c], k400[c])) << "channel " << c;
    if (v32) {
        EXPECT_EQ(t->verticalHeaderItem(10)->text(), "ob_Offset_En");
        EXPECT_EQ(t->columnSpan(0, 0), 13);
        for (int row : {6, 7, 8, 9})
            EXPECT_EQ(row_texts(t, row), repeated("0", 13));
        // Linear mode: 8 at ISO 100 shows 0.5, and it holds over the slots without an offset.
        EXPECT_EQ(row_texts(t, 11), repeated("0.5000", 13));
        // The offset is kept in 12-bit units like the levels: 8 in the 16-bit capture is 8 / 16 =
        // 0.5. Slot 1 is ISO 100, the slot that was measured.
        EXPECT_EQ(w.blcDataV32.Ob.isp_ob_Offset[1], 0.5f);
    }
    // The three layouts keep the red levels in different structures; one pointer lets the same two
    // checks serve them all.
    const float *r = platform == 0 ? w.blcDataV21.r : v32 ? w.blcDataV32.Blc0.r : w.blcDataBlc1.Blc0.r;
    EXPECT_EQ(r[0], 63.0f) << "the record follows the calibration at once";
    EXPECT_EQ(r[12], 80.0f);

    // An edit, then Save into a file of our choice, then that file in a fresh window.
    w.ui->tableBLC->item(first + 2, 5)->setText("100.25");
    // 100.25 lies within the range the cell check accepts, so the edit must raise no message box.
    // The edited cell is Gb, the third channel row, in slot 5.
    EXPECT_TRUE(s.boxes().isEmpty());
    const QString saved = s.path("saved.json");
    s.prompts().queueFileName(saved);
    s.clear_log();
    w.ui->btnSaveBLCResult->click();
    EXPECT_EQ(s.log().last(), "->INFO(BLC): Result saved successfully.");
    // The values are read back through a fresh window, so they can only have come from the saved
    // file and not from the memory of the first window.
    auto again = s.reload(saved);
    // b0 is used for the layouts that have a block structure, platform 1 and up. Platform 0 takes
    // its pointers from the flat blcDataV21 arrays in the next two lines.
    const BlcBlock &b0 = platform == 1 ? again->blcDataBlc1.Blc0 : again->blcDataV32.Blc0;
    const float *gb = platform == 0 ? again->blcDataV21.gb : b0.gb;
    const float *red = platform == 0 ? again->blcDataV21.r : b0.r;
    EXPECT_EQ(gb[5], 100.25f);
    // Slot 4 is the neighbour of the edited slot 5 and must still hold the calibrated 1312 / 16 =
    // 82, which shows that the edit reached one slot only.
    EXPECT_EQ(gb[4], 82.0f);
    EXPECT_EQ(red[1], 63.0f);
    if (platform >= 1) {
        EXPECT_EQ(b0.iso[0], 50.0f);
        EXPECT_EQ(b0.iso[12], 204800.0f);
    }
    if (v32) {
        const BlcCalibData &d = again->blcDataV32;
        EXPECT_EQ(d.Blc0.enable, 1);
        EXPECT_EQ(d.Blc1.enable, 1);
        EXPECT_EQ(d.Ob.enable, 1);
        EXPECT_EQ(d.Blc1.r[3], 0.0f);
        EXPECT_EQ(d.Ob.isp_ob_Offset[7], 0.5f);
        EXPECT_EQ(d.Ob.iso[12], 204800.0f);
        // All the gains have to be at least 1 in the saved file, whatever the IQ rows supplied.
        for (float g : d.Ob.isp_ob_preDgain)
            EXPECT_GE(g, 1.0f);
    }
}

INSTANTIATE_TEST_SUITE_P(Platforms, BlcPagePlatform, testing::Values(0, 1, 2, 3, 4));

TEST(BlcPage, CellCheck)
{
    PageSession s(iqtest::blcRows(1), 1, {kW, kH, 16, 3});
    load(s, usual_folder(s));
    s.window->ui->btnBLCCalirate->click();
    // On platform 1 the table has just the four channel rows, so item(2, 4), the cell edited
    // throughout this test, is Gb at slot 4, ISO 800, with 82 after calibration.
    QTableWidget *t = s.window->ui->tableBLC;
    struct Edit
    {
        const char *text;
        const char *box; // empty: accepted
    };
    // Both ends of the range are legal values, and 4095.5 and -0.5 lie half a step outside them.
    // The box texts must match to the letter, including the six decimals of the limits.
    const Edit edits[] = {
        {"abc", "warning|Warning|Value format error"},
        {"4095", ""},
        {"0", ""},
        {"4095.5", "warning|Warning|Value out of range [0.000000 - 4095.000000]"},
        {"-0.5", "warning|Warning|Value out of range [0.000000 - 4095.000000]"},
    };
    for (const Edit &e : edits) {
        // Boxes are cleared for each edit, so the list compared below holds the boxes of this edit
        // alone. It must hold exactly one: putting "0" into a refused cell is itself a change of
        // the cell and must not raise a second box.
        s.prompts().clear();
        t->item(2, 4)->setText(e.text);
        if (*e.box) {
            EXPECT_EQ(s.boxes(), QStringList{e.box}) << e.text;
            EXPECT_EQ(t->item(2, 4)->text(), "0") << e.text;
        } else {
            EXPECT_TRUE(s.boxes().isEmpty()) << e.text;
            EXPECT_EQ(t->item(2, 4)->text(), e.text);
        }
    }
    // Before a calibration the table is not checked; each Calibrate rebuilds it.
    s.window->ui->btnBLCCalirate->click();
    // The last edit had left "0" in this cell; the rebuilt table shows the level of the captures
    // again and keeps nothing of the edits.
    EXPECT_EQ(t->item(2, 4)->text(), "82.0000");
}

TEST(BlcPage, SaveWritesTheEnableBoxesAndRaisesPreGains)
{
    iqtest::CalibRows rows = iqtest::blcRows(2);
    for (iqtest::CalibRow &r : rows)
        if (r.path == "/ablcV32_calib/BlcObPara/BLC_OB_Data/isp_ob_preDgain") {
            r.size = 5; // the IQ file supplies five slots only
            r.digit = 2;
            r.value = "[0.5,2,1,0.25,3]";
        }
    PageSession s(rows, 2, {kW, kH, 16, 3});
    load(s, usual_folder(s));
    s.window->ui->btnBLCCalirate->click();
    // The enable box of Blc0 is a child of the widget in the spanned row 0, so it has to be looked
    // up through the cell widget; the row has no text to edit.
    QWidget *cell = s.window->ui->tableBLC->cellWidget(0, 0);
    ASSERT_NE(cell, nullptr);
    cell->findChild<QCheckBox *>()->setChecked(false);
    const QString saved = s.path("flags.json");
    s.prompts().queueFileName(saved);
    s.window->ui->btnSaveBLCResult->click();
    auto again = s.reload(saved);
    const BlcCalibData &d = again->blcDataV32;
    EXPECT_EQ(d.Blc0.enable, 0);
    // Only the box of Blc0 was cleared, so the enable of Ob must stay at 1; the boxes are written
    // independently.
    EXPECT_EQ(d.Ob.enable, 1);
    // The numbers are taken from the file text and not from a reloaded record. 0.5 and 0.25 are
    // raised to 1, while 2, 1 and 3 stay as they are, and the eight slots that the IQ file did not
    // supply come out as 1 too.
    EXPECT_EQ(numbers(find_key_in_file(saved, "isp_ob_preDgain")),
              std::vector<double>({1, 2, 1, 1, 3, 1, 1, 1, 1, 1, 1, 1, 1}));
}

TEST(BlcPage, HdrModeLeavesTheOffsetsAtZero)
{
    PageSession s(iqtest::blcRows(3), 3, {kW, kH, 16, 3});
    load(s, usual_folder(s));
    // The mode has to be chosen before Calibrate. The captures are the spread ones that give an
    // offset of 0.5 in linear mode, so the zeros below come from the mode and not from the data.
    s.window->ui->rBtnBlcForHDR->click();
    s.window->ui->btnBLCCalirate->click();
    const QTableWidget *t = s.window->ui->tableBLC;
    EXPECT_EQ(row_texts(t, 11), repeated("0.0000", 13));
    for (int row : {6, 7, 8, 9})
        EXPECT_EQ(row_texts(t, row), repeated("0", 13));
    for (float v : s.window->blcDataV32.Ob.isp_ob_Offset)
        EXPECT_EQ(v, 0.0f);
    // The black levels themselves do not depend on the mode: red is still 63 up to ISO 200 and 80
    // from ISO 400.
    EXPECT_EQ(row_texts(t, 1), level_row(63, 80));
}

TEST(BlcPage, LoadRefusals)
{
    PageSession s(iqtest::blcRows(1), 1, {kW, kH, 16, 3});
    CalibrationTool &w = *s.window;
    // One row of the table drives one click on Load. The folder is a function so that each case
    // can hand over its answer when its turn comes; an empty string stands for a cancelled dialog.
    struct Case
    {
        const char *name;
        std::function<QString()> folder; // "" cancels the dialog
        QStringList log;
        QStringList boxes;
        int rows;
    };
    const QString noRaw = s.folder("noraw");
    QFile(noRaw + "/vxisp_notes.txt").open(QIODevice::WriteOnly);
    const QString noCapture = s.folder("nocapture");
    ASSERT_TRUE(calibgen::write_plain_raw((noCapture + "/dark_100.raw").toStdString(), dark({1, 1, 1, 1}, false)));
    const QString textGate = s.folder("textgate");
    QFile(textGate + "/vxisp_readme.txt").open(QIODevice::WriteOnly);
    ASSERT_TRUE(calibgen::write_plain_raw((textGate + "/plain_a_b_c_d_e_2x.raw").toStdString(),
                                          dark({1, 1, 1, 1}, false)));
    // Gain 1.5 gives ISO 75, which is not 50 times a power of two, and gain 2 gives ISO 100. One
    // bad capture makes the whole folder fail, so the good one must not stay in the table either.
    const QString offLadder = s.folder("offladder");
    write_dark(offLadder, "a", "1.5", dark({1, 1, 1, 1}, false));
    write_dark(offLadder, "b", "2", dark({1, 1, 1, 1}, false));

    // The log lines are compared whole. The two path errors differ by a single letter, and that
    // letter is what tells the folder without RAW files from the folder without a capture name.
    const Case cases[] = {
        {"cancelled", [] { return QString(); }, {"->INFO(BLC): Unselected folder!"}, {}, 0},
        {"no RAW file", [&] { return noRaw; }, {"->ERROR(BLC): File path is abnormal!"}, {}, 0},
        {"no capture name", [&] { return noCapture; }, {"->ERROR(BLC): File path is abnormaly!"}, {}, 0},
        {"an ISO off the ladder below the largest",
         [&] { return offLadder; },
         {"->WARNING: iso(75) does not satisfy 2^n.", "->INFO(BLC): Raw Image loaded failed."},
         {"warning|Error|ISO = 75 does not meet requirements!"},
         0},
        // A text file named vxisp_* opens the gate; the RAWs load whatever their names.
        {"a text file opens the gate", [&] { return textGate; }, {"->INFO(BLC): Raw Image loaded successfully."}, {}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        s.clear_log();
        s.prompts().clear();
        s.prompts().queueFileName(c.folder());
        w.ui->btnLoadBLCRawFiles->click();
        EXPECT_EQ(s.log(), c.log);
        EXPECT_EQ(s.boxes(), c.boxes);
        EXPECT_EQ(w.ui->tableBLCData->rowCount(), c.rows);
        EXPECT_EQ(w.blcRawFiles.size(), c.rows);
        // The file table must be empty before the next case, since Load refuses while it still has
        // rows. The last case leaves one row, which would otherwise block the load after the loop.
        w.slotDeleteBlcRawFile();
    }

    // Loading twice without Delete keeps the first set.
    load(s, usual_folder(s));
    ASSERT_EQ(w.ui->tableBLCData->rowCount(), 3);
    s.clear_log();
    s.prompts().queueFileName(offLadder);
    w.ui->btnLoadBLCRawFiles->click();
    EXPECT_EQ(s.log(), QStringList{"->INFO(BLC): Please remove the raw files form the table at first!"});
    EXPECT_EQ(w.ui->tableBLCData->rowCount(), 3);
    // The list has one entry per ISO, so three captures give two entries. It must still describe
    // the first set after the refused load.
    EXPECT_EQ(w.blcIsoList, QVector<int>({100, 400}));
}

TEST(BlcPage, UnreadableCaptureDeleteAndASecondGroup)
{
    PageSession s(iqtest::blcRows(0), 0, {kW, kH, 16, 3});
    CalibrationTool &w = *s.window;
    const QString folder = s.folder("first");
    write_dark(folder, "good", "1", dark({1600, 1600, 1600, 1600}, false));
    const std::string bad = folder.toStdString() + "/" + calibgen::capture_name("short", kW, kH, 16, "1");
    // The file holds 10 samples where 40 x 16 = 640 are needed. They are 9999, far from the 1600
    // of the good capture at the same ISO, so counting them would shift the mean visibly.
    ASSERT_TRUE(calibgen::write_plain_raw(bad, std::vector<uint16_t>(10, 9999)));
    // These give ISO 100 to 800, each at 800 / 16 = 50, so ISO 50 is the only slot that depends on
    // the unreadable file.
    for (const char *gain : {"2", "4", "8", "16"})
        write_dark(folder, std::string("g") + gain, gain, dark({800, 800, 800, 800}, false));
    load(s, folder);
    s.clear_log();
    w.ui->btnBLCCalirate->click();
    EXPECT_TRUE(s.log().contains("->ERROR(BLC): " + QString::fromStdString(bad) + " read failure."));
    EXPECT_EQ(w.ui->tableBLC->item(0, 0)->text(), "100.0000") << "the readable capture alone";

    // Delete: any row's button empties the file table; Calibrate refuses, Save still works.
    auto *remove = qobject_cast<QPushButton *>(w.ui->tableBLCData->cellWidget(3, 0));
    ASSERT_NE(remove, nullptr);
    remove->click();
    EXPECT_EQ(w.ui->tableBLCData->rowCount(), 0);
    s.clear_log();
    w.ui->btnBLCCalirate->click();
    EXPECT_EQ(s.log(), QStringList{"INFO(BLC): Please import the raw files at first!"});
    // Save works from the calibrated table and the record, not from the file list, so it must
    // succeed with no captures loaded.
    s.prompts().queueFileName(s.path("after_delete.json"));
    w.ui->btnSaveBLCResult->click();
    EXPECT_EQ(s.log().last(), "->INFO(BLC): Result saved successfully.");

    // Other captures at 1600 and 3200: the table shows both groups.
    const QString second = s.folder("second");
    write_dark(second, "h1", "32", dark({2400, 2400, 2400, 2400}, false));
    write_dark(second, "h2", "64", dark({3200, 3200, 3200, 3200}, false));
    load(s, second);
    w.ui->btnBLCCalirate->click();
    const QStringList r = row_texts(w.ui->tableBLC, 0);
    // ISO 50 to 800 keep the levels of the first folder even though its files were removed. The
    // second folder adds 2400 / 16 = 150 at ISO 1600 and 3200 / 16 = 200 at ISO 3200, and the
    // slots above hold the 200.
    EXPECT_EQ(r.mid(0, 7), QStringList({"100.0000", "50.0000", "50.0000", "50.0000", "50.0000", "150.0000",
                                        "200.0000"}));
    EXPECT_EQ(r.mid(7), repeated("200.0000", 6));
}

TEST(BlcPage, CurveOfTwoIsos)
{
    PageSession s(iqtest::blcRows(1), 1, {kW, kH, 16, 3});
    const QString folder = s.folder("two");
    write_dark(folder, "a", "2", dark({1000, 1000, 1000, 1000}, false));
    write_dark(folder, "b", "4", dark({1200, 1200, 1200, 1200}, false));
    load(s, folder);
    s.window->show(); // markers report their graphics items' visibility
    s.window->ui->tab->setCurrentWidget(s.window->ui->tabBLC);
    s.window->ui->btnBLCCalirate->click();
    QtCharts::QChart *chart = s.window->ui->chartGainCurve->chart();
    int splines = 0;
    for (QtCharts::QAbstractSeries *series : chart->series()) {
        if (auto *spline = qobject_cast<QtCharts::QSplineSeries *>(series)) {
            ++splines;
            // The count is asserted before the points are read, since at() needs a valid index.
            // The points are (ISO, level in 12 bits): 1000 / 16 = 62.5 and 1200 / 16 = 75.
            ASSERT_EQ(spline->count(), 2);
            EXPECT_EQ(spline->at(0), QPointF(100, 62.5));
            EXPECT_EQ(spline->at(1), QPointF(200, 75));
        }
    }
    EXPECT_EQ(splines, 4);
    // Each of the four channels has a spline and one further series, so the legend would list
    // every channel twice if the extra markers were not hidden; the labels checked below must name
    // each channel once.
    EXPECT_EQ(chart->series().size(), 8);
    frametest::pumpFor(100);
    QStringList shown;
    for (QtCharts::QLegendMarker *m : chart->legend()->markers())
        if (m->isVisible())
            shown << m->label();
    EXPECT_EQ(shown, QStringList({"R", "Gr", "Gb", "B"}));
}

TEST(BlcPage, NoSuccessLineWhenTheSaveIsCancelled)
{
    PageSession s(iqtest::blcRows(2), 2, {kW, kH, 16, 3});
    load(s, usual_folder(s));
    s.window->ui->btnBLCCalirate->click();
    s.clear_log();
    s.prompts().queueFileName(QString()); // the save dialog cancelled
    s.window->ui->btnSaveBLCResult->click();
    // The log must be completely empty: a cancelled save reports neither success nor an error.
    EXPECT_TRUE(s.log().isEmpty()) << s.log().join('\n').toStdString();
}

TEST(BlcPage, CalibrateAndSaveNeedTheirInputs)
{
    PageSession s(iqtest::blcRows(2), 2, {kW, kH, 16, 3});
    s.window->ui->btnSaveBLCResult->click();
    EXPECT_EQ(s.log(), QStringList{"->INFO(BLC): Please calibrate the BLC parameter!"});

    frametest::OptionsDelay delay(frametest::kNoOptionsDialog);
    // This second window is opened without an IQ file, so its raw options are filled in by hand
    // below. The queued dialog answer of the session serves it as well.
    auto bare = frametest::openWindow(2, s.files.files.uiPath);
    bare->rawOptions[0] = kW;
    bare->rawOptions[1] = kH;
    bare->rawOptions[2] = 16;
    s.prompts().queueFileName(usual_folder(s));
    bare->ui->btnLoadBLCRawFiles->click();
    // The lines from loading are dropped here, so the two lines compared below are those of
    // Calibrate and Save, one each.
    bare->ui->DebugInfo->clear();
    bare->ui->btnBLCCalirate->click();
    bare->ui->btnSaveBLCResult->click();
    EXPECT_EQ(frametest::logLines(*bare), QStringList({"->INFO(BLC): Please load IQ file at first.",
                                                       "->INFO(BLC): Please load IQ file at first."}));
}

} // namespace
