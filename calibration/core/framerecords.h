#pragma once
// Records the calibration pages share beside the IQ calibration records: the LSC gain tables of
// one light source and the camera module's OTP data. No Qt: the BLC/LSC numerics include this
// header alone.

#include <opencv2/core.hpp>

#include <cstdint>
#include <type_traits>

// Four 17 x 17 single-channel matrices of unsigned 16-bit gains (1024 = 1.0) in channel order
// R, Gr, Gb, B; row r is the r-th node from the top. A default record holds four empty matrices.
// Copies share the matrices' data (cv::Mat headers): a holder that needs its own data clones them.
struct LscGainTables
{
    cv::Mat R;
    cv::Mat Gr;
    cv::Mat Gb;
    cv::Mat B;

    // Channel 0 R, 1 Gr, 2 Gb, 3 B (the numbering of bayer_channel_of).
    cv::Mat &operator[](int channel) { return channel == 0 ? R : channel == 1 ? Gr : channel == 2 ? Gb : B; }
    const cv::Mat &operator[](int channel) const
    {
        return channel == 0 ? R : channel == 1 ? Gr : channel == 2 ? Gb : B;
    }
};

constexpr int kLscTableNodes = 17 * 17;

#pragma pack(push, 1)

// Where the RAW images lie within the sensor's full frame. Byte-packed, the tail of OtpParam.
struct OtpSensorGeometry
{
    uint8_t centerCut;   // 1: the RAW window is centred in the (binned) full frame
    uint8_t binning;     // 1: the RAW images are a 2 x 2 binned full frame
    uint16_t fullWidth;
    uint16_t fullHeight;
    uint16_t imageWidth;  // the RAW window (the RAW options' size)
    uint16_t imageHeight;
    uint16_t cropLeft;
    uint16_t cropTop;
    uint16_t maxCropLeft;
    uint16_t maxCropTop;
};

// The OTP parameter file of a camera module. Byte-packed (no gaps), copied and cleared as one
// block; one per calibration window, shared by the LSC, AWB and CCM pages. The tables stand in
// the file's order r, b, gr, gb, each 17 rows of 17, row-major.
struct OtpParam
{
    int32_t lscFlag;
    uint16_t awbRValue;
    uint16_t awbBValue;
    uint16_t awbGrValue;
    uint16_t goldenRValue;
    uint16_t goldenBValue;
    uint16_t goldenGrValue;
    uint16_t lscWidth; // the full frame on which the tables were measured
    uint16_t lscHeight;
    uint16_t lscTableSize; // kept, not interpreted
    uint16_t lscR[kLscTableNodes];
    uint16_t lscB[kLscTableNodes];
    uint16_t lscGr[kLscTableNodes];
    uint16_t lscGb[kLscTableNodes];
    uint8_t loaded; // 1 after a successful read
    OtpSensorGeometry geometry;
};

#pragma pack(pop)

static_assert(sizeof(OtpSensorGeometry) == 2 + 8 * 2, "OtpSensorGeometry is byte-packed");
static_assert(sizeof(OtpParam) == 4 + 9 * 2 + 4 * kLscTableNodes * 2 + 1 + sizeof(OtpSensorGeometry),
              "OtpParam is byte-packed");
static_assert(std::is_standard_layout<OtpParam>::value && std::is_trivially_copyable<OtpParam>::value,
              "OtpParam is copied and cleared as bytes");
