// BAYER_NR entry, version choice, register words and the shared helpers.

#include <cmath>
#include <cstring>

#include "pipesim/console.h"
#include "pipesim/engine.h"
#include "pipesim/frame_helpers.h"
#include "pipesim/gain_block.h"
#include "pipesim/raw/bayernr/bayernr.h"

namespace pipesim {

static_assert(sizeof(BayerNrRegs) == 166 * 4);

namespace {

// Register word n of the block (word 0 is reserved).
int32_t word(const BayerNrRegs& r, int n) {
  int32_t v;
  std::memcpy(&v, reinterpret_cast<const unsigned char*>(&r) + static_cast<size_t>(n) * 4, 4);
  return v;
}

void words(const BayerNrRegs& r, int first, int count, int32_t* dst) {
  for (int i = 0; i < count; ++i) dst[i] = word(r, first + i);
}

}  // namespace

BayerNrV1Params bayernr_v1_params(const BayerNrRegs& r) {
  BayerNrV1Params p{};
  p.framenum_hdr = word(r, 1);
  words(r, 2, 3, p.fix_dgains);
  p.fix_half_patch = word(r, 5);
  p.fix_half_block = word(r, 6);
  words(r, 7, 3, p.filt_par);
  words(r, 10, 8, p.lu_level);
  words(r, 18, 8, p.lu_ratio);
  p.peak_noise_sigma = word(r, 26);
  p.gauss_en = word(r, 27);
  words(r, 28, 4, p.fix_w);
  words(r, 32, 3, p.w_lamda);
  p.gauss_kparsq = word(r, 35);
  p.thld_diff = word(r, 37);
  p.thld_chanelw = word(r, 38);
  p.pix_diff = word(r, 39);
  p.rgain_filp = word(r, 42);
  p.bgain_filp = word(r, 44);
  p.gauss_weight0 = word(r, 47);
  p.gauss_weight1 = word(r, 48);
  return p;
}

BayerNrV2Params bayernr_v2_params(const BayerNrRegs& r) {
  BayerNrV2Params p{};
  p.framenum_hdr = word(r, 1);
  p.bltflt_streng = word(r, 66);
  p.baynr_gaus_en = word(r, 67);
  words(r, 68, 16, p.sigma_x);
  words(r, 84, 16, p.sigma_y);
  words(r, 114, 3, p.weit_d);
  p.baynr_softthld = word(r, 117);
  p.baynr_reg_w1 = word(r, 118);
  words(r, 120, 3, p.sw_dgains);
  p.baynr_diff_thld = word(r, 123);
  p.baynr_pix_diff = word(r, 124);
  p.bayertnr_enable = word(r, 125);
  p.bayer2dnr_enable = word(r, 126);
  p.bayertnr_sigratio = word(r, 127);
  p.bayertnr_lo_clipwgt = word(r, 128);
  p.bayertnr_hi_clipwgt = word(r, 129);
  p.bayertnr_strength = word(r, 130);
  p.bayertnr_softwgt = word(r, 131);
  words(r, 134, 16, p.bayertnr_luma_point);
  words(r, 150, 16, p.bayertnr_sigma);
  return p;
}

// ---------------------------------------------------------------------------

void build_log_tables(BayerNrLogTables& t) {
  for (int i = 0; i < 64; ++i) {
    t.log2_table[i] = static_cast<int32_t>(std::log(1.0 + i / 64.0) / std::log(2.0) * 65536.0);
    t.exp2_table[i] = static_cast<int32_t>(std::pow(2.0, i / 64.0) * 65536.0);
  }
  t.log2_table[64] = 65536;
  t.exp2_table[64] = 131072;
}

namespace {

// Steps 1 to 3 of the conversion: octave b, table index h, fraction g. x + 256
// is taken as an unsigned 32-bit value, so every input has a defined result.
struct LogSplit {
  int64_t b, h, g;
};
LogSplit log_split(int32_t x) {
  const uint32_t u = static_cast<uint32_t>(x) + 256u;
  LogSplit s{};
  if (u == 0) return s;  // x = -256: lowest bit index, F = 0
  s.b = 31 - __builtin_clz(u);
  const int64_t rest = static_cast<int64_t>(u) - (int64_t{1} << s.b);
  const int64_t F = (64 * rest * 65536) / (int64_t{1} << s.b);
  s.h = F >> 16;
  s.g = F - 65536 * s.h;
  return s;
}

}  // namespace

int32_t bayernr_lin2log(const BayerNrLogTables& t, int32_t x) {
  const LogSplit s = log_split(x);
  const int64_t v = (s.b - 8) * (int64_t{1} << 32) + int64_t{t.log2_table[s.h]} * (65536 - s.g) +
                    int64_t{t.log2_table[s.h + 1]} * s.g + (int64_t{1} << 19);
  return static_cast<int32_t>(v >> 20);
}

int32_t bayernr_lin2log_nearest(const BayerNrLogTables& t, int32_t x) {
  const LogSplit s = log_split(x);
  const int64_t e = 65536 - s.g > s.g ? t.log2_table[s.h] : t.log2_table[s.h + 1];
  const int64_t v = (s.b - 8) * (int64_t{1} << 32) + e * 65536 + (int64_t{1} << 19);
  return static_cast<int32_t>(v >> 20);
}

int32_t bayernr_log2lin(const BayerNrLogTables& t, int32_t L) {
  const int64_t l = L < 0 ? 0 : (L > kLog2LinMax ? kLog2LinMax : L);
  const int64_t q = l / 4096;
  const int64_t r = l - 4096 * q;
  const int64_t i = r / 64;
  const int64_t f = r - 64 * i;
  const int64_t v = ((int64_t{t.exp2_table[i + 1]} * f + int64_t{t.exp2_table[i]} * (64 - f)) << (q + 8)) /
                    (int64_t{1} << 22);
  return static_cast<int32_t>(v - 256);
}

void build_exp_weight_table(ExpWeightTable& e, int32_t scale) {
  int n = 0;
  for (int i = 0; i < 8; ++i) e.knots[n++] = i;
  for (int j = 3; j <= 19; ++j) {
    for (int k = 0; k < 4; ++k) e.knots[n++] = (1 << j) + k * (1 << (j - 2));
  }
  e.knots[n++] = 1 << 20;
  const float s = static_cast<float>(scale);
  for (int i = 0; i < n; ++i) {
    const float x = static_cast<float>(e.knots[i]);
    e.values[i] = static_cast<int32_t>(std::exp(-(x / s)) * 1024.0f);
  }
  e.head_bits = 3;
  e.sub_bits = 2;
  e.count = n;
}

int32_t prefilter_3x3(const int32_t* p, int colorClass, ptrdiff_t pitch, int32_t gaussEn) {
  auto at = [&](int dy, int dx) { return int64_t{p[dy * pitch + dx]}; };
  if (colorClass == 0 && (gaussEn == 1 || gaussEn == 2)) {
    return static_cast<int32_t>((at(-1, -1) + at(-1, 1) + 4 * at(0, 0) + at(1, -1) + at(1, 1)) / 8);
  }
  if (colorClass != 0 && (gaussEn == 1 || gaussEn == 3)) {
    const int64_t s = at(-1, -1) + 2 * at(-1, 0) + at(-1, 1) + 2 * at(0, -1) + 4 * at(0, 0) + 2 * at(0, 1) +
                      at(1, -1) + 2 * at(1, 0) + at(1, 1);
    return static_cast<int32_t>(s / 16);
  }
  return p[0];
}

// ---------------------------------------------------------------------------
// Entry.

namespace {

TnrGainSink g_tnr_gain_sink = &bayertnr_hand_over;

void bayernr_v1(vxisp_bayernr* m, IspImage* in, IspImage* out) {
  console_printf("bayernr v1\n");
  const ImageHeaderCommon& h = m->hdr;
  m->v1_params = bayernr_v1_params(m->regs);
  const bool wide = in->formatCode == 2;
  const size_t pixels = static_cast<size_t>(h.width > 0 ? h.width : 0) * static_cast<size_t>(h.height > 0 ? h.height : 0);
  if (h.height < kBayerNrV1MinHeight) {
    console_printf("bayernr v1: frame height %d is below 5, frame passes unchanged\n", h.height);
    std::memmove(out->slotData[0], in->slotData[0], pixels * (wide ? 4 : 2));
    return;
  }
  if (wide) {
    bayernr_v1_setup(m->v1_tables, 32768);
    bayernr_v1_filter32(m->v1_params, m->v1_tables, reinterpret_cast<const uint32_t*>(in->slotData[0]),
                        reinterpret_cast<uint32_t*>(out->slotData[0]), h.width, h.height, h.bayerPattern, h.bitDepth,
                        static_cast<const uint16_t*>(h.hdrMergeWork));
  } else {
    std::memmove(out->slotData[0], in->slotData[0], pixels * 2);
    bayernr_v1_setup(m->v1_tables, 256);
    bayernr_v1_filter16(m->v1_params, m->v1_tables, out->slotData[0], h.width, h.height, h.bayerPattern,
                        h.bitDepth);
  }
}

void bayernr_v2(vxisp_bayernr* m, IspImage* in, IspImage* out) {
  module_enter(m, in, out);
  const ImageHeaderCommon& h = m->hdr;
  m->v2_params = bayernr_v2_params(m->regs);
  const bool wide = in->formatCode == 2;
  if (wide) {
    console_printf("bayernr_ishdr_v2 framenum_hdr=%d\n", m->v2_params.framenum_hdr);
  } else {
    console_printf("bayernr_nohdr_v2\n");
  }
  BayerNrWork work;
  work.base = m->handover.buffers[0];
  work.bytes = work.base ? kBayerNrBufferBytes : 0;
  bayernr_v2_setup(m->v2_setup, m->v2_config, m->v2_params, work, h.width, h.height);
  BayerNrV2Frame f{};
  f.in = in->slotData[0];
  f.out = out->slotData[0];
  f.width = h.width;
  f.height = h.height;
  f.pattern = h.bayerPattern;
  f.bitDepth = h.bitDepth;
  f.wide = wide;
  f.hdrWeights = static_cast<const uint16_t*>(h.hdrMergeWork);
  f.frameIndex = m->handover.counter;
  f.work = work;
  f.module = m;
  f.header = &m->hdr;
  f.gainSink = g_tnr_gain_sink;
  bayernr_v2_frame(m->v2_setup, m->v2_config, m->v2_params, f);
  module_leave(m, out);
}

}  // namespace

bool bayernr_runs_v2(const char* version) {
  return version && !(version[0] == 'V' && version[1] == '1') && version[0] == 'V' && version[1] == '2';
}

void bayertnr_hand_over(void* module, ImageHeaderCommon& header, const uint16_t* plane, int32_t frameIndex) {
  bayertnr_gain_hook(module, plane, frameIndex);
  gain_collect(header, plane, "bayertnr", 8);
}

TnrGainSink set_bayertnr_gain_sink(TnrGainSink sink) {
  const TnrGainSink previous = g_tnr_gain_sink;
  g_tnr_gain_sink = sink;
  return previous;
}

int vxisp_bayernr::processing(void* object, IspImage* in, IspImage* out) {
  auto* m = static_cast<vxisp_bayernr*>(object);
  module_enter(m, in, out);
  if (m->enable) {
    if (bayernr_runs_v2(m->hdr.bayerNrVersion)) {
      bayernr_v2(m, in, out);
    } else {
      bayernr_v1(m, in, out);
    }
  }
  module_leave(m, out);
  return 0;
}

}  // namespace pipesim
