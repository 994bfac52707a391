/*
 * Moves a raw format between the form, the process-wide shared format and, when there is one, the
 * image. The constructor fills the list and settles the sizes before it loads the shared values,
 * because selecting a format needs its item to exist. OK stores the form and then closes; Cancel
 * closes without storing.
 */
#include "customformatdialog.h"

#include "rawparse.h"

#include "ui_customformatdialog.h"

#include <QAbstractSpinBox>
#include <QGroupBox>
#include <QLayout>

UserRawFormat &sharedUserFormat()
{
    // Built on the first call and returned by reference, so what one dialog stores is what the
    // next one starts from.
    static UserRawFormat format;
    return format;
}

customFormatDialog::customFormatDialog(RawParse *image, QWidget *parent)
    : QDialog(parent), ui(new Ui::customFormatDialog), image_(image)
{
    ui->setupUi(this);
    // Codes differ from list positions: NV12 sits at position 0 with code 4, Bayer BGGR at
    // position 3 with code 0. Code that reads or sets the choice must therefore go through the
    // item data, not the index.
    const struct {
        const char *text;
        int code;
    } items[] = {{"NV12", 4},       {"NV21", 5},       {"YUV422", 6},     {"Bayer BGGR", 0},
                 {"Bayer GBRG", 1}, {"Bayer GRBG", 2}, {"Bayer RGGB", 3}};
    for (const auto &item : items)
        ui->comboBox->addItem(QString::fromLatin1(item.text), item.code);
    fitToContents();
    connect(ui->pbOkay, &QPushButton::clicked, this, &customFormatDialog::accept);
    connect(ui->pbCancel, &QPushButton::clicked, this, &customFormatDialog::reject);
    transferFormat(false);
}

customFormatDialog::~customFormatDialog() { delete ui; }

void customFormatDialog::fitToContents()
{
    // A field shows its longest value whole; the form's sizes fit narrow fonts, and where the
    // labels and fields need more the dialog's limits and size grow to what its layout needs.
    ensurePolished();
    for (QAbstractSpinBox *field : findChildren<QAbstractSpinBox *>())
        field->setMinimumWidth(field->sizeHint().width());
    // A box held to a fixed width takes at least what its contents need.
    for (QGroupBox *box : findChildren<QGroupBox *>()) {
        // Both limits only grow: a box fixed at 200 that needs 240 gets 240 for both, while one
        // with room to spare keeps its limits.
        const int needed = box->minimumSizeHint().width();
        box->setMinimumWidth(qMax(box->minimumWidth(), needed));
        box->setMaximumWidth(qMax(box->maximumWidth(), needed));
    }
    // The cached layout sizes predate the new minimum widths, so they are dropped and worked out
    // again before being read.
    layout()->invalidate();
    layout()->activate();
    const QSize needed = layout()->minimumSize();
    setMinimumSize(minimumSize().expandedTo(needed));
    setMaximumSize(maximumSize().expandedTo(needed));
    resize(size().expandedTo(needed));
}

void customFormatDialog::accept()
{
    transferFormat(true);
    QDialog::accept();
}

void customFormatDialog::reject() { QDialog::reject(); }

bool customFormatDialog::transferFormat(bool store)
{
    // Runs in both directions, so merely opening the dialog on an image already clears these two
    // fields.
    if (image_) {
        image_->applyLevelAndRatio = 0;
        image_->smoothPlanes = 0;
    }
    UserRawFormat &shared = sharedUserFormat();
    if (!store) {
        (shared.edian ? ui->rbLittleEndian : ui->rbBigEndian)->setChecked(true);
        (shared.isPacked ? ui->rbPacked : ui->rbUnpaced)->setChecked(true);
        ui->sbWidth->setValue(shared.width);
        ui->sbHeight->setValue(shared.height);
        ui->sbSkip->setValue(shared.offset);
        ui->spBpp->setValue(shared.bpp);
        ui->sbAlign->setValue(shared.align);
        // An unknown code gives index -1, which leaves the list without a selection.
        ui->comboBox->setCurrentIndex(ui->comboBox->findData(shared.bayer_fmt));
        return true;
    }
    // Starting from the image's own format keeps the fields the form does not show.
    UserRawFormat f = image_ ? image_->userFormat() : shared;
    f.edian = ui->rbBigEndian->isChecked() ? 0 : 1;
    f.isPacked = ui->rbPacked->isChecked() ? 1 : 0;
    f.width = ui->sbWidth->value();
    f.height = ui->sbHeight->value();
    f.offset = ui->sbSkip->value();
    f.bpp = ui->spBpp->value();
    f.align = ui->sbAlign->value();
    // With nothing selected the data is invalid and the earlier code stays.
    f.bayer_fmt = ui->comboBox->currentData().isValid() ? ui->comboBox->currentData().toInt() : f.bayer_fmt;
    if (image_)
        image_->setUserFormat(f); // also the object's width, height and Bayer order
    shared = f;
    return true;
}
