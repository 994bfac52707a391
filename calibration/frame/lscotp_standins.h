#pragma once
// Lens-shading and OTP operations the AWB page calls, in their smallest working form until the
// LSC page brings its own (these two files then go). GUI-thread free, no Qt.

#include "framerecords.h"

#include <opencv2/core.hpp>

// dst = src times the tables' gains (1024 = 1.0), bilinear between the 17 x 17 nodes over the
// 16 x 16 sectors, clamped at 65535. False, dst untouched, unless the sector sizes are above 0
// and sum to width and height, the tables are 17 x 17 16-bit and src is a continuous
// height x width 16-bit mosaic. src and dst may be the same matrix.
bool apply_lsc_tables_to_raw(const cv::Mat &src, cv::Mat &dst, const LscGainTables &tables, const int sectorX[16],
                             const int sectorY[16], int width, int height, int bayer, int bits);

// The OTP's full-frame tables on the RAW window of its geometry. Not available yet: false, out
// untouched.
bool convert_otp_lsc_tables(LscGainTables &out, OtpParam otp, int bayer);
