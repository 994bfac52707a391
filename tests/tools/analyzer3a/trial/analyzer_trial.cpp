// analyzer_trial --ui UI --iq IQ --board HOST:PORT [--url URL] [--show ae|awb|af] [--channel I]
//   [--workmode I] [--wpno on|off] [--gains on|off] [--cycles N] [--timeout-ms T] [--pause-ms P]
// The 3A analyzer on the services double, run in a folder holding config/: builds the window as
// the Tools menu does, shows it and prints "title <title>" and "url <editURL>"; --url sets the
// URL (may be empty) and ticks "Open"; --show clicks that radio button, then sets the dialog's
// entries or boxes. Waits for N completed cycles (AE: overlay mode 0; AWB: the cycle's end),
// or without --show for the first picture or the player's end, at most T ms (20000); --pause-ms
// sets the pause between polling cycles in place of the window's interval (at least 1 s); prints
// "frame <w>x<h>", "open <0|1>", "overlay mode <m> num <n>" with a "cell <r> <c> <text>" line
// per overlay text, "hist max <M>", "report <line>" per report line; closes the window and
// prints "done". Throughout: "box <title> / <text>" and "log <line>". Exit 0 when the wait
// ended as asked.
#include "iq_test_paths.h"
#include "overlaycore.h"
#include "pollingexchange.h"
#include "statsdialogs.h"
#include "uigentest_util.h"
#include "videowidget.h"
#include "vx3aanalyzertool.h"

#include <qcustomplot.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPointer>
#include <QRadioButton>
#include <QTextDocument>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

extern "C" const char *__lsan_default_options()
{
    return iqtest_paths::lsan_options;
}

namespace {

std::mutex g_printMutex;

void printLine(const QString &line)
{
    std::lock_guard<std::mutex> lock(g_printMutex);
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

void logHandler(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtDebugMsg || type == QtCriticalMsg)
        printLine(QStringLiteral("log ") + text);
}

int usage(const char *message)
{
    std::fprintf(stderr,
                 "analyzer_trial: %s\n"
                 "usage: analyzer_trial --ui UI --iq IQ --board HOST:PORT [--url URL] [--show ae|awb|af] "
                 "[--channel I] [--workmode I] [--wpno on|off] [--gains on|off] [--cycles N] [--timeout-ms T] "
                 "[--pause-ms P]\n",
                 message);
    return 2;
}

void setBox(QCheckBox *box, const QString &state)
{
    if (!state.isEmpty() && box->isChecked() != (state == QLatin1String("on")))
        box->click();
}

} // namespace

