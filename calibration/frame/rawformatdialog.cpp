/*
 * Shows the RAW options in edits and combo boxes and writes them back to the public fields in
 * accept_check alone. Both OK and the title-bar close go through that check, so an accepted dialog
 * has fresh fields and a set bayerName.
 */
#include "rawformatdialog.h"

#include "ui_rawformatwidget.h"

#include "prompts.h"

#include <QCloseEvent>
#include <QRegExpValidator>

namespace {

// Combo indices are used directly as indices into these arrays, so the entries must keep the order
// of the combo boxes' items.
const int kBitDepths[4] = {8, 10, 12, 16};
const char *const kBayerNames[4] = {"BGGR", "GBRG", "GRBG", "RGGB"};

} // namespace

DialogRawFormat::DialogRawFormat(int w, int h, int bits, int bayer, QWidget *parent)
    : QDialog(parent), ui(new Ui::RawFormatWidget), width(w), height(h), bitDepth(bits), bayerOrder(bayer)
{
    ui->setupUi(this);
    setWindowFlags(windowFlags() & ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    setWindowModality(Qt::ApplicationModal);
    // Limits typing to four digits, so 9999 at most; an empty text passes, which is why
    // accept_check tests for it.
    auto *fourDigits = new QRegExpValidator(QRegExp(QStringLiteral("\\d{0,4}$")), this);
    ui->editWidth->setValidator(fourDigits);
    ui->editHeight->setValidator(fourDigits);
    ui->editWidth->setText(QString::number(width));
    ui->editHeight->setText(QString::number(height));
    // A depth not in the list falls back to index 1: 12 gives index 2, but 14 is shown as 10.
    int bitsIndex = 1;
    for (int i = 0; i < 4; ++i)
        if (kBitDepths[i] == bitDepth)
            bitsIndex = i;
    ui->comboBits->setCurrentIndex(bitsIndex);
    ui->comboBayer->setCurrentIndex(bayerOrder >= 0 && bayerOrder <= 3 ? bayerOrder : 0);
    connect(ui->pushButtonOK, &QPushButton::clicked, this, [this] {
        if (accept_check())
            accept();
    });
}

DialogRawFormat::~DialogRawFormat() { delete ui; }

bool DialogRawFormat::accept_check()
{
    if (ui->editWidth->text().isEmpty() || ui->editHeight->text().isEmpty()) {
        prompts::warning(this, QStringLiteral("Warning"), QStringLiteral("Resolution is empty!"));
        return false;
    }
    width = ui->editWidth->text().toInt();
    height = ui->editHeight->text().toInt();
    const int bitsIndex = ui->comboBits->currentIndex();
    bitDepth = kBitDepths[bitsIndex >= 0 && bitsIndex <= 3 ? bitsIndex : 1];
    const int bayer = ui->comboBayer->currentIndex();
    bayerOrder = bayer >= 0 && bayer <= 3 ? bayer : 0;
    bayerName = QString::fromLatin1(kBayerNames[bayerOrder]);
    return true;
}

void DialogRawFormat::closeEvent(QCloseEvent *event)
{
    if (accept_check()) {
        // Sets the result to Accepted; the default close handling of QDialog would reject instead.
        accept();
        event->accept();
    } else {
        event->ignore();
    }
}
