/*
 * Starts the application and hands control to the event loop. Heap tuning and type registration
 * come before the application object, and the tool factories are installed before the stored
 * platform selection is applied. The event filter is declared before the main window, so it
 * outlives it.
 */
#include "applicationeventfilter.h"
#include "iqstudio.h"
#include "metatypes.h"
#include "platform/crash_dump.h"
#include "platform/heap_tuning.h"

#include <QApplication>
#include <QFile>
#include <QTimer>

int main(int argc, char *argv[])
{
    iq_platform::keepLargeBlocksInHeap();
    registerIqMetaTypes();
    QApplication app(argc, argv);
    ApplicationEventFilter eventFilter;
    app.installEventFilter(&eventFilter);

    IqStudio window;
    installToolFactories(window);
    window.show();
    window.OutputDebugInfo(QStringLiteral("Tool start success."));
#ifndef IQ_SANITIZE_BUILD
    // Sanitizer builds keep their own reports.
    iq_platform::installCrashHandler(
        QFile::encodeName(QCoreApplication::applicationDirPath() + QStringLiteral("/dump/")).toStdString());
#endif
    // The zero delay queues the start-up load until the event loop runs.
    QTimer::singleShot(0, &window, &IqStudio::ApplyStartupSelection);
    return app.exec();
}
