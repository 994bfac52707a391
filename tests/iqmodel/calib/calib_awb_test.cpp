// White-balance calibration V21 and V32: the window, weight sets, the
// first-frame light source, extra ranges, enum texts and sized members.
#include "calibtest.h"

#include <QStringList>
#include <QVector>

#include <functional>

using namespace iqtest;

namespace {

// Only an exact path matches, and a path that matches nothing returns the rows unchanged without a
// word. After renaming a member, check the callers, or their tests run on derived values. The rows
// are taken by value, so the caller's list stays as it was.
CalibRows withValue(CalibRows rows, const std::string &path, const std::string &value)
{
    for (CalibRow &r : rows)
        if (r.path == path)
            r.value = value;
    return rows;
}

// Matches the piece anywhere in the path, so "/xyRegion/big" removes that member from every light
// source, and a piece ending in a slash removes all that lies below that node.
CalibRows without(const CalibRows &rows, const std::string &piece)
{
    CalibRows out;
    for (const CalibRow &r : rows)
        if (r.path.find(piece) == std::string::npos)
            out.push_back(r);
    return out;
}

// Returns -1 when there is no list at the path, which keeps a missing list apart from an empty
// one.
int items(CalibDocument &d, const char *path)
{
    IQGroupArray *list = d->GetGroupArray(QLatin1String(path));
    return list ? int(list->items.size()) : -1;
}

} // namespace

