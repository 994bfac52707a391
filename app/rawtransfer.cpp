// "Send RAW Image To Device": a list of RAW captures sent to the board, the offline configuration
// made from the first one, and the board's offline-RAW processing run, stopped and stepped.
#include "iqstudio.h"

#include "commandpacket.h"
#include "offlineraw.h"
#include "platform/atomic_save.h"
#include "prompts.h"
#include "transferstatus.h"
#include "transferwindows.h"
#include "ui_rawfiletransfer.h"
#include "windowbases.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QThread>
#include <QTimer>

#include <string>

namespace {

// The name is relative, so the file is looked up and saved in the process's current directory.
const QString kOfflineIni = QStringLiteral("aiq_offline.ini");

// A cell without an item reads as an empty string, so callers need no null check of their own.
QString cellText(const QTableWidget *table, int row, int column)
{
    const QTableWidgetItem *cell = table->item(row, column);
    return cell ? cell->text() : QString();
}

// Exchanges the texts of two rows column by column; cells are neither made nor moved, so colours
// stay with their rows.
void swapRowTexts(QTableWidget *table, int a, int b)
{
    for (int column = 0; column < table->columnCount(); ++column) {
        QTableWidgetItem *first = table->item(a, column);
        QTableWidgetItem *second = table->item(b, column);
        // Both texts are copied before either cell is written, since the first setText would
        // overwrite a text still needed.
        const QString firstText = first ? first->text() : QString();
        const QString secondText = second ? second->text() : QString();
        if (first)
            first->setText(secondText);
        if (second)
            second->setText(firstText);
    }
}

// Writes "aiq_offline.ini" from the first listed file and sends it into "/tmp"; true when it got
// as far as the send.
bool sendOfflineConfig(IqStudio *main, const QTableWidget *table)
{
    // Row 0 alone decides the format, so moving rows up or down changes which capture describes
    // the whole run.
    const OfflineRawFormat format = offlineRawFormatFromFile(cellText(table, 0, 0));
    if (!format.ok) {
        for (const QString &line : format.failure)
            qDebug().noquote() << line;
        return false;
    }
    // Stays empty when there is no earlier file. One that exists but cannot be read ends the step
    // here, before it could be overwritten.
    QByteArray existing;
    if (QFileInfo::exists(kOfflineIni)) {
        QFile file(kOfflineIni);
        if (!file.open(QIODevice::ReadOnly)) {
            qDebug() << "Can not write aiq_offline.ini";
            return false;
        }
        existing = file.readAll();
    }
    const QByteArray bytes = composeOfflineIni(existing, format);
    std::string error;
    if (!iq_platform::save_file(QFile::encodeName(kOfflineIni).toStdString(), bytes.constData(), size_t(bytes.size()),
                                &error)) {
        qDebug() << "Can not write aiq_offline.ini" << QString::fromStdString(error);
        return false;
    }
    main->SendFileToDevice(kOfflineIni, QStringLiteral("/tmp"));
    return true;
}

} // namespace

