// The BLC page of the calibration window: dark captures per ISO become black levels of R, Gr, Gb
// and B (platforms 2 to 4: also the sensor OB offset), shown in an editable table and a curve and
// written into "/ablc_calib" or "/ablcV32_calib". GUI thread.
#include "calibrationtool.h"
#include "filetable.h"

#include "ui_calibrationtool.h"

#include "blcnumbers.h"
#include "capturefiles.h"
#include "rawreader.h"

#include "prompts.h"

#include <QCheckBox>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPen>
#include <QPushButton>
#include <QTableWidget>
#include <QtCharts/QChart>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QScatterSeries>
#include <QtCharts/QSplineSeries>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Root of the arrays written for platforms 0 and 1, with the ISO and channel names appended to it.
// Platforms 2 to 4 write below kV32 instead.
const QString kBlcData = QStringLiteral("/ablc_calib/BlcTuningPara/BLC_Data");
const QString kV32 = QStringLiteral("/ablcV32_calib");

// The capture's ISO from field 6 of its base name: the gain before the last "x", times 50 in
// single precision, truncated.
int iso_of_capture(const QString &fileName)
{
    // Fields count from 0, so this is the seventh part between underscores: "a_b_c_d_e_f_2.0x_g"
    // gives "2.0x", hence 2.0 and ISO 100. A name with fewer parts gives an empty field, which
    // converts to 0 and so lands in ISO 0.
    const QString field = file_base_name(fileName).section(QLatin1Char('_'), 6, 6);
    const int x = field.lastIndexOf(QLatin1Char('x'));
    const float gain = (x < 0 ? field : field.left(x)).toFloat();
    // The cast drops the fraction instead of rounding: a gain of 1.99 is 99.5 and becomes ISO 99.
    return int(gain * 50.0f);
}

// Four decimals show any sixteenth exactly, since 1 / 16 is 0.0625: level 1029 prints as 64.3125.
// The save reads its values back from this text, so fewer digits would lose part of the level.
QString level_text(float value) { return QString::number(double(value), 'f', 4); }

// The item has no owner until it is passed to setItem, which hands it to the table.
QTableWidgetItem *level_item(const QString &text) { return new QTableWidgetItem(text); }

// A row-spanning cell holding one checked box, aligned left.
void put_enable_row(QTableWidget *table, int row)
{
    // Adding the box to the layout makes it a child of this widget, which is what lets
    // enable_row_checked find it again. The table owns the widget once it is set as a cell widget.
    auto *cell = new QWidget();
    auto *layout = new QHBoxLayout(cell);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *box = new QCheckBox();
    box->setChecked(true);
    layout->addWidget(box, 0, Qt::AlignLeft);
    // The widget sits in column 0, the only column enable_row_checked looks at; the span merely
    // stretches that cell over all slots.
    table->setCellWidget(row, 0, cell);
    table->setSpan(row, 0, 1, kBlcIsoSlots);
}

// A row without a cell widget, or whose widget holds no box, counts as disabled.
bool enable_row_checked(const QTableWidget *table, int row)
{
    const QWidget *cell = table->cellWidget(row, 0);
    const QCheckBox *box = cell ? cell->findChild<QCheckBox *>() : nullptr;
    return box && box->isChecked();
}

// The 13 cells of a row read as floats; a cell without a number reads 0.
void read_row(const QTableWidget *table, int row, float values[kBlcIsoSlots])
{
    for (int c = 0; c < kBlcIsoSlots; ++c) {
        // item() also returns null for a row or column outside the table, so a table with too few
        // rows reads as zeros.
        const QTableWidgetItem *item = table->item(row, c);
        values[c] = item ? item->text().toFloat() : 0.0f;
    }
}

void copy_row(const float from[kBlcIsoSlots], float to[kBlcIsoSlots]) { std::copy(from, from + kBlcIsoSlots, to); }

} // namespace

// ---------------------------------------------------------------- files

