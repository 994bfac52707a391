// The LSC page offscreen on platforms 0, 1 and 2: two flat-field captures (D65, TL84) loaded,
// calibrated, offered, merged into the IQ file and read back; the merge refusals, the OTP boxes,
// the preview saves, captures without a light name and image sizes the grid cannot take.
#include "pagetest.h"

#include "awbwpcwidget.h"
#include "choicedialogs.h"
#include "lsccalibrator.h"
#include "selectresulttool.h"
#include "ui_dialogotpparamsetting.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <numeric>

using namespace pagetest;

namespace {

constexpr int kW = 64;
constexpr int kH = 48;

// The size is the number of values in the row and must match the text: 1 for a scalar, 13 for a
// BLC channel, 2 for a wbGain pair. The fourth field is 2 for f32 rows and -1 for other types.
iqtest::CalibRow value_row(const std::string &path, const char *type, const std::string &value, int size = 1)
{
    return iqtest::CalibRow{path, type, size, type == std::string("f32") ? 2 : -1, "", value};
}

// Writes the array text for one BLC channel, "[64,64,...,64]"; the comma goes before every value
// but the first.
std::string thirteen(const char *v)
{
    std::string out = "[";
    for (int i = 0; i < 13; ++i)
        out += (i ? "," : "") + std::string(v);
    return out + "]";
}

// BLC levels of 64 (12 bits) in every slot; the LSC section with `tables` tables at 64x48 named
// after `lights` (vignetting `vig`), illuminants A and D65, one resolution 64x48.
iqtest::CalibRows page_rows(int platform, const std::vector<std::pair<std::string, double>> &tables)
{
    // The base rows lay out the sections with as many tables as the caller lists, and the value
    // rows appended below fill in the fields these tests read.
    iqtest::CalibRows rows = iqtest::blcRows(platform);
    rows += iqtest::lscRows(platform, int(tables.size()), 2, 1);
    if (platform == 0) {
        for (const char *c : {"R_Channel", "Gr_Channel", "Gb_Channel", "B_Channel"})
            rows.push_back(value_row(std::string("/ablc_calib/BlcTuningPara/BLC_Data/") + c, "f32", thirteen("64"), 13));
    } else {
        // Platforms 1 and 2 have two BLC groups. Only the first is enabled and given levels, so
        // the 64 seen in the calibration log comes from there. Platform 0 has a single group
        // without an enable row.
        const std::string g = platform == 1 ? "/ablc_calib/BlcTuningPara" : "/ablcV32_calib/Blc0TuningPara";
        const std::string g1 = platform == 1 ? "/ablc_calib/Blc1TuningPara" : "/ablcV32_calib/Blc1TuningPara";
        rows.push_back(value_row(g + "/enable", "bool", "1"));
        rows.push_back(value_row(g1 + "/enable", "bool", "0"));
        for (const char *c : {"R_Channel", "Gr_Channel", "Gb_Channel", "B_Channel"})
            rows.push_back(value_row(g + "/BLC_Data/" + c, "f32", thirteen("64"), 13));
    }
    for (size_t t = 0; t < tables.size(); ++t) {
        const std::string e = "/lsc_v2/tbl/tableAll/" + std::to_string(t);
        // The same %g text serves the name and the vignetting field, so 100 becomes "64x48_A_100",
        // the form the merge gives its own names.
        char vig[16];
        std::snprintf(vig, sizeof vig, "%g", tables[t].second);
        rows.push_back(value_row(e + "/name", "string", "\"64x48_" + tables[t].first + "_" + vig + "\""));
        rows.push_back(value_row(e + "/resolution", "string", "\"64x48\""));
        rows.push_back(value_row(e + "/illumination", "string", "\"" + tables[t].first + "\""));
        rows.push_back(value_row(e + "/vignetting", "f32", vig));
    }
    rows.push_back(value_row("/lsc_v2/alscCoef/illAll/0/name", "string", "\"A\""));
    // Only A gets a balance here; the round trip test checks that 0.5 and 0.75 survive when A's IQ
    // table is kept.
    rows.push_back(value_row("/lsc_v2/alscCoef/illAll/0/wbGain", "f32", "[0.5,0.75]", 2));
    rows.push_back(value_row("/lsc_v2/alscCoef/illAll/1/name", "string", "\"D65\""));
    rows.push_back(value_row("/lsc_v2/common/resolutionAll/0/name", "string", "\"64x48\""));
    return rows;
}

const std::vector<std::pair<std::string, double>> kUsualTables = {{"A", 100}, {"D65", 100}};

// A flat field of the page's size: 10 bits, black 16 (64 in 12 bits), falloff per channel.
QString write_capture(PageSession &s, const std::string &light, uint32_t seed = 1)
{
    // Size, depth and Bayer order must agree with the options given to the PageSession, {64, 48,
    // 10, 3}. The light goes into the file name, which is where the page gets it from.
    calibgen::FlatField f;
    f.width = kW;
    f.height = kH;
    f.bits = 10;
    f.bayer = 3;
    f.black = {16, 16, 16, 16};
    f.noise = 1.0;
    // Different seeds give the D65 and TL84 captures different noise.
    f.seed = seed;
    const QString path = s.folder("flat") + "/" + QString::fromStdString(calibgen::capture_name(light, kW, kH, 10, "1"));
    // A non-fatal check, because the fatal gtest macros return without a value and cannot be used
    // in a function that returns a path.
    EXPECT_TRUE(calibgen::write_plain_raw(path.toStdString(), calibgen::flat_field(f)));
    return path;
}

// The answer has to be queued before the click, since the file dialog is opened and answered while
// the click is being handled.
void load(PageSession &s, const QStringList &paths)
{
    s.prompts().queueFileNames(paths);
    s.window->ui->btnLoadLSCRawFiles->click();
}

// Looks through the application's top-level windows, because the page opens the tool by itself.
// With several open the last one in the list is returned, with none a null pointer, so tests close
// theirs at the end.
VXSelectResultTool *selection_window()
{
    VXSelectResultTool *found = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *tool = qobject_cast<VXSelectResultTool *>(w))
            found = tool;
    return found;
}

