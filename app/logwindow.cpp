/*
 * Builds the Output dock's content widget from its generated form, initially without a parent.
 */
#include "logwindow.h"

LogWindow::LogWindow() : QWidget(nullptr)
{
    ui.setupUi(this);
}
