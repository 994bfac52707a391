/*
 * Builds and runs the main calibration window. The constructor loads the form, adapts it to the
 * platform, creates the AWB widget, gives tables and charts their empty state, and connects the
 * page signals once their receivers exist. Background jobs use the window's members, so its
 * lifetime follows theirs: a close during a job hides the window and asks the running jobs to
 * stop, and the last job to end deletes the window if it is marked for deletion on close. The
 * destructor cancels the jobs and waits for them as well.
 */
#include "calibrationtool.h"

#include "ui_calibrationtool.h"

#include "awbwpcwidget.h"
#include "choicedialogs.h"
#include "rawformatdialog.h"

#include "prompts.h"

#include <QCloseEvent>
#include <QDir>
#include <QHeaderView>
#include <QIntValidator>
#include <QRegExpValidator>
#include <QTimer>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QValueAxis>

#include <algorithm>
#include <cstring>

// Milliseconds between construction and the first question for the RAW options; static, so a
// change applies to windows built afterwards.
int CalibrationTool::optionsDelayMs = 200;

namespace {

// Calibration windows alive in the process (GUI thread only).
int liveWindows = 0;

const char *const kWindowTitles[5] = {
    "VXISP Calibration Tool for VX710X v2.0", "VXISP Calibration Tool for VX7308 v2.0",
    "VXISP Calibration Tool for VM2204/VM2201 v2.0", "VXISP Calibration Tool for VX7102 v2.0",
    "VXISP Calibration Tool for VX7206 v2.0"};

// Header texts aligned left and vertically centred.
void setHeaders(QTableWidget *table, const QStringList &texts)
{
    table->setColumnCount(texts.size());
    for (int c = 0; c < texts.size(); ++c) {
        auto *item = new QTableWidgetItem(texts.at(c));
        item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        table->setHorizontalHeaderItem(c, item);
    }
}

// A page's file table: a delete button column first, the capture's tag or path last.
void setUpFileTable(QTableWidget *table, const QStringList &headers, const QList<int> &widths, int headerHeight,
                    const QList<QHeaderView::ResizeMode> &modes)
{
    // The columns must exist before widths and modes are set on them. Both lists may be shorter
    // than the header list: {35} sets the width of the first column and leaves the others to their
    // resize modes.
    setHeaders(table, headers);
    table->verticalHeader()->setHidden(true);
    // The style's minimum section size may exceed the fixed widths.
    for (int width : widths)
        table->horizontalHeader()->setMinimumSectionSize(std::min(table->horizontalHeader()->minimumSectionSize(), width));
    for (int c = 0; c < widths.size(); ++c)
        table->setColumnWidth(c, widths.at(c));
    table->horizontalHeader()->setMinimumHeight(headerHeight);
    for (int c = 0; c < modes.size(); ++c)
        table->horizontalHeader()->setSectionResizeMode(c, modes.at(c));
}

void fillValueTable(QTableWidget *table, int rows, int columns, const QString &text)
{
    table->setRowCount(rows);
    table->setColumnCount(columns);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            table->setItem(r, c, new QTableWidgetItem(text));
    table->horizontalHeader()->setHidden(true);
    table->verticalHeader()->setHidden(true);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Stretch);
}

// Returns a chart with axes and no series. The chart owns its axes after addAxis; the caller owns
// the chart until it gives it to a view.
QtCharts::QChart *emptyChart(const QString &title, double xMax, const QString &xTitle, double yMax,
                             const QString &yTitle)
{
    auto *chart = new QtCharts::QChart();
    chart->setTitle(title);
    auto *x = new QtCharts::QValueAxis();
    x->setRange(0, xMax);
    x->setTitleText(xTitle);
    auto *y = new QtCharts::QValueAxis();
    y->setRange(0, yMax);
    y->setTitleText(yTitle);
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    return chart;
}

// setChart releases the view's previous chart without deleting it.
void replaceChart(QtCharts::QChartView *view, QtCharts::QChart *chart)
{
    // The old pointer must be fetched first, because after setChart the view returns the new
    // chart. Deleting it only afterwards keeps the view from pointing at a dead chart.
    QtCharts::QChart *old = view->chart();
    view->setChart(chart);
    delete old;
}

