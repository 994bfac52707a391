// AWB calibration of the first generation ("/wb_v21").
#include "calib/awbtable_p.h"

#include <QDebug>

#include <algorithm>
#include <cstring>

using namespace iqcalib;

namespace {

// Moves the AWB calibration between the JSON document and a V21 record, one method for each
// direction. Both run the shared member table first, then deal with what a row cannot express: the
// detection light names, the window, the two luma weight sets and the gain clip bounds. Lights,
// colour blocks and estimation entries go through the shared list helpers. Reader and writer must
// agree on where a weight set lives in the record, so both ask weightEntry, which needs the two
// LvValue entries to be in the record already.
const AwbPaths kPaths("/wb_v21");

// The limits V21 keeps as single values (the first of each array).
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

// wpDiffWeight entry 0 holds the set of the higher brightness.
int weightEntry(const float *lvValue, int set)
{
    // With LvValue 256 and 8192, document set 0 maps to entry 1 and set 1 to entry 0; equal values
    // keep the document order. The mapping is its own inverse, so the same call serves reading and
    // writing.
    const bool swapped = lvValue[1] > lvValue[0];
    return swapped ? 1 - set : set;
}

// Fallback for a document whose weight sets do not have the expected shape. It leaves LvValue
// alone, so the caller decides whether those values stay or are replaced too.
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
    readAwbRows(*this, kPaths.prefix, kAwbMembers, *d);

    QStringList names;
    // At most 32 names are read, then cut to the record's capacity. If the read fails, the names
    // and count already in the record stay.
    if (ReadStringListFromJsonIQ(kPaths.autoPara("/lsUsedForYuvDet"), names, 32)) {
        d->lsUsedForYuvDetNum = std::min(int(names.size()), kAwbV21LightSources);
        for (int k = 0; k < d->lsUsedForYuvDetNum; ++k)
            copyText(names.at(k), d->lsUsedForYuvDet[k]);
    }

    // Without a positive image size the window, resolution count and resolution name keep their
    // earlier values.
    if (width > 0 && height > 0) {
        int window[4];
        scaledMainWindow(*this, kPaths.autoPara("/mainWindow/window"), width, height, window);
        for (int k = 0; k < 4; ++k)
            d->mainWindow[0][k] = uint16_t(window[k]);
        d->resolutionNum = 1;
        copyText(QStringLiteral("%1x%2").arg(width).arg(height), d->resolutionName[0]);
    }

    for (const LimitMember &l : kLimits) {
        uint16_t scratch[32];
        // The document may hold a whole array here, but only its first value is kept. The test
        // matters because scratch is uninitialised: when nothing was read, the record's limit
        // stays as it was.
        if (ReadUIntArrayFromJsonIQ(kPaths.autoPara(l.key), scratch, 32) > 0)
            d->*l.member = scratch[0];
    }

    readAwbList(*this, kPaths.prefix, kAwbLights, *d);

    readAwbExtraRanges(*this, kPaths, *d);

    // The record has room for exactly this shape, two sets of three steps; another number of sets
    // selects the defaults below.
    if (itemCount(*this, kPaths.weightSets) == 2) {
        ReadFloatValueFromJsonIQ(kPaths.weightSet(0, "/LvValue"), &d->wpDiffWeightLvValue[0]);
        ReadFloatValueFromJsonIQ(kPaths.weightSet(1, "/LvValue"), &d->wpDiffWeightLvValue[1]);
        if (itemCount(*this, kPaths.weightSet(0, "/ratioSet")) == 3) {
            // The ratio values come from set 0 alone and serve both sets; the writer puts the same
            // three into each set.
            for (int r = 0; r < 3; ++r)
                ReadFloatValueFromJsonIQ(kPaths.weightRatio(0, r, "/ratioValue"), &d->wpDiffWeightRatioValue[r]);
            for (int set = 0; set < 2; ++set)
                for (int r = 0; r < 3; ++r)
                    ReadFloatArrayFromJsonIQ(kPaths.weightRatio(set, r, "/weight"),
                                             d->wpDiffWeight[weightEntry(d->wpDiffWeightLvValue, set)][r], 9);
        } else {
            // The LvValue pair just read is kept here; only ratios and weights fall back.
            defaultWeights(d);
        }
    } else {
        d->wpDiffWeightLvValue[0] = 256.0f;
        d->wpDiffWeightLvValue[1] = 8192.0f;
        defaultWeights(d);
    }

