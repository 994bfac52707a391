// Times the generator core. Usage: uigen_bench [runs] | uigen_bench cells [count] [full]
//   | uigen_bench tables [runs] (table editors, tables_bench.cpp)
//   | uigen_bench arraytable [runs] (array tables, arraytable_bench.cpp)
//   | uigen_bench controls [runs]
//                                  | uigen_bench curves [runs]
//   curves: spline 49 knots / 4097 evaluations (budget 0.3 ms) and 17 knots / 3072
//           (0.2 ms). Gamma editor (45 points, 4097 samples; budget 5 ms per step),
//           DRC editor (17 points, 3072 samples; 4 ms), power-law coefficient (5 ms):
//     move:    our handler of one move (spline or formula, samples, control point);
//              the curve series is left to one replace per event-loop pass
//     step:    one step with the series replaced: the handler plus QXYSeries::replace,
//              which includes Qt Charts' geometry update (spline control points, the
//              path, and the stroked outline it keeps as the item's shape); coef:
//              both series. No painting. This is the budgeted "drag step".
//     replace: QXYSeries::replace of the 4097-point gamma curve alone
//     paint:   the event-loop pass after a step: the chart's repaint (the antialiased
//              2-pixel spline of all samples, the reference curve, axes, markers)
//              and the backing-store flush
//     pass:    a move plus the event-loop pass that replaces and paints
//     rel:     a release at a new output: step, element write with AutoWriteParam
//              (its Write.json included), and the pass that paints it
//     rel=:    a release where the last move's pass has drawn (the pointer did not
//              move): the write alone, nothing replaced or repainted
//   The gamma lines drag the fixture's linear curve at input 64 up by ~450, where
//   the knots are dense: a steep, ringing curve whose stroke costs the most. The
//   "22" lines move input 384 of the 2.2 power-law curve by up to 25.
//   The process keeps freed large blocks in its heap as IqStudio does
//   (iq_platform::keepLargeBlocksInHeap); the figures depend on it.
//   arrange: a flow layout of 1,000 boxes in 3 columns (budget 1 ms)
//   queued:  10,000 queued builder emissions from a worker, delivered (budget 150 ms)
//   blocking: 1,000 blocking-queued round trips from a worker (budget 50 ms)
//   page:    a synthetic module (10 struct cells x 20 leaves, 3 one-index cells x 13
//            items x 10 members, one two-index cell 3 x 13 x 20) from GenerateGroupUI
//            to the last cell shown with the lock free (budget 150 ms)
//   walk cpu: the walk's own thread CPU time for that module (budget 20 ms)
//   cell, cell one, cell two: one cell of each kind constructed (budget 1 ms)
//   plus:    the "+" handler on a 13-item list of 20 members (budget 20 ms)
//   edit:    a scalar edit (AutoWriteParam with its Write.json dump) to the packet
//            received by the fake board on loopback (budget 5 ms)
//   answer:  a ~5 MB module answer from the fake board's last byte sent to the
//            document and baseline updated (budget 3000 ms)
//   rebuild: the 3 x 13 two-index cell, 20 members per inner item, rebuilt with one
//            QLabel row per request, from the request to the cell shown (budget 200 ms)
// controls:
//   click:   the click handler of a group-array button (13 items x 40 scalars) (budget 10 ms)
//   window:  from that click to the last row of the window built (budget 500 ms)
//   row:     one spin-and-slider, bool, enum or line-edit row, averaged over 400 (budget 0.5 ms)
//   paste:   17 x 17 cells pasted into a bare QTableWidget with a counting listener (budget 20 ms)
//   copy:    the same 17 x 17 block copied (budget 5 ms)
#include "cells/cellrequests.h"
#include "curves/curveeditors.h"
#include "curves/spline.h"
#include <QtCharts/QScatterSeries>
#include <QtCharts/QSplineSeries>
#include "datachart.h"
#include "qdoubleslider.h"
#include "cells/cells.h"
#include "tables/blockclipboard.h"
#include "windowbases.h"
#include "walkrules.h"
#include "fakeboard.h"
#include "iqelement.h"
#include "flowlayout.h"
#include "iqgroupfilter.h"
#include "uigentest_util.h"
#include "mainwindowservices.h"
#include "uigenerator.h"
#include "platform/heap_tuning.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QVBoxLayout>
#include <QComboBox>
#include <QFile>
#include <QPushButton>
#include <QGroupBox>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <time.h>
#include <thread>
#include <vector>

