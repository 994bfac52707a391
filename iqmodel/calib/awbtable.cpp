// The AWB member table shared by the V21 and V32 readers and writers.
#include "calib/awbtable_p.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace iqcalib {

// autoPara reads prefix, so the class has to declare prefix before extraRanges and weightSets:
// members are initialised in declaration order, not in the order written here.
AwbPaths::AwbPaths(const char *versionPrefix)
    : prefix(QLatin1String(versionPrefix)), extraRanges(autoPara("/extraWpRange")),
      weightSets(autoPara("/wpDiffLumaWeight/wpDiffWeightLvSet"))
{
}

// The member must bring its own leading slash: with the prefix "/wb_v21", "/lightSources" becomes
// "/wb_v21/autoPara/lightSources".
QString AwbPaths::autoPara(const char *member) const
{
    return prefix + QLatin1String("/autoPara") + QLatin1String(member);
}

QString AwbPaths::extPara(const char *member) const
{
    return prefix + QLatin1String("/autoExtPara") + QLatin1String(member);
}

QString AwbPaths::weightSet(int set, const char *member) const { return itemPath(weightSets, set, member); }

// Descends through two lists: first the chosen set, then the chosen step of that set's ratioSet.
QString AwbPaths::weightRatio(int set, int step, const char *member) const
{
    return itemPath(weightSet(set, "/ratioSet"), step, member);
}

