// Times the generator core. Usage: uigen_bench [runs]
//   arrange: a flow layout of 1,000 boxes in 3 columns (budget 1 ms)
//   queued:  10,000 queued builder emissions from a worker, delivered (budget 150 ms)
//   blocking: 1,000 blocking-queued round trips from a worker (budget 50 ms)
#include "flowlayout.h"
#include "mainwindowservices.h"
#include "uigenerator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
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
    return 0;
}
