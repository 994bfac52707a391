// The HDR, demosaic, colour, gamma and dehaze sections: MERGE, HDRTMO, VXDM,
// CCM, VXGAMMA and VXDEHAZE.
#include "configsections_p.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace simconfig {

using namespace sections;

// ---------------------------------------------------------------- MERGE, HDRTMO

void merge_curve(float t0, float step, float k, float c, int out[17])
{
    // The curve crosses 512 where t / 1023 equals c / 256, and k sets how steep it is there. With
    // t0 = 0, step = 16, k = 80 and c = 15 the crossing lies near t = 60: point 0 gives 9, point 4
    // (t = 64) gives 593 and point 16 (t = 256) reaches the cap of 1023.
    for (int i = 0; i < 17; ++i) {
        // Computed from i instead of summed up, so rounding errors do not build up along the
        // curve.
        const float t = t0 + step * float(i);
        const float v = 1024.0f / (1.0f + std::exp(-k * (t / 1023.0f - c / 256.0f)));
        // The quotient comes so close to 1024 on the flat upper end that it rounds to 1024; the
        // cap keeps the value within 10 bits. Rounding first means the int cast has no fraction
        // left to cut.
        out[i] = int(std::min(1023.0f, std::round(v)));
    }
}

// 1920 x 1080 is 2073600 pixels and gives 1296; 2688 x 1520 is 4085760 pixels, 2553.6 before the
// cut, and gives 2553.
int hdrtmo_hist_high(int width, int height)
{
    // Multiplying as unsigned makes an overflow wrap instead of being undefined. A product from
    // 2^31 up to 2^32 - 1 turns negative here, and so does the result.
    const int32_t pixels = int32_t(uint32_t(width) * uint32_t(height));
    return int(double(pixels) * 0.01 / 16);
}

// The two difference settings serve twice, as registers and as the centres of the first two
// curves, so a change to either moves both. A mode other than 17, 18, 33 or 34 leaves the
// sw_hdrmge_mode line out altogether.
void write_merge_section(ConfigText &out, const HdrModeRecord &mode, const HdrTuningRecord &hdr)
{
    out.title("MERGE");
    out.empty_lines(1);
    if (mode.mode == 17 || mode.mode == 18)
        out.register_value("sw_hdrmge_mode", "int", "1");
    else if (mode.mode == 33 || mode.mode == 34)
        out.register_value("sw_hdrmge_mode", "int", "2");
    out.register_value("sw_hdrmge_ms_dif_0p8", "int", "205");
    out.register_value("sw_hdrmge_lm_dif_0p9", "int", "230");
    // Scaled to hundredths: a setting of 0.15 becomes about 15, which merge_curve then reads as
    // its centre c.
    const float ms = hdr.ms_dif * 100.0f;
    const float lm = hdr.lm_dif * 100.0f;
    out.register_value("sw_hdrmge_ms_dif_0p15", "int", whole_number(ms));
    out.register_value("sw_hdrmge_lm_dif_0p15", "int", whole_number(lm));

    // Seventeen points span t = 0 to 256 for the first two curves and 511 to 1023 for the third.
    // The third takes its steepness and centre from the record; its crossing falls inside that
    // span for a curve_offset between about 128 and 256.
    const struct
    {
        const char *name;
        float t0, step, k, c;
    } curves[] = {
        {"sw_hdrmge_l0_y", 0, 16, 80, ms},
        {"sw_hdrmge_l1_y", 0, 16, 80, lm},
        {"sw_hdrmge_e_y", 511, 32, hdr.curve_slope * 200.0f, hdr.curve_offset},
    };
    std::vector<Table<HdrTuningRecord>> tables;
    // Declared outside the loop so that the numbers of all three curves are still there when
    // write_tables runs.
    int values[3][17];
    for (int k = 0; k < 3; ++k) {
        merge_curve(curves[k].t0, curves[k].step, curves[k].k, curves[k].c, values[k]);
        // The sections:: prefix is needed because the local array values hides the function of
        // that name.
        tables.push_back({curves[k].name, "int", 17, "", false, {{"", Cell::Whole, sections::values<HdrTuningRecord>(values[k])}}});
    }
    write_tables(out, hdr, tables);
    out.empty_lines(2);
}

