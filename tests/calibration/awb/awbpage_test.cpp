// The AWB page of the calibration window: files per light, the chart preparation, the calibration
// on the AWB job, drawing from the IQ file, the save, the simulation entry and the OTP boxes.
#include "../frame/frametest.h"

#include "awbfixture.h"
#include "bayerfixtures.h"
#include "choicedialogs.h"
#include "findchart.h"

#include "awbwpcwidget.h"
#include "ui_awbwpcwidget.h"
#include "wpcchart.h"

#include "calibration/awbsim/awbsimulation.h"

#include <QComboBox>
#include <QFileInfo>
#include <QPointer>
#include <QtCharts/QScatterSeries>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

using frametest::kNoOptionsDialog;
using frametest::OptionsDelay;
using frametest::PlatformFiles;

// The size keeps the lens-shading sums whole: 32 / 16 gives sectors 2 pixels wide and 16 / 16
// gives sectors 1 pixel high. Both sides must stay multiples of 16, as Page fills its sector sizes
// by integer division. With 10 bits, a sample sits 6 bits up in a 16-bit word, which is the shift
// afterBlack() and shaded() use.
constexpr int kW = 32, kH = 16, kBits = 10, kBayer = 3; // RGGB

// Unity lens-shading tables on 16 sectors of 2 x 1 pixels.
LscGainTables unityTables(uint16_t gain = 1024)
{
    // One table per Bayer channel. 16 sectors have 17 edges, so a table has 17 x 17 nodes. The
    // gains are fixed point with 1024 as 1.0, so 2048 doubles a sample.
    LscGainTables t;
    for (int c = 0; c < 4; ++c)
        t[c] = cv::Mat(17, 17, CV_16UC1, cv::Scalar(gain));
    return t;
}

// Replaces the value of every row at path.
void setValue(iqtest::CalibRows &rows, const std::string &path, const std::string &json)
{
    bool found = false;
    for (iqtest::CalibRow &r : rows)
        if (r.path == path) {
            r.value = json;
            found = true;
        }
    // A path that matches no row would leave the default in place and make later failures hard to
    // explain. ASSERT returns from this helper only, so the caller still runs on after the failure
    // is recorded.
    ASSERT_TRUE(found) << path;
}

// Builds a JSON array of equal numbers: repeated(3, 120) gives "[120,120,120]", and a count of 0
// gives "[]".
std::string repeated(int count, int value)
{
    std::string out = "[";
    for (int i = 0; i < count; ++i)
        out += (i ? "," : "") + std::to_string(value);
    return out + "]";
}

// What the AWB page reads of a platform's calibration tables (BLC, LSC, AWB, CCM); the first LSC
// resolution is 1920x1080 in 16 x 120 by 16 x 67.5.
iqtest::CalibRows pageRows(int platform)
{
    // Platforms 0 and 1 use the V21 AWB table with the first CCM table, higher ones the V32 table
    // with the second CCM table. The tests branch on the same platform <= 1 split.
    iqtest::CalibRows rows = iqtest::blcRows(platform);
    rows += iqtest::lscRows(platform);
    if (platform <= 1) {
        rows += iqtest::awbV21Rows();
        rows += iqtest::ccmRows("/ccm_calib");
    } else {
        rows += iqtest::awbV32Rows(3, platform == 2 ? 225 : 25);
        rows += iqtest::ccmRows("/ccm_calib_v2");
    }
    // The sectors have to add up to the resolution: 16 x 120 = 1920 across, and eight 67s plus
    // eight 68s = 536 + 544 = 1080 down, since 67.5 has no integer form.
    setValue(rows, "/lsc_v2/common/resolutionAll/0/lsc_sect_size_x", repeated(16, 120));
    setValue(rows, "/lsc_v2/common/resolutionAll/0/lsc_sect_size_y",
             "[67,68,67,68,67,68,67,68,68,67,68,67,68,67,68,67]");
    return rows;
}

// A calibration window with its files and scripted dialogs, driven the way a user would. A test
// loads files, then either runs findChart() or hands over measurements with measure(), and then
// presses Calibrate, Draw, Save or Simulation. Nearly all results are read back from the window's
// log, so clearLog() goes before the step under test.
struct Page
{
    // With loadIq false the window has no IQ file, which is what the tests of the "load IQ file
    // first" messages need.
    explicit Page(int platform, bool loadIq = true)
        : delay(kNoOptionsDialog), files(pageRows(platform)), w(frametest::openWindow(platform, files.files.uiPath))
    {
        // The order is width, height, bits, Bayer pattern. The simulation tests overwrite the
        // first two to get a size the IQ file knows.
        const int options[4] = {kW, kH, kBits, kBayer};
        std::copy(options, options + 4, w->rawOptions);
        if (loadIq) {
            // Dialog answers are queued before the call that opens the dialogs: first the file
            // name, then the row picked in the dialog that follows.
            prompts().queueFileName(files.files.iqPath);
            prompts().queueDialogRow(0);
            EXPECT_TRUE(w->load_iq_file_from_menu());
        }
        // The IQ file has no 32x16 resolution, so the sector sizes are set by hand after the load.
        // 16 sectors of 2 and 16 of 1 add up to exactly the RAW's width and height, which the
        // lens-shading step requires.
        std::fill(w->lscSectorX, w->lscSectorX + 16, kW / 16);
        std::fill(w->lscSectorY, w->lscSectorY + 16, kH / 16);
        // Drops what the start and the IQ load logged or asked, so a test sees only the lines and
        // dialogs of its own steps.
        w->ui->DebugInfo->clear();
        prompts().clear();
    }
    // A test that ends early on a failed ASSERT can leave a calibration running. The wait lets it
    // finish while the window it belongs to still exists.
    ~Page()
    {
        if (w)
            w->awbJob.wait();
    }

    ScriptedPrompts &prompts() { return files.prompts(); }
    QStringList log() const { return frametest::logLines(*w); }
    void clearLog() { w->ui->DebugInfo->clear(); }
    AwbWpcWidget &editor() { return *w->awbWidget; }

