// The noise-reduction and sharpening sections: GIC against text written by
// hand, the slice of one setting and sensor mode, and the grammar of every
// section with cleared records.
#include "configsections.h"
#include "datcheck.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

using namespace simconfig;
using namespace simtest;

namespace {

// The cell must bring its own trailing blank, since nothing is put between the copies: times("0 ",
// 9) gives nine cells and ends in a blank, as the rows below do. With n of 0 the result is empty.
std::string times(const std::string &cell, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += cell;
    return out;
}

} // namespace

// Compares the whole section with text written by hand, so a changed blank, column count or table
// order fails as surely as a wrong value.
TEST(SimBridgeNoiseSections, GicPrintsNineColumnsAndItsFixedRows)
{
    // Everything not set below stays zero. The non-zero rows in the expected text that have no
    // source here, such as smoothness_gb, maxCutV and noiseCurve, are therefore constants of the
    // writer and must print even for a cleared record.
    GicConfigData gic{};
    const float iso[13] = {50, 100, 200, 400, 800, 1600, 3200, 6400, 12800, 25600, 51200, 102400, 204800};
    // All 13 entries are filled although only nine columns are printed, so a writer that ran on
    // would show extra cells. The halves pin the rounding of the int tables: min_busy_thre 2.5
    // prints as 3 and diff_clip -0.5 as -1, away from zero. In the float table 0.25 prints as 0.2
    // and 0.75 as 0.8, the way printf rounds exact ties to even.
    for (int i = 0; i < 13; ++i) {
        gic.v21.calib.ISO[i] = iso[i];
        gic.v21.calib.min_busy_thre[i] = float(i) + 0.5f;
        gic.v21.calib.globalStrength[i] = 0.25f * float(i);
        gic.v21.calib.diff_clip[i] = -0.5f * float(i);
    }
    // The only non-zero scalar, so the 7 must turn up under sw_gr_ration while sw_edge_en and
    // sw_noise_cut_en print 0.
    gic.v21.gr_ration = 7;
    ConfigText out;
    write_gic_section(out, gic);

    // The heading is one of the rows a table line declares, and the name is one of its columns: "2
    // 10 1 1" stands for this line plus one data row, each with a name and nine values.
    const std::string h = "\"ISO\" \"50\" \"100\" \"200\" \"400\" \"800\" \"1600\" \"3200\" \"6400\" \"12800\" \n";
    const std::string zeros = times("0 ", 9) + "\n";
    const std::string expected =
        "title \"GIC\"\n\n"
        "table \"sw_min_busy_thre\" \"int\" 2 10 1 1\n" + h + "min_busy_thre 1 2 3 4 5 6 7 8 9 \n\n"
        "table \"sw_min_grad_thr\" \"int\" 3 10 1 1\n" + h + "min_grad_thr1 " + zeros + "min_grad_thr2 " + zeros + "\n"
        "table \"sw_k_grad\" \"int\" 3 10 1 1\n" + h + "k_grad1 " + zeros + "k_grad2 " + zeros + "\n"
        "table \"sw_smoothness_gb\" \"int\" 3 10 1 1\n" + h + "smoothness_gb 16 16 16 16 16 16 16 16 16 \n"
        "smoothness_gb_weak 128 128 128 128 128 128 128 128 128 \n\n"
        "table \"sw_gb_thre\" \"int\" 2 10 1 1\n" + h + "gb_thre " + zeros + "\n"
        "table \"sw_maxCor\" \"int\" 3 10 1 1\n" + h + "maxCorV " + zeros + "maxCorVboth " + zeros + "\n"
        "table \"sw_maxCutV\" \"int\" 2 10 1 1\n" + h + "maxCutV 80 80 80 80 160 160 240 240 240 \n\n"
        "table \"sw_dark_thre\" \"int\" 3 10 1 1\n" + h + "dark_thre " + zeros + "dark_threHi " + zeros + "\n"
        "table \"sw_k_grad_dark\" \"int\" 3 10 1 1\n" + h + "k_grad1_dark " + zeros + "k_grad2_dark " + zeros + "\n"
        "table \"sw_min_grad_thr_dark\" \"int\" 3 10 1 1\n" + h + "min_grad_thr_dark1 " + zeros +
        "min_grad_thr_dark2 " + zeros + "\n"
        "table \"sw_GValueLimit\" \"int\" 3 10 1 1\n" + h + "GValueLimitLo " + zeros + "GValueLimitHi " + zeros + "\n"
        "table \"sw_textureStrength\" \"float\" 2 10 1 1\n" + h + "textureStrength " + times("0.00 ", 9) + "\n\n"
        "table \"sw_Scale\" \"float\" 3 10 1 1\n" + h + "ScaleLo " + times("0.0 ", 9) + "\nScaleHi " +
        times("0.0 ", 9) + "\n\n"
        "table \"noiseCurve\" \"float\" 3 10 1 1\n" + h +
        "noiseCurve_0 0.4712 0.6682 0.9707 1.4513 1.9543 2.3809 2.8672 3.3716 3.8742 \n"
        "noiseCurve_1 1.2188 1.9900 3.1014 2.7964 6.0921 17.1859 38.1249 71.7295 121.3289 \n\n"
        "table \"sw_globalStrength\" \"float\" 2 10 1 1\n" + h +
        "globalStrength 0.0 0.2 0.5 0.8 1.0 1.2 1.5 1.8 2.0 \n\n"
        "table \"noiseCut\" \"int\" 4 10 1 1\n" + h + "sw_noise_coea " + zeros + "sw_noise_coeb " + zeros +
        "sw_diff_clip 0 -1 -1 -2 -2 -3 -3 -4 -4 \n\n"
        "table \"sw_edge_en\" \"int\" 1 1 0 0\n0 \n\n"
        "table \"sw_gr_ration\" \"int\" 1 1 0 0\n7 \n\n"
        "table \"sw_noise_cut_en\" \"int\" 1 1 0 0\n0 \n\n";
    // Comparing through first_difference makes a failure print the first differing line instead of
    // two long texts.
    EXPECT_EQ(first_difference(expected, out.text), "");
    EXPECT_TRUE(dat_structure_problems(out.text).empty());
}