// topLevelWidgets returns a list of its own, so deleting a window does not disturb the loop.
void close_selection_windows()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *tool = qobject_cast<VXSelectResultTool *>(w))
            delete tool;
}

QString text_at(IQGroupFilter *doc, const QString &path)
{
    const IQElement *e = doc->GetElement(path);
    return e ? e->stringValue() : QStringLiteral("<none>");
}

// A missing array counts as -1 and an empty one as 0. names_of gives an empty list for both.
int items(IQGroupFilter *doc, const QString &path)
{
    const IQGroupArray *a = doc->GetGroupArray(path);
    return a ? int(a->items.size()) : -1;
}

QStringList names_of(IQGroupFilter *doc, const QString &list)
{
    QStringList out;
    for (int i = 0; i < items(doc, list); ++i)
        out << text_at(doc, list + "/" + QString::number(i) + "/name");
    return out;
}

// Loads D65 and TL84 and calibrates (the slots, also on a page Load IQ File disabled); true when
// the page reports success.
bool calibrate_two(PageSession &s)
{
    s.prompts().queueFileNames({write_capture(s, "d65", 1), write_capture(s, "tl84", 2)});
    // Calls the slots directly because click() does nothing on a disabled button.
    s.window->lsc_load_raw_files_on_clicked();
    s.clear_log();
    s.window->lsc_calibrate_on_clicked();
    // The log is checked for content first, as last() must not be called on an empty list.
    return !s.log().isEmpty() && s.log().last() == "->INFO(LSC): Calibration is successful.";
}

// Runs the whole path once per platform. TearDown comes after the test's PageSession has been
// destroyed, so it removes just the selection windows that are still open and would be found by
// the next test.
class LscPagePlatform : public testing::TestWithParam<int>
{
protected:
    void TearDown() override { close_selection_windows(); }
};

