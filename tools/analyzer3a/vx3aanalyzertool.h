#pragma once
// The 3A analyzer window: the board's video stream with AE or AWB statistics over it, and
// the AE and AWB dialogs whose polling threads fetch the statistics from the board.
//
// Threads: everything here runs in the GUI thread but the polling runs' socket work. A run
// owns its std::thread, its stop token and its socket (made in the thread); it hands every
// reply text to the GUI thread with a blocking queued call, which applies it to the document
// and dispatches it; the end of a cycle is one more such call. The document and the
// statistics arrays are therefore touched by the GUI thread only. Stopping a run sets its
// token and joins it, dropping its posted calls meanwhile (a blocked call is released and
// fails). The document is the main window's and outlives the window.

#include "awbreport.h"
#include "launchrecords.h"
#include "statscore.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

class AEStatsDialog;
class AWBStatsDialog;
class IQGroupFilter;
class JsonParser;
class QButtonGroup;
class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSettings;
class QTextDocument;
class VideoPlayer;
class VideoWidget;

namespace Ui {
// The form, built in code (objectName "VX3AAnalyzerToolClass").
struct VX3AAnalyzerToolClass
{
    QWidget *centralWidget = nullptr;
    QCheckBox *checkOpenURL = nullptr;
    QLabel *label = nullptr;
    QLineEdit *editURL = nullptr;
    QLabel *label_2 = nullptr;
    QDoubleSpinBox *doubleSpinTimerSet = nullptr;
    QPushButton *btnReverseColor = nullptr;
    QRadioButton *rbtnAE = nullptr;
    QRadioButton *rbtnAWB = nullptr;
    QRadioButton *rbtnAF = nullptr;
    VideoWidget *Video = nullptr;
    void setupUi(QMainWindow *window);
};
} // namespace Ui

class VX3AAnalyzerTool : public QMainWindow
{
    Q_OBJECT
public:
    // documentBusy: true while a page generation walks the document (replies are then not
    // applied); empty means never busy.
    VX3AAnalyzerTool(const AnalyzerToolInfo &info, IQGroupFilter *document, QWidget *parent = nullptr,
                     std::function<bool()> documentBusy = {});
    ~VX3AAnalyzerTool() override;

    bool aeRunning() const;
    bool awbRunning() const;
    // A polling thread of that kind exists (running or ending).
    bool aeThreadAlive() const;
    bool awbThreadAlive() const;

    // Operations on the window (GUI thread).
    void loadAeStatsPaths();
    void loadAwbConfig();
    bool buildAwbReport(const QString &settingsPath, QTextDocument *report);
    // Recomputes the report's slot texts from the document.
    void updateAwbReportTexts();
    // Brings the report document to the slot texts.
    void renderAwbReport();
    // Applies one reply text to the document and dispatches it by its path; false when the
    // document is busy, the reply does not apply or its path is not configured.
    bool applyReply(const QString &payload, const QString &path);
    // The end of an AE cycle: display planes of the shown frame, overlay and histogram.
    bool finishAeCycle();

    Ui::VX3AAnalyzerToolClass ui;

    VideoPlayer *m_videoPlayer = nullptr;
    IQGroupFilter *m_iqGroupFilter = nullptr;
    JsonParser *m_jsonParser = nullptr;
    QButtonGroup *m_buttonGroup = nullptr;
    AnalyzerToolInfo m_toolInfo;
    int m_blockNum = 0;
    QSettings *m_aeSettings = nullptr;
    int m_aeWorkmodeIndex = 0;
    int m_aeChannelIndex = 0;
    int m_workingMode = 0;
    int m_pollIntervalMs = 0;
    QString m_workmodePath;
    QString m_workmodeModePath;
    QPointer<AEStatsDialog> m_aeDialog;
    QString m_aeStatsPath;
    QStringList m_listAeChannelPath;
    QStringList m_listAeHistPath;
    uint32_t m_aeHist[kAeFrames][kHistBins] = {};
    uint16_t m_aeBlockStats[kAeFrames][kAePlanes][kStatsBlocks] = {};
    uint16_t m_aeBlockShow[kAeFrames][kAePlanes][kStatsBlocks] = {};
    QPointer<AWBStatsDialog> m_awbDialog;
    QString m_awbMainPath;
    QString m_awbStatPath;
    QStringList m_listAwbBlockPath;
    int64_t m_awbBlockResult[kStatsBlocks][4] = {};
    AwbBlockGain m_awbBlockGains[kStatsBlocks] = {};
    QString m_awbStrategyPath;
    QString m_awbAlgoPath;
    QString m_awbModePath;
    // The report's records: m_awbReport.m_awbParamSlots and .m_awbBlocks.
    AwbReport m_awbReport;
    QPointer<QTextDocument> m_awbReportDocument;

signals:
    void signalSet3AStatsParam(void *value, int num, int mode);
    void signalShowAeHist(uint32_t *data);
    void signalShowAwb();

public slots:
    void slotOpenrtsp();
    void slotShow3ADialog(int id);
    void slotStopAeStatsThread();
    void slotStopAwbStatsThread();
    void slotGetAEWorkmode(int index);
    void slotGetAEChannel(int index);
    void slotClosertsp();
    void slotShowAwb();
    void slotSendMsg(QString strmsg);

private:
    struct PollingRun;
    using RunPtr = std::unique_ptr<PollingRun>;

    void startAeStatsThread();
    void startAwbStatsThread();
    RunPtr newRun();
    // Sets the token, joins the thread and drops what it posted.
    void stopRun(RunPtr &run);
    static bool live(const RunPtr &run);
    void aeStatsThread(PollingRun *run);
    void awbStatsThread(PollingRun *run);
    // One request on the run's connection and its reply applied in the GUI thread.
    bool requestParam(PollingRun *run, class PollingConnection &connection, const QString &path);
    // Runs f in the GUI thread and waits; false when the run was stopped meanwhile.
    bool callInGuiThread(PollingRun *run, const std::function<bool()> &f);
    void stopPlayer();

    std::function<bool()> m_documentBusy;
    RunPtr m_aeRun;
    RunPtr m_awbRun;
    std::atomic<bool> m_streamOpen {false};
    quint64 m_playerGeneration = 0;
};
