/*
 * Turns the form's fields into command texts for a worker thread and shows the bytes that come
 * back as a grid of editable hex cells. A read checks the fields, starts the worker and ends in
 * i2c_show_reg_table, which fills regValueList; edited cells update that list, and Write sends its
 * leading part as one block. startOffset holds the address of the last read started and ties cells
 * to device addresses, so Write insists on the same offset. The slots that start an operation
 * first test for a running worker, because there is one thread object for all of them.
 */
#include "vxi2ctool.h"

#include "i2cregisters.h"
#include "prompts.h"
#include "toolexchanges.h"
#include "vxi2cprocessthread.h"

#include <QDebug>
#include <QHeaderView>
#include <QLineEdit>
#include <QRegExpValidator>

namespace {

// The owner becomes the QObject parent and deletes the validator. Matching is case sensitive, so
// the patterns list both cases of the hex digits and accept just a small x in the prefix.
QRegExpValidator *validatorOf(const QString &pattern, QObject *owner)
{
    return new QRegExpValidator(QRegExp(pattern, Qt::CaseSensitive), owner);
}

const char kIpPattern[] = "\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}";

// The field texts as numbers: the offset as signed 32-bit hex ("0x" allowed), the byte count
// as decimal or else hex.
bool offsetOf(const QString &text, quint32 *offset)
{
    bool ok = false;
    const int value = text.toInt(&ok, 16);
    *offset = quint32(value);
    // The highest offset accepted is 0x7FFFFFFF: 0x80000000 does not fit a signed int and makes
    // toInt fail, while a text with a minus sign parses and is caught by the second test.
    return ok && value >= 0;
}

bool byteCountOf(const QString &text, quint32 *count)
{
    bool ok = false;
    *count = text.toUInt(&ok, 10);
    // Decimal has priority: "16" gives 16 bytes, and "0x00000010" fails in base 10 and then gives
    // 16 as hex.
    if (!ok)
        *count = text.toUInt(&ok, 16);
    return ok;
}

} // namespace

VXI2CTool::VXI2CTool(const QString &boardIp, QWidget *parent)
    : QMainWindow(parent)
{
    ui.setupUi(this);
    ui.lineEditIP->setValidator(validatorOf(QLatin1String(kIpPattern), this));
    busIdValidator = validatorOf(QStringLiteral("\\d{1,3}$"), this);
    // The offset must have its full width: 2, 4 or 8 digits after the prefix for addresses of 1, 2
    // or 4 bytes. i2c_addr_len_changed switches between these three.
    offsetValidator1 = validatorOf(QStringLiteral("0x[\\d,a-f,A-F]{2,2}$"), this);
    offsetValidator2 = validatorOf(QStringLiteral("0x[\\d,a-f,A-F]{4,4}$"), this);
    offsetValidator4 = validatorOf(QStringLiteral("0x[\\d,a-f,A-F]{8,8}$"), this);
    dataLenValidator = validatorOf(QStringLiteral("(\\d{1,4}|0x[\\d,a-f,A-F]{8,8})$"), this);
    ui.lineEditBusID->setValidator(busIdValidator);
    ui.lineEditDevAddr->setValidator(validatorOf(QStringLiteral("0x[\\d,a-f,A-F]{2,2}$"), this));
    ui.lineEditOffset->setValidator(offsetValidator2);
    ui.lineEditDataLen->setValidator(dataLenValidator);
    ui.lineEditIP->setText(boardIp);
    ui.tableWidget->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);

    connect(ui.pushButtonRead, &QPushButton::clicked, this, &VXI2CTool::i2c_read_on_clicked);
    connect(ui.pushButtonWrite, &QPushButton::clicked, this, &VXI2CTool::i2c_write_on_clicked);
    connect(ui.pushButtonCheckDev, &QPushButton::clicked, this, &VXI2CTool::i2c_check_device_on_clicked);
    connect(ui.comboBoxAddrLen, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &VXI2CTool::i2c_addr_len_changed);
    connect(ui.comboBoxRegLen, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &VXI2CTool::i2c_reg_len_changed);
}

VXI2CTool::~VXI2CTool()
{
    delete processThread; // sets its stop token and waits for a running operation
    // A focused cell loses its focus while the widgets go, after this object's own part has
    // gone: its editingFinished must reach no slot of ours.
    for (QLineEdit *editor : qAsConst(regEditList))
        editor->disconnect(this);
}

int VXI2CTool::addressLength() const
{
    // Indexes 0, 1 and 2 mean 1, 2 and 4 bytes. A combo box without a selection has index -1,
    // which is bounded to 0 and gives 1 byte.
    return 1 << qBound(0, ui.comboBoxAddrLen->currentIndex(), 2);
}