void write_hdrtmo_section(ConfigText &out, const HdrTuningRecord &hdr, int width, int height)
{
    // Worked out in double and narrowed once at the end. A palpha_0p18 of 0.2 gives 221.1 + 30 +
    // 0.5 = 251.6, while the same setting gives 147.4 for sw_hdrtmo_palpha_0p18.
    const float maxpalpha = float(1.5 * double(hdr.palpha_0p18) * 737 + 30 + 0.5);
    // The order of the entries is their order in the file. Literal values are the same for any
    // record; the others follow hdr or the frame size. lw_scale drives two of them: 0.5 gives 8
    // for sw_hdrtmo_palpha_lwscl and 2048 for sw_hdrtmo_maxgain.
    const struct
    {
        const char *name;
        // A std::string, not a pointer, because the computed values are temporaries that the entry
        // has to own.
        std::string value;
    } registers[] = {
        {"sw_hdrtmo_lgmax", "32768"},
        {"sw_hdrtmo_lgscl", "4096"},
        {"sw_hdrtmo_lgscl_inv", "4096"},
        {"sw_hdrtmo_clipratio0", "64"},
        {"sw_hdrtmo_clipratio1", "166"},
        {"sw_hdrtmo_clipgap0", "12"},
        {"sw_hdrtmo_clipgap1", "12"},
        {"sw_hdrtmo_ratiol", "32"},
        {"sw_hdrtmo_hist_min", "0"},
        {"sw_hdrtmo_hist_low", "0"},
        {"sw_hdrtmo_hist_high", std::to_string(hdrtmo_hist_high(width, height))},
        {"sw_hdrtmo_hist_0p3", "0"},
        {"sw_hdrtmo_hist_shift", "3"},
        {"sw_hdrtmo_palpha_0p18", whole_number(hdr.palpha_0p18 * 737.0f)},
        {"sw_hdrtmo_palpha_lw0p5", whole_number(hdr.palpha_lw0p5 * 1023.0f)},
        {"sw_hdrtmo_palpha_lwscl", whole_number(hdr.lw_scale * 16.0f)},
        {"sw_hdrtmo_maxpalpha", whole_number(maxpalpha)},
        {"sw_hdrtmo_maxgain", whole_number(hdr.lw_scale * 16.0f / 16.0f * 4096.0f)},
        {"sw_hdrtmo_cfg_alpha", "255"},
        {"sw_hdrtmo_set_gainoff", "0"},
        {"sw_hdrtmo_set_lgmin", "0"},
        {"sw_hdrtmo_set_lgmax", "32768"},
        {"sw_hdrtmo_set_lgmean", "30105"},
        {"sw_hdrtmo_set_weightkey", whole_number(hdr.weight_key * 153.0f)},
        {"sw_hdrtmo_set_lgrange0", "23398"},
        {"sw_hdrtmo_set_lgrange1", "29234"},
        {"sw_hdrtmo_set_lgavgmax", "29234"},
        {"sw_hdrtmo_set_palpha", "307"},
        {"sw_hdrtmo_gain_ld_off1", "10"},
        {"sw_hdrtmo_gain_ld_off2", "5"},
    };
    out.title("HDRTMO");
    out.empty_lines(1);
    // No empty lines are added after the last register, unlike in the other sections here.
    for (const auto &r : registers)
        out.register_value(r.name, "int", r.value);
}

// ---------------------------------------------------------------- VXDM

