// Input description: file names, exp-info texts, frame-info blocks, exposure
// prefixes and the range checks.

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "console_capture.h"
#include "param_names.h"
#include "pipesim/input_desc.h"
#include "pipesim/isp_image.h"
#include "temp_dir.h"

using namespace pipesim;
using pipesim_test::ConsoleCapture;
using pipesim_test::ErrorCapture;
using pipesim_test::TempDir;

namespace {

// A context that passes every check: 64 x 54 12-bit RAW, one exposure.
RunContext valid_context() {
  // Fields not set here stay 0, such as the crop window and the file format. The range tests start
  // from this context and change a field at a time, so a failure points to that field.
  RunContext c{};
  c.width = c.imageWidth = 64;
  c.height = c.imageHeight = 54;
  c.bitDepth = 12;
  c.hdrFrameCount = 1;
  c.expTime[0] = 0.02f;
  c.expGain[0] = 8.0f;
  c.rGain = c.bGain = c.grGain = c.gbGain = c.dGain = 1024;
  c.frameEnd = -1;
  return c;
}

// Cuts a text that is too long for the field and keeps the closing zero.
void set_text(char (&field)[kRunContextTextBytes], const std::string& text) {
  std::snprintf(field, sizeof field, "%s", text.c_str());
}

const std::string kGains = "rGain:1500\nbGain:1700\ngrGain:1024\ngbGain:1024\ndGain:1024\n";

// The caller picks the block number, so a test can also write one that does not fit the frame set
// being read.
std::string frame_block(int idx, const std::string& gains = kGains) {
  return "frame_start:1\nframe_idx:" + std::to_string(idx) +
         "\nexpTime0:0.02\nexpGain0:8.0\n" + gains + "frame_end:1\n";
}

const std::string kInit =
    "init_start:1\nhdr_framenum:1\nwidth:64\nheight:54\nrawbit:12\nbayerfmt:2\ninit_end:1\n";

std::vector<uint8_t> frame_info_bytes(uint16_t check, uint16_t exposures, float time, float gain,
                                      uint16_t r, uint16_t b, uint16_t gr, uint16_t gb, uint16_t d) {
  // The block opens with an eight-byte marker, FF FF, four zeros, FF FF. The fields follow without
  // padding, low byte first.
  std::vector<uint8_t> v = {0xFF, 0xFF, 0, 0, 0, 0, 0xFF, 0xFF};
  auto put16 = [&v](uint16_t x) {
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
  };
  // Copies the float's bits into an integer, so the byte order in the file does not depend on the
  // machine.
  auto putf = [&v](float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(bits >> (8 * i)));
  };
  put16(check);
  put16(0);       // reserved
  put16(7);       // log heading number
  put16(exposures);
  putf(0.0f);     // second log number (as 4 bytes)
  putf(time);
  putf(gain);
  for (uint16_t x : {r, b, gr, gb, d}) put16(x);
  // 8 marker bytes, four 16-bit fields, three floats and five gains add up to 38. The check ties
  // this layout to the size the reader uses.
  EXPECT_EQ(v.size(), size_t{kFrameInfoBytes});
  return v;
}

// Gives each test a fresh folder and context. The description path first points at a missing text,
// so values come from the file name unless write_exp_info puts a real one in place.
class InputDesc : public ::testing::Test {
 protected:
  void SetUp() override {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    ctx = RunContext{};
    set_text(ctx.expInfoPath, dir.file("exp_info/missing.exp_info.txt"));
  }
  // The context may still hold the description text open, so it is closed here while the folder
  // still exists.
  void TearDown() override { close_exp_info(ctx); }

  // Writes the text and points the context at it; nothing is read until the test calls the parser.
  std::string write_exp_info(const std::string& text) {
    const std::string p = dir.write_text("exp_info/cap.exp_info.txt", text);
    set_text(ctx.expInfoPath, p);
    return p;
  }

  TempDir dir;
  RunContext ctx{};
};

}  // namespace

