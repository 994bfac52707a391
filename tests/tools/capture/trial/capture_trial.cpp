// capture_trial: the board tools driven from the command line against a board on 127.0.0.1
// (the fake board program, say), printing what a user would see.
//
//   capture_trial i2c --board 127.0.0.1 --tool-port P [--set NAME=TEXT]... ACTION...
//       ACTION: check | read | write | cell R,C=HEX (that register's text, then Return)
//   capture_trial j2b --board 127.0.0.1 --tool-port P --input FILE --output FILE [--manual KEY]
//       (run in a folder holding config/j2s_config.ini)
//   capture_trial aiq-start|aiq-stop --board 127.0.0.1:PORT
//   capture_trial window --board 127.0.0.1:PORT --workdir DIR [--ui FILE] [--clock hhmmsszzz]
//       [--label W,H] [--file PATH]... [--dialog-row N]... ACTION...
//       The capture tool window offscreen in DIR (its config/ there). --file answers the next file
//       or folder dialog (empty: cancel), --dialog-row the next dialog (that row selected, then
//       OK; a negative row: Cancel). ACTION, in order:
//       --click NAME | --set NAME=VALUE | --drag NAME X1,Y1:X2,Y2 | --wait-idle | --wait MS |
//       --print NAME | --pixel X,Y | --close
//   capture_trial ping|manual|auto|ynr|online|yuv|dump --board 127.0.0.1:PORT --workdir DIR
//       [--clock hhmmsszzz] [--ui FILE --sensor-list FILE --sensor NAME] [--set NAME=VALUE]...
//       [--roi1 X1,Y1,X2,Y2] [--roi2 X1,Y1,X2,Y2] [--label W,H]
//       One capture job (manual, auto and ynr are capture modes 0, 1, 2) in DIR on a snapshot of
//       the capture form from --set (object names, savePath, vxRawV2; combo boxes by text,
//       BAYER_ORDER and ONLINE_BAYER_ORDER by index, check boxes 0/1) and the named sensor's
//       record; --clock fixes the time of day of the file names.
//
// Output lines, in order: "progress <n>", "box <title> <text>", "line <text>" (the JSON-to-binary
// log), "error <text>" (the AIQ worker's failures) and after each read "row <header> <cells>" per
// table row (fillers left out). A capture job prints "line <text>" per line of the tool's pane
// and "field <name> <value>" per field it shows, then "post raw|online|yuv|dump <names...>"
// ("post none" when it hands nothing over) and "file <name> <bytes>" per name. The window prints
// "title <text>", "line <text>" per line of its pane, "box <title> <text>", per --print
// "value <name> <text>", "items <name> <a>|<b>...", "enabled <name> 1|0" (IMAGE: "roi <armed>
// <target> <x,y,w,h|-> <x,y,w,h|->", HISTGRAM_WIDGET: "histogram <y upper> <key>:<count>..."),
// "pixel <x> <y> <r> <g> <b>" and "closed <ms>" once the window is gone.
#include "boardexchange.h"
#include "boardport.h"
#include "capturejobs.h"
#include "iq_test_paths.h"
#include "iqgroupfilter.h"
#include "jsonparser.h"
#include "printing_prompts.h"
#include "vxaiqcommand.h"
#include "vxi2cprocessthread.h"
#include "vxi2ctool.h"
#include "vxj2bprocessthread.h"
#include "vxj2btool.h"
#include "vxcapturetool.h"

#include <qcustomplot.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QThread>

#include <cstdio>

// LeakSanitizer looks this function up by name at run time, so it needs C linkage and must stay
// outside the unnamed namespace.
extern "C" const char *__lsan_default_options()
{
    return iqtest_paths::lsan_options;
}