namespace {

// Answers taken or refused so far, counted from the generator's debug lines.
std::atomic<int> g_answers{0};

// Services the generator only stores; nothing here is called by these timings.
class NoServices : public MainWindowServices
{
public:
    IQGroupFilter *iqDocument() const override { return nullptr; }
    JsonParser *iqParser() const override { return nullptr; }
    const QMap<QString, QList<EnumItem>> &enumDefinitions() const override { return enums; }
    cJSON *sceneShadowCopy() const override { return nullptr; }
    cJSON *rootShadowCopy() const override { return nullptr; }
    bool autoWriteChecked() const override { return false; }
    int tcpWriteData(const char *, qulonglong) override { return 1; }
    QPointer<UIGenerator> replyGenerator() const override { return nullptr; }
    void setReplyGenerator(UIGenerator *) override {}
    int replyMode() const override { return 0; }
    void setReplyMode(int) override {}
    QWidget *pageFrameWidget() const override { return nullptr; }
    QWidget *mainWidget() const override { return nullptr; }
    void OutputDebugInfo(const QString &) override {}
    QMap<QString, QPointer<QWindow>> &openedWindows() override { return windows; }

private:
    QMap<QString, QList<EnumItem>> enums;
    QMap<QString, QPointer<QWindow>> windows;
};

void report(const char *name, std::vector<double> ms, double budget);

} // namespace

void timeTables(int runs);
void timeArrayTable(int runs);
void reportTiming(const char *name, std::vector<double> ms, double budget) { report(name, std::move(ms), budget); }

