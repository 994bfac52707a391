#pragma once
// What the main window hands a tool window when it opens one: plain records of texts copied into
// the tool's constructor. Nothing in them refers back to the main window.

#include <QString>

// The calibration tool's record.
struct CalibrationToolInfo
{
    QString uiFilePath;
    QString iqFilePath;
    QString scenePath; // the document's current sub scene path, empty without an IQ file
    QString spare1;
    QString spare2;
    int platformIndex = -1; // 0 to 4; always set by the launcher
};

// The capture tool's record.
struct CaptureToolInfo
{
    QString uiFilePath;
    QString sensorListPath;
    QString boardIp;
    QString boardPort; // as text; the tool converts it
};

// The 3D-LUT tool's record.
struct Lut3DToolInfo
{
    QString uiFilePath;
    QString iqFilePath;
    QString scenePath;
    QString spare;
    QString boardIp;
    QString boardPort;
};

// The 3A analyzer's record: the same fields as the 3D-LUT tool's.
struct AnalyzerToolInfo : Lut3DToolInfo
{
};
