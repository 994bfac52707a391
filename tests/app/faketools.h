#pragma once
// Stand-ins of the tool windows: each records what its factory was given.

#include "launchrecords.h"

#include <QStringList>
#include <QVariant>
#include <QWidget>

class IQGroupFilter;
class QTcpSocket;

class FakeToolWindow : public QWidget
{
    Q_OBJECT
public:
    explicit FakeToolWindow(QWidget *parent = nullptr) : QWidget(parent) {}
    QVariantMap arguments;
};

// The calibration tool's signal and slot.
class FakeCalibrationTool : public FakeToolWindow
{
    Q_OBJECT
public:
    QStringList openedImages;

signals:
    void signalGetAWBOnlineImage();

public slots:
    void slotOpenAWBOnlineImage(QString filepath) { openedImages << filepath; }
};
