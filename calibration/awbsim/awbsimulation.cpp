/*
 * Turns a picked RAW or a board dump into AWB model results and shows them as a statistics table,
 * a white-point overlay and the values of the pixel under the mouse. A RAW is prepared in memory
 * (black level, lens shading, OTP gains) before the model of the active generation runs on it; a
 * dump goes straight to the V32 model. An accepted run passes through refreshResults, which fills
 * the table, redraws the overlay and sets trackingReady, the flag that lets mouse events read the
 * model's buffers. Edited table cells are recomputed from their texts alone, and Show Simulation
 * takes its white balance gains from the Statistics row. The record has to be set before a run,
 * because it fixes the light rows as well as the model's parameters.
 */
#include "awbsimulation.h"

#include "ui_awbsimulation.h"

#include "ccmcalibrator.h"
#include "choicedialogs.h"
#include "dialogccmselection.h"
#include "previewlabel.h"

#include "lscapply.h"
#include "bayerimage.h"
#include "capturefiles.h"
#include "rawreader.h"
#include "platform/atomic_save.h"
#include "prompts.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>

#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Upper bounds for the light counts found in the records; lightNames clamps to them so that a bad
// count can't index past the light arrays.
constexpr int kV21Lights = kAwbV21LightSources;
constexpr int kV32Lights = kAwbV32LightSources;

// A name that fills its whole slot has no terminating zero, so the length is bounded by
// kAwbNameSize instead of being left to a plain C-string conversion.
QString name_of(const char *slot)
{
    return QString::fromUtf8(slot, int(strnlen(slot, kAwbNameSize)));
}

QLineEdit *centred_edit(QWidget *parent, bool readOnly)
{
    auto *edit = new QLineEdit(parent);
    edit->setAlignment(Qt::AlignCenter);
    edit->setReadOnly(readOnly);
    return edit;
}

QLabel *centred_label(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QString text_of(const std::string &text)
{
    return QString::fromStdString(text);
}

// Takes the pointer by reference so that the member itself becomes null, which buildRows reads as
// "row not built yet". Deleting a widget also takes it out of its layout and its parent, and
// deleting null does nothing.
template <typename Widget> void drop(Widget *&cell)
{
    delete cell;
    cell = nullptr;
}

// Six significant digits without trailing zeros: 12.5 gives "12.5" and 3.0 gives "3".
QString general(double value)
{
    return QString::asprintf("%g", value);
}

} // namespace

AwbSimulation::AwbSimulation(int gen, QWidget *parent)
    : QWidget(parent), workDir(QDir::currentPath()), ui(new Ui_AwbSimulation), generation(gen)
{
    ui->setupUi(this);
    // Both models are initialised whatever the generation, so the destructor can free both without
    // asking which one ran.
    rawawb_model_init(&modelV21);
    rawawb_v32_model_init(&modelV32);
    // A zeroed record has a light count of 0, so lightNames returns an empty list until a real
    // record is set.
    std::memset(&awbCalibV21, 0, sizeof awbCalibV21);
    std::memset(&awbCalibV32, 0, sizeof awbCalibV32);
    std::memset(&blcCalibV32, 0, sizeof blcCalibV32);

    // The button ids are the mode numbers of paint_wp_map (0 normal, 1 big, 2 additional range);
    // slotUpdateWpResultMapping passes the checked id on unchanged, so the two must stay in step.
    wpModeGroup = new QButtonGroup(this);
    wpModeGroup->addButton(ui->rbtnNormal, 0);
    wpModeGroup->addButton(ui->rbtnBig, 1);
    wpModeGroup->addButton(ui->rbtnExtra, 2);
    ui->rbtnNormal->setChecked(true);

    initStatsHeaders();
    ui->btnGetOnlineImage->setEnabled(generation == 2 || generation == 4);

    // The widget listens to its own signals. Within one thread these connections are direct, so
    // the slot has finished when the emit returns and the plane pointers passed along are still
    // valid.
    connect(this, &AwbSimulation::signalUpdateTrackInfo, this, &AwbSimulation::slotUpdateTrackInfo);
    connect(this, &AwbSimulation::signalUpdateTrackInfoV32, this, &AwbSimulation::slotUpdateTrackInfoV32);
    connect(this, &AwbSimulation::signalUpdateWpResultMapping, this, &AwbSimulation::slotUpdateWpResultMapping);
    connect(ui->btnGetOnlineImage, &QPushButton::clicked, this, &AwbSimulation::get_online_image_on_clicked);
    connect(wpModeGroup, &QButtonGroup::idClicked, this,
            &AwbSimulation::WhitePointCtrl_on_clicked);
    connect(ui->checkExclude, &QCheckBox::clicked, this, &AwbSimulation::checkExclude_on_clicked);
    connect(ui->AWB_SIMULATION_IMG_2, &PreviewLabel::signalReleaseMouseRightButton, this,
            &AwbSimulation::slotAwbSimulationReleaseMouseRightButton);
    connect(ui->btnShowSimulation, &QPushButton::clicked, this, &AwbSimulation::btnShowSimulation_on_clicked);
}

AwbSimulation::~AwbSimulation()
{
    // Frees the struct of widget pointers, not the widgets; those are children of this object and
    // go with the QWidget base. The models are plain structs, so their buffers need the explicit
    // free calls.
    delete ui;
    rawawb_v32_model_free(&modelV32);
    rawawb_model_free(&modelV21);
}

// ------------------------------------------------------------------ inputs

void AwbSimulation::setRawOptions(int width, int height, int bits, int bayer)
{
    // Stored unchecked and read by later loads and runs; prepareRaw is the place that refuses a
    // width or height of 0 or less.
    rawWidth = width;
    rawHeight = height;
    rawBits = bits;
    rawBayer = bayer;
}

// The first version receives finished black levels here and keeps them for each later load,
// whereas V32 works them out per picture from its file name. Rows are rebuilt just when this
// record belongs to the active generation.
void AwbSimulation::setAwbParamV21(const AwbCalibDataV21 &calib, const int blackLevels[4])
{
    awbCalibV21 = calib;
    std::copy(blackLevels, blackLevels + 4, blcValues);
    if (isV21())
        buildRows(lightNames());
}

