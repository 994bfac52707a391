/*
 * Builds the main window, connects its parts and takes them down again in a fixed order. The
 * constructor creates the docks, socket, timers, page generator and flow layout before
 * makeConnections, which uses nearly all of them. Received bytes pass through m_Received, and two
 * timers decide when a quiet or overdue reply is dispatched. Before a document is freed, the
 * windows and the page generation that use it are stopped; the destructor and unloadDocument share
 * these steps. Undo state is reset together with the document's own history.
 */
#include "iqstudio.h"

#include "firstrunwindow.h"
#include "flowlayout.h"
#include "iqgroupfilter.h"
#include "jsonparser.h"
#include "logging.h"
#include "logwindow.h"
#include "moduletreewindow.h"
#include "uigenerator.h"
#include "vevuzassistant.h"

#include <QAction>
#include <QButtonGroup>
#include <QCoreApplication>
#include <QDockWidget>
#include <QScrollBar>
#include <QSettings>
#include <QTcpSocket>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>

#include <cjson/cJSON.h>

namespace {
constexpr int kVersionMajor = 2;
constexpr int kVersionMinor = 3;
constexpr int kVersionPatch = 7;
// The Output is cleared when its cursor stands beyond this block.
constexpr int kOutputBlockLimit = 5000;
} // namespace

IqStudio::IqStudio(QWidget *parent) : QMainWindow(parent, Qt::WindowFlags())
{
    ui.setupUi(this);

    // The patch number is printed in base 16, the others in base 10: 2, 3 and 7 give "v2.3.7",
    // while a patch of 10 would show as "a".
    m_Title = QStringLiteral("VXISP Vevuz v%1.%2.%3")
                  .arg(kVersionMajor, 0, 10)
                  .arg(kVersionMinor, 0, 10)
                  .arg(kVersionPatch, 0, 16);
    // A refused first apply confirmed again must still show the prefix.
    m_TitleBase = m_Title;
    setWindowTitle(m_Title);

    m_IQFilePath.clear();
    m_UIFilePath.clear();

    CreateModuleTreeDock();
    CreateOutputDock();
    CreateVevuzAssistantDock();

    m_Socket = new QTcpSocket(this);
    // Both timers are single shot, so each start leads to at most one timeout. Their handlers are
    // connected in makeConnections.
    m_QuietTimer = new QTimer(this);
    m_QuietTimer->setSingleShot(true);
    m_ReceiveTimer = new QTimer(this);
    m_ReceiveTimer->setSingleShot(true);

    // log.conf is looked for beside the executable, whereas the icons and config.ini below are
    // found relative to the working directory. Logging is configured before Qt's own messages are
    // routed through the handler.
    configureLogging(QCoreApplication::applicationDirPath() + QStringLiteral("/log.conf"));
    qInstallMessageHandler(routeQtMessage);
    logDebug("IqStudio UI setup success.");

    m_ConnectedIcon = QIcon(QStringLiteral("./icon/circle_green.ico"));
    m_DisconnectedIcon = QIcon(QStringLiteral("./icon/circle_red.ico"));
    ui.actionState->setIcon(m_DisconnectedIcon);

    m_Settings = new QSettings(QStringLiteral("./config/config.ini"), QSettings::IniFormat);

    // Only the text "1" opens the window; a missing key does not. The page generator, the flow
    // layout and the connections do not exist yet, so nothing run directly from here may depend on
    // them.
    if (m_Settings->value(QStringLiteral("FirstRunConfig/FirstRun")).toString() == QLatin1String("1"))
        ShowFirstRunWidget();

    m_UIGenerator = new UIGenerator(this);
    m_ReplyGenerator = m_UIGenerator;

    // Pages are laid out inside this widget by the flow layout. The widget itself can be taken out
    // of the grid and put back, which is why other methods test its parent.
    m_ParamArea = new QWidget(this);
    ui.scrollAreaGridLayout->addWidget(m_ParamArea);
    m_FlowLayout = new FlowLayout(m_ParamArea, -1, -1, -1);
    m_UIGenerator->pageLayout = m_FlowLayout;

    // Undo and Redo start disabled. There is no document yet, so only the counters and the actions
    // are reset.
    resetUndoRedo();

    makeConnections();
}

