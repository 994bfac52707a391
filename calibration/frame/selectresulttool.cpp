/*
 * Pairs two lists of names and lets the user tick which entries to keep. The constructor finds the
 * equal names, records them in the twin maps, fills both tables through a signal and only then
 * listens for cell changes. From there each change in column 0 goes through mirror to the twin's
 * box. Saving reads the ticks back from the tables, not from xmlRows and calibRows, which hold the
 * initial state only.
 */
#include "selectresulttool.h"

#include "ui_vxselectresulttool.h"

#include <QHeaderView>
#include <QTableWidget>

namespace {

void setUpTable(QTableWidget *table)
{
    table->setColumnCount(2);
    const char *const headers[2] = {"Sel.", "Name"};
    for (int c = 0; c < 2; ++c) {
        auto *item = new QTableWidgetItem(QString::fromLatin1(headers[c]));
        item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        table->setHorizontalHeaderItem(c, item);
    }
    table->horizontalHeader()->setMinimumHeight(30);
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
}

// The result has one entry per row in table order, so index i belongs to name i of the list; a row
// without a box item counts as not ticked.
QVector<bool> ticksOf(const QTableWidget *table)
{
    QVector<bool> ticks;
    for (int row = 0; row < table->rowCount(); ++row) {
        const QTableWidgetItem *box = table->item(row, 0);
        ticks << (box && box->checkState() == Qt::Checked);
    }
    return ticks;
}

// Ticking a box clears its twin's, clearing it ticks the twin's.
void mirror(const QTableWidget *changed, int row, QTableWidget *other, int twin)
{
    if (twin < 0)
        return;
    const QTableWidgetItem *box = changed->item(row, 0);
    QTableWidgetItem *twinBox = other->item(twin, 0);
    if (!box || !twinBox)
        return;
    // This fires cellChanged on the other table, which mirrors back. Ticking A clears B, B's
    // change asks for A to be ticked, and as A already is, Qt reports no further change and the
    // exchange ends.
    twinBox->setCheckState(box->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

} // namespace

VXSelectResultTool::VXSelectResultTool(QStringList xml, QStringList calib, QWidget *parent)
    : QMainWindow(parent), ui(new Ui::VXSelectResultTool), xmlNames(std::move(xml)), calibNames(std::move(calib))
{
    ui->setupUi(this);
    // The window deletes itself once closed, so it must be created with new and not be used by its
    // creator after that.
    setAttribute(Qt::WA_DeleteOnClose);
    connect(ui->btnSave, &QPushButton::clicked, this, &VXSelectResultTool::save_on_clicked);
    connect(ui->btnCancel, &QPushButton::clicked, this, &VXSelectResultTool::cancel_on_clicked);
    // A direct connection runs the slot inside the emit, so the tables are full when the
    // constructor goes on to connect cellChanged.
    connect(this, &VXSelectResultTool::signalSetTableParameter, this, &VXSelectResultTool::slotSetTableParameter,
            Qt::DirectConnection);
    setUpTable(ui->tableXml);
    setUpTable(ui->tableCalib);

    for (int i = 0; i < xmlNames.size(); ++i) {
        xmlRows.append({xmlNames.at(i), true, false});
        xmlTwins.insert(i, -1);
    }
    for (int j = 0; j < calibNames.size(); ++j) {
        SelectResult row{calibNames.at(j), true, false};
        calibTwins.insert(j, -1);
        // The search does not stop at the first match. If a name stands in rows 0 and 3 on the
        // left, both rows point to calibration row j, while j points back to row 3, the last one
        // found.
        for (int i = 0; i < xmlNames.size(); ++i) {
            if (xmlNames.at(i) != row.name)
                continue;
            // In a pair the new result is preselected and the old one cleared, so the boxes start
            // out opposite, as mirror keeps them.
            xmlRows[i].selected = false;
            xmlRows[i].paired = true;
            row.paired = true;
            xmlTwins[i] = j;
            calibTwins[j] = i;
        }
        calibRows.append(row);
    }
    emit signalSetTableParameter(ui->tableXml, xmlRows);
    emit signalSetTableParameter(ui->tableCalib, calibRows);

    // Connected after the filling, since setItem reports cell changes too and these are not
    // choices of the user.
    connect(ui->tableXml, &QTableWidget::cellChanged, this, &VXSelectResultTool::xml_table_cell_changed);
    connect(ui->tableCalib, &QTableWidget::cellChanged, this, &VXSelectResultTool::calib_table_cell_changed);
}

VXSelectResultTool::~VXSelectResultTool() { delete ui; }

void VXSelectResultTool::slotSetTableParameter(QTableWidget *table, QVector<SelectResult> vecselect)
{
    const QBrush shade(QColor(220, 220, 220), Qt::SolidPattern);
    for (int i = 0; i < vecselect.size(); ++i) {
        const SelectResult &row = vecselect.at(i);
        // Inserting at i appends only when the table starts empty; existing rows would be pushed
        // down and no longer match the twin maps.
        table->insertRow(i);
        auto *box = new QTableWidgetItem();
        box->setCheckState(row.selected ? Qt::Checked : Qt::Unchecked);
        auto *name = new QTableWidgetItem(row.name);
        if (row.paired) {
            box->setBackground(shade);
            name->setBackground(shade);
        }
        table->setItem(i, 0, box);
        table->setItem(i, 1, name);
    }
}

void VXSelectResultTool::xml_table_cell_changed(int row, int col)
{
    if (col == 0)
        mirror(ui->tableXml, row, ui->tableCalib, xmlTwins.value(row, -1));
}

void VXSelectResultTool::calib_table_cell_changed(int row, int col)
{
    if (col == 0)
        mirror(ui->tableCalib, row, ui->tableXml, calibTwins.value(row, -1));
}

void VXSelectResultTool::save_on_clicked()
{
    emit signalSendSelectedResult(ticksOf(ui->tableXml), ticksOf(ui->tableCalib));
    close();
}

void VXSelectResultTool::cancel_on_clicked() { close(); }