// The black level record is kept whole because the levels depend on the ISO of each picture and
// are computed in prepareRaw.
void AwbSimulation::setAwbParamV32(const AwbCalibDataV32 &calib, const BlcCalibData &blc)
{
    awbCalibV32 = calib;
    blcCalibV32 = blc;
    if (isV32())
        buildRows(lightNames());
}

// Both sector arrays must hold 16 entries. The tables are looked up by light name when a RAW is
// loaded, so new ones take effect at the next load.
void AwbSimulation::setLscParams(QMap<QString, LscGainTables> tables, const int sectorX[16], const int sectorY[16])
{
    lscTables = tables;
    std::copy(sectorX, sectorX + 16, lscSectorX);
    std::copy(sectorY, sectorY + 16, lscSectorY);
}

// Copying the map copies cv::Mat headers, which share their pixel data with the caller's matrices.
// The count is held to 0..kMaxGammaPoints, and entries past it are zero so that no points of an
// earlier, longer curve remain.
void AwbSimulation::setCcmAndGamma(QMap<QString, cv::Mat> matrices, const float *gamma, int count)
{
    ccmMatrices = matrices;
    gammaCount = std::min(std::max(count, 0), kMaxGammaPoints);
    std::fill(gammaCurve, gammaCurve + kMaxGammaPoints, 0.0f);
    if (gamma)
        std::copy(gamma, gamma + gammaCount, gammaCurve);
}

// There is no gain for Gb, whose plane apply_otp_gains leaves as it is. The values are used while
// a RAW is prepared, so a change needs a new load to show.
void AwbSimulation::setOtpAwbGain(bool enabled, float gainR, float gainGr, float gainB)
{
    otpEnabled = enabled;
    otpGainR = gainR;
    otpGainGr = gainGr;
    otpGainB = gainB;
}

// The position in this list is the light's index everywhere: table row, statistics entry,
// detection plane and overlay colour. The list is empty when neither model is active.
QStringList AwbSimulation::lightNames() const
{
    QStringList names;
    if (isV21()) {
        const int n = std::min<int>(awbCalibV21.lightSourceNum, kV21Lights);
        for (int i = 0; i < n; ++i)
            names << name_of(awbCalibV21.lightSourceName[i]);
    } else if (isV32()) {
        // The count is held to 0..kV32Lights: a stored -1 gives no names, and a count above the
        // limit gives kV32Lights names.
        const int n = std::min(std::max<int>(awbCalibV32.lightSourceNum, 0), kV32Lights);
        for (int i = 0; i < n; ++i)
            names << name_of(awbCalibV32.lightSource[i].name);
    }
    return names;
}

void AwbSimulation::sendDebugInfo(const QString &line)
{
    emit signalSendDebugInfo(line);
}

// Adapts the std::string log callback of the core functions to the widget's own log signal.
void AwbSimulation::logLine(const std::string &line)
{
    sendDebugInfo(text_of(line));
}

void AwbSimulation::blcForIso(const BlcCalibData &blc, const AwbCalibDataV32 &awb, float iso, int out[4])
{
    blc_for_iso(blc, awb, iso, out);
}

// ------------------------------------------------------------------ the two grids

void AwbSimulation::initStatsHeaders()
{
    // Grid row 0 holds the headers in both grids, so light i sits in row i + 1.
    QGridLayout *stats = ui->STATS_RESULT_GRID_LAYOUT;
    selectAllCheck = new QCheckBox(tr("All"), ui->STATS_RESULT_GROUP);
    selectAllCheck->setChecked(true);
    // clicked fires for user clicks and not for setChecked, so initialising the box starts no
    // redraw.
    connect(selectAllCheck, &QCheckBox::clicked, this, &AwbSimulation::stats_light_select_all_on_clicked);
    stats->addWidget(selectAllCheck, 0, 0);
    const char *statsHeaders[] = {"WP Number", "RGain", "BGain", "Normal prob", "Big prob"};
    for (int c = 0; c < 5; ++c)
        stats->addWidget(centred_label(tr(statsHeaders[c]), ui->STATS_RESULT_GROUP), 0, c + 1);
    const char *trackHeaders[] = {"Light", "U_Interp", "Th_Interp", "Distance"};
    for (int c = 0; c < 4; ++c)
        ui->YUV_RESULT_GRID_LAYOUT->addWidget(centred_label(tr(trackHeaders[c]), ui->groupBox_2), 0, c);
    // Until a record arrives the table has no light rows, only its Statistics row.
    placeStatisticsRow(1);
}

