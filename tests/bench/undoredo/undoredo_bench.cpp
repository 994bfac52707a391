// Times one Undo and one Redo on the generated platform of the IQ model benchmark,
// the Save As window ready with every difference test, and generateIQFile up to
// its file dialog on the isp21 sample. Usage: undoredo_bench [runs]
#include "generated_platform.h"
#include "iq_test_paths.h"
#include "iqfilegenerator.h"
#include "iqgroupfilter.h"
#include "iqstudio.h"
#include "metatypes.h"
#include "prompts.h"
#include "savesceneoptionwindow.h"
#include "uigenerator.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>

#include <cjson/cJSON.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

// Sorts its own copy, so the caller's list keeps its run order. An even count gives the upper of
// the two middle values: with 4 runs it returns index 2, the third smallest. The list must not be
// empty. main ensures this by doing at least one run, and each finished run adds one figure to
// every list.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Calls fn once on this thread. Work that fn only posts to the event loop is counted only if fn
// processes events itself.
double timeMs(const std::function<void()> &fn)
{
    QElapsedTimer t;
    t.start();
    fn();
    return t.nsecsElapsed() / 1e6;
}

// processEvents alone can leave deleteLater objects alive when no event loop is running, so their
// DeferredDelete events are sent explicitly, for every receiver.
void drain()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The path is relative, so the working directory must already be the temporary folder and config
// must exist. The values reach the disk at the latest when s is destroyed on return, before the
// first IqStudio is built.
void writeConfig()
{
    QSettings s(QStringLiteral("./config/config.ini"), QSettings::IniFormat);
    s.setValue("FirstRunConfig/FirstRun", "0");
    s.setValue("NetworkConfig/IP", "127.0.0.1");
}

// Reads the document's JSON tree rather than the element, so the checks see what Undo and Redo did
// to the data. A missing or non-numeric node gives -1.
double workingValue(IQGroupFilter *doc, const QString &path)
{
    const cJSON *node = IQGroupFilter::GetJsonNode(path, doc->rootGroup->jsonRoot);
    return cJSON_IsNumber(node) ? node->valuedouble : -1;
}

} // namespace

// Returns 1 as soon as a load or a check fails. The budgets are only printed beside the medians
// and do not affect the exit code.
int main(int argc, char **argv)
{
    // Qt reads the platform when QApplication is constructed, so this has to come first. An unset
    // or empty variable becomes offscreen.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    registerIqMetaTypes();
    QApplication app(argc, argv);
    // atoi turns text that is not a number into 0, which max raises to 1.
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    ScriptedPrompts prompts; // every file dialog answers Cancel

    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    QDir().mkpath("config");
    writeConfig();
    const QString genUi = dir.filePath("gen_ui.json");
    const QString genIq = dir.filePath("gen_iq.json");
    benchplatform::writeGeneratedPlatform(genUi, genIq);
    const QString sampleDir = QString::fromUtf8(IQ_SOURCE_DIR) + QStringLiteral("/data/platforms/isp21/");

    std::vector<double> undos, redos, saveWindow, generate;
    int differing = 0;
    const QString path = QStringLiteral("/mod_3/p0");
    for (int r = 0; r < runs; ++r) {
        // Redo leaves the edit in place, so each run loads the platform into a new window and
        // starts from the generated value again.
        auto w = std::make_unique<IqStudio>();
        if (!w->InitParam(genUi, genIq)) {
            fprintf(stderr, "the generated platform did not load\n");
            return 1;
        }
        w->ui.autoWriteCheckbox->setChecked(false);
        drain();
        IQGroupFilter *doc = w->m_IQDocument;
        const double before = workingValue(doc, path);
        IQElement *element = doc->GetElement(path);
        if (!element) {
            fprintf(stderr, "no element %s\n", qPrintable(path));
            return 1;
        }
        // With a working value of 7 this writes 12. Undo must then bring back 7 and Redo 12.
        element->setUIntValue(uint(before) + 5);
        w->m_UIGenerator->AutoWriteParam(path);
        undos.push_back(timeMs([&] { w->ui.actionUndo->trigger(); }));
        if (workingValue(doc, path) != before) {
            fprintf(stderr, "Undo did not restore the value\n");
            return 1;
        }
        redos.push_back(timeMs([&] { w->ui.actionRedo->trigger(); }));
        if (workingValue(doc, path) != before + 5) {
            fprintf(stderr, "Redo did not restore the edit\n");
            return 1;
        }
        drain();

        // Events are processed inside the timing, so work queued by opening the window counts too.
        saveWindow.push_back(timeMs([&] {
            w->ui.actionSave_IQ_File->trigger();
            QCoreApplication::processEvents();
        }));
        SaveSceneOptionWindow *s = w->m_SaveOptionWidget;
        if (!s) {
            fprintf(stderr, "the Save As window did not open\n");
            return 1;
        }
        differing = s->differenceModel->rowCount();
        s->close();
        drain();
        w.reset();
        drain();

        IQFileGeneratorInfo info;
        info.uiFilePath = sampleDir + "isp21_ui.json";
        info.iqFilePath = sampleDir + "isp21_iq.json";
        info.sensorListPath = sampleDir + "SensorList.json";
        info.platformName = QStringLiteral("VX7308");
        auto *g = new IQFileGenerator(info);
        g->ui.resolutionWidthLE->setText(QStringLiteral("1920"));
        g->ui.resolutionHeightLE->setText(QStringLiteral("1080"));
        // Forgets earlier prompts, so the last one checked below belongs to this generation.
        prompts.clear();
        generate.push_back(timeMs([&] { g->generateIQFile(); }));
        const QList<ScriptedPrompts::Shown> shown = prompts.shown();
        // The file dialog was cancelled, so this message is the proof that generation ran all the
        // way to saving.
        if (shown.isEmpty() || shown.last().text != QStringLiteral("Failed to save the file.")) {
            fprintf(stderr, "the generator did not reach its dialog\n");
            return 1;
        }
        // The sample's LSC set and short ISO list were adapted, not skipped.
        IQGroupFilter *generated = g->document();
        const IQGroupArray *tables = generated->GetGroupArray(QStringLiteral("/lsc_v2/tbl/tableAll"));
        const IQGroupArray *ladder = generated->GetGroupArray(QStringLiteral("/ynr_v3/TuningPara/Setting/0/Tuning_ISO"));
        if (!tables || tables->items.size() != 2 || !ladder || ladder->items.size() != 13) {
            fprintf(stderr, "the generation left out the LSC tables or the ISO ladder of the sample\n");
            return 1;
        }
        g->close();
        drain();
    }
    printf("runs: %d, median ms\n", runs);
    printf("one Undo, generated platform        %8.1f ms  (budget 250)\n", median(undos));
    printf("one Redo, generated platform        %8.1f ms  (budget 250)\n", median(redos));
    printf("Save As window ready (%d differing) %8.1f ms  (budget 500)\n", differing, median(saveWindow));
    printf("generateIQFile to the dialog, isp21 %8.1f ms  (budget 200)\n", median(generate));
    // Leaves the temporary folder before dir's destructor removes it, since some systems refuse to
    // delete the current directory.
    QDir::setCurrent(QDir::homePath());
    return 0;
}
