// The CCM page offscreen, platforms 0 and 2: rendered chart captures loaded, the chart found, the
// job run, the results shown and saved, the choice merged into matrixAll and aCcmCof and the IQ
// file reloaded; the refusals and the mends (light names in step with the RAWs, the job's controls,
// results by their own light, the new finder only, unusable gains, saves only when written).
#include "../blc_lsc/pagetest.h"

#include "ccmtest.h"
#include "chartrender.h"
#include "findchart.h"
#include "selectresulttool.h"
#include "ui_findchart.h"

#include <QApplication>
#include <QPushButton>
#include <QTableWidget>

#include <cstring>

namespace {

using pagetest::PageSession;

// Each row sums to 1 (1.45 - 0.30 - 0.15 in the first), so the matrix leaves neutral colours
// neutral.
const cv::Matx33d kM0(1.45, -0.30, -0.15, -0.20, 1.35, -0.15, -0.05, -0.40, 1.45);

// Width, height and bit depth must agree with the values in Page::capture(), which writes files of
// 480 x 320 at 12 bits.
pagetest::RawOptions chart_options()
{
    pagetest::RawOptions o;
    o.width = 480;
    o.height = 320;
    o.bits = 12;
    o.bayer = 3;
    return o;
}

// Platforms up to 1 keep the matrices under ccm_calib, later ones under ccm_calib_v2; the check of
// the saved file in the platform test makes the same split.
QString matrix_list(int platform)
{
    return platform <= 1 ? "/ccm_calib/TuningPara/matrixAll" : "/ccm_calib_v2/TuningPara/matrixAll";
}

QString illuminant_list(int platform)
{
    return platform <= 1 ? "/ccm_calib/TuningPara/aCcmCof" : "/ccm_calib_v2/TuningPara/aCcmCof";
}

// A session whose page is ready for a calibration: black level loaded, shading tables neutral and
// a gamma curve set. The usual order of calls is capture(), load(), find_and_save(), calibrate()
// and then selection() for the save.
struct Page
{
    // The member s is initialised before platform, so the name platform in its arguments must mean
    // the parameter, as it does here. The checks are EXPECT because the ASSERT macros return from
    // the function, which a constructor does not allow.
    explicit Page(int platform) : s(iqtest::calibPlatformRows(platform), platform, chart_options()), platform(platform)
    {
        CalibrationTool &w = *s.window;
        EXPECT_TRUE(s.loaded);
        EXPECT_TRUE(w.load_blc_from_iq());
        // Unity shading tables (1024 = 1.0) on sectors that fit 480 x 320.
        for (int i = 0; i < 16; ++i) {
            // Sixteen sectors of 30 make the width of 480 and sixteen of 20 the height of 320; the
            // 17 x 17 tables have one value for each sector border.
            w.lscSectorX[i] = 30;
            w.lscSectorY[i] = 20;
        }
        LscGainTables unity;
        for (int c = 0; c < 4; ++c)
            unity[c] = cv::Mat(17, 17, CV_16UC1, cv::Scalar(1024));
        // These are the lights that have shading tables; a test that captures another light has to
        // add its table here.
        for (const char *light : {"A", "CWF", "D65"})
            w.lscTables.insert(light, unity);
        const std::vector<float> curve = ccmtest::srgb_like_curve(w.gammaPointCount);
        // Copies gammaPointCount values, so the curve must have at least that many and
        // selectedGamma must have room for them.
        std::copy(curve.begin(), curve.begin() + w.gammaPointCount, w.selectedGamma);
    }

    // A rendered capture of the light, its file name a capture name.
    QString capture(const std::string &light, const std::array<double, 3> &cast = {0.6, 1.0, 0.8})
    {
        chartrender::ChartSpec spec;
        spec.bits = 12;
        spec.cameraToTarget = kM0;
        spec.cast = cast;
        // The page's black level is divided by 16 for the 12-bit chart, so 1024 would become 64.
        // It is read from the window, which is why the constructor loads the black level before a
        // capture can be made.
        spec.black = s.window->blackLevel[0] >> 4;
        const cv::Mat aligned = chartrender::render_chart(spec);
        // The page takes the light name from the file name. The path depends on the light alone,
        // so a second capture of the same light in one session overwrites the first.
        const QString path = s.path(QString::fromStdString(calibgen::capture_name(light, 480, 320, 12, "1")));
        EXPECT_TRUE(calibgen::write_plain_raw(path.toStdString(), calibgen::native_samples(aligned, 12)));
        return path;
    }

