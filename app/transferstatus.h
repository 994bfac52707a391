#pragma once
// What the file and RAW transfer windows make of tool-server messages, and their list tables.

#include <QByteArray>
#include <QString>

class QTableWidget;

// The four middle pieces of a well-formed message ("ToolServerMsg", kind, status, detail).
struct TransferMessage
{
    bool wellFormed = false; // exactly six pieces
    QString marker;
    QString kind;
    QString status;
    QString detail;
};

// Splits a message and writes the debug lines: `processLine` followed by the pieces, and the
// format error line when there are not exactly six pieces. An empty message gives nothing.
TransferMessage readTransferMessage(const QByteArray &message, const char *processLine);

// A "FileTransfer" message on a list: "Success" marks every row whose file name equals the detail
// (green), "Failed" puts the detail into the current row (yellow); other statuses change nothing.
void applyFileTransferStatus(QTableWidget *table, const QString &status, const QString &detail);

// Appends a row with the source path (left, vertically centred) and no status cell.
void appendSourceRow(QTableWidget *table, const QString &path);
