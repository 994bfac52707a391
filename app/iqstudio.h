#pragma once

#include "boardport.h"
#include "frameextractor.h"
#include "mainwindowservices.h"
#include "pendingreads.h"
#include "platformlist.h"
#include "toolfactories.h"
#include "uigenerator.h"
#include "ui_iqstudio.h"
#include "whitepointpage.h"

#include <QIcon>
#include <QMainWindow>
#include <QMap>
#include <QMutex>
#include <QPointer>
#include <QRect>
#include <QString>

#include <atomic>

struct cJSON;
class FirstRunWindow;
class FlowLayout;
class IQGroupFilter;
class JsonParser;
class LogWindow;
class ModuleTreeWindow;
class NetworkConfigWindow;
class QButtonGroup;
class QCompleter;
class QLineEdit;
class QPushButton;
class QTimer;
class QDockWidget;
class QSettings;
class QTcpSocket;
class QTreeWidgetItem;
class SaveSceneOptionWindow;
class UIGenerator;
class VevuzAssistant;
class IqStudio;

// The handler of tool-server text messages (connection 35): kinds are looked up in one table.
void processToolServerMessage(IqStudio *mainWindow, const QByteArray &message);

// Waits, limits and caps of the board link; tests shorten them.
struct BoardLinkTimes {
    int connectWaitMs = 1500;    // every wait for a connection or a disconnection
    int writeWaitMs = 30000;     // a socket write
    int quietMs = 50;            // no byte after a "SendFile" end marker: the message is complete
    int receiveTimeoutMs = 3000; // no byte for a partial frame: it is dropped
    qint64 sendFileLimit = qint64(1) << 30; // the largest file SendFileToDevice sends
};

// Delays of the module tree, the search, the read/write-all pacing and the wait for read
// answers; tests shorten them.
struct TreeTimes {
    int rebuildMs = 500;     // page rebuild after a page or module read
    int highlightMs = 1500;  // selection and highlight after a search
    int completerMs = 20;    // completer choice to search
    int pacingMs = 1000;     // pause after each request of Read All and Write All
    int answerWaitMs = 2000; // longest wait, after the last read request, for the answers still due
};

// Item data role of the module tree: the full path the item's key mapped to when the tree
// was last filled (refillModuleTree); absent when the key had none.
constexpr int kTreeItemPathRole = Qt::UserRole + 1;

// Which window runs ToggleBoardConnection.
enum class ConnectForm { PlatformWindow, NetworkDialog };


// The main window: owner of the board socket, the settings, the loaded document with
// its parser and shadow copies, the one page generator, the parameter area and the
// three docks. GUI thread only, except OutputDebugInfo and the generator services
// that workers read while the document is not being replaced.
class IqStudio : public QMainWindow, public MainWindowServices
{
    Q_OBJECT
public:
    explicit IqStudio(QWidget *parent = nullptr);
    // Syncs the settings and releases the generator, the document, its parser and
    // shadow copies; an open platform window goes without applying.
    ~IqStudio() override;

    // Output dock line; any thread.
    void OutputDebugInfo(const QString &text) override;

    // Loads a platform's files into a new document; true when the IQ file loaded.
    bool InitParam(QString uiFilePath, QString iqFilePath);

    // The start-up load: applies the stored selection when the settings name a
    // platform version exactly and the platform window is not asked for.
    void ApplyStartupSelection();