void write_vxdm_section(ConfigText &out, const DebayerCalibData &d)
{
    const int n = kSimShortIsoColumns;
    // Each cell brings its own trailing space, so the header ends with one.
    std::string header = "\"ISO\" ";
    for (int i = 0; i < n; ++i)
        header += quoted(format_cell(d.iso[i], Cell::Int)) + ' ';

    using D = DebayerCalibData;
    // A table of five cells without a header line; the row is moved in, so the lambda takes it by
    // value.
    const auto filter = [](const char *key, Row<D> row) { return Table<D>{key, "char", 5, "", false, {std::move(row)}}; };
    // Returns a list of one table, the form write_tables takes. The 10 columns are the title cell
    // plus the ISO columns, so the number has to follow kSimShortIsoColumns.
    const auto perIso = [&](const char *key, Row<D> row) {
        return std::vector<Table<D>>{{key, "int", 10, header, true, {std::move(row)}, true}};
    };

    out.title("VXDM");
    out.empty_lines(1);
    // Tables and single registers alternate in this section, so write_tables is called once per
    // stretch to keep the file's order.
    write_tables(out, d,
                 {filter("sw_debayer_filter1", {"", Cell::Int, column(&D::filter1)}),
                  filter("sw_debayer_filter2", {"", Cell::Int, column(&D::filter2)})});
    out.register_value("sw_debayer_gain_offset", "int", std::to_string(d.gain_offset));
    write_tables(out, d, perIso("sw_debayer_sharp_strength", {"sharp_strength", Cell::Int, column(&D::sharp_strength)}));
    out.register_value("sw_debayer_offset", "int", std::to_string(d.offset));
    write_tables(out, d, perIso("sw_debayer_hf_offset", {"hf_offset", Cell::Int, column(&D::hf_offset)}));
    const struct
    {
        const char *name;
        // std::to_string promotes this to int, so a value of 1 prints as the digit and not as a
        // character code.
        uint8_t value;
    } registers[] = {
        {"sw_debayer_clip_en", d.clip_en},         {"sw_debayer_filter_g_en", d.filter_g_en},
        {"sw_debayer_filter_c_en", d.filter_c_en}, {"sw_debayer_thed0", d.thed0},
        {"sw_debayer_thed1", d.thed1},             {"sw_debayer_dist_scale", d.dist_scale},
        {"sw_debayer_cnr_strength", d.cnr_strength}, {"sw_debayer_shift_num", d.shift_num},
    };
    for (const auto &r : registers)
        out.register_value(r.name, "int", std::to_string(r.value));
    out.empty_lines(2);
}

// ---------------------------------------------------------------- CCM

