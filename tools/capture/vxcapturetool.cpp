/*
 * Drives the capture window in the GUI thread. Slots keep the form's fields consistent; a capture
 * button takes a snapshot of the form and hands it to m_jobs, whose threads report back through
 * WindowSink, which passes window updates on to the GUI thread. When files have arrived,
 * runPostStep loads them and fills CAPTURED_RAW_LIST, and capturedListKind says whether the RAW
 * (0) or the YUV (1) preview answers a change of item. The captures share the buffers and that
 * list, so a new one starts only while no job is busy.
 */
#include "vxcapturetool.h"

#include "boardport.h"
#include "capturedrawfiles.h"
#include "capturepanel.h"
#include "capturepreview.h"
#include "iqgroupfilter.h"
#include "jsonparser.h"
#include "onlinecapturefiles.h"
#include "prompts.h"
#include "vxaiqcommand.h"
#include "vxrawstream.h"
#include "yuvcapturefiles.h"
#include "yuvconvert.h"

#include <QButtonGroup>
#include <QDebug>
#include <QFileInfo>
#include <QRegExpValidator>
#include <QSettings>

#include <qcustomplot.h>

#include <opencv2/core.hpp>

#include <algorithm>
#include <climits>
#include <cmath>
#include <variant>

namespace {

// This path and the next are relative to the process's working directory, not to the program's
// folder.
const QString kSensorListPath = QStringLiteral("./config/SensorList.json");
const QString kConfigPath = QStringLiteral("./config/config.ini");
const QString kRawFormatKey = QStringLiteral("CaptureRawFormat/VXRawV2");
constexpr int kBlcIsoEntries = 13; // read of an IQ file's BLC data per channel

// QRect's right and bottom are inclusive: a rectangle at (10, 20) of 100 x 50 gives the corners
// (10, 20) and (109, 69). An invalid one leaves the ROI as constructed.
CaptureRoi roiOf(const QRect &rect, bool valid)
{
    CaptureRoi roi;
    if (valid)
        roi = CaptureRoi {rect.left(), rect.top(), rect.right(), rect.bottom(), true};
    return roi;
}

// One form field into the snapshot, by the kind of its widget.
struct FieldReader
{
    const QWidget *widget;
    CaptureSettings &settings;

    // std::visit picks the overload by the member's type, so a combo box gives its text to a
    // QString member but its index to an int member. A widget of another kind leaves the member's
    // default.
    void operator()(QString CaptureSettings::*member) const
    {
        if (auto *edit = qobject_cast<const QLineEdit *>(widget))
            settings.*member = edit->text();
        else if (auto *combo = qobject_cast<const QComboBox *>(widget))
            settings.*member = combo->currentText();
    }
    void operator()(int CaptureSettings::*member) const
    {
        if (auto *spin = qobject_cast<const QSpinBox *>(widget))
            settings.*member = spin->value();
        else if (auto *combo = qobject_cast<const QComboBox *>(widget))
            settings.*member = combo->currentIndex();
    }
    void operator()(double CaptureSettings::*member) const
    {
        if (auto *spin = qobject_cast<const QDoubleSpinBox *>(widget))
            settings.*member = spin->value();
    }
    void operator()(bool CaptureSettings::*member) const
    {
        if (auto *box = qobject_cast<const QAbstractButton *>(widget))
            settings.*member = box->isChecked();
    }
};

} // namespace

// ---------------------------------------------------------------------------------------------
// The sink of the jobs: called from their threads.

void VXCaptureTool::WindowSink::appendText(const QString &text)
{
    // Emitted on the job's thread; as the window lives in the GUI thread, the automatic connection
    // queues the text to slotAppendText.
    emitAppendText(m_tool, text);
}

void VXCaptureTool::WindowSink::programLog(const QString &text)
{
    qDebug().noquote() << text;
}

void VXCaptureTool::WindowSink::setField(const QString &objectName, const QString &text)
{
    // The lambda captures the window pointer and copies of the texts, not the sink. With the
    // window as context, Qt drops calls still queued when it is destroyed.
    VXCaptureTool *tool = m_tool;
    QMetaObject::invokeMethod(tool, [tool, objectName, text] { tool->showField(objectName, text); }, Qt::QueuedConnection);
}

void VXCaptureTool::WindowSink::setCaptureInProgress(bool status)
{
    emit m_tool->signalSetCaptureInProgress(status);
}

