#pragma once

#include "launchrecords.h"

#include <QString>

#include <functional>

class IQGroupFilter;
class IqStudio;
class QTcpSocket;
class QWidget;

// How the Tools menu makes each tool window: one entry per tool taking that tool's constructor
// arguments. An empty entry is a tool not built yet; the launcher then says so and opens nothing.
// The launcher sets Qt::WA_DeleteOnClose on what an entry returns and shows it.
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

// Fills the entries of the tools whose libraries are part of the program, and the main window's
// "wpcAdjust" page factory (the AWB white-point editor).
void installToolFactories(IqStudio &mainWindow);
