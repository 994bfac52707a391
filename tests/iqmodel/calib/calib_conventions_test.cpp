// Conventions shared by the calibration readers and writers: list rewriting,
// per-ISO normalisation, enum texts, the polynomial and the record layout.
#include "calibtest.h"

#include "calib/evalpoly.h"

#include <QVector>

#include <cstddef>
#include <cstring>

using namespace iqtest;

namespace {

// Every item gets the same eight members, so any item can stand in for another when a list is
// rewritten. The item number in the path is what makes the rows list entries: with items = 3 the
// paths run from tableAll/0 to tableAll/2. Zero items gives no rows at all, and so no list in the
// document.
CalibRows listRows(int items)
{
    CalibRows rows;
    for (int i = 0; i < items; ++i) {
        const std::string e = "/lsc_v2/tbl/tableAll/" + std::to_string(i);
        rows.push_back({e + "/name", "string"});
        rows.push_back({e + "/resolution", "string"});
        rows.push_back({e + "/illumination", "string"});
        rows.push_back({e + "/vignetting", "f32", 1, 2});
        for (const char *c : {"red", "greenR", "greenB", "blue"})
            rows.push_back({e + "/lsc_samples_" + c + "/uCoeff", "u16", 17});
    }
    return rows;
}

// Makes a record whose values tell both the entry and the channel apart. The channels start 1000
// apart above base, so a swapped channel shows up: with base 100, red[5] is 105 and blue[5] is
// 3105. The name is copied with strcpy and has to fit the member together with its terminator.
LscTableEntry table(const char *name, uint16_t base)
{
    LscTableEntry t;
    // Zeroing first gives the members that are not set below, and the bytes after each text, a
    // known value.
    memset(&t, 0, sizeof t);
    strcpy(t.name, name);
    strcpy(t.resolution, "1920x1080");
    strcpy(t.illumination, "D65");
    t.vignetting = 70.5f;
    for (int k = 0; k < kLscGridValues; ++k) {
        t.red[k] = uint16_t(base + k);
        t.greenR[k] = uint16_t(base + 1000 + k);
        t.greenB[k] = uint16_t(base + 2000 + k);
        t.blue[k] = uint16_t(base + 3000 + k);
    }
    return t;
}

} // namespace

