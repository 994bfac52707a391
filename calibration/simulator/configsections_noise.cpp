// The noise-reduction and sharpening sections: BAYERNR, VXUVNR, YNR, GIC,
// MFNR, SHARP and EDGEFILTER.
#include "configsections_p.h"

namespace simconfig {

using namespace sections;

// ---------------------------------------------------------------- BAYERNR

void write_bayernr_section(ConfigText &out, const BayernrTuningRecord &record, int setting, int sensorMode)
{
    using S = BayernrSlice;
    // The two indexes are used unchecked, so the caller must pass a setting and a sensorMode that
    // lie inside both dimensions of modes. s is a reference into the record, and it is also the
    // source handed to write_tables, whose row functions read from it later.
    const S &s = record.modes[setting][sensorMode];
    // The blank stands before each ISO value, so ISO values 50 and 100 give `"ISO" "50" "100"`
    // with no blank at the end. The tables built with this header set blankBefore, which spaces
    // their rows the same way.
    const std::string header = iso_header_blank_before(kSimIsoColumns, of(s.iso));
    // The per-ISO tables: a header of the ISO values, each value after a blank.
    const auto isoTable = [&](const char *key, std::vector<Row<S>> rows) {
        // The 14 columns are the title column plus 13 ISO values. write_tables subtracts the title
        // column and asks each row for values 0 to 12, so an array read through here needs at
        // least 13 elements. The last true is blankBefore.
        return Table<S>{key, "float", 14, header, true, std::move(rows), true};
    };
    // Passing an index to column selects its two-dimensional overload, so row r prints
    // member[r][0], member[r][1] and so on across the ISO columns. The count must not exceed the
    // member's first dimension: 8 for luRatio and 4 for fixw. Titles start at 0, as in luRatio0.
    const auto numberedRows = [](const char *prefix, int count, auto member) {
        std::vector<Row<S>> rows;
        for (int r = 0; r < count; ++r)
            rows.push_back({numbered(prefix, r), Cell::Dec1, column(member, r)});
        return rows;
    };
    out.title("BAYERNR");
    out.empty_lines(1);
    // The lulevel table is the exception in this batch: it has no title column, so its 8 columns
    // are 8 values under 8 header cells. With one data row and one header row its table line ends
    // in `2 8 1 0`. It also leaves blankBefore at false, so its values are each followed by a
    // blank.
    write_tables(out, s,
                 {
                     isoTable("sw_rawnr_filtpar", {{"filtPar", Cell::Dec1, column(&S::filtPar)}}),
                     {"sw_rawnr_lulevel0-7", "int", 8,
                      "\"lulevel0\" \"lulevel1\" \"lulevel2\" \"lulevel3\" \"lulevel4\" \"lulevel5\" \"lulevel6\" \"lulevel7\"",
                      false, {{"", Cell::Whole, column(&S::lulevel)}}},
                     isoTable("sw_rawnr_luratio0-7", numberedRows("luRatio", 8, &S::luRatio)),
                 });
    // Output order is call order. These scalars belong between two groups of tables, which is why
    // the tables go out in several write_tables calls instead of one.
    out.register_value("sw_rawnr_lamda", "int", whole_number(s.lamda));
    // std::to_string prints a floating-point value with six decimals, so it suits an integer
    // member such as a flag; values that may be floating point go through whole_number or
    // format_cell.
    out.register_value("sw_rawnr_gauss_en", "int", std::to_string(s.gauss_en));
    // The second table has no header and two columns, a title and one value, so its table line
    // ends in `4 2 0 1`. Its four members are read at index 0 only.
    write_tables(out, s,
                 {
                     isoTable("sw_rawnr_fixw0-3", numberedRows("sw_rawnr_fixw", 4, &S::fixw)),
                     {"rbgain_offs_and_filp", "int", 2, "", true,
                      {{"Sw_rawnr_rgain_offs", Cell::Whole, column(&S::rgain_offs)},
                       {"Sw_rawnr_rgain_filp", Cell::Whole, column(&S::rgain_filp)},
                       {"Sw_rawnr_bgain_offs", Cell::Whole, column(&S::bgain_offs)},
                       {"Sw_rawnr_bgain_filp", Cell::Whole, column(&S::bgain_filp)}},
                      true},
                 });
    out.register_value("sw_rawnr_edgesoftness", "float", format_cell(s.edgesoftness, Cell::Dec1));
    out.register_value("sw_rawnr_gauss_weight0", "float", format_cell(s.gauss_weight0, Cell::Dec2));
    out.register_value("sw_rawnr_gauss_weight1", "float", format_cell(s.gauss_weight1, Cell::Dec2));
    out.register_value("sw_rawnr_bil_edge_filter", "int", whole_number(s.bil_edge_filter));
    // The row title is filtPar, as in sw_rawnr_filtpar, but the values come from bil_filtstreng.
    // The table is told apart by its key, not by its row title.
    write_tables(out, s, {isoTable("sw_rawnr_bil_fltstreng", {{"filtPar", Cell::Dec1, column(&S::bil_filtstreng)}})});
    out.register_value("sw_rawnr_bil_edgesofts", "float", format_cell(s.bil_edgesofts, Cell::Dec1));
    out.register_value("sw_rawnr_bil_softhld_ratio", "float", format_cell(s.bil_softhld_ratio, Cell::Dec1));
    out.register_value("sw_rawnr_bil_reg_wgt", "float", format_cell(s.bil_reg_wgt, Cell::Dec1));
    out.empty_lines(4);
}

// ---------------------------------------------------------------- VXUVNR

void write_vxuvnr_section(ConfigText &out, const VxuvnrTuningRecord &record, int setting, int sensorMode)
{
    using S = VxuvnrSlice;
    // As in the other sections with a modes array, both indexes must be in range. The reference
    // must stay valid until write_tables returns, since the row sources hold only member pointers
    // and read the slice while printing.
    const S &s = record.modes[setting][sensorMode];
    // No header rows: the per-ISO tables start with a row of the ISO values.
    const Row<S> iso{"iso", Cell::Whole, column(&S::iso)};
    // An empty header makes write_tables skip the header line and announce zero header rows, so
    // the ISO row counts as ordinary data. For step0-uvgrad that is three rows, ISO, ratio and
    // offset, and the table line ends in `3 14 0 1`. The columns argument includes the title
    // column: 5 means four values per row.
    const auto table = [](const char *key, int columns, std::vector<Row<S>> rows, int emptyAfter = 1) {
        return Table<S>{key, "float", columns, "", true, std::move(rows), false, emptyAfter};
    };
    // Without titles all columns hold values, and the single row carries the whole table.
    // kernel_3x3 therefore prints one row of three values and its table line ends in `1 3 0 0`;
    // the member must supply as many values as the columns argument says.
    const auto untitled = [](const char *key, int columns, Row<S> row) {
        return Table<S>{key, "float", columns, "", false, {std::move(row)}};
    };
    out.title("VXUVNR");
    out.empty_lines(1);
    // The ISO row is copied into the 14-column tables; the 5-column and 10-column ones leave it
    // out because their columns are not ISO steps. The final table asks for two empty lines, which
    // alone end the section, as no empty_lines call follows.
    write_tables(out, s,
                 {
                     table("step0-uvgrad", 14,
                           {iso, {"ratio", Cell::Dec1, column(&S::ratio)}, {"offset", Cell::Dec1, column(&S::offset)}}),
                     table("step1-non_left_right_up_down", 5,
                           {{"nonMed1", Cell::Whole, column(&S::nonMed1)}, {"nonBf1", Cell::Whole, column(&S::nonBf1)}}),
                     table("step1-downSample", 14,
                           {iso,
                            {"wStep1", Cell::Whole, column(&S::wStep1)},
                            {"hStep1", Cell::Whole, column(&S::hStep1)},
                            {"meansize1", Cell::Whole, column(&S::meansize1)}}),
                     table("step1-median", 14,
                           {iso,
                            {"medRatio1", Cell::Dec1, column(&S::medRatio1)},
                            {"medSize1", Cell::Whole, column(&S::medSize1)},
                            {"isMedIIR1", Cell::Whole, column(&S::isMedIIR1)}}),
                     table("step1-bf", 14,
                           {iso,
                            {"sigmaR1", Cell::Whole, column(&S::sigmaR1)},
                            {"uvgain1", Cell::Dec1, column(&S::uvgain1)},
                            {"bfRatio1", Cell::Dec2, column(&S::bfRatio1)},
                            {"bfSize1", Cell::Whole, column(&S::bfSize1)},
                            {"sigmaD1", Cell::Whole, column(&S::sigmaD1)},
                            {"isRowIIR1", Cell::Whole, column(&S::isRowIIR1)},
                            {"isYcopy1", Cell::Whole, column(&S::isYcopy1)}}),
                     table("step2-non_ext", 5,
                           {{"block2-ext", Cell::Whole, column(&S::block2_ext)},
                            {"nonMed2", Cell::Whole, column(&S::nonMed2)},
                            {"nonBf2", Cell::Whole, column(&S::nonBf2)}}),
                     table("step2-downSample", 14,
                           {iso,
                            {"wStep2", Cell::Whole, column(&S::wStep2)},
                            {"hStep2", Cell::Whole, column(&S::hStep2)},
                            {"meanSize2", Cell::Whole, column(&S::meanSize2)}}),
                     table("step2-median", 14,
                           {iso,
                            {"medRatio2", Cell::Dec1, column(&S::medRatio2)},
                            {"medSize2", Cell::Whole, column(&S::medSize2)},
                            {"isMedIIR2", Cell::Whole, column(&S::isMedIIR2)}}),
                     table("step2-bf", 14,
                           {iso,
                            {"sigmaR2", Cell::Whole, column(&S::sigmaR2)},
                            {"uvgain2", Cell::Dec1, column(&S::uvgain2)},
                            {"bfSize2", Cell::Whole, column(&S::bfSize2)},
                            {"sigmaD2", Cell::Whole, column(&S::sigmaD2)},
                            {"bfRatio2", Cell::Dec2, column(&S::bfRatio2)},
                            {"isRowIIR2", Cell::Whole, column(&S::isRowIIR2)},
                            {"isYcopy2", Cell::Whole, column(&S::isYcopy2)}}),
                     table("step3-non_left_right_up_down", 5, {{"nonBf3", Cell::Whole, column(&S::nonBf3)}}),
                     table("step3-bf", 14,
                           {iso,
                            {"sigmaR3", Cell::Whole, column(&S::sigmaR3)},
                            {"uvgain3", Cell::Dec1, column(&S::uvgain3)},
                            {"bfRatio3", Cell::Dec2, column(&S::bfRatio3)},
                            {"bfSize3", Cell::Whole, column(&S::bfSize3)},
                            {"sigmaD3", Cell::Whole, column(&S::sigmaD3)},
                            {"isRowIIR3", Cell::Whole, column(&S::isRowIIR3)},
                            {"isYcopy3", Cell::Whole, column(&S::isYcopy3)}}),
                     untitled("kernel_3x3", 3, {"", Cell::Dec4, column(&S::kernel_3x3)}),
                     untitled("kernel_5x5", 5, {"", Cell::Dec4, column(&S::kernel_5x5)}),
                     untitled("kernel_9x9", 9, {"", Cell::Dec4, column(&S::kernel_9x9)}),
                     untitled("kernel_9x9_num", 1, {"", Cell::Whole, column(&S::kernel_9x9_num)}),
                     table("sigma-adj", 10,
                           {{"luma", Cell::Whole, column(&S::sigma_luma)}, {"ratio", Cell::Dec1, column(&S::sigma_ratio)}}),
                     table("threshold-adj", 10,
                           {{"luma", Cell::Whole, column(&S::threshold_luma)},
                            {"thre", Cell::Whole, column(&S::threshold_thre)}},
                           2),
                 });
}

// ---------------------------------------------------------------- YNR

void write_ynr_section(ConfigText &out, const YnrTuningRecord &record, int setting, int sensorMode)
{
    using S = YnrSlice;
    using E = YnrIsoEntry;
    // Two routes lead to the same data below: the row sources receive this slice and read
    // slice.entries, while table names, headers and the two curve tables use the pointer e
    // directly.
    const S &s = record.modes[setting][sensorMode];
    const YnrIsoEntry *e = s.entries;
    const int n = kSimIsoColumns;
    // The text of an ISO value is built in one place, so the header cells and the table names of
    // an entry agree, as in `"iso50"` and ynr_sigma_curve_iso50 for an ISO of 50.
    const auto iso = [&](int i) { return whole_number(e[i].iso); };
    // The 13 cells `"iso<ISO>"`, written without separators.
    std::string isoCells;
    // ISO values 50 and 100 would give `"iso50""iso100"`. The string is built before the table
    // lambda is used, because that lambda captures it by reference and appends it to each header.
    for (int i = 0; i < n; ++i)
        isoCells += quoted("iso" + iso(i));
    // A per-ISO table headed by its first cell, then the ISO cells.
    const auto table = [&](const char *key, const char *first, std::vector<Row<S>> rows, int emptyAfter = 1) {
        // The first cell heads the title column and the ISO cells head the 13 value columns. It
        // differs from table to table, for example iso or iso_Lo_BfScale, and is separated from
        // the ISO cells by the header's only added blank.
        return Table<S>{key, "float", 14, quoted(first) + ' ' + isoCells, true, std::move(rows), false, emptyAfter};
    };
    // Four rows level1 to level4 of a four-value member.
    const auto levelRows = [](Cell type, float (E::*member)[4]) {
        // entry with an index reads element k of the member from the entry that belongs to the
        // column. Giving S explicitly is necessary, since the slice type cannot be deduced from
        // the member pointer.
        std::vector<Row<S>> rows;
        // Titles count from 1 while the array counts from 0: level1 prints element 0 and level4
        // prints element 3.
        for (int k = 0; k < 4; ++k)
            rows.push_back({numbered("level", k + 1), type, entry<S>(member, k)});
        return rows;
    };
    // Two-column curve tables: per ISO a point and a value cell, for six points.
    const auto curveTable = [&](const char *key, const char *point, const auto &cells) {
        // This table is written directly, not through Table, because each ISO entry fills two
        // columns with different cell formats. The 7 rows are one header and six points, and the
        // 26 columns are 13 entries times two. These figures are literals, so they must be changed
        // together with the loops below.
        out.line(table_line(key, "float", 7, 26, 1, 0));
        std::string header;
        // An ISO of 50 with the point suffix _lumaPoint yields `"iso50_lumaPoint" "iso50_ratio" `.
        // The order, point first and ratio second, must match what the cells callback returns.
        for (int i = 0; i < n; ++i)
            header += quoted("iso" + iso(i) + point) + ' ' + quoted("iso" + iso(i) + "_ratio") + ' ';
        out.line(header);
        // Row r gathers point r of all the ISO entries, so the curve of one entry runs down its
        // pair of columns. The callback returns both cells with a blank after each, because
        // nothing is added between entries here.
        for (int r = 0; r < 6; ++r) {
            std::string row;
            for (int i = 0; i < n; ++i)
                row += cells(e[i], r);
            out.line(row);
        }
        out.empty_lines(1);
    };

    // The section is written in a fixed sequence: the per-ISO sigma and ci tables, the
    // low-frequency curve and its tables, then the high-frequency curve and its tables. The curve
    // tables write at once, so the vectors around them have to be flushed at the right moment.
    out.title("YNR");
    out.empty_lines(1);

    // Tables are collected in pairs, so the output alternates sigma curve and ci table for one ISO
    // entry before moving to the next.
    std::vector<Table<S>> perIso;
    for (int i = 0; i < n; ++i) {
        // The source captures i by value because it runs only inside write_tables, after this loop
        // has ended. The table has neither header nor titles, so its five columns are elements 0
        // to 4 of the entry's sigma_curve.
        perIso.push_back({"ynr_sigma_curve_iso" + iso(i), "float", 5, "", false,
                          {{"", Cell::Exp15, [i](const S &slice, int k) { return slice.entries[i].sigma_curve[k]; }}}});
        // The data is turned around here: the entry keeps four separate arrays indexed by level,
        // while the table wants one row per level with the four arrays side by side.
        std::vector<Row<S>> ci;
        for (int k = 0; k < 4; ++k)
            ci.push_back({numbered("level", k + 1), Cell::Dec4, [i, k](const S &slice, int c) {
                              // Column c selects the array and k the level, so in row level2
                              // column 0 is lci[1] and column 3 is hhci[1]. The order of the list
                              // must follow the header cells. c stays within 0 to 3 because the
                              // table has five columns, one of them the title.
                              const E &entry = slice.entries[i];
                              const float values[4] = {entry.lci[k], entry.lhci[k], entry.hlci[k], entry.hhci[k]};
                              return double(values[c]);
                          }});
        // The header literal has no blank at its end, and blankBefore makes the rows follow the
        // same pattern. Four levels and the header make the table line end in `5 5 1 1`.
        perIso.push_back({"sw_ynr_ci_iso" + iso(i), "float", 5,
                          "\"level\" \"sw_ynr_lci\" \"sw_ynr_lhci\" \"sw_ynr_hlci\" \"sw_ynr_hhci\"", true,
                          std::move(ci), true});
    }
    // This must come before the first curveTable call, which prints immediately; writing perIso
    // later would move these tables behind the curve.
    write_tables(out, s, perIso);

    // Points print as whole numbers and ratios with the Dec1 format. The high-frequency curve
    // further down uses Dec1 for points and Dec2 for ratios, which is why the formatting is passed
    // in as a callback.
    curveTable("loFreqLumaNrCurve", "_lumaPoint", [](const E &entry, int r) {
        return whole_number(entry.lo_lumaPoint[r]) + ' ' + format_cell(entry.lo_ratio[r], Cell::Dec1) + ' ';
    });
    // lo_directionStrength, lmerge_ratio and lmerge_bound are single values per ISO entry, so they
    // use entry without an index; the level tables spread a four-value member over four rows.
    write_tables(out, s,
                 {
                     table("sw_ynr_lgain_dire_max", "iso",
                           {{"Lo_DirectionStrength", Cell::Dec1, entry<S>(&E::lo_directionStrength)}}),
                     table("sw_ynr_lgain_dire_min", "iso_Lo_BfScale", levelRows(Cell::Dec1, &E::lo_bfScale)),
                     table("sw_ynr_lmerge", "iso_Lo_DenoiseStrength",
                           {{"sw_ynr_lmerge_ratio", Cell::Dec2, entry<S>(&E::lmerge_ratio)},
                            {"sw_ynr_lmerge_bound", Cell::Dec2, entry<S>(&E::lmerge_bound)}}),
                     table("sw_ynr_lweit_flt", "iso_Lo_DenoiseWeight", levelRows(Cell::Dec2, &E::lo_denoiseWeight)),
                 });
    // The point suffix is _luma here, giving header cells such as `"iso50_luma" "iso50_ratio"` for
    // an ISO of 50.
    curveTable("hiFreqLumaNrCurve", "_luma", [](const E &entry, int r) {
        return format_cell(entry.hi_luma[r], Cell::Dec1) + ' ' + format_cell(entry.hi_ratio[r], Cell::Dec2) + ' ';
    });
    // The vector starts with the fixed tables and grows by one gradient table per ISO entry in the
    // loop below, so a single write keeps them in this order. Three of the fixed tables ask for
    // two empty lines after them instead of one.
    std::vector<Table<S>> high = {
        table("sw_ynr_hgain_sgm", "iso_Hi_BfScale", levelRows(Cell::Dec2, &E::hi_bfScale)),
        table("sw_ynr_hwith_d", "iso", levelRows(Cell::Dec2, &E::hwith_d), 2),
        table("sw_ynr_hstrength", "iso", {{"Hi_DenoiseStrength", Cell::Dec1, entry<S>(&E::hi_denoiseStrength)}}),
        table("sw_ynr_hmax_adjust", "iso", {{"Hi_detailMinAdjDnW", Cell::Dec1, entry<S>(&E::hi_detailMinAdjDnW)}}),
        table("sw_ynr_hweit", "iso_Hi_DenoiseWeight", levelRows(Cell::Dec2, &E::hi_denoiseWeight), 2),
        table("sw_ynr_hst_scale", "iso_Hi_SoftThresholdScale", levelRows(Cell::Dec2, &E::hi_softThresholdScale), 2),
    };
    // These tables have no header; the luma_point row acts as the column scale for the levels
    // beneath it. With that row and four levels the table line ends in `5 7 0 1`.
    for (int i = 0; i < n; ++i) {
        // The seven columns leave six values after the title, so k runs from 0 to 5 and
        // hgrad_luma_point needs six elements. The cast gives the lambda the double result that
        // the row source declares.
        std::vector<Row<S>> rows = {{"luma_point", Cell::Whole, [i](const S &slice, int k) {
                                         return double(slice.entries[i].hgrad_luma_point[k]);
                                     }}};
        // hgrad_y is indexed by level first and by luma point second: row level3, column 4 prints
        // hgrad_y[2][4]. Both i and k are copied into the source because it is called after the
        // loops are over.
        for (int k = 0; k < 4; ++k)
            rows.push_back({numbered("level", k + 1), Cell::Dec2,
                            [i, k](const S &slice, int c) { return double(slice.entries[i].hgrad_y[k][c]); }});
        high.push_back({"sw_ynr_hgrad_y_iso" + iso(i), "float", 7, "", true, std::move(rows)});
    }
    write_tables(out, s, high);
    // These lines add to the one empty line that the last gradient table already leaves.
    out.empty_lines(3);
}

// ---------------------------------------------------------------- GIC

namespace {

// GIC rows read the tuning's calibration part or the first generation's block.
template <typename T> RowSource<GicConfigData> calib(T GicCalibData::*member)
{
    // The index goes into the array member named by the pointer, one element per ISO column.
    // Converting to double lets integer and floating-point members share one source type; how they
    // print is decided by the row's Cell.
    return [member](const GicConfigData &gic, int i) { return double((gic.v21.calib.*member)[i]); };
}
// The counterpart of calib for members stored in firstGeneration. The two parts have different
// types, so a pointer to a member of the wrong one does not compile.
template <typename T> RowSource<GicConfigData> firstGeneration(T GicFirstGenerationBlock::*member)
{
    return [member](const GicConfigData &gic, int i) { return double((gic.firstGeneration.*member)[i]); };
}

} // namespace

// This section has no setting or sensor mode to choose; the complete GicConfigData is the source,
// so that rows from both of its parts can stand in one table.
void write_gic_section(ConfigText &out, const GicConfigData &gic)
{
    using C = GicCalibData;
    using G = GicFirstGenerationBlock;
    // Used for the flags only, whose values are taken while the table list is built; the other
    // rows reach the same block through the source.
    const GicFirstGenerationBlock &g = gic.firstGeneration;
    // The ISO scale comes from the calibration part and heads all the ISO tables, including those
    // whose rows come from firstGeneration or from fixed arrays.
    const std::string header = iso_header_blank_after(kSimShortIsoColumns, of(gic.v21.calib.ISO));
    const auto table = [&](const char *key, const char *type, std::vector<Row<GicConfigData>> rows) {
        // Ten columns are the title and nine ISO values, the short scale, not the 13 of the other
        // sections. The data type is a parameter because int and float tables are mixed here.
        return Table<GicConfigData>{key, type, 10, header, true, std::move(rows)};
    };
    // These rows are fixed and do not depend on the tuning passed in. values keeps a reference to
    // the array, not a copy, so the array has to exist until write_tables returns. The nine
    // numbers line up with the nine ISO columns.
    static const float maxCutV[kSimShortIsoColumns] = {80, 80, 80, 80, 160, 160, 240, 240, 240};
    // Printed as row noiseCurve_0 of the noiseCurve table, one number per ISO column in header
    // order; like maxCutV it does not vary with the input.
    static const float noiseCurve0[kSimShortIsoColumns] = {0.4712f, 0.6682f, 0.9707f, 1.4513f, 1.9543f,
                                                            2.3809f, 2.8672f, 3.3716f, 3.8742f};
    // The second row of the same table. Both arrays are sized by kSimShortIsoColumns, so a change
    // to that constant has to be matched by their contents and by the literal 10 in the table
    // lambda.
    static const float noiseCurve1[kSimShortIsoColumns] = {1.2188f, 1.9900f, 3.1014f,  2.7964f,  6.0921f,
                                                            17.1859f, 38.1249f, 71.7295f, 121.3289f};
    // The three flags: a one-cell table each.
    const auto flag = [](const char *key, uint8_t value) {
        // constant stores the value itself, so nothing refers back to the argument afterwards. One
        // untitled column without a header makes the table line end in `1 1 0 0`.
        return Table<GicConfigData>{key, "int", 1, "", false, {{"", Cell::Int, constant<GicConfigData>(value)}}};
    };

    out.title("GIC");
    out.empty_lines(1);
    // One list mixes four kinds of source: the calibration part, the first-generation block, the
    // fixed arrays, and constants such as 16 and 128 that repeat in all nine columns. The noiseCut
    // table combines two of them, taking sw_diff_clip from the calibration part. The section ends
    // with the one empty line of the last flag.
    write_tables(
        out, gic,
        {
            table("sw_min_busy_thre", "int", {{"min_busy_thre", Cell::Whole, calib(&C::min_busy_thre)}}),
            table("sw_min_grad_thr", "int",
                  {{"min_grad_thr1", Cell::Whole, calib(&C::min_grad_thr1)},
                   {"min_grad_thr2", Cell::Whole, calib(&C::min_grad_thr2)}}),
            table("sw_k_grad", "int",
                  {{"k_grad1", Cell::Whole, calib(&C::k_grad1)}, {"k_grad2", Cell::Whole, calib(&C::k_grad2)}}),
            table("sw_smoothness_gb", "int",
                  {{"smoothness_gb", Cell::Whole, constant<GicConfigData>(16)},
                   {"smoothness_gb_weak", Cell::Whole, constant<GicConfigData>(128)}}),
            table("sw_gb_thre", "int", {{"gb_thre", Cell::Whole, calib(&C::gb_thre)}}),
            table("sw_maxCor", "int",
                  {{"maxCorV", Cell::Whole, calib(&C::maxCorV)}, {"maxCorVboth", Cell::Whole, calib(&C::maxCorVboth)}}),
            table("sw_maxCutV", "int", {{"maxCutV", Cell::Whole, values<GicConfigData>(maxCutV)}}),
            table("sw_dark_thre", "int",
                  {{"dark_thre", Cell::Whole, calib(&C::dark_thre)}, {"dark_threHi", Cell::Whole, calib(&C::dark_threHi)}}),
            table("sw_k_grad_dark", "int",
                  {{"k_grad1_dark", Cell::Whole, calib(&C::k_grad1_dark)},
                   {"k_grad2_dark", Cell::Whole, calib(&C::k_grad2_dark)}}),
            table("sw_min_grad_thr_dark", "int",
                  {{"min_grad_thr_dark1", Cell::Whole, calib(&C::min_grad_thr_dark1)},
                   {"min_grad_thr_dark2", Cell::Whole, calib(&C::min_grad_thr_dark2)}}),
            table("sw_GValueLimit", "int",
                  {{"GValueLimitLo", Cell::Whole, firstGeneration(&G::GValueLimitLo)},
                   {"GValueLimitHi", Cell::Whole, firstGeneration(&G::GValueLimitHi)}}),
            table("sw_textureStrength", "float",
                  {{"textureStrength", Cell::Dec2, firstGeneration(&G::textureStrength)}}),
            table("sw_Scale", "float",
                  {{"ScaleLo", Cell::Dec1, firstGeneration(&G::ScaleLo)},
                   {"ScaleHi", Cell::Dec1, firstGeneration(&G::ScaleHi)}}),
            table("noiseCurve", "float",
                  {{"noiseCurve_0", Cell::Dec4, values<GicConfigData>(noiseCurve0)},
                   {"noiseCurve_1", Cell::Dec4, values<GicConfigData>(noiseCurve1)}}),
            table("sw_globalStrength", "float", {{"globalStrength", Cell::Dec1, calib(&C::globalStrength)}}),
            table("noiseCut", "int",
                  {{"sw_noise_coea", Cell::Whole, firstGeneration(&G::noise_coea)},
                   {"sw_noise_coeb", Cell::Whole, firstGeneration(&G::noise_coeb)},
                   {"sw_diff_clip", Cell::Whole, calib(&C::diff_clip)}}),
            flag("sw_edge_en", g.edge_en),
            flag("sw_gr_ration", gic.v21.gr_ration),
            flag("sw_noise_cut_en", g.noise_cut_en),
        });
}

// ---------------------------------------------------------------- MFNR

namespace {

// One table of the MFNR section: a header of the entries' ISO values, then the
// rows of one member of every ISO entry.
struct MfnrTable
{
    // The table's key, written in quotes on the table line.
    const char *name;
    // The data type printed on the table line. It is plain text and does not steer the number
    // format, so it has to be kept in step with cell by hand.
    const char *dtype;
    // Start of the row titles; the row number is appended, so weight_limit_y becomes
    // weight_limit_y0, weight_limit_y1 and so on.
    const char *prefix;
    // The print format shared by all values of the table.
    Cell cell;
    // The length of the member array, hence the number of rows without the header. The row passed
    // to value must be below it.
    int dataRows;
    // Reads one element of the member as a double. A plain function pointer is enough because the
    // macro's lambda captures nothing, and it hides the differing array types and lengths behind
    // one signature.
    double (*value)(const MfnrIsoEntry &entry, int row);
};

// The length is deduced from the type of the member pointer, so no entry object is needed. A
// member that is not an array matches no overload and stops the build.
template <typename T, std::size_t N>
constexpr int rows_of(T (MfnrIsoEntry::*)[N])
{
    return int(N);
}

// The member name is used twice, for the row count and for the reading function, so the two cannot
// drift apart when an array changes length. Name, type, prefix and format are independent texts
// and must be checked by eye.
#define MFNR_TABLE(name, dtype, prefix, cell, member)                                                    \
    MfnrTable                                                                                            \
    {                                                                                                    \
        name, dtype, prefix, cell, rows_of(&MfnrIsoEntry::member),                                       \
            [](const MfnrIsoEntry &e, int r) { return double(e.member[r]); }                             \
    }

// The order here is the order in the output. The y gfdelta tables run to lvl3, the uv ones to
// lvl2. For noise_curve_x0 the prefix is the full key, so its first row is titled
// sw_mfnr_noise_curve_x00.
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
// The build fails when an entry is added or dropped without this number being changed as well,
// which guards against losing a table by accident.
static_assert(sizeof kMfnrTables / sizeof kMfnrTables[0] == 38, "38 MFNR tables");

#undef MFNR_TABLE

} // namespace

// Three scalars come first, then the tables of kMfnrTables in order. A further per-ISO array needs
// just a new line in that list and the new count, with no change here.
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

