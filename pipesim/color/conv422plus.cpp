/*
 * Rewrites a YUV frame through a planar work buffer, with the format word deciding the chroma size
 * and order at each step. The processing function passes the slots and the header's scratch buffer
 * to a checking wrapper, which logs odd words and then runs three steps. These unpack the chroma
 * into planes, resample it in place and pack it into the output. The Y plane is copied as it is
 * throughout.
 */
#include "pipesim/color/conv422plus.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "pipesim/color/conv422.h"
#include "pipesim/frame_helpers.h"

namespace pipesim {

namespace {

struct ChromaGeometry {
  int cw, ch;
};

// Odd sizes round down: a 5 x 5 frame in 4:2:0 has 2 x 2 chroma. A sampling that is neither 4:4:4
// nor 4:2:0 gets half width and full height.
ChromaGeometry chroma_of(uint32_t word, int w, int h) {
  const uint32_t sampling = format_sampling(word);
  return {sampling == kSampling444 ? w : w / 2, sampling == kSampling420 ? h / 2 : h};
}

// The low two bits hold the arrangement, 1 for U, V pairs and 2 for separate planes: 0x1000c221
// becomes 0x1000c222.
constexpr uint32_t with_arrangement(uint32_t word, uint32_t arrangement) { return (word & ~0x3u) | arrangement; }

}  // namespace

void yuv_relayout(const uint16_t* src, uint16_t* dst, int w, int h, uint32_t srcWord, uint32_t dstWord) {
  const uint32_t ss = format_sampling(srcWord), ds = format_sampling(dstWord);
  // Only the order of the chroma can change here, not its amount, so differing samplings leave dst
  // untouched.
  if (ss != ds) {
    sim_log(TR_ERROR, "input and output FMX not same(%x!=%x)", ss, ds);
    return;
  }
  w = static_cast<int16_t>(w);
  h = static_cast<int16_t>(h);
  if (w <= 0 || h <= 0) return;
  const size_t n = static_cast<size_t>(w) * h;
  if (src != dst) std::memmove(dst, src, n * sizeof(uint16_t));
  const ChromaGeometry g = chroma_of(srcWord, w, h);
  const size_t cn = static_cast<size_t>(g.cw) * g.ch;
  const uint32_t sa = format_arrangement(srcWord), da = format_arrangement(dstWord);
  const uint16_t* sc = src + n;
  uint16_t* dc = dst + n;
  if (sa == da) {
    if (sc != dc) std::memmove(dc, sc, 2 * cn * sizeof(uint16_t));
  } else if ((sa == 1 && da == 2) || (sa == 2 && da == 1)) {
    // In place the source chroma is copied first.
    std::vector<uint16_t> copy;
    // Reordering over itself would destroy unread samples: with cn = 4, the first step of the
    // split writes V0 to index 4, where U2 still waits.
    if (sc == dc) {
      copy.assign(sc, sc + 2 * cn);
      sc = copy.data();
    }
    if (sa == 1) {
      for (size_t i = 0; i < cn; ++i) {
        dc[i] = sc[2 * i];
        dc[cn + i] = sc[2 * i + 1];
      }
    } else {
      for (size_t i = 0; i < cn; ++i) {
        dc[2 * i] = sc[i];
        dc[2 * i + 1] = sc[cn + i];
      }
    }
  }
}

void yuv_resample_planar(const uint16_t* src, uint16_t* dst, int w, int h, uint32_t srcWord, uint32_t dstWord) {
  w = static_cast<int16_t>(w);
  h = static_cast<int16_t>(h);
  if (w <= 0 || h <= 0) return;
  const size_t n = static_cast<size_t>(w) * h;
  if (src != dst) std::memmove(dst, src, n * sizeof(uint16_t));
  const ChromaGeometry s = chroma_of(srcWord, w, h), d = chroma_of(dstWord, w, h);
  const size_t scn = static_cast<size_t>(s.cw) * s.ch, dcn = static_cast<size_t>(d.cw) * d.ch;
  if (format_sampling(srcWord) == format_sampling(dstWord)) {
    if (src != dst) std::memmove(dst + n, src + n, 2 * scn * sizeof(uint16_t));
    return;
  }
  // Source rows and columns that cover a destination sample.
  auto cover = [](int i, int srcCount, int dstCount, int* first, int* count) {
    // Halving 8 to 4, sample 3 covers sources 6 and 7; doubling 4 to 8, sample 5 repeats source 2.
    if (dstCount * 2 == srcCount) {
      *first = 2 * i;
      *count = 2;
    } else if (dstCount == srcCount * 2) {
      *first = i / 2;
      *count = 1;
    } else {
      *first = i;
      *count = 1;
    }
  };
  // conv422plus_steps calls this in place, and the V plane starts at a different offset once the
  // plane size changes, so the source chroma is saved before any write.
  const std::vector<uint16_t> chroma(src + n, src + n + 2 * scn);
  for (int plane = 0; plane < 2; ++plane) {
    const uint16_t* sp = chroma.data() + plane * scn;
    uint16_t* dp = dst + n + plane * dcn;
    for (int i = 0; i < d.ch; ++i) {
      int r0, rn;
      cover(i, s.ch, d.ch, &r0, &rn);
      for (int j = 0; j < d.cw; ++j) {
        int c0, cn;
        cover(j, s.cw, d.cw, &c0, &cn);
        uint16_t sum = 0;
        for (int r = r0; r < r0 + rn; ++r) {
          for (int c = c0; c < c0 + cn; ++c) {
            // An index passed through by cover can lie beyond a smaller source; the clamp then
            // repeats the last row or column.
            const int rr = std::min(r, s.ch - 1), cc = std::min(c, s.cw - 1);
            sum = static_cast<uint16_t>(sum + sp[static_cast<size_t>(rr) * s.cw + cc]);
          }
        }
        const int count = rn * cn;
        // Half the count rounds the mean to nearest, halves up: 1, 2, 2, 1 gives (2 + 6) / 4 = 2.
        // A single sample passes unchanged.
        dp[static_cast<size_t>(i) * d.cw + j] = static_cast<uint16_t>((count / 2 + sum) / count);
      }
    }
  }
}

// work must be separate from in and out and hold the whole planar frame, 2 x w x h samples for
// 4:2:2. Since in is fully read before out is written, those two may be the same buffer.
void conv422plus_steps(const uint16_t* in, uint16_t* out, uint16_t* work, int w, int h, uint32_t word) {
  const uint32_t planar = with_arrangement(word, 2);
  const uint32_t base = format_sampling(word) == kSampling422 ? 0x10010242u : 0x1000c222u;
  // The target keeps the bits of word under 0x3F000. For 0x10014241 both planar and target come to
  // 0x10014242, so the resampling step has nothing to do.
  const uint32_t target = (base & ~0x3F000u) | (word & 0x3F000u);
  yuv_relayout(in, work, w, h, word, planar);
  yuv_resample_planar(work, work, w, h, planar, target);
  yuv_relayout(work, out, w, h, target, word);
}

void conv422plus_run(const uint16_t* in, uint16_t* out, uint16_t* work, int w, int h, uint32_t word) {
  if (format_kind(word) != kFormatKindYuv) sim_log(TR_ERROR, "input file type error(%x not yuv)\n", word);
  const uint32_t sampling = format_sampling(word);
  if (sampling != kSampling420 && sampling != kSampling422 && sampling != kSampling444) {
    sim_log(TR_ERROR, "file fmt(%x) error\n", word);
  }
  conv422plus_steps(in, out, work, w, h, word);
}

int conv422plus_processing(void* object, IspImage* in, IspImage* out) {
  auto* m = static_cast<Conv422PlusModule*>(object);
  module_enter(m, in, out);
  out->formatCode = yuv_format_code(m->hdr.bitDepth);
  // Without a scratch buffer the conversion is skipped and no samples are written to out.
  if (m->hdr.scratch) {
    conv422plus_run(in->slotData[0], out->slotData[0], m->hdr.scratch, m->hdr.width, m->hdr.height,
                    m->hdr.outFormatWord);
  }
  module_leave(m, out);
  return 0;
}

}  // namespace pipesim
