/*
 * Keeps a two-column transfer list: source paths in column 0, coloured results in column 1. Rows
 * are appended with a path alone, and a later status message fills in the result by file name or
 * by current row.
 */
#include "transferstatus.h"

#include <QDebug>
#include <QFileInfo>
#include <QTableWidget>

namespace {

void setStatusCell(QTableWidget *table, int row, const QString &text, Qt::GlobalColor color)
{
    // The table owns the item after setItem and deletes the one it replaces, so repeated results
    // for a row do not pile up.
    auto *cell = new QTableWidgetItem(text);
    cell->setBackground(QBrush(color, Qt::SolidPattern));
    cell->setTextAlignment(Qt::AlignCenter);
    table->setItem(row, 1, cell);
}

} // namespace

void applyFileTransferStatus(QTableWidget *table, const QString &status, const QString &detail)
{
    if (status == QLatin1String("Success")) {
        for (int row = 0; row < table->rowCount(); ++row) {
            const QTableWidgetItem *source = table->item(row, 0);
            // Only the last path part counts: "/data/a.raw" matches "a.raw", and so does a file of
            // that name from another folder.
            const QString sourceName = source ? QFileInfo(source->text()).fileName() : QString();
            if (sourceName != detail)
                continue;
            qDebug() << "fileName:" << detail;
            qDebug() << "sourceFileName:" << sourceName;
            qDebug() << "set success.";
            setStatusCell(table, row, QStringLiteral("Success"), Qt::green);
        }
    } else if (status == QLatin1String("Failed")) {
        qDebug() << "set failed.";
        // Is -1 when no cell is current; the failure is then only logged.
        const int row = table->currentRow();
        if (row >= 0)
            setStatusCell(table, row, detail, Qt::yellow);
    }
}

void appendSourceRow(QTableWidget *table, const QString &path)
{
    const int row = table->rowCount();
    table->insertRow(row);
    auto *cell = new QTableWidgetItem(path);
    cell->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    table->setItem(row, 0, cell);
}
