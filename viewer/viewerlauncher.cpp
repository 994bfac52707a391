/*
 * Builds and shows a viewer whose returned pointer dangles after closing.
 */
#include "viewerlauncher.h"

#include "vximageviewer.h"

QMainWindow *startVXImageViewer()
{
    auto *viewer = new VXImageViewer(nullptr);
    viewer->setAttribute(Qt::WA_DeleteOnClose);
    viewer->show();
    return viewer;
}
