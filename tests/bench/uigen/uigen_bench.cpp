// Times the generator core. Usage: uigen_bench [runs]
//   arrange: a flow layout of 1,000 boxes in 3 columns (budget 1 ms)
//   queued:  10,000 queued builder emissions from a worker, delivered (budget 150 ms)
//   blocking: 1,000 blocking-queued round trips from a worker (budget 50 ms)
//   page:    a synthetic module (10 struct cells x 20 leaves, 3 one-index cells x 13
//            items x 10 members, one two-index cell 3 x 13 x 20) from GenerateGroupUI
//            to the last cell shown with the lock free (budget 150 ms)
//   walk cpu: the walk's own thread CPU time for that module (budget 20 ms)
//   cell, cell one, cell two: one cell of each kind constructed (budget 1 ms)
//   plus:    the "+" handler on a 13-item list of 20 members (budget 20 ms)
#include "cells/cells.h"
#include "flowlayout.h"
#include "iqgroupfilter.h"
#include "uigentest_util.h"
#include "mainwindowservices.h"
#include "uigenerator.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <time.h>
#include <thread>
#include <vector>

namespace {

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

void report(const char *name, std::vector<double> ms, double budget)
{
    std::sort(ms.begin(), ms.end());
    std::printf("%-9s median %8.3f ms  min %8.3f ms  max %8.3f ms  (budget %.0f ms, %zu runs)\n", name,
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

} // namespace

int main(int argc, char **argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    // The placeholder slots warn on every call; keep the terminal out of the timing.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});

    report("arrange", timeArrange(runs), 1);

    NoServices services;
    UIGenerator generator(&services);
    // Count deliveries with a slot in place of the placeholder, so the figure is the queue's.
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
    return 0;
}
