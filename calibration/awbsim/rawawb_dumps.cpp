/*
 * Turns the registers and results of the two raw AWB models into debug text and writes it to disk.
 * A register set first becomes a list of RawAwbDumpLine records in print order: config_lines
 * builds the part both models share, and the V32 entry appends its own tail.
 * rawawb_format_dump_lines then renders that list, while the summary and measurement texts are
 * formatted straight into a string. File access happens in rawawb_write_text alone, and the model
 * entries ignore its result. The measurement dump also depends on a process-wide call counter that
 * decides when its file starts over.
 */
#include "calibration/awbsim/rawawb_dumps.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Measures the text with one vsnprintf pass, then prints into a string of exactly that length, so
// no fixed buffer limits a line. The attribute lets the compiler check the arguments against a
// literal pattern.
std::string format(const char *pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char *pattern, ...)
{
    va_list args;
    va_start(args, pattern);
    va_list copy;
    // The measuring pass uses up the va_list it is given, so it works on a copy and args stays
    // usable for the printing pass.
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, pattern, copy);
    va_end(copy);
    // A negative length means the pattern could not be formatted; the result is then an empty
    // string.
    std::string text(size_t(length > 0 ? length : 0), '\0');
    // The size passed is one more than the length because vsnprintf also stores a terminating
    // zero, which falls on the string's own terminator.
    if (length > 0)
        std::vsnprintf(&text[0], size_t(length) + 1, pattern, args);
    va_end(args);
    return text;
}

// The pattern must hold exactly one int conversion; the compiler cannot check it here because it
// arrives as a variable.
std::string numbered(const char *pattern, int n)
{
    return format(pattern, n);
}

// `label`, then each value followed by a comma.
template <typename Value> void append_values(std::string &t, const char *label, const Value *values, int count)
{
    // Every value is cast to int so that %d fits whatever integer type the array has. The comma
    // after the last value stays in the text.
    t += label;
    for (int i = 0; i < count; ++i)
        t += format("%d,", int(values[i]));
}

// 32-bit registers print as signed 32-bit values.
int64_t as_signed32(uint32_t value)
{
    // The sign is settled here, before the value widens to 64 bits: 0xFFFFFFFF gives -1, where a
    // direct widening would print 4294967295.
    return int32_t(value);
}

// Collects dump lines; the order of the add calls is the order of the lines in the text.
struct Lines
{
    std::vector<RawAwbDumpLine> lines;
    void add(const std::string &name, int before, int after, int64_t value, const std::string &tail = std::string())
    {
        // The record keeps the tail before the value, the reverse of the parameter order, so the
        // braces must follow the struct's field order.
        lines.push_back(RawAwbDumpLine{name, before, after, tail, value});
    }
    // Lines of one spacing, one per name and value.
    void add(int before, int after, std::initializer_list<std::pair<const char *, int64_t>> namedValues)
    {
        for (const auto &[name, value] : namedValues)
            add(name, before, after, value);
    }
};

