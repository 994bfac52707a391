// noise_ui_trial: the noise calibration pages offscreen, for trying them by hand and for the smoke
// test. The current folder is the working folder. Output lines:
//   action <name>                 before each action of `page`
//   log <text>                    each new line of the window's log pane
//   box <title> / <text>          each message box
//   progress <v>, show <index>    the ROI finder job's signals (`roi`)
//   pixel <x> <y> <r> <g> <b>     a probe of the picture the ROI finder shows
//   roi <name> <l> <t> <w> <h>    each entry the ROI finder sends
//   fill <name> <x0>-<x1> <y0>-<y1>  the green block of each result image
//   <gic> <ynr> <gic on> <ynr on> the ISP gain controls after each `ispgain` step
#include "calibrationtool.h"
#include "findgicchart.h"
#include "findroi.h"
#include "iq_test_paths.h"
#include "printing_prompts.h"
#include "trial_main.h"
#include "prompts.h"

#include "ui_calibrationtool.h"
#include "ui_findroi.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>

// Runs the calibration window or the ROI finder from the command line and prints what happens as
// plain lines. main passes the words to pageCommand, roiCommand or ispgainCommand, which drive the
// real widgets and return 0, or 2 through usage() for bad arguments. Jobs report back through the
// GUI thread's event loop, so waits go through pumpUntil instead of blocking. Answers to dialogs
// are queued before the click that opens them. The function here is the hook that LeakSanitizer
// calls for its options, and it needs C linkage to be found.
extern "C" const char *__lsan_default_options()
{
    return iqtest_paths::lsan_options;
}

namespace {

void printLine(const QString &line)
{
    std::printf("%s\n", line.toUtf8().constData());
    // Flushed per line, so a reader on a pipe sees each line at once and the last ones survive a
    // crash.
    std::fflush(stdout);
}

// %g keeps six significant digits and drops trailing zeros: 2.0 prints as 2, 0.25 as 0.25.
QString number(double v) { return QString::asprintf("%g", v); }

// Writes to stderr to keep stdout for the output lines, and returns the exit code 2 so that
// callers can return the call itself.
int usage(const char *message)
{
    std::fprintf(stderr,
                 "noise_ui_trial: %s\n"
                 "usage: noise_ui_trial page --platform N [--ui U --iq I [--scene KEY]] [--options W,H,BITS,BAYER]\n"
                 "                  [--folder F] [--save-as F] [--manual-wb R,B] [--isp-gain G] [--curve-print]\n"
                 "                  [--roi-mode M] ACTION...\n"
                 "         ACTION: bnr-load bnr-find-roi bnr-calibrate bnr-save gic-detect ynr-load ynr-find-roi\n"
                 "                 ynr-yuv ynr-calibrate ynr-save\n"
                 "       noise_ui_trial roi --size WxH --captures N --mode M [--bayer B] [--red] [--no-set]\n"
                 "                  [--probe X,Y]...\n"
                 "       noise_ui_trial ispgain STEP...   STEP: gic:X ynr:X check:gic|ynr uncheck:gic|ynr\n",
                 message);
    return 2;
}

// Runs the event loop until done() holds or the time is up, without telling the caller which it
// was. With a condition that is never true it serves as a plain pause.
void pumpUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents returns at once when nothing is waiting, so this short sleep keeps the
        // loop from taking a whole core.
        QThread::msleep(2);
    }
    // One more pass for events posted just before done() turned true; it also runs when done()
    // held from the start.
    QCoreApplication::processEvents();
}


// "--name value" options, flags and positional words, in order.
struct Arguments
{
    // A list and not a map, because --probe may be given several times and its order is kept.
    QList<QPair<QString, QString>> options;
    QStringList flags;
    QStringList positional;
    QString value(const QString &name) const
    {
        // The first of several equal options wins; a missing one gives a null string, which
        // toInt() reads as 0.
        for (const auto &o : options)
            if (o.first == name)
                return o.second;
        return QString();
    }
    // Tests for null and not for empty, so an option given with an empty but non-null value still
    // counts as present.
    bool has(const QString &name) const { return !value(name).isNull() || flags.contains(name); }
};

