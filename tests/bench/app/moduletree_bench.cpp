// Times the module tree's search index with its completer, the Write All step the GUI
// thread runs for the largest member, and the batch update per scene, on the generated
// platform of the IQ model benchmark. Usage: moduletree_bench [runs]
#include "generated_platform.h"
#include "iqgroupfilter.h"
#include "iqstudio.h"
#include "jsonparser.h"
#include "metatypes.h"
#include "progressprocessthread.h"
#include "prompts.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <cjson/cJSON.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

// Sorts a copy and takes the element at size / 2: the third of five values, or the second of two.
// An empty vector is not allowed.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double timeMs(const std::function<void()> &fn)
{
    QElapsedTimer t;
    t.start();
    fn();
    return t.nsecsElapsed() / 1e6;
}

// The scene member with the most replace operations.
QString largestMember(IQGroupFilter *document, int *operations)
{
    // Stays empty, with a count of 0, when no member has an operation to replace. The comparison
    // below is strict, so the first of several equal members wins.
    QString best;
    *operations = 0;
    for (const QString &path : document->currentScene.paramPaths) {
        IQObject *object = document->FindObject(path);
        // The patch belongs to this loop and is freed each turn. A path without an object leaves
        // it null, which counts as 0 and which cJSON_Delete accepts.
        cJSON *patch = object ? object->createReplacePatch() : nullptr;
        const int count = patch ? cJSON_GetArraySize(patch) : 0;
        cJSON_Delete(patch);
        if (count > *operations) {
            *operations = count;
            best = path;
        }
    }
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    registerIqMetaTypes();
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    ScriptedPrompts prompts;

    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    QDir().mkpath("config");
    const QString genUi = dir.filePath("gen_ui.json");
    const QString genIq = dir.filePath("gen_iq.json");
    benchplatform::writeGeneratedPlatform(genUi, genIq);
    {
        // The inner block ends the QSettings object, which writes the file before IqStudio is
        // constructed.
        QSettings s(QStringLiteral("./config/config.ini"), QSettings::IniFormat);
        s.setValue("FirstRunConfig/FirstRun", "0");
    }

    // Declared after the temporary directory, so the window is destroyed before the folder is
    // removed.
    IqStudio w;
    if (!w.InitParam(genUi, genIq)) {
        fprintf(stderr, "the generated platform did not load\n");
        return 1;
    }
    QCoreApplication::processEvents();

    // Search index and completer, as InitParam builds them.
    std::vector<double> index;
    // take() hands over the tree, which is freed after the loop. Parsing happens once outside the
    // timing, so the figure covers the index and completer without the JSON work.
    cJSON *uiTree = JsonParser::parseFile(genUi).take();
    for (int r = 0; r < runs; ++r) {
        index.push_back(timeMs([&] {
            // Each run starts from an empty index, so later runs do the same work as the first and
            // the entry count is that of a single build.
            w.m_SearchIndex.clear();
            w.InitSearchElement(uiTree);
            w.InitSearchCompleter();
        }));
    }
    cJSON_Delete(uiTree);
    const int entries = w.m_SearchIndex.size();

    // The Write All step of the largest member; the packets go nowhere.
    int operations = 0;
    const QString largest = largestMember(w.m_IQDocument, &operations);
    IQObject *object = w.m_IQDocument->FindObject(largest);
    std::vector<double> step;
    {
        // The worker is not started here: writeObjectStep is called directly, on the GUI thread,
        // with the same object in each run.
        ProgressProcessThread worker(w.m_IQDocument, w.m_ShadowSceneNode, ProgressProcessThread::WriteAll);
        for (int r = 0; r < runs; ++r)
            step.push_back(timeMs([&] { worker.writeObjectStep(object, largest); }));
    }

    // The batch update of three copies of the generated IQ file (two scenes each).
    std::vector<double> batch;
    QStringList files;
    QStringList keys;
    // Fills keys with the scene list of the generated file; its size becomes part of the divisor
    // below.
    JsonParser(w.m_IQDocument).readSceneList(genIq, keys);
    for (int k = 0; k < 3; ++k) {
        files << dir.filePath(QStringLiteral("batch/f%1.json").arg(k));
        QDir().mkpath(dir.filePath("batch"));
        QFile::copy(genIq, files.last());
    }
    // With two scenes in each of three files this is 6, so a batch of 12000 ms is recorded as 2000
    // ms per scene.
    const int scenes = files.size() * keys.size();
    bool batchOk = true;
    // Half the runs, but at least one: 5 gives 2, and 1 still gives 1.
    for (int r = 0; r < std::max(1, runs / 2); ++r) {
        // A fresh thread object per run, without document or scene node; the batch gets its input
        // from the fields below, which must be set before start().
        ProgressProcessThread worker(nullptr, nullptr, ProgressProcessThread::BatchUpdate);
        worker.files = files;
        worker.uiFilePath = genUi;
        worker.iqFilePath = genIq;
        worker.settings = w.m_Settings;
        batch.push_back(timeMs([&] {
            // wait(5) returns false while the thread still runs, so the loop keeps delivering
            // events queued for the GUI thread. A plain wait() would hold them back until the end.
            // A finished thread ends the wait at once, without using up the 5 ms.
            worker.start();
            while (!worker.wait(5))
                QCoreApplication::processEvents();
        }) / scenes);
        // f2 is the last of the three copies, so its result stands for the whole batch.
        batchOk = batchOk && QFile::exists(dir.filePath("batch/result/f2.json"));
    }
    if (!batchOk) {
        fprintf(stderr, "the batch update wrote no result\n");
        return 1;
    }

    printf("moduletree_bench: generated platform, %d runs (median ms)\n", runs);
    printf("  InitSearchElement and completer (%d entries)  %8.2f   budget 100\n", entries, median(index));
    printf("  Write All GUI step, %s (%d operations)  %8.2f   budget 120\n", qPrintable(largest), operations,
           median(step));
    printf("  Batch update per scene (%d scenes a run)      %8.2f   budget 2500\n", scenes, median(batch));
    return 0;
}
