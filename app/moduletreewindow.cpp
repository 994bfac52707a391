#include "moduletreewindow.h"

ModuleTreeWindow::ModuleTreeWindow() : QWidget(nullptr)
{
    ui.setupUi(this);
}