// The lines both models print up to the extra ranges, and after them; `v32` selects V32's
// differences (the input selection line, four lights instead of seven).
template <typename Regs> void head_lines(Lines &out, const Regs &r, bool v32, uint32_t inputSelection)
{
    // The two numbers after each name are the blanks before and after the equals sign. They differ
    // from line to line and are part of the text, so changing one changes the dump.
    out.add("sw_rawawb_en", 13, 4, r.sw_rawawb_en, "//rawawb enable");
    out.add("sw_rawawb_xy_en0", 10, 4, r.sw_rawawb_xy_en0, "//xy detect  enable for each light");
    out.add("sw_rawawb_uv_en0", 10, 4, r.sw_rawawb_uv_en0, "//uv detect  enable for all  light");
    out.add("sw_rawawb_3dyuv_en0", 10, 4, r.sw_rawawb_3dyuv_en0, "//uv detect  enable for all  light");
    out.add("sw_rawawb_xy_en1", 10, 4, r.sw_rawawb_xy_en1, "//xy detect  enable for each light");
    out.add("sw_rawawb_uv_en1", 10, 4, r.sw_rawawb_uv_en1, "//uv detect  enable for all  light");
    out.add("sw_rawawb_3dyuv_en1", 10, 4, r.sw_rawawb_3dyuv_en1, "//uv detect  enable for all  light");
    out.add(4, 4, {{"sw_rawawb_wp_blk_wei_en0", r.sw_rawawb_wp_blk_wei_en0},
                   {"sw_rawawb_wp_blk_wei_en1", r.sw_rawawb_wp_blk_wei_en1}});
    // The first version's selection is a placeholder 0 from input_selection, and this test keeps
    // it out of that version's dump.
    if (v32)
        out.add("sw_3a_rawawb_sel", 4, 4, as_signed32(inputSelection));
    out.add("sw_rawawb_blk_measure_enable", 4, 4, r.sw_rawawb_blk_measure_enable);
    out.add(5, 4, {{"sw_rawawb_blk_measure_mode", as_signed32(r.sw_rawawb_blk_measure_mode)},
                   {"sw_rawawb_blk_measure_xytype", as_signed32(r.sw_rawawb_blk_measure_xytype)},
                   {"sw_rawawb_blk_measure_illu_idx", as_signed32(r.sw_rawawb_blk_measure_illu_idx)}});
    out.add("sw_rawawb_blk_with_luma_wei_en", 2, 4, r.sw_rawawb_blk_with_luma_wei_en);
    out.add(3, 4, {{"sw_rawawb_wp_luma_wei_en0", r.sw_rawawb_wp_luma_wei_en0},
                   {"sw_rawawb_wp_luma_wei_en1", r.sw_rawawb_wp_luma_wei_en1}});
    out.add("sw_rawawb_wp_hist_xytype", 4, 4, as_signed32(r.sw_rawawb_wp_hist_xytype));
    for (int s = 0; s < 4; ++s)
        out.add(numbered("sw_rawawb_3dyuv_ls_idx%d", s), 7, 4, r.sw_rawawb_3dyuv_ls_idx[s]);
    // This line and the two RAM lines below print a constant 0; they do not come from the register
    // set.
    out.add("sw_rawawb_meas_flag", 6, 4, 0, "//rawawb measurament flag");
    out.add("sw_rawawb_light_num", 6, 4, r.sw_rawawb_light_num, " //measurment light num ,0~7");
    out.add("sw_rawawb_rd_ram_en", 6, 4, 0, "//read ram enable in case rawawb stuck");
    out.add("sw_rawawb_ram_offs", 7, 4, 0, " //read ram offset addr in any case");
    out.add("sw_rawawb_h_offs", 9, 4, r.sw_rawawb_h_offs, "//crop h_offs mod 2 == 0");
    out.add("sw_rawawb_v_offs", 9, 4, r.sw_rawawb_v_offs, "//crop v_offs mod 2 == 0");
    out.add("sw_rawawb_h_size", 9, 4, r.sw_rawawb_h_size, "//crop h_size,8x8:mod 8==0,4x4:mod 4==0");
    out.add("sw_rawawb_v_size", 9, 4, r.sw_rawawb_v_size, "//crop v_size,8x8:mod 8==0,4x4:mod 4==0");
    // Any nonzero mode prints as 1, so a stored 2 shows as 1 here, while rawawb_summary_text
    // prints the stored 2.
    out.add("sw_rawawb_wind_size", 6, 4, r.sw_rawawb_wind_size != 0 ? 1 : 0, "//downscale,1:8x8,0:4x4");
    out.add(10, 4, {{"sw_rawawb_r_max", r.sw_rawawb_r_max}, {"sw_rawawb_g_max", r.sw_rawawb_g_max},
                    {"sw_rawawb_b_max", r.sw_rawawb_b_max}, {"sw_rawawb_y_max", r.sw_rawawb_y_max},
                    {"sw_rawawb_r_min", r.sw_rawawb_r_min}, {"sw_rawawb_g_min", r.sw_rawawb_g_min},
                    {"sw_rawawb_b_min", r.sw_rawawb_b_min}, {"sw_rawawb_y_min", r.sw_rawawb_y_min}});

    // The number of lights listed depends on the model and not on sw_rawawb_light_num, so unused
    // lights print too and the dump keeps the same lines for any register values.
    const int listedLights = v32 ? 4 : 7;
    for (int i = 0; i < listedLights; ++i) {
        const RawAwbUvRegion &region = r.uvRegion[i];
        // Four vertices are listed here; the summary text prints five from the same arrays.
        for (int k = 0; k < 4; ++k) {
            // The explanatory tail goes on the very first vertex line alone.
            const std::string tail =
                i == 0 && k == 0 ? "//uv detect white point region vertex and inverse slope" : std::string();
            out.add(format("sw_rawawb_vertex%d_u_%d", k, i), 4, 4, region.u[k], tail);
            out.add(format("sw_rawawb_vertex%d_v_%d", k, i), 4, 4, region.v[k]);
        }
        // Each slope is named after the two vertices its edge joins. The last edge closes the
        // outline from vertex 3 back to vertex 0, hence "30".
        static const char *kSlopes[4] = {"01", "12", "23", "30"};
        for (int k = 0; k < 4; ++k)
            out.add(format("sw_rawawb_islope%s_%d", kSlopes[k], i), 6, 4, region.islope[k]);
    }

    // Three groups of four, in the order u, v, y: three matrix coefficients, then the offset.
    // Entry 4 * a + c is coefficient c of axis a, so a = 2 and c = 1 read index 9,
    // sw_rawawb_rgb2ryuvmat1_y, and index 11 is the y offset.
    const int16_t ryuv[12] = {r.sw_rawawb_rgb2ryuvmat0_u, r.sw_rawawb_rgb2ryuvmat1_u, r.sw_rawawb_rgb2ryuvmat2_u,
                              r.sw_rawawb_rgb2ryuvofs_u,  r.sw_rawawb_rgb2ryuvmat0_v, r.sw_rawawb_rgb2ryuvmat1_v,
                              r.sw_rawawb_rgb2ryuvmat2_v, r.sw_rawawb_rgb2ryuvofs_v,  r.sw_rawawb_rgb2ryuvmat0_y,
                              r.sw_rawawb_rgb2ryuvmat1_y, r.sw_rawawb_rgb2ryuvmat2_y, r.sw_rawawb_rgb2ryuvofs_y};
    static const char *kAxes[3] = {"u", "v", "y"};
    for (int a = 0; a < 3; ++a) {
        for (int c = 0; c < 3; ++c)
            out.add(format("sw_rawawb_rgb2ryuvmat%d_%s", c, kAxes[a]), 1, 8, ryuv[4 * a + c]);
        out.add(format("sw_rawawb_rgb2ryuvofs_%s", kAxes[a]), 1, 8, ryuv[4 * a + 3]);
    }
    // All four slots print, including those whose light index is kRawAwbNoLight; the summary
    // leaves such slots out.
    for (int s = 0; s < 4; ++s) {
        const RawAwbYuvSlot &slot = r.yuvSlot[s];
        for (int j = 0; j < 6; ++j)
            out.add(format("sw_rawawb_rotu%d_ls%d", j, s), 1, 8, slot.rotu[j]);
        for (int j = 0; j < 6; ++j)
            out.add(format("sw_rawawb_th%d_ls%d", j, s), 1, 8, slot.th[j]);
        for (int j = 0; j < 3; ++j)
            out.add(format("sw_rawawb_coor_x1_ls%d_%s", s, kAxes[j]), 1, 4, slot.coor_x1[j]);
        for (int j = 0; j < 3; ++j)
            out.add(format("sw_rawawb_vec_x21_ls%d_%s", s, kAxes[j]), 1, 4, slot.vec_x21[j]);
        out.add(format("sw_rawawb_dis_x1x2_ls%d", s), 1, 4, slot.dis_x1x2);
    }
    out.add(12, 4, {{"sw_rawawb_wt0", r.sw_rawawb_wt0}, {"sw_rawawb_wt1", r.sw_rawawb_wt1},
                    {"sw_rawawb_wt2", r.sw_rawawb_wt2}});
    out.add(9, 4, {{"sw_rawawb_mat0_x", r.sw_rawawb_mat0_x}, {"sw_rawawb_mat1_x", r.sw_rawawb_mat1_x},
                   {"sw_rawawb_mat2_x", r.sw_rawawb_mat2_x}, {"sw_rawawb_mat0_y", r.sw_rawawb_mat0_y},
                   {"sw_rawawb_mat1_y", r.sw_rawawb_mat1_y}, {"sw_rawawb_mat2_y", r.sw_rawawb_mat2_y}});
    // The lights are walked a second time because the XY ranges come after the matrices in the
    // listing, not next to their UV regions.
    for (int i = 0; i < listedLights; ++i) {
        const RawAwbXyRange &xy = r.xyRange[i];
        const int32_t values[8] = {xy.nor_x0, xy.nor_x1, xy.nor_y0, xy.nor_y1,
                                   xy.big_x0, xy.big_x1, xy.big_y0, xy.big_y1};
        static const char *kNames[8] = {"nor_x0", "nor_x1", "nor_y0", "nor_y1", "big_x0", "big_x1", "big_y0", "big_y1"};
        for (int k = 0; k < 8; ++k)
            out.add(format("sw_rawawb_%s_%d", kNames[k], i), 7, 4, values[k]);
    }
    out.add("sw_rawawb_pre_wbgain_inv_r", 7, 4, r.sw_rawawb_pre_wbgain_inv_r);
    out.add("sw_rawawb_pre_wbgain_inv_g", 7, 4, r.sw_rawawb_pre_wbgain_inv_g);
    out.add("sw_rawawb_pre_wbgain_inv_b", 7, 4, r.sw_rawawb_pre_wbgain_inv_b);
    out.add("sw_rawawb_multiwindow_en", 15, 4, r.sw_rawawb_multiwindow_en);
    // The four windows print whether or not sw_rawawb_multiwindow_en is set.
    for (int w = 0; w < 4; ++w) {
        const RawAwbWindow &window = r.multiwindow[w];
        out.add(format("sw_rawawb_multiwindow%d_h_offs", w), 10, 4, window.h_offs);
        out.add(format("sw_rawawb_multiwindow%d_v_offs", w), 10, 4, window.v_offs);
        out.add(format("sw_rawawb_multiwindow%d_h_size", w), 10, 4, window.h_size);
        out.add(format("sw_rawawb_multiwindow%d_v_size", w), 10, 4, window.v_size);
    }
}

