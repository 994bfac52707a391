#pragma once
// The OTP parameter file of a camera module: the ini groups VXAWBOTPParam and VXLSCOTPParam (read
// through QSettings), then the four table blocks (parse_otp_table_blocks). The window's
// read_otp_param_file, the trial and the fuzz target call this reader. Any thread.

#include "framerecords.h"

#include <QString>

enum class OtpFileResult
{
    Read,        // record filled, loaded flag set
    SizeRefused, // the file is empty, missing, or 65535 bytes or more; the ini values stay
    OpenFailed,  // the file could not be opened for the blocks; the ini values stay
};

// Changes only the fields it reads and the loaded flag; never clears the record. A key that is
// missing or empty leaves its field; a value that is no base-10 integer reads 0; the LSC flag keeps
// 32 bits, every other field its low 16 bits.
OtpFileResult read_otp_param_plain(const QString &path, OtpParam &record);

// Files of at most this many bytes are read.
constexpr qint64 kOtpFileMaxBytes = 65534;
