#pragma once
// The name of a new LUT table: refuses a name an existing table has (exact,
// case-sensitive comparison, no trimming) and keeps the dialog open; OK with
// a new name accepts. The caller runs it through prompts::runDialog and reads
// tableName() after an acceptance.

#include "ui_dialogcreatetablename.h"

#include <QDialog>
#include <QStringList>

class DialogCreateTableName : public QDialog
{
    Q_OBJECT
public:
    DialogCreateTableName(const QStringList &names, QWidget *parent = nullptr);
    ~DialogCreateTableName() override;

    QString tableName() const { return m_tableName; }

    Ui::DialogCreateTableName ui;

public slots:
    void slotbtnOK_on_clicked();
    void slotbtnCancel_on_clicked();

private:
    QStringList m_tableNames;
    QString m_tableName;
};