    readAwbList(*this, kPaths.prefix, kAwbColorBlocks, *d);
    readAwbList(*this, kPaths.prefix, kAwbEstimation, *d);

    ReadFloatArrayFromJsonIQ(kPaths.extPara("/wbGainClip/cct"), d->wbGainClipCct, 7);
    ReadFloatArrayFromJsonIQ(kPaths.extPara("/wbGainClip/cri_bound_up"), d->wbGainClipCriBoundUp, 7);
    // The count comes from the lower bound array only, and the writer uses it for all three
    // arrays.
    d->wbGainClipNum =
        ReadFloatArrayFromJsonIQ(kPaths.extPara("/wbGainClip/cri_bound_low"), d->wbGainClipCriBoundLow, 7);
}

void IQGroupFilter::WriteAwbV21ToJsonIQ(const AwbCalibDataV21 &d, int, int)
{
    writeAwbRows(*this, kPaths.prefix, kPaths.prefix, kAwbMembers, d);

    const int yuvNames = clampCount(d.lsUsedForYuvDetNum, kAwbV21LightSources);
    // Built from the clamped count, so a bad count in the record cannot index past the name array.
    QStringList names;
    for (int k = 0; k < yuvNames; ++k)
        names << recordText(d.lsUsedForYuvDet[k]);
    WriteStringListToJsonIQ(kPaths.autoPara("/lsUsedForYuvDet"), names, yuvNames);
    if (d.lsUsedForYuvDetNum < 1)
        qDebug() << "Error: AWB lsUsedForYuvDetNum <= 0!";

    writeWholeImageWindow(*this, kPaths.prefix);
    writeAwbLights(*this, kPaths.prefix, d);

    // writeAwbExtraRanges addresses seven items and leaves the sizing to its caller, so the list
    // has to grow first.
    growList(GetGroupArray(kPaths.extraRanges), 7, false);
    writeAwbExtraRanges(*this, kPaths, d);

    // The outer list is resized before the inner ones, because growing it copies item 0 together
    // with its ratioSet. Only then do the indexed paths below exist for both sets and all three
    // steps.
    resetList(*this, kPaths.weightSets, 2);
    for (int set = 0; set < 2; ++set)
        resetList(*this, kPaths.weightSet(set, "/ratioSet"), 3);
    WriteFloatValueToJsonIQ(kPaths.weightSet(0, "/LvValue"), &d.wpDiffWeightLvValue[0]);
    WriteFloatValueToJsonIQ(kPaths.weightSet(1, "/LvValue"), &d.wpDiffWeightLvValue[1]);
    for (int set = 0; set < 2; ++set) {
        for (int r = 0; r < 3; ++r) {
            WriteFloatValueToJsonIQ(kPaths.weightRatio(set, r, "/ratioValue"), &d.wpDiffWeightRatioValue[r]);
            // LvValue is written in record order while the weights go through weightEntry; for 256
            // and 8192, set 0 therefore gets entry 1.
            WriteFloatArrayToJsonIQ(kPaths.weightRatio(set, r, "/weight"),
                                    d.wpDiffWeight[weightEntry(d.wpDiffWeightLvValue, set)][r], 9);
        }
    }

    writeAwbList(*this, kPaths.prefix, kAwbColorBlocks, d);
    writeAwbList(*this, kPaths.prefix, kAwbEstimation, d);

    // A negative count (the bounds were missing when read) writes nothing.
    const int clip = std::min(d.wbGainClipNum, 7);
    WriteFloatArrayToJsonIQ(kPaths.extPara("/wbGainClip/cct"), d.wbGainClipCct, clip);
    WriteFloatArrayToJsonIQ(kPaths.extPara("/wbGainClip/cri_bound_up"), d.wbGainClipCriBoundUp, clip);
    WriteFloatArrayToJsonIQ(kPaths.extPara("/wbGainClip/cri_bound_low"), d.wbGainClipCriBoundLow, clip);
}