// Splits the words in one pass. Flags must be named by the caller: if --curve-print were not, it
// would swallow the next word, such as bnr-load, as its value. An option at the very end with no
// value lands among the positional words.
Arguments parse(const QStringList &args, const QStringList &flagNames)
{
    Arguments a;
    for (int i = 0; i < args.size(); ++i) {
        const QString &w = args.at(i);
        if (flagNames.contains(w))
            a.flags << w;
        else if (w.startsWith(QLatin1String("--")) && i + 1 < args.size())
            a.options.append({w, args.at(++i)});
        else
            a.positional << w;
    }
    return a;
}

// ---------------------------------------------------------------- page

struct PageTrial
{
    PrintingPrompts prompts{printLine};
    // Not owned: pageCommand sets it to its local window before the first flushLog() or settle().
    CalibrationTool *window = nullptr;
    int shownLines = 0;
    int shownBoxes = 0;

    // Prints only the lines added since the last call, counted by shownLines. This relies on the
    // pane only growing; if it got shorter, nothing would be printed and counting would go on from
    // the new length.
    void flushLog()
    {
        const QString text = window->ui->DebugInfo->toPlainText();
        // Splitting an empty text would give one empty string, which would print as a bare log
        // line.
        const QStringList lines = text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
        for (int i = shownLines; i < lines.size(); ++i)
            printLine(QStringLiteral("log ") + lines.at(i));
        shownLines = lines.size();
    }
    // Waits up to half an hour for the window's jobs, then 50 ms more so that their last queued
    // signals reach the log pane before it is read.
    void settle()
    {
        pumpUntil([this] { return !window->any_job_running(); }, 30 * 60 * 1000);
        pumpUntil([] { return false; }, 50);
        flushLog();
    }
};