void VXCaptureTool::WindowSink::post(const CapturePost &post)
{
    VXCaptureTool *tool = m_tool;
    // The post is copied into the queued call, so the job's own object may go before the GUI
    // thread loads the files.
    QMetaObject::invokeMethod(tool, [tool, post] { tool->runPostStep(post); }, Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------------------------

VXCaptureTool::VXCaptureTool(CaptureToolInfo info, QWidget *parent)
    : QMainWindow(parent)
    , uiFilePath(info.uiFilePath)
    , boardIp(info.boardIp)
    , boardPort(info.boardPort)
    , m_clock(std::make_shared<SystemCaptureClock>())
{
    ui.setupUi(this);
    connectForm();
    // A spin box clamps setValue to its maximum, so the limits are raised before showSensor writes
    // a sensor's gains.
    ui.GAIN_RANGE_BEGIN->setMaximum(10240.0);
    ui.GAIN_RANGE_END->setMaximum(10240.0);

    setWindowTitle(QStringLiteral("VXISP Capture Tool v2.2"));
    ui.RAW_PREVIEW->setEnabled(true);
    ui.DEMOSAIC_PREVIEW->setEnabled(true);

    connect(this, &VXCaptureTool::AppendText, this, &VXCaptureTool::slotAppendText);
    connect(this, &VXCaptureTool::SetImage, this, &VXCaptureTool::slotSetImage);
    connect(this, &VXCaptureTool::SignalShowHistgram, this, &VXCaptureTool::slotShowHistgram);
    connect(ui.startRTSPStreaming, &QPushButton::clicked, this, &VXCaptureTool::slotStartRTSPStreaming);
    connect(ui.stopRTSPStreaming, &QPushButton::clicked, this, &VXCaptureTool::slotStopRTSPStreaming);
    connect(this, &VXCaptureTool::signalSetPreviewEnable, this, &VXCaptureTool::slotSetPreviewEnable);
    connect(this, &VXCaptureTool::signalSetCaptureInProgress, this, &VXCaptureTool::slotSetCaptureInProgress);
    connect(ui.MANUAL_2N, &QCheckBox::clicked, this, &VXCaptureTool::manual_2n_on_clicked);

    // With tracking off, the change signal waits until the entry is finished. Otherwise typing 16
    // into the end field while the begin is 8 would pass through 1 and pull the begin down to 1.
    ui.GAIN_BEGIN->setKeyboardTracking(false);
    ui.GAIN_END->setKeyboardTracking(false);
    ui.MANUAL_2N->setEnabled(false);

    iqDocument = new IQGroupFilter;
    jsonParser = new JsonParser(iqDocument);
    jsonParser->loadSensorCalibUI(uiFilePath);
    cisList = jsonParser->getCISList(kSensorListPath);
    // The sensor box's change signal is connected further down, so filling it here runs no slot;
    // the first sensor is shown by the explicit call below.
    fillSensors(kSensorListPath, cisList);

    ui.TXT_IP->setText(boardIp);
    aiqCommand = new VXAIQ_Command(boardIp, boardPortFromText(boardPort));

    if (sensorInfoMap.isEmpty())
        emit AppendText(QStringLiteral("SensorInfo list is empty!"));
    else
        showSensor(ui.SENSOR_NAME_LIST->currentText(), 0.001);

    // The validators check the digits and how many there are, not the numeric range: a resolution
    // field takes three or four digits, a black level one to four. They are children of the
    // window, which deletes them.
    auto validator = [this](const char *pattern) {
        return new QRegExpValidator(QRegExp(QLatin1String(pattern), Qt::CaseSensitive), this);
    };
    ui.TXT_IP->setValidator(validator("[0-9]{1,3}\\.[0-9]{1,3}\\.[0-9]{1,3}\\.[0-9]{1,3}$"));
    ui.RES_W_TXT->setValidator(validator("[0-9]{3,4}$"));
    ui.RES_H_TXT->setValidator(validator("[0-9]{3,4}$"));
    for (QLineEdit *level : {ui.ONLINE_BLACK_LEVEL_R, ui.ONLINE_BLACK_LEVEL_GR, ui.ONLINE_BLACK_LEVEL_GB, ui.ONLINE_BLACK_LEVEL_B})
        level->setValidator(validator("[0-9]{1,4}$"));

    // The stored choice of RAW format applies from the start; a missing key or file reads as 0.
    // Any value but 0 ticks the box and disables the ISP gain switch.
    vxRawV2 = QSettings(kConfigPath, QSettings::IniFormat).value(kRawFormatKey, 0).toInt();
    if (vxRawV2 != 0) {
        ui.ONLINE_USE_ISP_GAIN_ON_OFF->setEnabled(false);
        ui.checkVXRawV2->setChecked(true);
    }

    connect(ui.SENSOR_NAME_LIST, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int index) { slotSensorInfoChanged(ui.SENSOR_NAME_LIST->itemText(index)); });
    // The list is connected to the RAW and to the YUV preview. Each slot returns at once unless
    // capturedListKind is its own, so one change of item shows one picture.
    connect(ui.CAPTURED_RAW_LIST, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &VXCaptureTool::raw_preview_on_clicked);
    connect(ui.CAPTURED_RAW_LIST, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &VXCaptureTool::yuv_preview_on_clicked);
    connect(ui.ONLINE_MULTI_FRAME_ON_OFF, &QCheckBox::clicked, this, &VXCaptureTool::online_multi_frame_on_clicked);
    connect(ui.ONLINE_MULTI_FRAME_LCG, &QCheckBox::clicked, this, &VXCaptureTool::online_multi_frame_lcg_on_clicked);
    connect(ui.ONLINE_MULTI_FRAME_HCG, &QCheckBox::clicked, this, &VXCaptureTool::online_multi_frame_hcg_on_clicked);
    connect(ui.ONLINE_MULTI_FRAME_LOW_LIGHT, &QCheckBox::clicked, this,
            &VXCaptureTool::online_multi_frame_low_light_on_clicked);
    connect(ui.ONLINE_MULTI_FRAME_HIGH_LIGHT, &QCheckBox::clicked, this,
            &VXCaptureTool::online_multi_frame_high_light_on_clicked);
    connect(ui.ONLINE_USE_ISP_GAIN_ON_OFF, &QCheckBox::clicked, this, &VXCaptureTool::online_use_isp_gain_on_clicked);
    connect(ui.ONLINE_ISP_GAIN, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &VXCaptureTool::online_isp_gain_on_changed);
    connect(ui.ONLINE_LOAD_BLC_FROM_JSON, &QPushButton::clicked, this,
            &VXCaptureTool::online_load_blc_from_json_on_clicked);
    connect(ui.SET_ROI1, &QPushButton::clicked, this, &VXCaptureTool::set_roi_1_on_clicked);
    connect(ui.SET_ROI2, &QPushButton::clicked, this, &VXCaptureTool::set_roi_2_on_clicked);
    connect(ui.DELETE_ROI, &QPushButton::clicked, this, &VXCaptureTool::set_roi_clear_on_clicked);
    connect(ui.ANTI_FLICKER_50HZ, &QCheckBox::clicked, this, &VXCaptureTool::anti_flicker_50hz_on_clicked);
    connect(ui.ANTI_FLICKER_60HZ, &QCheckBox::clicked, this, &VXCaptureTool::anti_flicker_60hz_on_clicked);
    connect(ui.checkVXRawV2, &QCheckBox::clicked, this, &VXCaptureTool::slot_checkVXRawV2_on_clicked);

    // The group makes the two search methods exclusive across the form and numbers them 1 and 2.
    auto *searchGroup = new QButtonGroup(this);
    searchGroup->setExclusive(true);
    searchGroup->addButton(ui.SEARCH_EXP_BY_MAX_LUMA, 1);
    searchGroup->addButton(ui.SEARCH_EXP_BY_MEAN_LUMA, 2);
}

// m_closing is set before stopAll because the online file step watches that flag: averaging then
// ends between two files instead of holding up the join. The parser goes before the document,
// since it was built on it.
VXCaptureTool::~VXCaptureTool()
{
    // Jobs first: they report to this window until they are joined.
    m_closing->store(true);
    m_jobs.stopAll();
    delete aiqCommand;
    delete jsonParser;
    delete iqDocument;
}

// The connections of the form, in its order.
void VXCaptureTool::connectForm()
{
    using Spin = QSpinBox;
    using DoubleSpin = QDoubleSpinBox;
    connect(ui.PING, &QPushButton::clicked, this, &VXCaptureTool::ping_on_clicked);
    connect(ui.action_CHANGE_SAVE_PATH, &QAction::triggered, this, &VXCaptureTool::change_save_path_on_clicked);
    connect(ui.action_LOAD_SENSOR_LIST, &QAction::triggered, this, &VXCaptureTool::load_sensor_list);
    connect(ui.EXP_STEP, QOverload<double>::of(&DoubleSpin::valueChanged), this, &VXCaptureTool::time_step_on_value_changed);
    connect(ui.MANUAL_STEP, &QCheckBox::clicked, this, &VXCaptureTool::manual_step_on_clicked);
    connect(ui.GAIN_STEP, QOverload<double>::of(&DoubleSpin::valueChanged), this, &VXCaptureTool::gain_step_on_value_changed);
    connect(ui.GAIN_END, QOverload<double>::of(&DoubleSpin::valueChanged), this, &VXCaptureTool::gain_end_on_value_changed);
    connect(ui.EXP_END, QOverload<double>::of(&DoubleSpin::valueChanged), this, &VXCaptureTool::time_end_on_value_changed);
    connect(ui.EXPOSURE_SETTING_TAB, &QTabWidget::currentChanged, this, &VXCaptureTool::exposure_setting_on_changed);
    connect(ui.EXP_BEGIN, QOverload<double>::of(&DoubleSpin::valueChanged), this, &VXCaptureTool::time_begin_on_value_changed);
    connect(ui.GAIN_BEGIN, QOverload<double>::of(&DoubleSpin::valueChanged), this, &VXCaptureTool::gain_begin_on_value_changed);
    connect(ui.FRAME_NUM_MANUAL, QOverload<int>::of(&Spin::valueChanged), this,
            &VXCaptureTool::frame_num_value_manual_on_changed);
    connect(ui.MULTI_FRAME_ON_OFF, &QCheckBox::clicked, this, &VXCaptureTool::multi_frame_on_clicked);
    connect(ui.RAW_CAPTURE, &QPushButton::clicked, this, &VXCaptureTool::raw_capture_on_clicked);
    connect(ui.RAW_PREVIEW, &QPushButton::clicked, this, &VXCaptureTool::raw_preview_on_clicked);
    connect(ui.DEMOSAIC_PREVIEW, &QPushButton::clicked, this, &VXCaptureTool::rgb_preview_on_clicked);
    connect(ui.NORMAL_MODE, &QCheckBox::clicked, this, &VXCaptureTool::normal_mode_on_clicked);
    connect(ui.HCG_MODE, &QCheckBox::clicked, this, &VXCaptureTool::hcg_mode_on_clicked);
    connect(ui.LCG_MODE, &QCheckBox::clicked, this, &VXCaptureTool::lcg_mode_on_clicked);
    connect(ui.LOW_LIGHT, &QCheckBox::clicked, this, &VXCaptureTool::low_light_on_clicked);
    connect(ui.HIGH_LIGHT, &QCheckBox::clicked, this, &VXCaptureTool::high_light_on_clicked);
    connect(ui.FRAME_NUM_AUTO, QOverload<int>::of(&Spin::valueChanged), this, &VXCaptureTool::frame_num_value_auto_on_changed);
    connect(ui.YUV_CAPTURE, &QPushButton::clicked, this, &VXCaptureTool::yuv_capture_on_clicked);
    connect(ui.ONLINE_RAW_CAPTURE, &QPushButton::clicked, this, &VXCaptureTool::online_raw_capture_on_clicked);
}

void VXCaptureTool::setCaptureClock(std::shared_ptr<const CaptureClock> clock)
{
    // A null clock restores the system clock. The jobs get the same object, so their times and
    // those of the YUV file step come from one source.
    m_clock = clock ? std::move(clock) : std::make_shared<SystemCaptureClock>();
    m_jobs.setClock(m_clock);
}

void VXCaptureTool::emitAppendText(VXCaptureTool *tool, const QString &text)
{
    emit tool->AppendText(text);
}

// ---------------------------------------------------------------------------------------------
// Sensors.

void VXCaptureTool::fillSensors(const QString &listPath, const QStringList &names)
{
    // All sensors pass through the one iqDocument: each round loads one sensor's group and copies
    // it into the map before the next load. A repeated name gets two items in the box but one
    // record, the later one.
    for (const QString &name : names) {
        jsonParser->loadSensorCalibFromCISList(listPath, name);
        sensorInfoMap.insert(name, readSensorInfo(*iqDocument));
        ui.SENSOR_NAME_LIST->addItem(name);
    }
}

void VXCaptureTool::showSensor(const QString &name, double expRangeBegin)
{
    // A name without a record gives an all-zero SensorInfo, so the fields show 0 instead of the
    // previous sensor's values.
    sensorInfo = sensorInfoMap.value(name);
    ui.RES_W_TXT->setText(QString::number(sensorInfo.width));
    ui.RES_H_TXT->setText(QString::number(sensorInfo.height));
    ui.GAIN_RANGE_BEGIN->setValue(sensorInfo.gainRange[0][0]);
    // The upper limit of the range is the upper gain of the last complete row: with 3 rows it is
    // gainRange[2][1]. Without a complete row the end field keeps its value.
    const int rows = qMin(sensorInfo.gainRangeRows, SensorInfo::kGainRangeRows);
    if (rows > 0)
        ui.GAIN_RANGE_END->setValue(sensorInfo.gainRange[rows - 1][1]);
    ui.EXP_RANGE_BEGIN->setValue(expRangeBegin);
    ui.EXP_RANGE_END->setValue(0.1);
}

void VXCaptureTool::slotSensorInfoChanged(QString name)
{
    if (sensorInfoMap.isEmpty()) {
        emit AppendText(QStringLiteral("SensorInfo list is empty!"));
        return;
    }
    // This path starts the exposure range at 0.0001, while the constructor passes 0.001.
    showSensor(name, 0.0001);
}

void VXCaptureTool::load_sensor_list()
{
    const QString file = prompts::openFileName(this, QStringLiteral("Select SensorList File"), QStringLiteral("./"),
                                               QStringLiteral("Sensor Info List(*.json)"));
    if (file.isEmpty())
        return;
    // Also the starting folder of the IQ file dialog, and kept even if the file turns out to name
    // no sensor.
    lastFilePath = file;
    // The names are read before anything is cleared, so a file without sensors leaves the current
    // list in place.
    const QStringList names = jsonParser->getCISList(file);
    if (names.isEmpty())
        return;
    cisList = names;
    // Clearing and filling the box moves its index; unblocked, that would run
    // slotSensorInfoChanged while the map is empty or half filled.
    ui.SENSOR_NAME_LIST->blockSignals(true);
    ui.SENSOR_NAME_LIST->clear();
    sensorInfoMap.clear();
    fillSensors(file, names);
    ui.SENSOR_NAME_LIST->blockSignals(false);
    ui.SENSOR_NAME_LIST->setCurrentIndex(0);
    // The index was 0 already, so the box raised no signal: the new first sensor applies here.
    slotSensorInfoChanged(ui.SENSOR_NAME_LIST->currentText());
}

// ---------------------------------------------------------------------------------------------
// Form state.

CaptureSettings VXCaptureTool::captureSettings() const
{
    CaptureSettings s;
    // Fields are matched to widgets by object name, so renaming a widget in the form silently
    // drops its value from the snapshot and leaves the default. The jobs work on this copy and
    // need not read widgets from their threads.
    for (const CaptureSettingField &field : captureSettingFields()) {
        if (const QWidget *widget = findChild<QWidget *>(QLatin1String(field.name)))
            std::visit(FieldReader {widget, s}, field.member);
    }
    s.boardPort = boardPortFromText(boardPort);
    s.captureMode = captureMode;
    s.sensorInfo = sensorInfo;
    s.roi1 = roiOf(ui.IMAGE->roi1, ui.IMAGE->roi1Valid);
    s.roi2 = roiOf(ui.IMAGE->roi2, ui.IMAGE->roi2Valid);
    // The ROIs are rectangles on the IMAGE label, so the label's size travels with them, as it
    // does in showRoiStatistics.
    s.labelWidth = ui.IMAGE->width();
    s.labelHeight = ui.IMAGE->height();
    s.savePath = savePath;
    s.vxRawV2 = vxRawV2;
    return s;
}

void VXCaptureTool::showField(const QString &objectName, const QString &text)
{
    // An unknown name or another kind of widget is ignored. For a spin box, a text that is no
    // whole number sets 0.
    QWidget *widget = findChild<QWidget *>(objectName);
    if (auto *edit = qobject_cast<QLineEdit *>(widget))
        edit->setText(text);
    else if (auto *spin = qobject_cast<QSpinBox *>(widget))
        spin->setValue(text.toInt());
}

// Buffers, names and formats go together because the list's index is used on them. The box keeps
// its items until the next load; with capturedRawNames empty, both previews return early if one is
// picked.
void VXCaptureTool::releaseCaptureBuffers()
{
    rawImgBuf.clear();
    rawImgBlcBuf.clear();
    rawImg8bBuf.clear();
    rgbImgBuf.clear();
    capturedRawNames.clear();
    capturedRawFormats.clear();
    yuvMergedFile.clear();
}

void VXCaptureTool::slotAppendText(QString text)
{
    ui.INFO_WINDOW->append(text);
}

void VXCaptureTool::slotSetImage(QPixmap pic)
{
    ui.IMAGE->setPixmap(pic);
}

void VXCaptureTool::slotShowHistgram(QImage img)
{
    QCustomPlot *plot = ui.HISTGRAM_WIDGET;
    plot->clearPlottables();
    plot->clearGraphs();
    plot->clearItems();
    // The three clear calls above delete the previous bars, so the new QCPBars, which the plot
    // owns, do not pile up from picture to picture.
    const QVector<double> counts = histogramCounts(img);
    QVector<double> keys(counts.size());
    for (int i = 0; i < keys.size(); ++i)
        keys[i] = i;
    plot->xAxis->setRange(0, 256);
    // Dereferencing the maximum relies on histogramCounts returning at least one bin.
    plot->yAxis->setRange(0, int(*std::max_element(counts.constBegin(), counts.constEnd())));
    auto *bars = new QCPBars(plot->xAxis, plot->yAxis);
    // The true flag promises keys in ascending order, which holds for 0, 1, 2 and so on, and
    // spares the plot a sort.
    bars->setData(keys, counts, true);
    bars->setPen(QPen(QColor(0, 0, 0, 255)));
    bars->setWidth(0.05);
    plot->setVisible(true);
    plot->replot(QCustomPlot::rpRefreshHint);
}

void VXCaptureTool::slotSetPreviewEnable(bool status)
{
    ui.RAW_PREVIEW->setEnabled(status);
    ui.DEMOSAIC_PREVIEW->setEnabled(status);
}

// RAW_CAPTURE is not switched here; its slot does its own busy tests.
void VXCaptureTool::slotSetCaptureInProgress(bool status)
{
    ui.YUV_CAPTURE->setEnabled(!status);
    ui.ONLINE_RAW_CAPTURE->setEnabled(!status);
}

void VXCaptureTool::slotStartRTSPStreaming()
{
    qDebug().noquote() << "slotStartRTSPStreaming";
    aiqCommand->startRtspStreaming();
}

void VXCaptureTool::slotStopRTSPStreaming()
{
    qDebug().noquote() << "slotStopRTSPStreaming";
    aiqCommand->stopRtspStreaming();
}

void VXCaptureTool::slot_checkVXRawV2_on_clicked()
{
    // Written to the settings file at once, so the next start finds it. A running job keeps the
    // value of its snapshot.
    vxRawV2 = ui.checkVXRawV2->isChecked() ? 1 : 0;
    QSettings(kConfigPath, QSettings::IniFormat).setValue(kRawFormatKey, vxRawV2);
}

void VXCaptureTool::anti_flicker_50hz_on_clicked()
{
    // Only the other box is cleared, so a second click on this one leaves both frequencies off.
    ui.ANTI_FLICKER_60HZ->setChecked(false);
}

void VXCaptureTool::anti_flicker_60hz_on_clicked()
{
    ui.ANTI_FLICKER_50HZ->setChecked(false);
}

// ---------------------------------------------------------------------------------------------
// The settings panel.

void VXCaptureTool::exposure_setting_on_changed(int index)
{
    // The tab's index is the capture mode: 0 manual, 1 auto, 2 YNR. Reordering the tabs would
    // break these texts and the tests on captureMode.
    static const char *const kCaptureTexts[] = {"Start Manual Capture", "Start Auto Capture", "Start YNR Capture"};
    if (index >= 0 && index <= 2) {
        captureMode = index;
        ui.RAW_CAPTURE->setText(QLatin1String(kCaptureTexts[index]));
        // The auto search needs only ROI1, so its tab disables the second ROI button;
        // raw_capture_on_clicked tests the same rule.
        ui.SET_ROI2->setEnabled(index != 1);
    }
    // The new tab has its own frame count, which may have been edited while multi-frame was off,
    // so it is snapped now.
    multi_frame_on_clicked();
}

void VXCaptureTool::multi_frame_on_clicked()
{
    if (!ui.MULTI_FRAME_ON_OFF->isChecked())
        return;
    switch (captureMode) {
    case 0:
        frame_num_value_manual_on_changed(ui.FRAME_NUM_MANUAL->value());
        break;
    case 1:
        frame_num_value_auto_on_changed(ui.FRAME_NUM_AUTO->value());
        break;
    case 2:
        frame_num_value_ynr_on_changed(ui.FRAME_NUM_YNR->value());
        break;
    default:
        break;
    }
}

// A corrected value makes setValue emit valueChanged, which comes back here while *previous is
// still the old count. The recursion ends because an already snapped count must map to itself; the
// outer call then stores the same count.
void VXCaptureTool::snapFrameCount(QSpinBox *box, int value, int *previous)
{
    if (!ui.MULTI_FRAME_ON_OFF->isChecked())
        return;
    const int count = snapMultiFrameCount(value, *previous);
    box->setValue(count);
    *previous = count;
}

void VXCaptureTool::frame_num_value_manual_on_changed(int value)
{
    // Each capture mode has its own remembered count, so a step up or down in one mode is not
    // judged against another mode's value.
    snapFrameCount(ui.FRAME_NUM_MANUAL, value, &CaptureSnapMemory::instance().manualFrames);
}

void VXCaptureTool::frame_num_value_auto_on_changed(int value)
{
    snapFrameCount(ui.FRAME_NUM_AUTO, value, &CaptureSnapMemory::instance().autoFrames);
}

void VXCaptureTool::frame_num_value_ynr_on_changed(int value)
{
    snapFrameCount(ui.FRAME_NUM_YNR, value, &CaptureSnapMemory::instance().ynrFrames);
}

// In these three slots the clicked box is ticked again even if the click cleared it, so one mode
// stays selected. raw_capture_on_clicked depends on that: with none ticked it would leave dcgMode
// at its old value.
void VXCaptureTool::normal_mode_on_clicked()
{
    ui.NORMAL_MODE->setChecked(true);
    ui.LCG_MODE->setChecked(false);
    ui.HCG_MODE->setChecked(false);
}

void VXCaptureTool::lcg_mode_on_clicked()
{
    ui.LCG_MODE->setChecked(true);
    ui.NORMAL_MODE->setChecked(false);
    ui.HCG_MODE->setChecked(false);
}

void VXCaptureTool::hcg_mode_on_clicked()
{
    ui.HCG_MODE->setChecked(true);
    ui.NORMAL_MODE->setChecked(false);
    ui.LCG_MODE->setChecked(false);
}

// While low light is ticked, only the black target can be edited. Clearing the tick leaves both
// lights off and both targets enabled.
void VXCaptureTool::low_light_on_clicked()
{
    ui.HIGH_LIGHT->setChecked(false);
    ui.BLACK_TARGET_MEAN_LUMA->setEnabled(true);
    ui.WHITE_TARGET_MEAN_LUMA->setEnabled(!ui.LOW_LIGHT->isChecked());
}

void VXCaptureTool::high_light_on_clicked()
{
    ui.LOW_LIGHT->setChecked(false);
    ui.WHITE_TARGET_MEAN_LUMA->setEnabled(true);
    ui.BLACK_TARGET_MEAN_LUMA->setEnabled(!ui.HIGH_LIGHT->isChecked());
}

// The two ends push each other so that begin never passes end: with an end of 4, a begin of 8
// moves the end to 8. That runs gain_end_on_value_changed, which finds them equal and moves
// nothing back, so the exchange stops.
void VXCaptureTool::gain_begin_on_value_changed(double newValue)
{
    if (newValue > ui.GAIN_END->value())
        ui.GAIN_END->setValue(newValue);
    update_total_frame_num();
}

void VXCaptureTool::gain_end_on_value_changed(double newValue)
{
    if (newValue < ui.GAIN_BEGIN->value())
        ui.GAIN_BEGIN->setValue(newValue);
    update_total_frame_num();
}

void VXCaptureTool::gain_step_on_value_changed(double)
{
    update_total_frame_num();
}

// The exposure times follow the same rule as the gains: the field just edited wins and the other
// end moves to it.
void VXCaptureTool::time_begin_on_value_changed(double newValue)
{
    if (newValue > ui.EXP_END->value())
        ui.EXP_END->setValue(newValue);
    update_total_frame_num();
}

void VXCaptureTool::time_end_on_value_changed(double newValue)
{
    if (ui.EXP_BEGIN->value() > newValue)
        ui.EXP_BEGIN->setValue(newValue);
    update_total_frame_num();
}

void VXCaptureTool::time_step_on_value_changed(double)
{
    update_total_frame_num();
}

void VXCaptureTool::manual_step_on_clicked()
{
    const bool step = ui.MANUAL_STEP->isChecked();
    for (QWidget *field : {static_cast<QWidget *>(ui.MANUAL_2N), static_cast<QWidget *>(ui.GAIN_END),
                           static_cast<QWidget *>(ui.EXP_END), static_cast<QWidget *>(ui.GAIN_STEP),
                           static_cast<QWidget *>(ui.EXP_STEP)})
        field->setEnabled(step);
    // GAIN_STEP was enabled above whatever MANUAL_2N says. Clearing the tick when stepping ends
    // makes the two agree the next time stepping is switched on.
    if (!step)
        ui.MANUAL_2N->setChecked(false);
    update_total_frame_num();
}

void VXCaptureTool::manual_2n_on_clicked()
{
    // With 2N ticked the gain step field is locked; the exposure step stays editable.
    ui.GAIN_STEP->setEnabled(!ui.MANUAL_2N->isChecked());
    update_total_frame_num();
}

void VXCaptureTool::update_total_frame_num()
{
    ManualPlanFields fields;
    fields.step = ui.MANUAL_STEP->isChecked();
    fields.twoN = ui.MANUAL_2N->isChecked();
    fields.gainBegin = ui.GAIN_BEGIN->value();
    fields.gainEnd = ui.GAIN_END->value();
    fields.gainStep = ui.GAIN_STEP->value();
    fields.expBegin = ui.EXP_BEGIN->value();
    fields.expEnd = ui.EXP_END->value();
    fields.expStep = ui.EXP_STEP->value();
    const ManualPlanCount count = countManualPlan(fields);
    // Each change runs its twin slot and this count again; that pass finds the fields consistent.
    if (count.gainBegin != fields.gainBegin)
        ui.GAIN_BEGIN->setValue(count.gainBegin);
    // Compared with the box, not with the fields read above: setting GAIN_BEGIN may just have
    // moved the end through its slot.
    if (count.gainEnd != ui.GAIN_END->value())
        ui.GAIN_END->setValue(count.gainEnd);
    if (count.expBegin != fields.expBegin)
        ui.EXP_BEGIN->setValue(count.expBegin);
    // The total is wider than an int, so it is capped at INT_MAX before the cast; the box then
    // applies its own maximum.
    ui.STEP_TOTAL_NUM->setValue(int(qMin<long long>(count.total(), INT_MAX)));
}

void VXCaptureTool::change_save_path_on_clicked()
{
    const QString folder = prompts::existingDirectory(this, QStringLiteral("choose src Directory"), QStringLiteral("./"));
    if (folder.isEmpty())
        return;
    // savePath is kept with its closing slash. A job already running keeps the path of its
    // snapshot.
    savePath = folder + QLatin1Char('/');
    emit AppendText(QStringLiteral("Change save path to ") + savePath);
}

void VXCaptureTool::ping_on_clicked()
{
    m_jobs.startDeviceStatus(captureSettings());
}

// ---------------------------------------------------------------------------------------------
// The YUV capture.

void VXCaptureTool::yuv_capture_on_clicked()
{
    if (ui.SENSOR_NAME_YUV->text().isEmpty()) {
        emit AppendText(QStringLiteral("Sensor name is empty!!"));
        return;
    }
    // A second click during a YUV capture is ignored without a word; a different job in progress
    // gets the waiting text below.
    if (m_jobs.yuvCaptureThread)
        return;
    // Another capture still owns the buffers and the list.
    if (m_jobs.anyBusy()) {
        emit AppendText(QStringLiteral("Waiting for capture..."));
        return;
    }
    // Released only after the busy tests, since a finished job may still have a post queued that
    // fills these buffers.
    releaseCaptureBuffers();
    m_jobs.startYuvCapture(captureSettings(), yuvCaptureFileStep(m_clock));
}

void VXCaptureTool::runPostStep(const CapturePost &post)
{
    if (post.kind == CaptureKind::Yuv)
        processCapturedYuv(post);
    else if (post.kind == CaptureKind::Manual || post.kind == CaptureKind::Auto || post.kind == CaptureKind::Ynr)
        loadCapturedRawFiles(post);
    else if (post.kind == CaptureKind::Online)
        loadOnlineCapturedRaws(post);
    // Called for each kind, even if the post had no names, and after the loading, so the jobs
    // learn of the end only once buffers and list are filled.
    m_jobs.postDone(post.kind);
}

void VXCaptureTool::processCapturedYuv(const CapturePost &post)
{
    if (post.names.isEmpty())
        return;
    capturedRawNames = post.names;
    yuvWidth = quint16(post.yuvWidth);
    yuvHeight = quint16(post.yuvHeight);
    yuvFormat = post.yuvFormat;
    yuvMergedFile = post.mergedName;
    // Clearing and adding items changes the current index, which would start both previews on a
    // half-built list.
    ui.CAPTURED_RAW_LIST->blockSignals(true);
    ui.CAPTURED_RAW_LIST->clear();
    emit signalSetPreviewEnable(false);
    // A negative namesReached means the whole list. Otherwise it is the number of names to show,
    // bounded by the list: 5 names with 3 reached give 3 items.
    const int listed = post.namesReached < 0 ? post.names.size() : qMin(post.namesReached, post.names.size());
    QStringList items;
    items.reserve(listed);
    for (int i = 0; i < listed; ++i)
        items << capturedListItemName(post.names[i]);
    ui.CAPTURED_RAW_LIST->addItems(items);
    // A failed step leaves the list as far as it got, its signals blocked until a later capture.
    if (post.fileStepFailed)
        return;
    // Set before the signals are released, because the preview slots decide by it whether the list
    // is theirs.
    capturedListKind = 1;
    ui.CAPTURED_RAW_LIST->blockSignals(false);
    // Filling the emptied box has already made item 0 current, so this raises no signal; the
    // direct call below shows the first frame.
    ui.CAPTURED_RAW_LIST->setCurrentIndex(0);
    yuv_preview_on_clicked();
}

void VXCaptureTool::yuv_preview_on_clicked()
{
    if (capturedListKind != 1 || capturedRawNames.isEmpty())
        return;
    const int index = ui.CAPTURED_RAW_LIST->currentIndex();
    if (index < 0 || index >= capturedRawNames.size())
        return;
    const qint64 frameBytes = yuvFrameBytes(yuvFormat, yuvWidth, yuvHeight, nullptr);
    QByteArray rgb;
    QString line;
    if (!loadYuvPreviewFrame(yuvFrameSource(capturedRawNames, yuvMergedFile, index, frameBytes), yuvFormat, yuvWidth,
                             yuvHeight, &rgb, &line)) {
        emit AppendText(line);
        return;
    }
    // Only the frame shown is kept.
    rgbImgBuf = QList<QByteArray> {rgb};
    // The Mat wraps the bytes without a copy, with rows of width * 3 bytes and no padding. The
    // pointer comes from the member list, so the data outlives the conversion to a pixmap.
    const cv::Mat frame(yuvHeight, yuvWidth, CV_8UC3, rgbImgBuf.first().data());
    emit SetImage(QPixmap::fromImage(Mat2QImage(frame)));
}

// ---------------------------------------------------------------------------------------------
// The RAW captures: start, loading of the received files, previews.

void VXCaptureTool::raw_capture_on_clicked()
{
    // Checks the form, then the jobs, and only then touches the members the previews depend on.
    // The later steps use one snapshot, so the window and the job work from the same values.
    if (ui.RES_H_TXT->text().isEmpty() || ui.RES_W_TXT->text().isEmpty()) {
        emit AppendText(QStringLiteral("Resolution is empty!!"));
        return;
    }
    if (rawCaptureRunning())
        return;
    // Another capture still owns the buffers and the list.
    if (m_jobs.anyBusy()) {
        emit AppendText(QStringLiteral("Waiting for capture..."));
        return;
    }
    const CaptureSettings settings = captureSettings();
    // A search without its ROIs is refused with its hint; the frame shown stays, so that the
    // user can draw them on it.
    const bool roisReady = settings.captureMode == 0
                           || (settings.roi1.set && (settings.captureMode != 2 || settings.roi2.set));
    // Manual capture (0) needs no ROI, auto (1) needs ROI1, and YNR (2) needs both. Without them
    // the size, buffers and modes of the frame on screen stay untouched.
    if (roisReady) {
        rawWidth = quint16(settings.RES_W_TXT.toInt());
        rawHeight = quint16(settings.RES_H_TXT.toInt());
        releaseCaptureBuffers();
        if (settings.NORMAL_MODE)
            dcgMode = 2;
        else if (settings.LCG_MODE)
            dcgMode = 0;
        else if (settings.HCG_MODE)
            dcgMode = 1;
        // Low light gives 0, high light 1, and neither gives 2.
        lightMode = settings.LOW_LIGHT ? 0 : (settings.HIGH_LIGHT ? 1 : 2);
        onlineCapture = 0;
    }
    // Called even when ROIs are missing: the hint about them comes from the job's side, not from
    // this slot.
    m_jobs.startRawCapture(settings);
}

// Serves the manual, auto, YNR and online captures. It turns the received files into preview
// buffers and ends by showing the first frame.
void VXCaptureTool::loadCapturedRawFiles(const CapturePost &post)
{
    qDebug().noquote() << "Process Captured Raw Names:" << post.names.size();
    if (post.names.isEmpty())
        return;
    capturedRawNames = post.names;
    capturedRawFormats = post.formats;
    // The size comes from the post, not from the form, which the user may have edited during the
    // capture. Clamping before the cast keeps an oversized value from wrapping: 70000 becomes
    // 65535, where a bare cast would give 4464.
    rawWidth = quint16(qBound(0, post.rawWidth, 0xFFFF));
    rawHeight = quint16(qBound(0, post.rawHeight, 0xFFFF));
    rawBits = quint8(qBound(0, post.rawBits, 0xFF));
    rawFormatCode = post.rawFormatCode;
    rawImgBuf.clear();
    rawImgBlcBuf.clear();
    rawImg8bBuf.clear();
    rgbImgBuf.clear();

    ui.CAPTURED_RAW_LIST->blockSignals(true);
    ui.CAPTURED_RAW_LIST->clear();
    emit signalSetPreviewEnable(true);

    RawPreviewSettings preview;
    preview.width = rawWidth;
    preview.height = rawHeight;
    preview.bits = rawBits;
    // Only a carrier for the four texts that previewBlackLevels reads. The levels and the Bayer
    // order are those on the form now, not those of the capture's snapshot.
    CaptureSettings levels;
    levels.BLACK_LEVEL_R = ui.BLACK_LEVEL_R->text();
    levels.BLACK_LEVEL_GR = ui.BLACK_LEVEL_GR->text();
    levels.BLACK_LEVEL_GB = ui.BLACK_LEVEL_GB->text();
    levels.BLACK_LEVEL_B = ui.BLACK_LEVEL_B->text();
    previewBlackLevels(levels, preview.levels);
    preview.bayerOrder = ui.BAYER_ORDER->currentIndex();
    preview.demosaicCode = bayerDemosaicCode(ui.BAYER_ORDER->currentText());

    for (int i = 0; i < post.names.size(); ++i) {
        const QString &path = post.names[i];
        qDebug().noquote() << "open file" << path;
        CapturedRawFrames frames;
        QString line;
        // A file without its own entry in formats falls back to the post's common format code.
        const CapturedRawResult result = readCapturedRawFile(path, post.formats.value(i, post.rawFormatCode), rawWidth,
                                                             rawHeight, post.vxRawV2 != 0, &frames, &line);
        // An unreadable file ends the loading but keeps the frames loaded so far, while a skipped
        // one only costs its own frames.
        if (result == CapturedRawResult::Unreadable) {
            emit AppendText(line);
            break;
        }
        if (result == CapturedRawResult::Skipped) {
            emit AppendText(line);
            continue;
        }
        // One file can hold several frames, each with its own item. The list's index therefore
        // matches the buffers, not capturedRawNames.
        for (int f = 0; f < frames.frames.size(); ++f) {
            RawPreviewBuffers buffers;
            QByteArray frame = frames.frames[f];
            frames.frames[f] = QByteArray(); // the buffers take the only reference
            // A frame that fails adds neither buffers nor an item. The four lists and the box must
            // grow together, or an item would show another frame's data.
            if (!makeRawPreviewBuffers(std::move(frame), preview, &buffers))
                continue;
            rawImgBuf << buffers.raw16;
            rawImgBlcBuf << buffers.blc16;
            rawImg8bBuf << buffers.raw8;
            rgbImgBuf << buffers.rgb;
            ui.CAPTURED_RAW_LIST->addItem(frames.itemNames[f]);
        }
    }
    qDebug().noquote() << "process done";
    // From here the list counts as RAW frames, so currentRawFrame accepts it and the YUV preview
    // turns it down.
    capturedListKind = 0;
    ui.CAPTURED_RAW_LIST->blockSignals(false);
    if (ui.CAPTURED_RAW_LIST->count() > 0) {
        // Item 0 is already current, so the preview has to be called directly. With no item at
        // all, the picture on screen stays.
        ui.CAPTURED_RAW_LIST->setCurrentIndex(0);
        raw_preview_on_clicked();
    }
}

// The current item's index when the list holds RAW frames with their buffers, else -1.
int VXCaptureTool::currentRawFrame() const
{
    if (capturedListKind != 0 || capturedRawNames.isEmpty())
        return -1;
    const int index = ui.CAPTURED_RAW_LIST->currentIndex();
    // The buffer sizes are checked against the current frame size, since the views built on them
    // read width * height samples unchecked. For 1920 x 1080 that is 2073600 bytes at 8 bits and
    // 4147200 at 16.
    const qint64 pixels = qint64(rawWidth) * rawHeight;
    if (index < 0 || index >= rawImg8bBuf.size() || index >= rgbImgBuf.size() || index >= rawImgBuf.size()
        || pixels == 0 || rawImg8bBuf[index].size() != pixels || rawImgBuf[index].size() != pixels * 2)
        return -1;
    return index;
}

// The 8-bit frame as an indexed picture with a grey table, shown as it is without a conversion.
// The picture holds a reference to the buffer, so it stays valid when the lists let the buffer go.
QImage VXCaptureTool::greyPicture(int index)
{
    // The heap copy of the QByteArray shares the samples and adds a reference. constData() keeps
    // it shared, where data() would copy the frame.
    auto *held = new QByteArray(rawImg8bBuf[index]);
    const cv::Mat grey(rawHeight, rawWidth, CV_8UC1, const_cast<char *>(held->constData()));
    // This relies on Mat2QImage wrapping an 8-bit frame rather than copying it: wrapped is gone
    // after the return, and the picture built from its bytes lives on as long as held does.
    const QImage wrapped = Mat2QImage(grey);
    // The cast selects QImage's constructor for writable data. With read-only data, setColorTable
    // below would first copy the whole picture.
    QImage picture(
        const_cast<uchar *>(wrapped.constBits()), wrapped.width(), wrapped.height(), wrapped.bytesPerLine(),
        wrapped.format(), [](void *buffer) { delete static_cast<QByteArray *>(buffer); }, held);
    // A null picture has not taken over the buffer, so held is deleted here; in the other case the
    // cleanup function deletes it with the last copy of the picture.
    if (picture.isNull()) {
        delete held;
        return QImage();
    }
    // Built once and shared by later pictures: index v maps to the grey (v, v, v), so the samples
    // serve as colour indexes unchanged.
    static const QVector<QRgb> greys = [] {
        QVector<QRgb> table(256);
        for (int v = 0; v < 256; ++v)
            table[v] = qRgb(v, v, v);
        return table;
    }();
    picture.setColorTable(greys);
    return picture;
}

void VXCaptureTool::raw_preview_on_clicked()
{
    const int index = currentRawFrame();
    if (index < 0)
        return;
    // The colour buffer follows the current order, though the picture stays grey.
    demosaicPreview(rawImg8bBuf[index], rawWidth, rawHeight, bayerDemosaicCode(ui.BAYER_ORDER->currentText()),
                    &rgbImgBuf[index]);
    // Used twice, for the label and for the histogram, so the frame is wrapped once.
    // NoFormatConversion lets the pixmap take it as it is.
    const QImage picture = greyPicture(index);
    emit SetImage(QPixmap::fromImage(picture, Qt::NoFormatConversion));
    previewDemosaic = 0;
    emit SignalShowHistgram(picture);
    showRoiStatistics();
}

void VXCaptureTool::rgb_preview_on_clicked()
{
    const int index = currentRawFrame();
    if (index < 0)
        return;
    // The colours are computed again at each request, so a changed Bayer order shows without
    // reloading the files.
    demosaicPreview(rawImg8bBuf[index], rawWidth, rawHeight, bayerDemosaicCode(ui.BAYER_ORDER->currentText()),
                    &rgbImgBuf[index]);
    const cv::Mat colour(rawHeight, rawWidth, CV_8UC3, rgbImgBuf[index].data());
    emit SetImage(QPixmap::fromImage(Mat2QImage(colour)));
    previewDemosaic = 1;
    // The histogram is still made from the grey 8-bit frame, so it stays the same when the view
    // switches between grey and colour.
    emit SignalShowHistgram(greyPicture(index));
    showRoiStatistics();
}

void VXCaptureTool::showRoiStatistics()
{
    const int index = currentRawFrame();
    if (index < 0)
        return;
    // The statistics come from the 16-bit samples in rawImgBuf, not from the 8-bit picture on
    // screen. The Mat only views the buffer and is used within this call.
    const cv::Mat frame(rawHeight, rawWidth, CV_16UC1, rawImgBuf[index].data());
    const RoiStatisticsTexts texts =
        roiStatisticsTexts(frame, roiOf(ui.IMAGE->roi1, ui.IMAGE->roi1Valid), roiOf(ui.IMAGE->roi2, ui.IMAGE->roi2Valid),
                           ui.IMAGE->width(), ui.IMAGE->height());
    ui.MEAN_LUMA->setText(texts.mean);
    ui.MIN_LUMA->setText(texts.minimum);
    ui.MAX_LUMA->setText(texts.maximum);
}

// ---------------------------------------------------------------------------------------------
// ROI buttons.

bool VXCaptureTool::rawCaptureRunning() const
{
    // Each RAW mode has its own thread member. YUV and online captures are not counted, so ROIs
    // can still be drawn while those run.
    return m_jobs.rawCaptureThread || m_jobs.autoCaptureThread || m_jobs.ynrCaptureThread;
}

void VXCaptureTool::set_roi_1_on_clicked()
{
    if (rawCaptureRunning()) {
        emit AppendText(QStringLiteral("Waiting for capture..."));
        return;
    }
    // This only arms the label; the rectangle is made there by the mouse. Target 0 stands for ROI1
    // and 1 for ROI2.
    ui.IMAGE->roiSelecting = true;
    ui.IMAGE->roiTarget = 0;
}

void VXCaptureTool::set_roi_2_on_clicked()
{
    if (rawCaptureRunning()) {
        emit AppendText(QStringLiteral("Waiting for capture..."));
        return;
    }
    ui.IMAGE->roiSelecting = true;
    ui.IMAGE->roiTarget = 1;
}

void VXCaptureTool::set_roi_clear_on_clicked()
{
    if (rawCaptureRunning()) {
        emit AppendText(QStringLiteral("Waiting for capture..."));
        return;
    }
    // Refused during a RAW capture like the two buttons above, so the drawn ROIs still match those
    // the running search was given.
    ui.IMAGE->clearRois();
}

// ---------------------------------------------------------------------------------------------
// The online capture.

void VXCaptureTool::online_use_isp_gain_on_clicked()
{
    // Everything that matters only with ISP gain follows the switch: gain, Bayer order, the four
    // black levels, the ISO list and the load button. The values themselves are kept while
    // disabled.
    const bool on = ui.ONLINE_USE_ISP_GAIN_ON_OFF->isChecked();
    for (QWidget *field :
         {static_cast<QWidget *>(ui.ONLINE_ISP_GAIN), static_cast<QWidget *>(ui.ONLINE_BAYER_ORDER),
          static_cast<QWidget *>(ui.ONLINE_LOAD_BLC_FROM_JSON), static_cast<QWidget *>(ui.ONLINE_BLACK_LEVEL_R),
          static_cast<QWidget *>(ui.ONLINE_BLACK_LEVEL_GR), static_cast<QWidget *>(ui.ONLINE_BLACK_LEVEL_GB),
          static_cast<QWidget *>(ui.ONLINE_BLACK_LEVEL_B), static_cast<QWidget *>(ui.ONLINE_BLC_ISO_LIST)})
        field->setEnabled(on);
}

void VXCaptureTool::online_isp_gain_on_changed(double value)
{
    // The direction of the snap depends on the last gain: from 4, an entry of 5 goes up to 8 and
    // an entry of 3 goes down to 2.
    int &previous = CaptureSnapMemory::instance().ispGain;
    double snapped = 0;
    if (!snapOnlineIspGain(value, previous, &snapped))
        return;
    // The nested change finds the value on the ladder and sets it again without a signal.
    ui.ONLINE_ISP_GAIN->setValue(snapped);
    previous = int(snapped);
}

void VXCaptureTool::online_load_blc_from_json_on_clicked()
{
    // The dialog opens where the last sensor list or IQ file was chosen, or in the working
    // directory at first.
    const QString startFolder = lastFilePath.isEmpty() ? QStringLiteral(".") : QFileInfo(lastFilePath).path();
    const QString file =
        prompts::openFileName(this, QStringLiteral("Load IQ File"), startFolder, QStringLiteral("Json File(*.json)"));
    if (file.isEmpty()) {
        prompts::warning(this, QStringLiteral("Warning"), QStringLiteral("Failed to open the file."));
        return;
    }
    lastFilePath = file;
    // A document of its own: the window's holds only the sensor group.
    IQGroupFilter document;
    JsonParser parser(&document);
    parser.loadUIFile(uiFilePath);
    parser.loadIQFile(file);
    if (!document.iqLoaded) {
        // A file that the parser itself refused gets no warning from here.
        if (!parser.lastFileRefused())
            prompts::warning(this, QStringLiteral("Error"), QStringLiteral("load IQ file failed."));
        return;
    }
    // Old levels are wiped first, so a channel with fewer entries than the ISO list shows 0 for
    // the rest instead of the previous file's values.
    for (float *levels : {blcR, blcGr, blcGb, blcB, blcIso})
        std::fill(levels, levels + 32, 0.0f);
    const QString data = QStringLiteral("/ablc_calib/BlcTuningPara/BLC_Data/");
    blcIsoCount = document.ReadFloatArrayFromJsonIQ(data + QStringLiteral("ISO"), blcIso, kBlcIsoEntries);
    // On this path the box keeps its old items, but with the count at 0 or below
    // online_blc_iso_combox_on_changed ignores them.
    if (blcIsoCount <= 0) {
        prompts::warning(this, QStringLiteral("Error"),
                         QStringLiteral("Read BLC Data Failed! /ablc_calib/BlcTuningPara/BLC_Data/ISO"));
        return;
    }
    document.ReadFloatArrayFromJsonIQ(data + QStringLiteral("R_Channel"), blcR, kBlcIsoEntries);
    document.ReadFloatArrayFromJsonIQ(data + QStringLiteral("Gr_Channel"), blcGr, kBlcIsoEntries);
    document.ReadFloatArrayFromJsonIQ(data + QStringLiteral("Gb_Channel"), blcGb, kBlcIsoEntries);
    document.ReadFloatArrayFromJsonIQ(data + QStringLiteral("B_Channel"), blcB, kBlcIsoEntries);
    QComboBox *isoList = ui.ONLINE_BLC_ISO_LIST;
    const auto changed = QOverload<int>::of(&QComboBox::currentIndexChanged);
    // The slot is detached while the box is refilled, because the first added item would already
    // trigger it. On the first load there is nothing to detach, and the call does nothing.
    disconnect(isoList, changed, this, &VXCaptureTool::online_blc_iso_combox_on_changed);
    isoList->clear();
    // The item's text is the ISO over 50: ISO 50 gives "1x", ISO 100 "2x" and ISO 6400 "128x".
    for (int i = 0; i < blcIsoCount; ++i)
        isoList->addItem(blcIsoItemText(blcIso[i]));
    connect(isoList, changed, this, &VXCaptureTool::online_blc_iso_combox_on_changed);
    // Item 0 became current while the slot was detached, so the signal is raised by hand to write
    // the first ISO's levels into the fields.
    emit isoList->currentIndexChanged(0);
}

void VXCaptureTool::online_blc_iso_combox_on_changed(int index)
{
    // The item's index picks the same entry in all four channels, so it must stay below the count
    // of ISO values read.
    if (blcIsoCount <= 0 || index < 0 || index >= blcIsoCount)
        return;
    // The fields take whole numbers, so a level is rounded with halves away from zero: 255.5
    // becomes 256.
    auto whole = [](float level) { return QString::number(std::lround(double(level))); };
    ui.ONLINE_BLACK_LEVEL_R->setText(whole(blcR[index]));
    ui.ONLINE_BLACK_LEVEL_GR->setText(whole(blcGr[index]));
    ui.ONLINE_BLACK_LEVEL_GB->setText(whole(blcGb[index]));
    ui.ONLINE_BLACK_LEVEL_B->setText(whole(blcB[index]));
}

void VXCaptureTool::online_multi_frame_on_clicked()
{
    // The switch enables the fields that describe a multi-frame set. Disabled fields keep their
    // values, and captureSettings still reads them.
    const bool on = ui.ONLINE_MULTI_FRAME_ON_OFF->isChecked();
    for (QWidget *field :
         {static_cast<QWidget *>(ui.ONLINE_MULTI_FRAME_GAIN), static_cast<QWidget *>(ui.ONLINE_MULTI_FRAME_EXP_TIME),
          static_cast<QWidget *>(ui.ONLINE_MULTI_FRAME_LIGHT_NAME), static_cast<QWidget *>(ui.ONLINE_MULTI_FRAME_LCG),
          static_cast<QWidget *>(ui.ONLINE_MULTI_FRAME_HCG), static_cast<QWidget *>(ui.ONLINE_MULTI_FRAME_LOW_LIGHT),
          static_cast<QWidget *>(ui.ONLINE_MULTI_FRAME_HIGH_LIGHT)})
        field->setEnabled(on);
}

void VXCaptureTool::online_multi_frame_lcg_on_clicked()
{
    // Clears only the partner, so LCG and HCG can both be off, unlike the light pair below.
    ui.ONLINE_MULTI_FRAME_HCG->setChecked(false);
}

void VXCaptureTool::online_multi_frame_hcg_on_clicked()
{
    ui.ONLINE_MULTI_FRAME_LCG->setChecked(false);
}

void VXCaptureTool::online_multi_frame_low_light_on_clicked()
{
    // The partner takes the opposite state, so after a click exactly one of the two lights is
    // ticked; clearing one selects the other.
    ui.ONLINE_MULTI_FRAME_HIGH_LIGHT->setChecked(!ui.ONLINE_MULTI_FRAME_LOW_LIGHT->isChecked());
}

void VXCaptureTool::online_multi_frame_high_light_on_clicked()
{
    ui.ONLINE_MULTI_FRAME_LOW_LIGHT->setChecked(!ui.ONLINE_MULTI_FRAME_HIGH_LIGHT->isChecked());
}

void VXCaptureTool::online_raw_capture_on_clicked()
{
    // The snapshot is taken before the checks, so the name tested here is the one the job gets.
    const CaptureSettings settings = captureSettings();
    if (settings.SENSOR_NAME_YUV.isEmpty()) {
        emit AppendText(QStringLiteral("Sensor name is empty!!"));
        return;
    }
    if (m_jobs.onlineCaptureThread)
        return;
    // Another capture still owns the buffers and the list.
    if (m_jobs.anyBusy()) {
        emit AppendText(QStringLiteral("Waiting for capture..."));
        return;
    }
    releaseCaptureBuffers();
    // The online settings are copied from the snapshot into members at the start, so later edits
    // of the form do not change what is recorded for this capture.
    onlineBlackLevels(settings, onlineBlackLevel);
    onlineBayerOrder = settings.ONLINE_BAYER_ORDER;
    onlineUseIspGain = settings.ONLINE_USE_ISP_GAIN_ON_OFF ? 1 : 0;
    // The cast drops any fraction; a gain snapped to the ladder of powers of two has none.
    onlineIspGain = int(settings.ONLINE_ISP_GAIN);
    onlineCapture = 1;
    // The file step shares ownership of m_closing, so the flag stays valid on the job's thread
    // even if the window goes first.
    m_jobs.startOnlineCapture(settings, onlineCaptureFileStep(m_closing));
}

void VXCaptureTool::loadOnlineCapturedRaws(const CapturePost &post)
{
    // A post without names leaves the list as it is. After a successful averaging the names are
    // the middle frame and the average, so the list then shows these two files instead of all
    // captured frames.
    if (post.names.isEmpty())
        return;
    loadCapturedRawFiles(post);
}