// ---------------------------------------------------------------------------
TEST_F(InputDesc, FileNameExample) {
  ConsoleCapture out;
  // The numbers after the name are width, height, bit depth, Bayer pattern, ISO, time in
  // milliseconds, red gain and blue gain. ISO 400 becomes a gain of 400 / 50 = 8 and 20 becomes
  // 0.02. The gains the name leaves out are 1024.
  parse_raw_file_name("cap_1920_1080_12_0_400_20_1500_1700.raw", ctx);
  EXPECT_NE(out.text().find("not exist, use default parameters.\n"), std::string::npos);
  EXPECT_EQ(ctx.fileFormat, 0);
  EXPECT_EQ(ctx.width, 1920);
  EXPECT_EQ(ctx.imageWidth, 1920);
  EXPECT_EQ(ctx.height, 1080);
  EXPECT_EQ(ctx.imageHeight, 1080);
  EXPECT_EQ(ctx.bitDepth, 12);
  EXPECT_EQ(ctx.bayerPattern, 0u);
  EXPECT_FLOAT_EQ(ctx.expGain[0], 8.0f);
  EXPECT_FLOAT_EQ(ctx.expTime[0], 0.02f);
  EXPECT_EQ(ctx.rGain, 1500);
  EXPECT_EQ(ctx.bGain, 1700);
  EXPECT_EQ(ctx.grGain, 1024);
  EXPECT_EQ(ctx.gbGain, 1024);
  EXPECT_EQ(ctx.dGain, 1024);
  EXPECT_EQ(ctx.expInfoValid, 0);
}

// A file name and the values that parsing it must leave in the context.
struct NameRow {
  const char* name;
  int fileFormat, yuvLayout, bitDepth, grGain, gbGain, dGain;
};

// Makes a failing case show its file name rather than the bytes of the row.
void PrintTo(const NameRow& r, std::ostream* os) { *os << r.name; }

class FileNames : public InputDesc, public ::testing::WithParamInterface<NameRow> {};

TEST_P(FileNames, FieldsAndTokens) {
  const NameRow& r = GetParam();
  ConsoleCapture quiet;
  parse_raw_file_name(r.name, ctx);
  EXPECT_EQ(ctx.fileFormat, r.fileFormat);
  EXPECT_EQ(ctx.yuvLayout, r.yuvLayout);
  EXPECT_EQ(ctx.bitDepth, r.bitDepth);
  EXPECT_EQ(ctx.grGain, r.grGain);
  EXPECT_EQ(ctx.gbGain, r.gbGain);
  EXPECT_EQ(ctx.dGain, r.dGain);
  EXPECT_EQ(ctx.width, 640);
}

// The layout numbers follow from the rows: 0 is semi-planar 4:2:0, 1 planar 4:2:0 and also the
// choice without a token, 2 interleaved 4:2:2, 3 semi-planar 4:2:2, 4 planar 4:2:2 and 5
// interleaved 4:4:4. Three further numbers in a RAW name set grGain, gbGain and dGain; a dGain of
// 0 or below falls back to 1024.
INSTANTIATE_TEST_SUITE_P(
    Names, FileNames,
    ::testing::Values(
        NameRow{"img_640_480_8_0_100_10_1024_1024_nv12.yuv", 1, 0, 8, 1024, 1024, 1024},
        NameRow{"img_640_480_8_0_100_10_1024_1024_nv12_10b_x.yuv", 1, 0, 10, 1024, 1024, 1024},
        NameRow{"img_640_480_8_0_100_10_1024_1024.yuv", 1, 1, 8, 1024, 1024, 1024},
        // Priority: planar 4:2:0 tokens before semi-planar ones, whatever their place.
        NameRow{"img_640_480_8_0_100_10_1024_1024_nv21_420p.yuv", 1, 1, 8, 1024, 1024, 1024},
        NameRow{"img_640_480_8_0_100_10_1024_1024_x_I420.yuv", 1, 1, 8, 1024, 1024, 1024},
        NameRow{"img_640_480_8_0_100_10_1024_1024_420sp_422p.yuv", 1, 0, 8, 1024, 1024, 1024},
        NameRow{"img_640_480_8_0_100_10_1024_1024_422P_422SP.yuv", 1, 4, 8, 1024, 1024, 1024},
        NameRow{"img_640_480_8_0_100_10_1024_1024_422SP_422i.yuv", 1, 3, 8, 1024, 1024, 1024},
        NameRow{"img_640_480_8_0_100_10_1024_1024_422I_12b_.yuv", 1, 2, 12, 1024, 1024, 1024},
        NameRow{"img_640_480_8_0_100_10_1024_1024_444i_9b_.yuv", 1, 5, 9, 1024, 1024, 1024},
        // "_10b" without the closing underscore is no token.
        NameRow{"img_640_480_8_0_100_10_1024_1024_10b.yuv", 1, 1, 8, 1024, 1024, 1024},
        // RAW: the depth is field 3 and tokens are not looked at.
        NameRow{"img_640_480_10_0_100_10_1024_1024_nv12_12b_.raw", 0, 0, 10, 1024, 1024, 1024},
        NameRow{"img_640_480_12_1_100_10_1024_1024_900_1100_2048.dat", 0, 0, 12, 900, 1100, 2048},
        NameRow{"img_640_480_12_1_100_10_1024_1024_900_1100_0.raw", 0, 0, 12, 900, 1100, 1024},
        NameRow{"img_640_480_12_1_100_10_1024_1024_900_1100_-5.raw", 0, 0, 12, 900, 1100, 1024},
        NameRow{"img_640_480_12_1_100_10_1024_1024_900.raw", 0, 0, 12, 900, 1024, 1024}),
    [](const auto& info) { return pipesim_test::case_name(info.param.name, info.index); });