QTableWidgetItem *checkItem(uint8_t flag)
{
    auto *item = new QTableWidgetItem();
    item->setCheckState(flag ? Qt::Checked : Qt::Unchecked);
    item->setTextAlignment(Qt::AlignCenter);
    return item;
}

} // namespace

CalibrationTool::CalibrationTool(CalibrationToolInfo info, QWidget *parent)
    : QMainWindow(parent), CalibrationCore(info.platformIndex), ui(new Ui::CalibrationToolClass)
{
    ++liveWindows;
    register_ccm_metatypes();
    ui->setupUi(this);
    // Connected this early so that lines sent by the steps below reach the log; it has to follow
    // setupUi, which creates the log widget.
    connect(this, &CalibrationTool::signalSendDebugInfo, this, &CalibrationTool::slotDebugInfo);
    load_ui_description(info.uiFilePath);
    if (!info.uiFilePath.isEmpty())
        adapt_form_to_platform();
    // build_result_views reads names and flags from these rows, so they must hold defined values
    // first: zero gives an empty name and three unchecked boxes.
    std::memset(pipelineRows, 0, sizeof pipelineRows);
    init_fec_page();
    // Creates awbWidget, which the calls on it below and connect_page_signals rely on.
    set_up_page_widgets();
    build_result_views();
    awbWidget->initWpcCharts();
    awbWidget->setTuningGroupHidden(true);
    connect_page_signals();
    // Presets for the first options dialog: 1920 x 1080, 10 bits, Bayer order 0. They are just the
    // dialog's start values; slotEditOptions sets rawOptions when the dialog is accepted.
    rawOptionsEdit[0] = 1920;
    rawOptionsEdit[1] = 1080;
    rawOptionsEdit[2] = 10;
    rawOptionsEdit[3] = 0;
    // A window closed meanwhile (deleted later, or kept hidden by a running job) asks nothing.
    QTimer::singleShot(optionsDelayMs, this, [this] {
        if (isVisible())
            emit signalEditOptions();
    });
}

CalibrationTool::~CalibrationTool()
{
    // Cancelling all jobs before waiting for the first lets them wind down side by side. The waits
    // must come before any member goes, since job bodies work on this window, and they block the
    // calling thread until the jobs have ended.
    for (iq_platform::WorkerJob *job : jobs)
        job->requestCancel();
    for (iq_platform::WorkerJob *job : jobs)
        job->wait();
    // The FEC working folder is shared by every calibration window: the last one removes it.
    if (--liveWindows == 0 && QDir(fecResultDir).exists())
        QDir(fecResultDir).removeRecursively();
    delete ui;
}

int CalibrationTool::openWindowCount() { return liveWindows; }

void CalibrationTool::adapt_form_to_platform()
{
    // An index outside 0 to 4 leaves the form as it is and keeps the title lookup below within its
    // table.
    if (platformIndex < 0 || platformIndex > 4)
        return;
    // Indexes 2 to 4 get the black level and OB controls. Index 1 has them disabled but can still
    // use the BNR ROI button; index 0 has neither.
    const bool v32 = platformIndex >= 2;
    ui->rBtnBlcForLinear->setEnabled(v32);
    ui->rBtnBlcForHDR->setEnabled(v32);
    ui->checkBLCDeduction->setChecked(true);
    ui->checkBLCDeduction->setEnabled(v32);
    ui->btnBNRFindRoi->setEnabled(platformIndex != 0);
    ui->groupBox_3->setEnabled(v32);
    ui->groupBox_3->setTitle(v32 ? QStringLiteral("Sensor OB Settings") : QStringLiteral("Not Used"));
    setWindowTitle(QString::fromLatin1(kWindowTitles[platformIndex]));
}

// The simulator page's slots do nothing: the form connects them, and the window removes that page
// at construction (set_up_page_widgets).
void CalibrationTool::simulator_pipeline_control_changed(int, int) {}
void CalibrationTool::simulator_load_raw_file_on_clicked() {}
void CalibrationTool::simulator_start_on_clicked() {}
void CalibrationTool::simulator_conversion_pgm_to_raw_on_clicked() {}
void CalibrationTool::simulator_conversion_package_to_raw_on_clicked() {}