    // MainWindowServices: the live members.
    IQGroupFilter *iqDocument() const override { return m_IQDocument; }
    JsonParser *iqParser() const override { return m_JsonParser; }
    const QMap<QString, QList<EnumItem>> &enumDefinitions() const override { return m_EnumDefs; }
    cJSON *sceneShadowCopy() const override { return m_ShadowSceneNode; }
    cJSON *rootShadowCopy() const override { return m_ShadowDocRoot; }
    bool autoWriteChecked() const override { return m_AutoWriteChecked.load(); }
    int tcpWriteData(const char *data, qulonglong size) override;
    QPointer<UIGenerator> replyGenerator() const override { return m_ReplyGenerator; }
    void setReplyGenerator(UIGenerator *generator) override { m_ReplyGenerator = generator; }
    int replyMode() const override { return m_PendingReadKind; }
    void setReplyMode(int mode) override { m_PendingReadKind = mode; }
    QWidget *pageFrameWidget() const override { return ui.centralWidget; }
    QWidget *mainWidget() const override { return const_cast<IqStudio *>(this); }
    QMap<QString, QPointer<QWindow>> &openedWindows() override { return m_OpenedWindows; }
    QString platformName() const override { return m_PlatformName; }
    // "NetworkConfig/IP" and "NetworkConfig/PORT" as they stand in the settings now.
    BoardAddress boardAddress() const override;
    // The main generator or a configuration window's generator is walking the document.
    bool documentBusy() const override;
    QString iqFilePath() const override { return m_IQFilePath; }

signals:
    void signalDebugInfo(QString str);
    int signalTcpWriteData(const char *dataToSend, qulonglong dataSize);
    void signalProcessToolServerMessage(QByteArray message);
    void signalUpdateSensorList();
    void signalOpenAWBOnlineImage(QString filepath);
    void signalchangelayout(QRect rect, int index);

public slots:
    void slotDebugInfo(QString str);
    void ShowFirstRunWidget();
    void NetworkConfig();
    void NewJsonIQFile();
    void LoadJsonIQFile();
    void SaveJsonIQFile();
    void BatchUpdateJsonIQ();
    void EditSensorInfo();
    void SystemControl();
    void SystemStaticConfig();
    void ModuleCalibConfig();
    void StartCalibrationTool();
    void StartVXImageViewer();
    void StartVXCaptureTool();
    void StartVX3DLutTool();
    void StartVX3AAnalyzerTool();
    void StartFileTransfer();
    void StartRAWFileTransfer();
    void StartVXI2CTool();
    void StartVXJ2BTool();
    int SendFileToDevice(QString srcFilePath, QString dstFilePath);
    int OfflineRAWRemoveConfigFile();
    int StartOfflineRAW(int offlineRAWMode);
    int StartOfflineRAW();
    int StopOfflineRAW();
    void slotTreeItemClicked(QTreeWidgetItem *item, int column);
    void InitSearchElement(cJSON *uiRoot);
    void SearchElementAndShow();
    void UndoRedo(int comboIndex);
    void UpdateUndoRedoCombo(QString widgetTag);
    void resetUndoRedo();
    void slotReadPageParam();
    void slotWritePageParam();
    void slotReadModuleParam();
    void slotWriteModuleParam();
    void slotReadAllParam();
    void slotWriteAllParam();
    void slotTcpConnected();
    void slotTcpDisConnected();
    void slotTcpReadData();
    int slotTcpWriteData(const char *dataToSend, qulonglong dataSize);
    int slotTcpWriteDataNew(QByteArray dataToSend);
    void slotGetAWBOnlineImage();
    void slotChangeFlowLayout(int index);
    void slotupdateScrollAreaSize(int width, int height);

public:
    bool m_FirstPlatformSelect = true;
    int m_PlatformIndex = 0;
    int m_UndoRedoPos = 0;
    int m_UndoRedoCount = 0;
    int m_PlatformSelection = -1;
    QString m_TitleBase;
    QString m_PlatformName;
    QDockWidget *m_ModuleTreeDock = nullptr;
    ModuleTreeWindow *m_ModuleTreeWindow = nullptr;
    QDockWidget *m_OutputDock = nullptr;
    LogWindow *m_LogWindow = nullptr;
    QDockWidget *m_VevuzAssistantDock = nullptr;
    VevuzAssistant *m_VevuzAssistant = nullptr;
    QIcon m_ConnectedIcon;
    QIcon m_DisconnectedIcon;
    // Open configuration windows by key; closed before the document is replaced.
    QMap<QString, QPointer<QWidget>> m_ConfigWindows;
    QMap<QString, QString> m_SearchIndex;
    Ui::IqStudioClass ui;
    QPointer<FirstRunWindow> m_FirstRunWidget;
    UIGenerator *m_UIGenerator = nullptr;
    QPointer<UIGenerator> m_ReplyGenerator;
    int m_PendingReadKind = 0;
    // The reads of Read All, Read Page and Read Module whose answers are due; a running
    // worker uses it, so it outlives the worker.
    PendingReads m_PendingReads;
    QWidget *m_ParamArea = nullptr;
    FlowLayout *m_FlowLayout = nullptr;
    // The AWB white-point page of the tree item "wpcAdjust"; per document.
    QPointer<QWidget> m_WpcWidget;
    // The sensor information editor; closed before the document is replaced.
    QPointer<QWidget> m_SensorInfoWindow;
    QSettings *m_Settings = nullptr;
    QTcpSocket *m_Socket = nullptr;
    JsonParser *m_JsonParser = nullptr;
    IQGroupFilter *m_IQDocument = nullptr;
    QMap<QString, QList<EnumItem>> m_EnumDefs;
    cJSON *m_ShadowSceneNode = nullptr;
    cJSON *m_ShadowDocRoot = nullptr;
    QString m_UIFilePath;
    QString m_IQFilePath;
    QString m_DefaultIQFilePath;
    QObject *m_ProgressThread = nullptr;
    QPointer<NetworkConfigWindow> m_NetworkConfigWidget;
    BoardLinkTimes m_LinkTimes;
    // The RAW window's frame hold: taken by an accepted "Prepare" press with the next number,
    // released by the board's enqueue answer or by the timer of the press that still holds it.
    bool m_OfflineRawHeld = false;
    quint64 m_OfflineRawPress = 0;
    bool m_SensorInfoExported = false;
    QString m_Title;
    QButtonGroup *m_LayoutButtonGroup = nullptr;

public slots:
    // Runs once when the platform window closes.
    void ApplyPlatformSelection();