TEST_F(InputDesc, TooFewNameFieldsAreAnInputFailure) {
  ConsoleCapture out;
  // The name has seven numbers and lacks the blue gain. The failure comes back as a status, so the
  // caller decides how to end.
  EXPECT_EQ(parse_raw_file_name("cap_1920_1080_12_0_400_20_1500.raw", ctx), kExitInputFailed);
  EXPECT_NE(out.text().find("image info is not enough\n"), std::string::npos) << out.text();
}

// ---------------------------------------------------------------------------
TEST_F(InputDesc, ValidExpInfoTextReplacesTheName) {
  // The first block has green and digital gains of its own, so the test can tell it from the
  // second block, which uses the common gains.
  write_exp_info("// written by the capture tool\r\n\r\n" + kInit +
                 frame_block(0, "rGain:1500\nbGain:1700\ngrGain:900\ngbGain:1100\ndGain:2048\n") +
                 frame_block(1));
  ConsoleCapture out;
  parse_raw_file_name("short.raw", ctx);  // too few fields: only fine because the text is used
  EXPECT_EQ(out.text(), "");
  EXPECT_EQ(ctx.expInfoValid, 1);
  EXPECT_NE(ctx.expInfoFile, nullptr);
  EXPECT_EQ(ctx.width, 64);
  EXPECT_EQ(ctx.imageHeight, 54);
  EXPECT_EQ(ctx.bayerPattern, 2u);
  EXPECT_EQ(ctx.bitDepth, 12);
  EXPECT_EQ(ctx.hdrFrameCount, 1);
  EXPECT_FLOAT_EQ(ctx.expTime[0], 0.02f);
  EXPECT_FLOAT_EQ(ctx.expGain[0], 8.0f);
  EXPECT_EQ(ctx.grGain, 900);
  EXPECT_EQ(ctx.gbGain, 1100);
  EXPECT_EQ(ctx.rGain, 1500);  // the later grGain line is not taken for rGain
  EXPECT_EQ(ctx.bGain, 1700);  // nor gbGain for bGain
  EXPECT_EQ(ctx.dGain, 2048);

  // The run reads block after block from the start of the text.
  read_frame_set_exposures(ctx, nullptr, 0, 64 * 54 * 2, 1);
  EXPECT_EQ(ctx.grGain, 900);
  // The second set takes the second block, whose gains replace the 900 and 2048 read before.
  read_frame_set_exposures(ctx, nullptr, 1, 64 * 54 * 2, 1);
  EXPECT_EQ(ctx.grGain, 1024);
  EXPECT_EQ(ctx.dGain, 1024);
}

TEST_F(InputDesc, TextWithoutInitEndIsNotUsed) {
  write_exp_info("init_start:1\nwidth:64\nheight:54\n" + frame_block(0));
  ConsoleCapture out;
  // A text that exists but has no end of its init part gives status 1, and its file is not left
  // open in the context.
  EXPECT_EQ(read_file_info(ctx), 1);
  EXPECT_EQ(ctx.expInfoValid, 0);
  EXPECT_EQ(ctx.expInfoFile, nullptr);
}

TEST_F(InputDesc, MissingTextIsReported) {
  ConsoleCapture out;
  // A missing text is no failure: the status is 0 and the caller goes on with the file name.
  EXPECT_EQ(read_file_info(ctx), 0);
  EXPECT_EQ(out.text(), std::string(ctx.expInfoPath) + " not exist, use default parameters.\n");
  EXPECT_EQ(ctx.expInfoValid, 0);
}

TEST_F(InputDesc, OutOfRangeInitValuePrintsOnlyItsLineAndTheNameIsRead) {
  // A width of 7000 is within 64..8192, so it must not be reported; a height of 50 is just below
  // the smallest, 54.
  write_exp_info("init_start:1\nhdr_framenum:1\nwidth:7000\nheight:50\nrawbit:12\nbayerfmt:0\n"
                 "init_end:1\n" + frame_block(0));
  ConsoleCapture out;
  ErrorCapture err;
  parse_raw_file_name("cap_1920_1080_12_0_400_20_1500_1700.raw", ctx);
  EXPECT_EQ(out.text(), "exp info error height is out of range 50.000000\n");
  // The text the value came from is named, with the range.
  EXPECT_EQ(err.text(), "pipesim: " + std::string(ctx.expInfoPath) + ": height 50 is out of range, allowed 54..8192\n");
  EXPECT_EQ(ctx.expInfoValid, 0);
  // The 7000 from the refused text must not survive; the name's size replaces it.
  EXPECT_EQ(ctx.width, 1920);
  EXPECT_EQ(ctx.height, 1080);
}

