/*
 * Takes one frame through the white-balance statistics step: it picks an exposure, checks the
 * input, measures the plane, lets the decision step use the result and copies the plane to the
 * output. processing is the way in and leaves the gain and exposure time of the chosen frame on
 * the module object before it calls stat3a_run. The refused and the measured path both end by
 * copying gains and damping from para into the header.
 */
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "pipesim/console.h"
#include "pipesim/dispatch.h"
#include "pipesim/frame_helpers.h"
#include "pipesim/raw/stat3a_awb/stat3a_awb.h"

namespace pipesim {

namespace {

int32_t hdr_merge_mode(const IspImage* in) { return in->regs ? in->regs->hdr.sw_hdrmge_mode : 0; }

void hand_back_results(vxisp_stat_3A_awb* m) {
  std::memcpy(m->hdr.awbGains, m->para.wbGain, sizeof m->hdr.awbGains);
  m->hdr.awbDamp = m->para.df;
}

// The input goes on unchanged, the results are the previous decision's.
int refuse(vxisp_stat_3A_awb* m, IspImage* in, IspImage* out, int result) {
  pass_image_through(*in, *out);
  hand_back_results(m);
  module_leave(m, out);
  return result;
}

uint32_t exposure_us(float seconds) {
  const double us = static_cast<double>(seconds * 1000.0f * 1000.0f) + 0.5;
  // The negated comparison also catches NaN, and the upper bound keeps the cast inside 32 bits.
  // 0.01 s gives 10000, while 0 s falls back to 1000.
  if (!(us >= 1.0) || us >= 4294967296.0) return 1000;  // 0, negative or not a number
  return static_cast<uint32_t>(us);
}

}  // namespace

void vxisp_stat_3A_awb::stat3a_FreeLists(RawAwbPara* para) {
  for (LvNode* n = para->LvHistory; n;) {
    LvNode* next = n->next;
    std::free(n);
    n = next;
  }
  for (GainNode* n = para->GainHistory; n;) {
    GainNode* next = n->next;
    std::free(n);
    n = next;
  }
  // Null heads make a second release harmless, and stat3a_run takes an empty GainHistory as the
  // sign to build the lists again.
  para->LvHistory = nullptr;
  para->GainHistory = nullptr;
}

int stat3a_run(vxisp_stat_3A_awb* m, const uint16_t* plane, uint16_t* outPlane) {
  RawAwbPara* p = &m->para;
  const int W = m->hdr.width, H = m->hdr.height, B = m->hdr.bitDepth;
  // A run after the lists were released sets the object up again.
  if (m->pass_count == 0 || !p->GainHistory) {
    vxisp_stat_3A_awb::stat3a_CreateList_stat3a(m);
  } else {
    stat3a_update(m, p);
  }
  // The measurement adds to these sums, so they must start at zero for each run.
  std::memset(&m->stats, 0, sizeof m->stats);
  stat3a_reset_decision(p);
  const AwbParamBlock& flags = m->hdr.awbParams;
  if (flags.VERIFY_MODE == 1) stat3a_dumpConfigC(m);

  AwbMeasureFiles files;
  files.verify = flags.VERIFY_MODE;
  files.saveRgb = flags.SAVE_RGB_FLAG;
  files.saveYuv = flags.SAVE_YUV_FLAG;
  files.saveWhitePoints = m->hdr.awbLog;
  files.passCount = m->pass_count;
  files.outputFolder = m->hdr.runInfo.outputFolder;
  files.inputFileName = m->hdr.runInfo.fileName;
  AwbBlockImages blocks;
  const int r = stat3a_measure(plane, W, H, B, m->work.ds_rate, *p, &m->stats, files, &blocks);
  if (r == 0) stat3a_Decide(m, blocks, B);
  blocks.release();
  // The flags lie in the memory that release has just freed, so the pointer is dropped here, after
  // the decision step has run.
  m->stats.mw_flags = nullptr;
  if (r != 0) sim_log(TR_ERROR, "STAT3A_AWB:Fail to run STAT3A_AWB! %d\n", r);

  if (outPlane != plane && W > 0 && H > 0) {
    std::memmove(outPlane, plane, static_cast<size_t>(W) * static_cast<size_t>(H) * sizeof(uint16_t));
  }
  hand_back_results(m);
  return r;
}

int vxisp_stat_3A_awb::processing(void* object, IspImage* in, IspImage* out) {
  auto* m = static_cast<vxisp_stat_3A_awb*>(object);
  module_enter(m, in, out);
  const ImageHeaderCommon& h = m->hdr;
  m->chosen_frame = h.awbChosenFrame;
  if ((hdr_merge_mode(in) == 0 && h.awbChosenFrame >= 1) || h.frameCount == 1) {
    console_printf("choose frame %d to do stat_3A_awb ,while hdrmgd_mode is 0\n", 0);
    m->chosen_frame = 0;
  }
  if (m->chosen_frame < 0 || m->chosen_frame >= h.frameCount || m->chosen_frame > 2) {
    console_printf("STAT3A_AWB: frame %d is not an exposure of this input\n", m->chosen_frame);
    return refuse(m, in, out, 1);
  }
  if (in->formatCode != 1 && in->formatCode != 3) return refuse(m, in, out, 8);
  // Format 1 keeps each exposure in its own slot; format 3 is read from slot 0 whatever frame was
  // chosen.
  const int slot = in->formatCode == 1 ? m->chosen_frame : 0;
  // Rounds to a gain with 10 fraction bits: 1.5 becomes 1536. NaN, negative or too large values
  // end as 0.
  const double gain = static_cast<double>(h.expGain[m->chosen_frame] * 1024.0f) + 0.5;
  m->frame_gain_x1024 = gain > 0 && gain < 2147483647.0 ? static_cast<int32_t>(gain) : 0;
  m->frame_exposure_us = exposure_us(h.expTime[m->chosen_frame]);
  // The product is formed in 64 bits so that large dimensions cannot overflow before the slot size
  // check.
  const int64_t samples = int64_t{h.width} * h.height;
  if (h.width <= 0 || h.height <= 0 || samples > static_cast<int64_t>(in->slotSamples)) {
    return refuse(m, in, out, 1);
  }
  const int r = stat3a_run(m, in->slotData[slot], out->slotData[slot]);
  module_leave(m, out);
  return r;
}

}  // namespace pipesim