TEST_P(LscPagePlatform, LoadCalibrateMergeAndReload)
{
    const int platform = GetParam();
    PageSession s(page_rows(platform, kUsualTables), platform, {kW, kH, 10, 3});
    ASSERT_TRUE(s.loaded);
    CalibrationTool &w = *s.window;

    // The third path does not exist. It costs one error line, and the two readable captures are
    // still loaded and reported as a success.
    load(s, {write_capture(s, "d65", 1), write_capture(s, "tl84", 2), s.path("missing.raw")});
    EXPECT_EQ(s.log(), (QStringList{"->ERROR(LSC): " + s.path("missing.raw") + " read failure.",
                                    "->INFO(LSC): Raw Image loaded successfully."}));
    ASSERT_EQ(w.ui->tableLSCData->rowCount(), 2);
    // The table shows the file name as it is on disk, in lower case, while the light name taken
    // from it is in upper case.
    EXPECT_TRUE(w.ui->tableLSCData->item(1, 1)->text().startsWith("vxisp_sim_tl84_"));
    EXPECT_EQ(w.lscLightNames, (QStringList{"D65", "TL84"}));
    EXPECT_EQ(w.ui->comboInputList->count(), 2);
    EXPECT_FALSE(w.ui->showInputImage->pixmap(Qt::ReturnByValue).isNull()); // the first is shown at once
    EXPECT_EQ(w.lastRawDir, s.folder("flat"));

    s.clear_log();
    w.ui->btnLSCCalibrate->click();
    EXPECT_EQ(s.log(), (QStringList{"->INFO(LSC): Start calibration.", "->INFO(LSC): BlcValue(12bit)= 64 ,64 ,64 ,64 ",
                                    "->INFO(LSC) D65 light source calibration completed.",
                                    "->INFO(LSC) TL84 light source calibration completed.",
                                    "->INFO(LSC): Calibration is successful."}));
    ASSERT_EQ(w.lscTables.keys(), (QStringList{"D65", "TL84"}));
    EXPECT_EQ(w.ui->comboOutputList->count(), 2);
    EXPECT_EQ(w.lscResultPreviews.size(), 2);
    EXPECT_FALSE(w.ui->showOutputImage->pixmap(Qt::ReturnByValue).isNull());
    // The 16 sectors must cover the image exactly: 64 columns and 48 rows.
    EXPECT_EQ(std::accumulate(w.lscSectorX, w.lscSectorX + 16, 0), kW);
    EXPECT_EQ(std::accumulate(w.lscSectorY, w.lscSectorY + 16, 0), kH);
    const cv::Mat r = w.lscTables.value("D65").R;
    EXPECT_NEAR(r.at<uint16_t>(8, 8), 1024, 30);       // the bright centre
    EXPECT_GT(r.at<uint16_t>(0, 0), r.at<uint16_t>(8, 8) + 100); // the dark corner gains
    const cv::Mat gains = w.lscWbGains.value("TL84");
    ASSERT_EQ(gains.total(), 2u);
    EXPECT_GT(gains.at<float>(0), 0.5f);

    // Save lists the IQ tables and the calibrated ones.
    s.clear_log();
    w.ui->btnSaveLSCResult->click();
    // The click returns with the window still open; the choice arrives later through its signal.
    // That is why the page keeps the offered keys and tables, against which the ticks are read.
    VXSelectResultTool *tool = selection_window();
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(w.lscResultKeys, (QStringList{"D65", "TL84"}));
    EXPECT_EQ(w.lscIqTables.size(), 2);

    // Keep IQ table A, add the calibrated D65 and TL84.
    const QString saved = s.path("lsc_saved.json");
    // The slot runs inside the emit below and asks for the save path there, so the name must
    // already be queued.
    s.prompts().queueFileName(saved);
    emit tool->signalSendSelectedResult({true, false}, {true, true});
    EXPECT_TRUE(s.boxes().isEmpty()) << s.boxes().join('\n').toStdString();
    ASSERT_FALSE(s.log().isEmpty());
    EXPECT_EQ(s.log().last(), "->INFO(LSC): Result saved successfully.");
    EXPECT_EQ(w.lscTableUsed.value("TL84"), QStringList{"TL84_100"});

    // A second session reads the saved file, so the checks below see what was written and not what
    // the first page holds in memory.
    auto again = s.reload(saved);
    IQGroupFilter *doc = again->iqDocument;
    EXPECT_EQ(names_of(doc, "/lsc_v2/tbl/tableAll"), (QStringList{"64x48_A_100", "64x48_D65_100", "64x48_TL84_100"}));
    EXPECT_EQ(names_of(doc, "/lsc_v2/alscCoef/illAll"), (QStringList{"A", "D65", "TL84"}));
    EXPECT_EQ(names_of(doc, "/lsc_v2/common/resolutionAll"), QStringList{"64x48"});
    LscTableEntry d65 = {};
    // Index 1 is D65 in the name list checked above. All 289 entries must equal the calibrated R
    // table exactly, read row by row.
    doc->ReadLscTableFromJsonIQ("/lsc_v2/tbl/tableAll/1", &d65);
    EXPECT_EQ(std::vector<uint16_t>(d65.red, d65.red + 289),
              std::vector<uint16_t>(r.begin<uint16_t>(), r.end<uint16_t>()));
    LscIlluminantEntry a = {};
    doc->ReadLscIlluminantFromJsonIQ("/lsc_v2/alscCoef/illAll/0", &a);
    EXPECT_FLOAT_EQ(a.wbGain[0], 0.5f);
    EXPECT_FLOAT_EQ(a.wbGain[1], 0.75f);
    // A's balance is kept from the file, but its list of used tables is written anew from the
    // chosen tables.
    ASSERT_EQ(a.tableUsedCount, 1);
    EXPECT_STREQ(a.tableUsed[0], "A_100");
    LscIlluminantEntry tl84 = {};
    doc->ReadLscIlluminantFromJsonIQ("/lsc_v2/alscCoef/illAll/2", &tl84);
    // Compared with a tolerance because the gain has been through the file as text.
    EXPECT_NEAR(tl84.wbGain[0], gains.at<float>(0), 1e-3);
    // The last of the vig values a calibrated light gets: 100, 100, 90, 70.
    EXPECT_FLOAT_EQ(tl84.vig[3], 70.0f);
}