TEST(CalibAwb, V21WindowIsScaledAndMadeEven)
{
    struct Case
    {
        const char *window;
        int width, height;
        std::vector<uint16_t> expected;
        int resolutionNum;
        const char *name;
    };
    // The window is given as fractions of the picture. In the second case 0.25 of 1082 is 270.5,
    // which must end up as the even number 270. Without a picture size (-1) the record gets zeros,
    // no name and a resolution count of 0.
    const Case cases[] = {
        {"[0,0,1,1]", 1920, 1080, {0, 0, 1920, 1080}, 1, "1920x1080"},
        {"[0,0.25,1,1]", 1920, 1082, {0, 270, 1920, 1082}, 1, "1920x1082"},
        {"[0,0,1,1]", -1, -1, {0, 0, 0, 0}, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CalibDocument d(withValue(awbV21Rows(), "/wb_v21/autoPara/mainWindow/window", c.window));
        ASSERT_TRUE(d.loaded);
        auto r = cleared<AwbCalibDataV21>();
        d->ReadAwbV21FromJsonIQ(r.get(), c.width, c.height);
        // Only the window of the first resolution is compared, its four values copied out for a
        // readable failure message.
        EXPECT_EQ(std::vector<uint16_t>(r->mainWindow[0], r->mainWindow[0] + 4), c.expected);
        EXPECT_EQ(r->resolutionNum, c.resolutionNum);
        EXPECT_STREQ(r->resolutionName[0], c.name);
    }
}

// V32 treats a missing size differently from V21: the window is zero as well, but the name is made
// from the two -1 values and the resolution still counts as one.
TEST(CalibAwb, V32WindowWithoutSizeGivesZerosAndMinusOneName)
{
    CalibDocument d(awbV32Rows());
    ASSERT_TRUE(d.loaded);
    auto r = cleared<AwbCalibDataV32>();
    d->ReadAwbV32FromJsonIQ(r.get(), -1, -1, false);
    for (float v : r->mainWindow)
        EXPECT_EQ(v, 0.0f);
    EXPECT_STREQ(r->resolutionName, "-1x-1");
    EXPECT_EQ(r->resolutionNum, 1);
}

TEST(CalibAwb, V21WeightSetOfHigherBrightnessComesFirst)
{
    // Set 0 gets the lower brightness on purpose, so that the reader has to exchange the weights
    // of the two sets.
    CalibRows rows = withValue(awbV21Rows(), "/wb_v21/autoPara/wpDiffLumaWeight/wpDiffWeightLvSet/0/LvValue", "200");
    rows = withValue(rows, "/wb_v21/autoPara/wpDiffLumaWeight/wpDiffWeightLvSet/1/LvValue", "1000");
    CalibDocument d(rows);
    ASSERT_TRUE(d.loaded);
    const QString set1 = QStringLiteral("/wb_v21/autoPara/wpDiffLumaWeight/wpDiffWeightLvSet/1/ratioSet/2/weight");
    const QString set0 = QStringLiteral("/wb_v21/autoPara/wpDiffLumaWeight/wpDiffWeightLvSet/0/ratioSet/2/weight");
    // Both texts are taken before reading, since the write below replaces these nodes.
    const std::string set0Json = d.json(set0);
    const std::string set1Json = d.json(set1);
    auto r = cleared<AwbCalibDataV21>();
    d->ReadAwbV21FromJsonIQ(r.get(), -1, -1);
    // The brightness value keeps its document position, 200 first, while the weights are
    // exchanged: record set 0 carries the weights of document set 1.
    EXPECT_EQ(r->wpDiffWeightLvValue[0], 200.0f);
    EXPECT_EQ(r->wpDiffWeight[0][2][4], float(d->GetElement(set1)->doubleArray().at(4)));
    EXPECT_EQ(r->wpDiffWeight[1][2][4], float(d->GetElement(set0)->doubleArray().at(4)));
    // The writer must undo the exchange. If only one of the two directions did it, each load and
    // save would swap the weights in the document.
    d->WriteAwbV21ToJsonIQ(*r, -1, -1);
    EXPECT_EQ(d.json(set0), set0Json);
    EXPECT_EQ(d.json(set1), set1Json);
}

TEST(CalibAwb, V21SingleWeightSetReadsTheDefaultsAndWritesTwoSets)
{
    CalibRows rows;
    // Leaves set 0 alone in the document, so the reader cannot fill two record sets from it.
    for (const CalibRow &r : awbV21Rows())
        if (r.path.find("wpDiffWeightLvSet/1") == std::string::npos)
            rows.push_back(r);
    CalibDocument d(rows);
    ASSERT_TRUE(d.loaded);
    auto r = cleared<AwbCalibDataV21>();
    d->ReadAwbV21FromJsonIQ(r.get(), -1, -1);
    // These numbers are the reader's defaults, not values from the document. They replace the
    // first set as well, although the document has one.
    EXPECT_EQ(r->wpDiffWeightLvValue[0], 256.0f);
    EXPECT_EQ(r->wpDiffWeightLvValue[1], 8192.0f);
    EXPECT_EQ(r->wpDiffWeightRatioValue[1], 0.01f);
    EXPECT_EQ(r->wpDiffWeight[1][2][8], 1.0f);
    d->WriteAwbV21ToJsonIQ(*r, -1, -1);
    // The writer has to create the second set with its three ratio entries, because the record
    // holds two full sets whatever the document had.
    EXPECT_EQ(items(d, "/wb_v21/autoPara/wpDiffLumaWeight/wpDiffWeightLvSet"), 2);
    EXPECT_EQ(items(d, "/wb_v21/autoPara/wpDiffLumaWeight/wpDiffWeightLvSet/1/ratioSet"), 3);
    EXPECT_EQ(d->GetElement(QStringLiteral("/wb_v21/autoPara/wpDiffLumaWeight/wpDiffWeightLvSet/1/LvValue"))
                  ->doubleValue(),
              8192.0);
    // Items added by a write must be registered as fully as loaded ones; this checks the document
    // after its growth.
    expectConsistent(*d);
}

TEST(CalibAwb, FirstFrameLightSourcePrefersTheFixedNames)
{
    struct Case
    {
        std::vector<const char *> names;
        const char *expected;
    };
    // Position does not decide while a preferred name is present: D65 wins from the last place and
    // CWF wins over the "d75" before it. With no preferred name the first one is taken, here
    // "Sun". "tl84" shows that case is ignored in the match and that the fixed spelling is what
    // gets written.
    const Case cases[] = {
        {{"A", "TL84", "D65"}, "D65"},
        {{"d75", "CWF"}, "CWF"},
        {{"Sun", "Shade"}, "Sun"},
        {{"tl84"}, "TL84"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        CalibDocument d(awbV21Rows(1));
        ASSERT_TRUE(d.loaded);
        auto r = cleared<AwbCalibDataV21>();
        // The record is filled by hand, without a read, so the count has to agree with the names
        // copied in below.
        r->lightSourceNum = uint8_t(c.names.size());
        for (size_t i = 0; i < c.names.size(); ++i)
            strcpy(r->lightSourceName[i], c.names[i]);
        d->WriteAwbV21ToJsonIQ(*r, -1, -1);
        EXPECT_EQ(d->GetElement(QStringLiteral("/wb_v21/autoExtPara/lightSourceForFirstFrame"))->stringValue(),
                  QLatin1String(c.expected));
    }
}

TEST(CalibAwb, ExtraRangeListsGrowToSevenAndV32CutsToSeven)
{
    struct Case
    {
        bool v32;
        int items;
        int expected;
    };
    // V21 raises 3 items to 7 but leaves 9 alone; V32 ends at 7 from either side, growing 2 and
    // cutting 9.
    for (const Case &c : {Case{false, 3, 7}, Case{false, 9, 9}, Case{true, 9, 7}, Case{true, 2, 7}}) {
        SCOPED_TRACE(std::string(c.v32 ? "V32 " : "V21 ") + std::to_string(c.items));
        const std::string list = c.v32 ? "/wb_v32/autoPara/extraWpRange/" : "/wb_v21/autoPara/extraWpRange/";
        // The existing list is removed first, since the rows added below use the same paths and
        // would otherwise appear twice.
        CalibRows rows = without(c.v32 ? awbV32Rows() : awbV21Rows(), list);
        for (int k = 0; k < c.items; ++k) {
            rows.push_back({list + std::to_string(k) + "/domain", "enum", 1, -1, "AwbDomain"});
            rows.push_back({list + std::to_string(k) + "/mode", "enum", 1, -1, "AwbExtraMode"});
            rows.push_back({list + std::to_string(k) + "/region", "s32", 4});
        }
        CalibDocument d(rows);
        ASSERT_TRUE(d.loaded);
        // Index 8 counts from zero and is the last of nine items, beyond the seven that the writer
        // fills.
        const QString eighth = QString::fromStdString(list + "8/region");
        const std::string kept = c.items > 8 ? d.json(eighth) : std::string();
        if (c.v32) {
            auto r = cleared<AwbCalibDataV32>();
            d->ReadAwbV32FromJsonIQ(r.get(), -1, -1, false);
            d->WriteAwbV32ToJsonIQ(*r, -1, -1, false);
        } else {
            auto r = cleared<AwbCalibDataV21>();
            d->ReadAwbV21FromJsonIQ(r.get(), -1, -1);
            d->WriteAwbV21ToJsonIQ(*r, -1, -1);
        }
        // Drops the closing slash, which the row paths need but the path of the list itself does
        // not have.
        const QString path = QString::fromStdString(list).chopped(1);
        EXPECT_EQ(d->GetGroupArray(path)->items.size(), c.expected);
        // V21 keeps the surplus items, and their content must come through the read and write
        // unchanged.
        if (!c.v32 && c.items > 8)
            EXPECT_EQ(d.json(eighth), kept);
        expectConsistent(*d);
    }
}

TEST(CalibAwb, EnumTextsReadByFixedTextsAndWrittenThroughTheEnumType)
{
    struct Case
    {
        const char *path;
        const char *text;
        int read;           // value the reader stores (-7: left as it was)
        const char *written; // text after writing it back
    };
    // Reading and writing are not always inverse. The old ambiguous door type reads as 0 and comes
    // back as the indoor text, and the 16X8 scale reads as 0 and comes back as 4X4. The other rows
    // return to the text they started with.
    const Case cases[] = {
        {"/wb_v21/autoPara/lightSources/0/doorType", "\"CALIB_AWB_DOOR_TYPE_AMBIGUOUS_OLD\"", 0,
         "CALIB_AWB_DOOR_TYPE_INDOOR"},
        {"/wb_v21/autoPara/lightSources/0/doorType", "\"CALIB_AWB_DOOR_TYPE_OUTDOOR\"", 3,
         "CALIB_AWB_DOOR_TYPE_OUTDOOR"},
        {"/wb_v21/autoPara/downScaleMode", "\"CALIB_AWB_DS_8X8\"", 1, "CALIB_AWB_DS_8X8"},
        {"/wb_v21/autoPara/downScaleMode", "\"CALIB_AWB_DS_16X8\"", 0, "CALIB_AWB_DS_4X4"},
        {"/wb_v21/autoPara/blkMeasureMode", "\"CALIB_AWB_BLK_STAT_MODE_ALL_V201\"", 0,
         "CALIB_AWB_BLK_STAT_MODE_ALL_V201"},
        {"/wb_v21/autoPara/blkMeasureMode", "\"CALIB_AWB_BLK_STAT_MODE_WP_V201\"", 1,
         "CALIB_AWB_BLK_STAT_MODE_WP_V201"},
        {"/wb_v21/autoPara/hdrPara/frameChooseMode", "\"CALIB_AWB_HDR_FRAME_CHOOSE_MODE_MANUAL\"", 0,
         "CALIB_AWB_HDR_FRAME_CHOOSE_MODE_MANUAL"},
        {"/wb_v21/autoPara/mainWindow/mode", "\"CALIB_AWB_WINDOW_CFG_FIXED\"", 1, "CALIB_AWB_WINDOW_CFG_FIXED"},
        {"/wb_v21/autoPara/extraWpRange/0/mode", "\"CALIB_AWB_ETR_LIGHT_SOUR_MODE\"", 3,
         "CALIB_AWB_ETR_LIGHT_SOUR_MODE"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.text);
        CalibDocument d(withValue(awbV21Rows(1), c.path, c.text));
        ASSERT_TRUE(d.loaded);
        auto r = cleared<AwbCalibDataV21>();
        d->ReadAwbV21FromJsonIQ(r.get(), -1, -1);
        const std::string p = c.path;
        // -7 is the value of no case, so a branch that assigns nothing would show up as a failure.
        int got = -7;
        // Picks the record member by a piece of the path. The last branch takes everything left
        // over, so a new kind of path in the table needs a branch of its own or it is compared
        // with the extra range mode.
        if (p.find("doorType") != std::string::npos)
            got = r->doorType[0];
        else if (p.find("downScale") != std::string::npos)
            got = r->downScaleMode;
        else if (p.find("blkMeasure") != std::string::npos)
            got = r->blkMeasureMode;
        else if (p.find("frameChooseMode") != std::string::npos)
            got = r->frameChooseMode;
        else if (p.find("mainWindow") != std::string::npos)
            got = r->mainWindowMode;
        else
            got = r->extraWpRange[0].mode;
        EXPECT_EQ(got, c.read);
        d->WriteAwbV21ToJsonIQ(*r, -1, -1);
        EXPECT_EQ(d->GetElement(QLatin1String(c.path))->stringValue(), QLatin1String(c.written));
    }
}

TEST(CalibAwb, V21ForcedValuesAndMissingBig)
{
    CalibDocument d(without(awbV21Rows(1), "/xyRegion/big"));
    ASSERT_TRUE(d.loaded);
    auto r = cleared<AwbCalibDataV21>();
    d->ReadAwbV21FromJsonIQ(r.get(), -1, -1);
    // With "big" missing from the document, its place in the record is filled from "normal".
    EXPECT_EQ(0, memcmp(r->xyRegion[0].big, r->xyRegion[0].normal, sizeof r->xyRegion[0].big));
    // "small" also equals "normal", even though only "big" was taken out of the rows.
    EXPECT_EQ(0, memcmp(r->xyRegion[0].small, r->xyRegion[0].normal, sizeof r->xyRegion[0].big));
    // The document gives four corner values per region; the fifth in the record repeats the first.
    EXPECT_EQ(r->uvRegion[0].u[4], r->uvRegion[0].u[0]);
    // Both fields are set to values that the writer must not simply pass on: the enable flag is
    // written as true regardless, and the zero count gives an empty list and an error line.
    r->yuvDetectionEnable = false;
    r->lsUsedForYuvDetNum = 0;
    QtLogCapture log;
    d->WriteAwbV21ToJsonIQ(*r, -1, -1);
    EXPECT_TRUE(d->GetElement(QStringLiteral("/wb_v21/autoPara/yuvDetectionEnable"))->boolValue());
    // No picture size was given, so the window cannot be turned back into fractions of it; the
    // full window is written.
    EXPECT_EQ(d.json(QStringLiteral("/wb_v21/autoPara/mainWindow/window")), "[0,0,1,1]");
    EXPECT_EQ(d.json(QStringLiteral("/wb_v21/autoPara/lsUsedForYuvDet")), "[]");
    EXPECT_TRUE(logHasAny(log, QStringLiteral("Error: AWB lsUsedForYuvDetNum <= 0!")));
}

TEST(CalibAwb, V32BypassBothMembersReadsTheLatterAndWritesBoth)
{
    // The two spellings get opposite values, 0 here and 1 for "lscBypass", so the result tells
    // which one the reader follows. It is "lscBypass", hence true.
    CalibRows rows = withValue(awbV32Rows(), "/wb_v32/autoPara/lscBypassEnable", "0");
    rows.push_back({"/wb_v32/autoPara/lscBypass", "bool", 1, -1, "", "1"});
    CalibDocument d(rows);
    ASSERT_TRUE(d.loaded);
    auto r = cleared<AwbCalibDataV32>();
    d->ReadAwbV32FromJsonIQ(r.get(), -1, -1, false);
    EXPECT_TRUE(r->lscBypassEnable);
    // Turned over before writing, so that a spelling the writer skipped would still show its old
    // value or stay out of step with the other.
    r->lscBypassEnable = false;
    d->WriteAwbV32ToJsonIQ(*r, -1, -1, false);
    EXPECT_FALSE(d->GetElement(QStringLiteral("/wb_v32/autoPara/lscBypass"))->boolValue());
    EXPECT_FALSE(d->GetElement(QStringLiteral("/wb_v32/autoPara/lscBypassEnable"))->boolValue());
}

TEST(CalibAwb, V32EverySetTakesTheRatioCountOfSetZero)
{
    // The standard sets are removed and rebuilt by hand, because the test needs sets with unequal
    // numbers of ratio entries.
    CalibRows rows = without(awbV32Rows(), "/wpDiffWeightLvSet/");
    const std::string w = "/wb_v32/autoPara/wpDiffLumaWeight/wpDiffWeightLvSet/";
    for (int s = 0; s < 2; ++s) {
        rows.push_back({w + std::to_string(s) + "/LvValue", "f32", 1, 2});
        // Set 0 gets three entries and set 1 gets five, so a count taken from set 1 itself would
        // show as 5.
        for (int r = 0; r < (s == 0 ? 3 : 5); ++r) {
            rows.push_back({w + std::to_string(s) + "/ratioSet/" + std::to_string(r) + "/ratioValue", "f32", 1, 2});
            rows.push_back({w + std::to_string(s) + "/ratioSet/" + std::to_string(r) + "/weight", "f32", 9, 2});
        }
    }
    CalibDocument d(rows);
    ASSERT_TRUE(d.loaded);
    auto r = cleared<AwbCalibDataV32>();
    d->ReadAwbV32FromJsonIQ(r.get(), -1, -1, false);
    EXPECT_EQ(r->wpDiffWeightLvSetNum, 2);
    EXPECT_EQ(r->wpDiffWeightLvSet[1].ratioNum, 3);
    // Index 3 is the fourth entry, present in the document for set 1 but beyond the shared count;
    // it must stay unread and therefore zero.
    EXPECT_EQ(r->wpDiffWeightLvSet[1].ratio[3].ratioValue, 0.0f);
    d->WriteAwbV32ToJsonIQ(*r, -1, -1, false);
    EXPECT_EQ(items(d, "/wb_v32/autoPara/wpDiffLumaWeight/wpDiffWeightLvSet/0/ratioSet"), 3);
    // Writing cuts the list of set 1 from five entries to three, so the two surplus entries are
    // gone from the document afterwards.
    EXPECT_EQ(items(d, "/wb_v32/autoPara/wpDiffLumaWeight/wpDiffWeightLvSet/1/ratioSet"), 3);
    expectConsistent(*d);
}

TEST(CalibAwb, V32SizedMembersFollowTheDocument)
{
    // Takes all light source rows out and puts them back without their "weight" members. The other
    // members named "weight", such as those of the extra ranges, stay in place.
    CalibRows rows = without(awbV32Rows(2), "/lightSources/");
    for (const CalibRow &r : awbV32Rows(2))
        if (r.path.find("/lightSources/") != std::string::npos && r.path.find("/weight/") == std::string::npos)
            rows.push_back(r);
    CalibDocument d(rows);
    ASSERT_TRUE(d.loaded);
    auto r = cleared<AwbCalibDataV32>();
    d->ReadAwbV32FromJsonIQ(r.get(), -1, -1, false);
    EXPECT_EQ(r->blc2ForAwbNum, 13);
    EXPECT_EQ(r->limitRangeNum, 4);
    EXPECT_EQ(r->wbGainClipCriBoundLowNum, 5);
    EXPECT_EQ(r->extraWpRange[2].lumaValueNum, 3);
    // The missing member gives a count of 0, while the extra range above, whose rows were kept,
    // still reports its 3 values.
    EXPECT_EQ(r->lightSource[1].weightLumaValueNum, 0);
    // Compares the last of the 13 entries, the one that would be lost first if the reader used too
    // small a size.
    EXPECT_EQ(r->blc2ForAwbR[12],
              float(d->GetElement(QStringLiteral("/wb_v32/autoPara/blc2ForAwb/offset/R_Channel"))->doubleArray().at(12)));
    // Started after the read, so it holds only the writer's lines. A light source without luma
    // weights must be skipped without a message.
    QtLogCapture log;
    d->WriteAwbV32ToJsonIQ(*r, -1, -1, false);
    EXPECT_FALSE(logHasAny(log, QStringLiteral("/weight/lumaValue")));
    EXPECT_EQ(cJSON_GetArraySize(node(*d, QStringLiteral("/wb_v32/autoPara/blc2ForAwb/offset/B_Channel"))), 13);
}

TEST(CalibAwb, ReadersTakeEachMemberFromItsPath)
{
    struct Row
    {
        const char *path;
        // Type and size must agree with the rows that build the document, as the expected number
        // is derived from them as well as from the path.
        const char *type;
        int size;
        int k;
        // Exactly one of the two getters is set in each row; the check below uses v32 whenever v21
        // is null, so a row with neither would call an empty function.
        std::function<double(const AwbCalibDataV21 &)> v21;
        std::function<double(const AwbCalibDataV32 &)> v32;
    };
    using A = const AwbCalibDataV21 &;
    using B = const AwbCalibDataV32 &;
    // Array rows mostly look at a late or last entry, for example index 224 of 225 block weights,
    // since a reader that stops early or uses a wrong length fails there and not at index 0.
    const Row rows[] = {
        {"/wb_v21/autoPara/limitRange/minG", "u16", 2, 0, [](A r) { return r.minG; }, nullptr},
        {"/wb_v21/autoPara/limitRange/maxY", "u16", 2, 0, [](A r) { return r.maxY; }, nullptr},
        {"/wb_v21/autoPara/rgb2RotationYuvMat", "f32", 16, 15, [](A r) { return r.rgb2RotationYuvMat[15]; }, nullptr},
        {"/wb_v21/autoPara/lightSources/2/rtYuvRegion/thcure_th", "f32", 6, 5,
         [](A r) { return r.rtYuvRegion[2].thcure_th[5]; }, nullptr},
        {"/wb_v21/autoPara/lightSources/1/defaultDayGainLow", "f32", 4, 3,
         [](A r) { return r.defaultDayGainLow[1][3]; }, nullptr},
        {"/wb_v21/autoPara/lightSources/1/defaultDayGainHigh", "f32", 4, 0,
         [](A r) { return r.defaultDayGainHigh[1][0]; }, nullptr},
        {"/wb_v21/autoPara/lightSources/2/uvRegion/v", "f32", 4, 3, [](A r) { return r.uvRegion[2].v[3]; }, nullptr},
        {"/wb_v21/autoPara/extraWpRange/6/region", "s32", 4, 2, [](A r) { return r.extraWpRange[6].region[2]; },
         nullptr},
        {"/wb_v21/autoPara/wpDiffLumaWeight/wpDiffWeiEnableTh/wpDiffWeiLvValueTh", "u32", 1, 0,
         [](A r) { return r.wpDiffWeiLvValueTh; }, nullptr},
        {"/wb_v21/autoPara/wpDiffLumaWeight/perfectBin", "u8", 8, 7, [](A r) { return r.perfectBin[7]; }, nullptr},
        {"/wb_v21/autoPara/wpDiffBlkWeight", "u16", 225, 224, [](A r) { return r.wpDiffBlkWeight[224]; }, nullptr},
        {"/wb_v21/autoExtPara/chrAdpttAdj/targetGain", "f32", 4, 1, [](A r) { return r.chrAdpttTargetGain[1]; },
         nullptr},
        {"/wb_v21/autoExtPara/singleColorProces/colorBlock/2/meanH", "f32", 1, 0,
         [](A r) { return r.colorBlockMeanH[2]; }, nullptr},
        {"/wb_v21/autoExtPara/singleColorProces/lsUsedForEstimation/1/BGain", "f32", 1, 0,
         [](A r) { return r.estimationBGain[1]; }, nullptr},
        {"/wb_v21/autoExtPara/wbGainDaylightClip/outdoor_cct_min", "f32", 1, 0, [](A r) { return r.outdoorCctMin; },
         nullptr},
        {"/wb_v21/autoExtPara/wbGainClip/cri_bound_up", "f32", 7, 6, [](A r) { return r.wbGainClipCriBoundUp[6]; },
         nullptr},
        {"/wb_v32/autoPara/rawSelectPara/frameChoose", "u32", 1, 0, nullptr, [](B r) { return r.frameChoose; }},
        {"/wb_v32/autoPara/blc2ForAwb/offset/Gb_Channel", "f32", 13, 12, nullptr,
         [](B r) { return r.blc2ForAwbGb[12]; }},
        {"/wb_v32/autoPara/limitRange/minB", "f32", 4, 3, nullptr, [](B r) { return r.minB[3]; }},
        {"/wb_v32/autoPara/extraWpRange/5/weightInculde/weight", "f32", 3, 2, nullptr,
         [](B r) { return r.extraWpRange[5].weight[2]; }},
        {"/wb_v32/autoPara/wpDiffLumaWeight/wpDiffWeightLvSet/2/ratioSet/1/weight", "f32", 9, 8, nullptr,
         [](B r) { return r.wpDiffWeightLvSet[2].ratio[1].weight[8]; }},
        {"/wb_v32/autoPara/lightSources/2/dayGainLvThSet", "u32", 2, 1, nullptr,
         [](B r) { return r.lightSource[2].dayGainLvThSet[1]; }},
        {"/wb_v32/autoPara/lightSources/1/staWeight", "u8", 16, 15, nullptr,
         [](B r) { return r.lightSource[1].staWeight[15]; }},
        {"/wb_v32/autoPara/lightSources/0/weight/weight", "f32", 3, 1, nullptr,
         [](B r) { return r.lightSource[0].weight[1]; }},
        {"/wb_v32/autoPara/earlierAwbAct/xyRegion/3/big", "s32", 4, 3, nullptr,
         [](B r) { return r.earlierAwbActXyRegion[3].big[3]; }},
        {"/wb_v32/autoExtPara/singleColorProces/colorBlock/2/index", "u16", 1, 0, nullptr,
         [](B r) { return r.colorBlock[2].index; }},
        {"/wb_v32/autoExtPara/wbGainClip/cri_bound_low", "f32", 5, 4, nullptr,
         [](B r) { return r.wbGainClipCriBoundLow[4]; }},
    };
    // Both versions fit into one document because their paths start at different roots.
    CalibRows all = awbV21Rows();
    all += awbV32Rows();
    CalibDocument d(all);
    ASSERT_TRUE(d.loaded);
    auto a = cleared<AwbCalibDataV21>();
    auto b = cleared<AwbCalibDataV32>();
    d->ReadAwbV21FromJsonIQ(a.get(), -1, -1);
    d->ReadAwbV32FromJsonIQ(b.get(), -1, -1, false);
    for (const Row &r : rows) {
        SCOPED_TRACE(r.path);
        // The expected number is computed again from the path. Values depend on the path, so a
        // member that was filled from a neighbouring node is likely to differ.
        const double expected = derivedNumber(r.path, r.type, r.k, 2, r.size);
        EXPECT_EQ(r.v21 ? r.v21(*a) : r.v32(*b), expected);
    }
    EXPECT_EQ(std::string(a->lightSourceName[2]), derivedString("/wb_v21/autoPara/lightSources/2/name"));
    EXPECT_EQ(std::string(b->lsUsedForEstimation[1].name),
              derivedString("/wb_v32/autoExtPara/singleColorProces/lsUsedForEstimation/1/name"));
}

namespace {

// Rows whose derived values come from another path, so that every member read
// from them differs from what a plainly derived document holds.
CalibRows shiftedValues(CalibRows rows)
{
    for (CalibRow &r : rows) {
        // Rows with an explicit value, such as enum texts or chosen sizes, keep it; only derived
        // values may be exchanged freely.
        if (!r.value.empty())
            continue;
        CalibRow other = r;
        // Only the path used for deriving changes. The type, the size and the real path of the row
        // stay, so the new value still fits its node.
        other.path += "#";
        r.value = derivedValue(other);
    }
    return rows;
}

// Mixes in one byte at a time, so a change of order matters as much as a change of value. Overflow
// of the unsigned product wraps by definition. The start value and the multiplier are part of
// every pinned number below: changing either one makes all pins fail.
uint64_t fnv64(const void *data, size_t size, uint64_t h = 1469598103934665603ull)
{
    const auto *p = static_cast<const unsigned char *>(data);
    for (size_t i = 0; i < size; ++i)
        h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

struct AwbPin
{
    uint64_t record;   // the record read from the shifted document
    uint64_t written;  // the written subtree's JSON text
    uint64_t log;      // the log lines of read and write, sorted
    int logLines;
};

// Reads the record from one document and writes it into another. As the source values are shifted,
// a member the writer leaves out keeps the target's own value and alters the hash of the written
// text.
template <typename Record, typename Read, typename Write>
AwbPin pinAwb(const CalibRows &source, const CalibRows &target, const char *root, Read read, Write write)
{
    AwbPin pin{};
    CalibDocument from(shiftedValues(source));
    CalibDocument to(target);
    EXPECT_TRUE(from.loaded && to.loaded);
    auto r = cleared<Record>();
    // Both documents are loaded by now, so the pinned lines are those of the read and the write
    // alone.
    QtLogCapture log;
    read(*from, r.get());
    write(*to, *r);
    // Hashes the raw bytes of the record, padding included. That works only because the record is
    // cleared before the read, and it means that a change of the struct's layout moves this number
    // even if every value is right.
    pin.record = fnv64(r.get(), sizeof(Record));
    const std::string text = to.json(QLatin1String(root));
    pin.written = fnv64(text.data(), text.size());
    QStringList lines = log.lines();
    // Sorting leaves the order of the messages out of the pin; their text and number still count.
    lines.sort();
    const QByteArray joined = lines.join(QLatin1Char('\n')).toUtf8();
    pin.log = fnv64(joined.constData(), size_t(joined.size()));
    pin.logLines = int(lines.size());
    return pin;
}

} // namespace

// Reads a document of other values than the target's (four lights, written into
// two), writes the record there and pins the record, the written subtree and the
// log: any member read or written elsewhere or in another form shows.
TEST(CalibAwb, ReadAndWrittenMembersArePinned)
{
    struct Case
    {
        const char *name;
        AwbPin expected;
        std::function<AwbPin()> pin;
    };
    // A wanted change of the reader, the writer, the record layout, the row tables or a log text
    // needs new numbers here. The two V32 cases share the same log hash, as they give the same
    // single line; they differ in the number of block weights, 25 in the second, and in the flag
    // passed to both calls, which must match.
    const Case cases[] = {
        {"V21",
         {0xfe5a69a336474246ull, 0x19ff300d11940654ull, 0xfe3a281e391f8624ull, 18},
         [] {
             return pinAwb<AwbCalibDataV21>(
                 awbV21Rows(4), awbV21Rows(2), "/wb_v21",
                 [](IQGroupFilter &doc, AwbCalibDataV21 *r) { doc.ReadAwbV21FromJsonIQ(r, 1920, 1080); },
                 [](IQGroupFilter &doc, const AwbCalibDataV21 &r) { doc.WriteAwbV21ToJsonIQ(r, 1920, 1080); });
         }},
        {"V32 15x15",
         {0xdf5c1e00c0ecc221ull, 0xc342e0e2ea5257a5ull, 0xce5ac739e3037bccull, 1},
         [] {
             return pinAwb<AwbCalibDataV32>(
                 awbV32Rows(4), awbV32Rows(2), "/wb_v32",
                 [](IQGroupFilter &doc, AwbCalibDataV32 *r) { doc.ReadAwbV32FromJsonIQ(r, 640, 480, false); },
                 [](IQGroupFilter &doc, const AwbCalibDataV32 &r) { doc.WriteAwbV32ToJsonIQ(r, 640, 480, false); });
         }},
        {"V32 5x5",
         {0xf8f974a1a33011d9ull, 0x19c2990348652e01ull, 0xce5ac739e3037bccull, 1},
         [] {
             return pinAwb<AwbCalibDataV32>(
                 awbV32Rows(4, 25), awbV32Rows(2, 25), "/wb_v32",
                 [](IQGroupFilter &doc, AwbCalibDataV32 *r) { doc.ReadAwbV32FromJsonIQ(r, 640, 480, true); },
                 [](IQGroupFilter &doc, const AwbCalibDataV32 &r) { doc.WriteAwbV32ToJsonIQ(r, 640, 480, true); });
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The work is kept in a function and runs here, not while the table is built, so that
        // failures inside it carry the name of the case.
        const AwbPin got = c.pin();
        // Four separate checks tell the stages apart: a wrong record points to the reader, and a
        // right record with wrong text points to the writer.
        EXPECT_EQ(got.record, c.expected.record);
        EXPECT_EQ(got.written, c.expected.written);
        EXPECT_EQ(got.log, c.expected.log);
        EXPECT_EQ(got.logLines, c.expected.logLines);
    }
}