    void CreateModuleTreeDock();
    void CreateOutputDock();
    void CreateVevuzAssistantDock();

    // The parts of the platform handling below are reachable for tests.

    // Steps of an apply from storing the selection on (also the start-up load).
    void applyChosenPlatform(int code, const QString &platformName, const QString &versionName,
                             const PlatformVersion *version, const QString &address);
    // Platform window handlers.
    void fillVersionList(int platformIndex);
    void onPlatformActivated(int platformIndex);
    void onConnectClicked();
    void onNotShowClicked(bool checked);
    // The steps that follow a successful Connect.
    bool applyAfterConnect(const QString &connectedAddress);
    // The selected version of the open platform window, or null.
    const PlatformVersion *selectedVersion() const;

    // Closes the configuration windows and the sensor editor and stops the main
    // generator: nothing walks the document afterwards.
    void stopDocumentUsers();
    // Takes the page out of the scroll area and deletes the page cells.
    void emptyPageArea();
    // Deletes the cells of the page layout (later, they may still be in a call).
    void deletePageCells();
    // Frees document, parser and shadow copies (after stopDocumentUsers).
    void freeDocument();
    // Missing files after a changed selection: no document, tree, paths or index.
    void unloadDocument();

    // Connects when the socket is unconnected, disconnects when it is connected; true when it
    // has just connected the board. `window` is the parent of its boxes.
    bool ToggleBoardConnection(QWidget *window, QLineEdit *addressField, QPushButton *connectButton,
                               const QString &portText, ConnectForm form);

    // Drops everything received of a connection (connect and disconnect).
    void resetReceive();
    // Steps 5 to 8 of an answer: "Read.json" and the hand-over to m_ReplyGenerator.
    void handleBoardAnswer(const ParamPacket &packet);
    // Stores the file of a "SendFile" message in the working folder.
    void storeBoardFile(const QByteArray &message);

public:
    // ---- Module tree, search, page/module/all read and write.

