// Colour matrices, DPCC, debayer, gamma, GIC tuning and the LDCH writer.
#include "calibtest.h"

#include <QVector>

using namespace iqtest;

namespace {

CalibRows without(const CalibRows &rows, const std::string &piece)
{
    CalibRows out;
    for (const CalibRow &r : rows)
        if (r.path.find(piece) == std::string::npos)
            out.push_back(r);
    return out;
}

// Changes a copy and matches whole paths only. The text goes in as JSON, so names are passed with
// their quotes included.
CalibRows withValue(CalibRows rows, const std::string &path, const std::string &value)
{
    for (CalibRow &r : rows)
        if (r.path == path)
            r.value = value;
    return rows;
}

} // namespace

// Runs the same checks on both version roots. The matrices and light sources sit at the same
// relative paths in each, while two of the lumaCCM values checked here move below y_alp_sym in v2.
TEST(CalibCcm, ReaderMapsTheVersionPaths)
{
    for (const char *root : {"/ccm_calib", "/ccm_calib_v2"}) {
        SCOPED_TRACE(root);
        const std::string r = root;
        const bool v2 = r == "/ccm_calib_v2";
        CalibDocument d(ccmRows(root, 3, 2));
        ASSERT_TRUE(d.loaded);
        auto c = cleared<CcmCalibData>();
        QtLogCapture log;
        // Each root needs its own reader; the expected values below switch their paths with the
        // same flag.
        v2 ? d->ReadCcmV2FromJsonIQ(c.get()) : d->ReadCcmFromJsonIQ(c.get());
        EXPECT_EQ(c->valid, 1);
        EXPECT_EQ(c->illuminantCount, 2u);
        EXPECT_EQ(c->matrixCount, 3u);
        EXPECT_EQ(c->illuminants[1].matrixUsedCount, 2);
        // The message is also logged when the document has fewer entries than the record. Here 2
        // of 8 matrix places are used, and matrixUsedCount keeps the 2.
        EXPECT_TRUE(logHas(log, {"JsonIQ size (", "2", ") != CalibData size (", "8"}));
        EXPECT_EQ(c->alphaScaleCount, 9);
        EXPECT_EQ(c->low_bound_pos_bit,
                  float(derivedNumber(r + (v2 ? "/lumaCCM/y_alp_sym/bound_pos_bit" : "/lumaCCM/low_bound_pos_bit"),
                                      "f32")));
        // Index 16 is the last of 17 points. The matrix and saturation checks below also take the
        // last entry, so a read that stops early would fail.
        EXPECT_EQ(c->y_alpha_curve[16],
                  float(derivedNumber(r + (v2 ? "/lumaCCM/y_alp_sym/y_alpha_curve" : "/lumaCCM/y_alpha_curve"),
                                      "f32", 16, 2, 17)));
        EXPECT_EQ(c->matrices[2].ccMatrix[8],
                  float(derivedNumber(r + "/TuningPara/matrixAll/2/ccMatrix", "f32", 8, 4, 9)));
        EXPECT_EQ(c->illuminants[1].sat[3],
                  float(derivedNumber(r + "/TuningPara/aCcmCof/1/gain_sat_curve/sat", "f32", 3, 2, 4)));
        EXPECT_EQ(std::string(c->illuminants[0].name), derivedString(r + "/TuningPara/aCcmCof/0/name"));
    }
}

