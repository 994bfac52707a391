// The LSC merge over records: the chosen IQ tables and calibrated lights into tables, illuminants,
// tableUsed lists and resolution names; ordering, the consistency flag, GRAY last, and the choices
// it refuses or leaves out.
#include "lscmerge.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Starts from a zeroed record and names it resolution_illumination_vignetting. The number goes
// through QString's default double format, so 100 gives "1920x1080_D65_100" and 82.5 gives
// "1920x1080_D65_82.5", with no trailing zeros.
LscTableEntry iq_table(const char *resolution, const char *illumination, float vignetting)
{
    LscTableEntry t = {};
    const QString name = QString("%1_%2_%3").arg(resolution, illumination).arg(double(vignetting));
    // Each copy stops one byte short of its array; the zeroed record then supplies the terminator
    // even when a text fills the rest.
    std::strncpy(t.name, name.toUtf8().constData(), sizeof t.name - 1);
    std::strncpy(t.resolution, resolution, sizeof t.resolution - 1);
    std::strncpy(t.illumination, illumination, sizeof t.illumination - 1);
    t.vignetting = vignetting;
    t.red[0] = 7; // marks a table read from the IQ file
    return t;
}

// Gains of 2, 3, 4, 5 and vig values of 50 differ from what a calibrated light gets in the merge
// (1, 4, 8, 16 and 100, 100, 90, 70), so a test can tell a kept record from a replaced one.
LscIlluminantEntry iq_illuminant(const char *name, float r, float b)
{
    LscIlluminantEntry e = {};
    std::strncpy(e.name, name, sizeof e.name - 1);
    e.wbGain[0] = r;
    e.wbGain[1] = b;
    for (int i = 0; i < 4; ++i) {
        e.gains[i] = 2.0f + float(i);
        e.vig[i] = 50.0f;
    }
    // The merge has to rebuild this list from the chosen tables: "stale" must not appear in any
    // result.
    std::strcpy(e.tableUsed[0], "stale");
    e.tableUsedCount = 1;
    return e;
}

// Fills each 17x17 channel with its own constant, value + c, so swapped channels show up: 1200
// gives 1200, 1201, 1202 and 1203, the last one for B.
LscGainTables tables_of(uint16_t value)
{
    LscGainTables t;
    for (int c = 0; c < 4; ++c)
        t[c] = cv::Mat(17, 17, CV_16UC1, cv::Scalar(value + c));
    return t;
}

// The first number is expected in wbGain[0] of the merged illuminant and the second in wbGain[1].
cv::Mat gains(float gr, float gb)
{
    cv::Mat g(1, 2, CV_32FC1);
    g.at<float>(0) = gr;
    g.at<float>(1) = gb;
    return g;
}

QStringList names(const QVector<LscTableEntry> &tables)
{
    QStringList out;
    for (const LscTableEntry &t : tables)
        out << QString::fromUtf8(t.name);
    return out;
}

QStringList names(const QVector<LscIlluminantEntry> &list)
{
    QStringList out;
    for (const LscIlluminantEntry &e : list)
        out << QString::fromUtf8(e.name);
    return out;
}

// Reads only the first tableUsedCount slots; text left in later slots is not compared.
QStringList used(const LscIlluminantEntry &e)
{
    QStringList out;
    for (int i = 0; i < e.tableUsedCount; ++i)
        out << QString::fromUtf8(e.tableUsed[i]);
    return out;
}

// IQ: 1920x1080 A and D65 at 100 (illuminants A and D65); calibrated D65 and TL84 at 1920 x 1080.
LscMergeInput usual()
{
    // The tick lists run parallel to what they choose from: xmlChoose[i] belongs to iqTables[i]
    // and calibChoose[i] to resultKeys[i]. A test that changes one list must change its partner
    // too, or the merge refuses the input.
    LscMergeInput in;
    in.iqTables = {iq_table("1920x1080", "A", 100), iq_table("1920x1080", "D65", 100)};
    in.iqIlluminants = {iq_illuminant("A", 0.5f, 0.6f), iq_illuminant("D65", 0.7f, 0.8f)};
    in.resultKeys = QStringList{"D65", "TL84"};
    in.tables = {{"D65", tables_of(1100)}, {"TL84", tables_of(1200)}};
    in.wbGains = {{"D65", gains(1.5f, 1.25f)}, {"TL84", gains(1.75f, 1.125f)}};
    in.width = 1920;
    in.height = 1080;
    in.vignetting = 100;
    // Sector sizes add up to the image: 16 x 120 = 1920 across, and 8 x 68 + 8 x 67 = 1080 down.
    for (int i = 0; i < 16; ++i) {
        in.sectorX[i] = 120;
        in.sectorY[i] = 67 + (i < 8 ? 1 : 0);
    }
    // The IQ table for D65 is left unticked because the calibrated D65 produces the same name,
    // 1920x1080_D65_100.
    in.xmlChoose = {true, false};
    in.calibChoose = {true, true};
    return in;
}