INSTANTIATE_TEST_SUITE_P(Platforms, LscPagePlatform, testing::Values(0, 1, 2));

class LscPage : public testing::Test
{
protected:
    void TearDown() override { close_selection_windows(); }
};

// Five IQ tables for D65 and the calibrated one at 100 make six, one more than an illuminant can
// list. TL84 is left unticked so that only D65 can cause the refusal.
TEST_F(LscPage, SixPairTextsForOneLightLeaveTheDocumentUnchanged)
{
    PageSession s(page_rows(1, {{"D65", 10}, {"D65", 20}, {"D65", 30}, {"D65", 40}, {"D65", 50}}), 1, {kW, kH, 10, 3});
    ASSERT_TRUE(calibrate_two(s));
    s.window->ui->btnSaveLSCResult->click();
    VXSelectResultTool *tool = selection_window();
    ASSERT_NE(tool, nullptr);
    s.clear_log();
    s.prompts().clear();
    emit tool->signalSendSelectedResult({true, true, true, true, true}, {true, false});
    // This refusal is shown in a message box and not in the log, unlike the other refused merges.
    EXPECT_EQ(s.boxes(), QStringList{"critical|VXISP Calibration Tool|The tableUsed number out of the range."});
    EXPECT_TRUE(s.log().isEmpty());
    // The list still has its five tables, so the count is checked before anything is written to
    // the document.
    EXPECT_EQ(names_of(s.window->iqDocument, "/lsc_v2/tbl/tableAll").size(), 5);
    EXPECT_EQ(names_of(s.window->iqDocument, "/lsc_v2/alscCoef/illAll"), (QStringList{"A", "D65"}));
}