// Light sources 1 and 2 of the lens shading tree are both renamed D65. With copy set, only the
// first of them may take the gain; without it, neither may change.
TEST(CcmIlluminants, WriterSetsMinDistAndCopiesTheGainToTheFirstNamesake)
{
    for (bool copy : {true, false}) {
        SCOPED_TRACE(copy);
        CalibRows rows = ccmRows("/ccm_calib", 1, 2);
        // The writer touches both trees, so the colour matrix and lens shading rows have to share
        // one document.
        rows += lscRows(1, 1, 3, 1);
        rows = withValue(rows, "/lsc_v2/alscCoef/illAll/1/name", "\"D65\"");
        rows = withValue(rows, "/lsc_v2/alscCoef/illAll/2/name", "\"D65\"");
        CalibDocument d(rows);
        ASSERT_TRUE(d.loaded);
        // Both gains are saved before the write, since the checks need the old text for the
        // entries that must not change.
        const std::string second = d.json(QStringLiteral("/lsc_v2/alscCoef/illAll/2/wbGain"));
        const std::string first = d.json(QStringLiteral("/lsc_v2/alscCoef/illAll/1/wbGain"));
        auto e = cleared<CcmIlluminantEntry>();
        strcpy(e->name, "D65");
        // 1.5 and 2.25 are exact in binary, so the float values turn into the JSON text
        // "[1.5,2.25]" without stray digits.
        e->awbGain[0] = 1.5f;
        e->awbGain[1] = 2.25f;
        d->WriteCcmIlluminantsToJsonIQ({*e, *e}, copy);
        // The entry is given only a name and gains, so the 0.05 has to come from the writer.
        for (int i = 0; i < 2; ++i)
            EXPECT_NEAR(d->GetElement(QStringLiteral("/ccm_calib/TuningPara/aCcmCof/%1/minDist").arg(i))->doubleValue(),
                        0.05, 1e-9);
        EXPECT_EQ(d.json(QStringLiteral("/lsc_v2/alscCoef/illAll/1/wbGain")), copy ? "[1.5,2.25]" : first);
        EXPECT_EQ(d.json(QStringLiteral("/lsc_v2/alscCoef/illAll/2/wbGain")), second);
    }
}

// Platform 0 needs the segment text to choose the number of points, whereas platforms 1, 3 and 4
// use 49 without it. Platform 1 prefers the V30 curve and falls back to v11.
TEST(CalibGamma, CurveSourceFollowsPlatformNodesAndSegmentText)
{
    struct Case
    {
        const char *what;
        int platform;
        std::vector<std::pair<const char *, int>> curves; // path, size
        const char *segnumRoot;                           // "" none
        const char *segnum;
        const char *source; // "" none: record unchanged
        // Expected pointCount; 0 here means that the reader must leave the record alone, not that
        // it stores a zero.
        int points;
    };
    // For platform 0, GAMMATYPE_LOG gives 45 points and the other text gives 33, although both
    // curves hold 45 entries. In the third case the curve is present, but without a segment text
    // nothing is read.
    const Case cases[] = {
        {"v10 only, log", 0, {{"/agamma_calib_v10/GammaTuningPara/Gamma_curve", 45}}, "/agamma_calib_v10", "GAMMATYPE_LOG",
         "/agamma_calib_v10/GammaTuningPara/Gamma_curve", 45},
        {"first root, other text", 0, {{"/agamma_calib/GammaTuningPara/Gamma_curve", 45}}, "/agamma_calib",
         "GAMMATYPE_EQU", "/agamma_calib/GammaTuningPara/Gamma_curve", 33},
        {"no segment text", 0, {{"/agamma_calib/GammaTuningPara/Gamma_curve", 45}}, "", "", "", 0},
        {"V30 first", 1,
         {{"/agamma_calib_V30/GammaTuningPara/Gamma_curve", 49}, {"/agamma_calib_v11/GammaTuningPara/Gamma_curve", 49}},
         "", "", "/agamma_calib_V30/GammaTuningPara/Gamma_curve", 49},
        {"v11 fallback", 1, {{"/agamma_calib_v11/GammaTuningPara/Gamma_curve", 49}}, "", "",
         "/agamma_calib_v11/GammaTuningPara/Gamma_curve", 49},
        {"platform 3", 3, {{"/agamma_calib_v11/GammaTuningPara/Gamma_curve", 49}}, "", "",
         "/agamma_calib_v11/GammaTuningPara/Gamma_curve", 49},
        {"platform 4 without a curve: zeros", 4, {{"/other/x", 2}}, "", "", "", 49},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CalibRows rows;
        for (const auto &curve : c.curves)
            rows.push_back({curve.first, "u16", curve.second});
        if (c.segnumRoot[0])
            rows.push_back({std::string(c.segnumRoot) + "/GammaTuningPara/Gamma_out_segnum", "enum", 1, -1,
                            "GammaSegnum", std::string("\"") + c.segnum + "\""});
        CalibDocument d(rows);
        ASSERT_TRUE(d.loaded);
        auto g = cleared<GammaCurveData>();
        // A negative count cannot be mistaken for a real result, so it shows whether the reader
        // wrote to the field.
        g->pointCount = -5;
        d->ReadGammaFromJsonIQ(g.get(), c.platform);
        if (c.points == 0) {
            EXPECT_EQ(g->pointCount, -5);
            continue;
        }
        EXPECT_EQ(g->pointCount, c.points);
        // Compares only the points counted, so 33 of the 45 entries in the second case. With no
        // source the points must be zero.
        for (int i = 0; i < c.points; ++i)
            ASSERT_EQ(g->points[i], c.source[0] ? float(derivedNumber(c.source, "u16", i, -1, 49)) : 0.0f) << i;
    }
    // An unknown platform resets the count from 9 to 0, unlike the missing segment text above,
    // which leaves the record unchanged.
    CalibDocument any(CalibRows{{"/x", "u8"}});
    auto g = cleared<GammaCurveData>();
    g->pointCount = 9;
    any->ReadGammaFromJsonIQ(g.get(), 7);
    EXPECT_EQ(g->pointCount, 0);
}

