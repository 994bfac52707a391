// AWB calibration of the later generations ("/wb_v32").
#include "calib/awbtable_p.h"

#include <QDebug>

#include <algorithm>
#include <cstring>

using namespace iqcalib;

namespace {

// Moves the AWB calibration between the JSON document and a V32 record, one method for each
// direction. After the shared member table, each method handles the arrays whose length the
// document declares, the nested lists and the nodes that only some documents have. The reader
// stores the declared sizes as counts in the record, and the writer cuts those counts to capacity
// before using them. Optional nodes are tested in both directions, so the writer fills the form
// the document already uses. The block weights are 15 x 15 in the record whatever size the
// document keeps.
const AwbPaths kPaths("/wb_v32");
// Built from kPaths, so it must stay below it: objects in one source file are initialised in the
// order of their definitions.
const QString kEarlier = kPaths.autoPara("/earlierAwbAct");
const QString kEarlierRegions = kPaths.autoPara("/earlierAwbAct/xyRegion");

// Used for reading only; the writer passes the number to writeEnum with the node's path instead of
// this table.
const EnumText kEarlierMode[] = {{"CALIB_AWB_EARLACT_XYREG_AUTO", 0}, {"CALIB_AWB_EARLACT_XYREG_FIXED", 1}};

struct ChannelMember
{
    // A pointer to a whole array member, so the extent is part of the type and a member of another
    // length does not compile in the table.
    float (AwbCalibDataV32::*member)[14];
    const char *key;
};
// The four channels share the ISO axis, so one count, taken from the ISO array, applies to every
// row.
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
// Each limit is a curve over limitRange/lumaValue, unlike V21's single values, and is read with
// that axis's count.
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
    const IQObject *node = doc.GetObject(kPaths.autoPara("/wpDiffBlkWeight"));
    // The product of both dimensions is compared, so 5 x 5 gives 25 and 15 x 15 gives 225. A
    // missing node gives 0, which leads to the caller's flag.
    const int declared = node ? node->jsonAttr.size(0) * node->jsonAttr.size(1) : 0;
    if (declared != 25 && declared != 225)
        return blkWeight5x5;
    const bool is5x5 = declared == 25;
    // A disagreement is only logged; the document's size still wins, so that the array read or
    // written matches the node.
    if (is5x5 != blkWeight5x5)
        qDebug() << "wpDiffBlkWeight holds" << declared << "values; blkWeight5x5 is" << blkWeight5x5;
    return is5x5;
}

// Tells a node that is a single value from one that is a group with its own members; weightInculde
// occurs in both forms.
bool hasElement(const IQGroupFilter &doc, const QString &path) { return doc.GetElement(path) != nullptr; }

} // namespace