    // A flat RAW (native 10-bit samples) in the working folder.
    QString raw(const QString &name, BayerColour colour = {512, 512, 512})
    {
        // The samples are written unshifted; afterBlack() applies the shift by 6 that the page's
        // reader produces. The returned path is valid text even if the write failed, which EXPECT
        // has then already reported.
        const QString path = files.folder() + "/" + name;
        EXPECT_TRUE(write_plain_raw16(path.toStdString(), bayer_flat(kW, kH, kBayer, colour)));
        return path;
    }
    // Loading records only paths and names, so the files need not exist. A missing one shows up
    // later, when Find Chart reads it.
    void load(const QStringList &paths)
    {
        prompts().queueFileNames(paths);
        w->ui->btnLoadAWBRawFiles->click();
    }
    // Looks the button up anew on each call, because deleting a row moves the later rows up. Gives
    // null when column 0 of the row holds no push button.
    QPushButton *deleteButton(int row)
    {
        return qobject_cast<QPushButton *>(w->ui->tableAwbRawFileList->cellWidget(row, 0));
    }
    // Find Chart, with the chart map it sends.
    QMap<QString, cv::Mat> findChart()
    {
        // Stays empty when the page stops at one of its checks and sends nothing, so tests use an
        // empty map as the sign of a refused press.
        QMap<QString, cv::Mat> sent;
        // The lambda writes to a local variable, so it must run during the click and be
        // disconnected before the return. Without the disconnect, a second call would also write
        // through the first call's dead reference.
        QMetaObject::Connection c = QObject::connect(
            w.get(), &CalibrationTool::signalSendToFindChart,
            [&sent](QMap<QString, cv::Mat> map, int bayer) {
                EXPECT_EQ(bayer, kBayer);
                sent = map;
            });
        w->ui->btnAWBFindChart->click();
        QObject::disconnect(c);
        return sent;
    }
    // Skips the chart finder and hands synthetic measurements straight to the slot that receives
    // them. The map is keyed by light name, so it is sorted by name, not by file order, and a
    // repeated name leaves one entry.
    void measure(const std::vector<std::string> &names)
    {
        QMap<QString, ColorInfo> infos;
        const std::vector<ColorInfo> measured = awbtest::makeColorInfos(awbtest::standardLights(names));
        for (size_t i = 0; i < names.size(); ++i)
            infos.insert(QString::fromStdString(names[i]), measured[i]);
        w->slotReceiveAwbColorInfo(infos);
    }

    // The declaration order matters: the window is built from the path inside files, so it comes
    // last, and it is therefore destroyed first, while its files and prompts still exist.
    OptionsDelay delay;
    PlatformFiles files;
    std::unique_ptr<CalibrationTool> w;
};

// The value of a flat channel after its black level.
int afterBlack(int native, int black) { return std::max(0, (native << 6) - black); }
// Through the lens-shading block, which keeps the RAW's bits: gain x the 10-bit sample, held to 1023.
int shaded(int sample, int gain) { return std::min((sample >> (16 - kBits)) * gain, (1 << kBits) - 1) << (16 - kBits); }

TEST(AwbPage, LoadingFilesKeepsTheThreeListsAligned)
{
    Page p(1, false);
    // No answer is queued, so the file dialog returns an empty list, and the page has to log it
    // and leave its lists alone.
    p.w->ui->btnLoadAWBRawFiles->click(); // nothing picked
    EXPECT_EQ(p.log(), QStringList{"->ERROR(AWB): No load raw image."});
    EXPECT_TRUE(p.w->awbRawFiles.isEmpty());
    ASSERT_EQ(p.prompts().shown().size(), 1);
    EXPECT_EQ(p.prompts().shown()[0].title, "Pick raw or vxraw picture");
    EXPECT_EQ(p.prompts().shown()[0].text, p.w->lastRawDir.isEmpty() ? QString(".") : p.w->lastRawDir);

    p.clearLog();
    // The light name is the first field between underscores, in upper case, but the third one for
    // vxisp names: a_1 gives A, vxisp_x_d65_3 gives D65. The second load appends to the first.
    p.load({"/data/caps/a_1.raw", "/data/caps/vxisp_x_d65_3.vxraw"});
    p.load({"/other/TL84.raw", "/other/_nolight.raw"});
    EXPECT_EQ(p.w->awbRawFiles, (QStringList{"/data/caps/a_1.raw", "/data/caps/vxisp_x_d65_3.vxraw",
                                             "/other/TL84.raw", "/other/_nolight.raw"}));
    EXPECT_EQ(p.w->awbRawTags, (QStringList{"a_1", "vxisp_x_d65_3", "TL84", "_nolight"}));
    // A file without a light name keeps an empty entry. Dropping it would shift the later names
    // against the paths and tags, which share the same index.
    EXPECT_EQ(p.editor().lightNames, (QStringList{"A", "D65", "TL84", ""}));
    EXPECT_EQ(p.editor().lightCount, 4);
    EXPECT_EQ(p.w->ui->tableAwbRawFileList->rowCount(), 4);
    EXPECT_EQ(p.w->ui->tableAwbRawFileList->item(1, 1)->toolTip(), "vxisp_x_d65_3");
    EXPECT_EQ(p.w->lastRawDir, "/other");
    // The second dialog opened in the folder of the first load, while lastRawDir already holds
    // that of the second.
    EXPECT_EQ(p.prompts().shown().last().text, "/data/caps");
    EXPECT_EQ(p.log(), (QStringList{"->INFO(AWB): Raw Image loaded successfully.", "->INFO(AWB): Raw Image loaded successfully."}));
    // The light selections list the names (the empty one left out), with their defaults.
    EXPECT_EQ(p.editor().ui->comboAWBXyRefLight->count(), 3);
    EXPECT_EQ(p.editor().ui->comboAWBXyRefLight->currentText(), "D65");
    EXPECT_EQ(p.editor().ui->comboAWBSingleColorEstLight2->currentText(), "TL84");
    EXPECT_EQ(p.editor().ui->tabWidgetAwbCalibration->currentIndex(), 0);
}

TEST(AwbPage, DeletingRowsAroundAFileWithoutALightName)
{
    // The unnamed file makes row numbers and measurements differ: D65 is row 2 but the second of
    // the three measurements. Deleting a measurement by row number would remove TL84 instead, so
    // the removal has to go by light name.
    Page p(1);
    p.load({p.raw("A_1.raw"), p.raw("_x.raw"), p.raw("D65_2.raw"), p.raw("TL84_3.raw")});
    p.measure({"A", "D65", "TL84"});
    p.clearLog();
    // One file without a name refuses the whole press, not just that file.
    EXPECT_TRUE(p.findChart().isEmpty());
    EXPECT_EQ(p.log(), QStringList{"->ERROR(AWB): _x has no light name."});

    p.deleteButton(2)->click(); // D65, after the unnamed file
    EXPECT_EQ(p.w->awbRawTags, (QStringList{"A_1", "_x", "TL84_3"}));
    EXPECT_EQ(p.editor().lightNames, (QStringList{"A", "", "TL84"}));
    EXPECT_EQ(p.editor().colorInfos.keys(), (QStringList{"A", "TL84"}));
    // The unnamed file has no measurement, so both remaining ones must survive its removal.
    p.deleteButton(1)->click(); // the unnamed one
    EXPECT_EQ(p.w->awbRawTags, (QStringList{"A_1", "TL84_3"}));
    EXPECT_EQ(p.editor().lightNames, (QStringList{"A", "TL84"}));
    EXPECT_EQ(p.editor().colorInfos.keys(), (QStringList{"A", "TL84"}));
    EXPECT_EQ(p.editor().lightCount, 2);
    EXPECT_EQ(p.w->ui->tableAwbRawFileList->item(1, 1)->text(), "TL84_3");
    EXPECT_EQ(p.editor().ui->comboAWBXyRefLight->count(), 2);
    // Tables for both lights keep the page from opening its table selection dialog, so this press
    // tests only the names left after the deletions.
    p.w->lscTables.insert("A", unityTables());
    p.w->lscTables.insert("TL84", unityTables());
    EXPECT_EQ(p.findChart().keys(), (QStringList{"A", "TL84"}));
}

