/*
 * Builds repeatable calibration inputs in memory and writes them to files. The two picture
 * generators compute a value per pixel as a double, add noise from a seeded generator and pass it
 * through held, which gives a native sample with its value in the low bits. Those samples go to
 * the plain or container writer, or to aligned_mosaic, which native_samples undoes. OTP files take
 * a separate path: seeded tables become text blocks, a spec collects them with the keys, and
 * otp_file_text joins everything into one string for write_text.
 */
#include "calibgen.h"

#include "bayerfixtures.h"
#include "rawfixtures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

namespace calibgen {

namespace {

// Rounds first and clamps second, so the result fits the bit depth: with 10 bits, 1100.4 becomes
// 1023 and -3.0 becomes 0.
uint16_t held(double v, int bits)
{
    const double top = double((1 << bits) - 1);
    return uint16_t(std::clamp(std::round(v), 0.0, top));
}

} // namespace

int channel_at(int bayer, int y, int x)
{
    // An order outside 0 to 3 gives channel 0 for every pixel and is not passed on to the fixture.
    if (bayer < 0 || bayer > 3)
        return 0;
    return bayer_fixture_channel(bayer, y, x);
}

double falloff_at(const FlatField &spec, int channel, double x, double y)
{
    const double cx = (spec.width - 1) / 2.0;
    const double cy = (spec.height - 1) / 2.0;
    // The centre lies between pixels for even sizes, so a corner pixel is exactly one half
    // diagonal away. In a 64 x 48 field (0, 0) gives r2 = 1, and a strength of 0.30 leaves 0.70.
    const double half = std::sqrt(cx * cx + cy * cy);
    const double r2 = ((x - cx) * (x - cx) + (y - cy) * (y - cy)) / (half * half);
    return 1.0 - spec.falloff[size_t(channel)] * r2;
}

std::vector<uint16_t> flat_field(const FlatField &spec)
{
    std::mt19937 rng(spec.seed);
    // The distribution needs a positive sigma, so 1.0 fills in when noise is off; nothing is drawn
    // from it then.
    std::normal_distribution<double> noise(0.0, spec.noise > 0 ? spec.noise : 1.0);
    std::vector<uint16_t> samples(size_t(spec.width) * size_t(spec.height));
    for (int y = 0; y < spec.height; ++y) {
        for (int x = 0; x < spec.width; ++x) {
            const int c = channel_at(spec.bayer, y, x);
            // Black is added after the falloff, so it is not shaded: with the defaults a red
            // corner value is 600 x 0.70 + 64 = 484.
            double v = spec.level * falloff_at(spec, c, x, y) + spec.black[size_t(c)];
            if (spec.noise > 0)
                v += noise(rng);
            samples[size_t(y) * size_t(spec.width) + size_t(x)] = held(v, spec.bits);
        }
    }
    return samples;
}

std::vector<uint16_t> dark_frame(const DarkFrame &spec)
{
    std::mt19937 rng(spec.seed);
    // As in flat_field, the 1.0 just keeps the distribution valid when no noise is asked for.
    std::normal_distribution<double> noise(0.0, spec.noise > 0 ? spec.noise : 1.0);
    std::vector<uint16_t> samples(size_t(spec.width) * size_t(spec.height));
    for (int y = 0; y < spec.height; ++y) {
        for (int x = 0; x < spec.width; ++x) {
            double v = spec.level[size_t(channel_at(spec.bayer, y, x))];
            if (spec.noise > 0)
                v += noise(rng);
            samples[size_t(y) * size_t(spec.width) + size_t(x)] = held(v, spec.bits);
        }
    }
    return samples;
}

cv::Mat aligned_mosaic(const std::vector<uint16_t> &samples, int width, int height, int bits)
{
    cv::Mat m(height, width, CV_16UC1);
    // The shift fills the 16-bit range from the top: at 10 bits, 1023 becomes 1023 << 6 = 65472.
    // Samples must hold at least width x height values.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            m.at<uint16_t>(y, x) = uint16_t(samples[size_t(y) * size_t(width) + size_t(x)] << (16 - bits));
    return m;
}

std::vector<uint16_t> native_samples(const cv::Mat &aligned, int bits)
{
    std::vector<uint16_t> out;
    out.reserve(aligned.total());
    for (int y = 0; y < aligned.rows; ++y)
        for (int x = 0; x < aligned.cols; ++x)
            out.push_back(uint16_t(aligned.at<uint16_t>(y, x) >> (16 - bits)));
    return out;
}

std::string capture_name(const std::string &light, int width, int height, int bits, const std::string &gain,
                         const std::string &extension)
{
    return "vxisp_sim_" + light + "_" + std::to_string(width) + "_" + std::to_string(height) + "_" +
           std::to_string(bits) + "b_" + gain + "x_10ms_1_lowL_single" + extension;
}

bool write_plain_raw(const std::string &path, const std::vector<uint16_t> &samples)
{
    // The matrix is a one-row view of the vector, without a copy. Its constructor takes a
    // non-const pointer, hence the cast.
    cv::Mat row(1, int(samples.size()), CV_16UC1, const_cast<uint16_t *>(samples.data()));
    return write_plain_raw16(path, row);
}

bool write_container(const std::string &path, const std::vector<uint16_t> &samples, int width, int height, int bits,
                     int bayer)
{
    // One format record drives both the format block and the packing of the frame, so the two
    // cannot disagree on size, depth or order.
    const RawFormatBlock r = fixtures::rawFormat(width, height, bits, 1, 0, bayer);
    fixtures::ContainerBuilder c;
    c.begin().block(0xFF01, fixtures::encode(r));
    c.block(fixtures::frameTags(1).at(0), fixtures::frameBytes(r, samples));
    return fixtures::writeFile(path, c.end().bytes());
}

std::vector<uint16_t> read_plain_raw(const std::string &path)
{
    const fixtures::Bytes bytes = fixtures::readFile(path);
    std::vector<uint16_t> samples(bytes.size() / 2);
    // The low byte comes first: 0x34, 0x12 reads as 0x1234. An odd last byte is dropped by the
    // division above.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = uint16_t(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return samples;
}

std::vector<uint16_t> otp_table(uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<uint16_t> values(289);
    for (uint16_t &v : values)
        v = uint16_t(900 + rng() % 2600);
    return values;
}

OtpBlock otp_block(const std::string &header, const std::vector<uint16_t> &values)
{
    OtpBlock block;
    block.header = header;
    for (int r = 0; r < 17; ++r) {
        std::vector<std::string> row;
        // Values are laid out row by row, so row 1 starts at value 17. The vector must hold at
        // least 289 entries.
        for (int c = 0; c < 17; ++c)
            row.push_back(std::to_string(values[size_t(r * 17 + c)]));
        block.rows.push_back(row);
    }
    return block;
}

OtpFileSpec standard_otp_file(int width, int height, uint32_t seed)
{
    OtpFileSpec spec;
    spec.awbKeys = {{"r_value", "512"},        {"b_value", "480"},        {"gr_value", "1024"},
                    {"golden_r_value", "500"}, {"golden_b_value", "470"}, {"golden_gr_value", "1020"}};
    spec.lscKeys = {{"flag", "1"}, {"width", std::to_string(width)}, {"height", std::to_string(height)},
                    {"tablesize", "17"}};
    const char *headers[4] = {"lsc_r_table:", "lsc_b_table:", "lsc_gr_table:", "lsc_gb_table:"};
    // Each block gets its own seed, so with seed 7 the tables use 7, 8, 9 and 10 and a swapped
    // pair of channels can be noticed.
    for (uint32_t k = 0; k < 4; ++k)
        spec.blocks.push_back(otp_block(headers[k], otp_table(seed + k)));
    return spec;
}

std::string otp_file_text(const OtpFileSpec &spec)
{
    std::ostringstream groups;
    groups << "[VXAWBOTPParam]\n";
    for (const auto &kv : spec.awbKeys)
        groups << kv.first << "=" << kv.second << "\n";
    groups << "\n[VXLSCOTPParam]\n";
    for (const auto &kv : spec.lscKeys)
        groups << kv.first << "=" << kv.second << "\n";
    std::ostringstream blocks;
    for (const OtpBlock &b : spec.blocks) {
        blocks << "\n" << b.header << "\n";
        for (const auto &row : b.rows) {
            for (size_t i = 0; i < row.size(); ++i)
                blocks << (i ? spec.separator : "") << row[i];
            blocks << "\n";
        }
    }
    // Each block begins with its own blank line but the groups do not, so the blocks-first layout
    // adds a newline between them.
    std::string text = spec.preamble +
                       (spec.blocksFirst ? blocks.str() + "\n" + groups.str() : groups.str() + blocks.str());
    if (text.size() < spec.padTo) {
        // A comment line of the missing length (at least "#\n").
        const size_t missing = spec.padTo - text.size();
        // One missing byte has no room for "#" and a newline, and missing - 2 would wrap round.
        // With 5 missing bytes the line is "#xxx" and a newline, which meets padTo exactly.
        if (missing == 1)
            text += "\n";
        else
            text += "#" + std::string(missing - 2, 'x') + "\n";
    }
    return text;
}

bool write_text(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return bool(out);
}

} // namespace calibgen
