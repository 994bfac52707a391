// Tool windows started from the Tools menu, made through the main window's factory table.
#include "iqstudio.h"

#include "awbwhitepointpage.h"
#include "calibrationtool.h"
#include "iqgroupfilter.h"
#include "platformlist.h"
#include "prompts.h"
#include "toolfactories.h"
#include "viewerlauncher.h"
#include "vxcapturetool.h"
#include "vx3aanalyzertool.h"
#include "vxi2ctool.h"
#include "vxj2btool.h"
#include "vx3dluttool.h"

#include <QDebug>
#include <QMainWindow>
#include <QSettings>

void installToolFactories(IqStudio &mainWindow)
{
    // Must run before a launcher is used, since installedEntry stops the program on an empty
    // entry.
    mainWindow.m_WpcFactory = makeAwbWhitePointPage;
    ToolFactories &factories = mainWindow.m_ToolFactories;
    factories.calibrationTool = [](const CalibrationToolInfo &info) {
        return static_cast<QWidget *>(new CalibrationTool(info));
    };
    factories.captureTool = [](const CaptureToolInfo &info) {
        return static_cast<QWidget *>(new VXCaptureTool(info));
    };
    factories.imageViewer = [] { return static_cast<QWidget *>(startVXImageViewer()); };
    factories.lut3DTool = [](const Lut3DToolInfo &info, QTcpSocket *socket, bool autoWrite) { return static_cast<QWidget *>(new VX3DLutToolSpace::VX3DLutTool(info, socket, autoWrite)); };
    factories.i2cTool = [](const QString &boardIp, QWidget *parent) {
        return static_cast<QWidget *>(new VXI2CTool(boardIp, parent));
    };
    factories.json2BinTool = [](const QString &boardIp, QWidget *parent) {
        return static_cast<QWidget *>(new VXJ2BTool(boardIp, parent));
    };
    // The main window is captured by reference and the callback is handed on to the tool, so the
    // tool must not call it after the main window is gone.
    factories.analyzerTool = [&mainWindow](const AnalyzerToolInfo &info, IQGroupFilter *document) {
        // Replies wait while a page generation walks the document; a retired one has none.
        auto busy = [&mainWindow, document] {
            // The document is the one the tool was opened on. Once the main window has switched to
            // another, the comparison fails and the tool is never held up by a generation that
            // walks the newer document.
            return mainWindow.iqDocument() == document && mainWindow.documentBusy();
        };
        return static_cast<QWidget *>(new VX3AAnalyzerTool(info, document, nullptr, busy));
    };
}

namespace {

// Shows a tool window made by a factory; it deletes itself when closed.
void showTool(QWidget *tool)
{
    // A factory may return null, in which case there is nothing to show.
    if (!tool)
        return;
    tool->setAttribute(Qt::WA_DeleteOnClose);
    tool->show();
}

} // namespace

// Launchers that hand out the UI file path call this first and return on false, so the user sees
// the warning and no tool is made.
bool IqStudio::uiFileLoadedOrWarn()
{
    if (!m_UIFilePath.isEmpty())
        return true;
    prompts::warning(this, QStringLiteral("Warning"), QStringLiteral("Please load UI file first."));
    return false;
}

QString IqStudio::currentScenePath() const
{
    // The && binds before the ?:, so a missing document and one without IQ data both give an empty
    // path, and currentScene is read only when loaded.
    return m_IQDocument && m_IQDocument->iqLoaded ? m_IQDocument->currentScene.path : QString();
}

QString IqStudio::networkSetting(const char *key) const
{
    // A key that is absent from the settings gives an empty string.
    return m_Settings->value(QLatin1String(key)).toString();
}

void IqStudio::StartCalibrationTool()
{
    if (!uiFileLoadedOrWarn())
        return;
    CalibrationToolInfo info;
    info.iqFilePath = m_IQFilePath;
    info.uiFilePath = m_UIFilePath;
    info.scenePath = currentScenePath();
    info.platformIndex = platformIndexOf(m_PlatformName);
    // Checked before the factory runs, so an unknown platform name never reaches the tool as a
    // negative index.
    if (info.platformIndex < 0) {
        prompts::warning(this, QStringLiteral("Warning"), QStringLiteral("Platform selection error."));
        return;
    }
    QWidget *tool = installedEntry(m_ToolFactories.calibrationTool, "Calibration Tool")(info);
    if (!tool)
        return;
    // The factory returns a plain QWidget, so these connections go by signature text and are
    // checked only at run time. A mismatch makes connect return false; it is logged and the tool
    // still opens, without that link.
    if (!connect(tool, SIGNAL(signalGetAWBOnlineImage()), this, SLOT(slotGetAWBOnlineImage())))
        qWarning() << "Calibration tool: signalGetAWBOnlineImage not connected.";
    if (!connect(this, SIGNAL(signalOpenAWBOnlineImage(QString)), tool, SLOT(slotOpenAWBOnlineImage(QString))))
        qWarning() << "Calibration tool: slotOpenAWBOnlineImage not connected.";
    showTool(tool);
}

