// AWB calibration of the later generations ("/wb_v32").
#include "calib/awbcommon_p.h"

#include <QDebug>

#include <algorithm>
#include <cstring>

using namespace iqcalib;

namespace {

const QString kAuto = QStringLiteral("/wb_v32/autoPara");
const QString kExt = QStringLiteral("/wb_v32/autoExtPara");
const QString kLights = QStringLiteral("/wb_v32/autoPara/lightSources");
const QString kExtra = QStringLiteral("/wb_v32/autoPara/extraWpRange");
const QString kSets = QStringLiteral("/wb_v32/autoPara/wpDiffLumaWeight/wpDiffWeightLvSet");
const QString kBlocks = QStringLiteral("/wb_v32/autoExtPara/singleColorProces/colorBlock");
const QString kEstimation = QStringLiteral("/wb_v32/autoExtPara/singleColorProces/lsUsedForEstimation");
const QString kEarlier = QStringLiteral("/wb_v32/autoPara/earlierAwbAct");
const QString kEarlierRegions = QStringLiteral("/wb_v32/autoPara/earlierAwbAct/xyRegion");

QString autoPath(const char *member) { return kAuto + QLatin1String(member); }
QString extPath(const char *member) { return kExt + QLatin1String(member); }

const EnumText kFrameChooseMode[] = {{"CALIB_AWB_INPUT_RAW_FIXED", 0},
                                     {"CALIB_AWB_INPUT_RAW_AUTO", 1},
                                     {"CALIB_AWB_INPUT_BAYERNR", 3},
                                     {"CALIB_AWB_INPUT_DRC", 4}};
const EnumText kDownScale[] = {{"CALIB_AWB_DS_4X4", 0}, {"CALIB_AWB_DS_16X8", 2}};
const EnumText kBlkMeasure[] = {{"CALIB_AWB_BLK_STAT_MODE_AL_V201", 0}, {"CALIB_AWB_BLK_STAT_MODE_WP_V201", 1}};
const EnumText kWindowMode[] = {{"CALIB_AWB_WINDOW_CFG_FIXED", 1}, {"CALIB_AWB_WINDOW_CFG_AUTO", 0}};
const EnumText kDomain[] = {{"CALIB_AWB_EXTRA_RANGE_DOMAIN_UV", 0}, {"CALIB_AWB_EXTRA_RANGE_DOMAIN_XY", 1}};
const EnumText kExtraMode[] = {{"CALIB_AWB_EXCLUDE_WP_MODE", 1}, {"CALIB_AWB_ETR_LIGHT_SOUR_MODE", 3}};
const EnumText kDoorType[] = {
    {"CALIB_AWB_DOOR_TYPE_INDOOR", 1}, {"CALIB_AWB_DOOR_TYPE_AMBIGUITY", 2}, {"CALIB_AWB_DOOR_TYPE_OUTDOOR", 3}};
const EnumText kEarlierMode[] = {{"CALIB_AWB_EARLACT_XYREG_AUTO", 0}, {"CALIB_AWB_EARLACT_XYREG_FIXED", 1}};

struct ChannelMember
{
    float (AwbCalibDataV32::*member)[14];
    const char *key;
};
const ChannelMember kBlcChannels[] = {
    {&AwbCalibDataV32::blc2ForAwbR, "/blc2ForAwb/offset/R_Channel"},
    {&AwbCalibDataV32::blc2ForAwbGr, "/blc2ForAwb/offset/Gr_Channel"},
    {&AwbCalibDataV32::blc2ForAwbGb, "/blc2ForAwb/offset/Gb_Channel"},
    {&AwbCalibDataV32::blc2ForAwbB, "/blc2ForAwb/offset/B_Channel"},
};

struct TableMember
{
    float (AwbCalibDataV32::*member)[kAwbV32Table];
    const char *key;
};
const TableMember kLimits[] = {
    {&AwbCalibDataV32::maxR, "/limitRange/maxR"}, {&AwbCalibDataV32::minR, "/limitRange/minR"},
    {&AwbCalibDataV32::maxG, "/limitRange/maxG"}, {&AwbCalibDataV32::minG, "/limitRange/minG"},
    {&AwbCalibDataV32::maxB, "/limitRange/maxB"}, {&AwbCalibDataV32::minB, "/limitRange/minB"},
    {&AwbCalibDataV32::maxY, "/limitRange/maxY"}, {&AwbCalibDataV32::minY, "/limitRange/minY"},
};

// A list count of the record cut to its capacity (negative: no entries).
int listCount(int32_t count, int capacity) { return clampCount(count, capacity); }
// An array count cut to the capacity; a negative one stays negative, so the
// typed writer refuses it and writes nothing.
int arrayCount(int32_t count, int capacity) { return std::min<int>(count, capacity); }

// Whether the document keeps the block weights as 5 x 5: its declared size
// decides; the caller's flag only for a missing node or another size.
bool blockWeightsAre5x5(const IQGroupFilter &doc, bool blkWeight5x5)
{
    const IQObject *node = doc.GetObject(autoPath("/wpDiffBlkWeight"));
    const int declared = node ? node->jsonAttr.size(0) * node->jsonAttr.size(1) : 0;
    if (declared != 25 && declared != 225)
        return blkWeight5x5;
    const bool is5x5 = declared == 25;
    if (is5x5 != blkWeight5x5)
        qDebug() << "wpDiffBlkWeight holds" << declared << "values; blkWeight5x5 is" << blkWeight5x5;
    return is5x5;
}

QString setPath(int set, const char *member) { return itemPath(kSets, set, member); }
QString ratioPath(int set, int step, const char *member)
{
    return itemPath(setPath(set, "/ratioSet"), step, member);
}

bool hasElement(const IQGroupFilter &doc, const QString &path) { return doc.GetElement(path) != nullptr; }

} // namespace

