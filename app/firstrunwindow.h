#pragma once

#include "ui_firstrunwidget.h"

#include <QWidget>

// The platform window "Config": top-level, application-modal, deleted when closed.
// closing() is emitted while its widgets still exist, so the owner can read them.
class FirstRunWindow : public QWidget
{
    Q_OBJECT
public:
    FirstRunWindow();

    Ui::FirstRunWidget ui;

signals:
    void closing();

protected:
    void closeEvent(QCloseEvent *event) override;
};