void CalibrationTool::blc_load_raw_files_on_clicked()
{
    // The grouping below appends to these containers, so a second load would mix two folders. The
    // user has to clear the first set through slotDeleteBlcRawFile.
    if (!blcIsoList.isEmpty() || !blcRawFiles.isEmpty()) {
        send_debug_info(QStringLiteral("->INFO(BLC): Please remove the raw files form the table at first!"));
        return;
    }
    const QString folder =
        prompts::existingDirectory(this, QStringLiteral("Select a folder"), dir_or_dot(lastRawDir));
    if (folder.isEmpty()) {
        send_debug_info(QStringLiteral("->INFO(BLC): Unselected folder!"));
        return;
    }
    lastRawDir = folder;
    // The page works on its own copy of the ladder. Slot lookups, column headers and the saved ISO
    // array all use this copy, so a later change of isoLadder cannot move levels to other slots
    // between calibrating and saving.
    std::copy(isoLadder, isoLadder + kIsoLadderSteps, blcIsoLadder);

    const QDir dir(folder);
    const QDir::Filters filters = QDir::Files | QDir::NoDotAndDotDot;
    const QStringList raws = dir.entryList({QStringLiteral("*.raw"), QStringLiteral("*.vxraw")}, filters, QDir::Name);
    if (raws.isEmpty()) {
        send_debug_info(QStringLiteral("->ERROR(BLC): File path is abnormal!"));
        return;
    }
    // Only the presence of a file whose name starts with "vxisp_" is tested; it is not opened
    // here.
    if (dir.entryList({QStringLiteral("vxisp_*")}, filters, QDir::Name).isEmpty()) {
        send_debug_info(QStringLiteral("->ERROR(BLC): File path is abnormaly!"));
        return;
    }
    // Groups the paths by ISO: blcRawFiles keeps every capture of an ISO in file name order, while
    // blcIsoList holds each ISO once.
    for (const QString &name : raws) {
        const int iso = iso_of_capture(name);
        if (!blcIsoList.contains(iso))
            blcIsoList.append(iso);
        blcRawFiles[iso].append(folder + QLatin1Char('/') + name);
    }
    // File name order need not be numeric order. Sorting gives the file table and the curve's
    // points ascending ISOs.
    std::sort(blcIsoList.begin(), blcIsoList.end());
    if (!check_iso_list(QList<int>(blcIsoList.begin(), blcIsoList.end()), blcIsoLadder)) {
        // Both containers are emptied together; if either kept entries, the check at the top would
        // refuse the next load.
        blcRawFiles.clear();
        blcIsoList.clear();
        send_debug_info(QStringLiteral("->INFO(BLC): Raw Image loaded failed."));
        return;
    }
    // One signal per capture, sent only after the ISO list has been accepted, so a refused folder
    // adds no rows.
    for (int iso : qAsConst(blcIsoList))
        for (const QString &path : blcRawFiles.value(iso))
            emit signalSetTableData(QString::number(iso), path);
    send_debug_info(QStringLiteral("->INFO(BLC): Raw Image loaded successfully."));
}

void CalibrationTool::slotSetBlcRawDataTable(QString iso, QString rawTag)
{
    // The button of each row leads to the same slot, which is not told the row: pressing one
    // clears the whole set, not a single file.
    connect(append_file_table_row(ui->tableBLCData, {iso, rawTag}), &QPushButton::clicked, this,
            &CalibrationTool::slotDeleteBlcRawFile);
}

void CalibrationTool::slotDeleteBlcRawFile()
{
    // Emptying both containers together with the rows is what permits another load. Means already
    // measured and the table of levels are not touched.
    blcRawFiles.clear();
    blcIsoList.clear();
    ui->tableBLCData->setRowCount(0);
}

// Nothing to do on a click: the mode is read from the radio button when a calibration starts, so a
// change takes effect at the next calibration.
void CalibrationTool::slotWorkmodeClicked() {}

// ---------------------------------------------------------------- calibrate

