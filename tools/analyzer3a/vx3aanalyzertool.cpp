/*
 * Builds the analyzer window, keeps at most one stream player and turns board replies into overlay
 * data and an AWB report. applyReply parses a payload into the IQ document and then picks by path
 * what to copy out. AWB data takes two steps: the stat reply stores the block results, and the
 * algo reply computes gains from them and refreshes the report values. slotShowAwb then passes the
 * gains to the picture area and writes the report edits. Closing the stream also asks both
 * statistics runs to stop.
 */
#include "vx3aanalyzertool.h"

#include "boardport.h"
#include "iqelement.h"
#include "iqgroupfilter.h"
#include "jsonparser.h"
#include "pollingexchange.h"
#include "prompts.h"
#include "statsdialogs.h"
#include "statsdocument.h"
#include "videoplayer.h"
#include "videowidget.h"
#include "pollingrun.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDebug>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSpacerItem>
#include <QStatusBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>

#include <thread>

namespace {

// Both paths are relative, so they depend on the directory the process runs in.
const QString kAeSettingsPath = QStringLiteral("./config/aestats.ini");
const QString kAwbSettingsPath = QStringLiteral("./config/awb_analyzer_config.ini");

// An empty path, a file that cannot be opened and an empty file all give an empty text, so callers
// cannot tell them apart. It also serves as the file reader handed to the report builder.
QString readUtf8File(const QString &path)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

} // namespace

// Every widget gets a parent or goes into a layout of the window, so the window's destruction
// frees them and the member pointers only refer to them.
void Ui::VX3AAnalyzerToolClass::setupUi(QMainWindow *window)
{
    window->setObjectName(QStringLiteral("VX3AAnalyzerToolClass"));
    window->resize(952, 644);
    window->setWindowTitle(QStringLiteral("VX3AAnalyzerTool"));
    centralWidget = new QWidget(window);
    centralWidget->setObjectName(QStringLiteral("centralWidget"));
    auto *grid = new QGridLayout(centralWidget);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setSpacing(6);
    grid->setContentsMargins(11, 11, 11, 11);
    auto *row = new QHBoxLayout();
    row->setObjectName(QStringLiteral("horizontalLayout"));
    row->setSpacing(6);
    checkOpenURL = new QCheckBox(QStringLiteral("Open"), centralWidget);
    checkOpenURL->setObjectName(QStringLiteral("checkOpenURL"));
    label = new QLabel(QStringLiteral("URL:"), centralWidget);
    label->setObjectName(QStringLiteral("label"));
    editURL = new QLineEdit(centralWidget);
    editURL->setObjectName(QStringLiteral("editURL"));
    label_2 = new QLabel(QStringLiteral("TimerSet(s)"), centralWidget);
    label_2->setObjectName(QStringLiteral("label_2"));
    doubleSpinTimerSet = new QDoubleSpinBox(centralWidget);
    doubleSpinTimerSet->setObjectName(QStringLiteral("doubleSpinTimerSet"));
    // The step of 0.001 needs three decimals: with the default two, a step from 1.00 would be
    // rounded back to 1.00.
    doubleSpinTimerSet->setDecimals(3);
    doubleSpinTimerSet->setMinimum(1);
    doubleSpinTimerSet->setMaximum(100);
    doubleSpinTimerSet->setSingleStep(0.001);
    btnReverseColor = new QPushButton(QStringLiteral("reverse color"), centralWidget);
    btnReverseColor->setObjectName(QStringLiteral("btnReverseColor"));
    rbtnAE = new QRadioButton(QStringLiteral("AE"), centralWidget);
    rbtnAE->setObjectName(QStringLiteral("rbtnAE"));
    rbtnAWB = new QRadioButton(QStringLiteral("AWB"), centralWidget);
    rbtnAWB->setObjectName(QStringLiteral("rbtnAWB"));
    rbtnAF = new QRadioButton(QStringLiteral("AF"), centralWidget);
    rbtnAF->setObjectName(QStringLiteral("rbtnAF"));
    row->addWidget(checkOpenURL);
    row->addWidget(label);
    row->addWidget(editURL, 1);
    row->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    row->addWidget(label_2);
    row->addWidget(doubleSpinTimerSet);
    row->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    row->addWidget(btnReverseColor);
    row->addWidget(rbtnAE);
    row->addWidget(rbtnAWB);
    row->addWidget(rbtnAF);
    grid->addLayout(row, 0, 0);
    Video = new VideoWidget(centralWidget);
    Video->setObjectName(QStringLiteral("Video"));
    grid->addWidget(Video, 1, 0);
    // Spare height goes to the picture area, and the control row keeps its natural height.
    grid->setRowStretch(1, 1);
    window->setCentralWidget(centralWidget);
    auto *statusBar = new QStatusBar(window);
    statusBar->setObjectName(QStringLiteral("statusBar"));
    window->setStatusBar(statusBar);
}

