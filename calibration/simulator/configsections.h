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

} // namespace simconfig