void CalibrationTool::blc_measure_isos(bool withOb, int ob[kIsoLadderSteps])
{
    const int width = rawOptions[0];
    const int height = rawOptions[1];
    const int bits = rawOptions[2];
    const int order = rawOptions[3];
    // One buffer serves all captures. The clamp keeps a negative size from turning into a huge
    // size_t, and the product is formed in size_t so that it cannot overflow an int.
    std::vector<uint16_t> frame(size_t(std::max(width, 0)) * size_t(std::max(height, 0)));
    for (int iso : qAsConst(blcIsoList)) {
        // A negative index means the ISO has no slot on the ladder; its captures are not read.
        const int slot = find_iso_index(iso, blcIsoLadder);
        if (slot < 0)
            continue;
        // The sums run over all captures of one ISO and restart for the next. Doubles hold whole
        // numbers exactly up to 2^53, so adding integer samples loses nothing below that.
        double sums[4] = {0, 0, 0, 0};
        int frames = 0;
        // Linear mode keeps one ISO's per-position sums at a time.
        const QStringList paths = blcRawFiles.value(iso);
        // The expected count is the number of listed files. With one file the accumulator keeps
        // histograms and accepts one mosaic, which is all this loop can offer it; with more files
        // it keeps planes, and failed reads among them do no harm.
        std::unique_ptr<BlcObAccumulator> accumulator;
        if (withOb)
            accumulator = std::make_unique<BlcObAccumulator>(width, height, order, paths.size());
        for (const QString &path : paths) {
            // A capture that fails to read is left out of both the sums and the frame count, so
            // the mean is taken over the readable ones only.
            if (!read_raw_file(path, frame.data(), width, height, bits)) {
                send_debug_info(QStringLiteral("->ERROR(BLC): ") + path + QStringLiteral(" read failure."));
                continue;
            }
            ++frames;
            // Both branches add to the same channel sums; the accumulator also gathers the
            // per-position sums in that single pass over the mosaic.
            if (accumulator)
                accumulator->add_frame(frame.data(), sums);
            else
                blc_add_channel_sums(frame.data(), width, height, order, sums);
        }
        // Without a readable capture the mean would divide by zero, so the slot is left untouched.
        if (frames == 0)
            continue;
        int means[4];
        // For one 4 x 2 capture each channel has two samples: 1024 and 1027 sum to 2051, and 2051
        // x 4 / 8 + 0.5 gives 1026. The level stays in 16-bit units here.
        for (int c = 0; c < 4; ++c)
            means[c] = blcMeans[c][slot] = blc_channel_mean(sums[c], frames, width, height);
        // The offset is measured against the means, so it can only be taken once all captures of
        // the ISO are in.
        if (accumulator)
            ob[slot] = accumulator->ob_offset(frames, means);
    }
}

