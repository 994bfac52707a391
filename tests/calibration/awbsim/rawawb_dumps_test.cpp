// The models' text files: register dumps of both models, the first version's summary and V32's
// measurement dump with its process-wide counter.
#include "awbsim_fixture.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace awbsimtest;

namespace {

// Splits at line feeds and drops them. A line feed at the very end adds no empty last entry, while
// blank lines in the middle stay, so the sizes and indices in the tests count the lines as
// written.
std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// Builds the text one dump line should have. For example, line("sw_rawawb_wt1", 12, 4, 2048) gives
// the prefixed name, 12 blanks, "=", 4 blanks and "2048;". The two blank counts are part of the
// checked format, so each name needs its own padding.
std::string line(const std::string &name, int before, int after, long long value, const std::string &tail = "")
{
    return "g_awb_para." + name + std::string(size_t(before), ' ') + "=" + std::string(size_t(after), ' ') +
           std::to_string(value) + ";" + tail;
}

// Index of the line that starts with "g_awb_para." + name followed by a blank, or -1.
int find_line(const std::vector<std::string> &lines, const std::string &name)
{
    // The blank at the end keeps a name from matching a longer one that begins the same way. The
    // first match wins.
    const std::string head = "g_awb_para." + name + " ";
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].compare(0, head.size(), head) == 0)
            return int(i);
    return -1;
}

// Starts from zero and marks single entries, often the last of an array, so that a wrong stride or
// a swapped field puts a value on the wrong line. Several tests share these values, and changing
// one changes their expected text.
RawAwbRegs known_registers()
{
    RawAwbRegs r = {};
    r.sw_rawawb_en = 1;
    r.sw_rawawb_xy_en0 = 1;
    r.sw_rawawb_uv_en1 = 1;
    r.sw_rawawb_wind_size = 2;
    r.sw_rawawb_light_num = 2;
    r.sw_rawawb_h_offs = 8;
    r.sw_rawawb_v_size = 1080;
    r.sw_rawawb_r_max = 230;
    r.sw_rawawb_y_min = 3;
    // Entry 0 names light 1, while entries 1 to 3 hold 7, the index for no light. The summary
    // therefore prints slot 0 alone, and the distance 9 given to slot 3 below shows up in the
    // register dump but not there.
    r.sw_rawawb_3dyuv_ls_idx[0] = 1;
    r.sw_rawawb_3dyuv_ls_idx[1] = 7;
    r.sw_rawawb_3dyuv_ls_idx[2] = 7;
    r.sw_rawawb_3dyuv_ls_idx[3] = 7;
    r.uvRegion[0].u[0] = 201;
    r.uvRegion[6].v[3] = 77;
    r.uvRegion[6].islope[3] = -262143;
    r.uvRegion[7].u[0] = 999; // light 7 is never listed
    r.sw_rawawb_rgb2ryuvofs_y = -5;
    r.yuvSlot[0].rotu[0] = 11;
    r.yuvSlot[0].th[4] = 300;
    r.yuvSlot[0].coor_x1[0] = 16;
    r.yuvSlot[0].vec_x21[2] = -32;
    r.yuvSlot[0].dis_x1x2 = 5;
    r.yuvSlot[3].dis_x1x2 = 9;
    r.sw_rawawb_wt1 = 2048;
    r.sw_rawawb_mat2_y = -100;
    // The summary prints this as the seventh of its nine matrix values, right after the -100 of
    // mat2_y.
    r.sw_rawawb_mat_rest[0] = 42;
    r.xyRange[1].nor_x0 = -1536;
    r.xyRange[1].sma_y1 = -512;
    r.xyRange[6].big_y1 = 33;
    r.sw_rawawb_pre_wbgain_inv_g = 256;
    r.multiwindow[3].v_size = 65535;
    r.excRange[6].domain = 0xFFFFFFFFu;
    r.excRange[6].yv1 = -70;
    r.sw_rawawb_wp_luma_weicurve_w[8] = 63;
    r.sw_rawawb_wp_blk_wei_w[224] = 63;
    r.sw_rawawb_blk_rtdw_measure_en = 1;
    return r;
}

} // namespace