void CalibrationTool::set_up_page_widgets()
{
    // The 7 is a position, so adding or moving tabs in the form changes which page is taken out.
    // removeTab does not delete the page.
    ui->tab->removeTab(7); // "Simulator": its controls stay, hidden, for the simulator page
    awbWidget = new AwbWpcWidget(platformIndex, this);
    ui->horizontalLayoutAwbCalibTab->addWidget(awbWidget, 0);
    // These point into the widget's own members, so they are valid as long as awbWidget lives.
    awbCalibV21 = &awbWidget->calibV21;
    awbCalibV32 = &awbWidget->calibV32;

    ui->editVignetting->setValidator(new QIntValidator(0, 100, this));
    ui->editSaturation->setValidator(new QIntValidator(0, 400, this));
    // Takes "4" alone, or an optional digit 0 to 4, a point and one or two decimals: "1.25" and
    // ".5" are complete, "1.255" is refused.
    ui->editCcmAutoGain->setValidator(
        new QRegExpValidator(QRegExp(QStringLiteral("4|([0-4]{0,1}\\.[0-9]{1,2})")), this));
    const QRegExp wbGain(QStringLiteral("4|([0-4]{0,1}\\.[0-9]{0,4})"));
    ui->editCCMWBRGain->setValidator(new QRegExpValidator(wbGain, this));
    ui->editCCMWBBGain->setValidator(new QRegExpValidator(wbGain, this));
    // One validator serves the three fields, which works because it holds nothing but its range;
    // the window owns it.
    auto *boardNumbers = new QIntValidator(0, 100, this);
    ui->editSquareSize->setValidator(boardNumbers);
    ui->editHorizontalNumber->setValidator(boardNumbers);
    ui->editVerticalNumber->setValidator(boardNumbers);

    ui->splitterLogTextEdit->setStretchFactor(0, 4);
    ui->splitterLogTextEdit->setStretchFactor(1, 1);
}

void CalibrationTool::build_result_views()
{
    using Mode = QHeaderView::ResizeMode;
    replaceChart(ui->chartGainCurve, emptyChart(QStringLiteral("Gain-BlackLevel Curve"), 204800, QStringLiteral("iso"),
                                            4095, QStringLiteral("black level(12bit)")));
    // The iso column fits its contents and the tag takes the remaining width; the noise tables
    // below give iso a fixed 55 pixels instead.
    setUpFileTable(ui->tableBLCData, {"del", "iso", "tag"}, {35}, 30,
                   {Mode::Fixed, Mode::ResizeToContents, Mode::Stretch});
    setUpFileTable(ui->tableLSCData, {"del", "tag"}, {35}, 35, {Mode::Fixed, Mode::Stretch});
    setUpFileTable(ui->tableCCMData, {"del", "tag"}, {35}, 35, {Mode::Fixed, Mode::Stretch});
    fillValueTable(ui->tableCCMPatchWeight, 4, 6, QStringLiteral("1.0"));
    fillValueTable(ui->tableDoubleCCM, 3, 3, QStringLiteral("0.000"));
    ui->tableDoubleCCM->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ui->comboISPGamma->addItems({QStringLiteral("NORMAL"), QStringLiteral("HDR"), QStringLiteral("NIGHT")});
    ui->comboISPGamma->setCurrentIndex(0);
    ui->comboCcmTargetReference->addItems({QStringLiteral("Xrite D65"), QStringLiteral("Customize...")});
    ui->comboCcmTargetReference->setCurrentIndex(0);
    setUpFileTable(ui->tableBayerNRData, {"del", "iso", "tag"}, {35, 55}, 35, {Mode::Fixed, Mode::Fixed, Mode::Stretch});
    setUpFileTable(ui->tableYNRData, {"del", "iso", "tag"}, {35, 55}, 35, {Mode::Fixed, Mode::Fixed, Mode::Stretch});
    replaceChart(ui->widgetYCurve, emptyChart(QStringLiteral("ynr sigma curve"), 4095, QString(), 500, QString()));
    setUpFileTable(ui->tableAwbRawFileList, {"del", "tag"}, {35}, 35, {Mode::Fixed, Mode::Stretch});
    setUpFileTable(ui->tableFECData, {"del", "tag"}, {35, 185}, 35, {Mode::Fixed, Mode::Stretch});
    // The board count is in the text, not the index: index 1 stands for 4 boards per picture.
    ui->comboFecBoardNum->addItems({QStringLiteral("1"), QStringLiteral("4")});
    ui->comboFecBoardNum->setCurrentIndex(0);

    QTableWidget *pipeline = ui->tablePipelineControl;
    setHeaders(pipeline, {"module", "enable", "debugpng", "debugyuv"});
    const int widths[4] = {125, 60, 85, 85};
    for (int c = 0; c < 4; ++c) {
        pipeline->setColumnWidth(c, widths[c]);
        pipeline->horizontalHeader()->setSectionResizeMode(c, QHeaderView::Fixed);
    }
    pipeline->verticalHeader()->setHidden(true);
    pipeline->horizontalHeader()->setMinimumHeight(35);
    // Rows must exist before setItem, which does not insert an item at a row outside the table.
    pipeline->setRowCount(kPipelineRows);
    for (int r = 0; r < kPipelineRows; ++r) {
        const PipelineRow &row = pipelineRows[r];
        // The length is bounded by the array, so a name that fills row.module without a
        // terminating zero is read no further than its end.
        auto *module = new QTableWidgetItem(
            QString::fromLatin1(row.module, int(strnlen(row.module, sizeof row.module))));
        module->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        module->setFlags(module->flags() & ~Qt::ItemIsEditable);
        pipeline->setItem(r, 0, module);
        pipeline->setItem(r, 1, checkItem(row.enable));
        pipeline->setItem(r, 2, checkItem(row.dbgpng));
        pipeline->setItem(r, 3, checkItem(row.dbgyuv));
    }
}

