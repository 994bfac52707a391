/*
 * Lets the user pick one name from a list and reduces the dialog to a single index. Moving the
 * selection stores its position, and both buttons set the index before they close the dialog as
 * accepted.
 */
#include "dialogccmselection.h"

#include "ui_dialogccmselection.h"

DialogCcmSelection::DialogCcmSelection(QStringList names, QString lightName, QWidget *parent)
    : QDialog(parent), ui(new Ui::DialogCcmSelection)
{
    ui->setupUi(this);
    setWindowTitle(QStringLiteral("CCM Parameter Selection"));
    ui->comboBox->addItems(names);
    ui->comboBox->setCurrentIndex(0);
    chosenIndex = -1;
    ui->editCurrentLightName->setText(lightName);
    // Connected after filling, so adding the names leaves the choice at -1.
    connect(ui->comboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &DialogCcmSelection::lsc_param_list_changed);
    connect(ui->btnOK, &QPushButton::clicked, this, &DialogCcmSelection::ok_on_clicked);
    connect(ui->btnBypass, &QPushButton::clicked, this, &DialogCcmSelection::bypass_on_clicked);
}

DialogCcmSelection::~DialogCcmSelection() { delete ui; }

void DialogCcmSelection::ok_on_clicked()
{
    // Read again because the first name is preselected before the signal is connected: accepting
    // it untouched would otherwise leave -1.
    chosenIndex = ui->comboBox->currentIndex();
    accept();
}

void DialogCcmSelection::bypass_on_clicked()
{
    // Discards a position stored by an earlier selection change.
    chosenIndex = -1;
    accept();
}

void DialogCcmSelection::lsc_param_list_changed(int index) { chosenIndex = index; }