// The fixed indices follow from the block sizes: 7 UV lights of 12 lines from 38, 12 matrix lines
// from 122, 4 slots of 19 from 134, 7 XY ranges of 8 from 219, 16 window lines from 279, 7 extra
// ranges of 8 from 295, 18 curve lines from 351 and 225 block weights from 369. A line added to
// the dump shifts the index of whatever follows it.
TEST(RawAwbConfigDump, FirstVersionLines)
{
    const std::vector<std::string> lines = lines_of(rawawb_config_text(known_registers()));
    ASSERT_EQ(lines.size(), 595u);
    EXPECT_EQ(lines[0], line("sw_rawawb_en", 13, 4, 1, "//rawawb enable"));
    EXPECT_EQ(lines[1], line("sw_rawawb_xy_en0", 10, 4, 1, "//xy detect  enable for each light"));
    EXPECT_EQ(lines[2], line("sw_rawawb_uv_en0", 10, 4, 0, "//uv detect  enable for all  light"));
    EXPECT_EQ(lines[5], line("sw_rawawb_uv_en1", 10, 4, 1, "//uv detect  enable for all  light"));
    EXPECT_EQ(lines[17], line("sw_rawawb_3dyuv_ls_idx0", 7, 4, 1));
    EXPECT_EQ(lines[22], line("sw_rawawb_light_num", 6, 4, 2, " //measurment light num ,0~7"));
    EXPECT_EQ(lines[24], line("sw_rawawb_ram_offs", 7, 4, 0, " //read ram offset addr in any case"));
    EXPECT_EQ(lines[25], line("sw_rawawb_h_offs", 9, 4, 8, "//crop h_offs mod 2 == 0"));
    EXPECT_EQ(lines[28], line("sw_rawawb_v_size", 9, 4, 1080, "//crop v_size,8x8:mod 8==0,4x4:mod 4==0"));
    // The downscale line says 1 for any non-zero mode.
    EXPECT_EQ(lines[29], line("sw_rawawb_wind_size", 6, 4, 1, "//downscale,1:8x8,0:4x4"));
    EXPECT_EQ(lines[30], line("sw_rawawb_r_max", 10, 4, 230));
    EXPECT_EQ(lines[37], line("sw_rawawb_y_min", 10, 4, 3));
    EXPECT_EQ(lines[38], line("sw_rawawb_vertex0_u_0", 4, 4, 201, "//uv detect white point region vertex and inverse slope"));
    EXPECT_EQ(lines[38 + 12], line("sw_rawawb_vertex0_u_1", 4, 4, 0));
    // 38 + 6 x 12 + 7 = 117: the eight vertex lines of a light end with v of vertex 3, and the
    // four slopes fill the rest of its twelve.
    EXPECT_EQ(lines[38 + 6 * 12 + 7], line("sw_rawawb_vertex3_v_6", 4, 4, 77));
    EXPECT_EQ(lines[38 + 6 * 12 + 11], line("sw_rawawb_islope30_6", 6, 4, -262143));
    EXPECT_EQ(find_line(lines, "sw_rawawb_vertex0_u_7"), -1);
    EXPECT_EQ(lines[122], line("sw_rawawb_rgb2ryuvmat0_u", 1, 8, 0));
    EXPECT_EQ(lines[133], line("sw_rawawb_rgb2ryuvofs_y", 1, 8, -5));
    EXPECT_EQ(lines[134], line("sw_rawawb_rotu0_ls0", 1, 8, 11));
    EXPECT_EQ(lines[134 + 10], line("sw_rawawb_th4_ls0", 1, 8, 300));
    EXPECT_EQ(lines[134 + 12], line("sw_rawawb_coor_x1_ls0_u", 1, 4, 16));
    EXPECT_EQ(lines[134 + 17], line("sw_rawawb_vec_x21_ls0_y", 1, 4, -32));
    EXPECT_EQ(lines[134 + 18], line("sw_rawawb_dis_x1x2_ls0", 1, 4, 5));
    // 134 + 3 x 19 + 18 = 209. Slot 3 is listed although its light index is 7, because this dump
    // does not skip unused slots.
    EXPECT_EQ(lines[209], line("sw_rawawb_dis_x1x2_ls3", 1, 4, 9));
    EXPECT_EQ(lines[211], line("sw_rawawb_wt1", 12, 4, 2048));
    EXPECT_EQ(lines[218], line("sw_rawawb_mat2_y", 9, 4, -100));
    EXPECT_EQ(find_line(lines, "sw_rawawb_nor_x0_1"), 219 + 8);
    EXPECT_EQ(lines[227], line("sw_rawawb_nor_x0_1", 7, 4, -1536));
    EXPECT_EQ(lines[274], line("sw_rawawb_big_y1_6", 7, 4, 33));
    EXPECT_EQ(lines[276], line("sw_rawawb_pre_wbgain_inv_g", 7, 4, 256));
    EXPECT_EQ(lines[278], line("sw_rawawb_multiwindow_en", 15, 4, 0));
    EXPECT_EQ(lines[294], line("sw_rawawb_multiwindow3_v_size", 10, 4, 65535));
    EXPECT_EQ(lines[295], line("sw_rawawb_exc_wp_region0_excen0", 5, 4, 0));
    EXPECT_EQ(lines[297], line("sw_rawawb_exc_wp_region0_measen", 3, 4, 0));
    EXPECT_EQ(lines[298], line("sw_rawawb_exc_wp_region0_domain", 8, 4, 0));
    // 295 + 6 x 8 + 3 = 346. The register is unsigned with all 32 bits set, and the dump prints it
    // as a signed number, hence -1.
    EXPECT_EQ(lines[295 + 6 * 8 + 3], line("sw_rawawb_exc_wp_region6_domain", 8, 4, -1));
    EXPECT_EQ(lines[350], line("sw_rawawb_exc_wp_region6_yv1", 10, 4, -70));
    EXPECT_EQ(lines[351], line("sw_rawawb_wp_luma_weicurve_y0", 5, 0, 0));
    EXPECT_EQ(lines[368], line("sw_rawawb_wp_luma_weicurve_w8", 5, 0, 63));
    EXPECT_EQ(lines[593], line("sw_rawawb_wp_blk_wei_w[224]", 10, 0, 63));
    EXPECT_EQ(lines[594], line("sw_rawawb_blk_rtdw_measure_en", 10, 4, 1));
}