namespace {

void report(const char *name, std::vector<double> ms, double budget)
{
    std::sort(ms.begin(), ms.end());
    std::printf("%-12s median %8.3f ms  min %8.3f ms  max %8.3f ms  (budget %g ms, %zu runs)\n", name,
                ms[ms.size() / 2], ms.front(), ms.back(), budget, ms.size());
}

std::vector<double> timeArrange(int runs)
{
    QWidget page;
    auto *layout = new FlowLayout(&page, 9, 6, 6);
    std::mt19937 rng(7);
    for (int i = 0; i < 1000; ++i) {
        auto *box = new QWidget(&page);
        box->setFixedHeight(40 + int(rng() % 400));
        box->show();
        layout->addWidget(box);
    }
    std::vector<double> ms;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer t;
        t.start();
        layout->changelayout(QRect(0, 0, 1800, 0), 2);
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    return ms;
}

// Runs emit in a worker while the GUI thread delivers, until delivered() holds.
double timeWorker(const std::function<void()> &emitAll, const std::function<bool()> &delivered)
{
    QElapsedTimer t;
    t.start();
    std::atomic<bool> done{false};
    std::thread worker([&] {
        emitAll();
        done = true;
    });
    while (!done.load() || !delivered())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    const double ms = t.nsecsElapsed() / 1e6;
    worker.join();
    return ms;
}

// The synthetic module, as UI description and IQ file texts.
void writeModule(const QString &uiPath, const QString &iqPath)
{
    QString ui, iq;
    auto leaves = [](int count, int first, QString &attrs, QString &values) {
        for (int i = first; i < count; ++i) {
            attrs += QStringLiteral("\"@p%1\": \"type='f32', alias='P%1', range='[0 8]', digit='3'\", \"p%1\": 0, ").arg(i);
            values += QStringLiteral("\"p%1\": %2, ").arg(i).arg(i * 0.25);
        }
    };
    for (int c = 0; c < 10; ++c) {
        QString attrs, values;
        leaves(20, 0, attrs, values);
        attrs.chop(2);
        values.chop(2);
        ui += QStringLiteral("\"@c%1\": \"type='struct', alias='C%1'\", \"c%1\": {%2}, ").arg(c).arg(attrs);
        iq += QStringLiteral("\"c%1\": {%2}, ").arg(c).arg(values);
    }
    for (int o = 0; o < 3; ++o) {
        QString attrs, values;
        leaves(10, 1, attrs, values);
        attrs.chop(2);
        values.chop(2);
        ui += QStringLiteral("\"@o%1\": \"type='struct_list', alias='O%1', dynamic='1'\", \"o%1\": [{\"@id\": "
                             "\"type='u32', alias='Id', ui_module_param='index1'\", \"id\": 0, %2}], ")
                  .arg(o)
                  .arg(attrs);
        QStringList items;
        for (int k = 0; k < 13; ++k)
            items << QStringLiteral("{\"id\": %1, %2}").arg(100 * (k + 1)).arg(values);
        iq += QStringLiteral("\"o%1\": [%2], ").arg(o).arg(items.join(", "));
    }
    QString attrs, values;
    leaves(20, 1, attrs, values);
    attrs.chop(2);
    values.chop(2);
    ui += QStringLiteral("\"@two\": \"type='struct_list', alias='Two', ui_module='double_index_list'\", \"two\": "
                         "[{\"@name\": \"type='string', alias='Name', ui_module_param='index1'\", \"name\": \"\", "
                         "\"@iso\": \"type='struct_list', alias='Iso'\", \"iso\": [{\"@gain\": \"type='u32', "
                         "alias='Gain', ui_module_param='index2'\", \"gain\": 0, %1}]}]")
              .arg(attrs);
    QStringList outer;
    for (int i = 0; i < 3; ++i) {
        QStringList inner;
        for (int j = 0; j < 13; ++j)
            inner << QStringLiteral("{\"gain\": %1, %2}").arg(100 << j).arg(values);
        outer << QStringLiteral("{\"name\": \"S%1\", \"iso\": [%2]}").arg(i).arg(inner.join(", "));
    }
    iq += QStringLiteral("\"two\": [%1]").arg(outer.join(", "));
    const QString head = QStringLiteral("{\"main_scene\": [{\"name\": \"n\", \"sub_scene\": [{\"name\": \"s\", "
                                        "\"scene_isp21\": {\"@bench\": \"type='struct', alias='Bench'\", \"bench\": {");
    const QString iqHead = QStringLiteral("{\"main_scene\": [{\"name\": \"n\", \"sub_scene\": [{\"name\": \"s\", "
                                          "\"scene_isp21\": {\"bench\": {");
    const QString tail = QStringLiteral("}}}]}]}");
    QFile uiFile(uiPath), iqFile(iqPath);
    if (uiFile.open(QIODevice::WriteOnly))
        uiFile.write((head + ui + tail).toUtf8());
    if (iqFile.open(QIODevice::WriteOnly))
        iqFile.write((iqHead + iq + tail).toUtf8());
}

double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

void timePage(int runs)
{
    QTemporaryDir dir;
    const QString ui = dir.filePath("bench_ui.json"), iq = dir.filePath("bench_iq.json");
    writeModule(ui, iq);
    uigentest::FakeMainWindow fake;
    if (!fake.load(ui, iq)) {
        std::printf("page: the synthetic module did not load\n");
        return;
    }
    IQObject *module = fake.iqDocument()->FindObject(QStringLiteral("/bench"));
    UIGenerator generator(&fake);
    generator.pageLayout = fake.pageLayout;
    std::vector<double> page, cpu, cell, cellOne, cellTwo, plus;
    for (int r = 0; r < runs; ++r) {
        bool finished = false;
        auto connection = QObject::connect(&generator, &UIGenerator::generationFinished, [&] { finished = true; });
        QElapsedTimer t;
        t.start();
        generator.GenerateGroupUI(module);
        while (!finished)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        page.push_back(t.nsecsElapsed() / 1e6);
        QObject::disconnect(connection);

        // The same walk from a thread of ours, to read its own CPU time.
        std::atomic<bool> done{false};
        double walkCpu = 0;
        std::thread worker([&] {
            const double start = threadCpuMs();
            for (IQObject *child : module->children)
                generator.WalkGroup(nullptr, child, 0);
            walkCpu = threadCpuMs() - start;
            done = true;
        });
        while (!done.load())
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        worker.join();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        cpu.push_back(walkCpu);

        t.restart();
        generator.CreateDataCell(&generator, QStringLiteral("/bench/c0"), QStringLiteral("C0"), -1, 0);
        cell.push_back(t.nsecsElapsed() / 1e6);
        t.restart();
        generator.CreateDataCellOneCombo(&generator, QStringLiteral("/bench/o0"), QStringLiteral("O0"), -1, 0);
        cellOne.push_back(t.nsecsElapsed() / 1e6);
        t.restart();
        generator.CreateDataCellTwoCombo(&generator, QStringLiteral("/bench/two"), QStringLiteral("Two"), -1, 0);
        cellTwo.push_back(t.nsecsElapsed() / 1e6);

        auto *list = generator.CreateDataCellOneCombo(&generator, QStringLiteral("/bench/o1"), QStringLiteral("O1"), -1, 0);
        IQGroupArray *array = fake.iqDocument()->GetGroupArray(QStringLiteral("/bench/o1"));
        while (array->items.size() > 13)
            array->removeItem(array->items.size() - 1);
        for (int k = 0; k < 13; ++k)
            list->comboBox->addItem(QString::number(k));
        t.restart();
        list->pushButton_add->click();
        plus.push_back(t.nsecsElapsed() / 1e6);
    }
    report("page", page, 150);
    report("walk cpu", cpu, 20);
    report("cell", cell, 1);
    report("cell one", cellOne, 1);
    report("cell two", cellTwo, 1);
    report("plus", plus, 20);
}

// A module holding one table of count u16 values, for the large answer.
void writeBigModule(const QString &uiPath, const QString &iqPath, int count)
{
    const QString head = QStringLiteral("{\"main_scene\": [{\"name\": \"n\", \"sub_scene\": [{\"name\": \"s\", "
                                        "\"scene_isp21\": {");
    const QString tail = QStringLiteral("}}]}]}");
    QFile uiFile(uiPath), iqFile(iqPath);
    if (uiFile.open(QIODevice::WriteOnly))
        uiFile.write((head + QStringLiteral("\"@big\": \"type='struct', alias='Big'\", \"big\": {\"@t\": "
                                            "\"type='u16', alias='T', size='[1 %1]'\", \"t\": [0], "
                                            "\"@u\": \"type='u16', alias='U'\", \"u\": 0}")
                                 .arg(count) +
                      tail)
                         .toUtf8());
    if (iqFile.open(QIODevice::WriteOnly))
        iqFile.write((head + QStringLiteral("\"big\": {\"t\": [0], \"u\": 1}") + tail).toUtf8());
}

// Many cells of each kind made and deleted, for a profiler: uigen_bench cells [count] [full].
// With "full" the page first holds the generated synthetic module, as in the page figure.
void churnCells(int count, bool fullPage)
{
    QTemporaryDir dir;
    const QString ui = dir.filePath("bench_ui.json"), iq = dir.filePath("bench_iq.json");
    writeModule(ui, iq);
    uigentest::FakeMainWindow fake;
    if (!fake.load(ui, iq))
        return;
    UIGenerator generator(&fake);
    generator.pageLayout = fake.pageLayout;
    if (fullPage) {
        bool finished = false;
        QObject::connect(&generator, &UIGenerator::generationFinished, [&] { finished = true; });
        generator.GenerateGroupUI(fake.iqDocument()->FindObject(QStringLiteral("/bench")));
        while (!finished)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    std::vector<double> one, two;
    for (int i = 0; i < count; ++i) {
        QElapsedTimer t;
        t.start();
        delete generator.CreateDataCellOneCombo(&generator, QStringLiteral("/bench/o0"), QStringLiteral("O0"), -1, 0);
        one.push_back(t.nsecsElapsed() / 1e6);
        t.restart();
        delete generator.CreateDataCellTwoCombo(&generator, QStringLiteral("/bench/two"), QStringLiteral("Two"), -1, 0);
        two.push_back(t.nsecsElapsed() / 1e6);
    }
    report("cell one", one, 1);
    report("cell two", two, 1);
}

void timeBoard(int runs)
{
    QTemporaryDir dir;
    // Write.json goes to the working folder.
    const QString previous = QDir::currentPath();
    QDir::setCurrent(dir.path());
    const int count = 800000;
    const QString ui = dir.filePath("big_ui.json"), iq = dir.filePath("big_iq.json");
    writeBigModule(ui, iq, count);
    uigentest::FakeMainWindow fake;
    if (!fake.load(ui, iq)) {
        std::printf("edit/answer: the module did not load\n");
        QDir::setCurrent(previous);
        return;
    }
    FakeBoard board;
    board.setModelJson(uigentest::boardModelOf(fake.iqDocument()));
    board.start();
    fake.connectBoard(board.port());
    fake.setAutoWrite(true);
    UIGenerator generator(&fake);
    generator.pageLayout = fake.pageLayout;
    fake.setReplyGenerator(&generator);
    IQElement *u = fake.iqDocument()->GetElement(QStringLiteral("/big/u"));
    if (!u) {
        std::printf("edit/answer: no /big/u\n");
        QDir::setCurrent(previous);
        return;
    }

    std::vector<double> edit, answer;
    for (int r = 0; r < runs; ++r) {
        const int before = board.packets().size();
        QElapsedTimer t;
        t.start();
        u->setUIntValue(uint(100 + r));
        generator.AutoWriteParam(QStringLiteral("/big/u"));
        board.waitForPackets(before + 1, 5000);
        edit.push_back(t.nsecsElapsed() / 1e6);
    }

    // The answer: count values of 5 digits, ~5 MB of payload.
    QByteArray value = "[";
    for (int i = 0; i < count; ++i) {
        value += QByteArray::number(10000 + (i % 50000));
        value += i + 1 < count ? "," : "]";
    }
    board.scriptAnswer(QStringLiteral("/big/t"), value);
    for (int r = 0; r < runs; ++r) {
        const int before = g_answers.load();
        // Timed from the request, so the board's own printing of the answer is included.
        QElapsedTimer t;
        t.start();
        generator.slotReadCellData(QStringLiteral("/big/t"), QStringLiteral("Cell"));
        while (g_answers.load() == before && t.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        answer.push_back(t.nsecsElapsed() / 1e6);
        generator.stopGeneration();
    }
    QDir::setCurrent(previous);
    report("edit", edit, 5);
    report("answer", answer, 3000);
}

void timeRebuild(int runs)
{
    QTemporaryDir dir;
    const QString ui = dir.filePath("bench_ui.json"), iq = dir.filePath("bench_iq.json");
    writeModule(ui, iq);
    uigentest::FakeMainWindow fake;
    if (!fake.load(ui, iq)) {
        std::printf("rebuild: the synthetic module did not load\n");
        return;
    }
    UIGenerator::refreshTimings.releaseMs = 0;
    UIGenerator generator(&fake);
    generator.pageLayout = fake.pageLayout;
    // One QLabel row per value request on the item page.
    QObject::disconnect(&generator, &UIGenerator::SignalAppendDataSpinAndSlideTwoCombo, &generator,
                        &UIGenerator::AppendDataSpinAndSlideTwoCombo);
    QObject::connect(&generator, &UIGenerator::SignalAppendDataSpinAndSlideTwoCombo, &generator,
                     [](QWidget *cell, int page, QString tag, QString label, double, double, double, double, int,
                        QString) {
                         if (QVBoxLayout *rows = cellpages::itemPageLayout(cell, page, QString()))
                             rows->addWidget(new QLabel(label));
                     });
    generator.GenerateGroupUI(fake.iqDocument()->FindObject(QStringLiteral("/bench")));
    while (generator.isGenerating())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    std::vector<double> ms;
    for (int r = 0; r < runs; ++r) {
        const int position = cellrequests::pagePosition(&generator, QStringLiteral("/bench/two"));
        if (position < 0) {
            std::printf("rebuild: no two-index cell on the page\n");
            return;
        }
        GeneratedCell *old = GeneratedCell::ofGroupBox(fake.pageLayout->itemAt(position)->widget());
        QPointer<GeneratedCell> gone = old;
        generator.refreshCellTitle = QStringLiteral("Two");
        QElapsedTimer t;
        t.start();
        emit generator.signalReceiveFromToolServer(QString(), 1, QStringLiteral("/bench/two"),
                                                   QStringLiteral("CellTwoCombo"));
        while (generator.isGenerating() || !gone.isNull())
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    report("rebuild", ms, 200);
}

// Median-friendly timing of body over runs, each run repeated `inner` times.
std::vector<double> timeRuns(int runs, int inner, const std::function<void(int)> &body)
{
    std::vector<double> ms;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < inner; ++i)
            body(r * inner + i);
        ms.push_back(t.nsecsElapsed() / 1e6 / inner);
    }
    return ms;
}

void timeSpline(int runs, int knots, int samples, const char *name, double budget)
{
    std::vector<double> x(static_cast<size_t>(knots)), y(static_cast<size_t>(knots));
    std::vector<double> xs(static_cast<size_t>(samples)), ys(static_cast<size_t>(samples));
    for (int k = 0; k < knots; ++k) {
        x[size_t(k)] = double(k) * (samples - 1) / (knots - 1);
        y[size_t(k)] = std::sqrt(x[size_t(k)]) * 64;
    }
    for (int i = 0; i < samples; ++i)
        xs[size_t(i)] = i;
    double sink = 0;
    const std::vector<double> ms = timeRuns(runs, 200, [&](int i) {
        y[0] = i & 7;
        SplineSpace::Spline spline(x.data(), y.data(), knots, SplineSpace::EndCurvatures, 0.0, 0.0);
        spline.valuesAt(xs.data(), samples, ys.data());
        sink += ys[size_t(samples / 2)];
    });
    report(name, ms, budget);
    if (sink == 42)
        std::printf("\n");
}

void timeCurves(int runs)
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    timeSpline(runs, 49, 4097, "spline49", 0.3);
    timeSpline(runs, 17, 3072, "spline17", 0.2);

    // AutoWriteParam leaves its Write.json in the working folder.
    QTemporaryDir dir;
    const QString oldCurrent = QDir::currentPath();
    QDir::setCurrent(dir.path());
    uigentest::FakeMainWindow fake;
    if (!fake.load(uigentest::dataPath("curves/curves_ui.json"), uigentest::dataPath("curves/curves_iq.json"))) {
        std::printf("curves: the curve fixture did not load\n");
        return;
    }
    UIGenerator generator(&fake);
    auto *gamma = qobject_cast<GammaCurveEditor *>(
        curveeditors::openGammaEditor(&generator, QStringLiteral("/crv/g45"), QStringLiteral("G"), QString()));
    auto *drc = qobject_cast<DrcCurveEditor *>(
        curveeditors::openDrcEditor(&generator, QStringLiteral("/crv/drc"), QStringLiteral("D")));
    if (!gamma || !drc) {
        std::printf("curves: an editor did not open\n");
        return;
    }
    QCoreApplication::processEvents();
    const auto pass = [] { QCoreApplication::processEvents(); };

    // One event-loop pass, timed alone, after an untimed step.
    const auto timePaint = [&](const std::function<void(int)> &step) {
        std::vector<double> ms;
        for (int r = 0; r < runs; ++r) {
            double sum = 0;
            for (int i = 0; i < 20; ++i) {
                step(r * 20 + i);
                QElapsedTimer t;
                t.start();
                pass();
                sum += t.nsecsElapsed() / 1e6;
            }
            ms.push_back(sum / 20);
        }
        return ms;
    };
    // A release where the last move's pass has drawn: the pointer has not moved.
    const auto timeReleaseInPlace = [&](DataChartView *view, const std::function<QPointF(int)> &at) {
        std::vector<double> ms;
        for (int r = 0; r < runs; ++r) {
            double sum = 0;
            for (int i = 0; i < 20; ++i) {
                emit view->SignalScatterMove(at(r * 20 + i));
                pass();
                QElapsedTimer t;
                t.start();
                emit view->SignalScatterReleased(at(r * 20 + i));
                pass();
                sum += t.nsecsElapsed() / 1e6;
            }
            ms.push_back(sum / 20);
        }
        return ms;
    };

    const auto gammaAt = [](int i) { return QPointF(64, 500 + (i % 50)); };
    emit gamma->m_gammaPointSeries->hovered(gamma->m_gammaPointSeries->at(20), true);
    report("gammamove", timeRuns(runs, 20, [&](int i) { gamma->dragStep(gammaAt(i), true); }), 5);
    report("gammastep", timeRuns(runs, 20, [&](int i) { gamma->dragStep(gammaAt(i)); }), 5);
    const QVector<QPointF> curveA = gamma->m_gammaCurveSeries->pointsVector();
    QVector<QPointF> curveB = curveA;
    for (int i = 1000; i < 2000; ++i)
        curveB[i].ry() += 30;
    report("gammareplace", timeRuns(runs, 20, [&](int i) { gamma->m_gammaCurveSeries->replace(i & 1 ? curveA : curveB); }),
           5);
    report("gammapaint", timePaint([&](int i) { gamma->m_gammaCurveSeries->replace(i & 1 ? curveA : curveB); }), 5);
    report("gammapass", timeRuns(runs, 20, [&](int i) {
               gamma->dragStep(gammaAt(i), true);
               pass();
           }), 5);
    report("gammarel", timeRuns(runs, 20, [&](int i) {
               emit gamma->chartView->SignalScatterReleased(gammaAt(i));
               pass();
           }), 5);
    report("gammarel=", timeReleaseInPlace(gamma->chartView, gammaAt), 5);

    const auto drcAt = [](int i) { return QPointF(0.2, 2000 + (i % 50)); };
    emit drc->m_drcPointSeries->hovered(drc->m_drcPointSeries->at(5), true);
    report("drcmove", timeRuns(runs, 20, [&](int i) { emit drc->chartView->SignalScatterMove(drcAt(i)); }), 4);
    report("drcstep", timeRuns(runs, 20, [&](int i) { drc->dragStep(drcAt(i)); }), 4);
    report("drcpaint", timePaint([&](int i) { drc->dragStep(drcAt(i)); }), 4);
    report("drcpass", timeRuns(runs, 20, [&](int i) {
               emit drc->chartView->SignalScatterMove(drcAt(i));
               pass();
           }), 4);
    report("drcrel", timeRuns(runs, 20, [&](int i) {
               emit drc->chartView->SignalScatterReleased(drcAt(i));
               pass();
           }), 4);
    report("drcrel=", timeReleaseInPlace(drc->chartView, drcAt), 4);

    const auto coefAt = [&](int i) { gamma->form.gammaCoeffSlider->setValue(1.5 + (i % 20) * 0.05, true); };
    report("coefmove", timeRuns(runs, 20, [&](int i) {
               coefAt(i);
               emit gamma->form.gammaCoeffSlider->sliderMoved(0);
           }), 5);
    report("coefstep", timeRuns(runs, 20, [&](int i) {
               coefAt(i);
               gamma->coefficientFromSliders();
           }), 5);
    report("coefpaint", timePaint([&](int i) {
               coefAt(i);
               gamma->coefficientFromSliders();
           }), 5);
    report("coefpass", timeRuns(runs, 20, [&](int i) {
               coefAt(i);
               emit gamma->form.gammaCoeffSlider->sliderMoved(0);
               pass();
           }), 5);
    // A smoother case: the 2.2 power-law curve, a middle point (input 384) moved.
    gamma->form.gammaCoeffSlider->setValue(2.2, true);
    gamma->coefficientFromSliders();
    pass();
    emit gamma->m_gammaPointSeries->hovered(gamma->m_gammaPointSeries->at(30), true);
    const double y384 = gamma->m_gammaPointSeries->at(30).y();
    const auto gamma22At = [y384](int i) { return QPointF(384, y384 - 25 + (i % 50)); };
    report("gammastep22", timeRuns(runs, 20, [&](int i) { gamma->dragStep(gamma22At(i)); }), 5);
    report("gammapass22", timeRuns(runs, 20, [&](int i) {
               gamma->dragStep(gamma22At(i), true);
               pass();
           }), 5);
    gamma->close();
    drc->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QDir::setCurrent(oldCurrent);
}

} // namespace