    void load(const QStringList &paths)
    {
        // The answer has to be queued before the click, because the click handler asks for the
        // files.
        s.prompts().queueFileNames(paths);
        s.window->ui->btnLoadCCMRawFiles->click();
    }

    // Find Chart, then the finder's Find and Save; the finder opened.
    FindChart *find_and_save(bool save = true)
    {
        // Finders opened earlier may still be children of the window, so the new one is found as
        // the child that was not there before the click.
        const QList<FindChart *> before = s.window->findChildren<FindChart *>();
        s.window->ui->btnCCMFindChart->click();
        FindChart *finder = nullptr;
        for (FindChart *f : s.window->findChildren<FindChart *>())
            if (!before.contains(f))
                finder = f;
        // Without save the finder is returned open and the caller has to close it; a null result
        // means that none was opened.
        if (!finder || !save)
            return finder;
        EXPECT_EQ(finder->measureMode, 1);
        finder->ui->btnFindChart->click();
        // Waits for the job to end and for the button to be enabled again, since saving needs the
        // finished result in the finder.
        EXPECT_TRUE(frametest::pumpUntil([&] { return !finder->jobRunning() && finder->ui->btnFindChart->isEnabled(); }));
        finder->ui->btnSaveResult->click();
        // Save has the finder deleted and the event loop run here lets that happen. After a save
        // the returned pointer may be compared with null but not used.
        frametest::pumpFor(20);
        return finder;
    }

    // The argument is the number of results expected, which is less than the number of loaded
    // lights when some are skipped. With a wrong number the wait runs to its limit and fails.
    void calibrate(int lights)
    {
        CalibrationTool &w = *s.window;
        w.ui->btnCCMCalibrate->click();
        EXPECT_TRUE(frametest::pumpUntil(
            [&] {
                return !w.ccmJob.running() && w.ui->btnCCMCalibrate->isEnabled() &&
                       w.ui->comboCCMResultList->count() == lights;
            },
            240000));
    }

    // Looks among the top-level windows for the visible selection tool. A closed one that still
    // waits for its deletion is passed over, and null means that none is open.
    VXSelectResultTool *selection()
    {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *tool = qobject_cast<VXSelectResultTool *>(top))
                if (tool->isVisible())
                    return tool;
        return nullptr;
    }

    PageSession s;
    int platform;
};

// The parameter is the platform number given to Page.
class CcmPagePlatform : public testing::TestWithParam<int>
{
};

