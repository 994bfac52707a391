#pragma once
// DialogCcmSelection: which light's colour-correction matrix to use for an image whose light has
// none of its own, or the bypass (identity). The caller creates it without a parent, runs it through
// prompts::runDialog, reads selectedIndex() only when it was accepted (else takes the bypass) and
// deletes it either way. GUI thread only.

#include <QDialog>
#include <QString>
#include <QStringList>

namespace Ui {
class DialogCcmSelection;
} // namespace Ui

class DialogCcmSelection : public QDialog
{
    Q_OBJECT
public:
    DialogCcmSelection(QStringList names, QString lightName, QWidget *parent = nullptr);
    ~DialogCcmSelection() override;

    // The chosen position in the name list; -1 for the bypass (and for OK on an empty list).
    int selectedIndex() const { return chosenIndex; }

    Ui::DialogCcmSelection *ui;

public slots:
    void ok_on_clicked();
    void bypass_on_clicked();
    void lsc_param_list_changed(int index);

private:
    int chosenIndex = -1;
};