IqStudio::~IqStudio()
{
    // The worker reads the document and queues steps on the window: it goes first.
    stopProgressWorker();
    delete m_ProgressThread;
    m_ProgressThread = nullptr;
    // No state slot may run on a window being destroyed.
    disconnect(m_Socket, nullptr, this, nullptr);
    // abort() emits disconnected() at once if the socket is connected, so the slots had to be cut
    // off first.
    m_Socket->abort();
    if (m_FirstRunWidget) {
        // Closing the main window never applies a selection.
        disconnect(m_FirstRunWidget, nullptr, this, nullptr);
        delete m_FirstRunWidget.data();
    }
    // The settings object was created without a parent, so it is written out and deleted by hand.
    m_Settings->sync();
    delete m_Settings;
    m_Settings = nullptr;

    // Open analyzers apply replies to the documents freed below: their destructors end their runs.
    closeAnalyzers();
    stopDocumentUsers();
    // The generator is a child of the window and would otherwise outlive the document, whose nodes
    // it may still hold. It must go after stopDocumentUsers, which calls it, and before
    // freeDocument.
    delete m_UIGenerator;
    m_UIGenerator = nullptr;
    delete m_LayoutButtonGroup;
    m_LayoutButtonGroup = nullptr;
    freeDocument();
    freeRetiredDocuments();
    for (const QPointer<QWidget> &window : qAsConst(m_TransferWindows))
        delete window.data();
    // emptyPageArea leaves this widget without a parent, and then nobody else would delete it.
    // With a parent it is freed along with the window's children.
    if (m_ParamArea && !m_ParamArea->parent())
        delete m_ParamArea;
    m_ParamArea = nullptr;
    delete m_WpcWidget.data();
}