TEST_F(LscPage, StaleWindowsAndCancelledSaves)
{
    PageSession s(page_rows(1, kUsualTables), 1, {kW, kH, 10, 3});
    ASSERT_TRUE(calibrate_two(s));
    CalibrationTool &w = *s.window;
    w.ui->btnSaveLSCResult->click();
    VXSelectResultTool *first = selection_window();
    ASSERT_NE(first, nullptr);

    // A choice of another length (a window of an older press) is refused, the document unchanged.
    s.clear_log();
    // Calls the slot directly with one tick for two IQ tables, as a window opened on another table
    // list would.
    w.slotReceiveLscSelectedResult({true}, {true, true});
    ASSERT_EQ(s.log().size(), 1);
    EXPECT_TRUE(s.log()[0].startsWith("->ERROR(LSC): "));
    EXPECT_EQ(names_of(w.iqDocument, "/lsc_v2/tbl/tableAll").size(), 2);

    // TL84 deleted and D65 calibrated again: the open window's TL84 is left out, D65 merged.
    QWidget *button = w.ui->tableLSCData->cellWidget(1, 0);
    // Column 0 holds the delete button of each row, and row 1 is TL84 because it was loaded
    // second.
    ASSERT_NE(button, nullptr);
    static_cast<QPushButton *>(button)->click();
    w.ui->btnLSCCalibrate->click();
    // A new calibration replaces the earlier results as a whole, so TL84's tables are gone
    // although the open window still offers them.
    EXPECT_EQ(w.lscTables.keys(), QStringList{"D65"});
    s.clear_log();
    // The save dialog cancelled: merged in memory, no success line.
    emit first->signalSendSelectedResult({false, false}, {true, true});
    // No file name was queued, which the prompts answer as a cancelled dialog. The only line left
    // is the one about TL84.
    QStringList log = s.log();
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].startsWith("->ERROR(LSC): TL84 ")) << log[0].toStdString();
    // With both IQ tables unticked the list shrinks from two entries to one.
    EXPECT_EQ(names_of(w.iqDocument, "/lsc_v2/tbl/tableAll"), QStringList{"64x48_D65_100"});
}

TEST_F(LscPage, MissingIlluminantListRefusesTheMerge)
{
    iqtest::CalibRows rows;
    // Copies the usual rows except those whose path begins with /lsc_v2/alscCoef; rfind from
    // position 0 tests just the start of the path.
    for (const iqtest::CalibRow &row : page_rows(1, kUsualTables))
        if (row.path.rfind("/lsc_v2/alscCoef", 0) != 0)
            rows.push_back(row);
    PageSession s(rows, 1, {kW, kH, 10, 3});
    ASSERT_TRUE(calibrate_two(s)) << s.log().join('\n').toStdString();
    // The slot is called in place of a click, as in calibrate_two, because the page may be
    // disabled without this list.
    s.window->lsc_save_result_on_clicked();
    VXSelectResultTool *tool = selection_window();
    ASSERT_NE(tool, nullptr);
    s.clear_log();
    // Empties the record of prompts, so that the last check covers the merge alone.
    s.prompts().clear();
    emit tool->signalSendSelectedResult({true, true}, {true, true});
    ASSERT_EQ(s.log().size(), 1);
    EXPECT_TRUE(s.log()[0].startsWith("->ERROR(LSC): "));
    // The table list does exist here and could have been written; it stays as it was because the
    // missing illuminant list stops the merge first.
    EXPECT_EQ(names_of(s.window->iqDocument, "/lsc_v2/tbl/tableAll"), (QStringList{"64x48_A_100", "64x48_D65_100"}));
    EXPECT_TRUE(s.prompts().shown().isEmpty()); // no save dialog
}

