#pragma once
// DialogRawFormat: the modal dialog of the RAW options (width, height, bit depth, Bayer order)
// that plain RAW captures need. GUI thread only.

#include <QDialog>
#include <QString>

namespace Ui {
class RawFormatWidget;
}

class DialogRawFormat : public QDialog
{
    Q_OBJECT
public:
    DialogRawFormat(int width, int height, int bitDepth, int bayerOrder, QWidget *parent = nullptr);
    ~DialogRawFormat() override;

    // The accept check: stores the edits' values and returns true; with an empty width or height
    // it warns "Resolution is empty!" and returns false.
    bool accept_check();

    Ui::RawFormatWidget *ui;
    int width;
    int height;
    int bitDepth;
    int bayerOrder;
    QString bayerName; // "BGGR", "GBRG", "GRBG" or "RGGB", set by the accept check

protected:
    // The title-bar close counts as OK when the check passes; otherwise the dialog stays open.
    void closeEvent(QCloseEvent *event) override;
};