// Sets up one window from the options, then runs the actions in the order given. All of them share
// this window, so a later action works on what the earlier ones loaded or calculated.
int pageCommand(const QStringList &args)
{
    const Arguments a = parse(args, {QStringLiteral("--curve-print")});
    if (!a.has(QStringLiteral("--platform")))
        return usage("page needs --platform N");
    // Created before the window, so the prompts are in place when the first dialog opens and
    // outlive the window at the end.
    PageTrial t;
    t.prompts.queueDialogReject(); // the RAW options dialog: the options are set below
    CalibrationToolInfo info;
    info.uiFilePath = a.value(QStringLiteral("--ui"));
    info.platformIndex = a.value(QStringLiteral("--platform")).toInt();
    CalibrationTool window(info);
    t.window = &window;
    window.show();
    // The opening dialog may come only once events run. Waiting for it here makes sure that it
    // takes the queued rejection, which would otherwise go to a later dialog.
    pumpUntil([&] { return !t.prompts.shown().isEmpty(); }, 2000);
    t.prompts.clear();
    if (a.has(QStringLiteral("--iq"))) {
        // Answers are used in the order in which they are queued: first the file, then the scene
        // list.
        t.prompts.queueFileName(a.value(QStringLiteral("--iq")));
        const QString scene = a.value(QStringLiteral("--scene"));
        if (scene.isEmpty()) {
            t.prompts.queueDialogRow(0);
        } else {
            t.prompts.queueDialogFill([scene](QDialog *dialog) {
                if (auto *list = dialog->findChild<QListWidget *>()) {
                    // Only the full name matches. An unknown scene clears the selection instead of
                    // falling back to the first row.
                    const QList<QListWidgetItem *> found = list->findItems(scene, Qt::MatchExactly);
                    list->setCurrentItem(found.isEmpty() ? nullptr : found.first());
                }
            });
        }
        window.load_iq_file_from_menu();
    }
    if (a.has(QStringLiteral("--options"))) {
        const QStringList f = a.value(QStringLiteral("--options")).split(QLatin1Char(','));
        if (f.size() != 4)
            return usage("--options takes W,H,BITS,BAYER");
        // Both arrays get the same values, so the options in use and the copy being edited agree.
        // A word that is not a number becomes 0.
        for (int k = 0; k < 4; ++k)
            window.rawOptions[k] = window.rawOptionsEdit[k] = f.at(k).toInt();
    }
    if (a.has(QStringLiteral("--manual-wb"))) {
        const QStringList f = a.value(QStringLiteral("--manual-wb")).split(QLatin1Char(','));
        window.ui->checkYnrUseManualAwbGain->setChecked(true);
        // value() returns an empty string for a missing part, so a single number sets red and asks
        // for 0 on blue; the spin box then holds it to its own range.
        window.ui->spinYnrManualRGain->setValue(f.value(0).toDouble());
        window.ui->spinYnrManualBGain->setValue(f.value(1).toDouble());
    }
    if (a.has(QStringLiteral("--isp-gain"))) {
        window.ui->checkBnrIspGainEnable->setChecked(true);
        window.ui->spinBnrIspGain->setValue(a.value(QStringLiteral("--isp-gain")).toDouble());
    }
    // Set in either case, so that without the flag printing is off whatever the window starts
    // with.
    window.ui->checkYnrCurvePrint->setChecked(a.flags.contains(QStringLiteral("--curve-print")));
    const QString folder = a.value(QStringLiteral("--folder"));
    const QString saveAs = a.value(QStringLiteral("--save-as"));
    const int roiMode = a.value(QStringLiteral("--roi-mode")).toInt();
    // Prints the lines from the set-up now, so that they do not appear under the first action.
    t.flushLog();

    // Opens the finder with the page's button, picks the mode, searches, saves and closes. It
    // waits for the search itself, because saving needs the finished result and settle() runs only
    // after the action.
    auto runRoiFinder = [&](QPushButton *button) {
        button->click();
        // Null when the click opened no finder; the action then ends with whatever the page
        // logged.
        FindROI *finder = window.lastRoiFinder;
        if (!finder)
            return;
        (roiMode == 1 ? finder->ui->rBtnSetCurrent : finder->ui->rBtnSetAll)->click();
        finder->find_roi_on_clicked();
        pumpUntil([finder] { return !finder->jobRunning(); }, 60000);
        pumpUntil([] { return false; }, 50);
        finder->find_roi_save_on_clicked();
        // Read again from the window and not through finder, since saving may already have closed
        // it.
        if (window.lastRoiFinder)
            window.lastRoiFinder->close();
    };
    // The lambdas queue their answers before they click, because a dialog is answered while the
    // click is still running. Most leave the waiting to settle() in the loop below.
    const std::map<QString, std::function<void()>> actions = {
        {QStringLiteral("bnr-load"),
         [&] {
             t.prompts.queueFileName(folder);
             window.ui->btnLoadBNRRawFiles->click();
         }},
        {QStringLiteral("bnr-find-roi"), [&] { runRoiFinder(window.ui->btnBNRFindRoi); }},
        {QStringLiteral("bnr-calibrate"), [&] { window.ui->btnBNRCalibrate->click(); }},
        {QStringLiteral("bnr-save"),
         [&] {
             t.prompts.queueFileName(saveAs);
             window.ui->btnSaveBNRResult->click();
         }},
        {QStringLiteral("gic-detect"),
         [&] {
             // The chart dialog: Find Chart on its reset mesh, then Save.
             t.prompts.queueDialogFill([](QDialog *dialog) {
                 auto *chart = qobject_cast<FindGicChart *>(dialog);
                 if (!chart)
                     return;
                 // This runs inside the open dialog, before settle() gets its turn, so the search
                 // has to be waited for here. Otherwise the dialog would be saved without a
                 // result.
                 chart->find_chart_on_clicked();
                 pumpUntil([chart] { return !chart->jobRunning(); }, 60000);
                 pumpUntil([] { return false; }, 50);
             });
             window.ui->btnGicDetect->click();
         }},
        {QStringLiteral("ynr-load"),
         [&] {
             t.prompts.queueFileName(folder);
             window.ui->btnLoadYNRRawFiles->click();
         }},
        {QStringLiteral("ynr-find-roi"), [&] { runRoiFinder(window.ui->btnYNRFindRoi); }},
        {QStringLiteral("ynr-yuv"), [&] { window.ui->btnYNRCalculate->click(); }},
        {QStringLiteral("ynr-calibrate"), [&] { window.ui->btnYNRCalibrate->click(); }},
        {QStringLiteral("ynr-save"),
         [&] {
             t.prompts.queueFileName(saveAs);
             window.ui->btnSaveYNRResult->click();
         }},
    };
    // All names are checked before any action runs, so a misspelt last word does not show up only
    // after a long calibration.
    for (const QString &name : a.positional)
        if (actions.find(name) == actions.end())
            return usage(qPrintable(QStringLiteral("unknown action ") + name));
    for (const QString &name : a.positional) {
        printLine(QStringLiteral("action ") + name);
        actions.at(name)();
        // The next action may need this one's results, and the job's log lines must be printed
        // under their own action.
        t.settle();
    }
    return 0;
}

