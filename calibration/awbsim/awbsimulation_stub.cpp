/*
 * Keeps the window's calls working without computing a picture: the window shows one line of text,
 * and each setter copies its arguments into members and appends a line of text to calls. The
 * members hold only the latest values, while calls keeps the whole sequence in order. No setter
 * depends on another, so their order is free.
 */
#include "awbsimulation.h"

#include <QLabel>
#include <QVBoxLayout>

AwbSimulation::AwbSimulation(int platform, QWidget *parent) : QWidget(parent), platformIndex(platform)
{
    setObjectName(QStringLiteral("AwbSimulation"));
    setWindowTitle(QStringLiteral("AWB Simulation"));
    // The layout and the label both get this window as parent, so Qt deletes them with it.
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("The AWB simulation is not built yet."), this));
}

AwbSimulation::~AwbSimulation() = default;

void AwbSimulation::setRawOptions(int width, int height, int bits, int bayer)
{
    rawOptions[0] = width;
    rawOptions[1] = height;
    rawOptions[2] = bits;
    rawOptions[3] = bayer;
    calls << QStringLiteral("setRawOptions(%1,%2,%3,%4)").arg(width).arg(height).arg(bits).arg(bayer);
}

void AwbSimulation::setAwbParamV21(AwbCalibDataV21 calib, int levels[4])
{
    calibV21 = calib;
    // The array parameter is only a pointer, so the caller must supply four readable values.
    std::copy(levels, levels + 4, blackLevels);
    calls << QStringLiteral("setAwbParamV21(%1,%2,%3,%4,%5)")
                 .arg(calib.lightSourceNum)
                 .arg(levels[0])
                 .arg(levels[1])
                 .arg(levels[2])
                 .arg(levels[3]);
}

void AwbSimulation::setAwbParamV32(AwbCalibDataV32 calib, BlcCalibData blc)
{
    calibV32 = calib;
    blcV32 = blc;
    calls << QStringLiteral("setAwbParamV32(%1)").arg(calib.lightSourceNum);
}

void AwbSimulation::setLscParams(QMap<QString, LscGainTables> tables, int x[16], int y[16])
{
    lscTables = tables;
    std::copy(x, x + 16, sectorX);
    std::copy(y, y + 16, sectorY);
    // QMap returns its keys in ascending order, so the text doesn't depend on the order of
    // insertion.
    calls << QStringLiteral("setLscParams(%1)").arg(QStringList(tables.keys()).join(QLatin1Char('|')));
}

void AwbSimulation::setCcmAndGamma(QMap<QString, cv::Mat> matrices, const float *points, int count)
{
    ccmMatrices = matrices;
    // Without the clear, a second call would append its points to the earlier curve. A count of
    // zero leaves the curve empty and points unread.
    gamma.clear();
    for (int i = 0; i < count; ++i)
        gamma << points[i];
    calls << QStringLiteral("setCcmAndGamma(%1,%2)").arg(QStringList(matrices.keys()).join(QLatin1Char('|'))).arg(count);
}

void AwbSimulation::setOtpAwbGain(bool on, float rRatio, float grRatio, float bRatio)
{
    otpOn = on;
    otpRatios[0] = rRatio;
    otpRatios[1] = grRatio;
    otpRatios[2] = bRatio;
    calls << QStringLiteral("setOtpAwbGain(%1,%2,%3,%4)")
                 .arg(on ? QStringLiteral("true") : QStringLiteral("false"))
                 .arg(double(rRatio))
                 .arg(double(grRatio))
                 .arg(double(bRatio));
}

void AwbSimulation::slotOpenAWBOnlineImage(QString filepath) { calls << QStringLiteral("open(%1)").arg(filepath); }