TEST_F(InputDesc, FirstBlockOfAnotherFrameSetMakesTheTextUnused) {
  // Block 1 stands where block 0 is expected, so no exposure is taken from it. The time stays 0,
  // which fails the range check, and the name is used in place of the text.
  write_exp_info(kInit + frame_block(1));
  ConsoleCapture out;
  parse_raw_file_name("cap_1920_1080_12_0_400_20_1500_1700.raw", ctx);
  EXPECT_EQ(ctx.expInfoValid, 0);
  EXPECT_EQ(ctx.width, 1920);
  EXPECT_NE(out.text().find("exp info error exp_time[0] is out of range 0.000000\n"),
            std::string::npos);
}

TEST_F(InputDesc, WrongBlockNumberLaterEndsTheRun) {
  // The first block fits, so the text is accepted at the start; the wrong number shows up when the
  // second frame set is read.
  write_exp_info(kInit + frame_block(0) + frame_block(5));
  {
    ConsoleCapture quiet;
    parse_raw_file_name("cap.raw", ctx);
  }
  ASSERT_EQ(ctx.expInfoValid, 1);
  ConsoleCapture out;
  EXPECT_EQ(read_frame_set_exposures(ctx, nullptr, 0, 64 * 54 * 2, 1), 0);
  // The first set reads well, so the message must not be there before the second call.
  EXPECT_EQ(out.text().find("can't get right exp info"), std::string::npos) << out.text();
  EXPECT_EQ(read_frame_set_exposures(ctx, nullptr, 1, 64 * 54 * 2, 1), kExitInputFailed);
  EXPECT_NE(out.text().find("can't get right exp info\n"), std::string::npos) << out.text();
}

TEST_F(InputDesc, CommentsEmptyLinesCrLfAndLinesWithoutColon) {
  std::string text = kInit + frame_block(0);
  std::string crlf;
  // Adds a carriage return before each line feed, so the same text is read with Windows line ends.
  // The commented-out width of 999 must not replace 64.
  for (char c : "// header comment\n\nnot a key value line\n// width:999\n" + text) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  write_exp_info(crlf);
  ConsoleCapture out;
  EXPECT_EQ(read_file_info(ctx), 0);
  EXPECT_EQ(ctx.expInfoValid, 1);
  EXPECT_EQ(ctx.width, 64);
  EXPECT_EQ(ctx.bayerPattern, 2u);
  EXPECT_EQ(ctx.rGain, 1500);
}

TEST_F(InputDesc, OverlongLineIsSkippedWholeNotSplit) {
  // 262 blanks + "height:54" is 271 characters: still a line.
  const std::string longest = std::string(262, ' ') + "height:60";
  ASSERT_EQ(longest.size(), size_t{kExpInfoMaxLine});
  // Split after 271 characters, the tail would read as "width:100".
  const std::string overlong = std::string(275, ' ') + "width:100";
  write_exp_info("init_start:1\nhdr_framenum:1\nwidth:64\n" + overlong + "\r\n" + longest +
                 "\r\nrawbit:12\nbayerfmt:0\ninit_end:1\n" + frame_block(0));
  ConsoleCapture out;
  EXPECT_EQ(read_file_info(ctx), 0);
  EXPECT_EQ(out.text(), "exp info line 4 is longer than 271 characters, skipped\n");
  EXPECT_EQ(ctx.width, 64);
  EXPECT_EQ(ctx.height, 60);
}

TEST_F(InputDesc, InitKeysFollowTheInputKind) {
  // The text carries both a RAW depth of 12 and a YUV depth of 10, so the result shows which key
  // was used.
  const std::string init =
      "init_start:1\nhdr_framenum:2\nwidth:64\nheight:54\nrawbit:12\nyuvbit:10\nyuvfmt:3\n"
      "bayerfmt:1\ninit_end:1\n";
  const std::string block =
      "frame_start:1\nframe_idx:0\nexpTime0:0.01\nexpGain0:1.0\nexpTime1:0.04\nexpGain1:2.5\n" +
      kGains + "frame_end:1\n";
  write_exp_info(init + block);
  ConsoleCapture out;
  // The file format must be set before the read, because it decides which of the depth and format
  // keys apply.
  ctx.fileFormat = 1;
  EXPECT_EQ(read_file_info(ctx), 0);
  EXPECT_EQ(ctx.bitDepth, 10);
  EXPECT_EQ(ctx.yuvLayout, 3);
  EXPECT_EQ(ctx.hdrFrameCount, 2);
  EXPECT_FLOAT_EQ(ctx.expTime[1], 0.04f);
  EXPECT_FLOAT_EQ(ctx.expGain[1], 2.5f);
}

