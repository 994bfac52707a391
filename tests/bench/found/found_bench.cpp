// Times the JSON Patch layer and the logger against their budgets.
// Run on a Release build: build-rel/bin/found_bench

#include "cjson_utils.h"
#include "logging.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// The caller owns the returned array. Element i holds i + offset, so arrays built with offsets 0
// and 0.5 differ at each index: 3 against 3.5 at index 3.
cJSON *numberArray(int count, double offset)
{
    cJSON *array = cJSON_CreateArray();
    for (int i = 0; i < count; ++i)
        cJSON_AddItemToArray(array, cJSON_CreateNumber(i + offset));
    return array;
}

// 1000 objects of 100 numbers each.
cJSON *objectGrid()
{
    // Member m of object o holds o * 100 + m, for example 205 for member5 of object2. No two
    // numbers in the grid are equal and none is negative.
    cJSON *root = cJSON_CreateObject();
    for (int o = 0; o < 1000; ++o) {
        cJSON *object = cJSON_CreateObject();
        for (int m = 0; m < 100; ++m)
            cJSON_AddNumberToObject(object, ("member" + std::to_string(m)).c_str(), o * 100 + m);
        cJSON_AddItemToObject(root, ("object" + std::to_string(o)).c_str(), object);
    }
    return root;
}

// Median over `runs` of the time taken by `body` (setup and teardown outside the timing).
double medianMs(int runs, const std::function<void()> &setup, const std::function<void()> &body,
                const std::function<void()> &teardown)
{
    std::vector<double> times;
    for (int r = 0; r < runs; ++r) {
        setup();
        QElapsedTimer timer;
        timer.start();
        body();
        // The elapsed time is read before teardown runs, so freeing the results is not counted.
        times.push_back(timer.nsecsElapsed() / 1e6);
        teardown();
    }
    std::sort(times.begin(), times.end());
    // With an odd count this is the true middle: index 2 of 5 runs, index 4 of 9. An even count
    // would give the upper of the two middle times. runs must be at least 1, as an empty vector
    // has no element to return.
    return times[times.size() / 2];
}

// A time equal to the budget still passes. The result goes back to main, which folds it into the
// exit code.
bool report(const char *name, double ms, double budgetMs)
{
    const bool ok = ms <= budgetMs;
    std::printf("%-62s %9.2f ms  (budget %6.0f ms)  %s\n", name, ms, budgetMs, ok ? "ok" : "OVER");
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    bool ok = true;

    {
        cJSON *from = numberArray(65536, 0);
        cJSON *to = numberArray(65536, 0.5);
        // Captured by reference: the timed body stores a new patch here in each run and the
        // teardown frees it, so one patch exists at a time.
        cJSON *patch = nullptr;
        const double ms = medianMs(
            5, [] {}, [&] { patch = cJSONUtils_GeneratePatchesNoSort(from, to); },
            [&] {
                cJSON_Delete(patch);
                patch = nullptr;
            });
        // The &= operator does not short-circuit, so the later scenarios still run and print after
        // one goes over budget.
        ok &= report("generate: 65 536-number array, every value changed", ms, 100);
        cJSON_Delete(from);
        cJSON_Delete(to);
    }

    {
        cJSON *from = numberArray(4096, 0);
        cJSON *to = numberArray(4096, 0.5);
        // Built once outside the timing and only read by the runs, so just the applying is
        // measured.
        cJSON *patch = cJSONUtils_GeneratePatchesNoSort(from, to);
        cJSON *target = nullptr;
        int result = 0;
        // Applying changes target in place, so each run needs its own duplicate of from. It is
        // made in setup and freed in teardown, both untimed.
        const double ms = medianMs(
            9, [&] { target = cJSON_Duplicate(from, 1); }, [&] { result = cJSONUtils_ApplyPatches(target, patch); },
            [&] {
                // Both the return code and the resulting document are checked, in teardown so that
                // the deep comparison does not count.
                if (result != 0 || !cJSON_Compare(target, to, 1))
                    std::printf("apply gave a wrong result\n");
                cJSON_Delete(target);
            });
        ok &= report("apply: 4096-op patch of a 4096-number array", ms, 30);
        cJSON_Delete(patch);
        cJSON_Delete(from);
        cJSON_Delete(to);
    }

    {
        cJSON *from = objectGrid();
        cJSON *to = cJSON_Duplicate(from, 1);
        // The changes are spread over the grid: k = 9 picks object873 and member63, still inside
        // 1000 x 100. That number was 87363 and becomes -1, a value the grid never contains, so
        // each of the ten is a real change.
        for (int k = 0; k < 10; ++k) {
            cJSON *object = cJSON_GetObjectItemCaseSensitive(to, ("object" + std::to_string(k * 97)).c_str());
            cJSON_SetNumberValue(cJSON_GetObjectItemCaseSensitive(object, ("member" + std::to_string(k * 7)).c_str()),
                                 -1.0);
        }
        cJSON *patch = nullptr;
        const double ms = medianMs(
            5, [] {}, [&] { patch = cJSONUtils_GeneratePatchesNoSort(from, to); },
            [&] {
                // One operation is expected for each changed number; more would mean that
                // unchanged members got into the patch.
                if (cJSON_GetArraySize(patch) != 10)
                    std::printf("generator gave %d ops, not 10\n", cJSON_GetArraySize(patch));
                cJSON_Delete(patch);
            });
        ok &= report("generate: 1000 objects x 100 members, 10 changes", ms, 50);
        cJSON_Delete(from);
        cJSON_Delete(to);
    }

    {
        QTemporaryDir dir;
        QFile conf(dir.filePath("log.conf"));
        conf.open(QIODevice::WriteOnly);
        conf.write("log4j.rootLogger=ALL, F\n"
                   "log4j.appender.F=org.apache.log4j.FileAppender\n"
                   "log4j.appender.F.File=bench.log\n"
                   "log4j.appender.F.Append=false\n"
                   "log4j.appender.F.layout=org.apache.log4j.PatternLayout\n"
                   "log4j.appender.F.layout.ConversionPattern=%d{ISO8601} [%t] %-5p %c - %m%n\n");
        // Closing flushes QFile's buffer, so the whole text is in the file before configureLogging
        // gets its path.
        conf.close();
        configureLogging(dir.filePath("log.conf"));
        qInstallMessageHandler(routeQtMessage);
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < 100000; ++i)
            qDebug("bench line %d of the logger timing", i);
        const double ms = timer.nsecsElapsed() / 1e6;
        // Passing nullptr restores Qt's default handler, so later Qt messages no longer go through
        // routeQtMessage. This comes before the logging is configured again with none.conf, a name
        // that was not created in this directory.
        qInstallMessageHandler(nullptr);
        configureLogging(dir.filePath("none.conf"));
        ok &= report("log: 100 000 lines through routeQtMessage to a file", ms, 1000);
    }

    return ok ? 0 : 1;
}