// With a window value of 0.5 and a height of 1082 the product is 541; adding 0.5 and truncating
// keeps 541, and the last step lowers it to 540. An odd result therefore moves down by one, not
// up.
void scaledMainWindow(IQGroupFilter &doc, const QString &path, int width, int height, int out[4])
{
    float window[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    doc.ReadFloatArrayFromJsonIQ(path, window, 4);
    for (int k = 0; k < 4; ++k) {
        // Entries 0 and 2 are horizontal and scale with the width, 1 and 3 are vertical and scale
        // with the height.
        const int scale = (k % 2 == 0) ? width : height;
        // The cast truncates, so adding one half first gives rounding to nearest for values that
        // are not negative.
        const int v = int(window[k] * float(scale) + 0.5f);
        out[k] = (v / 2) * 2;
    }
}

// The preference list is the outer loop, so its order decides and not the order of names: for "A",
// "d65" the result is "D65". A match is returned in the spelling of the table, not in that of the
// document.
QString firstFrameLight(const QStringList &names)
{
    static const char *const kPreferred[] = {"D50", "D65", "TL84", "A", "CWF", "D75"};
    for (const char *preferred : kPreferred)
        for (const QString &name : names)
            if (name.compare(QLatin1String(preferred), Qt::CaseInsensitive) == 0)
                return QLatin1String(preferred);
    // Here the name keeps the spelling it has in the list.
    return names.isEmpty() ? QString() : names.first();
}

// writeLights calls this after its list is written, with the names in list order, so the fallback
// to the first name means light source 0.
void writeFirstFrameLight(IQGroupFilter &doc, const QStringList &names)
{
    if (names.isEmpty())
        return; // no light source: nothing to choose from
    doc.WriteStringValueToJsonIQ(QStringLiteral("/wb_v21/autoExtPara/lightSourceForFirstFrame"),
                                 firstFrameLight(names));
}

// The value is read into a local copy, and the member changes only if the read reports success.
void readBoolMember(IQGroupFilter &doc, const QString &path, bool *member)
{
    bool v = *member;
    if (doc.ReadBoolValueFromJsonIQ(path, &v))
        *member = v;
}

namespace {

// ---------------------------------------------------------------- slots

template <typename T>
bool readValue(IQGroupFilter &doc, const QString &path, void *member, int)
{
    // The cast relies on T being the type of the object behind member. slot() guarantees that by
    // taking the function and the pointer from the same argument. The unnamed int gives single
    // values the same signature as arrays, so one slot type serves both. For bool the result is
    // true even if the key could not be read.
    T *value = static_cast<T *>(member);
    if constexpr (std::is_same_v<T, bool>) {
        readBoolMember(doc, path, value);
        return true;
    } else if constexpr (std::is_same_v<T, float>) {
        return doc.ReadFloatValueFromJsonIQ(path, value);
    } else {
        // Integers with enum texts and list counters do not come this way; the engine handles them
        // through store and load.
        return doc.ReadUIntValueFromJsonIQ(path, value);
    }
}

// Mirrors readValue, with the branch chosen at compile time from the member type. The writers take
// the address of the value, not the value.
template <typename T>
bool writeValue(IQGroupFilter &doc, const QString &path, const void *member, int)
{
    const T *value = static_cast<const T *>(member);
    if constexpr (std::is_same_v<T, bool>)
        return doc.WriteBoolValueToJsonIQ(path, value);
    else if constexpr (std::is_same_v<T, float>)
        return doc.WriteFloatValueToJsonIQ(path, value);
    else
        return doc.WriteUIntValueToJsonIQ(path, value);
}

// The order of the tests matters. char may be a signed type, and std::is_signed is true for float
// as well, so both have to be sorted out before the signed test or they would go to the integer
// reader. The numeric readers return an int, and a negative one is turned into false here.
template <typename T>
bool readArray(IQGroupFilter &doc, const QString &path, void *member, int count)
{
    T *values = static_cast<T *>(member);
    if constexpr (std::is_same_v<T, char>)
        return doc.ReadStringValueFromJsonIQ(path, values, count);
    else if constexpr (std::is_same_v<T, float>)
        return doc.ReadFloatArrayFromJsonIQ(path, values, count) >= 0;
    else if constexpr (std::is_signed_v<T>)
        return doc.ReadIntArrayFromJsonIQ(path, values, count) >= 0;
    else
        return doc.ReadUIntArrayFromJsonIQ(path, values, count) >= 0;
}

// Tests the types in the same order as readArray, for the same reason. For char, count is the size
// of the text buffer, passed on to recordText, and not a number of separate values.
template <typename T>
bool writeArray(IQGroupFilter &doc, const QString &path, const void *member, int count)
{
    const T *values = static_cast<const T *>(member);
    if constexpr (std::is_same_v<T, char>)
        return doc.WriteStringValueToJsonIQ(path, recordText(values, count));
    else if constexpr (std::is_same_v<T, float>)
        return doc.WriteFloatArrayToJsonIQ(path, values, count);
    else if constexpr (std::is_signed_v<T>)
        return doc.WriteIntArrayToJsonIQ(path, values, count);
    else
        return doc.WriteUIntArrayToJsonIQ(path, values, count);
}

// The conversion to T narrows silently: 300 stored in a uint8_t becomes 44. readList limits a
// count to the list capacity before it comes here, so counts of at most 24 fit each counter type
// in use.
template <typename T>
void storeInt(void *member, int value)
{
    *static_cast<T *>(member) = T(value);
}

// Widens an integer member to int, so that the engine can treat counters and enum members of
// different sizes alike.
template <typename T>
int loadInt(const void *member)
{
    return int(*static_cast<const T *>(member));
}

// A single value: bool, float or an unsigned integer (also an enum or a count).
template <typename T>
AwbSlot slot(T &member)
{
    // The slot holds a pointer into the record and owns nothing, so it must not outlive the
    // record. The engine makes a new one for each row and item.
    AwbSlot s;
    s.read = readValue<T>;
    s.write = writeValue<T>;
    s.member = &member;
    // Only integers get store and load. A row with enum texts or a list counter therefore has to
    // name an integer member, because the engine calls these two without looking at the type.
    if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
        s.store = storeInt<T>;
        s.load = loadInt<T>;
    }
    return s;
}

// An array (a text for char), of its whole size or of the first count values.
template <typename T, int N>
AwbSlot slot(T (&member)[N], int count = N)
{
    // N is deduced from the member, so resizing an array in the record also changes how many
    // values are read and written. For a two-dimensional member the accessor picks one row first:
    // lightSourceName[i] gives a text of 20 characters. A smaller count limits reading and writing
    // alike.
    AwbSlot s;
    s.read = readArray<T>;
    s.write = writeArray<T>;
    s.member = member;
    s.count = count;
    return s;
}

// V21's UV region: four vertices read, the fifth closes the polygon.
AwbSlot closedRing(float (&ring)[5])
{
    // Only the reader is replaced below; the writer stays the plain array writer, and with a count
    // of 4 it leaves out the closing value.
    AwbSlot s = slot(ring, 4);
    s.read = [](IQGroupFilter &doc, const QString &path, void *member, int count) {
        float *v = static_cast<float *>(member);
        const bool ok = doc.ReadFloatArrayFromJsonIQ(path, v, count) >= 0;
        // This runs whether or not the read succeeded, so the ring is closed in either case.
        // Vertices 1, 2, 3, 4 give a fifth value of 1.
        v[4] = v[0];
        return ok;
    };
    return s;
}

// V21's XY region: "normal" read over zeros is also the small region; a
// missing "big" stays "normal".
template <bool Big>
AwbSlot xyRegion(AwbXyRegion &region)
{
    // The slot points to the whole region rather than to one array, since reading normal sets two
    // members and reading big needs another one. Big is a template argument, so the lambdas need
    // no captures.
    AwbSlot s;
    s.member = &region;
    s.read = [](IQGroupFilter &doc, const QString &path, void *member, int) {
        AwbXyRegion &r = *static_cast<AwbXyRegion *>(member);
        // Reading starts from this local array and not from the member, so an old value in the
        // record does not survive: normal is replaced even if its key is missing.
        float xy[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        if (Big)
            memcpy(xy, r.normal, sizeof xy);
        const bool ok = doc.ReadFloatArrayFromJsonIQ(path, xy, 4) >= 0;
        memcpy(Big ? r.big : r.normal, xy, sizeof xy);
        if (!Big)
            memcpy(r.small, xy, sizeof xy);
        return ok;
    };
    // small has no key of its own and is not written; the next read derives it from normal again.
    s.write = [](IQGroupFilter &doc, const QString &path, const void *member, int) {
        const AwbXyRegion &r = *static_cast<const AwbXyRegion *>(member);
        return doc.WriteFloatArrayToJsonIQ(path, Big ? r.big : r.normal, 4);
    };
    return s;
}

// ---------------------------------------------------------------- tables

using V21 = AwbCalibDataV21;
using V32 = AwbCalibDataV32;

// A row whose member has the same name and place in both records.
template <typename Access>
AwbRow both(const char *key, Access access, unsigned rule = kAwbPlain)
{
    // The same generic lambda is converted once for each record type, so its body has to compile
    // for both. The member types may differ: downScaleMode is a uint8_t in V21 and an int32_t in
    // V32, and each conversion picks the slot for its own type.
    return {key, access, access, {}, {}, rule};
}

// Like both(), but each generation brings its own texts, because the two accept different sets of
// them for the same key.
template <typename Access>
AwbRow bothEnum(const char *key, Access access, AwbEnumTexts v21, AwbEnumTexts v32)
{
    return {key, access, access, v21, v32, kAwbPlain};
}

// Each entry pairs a document text with the number kept in the record. The row that uses a table
// also gives a value for other texts as the last argument of enumTexts; for this table it is 0.
const EnumText kDownScaleV21[] = {{"CALIB_AWB_DS_8X8", 1}};
const EnumText kDownScaleV32[] = {{"CALIB_AWB_DS_4X4", 0}, {"CALIB_AWB_DS_16X8", 2}};
const EnumText kBlkMeasureV21[] = {{"CALIB_AWB_BLK_STAT_MODE_ALL_V201", 0}};
// V21 has ALL_V201 where V32 has AL_V201. These strings are document content and not identifiers,
// so making them alike would change which documents are understood.
const EnumText kBlkMeasureV32[] = {{"CALIB_AWB_BLK_STAT_MODE_AL_V201", 0}, {"CALIB_AWB_BLK_STAT_MODE_WP_V201", 1}};
const EnumText kFrameChooseModeV21[] = {{"CALIB_AWB_HDR_FRAME_CHOOSE_MODE_MANUAL", 0}};
// The numbers have a gap after 1, so a value must not be used as an index into the table.
const EnumText kFrameChooseModeV32[] = {{"CALIB_AWB_INPUT_RAW_FIXED", 0},
                                        {"CALIB_AWB_INPUT_RAW_AUTO", 1},
                                        {"CALIB_AWB_INPUT_BAYERNR", 3},
                                        {"CALIB_AWB_INPUT_DRC", 4}};
const EnumText kWindowModeV21[] = {{"CALIB_AWB_WINDOW_CFG_FIXED", 1}};
const EnumText kWindowModeV32[] = {{"CALIB_AWB_WINDOW_CFG_FIXED", 1}, {"CALIB_AWB_WINDOW_CFG_AUTO", 0}};
// Both generations share these texts, and kLightRows therefore passes this table twice.
const EnumText kDoorType[] = {
    {"CALIB_AWB_DOOR_TYPE_INDOOR", 1}, {"CALIB_AWB_DOOR_TYPE_AMBIGUITY", 2}, {"CALIB_AWB_DOOR_TYPE_OUTDOOR", 3}};
const EnumText kDomainV21[] = {{"CALIB_AWB_EXTRA_RANGE_DOMAIN_UV", 0}};
const EnumText kDomainV32[] = {{"CALIB_AWB_EXTRA_RANGE_DOMAIN_UV", 0}, {"CALIB_AWB_EXTRA_RANGE_DOMAIN_XY", 1}};
const EnumText kExtraModeV21[] = {{"CALIB_AWB_EXCLUDE_WP_MODE", 1}};
const EnumText kExtraModeV32[] = {{"CALIB_AWB_EXCLUDE_WP_MODE", 1}, {"CALIB_AWB_ETR_LIGHT_SOUR_MODE", 3}};

// Keys are relative to the version prefix. A nullptr accessor means that the generation has no
// such row, and the engine skips it. These members exist once per record, so the accessors ignore
// the item index. yuvDetectionEnable is read normally but written as true, and rows marked
// kAwbV32ReadOnly are read in V32 without being written there.
const AwbRow kMemberRows[] = {
    // V32 keeps the bypass under either of two keys (its own source).
    {"/autoPara/lscBypassEnable", [](V21 &d, int) { return slot(d.lscBypassEnable); }, nullptr},
    both("/autoPara/uvDetectionEnable", [](auto &d, int) { return slot(d.uvDetectionEnable); }),
    both("/autoPara/xyDetectionEnable", [](auto &d, int) { return slot(d.xyDetectionEnable); }),
    both("/autoPara/yuvDetectionEnable", [](auto &d, int) { return slot(d.yuvDetectionEnable); }, kAwbWrittenTrue),
    both("/autoPara/blkStatisticsEnable", [](auto &d, int) { return slot(d.blkStatisticsEnable); },
         kAwbV32ReadOnly),
    both("/autoPara/wpDiffLumaWeight/enable", [](auto &d, int) { return slot(d.wpDiffLumaWeightEnable); }),
    both("/autoPara/wpDiffBlkWeiEnable", [](auto &d, int) { return slot(d.wpDiffBlkWeiEnable); }),
    both("/autoExtPara/wbGainClip/enable", [](auto &d, int) { return slot(d.wbGainClipEnable); }),
    both("/autoExtPara/wbGainDaylightClip/enable", [](auto &d, int) { return slot(d.wbGainDaylightClipEnable); }),
    {"/autoExtPara/singleColorProces/enable", nullptr, [](V32 &d, int) { return slot(d.singleColorProcesEnable); },
     {}, {}, kAwbV32ReadOnly},
    {"/autoPara/blc2ForAwb/enable", nullptr, [](V32 &d, int) { return slot(d.blc2ForAwbEnable); }},

    {"/autoPara/hdrPara/frameChooseMode", [](V21 &d, int) { return slot(d.frameChooseMode); }, nullptr,
     enumTexts(kFrameChooseModeV21, 1)},
    {"/autoPara/hdrPara/frameChoose", [](V21 &d, int) { return slot(d.frameChoose); }, nullptr},
    {"/autoPara/rawSelectPara/frameChooseMode", nullptr, [](V32 &d, int) { return slot(d.frameChooseMode); }, {},
     enumTexts(kFrameChooseModeV32, -1)},
    {"/autoPara/rawSelectPara/frameChoose", nullptr, [](V32 &d, int) { return slot(d.frameChoose); }},
    bothEnum("/autoPara/downScaleMode", [](auto &d, int) { return slot(d.downScaleMode); },
             enumTexts(kDownScaleV21, 0), enumTexts(kDownScaleV32, 1)),
    bothEnum("/autoPara/blkMeasureMode", [](auto &d, int) { return slot(d.blkMeasureMode); },
             enumTexts(kBlkMeasureV21, 1), enumTexts(kBlkMeasureV32, -1)),
    bothEnum("/autoPara/mainWindow/mode", [](auto &d, int) { return slot(d.mainWindowMode); },
             enumTexts(kWindowModeV21, 0), enumTexts(kWindowModeV32, -1)),

    both("/autoPara/rgb2TcsPara/pseudoLuminanceWeight", [](auto &d, int) { return slot(d.pseudoLuminanceWeight); }),
    both("/autoPara/rgb2TcsPara/rotationMat", [](auto &d, int) { return slot(d.rotationMat); }),
    both("/autoPara/rgb2RotationYuvMat", [](auto &d, int) { return slot(d.rgb2RotationYuvMat); }),

    both("/autoPara/wpDiffLumaWeight/wpDiffWeiEnableTh/wpDiffWeiNoTh",
         [](auto &d, int) { return slot(d.wpDiffWeiNoTh); }),
    both("/autoPara/wpDiffLumaWeight/wpDiffWeiEnableTh/wpDiffWeiLvValueTh",
         [](auto &d, int) { return slot(d.wpDiffWeiLvValueTh); }),
    both("/autoPara/wpDiffLumaWeight/wpDiffwei_y", [](auto &d, int) { return slot(d.wpDiffwei_y); }),
    both("/autoPara/wpDiffLumaWeight/perfectBin", [](auto &d, int) { return slot(d.perfectBin); }),
    // V32 keeps the block weights as 5 x 5 or 15 x 15 (its own source).
    {"/autoPara/wpDiffBlkWeight", [](V21 &d, int) { return slot(d.wpDiffBlkWeight); }, nullptr},

    both("/autoExtPara/defaultNightGain", [](auto &d, int) { return slot(d.defaultNightGain); }),
    {"/autoExtPara/chrAdpttAdj/targetGain", [](V21 &d, int) { return slot(d.chrAdpttTargetGain); }, nullptr},
    both("/autoExtPara/singleColorProces/alpha", [](auto &d, int) { return slot(d.singleColorAlpha); }),
    both("/autoExtPara/lineRgBg", [](auto &d, int) { return slot(d.lineRgBg); }),
    both("/autoExtPara/lineRgProjCCT", [](auto &d, int) { return slot(d.lineRgProjCCT); }),
    both("/autoExtPara/wbGainDaylightClip/outdoor_cct_min", [](auto &d, int) { return slot(d.outdoorCctMin); }),
};

// Index i selects an element of the parallel arrays in V21 and one struct in V32. Keep
// /xyRegion/normal ahead of /xyRegion/big: rows are read from top to bottom, and the V21 reader of
// big starts from the normal that was just read.
const AwbRow kLightRows[] = {
    {"/name", [](V21 &d, int i) { return slot(d.lightSourceName[i]); },
     [](V32 &d, int i) { return slot(d.lightSource[i].name); }},
    {"/doorType", [](V21 &d, int i) { return slot(d.doorType[i]); },
     [](V32 &d, int i) { return slot(d.lightSource[i].doorType); }, enumTexts(kDoorType, -1),
     enumTexts(kDoorType, -1)},
    {"/standardGainValue", [](V21 &d, int i) { return slot(d.standardGainValue[i]); },
     [](V32 &d, int i) { return slot(d.lightSource[i].standardGainValue); }},
    {"/uvRegion/u", [](V21 &d, int i) { return closedRing(d.uvRegion[i].u); },
     [](V32 &d, int i) { return slot(d.lightSource[i].u); }},
    {"/uvRegion/v", [](V21 &d, int i) { return closedRing(d.uvRegion[i].v); },
     [](V32 &d, int i) { return slot(d.lightSource[i].v); }},
    {"/xyRegion/normal", [](V21 &d, int i) { return xyRegion<false>(d.xyRegion[i]); },
     [](V32 &d, int i) { return slot(d.lightSource[i].normal); }},
    {"/xyRegion/big", [](V21 &d, int i) { return xyRegion<true>(d.xyRegion[i]); },
     [](V32 &d, int i) { return slot(d.lightSource[i].big); }},
    {"/rtYuvRegion/thcurve_u", [](V21 &d, int i) { return slot(d.rtYuvRegion[i].thcurve_u); },
     [](V32 &d, int i) { return slot(d.lightSource[i].thcurve_u); }},
    {"/rtYuvRegion/thcure_th", [](V21 &d, int i) { return slot(d.rtYuvRegion[i].thcure_th); },
     [](V32 &d, int i) { return slot(d.lightSource[i].thcure_th); }},
    {"/rtYuvRegion/lineVector", [](V21 &d, int i) { return slot(d.rtYuvRegion[i].lineVector); },
     [](V32 &d, int i) { return slot(d.lightSource[i].lineVector); }},
    {"/rtYuvRegion/disP1P2", [](V21 &d, int i) { return slot(d.rtYuvRegion[i].disP1P2); },
     [](V32 &d, int i) { return slot(d.lightSource[i].disP1P2); }},
    {"/staWeight", nullptr, [](V32 &d, int i) { return slot(d.lightSource[i].staWeight); }},
    {"/dayGainLvThSet", nullptr, [](V32 &d, int i) { return slot(d.lightSource[i].dayGainLvThSet); }},
    {"/defaultDayGainLow", [](V21 &d, int i) { return slot(d.defaultDayGainLow[i]); },
     [](V32 &d, int i) { return slot(d.lightSource[i].defaultDayGainLow); }},
    {"/defaultDayGainHigh", [](V21 &d, int i) { return slot(d.defaultDayGainHigh[i]); },
     [](V32 &d, int i) { return slot(d.lightSource[i].defaultDayGainHigh); }},
};

// Covers what both generations have in common. The luma values and weights of a V32 range have no
// row here.
const AwbRow kExtraRangeRows[] = {
    bothEnum("/domain", [](auto &d, int k) { return slot(d.extraWpRange[k].domain); }, enumTexts(kDomainV21, 1),
             enumTexts(kDomainV32, -1)),
    bothEnum("/mode", [](auto &d, int k) { return slot(d.extraWpRange[k].mode); }, enumTexts(kExtraModeV21, 3),
             enumTexts(kExtraModeV32, -1)),
    both("/region", [](auto &d, int k) { return slot(d.extraWpRange[k].region); }),
};

// In V21 the three values of a block lie in separate arrays under the same index, in V32 in one
// struct.
const AwbRow kColorBlockRows[] = {
    {"/index", [](V21 &d, int k) { return slot(d.colorBlockIndex[k]); },
     [](V32 &d, int k) { return slot(d.colorBlock[k].index); }},
    {"/meanC", [](V21 &d, int k) { return slot(d.colorBlockMeanC[k]); },
     [](V32 &d, int k) { return slot(d.colorBlock[k].meanC); }},
    {"/meanH", [](V21 &d, int k) { return slot(d.colorBlockMeanH[k]); },
     [](V32 &d, int k) { return slot(d.colorBlock[k].meanH); }},
};

const AwbRow kEstimationRows[] = {
    {"/name", [](V21 &d, int k) { return slot(d.estimationLightName[k]); },
     [](V32 &d, int k) { return slot(d.lsUsedForEstimation[k].name); }},
    {"/RGain", [](V21 &d, int k) { return slot(d.estimationRGain[k]); },
     [](V32 &d, int k) { return slot(d.lsUsedForEstimation[k].RGain); }},
    {"/BGain", [](V21 &d, int k) { return slot(d.estimationBGain[k]); },
     [](V32 &d, int k) { return slot(d.lsUsedForEstimation[k].BGain); }},
};

// Takes the row count from the array, so a new row needs no second edit. The result only points to
// the rows, which therefore have to be static tables.
template <int N>
constexpr AwbRows rowsOf(const AwbRow (&rows)[N])
{
    return {rows, N};
}

// ---------------------------------------------------------------- engine

AwbAccess<V21> accessOf(const AwbRow &row, const V21 &) { return row.v21; }
// In this group of overloads the record argument serves only to select the generation by its type;
// its contents are not looked at. That lets the functions below be written once for both records.
AwbAccess<V32> accessOf(const AwbRow &row, const V32 &) { return row.v32; }
const AwbEnumTexts &enumOf(const AwbRow &row, const V21 &) { return row.enum21; }
const AwbEnumTexts &enumOf(const AwbRow &row, const V32 &) { return row.enum32; }
bool writtenBy(const AwbRow &, const V21 &) { return true; }
// The flag concerns V32 alone: blkStatisticsEnable carries it and is still written for V21.
bool writtenBy(const AwbRow &row, const V32 &) { return !(row.rule & kAwbV32ReadOnly); }
AwbAccess<V21> countOf(const AwbList &list, const V21 &) { return list.count21; }
AwbAccess<V32> countOf(const AwbList &list, const V32 &) { return list.count32; }
int capacityOf(const AwbList &list, const V21 &) { return list.capacity21; }
int capacityOf(const AwbList &list, const V32 &) { return list.capacity32; }

// Reads one group of rows into the record. The result of a single read is not checked, so a
// missing key does not stop the rows after it. item must be within the member arrays, as nothing
// here tests it; readList and readExtraRanges limit it beforehand.
template <typename Record>
void readRows(IQGroupFilter &doc, const QString &base, const AwbRows &rows, Record &d, int item)
{
    for (int r = 0; r < rows.count; ++r) {
        const AwbRow &row = rows.rows[r];
        const auto access = accessOf(row, d);
        if (!access)
            continue;
        const AwbSlot s = access(d, item);
        const QString path = base + QLatin1String(row.key);
        const AwbEnumTexts &texts = enumOf(row, d);
        int value = 0;
        // Enum values pass through a plain int, because the member may be as small as a uint8_t.
        // If readEnumValue returns false, the member keeps its value.
        if (!texts.texts)
            s.read(doc, path, s.member, s.count);
        else if (readEnumValue(doc, path, texts.texts, texts.count, texts.otherValue, &value))
            s.store(s.member, value);
    }
}

// base is where the values go. textBase matters only for enum rows, where writeEnum is also given
// the key below it; for list items that is the path of item 0, so all items refer to the same key.
template <typename Record>
void writeRows(IQGroupFilter &doc, const QString &base, const QString &textBase, const AwbRows &rows,
               const Record &record, int item)
{
    // The accessors are shared with the reader and take a record that is not const, hence the
    // cast.
    Record &d = const_cast<Record &>(record); // members are only read below
    for (int r = 0; r < rows.count; ++r) {
        const AwbRow &row = rows.rows[r];
        const auto access = accessOf(row, d);
        if (!access || !writtenBy(row, d))
            continue;
        const AwbSlot s = access(d, item);
        const QString path = base + QLatin1String(row.key);
        // This rule comes before the enum and plain cases and ignores the record: a
        // yuvDetectionEnable of false is still written as true.
        if (row.rule & kAwbWrittenTrue) {
            const bool yes = true;
            doc.WriteBoolValueToJsonIQ(path, &yes);
        } else if (enumOf(row, d).texts) {
            writeEnum(doc, textBase + QLatin1String(row.key), path, s.load(s.member));
        } else {
            s.write(doc, path, s.member, s.count);
        }
    }
}

template <typename Record>
void readList(IQGroupFilter &doc, const QString &prefix, const AwbList &list, Record &d, const AwbItemHook &more)
{
    const QString listPath = prefix + QLatin1String(list.key);
    // Items beyond the capacity are dropped. A document with 16 light sources gives 14 in V21 and
    // 13 in V32.
    const int count = std::min(itemCount(doc, listPath), capacityOf(list, d));
    const AwbSlot counter = countOf(list, d)(d, 0);
    // The count is stored before the items are read, so a hook already finds the final number in
    // the record.
    counter.store(counter.member, count);
    for (int k = 0; k < count; ++k) {
        const QString item = itemPath(listPath, k);
        readRows(doc, item, list.items, d, k);
        // The hook runs after the rows of its item, so it can rely on the members they have
        // filled.
        if (more)
            more(item, k);
    }
}

template <typename Record>
void writeList(IQGroupFilter &doc, const QString &prefix, const AwbList &list, const Record &record,
               const AwbItemHook &more)
{
    Record &d = const_cast<Record &>(record); // members are only read below
    const QString listPath = prefix + QLatin1String(list.key);
    const AwbSlot counter = countOf(list, d)(d, 0);
    // The count comes from the record and may be out of range, so it is limited to the capacity
    // before it is used as an index bound.
    const int count = clampCount(counter.load(counter.member), capacityOf(list, d));
    // Passed to writeRows as the text base for each item, including item 0 itself.
    const QString first = itemPath(listPath, 0);
    rewriteList(doc, listPath, count, [&](const QString &item, int k) {
        writeRows(doc, item, first, list.items, record, k);
        if (more)
            more(item, k);
        return true;
    });
}

QString lightName(const V21 &d, int i) { return recordText(d.lightSourceName[i]); }
QString lightName(const V32 &d, int i) { return recordText(d.lightSource[i].name); }

// Wraps the caller's hook in one that also collects the name of each light source as it is
// written. The names come from the record, not from the document.
template <typename Record>
void writeLights(IQGroupFilter &doc, const QString &prefix, const Record &d, const AwbItemHook &more)
{
    QStringList names;
    writeList(doc, prefix, kAwbLights, d, [&](const QString &item, int i) {
        names << lightName(d, i);
        if (more)
            more(item, i);
    });
    // This has to follow writeList, as the names are complete only then. Without light sources the
    // list is empty and nothing is written.
    writeFirstFrameLight(doc, names);
}

// Must equal the size of extraWpRange in both records, since the loops below index it directly.
constexpr int kExtraRanges = 7;

// The records have no count for these ranges. If the document holds 3, entries 3 to 6 are left as
// they were and the hook is not called for them, so the caller decides their initial contents.
template <typename Record>
void readExtraRanges(IQGroupFilter &doc, const AwbPaths &paths, Record &d, const AwbItemHook &more)
{
    const int ranges = std::min(itemCount(doc, paths.extraRanges), kExtraRanges);
    for (int k = 0; k < ranges; ++k) {
        const QString item = itemPath(paths.extraRanges, k);
        readRows(doc, item, rowsOf(kExtraRangeRows), d, k);
        if (more)
            more(item, k);
    }
}

// All seven ranges are written, however many the document had when it was read, because the record
// does not tell which ones were filled.
template <typename Record>
void writeExtraRanges(IQGroupFilter &doc, const AwbPaths &paths, const Record &d, const AwbItemHook &more)
{
    const QString first = itemPath(paths.extraRanges, 0);
    for (int k = 0; k < kExtraRanges; ++k) {
        const QString item = itemPath(paths.extraRanges, k);
        writeRows(doc, item, first, rowsOf(kExtraRangeRows), d, k);
        if (more)
            more(item, k);
    }
}

} // namespace

// The keys start at /autoPara or /autoExtPara, so the base passed with these rows has to be the
// version prefix.
const AwbRows kAwbMembers = rowsOf(kMemberRows);
// The two capacities bound the index in both directions and have to match the light source arrays
// of the records, 14 and 13.
const AwbList kAwbLights = {"/autoPara/lightSources",
                            rowsOf(kLightRows),
                            kAwbV21LightSources,
                            kAwbV32LightSources,
                            [](V21 &d, int) { return slot(d.lightSourceNum); },
                            [](V32 &d, int) { return slot(d.lightSourceNum); }};
// 16 is the size of the V21 color block arrays and 24 that of colorBlock in V32; a larger number
// here would let reads run past the arrays.
const AwbList kAwbColorBlocks = {"/autoExtPara/singleColorProces/colorBlock",
                                 rowsOf(kColorBlockRows),
                                 16,
                                 24,
                                 [](V21 &d, int) { return slot(d.colorBlockNum); },
                                 [](V32 &d, int) { return slot(d.colorBlockNum); }};
// V21 has room for as many estimation lights as light sources, V32 for only 7.
const AwbList kAwbEstimation = {"/autoExtPara/singleColorProces/lsUsedForEstimation",
                                rowsOf(kEstimationRows),
                                kAwbV21LightSources,
                                7,
                                [](V21 &d, int) { return slot(d.estimationLightNum); },
                                [](V32 &d, int) { return slot(d.estimationLightNum); }};

// From here on, overloads for the two record types forward to the templates above. The templates
// are instantiated in this file, so callers need only the declarations.
void readAwbRows(IQGroupFilter &doc, const QString &base, const AwbRows &rows, AwbCalibDataV21 &d, int item)
{
    readRows(doc, base, rows, d, item);
}

void readAwbRows(IQGroupFilter &doc, const QString &base, const AwbRows &rows, AwbCalibDataV32 &d, int item)
{
    readRows(doc, base, rows, d, item);
}

void writeAwbRows(IQGroupFilter &doc, const QString &base, const QString &textBase, const AwbRows &rows,
                  const AwbCalibDataV21 &d, int item)
{
    writeRows(doc, base, textBase, rows, d, item);
}

void writeAwbRows(IQGroupFilter &doc, const QString &base, const QString &textBase, const AwbRows &rows,
                  const AwbCalibDataV32 &d, int item)
{
    writeRows(doc, base, textBase, rows, d, item);
}

// more may be empty; otherwise it is called once per item with the item's path and index.
void readAwbList(IQGroupFilter &doc, const QString &prefix, const AwbList &list, AwbCalibDataV21 &d,
                 const AwbItemHook &more)
{
    readList(doc, prefix, list, d, more);
}

void readAwbList(IQGroupFilter &doc, const QString &prefix, const AwbList &list, AwbCalibDataV32 &d,
                 const AwbItemHook &more)
{
    readList(doc, prefix, list, d, more);
}

void writeAwbList(IQGroupFilter &doc, const QString &prefix, const AwbList &list, const AwbCalibDataV21 &d,
                  const AwbItemHook &more)
{
    writeList(doc, prefix, list, d, more);
}

void writeAwbList(IQGroupFilter &doc, const QString &prefix, const AwbList &list, const AwbCalibDataV32 &d,
                  const AwbItemHook &more)
{
    writeList(doc, prefix, list, d, more);
}

// Use this for the light sources instead of writeAwbList with kAwbLights, which would leave the
// light source for the first frame unwritten.
void writeAwbLights(IQGroupFilter &doc, const QString &prefix, const AwbCalibDataV21 &d, const AwbItemHook &more)
{
    writeLights(doc, prefix, d, more);
}

void writeAwbLights(IQGroupFilter &doc, const QString &prefix, const AwbCalibDataV32 &d, const AwbItemHook &more)
{
    writeLights(doc, prefix, d, more);
}

// Takes the paths object rather than a prefix, since the path of the ranges is already built
// there.
void readAwbExtraRanges(IQGroupFilter &doc, const AwbPaths &paths, AwbCalibDataV21 &d, const AwbItemHook &more)
{
    readExtraRanges(doc, paths, d, more);
}

void readAwbExtraRanges(IQGroupFilter &doc, const AwbPaths &paths, AwbCalibDataV32 &d, const AwbItemHook &more)
{
    readExtraRanges(doc, paths, d, more);
}

void writeAwbExtraRanges(IQGroupFilter &doc, const AwbPaths &paths, const AwbCalibDataV21 &d,
                         const AwbItemHook &more)
{
    writeExtraRanges(doc, paths, d, more);
}

void writeAwbExtraRanges(IQGroupFilter &doc, const AwbPaths &paths, const AwbCalibDataV32 &d,
                         const AwbItemHook &more)
{
    writeExtraRanges(doc, paths, d, more);
}

// Writes a constant and does not look at the mainWindow of a record. It is the same window
// scaledMainWindow starts from: for 1920 x 1080 it scales to 0, 0, 1920, 1080.
void writeWholeImageWindow(IQGroupFilter &doc, const QString &prefix)
{
    const float wholeImage[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    doc.WriteFloatArrayToJsonIQ(prefix + QLatin1String("/autoPara/mainWindow/window"), wholeImage, 4);
}

} // namespace iqcalib
