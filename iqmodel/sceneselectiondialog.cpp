/*
 * Shows the scene keys in a list and stores the chosen one on OK alone, so a cancel leaves
 * selectedScene() as it was.
 */
#include "sceneselectiondialog.h"

#include "ui_sceneselectiondialog.h"

SceneSelectionDialog::SceneSelectionDialog(const QStringList &sceneKeys, QWidget *parent)
    : QDialog(parent), ui(new Ui::SceneSelectionDialog)
{
    ui->setupUi(this);
    connect(ui->pushButtonOK, &QPushButton::clicked, this, &SceneSelectionDialog::ok_on_clicked);
    connect(ui->pushButtonCancel, &QPushButton::clicked, this, &SceneSelectionDialog::cancel_on_clicked);
    ui->listWidget->addItems(sceneKeys);
    if (ui->listWidget->count() > 0)
        ui->listWidget->setCurrentRow(0);
}

SceneSelectionDialog::~SceneSelectionDialog() { delete ui; }

void SceneSelectionDialog::ok_on_clicked()
{
    // With no keys there is no current item; OK still accepts, with an empty selection.
    QListWidgetItem *item = ui->listWidget->currentItem();
    selected = item ? item->text() : QString();
    accept();
}

void SceneSelectionDialog::cancel_on_clicked() { reject(); }