// The document is used but not owned: it goes to the JSON parser as well and must outlive both.
// documentBusy may be empty, in which case replies are not held back.
VX3AAnalyzerTool::VX3AAnalyzerTool(const AnalyzerToolInfo &info, IQGroupFilter *document, QWidget *parent,
                                   std::function<bool()> documentBusy)
    : QMainWindow(parent), m_documentBusy(std::move(documentBusy))
{
    ui.setupUi(this);
    setWindowTitle(QStringLiteral("VXISP 3AAnalyzerTool v1.0.0 "));
    ui.doubleSpinTimerSet->setValue(1.0);
    m_iqGroupFilter = document;
    m_toolInfo = info;
    m_jsonParser = new JsonParser(m_iqGroupFilter);
    // Without a UI file path the URL field is not filled, and slotOpenrtsp then refuses to open
    // until the user enters an address.
    if (m_toolInfo.uiFilePath.isEmpty())
        prompts::warning(this, QStringLiteral("Error"), QStringLiteral("Please select a platform and try again."));
    else
        ui.editURL->setText(QStringLiteral("rtsp://") + m_toolInfo.boardIp + QStringLiteral("/live/0"));
    // The clicked signal fires for user clicks but not for setChecked, so the slots can clear the
    // box in code without entering slotOpenrtsp again.
    connect(ui.checkOpenURL, &QCheckBox::clicked, this, &VX3AAnalyzerTool::slotOpenrtsp);
    // The ids 0, 1 and 2 are what slotShow3ADialog receives. checkedId gives -1 while no button is
    // chosen, which slotOpenrtsp tests for.
    m_buttonGroup = new QButtonGroup(this);
    m_buttonGroup->addButton(ui.rbtnAE, 0);
    m_buttonGroup->addButton(ui.rbtnAWB, 1);
    m_buttonGroup->addButton(ui.rbtnAF, 2);
    connect(m_buttonGroup, &QButtonGroup::idClicked, this,
            &VX3AAnalyzerTool::slotShow3ADialog);
    // Both ends live in the GUI thread, so the slot runs inside the emit and has copied the array
    // behind the pointer before the emit returns.
    connect(this, &VX3AAnalyzerTool::signalSet3AStatsParam, ui.Video, &VideoWidget::slotGet3AStatsParam);
    connect(ui.btnReverseColor, &QPushButton::clicked, ui.Video, &VideoWidget::slotChangeColorDisplay);
    m_aeSettings = new QSettings(kAeSettingsPath, QSettings::IniFormat);
    // The work mode paths are read once here, while the AE path lists depend on the working mode
    // and have a loader of their own.
    const AeWorkmodeConfig workmode = readAeWorkmodeConfig(kAeSettingsPath);
    m_workmodePath = workmode.path;
    m_workmodeModePath = workmode.mode;
    loadAwbConfig();
}