void CalibrationTool::blc_calibrate_on_clicked()
{
    if (blcRawFiles.isEmpty()) {
        send_debug_info(QStringLiteral("INFO(BLC): Please import the raw files at first!"));
        return;
    }
    if (!is_iq_loaded()) {
        send_debug_info(QStringLiteral("->INFO(BLC): Please load IQ file at first."));
        return;
    }
    QTableWidget *table = ui->tableBLC;
    // Each setItem below emits cellChanged, which would run the edit check on every cell being
    // filled. The connection is restored after the fill.
    disconnect(table, &QTableWidget::cellChanged, this, &CalibrationTool::blc_table_on_clicked);

    if (platformIndex >= 0 && platformIndex <= 4) {
        // Platforms 2 to 4 use the twelve-row layout, 0 and 1 the four-row one. The Linear button
        // counts only for the former, so platforms 0 and 1 never measure an OB offset.
        const bool v32 = platformIndex >= 2;
        const bool linear = v32 && ui->rBtnBlcForLinear->isChecked();
        // Zeros mark slots as unmeasured for blc_display_row, which fills them from measured
        // neighbours.
        int ob[kBlcIsoSlots] = {};
        blc_measure_isos(linear, ob);
        // Raw levels become display rows with no gaps. If only slots 2 and 4 hold levels, 1024 and
        // 1040, then slots 0 to 3 show 64 and slots 4 to 12 show 65.
        float display[4][kBlcIsoSlots];
        for (int c = 0; c < 4; ++c)
            blc_display_row(blcMeans[c], display[c]);
        float obDisplay[kBlcIsoSlots] = {};
        if (linear)
            blc_display_row(ob, obDisplay);

        // Starts from an empty table because the two layouts differ. clear() keeps the table's
        // dimensions, so the rows are removed separately, and the spans of the enable rows must
        // not carry over into the four-row layout.
        table->setRowCount(0);
        table->clear();
        table->clearSpans();
        table->setColumnCount(kBlcIsoSlots);
        QStringList headers;
        for (int iso : blcIsoLadder)
            headers << QString::number(iso);
        table->setHorizontalHeaderLabels(headers);
        table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
        table->verticalHeader()->setSectionResizeMode(QHeaderView::Stretch);
        table->horizontalHeader()->setHighlightSections(false);
        table->verticalHeader()->setHighlightSections(false);
        if (!v32) {
            BlcBlock &block = blcDataBlc1.Blc0;
            // Platform 0 keeps its levels in blcDataV21 and platform 1 in the first block of
            // blcDataBlc1; the pointers let one loop fill either. The save makes the same choice.
            float *targets[4] = {platformIndex == 0 ? blcDataV21.r : block.r, platformIndex == 0 ? blcDataV21.gr : block.gr,
                                 platformIndex == 0 ? blcDataV21.gb : block.gb, platformIndex == 0 ? blcDataV21.b : block.b};
            table->setRowCount(4);
            table->setVerticalHeaderLabels({QStringLiteral("BLC0_R"), QStringLiteral("BLC0_Gr"),
                                            QStringLiteral("BLC0_Gb"), QStringLiteral("BLC0_B")});
            for (int c = 0; c < 4; ++c) {
                copy_row(display[c], targets[c]);
                for (int s = 0; s < kBlcIsoSlots; ++s)
                    table->setItem(c, s, level_item(level_text(display[c][s])));
            }
        } else {
            BlcCalibData &record = blcDataV32;
            float *blc0[4] = {record.Blc0.r, record.Blc0.gr, record.Blc0.gb, record.Blc0.b};
            float *blc1[4] = {record.Blc1.r, record.Blc1.gr, record.Blc1.gb, record.Blc1.b};
            // Only the first block is measured. The second is reset to zero here and shown as 0,
            // leaving its values to be typed into the table.
            for (int c = 0; c < 4; ++c) {
                copy_row(display[c], blc0[c]);
                std::fill(blc1[c], blc1[c] + kBlcIsoSlots, 0.0f);
            }
            // Outside Linear mode obDisplay is still all zeros, so an offset from an earlier
            // calibration is cleared.
            copy_row(obDisplay, record.Ob.isp_ob_Offset);
            // Rows 0, 5 and 10 are the enable boxes, 1 to 4 and 6 to 9 the channels of the two
            // blocks, and 11 the offset. The save reads by these same numbers, so both places must
            // change together.
            table->setRowCount(12);
            table->setVerticalHeaderLabels({"BLC0_En", "BLC0_R", "BLC0_Gr", "BLC0_Gb", "BLC0_B", "BLC1_En", "BLC1_R",
                                            "BLC1_Gr", "BLC1_Gb", "BLC1_B", "ob_Offset_En", "ob_Offset"});
            for (int row : {0, 5, 10})
                put_enable_row(table, row);
            for (int s = 0; s < kBlcIsoSlots; ++s) {
                for (int c = 0; c < 4; ++c) {
                    table->setItem(1 + c, s, level_item(level_text(display[c][s])));
                    table->setItem(6 + c, s, level_item(QStringLiteral("0")));
                }
                table->setItem(11, s, level_item(level_text(obDisplay[s])));
            }
        }
    }

    // Reconnected only after the fill, so that user edits are checked again. UniqueConnection
    // keeps a second connection from being added, which would show each warning twice.
    connect(table, &QTableWidget::cellChanged, this, &CalibrationTool::blc_table_on_clicked, Qt::UniqueConnection);
    emit signalShowBLCCurve();
    blcCalibrated = true;
    send_debug_info(QStringLiteral("->INFO: Calibration is successful."));
}

void CalibrationTool::blc_table_on_clicked(int row, int column)
{
    QTableWidget *table = ui->tableBLC;
    const QTableWidgetItem *item = table->item(row, column);
    // A cell can lack an item, for instance in the enable rows, which hold a widget instead.
    if (!item)
        return;
    bool ok = false;
    // Both limits are accepted: 0 and 4095 pass, while 4095.5 or -1 raises the warning and falls
    // through to the reset.
    const double value = item->text().toDouble(&ok);
    if (!ok)
        prompts::warning(nullptr, QStringLiteral("Warning"), QStringLiteral("Value format error"));
    else if (value > 4095 || value < 0)
        prompts::warning(nullptr, QStringLiteral("Warning"),
                         QString::asprintf("Value out of range [%f - %f]", 0.0, 4095.0));
    else
        return;
    // Replacing the item emits cellChanged again and re-enters this slot. The text "0" passes the
    // check there, which ends the recursion. The old item is deleted by the call, so it must not
    // be used afterwards.
    table->setItem(row, column, level_item(QStringLiteral("0")));
}

