// The HDR, demosaic, colour, gamma and dehaze sections against text written
// by hand: cleared records, the built-in demosaic values, colour matrices that
// round at halves and near zero, and the edge cases of each.
#include "configsections.h"
#include "datcheck.h"
#include "iqgroupfilter.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace simconfig;
using namespace simtest;

namespace {

std::string times(const std::string &cell, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += cell;
    return out;
}

// A row: title, then n copies of the cell, each followed by a blank.
std::string row(const std::string &title, const std::string &cell, int n)
{
    // The blank after the last cell stays before the line end, so row("dc_en", "1", 2) is "dc_en 1
    // 1 " and a line end. Lines that the writer ends without that blank are spelled out in the
    // tests instead.
    return title + ' ' + times(cell + ' ', n) + '\n';
}

std::string reg(const std::string &name, const std::string &value)
{
    return "register \"" + name + "\" \"int\"\n" + value + "\n\n";
}

// Checks the text twice: character for character against the hand-written one, then against the
// grammar that dat_structure_problems knows, so that a mistake made in both the writer and the
// expected text can still show.
void expectText(const std::string &expected, const std::string &written)
{
    EXPECT_EQ(first_difference(expected, written), "");
    const std::vector<std::string> problems = dat_structure_problems(written);
    // problems.front() on an empty list would be undefined, but gtest evaluates the streamed part
    // only when the expectation fails, and then there is at least one entry.
    EXPECT_TRUE(problems.empty()) << problems.front();
}

} // namespace

TEST(SimBridgeColourSections, MergeWithClearedRecords)
{
    ConfigText out;
    write_merge_section(out, HdrModeRecord{}, HdrTuningRecord{});
    // With c = 0 the curve is 1024 / (1 + exp(-80 t / 1023)), sampled at t = 0, 16, 32 and on:
    // 1024 / 2 = 512, 1024 / 1.286 = 796, 1024 / 1.082 = 946. From t = 112 the quotient would
    // round to 1024 and is held at 1023. Six values and eleven times 1023 fill the 17 declared
    // columns.
    const std::string l = "512 796 946 1001 1017 1022 " + times("1023 ", 11) + "\n\n";
    expectText("title \"MERGE\"\n\n" + reg("sw_hdrmge_ms_dif_0p8", "205") + reg("sw_hdrmge_lm_dif_0p9", "230") +
                   reg("sw_hdrmge_ms_dif_0p15", "0") + reg("sw_hdrmge_lm_dif_0p15", "0") +
                   "table \"sw_hdrmge_l0_y\" \"int\" 1 17 0 0\n" + l + "table \"sw_hdrmge_l1_y\" \"int\" 1 17 0 0\n" + l +
                   "table \"sw_hdrmge_e_y\" \"int\" 1 17 0 0\n" + times("512 ", 17) + "\n\n" + "\n\n",
               out.text);
}

TEST(SimBridgeColourSections, MergeModeRegisterFollowsTheHdrMode)
{
    // A null text means the register must not be written at all. 16 and 35 sit just outside the
    // values 17, 18 and 33, 34, so a range that reaches too far shows up.
    const std::pair<int, const char *> rows[] = {{17, "1"}, {18, "1"}, {33, "2"}, {34, "2"},
                                                 {0, nullptr}, {16, nullptr}, {35, nullptr}};
    for (const auto &r : rows) {
        ConfigText out;
        HdrModeRecord mode{};
        mode.mode = r.first;
        write_merge_section(out, mode, HdrTuningRecord{});
        // The expected start runs on into the next register. That is what proves the absence:
        // without a mode the first register after the title has to be sw_hdrmge_ms_dif_0p8.
        const std::string expectedStart = r.second ? "title \"MERGE\"\n\n" + reg("sw_hdrmge_mode", r.second) +
                                                         "register \"sw_hdrmge_ms_dif_0p8\""
                                                   : "title \"MERGE\"\n\nregister \"sw_hdrmge_ms_dif_0p8\"";
        EXPECT_EQ(out.text.rfind(expectedStart, 0), 0u) << r.first;
    }
}