// ---------------------------------------------------------------- roi

int roiCommand(const QStringList &args)
{
    const Arguments a = parse(args, {QStringLiteral("--red"), QStringLiteral("--no-set")});
    const QStringList size = a.value(QStringLiteral("--size")).split(QLatin1Char('x'));
    // A size without an x gives one part; value(1) then yields 0, and the check below refuses it.
    const int width = size.value(0).toInt(), height = size.value(1).toInt();
    const int count = a.value(QStringLiteral("--captures")).toInt();
    // A missing --captures reads as 0, which is accepted and gives the finder an empty map.
    if (size.size() != 2 || width < 2 || height < 2 || count < 0 || !a.has(QStringLiteral("--mode")))
        return usage("roi needs --size WxH --captures N --mode M");
    const int bayer = a.value(QStringLiteral("--bayer")).toInt();
    const bool red = a.flags.contains(QStringLiteral("--red"));
    QMap<QString, cv::Mat> images;
    for (int i = 0; i < count; ++i) {
        // A new matrix on each round, since captures sharing one buffer would change together.
        cv::Mat m(height, width, CV_16UC1, cv::Scalar(0x8000));
        if (red) {
            // The red site of each 2 x 2 cell by the Bayer code (0 BGGR, 1 GBRG, 2 GRBG, 3 RGGB).
            const int rr = (bayer == 0 || bayer == 1) ? 1 : 0;
            // Code 0 puts red at row 1, column 1; code 2 at row 0, column 1.
            const int rc = (bayer == 0 || bayer == 2) ? 1 : 0;
            for (int r = 0; r < height; ++r)
                for (int c = 0; c < width; ++c)
                    m.at<uint16_t>(r, c) = (r % 2 == rr && c % 2 == rc) ? 0xF000 : 0x0400;
        }
        images.insert(QStringLiteral("c%1.raw").arg(i), m);
    }
    // The signals are connected before any capture is handed over, so none of the job's lines is
    // missed.
    FindROI finder;
    // Queued to the GUI thread, in the order the job emits them.
    QObject::connect(&finder, &FindROI::signalSetWaitBarValue, &finder,
                     [](int v) { printLine(QStringLiteral("progress %1").arg(v)); });
    QObject::connect(&finder, &FindROI::signalSetComboIndex, &finder,
                     [](int i) { printLine(QStringLiteral("show %1").arg(i)); });
    QMap<QString, QRectF> sent;
    // Kept apart from the map, because the finder may send an empty one and the wait below must
    // still end.
    bool received = false;
    QObject::connect(&finder, &FindROI::signalSendROIInfo, &finder, [&](QMap<QString, QRectF> map) {
        sent = map;
        received = true;
    });
    finder.show();
    finder.slotReceiveFromCalibrateTool(images, bayer);
    pumpUntil([] { return false; }, 50);
    (a.value(QStringLiteral("--mode")).toInt() == 1 ? finder.ui->rBtnSetCurrent : finder.ui->rBtnSetAll)->click();
    // With --no-set no search runs, and saving below works on what the finder holds without one.
    if (!a.flags.contains(QStringLiteral("--no-set"))) {
        finder.find_roi_on_clicked();
        pumpUntil([&] { return !finder.jobRunning(); }, 60000);
        pumpUntil([] { return false; }, 50);
    }
    // Goes through the raw list, since value() would return only the first --probe.
    for (const auto &o : a.options) {
        if (o.first != QLatin1String("--probe"))
            continue;
        const QStringList xy = o.second.split(QLatin1Char(','));
        const int x = xy.value(0).toInt(), y = xy.value(1).toInt();
        const cv::Mat &shown = finder.shownPicture();
        // Checked before at(), which does no range check in release builds. A probe outside the
        // picture, or with no picture shown, prints none.
        if (shown.empty() || x < 0 || y < 0 || x >= shown.cols || y >= shown.rows) {
            printLine(QStringLiteral("pixel %1 %2 none").arg(x).arg(y));
            continue;
        }
        // at() takes the row first, so y comes before x.
        const cv::Vec3b p = shown.at<cv::Vec3b>(y, x);
        printLine(QStringLiteral("pixel %1 %2 %3 %4 %5").arg(x).arg(y).arg(p[0]).arg(p[1]).arg(p[2]));
    }
    // Saving comes after the probes, as it may close the finder.
    finder.find_roi_save_on_clicked();
    // If nothing arrives within two seconds the map stays empty, and no roi line is printed.
    pumpUntil([&] { return received; }, 2000);
    for (auto it = sent.constBegin(); it != sent.constEnd(); ++it)
        printLine(QStringLiteral("roi %1 %2 %3 %4 %5")
                      .arg(it.key(), number(it.value().left()), number(it.value().top()), number(it.value().width()),
                           number(it.value().height())));
    for (auto it = finder.resultImages.constBegin(); it != finder.resultImages.constEnd(); ++it) {
        const cv::Mat &m = it.value();
        // The bounds start inside out, so the first green pixel sets all four and x1 stays -1 if
        // there is none. Both ends are inclusive: green in columns 10 to 19 prints as 10-19.
        int x0 = m.cols, x1 = -1, y0 = m.rows, y1 = -1;
        for (int y = 0; y < m.rows; ++y)
            for (int x = 0; x < m.cols; ++x) {
                const cv::Vec3b p = m.at<cv::Vec3b>(y, x);
                // Only pure green counts. The result is the box around all such pixels, and does
                // not show whether the box is filled.
                if (p[0] == 0 && p[1] == 255 && p[2] == 0) {
                    x0 = std::min(x0, x);
                    x1 = std::max(x1, x);
                    y0 = std::min(y0, y);
                    y1 = std::max(y1, y);
                }
            }
        if (x1 >= 0)
            printLine(QStringLiteral("fill %1 %2-%3 %4-%5").arg(it.key()).arg(x0).arg(x1).arg(y0).arg(y1));
        else
            printLine(QStringLiteral("fill %1 none").arg(it.key()));
    }
    return 0;
}

