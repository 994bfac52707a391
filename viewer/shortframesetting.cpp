/*
 * Runs the dialog that supplies an exposure ratio and a 12-bit black level, and rescales that
 * level to a frame's bit depth.
 */
#include "shortframesetting.h"

#include "ui_vxrawshortframesetting.h"

#include <algorithm>
#include <cstdint>

VXRawShortFrameSetting::VXRawShortFrameSetting(QWidget *parent) : QDialog(parent), ui(new Ui::VXRawShortFrameSetting)
{
    ui->setupUi(this);
    connect(ui->btnok, &QPushButton::clicked, this, &VXRawShortFrameSetting::ok_on_clicked);
}

VXRawShortFrameSetting::~VXRawShortFrameSetting() { delete ui; }

void VXRawShortFrameSetting::ok_on_clicked() { accept(); }

float VXRawShortFrameSetting::ratio() const { return float(ui->dspinRatio->value()); }

int VXRawShortFrameSetting::blc() const { return ui->spinblc->value(); }

int VXRawShortFrameSetting::blackLevelForDepth(int blc12, int bitDepth)
{
    if (bitDepth > 12) // a record's depth is not trusted: no shift past the int's range
        return int(std::min<int64_t>(int64_t(blc12) << std::min(bitDepth - 12, 32), INT32_MAX));
    // A level of 256 becomes 64 at 10 bits. Shifting an int by its full width is undefined, so
    // large shifts return the sign fill directly.
    const int shift = 12 - bitDepth;
    return shift >= 31 ? (blc12 < 0 ? -1 : 0) : blc12 >> shift;
}
