#pragma once
// Asks how to read a plain RAW; starts from the shared user format and writes the choice back to it
// and into the image object on OK.

#include "rawrecords.h"

#include <QDialog>

class RawParse;

namespace Ui {
class customFormatDialog;
}

// The last format the user confirmed; shared by every viewer window of the process (GUI thread).
UserRawFormat &sharedUserFormat();

class customFormatDialog : public QDialog {
    Q_OBJECT
public:
    customFormatDialog(RawParse *image, QWidget *parent = nullptr);
    ~customFormatDialog() override;

    void accept() override;
    void reject() override;
    // store false fills the form from the shared format; true writes the form into the image and the
    // shared format.
    bool transferFormat(bool store);

private:
    // Grows the form's sizes to what its labels and fields need in the current font.
    void fitToContents();

    Ui::customFormatDialog *ui;
    RawParse *image_;
};
