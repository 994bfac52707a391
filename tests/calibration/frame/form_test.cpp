// The calibration form: its controls as designed, the construction's slot calls, the 57
// connections of the form and the window's own connections.
#include "frametest.h"

#include "awbwpcwidget.h"

#include <QApplication>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableWidget>
#include <QTextEdit>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

using namespace frametest;

namespace {

// A window on the designed form: no UI file, so no platform adaptation.
struct DesignedWindow
{
    // Members are built in the order they are declared, not the order written here, so the options
    // delay and the scripted files are in place before openWindow runs. On teardown the window
    // goes first, while the other two still exist.
    DesignedWindow() : delay(kNoOptionsDialog), files(smallRows()), window(openWindow(1, QString()))
    {
        // Whatever construction logged is dropped here, so the rows and tests that compare the log
        // see only lines written afterwards. It is also why the DebugInfo row of kControls can
        // expect an empty text.
        window->ui->DebugInfo->clear();
    }
    // Flattens each recorded prompt to "kind|title|text", in the order shown, so a test can
    // compare a whole prompt as one string. A folder prompt, for example, reads "folder|Select a
    // folder|" followed by the current directory.
    QStringList boxes()
    {
        QStringList out;
        for (const ScriptedPrompts::Shown &s : files.prompts().shown())
            out << s.kind + "|" + s.title + "|" + s.text;
        return out;
    }

