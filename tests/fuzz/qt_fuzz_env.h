#pragma once
// Qt set-up of the IQ model fuzz targets: an offscreen application (the loaders may build a
// dialog), a scripted user that rejects every dialog, no debug lines, and the scratch folder
// as working folder (the model writes its trace files there).

#include "fuzz_util.h"

#include "prompts.h"

#include <QApplication>
#include <QtGlobal>

namespace fuzzutil {

inline void ignoreQtMessage(QtMsgType, const QMessageLogContext &, const QString &) {}

inline ScriptedPrompts &startQtFuzzEnvironment()
{
    static int argc = 1;
    static char name[] = "iqfuzz";
    static char *argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
    static ScriptedPrompts prompts;
    qInstallMessageHandler(ignoreQtMessage);
    if (chdir(scratchFolder().c_str()) != 0)
        std::abort();
    return prompts;
}

} // namespace fuzzutil
