#include "awbwpcwidget.h"

#include "ui_awbwpcwidget.h"

AwbWpcWidget::AwbWpcWidget(int platform, QWidget *parent)
    : QWidget(parent), ui(new Ui::AwbWpcWidget), platformIndex(platform)
{
    ui->setupUi(this);
}

AwbWpcWidget::~AwbWpcWidget() { delete ui; }

void AwbWpcWidget::initWpcCharts() {}

void AwbWpcWidget::setTuningGroupHidden(bool hidden) { ui->groupBoxAwbTuning->setHidden(hidden); }

bool AwbWpcWidget::isOtpChecked() const { return ui->checkAWBOTPCalibrate->isChecked(); }

void AwbWpcWidget::setOtpChecked(bool on) { ui->checkAWBOTPCalibrate->setChecked(on); }

void AwbWpcWidget::setOtpEnabled(bool on) { ui->btnOTPSetting->setEnabled(on); }

void AwbWpcWidget::sendDebugInfo(const QString &line) { emit signalSendDebugInfo(line); }

void AwbWpcWidget::slotInitAwbValue(int lightnum, QStringList lightinfo)
{
    shownLightCount = lightnum;
    shownLightNames = lightinfo;
}

void AwbWpcWidget::slotUpdateAwbYuvDisThd() {}