// Updates the rows in place instead of rebuilding them, so check marks and cell texts survive a
// new record. Entries below rowCount have all their widgets and entries from rowCount on are null;
// the other methods index by rowCount and rely on this. Going from 7 lights to 5, rows 0 to 4 are
// kept or renamed, the Statistics row moves to grid row 6, and rows 5 and 6 are deleted. Names
// beyond kMaxRows are dropped.
void AwbSimulation::buildRows(const QStringList &names)
{
    const int n = std::min<int>(names.size(), kMaxRows);
    QGridLayout *stats = ui->STATS_RESULT_GRID_LAYOUT;
    QGridLayout *track = ui->YUV_RESULT_GRID_LAYOUT;
    QWidget *statsParent = ui->STATS_RESULT_GROUP;
    QWidget *trackParent = ui->groupBox_2;
    for (int i = 0; i < n; ++i) {
        const QString &name = names[i];
        if (lightChecks[i]) {
            // An unchanged name means the track row is right too, since both rows are created and
            // renamed in the same pass.
            if (lightChecks[i]->text() == name)
                continue;
            // Only the text changes: the box keeps its check mark, and the cells keep the old
            // numbers until updateStatsTable writes new ones.
            lightChecks[i]->setText(name);
        } else {
            lightChecks[i] = new QCheckBox(name, statsParent);
            lightChecks[i]->setChecked(true);
            connect(lightChecks[i], &QCheckBox::clicked, this, &AwbSimulation::slotUpdateWpResultMapping);
            // Counts and shares can be edited to try other weights. A light's gains are measured
            // results and stay read-only; in the Statistics row it is the other way round.
            wpNumberEdits[i] = centred_edit(statsParent, false);
            rGainEdits[i] = centred_edit(statsParent, true);
            bGainEdits[i] = centred_edit(statsParent, true);
            normalProbEdits[i] = centred_edit(statsParent, false);
            bigProbEdits[i] = centred_edit(statsParent, false);
            // The handlers write cells back with setText, which doesn't emit editingFinished, so
            // an edit can't set off a chain of further edits. Any row's count leads to the same
            // recomputation, hence no row index.
            connect(wpNumberEdits[i], &QLineEdit::editingFinished, this, &AwbSimulation::stats_wp_number_on_edited);
            // The index is captured by value and stays right for the widget's whole life, because
            // rows are removed from the end and never shifted.
            connect(normalProbEdits[i], &QLineEdit::editingFinished, this,
                    [this, i] { stats_normal_prob_on_edited(i); });
            connect(bigProbEdits[i], &QLineEdit::editingFinished, this, [this, i] { stats_big_prob_on_edited(i); });
            stats->addWidget(lightChecks[i], i + 1, 0);
            stats->addWidget(wpNumberEdits[i], i + 1, 1);
            stats->addWidget(rGainEdits[i], i + 1, 2);
            stats->addWidget(bGainEdits[i], i + 1, 3);
            stats->addWidget(normalProbEdits[i], i + 1, 4);
            stats->addWidget(bigProbEdits[i], i + 1, 5);
        }
        if (trackLightLabels[i]) {
            if (trackLightLabels[i]->text() != name)
                trackLightLabels[i]->setText(name);
        } else {
            trackLightLabels[i] = centred_label(name, trackParent);
            uInterpEdits[i] = centred_edit(trackParent, true);
            thInterpEdits[i] = centred_edit(trackParent, true);
            distanceEdits[i] = centred_edit(trackParent, true);
            track->addWidget(trackLightLabels[i], i + 1, 0);
            track->addWidget(uInterpEdits[i], i + 1, 1);
            track->addWidget(thInterpEdits[i], i + 1, 2);
            track->addWidget(distanceEdits[i], i + 1, 3);
        }
    }

    // Placed while surplus rows still exist: when the list shrinks, the old light n shares grid
    // row n + 1 with the new Statistics row until the loop below deletes it.
    placeStatisticsRow(n + 1);

    // Rows of an earlier, longer record go.
    for (int i = n; i < rowCount; ++i) {
        drop(lightChecks[i]);
        drop(wpNumberEdits[i]);
        drop(rGainEdits[i]);
        drop(bGainEdits[i]);
        drop(normalProbEdits[i]);
        drop(bigProbEdits[i]);
        drop(trackLightLabels[i]);
        drop(uInterpEdits[i]);
        drop(thInterpEdits[i]);
        drop(distanceEdits[i]);
    }
    // Set last, because the loop above needs the old count to find the surplus rows. When the list
    // grows, that loop doesn't run.
    rowCount = n;
}

// The one Statistics row, new and empty, at grid row `row`.
void AwbSimulation::placeStatisticsRow(int row)
{
    // On the first call, from the constructor, these pointers are null and the drops do nothing.
    // Later calls lose the row's texts, so totals are blank until the next run.
    drop(statsLabel);
    drop(statsWpNumberEdit);
    drop(statsRGainEdit);
    drop(statsBGainEdit);
    drop(statsNormalProbEdit);
    drop(statsBigProbEdit);
    QWidget *parent = ui->STATS_RESULT_GROUP;
    QGridLayout *stats = ui->STATS_RESULT_GRID_LAYOUT;
    statsLabel = centred_label(tr("Statistics"), parent);
    statsWpNumberEdit = centred_edit(parent, true);
    // The total gains accept typing because Show Simulation reads them back as its white balance;
    // the other totals are derived from the light rows.
    statsRGainEdit = centred_edit(parent, false);
    statsBGainEdit = centred_edit(parent, false);
    statsNormalProbEdit = centred_edit(parent, true);
    statsBigProbEdit = centred_edit(parent, true);
    stats->addWidget(statsLabel, row, 0);
    stats->addWidget(statsWpNumberEdit, row, 1);
    stats->addWidget(statsRGainEdit, row, 2);
    stats->addWidget(statsBGainEdit, row, 3);
    stats->addWidget(statsNormalProbEdit, row, 4);
    stats->addWidget(statsBigProbEdit, row, 5);
}

void AwbSimulation::updateStatsTable()
{
    // Points to pairs of statistics, one pair per light: index 0 is the normal range, index 1 the
    // big range.
    const RawAwbLightStats(*stats)[2] = nullptr;
    if (isV21())
        stats = modelV21.results.lightStats;
    else if (isV32())
        stats = modelV32.results.lightStats;
    else
        return;
    const QStringList names = lightNames();
    // Cells exist for rowCount rows at most, so a longer name list must not drive the loop past
    // them.
    const int n = std::min<int>(names.size(), rowCount);
    const AwbStatsCells cells = stats_table_cells(stats, n);
    for (int i = 0; i < n; ++i) {
        const AwbStatsRow &row = cells.rows[size_t(i)];
        // slotUpdateWpResultMapping skips disabled boxes, so a light has to be enabled here to be
        // painted.
        lightChecks[i]->setEnabled(true);
        lightChecks[i]->setText(names[i]);
        trackLightLabels[i]->setText(names[i]);
        wpNumberEdits[i]->setText(text_of(row.wpNumber));
        rGainEdits[i]->setText(text_of(row.rGain));
        bGainEdits[i]->setText(text_of(row.bGain));
        normalProbEdits[i]->setText(text_of(row.normalProb));
        bigProbEdits[i]->setText(text_of(row.bigProb));
    }
    statsWpNumberEdit->setText(text_of(cells.totals.wpNumber));
    statsRGainEdit->setText(text_of(cells.totals.rGain));
    statsBGainEdit->setText(text_of(cells.totals.bGain));
    statsNormalProbEdit->setText(text_of(cells.totals.normalProb));
    statsBigProbEdit->setText(text_of(cells.totals.bigProb));
}

