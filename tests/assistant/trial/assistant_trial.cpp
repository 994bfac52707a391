// assistant_trial --ui UI --iq IQ --platform NAME --board HOST:PORT [--read linear|hdr|awb|system]...
// The assistant panel offscreen on the services double, run in a folder holding
// config/VevuzAssistant.ini: per --read, makes that button's tab current and clicks it.
// Prints "box <title> / <text>" and "output <text>" as they come, then
// "field <objectName> <text>" for the 30 fields in form order and "caption labelHdr <text>".
#include "iq_test_paths.h"
#include "uigentest_util.h"
#include "vevuzassistant.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include <cstdio>
#include <cstdlib>

// The leak sanitizer's runtime finds this function by its name, hence the C linkage. Without the
// sanitizer it is not called.
extern "C" const char *__lsan_default_options()
{
    return iqtest_paths::lsan_options;
}

namespace {

// The order here is the order of the printed lines, which assistant_workdir_test compares one by
// one.
const char *const kFields[] = {
    "editWorkModeLinear", "editFpsLinear", "editMeanLuma", "editCISTime", "editAGain", "editDGain", "editISPDGain",
    "editISPISO", "editDCGMode", "editEnvlv", "editWorkModeHDR", "editFpsHDR", "editMeanLumaHdr", "editCISTimeHdr",
    "editAGainHdr", "editAgainISOHdr", "editDGainHdr", "editISPDGainHdr", "editISPISOHdr", "editDCGModeHdr",
    "editAwbMode", "editRGain", "editGrGain", "editGbGain", "editBGain", "editLSCillu", "editCCMillu",
    "editMainscene", "editSubscene", "editWorkMode"};

// Returns 2 for main to pass on, which keeps a wrong command line apart from an IQ file that did
// not load (1).
int usage(const char *message)
{
    std::fprintf(stderr,
                 "assistant_trial: %s\n"
                 "usage: assistant_trial --ui UI --iq IQ --platform NAME --board HOST:PORT "
                 "[--read linear|hdr|awb|system]...\n",
                 message);
    return 2;
}

void printLine(const QString &line)
{
    std::printf("%s\n", line.toUtf8().constData());
    // Output to a pipe is buffered in blocks. Flushing each line lets the reader see it at once
    // and keeps it if the process dies later.
    std::fflush(stdout);
}

// The services double that prints each Output line as it comes.
class PrintingMainWindow : public uigentest::FakeMainWindow
{
public:
    void OutputDebugInfo(const QString &text) override
    {
        printLine(QStringLiteral("output ") + text);
        // The base class still gets the text, so the double behaves as it does in the other tests.
        FakeMainWindow::OutputDebugInfo(text);
    }
};

} // namespace

int main(int argc, char **argv)
{
    // Has to happen before QApplication is constructed, which is when Qt picks its platform. A
    // value already set by the caller wins.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Qt would take --platform for itself: it sees the program name only.
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    // QApplication keeps a reference to this count, so it must be a variable that lives as long as
    // app.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    QString ui, iq, platform, board;
    QStringList reads;
    // Arguments are taken in pairs, and the value is fetched before the option name is looked at.
    // A last option standing alone is therefore "missing value", even if its name is unknown.
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (i + 1 >= args.size())
            return usage("missing value");
        const QString value = args[++i];
        if (a == QLatin1String("--ui"))
            ui = value;
        else if (a == QLatin1String("--iq"))
            iq = value;
        else if (a == QLatin1String("--platform"))
            platform = value;
        else if (a == QLatin1String("--board"))
            board = value;
        else if (a == QLatin1String("--read"))
            reads << value;
        else
            return usage("unknown option");
    }
    if (ui.isEmpty() || iq.isEmpty() || board.isEmpty())
        return usage("--ui, --iq and --board are needed");
    const int colon = board.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0)
        return usage("--board needs HOST:PORT");
    bool ok = false;
    const uint port = board.mid(colon + 1).toUInt(&ok);

    PrintingMainWindow services;
    if (!services.load(ui, iq)) {
        std::fprintf(stderr, "assistant_trial: the IQ file did not load\n");
        return 1;
    }
    services.platform = platform;
    // A port that is no number or lies outside 1 to 65535, such as 70000, becomes 0 and is handed
    // on rather than refused here.
    services.boardTarget = BoardAddress{board.left(colon), quint16(ok && port >= 1 && port <= 65535 ? port : 0)};

    // Built last, when the double already has its document, platform and board address.
    VevuzAssistant panel(&services);
    const QMap<QString, QPushButton *> buttons = {{QStringLiteral("linear"), panel.form.btnAELinearRead},
                                                  {QStringLiteral("hdr"), panel.form.btnAEHdrRead},
                                                  {QStringLiteral("awb"), panel.form.btnAWBRead},
                                                  {QStringLiteral("system"), panel.form.btnSystemRead}};
    // Boxes are printed from this count on, so each one appears once, after the Read that raised
    // it.
    int boxesShown = services.prompts.shown().size();
    for (const QString &read : reads) {
        QPushButton *button = buttons.value(read);
        // Names are checked as their turn comes, so the Reads before an unknown one have already
        // run.
        if (!button)
            return usage("--read takes linear, hdr, awb or system");
        panel.form.tabWidget->setCurrentWidget(button->parentWidget());
        button->click();
        // The click returns when the button's handler has run. Output lines of this Read are
        // already printed by then, so its boxes follow them.
        const auto shown = services.prompts.shown();
        for (int k = boxesShown; k < shown.size(); ++k)
            printLine(QStringLiteral("box ") + shown[k].title + QStringLiteral(" / ") + shown[k].text);
        boxesShown = shown.size();
    }
    for (const char *name : kFields) {
        const QLineEdit *field = panel.findChild<QLineEdit *>(QLatin1String(name));
        // A name the panel does not have prints like an empty field, which keeps the number of
        // lines fixed.
        printLine(QStringLiteral("field %1 %2").arg(QLatin1String(name), field ? field->text() : QString()));
    }
    printLine(QStringLiteral("caption labelHdr ") + panel.form.labelHdr->text());
    return 0;
}
