#pragma once
// The pages' small choice dialogs. Callers create them without a parent, run them through
// prompts::runDialog, read the answer only when the dialog was accepted and delete them either
// way. GUI thread only.

#include "framerecords.h"

#include <QDialog>
#include <QList>
#include <QString>

namespace Ui {
class DialogLscSelection;
class DialogOtpParamSettingClass;
class DialogISOSelection;
} // namespace Ui

// Which light's LSC tables to apply to the images of a light without tables of its own, or none.
class DialogLscSelection : public QDialog
{
    Q_OBJECT
public:
    DialogLscSelection(QList<QString> names, QString lightName, QWidget *parent = nullptr);
    ~DialogLscSelection() override;

    // The chosen position in the list; -1 for bypass (and for OK on an empty list).
    int selected_index() const { return selectedIndex; }

    Ui::DialogLscSelection *ui;

public slots:
    void ok_on_clicked();
    void bypass_on_clicked();
    void lsc_param_list_changed(int index);

private:
    int selectedIndex = -1;
};

// Where the RAW window lies in the sensor's full frame. Edits a copy of the record; OK writes the
// edits into the copy, which the caller copies back when the dialog was accepted.
class DialogOtpParamSetting : public QDialog
{
    Q_OBJECT
public:
    DialogOtpParamSetting(const OtpSensorGeometry *geometry, QWidget *parent = nullptr);
    ~DialogOtpParamSetting() override;

    const OtpSensorGeometry &geometry() const { return working; }

    Ui::DialogOtpParamSettingClass *ui;

public slots:
    void slot_checkBinning_checked();
    void slot_checkCenterCut_checked();
    void slot_spinFullsize_valueChanged(int value);
    void slot_btnOK_on_clicked();

private:
    // The crop ranges follow the (binned) full frame; a centre cut centres the window, an
    // out-of-range crop is reset to 0 on both axes.
    void apply_window_rule();

    OtpSensorGeometry working = {};
};

// On which ladder step an off-ladder highest ISO is filed: index 0 the lower, 1 the upper.
class DialogISOSelection : public QDialog
{
    Q_OBJECT
public:
    DialogISOSelection(int maxIso, int lowerIso, int upperIso, QWidget *parent = nullptr);
    ~DialogISOSelection() override;

    int current_index() const;

    Ui::DialogISOSelection *ui;

public slots:
    void ok_on_clicked();
};
