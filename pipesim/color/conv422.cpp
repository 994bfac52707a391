#include "pipesim/color/conv422.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "pipesim/color/sample_depth.h"
#include "pipesim/console.h"
#include "pipesim/frame_helpers.h"
#include "pipesim/gain_block.h"
#include "pipesim/raw/raw_common.h"
#include "pipesim/row_bands.h"

namespace pipesim {

bool conv422_layout(uint32_t outWord, size_t n, size_t* chroma422, size_t* chroma420) {
  switch (outWord) {
    case 0x10010241:
    case 0x10014241:
    case 0x10018241:
      *chroma422 = n;
      *chroma420 = 2 * n;
      return true;
    case 0x1000c221:
    case 0x1000f221:
    case 0x10012221:
      *chroma420 = n;
      *chroma422 = n + n / 2;
      return true;
    default: return false;
  }
}

namespace {

// One row's luma, and its chroma pairs (U of the even pixel, V of the same
// pixel), unfiltered. An odd width's last pixel gives its Y and U only.
void split_row(const uint16_t* row, uint16_t* y, uint16_t* c, int width) {
  for (int j = 0; j < width; ++j) y[j] = row[3 * j];
  for (int j = 0; j + 1 < width; j += 2) {
    c[j] = row[3 * j + 1];
    c[j + 1] = row[3 * j + 2];
  }
  if (width & 1) c[width - 1] = row[3 * (width - 1) + 1];
}

// The mode-0 chroma of one row: (1 2 1) / 4 centred on the even pixel; an odd
// width reads its missing right neighbour from the last column.
void filtered_chroma_row(const uint16_t* row, uint16_t* c, int width) {
  const int last = width - 1;
  for (int j = 0; j < width; j += 2) {
    const int right = std::min(j + 1, last);
    const int left = j == 0 ? 0 : j - 1;
    c[j] = static_cast<uint16_t>((row[3 * left + 1] + 2 * row[3 * j + 1] + row[3 * right + 1] + 2) >> 2);
    if (j + 1 < width) {
      c[j + 1] = static_cast<uint16_t>((row[3 * left + 2] + 2 * row[3 * j + 2] + row[3 * right + 2] + 2) >> 2);
    }
  }
}

// Any depths: the rows written raw, then rescaled while they are still in
// cache.
void convert_rows(const uint16_t* in, uint16_t* out, int width, int height, int first, int end, size_t at422,
                  size_t at420, bool filter, int procBits, int outBits) {
  for (int r = first; r < end; ++r) {
    const uint16_t* row = in + static_cast<size_t>(r) * width * 3;
    uint16_t* y = out + static_cast<size_t>(r) * width;
    uint16_t* c = out + at422 + static_cast<size_t>(r) * width;
    const bool feeds420 = (r & 1) != 0 && r / 2 < height / 2;
    uint16_t* c420 = feeds420 ? out + at420 + static_cast<size_t>(r / 2) * width : nullptr;
    split_row(row, y, feeds420 && filter ? c420 : c, width);
    if (filter) filtered_chroma_row(row, c, width);
    convert_sample_depth(y, y, procBits, outBits, width);
    convert_sample_depth(c, c, procBits, outBits, width);
    if (feeds420) {
      if (filter) {
        convert_sample_depth(c420, c420, procBits, outBits, width);
      } else {
        std::memcpy(c420, c, static_cast<size_t>(width) * sizeof(uint16_t));
      }
    }
  }
}

// Depths 0..16: each row's planes written once, already rescaled. A pass over
// the row writes the luma and sorts the chroma into a U and a V row; the
// chroma pairs (filtered in mode 0) and, on the odd rows that feed it, the
// unfiltered 4:2:0 chroma are taken from those. Inlined into each copy of
// convert_frame_rescaled, so that each copy gets its own instruction set.
template <bool Down>
__attribute__((always_inline)) inline void convert_rows_rescaled(const uint16_t* in, uint16_t* out, int width,
                                                                  int height, int first, int end, size_t at422,
                                                                  size_t at420, bool filter, const SampleRescale& rs) {
  const int shift = static_cast<int>(rs.shift);
  const uint32_t half = rs.half, top = rs.top;
  auto rescale = [shift, half, top](uint32_t v) {
    return Down ? rescale_down(v, shift, half, top) : rescale_up(v, shift, top);
  };
  const size_t w = static_cast<size_t>(width);
  const size_t pairs = w / 2;  // complete pairs
  const bool odd = (w & 1) != 0;
  std::vector<uint16_t> chroma(2 * w);
  uint16_t* u = chroma.data();
  uint16_t* v = u + w;
  for (int r = first; r < end; ++r) {
    const uint16_t* row = in + static_cast<size_t>(r) * w * 3;
    uint16_t* y = out + static_cast<size_t>(r) * w;
    for (size_t j = 0; j < w; ++j) {
      y[j] = rescale(row[3 * j]);
      u[j] = row[3 * j + 1];
      v[j] = row[3 * j + 2];
    }
    uint16_t* c = out + at422 + static_cast<size_t>(r) * w;
    if (filter) {
      // Pixel 0 is its own left neighbour; an odd width's last pixel its own
      // right one.
      if (pairs > 0) {
        c[0] = rescale((3u * u[0] + u[1] + 2u) >> 2);
        c[1] = rescale((3u * v[0] + v[1] + 2u) >> 2);
      }
      for (size_t p = 1; p < pairs; ++p) {
        c[2 * p] = rescale((u[2 * p - 1] + 2u * u[2 * p] + u[2 * p + 1] + 2u) >> 2);
        c[2 * p + 1] = rescale((v[2 * p - 1] + 2u * v[2 * p] + v[2 * p + 1] + 2u) >> 2);
      }
      if (odd) c[w - 1] = rescale((u[w > 1 ? w - 2 : 0] + 3u * u[w - 1] + 2u) >> 2);
    } else {
      for (size_t p = 0; p < pairs; ++p) {
        c[2 * p] = rescale(u[2 * p]);
        c[2 * p + 1] = rescale(v[2 * p]);
      }
      if (odd) c[w - 1] = rescale(u[w - 1]);
    }
    if ((r & 1) != 0 && r / 2 < height / 2) {
      uint16_t* c420 = out + at420 + static_cast<size_t>(r / 2) * w;
      for (size_t p = 0; p < pairs; ++p) {
        c420[2 * p] = rescale(u[2 * p]);
        c420[2 * p + 1] = rescale(v[2 * p]);
      }
      if (odd) c420[w - 1] = rescale(u[w - 1]);
    }
  }
}

PIPESIM_INT_ROW_LOOP
void convert_frame_rescaled(const uint16_t* in, uint16_t* out, int width, int height, int first, int end,
                            size_t at422, size_t at420, bool filter, SampleRescale rs) {
  if (rs.down) {
    convert_rows_rescaled<true>(in, out, width, height, first, end, at422, at420, filter, rs);
  } else {
    convert_rows_rescaled<false>(in, out, width, height, first, end, at422, at420, filter, rs);
  }
}

}  // namespace

bool conv422_convert(const uint16_t* in, uint16_t* out, int width, int height, int procBits,
                     uint32_t outWord, int outBits, int uvSampleMode) {
  const size_t n = width > 0 && height > 0 ? static_cast<size_t>(width) * height : 0;
  size_t at422 = 0, at420 = 0;
  if (!conv422_layout(outWord, n, &at422, &at420)) {
    sim_log(TR_ERROR, "write file fmt(%x) error\n", outWord);
    return false;
  }
  if (uvSampleMode != 0 && uvSampleMode != 3) {
    console_printf("conv422 subsampling mode error %d\n", uvSampleMode);
  }
  if (n == 0) return true;
  const bool filter = uvSampleMode == 0;
  SampleRescale rs;
  const bool rescaled = sample_rescale(procBits, outBits, &rs);
  // Rows are independent: bands.
  for_row_bands(height, width, 1, [&](int first, int end) {
    if (rescaled) {
      convert_frame_rescaled(in, out, width, height, first, end, at422, at420, filter, rs);
    } else {
      convert_rows(in, out, width, height, first, end, at422, at420, filter, procBits, outBits);
    }
  });
  return true;
}

namespace {

// Copies smaller than this stay in the cache for the stages that read them next.
constexpr size_t kStreamFromBytes = size_t{4} << 20;

// Both copies in one pass over the source, with stores that bypass the cache:
// the source is read once and no destination line is fetched before it is
// overwritten. False (nothing copied) when the two destinations sit differently
// against 16-byte boundaries.
bool stream_two_copies(const uint16_t* src, size_t count, uint16_t* a, uint16_t* b) {
#if defined(__SSE2__)
  const auto offset = [](const void* p) { return reinterpret_cast<uintptr_t>(p) & 15; };
  if (offset(a) != offset(b) || (offset(a) & 1) != 0) return false;
  size_t i = 0;
  for (; i < count && offset(a + i) != 0; ++i) a[i] = b[i] = src[i];
  for (; i + 32 <= count; i += 32) {
    const auto* s = reinterpret_cast<const __m128i*>(src + i);
    auto* da = reinterpret_cast<__m128i*>(a + i);
    auto* db = reinterpret_cast<__m128i*>(b + i);
    const __m128i v0 = _mm_loadu_si128(s), v1 = _mm_loadu_si128(s + 1);
    const __m128i v2 = _mm_loadu_si128(s + 2), v3 = _mm_loadu_si128(s + 3);
    _mm_stream_si128(da, v0), _mm_stream_si128(da + 1, v1), _mm_stream_si128(da + 2, v2), _mm_stream_si128(da + 3, v3);
    _mm_stream_si128(db, v0), _mm_stream_si128(db + 1, v1), _mm_stream_si128(db + 2, v2), _mm_stream_si128(db + 3, v3);
  }
  for (; i < count; ++i) a[i] = b[i] = src[i];
  _mm_sfence();
  return true;
#else
  (void)src, (void)count, (void)a, (void)b;
  return false;
#endif
}

}  // namespace

void conv422_publish(const uint16_t* out, size_t n, void* chromaBuffer, void* historyBuffer) {
  const size_t count = 2 * n;
  auto* a = static_cast<uint16_t*>(chromaBuffer);
  auto* b = static_cast<uint16_t*>(historyBuffer);
  const bool stream = a && b && count * sizeof(uint16_t) >= kStreamFromBytes;
  // Bands of whole blocks: a block sits alike against 16-byte boundaries in both
  // copies, so the bands stream, or copy, alike.
  constexpr int kBlock = 1 << 16;
  const int blocks = static_cast<int>((count + kBlock - 1) / kBlock);
  for_row_bands(blocks, kBlock, 1, [&](int first, int end) {
    const size_t at = static_cast<size_t>(first) * kBlock;
    const size_t part = std::min(static_cast<size_t>(end) * kBlock, count) - at;
    if (stream && stream_two_copies(out + at, part, a + at, b + at)) return;
    if (a) std::memcpy(a + at, out + at, part * sizeof(uint16_t));
    if (b) std::memcpy(b + at, out + at, part * sizeof(uint16_t));
  });
}

int conv422_processing(void* object, IspImage* in, IspImage* out) {
  auto* m = static_cast<Conv422Module*>(object);
  module_enter(m, in, out);
  sim_log(TR_INFO, "%s: enter.\n", "vxisp_conv422::processing");
  sim_log(TR_INFO, "%s: enter.\n", "vxisp_conv422::conv422_config");
  m->chromaOrder = 0;
  m->mode = 0;
  m->outWord = m->hdr.outFormatWord;
  m->outBits = m->hdr.outBits;
  sim_log(TR_INFO, "%s: exit.\n", "vxisp_conv422::conv422_config");
  const int width = m->hdr.width, height = m->hdr.height;
  const bool done = conv422_convert(in->slotData[0], out->slotData[0], width, height, yuv_proc_bit_depth(m->hdr),
                                    m->outWord, m->outBits, m->hdr.yuvLayoutValue);
  sim_log(TR_INFO, "%s: exit.\n", "vxisp_conv422::processing");
  if (!done) {
    // No destination for the chroma: nothing is published, and later stages
    // see no image.
    module_leave(m, out);
    out->formatCode = 0;
    return 0;
  }
  m->hdr.formatWord = m->outWord;
  m->hdr.bitDepth = m->outBits;
  // The published copies (2 samples a pixel) go only into buffers of the frame's size.
  const size_t pixels = static_cast<size_t>(width) * height, bytes = 2 * pixels * sizeof(uint16_t);
  conv422_publish(out->slotData[0], pixels, m->handover.bytes[0] >= bytes ? m->handover.buffers[0] : nullptr,
                  m->handover.bytes[1] >= bytes ? m->handover.buffers[1] : nullptr);
  gain_finalize_map(m->hdr);
  module_leave(m, out);
  out->formatCode = yuv_format_code(m->outBits);
  return 0;
}

}  // namespace pipesim
