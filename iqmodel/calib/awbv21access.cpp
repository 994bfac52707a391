// AWB calibration of the first generation ("/wb_v21").
#include "calib/awbcommon_p.h"

#include <QDebug>

#include <algorithm>
#include <cstring>

using namespace iqcalib;

namespace iqcalib {

void scaledMainWindow(IQGroupFilter &doc, const QString &path, int width, int height, int out[4])
{
    float window[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    doc.ReadFloatArrayFromJsonIQ(path, window, 4);
    for (int k = 0; k < 4; ++k) {
        const int scale = (k % 2 == 0) ? width : height;
        const int v = int(window[k] * float(scale) + 0.5f);
        out[k] = (v / 2) * 2;
    }
}

QString firstFrameLight(const QStringList &names)
{
    static const char *const kPreferred[] = {"D50", "D65", "TL84", "A", "CWF", "D75"};
    for (const char *preferred : kPreferred)
        for (const QString &name : names)
            if (name.compare(QLatin1String(preferred), Qt::CaseInsensitive) == 0)
                return QLatin1String(preferred);
    return names.isEmpty() ? QString() : names.first();
}

void writeFirstFrameLight(IQGroupFilter &doc, const QStringList &names)
{
    if (names.isEmpty())
        return; // no light source: nothing to choose from
    doc.WriteStringValueToJsonIQ(QStringLiteral("/wb_v21/autoExtPara/lightSourceForFirstFrame"),
                                 firstFrameLight(names));
}

void readBoolMember(IQGroupFilter &doc, const QString &path, bool *member)
{
    bool v = *member;
    if (doc.ReadBoolValueFromJsonIQ(path, &v))
        *member = v;
}

} // namespace iqcalib

namespace {

const QString kAuto = QStringLiteral("/wb_v21/autoPara");
const QString kExt = QStringLiteral("/wb_v21/autoExtPara");
const QString kLights = QStringLiteral("/wb_v21/autoPara/lightSources");
const QString kExtra = QStringLiteral("/wb_v21/autoPara/extraWpRange");
const QString kSets = QStringLiteral("/wb_v21/autoPara/wpDiffLumaWeight/wpDiffWeightLvSet");
const QString kBlocks = QStringLiteral("/wb_v21/autoExtPara/singleColorProces/colorBlock");
const QString kEstimation = QStringLiteral("/wb_v21/autoExtPara/singleColorProces/lsUsedForEstimation");

QString autoPath(const char *member) { return kAuto + QLatin1String(member); }
QString extPath(const char *member) { return kExt + QLatin1String(member); }

const EnumText kDownScale[] = {{"CALIB_AWB_DS_8X8", 1}};
const EnumText kBlkMeasure[] = {{"CALIB_AWB_BLK_STAT_MODE_ALL_V201", 0}};
const EnumText kFrameChooseMode[] = {{"CALIB_AWB_HDR_FRAME_CHOOSE_MODE_MANUAL", 0}};
const EnumText kWindowMode[] = {{"CALIB_AWB_WINDOW_CFG_FIXED", 1}};
const EnumText kDoorType[] = {
    {"CALIB_AWB_DOOR_TYPE_INDOOR", 1}, {"CALIB_AWB_DOOR_TYPE_AMBIGUITY", 2}, {"CALIB_AWB_DOOR_TYPE_OUTDOOR", 3}};
const EnumText kDomain[] = {{"CALIB_AWB_EXTRA_RANGE_DOMAIN_UV", 0}};
const EnumText kExtraMode[] = {{"CALIB_AWB_EXCLUDE_WP_MODE", 1}};

// The bool members and their paths, in read order.
struct BoolMember
{
    bool AwbCalibDataV21::*member;
    const char *path;
};
const BoolMember kBools[] = {
    {&AwbCalibDataV21::lscBypassEnable, "/wb_v21/autoPara/lscBypassEnable"},
    {&AwbCalibDataV21::uvDetectionEnable, "/wb_v21/autoPara/uvDetectionEnable"},
    {&AwbCalibDataV21::xyDetectionEnable, "/wb_v21/autoPara/xyDetectionEnable"},
    {&AwbCalibDataV21::yuvDetectionEnable, "/wb_v21/autoPara/yuvDetectionEnable"},
    {&AwbCalibDataV21::wbGainClipEnable, "/wb_v21/autoExtPara/wbGainClip/enable"},
    {&AwbCalibDataV21::wbGainDaylightClipEnable, "/wb_v21/autoExtPara/wbGainDaylightClip/enable"},
    {&AwbCalibDataV21::wpDiffLumaWeightEnable, "/wb_v21/autoPara/wpDiffLumaWeight/enable"},
    {&AwbCalibDataV21::wpDiffBlkWeiEnable, "/wb_v21/autoPara/wpDiffBlkWeiEnable"},
    {&AwbCalibDataV21::blkStatisticsEnable, "/wb_v21/autoPara/blkStatisticsEnable"},
};

struct LimitMember
{
    uint16_t AwbCalibDataV21::*member;
    const char *key;
};
const LimitMember kLimits[] = {
    {&AwbCalibDataV21::maxR, "/limitRange/maxR"}, {&AwbCalibDataV21::minR, "/limitRange/minR"},
    {&AwbCalibDataV21::maxG, "/limitRange/maxG"}, {&AwbCalibDataV21::minG, "/limitRange/minG"},
    {&AwbCalibDataV21::maxB, "/limitRange/maxB"}, {&AwbCalibDataV21::minB, "/limitRange/minB"},
    {&AwbCalibDataV21::maxY, "/limitRange/maxY"}, {&AwbCalibDataV21::minY, "/limitRange/minY"},
};

QString setPath(int set, const char *member) { return itemPath(kSets, set, member); }
QString ratioPath(int set, int step, const char *member)
{
    return itemPath(setPath(set, "/ratioSet"), step, member);
}

// wpDiffWeight entry 0 holds the set of the higher brightness.
int weightEntry(const float *lvValue, int set)
{
    const bool swapped = lvValue[1] > lvValue[0];
    return swapped ? 1 - set : set;
}

void defaultWeights(AwbCalibDataV21 *d)
{
    const float ratios[3] = {0.0f, 0.01f, 0.1f};
    memcpy(d->wpDiffWeightRatioValue, ratios, sizeof ratios);
    for (auto &set : d->wpDiffWeight)
        for (auto &step : set)
            std::fill(std::begin(step), std::end(step), 1.0f);
}

// Cuts a list to item 0 and grows it with copies of item 0 to count items.
void resetList(IQGroupFilter &doc, const QString &path, int count)
{
    IQGroupArray *list = doc.GetGroupArray(path);
    shrinkList(list, 1, 1);
    growList(list, count, false);
}

} // namespace

void IQGroupFilter::ReadAwbV21FromJsonIQ(AwbCalibDataV21 *d, int width, int height)
{
    for (const BoolMember &b : kBools)
        readBoolMember(*this, QLatin1String(b.path), &(d->*b.member));

    QStringList names;
    if (ReadStringListFromJsonIQ(autoPath("/lsUsedForYuvDet"), names, 32)) {
        d->lsUsedForYuvDetNum = std::min(int(names.size()), kAwbV21LightSources);
        for (int k = 0; k < d->lsUsedForYuvDetNum; ++k)
            copyText(names.at(k), d->lsUsedForYuvDet[k]);
    }

    readEnum(*this, autoPath("/downScaleMode"), kDownScale, 0, &d->downScaleMode);
    readEnum(*this, autoPath("/blkMeasureMode"), kBlkMeasure, 1, &d->blkMeasureMode);
    ReadUIntValueFromJsonIQ(autoPath("/hdrPara/frameChoose"), &d->frameChoose);
    readEnum(*this, autoPath("/hdrPara/frameChooseMode"), kFrameChooseMode, 1, &d->frameChooseMode);
    readEnum(*this, autoPath("/mainWindow/mode"), kWindowMode, 0, &d->mainWindowMode);

    if (width > 0 && height > 0) {
        int window[4];
        scaledMainWindow(*this, autoPath("/mainWindow/window"), width, height, window);
        for (int k = 0; k < 4; ++k)
            d->mainWindow[0][k] = uint16_t(window[k]);
        d->resolutionNum = 1;
        copyText(QStringLiteral("%1x%2").arg(width).arg(height), d->resolutionName[0]);
    }

    for (const LimitMember &l : kLimits) {
        uint16_t scratch[32];
        if (ReadUIntArrayFromJsonIQ(autoPath(l.key), scratch, 32) > 0)
            d->*l.member = scratch[0];
    }

    ReadFloatArrayFromJsonIQ(autoPath("/rgb2TcsPara/pseudoLuminanceWeight"), d->pseudoLuminanceWeight, 3);
    ReadFloatArrayFromJsonIQ(autoPath("/rgb2TcsPara/rotationMat"), d->rotationMat, 9);
    ReadFloatArrayFromJsonIQ(autoPath("/rgb2RotationYuvMat"), d->rgb2RotationYuvMat, 16);

    const int lights = std::min(itemCount(*this, kLights), kAwbV21LightSources);
    d->lightSourceNum = uint8_t(lights);
    for (int i = 0; i < lights; ++i) {
        const QString item = itemPath(kLights, i);
        auto at = [&](const char *member) { return item + QLatin1String(member); };
        ReadStringValueFromJsonIQ(at("/name"), d->lightSourceName[i], kAwbNameSize);
        readEnum(*this, at("/doorType"), kDoorType, -1, &d->doorType[i]);
        ReadFloatArrayFromJsonIQ(at("/standardGainValue"), d->standardGainValue[i], 4);
        AwbUvRegion &uv = d->uvRegion[i];
        ReadFloatArrayFromJsonIQ(at("/uvRegion/u"), uv.u, 4);
        uv.u[4] = uv.u[0];
        ReadFloatArrayFromJsonIQ(at("/uvRegion/v"), uv.v, 4);
        uv.v[4] = uv.v[0];
        float xy[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        ReadFloatArrayFromJsonIQ(at("/xyRegion/normal"), xy, 4);
        memcpy(d->xyRegion[i].normal, xy, sizeof xy);
        memcpy(d->xyRegion[i].small, xy, sizeof xy);
        ReadFloatArrayFromJsonIQ(at("/xyRegion/big"), xy, 4); // a missing big stays normal
        memcpy(d->xyRegion[i].big, xy, sizeof xy);
        AwbRtYuvRegion &rt = d->rtYuvRegion[i];
        ReadFloatArrayFromJsonIQ(at("/rtYuvRegion/thcurve_u"), rt.thcurve_u, 6);
        ReadFloatArrayFromJsonIQ(at("/rtYuvRegion/thcure_th"), rt.thcure_th, 6);
        ReadFloatArrayFromJsonIQ(at("/rtYuvRegion/lineVector"), rt.lineVector, 6);
        ReadUIntValueFromJsonIQ(at("/rtYuvRegion/disP1P2"), &rt.disP1P2);
        ReadFloatArrayFromJsonIQ(at("/defaultDayGainLow"), d->defaultDayGainLow[i], 4);
        ReadFloatArrayFromJsonIQ(at("/defaultDayGainHigh"), d->defaultDayGainHigh[i], 4);
    }

    const int ranges = std::min(itemCount(*this, kExtra), 7);
    for (int k = 0; k < ranges; ++k) {
        AwbExtraWpRangeV21 &r = d->extraWpRange[k];
        readEnum(*this, itemPath(kExtra, k, "/domain"), kDomain, 1, &r.domain);
        readEnum(*this, itemPath(kExtra, k, "/mode"), kExtraMode, 3, &r.mode);
        ReadIntArrayFromJsonIQ(itemPath(kExtra, k, "/region"), r.region, 4);
    }

    ReadFloatValueFromJsonIQ(autoPath("/wpDiffLumaWeight/wpDiffWeiEnableTh/wpDiffWeiNoTh"), &d->wpDiffWeiNoTh);
    ReadUIntValueFromJsonIQ(autoPath("/wpDiffLumaWeight/wpDiffWeiEnableTh/wpDiffWeiLvValueTh"),
                            &d->wpDiffWeiLvValueTh);
    ReadUIntArrayFromJsonIQ(autoPath("/wpDiffLumaWeight/wpDiffwei_y"), d->wpDiffwei_y, 9);
    ReadUIntArrayFromJsonIQ(autoPath("/wpDiffLumaWeight/perfectBin"), d->perfectBin, 8);

    if (itemCount(*this, kSets) == 2) {
        ReadFloatValueFromJsonIQ(setPath(0, "/LvValue"), &d->wpDiffWeightLvValue[0]);
        ReadFloatValueFromJsonIQ(setPath(1, "/LvValue"), &d->wpDiffWeightLvValue[1]);
        if (itemCount(*this, setPath(0, "/ratioSet")) == 3) {
            for (int r = 0; r < 3; ++r)
                ReadFloatValueFromJsonIQ(ratioPath(0, r, "/ratioValue"), &d->wpDiffWeightRatioValue[r]);
            for (int set = 0; set < 2; ++set)
                for (int r = 0; r < 3; ++r)
                    ReadFloatArrayFromJsonIQ(ratioPath(set, r, "/weight"),
                                             d->wpDiffWeight[weightEntry(d->wpDiffWeightLvValue, set)][r], 9);
        } else {
            defaultWeights(d);
        }
    } else {
        d->wpDiffWeightLvValue[0] = 256.0f;
        d->wpDiffWeightLvValue[1] = 8192.0f;
        defaultWeights(d);
    }

    ReadUIntArrayFromJsonIQ(autoPath("/wpDiffBlkWeight"), d->wpDiffBlkWeight, 225);
    ReadFloatArrayFromJsonIQ(extPath("/defaultNightGain"), d->defaultNightGain, 4);
    ReadFloatArrayFromJsonIQ(extPath("/chrAdpttAdj/targetGain"), d->chrAdpttTargetGain, 4);

    const int blocks = std::min(itemCount(*this, kBlocks), 16);
    d->colorBlockNum = uint16_t(blocks);
    for (int k = 0; k < blocks; ++k) {
        ReadUIntValueFromJsonIQ(itemPath(kBlocks, k, "/index"), &d->colorBlockIndex[k]);
        ReadFloatValueFromJsonIQ(itemPath(kBlocks, k, "/meanC"), &d->colorBlockMeanC[k]);
        ReadFloatValueFromJsonIQ(itemPath(kBlocks, k, "/meanH"), &d->colorBlockMeanH[k]);
    }
    const int estimation = std::min(itemCount(*this, kEstimation), kAwbV21LightSources);
    d->estimationLightNum = uint16_t(estimation);
    for (int k = 0; k < estimation; ++k) {
        ReadStringValueFromJsonIQ(itemPath(kEstimation, k, "/name"), d->estimationLightName[k], kAwbNameSize);
        ReadFloatValueFromJsonIQ(itemPath(kEstimation, k, "/RGain"), &d->estimationRGain[k]);
        ReadFloatValueFromJsonIQ(itemPath(kEstimation, k, "/BGain"), &d->estimationBGain[k]);
    }

    ReadFloatValueFromJsonIQ(extPath("/singleColorProces/alpha"), &d->singleColorAlpha);
    ReadFloatArrayFromJsonIQ(extPath("/lineRgBg"), d->lineRgBg, 3);
    ReadFloatArrayFromJsonIQ(extPath("/lineRgProjCCT"), d->lineRgProjCCT, 3);
    ReadFloatValueFromJsonIQ(extPath("/wbGainDaylightClip/outdoor_cct_min"), &d->outdoorCctMin);

    ReadFloatArrayFromJsonIQ(extPath("/wbGainClip/cct"), d->wbGainClipCct, 7);
    ReadFloatArrayFromJsonIQ(extPath("/wbGainClip/cri_bound_up"), d->wbGainClipCriBoundUp, 7);
    d->wbGainClipNum = ReadFloatArrayFromJsonIQ(extPath("/wbGainClip/cri_bound_low"), d->wbGainClipCriBoundLow, 7);
}

void IQGroupFilter::WriteAwbV21ToJsonIQ(const AwbCalibDataV21 &d, int, int)
{
    const bool yes = true;
    WriteBoolValueToJsonIQ(autoPath("/lscBypassEnable"), &d.lscBypassEnable);
    WriteBoolValueToJsonIQ(autoPath("/uvDetectionEnable"), &d.uvDetectionEnable);
    WriteBoolValueToJsonIQ(autoPath("/xyDetectionEnable"), &d.xyDetectionEnable);
    WriteBoolValueToJsonIQ(autoPath("/yuvDetectionEnable"), &yes);
    WriteBoolValueToJsonIQ(extPath("/wbGainClip/enable"), &d.wbGainClipEnable);
    WriteBoolValueToJsonIQ(extPath("/wbGainDaylightClip/enable"), &d.wbGainDaylightClipEnable);
    WriteBoolValueToJsonIQ(autoPath("/wpDiffLumaWeight/enable"), &d.wpDiffLumaWeightEnable);
    WriteBoolValueToJsonIQ(autoPath("/wpDiffBlkWeiEnable"), &d.wpDiffBlkWeiEnable);
    WriteBoolValueToJsonIQ(autoPath("/blkStatisticsEnable"), &d.blkStatisticsEnable);

    const int yuvNames = clampCount(d.lsUsedForYuvDetNum, kAwbV21LightSources);
    QStringList names;
    for (int k = 0; k < yuvNames; ++k)
        names << recordText(d.lsUsedForYuvDet[k]);
    WriteStringListToJsonIQ(autoPath("/lsUsedForYuvDet"), names, yuvNames);
    if (d.lsUsedForYuvDetNum < 1)
        qDebug() << "Error: AWB lsUsedForYuvDetNum <= 0!";

    writeEnum(*this, autoPath("/downScaleMode"), autoPath("/downScaleMode"), d.downScaleMode);
    writeEnum(*this, autoPath("/blkMeasureMode"), autoPath("/blkMeasureMode"), d.blkMeasureMode);
    writeEnum(*this, autoPath("/hdrPara/frameChooseMode"), autoPath("/hdrPara/frameChooseMode"), d.frameChooseMode);
    WriteUIntValueToJsonIQ(autoPath("/hdrPara/frameChoose"), &d.frameChoose);
    writeEnum(*this, autoPath("/mainWindow/mode"), autoPath("/mainWindow/mode"), d.mainWindowMode);
    const float wholeImage[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    WriteFloatArrayToJsonIQ(autoPath("/mainWindow/window"), wholeImage, 4);

    WriteFloatArrayToJsonIQ(autoPath("/rgb2TcsPara/pseudoLuminanceWeight"), d.pseudoLuminanceWeight, 3);
    WriteFloatArrayToJsonIQ(autoPath("/rgb2TcsPara/rotationMat"), d.rotationMat, 9);
    WriteFloatArrayToJsonIQ(autoPath("/rgb2RotationYuvMat"), d.rgb2RotationYuvMat, 16);

    const int lights = clampCount(d.lightSourceNum, kAwbV21LightSources);
    QStringList lightNames;
    const QString doorText = itemPath(kLights, 0, "/doorType");
    rewriteList(*this, kLights, lights, [&](const QString &item, int i) {
        auto at = [&](const char *member) { return item + QLatin1String(member); };
        const QString name = recordText(d.lightSourceName[i]);
        lightNames << name;
        WriteStringValueToJsonIQ(at("/name"), name);
        writeEnum(*this, doorText, at("/doorType"), d.doorType[i]);
        WriteFloatArrayToJsonIQ(at("/standardGainValue"), d.standardGainValue[i], 4);
        WriteFloatArrayToJsonIQ(at("/uvRegion/u"), d.uvRegion[i].u, 4);
        WriteFloatArrayToJsonIQ(at("/uvRegion/v"), d.uvRegion[i].v, 4);
        WriteFloatArrayToJsonIQ(at("/xyRegion/normal"), d.xyRegion[i].normal, 4);
        WriteFloatArrayToJsonIQ(at("/xyRegion/big"), d.xyRegion[i].big, 4);
        WriteFloatArrayToJsonIQ(at("/rtYuvRegion/thcurve_u"), d.rtYuvRegion[i].thcurve_u, 6);
        WriteFloatArrayToJsonIQ(at("/rtYuvRegion/thcure_th"), d.rtYuvRegion[i].thcure_th, 6);
        WriteFloatArrayToJsonIQ(at("/rtYuvRegion/lineVector"), d.rtYuvRegion[i].lineVector, 6);
        WriteUIntValueToJsonIQ(at("/rtYuvRegion/disP1P2"), &d.rtYuvRegion[i].disP1P2);
        WriteFloatArrayToJsonIQ(at("/defaultDayGainLow"), d.defaultDayGainLow[i], 4);
        WriteFloatArrayToJsonIQ(at("/defaultDayGainHigh"), d.defaultDayGainHigh[i], 4);
        return true;
    });
    writeFirstFrameLight(*this, lightNames);

    growList(GetGroupArray(kExtra), 7, false);
    for (int k = 0; k < 7; ++k) {
        writeEnum(*this, itemPath(kExtra, 0, "/domain"), itemPath(kExtra, k, "/domain"), d.extraWpRange[k].domain);
        writeEnum(*this, itemPath(kExtra, 0, "/mode"), itemPath(kExtra, k, "/mode"), d.extraWpRange[k].mode);
        WriteIntArrayToJsonIQ(itemPath(kExtra, k, "/region"), d.extraWpRange[k].region, 4);
    }

    WriteFloatValueToJsonIQ(autoPath("/wpDiffLumaWeight/wpDiffWeiEnableTh/wpDiffWeiNoTh"), &d.wpDiffWeiNoTh);
    WriteUIntValueToJsonIQ(autoPath("/wpDiffLumaWeight/wpDiffWeiEnableTh/wpDiffWeiLvValueTh"),
                           &d.wpDiffWeiLvValueTh);
    WriteUIntArrayToJsonIQ(autoPath("/wpDiffLumaWeight/wpDiffwei_y"), d.wpDiffwei_y, 9);
    WriteUIntArrayToJsonIQ(autoPath("/wpDiffLumaWeight/perfectBin"), d.perfectBin, 8);

    resetList(*this, kSets, 2);
    for (int set = 0; set < 2; ++set)
        resetList(*this, setPath(set, "/ratioSet"), 3);
    WriteFloatValueToJsonIQ(setPath(0, "/LvValue"), &d.wpDiffWeightLvValue[0]);
    WriteFloatValueToJsonIQ(setPath(1, "/LvValue"), &d.wpDiffWeightLvValue[1]);
    for (int set = 0; set < 2; ++set) {
        for (int r = 0; r < 3; ++r) {
            WriteFloatValueToJsonIQ(ratioPath(set, r, "/ratioValue"), &d.wpDiffWeightRatioValue[r]);
            WriteFloatArrayToJsonIQ(ratioPath(set, r, "/weight"),
                                    d.wpDiffWeight[weightEntry(d.wpDiffWeightLvValue, set)][r], 9);
        }
    }

    WriteUIntArrayToJsonIQ(autoPath("/wpDiffBlkWeight"), d.wpDiffBlkWeight, 225);
    WriteFloatArrayToJsonIQ(extPath("/defaultNightGain"), d.defaultNightGain, 4);
    WriteFloatArrayToJsonIQ(extPath("/chrAdpttAdj/targetGain"), d.chrAdpttTargetGain, 4);

    rewriteList(*this, kBlocks, clampCount(d.colorBlockNum, 16), [&](const QString &item, int k) {
        WriteUIntValueToJsonIQ(item + QLatin1String("/index"), &d.colorBlockIndex[k]);
        WriteFloatValueToJsonIQ(item + QLatin1String("/meanC"), &d.colorBlockMeanC[k]);
        WriteFloatValueToJsonIQ(item + QLatin1String("/meanH"), &d.colorBlockMeanH[k]);
        return true;
    });
    rewriteList(*this, kEstimation, clampCount(d.estimationLightNum, kAwbV21LightSources),
                [&](const QString &item, int k) {
                    WriteStringValueToJsonIQ(item + QLatin1String("/name"), recordText(d.estimationLightName[k]));
                    WriteFloatValueToJsonIQ(item + QLatin1String("/RGain"), &d.estimationRGain[k]);
                    WriteFloatValueToJsonIQ(item + QLatin1String("/BGain"), &d.estimationBGain[k]);
                    return true;
                });

    WriteFloatValueToJsonIQ(extPath("/singleColorProces/alpha"), &d.singleColorAlpha);
    WriteFloatArrayToJsonIQ(extPath("/lineRgBg"), d.lineRgBg, 3);
    WriteFloatArrayToJsonIQ(extPath("/lineRgProjCCT"), d.lineRgProjCCT, 3);
    WriteFloatValueToJsonIQ(extPath("/wbGainDaylightClip/outdoor_cct_min"), &d.outdoorCctMin);

    // A negative count (the bounds were missing when read) writes nothing.
    const int clip = std::min(d.wbGainClipNum, 7);
    WriteFloatArrayToJsonIQ(extPath("/wbGainClip/cct"), d.wbGainClipCct, clip);
    WriteFloatArrayToJsonIQ(extPath("/wbGainClip/cri_bound_up"), d.wbGainClipCriBoundUp, clip);
    WriteFloatArrayToJsonIQ(extPath("/wbGainClip/cri_bound_low"), d.wbGainClipCriBoundLow, clip);
}
