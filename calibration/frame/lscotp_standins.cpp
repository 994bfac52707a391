/*
 * Applies lens-shading gains to a 16-bit RAW mosaic and answers the OTP calls of CalibrationTool
 * without any OTP data. The gain step checks its whole input first, then walks the sectors with
 * running offsets and interpolates a gain for each pixel. Both the table conversion and the
 * parameter load return false; the load also zeroes the shared otpParam and otpLscTables, so a
 * caller finds empty values there, not those of an earlier load.
 */
#include "lscotp_standins.h"

#include "calibmath.h"
#include "calibrationtool.h"
#include "ui_calibrationtool.h"

#include <algorithm>
#include <cstring>

bool apply_lsc_tables_to_raw(const cv::Mat &src, cv::Mat &dst, const LscGainTables &tables, const int sectorX[16],
                             const int sectorY[16], int width, int height, int bayer, int /*bits*/)
{
    int sumX = 0, sumY = 0;
    for (int i = 0; i < 16; ++i) {
        // Checked per sector, because a negative size could be balanced by larger ones and still
        // give the right sums below.
        if (sectorX[i] <= 0 || sectorY[i] <= 0)
            return false;
        sumX += sectorX[i];
        sumY += sectorY[i];
    }
    if (sumX != width || sumY != height || width <= 0 || height <= 0)
        return false;
    for (int c = 0; c < 4; ++c)
        if (tables[c].rows != 17 || tables[c].cols != 17 || tables[c].type() != CV_16UC1)
            return false;
    if (src.type() != CV_16UC1 || !src.isContinuous() || src.rows != height || src.cols != width)
        return false;

    // With shared pixels the work is done in place, which holds because a pixel depends only on
    // its own old value; otherwise the clone keeps src unchanged.
    cv::Mat out = src.data == dst.data ? dst : src.clone();
    int y0 = 0;
    for (int sy = 0; sy < 16; ++sy) {
        int x0 = 0;
        for (int sx = 0; sx < 16; ++sx) {
            for (int y = y0; y < y0 + sectorY[sy]; ++y) {
                const float fy = float(y - y0) / float(sectorY[sy]);
                uint16_t *row = out.ptr<uint16_t>(y);
                for (int x = x0; x < x0 + sectorX[sx]; ++x) {
                    const float fx = float(x - x0) / float(sectorX[sx]);
                    const cv::Mat &t = tables[bayer_channel_of(bayer, y, x)];
                    const float g00 = t.at<uint16_t>(sy, sx), g01 = t.at<uint16_t>(sy, sx + 1);
                    const float g10 = t.at<uint16_t>(sy + 1, sx), g11 = t.at<uint16_t>(sy + 1, sx + 1);
                    // The first pixel of a sector has fx = fy = 0 and takes g00 exactly; in a
                    // sector 100 wide the last fx is 0.99, and the next node is reached by the
                    // next sector's first pixel.
                    const float gain = (g00 * (1 - fx) + g01 * fx) * (1 - fy) + (g10 * (1 - fx) + g11 * fx) * fy;
                    // Clamped before the cast, as an out-of-range float has no defined uint16_t
                    // value: with gain 2048, 1000 becomes 2000 and 40000 becomes 65535.
                    row[x] = uint16_t(std::min(65535.0f, float(row[x]) * gain / 1024.0f));
                }
            }
            x0 += sectorX[sx];
        }
        y0 += sectorY[sy];
    }
    dst = out;
    return true;
}

bool convert_otp_lsc_tables(LscGainTables &, OtpParam, int) { return false; }

void CalibrationTool::set_lsc_otp_checked(bool on)
{
    ui->checkOTPCalibrate->setChecked(on);
    ui->btnOTPSetting->setEnabled(on);
}

bool CalibrationTool::load_otp_param(const QString &path, const QString &tag)
{
    std::memset(&otpParam, 0, sizeof otpParam);
    for (int c = 0; c < 4; ++c)
        otpLscTables[c] = cv::Mat::zeros(17, 17, CV_16UC1);
    // The OTP file reader comes with the LSC page.
    Q_UNUSED(path);
    send_debug_info(QStringLiteral("->INFO(%1): OTP Param loaded failed.").arg(tag));
    return false;
}
