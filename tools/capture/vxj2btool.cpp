/*
 * Runs the window where a user picks a JSON file and an output path and has the board convert one
 * into the other. The constructor reads the version list and two lookups from an INI file; the
 * convert slot copies them, with the field texts, into a worker thread and starts it. The worker
 * answers through two signals: one moves the progress bar, the other brings a result code and a
 * text for the log. The same worker object serves later runs, and its members are written only
 * while it is not running.
 */
#include "vxj2btool.h"

#include "prompts.h"
#include "toolexchanges.h"
#include "vxj2bprocessthread.h"

#include <QRegExpValidator>
#include <QSettings>

VXJ2BTool::VXJ2BTool(const QString &boardIp, QWidget *parent)
    : QMainWindow(parent)
    , lastFilePath(QStringLiteral("."))
{
    ui.setupUi(this);
    ui.lineEditIP->setValidator(new QRegExpValidator(
        QRegExp(QStringLiteral("\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}"), Qt::CaseSensitive), this));
    ui.lineEditIP->setText(boardIp);
    connect(ui.pushButtonInput, &QPushButton::clicked, this, &VXJ2BTool::input_on_clicked);
    connect(ui.pushButtonOutput, &QPushButton::clicked, this, &VXJ2BTool::output_on_clicked);
    connect(ui.pushButtonConvert, &QPushButton::clicked, this, &VXJ2BTool::convert_on_clicked);
    // clicked fires for user clicks only, so a setChecked() from code would not refill the version
    // box.
    connect(ui.checkBoxAiqVerManual, &QCheckBox::clicked, this,
            [this](bool checked) { manual_state_changed(checked ? 1 : 0); });

    QSettings config(QStringLiteral("./config/j2s_config.ini"), QSettings::IniFormat);
    // Reads Version0, Version1 and so on up to the first missing or empty entry, so the numbering
    // must have no gap: with only Version0 and Version2 present, just the first is loaded.
    for (int i = 0;; ++i) {
        const QString key = config.value(QStringLiteral("AIQ_Version_List/Version%1").arg(i)).toString();
        if (key.isEmpty())
            break;
        aiqVersionList << key;
        // Each version text is also the name of its own INI section; a missing entry there is
        // stored as an empty string.
        aiqNameMap.insert(key, config.value(key + QStringLiteral("/Name")).toString());
        j2sToolMap.insert(key, config.value(key + QStringLiteral("/J2S")).toString());
    }
}

VXJ2BTool::~VXJ2BTool()
{
    delete processThread; // sets its stop token and waits for a running conversion
}

void VXJ2BTool::appendLog(const QString &text)
{
    ui.textEdit->append(text);
}

void VXJ2BTool::input_on_clicked()
{
    // Both dialogs share lastFilePath, so a choice in one suggests the name in the other: after
    // saving to "a/b.bin" this dialog starts at "a/b.json".
    lastFilePath.replace(QStringLiteral(".bin"), QStringLiteral(".json"));
    const QString name = prompts::openFileName(this, QStringLiteral("Select input IQ file"), lastFilePath,
                                               QStringLiteral("json(*.json)"));
    if (name.isEmpty()) {
        appendLog(QStringLiteral("Cancel."));
        return;
    }
    lastFilePath = name;
    ui.lineEditInput->setText(name);
}

void VXJ2BTool::output_on_clicked()
{
    lastFilePath.replace(QStringLiteral(".json"), QStringLiteral(".bin"));
    const QString name = prompts::saveFileName(this, QStringLiteral("Select output IQ file"), lastFilePath,
                                               QStringLiteral("bin(*.bin)"));
    if (name.isEmpty()) {
        appendLog(QStringLiteral("Cancel."));
        return;
    }
    lastFilePath = name;
    ui.lineEditOutput->setText(name);
}

void VXJ2BTool::manual_state_changed(int newVal)
{
    // Cleared in both cases: checking again does not double the entries, and unchecking leaves the
    // box empty.
    ui.comboBoxAiqVersion->clear();
    if (newVal) {
        ui.comboBoxAiqVersion->addItems(aiqVersionList);
        ui.comboBoxAiqVersion->setEnabled(true);
    } else {
        ui.comboBoxAiqVersion->setEnabled(false);
    }
}

void VXJ2BTool::convert_on_clicked()
{
    if (ui.lineEditIP->text().isEmpty())
        return appendLog(QStringLiteral("IP address is empty!"));
    if (ui.lineEditInput->text().isEmpty())
        return appendLog(QStringLiteral("Input file path is empty!"));
    if (ui.lineEditOutput->text().isEmpty())
        return appendLog(QStringLiteral("Output file path is empty!"));
    // The signals are connected only when the worker is made; connecting at every run would
    // deliver each result several times.
    if (!processThread) {
        processThread = new VXJ2BProcessThread;
        connect(processThread, &VXJ2BProcessThread::signalSetProgressBar, this, &VXJ2BTool::slotSetProgressBar);
        connect(processThread, &VXJ2BProcessThread::signalRetProcessRes, this, &VXJ2BTool::slotRetProcessRes);
    } else if (processThread->isRunning()) {
        // A click during a conversion is dropped, because the running thread is reading the
        // members set below.
        return;
    }
    processThread->manualSelect = ui.checkBoxAiqVerManual->isChecked();
    if (processThread->manualSelect)
        processThread->manualVersion = ui.comboBoxAiqVersion->currentText();
    processThread->aiqVersionList = aiqVersionList;
    processThread->aiqNameMap = aiqNameMap;
    processThread->j2sToolMap = j2sToolMap;
    processThread->boardIp = ui.lineEditIP->text();
    processThread->inputFile = ui.lineEditInput->text();
    processThread->outputFile = ui.lineEditOutput->text();
    processThread->times = boardToolTimes();
    processThread->stopToken.reset();
    // Must stay last: run() may read the members as soon as the thread starts.
    processThread->start(QThread::InheritPriority);
}

void VXJ2BTool::slotSetProgressBar(int newVal)
{
    ui.progressBar->setValue(newVal);
}

void VXJ2BTool::slotRetProcessRes(int resCode, QString errStr)
{
    // Failure and success also open a message box, a plain line goes only to the log, and any
    // other code is ignored.
    if (resCode == kReportFailure) {
        prompts::warning(this, QStringLiteral("Error"), errStr);
        appendLog(errStr);
    } else if (resCode == kReportSuccess) {
        prompts::information(this, QStringLiteral("Info"), errStr);
        appendLog(errStr);
    } else if (resCode == kReportLine) {
        appendLog(errStr);
    }
}
