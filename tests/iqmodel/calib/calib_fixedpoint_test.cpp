// Fixed point of every reader/writer pair, per platform: read A, write A,
// save the IQ file, load it into a fresh document, read B; A equals B member
// by member. Readers without a writer must read the same values back.
#include "calibtest.h"

#include <QVector>

#include <tuple>
#include <vector>

using namespace iqtest;

namespace {

// Compares raw bytes, so floats must match bit for bit and texts are compared beyond their
// terminator as well. That works only if both records started from cleared memory. It expects the
// two records to be called a and b, and prints the member as it is written in the source.
#define SAME(m) EXPECT_EQ(0, memcmp(&a.m, &b.m, sizeof a.m)) << #m

// The overloads compare member by member instead of taking the whole record in one memcmp. A
// failure then names the member, and padding between members does not count.
void expectSame(const BlcBlock &a, const BlcBlock &b)
{
    SAME(enable);
    SAME(iso);
    SAME(r);
    SAME(gr);
    SAME(gb);
    SAME(b);
}

void expectSame(const BlcCalibDataV21 &a, const BlcCalibDataV21 &b)
{
    SAME(r);
    SAME(gr);
    SAME(gb);
    SAME(b);
}

// The two black level blocks go through the BlcBlock overload. Where a platform's reader leaves a
// block alone it is still cleared on both sides and compares equal.
void expectSame(const BlcCalibData &a, const BlcCalibData &b)
{
    expectSame(a.Blc0, b.Blc0);
    expectSame(a.Blc1, b.Blc1);
    SAME(Ob.enable);
    SAME(Ob.iso);
    SAME(Ob.isp_ob_Offset);
    SAME(Ob.isp_ob_preDgain);
}

// Serves the table entries and the resolution entries, which share this record type. Members that
// one of the two readers does not fill stay cleared in a and b.
void expectSame(const LscTableEntry &a, const LscTableEntry &b)
{
    SAME(name);
    SAME(resolution);
    SAME(illumination);
    SAME(vignetting);
    SAME(layout);
    SAME(LscXGradTbl);
    SAME(LscYGradTbl);
    SAME(LscXSizeTbl);
    SAME(LscYSizeTbl);
    SAME(red);
    SAME(greenR);
    SAME(greenB);
    SAME(blue);
}

void expectSame(const LscIlluminantEntry &a, const LscIlluminantEntry &b)
{
    SAME(name);
    SAME(wbGain);
    SAME(tableUsedCount);
    SAME(tableUsed);
    SAME(gains);
    SAME(vig);
}

void expectSame(const CcmMatrixEntry &a, const CcmMatrixEntry &b)
{
    SAME(name);
    SAME(illumination);
    SAME(saturation);
    SAME(ccMatrix);
    SAME(ccOffsets);
}

void expectSame(const CcmIlluminantEntry &a, const CcmIlluminantEntry &b)
{
    SAME(name);
    SAME(awbGain);
    SAME(matrixUsedCount);
    SAME(matrixUsed);
    SAME(gains);
    SAME(sat);
}

// Only the entries below the counts are compared, so the counts have to agree first.
void expectSame(const CcmCalibData &a, const CcmCalibData &b)
{
    SAME(valid);
    SAME(enable);
    SAME(damp_enable);
    // A fatal assertion in a helper leaves just this function; the calling test goes on with its
    // next comparison.
    ASSERT_EQ(a.illuminantCount, b.illuminantCount);
    for (uint32_t i = 0; i < a.illuminantCount; ++i)
        expectSame(a.illuminants[i], b.illuminants[i]);
    SAME(rgb2y_para);
    SAME(low_bound_pos_bit);
    SAME(y_alpha_curve);
    SAME(alphaScaleCount);
    SAME(gain);
    SAME(scale);
    ASSERT_EQ(a.matrixCount, b.matrixCount);
    for (uint32_t j = 0; j < a.matrixCount; ++j)
        expectSame(a.matrices[j], b.matrices[j]);
}

// Arrays are compared over their full length, including the slots past counts such as
// lightSourceNum. A reader that left stray values in unused slots would fail here.
void expectSame(const AwbCalibDataV21 &a, const AwbCalibDataV21 &b)
{
    SAME(lscBypassEnable);
    SAME(uvDetectionEnable);
    SAME(xyDetectionEnable);
    SAME(yuvDetectionEnable);
    SAME(lsUsedForYuvDetNum);
    SAME(lsUsedForYuvDet);
    SAME(wbGainClipEnable);
    SAME(wbGainDaylightClipEnable);
    SAME(wpDiffLumaWeightEnable);
    SAME(wpDiffBlkWeiEnable);
    SAME(blkStatisticsEnable);
    SAME(downScaleMode);
    SAME(blkMeasureMode);
    SAME(multiWindowEnable);
    SAME(frameChooseMode);
    SAME(frameChoose);
    SAME(mainWindowMode);
    SAME(resolutionNum);
    SAME(resolutionName);
    SAME(mainWindow);
    SAME(lightSourceNum);
    SAME(lightSourceName);
    SAME(doorType);
    SAME(standardGainValue);
    SAME(maxR);
    SAME(minR);
    SAME(maxG);
    SAME(minG);
    SAME(maxB);
    SAME(minB);
    SAME(maxY);
    SAME(minY);
    SAME(pseudoLuminanceWeight);
    SAME(rotationMat);
    SAME(rgb2RotationYuvMat);
    // The failure text shows the literal "uvRegion[i].u", so the trace is what tells which light
    // source differed.
    for (int i = 0; i < kAwbV21LightSources; ++i) {
        SCOPED_TRACE(i);
        SAME(uvRegion[i].u);
        SAME(uvRegion[i].v);
        SAME(xyRegion[i].normal);
        SAME(xyRegion[i].big);
        SAME(xyRegion[i].small);
        SAME(rtYuvRegion[i].thcurve_u);
        SAME(rtYuvRegion[i].thcure_th);
        SAME(rtYuvRegion[i].lineVector);
        SAME(rtYuvRegion[i].disP1P2);
    }
    SAME(multiWindow);
    for (int k = 0; k < 7; ++k) {
        SCOPED_TRACE(k);
        SAME(extraWpRange[k].domain);
        SAME(extraWpRange[k].mode);
        SAME(extraWpRange[k].region);
    }
    SAME(wpDiffWeiNoTh);
    SAME(wpDiffWeiLvValueTh);
    SAME(wpDiffwei_y);
    SAME(perfectBin);
    SAME(wpDiffWeightLvValue);
    SAME(wpDiffWeightRatioValue);
    SAME(wpDiffWeight);
    SAME(wpDiffBlkWeight);
    SAME(defaultDayGainHigh);
    SAME(defaultDayGainLow);
    SAME(defaultNightGain);
    SAME(chrAdpttTargetGain);
    SAME(colorBlockNum);
    SAME(colorBlockIndex);
    SAME(colorBlockMeanC);
    SAME(colorBlockMeanH);
    SAME(estimationRGain);
    SAME(estimationBGain);
    SAME(estimationLightNum);
    SAME(estimationLightName);
    SAME(singleColorAlpha);
    SAME(lineRgBg);
    SAME(lineRgProjCCT);
    SAME(outdoorCctMin);
    SAME(wbGainClipNum);
    SAME(wbGainClipCct);
    SAME(wbGainClipCriBoundUp);
    SAME(wbGainClipCriBoundLow);
}

// Unlike the V21 record, most per-light-source values sit in one array of structs here, so they
// are compared inside a loop over the light sources.
void expectSame(const AwbCalibDataV32 &a, const AwbCalibDataV32 &b)
{
    SAME(frameChooseMode);
    SAME(frameChoose);
    SAME(blc2ForAwbEnable);
    SAME(blc2ForAwbIso);
    SAME(blc2ForAwbNum);
    SAME(blc2ForAwbR);
    SAME(blc2ForAwbGr);
    SAME(blc2ForAwbGb);
    SAME(blc2ForAwbB);
    SAME(lscBypassEnable);
    SAME(uvDetectionEnable);
    SAME(xyDetectionEnable);
    SAME(yuvDetectionEnable);
    SAME(blkStatisticsEnable);
    SAME(downScaleMode);
    SAME(blkMeasureMode);
    SAME(mainWindowMode);
    SAME(mainWindow);
    SAME(limitRangeLumaValue);
    SAME(limitRangeNum);
    SAME(maxR);
    SAME(minR);
    SAME(maxG);
    SAME(minG);
    SAME(maxB);
    SAME(minB);
    SAME(maxY);
    SAME(minY);
    SAME(pseudoLuminanceWeight);
    SAME(rotationMat);
    SAME(rgb2RotationYuvMat);
    for (int k = 0; k < 7; ++k) {
        SCOPED_TRACE(k);
        SAME(extraWpRange[k].domain);
        SAME(extraWpRange[k].mode);
        SAME(extraWpRange[k].region);
        SAME(extraWpRange[k].lumaValue);
        SAME(extraWpRange[k].lumaValueNum);
        SAME(extraWpRange[k].weight);
    }
    SAME(wpDiffLumaWeightEnable);
    SAME(wpDiffWeiNoTh);
    SAME(wpDiffWeiLvValueTh);
    SAME(wpDiffwei_y);
    SAME(perfectBin);
    SAME(wpDiffWeightLvSetNum);
    // Walks the full square of level sets and ratio slots, whatever wpDiffWeightLvSetNum and
    // ratioNum say. The trace gives the level set j; the ratio index is not added.
    for (int j = 0; j < kAwbV32Table; ++j) {
        SCOPED_TRACE(j);
        SAME(wpDiffWeightLvSet[j].LvValue);
        SAME(wpDiffWeightLvSet[j].ratioNum);
        for (int r = 0; r < kAwbV32Table; ++r) {
            SAME(wpDiffWeightLvSet[j].ratio[r].ratioValue);
            SAME(wpDiffWeightLvSet[j].ratio[r].weight);
        }
    }
    SAME(wpDiffBlkWeiEnable);
    SAME(wpDiffBlkWeight);
    SAME(lightSourceNum);
    // Runs over the array size and not over lightSourceNum, so unused slots have to be equal as
    // well.
    for (int i = 0; i < kAwbV32LightSources; ++i) {
        SCOPED_TRACE(i);
        SAME(lightSource[i].name);
        SAME(lightSource[i].doorType);
        SAME(lightSource[i].standardGainValue);
        SAME(lightSource[i].u);
        SAME(lightSource[i].v);
        SAME(lightSource[i].normal);
        SAME(lightSource[i].big);
        SAME(lightSource[i].thcurve_u);
        SAME(lightSource[i].thcure_th);
        SAME(lightSource[i].lineVector);
        SAME(lightSource[i].disP1P2);
        SAME(lightSource[i].staWeight);
        SAME(lightSource[i].dayGainLvThSet);
        SAME(lightSource[i].defaultDayGainLow);
        SAME(lightSource[i].defaultDayGainHigh);
        SAME(lightSource[i].weightLumaValue);
        SAME(lightSource[i].weightLumaValueNum);
        SAME(lightSource[i].weight);
        SAME(lightSource[i].weightNum);
    }
    SAME(earlierAwbActMode);
    for (int k = 0; k < 4; ++k) {
        SAME(earlierAwbActXyRegion[k].normal);
        SAME(earlierAwbActXyRegion[k].big);
    }
    SAME(resolutionNum);
    SAME(resolutionName);
    SAME(wbGainDaylightClipEnable);
    SAME(outdoorCctMin);
    SAME(wbGainClipEnable);
    SAME(wbGainClipCct);
    SAME(wbGainClipCctNum);
    SAME(wbGainClipCriBoundUp);
    SAME(wbGainClipCriBoundUpNum);
    SAME(wbGainClipCriBoundLow);
    SAME(wbGainClipCriBoundLowNum);
    SAME(defaultNightGain);
    SAME(singleColorProcesEnable);
    SAME(colorBlockNum);
    for (int k = 0; k < 24; ++k) {
        SAME(colorBlock[k].index);
        SAME(colorBlock[k].meanC);
        SAME(colorBlock[k].meanH);
    }
    SAME(estimationLightNum);
    for (int k = 0; k < 7; ++k) {
        SAME(lsUsedForEstimation[k].name);
        SAME(lsUsedForEstimation[k].RGain);
        SAME(lsUsedForEstimation[k].BGain);
    }
    SAME(singleColorAlpha);
    SAME(lineRgBg);
    SAME(lineRgProjCCT);
}

void expectSame(const GicCalibData &a, const GicCalibData &b)
{
    SAME(ISO);
    SAME(min_busy_thre);
    SAME(min_grad_thr1);
    SAME(min_grad_thr2);
    SAME(k_grad1);
    SAME(k_grad2);
    SAME(gb_thre);
    SAME(maxCorV);
    SAME(maxCorVboth);
    SAME(dark_thre);
    SAME(dark_threHi);
    SAME(k_grad1_dark);
    SAME(k_grad2_dark);
    SAME(min_grad_thr_dark1);
    SAME(min_grad_thr_dark2);
    SAME(noiseCurve_0);
    SAME(noiseCurve_1);
    SAME(NoiseScale);
    SAME(NoiseBase);
    SAME(globalStrength);
    SAME(diff_clip);
}

void expectSame(const BayernrCalibData &a, const BayernrCalibData &b)
{
    SAME(iso);
    SAME(lumapoint);
    SAME(sigma);
}

// The V2 and V23 readers fill this same record, so one overload covers platforms 1 to 3. Platform
// 4 uses the V30 record below.
void expectSame(const BayertnrCalibData &a, const BayertnrCalibData &b)
{
    SAME(iso);
    SAME(lumapoint);
    SAME(sigma);
    SAME(lo_sigma);
    SAME(hi_sigma);
}

void expectSame(const BayertnrV30CalibData &a, const BayertnrV30CalibData &b)
{
    for (int l = 0; l < kCalibIsoCount; ++l) {
        SCOPED_TRACE(l);
        SAME(entries[l].iso);
        SAME(entries[l].tnr_luma2sigma_idx);
        SAME(entries[l].tnr_luma2sigma_val);
        SAME(entries[l].spnr_luma2sigma_idx);
        SAME(entries[l].spnr_curluma2sigma_val);
        SAME(entries[l].spnr_preluma2sigma_val);
    }
}

// One record type serves the V2, V3, V22 and V24 readers, so this check applies to each platform.
void expectSame(const YnrCalibData &a, const YnrCalibData &b)
{
    SAME(iso);
    SAME(ci);
    SAME(sigma_curve);
}

void expectSame(const DebayerCalibData &a, const DebayerCalibData &b)
{
    SAME(enable);
    SAME(filter1);
    SAME(filter2);
    SAME(gain_offset);
    SAME(iso);
    SAME(sharp_strength);
    SAME(hf_offset);
    SAME(offset);
    SAME(clip_en);
    SAME(filter_g_en);
    SAME(filter_c_en);
    SAME(thed0);
    SAME(thed1);
    SAME(dist_scale);
    SAME(cnr_strength);
    SAME(shift_num);
}

// The whole point array is compared, including what lies beyond pointCount.
void expectSame(const GammaCurveData &a, const GammaCurveData &b)
{
    SAME(pointCount);
    SAME(points);
}

// Every entry of the LSC lists, read one by one.
struct LscEntries
{
    QVector<LscTableEntry> tables;
    QVector<LscIlluminantEntry> illuminants;
    QVector<LscTableEntry> resolutions;
};

// Reads each list entry through its single-entry reader, because the list writers take vectors of
// such entries. The vectors keep the order of the document, so index i stands for the same entry
// before and after the round trip.
LscEntries readLscEntries(IQGroupFilter &doc, int platform)
{
    LscEntries e;
    // A missing list counts as zero entries, which leaves its vector empty. This is the normal
    // case for documents of the other families.
    auto count = [&](const char *list) {
        IQGroupArray *a = doc.GetGroupArray(QLatin1String(list));
        return a ? int(a->items.size()) : 0;
    };
    for (int i = 0; i < count("/lsc_v2/tbl/tableAll"); ++i) {
        // A fresh cleared record for each entry, so that a member the reader skips stays zero and
        // does not carry over from the entry before.
        auto t = cleared<LscTableEntry>();
        doc.ReadLscTableFromJsonIQ(QStringLiteral("/lsc_v2/tbl/tableAll/%1").arg(i), t.get());
        e.tables.append(*t);
    }
    for (int i = 0; i < count("/lsc_v2/alscCoef/illAll"); ++i) {
        auto t = cleared<LscIlluminantEntry>();
        doc.ReadLscIlluminantFromJsonIQ(QStringLiteral("/lsc_v2/alscCoef/illAll/%1").arg(i), t.get());
        e.illuminants.append(*t);
    }
    for (int i = 0; i < count("/lsc_v2/common/resolutionAll"); ++i) {
        auto t = cleared<LscTableEntry>();
        doc.ReadLscResolutionFromJsonIQ(QStringLiteral("/lsc_v2/common/resolutionAll/%1").arg(i), t.get(), platform);
        e.resolutions.append(*t);
    }
    return e;
}

// Everything one platform reads, in one bundle.
struct PlatformRecords
{
    // Every record is allocated and cleared, whichever family is under test. Records that a family
    // does not read then compare equal later without special cases. They live on the heap because
    // some are large, LscCalibData alone being over 600 KiB.
    std::unique_ptr<BlcCalibDataV21> blcV21 = cleared<BlcCalibDataV21>();
    std::unique_ptr<BlcCalibData> blc = cleared<BlcCalibData>();
    std::unique_ptr<LscCalibData> lsc = cleared<LscCalibData>();
    LscEntries lscEntries;
    std::unique_ptr<CcmCalibData> ccm = cleared<CcmCalibData>();
    std::unique_ptr<AwbCalibDataV21> awb21 = cleared<AwbCalibDataV21>();
    std::unique_ptr<AwbCalibDataV32> awb32 = cleared<AwbCalibDataV32>();
    std::unique_ptr<GicCalibData> gic = cleared<GicCalibData>();
    std::unique_ptr<GicTuningParams> gicTuning = cleared<GicTuningParams>();
    // The paired records are indexed like kModes: 0 is lcg and 1 is hcg.
    std::unique_ptr<BayernrCalibData> bayernr[2] = {cleared<BayernrCalibData>(), cleared<BayernrCalibData>()};
    std::unique_ptr<BayertnrCalibData> bayertnr[2] = {cleared<BayertnrCalibData>(), cleared<BayertnrCalibData>()};
    std::unique_ptr<BayertnrV30CalibData> v30[2] = {cleared<BayertnrV30CalibData>(), cleared<BayertnrV30CalibData>()};
    std::unique_ptr<YnrCalibData> ynr[2] = {cleared<YnrCalibData>(), cleared<YnrCalibData>()};
    std::unique_ptr<DebayerCalibData> debayer = cleared<DebayerCalibData>();
    std::unique_ptr<GammaCurveData> gamma = cleared<GammaCurveData>();
    float dpcc[13] = {};
};

const char *const kModes[2] = {"lcg", "hcg"};

// Module families, each checked on a document of its own subtrees.
enum Family { kBlcLsc, kCcm, kAwb, kNoise, kSimulator, kFamilies };
// This table and kFamilyRoots are indexed by Family, so their order must follow the enum. A new
// family goes before kFamilies and needs an entry in both tables, as well as its branches in
// readAll and writeAll.
const char *const kFamilyNames[kFamilies] = {"BlcLsc", "Ccm", "Awb", "Noise", "Simulator"};
// These are plain path prefixes, not whole names: "/wb_v" also takes in "/wb_v21/...". "/agic" is
// listed twice because the noise family reads it through ReadGicCalibFromJsonIQ and the simulator
// family through ReadGicFromJsonIQ.
const std::vector<std::vector<const char *>> kFamilyRoots = {
    {"/ablc", "/lsc_v2"},
    {"/ccm_calib"},
    {"/wb_v"},
    {"/bayer", "/ynr", "/agic"},
    {"/debayer", "/agamma", "/adpcc", "/agic"},
};

// Keeps a platform's rows in their order and drops those outside the family, which keeps each test
// document small.
CalibRows familyRows(int p, int family)
{
    CalibRows rows;
    // rfind with position 0 can match only at the start of the path, so it acts as a prefix test.
    for (const CalibRow &r : calibPlatformRows(p))
        for (const char *root : kFamilyRoots[size_t(family)])
            if (r.path.rfind(root, 0) == 0) {
                rows.push_back(r);
                // Stops at the first matching root, so a row that fits two prefixes is still added
                // once.
                break;
            }
    return rows;
}

// Fills just the records that belong to family f on platform p and leaves the rest as they were.
// The test calls it before the write and again after the reload, and the choice of reader depends
// only on p and f, so both passes take the same path.
void readAll(IQGroupFilter &doc, int p, int f, PlatformRecords &r)
{
    if (f == kBlcLsc) {
    if (p == 0)
        doc.ReadBlcChannelsFromJsonIQ(r.blcV21.get());
    else if (p == 1)
        doc.ReadBlcWithBlc1FromJsonIQ(r.blc.get());
    else
        doc.ReadBlcV32FromJsonIQ(r.blc.get());
    doc.ReadLscFromJsonIQ(r.lsc.get());
    r.lscEntries = readLscEntries(doc, p);
    }
    if (f == kCcm)
        p <= 1 ? doc.ReadCcmFromJsonIQ(r.ccm.get()) : doc.ReadCcmV2FromJsonIQ(r.ccm.get());
    // The sizes and the p != 2 flag are the same as in writeAll. They must be changed in both
    // places together, or the write would work from other arguments than the reads around it.
    if (f == kAwb) {
        if (p <= 1)
            doc.ReadAwbV21FromJsonIQ(r.awb21.get(), -1, -1);
        else
            doc.ReadAwbV32FromJsonIQ(r.awb32.get(), 640, 480, p != 2);
    }
    // The GIC readers are used on platforms 0 to 2 only; on 3 and 4 both GIC records stay cleared.
    if (p <= 2 && f == kNoise)
        doc.ReadGicCalibFromJsonIQ(*r.gic);
    if (p <= 2 && f == kSimulator)
        doc.ReadGicFromJsonIQ(r.gicTuning.get());
    // The family test is part of the loop condition, so for the other families the body never
    // runs.
    for (int m = 0; m < 2 && f == kNoise; ++m) {
        const QString mode = QLatin1String(kModes[m]);
        switch (p) {
        case 0:
            doc.ReadBayernrV2CalibFromJsonIQ(*r.bayernr[m], mode);
            doc.ReadYnrV2CalibFromJsonIQ(*r.ynr[m], mode);
            break;
        case 1:
            doc.ReadBayertnrV2CalibFromJsonIQ(*r.bayertnr[m], mode);
            doc.ReadYnrV3CalibFromJsonIQ(*r.ynr[m], mode);
            break;
        case 2:
        case 3:
            doc.ReadBayertnrV23CalibFromJsonIQ(*r.bayertnr[m], mode);
            doc.ReadYnrV22CalibFromJsonIQ(*r.ynr[m], mode);
            break;
        // Platform 4 is what reaches this branch, the only one that uses the V30 record.
        default:
            doc.ReadBayertnrV30CalibFromJsonIQ(*r.v30[m], mode);
            doc.ReadYnrV24CalibFromJsonIQ(*r.ynr[m], mode);
            break;
        }
    }
    if (f != kSimulator)
        return;
    // From platform 2 on the debayer values are defaults that do not come from the document, so
    // there the comparison shows only that the defaults are the same on each call.
    if (p <= 1)
        doc.ReadDebayerFromJsonIQ(r.debayer.get());
    else
        IQGroupFilter::SetDefaultDebayer(r.debayer.get());
    doc.ReadGammaFromJsonIQ(r.gamma.get(), p);
    doc.ReadDpccIsoFromJsonIQ(r.dpcc);
}

// The counterpart of readAll, with the same choice by platform and family. Nothing is written for
// the simulator family or for the black level records, so for those the round trip checks that
// saving and reloading alone keeps the values.
void writeAll(IQGroupFilter &doc, int p, int f, const PlatformRecords &r)
{
    if (f == kBlcLsc) {
    doc.WriteLscTablesToJsonIQ(r.lscEntries.tables);
    doc.WriteLscIlluminantsToJsonIQ(r.lscEntries.illuminants);
    // The resolution writer takes one entry as its model plus the list of names, so the names are
    // collected in list order.
    QStringList names;
    for (const LscTableEntry &e : r.lscEntries.resolutions)
        names << QString::fromUtf8(e.name);
    // first() needs a non-empty vector, so the rows of every platform must contain at least one
    // entry under resolutionAll.
    doc.WriteLscResolutionsToJsonIQ(QStringLiteral("/lsc_v2/common/resolutionAll"), r.lscEntries.resolutions.first(),
                                    names, p);
    }
    // The writers take vectors, so the used part of each fixed array is copied out by its count.
    // For other families the counts are zero and both vectors are empty.
    QVector<CcmMatrixEntry> matrices(r.ccm->matrices, r.ccm->matrices + r.ccm->matrixCount);
    QVector<CcmIlluminantEntry> illuminants(r.ccm->illuminants, r.ccm->illuminants + r.ccm->illuminantCount);
    if (f == kCcm && p <= 1) {
        doc.WriteCcmMatricesToJsonIQ(matrices);
        doc.WriteCcmIlluminantsToJsonIQ(illuminants, false);
    } else if (f == kCcm) {
        doc.WriteCcmV2MatricesToJsonIQ(matrices);
        doc.WriteCcmV2IlluminantsToJsonIQ(illuminants, false);
    }
    if (f == kAwb) {
        if (p <= 1)
            doc.WriteAwbV21ToJsonIQ(*r.awb21, -1, -1);
        else
            doc.WriteAwbV32ToJsonIQ(*r.awb32, 640, 480, p != 2);
    }
    // The limit on p matches the one in readAll; without it a cleared record would be written on
    // platforms 3 and 4.
    if (p <= 2 && f == kNoise)
        EXPECT_TRUE(doc.WriteGicCalibToJsonIQ(*r.gic));
    for (int m = 0; m < 2 && f == kNoise; ++m) {
        const QString mode = QLatin1String(kModes[m]);
        switch (p) {
        case 0:
            EXPECT_TRUE(doc.WriteBayernrV2CalibToJsonIQ(*r.bayernr[m], mode));
            EXPECT_TRUE(doc.WriteYnrV2CalibToJsonIQ(*r.ynr[m], mode));
            break;
        case 1:
            EXPECT_TRUE(doc.WriteBayertnrV2CalibToJsonIQ(*r.bayertnr[m], mode));
            // The record that was read through the V2 reader goes out through two writers, and the
            // later read goes through the V2 reader again.
            EXPECT_TRUE(doc.WriteBayer2dnrV2CalibToJsonIQ(*r.bayertnr[m], mode));
            EXPECT_TRUE(doc.WriteYnrV3CalibToJsonIQ(*r.ynr[m], mode));
            break;
        case 2:
        case 3:
            EXPECT_TRUE(doc.WriteBayertnrV23CalibToJsonIQ(*r.bayertnr[m], mode));
            // Platforms 2 and 3 share this branch, but the 2dnr writer is called for platform 2
            // only.
            if (p == 2)
                EXPECT_TRUE(doc.WriteBayer2dnrV23CalibToJsonIQ(*r.bayertnr[m], mode));
            EXPECT_TRUE(doc.WriteYnrV22CalibToJsonIQ(*r.ynr[m], mode));
            break;
        default:
            EXPECT_TRUE(doc.WriteBayertnrV30CalibToJsonIQ(*r.v30[m], mode));
            EXPECT_TRUE(doc.WriteYnrV24CalibToJsonIQ(*r.ynr[m], mode));
            break;
        }
    }
}

// The parameter is the pair of platform (0 to 4) and family, in that order.
class CalibFixedPoint : public ::testing::TestWithParam<std::tuple<int, int>>
{
};

} // namespace

