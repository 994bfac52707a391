#pragma once

#include "ui_moduletreewindow.h"

#include <QWidget>

// Content of the module tree dock: search field, search button and the tree.
class ModuleTreeWindow : public QWidget
{
    Q_OBJECT
public:
    ModuleTreeWindow();

    Ui::ModuleTreeWindow ui;
};
