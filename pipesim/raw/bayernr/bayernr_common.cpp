// BAYER_NR entry, version choice, register words and the shared helpers.

#include <cmath>
#include <cstddef>
#include <cstring>

#include "pipesim/console.h"
#include "pipesim/engine.h"
#include "pipesim/frame_helpers.h"
#include "pipesim/gain_block.h"
#include "pipesim/raw/bayernr/bayernr.h"

namespace pipesim {

// Every word these stages read, by its number in the block.
static_assert(sizeof(BayerNrRegs) == word_offset(166));
// Inserting, removing or resizing a field in BayerNrRegs shifts the ones after it and stops the
// build here, rather than letting the parameter copies below pick up the wrong words.
static_assert(offsetof(BayerNrRegs, bayernr_framenum_hdr) == word_offset(1));
static_assert(offsetof(BayerNrRegs, bayernr_fix_dgains) == word_offset(2));
static_assert(offsetof(BayerNrRegs, bayernr_fix_halfPatch) == word_offset(5));
static_assert(offsetof(BayerNrRegs, bayernr_fix_halfBlock) == word_offset(6));
static_assert(offsetof(BayerNrRegs, bayernr_fix_filtPar) == word_offset(7));
static_assert(offsetof(BayerNrRegs, bayernr_fix_lulevel) == word_offset(10));
static_assert(offsetof(BayerNrRegs, bayernr_fix_luRatio) == word_offset(18));
static_assert(offsetof(BayerNrRegs, bayernr_peaknoisesigma) == word_offset(26));
static_assert(offsetof(BayerNrRegs, bayernr_gauss_en) == word_offset(27));
static_assert(offsetof(BayerNrRegs, bayernr_fix_w) == word_offset(28));
static_assert(offsetof(BayerNrRegs, bayernr_wlamda) == word_offset(32));
static_assert(offsetof(BayerNrRegs, bayernr_gausskparsq) == word_offset(35));
static_assert(offsetof(BayerNrRegs, bayernr_thld_diff) == word_offset(37));
static_assert(offsetof(BayerNrRegs, bayernr_thld_chanelw) == word_offset(38));
static_assert(offsetof(BayerNrRegs, bayernr_pix_diff) == word_offset(39));
static_assert(offsetof(BayerNrRegs, bayernr_rgain_filp) == word_offset(42));
static_assert(offsetof(BayerNrRegs, bayernr_bgain_filp) == word_offset(44));
static_assert(offsetof(BayerNrRegs, bayernr_gauss_weight0) == word_offset(47));
static_assert(offsetof(BayerNrRegs, bayernr_gauss_weight1) == word_offset(48));
static_assert(offsetof(BayerNrRegs, sw_bltflt_streng) == word_offset(66));
static_assert(offsetof(BayerNrRegs, sw_baynr_gaus_en) == word_offset(67));
static_assert(offsetof(BayerNrRegs, sw_sigma_x) == word_offset(68));
static_assert(offsetof(BayerNrRegs, sw_sigma_y) == word_offset(84));
// Elements 5 to 7 of this array are words 114 to 116, directly before sw_baynr_softthld at 117;
// bayernr_v2_params reads them under that numbering.
static_assert(offsetof(BayerNrRegs, bayernr_gauss_wgt) + 5 * 4 == word_offset(114));  // sw_weit_d0..d2
static_assert(offsetof(BayerNrRegs, sw_baynr_softthld) == word_offset(117));
static_assert(offsetof(BayerNrRegs, sw_baynr_reg_w1) == word_offset(118));
static_assert(offsetof(BayerNrRegs, bayernr_sw_dgains) == word_offset(120));
static_assert(offsetof(BayerNrRegs, sw_baynr_diff_thld) == word_offset(123));
static_assert(offsetof(BayerNrRegs, sw_baynr_pix_diff) == word_offset(124));
static_assert(offsetof(BayerNrRegs, bayertnr_enable) == word_offset(125));
static_assert(offsetof(BayerNrRegs, bayer2dnr_enable) == word_offset(126));
static_assert(offsetof(BayerNrRegs, bayertnr_sigratio) == word_offset(127));
static_assert(offsetof(BayerNrRegs, bayertnr_lo_clipwgt) == word_offset(128));
static_assert(offsetof(BayerNrRegs, bayertnr_hi_clipwgt) == word_offset(129));
static_assert(offsetof(BayerNrRegs, bayertnr_strength) == word_offset(130));
static_assert(offsetof(BayerNrRegs, bayertnr_softwgt) == word_offset(131));
static_assert(offsetof(BayerNrRegs, bayertnr_luma_point) == word_offset(134));
static_assert(offsetof(BayerNrRegs, bayertnr_sigma) == word_offset(150));

namespace {

// N comes from the source array, so the source cannot be overrun. The destination is a bare
// pointer and must have room for the words copied.
template <size_t N>
void copy_words(const int32_t (&src)[N], int32_t* dst, size_t count = N) {
  for (size_t i = 0; i < count && i < N; ++i) dst[i] = src[i];
}

}  // namespace

// Values are taken over as they stand in the block, without range checks or scaling; the empty
// initialiser zeroes any field that is added to the struct but not yet copied here.
BayerNrV1Params bayernr_v1_params(const BayerNrRegs& r) {
  BayerNrV1Params p{};
  p.framenum_hdr = r.bayernr_framenum_hdr;
  copy_words(r.bayernr_fix_dgains, p.fix_dgains);
  p.fix_half_patch = r.bayernr_fix_halfPatch;
  p.fix_half_block = r.bayernr_fix_halfBlock;
  copy_words(r.bayernr_fix_filtPar, p.filt_par);
  copy_words(r.bayernr_fix_lulevel, p.lu_level);
  copy_words(r.bayernr_fix_luRatio, p.lu_ratio);
  p.peak_noise_sigma = r.bayernr_peaknoisesigma;
  p.gauss_en = r.bayernr_gauss_en;
  copy_words(r.bayernr_fix_w, p.fix_w);
  copy_words(r.bayernr_wlamda, p.w_lamda);
  p.gauss_kparsq = r.bayernr_gausskparsq;
  p.thld_diff = r.bayernr_thld_diff;
  p.thld_chanelw = r.bayernr_thld_chanelw;
  p.pix_diff = r.bayernr_pix_diff;
  p.rgain_filp = r.bayernr_rgain_filp;
  p.bgain_filp = r.bayernr_bgain_filp;
  p.gauss_weight0 = r.bayernr_gauss_weight0;
  p.gauss_weight1 = r.bayernr_gauss_weight1;
  return p;
}

// The frame count word is the same one V1 reads; the other words belong to V2 alone.
BayerNrV2Params bayernr_v2_params(const BayerNrRegs& r) {
  BayerNrV2Params p{};
  p.framenum_hdr = r.bayernr_framenum_hdr;
  p.bltflt_streng = r.sw_bltflt_streng;
  p.baynr_gaus_en = r.sw_baynr_gaus_en;
  copy_words(r.sw_sigma_x, p.sigma_x);
  copy_words(r.sw_sigma_y, p.sigma_y);
  for (int i = 0; i < 3; ++i) p.weit_d[i] = r.bayernr_gauss_wgt[5 + i];
  p.baynr_softthld = r.sw_baynr_softthld;
  p.baynr_reg_w1 = r.sw_baynr_reg_w1;
  copy_words(r.bayernr_sw_dgains, p.sw_dgains);
  p.baynr_diff_thld = r.sw_baynr_diff_thld;
  p.baynr_pix_diff = r.sw_baynr_pix_diff;
  p.bayertnr_enable = r.bayertnr_enable;
  p.bayer2dnr_enable = r.bayer2dnr_enable;
  p.bayertnr_sigratio = r.bayertnr_sigratio;
  p.bayertnr_lo_clipwgt = r.bayertnr_lo_clipwgt;
  p.bayertnr_hi_clipwgt = r.bayertnr_hi_clipwgt;
  p.bayertnr_strength = r.bayertnr_strength;
  p.bayertnr_softwgt = r.bayertnr_softwgt;
  copy_words(r.bayertnr_luma_point, p.bayertnr_luma_point);
  copy_words(r.bayertnr_sigma, p.bayertnr_sigma);
  return p;
}

// ---------------------------------------------------------------------------

void build_exp_weight_table(ExpWeightTable& e, int32_t scale) {
  // The knots number 8 + 17 x 4 + 1 = 77, which must match kExpWeightKnots and the index
  // arithmetic in exp_weight_lookup.
  int n = 0;
  for (int i = 0; i < 8; ++i) e.knots[n++] = i;
  // Each octave from 8 up is split into four equal steps, so the lookup finds its knot from bits
  // alone. For t = 22 the top bit is 4 and the shift 2, giving index 1 + 4 x 3 = 13, knot 20, with
  // remainder 2 towards knot 24.
  for (int j = 3; j <= 19; ++j) {
    for (int k = 0; k < 4; ++k) e.knots[n++] = (1 << j) + k * (1 << (j - 2));
  }
  // This closing knot gives the last interval a right-hand end; the lookup clamps its index to 75
  // and reads entry 76 as the neighbour.
  e.knots[n++] = 1 << 20;
  const float s = static_cast<float>(scale);
  for (int i = 0; i < n; ++i) {
    const float x = static_cast<float>(e.knots[i]);
    // The weight is 1024 at knot 0 and truncates downwards: scale 256 gives 376 at knot 256. Scale
    // must not be zero, as knot 0 would then divide zero by zero. The arithmetic stays in single
    // precision, and moving it to double could change truncated entries.
    e.values[i] = static_cast<int32_t>(std::exp(-(x / s)) * 1024.0f);
  }
  e.head_bits = 3;
  e.sub_bits = 2;
  e.count = n;
}

int32_t prefilter_3x3(const int32_t* p, int colorClass, ptrdiff_t pitch, int32_t gaussEn) {
  // Widening to 64 bits keeps the weighted sums from overflowing. The caller must provide valid
  // values one row and one column around p whenever a filter applies.
  auto at = [&](int dy, int dx) { return int64_t{p[dy * pitch + dx]}; };
  if (colorClass == 0 && (gaussEn == 1 || gaussEn == 2)) {
    // The diagonal neighbours of a green pixel are green too, so only they join the centre. The
    // weights add up to 8: centre 800 with four neighbours of 720 gives 6080 / 8 = 760.
    return static_cast<int32_t>((at(-1, -1) + at(-1, 1) + 4 * at(0, 0) + at(1, -1) + at(1, 1)) / 8);
  }
  if (colorClass != 0 && (gaussEn == 1 || gaussEn == 3)) {
    // The weights 1 2 1, 2 4 2, 1 2 1 add up to 16, so a flat area keeps its value.
    const int64_t s = at(-1, -1) + 2 * at(-1, 0) + at(-1, 1) + 2 * at(0, -1) + 4 * at(0, 0) + 2 * at(0, 1) +
                      at(1, -1) + 2 * at(1, 0) + at(1, 1);
    return static_cast<int32_t>(s / 16);
  }
  // Reached when filtering is off or gaussEn selects only the other colour group.
  return p[0];
}

// ---------------------------------------------------------------------------
// Entry.

namespace {

// Process-wide state: each V2 run reads it once while filling its frame record, so a replacement
// takes effect for runs that reach that point later.
TnrGainSink g_tnr_gain_sink = &bayertnr_hand_over;

void bayernr_v1(vxisp_bayernr* m, IspImage* in, IspImage* out) {
  console_printf("bayernr v1\n");
  const ImageHeaderCommon& h = m->hdr;
  m->v1_params = bayernr_v1_params(m->regs);
  const bool wide = in->formatCode == 2;
  // Negative dimensions count as zero, otherwise the conversion to size_t would make the copy
  // length below enormous.
  const size_t pixels = static_cast<size_t>(h.width > 0 ? h.width : 0) * static_cast<size_t>(h.height > 0 ? h.height : 0);
  if (h.height < kBayerNrV1MinHeight) {
    console_printf("bayernr v1: frame height %d is below 5, frame passes unchanged\n", h.height);
    // Input and output may be the same slot, which memmove permits and memcpy does not. Wide
    // samples take 4 bytes and the others 2, so a 640 x 4 frame moves 10240 or 5120 bytes.
    std::memmove(out->slotData[0], in->slotData[0], pixels * (wide ? 4 : 2));
    return;
  }
  if (wide) {
    bayernr_v1_setup(m->v1_tables, 32768);
    bayernr_v1_filter32(m->v1_params, m->v1_tables, reinterpret_cast<const uint32_t*>(in->slotData[0]),
                        reinterpret_cast<uint32_t*>(out->slotData[0]), h.width, h.height, h.bayerPattern, h.bitDepth,
                        static_cast<const uint16_t*>(h.hdrMergeWork));
  } else {
    bayernr_v1_setup(m->v1_tables, 256);
    // The two-buffer overload needs separate frames, so a shared slot has to take the in-place
    // overload.
    if (in->slotData[0] == out->slotData[0]) {
      bayernr_v1_filter16(m->v1_params, m->v1_tables, out->slotData[0], h.width, h.height, h.bayerPattern,
                          h.bitDepth);
    } else {
      // Every output sample is written: no copy of the input first.
      bayernr_v1_filter16(m->v1_params, m->v1_tables, in->slotData[0], out->slotData[0], h.width, h.height,
                          h.bayerPattern, h.bitDepth);
    }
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
  // The size is forced to zero when there is no buffer, so base and bytes never contradict each
  // other.
  work.bytes = work.base ? m->handover.bytes[0] : 0;
  // Has to run before bayernr_v2_frame, which takes both the setup and the configuration filled
  // here. The frame record below must carry the same work area, because the setup holds plane
  // pointers for it.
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
  // Only the first two characters count, so "V2" followed by more text still selects V2, while
  // null, empty or lower-case text makes the caller run V1. The second character is read only
  // after the first matched, so an empty string is not read past its terminator.
  return version && !(version[0] == 'V' && version[1] == '1') && version[0] == 'V' && version[1] == '2';
}

// Passes the same plane first to the hook, which also gets the module and frame index, and then to
// the collector. The 8 is the number of fraction bits, so a stored 256 means a gain of 1.0.
void bayertnr_hand_over(void* module, ImageHeaderCommon& header, const uint16_t* plane, int32_t frameIndex) {
  bayertnr_gain_hook(module, plane, frameIndex);
  gain_collect(header, plane, "bayertnr", 8);
}

// A caller can restore the earlier sink by passing the returned value back in; nullptr switches
// the hand-over off.
TnrGainSink set_bayertnr_gain_sink(TnrGainSink sink) {
  const TnrGainSink previous = g_tnr_gain_sink;
  g_tnr_gain_sink = sink;
  return previous;
}

// The result is 0 on every path, including a frame too low for V1, which is reported on the
// console only. With the stage disabled neither filter runs, but the enter and leave steps still
// do.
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