// A module holding a struct with a 13-item group array of 40 scalars.
void writeControlsModule(const QString &uiPath, const QString &iqPath)
{
    QString attrs, values;
    for (int m = 0; m < 40; ++m) {
        const bool f = m % 2;
        attrs += QStringLiteral("\"@v%1\": \"type='%2', alias='V%1', range='[0 1000]'%3\", \"v%1\": 0%4")
                     .arg(m)
                     .arg(f ? "f32" : "u16")
                     .arg(f ? ", digit='2'" : "")
                     .arg(m < 39 ? ", " : "");
        values += QStringLiteral("\"v%1\": %2%3").arg(m).arg(m).arg(m < 39 ? ", " : "");
    }
    QString items;
    for (int i = 0; i < 13; ++i)
        items += QStringLiteral("{%1}%2").arg(values).arg(i < 12 ? ", " : "");
    const QString ui = QStringLiteral("{\"main_scene\": [{\"name\": \"n\", \"sub_scene\": [{\"name\": \"s\", "
                                      "\"scene_isp21\": {\"@bm\": \"type='struct', alias='Bm'\", \"bm\": {"
                                      "\"@hold\": \"type='struct', alias='Hold'\", \"hold\": {"
                                      "\"@arr\": \"type='struct_list', alias='Arr'\", \"arr\": [{%1}]}}}}]}]}")
                           .arg(attrs);
    const QString iq = QStringLiteral("{\"main_scene\": [{\"name\": \"n\", \"sub_scene\": [{\"name\": \"s\", "
                                      "\"scene_isp21\": {\"bm\": {\"hold\": {\"arr\": [%1]}}}}]}]}")
                           .arg(items);
    QFile u(uiPath), q(iqPath);
    u.open(QIODevice::WriteOnly);
    u.write(ui.toUtf8());
    q.open(QIODevice::WriteOnly);
    q.write(iq.toUtf8());
}