void CalibrationTool::slotShowBLCCurve()
{
    // With no captures loaded the chart keeps what it shows.
    if (blcIsoList.isEmpty())
        return;
    QtCharts::QChart *chart = ui->chartGainCurve->chart();
    // The chart owns its series and deletes them here; the new ones pass to it through addSeries.
    chart->removeAllSeries();
    const char *const names[4] = {"R", "Gr", "Gb", "B"};
    // The values carry no alpha byte. QColor ignores alpha when built from a QRgb, so the colours
    // are opaque.
    const QRgb colours[4] = {0xb22222, 0xffb6c1, 0x696969, 0x1e90ff};
    // One slot lookup per ISO for all four channels.
    QVector<QPair<int, int>> points;
    for (int iso : qAsConst(blcIsoList)) {
        const int slot = find_iso_index(iso, blcIsoLadder);
        if (slot >= 0)
            points.append({iso, slot});
    }
    for (int c = 0; c < 4; ++c) {
        const QColor colour(colours[c]);
        auto *spline = new QtCharts::QSplineSeries();
        auto *scatter = new QtCharts::QScatterSeries();
        for (const auto &p : qAsConst(points)) {
            // The curve plots the measured means of the loaded ISOs, not the filled display row or
            // edited cells: level 1029 is drawn at 64.3125.
            const QPointF point(p.first, double(float(blcMeans[c][p.second]) / 16.0f));
            spline->append(point);
            scatter->append(point);
        }
        spline->setPen(QPen(colour, 2));
        spline->setName(QString::fromLatin1(names[c]));
        scatter->setMarkerShape(QtCharts::QScatterSeries::MarkerShapeCircle);
        scatter->setMarkerSize(8);
        scatter->setBorderColor(colour);
        scatter->setBrush(QBrush(colour, Qt::SolidPattern));
        // Without a name the scatter series gets an empty legend label, and the loop at the end
        // hides such markers. Each channel thus has one legend entry, that of its spline.
        scatter->setName(QString());
        chart->addSeries(spline);
        chart->addSeries(scatter);
    }
    // Has to follow addSeries, because the axes are built from the series already in the chart.
    chart->createDefaultAxes();
    for (QtCharts::QLegendMarker *marker : chart->legend()->markers())
        marker->setVisible(!marker->label().isEmpty());
}

// ---------------------------------------------------------------- save