TEST_F(LscPage, CapturesWithoutALightNameAndPreviewSaves)
{
    PageSession s(page_rows(1, kUsualTables), 1, {kW, kH, 10, 3});
    CalibrationTool &w = *s.window;
    // The light belongs between the two underscores. With nothing there the capture still loads,
    // under an empty light name.
    const QString nameless = s.folder("flat") + "/vxisp_sim__64_48.raw";
    {
        calibgen::FlatField f;
        f.width = kW;
        f.height = kH;
        ASSERT_TRUE(calibgen::write_plain_raw(nameless.toStdString(), calibgen::flat_field(f)));
    }
    load(s, {nameless, write_capture(s, "d65")});
    EXPECT_EQ(w.lscLightNames, (QStringList{"", "D65"}));
    s.clear_log();
    w.ui->btnLSCCalibrate->click();
    // One nameless capture stops the run before its start line, so D65 is not calibrated either.
    EXPECT_EQ(s.log(), QStringList{"->ERROR(LSC): Light source information anomaly!"});

    // Deleting row 0 must shorten the light names, the input list and the table together, since
    // they are matched by row.
    static_cast<QPushButton *>(w.ui->tableLSCData->cellWidget(0, 0))->click();
    EXPECT_EQ(w.lscLightNames, QStringList{"D65"});
    EXPECT_EQ(w.ui->comboInputList->count(), 1);
    EXPECT_EQ(w.ui->tableLSCData->rowCount(), 1);
    w.ui->btnLSCCalibrate->click();
    ASSERT_EQ(w.lscResultPreviews.size(), 1);

    const QString out = s.folder("png");
    s.clear_log();
    s.prompts().queueFileName(out);
    // Each save asks for a folder again, so one answer is queued per call. Result names carry the
    // vignetting (D65_100), input names only the light.
    w.slotLscResultSaveAllPreview();
    s.prompts().queueFileName(out);
    w.slotLscInputSaveCurrentPreview();
    EXPECT_EQ(s.log(), (QStringList{"->INFO(LSC): D65_100_lsc_result.png saved successfully.",
                                    "->INFO(LSC): D65_lsc_input.png saved successfully."}));
    EXPECT_TRUE(QFileInfo(out + "/D65_100_lsc_result.png").size() > 0);
    EXPECT_TRUE(QFileInfo(out + "/D65_lsc_input.png").size() > 0);

    // A folder that cannot be written: an error line, no success line.
    s.clear_log();
    s.prompts().queueFileName(out + "/no/such/folder");
    w.slotLscResultSaveCurrentPreview();
    EXPECT_EQ(s.log(), QStringList{"->ERROR(LSC): D65_100_lsc_result.png save failed."});
    // The dialog cancelled.
    s.clear_log();
    // Nothing is queued, so the dialog returns no path, which gives its own message and not the
    // one for a failed write.
    w.slotLscResultSaveCurrentPreview();
    EXPECT_EQ(s.log(), QStringList{"->ERROR(LSC): Save path does not exist!!!"});
}

// Each pair breaks one rule: 63 is odd, while 30 is even but leaves fewer than two rows for each
// of 16 sectors.
TEST_F(LscPage, OddOrSmallSidesAreRefusedBeforeReading)
{
    for (const std::pair<int, int> size : {std::make_pair(63, 48), std::make_pair(64, 30)}) {
        PageSession s(page_rows(1, kUsualTables), 1, {kW, kH, 10, 3});
        load(s, {write_capture(s, "d65")});
        // The options change after loading, so they no longer match the capture. An error about
        // the size, not about reading, shows that the size is checked first.
        s.set_options({size.first, size.second, 10, 3});
        s.clear_log();
        s.window->ui->btnLSCCalibrate->click();
        ASSERT_EQ(s.log().size(), 1);
        EXPECT_TRUE(s.log()[0].startsWith("->ERROR(LSC): The image size")) << s.log()[0].toStdString();
        EXPECT_TRUE(s.window->lscTables.isEmpty());
    }
}

