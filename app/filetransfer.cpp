// "Send File To Device": chosen files sent into a board folder, their status from the board.
#include "iqstudio.h"

#include "prompts.h"
#include "transferstatus.h"
#include "transferwindows.h"
#include "ui_filetransfer.h"
#include "ui_setfiletargetpath.h"
#include "windowbases.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QHeaderView>
#include <QThread>
#include <QTimer>

TransferTimings transfer::timings;

// Opens two windows: a list with one row for each chosen file, and a small one that asks for the
// board folder. Nothing is sent until the send button is clicked. The rows then serve as the work
// list, and board messages update them.
void IqStudio::StartFileTransfer()
{
    const QStringList files = prompts::openFileNames(this, QStringLiteral("Select files"),
                                                     QFileInfo(QStringLiteral(".")).absolutePath(),
                                                     QStringLiteral("All files(*.*)"));
    if (files.isEmpty()) {
        prompts::warning(this, QStringLiteral("Warning"), QStringLiteral("Failed to open the file."));
        return;
    }

    auto *listWindow = new NewQWidget;
    listWindow->setAttribute(Qt::WA_QuitOnClose, false);
    Ui::FileTransfer listForm;
    listForm.setupUi(listWindow);
    QTableWidget *table = listForm.fileTransferTableEdit;
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    listWindow->show();
    for (const QString &file : files)
        appendSourceRow(table, file);

    auto *targetWindow = new NewQWidget;
    targetWindow->setAttribute(Qt::WA_QuitOnClose, false);
    Ui::SetFileTargetPath targetForm;
    targetForm.setupUi(targetWindow);
    targetWindow->show();
    // The focus is set in the next turn of the event loop, after the window has been shown. The
    // field is the timer's context, so the call is dropped if the field is gone by then.
    QTimer::singleShot(0, targetForm.targetPathLE, [field = targetForm.targetPathLE] { field->setFocus(); });
    // Neither window has a parent, so this list is how the main window can still reach them.
    m_TransferWindows << listWindow << targetWindow;

    // The list window is the context object, so no message reaches the table after the window is
    // destroyed. The signal also carries other messages, so marker and kind are both tested before
    // a row is changed.
    connect(this, &IqStudio::signalProcessToolServerMessage, listWindow, [table](const QByteArray &message) {
        const TransferMessage read = readTransferMessage(message, "## signalProcessToolServerMessage process:");
        if (read.wellFormed && read.marker == QLatin1String("ToolServerMsg") && read.kind == QLatin1String("FileTransfer"))
            applyFileTransferStatus(table, read.status, read.detail);
    });

    QProgressBar *progress = listForm.fileTransferProgressBar;
    connect(targetForm.sendFilesBtn, &QPushButton::clicked, targetWindow,
            [this, targetWindow, targetForm, table, progress] {
                const QString target = targetForm.targetPathLE->text();
                qDebug() << "targetPathStr:" << target;
                if (target.isEmpty()) {
                    prompts::warning(targetWindow, QStringLiteral("Warning"), QStringLiteral("Please input target path."));
                    targetWindow->show();
                    targetWindow->raise();
                    return;
                }
                targetWindow->close();
                progress->setRange(0, table->rowCount());
                progress->setValue(0);
                // The event processing in the loop can run the deletion of the list window. This
                // pointer then turns null and ends the loop before the table is touched again.
                QPointer<QTableWidget> alive(table);
                // The row count is read anew on each turn, as rows may change while events are
                // processed.
                for (int row = 0; alive && row < table->rowCount(); ++row) {
                    table->setCurrentCell(row, 0);
                    const QTableWidgetItem *source = table->item(row, 0);
                    const QString path = source ? source->text() : QString();
                    if (QFileInfo::exists(path))
                        SendFileToDevice(path, target);
                    else
                        prompts::warning(targetWindow, QStringLiteral("Warning"),
                                         QStringLiteral("File %1 not exist.").arg(path));
                    // Counts the rows handled, not the files accepted: with three rows and one
                    // missing file the bar still reaches 3.
                    progress->setValue(row + 1);
                    QCoreApplication::processEvents();
                    // The pause blocks the GUI thread, so the events are processed just before it
                    // to let the bar and the list repaint between files.
                    QThread::msleep(transfer::timings.perFileMs);
                }
            });
}
