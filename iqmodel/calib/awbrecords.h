/*
 * Keeps calibration values in flat structs of fixed-size arrays, so a record owns no other memory
 * and can be copied as a block of bytes. V21 spreads a light source over parallel arrays that
 * share one index, while V32 gathers it in a struct of its own. The lists of light sources, color
 * blocks and estimation lights carry a count, and entries from that count on are not written. The
 * table in iqmodel/calib/awbtable.cpp binds members to document keys, and the C++ type of a member
 * selects the reader and writer used for it.
 */
#pragma once

// White-balance calibration records of the two AWB generations.
#include <cstdint>

// ---------------------------------------------------------------- V21

constexpr int kAwbV21LightSources = 14;
// Size of the text members. The table passes it to the string reader as the limit, so a longer
// name cannot be held in full.
constexpr int kAwbNameSize = 20;

// Four-sided region of one V21 light source. closedRing sets the fifth entry after reading but
// writes only four values, so the closing point does not reach the document.
struct AwbUvRegion
{
    float u[5]; // four vertices and a fifth equal to the first
    float v[5];
};

// Bounds of one V21 light source. Reading normal also overwrites small, and big starts as a copy
// of normal, so normal has to be read first.
struct AwbXyRegion
{
    float normal[4];
    float big[4];
    float small[4]; // no IQ key: the reader copies normal
};

struct AwbRtYuvRegion
{
    float thcurve_u[6];
    float thcure_th[6];
    float lineVector[6];
    uint8_t disP1P2;
};

struct AwbExtraWpRangeV21
{
    uint8_t domain; // 0 UV, 1 XY
    uint8_t mode;   // 1 exclude, 3 light-source range
    int32_t region[4];
};

// Index i means the same light source in lightSourceName, doorType, standardGainValue, the region
// arrays and both default day gains; reordering one of them alone would mix up the lights.
struct AwbCalibDataV21
{
    bool lscBypassEnable;
    bool uvDetectionEnable;
    bool xyDetectionEnable;
    bool yuvDetectionEnable;
    int32_t lsUsedForYuvDetNum;
    char lsUsedForYuvDet[kAwbV21LightSources][kAwbNameSize];
    bool wbGainClipEnable;
    bool wbGainDaylightClipEnable;
    bool wpDiffLumaWeightEnable;
    bool wpDiffBlkWeiEnable;
    bool blkStatisticsEnable;
    uint8_t downScaleMode;
    uint8_t blkMeasureMode;
    uint8_t multiWindowEnable;
    uint8_t frameChooseMode;
    uint8_t frameChoose;
    int32_t mainWindowMode;
    int32_t resolutionNum;
    char resolutionName[5][kAwbNameSize];
    uint16_t mainWindow[5][4];
    uint8_t lightSourceNum;
    char lightSourceName[kAwbV21LightSources][kAwbNameSize];
    uint8_t doorType[kAwbV21LightSources];
    float standardGainValue[kAwbV21LightSources][4];
    uint16_t maxR;
    uint16_t minR;
    uint16_t maxG;
    uint16_t minG;
    uint16_t maxB;
    uint16_t minB;
    uint16_t maxY;
    uint16_t minY;
    float pseudoLuminanceWeight[3];
    float rotationMat[9];
    float rgb2RotationYuvMat[16];
    AwbUvRegion uvRegion[kAwbV21LightSources];
    AwbXyRegion xyRegion[kAwbV21LightSources];
    AwbRtYuvRegion rtYuvRegion[kAwbV21LightSources];
    uint16_t multiWindow[4][4];
    // The size has to stay equal to kExtraRanges in the table code, which loops up to 7 without a
    // stored count.
    AwbExtraWpRangeV21 extraWpRange[7];
    float wpDiffWeiNoTh;
    uint32_t wpDiffWeiLvValueTh;
    uint8_t wpDiffwei_y[9];
    uint8_t perfectBin[8];
    float wpDiffWeightLvValue[2];
    float wpDiffWeightRatioValue[3];
    float wpDiffWeight[2][3][9]; // [0] is the set of the higher brightness
    uint16_t wpDiffBlkWeight[15 * 15];
    float defaultDayGainHigh[kAwbV21LightSources][4];
    float defaultDayGainLow[kAwbV21LightSources][4];
    float defaultNightGain[4];
    float chrAdpttTargetGain[4];
    uint16_t colorBlockNum;
    uint16_t colorBlockIndex[16];
    float colorBlockMeanC[16];
    float colorBlockMeanH[16];
    float estimationRGain[kAwbV21LightSources];
    float estimationBGain[kAwbV21LightSources];
    uint16_t estimationLightNum;
    char estimationLightName[kAwbV21LightSources][kAwbNameSize];
    float singleColorAlpha;
    float lineRgBg[3];
    float lineRgProjCCT[3];
    float outdoorCctMin;
    int32_t wbGainClipNum;
    float wbGainClipCct[7];
    float wbGainClipCriBoundUp[7];
    float wbGainClipCriBoundLow[7];
};