void timeControls(int runs)
{
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    const QString uiPath = dir.filePath("bm_ui.json"), iqPath = dir.filePath("bm_iq.json");
    writeControlsModule(uiPath, iqPath);
    uigentest::FakeMainWindow fake;
    if (!fake.load(uiPath, iqPath)) {
        std::fprintf(stderr, "controls: module did not load\n");
        return;
    }
    UIGenerator generator(&fake);
    generator.pageLayout = fake.pageLayout;
    DataCell *cell = generator.CreateDataCell(&generator, "/bm/hold", "Hold", -1, 0);
    generator.AppendDataPushButtonForOneCombo(cell, -1, "/bm/hold/arr", "Arr", "Arr", nullptr);
    QPushButton *button = cell->groupBox->findChild<QPushButton *>("pushButton");

    std::vector<double> click, window;
    for (int r = 0; r < runs; ++r) {
        const QList<QWidget *> before = QApplication::topLevelWidgets();
        QElapsedTimer t;
        t.start();
        button->click();
        click.push_back(t.nsecsElapsed() / 1e6);
        DataWinOneCombo *win = nullptr;
        for (;;) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            if (!win)
                for (QWidget *w : QApplication::allWidgets())
                    if (auto *candidate = qobject_cast<DataWinOneCombo *>(w))
                        if (candidate->subWindow && candidate->subWindow->isVisible())
                            win = candidate;
            if (win && win->stackedWidget->count() == 13) {
                auto *last = win->stackedWidget->widget(12)->findChild<QVBoxLayout *>("verticalLayout_8");
                if (last && last->count() == 40)
                    break;
            }
        }
        window.push_back(t.nsecsElapsed() / 1e6);
        win->subWindow->close();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    report("click", click, 10);
    report("window", window, 500);

    std::vector<double> rows;
    IQElement *u16 = fake.iqDocument()->GetElement("/bm/hold/arr/0/v0");
    IQElement *f32 = fake.iqDocument()->GetElement("/bm/hold/arr/0/v1");
    const walkrules::SpinArgs su = walkrules::spinArgs(u16), sf = walkrules::spinArgs(f32);
    for (int r = 0; r < runs; ++r) {
        DataCell *rowsCell = generator.CreateDataCell(&generator, "/bm/hold", "Rows", -1, 0);
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < 100; ++i) {
            generator.AppendDataSpinAndSlide(rowsCell, -1, u16->fullPath, "U", su.value, su.value, su.minimum,
                                             su.maximum, su.digit, su.dataType);
            generator.AppendDataSpinAndSlide(rowsCell, -1, f32->fullPath, "F", sf.value, sf.value, sf.minimum,
                                             sf.maximum, sf.digit, sf.dataType);
            generator.AppendDataComboBox(rowsCell, -1, u16->fullPath, "E", {"A", "B", "C"}, 1);
            generator.AppendDataLineEdit(rowsCell, -1, u16->fullPath, "L", "text");
        }
        rows.push_back(t.nsecsElapsed() / 1e6 / 400);
        delete rowsCell;
    }
    report("row", rows, 0.5);

    std::vector<double> paste, copy;
    QString block;
    for (int r = 0; r < 17; ++r) {
        QStringList cells;
        for (int c = 0; c < 17; ++c)
            cells << QString::number(r * 100 + c);
        block += cells.join('\t') + '\n';
    }
    for (int r = 0; r < runs; ++r) {
        QTableWidget table(17, 17);
        int heard = 0;
        QObject::connect(&table, &QTableWidget::cellChanged, [&heard](int, int) { ++heard; });
        table.setCurrentCell(0, 0);
        QElapsedTimer t;
        t.start();
        blockclipboard::pasteText(&table, block);
        paste.push_back(t.nsecsElapsed() / 1e6);
        if (heard != 17 * 17)
            std::fprintf(stderr, "paste: %d cells heard\n", heard);
        table.setRangeSelected(QTableWidgetSelectionRange(0, 0, 16, 16), true);
        t.restart();
        const QString text = blockclipboard::copyText(&table);
        copy.push_back(t.nsecsElapsed() / 1e6);
        if (text != block)
            std::fprintf(stderr, "copy: the block differs\n");
    }
    report("paste", paste, 20);
    report("copy", copy, 5);
}