// Called once, at construction after awbWidget exists; a second call would double the connections
// and so the slot calls. Connections without a type are automatic: emitted from a worker thread,
// the slot is queued to the receiver's thread; emitted from the GUI thread, it runs at once.
void CalibrationTool::connect_page_signals()
{
    using CT = CalibrationTool;
    connect(this, &CT::signalEditOptions, this, &CT::slotEditOptions);
    connect(this, &CT::signalMessageInfo, this, &CT::slotMessageInfo);
    // Direct: the slot has finished when emit returns, and it runs in the emitting thread. Widgets
    // belong to the GUI thread, so the emit belongs there too.
    connect(this, &CT::signalSetTableData, this, &CT::slotSetBlcRawDataTable, Qt::DirectConnection);
    connect(this, &CT::signalShowBLCCurve, this, &CT::slotShowBLCCurve);
    connect(this, &CT::signalSetLscTable, this, &CT::slotSetLscRawDataTable);
    connect(this, &CT::signalSetLscComboInputList, this, &CT::slotSetLscComboInputList);
    connect(this, &CT::signalSetLscComboOutputList, this, &CT::slotSetLscComboOutputList);
    connect(this, &CT::signalUpdateLscComboInputList, this, &CT::slotUpdateLscComboInputList);
    connect(this, &CT::signalClearLscComboOutputList, this, &CT::slotClearLscComboOutputList);
    // The grid positions live only for the call: always direct.
    connect(this, &CT::signalupdateShowgrid, ui->showInputImage, &PreviewLabel::slotupdateShowgrid,
            Qt::DirectConnection);
    connect(this, &CT::signalSetAwbTable, this, &CT::slotSetAwbRawDataTable);
    connect(this, &CT::signalSetAwbSaveEnable, this, &CT::slotSetAwbSaveEnable);
    connect(this, &CT::signalSetAwbCalibrateEnable, this, &CT::slotSetAwbCalibrateEnable);
    connect(this, &CT::signalSetAwbDrawWpcFromIQEnable, this, &CT::slotSetAwbDrawWpcFromIQEnable);
    connect(this, &CT::signalInitAwbValue, awbWidget, &AwbWpcWidget::slotInitAwbValue);
    connect(this, &CT::signalUpdateAwbYuvDisThd, awbWidget, &AwbWpcWidget::slotUpdateAwbYuvDisThd);
    connect(this, &CT::signalSetCcmTable, this, &CT::slotSetCcmRawDataTable);
    connect(this, &CT::signalSetCcmComboShowList, this, &CT::slotSetCcmComboShowList);
    connect(this, &CT::signalUpdateCcmComboShowList, this, &CT::slotUpdateCcmComboShowList);
    connect(this, &CT::signalSetCcmComboResultList, this, &CT::slotSetCcmComboResultList);
    connect(this, &CT::signalSetCcmDoubleTable, this, &CT::slotSetCcmDoubleTable);
    connect(this, &CT::signalClearCcmComboResultList, this, &CT::slotClearCcmComboResultList);
    connect(this, &CT::signalSetCcmSaveEnable, this, &CT::slotSetCcmSaveEnable);
    connect(this, &CT::signalCcmLightResult, this, &CT::slotCcmLightResult);
    connect(this, &CT::signalSetBayerEnable, this, &CT::slotSetBayerEnable);
    connect(this, &CT::signalSetBayerNRTable, this, &CT::slotSetBayerNRTable);
    connect(this, &CT::signalShowBayerNoiseSigmaCurve, this, &CT::slotShowBayerNoiseSigmaCurve);
    connect(this, &CT::signalSetYNRTable, this, &CT::slotSetYNRTable);
    connect(this, &CT::signalSetYNRCalibrateEnable, this, &CT::slotSetYNRCalibrateEnable);
    connect(this, &CT::signalShowYMNoiseSigmaCurve, this, &CT::slotShowYMNoiseSigmaCurve);
    connect(this, &CT::signalSetFecComboInputList, this, &CT::slotSetFecComboInputList);
    connect(this, &CT::signalSetFecImageDataTable, this, &CT::slotSetFecImageDataTable);
    connect(this, &CT::signalUpdateFecComboImputList, this, &CT::slotUpdateFecComboImputList);
    connect(this, &CT::signalSetFecComboDetectList, this, &CT::slotSetFecComboDetectList);
    connect(this, &CT::signalSetFecButtonEnable, this, &CT::slotSetFecButtonEnable);

    connect(ui->rBtnBlcForLinear, &QRadioButton::clicked, this, &CT::slotWorkmodeClicked);
    connect(ui->rBtnBlcForHDR, &QRadioButton::clicked, this, &CT::slotWorkmodeClicked);
    connect(ui->checkOTPCalibrate, &QCheckBox::clicked, this, &CT::lsc_OTP_Calibrate_changed);
    connect(ui->btnOTPSetting, &QPushButton::clicked, this, &CT::lsc_btnOTPSetting_on_clicked);
    connect(ui->checkShowgrid, &QCheckBox::clicked, this, &CT::slot_checkShowgrid_on_clicked);
    connect(ui->checkNonlinear, &QCheckBox::clicked, this, &CT::slot_checkNonlinear_on_clicked);
    connect(ui->SliderKnotPositions, &QSlider::sliderReleased, this, &CT::slot_SliderKnotPositions_sliderReleased);
    connect(ui->SliderKnotPositions, &QSlider::valueChanged, this, &CT::slot_SliderKnotPositions_valueChanged);
    connect(ui->spinKnotPositions, &QSpinBox::editingFinished, this, &CT::slot_spinKnotPositions_editingFinished);
    connect(ui->btnLoadAWBRawFiles, &QPushButton::clicked, this, &CT::awb_load_raw_files_on_clicked);
    connect(ui->btnAWBCalibrate, &QPushButton::clicked, this, &CT::awb_calibrate_on_clicked);
    connect(ui->btnAWBDrawWpcFromIQ, &QPushButton::clicked, this, &CT::awb_draw_wpc_from_iq_on_clicked);
    connect(ui->btnAWBFindChart, &QPushButton::clicked, this, &CT::awb_find_chart_on_clicked);
    connect(ui->btnSaveAWBResult, &QPushButton::clicked, this, &CT::awb_save_result_on_clicked);
    connect(ui->btnAWBRunSimulation, &QPushButton::clicked, this, &CT::awb_run_simulation_on_clicked);
    connect(awbWidget, &AwbWpcWidget::signalSendDebugInfo, this, &CT::slotDebugInfo);
    // These controls are found by object name, so renaming one in the widget makes findChild
    // return null and the connection is then not made. The search covers awbWidget's children
    // alone, so the window's own btnOTPSetting is not mistaken for this one.
    connect(awbWidget->findChild<QCheckBox *>(QStringLiteral("checkAWBOTPCalibrate")), &QCheckBox::clicked, this,
            &CT::awb_otp_calibrate_changed);
    connect(awbWidget->findChild<QPushButton *>(QStringLiteral("btnOTPSetting")), &QPushButton::clicked, this,
            &CT::awb_btnOTPSetting_on_clicked);
    connect(ui->checkCCMOTPCalibrate, &QCheckBox::clicked, this, &CT::ccm_otp_calibrate_changed);
    connect(ui->btnCCMOTPSetting, &QPushButton::clicked, this, &CT::ccm_btnCCMOTPSetting_on_clicked);
    connect(ui->btnBNRFindRoi, &QPushButton::clicked, this, &CT::bnr_find_roi_on_clicked);
    connect(ui->btnGicDetect, &QPushButton::clicked, this, &CT::bnr_gicdetect_on_clicked);
    // The BNR and YNR gain controls share their slots, so a change in
    // bnr_isp_gain_enable_state_changed or bnr_isp_gain_value_changed affects both pages.
    connect(ui->checkBnrIspGainEnable, &QCheckBox::stateChanged, this, &CT::bnr_isp_gain_enable_state_changed);
    connect(ui->checkYnrIspGainEnable, &QCheckBox::stateChanged, this, &CT::bnr_isp_gain_enable_state_changed);
    const auto gainChanged = QOverload<double>::of(&QDoubleSpinBox::valueChanged);
    connect(ui->spinBnrIspGain, gainChanged, this, &CT::bnr_isp_gain_value_changed);
    connect(ui->spinYnrIspGain, gainChanged, this, &CT::bnr_isp_gain_value_changed);
    connect(ui->btnYNRFindRoi, &QPushButton::clicked, this, &CT::ynr_find_roi_on_clicked);
    connect(ui->showInputImage, &PreviewLabel::signalReleaseMouseRightButton, this,
            &CT::slotLscInputReleaseMouseRightButton);
    connect(ui->showOutputImage, &PreviewLabel::signalReleaseMouseRightButton, this,
            &CT::slotLscResultReleaseMouseRightButton);
    connect(ui->showCCMImage, &PreviewLabel::signalReleaseMouseRightButton, this,
            &CT::slotCcmInputReleaseMouseRightButton);
    connect(ui->showCCMResultImage, &PreviewLabel::signalReleaseMouseRightButton, this,
            &CT::slotCcmResultMouseRightButton);
    connect(ui->showCCMResultError, &PreviewLabel::signalReleaseMouseRightButton, this,
            &CT::slotCcmResultErrorMouseRightButton);
    // The manual gains can be edited while the box is ticked. Each spin box is its connection's
    // context object, so the connection ends with it. The handlers run on a change of state, so
    // the start state comes from elsewhere, not from here.
    connect(ui->checkYnrUseManualAwbGain, &QCheckBox::stateChanged, ui->spinYnrManualRGain,
            [this](int state) { ui->spinYnrManualRGain->setEnabled(state != 0); });
    connect(ui->checkYnrUseManualAwbGain, &QCheckBox::stateChanged, ui->spinYnrManualBGain,
            [this](int state) { ui->spinYnrManualBGain->setEnabled(state != 0); });
}