// Single precision, halves away from zero: 0.145f x 100 is 14.5 in float (14.4999996 in double).
TEST(SimBridgeColourSections, MergeComputesInSinglePrecision)
{
    HdrTuningRecord hdr{};
    hdr.ms_dif = 0.145f;
    // In float -0.025f x 100 is -2.5, which goes to -3: halves move away from zero on the negative
    // side too.
    hdr.lm_dif = -0.025f;
    ConfigText out;
    write_merge_section(out, HdrModeRecord{}, hdr);
    EXPECT_NE(out.text.find(reg("sw_hdrmge_ms_dif_0p15", "15")), std::string::npos) << out.text;
    EXPECT_NE(out.text.find(reg("sw_hdrmge_lm_dif_0p15", "-3")), std::string::npos) << out.text;
    // l0 at c = 14.5: 1024 / (1 + exp(-80 (t / 1023 - 14.5 / 256))) is 10.9 at t = 0, 37.1 at 16, 119.0 at 32.
    EXPECT_NE(out.text.find("table \"sw_hdrmge_l0_y\" \"int\" 1 17 0 0\n11 37 119 "), std::string::npos) << out.text;
    int e[17];
    // The function gets only a pointer, so the caller must provide room for all 17 entries. With
    // these arguments the curve is flat at 512, like the sw_hdrmge_e_y row of the cleared section.
    merge_curve(511, 32, 0, 0, e);
    for (int v : e)
        EXPECT_EQ(v, 512);
}

TEST(SimBridgeColourSections, HdrtmoAt1920x1080AndAtWidthZero)
{
    // The list is in file order, because the joined text is compared as a whole.
    // sw_hdrtmo_hist_high comes from the picture size: 1920 x 1080 x 0.01 / 16 = 1296.
    const std::vector<std::pair<const char *, const char *>> registers = {
        {"sw_hdrtmo_lgmax", "32768"},        {"sw_hdrtmo_lgscl", "4096"},       {"sw_hdrtmo_lgscl_inv", "4096"},
        {"sw_hdrtmo_clipratio0", "64"},      {"sw_hdrtmo_clipratio1", "166"},   {"sw_hdrtmo_clipgap0", "12"},
        {"sw_hdrtmo_clipgap1", "12"},        {"sw_hdrtmo_ratiol", "32"},        {"sw_hdrtmo_hist_min", "0"},
        {"sw_hdrtmo_hist_low", "0"},         {"sw_hdrtmo_hist_high", "1296"},   {"sw_hdrtmo_hist_0p3", "0"},
        {"sw_hdrtmo_hist_shift", "3"},       {"sw_hdrtmo_palpha_0p18", "0"},    {"sw_hdrtmo_palpha_lw0p5", "0"},
        {"sw_hdrtmo_palpha_lwscl", "0"},     {"sw_hdrtmo_maxpalpha", "31"},     {"sw_hdrtmo_maxgain", "0"},
        {"sw_hdrtmo_cfg_alpha", "255"},      {"sw_hdrtmo_set_gainoff", "0"},    {"sw_hdrtmo_set_lgmin", "0"},
        {"sw_hdrtmo_set_lgmax", "32768"},    {"sw_hdrtmo_set_lgmean", "30105"}, {"sw_hdrtmo_set_weightkey", "0"},
        {"sw_hdrtmo_set_lgrange0", "23398"}, {"sw_hdrtmo_set_lgrange1", "29234"},
        {"sw_hdrtmo_set_lgavgmax", "29234"}, {"sw_hdrtmo_set_palpha", "307"},   {"sw_hdrtmo_gain_ld_off1", "10"},
        {"sw_hdrtmo_gain_ld_off2", "5"},
    };
    std::string expected = "title \"HDRTMO\"\n\n";
    for (const auto &r : registers)
        expected += reg(r.first, r.second);
    ConfigText out;
    write_hdrtmo_section(out, HdrTuningRecord{}, 1920, 1080);
    expectText(expected, out.text);

    ConfigText zero;
    write_hdrtmo_section(zero, HdrTuningRecord{}, 0, 1080);
    EXPECT_NE(zero.text.find(reg("sw_hdrtmo_hist_high", "0")), std::string::npos);
    EXPECT_EQ(hdrtmo_hist_high(64, 54), 2);  // 3456 x 0.01 / 16 = 2.16
    // -2.16 becomes -2; rounding down would give -3.
    EXPECT_EQ(hdrtmo_hist_high(-64, 54), -2); // cut toward zero
}

