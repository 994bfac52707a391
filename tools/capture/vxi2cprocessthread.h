#pragma once
// The I2C register tool's worker: one run is one connection to the board's tool port, the check
// of its transfer program and one read or write command.
//
// Ownership: made and deleted by its window (no parent). The window writes the members only
// while the thread is idle; its destructor sets the stop token and waits, so a closing window
// ends a run within one wait slice and no signal of the run reaches it after.

#include "boardexchange.h"

#include <QByteArray>
#include <QString>
#include <QThread>

class VXI2CProcessThread : public QThread
{
    Q_OBJECT
public:
    enum WorkingMode { WORKING_MODE_CHECK = 0, WORKING_MODE_READ = 1, WORKING_MODE_WRITE = 2 };

    VXI2CProcessThread();
    ~VXI2CProcessThread() override;

    int workingMode = -1;
    QString boardIp;
    QString cmdText;
    quint32 startAddr = 0;
    BoardToolTimes times; // the port and waits of the next run
    StopToken stopToken;

signals:
    void signalSetProgressBar(int newVal);
    void signalRetProcessRes(int resCode, QString errStr);
    void signalUpdateRegValue(QByteArray tmpBuf, uint startAddr);

protected:
    void run() override;
};
