#pragma once
// The single pipeline engine of the process: the two frame records, the register
// set, the scratch area, the per-input work buffers and the module objects.
//
// Ownership: isp_engine() allocates the engine once, zeroed, on first use; it
// lives for the whole process (never on the stack, never freed). The work buffers
// and module objects it points to are allocated per input by the engine set-up
// and freed by the teardown. Single-threaded.

#include <cstdint>

#include "pipesim/isp_image.h"
#include "pipesim/isp_regs.h"
#include "pipesim/records.h"

namespace pipesim {

struct IspEngine {
  int32_t moduleCount;
  int32_t frameNumber;
  RunInfo runInfo;
  int32_t moduleIds[kMaxFlowModules];
  char* moduleNames[kMaxFlowModules];
  char* moduleVersions[kMaxFlowModules];
  int32_t dumpCounters[kMaxFlowModules];

  void* bayerNrBuffer;  // 1 GiB
  int32_t bayerNrRunCount;
  void* wdrBuffers[2];  // 64 MiB each
  int32_t wdrRunCount;
  void* dehazeBuffers[6];  // two of 16 MiB, three of 128 bytes, the sixth empty
  int32_t dehazeRunCount;
  void* toneBuffer;  // 64 MiB, HDR_TMO and ADRC
  int32_t toneRunCount;
  void* ynrBuffer;  // 64 MiB
  int32_t ynrRunCount;
  int32_t awbPassActive;  // 1 while an AWB pass runs: no dumps
  void* chromaBuffer;     // 256 MiB, CONV422 and VXUVNR
  void* altChromaBuffers[2];  // 256 MiB each, by frame-number parity

  IspImage* input;
  IspImage* output;
  IspImage imageA;
  IspImage imageB;
  IspRegs regs;
  alignas(16) uint16_t scratchArea[kSlotCount][kSlotSamples];

  void* moduleObject;       // shared by every module but MFNR and AWB statistics
  void* mfnrObject;         // kept for the whole input
  void* awbStatObjects[2];  // STAT_3A_AWB, STAT_3A_AWB2: live for the process
  int32_t awbPassCounters[2];
};

static_assert(std::is_standard_layout_v<IspEngine> && std::is_trivial_v<IspEngine>);

// The process-wide engine (see above). Ends the process with "Malloc Fail!\n" and
// exit code 1 when it cannot be allocated.
IspEngine& isp_engine();

}  // namespace pipesim
