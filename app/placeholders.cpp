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


void IqStudio::NewJsonIQFile() { notBuiltYet(QStringLiteral("New")); }
void IqStudio::LoadJsonIQFile() { notBuiltYet(QStringLiteral("Open")); }
void IqStudio::SaveJsonIQFile() { notBuiltYet(QStringLiteral("Save As")); }


void IqStudio::UpdateUndoRedoCombo(QString) {}
void IqStudio::UndoRedo(int) {}
