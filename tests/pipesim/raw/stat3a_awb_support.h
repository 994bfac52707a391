#pragma once
// Shared pieces of the AWB statistics tests: a record that measures a whole
// uniform frame, frames of one colour per Bayer pattern, and a working folder
// scope for the files the stage writes.

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "pipesim/raw/stat3a_awb/stat3a_awb.h"

namespace pipesim_test {

// Every register at a value that lets each block through: whole-frame window
// of 4-pixel blocks, limits 0..255, tests off, no 3-D YUV slot.
inline pipesim::RawAwbPara open_para(int width, int height, int lights = 1, int ds = 4) {
  pipesim::RawAwbPara p{};
  p.rawBayerPattern = 0;
  p.sw_rawawb_blk_measure_mode = 1;
  p.sw_rawawb_r_max = p.sw_rawawb_g_max = p.sw_rawawb_b_max = p.sw_rawawb_y_max = 255;
  p.sw_rawawb_wt0 = 1024;
  p.sw_rawawb_wt1 = 2048;
  p.sw_rawawb_wt2 = 1024;
  p.mat[0] = 4096;
  p.mat[4] = 4096;
  for (uint16_t& i : p.sw_rawawb_3dyuv_ls_idx) i = 7;
  for (int i = 0; i < 3; ++i) p.sw_rawawb_store_wp_flag_ls_idx[i] = static_cast<uint16_t>(i);
  p.sw_rawawb_h_size = static_cast<uint16_t>(width);
  p.sw_rawawb_v_size = static_cast<uint16_t>(height);
  p.sw_rawawb_blk_h_size = static_cast<uint16_t>((height / ds) / 15);
  p.sw_rawawb_blk_v_size = static_cast<uint16_t>((width / ds) / 15);
  p.sw_rawawb_light_num = static_cast<uint8_t>(lights);
  return p;
}

// R, G1, G2, B as (row, column) in the 2x2 cell for rawBayerPattern 0..3.
inline void cell_positions(int pattern, int pos[4][2]) {
  static const int table[4][4][2] = {
      {{0, 0}, {0, 1}, {1, 0}, {1, 1}},  // rggb
      {{0, 1}, {0, 0}, {1, 1}, {1, 0}},  // grbg
      {{1, 0}, {1, 1}, {0, 0}, {0, 1}},  // gbrg
      {{1, 1}, {1, 0}, {0, 1}, {0, 0}},  // bggr
  };
  std::memcpy(pos, table[pattern], sizeof table[pattern]);
}

// A frame whose every cell holds R, G1, G2, B at the pattern's positions.
inline std::vector<uint16_t> uniform_frame(int width, int height, int pattern, uint16_t r, uint16_t g1, uint16_t g2,
                                           uint16_t b) {
  std::vector<uint16_t> f(static_cast<size_t>(width) * height);
  int pos[4][2];
  cell_positions(pattern, pos);
  const uint16_t v[4] = {r, g1, g2, b};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < 4; ++c) {
        if ((y & 1) == pos[c][0] && (x & 1) == pos[c][1]) f[static_cast<size_t>(y) * width + x] = v[c];
      }
    }
  }
  return f;
}

// Runs the working folder in a fresh temporary folder for the scope.
class CwdScope {
 public:
  CwdScope() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("awb_") + info->test_suite_name() + "_" + info->name() + "_" +
                       std::to_string(::getpid());
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    dir_ = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    char buf[PATH_MAX];
    old_ = ::getcwd(buf, sizeof buf) ? buf : "/tmp";
    EXPECT_EQ(::chdir(dir_.c_str()), 0);
  }
  ~CwdScope() {
    (void)::chdir(old_.c_str());
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  CwdScope(const CwdScope&) = delete;
  CwdScope& operator=(const CwdScope&) = delete;
  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
  std::string old_;
};

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// Module object on the heap, zeroed as the dispatcher makes it; lists released.
struct AwbObjectDeleter {
  void operator()(pipesim::vxisp_stat_3A_awb* m) const {
    pipesim::vxisp_stat_3A_awb::stat3a_FreeLists(&m->para);
    std::free(m);
  }
};
using AwbObject = std::unique_ptr<pipesim::vxisp_stat_3A_awb, AwbObjectDeleter>;
inline AwbObject awb_object() {
  return AwbObject(static_cast<pipesim::vxisp_stat_3A_awb*>(std::calloc(1, sizeof(pipesim::vxisp_stat_3A_awb))));
}

}  // namespace pipesim_test
