#pragma once
// Module output dumps: file naming, raw sample files, 8-bit YUV files, PNG
// pictures (LodePNG, png_encode.h) and colour-coded Bayer BMPs. Every file write is checked
// (output_file.h): a file that cannot be written whole ends the run. The pure
// conversions work on caller buffers, without files.

#include <cstddef>
#include <cstdint>

#include "pipesim/isp_image.h"

namespace pipesim {

enum DumpLayout : int {
  kLayoutRawSamples = 0,
  kLayoutRgbSamples = 1,
  kLayoutYuvFile = 2,
  kLayoutPng = 4,
  kLayoutBayerBmp = 7,
};

// What a YUV format word says, for names and conversions.
struct YuvWordInfo {
  bool valid;                    // sampling and arrangement known
  int halves;                    // samples a pixel x 2: 3, 4 or 6
  const char* samplingText;      // "420", "422", "444"
  const char* arrangementText;   // "I", "SP", "P"
  int bits;                      // per-component bits: total bits / factor, truncated
};
YuvWordInfo decode_yuv_word(uint32_t formatWord);

// Builds the dump file name into out (bounded). False when the name cannot be
// built (layout unknown, or for layout 2 a word whose sampling or arrangement is
// unknown).
bool dump_file_name(const ImageHeaderCommon& hdr, const char* moduleName, int layout, int counter,
                    uint32_t formatWord, char* out, size_t capacity);

// Writes one dump of a module's output. `sampleBytes` is the slot's sample width:
// 4 for merged frames (format 2), else 2. Layout 0 then writes 4 bytes a sample
// and layout 7 shifts by the header's bitDepth - 8.
void write_image_dump(const ImageHeaderCommon& hdr, const void* samples, uint32_t formatWord,
                      int layout, const char* moduleName, int counter, int sampleBytes = 2);

// Sub-writers. `mode` is the fopen mode ("wb" or "ab").
void write_sample_file(const char* fileName, const char* mode, const void* samples, int width,
                       int rows, int sampleBytes = 2);
void write_byte_file(const char* fileName, const char* mode, const uint8_t* bytes, size_t length);
void write_png_rgb(const char* fileName, const uint16_t* bgrSamples, int width, int height,
                   int bits, uint8_t* scratch, size_t scratchBytes);
void write_bayer_bmp(const char* fileName, const void* samples, int width, int height, int pattern,
                     int bitDepth, int sampleBytes = 2);
void write_bmp24(const char* fileName, const uint8_t* bgr, int width, int height);

// Pure conversions.
int bayer_bgr_index(int pattern, int row, int column);  // 0 B, 1 G, 2 R
// BGR sample pixels (blue first) -> RGB bytes, each sample >> (bits - 8).
void bgr_samples_to_rgb8(const uint16_t* bgrSamples, int width, int height, int bits,
                         uint8_t* rgbOut);
// Each pixel's sample >> (bitDepth - 8) into its own colour byte; others stay 0.
// `bgrOut` (W x H x 3) must be zero on entry.
void bayer_to_bgr8(const void* samples, int width, int height, int pattern, int bitDepth,
                   int sampleBytes, uint8_t* bgrOut);
size_t bmp24_row_bytes(int width);  // 3 x W rounded up to a multiple of 4
void bmp24_header(int width, int height, uint8_t (&header)[54]);
// One padded file row (bytes of value 0x30 after the pixels).
void bmp24_file_row(const uint8_t* bgrRow, int width, uint8_t* out);

// YUV -> BGR samples (W x H x 3, blue first) for pictures. 4:4:4 must be
// interleaved, 4:2:0 and 4:2:2 semi-planar. False (logged) when the word is
// rejected; bgrOut is then unchanged except as scratch.
bool yuv_to_bgr(const uint16_t* yuv, uint16_t* bgrOut, int width, int height, uint32_t formatWord,
                int limitedRange);
// Semi-planar -> planar: luma plane, U plane, V plane (W/2 samples a chroma row).
void split_chroma_planes(const uint16_t* yuv, uint16_t* planarOut, int width, int height,
                         uint32_t sampling);
// Planar 4:2:0 or 4:2:2 -> planar 4:4:4 (three W x H planes), clamped to 0..maximum.
void upsample_chroma_444(const uint16_t* planar, uint16_t* out444, int width, int height,
                         uint32_t sampling, int maximum);

}  // namespace pipesim