void IQGroupFilter::ReadAwbV32FromJsonIQ(AwbCalibDataV32 *d, int width, int height, bool blkWeight5x5)
{
    readAwbRows(*this, kPaths.prefix, kAwbMembers, *d);

    // The ISO array's declared size, limited to the record's capacity, becomes the length for the
    // axis and all four channels.
    const int blcCount = declaredCount(*this, kPaths.autoPara("/blc2ForAwb/offset/ISO"), kCalibIsoCount);
    d->blc2ForAwbNum = blcCount;
    ReadFloatArrayFromJsonIQ(kPaths.autoPara("/blc2ForAwb/offset/ISO"), d->blc2ForAwbIso, blcCount);
    for (const ChannelMember &c : kBlcChannels)
        ReadFloatArrayFromJsonIQ(kPaths.autoPara(c.key), d->*c.member, blcCount);

    // Two keys feed the same record member. When a document has both, lscBypass is read last and
    // decides.
    if (hasNode(*this, kPaths.autoPara("/lscBypassEnable")))
        readBoolMember(*this, kPaths.autoPara("/lscBypassEnable"), &d->lscBypassEnable);
    if (hasNode(*this, kPaths.autoPara("/lscBypass")))
        readBoolMember(*this, kPaths.autoPara("/lscBypass"), &d->lscBypassEnable);

    int window[4];
    // Unlike V21, the window and resolution name are set on every call, with no test of width and
    // height.
    scaledMainWindow(*this, kPaths.autoPara("/mainWindow/window"), width, height, window);
    for (int k = 0; k < 4; ++k)
        d->mainWindow[k] = float(window[k]);
    d->resolutionNum = 1;
    copyText(QStringLiteral("%1x%2").arg(width).arg(height), d->resolutionName);

    // The luma axis sets the length for the eight limit curves, so they stay aligned with it entry
    // by entry.
    const int limits = declaredCount(*this, kPaths.autoPara("/limitRange/lumaValue"), kAwbV32Table);
    d->limitRangeNum = limits;
    ReadFloatArrayFromJsonIQ(kPaths.autoPara("/limitRange/lumaValue"), d->limitRangeLumaValue, limits);
    for (const TableMember &l : kLimits)
        ReadFloatArrayFromJsonIQ(kPaths.autoPara(l.key), d->*l.member, limits);

    // The hook runs after the table rows of each item and handles the weight, which is either one
    // value or a curve over luma. The key's spelling, weightInculde, is part of the path and must
    // stay the same in reader and writer.
    readAwbExtraRanges(*this, kPaths, *d, [&](const QString &item, int k) {
        AwbExtraWpRangeV32 &r = d->extraWpRange[k];
        // The single value goes to weight[0] and leaves lumaValueNum alone; the writer takes it
        // from the same place.
        if (hasElement(*this, item + QLatin1String("/weightInculde")))
            ReadFloatValueFromJsonIQ(item + QLatin1String("/weightInculde"), &r.weight[0]);
        const QString luma = item + QLatin1String("/weightInculde/lumaValue");
        if (hasNode(*this, luma)) {
            // One count covers both arrays, so each weight has its luma value.
            r.lumaValueNum = declaredCount(*this, luma, kAwbV32Table);
            ReadFloatArrayFromJsonIQ(luma, r.lumaValue, r.lumaValueNum);
            ReadFloatArrayFromJsonIQ(item + QLatin1String("/weightInculde/weight"), r.weight, r.lumaValueNum);
        }
    });

    const int sets = std::min(itemCount(*this, kPaths.weightSets), kAwbV32Table);
    // The step count of set 0 is applied to every set, and the writer relies on the same rule.
    // Both counts are limited to the record's table size.
    const int steps = std::min(itemCount(*this, kPaths.weightSet(0, "/ratioSet")), kAwbV32Table);
    d->wpDiffWeightLvSetNum = sets;
    for (int j = 0; j < sets; ++j) {
        AwbWeightLvSetV32 &set = d->wpDiffWeightLvSet[j];
        ReadFloatValueFromJsonIQ(kPaths.weightSet(j, "/LvValue"), &set.LvValue);
        set.ratioNum = steps;
        for (int r = 0; r < steps; ++r) {
            ReadFloatValueFromJsonIQ(kPaths.weightRatio(j, r, "/ratioValue"), &set.ratio[r].ratioValue);
            ReadFloatArrayFromJsonIQ(kPaths.weightRatio(j, r, "/weight"), set.ratio[r].weight, 9);
        }
    }

    // The record always holds 15 x 15 weights, so a 5 x 5 table is expanded, each value filling a
    // 3 x 3 block. Cell row 4, column 7 (index 67) takes small[1 * 5 + 2], which is small[7].
    if (blockWeightsAre5x5(*this, blkWeight5x5)) {
        uint16_t small[25];
        const int n = ReadUIntArrayFromJsonIQ(kPaths.autoPara("/wpDiffBlkWeight"), small, 25);
        // A short or failed read leaves small partly unset, so the record is changed only when all
        // 25 values arrived.
        if (n == 25)
            for (int row = 0; row < 15; ++row)
                for (int column = 0; column < 15; ++column)
                    d->wpDiffBlkWeight[row * 15 + column] = small[(row / 3) * 5 + column / 3];
    } else {
        ReadUIntArrayFromJsonIQ(kPaths.autoPara("/wpDiffBlkWeight"), d->wpDiffBlkWeight, 225);
    }

    readAwbList(*this, kPaths.prefix, kAwbLights, *d, [&](const QString &item, int i) {
        AwbLightSourceV32 &l = d->lightSource[i];
        const QString luma = item + QLatin1String("/weight/lumaValue");
        // Only documents with a weight curve fill these members; otherwise the record's values
        // stay.
        if (hasNode(*this, luma)) {
            const int n = declaredCount(*this, luma, kAwbV32Table);
            // Both counts get the length of the luma axis; the writer later uses
            // weightLumaValueNum for both arrays.
            l.weightLumaValueNum = n;
            l.weightNum = n;
            ReadFloatArrayFromJsonIQ(luma, l.weightLumaValue, n);
            ReadFloatArrayFromJsonIQ(item + QLatin1String("/weight/weight"), l.weight, n);
        }
    });

    readAwbList(*this, kPaths.prefix, kAwbColorBlocks, *d);
    readAwbList(*this, kPaths.prefix, kAwbEstimation, *d);

    // The cct axis sets the length for both bound curves, and its count is stored three times
    // because the record keeps one for each array.
    const int clip = declaredCount(*this, kPaths.extPara("/wbGainClip/cct"), kAwbV32Table);
    d->wbGainClipCctNum = clip;
    d->wbGainClipCriBoundUpNum = clip;
    d->wbGainClipCriBoundLowNum = clip;
    ReadFloatArrayFromJsonIQ(kPaths.extPara("/wbGainClip/cct"), d->wbGainClipCct, clip);
    ReadFloatArrayFromJsonIQ(kPaths.extPara("/wbGainClip/cri_bound_up"), d->wbGainClipCriBoundUp, clip);
    ReadFloatArrayFromJsonIQ(kPaths.extPara("/wbGainClip/cri_bound_low"), d->wbGainClipCriBoundLow, clip);

    // The whole group is optional; without it, mode and regions in the record are not touched.
    if (hasNode(*this, kEarlier)) {
        readEnum(*this, kEarlier + QLatin1String("/mode"), kEarlierMode, -1, &d->earlierAwbActMode);
        // The record keeps no region count. With fewer than four in the document, the later
        // entries keep what they held, and the writer still stores four.
        const int regions = std::min(itemCount(*this, kEarlierRegions), 4);
        for (int k = 0; k < regions; ++k) {
            ReadIntArrayFromJsonIQ(itemPath(kEarlierRegions, k, "/normal"), d->earlierAwbActXyRegion[k].normal, 4);
            ReadIntArrayFromJsonIQ(itemPath(kEarlierRegions, k, "/big"), d->earlierAwbActXyRegion[k].big, 4);
        }
    }
}