    // The header puts its blanks before the ISO values, while the rows below leave blankBefore
    // false and put them after. The two styles meet in these tables, so switching either one
    // changes the text of the output.
    const std::string header = iso_header_blank_before(n, [&](int i) { return e[i].iso; });
    std::vector<Table<MfnrSlice>> tables;
    // The row sources keep a reference to t, which stays valid because it names an element of the
    // namespace-scope array, not a loop copy.
    for (const MfnrTable &t : kMfnrTables) {
        std::vector<Row<MfnrSlice>> rows;
        // Row r holds element r of the member for the 13 ISO entries, one per column. r is
        // captured by value since the source runs after the loop.
        for (int r = 0; r < t.dataRows; ++r)
            rows.push_back({numbered(t.prefix, r), t.cell,
                            [&t, r](const MfnrSlice &slice, int i) { return t.value(slice.entries[i], r); }});
        // For a member of four values the table line would end in `5 14 1 1`: four rows and the
        // header, the title column and 13 values. The header is copied into each table, so it can
        // be reused on the next pass.
        tables.push_back({t.name, t.dtype, 14, header, true, std::move(rows), false, 2});
    }
    write_tables(out, s, tables);
    // The last table has already left two empty lines; these come on top of them.
    out.empty_lines(3);
}

// ---------------------------------------------------------------- SHARP