void write_ccm_section(ConfigText &out, const CcmCalibData &ccm)
{
    // The counts come from the record and may exceed its arrays. The capped n and m are used for
    // the table headers as well as the loops, so the stated row counts match the rows written.
    const int n = int(std::min<uint32_t>(ccm.illuminantCount, kCcmMaxIlluminants));
    const int m = int(std::min<uint32_t>(ccm.matrixCount, kCcmMaxMatrices));

    out.title("CCM");
    out.empty_lines(1);
    out.line(table_line("LIGHT_NUM", "int", 1, 1, 0, 0));
    out.line(std::to_string(n));
    out.empty_lines(1);

    // Five columns: the name and four gains in units of 1/1024. The middle two are fixed at 1024,
    // a gain of 1; an awbGain of 1.5 is written as 1536.
    out.line(table_line("awb_parameter", "int", n, 5, 0, 1));
    for (int i = 0; i < n; ++i) {
        const CcmIlluminantEntry &e = ccm.illuminants[i];
        out.line(out.token(e.name, sizeof e.name, "CCM illuminant name") + ' ' +
                 whole_number(e.awbGain[0] * 1024.0f) + " 1024 1024 " + whole_number(e.awbGain[1] * 1024.0f));
    }

    // The header line counts as a row, hence m + 1. The 13 columns are the name, nine coefficients
    // and three offsets.
    out.line(table_line("regCoeff", "int", m + 1, 13, 1, 1));
    out.line("\"light_type\" \"regCoeff0\" \"regCoeff1\" \"regCoeff2\" \"regCoeff3\" \"regCoeff4\" \"regCoeff5\" "
             "\"regCoeff6\" \"regCoeff7\" \"regCoeff8\" \"regOffsetR\" \"regOffsetG\" \"regOffsetB\"");
    for (int j = 0; j < m; ++j) {
        const CcmMatrixEntry &e = ccm.matrices[j];
        std::string row = out.token(e.name, sizeof e.name, "CCM matrix name");
        // The diagonal is written as its difference from 1.
        for (int k = 0; k < 9; ++k) {
            // Entries 0, 4 and 8 are the diagonal of the 3 x 3 matrix. In steps of 1/128, a
            // diagonal 1.5 becomes 64 and an off-diagonal -0.25 becomes -32, so the identity
            // matrix is written as nine zeros.
            const bool diagonal = k == 0 || k == 4 || k == 8;
            row += ' ' + whole_number((diagonal ? e.ccMatrix[k] - 1.0f : e.ccMatrix[k]) * 128.0f);
        }
        // The offsets go out unscaled, without the factor 128 of the coefficients.
        for (int k = 0; k < 3; ++k)
            row += ' ' + whole_number(e.ccOffsets[k]);
        out.line(row);
    }
    out.empty_lines(1);

    out.line(table_line("CCM_RGB2YUV_param", "int", 2, 3, 1, 0));
    out.line("\"coeff0_r2y\" \"coeff1_g2y\" \"coeff2_b2y\"");
    out.row_blank_after("", 3, Cell::Whole, of(ccm.rgb2y_para));

    out.line(table_line("ccm_bound_bit", "int", 2, 2, 1, 0));
    out.line("\"ccm_low_bound_pos_bit\" \"ccm_hig_bound_pos_bit\"");
    // Only the low bound comes from the record; the high one is a fixed 0.
    out.line(whole_number(ccm.low_bound_pos_bit) + " 0");

    out.line(table_line("ccm_alpha_scale", "float", 2, 10, 1, 1));
    // The column labels are ISO values made from gains: gain 1 reads 50 and gain 16 reads 800.
    out.line(iso_header_blank_after(kSimShortIsoColumns, [&](int i) { return ccm.gain[i] * 50.0f; }));
    out.row_blank_after("ccm_alpha_scale", kSimShortIsoColumns, Cell::Dec1, of(ccm.scale));
    out.empty_lines(1);

    // The 18 rows are the title line and the curve's values, one to a line, so the number must
    // follow the length of y_alpha_curve plus one.
    out.line(table_line("ccm_curve_data", "int", 18, 1, 1, 0));
    out.line("\"ccm_alpha_curve_data\"");
    for (float v : ccm.y_alpha_curve)
        out.line(whole_number(v));

    // One row per illuminant below the header line: first its gains with two decimals, then its
    // saturations as whole numbers.
    out.line(table_line("iso-sat", "int", n + 1, 8, 1, 0));
    out.line("\"iso0\" \"iso1\" \"iso2\" \"is3\" \"sat0\" \"sat1\" \"sat2\" \"sat3\"");
    for (int i = 0; i < n; ++i) {
        const CcmIlluminantEntry &e = ccm.illuminants[i];
        std::string row;
        for (float g : e.gains)
            row += format_cell(g, Cell::Dec2) + ' ';
        for (float s : e.sat)
            row += whole_number(s) + ' ';
        out.line(row);
    }
    out.empty_lines(2);

    out.line(table_line("ccm_damp_enable", "int", 1, 1, 0, 0));
    out.line(std::to_string(ccm.damp_enable));
    // Together with the next call this leaves three empty lines at the end of the section.
    out.empty_lines(1);
    out.empty_lines(2);
}

// ---------------------------------------------------------------- VXGAMMA

