// The window: construction, the connections, device mode and the packet
// writer, the tab switch and the Control key.
#include "vx3dluttool.h"

#include "boardport.h"
#include "iqgroupfilter.h"
#include "jsonparser.h"
#include "parampacket.h"
#include "prompts.h"

#include <QKeyEvent>
#include <QtCharts/QLineSeries>
#include <QtCharts/QScatterSeries>
#include <QtCharts/QValueAxis>

using namespace QtCharts;

namespace VX3DLutToolSpace {

namespace {

// These captions also carry the state: inDeviceMode compares the button's text with
// kDisconnectText. Setting the caption any other way, or translating it in one place only, would
// break the mode check.
const char kConnectText[] = "Connect to Device";
const char kDisconnectText[] = "Disconnect to Device";

} // namespace

// The parser and the table set receive raw pointers taken from members initialised before them.
// Members are initialised in the order the class declares them, so m_iqDocument must be declared
// before m_jsonParser, and both before m_tables.
VX3DLutTool::VX3DLutTool(Lut3DToolInfo info, QTcpSocket *socket, bool autoWrite, QWidget *parent)
    : QMainWindow(parent), m_iqDocument(new IQGroupFilter), m_jsonParser(new JsonParser(m_iqDocument.get())),
      m_tables(m_iqDocument.get(), m_jsonParser.get(), this), m_socket(socket), m_autoWrite(autoWrite)
{
    ui.setupUi(this);
    setWindowTitle(QStringLiteral("VXISP 3DLutTool v1.0.1 "));

    // Without a UI file path the user gets a warning, but construction carries on and the window
    // still opens.
    if (!info.uiFilePath.isEmpty())
        m_jsonParser->loadUIFile(info.uiFilePath);
    else
        prompts::warning(this, QStringLiteral("Error"), QStringLiteral("Please select a platform and try again."));
    m_boardIp = info.boardIp;
    m_boardPort = boardPortFromText(info.boardPort);

    // Connected this early, the slots also react to signals that the rest of the constructor sets
    // off. The curve rows are connected later, once their charts are configured.
    connectEarlyRows();
    // The table set knows nothing of the socket: it calls this function, which emits a signal that
    // ends in slotSendToToolServer. The data pointer is valid only during the emit, so a receiver
    // has to copy the bytes or run directly, not queued.
    m_tables.setBoardSender([this](int commandID, const QByteArray &payload) {
        emit signalSendToToolServer(commandID, payload.constData(), uint(payload.size()));
    });
    // Watching the shared socket neither reads nor closes it.
    if (m_socket)
        connect(m_socket.data(), &QAbstractSocket::disconnected, this, &VX3DLutTool::slotSocketDisconnected);

    // The node chart: the a*/b* plane with its two axes.
    auto *chart = new QChart;
    m_axisA = new QValueAxis;
    m_axisB = new QValueAxis;
    m_axisA->setRange(-128, 128);
    m_axisB->setRange(-128, 128);
    m_axisA->setTitleText(QStringLiteral("A*"));
    m_axisB->setTitleText(QStringLiteral("B*"));
    chart->legend()->hide();
    chart->addAxis(m_axisA, Qt::AlignBottom);
    chart->addAxis(m_axisB, Qt::AlignLeft);
    chart->setMargins(QMargins(1, 1, 1, 1));
    // setChart releases the view's first chart without deleting it.
    QChart *first = ui.widgetLut3D->chart();
    ui.widgetLut3D->setChart(chart);
    delete first;
    ui.widgetLut3D->setRenderHint(QPainter::Antialiasing);

    // The node series need the chart and both axes in place, so this comes after setChart.
    buildNodeChart();
    m_trackPointSeries = new QScatterSeries;
    m_trackPointSeries->append(0, 0);
    // The track point is half the size of a node marker but at least 4: a marker size of 14 gives
    // 7, while 6 would give 3 and is raised to 4.
    m_trackPointSeries->setMarkerSize(std::max(4, m_markerSize / 2));
    m_trackPointSeries->setPen(QPen(Qt::transparent));
    m_trackPointSeries->setBrush(QBrush(Qt::black));
    chart->addSeries(m_trackPointSeries);
    m_trackPointSeries->attachAxis(m_axisA);
    m_trackPointSeries->attachAxis(m_axisB);
    m_trackPointSeries->setVisible(false);
    ui.widgetLut3D->updateHitTolerance();

    // Without mouse tracking Qt sends move events only while a button is down. The setting does
    // not pass on to child widgets, so each one is listed. The casts give the braced list a single
    // element type.
    for (QWidget *w : {ui.centralWidget, static_cast<QWidget *>(ui.groupBox), static_cast<QWidget *>(ui.widgetLut3D),
                       static_cast<QWidget *>(ui.sliderAdjustHue), static_cast<QWidget *>(ui.sliderAdjustSat),
                       static_cast<QWidget *>(ui.sliderAdjustLuma), static_cast<QWidget *>(ui.btnResetLUT),
                       static_cast<QWidget *>(ui.comboBoxColorSpace), static_cast<QWidget *>(ui.groupBox_2),
                       static_cast<QWidget *>(ui.labelPreview), static_cast<QWidget *>(this)})
        w->setMouseTracking(true);
    ui.sliderAdjustLuma->hide();
    ui.labelLumaColor->hide();
    ui.labelPreview->setScaledContents(true);
    ui.labelPreviewhsv->setScaledContents(true);

    // The path is relative, so the background is looked up from the working directory. The range
    // -60 to 60 in steps of 12 yields 11 labels, as does 0 to 100 in steps of 10 for saturation.
    configureCurveChart(ui.widgetHueLut, "./background/h-hue_background.png", -60, 60, 12, true,
                        QStringLiteral("ΔHue"));
    configureCurveChart(ui.widgetSatLut, "./background/sat-hue_background.png", 0, 100, 10, false,
                        QStringLiteral("Sat"));

    // This must come before the two emits below: they reach InitHueLutWidget and InitSatLutWidget
    // only through connections made here, and the connection being direct, the series exist when
    // each emit returns.
    connectCurveRows();
    emit signalInitHueLutWidget(ui.widgetHueLut);
    emit signalInitSatLutWidget(ui.widgetSatLut);
    ui.checkLinkYaxis->setChecked(true);
    // Writing to the board stays off until enterDeviceMode enables the button.
    ui.btnWriteHsvLut->setEnabled(false);
}

// Defaulted in this source file, where the includes make IQGroupFilter and JsonParser complete
// types, as destroying the members that own them requires.
VX3DLutTool::~VX3DLutTool() = default;

// Prepares one curve chart: background, axes, labels and look. It has to run before the series are
// created, because these attach to the axes that are added to the chart here.
void VX3DLutTool::configureCurveChart(HSVChartView *view, const char *background, int yMin, int yMax, int yStep,
                                      bool gridLines, const QString &yTitle)
{
    view->loadBackground(QString::fromLatin1(background));
    QCategoryAxis *x = view->m_axisX;
    QCategoryAxis *y = view->m_axisY;
    x->setRange(0, 24);
    // The upper bound is included, so hue gets 25 labels, 0 to 24, one at each whole position.
    for (int i = 0; i <= 24; ++i)
        x->append(QString::number(i), i);
    y->setRange(yMin, yMax);
    for (int v = yMin; v <= yMax; v += yStep)
        y->append(QString::number(v), v);
    const QPen gridPen(QBrush(Qt::black), 0.5, Qt::DashLine, Qt::SquareCap, Qt::BevelJoin);
    const QPen axisPen(QBrush(Qt::black), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    for (QCategoryAxis *axis : {x, y}) {
        // The hue chart gets dashed grid lines; the saturation chart hides them, its own rows
        // already being dashed lines across the plot.
        if (gridLines)
            axis->setGridLinePen(gridPen);
        else
            axis->setGridLineVisible(false);
        axis->setLinePen(axisPen);
        // A category axis normally centres a label within its interval. Placing it on the value
        // puts "12" exactly at 12, in line with the curve points.
        axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    }
    x->setTitleText(QStringLiteral("Hue"));
    y->setTitleText(yTitle);
    view->m_chart->addAxis(x, Qt::AlignBottom);
    view->m_chart->addAxis(y, Qt::AlignLeft);
    view->m_chart->legend()->hide();
    view->m_chart->setBackgroundVisible(false);
    view->m_chart->setPlotAreaBackgroundVisible(true);
    // Comes last, when the labels and titles it has to fit are all set.
    view->fitAxisLabels();
}

// Wires up the LAB chart, the menus, the device controls and the table widgets. The receiving
// slots can run as soon as this returns, so anything they read must be ready by then or have its
// signals blocked.
void VX3DLutTool::connectEarlyRows()
{
    Lut3DChartView *chart = ui.widgetLut3D;
    connect(ui.btnResetLUT, &QPushButton::clicked, this, &VX3DLutTool::reset_lut_on_clicked);
    connect(ui.btnApplyFromCurrent, &QPushButton::clicked, this, &VX3DLutTool::apply_lut_from_current_on_clicked);
    connect(ui.btnApplyFromIQFile, &QPushButton::clicked, this, &VX3DLutTool::apply_lut_from_iq_file_on_clicked);
    connect(chart, &Lut3DChartView::signalMouseMoveScatter, this, &VX3DLutTool::slotLut3DChartMouseMoveScatter);
    connect(chart, &Lut3DChartView::signalMouseLeftPressScatter, this, &VX3DLutTool::slotLut3DChartScatterSelect);
    connect(chart, &Lut3DChartView::signalMouseLeftPressEmpty, this,
            &VX3DLutTool::slotLut3DChartScatterSelectReset);
    connect(chart, &Lut3DChartView::signalMouseRightPressScatter, this, &VX3DLutTool::slotLut3DChartScatterActive);
    connect(chart, &Lut3DChartView::signalMouseMovePoint, this, &VX3DLutTool::slotUpdateTrackPoint);
    connect(chart, &Lut3DChartView::signalMouseReleasePoint, this, &VX3DLutTool::slotMouseReleasePoint);
    connect(ui.sliderAdjustSat, &QSlider::valueChanged, this, &VX3DLutTool::slotLut3DChartSatMoveScatter);
    connect(ui.sliderAdjustHue, &QSlider::valueChanged, this, &VX3DLutTool::slotLut3DChartHueMoveScatter);
    // currentIndexChanged(QString) is obsolete; the int signal fires at the same moments.
    connect(ui.comboBoxGrid, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int index) { slotLut3DGridDivisionChanged(ui.comboBoxGrid->itemText(index)); });
    connect(ui.actionLoad_Image, &QAction::triggered, this, &VX3DLutTool::load_image_on_clicked);
    connect(ui.actionLoad_IQ_File, &QAction::triggered, this, &VX3DLutTool::load_iq_file_on_clicked);
    connect(ui.actionSave_IQ_File, &QAction::triggered, this, &VX3DLutTool::save_iq_file_on_clicked);
    connect(ui.actionImport_LUT_Info, &QAction::triggered, this, &VX3DLutTool::import_lut_info_on_clicked);
    connect(ui.actionExport_LUT_Info, &QAction::triggered, this, &VX3DLutTool::export_lut_info_on_clicked);
    connect(ui.actionRotate_Left_counter_clockwise, &QAction::triggered, this, &VX3DLutTool::rotate_left_on_clicked);
    connect(ui.actionRotate_Right_clockwise, &QAction::triggered, this, &VX3DLutTool::rotate_right_on_clicked);
    connect(ui.actionVertical_Flip, &QAction::triggered, this, &VX3DLutTool::flip_vertical_on_clicked);
    connect(ui.actionHorizontal_Flip, &QAction::triggered, this, &VX3DLutTool::flip_horizontal_on_clicked);
    connect(ui.actionSave_Preview_Image, &QAction::triggered, this, &VX3DLutTool::save_preview_image_on_clicked);
    connect(ui.actionMarker_Size, &QAction::triggered, this, &VX3DLutTool::marker_size_on_clicked);
    connect(ui.actionLine_Width, &QAction::triggered, this, &VX3DLutTool::line_width_on_clicked);
    connect(ui.btnAfterBefore, &QPushButton::pressed, this, &VX3DLutTool::after_before_pressed);
    connect(ui.btnAfterBefore, &QPushButton::released, this, &VX3DLutTool::after_before_released);
    connect(chart, &Lut3DChartView::signalResetPreviewMappingSelection, this,
            &VX3DLutTool::slotLut3DChartScatterSelectForPreviewMappingReset);
    connect(ui.btnConnectToDevice, &QPushButton::clicked, this, &VX3DLutTool::slotbtnConnectToDevice_on_clicked);
    // Uses clicked rather than toggled, since setChecked does not emit clicked. enterDeviceMode
    // can therefore restore the box without this slot writing m_autoWrite back.
    connect(ui.checkAutoWrite, &QCheckBox::clicked, this, &VX3DLutTool::slotcheckAutoWrite_on_clicked);
    // The window listens to its own signal. Sender and receiver share a thread, so the slot runs
    // inside the emit, while the payload still exists.
    connect(this, &VX3DLutTool::signalSendToToolServer, this, &VX3DLutTool::slotSendToToolServer);
    connect(ui.combotable, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &VX3DLutTool::slotcombotable_on_changed);
    connect(ui.comboRefswbgain, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &VX3DLutTool::slotcomboRefswbgain_on_changed);
    connect(ui.btnaddtable, &QPushButton::clicked, this, &VX3DLutTool::slotbtnaddtable_on_clicked);
    connect(ui.btnremovetable, &QPushButton::clicked, this, &VX3DLutTool::slotbtnremovetable_on_clicked);
    // valueChanged also fires for setValue from code, which is why mirrorReference blocks both
    // gain boxes before filling them.
    connect(ui.dspinRGain, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &VX3DLutTool::slotdspinRGain_on_changed);
    connect(ui.dspinBGain, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &VX3DLutTool::slotdspinBGain_on_changed);
}

// Connects the curve editors, the tab switch and the window's own init and apply signals. A
// release or a reset emits signalApplyHSVtoImage, and slotApplyHSVtoImage has finished by the time
// that emit returns.
void VX3DLutTool::connectCurveRows()
{
    connect(ui.widgetHueLut, &HSVChartView::signalVerCursorMove, this, &VX3DLutTool::slotHueLutVerCursorMove);
    connect(ui.widgetHueLut, &HSVChartView::signalVerCursorReleased, this,
            &VX3DLutTool::slotHueLutVerCursorReleased);
    connect(ui.widgetSatLut, &HSVChartView::signalVerCursorMove, this, &VX3DLutTool::slotSatLutVerCursorMove);
    connect(ui.widgetSatLut, &HSVChartView::signalVerCursorReleased, this,
            &VX3DLutTool::slotSatLutVerCursorReleased);
    connect(this, &VX3DLutTool::signalInitHueLutWidget, this, &VX3DLutTool::InitHueLutWidget);
    connect(this, &VX3DLutTool::signalInitSatLutWidget, this, &VX3DLutTool::InitSatLutWidget);
    connect(this, &VX3DLutTool::signalApplyHSVtoImage, this, &VX3DLutTool::slotApplyHSVtoImage);
    connect(ui.btnResetHue, &QPushButton::clicked, this, &VX3DLutTool::slotbtnResetHue_on_clicked);
    connect(ui.btnResetSat, &QPushButton::clicked, this, &VX3DLutTool::slotbtnResetSat_on_clicked);
    connect(ui.btnhsvCompare, &QPushButton::pressed, this, &VX3DLutTool::slotbtnhsvCompare_on_pressed);
    connect(ui.btnhsvCompare, &QPushButton::released, this, &VX3DLutTool::slotbtnhsvCompare_on_released);
    // Switching tabs is also the moment at which edits pass between the two editors, so this
    // connection does more than update the menus.
    connect(ui.tabWidget, &QTabWidget::currentChanged, this, &VX3DLutTool::slottabWidget_on_changed);
    connect(ui.btnWriteHsvLut, &QPushButton::clicked, this, &VX3DLutTool::slotbtnWriteHsvLut_on_clicked);
}

// ---- Device mode and the packet writer ---------------------------------------

bool VX3DLutTool::inDeviceMode() const { return ui.btnConnectToDevice->text() == QLatin1String(kDisconnectText); }

// Wraps the payload in a packet and writes it to the socket. The QByteArray copies the caller's
// bytes. The result is 0 whether the packet was written or dropped, so it tells the caller nothing
// about delivery.
int VX3DLutTool::slotSendToToolServer(int commandID, const char *data, uint dataSize)
{
    const QByteArray packet = encodeParamPacket(commandID, QByteArray(data, int(dataSize)));
    // A packet for a socket that is gone or not connected is dropped.
    if (m_socket && m_socket->state() == QAbstractSocket::ConnectedState) {
        m_socket->write(packet);
        // Blocks the calling thread until bytes have been written or writeWaitMs has passed.
        m_socket->waitForBytesWritten(m_times.writeWaitMs);
    }
    return 0;
}

// One button toggles the mode. In device mode it leaves without closing the socket; otherwise it
// uses an open connection at once or tries to make one, and enters only if that succeeds.
void VX3DLutTool::slotbtnConnectToDevice_on_clicked()
{
    if (inDeviceMode()) {
        leaveDeviceMode();
        return;
    }
    if (m_socket && m_socket->state() == QAbstractSocket::ConnectedState) {
        enterDeviceMode();
        return;
    }
    // Stays false when there is no socket at all, so that case ends in the same timeout warning.
    bool connected = false;
    if (m_socket) {
        // Records whether the attempt is the tool's own. If the shared socket is already
        // connecting for someone else, the tool waits for the outcome but neither restarts nor
        // aborts it.
        const bool started = m_socket->state() == QAbstractSocket::UnconnectedState;
        if (started)
            m_socket->connectToHost(m_boardIp, quint16(m_boardPort), QIODevice::ReadWrite,
                                    QAbstractSocket::AnyIPProtocol);
        // Waits in place, so the window does not respond for up to connectWaitMs.
        connected = m_socket->waitForConnected(m_times.connectWaitMs);
        // An attempt of ours that ran out must not stay connecting.
        if (!connected && started)
            m_socket->abort();
    }
    if (!connected) {
        prompts::warning(this, QStringLiteral("Warning"), QStringLiteral("Connect timeout."));
        return;
    }
    enterDeviceMode();
}

void VX3DLutTool::enterDeviceMode()
{
    // From this line on inDeviceMode returns true, because the caption is the flag.
    ui.btnConnectToDevice->setText(QString::fromLatin1(kDisconnectText));
    ui.checkAutoWrite->setEnabled(true);
    // Restores the user's last choice, which m_autoWrite holds across disconnects.
    ui.checkAutoWrite->setChecked(m_autoWrite);
    ui.btnWriteHsvLut->setEnabled(true);
    ui.groupBox_2->setEnabled(false);
}

// Mirrors enterDeviceMode, undoing each enabled state it set. m_autoWrite is left unchanged for
// the next connection, and the socket is not touched.
void VX3DLutTool::leaveDeviceMode()
{
    ui.btnConnectToDevice->setText(QString::fromLatin1(kConnectText));
    ui.checkAutoWrite->setEnabled(false);
    ui.groupBox_2->setEnabled(true);
    ui.btnWriteHsvLut->setEnabled(false);
}

void VX3DLutTool::slotSocketDisconnected()
{
    // The main window tells the user; the tool only stops writing.
    if (inDeviceMode())
        leaveDeviceMode();
}

// More than a query: if the socket is gone or not connected, it also takes the window out of
// device mode. Callers should therefore ask it only when they are about to write.
bool VX3DLutTool::deviceLinkHolds()
{
    if (m_socket && m_socket->state() == QAbstractSocket::ConnectedState)
        return true;
    leaveDeviceMode();
    return false;
}

// The order of the tests matters. The link is checked last, so a lost connection ends device mode
// here only when the tool is in that mode and automatic writing is on.
bool VX3DLutTool::writesAutomatically() { return inDeviceMode() && m_autoWrite && deviceLinkHolds(); }

void VX3DLutTool::slotcheckAutoWrite_on_clicked() { m_autoWrite = ui.checkAutoWrite->isChecked(); }

// ---- Tabs and keys -----------------------------------------------------------

bool VX3DLutTool::onHsvTab() const { return ui.tabWidget->currentIndex() != 0; }

// Hands the selected table from one editor to the other. Index 0 is the LAB tab, and the LUT-Info
// actions work only there because they read and replace the LAB grid.
void VX3DLutTool::slottabWidget_on_changed(int index)
{
    const bool lab = index == 0;
    ui.actionImport_LUT_Info->setEnabled(lab);
    ui.actionExport_LUT_Info->setEnabled(lab);
    // Each editor shows the selected table as the other one left it.
    if (lab) {
        // The chart is rebuilt only after a curve edit; otherwise the nodes stay exactly where the
        // user left them.
        if (m_tableEdit == TableEdit::Hsv && m_tables.current() >= 0) {
            placeChartFrom(m_tables.currentTable());
            // From here the grid holds the edit, so editedLut returns its adjusted LUT rather than
            // the table.
            m_tableEdit = TableEdit::Lab;
        }
        return;
    }
    // With no IQ document loaded there is no table to derive curves from, so they keep their
    // present shape.
    if (!m_iqDocument->iqLoaded)
        return;
    // The LAB result goes into the table first, since refreshHsvCurves reads only the table. The
    // mark stays Lab: going back without touching a curve leaves the chart alone, while a curve
    // edit turns it to Hsv and forces a rebuild.
    if (m_tableEdit == TableEdit::Lab && m_tables.current() >= 0)
        m_tables.setCurrentTable(m_grid.adjusted);
    refreshHsvCurves();
}

// The chart view is told the state of the Control key by the window, so it need not have the
// keyboard focus itself. The release handler below clears the state again.
void VX3DLutTool::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Control)
        ui.widgetLut3D->setCtrlPressed(true);
}

void VX3DLutTool::keyReleaseEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Control)
        ui.widgetLut3D->setCtrlPressed(false);
}

} // namespace VX3DLutToolSpace