void IQGroupFilter::WriteAwbV32ToJsonIQ(const AwbCalibDataV32 &d, int, int, bool blkWeight5x5)
{
    writeAwbRows(*this, kPaths.prefix, kPaths.prefix, kAwbMembers, d);

    // A negative count is passed on rather than raised to 0, which makes the typed writer leave
    // the arrays alone.
    const int blcCount = arrayCount(d.blc2ForAwbNum, kCalibIsoCount);
    WriteFloatArrayToJsonIQ(kPaths.autoPara("/blc2ForAwb/offset/ISO"), d.blc2ForAwbIso, blcCount);
    for (const ChannelMember &c : kBlcChannels)
        WriteFloatArrayToJsonIQ(kPaths.autoPara(c.key), d.*c.member, blcCount);

    // Only the keys the document already has are written, so neither is added; when both exist
    // they receive the same value.
    for (const char *bypass : {"/lscBypassEnable", "/lscBypass"})
        if (hasNode(*this, kPaths.autoPara(bypass)))
            WriteBoolValueToJsonIQ(kPaths.autoPara(bypass), &d.lscBypassEnable);

    writeWholeImageWindow(*this, kPaths.prefix);

    IQGroupArray *extra = GetGroupArray(kPaths.extraRanges);
    // The list is cut to item 0 and grown from it, so all seven items have the same form of
    // weightInculde when the hook tests it below.
    shrinkList(extra, 1, 1);
    growList(extra, 7, false);
    writeAwbExtraRanges(*this, kPaths, d, [&](const QString &item, int k) {
        const AwbExtraWpRangeV32 &r = d.extraWpRange[k];
        if (hasElement(*this, item + QLatin1String("/weightInculde")))
            WriteFloatValueToJsonIQ(item + QLatin1String("/weightInculde"), &r.weight[0]);
        // The curve is written only where its axis node exists, with one count for both arrays so
        // that they keep equal lengths.
        if (hasNode(*this, item + QLatin1String("/weightInculde/lumaValue"))) {
            const int n = arrayCount(r.lumaValueNum, kAwbV32Table);
            WriteFloatArrayToJsonIQ(item + QLatin1String("/weightInculde/lumaValue"), r.lumaValue, n);
            WriteFloatArrayToJsonIQ(item + QLatin1String("/weightInculde/weight"), r.weight, n);
        }
    });

    // Set 0's count sizes the ratio list of every set, matching the reader, which gives all sets
    // the same number of steps.
    const int steps = listCount(d.wpDiffWeightLvSet[0].ratioNum, kAwbV32Table);
    const int sets = listCount(d.wpDiffWeightLvSetNum, kAwbV32Table);
    rewriteList(*this, kPaths.weightSets, sets, [&](const QString &item, int j) {
        const AwbWeightLvSetV32 &set = d.wpDiffWeightLvSet[j];
        WriteFloatValueToJsonIQ(item + QLatin1String("/LvValue"), &set.LvValue);
        const QString ratioSet = item + QLatin1String("/ratioSet");
        IQGroupArray *ratios = GetGroupArray(ratioSet);
        // The ratio list must reach its final size before the loop addresses its steps by index.
        shrinkList(ratios, 1, 1);
        growList(ratios, steps, false);
        for (int r = 0; r < steps; ++r) {
            WriteFloatValueToJsonIQ(itemPath(ratioSet, r, "/ratioValue"), &set.ratio[r].ratioValue);
            WriteFloatArrayToJsonIQ(itemPath(ratioSet, r, "/weight"), set.ratio[r].weight, 9);
        }
        return true;
    });

    if (blockWeightsAre5x5(*this, blkWeight5x5)) {
        uint16_t small[25];
        for (int r = 0; r < 5; ++r)
            for (int c = 0; c < 5; ++c)
                small[r * 5 + c] = d.wpDiffBlkWeight[(3 * r) * 15 + 3 * c];
        WriteUIntArrayToJsonIQ(kPaths.autoPara("/wpDiffBlkWeight"), small, 25);
    } else {
        WriteUIntArrayToJsonIQ(kPaths.autoPara("/wpDiffBlkWeight"), d.wpDiffBlkWeight, 225);
    }

    // The first-frame light source lives in the V21 module only.
    writeAwbLights(*this, kPaths.prefix, d, [&](const QString &item, int i) {
        const AwbLightSourceV32 &l = d.lightSource[i];
        if (hasNode(*this, item + QLatin1String("/weight/lumaValue"))) {
            // weightNum is not consulted here; the luma axis count governs both arrays.
            const int n = arrayCount(l.weightLumaValueNum, kAwbV32Table);
            WriteFloatArrayToJsonIQ(item + QLatin1String("/weight/lumaValue"), l.weightLumaValue, n);
            WriteFloatArrayToJsonIQ(item + QLatin1String("/weight/weight"), l.weight, n);
        }
    });

    writeAwbList(*this, kPaths.prefix, kAwbColorBlocks, d);
    writeAwbList(*this, kPaths.prefix, kAwbEstimation, d);

    // Each array is written with its own count. After a read the three are equal, but code that
    // changes one length in the record must change the others as well.
    WriteFloatArrayToJsonIQ(kPaths.extPara("/wbGainClip/cct"), d.wbGainClipCct,
                            arrayCount(d.wbGainClipCctNum, kAwbV32Table));
    WriteFloatArrayToJsonIQ(kPaths.extPara("/wbGainClip/cri_bound_up"), d.wbGainClipCriBoundUp,
                            arrayCount(d.wbGainClipCriBoundUpNum, kAwbV32Table));
    WriteFloatArrayToJsonIQ(kPaths.extPara("/wbGainClip/cri_bound_low"), d.wbGainClipCriBoundLow,
                            arrayCount(d.wbGainClipCriBoundLowNum, kAwbV32Table));

    // A document without this group does not gain one, and the record's mode and regions are then
    // not stored.
    if (hasNode(*this, kEarlier)) {
        writeEnum(*this, kEarlier + QLatin1String("/mode"), kEarlier + QLatin1String("/mode"), d.earlierAwbActMode);
        IQGroupArray *regions = GetGroupArray(kEarlierRegions);
        shrinkList(regions, 1, 1);
        // Four items must exist before the loop, which writes every region of the record
        // regardless of how many were read.
        growList(regions, 4, false);
        for (int k = 0; k < 4; ++k) {
            WriteIntArrayToJsonIQ(itemPath(kEarlierRegions, k, "/normal"), d.earlierAwbActXyRegion[k].normal, 4);
            WriteIntArrayToJsonIQ(itemPath(kEarlierRegions, k, "/big"), d.earlierAwbActXyRegion[k].big, 4);
        }
    }
}
