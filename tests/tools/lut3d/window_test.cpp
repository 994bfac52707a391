// The 3D-LUT tool window: form, construction, device mode against the fake
// board, tabs and keys, and the slots over the table set, LUT-Info files,
// curve LUT and pictures.
#include "iq_test_paths.h"
#include "windowtest_util.h"

#include "dialogcreatetablename.h"
#include "hanging_listener.h"
#include "hsvlut.h"
#include "lutinfo.h"

#include "fakeboard.h"
#include "iqgroupfilter.h"
#include "parampacket.h"
#include "uigentest_util.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QFileInfo>
#include <QGraphicsTextItem>
#include <QImage>
#include <QKeyEvent>
#include <QMenuBar>
#include <QSignalSpy>
#include <QtCharts/QValueAxis>

#include <cjson/cJSON.h>

using namespace lut3dtest;
using namespace QtCharts;

namespace {

// Flattens a menu into its item texts in display order, with "-" for a separator. Comparing the
// whole list therefore pins the wording, the order and the places of the separators in one check.
QStringList actionTexts(QMenu *menu)
{
    QStringList out;
    for (QAction *a : menu->actions())
        out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

// Delivers a bare key event straight to the target, so the test needs no keyboard focus.
// sendEvent() runs the handler before it returns and does not take ownership, which is why the
// event can live on the stack.
void sendKey(QWidget *target, QEvent::Type type, int key)
{
    QKeyEvent event(type, key, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// Runs the event loop until done() holds or about ms milliseconds have passed. The condition is
// tested before the first round and once more at the end, so a state reached during the last round
// still counts. done() is called many times and must have no side effects.
bool pumpUntil(const std::function<bool()> &done, int ms = 3000)
{
    QElapsedTimer timer;
    timer.start();
    // Socket changes arrive through the event loop, so a plain sleep would never let them happen.
    // The 20 ms limit keeps one round from running far past the deadline.
    while (!done() && timer.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// ---- Form and construction ------------------------------------------------------

TEST_F(Lut3dWindow, TheFormHoldsItsControlsTextsAndRanges)
{
    Options o;
    // The window stays unshown: its properties can be read without a show, and only the explicitly
    // hidden widgets then answer true to isHidden().
    o.show = false;
    VX3DLutTool &t = open(o);
    EXPECT_EQ(t.objectName(), QStringLiteral("VX3DLutToolClass"));
    EXPECT_EQ(t.windowTitle(), QStringLiteral("VXISP 3DLutTool v1.0.1 "));
    EXPECT_EQ(t.size(), QSize(1478, 903));
    // One row per widget: object name, class it must inherit and visible text. Object names matter
    // because findChild() looks the widgets up by them.
    const struct
    {
        const char *name;
        const char *className;
        const char *text;
    } rows[] = {
        {"groupBox_4", "QGroupBox", "Table Setting"}, {"label_10", "QLabel", "Table Name："},
        {"btnaddtable", "QPushButton", "＋"},          {"btnremovetable", "QPushButton", "-"},
        {"label_12", "QLabel", "RGain："},             {"label_13", "QLabel", "BGain："},
        {"label_11", "QLabel", "Refs to："},           {"groupBox_5", "QGroupBox", "Connection"},
        {"btnConnectToDevice", "QPushButton", "Connect to Device"},
        {"btnWriteHsvLut", "QPushButton", "Write Lut"}, {"checkAutoWrite", "QCheckBox", "AutoWrite"},
        {"groupBox", "QGroupBox", "Look-Up-Table"},     {"label", "QLabel", "Grid Division:"},
        {"label_2", "QLabel", "Color Space:"},          {"btnResetLUT", "QPushButton", "Reset LUT"},
        {"labelLumaColor", "QLabel", "L"},
        {"btnApplyFromCurrent", "QPushButton", "Apply LUT From Current Adjust"},
        {"btnApplyFromIQFile", "QPushButton", "Apply LUT From IQ File"},
        {"label_25", "QLabel", "Adjust Sat:"},          {"label_26", "QLabel", "Adjust Hue:"},
        {"groupBox_2", "QGroupBox", "Preview"},         {"labelPreview", "QLabel", "Image Preview"},
        {"btnAfterBefore", "QPushButton", "Compare"},   {"label_huex", "QLabel", "Hue：0  "},
        {"label_huey", "QLabel", "ΔHue:0"},             {"btnResetHue", "QPushButton", "Reset"},
        {"label_satx", "QLabel", "Hue：0"},             {"label_saty", "QLabel", "Sat：0"},
        {"checkLinkYaxis", "QCheckBox", "Link Y-axis"}, {"btnResetSat", "QPushButton", "Reset"},
        {"groupBox_3", "QGroupBox", "Preview"},         {"labelPreviewhsv", "QLabel", "Image Preview"},
        {"btnhsvCompare", "QPushButton", "Compare"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        QWidget *w = t.findChild<QWidget *>(QString::fromLatin1(row.name));
        // ASSERT rather than EXPECT, since the next lines dereference the pointer; a missing
        // widget ends the test here, with its name in the trace.
        ASSERT_NE(w, nullptr);
        // inherits() also accepts a subclass, so a control may be replaced by a derived class
        // without breaking this check.
        EXPECT_TRUE(w->inherits(row.className));
        QString text = w->property("text").toString();
        // A group box has no "text" property, so the generic read above gives an empty string for
        // it; its caption is the title.
        if (auto *box = qobject_cast<QGroupBox *>(w))
            text = box->title();
        // The expected literals hold characters outside Latin-1, such as the full-width colon and
        // the delta, so they must be decoded as UTF-8. The object names above are plain ASCII.
        EXPECT_EQ(text, QString::fromUtf8(row.text));
    }
    EXPECT_EQ(QString(QChar(0xFF0B)), t.ui.btnaddtable->text()) << "the full-width plus";
    for (const char *name : {"widgetLut3D"})
        EXPECT_TRUE(t.findChild<QWidget *>(name)->inherits("Lut3DChartView"));
    for (const char *name : {"widgetHueLut", "widgetSatLut"})
        EXPECT_TRUE(t.findChild<QWidget *>(name)->inherits("HSVChartView"));
    EXPECT_NE(t.findChild<QScrollArea *>("scrollArea"), nullptr);
    EXPECT_NE(t.findChild<QFrame *>("line"), nullptr);
    EXPECT_NE(t.findChild<QFrame *>("line_4"), nullptr);

    // Menus.
    const QList<QAction *> menus = t.ui.menuBar->actions();
    // The size is asserted first because the next lines index the list directly.
    ASSERT_EQ(menus.size(), 3);
    EXPECT_EQ(menus[0]->text(), QStringLiteral("File"));
    EXPECT_EQ(menus[1]->text(), QStringLiteral("Image"));
    EXPECT_EQ(menus[2]->text(), QStringLiteral("Options"));
    EXPECT_EQ(actionTexts(t.ui.menuFile), QStringList({"Load Image", "-", "Load IQ File", "Save IQ File", "-",
                                                      "Import LUT Info", "Export LUT Info"}));
    EXPECT_EQ(actionTexts(t.ui.menuOptions),
              QStringList({"Rotate Left (counter-clockwise)", "Rotate Right (clockwise)", "Vertical Flip",
                           "Horizontal Flip", "-", "Save Preview Image"}));
    EXPECT_EQ(actionTexts(t.ui.menuOptions_2), QStringList({"LUT Display Setting"}));
    EXPECT_EQ(actionTexts(t.ui.menuLUT_Display_Setting), QStringList({"Marker Size", "Line Width"}));

    // Ranges and initial states.
    for (QDoubleSpinBox *spin : {t.ui.dspinRGain, t.ui.dspinBGain}) {
        // Four decimals also fix how gains read back: the spin box rounds what it is given to this
        // precision, so a float such as 1.2f shows as exactly 1.2.
        EXPECT_EQ(spin->decimals(), 4);
        EXPECT_EQ(spin->minimum(), 0.0);
        EXPECT_EQ(spin->maximum(), 5.0);
        EXPECT_EQ(spin->singleStep(), 0.01);
        EXPECT_EQ(spin->value(), 1.0);
    }
    const struct
    {
        QSlider *slider;
        int minimum, maximum, value;
        Qt::Orientation orientation;
    } sliders[] = {{t.ui.sliderAdjustSat, -100, 100, 0, Qt::Horizontal},
                   {t.ui.sliderAdjustHue, -180, 180, 0, Qt::Horizontal},
                   {t.ui.sliderAdjustLuma, 0, 100, 50, Qt::Vertical}};
    for (const auto &s : sliders) {
        SCOPED_TRACE(s.slider->objectName().toStdString());
        EXPECT_EQ(s.slider->minimum(), s.minimum);
        EXPECT_EQ(s.slider->maximum(), s.maximum);
        EXPECT_EQ(s.slider->value(), s.value);
        EXPECT_EQ(s.slider->orientation(), s.orientation);
    }
    EXPECT_EQ(t.ui.comboBoxGrid->count(), 3);
    EXPECT_EQ(t.ui.comboBoxGrid->itemText(0), QStringLiteral("8"));
    EXPECT_EQ(t.ui.comboBoxGrid->itemText(1), QStringLiteral("12"));
    EXPECT_EQ(t.ui.comboBoxGrid->itemText(2), QStringLiteral("16"));
    EXPECT_EQ(t.ui.comboBoxGrid->currentText(), QStringLiteral("8"));
    EXPECT_EQ(t.ui.comboBoxColorSpace->count(), 1);
    EXPECT_EQ(t.ui.comboBoxColorSpace->itemText(0), QStringLiteral("LAB"));
    EXPECT_EQ(t.ui.combotable->count(), 0);
    EXPECT_EQ(t.ui.comboRefswbgain->count(), 0);
    EXPECT_EQ(t.ui.tabWidget->count(), 2);
    EXPECT_EQ(t.ui.tabWidget->tabText(0), QStringLiteral("LAB Adjust"));
    EXPECT_EQ(t.ui.tabWidget->tabText(1), QStringLiteral("HSV Adjust"));
    EXPECT_EQ(t.ui.tabWidget->currentIndex(), 0);
    // The form starts in the offline state: writing and Auto Write are locked until device mode,
    // and applying from an IQ file is locked until one is loaded.
    EXPECT_FALSE(t.ui.btnWriteHsvLut->isEnabled());
    EXPECT_FALSE(t.ui.checkAutoWrite->isEnabled());
    EXPECT_FALSE(t.ui.checkAutoWrite->isChecked());
    EXPECT_FALSE(t.ui.btnApplyFromIQFile->isEnabled());
    EXPECT_TRUE(t.ui.checkLinkYaxis->isChecked());
    // isHidden() reports an explicit hide, while isVisible() would be false for every widget here
    // because the window itself was not shown.
    EXPECT_TRUE(t.ui.labelLumaColor->isHidden());
    EXPECT_TRUE(t.ui.sliderAdjustLuma->isHidden());
    EXPECT_TRUE(t.ui.actionImport_LUT_Info->isEnabled());
    EXPECT_TRUE(t.ui.actionExport_LUT_Info->isEnabled());
    EXPECT_EQ(t.ui.btnaddtable->minimumWidth(), 1);
    EXPECT_EQ(t.ui.labelLumaColor->minimumWidth(), 30);
    for (QLabel *preview : {t.ui.labelPreview, t.ui.labelPreviewhsv}) {
        // Scaled contents together with the Ignored size policy let the label stretch a picture to
        // its own area; with another policy a large picture's size hint could push the layout
        // apart.
        EXPECT_TRUE(preview->hasScaledContents());
        EXPECT_EQ(preview->sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);
        EXPECT_EQ(preview->sizePolicy().verticalPolicy(), QSizePolicy::Ignored);
        EXPECT_EQ(preview->alignment(), Qt::AlignCenter);
        EXPECT_TRUE(preview->autoFillBackground());
    }
    // Without mouse tracking Qt sends move events only while a button is held, so hovering would
    // go unnoticed.
    EXPECT_TRUE(t.ui.widgetLut3D->hasMouseTracking());
    EXPECT_TRUE(t.ui.labelPreview->hasMouseTracking());
    // Margins 11 and spacing 6, but the scroll area's grid.
    for (QLayout *layout : {t.ui.centralWidget->layout(), t.ui.groupBox_4->layout(), t.ui.groupBox->layout()}) {
        EXPECT_EQ(layout->spacing(), 6);
        EXPECT_EQ(layout->contentsMargins(), QMargins(11, 11, 11, 11));
    }
    EXPECT_EQ(t.ui.scrollAreaWidgetContents->layout()->spacing(), 0);
    EXPECT_EQ(t.ui.scrollAreaWidgetContents->layout()->contentsMargins(), QMargins(0, 0, 0, 0));
}

TEST_F(Lut3dWindow, AnEmptyUiPathShowsOneBoxAndTheFullWindow)
{
    Options o;
    o.ui.clear();
    // Cut down to 16 bits, 70000 would turn into 70000 - 65536 = 4464, a valid but unintended
    // port. The test expects the text to be refused as a whole.
    o.boardPort = QStringLiteral("70000"); // not a port: 0, never 4464
    VX3DLutTool &t = open(o);
    EXPECT_EQ(boxes(), QStringList{"Error / Please select a platform and try again."});
    EXPECT_TRUE(t.isVisible());
    EXPECT_FALSE(t.m_iqDocument->iqLoaded);

    // With 8 spokes and places 0 to 8 on each, the chart has 8 x 9 = 72 nodes. The other counts
    // follow the division too: 8 - 1 = 7 hidden nodes, 2 x 8 = 16 rectangles and 8 + 1 = 9 rings.
    // The import test repeats the same sums for 12.
    const Counts c = counts();
    EXPECT_EQ(c.nodes, 72);
    EXPECT_EQ(c.hidden, 7);
    EXPECT_EQ(c.rectangles, 16);
    EXPECT_EQ(c.spokes, 8);
    EXPECT_EQ(c.rings, 9);
    EXPECT_EQ(t.m_axisA->titleText(), QStringLiteral("A*"));
    EXPECT_EQ(t.m_axisB->titleText(), QStringLiteral("B*"));
    EXPECT_EQ(t.m_axisA->min(), -128);
    EXPECT_EQ(t.m_axisB->max(), 128);
    EXPECT_FALSE(t.ui.widgetLut3D->chart()->legend()->isVisible());
    // 2.56 is one hundredth of the axis span, which runs from -128 to 128 and is 256 wide.
    EXPECT_FLOAT_EQ(t.ui.widgetLut3D->toleranceX(), 2.56f);
    EXPECT_FALSE(t.m_trackPointSeries->isVisible());
    EXPECT_EQ(t.m_trackPointSeries->markerSize(), 6);
    // Every grid point once; the greys on the centre; pure red (8, 0, 0) on spoke 0's outer node.
    std::vector<int> seen(729, 0);
    for (int i = 0; i < lut3d::kNodePlaces; ++i)
        for (int j : t.m_grid.lutIndices[size_t(i)])
            ++seen[size_t(j)];
    // Exactly 729 ones means no entry was left at 0 and none reached 2.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 729);
    const auto &centre = t.m_grid.lutIndices[size_t(lut3d::nodeIndex(0, 0))];
    // Entries with three equal indices are greys, so all nine must hang on the centre node
    // whatever their brightness.
    for (int k = 0; k < 9; ++k)
        EXPECT_NE(std::find(centre.begin(), centre.end(), lut3d::entryIndex(k, k, k)), centre.end()) << k;
    const auto &red = t.m_grid.lutIndices[size_t(lut3d::nodeIndex(0, 8))];
    EXPECT_NE(std::find(red.begin(), red.end(), lut3d::entryIndex(8, 0, 0)), red.end());
    EXPECT_EQ(node(0, 0)->brush().color(), QColor(127, 127, 127));
    EXPECT_EQ(node(0, 8)->brush().color(), QColor(255, 0, 0));
    EXPECT_EQ(node(0, 4)->markerShape(), QScatterSeries::MarkerShapeCircle);
    EXPECT_EQ(node(0, 8)->markerSize(), 12);
    // A spoke has one point for each of its 9 places. A ring also has 9, but there it is 8 spokes
    // plus the first point again to close the line.
    EXPECT_EQ(t.m_radiusLines[0]->count(), 9);
    EXPECT_EQ(t.m_gridLines[8]->count(), 9);
    EXPECT_EQ(t.m_gridLines[8]->at(8), t.m_gridLines[8]->at(0)) << "rings are closed";
    EXPECT_EQ(t.m_radiusLines[0]->pen().color(), QColor(Qt::gray));
    // The curves: hue 0 everywhere, saturation row t at 10 t, both charts configured.
    for (int i = 0; i < 25; ++i)
        EXPECT_EQ(t.m_huePointSeries[size_t(i)]->at(0), QPointF(i, 0));
    // The saturation points lie in one array, row by row with 25 columns. Row 7, column 3 is index
    // 7 x 25 + 3 = 178 and starts at x = 3, y = 7 x 10 = 70.
    EXPECT_EQ(t.m_satPointSeries[size_t(7 * 25 + 3)]->at(0), QPointF(3, 70));
    EXPECT_EQ(t.m_satCurveSeries[10]->count(), 25);
    EXPECT_EQ(t.m_satCurveSeries[10]->pen().style(), Qt::DashLine);
    EXPECT_EQ(t.ui.widgetHueLut->m_axisY->titleText(), QStringLiteral("ΔHue"));
    EXPECT_EQ(t.ui.widgetHueLut->m_axisY->categoriesLabels().size(), 11);
    EXPECT_EQ(t.ui.widgetSatLut->m_axisY->categoriesLabels().size(), 11);
    EXPECT_EQ(t.ui.widgetHueLut->m_axisX->categoriesLabels().size(), 25);
    EXPECT_FALSE(t.ui.widgetSatLut->m_axisX->isGridLineVisible());

    // The port text "70000" is no port: the connect fails at once, nothing hangs.
    EXPECT_EQ(t.m_boardPort, 0);
    // Drops the box shown during construction, so that the list below holds only what the click
    // causes.
    prompts.clear();
    t.ui.btnConnectToDevice->click();
    EXPECT_EQ(boxes(), QStringList{"Warning / Connect timeout."});
    EXPECT_EQ(socket.state(), QAbstractSocket::UnconnectedState);
}

// Each sender reaches its slot once: one dialog, box or apply per signal.
TEST_F(Lut3dWindow, ConnectionRowsRunTheirSlotOnce)
{
    FakeBoard board;
    ASSERT_TRUE(board.start());
    QImage picture(3, 2, QImage::Format_RGB32);
    picture.fill(qRgb(10, 200, 30));
    ASSERT_TRUE(picture.save(work.path("p.png")));
    Options o;
    o.show = false;
    o.ui.clear();
    o.autoWrite = true;
    // The port has to be known before the window opens, because it reaches the tool as an option
    // text.
    o.boardPort = QString::number(board.port());
    VX3DLutTool &t = open(o);
    // The spy counts emissions of the apply signal over the life of the window; it is cleared
    // before each row so that a row is charged only with its own.
    QSignalSpy applies(&t, &VX3DLutTool::signalApplyHSVtoImage);
    const struct
    {
        const char *name;
        std::function<void()> fire;
        QStringList asked; // kind|title of every prompt
        int applies;       // curve applies
    } rows[] = {
        {"Load IQ File", [&] { t.ui.actionLoad_IQ_File->trigger(); }, {"open-file|Pick an IQ File"}, 0},
        {"Save IQ File", [&] { t.ui.actionSave_IQ_File->trigger(); }, {"warning|Error"}, 0},
        {"Import LUT Info", [&] { t.ui.actionImport_LUT_Info->trigger(); }, {"open-file|Pick a LUT-Info File"}, 0},
        {"Export LUT Info", [&] { t.ui.actionExport_LUT_Info->trigger(); },
         {"save-file|Pick a LUT-Info File", "warning|Error"}, 0},
        {"Marker Size", [&] { t.ui.actionMarker_Size->trigger(); }, {"int|Options"}, 0},
        {"Line Width", [&] { t.ui.actionLine_Width->trigger(); }, {"int|Options"}, 0},
        {"add table", [&] { t.ui.btnaddtable->click(); }, {"dialog|DialogCreateTableName"}, 0},
        {"Load Image", [&] { t.ui.actionLoad_Image->trigger(); }, {"open-file|Pick an image file"}, 0},
        {"Connect", [&] { t.ui.btnConnectToDevice->click(); }, {}, 0},
        {"Reset LUT in device mode", [&] { t.ui.btnResetLUT->click(); }, {"warning|Error"}, 0},
        {"Write Lut", [&] { t.ui.btnWriteHsvLut->click(); }, {"warning|Error"}, 0},
        {"Disconnect", [&] { t.ui.btnConnectToDevice->click(); }, {}, 0},
        {"HSV tab", [&] { t.ui.tabWidget->setCurrentIndex(1); }, {}, 0},
        // A picture and its turns only show the table; the curve resets are edits.
        {"Load Image on HSV",
         [&] {
             prompts.queueFileName(work.path("p.png"));
             t.ui.actionLoad_Image->trigger();
         },
         {"open-file|Pick an image file"}, 0},
        {"Rotate Right", [&] { t.ui.actionRotate_Right_clockwise->trigger(); }, {}, 0},
        {"Rotate Left", [&] { t.ui.actionRotate_Left_counter_clockwise->trigger(); }, {}, 0},
        {"Vertical Flip", [&] { t.ui.actionVertical_Flip->trigger(); }, {}, 0},
        {"Horizontal Flip", [&] { t.ui.actionHorizontal_Flip->trigger(); }, {}, 0},
        {"Reset Hue", [&] { t.ui.btnResetHue->click(); }, {}, 1},
        {"Reset Sat", [&] { t.ui.btnResetSat->click(); }, {}, 1},
        {"Save Preview Image", [&] { t.ui.actionSave_Preview_Image->trigger(); }, {"save-file|Save Preview Picture"},
         0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Both records are emptied before the row fires. A slot wired twice would then show up as
        // a doubled prompt or a count of 2, not as a leftover of the row before.
        prompts.clear();
        applies.clear();
        row.fire();
        // Rows without a queued file name end as a cancelled dialog. A cancelled open is silent,
        // while a cancelled LUT-Info export still reports an error, hence its two entries.
        EXPECT_EQ(kinds(), row.asked);
        EXPECT_EQ(applies.count(), row.applies);
    }
    EXPECT_FALSE(t.inDeviceMode());
    // The whole run opened a single connection. A connect slot that ran twice for one click would
    // also switch device mode on and off again, and the device rows would then fail.
    EXPECT_EQ(board.connectionCount(), 1);
}

// ---- Device mode --------------------------------------------------------------------

struct DeviceState
{
    QString button;
    // The enabled and the checked state of Auto Write are kept apart, because they change
    // independently: device mode governs the first, the user's choice the second.
    bool autoWriteEnabled, autoWriteChecked, writeLut, preview;
};

// Takes a snapshot of the widgets that device mode changes, so that the two expect functions
// compare the same set. The tool's own flag is not part of it; they ask inDeviceMode() separately.
DeviceState deviceState(VX3DLutTool &t)
{
    return {t.ui.btnConnectToDevice->text(), t.ui.checkAutoWrite->isEnabled(), t.ui.checkAutoWrite->isChecked(),
            t.ui.btnWriteHsvLut->isEnabled(), t.ui.groupBox_2->isEnabled()};
}

// Checks the widgets and the internal flag together, so a half-finished switch fails. The tick of
// Auto Write is not checked here, as going offline says nothing about that choice.
void expectOffline(VX3DLutTool &t)
{
    const DeviceState s = deviceState(t);
    EXPECT_EQ(s.button, QStringLiteral("Connect to Device"));
    EXPECT_FALSE(s.autoWriteEnabled);
    EXPECT_FALSE(s.writeLut);
    EXPECT_TRUE(s.preview);
    EXPECT_FALSE(t.inDeviceMode());
}

// The mirror image of expectOffline(): writing is unlocked and the preview group locked. The
// caller passes the tick it expects on Auto Write.
void expectDeviceMode(VX3DLutTool &t, bool autoWrite)
{
    const DeviceState s = deviceState(t);
    EXPECT_EQ(s.button, QStringLiteral("Disconnect to Device"));
    EXPECT_TRUE(s.autoWriteEnabled);
    EXPECT_EQ(s.autoWriteChecked, autoWrite);
    EXPECT_TRUE(s.writeLut);
    EXPECT_FALSE(s.preview);
    EXPECT_TRUE(t.inDeviceMode());
}

TEST_F(Lut3dWindow, DeviceModeFollowsTheClicksAndTheSocket)
{
    FakeBoard board;
    ASSERT_TRUE(board.start());
    Options o;
    o.show = false;
    o.ui.clear();
    o.autoWrite = true;
    o.boardPort = QString::number(board.port());
    VX3DLutTool &t = open(o);
    prompts.clear();
    expectOffline(t);

    // Already connected: device mode at once, no second connection.
    socket.connectToHost(QStringLiteral("127.0.0.1"), board.port());
    ASSERT_TRUE(socket.waitForConnected(3000));
    // The client can count as connected before the board has registered the link. Both ends are
    // awaited, since connectionCount() below is read on the board's side.
    ASSERT_TRUE(board.waitForConnection(3000));
    t.ui.btnConnectToDevice->click();
    expectDeviceMode(t, true);
    EXPECT_EQ(board.connectionCount(), 1);
    // Auto Write follows its box.
    t.ui.checkAutoWrite->click();
    EXPECT_FALSE(t.m_autoWrite);
    t.ui.checkAutoWrite->click();
    EXPECT_TRUE(t.m_autoWrite);

    // "Disconnect to Device" leaves the main window's connection open.
    t.ui.btnConnectToDevice->click();
    expectOffline(t);
    // Device mode and the connection are separate states: the tool borrows the socket, so leaving
    // the mode must not close it.
    EXPECT_EQ(socket.state(), QAbstractSocket::ConnectedState);

    // An unconnected socket: a write returns 0 and sends nothing.
    socket.disconnectFromHost();
    // disconnectFromHost() may return while the socket is still closing, so the loop has to run
    // until the state really is unconnected.
    ASSERT_TRUE(pumpUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; }));
    // An accepted write further down returns 0 as well, so the return value alone proves little.
    // That nothing was sent shows later, when the board has received exactly one packet.
    EXPECT_EQ(emit t.signalSendToToolServer(0, "{}", 2), 0);

    // A click connects the socket to the configured address.
    t.ui.btnConnectToDevice->click();
    expectDeviceMode(t, true);
    EXPECT_EQ(socket.state(), QAbstractSocket::ConnectedState);
    // The socket was unconnected before this click, so the peer port shows that the tool itself
    // used the configured one.
    EXPECT_EQ(socket.peerPort(), board.port());
    EXPECT_TRUE(boxes().isEmpty()) << boxes().join('\n').toStdString();

    // A packet of 10 payload bytes is 38 bytes: header, payload, four zeros.
    EXPECT_EQ(emit t.signalSendToToolServer(0, "0123456789", 10), 0);
    ASSERT_TRUE(board.waitForPackets(1, 3000));
    // The six header groups are 24 bytes; with 10 payload bytes and 4 zeros that gives the 38
    // checked below. The bytes are compared raw, so a change in field order or byte order fails
    // too.
    const QByteArray expected = QByteArray::fromHex("56aaff58" "00000000" "01000000" "01000000" "0a000000"
                                                    "0a000000") +
                                QByteArray("0123456789") + QByteArray(4, '\0');
    // Asserted because first() on an empty list is not allowed.
    ASSERT_EQ(board.packets().size(), 1) << "nothing of the earlier write";
    EXPECT_EQ(board.packets().first().raw, expected);
    EXPECT_EQ(board.packets().first().raw.size(), 38);

    // The board drops the link: the tool is offline and adds no box of its own.
    board.stop();
    // The tool learns of the drop through the socket's signal, which needs a running event loop.
    // The same pass that brings the unconnected state also switches the widgets back.
    ASSERT_TRUE(pumpUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; }));
    expectOffline(t);
    EXPECT_TRUE(boxes().isEmpty());
}

TEST_F(Lut3dWindow, AWriteInDeviceModeTestsTheSocketFirst)
{
    FakeBoard board;
    ASSERT_TRUE(board.start());
    QString ui, iq;
    // Each entry gives a table's name, its R and B gain and the number that lutOf() turns into the
    // LUT contents, so a test can rebuild the expected table from that number.
    makeDocument({{"A", 1, 1, 3}, {"B", 1, 1, 9}}, &ui, &iq);
    Options o;
    o.show = false;
    o.ui = ui;
    o.autoWrite = true;
    o.boardPort = QString::number(board.port());
    VX3DLutTool &t = open(o);
    loadIq(iq);
    ASSERT_TRUE(t.m_iqDocument->iqLoaded);
    t.ui.btnConnectToDevice->click();
    ASSERT_TRUE(t.inDeviceMode());
    ASSERT_TRUE(board.waitForConnection(3000));
    // The tool's watch is gone, so only the test at the write can see the drop.
    QObject::disconnect(&socket, &QAbstractSocket::disconnected, &t, nullptr);
    socket.abort();
    // Proves the premise: the socket is gone, yet the tool still believes it is in device mode.
    // Without this the offline check below could pass for another reason.
    ASSERT_TRUE(t.inDeviceMode());
    prompts.clear();
    // Releasing a dragged chart point with Auto Write on is one of three ways to a write. The slot
    // is called directly, so no mouse handling is involved.
    t.slotMouseReleasePoint();
    expectOffline(t);
    EXPECT_TRUE(boxes().isEmpty());
    EXPECT_TRUE(board.packets().isEmpty());

    // The same for a curve edit with Auto Write and for "Write Lut".
    for (const auto &write : std::vector<std::function<void()>>{[&] { emit t.signalApplyHSVtoImage(); },
                                                                [&] { t.slotbtnWriteHsvLut_on_clicked(); }}) {
        socket.connectToHost(QStringLiteral("127.0.0.1"), board.port());
        ASSERT_TRUE(socket.waitForConnected(3000));
        t.ui.btnConnectToDevice->click();
        ASSERT_TRUE(t.inDeviceMode());
        socket.abort();
        write();
        expectOffline(t);
    }
    EXPECT_TRUE(boxes().isEmpty()) << boxes().join('\n').toStdString();
    // Gives anything still waiting in the event loop the chance to go out before the packet list
    // is checked for the last time.
    QApplication::processEvents();
    EXPECT_TRUE(board.packets().isEmpty());
}

TEST_F(Lut3dWindow, AConnectThatRunsOutLeavesTheSocketUnconnected)
{
    // The listener must outlive the clicks: it holds the port on which the connection attempts run
    // out.
    HangingListener hanging;
    Options o;
    o.show = false;
    o.ui.clear();
    o.boardPort = QString::number(hanging.port());
    VX3DLutTool &t = open(o);
    // Shortens the tool's own wait so that the test takes a fraction of a second; it has to be set
    // before the click that reads it.
    t.m_times.connectWaitMs = 200;
    prompts.clear();
    t.ui.btnConnectToDevice->click();
    EXPECT_EQ(boxes(), QStringList{"Warning / Connect timeout."});
    EXPECT_EQ(socket.state(), QAbstractSocket::UnconnectedState);
    expectOffline(t);
    // A later click tries again; no late connection appears.
    t.ui.btnConnectToDevice->click();
    // The list was not cleared after the first click, so two boxes mean one for each attempt.
    EXPECT_EQ(boxes().size(), 2);
    // An attempt that was left running instead of aborted could still complete here and change the
    // state checked below.
    QApplication::processEvents();
    EXPECT_EQ(socket.state(), QAbstractSocket::UnconnectedState);
}

// ---- Tabs, keys, hover --------------------------------------------------------------

TEST_F(Lut3dWindow, TheTabSwitchTogglesLutInfoAndDerivesTheCurves)
{
    QString ui, iq;
    makeDocument({{"A", 1, 1, 3}}, &ui, &iq);
    Options o;
    o.show = false;
    o.ui = ui;
    VX3DLutTool &t = open(o);
    // A marker value in the curve: if the tab switch derived the curves without an IQ file, the 7
    // would be overwritten.
    t.m_hueLut[3] = 7;
    t.ui.tabWidget->setCurrentIndex(1);
    EXPECT_FALSE(t.ui.actionImport_LUT_Info->isEnabled());
    EXPECT_FALSE(t.ui.actionExport_LUT_Info->isEnabled());
    EXPECT_EQ(t.m_hueLut[3], 7) << "no IQ file: the curves stay";
    // Going back matters for the second half too, because the tab widget signals only a real
    // change of index; loading while on tab 1 would make the later switch a no-op.
    t.ui.tabWidget->setCurrentIndex(0);
    EXPECT_TRUE(t.ui.actionImport_LUT_Info->isEnabled());
    EXPECT_TRUE(t.ui.actionExport_LUT_Info->isEnabled());

    loadIq(iq);
    ASSERT_TRUE(t.m_iqDocument->iqLoaded);
    t.ui.tabWidget->setCurrentIndex(1);
    lut3d::HueCurve hue;
    lut3d::SatTable sat;
    // The expected curves come from the loaded table, not from the chart: the document's single
    // table was built from the number 3.
    lut3d::curvesFromLut(lutOf(3), &hue, &sat);
    EXPECT_EQ(t.m_hueLut, hue);
    EXPECT_EQ(t.m_satLut, sat);
    for (int i = 0; i < 25; ++i)
        EXPECT_EQ(t.m_huePointSeries[size_t(i)]->at(0).y(), hue[size_t(i)]) << i;
    // Each saturation value is drawn twice, as a draggable point and as a corner of its row's
    // line, and both must follow. Row 5, column 2 is point 5 x 25 + 2 = 127.
    EXPECT_EQ(t.m_satPointSeries[size_t(5 * 25 + 2)]->at(0).y(), lut3d::satAt(sat, 5, 2));
    EXPECT_EQ(t.m_satCurveSeries[5]->at(2).y(), lut3d::satAt(sat, 5, 2));
}

TEST_F(Lut3dWindow, TheWorkingFolderScriptBringsTheCurveBackgrounds)
{
    const QString folder = work.path(QStringLiteral("workdir"));
    QProcess script;
    // Runs the real script from the source tree, so the test covers the link between the script's
    // output and the names the tool looks for.
    script.start(QStringLiteral("bash"), {QString::fromUtf8(IQ_SOURCE_DIR) + QStringLiteral("/scripts/make-workdir.sh"), folder});
    // Also false when the program cannot be started, so a machine without bash stops here and not
    // at a confusing exit code.
    ASSERT_TRUE(script.waitForFinished(30000));
    ASSERT_EQ(script.exitCode(), 0) << script.readAllStandardError().toStdString();
    // The current folder must change before open(), because the charts look for their backgrounds
    // relative to it while the window is built.
    QDir::setCurrent(folder);
    Options o;
    o.show = false;
    o.ui.clear();
    VX3DLutTool &t = open(o);
    EXPECT_FALSE(t.ui.widgetHueLut->background().isNull());
    EXPECT_FALSE(t.ui.widgetSatLut->background().isNull());
    EXPECT_EQ(t.ui.widgetSatLut->background().size(), QSize(360, 120));
}

// The texts a curve chart draws (axis labels and titles) with the boxes of their glyphs.
QList<QPair<QString, QRectF>> drawnTexts(HSVChartView *view)
{
    QList<QPair<QString, QRectF>> out;
    // Axis labels and titles are ordinary text items in the chart's scene, so walking all items
    // finds them without access to the axis internals.
    for (QGraphicsItem *item : view->scene()->items()) {
        auto *text = dynamic_cast<QGraphicsTextItem *>(item);
        // Hidden and empty items are skipped since nothing of them is drawn. The box is drawn in
        // by one unit on every side, so that labels whose margins merely touch do not count as
        // overlapping.
        if (text && text->isVisible() && !text->toPlainText().isEmpty())
            out.append({text->toPlainText(), text->sceneBoundingRect().adjusted(1, 1, -1, -1)});
    }
    return out;
}

// Lists the values from the first to the last, both included, as label texts. numbers(-60, 60, 12)
// gives -60, -48 and so on up to 60, which is 11 labels. The step must be positive or the loop
// does not end.
QStringList numbers(int from, int to, int step)
{
    QStringList out;
    for (int v = from; v <= to; v += step)
        out << QString::number(v);
    return out;
}

TEST_F(Lut3dWindow, TheCurveChartsDrawEveryAxisLabelWholeFromTheDefaultSizeToTheMinimum)
{
    // Unlike most tests here this one uses the default options, as label positions depend on a
    // real layout.
    VX3DLutTool &t = open();
    t.ui.tabWidget->setCurrentIndex(1);
    // The charts get their final geometry through layout events, so these have to run before
    // anything is measured.
    QApplication::processEvents();
    ASSERT_EQ(t.size(), QSize(1478, 903));
    const struct
    {
        HSVChartView *view;
        // The complete set of texts per chart: 25 column labels, 11 value labels and 2 titles, 38
        // in all.
        QStringList texts;
    } charts[] = {
        {t.ui.widgetHueLut, numbers(0, 24, 1) + numbers(-60, 60, 12) + QStringList{"Hue", "ΔHue"}},
        {t.ui.widgetSatLut, numbers(0, 24, 1) + numbers(0, 100, 10) + QStringList{"Hue", "Sat"}},
    };
    // The order is fixed: the default size is measured first, since the shrink in the second round
    // is not undone.
    for (const char *size : {"default", "minimum"}) {
        if (QLatin1String(size) == QLatin1String("minimum")) {
            t.resize(1, 1); // as small as the window lets itself be made
            QApplication::processEvents();
            ASSERT_EQ(t.size(), t.minimumSize());
        }
        for (const auto &chart : charts) {
            const QString name = chart.view->objectName();
            const QList<QPair<QString, QRectF>> drawn = drawnTexts(chart.view);
            QStringList texts;
            for (const auto &text : drawn)
                texts << text.first;
            // The scene returns items in no useful order, so both lists are sorted. Duplicates
            // survive the sort, which matters because "0" is on both axes and must be found twice.
            texts.sort();
            QStringList expected = chart.texts;
            expected.sort();
            EXPECT_EQ(texts, expected) << size << " size, " << name.toStdString();
            // The label boxes are in scene coordinates, and the visible area is taken as the
            // viewport's size from the origin. contains() wants the whole box inside, so a label
            // cut at the edge fails.
            const QRectF shown(QPointF(0, 0), QSizeF(chart.view->viewport()->size()));
            for (int i = 0; i < drawn.size(); ++i) {
                EXPECT_TRUE(shown.contains(drawn[i].second))
                    << size << " size, " << name.toStdString() << ": \"" << drawn[i].first.toStdString()
                    << "\" reaches out of the chart";
                // Starting at i + 1 tests each pair once and keeps a label from being compared
                // with itself.
                for (int j = i + 1; j < drawn.size(); ++j)
                    EXPECT_FALSE(drawn[i].second.intersects(drawn[j].second))
                        << size << " size, " << name.toStdString() << ": \"" << drawn[i].first.toStdString()
                        << "\" overlaps \"" << drawn[j].first.toStdString() << "\"";
            }
        }
    }
}

TEST_F(Lut3dWindow, ControlKeyAndCurveHover)
{
    Options o;
    o.ui.clear();
    VX3DLutTool &t = open(o);
    // Other keys must leave the flag alone in both directions: Shift does not set it here, and
    // releasing A further down does not clear it.
    sendKey(&t, QEvent::KeyPress, Qt::Key_Shift);
    EXPECT_FALSE(t.ui.widgetLut3D->ctrlPressed());
    sendKey(&t, QEvent::KeyPress, Qt::Key_Control);
    EXPECT_TRUE(t.ui.widgetLut3D->ctrlPressed());
    sendKey(&t, QEvent::KeyRelease, Qt::Key_A);
    EXPECT_TRUE(t.ui.widgetLut3D->ctrlPressed());
    sendKey(&t, QEvent::KeyRelease, Qt::Key_Control);
    EXPECT_FALSE(t.ui.widgetLut3D->ctrlPressed());

    // Hovering a curve point stores its index and shows the vertical-resize cursor.
    t.ui.tabWidget->setCurrentIndex(1);
    // The curve charts need their layout on the newly shown tab before a chart value can be turned
    // into a pixel position.
    QApplication::processEvents();
    HSVChartView *hue = t.ui.widgetHueLut;
    // Turns a chart value into a viewport position and sends a plain move there. With no button
    // pressed it can only hover, not drag.
    const auto hover = [](HSVChartView *view, const QPointF &value) {
        sendMouse(view->viewport(), QEvent::MouseMove, chartPos(view, value), Qt::NoButton, Qt::NoButton);
    };
    hover(hue, QPointF(5, 0));
    EXPECT_EQ(t.m_hueSelIndex, 5);
    EXPECT_EQ(hue->cursor().shape(), Qt::SizeVerCursor);
    // Halfway between columns 5 and 6 and far from the curve at 0, so no point is near enough.
    hover(hue, QPointF(5.5, 30));
    EXPECT_EQ(hue->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(t.m_hueSelIndex, 5) << "the index stays";
    HSVChartView *sat = t.ui.widgetSatLut;
    // All saturation rows share one chart, so a hover must find both indices: x = 7 is the column,
    // and y = 30 lies on row 30 / 10 = 3.
    hover(sat, QPointF(7, 30));
    EXPECT_EQ(t.m_satSelCol, 7);
    EXPECT_EQ(t.m_satSelRow, 3);
    EXPECT_EQ(sat->cursor().shape(), Qt::SizeVerCursor);
}

// ---- The table dialog --------------------------------------------------------------

TEST(Lut3dTableDialog, RefusesExistingNamesExactly)
{
    // This test has no fixture, so it brings its own prompt recorder. It must live as long as the
    // dialogs, which would otherwise open a real warning box and wait for a user.
    ScriptedPrompts prompts;
    DialogCreateTableName dialog({"A", "B"});
    EXPECT_EQ(dialog.objectName(), QStringLiteral("DialogCreateTableName"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("DialogCreateTableName"));
    EXPECT_EQ(dialog.size(), QSize(253, 85));
    EXPECT_EQ(dialog.ui.label->text(), QStringLiteral("Please enter the name of the new table:"));
    EXPECT_EQ(dialog.ui.btnOK->text(), QStringLiteral("OK"));
    EXPECT_EQ(dialog.ui.btnCancel->text(), QStringLiteral("Cancel"));
    EXPECT_TRUE(dialog.tableName().isEmpty());

    dialog.ui.lineEdit->setText(QStringLiteral("B"));
    dialog.ui.btnOK->click();
    ASSERT_EQ(prompts.shown().size(), 1);
    EXPECT_EQ(prompts.shown().first().kind + "|" + prompts.shown().first().title + "|" + prompts.shown().first().text,
              QStringLiteral("warning|Warning|The name already exists, please enter the name again!"));
    EXPECT_NE(dialog.result(), QDialog::Accepted) << "the dialog stays open";
    EXPECT_EQ(dialog.ui.lineEdit->text(), QStringLiteral("B"));
    // OK reads the line edit again.
    dialog.ui.lineEdit->setText(QStringLiteral("B "));
    dialog.ui.btnOK->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // The trailing space is kept: names are compared and returned as typed, so "B " counts as
    // different from "B".
    EXPECT_EQ(dialog.tableName(), QStringLiteral("B "));

    const struct
    {
        // The rows cover the edges of the comparison: case matters, an empty name passes unless an
        // empty one exists, and with no names everything passes.
        QStringList names;
        const char *text;
        bool accepted;
    } rows[] = {{{"A", "B"}, "b", true}, {{"A", "B"}, "A", false}, {{"A"}, "", true}, {{""}, "", false},
                {{}, "anything", true}};
    for (const auto &row : rows) {
        DialogCreateTableName d(row.names);
        d.ui.lineEdit->setText(QString::fromLatin1(row.text));
        d.ui.btnOK->click();
        EXPECT_EQ(d.result() == QDialog::Accepted, row.accepted) << row.text;
    }
    DialogCreateTableName cancelled({});
    cancelled.ui.lineEdit->setText(QStringLiteral("x"));
    cancelled.ui.btnCancel->click();
    EXPECT_EQ(cancelled.result(), QDialog::Rejected);
}

// ---- Tables through the controls -------------------------------------------------------

TEST_F(Lut3dWindow, TheTableControlsMirrorTheTableSet)
{
    QString ui, iq;
    // The two tables differ in gains and in contents, so a mix-up between them shows in every
    // check below.
    makeDocument({{"A", 1.2f, 0.8f, 3}, {"B", 1.5f, 0.7f, 9}}, &ui, &iq);
    Options o;
    o.show = false;
    o.ui = ui;
    VX3DLutTool &t = open(o);

    // A cancelled open only disables "Apply LUT From IQ File".
    t.ui.actionLoad_IQ_File->trigger();
    EXPECT_FALSE(t.ui.btnApplyFromIQFile->isEnabled());
    EXPECT_EQ(t.ui.combotable->count(), 0);

    loadIq(iq);
    EXPECT_EQ(boxes().last(), QStringLiteral("Info / Load IQ file success!"));
    ASSERT_EQ(t.ui.combotable->count(), 2);
    EXPECT_EQ(t.ui.combotable->itemText(1), QStringLiteral("B"));
    EXPECT_EQ(t.ui.combotable->currentIndex(), 0);
    QStringList refs;
    for (int i = 0; i < t.ui.comboRefswbgain->count(); ++i)
        refs << t.ui.comboRefswbgain->itemText(i);
    // The first entry stands for the table's own gains, the others are fixed references. The list
    // is not the table list, since B is missing from it.
    EXPECT_EQ(refs, QStringList({"Custom", "D65", "A"}));
    EXPECT_EQ(t.ui.comboRefswbgain->currentIndex(), 0);
    EXPECT_TRUE(t.ui.dspinRGain->isEnabled());
    // The table stores floats, and 1.2f is slightly off 1.2. The spin box rounds to four decimals,
    // so the exact double comparison holds.
    EXPECT_DOUBLE_EQ(t.ui.dspinRGain->value(), 1.2);
    EXPECT_DOUBLE_EQ(t.ui.dspinBGain->value(), 0.8);
    EXPECT_TRUE(t.ui.btnApplyFromIQFile->isEnabled());
    EXPECT_EQ(t.m_tables.currentTable(), lutOf(3));

    // A reference shows its gains in disabled spin boxes; "Custom" brings back the table's.
    t.ui.comboRefswbgain->setCurrentIndex(1);
    // Spin box changes are normally written into the table, so showing a reference must not go
    // that way; the check on awbGain[0] below confirms that 1.2 is still stored.
    EXPECT_FALSE(t.ui.dspinRGain->isEnabled());
    EXPECT_DOUBLE_EQ(t.ui.dspinRGain->value(), 1.9);
    EXPECT_DOUBLE_EQ(t.ui.dspinBGain->value(), 1.5);
    EXPECT_FLOAT_EQ(t.m_tables.tables().at(0).awbGain[0], 1.2f);
    t.ui.comboRefswbgain->setCurrentIndex(0);
    EXPECT_TRUE(t.ui.dspinBGain->isEnabled());
    EXPECT_DOUBLE_EQ(t.ui.dspinRGain->value(), 1.2);
    // The spin boxes store the table's own gains.
    t.ui.dspinRGain->setValue(1.25);
    t.ui.dspinBGain->setValue(0.75);
    EXPECT_FLOAT_EQ(t.m_tables.tables().at(0).awbGain[0], 1.25f);
    EXPECT_FLOAT_EQ(t.m_tables.tables().at(0).awbGain[1], 0.75f);

    // Leaving A on "LAB Adjust" after a chart edit stores the chart's LUT into it; B shows its own gains.
    t.m_grid.selected[size_t(lut3d::nodeIndex(0, 8))] = true;
    t.slotLut3DChartMouseMoveScatter(0, 8, QPointF(80, 20));
    // A copy, because the chart's LUT may change with the table switch while the comparison needs
    // the value from before.
    const lut3d::Lut chart = t.m_grid.adjusted;
    // If the drag had changed nothing, the check that the chart was stored would prove little.
    ASSERT_NE(chart, lut3d::identityLut());
    t.ui.combotable->setCurrentIndex(1);
    EXPECT_EQ(t.m_tables.tables().at(0).lut(), chart);
    EXPECT_EQ(t.m_tables.currentTable(), lutOf(9));
    EXPECT_DOUBLE_EQ(t.ui.dspinRGain->value(), 1.5);
    EXPECT_DOUBLE_EQ(t.ui.dspinBGain->value(), 0.7);

    // Add: the name dialog, then a copy of B with unit gains, selected.
    prompts.queueDialogFill([](QDialog *d) { d->findChild<QLineEdit *>("lineEdit")->setText("C"); });
    t.ui.btnaddtable->click();
    ASSERT_EQ(t.ui.combotable->count(), 3);
    EXPECT_EQ(t.ui.combotable->currentText(), QStringLiteral("C"));
    EXPECT_DOUBLE_EQ(t.ui.dspinRGain->value(), 1.0);
    EXPECT_EQ(t.m_tables.currentTable(), lutOf(9));
    // The table set and the document's list must grow together, as the save writes the document.
    EXPECT_EQ(t.m_iqDocument->GetGroupArray(kList)->items.size(), 3);
    EXPECT_EQ(kinds().last(), QStringLiteral("dialog|DialogCreateTableName"));
    // A refused name adds nothing.
    prompts.queueDialogFill([](QDialog *d) { d->findChild<QLineEdit *>("lineEdit")->setText("A"); });
    t.ui.btnaddtable->click();
    EXPECT_EQ(t.ui.combotable->count(), 3);

    // Remove the selected table: the next one in its place is selected.
    t.ui.combotable->setCurrentIndex(1);
    t.ui.btnremovetable->click();
    ASSERT_EQ(t.ui.combotable->count(), 2);
    EXPECT_EQ(t.ui.combotable->currentText(), QStringLiteral("C"));
    EXPECT_EQ(t.m_tables.positions(), QStringList({"A", "C"}));
    EXPECT_EQ(t.m_iqDocument->GetGroupArray(kList)->items.size(), 2);

    // Save on "LAB Adjust": the IQ file, then the LUT-Info export asks for its own file.
    prompts.clear();
    // The names are used in the order they are queued: the IQ file asks first, the LUT-Info export
    // second.
    prompts.queueFileName(work.path("saved.json"));
    prompts.queueFileName(work.path("saved.vxlut"));
    t.ui.actionSave_IQ_File->trigger();
    EXPECT_EQ(boxes(), QStringList({"Info / Save IQ file success!", "Info / Save LUT-Info file success!"}));
    EXPECT_TRUE(kinds().contains("save-file|Save IQ File"));
    EXPECT_TRUE(kinds().contains("save-file|Pick a LUT-Info File"));
    EXPECT_EQ(QFileInfo(work.path("saved.vxlut")).size(), 8716);
    EXPECT_EQ(t.m_lastLutInfoDir, work.path("saved.vxlut"));
    EXPECT_EQ(t.m_lastIqDir, work.path("saved.json"));

    // On "HSV Adjust" the save takes the curves' LUT after a curve edit, and exports nothing.
    t.ui.tabWidget->setCurrentIndex(1);
    t.m_hueLut[6] = 10;
    // Changing the array alone is not an edit for the tool; the signal is what a dragged curve
    // point sends, and it makes the curves count as changed.
    emit t.signalApplyHSVtoImage();
    prompts.clear();
    prompts.queueFileName(work.path("saved2.json"));
    t.ui.actionSave_IQ_File->trigger();
    EXPECT_EQ(boxes(), QStringList({"Info / Save IQ file success!"}));
    // After the removal the selected table C is at position 1, so the curves' LUT has to land
    // there.
    EXPECT_EQ(t.m_tables.tables().at(1).lut(), lut3d::lutFromCurves(t.m_hueLut, t.m_satLut));
}

TEST_F(Lut3dWindow, WriteLutTakesTheLutOfTheTab)
{
    QString ui, iq;
    makeDocument({{"A", 1, 1, 3}}, &ui, &iq);
    Options o;
    o.show = false;
    o.ui = ui;
    VX3DLutTool &t = open(o);
    prompts.clear();
    // The button is disabled offline, so a click would do nothing; the test calls its slot
    // directly to reach the check for a loaded file.
    t.slotbtnWriteHsvLut_on_clicked();
    EXPECT_EQ(boxes(), QStringList{"Error / Please load an IQ file at first!"});
    loadIq(iq);
    // Reads the first list item back from the document, one array of 729 values per channel.
    // Checking there shows that the write reached the document and not just the tool's table set.
    const auto itemLut = [&t] {
        lut3d::Lut l;
        const QString base = kList + "/0/Table/look_up_table_";
        t.m_iqDocument->ReadUIntArrayFromJsonIQ(base + "r", l.r.data(), 729);
        t.m_iqDocument->ReadUIntArrayFromJsonIQ(base + "g", l.g.data(), 729);
        t.m_iqDocument->ReadUIntArrayFromJsonIQ(base + "b", l.b.data(), 729);
        return l;
    };
    // Without an edit, on either tab, the table is written as it is.
    t.slotbtnWriteHsvLut_on_clicked();
    EXPECT_EQ(itemLut(), lutOf(3));
    t.ui.tabWidget->setCurrentIndex(1);
    t.slotbtnWriteHsvLut_on_clicked();
    // The tab alone must not decide: a LUT rebuilt from derived curves need not equal the table it
    // came from, so an unedited table is written through unchanged.
    EXPECT_EQ(itemLut(), lutOf(3));
    // The chart's LUT is used on the first tab, so the edit and the write that follows both have
    // to happen there.
    t.ui.tabWidget->setCurrentIndex(0);
    // After a chart edit the chart's LUT; after a curve edit the curves' LUT.
    t.m_grid.selected[size_t(lut3d::nodeIndex(2, 4))] = true;
    t.slotLut3DChartMouseMoveScatter(2, 4, QPointF(10, 40));
    t.slotbtnWriteHsvLut_on_clicked();
    EXPECT_EQ(itemLut(), t.m_grid.adjusted);
    // The write must leave the table set and the document with the same contents, or a later table
    // switch would bring back the old LUT.
    EXPECT_EQ(t.m_tables.currentTable(), t.m_grid.adjusted);
    t.ui.tabWidget->setCurrentIndex(1);
    t.m_hueLut[2] = -20;
    emit t.signalApplyHSVtoImage();
    t.slotbtnWriteHsvLut_on_clicked();
    EXPECT_EQ(itemLut(), lut3d::lutFromCurves(t.m_hueLut, t.m_satLut));
}

// ---- LUT-Info import ---------------------------------------------------------------------

TEST_F(Lut3dWindow, AnImportOfAnotherDivisionRebuildsTheChart)
{
    // The file is built from a grid in memory, with one node moved to a spot that is easy to
    // recognise after the import.
    lut3d::NodeGrid twelve;
    twelve.setDivision(12, 13);
    twelve.posX[size_t(lut3d::nodeIndex(3, 6))] = 11;
    twelve.posY[size_t(lut3d::nodeIndex(3, 6))] = 22;
    const std::vector<uint8_t> bytes = lut3d::encodeLutInfo(lut3d::lutInfoOf(twelve));
    QFile file(work.path("twelve.vxlut"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size()));
    // Closed before the import so that the buffered bytes are on disk when the tool reads them.
    file.close();

    Options o;
    o.show = false;
    o.ui.clear();
    VX3DLutTool &t = open(o);
    // A value other than 0, so that the reset by the import can be seen.
    t.ui.sliderAdjustHue->setValue(30);
    // The signal has an int and a text overload, so the wanted one must be named. An unblocked
    // combo would start its own division change in the middle of the import.
    QSignalSpy divisions(t.ui.comboBoxGrid, QOverload<int>::of(&QComboBox::currentIndexChanged));
    prompts.clear();
    t.ui.actionImport_LUT_Info->trigger(); // cancelled: nothing
    EXPECT_EQ(counts().nodes, 72);
    prompts.queueFileName(work.path("twelve.vxlut"));
    t.ui.actionImport_LUT_Info->trigger();
    EXPECT_TRUE(boxes().isEmpty()) << boxes().join('\n').toStdString();
    EXPECT_EQ(t.ui.comboBoxGrid->currentText(), QStringLiteral("12"));
    EXPECT_EQ(divisions.count(), 0) << "the combo follows with its signals blocked";
    const Counts c = counts();
    // 12 spokes with places 0 to 12 give 12 x 13 = 156 nodes; 12 - 1 = 11 are hidden and 2 x 12 =
    // 24 are rectangles.
    EXPECT_EQ(c.nodes, 156);
    EXPECT_EQ(c.hidden, 11);
    EXPECT_EQ(c.rectangles, 24);
    EXPECT_EQ(c.spokes, 12);
    EXPECT_EQ(c.rings, 13);
    EXPECT_EQ(nodeAt(3, 6), QPointF(11, 22));
    // The spoke's line stores its own copy of the point, so it must be moved along with the node.
    EXPECT_EQ(t.m_radiusLines[3]->at(6), QPointF(11, 22));
    EXPECT_EQ(t.m_hueOffset, 0);
    EXPECT_EQ(t.ui.sliderAdjustHue->value(), 0);
    EXPECT_EQ(t.ui.widgetLut3D->radiusCount(), 12);
    EXPECT_NE(t.m_grid.adjusted, lut3d::identityLut()) << "the LUT follows the file";
    EXPECT_EQ(t.m_lastLutInfoDir, work.path("twelve.vxlut"));
}

// ---- Pictures ------------------------------------------------------------------------------

TEST_F(Lut3dWindow, PicturesAndPreviewsPerTab)
{
    QImage picture(3, 2, QImage::Format_RGB32);
    picture.fill(qRgb(200, 40, 40));
    // One blue pixel in the top right corner marks the orientation: after a turn or flip, its new
    // place tells which way the picture went.
    picture.setPixel(2, 0, qRgb(0, 0, 255));
    ASSERT_TRUE(picture.save(work.path("p.png")));
    // Same contents under a name with a capital extension, so a refusal can only come from the
    // name.
    QFile::copy(work.path("p.png"), work.path("p.JPG"));
    Options o;
    o.show = false;
    o.ui.clear();
    VX3DLutTool &t = open(o);
    prompts.clear();

    // Nothing to do without a picture.
    t.ui.btnAfterBefore->click();
    t.ui.actionRotate_Left_counter_clockwise->trigger();
    t.ui.actionSave_Preview_Image->trigger();
    // Without a picture even the save asks nothing: no file dialog opens for a preview that does
    // not exist.
    EXPECT_TRUE(prompts.shown().isEmpty());

    // "JPG" in capitals is no picture file.
    prompts.queueFileName(work.path("p.JPG"));
    t.ui.actionLoad_Image->trigger();
    EXPECT_FALSE(t.m_lutPreview.hasPicture());

    prompts.queueFileName(work.path("p.png"));
    t.ui.actionLoad_Image->trigger();
    ASSERT_TRUE(t.m_lutPreview.hasPicture());
    EXPECT_FALSE(t.m_hsvPreview.hasPicture()) << "the other tab keeps its own";
    EXPECT_FALSE(t.ui.labelPreview->pixmap()->isNull());
    EXPECT_EQ(t.m_lastImageDir, work.path("p.png"));
    // The chart's LUT shows the picture: a moved red node recolours the red pixels.
    t.m_grid.selected[size_t(lut3d::nodeIndex(0, 6))] = true;
    t.slotLut3DChartMouseMoveScatter(0, 6, QPointF(40, 50));
    const QRgb moved = t.m_lutPreview.image().pixel(0, 0);
    EXPECT_NE(moved, qRgb(199, 40, 40));
    // Compare shows the source while pressed.
    emit t.ui.btnAfterBefore->pressed();
    EXPECT_EQ(t.m_lutPreview.image().pixel(0, 0), qRgb(200, 40, 40));
    emit t.ui.btnAfterBefore->released();
    EXPECT_EQ(t.m_lutPreview.image().pixel(0, 0), moved);
    // The IQ file's LUT (identity before a load) and back to the chart's.
    t.ui.btnApplyFromIQFile->setEnabled(true);
    t.ui.btnApplyFromIQFile->click();
    const QRgb identityRed = t.m_lutPreview.image().pixel(0, 0);
    EXPECT_NE(identityRed, moved);
    t.ui.btnApplyFromCurrent->click();
    EXPECT_EQ(t.m_lutPreview.image().pixel(0, 0), moved);
    // Reset LUT offline: the nodes return and the preview shows the identity.
    t.ui.btnResetLUT->click();
    EXPECT_EQ(t.m_lutPreview.image().pixel(0, 0), identityRed);
    EXPECT_EQ(t.m_grid.adjusted, lut3d::identityLut());
    // The node was dragged to (40, 50) above, so x = 75 shows that it went back to its starting
    // place.
    EXPECT_EQ(nodeAt(0, 6).x(), 75);
    // A rotation turns the picture on this tab.
    t.ui.actionRotate_Left_counter_clockwise->trigger();
    EXPECT_EQ(t.m_lutPreview.image().size(), QSize(2, 3));
    EXPECT_EQ(t.ui.labelPreview->pixmap()->size(), QSize(2, 3));
    // A left turn makes the 3 x 2 picture 2 x 3 and brings the corner (2, 0) to (0, 0). The value
    // is 254 and not 255: the pass through the identity LUT costs one step.
    EXPECT_EQ(qBlue(t.m_lutPreview.image().pixel(0, 0)), 254) << "the old rightmost column on top";
    // Save the preview: the dialog starts at the picture's path.
    prompts.queueFileName(work.path("preview.png"));
    t.ui.actionSave_Preview_Image->trigger();
    EXPECT_EQ(QImage(work.path("preview.png")).size(), QSize(2, 3));
    EXPECT_EQ(prompts.shown().last().text, work.path("p.png"));

    // On "HSV Adjust" a picture and a flip show the current table; they apply no curve.
    t.ui.tabWidget->setCurrentIndex(1);
    QSignalSpy applies(&t, &VX3DLutTool::signalApplyHSVtoImage);
    prompts.queueFileName(work.path("p.png"));
    t.ui.actionLoad_Image->trigger();
    ASSERT_TRUE(t.m_hsvPreview.hasPicture());
    EXPECT_EQ(applies.count(), 0);
    EXPECT_EQ(t.m_tables.currentTable(), lut3d::identityLut());
    // The expected picture is computed with a second preview object, because the pass through the
    // LUT may shift values and the source itself would not match.
    lut3d::PreviewPicture shown(lut3d::PreviewPicture::Kind::Hsv);
    shown.setPicture(picture);
    shown.apply(lut3d::identityLut());
    EXPECT_EQ(t.m_hsvPreview.image(), shown.image());
    EXPECT_FALSE(t.ui.labelPreviewhsv->pixmap()->isNull());
    EXPECT_EQ(t.m_lutPreview.image().size(), QSize(2, 3)) << "the LAB picture stays";
    t.ui.actionHorizontal_Flip->trigger();
    EXPECT_EQ(applies.count(), 0);
    // The flip moves the blue pixel from (2, 0) to (0, 0). The bound of 200 tells it from the red
    // pixels, whose blue is about 40, without depending on rounding.
    EXPECT_GT(qBlue(t.m_hsvPreview.image().pixel(0, 0)), 200) << "the blue pixel came first";

    // An unreadable picture leaves the tab without one.
    QFile broken(work.path("broken.png"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a png");
    broken.close();
    prompts.queueFileName(work.path("broken.png"));
    t.ui.actionLoad_Image->trigger();
    // A failed load does not keep the picture that was there before, so the tab cannot go on
    // showing an old one under the new choice.
    EXPECT_FALSE(t.m_hsvPreview.hasPicture());
    EXPECT_EQ(applies.count(), 0);
}

// ---- Saves --------------------------------------------------------------------------------

// A name typed without an extension is saved with the one of the dialog's filter, so that
// filter lists the file; a typed extension stays, and a file the extension names is
// replaced only when the user agrees.
TEST_F(Lut3dWindow, ASaveTypedWithoutAnExtensionTakesTheFilters)
{
    QString ui, iq;
    makeDocument({{"A", 1, 1, 3}}, &ui, &iq);
    QImage picture(2, 1, QImage::Format_RGB32);
    picture.fill(qRgb(200, 40, 40));
    ASSERT_TRUE(picture.save(work.path("p.png")));
    Options o;
    o.show = false;
    o.ui = ui;
    VX3DLutTool &t = open(o);
    loadIq(iq);
    prompts.queueFileName(work.path("p.png"));
    t.ui.actionLoad_Image->trigger();
    ASSERT_TRUE(t.m_lutPreview.hasPicture());

    const struct
    {
        const char *typed;
        const char *saved;
        const char *pattern; // what the dialog's filter lists
        // The IQ file is saved on tab 1, because on tab 0 that save goes on to ask for a LUT-Info
        // file as well.
        int tab;
        QAction *action;
    } rows[] = {
        {"grid", "grid.vxlut", "*.vxlut", 0, t.ui.actionExport_LUT_Info},
        {"preview", "preview.png", "*.png", 0, t.ui.actionSave_Preview_Image},
        {"tables", "tables.json", "*.json", 1, t.ui.actionSave_IQ_File},
        {"kept.bin", "kept.bin", nullptr, 0, t.ui.actionExport_LUT_Info},
    };
    for (const auto &row : rows) {
        t.ui.tabWidget->setCurrentIndex(row.tab);
        prompts.clear();
        // One name per row is queued, so a second file dialog in the same row would find none.
        prompts.queueFileName(work.path(row.typed));
        row.action->trigger();
        EXPECT_TRUE(QFileInfo::exists(work.path(row.saved))) << row.typed;
        // The file must not also appear under the bare name. The row with its own extension is
        // left out, since there both names are the same.
        if (QLatin1String(row.typed) != QLatin1String(row.saved))
            EXPECT_FALSE(QFileInfo::exists(work.path(row.typed))) << row.typed;
        if (row.pattern)
            EXPECT_TRUE(QDir(work.path(".")).entryList({row.pattern}, QDir::Files).contains(row.saved)) << row.typed;
        // None of the target files exists yet, so a question about replacing one would be out of
        // place.
        EXPECT_FALSE(kinds().join(',').contains("question")) << row.typed;
    }
    // The remembered path is the final one, with the added extension: the preview was typed as
    // "preview" and is kept as "preview.png". For LUT-Info it is the row that ran last.
    EXPECT_EQ(t.m_lastLutInfoDir, work.path("kept.bin"));
    EXPECT_EQ(t.m_lastPreviewDir, work.path("preview.png"));
    EXPECT_EQ(QFileInfo(work.path("grid.vxlut")).size(), 8716);

    // The import's filter shows the exported file and reads it back.
    t.ui.tabWidget->setCurrentIndex(0);
    prompts.clear();
    prompts.queueFileName(work.path("grid.vxlut"));
    t.ui.actionImport_LUT_Info->trigger();
    EXPECT_TRUE(boxes().isEmpty()) << boxes().join('\n').toStdString();
    EXPECT_EQ(prompts.shown().last().filter, QStringLiteral("Lut-Info File(*.vxlut)"));

    // "grid" again: the file "grid.vxlut" is asked about; No keeps it and ends as a cancel.
    QFile old(work.path("grid.vxlut"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // Three known bytes make the outcome readable from the size alone: 3 means the file was kept,
    // 8716 that it was replaced.
    old.write("old");
    old.close();
    prompts.clear();
    prompts.queueFileName(work.path("grid"));
    // The file dialog was given "grid", which does not exist, so it has nothing to ask about. The
    // question concerns the completed name and has to come from the tool.
    prompts.queueQuestion(false);
    t.ui.actionExport_LUT_Info->trigger();
    // Asserted because the next check reads the second prompt by index.
    ASSERT_EQ(kinds(), QStringList({"save-file|Pick a LUT-Info File", "question|Pick a LUT-Info File",
                                    "warning|Error"}));
    EXPECT_EQ(prompts.shown()[1].text, QStringLiteral("grid.vxlut already exists.\nDo you want to replace it?"));
    EXPECT_EQ(boxes(), QStringList({"Error / Fail to save LUT-Info file!"}));
    EXPECT_EQ(QFileInfo(work.path("grid.vxlut")).size(), 3);
    // Yes replaces it.
    prompts.clear();
    prompts.queueFileName(work.path("grid"));
    prompts.queueQuestion(true);
    t.ui.actionExport_LUT_Info->trigger();
    EXPECT_EQ(boxes(), QStringList({"Info / Save LUT-Info file success!"}));
    EXPECT_EQ(QFileInfo(work.path("grid.vxlut")).size(), 8716);
}

} // namespace