namespace {

// Flushes after each line, because stdout is block-buffered when it goes to a pipe, and a program
// reading it would otherwise see the lines late.
void print(const QString &line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// Returns 2 so that callers can write "return usage(...)". It writes to stderr, which keeps the
// output lines on stdout free of it. The message is only read during the call, so a qPrintable
// temporary will do.
int usage(const char *message)
{
    std::fprintf(stderr,
                 "capture_trial: %s\n"
                 "usage: capture_trial i2c --board 127.0.0.1 --tool-port P [--set NAME=TEXT]... ACTION...\n"
                 "         ACTION: check | read | write | cell R,C=HEX\n"
                 "       capture_trial j2b --board 127.0.0.1 --tool-port P --input FILE --output FILE [--manual KEY]\n"
                 "       capture_trial aiq-start|aiq-stop --board 127.0.0.1:PORT\n"
                 "       capture_trial window --board 127.0.0.1:PORT --workdir DIR [--ui FILE] [--clock hhmmsszzz]\n"
                 "         [--label W,H] [--file PATH]... [--dialog-row N]... ACTION...\n"
                 "         ACTION: --click NAME | --set NAME=VALUE | --drag NAME X1,Y1:X2,Y2 | --wait-idle | --wait MS |\n"
                 "                 --print NAME | --pixel X,Y | --close\n"
                 "       capture_trial ping|manual|auto|ynr|online|yuv|dump --board 127.0.0.1:PORT --workdir DIR\n"
                 "         [--clock hhmmsszzz] [--ui FILE --sensor-list FILE --sensor NAME] [--set NAME=VALUE]...\n"
                 "         [--roi1 X1,Y1,X2,Y2] [--roi2 X1,Y1,X2,Y2] [--label W,H]\n",
                 message);
    return 2;
}

// Boxes printed as they come, "box <title> <text>". File and folder dialogs take the queued
// names, dialogs the queued rows: the row is selected and OK pressed, as a user answers them
// (none queued, or a negative row: cancelled).
class TrialPrompts : public PrintingPrompts
{
public:
    TrialPrompts() : PrintingPrompts(print, {}, QStringLiteral(" ")) {}
};

// Polls done while running the calling thread's event loop, so queued signals from workers still
// arrive; a plain blocking wait would hold them back. The condition is tested before the clock, so
// it gets at least one look even with ms at 0. False means the time ran out.
bool settle(const std::function<bool()> &done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Gives up the processor between rounds when there are no events to handle.
        QThread::msleep(1);
    }
    return true;
}

// Waits up to 120000 ms, two minutes, for a tool's worker thread. A null worker means there is
// nothing to wait for.
void finishRun(QThread *worker)
{
    if (!worker)
        return;
    settle([worker] { return worker->isFinished(); }, 120000);
    // The worker may queue its last signals just before it ends, after the final round of settle.
    // Delivering them here gets their output printed before the caller goes on.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// The range is tested on the wide value, not on the narrowed one: "65537" would become port 1, yet
// the result is false. Since *port is written either way, the return value has to be checked. 0 is
// refused, which lets callers use it for "not given".
bool toolPortOf(const QString &text, quint16 *port)
{
    bool ok = false;
    const uint value = text.toUInt(&ok);
    *port = quint16(value);
    return ok && value > 0 && value <= 65535;
}

// Prints one line per table row, leaving out disabled cells, which are the fillers. Each row must
// have a vertical header item, because its text is read without a null test.
void printRows(const VXI2CTool &tool)
{
    const QTableWidget *table = tool.ui.tableWidget;
    for (int r = 0; r < table->rowCount(); ++r) {
        QString line = QStringLiteral("row ") + table->verticalHeaderItem(r)->text();
        for (int c = 0; c < table->columnCount(); ++c) {
            auto *cell = qobject_cast<QLineEdit *>(table->cellWidget(r, c));
            if (cell && cell->isEnabled())
                line += QLatin1Char(' ') + cell->text();
        }
        print(line);
    }
}

// Sets a child widget, found by object name, from NAME=VALUE. The name ends at the first equals
// sign and the rest is the value, so "A=b=c" sets A to "b=c". An unknown name gives a null field,
// which falls through every cast and returns false.
bool setField(QWidget *window, const QString &assignment)
{
    const QString name = assignment.section(QLatin1Char('='), 0, 0);
    const QString text = assignment.section(QLatin1Char('='), 1);
    QWidget *field = window->findChild<QWidget *>(name);
    if (auto *edit = qobject_cast<QLineEdit *>(field)) {
        edit->setText(text);
        return true;
    }
    if (auto *combo = qobject_cast<QComboBox *>(field)) {
        // The item has to match exactly; a text that is not in the list is an error and leaves the
        // selection as it was.
        const int index = combo->findText(text);
        if (index < 0)
            return false;
        combo->setCurrentIndex(index);
        return true;
    }
    if (auto *box = qobject_cast<QCheckBox *>(field)) {
        if (text != QLatin1String("0") && text != QLatin1String("1"))
            return false;
        box->setChecked(text == QLatin1String("1"));
        return true;
    }
    return false;
}

// Reads all arguments before any window exists. The --set values are then applied together ahead
// of the first action, wherever they stand on the command line, while the actions keep their
// order.
int runI2c(const QStringList &args)
{
    QStringList sets, actions;
    QString boardIp;
    quint16 port = 0;
    for (int i = 0; i < args.size(); ++i) {
        // An option in last place has no value, fails the size test and ends up reported as an
        // unknown argument.
        if (args[i] == QLatin1String("--board") && i + 1 < args.size())
            boardIp = args[++i];
        else if (args[i] == QLatin1String("--tool-port") && i + 1 < args.size()) {
            if (!toolPortOf(args[++i], &port))
                return usage("bad tool port");
        } else if (args[i] == QLatin1String("--set") && i + 1 < args.size())
            sets << args[++i];
        else if (args[i] == QLatin1String("cell") && i + 1 < args.size())
            actions << QStringLiteral("cell ") + args[++i];
        else if (args[i] == QLatin1String("check") || args[i] == QLatin1String("read") || args[i] == QLatin1String("write"))
            actions << args[i];
        else
            return usage(qPrintable(QStringLiteral("unknown argument %1").arg(args[i])));
    }
    if (boardIp != QLatin1String("127.0.0.1"))
        return usage("the board address must be 127.0.0.1");
    if (port == 0)
        return usage("--tool-port is needed");
    // This setting is shared by the tools in the process, so it must be in place before the tool
    // opens its first connection.
    boardToolTimes().toolPort = port;
    // Declared before the tool and so destroyed after it, which keeps the prompts there for the
    // tool's whole life.
    TrialPrompts prompts;
    VXI2CTool tool(boardIp);
    // QProgressBar signals only real changes, so setting the same value twice prints one line.
    QObject::connect(tool.ui.progressBar, &QProgressBar::valueChanged,
                     [](int value) { print(QStringLiteral("progress %1").arg(value)); });
    tool.show();
    for (const QString &assignment : qAsConst(sets)) {
        if (!setField(&tool, assignment))
            return usage(qPrintable(QStringLiteral("cannot set %1").arg(assignment)));
    }
    int status = 0;
    for (const QString &action : qAsConst(actions)) {
        if (action == QLatin1String("check")) {
            tool.ui.pushButtonCheckDev->click();
        } else if (action == QLatin1String("read")) {
            tool.ui.pushButtonRead->click();
        } else if (action == QLatin1String("write")) {
            tool.ui.pushButtonWrite->click();
        } else {
            // Skips the five characters "cell ". From "cell 1,2=0x3F" come the place "1,2", row 1,
            // column 2 and the text 0x3F. Rows and columns count from 0.
            const QString place = action.mid(5).section(QLatin1Char('='), 0, 0);
            const int row = place.section(QLatin1Char(','), 0, 0).toInt();
            const int column = place.section(QLatin1Char(','), 1, 1).toInt();
            auto *cell = qobject_cast<QLineEdit *>(tool.ui.tableWidget->cellWidget(row, column));
            // A place outside the table has no cell widget and a filler is disabled. Both end the
            // run with status 1, and the remaining actions are not carried out.
            if (!cell || !cell->isEnabled()) {
                std::fprintf(stderr, "capture_trial: no register cell at %s\n", qPrintable(place));
                status = 1;
                break;
            }
            cell->setFocus();
            cell->setText(action.section(QLatin1Char('='), 1));
            // setText alone does not count as editing to a QLineEdit; the Return key is what makes
            // it signal that the entry is finished.
            QTest::keyClick(cell, Qt::Key_Return);
        }
        // Waits after each action, so that the next one does not start while the previous worker
        // is running, and the rows of a read are printed only once it is over.
        finishRun(tool.processThread);
        if (action == QLatin1String("read"))
            printRows(tool);
    }
    return status;
}

// Takes the arguments as option and value pairs, then drives the tool as a user would: choose
// input, choose output, perhaps choose a version by hand, convert.
int runJ2b(const QStringList &args)
{
    QString boardIp, input, output, manual;
    quint16 port = 0;
    for (int i = 0; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--board"))
            boardIp = args[i + 1];
        else if (args[i] == QLatin1String("--tool-port")) {
            if (!toolPortOf(args[i + 1], &port))
                return usage("bad tool port");
        } else if (args[i] == QLatin1String("--input"))
            input = args[i + 1];
        else if (args[i] == QLatin1String("--output"))
            output = args[i + 1];
        else if (args[i] == QLatin1String("--manual"))
            manual = args[i + 1];
        else
            return usage(qPrintable(QStringLiteral("unknown argument %1").arg(args[i])));
    }
    // The loop stops before an unpaired last argument, so it is caught here.
    if (args.size() % 2)
        return usage("an option without its value");
    if (boardIp != QLatin1String("127.0.0.1"))
        return usage("the board address must be 127.0.0.1");
    if (port == 0 || input.isEmpty() || output.isEmpty())
        return usage("--tool-port, --input and --output are needed");
    boardToolTimes().toolPort = port;
    TrialPrompts prompts;
    VXJ2BTool tool(boardIp);
    QObject::connect(tool.ui.progressBar, &QProgressBar::valueChanged,
                     [](int value) { print(QStringLiteral("progress %1").arg(value)); });
    // Prints only the last block of the log at each change, which shows every line as long as
    // lines are added one at a time. An empty last block is skipped.
    QObject::connect(tool.ui.textEdit, &QTextEdit::textChanged, [&tool] {
        const QString last = tool.ui.textEdit->document()->lastBlock().text();
        if (!last.isEmpty())
            print(QStringLiteral("line ") + last);
    });
    tool.show();
    // Both names are queued before the clicks, because each click opens a dialog that takes the
    // next name. The input must come first.
    prompts.queueFileName(input);
    prompts.queueFileName(output);
    tool.ui.pushButtonInput->click();
    tool.ui.pushButtonOutput->click();
    if (!manual.isEmpty()) {
        // A click rather than setChecked, so that handlers of the clicked signal run as well.
        tool.ui.checkBoxAiqVerManual->click();
        tool.ui.comboBoxAiqVersion->setCurrentText(manual);
    }
    tool.ui.pushButtonConvert->click();
    finishRun(tool.processThread);
    // The status is 0 whether or not the conversion worked; the outcome is in the printed boxes
    // and lines.
    return 0;
}

// Sends one start or stop request and waits until something is reported, either a message box or
// an error from the worker.
int runAiq(bool start, const QStringList &args)
{
    if (args.size() != 2 || args[0] != QLatin1String("--board"))
        return usage("--board 127.0.0.1:PORT is needed");
    const QString host = args[1].section(QLatin1Char(':'), 0, 0);
    bool ok = false;
    // toInt yields 0 for text that is not a number, so both ok and the range are tested.
    const int port = args[1].section(QLatin1Char(':'), 1).toInt(&ok);
    if (host != QLatin1String("127.0.0.1") || !ok || port <= 0 || port > 65535)
        return usage("the board must be 127.0.0.1:PORT");
    TrialPrompts prompts;
    int errors = 0;
    {
        VXAIQ_Command command(host, port);
        // With command as the context object, a signal from another thread is queued to this one.
        // The handler then runs inside settle, and the counter needs no lock.
        QObject::connect(command.process(), &VXAIQ_Command_Process::signalShowErrorMsg, &command,
                         [&errors](const QString &text) {
                             ++errors;
                             print(QStringLiteral("error ") + text);
                         });
        start ? command.startRtspStreaming() : command.stopRtspStreaming();
        // The first box or error ends the wait, with 30000 ms as the limit.
        settle([&] { return prompts.shown().size() + errors > 0; }, 30000);
    }
    return 0;
}

// Prints what a capture job reports, from its thread.
class TrialCaptureSink : public CaptureSink
{
public:
    void appendText(const QString &text) override { out(QStringLiteral("line ") + text); }
    void programLog(const QString &) override {}
    void setField(const QString &name, const QString &text) override { out(QStringLiteral("field %1 %2").arg(name, text)); }
    void setCaptureInProgress(bool) override {}
    // Posts are kept and not printed, so that they can be listed after all the lines of the job.
    void post(const CapturePost &post) override
    {
        QMutexLocker lock(&m_mutex);
        m_posts << post;
    }
    // Returns a copy made under the lock, which the caller can go through without holding it.
    QList<CapturePost> posts()
    {
        QMutexLocker lock(&m_mutex);
        return m_posts;
    }

private:
    // The lock keeps lines from different job threads whole. The mutex is not recursive, so this
    // must not be called by a method that already holds it.
    void out(const QString &line)
    {
        QMutexLocker lock(&m_mutex);
        print(line);
    }
    // Guards both the list of posts and the printing.
    QMutex m_mutex;
    QList<CapturePost> m_posts;
};

// Needs exactly four integers. *roi is written only after all of them have parsed, so a bad text
// leaves the setting untouched. The order of the corners is not checked.
bool roiOf(const QString &text, CaptureRoi *roi)
{
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 4)
        return false;
    int v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = parts[i].toInt(&ok);
        if (!ok)
            return false;
    }
    *roi = CaptureRoi {v[0], v[1], v[2], v[3], true};
    return true;
}