// The lines of extra range r: its enables, its domain, V32's weight (given, then at the place the
// block's own listing has for that range) and its rectangle.
void extra_range_lines(Lines &out, int r, const RawAwbExtraRange &range, const uint32_t *weight)
{
    out.add(format("sw_rawawb_exc_wp_region%d_excen0", r), 5, 4, range.excen0);
    out.add(format("sw_rawawb_exc_wp_region%d_excen1", r), 5, 4, range.excen1);
    // The three lines whose order varies are wrapped in lambdas, so each name and spacing is
    // written once and the branches below only choose the order.
    const auto measen = [&] { out.add(format("sw_rawawb_exc_wp_region%d_measen", r), 3, 4, range.measen); };
    const auto domain = [&] { out.add(format("sw_rawawb_exc_wp_region%d_domain", r), 8, 4, as_signed32(range.domain)); };
    // A null weight stands for the first version, whose ranges have none: the line is then left
    // out and a range gives eight lines instead of nine.
    const auto weightLine = [&] {
        if (weight)
            out.add(format("sw_rawawb_exc_wp_region%d_weight", r), 8, 4, as_signed32(*weight));
    };
    // Ranges 1 and 5 keep the line order of V32's own listing.
    if (weight && r == 1) {
        // Range 1 puts the weight between the measuring enable and the domain.
        measen();
        weightLine();
        domain();
    } else if (weight && r == 5) {
        // Range 5 puts the weight ahead of both.
        weightLine();
        measen();
        domain();
    } else {
        // The usual order, also taken by all ranges of the first version, where weightLine adds
        // nothing.
        measen();
        domain();
        weightLine();
    }
    out.add(format("sw_rawawb_exc_wp_region%d_xu0", r), 10, 4, range.xu0);
    out.add(format("sw_rawawb_exc_wp_region%d_xu1", r), 10, 4, range.xu1);
    out.add(format("sw_rawawb_exc_wp_region%d_yv0", r), 10, 4, range.yv0);
    out.add(format("sw_rawawb_exc_wp_region%d_yv1", r), 10, 4, range.yv1);
}

