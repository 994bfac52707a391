// Tool windows started from the Tools menu.
#include "iqstudio.h"

#include "viewerlauncher.h"

void IqStudio::StartVXImageViewer()
{
    startVXImageViewer();
}