void IqStudio::makeConnections()
{
    connect(this, SIGNAL(signalDebugInfo(QString)), this, SLOT(slotDebugInfo(QString)));
    connect(ui.actionNew_IQ_file, &QAction::triggered, this, &IqStudio::NewJsonIQFile);
    connect(ui.actionLoad_IQ_file, &QAction::triggered, this, &IqStudio::LoadJsonIQFile);
    connect(ui.actionSave_IQ_File, &QAction::triggered, this, &IqStudio::SaveJsonIQFile);
    connect(ui.actionBatch_Update, &QAction::triggered, this, &IqStudio::BatchUpdateJsonIQ);
    connect(ui.actionPlatform_settings, &QAction::triggered, this, &IqStudio::ShowFirstRunWidget);
    connect(ui.actionEdit_Sensor_Info, &QAction::triggered, this, &IqStudio::EditSensorInfo);
    connect(ui.actionSystem_Control, &QAction::triggered, this, &IqStudio::SystemControl);
    connect(ui.actionSystem_Static_Config, &QAction::triggered, this, &IqStudio::SystemStaticConfig);
    connect(ui.actionModule_Calib_Config, &QAction::triggered, this, &IqStudio::ModuleCalibConfig);
    connect(ui.actionCalibration_Tool_for_ISP21, &QAction::triggered, this, &IqStudio::StartCalibrationTool);
    connect(ui.actionVX_Image_Viewer, &QAction::triggered, this, &IqStudio::StartVXImageViewer);
    connect(ui.actionVX_Capture_Tool, &QAction::triggered, this, &IqStudio::StartVXCaptureTool);
    connect(ui.actionVX_3DLUT_Tool, &QAction::triggered, this, &IqStudio::StartVX3DLutTool);
    connect(ui.actionVX_I2C_Tool, &QAction::triggered, this, &IqStudio::StartVXI2CTool);
    connect(ui.actionVX_Json2Bin_Tool, &QAction::triggered, this, &IqStudio::StartVXJ2BTool);
    connect(ui.actionVX_3AAnalayzer_Tool, &QAction::triggered, this, &IqStudio::StartVX3AAnalyzerTool);
    connect(ui.actionSend_File_To_Device, &QAction::triggered, this, &IqStudio::StartFileTransfer);
    connect(ui.actionSend_RAW_Image_To_Device, &QAction::triggered, this, &IqStudio::StartRAWFileTransfer);
    connect(ui.actionNetworkConnect, &QAction::triggered, this, &IqStudio::NetworkConfig);
    // Undo and Redo end in the same slot, and the connection itself does not say which of them was
    // triggered.
    connect(ui.actionUndo, &QAction::triggered, this, &IqStudio::UndoRedo);
    connect(ui.actionRedo, &QAction::triggered, this, &IqStudio::UndoRedo);
    connect(m_ModuleTreeWindow->ui.searchBtn, &QPushButton::clicked, this, &IqStudio::SearchElementAndShow);
    connect(ui.readPageParamButton, &QPushButton::clicked, this, &IqStudio::slotReadPageParam);
    connect(ui.writePageParamButton, &QPushButton::clicked, this, &IqStudio::slotWritePageParam);
    connect(ui.readModuleParamButton, &QPushButton::clicked, this, &IqStudio::slotReadModuleParam);
    connect(ui.writeModuleParamButton, &QPushButton::clicked, this, &IqStudio::slotWriteModuleParam);
    connect(ui.readAllParamButton, &QPushButton::clicked, this, &IqStudio::slotReadAllParam);
    connect(ui.writeAllParamButton, &QPushButton::clicked, this, &IqStudio::slotWriteAllParam);
    connect(m_Socket, &QTcpSocket::connected, this, &IqStudio::slotTcpConnected);
    connect(m_Socket, &QTcpSocket::disconnected, this, &IqStudio::slotTcpDisConnected);
    connect(m_Socket, &QTcpSocket::readyRead, this, &IqStudio::slotTcpReadData);
    connect(this, &IqStudio::signalTcpWriteData, this, &IqStudio::slotTcpWriteData);
    // Unread bytes are handled first, so the quiet time counts as passed only when the socket has
    // nothing left to read.
    connect(m_QuietTimer, &QTimer::timeout, this, [this] {
        // Bytes not yet read came within the quiet time.
        if (m_Socket->bytesAvailable() > 0) {
            slotTcpReadData();
            return;
        }
        m_Received.quietTimePassed();
        dispatchReceived();
    });
    // The same rule holds for the overall limit: data already waiting in the socket is read before
    // the reply is given up as timed out.
    connect(m_ReceiveTimer, &QTimer::timeout, this, [this] {
        if (m_Socket->bytesAvailable() > 0) {
            slotTcpReadData();
            return;
        }
        m_Received.timeOut();
        dispatchReceived();
    });

    m_ModuleTreeWindow->ui.treeWidget->setHeaderLabels(QStringList{QStringLiteral("Scene Name")});

    connect(m_ModuleTreeWindow->ui.treeWidget, SIGNAL(itemClicked(QTreeWidgetItem *, int)), this,
            SLOT(slotTreeItemClicked(QTreeWidgetItem *, int)));
    // The tool-server message handler arrives with the board link.
    connect(this, &IqStudio::signalProcessToolServerMessage, this,
            [this](const QByteArray &message) { processToolServerMessage(this, message); });

    // The ids are the layout numbers: clicking the second button sends 1 to slotChangeFlowLayout,
    // which passes it on to the flow layout. The group has no parent and is deleted in the
    // destructor.
    m_LayoutButtonGroup = new QButtonGroup;
    m_LayoutButtonGroup->addButton(ui.btnlayoutone, 0);
    m_LayoutButtonGroup->addButton(ui.btnlayouttwo, 1);
    m_LayoutButtonGroup->addButton(ui.btnlayoutthree, 2);
    // The two arrays are matched by position and must keep the same order and length as the loop
    // expects.
    const char *const icons[] = {"./icon/layout1.png", "./icon/layout2.png", "./icon/layout3.png"};
    QPushButton *const buttons[] = {ui.btnlayoutone, ui.btnlayouttwo, ui.btnlayoutthree};
    for (int i = 0; i < 3; ++i) {
        buttons[i]->setIcon(QIcon(QString::fromLatin1(icons[i])));
        buttons[i]->setFlat(true);
        buttons[i]->setStyleSheet(QStringLiteral("border:0px"));
    }

    connect(this, &IqStudio::signalchangelayout, m_FlowLayout, &FlowLayout::changelayout);
    connect(m_LayoutButtonGroup, &QButtonGroup::idClicked, this,
            &IqStudio::slotChangeFlowLayout);
    connect(m_FlowLayout, &FlowLayout::signalupdateScrollAreaSize, this, &IqStudio::slotupdateScrollAreaSize);

    // Workers read Auto Write through the services; keep a copy they may read.
    m_AutoWriteChecked = ui.autoWriteCheckbox->isChecked();
    connect(ui.autoWriteCheckbox, &QCheckBox::toggled, this, [this](bool on) { m_AutoWriteChecked = on; });
}