// These overloads let the config_lines template read V32-only fields. The register type picks the
// overload at compile time, so the first version's types need no such members.
uint32_t input_selection(const RawAwbRegs &) { return 0; }
uint32_t input_selection(const RawAwbRegsV32 &regs) { return regs.sw_3a_rawawb_sel; }
const uint32_t *weight_of(const RawAwbExtraRange &) { return nullptr; }
// Points into the caller's range, so the pointer is good only as long as that register set lives.
const uint32_t *weight_of(const RawAwbExtraRangeV32 &range) { return &range.weight; }

// The register dump of either version, up to V32's own tail.
template <typename Regs> Lines config_lines(const Regs &regs, bool v32)
{
    Lines out;
    // The flag must agree with the register type: true goes with RawAwbRegsV32, false with
    // RawAwbRegs.
    head_lines(out, regs, v32, input_selection(regs));
    for (int r = 0; r < 7; ++r)
        extra_range_lines(out, r, regs.excRange[r], weight_of(regs.excRange[r]));
    for (int k = 0; k < 9; ++k)
        out.add(format("sw_rawawb_wp_luma_weicurve_y%d", k), 5, 0, regs.sw_rawawb_wp_luma_weicurve_y[k]);
    for (int k = 0; k < 9; ++k)
        out.add(format("sw_rawawb_wp_luma_weicurve_w%d", k), 5, 0, regs.sw_rawawb_wp_luma_weicurve_w[k]);
    // One weight for each cell of a 15 x 15 grid, listed by its flat index.
    for (int b = 0; b < 225; ++b)
        out.add(format("sw_rawawb_wp_blk_wei_w[%d]", b), 10, 0, regs.sw_rawawb_wp_blk_wei_w[b]);
    out.add("sw_rawawb_blk_rtdw_measure_en", 10, 4, regs.sw_rawawb_blk_rtdw_measure_en);
    return out;
}

} // namespace