TEST(LscMerge, KeptIqTableAndTwoCalibratedLights)
{
    LscMergeOutput out;
    ASSERT_EQ(lsc_merge(usual(), out), LscMergeStatus::Merged);
    EXPECT_TRUE(out.consistent);
    EXPECT_TRUE(out.errors.isEmpty());
    EXPECT_EQ(names(out.tables), (QStringList{"1920x1080_A_100", "1920x1080_D65_100", "1920x1080_TL84_100"}));
    EXPECT_EQ(out.tables[0].red[0], 7);                 // kept as read
    EXPECT_EQ(out.tables[1].red[0], 1100);              // the calibrated D65
    // Index 288 is the last of the 17 x 17 = 289 entries, so this also shows that the whole table
    // was copied.
    EXPECT_EQ(out.tables[2].blue[288], 1203);           // TL84's B table
    EXPECT_EQ(QString(out.tables[2].resolution), "1920x1080");
    EXPECT_EQ(QString(out.tables[2].illumination), "TL84");
    ASSERT_EQ(names(out.illuminants), (QStringList{"A", "D65", "TL84"}));
    const LscIlluminantEntry &a = out.illuminants[0];
    EXPECT_FLOAT_EQ(a.wbGain[0], 0.5f);
    EXPECT_FLOAT_EQ(a.wbGain[1], 0.6f);
    EXPECT_FLOAT_EQ(a.gains[1], 3.0f); // as read
    EXPECT_EQ(used(a), QStringList{"A_100"});
    const LscIlluminantEntry &d65 = out.illuminants[1];
    EXPECT_FLOAT_EQ(d65.wbGain[0], 1.5f);
    EXPECT_FLOAT_EQ(d65.wbGain[1], 1.25f);
    // D65 exists in the IQ list with other gains and vig values; a calibrated light replaces the
    // whole record, not just its balance.
    EXPECT_EQ(std::vector<float>(d65.gains, d65.gains + 4), (std::vector<float>{1, 4, 8, 16}));
    EXPECT_EQ(std::vector<float>(d65.vig, d65.vig + 4), (std::vector<float>{100, 100, 90, 70}));
    EXPECT_EQ(used(out.illuminants[2]), QStringList{"TL84_100"});
    EXPECT_EQ(out.resolutions, QStringList{"1920x1080"});
    EXPECT_EQ(QString(out.current.name), "1920x1080");
    EXPECT_EQ(out.current.LscXSizeTbl[15], 120);
    EXPECT_EQ(out.current.LscYSizeTbl[0], 68);
    EXPECT_EQ(out.tableUsed.keys(), (QStringList{"A", "D65", "TL84"}));
}

// The added resolution has a table for A_100 only, while 1920x1080 has A_100, D65_100 and
// TL84_100. The difference clears the flag but does not stop the merge.
TEST(LscMerge, ResolutionShortOfPairTextsIsInconsistentButMerged)
{
    LscMergeInput in = usual();
    in.iqTables << iq_table("2688x1520", "A", 100);
    in.xmlChoose << true;
    LscMergeOutput out;
    ASSERT_EQ(lsc_merge(in, out), LscMergeStatus::Merged);
    EXPECT_FALSE(out.consistent);
    EXPECT_EQ(out.resolutions, (QStringList{"1920x1080", "2688x1520"}));
    EXPECT_EQ(names(out.tables).last(), "2688x1520_A_100");
}

// A calibrated table replaces an IQ table only at the same vignetting, so 70 and 100 stay side by
// side. They are ordered as numbers: as text, "100" would come before "70".
TEST(LscMerge, SameLightAtTwoVignettingsKeepsBothInNumberOrder)
{
    LscMergeInput in = usual();
    in.iqTables = {iq_table("1920x1080", "D65", 100)};
    in.xmlChoose = {true};
    in.resultKeys = QStringList{"D65"};
    in.calibChoose = {true};
    in.vignetting = 70;
    LscMergeOutput out;
    ASSERT_EQ(lsc_merge(in, out), LscMergeStatus::Merged);
    EXPECT_EQ(names(out.tables), (QStringList{"1920x1080_D65_70", "1920x1080_D65_100"}));
    EXPECT_EQ(out.tableUsed.value("D65"), (QStringList{"D65_70", "D65_100"}));
    ASSERT_EQ(out.illuminants.size(), 1);
    EXPECT_EQ(used(out.illuminants[0]), (QStringList{"D65_70", "D65_100"}));
    EXPECT_FLOAT_EQ(out.illuminants[0].wbGain[0], 1.5f); // the calibrated light's balance
}

