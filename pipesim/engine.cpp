/*
 * Carries frames through a flow of stages with two images that trade the roles of input and
 * output. engine_setup reserves the sample slots and makes the work buffers the flow needs,
 * engine_prepare_frame labels the input, run_frame_flow dispatches the stages in order, and
 * engine_teardown frees the run's buffers. The white-balance passes borrow the same images and the
 * same run_frame_flow for a short flow, then put back what they changed and leave their gains in
 * the input header. Sample slots, the scratch area and the statistics objects outlast a run and go
 * in engine_release.
 */
#include "pipesim/engine.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <cstdlib>
#include <cstring>
#include <chrono>

#include "pipesim/color/dehaze/dehaze_common.h"
#include "pipesim/console.h"
#include "pipesim/dispatch.h"
#include "pipesim/gain_block.h"
#include "pipesim/gain_tables.h"
#include "pipesim/modules.h"
#include "pipesim/nr/ynr/ynr.h"
#include "pipesim/raw/adrc.h"
#include "pipesim/raw/bayernr/bayernr.h"
#include "pipesim/raw/hdr_tmo.h"
#include "pipesim/raw/wdr.h"
#include "pipesim/simulator.h"
#include "pipesim/writers.h"

namespace pipesim {

namespace {

// Clearing the pointer makes a second release do nothing, which teardown and engine_release rely
// on where both free the same field.
void release(void*& p) {
  std::free(p);
  p = nullptr;
}

// Header fields of an image, up to the sample slots.
constexpr size_t kImageHeaderBytes = offsetof(IspImage, slotData);

// Header and live samples; the slots of `to` stay its own.
void save_image(const IspImage& from, IspImage& to) {
  // Copying stops short of slotData, so `to` keeps its own sample memory, which must be large
  // enough for the live samples of `from`. The format code travels with the header, and a restore
  // therefore brings back a code that run_frame_flow has cleared.
  std::memcpy(&to, &from, kImageHeaderBytes);
  const LiveExtent live = live_bytes(from);
  for (int k = 0; k < live.slotCount; ++k) std::memcpy(to.slotData[k], from.slotData[k], live.bytesPerSlot);
}

void restore_image(const IspImage& saved, IspImage& to) { save_image(saved, to); }

bool flow_has(const PipelineDesc& d, int32_t id) {
  for (int i = 0; i < d.moduleCount && i < kMaxFlowModules; ++i) {
    if (d.moduleIds[i] == id) return true;
  }
  return false;
}

// A zeroed buffer of `bytes` for a stage in the flow (none for 0), at least a
// page so that a small frame's records never end at their last word;
// `bytes` becomes the size made.
void* buffer_of(size_t& bytes) {
  // bytes is a reference, so the caller's field ends up with the rounded size: 1000 becomes 4096,
  // while 0 stays 0 and gives null.
  if (bytes == 0) return nullptr;
  bytes = std::max<size_t>(bytes, 4096);
  return checked_calloc(1, bytes);
}

// Keeps at most 255 characters plus the terminator; a null name gives an empty string. The cast to
// unsigned char is needed because tolower is undefined for negative char values.
void lower_copy(char (&dst)[256], const char* name) {
  size_t i = 0;
  for (; name && name[i] && i + 1 < sizeof dst; ++i) {
    dst[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
  }
  dst[i] = '\0';
}

// Writes the files the flags ask for from the output image, so it has to run before the caller
// swaps input and output. A format code outside 1..6 leaves both layouts at -1 and writes nothing.
void write_dumps(IspEngine& e, int position, const char* name, uint8_t flags) {
  const IspImage& out = *e.output;
  char lower[256];
  lower_copy(lower, name);
  const int counter = e.dumpCounters[position];
  // The output image's own slots: the header's slot pointers arrive with the
  // header copy from the module's input image, so they name the other image.
  const auto slot = [&out](int k) -> const void* { return out.slotData[k]; };
  const int code = out.formatCode;
  const int sampleBytes = code == 2 ? 4 : 2;
  int picture = -1, data = -1;
  if (code >= 1 && code <= 3) {
    picture = kLayoutBayerBmp, data = kLayoutRawSamples;
  } else if (code == 4) {
    picture = kLayoutPng, data = kLayoutRgbSamples;
  } else if (code == 5 || code == 6) {
    picture = kLayoutPng, data = kLayoutYuvFile;
  }
  // Format 1 holds one exposure per slot, so frameCount is limited to 1..kSlotCount; the other
  // formats use slot 0.
  const int exposures = code == 1 ? std::max(1, std::min(out.common.frameCount, kSlotCount)) : 1;
  for (int k = 0; k < exposures; ++k) {
    if ((flags & kDumpPicture) && picture >= 0) {
      write_image_dump(out.common, slot(k), out.common.formatWord, picture, lower, counter, sampleBytes);
    }
    if ((flags & kDumpData) && data >= 0) {
      // Later exposures of the first frame append instead of replacing the first.
      write_image_dump(out.common, slot(k), out.common.formatWord, data, lower, counter + k, sampleBytes);
    }
  }
  // Counts frames by position in the flow, so a module listed twice has two counters. With three
  // exposures on the first frame, the data files got counters 0, 1 and 2, yet the position moves
  // on by just 1.
  ++e.dumpCounters[position];
}

// Runs BLC, LSC2 and one statistics stage on the current input without disturbing the main flow.
// Flow, names and both images are saved first and put back in an order that matters: roles, flow,
// input samples, results, output. `which` selects the statistics object, its stage name and its
// pass counter.
int run_awb_pass_on(Simulator& sim, int which, int frameSetTotal, int loop) {
  IspEngine& e = sim.engine();
  const char* statName = which == 0 ? "STAT_3A_AWB" : "STAT_3A_AWB2";
  for (IspImage*& saved : e.awbSaved) {
    // A saved image from a smaller frame size could not hold the present samples, so it is
    // replaced.
    if (saved && saved->slotSamples < e.imageA.slotSamples) {
      free_isp_image(saved);
      saved = nullptr;
    }
    if (!saved) saved = alloc_isp_image(e.imageA.slotSamples);
    if (!saved) {
      console_printf("Malloc Fail!\n");
      throw RunStopped(kExitModuleFailed);
    }
  }
  // 1. Flow and images as they are.
  const int32_t savedCount = e.moduleCount;
  int32_t savedIds[kMaxFlowModules];
  std::memcpy(savedIds, e.moduleIds, sizeof savedIds);
  char savedNames[3][kModuleTextBytes] = {};
  char* savedNamePtrs[3];
  for (int i = 0; i < 3; ++i) {
    savedNamePtrs[i] = e.moduleNames[i];
    // The text is saved as well as the pointer, because the short flow writes its names into the
    // same buffers.
    if (e.moduleNames[i]) std::memcpy(savedNames[i], e.moduleNames[i], kModuleTextBytes);
  }
  save_image(*e.input, *e.awbSaved[0]);
  save_image(*e.output, *e.awbSaved[1]);
  const int loops = e.input->common.awbLoops;

  // 3. The short flow BLC, LSC2, statistics (in the engine's own name buffers
  // where the flow has fewer than three modules).
  char passNames[3][kModuleTextBytes];
  const char* names[3] = {"BLC", "LSC2", statName};
  const int32_t ids[3] = {kModuleBlc, kModuleLsc2, kModuleStat3AAwb};
  e.moduleCount = 3;
  for (int i = 0; i < 3; ++i) {
    e.moduleIds[i] = ids[i];
    if (!e.moduleNames[i]) e.moduleNames[i] = passNames[i];
    std::snprintf(e.moduleNames[i], kModuleTextBytes, "%s", names[i]);
  }

  // 4. Run it without dumps.
  e.awbPassActive = 1;
  const int result = run_frame_flow(sim);
  const ModuleEntry* entry = sim.modules().find(statName);
  void* object = e.awbStatObjects[which];
  ++e.awbPassCounters[which];
  if (entry && object && entry->passCountOffset != kNoMember) {
    int32_t count;
    // The count sits at a byte offset in an object of unknown type, so it is read and written with
    // memcpy rather than through a cast pointer.
    auto* at = static_cast<unsigned char*>(object) + entry->passCountOffset;
    std::memcpy(&count, at, sizeof count);
    ++count;
    std::memcpy(at, &count, sizeof count);
  }
  e.awbPassActive = 0;

  // 5. The statistics' results (1.0 = unity in the object's header copy).
  float gains[4] = {0, 0, 0, 0};
  float damp = 0.0f;
  int32_t mode = 0;
  if (object) {
    // Relies on the statistics object beginning with its copy of the image header.
    const auto* head = static_cast<const ImageHeaderCommon*>(object);
    for (int c = 0; c < 4; ++c) {
      // Converts to steps of 1/1024 and cuts the fraction: a gain of 1.5 becomes 1536. The step
      // through int64_t keeps the conversion defined for values beyond 16 bits, of which the low
      // 16 bits remain.
      gains[c] = static_cast<float>(static_cast<uint16_t>(static_cast<int64_t>(head->awbGains[c] * 1024.0f)));
    }
    damp = head->awbDamp;
    mode = head->awbMode;
  }

  // 6.-7. Roles back, flow back, input back with the results.
  if (e.moduleCount % 2 != 0) std::swap(e.input, e.output);
  e.moduleCount = savedCount;
  std::memcpy(e.moduleIds, savedIds, sizeof savedIds);
  restore_image(*e.awbSaved[0], *e.input);
  // Written after the restore, which would otherwise overwrite the results with the old header.
  // Without a statistics object the gains are 0.
  for (int c = 0; c < 4; ++c) e.input->common.awbGains[c] = gains[c];
  e.input->common.awbDamp = damp;
  e.input->common.awbMode = mode;

  // 8.-9.
  if (e.input->common.frameNumber + 1 >= frameSetTotal && loop + 1 >= loops && entry &&
      entry->freeLists && object) {
    entry->freeLists(object);
  }
  // Takes back the advance made by run_frame_flow, so that the main flow sees the frame the passes
  // were made for.
  if (loop + 1 >= loops) e.frameNumber = e.input->common.frameNumber;

  // 10.
  restore_image(*e.awbSaved[1], *e.output);
  for (int i = 0; i < 3; ++i) {
    // Pointer first, then text: a slot that was empty had been aimed at passNames, which ends with
    // this function, and must become null again.
    e.moduleNames[i] = savedNamePtrs[i];
    if (e.moduleNames[i]) std::memcpy(e.moduleNames[i], savedNames[i], kModuleTextBytes);
  }
  return result;
}

}  // namespace

// Sizes one slot in 16-bit samples for the widest stage in the flow. Counting in half samples lets
// 3 stand for one and a half samples a pixel. For 1921 x 1080 with VXDM, halves is 6, giving
// 6224040 samples, rounded up to a multiple of 32 as 6224064; kMinSlotSamples is the lower limit.
size_t flow_slot_samples(const PipelineDesc& d, int width, int height, int yuvSamplesX2) {
  int halves = std::max(2, yuvSamplesX2);  // samples a pixel x 2
  if (flow_has(d, kModuleHdrMerge) || flow_has(d, kModuleMfnr)) halves = std::max(halves, 4);
  for (int32_t id : {kModuleVxdm, kModuleCtk, kModuleGamma, kModuleVxgamma, kModuleVxdehaze, kModuleCsm,
                     kModuleWdr}) {
    if (flow_has(d, id)) halves = std::max(halves, 6);
  }
  if (width <= 0 || height <= 0) return kMinSlotSamples;
  const size_t samples = static_cast<size_t>(width) * static_cast<size_t>(height) * halves / 2;
  return std::max(kMinSlotSamples, (samples + 31) & ~size_t{31});
}

// A stage that is not in the flow leaves its size at 0, from which engine_setup makes a null
// buffer. Negative dimensions count as 0.
EngineBufferSizes engine_buffer_sizes(const PipelineDesc& d, int width, int height) {
  const int W = std::max(width, 0), H = std::max(height, 0);
  const size_t pixels = static_cast<size_t>(W) * static_cast<size_t>(H);
  EngineBufferSizes b{};
  if (flow_has(d, kModuleBayerNr)) b.bayerNr = bayernr_work_bytes(W, H);
  if (flow_has(d, kModuleWdr)) b.wdr = wdr_stats_bytes(W, H);
  if (flow_has(d, kModuleHdrTmo)) {
    // The lower limit keeps take_back's read of kHdrReadbackWords words inside the buffer on small
    // frames.
    b.tone = std::max(hdr_tmo_state_words(W, H), static_cast<size_t>(kHdrReadbackWords)) * sizeof(uint32_t);
  }
  if (flow_has(d, kModuleAdrc)) {
    // The larger of the two layouts, so that either one fits.
    b.adrc = std::max(adrc_state_words(W, H, false), adrc_state_words(W, H, true)) * sizeof(uint32_t);
  }
  if (flow_has(d, kModuleYnr)) b.ynr = ynr_v3_guide_bytes(W, H);
  if (flow_has(d, kModuleVxdehaze)) {
    b.dehazeGrid = kDehazeGridEntries * sizeof(uint16_t);
    b.dehazeCurve = 128;
  }
  // Room for a frame of three samples a pixel: CONV422 publishes two.
  if (flow_has(d, kModuleConv422) || flow_has(d, kModuleVxcnr) || flow_has(d, kModuleVxuvnr)) {
    // For 640 x 480 this is 3 x 307200 samples of 2 bytes, 1843200 bytes.
    b.chroma = 3 * pixels * sizeof(uint16_t);
  }
  return b;
}

// Grows slots and scratch but does not shrink them, so a later, smaller run reuses the memory. New
// slots are obtained and the live samples copied before the old ones are freed, so samples already
// loaded survive the growth.
void engine_reserve_slots(IspEngine& e, size_t slotSamples) {
  for (IspImage* img : {&e.imageA, &e.imageB}) {
    if (img->slotData[0] && img->slotSamples >= slotSamples) continue;
    IspImage grown{};
    if (!alloc_image_slots(grown, slotSamples)) {
      console_printf("Malloc Fail!\n");
      throw RunStopped(kExitModuleFailed);
    }
    if (img->slotData[0]) {
      const LiveExtent live = live_bytes(*img);
      for (int k = 0; k < live.slotCount; ++k) std::memcpy(grown.slotData[k], img->slotData[k], live.bytesPerSlot);
    }
    free_image_slots(*img);
    for (int k = 0; k < kSlotCount; ++k) img->slotData[k] = grown.slotData[k];
    img->slotSamples = grown.slotSamples;
    img->slotBlock = grown.slotBlock;
  }
  const size_t scratchSamples = kSlotCount * e.imageA.slotSamples;
  if (!e.scratchArea || e.scratchSamples < scratchSamples) {
    std::free(e.scratchArea);
    // checked_calloc can throw; with the pointer cleared first, engine_release will not free the
    // old block a second time.
    e.scratchArea = nullptr;
    e.scratchArea = static_cast<uint16_t*>(checked_calloc(scratchSamples, sizeof(uint16_t)));
    e.scratchSamples = scratchSamples;
  }
  // Runs even when nothing grew, since both headers must name the current scratch area. The two
  // images share it and the registers, so scratch contents cannot be kept for one image alone.
  for (IspImage* img : {&e.imageA, &e.imageB}) {
    img->common.scratch = e.scratchArea;
    img->common.scratchSamples = e.scratchSamples;
    img->regs = &e.regs;
  }
}

// Frees what outlives a run. The stage buffers and the MFNR object are left to engine_teardown,
// and the registry must still be usable because it supplies the destroy functions.
void engine_release(Simulator& sim) {
  IspEngine& e = sim.engine();
  for (int which = 0; which < 2; ++which) {
    if (!e.awbStatObjects[which]) continue;
    const ModuleEntry* entry = sim.modules().find(which == 0 ? "STAT_3A_AWB" : "STAT_3A_AWB2");
    if (entry && entry->destroy) entry->destroy(e.awbStatObjects[which]);
    release(e.awbStatObjects[which]);
  }
  for (IspImage*& saved : e.awbSaved) {
    free_isp_image(saved);
    saved = nullptr;
  }
  for (void*& kept : e.keptState) release(kept);
  free_image_slots(e.imageA);
  free_image_slots(e.imageB);
  std::free(e.scratchArea);
  e.scratchArea = nullptr;
  e.scratchSamples = 0;
}

// The format a flow's first stage expects. Several raw stages take 3 for a single frame and 1 or 2
// for a set of frames, and the output stages choose by bit depth. -1 tells engine_prepare_frame to
// keep the code the image already has.
int first_module_format_code(int32_t id, int frameCount, int outBits) {
  switch (id) {
    case kModuleBayerNr:
    case kModuleLsc:
    case kModuleLsc2: return frameCount == 1 ? 3 : 2;
    case kModuleDpc:
    case kModuleBlc:
    case kModuleStat3A:
    case kModuleStat3AAwb:
    case kModuleAwbg:
    case kModuleGic:
    case kModuleAdrc: return frameCount == 1 ? 3 : 1;
    case kModuleHdrMerge: return 1;
    case kModuleHdrTmo:
    case kModuleVhdm:
    case kModuleVxdm: return 3;
    case kModuleCtk:
    case kModuleGamma:
    case kModuleVxgamma:
    case kModuleVxdehaze:
    case kModuleCsm:
    case kModuleConv422:
    case kModuleConv422Plus: return 4;
    default:
      // A range test on the ids, so a module numbered between MFNR and CGC falls under this rule
      // unless it has a case above.
      if (id >= kModuleMfnr && id <= kModuleCgc) return outBits <= 8 ? 5 : 6;
      return -1;
  }
}

// Overwrites the buffer pointers without freeing them, so engine_teardown must have ended the
// previous run.
void engine_setup(Simulator& sim, const PipelineDesc& desc, const EngineFrame& frame) {
  IspEngine& e = sim.engine();
  e.frameNumber = 0;
  e.runInfo = desc.runInfo;
  e.moduleCount = desc.moduleCount;
  std::memcpy(e.moduleIds, desc.moduleIds, sizeof e.moduleIds);
  // Copies pointers and not text: the name and version buffers must outlive the run.
  std::memcpy(e.moduleNames, desc.moduleNames, sizeof e.moduleNames);
  std::memcpy(e.moduleVersions, desc.moduleVersions, sizeof e.moduleVersions);
  std::memset(e.dumpCounters, 0, sizeof e.dumpCounters);

  e.input = &e.imageA;
  e.output = &e.imageB;
  engine_reserve_slots(e, frame.slotSamples);

  EngineBufferSizes sizes = engine_buffer_sizes(desc, frame.width, frame.height);
  // The assignment passes the engine's field itself to buffer_of, which leaves the rounded size
  // there for the hand-over.
  e.bayerNrBuffer = buffer_of(e.bayerNrBytes = sizes.bayerNr);
  e.wdrBuffers[0] = buffer_of(e.wdrBytes = sizes.wdr);
  e.wdrBuffers[1] = buffer_of(sizes.wdr);
  e.toneBuffer = buffer_of(e.toneBytes = sizes.tone);
  e.adrcBuffer = buffer_of(e.adrcBytes = sizes.adrc);
  e.ynrBuffer = buffer_of(e.ynrBytes = sizes.ynr);
  e.dehazeBuffers[0] = buffer_of(sizes.dehazeGrid);
  e.dehazeBuffers[1] = buffer_of(sizes.dehazeGrid);
  // The curves are as large as the stage asks (a page would change nothing it reads).
  for (int i = 2; i < 5; ++i) e.dehazeBuffers[i] = sizes.dehazeCurve ? checked_calloc(1, sizes.dehazeCurve) : nullptr;
  // Not an allocation: the dehaze stage keeps packed state in this pointer's own bits, and null is
  // its starting value.
  e.dehazeBuffers[5] = nullptr;
  e.chromaBuffer = buffer_of(e.chromaBytes = sizes.chroma);
  e.altChromaBuffers[0] = buffer_of(sizes.chroma);
  e.altChromaBuffers[1] = buffer_of(sizes.chroma);
  e.bayerNrRunCount = e.wdrRunCount = e.dehazeRunCount = e.toneRunCount = e.adrcRunCount = e.ynrRunCount = 0;

  set_flow_gain_flags(e.input->common.gain, e.moduleNames, e.moduleCount);
  e.awbPassCounters[0] = e.awbPassCounters[1] = 0;
  for (int which = 0; which < 2; ++which) {
    const ModuleEntry* entry = sim.modules().find(which == 0 ? "STAT_3A_AWB" : "STAT_3A_AWB2");
    void* object = e.awbStatObjects[which];
    if (entry && object && entry->passCountOffset != kNoMember) {
      // The statistics objects survive from earlier runs, so their pass counts have to be set back
      // by hand.
      std::memset(static_cast<unsigned char*>(object) + entry->passCountOffset, 0, sizeof(int32_t));
    }
  }
}

int engine_prepare_frame(Simulator& sim, const PipelineDesc& desc) {
  IspEngine& e = sim.engine();
  IspImage& in = *e.input;
  e.awbPassActive = 0;
  in.common.runInfo = e.runInfo;
  in.common.frameNumber = e.frameNumber;
  in.common.frameCount = desc.framesPerSet;
  if (e.moduleCount > 0) {
    const int code = first_module_format_code(e.moduleIds[0], in.common.frameCount, in.common.outBits);
    if (code >= 0) in.formatCode = code;
  }
  // Points the header at this image's own slots. Header copies between stages carry the other
  // image's pointers, and after an odd number of swaps the input is the other image.
  if (in.formatCode == 1) {
    const int n = std::max(1, std::min(in.common.frameCount, kSlotCount));
    for (int k = 0; k < n; ++k) in.common.slots[k] = in.slotData[k];
  } else if (in.formatCode >= 2 && in.formatCode <= 6) {
    in.common.slots[0] = in.slotData[0];
  }
  if (desc.firstFrameSet == 1) open_gain_tables(in);
  return 0;
}

IspImage* engine_input_image(Simulator& sim) { return sim.engine().input; }
IspRegs* engine_regs(Simulator& sim) { return &sim.engine().regs; }

// Runs one frame through the flow. A failed stage returns at once, before the swap, with the frame
// number not advanced and the format codes not cleared.
int run_frame_flow(Simulator& sim) {
  IspEngine& e = sim.engine();
  prepare_frame_gains(*e.input);
  for (int i = 0; i < e.moduleCount; ++i) {
    const char* name = e.moduleNames[i] ? e.moduleNames[i] : "";
    console_printf("name %s img_fmt %d mCurrFrameNum %d name %s\n", name, e.input->formatCode,
                   e.frameNumber, e.runInfo.inputPath);
    console_printf("in flow %s\n", name);
    const auto start = std::chrono::steady_clock::now();
    const int result = dispatch_module(sim, name, e.moduleVersions[i] ? e.moduleVersions[i] : "");
    // A stage that could not go on has said why; the run stops there.
    if (result == kModuleFailed) return kExitModuleFailed;
    const auto end = std::chrono::steady_clock::now();
    console_printf("%-16s: time = %dms\n", name,
                   static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - start).count()));
    const int32_t id = e.moduleIds[i];
    const uint8_t flags =
        (id > 0 && id < kModuleIdCount) ? static_cast<uint8_t>(e.runInfo.dumpFlags[id]) : 0;
    // A stage that did not run has merely had its input copied through, so nothing is dumped for
    // it.
    if (flags && result != kDispatchNotRun && e.output->formatCode != 0 && !e.awbPassActive) {
      // A picture takes frame-sized buffers of its own: the planes kept for the
      // stages go back first, so that the picture uses their memory.
      if (flags & kDumpPicture) sim.planes().release();
      write_dumps(e, i, name, flags);
    }
    // Makes this stage's result the next one's input. After the loop, e.input holds the final
    // result.
    std::swap(e.input, e.output);
  }
  // With format 0 a stage passes its input through, so the next frame needs its format set before
  // it is processed.
  e.imageA.formatCode = 0;
  e.imageB.formatCode = 0;
  ++e.frameNumber;
  e.input->common.frameNumber = e.frameNumber;
  return 0;
}

