// Times the assistant panel. Usage: assistant_bench [runs]
//   awb read: an AWB Read on the isp21 sample against the in-process fake board over
//             loopback; the GUI thread's block time beyond its 20 ms pause (budget 20 ms)
//   5 MB answer: one exchange whose answer is a ~5 MB array, from the fake board having
//             its answer ready to the answer collected and applied by getJsonParam
//             (budget 1500 ms)
// Debug lines are discarded (the payload is one of them).
#include "fakeboard.h"
#include "iq_test_paths.h"
#include "iqelement.h"
#include "iqgroupfilter.h"
#include "uigentest_util.h"
#include "vevuzassistant.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

const QString kSample = QString::fromUtf8(IQ_SOURCE_DIR) + QStringLiteral("/data/platforms/isp21/");

// ASSISTANT_BENCH_VERBOSE=1 shows the short debug lines.
void quiet(QtMsgType, const QMessageLogContext &, const QString &text)
{
    // Static, so the environment is read once, at the first message.
    static const bool verbose = qEnvironmentVariableIsSet("ASSISTANT_BENCH_VERBOSE");
    // Even in verbose mode a text of 300 characters or more is dropped, which keeps the large
    // payload off the terminal.
    if (verbose && text.size() < 300)
        std::fprintf(stderr, "%s\n", qPrintable(text));
}

// A steady clock reading as a plain integer, so that it fits an atomic. Its zero point has no
// meaning; use differences between two readings.
qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        std::exit(1);
    }
    return file.readAll();
}

// Creates the parent folders first, because QFile does not. A short write counts as a failure as
// well as a failed open.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
}

struct Stats {
    double median = 0;
    double worst = 0;
};

// After the sort the last element is the maximum. The vector must hold at least one value.
Stats statsOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values.back()};
}

// The verdict goes by the worst run, not the median: 12 ms median with a 23 ms maximum against a
// budget of 20 prints OVER. It does not change the exit code.
void report(const char *name, const Stats &s, double budget)
{
    std::printf("%-12s median %8.2f ms  max %8.2f ms  budget %6.0f ms  %s\n", name, s.median, s.worst, budget,
                s.worst <= budget ? "ok" : "OVER");
}

Stats awbRead(int runs)
{
    QTemporaryDir work;
    // The panel's settings file has to be in the working directory before the panel is built
    // further down.
    writeFile(work.filePath("config/VevuzAssistant.ini"), readFile(kSample + "VevuzAssistant.ini"));
    QDir::setCurrent(work.path());
    uigentest::FakeMainWindow fake;
    if (!fake.load(kSample + "isp21_ui.json", kSample + "isp21_iq.json"))
        std::exit(1);
    fake.platform = QStringLiteral("VX7308");
    FakeBoard board;
    // The model is set before the board starts, and the port is read after it, once the board is
    // listening.
    board.setModelJson(readFile(kSample + "isp21_board_model.json"));
    board.start();
    fake.boardTarget = BoardAddress{QStringLiteral("127.0.0.1"), board.port()};
    VevuzAssistant panel(&fake);
    panel.form.tabWidget->setCurrentIndex(2);
    std::vector<double> beyondPause;
    for (int i = 0; i < runs + 1; ++i) {
        QElapsedTimer clock;
        clock.start();
        panel.form.btnAWBRead->click();
        // The click returns when its handler is done, so the clock covers the whole Read. A click
        // of 26.5 ms with a 20 ms pause counts as 6.5 ms.
        const double ms = clock.nsecsElapsed() / 1e6 - panel.timings.pauseMs;
        if (i > 0) // the first Read warms the caches
            beyondPause.push_back(ms);
    }
    // Checks the outcome, so a Read that failed quickly is not reported as a fast one.
    if (panel.findChild<QLineEdit *>("editLSCillu")->text() != QLatin1String("D65")) {
        std::fprintf(stderr, "the AWB Read did not fill its fields\n");
        std::exit(1);
    }
    return statsOf(beyondPause);
}

