// The shipped pipesim on a three-frame RAW through VXDM and VXDEHAZE V2 with
// the data dumps open: one "DEHAZE_V2 run" line per frame, "dh_para.dat"
// truncated on the first frame, and a switched-off stage dumping the
// demosaic's frame with its two low bits cleared.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "../../page_writer.h"
#include "../../temp_dir.h"
#include "iq_test_paths.h"

using namespace pipesim_test;
namespace fs = std::filesystem;

namespace {

// The 64 and 54 in the name are the width and height that write_raw uses, so they have to change
// together.
const std::string kRaw = "cap_64_54_12_0_400_20_1500_1700.raw";
constexpr int kFrames = 3;

struct Result {
  int exitCode;
  std::string output;
};

Result run_pipesim(const TempDir& dir) {
  const std::string log = dir.file("console.txt");
  // The program runs inside the temporary directory, so the relative raw name, cfg, dh_para.dat
  // and result all resolve there. Standard error goes into the same log, which puts it in the
  // failure messages too.
  const std::string command = "cd '" + dir.path().string() + "' && '" + std::string(PIPESIM_BIN) + "' " + kRaw + " cfg > '" + log + "' 2>&1";
  const int status = std::system(command.c_str());
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  // -100 stands for a command that did not exit normally. It lies outside the range 0 to 255 of
  // real exit statuses, so it cannot pass for one.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -100, text.str()};
}

void write_raw(const TempDir& dir) {
  std::vector<uint8_t> bytes;
  for (int f = 0; f < kFrames; ++f) {
    for (int y = 0; y < 54; ++y) {
      for (int x = 0; x < 64; ++x) {
        // The values run from 1800 to 1800 + 899 + 500 = 3199, inside 12 bits. The 8 x 8
        // checkerboard adds strong edges, and the shift of 150 per frame makes the three frames
        // differ. Each sample is stored low byte first.
        const int v = 1800 + ((x * 37 + y * 11 + f * 150) % 900) + ((x / 8 + y / 8) % 2) * 500;
        bytes.push_back(static_cast<uint8_t>(v));
        bytes.push_back(static_cast<uint8_t>(v >> 8));
      }
    }
  }
  dir.write_bytes(kRaw, bytes);
}

std::string text_of(const TempDir& dir, const std::string& name) {
  // A file that cannot be opened reads as an empty string, with no error of its own.
  std::ifstream in(dir.file(name), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<uint16_t> samples_of(const TempDir& dir, const std::string& name) {
  const std::string bytes = text_of(dir, name);
  std::vector<uint16_t> s(bytes.size() / 2);
  for (size_t i = 0; i < s.size(); ++i) {
    // Each char goes through uint8_t first, because a negative one would be sign-extended: a low
    // byte of 0x80 would otherwise fill the upper byte with ones.
    s[i] = static_cast<uint16_t>(static_cast<uint8_t>(bytes[2 * i]) | static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
  }
  return s;
}

// A per-ISO table of one value per row over the 14 ISO columns.
std::string per_iso(const std::string& name, const std::vector<std::pair<std::string, std::string>>& rows) {
  std::vector<PageRow> out = {{"ISO", "50", "100", "200", "400", "800", "1600", "3200", "6400", "12800", "25600",
                               "51200", "102400", "204800", "409600"}};
  for (const auto& r : rows) {
    PageRow row = {r.first};
    // The same value stands in all 14 columns, so the settings do not depend on which ISO column
    // the program reads for this capture.
    for (int c = 0; c < 14; ++c) row.push_back(r.second);
    out.push_back(row);
  }
  return html_table(name, out, "float");
}

std::string dehaze_page(const std::string& dehazeEn) {
  PageRow iso, curve;
  // 50 << c doubles from 50 up to 409600 at c = 13, the same steps as the ISO header of the other
  // tables.
  for (int c = 0; c < 14; ++c) iso.push_back(std::to_string(50 << c));
  // The curve is a straight line of 17 points, 0, 64, up to 960; the last would be 1024 and is
  // held at 1023.
  for (int k = 0; k < 17; ++k) curve.push_back(std::to_string(std::min(64 * k, 1023)));
  const std::string section =
      html_table("iso_idx", {iso}, "float") +
      per_iso("dehaze_en", {{"dehaze_en", dehazeEn}, {"dc_en", "1"}, {"hist_en", "1"}, {"hist_channel", "0"},
                            {"gain_en", "0"}}) +
      per_iso("adp0-7", {{"dc_min_th", "64"}, {"dc_max_th", "192"}, {"yhist_th", "249"}, {"yblk_th", "0.002"},
                         {"dark_th", "250"}, {"bright_min", "240"}, {"bright_max", "250"}}) +
      per_iso("range_adj0-7", {{"wt_max", "0.9"}, {"air_min", "200"}, {"air_max", "250"}, {"tmax_base", "125"},
                               {"tmax_off", "0.1"}, {"tmax_max", "0.8"}}) +
      per_iso("hist_para0-4", {{"hist_gratio", "2"}, {"hist_th_off", "64"}, {"hist_k", "2"}, {"hist_min", "0.015"}}) +
      per_iso("enhance0-5", {{"enhance_en", "0"}, {"enhance_value", "1"}, {"hist_para_en", "0"},
                             {"hist_scale", "0.09"}, {"enhance_chroma", "1"}}) +
      per_iso("iir_control0-6", {{"stab_fnum", "8"}, {"sigma", "6"}, {"wt_sigma", "8"}, {"air_sigma", "120"},
                                 {"tmax_sigma", "0.002"}, {"grid_fnum", "4"}}) +
      per_iso("user_config0-5", {{"cfg_alpha", "0"}, {"cfg_wt", "0.8"}, {"cfg_air", "210"}, {"cfg_tmax", "0.2"},
                                 {"cfg_gratio", "2"}}) +
      per_iso("bi_para", {{"dc_thed", "32"}, {"dc_weitcur", "1"}, {"air_thed", "32"}, {"air_weitcur", "0.8"},
                          {"bi_wt_pre", "0.5"}, {"bi_dist_pre", "0.5"}, {"bi_dist_cur", "0.5"}, {"bi_range", "0.25"}}) +
      html_table("gaus_h_3x3", {{"2", "4", "2"}, {"4", "8", "4"}, {"2", "4", "2"}}, "float") +
      html_table("enh_curve", {curve}, "int");
  return html_page(pipeline_section({{"VXDM", "enable", "V1", "close", "open"},
                                     {"VXDEHAZE", "enable", "V2", "close", "open"}}) +
                   html_section("VXDEHAZE", section));
}

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

std::string dump_of(const TempDir& dir, const std::string& module) {
  // The directory order is unspecified and the first match wins, so a module must have just one
  // .rgb dump. The match is case-sensitive, and the path returned is relative to the test
  // directory, ready for samples_of.
  for (const auto& entry : fs::directory_iterator(dir.file("result"))) {
    const std::string name = entry.path().filename().string();
    if (name.find(module) != std::string::npos && entry.path().extension() == ".rgb") return "result/" + name;
  }
  return "";
}

TEST(DehazeEndToEnd, EveryFramePrintsItsRunAndTheFileStartsOver) {
  TempDir dir;
  write_raw(dir);
  dir.write_text("cfg/config.html", dehaze_page("1"));
  // The old text is longer than the 15 bytes expected later, so the size check fails if the first
  // frame appends to the file or overwrites it without truncating.
  dir.write_text("dh_para.dat", "left from an earlier run\n");
  const Result r = run_pipesim(dir);
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(r.output.find("is not available in this build"), std::string::npos) << r.output;
  EXPECT_EQ(count_of(r.output, "DEHAZE_V2 run\n"), static_cast<size_t>(kFrames)) << r.output;
  const std::string para = text_of(dir, "dh_para.dat");
  ASSERT_EQ(para.size(), 5u * kFrames) << para;
  for (int f = 0; f < kFrames; ++f) {
    const std::string line = para.substr(5 * f, 5);
    // A result of 4 means that the first four characters are lower-case hex digits and the fifth
    // is not; the next check makes that one the line end.
    EXPECT_EQ(line.find_first_not_of("0123456789abcdef"), 4u) << line;
    EXPECT_EQ(line[4], '\n');
  }
  // The first frame's strength comes from wt_iir 3: (16 x ((9 + 128) >> 8) + 4) / 8 = 0.
  EXPECT_EQ(para.substr(0, 5), "0000\n");
  const std::string dump = dump_of(dir, "dehaze");
  ASSERT_FALSE(dump.empty());
  const std::vector<uint16_t> dehazed = samples_of(dir, dump), demosaiced = samples_of(dir, dump_of(dir, "vxdm"));
  // All frames are in one file with three samples per pixel: 3 x 64 x 54 x 3 = 31104.
  EXPECT_EQ(dehazed.size(), 3u * 64 * 54 * kFrames);
  EXPECT_EQ(demosaiced.size(), dehazed.size());
  EXPECT_NE(dehazed, demosaiced);  // the stage changed the frames
}

TEST(DehazeEndToEnd, SwitchedOffStageDumpsTheDemosaicFrameWithoutItsLowBits) {
  TempDir dir;
  write_raw(dir);
  dir.write_text("cfg/config.html", dehaze_page("0"));
  const Result r = run_pipesim(dir);
  ASSERT_EQ(r.exitCode, 0) << r.output;
  // The run line is printed for each frame even with the stage switched off, so it tells that the
  // module was called and not that it changed anything.
  EXPECT_EQ(count_of(r.output, "DEHAZE_V2 run\n"), static_cast<size_t>(kFrames)) << r.output;
  const std::string vxdm = dump_of(dir, "vxdm"), dehaze = dump_of(dir, "dehaze");
  ASSERT_FALSE(vxdm.empty());
  ASSERT_FALSE(dehaze.empty());
  std::vector<uint16_t> want = samples_of(dir, vxdm);
  // The size is checked first because two unreadable dumps would both be empty and compare equal.
  ASSERT_EQ(want.size(), 3u * 64 * 54 * kFrames);
  // Clearing the two low bits turns 1803 into 1800, for example.
  for (uint16_t& s : want) s &= ~3;
  EXPECT_EQ(samples_of(dir, dehaze), want);
  EXPECT_EQ(text_of(dir, "dh_para.dat"), "");  // truncated on frame 0, no histogram run
}

}  // namespace
