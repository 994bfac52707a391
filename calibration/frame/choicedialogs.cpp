/*
 * Runs three small dialogs that share one pattern: the constructor builds the form, fills the
 * widgets and then connects them, and the OK slot ends the dialog with accept(). The LSC and OTP
 * dialogs keep their answer in a member, while the ISO dialog reads its combo box on request.
 * Those members can change before OK is pressed, through a list change or the window rule, so
 * their values count only after acceptance.
 */
#include "choicedialogs.h"

#include "ui_dialogisoselection.h"
#include "ui_dialoglscselection.h"
#include "ui_dialogotpparamsetting.h"

#include <algorithm>

// ---------------------------------------------------------------- LSC parameter selection

DialogLscSelection::DialogLscSelection(QList<QString> names, QString lightName, QWidget *parent)
    : QDialog(parent), ui(new Ui::DialogLscSelection)
{
    ui->setupUi(this);
    setWindowTitle(QStringLiteral("LSC Parameter Selection"));
    ui->comboBox->addItems(names);
    // Done before the connect below, so this preselection does not reach lsc_param_list_changed.
    // On an empty list the index stays -1.
    ui->comboBox->setCurrentIndex(0);
    selectedIndex = -1;
    ui->editCurrentLightName->setText(lightName);
    connect(ui->comboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &DialogLscSelection::lsc_param_list_changed);
    connect(ui->btnOK, &QPushButton::clicked, this, &DialogLscSelection::ok_on_clicked);
    connect(ui->btnBypass, &QPushButton::clicked, this, &DialogLscSelection::bypass_on_clicked);
}

// The form object is a plain pointer owned by the dialog; the widgets it points to are children of
// the dialog and go with it.
DialogLscSelection::~DialogLscSelection() { delete ui; }

void DialogLscSelection::ok_on_clicked()
{
    // Read again here because OK may be pressed without touching the list: row 0 is then shown
    // while selectedIndex is still -1.
    selectedIndex = ui->comboBox->currentIndex();
    accept();
}

void DialogLscSelection::bypass_on_clicked()
{
    // Discards a position that an earlier list change may have stored.
    selectedIndex = -1;
    accept();
}

void DialogLscSelection::lsc_param_list_changed(int index) { selectedIndex = index; }

// ---------------------------------------------------------------- OTP geometry

DialogOtpParamSetting::DialogOtpParamSetting(const OtpSensorGeometry *geometry, QWidget *parent)
    : QDialog(parent), ui(new Ui::DialogOtpParamSettingClass)
{
    ui->setupUi(this);
    // With a null geometry the record stays zero-initialised, so both crop ranges start as 0 to 0.
    if (geometry)
        working = *geometry;
    ui->checkBinning->setChecked(working.binning != 0);
    ui->checkCenterCut->setChecked(working.centerCut != 0);
    ui->spinCropleft->setEnabled(working.centerCut == 0);
    ui->spinCroptop->setEnabled(working.centerCut == 0);
    ui->spinFullwidth->setValue(working.fullWidth);
    ui->spinFullheight->setValue(working.fullHeight);
    // The ranges must come before the values, because a spin box clamps a value to its current
    // range: with Qt's default maximum of 99, a crop of 240 would end up as 99.
    ui->spinCropleft->setRange(0, working.maxCropLeft);
    ui->spinCroptop->setRange(0, working.maxCropTop);
    ui->spinCropleft->setValue(working.cropLeft);
    ui->spinCroptop->setValue(working.cropTop);
    // Connected after filling, so loading the stored record does not trigger the window rule and
    // overwrite its crops.
    connect(ui->checkBinning, &QCheckBox::clicked, this, &DialogOtpParamSetting::slot_checkBinning_checked);
    connect(ui->checkCenterCut, &QCheckBox::clicked, this, &DialogOtpParamSetting::slot_checkCenterCut_checked);
    connect(ui->spinFullwidth, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &DialogOtpParamSetting::slot_spinFullsize_valueChanged);
    connect(ui->spinFullheight, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &DialogOtpParamSetting::slot_spinFullsize_valueChanged);
    connect(ui->btnOK, &QPushButton::clicked, this, &DialogOtpParamSetting::slot_btnOK_on_clicked);
}

