#pragma once
// The list tables of the file and RAW transfer windows; what they read of a message is
// readTransferMessage (toolservermessage.h).

#include "toolservermessage.h"

#include <QByteArray>
#include <QString>

class QTableWidget;

// A "FileTransfer" message on a list: "Success" marks every row whose file name equals the detail
// (green), "Failed" puts the detail into the current row (yellow); other statuses change nothing.
void applyFileTransferStatus(QTableWidget *table, const QString &status, const QString &detail);

// Appends a row with the source path (left, vertically centred) and no status cell.
void appendSourceRow(QTableWidget *table, const QString &path);
