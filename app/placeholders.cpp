// Commands, slots and handlers whose behaviour later work builds; each later
// piece replaces its lines here.
#include "iqstudio.h"

#include "firstrunwindow.h"
#include "prompts.h"

#include <QDebug>

void IqStudio::notBuiltYet(const QString &command, bool withBox)
{
    const QString text = command + QStringLiteral(" is not built yet.");
    if (withBox)
        prompts::information(this, QStringLiteral("Info"), text);
    OutputDebugInfo(text);
}


void IqStudio::EditSensorInfo() { notBuiltYet(QStringLiteral("Edit Sensor Information")); }
void IqStudio::SystemControl() { notBuiltYet(QStringLiteral("System Control")); }
void IqStudio::SystemStaticConfig() { notBuiltYet(QStringLiteral("System Static Config")); }
void IqStudio::ModuleCalibConfig() { notBuiltYet(QStringLiteral("Module Calib Config")); }
void IqStudio::StartCalibrationTool() { notBuiltYet(QStringLiteral("Calibration Tool")); }
void IqStudio::StartVXCaptureTool() { notBuiltYet(QStringLiteral("Capture Tool")); }
void IqStudio::StartVX3DLutTool() { notBuiltYet(QStringLiteral("3D-LUT Tool")); }
void IqStudio::StartVX3AAnalyzerTool() { notBuiltYet(QStringLiteral("3AAnalyzer Tool")); }
void IqStudio::StartFileTransfer() { notBuiltYet(QStringLiteral("Send File To Device")); }
void IqStudio::StartRAWFileTransfer() { notBuiltYet(QStringLiteral("Send RAW Image To Device")); }
void IqStudio::StartVXI2CTool() { notBuiltYet(QStringLiteral("I2C Tool")); }
void IqStudio::StartVXJ2BTool() { notBuiltYet(QStringLiteral("Json2Bin Tool")); }