// The per-ISO form holds lists of 13 below debayer_auto; the other form holds single values and an
// ISO list of nine. debayer_filter2 has the same path in both.
TEST(CalibDebayer, BothFormsAndTheDefaults)
{
    for (bool perIso : {true, false}) {
        SCOPED_TRACE(perIso);
        CalibDocument d(debayerRows(perIso));
        ASSERT_TRUE(d.loaded);
        auto r = cleared<DebayerCalibData>();
        d->ReadDebayerFromJsonIQ(r.get());
        const std::string p = perIso ? "/debayer/param/debayer_auto/debayer_" : "/debayer/param/debayer_";
        // The casts narrow the derived number to the width of the field, as the stored value is.
        EXPECT_EQ(r->thed1, uint8_t(derivedNumber(p + "thed1", "u8", 0, -1, perIso ? 13 : 1)));
        EXPECT_EQ(r->shift_num, uint8_t(derivedNumber(p + "shift_num", "u8", 0, -1, perIso ? 13 : 1)));
        EXPECT_EQ(r->filter2[4], int8_t(derivedNumber("/debayer/param/debayer_filter2", "s8", 4, -1, 5)));
        const std::string iso = perIso ? "/debayer/param/debayer_auto/ISO" : "/debayer/param/array/ISO";
        // Index 8 is the last ISO entry that both forms have. Index 12 exists only in the per-ISO
        // form and otherwise stays cleared.
        EXPECT_EQ(r->iso[8], uint32_t(derivedNumber(iso, "u32", 8, -1, perIso ? 13 : 9)));
        EXPECT_EQ(r->iso[12], perIso ? uint32_t(derivedNumber(iso, "u32", 12, -1, 13)) : 0u);
    }
    auto r = cleared<DebayerCalibData>();
    // The marker 77 fills slots 9 to 12, which the defaults must not touch; the last default ISO
    // belongs in slot 8.
    for (int i = 9; i < 13; ++i)
        r->iso[i] = r->hf_offset[i] = r->sharp_strength[i] = 77;
    IQGroupFilter::SetDefaultDebayer(r.get());
    EXPECT_EQ(r->iso[8], 12800u);
    EXPECT_EQ(r->filter1[1], -6);
    EXPECT_EQ(r->cnr_strength, 5);
    for (int i = 9; i < 13; ++i)
        EXPECT_EQ(r->iso[i] + r->hf_offset[i] + r->sharp_strength[i], 3u * 77u);
}