// Five IQ tables plus the calibrated D65 at 100 make six pair texts, one above the limit. The
// light is named in overfull, and its full list of six stays readable in tableUsed.
TEST(LscMerge, SixPairTextsForOneLightAreRefused)
{
    LscMergeInput in = usual();
    in.iqTables.clear();
    in.xmlChoose.clear();
    for (float v : {10.0f, 20.0f, 30.0f, 40.0f, 82.5f}) {
        in.iqTables << iq_table("1920x1080", "D65", v);
        in.xmlChoose << true;
    }
    LscMergeOutput out;
    EXPECT_EQ(lsc_merge(in, out), LscMergeStatus::TooManyTables);
    EXPECT_EQ(out.overfull, "D65");
    EXPECT_EQ(out.tableUsed.value("D65"),
              (QStringList{"D65_10", "D65_20", "D65_30", "D65_40", "D65_82.5", "D65_100"}));
    // Five are allowed.
    in.iqTables.removeLast();
    // Table and tick are dropped together to keep the lengths equal. Without 82.5 the count is 4 +
    // 1 = 5, which is accepted.
    in.xmlChoose.removeLast();
    EXPECT_EQ(lsc_merge(in, out), LscMergeStatus::Merged);
}

// GRAY sits between D65 and TL84 in the input and would also sort before TL84 by name, so its last
// place comes from a rule of its own.
TEST(LscMerge, GrayIlluminantAndTablesGoLast)
{
    LscMergeInput in = usual();
    in.resultKeys = QStringList{"D65", "GRAY", "TL84"};
    in.tables.insert("GRAY", tables_of(1300));
    in.wbGains.insert("GRAY", gains(3.0f, 3.0f));
    in.calibChoose = {true, true, true};
    in.iqTables << iq_table("640x480", "GRAY", 100);
    in.xmlChoose << true;
    LscMergeOutput out;
    ASSERT_EQ(lsc_merge(in, out), LscMergeStatus::Merged);
    EXPECT_EQ(names(out.illuminants), (QStringList{"A", "D65", "TL84", "GRAY"}));
    // The measured balance of 3.0 is not used for GRAY; its gains are fixed at 1.
    EXPECT_FLOAT_EQ(out.illuminants.last().wbGain[0], 1.0f);
    EXPECT_FLOAT_EQ(out.illuminants.last().wbGain[1], 1.0f);
    const QStringList t = names(out.tables);
    EXPECT_EQ(t.mid(0, 3), (QStringList{"1920x1080_A_100", "1920x1080_D65_100", "1920x1080_TL84_100"}));
    EXPECT_EQ(t.mid(3), (QStringList{"1920x1080_GRAY_100", "640x480_GRAY_100"}));
}

// The lengths still match, so choosing nothing is a valid merge with an empty result, unlike the
// refusal for mismatched lists.
TEST(LscMerge, NothingTickedLeavesEmptyLists)
{
    LscMergeInput in = usual();
    in.xmlChoose = {false, false};
    in.calibChoose = {false, false};
    LscMergeOutput out;
    ASSERT_EQ(lsc_merge(in, out), LscMergeStatus::Merged);
    EXPECT_TRUE(out.tables.isEmpty());
    EXPECT_TRUE(out.illuminants.isEmpty());
    EXPECT_TRUE(out.resolutions.isEmpty());
}

// Each pass makes one tick list longer than its table or key list, 3 against 2, to show that both
// lengths are checked. A refusal leaves one error line and no tables.
TEST(LscMerge, ChoicesOfAnotherLengthAreRefused)
{
    for (int which = 0; which < 2; ++which) {
        LscMergeInput in = usual();
        (which ? in.calibChoose : in.xmlChoose) << true;
        LscMergeOutput out;
        EXPECT_EQ(lsc_merge(in, out), LscMergeStatus::Refused);
        ASSERT_EQ(out.errors.size(), 1);
        EXPECT_TRUE(out.errors[0].startsWith("->ERROR(LSC): "));
        EXPECT_TRUE(out.tables.isEmpty());
    }
}

// One light lacks tables and the other has a name that does not fit. Each costs an error line and
// is skipped, while the remaining lights are merged.
TEST(LscMerge, LightsWithoutTablesOrWithLongNamesAreLeftOut)
{
    LscMergeInput in = usual();
    in.tables.remove("TL84");                            // gone since the window opened
    in.resultKeys = QStringList{"D65", "TL84", "AVERYLONGLIGHTNAME20"}; // 20 characters: no room
    in.tables.insert("AVERYLONGLIGHTNAME20", tables_of(900));
    in.calibChoose = {true, true, true};
    LscMergeOutput out;
    ASSERT_EQ(lsc_merge(in, out), LscMergeStatus::Merged);
    EXPECT_EQ(out.errors.size(), 2);
    EXPECT_EQ(names(out.tables), (QStringList{"1920x1080_A_100", "1920x1080_D65_100"}));
    EXPECT_EQ(names(out.illuminants), (QStringList{"A", "D65"}));
}

TEST(LscMerge, PairTextsUseTheShortestNumber)
{
    EXPECT_EQ(lsc_pair_text("D65", 100.0f), "D65_100");
    EXPECT_EQ(lsc_pair_text("D65", 82.5f), "D65_82.5");
    EXPECT_EQ(lsc_resolution_name(1920, 1080), "1920x1080");
}

} // namespace
