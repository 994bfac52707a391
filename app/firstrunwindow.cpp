/*
 * Builds a modal top-level window with only a title, system menu and close button, and announces
 * each close before the base class handles it.
 */
#include "firstrunwindow.h"

#include <QCloseEvent>

FirstRunWindow::FirstRunWindow() : QWidget(nullptr)
{
    ui.setupUi(this);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowModality(Qt::ApplicationModal);
    setAttribute(Qt::WA_DeleteOnClose);
    // Closing the platform window must not end the program.
    setAttribute(Qt::WA_QuitOnClose, false);
}

void FirstRunWindow::closeEvent(QCloseEvent *event)
{
    emit closing();
    QWidget::closeEvent(event);
}
