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
#include "bayerimage.h"
#include "calibrationcore.h"
#include "capturefiles.h"
#include "rawreader.h"

#include "prompts.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QListWidget>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <vector>

extern "C" const char *__lsan_default_options()
{
    return "suppressions=" IQ_LSAN_SUPPRESSIONS_FILE;
}

namespace {

void printLine(const QString &line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

QString text(const QString &t) { return t.isEmpty() ? QStringLiteral("-") : t; }
QString number(double v) { return QString::asprintf("%g", v); }

int usage(const char *message)
{
    std::fprintf(stderr,
                 "calib_trial: %s\n"
                 "usage: calib_trial read FILE --size W,H --bits B [--native] [--planes ORDER]\n"
                 "       calib_trial name [--bayer N] NAME...\n"
                 "       calib_trial simname NAME --order O --gains R,Gr,Gb,B\n"
                 "       calib_trial isocheck [--choose 0|1|reject] ISO...\n"
                 "       calib_trial iq --ui UI --platform N [--size W,H] [--iq IQ [--scene KEY|-]] [--save F] "
                 "[--html]\n",
                 message);
    return 2;
}

// The scripted user, printing each box, dialog and item question as it is asked.
class TrialPrompts : public ScriptedPrompts
{
public:
    void warning(QWidget *parent, const QString &title, const QString &t) override
    {
        box(title, t);
        ScriptedPrompts::warning(parent, title, t);
    }
    void information(QWidget *parent, const QString &title, const QString &t) override
    {
        box(title, t);
        ScriptedPrompts::information(parent, title, t);
    }
    void critical(QWidget *parent, const QString &title, const QString &t) override
    {
        box(title, t);
        ScriptedPrompts::critical(parent, title, t);
    }
    void about(QWidget *parent, const QString &title, const QString &t) override
    {
        box(title, t);
        ScriptedPrompts::about(parent, title, t);
    }
    void notice(QWidget *parent, const QString &title, const QString &t) override
    {
        box(title, t);
        ScriptedPrompts::notice(parent, title, t);
    }
    int runDialog(QDialog *dialog) override
    {
        printLine(QStringLiteral("dialog ") + text(dialog->windowTitle()));
        return ScriptedPrompts::runDialog(dialog);
    }
    QString itemChoice(QWidget *parent, const QString &title, const QString &label, const QStringList &items,
                       int current, bool *ok) override
    {
        printLine(QStringLiteral("item ") + text(title) + QStringLiteral(" / ") + text(label) + QStringLiteral(" / ") +
                  text(items.join(QLatin1Char('|'))));
        return ScriptedPrompts::itemChoice(parent, title, label, items, current, ok);
    }

private:
    static void box(const QString &title, const QString &t)
    {
        printLine(QStringLiteral("box ") + text(title) + QStringLiteral(" / ") + text(t));
    }
};

class TrialCore : public CalibrationCore
{
public:
    explicit TrialCore(int platform) : CalibrationCore(platform) {}

    void send_debug_info(const QString &line) override
    {
        printLine(QStringLiteral("log ") + text(line));
        lines << line;
    }
    int choose_iso_step(int maxIso, int lowerIso, int upperIso) override
    {
        printLine(QStringLiteral("choose %1 %2 %3").arg(maxIso).arg(lowerIso).arg(upperIso));
        return choice;
    }
    void set_module_pages(const QStringList &disabledPages) override
    {
        printLine(QStringLiteral("disabled ") + text(disabledPages.join(QLatin1Char(' '))));
    }
    void set_sigma_use_point(std::optional<bool> state) override
    {
        printLine(QStringLiteral("sigma-use-point ") +
                  (state ? (*state ? QStringLiteral("on") : QStringLiteral("off")) : QStringLiteral("absent")));
    }

    int choice = 0;
    QStringList lines;
};

// "--option value" pairs and flags after the command; the rest are positional.
struct Arguments
{
    std::map<QString, QString> values;
    QStringList flags;
    QStringList positional;

    bool has(const char *name) const { return values.count(QLatin1String(name)) > 0; }
    QString value(const char *name) const
    {
        const auto it = values.find(QLatin1String(name));
        return it == values.end() ? QString() : it->second;
    }
};

bool parseArguments(const QStringList &args, const QStringList &flagNames, Arguments &out)
{
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (!a.startsWith(QLatin1String("--"))) {
            out.positional << a;
        } else if (flagNames.contains(a)) {
            out.flags << a;
        } else {
            if (i + 1 >= args.size())
                return false;
            out.values[a] = args[++i];
        }
    }
    return true;
}

// "a,b,..." of exactly `count` numbers.
bool numbersOf(const QString &list, int count, std::vector<double> &out)
{
    const QStringList parts = list.split(QLatin1Char(','));
    if (parts.size() != count)
        return false;
    out.clear();
    for (const QString &p : parts) {
        bool ok = false;
        out.push_back(p.toDouble(&ok));
        if (!ok)
            return false;
    }
    return true;
}

QString joined(const uint16_t *values, size_t count)
{
    QStringList parts;
    for (size_t k = 0; k < count; ++k)
        parts << QString::number(values[k]);
    return parts.join(QLatin1Char(' '));
}

int readCommand(const QStringList &args)
{
    Arguments a;
    std::vector<double> size;
    bool bitsOk = false;
    if (!parseArguments(args, {QStringLiteral("--native")}, a) || a.positional.size() != 1 ||
        !numbersOf(a.value("--size"), 2, size))
        return usage("read needs FILE, --size W,H and --bits B");
    const int bits = a.value("--bits").toInt(&bitsOk);
    if (!bitsOk)
        return usage("read needs --bits B");
    const int width = int(size[0]);
    const int height = int(size[1]);
    std::vector<uint16_t> samples(width > 0 && height > 0 ? size_t(width) * size_t(height) : 1);
    const bool native = a.flags.contains(QStringLiteral("--native"));
    const QString file = a.positional.first();
    const bool ok = native ? read_raw_file_native(file, samples.data(), width, height, bits)
                           : read_raw_file(file, samples.data(), width, height, bits);
    if (!ok) {
        printLine(QStringLiteral("read failed"));
        return 1;
    }
    printLine(QStringLiteral("samples ") + joined(samples.data(), samples.size()));
    if (a.has("--planes")) {
        const cv::Mat mosaic(height, width, CV_16UC1, samples.data());
        cv::Mat planes[4];
        if (!split_bayer_planes(mosaic, planes, width, height, a.value("--planes").toInt())) {
            printLine(QStringLiteral("planes failed"));
            return 1;
        }
        const char *names[4] = {"R", "Gr", "Gb", "B"};
        for (int c = 0; c < 4; ++c)
            printLine(QStringLiteral("plane %1 ").arg(QLatin1String(names[c])) +
                      joined(planes[c].ptr<uint16_t>(), planes[c].total()));
    }
    return 0;
}

int nameCommand(const QStringList &args)
{
    Arguments a;
    if (!parseArguments(args, {}, a) || a.positional.isEmpty())
        return usage("name needs at least one NAME");
    TrialCore core(0);
    core.rawOptions[3] = a.value("--bayer").toInt();
    for (const QString &name : a.positional) {
        const QString base = file_base_name(name);
        QMultiMap<int, RawCaptureInfo> captures;
        core.parse_raw_file_names({name}, captures);
        const RawCaptureInfo info = captures.first();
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

int simnameCommand(const QStringList &args)
{
    Arguments a;
    std::vector<double> gains;
    if (!parseArguments(args, {}, a) || a.positional.size() != 1 || !numbersOf(a.value("--gains"), 4, gains))
        return usage("simname needs NAME, --order O and --gains R,Gr,Gb,B");
    const float g[4] = {float(gains[0]), float(gains[1]), float(gains[2]), float(gains[3])};
    printLine(QStringLiteral("simname ") + build_simulator_raw_name(a.positional.first(), a.value("--order").toInt(), g));
    return 0;
}

int isocheckCommand(const QStringList &args)
{
    Arguments a;
    if (!parseArguments(args, {}, a))
        return usage("isocheck takes ISO values");
    TrialPrompts prompts;
    TrialCore core(0);
    const QString choice = a.value("--choose");
    core.choice = choice == QLatin1String("reject") ? -1 : choice.toInt();
    QList<int> isos;
    for (const QString &p : a.positional)
        isos << p.toInt();
    int list[kIsoLadderSteps];
    std::copy(core.isoLadder, core.isoLadder + kIsoLadderSteps, list);
    const bool ok = core.check_iso_list(isos, list);
    printLine(QStringLiteral("result ") + (ok ? QStringLiteral("true") : QStringLiteral("false")));
    QStringList ladder;
    for (int v : list)
        ladder << QString::number(v);
    printLine(QStringLiteral("ladder ") + ladder.join(QLatin1Char(' ')));
    return 0;
}

void printIqState(const TrialCore &core, bool loaded)
{
    printLine(QStringLiteral("loaded %1").arg(loaded ? 1 : 0));
    printLine(QStringLiteral("blacklevel %1 %2 %3 %4")
                  .arg(core.blackLevel[0])
                  .arg(core.blackLevel[1])
                  .arg(core.blackLevel[2])
                  .arg(core.blackLevel[3]));
    QStringList gamma;
    const int points = std::max(0, std::min(core.gammaPointCount, kGammaMaxPoints));
    for (int i = 0; i < points; ++i)
        gamma << number(core.selectedGamma[i]);
    printLine(QStringLiteral("gamma %1 %2").arg(core.gammaPointCount).arg(gamma.join(QLatin1Char(' '))).trimmed());
    for (auto it = core.ccmMatrices.constBegin(); it != core.ccmMatrices.constEnd(); ++it) {
        QStringList values;
        for (int k = 0; k < 9; ++k)
            values << number(it.value().at<float>(k / 3, k % 3));
        printLine(QStringLiteral("ccm ") + text(it.key()) + QLatin1Char(' ') + values.join(QLatin1Char(' ')));
    }
}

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
        for (int k = linesBefore; k < core.lines.size(); ++k)
            if (core.lines[k].startsWith(QLatin1String("->INFO: Html saved")) ||
                core.lines[k].startsWith(QLatin1String("->ERROR:")))
                return true;
        return false;
    };
    while (!ended() && timer.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(5);
    }
}

int iqCommand(const QStringList &args)
{
    Arguments a;
    if (!parseArguments(args, {QStringLiteral("--html")}, a) || !a.has("--ui") || !a.has("--platform"))
        return usage("iq needs --ui UI and --platform N");
    std::vector<double> size;
    if (a.has("--size") && !numbersOf(a.value("--size"), 2, size))
        return usage("--size takes W,H");
    TrialPrompts prompts;
    TrialCore core(a.value("--platform").toInt());
    core.load_ui_description(a.value("--ui"));
    if (!size.empty()) {
        core.rawOptions[0] = int(size[0]);
        core.rawOptions[1] = int(size[1]);
    }
    if (a.has("--iq")) {
        prompts.queueFileName(a.value("--iq"));
        const QString scene = a.value("--scene");
        if (scene == QLatin1String("-")) {
            prompts.queueDialogReject();
        } else if (scene.isEmpty()) {
            prompts.queueDialogRow(0);
        } else {
            prompts.queueDialogFill([scene](QDialog *dialog) {
                if (auto *list = dialog->findChild<QListWidget *>()) {
                    const QList<QListWidgetItem *> found = list->findItems(scene, Qt::MatchExactly);
                    list->setCurrentItem(found.isEmpty() ? nullptr : found.first());
                }
            });
        }
        const bool loaded = core.load_iq_file_from_menu();
        printIqState(core, loaded);
        if (!size.empty())
            printLsc(core);
    }
    if (a.has("--save")) {
        prompts.queueFileName(a.value("--save"));
        core.save_iq_file();
    }
    if (a.flags.contains(QStringLiteral("--html"))) {
        prompts.queueItemRow(0);
        prompts.queueItemRow(0);
        const int before = core.lines.size();
        core.save_html_file_from_menu();
        waitForHtmlResult(core, before);
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    // Qt would take --platform for itself: it sees the program name only.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    if (args.isEmpty())
        return usage("no command");
    const std::map<QString, std::function<int(const QStringList &)>> commands = {
        {QStringLiteral("read"), readCommand},       {QStringLiteral("name"), nameCommand},
        {QStringLiteral("simname"), simnameCommand}, {QStringLiteral("isocheck"), isocheckCommand},
        {QStringLiteral("iq"), iqCommand},
    };
    const auto command = commands.find(args.first());
    if (command == commands.end())
        return usage("unknown command");
    return command->second(args.mid(1));
}