// Both reads use the same code on either side of a write, a save and a reload, so a difference
// comes from a value that was written, stored or read back differently. The checks before the
// write are needed because two records of zeros would also be equal.
TEST_P(CalibFixedPoint, ReadWriteSaveReloadReadGivesTheSameRecords)
{
    const int p = std::get<0>(GetParam());
    const int f = std::get<1>(GetParam());
    CalibDocument d(familyRows(p, f));
    ASSERT_TRUE(d.loaded);
    PlatformRecords a;
    readAll(*d, p, f, a);
    // The readers reached the document (not a record of zeros).
    if (f == kBlcLsc)
        EXPECT_GT(a.lsc->tableCount, 0);
    if (f == kCcm)
        EXPECT_GT(a.ccm->matrixCount, 0u);
    if (f == kAwb)
        EXPECT_NE(p <= 1 ? int(a.awb21->lightSourceNum) : a.awb32->lightSourceNum, 0);
    if (f == kNoise) {
        // Index 12 is the last ISO level, so a value there shows that the reader got through the
        // whole list.
        EXPECT_NE(a.ynr[0]->iso[12], 0.0f);
        // The two modes must hold different curves. Otherwise a reader or writer that mixed up lcg
        // and hcg would still pass.
        EXPECT_NE(a.ynr[1]->sigma_curve[3][1], a.ynr[0]->sigma_curve[3][1]);
    }
    writeAll(*d, p, f, a);
    // Checked before saving, so that a tree damaged by a writer is reported here and not as a
    // difference after the reload.
    expectConsistent(*d);
    // From here on d stands for the reloaded document, which the second read uses. Going on after
    // a failed reload would make the comparison meaningless, hence the fatal assertion.
    ASSERT_TRUE(d.saveAndReload());
    PlatformRecords b;
    readAll(*d, p, f, b);

    // All records are compared for every family. Those the family did not read are cleared in both
    // bundles and match.
    expectSame(*a.blcV21, *b.blcV21);
    expectSame(*a.blc, *b.blc);
    // Counts are asserted before each loop, since the loops run to the count of a and index b with
    // it.
    ASSERT_EQ(a.lsc->tableCount, b.lsc->tableCount);
    for (int k = 0; k < a.lsc->tableCount; ++k)
        expectSame(a.lsc->tables[k], b.lsc->tables[k]);
    ASSERT_EQ(a.lscEntries.illuminants.size(), b.lscEntries.illuminants.size());
    for (int k = 0; k < a.lscEntries.illuminants.size(); ++k)
        expectSame(a.lscEntries.illuminants[k], b.lscEntries.illuminants[k]);
    ASSERT_EQ(a.lscEntries.resolutions.size(), b.lscEntries.resolutions.size());
    for (int k = 0; k < a.lscEntries.resolutions.size(); ++k)
        expectSame(a.lscEntries.resolutions[k], b.lscEntries.resolutions[k]);
    expectSame(*a.ccm, *b.ccm);
    expectSame(*a.awb21, *b.awb21);
    expectSame(*a.awb32, *b.awb32);
    expectSame(*a.gic, *b.gic);
    // The tuning record is compared in parts, with its calib member going through the GIC overload
    // above.
    EXPECT_EQ(a.gicTuning->enable, b.gicTuning->enable);
    EXPECT_EQ(a.gicTuning->gr_ration, b.gicTuning->gr_ration);
    expectSame(a.gicTuning->calib, b.gicTuning->calib);
    // Both modes share the same member names, so the trace adds lcg or hcg to a failure.
    for (int m = 0; m < 2; ++m) {
        SCOPED_TRACE(kModes[m]);
        expectSame(*a.bayernr[m], *b.bayernr[m]);
        expectSame(*a.bayertnr[m], *b.bayertnr[m]);
        expectSame(*a.v30[m], *b.v30[m]);
        expectSame(*a.ynr[m], *b.ynr[m]);
    }
    expectSame(*a.debayer, *b.debayer);
    expectSame(*a.gamma, *b.gamma);
    EXPECT_EQ(0, memcmp(a.dpcc, b.dpcc, sizeof a.dpcc));
}

// Five platforms times five families give 25 tests. kFamilies comes last in the enum and so serves
// as the upper end of the range, which takes in a new family by itself.
INSTANTIATE_TEST_SUITE_P(PlatformsAndFamilies, CalibFixedPoint,
                         ::testing::Combine(::testing::Values(0, 1, 2, 3, 4), ::testing::Range(0, int(kFamilies))),
                         [](const ::testing::TestParamInfo<std::tuple<int, int>> &info) {
                             // Builds names such as Platform2Awb. GoogleTest accepts only letters,
                             // digits and underscores here and needs each name to be unique, so
                             // family names must not contain spaces or dashes.
                             return "Platform" + std::to_string(std::get<0>(info.param)) +
                                    kFamilyNames[std::get<1>(info.param)];
                         });