TEST(CalibDpccGic, ReadersMapTheirPaths)
{
    CalibRows rows = gicRows();
    rows.push_back({"/adpcc_calib/DpccTuningPara/Expert_Mode/SetEnable/ISO", "u32", 13});
    CalibDocument d(rows);
    ASSERT_TRUE(d.loaded);
    // The reader receives a bare pointer, so the array must offer room for all 13 entries. The
    // document stores them as u32 and the reader converts them to float.
    float iso[13] = {};
    d->ReadDpccIsoFromJsonIQ(iso);
    EXPECT_EQ(iso[12], float(derivedNumber("/adpcc_calib/DpccTuningPara/Expert_Mode/SetEnable/ISO", "u32", 12, -1, 13)));
    auto g = cleared<GicTuningParams>();
    d->ReadGicFromJsonIQ(g.get());
    EXPECT_EQ(g->gr_ration, uint8_t(derivedNumber("/agic_calib_v21/GicTuningPara/gr_ration", "u8")));
    EXPECT_EQ(g->calib.diff_clip[12],
              float(derivedNumber("/agic_calib_v21/GicTuningPara/GicData/diff_clip", "f32", 12, 2, 13)));
    EXPECT_EQ(g->calib.noiseCurve_0[0], 0.0f); // not read here
}

TEST(CalibLdch, WriterMapsMembersAndReportsMisses)
{
    CalibRows rows = withValue(ldchRows(), "/aldch/param/light_center", "");
    // Three entries in the document against two in the record provoke the size message. After the
    // write the array must hold just the two from the record.
    for (CalibRow &r : rows)
        if (r.path == "/aldch/param/light_center")
            r.size = 3;
    CalibDocument d(rows);
    ASSERT_TRUE(d.loaded);
    auto l = cleared<LdchCalibData>();
    strcpy(l->meshfile, "LDCH_mesh_run1");
    // Deliberately too large for eight bits: the writer keeps the low byte, so 0x1234 arrives as
    // 0x34.
    l->correct_level = 0x1234;
    l->correct_level_max = 255;
    l->light_center[0] = 960.5;
    l->light_center[1] = 540.25;
    // Each of these fractions is exact in binary, which lets the test compare the JSON text
    // character for character.
    const double coefficient[4] = {1.5, -0.25, 0.125, 0.0625};
    memcpy(l->coefficient, coefficient, sizeof coefficient);
    {
        // The inner block ends this capture before the second one starts further down.
        QtLogCapture log;
        EXPECT_TRUE(d->WriteLdchToJsonIQ(*l));
        EXPECT_TRUE(logHas(log, {"JsonIQ size (", "3", ") != CalibData size (", "2"}));
    }
    EXPECT_EQ(d->GetElement(QStringLiteral("/aldch/param/meshfile"))->stringValue(), QLatin1String("LDCH_mesh_run1"));
    EXPECT_EQ(d->GetElement(QStringLiteral("/aldch/param/correct_level"))->uintValue(), 0x34u);
    EXPECT_EQ(d.json(QStringLiteral("/aldch/param/light_center")), "[960.5,540.25]");
    EXPECT_EQ(d.json(QStringLiteral("/aldch/param/coefficient")), "[1.5,-0.25,0.125,0.0625]");

    CalibDocument none(CalibRows{{"/other/x", "u8"}});
    QtLogCapture missing;
    EXPECT_FALSE(none->WriteLdchToJsonIQ(*l));
    // One message for each of the five members, so the writer goes on after a miss and reports the
    // failure only through its return value at the end.
    EXPECT_EQ(missing.count(QStringLiteral("Can not find member")), 5);
}
