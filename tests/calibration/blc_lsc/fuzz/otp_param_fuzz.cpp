// The OTP parameter file on any bytes: the ini keys and table blocks, then the geometry of a
// 1920 x 1080 RAW in the file's frame and the table conversion onto that window (which refuses
// windows outside the frame).
#include "../../../fuzz/qt_fuzz_env.h"

#include "lscapply.h"
#include "otpblocks.h"
#include "otpfile.h"

#include <cstring>
#include <string>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzutil::startQtFuzzEnvironment();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string path = fuzzutil::scratchPath("otp.ini");
    if (!fuzzutil::writeScratch(path, data, size))
        return 0;
    OtpParam record;
    std::memset(&record, 0, sizeof record);
    const OtpFileResult result = read_otp_param_plain(QString::fromStdString(path), record);
    if (record.loaded != (result == OtpFileResult::Read ? 1 : 0))
        std::abort();
    // The block scan alone also on inputs the size check refuses.
    OtpParam blocks;
    std::memset(&blocks, 0, sizeof blocks);
    parse_otp_table_blocks(reinterpret_cast<const char *>(data), size, blocks);

    record.geometry = otp_centred_geometry(record.lscWidth, record.lscHeight, 1920, 1080);
    record.geometry.binning = uint8_t(size % 2);
    LscGainTables tables;
    for (int c = 0; c < 4; ++c)
        tables[c] = cv::Mat::zeros(17, 17, CV_16UC1);
    convert_otp_lsc_tables(tables, record, int(size % 5));
    return 0;
}