// ---------------------------------------------------------------------------
// One table over every range: each bound is accepted, one step beyond is not;
// the console line of old is followed on standard error by one naming the input
// and the allowed range.
struct RangeRow {
  // One checked value: how to set it, the smallest and largest value allowed, and the two names
  // under which a failure is reported. The names differ from the field's own in places, such as
  // bitValue for bitDepth.
  const char* field;
  void (*set)(RunContext&, double);
  double lo, hi, step;
  const char* message;  // printf text of the failure, with the value
  bool expCheck;        // check_exp_info, else check_file_info
  const char* named;    // the value's name in the line that names the file
};

// A lambda without captures turns into the plain function pointer that the row stores. The
// expression works on the names c and v.
#define SETTER(expr) [](RunContext& c, double v) { expr; }

const RangeRow kRanges[] = {
    {"width", SETTER(c.width = static_cast<int>(v)), 64, 8192, 1,
     "exp info error width is out of range %f\n", false, "width"},
    {"height", SETTER(c.height = static_cast<int>(v)), 54, 8192, 1,
     "exp info error height is out of range %f\n", false, "height"},
    {"bitDepth", SETTER(c.bitDepth = static_cast<int>(v)), 8, 14, 1,
     "exp info error bitValue is out of range %f\n", false, "bitValue"},
    {"fileFormat", SETTER(c.fileFormat = static_cast<int>(v)), 0, 1, 1,
     "exp info error fileFmt is out of range %f\n", false, "fileFmt"},
    {"bayerPattern", SETTER(c.bayerPattern = static_cast<uint32_t>(v)), 0, 3, 1,
     "exp info error bayerPattern is out of range %f\n", false, "bayerPattern"},
    {"hdrFrameCount", SETTER(c.hdrFrameCount = static_cast<int>(v)), 1, 3, 1,
     "exp info error hdr_framenum is out of range %f\n", false, "hdr_framenum"},
    {"rGain", SETTER(c.rGain = static_cast<int>(v)), 512, 8192, 1,
     "exp info error rGain is out of range %f\n", true, "rGain"},
    {"bGain", SETTER(c.bGain = static_cast<int>(v)), 512, 8192, 1,
     "exp info error bGain is out of range %f\n", true, "bGain"},
    {"gbGain", SETTER(c.gbGain = static_cast<int>(v)), 512, 2048, 1,
     "exp info error gbGain is out of range %f\n", true, "gbGain"},
    {"grGain", SETTER(c.grGain = static_cast<int>(v)), 512, 2048, 1,
     "exp info error grGain is out of range %f\n", true, "grGain"},
    {"dGain", SETTER(c.dGain = static_cast<int>(v)), 102, 16384, 1,
     "exp info error dGain is out of range %f\n", true, "dGain"},
};

TEST(RangeChecks, BoundsAreInclusiveAtBothEnds) {
  ConsoleCapture out;
  ErrorCapture err;
  for (const RangeRow& r : kRanges) {
    SCOPED_TRACE(r.field);
    // Starts from a new valid context and empties both captures on each call, so the messages
    // compared below belong to this one value.
    const auto check = [&](double v) {
      RunContext c = valid_context();
      set_text(c.inputPath, "raws/cap_64_54_12_0_400_20_1024_1024.raw");
      r.set(c, v);
      out.clear();
      err.clear();
      return r.expCheck ? check_exp_info(c) : check_file_info(c);
    };
    EXPECT_EQ(check(r.lo), 0) << out.text();
    EXPECT_EQ(check(r.hi), 0) << out.text();
    EXPECT_EQ(err.text(), "");
    // One step outside at each end: for the width these are 63 and 8193.
    for (double bad : {r.lo - r.step, r.hi + r.step}) {
      if (std::string(r.field) == "bayerPattern" && bad < 0) continue;  // unsigned field
      EXPECT_EQ(check(bad), 1);
      char expected[128];
      // The console line prints the value with six decimals, as 63.000000, while the line on
      // standard error below prints 63 and the range.
      std::snprintf(expected, sizeof expected, r.message, bad);
      EXPECT_EQ(out.text(), expected);
      std::snprintf(expected, sizeof expected,
                    "pipesim: raws/cap_64_54_12_0_400_20_1024_1024.raw: %s %.0f is out of range, allowed %.0f..%.0f\n",
                    r.named, bad, r.lo, r.hi);
      EXPECT_EQ(err.text(), expected);
    }
  }
}