TEST(RawAwbConfigDump, FirstVersionSummary)
{
    RawAwbRegs r = known_registers();
    // One light keeps the expected text short: just light 0 is printed, so the vertex 77 of light
    // 6 and the XY limit -1536 of light 1 must not appear.
    r.sw_rawawb_light_num = 1;
    r.uvRegion[0].islope[0] = 262143;
    // The whole text is compared at once, so blanks, brackets and line feeds count as much as the
    // numbers. The limits run from 230 for the R maximum to 3 for the Y minimum, and the two
    // curves print five of their six entries.
    const std::string expected =
        "lightNum:1\n"
        "dsMode rate:2\n"
        "uvDetectionEnable(0,1),xyDetectionEnable(1,0),threeDyuvEnable(0,0),the light source slecetion to 3dyuv is "
        ":[1,7,7,7]\n"
        "windowSet:8,0,0,1080\n"
        "limit: 230,0,0,0,  0,0,0,3  \n"
        "yuvRange_param:\n"
        "lineP1:16,0,0,vP1P2:0,0,-32,disP1P2:5\n"
        "thcurve_u:11,0,0,0,0,\n"
        "thcure_th:0,0,0,0,300,\n"
        "\nrgb2xy pseudoLuminanceWeight: 0,2048,0\n  "
        "\nrgb2xy pseudoLuminanceWeight: 0,0,0,0,0,-100,42,0,0,"
        "\nxyRange_param:\n"
        "0: norRange speRange smalRange[0,0,] [0],0],] [[0,[0,] [0],0],] [[0,[0,] [0],0],]\n \n"
        "201,0,0,0,0,]  v:[0,0,0,0,0,]\n u-v line k:262143,0,0,0,\n";
    EXPECT_EQ(rawawb_summary_text(r), expected);
}

