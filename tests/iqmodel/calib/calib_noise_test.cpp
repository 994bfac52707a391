// Noise calibration per sensor mode: entry choice, Calib_ISO resizing,
// per-ISO keys, the Blc_Ref table, GIC columns and the ynr_v3 sigma points.
#include "calibtest.h"
#include "iq_test_paths.h"

#include <QVector>

using namespace iqtest;

namespace {

// Every array key holds 16 values. The element type is a parameter so that the same layout can be
// built with narrower integer nodes.
CalibRows bayertnrKeys(const char *arrayType = "s32")
{
    CalibRows keys{{"/iso", "f32", 1, 0}};
    for (const char *k : {"/sigma", "/lumapoint", "/lumapoint2", "/hi_sigma", "/lo_sigma"})
        keys.push_back({k, arrayType, 16});
    return keys;
}

// Without the lumaPoint key, a test can either leave it out altogether or add one with its own
// type and length.
CalibRows ynrV3Keys(bool lumaPoint = true)
{
    CalibRows keys{{"/iso", "f32", 1, 0}, {"/sigma_curve", "f32", 5, 6}, {"/ynr_lci", "f32", 1, 3},
                   {"/ynr_hci", "f32", 1, 3}, {"/sigma", "f32", 17, 3}};
    if (lumaPoint)
        keys.push_back({"/lumaPoint", "s16", 17});
    return keys;
}

// Builds the path of one key of one ISO entry. The key brings its own slash: module "/ynr_v3",
// entry 0, l 2 and "/sigma" give "/ynr_v3/CalibPara/Setting/0/Calib_ISO/2/sigma".
QString calibIso(const char *module, int entry, int l, const char *key)
{
    return QStringLiteral("%1/CalibPara/Setting/%2/Calib_ISO/%3%4")
        .arg(QLatin1String(module))
        .arg(entry)
        .arg(l)
        .arg(QLatin1String(key));
}

// A missing list answers -1, an empty one 0.
int items(CalibDocument &d, const QString &path)
{
    IQGroupArray *list = d->GetGroupArray(path);
    return list ? int(list->items.size()) : -1;
}

// The numbers encode where they come from: sigma[4][2] is 4002 and hi_sigma[4][2] is 12002, so a
// swapped entry, column or field shows up in a comparison. The lumapoint row exists once and
// serves all 13 ISO entries.
std::unique_ptr<BayertnrCalibData> tnrRecord()
{
    auto r = cleared<BayertnrCalibData>();
    for (int l = 0; l < 13; ++l) {
        r->iso[l] = float(100 * (l + 1));
        for (int k = 0; k < 16; ++k) {
            r->sigma[l][k] = 1000 * l + k;
            r->lo_sigma[l][k] = 2000 * l + k;
            r->hi_sigma[l][k] = 3000 * l + k;
        }
        // The members are set by position, iso first. The 3.5 is the value looked for under
        // Reference_gb, so reordering the struct's members would break that check.
        r->blc_ref[l] = BlcRefEntry{float(l + 1), 1.5f, 2.5f, 3.5f, 4.5f};
    }
    for (int k = 0; k < 16; ++k)
        r->lumapoint[k] = 64 * k;
    return r;
}

} // namespace