int VXI2CTool::registerLength() const
{
    return 1 << qBound(0, ui.comboBoxRegLen->currentIndex(), 2);
}

bool VXI2CTool::workerRunning() const
{
    return processThread && processThread->isRunning();
}

void VXI2CTool::setFieldsLocked(bool locked)
{
    // These fields describe the command under way. i2c_show_reg_table asks for the register length
    // when the bytes arrive, so a change during the read would split them at the wrong width.
    for (QWidget *field : {static_cast<QWidget *>(ui.comboBoxAddrLen), static_cast<QWidget *>(ui.comboBoxRegLen),
                           static_cast<QWidget *>(ui.lineEditOffset), static_cast<QWidget *>(ui.lineEditDataLen)})
        field->setEnabled(!locked);
}

// Callers have to make sure that no run is active: the members below are written without a lock,
// and start() does nothing on a running thread.
void VXI2CTool::startWorker(int mode, quint32 startAddr, const QString &cmdText)
{
    if (mode != VXI2CProcessThread::WORKING_MODE_CHECK)
        qDebug().noquote() << cmdText;
    // A finished QThread can be started again, so the object is kept. Connecting once matters too,
    // as a second connection would deliver each signal twice.
    if (!processThread) {
        processThread = new VXI2CProcessThread;
        connect(processThread, &VXI2CProcessThread::signalSetProgressBar, this, &VXI2CTool::slotSetProgressBar);
        connect(processThread, &VXI2CProcessThread::signalRetProcessRes, this, &VXI2CTool::slotRetProcessRes);
        connect(processThread, &VXI2CProcessThread::signalUpdateRegValue, this, &VXI2CTool::i2c_show_reg_table);
    }
    if (mode != VXI2CProcessThread::WORKING_MODE_CHECK)
        setFieldsLocked(true);
    processThread->boardIp = ui.lineEditIP->text();
    processThread->startAddr = startAddr;
    processThread->cmdText = cmdText;
    processThread->workingMode = mode;
    processThread->times = boardToolTimes();
    // All inputs, the token included, must be in place before start(), since run() reads them from
    // its own thread.
    processThread->stopToken.reset();
    processThread->start();
}

void VXI2CTool::i2c_check_device_on_clicked()
{
    if (workerRunning())
        return;
    startWorker(VXI2CProcessThread::WORKING_MODE_CHECK, 0, QString());
}

void VXI2CTool::i2c_read_on_clicked()
{
    if (workerRunning())
        return;
    // Sends a refusal the same way as a worker's failure, so the user gets the dialog. It returns
    // void, which lets each check leave the slot with one return statement.
    auto refuse = [this](const QString &text) { slotRetProcessRes(kReportFailure, text); };
    if (ui.lineEditBusID->text().isEmpty())
        return refuse(QStringLiteral("I2C Bus ID is empty!"));
    if (ui.lineEditDevAddr->text().isEmpty())
        return refuse(QStringLiteral("I2C Device Addr is empty!"));
    if (ui.lineEditOffset->text().isEmpty())
        return refuse(QStringLiteral("I2C Addr Offset is empty!"));
    quint32 address = 0;
    if (!offsetOf(ui.lineEditOffset->text(), &address))
        return refuse(QStringLiteral("I2C Addr Offset: fail to convert string!"));
    if (ui.lineEditDataLen->text().isEmpty())
        return refuse(QStringLiteral("I2C Data Len is empty!"));
    quint32 count = 0;
    if (!byteCountOf(ui.lineEditDataLen->text(), &count))
        return refuse(QStringLiteral("I2C data length: fail to convert string!"));
    const int regLen = registerLength();
    // The count must cover whole registers: with 4-byte registers 16 bytes pass, while 10 leave a
    // remainder of 2 and are refused.
    if (count % quint32(regLen) != 0)
        return refuse(QStringLiteral("RegLen(%1): Data Length must align to reg length!").arg(regLen));
    if (count > 1024)
        return refuse(QStringLiteral("The data length must be less than 1024!"));
    const QString text = i2cReadCommand(ui.lineEditBusID->text(), ui.lineEditDevAddr->text(), addressLength(),
                                        address, int(count));
    // Kept for later writes: i2c_write_on_clicked compares the offset field with it, and
    // i2c_reg_auto_write counts cell addresses from it.
    startOffset = address;
    startWorker(VXI2CProcessThread::WORKING_MODE_READ, address, text);
}

