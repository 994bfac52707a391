// calib_trial: the calibration frame's shared operations from the command line, in the current
// folder, offscreen. Each event prints one line as it happens:
//   log <line>                                  a line the core sends to the window's log
//   box <title> / <text>                        a message box
//   dialog <title>                              a modal dialog (the scene choice)
//   item <title> / <label> / <items joined by |> an item question
// Floats print with "%g", empty texts as "-". Commands:
//   read FILE --size W,H --bits B [--native] [--planes ORDER]
//   name [--bayer N] NAME...
//   simname NAME --order O --gains R,Gr,Gb,B
//   isocheck [--choose 0|1|reject] ISO...        (the step question answers 0 unless told)
//   iq --ui UI --platform N [--size W,H] [--iq IQ [--scene KEY|-]] [--save F] [--html]
// Window commands (the calibration window and its dialogs):
//   window --platform N [--ui UI] [--options W,H,BITS,BAYER] [--iq IQ [--scene KEY]] [--click OBJECT]...
//          [--show OBJECT]... [--close-now]
//   select --xml A,B|- --calib C,D|- [--tick xml:ROW|calib:ROW]... --save|--cancel
//   otp --full W,H --image W,H [--binning] [--center] [--crop L,T] [--max ML,MT]
//       [--rule | --click binning|center | --set-full W,H]... [--cancel]
//   iso MAX LOWER UPPER [--pick 0|1|reject]
#include "bayerimage.h"
#include "calibrationcore.h"
#include "calibrationtool.h"
#include "choicedialogs.h"
#include "iq_test_paths.h"
#include "rawformatdialog.h"
#include "selectresulttool.h"
#include "ui_calibrationtool.h"
#include "ui_dialogisoselection.h"
#include "ui_dialogotpparamsetting.h"
#include "ui_rawformatwidget.h"
#include "ui_vxselectresulttool.h"
#include "capturefiles.h"
#include "rawreader.h"

#include "printing_prompts.h"
#include "trial_arguments.h"
#include "trial_main.h"
#include "prompts.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QElapsedTimer>
#include <QListWidget>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <vector>

// LeakSanitizer's runtime finds this hook by its exact name, so both the name and the C linkage
// must stay.
extern "C" const char *__lsan_default_options()
{
    return iqtest_paths::lsan_options;
}