TEST(AwbPage, FindChartChecksInOrder)
{
    {
        // A file is already loaded here, so the message shows that the missing IQ file is reported
        // on its own.
        Page p(1, false);
        p.load({"A_1.raw"});
        p.clearLog();
        p.findChart();
        EXPECT_EQ(p.log(), QStringList{"->INFO(AWB): Please load IQ file at first."});
    }
    Page p(1);
    p.findChart();
    EXPECT_EQ(p.log(), QStringList{"->INFO(AWB):Please import raw file at first!"});
    // No LSC results and no IQ tables of this RAW size.
    p.load({p.raw("A_1.raw")});
    // Two lines come from one press: the IQ file is searched for the size 32x16 first, and only
    // when that fails too is the user asked to calibrate.
    p.clearLog();
    p.findChart();
    EXPECT_EQ(p.log(), (QStringList{"->ERROR: Unknow LSC resolution 32x16", "->INFO(AWB): Please calibrate lsc at first!"}));
    // OTP on without data: the box is cleared.
    p.w->lscTables.insert("A", unityTables());
    // With a table present for A, lens shading no longer stops the press, and the missing OTP data
    // is what does.
    p.w->set_awb_otp_checked(true);
    p.clearLog();
    EXPECT_TRUE(p.findChart().isEmpty());
    EXPECT_EQ(p.log(), QStringList{"->INFO(AWB): Please load OTP param first."});
    EXPECT_FALSE(p.editor().isOtpChecked());
}

TEST(AwbPage, ChartImagesTakeBlackLevelLensShadingAndOtpGains)
{
    Page p(1);
    // Points into the window's own array instead of copying it, so the comparisons below use the
    // levels that are current after Find Chart ran.
    const int *black = p.w->blackLevel;
    // Four files cover three cases: a normal one, one that cannot be read, and two of the same
    // light with different colours.
    p.load({p.raw("A_1.raw", {600, 500, 400}), p.files.folder() + "/none.raw", p.raw("D65_1.raw", {520, 500, 480}),
            p.raw("D65_2.raw", {500, 510, 490})});
    p.w->lscTables.insert("A", unityTables(2048));
    p.w->lscTables.insert("D65", unityTables());
    p.clearLog();
    QMap<QString, cv::Mat> sent = p.findChart();
    ASSERT_EQ(sent.keys(), (QStringList{"A", "D65"}));
    ASSERT_EQ(p.w->blackLevel[0] >= 0, true);
    // Black levels are held at 16-bit scale and logged at 12-bit scale, hence the shift by 4.
    const QString blc = QString::asprintf(" ,BlcValue(12bit)= %d ,%d ,%d ,%d ", black[0] >> 4, black[1] >> 4,
                                          black[2] >> 4, black[3] >> 4);
    // The lines follow the file order. The unreadable file costs one error line and the loop goes
    // on; both D65 files are processed, though the map can hold only one of them.
    EXPECT_EQ(p.log(), (QStringList{"->INFO(AWB): Start find color chart.", "->INFO(AWB):A" + blc,
                                    "->ERROR(AWB): " + p.w->awbRawFiles.at(1) + " read failure.",
                                    "->INFO(AWB):D65" + blc, "->INFO(AWB):D65" + blc}));
    // RGGB: (0,0) R, (0,1) Gr, (1,0) Gb, (1,1) B. A's tables double; the later D65 file wins.
    const cv::Mat &a = sent.value("A");
    // A worked case, with a black level of 4096 taken as an example: 600 << 6 = 38400, less 4096 =
    // 34304, which is 536 at 10 bits. Doubled, that is 1072, held to 1023, and back at 16 bits
    // 65472.
    EXPECT_EQ(a.at<uint16_t>(0, 0), shaded(afterBlack(600, black[0]), 2));
    EXPECT_EQ(a.at<uint16_t>(1, 1), shaded(afterBlack(400, black[3]), 2));
    const cv::Mat &d65 = sent.value("D65");
    EXPECT_EQ(d65.at<uint16_t>(0, 0), shaded(afterBlack(500, black[0]), 1));
    EXPECT_EQ(d65.at<uint16_t>(1, 0), shaded(afterBlack(510, black[2]), 1));

    // OTP golden-to-unit gains on R, Gr and B; Gb as read.
    OtpParam &otp = p.w->otpParam;
    // The gain is golden over unit value: 150 / 100 = 1.5 for R, 120 / 100 = 1.2 for Gr and 100 /
    // 200 = 0.5 for B. Gb has no gain and serves as the reference.
    otp.loaded = 1;
    otp.awbRValue = 100, otp.goldenRValue = 150;
    otp.awbGrValue = 100, otp.goldenGrValue = 120;
    otp.awbBValue = 200, otp.goldenBValue = 100;
    // Unity OTP tables, so that any change against the earlier D65 image comes from the channel
    // gains alone.
    for (int c = 0; c < 4; ++c)
        p.w->otpLscTables[c] = cv::Mat(17, 17, CV_16UC1, cv::Scalar(1024));
    p.w->set_awb_otp_checked(true);
    sent = p.findChart();
    const cv::Mat &o = sent.value("D65");
    // The gain multiplies the value after lens shading, and the product is cut, not rounded, to an
    // integer. The cap at 65535 comes before the conversion, because a larger float does not fit a
    // uint16_t.
    EXPECT_EQ(o.at<uint16_t>(0, 0), uint16_t(std::min(65535.0f, float(shaded(afterBlack(500, black[0]), 1)) * 1.5f)));
    EXPECT_EQ(o.at<uint16_t>(0, 1), uint16_t(float(shaded(afterBlack(510, black[1]), 1)) * 1.2f));
    EXPECT_EQ(o.at<uint16_t>(1, 0), shaded(afterBlack(510, black[2]), 1));
    EXPECT_EQ(o.at<uint16_t>(1, 1), uint16_t(float(shaded(afterBlack(490, black[3]), 1)) * 0.5f));

    // A unit value of 0 counts as no OTP data.
    otp.awbGrValue = 0;
    p.clearLog();
    // The record is still marked as loaded, so the page must look at the unit values too: each is
    // a divisor of its gain.
    EXPECT_TRUE(p.findChart().isEmpty());
    EXPECT_EQ(p.log(), QStringList{"->INFO(AWB): Please load OTP param first."});
    EXPECT_FALSE(p.editor().isOtpChecked());
}

