#pragma once

#include <QMainWindow>
#include <QWidget>

// Always a top-level window, whatever parent is given; Escape closes it.
// Closing hides it; whoever created it deletes it.
class NewQWidget : public QWidget
{
    Q_OBJECT
public:
    explicit NewQWidget(QWidget *parent = nullptr);

signals:
    void windowClose();
    void windowResize();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
};

// Always a top-level main window; reports its closing.
class NewQMainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit NewQMainWindow(QWidget *parent = nullptr);

signals:
    void windowClose();

protected:
    void closeEvent(QCloseEvent *event) override;
};
