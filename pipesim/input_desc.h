#pragma once
// Input description: what the samples of a pipesim input are (size, depth,
// pattern or YUV layout, exposures, gains), read from the exp-info text beside the
// input, the 38-byte frame-info block at the start of a frame, or the file name,
// and range-checked. Messages go to the console sink; a description that cannot
// be used gives kExitInputFailed (status.h).

#include <cstdint>
#include <cstdio>

#include "pipesim/records.h"
#include "pipesim/status.h"

namespace pipesim {

constexpr int kExpInfoMaxLine = 271;     // characters a line, line end excluded
constexpr int kFrameInfoBytes = 38;

// Reads the description for the file name (folder-less, extension included):
// extension -> fileFormat, then the exp-info text, else the name's fields.
// 0, or kExitInputFailed after "image info is not enough" when the name has
// fewer than 9 fields and no valid text describes the input.
int parse_raw_file_name(const char* fileName, RunContext& ctx);

// Opens, reads and checks ctx.expInfoPath. Sets expInfoValid when the init block,
// frame set 0 and all checks pass; the text then stays open in expInfoFile.
// Returns 0 when valid or missing, 1 otherwise.
int read_file_info(RunContext& ctx);

// Reads the next frame block of the open text for frame set n: 0 when a block end
// was reached, 1 otherwise (also without an open text).
int parse_exp_info(RunContext& ctx, int frameSet);

// Range checks; every failed test prints its line, and after it on standard
// error one naming the file the value came from (the exp-info text while it is
// open, else the input) and the allowed range. 0 passed, 1 failed.
int check_file_info(const RunContext& ctx);
int check_exp_info(const RunContext& ctx);

// Reads one frame-info block of ctx.inputPath at a byte offset. Returns 1 only for
// a marked block whose check word is not 0 while no valid block has been seen.
int read_embedded_frame_info(RunContext& ctx, int64_t offset, int exposureIndex, int firstFlag);

// Exposure values of frame set n, before its samples are read. `input` stands at
// the start of the set; `frameBytes` is one exposure frame in the file and
// `fileFramesPerSet` the exposures per set in the file. Missing or out-of-range
// values: "can't get right exp info" and kExitInputFailed; otherwise 0.
int read_frame_set_exposures(RunContext& ctx, FILE* input, int frameSet, int64_t frameBytes,
                             int fileFramesPerSet);

void close_exp_info(RunContext& ctx);

// The 38-byte block decoded (little-endian). Exposed for the run's log heading.
struct FrameInfoBlock {
  bool marked;
  uint16_t checkWord;
  uint16_t logNumber;
  uint16_t exposures;
  uint32_t logNumber2;
  float expTime;
  float expGain;
  uint16_t rGain, bGain, grGain, gbGain, dGain;
};
FrameInfoBlock decode_frame_info(const uint8_t (&bytes)[kFrameInfoBytes]);

// Samples of one frame as the description gives them: RAW W x H; YUV W x H x the
// layout's factor (4:2:0 1.5, 4:2:2 2, 4:4:4 3; an unknown layout counts as 3).
int64_t described_frame_samples(const RunContext& ctx);

}  // namespace pipesim
