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
  int32_t level[3][4];
};

struct DpcRegs {
  int32_t reserved;
  int32_t sw_dpcc_mode;
};

// White-balance gains per exposure, channels R, Gr, Gb, B, 1024 = 1.0.
struct AwbgRegs {
  int32_t reserved;
  int32_t gain[3][4];
};

// Shared by HDR_MERGE, HDR_TMO and ADRC. Word 0 reserved, merge words 1..61,
// tone-mapping words 62..97, tone-mapping read-back 98..113 (the dispatcher copies
// 16 words there after HDR_TMO), ADRC words from 114.
constexpr int kHdrMergeWords = 61;
constexpr int kHdrTmoWords = 36;
constexpr int kHdrAdrcFirstWord = 114;

struct HdrRegs {
  int32_t reserved;
  int32_t merge[kHdrMergeWords];  // words 1..61, named by the merge loader
  int32_t tmo[kHdrTmoWords];      // words 62..97, named by the tone-mapping loader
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
  float hdrtmo_last_exposure;
  int32_t readback_reserved[3];
  int32_t adrc[1];  // words from 114; the ADRC loader gives the block its length
};

constexpr size_t hdr_word_offset(int word) { return static_cast<size_t>(word) * 4; }
static_assert(offsetof(HdrRegs, merge) == hdr_word_offset(1));
static_assert(offsetof(HdrRegs, tmo) == hdr_word_offset(62));
static_assert(offsetof(HdrRegs, ro_hdrtmo_lgmin) == hdr_word_offset(98));
static_assert(offsetof(HdrRegs, ro_hdrtmo_palpha) == hdr_word_offset(107));
static_assert(offsetof(HdrRegs, hdrtmo_last_lgscl) == hdr_word_offset(108));
static_assert(offsetof(HdrRegs, hdrtmo_readback_word109) == hdr_word_offset(109));
static_assert(offsetof(HdrRegs, hdrtmo_last_exposure) == hdr_word_offset(110));
static_assert(offsetof(HdrRegs, adrc) == hdr_word_offset(kHdrAdrcFirstWord));
constexpr int kHdrReadbackFirstWord = 98;
constexpr int kHdrReadbackWords = 16;  // the dispatcher's copy; never reaches ADRC

// 166 words from section BAYERNR, word 0 reserved.
struct BayerNrRegs {
  int32_t reserved;
  int32_t words[165];
};

// Grid counts are the block's own (12 x 12 by default), not a constant.
struct LscRegs {
  int32_t reserved;
  int32_t gridX;             // grid points across
  int32_t gridY;             // grid points down
  int32_t* gainPlanes;       // four planes R, Gr, Gb, B of signed 32-bit gains
  uint16_t* pixelGainPlane;  // per-pixel gain plane
};

constexpr int kLsc2Sectors = 8;
constexpr int kLsc2TableEntries = 612;

// Grid rows come before columns.
struct Lsc2Regs {
  int32_t reserved;
  int32_t gridRows;
  int32_t gridCols;
  int32_t sectorWidth[kLsc2Sectors];
  int32_t sectorHeight[kLsc2Sectors];
  int32_t gradX[kLsc2Sectors];
  int32_t gradY[kLsc2Sectors];
  int32_t gain[4][kLsc2TableEntries];  // R, Gr, Gb, B
};

// 299 words, word 0 reserved; words 290/291 are noiseParam 0/1 (edge-ratio offset
// and noise scale of the V2 correction).
struct GicRegs {
  int32_t reserved;
  int32_t words[289];
  int32_t noiseParam[2];
  int32_t tail[7];
};
static_assert(offsetof(GicRegs, noiseParam) == 290 * 4);
static_assert(sizeof(GicRegs) == 299 * 4);

// 52 words: reserved, 3 x 3 matrix, offsets, luma weights, ramp bits, curves.
struct CtkRegs {
  int32_t reserved;
  int32_t matrix[9];
  int32_t offset[3];
  int32_t lumaWeight[3];
  int32_t darkRampBits;
  int32_t brightRampBits;
  int32_t curve[17];
  int32_t further[17];
};
static_assert(sizeof(CtkRegs) == 52 * 4);

// Demosaic: the first-version block (main page), then the second-version block
// (second page). Each version's ISO-dependent words are chosen for the frame ISO.
struct VxdmRegs {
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
  int32_t debayer_cnr_inv;  // 19 - sw_debayer_cnr_strength
  int32_t debayer_cnr;      // sw_debayer_cnr_strength
  int32_t sw_debayer_shift_num;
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
  int32_t gamma_table[kGammaPoints];
};
static_assert(offsetof(VxgammaRegs, gamma_table) == 4);

// Blocks of the other colour, geometry and noise modules: declared here in their
// place, each filled by its loader.
struct VxdehazeRegs {};
struct VxcnrRegs {};
struct VxuvnrRegs {};
struct YnrRegs {};
struct VxsharpenRegs {};
struct VxedgefilterRegs {};
// The mesh is the bytes of a FISH mesh file (x table, then y table); null when
// none is loaded.
struct FishRegs {
  int32_t reserved[2];
  const uint8_t* mesh;
};
static_assert(offsetof(FishRegs, mesh) == 8 && sizeof(FishRegs) == 16);
struct LdchRegs {
  uint16_t* mesh;  // the run's LDCH mesh
};
// T_first, T_second and T_third of 729 entries each; null when none are loaded.
struct Lut3dRegs {
  int32_t reserved;
  const uint16_t* table_first;
  const uint16_t* table_second;
  const uint16_t* table_third;
};
static_assert(offsetof(Lut3dRegs, table_first) == 8 && sizeof(Lut3dRegs) == 32);
struct CgcRegs {
  int32_t cgc_ratio_en;
};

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

static_assert(std::is_standard_layout_v<IspRegs> && std::is_trivial_v<IspRegs>);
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