TEST_P(CcmPagePlatform, LoadFindCalibrateSaveReload)
{
    Page p(GetParam());
    CalibrationTool &w = *p.s.window;
    // loaded in the order D65, A: results follow the sorted light names
    p.load({p.capture("D65"), p.capture("A")});
    // The list keeps the order of loading, while the maps filled later are sorted by key. This
    // load order makes the two differ, so a mix-up of index and name would show.
    EXPECT_EQ(w.ccmLightNames, (QStringList{"D65", "A"}));
    EXPECT_EQ(w.ui->tableCCMData->rowCount(), 2);
    EXPECT_EQ(p.s.log().last(), "->INFO(CCM): Raw Image loaded successfully.");
    EXPECT_FALSE(w.ui->showCCMImage->pixmap(Qt::ReturnByValue).isNull());

    p.s.clear_log();
    FindChart *finder = p.find_and_save();
    ASSERT_NE(finder, nullptr); // deleted by its Save
    EXPECT_EQ(w.ccmRawImageMap.keys(), (QStringList{"A", "D65"}));
    EXPECT_EQ(w.ccmColorInfoMap.keys(), (QStringList{"A", "D65"}));
    EXPECT_TRUE(p.s.log().contains("->INFO(CCM): Start find color chart."));
    EXPECT_EQ(p.s.log().last(), "->Info(CCM): Find chart completed.");

    p.s.clear_log();
    // Clicks directly instead of using calibrate(), because the controls have to be checked before
    // the event loop runs on and the job can finish.
    w.ui->btnCCMCalibrate->click();
    // the job's inputs cannot change while it runs
    EXPECT_FALSE(w.ui->btnCCMCalibrate->isEnabled());
    EXPECT_FALSE(w.ui->btnCCMFindChart->isEnabled());
    EXPECT_FALSE(w.ui->btnLoadCCMRawFiles->isEnabled());
    EXPECT_FALSE(w.ui->tableCCMData->cellWidget(0, 0)->isEnabled());
    ASSERT_TRUE(frametest::pumpUntil(
        [&] { return !w.ccmJob.running() && w.ui->btnCCMCalibrate->isEnabled(); }, 240000));
    EXPECT_EQ(w.ui->comboCCMResultList->itemText(0), "A");
    EXPECT_EQ(w.ui->comboCCMResultList->itemText(1), "D65");
    EXPECT_EQ(w.ccmResultImages.size(), 2);
    // cv::Size takes the width first: 1801 columns and 2001 rows.
    EXPECT_EQ(w.ccmColorErrorImages[1].size(), cv::Size(1801, 2001));
    EXPECT_TRUE(w.ui->btnSaveCCMResult->isEnabled());
    const QStringList log = p.s.log();
    EXPECT_TRUE(log.contains("->INFO(CCM): A light source calibration completed."));
    EXPECT_EQ(log.last(), "->Info(CCM): Calibration is successful.");
    const cv::Mat d65 = w.ccmMatrices.value("D65");
    ASSERT_FALSE(d65.empty());
    // A row sum near 1 means that the fitted matrix keeps neutrals neutral, as kM0 does; the
    // tolerance leaves room for the fit.
    for (int r = 0; r < 3; ++r)
        EXPECT_NEAR(cv::sum(d65.row(r))[0], 1.0, 0.1) << r;
    // Entry 0 of the result list is A, so the table has to show the matrix of A until the index
    // changes.
    EXPECT_EQ(w.ui->tableDoubleCCM->item(0, 0)->text(),
              QString::asprintf("%0.3f", double(w.ccmMatrices.value("A").at<float>(0, 0))));
    w.ui->comboCCMResultList->setCurrentIndex(1);
    EXPECT_EQ(w.ui->tableDoubleCCM->item(1, 1)->text(), QString::asprintf("%0.3f", double(d65.at<float>(1, 1))));

    // Save: no IQ matrix kept, both lights chosen
    p.s.clear_log();
    p.s.prompts().clear();
    w.ui->btnSaveCCMResult->click();
    VXSelectResultTool *tool = p.selection();
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(tool->calibNames, (QStringList{"A_100", "D65_100"}));
    const QString saved = p.s.path("ccm_saved.json");
    // The file name must be queued before the signal, because the slot that receives the choice
    // goes on to ask where to save.
    p.s.prompts().queueFileName(saved);
    const int iqCount = w.ccmIqMatrices.size();
    // Emitting the signal stands in for the user's choice in the tool. The first vector needs one
    // entry for each IQ matrix and the second one for each result light, or the merge refuses.
    emit tool->signalSendSelectedResult(QVector<bool>(iqCount, false), QVector<bool>{true, true});
    tool->close();
    frametest::pumpFor(20); // its deferred delete
    EXPECT_EQ(p.s.log().last(), "->INFO(CCM): Result saved successfully.");
    const QJsonValue all = pagetest::find_key_in_file(saved, p.platform <= 1 ? "ccm_calib" : "ccm_calib_v2");
    ASSERT_TRUE(all.isObject());
    const QJsonArray matrices = all.toObject()["TuningPara"].toObject()["matrixAll"].toArray();
    // Exactly two entries: the IQ matrices that were not chosen are gone from the saved list.
    ASSERT_EQ(matrices.size(), 2);
    EXPECT_EQ(matrices[0].toObject()["name"].toString(), "A_100");
    EXPECT_EQ(matrices[1].toObject()["name"].toString(), "D65_100");
    const QJsonArray lights = all.toObject()["TuningPara"].toObject()["aCcmCof"].toArray();
    ASSERT_EQ(lights.size(), 2);
    EXPECT_EQ(lights[1].toObject()["name"].toString(), "D65");
    auto again = p.s.reload(saved);
    ASSERT_TRUE(again->ccmMatrices.contains("D65"));
    // Compared with a tolerance, since the value has passed through the text of the file.
    EXPECT_NEAR(again->ccmMatrices.value("D65").at<float>(1, 1), d65.at<float>(1, 1), 1e-3);
}

