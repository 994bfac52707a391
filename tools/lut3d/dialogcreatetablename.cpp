/*
 * Asks for a table name and accepts it only when it is not among the names given to the
 * constructor.
 */
#include "dialogcreatetablename.h"

#include "prompts.h"

DialogCreateTableName::DialogCreateTableName(const QStringList &names, QWidget *parent)
    : QDialog(parent), m_tableNames(names)
{
    ui.setupUi(this);
    connect(ui.btnOK, &QPushButton::clicked, this, &DialogCreateTableName::slotbtnOK_on_clicked);
    connect(ui.btnCancel, &QPushButton::clicked, this, &DialogCreateTableName::slotbtnCancel_on_clicked);
}

DialogCreateTableName::~DialogCreateTableName() = default;

void DialogCreateTableName::slotbtnOK_on_clicked()
{
    // Stored before the test, so tableName() also holds a refused name until the next OK.
    m_tableName = ui.lineEdit->text();
    if (m_tableNames.contains(m_tableName, Qt::CaseSensitive)) {
        prompts::warning(this, QStringLiteral("Warning"),
                         QStringLiteral("The name already exists, please enter the name again!"));
        return;
    }
    accept();
}

// Keeps whatever name the last OK click stored.
void DialogCreateTableName::slotbtnCancel_on_clicked() { reject(); }
