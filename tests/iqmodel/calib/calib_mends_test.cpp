// The writers and readers where a naive reading goes wrong: lists that
// cannot grow, record counts beyond their arrays, texts filled to capacity,
// the 5 x 5 block weights, missing leaves, writers that wrote nothing, and
// the white-balance clip tables.
#include "calibtest.h"

#include <QVector>

using namespace iqtest;

namespace {

// Matches the piece anywhere in the path, not just at its end, so "/tableUsed/" drops every leaf
// under each such list. The remaining rows keep their order. Calls can be nested to drop several
// pieces in turn.
CalibRows without(const CalibRows &rows, const std::string &piece)
{
    CalibRows out;
    for (const CalibRow &r : rows)
        if (r.path.find(piece) == std::string::npos)
            out.push_back(r);
    return out;
}

// Takes the items out from the front until none is left, but keeps the list node itself, so a
// writer still finds the list and has no item left in it to copy. The ASSERT ends only this
// helper; the calling test goes on after a missing list.
void emptyList(CalibDocument &d, const char *path)
{
    IQGroupArray *list = d->GetGroupArray(QLatin1String(path));
    ASSERT_NE(list, nullptr) << path;
    while (!list->items.isEmpty())
        list->removeItem(0);
}

// Answers -1 for a path that holds no group array, so that a missing list is never mistaken for an
// empty one, which answers 0.
int items(CalibDocument &d, const char *path)
{
    IQGroupArray *list = d->GetGroupArray(QLatin1String(path));
    return list ? int(list->items.size()) : -1;
}

// Counts the elements of a plain JSON array, where items() counts the entries of a group list. A
// missing node and one that is not an array both answer -1.
int values(CalibDocument &d, const QString &path)
{
    cJSON *n = node(*d, path);
    return n && cJSON_IsArray(n) ? cJSON_GetArraySize(n) : -1;
}

} // namespace

// ---------------------------------------------------------------- endless appends

