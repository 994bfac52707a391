// Black level and lens shading: ISO-sized blocks, sector sizes and
// gradients, light-source groups, table limits and the resolution list.
#include "calibtest.h"

#include <QVector>

using namespace iqtest;

namespace {

// The match is a plain substring test, so a piece such as "Blc1TuningPara" drops every row below
// that node. The rows passed in stay as they are, and a piece that matches nothing gives back a
// full copy.
CalibRows without(const CalibRows &rows, const std::string &piece)
{
    CalibRows out;
    for (const CalibRow &r : rows)
        if (r.path.find(piece) == std::string::npos)
            out.push_back(r);
    return out;
}

// Works on its own copy of the rows, so one table can serve several variants. Only an exact path
// matches, and a path that is not in the table changes nothing without a report. The value is JSON
// text, so a string has to bring its own quotes, as "\"320x240\"" does.
CalibRows withValue(CalibRows rows, const std::string &path, const std::string &value)
{
    for (CalibRow &r : rows)
        if (r.path == path)
            r.value = value;
    return rows;
}

// Builds JSON array text for withValue: repeated(7, 3) gives "[7,7,7]" and a count of 0 gives
// "[]".
std::string repeated(int value, int count)
{
    std::string s = "[";
    for (int k = 0; k < count; ++k)
        s += (k ? "," : "") + std::to_string(value);
    return s + "]";
}

// A missing list gives -1, which keeps it apart from a list that exists but is empty.
int items(CalibDocument &d, const char *path)
{
    IQGroupArray *list = d->GetGroupArray(QLatin1String(path));
    return list ? int(list->items.size()) : -1;
}

} // namespace

// The ISO list and the channels hold nine entries while the loop checks thirteen slots of the
// record. The reader must fill the first nine and leave the rest cleared.
TEST(CalibBlc, BlocksTakeAsManyEntriesAsTheirIsoList)
{
    CalibRows rows;
    for (const char *g : {"/ablcV32_calib/Blc0TuningPara", "/ablcV32_calib/Blc1TuningPara"}) {
        rows.push_back({std::string(g) + "/enable", "bool", 1, -1, "", "1"});
        for (const char *c : {"ISO", "R_Channel", "Gr_Channel", "Gb_Channel", "B_Channel"})
            rows.push_back({std::string(g) + "/BLC_Data/" + c, "f32", 9, 2});
    }
    CalibDocument d(rows);
    ASSERT_TRUE(d.loaded);
    auto r = cleared<BlcCalibData>();
    d->ReadBlcV32FromJsonIQ(r.get());
    EXPECT_EQ(r->Blc1.enable, 1);
    for (int k = 0; k < 13; ++k) {
        SCOPED_TRACE(k);
        const double expected =
            k < 9 ? derivedNumber("/ablcV32_calib/Blc1TuningPara/BLC_Data/Gb_Channel", "f32", k, 2, 9) : 0.0;
        // The field is a float, so the double is narrowed before the exact comparison; otherwise
        // most decimal fractions would differ.
        EXPECT_EQ(r->Blc1.gb[k], float(expected));
    }
    EXPECT_EQ(r->Ob.enable, 0); // no Ob block in this document
}

// Covers two separate readers: one meets a document whose second block is absent, the other meets
// channels longer than the record.
TEST(CalibBlc, MissingBlc1LeavesItClearedAndChannelsReadThirteen)
{
    CalibDocument d(without(blcRows(1), "Blc1TuningPara"));
    ASSERT_TRUE(d.loaded);
    auto r = cleared<BlcCalibData>();
    d->ReadBlcWithBlc1FromJsonIQ(r.get());
    EXPECT_EQ(r->Blc1.enable, 0);
    EXPECT_EQ(r->Blc1.r[0], 0.0f);
    EXPECT_EQ(r->Blc0.r[12], float(derivedNumber("/ablc_calib/BlcTuningPara/BLC_Data/R_Channel", "f32", 12, 2, 13)));

    // These rows carry no ISO list, so the limit of 13 comes from the record. Entry 12 is the last
    // one taken from the 16 in the document.
    CalibRows sixteen;
    for (const char *c : {"R_Channel", "Gr_Channel", "Gb_Channel", "B_Channel"})
        sixteen.push_back({std::string("/ablc_calib/BlcTuningPara/BLC_Data/") + c, "f32", 16, 2});
    CalibDocument e(sixteen);
    ASSERT_TRUE(e.loaded);
    auto v21 = cleared<BlcCalibDataV21>();
    // The capture has to exist before the read, because the size message is logged during the
    // call.
    QtLogCapture log;
    e->ReadBlcChannelsFromJsonIQ(v21.get());
    EXPECT_EQ(v21->b[12], float(derivedNumber("/ablc_calib/BlcTuningPara/BLC_Data/B_Channel", "f32", 12, 2, 16)));
    EXPECT_TRUE(logHas(log, {"JsonIQ size (", "16", ") != CalibData size (", "13"}));
    EXPECT_TRUE(logHasAny(log, QStringLiteral("Use the smaller one")));
}