VX3AAnalyzerTool::~VX3AAnalyzerTool()
{
    // Both runs are asked to stop before either is dealt with below, so they can wind down at the
    // same time instead of one after the other.
    for (RunPtr *run : {&m_aeRun, &m_awbRun})
        if (*run)
            (*run)->stop.requestStop();
    stopPlayer();
    // Mode -1 with a null pointer copies nothing and leaves the widget with no statistics mode.
    emit signalSet3AStatsParam(nullptr, 0, -1);
    stopRun(m_aeRun);
    stopRun(m_awbRun);
    // The dialogs go with the window; their closing must not reach it any more.
    for (QDialog *dialog : {static_cast<QDialog *>(m_aeDialog.data()), static_cast<QDialog *>(m_awbDialog.data())})
        if (dialog)
            disconnect(dialog, nullptr, this, nullptr);
    m_awbReport.clear();
    delete m_aeSettings;
    delete m_jsonParser;
}

// A run that has been asked to stop no longer counts as live, even if its thread is still
// finishing. applyReply uses this to ignore statistics that arrive after the stop.
bool VX3AAnalyzerTool::live(const RunPtr &run)
{
    return run && !run->stop.stopRequested() && !run->ended.load();
}

bool VX3AAnalyzerTool::aeRunning() const
{
    return live(m_aeRun);
}

bool VX3AAnalyzerTool::awbRunning() const
{
    return live(m_awbRun);
}

// Looks only at whether the thread has ended. Between requestStop and the end of the thread,
// aeRunning is false while this is still true.
bool VX3AAnalyzerTool::aeThreadAlive() const
{
    return m_aeRun && !m_aeRun->ended.load();
}

bool VX3AAnalyzerTool::awbThreadAlive() const
{
    return m_awbRun && !m_awbRun->ended.load();
}

void VX3AAnalyzerTool::slotOpenrtsp()
{
    if (!ui.checkOpenURL->isChecked()) {
        slotClosertsp();
        return;
    }
    const QString url = ui.editURL->text();
    if (url.isEmpty()) {
        prompts::warning(this, QStringLiteral("Warning"), QStringLiteral("Please fill in URL first"));
        ui.checkOpenURL->setChecked(false);
        return;
    }
    // The old player is stopped and its pictures dropped first, so two threads never post into the
    // same mailbox.
    stopPlayer();
    m_videoPlayer = new VideoPlayer(url, ui.Video);
    // The end of a player already replaced (its signal was queued) closes nothing.
    const quint64 generation = ++m_playerGeneration;
    connect(m_videoPlayer, &VideoPlayer::signalClosertsp, this, [this, generation] {
        if (generation == m_playerGeneration && m_videoPlayer)
            slotClosertsp();
    });
    connect(m_videoPlayer, &VideoPlayer::signalSendMsg, this, &VX3AAnalyzerTool::slotSendMsg);
    m_streamOpen.store(true);
    m_videoPlayer->start(QThread::InheritPriority);
    // Closing a stream stops the runs but leaves the radio button checked, so opening again goes
    // through the dialog slot for the kind already chosen.
    if (m_buttonGroup->checkedId() >= 0)
        slotShow3ADialog(m_buttonGroup->checkedId());
}

void VX3AAnalyzerTool::stopPlayer()
{
    m_streamOpen.store(false);
    if (!m_videoPlayer)
        return;
    VideoPlayer *player = m_videoPlayer;
    // The member is cleared before the wait, so the close handler and a further stopPlayer call
    // find no player to stop.
    m_videoPlayer = nullptr;
    // Blocks the GUI thread until run() has returned and released its FFmpeg objects. The player
    // must not be deleted earlier, because destroying a running QThread is fatal.
    player->stopPlay();
    // Its close and messages still queued belong to a stream that is gone.
    disconnect(player, nullptr, this, nullptr);
    delete player;
    // Pictures it posted meanwhile are not shown.
    ui.Video->clearFrame();
}