// Find Chart opens a finder measuring in mode 0; each press a new one that alone gets that press's
// images, and a finder's measurements reach the editor.
TEST(AwbPage, FindChartOpensAModeZeroFinderOfItsOwnImages)
{
    Page p(1);
    p.load({p.raw("A_1.raw", {600, 500, 400})});
    p.w->lscTables.insert("A", unityTables());
    ASSERT_EQ(p.findChart().keys(), QStringList{"A"});
    // Finders are children of the window, so the count shows how many presses have opened one.
    QList<FindChart *> finders = p.w->findChildren<FindChart *>();
    ASSERT_EQ(finders.size(), 1);
    FindChart *first = finders.first();
    EXPECT_EQ(first->measureMode, 0);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->imageNames, QStringList{"A"});

    p.load({p.raw("D65_1.raw", {520, 500, 480})});
    p.w->lscTables.insert("D65", unityTables());
    ASSERT_EQ(p.findChart().keys(), (QStringList{"A", "D65"}));
    finders = p.w->findChildren<FindChart *>();
    ASSERT_EQ(finders.size(), 2);
    // Picks the finder that is not the first by pointer, without relying on the order in which
    // findChildren() lists them.
    FindChart *second = finders.first() == first ? finders.last() : finders.first();
    EXPECT_EQ(first->imageNames, QStringList{"A"}) << "an older finder keeps its images";
    EXPECT_EQ(second->imageNames, (QStringList{"A", "D65"}));

    QMap<QString, ColorInfo> infos;
    const std::vector<ColorInfo> measured = awbtest::makeColorInfos(awbtest::standardLights({"A"}));
    infos.insert(QStringLiteral("A"), measured[0]);
    p.clearLog();
    // Emitted by hand in place of a measurement in the finder, to prove that the second finder is
    // connected to the page as well.
    emit second->signalSendColorInfo(infos);
    EXPECT_EQ(p.editor().colorInfos.keys(), QStringList{"A"});
    EXPECT_EQ(p.log(), QStringList{"->Info(AWB): Find chart completed."});
    first->close();
    second->close();
}

TEST(AwbPage, LightsWithoutTablesAskForOneOrBypass)
{
    Page p(1);
    p.load({p.raw("CWF_1.raw"), p.raw("U30_1.raw"), p.raw("HZ_1.raw")});
    // The two tables differ, 1.0 for A and 2.0 for D65, so the sample value alone tells which one
    // was applied.
    p.w->lscTables.insert("A", unityTables(1024));
    p.w->lscTables.insert("D65", unityTables(2048));
    p.prompts().clear();
    // The answers are used in file order: CWF gets a choice, U30 and HZ a rejected dialog. Index 1
    // is D65, as the offered lights are A and D65.
    p.prompts().queueDialogFill([](QDialog *d) {
        auto *dialog = qobject_cast<DialogLscSelection *>(d);
        ASSERT_NE(dialog, nullptr);
        dialog->findChild<QComboBox *>()->setCurrentIndex(1);
    });
    p.prompts().queueDialogReject();
    p.prompts().queueDialogReject();
    p.clearLog();
    const QMap<QString, cv::Mat> sent = p.findChart();
    EXPECT_EQ(p.prompts().shown().size(), 3);
    EXPECT_TRUE(p.log().contains("->WARNING(AWB): CWF use D65 LSC parameter."));
    EXPECT_TRUE(p.log().contains("->WARNING(AWB): U30 LSC bypass."));
    EXPECT_TRUE(p.log().contains("->WARNING(AWB): HZ LSC bypass."));
    // The value without any lens shading. It keeps its low 6 bits, whereas a pass through the
    // tables would clear them and multiply by the gain.
    const int r = afterBlack(512, p.w->blackLevel[0]);
    EXPECT_EQ(sent.value("CWF").at<uint16_t>(0, 0), shaded(r, 2));
    EXPECT_EQ(sent.value("U30").at<uint16_t>(0, 0), r);

    // Without "Pre-Apply LSC Parameter": no dialog, no tables.
    p.editor().ui->ckbAwbCalibPreApplyLSC->setChecked(false);
    // Clears the three dialogs recorded by the first press; otherwise the check for no dialog
    // below could not hold.
    p.prompts().clear();
    EXPECT_EQ(p.findChart().value("CWF").at<uint16_t>(0, 0), r);
    EXPECT_TRUE(p.prompts().shown().isEmpty());
}

TEST(AwbPage, TablesThatDoNotFitTheRawSkipTheImage)
{
    Page p(1);
    p.load({p.raw("A_1.raw"), p.raw("D65_1.raw")});
    p.w->lscTables.insert("A", unityTables());
    // Tables of 9 x 9 nodes describe 8 sectors per side, not the 16 the page works with.
    LscGainTables small;
    for (int c = 0; c < 4; ++c)
        small[c] = cv::Mat(9, 9, CV_16UC1, cv::Scalar(1024));
    p.w->lscTables.insert("D65", small);
    p.clearLog();
    // Only the image with the unfitting tables is left out; A is still sent.
    EXPECT_EQ(p.findChart().keys(), QStringList{"A"});
    EXPECT_TRUE(p.log().contains("->ERROR(AWB): D65 LSC tables do not fit the RAW."));
    // Sector sizes that do not cover the RAW.
    p.w->lscSectorX[0] = 5;
    p.clearLog();
    EXPECT_TRUE(p.findChart().isEmpty());
    EXPECT_TRUE(p.log().contains("->ERROR(AWB): A LSC tables do not fit the RAW."));
}

TEST(AwbPage, PlatformTwoTakesTheIsoOfVxispNames)
{
    struct Row {
        const char *name;
        bool parsed;
    };
    // The gain is the seventh field and ends in "x"; the ISO is 50 times it, so 4x gives 200 and
    // 0.5x gives 25. An ISO of 25 is refused like a name that cannot be read.
    const Row rows[] = {
        {"vxisp_s_D65_a_b_c_4x_d.raw", true},  // ISO 200
        {"vxisp_s_D65_a_b_c_zz.raw", false},   // no "x"
        {"vxisp_s_D65_a_b.raw", false},        // fewer than seven fields
        {"vxisp_s_D65_a_b_c_0.5x_d.raw", false}, // ISO 25
        {"vxisp_s_D65_a_b_c_qx_d.raw", false}, // no number
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A new window per name, so that neither black levels nor tables carry over from the name
        // before.
        Page p(2);
        p.load({p.raw(row.name)});
        p.w->lscTables.insert("D65", unityTables());
        p.clearLog();
        p.findChart();
        // A parsed name takes the levels the calibrator derives for ISO 200, any other name falls
        // back to the window's current levels.
        int expected[4];
        if (row.parsed)
            awb_calib::AwbCalibrator::blackLevelsForIso(p.w->blcDataV32, 200, expected);
        else
            std::copy(p.w->blackLevel, p.w->blackLevel + 4, expected);
        const QString blc = QString::asprintf("->INFO(AWB):D65 ,BlcValue(12bit)= %d ,%d ,%d ,%d ", expected[0] >> 4,
                                              expected[1] >> 4, expected[2] >> 4, expected[3] >> 4);
        EXPECT_TRUE(p.log().contains(blc)) << p.log().join('\n').toStdString();
        // The parsing error has to appear for the refused names and be absent for the accepted
        // one, so the equality tests both directions.
        EXPECT_EQ(p.log().contains("->ERROR(AWB): filename parsing error"), !row.parsed);
    }
}