// The document holds lcg as entry 0 and hcg as entry 1. Writing hcg must leave the text of entry 0
// unchanged in both the calibration and the tuning settings.
TEST(CalibNoise, WritingOneSensorModeChangesOnlyItsEntries)
{
    CalibDocument d(noiseRows("/bayertnr_v2", "/bayertnr_v2/TuningPara", bayertnrKeys()));
    ASSERT_TRUE(d.loaded);
    const std::string lcg = d.json(QStringLiteral("/bayertnr_v2/CalibPara/Setting/0"));
    const std::string lcgTuning = d.json(QStringLiteral("/bayertnr_v2/TuningPara/Setting/0"));
    auto r = tnrRecord();
    ASSERT_TRUE(d->WriteBayertnrV2CalibToJsonIQ(*r, QStringLiteral("hcg")));
    EXPECT_EQ(d.json(QStringLiteral("/bayertnr_v2/CalibPara/Setting/0")), lcg);
    EXPECT_EQ(d.json(QStringLiteral("/bayertnr_v2/TuningPara/Setting/0")), lcgTuning);
    for (int l = 0; l < 13; ++l) {
        SCOPED_TRACE(l);
        EXPECT_EQ(d->GetElement(calibIso("/bayertnr_v2", 1, l, "/iso"))->doubleValue(), 100.0 * (l + 1));
        EXPECT_EQ(d->GetElement(calibIso("/bayertnr_v2", 1, l, "/hi_sigma"))->intArray().at(3), 3000 * l + 3);
        // The record has a single lumapoint row, which is written to both keys, so the two nodes
        // have to agree.
        EXPECT_EQ(d->GetElement(calibIso("/bayertnr_v2", 1, l, "/lumapoint"))->intArray(),
                  d->GetElement(calibIso("/bayertnr_v2", 1, l, "/lumapoint2"))->intArray());
        // The tuning iso values are not taken from the record, which holds 100, 200, 300 and so
        // on. They double from 50 upwards: 50, 100, 200, up to 50 * 4096 = 204800 for the last
        // entry.
        EXPECT_EQ(d->GetElement(QStringLiteral("/bayertnr_v2/TuningPara/Setting/1/Tuning_ISO/%1/iso").arg(l))
                      ->doubleValue(),
                  50.0 * (1 << l));
    }
}

// The match has to be exact, letter case included, and the first hit wins. Entries are compared as
// text before and after the write, so a second hcg that was changed as well would be noticed.
TEST(CalibNoise, TheFirstExactSensorModeIsChosen)
{
    struct Case
    {
        const char *what;
        const char *modes;
        const char *mode;
        int entry; // -1: none
    };
    const Case cases[] = {
        {"duplicates: the first", "lcg,hcg,hcg", "hcg", 1},
        {"letter case differs", "lcg,HCG", "hcg", -1},
        {"no such mode", "lcg,hcg", "vs", -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CalibDocument d(noiseRows("/bayernr_v2", "/bayernr_v2/Bayernr2D",
                                  CalibRows{{"/iso", "f32", 1, 0}, {"/sigma", "s32", 16}, {"/lumapoint", "s32", 16}},
                                  13, c.modes));
        ASSERT_TRUE(d.loaded);
        std::vector<std::string> before;
        for (int i = 0; i < 3; ++i)
            before.push_back(d.json(QStringLiteral("/bayernr_v2/CalibPara/Setting/%1").arg(i)));
        auto r = cleared<BayernrCalibData>();
        r->iso[0] = 12345;
        EXPECT_EQ(d->WriteBayernrV2CalibToJsonIQ(*r, QLatin1String(c.mode)), c.entry >= 0);
        // An entry may differ only if it is the expected one. With -1 no index qualifies, so all
        // of them have to be unchanged.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(d.json(QStringLiteral("/bayernr_v2/CalibPara/Setting/%1").arg(i)) != before[size_t(i)],
                      i == c.entry)
                << i;
    }
}