std::vector<RawAwbDumpLine> rawawb_config_lines(const RawAwbRegs &regs)
{
    return config_lines(regs, false).lines;
}

std::vector<RawAwbDumpLine> rawawb_v32_config_lines(const RawAwbRegsV32 &regs)
{
    // The shared lines come first; what is added below forms the end of the V32 listing.
    Lines out = config_lines(regs, true);
    out.add("sw_rawawb_rshift_to_12bit_en", 5, 4, regs.sw_rawawb_rshift_to_12bit_en);
    out.add("sw_rawawb_in_overexposure_thr", 5, 4, as_signed32(regs.sw_rawawb_in_overexposure_thr),
            " //not the final value");
    // The selection is written out as a chain that stops at the first match. 4 gives
    // sw_drc2awb_sel_en 1 and nothing more; 3 gives 0, then sw_bnr2awb_sel_en 1; a value such as 1
    // gives 0, 0, then sw_3a_rawawb_sel 1. In that last case the name appears twice in the dump,
    // because head_lines has printed it already.
    const uint32_t selection = regs.sw_3a_rawawb_sel;
    out.add("sw_drc2awb_sel_en", 1, 1, selection == 4 ? 1 : 0);
    if (selection != 4) {
        out.add("sw_bnr2awb_sel_en", 1, 1, selection == 3 ? 1 : 0);
        if (selection != 3)
            out.add("sw_3a_rawawb_sel", 1, 1, as_signed32(selection));
    }
    return out.lines;
}