// The texts of the cells are the only store of user edits, so each handler reads the whole table
// back, recomputes it and writes out the columns that can have changed. The model's results stay
// untouched, and the next run overwrites the edits.
AwbStatsCells AwbSimulation::tableCells() const
{
    AwbStatsCells cells;
    for (int i = 0; i < rowCount; ++i) {
        AwbStatsRow row;
        row.wpNumber = wpNumberEdits[i]->text().toStdString();
        row.rGain = rGainEdits[i]->text().toStdString();
        row.bGain = bGainEdits[i]->text().toStdString();
        row.normalProb = normalProbEdits[i]->text().toStdString();
        row.bigProb = bigProbEdits[i]->text().toStdString();
        cells.rows.push_back(row);
    }
    cells.totals.wpNumber = statsWpNumberEdit->text().toStdString();
    cells.totals.rGain = statsRGainEdit->text().toStdString();
    cells.totals.bGain = statsBGainEdit->text().toStdString();
    cells.totals.normalProb = statsNormalProbEdit->text().toStdString();
    cells.totals.bigProb = statsBigProbEdit->text().toStdString();
    return cells;
}

// New counts change every share and all totals, so those are written back. The counts and gains of
// the lights are inputs here and keep their texts.
void AwbSimulation::stats_wp_number_on_edited()
{
    AwbStatsCells cells = tableCells();
    stats_wp_number_edited(&cells);
    for (int i = 0; i < rowCount; ++i) {
        normalProbEdits[i]->setText(text_of(cells.rows[size_t(i)].normalProb));
        bigProbEdits[i]->setText(text_of(cells.rows[size_t(i)].bigProb));
    }
    statsWpNumberEdit->setText(text_of(cells.totals.wpNumber));
    statsRGainEdit->setText(text_of(cells.totals.rGain));
    statsBGainEdit->setText(text_of(cells.totals.bGain));
    statsNormalProbEdit->setText(text_of(cells.totals.normalProb));
    statsBigProbEdit->setText(text_of(cells.totals.bigProb));
}

// Row k is the one just typed into. The Normal shares of all rows are written back, not just that
// one, together with the gain totals. A gain text holds the normal and the big value in one
// string, so the whole text is replaced although one range was edited.
void AwbSimulation::stats_normal_prob_on_edited(int k)
{
    AwbStatsCells cells = tableCells();
    stats_normal_prob_edited(&cells, k);
    for (int i = 0; i < rowCount; ++i)
        normalProbEdits[i]->setText(text_of(cells.rows[size_t(i)].normalProb));
    statsRGainEdit->setText(text_of(cells.totals.rGain));
    statsBGainEdit->setText(text_of(cells.totals.bGain));
    statsNormalProbEdit->setText(text_of(cells.totals.normalProb));
}

// Counterpart of the Normal handler: the Big shares and their total are rewritten, while the
// Normal columns stay as shown.
void AwbSimulation::stats_big_prob_on_edited(int k)
{
    AwbStatsCells cells = tableCells();
    stats_big_prob_edited(&cells, k);
    for (int i = 0; i < rowCount; ++i)
        bigProbEdits[i]->setText(text_of(cells.rows[size_t(i)].bigProb));
    statsRGainEdit->setText(text_of(cells.totals.rGain));
    statsBGainEdit->setText(text_of(cells.totals.bGain));
    statsBigProbEdit->setText(text_of(cells.totals.bigProb));
}

// ------------------------------------------------------------------ point track and map

// The pressed pixel's own values; the YUV texts come in each generation's form.
void AwbSimulation::showTrackPoint(int posX, int posY, uint8_t r, uint8_t g, uint8_t b, const QStringList &yuv, int x,
                                   int y, float rgain, float bgain)
{
    ui->TRACK_POINT_POS->setText(QStringLiteral("%1,%2").arg(posX).arg(posY));
    // A uint8_t is promoted to int here, so 65 shows as "65" and not as a character.
    ui->TRACK_POINT_RGB_R->setText(QString::number(r));
    ui->TRACK_POINT_RGB_G->setText(QString::number(g));
    ui->TRACK_POINT_RGB_B->setText(QString::number(b));
    // x and y are coordinates in the xy plane; the luma value is the first entry of yuv. A missing
    // entry would show as empty text, since value() returns a default string out of range.
    ui->TRACK_POINT_XY_X->setText(QString::number(x));
    ui->TRACK_POINT_XY_Y->setText(QString::number(y));
    ui->TRACK_POINT_YUV_Y->setText(yuv.value(0));
    ui->TRACK_POINT_YUV_U->setText(yuv.value(1));
    ui->TRACK_POINT_YUV_V->setText(yuv.value(2));
    ui->TRACK_POINT_RGAIN->setText(general(double(rgain)));
    ui->TRACK_POINT_BGAIN->setText(general(double(bgain)));
}

void AwbSimulation::slotUpdateTrackInfo(int posX, int posY, uint8_t r, uint8_t g, uint8_t b, uint8_t yuv_y, uint8_t u,
                                        uint8_t v, int x, int y, float rgain, float bgain,
                                        yuvDetectResult_t **yuvDetectRes)
{
    // The per-light values are read from the model itself, which knows how many planes its last
    // run filled (the planes pointer alone does not).
    Q_UNUSED(yuvDetectRes);
    showTrackPoint(posX, posY, r, g, b, {QString::number(yuv_y), QString::number(u), QString::number(v)}, x, y, rgain,
                   bgain);
    // The pixel's own values are shown before this test; just the per-light rows need the matching
    // model.
    if (!isV21())
        return;
    // The result can be shorter than the table, so rows without a value are cleared rather than
    // left with the numbers of an earlier pixel. With five rows after a run of three lights, rows
    // 3 and 4 go blank.
    const std::vector<yuvDetectResult_t> values = track_lights_v21(modelV21, posX, posY, rowCount);
    for (int j = 0; j < rowCount; ++j) {
        const bool known = j < int(values.size());
        uInterpEdits[j]->setText(known ? QString::number(values[size_t(j)].U_Interp) : QString());
        thInterpEdits[j]->setText(known ? QString::number(values[size_t(j)].Th_Interp) : QString());
        distanceEdits[j]->setText(known ? QString::number(values[size_t(j)].Distance) : QString());
    }
}

