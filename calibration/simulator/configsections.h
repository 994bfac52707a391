#pragma once

// One writer per section of config.dat, each appending its section to the text
// from its record. The sections stand in the file in this order: PipeLine,
// BLC, DPCC, BAYERNR, LSC, 3A, MERGE, HDRTMO, VXDM, CCM, VXUVNR, VXGAMMA, YNR,
// GIC, MFNR, SHARP, EDGEFILTER, VXDEHAZE. Qt-free.
#include "configtext.h"

#include "calib/calibrecords.h"

namespace simconfig {

// The kPipelineRows rows as they are; an unfilled row reads `"" disable "" close close`.
void write_pipeline_section(ConfigText &out, const PipelineRow *rows);
// R, Gr, Gb, B.
void write_blc_section(ConfigText &out, const float blackLevel[4]);
void write_dpcc_section(ConfigText &out, const float iso[kCalibIsoCount]);
void write_lsc_section(ConfigText &out);
void write_3a_section(ConfigText &out);

} // namespace simconfig