TEST(RangeChecks, ExposuresOfEveryFrameUpToTheCount) {
  ConsoleCapture out;
  RunContext c = valid_context();
  c.hdrFrameCount = 3;
  // Frames 0 and 1 keep the shortest time with the largest gain, and frame 2 then gets the longest
  // time with the smallest gain. One call so covers the four bounds.
  for (int k = 0; k < 3; ++k) {
    c.expTime[k] = 0.000001f;
    c.expGain[k] = 8192.0f;
  }
  c.expTime[2] = 10.0f;
  c.expGain[2] = 0.01f;
  EXPECT_EQ(check_exp_info(c), 0) << out.text();
  c.expTime[1] = 10.5f;
  c.expGain[2] = 0.0f;
  set_text(c.inputPath, "hdr_64_54_12_0_400_20_1024_1024.raw");
  ErrorCapture err;
  // Both failures are reported by one call, so the check goes on after the first; the status is 1
  // and not a count.
  EXPECT_EQ(check_exp_info(c), 1);
  EXPECT_EQ(out.text(),
            "exp info error exp_time[1] is out of range 10.500000\n"
            "exp info error exp_gain[2] is out of range 0.000000\n");
  EXPECT_EQ(err.text(),
            "pipesim: hdr_64_54_12_0_400_20_1024_1024.raw: exp_time[1] 10.5 is out of range, allowed 0.000001..10\n"
            "pipesim: hdr_64_54_12_0_400_20_1024_1024.raw: exp_gain[2] 0 is out of range, allowed 0.01..8192\n");
  out.clear();
  c.hdrFrameCount = 1;  // exposures 1 and 2 are not looked at
  EXPECT_EQ(check_exp_info(c), 0);
}

TEST(RangeChecks, CropWindowAgainstTheImage) {
  ConsoleCapture out;
  RunContext c = valid_context();
  // An offset equal to the image size is still accepted when the crop width and height are 0.
  c.cropX = 64;
  c.cropY = 54;
  EXPECT_EQ(check_file_info(c), 0) << out.text();
  c.cropX = 32;
  c.cropWidth = 32;
  c.cropY = 0;
  c.cropHeight = 54;
  EXPECT_EQ(check_file_info(c), 0) << out.text();
  // 32 + 36 = 68 goes past the 64 columns, while 32 + 32 just fits.
  c.cropWidth = 36;
  EXPECT_EQ(check_file_info(c), 1);
  // The message mixes bases: sizes are hexadecimal and offsets decimal. The width 36 prints as 24,
  // the height 54 as 36 and the image width 64 as 40, while the offset 32 stays 32.
  EXPECT_EQ(out.text(), "crop is out of img border crop w 24 offx 32 crop y 36 offy 0 w 40 h 36\n");
  out.clear();
  c = valid_context();
  c.cropX = 68;
  c.cropHeight = -2;
  EXPECT_EQ(check_file_info(c), 1);
  EXPECT_NE(out.text().find("crop offset is out of img border offx 68 offy 0 w 40 h 36\n"),
            std::string::npos);
  // The height of -2 is printed as an unsigned hexadecimal number, fffffffe. This message comes
  // from the same call as the one about the offset.
  EXPECT_NE(out.text().find("crop w h is too small, w 0 h fffffffe\n"), std::string::npos);
}

// A frame size with its format, and whether the range check must take it.
struct SizeRow {
  int fileFormat, yuvLayout, width, height;
  bool accepted;
};

void PrintTo(const SizeRow& r, std::ostream* os) {
  *os << r.fileFormat << "/" << r.yuvLayout << " " << r.width << "x" << r.height;
}

class FrameSize : public ::testing::TestWithParam<SizeRow> {};

// The slots are sized from the frame: any size within the ranges is taken,
// also those larger than the smallest slot.
TEST_P(FrameSize, AnySizeWithinTheRangesIsTaken) {
  const SizeRow& r = GetParam();
  RunContext c = valid_context();
  c.fileFormat = r.fileFormat;
  c.yuvLayout = r.yuvLayout;
  // The image size follows the frame size, so the row's values are what decides the result.
  c.width = c.imageWidth = r.width;
  c.height = c.imageHeight = r.height;
  ConsoleCapture out;
  EXPECT_EQ(check_file_info(c), r.accepted ? 0 : 1) << out.text();
  EXPECT_EQ(out.text().find("does not fit"), std::string::npos) << out.text();
  if (r.accepted) EXPECT_EQ(out.text(), "");
}