// Each per-mode writer prints the slice it is given and no other: a value set
// in setting 4, sensor mode 5 shows there and not in setting 0, mode 0.
TEST(SimBridgeNoiseSections, PerModeSectionsPrintTheSliceOfTheirSettingAndMode)
{
    // make_unique value-initialises the records, so every slice but the one marked below holds the
    // same cleared values.
    auto bayernr = std::make_unique<BayernrTuningRecord>();
    auto uvnr = std::make_unique<VxuvnrTuningRecord>();
    auto ynr = std::make_unique<YnrTuningRecord>();
    auto mfnr = std::make_unique<MfnrTuningRecord>();
    auto sharp = std::make_unique<SharpTuningRecord>();
    auto edge = std::make_unique<EdgefilterTuningRecord>();
    bayernr->modes[4][5].lamda = 7;
    uvnr->modes[4][5].kernel_9x9_num = 9;
    // An ISO entry is marked here because it becomes part of a table name: the chosen slice has
    // ynr_sigma_curve_iso100, where a cleared one has iso0. The EDGEFILTER mark works the same
    // way.
    ynr->modes[4][5].entries[0].iso = 100;
    mfnr->modes[4][5].max_lvl = 4;
    // The last of the 13 entries is marked, so the expected row is twelve zeros and then 2.5
    // printed as 3. A loop that stopped one entry early would lose it.
    sharp->modes[4][5].entries[12].local_sharp_strength = 2.5f;
    edge->modes[4][5].entries[3].iso = 400;

    // The std::function gives six writers with different record types one signature, so a single
    // loop can run them. The lambdas hold references to the records above, which must outlive the
    // table.
    const struct
    {
        const char *section;
        std::function<void(ConfigText &, int, int)> write;
        std::string marked;
    } rows[] = {
        {"BAYERNR", [&](ConfigText &o, int s, int m) { write_bayernr_section(o, *bayernr, s, m); },
         "register \"sw_rawnr_lamda\" \"int\"\n7\n"},
        {"VXUVNR", [&](ConfigText &o, int s, int m) { write_vxuvnr_section(o, *uvnr, s, m); },
         "table \"kernel_9x9_num\" \"float\" 1 1 0 0\n9 \n"},
        {"YNR", [&](ConfigText &o, int s, int m) { write_ynr_section(o, *ynr, s, m); },
         "table \"ynr_sigma_curve_iso100\" \"float\" 1 5 0 0\n"},
        {"MFNR", [&](ConfigText &o, int s, int m) { write_mfnr_section(o, *mfnr, s, m); },
         "register \"sw_mfnr_max_lvl\" \"uint32\"\n4\n"},
        {"SHARP", [&](ConfigText &o, int s, int m) { write_sharp_section(o, *sharp, s, m); },
         "local_sharp_strength " + times("0 ", 12) + "3 \n"},
        {"EDGEFILTER", [&](ConfigText &o, int s, int m) { write_edgefilter_section(o, *edge, s, m); },
         "table \"sw_edgefilter_dog_kernel_ISO400\" \"float\" 6 6 1 1\n"},
    };
    for (const auto &r : rows) {
        ConfigText chosen, other;
        r.write(chosen, 4, 5);
        r.write(other, 0, 0);
        EXPECT_NE(chosen.text.find(r.marked), std::string::npos) << r.section;
        // Without this half a writer that ignored its indices and always printed slice 4, 5 would
        // pass.
        EXPECT_EQ(other.text.find(r.marked), std::string::npos) << r.section;
        EXPECT_EQ(dat_titles(chosen.text), std::vector<std::string>{r.section});
        const std::vector<std::string> problems = dat_structure_problems(chosen.text);
        // The message calls front() on a list that is empty in the good case. That is sound
        // because the streamed part of an EXPECT is evaluated only when the check fails.
        EXPECT_TRUE(problems.empty()) << r.section << ": " << problems.front();
    }
}