// ---------------------------------------------------------------- hooks

void CalibrationTool::send_debug_info(const QString &text) { emit signalSendDebugInfo(text); }

int CalibrationTool::choose_iso_step(int maxIso, int lowerIso, int upperIso)
{
    // The dialog has no parent, so it is deleted here by hand, after its index has been read. A
    // dismissed dialog returns -1, which callers must tell apart from index 0.
    auto *dialog = new DialogISOSelection(maxIso, lowerIso, upperIso, nullptr);
    int answer = -1;
    if (prompts::runDialog(dialog) == QDialog::Accepted)
        answer = dialog->current_index();
    delete dialog;
    return answer;
}

void CalibrationTool::set_module_pages(const QStringList &disabledPages)
{
    // Lists the pages this call governs; others, such as the FEC page, keep their state. They are
    // matched by object name, so "tabLSC" disables ui->tabLSC, and a name that fits none is
    // ignored.
    QWidget *const pages[6] = {ui->tabBLC, ui->tabLSC, ui->tabAWB, ui->tabCCM, ui->tabRAWNR, ui->tabYNR};
    // Enabling all six first undoes an earlier call, so an empty list leaves them all enabled.
    for (QWidget *page : pages)
        page->setEnabled(true);
    for (QWidget *page : pages)
        if (disabledPages.contains(page->objectName()))
            page->setEnabled(false);
}

