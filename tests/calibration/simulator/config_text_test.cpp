// The cell rules of config.dat (whole numbers, one-token text cells) and the
// sections PipeLine, BLC, DPCC, LSC and 3A, against text written by hand.
#include "configsections.h"
#include "configtext.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace simconfig;

TEST(SimBridgeWholeNumber, RoundsHalvesAwayFromZeroAndNeverPrintsMinusZero)
{
    // The texts are compared as strings, so "-0" for -0.1 or -0.0 would fail. 2.5 tells this rule
    // from rounding halves to even, which would give 2, and 1e9 + 0.5 shows that large values keep
    // all digits without an exponent.
    const struct
    {
        double value;
        const char *text;
    } rows[] = {
        {30.5, "31"},   {-2.5, "-3"},   {2.5, "3"},          {0.5, "1"},     {-0.5, "-1"},
        {0.49, "0"},    {-0.1, "0"},    {-0.0, "0"},         {0.0, "0"},     {29.5, "30"},
        {1023.4, "1023"}, {-1023.6, "-1024"}, {1e9 + 0.5, "1000000001"}, {204800, "204800"},
    };
    for (const auto &r : rows)
        EXPECT_EQ(whole_number(r.value), r.text) << r.value;
    // Computed in single precision first: -0.00078125 x 128 is about -0.1.
    EXPECT_EQ(whole_number(-0.00078125f * 128.0f), "0");
    // 0.98046875 - 1 is -0.01953125, exact in float; times 128 it is -2.5 and goes to -3.
    EXPECT_EQ(whole_number((0.98046875f - 1.0f) * 128.0f), "-3");
}

TEST(SimBridgeTextCell, IsExactlyOneToken)
{
    const struct
    {
        const char *text;
        const char *cell;
        bool changed;
    } rows[] = {
        {"", "\"\"", false},
        {"BLC", "BLC", false},
        {"A light", "\"A light\"", false},
        {"tab\there", "\"tab\there\"", false},
        {"say\"hi\"", "say_hi_", true},
        {"two words \"x\"", "\"two words _x_\"", true},
        {"cr\rlf\n", "cr_lf_", true},
    };
    for (const auto &r : rows) {
        // The flag starts as the opposite of the expected value, so cell_token has to write it
        // both when it changed something and when it did not.
        bool changed = !r.changed;
        EXPECT_EQ(cell_token(r.text, 64, &changed), r.cell) << r.text;
        EXPECT_EQ(changed, r.changed) << r.text;
    }
    // A full fixed array without its terminating zero is read up to its end.
    const char full[4] = {'A', 'B', 'C', 'D'};
    EXPECT_EQ(cell_token(full, sizeof full), "ABCD");
    // A null pointer gives the same empty cell as an empty string.
    EXPECT_EQ(cell_token(nullptr, 8), "\"\"");
}

TEST(SimBridgeTextCell, ChangedCellsAreNotedOnce)
{
    ConfigText out;
    EXPECT_EQ(out.token("plain", 16, "pipeline module"), "plain");
    EXPECT_TRUE(out.notes.empty());
    // Two characters are replaced in this cell, the quote and the line end, yet there is one note
    // for the whole cell. It names the label and the text as written.
    EXPECT_EQ(out.token("a\"b\nc", 16, "pipeline module"), "a_b_c");
    ASSERT_EQ(out.notes.size(), 1u);
    EXPECT_EQ(out.notes[0], "pipeline module held a quote or line end, written as a_b_c");
}

TEST(SimBridgeSections, PipelineWritesAll26RowsWithUnfilledOnesAsEmptyCells)
{
    PipelineRow rows[kPipelineRows];
    // Rows that are not filled must hold empty strings and zero flags, since the writer prints all
    // of them whether filled or not.
    std::memset(rows, 0, sizeof rows);
    // The arguments are index, module name, enable, version and the two dump flags, in the order
    // of the columns dbgpng and dbgyuv: 0, 1 in the third row gives "close open".
    fill_pipeline_row(rows, 0, "BLC", 1, "V1", 0, 0);
    fill_pipeline_row(rows, 1, "CONV422", 1, "V1", 1, 1);
    fill_pipeline_row(rows, 2, "MY MOD", 0, "V 2", 0, 1);
    ConfigText out;
    write_pipeline_section(out, rows);

    std::string expected = "title \"PipeLine\"\n"
                           "\n"
                           "table \"pipeline\" \"string\" 27 5 0 0\n"
                           "module pipeline_en version dbgpng dbgyuv \n"
                           "BLC enable V1 close close\n"
                           "CONV422 enable V1 open open\n"
                           "\"MY MOD\" disable \"V 2\" close open\n";
    // The 27 declared rows are the heading and 26 modules; three were filled, so rows 3 to 25 add
    // 23 empty ones.
    for (int i = 3; i < kPipelineRows; ++i)
        expected += "\"\" disable \"\" close close\n";
    expected += "\n\n\n";
    EXPECT_EQ(out.text, expected);
    EXPECT_TRUE(out.notes.empty());
}

TEST(SimBridgeSections, BlcDpccLscAnd3A)
{
    ConfigText out;
    const float black[4] = {30.5f, 64.0f, -2.5f, 0.25f};
    write_blc_section(out, black);
    // Ten values are given and the language sets the rest to 0, so with 13 steps the last three
    // headings are "0". 25600.5 is written as 25601.
    float iso[kCalibIsoCount] = {50, 100, 200, 400, 800, 1600, 3200, 6400, 12800, 25600.5f};
    write_dpcc_section(out, iso);
    // The four writers append to the same text, so the order of the calls is the order of the
    // sections. LSC and 3A take no values: their lines are fixed.
    write_lsc_section(out);
    write_3a_section(out);

    const std::string expected = "title \"BLC\"\n"
                                 "\n"
                                 "table \"black_level\" \"int\" 4 2 0 1\n"
                                 "R_BLACK_LEVEL 31\n"
                                 "GR_BLACK_LEVEL 64\n"
                                 "GB_BLACK_LEVEL -3\n"
                                 "B_BLACK_LEVEL 0\n"
                                 "\n\n\n\n"
                                 "title \"DPCC\"\n"
                                 "\n"
                                 "table \"sw_dpcc_mode\" \"string\" 2 14 1 1\n"
                                 "\"ISO\" \"50\" \"100\" \"200\" \"400\" \"800\" \"1600\" \"3200\" \"6400\" "
                                 "\"12800\" \"25601\" \"0\" \"0\" \"0\"\n"
                                 "mode_vx_0_img_1 1 1 1 1 1 1 1 1 1 1 1 1 1\n"
                                 "\n\n\n\n"
                                 "title \"LSC\"\n"
                                 "\n"
                                 "table \"LSC_param_path\" \"string\" 1 2 0 0\n"
                                 "LSC lsc_param_table\\ref_lsc_gain.dat\n"
                                 "\n"
                                 "table \"LSC2_param_path\" \"string\" 1 2 0 0\n"
                                 "LSC2 lsc2_param_table\\ref_lsc2_gain.dat\n"
                                 "\n\n\n"
                                 "title \"3A\"\n"
                                 "\n"
                                 "table \"3a_param_path\" \"string\" 1 2 0 0\n"
                                 "3A 3a_param_table/stat3a_awb_params.dat\n"
                                 "\n";
    EXPECT_EQ(out.text, expected);
}