namespace {

// Rows prefix0 to prefix7 of an eight-value member of each ISO entry.
template <typename Slice, typename Entry>
std::vector<Row<Slice>> eight_rows(const char *prefix, Cell type, float (Entry::*member)[8])
{
    // The caller names the slice type, and the entry type follows from the member pointer, which
    // lets SHARP and EDGEFILTER share this function. The parameter type accepts only float arrays
    // of exactly eight values.
    std::vector<Row<Slice>> rows;
    // Titles count from 0 here, so luma_sigma0 is element 0, unlike the level rows of YNR, which
    // start at 1.
    for (int k = 0; k < 8; ++k)
        rows.push_back({numbered(prefix, k), type, entry<Slice>(member, k)});
    return rows;
}

} // namespace

void write_sharp_section(ConfigText &out, const SharpTuningRecord &record, int setting, int sensorMode)
{
    using S = SharpSlice;
    using E = SharpIsoEntry;
    // The slice supplies the per-ISO entries, but not the luma points: those are read from the
    // record itself and are the same for all settings and sensor modes.
    const S &s = record.modes[setting][sensorMode];
    // The blank follows each value, so ISO values 50 and 100 give `"ISO" "50" "100" ` with a blank
    // at the end, matching rows whose blankBefore is false.
    const std::string header = iso_header_blank_after(kSimIsoColumns, [&](int i) { return s.entries[i].iso; });
    const auto table = [&](const char *key, const char *type, std::vector<Row<S>> rows, int emptyAfter = 1) {
        return Table<S>{key, type, 14, header, true, std::move(rows), false, emptyAfter};
    };
    const auto row = [](const char *title, Cell type, float E::*member) {
        // Accepts scalar float members only, one value per ISO entry; the eight-value members go
        // through eight_rows.
        return Row<S>{title, type, entry<S>(member)};
    };

    out.title("SHARP");
    out.empty_lines(1);
    // The first table is headed by the computed ladder, 50 up to 50 x 4096 = 204800, although its
    // values come from the entries like the others. The luma point source refers to the array
    // inside record, so record must outlive the call. The last table leaves three empty lines and
    // closes the section.
    write_tables(
        out, s,
        {
            {"sw_sharp_lhRatio", "float", 14, ladder_header(), true,
             {row("lratio", Cell::Dec2, &E::lratio), row("hratio", Cell::Dec2, &E::hratio)}},
            table("sw_sharp_sharp_ratio", "float",
                  {row("mf_sharp_ratio", Cell::Dec1, &E::mf_sharp_ratio),
                   row("hf_sharp_ratio", Cell::Dec1, &E::hf_sharp_ratio)}),
            {"sw_sharp_luma_point", "int", 8, luma_point_header(), false,
             {{"", Cell::Whole, values<S>(record.luma_point)}}},
            table("sw_sharp_luma_sigma", "float", eight_rows<S>("luma_sigma", Cell::Dec1, &E::luma_sigma), 2),
            table("sw_sharp_pbf_strength", "float",
                  {row("pbf_gain", Cell::Dec1, &E::pbf_gain), row("pbf_ratio", Cell::Dec1, &E::pbf_ratio)}),
            table("sw_sharp_pbf_add", "float", {row("pbf_add", Cell::Dec1, &E::pbf_add)}),
            table("sw_sharp_mf_clip_pos", "int", eight_rows<S>("mf_clip_pos", Cell::Whole, &E::mf_clip_pos), 2),
            table("sw_sharp_mf_clip_neg", "float", eight_rows<S>("mf_clip_neg", Cell::Dec2, &E::mf_clip_neg), 2),
            table("sw_sharp_hf_clip", "int", eight_rows<S>("hf_clip", Cell::Whole, &E::hf_clip), 2),
            table("sw_sharp_bf_strength", "float",
                  {row("mbf_gain", Cell::Dec2, &E::mbf_gain), row("hbf_gain", Cell::Dec2, &E::hbf_gain),
                   row("hbf_ratio", Cell::Dec2, &E::hbf_ratio)}),
            table("sw_sharp_mbf_add", "float", {row("mbf_add", Cell::Dec1, &E::mbf_add)}),
            table("sw_sharp_hbf_add", "float", {row("hbf_add", Cell::Dec1, &E::hbf_add)}),
            table("sw_sharp_local_sharp_strength", "float",
                  {row("local_sharp_strength", Cell::Whole, &E::local_sharp_strength)}, 3),
        });
}

