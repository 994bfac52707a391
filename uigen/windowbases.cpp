/*
 * Turns window events into signals; Escape calls close(), so it reports windowClose as the close
 * button does, and the parent argument is ignored.
 */
#include "windowbases.h"

#include <QKeyEvent>

NewQWidget::NewQWidget(QWidget *) : QWidget(nullptr, {})
{
}

void NewQWidget::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape)
        close();
}

void NewQWidget::resizeEvent(QResizeEvent *)
{
    emit windowResize();
}

void NewQWidget::closeEvent(QCloseEvent *)
{
    emit windowClose();
}

NewQMainWindow::NewQMainWindow(QWidget *) : QMainWindow(nullptr, {})
{
}

void NewQMainWindow::closeEvent(QCloseEvent *)
{
    emit windowClose();
}
