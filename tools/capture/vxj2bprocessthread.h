#pragma once
// The JSON-to-binary tool's worker: one run is one conversion on the board (its AIQ version,
// the conversion program, the JSON file, the binary back) over one connection to the tool port.
//
// Ownership: made and deleted by its window (no parent); the window writes the members only
// while the thread is idle, and its destructor sets the stop token and waits.

#include "boardexchange.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QThread>

class VXJ2BProcessThread : public QThread
{
    Q_OBJECT
public:
    VXJ2BProcessThread();
    ~VXJ2BProcessThread() override;

    QString boardIp;
    QString inputFile;
    QString outputFile;
    bool manualSelect = false;
    QString manualVersion;
    QMap<QString, QString> aiqNameMap;
    QMap<QString, QString> j2sToolMap;
    QStringList aiqVersionList;
    BoardToolTimes times;
    StopToken stopToken;

signals:
    void signalSetProgressBar(int newVal);
    void signalRetProcessRes(int resCode, QString errStr);

protected:
    void run() override;

private:
    // The whole file, or false after "Open file failed! <path>" (also above the size cap).
    bool readWholeFile(const QString &path, QByteArray *bytes);
};
