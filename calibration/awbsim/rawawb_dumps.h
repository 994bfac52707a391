#pragma once
// The text files of the two raw AWB statistics models: the register dump (one table of lines
// per model), the first version's parameter summary and V32's measurement dump. The texts are
// built in memory; the model entries write them under "./tmp" of the working folder in binary
// mode (line feeds only), skipping a file that cannot be created: they are debug files, not
// user saves.

#include "calibration/awbsim/rawawb_v32_model.h"

#include <string>
#include <vector>

// "g_awb_para." name, `before` blanks, "=", `after` blanks, value, ";", tail, line feed.
struct RawAwbDumpLine
{
    std::string name;
    int before;
    int after;
    std::string tail;
    int64_t value;
};

std::vector<RawAwbDumpLine> rawawb_config_lines(const RawAwbRegs &regs);
std::vector<RawAwbDumpLine> rawawb_v32_config_lines(const RawAwbRegsV32 &regs);
std::string rawawb_format_dump_lines(const std::vector<RawAwbDumpLine> &lines);

std::string rawawb_config_text(const RawAwbRegs &regs);
std::string rawawb_summary_text(const RawAwbRegs &regs);
std::string rawawb_v32_config_text(const RawAwbRegsV32 &regs);
std::string rawawb_v32_measure_text(const RawAwbResultsV32 &results, const AwbCalibDataV32 &record);

// Writes the whole text with fopen(path, mode); false (nothing said) when it cannot be opened.
bool rawawb_write_text(const char *path, const char *mode, const std::string &text);