// One platform from each side of the split between ccm_calib and ccm_calib_v2.
INSTANTIATE_TEST_SUITE_P(Platforms, CcmPagePlatform, testing::Values(0, 2));

TEST(CcmPage, LightNamesStayInStepWithTheRaws)
{
    Page p(0);
    CalibrationTool &w = *p.s.window;
    // This name has no underscore, so the whole base name becomes the light name, in capitals.
    const QString nameless = p.s.path("chart.raw");
    QFile::copy(p.capture("A"), nameless);
    p.load({p.capture("D65"), nameless});
    EXPECT_EQ(w.ccmLightNames, (QStringList{"D65", "CHART"}));
    // a name without "_" is its own light name; an empty one is kept as ""
    w.ccmLightNames[1] = QString();
    p.s.clear_log();
    w.ui->btnCCMFindChart->click();
    EXPECT_EQ(p.s.log().last(), "->ERROR(CCM): Light source information anomaly!");
    // deleting the first row keeps the second RAW's (empty) name with it
    w.ui->tableCCMData->cellWidget(0, 0)->findChild<QPushButton *>();
    // The cell widget is itself the delete button of its row. After the click the empty name must
    // be the one left: had the names not moved with the files, D65 would now label the other
    // capture.
    qobject_cast<QPushButton *>(w.ui->tableCCMData->cellWidget(0, 0))->click();
    EXPECT_EQ(w.ccmRawFiles.size(), 1);
    EXPECT_EQ(w.ccmLightNames, QStringList{QString()});
    EXPECT_EQ(w.ui->comboCCMShowList->count(), 1);
}

TEST(CcmPage, NewImagesReachTheNewFinderOnly)
{
    Page p(0);
    CalibrationTool &w = *p.s.window;
    p.load({p.capture("A")});
    FindChart *first = p.find_and_save(false);
    ASSERT_NE(first, nullptr);
    // The second load adds to the first, so the new finder gets A and D65. The first finder stays
    // open with the one image it was given.
    p.load({p.capture("D65")});
    FindChart *second = p.find_and_save(false);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->imageNames, QStringList{"A"});
    EXPECT_EQ(second->imageNames, (QStringList{"A", "D65"}));
    first->close();
    second->close();
    // Closing a finder without its Save hands no patch colours to the page.
    EXPECT_TRUE(w.ccmColorInfoMap.isEmpty());
}

TEST(CcmPage, UnusableGainsSkipTheLightAndStaleResultsShowNothing)
{
    Page p(2);
    CalibrationTool &w = *p.s.window;
    p.load({p.capture("A"), p.capture("D65")});
    p.find_and_save();
    ASSERT_EQ(w.ccmColorInfoMap.size(), 2);
    w.ccmColorInfoMap["A"].G[20] = 0.0f; // the automatic white balance divides by it
    p.s.clear_log();
    // One result is expected from two captures, because A is given up and the job goes on with
    // D65.
    p.calibrate(1);
    EXPECT_TRUE(p.s.log().contains("->ERROR(CCM): A neutral patches or gain unusable."));
    EXPECT_FALSE(w.ccmMatrices.contains("A"));
    EXPECT_EQ(w.ui->comboCCMResultList->itemText(0), "D65");
    EXPECT_EQ(w.ccmResultTags, QStringList{"D65"});
    // the table shows entry 0's own light, D65, not the first key of the colour information
    EXPECT_EQ(w.ui->tableDoubleCCM->item(0, 0)->text(),
              QString::asprintf("%0.3f", double(w.ccmMatrices.value("D65").at<float>(0, 0))));
    // a chosen light without a matrix is left out of the merge with one error line
    p.s.clear_log();
    w.ui->btnSaveCCMResult->click();
    VXSelectResultTool *tool = p.selection();
    ASSERT_NE(tool, nullptr);
    p.s.prompts().queueFileName(p.s.path("partial.json"));
    // Both lights are ticked although just one has a matrix: the choice covers the lights of the
    // run, including the one that failed.
    emit tool->signalSendSelectedResult(QVector<bool>(w.ccmIqMatrices.size(), false), QVector<bool>{true, true});
    tool->close();
    frametest::pumpFor(20); // its deferred delete
    EXPECT_TRUE(p.s.log().contains("->ERROR(CCM): A has no calibrated matrix."));
    // The light left out does not stop the save; D65 is still written.
    EXPECT_EQ(p.s.log().last(), "->INFO(CCM): Result saved successfully.");
}