void IQGroupFilter::ReadAwbV32FromJsonIQ(AwbCalibDataV32 *d, int width, int height, bool blkWeight5x5)
{
    ReadUIntValueFromJsonIQ(autoPath("/rawSelectPara/frameChoose"), &d->frameChoose);
    readEnum(*this, autoPath("/rawSelectPara/frameChooseMode"), kFrameChooseMode, -1, &d->frameChooseMode);

    const int blcCount = declaredCount(*this, autoPath("/blc2ForAwb/offset/ISO"), kCalibIsoCount);
    d->blc2ForAwbNum = blcCount;
    readBoolMember(*this, autoPath("/blc2ForAwb/enable"), &d->blc2ForAwbEnable);
    ReadFloatArrayFromJsonIQ(autoPath("/blc2ForAwb/offset/ISO"), d->blc2ForAwbIso, blcCount);
    for (const ChannelMember &c : kBlcChannels)
        ReadFloatArrayFromJsonIQ(autoPath(c.key), d->*c.member, blcCount);

    if (hasNode(*this, autoPath("/lscBypassEnable")))
        readBoolMember(*this, autoPath("/lscBypassEnable"), &d->lscBypassEnable);
    if (hasNode(*this, autoPath("/lscBypass")))
        readBoolMember(*this, autoPath("/lscBypass"), &d->lscBypassEnable);

    readBoolMember(*this, autoPath("/uvDetectionEnable"), &d->uvDetectionEnable);
    readBoolMember(*this, autoPath("/xyDetectionEnable"), &d->xyDetectionEnable);
    readBoolMember(*this, autoPath("/yuvDetectionEnable"), &d->yuvDetectionEnable);
    readBoolMember(*this, autoPath("/blkStatisticsEnable"), &d->blkStatisticsEnable);
    readEnum(*this, autoPath("/downScaleMode"), kDownScale, 1, &d->downScaleMode);
    readEnum(*this, autoPath("/blkMeasureMode"), kBlkMeasure, -1, &d->blkMeasureMode);
    readEnum(*this, autoPath("/mainWindow/mode"), kWindowMode, -1, &d->mainWindowMode);

    int window[4];
    scaledMainWindow(*this, autoPath("/mainWindow/window"), width, height, window);
    for (int k = 0; k < 4; ++k)
        d->mainWindow[k] = float(window[k]);
    d->resolutionNum = 1;
    copyText(QStringLiteral("%1x%2").arg(width).arg(height), d->resolutionName);

    const int limits = declaredCount(*this, autoPath("/limitRange/lumaValue"), kAwbV32Table);
    d->limitRangeNum = limits;
    ReadFloatArrayFromJsonIQ(autoPath("/limitRange/lumaValue"), d->limitRangeLumaValue, limits);
    for (const TableMember &l : kLimits)
        ReadFloatArrayFromJsonIQ(autoPath(l.key), d->*l.member, limits);

    ReadFloatArrayFromJsonIQ(autoPath("/rgb2TcsPara/pseudoLuminanceWeight"), d->pseudoLuminanceWeight, 3);
    ReadFloatArrayFromJsonIQ(autoPath("/rgb2TcsPara/rotationMat"), d->rotationMat, 9);
    ReadFloatArrayFromJsonIQ(autoPath("/rgb2RotationYuvMat"), d->rgb2RotationYuvMat, 16);

    const int ranges = std::min(itemCount(*this, kExtra), 7);
    for (int k = 0; k < ranges; ++k) {
        AwbExtraWpRangeV32 &r = d->extraWpRange[k];
        readEnum(*this, itemPath(kExtra, k, "/domain"), kDomain, -1, &r.domain);
        readEnum(*this, itemPath(kExtra, k, "/mode"), kExtraMode, -1, &r.mode);
        ReadIntArrayFromJsonIQ(itemPath(kExtra, k, "/region"), r.region, 4);
        if (hasElement(*this, itemPath(kExtra, k, "/weightInculde")))
            ReadFloatValueFromJsonIQ(itemPath(kExtra, k, "/weightInculde"), &r.weight[0]);
        const QString luma = itemPath(kExtra, k, "/weightInculde/lumaValue");
        if (hasNode(*this, luma)) {
            r.lumaValueNum = declaredCount(*this, luma, kAwbV32Table);
            ReadFloatArrayFromJsonIQ(luma, r.lumaValue, r.lumaValueNum);
            ReadFloatArrayFromJsonIQ(itemPath(kExtra, k, "/weightInculde/weight"), r.weight, r.lumaValueNum);
        }
    }

    readBoolMember(*this, autoPath("/wpDiffLumaWeight/enable"), &d->wpDiffLumaWeightEnable);
    ReadFloatValueFromJsonIQ(autoPath("/wpDiffLumaWeight/wpDiffWeiEnableTh/wpDiffWeiNoTh"), &d->wpDiffWeiNoTh);
    ReadUIntValueFromJsonIQ(autoPath("/wpDiffLumaWeight/wpDiffWeiEnableTh/wpDiffWeiLvValueTh"),
                            &d->wpDiffWeiLvValueTh);
    ReadUIntArrayFromJsonIQ(autoPath("/wpDiffLumaWeight/wpDiffwei_y"), d->wpDiffwei_y, 9);
    ReadUIntArrayFromJsonIQ(autoPath("/wpDiffLumaWeight/perfectBin"), d->perfectBin, 8);

    const int sets = std::min(itemCount(*this, kSets), kAwbV32Table);
    const int steps = std::min(itemCount(*this, setPath(0, "/ratioSet")), kAwbV32Table);
    d->wpDiffWeightLvSetNum = sets;
    for (int j = 0; j < sets; ++j) {
        AwbWeightLvSetV32 &set = d->wpDiffWeightLvSet[j];
        ReadFloatValueFromJsonIQ(setPath(j, "/LvValue"), &set.LvValue);
        set.ratioNum = steps;
        for (int r = 0; r < steps; ++r) {
            ReadFloatValueFromJsonIQ(ratioPath(j, r, "/ratioValue"), &set.ratio[r].ratioValue);
            ReadFloatArrayFromJsonIQ(ratioPath(j, r, "/weight"), set.ratio[r].weight, 9);
        }
    }

    readBoolMember(*this, autoPath("/wpDiffBlkWeiEnable"), &d->wpDiffBlkWeiEnable);
    if (blockWeightsAre5x5(*this, blkWeight5x5)) {
        uint16_t small[25];
        const int n = ReadUIntArrayFromJsonIQ(autoPath("/wpDiffBlkWeight"), small, 25);
        if (n == 25)
            for (int row = 0; row < 15; ++row)
                for (int column = 0; column < 15; ++column)
                    d->wpDiffBlkWeight[row * 15 + column] = small[(row / 3) * 5 + column / 3];
    } else {
        ReadUIntArrayFromJsonIQ(autoPath("/wpDiffBlkWeight"), d->wpDiffBlkWeight, 225);
    }

    const int lights = std::min(itemCount(*this, kLights), kAwbV32LightSources);
    d->lightSourceNum = lights;
    for (int i = 0; i < lights; ++i) {
        AwbLightSourceV32 &l = d->lightSource[i];
        const QString item = itemPath(kLights, i);
        auto at = [&](const char *member) { return item + QLatin1String(member); };
        ReadStringValueFromJsonIQ(at("/name"), l.name, kAwbNameSize);
        readEnum(*this, at("/doorType"), kDoorType, -1, &l.doorType);
        ReadFloatArrayFromJsonIQ(at("/standardGainValue"), l.standardGainValue, 4);
        ReadFloatArrayFromJsonIQ(at("/uvRegion/u"), l.u, 4);
        ReadFloatArrayFromJsonIQ(at("/uvRegion/v"), l.v, 4);
        ReadFloatArrayFromJsonIQ(at("/xyRegion/normal"), l.normal, 4);
        ReadFloatArrayFromJsonIQ(at("/xyRegion/big"), l.big, 4);
        ReadFloatArrayFromJsonIQ(at("/rtYuvRegion/thcurve_u"), l.thcurve_u, 6);
        ReadFloatArrayFromJsonIQ(at("/rtYuvRegion/thcure_th"), l.thcure_th, 6);
        ReadFloatArrayFromJsonIQ(at("/rtYuvRegion/lineVector"), l.lineVector, 6);
        ReadUIntValueFromJsonIQ(at("/rtYuvRegion/disP1P2"), &l.disP1P2);
        ReadUIntArrayFromJsonIQ(at("/staWeight"), l.staWeight, 16);
        ReadUIntArrayFromJsonIQ(at("/dayGainLvThSet"), l.dayGainLvThSet, 2);
        ReadFloatArrayFromJsonIQ(at("/defaultDayGainLow"), l.defaultDayGainLow, 4);
        ReadFloatArrayFromJsonIQ(at("/defaultDayGainHigh"), l.defaultDayGainHigh, 4);
        if (hasNode(*this, at("/weight/lumaValue"))) {
            const int n = declaredCount(*this, at("/weight/lumaValue"), kAwbV32Table);
            l.weightLumaValueNum = n;
            l.weightNum = n;
            ReadFloatArrayFromJsonIQ(at("/weight/lumaValue"), l.weightLumaValue, n);
            ReadFloatArrayFromJsonIQ(at("/weight/weight"), l.weight, n);
        }
    }

    ReadFloatArrayFromJsonIQ(extPath("/defaultNightGain"), d->defaultNightGain, 4);
    readBoolMember(*this, extPath("/singleColorProces/enable"), &d->singleColorProcesEnable);
    const int blocks = std::min(itemCount(*this, kBlocks), 24);
    d->colorBlockNum = blocks;
    for (int k = 0; k < blocks; ++k) {
        ReadUIntValueFromJsonIQ(itemPath(kBlocks, k, "/index"), &d->colorBlock[k].index);
        ReadFloatValueFromJsonIQ(itemPath(kBlocks, k, "/meanC"), &d->colorBlock[k].meanC);
        ReadFloatValueFromJsonIQ(itemPath(kBlocks, k, "/meanH"), &d->colorBlock[k].meanH);
    }
    const int estimation = std::min(itemCount(*this, kEstimation), 7);
    d->estimationLightNum = estimation;
    for (int k = 0; k < estimation; ++k) {
        AwbEstimationLightV32 &e = d->lsUsedForEstimation[k];
        ReadStringValueFromJsonIQ(itemPath(kEstimation, k, "/name"), e.name, kAwbNameSize);
        ReadFloatValueFromJsonIQ(itemPath(kEstimation, k, "/RGain"), &e.RGain);
        ReadFloatValueFromJsonIQ(itemPath(kEstimation, k, "/BGain"), &e.BGain);
    }
    ReadFloatValueFromJsonIQ(extPath("/singleColorProces/alpha"), &d->singleColorAlpha);
    ReadFloatArrayFromJsonIQ(extPath("/lineRgBg"), d->lineRgBg, 3);
    ReadFloatArrayFromJsonIQ(extPath("/lineRgProjCCT"), d->lineRgProjCCT, 3);

    readBoolMember(*this, extPath("/wbGainDaylightClip/enable"), &d->wbGainDaylightClipEnable);
    ReadFloatValueFromJsonIQ(extPath("/wbGainDaylightClip/outdoor_cct_min"), &d->outdoorCctMin);
    readBoolMember(*this, extPath("/wbGainClip/enable"), &d->wbGainClipEnable);
    const int clip = declaredCount(*this, extPath("/wbGainClip/cct"), kAwbV32Table);
    d->wbGainClipCctNum = clip;
    d->wbGainClipCriBoundUpNum = clip;
    d->wbGainClipCriBoundLowNum = clip;
    ReadFloatArrayFromJsonIQ(extPath("/wbGainClip/cct"), d->wbGainClipCct, clip);
    ReadFloatArrayFromJsonIQ(extPath("/wbGainClip/cri_bound_up"), d->wbGainClipCriBoundUp, clip);
    ReadFloatArrayFromJsonIQ(extPath("/wbGainClip/cri_bound_low"), d->wbGainClipCriBoundLow, clip);

    if (hasNode(*this, kEarlier)) {
        readEnum(*this, kEarlier + QLatin1String("/mode"), kEarlierMode, -1, &d->earlierAwbActMode);
        const int regions = std::min(itemCount(*this, kEarlierRegions), 4);
        for (int k = 0; k < regions; ++k) {
            ReadIntArrayFromJsonIQ(itemPath(kEarlierRegions, k, "/normal"), d->earlierAwbActXyRegion[k].normal, 4);
            ReadIntArrayFromJsonIQ(itemPath(kEarlierRegions, k, "/big"), d->earlierAwbActXyRegion[k].big, 4);
        }
    }
}

