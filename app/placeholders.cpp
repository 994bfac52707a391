// Commands, slots and handlers whose behaviour later work builds; each later
// piece replaces its lines here.
#include "iqstudio.h"

#include "firstrunwindow.h"
#include "prompts.h"

#include <QDebug>

void IqStudio::notBuiltYet(const QString &command, bool withBox)
{
    const QString text = command + QStringLiteral(" is not built yet.");
    if (withBox)
        prompts::information(this, QStringLiteral("Info"), text);
    OutputDebugInfo(text);
}