Stats bigAnswer(int runs)
{
    // Each value runs from 1.000000 to 1.559999, so it takes 8 characters plus a comma: 560000 * 9
    // is about 5.04 MB.
    constexpr int kValues = 560000;
    QTemporaryDir work;
    writeFile(work.filePath("config/VevuzAssistant.ini"), "[AWB]\nmodemainpath=/uapi/0/big/blob\nMode=/mode\n");
    // blob is declared with a dynamic size and starts with one element, so the answer can grow it
    // to kValues.
    const QByteArray ui = R"({"main_scene":[{"name":"n","sub_scene":[{"name":"s","scene_isp21":{
        "@m":"type='struct', alias='M'","m":{"@v":"type='u8', alias='V'","v":0}}}]}],
      "uapi":[{"@big":"type='struct', alias='Big'","big":{"@blob":"type='f32', alias='Blob', size='dynamic'","blob":[0]}}]})";
    writeFile(work.filePath("big_ui.json"), ui);
    writeFile(work.filePath("big_iq.json"), R"({"main_scene":[{"name":"n","sub_scene":[{"name":"s","scene_isp21":{"m":{"v":1}}}]}]})");
    QDir::setCurrent(work.path());
    uigentest::FakeMainWindow fake;
    if (!fake.load(work.filePath("big_ui.json"), work.filePath("big_iq.json"))) {
        std::fprintf(stderr, "the big document did not load\n");
        std::exit(1);
    }
    QByteArray values;
    // Ten bytes per value is more than the nine used, so the text grows without reallocation.
    values.reserve(kValues * 10);
    for (int i = 0; i < kValues; ++i)
        values += (i ? "," : "") + QByteArray::number(1.0 + i * 1e-6, 'f', 6);
    FakeBoard board;
    board.setModelJson(R"({"uapi":[{"big":{"blob":[)" + values + "]}}]}");
    board.start();
    // The fake board builds its answer before the listener runs and sends it right after:
    // the time counts from there, not the fake's own cJSON work.
    std::atomic<qint64> answerReady{0};
    board.setPacketListener([&answerReady](const FakeBoardPacket &) { answerReady = nowNs(); });
    VevuzAssistant panel(&fake);
    // Raises the wait to a minute, so a slow exchange is measured instead of cut off.
    panel.timings.answerWaitMs = 60000;
    std::printf("answer payload %d bytes\n", board.modelAt("/uapi/0/big").size() + 36);
    std::vector<double> times;
    for (int i = 0; i < runs + 1; ++i) {
        // A new connection each turn, made before the request, so connecting is not part of the
        // figure.
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), board.port());
        socket.waitForConnected(2000);
        const bool ok = panel.queryPath(&socket, QStringLiteral("/uapi/0/big/blob"));
        // Read directly after queryPath returns, so parsing and applying the answer are inside the
        // time and the check below is not.
        if (i > 0) // the first exchange warms the allocator
            times.push_back((nowNs() - answerReady) / 1e6);
        const IQElement *blob = fake.iqDocument()->GetElement(QStringLiteral("/uapi/0/big/blob"));
        if (!ok || !blob || blob->doubleArray().size() != kValues) {
            std::fprintf(stderr, "the 5 MB answer was not applied (%d, %d values)\n", int(ok),
                         blob ? int(blob->doubleArray().size()) : -1);
            std::exit(1);
        }
    }
    return statsOf(times);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    qInstallMessageHandler(quiet);
    // Both benchmarks move into temporary folders that vanish when they return, so the starting
    // directory is kept to go back to after each.
    const QString start = QDir::currentPath();
    report("awb read", awbRead(runs), 20);
    std::fflush(stdout);
    QDir::setCurrent(start);
    // A quarter of the runs, at least three: 20 gives 5, while 4 still gives 3. The warm-up
    // exchange comes on top.
    report("5 MB answer", bigAnswer(std::max(3, runs / 4)), 1500);
    QDir::setCurrent(start);
    return 0;
}