    OptionsDelay delay;
    PlatformFiles files;
    // Keep this the last member. Moving it above `files` would build the window before the
    // scripted prompts exist and destroy it after them.
    std::unique_ptr<CalibrationTool> window;
};

// NoCheck leaves the checked state of a control untested. It is needed for controls that are not
// buttons, because the other two values make the test cast the widget to QAbstractButton and fail
// if the cast gives null.
enum Check { NoCheck, Unchecked, Checked };

// One expected control. The rows use aggregate initialisation, so the field order matters: a combo
// box that needs only its index still has to pass two zeros for the range first, as in `0, 0, 1`
// for comboLSCMaxGain. Rows that stop after `enabled` leave the three numbers at zero, and those
// are compared only for spin boxes, sliders and combo boxes.
struct ControlRow
{
    // The Qt object name by which the widget is looked up, so renaming a control in the form means
    // changing its row too.
    const char *name;
    // Compared with the exact class name from the meta object, not with a base class. A
    // PreviewLabel is therefore not accepted where QLabel is expected, and the chart views need
    // their namespace.
    const char *className;
    const char *caption; // text, title or, for combo boxes, the items joined by "|"
    Check check;
    // The control's state in the freshly built window. Controls listed as false here ignore
    // click() until something enables them, which the connection rows have to allow for.
    bool enabled;
    int minimum = 0; // spin boxes and sliders: range and value
    int maximum = 0;
    // For a combo box this is the current index, and -1 stands for a box with nothing selected, as
    // the empty image lists have. The double spin boxes share these int fields, which works
    // because their limits and start values are whole numbers.
    int value = 0;
};

// Written from the form's description (and the window's combo items).
const ControlRow kControls[] = {
    {"btnLoadBLCRawFiles", "QPushButton", " Load Raw Files ", NoCheck, true},
    {"btnBLCCalirate", "QPushButton", "Calibrate", NoCheck, true},
    {"btnSaveBLCResult", "QPushButton", "Save", NoCheck, true},
    {"groupBox_3", "QGroupBox", "Sensor OB Settings", NoCheck, true},
    {"rBtnBlcForLinear", "QRadioButton", "for Linear Mode", Checked, true},
    {"rBtnBlcForHDR", "QRadioButton", "for HDR Mode", Unchecked, true},
    {"tableBLCData", "QTableWidget", "", NoCheck, true},
    {"chartGainCurve", "QtCharts::QChartView", "", NoCheck, true},
    {"tableBLC", "QTableWidget", "", NoCheck, true},
    {"btnLoadLSCRawFiles", "QPushButton", "Load Raw Files", NoCheck, true},
    {"btnLSCCalibrate", "QPushButton", "Calibrate", NoCheck, true},
    {"btnSaveLSCResult", "QPushButton", "Save", NoCheck, true},
    {"groupBox_10", "QGroupBox", "OTP Calibration", NoCheck, true},
    {"checkOTPCalibrate", "QCheckBox", "OTP Enable", Unchecked, true},
    {"btnOTPSetting", "QPushButton", "Setting", NoCheck, false},
    {"groupBox", "QGroupBox", "Correction Options", NoCheck, true},
    {"label_16", "QLabel", "Max Gain:", NoCheck, true},
    {"comboLSCMaxGain", "QComboBox", "4x|8x", NoCheck, true, 0, 0, 1},
    {"labelVignetting", "QLabel", "Vignetting:", NoCheck, true},
    {"editVignetting", "QLineEdit", "100", NoCheck, true},
    {"labelPercent", "QLabel", "%", NoCheck, true},
    {"groupBox_5", "QGroupBox", "Image Filter", NoCheck, true},
    {"rBtnGaussian", "QRadioButton", "Gaussian Filter", Unchecked, true},
    {"rBtnMedian", "QRadioButton", "Median Filter", Checked, true},
    {"groupBox_18", "QGroupBox", "Knot Positions", NoCheck, true},
    {"checkNonlinear", "QCheckBox", "Non-Linear Distrib", Unchecked, true},
    {"checkShowgrid", "QCheckBox", "Show Grid", Unchecked, true},
    {"SliderKnotPositions", "QSlider", "", NoCheck, false, 1, 200, 1},
    {"spinKnotPositions", "QSpinBox", "", NoCheck, false, 1, 200, 1},
    {"label_40", "QLabel", "%", NoCheck, true},
    {"groupBox_19", "QGroupBox", "Special ", NoCheck, true},
    {"checkisExclude", "QCheckBox", "Enable ", Unchecked, true},
    {"label_41", "QLabel", "Threshold:", NoCheck, true},
    {"spinThreshold", "QSpinBox", "", NoCheck, true, 0, 100, 20},
    {"label_42", "QLabel", "%", NoCheck, true},
    {"tabWidget", "QTabWidget", "Calibrate|Result", NoCheck, true},
    {"comboInputList", "QComboBox", "", NoCheck, true, 0, 0, -1},
    {"showInputImage", "PreviewLabel", "", NoCheck, true},
    {"comboOutputList", "QComboBox", "", NoCheck, true, 0, 0, -1},
    {"showOutputImage", "PreviewLabel", "", NoCheck, true},
    {"btnLoadAWBRawFiles", "QPushButton", "Load Raw Files", NoCheck, true},
    {"btnAWBFindChart", "QPushButton", "Find Chart", NoCheck, true},
    {"btnAWBCalibrate", "QPushButton", "Calibrate", NoCheck, true},
    {"btnSaveAWBResult", "QPushButton", "Save", NoCheck, true},
    {"btnAWBDrawWpcFromIQ", "QPushButton", "Draw WPC From IQ Param", NoCheck, true},
    {"btnAWBRunSimulation", "QPushButton", "AWB Simuation", NoCheck, true},
    {"tableAwbRawFileList", "QTableWidget", "", NoCheck, true},
    {"btnLoadCCMRawFiles", "QPushButton", "Load Raw Files", NoCheck, true},
    {"btnCCMFindChart", "QPushButton", "Find Chart", NoCheck, true},
    {"btnCCMCalibrate", "QPushButton", "Calibrate", NoCheck, true},
    {"btnSaveCCMResult", "QPushButton", "Save", NoCheck, true},
    {"tableCCMData", "QTableWidget", "", NoCheck, true},
    {"groupBox_22", "QGroupBox", "OTP Calibration", NoCheck, true},
    {"checkCCMOTPCalibrate", "QCheckBox", "OTP Enable", Unchecked, true},
    {"btnCCMOTPSetting", "QPushButton", "Setting", NoCheck, false},
    {"groupBox_21", "QGroupBox", "Options", NoCheck, true},
    {"checkCcmAutoGain", "QCheckBox", "AutoGain", Checked, true},
    {"label_28", "QLabel", "Manual Gain:", NoCheck, true},
    {"editCcmAutoGain", "QLineEdit", "1.00", NoCheck, false},
    {"checkCcmAutoWbGain", "QCheckBox", "AutoWbGain", Checked, true},
    {"label_10", "QLabel", "R Gain:", NoCheck, true},
    {"editCCMWBRGain", "QLineEdit", "1.0000", NoCheck, false},
    {"label_12", "QLabel", "B Gain:", NoCheck, true},
    {"editCCMWBBGain", "QLineEdit", "1.0000", NoCheck, false},
    {"checkCCMapplytoLSC", "QCheckBox", "Applay WBGain to LSC", Checked, true},
    {"label_13", "QLabel", "ISP Gamma:", NoCheck, true},
    {"comboISPGamma", "QComboBox", "NORMAL|HDR|NIGHT", NoCheck, true, 0, 0, 0},
    {"label_14", "QLabel", "Sat(%):", NoCheck, true},
    {"editSaturation", "QLineEdit", "100", NoCheck, true},
    {"label_11", "QLabel", "LAB Ref:", NoCheck, true},
    {"comboCcmTargetReference", "QComboBox", "Xrite D65|Customize...", NoCheck, true, 0, 0, 0},
    {"label_9", "QLabel", "Patch Weight:", NoCheck, true},
    {"tableCCMPatchWeight", "QTableWidget", "", NoCheck, true},
    {"tabWidget_2", "QTabWidget", "Calibrate|Result", NoCheck, true},
    {"comboCCMShowList", "QComboBox", "", NoCheck, true, 0, 0, -1},
    {"showCCMImage", "PreviewLabel", "", NoCheck, true},
    {"comboCCMResultList", "QComboBox", "", NoCheck, true, 0, 0, -1},
    {"showCCMResultError", "PreviewLabel", "", NoCheck, true},
    {"showCCMResultImage", "PreviewLabel", "", NoCheck, true},
    {"tableDoubleCCM", "QTableWidget", "", NoCheck, true},
    {"btnLoadBNRRawFiles", "QPushButton", "Load Raw Files", NoCheck, true},
    {"btnBNRFindRoi", "QPushButton", "Find ROI", NoCheck, true},
    {"btnGicDetect", "QPushButton", "GIC Detect", NoCheck, true},
    {"btnBNRCalibrate", "QPushButton", "Calibrate", NoCheck, true},
    {"btnSaveBNRResult", "QPushButton", "Save", NoCheck, true},
    {"tableBayerNRData", "QTableWidget", "", NoCheck, true},
    {"groupBox_17", "QGroupBox", "Options", NoCheck, true},
    {"checkBLCDeduction", "QCheckBox", "BLC Deduction", Checked, true},
    {"checkBnrIspGainEnable", "QCheckBox", "ISP Gain Enable", Unchecked, true},
    {"checkBnrLogTrans", "QCheckBox", "LogTrans", Unchecked, true},
    {"label_7", "QLabel", "ISP Gain:     ", NoCheck, true},
    {"spinBnrIspGain", "QDoubleSpinBox", "", NoCheck, false, 1, 128, 1},
    {"widgetBnrCurve", "QtCharts::QChartView", "", NoCheck, true},
    {"btnLoadYNRRawFiles", "QPushButton", "Load Raw Files", NoCheck, true},
    {"btnYNRFindRoi", "QPushButton", "Find ROI", NoCheck, true},
    {"btnYNRCalculate", "QPushButton", "Calculate YUV", NoCheck, true},
    {"btnYNRCalibrate", "QPushButton", "Calibrate", NoCheck, true},
    {"btnSaveYNRResult", "QPushButton", "Save", NoCheck, true},
    {"btnApplyYNRToDevice", "QPushButton", "Apply To Device", NoCheck, false},
    {"tableYNRData", "QTableWidget", "", NoCheck, true},
    {"groupBox_14", "QGroupBox", "Options", NoCheck, true},
    {"checkYNRBayernrSwitch", "QCheckBox", "BayerNR ON", Unchecked, false},
    {"checkYnrCurvePrint", "QCheckBox", "YNRCurve Print", Unchecked, true},
    {"checkYnrUseManualAwbGain", "QCheckBox", "Use Manual WBGain", Unchecked, true},
    {"label_5", "QLabel", "RGain:", NoCheck, true},
    {"spinYnrManualRGain", "QDoubleSpinBox", "", NoCheck, false, 1, 4, 1},
    {"label_6", "QLabel", "BGain:", NoCheck, true},
    {"spinYnrManualBGain", "QDoubleSpinBox", "", NoCheck, false, 1, 4, 1},
    {"checkYnrIspGainEnable", "QCheckBox", "ISP Gain Enable", Unchecked, true},
    {"label_19", "QLabel", "ISP Gain:     ", NoCheck, true},
    {"spinYnrIspGain", "QDoubleSpinBox", "", NoCheck, false, 1, 128, 1},
    {"checkYnrSigmaUsePoint", "QCheckBox", "Sigma Use Point", Unchecked, false},
    {"widgetYCurve", "QtCharts::QChartView", "", NoCheck, true},
    {"btnFECLoadImages", "QPushButton", "Load Calibration Images", NoCheck, true},
    {"btnFECCalibrate", "QPushButton", "Calibrate", NoCheck, true},
    {"btnFECSave", "QPushButton", "Save", NoCheck, true},
    {"tableFECData", "QTableWidget", "", NoCheck, true},
    {"groupBox_7", "QGroupBox", "Checkboard Settings", NoCheck, true},
    {"label_17", "QLabel", "Square Size:", NoCheck, true},
    {"editSquareSize", "QLineEdit", "30", NoCheck, true},
    {"label_18", "QLabel", "mm", NoCheck, true},
    {"groupBox_9", "QGroupBox", "Number of Interior Cornors", NoCheck, true},
    {"label_21", "QLabel", "Horizontal:", NoCheck, true},
    {"editHorizontalNumber", "QLineEdit", "11", NoCheck, true},
    {"label_22", "QLabel", "Vertical:  ", NoCheck, true},
    {"editVerticalNumber", "QLineEdit", "8", NoCheck, true},
    {"groupBox_13", "QGroupBox", "", NoCheck, true},
    {"label_24", "QLabel", "CheckBoard Number:", NoCheck, true},
    {"comboFecBoardNum", "QComboBox", "1|4", NoCheck, true, 0, 0, 0},
    {"groupBox_8", "QGroupBox", "Correction Level", NoCheck, true},
    {"label_20", "QLabel", "Level:", NoCheck, true},
    {"spinCorrectLevel", "QSpinBox", "", NoCheck, true, 0, 255, 255},
    {"sliderCorrectLevel", "QSlider", "", NoCheck, true, 0, 255, 255},
    {"groupBox_12", "QGroupBox", "FEC Correct Direction", NoCheck, true},
    {"checkFecCorrectX", "QCheckBox", "Correct X", Checked, true},
    {"checkFecCorrectY", "QCheckBox", "Correct Y", Checked, true},
    {"tabWidget_4", "QTabWidget", "Input|Result", NoCheck, true},
    {"comboFECInputList", "QComboBox", "", NoCheck, true, 0, 0, -1},
    {"showFECInputImage", "QLabel", "", NoCheck, true},
    {"comboFECDetectPointList", "QComboBox", "", NoCheck, true, 0, 0, -1},
    {"showFECDetectPointImage", "QLabel", "", NoCheck, true},
    {"tablePipelineControl", "QTableWidget", "", NoCheck, true},
    {"btnLoadSimulatorRawFile", "QPushButton", "Load Raw File", NoCheck, true},
    {"btnSimulator", "QPushButton", "Start Simulator", NoCheck, false},
    {"btnPgmToRaw", "QPushButton", "PGM To Raw", NoCheck, true},
    {"btnPackageToRaw", "QPushButton", "Package To Raw", NoCheck, true},
    {"DebugInfo", "QTextEdit", "", NoCheck, true},
};

// Gives one comparable string for whatever text a control shows, trying one widget family after
// another. Types without a branch, such as tables, sliders, spin boxes and chart views, give an
// empty string, so their rows carry "" as the caption.
QString captionOf(QObject *o)
{
    // This one base class covers push buttons, check boxes and radio buttons alike.
    if (auto *b = qobject_cast<QAbstractButton *>(o))
        return b->text();
    if (auto *g = qobject_cast<QGroupBox *>(o))
        return g->title();
    // PreviewLabel derives from QLabel and is caught here as well. Its text is empty as long as it
    // shows a picture or nothing.
    if (auto *l = qobject_cast<QLabel *>(o))
        return l->text();
    if (auto *e = qobject_cast<QLineEdit *>(o))
        return e->text();
    // Joins all items rather than taking the current one, so the row pins the content and the
    // order of the list: items "1" and "4" become "1|4". An empty box gives an empty string.
    if (auto *c = qobject_cast<QComboBox *>(o)) {
        QStringList items;
        for (int i = 0; i < c->count(); ++i)
            items << c->itemText(i);
        return items.join('|');
    }
    // A tab widget has no text of its own, so its page titles stand in for it, in page order, as
    // in "Calibrate|Result".
    if (auto *t = qobject_cast<QTabWidget *>(o)) {
        QStringList pages;
        for (int i = 0; i < t->count(); ++i)
            pages << t->tabText(i);
        return pages.join('|');
    }
    if (auto *t = qobject_cast<QTextEdit *>(o))
        return t->toPlainText();
    return QString();
}

// Walks the table and compares each named widget with its row, then checks properties that have no
// column there: tool tips, preview frames, current pages, menus and actions. Nothing is clicked,
// so what is compared is the state right after construction.
TEST(CalibrationForm, ControlsAsDesigned)
{
    DesignedWindow d;
    for (const ControlRow &row : kControls) {
        // Adds the control's name to each failure message of this pass. Without it a mismatch in
        // the loop would not say which row it belongs to.
        SCOPED_TRACE(row.name);
        // Searches the whole widget tree by name and not just direct children, since the controls
        // sit inside pages and group boxes.
        QWidget *w = d.window->findChild<QWidget *>(row.name);
        // The lines below dereference the widget, so a missing one ends the test here and the
        // remaining rows are not compared.
        ASSERT_NE(w, nullptr);
        EXPECT_STREQ(w->metaObject()->className(), row.className);
        EXPECT_EQ(captionOf(w), QString::fromLatin1(row.caption));
        if (row.check != NoCheck) {
            // A row that expects Checked or Unchecked for something other than a button is a
            // mistake in the table. The null test reports it instead of letting the next line
            // crash.
            auto *b = qobject_cast<QAbstractButton *>(w);
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(b->isChecked(), row.check == Checked);
        }
        // isEnabled() also takes the parents into account: a control inside a disabled group box
        // reads as disabled even when it was never disabled itself.
        EXPECT_EQ(w->isEnabled(), row.enabled);
        // At most one branch of this chain applies to a widget, because the four types do not
        // derive from one another. QDoubleSpinBox in particular is not a QSpinBox and needs its
        // own branch.
        if (auto *spin = qobject_cast<QSpinBox *>(w)) {
            EXPECT_EQ(spin->minimum(), row.minimum);
            EXPECT_EQ(spin->maximum(), row.maximum);
            EXPECT_EQ(spin->value(), row.value);
        } else if (auto *slider = qobject_cast<QSlider *>(w)) {
            EXPECT_EQ(slider->minimum(), row.minimum);
            EXPECT_EQ(slider->maximum(), row.maximum);
            EXPECT_EQ(slider->value(), row.value);
            EXPECT_EQ(slider->orientation(), Qt::Horizontal);
        } else if (auto *dspin = qobject_cast<QDoubleSpinBox *>(w)) {
            // The int from the row is converted to double. Whole numbers such as 128 convert
            // exactly, so plain equality is enough.
            EXPECT_EQ(dspin->minimum(), row.minimum);
            EXPECT_EQ(dspin->maximum(), row.maximum);
            EXPECT_EQ(dspin->value(), row.value);
            // Two decimals hold for every double spin box of the table, so they are fixed here and
            // have no column.
            EXPECT_EQ(dspin->decimals(), 2);
        } else if (auto *combo = qobject_cast<QComboBox *>(w)) {
            EXPECT_EQ(combo->currentIndex(), row.value);
        }
    }
    const Ui::CalibrationToolClass &ui = *d.window->ui;
    EXPECT_EQ(ui.spinCorrectLevel->toolTip(), "Value Range:[0, 255]");
    EXPECT_EQ(ui.sliderCorrectLevel->toolTip(), "Value Range:[0, 255]");
    EXPECT_TRUE(ui.DebugInfo->isReadOnly());
    EXPECT_EQ(ui.DebugInfo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(ui.labelPercent->font().pointSize(), 10);
    // The list needs a single element type, and most of these labels are PreviewLabel pointers
    // while the two FEC ones are plain QLabel pointers, hence the casts to the base.
    for (QLabel *preview : {static_cast<QLabel *>(ui.showInputImage), static_cast<QLabel *>(ui.showOutputImage),
                            static_cast<QLabel *>(ui.showCCMImage), static_cast<QLabel *>(ui.showCCMResultError),
                            static_cast<QLabel *>(ui.showCCMResultImage), ui.showFECInputImage,
                            ui.showFECDetectPointImage}) {
        // With scaled contents a picture is stretched to the label's size, so large raw images do
        // not force the label to grow. The object name is added because this loop has no scoped
        // trace.
        EXPECT_TRUE(preview->hasScaledContents()) << preview->objectName().toStdString();
        EXPECT_EQ(preview->frameShape(), QFrame::Box);
    }
    // The first page of every tab widget is current.
    EXPECT_EQ(ui.tab->currentIndex(), 0);
    EXPECT_EQ(ui.tabWidget->currentIndex(), 0);
    EXPECT_EQ(ui.tabWidget_2->currentIndex(), 0);
    EXPECT_EQ(ui.tabWidget_4->currentIndex(), 0);
    // Menus and actions.
    const QList<QAction *> menus = ui.menuBar->actions();
    // Must stop the test on a wrong count, as the next two lines index into the list.
    ASSERT_EQ(menus.size(), 2);
    EXPECT_EQ(menus[0]->text(), "IQ File");
    EXPECT_EQ(menus[1]->text(), "Raw File Options");
    QStringList iqActions;
    for (QAction *a : ui.menuIQ_File->actions())
        iqActions << a->objectName() + ":" + a->text();
    // Compares names and texts as an ordered list, so a reordered, added or removed entry in the
    // menu fails as well as a renamed one.
    EXPECT_EQ(iqActions, (QStringList{"actionLoad_IQ_File:Load IQ File", "actionSave_IQ_File:Save IQ File",
                                      "actionSave_Html_File:Save Html File"}));
    EXPECT_EQ(ui.actionSave_Html_File->toolTip(), "Save Html File");
    ASSERT_EQ(ui.menuRaw->actions().size(), 1);
    // Compares the pointers: the menu has to hold the form's own action object, the one the
    // connections are made on, and not another action with the same text.
    EXPECT_EQ(ui.menuRaw->actions()[0], ui.actionEdit_Format);
    EXPECT_EQ(ui.actionEdit_Format->text(), "Edit Format");
    EXPECT_EQ(d.window->statusBar(), ui.statusBar);
    EXPECT_EQ(d.window->objectName(), "CalibrationToolClass");
}

TEST(CalibrationForm, SizeAndCaptionsWithAmpersands)
{
    DesignedWindow d;
    // The size limits belong to the form itself. The resize further down relies on this minimum.
    EXPECT_EQ(d.window->minimumSize(), QSize(1325, 732));
    EXPECT_EQ(d.window->size(), QSize(1474, 1069));
    // Both requested values lie below the minimum, 800 under 1325 and 400 under 732, so Qt raises
    // each to its limit and the window ends at exactly the minimum size.
    d.window->resize(800, 400);
    EXPECT_EQ(d.window->size(), QSize(1325, 732));
    const QTabWidget *tab = d.window->ui->tab;
    // Qt reads a single "&" in a tab title as the mark of a shortcut letter and shows "&&" as one
    // plain ampersand. These two pages have an ampersand in their titles, so it has to be doubled
    // in the stored text.
    for (int i : {4, 6}) {
        const QString text = tab->tabText(i);
        EXPECT_TRUE(text.contains("&&")) << text.toStdString();
        // mnemonic() gives the Alt shortcut that Qt would derive from the text. An empty result
        // shows that the doubled ampersand is taken as a character and claims no key.
        EXPECT_TRUE(QKeySequence::mnemonic(text).isEmpty()) << "no shortcut from " << text.toStdString();
    }
}

// Checks what construction leaves behind in the window's state: 4 x 6 patch weights of 1, one FEC
// board, and "8x" chosen for the LSC gain. The window must be fresh, since changing any of these
// controls would change the values.
TEST(CalibrationForm, ConstructionCallsThreeSlotsOnly)
{
    DesignedWindow d;
    // "8x" selected after the connections; the combo items of the result views; the default
    // texts of the edits reach no slot.
    // The patch weights' cells, filled after the form's connections, report each cell as the CCM
    // page expects (it reads its weights so).
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 6; ++c)
            EXPECT_EQ(d.window->ccmPatchWeights.at<float>(r, c), 1.0f) << r << "," << c;
    // The first item of comboFecBoardNum is "1", and the board count has to agree with it without
    // any selection by the user.
    EXPECT_EQ(d.window->fec.boardCount, 1);
    EXPECT_EQ(d.window->ui->comboLSCMaxGain->currentText(), "8x");
}

// Tests both directions of the link on one window, slider to spin box and then back. The two
// cannot call each other endlessly, because setValue() emits valueChanged only when the value
// really changes: after 100 has reached the spin box, its answer to the slider finds 100 already
// there.
TEST(CalibrationForm, CorrectionLevelPairFollowsEachOther)
{
    DesignedWindow d;
    const Ui::CalibrationToolClass &ui = *d.window->ui;
    ui.sliderCorrectLevel->setValue(100);
    EXPECT_EQ(ui.spinCorrectLevel->value(), 100);
    ui.spinCorrectLevel->setValue(7);
    EXPECT_EQ(ui.sliderCorrectLevel->value(), 7);
}

// One row of the connection tables: how to fire the sender, and what follows.
struct ConnectionRow
{
    // Only a label for failure messages. It is not used to find the sender, which is why some rows
    // carry free text such as "SliderKnotPositions released". The lookup name is passed separately
    // to the helpers in `fire`.
    const char *sender;
    // Gets the bare window, as acting on the sender needs nothing else. `check` gets the whole
    // DesignedWindow because it also has to read the recorded prompts.
    std::function<void(CalibrationTool &)> fire;
    // May stay empty, in which case runRows fires the sender and compares nothing.
    std::function<void(DesignedWindow &)> check = nullptr; // what follows
};

// Looks a child up by name and type. The callers use the result at once, so the name must exist in
// the form and the type must be the widget's class or a base of it, such as QAbstractButton for a
// check box.
template <typename T>
T *child(CalibrationTool &w, const char *name)
{
    T *found = w.findChild<T *>(name);
    // The ASSERT macros can only be used in functions that return void, so a missing child is
    // recorded with EXPECT and the null pointer is still returned.
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// Returns an action that clicks the named button when the row runs. click() acts like the user: it
// toggles a check box, selects a radio button and does nothing on a disabled button. Only the
// pointer to the name is captured, so the name has to outlive the table, as string literals do.
std::function<void(CalibrationTool &)> click(const char *name)
{
    return [name](CalibrationTool &w) { child<QAbstractButton>(w, name)->click(); };
}
// Returns an action that makes the given index current and creates the items if the list is too
// short. The slots are driven by a change, so the index should differ from the current one:
// comboLSCMaxGain stands at 1 and is therefore set to 0.
std::function<void(CalibrationTool &)> selectItem(const char *name, int index)
{
    return [name, index](CalibrationTool &w) {
        QComboBox *combo = child<QComboBox>(w, name);
        // With an empty list and index 0 this runs once and adds "item0". Qt makes the first item
        // of an empty combo box current by itself, so the change is already signalled here and the
        // setCurrentIndex() below finds nothing left to do. Boxes filled by the form skip the
        // loop.
        while (combo->count() <= index)
            combo->addItem(QStringLiteral("item%1").arg(combo->count()));
        combo->setCurrentIndex(index);
    };
}
// Sets the text from code, which emits textChanged and also works on edits that are disabled, such
// as the white balance gains. Setting the text it already holds emits nothing, so each row uses a
// value other than the default: 120 for a saturation of 100, or 9 for 11 corners.
std::function<void(CalibrationTool &)> type(const char *name, const char *text)
{
    return [name, text](CalibrationTool &w) { child<QLineEdit>(w, name)->setText(text); };
}
// Fires the action itself, without opening its menu. Like a button, a disabled action does not
// react.
std::function<void(CalibrationTool &)> trigger(const char *name)
{
    return [name](CalibrationTool &w) { child<QAction>(w, name)->trigger(); };
}

// A built slot that stops at its first check: only these log lines, no box.
std::function<void(DesignedWindow &)> logs(const QStringList &lines)
{
    return [lines](DesignedWindow &d) {
        // File-open prompts are let through because some slots ask for files before they find that
        // they cannot go on. Any other kind of box fails the row.
        for (const QString &box : d.boxes())
            EXPECT_TRUE(box.startsWith("open-file")) << box.toStdString();
        // The complete log is compared, so an additional line fails just as a missing one does.
        EXPECT_EQ(logLines(*d.window), lines);
    };
}

// A page slot built: no box, this one log line.
std::function<void(DesignedWindow &)> logged(const QString &line)
{
    // Stricter than logs(): here even a file prompt is a failure, so the slot has to stop before
    // it asks for anything.
    return [line](DesignedWindow &d) {
        EXPECT_TRUE(d.boxes().isEmpty());
        EXPECT_EQ(logLines(*d.window), QStringList{line});
    };
}

// The ISP gain pairs of both pages after a step: both check boxes checked (and both spin boxes
// enabled), or both spin boxes at `value`.
std::function<void(DesignedWindow &)> ispGainPair(bool checkStep, double value)
{
    // Reads both pages in either mode, because the point is that changing one page carries over to
    // the other. In the check box mode `value` is not looked at.
    return [checkStep, value](DesignedWindow &d) {
        const Ui::CalibrationToolClass &ui = *d.window->ui;
        EXPECT_TRUE(d.boxes().isEmpty());
        // Checked boxes alone would not be enough, since the spin boxes start disabled and have to
        // be opened for input on both pages too.
        if (checkStep) {
            EXPECT_TRUE(ui.checkBnrIspGainEnable->isChecked());
            EXPECT_TRUE(ui.checkYnrIspGainEnable->isChecked());
            EXPECT_TRUE(ui.spinBnrIspGain->isEnabled());
            EXPECT_TRUE(ui.spinYnrIspGain->isEnabled());
        } else {
            EXPECT_EQ(ui.spinBnrIspGain->value(), value);
            EXPECT_EQ(ui.spinYnrIspGain->value(), value);
        }
    };
}

// For senders whose slot has nothing to report in this state, for example a combo box selection
// without loaded images. It requires that neither a prompt nor a log line appears.
std::function<void(DesignedWindow &)> silent()
{
    return [](DesignedWindow &d) {
        EXPECT_TRUE(d.boxes().isEmpty());
        EXPECT_TRUE(logLines(*d.window).isEmpty());
    };
}

// A right-button release: the non-modal menu with the two save actions.
std::function<void(DesignedWindow &)> saveMenu(const char *name)
{
    // The returned check runs after the signal has returned. That works because the menu does not
    // block: a modal one would hold up the emission until somebody closed it.
    return [name](DesignedWindow &d) {
        // Looked up by object name among the window's children, so each page's menu needs its own
        // name: "lscSaveMenu" and "ccmSaveMenu".
        QMenu *menu = d.window->findChild<QMenu *>(name);
        ASSERT_NE(menu, nullptr);
        QStringList texts;
        for (QAction *a : menu->actions())
            texts << a->text();
        EXPECT_EQ(texts, (QStringList{"Save Currect", "Save All"}));
        menu->close();
        // Deleted at once and not left to the window. Several rows look for the same menu name,
        // and findChild() could otherwise hand a later row the menu of an earlier one.
        delete menu;
        EXPECT_TRUE(logLines(*d.window).isEmpty());
    };
}

// Builds the table for the connections of the form. The rows share one window and run from top to
// bottom, so each starts from the state its predecessors left. No IQ file is loaded here, which is
// why most of the page buttons are expected to stop with a message.
std::vector<ConnectionRow> formConnections()
{
    return {
        {"btnSaveBLCResult", click("btnSaveBLCResult"), logs({"->INFO(BLC): Please load IQ file at first."})},
        {"btnLoadBLCRawFiles", click("btnLoadBLCRawFiles"),
         [](DesignedWindow &d) {
             // The third part is the directory offered at the start, which is the current
             // directory of the test process. It is computed here so the row does not depend on
             // where the test runs.
             EXPECT_EQ(d.boxes(), QStringList{"folder|Select a folder|" + QDir::currentPath()});
             EXPECT_EQ(logLines(*d.window), QStringList{"->INFO(BLC): Unselected folder!"});
         }},
        {"btnBLCCalirate", click("btnBLCCalirate"), logs({"INFO(BLC): Please import the raw files at first!"})},
        {"comboInputList", selectItem("comboInputList", 0), silent()},
        {"comboOutputList", selectItem("comboOutputList", 0), silent()},
        {"btnLoadCCMRawFiles", click("btnLoadCCMRawFiles"),
         [](DesignedWindow &d) {
             // The count comes first because the next line takes element 0. A failed ASSERT leaves
             // only this lambda, so the rows after it still run.
             ASSERT_EQ(d.files.prompts().shown().size(), 1);
             EXPECT_EQ(d.files.prompts().shown()[0].title, "Pick raw or vxraw picture");
             EXPECT_EQ(logLines(*d.window), QStringList{"->INFO(CCM): No load raw image."});
         }},
        {"comboCCMShowList", selectItem("comboCCMShowList", 0), silent()},
        {"btnCCMFindChart", click("btnCCMFindChart"), logs({"->INFO(CCM): Please load IQ file at first."})},
        {"btnCCMCalibrate", click("btnCCMCalibrate"),
         logs({"->Info(CCM): Color chart information does not exist."})},
        {"tableCCMPatchWeight",
         [](CalibrationTool &w) { w.ui->tableCCMPatchWeight->item(2, 5)->setText("0.5"); },
         [](DesignedWindow &d) { EXPECT_EQ(d.window->ccmPatchWeights.at<float>(2, 5), 0.5f); }},
        {"comboCCMResultList", selectItem("comboCCMResultList", 0), silent()},
        {"btnBNRCalibrate", click("btnBNRCalibrate"), logged("->INFO(GIC & Bayer NR): Please load IQ file at first.")},
        {"btnLoadYNRRawFiles", click("btnLoadYNRRawFiles"),
         logged("->INFO(YNR & MFNR): Please load IQ file at first.")},
        {"btnYNRCalibrate", click("btnYNRCalibrate"), logged("->INFO(YNR & MFNR): Raw files does not exist!")},
        {"editSaturation", type("editSaturation", "120"),
         [](DesignedWindow &d) { EXPECT_EQ(d.window->ccmSaturation, 120); }},
        {"actionLoad_IQ_File", trigger("actionLoad_IQ_File"),
         [](DesignedWindow &d) {
             // Cancelling has to end quietly: one prompt, one log line, and no further box that
             // reports an error.
             ASSERT_EQ(d.files.prompts().shown().size(), 1);
             EXPECT_EQ(d.files.prompts().shown()[0].kind, "open-file");
             EXPECT_EQ(d.files.prompts().shown()[0].title, "Pick an IQ File");
             EXPECT_EQ(logLines(*d.window), QStringList{"->INFO: No load iq xml."});
         }},
        {"actionSave_IQ_File", trigger("actionSave_IQ_File"),
         [](DesignedWindow &d) {
             EXPECT_TRUE(d.boxes().isEmpty());
             EXPECT_EQ(logLines(*d.window), QStringList{"->INFO: Please load IQ file at first."});
         }},
        {"actionSave_Html_File", trigger("actionSave_Html_File"),
         [](DesignedWindow &d) {
             // Only the first prompt is compared, and it asks for an item before anything else.
             // Others may follow without failing the row.
             ASSERT_FALSE(d.files.prompts().shown().isEmpty());
             EXPECT_EQ(d.files.prompts().shown()[0].kind, "item");
             EXPECT_EQ(d.files.prompts().shown()[0].text, "Scene Mode");
         }},
        {"btnSaveCCMResult", click("btnSaveCCMResult"), logs({"->INFO(CCM): Please load IQ file at first."})},
        {"btnSaveBNRResult", click("btnSaveBNRResult"),
         logged("->ERROR(GIC & Bayer NR): Please load IQ file at first.")},
        {"btnSaveYNRResult", click("btnSaveYNRResult"), logged("->INFO(YNR & MFNR): Please load IQ file at first.")},
        {"btnYNRCalculate", click("btnYNRCalculate"), logged("->INFO(YNR & MFNR): Raw files does not exist!")},
        // The simulator page's controls reach slots that do nothing (the window removes that page).
        {"tablePipelineControl",
         [](CalibrationTool &w) { emit w.ui->tablePipelineControl->cellClicked(3, 1); }, silent()},
        {"btnLoadSimulatorRawFile", click("btnLoadSimulatorRawFile"), silent()},
        {"btnSimulator",
         [](CalibrationTool &w) {
             // The form starts with this button disabled, and click() on a disabled button is
             // ignored. Without this line the row would expect silence and get it without ever
             // reaching the slot.
             w.ui->btnSimulator->setEnabled(true);
             w.ui->btnSimulator->click();
         },
         silent()},
        {"btnLSCCalibrate", click("btnLSCCalibrate"), logs({"->INFO(LSC): Please load IQ file at first."})},
        {"btnLoadLSCRawFiles", click("btnLoadLSCRawFiles"),
         [](DesignedWindow &d) {
             ASSERT_EQ(d.files.prompts().shown().size(), 1);
             EXPECT_EQ(d.files.prompts().shown()[0].title, "Pick raw or vxraw picture");
             EXPECT_EQ(logLines(*d.window), QStringList{"->INFO(LSC): No raw images loaded."});
         }},
        {"btnSaveLSCResult", click("btnSaveLSCResult"), logs({"->INFO(LSC): Please load IQ file at first."})},
        {"editVignetting", type("editVignetting", "80"),
         [](DesignedWindow &d) { EXPECT_EQ(d.window->lscVignetting, 80); }},
        {"comboLSCMaxGain", selectItem("comboLSCMaxGain", 0),
         [](DesignedWindow &d) { EXPECT_EQ(d.window->lscMaxGain, 4095); }},
        {"rBtnMedian", click("rBtnMedian"), [](DesignedWindow &d) { EXPECT_EQ(d.window->lscFilter, 1); }},
        {"rBtnGaussian", click("rBtnGaussian"), [](DesignedWindow &d) { EXPECT_EQ(d.window->lscFilter, 0); }},
        // The FEC & LDCH page's slots are built: their effects.
        {"editSquareSize", type("editSquareSize", "25"),
         [](DesignedWindow &d) { EXPECT_EQ(d.window->fec.squareSize, 25); }},
        {"btnFECLoadImages", click("btnFECLoadImages"),
         [](DesignedWindow &d) {
             // This page asks for a folder, unlike the CCM and LSC pages, which ask for picture
             // files.
             ASSERT_EQ(d.files.prompts().shown().size(), 1);
             EXPECT_EQ(d.files.prompts().shown()[0].kind, "folder");
             EXPECT_EQ(d.files.prompts().shown()[0].title, "Pick a folder");
             EXPECT_EQ(logLines(*d.window), QStringList{"->INFO(FEC & LDCH): Not picked folder!"});
         }},
        {"btnFECCalibrate", click("btnFECCalibrate"),
         [](DesignedWindow &d) {
             EXPECT_EQ(logLines(*d.window), QStringList{"->INFO(FEC & LDCH): Please load calibration images at first!"});
         }},
        {"btnFECSave", click("btnFECSave"),
         [](DesignedWindow &d) {
             EXPECT_EQ(logLines(*d.window), QStringList{"->INFO(FEC & LDCH): Please load IQ file at first."});
         }},
        {"editHorizontalNumber", type("editHorizontalNumber", "9"),
         [](DesignedWindow &d) { EXPECT_EQ(d.window->fec.horizontalNumber, 9); }},
        {"editVerticalNumber", type("editVerticalNumber", "6"),
         [](DesignedWindow &d) { EXPECT_EQ(d.window->fec.verticalNumber, 6); }},
        {"comboFECInputList",
         [](CalibrationTool &w) {
             // The path must be set before the selection, because the slot runs during it. The
             // file does not exist, so loading fails and the slot takes its error branch.
             w.fec.imagePaths = QStringList{"missing.png"};
             w.fec.imageNames = QStringList{"missing"};
             selectItem("comboFECInputList", 0)(w);
             // The made-up entry is taken out again once the slot has run, so that later rows see
             // the page as having no images.
             w.fec.imagePaths.clear();
             w.fec.imageNames.clear();
         },
         [](DesignedWindow &d) {
             EXPECT_EQ(logLines(*d.window), QStringList{"->ERROR(FEC): Calibration image error..."});
         }},
        {"comboFECDetectPointList",
         [](CalibrationTool &w) {
             // cv::imwrite does not create folders, it only fails, so the result folder has to
             // exist first.
             QDir().mkpath(w.fecResultDir);
             // The file is named after the item that selectItem adds to the empty list, "item0",
             // so that the selection finds a picture. The matrix has 4 rows and 6 columns.
             cv::imwrite((w.fecResultDir + "/item0.bmp").toStdString(), cv::Mat(4, 6, CV_8UC3, cv::Scalar(0, 0, 255)));
             selectItem("comboFECDetectPointList", 0)(w);
         },
         [](DesignedWindow &d) {
             // OpenCV gives rows before columns and QSize gives width before height, so the 4 x 6
             // matrix turns up as a size of 6 x 4.
             EXPECT_EQ(d.window->ui->showFECDetectPointImage->pixmap(Qt::ReturnByValue).size(), QSize(6, 4));
         }},
        {"btnPgmToRaw", click("btnPgmToRaw"), silent()},
        {"comboISPGamma",
         [](CalibrationTool &w) {
             // Marks the two ends of curve 2 with values that are easy to tell apart. When both
             // turn up in selectedGamma, the copy has reached from the first point to the last
             // one.
             w.gammaCurves[2][0] = 7.0f;
             w.gammaCurves[2][w.gammaPointCount - 1] = 4000.0f;
             // The box starts at index 0, so this is a real change and its slot runs. The marks
             // above have to be set by then.
             w.ui->comboISPGamma->setCurrentIndex(2);
         },
         [](DesignedWindow &d) {
             EXPECT_EQ(d.window->selectedGamma[0], 7.0f);
             EXPECT_EQ(d.window->selectedGamma[d.window->gammaPointCount - 1], 4000.0f);
         }},
        {"btnPackageToRaw", click("btnPackageToRaw"), silent()},
        {"spinCorrectLevel", [](CalibrationTool &w) { w.ui->spinCorrectLevel->setValue(40); },
         [](DesignedWindow &d) { EXPECT_EQ(d.window->ui->sliderCorrectLevel->value(), 40); }},
        {"sliderCorrectLevel", [](CalibrationTool &w) { w.ui->sliderCorrectLevel->setValue(41); },
         [](DesignedWindow &d) { EXPECT_EQ(d.window->ui->spinCorrectLevel->value(), 41); }},
        {"checkFecCorrectX", click("checkFecCorrectX"),
         [](DesignedWindow &d) { EXPECT_EQ(d.window->fec.correctX, 0); }},
        {"checkFecCorrectY", click("checkFecCorrectY"),
         [](DesignedWindow &d) { EXPECT_EQ(d.window->fec.correctY, 0); }},
        {"comboFecBoardNum", selectItem("comboFecBoardNum", 1),
         [](DesignedWindow &d) { EXPECT_EQ(d.window->fec.boardCount, 4); }},
        {"comboCcmTargetReference",
         [](CalibrationTool &w) {
             w.ui->comboCcmTargetReference->setCurrentIndex(1); // from code: no slot
             emit w.ui->comboCcmTargetReference->activated(1);  // the user's choice
         },
         [](DesignedWindow &d) {
             // "Customize..." opens the Lab reference editor, a window of its own
             QWidget *editor = nullptr;
             // Goes through all top-level windows of the application, since the editor is not
             // looked for among the window's children. If more than one carried this name, the
             // last would be taken.
             for (QWidget *w : QApplication::topLevelWidgets())
                 if (w->objectName() == "VXColorReference")
                     editor = w;
             ASSERT_NE(editor, nullptr);
             EXPECT_EQ(editor->windowTitle(), "VXISP2.x Vevuz     LAB Customization");
             // Closed here so that it does not stay open for the rows that follow.
             editor->close();
             EXPECT_TRUE(logLines(*d.window).isEmpty());
         }},
        {"checkYNRBayernrSwitch", [](CalibrationTool &w) { w.ui->checkYNRBayernrSwitch->setChecked(true); },
         [](DesignedWindow &d) {
             // The caption already reads "BayerNR ON" in the new form, although the box is
             // unchecked. It is therefore the step back to unchecked, with the caption changing to
             // "BayerNR OFF", that shows the slot at work.
             EXPECT_EQ(d.window->ui->checkYNRBayernrSwitch->text(), "BayerNR ON");
             d.window->ui->checkYNRBayernrSwitch->setChecked(false);
             EXPECT_EQ(d.window->ui->checkYNRBayernrSwitch->text(), "BayerNR OFF");
         }},
        {"editCCMWBRGain", type("editCCMWBRGain", "1.5"),
         [](DesignedWindow &d) { EXPECT_EQ(d.window->ccmWbGains[0], 1.5f); }},
        {"editCCMWBBGain", type("editCCMWBBGain", "2.25"),
         [](DesignedWindow &d) { EXPECT_EQ(d.window->ccmWbGains[2], 2.25f); }},
        {"checkCcmAutoWbGain", click("checkCcmAutoWbGain"),
         [](DesignedWindow &d) {
             // The box starts checked, so one click switches automatic gains off. Mode 1 goes with
             // manual entry, and both gain edits, which start disabled, must now accept input.
             EXPECT_EQ(d.window->ccmWbMode, 1);
             EXPECT_TRUE(d.window->ui->editCCMWBRGain->isEnabled());
             EXPECT_TRUE(d.window->ui->editCCMWBBGain->isEnabled());
         }},
        {"checkCcmAutoGain", click("checkCcmAutoGain"),
         [](DesignedWindow &d) {
             // This is again a box that starts checked: the click clears the flag and opens the
             // manual gain edit.
             EXPECT_FALSE(d.window->ccmAutoGain);
             EXPECT_TRUE(d.window->ui->editCcmAutoGain->isEnabled());
         }},
        {"editCcmAutoGain", type("editCcmAutoGain", "2.5"),
         [](DesignedWindow &d) { EXPECT_EQ(d.window->ccmDGain, 2.5f); }},
        {"btnLoadBNRRawFiles", click("btnLoadBNRRawFiles"),
         logged("->INFO(GIC & Bayer NR): Please load IQ file at first.")},
        {"actionEdit_Format", trigger("actionEdit_Format"),
         [](DesignedWindow &d) {
             ASSERT_EQ(d.files.prompts().shown().size(), 1);
             EXPECT_EQ(d.files.prompts().shown()[0].kind, "dialog");
             EXPECT_EQ(d.files.prompts().shown()[0].title, "Raw Format");
         }},
    };
}

// Fires each row's sender in turn on one window, from a clean trace, log and box list.
void runRows(const std::vector<ConnectionRow> &rows)
{
    // One window serves the whole table, so changes made by a row stay in force for the next ones.
    // Some rows need that: "t" is added to comboInputList by one row and removed by a later one.
    // Check the neighbours before moving or inserting a row.
    DesignedWindow d;
    for (const ConnectionRow &row : rows) {
        SCOPED_TRACE(row.sender);
        // Log and prompts are cleared before each row, so a check sees only what its own sender
        // caused. Controls, lists and calibration values are not reset.
        d.window->ui->DebugInfo->clear();
        d.files.prompts().clear();
        // Emissions within one thread run their slots directly, so the effects are there when this
        // call returns and can be checked without an event loop.
        row.fire(*d.window);
        if (row.check)
            row.check(d);
    }
}

// Runs the form's table and watches Qt's own messages at the same time. The rows show that
// connected slots react, and the captured messages show that no connection was refused.
TEST(CalibrationForm, FiftySevenConnections)
{
    const std::vector<ConnectionRow> rows = formConnections();
    // Pins the size of the table. A connection added to the form needs a new row and a new number
    // here.
    ASSERT_EQ(rows.size(), 57u);
    // Must exist before runRows, which builds the window. Qt reports a failed connection by signal
    // or slot name at the moment it is made, during construction, and only as a warning.
    iqtest::QtLogCapture qt;
    runRows(rows);
    // Qt's warnings for such failures begin with "QObject::connect". The captured lines are
    // printed so the broken signal or slot can be read from the test output.
    EXPECT_FALSE(qt.contains("QObject::connect")) << qt.lines().join('\n').toStdString();
}

// Covers connections that are not part of the form's table: check box pairs, preview menus, the
// AWB widget and the signals the window emits to itself. Signals are public functions in Qt 5 and
// later, so a row can emit them from outside. The row order matters here even more than in the
// first table.
TEST(CalibrationForm, TheWindowsOwnConnections)
{
    // Hands its argument back unchanged. Its only effect is to turn a lambda into a std::function,
    // which the other rows leave to the implicit conversion.
    auto emitting = [](std::function<void(CalibrationTool &)> f) { return f; };
    const std::vector<ConnectionRow> rows = {
        {"rBtnBlcForLinear", click("rBtnBlcForLinear"), silent()},
        {"rBtnBlcForHDR", click("rBtnBlcForHDR"), silent()},
        {"checkOTPCalibrate", click("checkOTPCalibrate"),
         [](DesignedWindow &d) {
             // The click first checks the box. As no OTP data is loaded, the slot logs that and
             // unchecks it again, so the box cannot claim a correction that is not there.
             EXPECT_EQ(logLines(*d.window), QStringList{"->INFO(LSC): No OTP Param loaded."});
             EXPECT_FALSE(d.window->ui->checkOTPCalibrate->isChecked());
         }},
        {"btnOTPSetting",
         [](CalibrationTool &w) {
             // The setting button is disabled until OTP data exists, so it has to be enabled by
             // hand for the click to arrive.
             w.ui->btnOTPSetting->setEnabled(true);
             w.ui->btnOTPSetting->click();
         },
         [](DesignedWindow &d) {
             ASSERT_EQ(d.files.prompts().shown().size(), 1);
             EXPECT_EQ(d.files.prompts().shown()[0].kind, "dialog");
         }},
        {"checkShowgrid", click("checkShowgrid"), silent()},
        {"checkNonlinear", click("checkNonlinear"),
         [](DesignedWindow &d) { EXPECT_TRUE(d.window->ui->spinKnotPositions->isEnabled()); }},
        {"SliderKnotPositions released",
         [](CalibrationTool &w) { emit w.ui->SliderKnotPositions->sliderReleased(); }, silent()},
        {"SliderKnotPositions value", [](CalibrationTool &w) { w.ui->SliderKnotPositions->setValue(50); },
         [](DesignedWindow &d) { EXPECT_EQ(d.window->ui->spinKnotPositions->value(), 50); }},
        {"spinKnotPositions", [](CalibrationTool &w) { emit w.ui->spinKnotPositions->editingFinished(); },
         silent()},
        // The AWB page is built: without an IQ file or files each button logs why it stops.
        {"btnLoadAWBRawFiles", click("btnLoadAWBRawFiles"), logs({"->ERROR(AWB): No load raw image."})},
        {"btnAWBCalibrate", click("btnAWBCalibrate"), logs({"->Info(AWB): Please load an IQ file at first."})},
        {"btnAWBDrawWpcFromIQ", click("btnAWBDrawWpcFromIQ"),
         logs({"->ERROR(AWB): Please load an IQ file first!"})},
        {"btnAWBFindChart", click("btnAWBFindChart"), logs({"->INFO(AWB): Please load IQ file at first."})},
        {"btnSaveAWBResult", click("btnSaveAWBResult"), logs({"->ERROR(AWB): Please load an IQ file first!"})},
        {"btnAWBRunSimulation", click("btnAWBRunSimulation"),
         logs({"->INFO(AWB): Please load IQ file at first."})},
        {"awbWidget log", [](CalibrationTool &w) { w.awbWidget->sendDebugInfo("->INFO(AWB): x"); },
         [](DesignedWindow &d) { EXPECT_EQ(logLines(*d.window), QStringList{"->INFO(AWB): x"}); }},
        {"checkAWBOTPCalibrate",
         [](CalibrationTool &w) { w.awbWidget->findChild<QCheckBox *>("checkAWBOTPCalibrate")->click(); },
         [](DesignedWindow &d) {
             // The same rule as on the LSC page, here kept by the AWB widget's own check box, with
             // the message still arriving in the window's log.
             EXPECT_EQ(logLines(*d.window), QStringList{"->INFO(AWB): No OTP Param loaded."});
             EXPECT_FALSE(d.window->awbWidget->isOtpChecked());
         }},
        {"btnOTPSetting of the AWB widget",
         [](CalibrationTool &w) {
             // Searched from the AWB widget and not from the window, because the LSC page has a
             // button with the same object name.
             auto *b = w.awbWidget->findChild<QPushButton *>("btnOTPSetting");
             b->setEnabled(true);
             b->click();
         },
         [](DesignedWindow &d) { ASSERT_EQ(d.files.prompts().shown().size(), 1);
             EXPECT_EQ(d.files.prompts().shown()[0].kind, "dialog");; }},
        {"checkCCMOTPCalibrate", click("checkCCMOTPCalibrate"),
         [](DesignedWindow &d) {
             // value(0) gives a default element when the list is empty, so a prompt that never
             // came shows up as a wrong title and does not read past the end.
             EXPECT_EQ(d.files.prompts().shown().value(0).title, "Pick OTP Param");
             EXPECT_EQ(logLines(*d.window), QStringList{"->INFO(CCM): No OTP Param loaded."});
             EXPECT_FALSE(d.window->ui->checkCCMOTPCalibrate->isChecked());
             // The LSC page has a check box of its own for OTP. A load that fails on the CCM page
             // must leave that one unchecked too.
             EXPECT_FALSE(d.window->ui->checkOTPCalibrate->isChecked());
             EXPECT_FALSE(d.window->ui->btnCCMOTPSetting->isEnabled());
         }},
        {"btnCCMOTPSetting",
         [](CalibrationTool &w) {
             w.ui->btnCCMOTPSetting->setEnabled(true);
             w.ui->btnCCMOTPSetting->click();
         },
         [](DesignedWindow &d) {
             ASSERT_EQ(d.files.prompts().shown().size(), 1);
             EXPECT_EQ(d.files.prompts().shown()[0].kind, "dialog");
         }},
        {"btnBNRFindRoi", click("btnBNRFindRoi"), logged("->Info(GIC & Bayer NR): Please load an IQ file at first.")},
        {"btnGicDetect", click("btnGicDetect"), logged("->Info(GIC & Bayer NR): Please load an IQ file at first.")},
        {"checkBnrIspGainEnable", click("checkBnrIspGainEnable"), ispGainPair(true, 1)},
        {"checkYnrIspGainEnable", click("checkYnrIspGainEnable"),
         [](DesignedWindow &d) {
             // The row above checked both: the twin's click unchecks both.
             const Ui::CalibrationToolClass &ui = *d.window->ui;
             EXPECT_FALSE(ui.checkBnrIspGainEnable->isChecked());
             EXPECT_FALSE(ui.checkYnrIspGainEnable->isChecked());
             EXPECT_FALSE(ui.spinBnrIspGain->isEnabled());
             EXPECT_FALSE(ui.spinYnrIspGain->isEnabled());
         }},
        {"spinBnrIspGain",
         [](CalibrationTool &w) {
             // The previous gain is a static member shared by both pages and decides where a new
             // value ends up. Setting it makes the row independent of earlier ones: coming from 1,
             // an entry of 2.5 is expected to end at 4 in both spin boxes.
             CalibrationTool::lastIspGain = 1;
             w.ui->spinBnrIspGain->setValue(2.5);
         },
         ispGainPair(false, 4)},
        {"spinYnrIspGain",
         [](CalibrationTool &w) {
             // The opposite direction: coming from 4, an entry of 3 is expected to end at 2. The
             // spin boxes are disabled at this point, but setValue() works on disabled widgets
             // too.
             CalibrationTool::lastIspGain = 4;
             w.ui->spinYnrIspGain->setValue(3);
         },
         ispGainPair(false, 2)},
        {"btnYNRFindRoi", click("btnYNRFindRoi"), logged("->INFO(YNR & MFNR): Please load an IQ file at first.")},
        {"showInputImage", [](CalibrationTool &w) { emit w.ui->showInputImage->signalReleaseMouseRightButton({3, 4}); },
         saveMenu("lscSaveMenu")},
        {"showOutputImage",
         [](CalibrationTool &w) { emit w.ui->showOutputImage->signalReleaseMouseRightButton({5, 6}); },
         saveMenu("lscSaveMenu")},
        {"showCCMImage", [](CalibrationTool &w) { emit w.ui->showCCMImage->signalReleaseMouseRightButton({7, 8}); },
         saveMenu("ccmSaveMenu")},
        {"showCCMResultImage",
         [](CalibrationTool &w) { emit w.ui->showCCMResultImage->signalReleaseMouseRightButton({1, 2}); },
         saveMenu("ccmSaveMenu")},
        {"showCCMResultError",
         [](CalibrationTool &w) { emit w.ui->showCCMResultError->signalReleaseMouseRightButton({9, 9}); },
         saveMenu("ccmSaveMenu")},
        {"checkYnrUseManualAwbGain", click("checkYnrUseManualAwbGain"),
         [](DesignedWindow &d) {
             EXPECT_TRUE(d.window->ui->spinYnrManualRGain->isEnabled());
             EXPECT_TRUE(d.window->ui->spinYnrManualBGain->isEnabled());
             // The second click tests the way back within the same row and leaves the box
             // unchecked, as it started.
             d.window->ui->checkYnrUseManualAwbGain->click();
             EXPECT_FALSE(d.window->ui->spinYnrManualRGain->isEnabled());
             EXPECT_FALSE(d.window->ui->spinYnrManualBGain->isEnabled());
         }},
        // The window's signals.
        {"signalEditOptions", emitting([](CalibrationTool &w) { emit w.signalEditOptions(); }),
         [](DesignedWindow &d) { EXPECT_EQ(d.files.prompts().shown().value(0).title, "Raw Format"); }},
        {"signalSetTableData", [](CalibrationTool &w) { emit w.signalSetTableData("100", "a"); },
         [](DesignedWindow &d) {
             // The table starts without rows, so a count of one shows that the signal appended a
             // row. The count has to be right before item(0, 2) is used, as a missing cell gives a
             // null pointer.
             ASSERT_EQ(d.window->ui->tableBLCData->rowCount(), 1);
             EXPECT_EQ(d.window->ui->tableBLCData->item(0, 2)->text(), "a");
         }},
        {"signalShowBLCCurve", [](CalibrationTool &w) { emit w.signalShowBLCCurve(); }, silent()},
        {"signalSetLscTable", [](CalibrationTool &w) { emit w.signalSetLscTable("t"); },
         [](DesignedWindow &d) {
             // For the single-argument table signals the text is expected in column 1, not in
             // column 0.
             ASSERT_EQ(d.window->ui->tableLSCData->rowCount(), 1);
             EXPECT_EQ(d.window->ui->tableLSCData->item(0, 1)->text(), "t");
         }},
        {"signalSetLscComboInputList", [](CalibrationTool &w) { emit w.signalSetLscComboInputList("t"); },
         [](DesignedWindow &d) { EXPECT_NE(d.window->ui->comboInputList->findText("t"), -1); }},
        {"signalSetLscComboOutputList", [](CalibrationTool &w) { emit w.signalSetLscComboOutputList("t"); },
         [](DesignedWindow &d) { EXPECT_NE(d.window->ui->comboOutputList->findText("t"), -1); }},
        {"signalUpdateLscComboInputList", 
         [](CalibrationTool &w) { emit w.signalUpdateLscComboInputList(w.ui->comboInputList->findText("t")); },
         [](DesignedWindow &d) { EXPECT_EQ(d.window->ui->comboInputList->findText("t"), -1); }},
        {"signalClearLscComboOutputList", [](CalibrationTool &w) { emit w.signalClearLscComboOutputList(); },
         [](DesignedWindow &d) { EXPECT_EQ(d.window->ui->comboOutputList->count(), 0); }},
        {"signalSetAwbTable", [](CalibrationTool &w) { emit w.signalSetAwbTable("t"); },
         [](DesignedWindow &d) {
             ASSERT_EQ(d.window->ui->tableAwbRawFileList->rowCount(), 1);
             EXPECT_EQ(d.window->ui->tableAwbRawFileList->item(0, 1)->text(), "t");
         }},
        {"signalSetAwbSaveEnable", [](CalibrationTool &w) { emit w.signalSetAwbSaveEnable(false); },
         [](DesignedWindow &d) { EXPECT_FALSE(d.window->ui->btnSaveAWBResult->isEnabled()); }},
        {"signalSetAwbCalibrateEnable", [](CalibrationTool &w) { emit w.signalSetAwbCalibrateEnable(false); },
         [](DesignedWindow &d) { EXPECT_FALSE(d.window->ui->btnAWBCalibrate->isEnabled()); }},
        {"signalSetAwbDrawWpcFromIQEnable", [](CalibrationTool &w) { emit w.signalSetAwbDrawWpcFromIQEnable(false); },
         [](DesignedWindow &d) { EXPECT_FALSE(d.window->ui->btnAWBDrawWpcFromIQ->isEnabled()); }},
        {"signalInitAwbValue", [](CalibrationTool &w) { emit w.signalInitAwbValue(2, {"A", "D65"}); },
         [](DesignedWindow &d) {
             // Count and names are passed separately in the signal, and both have to arrive in the
             // widget's state unchanged and in order.
             EXPECT_EQ(d.window->awbWidget->state.shownLightCount, 2);
             EXPECT_EQ(d.window->awbWidget->state.shownLightNames, (std::vector<std::string>{"A", "D65"}));
         }},
        {"signalSetCcmTable", [](CalibrationTool &w) { emit w.signalSetCcmTable("t"); },
         [](DesignedWindow &d) {
             ASSERT_EQ(d.window->ui->tableCCMData->rowCount(), 1);
             EXPECT_EQ(d.window->ui->tableCCMData->item(0, 1)->text(), "t");
         }},
        {"signalSetCcmComboShowList", [](CalibrationTool &w) { emit w.signalSetCcmComboShowList("t"); },
         [](DesignedWindow &d) { EXPECT_EQ(d.window->ui->comboCCMShowList->itemText(0), "t"); }},
        {"signalUpdateCcmComboShowList", [](CalibrationTool &w) { emit w.signalUpdateCcmComboShowList(0); },
         [](DesignedWindow &d) { EXPECT_EQ(d.window->ui->comboCCMShowList->count(), 0); }},
        {"signalSetCcmComboResultList", [](CalibrationTool &w) { emit w.signalSetCcmComboResultList("t"); },
         [](DesignedWindow &d) { EXPECT_EQ(d.window->ui->comboCCMResultList->itemText(0), "t"); }},
        {"signalSetCcmDoubleTable", [](CalibrationTool &w) { emit w.signalSetCcmDoubleTable(3); }, silent()},
        {"signalClearCcmComboResultList", [](CalibrationTool &w) { emit w.signalClearCcmComboResultList(); },
         [](DesignedWindow &d) { EXPECT_EQ(d.window->ui->comboCCMResultList->count(), 0); }},
        {"signalSetCcmSaveEnable", [](CalibrationTool &w) { emit w.signalSetCcmSaveEnable(false); },
         [](DesignedWindow &d) { EXPECT_FALSE(d.window->ui->btnSaveCCMResult->isEnabled()); }},
        {"signalSetBayerEnable", [](CalibrationTool &w) { emit w.signalSetBayerEnable(false); },
         [](DesignedWindow &d) {
             // One signal drives five buttons together, so all of them are checked to be disabled
             // and, after the second emission, enabled again. That also leaves the page usable for
             // later rows.
             const Ui::CalibrationToolClass &ui = *d.window->ui;
             for (const QPushButton *b : {ui.btnLoadBNRRawFiles, ui.btnBNRFindRoi, ui.btnGicDetect,
                                          ui.btnBNRCalibrate, ui.btnSaveBNRResult})
                 EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
             emit d.window->signalSetBayerEnable(true);
             for (const QPushButton *b : {ui.btnLoadBNRRawFiles, ui.btnBNRFindRoi, ui.btnGicDetect,
                                          ui.btnBNRCalibrate, ui.btnSaveBNRResult})
                 EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
         }},
        {"signalSetBayerNRTable", [](CalibrationTool &w) { emit w.signalSetBayerNRTable("200", "b"); },
         [](DesignedWindow &d) {
             const QTableWidget *t = d.window->ui->tableBayerNRData;
             ASSERT_EQ(t->rowCount(), 1);
             // The first argument goes to column 1 and the second to column 2, so swapped
             // arguments would be noticed.
             EXPECT_EQ(t->item(0, 1)->text(), "200");
             EXPECT_EQ(t->item(0, 2)->text(), "b");
         }},
        {"signalShowBayerNoiseSigmaCurve", [](CalibrationTool &w) { emit w.signalShowBayerNoiseSigmaCurve(); },
         [](DesignedWindow &d) {
             EXPECT_TRUE(d.window->ui->widgetBnrCurve->chart()->series().isEmpty()) << "no ISOs, no curves";
             EXPECT_TRUE(logLines(*d.window).isEmpty());
         }},
        {"signalSetYNRTable", [](CalibrationTool &w) { emit w.signalSetYNRTable("400", "c"); },
         [](DesignedWindow &d) {
             const QTableWidget *t = d.window->ui->tableYNRData;
             ASSERT_EQ(t->rowCount(), 1);
             EXPECT_EQ(t->item(0, 1)->text(), "400");
             EXPECT_EQ(t->item(0, 2)->text(), "c");
         }},
        {"signalSetYNRCalibrateEnable",
         [](CalibrationTool &w) {
             // The button is enabled in the new form. Disabling it first makes sure that the
             // signal is what enables it.
             w.ui->btnYNRCalibrate->setEnabled(false);
             emit w.signalSetYNRCalibrateEnable(true);
         },
         [](DesignedWindow &d) { EXPECT_TRUE(d.window->ui->btnYNRCalibrate->isEnabled()); }},
        {"signalShowYMNoiseSigmaCurve", [](CalibrationTool &w) { emit w.signalShowYMNoiseSigmaCurve(); },
         [](DesignedWindow &d) {
             EXPECT_TRUE(d.window->ui->widgetYCurve->chart()->series().isEmpty()) << "no ISOs, no curves";
             EXPECT_TRUE(logLines(*d.window).isEmpty());
         }},
        {"signalSetFecComboInputList",
         [](CalibrationTool &w) {
             // The signal carries no arguments and the list is filled from these names, so they
             // have to be set before it is emitted. They are cleared afterwards, while the two
             // items stay in the combo box.
             w.fec.imageNames = QStringList{"a", "b"};
             emit w.signalSetFecComboInputList();
             w.fec.imageNames.clear();
         },
         [](DesignedWindow &d) { EXPECT_EQ(d.window->ui->comboFECInputList->count(), 2); }},
        {"signalSetFecImageDataTable", [](CalibrationTool &w) { emit w.signalSetFecImageDataTable("f"); },
         [](DesignedWindow &d) {
             ASSERT_EQ(d.window->ui->tableFECData->rowCount(), 1);
             EXPECT_EQ(d.window->ui->tableFECData->item(0, 1)->text(), "f");
         }},
        {"signalUpdateFecComboImputList",
         [](CalibrationTool &w) {
             // The box still holds "a" and "b" from the earlier row, so three more make five. The
             // emission has to bring that down to four.
             w.ui->comboFECInputList->addItems({"c", "d", "e"});
             emit w.signalUpdateFecComboImputList(4);
         },
         [](DesignedWindow &d) { EXPECT_EQ(d.window->ui->comboFECInputList->count(), 4); }},
        {"signalSetFecComboDetectList", [](CalibrationTool &w) { emit w.signalSetFecComboDetectList("f"); },
         [](DesignedWindow &d) { EXPECT_NE(d.window->ui->comboFECDetectPointList->findText("f"), -1); }},
        {"signalSetFecButtonEnable",
         [](CalibrationTool &w) {
             // Enabled from the start like the YNR button, so it is switched off first to make the
             // signal's effect visible.
             w.ui->btnFECSave->setEnabled(false);
             emit w.signalSetFecButtonEnable(true);
         },
         [](DesignedWindow &d) { EXPECT_TRUE(d.window->ui->btnFECSave->isEnabled()); }},
    };
    // Created before runRows builds the window, so that warnings from connections made during
    // construction are caught as well.
    iqtest::QtLogCapture qt;
    runRows(rows);
    EXPECT_FALSE(qt.contains("QObject::connect")) << qt.lines().join('\n').toStdString();
}

// Emits the window's grid signal and looks for the result in the painted label. It passes only if
// the coordinates get from the signal to the preview's own drawing.
TEST(CalibrationForm, GridSignalReachesTheInputPreviewDirectly)
{
    DesignedWindow d;
    PreviewLabel *label = d.window->ui->showInputImage;
    // 160 x 90 is one twelfth of the 1920 x 1080 image named in the signal, in both directions, so
    // the grid is scaled down evenly.
    label->resize(160, 90);
    int x[17];
    int y[17];
    for (int i = 0; i < 17; ++i) {
        // 17 lines at steps of 119 and 67 reach 16 * 119 = 1904 and 16 * 67 = 1072, so every
        // coordinate lies inside the image.
        x[i] = i * 119;
        y[i] = i * 67;
    }
    emit d.window->signalupdateShowgrid(true, 1920, 1080, x, y);
    QImage image(label->size(), QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so it is filled first. White also makes sure that red
    // can only come from the drawing.
    image.fill(Qt::white);
    // Paints the label straight into the image, so the window does not have to be shown on a
    // screen.
    label->render(&image);
    // The first vertical line is at x = 0, which stays 0 at any scale. Row 45 is half of the
    // label's height, well away from the top and bottom edges.
    EXPECT_EQ(image.pixel(0, 45), qRgb(255, 0, 0)) << "the first vertical line";
}

} // namespace
