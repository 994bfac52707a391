#pragma once
// Synthetic inputs of the calibration pages' tests, built from their forward models with fixed
// seeds: flat fields with a known radial falloff per channel, dark frames with known black levels,
// capture file names, RAW files (plain 16-bit or a VXRAW container) and OTP parameter files.
// Shared by the BLC/LSC, CCM and AWB tests.

#include <opencv2/core.hpp>

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace calibgen {

// ---------------------------------------------------------------- mosaics

// A flat, evenly lit field through a lens with radial falloff: at pixel (x, y) of channel c the
// sample is level x falloff_at(c, x, y) + black[c] + noise, rounded and held to the bit depth.
struct FlatField
{
    int width = 64;
    int height = 48;
    int bits = 10;
    int bayer = 3; // 0 BGGR, 1 GBRG, 2 GRBG, 3 RGGB
    double level = 600.0;                        // native units at the centre, before the falloff
    std::array<double, 4> falloff = {0.30, 0.24, 0.25, 0.36}; // R, Gr, Gb, B strength
    std::array<int, 4> black = {64, 64, 64, 64}; // native units
    double noise = 0.0;                          // sigma, native units
    uint32_t seed = 1;
};

// 1 - strength x r^2 with r the distance from the image centre over the half diagonal.
double falloff_at(const FlatField &spec, int channel, double x, double y);
// Native samples (value in the low bits), row-major.
std::vector<uint16_t> flat_field(const FlatField &spec);

// A dark capture: black level per channel plus Gaussian noise.
struct DarkFrame
{
    int width = 32;
    int height = 16;
    int bits = 12;
    int bayer = 3;
    std::array<double, 4> level = {64.0, 64.0, 64.0, 64.0}; // native units
    double noise = 0.0;
    uint32_t seed = 1;
};
std::vector<uint16_t> dark_frame(const DarkFrame &spec);

// Samples moved to the top of 16 bits (what read_raw_file delivers), as a height x width matrix.
cv::Mat aligned_mosaic(const std::vector<uint16_t> &samples, int width, int height, int bits);
// The native samples of an aligned mosaic.
std::vector<uint16_t> native_samples(const cv::Mat &aligned, int bits);

// Channel (0 R, 1 Gr, 2 Gb, 3 B) of pixel (y, x), written out independently of the code under test
// (bayer_fixture_channel with the order checked).
int channel_at(int bayer, int y, int x);

// ---------------------------------------------------------------- files

// A capture name: vxisp_sim_<light>_<w>_<h>_<bits>b_<gain>x_10ms_1_lowL_single<extension>.
std::string capture_name(const std::string &light, int width, int height, int bits, const std::string &gain,
                         const std::string &extension = ".raw");
// A plain 16-bit RAW (little-endian words, native values).
bool write_plain_raw(const std::string &path, const std::vector<uint16_t> &samples);
// A VXRAW container whose normal frame holds the samples (packed at the bit depth).
bool write_container(const std::string &path, const std::vector<uint16_t> &samples, int width, int height, int bits,
                     int bayer);
std::vector<uint16_t> read_plain_raw(const std::string &path);

// ---------------------------------------------------------------- OTP parameter files

// One table block: a header line, then rows of number texts.
struct OtpBlock
{
    std::string header;                          // e.g. "lsc_r_table:"
    std::vector<std::vector<std::string>> rows;  // tokens per row (17 x 17 for a whole table)
};

// The file: the two groups (keys in order; a pair with an empty value writes "key="), then the
// blocks, each row's tokens joined by `separator`; the whole file padded to `padTo` bytes with a
// comment line when it is shorter.
struct OtpFileSpec
{
    std::vector<std::pair<std::string, std::string>> awbKeys;
    std::vector<std::pair<std::string, std::string>> lscKeys;
    std::vector<OtpBlock> blocks;
    std::string separator = " ";
    std::string preamble; // text before the first group
    bool blocksFirst = false;
    size_t padTo = 0;
};

// 289 values of a seeded table, three- and four-digit numbers mixed (about 900 to 3500).
std::vector<uint16_t> otp_table(uint32_t seed);
// A block of a whole table.
OtpBlock otp_block(const std::string &header, const std::vector<uint16_t> &values);
// The usual file: all keys (AWB 512, 480, 1024 and golden 500, 470, 1020; LSC flag 1, the frame,
// table size 17) and the blocks r, b, gr, gb of otp_table(seed + 0 .. 3).
OtpFileSpec standard_otp_file(int width, int height, uint32_t seed = 7);
std::string otp_file_text(const OtpFileSpec &spec);
bool write_text(const std::string &path, const std::string &text);

} // namespace calibgen