void IqStudio::StartVXCaptureTool()
{
    if (!uiFileLoadedOrWarn())
        return;
    CaptureToolInfo info;
    info.uiFilePath = m_UIFilePath;
    // Relative to the working directory of the process.
    info.sensorListPath = QStringLiteral("./config/SensorList.json");
    info.boardIp = networkSetting("NetworkConfig/IP");
    info.boardPort = networkSetting("NetworkConfig/PORT");
    showTool(installedEntry(m_ToolFactories.captureTool, "Capture Tool")(info));
}

void IqStudio::StartVXImageViewer()
{
    showTool(installedEntry(m_ToolFactories.imageViewer, "VXRaw Tool")());
}

void IqStudio::StartVX3DLutTool()
{
    if (!uiFileLoadedOrWarn())
        return;
    Lut3DToolInfo info;
    info.uiFilePath = m_UIFilePath;
    info.iqFilePath = m_IQFilePath;
    info.scenePath = currentScenePath();
    info.boardIp = networkSetting("NetworkConfig/IP");
    info.boardPort = networkSetting("NetworkConfig/PORT");
    // Read once at launch and passed by value; a later change of the checkbox does not reach the
    // tool through this argument.
    const bool autoWrite = ui.autoWriteCheckbox->isChecked();
    showTool(installedEntry(m_ToolFactories.lut3DTool, "3D-LUT Tool")(info, m_Socket, autoWrite));
}

void IqStudio::StartVX3AAnalyzerTool()
{
    if (!uiFileLoadedOrWarn())
        return;
    AnalyzerToolInfo info;
    info.uiFilePath = m_UIFilePath;
    info.iqFilePath = m_IQFilePath;
    info.scenePath = currentScenePath();
    info.boardIp = networkSetting("NetworkConfig/IP");
    info.boardPort = networkSetting("NetworkConfig/PORT");
    QWidget *tool = installedEntry(m_ToolFactories.analyzerTool, "3AAnalyzer Tool")(info, m_IQDocument);
    if (!tool)
        return;
    // The document stays alive while this window may read it.
    IQGroupFilter *document = m_IQDocument;
    // Registered before the window is shown, so that from its first moment retireIfHeld sees the
    // document as in use. One document may appear in several entries, one per open analyzer.
    m_AnalyzerDocuments.append({tool, document});
    // The signal comes from the QObject destructor, when the widget part is already gone. The
    // captured pointer therefore serves only as an identity to compare and must not be
    // dereferenced.
    connect(tool, &QObject::destroyed, this, [this, tool] { analyzerClosed(tool); });
    showTool(tool);
}

void IqStudio::StartVXI2CTool()
{
    showTool(installedEntry(m_ToolFactories.i2cTool, "I2C Tool")(networkSetting("NetworkConfig/IP"), this));
}

void IqStudio::StartVXJ2BTool()
{
    showTool(installedEntry(m_ToolFactories.json2BinTool, "Json2Bin Tool")(networkSetting("NetworkConfig/IP"), this));
}

// Decides who frees a document that the main window gives up. True means an analyzer still reads
// it and the retired list now owns it, so the caller must not delete it; false leaves it with the
// caller. Null gives false.
bool IqStudio::retireIfHeld(IQGroupFilter *document)
{
    if (!document)
        return false;
    for (const AnalyzerDocument &held : qAsConst(m_AnalyzerDocuments)) {
        if (held.document == document) {
            m_RetiredDocuments.append(document);
            return true;
        }
    }
    return false;
}

// Drops the entry of the closed tool and frees its document when that was the last reader. With
// two analyzers on a retired document, closing the first finds the second entry and returns;
// closing the second finds none and deletes the document.
void IqStudio::analyzerClosed(QObject *tool)
{
    IQGroupFilter *document = nullptr;
    for (int i = 0; i < m_AnalyzerDocuments.size(); ++i) {
        if (m_AnalyzerDocuments.at(i).tool == tool) {
            document = m_AnalyzerDocuments.takeAt(i).document;
            break;
        }
    }
    // A document that was not retired is still in use by the main window and stays untouched.
    if (!document || !m_RetiredDocuments.contains(document))
        return;
    for (const AnalyzerDocument &held : qAsConst(m_AnalyzerDocuments)) {
        if (held.document == document)
            return;
    }
    // Taken off the list before the deletion, so freeRetiredDocuments cannot delete it again.
    m_RetiredDocuments.removeAll(document);
    delete document;
}

void IqStudio::freeRetiredDocuments()
{
    // The entries go first, so an analyzerClosed arriving later finds no document to handle.
    // Analyzers must be gone by now, because one still open would keep a pointer to a deleted
    // document.
    m_AnalyzerDocuments.clear();
    qDeleteAll(m_RetiredDocuments);
    m_RetiredDocuments.clear();
}

void IqStudio::closeAnalyzers()
{
    // The pointers are copied first, since looping over m_AnalyzerDocuments itself would break
    // when entries vanish during the loop.
    QList<QObject *> tools;
    for (const AnalyzerDocument &held : qAsConst(m_AnalyzerDocuments))
        tools << held.tool;
    // Each deletion runs analyzerClosed, which edits the list.
    for (QObject *tool : qAsConst(tools))
        delete tool;
}