TEST(AwbPage, ReceivingMeasurements)
{
    Page p(1);
    p.measure({"A", "D65"});
    EXPECT_EQ(p.log(), QStringList{"->Info(AWB): Find chart completed."});
    p.clearLog();
    // An empty result still ends with the "completed" line after the failure line, and it replaces
    // the earlier measurements instead of keeping them.
    p.w->slotReceiveAwbColorInfo({});
    EXPECT_EQ(p.log(), (QStringList{"->Info(AWB): Find chart failure.", "->Info(AWB): Find chart completed."}));
    EXPECT_TRUE(p.editor().colorInfos.isEmpty());
}

TEST(AwbPage, CalibrateChecks)
{
    {
        Page p(1, false);
        p.w->ui->btnAWBCalibrate->click();
        EXPECT_EQ(p.log(), QStringList{"->Info(AWB): Please load an IQ file at first."});
    }
    Page p(1);
    // The checks run from the general to the specific: an IQ file, any measurement, as many
    // measurements as names, and at least two files.
    p.w->ui->btnAWBCalibrate->click();
    EXPECT_EQ(p.log(), QStringList{"->Info(AWB): Color chart information does not exist."});
    // Two files of one light: one measurement for two names.
    p.load({"D65_1.raw", "D65_2.raw"});
    p.measure({"D65"});
    p.clearLog();
    p.w->ui->btnAWBCalibrate->click();
    EXPECT_EQ(p.log(), QStringList{"->Info(AWB): Color chart information does not match."});
    p.deleteButton(1)->click();
    // Measured again after the deletion, so one measurement stands against one name and the count
    // check passes. What remains is the minimum of two images.
    p.measure({"D65"});
    p.clearLog();
    p.w->ui->btnAWBCalibrate->click();
    EXPECT_EQ(p.log(), QStringList{"->ERROR(AWB): Please load at least two raw images."});
    EXPECT_FALSE(p.w->awbJob.running());
}

// A fit that holds the run until released.
struct HeldFit {
    // Atomic because the test thread sets it while the fit polls it from the job's thread; calls
    // is written there and read by the test for the same reason.
    std::atomic<bool> release{false};
    std::atomic<int> calls{0};
    // The returned function holds a pointer to this object, which must therefore outlive the run
    // that uses it.
    awb_calib::Rgb2xyFit fit()
    {
        return [this](const awb_calib::Rgb2xyFitArgs &, float matrix[9], float weights[3], const awb_calib::LogSink &) {
            ++calls;
            // Gives up after 500 x 10 ms = 5 s, so a test that fails before the release ends
            // instead of hanging in the wait for the job.
            for (int i = 0; i < 500 && !release.load(); ++i)
                QThread::msleep(10);
            // An identity matrix and weights that add up to 1, a plain valid result. Returning 0
            // reports success; the failing fit further down returns -1.
            const float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, w[3] = {0.25f, 0.5f, 0.25f};
            std::copy(m, m + 9, matrix);
            std::copy(w, w + 3, weights);
            return 0;
        };
    }
};

// The parameter is the platform number, which decides between the V21 and V32 tables.
class AwbPageRun : public ::testing::TestWithParam<int>
{
};

TEST_P(AwbPageRun, CalibrateRunsOnTheJobWithTheInputsLocked)
{
    const int platform = GetParam();
    Page p(platform);
    const std::vector<std::string> names = {"A", "TL84", "D50", "D65", "CWF"};
    p.load({"A_1.raw", "TL84_1.raw", "D50_1.raw", "D65_1.raw", "CWF_1.raw"});
    p.measure(names);
    HeldFit held;
    // Must be set before the click, as the run has to start with the held fit to stay observable.
    p.w->awbRgb2xyFit = held.fit();
    p.clearLog();
    p.w->ui->btnAWBCalibrate->click();
    // At once: the inputs the run copied are locked.
    EXPECT_FALSE(p.w->ui->btnLoadAWBRawFiles->isEnabled());
    EXPECT_FALSE(p.w->ui->btnAWBFindChart->isEnabled());
    EXPECT_FALSE(p.deleteButton(0)->isEnabled());
    EXPECT_EQ(p.editor().ui->tabWidgetAwbCalibration->currentIndex(), 1);
    // The Calibrate button changes only once events are processed, unlike the inputs above, which
    // are locked before the click returns.
    ASSERT_TRUE(frametest::pumpUntil([&] { return !p.w->ui->btnAWBCalibrate->isEnabled(); }));
    EXPECT_FALSE(p.w->ui->btnSaveAWBResult->isEnabled());
    EXPECT_FALSE(p.w->ui->btnAWBDrawWpcFromIQ->isEnabled());
    EXPECT_TRUE(p.w->awbJob.running());
    // Files added meanwhile get a locked delete button.
    emit p.w->signalSetAwbTable("late");
    EXPECT_FALSE(p.deleteButton(5)->isEnabled());
    p.w->ui->tableAwbRawFileList->removeRow(5);
    held.release = true;
    // Both conditions are needed, since the job's end and the update of the buttons do not happen
    // in the same step. The short pump after it delivers events still queued.
    ASSERT_TRUE(frametest::pumpUntil([&] { return p.w->ui->btnAWBCalibrate->isEnabled() && !p.w->awbJob.running(); }));
    frametest::pumpFor(50);
    EXPECT_EQ(held.calls.load(), 1);
    EXPECT_TRUE(p.w->ui->btnSaveAWBResult->isEnabled());
    EXPECT_TRUE(p.w->ui->btnAWBDrawWpcFromIQ->isEnabled());
    EXPECT_TRUE(p.w->ui->btnLoadAWBRawFiles->isEnabled());
    EXPECT_TRUE(p.w->ui->btnAWBFindChart->isEnabled());
    EXPECT_TRUE(p.deleteButton(0)->isEnabled());
    EXPECT_TRUE(p.w->awbWpcFromIq);
    const QStringList log = p.log();
    ASSERT_FALSE(log.isEmpty());
    EXPECT_EQ(log.last(), "->INFO(AWB): init uv/xy wpc ok.");
    EXPECT_TRUE(log.contains("->INFO(AWB): process rgb2yuv ok."));
    // Drawn: a UV region per light and the XY ranges.
    ASSERT_NE(p.editor().uvChart, nullptr);
    EXPECT_EQ(p.editor().uvChart->regionTotal(), 5);
    EXPECT_EQ(p.editor().state.shownLightCount, 5);
    // CWF is last because the rows follow the file order; sorted by name, as the measurements are,
    // TL84 would be.
    EXPECT_EQ(p.editor().ui->tableAWBYUV_Dis->item(4, 0)->text(), "CWF");
    // The day gains of the second spatial light reached the record through the state.
    const auto d65 = awbtest::standardLight("D65");
    EXPECT_NEAR(p.editor().state.dayGainHigh[0][0], d65.rGain, 1e-3);
}

