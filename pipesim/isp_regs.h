/*
 * Lays out the plain structs through which tuning loaders hand parameters to the image-processing
 * modules, with asserts that pin word positions. In the blocks without pointers a field's word
 * number is its byte offset divided by 4, so inserting, removing or resizing a member shifts what
 * follows it, and the asserts turn such a shift into a compile error where they cover it. The LSC,
 * FISH, LDCH and LUT3D blocks carry pointers, so a copy of one shares its tables with the
 * original. IspRegs gathers the blocks into one trivial record that can be zeroed and copied as
 * raw bytes.
 */
#pragma once
// The register set of all pipesim modules: one block per module, in a fixed order.
// Loaders write the blocks for the current frame set; the run hook copies a block
// into its module object before the module runs. Word positions and names are
// those of the module that reads the block; each loader completes its own block
// here. Blocks that begin with a reserved word keep it as word 0.
//
// The single instance lives in the engine, is zero when the process starts and is
// never cleared: a word no loader writes keeps its earlier value.

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace pipesim {

// Black levels per exposure, channels R, Gr, Gb, B, in sample units.
struct BlcRegs {
  int32_t reserved;
  // Exposure e, channel c sits at word 1 + 4e + c: the Gb level (c = 2) of exposure 1 is word 7.
  int32_t level[3][4];
};

struct DpcRegs {
  int32_t reserved;
  int32_t sw_dpcc_mode;
};

// White-balance gains per exposure, channels R, Gr, Gb, B, 1024 = 1.0.
struct AwbgRegs {
  int32_t reserved;
  // Same shape as the black levels, so channel B of exposure 2 is word 12. A gain of 1.5 is stored
  // as 1536.
  int32_t gain[3][4];
};

// Shared by HDR_MERGE, HDR_TMO and ADRC. Word 0 reserved, merge words 1..61,
// tone-mapping words 62..97, tone-mapping read-back 98..113 (the dispatcher copies
// 16 words there after HDR_TMO), ADRC words 114..186.
constexpr int kHdrMergeWords = 61;
// With the reserved word and the 61 merge words in front, the group starts at 62, and 62 + 36 = 98
// is the first read-back word.
constexpr int kHdrTmoWords = 36;
// 1 reserved + 61 merge + 36 tone-mapping + 16 read-back words = 114. A change in the length of
// one of those groups moves this number, so they have to be changed together.
constexpr int kHdrAdrcFirstWord = 114;
// Seventeen points bound sixteen segments. Three merge curves and three ADRC curves of HdrRegs use
// this length, so another value would move the words in both parts.
constexpr int kHdrCurvePoints = 17;

// The members are 4 bytes wide, whether signed, unsigned or float, or arrays of such, so there is
// no padding and the declaration order alone gives the word numbers.
struct HdrRegs {
  int32_t reserved;
  // Merge, words 1..61.
  int32_t sw_hdrmge_mode;  // number of the longest exposure, 0..2
  int32_t sw_hdrmge_ms_dif_0p8;
  int32_t sw_hdrmge_lm_dif_0p9;
  int32_t sw_hdrmge_ms_dif_0p15;
  int32_t sw_hdrmge_lm_dif_0p15;
  // With Em = 16 x E0 this is 256 and sw_hdrmge_gain0 is 1024. The two are reciprocals in
  // different scales, 12 and 6 fraction bits, so they have to come from the same pair of
  // exposures.
  int32_t sw_hdrmge_gain0_inv;  // 4096 x E0 / Em
  // The cap stands for a ratio of 256. At Em = 512 x E0 the inverse is 8 while this word stays at
  // 16384, so beyond the cap the two are no longer exact reciprocals.
  int32_t sw_hdrmge_gain0;      // 64 x Em / E0, at most 16384
  // When E1 equals Em the formula gives 4096; the cap brings it to 4095, the largest 12-bit value.
  int32_t sw_hdrmge_gain1_inv;  // 4096 x E1 / Em, at most 4095
  int32_t sw_hdrmge_gain1;      // 64 x Em / E1
  // Unity in the 6-fraction-bit scale that sw_hdrmge_gain0 and sw_hdrmge_gain1 use.
  int32_t sw_hdrmge_gain2;      // 64
  // The three merge curves take 17 words each: 11..27, 28..44 and 45..61, which ends the merge
  // part right before tone mapping.
  int32_t sw_hdrmge_l0_y[kHdrCurvePoints];
  int32_t sw_hdrmge_l1_y[kHdrCurvePoints];
  int32_t sw_hdrmge_e_y[kHdrCurvePoints];
  // Tone mapping, words 62..97 (the computed ones unsigned).
  int32_t sw_hdrtmo_clipratio0;
  int32_t sw_hdrtmo_clipratio1;
  int32_t sw_hdrtmo_clipgap0;
  int32_t sw_hdrtmo_clipgap1;
  int32_t sw_hdrtmo_ratiol;
  int32_t sw_hdrtmo_hist_min;
  int32_t sw_hdrtmo_hist_low;
  int32_t sw_hdrtmo_hist_high;
  int32_t sw_hdrtmo_hist_0p3;
  int32_t sw_hdrtmo_hist_shift;
  int32_t sw_hdrtmo_palpha_0p18;
  int32_t sw_hdrtmo_palpha_lw0p5;
  int32_t sw_hdrtmo_palpha_lwscl;
  int32_t sw_hdrtmo_maxpalpha;
  int32_t sw_hdrtmo_maxgain;
  int32_t sw_hdrtmo_cfg_alpha;
  uint32_t sw_hdrtmo_set_gainoff;
  // These words do not line up with the read-back words, which have lglow and lghigh in between:
  // lgmin is 79 here and 98 there (19 apart), lgmax 80 and 100 (20 apart), and from lgmean to
  // palpha the distance is 21. Values have to move between the two groups field by field, not as
  // one run.
  uint32_t sw_hdrtmo_set_lgmin;
  uint32_t sw_hdrtmo_set_lgmax;
  uint32_t sw_hdrtmo_set_lgmean;
  uint32_t sw_hdrtmo_set_weightkey;
  uint32_t sw_hdrtmo_set_lgrange0;
  uint32_t sw_hdrtmo_set_lgrange1;
  uint32_t sw_hdrtmo_set_lgavgmax;
  uint32_t sw_hdrtmo_set_palpha;
  int32_t sw_hdrtmo_gain_ld_off1;
  int32_t sw_hdrtmo_gain_ld_off2;
  uint32_t sw_hdrtmo_big_en;
  uint32_t sw_hdrtmo_nobig_en;
  uint32_t hdrtmo_reserved_switch;
  // A doubled exposure gives 2048, an unchanged one 0 and a halved one -2048, which is why this
  // word is signed between unsigned neighbours.
  int32_t sw_hdrtmo_expl_lgratio;  // log2(exposure change) x 2048, signed
  uint32_t sw_hdrtmo_lgscl_ratio;
  uint32_t sw_hdrtmo_lgscl_inv;
  uint32_t sw_hdrtmo_lgscl;
  uint32_t sw_hdrtmo_lgmax;
  uint32_t sw_hdrtmo_newhist_en;
  // Read-back words 98..113.
  int32_t ro_hdrtmo_lgmin;
  int32_t ro_hdrtmo_lglow;
  int32_t ro_hdrtmo_lgmax;
  int32_t ro_hdrtmo_lghigh;
  int32_t ro_hdrtmo_lgmean;
  int32_t ro_hdrtmo_weightkey;
  int32_t ro_hdrtmo_lgrange0;
  int32_t ro_hdrtmo_lgrange1;
  int32_t ro_hdrtmo_lgavgmax;
  int32_t ro_hdrtmo_palpha;
  uint32_t hdrtmo_last_lgscl;
  int32_t hdrtmo_readback_word109;
  // A float among integer words. It is 4 bytes wide as well, so the numbering holds, but reading
  // it through an int32_t view gives its bit pattern and not the exposure.
  float hdrtmo_last_exposure;
  // Fills the read-back area up to word 113. A new read-back field has to be taken out of this
  // array, or the ADRC words behind it move.
  int32_t readback_reserved[3];
  // ADRC, words 114..186.
  int32_t sw_adrc_big_en;
  int32_t sw_adrc_position;
  // An inverse, so it falls as B grows: B = 12 gives 2048 and B = 24 gives 1024.
  int32_t sw_adrc_compres_scl;  // 24576 / B
  int32_t sw_adrc_offset_pow2;
  int32_t sw_adrc_lpdetail_ratio;
  int32_t sw_adrc_hpdetail_ratio;
  int32_t sw_adrc_lgrange_inv;  // 256 / A
  int32_t sw_adrc_iir_weight;
  int32_t sw_adrc_min_ogain;
  // Holds word 123 so that sw_adrc_weipre_frame stays at 124. adrc_unused_word135 does the same
  // for the curves, which start at 136.
  int32_t adrc_unused_word123;
  int32_t sw_adrc_weipre_frame;
  int32_t sw_adrc_weicur_pix;
  int32_t sw_adrc_edge_scl;
  int32_t sw_adrc_motion_scl;
  int32_t sw_adrc_force_sgm_inv0;
  int32_t sw_adrc_space_sgm_inv0;
  int32_t sw_adrc_space_sgm_inv1;
  int32_t sw_adrc_range_sgm_inv0;
  int32_t sw_adrc_range_sgm_inv1;
  int32_t sw_adrc_weig_bilat;
  int32_t sw_adrc_weig_maxl;
  int32_t adrc_unused_word135;
  // The three ADRC curves fill words 136..152, 153..169 and 170..186 and end the block.
  int32_t sw_adrc_gain_y[kHdrCurvePoints];     // gain curve
  int32_t sw_adrc_compres_y[kHdrCurvePoints];  // compression curve
  int32_t sw_adrc_scale_y0[kHdrCurvePoints];
};

// Turns a word number, as the comments here give it, into a byte offset for offsetof: word 62 is
// byte 248.
constexpr size_t word_offset(int word) { return static_cast<size_t>(word) * 4; }
constexpr size_t hdr_word_offset(int word) { return word_offset(word); }
// The asserts pin the starts of groups and some single words between them. One word added or
// dropped moves a later pinned field and stops the build. Exchanging two neighbours of equal size
// between two pins does not, so their order has to be kept by hand.
static_assert(offsetof(HdrRegs, sw_hdrmge_mode) == hdr_word_offset(1));
static_assert(offsetof(HdrRegs, sw_hdrmge_gain2) == hdr_word_offset(10));
static_assert(offsetof(HdrRegs, sw_hdrmge_l0_y) == hdr_word_offset(11));
static_assert(offsetof(HdrRegs, sw_hdrmge_e_y) == hdr_word_offset(45));
static_assert(offsetof(HdrRegs, sw_hdrtmo_clipratio0) == hdr_word_offset(62));
static_assert(offsetof(HdrRegs, sw_hdrtmo_set_gainoff) == hdr_word_offset(78));
static_assert(offsetof(HdrRegs, sw_hdrtmo_gain_ld_off1) == hdr_word_offset(87));
static_assert(offsetof(HdrRegs, sw_hdrtmo_expl_lgratio) == hdr_word_offset(92));
static_assert(offsetof(HdrRegs, sw_hdrtmo_newhist_en) == hdr_word_offset(97));
static_assert(offsetof(HdrRegs, ro_hdrtmo_lgmin) == hdr_word_offset(98));
static_assert(offsetof(HdrRegs, ro_hdrtmo_palpha) == hdr_word_offset(107));
static_assert(offsetof(HdrRegs, hdrtmo_last_lgscl) == hdr_word_offset(108));
static_assert(offsetof(HdrRegs, hdrtmo_readback_word109) == hdr_word_offset(109));
static_assert(offsetof(HdrRegs, hdrtmo_last_exposure) == hdr_word_offset(110));
static_assert(offsetof(HdrRegs, sw_adrc_big_en) == hdr_word_offset(kHdrAdrcFirstWord));
static_assert(offsetof(HdrRegs, adrc_unused_word123) == hdr_word_offset(123));
static_assert(offsetof(HdrRegs, adrc_unused_word135) == hdr_word_offset(135));
static_assert(offsetof(HdrRegs, sw_adrc_gain_y) == hdr_word_offset(136));
static_assert(offsetof(HdrRegs, sw_adrc_compres_y) == hdr_word_offset(153));
static_assert(offsetof(HdrRegs, sw_adrc_scale_y0) == hdr_word_offset(170));
// The last curve starts at word 170 and takes 17, so the block is 187 words or 748 bytes, with no
// padding at the end.
static_assert(sizeof(HdrRegs) == hdr_word_offset(187));
// 98 + 16 = 114, so the copy ends at word 113. With a count of 17 it would overwrite
// sw_adrc_big_en, the first ADRC word.
constexpr int kHdrReadbackFirstWord = 98;
constexpr int kHdrReadbackWords = 16;  // the dispatcher's copy; never reaches ADRC

// 166 words from section BAYERNR, word 0 reserved: the V1 block (1..48), the 2-D
// filter block (49..124) and the temporal filter block (125..165).
struct BayerNrRegs {
  int32_t reserved;
  int32_t bayernr_framenum_hdr;
  // On a frame that is not HDR these words still hold the gains of the last HDR frame, or zero if
  // there was none, because the register set is not cleared between frames. A reader has to look
  // at the frame kind before using them.
  int32_t bayernr_fix_dgains[3];  // written on HDR frames only
  int32_t bayernr_fix_halfPatch;
  int32_t bayernr_fix_halfBlock;
  // Entries 1 and 2, words 8 and 9, are leftovers on a non-HDR frame in the same way; entry 0 at
  // word 7 is not bound to HDR frames.
  int32_t bayernr_fix_filtPar[3];  // entries 1, 2 on HDR frames only
  int32_t bayernr_fix_lulevel[8];
  int32_t bayernr_fix_luRatio[8];
  int32_t bayernr_peaknoisesigma;
  int32_t bayernr_gauss_en;
  int32_t bayernr_fix_w[4];
  int32_t bayernr_wlamda[3];
  int32_t bayernr_gausskparsq;
  int32_t bayernr_sigmaPar;
  int32_t bayernr_thld_diff;
  int32_t bayernr_thld_chanelw;
  int32_t bayernr_pix_diff;
  int32_t bayernr_log_bypass;
  int32_t bayernr_rgain_offs;
  int32_t bayernr_rgain_filp;
  int32_t bayernr_bgain_offs;
  int32_t bayernr_bgain_filp;
  int32_t bayernr_gray_mode;
  int32_t bayernr_edgesoftness;
  int32_t bayernr_gauss_weight0;
  int32_t bayernr_gauss_weight1;
  // 2-D filter.
  int32_t bayernr_edge_filter_en;
  int32_t bayernr_edge_filter_x[8];
  int32_t bayernr_edge_filter_y[8];
  int32_t sw_bltflt_streng;
  int32_t sw_baynr_gaus_en;
  int32_t sw_sigma_x[16];
  int32_t sw_sigma_y[16];
  int32_t bayernr_filter_edgesofts;
  int32_t bayernr_gauss_exp[8];
  // The array starts at word 109, so entry 5 is word 114. The names sw_weit_d0..sw_weit_d2 have no
  // members of their own, which is why an assert below checks the address of entry 5 instead.
  int32_t bayernr_gauss_wgt[8];  // entries 5..7 are sw_weit_d0..sw_weit_d2 (words 114..116)
  int32_t sw_baynr_softthld;
  int32_t sw_baynr_reg_w1;
  int32_t bayernr2d_gray_mode;
  int32_t bayernr_sw_dgains[3];
  int32_t sw_baynr_diff_thld;
  int32_t sw_baynr_pix_diff;
  // Temporal filter.
  int32_t bayertnr_enable;
  int32_t bayer2dnr_enable;
  int32_t bayertnr_sigratio;
  int32_t bayertnr_lo_clipwgt;
  int32_t bayertnr_hi_clipwgt;
  int32_t bayertnr_strength;
  int32_t bayertnr_softwgt;
  int32_t bayertnr_word0;
  int32_t bayertnr_word1;
  // The luma points take words 134..149 and the sigmas 150..165, which brings the block to its 166
  // words.
  int32_t bayertnr_luma_point[16];
  int32_t bayertnr_sigma[16];
};
static_assert(offsetof(BayerNrRegs, bayernr_fix_filtPar) == word_offset(7));
static_assert(offsetof(BayerNrRegs, bayernr_fix_lulevel) == word_offset(10));
static_assert(offsetof(BayerNrRegs, bayernr_fix_luRatio) == word_offset(18));
static_assert(offsetof(BayerNrRegs, bayernr_peaknoisesigma) == word_offset(26));
static_assert(offsetof(BayerNrRegs, bayernr_gauss_en) == word_offset(27));
static_assert(offsetof(BayerNrRegs, bayernr_fix_w) == word_offset(28));
static_assert(offsetof(BayerNrRegs, bayernr_wlamda) == word_offset(32));
static_assert(offsetof(BayerNrRegs, bayernr_gausskparsq) == word_offset(35));
static_assert(offsetof(BayerNrRegs, bayernr_thld_diff) == word_offset(37));
static_assert(offsetof(BayerNrRegs, bayernr_pix_diff) == word_offset(39));
static_assert(offsetof(BayerNrRegs, bayernr_rgain_offs) == word_offset(41));
static_assert(offsetof(BayerNrRegs, bayernr_gauss_weight0) == word_offset(47));
static_assert(offsetof(BayerNrRegs, bayernr_gauss_weight1) == word_offset(48));
static_assert(offsetof(BayerNrRegs, sw_bltflt_streng) == word_offset(66));
static_assert(offsetof(BayerNrRegs, sw_baynr_gaus_en) == word_offset(67));
static_assert(offsetof(BayerNrRegs, sw_sigma_x) == word_offset(68));
static_assert(offsetof(BayerNrRegs, sw_sigma_y) == word_offset(84));
static_assert(offsetof(BayerNrRegs, bayernr_gauss_wgt) + 5 * 4 == word_offset(114));
static_assert(offsetof(BayerNrRegs, sw_baynr_softthld) == word_offset(117));
static_assert(offsetof(BayerNrRegs, sw_baynr_reg_w1) == word_offset(118));
static_assert(offsetof(BayerNrRegs, bayernr_sw_dgains) == word_offset(120));
static_assert(offsetof(BayerNrRegs, sw_baynr_diff_thld) == word_offset(123));
static_assert(offsetof(BayerNrRegs, sw_baynr_pix_diff) == word_offset(124));
static_assert(offsetof(BayerNrRegs, bayertnr_enable) == word_offset(125));
static_assert(offsetof(BayerNrRegs, bayertnr_strength) == word_offset(130));
static_assert(offsetof(BayerNrRegs, bayertnr_softwgt) == word_offset(131));
static_assert(offsetof(BayerNrRegs, bayertnr_luma_point) == word_offset(134));
static_assert(offsetof(BayerNrRegs, bayertnr_sigma) == word_offset(150));
static_assert(sizeof(BayerNrRegs) == word_offset(166));

// Grid counts are the block's own (12 x 12 by default), not a constant.
struct LscRegs {
  int32_t reserved;
  int32_t gridX;             // grid points across
  int32_t gridY;             // grid points down
  // With the default 12 x 12 grid a plane has 144 gains, so the four take 576 gains or 2304 bytes.
  // Code that walks them has to use gridX and gridY, since the length is not stored. Copying the
  // block copies this address and not the gains, so the memory must outlive each copy in use.
  int32_t* gainPlanes;       // four planes R, Gr, Gb, B of signed 32-bit gains
  // The pointers follow three 4-byte words and need their own alignment, so word numbers stop
  // being meaningful from gainPlanes on; reach both by name.
  uint16_t* pixelGainPlane;  // per-pixel gain plane
};

constexpr int kLsc2Sectors = 8;
// The length is fixed and does not follow gridRows and gridCols. Four channels of it make 2448 of
// the 2483 words of Lsc2Regs.
constexpr int kLsc2TableEntries = 612;

// Grid rows come before columns.
struct Lsc2Regs {
  int32_t reserved;
  // LscRegs has the count across at word 1 and the count down at word 2; here it is the other way
  // round. Filling one block by the positions of the other would swap the two counts.
  int32_t gridRows;
  int32_t gridCols;
  int32_t sectorWidth[kLsc2Sectors];
  int32_t sectorHeight[kLsc2Sectors];
  int32_t gradX[kLsc2Sectors];
  int32_t gradY[kLsc2Sectors];
  // Channel c, entry n is word 35 + 612c + n, so the Gb gains (c = 2) begin at word 1259.
  int32_t gain[4][kLsc2TableEntries];  // R, Gr, Gb, B
};

// 299 words, word 0 reserved. Per-slot registers are [register][exposure slot];
// the loader writes slot 0. Words 290/291 are noiseParam 0/1 (edge-ratio offset
// and noise scale x 256 of the V2 correction).
constexpr int kGicSlots = 3;
// Three slots of fifteen points make 45 words an array. Four arrays have this shape, so one point
// more would move the words behind them by 12.
constexpr int kGicNoisePoints = 15;

// The loader fills slot 0 alone, so slots 1 and 2 keep what they held before, zero from the start
// of the process. A reader that picks a slot by exposure number would not find tuned values there.
struct GicRegs {
  int32_t reserved;
  // Words 1..51.
  int32_t min_busy_thre[kGicSlots];
  // Register r, counted from 0 at min_busy_thre, and slot s are at word 1 + 3r + s: gb_thre is r =
  // 7, so its slot 0 is word 22.
  int32_t min_grad_thr1[kGicSlots];
  int32_t min_grad_thr2[kGicSlots];
  int32_t k_grad1[kGicSlots];
  int32_t k_grad2[kGicSlots];
  int32_t smoothness_gb[kGicSlots];
  int32_t smoothness_gb_weak[kGicSlots];
  int32_t gb_thre[kGicSlots];
  int32_t maxCorV[kGicSlots];
  int32_t maxCorVboth[kGicSlots];
  int32_t maxCutV[kGicSlots];
  int32_t dark_thre[kGicSlots];
  int32_t dark_threHi[kGicSlots];
  int32_t k_grad1_dark[kGicSlots];
  int32_t k_grad2_dark[kGicSlots];
  int32_t min_grad_thr_dark1[kGicSlots];
  int32_t min_grad_thr_dark2[kGicSlots];
  // Words 52..69.
  float GValueLimitHi[kGicSlots];
  // The six float settings have fixed-point twins in the same order, 213 words further on: this
  // one is word 55 and GValueLimitLo_fix is 268. Both forms have to be updated together to
  // describe the same setting.
  float GValueLimitLo[kGicSlots];
  float textureStrength[kGicSlots];
  float globalStrength[kGicSlots];
  float ScaleHi[kGicSlots];
  float ScaleLo[kGicSlots];
  // Curves, [slot][n], words 70..264.
  float noiseCurve[kGicSlots][5];
  // The slot is the outer index, so the points of one slot lie side by side: slot 0 starts at word
  // 85 and slot 1 at word 100.
  float noise_sigma[kGicSlots][kGicNoisePoints];
  int32_t noise_luma[kGicSlots][kGicNoisePoints];
  // A sigma of 1.5 is stored as 192. The integer copies follow their originals at a distance of 90
  // words: sigma 85 and 175, luma 130 and 220.
  int32_t noise_sigma_fix[kGicSlots][kGicNoisePoints];  // 128 x sigma
  int32_t noise_luma_fix[kGicSlots][kGicNoisePoints];
  // Words 265..282.
  int32_t GValueLimitHi_fix[kGicSlots];
  int32_t GValueLimitLo_fix[kGicSlots];
  int32_t textureStrength_fix[kGicSlots];
  int32_t globalStrength_fix[kGicSlots];
  int32_t ScaleHi_fix[kGicSlots];
  int32_t ScaleLo_fix[kGicSlots];
  // Words 283..289.
  int32_t sw_edge_en;
  int32_t gr_ration_en;
  int32_t sw_gr_ration;
  int32_t sw_noise_cut_en;
  int32_t sw_noise_coea;
  int32_t sw_noise_coeb;
  int32_t sw_diff_clip;
  // In the x 256 scale a value of 0.5 is written as 128.
  int32_t noiseParam[2];
  // The entries run from i = 0 to 6: 128 for i = 0, about 181 for i = 2 (square root of 2) and 256
  // for i = 6 (square root of 4).
  int32_t gic_sqrt_table[7];  // 128 x sqrt(1 + i/2)
};
static_assert(offsetof(GicRegs, min_grad_thr1) == 4 * 4);
static_assert(offsetof(GicRegs, min_grad_thr_dark2) == 49 * 4);
static_assert(offsetof(GicRegs, GValueLimitHi) == 52 * 4);
static_assert(offsetof(GicRegs, ScaleLo) == 67 * 4);
static_assert(offsetof(GicRegs, noiseCurve) == 70 * 4);
static_assert(offsetof(GicRegs, noise_sigma) == 85 * 4);
static_assert(offsetof(GicRegs, noise_luma) == 130 * 4);
static_assert(offsetof(GicRegs, noise_sigma_fix) == 175 * 4);
static_assert(offsetof(GicRegs, noise_luma_fix) == 220 * 4);
static_assert(offsetof(GicRegs, GValueLimitHi_fix) == 265 * 4);
static_assert(offsetof(GicRegs, ScaleLo_fix) == 280 * 4);
static_assert(offsetof(GicRegs, sw_edge_en) == 283 * 4);
static_assert(offsetof(GicRegs, gr_ration_en) == 284 * 4);
static_assert(offsetof(GicRegs, sw_noise_cut_en) == 286 * 4);
static_assert(offsetof(GicRegs, sw_noise_coea) == 287 * 4);
static_assert(offsetof(GicRegs, noiseParam) == 290 * 4);
static_assert(offsetof(GicRegs, gic_sqrt_table) == 292 * 4);
static_assert(sizeof(GicRegs) == 299 * 4);

// 52 words: reserved, 3 x 3 matrix, offsets, luma weights, ramp bits, curves.
struct CtkRegs {
  int32_t reserved;
  // Row r, column c is matrix[3r + c]: row 1, column 2 is matrix[5], word 6 of the block.
  // MfnrRegBlock::regCoeff is a copy of these nine values in the same order, so a change of order
  // or size has to be made in both.
  int32_t matrix[9];
  int32_t offset[3];
  int32_t lumaWeight[3];
  int32_t darkRampBits;
  int32_t brightRampBits;
  // This curve takes words 18..34 and the array after it 35..51, up to the end of the block.
  int32_t curve[17];
  int32_t further[17];
};
static_assert(sizeof(CtkRegs) == 52 * 4);

// Demosaic: the first-version block (main page), then the second-version block
// (second page). Each version's ISO-dependent words are chosen for the frame ISO.
struct VxdmRegs {
  // There is no reserved word here, so this filter starts at word 0 and a numbering that assumes a
  // head word would be off by one.
  int32_t sw_debayer_filter1[5];
  int32_t sw_debayer_filter2[5];
  int32_t sw_debayer_gain_offset;
  int32_t sw_debayer_sharp_strength;
  int32_t sw_debayer_offset;
  int32_t sw_debayer_hf_offset;
  int32_t sw_debayer_clip_en;
  int32_t sw_debayer_filter_g_en;
  int32_t sw_debayer_filter_c_en;
  int32_t sw_debayer_thed0;
  int32_t sw_debayer_thed1;
  int32_t sw_debayer_dist_scale;
  // The strength is stored twice, as itself and as 19 minus itself: a strength of 5 gives 14 here
  // and 5 in the next word. The two must be written together, so that they still add up to 19.
  int32_t debayer_cnr_inv;  // 19 - sw_debayer_cnr_strength
  int32_t debayer_cnr;      // sw_debayer_cnr_strength
  int32_t sw_debayer_shift_num;
  // The second version repeats the first twenty words of the block in the same order, 23 words
  // further on: sw_debayer_gain_offset is word 10 and its V2 counterpart 33. Words 20..22 have no
  // counterpart.
  int32_t sw_debayer_v2_hf_filter1[5];
  int32_t sw_debayer_v2_hf_filter2[5];
  int32_t sw_debayer_v2_gain_offset;
  int32_t sw_debayer_v2_sharp_strength;
  int32_t sw_debayer_v2_offset;
  int32_t sw_debayer_v2_hf_offset;
  int32_t sw_debayer_v2_clip_en;
  int32_t sw_debayer_v2_filter_g_en;
  int32_t sw_debayer_v2_filter_c_en;
  int32_t sw_debayer_v2_thed0;
  int32_t sw_debayer_v2_thed1;
  int32_t sw_debayer_v2_dist_scale;
};
static_assert(offsetof(VxdmRegs, sw_debayer_shift_num) == 22 * 4);
static_assert(offsetof(VxdmRegs, sw_debayer_v2_hf_filter1) == 23 * 4);
static_assert(sizeof(VxdmRegs) == 43 * 4);

constexpr int kGammaPoints = 45;
struct VxgammaRegs {
  int32_t reserved;
  // Entry n is word n + 1, because the reserved word comes first; the table ends at word 45.
  int32_t gamma_table[kGammaPoints];
};
static_assert(offsetof(VxgammaRegs, gamma_table) == 4);

// Dehaze, 125 words: the V1 layout; words 27, 33 and 43..46 and the curve
// 108..124 are written for V2 only.
struct VxdehazeRegs {
  int32_t reserved;
  int32_t dehaze_en, dc_en, hist_en, hist_channel, gain_en;                       // 1..5
  int32_t dc_min_th, dc_max_th, yhist_th, yblk_th, dark_th, bright_min, bright_max;  // 6..12
  int32_t wt_max, air_min, air_max, tmax_base, tmax_off, tmax_max;                // 13..18
  int32_t hist_gratio, hist_th_off, hist_k, hist_min;                             // 19..22
  // V1 writes the first four of these and leaves enhance_chroma alone, so in a V1 run it is zero
  // or a leftover of earlier V2 settings, and V1 code should not depend on it.
  int32_t enhance_en, enhance_value, hist_para_en, hist_scale, enhance_chroma;    // 23..27
  int32_t stab_fnum, sigma, wt_sigma, air_sigma, tmax_sigma, grid_fnum;           // 28..33
  int32_t cfg_alpha, cfg_wt, cfg_air, cfg_tmax, cfg_gratio;                       // 34..38
  int32_t dc_thed, dc_weitcur, air_thed, air_weitcur;                             // 39..42
  int32_t bi_wt_pre, bi_dist_pre, bi_dist_cur, bi_range;                          // 43..46
  // The kernels are stored with an entry for each position of the window: 25 at words 47..71, then
  // 9 at 72..80 and 9 at 81..89.
  int32_t dc_bf_h_5x5[25];
  int32_t air_bf_h_3x3[9];
  int32_t gaus_h_3x3[9];
  // The three arrays lie back to back at words 90, 96 and 102, six words each, and are pinned one
  // by one by the asserts.
  int32_t hist_conv_t0[6];
  int32_t hist_conv_t1[6];
  int32_t hist_conv_t2[6];
  // Seventeen points at words 108..124 that end the block. In V1 they are not written, so they
  // carry no setting for it.
  int32_t enh_curve[17];
};
static_assert(offsetof(VxdehazeRegs, dehaze_en) == word_offset(1));
static_assert(offsetof(VxdehazeRegs, yblk_th) == word_offset(9));
static_assert(offsetof(VxdehazeRegs, wt_max) == word_offset(13));
static_assert(offsetof(VxdehazeRegs, hist_gratio) == word_offset(19));
static_assert(offsetof(VxdehazeRegs, enhance_en) == word_offset(23));
static_assert(offsetof(VxdehazeRegs, enhance_chroma) == word_offset(27));
static_assert(offsetof(VxdehazeRegs, stab_fnum) == word_offset(28));
static_assert(offsetof(VxdehazeRegs, grid_fnum) == word_offset(33));
static_assert(offsetof(VxdehazeRegs, cfg_alpha) == word_offset(34));
static_assert(offsetof(VxdehazeRegs, dc_thed) == word_offset(39));
static_assert(offsetof(VxdehazeRegs, air_weitcur) == word_offset(42));
static_assert(offsetof(VxdehazeRegs, bi_wt_pre) == word_offset(43));
static_assert(offsetof(VxdehazeRegs, dc_bf_h_5x5) == word_offset(47));
static_assert(offsetof(VxdehazeRegs, air_bf_h_3x3) == word_offset(72));
static_assert(offsetof(VxdehazeRegs, gaus_h_3x3) == word_offset(81));
static_assert(offsetof(VxdehazeRegs, hist_conv_t0) == word_offset(90));
static_assert(offsetof(VxdehazeRegs, hist_conv_t1) == word_offset(96));
static_assert(offsetof(VxdehazeRegs, hist_conv_t2) == word_offset(102));
static_assert(offsetof(VxdehazeRegs, enh_curve) == word_offset(108));
static_assert(sizeof(VxdehazeRegs) == word_offset(125));

// VXCNR: a head word, then 47 words.
struct VxcnrRegs {
  int32_t reserved;
  int32_t hf_bypass, hflf_bypass;                   // 1, 2: 0
  int32_t grad_ratio, grad_offset;                  // 3, 4
  int32_t fixed_gain_en, fixed_gain, gain_scale;    // 5..7: 1, 16, 128
  int32_t hf_down_w, hf_down_h, hf_down_mean;       // 8..10
  int32_t hf_med_size, hf_med_ratio, hf_med_keep;   // 11..13
  int32_t hf_bf_size, hf_sigma, hf_sigma_d, hf_edge_gain;  // 14..17
  // These two words split the hf group: hf_bf_size is 14 and hf_ratio 20, six apart, while
  // lf_bf_size is 29 and lf_ratio 33, four apart. The hf and lf groups therefore cannot be filled
  // with one constant stride.
  int32_t lf_y_mul, lf_c_mul;                       // 18, 19: derived
  int32_t hf_ratio, hf_row_iir, hf_y_copy;          // 20..22
  int32_t lf_down_w, lf_down_h, lf_down_mean;       // 23..25
  int32_t lf_med_size, lf_med_ratio, lf_med_keep;   // 26..28
  int32_t lf_bf_size, lf_sigma, lf_sigma_d, lf_edge_gain, lf_ratio, lf_row_iir, lf_y_copy;  // 29..35
  // These seven words mirror the last seven of the lf group in the same order, 7 words further on:
  // lf_sigma is word 30 and hflf_sigma 37.
  int32_t hflf_bf_size, hflf_sigma, hflf_sigma_d, hflf_edge_gain, hflf_ratio, hflf_row_iir,
      hflf_y_copy;                                  // 36..42
  int32_t kernel5[5];                               // 43..47
};
static_assert(offsetof(VxcnrRegs, hf_bypass) == word_offset(1));
static_assert(offsetof(VxcnrRegs, hf_down_w) == word_offset(8));
static_assert(offsetof(VxcnrRegs, hf_sigma) == word_offset(15));
static_assert(offsetof(VxcnrRegs, lf_y_mul) == word_offset(18));
static_assert(offsetof(VxcnrRegs, hf_ratio) == word_offset(20));
static_assert(offsetof(VxcnrRegs, lf_sigma) == word_offset(30));
static_assert(offsetof(VxcnrRegs, lf_edge_gain) == word_offset(32));
static_assert(offsetof(VxcnrRegs, hflf_bf_size) == word_offset(36));
static_assert(offsetof(VxcnrRegs, kernel5) == word_offset(43));
static_assert(sizeof(VxcnrRegs) == word_offset(48));

// VXUVNR: a head word, then the module's fields. Four-value fields are left,
// right, up, down.
struct VxuvnrRegs {
  int32_t reserved;
  int32_t ratio, offset;
  int32_t wStep1, hStep1, meansize1;
  // Index 2 is the upper value, so nonMed1[2] is word 8. The order is the same in the other
  // four-value fields, so a swap of indices would exchange sides without an error.
  int32_t nonMed1[4];
  int32_t medSize1, medRatio1, isMedIIR1;
  int32_t nonBf1[4];
  int32_t bfSize1, sigmaR1, sigmaD1, uvgain1, bfRatio1, isRowIIR1, isYcopy1;
  // These four words lie between the first and the second group, which is why the second starts at
  // word 28 and not at 24.
  int32_t block2_ext[4];
  // From here to isYcopy2 the fields repeat the first group in the same order, 25 words further
  // on: wStep1 is word 3 and wStep2 is 28.
  int32_t wStep2, hStep2, meanSize2;
  int32_t nonMed2[4];
  int32_t medSize2, medRatio2, isMedIIR2;
  int32_t nonBf2[4];
  int32_t bfSize2, sigmaR2, sigmaD2, uvgain2, bfRatio2, isRowIIR2, isYcopy2;
  // The third group has no step or median fields. It matches the part of the second group from
  // nonBf2 on, 11 words further: sigmaR2 is word 43 and sigmaR3 is 54.
  int32_t nonBf3[4];
  int32_t bfSize3, sigmaR3, sigmaD3, uvgain3, bfRatio3, isRowIIR3, isYcopy3;
  int32_t kernel_3x3[3];
  int32_t kernel_5x5[5];
  int32_t kernel_9x9[8];
  // A separate word after the eight kernel entries, at 76, and the last of the block; it is not a
  // ninth entry of kernel_9x9.
  int32_t kernel_9x9_num;
};
static_assert(offsetof(VxuvnrRegs, ratio) == word_offset(1));
static_assert(offsetof(VxuvnrRegs, nonMed1) == word_offset(6));
static_assert(offsetof(VxuvnrRegs, nonBf1) == word_offset(13));
static_assert(offsetof(VxuvnrRegs, sigmaR1) == word_offset(18));
static_assert(offsetof(VxuvnrRegs, block2_ext) == word_offset(24));
static_assert(offsetof(VxuvnrRegs, nonBf2) == word_offset(38));
static_assert(offsetof(VxuvnrRegs, nonBf3) == word_offset(49));
static_assert(offsetof(VxuvnrRegs, kernel_3x3) == word_offset(60));
static_assert(offsetof(VxuvnrRegs, kernel_9x9_num) == word_offset(76));
static_assert(sizeof(VxuvnrRegs) == word_offset(77));

// Y_NR, 522 words: the V1/V2 fields the module reads, the loader's further V1
// words, the V3 fields, reserved words.
constexpr int kYnrWords = 522;
constexpr int kYnrCurvePoints = 17;
// There is no head word: word 0 is already ciISO_fix[0][0]. With three bands a level, the HL band
// of level 2, ciISO_fix[2][1], is word 7.
struct YnrRegs {
  // V1 and V2. Level arrays run from level 0 (finest) to 3; ciISO_fix is
  // [level][band], bands LH, HL, HH.
  int32_t ciISO_fix[4][3];
  int32_t noiseSigma_fix[kYnrCurvePoints];
  int32_t noiseLumaPoint_fix[kYnrCurvePoints];
  int32_t loFreqNoiseCi_fix[4];
  int32_t loFreqDenoiseWeight_fix[4];
  int32_t loFreqBfScale_fix[4];
  int32_t loFreqLumaPoint_fix[kYnrCurvePoints];
  int32_t loFreqNoiseSigma_fix[kYnrCurvePoints];
  int32_t loFreqDenoiseStrength_fix[2];
  int32_t loFreqDirectionStrength_fix;
  int32_t hiFreqDenoiseWeight_fix[4];
  int32_t hiFreqBfScale_fix[4];
  int32_t hiFreqLumaPoint_fix[kYnrCurvePoints];
  int32_t hiFreqLumaNoiseSigma_fix[kYnrCurvePoints];
  int32_t hiFreqDenoiseStrength_fix;
  int32_t hiFreqSoftThreScale_fix[4];
  int32_t detailThreLevel_fix[6];          // detail luma points, levels 1..3
  // The rows count from 0 while the levels count from 1, so level 3 is row 2 and starts at word
  // 160. Each row has one ratio for each of the six points in detailThreLevel_fix, which the three
  // levels share.
  int32_t detailThreRatioLevel_fix[3][6];
  int32_t detailMinAdjDnW_fix;
  // Level 4 has its own points and its own ratios, so its values must not be looked up with the
  // points of levels 1..3.
  int32_t detailThreLevel4_fix[6];         // detail luma points, level 4
  int32_t detailThreRatioLevel4_fix[6];
  // Six weights a level, with the level as the outer index: level 0 starts at word 179 and level 1
  // at word 185.
  int32_t HiFreqBfSiteWeight5x5[4][6];
  int32_t loFreqMode_fix[4];  // 0
  int32_t hiFreqMode_fix[4];  // 0
  // Pair p takes words 211 + 2p and 212 + 2p, so the last pair is at 225 and 226, right before
  // ynr_level4_max_gain.
  int32_t ll_const[16];       // eight constant pairs
  int32_t ynr_level4_max_gain;
  // Further V1 words of the loader.
  int32_t hiFreqBfSiteSigma_fix[4];
  int32_t auxOffset_fix[7];
  int32_t auxGain_fix[7];
  int32_t lscGainRatioAdjust_fix[4];
  int32_t auxShift_fix[4];
  int32_t hiFreqCurvePoint_fix[6];
  int32_t hiFreqCurveInvRatio_fix[6];
  // V3.
  int32_t ynr3_wide_mode;
  int32_t ynr3_bypass[5];
  int32_t ynr3_rnr_scale;
  int32_t ynr3_rnr_strength[kYnrCurvePoints];
  int32_t ynr3_rnr_norm;
  // The luma points and the two sigma arrays after them have 17 entries each, at words 291, 308
  // and 325, and the asserts on 291 and 342 hold their total length.
  int32_t ynr3_luma_point[kYnrCurvePoints];
  int32_t ynr3_low_sigma[kYnrCurvePoints];
  int32_t ynr3_high_sigma[kYnrCurvePoints];
  int32_t ynr3_low_bf[2];
  int32_t ynr3_low_thred_adj;
  int32_t ynr3_low_peak_supress;
  int32_t ynr3_low_edge_adj_thresh;
  int32_t ynr3_low_center_weight;
  int32_t ynr3_low_dist_adj;
  int32_t ynr3_low_weight;
  int32_t ynr3_low_filt1[3];
  int32_t ynr3_low_filt2[3];
  int32_t ynr3_low_bi_weight;
  int32_t ynr3_base_filter[3];
  int32_t ynr3_high_thred_adj;
  int32_t ynr3_high_weight;
  int32_t ynr3_high_direction_weight[8];
  int32_t ynr3_hi_min_adj;
  int32_t ynr3_hi_edge_thed;
  // A new field has to be carved out of this array: two more words in front of it mean a length of
  // 148, otherwise the size assert fails.
  int32_t reserved[150];
};
static_assert(offsetof(YnrRegs, noiseSigma_fix) == word_offset(12));
static_assert(offsetof(YnrRegs, loFreqLumaPoint_fix) == word_offset(58));
static_assert(offsetof(YnrRegs, loFreqDenoiseStrength_fix) == word_offset(92));
static_assert(offsetof(YnrRegs, hiFreqDenoiseWeight_fix) == word_offset(95));
static_assert(offsetof(YnrRegs, hiFreqDenoiseStrength_fix) == word_offset(137));
static_assert(offsetof(YnrRegs, detailThreLevel_fix) == word_offset(142));
static_assert(offsetof(YnrRegs, detailMinAdjDnW_fix) == word_offset(166));
static_assert(offsetof(YnrRegs, HiFreqBfSiteWeight5x5) == word_offset(179));
static_assert(offsetof(YnrRegs, loFreqMode_fix) == word_offset(203));
static_assert(offsetof(YnrRegs, ll_const) == word_offset(211));
static_assert(offsetof(YnrRegs, ynr_level4_max_gain) == word_offset(227));
static_assert(offsetof(YnrRegs, hiFreqBfSiteSigma_fix) == word_offset(228));
static_assert(offsetof(YnrRegs, hiFreqCurveInvRatio_fix) == word_offset(260));
static_assert(offsetof(YnrRegs, ynr3_wide_mode) == word_offset(266));
static_assert(offsetof(YnrRegs, ynr3_luma_point) == word_offset(291));
static_assert(offsetof(YnrRegs, ynr3_low_bf) == word_offset(342));
static_assert(offsetof(YnrRegs, ynr3_low_filt1) == word_offset(350));
static_assert(offsetof(YnrRegs, ynr3_high_direction_weight) == word_offset(362));
static_assert(offsetof(YnrRegs, ynr3_hi_edge_thed) == word_offset(371));
static_assert(sizeof(YnrRegs) == word_offset(kYnrWords));

// Sharpen, 271 words: an unread word, then the V1 (98), V2 (60) and V3 (112)
// sections. The loader fills all three every frame.
struct SharpenV1Regs {
  int32_t yin_flt_en;
  int32_t lratio, hratio;
  int32_t mf_sharp_ratio, hf_sharp_ratio;
  // Element i is point i + 1, so luma_point[0] is point 1. The sigma and clip arrays of this
  // section have eight entries, two more, so one index does not serve both.
  int32_t luma_point[6];  // points 1..6
  int32_t pbf_sigma_inv[8];
  int32_t pbf_ratio;
  int32_t mf_clip_pos[8];
  int32_t mf_clip_neg[8];
  int32_t mbf_sigma_inv[8];
  int32_t hf_clip[8];
  int32_t hbf_ratio;
  int32_t hbf_sigma_inv[8];
  int32_t local_sharp_strength;
  // A 3 x 3 window has one centre, four edge and four corner positions, so the full weight is
  // centre + 4 x edge + 4 x corner. With 32, 16 and 8 that would be 32 + 64 + 32 = 128.
  int32_t prefilter_kernel[3];  // centre, edge, corner
  int32_t pbf_kernel[3];
  int32_t mf_kernel[6];
  int32_t mbf_kernel[12];
  int32_t hf_kernel[6];
  int32_t hbf_kernel[3];
  int32_t pbf_shift, mbf_shift, hbf_shift;
};
static_assert(offsetof(SharpenV1Regs, luma_point) == 5 * 4);
static_assert(offsetof(SharpenV1Regs, pbf_ratio) == 19 * 4);
static_assert(offsetof(SharpenV1Regs, mbf_sigma_inv) == 36 * 4);
static_assert(offsetof(SharpenV1Regs, hbf_ratio) == 52 * 4);
static_assert(offsetof(SharpenV1Regs, local_sharp_strength) == 61 * 4);
static_assert(offsetof(SharpenV1Regs, mbf_kernel) == 74 * 4);
static_assert(offsetof(SharpenV1Regs, pbf_shift) == 95 * 4);
static_assert(sizeof(SharpenV1Regs) == 98 * 4);

// Similar names as in V1 but other positions and lengths: pbf_ratio is word 14 here and 19 there,
// and hbf_kernel has nine entries instead of three. Copying a V1 section over this one by position
// would mix up the fields.
struct SharpenV2Regs {
  int32_t luma_point[6];
  int32_t pbf_sigma_inv[8];
  int32_t pbf_ratio;
  int32_t lratio, hratio;
  int32_t sharp_ratio;
  // Offset 18 in this section, the nineteenth word, and word 117 of VxsharpenRegs. It holds the
  // place so that hf_clip stays at 19.
  int32_t unwritten19;  // neither written nor read
  int32_t hf_clip[8];
  int32_t hbf_sigma_inv[8];
  int32_t hbf_ratio;
  int32_t local_sharp_strength;
  int32_t prefilter_kernel[3];
  int32_t pbf_kernel[3];
  int32_t hf_kernel[6];
  int32_t hbf_kernel[9];
  int32_t pbf_shift, hbf_shift;
};
static_assert(offsetof(SharpenV2Regs, unwritten19) == 18 * 4);
static_assert(offsetof(SharpenV2Regs, hf_clip) == 19 * 4);
static_assert(offsetof(SharpenV2Regs, local_sharp_strength) == 36 * 4);
static_assert(offsetof(SharpenV2Regs, hbf_kernel) == 49 * 4);
static_assert(sizeof(SharpenV2Regs) == 60 * 4);

struct SharpenV3Regs {
  int32_t luma_point[6];
  int32_t pbf_sigma_inv[8];
  int32_t pbf_ratio;
  int32_t bf_sigma_inv[8];
  int32_t gaus_ratio;
  int32_t sharp_ratio;
  int32_t bf_ratio;
  int32_t hf_clip[8];
  // An array of eight here, while V1 and V2 have a single word of this name.
  int32_t local_sharp_strength[8];
  int32_t pbf_kernel[3];
  int32_t split_kernel[3];
  int32_t bf_kernel[3];
  int32_t pbf_shift, bf_shift;
  int32_t sharp_strength[3];
  // Not the same words as hf_clip: that array is at 26..33 of this section and this one at 56..63.
  // The pair local_sharp_strength and local_sharp is distinct in the same way, at 34 and 80.
  int32_t clip_hf[8];
  int32_t clip_mf[8];
  int32_t clip_lf[8];
  int32_t local_sharp[8];
  int32_t sharp_kernel_3x3_3[3];
  int32_t sharp_kernel_5x5_0[6];
  // Fifteen is the number of different positions in a 9 x 9 window that is mirrored across both
  // axes and the diagonals, just as it is six for 5 x 5 and three for 3 x 3.
  int32_t sharp_kernel_9x9[15];
};
static_assert(offsetof(SharpenV3Regs, gaus_ratio) == 23 * 4);
static_assert(offsetof(SharpenV3Regs, hf_clip) == 26 * 4);
static_assert(offsetof(SharpenV3Regs, pbf_kernel) == 42 * 4);
static_assert(offsetof(SharpenV3Regs, pbf_shift) == 51 * 4);
static_assert(offsetof(SharpenV3Regs, clip_hf) == 56 * 4);
static_assert(offsetof(SharpenV3Regs, sharp_kernel_3x3_3) == 88 * 4);
static_assert(sizeof(SharpenV3Regs) == 112 * 4);

// A field's block word is the start of its section plus its offset there: clip_hf is 56 in V3, so
// it is word 159 + 56 = 215.
struct VxsharpenRegs {
  int32_t reserved;
  SharpenV1Regs v1;
  SharpenV2Regs v2;
  SharpenV3Regs v3;
};
// V2 starts at 1 + 98 = 99 and V3 at 99 + 60 = 159, and 159 + 112 gives 271. A section that grows
// moves the ones after it, so these numbers have to change with it.
static_assert(offsetof(VxsharpenRegs, v1) == word_offset(1));
static_assert(offsetof(VxsharpenRegs, v2) == word_offset(99));
static_assert(offsetof(VxsharpenRegs, v3) == word_offset(159));
static_assert(sizeof(VxsharpenRegs) == word_offset(271));

// Edge filter, 68 words.
struct VxedgefilterRegs {
  int32_t reserved;
  int32_t avg_en;
  int32_t sharpen_enabled;
  int32_t edge_thed;
  int32_t noise_ratio;  // 60
  int32_t src_wgt;
  int32_t alpha_adp_en;
  int32_t denoise_strength_1;
  int32_t denoise_strength_2;
  // The four eight-entry arrays from here to dog_alpha take words 9..40 without a gap.
  int32_t noise_clip[8];
  int32_t dog_clip_pos[8];
  int32_t dog_clip_neg[8];
  int32_t dog_alpha[8];
  // Though the module does not read it, its three words keep direct_filter_coeff at word 44, so
  // removing it would move the kernels behind it.
  int32_t edge_kernel_3x3_0[3];  // the loader's 32, 16, 8; not read by the module
  int32_t direct_filter_coeff[3];
  int32_t activity_kernel[6];
  int32_t guide_kernel[3];
  int32_t dog_kernel[6];
  int32_t sharp_luma_point[6];
};
static_assert(offsetof(VxedgefilterRegs, noise_clip) == word_offset(9));
static_assert(offsetof(VxedgefilterRegs, dog_alpha) == word_offset(33));
static_assert(offsetof(VxedgefilterRegs, edge_kernel_3x3_0) == word_offset(41));
static_assert(offsetof(VxedgefilterRegs, direct_filter_coeff) == word_offset(44));
static_assert(offsetof(VxedgefilterRegs, activity_kernel) == word_offset(47));
static_assert(offsetof(VxedgefilterRegs, guide_kernel) == word_offset(53));
static_assert(offsetof(VxedgefilterRegs, dog_kernel) == word_offset(56));
static_assert(offsetof(VxedgefilterRegs, sharp_luma_point) == word_offset(62));
static_assert(sizeof(VxedgefilterRegs) == word_offset(68));
// The mesh is the bytes of a FISH mesh file (x table, then y table); null when
// none is loaded.
struct FishRegs {
  // Two words make 8 bytes, which puts the pointer on its natural boundary without padding.
  int32_t reserved[2];
  // The bytes are seen as raw file content, so a reader has to form the table entries itself and
  // must test for null first. The register block has no length for them.
  const uint8_t* mesh;
};
// This holds with 8-byte pointers only; a build for a 32-bit target stops here.
static_assert(offsetof(FishRegs, mesh) == 8 && sizeof(FishRegs) == 16);
struct LdchRegs {
  // No reserved word comes first, so the address is at offset 0. The block only refers to the mesh
  // and has no size for it.
  uint16_t* mesh;  // the run's LDCH mesh
};
// T_first, T_second and T_third of 729 entries each; null when none are loaded.
struct Lut3dRegs {
  // Four bytes of padding follow this word so that table_first lands at offset 8. Three 8-byte
  // pointers after that give the 32 bytes of the assert.
  int32_t reserved;
  const uint16_t* table_first;
  const uint16_t* table_second;
  const uint16_t* table_third;
};
static_assert(offsetof(Lut3dRegs, table_first) == 8 && sizeof(Lut3dRegs) == 32);
struct CgcRegs {
  // The block is this one word, at word 0, with no reserved word in front.
  int32_t cgc_ratio_en;
};

// The blocks are held by value, but the tables behind the LSC, FISH, LDCH and LUT3D pointers are
// not. Copying the whole record gives a second set of numbers over the same tables.
struct IspRegs {
  BlcRegs blc;
  DpcRegs dpc;
  AwbgRegs awbg;
  HdrRegs hdr;
  BayerNrRegs bayerNr;
  LscRegs lsc;
  Lsc2Regs lsc2;
  GicRegs gic;
  VxdmRegs vxdm;
  CtkRegs ctk;
  VxgammaRegs vxgamma;
  VxdehazeRegs vxdehaze;
  VxcnrRegs vxcnr;
  VxuvnrRegs vxuvnr;
  YnrRegs ynr;
  VxsharpenRegs vxsharpen;
  VxedgefilterRegs vxedgefilter;
  FishRegs fish;
  LdchRegs ldch;
  Lut3dRegs lut3d;
  CgcRegs cgc;
};

// Standard layout is what makes offsetof dependable here, and a trivial type may be zero-filled
// and copied with memcpy. A default member initialiser or a constructor in one of the blocks would
// break the second condition and fail this line.
static_assert(std::is_standard_layout_v<IspRegs> && std::is_trivial_v<IspRegs>);
// Members of a standard-layout struct lie in declaration order, so moving one of the compared
// blocks past its neighbour fails the build. The chain runs from blc to vxgamma and then over
// ldch, lut3d and cgc.
static_assert(offsetof(IspRegs, blc) < offsetof(IspRegs, dpc) &&
              offsetof(IspRegs, dpc) < offsetof(IspRegs, awbg) &&
              offsetof(IspRegs, awbg) < offsetof(IspRegs, hdr) &&
              offsetof(IspRegs, hdr) < offsetof(IspRegs, bayerNr) &&
              offsetof(IspRegs, bayerNr) < offsetof(IspRegs, lsc) &&
              offsetof(IspRegs, lsc) < offsetof(IspRegs, lsc2) &&
              offsetof(IspRegs, lsc2) < offsetof(IspRegs, gic) &&
              offsetof(IspRegs, gic) < offsetof(IspRegs, vxdm) &&
              offsetof(IspRegs, vxdm) < offsetof(IspRegs, ctk) &&
              offsetof(IspRegs, ctk) < offsetof(IspRegs, vxgamma) &&
              offsetof(IspRegs, ldch) < offsetof(IspRegs, lut3d) &&
              offsetof(IspRegs, lut3d) < offsetof(IspRegs, cgc),
              "register blocks keep their order");

}  // namespace pipesim
