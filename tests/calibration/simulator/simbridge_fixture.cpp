/*
 * Builds the input data of the bridge tests: the rows of a pipeline and the rows of a calibration
 * document with known values. golden_document_rows takes lists of rows from the iqtest helpers,
 * lets one setter per section overwrite their JSON by path, and joins the lists. The setters go
 * through set, which throws on an unknown path, so a wrong path cannot leave a default value
 * behind unnoticed. Values vary with index, channel or key, so that output taken from the wrong
 * place can be recognised. The platform number decides which paths and layouts are used.
 */
#include "simbridge_fixture.h"

#include <cstring>
#include <functional>
#include <stdexcept>

namespace simtest {

using iqtest::CalibRow;
using iqtest::CalibRows;

// The array must have room for kPipelineRows rows whatever filled is, since all of them are
// cleared first. A smaller filled leaves the remaining rows zero, and a larger one is capped.
void fill_luma_noise_pipeline(PipelineRow *rows, int filled)
{
    // The position in the table is the row index passed on, so the order of the modules counts.
    // CONV422 is the last enabled module and the only enabled one with its dump flag set.
    static const struct
    {
        const char *module;
        uint8_t enable;
        uint8_t dbgyuv;
    } table[kPipelineRows] = {
        {"BLC", 1, 0},     {"DPC", 1, 0},      {"AWBG", 1, 0},      {"HDR_MERGE", 0, 0},    {"BAYER_NR", 0, 0},
        {"LSC", 0, 0},     {"LSC2", 0, 0},     {"HDR_TMO", 0, 0},   {"ADRC", 0, 0},         {"GIC", 0, 0},
        {"VXDM", 1, 0},    {"CTK", 1, 0},      {"VXGAMMA", 1, 0},   {"WDR", 0, 0},          {"VXDEHAZE", 0, 0},
        {"CSM", 1, 0},     {"CONV422", 1, 1},  {"VXCNR", 0, 0},     {"MFNR", 0, 0},         {"VXUVNR", 0, 0},
        {"Y_NR", 0, 0},    {"VXSHARPEN", 0, 0}, {"VXEDGEFILTER", 0, 0}, {"SCALING", 0, 0}, {"CGC", 0, 1},
        {"FISH", 0, 0},
    };
    std::memset(rows, 0, sizeof(PipelineRow) * kPipelineRows);
    for (int i = 0; i < filled && i < kPipelineRows; ++i)
        fill_pipeline_row(rows, i, table[i].module, table[i].enable, "V1", 0, table[i].dbgyuv);
}

// Only the first row with the path changes, and only its value: the text is stored unchecked, and
// the row's type and sizes stay, so the new JSON has to fit them.
bool set_row_value(CalibRows &rows, const std::string &path, const std::string &json)
{
    for (CalibRow &row : rows)
        if (row.path == path) {
            row.value = json;
            return true;
        }
    return false;
}

namespace {

// Nine significant digits are enough to bring back any float exactly, and %g prints whole numbers
// without a decimal point.
std::string number(double v)
{
    char text[64];
    snprintf(text, sizeof text, "%.9g", v);
    return text;
}

// "[f(0),...,f(n-1)]".
std::string array(int n, const std::function<double(int)> &f)
{
    std::string out = "[";
    for (int i = 0; i < n; ++i)
        out += (i ? "," : "") + number(f(i));
    return out + "]";
}

// 13 values, `base + i` except `at3` at index 3.
std::string withIndex3(double base, double at3)
{
    return array(13, [=](int i) { return i == 3 ? at3 : base + i; });
}

// Doubles from 50: nine entries end at 12800, thirteen at 204800. Index 3 is ISO 400, the entry
// that withIndex3 singles out.
std::string ladder(int n) { return array(n, [](int i) { return 50.0 * double(1 << i); }); }

// Adds the quotes but escapes nothing, so a quote inside the text must already carry its
// backslash.
std::string text(const std::string &t) { return "\"" + t + "\""; }

// The throw turns a missing row into a test error at the place where the path is wrong.
void set(CalibRows &rows, const std::string &path, const std::string &json)
{
    if (!set_row_value(rows, path, json))
        throw std::logic_error("no row " + path);
}

// Channels lie 100 apart and entries 1 apart, so each wrong pick shows. With base 100 the Gr row
// reads 200, 201, 202, then at3[1], then 204 and so on.
void setBlc(CalibRows &rows, const std::string &group, const char *enable, const double at3[4], double base)
{
    set(rows, group + "/enable", enable);
    set(rows, group + "/BLC_Data/ISO", ladder(13));
    const char *channels[4] = {"R_Channel", "Gr_Channel", "Gb_Channel", "B_Channel"};
    for (int c = 0; c < 4; ++c)
        set(rows, group + "/BLC_Data/" + channels[c], withIndex3(base + 100 * c, at3[c]));
}

// The two layouts hold the same settings in different places: with perIso everything is a 13-entry
// array under debayer_auto, otherwise the switches are single numbers and only two curves are
// arrays, with nine entries. Values at equal positions agree, so both should lead to the same
// output.
void setDebayer(CalibRows &rows, bool perIso)
{
    const std::string p = "/debayer/param";
    set(rows, p + "/debayer_en", "true");
    set(rows, p + "/debayer_filter1", "[1,-2,3,-4,5]");
    set(rows, p + "/debayer_filter2", "[-6,7,-8,9,-10]");
    const struct
    {
        const char *name;
        int value;
    } switches[] = {{"gain_offset", 11}, {"offset", 12},  {"clip_en", 1},       {"filter_g_en", 0},
                    {"filter_c_en", 1},  {"thed0", 13},   {"thed1", 14},        {"dist_scale", 15},
                    {"cnr_strength", 16}, {"shift_num", 17}};
    if (perIso) {
        const std::string a = p + "/debayer_auto";
        set(rows, a + "/ISO", ladder(13));
        // Entry 0 is the switch; the rest would show if read.
        for (const auto &s : switches)
            set(rows, a + "/debayer_" + s.name, array(13, [&](int i) { return i == 0 ? s.value : 200 + i; }));
        set(rows, a + "/debayer_sharp_strength", array(13, [](int i) { return 21 + i; }));
        set(rows, a + "/debayer_hf_offset", array(13, [](int i) { return 301 + i; }));
    } else {
        for (const auto &s : switches)
            set(rows, p + "/debayer_" + s.name, std::to_string(s.value));
        set(rows, p + "/array/ISO", ladder(9));
        set(rows, p + "/array/sharp_strength", array(9, [](int i) { return 21 + i; }));
        set(rows, p + "/array/debayer_hf_offset", array(9, [](int i) { return 301 + i; }));
    }
}

// The root decides more than the prefix: under /ccm_calib_v2 the luma curve sits one level deeper,
// in y_alp_sym, and its bound has another name.
void setCcm(CalibRows &rows, const std::string &root)
{
    const bool v2 = root == "/ccm_calib_v2";
    set(rows, root + "/control/enable", "true");
    set(rows, root + "/TuningPara/damp_enable", "true");
    // Light 0 has a blank in its name and light 1 an escaped quote, to exercise quoting. Light 2
    // gets its second gain as text because number would cut 0.02978515625 to nine digits. The last
    // saturation point equals the index, so no two curves are alike.
    for (int i = 0; i < 15; ++i) {
        const std::string e = root + "/TuningPara/aCcmCof/" + std::to_string(i);
        const std::string name = i == 0 ? text("A light") : i == 1 ? text("Q\\\"x") : text("L" + std::to_string(i));
        set(rows, e + "/name", name);
        set(rows, e + "/awbGain", "[" + number(1.0 + 0.25 * i) + "," + (i == 2 ? "0.02978515625" : "0.5") + "]");
        set(rows, e + "/gain_sat_curve/gains", "[0.25,0.5,1,2]");
        set(rows, e + "/gain_sat_curve/sat", "[100,90.5,80," + std::to_string(i) + "]");
    }
    // The names are complete JSON strings with their quotes, unlike the light names, which go
    // through text. The identity matrix with zero offsets sits between two others, so a shift by
    // one is visible.
    const struct
    {
        const char *name;
        const char *matrix;
        const char *offsets;
    } matrices[3] = {
        {"\"M one\"", "[0.98046875,-0.00078125,0.5,0.25,1,0,0,0,1.5]", "[1.5,-2.5,0.25]"},
        {"\"Identity\"", "[1,0,0,0,1,0,0,0,1]", "[0,0,0]"},
        {"\"M\\\"q\"", "[1.25,0,0,0,0.75,0,0,0,1]", "[7,8,9]"},
    };
    for (int j = 0; j < 3; ++j) {
        const std::string e = root + "/TuningPara/matrixAll/" + std::to_string(j);
        set(rows, e + "/name", matrices[j].name);
        set(rows, e + "/ccMatrix", matrices[j].matrix);
        set(rows, e + "/ccOffsets", matrices[j].offsets);
    }
    set(rows, root + "/lumaCCM/rgb2y_para", "[38.5,75.25,14.5]");
    set(rows, root + (v2 ? "/lumaCCM/y_alp_sym/bound_pos_bit" : "/lumaCCM/low_bound_pos_bit"), "10.5");
    set(rows, root + (v2 ? "/lumaCCM/y_alp_sym/y_alpha_curve" : "/lumaCCM/y_alpha_curve"),
        array(17, [](int i) { return i * 64 + 0.5; }));
    set(rows, root + "/lumaCCM/gain_alphaScale_curve/gain", array(9, [](int i) { return double(1 << i); }));
    set(rows, root + "/lumaCCM/gain_alphaScale_curve/scale", array(9, [](int i) { return 1.0 - 0.125 * i; }));
}

// Fills all 13 entries of every curve, so a reader that takes fewer can be told from one that
// takes them all.
void setGic(CalibRows &rows)
{
    const std::string g = "/agic_calib_v21/GicTuningPara";
    set(rows, g + "/enable", "true");
    set(rows, g + "/gr_ration", "7");
    const std::string d = g + "/GicData/";
    set(rows, d + "ISO", ladder(13));
    set(rows, d + "min_busy_thre", array(13, [](int i) { return i + 0.5; }));
    // No two bases are equal, so at any one index each key has its own value: at index 3
    // min_grad_thr1 is 13 and min_grad_thr2 is 23.
    const struct
    {
        const char *key;
        int base;
    } plain[] = {{"min_grad_thr1", 10},  {"min_grad_thr2", 20},       {"k_grad1", 30},           {"k_grad2", 40},
                 {"gb_thre", 50},        {"maxCorV", 60},             {"maxCorVboth", 70},       {"dark_thre", 80},
                 {"dark_threHi", 90},    {"k_grad1_dark", 110},       {"k_grad2_dark", 120},     {"min_grad_thr_dark1", 130},
                 {"min_grad_thr_dark2", 140}, {"noiseCurve_0", 150},  {"noiseCurve_1", 160},     {"NoiseScale", 170},
                 {"NoiseBase", 180}};
    for (const auto &p : plain)
        set(rows, d + p.key, array(13, [&](int i) { return p.base + i; }));
    set(rows, d + "globalStrength", array(13, [](int i) { return 0.25 * i; }));
    set(rows, d + "diff_clip", array(13, [](int i) { return -0.5 * i; }));
}

} // namespace

// Platform 0 has a single black level block and per-ISO debayer arrays, 1 has two blocks that are
// summed, and any other number takes the V32 and v2 paths.
CalibRows golden_document_rows(int platform)
{
    CalibRows rows = iqtest::blcRows(platform);
    // The black levels expected at index 3 on each platform. They include exact halves and 62.49,
    // just below one, so rounding up and down are both covered.
    const double blc[4] = {30.5, 64.25, 65.5, 62.49};
    if (platform == 0) {
        const char *channels[4] = {"R_Channel", "Gr_Channel", "Gb_Channel", "B_Channel"};
        for (int c = 0; c < 4; ++c)
            set(rows, std::string("/ablc_calib/BlcTuningPara/BLC_Data/") + channels[c], withIndex3(100 + 100 * c, blc[c]));
    } else if (platform == 1) {
        // Both blocks enabled: their values add up.
        const double first[4] = {30.0, 60.0, 65.0, 62.0};
        // Added to the first block these give 30.5, 64.25, 65.5 and 62.49, the same as blc, so
        // index 3 agrees with the other platforms.
        const double second[4] = {0.5, 4.25, 0.5, 0.49};
        setBlc(rows, "/ablc_calib/BlcTuningPara", "true", first, 100);
        setBlc(rows, "/ablc_calib/Blc1TuningPara", "true", second, 10);
    } else {
        // The second block is disabled: its values would show if added.
        const double second[4] = {1000, 1000, 1000, 1000};
        setBlc(rows, "/ablcV32_calib/Blc0TuningPara", "true", blc, 100);
        setBlc(rows, "/ablcV32_calib/Blc1TuningPara", "false", second, 10);
        set(rows, "/ablcV32_calib/BlcObPara/enable", "true");
    }

    // These ISO values are slightly off the ladder, 51, 102, 203, 404 and so on, so output that
    // took its ISO list from here differs from output that used another section's.
    rows.push_back(CalibRow{"/adpcc_calib/DpccTuningPara/Expert_Mode/SetEnable/ISO", "u32", 13, -1, "",
                            array(13, [](int i) { return 50.0 * double(1 << i) + i + 1; })});

    const bool perIso = platform == 0;
    iqtest::CalibRows debayer = iqtest::debayerRows(perIso);
    setDebayer(debayer, perIso);
    rows += debayer;

    const std::string root = platform <= 1 ? "/ccm_calib" : "/ccm_calib_v2";
    // Three matrices and fifteen lights, the numbers setCcm fills; with fewer rows its set calls
    // would throw.
    iqtest::CalibRows ccm = iqtest::ccmRows(root.c_str(), 3, 15);
    setCcm(ccm, root);
    rows += ccm;

    iqtest::CalibRows gic = iqtest::gicRows(13);
    setGic(gic);
    rows += gic;
    return rows;
}

} // namespace simtest