TEST(CcmPage, SixMatricesOfOneLightLeaveTheDocumentUnchanged)
{
    Page p(0);
    CalibrationTool &w = *p.s.window;
    // Replaces the page's own list and leaves the document alone, so the count taken below is that
    // of the file as loaded.
    w.ccmIqMatrices.clear();
    for (int i = 0; i < 5; ++i) {
        CcmMatrixEntry m;
        std::memset(&m, 0, sizeof m);
        // The names run from D65_80 to D65_84, and snprintf keeps them within the record.
        std::snprintf(m.name, sizeof m.name, "D65_%d", 80 + i);
        std::strcpy(m.illumination, "D65");
        m.saturation = float(80 + i);
        w.ccmIqMatrices << m;
    }
    w.ccmResultLights = QStringList{"D65"};
    w.ccmMatrices.insert("D65", cv::Mat::eye(3, 3, CV_32F));
    const int before = int(w.iqDocument->GetGroupArray(matrix_list(0))->items.size());
    p.s.clear_log();
    // Calls the slot directly, without the tool. No file name is queued because the refusal has to
    // come before any save dialog.
    w.slotReceiveCcmSelectedResult(QVector<bool>(5, true), QVector<bool>{true});
    EXPECT_EQ(p.s.boxes(), QStringList{"critical|VXISP Calibration Tool|The matrixUsed number out of the range."});
    EXPECT_EQ(int(w.iqDocument->GetGroupArray(matrix_list(0))->items.size()), before);
    // This refusal is reported in a message box alone, with no line in the log.
    EXPECT_TRUE(p.s.log().isEmpty());
}

TEST(CcmPage, CancelledSaveLogsNoSuccessAndRefusalsLogTheirLines)
{
    Page p(0);
    CalibrationTool &w = *p.s.window;
    w.ccmMatrices.clear(); // the IQ load filled them
    w.ui->btnSaveCCMResult->click();
    EXPECT_EQ(p.s.log().last(), "->INFO(CCM): Please calibrate the CCM parameter at first!");
    w.ccmResultLights = QStringList{"D65"};
    // With no IQ matrices the matching choice for them is an empty vector.
    w.ccmIqMatrices.clear();
    w.ccmMatrices.insert("D65", cv::Mat::eye(3, 3, CV_32F));
    p.s.clear_log();
    // An empty file name is what a cancelled dialog returns.
    p.s.prompts().queueFileName(QString()); // the save dialog cancelled
    w.slotReceiveCcmSelectedResult(QVector<bool>{}, QVector<bool>{true});
    EXPECT_FALSE(p.s.log().contains("->INFO(CCM): Result saved successfully."));
}

