// The noise-reduction and sharpening sections: BAYERNR, VXUVNR, YNR, GIC,
// MFNR, SHARP and EDGEFILTER.
#include "configsections_p.h"

namespace simconfig {

using namespace sections;

// ---------------------------------------------------------------- BAYERNR

void write_bayernr_section(ConfigText &out, const BayernrTuningRecord &record, int setting, int sensorMode)
{
    const BayernrSlice &s = record.modes[setting][sensorMode];
    const std::string header = iso_header_blank_before(kSimIsoColumns, of(s.iso));
    out.title("BAYERNR");
    out.empty_lines(1);

    out.line(table_line("sw_rawnr_filtpar", "float", 2, 14, 1, 1));
    out.line(header);
    out.row_blank_before("filtPar", kSimIsoColumns, Cell::Dec1, of(s.filtPar));
    out.empty_lines(1);

    out.line(table_line("sw_rawnr_lulevel0-7", "int", 2, 8, 1, 0));
    out.line("\"lulevel0\" \"lulevel1\" \"lulevel2\" \"lulevel3\" \"lulevel4\" \"lulevel5\" \"lulevel6\" \"lulevel7\"");
    out.row_blank_after("", 8, Cell::Whole, of(s.lulevel));
    out.empty_lines(1);

    out.line(table_line("sw_rawnr_luratio0-7", "float", 9, 14, 1, 1));
    out.line(header);
    for (int r = 0; r < 8; ++r)
        out.row_blank_before(numbered("luRatio", r), kSimIsoColumns, Cell::Dec1, of(s.luRatio[r]));
    out.empty_lines(1);

    out.register_value("sw_rawnr_lamda", "int", whole_number(s.lamda));
    out.register_value("sw_rawnr_gauss_en", "int", std::to_string(s.gauss_en));

    out.line(table_line("sw_rawnr_fixw0-3", "float", 5, 14, 1, 1));
    out.line(header);
    for (int r = 0; r < 4; ++r)
        out.row_blank_before(numbered("sw_rawnr_fixw", r), kSimIsoColumns, Cell::Dec1, of(s.fixw[r]));
    out.empty_lines(1);

    out.line(table_line("rbgain_offs_and_filp", "int", 4, 2, 0, 1));
    out.line("Sw_rawnr_rgain_offs " + whole_number(s.rgain_offs));
    out.line("Sw_rawnr_rgain_filp " + whole_number(s.rgain_filp));
    out.line("Sw_rawnr_bgain_offs " + whole_number(s.bgain_offs));
    out.line("Sw_rawnr_bgain_filp " + whole_number(s.bgain_filp));
    out.empty_lines(1);

    out.register_value("sw_rawnr_edgesoftness", "float", format_cell(s.edgesoftness, Cell::Dec1));
    out.register_value("sw_rawnr_gauss_weight0", "float", format_cell(s.gauss_weight0, Cell::Dec2));
    out.register_value("sw_rawnr_gauss_weight1", "float", format_cell(s.gauss_weight1, Cell::Dec2));
    out.register_value("sw_rawnr_bil_edge_filter", "int", whole_number(s.bil_edge_filter));

    out.line(table_line("sw_rawnr_bil_fltstreng", "float", 2, 14, 1, 1));
    out.line(header);
    out.row_blank_before("filtPar", kSimIsoColumns, Cell::Dec1, of(s.bil_filtstreng));
    out.empty_lines(1);

    out.register_value("sw_rawnr_bil_edgesofts", "float", format_cell(s.bil_edgesofts, Cell::Dec1));
    out.register_value("sw_rawnr_bil_softhld_ratio", "float", format_cell(s.bil_softhld_ratio, Cell::Dec1));
    out.register_value("sw_rawnr_bil_reg_wgt", "float", format_cell(s.bil_reg_wgt, Cell::Dec1));
    out.empty_lines(4);
}

// ---------------------------------------------------------------- VXUVNR

void write_vxuvnr_section(ConfigText &out, const VxuvnrTuningRecord &record, int setting, int sensorMode)
{
    const VxuvnrSlice &s = record.modes[setting][sensorMode];
    const int n = kSimIsoColumns;
    // A table without a header row: each row its title, a blank, then every value followed by a blank.
    const auto isoRow = [&] { out.row_blank_after("iso", n, Cell::Whole, of(s.iso)); };
    out.title("VXUVNR");
    out.empty_lines(1);

    out.line(table_line("step0-uvgrad", "float", 3, 14, 0, 1));
    isoRow();
    out.row_blank_after("ratio", n, Cell::Dec1, of(s.ratio));
    out.row_blank_after("offset", n, Cell::Dec1, of(s.offset));
    out.empty_lines(1);

    out.line(table_line("step1-non_left_right_up_down", "float", 2, 5, 0, 1));
    out.row_blank_after("nonMed1", 4, Cell::Whole, of(s.nonMed1));
    out.row_blank_after("nonBf1", 4, Cell::Whole, of(s.nonBf1));
    out.empty_lines(1);

    out.line(table_line("step1-downSample", "float", 4, 14, 0, 1));
    isoRow();
    out.row_blank_after("wStep1", n, Cell::Whole, of(s.wStep1));
    out.row_blank_after("hStep1", n, Cell::Whole, of(s.hStep1));
    out.row_blank_after("meansize1", n, Cell::Whole, of(s.meansize1));
    out.empty_lines(1);

    out.line(table_line("step1-median", "float", 4, 14, 0, 1));
    isoRow();
    out.row_blank_after("medRatio1", n, Cell::Dec1, of(s.medRatio1));
    out.row_blank_after("medSize1", n, Cell::Whole, of(s.medSize1));
    out.row_blank_after("isMedIIR1", n, Cell::Whole, of(s.isMedIIR1));
    out.empty_lines(1);

    out.line(table_line("step1-bf", "float", 8, 14, 0, 1));
    isoRow();
    out.row_blank_after("sigmaR1", n, Cell::Whole, of(s.sigmaR1));
    out.row_blank_after("uvgain1", n, Cell::Dec1, of(s.uvgain1));
    out.row_blank_after("bfRatio1", n, Cell::Dec2, of(s.bfRatio1));
    out.row_blank_after("bfSize1", n, Cell::Whole, of(s.bfSize1));
    out.row_blank_after("sigmaD1", n, Cell::Whole, of(s.sigmaD1));
    out.row_blank_after("isRowIIR1", n, Cell::Whole, of(s.isRowIIR1));
    out.row_blank_after("isYcopy1", n, Cell::Whole, of(s.isYcopy1));
    out.empty_lines(1);

    out.line(table_line("step2-non_ext", "float", 3, 5, 0, 1));
    out.row_blank_after("block2-ext", 4, Cell::Whole, of(s.block2_ext));
    out.row_blank_after("nonMed2", 4, Cell::Whole, of(s.nonMed2));
    out.row_blank_after("nonBf2", 4, Cell::Whole, of(s.nonBf2));
    out.empty_lines(1);

    out.line(table_line("step2-downSample", "float", 4, 14, 0, 1));
    isoRow();
    out.row_blank_after("wStep2", n, Cell::Whole, of(s.wStep2));
    out.row_blank_after("hStep2", n, Cell::Whole, of(s.hStep2));
    out.row_blank_after("meanSize2", n, Cell::Whole, of(s.meanSize2));
    out.empty_lines(1);

    out.line(table_line("step2-median", "float", 4, 14, 0, 1));
    isoRow();
    out.row_blank_after("medRatio2", n, Cell::Dec1, of(s.medRatio2));
    out.row_blank_after("medSize2", n, Cell::Whole, of(s.medSize2));
    out.row_blank_after("isMedIIR2", n, Cell::Whole, of(s.isMedIIR2));
    out.empty_lines(1);

    out.line(table_line("step2-bf", "float", 8, 14, 0, 1));
    isoRow();
    out.row_blank_after("sigmaR2", n, Cell::Whole, of(s.sigmaR2));
    out.row_blank_after("uvgain2", n, Cell::Dec1, of(s.uvgain2));
    out.row_blank_after("bfSize2", n, Cell::Whole, of(s.bfSize2));
    out.row_blank_after("sigmaD2", n, Cell::Whole, of(s.sigmaD2));
    out.row_blank_after("bfRatio2", n, Cell::Dec2, of(s.bfRatio2));
    out.row_blank_after("isRowIIR2", n, Cell::Whole, of(s.isRowIIR2));
    out.row_blank_after("isYcopy2", n, Cell::Whole, of(s.isYcopy2));
    out.empty_lines(1);

    out.line(table_line("step3-non_left_right_up_down", "float", 1, 5, 0, 1));
    out.row_blank_after("nonBf3", 4, Cell::Whole, of(s.nonBf3));
    out.empty_lines(1);

    out.line(table_line("step3-bf", "float", 8, 14, 0, 1));
    isoRow();
    out.row_blank_after("sigmaR3", n, Cell::Whole, of(s.sigmaR3));
    out.row_blank_after("uvgain3", n, Cell::Dec1, of(s.uvgain3));
    out.row_blank_after("bfRatio3", n, Cell::Dec2, of(s.bfRatio3));
    out.row_blank_after("bfSize3", n, Cell::Whole, of(s.bfSize3));
    out.row_blank_after("sigmaD3", n, Cell::Whole, of(s.sigmaD3));
    out.row_blank_after("isRowIIR3", n, Cell::Whole, of(s.isRowIIR3));
    out.row_blank_after("isYcopy3", n, Cell::Whole, of(s.isYcopy3));
    out.empty_lines(1);

    out.line(table_line("kernel_3x3", "float", 1, 3, 0, 0));
    out.row_blank_after("", 3, Cell::Dec4, of(s.kernel_3x3));
    out.empty_lines(1);
    out.line(table_line("kernel_5x5", "float", 1, 5, 0, 0));
    out.row_blank_after("", 5, Cell::Dec4, of(s.kernel_5x5));
    out.empty_lines(1);
    out.line(table_line("kernel_9x9", "float", 1, 9, 0, 0));
    out.row_blank_after("", 9, Cell::Dec4, of(s.kernel_9x9));
    out.empty_lines(1);
    out.line(table_line("kernel_9x9_num", "float", 1, 1, 0, 0));
    out.row_blank_after("", 1, Cell::Whole, repeated(s.kernel_9x9_num));
    out.empty_lines(1);

    out.line(table_line("sigma-adj", "float", 2, 10, 0, 1));
    out.row_blank_after("luma", 9, Cell::Whole, of(s.sigma_luma));
    out.row_blank_after("ratio", 9, Cell::Dec1, of(s.sigma_ratio));
    out.empty_lines(1);
    out.line(table_line("threshold-adj", "float", 2, 10, 0, 1));
    out.row_blank_after("luma", 9, Cell::Whole, of(s.threshold_luma));
    out.row_blank_after("thre", 9, Cell::Whole, of(s.threshold_thre));
    out.empty_lines(2);
}

// ---------------------------------------------------------------- YNR

void write_ynr_section(ConfigText &out, const YnrTuningRecord &record, int setting, int sensorMode)
{
    const YnrIsoEntry *e = record.modes[setting][sensorMode].entries;
    const int n = kSimIsoColumns;
    const auto iso = [&](int i) { return whole_number(e[i].iso); };
    // The 13 cells `"iso<ISO>"`, written without separators.
    std::string isoCells;
    for (int i = 0; i < n; ++i)
        isoCells += quoted("iso" + iso(i));
    // Four rows `level1 ` to `level4 ` of 13 values, each followed by a blank.
    const auto levelRows = [&](Cell cell, float (YnrIsoEntry::*member)[4]) {
        for (int k = 0; k < 4; ++k)
            out.row_blank_after(numbered("level", k + 1), n, cell, [&](int i) { return (e[i].*member)[k]; });
    };

    out.title("YNR");
    out.empty_lines(1);

    for (int i = 0; i < n; ++i) {
        out.line(table_line("ynr_sigma_curve_iso" + iso(i), "float", 1, 5, 0, 0));
        out.row_blank_after("", 5, Cell::Exp15, of(e[i].sigma_curve));
        out.empty_lines(1);
        out.line(table_line("sw_ynr_ci_iso" + iso(i), "float", 5, 5, 1, 1));
        out.line("\"level\" \"sw_ynr_lci\" \"sw_ynr_lhci\" \"sw_ynr_hlci\" \"sw_ynr_hhci\"");
        for (int k = 0; k < 4; ++k) {
            const float ci[4] = {e[i].lci[k], e[i].lhci[k], e[i].hlci[k], e[i].hhci[k]};
            out.row_blank_before(numbered("level", k + 1), 4, Cell::Dec4, of(ci));
        }
        out.empty_lines(1);
    }

    out.line(table_line("loFreqLumaNrCurve", "float", 7, 26, 1, 0));
    std::string header;
    for (int i = 0; i < n; ++i)
        header += quoted("iso" + iso(i) + "_lumaPoint") + ' ' + quoted("iso" + iso(i) + "_ratio") + ' ';
    out.line(header);
    for (int r = 0; r < 6; ++r) {
        std::string row;
        for (int i = 0; i < n; ++i)
            row += whole_number(e[i].lo_lumaPoint[r]) + ' ' + format_cell(e[i].lo_ratio[r], Cell::Dec1) + ' ';
        out.line(row);
    }
    out.empty_lines(1);

    out.line(table_line("sw_ynr_lgain_dire_max", "float", 2, 14, 1, 1));
    out.line("\"iso\" " + isoCells);
    out.row_blank_after("Lo_DirectionStrength", n, Cell::Dec1, [&](int i) { return e[i].lo_directionStrength; });
    out.empty_lines(1);

    out.line(table_line("sw_ynr_lgain_dire_min", "float", 5, 14, 1, 1));
    out.line("\"iso_Lo_BfScale\" " + isoCells);
    levelRows(Cell::Dec1, &YnrIsoEntry::lo_bfScale);
    out.empty_lines(1);

    out.line(table_line("sw_ynr_lmerge", "float", 3, 14, 1, 1));
    out.line("\"iso_Lo_DenoiseStrength\" " + isoCells);
    out.row_blank_after("sw_ynr_lmerge_ratio", n, Cell::Dec2, [&](int i) { return e[i].lmerge_ratio; });
    out.row_blank_after("sw_ynr_lmerge_bound", n, Cell::Dec2, [&](int i) { return e[i].lmerge_bound; });
    out.empty_lines(1);

    out.line(table_line("sw_ynr_lweit_flt", "float", 5, 14, 1, 1));
    out.line("\"iso_Lo_DenoiseWeight\" " + isoCells);
    levelRows(Cell::Dec2, &YnrIsoEntry::lo_denoiseWeight);
    out.empty_lines(1);

    out.line(table_line("hiFreqLumaNrCurve", "float", 7, 26, 1, 0));
    header.clear();
    for (int i = 0; i < n; ++i)
        header += quoted("iso" + iso(i) + "_luma") + ' ' + quoted("iso" + iso(i) + "_ratio") + ' ';
    out.line(header);
    for (int r = 0; r < 6; ++r) {
        std::string row;
        for (int i = 0; i < n; ++i)
            row += format_cell(e[i].hi_luma[r], Cell::Dec1) + ' ' + format_cell(e[i].hi_ratio[r], Cell::Dec2) + ' ';
        out.line(row);
    }
    out.empty_lines(1);

    out.line(table_line("sw_ynr_hgain_sgm", "float", 5, 14, 1, 1));
    out.line("\"iso_Hi_BfScale\" " + isoCells);
    levelRows(Cell::Dec2, &YnrIsoEntry::hi_bfScale);
    out.empty_lines(1);

    out.line(table_line("sw_ynr_hwith_d", "float", 5, 14, 1, 1));
    out.line("\"iso\" " + isoCells);
    levelRows(Cell::Dec2, &YnrIsoEntry::hwith_d);
    out.empty_lines(2);

    out.line(table_line("sw_ynr_hstrength", "float", 2, 14, 1, 1));
    out.line("\"iso\" " + isoCells);
    out.row_blank_after("Hi_DenoiseStrength", n, Cell::Dec1, [&](int i) { return e[i].hi_denoiseStrength; });
    out.empty_lines(1);

    out.line(table_line("sw_ynr_hmax_adjust", "float", 2, 14, 1, 1));
    out.line("\"iso\" " + isoCells);
    out.row_blank_after("Hi_detailMinAdjDnW", n, Cell::Dec1, [&](int i) { return e[i].hi_detailMinAdjDnW; });
    out.empty_lines(1);

    out.line(table_line("sw_ynr_hweit", "float", 5, 14, 1, 1));
    out.line("\"iso_Hi_DenoiseWeight\" " + isoCells);
    levelRows(Cell::Dec2, &YnrIsoEntry::hi_denoiseWeight);
    out.empty_lines(2);

    out.line(table_line("sw_ynr_hst_scale", "float", 5, 14, 1, 1));
    out.line("\"iso_Hi_SoftThresholdScale\" " + isoCells);
    levelRows(Cell::Dec2, &YnrIsoEntry::hi_softThresholdScale);
    out.empty_lines(2);

    for (int i = 0; i < n; ++i) {
        out.line(table_line("sw_ynr_hgrad_y_iso" + iso(i), "float", 5, 7, 0, 1));
        out.row_blank_after("luma_point", 6, Cell::Whole, of(e[i].hgrad_luma_point));
        for (int k = 0; k < 4; ++k)
            out.row_blank_after(numbered("level", k + 1), 6, Cell::Dec2, of(e[i].hgrad_y[k]));
        out.empty_lines(1);
    }
    out.empty_lines(3);
}

// ---------------------------------------------------------------- GIC

void write_gic_section(ConfigText &out, const GicConfigData &gic)
{
    const GicCalibData &c = gic.v21.calib;
    const GicFirstGenerationBlock &g = gic.firstGeneration;
    const int n = kSimShortIsoColumns;
    const std::string header = iso_header_blank_after(n, of(c.ISO));
    const auto table = [&](const char *name, const char *dtype, int rows) {
        out.line(table_line(name, dtype, rows, 10, 1, 1));
        out.line(header);
    };

    out.title("GIC");
    out.empty_lines(1);

    table("sw_min_busy_thre", "int", 2);
    out.row_blank_after("min_busy_thre", n, Cell::Whole, of(c.min_busy_thre));
    out.empty_lines(1);

    table("sw_min_grad_thr", "int", 3);
    out.row_blank_after("min_grad_thr1", n, Cell::Whole, of(c.min_grad_thr1));
    out.row_blank_after("min_grad_thr2", n, Cell::Whole, of(c.min_grad_thr2));
    out.empty_lines(1);

    table("sw_k_grad", "int", 3);
    out.row_blank_after("k_grad1", n, Cell::Whole, of(c.k_grad1));
    out.row_blank_after("k_grad2", n, Cell::Whole, of(c.k_grad2));
    out.empty_lines(1);

    table("sw_smoothness_gb", "int", 3);
    out.row_blank_after("smoothness_gb", n, Cell::Whole, repeated(16));
    out.row_blank_after("smoothness_gb_weak", n, Cell::Whole, repeated(128));
    out.empty_lines(1);

    table("sw_gb_thre", "int", 2);
    out.row_blank_after("gb_thre", n, Cell::Whole, of(c.gb_thre));
    out.empty_lines(1);

    table("sw_maxCor", "int", 3);
    out.row_blank_after("maxCorV", n, Cell::Whole, of(c.maxCorV));
    out.row_blank_after("maxCorVboth", n, Cell::Whole, of(c.maxCorVboth));
    out.empty_lines(1);

    static const float maxCutV[kSimShortIsoColumns] = {80, 80, 80, 80, 160, 160, 240, 240, 240};
    table("sw_maxCutV", "int", 2);
    out.row_blank_after("maxCutV", n, Cell::Whole, of(maxCutV));
    out.empty_lines(1);

    table("sw_dark_thre", "int", 3);
    out.row_blank_after("dark_thre", n, Cell::Whole, of(c.dark_thre));
    out.row_blank_after("dark_threHi", n, Cell::Whole, of(c.dark_threHi));
    out.empty_lines(1);

    table("sw_k_grad_dark", "int", 3);
    out.row_blank_after("k_grad1_dark", n, Cell::Whole, of(c.k_grad1_dark));
    out.row_blank_after("k_grad2_dark", n, Cell::Whole, of(c.k_grad2_dark));
    out.empty_lines(1);

    table("sw_min_grad_thr_dark", "int", 3);
    out.row_blank_after("min_grad_thr_dark1", n, Cell::Whole, of(c.min_grad_thr_dark1));
    out.row_blank_after("min_grad_thr_dark2", n, Cell::Whole, of(c.min_grad_thr_dark2));
    out.empty_lines(1);

    table("sw_GValueLimit", "int", 3);
    out.row_blank_after("GValueLimitLo", n, Cell::Whole, of(g.GValueLimitLo));
    out.row_blank_after("GValueLimitHi", n, Cell::Whole, of(g.GValueLimitHi));
    out.empty_lines(1);

    table("sw_textureStrength", "float", 2);
    out.row_blank_after("textureStrength", n, Cell::Dec2, of(g.textureStrength));
    out.empty_lines(1);

    table("sw_Scale", "float", 3);
    out.row_blank_after("ScaleLo", n, Cell::Dec1, of(g.ScaleLo));
    out.row_blank_after("ScaleHi", n, Cell::Dec1, of(g.ScaleHi));
    out.empty_lines(1);

    static const float noiseCurve0[kSimShortIsoColumns] = {0.4712f, 0.6682f, 0.9707f, 1.4513f, 1.9543f,
                                                            2.3809f, 2.8672f, 3.3716f, 3.8742f};
    static const float noiseCurve1[kSimShortIsoColumns] = {1.2188f, 1.9900f, 3.1014f,  2.7964f,  6.0921f,
                                                            17.1859f, 38.1249f, 71.7295f, 121.3289f};
    table("noiseCurve", "float", 3);
    out.row_blank_after("noiseCurve_0", n, Cell::Dec4, of(noiseCurve0));
    out.row_blank_after("noiseCurve_1", n, Cell::Dec4, of(noiseCurve1));
    out.empty_lines(1);

    table("sw_globalStrength", "float", 2);
    out.row_blank_after("globalStrength", n, Cell::Dec1, of(c.globalStrength));
    out.empty_lines(1);

    table("noiseCut", "int", 4);
    out.row_blank_after("sw_noise_coea", n, Cell::Whole, of(g.noise_coea));
    out.row_blank_after("sw_noise_coeb", n, Cell::Whole, of(g.noise_coeb));
    out.row_blank_after("sw_diff_clip", n, Cell::Whole, of(c.diff_clip));
    out.empty_lines(1);

    const struct
    {
        const char *name;
        uint8_t value;
    } flags[] = {{"sw_edge_en", g.edge_en}, {"sw_gr_ration", gic.v21.gr_ration}, {"sw_noise_cut_en", g.noise_cut_en}};
    for (const auto &f : flags) {
        out.line(table_line(f.name, "int", 1, 1, 0, 0));
        out.row_blank_after("", 1, Cell::Int, repeated(f.value));
        out.empty_lines(1);
    }
}

// ---------------------------------------------------------------- MFNR

namespace {

// One table of the MFNR section: a header of the entries' ISO values, then the
// rows of one member of every ISO entry.
struct MfnrTable
{
    const char *name;
    const char *dtype;
    const char *prefix;
    Cell cell;
    int dataRows;
    double (*value)(const MfnrIsoEntry &entry, int row);
};

template <typename T, std::size_t N>
constexpr int rows_of(T (MfnrIsoEntry::*)[N])
{
    return int(N);
}

#define MFNR_TABLE(name, dtype, prefix, cell, member)                                                    \
    MfnrTable                                                                                            \
    {                                                                                                    \
        name, dtype, prefix, cell, rows_of(&MfnrIsoEntry::member),                                       \
            [](const MfnrIsoEntry &e, int r) { return double(e.member[r]); }                             \
    }

const MfnrTable kMfnrTables[] = {
    MFNR_TABLE("sw_mfnr_weight_limit_y", "uint32", "weight_limit_y", Cell::Whole, weight_limit_y),
    MFNR_TABLE("sw_mfnr_weight_limit_uv", "uint32", "weight_limit_uv", Cell::Whole, weight_limit_uv),
    MFNR_TABLE("sw_mfnr_ratio_frq", "float", "ratio_frq", Cell::Dec5, ratio_frq),
    MFNR_TABLE("sw_mfnr_luma_w_in_chroma", "float", "luma_w_in_chroma", Cell::Dec5, luma_w_in_chroma),
    MFNR_TABLE("sw_mfnr_noise_curve", "exp", "noise_curve", Cell::Exp, noise_curve),
    MFNR_TABLE("sw_mfnr_noise_curve_x0", "exp", "sw_mfnr_noise_curve_x0", Cell::Exp, noise_curve_x0),
    MFNR_TABLE("sw_mfnr_y_lo_noiseprofile", "float", "y_lo_noiseprofile", Cell::Dec5, y_lo_noiseprofile),
    MFNR_TABLE("sw_mfnr_y_hi_noiseprofile", "float", "y_hi_noiseprofile", Cell::Dec5, y_hi_noiseprofile),
    MFNR_TABLE("sw_mfnr_y_lo_bfscale", "float", "y_lo_bfscale", Cell::Dec5, y_lo_bfscale),
    MFNR_TABLE("sw_mfnr_y_hi_bfscale", "float", "y_hi_bfscale", Cell::Dec5, y_hi_bfscale),
    MFNR_TABLE("sw_mfnr_y_lumanrpoint", "float", "y_lumanrpoint", Cell::Dec5, y_lumanrpoint),
    MFNR_TABLE("sw_mfnr_y_lumanrcurve", "float", "y_lumanrcurve", Cell::Dec5, y_lumanrcurve),
    MFNR_TABLE("sw_mfnr_y_denoisestrength", "float", "y_denoisestrength", Cell::Dec5, y_denoisestrength),
    MFNR_TABLE("sw_mfnr_y_lo_lvl0_gfdelta", "float", "y_lo_lvl0_gfdelta", Cell::Dec5, y_lo_lvl0_gfdelta),
    MFNR_TABLE("sw_mfnr_y_hi_lvl0_gfdelta", "float", "y_hi_lvl0_gfdelta", Cell::Dec5, y_hi_lvl0_gfdelta),
    MFNR_TABLE("sw_mfnr_y_lo_lvl1_gfdelta", "float", "y_lo_lvl1_gfdelta", Cell::Dec5, y_lo_lvl1_gfdelta),
    MFNR_TABLE("sw_mfnr_y_hi_lvl1_gfdelta", "float", "y_hi_lvl1_gfdelta", Cell::Dec5, y_hi_lvl1_gfdelta),
    MFNR_TABLE("sw_mfnr_y_lo_lvl2_gfdelta", "float", "y_lo_lvl2_gfdelta", Cell::Dec5, y_lo_lvl2_gfdelta),
    MFNR_TABLE("sw_mfnr_y_hi_lvl2_gfdelta", "float", "y_hi_lvl2_gfdelta", Cell::Dec5, y_hi_lvl2_gfdelta),
    MFNR_TABLE("sw_mfnr_y_lo_lvl3_gfdelta", "float", "y_lo_lvl3_gfdelta", Cell::Dec5, y_lo_lvl3_gfdelta),
    MFNR_TABLE("sw_mfnr_y_hi_lvl3_gfdelta", "float", "y_hi_lvl3_gfdelta", Cell::Dec5, y_hi_lvl3_gfdelta),
    MFNR_TABLE("sw_mfnr_uv_lo_noiseprofile", "float", "uv_lo_noiseprofile", Cell::Dec5, uv_lo_noiseprofile),
    MFNR_TABLE("sw_mfnr_uv_hi_noiseprofile", "float", "uv_hi_noiseprofile", Cell::Dec5, uv_hi_noiseprofile),
    MFNR_TABLE("sw_mfnr_uv_lo_bfscale", "float", "uv_lo_bfscale", Cell::Dec5, uv_lo_bfscale),
    MFNR_TABLE("sw_mfnr_uv_hi_bfscale", "float", "uv_hi_bfscale", Cell::Dec5, uv_hi_bfscale),
    MFNR_TABLE("sw_mfnr_uv_lumanrpoint", "float", "uv_lumanrpoint", Cell::Dec5, uv_lumanrpoint),
    MFNR_TABLE("sw_mfnr_uv_lumanrcurve", "float", "uv_lumanrcurve", Cell::Dec5, uv_lumanrcurve),
    MFNR_TABLE("sw_mfnr_uv_denoisestrength", "float", "uv_denoisestrength", Cell::Dec5, uv_denoisestrength),
    MFNR_TABLE("sw_mfnr_uv_lo_lvl0_gfdelta", "float", "uv_lo_lvl0_gfdelta", Cell::Dec5, uv_lo_lvl0_gfdelta),
    MFNR_TABLE("sw_mfnr_uv_hi_lvl0_gfdelta", "float", "uv_hi_lvl0_gfdelta", Cell::Dec5, uv_hi_lvl0_gfdelta),
    MFNR_TABLE("sw_mfnr_uv_lo_lvl1_gfdelta", "float", "uv_lo_lvl1_gfdelta", Cell::Dec5, uv_lo_lvl1_gfdelta),
    MFNR_TABLE("sw_mfnr_uv_hi_lvl1_gfdelta", "float", "uv_hi_lvl1_gfdelta", Cell::Dec5, uv_hi_lvl1_gfdelta),
    MFNR_TABLE("sw_mfnr_uv_lo_lvl2_gfdelta", "float", "uv_lo_lvl2_gfdelta", Cell::Dec5, uv_lo_lvl2_gfdelta),
    MFNR_TABLE("sw_mfnr_uv_hi_lvl2_gfdelta", "float", "uv_hi_lvl2_gfdelta", Cell::Dec5, uv_hi_lvl2_gfdelta),
    MFNR_TABLE("sw_mfnr_lvl0_gfsigma", "float", "lvl0_gfsigma", Cell::Dec5, lvl0_gfsigma),
    MFNR_TABLE("sw_mfnr_lvl1_gfsigma", "float", "lvl1_gfsigma", Cell::Dec5, lvl1_gfsigma),
    MFNR_TABLE("sw_mfnr_lvl2_gfsigma", "float", "lvl2_gfsigma", Cell::Dec5, lvl2_gfsigma),
    MFNR_TABLE("sw_mfnr_lvl3_gfsigma", "float", "lvl3_gfsigma", Cell::Dec5, lvl3_gfsigma),
};
static_assert(sizeof kMfnrTables / sizeof kMfnrTables[0] == 38, "38 MFNR tables");

#undef MFNR_TABLE

} // namespace

void write_mfnr_section(ConfigText &out, const MfnrTuningRecord &record, int setting, int sensorMode)
{
    const MfnrSlice &s = record.modes[setting][sensorMode];
    const MfnrIsoEntry *e = s.entries;
    const int n = kSimIsoColumns;
    out.title("MFNR");
    out.empty_lines(1);
    out.register_value("sw_mfnr_max_lvl", "uint32", std::to_string(s.max_lvl));
    out.register_value("sw_mfnr_max_lvl_uv", "uint32", std::to_string(s.max_lvl_uv));
    out.register_value("sw_mfnr_back_ref_num", "uint32", std::to_string(s.back_ref_num));

    const std::string header = iso_header_blank_before(n, [&](int i) { return e[i].iso; });
    for (const MfnrTable &t : kMfnrTables) {
        out.line(table_line(t.name, t.dtype, t.dataRows + 1, 14, 1, 1));
        out.line(header);
        for (int r = 0; r < t.dataRows; ++r)
            out.row_blank_after(numbered(t.prefix, r), n, t.cell, [&](int i) { return t.value(e[i], r); });
        out.empty_lines(2);
    }
    out.empty_lines(3);
}

// ---------------------------------------------------------------- SHARP

void write_sharp_section(ConfigText &out, const SharpTuningRecord &record, int setting, int sensorMode)
{
    const SharpIsoEntry *e = record.modes[setting][sensorMode].entries;
    const int n = kSimIsoColumns;
    const std::string header = iso_header_blank_after(n, [&](int i) { return e[i].iso; });
    const auto table = [&](const char *name, const char *dtype, int rows) {
        out.line(table_line(name, dtype, rows, 14, 1, 1));
        out.line(header);
    };
    const auto row = [&](const char *title, Cell cell, float SharpIsoEntry::*member) {
        out.row_blank_after(title, n, cell, [&](int i) { return e[i].*member; });
    };
    const auto eightRows = [&](const char *prefix, Cell cell, float (SharpIsoEntry::*member)[8]) {
        for (int k = 0; k < 8; ++k)
            out.row_blank_after(numbered(prefix, k), n, cell, [&](int i) { return (e[i].*member)[k]; });
    };

    out.title("SHARP");
    out.empty_lines(1);

    out.line(table_line("sw_sharp_lhRatio", "float", 3, 14, 1, 1));
    out.line(ladder_header());
    row("lratio", Cell::Dec2, &SharpIsoEntry::lratio);
    row("hratio", Cell::Dec2, &SharpIsoEntry::hratio);
    out.empty_lines(1);

    table("sw_sharp_sharp_ratio", "float", 3);
    row("mf_sharp_ratio", Cell::Dec1, &SharpIsoEntry::mf_sharp_ratio);
    row("hf_sharp_ratio", Cell::Dec1, &SharpIsoEntry::hf_sharp_ratio);
    out.empty_lines(1);

    out.line(table_line("sw_sharp_luma_point", "int", 2, 8, 1, 0));
    out.line(luma_point_header());
    out.row_blank_after("", 8, Cell::Whole, of(record.luma_point));
    out.empty_lines(1);

    table("sw_sharp_luma_sigma", "float", 9);
    eightRows("luma_sigma", Cell::Dec1, &SharpIsoEntry::luma_sigma);
    out.empty_lines(2);

    table("sw_sharp_pbf_strength", "float", 3);
    row("pbf_gain", Cell::Dec1, &SharpIsoEntry::pbf_gain);
    row("pbf_ratio", Cell::Dec1, &SharpIsoEntry::pbf_ratio);
    out.empty_lines(1);

    table("sw_sharp_pbf_add", "float", 2);
    row("pbf_add", Cell::Dec1, &SharpIsoEntry::pbf_add);
    out.empty_lines(1);

    table("sw_sharp_mf_clip_pos", "int", 9);
    eightRows("mf_clip_pos", Cell::Whole, &SharpIsoEntry::mf_clip_pos);
    out.empty_lines(2);

    table("sw_sharp_mf_clip_neg", "float", 9);
    eightRows("mf_clip_neg", Cell::Dec2, &SharpIsoEntry::mf_clip_neg);
    out.empty_lines(2);

    table("sw_sharp_hf_clip", "int", 9);
    eightRows("hf_clip", Cell::Whole, &SharpIsoEntry::hf_clip);
    out.empty_lines(2);

    table("sw_sharp_bf_strength", "float", 4);
    row("mbf_gain", Cell::Dec2, &SharpIsoEntry::mbf_gain);
    row("hbf_gain", Cell::Dec2, &SharpIsoEntry::hbf_gain);
    row("hbf_ratio", Cell::Dec2, &SharpIsoEntry::hbf_ratio);
    out.empty_lines(1);

    table("sw_sharp_mbf_add", "float", 2);
    row("mbf_add", Cell::Dec1, &SharpIsoEntry::mbf_add);
    out.empty_lines(1);

    table("sw_sharp_hbf_add", "float", 2);
    row("hbf_add", Cell::Dec1, &SharpIsoEntry::hbf_add);
    out.empty_lines(1);

    table("sw_sharp_local_sharp_strength", "float", 2);
    row("local_sharp_strength", Cell::Whole, &SharpIsoEntry::local_sharp_strength);
    out.empty_lines(3);
}

// ---------------------------------------------------------------- EDGEFILTER

void write_edgefilter_section(ConfigText &out, const EdgefilterTuningRecord &record, int setting, int sensorMode)
{
    const EdgefilterIsoEntry *e = record.modes[setting][sensorMode].entries;
    const int n = kSimIsoColumns;
    const std::string header = iso_header_blank_after(n, [&](int i) { return e[i].iso; });
    const auto table = [&](const char *name, const char *dtype, int rows) {
        out.line(table_line(name, dtype, rows, 14, 1, 1));
        out.line(header);
    };
    const auto eightRows = [&](const char *prefix, Cell cell, float (EdgefilterIsoEntry::*member)[8]) {
        for (int k = 0; k < 8; ++k)
            out.row_blank_after(numbered(prefix, k), n, cell, [&](int i) { return (e[i].*member)[k]; });
    };

    out.title("EDGEFILTER");

    out.line(table_line("sw_edgefilter_edge_thed", "int", 2, 14, 1, 1));
    out.line(ladder_header());
    out.row_blank_after("edge_thed", n, Cell::Whole, [&](int i) { return e[i].edge_thed; });
    out.empty_lines(1);

    table("sw_edgefilter_src_wgt", "float", 2);
    out.row_blank_after("src_wgt", n, Cell::Dec2, [&](int i) { return e[i].src_wgt; });
    out.empty_lines(1);

    table("sw_edgefilter_alpha_adp_en", "int", 2);
    out.row_blank_after("alpha_adp_en", n, Cell::Int, [&](int i) { return e[i].alpha_adp_en; });
    out.empty_lines(1);

    table("sw_edgefilter_denoise_strength", "float", 3);
    out.row_blank_after("local_alpha", n, Cell::Dec2, [&](int i) { return e[i].local_alpha; });
    out.row_blank_after("global_alpha", n, Cell::Dec2, [&](int i) { return e[i].global_alpha; });
    out.empty_lines(1);

    out.line(table_line("sw_edgefilter_luma_point", "int", 2, 8, 1, 0));
    out.line(luma_point_header());
    out.row_blank_after("", 8, Cell::Whole, of(record.luma_point));
    out.empty_lines(1);

    table("sw_edgefilter_noise_clip", "int", 9);
    eightRows("noise_clip", Cell::Whole, &EdgefilterIsoEntry::noise_clip);
    out.empty_lines(2);

    table("sw_edgefilter_dog_clip_pos", "int", 9);
    eightRows("dog_clip_pos", Cell::Whole, &EdgefilterIsoEntry::dog_clip_pos);
    out.empty_lines(2);

    table("sw_edgefilter_dog_clip_neg", "int", 9);
    eightRows("dog_clip_neg", Cell::Whole, &EdgefilterIsoEntry::dog_clip_neg);
    out.empty_lines(2);

    table("sw_edgefilter_dog_alpha", "float", 9);
    eightRows("dog_alpha", Cell::Dec2, &EdgefilterIsoEntry::dog_alpha);
    out.empty_lines(2);

    const char *coefficientHeader = "\"row\" \"col0\" \"col1\" \"col2\" \"col3\" \"col4\"";
    for (int i = 0; i < n; ++i) {
        out.line(table_line("sw_edgefilter_direct_filter_coeff_ISO" + whole_number(e[i].iso), "float", 2, 6, 1, 1));
        out.line(coefficientHeader);
        out.row_blank_after("0", 5, Cell::Dec2, of(e[i].direct_filter_coeff));
        out.empty_lines(1);
    }
    for (int i = 0; i < n; ++i) {
        out.line(table_line("sw_edgefilter_dog_kernel_ISO" + whole_number(e[i].iso), "float", 6, 6, 1, 1));
        out.line(coefficientHeader);
        for (int r = 0; r < 5; ++r)
            out.row_blank_after(std::to_string(r), 5, Cell::Dec4, of(e[i].dog_kernel[r]));
        out.empty_lines(2);
    }
    out.empty_lines(2);
}

} // namespace simconfig