// ---------------------------------------------------------------- EDGEFILTER

void write_edgefilter_section(ConfigText &out, const EdgefilterTuningRecord &record, int setting, int sensorMode)
{
    using S = EdgefilterSlice;
    using E = EdgefilterIsoEntry;
    const S &s = record.modes[setting][sensorMode];
    // Heads the tables made by the lambda below. The first table of the section uses the ladder
    // header instead, whatever ISO values the entries hold.
    const std::string header = iso_header_blank_after(kSimIsoColumns, [&](int i) { return s.entries[i].iso; });
    const auto table = [&](const char *key, const char *type, std::vector<Row<S>> rows, int emptyAfter = 1) {
        return Table<S>{key, type, 14, header, true, std::move(rows), false, emptyAfter};
    };

    // Unlike the other sections here, no empty line is requested between the title and the first
    // table.
    out.title("EDGEFILTER");
    // A named vector is used because two more groups of tables are appended before the single
    // write. The luma points again come from the record, not from the slice, and fill an untitled
    // table of eight values.
    std::vector<Table<S>> tables = {
        {"sw_edgefilter_edge_thed", "int", 14, ladder_header(), true,
         {{"edge_thed", Cell::Whole, entry<S>(&E::edge_thed)}}},
        table("sw_edgefilter_src_wgt", "float", {{"src_wgt", Cell::Dec2, entry<S>(&E::src_wgt)}}),
        table("sw_edgefilter_alpha_adp_en", "int", {{"alpha_adp_en", Cell::Int, entry<S>(&E::alpha_adp_en)}}),
        table("sw_edgefilter_denoise_strength", "float",
              {{"local_alpha", Cell::Dec2, entry<S>(&E::local_alpha)},
               {"global_alpha", Cell::Dec2, entry<S>(&E::global_alpha)}}),
        {"sw_edgefilter_luma_point", "int", 8, luma_point_header(), false,
         {{"", Cell::Whole, values<S>(record.luma_point)}}},
        table("sw_edgefilter_noise_clip", "int", eight_rows<S>("noise_clip", Cell::Whole, &E::noise_clip), 2),
        table("sw_edgefilter_dog_clip_pos", "int", eight_rows<S>("dog_clip_pos", Cell::Whole, &E::dog_clip_pos), 2),
        table("sw_edgefilter_dog_clip_neg", "int", eight_rows<S>("dog_clip_neg", Cell::Whole, &E::dog_clip_neg), 2),
        table("sw_edgefilter_dog_alpha", "float", eight_rows<S>("dog_alpha", Cell::Dec2, &E::dog_alpha), 2),
    };
    // Per ISO entry: its direction filter, then (after all of them) its DoG kernel.
    const char *coefficientHeader = "\"row\" \"col0\" \"col1\" \"col2\" \"col3\" \"col4\"";
    // The ISO value becomes part of the table name, so an ISO of 50 gives
    // sw_edgefilter_direct_filter_coeff_ISO50. The entries need distinct ISO values for the names
    // to be distinct.
    for (int i = 0; i < kSimIsoColumns; ++i) {
        // Column j is coefficient j, not an ISO step: six columns less the row title leave j from
        // 0 to 4. The index i is copied, as the function is called after the loop.
        const auto coefficient = [i](const S &slice, int j) { return double(slice.entries[i].direct_filter_coeff[j]); };
        tables.push_back({"sw_edgefilter_direct_filter_coeff_ISO" + whole_number(s.entries[i].iso), "float", 6,
                          coefficientHeader, true, {{"0", Cell::Dec2, coefficient}}});
    }
    // A second loop over the same entries keeps the kernels behind all the direction filters;
    // merging the two loops would interleave them and change the order of the output.
    for (int i = 0; i < kSimIsoColumns; ++i) {
        // The five rows are titled 0 to 4 and row r prints dog_kernel[r][0] to dog_kernel[r][4].
        // With the header the table line ends in `6 6 1 1`.
        std::vector<Row<S>> rows;
        for (int r = 0; r < 5; ++r)
            rows.push_back({std::to_string(r), Cell::Dec4,
                            [i, r](const S &slice, int j) { return double(slice.entries[i].dog_kernel[r][j]); }});
        tables.push_back({"sw_edgefilter_dog_kernel_ISO" + whole_number(s.entries[i].iso), "float", 6,
                          coefficientHeader, true, std::move(rows), false, 2});
    }
    // All the tables go out here in one pass. The sources read s only now, while the names and
    // headers were already fixed when the tables were built.
    write_tables(out, s, tables);
    // Added to the two empty lines that the last kernel table leaves.
    out.empty_lines(2);
}

} // namespace simconfig
