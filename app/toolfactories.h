#pragma once

#include "launchrecords.h"

#include <QString>
#include <QtGlobal>

#include <functional>

class IQGroupFilter;
class IqStudio;
class QTcpSocket;
class QWidget;

// How the Tools menu makes each tool window: one entry per tool taking that tool's constructor
// arguments. The launcher sets Qt::WA_DeleteOnClose on what an entry returns and shows it.
struct ToolFactories
{
    std::function<QWidget *(const CalibrationToolInfo &)> calibrationTool;
    std::function<QWidget *(const CaptureToolInfo &)> captureTool;
    std::function<QWidget *()> imageViewer;
    std::function<QWidget *(const Lut3DToolInfo &, QTcpSocket *socket, bool autoWrite)> lut3DTool;
    // The analyzer reads the main window's document; it never deletes it.
    std::function<QWidget *(const AnalyzerToolInfo &, IQGroupFilter *document)> analyzerTool;
    std::function<QWidget *(const QString &boardIp, QWidget *parent)> i2cTool;
    std::function<QWidget *(const QString &boardIp, QWidget *parent)> json2BinTool;
};

// Fills every entry, and the main window's "wpcAdjust" page factory (the AWB white-point editor).
void installToolFactories(IqStudio &mainWindow);

// An entry of the factories, which installToolFactories or a test fills. An empty one is a
// programming error: it stops the program, naming `what`.
template <typename Entry>
const Entry &installedEntry(const Entry &entry, const char *what)
{
    if (!entry)
        qFatal("No factory is installed for %s.", what);
    return entry;
}
