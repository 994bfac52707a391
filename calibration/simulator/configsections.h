#pragma once

// One writer per section of config.dat, each appending its section to the text
// from its record. The sections stand in the file in this order: PipeLine,
// BLC, DPCC, BAYERNR, LSC, 3A, MERGE, HDRTMO, VXDM, CCM, VXUVNR, VXGAMMA, YNR,
// GIC, MFNR, SHARP, EDGEFILTER, VXDEHAZE. Qt-free.
#include "configtext.h"
#include "simulatorrecords.h"

#include "calib/calibrecords.h"

namespace simconfig {

// The kPipelineRows rows as they are; an unfilled row reads `"" disable "" close close`.
void write_pipeline_section(ConfigText &out, const PipelineRow *rows);
// R, Gr, Gb, B.
void write_blc_section(ConfigText &out, const float blackLevel[4]);
void write_dpcc_section(ConfigText &out, const float iso[kCalibIsoCount]);
void write_lsc_section(ConfigText &out);
void write_3a_section(ConfigText &out);

// The noise and sharpening sections; the per-mode ones print the slice of one
// setting and sensor mode (indices checked by the caller).
void write_bayernr_section(ConfigText &out, const BayernrTuningRecord &record, int setting, int sensorMode);
void write_vxuvnr_section(ConfigText &out, const VxuvnrTuningRecord &record, int setting, int sensorMode);
void write_ynr_section(ConfigText &out, const YnrTuningRecord &record, int setting, int sensorMode);
void write_gic_section(ConfigText &out, const GicConfigData &gic);
void write_mfnr_section(ConfigText &out, const MfnrTuningRecord &record, int setting, int sensorMode);
void write_sharp_section(ConfigText &out, const SharpTuningRecord &record, int setting, int sensorMode);
void write_edgefilter_section(ConfigText &out, const EdgefilterTuningRecord &record, int setting, int sensorMode);

// HDR, demosaic, colour, gamma and dehaze.
void write_merge_section(ConfigText &out, const HdrModeRecord &mode, const HdrTuningRecord &hdr);
void write_hdrtmo_section(ConfigText &out, const HdrTuningRecord &hdr, int width, int height);
void write_vxdm_section(ConfigText &out, const DebayerCalibData &debayer);
void write_ccm_section(ConfigText &out, const CcmCalibData &ccm);
void write_vxgamma_section(ConfigText &out);
void write_vxdehaze_section(ConfigText &out, const DehazeTuningRecord &dehaze);

// The 17 values of one exposure curve of MERGE, at t = t0 + step * i:
// min(1023, nearest whole number to 1024 / (1 + exp(-k (t / 1023 - c / 256)))),
// in single precision.
void merge_curve(float t0, float step, float k, float c, int out[17]);

// sw_hdrtmo_hist_high: the 32-bit product width x height, x 0.01 / 16, cut toward zero.
int hdrtmo_hist_high(int width, int height);

} // namespace simconfig