DialogOtpParamSetting::~DialogOtpParamSetting() { delete ui; }

void DialogOtpParamSetting::slot_checkBinning_checked() { apply_window_rule(); }

void DialogOtpParamSetting::slot_checkCenterCut_checked()
{
    const bool manual = !ui->checkCenterCut->isChecked();
    ui->spinCropleft->setEnabled(manual);
    ui->spinCroptop->setEnabled(manual);
    apply_window_rule();
}

void DialogOtpParamSetting::slot_spinFullsize_valueChanged(int) { apply_window_rule(); }

// Works from what the widgets show now, with the image size taken from the record. Example: full
// width 4000 with binning becomes 2000; an image width of 1920 then allows a left crop of 0 to 80,
// and a centre cut sets 1000 - 960 = 40.
void DialogOtpParamSetting::apply_window_rule()
{
    int fullWidth = ui->spinFullwidth->value();
    int fullHeight = ui->spinFullheight->value();
    // Both crops are read before setRange, which would clamp them and hide that they were out of
    // range.
    int left = ui->spinCropleft->value();
    int top = ui->spinCroptop->value();
    const int imageWidth = working.imageWidth;
    const int imageHeight = working.imageHeight;
    if (ui->checkBinning->isChecked()) {
        fullWidth /= 2;
        fullHeight /= 2;
    }
    // An image larger than the frame would give a negative limit; the floor of 0 pins the crop to
    // 0 instead.
    const int maxLeft = std::max(fullWidth - imageWidth, 0);
    const int maxTop = std::max(fullHeight - imageHeight, 0);
    ui->spinCropleft->setRange(0, maxLeft);
    ui->spinCroptop->setRange(0, maxTop);
    if (ui->checkCenterCut->isChecked()) {
        left = std::max(fullWidth / 2 - imageWidth / 2, 0);
        top = std::max(fullHeight / 2 - imageHeight / 2, 0);
    } else if (left > maxLeft || top > maxTop) {
        left = 0;
        top = 0;
    }
    ui->spinCropleft->setValue(left);
    ui->spinCroptop->setValue(top);
    // Stored at once and not on OK, so the accepted record carries limits that fit its crops and
    // the next opening can set its ranges from them.
    working.maxCropLeft = uint16_t(maxLeft);
    working.maxCropTop = uint16_t(maxTop);
}

void DialogOtpParamSetting::slot_btnOK_on_clicked()
{
    working.binning = ui->checkBinning->isChecked() ? 1 : 0;
    working.centerCut = ui->checkCenterCut->isChecked() ? 1 : 0;
    working.fullWidth = uint16_t(ui->spinFullwidth->value());
    working.fullHeight = uint16_t(ui->spinFullheight->value());
    working.cropLeft = uint16_t(ui->spinCropleft->value());
    working.cropTop = uint16_t(ui->spinCroptop->value());
    accept();
}

// ---------------------------------------------------------------- ISO selection

DialogISOSelection::DialogISOSelection(int maxIso, int lowerIso, int upperIso, QWidget *parent)
    : QDialog(parent), ui(new Ui::DialogISOSelection)
{
    ui->setupUi(this);
    // The lower step is added first, because callers get the position in the list as the answer.
    ui->comboIsoSelection->addItem(QString::number(lowerIso), 0);
    ui->comboIsoSelection->addItem(QString::number(upperIso), 1);
    ui->comboIsoSelection->setCurrentIndex(0);
    ui->label->setText(QStringLiteral("Please select a location for the maximum ISO(") + QString::number(maxIso) +
                       QStringLiteral(") to cover:"));
    connect(ui->btnOK, &QPushButton::clicked, this, &DialogISOSelection::ok_on_clicked);
}

DialogISOSelection::~DialogISOSelection() { delete ui; }

int DialogISOSelection::current_index() const { return ui->comboIsoSelection->currentIndex(); }

void DialogISOSelection::ok_on_clicked() { accept(); }