// One platform from each side of the V21 and V32 split.
INSTANTIATE_TEST_SUITE_P(Platforms, AwbPageRun, ::testing::Values(1, 3));

TEST(AwbPage, AFailedRunKeepsItsPartialResultsAndClearsReadiness)
{
    Page p(1);
    p.load({"A_1.raw", "D65_1.raw"});
    p.measure({"A", "D65"});
    // D65's green is marked unusable on patches 19 to 21 of the neutral row, which leaves the
    // light without a gray patch to measure and stops the run there. A comes first and is
    // processed before that.
    ColorInfo dark = p.editor().colorInfos.value("D65");
    awbtest::setChannel(dark, 'G', {19, 20, 21}, 1.0f);
    p.editor().colorInfos["D65"] = dark;
    // Set in advance, so the check after the run shows that the failure cleared it and not that it
    // was never set.
    p.w->awbWpcFromIq = true;
    // This is not what fails the run: a failed fit alone only makes it continue with the previous
    // matrix, as the next test shows.
    p.w->awbRgb2xyFit = [](const awb_calib::Rgb2xyFitArgs &, float *, float *, const awb_calib::LogSink &) { return -1; };
    p.clearLog();
    p.w->ui->btnAWBCalibrate->click();
    ASSERT_TRUE(frametest::pumpUntil([&] {
        return !p.w->awbJob.running() && p.log().contains("->ERROR(AWB): init uv/xy wpc failed.");
    }));
    frametest::pumpFor(50);
    EXPECT_FALSE(p.w->awbWpcFromIq);
    EXPECT_TRUE(p.log().contains("->ERROR(AWB): All the gray patches are too bright or too dark!"));
    EXPECT_TRUE(p.w->ui->btnAWBCalibrate->isEnabled());
    EXPECT_TRUE(p.w->ui->btnLoadAWBRawFiles->isEnabled());
    // Light A was reached: its gains are the run's.
    EXPECT_NEAR(p.editor().state.lightGains[0][0], awbtest::standardLight("A").rGain, 1e-3);
}

// The working folder has no ./DLLs/rgb2xyMatrixCalib.py: the real fit fails and the run goes on.
TEST(AwbPage, AMissingFitScriptIsLoggedAsAFailedFitAndThePreviousMatrixIsUsed)
{
    Page p(1);
    // The script path is relative to the working folder, so a copy there would make the test
    // meaningless.
    ASSERT_FALSE(QFileInfo::exists("DLLs/rgb2xyMatrixCalib.py"));
    const std::vector<std::string> names = {"A", "TL84", "D50", "D65", "CWF"};
    p.load({"A_1.raw", "TL84_1.raw", "D50_1.raw", "D65_1.raw", "CWF_1.raw"});
    p.measure(names);
    // Values unlike a default or an identity matrix, so finding them afterwards proves that they
    // were carried through the run.
    const float weights[3] = {0.3f, 0.4f, 0.3f}, matrix[9] = {1, 0.5f, 0, -0.5f, 1, 0.25f, 0, 0, 1};
    std::copy(weights, weights + 3, p.editor().state.rgb2xyWeights);
    std::copy(matrix, matrix + 9, p.editor().state.rgb2xyMatrix);
    p.clearLog();
    p.w->ui->btnAWBCalibrate->click();
    // The longer limit of 20 s leaves time for the real fit, which goes through Python before it
    // reports the missing module.
    ASSERT_TRUE(frametest::pumpUntil([&] { return !p.w->awbJob.running() && p.w->ui->btnAWBCalibrate->isEnabled(); },
                                     20000));
    frametest::pumpFor(50);
    const QStringList log = p.log();
    EXPECT_FALSE(log.contains("->INFO(AWB): process calculate rgb2xy matrix ok.")) << log.join('\n').toStdString();
    EXPECT_TRUE(log.contains("->ERROR(AWB): process calculate rgb2xy matrix failed (Can not import "
                             "rgb2xyMatrixCalib.py! ModuleNotFoundError: No module named 'rgb2xyMatrixCalib'); the "
                             "previous rgb2xy weights and matrix are used."))
        << log.join('\n').toStdString();
    EXPECT_TRUE(log.contains("->INFO(AWB): process rgb2xy ok."));
    EXPECT_EQ(log.last(), "->INFO(AWB): init uv/xy wpc ok.");
    // Compared exactly, not within a tolerance, because the values must be passed on and not
    // computed again.
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(p.editor().state.rgb2xyWeights[k], weights[k]) << k;
    for (int k = 0; k < 9; ++k)
        EXPECT_EQ(p.editor().state.rgb2xyMatrix[k], matrix[k]) << k;
}

class AwbPageSave : public ::testing::TestWithParam<int>
{
};

TEST_P(AwbPageSave, DrawFromIqThenSaveLogsSuccessOnlyAfterAWrittenFile)
{
    const int platform = GetParam();
    Page p(platform);
    // Save can be clicked from the start; it is the readiness flag, set by a successful draw or
    // run, that lets it through.
    p.w->ui->btnSaveAWBResult->click();
    EXPECT_EQ(p.log(), QStringList{"->ERROR(AWB): Please calibrate the AWB parameter at first!"});
    p.clearLog();
    // No RAW file or measurement is loaded here, so the IQ file alone is enough to draw from.
    p.w->ui->btnAWBDrawWpcFromIQ->click();
    EXPECT_EQ(p.log(), QStringList{"->INFO(AWB): init uv/xy wpc ok."});
    EXPECT_TRUE(p.w->awbWpcFromIq);
    EXPECT_TRUE(p.w->ui->btnSaveAWBResult->isEnabled());

    p.clearLog();
    p.prompts().queueFileName(QString()); // the save dialog cancelled
    p.w->ui->btnSaveAWBResult->click();
    EXPECT_FALSE(p.log().contains("->INFO(AWB): Save calibration parameter success!"));
    // The RAW width reaches the editor even though the save was cancelled.
    EXPECT_EQ(p.editor().rawWidth, kW);

    p.clearLog();
    const QString out = p.files.folder() + "/saved.json";
    p.prompts().queueFileName(out);
    p.w->ui->btnSaveAWBResult->click();
    EXPECT_TRUE(QFileInfo::exists(out));
    ASSERT_FALSE(p.log().isEmpty());
    EXPECT_EQ(p.log().last(), "->INFO(AWB): Save calibration parameter success!");
}

// Platforms 0 and 1 save the V21 record, 2 to 4 the V32 one.
INSTANTIATE_TEST_SUITE_P(Platforms, AwbPageSave, ::testing::Values(0, 1, 2, 3, 4));

TEST(AwbPage, DrawingFromIqWithMismatchedMeasurementsFails)
{
    Page p(1);
    p.load({"A_1.raw", "D65_1.raw"});
    p.measure({"A"});
    // Starts as ready, to show that a failed draw takes the readiness back.
    p.w->awbWpcFromIq = true;
    p.clearLog();
    p.w->ui->btnAWBDrawWpcFromIQ->click();
    EXPECT_EQ(p.log(), (QStringList{"->ERROR(AWB): Color chart information does not match.",
                                    "->ERROR(AWB): init uv/xy wpc failed."}));
    EXPECT_FALSE(p.w->awbWpcFromIq);
    // The button stays usable; a press would be refused because of the cleared flag.
    EXPECT_TRUE(p.w->ui->btnSaveAWBResult->isEnabled());
}

