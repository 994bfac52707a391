/*
 * Runs one named stage from the engine's input image to its output image. The name selects a row,
 * which says how long the stage's object lives and which engine buffers it borrows, and a registry
 * entry, which supplies the code. Buffers and run counters are written into a block inside the
 * object before processing, and some state is copied back afterwards. Where a stage does not run,
 * the input is copied to the output, so the caller can swap the two images after a skipped stage
 * as well.
 */
#include "pipesim/dispatch.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pipesim/console.h"
#include "pipesim/engine.h"
#include "pipesim/frame_helpers.h"
#include "pipesim/modules.h"
#include "pipesim/run_hook.h"
#include "pipesim/simulator.h"

namespace pipesim {

namespace {

// Lifetime of a stage's object. Shared is built and deleted within one dispatch, so it remembers
// nothing between frames; the other kinds are built at first use and stay in the engine, Mfnr
// until engine_teardown and the two statistics objects until engine_release.
enum class ObjectKind { Shared, Mfnr, AwbStat, AwbStat2 };

enum class Handover {
  None,
  BayerNr,   // BAYER_NR buffer, run counter
  ToneTmo,   // tone-mapping buffer, low 16 bits of its counter; read-back after
  ToneAdrc,  // ADRC's own buffer, low 16 bits of its own counter
  Dehaze,    // six pointers (taken back) and counter
  Wdr,       // two WDR buffers and counter
  Conv422,   // chroma buffer and the alternating buffer of the frame's parity
  Vxcnr,     // alternating buffer A for frame 0 and odd frames, else B
  Ynr,       // Y_NR buffer and counter
  Uvnr,      // chroma buffer
};

struct DispatchRow {
  const char* name;
  ObjectKind object;
  Handover handover;
};

// Names not listed (STAT_3A, DRC, SCALING, VHDM, GAMMA, SHARPEN, UV_NR, ...) do not run.
const DispatchRow kDispatchRows[] = {
    {"BAYER_NR", ObjectKind::Shared, Handover::BayerNr},
    {"HDR_MERGE", ObjectKind::Shared, Handover::None},
    {"HDR_TMO", ObjectKind::Shared, Handover::ToneTmo},
    {"ADRC", ObjectKind::Shared, Handover::ToneAdrc},
    {"DPC", ObjectKind::Shared, Handover::None},
    {"BLC", ObjectKind::Shared, Handover::None},
    {"STAT_3A_AWB", ObjectKind::AwbStat, Handover::None},
    {"STAT_3A_AWB2", ObjectKind::AwbStat2, Handover::None},
    {"GIC", ObjectKind::Shared, Handover::None},
    {"LSC", ObjectKind::Shared, Handover::None},
    {"LSC2", ObjectKind::Shared, Handover::None},
    {"AWBG", ObjectKind::Shared, Handover::None},
    {"VXDM", ObjectKind::Shared, Handover::None},
    {"VXDEHAZE", ObjectKind::Shared, Handover::Dehaze},
    {"LDCH", ObjectKind::Shared, Handover::None},
    {"CTK", ObjectKind::Shared, Handover::None},
    {"WDR", ObjectKind::Shared, Handover::Wdr},
    {"VXGAMMA", ObjectKind::Shared, Handover::None},
    {"CSM", ObjectKind::Shared, Handover::None},
    {"CONV422", ObjectKind::Shared, Handover::Conv422},
    {"CONV422PLUS", ObjectKind::Shared, Handover::None},
    {"VXCNR", ObjectKind::Shared, Handover::Vxcnr},
    {"MFNR", ObjectKind::Mfnr, Handover::None},
    {"Y_NR", ObjectKind::Shared, Handover::Ynr},
    {"VXUVNR", ObjectKind::Shared, Handover::Uvnr},
    {"VXSHARPEN", ObjectKind::Shared, Handover::None},
    {"VXEDGEFILTER", ObjectKind::Shared, Handover::None},
    {"CGC", ObjectKind::Shared, Handover::None},
    {"FISH", ObjectKind::Shared, Handover::None},
    {"3DLUT", ObjectKind::Shared, Handover::None},
};

const DispatchRow* find_row(const char* name) {
  for (const DispatchRow& row : kDispatchRows) {
    if (std::strcmp(row.name, name) == 0) return &row;
  }
  return nullptr;
}

// The memory is zeroed first, so an entry without a construct function gets an all-zero object.
void* new_object(const ModuleEntry& entry) {
  void* object = checked_calloc(1, entry.objectSize);
  if (entry.construct) entry.construct(object);
  return object;
}

void delete_object(const ModuleEntry& entry, void* object) {
  if (entry.destroy) entry.destroy(object);
  std::free(object);
}

// Finds the hand-over block by its byte offset in the object. The result is null when the entry
// declares no block or the block would end past objectSize, and it points into the object, so it
// dies with it.
ModuleHandover* handover_of(const ModuleEntry& entry, void* object) {
  if (entry.handoverOffset == kNoMember ||
      entry.handoverOffset + sizeof(ModuleHandover) > entry.objectSize) {
    return nullptr;
  }
  return reinterpret_cast<ModuleHandover*>(static_cast<unsigned char*>(object) + entry.handoverOffset);
}

// Lends engine buffers to the stage; ownership stays with the engine. Counters are read before
// they advance, so a stage's first run after engine_setup sees 0.
void hand_over(IspEngine& e, Handover kind, ModuleHandover* h) {
  if (!h) {
    // Counters still advance: they count runs, not hand-overs.
    switch (kind) {
      case Handover::BayerNr: ++e.bayerNrRunCount; break;
      case Handover::ToneTmo: ++e.toneRunCount; break;
      case Handover::ToneAdrc: ++e.adrcRunCount; break;
      case Handover::Dehaze: ++e.dehazeRunCount; break;
      case Handover::Wdr: ++e.wdrRunCount; break;
      case Handover::Ynr: ++e.ynrRunCount; break;
      default: break;
    }
    return;
  }
  switch (kind) {
    case Handover::None: break;
    case Handover::BayerNr:
      h->buffers[0] = e.bayerNrBuffer;
      h->bytes[0] = e.bayerNrBytes;
      h->counter = e.bayerNrRunCount++;
      break;
    case Handover::ToneTmo:
      h->buffers[0] = e.toneBuffer;
      h->bytes[0] = e.toneBytes;
      // The mask applies to the value handed over and not to the engine's counter: run 65536 is
      // seen as 0 while the engine goes on counting.
      h->counter = e.toneRunCount++ & 0xFFFF;
      break;
    case Handover::ToneAdrc:
      h->buffers[0] = e.adrcBuffer;
      h->bytes[0] = e.adrcBytes;
      h->counter = e.adrcRunCount++ & 0xFFFF;
      break;
    case Handover::Dehaze:
      for (int i = 0; i < 6; ++i) h->buffers[i] = e.dehazeBuffers[i];
      h->counter = e.dehazeRunCount++;
      break;
    case Handover::Wdr:
      h->buffers[0] = e.wdrBuffers[0];
      h->buffers[1] = e.wdrBuffers[1];
      h->bytes[0] = h->bytes[1] = e.wdrBytes;
      h->counter = e.wdrRunCount++;
      break;
    case Handover::Conv422:
      h->buffers[0] = e.chromaBuffer;
      h->buffers[1] = e.altChromaBuffers[(e.frameNumber % 2 == 0) ? 0 : 1];
      h->bytes[0] = h->bytes[1] = e.chromaBytes;
      break;
    case Handover::Vxcnr:
      // Pairs with the choice for CONV422, which gets A on even frames and B on odd ones. Frame 1
      // gives CONV422 B and VXCNR A, frame 2 the reverse, so VXCNR receives the buffer CONV422 was
      // given one frame earlier. Frame 0 has no earlier frame, and both get A.
      h->buffers[0] = e.altChromaBuffers[(e.frameNumber == 0 || e.frameNumber % 2 != 0) ? 0 : 1];
      h->bytes[0] = e.chromaBytes;
      break;
    case Handover::Ynr:
      h->buffers[0] = e.ynrBuffer;
      h->bytes[0] = e.ynrBytes;
      h->counter = e.ynrRunCount++;
      break;
    case Handover::Uvnr:
      h->buffers[0] = e.chromaBuffer;
      h->bytes[0] = e.chromaBytes;
      break;
  }
}

// The module's state kept across the frames of the input, made at its first run.
void* kept_state(IspEngine& e, const ModuleEntry& entry, const char* name) {
  if (entry.keptSize == 0) return nullptr;
  const int32_t id = module_id_from_name(name);
  // The id indexes keptState, so a name without a valid id gets no state rather than an access
  // outside the array.
  if (id <= 0 || id >= kModuleIdCount) return nullptr;
  // Made and initialised once, then reused: this is how a stage whose object is rebuilt at each
  // dispatch carries data from frame to frame.
  if (!e.keptState[id]) {
    e.keptState[id] = checked_calloc(1, entry.keptSize);
    if (entry.initKept) entry.initKept(e.keptState[id]);
  }
  return e.keptState[id];
}

void take_back(IspEngine& e, Handover kind, ModuleHandover* h) {
  // A stage may leave the six pointers in another order or with new values; the next run must
  // start from what this one left.
  if (kind == Handover::Dehaze && h) {
    for (int i = 0; i < 6; ++i) e.dehazeBuffers[i] = h->buffers[i];
  }
  // Needs no hand-over block, since it reads the engine's own buffer. The copy starts at the named
  // register and runs on through the words after it, so those fields must stay adjacent;
  // engine_buffer_sizes makes the buffer at least kHdrReadbackWords long.
  if (kind == Handover::ToneTmo && e.toneBuffer && e.input && e.input->regs) {
    // The tone-mapping state read back for the next frame's loader (words 98..113).
    std::memcpy(&e.input->regs->hdr.ro_hdrtmo_lgmin, e.toneBuffer, kHdrReadbackWords * 4);
  }
}

void* object_for(IspEngine& e, ObjectKind kind, const ModuleEntry& entry) {
  switch (kind) {
    case ObjectKind::Shared: return new_object(entry);
    case ObjectKind::Mfnr:
      if (!e.mfnrObject) e.mfnrObject = new_object(entry);
      return e.mfnrObject;
    case ObjectKind::AwbStat:
    case ObjectKind::AwbStat2: {
      void*& slot = e.awbStatObjects[kind == ObjectKind::AwbStat ? 0 : 1];
      if (!slot) slot = new_object(entry);  // lives for the process
      return slot;
    }
  }
  return nullptr;
}

}  // namespace

bool dispatcher_runs(const char* name) { return name && find_row(name) != nullptr; }

// The header copy brings along the input's slot pointers, so out.common.slots still name the
// input's samples, while slotData remains the output's own memory. The output's slots must have
// room for the input's live bytes. An image passed as both arguments is left alone, because memcpy
// must not overlap.
void pass_image_through(const IspImage& in, IspImage& out) {
  if (&in == &out) return;
  std::memcpy(&out.common, &in.common, sizeof in.common);
  std::memcpy(out.carried, in.carried, sizeof in.carried);
  out.formatCode = in.formatCode;
  const LiveExtent live = live_bytes(in);
  for (int k = 0; k < live.slotCount; ++k) {
    std::memcpy(out.slotData[k], in.slotData[k], live.bytesPerSlot);
  }
}

int dispatch_module(Simulator& sim, const char* name, const char* /*version*/) {
  IspEngine& e = sim.engine();
  const ModuleRegistry& modules = sim.modules();
  IspImage* in = e.input;
  IspImage* out = e.output;
  if (!name || !in || !out) return kDispatchNotRun;
  std::snprintf(in->moduleName, sizeof in->moduleName, "%s", name);

  // The end-of-input passes reach MFNR, whose output lags the input.
  const bool flushMfnr = e.mfnrFlushPass && e.mfnrObject && std::strcmp(name, "MFNR") == 0;
  // Format 0 means that the input carries no image. MFNR may still run on it in a flush pass,
  // provided an earlier frame has already created its object.
  if (in->formatCode == 0 && !flushMfnr) {
    pass_image_through(*in, *out);
    // moduleName is a field outside the parts pass_image_through copies.
    std::memcpy(out->moduleName, in->moduleName, sizeof out->moduleName);
    return kDispatchNoFormat;
  }

  const DispatchRow* row = find_row(name);
  const ModuleEntry* entry = row ? modules.find(name) : nullptr;
  // A name without a row still reaches the run hook, with no object; a listed name that has no
  // processing function is copied through without the hook.
  if (!row) {
    module_run_hook(modules, name, nullptr, in, 0);
    pass_image_through(*in, *out);
    return kDispatchNotRun;
  }
  if (!entry || !entry->processing) {
    pass_image_through(*in, *out);  // not available in this build
    return kDispatchNotRun;
  }

  void* object = object_for(e, row->object, *entry);
  int result;
  // The statistics stages take no engine buffers and no kept state, and the hook runs once, after
  // processing, without the object.
  if (row->object == ObjectKind::AwbStat || row->object == ObjectKind::AwbStat2) {
    result = entry->processing(object, in, out);
    module_run_hook(modules, name, nullptr, in, 0);
    if (e.runInfo.dumpFlags[kModuleStat3A] != 0) sim_log(TR_INFO, "ISP_STAT_3A: Saved Result\n");
    return result;
  }

  // The hook's last argument is 1 before processing and 0 after it.
  module_run_hook(modules, name, object, in, 1);
  ModuleHandover* h = handover_of(*entry, object);
  hand_over(e, row->handover, h);
  if (h) h->kept = kept_state(e, *entry, name);
  // A stage that stops the run by an exception leaves its shared object behind.
  struct SharedObject {
    const ModuleEntry& entry;
    void* object;
    bool shared;
    ~SharedObject() {
      if (shared) delete_object(entry, object);
    }
  } owner{*entry, object, row->object == ObjectKind::Shared};
  result = entry->processing(object, in, out);
  module_run_hook(modules, name, object, in, 0);
  // h points into the object, which owner deletes on leaving the function, so the state must be
  // taken back before the return.
  take_back(e, row->handover, h);
  return result;
}

}  // namespace pipesim