// No value disables the box and keeps its tick as it was; a value enables the box and sets it.
void CalibrationTool::set_sigma_use_point(std::optional<bool> useSigmaPoints)
{
    ui->checkYnrSigmaUsePoint->setEnabled(useSigmaPoints.has_value());
    if (useSigmaPoints)
        ui->checkYnrSigmaUsePoint->setChecked(*useSigmaPoints);
}

QWidget *CalibrationTool::prompt_parent() const { return const_cast<CalibrationTool *>(this); }

// ---------------------------------------------------------------- the frame's slots

void CalibrationTool::slotDebugInfo(QString debugInfo) { ui->DebugInfo->append(debugInfo); }

void CalibrationTool::slotMessageInfo(QString msg) { prompts::warning(this, QStringLiteral("Error"), msg); }

void CalibrationTool::edit_options_on_clicked() { slotEditOptions(); }

void CalibrationTool::slotEditOptions()
{
    // The dialog starts from the last accepted values, or the constructor's presets. Accepting
    // writes both arrays, so rawOptions and the next dialog agree; dismissing changes neither.
    auto *dialog = new DialogRawFormat(rawOptionsEdit[0], rawOptionsEdit[1], rawOptionsEdit[2], rawOptionsEdit[3], this);
    if (prompts::runDialog(dialog) == QDialog::Accepted) {
        rawOptionsEdit[0] = rawOptions[0] = dialog->width;
        rawOptionsEdit[1] = rawOptions[1] = dialog->height;
        rawOptionsEdit[2] = rawOptions[2] = dialog->bitDepth;
        rawOptionsEdit[3] = rawOptions[3] = dialog->bayerOrder;
        const QString text = QString::asprintf("Resolution = %dx%d, Bpp = %d, BayerOrder = ", rawOptions[0],
                                               rawOptions[1], rawOptions[2]) +
                             dialog->bayerName;
        // The label is made at the first acceptance and afterwards just gets new text, so the
        // status bar does not collect one label per change. The status bar owns it once added.
        if (optionsLabel) {
            optionsLabel->setText(text);
        } else {
            optionsLabel = new QLabel(text);
            QFont font(QStringLiteral("Arial"), 10);
            font.setBold(true);
            font.setWeight(75);
            optionsLabel->setFont(font);
            ui->statusBar->addPermanentWidget(optionsLabel, 0);
        }
    }
    delete dialog;
}

