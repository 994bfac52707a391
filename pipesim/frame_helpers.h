#pragma once
// Helpers every pipesim module shares: the frame protocol (module_enter /
// module_leave), empty hook points, the logger, the Bayer channel of a pixel and
// two integer 2-D convolutions. Free functions without state; the convolutions
// share their rows with the simulator's workers (row_bands.h).

#include <cstdint>

#include "pipesim/isp_image.h"

namespace pipesim {

// Log levels; only TR_ERROR is printed.
enum LogLevel : int { TR_INFO = 0, TR_DEBUG = 1, TR_ERROR = 2 };

// Prints "<level name>: <message>\n" for TR_ERROR, the message cut to 1023
// characters; other levels are dropped unformatted.
void sim_log(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Frame protocol on the common header part at the head of a module object.
// enter: header of `in` -> module head; header, carried part and formatCode of
// `in` -> `out` (out's regs, moduleName and slots untouched).
// leave: module head -> common part of `out` (image-only fields untouched).
void module_enter(ImageHeaderCommon* moduleHead, IspImage* in, IspImage* out);
void module_leave(ImageHeaderCommon* moduleHead, IspImage* out);

template <class Module>
void module_enter(Module* module, IspImage* in, IspImage* out) {
  static_assert(module_layout_ok<Module>(), "module objects begin with the header");
  module_enter(&module->hdr, in, out);
}
template <class Module>
void module_leave(Module* module, IspImage* out) {
  static_assert(module_layout_ok<Module>(), "module objects begin with the header");
  module_leave(&module->hdr, out);
}

// Hook points with no effect.
void module_sync_hook(void* module, IspImage* image, int direction);
void bayertnr_gain_hook(void* module, const uint16_t* gainPlane, int bits);
void lsc2_gain_hook(void* module, const uint16_t* gainPlane);
void adrc_gain_hook(void* module, const uint16_t* gainPlane);

// Channel of a Bayer pixel: 0 R, 1 Gr, 2 Gb, 3 B. Patterns other than 0..3 give 0.
int bayer_channel_index(const void* module, int pattern, int row, int column);

// dst[i][j] = sum over k,l in -r..r of src[(i+k)*srcStride + j+l] * kernel[(k+r)(2r+1)+l+r]
// with r = radius & 0xFF. The source needs r valid samples beyond every edge.
// u16: 32-bit sum, clamped once to 0..65535. s16: the sum wraps to 16 bits after
// every addition.
void conv2d_u16_clamp(const uint16_t* src, uint16_t* dst, int srcStride, int dstStride, int rows,
                      int columns, const int16_t* kernel, int radius);
void conv2d_s16(const int16_t* src, int16_t* dst, int srcStride, int dstStride, int rows,
                int columns, const int16_t* kernel, int radius);

}  // namespace pipesim
