#pragma once
// AWB statistics parameters: section STAT3A_AWB into the header's AWB block and
// the two run switches of the frame's white balance. The section is read once
// per input into a Stat3aAwbPage; every frame applies it (range checks with
// their messages, window limits, the CCM light table).

#include <cstdint>

#include "param_reader.h"
#include "pipesim/isp_image.h"
#include "pipesim/params/ccm.h"

namespace pipesim {

struct Stat3aAwbSwitches {
  int32_t awbOn;        // stat3a_awb_on
  int32_t perExposure;  // stat3a_per_frame
};

// The section as read; `present` is 0 when frameChoose is missing.
struct Stat3aAwbPage {
  int32_t present;
  int32_t frameChoose;
  int32_t loopNumPerFrame;
  int32_t enable;
  AwbParamBlock block;  // downScaleMode, blckMeasureMode and the window unchecked
};

// Reads the section; lights beyond the page's count are not read.
void read_stat3a_awb_page(ParamDoc* doc, Stat3aAwbPage* page);
// Writes the block (lights beyond the count keep their values), the header's
// frame choice, loop count and log switch, and the switches. Nothing when the
// section has no frameChoose.
void apply_stat3a_awb_page(const Stat3aAwbPage* page, const CcmTuning* ccm, ImageHeaderCommon* image,
                           Stat3aAwbSwitches* switches);
// Both, as one per-frame step. Returns 1.
int read_stat3a_awb_params(ParamDoc* doc, const CcmTuning* ccm, ImageHeaderCommon* image,
                           Stat3aAwbSwitches* switches);

}  // namespace pipesim