void IqStudio::StartRAWFileTransfer()
{
    auto *window = new NewQWidget;
    // This window does not count when Qt decides whether the last window has closed, so leaving it
    // open does not keep the application running.
    window->setAttribute(Qt::WA_QuitOnClose, false);
    // The form is a local holding only widget pointers. The lambdas below copy it, and the widgets
    // themselves belong to the window. Using the window as connection context ends the connections
    // with it.
    Ui::RawFileTransfer form;
    form.setupUi(window);
    QTableWidget *table = form.fileTransferTableEdit;
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    window->show();
    m_TransferWindows << window;

    connect(form.addBtn, &QPushButton::clicked, window, [this, window, table] {
        const QStringList files = prompts::openFileNames(this, QStringLiteral("Select files"),
                                                         QFileInfo(QStringLiteral(".")).absolutePath(),
                                                         QStringLiteral("All files(*.*)"));
        if (files.isEmpty()) {
            prompts::warning(window, QStringLiteral("Warning"), QStringLiteral("Failed to open the file."));
            return;
        }
        for (const QString &file : files)
            appendSourceRow(table, file);
        window->activateWindow();
    });
    connect(form.moveUpBtn, &QPushButton::clicked, window, [table] {
        const int row = table->currentRow();
        // Covers both the top row and -1, which currentRow gives when no row is current.
        if (row <= 0)
            return;
        swapRowTexts(table, row, row - 1);
        // The selection follows the moved text, so repeated clicks keep moving the same file.
        table->selectRow(row - 1);
    });
    connect(form.moveDownBtn, &QPushButton::clicked, window, [table] {
        const int row = table->currentRow();
        // With three rows, row 2 stops here because 2 >= 2, while row 1 goes on to swap with row
        // 2.
        if (row < 0 || row >= table->rowCount() - 1)
            return;
        swapRowTexts(table, row, row + 1);
        table->selectRow(row + 1);
    });
    connect(form.removeBtn, &QPushButton::clicked, window, [table] {
        const int row = table->currentRow();
        if (row >= 0)
            table->removeRow(row);
    });
    connect(form.removeAllBtn, &QPushButton::clicked, window, [table] { table->setRowCount(0); });

    connect(form.sendBtn, &QPushButton::clicked, window, [this, window, form, table] {
        const QString target = form.targetDirectoryLE->text();
        qDebug() << "targetPathStr:" << target;
        if (target.isEmpty()) {
            prompts::warning(window, QStringLiteral("Warning"), QStringLiteral("Please input target path."));
            window->activateWindow();
            return;
        }
        // The board gets the send-frame command before the first file, then a pause. The sleeps in
        // these handlers block the GUI thread.
        StartOfflineRAW(CommandPacket::kOffRawSendFrame);
        QThread::msleep(transfer::timings.afterSendModeMs);
        // Rows and paths are copied first because events handled inside the loop can move or
        // remove rows. The files chosen at the click are the ones sent, whatever the table shows
        // later.
        QList<QPair<int, QString>> selected;
        for (const QModelIndex &index : table->selectionModel()->selectedRows())
            selected.append({index.row(), cellText(table, index.row(), 0)});
        // Events handled during the loop can destroy the window and its table. The guarded pointer
        // becomes null then, and the handler returns without touching either again.
        QPointer<QTableWidget> alive(table);
        for (const auto &entry : qAsConst(selected)) {
            if (!alive)
                return;
            // The row may have been removed meanwhile. That only skips the highlighting; the
            // copied path is still sent.
            if (entry.first < table->rowCount())
                table->setCurrentCell(entry.first, 0);
            qDebug() << "sourceFilePath:" << entry.second;
            if (QFileInfo::exists(entry.second)) {
                // A result above zero leaves the loop, so later selected files are not sent, but
                // the configuration step below still runs.
                if (SendFileToDevice(entry.second, target) > 0)
                    break;
            } else {
                prompts::warning(window, QStringLiteral("Warning"), QStringLiteral("File %1 not exist.").arg(entry.second));
            }
            // Lets queued status messages and repaints through between two blocking sends.
            QCoreApplication::processEvents();
            QThread::msleep(transfer::timings.perFileMs);
        }
        // The pointer is tested first so that a destroyed table is not read. The configuration
        // comes from row 0, even when that row was not among those selected.
        if (alive && table->rowCount() > 0 && sendOfflineConfig(this, table))
            QThread::msleep(transfer::timings.afterConfigMs);
    });

    connect(form.runBtn, &QPushButton::clicked, window, [this, form, table] {
        // The button's own text is the run state: "Run" means idle, and other text takes the stop
        // branch. Changing the label means changing this test too.
        if (form.runBtn->text() == QLatin1String("Run")) {
            form.runBtn->setText(QStringLiteral("Stop"));
            form.oneFrameBtn->setEnabled(false);
            if (table->rowCount() > 0 && sendOfflineConfig(this, table)) {
                // The start command follows the configuration only after a pause, and only when
                // sendOfflineConfig got as far as sending.
                QThread::msleep(transfer::timings.afterConfigMs);
                StartOfflineRAW(CommandPacket::kOffRawStart);
            }
        } else {
            form.runBtn->setText(QStringLiteral("Run"));
            form.oneFrameBtn->setEnabled(true);
            // Stopping first removes the configuration file, waits, and then sends the stop.
            OfflineRAWRemoveConfigFile();
            QThread::msleep(transfer::timings.stopGapMs);
            StopOfflineRAW();
        }
    });

    connect(form.oneFrameBtn, &QPushButton::clicked, window, [this, form, table] {
        // The hold belongs to the main window, so a frame requested from one transfer window also
        // blocks the button's action in another.
        if (m_OfflineRawHeld) {
            qDebug() << "in process, return.";
            return;
        }
        m_OfflineRawHeld = true;
        // Numbers the press so that its timer can recognise it. Say press 1 is released early by a
        // success message and press 2 follows: when the first timer fires, it compares 1 with 2
        // and leaves the second hold alone.
        const quint64 press = ++m_OfflineRawPress;
        qDebug() << "Process one frame.";
        form.oneFrameBtn->setEnabled(false);
        QThread::msleep(transfer::timings.prepareMs);
        if (table->rowCount() > 0 && !cellText(table, 0, 0).isEmpty() && sendOfflineConfig(this, table))
            QThread::msleep(transfer::timings.prepareMs);
        // The button is the timer's context, so the call is dropped if the window is destroyed
        // first. The delay counts from here, after the sleeps above.
        QTimer::singleShot(transfer::timings.prepareEnableMs, form.oneFrameBtn,
                           [button = form.oneFrameBtn] { button->setEnabled(true); });
        // Only this press's hold ends here; a later press keeps its own.
        QTimer::singleShot(transfer::timings.frameHoldMs, this, [this, press] {
            // Ends the hold when no success message has done so within frameHoldMs, so a lost
            // answer cannot block later frames for good.
            if (m_OfflineRawHeld && m_OfflineRawPress == press)
                m_OfflineRawHeld = false;
        });
    });

    connect(this, &IqStudio::signalProcessToolServerMessage, window, [](const QByteArray &message) {
        qDebug().noquote() << "##@@## message:" << QString::fromUtf8(message);
    });
    // Handles the board's answers while this window exists; messages that are malformed or carry
    // another marker are ignored.
    connect(this, &IqStudio::signalProcessToolServerMessage, window, [this, table](const QByteArray &message) {
        const TransferMessage read = readTransferMessage(message, "## signalProcessToolServerMessage process x:");
        if (!read.wellFormed || read.marker != QLatin1String("ToolServerMsg"))
            return;
        // File transfer answers update the table. A successful ENQUEUEVXRAWFILE releases the
        // one-frame hold before its timer; with another status the hold stays until the timer ends
        // it.
        if (read.kind == QLatin1String("FileTransfer"))
            applyFileTransferStatus(table, read.status, read.detail);
        else if (read.kind == QLatin1String("ENQUEUEVXRAWFILE") && read.status == QLatin1String("Success"))
            m_OfflineRawHeld = false;
    });
}