TEST(CalibConventions, DocumentBuilderLoadsTheTableWithDerivedValues)
{
    CalibDocument d(listRows(3));
    ASSERT_TRUE(d.loaded);
    IQGroupArray *list = d->GetGroupArray(QStringLiteral("/lsc_v2/tbl/tableAll"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->items.size(), 3);
    const IQElement *name = d->GetElement(QStringLiteral("/lsc_v2/tbl/tableAll/2/name"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->stringValue().toStdString(), derivedString("/lsc_v2/tbl/tableAll/2/name"));
    // The derived text depends on the path, so a lookup that landed on the neighbouring item would
    // be noticed.
    EXPECT_NE(name->stringValue(), d->GetElement(QStringLiteral("/lsc_v2/tbl/tableAll/1/name"))->stringValue());
    EXPECT_FALSE(d->enumDefs.isEmpty());
    expectConsistent(*d);
}

// After a rewrite the list has as many items as there are entries, but at least one: five items
// with two entries shrink to 2, two items with four entries grow to 4, and no entries leave item 0
// alone.
TEST(CalibConventions, ListRewriteLeavesOneItemPerEntryOverCopiesOfItemZero)
{
    struct Case
    {
        const char *what;
        int items;
        int entries;
        int expected;
    };
    const Case cases[] = {
        {"five items, two entries", 5, 2, 2},
        {"two items, four entries", 2, 4, 4},
        {"empty vector keeps item 0", 5, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CalibDocument d(listRows(c.items));
        ASSERT_TRUE(d.loaded);
        // Taken before the write, because with one or more entries the write replaces the values
        // of item 0.
        const std::string oldItem0 = d.json(QStringLiteral("/lsc_v2/tbl/tableAll/0"));
        QVector<LscTableEntry> tables;
        for (int j = 0; j < c.entries; ++j)
            tables.append(table(j == 0 ? "first" : "later", uint16_t(100 * j)));
        d->WriteLscTablesToJsonIQ(tables);
        EXPECT_EQ(d->GetGroupArray(QStringLiteral("/lsc_v2/tbl/tableAll"))->items.size(), c.expected);
        // Only the empty vector has to leave item 0 untouched; in the other cases it now carries
        // the first entry.
        if (c.entries == 0)
            EXPECT_EQ(d.json(QStringLiteral("/lsc_v2/tbl/tableAll/0")), oldItem0);
        for (int j = 0; j < c.entries; ++j) {
            const QString e = QStringLiteral("/lsc_v2/tbl/tableAll/%1").arg(j);
            EXPECT_EQ(d->GetElement(e + "/name")->stringValue(), QLatin1String(j == 0 ? "first" : "later"));
            // Blue starts at base + 3000 and the base is 100 * j, so index 5 of item 3 must read
            // 300 + 3000 + 5 = 3305.
            EXPECT_EQ(d->GetElement(e + "/lsc_samples_blue/uCoeff")->uintArray().at(5), uint(100 * j + 3005));
        }
        expectConsistent(*d);
    }
}

// The document has an unrelated element but no tableAll, and the writer must not create the list
// to make room for its entry.
TEST(CalibConventions, ListRewriteOnAMissingListChangesNothing)
{
    CalibDocument d(CalibRows{{"/lsc_v2/other", "u8"}});
    ASSERT_TRUE(d.loaded);
    QtLogCapture log;
    d->WriteLscTablesToJsonIQ({table("t", 1)});
    EXPECT_EQ(d->GetGroupArray(QStringLiteral("/lsc_v2/tbl/tableAll")), nullptr);
    expectConsistent(*d);
}

// The ladder doubles from 50, so item i holds 50 * 2^i: item 0 is 50, item 3 is 400 and item 12 is
// 204800. The gains show where each item came from, since only the iso values are replaced.
TEST(CalibConventions, NormalizeTuningIsoBringsTheListToThirteenLadderIsos)
{
    struct Case
    {
        const char *what;
        int items;
    };
    for (const Case &c : {Case{"short list", 9}, Case{"long list", 16}, Case{"exact list", 13}}) {
        SCOPED_TRACE(c.what);
        CalibRows rows;
        for (int i = 0; i < c.items; ++i) {
            rows.push_back({"/m/Tuning_ISO/" + std::to_string(i) + "/iso", "f32", 1, 0});
            rows.push_back({"/m/Tuning_ISO/" + std::to_string(i) + "/gain", "f32", 1, 2});
        }
        CalibDocument d(rows);
        ASSERT_TRUE(d.loaded);
        // Read before the call, which changes the list. The index is that of the last original
        // item to survive: 8 for nine items, 12 for sixteen and for thirteen.
        const double lastGain = d->GetElement(QStringLiteral("/m/Tuning_ISO/%1/gain").arg(std::min(c.items, 13) - 1))
                                    ->doubleValue();
        // In the nine-item case item 8 is the last one, so its gain is the value that the appended
        // items 9 to 12 must repeat.
        const double gain8 = d->GetElement(QStringLiteral("/m/Tuning_ISO/8/gain"))->doubleValue();
        d->NormalizeTuningIso(QStringLiteral("/m/Tuning_ISO"));
        ASSERT_EQ(d->GetGroupArray(QStringLiteral("/m/Tuning_ISO"))->items.size(), 13);
        for (int i = 0; i < 13; ++i)
            EXPECT_EQ(d->GetElement(QStringLiteral("/m/Tuning_ISO/%1/iso").arg(i))->doubleValue(), 50.0 * (1 << i));
        if (c.items < 13) // copies of the last item
            EXPECT_EQ(d->GetElement(QStringLiteral("/m/Tuning_ISO/12/gain"))->doubleValue(), gain8);
        else // items 13 and up removed
            EXPECT_EQ(d->GetElement(QStringLiteral("/m/Tuning_ISO/12/gain"))->doubleValue(), lastGain);
        expectConsistent(*d);
    }
}

// The list still grows from 3 to 13 items, but the iso one level down keeps its 7. This pins that
// the ladder is written only to an iso that is a direct member of the item.
TEST(CalibConventions, NormalizeTuningIsoSkipsItemsWithoutADirectIso)
{
    CalibRows rows;
    for (int i = 0; i < 3; ++i) {
        const std::string e = "/m/Tuning_ISO/" + std::to_string(i);
        // item 1 is read from the same template: every item has the same members,
        // so the "no iso" case uses a nested iso only.
        rows.push_back({e + "/inner/iso", "f32", 1, 0, "", "7"});
        rows.push_back({e + "/gain", "f32", 1, 2});
    }
    CalibDocument d(rows);
    ASSERT_TRUE(d.loaded);
    d->NormalizeTuningIso(QStringLiteral("/m/Tuning_ISO"));
    EXPECT_EQ(d->GetGroupArray(QStringLiteral("/m/Tuning_ISO"))->items.size(), 13);
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(d->GetElement(QStringLiteral("/m/Tuning_ISO/%1/inner/iso").arg(i))->doubleValue(), 7.0);
    expectConsistent(*d);
}

TEST(CalibConventions, NormalizeTuningIsoOnMissingOrEmptyListEnds)
{
    CalibRows rows{{"/m/other", "u8"}};
    CalibDocument d(rows);
    ASSERT_TRUE(d.loaded);
    d->NormalizeTuningIso(QStringLiteral("/m/Tuning_ISO")); // missing
    CalibRows withList{{"/m/Tuning_ISO/0/iso", "f32", 1, 0}};
    CalibDocument e(withList);
    ASSERT_TRUE(e.loaded);
    IQGroupArray *list = e->GetGroupArray(QStringLiteral("/m/Tuning_ISO"));
    ASSERT_NE(list, nullptr);
    // Removing the only item leaves a list that exists but has nothing in it, so there is no last
    // item to copy from. The call has to return with the size still 0 instead of trying to reach
    // thirteen.
    list->removeItem(0);
    ASSERT_EQ(list->items.size(), 0);
    e->NormalizeTuningIso(QStringLiteral("/m/Tuning_ISO")); // empty: must end
    EXPECT_EQ(list->items.size(), 0);
    expectConsistent(*e);
}

// The element itself holds the OUTDOOR text while an unmatched number answers INDOOR, so the
// default is not simply the element's current value.
TEST(CalibConventions, GetEnumStringAnswersTheLastMatchOrTheDefault)
{
    CalibRows rows{{"/wb_v21/autoPara/lightSources/0/doorType", "enum", 1, -1, "AwbDoorType",
                    "\"CALIB_AWB_DOOR_TYPE_OUTDOOR\""}};
    CalibDocument d(rows);
    ASSERT_TRUE(d.loaded);
    const QString path = QStringLiteral("/wb_v21/autoPara/lightSources/0/doorType");
    struct Case
    {
        const char *what;
        int value;
        const char *text;
    };
    const Case cases[] = {
        {"shared number: the later text", 2, "CALIB_AWB_DOOR_TYPE_AMBIGUITY"},
        {"single match", 3, "CALIB_AWB_DOOR_TYPE_OUTDOOR"},
        {"no match: the default text", 9, "CALIB_AWB_DOOR_TYPE_INDOOR"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(IQGroupFilter::GetEnumString(d.doc.get(), path, c.value), QLatin1String(c.text));
    }
    QtLogCapture log;
    EXPECT_TRUE(IQGroupFilter::GetEnumString(d.doc.get(), QStringLiteral("/wb_v21/missing"), 1).isEmpty());
    EXPECT_TRUE(logHas(log, {"GetEnumString: Can not find full path: ", "/wb_v21/missing"}));
    // Without definitions even 3, which matched above, falls back to the default. The default
    // therefore does not depend on enumDefs.
    d->enumDefs.clear();
    EXPECT_EQ(IQGroupFilter::GetEnumString(d.doc.get(), path, 3), QLatin1String("CALIB_AWB_DOOR_TYPE_INDOOR"));
}

// The first coefficient belongs to the fourth power and the last one is the constant term.
TEST(CalibConventions, EvalPolyRunsInSinglePrecisionInHornerOrder)
{
    // Only the linear and constant terms are set, so the results can be checked by hand: 0.5 * 256
    // - 100 = 28, and at 0 just the constant is left.
    const float c1[5] = {0.0f, 0.0f, 0.0f, 0.5f, -100.0f};
    EXPECT_EQ(eval_poly4f(0.0f, c1), -100.0f);
    EXPECT_EQ(eval_poly4f(256.0f, c1), 28.0f);
    const float c2[5] = {1.0f, 2.0f, 3.0f, 4.0f, 5.0f};
    EXPECT_EQ(eval_poly4f(2.0f, c2), 57.0f); // 16 + 16 + 12 + 8 + 5
    // Single precision: 1e8 + 1 rounds away in float but not in double.
    const float c3[5] = {0.0f, 0.0f, 0.0f, 1.0f, 1e8f};
    // Neighbouring floats near 1e8 are 8 apart, so adding 1 gives 1e8 again.
    EXPECT_EQ(eval_poly4f(1.0f, c3), 1e8f);
}

// Pins offsets and sizes of the records, so that inserting, reordering or resizing a member fails
// here.
TEST(CalibConventions, RecordsKeepTheirLayout)
{
    EXPECT_EQ(offsetof(CcmIlluminantEntry, name), 0u);
    EXPECT_EQ(offsetof(CcmMatrixEntry, name), 0u);
    EXPECT_EQ(sizeof(CcmMatrixEntry::illumination), 20u);
    EXPECT_EQ(sizeof(LdchCalibData::meshfile), 256u);
    EXPECT_EQ(offsetof(LdchCalibData, enable), 0u);
    // Four channels of 13 floats make 208 bytes, which leaves no room for padding or a further
    // member.
    EXPECT_EQ(sizeof(BlcCalibDataV21), 4 * 13 * sizeof(float));
    EXPECT_EQ(sizeof(AwbCalibDataV32::blc2ForAwbR) / sizeof(float), 14u);
    // A range is enough here, and it shows the order of size: a record of more than 600 KiB is
    // better kept on the heap than in a local variable.
    EXPECT_LT(sizeof(LscCalibData), 800u * 1024u);
    EXPECT_GT(sizeof(LscCalibData), 600u * 1024u);
}

TEST(CalibConventions, RemovingTheTailAtOnceKeepsTheTreeConsistent)
{
    CalibDocument d(listRows(5));
    ASSERT_TRUE(d.loaded);
    IQGroupArray *list = d->GetGroupArray(QStringLiteral("/lsc_v2/tbl/tableAll"));
    ASSERT_NE(list, nullptr);
    // Item 1 is the last one that stays, so its text is compared before and after to show that the
    // cut does not reach into it.
    const std::string second = d.json(QStringLiteral("/lsc_v2/tbl/tableAll/1"));
    list->removeItemsFrom(2);
    EXPECT_EQ(list->items.size(), 2);
    // The list exists twice, as the items of the group array and as the cJSON array beneath it.
    // Both must shrink together, or a later save would not match what the tree shows.
    EXPECT_EQ(cJSON_GetArraySize(node(*d, QStringLiteral("/lsc_v2/tbl/tableAll"))), 2);
    EXPECT_EQ(d.json(QStringLiteral("/lsc_v2/tbl/tableAll/1")), second);
    EXPECT_EQ(d->GetElement(QStringLiteral("/lsc_v2/tbl/tableAll/2/name")), nullptr);
    list->removeItemsFrom(7); // beyond the end: nothing
    EXPECT_EQ(list->items.size(), 2);
    expectConsistent(*d);
}

TEST(PipelineTable, FillCutsLongTextsAndIgnoresRowsOutsideTheTable)
{
    PipelineRow rows[kPipelineRows];
    // Zeroes padding bytes too, which the whole-row memcmp at the end relies on.
    std::memset(rows, 0, sizeof rows);
    fill_pipeline_row(rows, 0, "CONV422", 1, "V1", 0, 1);
    // Both texts have 19 characters and are cut to 15 plus the terminator: the module ends at O
    // and the version at e.
    fill_pipeline_row(rows, kPipelineRows - 1, "ABCDEFGHIJKLMNOPQRS", 1, "0123456789abcdefXYZ", 1, 0);
    // The two indexes just outside the table, one on each side, must write nothing.
    fill_pipeline_row(rows, -1, "BLC", 1, "V1", 1, 1);
    fill_pipeline_row(rows, kPipelineRows, "BLC", 1, "V1", 1, 1);

    EXPECT_STREQ(rows[0].module, "CONV422");
    EXPECT_STREQ(rows[0].version, "V1");
    EXPECT_EQ(rows[0].enable, 1);
    EXPECT_EQ(rows[0].dbgpng, 0);
    EXPECT_EQ(rows[0].dbgyuv, 1);
    EXPECT_STREQ(rows[kPipelineRows - 1].module, "ABCDEFGHIJKLMNO");
    EXPECT_STREQ(rows[kPipelineRows - 1].version, "0123456789abcde");

    PipelineRow zero;
    std::memset(&zero, 0, sizeof zero);
    // Leaves out the first and last rows, which were filled above. Every row between them must
    // still be all zero bytes, so the two rejected calls did not land there either.
    for (int i = 1; i < kPipelineRows - 1; ++i)
        EXPECT_EQ(std::memcmp(&rows[i], &zero, sizeof zero), 0) << "row " << i;
}