TEST(CalibLsc, ResolutionGradientsStopAtAZeroSize)
{
    // The x sizes are valid throughout and only y has a zero, at index 3. An x gradient that stays
    // 0 therefore shows that the zero in y also keeps the x gradients from being set.
    CalibRows rows = withValue(lscRows(1), "/lsc_v2/common/resolutionAll/0/lsc_sect_size_x", repeated(120, 16));
    rows = withValue(rows, "/lsc_v2/common/resolutionAll/0/lsc_sect_size_y",
                     "[100,100,100,0,100,100,100,100,100,100,100,100,100,100,100,100]");
    CalibDocument d(rows);
    ASSERT_TRUE(d.loaded);
    auto e = cleared<LscTableEntry>();
    QtLogCapture log;
    d->ReadLscResolutionFromJsonIQ(QStringLiteral("/lsc_v2/common/resolutionAll/0"), e.get(), 1);
    EXPECT_TRUE(logHasAny(log, QStringLiteral("LscYSizeTbl is zeros!")));
    EXPECT_EQ(e->LscYGradTbl[2], 328); // 32768 / 100 + 0.5
    EXPECT_EQ(e->LscYGradTbl[3], 0);
    EXPECT_EQ(e->LscXGradTbl[0], 0); // x left as it was
    // The sizes are copied in full even though the gradients are given up.
    EXPECT_EQ(e->LscXSizeTbl[15], 120);
    // memcmp compares raw bytes, so the element type here must match that of the record's layout.
    const uint16_t layout[4] = {16, 10, 15, 15};
    EXPECT_EQ(0, memcmp(e->layout, layout, sizeof layout));

    // Counterpart to the case above: the same x sizes with the y sizes left alone, so the x
    // gradients are filled up to the last sector.
    CalibDocument x(withValue(lscRows(1), "/lsc_v2/common/resolutionAll/0/lsc_sect_size_x", repeated(120, 16)));
    ASSERT_TRUE(x.loaded);
    auto f = cleared<LscTableEntry>();
    x->ReadLscResolutionFromJsonIQ(QStringLiteral("/lsc_v2/common/resolutionAll/0"), f.get(), 1);
    // 32768 / 120 is 273.07; adding 0.5 and truncating gives 273.
    EXPECT_EQ(f->LscXGradTbl[15], 273);
}

// Platform 0 takes 8 of the 16 sizes in the document, where the test above uses platform 1 and
// gets all 16.
TEST(CalibLsc, PlatformZeroReadsEightSectors)
{
    CalibDocument d(lscRows(1));
    ASSERT_TRUE(d.loaded);
    auto e = cleared<LscTableEntry>();
    QtLogCapture log;
    d->ReadLscResolutionFromJsonIQ(QStringLiteral("/lsc_v2/common/resolutionAll/1"), e.get(), 0);
    EXPECT_TRUE(logHas(log, {"JsonIQ size (", "16", ") != CalibData size (", "8"}));
    // Index 7 is the last sector read and index 8 the first one left cleared, so the two checks
    // enclose the limit.
    EXPECT_NE(e->LscXSizeTbl[7], 0);
    EXPECT_EQ(e->LscXSizeTbl[8], 0);
    EXPECT_EQ(e->LscXGradTbl[8], 0);
}

// The name comparison is case-sensitive: "GRAY" gets usedForCase 2, while "gray" is treated like
// D65 and gets 0.
TEST(CalibLsc, GrayLightSourcesAreUsedForCaseTwo)
{
    CalibDocument d(lscRows(1));
    ASSERT_TRUE(d.loaded);
    QVector<LscIlluminantEntry> list;
    for (const char *name : {"GRAY", "gray", "D65"}) {
        auto e = cleared<LscIlluminantEntry>();
        strcpy(e->name, name);
        // The vector stores a copy, so the record may go away at the end of each pass.
        list.append(*e);
    }
    d->WriteLscIlluminantsToJsonIQ(list);
    const uint expected[3] = {2, 0, 0};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(d->GetElement(QStringLiteral("/lsc_v2/alscCoef/illAll/%1/usedForCase").arg(i))->uintValue(),
                  expected[i]);
}