// Each writer brings a list of another length to 13 entries, but the modules differ in which
// entries they drop or copy. The table spells that out, so that a change to shared resizing code
// cannot quietly alter one of them.
TEST(CalibNoise, CalibIsoIsBroughtToThirteenEntriesPerModule)
{
    struct Case
    {
        const char *module;
        int items;
        std::vector<int> keptOld; // old entry number of each new entry 0..12 (by iso)
    };
    // Both ends of a span are included: {0, 0} gives one number and {3, 14} gives twelve, which
    // together make the 13 entries wanted.
    auto range = [](std::initializer_list<std::pair<int, int>> spans) {
        std::vector<int> v;
        for (auto s : spans)
            for (int k = s.first; k <= s.second; ++k)
                v.push_back(k);
        return v;
    };
    // From 15 entries, ynr_v2 drops the last two, while bayertnr_v23, ynr_v22 and ynr_v24 drop
    // entries 1 and 2. From 10, bayertnr_v23 and ynr_v2 append three copies of the first entry,
    // ynr_v3 three copies of the last.
    const Case cases[] = {
        {"/bayertnr_v23", 15, range({{0, 0}, {3, 14}})},
        {"/bayertnr_v23", 10, range({{0, 9}, {0, 0}, {0, 0}, {0, 0}})},
        {"/ynr_v2", 15, range({{0, 12}})},
        {"/ynr_v2", 10, range({{0, 9}, {0, 0}, {0, 0}, {0, 0}})},
        {"/ynr_v3", 10, range({{0, 9}, {9, 9}, {9, 9}, {9, 9}})},
        {"/ynr_v22", 15, range({{0, 0}, {3, 14}})},
        {"/ynr_v24", 15, range({{0, 0}, {3, 14}})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.module) + " from " + std::to_string(c.items));
        const std::string m = c.module;
        // A marker per old entry that no writer touches.
        CalibRows keys{{"/iso", "f32", 1, 0}, {"/marker", "u16"}};
        // The modules store the same kind of curve under different key names, so each gets the
        // keys its writer looks for.
        if (m == "/bayertnr_v23")
            keys += bayertnrKeys();
        else if (m == "/ynr_v24")
            keys += CalibRows{{"/sw_ynr_luma2sigma_curve", "f32", 5, 6}, {"/ynr_lci", "f32", 1, 3}};
        else if (m == "/ynr_v2")
            keys += CalibRows{{"/sigma_curve", "f32", 5, 6}, {"/ynr_ci_l", "f32", 1, 3}, {"/ynr_ci_h", "f32", 1, 3}};
        else
            keys += CalibRows{{"/sigma_curve", "f32", 5, 6}, {"/ynr_lci", "f32", 1, 3}, {"/ynr_hci", "f32", 1, 3}};
        CalibDocument d(noiseRows(c.module, (m + "/TuningPara").c_str(), keys, c.items));
        ASSERT_TRUE(d.loaded);
        // Collected before the write, because resizing shifts the entries and the old numbers no
        // longer apply afterwards.
        std::vector<uint> markers;
        for (int l = 0; l < c.items; ++l)
            markers.push_back(d->GetElement(calibIso(c.module, 0, l, "/marker"))->uintValue());
        bool written = false;
        if (m == "/bayertnr_v23")
            written = d->WriteBayertnrV23CalibToJsonIQ(*tnrRecord(), QStringLiteral("lcg"));
        else if (m == "/ynr_v2")
            written = d->WriteYnrV2CalibToJsonIQ(*cleared<YnrCalibData>(), QStringLiteral("lcg"));
        else if (m == "/ynr_v3")
            written = d->WriteYnrV3CalibToJsonIQ(*cleared<YnrCalibData>(), QStringLiteral("lcg"));
        else if (m == "/ynr_v22")
            written = d->WriteYnrV22CalibToJsonIQ(*cleared<YnrCalibData>(), QStringLiteral("lcg"));
        else
            written = d->WriteYnrV24CalibToJsonIQ(*cleared<YnrCalibData>(), QStringLiteral("lcg"));
        EXPECT_TRUE(written);
        ASSERT_EQ(items(d, QStringLiteral("%1/CalibPara/Setting/0/Calib_ISO").arg(c.module)), 13);
        // The marker travels with its entry. With bayertnr_v23 and 15 entries, new entry 1 has to
        // carry the marker of old entry 3; with ynr_v3 and 10 entries, new entry 12 has to carry
        // that of old entry 9.
        for (int l = 0; l < 13; ++l)
            EXPECT_EQ(d->GetElement(calibIso(c.module, 0, l, "/marker"))->uintValue(), markers[size_t(c.keptOld[size_t(l)])])
                << "entry " << l;
        expectConsistent(*d);
    }
}