TEST(RawAwbConfigDump, SummaryWithoutYuvSlots)
{
    RawAwbRegs r = {};
    // Zeroed registers would name light 0 in each slot, so the index has to be set to 7 to leave
    // the slots unused. The heading is then followed directly by the next part.
    for (auto &index : r.sw_rawawb_3dyuv_ls_idx)
        index = 7;
    const std::string text = rawawb_summary_text(r);
    EXPECT_NE(text.find("yuvRange_param:\n\nrgb2xy"), std::string::npos);
}

namespace {

RawAwbRegsV32 known_v32_registers(uint32_t selection)
{
    RawAwbRegsV32 r = {};
    r.sw_rawawb_en = 1;
    r.sw_3a_rawawb_sel = selection;
    r.uvRegion[3].islope[3] = 5;
    r.xyRange[3].big_y1 = -7;
    for (int e = 0; e < 7; ++e) {
        // The weights run from 10 to 16, one value per range, so a printed weight can be traced to
        // its range: 15 must stand in range 5.
        r.excRange[e].weight = uint32_t(10 + e);
        r.excRange[e].measen = uint8_t(e & 1);
        r.excRange[e].domain = uint32_t(e % 3);
    }
    r.sw_rawawb_in_overexposure_thr = 254;
    r.sw_rawawb_blk_rtdw_measure_en = 1;
    return r;
}

} // namespace

TEST(RawAwbV32ConfigDump, LightsRangesAndTail)
{
    const std::vector<std::string> lines = lines_of(rawawb_v32_config_text(known_v32_registers(0)));
    ASSERT_EQ(lines.size(), 548u);
    EXPECT_EQ(lines[9], line("sw_3a_rawawb_sel", 4, 4, 0));
    EXPECT_EQ(lines[8], line("sw_rawawb_wp_blk_wei_en1", 4, 4, 0));
    EXPECT_EQ(find_line(lines, "sw_rawawb_islope30_3"), 39 + 3 * 12 + 11);
    EXPECT_EQ(find_line(lines, "sw_rawawb_vertex0_u_4"), -1);
    EXPECT_EQ(find_line(lines, "sw_rawawb_nor_x0_4"), -1);
    EXPECT_EQ(lines[size_t(find_line(lines, "sw_rawawb_big_y1_3"))], line("sw_rawawb_big_y1_3", 7, 4, -7));

    // The field names of range r's nine lines, in file order.
    auto names = [&lines](int r) {
        const std::string prefix = "g_awb_para.sw_rawawb_exc_wp_region" + std::to_string(r) + "_";
        std::vector<std::string> out;
        const int first = find_line(lines, "sw_rawawb_exc_wp_region" + std::to_string(r) + "_excen0");
        // If the range is not found, first is -1 and the loop does not run. The list stays empty
        // and the comparison fails instead of reading outside the lines.
        for (int i = first; i >= 0 && i < first + 9; ++i) {
            const std::string rest = lines[size_t(i)].substr(prefix.size());
            out.push_back(rest.substr(0, rest.find(' ')));
        }
        return out;
    };
    // The field order is not the same for each range: range 1 has the weight before the domain,
    // and range 5 has it before measen. The dump has to keep these exceptions, so printing the
    // ranges in one uniform order would fail here.
    const std::vector<std::string> usual = {"excen0", "excen1", "measen", "domain", "weight", "xu0", "xu1", "yv0", "yv1"};
    const std::vector<std::string> range1 = {"excen0", "excen1", "measen", "weight", "domain", "xu0", "xu1", "yv0", "yv1"};
    const std::vector<std::string> range5 = {"excen0", "excen1", "weight", "measen", "domain", "xu0", "xu1", "yv0", "yv1"};
    for (int r : {0, 2, 3, 4, 6})
        EXPECT_EQ(names(r), usual) << r;
    EXPECT_EQ(names(1), range1);
    EXPECT_EQ(names(5), range5);
    EXPECT_EQ(lines[size_t(find_line(lines, "sw_rawawb_exc_wp_region5_weight"))],
              line("sw_rawawb_exc_wp_region5_weight", 8, 4, 15));

    EXPECT_EQ(lines[542], line("sw_rawawb_blk_rtdw_measure_en", 10, 4, 1));
    EXPECT_EQ(lines[543], line("sw_rawawb_rshift_to_12bit_en", 5, 4, 0));
    EXPECT_EQ(lines[544], line("sw_rawawb_in_overexposure_thr", 5, 4, 254, " //not the final value"));
    EXPECT_EQ(lines[545], "g_awb_para.sw_drc2awb_sel_en = 0;");
    EXPECT_EQ(lines[546], "g_awb_para.sw_bnr2awb_sel_en = 0;");
}