TEST(CcmPage, PreviewSavesNameTheirLightAndReportFailures)
{
    Page p(0);
    CalibrationTool &w = *p.s.window;
    // nothing to save: no folder asked, nothing logged
    w.slotCcmResultSaveCurrentPreview();
    EXPECT_TRUE(p.s.prompts().shown().isEmpty());
    // The pixel values do not matter; the images just have to be non-empty so that they can be
    // written.
    w.ccmResultImages = {cv::Mat(4, 6, CV_8UC3, cv::Scalar(1, 2, 3)), cv::Mat(4, 6, CV_8UC3, cv::Scalar(4, 5, 6))};
    w.ccmColorErrorImages = w.ccmResultImages;
    w.ccmResultTags = QStringList{"A", "D65"};
    w.ccmSaturation = 90;
    const QString folder = p.s.folder("previews");
    // The folder prompt is answered from the same queue as the file prompts.
    p.s.prompts().queueFileName(folder);
    w.slotCcmResultSaveAllPreview();
    // The file name is built from light, saturation and kind of image, and there is one log line
    // for each file written.
    EXPECT_EQ(p.s.log(), (QStringList{"->INFO(CCM): A_90_ccm_result.png saved successfully.",
                                      "->INFO(CCM): D65_90_ccm_result.png saved successfully."}));
    EXPECT_TRUE(QFile::exists(folder + "/D65_90_ccm_result.png"));
    // a folder that cannot take the file: the failure line, no success line
    p.s.clear_log();
    p.s.prompts().queueFileName(folder + "/missing/deeper");
    // The slot for the current preview goes by the index of this list. It is filled by hand
    // because no job ran; index 1 must lead to D65.
    w.ui->comboCCMResultList->addItems({"A", "D65"});
    w.ui->comboCCMResultList->setCurrentIndex(1);
    w.slotCcmResultErrorSaveCurrentPreview();
    EXPECT_EQ(p.s.log(), QStringList{"->ERROR(CCM): D65_90_ccm_color_error.png save failed."});
    // no folder chosen
    p.s.clear_log();
    // Nothing is queued any more, so the prompt returns no folder, and one line is logged for the
    // whole call instead of one for each image.
    w.slotCcmResultErrorSaveAllPreview();
    EXPECT_EQ(p.s.log(), QStringList{"->ERROR(CCM): Save path does not exist!!!"});
}

// The first LSC illuminant of the platform-0 document after a CCM save of D65 (fit gains 2, 1, 0.5).
std::vector<double> lsc_gain_after_save(bool applyToLsc, std::vector<double> *before)
{
    // The first illuminant is renamed to D65 so that the saved light finds it by name. The row
    // values are JSON text, hence the quotes inside the string.
    iqtest::CalibRows rows = iqtest::calibPlatformRows(0);
    for (iqtest::CalibRow &row : rows)
        if (row.path == "/lsc_v2/alscCoef/illAll/0/name")
            row.value = "\"D65\"";
    PageSession s(rows, 0, chart_options());
    CalibrationTool &w = *s.window;
    // Reads the gains from a file and not from the window, so the same check serves the file as
    // loaded and the file as saved.
    auto lscGain = [](const QString &file) {
        const QJsonArray ills = pagetest::find_key_in_file(file, "alscCoef").toObject()["illAll"].toArray();
        return pagetest::numbers(ills[0].toObject()["wbGain"]);
    };
    *before = lscGain(s.files.files.iqPath);
    // The tick box must be set before the slot runs, since it decides whether the gains also go to
    // the shading data.
    w.ui->checkCCMapplytoLSC->setChecked(applyToLsc);
    w.ccmIqMatrices.clear();
    w.ccmResultLights = QStringList{"D65"};
    w.ccmMatrices.insert("D65", cv::Mat::eye(3, 3, CV_32F));
    w.ccmWbGainMap.insert("D65", (cv::Mat_<float>(1, 3) << 2.0f, 1.0f, 0.5f));
    const QString saved = s.path("gains.json");
    s.prompts().queueFileName(saved);
    w.slotReceiveCcmSelectedResult(QVector<bool>(), QVector<bool>{true});
    EXPECT_EQ(s.log().last(), "->INFO(CCM): Result saved successfully.");
    const QJsonArray lights = pagetest::find_key_in_file(saved, "aCcmCof").toArray();
    // The CCM illuminant gets its gains with or without the tick: the first and last of 2, 1, 0.5.
    EXPECT_EQ(pagetest::numbers(lights[0].toObject()["awbGain"]), (std::vector<double>{2.0, 0.5}));
    return lscGain(saved);
}