// ---------------------------------------------------------------- V32

constexpr int kAwbV32LightSources = 13;
constexpr int kAwbV32Table = 32;

struct AwbExtraWpRangeV32
{
    int32_t domain;
    int32_t mode;
    int32_t region[4];
    float lumaValue[kAwbV32Table];
    int32_t lumaValueNum;
    float weight[kAwbV32Table]; // entry 0 also holds a single weight
};

struct AwbWeightRatioV32
{
    float ratioValue;
    float weight[9];
};

// One LvValue step with up to 32 ratio steps of nine weights each. A ratio step takes 40 bytes and
// a set 4 + 32 * 40 + 4 = 1288, so the 32 sets of a record need 41216 bytes; mind that before
// placing a record on a small stack.
struct AwbWeightLvSetV32
{
    float LvValue;
    AwbWeightRatioV32 ratio[kAwbV32Table];
    int32_t ratioNum;
};

// u and v hold four vertices without a closing point, and normal and big are read independently,
// so unlike in V21 a missing big does not take over normal.
struct AwbLightSourceV32
{
    char name[kAwbNameSize];
    int32_t doorType;
    float standardGainValue[4];
    float u[4];
    float v[4];
    float normal[4];
    float big[4];
    float thcurve_u[6];
    float thcure_th[6];
    float lineVector[6];
    uint8_t disP1P2;
    uint8_t staWeight[16];
    uint32_t dayGainLvThSet[2];
    float defaultDayGainLow[4];
    float defaultDayGainHigh[4];
    float weightLumaValue[kAwbV32Table];
    int32_t weightLumaValueNum;
    float weight[kAwbV32Table];
    int32_t weightNum;
};

struct AwbXyRegionV32
{
    int32_t normal[4];
    int32_t big[4];
};

struct AwbColorBlockV32
{
    uint16_t index;
    float meanC;
    float meanH;
};

struct AwbEstimationLightV32
{
    char name[kAwbNameSize];
    float RGain;
    float BGain;
};

struct AwbCalibDataV32
{
    int32_t frameChooseMode;
    uint32_t frameChoose;
    bool blc2ForAwbEnable;
    float blc2ForAwbIso[13];
    int32_t blc2ForAwbNum;
    float blc2ForAwbR[14];
    float blc2ForAwbGr[14];
    float blc2ForAwbGb[14];
    float blc2ForAwbB[14];
    bool lscBypassEnable;
    bool uvDetectionEnable;
    bool xyDetectionEnable;
    bool yuvDetectionEnable;
    bool blkStatisticsEnable;
    int32_t downScaleMode;
    int32_t blkMeasureMode;
    int32_t mainWindowMode;
    float mainWindow[4];
    float limitRangeLumaValue[kAwbV32Table];
    int32_t limitRangeNum;
    float maxR[kAwbV32Table];
    float minR[kAwbV32Table];
    float maxG[kAwbV32Table];
    float minG[kAwbV32Table];
    float maxB[kAwbV32Table];
    float minB[kAwbV32Table];
    float maxY[kAwbV32Table];
    float minY[kAwbV32Table];
    float pseudoLuminanceWeight[3];
    float rotationMat[9];
    float rgb2RotationYuvMat[16];
    AwbExtraWpRangeV32 extraWpRange[7];
    bool wpDiffLumaWeightEnable;
    float wpDiffWeiNoTh;
    uint32_t wpDiffWeiLvValueTh;
    uint8_t wpDiffwei_y[9];
    uint8_t perfectBin[8];
    AwbWeightLvSetV32 wpDiffWeightLvSet[kAwbV32Table];
    int32_t wpDiffWeightLvSetNum;
    bool wpDiffBlkWeiEnable;
    uint16_t wpDiffBlkWeight[15 * 15];
    AwbLightSourceV32 lightSource[kAwbV32LightSources];
    int32_t earlierAwbActMode;
    AwbXyRegionV32 earlierAwbActXyRegion[4];
    int32_t lightSourceNum;
    int32_t resolutionNum;
    char resolutionName[kAwbNameSize];
    bool wbGainDaylightClipEnable;
    float outdoorCctMin;
    bool wbGainClipEnable;
    float wbGainClipCct[kAwbV32Table];
    int32_t wbGainClipCctNum;
    float wbGainClipCriBoundUp[kAwbV32Table];
    int32_t wbGainClipCriBoundUpNum;
    float wbGainClipCriBoundLow[kAwbV32Table];
    int32_t wbGainClipCriBoundLowNum;
    float defaultNightGain[4];
    bool singleColorProcesEnable;
    // Room for 24 blocks, which is the V32 capacity in kAwbColorBlocks; change both together.
    AwbColorBlockV32 colorBlock[24];
    int32_t colorBlockNum;
    AwbEstimationLightV32 lsUsedForEstimation[7];
    int32_t estimationLightNum;
    float singleColorAlpha;
    float lineRgBg[3];
    float lineRgProjCCT[3];
};
