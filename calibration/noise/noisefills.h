#pragma once
// The GIC & Bayer NR page's record fills: the results of a calibration into the records the IQ
// file's readers gave. A record that already holds a table (its first ISO not 0) gets only the
// slots of the calibrated ISOs (extended by the ISP gain's doublings); an empty one is filled in
// all 13 slots, each slot taking the nearest calibrated ISO at or above it (the cores' slot walk).

#include "bnrrun.h"

#include "iqmodel/calib/calibrecords.h"

#include <QList>
#include <QVector>

#include <vector>

struct BnrFillInput
{
    std::vector<int> isos;         // the calibrated ISOs, ascending
    int isoTable[kBnrSlots] = {};  // the page's ISO of every slot
    int extendSteps = 0;           // the ISP gain steps
    const BnrCalibrationResults *results = nullptr;
};

// False, the record unchanged, when there are no ISOs.
bool fill_bayernr_calib(BayernrCalibData &record, const BnrFillInput &input);
bool fill_bayertnr_calib(BayertnrCalibData &record, const BnrFillInput &input);
// Platform 2: Blc_Ref entry i = BLC0's ISO i and, per channel, BLC0's value when enabled (else 0)
// minus the OB offset when the OB block is enabled.
void fill_blc_ref(BayertnrCalibData &record, const BlcCalibData &blc);
// The GIC noise pairs (noiseCurve_0, noiseCurve_1) by slot; an empty fill copies every tuning
// array's entry 0 into all 13 entries. False, the record unchanged, when there are no ISOs.
bool fill_gic_calib(GicCalibData &record, const std::vector<int> &isos, const int *isoTable, int extendSteps,
                    const double noise[kBnrSlots][2]);
// Every calibrated slot's block into its entry; the others keep what the IQ held.
void fill_bayertnr_v30_calib(BayertnrV30CalibData &record, const BnrCalibrationResults &results);

// The ISP gain spin boxes' snapping: a value above the last one goes to the smallest of 1, 2, 4 ..
// 128 above it (or within 0.0001), one below to the largest below it; -1 when nothing changes.
int snap_isp_gain(double typed, int last);
// The ISO list followed by `steps` doublings of its last ISO.
QList<int> extended_iso_list(const QVector<int> &isos, int steps);
