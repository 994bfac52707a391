// The calibration window: construction per platform, validators, log pane, hooks of the core,
// result views, worker jobs and the close, and the FEC working folder.
#include "frametest.h"

#include "awbwpcwidget.h"
#include "choicedialogs.h"
#include "ui_dialogisoselection.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTableWidget>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QValueAxis>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace frametest;

namespace {

// One row of the construction table: platform and withUi are the input, the other fields are what
// the finished window must show.
struct ConstructionCase
{
    int platform;
    // False opens the window with a null UI file path, which also has to leave a request in the
    // log pane and the enum definitions empty.
    bool withUi;
    const char *title;
    bool blcModesEnabled;
    bool deductionEnabled;
    bool findRoiEnabled;
    bool obGroupEnabled;
    const char *obGroupTitle;
    // Number of entries stored under this platform's key in moduleRoots. It does not depend on the
    // UI file: platform 1 has 13 with and without it.
    int roots;
};

// Platform 1 appears twice, so that the pair of rows shows what the UI file alone changes: the
// title, the enabled states and the group title, but not the roots.
const ConstructionCase kConstruction[] = {
    {0, true, "VXISP Calibration Tool for VX710X v2.0", false, false, false, false, "Not Used", 12},
    {1, true, "VXISP Calibration Tool for VX7308 v2.0", false, false, true, false, "Not Used", 13},
    {2, true, "VXISP Calibration Tool for VM2204/VM2201 v2.0", true, true, true, true, "Sensor OB Settings", 15},
    {3, true, "VXISP Calibration Tool for VX7102 v2.0", true, true, true, true, "Sensor OB Settings", 13},
    {4, true, "VXISP Calibration Tool for VX7206 v2.0", true, true, true, true, "Sensor OB Settings", 13},
    // Outside 0 to 4: the form as designed and no roots.
    {7, true, "CalibrationTool", true, true, true, true, "Sensor OB Settings", 0},
    // No UI file: the form as designed, whatever the platform.
    {1, false, "CalibrationTool", true, true, true, true, "Sensor OB Settings", 13},
};

// GoogleTest finds this overload through the parameter's namespace and uses it to print a case.
// Without it a failing case would be shown as raw bytes.
void PrintTo(const ConstructionCase &c, std::ostream *os)
{
    *os << "platform " << c.platform << (c.withUi ? "" : " without UI");
}

// One table; each case its own test, so that ctest runs them side by side.
class CalibrationWindowConstruction : public testing::TestWithParam<ConstructionCase>
{
};

TEST_P(CalibrationWindowConstruction, PerPlatform)
{
    OptionsDelay delay(kNoOptionsDialog);
    PlatformFiles files(smallRows());
    {
        const ConstructionCase &c = GetParam();
        SCOPED_TRACE(testing::Message() << "platform " << c.platform << (c.withUi ? "" : " without UI"));
        // Has to exist before the window opens: Qt reports a failed string-based connect as a
        // runtime message, and the last check of this test searches the captured lines for it.
        iqtest::QtLogCapture qt;
        auto window = openWindow(c.platform, c.withUi ? files.files.uiPath : QString());
        const Ui::CalibrationToolClass &ui = *window->ui;
        EXPECT_EQ(window->windowTitle(), QString::fromLatin1(c.title));
        EXPECT_EQ(ui.rBtnBlcForLinear->isEnabled(), c.blcModesEnabled);
        EXPECT_EQ(ui.rBtnBlcForHDR->isEnabled(), c.blcModesEnabled);
        EXPECT_TRUE(ui.rBtnBlcForLinear->isChecked());
        EXPECT_TRUE(ui.checkBLCDeduction->isChecked());
        EXPECT_EQ(ui.checkBLCDeduction->isEnabled(), c.deductionEnabled);
        EXPECT_EQ(ui.btnBNRFindRoi->isEnabled(), c.findRoiEnabled);
        EXPECT_EQ(ui.groupBox_3->isEnabled(), c.obGroupEnabled);
        EXPECT_EQ(ui.groupBox_3->title(), QString::fromLatin1(c.obGroupTitle));
        QStringList tabs;
        for (int i = 0; i < ui.tab->count(); ++i)
            tabs << ui.tab->tabText(i);
        EXPECT_EQ(tabs, (QStringList{"BLC", "LSC", "AWB", "CCM", "BayerNR && GIC", "YNR", "FEC && LDCH"}));
        // QTabWidget keeps its pages in an inner QStackedWidget. A page taken out of the tab bar
        // keeps that parent, so it still exists and is freed with the tab widget although its
        // title is missing from the list above.
        EXPECT_EQ(ui.tabSimulator->parent(), ui.tab->findChild<QStackedWidget *>()) << "kept, not shown";
        EXPECT_EQ(logLines(*window), c.withUi ? QStringList() : QStringList{"Please load an UI file and try again."});
        EXPECT_EQ(window->moduleRoots.count(c.platform), c.roots);
        // The table holds the roots of all platforms whichever one is opened: 12 + 13 + 15 + 13 +
        // 13 = 66. Adding a root means changing this total as well as the platform's row.
        EXPECT_EQ(window->moduleRoots.size(), 66);
        EXPECT_EQ(window->iqDocument->enumDefs.isEmpty(), !c.withUi);
        // The AWB widget sits on its page and lends the core its records.
        ASSERT_NE(window->awbWidget, nullptr);
        EXPECT_EQ(window->awbWidget->platformIndex, c.platform);
        // indexOf returns -1 for a widget that is not in the layout, so 0 or more means it was
        // inserted.
        EXPECT_GE(ui.horizontalLayoutAwbCalibTab->indexOf(window->awbWidget), 0);
        // The core holds pointers into the widget rather than copies. What it writes is at once
        // visible to the widget, and the pointers are valid just as long as the widget lives.
        EXPECT_EQ(window->awbCalibV21, &window->awbWidget->calibV21);
        EXPECT_EQ(window->awbCalibV32, &window->awbWidget->calibV32);
        // isHidden reports an explicit hide. A test on isVisible would also pass for a group that
        // merely sits in a window not yet shown.
        EXPECT_TRUE(window->awbWidget->findChild<QGroupBox *>("groupBoxAwbTuning")->isHidden());
        EXPECT_EQ(ui.tab->sizePolicy().verticalStretch(), 4);
        EXPECT_EQ(ui.DebugInfo->sizePolicy().verticalStretch(), 1);
        // Members the window sets.
        EXPECT_EQ(std::vector<int>(window->rawOptionsEdit, window->rawOptionsEdit + 4),
                  (std::vector<int>{1920, 1080, 10, 0}));
        // The edited options begin with defaults, while rawOptions stays zero: construction must
        // not copy one set into the other.
        EXPECT_EQ(std::vector<int>(window->rawOptions, window->rawOptions + 4), (std::vector<int>{0, 0, 0, 0}));
        EXPECT_EQ(window->optionsLabel, nullptr);
        EXPECT_EQ(window->workDir, QDir::currentPath());
        EXPECT_EQ(window->fecResultDir, QDir::currentPath() + "/result/fec");
        EXPECT_FALSE(window->any_job_running());
        EXPECT_FALSE(qt.contains("QObject::connect")) << qt.lines().join('\n').toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Platforms, CalibrationWindowConstruction, testing::ValuesIn(kConstruction),
                         [](const testing::TestParamInfo<ConstructionCase> &info) {
                             // Test names have to be unique within the suite. Platform 1 occurs
                             // twice, so the suffix keeps its two cases apart.
                             return "Platform" + std::to_string(info.param.platform) +
                                    (info.param.withUi ? "" : "WithoutUi");
                         });

TEST(CalibrationWindow, ChartReferenceCopiesAreIndependent)
{
    OptionsDelay delay(kNoOptionsDialog);
    PlatformFiles files(smallRows());
    auto window = openWindow(2, files.files.uiPath);
    // The keys come in ascending order, so the expected list is sorted too; a new light goes in at
    // its sorted place.
    ASSERT_EQ(window->chartReferenceByLight.keys(),
              (QStringList{"A", "CWF", "D50", "D65", "D75", "HZ", "TL84", "U30"}));
    // Copying a cv::Mat copies the header and shares the pixels. If the lights held such copies,
    // this write would also show up in chartReference and under the other lights, which the checks
    // below rule out.
    window->chartReferenceByLight["D65"].at<float>(0, 0) = -1.0f;
    EXPECT_EQ(window->chartReference.at<float>(0, 0), 114.0f);
    for (const QString &light : window->chartReferenceByLight.keys())
        if (light != "D65")
            EXPECT_EQ(window->chartReferenceByLight[light].at<float>(0, 0), 114.0f) << light.toStdString();
}

// A text and the state the named edit's validator must give it. A QLineEdit refuses a keystroke
// leading to Invalid, but lets Intermediate stand as text that may still become acceptable.
struct ValidatorCase
{
    const char *edit;
    const char *text;
    QValidator::State state;
};

// For the whole-number edits, a value above the maximum is Intermediate while it has no more
// digits than the maximum (101 against 100) and Invalid with more (1000). For editCcmAutoGain the
// leading digit is bounded, so 4.5 passes and 5 does not, with at most two decimals; the white
// balance gains take four.
const ValidatorCase kValidators[] = {
    {"editVignetting", "100", QValidator::Acceptable},
    {"editVignetting", "0", QValidator::Acceptable},
    {"editVignetting", "101", QValidator::Intermediate},
    {"editVignetting", "1000", QValidator::Invalid},
    {"editVignetting", "-1", QValidator::Invalid},
    {"editSaturation", "400", QValidator::Acceptable},
    {"editSaturation", "401", QValidator::Intermediate},
    {"editSaturation", "4000", QValidator::Invalid},
    {"editCcmAutoGain", "4", QValidator::Acceptable},
    {"editCcmAutoGain", "3.75", QValidator::Acceptable},
    {"editCcmAutoGain", "4.5", QValidator::Acceptable},
    {"editCcmAutoGain", ".5", QValidator::Acceptable},
    {"editCcmAutoGain", "0.1", QValidator::Acceptable},
    {"editCcmAutoGain", "1.", QValidator::Intermediate},
    {"editCcmAutoGain", "5", QValidator::Invalid},
    {"editCcmAutoGain", "12", QValidator::Invalid},
    {"editCcmAutoGain", "1.234", QValidator::Invalid},
    {"editCCMWBRGain", "1.2345", QValidator::Acceptable},
    {"editCCMWBRGain", "1.23456", QValidator::Invalid},
    {"editCCMWBRGain", "4", QValidator::Acceptable},
    {"editCCMWBRGain", "5.1", QValidator::Invalid},
    {"editCCMWBBGain", "0.0001", QValidator::Acceptable},
    {"editCCMWBBGain", "1.23456", QValidator::Invalid},
    {"editSquareSize", "100", QValidator::Acceptable},
    {"editSquareSize", "101", QValidator::Intermediate},
    {"editHorizontalNumber", "0", QValidator::Acceptable},
    {"editVerticalNumber", "1000", QValidator::Invalid},
};

TEST(CalibrationWindow, Validators)
{
    OptionsDelay delay(kNoOptionsDialog);
    PlatformFiles files(smallRows());
    auto window = openWindow(1, files.files.uiPath);
    for (const ValidatorCase &c : kValidators) {
        const QLineEdit *edit = window->findChild<QLineEdit *>(c.edit);
        ASSERT_NE(edit, nullptr) << c.edit;
        ASSERT_NE(edit->validator(), nullptr) << c.edit;
        // validate takes the text and the cursor by non-const reference, so both have to be local
        // variables. The cursor stands at the end, as after typing.
        QString text = QString::fromLatin1(c.text);
        int pos = text.size();
        EXPECT_EQ(edit->validator()->validate(text, pos), c.state) << c.edit << " " << c.text;
    }
    const Ui::CalibrationToolClass &ui = *window->ui;
    // Sharing means that a changed range on one of these three edits changes the other two as
    // well.
    EXPECT_EQ(ui.editSquareSize->validator(), ui.editHorizontalNumber->validator()) << "one shared validator";
    EXPECT_EQ(ui.editSquareSize->validator(), ui.editVerticalNumber->validator());
    EXPECT_NE(ui.editCCMWBRGain->validator(), ui.editCCMWBBGain->validator()) << "each its own";
}

TEST(CalibrationWindow, LogPaneShowsLinesAsSentFromAnyThread)
{
    OptionsDelay delay(kNoOptionsDialog);
    PlatformFiles files(smallRows());
    auto window = openWindow(1, files.files.uiPath);
    window->send_debug_info("->INFO(BLC): first");
    std::thread worker([&] {
        // The double and trailing spaces are deliberate: the pane must neither trim nor collapse
        // what it is sent.
        window->send_debug_info("no prefix  at all ");
        window->send_debug_info("->ERROR: third");
    });
    // Joining first makes sure that both lines have been sent. The pane still shows a single line
    // afterwards because queued deliveries wait for this thread's event loop.
    worker.join();
    EXPECT_EQ(logLines(*window), QStringList{"->INFO(BLC): first"}) << "the worker's lines arrive queued";
    // Running the event loop delivers the queued lines, in the order in which the worker sent
    // them.
    ASSERT_TRUE(pumpUntil([&] { return logLines(*window).size() == 3; }));
    EXPECT_EQ(logLines(*window), (QStringList{"->INFO(BLC): first", "no prefix  at all ", "->ERROR: third"}));
    EXPECT_TRUE(window->ui->DebugInfo->isReadOnly());
    // The AWB widget's lines reach the pane too.
    window->awbWidget->sendDebugInfo("->INFO(AWB): widget");
    // Sent from the GUI thread, so the line is in the pane on return and needs no pumping.
    EXPECT_EQ(logLines(*window).last(), "->INFO(AWB): widget");
}

TEST(CalibrationWindow, MessageSignalShowsAnErrorBox)
{
    OptionsDelay delay(kNoOptionsDialog);
    PlatformFiles files(smallRows());
    auto window = openWindow(1, files.files.uiPath);
    // Drops whatever opening the window recorded, so that the count of one below belongs to the
    // signal.
    files.prompts().clear();
    emit window->signalMessageInfo("Something failed.");
    const QList<ScriptedPrompts::Shown> shown = files.prompts().shown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].kind, "warning");
    EXPECT_EQ(shown[0].title, "Error");
    EXPECT_EQ(shown[0].text, "Something failed.");
}

