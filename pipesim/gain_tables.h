#pragma once
// Gain-table files that carry GAIN maps from one run to a later one: the plain
// table (map 0 of every frame, written with CONV422 in the flow) and the MFNR
// table (MFNR's maps 1 and 2). Both begin with a 10-byte header ("gain", the
// block size, 16 bits a value, 12 fraction bits, 0x13 0xF3); records follow it,
// as unsigned 16-bit little-endian values with 12 fraction bits.

#include <cstdint>

#include "pipesim/isp_image.h"

namespace pipesim {

constexpr int kGainTableHeaderBytes = 10;

// Per input, when the first frame set is prepared: map sizes, ring, buffers,
// the table to read (without CONV422) and the tables to write. The previous
// input's state must have been released (gain_release).
void open_gain_tables(IspImage& image);

// One record into the maps; false when no complete record could be read.
bool read_gain_table_record(ImageHeaderCommon& h);

// Appends the finalized gain_cur (CONV422 in the flow, plain table open).
void write_gain_table(ImageHeaderCommon& h);

// Appends MFNR's maps 1 and 2 when `enabled` and the MFNR table is open.
void mfnr_write_gain_tables(ImageHeaderCommon& h, int enabled);

// Frees the maps and planes and closes the files (end of input).
void gain_release(ImageHeaderCommon& h);

// 16-bit value of a gain with 12 fraction bits (65535 at 16.0 and above).
uint16_t gain_to_table_value(double gain);

// File names: "<folder>/gain_table/<stem>.gain_table.yuv" and "..._mfnr.yuv",
// stem = the input file name up to its first '.'.
void gain_table_paths(const RunInfo& info, bool forWriting, char* plain, char* mfnr, size_t size);

}  // namespace pipesim