// 4096 x 5120 is 20971520 samples and 2781 x 7541 is 20971521, so the first two rows lie on both
// sides of one limit. The refused rows go past 8192 in one direction each.
INSTANTIATE_TEST_SUITE_P(
    Sizes, FrameSize,
    ::testing::Values(SizeRow{0, 0, 4096, 5120, true},    // exactly the smallest slot
                      SizeRow{0, 0, 2781, 7541, true},    // one sample over it
                      SizeRow{0, 0, 8192, 8192, true},
                      SizeRow{0, 0, 4000, 3000, true},
                      SizeRow{0, 0, 8192, 6144, true},
                      SizeRow{1, 0, 3840, 2160, true},    // 4:2:0
                      SizeRow{1, 5, 3840, 2160, true},    // 4:4:4
                      SizeRow{1, 2, 4096, 2561, true},    // 4:2:2
                      SizeRow{0, 0, 8194, 2000, false},   // wider than the range
                      SizeRow{1, 2, 2000, 8194, false}),  // taller
    [](const auto& info) {
      const SizeRow& r = info.param;
      // The text handed over looks like raw_4096x5120 or yuv5_3840x2160.
      return pipesim_test::case_name((r.fileFormat ? "yuv" + std::to_string(r.yuvLayout) : "raw") +
                                         "_" + std::to_string(r.width) + "x" + std::to_string(r.height),
                                     info.index);
    });

// ---------------------------------------------------------------------------
TEST_F(InputDesc, FrameInfoBlockWithCheckWordZeroDescribesAnHdrInput) {
  auto bytes = frame_info_bytes(0, 2, 0.01f, 4.0f, 1500, 1700, 1000, 1010, 2048);
  // Its gains, 1 to 5, differ from those of the first block, so taking them over by mistake would
  // show.
  const std::vector<uint8_t> second = frame_info_bytes(0, 2, 0.04f, 1.5f, 1, 2, 3, 4, 5);
  // Fills up with zeros, so the second block starts at byte 100, the offset used for exposure 1
  // below.
  bytes.resize(100, 0);
  bytes.insert(bytes.end(), second.begin(), second.end());
  set_text(ctx.inputPath, dir.write_bytes("hdr.raw", bytes));

  EXPECT_EQ(read_embedded_frame_info(ctx, 0, 0, 1), 0);
  EXPECT_EQ(ctx.embeddedInfoValid, 1);
  EXPECT_EQ(ctx.hdrFrameCount, 2);
  EXPECT_FLOAT_EQ(ctx.expTime[0], 0.01f);
  EXPECT_FLOAT_EQ(ctx.expGain[0], 4.0f);
  EXPECT_EQ(ctx.rGain, 1500);
  EXPECT_EQ(ctx.bGain, 1700);
  EXPECT_EQ(ctx.grGain, 1000);
  EXPECT_EQ(ctx.gbGain, 1010);
  EXPECT_EQ(ctx.dGain, 2048);

  // Exposure 1 takes time and gain only.
  EXPECT_EQ(read_embedded_frame_info(ctx, 100, 1, 0), 0);
  EXPECT_FLOAT_EQ(ctx.expTime[1], 0.04f);
  EXPECT_FLOAT_EQ(ctx.expGain[1], 1.5f);
  EXPECT_EQ(ctx.rGain, 1500);
}

TEST_F(InputDesc, FrameInfoBlockWithNonZeroCheckWordFirstIsAnError) {
  set_text(ctx.inputPath,
           dir.write_bytes("bad.raw", frame_info_bytes(3, 2, 0.01f, 4.0f, 1500, 1700, 1, 1, 1)));
  // The marker is right but the check word is 3. With no valid block seen before, this gives
  // status 1 and leaves the context as it was.
  EXPECT_EQ(read_embedded_frame_info(ctx, 0, 1, 1), 1);
  EXPECT_EQ(ctx.embeddedInfoValid, 0);
  EXPECT_EQ(ctx.hdrFrameCount, 0);
  // Once a valid block was seen, a bad one is passed over.
  ctx.embeddedInfoValid = 1;
  EXPECT_EQ(read_embedded_frame_info(ctx, 0, 1, 1), 0);
}

TEST_F(InputDesc, DataWithoutMarkerOrShortFileIsNoFrameInfo) {
  // The marker needs zeros in its middle, which this data does not have, so it must be taken as
  // plain image data.
  std::vector<uint8_t> plain(200, 0xFF);
  plain[3] = 1;
  set_text(ctx.inputPath, dir.write_bytes("plain.raw", plain));
  EXPECT_EQ(read_embedded_frame_info(ctx, 0, 0, 1), 0);
  EXPECT_EQ(ctx.embeddedInfoValid, 0);
  // A block takes 38 bytes, so a short rest is treated like data without a block and not as a
  // failure.
  EXPECT_EQ(read_embedded_frame_info(ctx, 190, 0, 1), 0);  // only 10 bytes left
  set_text(ctx.inputPath, dir.file("absent.raw"));
  // A file that cannot be opened gives the same answer as one without a block.
  EXPECT_EQ(read_embedded_frame_info(ctx, 0, 0, 1), 0);
  EXPECT_EQ(ctx.embeddedInfoValid, 0);
}