void IqStudio::CreateModuleTreeDock()
{
    m_ModuleTreeDock = new QDockWidget(QStringLiteral("Module Tree(IQ JSON)"), this);
    // Qt identifies docks by object name when it saves or restores a window's state, so the names
    // must stay unique and unchanged. The same holds for the other docks.
    m_ModuleTreeDock->setObjectName(QStringLiteral("Module Tree"));
    m_ModuleTreeWindow = new ModuleTreeWindow;
    // The dock takes ownership of the window, which is why it is created without a parent.
    m_ModuleTreeDock->setWidget(m_ModuleTreeWindow);
    addDockWidget(Qt::LeftDockWidgetArea, m_ModuleTreeDock);
    ui.menuView->addAction(m_ModuleTreeDock->toggleViewAction());
}

void IqStudio::CreateOutputDock()
{
    m_OutputDock = new QDockWidget(QStringLiteral("Output"), this);
    m_OutputDock->setObjectName(QStringLiteral("Output"));
    m_LogWindow = new LogWindow;
    m_OutputDock->setWidget(m_LogWindow);
    addDockWidget(Qt::BottomDockWidgetArea, m_OutputDock);
    ui.menuView->addAction(m_OutputDock->toggleViewAction());
}

void IqStudio::CreateVevuzAssistantDock()
{
    // A second call would otherwise add another dock and another menu entry.
    if (m_VevuzAssistantDock)
        return;
    m_VevuzAssistantDock = new QDockWidget(QStringLiteral("VevuzAssistant"), this);
    m_VevuzAssistantDock->setObjectName(QStringLiteral("m_VevuzAssistantDock"));
    m_VevuzAssistant = new VevuzAssistant(this);
    m_VevuzAssistantDock->setWidget(m_VevuzAssistant);
    addDockWidget(Qt::RightDockWidgetArea, m_VevuzAssistantDock);
    ui.menuView->addAction(m_VevuzAssistantDock->toggleViewAction());
}

// Goes through a signal so that it can be called from another thread: Qt then queues the text, and
// the text edit is touched only in the window's thread.
void IqStudio::OutputDebugInfo(const QString &text)
{
    emit signalDebugInfo(text);
}

// Tells whether a page is still being built, either in the main page area or in an open config
// window. The generators of a config window are found among its children at any depth, and entries
// whose window is already gone are skipped.
bool IqStudio::documentBusy() const
{
    if (m_UIGenerator && m_UIGenerator->isGenerating())
        return true;
    for (const QPointer<QWidget> &window : m_ConfigWindows) {
        if (!window)
            continue;
        for (const UIGenerator *generator : window->findChildren<UIGenerator *>()) {
            if (generator->isGenerating())
                return true;
        }
    }
    return false;
}

void IqStudio::slotDebugInfo(QString str)
{
    QTextEdit *edit = m_LogWindow->ui.textEdit;
    // Block numbers start at 0. A cursor in block 5000 still keeps the text, one in block 5001
    // clears it before the new line is added.
    if (edit->textCursor().blockNumber() > kOutputBlockLimit)
        edit->clear();
    edit->append(str);
    QScrollBar *bar = edit->verticalScrollBar();
    bar->setValue(bar->maximum());
}

// Call this from the window's own thread: a signal hands back the slot's return value only when
// the slot runs directly, not when the call is queued.
int IqStudio::tcpWriteData(const char *data, qulonglong size)
{
    return emit signalTcpWriteData(data, size);
}

