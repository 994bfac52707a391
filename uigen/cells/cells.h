#pragma once

#include <QWidget>

// The cells and sub-windows the generator creates. Each is an invisible QWidget
// that owns the handlers; the user sees its group box (or its sub-window).
class DataCell : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;
};

class DataCellOneCombo : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;
};

class DataCellTwoCombo : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;
};

class DataWin : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;
};

class DataWinOneCombo : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;
};