int main(int argc, char **argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // As IqStudio's main does.
    iq_platform::keepLargeBlocksInHeap();
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc > 1 && !std::strcmp(argv[1], "cells")) {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
        churnCells(argc > 2 ? std::max(1, std::atoi(argv[2])) : 200, argc > 3 && !std::strcmp(argv[3], "full"));
        return 0;
    }
    if (argc > 1 && !std::strcmp(argv[1], "tables")) {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
        timeTables(argc > 2 ? std::max(1, std::atoi(argv[2])) : 7);
        return 0;
    }
    if (argc > 1 && !std::strcmp(argv[1], "arraytable")) {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
        timeArrayTable(argc > 2 ? std::max(1, std::atoi(argv[2])) : 7);
        return 0;
    }
    if (argc > 1 && !std::strcmp(argv[1], "controls")) {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
        timeControls(argc > 2 ? std::max(1, std::atoi(argv[2])) : 7);
        return 0;
    }
    if (argc > 1 && !std::strcmp(argv[1], "curves")) {
        timeCurves(argc > 2 ? std::max(1, std::atoi(argv[2])) : 7);
        return 0;
    }
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    // The generator logs on every call; keep the terminal out of the timing.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
        if (text.startsWith(QLatin1String("getJsonParam")))
            ++g_answers;
    });

    report("arrange", timeArrange(runs), 1);

    NoServices services;
    UIGenerator generator(&services);
    // Count deliveries with a slot in place of ShowHideDataCell, so the figure is the queue's.
    std::atomic<int> shown{0};
    QObject::disconnect(&generator, &UIGenerator::SignalShowHideDataCell, &generator,
                        &UIGenerator::ShowHideDataCell);
    QObject::connect(&generator, &UIGenerator::SignalShowHideDataCell, &generator,
                     [&shown](QWidget *, bool) { ++shown; });
    std::vector<double> queued;
    for (int r = 0; r < runs; ++r) {
        shown = 0;
        queued.push_back(timeWorker(
            [&] {
                for (int i = 0; i < 10000; ++i)
                    emit generator.SignalShowHideDataCell(nullptr, i & 1);
            },
            [&] { return shown.load() == 10000; }));
    }
    report("queued", queued, 150);

    QObject::disconnect(&generator, &UIGenerator::SignalCreateDataCell, &generator, &UIGenerator::CreateDataCell);
    QObject::connect(
        &generator, &UIGenerator::SignalCreateDataCell, &generator,
        [](UIGenerator *, QString, QString, int, int) -> DataCell * { return nullptr; },
        Qt::BlockingQueuedConnection);
    std::vector<double> blocking;
    for (int r = 0; r < runs; ++r) {
        blocking.push_back(timeWorker(
            [&] {
                for (int i = 0; i < 1000; ++i)
                    emit generator.SignalCreateDataCell(&generator, QStringLiteral("/mod"), QStringLiteral("Param"),
                                                        -1, 0);
            },
            [] { return true; }));
    }
    report("blocking", blocking, 50);

    timePage(runs);
    timeBoard(runs);
    timeRebuild(runs);
    return 0;
}