TEST(CalibMends, WritersEndOnListsThatCannotGrow)
{
    // Each case names one list to empty and the writer that would normally fill it. The platform
    // number also chooses the rows the document is built from, so it has to suit the list path.
    struct Case
    {
        const char *what;
        int platform; // 0 V21 rows, 2 V32 rows, 10 + p the noise rows of platform p
        const char *list;
        std::function<void(IQGroupFilter &)> write;
    };
    const std::vector<Case> cases = {
        {"V21 extra ranges", 0, "/wb_v21/autoPara/extraWpRange",
         [](IQGroupFilter &doc) { doc.WriteAwbV21ToJsonIQ(*cleared<AwbCalibDataV21>(), -1, -1); }},
        {"V32 extra ranges", 2, "/wb_v32/autoPara/extraWpRange",
         [](IQGroupFilter &doc) { doc.WriteAwbV32ToJsonIQ(*cleared<AwbCalibDataV32>(), -1, -1, false); }},
        {"V32 ratio steps", 2, "/wb_v32/autoPara/wpDiffLumaWeight/wpDiffWeightLvSet/0/ratioSet",
         [](IQGroupFilter &doc) {
             // The emptied list sits inside entry 0 of another list, so a cleared record would not
             // be enough: the record asks for two sets, and for three ratio steps in the first,
             // which makes the writer want to append to it.
             auto r = cleared<AwbCalibDataV32>();
             r->wpDiffWeightLvSetNum = 2;
             r->wpDiffWeightLvSet[0].ratioNum = 3;
             doc.WriteAwbV32ToJsonIQ(*r, -1, -1, false);
         }},
        {"V32 earlier regions", 2, "/wb_v32/autoPara/earlierAwbAct/xyRegion",
         [](IQGroupFilter &doc) { doc.WriteAwbV32ToJsonIQ(*cleared<AwbCalibDataV32>(), -1, -1, false); }},
        {"Blc_Ref", 12, "/bayer2dnr_v23/CalibPara/Blc_Ref",
         [](IQGroupFilter &doc) {
             // The writer still answers true here, because a Setting entry matches the mode; the
             // empty Blc_Ref table has no say in the answer.
             EXPECT_TRUE(doc.WriteBayer2dnrV23CalibToJsonIQ(*cleared<BayertnrCalibData>(), QStringLiteral("lcg")));
         }},
        {"Calib_ISO", 10, "/ynr_v2/CalibPara/Setting/0/Calib_ISO",
         [](IQGroupFilter &doc) {
             // The matching Setting entry exists and only its Calib_ISO list is empty, which still
             // counts as success.
             EXPECT_TRUE(doc.WriteYnrV2CalibToJsonIQ(*cleared<YnrCalibData>(), QStringLiteral("lcg")));
         }},
        {"Tuning_ISO", 10, "/ynr_v2/TuningPara/Setting/0/Tuning_ISO",
         [](IQGroupFilter &doc) {
             EXPECT_TRUE(doc.WriteYnrV2CalibToJsonIQ(*cleared<YnrCalibData>(), QStringLiteral("lcg")));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Values from 10 up are a platform number plus 10: 12 takes the rows of platform 2 and
        // keeps those that start with "/bayer2dnr_v23", while 10 takes platform 0 and keeps
        // "/ynr_v2". Comparing find() with 0 accepts the module name only at the start of a path.
        CalibRows rows;
        if (c.platform == 0)
            rows = awbV21Rows(1);
        else if (c.platform == 2)
            rows = awbV32Rows(1);
        else
            for (const CalibRow &r : calibPlatformRows(c.platform - 10))
                if (r.path.find(c.platform == 10 ? "/ynr_v2" : "/bayer2dnr_v23") == 0)
                    rows.push_back(r);
        CalibDocument d(rows);
        ASSERT_TRUE(d.loaded);
        emptyList(d, c.list);
        // The main check is that this call returns at all. A writer that appends until the list
        // reaches the wanted size would loop forever here, since the size stays at 0.
        c.write(*d);
        EXPECT_EQ(items(d, c.list), 0);
        expectConsistent(*d);
    }
}

// ---------------------------------------------------------------- counts beyond capacity

TEST(CalibMends, V21CountsAreCutToTheirArrays)
{
    CalibDocument d(awbV21Rows());
    ASSERT_TRUE(d.loaded);
    auto r = cleared<AwbCalibDataV21>();
    // Filling the record from the document first leaves only the counts set below out of step with
    // it.
    d->ReadAwbV21FromJsonIQ(r.get(), -1, -1);
    // Each count is set to 20, above every size expected below, so a writer that trusted it would
    // read past the end of the record's array. The lists have to stop at 14, 16, 14, 14 and 7.
    r->lightSourceNum = 20;
    r->lsUsedForYuvDetNum = 20;
    r->colorBlockNum = 20;
    r->estimationLightNum = 20;
    r->wbGainClipNum = 20;
    d->WriteAwbV21ToJsonIQ(*r, -1, -1);
    EXPECT_EQ(items(d, "/wb_v21/autoPara/lightSources"), 14);
    EXPECT_EQ(items(d, "/wb_v21/autoExtPara/singleColorProces/colorBlock"), 16);
    EXPECT_EQ(items(d, "/wb_v21/autoExtPara/singleColorProces/lsUsedForEstimation"), 14);
    EXPECT_EQ(values(d, QStringLiteral("/wb_v21/autoPara/lsUsedForYuvDet")), 14);
    EXPECT_EQ(values(d, QStringLiteral("/wb_v21/autoExtPara/wbGainClip/cct")), 7);
    expectConsistent(*d);
}

// Covers both ends of the count range for V32: 40 has to be cut to what the record's array holds,
// and -1 must leave the clip table as it was.
TEST(CalibMends, V32CountsAreCutAndNegativeOnesWriteNothing)
{
    CalibDocument d(awbV32Rows());
    ASSERT_TRUE(d.loaded);
    auto r = cleared<AwbCalibDataV32>();
    d->ReadAwbV32FromJsonIQ(r.get(), -1, -1, false);
    // Kept from before the write, because a count of -1 has to leave this array exactly as it
    // stands, neither emptied nor resized.
    const std::string oldCct = d.json(QStringLiteral("/wb_v32/autoExtPara/wbGainClip/cct"));
    r->lightSourceNum = 40;
    r->wpDiffWeightLvSetNum = 40;
    r->wpDiffWeightLvSet[0].ratioNum = 2;
    r->colorBlockNum = 40;
    r->estimationLightNum = 40;
    r->blc2ForAwbNum = 40;
    // The two luma counts have no size check of their own; they are covered by the write getting
    // through and by the consistency check at the end.
    r->extraWpRange[0].lumaValueNum = 40;
    r->lightSource[0].weightLumaValueNum = 40;
    r->wbGainClipCctNum = -1;
    r->wbGainClipCriBoundUpNum = 40;
    d->WriteAwbV32ToJsonIQ(*r, -1, -1, false);
    EXPECT_EQ(items(d, "/wb_v32/autoPara/lightSources"), 13);
    EXPECT_EQ(items(d, "/wb_v32/autoPara/wpDiffLumaWeight/wpDiffWeightLvSet"), 32);
    // Only set 0 was given a ratioNum of 2, yet the last of the 32 sets is expected to hold two
    // ratio steps as well.
    EXPECT_EQ(items(d, "/wb_v32/autoPara/wpDiffLumaWeight/wpDiffWeightLvSet/31/ratioSet"), 2);
    EXPECT_EQ(items(d, "/wb_v32/autoExtPara/singleColorProces/colorBlock"), 24);
    EXPECT_EQ(items(d, "/wb_v32/autoExtPara/singleColorProces/lsUsedForEstimation"), 7);
    EXPECT_EQ(values(d, QStringLiteral("/wb_v32/autoPara/blc2ForAwb/offset/R_Channel")), 13);
    EXPECT_EQ(values(d, QStringLiteral("/wb_v32/autoExtPara/wbGainClip/cri_bound_up")), 5);
    EXPECT_EQ(d.json(QStringLiteral("/wb_v32/autoExtPara/wbGainClip/cct")), oldCct);

    // The second write starts from the 13 light sources the first one left. With a count of -1 the
    // list is expected to come down to one item, not to zero. The ratio steps are now pushed past
    // their own limit, 40 against 32.
    r->lightSourceNum = -1;
    r->wpDiffWeightLvSetNum = 1;
    r->wpDiffWeightLvSet[0].ratioNum = 40;
    d->WriteAwbV32ToJsonIQ(*r, -1, -1, false);
    EXPECT_EQ(items(d, "/wb_v32/autoPara/wpDiffLumaWeight/wpDiffWeightLvSet/0/ratioSet"), 32);
    EXPECT_EQ(items(d, "/wb_v32/autoPara/lightSources"), 1);
    expectConsistent(*d);
}

// The record's name arrays hold five entries, and a count of 9 must not lead the writers past
// them. Both kinds of storage are covered: tableUsed is a list of groups and is counted with
// items(), matrixUsed is a plain array and is counted with values().
TEST(CalibMends, NameListCountsAreCutToFive)
{
    CalibRows rows = lscRows(1, 1, 1, 1);
    rows += ccmRows("/ccm_calib", 1, 1);
    CalibDocument d(rows);
    ASSERT_TRUE(d.loaded);
    auto lsc = cleared<LscIlluminantEntry>();
    strcpy(lsc->name, "D65");
    lsc->tableUsedCount = 9;
    for (int k = 0; k < 5; ++k)
        snprintf(lsc->tableUsed[k], sizeof lsc->tableUsed[k], "t%d", k);
    d->WriteLscIlluminantsToJsonIQ({*lsc});
    EXPECT_EQ(items(d, "/lsc_v2/alscCoef/illAll/0/tableUsed"), 5);
    auto ccm = cleared<CcmIlluminantEntry>();
    ccm->matrixUsedCount = 9;
    d->WriteCcmIlluminantsToJsonIQ({*ccm}, false);
    EXPECT_EQ(values(d, QStringLiteral("/ccm_calib/TuningPara/aCcmCof/0/matrixUsed")), 5);
    expectConsistent(*d);
}

// ---------------------------------------------------------------- texts filled to capacity

TEST(CalibMends, TextsFilledToCapacityAreWrittenWhole)
{
    CalibRows rows = awbV21Rows(2);
    rows += ccmRows("/ccm_calib", 1, 1);
    CalibDocument d(rows);
    ASSERT_TRUE(d.loaded);
    auto r = cleared<AwbCalibDataV21>();
    d->ReadAwbV21FromJsonIQ(r.get(), -1, -1);
    memset(r->lightSourceName[0], 'A', sizeof r->lightSourceName[0]); // no NUL
    // The next name in memory is filled too. A read that ran past the 20 bytes of the first name
    // would pick up B's, and the comparison with exactly 20 A's would fail.
    memset(r->lightSourceName[1], 'B', sizeof r->lightSourceName[1]);
    d->WriteAwbV21ToJsonIQ(*r, -1, -1);
    EXPECT_EQ(d->GetElement(QStringLiteral("/wb_v21/autoPara/lightSources/0/name"))->stringValue(),
              QString(20, QLatin1Char('A')));

    // The two fields differ in capacity, 25 and 20 characters, so one shared limit would either
    // cut the name short or read beyond the illumination.
    auto m = cleared<CcmMatrixEntry>();
    memset(m->name, 'N', sizeof m->name);
    memset(m->illumination, 'I', sizeof m->illumination);
    d->WriteCcmMatricesToJsonIQ({*m});
    EXPECT_EQ(d->GetElement(QStringLiteral("/ccm_calib/TuningPara/matrixAll/0/name"))->stringValue(),
              QString(25, QLatin1Char('N')));
    EXPECT_EQ(d->GetElement(QStringLiteral("/ccm_calib/TuningPara/matrixAll/0/illumination"))->stringValue(),
              QString(20, QLatin1Char('I')));
}

// The JSON escapes decode to characters that take two bytes each in UTF-8. The third name needs 20
// bytes, one more than fits beside the terminator, so it has to be cut, and the cut must not split
// a character: nine characters, 18 bytes, remain.
TEST(CalibMends, Utf8NamesSurviveARoundTrip)
{
    CalibRows rows = awbV21Rows(1);
    for (CalibRow &r : rows)
        if (r.path == "/wb_v21/autoPara/lsUsedForYuvDet")
            r.value = "[\"caf\\u00e9\",\"D65\",\"\\u00e9\\u00e9\\u00e9\\u00e9\\u00e9\\u00e9\\u00e9\\u00e9\\u00e9\\u00e9\"]";
    CalibDocument d(rows);
    ASSERT_TRUE(d.loaded);
    auto r = cleared<AwbCalibDataV21>();
    d->ReadAwbV21FromJsonIQ(r.get(), -1, -1);
    EXPECT_STREQ(r->lsUsedForYuvDet[0], "caf\xc3\xa9");
    // Ten two-byte characters cut at 19 bytes end on a character boundary.
    EXPECT_EQ(strlen(r->lsUsedForYuvDet[2]), 18u);
    d->WriteAwbV21ToJsonIQ(*r, -1, -1);
    ASSERT_TRUE(d.saveAndReload());
    QStringList names;
    ASSERT_TRUE(d->ReadStringListFromJsonIQ(QStringLiteral("/wb_v21/autoPara/lsUsedForYuvDet"), names, 3));
    // value(0) gives an empty string if the list came back empty, so that shows up as a failed
    // comparison and not as an access out of range.
    EXPECT_EQ(names.value(0), QString::fromUtf8("caf\xc3\xa9"));
}

// ---------------------------------------------------------------- block weights

TEST(CalibMends, BlockWeightShapeFollowsTheDocument)
{
    // The declared length is what the document holds, the flag is what the caller passes in. The
    // cases cover all four pairings: the length decides the shape, and where the flag says
    // otherwise a log message is expected as well.
    struct Case
    {
        int declared;
        bool flag;
        bool disagree;
    };
    for (const Case &c : {Case{25, true, false}, Case{25, false, true}, Case{225, true, true}, Case{225, false, false}}) {
        SCOPED_TRACE(std::to_string(c.declared) + (c.flag ? " flag set" : " flag clear"));
        CalibRows rows = awbV32Rows(1, c.declared);
        // Numbers the weights from 1, so each cell can be recognised after it has been spread over
        // the record.
        std::string list = "[";
        for (int k = 1; k <= c.declared; ++k)
            list += (k > 1 ? "," : "") + std::to_string(k);
        for (CalibRow &r : rows)
            if (r.path == "/wb_v32/autoPara/wpDiffBlkWeight")
                r.value = list + "]";
        CalibDocument d(rows);
        ASSERT_TRUE(d.loaded);
        auto r = cleared<AwbCalibDataV32>();
        QtLogCapture log;
        d->ReadAwbV32FromJsonIQ(r.get(), -1, -1, c.flag);
        EXPECT_EQ(logHasAny(log, QStringLiteral("wpDiffBlkWeight holds")), c.disagree);
        if (c.declared == 25) {
            // Each of the 25 weights fills a 3 x 3 block of the 15 x 15 record, addressed as row *
            // 15 + column. Rows 0 to 2 are therefore alike. Row 12 opens the fifth row of blocks,
            // whose first weight is 4 * 5 + 1 = 21, and the last cell holds 25.
            const uint16_t row0[15] = {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5};
            EXPECT_EQ(0, memcmp(r->wpDiffBlkWeight, row0, sizeof row0));
            EXPECT_EQ(0, memcmp(r->wpDiffBlkWeight + 2 * 15, row0, sizeof row0));
            EXPECT_EQ(r->wpDiffBlkWeight[12 * 15], 21);
            EXPECT_EQ(r->wpDiffBlkWeight[14 * 15 + 14], 25);
        } else {
            for (int k = 0; k < 225; ++k)
                ASSERT_EQ(r->wpDiffBlkWeight[k], k + 1);
        }
        // Writing the record straight back has to give the same text, whichever flag is passed: 25
        // weights stay 25 and are not replaced by the expanded 225.
        const std::string before = d.json(QStringLiteral("/wb_v32/autoPara/wpDiffBlkWeight"));
        d->WriteAwbV32ToJsonIQ(*r, -1, -1, c.flag);
        EXPECT_EQ(d.json(QStringLiteral("/wb_v32/autoPara/wpDiffBlkWeight")), before);
    }
}

// Every cell holds its own index, so the result shows which cell was picked. Weight 1 comes from
// column 3, weight 5 from row 3 (3 * 15 = 45), and weight 24 from row 12, column 12, which is 192.
// An average over the first block would give 16 instead of 0.
TEST(CalibMends, FiveByFiveWritesTheTopLeftCellOfEachBlock)
{
    CalibDocument d(awbV32Rows(1, 25));
    ASSERT_TRUE(d.loaded);
    auto r = cleared<AwbCalibDataV32>();
    for (int k = 0; k < 225; ++k)
        r->wpDiffBlkWeight[k] = uint16_t(k);
    d->WriteAwbV32ToJsonIQ(*r, -1, -1, true);
    const QVector<uint> held = d->GetElement(QStringLiteral("/wb_v32/autoPara/wpDiffBlkWeight"))->uintArray();
    ASSERT_EQ(held.size(), 25);
    EXPECT_EQ(held.at(0), 0u);
    EXPECT_EQ(held.at(1), 3u);
    EXPECT_EQ(held.at(5), 45u);
    EXPECT_EQ(held.at(24), uint(12 * 15 + 12));
}

// ---------------------------------------------------------------- missing leaves

TEST(CalibMends, MissingLeavesAreNeverDereferenced)
{
    // The rows are removed and put back with an id leaf alone, so the tableUsed items exist but
    // have no name to read.
    CalibRows rows = without(lscRows(1), "/tableUsed/");
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 2; ++k)
            rows.push_back({"/lsc_v2/alscCoef/illAll/" + std::to_string(i) + "/tableUsed/" + std::to_string(k) + "/id",
                            "u8"});
    rows = without(rows, "/usedForCase");
    CalibDocument d(rows);
    ASSERT_TRUE(d.loaded);
    auto ill = cleared<LscIlluminantEntry>();
    d->ReadLscIlluminantFromJsonIQ(QStringLiteral("/lsc_v2/alscCoef/illAll/0"), ill.get());
    // Items are counted even when their name is missing; the name is simply left empty.
    EXPECT_EQ(ill->tableUsedCount, 2);
    EXPECT_STREQ(ill->tableUsed[0], "");
    strcpy(ill->tableUsed[0], "t0");
    d->WriteLscIlluminantsToJsonIQ({*ill, *ill});
    EXPECT_EQ(items(d, "/lsc_v2/alscCoef/illAll/1/tableUsed"), 2);
    expectConsistent(*d);

    auto all = cleared<LscCalibData>();
    d->ReadLscFromJsonIQ(all.get());
    for (int c = 0; c < kLscUseCases; ++c) // without usedForCase a light source is not stored
        EXPECT_EQ(all->illuminantCount[c], 0);
    // The tables are still read, although none of the light sources was stored.
    EXPECT_EQ(all->tableCount, 2);
}

// Here the list items exist but lack the name by which they would be matched. Readers have to
// store an empty name, and writers have to pass over the item without changing it.
TEST(CalibMends, MissingNameLeavesSkipTheirItems)
{
    CalibRows rows = lscRows(0, 1, 0, 1);
    rows += ccmRows("/ccm_calib", 1, 1);
    // Each list is removed before its replacement row is added. The other way round, the new row
    // would be dropped as well, since its path contains the same piece.
    rows = without(rows, "/lsc_v2/alscCoef/illAll");
    rows.push_back({"/lsc_v2/alscCoef/illAll/0/wbGain", "f32", 2, 4});
    rows = without(rows, "/lsc_v2/common/resolutionAll");
    rows.push_back({"/lsc_v2/common/resolutionAll/0/lsc_sect_size_x", "u16", 8});
    rows = without(rows, "/aCcmCof/");
    CalibDocument d(rows);
    ASSERT_TRUE(d.loaded);
    const std::string gains = d.json(QStringLiteral("/lsc_v2/alscCoef/illAll/0/wbGain"));
    auto e = cleared<CcmIlluminantEntry>();
    strcpy(e->name, "D65");
    d->WriteCcmIlluminantsToJsonIQ({*e}, true); // no CCM list, no LSC names: nothing to do
    EXPECT_EQ(d.json(QStringLiteral("/lsc_v2/alscCoef/illAll/0/wbGain")), gains);
    auto all = cleared<LscCalibData>();
    d->ReadLscFromJsonIQ(all.get());
    EXPECT_EQ(all->resolutionCount, 1u);
    EXPECT_STREQ(all->resolutionName[0], "");
    auto current = cleared<LscTableEntry>();
    strcpy(current->name, "1920x1080");
    d->WriteLscResolutionsToJsonIQ(QStringLiteral("/lsc_v2/common/resolutionAll"), *current,
                                   {QStringLiteral("640x480")}, 0);
    // Neither the current name nor the listed one matches the nameless item, and the list is
    // expected to stay at its one entry.
    EXPECT_EQ(items(d, "/lsc_v2/common/resolutionAll"), 1);
}

// The piece is removed from the calibration and the tuning settings alike. With nothing to compare
// the mode with, the writer answers false and the reader leaves the record cleared up to the last
// iso.
TEST(CalibMends, SettingEntriesWithoutSensorModeDoNotMatch)
{
    CalibDocument d(without(noiseRows("/ynr_v2", "/ynr_v2/TuningPara",
                                      CalibRows{{"/iso", "f32", 1, 0}, {"/sigma_curve", "f32", 5, 6}}),
                            "/Sensor_Mode"));
    ASSERT_TRUE(d.loaded);
    EXPECT_FALSE(d->WriteYnrV2CalibToJsonIQ(*cleared<YnrCalibData>(), QStringLiteral("lcg")));
    auto y = cleared<YnrCalibData>();
    d->ReadYnrV2CalibFromJsonIQ(*y, QStringLiteral("lcg"));
    EXPECT_EQ(y->iso[12], 0.0f);
}

// ---------------------------------------------------------------- writers report what they did

TEST(CalibMends, WritersAnswerFalseWhenTheyWroteNothing)
{
    CalibRows rows = ldchRows();
    rows += gicRows();
    rows += noiseRows("/bayernr_v2", "/bayernr_v2/Bayernr2D",
                      CalibRows{{"/iso", "f32", 1, 0}, {"/sigma", "s32", 16}, {"/lumapoint", "s32", 16}});
    CalibDocument full(rows);
    ASSERT_TRUE(full.loaded);
    auto ldch = cleared<LdchCalibData>();
    EXPECT_TRUE(full->WriteLdchToJsonIQ(*ldch));
    EXPECT_TRUE(full->WriteGicCalibToJsonIQ(*cleared<GicCalibData>()));
    // The mode is compared with its letter case, so "LCG" finds no entry although every leaf is
    // present.
    EXPECT_FALSE(full->WriteBayernrV2CalibToJsonIQ(*cleared<BayernrCalibData>(), QStringLiteral("LCG")));

    // Each writer loses the one node it depends on. For the noise module that is the whole
    // Calib_ISO list, so even a mode spelled as in the document leaves nothing to write.
    CalibDocument partial(without(without(without(rows, "/aldch/param/coefficient"),
                                          "/GicData/ISO"),
                                  "/Calib_ISO/"));
    ASSERT_TRUE(partial.loaded);
    EXPECT_FALSE(partial->WriteLdchToJsonIQ(*ldch));
    EXPECT_FALSE(partial->WriteGicCalibToJsonIQ(*cleared<GicCalibData>()));
    EXPECT_FALSE(partial->WriteBayernrV2CalibToJsonIQ(*cleared<BayernrCalibData>(), QStringLiteral("lcg")));

    // With black level rows alone, the modules themselves are absent, and the writers have to
    // answer false without finding any Setting list.
    CalibDocument none(blcRows(1));
    ASSERT_TRUE(none.loaded);
    EXPECT_FALSE(none->WriteYnrV3CalibToJsonIQ(*cleared<YnrCalibData>(), QStringLiteral("lcg")));
    EXPECT_FALSE(none->WriteBayer2dnrV23CalibToJsonIQ(*cleared<BayertnrCalibData>(), QStringLiteral("lcg")));
}

// ---------------------------------------------------------------- clip tables

TEST(CalibMends, V21ClipTablesSurviveAMissingLowerBound)
{
    CalibDocument d(without(awbV21Rows(1), "/cri_bound_low"));
    ASSERT_TRUE(d.loaded);
    const std::string cct = d.json(QStringLiteral("/wb_v21/autoExtPara/wbGainClip/cct"));
    const std::string up = d.json(QStringLiteral("/wb_v21/autoExtPara/wbGainClip/cri_bound_up"));
    auto r = cleared<AwbCalibDataV21>();
    d->ReadAwbV21FromJsonIQ(r.get(), -1, -1);
    // The reader marks the incomplete table with -1, which the writer takes as "leave alone". A 0
    // here would make the next write empty the two arrays that are still present.
    EXPECT_EQ(r->wbGainClipNum, -1);
    d->WriteAwbV21ToJsonIQ(*r, -1, -1);
    // Saving and loading again makes sure the arrays survive in the file too, not just in memory.
    ASSERT_TRUE(d.saveAndReload());
    EXPECT_EQ(d.json(QStringLiteral("/wb_v21/autoExtPara/wbGainClip/cct")), cct);
    EXPECT_EQ(d.json(QStringLiteral("/wb_v21/autoExtPara/wbGainClip/cri_bound_up")), up);

    r->wbGainClipNum = 0; // an explicit 0 empties them
    d->WriteAwbV21ToJsonIQ(*r, -1, -1);
    EXPECT_EQ(values(d, QStringLiteral("/wb_v21/autoExtPara/wbGainClip/cct")), 0);
}