    // refillModuleTree(): refills the module tree from the document (UpdateModuleTree) and
    // stores in every item, under kTreeItemPathRole, the full path its key maps to now, so
    // later changes of the document's alias map cannot redirect a click or a read or write.
    // Called by InitParam and by Open.
    void refillModuleTree();
    // Copies the white-point page's values into the document; only while that page is the
    // one shown in the scroll area.
    void SaveWpcToIQ();
    // The full path stored in a tree item; empty without one.
    static QString treeItemPath(const QTreeWidgetItem *item);
    // "/" + module text, or "/" + module text + "/" + page text.
    static QString treeItemKey(const QTreeWidgetItem *item);
    // Builds the completer of the search field from m_SearchIndex, replacing the previous one.
    void InitSearchCompleter();
    // The selection and highlight step of a search, on the current search text.
    void SelectAndHighlightSearch();
    // Asks a running read/write-all worker to stop and waits for it to end.
    void stopProgressWorker();

    TreeTimes m_TreeTimes;
    // Makes the white-point page for a platform index: installToolFactories installs the editor's,
    // tests a recording double.
    WhitePointPageFactory m_WpcFactory;
    QCompleter *m_SearchCompleter = nullptr;
    // Bumped by every refill: a rebuild timer of an earlier fill is dropped.
    quint64 m_TreeFillCount = 0;

    // "Save to File" of the latest "Save As..."; null once it is closed.
    QPointer<SaveSceneOptionWindow> m_SaveOptionWidget;
    // The save window's Save: target scene, pages, file, and the write.
    void runSceneSave();

    // Undo and Redo enabled by the position in the history.
    void updateUndoRedoActions();
    // Rebuilds the page of the first path in the text of the last applied patch.
    void refreshPageOfPatch(const QString &patchText);
    // Tool launchers: the factory table (installToolFactories fills it) and the documents that open
    // 3A analyzers read. A document replaced while an analyzer holds it is retired, not freed,
    // and freed with the last such analyzer or with the main window.
    ToolFactories m_ToolFactories;
    struct AnalyzerDocument {
        QObject *tool = nullptr;
        IQGroupFilter *document = nullptr;
    };
    QList<AnalyzerDocument> m_AnalyzerDocuments;
    QList<IQGroupFilter *> m_RetiredDocuments;
    bool uiFileLoadedOrWarn();
    QString currentScenePath() const;
    QString networkSetting(const char *key) const;
    // True when an open analyzer holds the document; it is then kept as retired.
    bool retireIfHeld(IQGroupFilter *document);
    void analyzerClosed(QObject *tool);
    void freeRetiredDocuments();
    // Deletes the open analyzer windows (they have no parent).
    void closeAnalyzers();

    // File and RAW transfer windows: hidden when closed, deleted with the main window.
    QList<QPointer<QWidget>> m_TransferWindows;

private:
    void makeConnections();
    // The scroll area: takes every item out and detaches its widget (never deleted here).
    void detachScrollArea();
    // The page in the scroll area again, with the layout buttons enabled.
    void showParamArea();
    void showWhitePointPage();
    // Read page (1) or module (2), and write page (false) or module (true).
    void readTreeParam(int kind);
    void writeTreeParam(bool module);
    // True while a worker runs; a finished one is deleted here.
    bool progressWorkerRunning();
    // Read All or Write All of the current scene.
    void startBoardWorker(int mode);
    // Cuts and dispatches what the receive buffer holds, in arrival order.
    void dispatchReceived();
    int sendOffRaw(int mode);
    // Writes on the board socket: 0 handed over, 1 refused by the socket.
    int writeToBoard(const char *data, qint64 size);

    FrameExtractor m_Received;
    int m_ReceiveDepth = 0;
    QTimer *m_QuietTimer = nullptr;
    QTimer *m_ReceiveTimer = nullptr;

    // The platform list of the open platform window.
    QList<PlatformEntry> m_PlatformList;
    QMap<QString, QPointer<QWindow>> m_OpenedWindows;
    std::atomic<bool> m_AutoWriteChecked{true};
};