// Renders each record in list order. A light count of 7 with spacing 6 and 4 becomes the prefix
// and name, six blanks, the equals sign, four blanks, "7;" and the tail.
std::string rawawb_format_dump_lines(const std::vector<RawAwbDumpLine> &lines)
{
    std::string text;
    // An estimate of the line length that saves reallocations; longer lines still fit, since the
    // string grows.
    text.reserve(lines.size() * 48);
    for (const RawAwbDumpLine &line : lines) {
        text += "g_awb_para.";
        text += line.name;
        // Blank counts must not be negative: the cast to size_t would turn one into a huge length.
        text.append(size_t(line.before), ' ');
        text += '=';
        text.append(size_t(line.after), ' ');
        text += std::to_string(line.value);
        text += ';';
        text += line.tail;
        text += '\n';
    }
    return text;
}

std::string rawawb_config_text(const RawAwbRegs &regs)
{
    return rawawb_format_dump_lines(rawawb_config_lines(regs));
}

std::string rawawb_v32_config_text(const RawAwbRegsV32 &regs)
{
    return rawawb_format_dump_lines(rawawb_v32_config_lines(regs));
}

std::string rawawb_summary_text(const RawAwbRegs &r)
{
    std::string t;
    t += format("lightNum:%d\n", r.sw_rawawb_light_num);
    // Prints the stored mode itself, not the 0 or 1 of the register dump.
    t += format("dsMode rate:%d\n", int(r.sw_rawawb_wind_size));
    t += format("uvDetectionEnable(%d,%d),xyDetectionEnable(%d,%d),threeDyuvEnable(%d,%d),the light source slecetion "
                "to 3dyuv is :[%d,%d,%d,%d]\n",
                r.sw_rawawb_uv_en0, r.sw_rawawb_uv_en1, r.sw_rawawb_xy_en0, r.sw_rawawb_xy_en1, r.sw_rawawb_3dyuv_en0,
                r.sw_rawawb_3dyuv_en1, r.sw_rawawb_3dyuv_ls_idx[0], r.sw_rawawb_3dyuv_ls_idx[1],
                r.sw_rawawb_3dyuv_ls_idx[2], r.sw_rawawb_3dyuv_ls_idx[3]);
    t += format("windowSet:%d,%d,%d,%d\n", r.sw_rawawb_h_offs, r.sw_rawawb_v_offs, r.sw_rawawb_h_size,
                r.sw_rawawb_v_size);
    t += format("limit: %d,%d,%d,%d,  %d,%d,%d,%d  \n", r.sw_rawawb_r_max, r.sw_rawawb_g_max, r.sw_rawawb_b_max,
                r.sw_rawawb_y_max, r.sw_rawawb_r_min, r.sw_rawawb_g_min, r.sw_rawawb_b_min, r.sw_rawawb_y_min);
    t += "yuvRange_param:\n";
    for (int s = 0; s < 4; ++s) {
        // A slot without a light prints nothing, not even a placeholder, so the position of a
        // block in the text does not tell its slot number.
        if (r.sw_rawawb_3dyuv_ls_idx[s] == kRawAwbNoLight)
            continue;
        const RawAwbYuvSlot &slot = r.yuvSlot[s];
        append_values(t, "lineP1:", slot.coor_x1, 3);
        append_values(t, "vP1P2:", slot.vec_x21, 3);
        t += format("disP1P2:%d\n", slot.dis_x1x2);
        // Five of the six entries of each curve print here; the register dump lists all six.
        append_values(t, "thcurve_u:", slot.rotu, 5);
        append_values(t, "\nthcure_th:", slot.th, 5);
        t += "\n";
    }
    t += "\nrgb2xy pseudoLuminanceWeight: ";
    t += format("%d,%d,%d\n  ", r.sw_rawawb_wt0, r.sw_rawawb_wt1, r.sw_rawawb_wt2);
    // The x row, the y row and the remaining three coefficients, printed as one run of nine.
    const int16_t matrix[9] = {r.sw_rawawb_mat0_x,     r.sw_rawawb_mat1_x,     r.sw_rawawb_mat2_x,
                               r.sw_rawawb_mat0_y,     r.sw_rawawb_mat1_y,     r.sw_rawawb_mat2_y,
                               r.sw_rawawb_mat_rest[0], r.sw_rawawb_mat_rest[1], r.sw_rawawb_mat_rest[2]};
    append_values(t, "\nrgb2xy pseudoLuminanceWeight: ", matrix, 9);
    t += "\nxyRange_param:\n";
    // Unlike the register dump, the summary lists the lights in use. The cap keeps a larger count
    // from indexing past the kRawAwbSlots entries.
    const int lights = std::min<int>(r.sw_rawawb_light_num, kRawAwbSlots);
    for (int i = 0; i < lights; ++i) {
        const RawAwbXyRange &xy = r.xyRange[i];
        // The three rectangles of a light, normal, big and small, share one line of text and are
        // built by three calls, each in the order x0, x1, y0, y1.
        t += format("%d: norRange speRange smalRange[%d,%d,] [%d],%d],] [", i, xy.nor_x0, xy.nor_x1, xy.nor_y0,
                    xy.nor_y1);
        t += format("[%d,[%d,] [%d],%d],] [", xy.big_x0, xy.big_x1, xy.big_y0, xy.big_y1);
        t += format("[%d,[%d,] [%d],%d],]\n ", xy.sma_x0, xy.sma_x1, xy.sma_y0, xy.sma_y1);
    }
    t += "\n";
    for (int i = 0; i < lights; ++i) {
        const RawAwbUvRegion &region = r.uvRegion[i];
        append_values(t, "", region.u, 5);
        append_values(t, "]  v:[", region.v, 5);
        append_values(t, "]\n u-v line k:", region.islope, 4);
        t += "\n";
    }
    return t;
}