// The last lines depend on the input selection. Selection 4 ends after one line, selection 3 after
// two, and 0 and 1 add a third line that repeats the selection itself.
TEST(RawAwbV32ConfigDump, TailByInputSelection)
{
    struct Case
    {
        uint32_t selection;
        std::vector<std::string> tail;
    } cases[] = {
        {0, {"g_awb_para.sw_drc2awb_sel_en = 0;", "g_awb_para.sw_bnr2awb_sel_en = 0;", "g_awb_para.sw_3a_rawawb_sel = 0;"}},
        {3, {"g_awb_para.sw_drc2awb_sel_en = 0;", "g_awb_para.sw_bnr2awb_sel_en = 1;"}},
        {4, {"g_awb_para.sw_drc2awb_sel_en = 1;"}},
        {1, {"g_awb_para.sw_drc2awb_sel_en = 0;", "g_awb_para.sw_bnr2awb_sel_en = 0;", "g_awb_para.sw_3a_rawawb_sel = 1;"}},
    };
    for (const Case &c : cases) {
        const std::vector<std::string> lines = lines_of(rawawb_v32_config_text(known_v32_registers(c.selection)));
        ASSERT_GT(lines.size(), c.tail.size());
        const std::vector<std::string> tail(lines.end() - long(c.tail.size()), lines.end());
        EXPECT_EQ(tail, c.tail) << c.selection;
        // The line just before the tail must be the overexposure threshold, which proves that no
        // further selection line was printed. The 40 characters are the 11 of the prefix and the
        // 29 of the name, so the value and its trailing comment are left out.
        EXPECT_EQ(lines[lines.size() - c.tail.size() - 1].substr(0, 40),
                  line("sw_rawawb_in_overexposure_thr", 5, 4, 254).substr(0, 40));
    }
}

TEST(RawAwbDumpFiles, WrittenUnderTmpAndSkippedWithoutIt)
{
    // The dumps use paths relative to the working directory, and so does the removal of tmp below,
    // so this object has to exist before the first dump.
    TmpWorkDir dir;
    ModelV21 model;
    rawawb_model_dump_config(&model.m, known_registers());
    EXPECT_EQ(read_file("tmp/config_vxisp_demo_s.txt"), rawawb_config_text(known_registers()));
    EXPECT_EQ(read_file("tmp/out_conf2_s.c"), rawawb_summary_text(known_registers()));
    EXPECT_EQ(read_file("tmp/config_vxisp_demo_s.txt").find('\r'), std::string::npos);
    ModelV32 v32;
    rawawb_v32_model_dump_config(&v32.m, known_v32_registers(3));
    // Both models write to the same file name. The V32 text replaces the first version's, so the
    // checks on the earlier text have to come before this call.
    EXPECT_EQ(read_file("tmp/config_vxisp_demo_s.txt"), rawawb_v32_config_text(known_v32_registers(3)));
    // Without the folder nothing is written and nothing fails.
    ASSERT_EQ(std::system("rm -rf tmp"), 0);
    rawawb_model_dump_config(&model.m, known_registers());
    // The folder is gone, so the file is missing and reads as an empty string. The dump must not
    // create the folder again.
    EXPECT_EQ(read_file("tmp/config_vxisp_demo_s.txt"), "");
}

