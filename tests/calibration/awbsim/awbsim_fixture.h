#pragma once
// Records and folders of the AWB simulation tests. The records see a flat grey picture
// (R = G = B) as a white point of light 0 in both ranges and of no other light.

#include "calibration/awbsim/awbsim_core.h"
#include "calibration/awbsim/rawawb_dumps.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace awbsimtest {

inline void copy_name(char *target, const char *name)
{
    std::memset(target, 0, kAwbNameSize);
    std::strncpy(target, name, kAwbNameSize - 1);
}

// Two lights: "D65" whose UV square (100..160 in 8-bit U/V) holds the grey point U = V = 128,
// "A" whose square (20..40) does not. XY windows are wide open, 3D-YUV off, limits 0..255.
inline std::unique_ptr<AwbCalibDataV21> grey_record_v21()
{
    auto r = std::make_unique<AwbCalibDataV21>();
    std::memset(r.get(), 0, sizeof *r);
    r->uvDetectionEnable = true;
    r->xyDetectionEnable = true;
    r->yuvDetectionEnable = false;
    r->wpDiffLumaWeightEnable = true;
    r->wpDiffBlkWeiEnable = true;
    r->blkStatisticsEnable = true;
    r->lightSourceNum = 2;
    copy_name(r->lightSourceName[0], "D65");
    copy_name(r->lightSourceName[1], "A");
    const float squares[2][2] = {{100, 160}, {20, 40}};
    for (int l = 0; l < 2; ++l) {
        const float lo = squares[l][0], hi = squares[l][1];
        const float u[5] = {lo, hi, hi, lo, lo}, v[5] = {lo, lo, hi, hi, lo};
        std::memcpy(r->uvRegion[l].u, u, sizeof u);
        std::memcpy(r->uvRegion[l].v, v, sizeof v);
        const float window[4] = {-3.9f, 3.9f, 3.9f, -3.9f};
        std::memcpy(r->xyRegion[l].normal, window, sizeof window);
        std::memcpy(r->xyRegion[l].big, window, sizeof window);
        std::memcpy(r->xyRegion[l].small, window, sizeof window);
    }
    r->maxR = r->maxG = r->maxB = r->maxY = 255;
    r->pseudoLuminanceWeight[0] = 0.25f;
    r->pseudoLuminanceWeight[1] = 0.5f;
    r->pseudoLuminanceWeight[2] = 0.25f;
    const float rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 0};
    std::memcpy(r->rotationMat, rotation, sizeof rotation);
    const uint8_t curve[9] = {0, 16, 32, 64, 96, 128, 160, 192, 224};
    std::memcpy(r->wpDiffwei_y, curve, sizeof curve);
    for (auto &w : r->wpDiffBlkWeight)
        w = 63;
    return r;
}

// The same two lights for V32 (U/V squares on the 12-bit scale: 16 x 100..160 holds 2048).
inline std::unique_ptr<AwbCalibDataV32> grey_record_v32()
{
    auto r = std::make_unique<AwbCalibDataV32>();
    std::memset(r.get(), 0, sizeof *r);
    r->uvDetectionEnable = true;
    r->xyDetectionEnable = true;
    r->yuvDetectionEnable = false;
    r->wpDiffLumaWeightEnable = true;
    r->wpDiffBlkWeiEnable = true;
    r->blkStatisticsEnable = true;
    r->lightSourceNum = 2;
    copy_name(r->lightSource[0].name, "D65");
    copy_name(r->lightSource[1].name, "A");
    const float squares[2][2] = {{100, 160}, {20, 40}};
    for (int l = 0; l < 2; ++l) {
        const float lo = squares[l][0], hi = squares[l][1];
        const float u[4] = {lo, hi, hi, lo}, v[4] = {lo, lo, hi, hi};
        std::memcpy(r->lightSource[l].u, u, sizeof u);
        std::memcpy(r->lightSource[l].v, v, sizeof v);
        const float window[4] = {-3.9f, 3.9f, 3.9f, -3.9f};
        std::memcpy(r->lightSource[l].normal, window, sizeof window);
        std::memcpy(r->lightSource[l].big, window, sizeof window);
    }
    r->maxR[0] = r->maxG[0] = r->maxB[0] = r->maxY[0] = 255.9f;
    r->pseudoLuminanceWeight[0] = 0.25f;
    r->pseudoLuminanceWeight[1] = 0.5f;
    r->pseudoLuminanceWeight[2] = 0.25f;
    const float rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 0};
    std::memcpy(r->rotationMat, rotation, sizeof rotation);
    const uint8_t curve[9] = {0, 16, 32, 64, 96, 128, 160, 192, 224};
    std::memcpy(r->wpDiffwei_y, curve, sizeof curve);
    for (auto &w : r->wpDiffBlkWeight)
        w = 63;
    for (auto &range : r->extraWpRange)
        range.weight[0] = 1.0f;
    // Ranges that match nothing (U/V far outside the picture's values).
    for (auto &range : r->extraWpRange) {
        range.region[0] = 60000;
        range.region[1] = 60001;
        range.region[2] = 60001;
        range.region[3] = 60000;
    }
    return r;
}

// A fresh temporary folder with a "tmp" folder in it, made the working folder for its lifetime.
class TmpWorkDir
{
public:
    TmpWorkDir()
    {
        char pattern[] = "/tmp/awbsimXXXXXX";
        m_path = ::mkdtemp(pattern);
        m_previous = ::getcwd(nullptr, 0);
        std::string tmp = m_path + "/tmp";
        ::mkdir(tmp.c_str(), 0755);
        if (::chdir(m_path.c_str()) != 0)
            std::abort();
    }
    ~TmpWorkDir()
    {
        if (m_previous) {
            if (::chdir(m_previous) != 0)
                std::abort();
            std::free(m_previous);
        }
        std::string command = "rm -rf '" + m_path + "'";
        if (std::system(command.c_str()) != 0)
            std::abort();
    }
    const std::string &path() const { return m_path; }

private:
    std::string m_path;
    char *m_previous = nullptr;
};

inline std::string read_file(const std::string &path)
{
    std::string text;
    if (std::FILE *file = std::fopen(path.c_str(), "rb")) {
        char chunk[4096];
        size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
            text.append(chunk, got);
        std::fclose(file);
    }
    return text;
}

struct ModelV21
{
    RawAwbStatModel m;
    ModelV21() { rawawb_model_init(&m); }
    ~ModelV21() { rawawb_model_free(&m); }
};

struct ModelV32
{
    RawAwbStatModelV32 m;
    ModelV32() { rawawb_v32_model_init(&m); }
    ~ModelV32() { rawawb_v32_model_free(&m); }
};

} // namespace awbsimtest