std::string rawawb_v32_measure_text(const RawAwbResultsV32 &results, const AwbCalibDataV32 &record)
{
    // Lays out the results in a fixed shape: seven lights, 225 blocks and four extra ranges,
    // whatever the record configures. The record supplies just the light names.
    std::string t = "WpNoHist:       ";
    for (uint32_t bin : results.WpNoHist)
        t += format("%6d,", int(bin));
    t += "\n";
    // Clamped at both ends: a negative count gives 0 names, and one above kAwbV32LightSources
    // gives that many. Lights from this count on print with an empty name.
    const int configured = std::min(std::max<int>(record.lightSourceNum, 0), kAwbV32LightSources);
    for (int i = 0; i < 7; ++i) {
        // One byte longer than the stored field and zero filled, so a name that uses all
        // kAwbNameSize bytes still ends in a zero for %s.
        char name[kAwbNameSize + 1] = {};
        if (i < configured)
            std::memcpy(name, record.lightSource[i].name, kAwbNameSize);
        t += format(" %s:\n", name);
        t += format("WPNUM2[%d]=    %7d\n", i, int(results.wpNum2[i]));
        static const char *const kSets[2] = {"NOR", "BIG"};
        for (int set = 0; set < 2; ++set) {
            const RawAwbLightStats &stats = results.lightStats[i][set];
            // The casts make the arguments match %lld on platforms where int64_t is a plain long.
            t += format("SUM_RGain_%s[%d]=%7lld\n", kSets[set], i, (long long)stats.sumRGain);
            t += format("SUM_BGain_%s[%d]=%7lld\n", kSets[set], i, (long long)stats.sumBGain);
            t += format("WPNUM_%s[%d]=     %7lld\n", kSets[set], i, (long long)stats.wpNum);
        }
    }
    t += "blockresult[15][15]:\n";
    for (int n = 0; n < 225; ++n) {
        // Row by row: n = 47 is row 3, column 2.
        const RawAwbBlockStats &b = results.blockStats[n / 15][n % 15];
        t += format("blk[%2d,%2d]:     blk_sum_r=%7lld,        blk_sum_g=%7lld,        blk_sum_b=%7lld,   "
                    "blk_sum_num=%7lld\n",
                    n / 15, n % 15, (long long)b.blk_sum_r, (long long)b.blk_sum_g, (long long)b.blk_sum_b,
                    (long long)b.blk_sum_num);
    }
    t += "\n";
    t += " excWpRangeResult:\n";
    for (int r = 0; r < 4; ++r) {
        const RawAwbLightStats &range = results.regionStats[r];
        t += format(" %d:\n", r);
        t += format("    SUM_RGain[%d]=%7lld\n", r, (long long)range.sumRGain);
        t += format("    SUM_BGain[%d]=%7lld\n", r, (long long)range.sumBGain);
        t += format("   WPNUM_NOR[%d]=%7lld\n", r, (long long)range.wpNum);
    }
    return t;
}