void AwbSimulation::slotUpdateTrackInfoV32(int posX, int posY, uint8_t r, uint8_t g, uint8_t b, float yuv_y, float u,
                                           float v, int x, int y, float rgain, float bgain,
                                           yuvDetectResult_t **yuvDetectRes)
{
    Q_UNUSED(yuvDetectRes);
    // These YUV values arrive already divided by 16 and may have a fraction, so they are printed
    // with general instead of as integers.
    showTrackPoint(posX, posY, r, g, b, {general(double(yuv_y)), general(double(u)), general(double(v))}, x, y, rgain,
                   bgain);
    if (!isV32())
        return;
    const std::vector<yuvDetectResult_t> values = track_lights_v32(modelV32, posX, posY, rowCount);
    for (int j = 0; j < rowCount; ++j) {
        const bool known = j < int(values.size());
        uInterpEdits[j]->setText(known ? QString::number(values[size_t(j)].U_Interp) : QString());
        // Threshold and distance are divided by 16 here, as track_point_v32 has already done for
        // the YUV values: a stored distance of 200 shows as 12.5. U_Interp is shown as stored.
        thInterpEdits[j]->setText(known ? general(values[size_t(j)].Th_Interp / 16.0) : QString());
        distanceEdits[j]->setText(known ? general(values[size_t(j)].Distance / 16.0) : QString());
    }
}

// Redraws the overlay from the last run's planes without running the model, so check boxes and
// range buttons respond at once. The row index serves as light index, and the loop yields the
// ascending order that paint_wp_map expects.
void AwbSimulation::slotUpdateWpResultMapping()
{
    cv::Mat map;
    std::vector<int> lights;
    for (int i = 0; i < rowCount; ++i)
        if (lightChecks[i] && lightChecks[i]->isEnabled() && lightChecks[i]->isChecked())
            lights.push_back(i);
    // checkedId is -1 when no button is checked; that counts as mode 0, the normal range.
    const int mode = std::max(wpModeGroup->checkedId(), 0);
    const bool exclude = ui->checkExclude->isChecked();
    if (isV21()) {
        // A deep copy is needed because assigning a cv::Mat shares its pixels: painting would then
        // stay in the preview, pile up with each redraw and falsify the RGB values of the point
        // track.
        map = modelV21.previewImage.clone();
        paint_wp_map(&map, modelV21.wpPlanes, lights, mode, exclude);
    } else if (isV32()) {
        map = modelV32.previewImage.clone();
        paint_wp_map(&map, modelV32.wpPlanes, lights, mode, exclude);
    }
    // Before the first run the preview is empty, and a null pixmap clears the label.
    ui->AWB_SIMULATION_IMG->setPixmap(map.empty() ? QPixmap() : QPixmap::fromImage(mat_to_qimage(map)));
}

// ------------------------------------------------------------------ Show Simulation

void AwbSimulation::btnShowSimulation_on_clicked()
{
    // The input is brought to 16-bit RGB first. A RAW is used as prepareRaw left it, with black
    // level, shading and OTP already applied, so none of these may be applied again here.
    cv::Mat input;
    if (imageKind == kAwbSimKindRaw || imageKind == kAwbSimKindVxraw) {
        if (rawImage.empty() || !demosaic_to_rgb(rawImage, input, rawBayer))
            return;
    } else if (imageKind == kAwbSimKindDat || imageKind == kAwbSimKindDat2) {
        if (dumpImage.empty())
            return;
        // The detour through 8 bits rounds and saturates: 1004 / 16 = 62.75 becomes 63 and then
        // 16128, while 4095 / 16 = 255.94 rounds to 256, is held at 255 and becomes 65280.
        cv::Mat eight;
        dumpImage.convertTo(eight, CV_8U, 1.0 / 16.0);
        eight.convertTo(input, CV_16U, 256.0);
    } else {
        return;
    }

    // Identity remains in force when the choice is cancelled, so the picture is then shown without
    // a colour matrix.
    cv::Mat ccm = cv::Mat::eye(3, 3, CV_32F);
    if (ccmMatrices.contains(lightName)) {
        ccm = ccmMatrices.value(lightName);
        sendDebugInfo(QStringLiteral("->INFO(AWB):  Use CCM : ") + lightName);
    } else {
        // The dialog returns a position in this list, so the same list must be used for the lookup
        // afterwards. The dialog has no parent and is deleted by hand, after its index has been
        // read.
        const QStringList keys = ccmMatrices.keys();
        auto *dialog = new DialogCcmSelection(keys, lightName, nullptr);
        const bool accepted = prompts::runDialog(dialog) == QDialog::Accepted;
        const int index = accepted ? dialog->selectedIndex() : -1;
        delete dialog;
        if (index < 0 || index >= keys.size()) {
            sendDebugInfo(QStringLiteral("->WARNING(AWB): ") + lightName + QStringLiteral(" CCM bypass."));
        } else {
            ccm = ccmMatrices.value(keys[index]);
            sendDebugInfo(QStringLiteral("->INFO(AWB): ") + lightName + QStringLiteral(" use ") + keys[index] +
                          QStringLiteral(" CCM parameter."));
        }
    }
    // The at<float> reads below need a 3x3 CV_32F matrix. Converting from another type allocates a
    // new buffer, so the matrix stored in ccmMatrices keeps its type and values.
    if (ccm.rows != 3 || ccm.cols != 3)
        ccm = cv::Mat::eye(3, 3, CV_32F);
    else
        ccm.convertTo(ccm, CV_32F);
    sendDebugInfo(QString::asprintf("->INFO(AWB): ccmMatrix:%.4f,%.4f ,%.4f", double(ccm.at<float>(0, 0)),
                                    double(ccm.at<float>(0, 1)), double(ccm.at<float>(0, 2))));

    CcmCalibrator calibrator;
    calibrator.init(gammaCurve, gammaCount, false, 1.0f);
    // Gains in the order R, G, B with green fixed at 1. From a cell "1.85, 1.92" the part after
    // the last comma is taken, so the big-range gain 1.92 applies; a typed single number is taken
    // whole, and text that is no number gives 0.
    calibrator.wbGains = (cv::Mat_<float>(1, 3) << stats_gain_of_cell(statsRGainEdit->text().toStdString()), 1.0f,
                          stats_gain_of_cell(statsBGainEdit->text().toStdString()));
    const cv::Mat corrected = calibrator.applyWbAndCcm(input, ccm);
    // Back to 8 bits: 65535 / 256 = 255.996 rounds to 256 and saturates at 255. resultImage is
    // also what Save writes.
    corrected.convertTo(resultImage, CV_8U, 1.0 / 256.0);
    // The red-blue swap works in place, so the display gets its own copy; resultImage keeps its
    // channel order, which cv::imencode reads as B, G, R when saving.
    cv::Mat shown = resultImage.clone();
    swap_red_blue(&shown);
    ui->AWB_SIMULATION_IMG_2->setPixmap(QPixmap::fromImage(mat_to_qimage(shown)));
    ui->tabWidget->setCurrentIndex(1);
    calibrator.release();
}