void VXI2CTool::i2c_write_on_clicked()
{
    if (workerRunning())
        return;
    // Unlike in the read slot, these refusals go to the debug log without a dialog; the alignment
    // check is the exception.
    auto log = [](const QString &text) { qDebug().noquote() << text; };
    if (ui.lineEditBusID->text().isEmpty())
        return log(QStringLiteral("I2C Bus ID is empty!"));
    if (ui.lineEditDevAddr->text().isEmpty())
        return log(QStringLiteral("I2C Device Addr is empty!"));
    if (ui.lineEditDataLen->text().isEmpty())
        return log(QStringLiteral("I2C Data Len is empty!"));
    quint32 count = 0;
    if (!byteCountOf(ui.lineEditDataLen->text(), &count))
        return log(QStringLiteral("I2C data length: fail to convert string!"));
    const int regLen = registerLength();
    if (count % quint32(regLen) != 0)
        return slotRetProcessRes(kReportFailure,
                                 QStringLiteral("RegLen(%1): Data Length must align to reg length!").arg(regLen));
    if (count > 1024)
        return log(QStringLiteral("The data length must be less than 1024!"));
    // The list must hold at least the requested bytes, or at() below would run past its end. Four
    // 2-byte registers hold 8 bytes, so a count of 10 is refused.
    if (quint64(regLen) * quint64(regValueList.size()) < count)
        return log(QStringLiteral("The data length( %1 ) exceeds the actual length( %2 )!").arg(count).arg(regValueList.size()));
    if (ui.lineEditOffset->text().isEmpty())
        return log(QStringLiteral("I2C Addr Offset is empty!"));
    quint32 address = 0;
    if (!offsetOf(ui.lineEditOffset->text(), &address))
        return log(QStringLiteral("I2C Addr Offset: fail to convert string!"));
    // The listed values belong to the address they were read from; at another offset they would
    // overwrite unrelated registers.
    if (address != startOffset)
        return log(QStringLiteral("I2C Addr Offset: addr changed, please read again!"));
    QList<quint32> values;
    // Takes the first registers of the table, edits included: a count of 8 with 2-byte registers
    // sends entries 0 to 3 and leaves the rest unsent.
    for (int k = 0; k < int(count) / regLen; ++k)
        values << i2cRegisterValue(regValueList.at(k));
    const QString text = i2cWriteCommand(ui.lineEditBusID->text(), ui.lineEditDevAddr->text(), addressLength(),
                                         startOffset, regLen, values);
    startWorker(VXI2CProcessThread::WORKING_MODE_WRITE, startOffset, text);
}

void VXI2CTool::i2c_addr_len_changed(int newVal)
{
    // Setting a validator leaves existing text as it is, so an offset of the old width is removed
    // here. Until a new one is typed, reads and writes are refused.
    ui.lineEditOffset->clear();
    ui.lineEditOffset->setValidator(newVal == 0 ? offsetValidator1 : newVal == 1 ? offsetValidator2 : offsetValidator4);
}

void VXI2CTool::slotSetProgressBar(int newVal)
{
    ui.progressBar->setValue(newVal);
}

// Serves the worker's result signal and the form's own checks alike. Failures and successes open a
// dialog, while a report line is just logged.
void VXI2CTool::slotRetProcessRes(int resCode, QString errStr)
{
    if (resCode == kReportFailure) {
        qCritical().noquote() << errStr;
        prompts::warning(this, QStringLiteral("Error"), errStr);
    } else if (resCode == kReportLine) {
        qDebug().noquote() << errStr;
    } else if (resCode == kReportSuccess) {
        qInfo().noquote() << errStr;
        prompts::information(this, QStringLiteral("Info"), errStr);
    }
    setFieldsLocked(false);
}