TEST(RawAwbMeasureDump, TextOfOneCall)
{
    RawAwbResultsV32 results = {};
    results.WpNoHist[0] = 12;
    // A value above 32767 has to be printed as stored, without reading the top bit as a flag or a
    // sign.
    results.WpNoHist[7] = 33000;
    results.wpNum2[1] = 5;
    results.lightStats[1][0].sumRGain = 1234567;
    results.lightStats[1][1].wpNum = 9000000000LL; // 64-bit values print whole
    results.blockStats[14][14].blk_sum_num = 1023;
    results.regionStats[3].sumBGain = 77;
    auto record = grey_record_v32();
    const std::vector<std::string> lines = lines_of(rawawb_v32_measure_text(results, *record));
    // This makes 301 lines: the histogram, 8 for each of 7 lights, the block heading, 225 blocks,
    // a blank line, the range heading and 4 for each of 4 ranges. Light l starts at 1 + 8l, the
    // blocks at 58 and range r at 285 + 4r.
    ASSERT_EQ(lines.size(), 1u + 7 * 8 + 1 + 225 + 1 + 1 + 4 * 4);
    std::string hist = "WpNoHist:" + std::string(7, ' ') + "    12,";
    for (int bin = 1; bin < 7; ++bin)
        hist += "     0,";
    EXPECT_EQ(lines[0], hist + " 33000,");
    EXPECT_EQ(lines[1], " D65:");
    EXPECT_EQ(lines[9], " A:");
    // Four fixed blanks come before a number padded to 7 places, so a single digit has 4 + 6
    // blanks in front of it.
    EXPECT_EQ(lines[10], "WPNUM2[1]=" + std::string(4 + 6, ' ') + "5");
    EXPECT_EQ(lines[11], "SUM_RGain_NOR[1]=1234567");
    EXPECT_EQ(lines[13], "WPNUM_NOR[1]=" + std::string(5 + 6, ' ') + "0");
    // The ten digits overflow the 7 places, so no padding is added and just the five fixed blanks
    // remain.
    EXPECT_EQ(lines[16], "WPNUM_BIG[1]=" + std::string(5, ' ') + "9000000000");
    EXPECT_EQ(lines[17], " :"); // light 2 is not configured
    EXPECT_EQ(lines[57], "blockresult[15][15]:");
    EXPECT_EQ(lines[58], "blk[ 0, 0]:     blk_sum_r=      0,        blk_sum_g=      0,        blk_sum_b=      0,   "
                         "blk_sum_num=      0");
    EXPECT_EQ(lines[282], "blk[14,14]:     blk_sum_r=      0,        blk_sum_g=      0,        blk_sum_b=      0,   "
                          "blk_sum_num=   1023");
    EXPECT_EQ(lines[283], "");
    EXPECT_EQ(lines[284], " excWpRangeResult:");
    EXPECT_EQ(lines[297], " 3:");
    EXPECT_EQ(lines[299], "    SUM_BGain[3]=     77");
    EXPECT_EQ(lines[300], "   WPNUM_NOR[3]=      0");
}

TEST(RawAwbMeasureDump, CounterStartsANewFileAtCallsZeroAnd400)
{
    TmpWorkDir dir;
    // The counter belongs to the process, not to the model, so calls made by an earlier test would
    // shift the point where a new file starts.
    rawawb_v32_reset_measure_counter();
    ModelV32 model;
    auto record = grey_record_v32();
    RawAwbResultsV32 results = {};
    const std::string one = rawawb_v32_measure_text(results, *record);
    rawawb_v32_dump_measure_result(&model.m, results, *record); // call 0: new file
    EXPECT_EQ(read_file("tmp/MeasureResult.txt"), one);
    for (int call = 1; call < 400; ++call)
        rawawb_v32_dump_measure_result(&model.m, results, *record);
    // Call 0 and the 399 calls of the loop give 400 copies, so calls 1 to 399 must append.
    EXPECT_EQ(read_file("tmp/MeasureResult.txt").size(), 400 * one.size());
    rawawb_v32_dump_measure_result(&model.m, results, *record); // call 400: new file
    EXPECT_EQ(read_file("tmp/MeasureResult.txt"), one);
    // After call 400 the next call would append and leave two copies. With the counter back at
    // zero it starts a new file and leaves one.
    rawawb_v32_reset_measure_counter();
    rawawb_v32_dump_measure_result(&model.m, results, *record);
    EXPECT_EQ(read_file("tmp/MeasureResult.txt"), one);
}