TEST_F(InputDesc, EmbeddedBlocksOfEveryExposureOfAFrameSet) {
  const int64_t frameBytes = 64;
  // Each set has two frames of 64 bytes, so set 1 starts at byte 128 and its blocks lie at 128 and
  // 192.
  std::vector<uint8_t> file(frameBytes * 4, 0);  // skipped set 0, then set 1 of two frames
  const auto a = frame_info_bytes(0, 2, 0.01f, 2.0f, 1500, 1700, 1024, 1024, 1024);
  const auto b = frame_info_bytes(0, 2, 0.03f, 6.0f, 1, 1, 1, 1, 1);
  std::copy(a.begin(), a.end(), file.begin() + 2 * frameBytes);
  std::copy(b.begin(), b.end(), file.begin() + 3 * frameBytes);
  set_text(ctx.inputPath, dir.write_bytes("two.raw", file));
  // The lambda copies the path out of the old context before the assignment replaces it. The valid
  // flag set here makes the reader look for blocks in the image data.
  ctx = [&] {
    RunContext c = valid_context();
    std::memcpy(c.inputPath, ctx.inputPath, sizeof c.inputPath);
    c.hdrFrameCount = 2;
    c.embeddedInfoValid = 1;
    return c;
  }();
  FILE* in = std::fopen(ctx.inputPath, "rb");
  ASSERT_NE(in, nullptr);
  std::fseek(in, 2 * frameBytes, SEEK_SET);
  read_frame_set_exposures(ctx, in, 1, frameBytes, 2);
  // The position must be back at the start of the set, where the image data is read from next.
  EXPECT_EQ(std::ftell(in), 2 * frameBytes);
  std::fclose(in);
  EXPECT_FLOAT_EQ(ctx.expTime[0], 0.01f);
  EXPECT_FLOAT_EQ(ctx.expTime[1], 0.03f);
  EXPECT_FLOAT_EQ(ctx.expGain[1], 6.0f);
  // The gains come from the first exposure's block; the second block carries 1 for each of them.
  EXPECT_EQ(ctx.rGain, 1500);
}

TEST_F(InputDesc, HdrExposurePrefixesAreReadAndThePositionRestored) {
  const int64_t frameBytes = 32;
  std::vector<uint8_t> file(frameBytes * 3, 0);
  // Time and gain of each exposure, placed as two floats at the start of its frame.
  const float values[3][2] = {{0.005f, 1.0f}, {0.02f, 2.0f}, {0.08f, 16.0f}};
  for (int c = 0; c < 3; ++c) {
    for (int v = 0; v < 2; ++v) {
      uint32_t bits;
      std::memcpy(&bits, &values[c][v], 4);
      for (int i = 0; i < 4; ++i) {
        // The offset is frame, then value, then byte: the gain of frame 2 starts at 2 x 32 + 4 =
        // 68.
        file[static_cast<size_t>(c * frameBytes + v * 4 + i)] = static_cast<uint8_t>(bits >> (8 * i));
      }
    }
  }
  const std::string path = dir.write_bytes("prefix.raw", file);
  // Neither a text nor embedded blocks are marked as valid here, so the exposures have to come
  // from the prefixes.
  ctx = valid_context();
  ctx.hdrFrameCount = 3;
  FILE* in = std::fopen(path.c_str(), "rb");
  ASSERT_NE(in, nullptr);
  read_frame_set_exposures(ctx, in, 0, frameBytes, 3);
  EXPECT_EQ(std::ftell(in), 0);
  std::fclose(in);
  for (int c = 0; c < 3; ++c) {
    EXPECT_FLOAT_EQ(ctx.expTime[c], values[c][0]) << c;
    EXPECT_FLOAT_EQ(ctx.expGain[c], values[c][1]) << c;
  }
}

TEST_F(InputDesc, SingleExposureWithoutDescriptionKeepsTheNameValues) {
  ctx = valid_context();
  ctx.expTime[0] = 0.5f;
  // With one exposure and no description no file is needed, so a null file is passed and the time
  // of 0.5 has to stay.
  read_frame_set_exposures(ctx, nullptr, 3, 100, 1);
  EXPECT_FLOAT_EQ(ctx.expTime[0], 0.5f);
}