// Each wanted name takes a different route: 960x540 is kept from the document, 2592X1944 comes
// from the current entry, and 4000x3000 is in neither and is dropped.
TEST(CalibLsc, ResolutionListTakesFileAndCurrentEntriesInLowerCase)
{
    CalibDocument d(lscRows(1));
    ASSERT_TRUE(d.loaded);
    // Read before the write, because the entry moves from index 1 to index 0 when the list is
    // rebuilt.
    const QVector<uint> fileSizes =
        d->GetElement(QStringLiteral("/lsc_v2/common/resolutionAll/1/lsc_sect_size_x"))->uintArray();
    auto current = cleared<LscTableEntry>();
    strcpy(current->name, "2592X1944");
    for (int k = 0; k < 16; ++k)
        current->LscXSizeTbl[k] = current->LscYSizeTbl[k] = uint16_t(100 + k);
    d->WriteLscResolutionsToJsonIQ(QStringLiteral("/lsc_v2/common/resolutionAll"), *current,
                                   {QStringLiteral("960x540"), QStringLiteral("4000x3000"),
                                    QStringLiteral("2592X1944")},
                                   1);
    // This must be an ASSERT: the lines below dereference elements at index 0 and 1 without a null
    // check.
    ASSERT_EQ(items(d, "/lsc_v2/common/resolutionAll"), 2);
    EXPECT_EQ(d->GetElement(QStringLiteral("/lsc_v2/common/resolutionAll/0/name"))->stringValue(),
              QLatin1String("960x540"));
    EXPECT_EQ(d->GetElement(QStringLiteral("/lsc_v2/common/resolutionAll/0/lsc_sect_size_x"))->uintArray(), fileSizes);
    EXPECT_EQ(d->GetElement(QStringLiteral("/lsc_v2/common/resolutionAll/1/name"))->stringValue(),
              QLatin1String("2592x1944"));
    // Entry 15 was set to 100 + 15, so these sizes come from the current record.
    EXPECT_EQ(d->GetElement(QStringLiteral("/lsc_v2/common/resolutionAll/1/lsc_sect_size_y"))->uintArray().at(15), 115u);
    expectConsistent(*d);
}

TEST(CalibLsc, WholeTreeReadKeepsItsLimits)
{
    // 281 tables (the last one beyond the record), 16 light sources of group 0
    // (two beyond), one with usedForCase 4, and a table whose resolution the
    // resolution list lacks.
    CalibRows rows = lscRows(1, 281, 18, 2, 2); // short grids keep the document small
    // Entries 0 to 16 ask for group 0, more than its 14 places; entry 17 asks for case 4, which
    // must not be counted in groups 1 to 3.
    for (int i = 0; i < 18; ++i)
        rows = withValue(rows, "/lsc_v2/alscCoef/illAll/" + std::to_string(i) + "/usedForCase",
                         i == 17 ? "4" : "0");
    rows = withValue(rows, "/lsc_v2/tbl/tableAll/5/resolution", "\"320x240\"");
    CalibDocument d(rows);
    ASSERT_TRUE(d.loaded);
    auto all = cleared<LscCalibData>();
    d->ReadLscFromJsonIQ(all.get());
    EXPECT_EQ(all->valid, 1);
    EXPECT_EQ(all->enable, 1);
    EXPECT_EQ(all->tableCount, 280);
    EXPECT_EQ(all->illuminantCount[0], 14);
    EXPECT_EQ(all->illuminantCount[1] + all->illuminantCount[2] + all->illuminantCount[3], 0);
    EXPECT_EQ(all->resolutionCount, 2u);
    EXPECT_STREQ(all->resolutionName[1], "960x540");
    // Table 4 names 1920x1080: its sizes come from resolution 0.
    EXPECT_EQ(all->tables[4].LscXSizeTbl[15],
              d->GetElement(QStringLiteral("/lsc_v2/common/resolutionAll/0/lsc_sect_size_x"))->uintArray().at(15));
    // An unknown resolution costs table 5 only its sector sizes; its samples are still read, as
    // the next check shows.
    EXPECT_EQ(all->tables[5].LscXSizeTbl[0], 0);
    EXPECT_EQ(all->tables[5].red[1],
              d->GetElement(QStringLiteral("/lsc_v2/tbl/tableAll/5/lsc_samples_red/uCoeff"))->uintArray().at(1));
    // Index 279 is the last place in the record, so the cut at 280 must not lose this table.
    EXPECT_EQ(all->tables[279].layout[0], 16);
    EXPECT_EQ(all->tables[279].LscXGradTbl[0], 0); // no gradients here
}