// Builds the settings in layers: options first, then the sensor's record, then the --set values,
// and last the board address. Only then does it enter the working folder, start the one job, wait
// for it and list what it handed over.
int runCapture(const QString &job, const QStringList &args)
{
    CaptureSettings settings;
    QString board, workdir, clock, ui, sensorList, sensor;
    QStringList sets;
    if (args.size() % 2)
        return usage("an option without its value");
    // The --ui and --sensor-list paths are made absolute while reading them. The process moves
    // into the working folder later, and a relative path would then be looked up there.
    for (int i = 0; i + 1 < args.size(); i += 2) {
        const QString &name = args[i];
        const QString &value = args[i + 1];
        if (name == QLatin1String("--board"))
            board = value;
        else if (name == QLatin1String("--workdir"))
            workdir = value;
        else if (name == QLatin1String("--clock"))
            clock = value;
        else if (name == QLatin1String("--ui"))
            ui = QFileInfo(value).absoluteFilePath();
        else if (name == QLatin1String("--sensor-list"))
            sensorList = QFileInfo(value).absoluteFilePath();
        else if (name == QLatin1String("--sensor"))
            sensor = value;
        else if (name == QLatin1String("--set"))
            sets << value;
        else if (name == QLatin1String("--roi1") || name == QLatin1String("--roi2")) {
            if (!roiOf(value, name == QLatin1String("--roi1") ? &settings.roi1 : &settings.roi2))
                return usage("an ROI is X1,Y1,X2,Y2");
        } else if (name == QLatin1String("--label")) {
            // The height is everything after the first comma, so "640,480,1" leaves "480,1", which
            // is no number and is refused.
            bool okW = false, okH = false;
            settings.labelWidth = value.section(QLatin1Char(','), 0, 0).toInt(&okW);
            settings.labelHeight = value.section(QLatin1Char(','), 1).toInt(&okH);
            if (!okW || !okH)
                return usage("--label is W,H");
        } else {
            return usage(qPrintable(QStringLiteral("unknown argument %1").arg(name)));
        }
    }
    const QString host = board.section(QLatin1Char(':'), 0, 0);
    // A result of 0 is taken as a port that cannot be used.
    const quint16 port = boardPortFromText(board.section(QLatin1Char(':'), 1));
    if (host != QLatin1String("127.0.0.1") || port == 0)
        return usage("the board must be 127.0.0.1:PORT");
    if (workdir.isEmpty())
        return usage("--workdir is needed");
    // Giving one of the three without the others is an error; with none of them the sensor record
    // keeps its defaults.
    if (!ui.isEmpty() || !sensorList.isEmpty() || !sensor.isEmpty()) {
        if (ui.isEmpty() || sensorList.isEmpty() || sensor.isEmpty())
            return usage("--ui, --sensor-list and --sensor go together");
        IQGroupFilter document;
        JsonParser parser(&document);
        parser.loadSensorCalibUI(ui);
        // The name is looked up in the list before its record is loaded into the document, so a
        // wrong name gives a message and no half-filled settings.
        if (!parser.getCISList(sensorList).contains(sensor) || !parser.loadSensorCalibFromCISList(sensorList, sensor))
            return usage(qPrintable(QStringLiteral("no sensor %1 in %2").arg(sensor, sensorList)));
        settings.sensorInfo = readSensorInfo(document);
    }
    for (const QString &assignment : qAsConst(sets)) {
        QString error;
        if (!setCaptureSetting(settings, assignment.section(QLatin1Char('='), 0, 0), assignment.section(QLatin1Char('='), 1),
                               &error))
            return usage(qPrintable(QStringLiteral("cannot set %1: %2").arg(assignment, error)));
    }
    // The board is always the one named by --board.
    settings.TXT_IP = host;
    // Assigned after the --set loop, so a TXT_IP or port given there cannot send the job to
    // another board.
    settings.boardPort = port;
    // The folder must exist before it can be entered; mkpath also succeeds when it is already
    // there. Relative file names of the job resolve here from now on.
    if (!QDir().mkpath(workdir) || !QDir::setCurrent(workdir))
        return usage("the working folder cannot be used");

    // Declared before the jobs, which hold a reference to it and report from their own threads, so
    // it is destroyed after them.
    TrialCaptureSink sink;
    CaptureJobs jobs(sink);
    if (!clock.isEmpty()) {
        // Two digits each for hours, minutes and seconds and three for milliseconds: 123456789 is
        // 12:34:56.789.
        const QTime time = QTime::fromString(clock, QStringLiteral("hhmmsszzz"));
        if (!time.isValid())
            return usage("--clock is hhmmsszzz");
        jobs.setClock(std::make_shared<FixedCaptureClock>(time));
    }
    if (job == QLatin1String("ping")) {
        jobs.startDeviceStatus(settings);
    } else if (job == QLatin1String("manual") || job == QLatin1String("auto") || job == QLatin1String("ynr")) {
        // Comes after the --set loop, so the sub-command decides the mode.
        settings.captureMode = job == QLatin1String("manual") ? 0 : (job == QLatin1String("auto") ? 1 : 2);
        jobs.startRawCapture(settings);
    } else if (job == QLatin1String("online")) {
        jobs.startOnlineCapture(settings);
    } else if (job == QLatin1String("yuv")) {
        jobs.startYuvCapture(settings);
    } else {
        jobs.startDump(settings);
    }
    // One day in milliseconds, 86400000, which still fits an int. In practice the wait ends when
    // the job does.
    jobs.waitForJobs(24 * 60 * 60 * 1000);
    const QList<CapturePost> posts = sink.posts();
    if (posts.isEmpty()) {
        print(QStringLiteral("post none"));
        return 0;
    }
    // The names are looked up relative to the working folder. QFileInfo gives size 0 for a file
    // that does not exist, so a missing file shows as 0 bytes.
    for (const CapturePost &post : posts) {
        print((QStringList{QStringLiteral("post"), captureKindName(post.kind)} + post.names).join(QLatin1Char(' ')));
        for (const QString &name : post.names)
            print(QStringLiteral("file %1 %2").arg(name).arg(QFileInfo(name).size()));
        // Reported only after the files have been listed, so the jobs hear that a post is finished
        // when its files are no longer being read.
        jobs.postDone(post.kind);
    }
    return 0;
}


