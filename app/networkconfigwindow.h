#pragma once

#include "ui_networkconfig.h"

#include <QWidget>

// The network dialog "Connection": top-level without parent, application-modal, no minimize or
// maximize button, deleted when closed; closing it never ends the application.
class NetworkConfigWindow : public QWidget
{
    Q_OBJECT
public:
    NetworkConfigWindow();

    Ui::NetworkConfig ui;
};