// Readers do not resize as the writers do: with 12 or 14 entries they have to leave the record
// alone.
TEST(CalibNoise, ReadersNeedExactlyThirteenEntries)
{
    for (int n : {12, 14, 13}) {
        SCOPED_TRACE(n);
        CalibDocument d(noiseRows("/bayertnr_v23", "/bayertnr_v23/TuningPara", bayertnrKeys(), n));
        ASSERT_TRUE(d.loaded);
        auto r = cleared<BayertnrCalibData>();
        d->ReadBayertnrV23CalibFromJsonIQ(*r, QStringLiteral("lcg"));
        if (n != 13) {
            // Comparing the whole record with a cleared one also catches a reader that filled a
            // few fields before giving up.
            EXPECT_EQ(0, memcmp(r.get(), cleared<BayertnrCalibData>().get(), sizeof *r));
            continue;
        }
        // lumapoint holds entry 12's lumapoint2, read last.
        const QVector<int> last = d->GetElement(calibIso("/bayertnr_v23", 0, 12, "/lumapoint2"))->intArray();
        for (int k = 0; k < 16; ++k)
            EXPECT_EQ(r->lumapoint[k], last.at(k));
        // The document yields a double and the record stores a float, so the expected value is
        // narrowed before the exact comparison.
        EXPECT_EQ(r->iso[7], float(d->GetElement(calibIso("/bayertnr_v23", 0, 7, "/iso"))->doubleValue()));
    }
}

TEST(CalibNoise, NarrowIntegerNodesTakeTheRecordValues)
{
    for (const char *type : {"s8", "s16", "s32"}) {
        SCOPED_TRACE(type);
        CalibDocument d(noiseRows("/bayertnr_v2", "/bayertnr_v2/TuningPara", bayertnrKeys(type)));
        ASSERT_TRUE(d.loaded);
        auto r = cleared<BayertnrCalibData>();
        // The values run from -8 to 15 - 8 + 12 = 19. They fit even the 8-bit nodes, and the
        // negative ones show that the sign survives the way there and back.
        for (int l = 0; l < 13; ++l)
            for (int k = 0; k < 16; ++k)
                r->sigma[l][k] = k - 8 + l;
        ASSERT_TRUE(d->WriteBayertnrV2CalibToJsonIQ(*r, QStringLiteral("lcg")));
        auto b = cleared<BayertnrCalibData>();
        d->ReadBayertnrV2CalibFromJsonIQ(*b, QStringLiteral("lcg"));
        EXPECT_EQ(0, memcmp(r->sigma, b->sigma, sizeof r->sigma));
    }
}

// The document also contains hi_sigma and lumapoint2, and the record carries hi_sigma values, so a
// writer that touched those keys would change the saved text.
TEST(CalibNoise, Bayer2dnrWritesIsoSigmaAndLumapointOnly)
{
    CalibRows rows = noiseRows("/bayer2dnr_v23", "/bayer2dnr_v23/TuningPara", bayertnrKeys());
    // The table starts with nine entries, so the writer has to add four before it can store all 13
    // of the record.
    for (int l = 0; l < 9; ++l)
        for (const char *k : {"/iso", "/Reference_r", "/Reference_gr", "/Reference_gb", "/Reference_b"})
            rows.push_back({"/bayer2dnr_v23/CalibPara/Blc_Ref/" + std::to_string(l) + k, "f32", 1, 2});
    CalibDocument d(rows);
    ASSERT_TRUE(d.loaded);
    const std::string hi = d.json(calibIso("/bayer2dnr_v23", 0, 4, "/hi_sigma"));
    const std::string lumapoint2 = d.json(calibIso("/bayer2dnr_v23", 0, 4, "/lumapoint2"));
    auto r = tnrRecord();
    EXPECT_TRUE(d->WriteBayer2dnrV23CalibToJsonIQ(*r, QStringLiteral("lcg")));
    EXPECT_EQ(d.json(calibIso("/bayer2dnr_v23", 0, 4, "/hi_sigma")), hi);
    EXPECT_EQ(d.json(calibIso("/bayer2dnr_v23", 0, 4, "/lumapoint2")), lumapoint2);
    EXPECT_EQ(d->GetElement(calibIso("/bayer2dnr_v23", 0, 4, "/sigma"))->intArray().at(2), 4002);
    ASSERT_EQ(items(d, QStringLiteral("/bayer2dnr_v23/CalibPara/Blc_Ref")), 13);
    for (int l = 0; l < 13; ++l) {
        const QString b = QStringLiteral("/bayer2dnr_v23/CalibPara/Blc_Ref/%1").arg(l);
        EXPECT_EQ(d->GetElement(b + "/iso")->doubleValue(), double(l + 1));
        EXPECT_EQ(d->GetElement(b + "/Reference_gb")->doubleValue(), 3.5);
    }
    // No mode matches: the Blc_Ref table is still written.
    r->blc_ref[0].r = 9.25f;
    // The answer speaks only for the Setting entry. False therefore does not mean that the
    // document is unchanged.
    EXPECT_FALSE(d->WriteBayer2dnrV23CalibToJsonIQ(*r, QStringLiteral("vs")));
    EXPECT_EQ(d->GetElement(QStringLiteral("/bayer2dnr_v23/CalibPara/Blc_Ref/0/Reference_r"))->doubleValue(), 9.25);
}

