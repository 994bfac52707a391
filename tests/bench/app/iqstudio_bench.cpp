// Times the main window: built and shown, InitParam on the sample and on the
// generated platform of the IQ model benchmark, a platform switch there, and
// 5 000 Output lines. Usage: iqstudio_bench [runs]
#include "firstrunwindow.h"
#include "generated_platform.h"
#include "iq_test_paths.h"
#include "iqgroupfilter.h"
#include "iqstudio.h"
#include "logwindow.h"
#include "metatypes.h"
#include "prompts.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSettings>
#include <QTextBlock>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

// Takes the vector by value, so the sort leaves the caller's run order alone. An even count gives
// the upper of the two middle values (4 runs pick index 2), with no averaging. The vector must not
// be empty.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Divides nanoseconds by 1e6 to keep fractions of a millisecond, which QElapsedTimer::elapsed()
// would round away.
double timeMs(const std::function<void()> &fn)
{
    QElapsedTimer t;
    t.start();
    fn();
    return t.nsecsElapsed() / 1e6;
}

// processEvents() called outside an event loop leaves deleteLater() objects pending, so the second
// call sends their DeferredDelete events explicitly. Without it, widgets dropped in one step would
// pile up and be paid for in a later one.
void drain()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The path is relative, so the working directory must already be the temporary one, with config/
// in it. The QSettings destructor writes the file out on return, before the first window is built.
void writeConfig(const QString &ui, const QString &iq)
{
    QSettings s(QStringLiteral("./config/config.ini"), QSettings::IniFormat);
    s.setValue("FirstRunConfig/FirstRun", "0");
    s.setValue("NetworkConfig/IP", "127.0.0.1");
    s.setValue("PlatformSettings/CurrentPlatformIdx", 0);
    // The values chain groups together: Platform0 names the group Gen, whose versions name the
    // groups GenA and GenB, and those hold the file paths. Both versions point at the same two
    // files, so a switch loads equal content.
    s.setValue("PlatformSettings/Platform0", "Gen");
    s.setValue("Gen/Name", "VX7308");
    s.setValue("Gen/Version0", "GenA");
    s.setValue("Gen/Version1", "GenB");
    for (const char *v : {"GenA", "GenB"}) {
        s.setValue(QString(v) + "/Name", v);
        s.setValue(QString(v) + "/UIFilePath", ui);
        s.setValue(QString(v) + "/DefaultIQPath", iq);
    }
}

// Applies version v through the platform window, as OK does.
void choose(IqStudio &w, int v)
{
    // Must come first, because the window pointer is read from the member after this call.
    w.ShowFirstRunWidget();
    FirstRunWindow *config = w.m_FirstRunWidget;
    config->ui.platformSettingComboPlatform->setCurrentIndex(0);
    config->ui.platformSettingComboVersion->setCurrentIndex(v);
    config->close();
}

} // namespace

int main(int argc, char **argv)
{
    // The platform plugin is chosen in the QApplication constructor, so the variable has to be set
    // before it; a value set by the user is kept.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    registerIqMetaTypes();
    QApplication app(argc, argv);
    // atoi gives 0 for text that is not a number, and max lifts that to one run, so the medians
    // have a value to pick.
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    ScriptedPrompts prompts; // the reset box of a switch

    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    QDir().mkpath("config");
    const QString genUi = dir.filePath("gen_ui.json");
    const QString genIq = dir.filePath("gen_iq.json");
    benchplatform::writeGeneratedPlatform(genUi, genIq);
    writeConfig(genUi, genIq);
    const QString sampleUi = QString::fromUtf8(IQ_SOURCE_DIR) + QStringLiteral("/data/platforms/isp21/isp21_ui.json");
    const QString sampleIq = QString::fromUtf8(IQ_SOURCE_DIR) + QStringLiteral("/data/platforms/isp21/isp21_iq.json");

    std::vector<double> built, sample, generated, switched, output;
    bool ok = true;
    for (int r = 0; r < runs; ++r) {
        std::unique_ptr<IqStudio> w;
        // One event pass is inside the timing, so the events posted by show() count too.
        built.push_back(timeMs([&] {
            w = std::make_unique<IqStudio>();
            w->show();
            QCoreApplication::processEvents();
        }));
        sample.push_back(timeMs([&] { ok = w->InitParam(sampleUi, sampleIq); }));
        if (!ok) {
            fprintf(stderr, "the sample did not load\n");
            return 1;
        }
        // Leftovers of the sample load are cleared outside the timing, so the generated platform
        // is not charged for them.
        drain();
        generated.push_back(timeMs([&] { ok = w->InitParam(genUi, genIq); }));
        if (!ok) {
            fprintf(stderr, "the generated platform did not load\n");
            return 1;
        }
        drain();
        // Puts the window on version 0 untimed, so that the timed step below is a change to
        // version 1.
        choose(*w, 0);
        drain();
        switched.push_back(timeMs([&] {
            choose(*w, 1);
            drain();
        }));
        if (!w->m_IQDocument || !w->m_IQDocument->iqLoaded || w->m_PlatformSelection != 1) {
            fprintf(stderr, "the switch did not load\n");
            return 1;
        }
        output.push_back(timeMs([&] {
            for (int i = 0; i < 5000; ++i)
                w->OutputDebugInfo(QStringLiteral("Write | /mod_3/p%1:%2").arg(i).arg(i * 0.5));
            drain();
        }));
        // The last line has i = 4999, and 4999 * 0.5 prints as 2499.5.
        ok = w->m_LogWindow->ui.textEdit->document()->lastBlock().text()
            == QStringLiteral("Write | /mod_3/p4999:2499.5");
        w.reset();
        drain();
    }
    if (!ok) {
        fprintf(stderr, "the Output lost lines\n");
        return 1;
    }
    printf("runs: %d, median ms\n", runs);
    printf("window built and shown            %8.1f ms  (budget 300)\n", median(built));
    printf("InitParam, isp21 sample           %8.1f ms  (budget 150)\n", median(sample));
    printf("InitParam, generated platform     %8.1f ms  (budget 1500)\n", median(generated));
    printf("switch on the generated platform  %8.1f ms  (budget 1700)\n", median(switched));
    printf("5000 Output lines                 %8.1f ms  (budget 1000)\n", median(output));
    // Leaves the temporary directory before its destructor removes it.
    QDir::setCurrent(QDir::homePath());
    return 0;
}