void IQGroupFilter::WriteAwbV32ToJsonIQ(const AwbCalibDataV32 &d, int, int, bool blkWeight5x5)
{
    writeEnum(*this, autoPath("/rawSelectPara/frameChooseMode"), autoPath("/rawSelectPara/frameChooseMode"),
              d.frameChooseMode);
    WriteUIntValueToJsonIQ(autoPath("/rawSelectPara/frameChoose"), &d.frameChoose);

    WriteBoolValueToJsonIQ(autoPath("/blc2ForAwb/enable"), &d.blc2ForAwbEnable);
    const int blcCount = arrayCount(d.blc2ForAwbNum, kCalibIsoCount);
    WriteFloatArrayToJsonIQ(autoPath("/blc2ForAwb/offset/ISO"), d.blc2ForAwbIso, blcCount);
    for (const ChannelMember &c : kBlcChannels)
        WriteFloatArrayToJsonIQ(autoPath(c.key), d.*c.member, blcCount);

    for (const char *bypass : {"/lscBypassEnable", "/lscBypass"})
        if (hasNode(*this, autoPath(bypass)))
            WriteBoolValueToJsonIQ(autoPath(bypass), &d.lscBypassEnable);

    const bool yes = true;
    WriteBoolValueToJsonIQ(autoPath("/uvDetectionEnable"), &d.uvDetectionEnable);
    WriteBoolValueToJsonIQ(autoPath("/xyDetectionEnable"), &d.xyDetectionEnable);
    WriteBoolValueToJsonIQ(autoPath("/yuvDetectionEnable"), &yes);

    writeEnum(*this, autoPath("/downScaleMode"), autoPath("/downScaleMode"), d.downScaleMode);
    writeEnum(*this, autoPath("/blkMeasureMode"), autoPath("/blkMeasureMode"), d.blkMeasureMode);
    writeEnum(*this, autoPath("/mainWindow/mode"), autoPath("/mainWindow/mode"), d.mainWindowMode);
    const float wholeImage[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    WriteFloatArrayToJsonIQ(autoPath("/mainWindow/window"), wholeImage, 4);

    WriteFloatArrayToJsonIQ(autoPath("/rgb2TcsPara/pseudoLuminanceWeight"), d.pseudoLuminanceWeight, 3);
    WriteFloatArrayToJsonIQ(autoPath("/rgb2TcsPara/rotationMat"), d.rotationMat, 9);
    WriteFloatArrayToJsonIQ(autoPath("/rgb2RotationYuvMat"), d.rgb2RotationYuvMat, 16);

    IQGroupArray *extra = GetGroupArray(kExtra);
    shrinkList(extra, 1, 1);
    growList(extra, 7, false);
    for (int k = 0; k < 7; ++k) {
        const AwbExtraWpRangeV32 &r = d.extraWpRange[k];
        writeEnum(*this, itemPath(kExtra, 0, "/domain"), itemPath(kExtra, k, "/domain"), r.domain);
        writeEnum(*this, itemPath(kExtra, 0, "/mode"), itemPath(kExtra, k, "/mode"), r.mode);
        WriteIntArrayToJsonIQ(itemPath(kExtra, k, "/region"), r.region, 4);
        if (hasElement(*this, itemPath(kExtra, k, "/weightInculde")))
            WriteFloatValueToJsonIQ(itemPath(kExtra, k, "/weightInculde"), &r.weight[0]);
        if (hasNode(*this, itemPath(kExtra, k, "/weightInculde/lumaValue"))) {
            const int n = arrayCount(r.lumaValueNum, kAwbV32Table);
            WriteFloatArrayToJsonIQ(itemPath(kExtra, k, "/weightInculde/lumaValue"), r.lumaValue, n);
            WriteFloatArrayToJsonIQ(itemPath(kExtra, k, "/weightInculde/weight"), r.weight, n);
        }
    }

    WriteBoolValueToJsonIQ(autoPath("/wpDiffLumaWeight/enable"), &d.wpDiffLumaWeightEnable);
    WriteFloatValueToJsonIQ(autoPath("/wpDiffLumaWeight/wpDiffWeiEnableTh/wpDiffWeiNoTh"), &d.wpDiffWeiNoTh);
    WriteUIntValueToJsonIQ(autoPath("/wpDiffLumaWeight/wpDiffWeiEnableTh/wpDiffWeiLvValueTh"),
                           &d.wpDiffWeiLvValueTh);
    WriteUIntArrayToJsonIQ(autoPath("/wpDiffLumaWeight/wpDiffwei_y"), d.wpDiffwei_y, 9);
    WriteUIntArrayToJsonIQ(autoPath("/wpDiffLumaWeight/perfectBin"), d.perfectBin, 8);

    const int steps = listCount(d.wpDiffWeightLvSet[0].ratioNum, kAwbV32Table);
    rewriteList(*this, kSets, listCount(d.wpDiffWeightLvSetNum, kAwbV32Table), [&](const QString &item, int j) {
        const AwbWeightLvSetV32 &set = d.wpDiffWeightLvSet[j];
        WriteFloatValueToJsonIQ(item + QLatin1String("/LvValue"), &set.LvValue);
        const QString ratioSet = item + QLatin1String("/ratioSet");
        IQGroupArray *ratios = GetGroupArray(ratioSet);
        shrinkList(ratios, 1, 1);
        growList(ratios, steps, false);
        for (int r = 0; r < steps; ++r) {
            WriteFloatValueToJsonIQ(itemPath(ratioSet, r, "/ratioValue"), &set.ratio[r].ratioValue);
            WriteFloatArrayToJsonIQ(itemPath(ratioSet, r, "/weight"), set.ratio[r].weight, 9);
        }
        return true;
    });

    WriteBoolValueToJsonIQ(autoPath("/wpDiffBlkWeiEnable"), &d.wpDiffBlkWeiEnable);
    if (blockWeightsAre5x5(*this, blkWeight5x5)) {
        uint16_t small[25];
        for (int r = 0; r < 5; ++r)
            for (int c = 0; c < 5; ++c)
                small[r * 5 + c] = d.wpDiffBlkWeight[(3 * r) * 15 + 3 * c];
        WriteUIntArrayToJsonIQ(autoPath("/wpDiffBlkWeight"), small, 25);
    } else {
        WriteUIntArrayToJsonIQ(autoPath("/wpDiffBlkWeight"), d.wpDiffBlkWeight, 225);
    }

    QStringList lightNames;
    const QString doorText = itemPath(kLights, 0, "/doorType");
    rewriteList(*this, kLights, listCount(d.lightSourceNum, kAwbV32LightSources), [&](const QString &item, int i) {
        const AwbLightSourceV32 &l = d.lightSource[i];
        auto at = [&](const char *member) { return item + QLatin1String(member); };
        const QString name = recordText(l.name);
        lightNames << name;
        WriteStringValueToJsonIQ(at("/name"), name);
        writeEnum(*this, doorText, at("/doorType"), l.doorType);
        WriteFloatArrayToJsonIQ(at("/standardGainValue"), l.standardGainValue, 4);
        WriteFloatArrayToJsonIQ(at("/uvRegion/u"), l.u, 4);
        WriteFloatArrayToJsonIQ(at("/uvRegion/v"), l.v, 4);
        WriteFloatArrayToJsonIQ(at("/xyRegion/normal"), l.normal, 4);
        WriteFloatArrayToJsonIQ(at("/xyRegion/big"), l.big, 4);
        WriteFloatArrayToJsonIQ(at("/rtYuvRegion/thcurve_u"), l.thcurve_u, 6);
        WriteFloatArrayToJsonIQ(at("/rtYuvRegion/thcure_th"), l.thcure_th, 6);
        WriteFloatArrayToJsonIQ(at("/rtYuvRegion/lineVector"), l.lineVector, 6);
        WriteUIntValueToJsonIQ(at("/rtYuvRegion/disP1P2"), &l.disP1P2);
        WriteUIntArrayToJsonIQ(at("/staWeight"), l.staWeight, 16);
        WriteUIntArrayToJsonIQ(at("/dayGainLvThSet"), l.dayGainLvThSet, 2);
        WriteFloatArrayToJsonIQ(at("/defaultDayGainLow"), l.defaultDayGainLow, 4);
        WriteFloatArrayToJsonIQ(at("/defaultDayGainHigh"), l.defaultDayGainHigh, 4);
        if (hasNode(*this, at("/weight/lumaValue"))) {
            const int n = arrayCount(l.weightLumaValueNum, kAwbV32Table);
            WriteFloatArrayToJsonIQ(at("/weight/lumaValue"), l.weightLumaValue, n);
            WriteFloatArrayToJsonIQ(at("/weight/weight"), l.weight, n);
        }
        return true;
    });
    // The first-frame light source lives in the V21 module only.
    writeFirstFrameLight(*this, lightNames);

    WriteFloatArrayToJsonIQ(extPath("/defaultNightGain"), d.defaultNightGain, 4);
    rewriteList(*this, kBlocks, listCount(d.colorBlockNum, 24), [&](const QString &item, int k) {
        WriteUIntValueToJsonIQ(item + QLatin1String("/index"), &d.colorBlock[k].index);
        WriteFloatValueToJsonIQ(item + QLatin1String("/meanC"), &d.colorBlock[k].meanC);
        WriteFloatValueToJsonIQ(item + QLatin1String("/meanH"), &d.colorBlock[k].meanH);
        return true;
    });
    rewriteList(*this, kEstimation, listCount(d.estimationLightNum, 7), [&](const QString &item, int k) {
        const AwbEstimationLightV32 &e = d.lsUsedForEstimation[k];
        WriteStringValueToJsonIQ(item + QLatin1String("/name"), recordText(e.name));
        WriteFloatValueToJsonIQ(item + QLatin1String("/RGain"), &e.RGain);
        WriteFloatValueToJsonIQ(item + QLatin1String("/BGain"), &e.BGain);
        return true;
    });
    WriteFloatValueToJsonIQ(extPath("/singleColorProces/alpha"), &d.singleColorAlpha);
    WriteFloatArrayToJsonIQ(extPath("/lineRgBg"), d.lineRgBg, 3);
    WriteFloatArrayToJsonIQ(extPath("/lineRgProjCCT"), d.lineRgProjCCT, 3);

    WriteBoolValueToJsonIQ(extPath("/wbGainDaylightClip/enable"), &d.wbGainDaylightClipEnable);
    WriteFloatValueToJsonIQ(extPath("/wbGainDaylightClip/outdoor_cct_min"), &d.outdoorCctMin);
    WriteBoolValueToJsonIQ(extPath("/wbGainClip/enable"), &d.wbGainClipEnable);
    WriteFloatArrayToJsonIQ(extPath("/wbGainClip/cct"), d.wbGainClipCct, arrayCount(d.wbGainClipCctNum, kAwbV32Table));
    WriteFloatArrayToJsonIQ(extPath("/wbGainClip/cri_bound_up"), d.wbGainClipCriBoundUp,
                            arrayCount(d.wbGainClipCriBoundUpNum, kAwbV32Table));
    WriteFloatArrayToJsonIQ(extPath("/wbGainClip/cri_bound_low"), d.wbGainClipCriBoundLow,
                            arrayCount(d.wbGainClipCriBoundLowNum, kAwbV32Table));

    if (hasNode(*this, kEarlier)) {
        writeEnum(*this, kEarlier + QLatin1String("/mode"), kEarlier + QLatin1String("/mode"), d.earlierAwbActMode);
        IQGroupArray *regions = GetGroupArray(kEarlierRegions);
        shrinkList(regions, 1, 1);
        growList(regions, 4, false);
        for (int k = 0; k < 4; ++k) {
            WriteIntArrayToJsonIQ(itemPath(kEarlierRegions, k, "/normal"), d.earlierAwbActXyRegion[k].normal, 4);
            WriteIntArrayToJsonIQ(itemPath(kEarlierRegions, k, "/big"), d.earlierAwbActXyRegion[k].big, 4);
        }
    }
}