// ------------------------------------------------------------------ loading and runs

bool AwbSimulation::runAccepted(const AwbSimRun &run)
{
    // Two outcomes are rejected: the model was never reached, or it refused the statistics window.
    // Any other status passes, and the caller then goes on to refreshResults, where trackingReady
    // is set.
    if (!run.ran || run.status == kRawAwbWindowRefused) {
        // Nothing the model left may be inspected: its buffers were cleared.
        trackingReady = false;
        return false;
    }
    return true;
}

// Picks a file and runs the model on it at once. A V32 dump takes the loadBoardDump branch and
// leaves early; everything else goes through prepareRaw and a RAW run. Cancelling the dialog
// changes nothing but the log.
void AwbSimulation::load_image_on_clicked()
{
    const bool v32 = isV32();
    if (!v32 && !isV21())
        return;
    const QString filter = v32 ? QStringLiteral("raw(*.raw);;vxraw(*.vxraw);;rgb(*.dat);;rgb(*.dat2)")
                               : QStringLiteral("raw(*.raw);;vxraw(*.vxraw)");
    const QString path =
        prompts::openFileName(this, tr("Pick raw or VXraw picture"), dir_or_dot(workDir), filter);
    if (path.isEmpty()) {
        sendDebugInfo(v32 ? QStringLiteral("->ERROR: No load image.") : QStringLiteral("->ERROR: No load raw image."));
        return;
    }
    // "/data/shots/a.raw" gives "/data/shots" as the next start folder. Without a slash the folder
    // becomes empty, which is why dir_or_dot wraps it when the dialog opens.
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    workDir = slash < 0 ? QString() : path.left(slash);

    if (v32) {
        const int kind = awbsim_kind_of_path(path.toStdString());
        if (kind == kAwbSimKindNone) {
            sendDebugInfo(QStringLiteral("->ERROR(AWB): Can not load raw ") + path);
            return;
        }
        // Set before the file is read: an unreadable file leaves its kind together with an empty
        // image, and Show Simulation stops at that.
        imageKind = kind;
        if (kind == kAwbSimKindDat || kind == kAwbSimKindDat2) {
            // Generation 2 reads picked dumps by its own geometry rule, the other V32 generations
            // by the full one.
            if (loadBoardDump(path, kind, generation == 2 ? AwbDumpRule::Generation2 : AwbDumpRule::Full))
                refreshResults();
            return;
        }
    }
    if (!prepareRaw(path))
        return;

    // Capturing this is enough because the run is synchronous and the callback doesn't outlive
    // this method.
    const AwbSimLog log = [this](const std::string &line) { logLine(line); };
    const AwbSimRun run =
        v32 ? awbsim_run_raw_v32(&modelV32, awbCalibV32, rawImage, rawWidth, rawHeight, rawBayer, log)
            : awbsim_run_raw_v21(&modelV21, awbCalibV21, rawImage, rawWidth, rawHeight, rawBayer, log);
    if (runAccepted(run))
        refreshResults();
}