// Returns the window the page currently follows. That is null when a check stopped the press,
// provided no earlier window is still open.
AwbSimulation *openSimulation(Page &p)
{
    p.w->ui->btnAWBRunSimulation->click();
    return p.w->awbSimulation;
}

TEST(AwbPage, SimulationChecksComeBeforeTheWindow)
{
    Page p(1);
    EXPECT_EQ(openSimulation(p), nullptr);
    EXPECT_EQ(p.log(), QStringList{"->ERROR(AWB): Please calibrate the AWB parameter at first!"});
    p.w->ui->btnAWBDrawWpcFromIQ->click();
    // The RAW size names no LSC resolution of the IQ file: no window, hidden or not.
    p.clearLog();
    EXPECT_EQ(openSimulation(p), nullptr);
    EXPECT_EQ(p.log().last(), "->INFO(AWB): Please calibrate lsc at first!");
    // Searches both the window's children and all top-level widgets, since a window created
    // without a parent would show up only among the latter.
    EXPECT_TRUE(p.w->findChildren<AwbSimulation *>().isEmpty());
    for (QWidget *top : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<AwbSimulation *>(top), nullptr);
    // OTP on without data.
    p.w->rawOptions[0] = 1920;
    p.w->rawOptions[1] = 1080;
    p.w->set_awb_otp_checked(true);
    p.clearLog();
    EXPECT_EQ(openSimulation(p), nullptr);
    EXPECT_EQ(p.log().last(), "->INFO(AWB): Please load OTP param first.");
    EXPECT_FALSE(p.editor().isOtpChecked());
}

class AwbPageSimulation : public ::testing::TestWithParam<int>
{
};