void CalibrationTool::menu_load_iq_file_on_clicked() { load_iq_file_from_menu(); }

void CalibrationTool::menu_save_iq_file_on_clicked() { save_iq_file_from_menu(); }

void CalibrationTool::menu_save_html_file_on_clicked() { save_html_file_from_menu(); }

void CalibrationTool::slotOpenAWBOnlineImage(QString filepath) { emit signalOpenAWBOnlineImage(filepath); }

// ---------------------------------------------------------------- jobs and close

void CalibrationTool::start_job(iq_platform::WorkerJob &job, std::function<void()> body)
{
    // The end callback only posts job_ended to the event loop, so it runs in the window's thread
    // whichever thread calls back. If the window is destroyed first, Qt discards the posted call.
    job.start(std::move(body), [this] { QMetaObject::invokeMethod(this, [this] { job_ended(); }, Qt::QueuedConnection); });
}

bool CalibrationTool::any_job_running() const
{
    for (const iq_platform::WorkerJob *job : jobs)
        if (job->running())
            return true;
    return false;
}

void CalibrationTool::job_ended()
{
    // With two jobs running at a refused close, the first to end finds the other still busy and
    // returns; the second clears the flag and goes on to the deletion. Without a pending close
    // nothing happens.
    if (!closePending || any_job_running())
        return;
    closePending = false;
    // The ignored close event kept Qt from deleting the window itself, so the attribute is
    // honoured here. deleteLater waits for the event loop, so this method can return first.
    if (testAttribute(Qt::WA_DeleteOnClose))
        deleteLater();
}

void CalibrationTool::closeEvent(QCloseEvent *event)
{
    // With no job running the close goes ahead, and Qt applies delete-on-close itself.
    if (!any_job_running()) {
        closePending = false;
        event->accept();
        return;
    }
    // Jobs work on this window's members: it outlives them hidden, and goes when the last ends.
    event->ignore();
    // Asks for the stop without waiting, so the GUI stays responsive; job_ended finishes the
    // close.
    for (iq_platform::WorkerJob *job : jobs)
        if (job->running())
            job->requestCancel();
    closePending = true;
    hide();
}