// Steps of a RAW load up to the model run: read, light name and black level, lens shading, OTP.
// A step that ends the load releases the RAW, so nothing runs on a half-prepared picture.
bool AwbSimulation::prepareRaw(const QString &path)
{
    const bool v32 = isV32();
    rawImage.release();
    // The size is tested before create, and a bad one ends in the same error line as an unreadable
    // file.
    bool read = rawWidth > 0 && rawHeight > 0;
    if (read) {
        // Rows come first in create, then columns. A freshly created matrix has no gaps between
        // its rows, so the reader can fill it as one block of width times height pixels.
        rawImage.create(rawHeight, rawWidth, CV_16UC1);
        read = read_raw_file(path, rawImage.ptr<uint16_t>(), rawWidth, rawHeight, rawBits);
    }
    if (!read) {
        rawImage.release();
        sendDebugInfo(QStringLiteral("->ERROR(AWB): Can not load raw ") + path);
        return false;
    }
    if (v32)
        sendDebugInfo(QStringLiteral("->INFO(AWB): Raw Image loaded successfully."));

    const QStringList folders = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QString fileName = folders.isEmpty() ? QString() : folders.last();
    sendDebugInfo(QStringLiteral("->INFO(AWB): Load ") + fileName + QStringLiteral(" successfully."));
    // The file name supplies the light name that selects the shading tables and the colour matrix,
    // and for V32 "vxisp" names the ISO as well.
    const AwbSimNameInfo info = awbsim_name_info(path.toStdString(), v32);
    lightName = text_of(info.lightName);
    if (v32) {
        // Cleared first so that a name that can't be parsed doesn't leave the previous picture's
        // levels behind.
        std::fill(blcValues, blcValues + 4, 0);
        if (info.vxisp) {
            if (info.parseError) {
                sendDebugInfo(QStringLiteral("->ERROR(AWB): filename parsing error"));
                rawImage.release();
                return false;
            }
            blcForIso(blcCalibV32, awbCalibV32, info.iso, blcValues);
        } else {
            // Names without an ISO use the first ISO entry. Levels are 12-bit values times 16:
            // Blc0 60 plus Blc1 4.7 is truncated to 64, stored as 1024, and logged as 64 again.
            blc_first_iso(blcCalibV32, blcValues);
        }
    } else {
        // V32 loads set the kind before calling this; in the first version .raw and .vxraw share
        // one kind, set once the file has been read.
        imageKind = kAwbSimKindRaw;
    }

    logLine(blc_log_line(blcValues));
    // Must come before the shading and OTP gains: these multiply, and a black level that has been
    // multiplied by a varying gain can no longer be removed by subtracting a constant.
    subtract_black_level(rawImage, rawImage, blcValues, rawWidth, rawHeight, rawBayer);

    // Shading is skipped for the record's bypass flag or when there are no tables at all; in the
    // second case no dialog appears.
    bool shading = v32 ? !awbCalibV32.lscBypassEnable : !awbCalibV21.lscBypassEnable;
    if (v32 && awbCalibV32.lscBypassEnable)
        sendDebugInfo(QStringLiteral("->INFO(AWB): LSC bypass."));
    if (shading && !lscTables.isEmpty()) {
        QString key;
        if (lscTables.contains(lightName)) {
            key = lightName;
            sendDebugInfo(QStringLiteral("->INFO(AWB):  Use LSC : ") + lightName);
        } else {
            const QStringList keys = lscTables.keys();
            // Asked when no table bears the picture's light name. As with the colour matrix, the
            // index refers to keys and is read before the dialog is deleted; cancelling leaves key
            // empty and the RAW unshaded.
            auto *dialog = new DialogLscSelection(keys, lightName, nullptr);
            const bool accepted = prompts::runDialog(dialog) == QDialog::Accepted;
            const int index = accepted ? dialog->selected_index() : -1;
            delete dialog;
            if (index < 0 || index >= keys.size()) {
                sendDebugInfo(QStringLiteral("->WARNING(AWB): ") + lightName + QStringLiteral(" LSC bypass."));
            } else {
                key = keys[index];
                sendDebugInfo(QStringLiteral("->INFO(AWB): ") + lightName + QStringLiteral(" use ") + key +
                              QStringLiteral(" LSC parameter."));
            }
        }
        if (!key.isEmpty()) {
            // The key was taken from this map, so operator[] finds the entry and doesn't insert an
            // empty one.
            const LscGainTables &tables = lscTables[key];
            if (!apply_lsc_tables_to_raw(rawImage, rawImage, tables, lscSectorX, lscSectorY, rawWidth, rawHeight,
                                         rawBayer, rawBits)) {
                sendDebugInfo(QStringLiteral("->ERROR(AWB): ") + lightName +
                              QStringLiteral(" LSC tables do not fit the RAW."));
                rawImage.release();
                return false;
            }
            // The order of the names is the order of the tables. The first four gains of each are
            // logged, after the tables have been applied, so the log shows what was really used.
            const char *channels[4] = {"R", "Gr", "Gb", "B"};
            for (int c = 0; c < 4; ++c) {
                const cv::Mat &table = tables[c];
                sendDebugInfo(QString::asprintf("->INFO(AWB): %s:%d ,%d ,%d ,%d", channels[c],
                                                int(table.at<uint16_t>(0, 0)), int(table.at<uint16_t>(0, 1)),
                                                int(table.at<uint16_t>(0, 2)), int(table.at<uint16_t>(0, 3))));
            }
        }
    }

    // The gains differ per colour, so the mosaic is split into its four planes, multiplied and
    // joined again. If the split fails, the RAW goes on without these gains.
    if (otpEnabled) {
        cv::Mat planes[4];
        if (split_bayer_planes(rawImage, planes, rawWidth, rawHeight, rawBayer)) {
            apply_otp_gains(planes, otpGainR, otpGainGr, otpGainB);
            join_bayer_planes(planes, rawImage, rawWidth, rawHeight, rawBayer);
        }
    }
    return true;
}

bool AwbSimulation::loadBoardDump(const QString &path, int kind, AwbDumpRule rule)
{
    // Reads the dump and runs the V32 model in one call. rawImage and lightName keep what the last
    // RAW load left, since a dump replaces neither.
    const AwbSimLog log = [this](const std::string &line) { logLine(line); };
    const AwbSimRun run = awbsim_load_board_dump(&modelV32, awbCalibV32, path.toStdString(), kind, rule, rawWidth,
                                                 rawHeight, rawBayer, &dumpImage, log);
    return runAccepted(run);
}

void AwbSimulation::refreshResults()
{
    // Has to come first: isEnabled is false for a check box inside a disabled group, so the redraw
    // below would otherwise find no lights to paint.
    ui->STATS_RESULT_GROUP->setEnabled(true);
    updateStatsTable();
    emit signalUpdateWpResultMapping();
    // Set after the table and the overlay are up to date, and from here on the mouse may read the
    // model's planes.
    trackingReady = true;
}

// Runs the model again on the picture in memory with the current record, so new AWB parameters
// take effect without reloading. Black level, shading and OTP are already part of rawImage;
// changes to those need a new load.
void AwbSimulation::run_simulator_on_clicked()
{
    if (imageKind == kAwbSimKindNone)
        return;
    // Just generation 2 runs again on a dump in memory; in the other cases the RAW is the input,
    // and an empty image ends the click here.
    const bool dumpRun = generation == 2 && (imageKind == kAwbSimKindDat || imageKind == kAwbSimKindDat2);
    const cv::Mat &image = dumpRun ? dumpImage : rawImage;
    if (!(isV21() || isV32()) || image.empty())
        return;
    // Switched off before the run replaces the buffers; it stays off when the run is refused.
    trackingReady = false;
    const AwbSimLog log = [this](const std::string &line) { logLine(line); };
    AwbSimRun run;
    if (isV21())
        run = awbsim_run_raw_v21(&modelV21, awbCalibV21, rawImage, rawWidth, rawHeight, rawBayer, log);
    else if (dumpRun)
        run = awbsim_run_dump_v32(&modelV32, awbCalibV32, dumpImage, log);
    else
        run = awbsim_run_raw_v32(&modelV32, awbCalibV32, rawImage, rawWidth, rawHeight, rawBayer, log);
    if (!runAccepted(run))
        return;
    const cv::Mat &preview = isV21() ? modelV21.previewImage : modelV32.previewImage;
    // The plain preview goes up first, then refreshResults puts the overlay for the checked lights
    // in its place.
    ui->AWB_SIMULATION_IMG->setPixmap(QPixmap::fromImage(mat_to_qimage(preview)));
    refreshResults();
    ui->tabWidget->setCurrentIndex(0);
}

// ------------------------------------------------------------------ online image