// ---------------------------------------------------------------- ispgain

int ispgainCommand(const QStringList &args)
{
    // Applies the steps to one window, so each line also shows what earlier steps left behind. An
    // unknown step ends the run after the lines before it have been printed, unlike the page
    // command, which checks its names first.
    if (args.isEmpty())
        return usage("ispgain needs a step");
    PrintingPrompts prompts(printLine);
    prompts.queueDialogReject();
    CalibrationToolInfo info;
    info.platformIndex = 1;
    CalibrationTool window(info);
    Ui::CalibrationToolClass &ui = *window.ui;
    for (const QString &step : args) {
        // gic:2.5 splits into the kind gic and the value 2.5, check:ynr into check and the page
        // ynr.
        const QString kind = step.section(QLatin1Char(':'), 0, 0);
        const QString what = step.section(QLatin1Char(':'), 1);
        // Used only by check and uncheck steps. For a gain step the second part is a number, so
        // this choice has no effect there.
        QCheckBox *check = what == QLatin1String("gic") ? ui.checkBnrIspGainEnable : ui.checkYnrIspGainEnable;
        if (kind == QLatin1String("gic") || kind == QLatin1String("ynr")) {
            QDoubleSpinBox *target = kind == QLatin1String("gic") ? ui.spinBnrIspGain : ui.spinYnrIspGain;
            // setValue sends the same change signal as typing does, so the window's own handlers
            // run. The box limits the value to its range, which is why the line below reads it
            // back.
            target->setValue(what.toDouble());
        } else if (kind == QLatin1String("check") || kind == QLatin1String("uncheck")) {
            check->setChecked(kind == QLatin1String("check"));
        } else {
            return usage("unknown step");
        }
        // Prints both pages' controls after each step, so that an effect of one page on the other
        // is visible.
        printLine(QStringLiteral("%1 %2 %3 %4")
                      .arg(number(ui.spinBnrIspGain->value()), number(ui.spinYnrIspGain->value()))
                      .arg(ui.checkBnrIspGainEnable->isChecked() ? 1 : 0)
                      .arg(ui.checkYnrIspGainEnable->isChecked() ? 1 : 0));
    }
    return 0;
}

} // namespace

// The handlers receive the words after the command name, and usage is passed along so that a bad
// command gets the same help text.
int main(int argc, char **argv)
{
    return runTrialCommand(argc, argv,
                           {
                               {QStringLiteral("page"), pageCommand},
                               {QStringLiteral("roi"), roiCommand},
                               {QStringLiteral("ispgain"), ispgainCommand},
                           },
                           usage);
}