TEST(CalibrationWindow, ResultViewsInitialState)
{
    OptionsDelay delay(kNoOptionsDialog);
    PlatformFiles files(smallRows());
    auto window = openWindow(1, files.files.uiPath);
    const Ui::CalibrationToolClass &ui = *window->ui;

    // Expected layout of one file table. headers and modes have one entry per column; widths may
    // stop earlier, which leaves the remaining columns unchecked.
    struct FileTable
    {
        const QTableWidget *table;
        QStringList headers;
        QList<int> widths;
        int headerHeight;
        QList<QHeaderView::ResizeMode> modes;
    };
    using M = QHeaderView::ResizeMode;
    // The BLC table lists a single width because its iso column is sized by its contents. The two
    // NR tables fix that column at 55 instead.
    const FileTable tables[] = {
        {ui.tableBLCData, {"del", "iso", "tag"}, {35}, 30, {M::Fixed, M::ResizeToContents, M::Stretch}},
        {ui.tableLSCData, {"del", "tag"}, {35}, 35, {M::Fixed, M::Stretch}},
        {ui.tableCCMData, {"del", "tag"}, {35}, 35, {M::Fixed, M::Stretch}},
        {ui.tableBayerNRData, {"del", "iso", "tag"}, {35, 55}, 35, {M::Fixed, M::Fixed, M::Stretch}},
        {ui.tableYNRData, {"del", "iso", "tag"}, {35, 55}, 35, {M::Fixed, M::Fixed, M::Stretch}},
        {ui.tableAwbRawFileList, {"del", "tag"}, {35}, 35, {M::Fixed, M::Stretch}},
        {ui.tableFECData, {"del", "tag"}, {35, 185}, 35, {M::Fixed, M::Stretch}},
    };
    for (const FileTable &t : tables) {
        SCOPED_TRACE(t.table->objectName().toStdString());
        ASSERT_EQ(t.table->columnCount(), t.headers.size());
        EXPECT_EQ(t.table->rowCount(), 0);
        EXPECT_TRUE(t.table->verticalHeader()->isHidden());
        // A lower bound: the header may be taller than asked, but not shorter.
        EXPECT_GE(t.table->horizontalHeader()->minimumHeight(), t.headerHeight);
        for (int c = 0; c < t.headers.size(); ++c) {
            const QTableWidgetItem *header = t.table->horizontalHeaderItem(c);
            ASSERT_NE(header, nullptr);
            EXPECT_EQ(header->text(), t.headers[c]);
            EXPECT_EQ(header->textAlignment(), int(Qt::AlignLeft | Qt::AlignVCenter));
            EXPECT_EQ(t.table->horizontalHeader()->sectionResizeMode(c), t.modes[c]);
        }
        // A width given for a stretched column (the FEC table's) gives way to the stretch.
        for (int c = 0; c < t.widths.size(); ++c)
            if (t.modes[c] == M::Fixed)
                EXPECT_EQ(t.table->columnWidth(c), t.widths[c]);
    }

    const QTableWidget *pipeline = ui.tablePipelineControl;
    ASSERT_EQ(pipeline->rowCount(), 26);
    ASSERT_EQ(pipeline->columnCount(), 4);
    const QStringList pipelineHeaders = {"module", "enable", "debugpng", "debugyuv"};
    const int pipelineWidths[4] = {125, 60, 85, 85};
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(pipeline->horizontalHeaderItem(c)->text(), pipelineHeaders[c]);
        EXPECT_EQ(pipeline->columnWidth(c), pipelineWidths[c]);
        EXPECT_EQ(pipeline->horizontalHeader()->sectionResizeMode(c), QHeaderView::Fixed);
    }
    EXPECT_TRUE(pipeline->verticalHeader()->isHidden());
    // item() returns null for a cell that was never given an item, so these reads also require the
    // window to fill each cell of the 26 x 4 table during construction.
    for (int r = 0; r < 26; ++r) {
        EXPECT_EQ(pipeline->item(r, 0)->text(), QString());
        // The flag is cleared per item, so the module column cannot be typed into while the other
        // three columns carry check boxes.
        EXPECT_FALSE(pipeline->item(r, 0)->flags() & Qt::ItemIsEditable);
        for (int c = 1; c < 4; ++c) {
            EXPECT_EQ(pipeline->item(r, c)->checkState(), Qt::Unchecked);
            EXPECT_EQ(pipeline->item(r, c)->textAlignment(), int(Qt::AlignCenter));
        }
    }

    ASSERT_EQ(ui.tableCCMPatchWeight->rowCount(), 4);
    ASSERT_EQ(ui.tableCCMPatchWeight->columnCount(), 6);
    ASSERT_EQ(ui.tableDoubleCCM->rowCount(), 3);
    ASSERT_EQ(ui.tableDoubleCCM->columnCount(), 3);
    // Both grids need a text in each cell from the start: weights begin at 1.0 and the matrix at
    // 0.000, with the decimals as part of the compared text.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 6; ++c)
            EXPECT_EQ(ui.tableCCMPatchWeight->item(r, c)->text(), "1.0");
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(ui.tableDoubleCCM->item(r, c)->text(), "0.000");
    for (const QTableWidget *t : {ui.tableCCMPatchWeight, ui.tableDoubleCCM}) {
        EXPECT_TRUE(t->horizontalHeader()->isHidden());
        EXPECT_TRUE(t->verticalHeader()->isHidden());
        // Stretched sections divide the view among themselves, so the cells fit without scrolling
        // and the switched-off scroll bars hide nothing.
        EXPECT_EQ(t->horizontalHeader()->sectionResizeMode(0), QHeaderView::Stretch);
        EXPECT_EQ(t->verticalHeader()->sectionResizeMode(0), QHeaderView::Stretch);
        EXPECT_EQ(t->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        EXPECT_EQ(t->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    }
    EXPECT_NE(ui.tableCCMPatchWeight->editTriggers(), QAbstractItemView::NoEditTriggers) << "weights are typed in";
    EXPECT_EQ(ui.tableDoubleCCM->editTriggers(), QAbstractItemView::NoEditTriggers) << "the matrix is shown only";

    auto items = [](const QComboBox *combo) {
        QStringList texts;
        for (int i = 0; i < combo->count(); ++i)
            texts << combo->itemText(i);
        return texts;
    };
    EXPECT_EQ(items(ui.comboISPGamma), (QStringList{"NORMAL", "HDR", "NIGHT"}));
    EXPECT_EQ(items(ui.comboCcmTargetReference), (QStringList{"Xrite D65", "Customize..."}));
    EXPECT_EQ(items(ui.comboFecBoardNum), (QStringList{"1", "4"}));
    for (const QComboBox *combo : {ui.comboISPGamma, ui.comboCcmTargetReference, ui.comboFecBoardNum})
        EXPECT_EQ(combo->currentIndex(), 0);
    EXPECT_EQ(ui.comboFecBoardNum->currentText(), "1");

    // Expected title and axes of a chart. Both axes start at 0, so just the upper ends are listed.
    struct ChartCase
    {
        QtCharts::QChartView *view;
        const char *title;
        double xMax;
        const char *xTitle;
        double yMax;
        const char *yTitle;
    };
    const ChartCase charts[] = {{ui.chartGainCurve, "Gain-BlackLevel Curve", 204800, "iso", 4095, "black level(12bit)"},
                                {ui.widgetYCurve, "ynr sigma curve", 4095, "", 500, ""}};
    for (const ChartCase &c : charts) {
        SCOPED_TRACE(c.title);
        QtCharts::QChart *chart = c.view->chart();
        EXPECT_EQ(chart->title(), c.title);
        EXPECT_TRUE(chart->series().isEmpty());
        // Asked for by orientation, and exactly one of each is required, so that first() below
        // cannot pick a leftover axis.
        const auto x = chart->axes(Qt::Horizontal);
        const auto y = chart->axes(Qt::Vertical);
        ASSERT_EQ(x.size(), 1);
        ASSERT_EQ(y.size(), 1);
        auto *xAxis = qobject_cast<QtCharts::QValueAxis *>(x.first());
        auto *yAxis = qobject_cast<QtCharts::QValueAxis *>(y.first());
        // The cast gives null for any other kind of axis; the assertion stops the test before such
        // a pointer is used.
        ASSERT_TRUE(xAxis && yAxis);
        EXPECT_EQ(xAxis->min(), 0);
        EXPECT_EQ(xAxis->max(), c.xMax);
        EXPECT_EQ(xAxis->titleText(), c.xTitle);
        EXPECT_EQ(yAxis->min(), 0);
        EXPECT_EQ(yAxis->max(), c.yMax);
        EXPECT_EQ(yAxis->titleText(), c.yTitle);
    }
    EXPECT_TRUE(ui.widgetBnrCurve->chart()->axes().isEmpty()) << "the GIC page adds its own later";
}

TEST(CalibrationWindow, LoadIqFileThroughTheMenuDrivesThePages)
{
    OptionsDelay delay(kNoOptionsDialog);
    // Every root of platform 1 but the GIC one, an AWB record and the sigma switch.
    iqtest::CalibRows rows = iqtest::awbV21Rows(3);
    for (const QString &root : CalibrationCore(1).moduleRoots.values(1))
        if (!root.startsWith("/agic_calib_v21") && !root.startsWith("/wb_v21"))
            rows.push_back(iqtest::CalibRow{root.toStdString() + "/present", "bool", 1, -1, "", "1"});
    rows.push_back(iqtest::CalibRow{"/ynr_v3/CalibPara/sigma_use_point", "bool", 1, -1, "", "0"});
    PlatformFiles files(rows);
    auto window = openWindow(1, files.files.uiPath);
    // Switched off by hand so that the enabled page checked below can only be the work of the
    // load.
    window->ui->tabBLC->setEnabled(false);
    // The answers have to be queued before the trigger: the action asks for the file and then for
    // a row in a dialog, and returns after both.
    files.prompts().queueFileName(files.files.iqPath);
    files.prompts().queueDialogRow(0);
    window->ui->actionLoad_IQ_File->trigger();
    // Fatal on failure, since the checks that follow read what the load filled in.
    ASSERT_TRUE(window->iqLoaded);
    const Ui::CalibrationToolClass &ui = *window->ui;
    EXPECT_TRUE(ui.tabBLC->isEnabled()) << "re-enabled by the load";
    EXPECT_TRUE(ui.tabLSC->isEnabled());
    EXPECT_FALSE(ui.tabRAWNR->isEnabled()) << "the scene has no GIC root";
    EXPECT_TRUE(ui.tabYNR->isEnabled());
    EXPECT_TRUE(ui.checkYnrSigmaUsePoint->isEnabled());
    // Follows the 0 stored in the sigma_use_point row; the box being enabled is a separate matter.
    EXPECT_FALSE(ui.checkYnrSigmaUsePoint->isChecked());
    EXPECT_GT(window->awbWidget->calibV21.lightSourceNum, 0) << "read into the widget's record";
    const QStringList log = logLines(*window);
    EXPECT_TRUE(log.contains("->Warning: Current scene can not find node: /agic_calib_v21/GicTuningPara"))
        << log.join('\n').toStdString();
    // The missing GIC root costs a warning and its page, yet the load still ends as successful.
    EXPECT_EQ(log.last(), "->INFO: load " + QFileInfo(files.files.iqPath).fileName() + " successfully.");

    // Save IQ File asks for a name; a cancelled dialog writes nothing.
    files.prompts().clear();
    // The prompts were cleared just before, so the first one recorded from here on is the save
    // dialog.
    window->ui->actionSave_IQ_File->trigger();
    ASSERT_FALSE(files.prompts().shown().isEmpty());
    EXPECT_EQ(files.prompts().shown().first().kind, "save-file");
    EXPECT_EQ(files.prompts().shown().first().title, "Save IQ File");
}

TEST(CalibrationWindow, IsoHookAsksTheIsoDialog)
{
    OptionsDelay delay(kNoOptionsDialog);
    PlatformFiles files(smallRows());
    auto window = openWindow(1, files.files.uiPath);
    // pick is the combo box row to choose and expected the return value. The two are equal here:
    // the hook hands back the chosen row, or -1 when the dialog is rejected.
    struct Case
    {
        int pick; // -1 rejects
        int expected;
    };
    for (const Case c : {Case{0, 0}, Case{1, 1}, Case{-1, -1}}) {
        SCOPED_TRACE(c.pick);
        // A QPointer turns null when its object is destroyed, which lets the test see the dialog's
        // end without touching freed memory.
        QPointer<QDialog> seen;
        // Starts as a non-null pointer, so finding nullptr later proves both that the fill
        // function ran and that the dialog had no parent.
        QObject *seenParent = window.get();
        files.prompts().clear();
        if (c.pick < 0) {
            files.prompts().queueDialogReject();
        } else {
            // The function runs while choose_iso_step is waiting for its dialog, so the locals
            // captured by reference are still alive.
            files.prompts().queueDialogFill([&, pick = c.pick](QDialog *dialog) {
                seen = dialog;
                seenParent = dialog->parent();
                dialog->findChild<QComboBox *>("comboIsoSelection")->setCurrentIndex(pick);
            });
        }
        EXPECT_EQ(window->choose_iso_step(1000, 800, 1600), c.expected);
        ASSERT_EQ(files.prompts().shown().size(), 1);
        EXPECT_EQ(files.prompts().shown()[0].title, "DialogISOSelection");
        // A rejected dialog never reaches the fill function, so there is nothing recorded to
        // compare for -1.
        if (c.pick >= 0) {
            EXPECT_EQ(seenParent, nullptr) << "made without a parent";
            EXPECT_TRUE(seen.isNull()) << "deleted after the answer";
        }
    }
    // Through the ISO check: 1000 lies between 800 and 1600; the upper step files it.
    files.prompts().queueDialogFill(
        [](QDialog *dialog) { dialog->findChild<QComboBox *>("comboIsoSelection")->setCurrentIndex(1); });
    // check_iso_list writes into the list it is given, so it gets a copy and the window's ladder
    // stays as it was.
    int list[kIsoLadderSteps];
    std::copy(window->isoLadder, window->isoLadder + kIsoLadderSteps, list);
    EXPECT_TRUE(window->check_iso_list({100, 1000}, list));
    // Choosing row 1 puts 1000 in the place of the upper step, 1600 at index 5; the lower step,
    // 800 at index 4, is left alone.
    EXPECT_EQ(list[5], 1000);
    EXPECT_EQ(list[4], 800);
}

TEST(CalibrationWindow, OtpSettersAndAwbImageRelay)
{
    OptionsDelay delay(kNoOptionsDialog);
    PlatformFiles files(smallRows());
    auto window = openWindow(1, files.files.uiPath);
    const Ui::CalibrationToolClass &ui = *window->ui;
    auto *awbCheck = window->awbWidget->findChild<QCheckBox *>("checkAWBOTPCalibrate");
    auto *awbSetting = window->awbWidget->findChild<QAbstractButton *>("btnOTPSetting");
    ASSERT_TRUE(awbCheck && awbSetting);
    files.prompts().clear();
    // On first and then off, so that both directions are seen to move the boxes and their setting
    // buttons together.
    for (const bool on : {true, false}) {
        window->set_ccm_otp_checked(on);
        window->set_awb_otp_checked(on);
        EXPECT_EQ(ui.checkCCMOTPCalibrate->isChecked(), on);
        EXPECT_EQ(ui.btnCCMOTPSetting->isEnabled(), on);
        EXPECT_EQ(awbCheck->isChecked(), on);
        EXPECT_EQ(awbSetting->isEnabled(), on);
    }
    // No clicked(): the boxes' slots would ask for an OTP file.
    EXPECT_TRUE(files.prompts().shown().isEmpty()) << "no clicked() emitted";

    QStringList relayed;
    QObject::connect(window.get(), &CalibrationTool::signalOpenAWBOnlineImage,
                     [&](const QString &path) { relayed << path; });
    // Called by name through the meta-object, which returns false if no such slot exists. Caller
    // and window share a thread, so the relayed signal has arrived when the call returns.
    EXPECT_TRUE(QMetaObject::invokeMethod(window.get(), "slotOpenAWBOnlineImage", Q_ARG(QString, "awb.raw")));
    EXPECT_EQ(relayed, QStringList{"awb.raw"});
}

// ---------------------------------------------------------------- jobs and close

// A job body that waits until released (or cancelled), then reports.
struct HeldJob
{
    // Atomic because the test thread and the worker both use these flags without a lock.
    std::atomic<bool> release{false};
    std::atomic<bool> sawCancel{false};
    std::atomic<bool> ended{false};

    // The returned function keeps pointers to this object, the window and the job handle. The
    // HeldJob therefore has to outlive the job, and the window must not be freed before the body
    // has ended.
    std::function<void()> body(CalibrationTool *window, iq_platform::WorkerJob &job)
    {
        return [this, window, &job] {
            // A cancel request is noted but does not end the loop; release alone does. This lets
            // the test keep the job alive for as long as it needs after the close.
            while (!release.load()) {
                if (job.cancelRequested())
                    sawCancel.store(true);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            // Both reports are sent from the worker after the close was asked for, so the hidden
            // window must still be able to receive them.
            window->send_debug_info("->INFO(CCM): job done");
            emit window->signalSetCcmSaveEnable(true);
            // Set last: once it is true, the log line and the signal have been sent.
            ended.store(true);
        };
    }
};

TEST(CalibrationWindowJobs, CloseDuringAJobHidesTheWindowUntilTheJobEnds)
{
    OptionsDelay delay(kNoOptionsDialog);
    PlatformFiles files(smallRows());
    CalibrationToolInfo info;
    info.uiFilePath = files.files.uiPath;
    info.platformIndex = 1;
    // Created with plain new because WA_DeleteOnClose makes the window delete itself. A smart
    // pointer would delete it a second time; the QPointer merely watches.
    QPointer<CalibrationTool> window = new CalibrationTool(info);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    HeldJob held;
    window->start_job(window->ccmJob, held.body(window, window->ccmJob));
    EXPECT_TRUE(window->any_job_running());
    EXPECT_FALSE(window->close()) << "refused while the job works";
    EXPECT_FALSE(window->isVisible());
    // Gives the event loop time to carry out a deletion that came too early, and the worker, which
    // looks every 2 ms, time to notice the cancel request.
    pumpFor(50);
    ASSERT_FALSE(window.isNull()) << "lives while the job runs";
    EXPECT_TRUE(held.sawCancel.load()) << "the job was asked to stop";
    held.release.store(true);
    // The window can go only once the job's end has been handled on this thread, so events are
    // pumped rather than checking at once.
    EXPECT_TRUE(pumpUntil([&] { return window.isNull(); })) << "freed when the last job ended";
    EXPECT_TRUE(held.ended.load());
}

TEST(CalibrationWindowJobs, CloseWithoutJobsDestroysAtOnceAndJobsRestart)
{
    OptionsDelay delay(kNoOptionsDialog);
    PlatformFiles files(smallRows());
    CalibrationToolInfo info;
    info.uiFilePath = files.files.uiPath;
    info.platformIndex = 1;
    QPointer<CalibrationTool> window = new CalibrationTool(info);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();

    // A job started again on its handle after the first one ended (the handle joins first).
    int delivered = 0; // the jobs' signals, handed to the GUI thread
    // The window is given as context object, so the lambda runs on the GUI thread although the
    // workers emit. That is why a plain int is enough for delivered.
    QObject::connect(window.data(), &CalibrationTool::signalSetAwbSaveEnable, window.data(), [&](bool on) {
        if (on)
            ++delivered;
    });
    // Counted on the worker threads, hence atomic, unlike delivered.
    std::atomic<int> runs{0};
    for (int i = 0; i < 2; ++i) {
        // The raw pointer is taken here, on the GUI thread, so the worker does not read the
        // QPointer.
        window->start_job(window->fecJob, [&, w = window.data()] {
            ++runs;
            emit w->signalSetAwbSaveEnable(true);
        });
        // Waits until the handle reports no running job, so the second round restarts an ended
        // one.
        ASSERT_TRUE(pumpUntil([&] { return !window->fecJob.running(); }));
    }
    // And one started while the previous still finishes its last lines.
    window->start_job(window->fecJob, [&] { ++runs; });
    // This start may meet a job that is still running. It has to wait for that job rather than
    // drop either of them, or the total below would fall short of 4.
    window->start_job(window->fecJob, [&] { ++runs; });
    window->fecJob.wait();
    EXPECT_EQ(runs.load(), 4);
    // wait() above does not run the event loop, so the signals may still be queued. The jobs of
    // the loop emit and the last two do not, which gives 2 deliveries against 4 runs.
    ASSERT_TRUE(pumpUntil([&] { return delivered == 2; }));

    EXPECT_TRUE(window->close());
    EXPECT_TRUE(pumpUntil([&] { return window.isNull(); }));
}

TEST(CalibrationWindowJobs, DestructorJoinsARunningJob)
{
    OptionsDelay delay(kNoOptionsDialog);
    PlatformFiles files(smallRows());
    auto window = openWindow(1, files.files.uiPath);
    std::atomic<bool> finished{false};
    // The 60 ms sleep keeps the job busy while the window is being destroyed. Its use of w is
    // valid because the destructor waits for the job first.
    window->start_job(window->bnrLoadJob, [&, w = window.get()] {
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        w->send_debug_info("->INFO(GIC & Bayer NR): loaded");
        finished.store(true);
    });
    window.reset();
    // Read straight after the reset with no waiting in between, so it can be true only if the
    // destructor joined the worker.
    EXPECT_TRUE(finished.load());
    // The log line was sent across threads to a window that is now gone. Running the loop once
    // more shows that nothing left in the queue still reaches for it.
    pumpFor(20);
}

TEST(CalibrationWindowJobs, TheLastWindowRemovesTheFecFolder)
{
    OptionsDelay delay(kNoOptionsDialog);
    PlatformFiles files(smallRows());
    // Counted relative to the starting value, so that the test does not depend on how many windows
    // are open elsewhere in the process.
    const int before = CalibrationTool::openWindowCount();
    auto first = openWindow(1, files.files.uiPath);
    auto second = openWindow(1, files.files.uiPath);
    EXPECT_EQ(CalibrationTool::openWindowCount(), before + 2);
    const QString fec = first->fecResultDir;
    // A subfolder with a file in it makes the removal prove itself recursive; a plain rmdir fails
    // on a folder that is not empty.
    ASSERT_TRUE(QDir().mkpath(fec + "/sub"));
    QFile image(fec + "/sub/corners.png");
    ASSERT_TRUE(image.open(QIODevice::WriteOnly));
    // Closed before the windows go, since some platforms refuse to delete a file that is still
    // open.
    image.close();
    first.reset();
    EXPECT_TRUE(QDir(fec).exists()) << "the other window may still work there";
    // Both windows use the same folder, which is why its removal has to depend on the window count
    // and not on a single window's end.
    EXPECT_EQ(second->fecResultDir, fec);
    second.reset();
    EXPECT_FALSE(QDir(fec).exists());
    EXPECT_TRUE(QDir(files.folder() + "/result").exists()) << "only the FEC folder goes";
    EXPECT_EQ(CalibrationTool::openWindowCount(), before);
}

} // namespace
