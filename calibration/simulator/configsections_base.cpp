// The sections PipeLine, BLC, DPCC, LSC and 3A.
#include "configsections.h"

namespace simconfig {

namespace {

// Any nonzero flag counts as on.
const char *onOff(uint8_t flag, const char *on, const char *off) { return flag ? on : off; }

} // namespace

void write_pipeline_section(ConfigText &out, const PipelineRow *rows)
{
    out.title("PipeLine");
    out.empty_lines(1);
    // The 27 rows are stated by hand while the loop writes kPipelineRows of them, so the two must
    // be changed together. The 5 columns are the five cells joined below.
    out.line("table \"pipeline\" \"string\" 27 5 0 0");
    out.line("module pipeline_en version dbgpng dbgyuv ");
    for (int i = 0; i < kPipelineRows; ++i) {
        const PipelineRow &row = rows[i];
        out.line(out.token(row.module, sizeof row.module, "pipeline module") + ' ' +
                 onOff(row.enable, "enable", "disable") + ' ' +
                 out.token(row.version, sizeof row.version, "pipeline version") + ' ' +
                 onOff(row.dbgpng, "open", "close") + ' ' + onOff(row.dbgyuv, "open", "close"));
    }
    out.empty_lines(3);
}

void write_blc_section(ConfigText &out, const float blackLevel[4])
{
    out.title("BLC");
    out.empty_lines(1);
    // Four rows of two columns: the name and its level.
    out.line("table \"black_level\" \"int\" 4 2 0 1");
    const char *names[4] = {"R_BLACK_LEVEL", "GR_BLACK_LEVEL", "GB_BLACK_LEVEL", "B_BLACK_LEVEL"};
    for (int c = 0; c < 4; ++c)
        out.line(std::string(names[c]) + ' ' + whole_number(blackLevel[c]));
    out.empty_lines(4);
}

void write_dpcc_section(ConfigText &out, const float iso[kCalibIsoCount])
{
    out.title("DPCC");
    out.empty_lines(1);
    // The 14 columns are the title cell and 13 values. The ISO header follows the record, but the
    // mode row is fixed text, so a change of kCalibIsoCount needs both literals changed as well.
    out.line("table \"sw_dpcc_mode\" \"string\" 2 14 1 1");
    std::string header = "\"ISO\"";
    for (int i = 0; i < kCalibIsoCount; ++i)
        header += " \"" + whole_number(iso[i]) + '"';
    out.line(header);
    out.line("mode_vx_0_img_1 1 1 1 1 1 1 1 1 1 1 1 1 1");
    out.empty_lines(4);
}

// Fixed: the simulator looks for these tables beside its page and skips them when absent.
void write_lsc_section(ConfigText &out)
{
    out.title("LSC");
    out.empty_lines(1);
    out.line("table \"LSC_param_path\" \"string\" 1 2 0 0");
    // The doubled backslash puts a single one into the file.
    out.line("LSC lsc_param_table\\ref_lsc_gain.dat");
    out.empty_lines(1);
    out.line("table \"LSC2_param_path\" \"string\" 1 2 0 0");
    out.line("LSC2 lsc2_param_table\\ref_lsc2_gain.dat");
    out.empty_lines(3);
}

// Unlike the LSC paths this one has a forward slash, and the section closes with one empty line
// where the others here use three or four.
void write_3a_section(ConfigText &out)
{
    out.title("3A");
    out.empty_lines(1);
    out.line("table \"3a_param_path\" \"string\" 1 2 0 0");
    out.line("3A 3a_param_table/stat3a_awb_params.dat");
    out.empty_lines(1);
}

} // namespace simconfig