TEST_P(AwbPageSimulation, TheWindowGetsThePagesStateAndItsSignalsAreWired)
{
    const int platform = GetParam();
    Page p(platform);
    // 1920x1080 is the first LSC resolution of the IQ rows, so the page finds its tables there and
    // no calibrated ones are needed.
    p.w->rawOptions[0] = 1920;
    p.w->rawOptions[1] = 1080;
    p.w->ui->btnAWBDrawWpcFromIQ->click();
    p.clearLog();
    // The window deletes itself when closed, and the QPointer turns null at that moment. The test
    // later waits for exactly that.
    QPointer<AwbSimulation> sim = openSimulation(p);
    ASSERT_NE(sim.data(), nullptr);
    EXPECT_TRUE(sim->isVisible());
    EXPECT_TRUE(sim->testAttribute(Qt::WA_DeleteOnClose));
    // What the page handed over: its record (rows built from it), black levels, OTP, LSC, CCM
    // with gamma and the RAW options.
    if (platform <= 1) {
        EXPECT_EQ(sim->awbCalibV21.lightSourceNum, p.editor().calibV21.lightSourceNum);
        // The number of rows follows the light count but is capped, at 14 for the V21 record and
        // at 13 for V32.
        EXPECT_EQ(sim->rowCount, std::min<int>(p.editor().calibV21.lightSourceNum, 14));
        EXPECT_TRUE(std::equal(sim->blcValues, sim->blcValues + 4, p.w->blackLevel));
    } else {
        EXPECT_EQ(sim->awbCalibV32.lightSourceNum, p.editor().calibV32.lightSourceNum);
        EXPECT_EQ(sim->rowCount, std::min<int>(p.editor().calibV32.lightSourceNum, 13));
        BlcCalibData blc;
        // Zeroes the whole struct, padding included, because memcmp below compares the padding
        // bytes too.
        std::memset(&blc, 0, sizeof blc);
        p.w->iqDocument->ReadBlcV32FromJsonIQ(&blc);
        EXPECT_EQ(std::memcmp(&sim->blcCalibV32, &blc, sizeof blc), 0);
    }
    EXPECT_GT(sim->rowCount, 0);
    EXPECT_FALSE(sim->otpEnabled);
    EXPECT_EQ(sim->otpGainR, 1.0f);
    EXPECT_EQ(sim->otpGainGr, 1.0f);
    EXPECT_EQ(sim->otpGainB, 1.0f);
    EXPECT_EQ(sim->lscTables.keys(), p.w->lscTables.keys());
    // 120 is the IQ file's value. It shows that opening the window replaced the 2 that Page had
    // set for the small RAW.
    EXPECT_EQ(sim->lscSectorX[0], 120);
    EXPECT_EQ(sim->ccmMatrices.keys(), p.w->ccmMatrices.keys());
    // The window takes at most 49 gamma points, so a longer curve is cut to that count.
    EXPECT_EQ(sim->gammaCount, std::min(p.w->gammaPointCount, 49));
    EXPECT_EQ(sim->gammaCurve[1], p.w->selectedGamma[1]);
    EXPECT_EQ(sim->rawWidth, 1920);
    EXPECT_EQ(sim->rawHeight, 1080);
    EXPECT_EQ(sim->rawBits, 10);
    EXPECT_EQ(sim->rawBayer, 3);

    // Its log, tracked points, online requests and the board's files.
    emit sim->signalSendDebugInfo("->INFO(AWBSIM): x");
    EXPECT_EQ(p.log().last(), "->INFO(AWBSIM): x");
    QStringList asked;
    QObject::connect(p.w.get(), &CalibrationTool::signalGetAWBOnlineImage, [&] { asked << "get"; });
    emit sim->signalGetAWBOnlineImage();
    EXPECT_EQ(asked, QStringList{"get"});
    // The board's file reaches the window: a V32 window reads it (here: a missing file), a
    // first-version one declines.
    const QString missing = p.files.folder() + "/awb.dat";
    p.w->slotOpenAWBOnlineImage(missing);
    EXPECT_EQ(p.log().last(), platform <= 1 ? QString("->WARNING(AWB): online images need a V32 platform.")
                                            : "->ERROR(AWB): Can not load rgb " + missing);
    // Both signals move the same marker, so the later one decides: (0.5, -0.25) replaces (100,
    // 120). The XY position arrives as integers in units of 1/1024, so 3 becomes 3 / 1024.
    emit sim->signalAwbMappingPos(100, 120, 3, 4);
    emit sim->signalAwbMappingPosV32(0.5f, -0.25f, 3, 4);
    ASSERT_NE(p.editor().uvTrackPoint, nullptr);
    EXPECT_TRUE(p.editor().uvTrackPoint->pointsVisible());
    EXPECT_EQ(p.editor().uvTrackPoint->at(0), QPointF(0.5, -0.25));
    EXPECT_EQ(p.editor().xyTrackPoint->at(0), QPointF(3.0 / 1024, 4.0 / 1024));

    // A save while it is open updates it; closing it hides the marker and forgets it.
    p.prompts().queueFileName(p.files.folder() + "/s.json");
    // Spoils the window's copies with values a real record would not have, so a match afterwards
    // can only come from the save refreshing them.
    sim->awbCalibV21.lightSourceNum = 0;
    sim->awbCalibV32.lightSourceNum = 0;
    std::fill(sim->blcValues, sim->blcValues + 4, -1);
    p.w->ui->btnSaveAWBResult->click();
    if (platform <= 1) {
        EXPECT_EQ(sim->awbCalibV21.lightSourceNum, p.editor().calibV21.lightSourceNum);
        EXPECT_TRUE(std::equal(sim->blcValues, sim->blcValues + 4, p.w->blackLevel));
    } else {
        EXPECT_EQ(sim->awbCalibV32.lightSourceNum, p.editor().calibV32.lightSourceNum);
    }
    sim->close();
    // Closing only schedules the deletion, so events must be processed until the window is really
    // gone.
    ASSERT_TRUE(frametest::pumpUntil([&] { return sim.isNull(); }));
    EXPECT_EQ(p.w->awbSimulation, nullptr);
    EXPECT_FALSE(p.editor().uvTrackPoint->pointsVisible());
    p.prompts().queueFileName(p.files.folder() + "/t.json");
    p.w->ui->btnSaveAWBResult->click(); // touches no window
    EXPECT_EQ(p.log().last(), "->INFO(AWB): Save calibration parameter success!");

    // Two windows: the page follows the newest; an older one closing leaves it in place.
    QPointer<AwbSimulation> older = openSimulation(p);
    QPointer<AwbSimulation> newer = openSimulation(p);
    ASSERT_TRUE(older && newer && older != newer);
    older->close();
    ASSERT_TRUE(frametest::pumpUntil([&] { return older.isNull(); }));
    // Closing the older window must not clear the page's pointer, which by now belongs to the
    // newer one.
    EXPECT_EQ(p.w->awbSimulation, newer.data());
    newer->close();
    ASSERT_TRUE(frametest::pumpUntil([&] { return newer.isNull(); }));
    EXPECT_EQ(p.w->awbSimulation, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Platforms, AwbPageSimulation, ::testing::Values(1, 3));

TEST(AwbPage, TheThreeOtpBoxesFollowOneState)
{
    Page p(1);
    // All three boxes start ticked, so finding them clear below is an effect of the cancelled
    // dialog.
    p.w->set_lsc_otp_checked(true);
    p.w->set_ccm_otp_checked(true);
    p.w->set_awb_otp_checked(true);
    // The box was ticked by the user; the file dialog is cancelled.
    p.editor().ui->checkAWBOTPCalibrate->setChecked(true);
    // The handler is called directly and acts on the state of the box, which therefore has to be
    // set first.
    p.w->awb_otp_calibrate_changed();
    EXPECT_EQ(p.log(), QStringList{"->INFO(AWB): No OTP Param loaded."});
    ASSERT_EQ(p.prompts().shown().size(), 1);
    EXPECT_EQ(p.prompts().shown()[0].title, "Pick OTP Param");
    for (QCheckBox *box : {p.w->ui->checkOTPCalibrate, p.w->ui->checkCCMOTPCalibrate, p.editor().ui->checkAWBOTPCalibrate})
        EXPECT_FALSE(box->isChecked());
    for (QPushButton *b : {p.w->ui->btnOTPSetting, p.w->ui->btnCCMOTPSetting, p.editor().ui->btnOTPSetting})
        EXPECT_FALSE(b->isEnabled());
    // A file that cannot be loaded: the record is zeroed and the boxes stay clear.
    p.w->otpParam.loaded = 1;
    p.editor().ui->checkAWBOTPCalibrate->setChecked(true);
    // The file was never written, so the reader fails on it.
    p.prompts().queueFileName(p.files.folder() + "/otp.ini");
    p.clearLog();
    p.w->awb_otp_calibrate_changed();
    // The reader's own line names LSC whichever page loads.
    EXPECT_EQ(p.log(), (QStringList{"->ERROR(LSC): Load otp file failed!", "->INFO(AWB): OTP Param loaded failed."}));
    EXPECT_EQ(p.w->otpParam.loaded, 0);
    EXPECT_FALSE(p.editor().isOtpChecked());
    // Unticking zeroes the record.
    p.w->otpParam.awbRValue = 7;
    // The box is already clear after the failed load, so this call takes the unticked path and has
    // to reset the 7 set above.
    p.w->awb_otp_calibrate_changed();
    EXPECT_EQ(p.w->otpParam.awbRValue, 0);
}

TEST(AwbPage, OtpSettingDerivesTheTablesOfAnUncroppedWindow)
{
    Page p(1);
    // Each channel gets its own thousand, so a value names both its channel and its node. Nodes
    // run row by row, 17 to a row: (1, 0) is node 17, giving 3017 for Gb, and (16, 16) is node
    // 288, giving 2288 for Gr.
    for (int i = 0; i < kLscTableNodes; ++i) {
        p.w->otpParam.lscR[i] = uint16_t(1000 + i);
        p.w->otpParam.lscGr[i] = uint16_t(2000 + i);
        p.w->otpParam.lscGb[i] = uint16_t(3000 + i);
        p.w->otpParam.lscB[i] = uint16_t(4000 + i);
    }
    // Accepts the dialog without changing a field, which leaves the window uncropped and the
    // tables equal to the record.
    p.prompts().queueDialogFill([](QDialog *) {});
    p.w->awb_btnOTPSetting_on_clicked();
    EXPECT_EQ(p.w->otpLscTables.R.at<uint16_t>(0, 1), 1001);
    EXPECT_EQ(p.w->otpLscTables.Gr.at<uint16_t>(16, 16), 2288);
    EXPECT_EQ(p.w->otpLscTables.Gb.at<uint16_t>(1, 0), 3017);
    EXPECT_EQ(p.w->otpLscTables.B.at<uint16_t>(0, 0), 4000);
}

TEST(AwbPage, TrackedPointsNeedReadyConditions)
{
    Page p(3);
    p.w->ui->btnAWBDrawWpcFromIQ->click();
    ASSERT_NE(p.editor().uvTrackPoint, nullptr);
    const QPointF before = p.editor().uvTrackPoint->at(0);
    p.w->awbWpcFromIq = false;
    // Both slots have to ignore the point while the flag is off, whichever platform's window sends
    // it.
    p.w->slotAwbMappingPosV32(77.0f, 88.0f, 1, 1);
    p.w->slotAwbMappingPos(77, 88, 1, 1);
    EXPECT_EQ(p.editor().uvTrackPoint->at(0), before);
    p.w->awbWpcFromIq = true;
    // The same call now moves the marker. The UV position is taken as it comes, without the
    // division by 1024 that XY gets.
    p.w->slotAwbMappingPos(77, 88, 1, 1);
    EXPECT_EQ(p.editor().uvTrackPoint->at(0), QPointF(77, 88));
}

} // namespace