// ---------------------------------------------------------------------------------------------
// The capture tool window.

class WindowTrial
{
public:
    explicit WindowTrial(VXCaptureTool *tool) : m_tool(tool) {}

    // The pane's lines not printed yet.
    void flushLines()
    {
        if (!m_tool)
            return;
        // Lets queued appends reach the pane before its blocks are counted.
        QCoreApplication::processEvents();
        const QTextDocument *document = m_tool->ui.INFO_WINDOW->document();
        // An empty document still has one block. Without this test it would print a bare "line"
        // and be counted as printed.
        if (document->isEmpty())
            return;
        int index = 0;
        // Walks all blocks but prints only those past the count: with 3 printed before and 5 there
        // now, it prints indexes 3 and 4 and stores 5. This relies on the pane being appended to.
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next(), ++index)
            if (index >= m_linesPrinted)
                print(QStringLiteral("line ") + block.text());
        m_linesPrinted = index;
    }

    // Looks for a button first, then for a menu or toolbar action of that name. True means it was
    // found; Qt ignores the click if it is disabled.
    bool click(const QString &name)
    {
        if (auto *button = m_tool->findChild<QAbstractButton *>(name)) {
            button->click();
            return true;
        }
        if (auto *action = m_tool->findChild<QAction *>(name)) {
            action->trigger();
            return true;
        }
        return false;
    }

    // Works on the window as a user would, where setField assigns directly. False means an unknown
    // name, a value that does not parse, or a choice that is not offered.
    bool set(const QString &assignment)
    {
        const QString name = assignment.section(QLatin1Char('='), 0, 0);
        const QString text = assignment.section(QLatin1Char('='), 1);
        QWidget *field = m_tool->findChild<QWidget *>(name);
        if (auto *edit = qobject_cast<QLineEdit *>(field)) {
            // Selecting everything makes the first typed character replace the old text. With an
            // empty value nothing would be typed and the old text would stay, hence the Delete
            // key. Return then commits the entry, and typed keys also pass through the field's
            // validator.
            edit->setFocus();
            edit->selectAll();
            if (text.isEmpty())
                QTest::keyClick(edit, Qt::Key_Delete);
            else
                QTest::keyClicks(edit, text);
            QTest::keyClick(edit, Qt::Key_Return);
            return true;
        }
        if (auto *spin = qobject_cast<QSpinBox *>(field)) {
            bool ok = false;
            const int value = text.toInt(&ok);
            // A number outside the spin box's range is clamped by Qt and still counts as set.
            if (ok)
                spin->setValue(value);
            return ok;
        }
        if (auto *spin = qobject_cast<QDoubleSpinBox *>(field)) {
            bool ok = false;
            const double value = text.toDouble(&ok);
            if (ok)
                spin->setValue(value);
            return ok;
        }
        if (auto *combo = qobject_cast<QComboBox *>(field)) {
            const int index = combo->findText(text);
            if (index >= 0)
                combo->setCurrentIndex(index);
            return index >= 0;
        }
        if (auto *tabs = qobject_cast<QTabWidget *>(field)) {
            // A page can be named by its tab title or by its object name, and the first match
            // wins.
            for (int i = 0; i < tabs->count(); ++i)
                if (tabs->tabText(i) == text || tabs->widget(i)->objectName() == text) {
                    tabs->setCurrentIndex(i);
                    return true;
                }
            return false;
        }
        return false;
    }

    // Drags in the widget's own coordinates, with a single move straight to the end point. Both
    // points are parsed before the first event, so a bad path cannot leave the button pressed.
    bool drag(const QString &name, const QString &path)
    {
        QWidget *widget = m_tool->findChild<QWidget *>(name);
        QPoint from, to;
        if (!widget || !pointOf(path.section(QLatin1Char(':'), 0, 0), &from)
            || !pointOf(path.section(QLatin1Char(':'), 1), &to))
            return false;
        mouse(widget, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        // In a move no button changes, so the button is NoButton and the left one appears among
        // those held; without it the move would look like hovering. The release, in turn, no
        // longer lists it as held.
        mouse(widget, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        mouse(widget, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
        return true;
    }

    bool waitIdle()
    {
        CaptureJobs &jobs = m_tool->captureJobs();
        // Needs both no busy flag and no running job. waitForJobs(0) only asks and does not block,
        // so events keep flowing and the window can handle results that end the busy state. The
        // limit is 60000 ms.
        const bool idle = settle([&jobs] { return !jobs.anyBusy() && jobs.waitForJobs(0); }, 60000);
        QCoreApplication::processEvents();
        return idle;
    }

    // The image label and the histogram have line formats of their own. Other widgets print their
    // value if their type is known, then their enabled state; a widget of another type prints only
    // the latter. False means there is no such widget.
    bool printField(const QString &name)
    {
        ImageviewLabel *image = m_tool->ui.IMAGE;
        if (name == image->objectName()) {
            print(QStringLiteral("roi %1 %2 %3 %4")
                      .arg(image->roiSelecting ? 1 : 0)
                      .arg(image->roiTarget)
                      .arg(rectText(image->roi1, image->roi1Valid), rectText(image->roi2, image->roi2Valid)));
            return true;
        }
        if (name == m_tool->ui.HISTGRAM_WIDGET->objectName()) {
            QCustomPlot *plot = m_tool->ui.HISTGRAM_WIDGET;
            QString line = QStringLiteral("histogram %1").arg(plot->yAxis->range().upper);
            // Counts the plottables before taking the first, since the plot may have none yet.
            // Only bars with a value other than 0 are listed.
            if (auto *bars = plot->plottableCount() ? qobject_cast<QCPBars *>(plot->plottable(0)) : nullptr)
                for (auto it = bars->data()->constBegin(); it != bars->data()->constEnd(); ++it)
                    if (it->value != 0)
                        line += QStringLiteral(" %1:%2").arg(it->key).arg(it->value);
            print(line);
            return true;
        }
        QWidget *field = m_tool->findChild<QWidget *>(name);
        if (!field)
            return false;
        // The check box has to be tested before QAbstractButton, its base class; otherwise its
        // label would be printed in place of its state.
        if (auto *box = qobject_cast<QCheckBox *>(field))
            print(QStringLiteral("value %1 %2").arg(name).arg(box->isChecked() ? 1 : 0));
        else if (auto *edit = qobject_cast<QLineEdit *>(field))
            print(QStringLiteral("value %1 %2").arg(name, edit->text()));
        else if (auto *spin = qobject_cast<QAbstractSpinBox *>(field))
            print(QStringLiteral("value %1 %2").arg(name, spin->text()));
        else if (auto *combo = qobject_cast<QComboBox *>(field)) {
            print(QStringLiteral("value %1 %2").arg(name, combo->currentText()));
            QStringList items;
            for (int i = 0; i < combo->count(); ++i)
                items << combo->itemText(i);
            print(QStringLiteral("items %1 %2").arg(name, items.join(QLatin1Char('|'))));
        } else if (auto *button = qobject_cast<QAbstractButton *>(field))
            print(QStringLiteral("value %1 %2").arg(name, button->text()));
        else if (auto *tabs = qobject_cast<QTabWidget *>(field))
            print(QStringLiteral("value %1 %2").arg(name, tabs->tabText(tabs->currentIndex())));
        print(QStringLiteral("enabled %1 %2").arg(name).arg(field->isEnabled() ? 1 : 0));
        return true;
    }

    // Reads the colour from the pixmap itself, so the coordinates are the pixmap's and not the
    // label's. With no pixmap, or a point outside it, a dash is printed and the action still
    // succeeds; only a malformed point fails.
    bool printPixel(const QString &at)
    {
        QPoint p;
        const QPixmap *pixmap = m_tool->ui.IMAGE->pixmap();
        if (!pointOf(at, &p))
            return false;
        if (!pixmap || pixmap->isNull() || !pixmap->rect().contains(p)) {
            print(QStringLiteral("pixel %1 %2 -").arg(p.x()).arg(p.y()));
            return true;
        }
        const QRgb rgb = pixmap->toImage().pixel(p);
        print(QStringLiteral("pixel %1 %2 %3 %4 %5").arg(p.x()).arg(p.y()).arg(qRed(rgb)).arg(qGreen(rgb)).arg(qBlue(rgb)));
        return true;
    }

    // Closes the window and waits until it is gone.
    void close()
    {
        // Makes a second call do nothing, so the final close after a --close action prints no
        // second "closed" line.
        if (!m_tool)
            return;
        // The pane goes away with the window, so its last lines have to be printed first.
        flushLines();
        QElapsedTimer timer;
        timer.start();
        m_tool->close();
        // The window deletes itself through a deferred delete. No exec() loop runs here to deliver
        // that event, so it is asked for by type.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        settle([this] { return m_tool.isNull(); }, 60000);
        print(QStringLiteral("closed %1").arg(timer.elapsed()));
    }

    bool open() const { return !m_tool.isNull(); }

private:
    // Wants exactly one comma and two integers. The point is changed even when this fails, so
    // callers must test the result.
    static bool pointOf(const QString &text, QPoint *point)
    {
        bool okX = false, okY = false;
        point->setX(text.section(QLatin1Char(','), 0, 0).toInt(&okX));
        point->setY(text.section(QLatin1Char(','), 1).toInt(&okY));
        return okX && okY && text.count(QLatin1Char(',')) == 1;
    }
    // Gives x, y, width and height, unlike the --roi options, which take two corners. A rectangle
    // that is not valid becomes a dash.
    static QString rectText(const QRect &rect, bool drawn)
    {
        if (!drawn)
            return QStringLiteral("-");
        return QStringLiteral("%1,%2,%3,%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
    }
    static void mouse(QWidget *w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons held)
    {
        // sendEvent delivers at once and does not take ownership, so the event can live on the
        // stack.
        QMouseEvent event(type, pos, w->mapToGlobal(pos), button, held, Qt::NoModifier);
        QApplication::sendEvent(w, &event);
    }

    // The window deletes itself on closing. QPointer then turns null, which is how close() and
    // open() learn that it is gone.
    QPointer<VXCaptureTool> m_tool;
    // The number of pane blocks already handled, and so the index of the next one to print.
    int m_linesPrinted = 0;
};

// Splits the arguments into options, which set up the window wherever they stand, and actions,
// which run in their order once it is shown.
int runWindow(const QStringList &args)
{
    static const QStringList kActions = {"--click", "--set", "--drag", "--wait-idle", "--wait", "--print", "--pixel", "--close"};
    QString board, workdir, clock, ui, label;
    QStringList files;
    QList<int> dialogRows;
    QList<QPair<QString, QString>> actions;
    for (int i = 0; i < args.size(); ++i) {
        // Refers to the option's own element, so it still names the option after ++i has moved on
        // to its values.
        const QString &name = args[i];
        const bool bare = name == QLatin1String("--wait-idle") || name == QLatin1String("--close");
        if (!bare && i + 1 >= args.size())
            return usage("an option without its value");
        QString value = bare ? QString() : args[++i];
        // --drag is the one action with two values. They are joined with a space and split at the
        // first space again when the action runs.
        if (name == QLatin1String("--drag")) {
            if (i + 1 >= args.size())
                return usage("--drag is NAME X1,Y1:X2,Y2");
            value += QLatin1Char(' ') + args[++i];
        }
        if (kActions.contains(name))
            actions.append({name, value});
        else if (name == QLatin1String("--board"))
            board = value;
        else if (name == QLatin1String("--workdir"))
            workdir = value;
        else if (name == QLatin1String("--clock"))
            clock = value;
        else if (name == QLatin1String("--ui"))
            ui = QFileInfo(value).absoluteFilePath();
        else if (name == QLatin1String("--label"))
            label = value;
        else if (name == QLatin1String("--file"))
            files << value;
        else if (name == QLatin1String("--dialog-row")) {
            bool ok = false;
            dialogRows << value.toInt(&ok);
            if (!ok)
                return usage("--dialog-row is a number");
        } else
            return usage(qPrintable(QStringLiteral("unknown argument %1").arg(name)));
    }
    const QString host = board.section(QLatin1Char(':'), 0, 0);
    const QString portText = board.section(QLatin1Char(':'), 1);
    if (host != QLatin1String("127.0.0.1") || boardPortFromText(portText) == 0)
        return usage("the board must be 127.0.0.1:PORT");
    if (workdir.isEmpty())
        return usage("--workdir is needed");
    // A default QTime is invalid, and that means no --clock was given.
    QTime time;
    if (!clock.isEmpty()) {
        time = QTime::fromString(clock, QStringLiteral("hhmmsszzz"));
        if (!time.isValid())
            return usage("--clock is hhmmsszzz");
    }
    // A default QSize counts as empty, so the image keeps its own size without --label. The same
    // test refuses a width or height of 0 or less.
    QSize labelSize;
    if (!label.isEmpty()) {
        bool okW = false, okH = false;
        labelSize = QSize(label.section(QLatin1Char(','), 0, 0).toInt(&okW), label.section(QLatin1Char(','), 1).toInt(&okH));
        if (!okW || !okH || labelSize.isEmpty())
            return usage("--label is W,H");
    }
    // The config folder is created after entering the working folder, so it lies inside it, and
    // ./config/SensorList.json below refers to the same place.
    if (!QDir().mkpath(workdir) || !QDir::setCurrent(workdir) || !QDir().mkpath(QStringLiteral("config")))
        return usage("the working folder cannot be used");

    // The answers are queued before the window exists, so a dialog opened at any later point finds
    // them. Names and rows form separate queues, each used in its own order.
    TrialPrompts prompts;
    for (const QString &file : qAsConst(files))
        prompts.queueFileName(file);
    for (int row : qAsConst(dialogRows))
        prompts.queueDialogRow(row);
    CaptureToolInfo info;
    info.uiFilePath = ui;
    info.sensorListPath = QStringLiteral("./config/SensorList.json");
    info.boardIp = host;
    info.boardPort = portText;
    // Made with new because WA_DeleteOnClose makes Qt delete the window; on the stack it would be
    // destroyed twice.
    auto *tool = new VXCaptureTool(info);
    tool->setAttribute(Qt::WA_DeleteOnClose);
    if (time.isValid())
        tool->setCaptureClock(std::make_shared<FixedCaptureClock>(time));
    if (!labelSize.isEmpty())
        tool->ui.IMAGE->setFixedSize(labelSize);
    tool->show();
    WindowTrial trial(tool);
    print(QStringLiteral("title ") + tool->windowTitle());
    for (const auto &action : qAsConst(actions)) {
        // Prints what arrived since the last action, so that those lines come before the output of
        // this one.
        trial.flushLines();
        // The window may be gone after --close, and the action methods use it without a null test.
        if (!trial.open())
            return usage("an action after --close");
        const QString &name = action.first;
        const QString &value = action.second;
        bool ok = true;
        if (name == QLatin1String("--click"))
            ok = trial.click(value);
        else if (name == QLatin1String("--set"))
            ok = trial.set(value);
        else if (name == QLatin1String("--drag"))
            ok = trial.drag(value.section(QLatin1Char(' '), 0, 0), value.section(QLatin1Char(' '), 1));
        else if (name == QLatin1String("--wait-idle"))
            ok = trial.waitIdle();
        else if (name == QLatin1String("--wait"))
            settle([] { return false; }, value.toInt());
        else if (name == QLatin1String("--print"))
            ok = trial.printField(value);
        else if (name == QLatin1String("--pixel"))
            ok = trial.printPixel(value);
        else
            trial.close();
        // Prints the lines the action itself caused, before a possible failure message. After
        // --close this does nothing.
        trial.flushLines();
        if (!ok)
            return usage(qPrintable(QStringLiteral("%1 %2 failed").arg(name, value)));
    }
    // Closes the window if no action did, so that the run ends with a "closed" line.
    trial.close();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Qt picks its platform plugin while QApplication is constructed, so this must be set before.
    // No display is needed then.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Drops Qt's debug and warning messages from here on, leaving the terminal to the trial's own
    // lines.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    // QApplication has already taken out the options meant for Qt itself; mid(1) then drops the
    // program name.
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return usage("a sub-command is needed");
    const QStringList rest = args.mid(1);
    if (args[0] == QLatin1String("i2c"))
        return runI2c(rest);
    if (args[0] == QLatin1String("j2b"))
        return runJ2b(rest);
    if (args[0] == QLatin1String("aiq-start") || args[0] == QLatin1String("aiq-stop"))
        return runAiq(args[0] == QLatin1String("aiq-start"), rest);
    if (args[0] == QLatin1String("window"))
        return runWindow(rest);
    // runCapture treats any name it does not recognise as a dump, so this list is what keeps a
    // misspelt sub-command from starting one.
    static const QStringList captureJobs = {"ping", "manual", "auto", "ynr", "online", "yuv", "dump"};
    if (captureJobs.contains(args[0]))
        return runCapture(args[0], rest);
    return usage("unknown sub-command");
}
