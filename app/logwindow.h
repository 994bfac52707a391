#pragma once

#include "ui_logwindow.h"

#include <QWidget>

// Content of the Output dock: a text edit that receives the Output lines.
class LogWindow : public QWidget
{
    Q_OBJECT
public:
    LogWindow();

    Ui::LogWindow ui;
};
