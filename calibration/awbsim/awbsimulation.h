#pragma once
// AwbSimulation: the AWB simulation window as the calibration window's AWB page uses it. For now a
// stand-in: an empty top-level window that keeps what the page hands it (copies of the records,
// the LSC map, CCM and gamma, RAW options, OTP gains) and the paths it was asked to open, so the
// page's wiring can be checked. GUI thread only; the caller sets delete-on-close and shows it.

#include "calibration/core/framerecords.h"

#include "calib/awbrecords.h"
#include "calib/calibrecords.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QWidget>

#include <opencv2/core.hpp>

#include <cstdint>

class AwbSimulation : public QWidget
{
    Q_OBJECT
public:
    explicit AwbSimulation(int platformIndex, QWidget *parent = nullptr);
    ~AwbSimulation() override;

    void setRawOptions(int width, int height, int bits, int bayer);
    void setAwbParamV21(AwbCalibDataV21 calib, int blackLevels[4]);
    void setAwbParamV32(AwbCalibDataV32 calib, BlcCalibData blc);
    void setLscParams(QMap<QString, LscGainTables> tables, int sectorX[16], int sectorY[16]);
    void setCcmAndGamma(QMap<QString, cv::Mat> matrices, const float *gamma, int count);
    void setOtpAwbGain(bool on, float rRatio, float grRatio, float bRatio);

    // What the setters and the slot received, oldest first ("setRawOptions(1920,1080,10,0)" ...).
    QStringList calls;
    int platformIndex;
    int rawOptions[4] = {};
    AwbCalibDataV21 calibV21{};
    AwbCalibDataV32 calibV32{};
    BlcCalibData blcV32{};
    int blackLevels[4] = {};
    QMap<QString, LscGainTables> lscTables;
    int sectorX[16] = {};
    int sectorY[16] = {};
    QMap<QString, cv::Mat> ccmMatrices;
    QVector<float> gamma;
    bool otpOn = false;
    float otpRatios[3] = {1.0f, 1.0f, 1.0f};

signals:
    void signalAwbMappingPos(uint8_t u, uint8_t v, int x, int y);
    void signalAwbMappingPosV32(float u, float v, int x, int y);
    void signalSendDebugInfo(QString debugInfo);
    void signalGetAWBOnlineImage();

public slots:
    void slotOpenAWBOnlineImage(QString filepath);
};
