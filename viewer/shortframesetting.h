#pragma once
// Asks for the exposure ratio and the black level (12-bit scale) applied to the short frame of an HDR
// compare. No Cancel button: closing the window rejects.

#include <QDialog>

namespace Ui {
class VXRawShortFrameSetting;
}

class VXRawShortFrameSetting : public QDialog {
    Q_OBJECT
public:
    explicit VXRawShortFrameSetting(QWidget *parent = nullptr);
    ~VXRawShortFrameSetting() override;

    float ratio() const;
    int blc() const;
    // The black level on a b-bit scale: shifted left above 12 bits, right (arithmetic) below.
    static int blackLevelForDepth(int blc12, int bitDepth);

public slots:
    void ok_on_clicked();

private:
    Ui::VXRawShortFrameSetting *ui;
};