TEST(SimBridgeColourSections, VxdmWithTheBuiltInValues)
{
    DebayerCalibData d{};
    // The record starts cleared and takes its values from SetDefaultDebayer, so a change to those
    // defaults must be matched in the text below.
    IQGroupFilter::SetDefaultDebayer(&d);
    ConfigText out;
    write_vxdm_section(out, d);
    const std::string h = "\"ISO\" \"50\" \"100\" \"200\" \"400\" \"800\" \"1600\" \"3200\" \"6400\" \"12800\" \n";
    expectText("title \"VXDM\"\n\n"
               "table \"sw_debayer_filter1\" \"char\" 1 5 0 0\n2 -6 0 6 -2 \n\n"
               "table \"sw_debayer_filter2\" \"char\" 1 5 0 0\n2 -4 4 -4 2 \n\n" +
                   reg("sw_debayer_gain_offset", "4") + "table \"sw_debayer_sharp_strength\" \"int\" 2 10 1 1\n" + h +
                   "sharp_strength 4 4 4 4 4 4 4 4 4\n\n" + reg("sw_debayer_offset", "1") +
                   "table \"sw_debayer_hf_offset\" \"int\" 2 10 1 1\n" + h + "hf_offset 1 1 1 1 1 1 1 1 1\n\n" +
                   reg("sw_debayer_clip_en", "1") + reg("sw_debayer_filter_g_en", "1") +
                   reg("sw_debayer_filter_c_en", "1") + reg("sw_debayer_thed0", "3") + reg("sw_debayer_thed1", "6") +
                   reg("sw_debayer_dist_scale", "8") + reg("sw_debayer_cnr_strength", "5") +
                   reg("sw_debayer_shift_num", "2") + "\n\n",
               out.text);
}

namespace {

// snprintf cuts a text that is too long and still ends it with a zero, so size must be that of the
// array itself; sizeof on a pointer would cut names short.
void setText(char *field, size_t size, const char *text) { snprintf(field, size, "%s", text); }

} // namespace

TEST(SimBridgeColourSections, CcmRoundsHalvesAwayAndWritesNamesAsOneToken)
{
    CcmCalibData c{};
    c.illuminantCount = 2;
    setText(c.illuminants[0].name, sizeof c.illuminants[0].name, "A light");
    // The row holds the first gain, two cells of 1024 and the second gain. Each gain is multiplied
    // by 1024: 1.5 gives 1536 and 0.75 gives 768.
    c.illuminants[0].awbGain[0] = 1.5f;
    c.illuminants[0].awbGain[1] = 0.75f;
    const float gains[4] = {0.25f, 0.5f, 1.0f, 2.0f};
    const float sat[4] = {100.0f, 90.5f, 80.0f, -0.4f};
    std::copy(gains, gains + 4, c.illuminants[0].gains);
    std::copy(sat, sat + 4, c.illuminants[0].sat);
    setText(c.illuminants[1].name, sizeof c.illuminants[1].name, "Q\"x");
    c.illuminants[1].awbGain[0] = 1.0f;
    c.illuminants[1].awbGain[1] = 31.0f / 1024.0f;
    c.matrixCount = 2;
    setText(c.matrices[0].name, sizeof c.matrices[0].name, "M one");
    // The table holds the difference from the identity matrix times 128: (0.98046875 - 1) x 128 =
    // -2.5 gives -3, -0.00078125 x 128 = -0.1 gives 0, 0.5 x 128 = 64, and the last diagonal cell
    // (1.5 - 1) x 128 = 64. The Identity entry below therefore becomes a row of zeros.
    const float m0[9] = {0.98046875f, -0.00078125f, 0.5f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.5f};
    std::copy(m0, m0 + 9, c.matrices[0].ccMatrix);
    c.matrices[0].ccOffsets[0] = 1.5f;
    c.matrices[0].ccOffsets[1] = -2.5f;
    setText(c.matrices[1].name, sizeof c.matrices[1].name, "Identity");
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::copy(identity, identity + 9, c.matrices[1].ccMatrix);
    c.rgb2y_para[0] = 38.5f;
    c.rgb2y_para[1] = 75.0f;
    c.rgb2y_para[2] = 15.0f;
    c.low_bound_pos_bit = 10.0f;
    for (int i = 0; i < 17; ++i)
        c.y_alpha_curve[i] = float(i * 64);
    // Each gain is written as an ISO heading of 50 x gain, so 1 to 256 give 50 to 12800. The
    // scales print with one decimal, and exact ties go to the even digit: 0.75 becomes 0.8 but
    // 0.25 becomes 0.2.
    for (int i = 0; i < 9; ++i) {
        c.gain[i] = float(1 << i);
        c.scale[i] = 1.0f - 0.125f * float(i);
    }
    c.damp_enable = 1;

    ConfigText out;
    write_ccm_section(out, c);
    std::string curve;
    for (int i = 0; i < 17; ++i)
        curve += std::to_string(i * 64) + "\n";
    // Declared row counts include the heading where there is one: two matrices make 3 rows in
    // regCoeff, 17 curve points make 18, two illuminants make 3 in iso-sat. awb_parameter has no
    // heading, so it declares 2. The second illuminant's gains and saturations were left cleared
    // and give its row of zeros.
    expectText("title \"CCM\"\n\n"
               "table \"LIGHT_NUM\" \"int\" 1 1 0 0\n2\n\n"
               "table \"awb_parameter\" \"int\" 2 5 0 1\n"
               "\"A light\" 1536 1024 1024 768\n"
               "Q_x 1024 1024 1024 31\n"
               "table \"regCoeff\" \"int\" 3 13 1 1\n"
               "\"light_type\" \"regCoeff0\" \"regCoeff1\" \"regCoeff2\" \"regCoeff3\" \"regCoeff4\" \"regCoeff5\" "
               "\"regCoeff6\" \"regCoeff7\" \"regCoeff8\" \"regOffsetR\" \"regOffsetG\" \"regOffsetB\"\n"
               "\"M one\" -3 0 64 0 0 0 0 0 64 2 -3 0\n"
               "Identity 0 0 0 0 0 0 0 0 0 0 0 0\n\n"
               "table \"CCM_RGB2YUV_param\" \"int\" 2 3 1 0\n"
               "\"coeff0_r2y\" \"coeff1_g2y\" \"coeff2_b2y\"\n"
               "39 75 15 \n"
               "table \"ccm_bound_bit\" \"int\" 2 2 1 0\n"
               "\"ccm_low_bound_pos_bit\" \"ccm_hig_bound_pos_bit\"\n"
               "10 0\n"
               "table \"ccm_alpha_scale\" \"float\" 2 10 1 1\n"
               "\"ISO\" \"50\" \"100\" \"200\" \"400\" \"800\" \"1600\" \"3200\" \"6400\" \"12800\" \n"
               "ccm_alpha_scale 1.0 0.9 0.8 0.6 0.5 0.4 0.2 0.1 0.0 \n\n"
               "table \"ccm_curve_data\" \"int\" 18 1 1 0\n"
               "\"ccm_alpha_curve_data\"\n" +
                   curve +
                   "table \"iso-sat\" \"int\" 3 8 1 0\n"
                   "\"iso0\" \"iso1\" \"iso2\" \"is3\" \"sat0\" \"sat1\" \"sat2\" \"sat3\"\n"
                   "0.25 0.50 1.00 2.00 100 91 80 0 \n"
                   "0.00 0.00 0.00 0.00 0 0 0 0 \n\n\n"
                   "table \"ccm_damp_enable\" \"int\" 1 1 0 0\n1\n\n\n\n",
               out.text);
    // Putting "A light" in quotes loses nothing and is not noted; only the replaced character in
    // Q"x is.
    ASSERT_EQ(out.notes.size(), 1u);
    EXPECT_EQ(out.notes[0], "CCM illuminant name held a quote or line end, written as Q_x");
}