void write_vxgamma_section(ConfigText &out)
{
    // The spacing widens with the input: steps of 1 up to 8, then four equal steps for each
    // doubling, such as 8, 10, 12, 14, 16 and 2048 to 4096 by 512. That makes 9 + 9 x 4 = 45
    // points.
    static const int inputs[45] = {0,    1,    2,    3,    4,    5,    6,    7,    8,    10,   12,   14,
                                   16,   20,   24,   28,   32,   40,   48,   56,   64,   80,   96,   112,
                                   128,  160,  192,  224,  256,  320,  384,  448,  512,  640,  768,  896,
                                   1024, 1280, 1536, 1792, 2048, 2560, 3072, 3584, 4096};
    // Paired with inputs by position, so an entry added or moved in one array needs the same in
    // the other: input 1024 maps to 2180. The last input, 4096, maps to 4095, the highest 12-bit
    // value.
    static const int outputs[45] = {0,    93,   127,  153,  175,  194,  210,  226,  240,  265,  288,  309,
                                    329,  364,  395,  424,  451,  499,  542,  581,  618,  684,  743,  797,
                                    847,  937,  1018, 1092, 1161, 1285, 1396, 1497, 1591, 1761, 1913, 2052,
                                    2180, 2413, 2621, 2812, 2988, 3307, 3593, 3853, 4095};
    // write_tables needs a record for its rows to read from; both rows here are constants, so an
    // empty type takes that place.
    struct Fixed
    {
    };
    out.title("VXGAMMA");
    out.empty_lines(1);
    write_tables(out, Fixed(),
                 {{"gamma_table", "int", 45, "", false,
                   {{"", Cell::Whole, values<Fixed>(inputs)}, {"", Cell::Whole, values<Fixed>(outputs)}}, false, 2}});
}

// ---------------------------------------------------------------- VXDEHAZE