// Returns true when all bytes were accepted and the close succeeded. An empty text counts as
// success and still creates the file.
bool rawawb_write_text(const char *path, const char *mode, const std::string &text)
{
    std::FILE *file = std::fopen(path, mode);
    if (!file)
        return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // fclose stands first so that the file is closed even after a short write. Its result matters
    // because buffered bytes may reach the disk only at this point.
    return std::fclose(file) == 0 && written;
}

// ------------------------------------------------------------------ model entries

void rawawb_model_dump_config(RawAwbStatModel * /*model*/, const RawAwbRegs &regs)
{
    // A failed write is ignored here and in the next call, so a missing folder does not disturb
    // the model run.
    rawawb_write_text(kRawAwbConfigDumpPath, "wb", rawawb_config_text(regs));
    rawawb_write_text(kRawAwbSummaryPath, "wb", rawawb_summary_text(regs));
}

void rawawb_v32_model_dump_config(RawAwbStatModelV32 * /*model*/, const RawAwbRegsV32 &regs)
{
    // Uses the same path as the first version's dump, so the file holds whichever model wrote
    // last.
    rawawb_write_text(kRawAwbConfigDumpPath, "wb", rawawb_v32_config_text(regs));
}

namespace {

// Calls of the measurement dump in this process, -1 before the first.
int g_measureCalls = -1;

} // namespace

void rawawb_v32_dump_measure_result(RawAwbStatModelV32 * /*model*/, const RawAwbResultsV32 &results,
                                    const AwbCalibDataV32 &record)
{
    // Counting before the test makes the first call number 0.
    ++g_measureCalls;
    // The file starts over on calls 0, 400, 800 and so on and is appended to in between, which
    // limits it to 400 measurements. The counter belongs to the process, so several models share
    // one sequence.
    const bool fresh = g_measureCalls == 0 || g_measureCalls % 400 == 0;
    rawawb_write_text(kRawAwbMeasurePath, fresh ? "w" : "a+", rawawb_v32_measure_text(results, record));
}

void rawawb_v32_reset_measure_counter()
{
    // Back to the state before the first call, so the next measurement dump replaces the file
    // instead of appending.
    g_measureCalls = -1;
}
