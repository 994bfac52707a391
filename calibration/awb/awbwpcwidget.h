#pragma once
// AwbWpcWidget: the AWB white-point editor embedded in the calibration window's AWB page. This is
// its stand-in until the editor itself is built: the constructor, the calls and slots the window
// uses, the OTP controls of its form, and the two AWB calibration records the window's IQ load
// fills. GUI thread only.

#include "calib/awbrecords.h"

#include <QString>
#include <QStringList>
#include <QWidget>

namespace Ui {
class AwbWpcWidget;
}

class AwbWpcWidget : public QWidget
{
    Q_OBJECT
public:
    explicit AwbWpcWidget(int platformIndex, QWidget *parent = nullptr);
    ~AwbWpcWidget() override;

    // (Re)creates the white-point-condition charts; the stand-in has none.
    void initWpcCharts();
    // Hides or shows the group "Online Tuning".
    void setTuningGroupHidden(bool hidden);
    bool isOtpChecked() const;
    // Programmatic: no clicked() is emitted.
    void setOtpChecked(bool on);
    void setOtpEnabled(bool on);
    void sendDebugInfo(const QString &line);

    Ui::AwbWpcWidget *ui;
    int platformIndex;
    AwbCalibDataV21 calibV21 = {}; // platforms 0 and 1
    AwbCalibDataV32 calibV32 = {}; // platforms 2 to 4
    // What slotInitAwbValue last received.
    QStringList shownLightNames;
    int shownLightCount = 0;

signals:
    void signalSendDebugInfo(QString line);

public slots:
    void slotInitAwbValue(int lightnum, QStringList lightinfo);
    void slotUpdateAwbYuvDisThd();
};
