#pragma once
// The frame record that modules read and write (IspImage), its header, and the
// pure helpers on format words and live extents that the engine and writers share.
//
// Layout: ImageHeaderCommon (the part a module object begins with and that
// module_enter/module_leave move), then the image-only fields (carried part,
// formatCode, regs, moduleName), then the three sample slots, allocated apart and
// sized from the frame (at least kMinSlotSamples samples each).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <type_traits>

#include "pipesim/isp_regs.h"
#include "pipesim/records.h"

namespace pipesim {

constexpr size_t kMinSlotSamples = 20971520;              // 16-bit samples per slot at the least
constexpr size_t kMinSlotBytes = kMinSlotSamples * 2;     // 41,943,040
constexpr int kSlotCount = 3;
constexpr int kVersionTextBytes = 64;
constexpr int kGainMaps = 5;
constexpr int kGainCurvePoints = 17;
constexpr int kGainCurveLutSize = 1025;  // curve_x runs 0..1024
constexpr int kSqrtLutPoints = 19;

// GAIN block model state. Travels with the header; the maps are heap buffers
// shared by every header copy (set up per input, released at engine teardown).
struct GainBlockState {
  int32_t has_hdr_merge, has_hdr_tmo, has_adrc, has_lsc, has_dehaze, has_mfnr, has_conv422,
      has_wdr;
  int32_t gain_enable;
  int32_t gain_en_mfnr, gain_en_hdr_merge, gain_en_adrc, gain_en_lsc, gain_en_bayertnr,
      gain_en_hdr_tmo, gain_en_wdr, gain_en_dehaze;
  uint32_t hdr_ratio_gain[3];  // 6 fraction bits
  double curve_values[kGainCurvePoints];  // the curve's ordinates as doubles
  int32_t curve_x[kGainCurvePoints];
  int32_t curve_y[kGainCurvePoints];
  int32_t curve_lut[kGainCurveLutSize];
  int32_t win_x[kGainMaps];
  int32_t win_y[kGainMaps];
  int32_t map_width, map_height;
  int32_t blocks_x[kGainMaps];
  int32_t blocks_y[kGainMaps];
  int32_t mfnr_aligned_blocks_x, mfnr_aligned_blocks_y;
  int32_t ring_count;
  double* gain_ring[2];
  int32_t ring_write, ring_read;
  double* gain_cur;
  double* gain_prev;
  double* gain_map[kGainMaps];  // entries 1..4 used
  double* mfnr_aligned_map[2];
  uint32_t* wdr_luma_plane;
  uint16_t* wdr_gain_plane;
  int32_t sqrt_lut_x[kSqrtLutPoints];
  int32_t sqrt_lut_y[kSqrtLutPoints];
  FILE* table_in;
  FILE* table_out;
  FILE* table_mfnr_out;
  int32_t table_kind;
  int32_t table_frac_bits;
  int32_t mfnr_header_written;
  int32_t mfnr_table_gains;
};

// MFNR's registers live in the header, not in IspRegs; filled every frame by the
// MFNR register conversion: the copy of the frame's MFNR values (lo/hi = index
// 0/1), the fixed-point registers, the colour-correction copy. The gain curve
// that sits between noise_sigma_table and noise_sigma on the chip is
// GainBlockState's.
constexpr int kMfnrLumaLevels = 4;
constexpr int kMfnrChromaLevels = 3;
constexpr int kMfnrKernelCoefs = 10;
constexpr int kMfnrKernelWords = 25;
constexpr int kMfnrNoiseTable = 4096;
constexpr int kMfnrNoiseKnots = 17;

struct MfnrRegBlock {
  int32_t back_ref_num;
  int32_t weight_limit_y[kMfnrLumaLevels];
  int32_t weight_limit_uv[kMfnrChromaLevels];
  double ratio_frq[4];
  double luma_w_in_chroma[kMfnrChromaLevels];
  double luma_ratio;
  double chroma_ratio;
  double y_noise_inv[2][kMfnrLumaLevels];
  double y_bfscale[2][kMfnrLumaLevels];
  double y_lumanrpoint[2][6];
  double y_lumanrcurve[2][6];
  double y_denoisestrength[2];
  double y_gfdelta[2][kMfnrLumaLevels][kMfnrKernelCoefs];
  double uv_noise_inv[2][kMfnrChromaLevels];
  double uv_bfscale[2][kMfnrChromaLevels];
  double uv_lumanrpoint[2][6];
  double uv_lumanrcurve[2][6];
  double uv_denoisestrength[2];
  double uv_gfdelta[2][kMfnrChromaLevels][kMfnrKernelCoefs];
  double gfsigma[kMfnrLumaLevels][kMfnrKernelCoefs];
  double noise_sigma_table[kMfnrNoiseTable];
  double noise_sigma[kMfnrNoiseKnots];
  int32_t noise_sigma_pos[kMfnrNoiseKnots];
  // Fixed-point registers.
  int32_t mfnr_gain_fix;        // ISO / 50, 8 fraction bits
  int32_t mfnr_gain2_fix;
  int32_t mfnr_gain_isqrt_fix;  // 13 fraction bits
  int32_t mfnr_gain_sqrt_fix;   // 4 fraction bits
  int32_t ratio_frq_fix[4];
  int32_t ratio_frq_inv_fix[2];
  int32_t y_lumanrcurve_fix[2][6];
  int32_t noise_seg_shift[16];
  int32_t y_gfdelta_fix[kMfnrLumaLevels][2][kMfnrKernelWords];
  int32_t uv_gfdelta_fix[kMfnrLumaLevels][2][kMfnrKernelWords];  // levels 0..2 used
  int32_t noise_sigma_fix[kMfnrNoiseKnots];
  int32_t weight_limit_y_reg[kMfnrLumaLevels];
  int32_t weight_limit_uv_reg[kMfnrChromaLevels];
  int32_t y_coef_fix[2][kMfnrLumaLevels];
  int32_t uv_coef_luma_fix[2][kMfnrChromaLevels];
  int32_t uv_coef_fix[2][kMfnrChromaLevels];
  int32_t luma_w_in_chroma_fix[kMfnrChromaLevels];
  int32_t gfsigma_fix[kMfnrLumaLevels][kMfnrKernelWords];
  int32_t regCoeff[9];  // CtkRegs::matrix, row-major
};
static_assert(std::is_standard_layout_v<MfnrRegBlock> && std::is_trivial_v<MfnrRegBlock>);

// AWB statistics parameters read from the page (section STAT3A_AWB) every frame
// set; frameChoose, loopNumPerFrame and SAVE_WHITEPOINT_DETECT_FLAG also go to the
// header's awbChosenFrame, awbLoops and awbLog. Per-light arrays hold 8 light
// sources (the statistics' maximum; the reader clamps the page's count to 7).
// Column rules: `limit` y_max, y_min, r_max, r_min, g_max, g_min, b_max, b_min =
// page columns 0..7; WP_TH lower = column 1, upper = column 0;
// spatialGain_LV_THSet low = column 1, high = column 2. The CCM light table is per
// light (4 gains x 1024, the names of its two matrices, two rows of 12
// coefficients); the reader writes the CCM tuning's channel-major lists into it.
constexpr int kAwbMaxLights = 8;
constexpr int kAwbPageLights = 7;
constexpr int kAwbLightNameBytes = 100;
constexpr int kAwbMaxSelColors = 18;
constexpr int kAwbMaxIllEst = 7;
constexpr int kAwbExcludeRanges = 7;
constexpr int kAwbWindows = 8;
constexpr int kCcmNameBytes = 255;

struct AwbLimit {
  uint16_t r_max, r_min, g_max, g_min, b_max, b_min;  // columns 2..7
  uint16_t y_max, y_min;                              // columns 0, 1
};

// 3-D YUV values of one light.
struct AwbYuv3dLight {
  int32_t b0Set, k2Set, k3Set, k_ydisSet, b_ydisSet;
  uint8_t uRefSet, vRefSet;
  uint16_t disSet[6];
  uint8_t tHSet[6];
};

struct AwbExcludeRange {
  int32_t domain;       // column 1
  uint8_t enable[2];    // columns 2, 3
  int32_t range0[2];    // columns 4, 5
  int32_t range1[2];    // columns 6, 7
};

// Light-estimation values of one light.
struct AwbLightEstimation {
  uint8_t doorType;
  uint8_t staWeigthSet[16];
  int32_t spatialGainLvHigh;  // spatialGain_LV_THSet column 2
  int32_t spatialGainLvLow;   // column 1
  float standardGainValue[4];
  uint8_t xyType2Enable;
};

struct AwbCcmLight {
  int32_t gain[4];  // R, Gr, Gb, B; 1024 = 1.0
  char name[2][kCcmNameBytes];
  int32_t coeff[2][12];
};

struct AwbParamBlock {
  uint8_t uvDetectionEnable, xyDetectionEnable, multiWindowEnable;
  uint8_t numberLightSources;
  char nameLightSources[kAwbMaxLights][kAwbLightNameBytes];
  uint8_t threeDyuvIllu[kAwbMaxLights];
  uint8_t downScaleMode;
  uint8_t blckMeasureMode;
  uint16_t measureWindowSize[4];  // x, y, width, height
  uint8_t uvRangeSmallEnable, wpDiffWeiEnable;
  AwbLimit limit;
  float lightUVRegion[kAwbMaxLights][10];
  float lightSmallUVRegion[kAwbMaxLights][10];
  float pseudoLuminanceWeight[3];
  float rotationMat[9];
  float lightXYRegion[kAwbMaxLights][12];
  AwbYuv3dLight yuv3d[kAwbMaxLights];
  float rgb2RotationYuvMat[16];
  float thcurve_u_set[kAwbMaxLights][6];
  float thcurve_th_set[kAwbMaxLights][6];
  float lineVector[kAwbMaxLights][2][3];
  int32_t multiwindow[kAwbWindows][4];
  AwbExcludeRange excludeRange[kAwbExcludeRanges];
  int32_t multiwindowMode;
  float wpDiffWeiEnableTh;
  int32_t wpDiffWeiEnableThLv;
  float wpDiffWeiRatioTh[3];
  float wpDiffWeiLvTh[2];
  uint8_t wpDiffwei_y[9];
  uint8_t perfectBinConf[8];
  float wpDiffwei_w_HighLV[9][3];
  float wpDiffwei_w_LowLV[9][3];
  float dampFactor[3];
  int32_t dampFactorCount;  // column 3
  float dampFactorLast;     // column 4
  uint16_t sSelColorNUM;
  uint16_t sSelColorIndex[kAwbMaxSelColors];
  float meanCH[2][kAwbMaxSelColors];
  uint16_t lightCount;  // copy of numberLightSources
  float gainSet[2][kAwbMaxLights];
  uint16_t sIllEstNum;
  uint16_t illEstSet[kAwbMaxIllEst];
  float alpha;
  AwbLightEstimation lightEstimation[kAwbMaxLights];
  float temporalDefaultGain[4];
  uint8_t temporalCalGainSetSize;
  uint8_t temporalGainSetWeight[4];
  int32_t LVMatrix[16];
  int32_t LV_TH[4];
  int32_t wpThLower;  // WP_TH column 1
  int32_t wpThUpper;  // WP_TH column 0
  float proDis_TH[2];
  int32_t proLV_TH[4];
  float spatialGain_L[4];
  float spatialGain_H[4];
  float wpNumPercTh;
  uint8_t tempWeigth[16];
  uint8_t ca_Enable;
  float ca_LACalcFactor;
  float ca_TargetGain[4];
  uint8_t SAVE_RGB_FLAG, SAVE_YUV_FLAG, DEBUG_MODE, VERIFY_MODE, SAVE_WHITEPOINT_DETECT_FLAG;
  int32_t ccmLightCount;
  AwbCcmLight ccmLights[kAwbMaxLights];
};

// Header part shared with module objects. Names used elsewhere for these fields
// (image_format, frame_count, slot_ptr, hdr_weight_buf, ...) are these fields.
struct ImageHeaderCommon {
  int32_t width;
  int32_t height;
  int32_t imageWidth;
  int32_t imageHeight;
  int32_t cropX;
  int32_t cropY;
  int32_t bayerPattern;
  int32_t bitDepth;
  uint32_t formatWord;
  int32_t inputKind;  // depth of the YUV processing stage: 10 for RAW input, 0 for YUV input
  int32_t dataBits;
  uint32_t outFormatWord;
  int32_t outBits;
  int32_t yuvLayoutValue;  // always 3
  int32_t rawProcBits;     // always 12
  int32_t yuvLimitedRange;
  uint16_t* slots[kSlotCount];
  int32_t iso;
  int32_t isoCopy;
  int32_t expTimeMs;
  float expTime[3];
  float expGain[3];
  int32_t frameCount;
  char bayerNrVersion[kVersionTextBytes];
  char gicVersion[kVersionTextBytes];
  char vxdmVersion[kVersionTextBytes];
  char vxdehazeVersion[kVersionTextBytes];
  char ynrVersion[kVersionTextBytes];
  char vxsharpenVersion[kVersionTextBytes];
  GainBlockState gain;
  int32_t dGain;              // 1024 = 1.0; set every frame set, ADRC may change it
  void* hdrMergeWork;         // run's HDR merge buffer, 6 bytes a pixel
  uint16_t* toneWork;         // run's tone-mapping buffer, W x H x 2 bytes
  uint16_t* lsc2GainPlane;    // set by the LSC2 loader
  MfnrRegBlock mfnrRegs;
  AwbParamBlock awbParams;
  int32_t awbChosenFrame;
  int32_t awbLoops;
  uint8_t awbLog;
  int32_t awbMode;
  float awbDamp;
  // x1024 whole numbers in images; 1.0 = unity inside the AWB statistics object's
  // own copy (the AWB pass converts).
  float awbGains[4];  // R, Gr, Gb, B
  int32_t goldenDump;
  int32_t frameNumber;
  uint16_t* scratch;  // engine scratch area: three slots
  size_t scratchSamples;  // its size
  RunInfo runInfo;
};

constexpr int kCarriedPartBytes = 128;

struct IspImage {
  ImageHeaderCommon common;
  uint8_t carried[kCarriedPartBytes];  // travels untouched by modules
  int32_t formatCode;  // 0 none, 1 exposures, 2 merged, 3 Bayer, 4 RGB, 5 YUV<=8b, 6 YUV>8b
  IspRegs* regs;
  char moduleName[256];
  uint16_t* slotData[kSlotCount];  // each slotSamples samples, 64-byte aligned
  size_t slotSamples;
  void* slotBlock;  // the allocation the slots lie in (alloc_image_slots)
};

static_assert(std::is_standard_layout_v<ImageHeaderCommon> && std::is_trivial_v<ImageHeaderCommon>);
static_assert(std::is_standard_layout_v<IspImage> && std::is_trivial_v<IspImage>);
static_assert(offsetof(IspImage, common) == 0);
static_assert(offsetof(IspImage, carried) == sizeof(ImageHeaderCommon));
static_assert(offsetof(IspImage, formatCode) == offsetof(IspImage, carried) + kCarriedPartBytes);

// Depth of the YUV processing stage (CSM's output, CONV422's input).
inline int32_t yuv_proc_bit_depth(const ImageHeaderCommon& h) { return h.inputKind; }

// Module objects begin with the common header part, in a member named `hdr`.
template <class Module>
constexpr bool module_layout_ok() {
  return std::is_standard_layout_v<Module> && offsetof(Module, hdr) == 0 &&
         std::is_same_v<decltype(Module::hdr), ImageHeaderCommon>;
}

// Allocates one zeroed image (headers and slots of `slotSamples` samples). Slot
// pages are mapped on first touch. Free with free_isp_image. Returns nullptr when
// out of memory.
IspImage* alloc_isp_image(size_t slotSamples = kMinSlotSamples);
void free_isp_image(IspImage* image);

// Zeroed slots for an image record, `slotSamples` each, in one block
// (slotBlock); false (and no slots) when out of memory. free_image_slots frees
// them.
bool alloc_image_slots(IspImage& image, size_t slotSamples);
void free_image_slots(IspImage& image);
// Bytes of one slot block of `slotSamples` samples a slot.
size_t slot_block_bytes(size_t slotSamples);

// ---------------------------------------------------------------------------
// Format words: bits 28-31 kind (1 YUV, 2 RGB, 3 Bayer), 12-17 total bits per
// pixel, 4-11 YUV sampling (0x220 4:2:0, 0x240 4:2:2, 0x440 4:4:4), 4-5 Bayer
// pattern, 0-1 YUV arrangement (0 interleaved, 1 semi-planar, 2 planar).
constexpr uint32_t kFormatKindYuv = 1;
constexpr uint32_t kFormatKindRgb = 2;
constexpr uint32_t kFormatKindBayer = 3;
constexpr uint32_t kYuv420SpWord = 0x1000C221;
constexpr uint32_t kYuv422SpWord = 0x10010241;
constexpr uint32_t kSampling420 = 0x220;
constexpr uint32_t kSampling422 = 0x240;
constexpr uint32_t kSampling444 = 0x440;

constexpr uint32_t format_kind(uint32_t word) { return word >> 28; }
constexpr int format_total_bits(uint32_t word) { return static_cast<int>((word >> 12) & 0x3F); }
constexpr uint32_t format_sampling(uint32_t word) { return word & 0xFF0; }
constexpr uint32_t format_arrangement(uint32_t word) { return word & 0x3; }
constexpr uint32_t format_with_total_bits(uint32_t word, int bits) {
  return (word & ~0x3F000u) | ((static_cast<uint32_t>(bits) & 0x3F) << 12);
}

// RAW input word of a Bayer pattern: 0x3000A000 + pattern x 16, bits field 12.
constexpr uint32_t raw_input_format_word(uint32_t bayerPattern) {
  return format_with_total_bits(0x3000A000u + bayerPattern * 16u, 12);
}

// Samples per pixel of a YUV sampling as a fraction num/2: 3 (1.5), 4 (2), 6 (3).
// 0 for any other sampling.
int sampling_halves(uint32_t word);
// 1.5, 2 or 3; 0.0 for any other sampling.
double sampling_factor(uint32_t word);

// Bytes a pixel takes in a slot for a format code: 1 and 3: 2; 2: 4 (merged 32-bit
// samples); 4: 6; 5 and 6: 2 x the sampling factor of outFormatWord (6, the
// largest, when the sampling is unknown). 0 for format 0 and unknown codes.
int bytes_per_pixel(int formatCode, uint32_t outFormatWord);

// Live extent of an image: the part of its slots that holds data. Copies of an
// image take this, not whole slots.
struct LiveExtent {
  int slotCount;        // slots 0..slotCount-1
  size_t bytesPerSlot;  // never more than one slot of the image
};
// Format 1: slots 0..frameCount-1; others slot 0; format 0: the frame as read,
// judged by formatWord (Bayer: frameCount slots of W x H x 2; YUV: one slot of
// W x H x 2 x factor; RGB: W x H x 6).
LiveExtent live_bytes(const IspImage& image);

}  // namespace pipesim