// ISO and the first noise curve are read only when the document has exactly 13 columns, whereas
// k_grad1 is read for as many columns as both sides have. On writing it is the reverse for
// k_grad1: it is left alone at 13 columns and written at 9 or 15.
TEST(CalibNoise, GicColumnsDecideWhatIsReadAndWritten)
{
    struct Case
    {
        int columns;
        bool tuningWritten;
    };
    for (const Case &c : {Case{13, false}, Case{9, true}, Case{15, true}}) {
        SCOPED_TRACE(c.columns);
        CalibDocument d(gicRows(c.columns));
        ASSERT_TRUE(d.loaded);
        const QString g = QStringLiteral("/agic_calib_v21/GicTuningPara/GicData");
        // Kept from before the write, both to check what the reader took and to compare the
        // columns beyond the record later.
        const QVector<double> held = d->GetElement(g + "/k_grad1")->doubleArray();
        auto r = cleared<GicCalibData>();
        d->ReadGicCalibFromJsonIQ(*r);
        EXPECT_EQ(r->ISO[0] != 0.0f, c.columns == 13);
        EXPECT_EQ(r->noiseCurve_1[0] != 0.0f, c.columns == 13);
        // With 9 columns the reader fills k_grad1[0] to [8] and leaves the last four at 0. With 15
        // it stops at the record's 13.
        const int n = std::min(c.columns, 13);
        for (int k = 0; k < 13; ++k)
            EXPECT_EQ(r->k_grad1[k], k < n ? float(held.at(k)) : 0.0f) << k;
        // 0.5 is exact in float and double alike, so the check for equality further down is sound.
        // ISO doubles per column, up to 50 << 12 = 204800.
        for (int k = 0; k < 13; ++k) {
            r->k_grad1[k] = 0.5f;
            r->ISO[k] = float(50 << k);
        }
        ASSERT_TRUE(d->WriteGicCalibToJsonIQ(*r));
        const QVector<double> after = d->GetElement(g + "/k_grad1")->doubleArray();
        // The array grows from 9 to 13 but never shrinks, so 15 columns remain 15.
        ASSERT_EQ(after.size(), std::max(c.columns, 13));
        EXPECT_EQ(after.at(0) == 0.5, c.tuningWritten);
        if (c.columns > 13) // kept beyond the record's 13 entries
            EXPECT_EQ(after.at(14), held.at(14));
        // ISO is written for every column count, unlike k_grad1.
        EXPECT_EQ(d->GetElement(g + "/ISO")->doubleArray().at(12), 204800.0);
    }
}

// The document is given a ynr_hci key on purpose. The reader must not load it into ci[1], and the
// value 7 placed there must not reach the document.
TEST(CalibNoise, YnrV24MovesOnlyTheLowCi)
{
    CalibDocument d(noiseRows("/ynr_v24", "/ynr_v24/TuningPara",
                              CalibRows{{"/iso", "f32", 1, 0}, {"/sw_ynr_luma2sigma_curve", "f32", 5, 6},
                                        {"/ynr_lci", "f32", 1, 3}, {"/ynr_hci", "f32", 1, 3}}));
    ASSERT_TRUE(d.loaded);
    const std::string hci = d.json(calibIso("/ynr_v24", 0, 3, "/ynr_hci"));
    auto r = cleared<YnrCalibData>();
    d->ReadYnrV24CalibFromJsonIQ(*r, QStringLiteral("lcg"));
    EXPECT_EQ(r->ci[1][3], 0.0f);
    EXPECT_NE(r->ci[0][3], 0.0f);
    r->ci[1][3] = 7.0f;
    d->WriteYnrV24CalibToJsonIQ(*r, QStringLiteral("lcg"));
    EXPECT_EQ(d.json(calibIso("/ynr_v24", 0, 3, "/ynr_hci")), hci);
}