TEST_F(LscPage, OtpBoxesOfTheThreePagesFollowOneLoad)
{
    PageSession s(page_rows(1, kUsualTables), 1, {kW, kH, 10, 3});
    CalibrationTool &w = *s.window;
    auto *awbBox = w.awbWidget->findChild<QCheckBox *>("checkAWBOTPCalibrate");
    ASSERT_NE(awbBox, nullptr);
    // Checks the boxes of the LSC, CCM and AWB pages together, and the settings buttons of the
    // first two, as all follow one record.
    auto boxes_are = [&](bool on) {
        EXPECT_EQ(w.ui->checkOTPCalibrate->isChecked(), on);
        // isEnabledTo asks for the state below the tab only; isEnabled would also be false when
        // the tab itself is disabled.
        EXPECT_EQ(w.ui->btnOTPSetting->isEnabledTo(w.ui->tabLSC), on);
        EXPECT_EQ(w.ui->checkCCMOTPCalibrate->isChecked(), on);
        EXPECT_EQ(w.ui->btnCCMOTPSetting->isEnabledTo(w.ui->tabCCM), on); // the page waits for a CCM section
        EXPECT_EQ(awbBox->isChecked(), on);
    };

    // Same frame as the RAW window: the tables are copied (r into R, gr into Gr, ...).
    const QString good = s.path("otp.ini");
    ASSERT_TRUE(calibgen::write_text(good.toStdString(), calibgen::otp_file_text(calibgen::standard_otp_file(kW, kH))));
    s.prompts().queueFileName(good);
    // Ticking the box opens the file dialog and loads the record at once.
    w.ui->checkOTPCalibrate->click();
    EXPECT_EQ(s.log(), QStringList{"->INFO(LSC): OTP Param loaded successfully."});
    boxes_are(true);
    EXPECT_EQ(int(w.otpParam.loaded), 1);
    EXPECT_EQ(int(w.otpParam.geometry.fullWidth), kW);
    // otp_table(7) gives the R values of the standard OTP file; equality shows that no resampling
    // took place.
    const std::vector<uint16_t> r = calibgen::otp_table(7);
    EXPECT_EQ(std::vector<uint16_t>(w.otpLscTables.R.begin<uint16_t>(), w.otpLscTables.R.end<uint16_t>()), r);

    // Calibrating with the OTP tables applied first.
    load(s, {write_capture(s, "d65")});
    s.clear_log();
    w.ui->btnLSCCalibrate->click();
    EXPECT_EQ(s.log().last(), "->INFO(LSC): Calibration is successful.");

    // Cleared: the record is zeroed, the tables stay.
    s.clear_log();
    // The second click unticks the box. Only the loaded flag tells whether the record counts, as
    // the old tables remain in memory.
    w.ui->checkOTPCalibrate->click();
    boxes_are(false);
    EXPECT_EQ(int(w.otpParam.loaded), 0);
    EXPECT_EQ(w.otpLscTables.R.at<uint16_t>(0, 0), r[0]);

    // A frame the RAW window does not fit in (wider, but lower): a failed load.
    calibgen::OtpFileSpec wide = calibgen::standard_otp_file(4000, 40);
    // The frame is 4000 wide but only 40 high, below the 48 rows of the RAW window. Width alone
    // would pass, so this checks that both sides are compared.
    const QString bad = s.path("wide.ini");
    ASSERT_TRUE(calibgen::write_text(bad.toStdString(), calibgen::otp_file_text(wide)));
    s.clear_log();
    s.prompts().queueFileName(bad);
    w.ui->checkOTPCalibrate->click();
    EXPECT_EQ(s.log(), QStringList{"->INFO(LSC): OTP Param loaded failed."});
    boxes_are(false);
    // A failed load leaves a zeroed record, not a half-filled one.
    EXPECT_EQ(int(w.otpParam.lscWidth), 0);

    // Ticked without a record: Calibrate clears the box and stops.
    w.set_lsc_otp_checked(true);
    // The box was set through the page's own function, which opens no file dialog, so it is ticked
    // with no record behind it.
    s.clear_log();
    w.ui->btnLSCCalibrate->click();
    EXPECT_EQ(s.log().last(), "->INFO(LSC): Please load OTP param first.");
    EXPECT_FALSE(w.ui->checkOTPCalibrate->isChecked());

    // Cancelled file dialog.
    s.clear_log();
    w.ui->checkOTPCalibrate->click();
    EXPECT_EQ(s.log(), QStringList{"->INFO(LSC): No OTP Param loaded."});
    boxes_are(false);
}

