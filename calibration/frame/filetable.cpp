/*
 * Builds table rows with a delete button in column 0 and read-only texts after it, and finds the
 * row a given button sits in.
 */
#include "filetable.h"

#include <QIcon>
#include <QPushButton>
#include <QTableWidget>

QPushButton *append_file_table_row(QTableWidget *table, const QStringList &texts)
{
    const int row = table->rowCount();
    table->insertRow(row);
    auto *remove = new QPushButton(QIcon(QStringLiteral("./icon/delete.ico")), QString());
    remove->setFixedWidth(35);
    table->setCellWidget(row, 0, remove);
    for (int i = 0; i < texts.size(); ++i) {
        auto *item = new QTableWidgetItem(texts.at(i));
        item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
        if (i == texts.size() - 1)
            item->setToolTip(texts.at(i));
        table->setItem(row, i + 1, item);
    }
    return remove;
}

// Searches by widget because row numbers shift when an earlier row is removed. A null button or
// one not in column 0 gives -1.
int file_table_row_of(const QTableWidget *table, const QObject *button)
{
    if (!button)
        return -1;
    for (int r = 0; r < table->rowCount(); ++r)
        if (table->cellWidget(r, 0) == button)
            return r;
    return -1;
}
