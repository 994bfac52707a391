// config.dat from a loaded document: the sections that take IQ values, for
// platforms 0, 1 and 2, against text written by hand; one whole file against
// its reviewed golden; the grammar of every file the converter reads; and the
// edge cases of gathering, composing and writing.
#include "datcheck.h"
#include "iq_test_paths.h"
#include "simbridge_fixture.h"
#include "simulatorconfig.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace simtest;

namespace {

// Zero copies give an empty string. A blank between cells has to be part of the cell, as in
// times("0 ", 9).
std::string times(const std::string &cell, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += cell;
    return out;
}

std::string readAll(const QString &path)
{
    QFile f(path);
    // A missing file comes back as a readable text rather than as an empty string, so a failed
    // comparison can point to the file instead of to its contents.
    if (!f.open(QIODevice::ReadOnly))
        return "<missing " + path.toStdString() + ">";
    return f.readAll().toStdString();
}

// The section of that title: its title line up to the next title line.
std::string section(const std::string &text, const std::string &title)
{
    const std::string head = "title \"" + title + "\"\n";
    // The title counts only at the start of a line: at the very start of the text, or after a line
    // end. In the second case start points at that line end, and start + 1 below skips it.
    const size_t start = text.rfind(head, 0) == 0 ? 0 : text.find("\n" + head);
    if (start == std::string::npos)
        return "<no section " + title + ">";
    const size_t from = start == 0 ? 0 : start + 1;
    const size_t end = text.find("\ntitle \"", from);
    // end is the line end before the next title and stays in the section, so sections joined in
    // file order leave no gap between them. The last section has no title after it and runs to the
    // end of the text.
    return end == std::string::npos ? text.substr(from) : text.substr(from, end + 1 - from);
}

SimulatorConfigRequest goldenRequest(int platform)
{
    // ISO index 3 picks the black levels that expectedBlcAndDpcc spells out. The platform must be
    // the one the inputs were gathered for, or simulator_request_problem reports the difference.
    SimulatorConfigRequest r;
    fill_luma_noise_pipeline(r.rows.data());
    r.width = 1920;
    r.height = 1080;
    r.settingIndex = 0;
    r.sensorMode = 1;
    r.platform = platform;
    r.isoIndex = 3;
    return r;
}

// The order is the order in the file; the structure test compares the whole list, so a new or
// moved section has to be entered here at its place.
const std::vector<std::string> kTitles = {"PipeLine", "BLC",    "DPCC", "BAYERNR", "LSC",   "3A",
                                          "MERGE",    "HDRTMO", "VXDM", "CCM",     "VXUVNR", "VXGAMMA",
                                          "YNR",      "GIC",    "MFNR", "SHARP",   "EDGEFILTER", "VXDEHAZE"};

std::string reg(const std::string &name, const std::string &value)
{
    return "register \"" + name + "\" \"int\"\n" + value + "\n\n";
}

// Nine quoted steps, each with a blank after it. DPCC's heading has 13 steps and no blank at the
// end, so it cannot use this text.
const std::string kLadder9 = "\"ISO\" \"50\" \"100\" \"200\" \"400\" \"800\" \"1600\" \"3200\" \"6400\" \"12800\" \n";

std::string expectedPipeline()
{
    // Eight modules are on; CONV422 has dbgyuv open as well, and CGC has it open although it is
    // off. The 27 declared rows are the heading plus 26 modules.
    return "title \"PipeLine\"\n\n"
           "table \"pipeline\" \"string\" 27 5 0 0\n"
           "module pipeline_en version dbgpng dbgyuv \n"
           "BLC enable V1 close close\n"
           "DPC enable V1 close close\n"
           "AWBG enable V1 close close\n"
           "HDR_MERGE disable V1 close close\n"
           "BAYER_NR disable V1 close close\n"
           "LSC disable V1 close close\n"
           "LSC2 disable V1 close close\n"
           "HDR_TMO disable V1 close close\n"
           "ADRC disable V1 close close\n"
           "GIC disable V1 close close\n"
           "VXDM enable V1 close close\n"
           "CTK enable V1 close close\n"
           "VXGAMMA enable V1 close close\n"
           "WDR disable V1 close close\n"
           "VXDEHAZE disable V1 close close\n"
           "CSM enable V1 close close\n"
           "CONV422 enable V1 close open\n"
           "VXCNR disable V1 close close\n"
           "MFNR disable V1 close close\n"
           "VXUVNR disable V1 close close\n"
           "Y_NR disable V1 close close\n"
           "VXSHARPEN disable V1 close close\n"
           "VXEDGEFILTER disable V1 close close\n"
           "SCALING disable V1 close close\n"
           "CGC disable V1 close open\n"
           "FISH disable V1 close close\n"
           "\n\n\n";
}

std::string expectedBlcAndDpcc()
{
    // On platform 1 the levels are sums of the two black-level blocks at ISO index 3: 30 + 1, 60 +
    // 4, 65 + 1 and 62 + 0. Each ISO step is off its round value by its position, 50 + 1 up to
    // 204800 + 13, so swapped or repeated columns are noticed.
    return "title \"BLC\"\n\n"
           "table \"black_level\" \"int\" 4 2 0 1\n"
           "R_BLACK_LEVEL 31\n"
           "GR_BLACK_LEVEL 64\n"
           "GB_BLACK_LEVEL 66\n"
           "B_BLACK_LEVEL 62\n"
           "\n\n\n\n"
           "title \"DPCC\"\n\n"
           "table \"sw_dpcc_mode\" \"string\" 2 14 1 1\n"
           "\"ISO\" \"51\" \"102\" \"203\" \"404\" \"805\" \"1606\" \"3207\" \"6408\" \"12809\" \"25610\" \"51211\" "
           "\"102412\" \"204813\"\n"
           "mode_vx_0_img_1 1 1 1 1 1 1 1 1 1 1 1 1 1\n"
           "\n\n\n\n";
}

// Platforms 0 and 1 read the document's values; 2 and up print the built-in ones.
std::string expectedVxdm(bool builtIn)
{
    if (builtIn)
        return "title \"VXDM\"\n\n"
               "table \"sw_debayer_filter1\" \"char\" 1 5 0 0\n2 -6 0 6 -2 \n\n"
               "table \"sw_debayer_filter2\" \"char\" 1 5 0 0\n2 -4 4 -4 2 \n\n" +
               reg("sw_debayer_gain_offset", "4") + "table \"sw_debayer_sharp_strength\" \"int\" 2 10 1 1\n" +
               kLadder9 + "sharp_strength 4 4 4 4 4 4 4 4 4\n\n" + reg("sw_debayer_offset", "1") +
               "table \"sw_debayer_hf_offset\" \"int\" 2 10 1 1\n" + kLadder9 + "hf_offset 1 1 1 1 1 1 1 1 1\n\n" +
               reg("sw_debayer_clip_en", "1") + reg("sw_debayer_filter_g_en", "1") +
               reg("sw_debayer_filter_c_en", "1") + reg("sw_debayer_thed0", "3") + reg("sw_debayer_thed1", "6") +
               reg("sw_debayer_dist_scale", "8") + reg("sw_debayer_cnr_strength", "5") +
               reg("sw_debayer_shift_num", "2") + "\n\n";
    // The two ISO rows count up from column to column, 21 to 29 and 301 to 309, so a value taken
    // from the wrong row or ISO step does not match.
    return "title \"VXDM\"\n\n"
           "table \"sw_debayer_filter1\" \"char\" 1 5 0 0\n1 -2 3 -4 5 \n\n"
           "table \"sw_debayer_filter2\" \"char\" 1 5 0 0\n-6 7 -8 9 -10 \n\n" +
           reg("sw_debayer_gain_offset", "11") + "table \"sw_debayer_sharp_strength\" \"int\" 2 10 1 1\n" + kLadder9 +
           "sharp_strength 21 22 23 24 25 26 27 28 29\n\n" + reg("sw_debayer_offset", "12") +
           "table \"sw_debayer_hf_offset\" \"int\" 2 10 1 1\n" + kLadder9 +
           "hf_offset 301 302 303 304 305 306 307 308 309\n\n" + reg("sw_debayer_clip_en", "1") +
           reg("sw_debayer_filter_g_en", "0") + reg("sw_debayer_filter_c_en", "1") + reg("sw_debayer_thed0", "13") +
           reg("sw_debayer_thed1", "14") + reg("sw_debayer_dist_scale", "15") + reg("sw_debayer_cnr_strength", "16") +
           reg("sw_debayer_shift_num", "17") + "\n\n";
}

// 15 entries in the document, 14 in the record.
std::string expectedCcm()
{
    // The first gain column grows by 256 a row, 1024 + 256 i, which is a gain of 1 + i / 4 and
    // ends at 4352 for L13. The second is 512, a gain of 0.5, apart from 31 for L2. Three matrices
    // and a heading make the 4 rows of regCoeff; M_q's 32 and -32 are 1.25 - 1 and 0.75 - 1 times
    // 128.
    std::string text = "title \"CCM\"\n\n"
                       "table \"LIGHT_NUM\" \"int\" 1 1 0 0\n14\n\n"
                       "table \"awb_parameter\" \"int\" 14 5 0 1\n"
                       "\"A light\" 1024 1024 1024 512\n"
                       "Q_x 1280 1024 1024 512\n"
                       "L2 1536 1024 1024 31\n"
                       "L3 1792 1024 1024 512\n"
                       "L4 2048 1024 1024 512\n"
                       "L5 2304 1024 1024 512\n"
                       "L6 2560 1024 1024 512\n"
                       "L7 2816 1024 1024 512\n"
                       "L8 3072 1024 1024 512\n"
                       "L9 3328 1024 1024 512\n"
                       "L10 3584 1024 1024 512\n"
                       "L11 3840 1024 1024 512\n"
                       "L12 4096 1024 1024 512\n"
                       "L13 4352 1024 1024 512\n"
                       "table \"regCoeff\" \"int\" 4 13 1 1\n"
                       "\"light_type\" \"regCoeff0\" \"regCoeff1\" \"regCoeff2\" \"regCoeff3\" \"regCoeff4\" "
                       "\"regCoeff5\" \"regCoeff6\" \"regCoeff7\" \"regCoeff8\" \"regOffsetR\" \"regOffsetG\" "
                       "\"regOffsetB\"\n"
                       "\"M one\" -3 0 64 32 0 0 0 0 64 2 -3 0\n"
                       "Identity 0 0 0 0 0 0 0 0 0 0 0 0\n"
                       "M_q 32 0 0 0 -32 0 0 0 0 7 8 9\n"
                       "\n"
                       "table \"CCM_RGB2YUV_param\" \"int\" 2 3 1 0\n"
                       "\"coeff0_r2y\" \"coeff1_g2y\" \"coeff2_b2y\"\n"
                       "39 75 15 \n"
                       "table \"ccm_bound_bit\" \"int\" 2 2 1 0\n"
                       "\"ccm_low_bound_pos_bit\" \"ccm_hig_bound_pos_bit\"\n"
                       "11 0\n"
                       "table \"ccm_alpha_scale\" \"float\" 2 10 1 1\n" +
                       kLadder9 + "ccm_alpha_scale 1.0 0.9 0.8 0.6 0.5 0.4 0.2 0.1 0.0 \n\n" +
                       "table \"ccm_curve_data\" \"int\" 18 1 1 0\n"
                       "\"ccm_alpha_curve_data\"\n"
                       "1\n65\n129\n193\n257\n321\n385\n449\n513\n577\n641\n705\n769\n833\n897\n961\n1025\n"
                       "table \"iso-sat\" \"int\" 15 8 1 0\n"
                       "\"iso0\" \"iso1\" \"iso2\" \"is3\" \"sat0\" \"sat1\" \"sat2\" \"sat3\"\n";
    // The last saturation is the illuminant's own number, so each row tells its place; 14 rows and
    // the heading give the declared 15.
    for (int i = 0; i < 14; ++i)
        text += "0.25 0.50 1.00 2.00 100 91 80 " + std::to_string(i) + " \n";
    return text + "\n\ntable \"ccm_damp_enable\" \"int\" 1 1 0 0\n1\n\n\n\n";
}

std::string expectedGic()
{
    const std::string h = kLadder9;
    // Builds a row that counts up from base: run("k_grad1", 30) holds 30 to 38, each followed by a
    // blank, and a line end. The bases lie at least ten apart, so a row holding another row's
    // values is noticed.
    const auto run = [](const char *title, int base) {
        std::string row = std::string(title) + ' ';
        for (int i = 0; i < 9; ++i)
            row += std::to_string(base + i) + ' ';
        return row + '\n';
    };
    const std::string zeros = times("0 ", 9) + "\n";
    // No platform enters this text: the same GIC section is expected from platforms 0 to 2 and
    // even from platform 7, where the demosaic and colour records stay cleared. Declared rows
    // include the heading, so a table with two value rows says 3.
    return "title \"GIC\"\n\n"
           "table \"sw_min_busy_thre\" \"int\" 2 10 1 1\n" + h + "min_busy_thre 1 2 3 4 5 6 7 8 9 \n\n"
           "table \"sw_min_grad_thr\" \"int\" 3 10 1 1\n" + h + run("min_grad_thr1", 10) + run("min_grad_thr2", 20) +
           "\ntable \"sw_k_grad\" \"int\" 3 10 1 1\n" + h + run("k_grad1", 30) + run("k_grad2", 40) +
           "\ntable \"sw_smoothness_gb\" \"int\" 3 10 1 1\n" + h + "smoothness_gb " + times("16 ", 9) +
           "\nsmoothness_gb_weak " + times("128 ", 9) + "\n\n"
           "table \"sw_gb_thre\" \"int\" 2 10 1 1\n" + h + run("gb_thre", 50) +
           "\ntable \"sw_maxCor\" \"int\" 3 10 1 1\n" + h + run("maxCorV", 60) + run("maxCorVboth", 70) +
           "\ntable \"sw_maxCutV\" \"int\" 2 10 1 1\n" + h + "maxCutV 80 80 80 80 160 160 240 240 240 \n\n"
           "table \"sw_dark_thre\" \"int\" 3 10 1 1\n" + h + run("dark_thre", 80) + run("dark_threHi", 90) +
           "\ntable \"sw_k_grad_dark\" \"int\" 3 10 1 1\n" + h + run("k_grad1_dark", 110) + run("k_grad2_dark", 120) +
           "\ntable \"sw_min_grad_thr_dark\" \"int\" 3 10 1 1\n" + h + run("min_grad_thr_dark1", 130) +
           run("min_grad_thr_dark2", 140) +
           "\ntable \"sw_GValueLimit\" \"int\" 3 10 1 1\n" + h + "GValueLimitLo " + zeros + "GValueLimitHi " + zeros +
           "\ntable \"sw_textureStrength\" \"float\" 2 10 1 1\n" + h + "textureStrength " + times("0.00 ", 9) +
           "\n\ntable \"sw_Scale\" \"float\" 3 10 1 1\n" + h + "ScaleLo " + times("0.0 ", 9) + "\nScaleHi " +
           times("0.0 ", 9) + "\n\ntable \"noiseCurve\" \"float\" 3 10 1 1\n" + h +
           "noiseCurve_0 0.4712 0.6682 0.9707 1.4513 1.9543 2.3809 2.8672 3.3716 3.8742 \n"
           "noiseCurve_1 1.2188 1.9900 3.1014 2.7964 6.0921 17.1859 38.1249 71.7295 121.3289 \n\n"
           "table \"sw_globalStrength\" \"float\" 2 10 1 1\n" + h +
           "globalStrength 0.0 0.2 0.5 0.8 1.0 1.2 1.5 1.8 2.0 \n\n"
           "table \"noiseCut\" \"int\" 4 10 1 1\n" + h + "sw_noise_coea " + zeros + "sw_noise_coeb " + zeros +
           "sw_diff_clip 0 -1 -1 -2 -2 -3 -3 -4 -4 \n\n"
           "table \"sw_edge_en\" \"int\" 1 1 0 0\n0 \n\n"
           "table \"sw_gr_ration\" \"int\" 1 1 0 0\n7 \n\n"
           "table \"sw_noise_cut_en\" \"int\" 1 1 0 0\n0 \n\n";
}

std::string expectedHdrtmo1920x1080()
{
    std::string text = "title \"HDRTMO\"\n\n";
    // These values belong to the 1920 x 1080 of goldenRequest: sw_hdrtmo_hist_high is 1920 x 1080
    // x 0.01 / 16 = 1296. Another size there needs another number here.
    const char *registers[][2] = {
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
    for (const auto &r : registers)
        text += reg(r[0], r[1]);
    return text;
}

struct Golden
{
    // Kept beside the inputs because some tests go on to gather again from the document or call
    // its own WriteSimulatorConfig. The pointer lets a Golden be returned by value while the
    // document stays where it is.
    std::unique_ptr<iqtest::CalibDocument> document;
    SimulatorConfigInputs inputs;
};

Golden goldenInputs(int platform, const iqtest::CalibRows &rows)
{
    Golden g;
    g.document = std::make_unique<iqtest::CalibDocument>(rows);
    // EXPECT, not ASSERT: the fatal macros return without a value and do not compile in a function
    // that returns a Golden.
    EXPECT_TRUE(g.document->loaded);
    // The first star follows the pointer, the second is CalibDocument's own operator and gives the
    // loaded document.
    g.inputs = gather_simulator_inputs(**g.document, platform);
    return g;
}

} // namespace

// The sections that take IQ values, and HDRTMO, written by hand from the
// fixture's values; the fixed and cleared sections the same on every platform.
TEST(SimBridgeConfigGolden, IqSectionsOfPlatforms0To2)
{
    std::string fixedOfPlatform0;
    // Platform 0 has to come first: its fixed sections are stored and the later platforms are
    // compared with them.
    for (int platform : {0, 1, 2}) {
        SCOPED_TRACE(platform);
        Golden g = goldenInputs(platform, golden_document_rows(platform));
        std::vector<std::string> notes;
        const std::string text = compose_simulator_config(g.inputs, goldenRequest(platform), &notes);
        EXPECT_EQ(first_difference(expectedPipeline(), section(text, "PipeLine")), "");
        EXPECT_EQ(first_difference(expectedBlcAndDpcc(), section(text, "BLC") + section(text, "DPCC")), "");
        EXPECT_EQ(first_difference(expectedVxdm(platform >= 2), section(text, "VXDM")), "");
        EXPECT_EQ(first_difference(expectedCcm(), section(text, "CCM")), "");
        EXPECT_EQ(first_difference(expectedGic(), section(text, "GIC")), "");
        EXPECT_EQ(first_difference(expectedHdrtmo1920x1080(), section(text, "HDRTMO")), "");
        // One note for each replaced name, in the order of writing, illuminants before matrices.
        // Names that are only put in quotes, such as "A light" and "M one", give none.
        EXPECT_EQ(notes, (std::vector<std::string>{"CCM illuminant name held a quote or line end, written as Q_x",
                                                   "CCM matrix name held a quote or line end, written as M_q"}));
        std::string fixed;
        // These eleven and the seven checked above make up the 18 titles, so each section is
        // compared either with a hand-written text or with platform 0.
        for (const char *title : {"BAYERNR", "LSC", "3A", "MERGE", "VXUVNR", "VXGAMMA", "YNR", "MFNR", "SHARP",
                                  "EDGEFILTER", "VXDEHAZE"})
            fixed += section(text, title);
        if (platform == 0)
            fixedOfPlatform0 = fixed;
        else
            EXPECT_EQ(first_difference(fixedOfPlatform0, fixed), "");
    }
}

// The whole file of platform 1, reviewed line by line.
TEST(SimBridgeConfigGolden, WholeFileOfPlatform1)
{
    Golden g = goldenInputs(1, golden_document_rows(1));
    const std::string text = compose_simulator_config(g.inputs, goldenRequest(1));
    const std::string expected = readAll(QString::fromUtf8(IQ_TEST_DATA_DIR) + QStringLiteral("/simbridge/config_platform1.dat"));
    EXPECT_EQ(first_difference(expected, text), "");
}

namespace {

// A document without any path the writer reads.
iqtest::CalibRows unrelatedRows() { return iqtest::ldchRows(); }

// The golden document without its colour and demosaic values (quick to load).
iqtest::CalibRows blackLevelRows(int platform)
{
    iqtest::CalibRows rows;
    // The test is by prefix, so "/ablc" also keeps the rows under /ablc_calib, which the platform
    // 1 cases switch on and off.
    for (const iqtest::CalibRow &row : golden_document_rows(platform))
        if (row.path.rfind("/ablc", 0) == 0 || row.path.rfind("/adpcc", 0) == 0 || row.path.rfind("/agic", 0) == 0)
            rows.push_back(row);
    return rows;
}

int countOf(const std::string &text, const std::string &piece)
{
    int n = 0;
    // The search moves on by one character, not by the length of the piece, so overlapping finds
    // count. The empty pipeline rows need this: their piece starts with the line end that closes
    // the row before, and a longer step would miss every second one.
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++n;
    return n;
}

} // namespace

// Every file the writer makes, on every platform, is read by the converter as
// written: declared rows, one value per register, the 18 titles in order, the
// two closing empty lines; then the built paramreport converts it with "-go 14".
TEST(SimBridgeConfigStructure, EveryPlatformWithClearedRecordsConverts)
{
    QTemporaryDir folder;
    for (int platform = 0; platform <= 4; ++platform) {
        // Platform 1 runs twice, with all 26 pipeline rows and with only 3, to cover rows left
        // empty.
        for (int filled : platform == 1 ? std::vector<int>{kPipelineRows, 3} : std::vector<int>{kPipelineRows}) {
            SCOPED_TRACE("platform " + std::to_string(platform) + ", rows filled " + std::to_string(filled));
            // Nothing in this document feeds the gather, so the records stay cleared and the text
            // shows what the writer puts out by itself.
            iqtest::CalibDocument document(unrelatedRows());
            ASSERT_TRUE(document.loaded);
            const SimulatorConfigInputs inputs = gather_simulator_inputs(*document, platform);
            SimulatorConfigRequest request;
            fill_luma_noise_pipeline(request.rows.data(), filled);
            request.width = 64;
            request.height = 54;
            request.platform = platform;
            const std::string text = compose_simulator_config(inputs, request);

            const std::vector<std::string> problems = dat_structure_problems(text);
            EXPECT_TRUE(problems.empty()) << problems.size() << " problems, first: " << problems.front();
            EXPECT_EQ(dat_titles(text), kTitles);
            // The last line of hist_conv_t2 with its line end, the three empty lines that close
            // VXDEHAZE, and the two that close the file: six line ends.
            const std::string end = "\n2.0000 -4.0000 2.0000\n\n\n\n\n\n";
            EXPECT_EQ(text.compare(text.size() - end.size(), end.size(), end), 0);
            // Headings of cleared values are 0; the ISO-named tables repeat one name.
            EXPECT_NE(section(text, "DPCC").find("\"ISO\"" + times(" \"0\"", 13) + "\n"), std::string::npos);
            EXPECT_NE(section(text, "GIC").find("\"ISO\" " + times("\"0\" ", 9) + "\n"), std::string::npos);
            EXPECT_NE(section(text, "CCM").find("\"ISO\" " + times("\"0\" ", 9) + "\n"), std::string::npos);
            EXPECT_EQ(countOf(section(text, "BAYERNR"), "\"ISO\"" + times(" \"0\"", 13) + "\n"), 4);
            EXPECT_EQ(countOf(section(text, "MFNR"), "\"ISO\"" + times(" \"0\"", 13) + "\n"), 38);
            EXPECT_EQ(countOf(section(text, "SHARP"), "\"ISO\" " + times("\"0\" ", 13) + "\n"), 11);
            // These tables carry the ISO value in their names. With cleared records all 13 copies
            // are called iso0, so the count shows one table per ISO step.
            for (const char *name : {"ynr_sigma_curve_iso0", "sw_ynr_ci_iso0", "sw_ynr_hgrad_y_iso0",
                                     "sw_edgefilter_direct_filter_coeff_ISO0", "sw_edgefilter_dog_kernel_ISO0"})
                EXPECT_EQ(countOf(text, std::string("table \"") + name + "\""), 13) << name;
            if (filled < kPipelineRows)
                EXPECT_EQ(countOf(text, "\n\"\" disable \"\" close close\n"), kPipelineRows - filled);

            // The names carry platform and row count since all runs share one folder; a leftover
            // html from an earlier run would satisfy the exists check below.
            const QString dat = folder.filePath(QStringLiteral("p%1_%2.dat").arg(platform).arg(filled));
            const QString html = folder.filePath(QStringLiteral("p%1_%2.html").arg(platform).arg(filled));
            QFile out(dat);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(text.data(), qint64(text.size()));
            // Closing writes out the buffer; the converter is another process and could otherwise
            // see a file that is cut short or empty.
            out.close();
            QProcess converter;
            // With both channels merged, readAll() in the failure message below also shows what
            // the converter wrote to its error channel.
            converter.setProcessChannelMode(QProcess::MergedChannels);
            converter.start(QString::fromUtf8(PARAMREPORT_BIN), {dat, html, QStringLiteral("-go"), QStringLiteral("14")});
            // False also when the program could not be started, so a missing converter ends the
            // test here. The exit code means something only after a normal exit, which is why the
            // status is checked first.
            ASSERT_TRUE(converter.waitForFinished(60000));
            EXPECT_EQ(converter.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(converter.exitCode(), 0) << converter.readAll().constData();
            EXPECT_TRUE(QFile::exists(html));
        }
    }
}

namespace {

struct EdgeFolder
{
    QTemporaryDir dir;
    // Only builds the path. Neither folder exists until a test makes it: the writer creates config
    // itself but not its parent, so the tests make simulator, or leave it out to see the failure.
    QString config() const { return dir.filePath(QStringLiteral("simulator/config")); }
};

SimulatorConfigRequest plainRequest(int platform, int isoIndex)
{
    // Setting index and sensor mode keep the defaults of the request, unlike in goldenRequest.
    SimulatorConfigRequest r;
    fill_luma_noise_pipeline(r.rows.data());
    r.width = 1920;
    r.height = 1080;
    r.platform = platform;
    r.isoIndex = isoIndex;
    return r;
}

std::string blcLines(const std::string &text)
{
    const std::string s = section(text, "BLC");
    // GR_BLACK_LEVEL contains this text as well, but the R row comes first and so is the one
    // found. The result ends before the empty line, without a line end; if there are no rows the
    // whole section comes back and shows in the failure message.
    const size_t from = s.find("R_BLACK_LEVEL");
    return from == std::string::npos ? s : s.substr(from, s.find("\n\n", from) - from);
}

} // namespace

// The edge cases of gathering, composing and writing, one case a row.
TEST(SimBridgeConfigEdges, Table)
{
    // Each case is a function of its own, so an ASSERT that fails inside returns from that case
    // alone and the loop at the end goes on with the next one.
    const struct Case
    {
        const char *name;
        std::function<void()> check;
    } cases[] = {
        {"platform 1: each combination of the two black-level blocks",
         [] {
             // At ISO index 3 a block contributes only when enabled: 30, 60, 65, 62 from the first
             // and 1, 4, 1, 0 from the second. With both on they add up to 31, 64, 66, 62, and
             // with both off the levels are 0.
             const struct
             {
                 const char *first, *second, *levels;
             } rows[] = {
                 {"true", "true", "R_BLACK_LEVEL 31\nGR_BLACK_LEVEL 64\nGB_BLACK_LEVEL 66\nB_BLACK_LEVEL 62"},
                 {"false", "true", "R_BLACK_LEVEL 1\nGR_BLACK_LEVEL 4\nGB_BLACK_LEVEL 1\nB_BLACK_LEVEL 0"},
                 {"true", "false", "R_BLACK_LEVEL 30\nGR_BLACK_LEVEL 60\nGB_BLACK_LEVEL 65\nB_BLACK_LEVEL 62"},
                 {"false", "false", "R_BLACK_LEVEL 0\nGR_BLACK_LEVEL 0\nGB_BLACK_LEVEL 0\nB_BLACK_LEVEL 0"},
             };
             for (const auto &r : rows) {
                 // A fresh copy for each row, since set_row_value changes the rows in place.
                 iqtest::CalibRows doc = blackLevelRows(1);
                 set_row_value(doc, "/ablc_calib/BlcTuningPara/enable", r.first);
                 set_row_value(doc, "/ablc_calib/Blc1TuningPara/enable", r.second);
                 iqtest::CalibDocument d(doc);
                 const std::string text = compose_simulator_config(gather_simulator_inputs(*d, 1), plainRequest(1, 3));
                 EXPECT_EQ(blcLines(text), r.levels) << r.first << " " << r.second;
             }
         }},
        {"no /adpcc_calib: thirteen \"0\" headings, the mode row still thirteen 1s",
         [] {
             iqtest::CalibDocument d(iqtest::blcRows(1));
             const std::string text = compose_simulator_config(gather_simulator_inputs(*d, 1), plainRequest(1, 0));
             EXPECT_NE(section(text, "DPCC").find("\"ISO\"" + times(" \"0\"", 13) +
                                                  "\nmode_vx_0_img_1 1 1 1 1 1 1 1 1 1 1 1 1 1\n"),
                       std::string::npos);
         }},
        {"no illuminant and no matrix entries",
         [] {
             iqtest::CalibDocument d(iqtest::ccmRows("/ccm_calib", 0, 0));
             const std::string ccm =
                 section(compose_simulator_config(gather_simulator_inputs(*d, 0), plainRequest(0, 0)), "CCM");
             EXPECT_EQ(ccm.rfind("title \"CCM\"\n\ntable \"LIGHT_NUM\" \"int\" 1 1 0 0\n0\n\n"
                                 "table \"awb_parameter\" \"int\" 0 5 0 1\ntable \"regCoeff\" \"int\" 1 13 1 1\n",
                                 0),
                       0u);
             EXPECT_NE(ccm.find("\"regOffsetB\"\n\ntable \"CCM_RGB2YUV_param\""), std::string::npos);
             EXPECT_NE(ccm.find("table \"iso-sat\" \"int\" 1 8 1 0\n\"iso0\" \"iso1\" \"iso2\" \"is3\" \"sat0\" "
                                "\"sat1\" \"sat2\" \"sat3\"\n\n\n"),
                       std::string::npos);
         }},
        {"width 0: no histogram bound",
         [] {
             iqtest::CalibDocument d(unrelatedRows());
             SimulatorConfigRequest r = plainRequest(1, 0);
             // The bound is a product with the width, so it becomes 0, but the register is still
             // written.
             r.width = 0;
             EXPECT_NE(compose_simulator_config(gather_simulator_inputs(*d, 1), r)
                           .find("register \"sw_hdrtmo_hist_high\" \"int\"\n0\n"),
                       std::string::npos);
         }},
        {"two writes: only the second file remains",
         [] {
             Golden g = goldenInputs(1, blackLevelRows(1));
             EdgeFolder f;
             // Only the parent is made; the first write has to create config itself.
             ASSERT_TRUE(QDir().mkpath(f.dir.filePath(QStringLiteral("simulator"))));
             ASSERT_TRUE(write_simulator_config(g.inputs, goldenRequest(1), f.config()));
             SimulatorConfigRequest second = goldenRequest(1);
             second.isoIndex = 5;
             ASSERT_TRUE(write_simulator_config(g.inputs, second, f.config()));
             const std::string written = readAll(f.config() + QStringLiteral("/config.dat"));
             EXPECT_EQ(first_difference(compose_simulator_config(g.inputs, second), written), "");
             // ISO index 5: 105 + 15, 205 + 115, 305 + 215, 405 + 315.
             EXPECT_EQ(blcLines(written), "R_BLACK_LEVEL 120\nGR_BLACK_LEVEL 320\nGB_BLACK_LEVEL 520\n"
                                          "B_BLACK_LEVEL 720");
             // The listing also shows that no temporary or backup file stays in the folder after
             // the second write.
             EXPECT_EQ(QDir(f.config()).entryList(QDir::Files), QStringList{QStringLiteral("config.dat")});
         }},
        {"a folder whose parent is missing: false, no folder, no file",
         [] {
             Golden g = goldenInputs(1, blackLevelRows(1));
             EdgeFolder f;
             iqtest::QtLogCapture log;
             QString failure;
             EXPECT_FALSE(write_simulator_config(g.inputs, goldenRequest(1), f.config(), QStringLiteral("config.dat"),
                                                 &failure));
             EXPECT_FALSE(QFileInfo::exists(f.dir.filePath(QStringLiteral("simulator"))));
             EXPECT_TRUE(failure.contains(QStringLiteral("No such file or directory"))) << failure.toStdString();
             // The caller gets the reason through failure, while the log gets one line that names
             // the full path.
             EXPECT_EQ(log.count(QStringLiteral("->ERROR: ") + f.config() + QStringLiteral("/config.dat not written")), 1);
         }},
        {"indexes outside their records: false, one log line, the earlier file kept",
         [] {
             Golden g = goldenInputs(1, blackLevelRows(1));
             EdgeFolder f;
             ASSERT_TRUE(QDir().mkpath(f.config()));
             ASSERT_TRUE(write_simulator_config(g.inputs, goldenRequest(1), f.config()));
             const std::string before = readAll(f.config() + QStringLiteral("/config.dat"));
             // Each row steps just outside one range, below or above, while the other two indexes
             // stay at 0, so the reason can only come from that one. The ranges are 0 to 12, 0 to
             // 4 and 0 to 5.
             const struct
             {
                 int iso, setting, mode;
                 const char *reason;
             } rows[] = {
                 {-1, 0, 0, "ISO index -1 is outside 0 to 12"},  {13, 0, 0, "ISO index 13 is outside 0 to 12"},
                 {0, -1, 0, "setting index -1 is outside 0 to 4"}, {0, 5, 0, "setting index 5 is outside 0 to 4"},
                 {0, 0, -1, "sensor mode -1 is outside 0 to 5"},  {0, 0, 6, "sensor mode 6 is outside 0 to 5"},
             };
             for (const auto &r : rows) {
                 SimulatorConfigRequest request = goldenRequest(1);
                 request.isoIndex = r.iso;
                 request.settingIndex = r.setting;
                 request.sensorMode = r.mode;
                 // A new capture for each row, so that the count of one line is not spoilt by the
                 // rows before.
                 iqtest::QtLogCapture log;
                 EXPECT_FALSE(write_simulator_config(g.inputs, request, f.config())) << r.reason;
                 EXPECT_EQ(log.lines().size(), 1) << r.reason;
                 EXPECT_TRUE(log.contains(QString::fromLatin1(r.reason))) << r.reason;
                 EXPECT_EQ(simulator_request_problem(g.inputs, request), r.reason);
                 // Compose answers a refused request with an empty text, not a partial one, and
                 // the writer leaves the file on disk as it was.
                 EXPECT_EQ(compose_simulator_config(g.inputs, request), "");
                 EXPECT_EQ(readAll(f.config() + QStringLiteral("/config.dat")), before) << r.reason;
             }
             SimulatorConfigRequest other = goldenRequest(1);
             other.platform = 2;
             EXPECT_EQ(simulator_request_problem(g.inputs, other), "platform 2 differs from the gathered platform 1");
             // Inputs that were never gathered are reported as such, also when platform -1 is
             // asked for, rather than as a platform mismatch.
             EXPECT_EQ(simulator_request_problem(SimulatorConfigInputs{}, goldenRequest(-1)),
                       "the IQ values were not gathered");
             PipelineRow table[kPipelineRows];
             fill_luma_noise_pipeline(table);
             // The last four numbers are setting index, sensor mode, platform and ISO index. 13 is
             // one past the last ISO step, so the document's writer has to refuse just as
             // write_simulator_config does.
             EXPECT_FALSE((*g.document)->WriteSimulatorConfig(f.config(), QStringLiteral("config.dat"), table, 64, 54,
                                                              0, 0, 1, 13));
             EXPECT_EQ(readAll(f.config() + QStringLiteral("/config.dat")), before);
         }},
        {"platforms 2 to 4: the built-in demosaic values whatever the document holds",
         [] {
             for (int platform : {2, 3, 4}) {
                 // The document holds both variants that debayerRows offers, so a platform that
                 // read either of them would not print the built-in values.
                 iqtest::CalibRows rows = iqtest::debayerRows(false);
                 rows += iqtest::debayerRows(true);
                 iqtest::CalibDocument d(rows);
                 const std::string text =
                     compose_simulator_config(gather_simulator_inputs(*d, platform), plainRequest(platform, 0));
                 EXPECT_EQ(first_difference(expectedVxdm(true), section(text, "VXDM")), "") << platform;
             }
         }},
        {"a platform outside 0 to 4: black levels 0, VXDM and CCM cleared",
         [] {
             Golden g = goldenInputs(1, blackLevelRows(1));
             // The same document that serves platform 1 is gathered again under a number outside
             // the range; the gather itself still succeeds.
             const SimulatorConfigInputs inputs = gather_simulator_inputs(**g.document, 7);
             const std::string text = compose_simulator_config(inputs, plainRequest(7, 3));
             EXPECT_EQ(blcLines(text), "R_BLACK_LEVEL 0\nGR_BLACK_LEVEL 0\nGB_BLACK_LEVEL 0\nB_BLACK_LEVEL 0");
             // Platform 7 gets zeros, not the built-in filter: the rule for platforms 2 and up
             // ends at 4.
             EXPECT_NE(section(text, "VXDM").find("table \"sw_debayer_filter1\" \"char\" 1 5 0 0\n0 0 0 0 0 \n"),
                       std::string::npos);
             EXPECT_NE(section(text, "CCM").find("table \"LIGHT_NUM\" \"int\" 1 1 0 0\n0\n"), std::string::npos);
             EXPECT_EQ(first_difference(expectedGic(), section(text, "GIC")), "");
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.check();
    }
}

// The document's writer is a gather followed by the write: one gather serves
// every ISO of a job.
TEST(SimBridgeConfigEdges, OneGatherAnd13ComposesEqual13DocumentWrites)
{
    Golden g = goldenInputs(0, blackLevelRows(0));
    EdgeFolder f;
    ASSERT_TRUE(QDir().mkpath(f.dir.filePath(QStringLiteral("simulator"))));
    PipelineRow rows[kPipelineRows];
    fill_luma_noise_pipeline(rows);
    for (int iso = 0; iso < 13; ++iso) {
        // Each write replaces the same file, so it has to be read before the next step. The
        // numbers 0, 1, 0 are the setting index, sensor mode and platform of goldenRequest(0) and
        // must be kept equal to it, or the two texts are no longer made from the same request.
        ASSERT_TRUE((*g.document)->WriteSimulatorConfig(f.config(), QStringLiteral("config.dat"), rows, 1920, 1080, 0,
                                                        1, 0, iso));
        SimulatorConfigRequest r = goldenRequest(0);
        r.isoIndex = iso;
        EXPECT_EQ(first_difference(compose_simulator_config(g.inputs, r),
                                   readAll(f.config() + QStringLiteral("/config.dat"))),
                  "")
            << iso;
    }
}
