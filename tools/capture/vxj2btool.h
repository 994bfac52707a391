#pragma once
// The JSON-to-binary tool: has the board convert a JSON IQ file with the conversion program of
// its AIQ version ("./config/j2s_config.ini") and stores the binary.
//
// Ownership: the launcher makes it with the main window as parent and deletes it on close; it
// owns its worker (made at the first conversion) and waits for a running one when destroyed.

#include "ui_vxj2btool.h"

#include <QMainWindow>
#include <QMap>
#include <QStringList>

class VXJ2BProcessThread;

class VXJ2BTool : public QMainWindow
{
    Q_OBJECT
public:
    VXJ2BTool(const QString &boardIp, QWidget *parent = nullptr);
    ~VXJ2BTool() override;

    VXJ2BProcessThread *processThread = nullptr;
    QString lastFilePath;
    QMap<QString, QString> aiqNameMap;
    QMap<QString, QString> j2sToolMap;
    QStringList aiqVersionList;
    Ui::VXJ2BToolClass ui;

public slots:
    void input_on_clicked();
    void output_on_clicked();
    void convert_on_clicked();
    void manual_state_changed(int newVal);
    void slotSetProgressBar(int newVal);
    void slotRetProcessRes(int resCode, QString errStr);

private:
    void appendLog(const QString &text);
};