// Reached both when the user clears the box and when the player ends by itself. The runs are only
// asked to stop here, not waited for.
void VX3AAnalyzerTool::slotClosertsp()
{
    ui.Video->clearFrame();
    stopPlayer();
    for (RunPtr *run : {&m_aeRun, &m_awbRun})
        if (*run)
            (*run)->stop.requestStop();
    if (ui.checkOpenURL->isChecked())
        ui.checkOpenURL->setChecked(false);
}

void VX3AAnalyzerTool::slotGetAEWorkmode(int index)
{
    m_aeWorkmodeIndex = index;
    // The grid side is derived from the list entry chosen for AE, and slotShowAwb sends the same
    // value along with the AWB gains.
    m_blockNum = aeGridSideForEntry(index);
}

void VX3AAnalyzerTool::slotGetAEChannel(int index)
{
    m_aeChannelIndex = index;
}

void VX3AAnalyzerTool::slotShowAwb()
{
    // The widget reads the pointer as an array of gains because the mode is 1, so the mode and the
    // array type must stay paired.
    emit signalSet3AStatsParam(m_awbBlockGains, m_blockNum, 1);
    renderAwbReport();
}

void VX3AAnalyzerTool::slotSendMsg(QString strmsg)
{
    prompts::warning(this, QStringLiteral("Warn"), strmsg);
}

// The lists are read for the working mode of the moment. When a work mode reply changes it, they
// stay as they are until this is called again.
void VX3AAnalyzerTool::loadAeStatsPaths()
{
    const AePathLists lists = readAePathLists(kAeSettingsPath, m_workingMode);
    m_aeStatsPath = lists.statsPath;
    m_listAeChannelPath = lists.channelPaths;
    m_listAeHistPath = lists.histPaths;
}

void VX3AAnalyzerTool::loadAwbConfig()
{
    const AwbPathConfig config = readAwbPathConfig(kAwbSettingsPath);
    m_awbMainPath = config.mainPath;
    m_awbStatPath = config.statPath;
    m_awbStrategyPath = config.strategyPath;
    m_awbAlgoPath = config.algoPath;
    m_awbModePath = config.modePath;
    m_listAwbBlockPath = config.blockPaths;
}

// Returns false, with the earlier report untouched, when no main text is configured or no document
// is given. A key missing from the settings reads as an empty text, or as 0 for maxNum.
bool VX3AAnalyzerTool::buildAwbReport(const QString &settingsPath, QTextDocument *report)
{
    const QSettings settings(settingsPath, QSettings::IniFormat);
    const QString mainText = settings.value(QStringLiteral("config/mainText")).toString();
    if (mainText.isEmpty() || !report)
        return false;
    // The lambda refers to the local settings object, so it may be used only until this method
    // returns.
    auto groups = [&settings](const QString &token) {
        AwbTokenGroup group;
        group.path = settings.value(token + QStringLiteral("/path")).toString();
        group.textModule = settings.value(token + QStringLiteral("/textModule")).toString();
        group.structPath = settings.value(token + QStringLiteral("/structPath")).toString();
        group.maxNum = settings.value(token + QStringLiteral("/maxNum")).toInt();
        return group;
    };
    m_awbReport.build(readUtf8File(mainText), groups, readUtf8File);
    for (const QString &problem : m_awbReport.problems())
        qWarning().noquote() << problem;
    m_awbReportDocument = report;
    if (!report->isEmpty())
        report->clear();
    // The edits made later address characters by position, so the document has to start out as
    // exactly the base text.
    QTextCursor(report).insertText(m_awbReport.baseText());
    return true;
}

// Only gathers values from the IQ document; the visible text changes later, in renderAwbReport. A
// missing element yields the text "UnknownPath" rather than stopping the update.
void VX3AAnalyzerTool::updateAwbReportTexts()
{
    IQGroupFilter *document = m_iqGroupFilter;
    if (!document)
        return;
    m_awbReport.updateTexts([document](const QString &path) { return formatAwbValue(document->GetElement(path)); },
                            [document](const QString &structPath) {
                                const IQGroupArray *list = document->GetGroupArray(structPath);
                                // A missing array is reported as -1 to set it apart from an
                                // existing one with 0 items.
                                return list ? int(list->items.size()) : -1;
                            });
}

