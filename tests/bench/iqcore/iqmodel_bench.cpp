// Times the IQ model's main operations on a generated platform of about
// 10 000 elements. Usage: iqmodel_bench [runs]
#include "generated_platform.h"
#include "iqgroupfilter.h"
#include "jsonparser.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cjson/cJSON.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Takes a copy, so sorting leaves the caller's order alone. The vector must not be empty; for an
// even count the upper middle value is returned.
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

} // namespace

int main(int argc, char **argv)
{
    // Must be set before QApplication is constructed, as that is when Qt picks its platform
    // plugin. The offscreen default lets the benchmark run without a display, and a value already
    // set is kept.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;

    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    const QString uiPath = dir.filePath("ui.json");
    const QString iqPath = dir.filePath("iq.json");

    benchplatform::writeGeneratedPlatform(uiPath, iqPath);

    // Share of loadUIFile spent parsing attribute strings.
    std::vector<const cJSON *> attributeNodes;
    // This function owns the tree and frees it at the end. attributeNodes points into it, so it
    // has to stay alive while the attributes are parsed.
    cJSON *uiDoc = JsonParser::parseFile(uiPath).take();
    // Walks the tree depth first and gathers the members whose name starts with "@". It is a
    // std::function because the lambda has to call itself by name.
    std::function<void(const cJSON *)> collect = [&](const cJSON *n) {
        for (const cJSON *m = n->child; m; m = m->next) {
            if (m->string && m->string[0] == '@')
                attributeNodes.push_back(m);
            collect(m);
        }
    };
    collect(uiDoc);
    std::vector<double> attributes;
    for (int r = 0; r < runs; ++r)
        attributes.push_back(timeMs([&] {
            for (const cJSON *n : attributeNodes)
                JsonAttr attr(n);
        }));

    std::vector<double> loadUi, loadIq, scalarPatch, replacePatch, removeItem;
    int elements = 0;
    // Each run starts with a new model and parser, since the steps below change the document and
    // removeItem shortens a list.
    for (int r = 0; r < runs; ++r) {
        IQGroupFilter doc;
        JsonParser parser(&doc);
        loadUi.push_back(timeMs([&] { parser.loadUIFile(uiPath); }));
        // Reset in each run, so the printed number is for one tree and not a sum over the runs. It
        // is counted before the IQ file is loaded.
        elements = 0;
        for (IQObject *n : doc.pathMap)
            elements += n->isElementKind();
        // Index 1 is the "night" sub scene, which holds only some of the modules.
        loadIq.push_back(timeMs([&] { parser.loadIQFileWithScene(iqPath, 1); }));
        if (!doc.iqLoaded) {
            fprintf(stderr, "IQ file did not load\n");
            return 1;
        }
        // Copied before the value is set and outside the timing, so the shadow still has the old
        // value when GeneratePatch receives it.
        cJSON *shadow = cJSON_Duplicate(doc.rootGroup->jsonRoot, 1);
        IQElement *e = doc.GetElement("/mod_3/p10");
        scalarPatch.push_back(timeMs([&] {
            // The file gives p10 the value 12 in this scene, so 1000 + r is a real change in each
            // run.
            e->setUIntValue(uint(1000 + r));
            cJSON_Delete(doc.GeneratePatch("/mod_3/p10", shadow));
        }));
        cJSON_Delete(shadow);
        IQObject *tables = doc.GetObject("/tables");
        // Freeing the patch is inside the timed call, so its cost is part of the result.
        replacePatch.push_back(timeMs([&] { cJSON_Delete(tables->createReplacePatch()); }));
        IQGroupArray *isos = doc.GetGroupArray("/ynr_v3/CalibPara/Setting/1/Calib_ISO");
        // Removing the first of the 13 items leaves 12 behind it that move up by one index.
        removeItem.push_back(timeMs([&] { isos->removeItem(0); }));
    }
    printf("elements in the tree: %d (runs: %d, median ms)\n", elements, runs);
    printf("loadUIFile                         %8.2f ms  (budget 250)\n", median(loadUi));
    printf("  of which %zu attribute strings   %8.2f ms\n", attributeNodes.size(), median(attributes));
    printf("loadIQFileWithScene, later scene   %8.2f ms  (budget 750)\n", median(loadIq));
    printf("scalar GeneratePatch with dump     %8.3f ms  (budget 2)\n", median(scalarPatch));
    printf("createReplacePatch, largest module %8.2f ms  (budget 100)\n", median(replacePatch));
    printf("removeItem(0) on 13 items          %8.3f ms  (budget 10)\n", median(removeItem));
    cJSON_Delete(uiDoc);
    // Leaves the temporary directory before dir is destroyed, because some platforms refuse to
    // remove the current directory of a running process.
    QDir::setCurrent(QDir::homePath());
    return 0;
}