int main(int argc, char **argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString ui, iq, board, url, show, wpno, gains;
    bool urlGiven = false;
    int channel = -1, workmode = -1, cycles = 1, timeoutMs = 20000;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (i + 1 >= args.size())
            return usage("missing value");
        const QString value = args[++i];
        if (a == QLatin1String("--ui"))
            ui = value;
        else if (a == QLatin1String("--iq"))
            iq = value;
        else if (a == QLatin1String("--board"))
            board = value;
        else if (a == QLatin1String("--url")) {
            url = value;
            urlGiven = true;
        } else if (a == QLatin1String("--show"))
            show = value;
        else if (a == QLatin1String("--channel"))
            channel = value.toInt();
        else if (a == QLatin1String("--workmode"))
            workmode = value.toInt();
        else if (a == QLatin1String("--wpno"))
            wpno = value;
        else if (a == QLatin1String("--gains"))
            gains = value;
        else if (a == QLatin1String("--cycles"))
            cycles = value.toInt();
        else if (a == QLatin1String("--timeout-ms"))
            timeoutMs = value.toInt();
        else if (a == QLatin1String("--pause-ms"))
            pollingTimings().pauseOverrideMs = value.toInt();
        else
            return usage("unknown option");
    }
    if (ui.isEmpty() || iq.isEmpty() || board.isEmpty())
        return usage("--ui, --iq and --board are needed");
    const int colon = board.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0)
        return usage("--board needs HOST:PORT");
    if (!show.isEmpty() && show != QLatin1String("ae") && show != QLatin1String("awb") && show != QLatin1String("af"))
        return usage("--show takes ae, awb or af");

    uigentest::FakeMainWindow services;
    if (!services.load(ui, iq)) {
        std::fprintf(stderr, "analyzer_trial: the IQ file did not load\n");
        return 1;
    }
    qInstallMessageHandler(logHandler);
    int boxesShown = 0;
    auto printBoxes = [&] {
        const auto shown = services.prompts.shown();
        for (int k = boxesShown; k < shown.size(); ++k)
            printLine(QStringLiteral("box ") + shown[k].title + QStringLiteral(" / ") + shown[k].text);
        boxesShown = shown.size();
    };

    AnalyzerToolInfo info;
    info.uiFilePath = ui;
    info.iqFilePath = iq;
    info.boardIp = board.left(colon);
    info.boardPort = board.mid(colon + 1);
    IQGroupFilter *document = services.iqDocument();
    QPointer<VX3AAnalyzerTool> window = new VX3AAnalyzerTool(
        info, document, nullptr, [&services, document] { return services.iqDocument() == document && services.documentBusy(); });
    window->setAttribute(Qt::WA_DeleteOnClose);

    int lastMode = -99, lastNum = 0, aeCycles = 0, awbCycles = 0;
    uint16_t aeValues[kStatsBlocks] = {};
    AwbBlockGain awbValues[kStatsBlocks] = {};
    QObject::connect(window, &VX3AAnalyzerTool::signalSet3AStatsParam, [&](void *value, int num, int mode) {
        lastMode = mode;
        lastNum = num;
        if (mode == 0 && value) {
            std::memcpy(aeValues, value, sizeof(aeValues));
            ++aeCycles;
        } else if (mode == 1 && value) {
            std::memcpy(awbValues, value, sizeof(awbValues));
        }
    });
    QObject::connect(window, &VX3AAnalyzerTool::signalShowAwb, [&] { ++awbCycles; });
    window->show();
    printBoxes();
    printLine(QStringLiteral("title ") + window->windowTitle());
    printLine(QStringLiteral("url ") + window->ui.editURL->text());

    if (urlGiven) {
        window->ui.editURL->setText(url);
        window->ui.checkOpenURL->click();
        printBoxes();
    }
    if (show == QLatin1String("ae")) {
        window->ui.rbtnAE->click();
        if (window->m_aeDialog) {
            if (workmode >= 0)
                window->m_aeDialog->comboWorkmode->setCurrentIndex(workmode);
            if (channel >= 0)
                window->m_aeDialog->comboChannel->setCurrentIndex(channel);
        }
    } else if (show == QLatin1String("awb")) {
        window->ui.rbtnAWB->click();
        if (window->m_awbDialog) {
            setBox(window->m_awbDialog->checkWpNO, wpno);
            setBox(window->m_awbDialog->checkRGB, gains);
        }
    } else if (show == QLatin1String("af")) {
        window->ui.rbtnAF->click();
    }
    printBoxes();

    QElapsedTimer clock;
    clock.start();
    bool reached = false;
    while (!reached && clock.elapsed() < timeoutMs && window) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        printBoxes();
        if (show == QLatin1String("ae"))
            reached = aeCycles >= cycles;
        else if (show == QLatin1String("awb"))
            reached = awbCycles >= cycles;
        else if (show == QLatin1String("af"))
            reached = true;
        else
            reached = window->ui.Video->picture() || !window->m_videoPlayer;
        if (!reached)
            QThread::msleep(5);
    }
    if (!window)
        return 1;
    if (const Nv12PicturePtr picture = window->ui.Video->picture())
        printLine(QStringLiteral("frame %1x%2").arg(picture->width).arg(picture->height));
    printLine(QStringLiteral("open %1").arg(window->ui.checkOpenURL->isChecked() ? 1 : 0));
    if (lastMode != -99) {
        printLine(QStringLiteral("overlay mode %1 num %2").arg(lastMode).arg(lastNum));
        const OverlayDrawList list =
            buildOverlayDrawList(lastNum, lastMode, window->ui.Video->awbBlockState(), aeValues, awbValues);
        for (const OverlayText &text : list.texts)
            printLine(QStringLiteral("cell %1 %2 %3").arg(text.row).arg(text.column).arg(text.text));
    }
    if (window->m_aeDialog)
        printLine(QStringLiteral("hist max %1").arg(window->m_aeDialog->plotAEHist->yAxis->range().upper));
    if (window->m_awbReportDocument && window->m_awbDialog)
        for (const QString &line : window->m_awbReportDocument->toPlainText().split(QLatin1Char('\n')))
            printLine(QStringLiteral("report ") + line);
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    printBoxes();
    printLine(QStringLiteral("done"));
    qInstallMessageHandler(nullptr);
    return reached ? 0 : 1;
}