TEST(CcmPage, WhiteBalanceReachesTheLscIlluminantOnlyWhenTicked)
{
    std::vector<double> before;
    EXPECT_EQ(lsc_gain_after_save(true, &before), (std::vector<double>{2.0, 0.5}));
    const std::vector<double> unchanged = lsc_gain_after_save(false, &before);
    EXPECT_EQ(unchanged, before);
    // Guards the first check: if the file already held 2 and 0.5, finding them after the save
    // would prove nothing. Both calls build the same file, so the value from the second call holds
    // for the first too.
    EXPECT_NE(before, (std::vector<double>{2.0, 0.5}));
}

TEST(CcmPage, OtpLoadTicksTheThreePagesAndFindChartScalesTheTables)
{
    Page p(0);
    CalibrationTool &w = *p.s.window;
    const QString otp = p.s.path("otp.ini");
    // The OTP data is made for 480 x 320, the size of the captures.
    ASSERT_TRUE(calibgen::write_text(otp.toStdString(), calibgen::otp_file_text(calibgen::standard_otp_file(480, 320))));
    p.s.prompts().queueFileName(otp);
    // Ticking the box asks for the OTP file; the other page's box and button have to follow.
    w.ui->checkCCMOTPCalibrate->click();
    EXPECT_EQ(p.s.log().last(), "->INFO(CCM): OTP Param loaded successfully.");
    EXPECT_TRUE(w.ui->checkCCMOTPCalibrate->isChecked());
    EXPECT_TRUE(w.ui->btnCCMOTPSetting->isEnabled());
    EXPECT_TRUE(w.ui->checkOTPCalibrate->isChecked());
    EXPECT_TRUE(w.ui->btnOTPSetting->isEnabled());
    // Find Chart scales each light's tables by the OTP tables (1024 = 1.0), truncating
    p.load({p.capture("A")});
    // The scaled tables are made by the Find Chart click, so the finder need not search or save.
    FindChart *finder = p.find_and_save(false);
    ASSERT_NE(finder, nullptr);
    // The base value is 1024 here, so a factor of 1536 would give 1024 * 1.5 = 1536. The expected
    // value repeats the float division and the cut to an integer in this order, because another
    // order could round differently.
    const uint16_t base = w.lscTables.value("A").R.at<uint16_t>(3, 4);
    const uint16_t factor = w.otpLscTables.R.at<uint16_t>(3, 4);
    EXPECT_EQ(w.chartLscTables.value("A").R.at<uint16_t>(3, 4),
              uint16_t(int(float(base) * (float(factor) / 1024.0f))));
    finder->close();
    // clearing the box clears all three
    w.ui->checkCCMOTPCalibrate->click();
    EXPECT_FALSE(w.ui->checkOTPCalibrate->isChecked());
    EXPECT_FALSE(w.ui->btnCCMOTPSetting->isEnabled());
}

TEST(CcmPage, MissingIlluminantListRefusesBeforeWriting)
{
    iqtest::CalibRows rows;
    // Removes just the rows of aCcmCof. The list matrixAll stays, so its entries can be counted
    // before and after.
    for (const iqtest::CalibRow &row : iqtest::calibPlatformRows(0))
        if (row.path.find("aCcmCof") == std::string::npos)
            rows.push_back(row);
    PageSession s(rows, 0, chart_options());
    CalibrationTool &w = *s.window;
    w.ccmResultLights = QStringList{"D65"};
    w.ccmMatrices.insert("D65", cv::Mat::eye(3, 3, CV_32F));
    const int before = int(w.iqDocument->GetGroupArray(matrix_list(0))->items.size());
    w.slotReceiveCcmSelectedResult(QVector<bool>(), QVector<bool>{true});
    EXPECT_EQ(s.log(), QStringList{"->ERROR(CCM): The IQ file has no matrixAll or aCcmCof list."});
    // The same count shows that both lists are checked before the first one is changed; otherwise
    // the document could hold new matrices without illuminants that use them.
    EXPECT_EQ(int(w.iqDocument->GetGroupArray(matrix_list(0))->items.size()), before);
}

} // namespace