// Sigma is worked out from the curve at each luma point, so the test first settles which points
// apply: those of the document, padded if there are too few, or the defaults if there are none or
// they add up to 0.
TEST(CalibNoise, YnrV3SigmaPointsFollowTheLumaPoints)
{
    struct Case
    {
        const char *what;
        const char *lumaPoint; // JSON of entry 0's lumaPoint ("" none: the key is left out)
        std::vector<int> points;
    };
    // The default points are 0, 64, 128 and so on up to 1024.
    std::vector<int> defaults;
    for (int p = 0; p < 17; ++p)
        defaults.push_back(64 * p);
    // A list of ten is filled up to 17 points with 1024.
    std::vector<int> ten{0, 10, 20, 30, 40, 50, 60, 70, 80, 90};
    for (int p = 10; p < 17; ++p)
        ten.push_back(1024);
    // In the last case, 70000 does not fit in 16 bits and comes back as 70000 - 65536 = 4464, and
    // sigma is expected to be worked out from that value too.
    const Case cases[] = {
        {"no lumaPoint", "", defaults},
        {"ten points", "[0,10,20,30,40,50,60,70,80,90]", ten},
        {"sum 0", "[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]", defaults},
        {"written 16-bit", "[70000,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1]",
         {70000 - 65536, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const bool withLuma = c.lumaPoint[0] != '\0';
        CalibRows keys = ynrV3Keys(false);
        // The label of the case decides the declared length, so renaming "ten points" would turn
        // its node into one of 17. The node is s32 here, so that it can hold 70000 before the
        // write.
        if (withLuma)
            keys.push_back({"/lumaPoint", "s32", 0 == strcmp(c.what, "ten points") ? 10 : 17});
        CalibRows rows = noiseRows("/ynr_v3", "/ynr_v3/TuningPara", keys);
        // This key has to be present for sigma to be rewritten; the next test covers its absence.
        rows.push_back({"/ynr_v3/CalibPara/sigma_use_point", "bool"});
        if (withLuma)
            for (CalibRow &r : rows)
                if (r.path == "/ynr_v3/CalibPara/Setting/0/Calib_ISO/0/lumaPoint")
                    r.value = c.lumaPoint;
        CalibDocument d(rows);
        ASSERT_TRUE(d.loaded);
        auto y = cleared<YnrCalibData>();
        // Only the last two coefficients are set, which leaves a straight line: 0.5 times four
        // times the point, minus 100. Point 64 gives 128 - 100 = 28, and point 0 gives -100, which
        // is raised to 0.
        const float curve[5] = {0.0f, 0.0f, 0.0f, 0.5f, -100.0f};
        memcpy(y->sigma_curve[0], curve, sizeof curve);
        ASSERT_TRUE(d->WriteYnrV3CalibToJsonIQ(*y, QStringLiteral("lcg")));
        if (!withLuma) { // no lumaPoint node to write into
            const QVector<double> sigma = d->GetElement(calibIso("/ynr_v3", 0, 0, "/sigma"))->doubleArray();
            ASSERT_EQ(sigma.size(), 17);
            EXPECT_EQ(sigma.at(0), 0.0); // -100 clamped
            EXPECT_EQ(sigma.at(1), 28.0);
            EXPECT_EQ(sigma.at(16), 0.5 * 4 * 1024 - 100);
            continue;
        }
        const QVector<int> written = d->GetElement(calibIso("/ynr_v3", 0, 0, "/lumaPoint"))->intArray();
        // The node keeps its own length. In the ten-point case only the ten stored points are
        // compared, while the padded ones show up in sigma alone.
        EXPECT_EQ(std::vector<int>(written.begin(), written.end()),
                  std::vector<int>(c.points.begin(), c.points.begin() + std::min<size_t>(c.points.size(), written.size())));
        const QVector<double> sigma = d->GetElement(calibIso("/ynr_v3", 0, 0, "/sigma"))->doubleArray();
        for (int p = 0; p < sigma.size(); ++p) {
            // The padded points count here: 1024 gives 2048 - 100 = 1948. The tolerance allows for
            // sigma having been computed in another precision.
            const double expected = std::max(0.0, 0.5 * 4 * c.points[size_t(p)] - 100);
            EXPECT_NEAR(sigma.at(p), expected, 1e-3) << p;
        }
    }
}

// The same writer still answers true, but without the sigma_use_point key both sigma and lumaPoint
// have to keep their text.
TEST(CalibNoise, YnrV3WithoutSigmaUsePointLeavesSigmaAlone)
{
    CalibDocument d(noiseRows("/ynr_v3", "/ynr_v3/TuningPara", ynrV3Keys()));
    ASSERT_TRUE(d.loaded);
    const std::string sigma = d.json(calibIso("/ynr_v3", 0, 2, "/sigma"));
    const std::string luma = d.json(calibIso("/ynr_v3", 0, 2, "/lumaPoint"));
    ASSERT_TRUE(d->WriteYnrV3CalibToJsonIQ(*cleared<YnrCalibData>(), QStringLiteral("lcg")));
    EXPECT_EQ(d.json(calibIso("/ynr_v3", 0, 2, "/sigma")), sigma);
    EXPECT_EQ(d.json(calibIso("/ynr_v3", 0, 2, "/lumaPoint")), luma);
}

TEST(CalibNoise, BundledSampleYnrV3RoundTrips)
{
    WorkDir dir;
    ScriptedPrompts prompts;
    IQGroupFilter doc;
    JsonParser parser(&doc);
    const QString root = QString::fromUtf8(IQ_TEST_DATA_DIR) + QStringLiteral("/../../data/platforms/isp21/");
    QDir folder(root);
    // Both lists are checked before first() is called on them, since an empty list has no first
    // element.
    const QStringList ui = folder.entryList({QStringLiteral("*ui*.json")});
    // The folder also holds the sensor list, the uapi file and the board model.
    const QStringList iq = folder.entryList({QStringLiteral("*_iq.json")}, QDir::Files);
    ASSERT_FALSE(ui.isEmpty());
    ASSERT_EQ(iq.size(), 1);
    const QString iqFile = iq.first();
    // The UI description is loaded before the IQ file, here and for the second document below.
    parser.loadUIFile(folder.filePath(ui.first()));
    doc.enumDefs = JsonParser::parseEnumDefinitions(folder.filePath(ui.first()));
    ASSERT_TRUE(parser.loadIQFileWithScene(folder.filePath(iqFile), 0));
    for (const char *mode : {"lcg", "hcg"}) {
        SCOPED_TRACE(mode);
        auto a = cleared<YnrCalibData>();
        doc.ReadYnrV3CalibFromJsonIQ(*a, QLatin1String(mode));
        // A last iso other than 0 shows that the mode was found and read, so the comparison at the
        // end is not one between two cleared records.
        EXPECT_NE(a->iso[12], 0.0f);
        ASSERT_TRUE(doc.WriteYnrV3CalibToJsonIQ(*a, QLatin1String(mode)));
    }
    // Saved into the work folder, so the bundled sample itself stays as it is.
    ASSERT_TRUE(doc.SaveIQFile(dir.path(QStringLiteral("sample.json"))));
    // A fresh document reads the saved file, so nothing left in the memory of the first one can
    // hide a loss on the way through the file.
    IQGroupFilter again;
    JsonParser parser2(&again);
    parser2.loadUIFile(folder.filePath(ui.first()));
    ASSERT_TRUE(parser2.loadIQFileWithScene(dir.path(QStringLiteral("sample.json")), 0));
    for (const char *mode : {"lcg", "hcg"}) {
        auto a = cleared<YnrCalibData>();
        auto b = cleared<YnrCalibData>();
        doc.ReadYnrV3CalibFromJsonIQ(*a, QLatin1String(mode));
        again.ReadYnrV3CalibFromJsonIQ(*b, QLatin1String(mode));
        // The fields are compared byte for byte, so the floats have to come through the JSON text
        // without any rounding difference.
        EXPECT_EQ(0, memcmp(a->iso, b->iso, sizeof a->iso));
        EXPECT_EQ(0, memcmp(a->ci, b->ci, sizeof a->ci));
        EXPECT_EQ(0, memcmp(a->sigma_curve, b->sigma_curve, sizeof a->sigma_curve));
    }
}
