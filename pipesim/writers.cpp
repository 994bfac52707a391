/*
 * Turns sample buffers into dump files: plain raw, RGB and YUV samples, PNG pictures and BMP views
 * of Bayer data. write_image_dump chooses the path by layout, has the name built from the image
 * header's run information, converts where the format needs it and writes the result. YUV bound
 * for a PNG is split into planes, brought to full chroma resolution, converted to BGR and then
 * narrowed to 8-bit RGB. Open and write failures go to output_failed, which ends the run, so the
 * writers use the file without a further test after that call. Images without a positive width and
 * height produce no file.
 */
#include "pipesim/writers.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "pipesim/console.h"
#include "pipesim/frame_helpers.h"
#include "pipesim/output_file.h"
#include "pipesim/png_encode.h"

namespace pipesim {

namespace {

constexpr size_t kNameCapacity = 4 * kRunInfoTextBytes;

size_t pixel_count(int width, int height) {
  return static_cast<size_t>(width) * static_cast<size_t>(height);
}

// Text of a header field that may fill its whole buffer.
template <size_t N>
int bounded_length(const char (&text)[N]) {
  return static_cast<int>(strnlen(text, N));
}

// Opens a dump file; a failure is logged and ends the run.
FILE* open_dump_file(const char* fileName, const char* mode) {
  FILE* f = std::fopen(fileName, mode);
  if (!f) {
    // Logging may change errno, so the value from fopen is kept and put back before output_failed
    // is called.
    const int err = errno;
    sim_log(TR_ERROR, "open file(%s) error!\n", fileName);
    errno = err;
    output_failed(nullptr, fileName);
  }
  return f;
}

void log_format_error(uint32_t formatWord) {
  sim_log(TR_ERROR, "write file fmt(%x) error\n", formatWord);
}

// Bits 4 to 7 of the word select the pattern, and the result is a row number in the table of
// bayer_bgr_index. A low byte of 0x2A gives 2, which is GRBG; values other than 0x10, 0x20 and
// 0x30 fall back to 0, BGGR.
int bayer_pattern_of_word(uint32_t word) {
  switch (word & 0xF0) {
    case 0x10: return 1;
    case 0x20: return 2;
    case 0x30: return 3;
    default: return 0;
  }
}

// Right shift that brings a sample of `bits` to 8 bits; never negative.
int shift_to_8(int bits) { return bits > 8 ? bits - 8 : 0; }

// Odd output position n of a row of srcLength samples (stride apart).
inline int32_t interpolate(const uint16_t* s, ptrdiff_t stride, int srcLength, int n,
                           int32_t maximum) {
  if (srcLength <= 0) return 0;
  // Output position n lies at or just after source sample n / 2. The limit matters for odd sizes:
  // width 5 has 2 chroma samples, and position 4 would ask for sample 2, so it takes sample 1.
  const int t = std::min(n / 2, srcLength - 1);
  int32_t v;
  // The filter reads samples t - 1 to t + 2. Even positions, and odd ones too near an end of the
  // row, copy sample t instead.
  if ((n & 1) && t >= 1 && t + 2 < srcLength) {
    // The weights -1, 9, 9, -1 add up to 16, and the 8 rounds before the shift. Neighbours 10, 20,
    // 30, 40 give (450 - 50 + 8) >> 4 = 25.
    v = ((s[t * stride] + s[(t + 1) * stride]) * 9 - s[(t - 1) * stride] - s[(t + 2) * stride] +
         8) >> 4;
  } else {
    v = s[t * stride];
  }
  // The negative outer weights can overshoot: 100, 0, 0, 100 gives -12, which becomes 0 here, and
  // 0, 100, 100, 0 gives 113, which could pass the maximum in bright areas.
  return std::clamp<int32_t>(v, 0, maximum);
}

}  // namespace

// ---------------------------------------------------------------------------
YuvWordInfo decode_yuv_word(uint32_t word) {
  // Splits the format word into the parts that file names and conversions need. An unknown
  // sampling or arrangement leaves its text null and makes the result invalid, so callers test
  // before they print the texts.
  YuvWordInfo info{};
  info.halves = sampling_halves(word);
  switch (format_sampling(word)) {
    case kSampling420: info.samplingText = "420"; break;
    case kSampling422: info.samplingText = "422"; break;
    case kSampling444: info.samplingText = "444"; break;
    default: info.samplingText = nullptr; break;
  }
  static constexpr const char* kArrangements[] = {"I", "SP", "P", nullptr};
  info.arrangementText = kArrangements[format_arrangement(word)];
  // halves is the number of samples per pixel counted in half samples, so the depth is the total
  // bits divided by halves / 2. A total of 12 with 3 halves gives 8 bits. Zero halves yields depth
  // 0 and avoids the division.
  info.bits = info.halves ? format_total_bits(word) * 2 / info.halves : 0;
  info.valid = info.samplingText && info.arrangementText;
  return info;
}

// Builds the path as folder/file_module plus an ending set by the layout. The counter enters PNG
// and BMP names alone; raw, RGB and YUV dumps keep one name across counters, which is what lets
// write_image_dump append to them. Returns false for an unknown layout, an invalid YUV word or a
// name that does not fit, and out must not be used then.
bool dump_file_name(const ImageHeaderCommon& hdr, const char* moduleName, int layout, int counter,
                    uint32_t formatWord, char* out, size_t capacity) {
  const RunInfo& ri = hdr.runInfo;
  char stem[kNameCapacity];
  // The header texts may lack a terminating zero, so each is printed with an explicit length
  // limit.
  std::snprintf(stem, sizeof stem, "%.*s/%.*s_%s", bounded_length(ri.outputFolder),
                ri.outputFolder, bounded_length(ri.fileName), ri.fileName, moduleName);
  const int suffixLength = bounded_length(ri.suffix);
  int n = -1;
  switch (layout) {
    case kLayoutRawSamples: n = std::snprintf(out, capacity, "%s.raw", stem); break;
    case kLayoutRgbSamples: n = std::snprintf(out, capacity, "%s.rgb", stem); break;
    case kLayoutYuvFile: {
      const YuvWordInfo info = decode_yuv_word(formatWord);
      if (!info.valid) return false;
      if (suffixLength == 0) {
        n = std::snprintf(out, capacity, "%s_%s%s_%db.yuv", stem, info.samplingText,
                          info.arrangementText, info.bits);
      } else {
        // With a suffix the name carries .yuv twice: a 4:2:0 SP image of 8 bits with suffix left
        // ends in _420SP_8b.yuv_left.yuv.
        n = std::snprintf(out, capacity, "%s_%s%s_%db.yuv_%.*s.yuv", stem, info.samplingText,
                          info.arrangementText, info.bits, suffixLength, ri.suffix);
      }
      break;
    }
    case kLayoutPng:
      if (suffixLength == 0) {
        n = std::snprintf(out, capacity, "%s_%d.%s", stem, counter, "png");
      } else {
        n = std::snprintf(out, capacity, "%s_%d_%.*s.%s", stem, counter, suffixLength, ri.suffix,
                          "png");
      }
      break;
    case kLayoutBayerBmp:
      n = std::snprintf(out, capacity, "%s_%d_%.*s.%s", stem, counter, suffixLength, ri.suffix,
                        "bmp");
      break;
    default: return false;
  }
  // snprintf returns the length the full text needs, so a value equal to the capacity or above
  // means the name was cut.
  return n >= 0 && static_cast<size_t>(n) < capacity;
}

// ---------------------------------------------------------------------------
void write_sample_file(const char* fileName, const char* mode, const void* samples, int width,
                       int rows, int sampleBytes) {
  // The test precedes the open, so an empty image neither creates a file nor truncates an existing
  // one.
  if (width <= 0 || rows <= 0) return;
  FILE* f = open_dump_file(fileName, mode);
  write_output(f, fileName, samples, static_cast<size_t>(sampleBytes) * pixel_count(width, rows));
  close_output(f, fileName);
}

void write_byte_file(const char* fileName, const char* mode, const uint8_t* bytes, size_t length) {
  FILE* f = open_dump_file(fileName, mode);
  write_output(f, fileName, bytes, length);
  close_output(f, fileName);
}

namespace {

// 8-bit YUV file: the low 8 bits of every sample, narrowed through a small buffer
// so that no frame-sized copy is made.
void write_low_bytes_file(const char* fileName, const char* mode, const uint16_t* samples,
                          size_t count) {
  FILE* f = open_dump_file(fileName, mode);
  uint8_t chunk[1 << 16];
  // Works in pieces of at most 65536 samples; 100000 samples go out as 65536 and then 34464 bytes.
  for (size_t done = 0; done < count;) {
    const size_t n = std::min(sizeof chunk, count - done);
    for (size_t i = 0; i < n; ++i) chunk[i] = static_cast<uint8_t>(samples[done + i]);
    write_output(f, fileName, chunk, n);
    done += n;
  }
  close_output(f, fileName);
}

}  // namespace

// Reverses the channel order from BGR to RGB and drops the bits above 8 from the low end: at 10
// bits 1023 >> 2 gives 255. Depths below 8 are not scaled up. rgbOut needs three bytes per pixel.
void bgr_samples_to_rgb8(const uint16_t* bgr, int width, int height, int bits, uint8_t* rgbOut) {
  const int s = shift_to_8(bits);
  const size_t pixels = pixel_count(width, height);
  for (size_t p = 0; p < pixels; ++p) {
    rgbOut[3 * p + 0] = static_cast<uint8_t>(bgr[3 * p + 2] >> s);
    rgbOut[3 * p + 1] = static_cast<uint8_t>(bgr[3 * p + 1] >> s);
    rgbOut[3 * p + 2] = static_cast<uint8_t>(bgr[3 * p + 0] >> s);
  }
}

void write_png_rgb(const char* fileName, const uint16_t* bgrSamples, int width, int height,
                   int bits, uint8_t* scratch, size_t scratchBytes) {
  if (width <= 0 || height <= 0 || !scratch) return;
  // The scratch buffer has to hold the whole 8-bit picture, 6220800 bytes for 1920 by 1080. With
  // less room the PNG is left out without a message.
  if (pixel_count(width, height) * 3 > scratchBytes) return;
  bgr_samples_to_rgb8(bgrSamples, width, height, bits, scratch);
  // Encoded in memory, so that the file write is checked like every other.
  unsigned char* png = nullptr;
  size_t pngBytes = 0;
  if (encode_png_rgb8(scratch, width, height, &png, &pngBytes) == 0) {
    FILE* f = std::fopen(fileName, "wb");
    // After a successful open errno is cleared, so a short write does not report a stale value
    // from an earlier call. After a failed open its reason is kept.
    errno = f ? 0 : errno;
    const bool written = f && std::fwrite(png, 1, pngBytes, f) == pngBytes;
    const int err = errno;
    // Freed before the failure branch, because output_failed ends the run; errno was saved first
    // since free may alter it.
    std::free(png);
    if (!written) {
      errno = err;
      output_failed(f, fileName);
    }
    close_output(f, fileName);
  } else {
    // A failed encoding writes no file, and the run goes on.
    std::free(png);
  }
}

// ---------------------------------------------------------------------------
int bayer_bgr_index(int pattern, int row, int column) {
  // Entries are channel positions in a BGR pixel: 0 blue, 1 green, 2 red. The second index is
  // twice the row parity plus the column parity, so pattern 3 at row 1, column 0 reads entry 2,
  // green.
  static constexpr int kTable[4][4] = {
      {0, 1, 1, 2},  // BGGR
      {1, 0, 2, 1},  // GBRG
      {1, 2, 0, 1},  // GRBG
      {2, 1, 1, 0},  // RGGB
  };
  if (pattern < 0 || pattern > 3) pattern = 0;
  return kTable[pattern][((row & 1) << 1) | (column & 1)];
}

// Writes one channel per pixel, the one its colour filter measured, without interpolating the
// others. The other two bytes are not touched, so bgrOut has to arrive zeroed, as write_bayer_bmp
// provides it.
void bayer_to_bgr8(const void* samples, int width, int height, int pattern, int bitDepth,
                   int sampleBytes, uint8_t* bgrOut) {
  const int s = shift_to_8(bitDepth);
  const auto* s16 = static_cast<const uint16_t*>(samples);
  const auto* s32 = static_cast<const uint32_t*>(samples);
  for (int y = 0; y < height; ++y) {
    // The pattern repeats every two columns, so two lookups serve the whole row.
    const int rowIndex[2] = {bayer_bgr_index(pattern, y, 0), bayer_bgr_index(pattern, y, 1)};
    for (int x = 0; x < width; ++x) {
      const size_t p = static_cast<size_t>(y) * static_cast<size_t>(width) + x;
      const uint32_t v = sampleBytes == 4 ? s32[p] : s16[p];
      bgrOut[3 * p + rowIndex[x & 1]] = static_cast<uint8_t>(v >> s);
    }
  }
}

// BMP rows are padded to a multiple of 4 bytes: width 5 needs 15 and takes 16, width 4 needs 12
// and stays at 12.
size_t bmp24_row_bytes(int width) { return (static_cast<size_t>(width) * 3 + 3) / 4 * 4; }

// Fills the 14-byte file header and the 40-byte info header, byte by byte in little-endian order
// whatever the host uses. For 5 by 2 pixels the image takes 32 bytes and the file 86. Fields not
// set here stay zero, which for the compression field means uncompressed.
void bmp24_header(int width, int height, uint8_t (&h)[54]) {
  std::memset(h, 0, sizeof h);
  const auto put16 = [&h](int at, uint32_t v) {
    h[at] = static_cast<uint8_t>(v);
    h[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  const auto put32 = [&h](int at, uint32_t v) {
    for (int i = 0; i < 4; ++i) h[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  const uint32_t image = static_cast<uint32_t>(bmp24_row_bytes(width) * static_cast<size_t>(height));
  h[0] = 'B';
  h[1] = 'M';
  put32(2, 54 + image);
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(width));
  // A positive height declares the rows as stored bottom to top, the order in which write_bmp24
  // sends them.
  put32(22, static_cast<uint32_t>(height));
  put16(26, 1);
  put16(28, 24);
  put32(34, image);
}

// Copies the pixels and fills the padding with 0x30, one byte at width 5. out must hold
// bmp24_row_bytes(width) bytes.
void bmp24_file_row(const uint8_t* bgrRow, int width, uint8_t* out) {
  const size_t used = static_cast<size_t>(width) * 3;
  std::memcpy(out, bgrRow, used);
  std::memset(out + used, 0x30, bmp24_row_bytes(width) - used);
}

void write_bmp24(const char* fileName, const uint8_t* bgr, int width, int height) {
  if (width <= 0 || height <= 0) return;
  FILE* f = std::fopen(fileName, "wb");
  if (!f) {
    const int err = errno;
    console_printf("create the bmp file error!\n");
    errno = err;
    output_failed(nullptr, fileName);
  }
  uint8_t header[54];
  bmp24_header(width, height, header);
  write_output(f, fileName, header, sizeof header);
  std::vector<uint8_t> row(bmp24_row_bytes(width));
  // Starts with the last image row to match the positive height in the header.
  for (int y = height - 1; y >= 0; --y) {
    bmp24_file_row(bgr + static_cast<size_t>(y) * static_cast<size_t>(width) * 3, width, row.data());
    write_output(f, fileName, row.data(), row.size());
  }
  close_output(f, fileName);
}

void write_bayer_bmp(const char* fileName, const void* samples, int width, int height, int pattern,
                     int bitDepth, int sampleBytes) {
  if (width <= 0 || height <= 0) return;
  // Freed also when the write stops the run.
  const std::unique_ptr<uint8_t, decltype(&std::free)> bgr(
      static_cast<uint8_t*>(checked_calloc(1, pixel_count(width, height) * 3)), &std::free);
  bayer_to_bgr8(samples, width, height, pattern, bitDepth, sampleBytes, bgr.get());
  write_bmp24(fileName, bgr.get(), width, height);
}

// ---------------------------------------------------------------------------
void split_chroma_planes(const uint16_t* yuv, uint16_t* planar, int width, int height,
                         uint32_t sampling) {
  // Luma is copied as it is, and the interleaved U and V samples after it become two planes of
  // half width. At 4 by 4 in 4:2:0, U starts at sample 16 and V at 20, with four samples each.
  const size_t lumaCount = pixel_count(width, height);
  std::memcpy(planar, yuv, lumaCount * sizeof(uint16_t));
  const int chromaRows = sampling == kSampling420 ? height / 2 : height;
  const int half = width / 2;
  const uint16_t* chroma = yuv + lumaCount;
  uint16_t* u = planar + lumaCount;
  uint16_t* v = u + static_cast<size_t>(half) * chromaRows;
  for (int r = 0; r < chromaRows; ++r) {
    // An interleaved chroma row is as long as a luma row, since it holds width / 2 pairs.
    const uint16_t* in = chroma + static_cast<size_t>(r) * width;
    for (int i = 0; i < half; ++i) {
      u[static_cast<size_t>(r) * half + i] = in[2 * i];
      v[static_cast<size_t>(r) * half + i] = in[2 * i + 1];
    }
  }
}

void upsample_chroma_444(const uint16_t* planar, uint16_t* out, int width, int height,
                         uint32_t sampling, int maximum) {
  // out receives three full planes in the order Y, U, V and must not overlap the input, which is
  // still read after the luma copy.
  const size_t plane = pixel_count(width, height);
  std::memcpy(out, planar, plane * sizeof(uint16_t));
  const int half = width / 2;
  const int chromaRows = sampling == kSampling420 ? height / 2 : height;
  const uint16_t* inPlanes[2] = {planar + plane,
                                 planar + plane + static_cast<size_t>(half) * chromaRows};

  // Horizontal pass: straight into the output (4:2:2) or into zeroed temporaries.
  uint16_t* temp = nullptr;
  // The 4:2:0 case needs room for both chroma planes at full size, two bytes per sample, because
  // the vertical pass cannot read rows it is overwriting. A null temp marks the 4:2:2 case below.
  if (sampling == kSampling420) temp = static_cast<uint16_t*>(checked_calloc(1, 2 * plane * 2));
  for (int c = 0; c < 2; ++c) {
    uint16_t* dst = temp ? temp + c * plane : out + (c + 1) * plane;
    for (int r = 0; r < chromaRows; ++r) {
      const uint16_t* src = inPlanes[c] + static_cast<size_t>(r) * half;
      uint16_t* row = dst + static_cast<size_t>(r) * width;
      for (int n = 0; n < width; ++n) {
        row[n] = static_cast<uint16_t>(interpolate(src, 1, half, n, maximum));
      }
    }
  }
  // In 4:2:2 the chroma already has the full number of rows, so the horizontal pass has finished
  // the output.
  if (!temp) return;

  // Vertical pass of 4:2:0: every column from H/2 rows to H.
  for (int c = 0; c < 2; ++c) {
    const uint16_t* src = temp + c * plane;
    uint16_t* dst = out + (c + 1) * plane;
    for (int x = 0; x < width; ++x) {
      for (int n = 0; n < height; ++n) {
        // The same filter runs down a column by using the row width as its stride, with chromaRows
        // as the source length.
        dst[static_cast<size_t>(n) * width + x] =
            static_cast<uint16_t>(interpolate(src + x, width, chromaRows, n, maximum));
      }
    }
  }
  std::free(temp);
}

// Accepts interleaved 4:4:4, or 4:2:0 and 4:2:2 with a luma plane followed by UV pairs. Other
// formats are logged and return false before bgr is written. bgr needs three samples per pixel,
// also because it serves as working space.
bool yuv_to_bgr(const uint16_t* yuv, uint16_t* bgr, int width, int height, uint32_t word,
                int limitedRange) {
  const YuvWordInfo info = decode_yuv_word(word);
  if (!info.samplingText || info.bits < 1 || info.bits > 16) {
    log_format_error(word);
    return false;
  }
  const uint32_t sampling = format_sampling(word);
  const uint32_t arrangement = format_arrangement(word);
  if (sampling == kSampling444 && arrangement != 0) {
    sim_log(TR_ERROR, "input yuv fmt error[444 not YUVYUV...]\n");
    return false;
  }
  if (sampling != kSampling444 && arrangement != 1) {
    sim_log(TR_ERROR, "input yuv fmt error[420 or 422 not YYYYY...UVUV....]\n");
    return false;
  }
  const int b = info.bits;
  // The largest sample value and the chroma midpoint: 255 and 128 at 8 bits, 1023 and 512 at 10.
  const float m = static_cast<float>((1 << b) - 1);
  const float o = static_cast<float>((1 << b) / 2);
  // The black level of limited range grows with the depth: 16 at 8 bits, 64 at 10. Full range
  // subtracts nothing and keeps a scale of 1.
  const float g = limitedRange == 1 ? 16.0f * std::ldexp(1.0f, b - 8) : 0.0f;
  const float s = limitedRange == 1 ? 1.1636363f : 1.0f;
  const size_t pixels = pixel_count(width, height);

  // Removes the luma offset, centres the chroma and applies the matrix. In full range at 8 bits, Y
  // 100, U 128, V 228 gives B 100, G 28.31 and R 240.75. Clamping comes before the cast, which
  // drops the fraction and stores 100, 28 and 240.
  const auto convert = [&](size_t p, float Y, float U, float V) {
    const float y = (Y - g) * s;
    const float u = U - o;
    const float v = V - o;
    const float B = y + 1.779f * u;
    const float R = y + 1.4075f * v;
    const float G = y - 0.3455f * u - 0.7169f * v;
    bgr[3 * p + 0] = static_cast<uint16_t>(std::clamp(B, 0.0f, m));
    bgr[3 * p + 1] = static_cast<uint16_t>(std::clamp(G, 0.0f, m));
    bgr[3 * p + 2] = static_cast<uint16_t>(std::clamp(R, 0.0f, m));
  };

  if (sampling == kSampling444) {
    for (size_t p = 0; p < pixels; ++p) {
      convert(p, yuv[3 * p], yuv[3 * p + 1], yuv[3 * p + 2]);
    }
    return true;
  }
  // bgr holds the split planes for a moment, at most two samples per pixel. This works because
  // upsample_chroma_444 has finished reading them before convert overwrites bgr.
  split_chroma_planes(yuv, bgr, width, height, sampling);
  auto* full = static_cast<uint16_t*>(checked_calloc(pixels * 3, sizeof(uint16_t)));
  upsample_chroma_444(bgr, full, width, height, sampling, static_cast<int>(m));
  for (size_t p = 0; p < pixels; ++p) {
    convert(p, full[p], full[pixels + p], full[2 * pixels + p]);
  }
  std::free(full);
  return true;
}

// ---------------------------------------------------------------------------
void write_image_dump(const ImageHeaderCommon& hdr, const void* samples, uint32_t formatWord,
                      int layout, const char* moduleName, int counter, int sampleBytes) {
  const int width = hdr.width;
  const int height = hdr.height;
  if (width <= 0 || height <= 0 || !samples) return;
  // Counter 0 starts a new file and later counters append, so the sample layouts gather successive
  // dumps in one file. PNG and BMP do not use this mode, as their names differ by counter.
  const char* appendMode = counter > 0 ? "ab" : "wb";
  char name[kNameCapacity];

  switch (layout) {
    case kLayoutRawSamples:
      if (dump_file_name(hdr, moduleName, layout, counter, formatWord, name, sizeof name)) {
        write_sample_file(name, appendMode, samples, width, height, sampleBytes == 4 ? 4 : 2);
      }
      return;
    case kLayoutRgbSamples:
      if (dump_file_name(hdr, moduleName, layout, counter, formatWord, name, sizeof name)) {
        // Three samples per pixel are expressed as three times the rows, which gives the same byte
        // count.
        write_sample_file(name, appendMode, samples, width, 3 * height);
      }
      return;
    case kLayoutYuvFile: {
      const YuvWordInfo info = decode_yuv_word(formatWord);
      if (format_kind(formatWord) != kFormatKindYuv || !info.valid ||
          !dump_file_name(hdr, moduleName, layout, counter, formatWord, name, sizeof name)) {
        log_format_error(formatWord);
        return;
      }
      // Counts luma and chroma together: 1920 by 1080 with 3 halves makes 3110400 samples.
      const size_t count = pixel_count(width, height) * static_cast<size_t>(info.halves) / 2;
      // Depths up to 8 are stored as one byte per sample; deeper ones keep their 16-bit form, two
      // bytes each in the host's byte order.
      if (info.bits < 9) {
        write_low_bytes_file(name, appendMode, static_cast<const uint16_t*>(samples), count);
      } else {
        write_byte_file(name, appendMode, static_cast<const uint8_t*>(samples), count * 2);
      }
      return;
    }
    case kLayoutPng: {
      if (!dump_file_name(hdr, moduleName, layout, counter, formatWord, name, sizeof name)) return;
      const size_t scratchBytes = hdr.scratchSamples * sizeof(uint16_t);
      // The 8-bit picture is built in the image's own scratch buffer, whose previous content is
      // lost.
      auto* scratch = reinterpret_cast<uint8_t*>(hdr.scratch);
      const uint32_t kind = format_kind(formatWord);
      if (kind == kFormatKindRgb) {
        // The word holds the bits of all three channels, so 30 in total means 10 per sample.
        write_png_rgb(name, static_cast<const uint16_t*>(samples), width, height,
                      format_total_bits(formatWord) / 3, scratch, scratchBytes);
      } else if (kind == kFormatKindYuv) {
        const YuvWordInfo info = decode_yuv_word(formatWord);
        if (!info.samplingText) {
          log_format_error(formatWord);
          return;
        }
        auto* bgr = static_cast<uint16_t*>(checked_calloc(pixel_count(width, height) * 3, sizeof(uint16_t)));
        // On false the converter has already logged the reason, so the PNG is left out and just
        // the buffer is freed.
        if (yuv_to_bgr(static_cast<const uint16_t*>(samples), bgr, width, height, formatWord,
                       hdr.yuvLimitedRange)) {
          write_png_rgb(name, bgr, width, height, info.bits, scratch, scratchBytes);
        }
        std::free(bgr);
      } else {
        log_format_error(formatWord);
      }
      return;
    }
    case kLayoutBayerBmp: {
      if (!dump_file_name(hdr, moduleName, layout, counter, formatWord, name, sizeof name)) return;
      // For 32-bit samples the depth comes from the image header, for 16-bit ones from the format
      // word. It sets the shift that brings samples to 8 bits.
      const int depth = sampleBytes == 4 ? hdr.bitDepth : format_total_bits(formatWord);
      write_bayer_bmp(name, samples, width, height, bayer_pattern_of_word(formatWord), depth,
                      sampleBytes == 4 ? 4 : 2);
      return;
    }
    default: return;
  }
}

}  // namespace pipesim