// Rebuilds the whole grid from raw bytes, either the worker's answer or the present values
// regrouped after a change of register length. Cell k shows entry k of regValueList, counted row
// by row.
void VXI2CTool::i2c_show_reg_table(QByteArray tmpBuf, uint startAddr)
{
    QTableWidget *table = ui.tableWidget;
    table->clear();
    // Deleting an editor that has the focus can emit editingFinished; once disconnected, it cannot
    // store its old text in the list.
    for (QLineEdit *editor : qAsConst(regEditList))
        editor->disconnect(this);
    qDeleteAll(regEditList);
    regEditList.clear();
    table->setRowCount(0);
    table->setColumnCount(0);

    const int regLen = registerLength();
    const I2cRegisterTable model = buildI2cRegisterTable(tmpBuf, startAddr, regLen);
    // Validators are children of the window, so without this delete one more would pile up with
    // each table. The editors that used it are already gone. The new one allows two digits per
    // byte, thus 1 to 4 for a 2-byte register.
    delete regValidator;
    regValidator = validatorOf(QStringLiteral("[0-9A-Fa-f]{1,%1}").arg(2 * regLen), this);
    table->setColumnCount(model.columns);
    table->setHorizontalHeaderLabels(model.columnHeaders);
    table->setRowCount(model.rows);
    table->setVerticalHeaderLabels(model.rowHeaders);

    regValueList = model.values;
    // Places an editor by its running number: with 8 columns, cell 10 goes to row 1, column 2. The
    // table takes ownership of the widget; regEditList keeps the pointer for disconnecting and
    // early deletion.
    auto makeEditor = [&](int cell) {
        auto *editor = new QLineEdit;
        editor->setAlignment(Qt::AlignCenter);
        editor->setFrame(false);
        table->setCellWidget(cell / model.columns, cell % model.columns, editor);
        regEditList << editor;
        return editor;
    };
    for (int k = 0; k < model.values.size(); ++k) {
        QLineEdit *editor = makeEditor(k);
        editor->setText(model.values.at(k));
        editor->setValidator(regValidator);
        // The position travels with the editor, so that senderEntry can work out the register from
        // the signal's sender.
        editor->setProperty("row", k / model.columns);
        editor->setProperty("col", k % model.columns);
        connect(editor, &QLineEdit::returnPressed, this, &VXI2CTool::i2c_reg_auto_write);
        connect(editor, &QLineEdit::editingFinished, this, &VXI2CTool::i2c_reg_value_changed);
    }
    // Fillers take the cells after the last register. They are disabled and have neither position
    // nor connections, so no slot sees them as registers.
    for (int f = 0; f < model.fillers; ++f)
        makeEditor(model.values.size() + f)->setEnabled(false);
}

int VXI2CTool::senderEntry(QLineEdit **editor) const
{
    *editor = qobject_cast<QLineEdit *>(sender());
    if (!*editor)
        return -1;
    // A row covers 16 bytes, so 4-byte registers give 4 columns, and row 2, column 1 is entry 9.
    // The register length must therefore still be the one the table was built with.
    const int columns = 16 / registerLength();
    const int entry = (*editor)->property("row").toInt() * columns + (*editor)->property("col").toInt();
    return entry >= 0 && entry < regValueList.size() ? entry : -1;
}

// Runs on Return and also when a cell loses the focus, so an edit is kept for a later Write
// without being sent. The text passes through its number to get the list's uniform form.
void VXI2CTool::i2c_reg_value_changed()
{
    QLineEdit *editor = nullptr;
    const int entry = senderEntry(&editor);
    if (entry < 0)
        return;
    regValueList[entry] = i2cRegisterText(i2cRegisterValue(editor->text()), registerLength());
}

void VXI2CTool::i2c_reg_auto_write()
{
    QLineEdit *editor = nullptr;
    const int entry = senderEntry(&editor);
    if (entry < 0)
        return;
    if (editor->text().isEmpty()) {
        slotRetProcessRes(kReportFailure, QStringLiteral("Reg data is empty!"));
        return;
    }
    const int regLen = registerLength();
    const quint32 value = i2cRegisterValue(editor->text());
    // Stored before the tests below: with AutoWrite off or the worker busy, the value is not sent
    // now but goes out with the next Write that covers it.
    regValueList[entry] = i2cRegisterText(value, regLen);
    if (!ui.checkBoxAutoWrite->isChecked() || workerRunning())
        return;
    if (ui.lineEditBusID->text().isEmpty()) {
        qDebug() << "I2C Bus ID is empty!";
        return;
    }
    if (ui.lineEditDevAddr->text().isEmpty()) {
        qDebug() << "I2C Device Addr is empty!";
        return;
    }
    if (ui.lineEditOffset->text().isEmpty()) {
        qDebug() << "I2C Addr Offset is empty!";
        return;
    }
    // Each row advances 16 bytes and each column one register: from 0x100, row 1, column 3 with
    // 2-byte registers is 0x100 + 16 + 6 = 0x116.
    const quint32 address = startOffset + 16u * quint32(editor->property("row").toInt())
        + quint32(regLen * editor->property("col").toInt());
    const QString text = i2cWriteCommand(ui.lineEditBusID->text(), ui.lineEditDevAddr->text(), addressLength(), address,
                                         regLen, {value});
    startWorker(VXI2CProcessThread::WORKING_MODE_WRITE, address, text);
}

// Shows the values already held at the new width, without asking the board again; unsent edits are
// carried over because they are in the list.
void VXI2CTool::i2c_reg_len_changed(int newVal)
{
    if (regValueList.isEmpty())
        return;
    const int newLen = 1 << qBound(0, newVal, 2);
    // The combo box already has the new length, so the old one comes from the text, at two digits
    // per byte: "00FF" means 2.
    const int oldLen = regValueList.first().size() / 2;
    if (newLen == oldLen || oldLen < 1)
        return;
    i2c_show_reg_table(i2cRegroupedOutput(regValueList, qMin(oldLen, 4)), startOffset);
}