int run_awb_pass(Simulator& sim, int frameSetTotal, int loop) { return run_awb_pass_on(sim, 0, frameSetTotal, loop); }
int run_awb_pass2(Simulator& sim, int frameSetTotal, int loop) { return run_awb_pass_on(sim, 1, frameSetTotal, loop); }

// Ends a run but keeps slots, scratch and statistics objects for the next one.
void engine_teardown(Simulator& sim) {
  IspEngine& e = sim.engine();
  if (e.input) {
    gain_release(e.input->common);
    // Both headers named the same maps: forget them in the other image too.
    IspImage* other = e.input == &e.imageA ? &e.imageB : &e.imageA;
    // Copies the state gain_release left, so the other header keeps no pointers to released maps.
    other->common.gain = e.input->common.gain;
  }
  if (e.mfnrObject) {
    const ModuleEntry* entry = sim.modules().find("MFNR");
    // destroy ends the object's contents, and release then frees the memory new_object obtained
    // for it.
    if (entry && entry->destroy) entry->destroy(e.mfnrObject);
    release(e.mfnrObject);
  }
  release(e.bayerNrBuffer);
  release(e.wdrBuffers[0]);
  release(e.wdrBuffers[1]);
  release(e.toneBuffer);
  release(e.adrcBuffer);
  release(e.ynrBuffer);
  for (int i = 0; i < 5; ++i) release(e.dehazeBuffers[i]);
  e.dehazeBuffers[5] = nullptr;  // the packed IIR states, not a buffer
  release(e.chromaBuffer);
  release(e.altChromaBuffers[0]);
  release(e.altChromaBuffers[1]);
  e.bayerNrBytes = e.wdrBytes = e.toneBytes = e.adrcBytes = e.ynrBytes = e.chromaBytes = 0;
  for (IspImage*& saved : e.awbSaved) {
    free_isp_image(saved);
    saved = nullptr;
  }
  for (void*& kept : e.keptState) release(kept);
}

}  // namespace pipesim