void write_vxdehaze_section(ConfigText &out, const DehazeTuningRecord &d)
{
    using D = DehazeTuningRecord;
    // Shared by the tables made with the lambda below, which captures it by reference and so must
    // not outlive this function.
    const std::string header = iso_header_blank_after(kSimShortIsoColumns, of(d.iso));
    // As in VXDM, the 10 columns are the title cell plus the ISO columns.
    const auto table = [&](const char *key, const char *type, std::vector<Row<D>> rows) {
        return Table<D>{key, type, 10, header, true, std::move(rows)};
    };
    const auto row = [](const char *title, Cell type, RowSource<D> source) { return Row<D>{title, type, std::move(source)}; };

    out.title("VXDEHAZE");
    // The tables are written in the order listed. The record's enable switches both dehaze_en and
    // hist_en, while dc_en and gain_en are 1 whatever the record says. The cell type of a row sets
    // its decimals: most thresholds have one, yblk_th three and hist_min six.
    write_tables(
        out, d,
        {
            {"iso_idx", "int", 9, "", false, {row("", Cell::Whole, column(&D::iso))}},
            table("dehaze_en", "int",
                  {row("dehaze_en", Cell::Whole, column(&D::enable)), row("dc_en", Cell::Whole, constant<D>(1)),
                   row("hist_en", Cell::Whole, column(&D::enable)),
                   row("hist_channel", Cell::Int, column(&D::hist_channel)),
                   row("gain_en", Cell::Whole, constant<D>(1))}),
            table("adp0-7", "float",
                  {row("dc_min_th", Cell::Dec1, column(&D::dc_min_th)), row("dc_max_th", Cell::Dec1, column(&D::dc_max_th)),
                   row("yhist_th", Cell::Dec1, column(&D::yhist_th)), row("yblk_th", Cell::Dec3, column(&D::yblk_th)),
                   row("dark_th", Cell::Dec1, column(&D::dark_th)), row("bright_min", Cell::Dec1, column(&D::bright_min)),
                   row("bright_max", Cell::Dec1, column(&D::bright_max))}),
            table("range_adj0-7", "float",
                  {row("wt_max", Cell::Dec1, column(&D::wt_max)), row("air_min", Cell::Dec1, column(&D::air_min)),
                   row("air_max", Cell::Dec1, column(&D::air_max)), row("tmax_base", Cell::Dec1, column(&D::tmax_base)),
                   row("tmax_off", Cell::Dec1, column(&D::tmax_off)), row("tmax_max", Cell::Dec1, column(&D::tmax_max))}),
            table("hist_para0-4", "float",
                  {row("hist_gratio", Cell::Dec1, column(&D::hist_gratio)),
                   row("hist_th_off", Cell::Dec1, column(&D::hist_th_off)), row("hist_k", Cell::Dec1, column(&D::hist_k)),
                   row("hist_min", Cell::Dec6, column(&D::hist_min))}),
            table("enhance0-4", "float",
                  {row("enhance_en", Cell::Dec1, column(&D::enhance_en)),
                   row("enhance_value", Cell::Dec1, column(&D::enhance_value)),
                   row("hist_para_en", Cell::Dec1, column(&D::hist_para_en)),
                   row("hist_scale", Cell::Dec1, column(&D::hist_scale))}),
            table("iir_control0-5", "float",
                  {row("stab_fnum", Cell::Dec1, column(&D::stab_fnum)), row("sigma", Cell::Dec1, column(&D::sigma)),
                   row("wt_sigma", Cell::Dec1, column(&D::wt_sigma)), row("air_sigma", Cell::Dec2, column(&D::air_sigma)),
                   row("tmax_sigma", Cell::Dec2, column(&D::tmax_sigma))}),
            table("user_config0-5", "float",
                  {row("cfg_alpha", Cell::Dec1, column(&D::cfg_alpha)), row("cfg_wt", Cell::Dec1, column(&D::cfg_wt)),
                   row("cfg_air", Cell::Dec1, column(&D::cfg_air)), row("cfg_tmax", Cell::Dec1, column(&D::cfg_tmax)),
                   row("cfg_gratio", Cell::Dec1, column(&D::cfg_gratio))}),
            table("bi_para", "float",
                  {row("dc_thed", Cell::Dec1, column(&D::dc_thed)), row("dc_weitcur", Cell::Dec1, column(&D::dc_weitcur)),
                   row("air_thed", Cell::Dec1, column(&D::air_thed)),
                   row("air_weitcur", Cell::Dec2, column(&D::air_weitcur))}),
        });

    // Fixed kernels, rows as they stand.
    const struct
    {
        const char *name;
        int rows, columns;
        // Room for five rows at most. A kernel with fewer leaves the rest null, so the loop below
        // must stop at rows; hist_conv_t0, with 2, has null from lines[2] on.
        const char *lines[5];
    } kernels[] = {
        {"dc_bf_h_5x5", 5, 5,
         {"12.0000 17.0000 19.0000 17.0000 12.0000", "17.0000 25.0000 28.0000 25.0000 17.0000",
          "19.0000 28.0000 32.0000 28.0000 19.0000", "17.0000 25.0000 28.0000 25.0000 17.0000",
          "12.0000 17.0000 19.0000 17.0000 12.0000"}},
        {"air_bf_h_3x3", 3, 3, {"25.0000 28.0000 25.0000", "28.0000 32.0000 28.0000", "25.0000 28.0000 25.0000"}},
        {"gaus_h_3x3", 3, 3, {"2.0000 4.0000 2.0000", "4.0000 8.0000 4.0000", "2.0000 4.0000 2.0000"}},
        {"hist_conv_t0", 2, 3, {"1.0000 2.0000 1.0000", "-1.0000 -2.0000 -1.0000"}},
        {"hist_conv_t1", 2, 3, {"1.0000 0.0000 -1.0000", "2.0000 0.0000 -2.0000"}},
        {"hist_conv_t2", 2, 3, {"1.0000 -2.0000 1.0000", "2.0000 -4.0000 2.0000"}},
    };
    // Each kernel gets its own table line with its row and column counts, and three empty lines
    // after it, the last one included.
    for (const auto &k : kernels) {
        out.line(table_line(k.name, "int", k.rows, k.columns, 0, 0));
        for (int r = 0; r < k.rows; ++r)
            out.line(k.lines[r]);
        out.empty_lines(3);
    }
}

} // namespace simconfig