namespace {

// Flushed after each line, so that the lines printed so far are not lost in the buffer if the
// process dies or hangs in a later step.
void printLine(const QString &line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// The dash keeps the place of an empty field, so that the words of a line can still be told apart.
QString text(const QString &t) { return t.isEmpty() ? QStringLiteral("-") : t; }
// Six significant digits: 0.1234567 prints as 0.123457.
QString number(double v) { return QString::asprintf("%g", v); }

// Returns 2 so that a command can end with "return usage(...)"; 1 is what the commands return when
// the work itself fails.
int usage(const char *message)
{
    std::fprintf(stderr,
                 "calib_trial: %s\n"
                 "usage: calib_trial read FILE --size W,H --bits B [--native] [--planes ORDER]\n"
                 "       calib_trial name [--bayer N] NAME...\n"
                 "       calib_trial simname NAME --order O --gains R,Gr,Gb,B\n"
                 "       calib_trial isocheck [--choose 0|1|reject] ISO...\n"
                 "       calib_trial iq --ui UI --platform N [--size W,H] [--iq IQ [--scene KEY|-]] [--save F] "
                 "[--html]\n"
                 "       calib_trial window --platform N [--ui UI] [--options W,H,BITS,BAYER] [--iq IQ [--scene KEY]]\n"
                 "                  [--click OBJECT]... [--show OBJECT]... [--close-now]\n"
                 "       calib_trial select --xml A,B|- --calib C,D|- [--tick xml:ROW|calib:ROW]... --save|--cancel\n"
                 "       calib_trial otp --full W,H --image W,H [--binning] [--center] [--crop L,T] [--max ML,MT]\n"
                 "                  [--rule | --click binning|center | --set-full W,H]... [--cancel]\n"
                 "       calib_trial iso MAX LOWER UPPER [--pick 0|1|reject]\n",
                 message);
    return 2;
}

// The scripted user, printing each box, dialog and item question as it is asked.
class TrialPrompts : public PrintingPrompts
{
public:
    // The base class gets the same two helpers as the commands, so its lines share their output
    // format and flushing.
    TrialPrompts() : PrintingPrompts(printLine, text) {}

    // Printed before the scripted answer runs, so anything the dialog prints while it is being
    // answered comes after its title.
    int runDialog(QDialog *dialog) override
    {
        printLine(QStringLiteral("dialog ") + text(dialog->windowTitle()));
        return ScriptedPrompts::runDialog(dialog);
    }
    // The question is printed with all its items first; the answer then comes from the script,
    // whatever was printed.
    QString itemChoice(QWidget *parent, const QString &title, const QString &label, const QStringList &items,
                       int current, bool *ok) override
    {
        printLine(QStringLiteral("item ") + text(title) + QStringLiteral(" / ") + text(label) + QStringLiteral(" / ") +
                  text(items.join(QLatin1Char('|'))));
        return ScriptedPrompts::itemChoice(parent, title, label, items, current, ok);
    }
};

// A core whose hooks print in place of updating a window. It also keeps the log lines, which
// waitForHtmlResult searches for the end of a save.
class TrialCore : public CalibrationCore
{
public:
    explicit TrialCore(int platform) : CalibrationCore(platform) {}

    // The kept copy is the raw line, without the "log " prefix or the dash for an empty text, so
    // searches can compare its beginning.
    void send_debug_info(const QString &line) override
    {
        printLine(QStringLiteral("log ") + text(line));
        lines << line;
    }
    // The question is printed and answered at once from the choice field; no dialog is opened.
    int choose_iso_step(int maxIso, int lowerIso, int upperIso) override
    {
        printLine(QStringLiteral("choose %1 %2 %3").arg(maxIso).arg(lowerIso).arg(upperIso));
        return choice;
    }
    void set_module_pages(const QStringList &disabledPages) override
    {
        printLine(QStringLiteral("disabled ") + text(disabledPages.join(QLatin1Char(' '))));
    }
    // Three states are told apart: no value, on and off. The outer test must come first, as an
    // empty optional may not be dereferenced.
    void set_sigma_use_point(std::optional<bool> state) override
    {
        printLine(QStringLiteral("sigma-use-point ") +
                  (state ? (*state ? QStringLiteral("on") : QStringLiteral("off")) : QStringLiteral("absent")));
    }

    // The answer of choose_iso_step; isocheckCommand sets it to -1 for "reject".
    int choice = 0;
    // Grows in the order of logging and is not cleared here, so a caller notes its size before an
    // action to find the lines that action added.
    QStringList lines;
};

// "a,b,..." of exactly `count` numbers.
bool numbersOf(const QString &list, int count, std::vector<double> &out)
{
    // Empty parts are kept by the split, so "1," has two parts and fails on the conversion below,
    // while an empty text has one part and fails the count when two or more are wanted.
    const QStringList parts = list.split(QLatin1Char(','));
    if (parts.size() != count)
        return false;
    out.clear();
    for (const QString &p : parts) {
        bool ok = false;
        // The value is stored before it is checked, so after a false return the vector may hold
        // part of the list. Callers must not use it then.
        out.push_back(p.toDouble(&ok));
        if (!ok)
            return false;
    }
    return true;
}

// Reads count values in one run from the pointer, so the memory behind it must be contiguous.
QString joined(const uint16_t *values, size_t count)
{
    QStringList parts;
    for (size_t k = 0; k < count; ++k)
        parts << QString::number(values[k]);
    return parts.join(QLatin1Char(' '));
}

// Reads one raw file and prints all its samples, then on request its four colour planes. Bad
// arguments return 2, a failed read or split returns 1.
int readCommand(const QStringList &args)
{
    TrialArguments a;
    std::vector<double> size;
    bool bitsOk = false;
    if (!parseTrialArguments(args, {QStringLiteral("--native")}, a) || a.positional.size() != 1 ||
        !numbersOf(a.value("--size"), 2, size))
        return usage("read needs FILE, --size W,H and --bits B");
    const int bits = a.value("--bits").toInt(&bitsOk);
    if (!bitsOk)
        return usage("read needs --bits B");
    // The conversion cuts off fractions: "64.9,48" means 64 x 48.
    const int width = int(size[0]);
    const int height = int(size[1]);
    // A negative side turned into size_t would ask for a huge buffer. Sizes of zero or below get
    // one element instead, and the reader still receives them as given, so its own answer to bad
    // sizes can be seen.
    std::vector<uint16_t> samples(width > 0 && height > 0 ? size_t(width) * size_t(height) : 1);
    const bool native = a.flags.contains(QStringLiteral("--native"));
    const QString file = a.positional.first();
    // Both readers fill the same buffer from the same arguments; the flag just selects which of
    // them runs.
    const bool ok = native ? read_raw_file_native(file, samples.data(), width, height, bits)
                           : read_raw_file(file, samples.data(), width, height, bits);
    if (!ok) {
        printLine(QStringLiteral("read failed"));
        return 1;
    }
    printLine(QStringLiteral("samples ") + joined(samples.data(), samples.size()));
    if (a.has("--planes")) {
        // A view of the samples vector without a copy, so the vector must outlive it.
        const cv::Mat mosaic(height, width, CV_16UC1, samples.data());
        cv::Mat planes[4];
        // The order is read with toInt, so a text that is no number counts as order 0.
        if (!split_bayer_planes(mosaic, planes, width, height, a.value("--planes").toInt())) {
            printLine(QStringLiteral("planes failed"));
            return 1;
        }
        // These labels must follow the order in which split_bayer_planes fills the array.
        const char *names[4] = {"R", "Gr", "Gb", "B"};
        for (int c = 0; c < 4; ++c)
            printLine(QStringLiteral("plane %1 ").arg(QLatin1String(names[c])) +
                      joined(planes[c].ptr<uint16_t>(), planes[c].total()));
    }
    return 0;
}

// Prints what the core reads out of each capture name, one line per name; no file is opened by the
// code here.
int nameCommand(const QStringList &args)
{
    TrialArguments a;
    if (!parseTrialArguments(args, {}, a) || a.positional.isEmpty())
        return usage("name needs at least one NAME");
    TrialCore core(0);
    // Slot 3 is the Bayer order. It is set before any name is parsed and holds for all names of
    // the call; a text that is no number gives 0.
    core.rawOptions[3] = a.value("--bayer").toInt();
    for (const QString &name : a.positional) {
        const QString base = file_base_name(name);
        // A fresh map for each name keeps the output in argument order. One shared map would sort
        // the captures by their integer key, and first() would not belong to the current name.
        QMultiMap<int, RawCaptureInfo> captures;
        core.parse_raw_file_names({name}, captures);
        const RawCaptureInfo info = captures.first();
        // Each arg call fills the lowest marker left, so the calls must stay in the order of the
        // text. The iso field is the map's key, not a member of the capture.
        printLine(QStringLiteral("name %1 base %2 light %3 width %4 height %5 bits %6 bayer %7 iso %8 level %9 mode %10")
                      .arg(text(name), text(base), text(light_name_from_file_name(base)))
                      .arg(info.width)
                      .arg(info.height)
                      .arg(info.bitDepth)
                      .arg(info.bayerOrder)
                      .arg(captures.firstKey())
                      .arg(info.lightLevel)
                      .arg(info.frameMode));
    }
    return 0;
}

// Checks the arguments and prints the name the builder makes from them.
int simnameCommand(const QStringList &args)
{
    TrialArguments a;
    std::vector<double> gains;
    if (!parseTrialArguments(args, {}, a) || a.positional.size() != 1 || !numbersOf(a.value("--gains"), 4, gains))
        return usage("simname needs NAME, --order O and --gains R,Gr,Gb,B");
    // The gains are parsed as double and narrowed to float, which is what the builder takes.
    const float g[4] = {float(gains[0]), float(gains[1]), float(gains[2]), float(gains[3])};
    printLine(QStringLiteral("simname ") + build_simulator_raw_name(a.positional.first(), a.value("--order").toInt(), g));
    return 0;
}

// Runs the ISO check on a copied ladder and prints both the verdict and the ladder afterwards. A
// verdict of false is a normal result, so the exit code is still 0.
int isocheckCommand(const QStringList &args)
{
    TrialArguments a;
    if (!parseTrialArguments(args, {}, a))
        return usage("isocheck takes ISO values");
    TrialPrompts prompts;
    TrialCore core(0);
    const QString choice = a.value("--choose");
    // Stands in for the user's answer: "reject" becomes -1, and a text that is no number becomes
    // 0.
    core.choice = choice == QLatin1String("reject") ? -1 : choice.toInt();
    QList<int> isos;
    for (const QString &p : a.positional)
        isos << p.toInt();
    int list[kIsoLadderSteps];
    // The check works on this copy, so the second line printed below shows any change it makes
    // while the core's own ladder is not what is passed.
    std::copy(core.isoLadder, core.isoLadder + kIsoLadderSteps, list);
    const bool ok = core.check_iso_list(isos, list);
    printLine(QStringLiteral("result ") + (ok ? QStringLiteral("true") : QStringLiteral("false")));
    QStringList ladder;
    for (int v : list)
        ladder << QString::number(v);
    printLine(QStringLiteral("ladder ") + ladder.join(QLatin1Char(' ')));
    return 0;
}

// Called after a failed load as well, so the output then shows what the core holds at that point.
void printIqState(const TrialCore &core, bool loaded)
{
    printLine(QStringLiteral("loaded %1").arg(loaded ? 1 : 0));
    printLine(QStringLiteral("blacklevel %1 %2 %3 %4")
                  .arg(core.blackLevel[0])
                  .arg(core.blackLevel[1])
                  .arg(core.blackLevel[2])
                  .arg(core.blackLevel[3]));
    QStringList gamma;
    // The count is held between 0 and the array size for the loop, while the line below prints the
    // count as the core has it.
    const int points = std::max(0, std::min(core.gammaPointCount, kGammaMaxPoints));
    for (int i = 0; i < points; ++i)
        gamma << number(core.selectedGamma[i]);
    // Without points the second argument is empty and would leave a blank at the end; trimming
    // makes the line "gamma 0".
    printLine(QStringLiteral("gamma %1 %2").arg(core.gammaPointCount).arg(gamma.join(QLatin1Char(' '))).trimmed());
    for (auto it = core.ccmMatrices.constBegin(); it != core.ccmMatrices.constEnd(); ++it) {
        QStringList values;
        // Walks the 3 x 3 matrix row by row: k = 5 is row 1, column 2. The matrix must hold
        // floats, as at<float> does not convert.
        for (int k = 0; k < 9; ++k)
            values << number(it.value().at<float>(k / 3, k % 3));
        printLine(QStringLiteral("ccm ") + text(it.key()) + QLatin1Char(' ') + values.join(QLatin1Char(' ')));
    }
}

// Asks the core for the shading tables of the loaded IQ data and prints a digest. A failure is one
// printed line and does not change the exit code of the command.
void printLsc(TrialCore &core)
{
    if (!core.load_lsc_from_iq()) {
        printLine(QStringLiteral("lsc failed"));
        return;
    }
    QStringList x;
    QStringList y;
    for (int j = 0; j < 16; ++j) {
        x << QString::number(core.lscSectorX[j]);
        y << QString::number(core.lscSectorY[j]);
    }
    printLine(QStringLiteral("lsc sectors x ") + x.join(QLatin1Char(' ')) + QStringLiteral(" y ") +
              y.join(QLatin1Char(' ')));
    for (auto it = core.lscTables.constBegin(); it != core.lscTables.constEnd(); ++it) {
        QStringList first;
        // One corner entry from each of the four channel tables stands for the whole, which keeps
        // the line short.
        for (int c = 0; c < 4; ++c)
            first << QString::number(it.value()[c].at<uint16_t>(0, 0));
        printLine(QStringLiteral("lsc ") + text(it.key()) + QLatin1Char(' ') + first.join(QLatin1Char(' ')));
    }
}

// Runs the event loop until the core logs a line that ends Save Html (at most 10 s).
void waitForHtmlResult(TrialCore &core, int linesBefore)
{
    QElapsedTimer timer;
    timer.start();
    auto ended = [&] {
        // Begins at linesBefore, so that an error logged earlier, for example while loading, does
        // not end the wait: with 5 lines before, the search starts at index 5.
        for (int k = linesBefore; k < core.lines.size(); ++k)
            if (core.lines[k].startsWith(QLatin1String("->INFO: Html saved")) ||
                core.lines[k].startsWith(QLatin1String("->ERROR:")))
                return true;
        return false;
    };
    while (!ended() && timer.elapsed() < 10000) {
        // Events must be handled here, as no event loop runs around this call; the short sleep
        // keeps the wait from using a whole processor. After a timeout the function just returns,
        // and the missing line in the output tells.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(5);
    }
}

// Runs a script on one core in a fixed order, whatever the order of the options: UI description,
// size, IQ load, save, HTML. Each answer is queued before the call that asks for it, because the
// question comes up inside that call.
int iqCommand(const QStringList &args)
{
    TrialArguments a;
    if (!parseTrialArguments(args, {QStringLiteral("--html")}, a) || !a.has("--ui") || !a.has("--platform"))
        return usage("iq needs --ui UI and --platform N");
    std::vector<double> size;
    if (a.has("--size") && !numbersOf(a.value("--size"), 2, size))
        return usage("--size takes W,H");
    TrialPrompts prompts;
    TrialCore core(a.value("--platform").toInt());
    core.load_ui_description(a.value("--ui"));
    // Slots 0 and 1 are width and height, set ahead of the load. The same size also decides
    // further down whether the shading is printed.
    if (!size.empty()) {
        core.rawOptions[0] = int(size[0]);
        core.rawOptions[1] = int(size[1]);
    }
    if (a.has("--iq")) {
        prompts.queueFileName(a.value("--iq"));
        const QString scene = a.value("--scene");
        // Three cases: "-" rejects the scene dialog, no scene takes the first row, and anything
        // else is looked up by its text.
        if (scene == QLatin1String("-")) {
            prompts.queueDialogReject();
        } else if (scene.isEmpty()) {
            prompts.queueDialogRow(0);
        } else {
            // The lambda keeps its own copy of the scene, as it runs later, when the dialog is up.
            prompts.queueDialogFill([scene](QDialog *dialog) {
                if (auto *list = dialog->findChild<QListWidget *>()) {
                    const QList<QListWidgetItem *> found = list->findItems(scene, Qt::MatchExactly);
                    // The text must match in full, case included. A scene that is not in the list
                    // clears the current item, so the first row is not taken by mistake.
                    list->setCurrentItem(found.isEmpty() ? nullptr : found.first());
                }
            });
        }
        const bool loaded = core.load_iq_file_from_menu();
        printIqState(core, loaded);
        // The tables are asked for just when --size was given, after the state has been printed.
        if (!size.empty())
            printLsc(core);
    }
    if (a.has("--save")) {
        prompts.queueFileName(a.value("--save"));
        core.save_iq_file();
    }
    if (a.flags.contains(QStringLiteral("--html"))) {
        // Two item questions are expected from the HTML save, and each is answered with its first
        // row.
        prompts.queueItemRow(0);
        prompts.queueItemRow(0);
        // Must be read before the save starts; afterwards it could already count the line the wait
        // is looking for.
        const int before = core.lines.size();
        core.save_html_file_from_menu();
        waitForHtmlResult(core, before);
    }
    return 0;
}

// ---------------------------------------------------------------- window commands

// Runs the event loop until done() holds (at most timeoutMs).
bool pumpUntil(const std::function<bool()> &done, int timeoutMs)
{
    // A predicate that stays false turns this into a plain wait of timeoutMs with events running,
    // which windowCommand uses twice.
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Outside a running event loop, processEvents does not carry out deleteLater requests, so
        // they are sent by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(2);
    }
    // Asked once more, so a condition that came true in the last round counts even if the time ran
    // out in it.
    return done();
}

// Answers the options dialog with "W,H,BITS,BAYER": an empty field stays empty, BITS in bits,
// BAYER as its code 0 to 3 or its name.
bool queueOptions(TrialPrompts &prompts, const QString &spec)
{
    // Empty fields survive the split: ",,10,3" has four fields and leaves width and height empty.
    const QStringList f = spec.split(QLatin1Char(','));
    if (f.size() != 4)
        return false;
    const QStringList depths = {QStringLiteral("8"), QStringLiteral("10"), QStringLiteral("12"), QStringLiteral("16")};
    const QStringList orders = {QStringLiteral("BGGR"), QStringLiteral("GBRG"), QStringLiteral("GRBG"),
                                QStringLiteral("RGGB")};
    // The position in the list is used as the combo index, so the list must match the dialog's
    // items: "12" gives 2. An unlisted depth gives -1, and the dialog's own choice stays.
    const int bits = depths.indexOf(f[2]);
    // Names are tried first: "GRBG" and "2" both give 2. Any other text ends as 0.
    const int bayer = orders.contains(f[3]) ? orders.indexOf(f[3]) : f[3].toInt();
    prompts.queueDialogFill([f, bits, bayer](QDialog *dialog) {
        // If another kind of dialog takes this answer, the cast fails and its fields are left
        // alone.
        auto *raw = qobject_cast<DialogRawFormat *>(dialog);
        if (!raw)
            return;
        raw->ui->editWidth->setText(f[0]);
        raw->ui->editHeight->setText(f[1]);
        if (bits >= 0)
            raw->ui->comboBits->setCurrentIndex(bits);
        raw->ui->comboBayer->setCurrentIndex(bayer);
    });
    return true;
}

// The caption, title or current text of a control.
QString shownText(QObject *o)
{
    // The specific controls are tested before QWidget, because they are widgets too and would
    // otherwise yield their window title. An object of no listed kind gives an empty text.
    if (auto *b = qobject_cast<QAbstractButton *>(o))
        return b->text();
    if (auto *g = qobject_cast<QGroupBox *>(o))
        return g->title();
    if (auto *l = qobject_cast<QLabel *>(o))
        return l->text();
    if (auto *e = qobject_cast<QLineEdit *>(o))
        return e->text();
    if (auto *c = qobject_cast<QComboBox *>(o))
        return c->currentText();
    if (auto *a = qobject_cast<QAction *>(o))
        return a->text();
    if (auto *w = qobject_cast<QWidget *>(o))
        return w->windowTitle();
    return QString();
}

// Opens the real window, waits for its options dialog, then loads, clicks and prints in that fixed
// order. Returns 1 if the dialog does not appear in time.
int windowCommand(const QStringList &args)
{
    TrialArguments a;
    if (!parseTrialArguments(args, {QStringLiteral("--close-now")}, a) || !a.has("--platform"))
        return usage("window needs --platform N");
    TrialPrompts prompts;
    if (a.has("--options")) {
        if (!queueOptions(prompts, a.value("--options")))
            return usage("--options takes W,H,BITS,BAYER");
    } else {
        // The window asks for its options in either case, so without --options a rejection has to
        // be waiting.
        prompts.queueDialogReject();
    }
    CalibrationToolInfo info;
    info.uiFilePath = a.value("--ui");
    info.platformIndex = a.value("--platform").toInt();
    // The window deletes itself when closed, and the QPointer then turns null, so the delete at
    // the end cannot hit a freed object.
    QPointer<CalibrationTool> window = new CalibrationTool(info);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    if (a.flags.contains(QStringLiteral("--close-now"))) {
        window->close();
        // Closing before the options dialog is answered is the case under test; the 400 ms let the
        // deferred deletion and other pending events run before the command ends.
        pumpUntil([] { return false; }, 400);
        return 0;
    }
    // Looks for the dialog by its title in the record of what the prompts have shown, so the title
    // here must match the dialog's own.
    auto optionsAnswered = [&] {
        for (const ScriptedPrompts::Shown &s : prompts.shown())
            if (s.kind == QLatin1String("dialog") && s.title == QLatin1String("Raw Format"))
                return true;
        return false;
    };
    if (!pumpUntil(optionsAnswered, 10000)) {
        printLine(QStringLiteral("options dialog not shown"));
        return 1;
    }
    // Queued after the options dialog has appeared, so that the answers for the load are not lying
    // ready when that dialog asks.
    if (a.has("--iq")) {
        prompts.queueFileName(a.value("--iq"));
        const QString scene = a.value("--scene");
        // Unlike in iqCommand, "-" has no special meaning here and is looked up as a scene text.
        if (scene.isEmpty()) {
            prompts.queueDialogRow(0);
        } else {
            prompts.queueDialogFill([scene](QDialog *dialog) {
                if (auto *list = dialog->findChild<QListWidget *>()) {
                    const QList<QListWidgetItem *> found = list->findItems(scene, Qt::MatchExactly);
                    list->setCurrentItem(found.isEmpty() ? nullptr : found.first());
                }
            });
        }
        window->ui->actionLoad_IQ_File->trigger();
    }
    // Clicks run in command line order; other options in the list are skipped.
    for (const auto &option : a.ordered) {
        if (option.first != QLatin1String("--click"))
            continue;
        QObject *target = window->findChild<QObject *>(option.second);
        // Menu actions and buttons are both found by object name. An unknown name or another kind
        // of object prints a line, and the remaining clicks go on.
        if (auto *action = qobject_cast<QAction *>(target))
            action->trigger();
        else if (auto *button = qobject_cast<QAbstractButton *>(target))
            button->click();
        else
            printLine(QStringLiteral("no control ") + option.second);
    }
    // Gives queued reactions to the clicks 50 ms to finish before the state is printed.
    pumpUntil([] { return false; }, 50);

    printLine(QStringLiteral("title ") + text(window->windowTitle()));
    QStringList tabs;
    for (int i = 0; i < window->ui->tab->count(); ++i)
        tabs << window->ui->tab->tabText(i);
    printLine(QStringLiteral("tabs ") + text(tabs.join(QLatin1Char('|'))));
    // The label may not exist, and then the status line is left out altogether.
    if (window->optionsLabel)
        printLine(QStringLiteral("status ") + text(window->optionsLabel->text()));
    QStringList disabled;
    // The result of findChild is used directly, so each name in kModulePageNames has to be a
    // widget of this window.
    for (const char *page : kModulePageNames)
        if (!window->findChild<QWidget *>(QLatin1String(page))->isEnabled())
            disabled << QLatin1String(page);
    printLine(QStringLiteral("disabled ") + text(disabled.join(QLatin1Char(' '))));
    // A second pass over the same list, so each --show reports the state after all clicks: in
    // "--show A --click B", A is printed after B was clicked.
    for (const auto &option : a.ordered) {
        if (option.first != QLatin1String("--show"))
            continue;
        QObject *target = window->findChild<QObject *>(option.second);
        if (!target) {
            printLine(QStringLiteral("no control ") + option.second);
            continue;
        }
        // A dash stands for an object that cannot be checked. Group boxes are asked separately, as
        // they can be checkable without being buttons.
        QString checked = QStringLiteral("-");
        if (auto *b = qobject_cast<QAbstractButton *>(target); b && b->isCheckable())
            checked = b->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
        else if (auto *g = qobject_cast<QGroupBox *>(target); g && g->isCheckable())
            checked = g->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
        // An object that is neither a widget nor an action has no enabled state and prints as 1.
        bool enabled = true;
        if (auto *w = qobject_cast<QWidget *>(target))
            enabled = w->isEnabled();
        else if (auto *act = qobject_cast<QAction *>(target))
            enabled = act->isEnabled();
        printLine(QStringLiteral("object %1 enabled %2 checked %3 text %4")
                      .arg(option.second)
                      .arg(enabled ? 1 : 0)
                      .arg(checked, text(shownText(target))));
    }
    // The log is read from the window once, at the end, so these lines follow the others and do
    // not show when each was written. The test for empty matters: splitting an empty text gives
    // one empty line, which would print as "log -".
    const QString log = window->ui->DebugInfo->toPlainText();
    if (!log.isEmpty())
        for (const QString &line : log.split(QLatin1Char('\n')))
            printLine(QStringLiteral("log ") + text(line));
    // Deleting a null pointer does nothing, so this also holds if a click has closed the window.
    delete window.data();
    return 0;
}

// "-" means no names. An empty text would give a list with one empty name, as the split keeps
// empty parts.
QStringList namesOf(const QString &list)
{
    return list == QLatin1String("-") ? QStringList() : list.split(QLatin1Char(','));
}

// Column 0 holds the check box and column 1 the name; both items must exist in each row.
void printRows(const char *side, const QTableWidget *table)
{
    // The comparison is exact, so this grey must equal the one the tool paints, or shaded rows
    // print as plain.
    const QBrush shade(QColor(220, 220, 220));
    for (int r = 0; r < table->rowCount(); ++r) {
        const QTableWidgetItem *box = table->item(r, 0);
        const QTableWidgetItem *name = table->item(r, 1);
        printLine(QStringLiteral("row %1 %2 %3 %4 %5")
                      .arg(QLatin1String(side))
                      .arg(r)
                      .arg(text(name->text()),
                           box->checkState() == Qt::Checked ? QStringLiteral("checked") : QStringLiteral("unchecked"),
                           box->background() == shade ? QStringLiteral("shaded") : QStringLiteral("plain")));
    }
}

// For true, false the result is "1 0"; an empty vector prints as a dash.
QString ticks(const QVector<bool> &v)
{
    QStringList out;
    for (bool b : v)
        out << (b ? QStringLiteral("1") : QStringLiteral("0"));
    return text(out.join(QLatin1Char(' ')));
}

// Fills the tool with two name lists, toggles rows, then presses Save or Cancel and prints what
// the tool emits.
int selectCommand(const QStringList &args)
{
    TrialArguments a;
    if (!parseTrialArguments(args, {QStringLiteral("--save"), QStringLiteral("--cancel")}, a) || !a.has("--xml") ||
        !a.has("--calib") || a.flags.size() != 1)
        return usage("select needs --xml, --calib and one of --save, --cancel");
    QPointer<VXSelectResultTool> tool = new VXSelectResultTool(namesOf(a.value("--xml")), namesOf(a.value("--calib")));
    // Connected before any click, as the signal would otherwise be missed. If nothing is emitted,
    // no "emitted" line appears, which is how a cancel can be told from a save.
    QObject::connect(tool.data(), &VXSelectResultTool::signalSendSelectedResult,
                     [](QVector<bool> xml, QVector<bool> calib) {
                         printLine(QStringLiteral("emitted xml ") + ticks(xml) + QStringLiteral(" calib ") + ticks(calib));
                     });
    tool->show();
    // Printed ahead of the ticks, so these rows show the state the tool starts with; the ticks can
    // be seen in the emitted line.
    printRows("xml", tool->ui->tableXml);
    printRows("calib", tool->ui->tableCalib);
    for (const auto &option : a.ordered) {
        if (option.first != QLatin1String("--tick"))
            continue;
        const QString side = option.second.section(QLatin1Char(':'), 0, 0);
        bool ok = false;
        // Takes everything after the first colon: "calib:2" is row 2, while "xml:1:2" leaves
        // "1:2", which is no number and is refused below.
        const int row = option.second.section(QLatin1Char(':'), 1).toInt(&ok);
        QTableWidget *table = side == QLatin1String("xml") ? tool->ui->tableXml
                              : side == QLatin1String("calib") ? tool->ui->tableCalib
                                                               : nullptr;
        if (!table || !ok || row < 0 || row >= table->rowCount())
            return usage("--tick takes xml:ROW or calib:ROW of an existing row");
        QTableWidgetItem *box = table->item(row, 0);
        // Toggles the box, so a row that starts checked is cleared, and naming a row twice
        // restores it.
        box->setCheckState(box->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    }
    if (a.flags.contains(QStringLiteral("--save")))
        tool->ui->btnSave->click();
    else
        tool->ui->btnCancel->click();
    // No event loop runs here, so a deletion the tool has asked for is carried out now. The
    // pointer is then null and the delete below has no effect; otherwise that delete frees the
    // tool.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete tool.data();
    return 0;
}

// Both outputs keep their values when the text is not a pair. Fractions are cut off: "12.7,3"
// gives 12 and 3.
bool pairOf(const QString &spec, int &first, int &second)
{
    std::vector<double> v;
    if (!numbersOf(spec, 2, v))
        return false;
    first = int(v[0]);
    second = int(v[1]);
    return true;
}

int otpCommand(const QStringList &args)
{
    TrialArguments a;
    const QStringList flags = {QStringLiteral("--binning"), QStringLiteral("--center"), QStringLiteral("--rule"),
                               QStringLiteral("--cancel")};
    int fw = 0, fh = 0, w = 0, h = 0, l = 0, t = 0, ml = 0, mt = 0;
    // The parse must come first, since the other tests read its result. Crop and maximum are
    // converted just when given and otherwise stay 0.
    if (!parseTrialArguments(args, flags, a) || !pairOf(a.value("--full"), fw, fh) ||
        !pairOf(a.value("--image"), w, h) || (a.has("--crop") && !pairOf(a.value("--crop"), l, t)) ||
        (a.has("--max") && !pairOf(a.value("--max"), ml, mt)))
        return usage("otp needs --full W,H and --image W,H");
    OtpSensorGeometry record = {};
    record.binning = a.flags.contains(QStringLiteral("--binning")) ? 1 : 0;
    record.centerCut = a.flags.contains(QStringLiteral("--center")) ? 1 : 0;
    // The record holds 16-bit fields, so values should lie in 0 to 65535; 70000 would be stored as
    // 4464.
    record.fullWidth = uint16_t(fw);
    record.fullHeight = uint16_t(fh);
    record.imageWidth = uint16_t(w);
    record.imageHeight = uint16_t(h);
    record.cropLeft = uint16_t(l);
    record.cropTop = uint16_t(t);
    record.maxCropLeft = uint16_t(ml);
    record.maxCropTop = uint16_t(mt);
    // The dialog gets a pointer to the local record, so the record must outlive it; the dialog is
    // deleted before the function ends.
    auto *dialog = new DialogOtpParamSetting(&record);
    for (const auto &option : a.ordered) {
        if (option.first == QLatin1String("--rule")) {
            // Calls the slot directly, so the size rule runs without a change in either spin box.
            dialog->slot_spinFullsize_valueChanged(0);
        } else if (option.first == QLatin1String("--click")) {
            // A click toggles the box and emits its signals as a user's click would; setting the
            // state in code would not emit clicked.
            if (option.second == QLatin1String("binning"))
                dialog->ui->checkBinning->click();
            else if (option.second == QLatin1String("center"))
                dialog->ui->checkCenterCut->click();
            else
                return usage("--click takes binning or center");
        } else if (option.first == QLatin1String("--set-full")) {
            int sw = 0, sh = 0;
            if (!pairOf(option.second, sw, sh))
                return usage("--set-full takes W,H");
            // The width goes first, so anything listening to it runs while the height is still the
            // old one. A value equal to the present one emits no change.
            dialog->ui->spinFullwidth->setValue(sw);
            dialog->ui->spinFullheight->setValue(sh);
        }
    }
    if (a.flags.contains(QStringLiteral("--cancel")))
        dialog->reject();
    else
        dialog->ui->btnOK->click();
    // The dialog's values replace the record just after an accept. After a cancel, or if OK did
    // not accept, the record is printed as it stands.
    if (dialog->result() == QDialog::Accepted)
        record = dialog->geometry();
    delete dialog;
    printLine(QStringLiteral("record binning %1 center %2 full %3 %4 image %5 %6 crop %7 %8 max %9 %10")
                  .arg(record.binning)
                  .arg(record.centerCut)
                  .arg(record.fullWidth)
                  .arg(record.fullHeight)
                  .arg(record.imageWidth)
                  .arg(record.imageHeight)
                  .arg(record.cropLeft)
                  .arg(record.cropTop)
                  .arg(record.maxCropLeft)
                  .arg(record.maxCropTop));
    return 0;
}

// Builds the ISO dialog with three values, prints its contents, then lets the scripted answer run
// it.
int isoCommand(const QStringList &args)
{
    TrialArguments a;
    if (!parseTrialArguments(args, {}, a) || a.positional.size() != 3)
        return usage("iso needs MAX LOWER UPPER");
    const QString pick = a.value("--pick");
    TrialPrompts prompts;
    if (pick == QLatin1String("reject")) {
        prompts.queueDialogReject();
    } else {
        // With no usable --pick the index is 0, the first item.
        const int index = pick.toInt();
        // The combo is found by its object name; if it is missing, the answer changes nothing and
        // the dialog keeps its default.
        prompts.queueDialogFill([index](QDialog *dialog) {
            if (auto *combo = dialog->findChild<QComboBox *>(QStringLiteral("comboIsoSelection")))
                combo->setCurrentIndex(index);
        });
    }
    auto *dialog = new DialogISOSelection(a.positional[0].toInt(), a.positional[1].toInt(), a.positional[2].toInt());
    // Label and items are printed before the dialog is run, so they appear for a rejected dialog
    // as well.
    printLine(QStringLiteral("label ") + text(dialog->ui->label->text()));
    QStringList items;
    for (int i = 0; i < dialog->ui->comboIsoSelection->count(); ++i)
        items << dialog->ui->comboIsoSelection->itemText(i);
    printLine(QStringLiteral("items ") + text(items.join(QLatin1Char('|'))));
    // In front of "::" just namespaces and types are looked up, so this names the function in the
    // namespace and not the local object called prompts.
    const bool accepted = prompts::runDialog(dialog) == QDialog::Accepted;
    printLine(QStringLiteral("answer ") +
              (accepted ? QString::number(dialog->current_index()) : QStringLiteral("rejected")));
    // Deleted last, because the line above still reads the chosen index from it.
    delete dialog;
    return 0;
}

} // namespace

// Maps each command word to its function, whose return value is 0, 1 or 2 as described at usage. A
// new command needs an entry here and a line in the usage text.
int main(int argc, char **argv)
{
    return runTrialCommand(argc, argv,
                           {
                               {QStringLiteral("read"), readCommand},
                               {QStringLiteral("name"), nameCommand},
                               {QStringLiteral("simname"), simnameCommand},
                               {QStringLiteral("isocheck"), isocheckCommand},
                               {QStringLiteral("iq"), iqCommand},
                               {QStringLiteral("window"), windowCommand},
                               {QStringLiteral("select"), selectCommand},
                               {QStringLiteral("otp"), otpCommand},
                               {QStringLiteral("iso"), isoCommand},
                           },
                           usage);
}