void IqStudio::slotChangeFlowLayout(int index)
{
    // Without a parent the page area has been emptied and is not on show, so there is nothing to
    // arrange.
    if (!m_ParamArea->parent())
        return;
    emit signalchangelayout(m_ParamArea->geometry(), index);
}

void IqStudio::slotupdateScrollAreaSize(int width, int height)
{
    // A minimum size larger than the visible area is what makes the scroll bars appear, so it has
    // to follow the size the flow layout reports.
    ui.scrollAreaWidgetContents->setMinimumSize(width, height);
}

// Closes and deletes the config windows and the sensor window, then stops the main page
// generation. It must run while the document still exists, because closing a window may still use
// it.
void IqStudio::stopDocumentUsers()
{
    // Each close removes its own key and does the whole release; the deletion is done at once.
    const QList<QPointer<QWidget>> windows = m_ConfigWindows.values();
    for (const QPointer<QWidget> &window : windows) {
        if (window)
            window->close();
        // If the close has already destroyed the window, the pointer is null and the delete does
        // nothing. If the close only scheduled the deletion, deleting now also removes that
        // pending event.
        delete window.data();
    }
    m_ConfigWindows.clear();
    if (m_SensorInfoWindow) {
        m_SensorInfoWindow->close();
        delete m_SensorInfoWindow.data();
    }
    if (m_UIGenerator)
        m_UIGenerator->stopGeneration();
}

// Detaches the page area instead of deleting it, because the same widget and its flow layout serve
// the next page. Deleting the layout item does not delete its widget.
void IqStudio::emptyPageArea()
{
    while (QLayoutItem *item = ui.scrollAreaGridLayout->takeAt(0)) {
        if (QWidget *widget = item->widget())
            widget->setParent(nullptr);
        delete item;
    }
    deletePageCells();
}

void IqStudio::deletePageCells()
{
    // Removing an item shifts the rest down, so index 0 is taken until the layout returns null.
    while (QLayoutItem *item = m_FlowLayout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->setParent(nullptr);
            // The cell leaves the page at once but is deleted only when control returns to the
            // event loop, so a cell whose own signal led here can finish first.
            widget->deleteLater();
        }
        delete item;
    }
}

// The WPC window and the parser go before the document. Each owned pointer is set to null
// afterwards, so the tests for a loaded document elsewhere fail as they should and a later delete
// has no effect.
void IqStudio::freeDocument()
{
    delete m_WpcWidget.data();
    delete m_JsonParser;
    m_JsonParser = nullptr;
    // A document that is still held is set aside instead of deleted. The destructor releases those
    // with freeRetiredDocuments.
    if (!retireIfHeld(m_IQDocument))
        delete m_IQDocument;
    m_IQDocument = nullptr;
    cJSON_Delete(m_ShadowSceneNode);
    m_ShadowSceneNode = nullptr;
    cJSON_Delete(m_ShadowDocRoot);
    m_ShadowDocRoot = nullptr;
}

// Returns the window to the state without a UI file. The order matters: windows and generation
// stop first, then the page cells go, then the document they show. The page area stays in its
// grid, unlike in emptyPageArea.
void IqStudio::unloadDocument()
{
    stopDocumentUsers();
    deletePageCells();
    freeDocument();
    m_EnumDefs.clear();
    m_ModuleTreeWindow->ui.treeWidget->clear();
    m_UIFilePath.clear();
    m_IQFilePath.clear();
    m_DefaultIQFilePath.clear();
    m_SearchIndex.clear();
    // The document pointer is already null here, so this resets only the counters and the actions.
    resetUndoRedo();
}

// Keeps the position, the count, the two actions and the document's stored steps in agreement.
// Clearing only some of them would let Undo reach steps that no longer exist.
void IqStudio::resetUndoRedo()
{
    m_UndoRedoPos = 0;
    m_UndoRedoCount = 0;
    ui.actionUndo->setEnabled(false);
    ui.actionRedo->setEnabled(false);
    if (m_IQDocument)
        m_IQDocument->clearUndoRedo();
}