void VX3AAnalyzerTool::renderAwbReport()
{
    if (!m_awbReportDocument)
        return;
    QTextCharFormat bold;
    bold.setFontWeight(75);
    const QList<AwbReportEdit> edits = m_awbReport.renderEdits();
    if (edits.isEmpty())
        return;
    // One edit block: the view lays the report out once, and undo is off anyway.
    QTextCursor cursor(m_awbReportDocument);
    cursor.beginEditBlock();
    // Edits are applied in list order, so each start must hold at the moment its turn comes:
    // replacing 3 characters with 5 moves all later text by 2.
    for (const AwbReportEdit &edit : edits) {
        cursor.setPosition(edit.start);
        cursor.setPosition(edit.start + edit.length, QTextCursor::KeepAnchor);
        // The cursor stands at the end of the selection, so this is the format of the last
        // replaced character. Merging only the weight into it keeps the font and colour of the
        // spot.
        QTextCharFormat format = cursor.charFormat();
        format.merge(bold);
        cursor.insertText(edit.text, format);
    }
    cursor.endEditBlock();
}

// True means the reply was recognised and handled, even if no run was live and no statistics were
// copied. False covers a missing or busy document, a payload that does not parse, an unknown path
// and a missing mode element.
bool VX3AAnalyzerTool::applyReply(const QString &payload, const QString &path)
{
    if (!m_iqGroupFilter)
        return false;
    // A page generation reads these nodes in a worker; a reply could free them.
    if (m_documentBusy && m_documentBusy()) {
        qDebug().noquote() << QStringLiteral("page generation running, answer not applied.");
        return false;
    }
    // Parsing comes first because the branches below read their values from the document, not from
    // the payload. An unknown path is therefore noticed only after its payload has been parsed.
    if (!m_jsonParser->getJsonParam(payload))
        return false;
    // The paths are matched to the fields of ReplyPaths by position, so the order here must follow
    // the order of that type.
    const ReplyPaths paths{m_workmodePath, m_aeStatsPath, m_awbModePath, m_awbStatPath, m_awbStrategyPath,
                           m_awbAlgoPath};
    const QString received = QStringLiteral("slotReceiveFromToolServer:") + path;
    switch (replyKindOf(path, paths)) {
    case ReplyKind::WorkMode: {
        const IQElement *mode = m_iqGroupFilter->GetElement(m_workmodeModePath);
        if (!mode)
            return false;
        m_workingMode = workingModeFromText(mode->stringValue(), m_workingMode);
        return true;
    }
    case ReplyKind::AeStats:
        // Statistics are copied only for a live run, so a late reply does not overwrite the
        // numbers of one that was stopped.
        if (aeRunning()) {
            copyAeBlockStats(*m_iqGroupFilter, m_listAeChannelPath, m_aeBlockStats);
            copyAeHistograms(*m_iqGroupFilter, m_listAeHistPath, m_aeHist);
        }
        return true;
    case ReplyKind::AwbMode:
    case ReplyKind::AwbStrategy:
        qDebug().noquote() << received;
        return true;
    // Stores the raw block results only; the gains stay as they were until an algo reply arrives.
    case ReplyKind::AwbStat:
        qDebug().noquote() << received;
        if (awbRunning())
            copyAwbBlockResults(*m_iqGroupFilter, m_listAwbBlockPath, m_awbBlockResult);
        return true;
    case ReplyKind::AwbAlgo:
        qDebug().noquote() << received;
        if (awbRunning()) {
            qDebug().noquote() << QStringLiteral("receive awb full");
            // The gains come from the results kept from the latest stat reply, so that reply has
            // to arrive first for both to describe the same moment. The report texts are read in
            // the same step but not drawn yet.
            computeAwbGains(m_awbBlockResult, m_awbBlockGains);
            updateAwbReportTexts();
        }
        return true;
    case ReplyKind::Unknown:
        break;
    }
    return false;
}
