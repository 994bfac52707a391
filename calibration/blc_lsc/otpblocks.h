#pragma once
// The table blocks of an OTP parameter file: a line containing "lsc_r_table", "lsc_b_table",
// "lsc_gr_table" or "lsc_gb_table" opens a block whose next 17 lines are the table's rows. Qt-free;
// the ini groups of the same file are read by the caller.

#include "framerecords.h"

#include <cstddef>

// Scans the file's bytes line by line; each complete block replaces the record's table of its
// channel (a later block of a channel wins). In a row, numbers are separated by blanks and tabs
// (however many); a row of fewer than 17 numbers fills with 0, numbers beyond 17 are ignored, a
// text that is no base-10 integer reads 0, and each number keeps its low 16 bits. Lines past the
// end of the data read as empty rows.
void parse_otp_table_blocks(const char *data, size_t size, OtpParam &record);