void CalibrationTool::blc_save_result_on_clicked()
{
    if (!is_iq_loaded()) {
        send_debug_info(QStringLiteral("->INFO(BLC): Please load IQ file at first."));
        return;
    }
    if (!blcCalibrated) {
        send_debug_info(QStringLiteral("->INFO(BLC): Please calibrate the BLC parameter!"));
        return;
    }
    // The table, not the calibrated record, is the source of the saved levels, so the user's edits
    // count.
    const QTableWidget *table = ui->tableBLC;
    float iso[kBlcIsoSlots];
    for (int s = 0; s < kBlcIsoSlots; ++s)
        iso[s] = float(blcIsoLadder[s]);
    if (platformIndex == 0 || platformIndex == 1) {
        float rows[4][kBlcIsoSlots];
        for (int c = 0; c < 4; ++c)
            read_row(table, c, rows[c]);
        BlcBlock &block = blcDataBlc1.Blc0;
        float *targets[4] = {platformIndex == 0 ? blcDataV21.r : block.r, platformIndex == 0 ? blcDataV21.gr : block.gr,
                             platformIndex == 0 ? blcDataV21.gb : block.gb, platformIndex == 0 ? blcDataV21.b : block.b};
        // Brings the in-memory levels in line with the edited table before the same rows go to the
        // document.
        for (int c = 0; c < 4; ++c)
            copy_row(rows[c], targets[c]);
        iqDocument->WriteFloatArrayToJsonIQExpand(kBlcData + QStringLiteral("/ISO"), iso, kBlcIsoSlots);
        const char *const channels[4] = {"/R_Channel", "/Gr_Channel", "/Gb_Channel", "/B_Channel"};
        for (int c = 0; c < 4; ++c)
            iqDocument->WriteFloatArrayToJsonIQExpand(kBlcData + QLatin1String(channels[c]), rows[c], kBlcIsoSlots);
    } else if (platformIndex >= 2 && platformIndex <= 4) {
        BlcCalibData &record = blcDataV32;
        record.Blc0.enable = enable_row_checked(table, 0) ? 1 : 0;
        record.Blc1.enable = enable_row_checked(table, 5) ? 1 : 0;
        record.Ob.enable = enable_row_checked(table, 10) ? 1 : 0;
        const QString obData = kV32 + QStringLiteral("/BlcObPara/BLC_OB_Data");
        // Slots the IQ file does not supply count as 1.0.
        float preGain[kBlcIsoSlots];
        std::fill(preGain, preGain + kBlcIsoSlots, 1.0f);
        iqDocument->ReadFloatArrayFromJsonIQ(obData + QStringLiteral("/isp_ob_preDgain"), preGain, kBlcIsoSlots);
        float blc0[4][kBlcIsoSlots];
        float blc1[4][kBlcIsoSlots];
        for (int c = 0; c < 4; ++c) {
            read_row(table, 1 + c, blc0[c]);
            read_row(table, 6 + c, blc1[c]);
        }
        // Read straight into the record; the offset is written to the document from there.
        read_row(table, 11, record.Ob.isp_ob_Offset);
        // Raises gains below 1.0 to 1.0 and keeps the rest: 0.5 becomes 1.0, 2.0 stays. The
        // adjusted row goes both to the record and back to the document.
        for (int s = 0; s < kBlcIsoSlots; ++s)
            preGain[s] = std::max(preGain[s], 1.0f);
        copy_row(iso, record.Blc0.iso);
        copy_row(iso, record.Blc1.iso);
        copy_row(iso, record.Ob.iso);
        float *r0[4] = {record.Blc0.r, record.Blc0.gr, record.Blc0.gb, record.Blc0.b};
        float *r1[4] = {record.Blc1.r, record.Blc1.gr, record.Blc1.gb, record.Blc1.b};
        for (int c = 0; c < 4; ++c) {
            copy_row(blc0[c], r0[c]);
            copy_row(blc1[c], r1[c]);
        }
        copy_row(preGain, record.Ob.isp_ob_preDgain);

        const char *const channels[4] = {"/R_Channel", "/Gr_Channel", "/Gb_Channel", "/B_Channel"};
        // Shared by both blocks, which differ only in group path, enable flag and rows. The flag
        // is an int in the record, so it is turned into a bool whose address can be passed.
        auto writeBlock = [&](const QString &group, const BlcBlock &block, const float rows[4][kBlcIsoSlots]) {
            const bool enable = block.enable != 0;
            iqDocument->WriteBoolValueToJsonIQ(group + QStringLiteral("/enable"), &enable);
            iqDocument->WriteFloatArrayToJsonIQExpand(group + QStringLiteral("/BLC_Data/ISO"), iso, kBlcIsoSlots);
            for (int c = 0; c < 4; ++c)
                iqDocument->WriteFloatArrayToJsonIQExpand(group + QStringLiteral("/BLC_Data") + QLatin1String(channels[c]),
                                                          rows[c], kBlcIsoSlots);
        };
        writeBlock(kV32 + QStringLiteral("/Blc0TuningPara"), record.Blc0, blc0);
        const bool obEnable = record.Ob.enable != 0;
        iqDocument->WriteBoolValueToJsonIQ(kV32 + QStringLiteral("/BlcObPara/enable"), &obEnable);
        iqDocument->WriteFloatArrayToJsonIQExpand(obData + QStringLiteral("/ISO"), iso, kBlcIsoSlots);
        iqDocument->WriteFloatArrayToJsonIQExpand(obData + QStringLiteral("/isp_ob_Offset"), record.Ob.isp_ob_Offset,
                                                  kBlcIsoSlots);
        iqDocument->WriteFloatArrayToJsonIQExpand(obData + QStringLiteral("/isp_ob_preDgain"), preGain, kBlcIsoSlots);
        writeBlock(kV32 + QStringLiteral("/Blc1TuningPara"), record.Blc1, blc1);
    }
    // Success is reported only if save_iq_file returns true; the record and document have been
    // changed by then in either case.
    if (save_iq_file())
        send_debug_info(QStringLiteral("->INFO(BLC): Result saved successfully."));
}
