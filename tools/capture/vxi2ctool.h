#pragma once
// The I2C register tool: reads a device's registers into a table, writes them back as a block
// (Write) or one register at a time (AutoWrite), and checks the board's transfer program.
// Its texts and table model are plain functions (i2cregisters.h); this window wires them.
//
// Ownership: the launcher makes it with the main window as parent and deletes it on close; it
// owns its worker (made at the first operation) and waits for a running one when destroyed.

#include "ui_vxi2ctool.h"

#include <QList>
#include <QMainWindow>
#include <QStringList>

class QLineEdit;
class QRegExpValidator;
class VXI2CProcessThread;

class VXI2CTool : public QMainWindow
{
    Q_OBJECT
public:
    VXI2CTool(const QString &boardIp, QWidget *parent = nullptr);
    ~VXI2CTool() override;

    Ui::VXI2CToolClass ui;
    QStringList regValueList;
    QList<QLineEdit *> regEditList;
    quint32 startOffset = 0;
    VXI2CProcessThread *processThread = nullptr;

public slots:
    void i2c_check_device_on_clicked();
    void i2c_read_on_clicked();
    void i2c_write_on_clicked();
    void i2c_addr_len_changed(int newVal);
    void slotSetProgressBar(int newVal);
    void slotRetProcessRes(int resCode, QString errStr);
    void i2c_show_reg_table(QByteArray tmpBuf, uint startAddr);
    void i2c_reg_value_changed();
    void i2c_reg_auto_write();
    void i2c_reg_len_changed(int newVal);

private:
    int addressLength() const;
    int registerLength() const;
    bool workerRunning() const;
    void setFieldsLocked(bool locked);
    // Starts the worker (made and connected at first use).
    void startWorker(int mode, quint32 startAddr, const QString &cmdText);
    // The cell's entry in regValueList of a register editor that sent a signal; -1 when none.
    int senderEntry(QLineEdit **editor) const;

    QRegExpValidator *busIdValidator = nullptr;
    QRegExpValidator *offsetValidator1 = nullptr;
    QRegExpValidator *offsetValidator2 = nullptr;
    QRegExpValidator *offsetValidator4 = nullptr;
    QRegExpValidator *dataLenValidator = nullptr;
    QRegExpValidator *regValidator = nullptr;
};