// With cleared records the ISO-named tables of YNR and EDGEFILTER repeat one name 13 times.
TEST(SimBridgeNoiseSections, ClearedRecordsRepeatTheIsoNamedTables)
{
    auto ynr = std::make_unique<YnrTuningRecord>();
    auto edge = std::make_unique<EdgefilterTuningRecord>();
    ConfigText out;
    write_ynr_section(out, *ynr, 0, 0);
    write_edgefilter_section(out, *edge, 0, 0);
    // Counts the places where the piece starts. The names searched for include their closing
    // quote, so iso0 cannot match a longer number that begins with 0.
    const auto count = [&](const std::string &piece) {
        int n = 0;
        for (size_t at = out.text.find(piece); at != std::string::npos; at = out.text.find(piece, at + 1))
            ++n;
        return n;
    };
    // Each table is named after the ISO of its entry, and all 13 entries hold 0, so the names
    // collide instead of tables being dropped.
    for (const char *name : {"\"ynr_sigma_curve_iso0\"", "\"sw_ynr_ci_iso0\"", "\"sw_ynr_hgrad_y_iso0\"",
                             "\"sw_edgefilter_direct_filter_coeff_ISO0\"", "\"sw_edgefilter_dog_kernel_ISO0\""})
        EXPECT_EQ(count(std::string("table ") + name), 13) << name;
    // The first EDGEFILTER table is headed by the ladder, the next by the cleared ISO values.
    EXPECT_NE(out.text.find("title \"EDGEFILTER\"\ntable \"sw_edgefilter_edge_thed\" \"int\" 2 14 1 1\n"
                            "\"ISO\" \"50\" \"100\" \"200\" \"400\" \"800\" \"1600\" \"3200\" \"6400\" \"12800\" "
                            "\"25600\" \"51200\" \"102400\" \"204800\" \n"),
              std::string::npos);
    EXPECT_NE(out.text.find("table \"sw_edgefilter_src_wgt\" \"float\" 2 14 1 1\n\"ISO\" " + times("\"0\" ", 13) +
                            "\nsrc_wgt " + times("0.00 ", 13) + "\n"),
              std::string::npos);
}

// The grammar check itself finds each kind of fault.
TEST(SimBridgeNoiseSections, GrammarCheckFindsEachFault)
{
    // Each text is cut down to one kind of fault, and the second column is a part of the message,
    // without its line number. In the "string" row two blanks in a row separate only once, so "
    // disable  close" has two cells and not three; an empty cell has to be written as "".
    const struct
    {
        const char *text;
        const char *problem;
    } rows[] = {
        {"title \"A\"\ntable \"t\" \"int\" 2 2 0 1\nr 1\n\n", "has 1 of 2 rows"},
        {"table \"t\" \"int\" 1 2 0 1\nr 1\nr 2\n", "more rows than table \"t\" declares"},
        {"table \"t\" \"int\" 1 3 0 1\nr 1\n", "row of 2 cells, 3 declared"},
        {"table \"t\" \"string\" 1 3 0 0\n disable  close\n", "row of 2 cells, 3 declared"},
        {"register \"r\" \"int\"\n\n", "without one value"},
        {"register \"r\" \"int\"\n1\n2\n", "more rows than register \"r\" declares"},
        {"stray\n", "a line outside every table"},
        {"table \"t\" \"int\" 1 1\n0\n", "a table line needs 7 cells"},
    };
    for (const auto &r : rows) {
        const std::vector<std::string> problems = dat_structure_problems(r.text);
        // An ASSERT, because the next line reads problems[0].
        ASSERT_FALSE(problems.empty()) << r.text;
        EXPECT_NE(problems[0].find(r.problem), std::string::npos) << problems[0];
    }
    // The counterpart of the two-cell row above: with the empty cells quoted, the same table has
    // its three cells and passes.
    EXPECT_TRUE(dat_structure_problems("title \"A\"\ntable \"t\" \"string\" 1 3 0 0\n\"\" disable \"\"\n\n").empty());
}
