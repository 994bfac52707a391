#pragma once
// CONV422PLUS: rewrites a YUV frame in the run's YUV output format by way of a
// planar copy in the engine's work buffer.

#include <cstdint>

#include "pipesim/isp_image.h"

namespace pipesim {

struct Conv422PlusModule {
  ImageHeaderCommon hdr;
};

// Layout of frames of width w and height h (each below 32768): Y plane, then
// semi-planar (U, V pairs) or planar (U plane, V plane) chroma of cw x ch.
void yuv_relayout(const uint16_t* src, uint16_t* dst, int w, int h, uint32_t srcWord, uint32_t dstWord);
void yuv_resample_planar(const uint16_t* src, uint16_t* dst, int w, int h, uint32_t srcWord, uint32_t dstWord);

// The three steps: in -> planar work -> resampled planar -> out in layout F.
void conv422plus_steps(const uint16_t* in, uint16_t* out, uint16_t* work, int w, int h, uint32_t word);

// Checks the word (logging), then runs the steps.
void conv422plus_run(const uint16_t* in, uint16_t* out, uint16_t* work, int w, int h, uint32_t word);

int conv422plus_processing(void* object, IspImage* in, IspImage* out);

}  // namespace pipesim