TEST_F(LscPage, GeometryDialogPlacesTheTablesAgainOrKeepsThem)
{
    PageSession s(page_rows(1, kUsualTables), 1, {kW, kH, 10, 3});
    CalibrationTool &w = *s.window;
    const QString path = s.path("otp.ini");
    // The frame is twice the RAW window each way, so the centred crop starts at (128 - 64) / 2 =
    // 32.
    ASSERT_TRUE(calibgen::write_text(path.toStdString(), calibgen::otp_file_text(calibgen::standard_otp_file(128, 96))));
    s.prompts().queueFileName(path);
    w.ui->checkOTPCalibrate->click();
    ASSERT_EQ(int(w.otpParam.loaded), 1);
    EXPECT_EQ(int(w.otpParam.geometry.cropLeft), 32); // centred: resampled at load
    // A plain cv::Mat copy would share its pixels with the page's table and could change along
    // with it; the clone keeps the values to compare with.
    const cv::Mat placed = w.otpLscTables.R.clone();

    // Accepted with a frame lower than the RAW window: one error line, geometry and tables kept.
    auto set_frame = [&](int fullW, int fullH) {
        // The fill runs later, when the dialog opens, so the sizes are captured by value.
        s.prompts().queueDialogFill([=](QDialog *dialog) {
            auto *d = qobject_cast<DialogOtpParamSetting *>(dialog);
            ASSERT_NE(d, nullptr);
            d->ui->spinFullwidth->setValue(fullW);
            d->ui->spinFullheight->setValue(fullH);
        });
    };
    // 40 rows are fewer than the window's 48, so the new frame is refused although it is wide
    // enough.
    set_frame(1000, 40);
    s.clear_log();
    w.ui->btnOTPSetting->click();
    ASSERT_EQ(s.log().size(), 1);
    EXPECT_TRUE(s.log()[0].startsWith("->ERROR(LSC): "));
    EXPECT_EQ(int(w.otpParam.geometry.fullWidth), 128);
    // The comparison marks each differing entry; a count of zero means the tables are the same.
    EXPECT_EQ(cv::countNonZero(w.otpLscTables.R != placed), 0);

    // The full frame itself: crops 0, the record's tables copied.
    set_frame(kW, kH);
    s.clear_log();
    w.ui->btnOTPSetting->click();
    EXPECT_TRUE(s.log().isEmpty());
    EXPECT_EQ(int(w.otpParam.geometry.cropLeft), 0);
    // The tables are placed again from the values in the loaded record, not from the resampled
    // ones, so the original numbers come back exactly.
    const std::vector<uint16_t> r = calibgen::otp_table(7);
    EXPECT_EQ(std::vector<uint16_t>(w.otpLscTables.R.begin<uint16_t>(), w.otpLscTables.R.end<uint16_t>()), r);

    // Rejected: nothing changes.
    s.prompts().queueDialogReject();
    w.ui->btnOTPSetting->click();
    EXPECT_EQ(int(w.otpParam.geometry.fullWidth), kW);
}

TEST_F(LscPage, GridFollowsTheKnotControls)
{
    PageSession s(page_rows(1, kUsualTables), 1, {kW, kH, 10, 3});
    CalibrationTool &w = *s.window;
    std::vector<std::vector<int>> grids;
    // Stores each redraw as 18 numbers: the 17 column positions, copied because the pointer
    // belongs to the sender, then the show flag.
    QObject::connect(&w, &CalibrationTool::signalupdateShowgrid, [&](bool show, int, int, int *x, int *) {
        grids.push_back(std::vector<int>(x, x + 17));
        grids.back().push_back(show);
    });
    w.ui->checkShowgrid->click();
    int uniform[17];
    lsc_uniform_grid_positions(kW, uniform);
    ASSERT_EQ(grids.size(), 1u);
    EXPECT_EQ(std::vector<int>(grids[0].begin(), grids[0].begin() + 17), std::vector<int>(uniform, uniform + 17));
    // This click redraws the grid as well, which makes the second entry in grids.
    w.ui->checkNonlinear->click();
    EXPECT_TRUE(w.ui->SliderKnotPositions->isEnabled());
    w.ui->SliderKnotPositions->setValue(40);
    EXPECT_EQ(w.ui->spinKnotPositions->value(), 40);
    EXPECT_EQ(grids.size(), 2u); // no redraw on a value change
    // Setting the value from code does not release the slider, so the signal is sent by hand. The
    // redraw waits for the release, not for each step of a drag.
    emit w.ui->SliderKnotPositions->sliderReleased();
    int knot40[17];
    lsc_nonuniform_grid_positions(kW, 40, knot40);
    ASSERT_EQ(grids.size(), 3u);
    EXPECT_EQ(std::vector<int>(grids[2].begin(), grids[2].begin() + 17), std::vector<int>(knot40, knot40 + 17));
    w.ui->checkShowgrid->click();
    // 17 zero positions and a show flag of 0.
    EXPECT_EQ(grids.back(), std::vector<int>(18, 0)); // hidden: zeros
}

} // namespace