void AwbSimulation::get_online_image_on_clicked()
{
    // This only asks for the image; the finished file comes in through slotOpenAWBOnlineImage.
    emit signalGetAWBOnlineImage();
}

void AwbSimulation::slotOpenAWBOnlineImage(QString filepath)
{
    // The first-version model has no dump path: its table and picture would show another model.
    if (!isV32()) {
        sendDebugInfo(QStringLiteral("->WARNING(AWB): online images need a V32 platform."));
        return;
    }
    // The name is the board's, stored in the working folder: it is opened as given (relative to
    // the process's folder), never against workDir, which follows the last picked file.
    const int kind = awbsim_kind_of_path(filepath.toStdString());
    // A RAW is turned away here before imageKind changes, so the picture loaded earlier stays
    // usable.
    if (kind != kAwbSimKindDat && kind != kAwbSimKindDat2) {
        sendDebugInfo(QStringLiteral("->ERROR(AWB): Can not load rgb ") + filepath);
        return;
    }
    imageKind = kind;
    // Online images use the full rule in every V32 generation, unlike picked files, for which
    // generation 2 has its own.
    if (!loadBoardDump(filepath, kind, AwbDumpRule::Full))
        return;
    refreshResults();
}

// ------------------------------------------------------------------ display controls

void AwbSimulation::WhitePointCtrl_on_clicked(int id)
{
    // The id isn't needed because the redraw reads the checked button from the group itself.
    Q_UNUSED(id);
    emit signalUpdateWpResultMapping();
}

void AwbSimulation::checkExclude_on_clicked()
{
    emit signalUpdateWpResultMapping();
}

// setChecked doesn't emit clicked, so the light boxes start no redraw of their own and one emit at
// the end covers them all.
void AwbSimulation::stats_light_select_all_on_clicked()
{
    const bool on = selectAllCheck->isChecked();
    for (int i = 0; i < rowCount; ++i)
        lightChecks[i]->setChecked(on);
    emit signalUpdateWpResultMapping();
}

// ------------------------------------------------------------------ save

QMenu *AwbSimulation::makePreviewMenu()
{
    auto *menu = new QMenu(this);
    QAction *save = menu->addAction(tr("Save"));
    connect(save, &QAction::triggered, this, &AwbSimulation::slotAwbSimulationSaveCurrentPreview);
    return menu;
}

void AwbSimulation::slotAwbSimulationReleaseMouseRightButton(QPoint point)
{
    // The menu is a child of this widget, but deleting it here keeps menus from piling up with
    // each right click. exec blocks until the menu closes, so the menu outlives the chosen action;
    // it reads the point as global screen coordinates.
    std::unique_ptr<QMenu> menu(makePreviewMenu());
    menu->exec(point);
}

void AwbSimulation::slotAwbSimulationSaveCurrentPreview()
{
    // Saves the result of Show Simulation, not the white-point overlay. Without such a result
    // nothing is written, and the log reports the save as failed.
    const QString path = prompts::saveFileName(this, tr("Save As"), workDir, tr("Image Files (*.png)"));
    if (path.isEmpty())
        return;
    const QString name = QFileInfo(path).fileName();
    bool saved = false;
    if (!resultImage.empty()) {
        std::vector<uchar> bytes;
        try {
            // "shot.png" gives ".png", from which imencode picks the codec; a name without a
            // suffix gives just ".".
            const std::string extension = "." + QFileInfo(path).suffix().toStdString();
            saved = cv::imencode(extension, resultImage, bytes);
        } catch (const cv::Exception &) {
            saved = false; // no codec for the name
        }
        std::string error;
        // The picture is encoded in memory first, so a failed encoding never reaches the disk; the
        // && skips the write in that case.
        saved = saved && iq_platform::save_file(path.toStdString(), bytes.data(), bytes.size(), &error);
    }
    sendDebugInfo(saved ? QStringLiteral("->INFO(AWB): ") + name + QStringLiteral(" saved successfully.")
                        : QStringLiteral("->ERROR(AWB): ") + name + QStringLiteral(" save failed."));
}

// ------------------------------------------------------------------ pixel inspection

void AwbSimulation::mousePressEvent(QMouseEvent *event)
{
    // A press is handled like a move, so a plain click shows the pixel without any dragging.
    if (event->button() == Qt::LeftButton)
        mouseMoveEvent(event);
}

void AwbSimulation::mouseMoveEvent(QMouseEvent *event)
{
    // Without an accepted run the planes may have been cleared, so nothing is read from the model
    // before this flag is set.
    if (!trackingReady || !(isV21() || isV32()))
        return;
    QLabel *label = ui->AWB_SIMULATION_IMG;
    // The event's own position refers to this widget, so the point goes through screen coordinates
    // into those of the label.
    const QPoint point = label->mapFromGlobal(event->globalPos());
    const cv::Mat &preview = isV21() ? modelV21.previewImage : modelV32.previewImage;
    int ix = 0, iy = 0;
    // The label stretches the preview over its whole area, so the point is scaled to a preview
    // pixel; points outside the label or an empty preview end here.
    if (!preview_pixel_at(point.x(), point.y(), label->width(), label->height(), preview.cols, preview.rows, &ix, &iy))
        return;
    if (isV21()) {
        const AwbTrackPoint t = track_point_v21(modelV21, ix, iy);
        // The first version's values are on the 8-bit scale, so the conversion to uint8_t just
        // drops the fraction.
        const uint8_t u = uint8_t(t.u), v = uint8_t(t.v);
        emit signalUpdateTrackInfo(ix, iy, t.r, t.g, t.b, uint8_t(t.y), u, v, t.x, t.xyY, t.rGain, t.bGain,
                                   modelV21.yuvDetectPlanes);
        emit signalAwbMappingPos(u, v, t.x, t.xyY);
    } else {
        const AwbTrackPoint t = track_point_v32(modelV32, ix, iy);
        emit signalUpdateTrackInfoV32(ix, iy, t.r, t.g, t.b, t.y, t.u, t.v, t.x, t.xyY, t.rGain, t.bGain,
                                      modelV32.yuvDetectPlanes);
        // Sends the chroma and xy position separately, for plots outside this widget; V32 keeps
        // the fractions that the first version drops.
        emit signalAwbMappingPosV32(t.u, t.v, t.x, t.xyY);
    }
}