TEST(SimBridgeColourSections, CcmWithoutEntriesWritesHeadersAlone)
{
    ConfigText out;
    write_ccm_section(out, CcmCalibData{});
    // Zero entries leave awb_parameter with 0 rows and nothing under its header line, while
    // regCoeff and iso-sat keep their heading and declare 1.
    EXPECT_NE(out.text.find("table \"LIGHT_NUM\" \"int\" 1 1 0 0\n0\n\n"
                            "table \"awb_parameter\" \"int\" 0 5 0 1\n"
                            "table \"regCoeff\" \"int\" 1 13 1 1\n\"light_type\" "),
              std::string::npos);
    EXPECT_NE(out.text.find("\"regOffsetB\"\n\ntable \"CCM_RGB2YUV_param\""), std::string::npos);
    EXPECT_NE(out.text.find("table \"iso-sat\" \"int\" 1 8 1 0\n\"iso0\" \"iso1\" \"iso2\" \"is3\" \"sat0\" \"sat1\" "
                            "\"sat2\" \"sat3\"\n\n\ntable \"ccm_damp_enable\""),
              std::string::npos);
    EXPECT_TRUE(dat_structure_problems(out.text).empty());
}

TEST(SimBridgeColourSections, VxgammaAndClearedDehaze)
{
    ConfigText gamma;
    write_vxgamma_section(gamma);
    // 45 columns: after 0 to 8 the step doubles every four entries, from 2 up to 512, which ends
    // the first row at 4096. The second row stops at 4095.
    expectText("title \"VXGAMMA\"\n\ntable \"gamma_table\" \"int\" 2 45 0 0\n"
               "0 1 2 3 4 5 6 7 8 10 12 14 16 20 24 28 32 40 48 56 64 80 96 112 128 160 192 224 256 320 384 448 512 "
               "640 768 896 1024 1280 1536 1792 2048 2560 3072 3584 4096 \n"
               "0 93 127 153 175 194 210 226 240 265 288 309 329 364 395 424 451 499 542 581 618 684 743 797 847 937 "
               "1018 1092 1161 1285 1396 1497 1591 1761 1913 2052 2180 2413 2621 2812 2988 3307 3593 3853 4095 \n\n\n",
               gamma.text);

    ConfigText dehaze;
    write_vxdehaze_section(dehaze, DehazeTuningRecord{});
    const std::string h = "\"ISO\" " + times("\"0\" ", 9) + "\n";
    // Joins rows that share one cell text. The number of decimals differs between rows, so a row
    // with its own format is added by a separate call to row().
    const auto rows = [](std::initializer_list<const char *> titles, const char *cell) {
        std::string out;
        for (const char *t : titles)
            out += row(t, cell, 9);
        return out;
    };
    // dc_en and gain_en are 1 although the record is cleared, so these two do not simply copy a
    // zero from it. The declared rows count the heading here as well: adp0-7 has seven rows under
    // it and declares 8.
    const std::string expected =
        "title \"VXDEHAZE\"\ntable \"iso_idx\" \"int\" 1 9 0 0\n" + times("0 ", 9) + "\n\n" +
        "table \"dehaze_en\" \"int\" 6 10 1 1\n" + h + row("dehaze_en", "0", 9) + row("dc_en", "1", 9) +
        row("hist_en", "0", 9) + row("hist_channel", "0", 9) + row("gain_en", "1", 9) + "\n" +
        "table \"adp0-7\" \"float\" 8 10 1 1\n" + h + rows({"dc_min_th", "dc_max_th", "yhist_th"}, "0.0") +
        row("yblk_th", "0.000", 9) + rows({"dark_th", "bright_min", "bright_max"}, "0.0") + "\n" +
        "table \"range_adj0-7\" \"float\" 7 10 1 1\n" + h +
        rows({"wt_max", "air_min", "air_max", "tmax_base", "tmax_off", "tmax_max"}, "0.0") + "\n" +
        "table \"hist_para0-4\" \"float\" 5 10 1 1\n" + h + rows({"hist_gratio", "hist_th_off", "hist_k"}, "0.0") +
        row("hist_min", "0.000000", 9) + "\n" + "table \"enhance0-4\" \"float\" 5 10 1 1\n" + h +
        rows({"enhance_en", "enhance_value", "hist_para_en", "hist_scale"}, "0.0") + "\n" +
        "table \"iir_control0-5\" \"float\" 6 10 1 1\n" + h + rows({"stab_fnum", "sigma", "wt_sigma"}, "0.0") +
        rows({"air_sigma", "tmax_sigma"}, "0.00") + "\n" + "table \"user_config0-5\" \"float\" 6 10 1 1\n" + h +
        rows({"cfg_alpha", "cfg_wt", "cfg_air", "cfg_tmax", "cfg_gratio"}, "0.0") + "\n" +
        "table \"bi_para\" \"float\" 5 10 1 1\n" + h + rows({"dc_thed", "dc_weitcur", "air_thed"}, "0.0") +
        row("air_weitcur", "0.00", 9) + "\n" +
        "table \"dc_bf_h_5x5\" \"int\" 5 5 0 0\n"
        "12.0000 17.0000 19.0000 17.0000 12.0000\n17.0000 25.0000 28.0000 25.0000 17.0000\n"
        "19.0000 28.0000 32.0000 28.0000 19.0000\n17.0000 25.0000 28.0000 25.0000 17.0000\n"
        "12.0000 17.0000 19.0000 17.0000 12.0000\n\n\n\n"
        "table \"air_bf_h_3x3\" \"int\" 3 3 0 0\n25.0000 28.0000 25.0000\n28.0000 32.0000 28.0000\n"
        "25.0000 28.0000 25.0000\n\n\n\n"
        "table \"gaus_h_3x3\" \"int\" 3 3 0 0\n2.0000 4.0000 2.0000\n4.0000 8.0000 4.0000\n2.0000 4.0000 2.0000\n\n\n\n"
        "table \"hist_conv_t0\" \"int\" 2 3 0 0\n1.0000 2.0000 1.0000\n-1.0000 -2.0000 -1.0000\n\n\n\n"
        "table \"hist_conv_t1\" \"int\" 2 3 0 0\n1.0000 0.0000 -1.0000\n2.0000 0.0000 -2.0000\n\n\n\n"
        "table \"hist_conv_t2\" \"int\" 2 3 0 0\n1.0000 -2.0000 1.0000\n2.0000 -4.0000 2.0000\n\n\n\n";
    expectText(expected, dehaze.text);
}
