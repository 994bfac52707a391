// Dump names, sample and YUV files, Bayer BMPs, YUV to BGR conversion, chroma
// upsampling and PNG pictures.

#include <gtest/gtest.h>
#include <lodepng.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "console_capture.h"
#include "param_names.h"
#include "pipesim/writers.h"
#include "temp_dir.h"

using namespace pipesim;
using pipesim_test::ConsoleCapture;
using pipesim_test::ErrorCapture;
using pipesim_test::stop_status_of;
using pipesim_test::read_file;
using pipesim_test::TempDir;

namespace {

// The writers take bit depth, sampling and arrangement from such a word, so it decides both the
// YUV file name and the sample size. kYuv422P8Word, for instance, gives 422P_8b in a name.
constexpr uint32_t kRgb10Word = 0x2001E000;      // 30 bits a pixel
constexpr uint32_t kYuv444I8Word = 0x10018440;   // 24 bits, interleaved
constexpr uint32_t kYuv444I10Word = 0x1001E440;  // 30 bits, interleaved
constexpr uint32_t kYuv420Sp10Word = 0x1000F221;
constexpr uint32_t kYuv422P8Word = 0x10010242;
constexpr uint32_t kBayerRggb12Word = 0x3000C030;

// Taking the array by reference keeps its size, so sizeof is the field's capacity and not that of
// a pointer. Text that does not fit is cut and still ends in a null byte.
void set_run_text(char (&field)[kRunInfoTextBytes], const std::string& text) {
  std::snprintf(field, sizeof field, "%s", text.c_str());
}

// Builds the smallest header the tests need. The fixed file name is why expected names begin with
// img.raw. The remaining fields start value-initialised, so tests that need a bit depth or scratch
// memory set those themselves afterwards.
ImageHeaderCommon header(const std::string& folder, int w, int h, const std::string& suffix = "") {
  ImageHeaderCommon hdr{};
  hdr.width = w;
  hdr.height = h;
  set_run_text(hdr.runInfo.outputFolder, folder);
  set_run_text(hdr.runInfo.fileName, "img.raw");
  set_run_text(hdr.runInfo.suffix, suffix);
  return hdr;
}

// Splits samples by shifting instead of copying memory, so the expected bytes do not depend on the
// host's byte order: 0x0101 + 0xFF = 0x0200 becomes 00 02.
std::vector<uint8_t> le_bytes(const std::vector<uint16_t>& samples) {
  std::vector<uint8_t> out;
  for (uint16_t s : samples) {
    out.push_back(static_cast<uint8_t>(s));
    out.push_back(static_cast<uint8_t>(s >> 8));
  }
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------
struct NameCase {
  int layout;
  const char* module;
  const char* suffix;
  int counter;
  uint32_t word;
  const char* expected;  // nullptr: no name can be built
};

// GoogleTest finds this overload through argument-dependent lookup, so it has to stay in the
// namespace of NameCase. It leaves out the expected name, which may be null and must not be
// streamed as a string.
void PrintTo(const NameCase& c, std::ostream* os) {
  *os << c.layout << " " << c.module << " '" << c.suffix << "' " << c.counter;
}

class DumpNames : public ::testing::TestWithParam<NameCase> {};

// Pins how the layouts build a name. Raw names ignore counter and suffix, so the frames of one
// input share a file. BMP names carry the counter and keep a trailing underscore even without a
// suffix, while PNG names add the underscore only when there is one. YUV names omit the counter,
// and a suffix repeats the extension: conv422 with v2070 ends in _422SP_8b.yuv_v2070.yuv.
TEST_P(DumpNames, FromLayoutSuffixAndCounter) {
  const NameCase& c = GetParam();
  const ImageHeaderCommon hdr = header("./result", 64, 54, c.suffix);
  char name[512];
  const bool built = dump_file_name(hdr, c.module, c.layout, c.counter, c.word, name, sizeof name);
  // For a refused name only the return value is checked, as the content of the buffer is not part
  // of the expectation.
  if (!c.expected) {
    EXPECT_FALSE(built);
    return;
  }
  ASSERT_TRUE(built);
  EXPECT_STREQ(name, c.expected);
}

// The three null cases fail for different reasons: an arrangement with no name, a sampling with no
// name, and layout 3, which is refused although the same word builds a name under layout 2.
INSTANTIATE_TEST_SUITE_P(
    Layouts, DumpNames,
    ::testing::Values(
        NameCase{0, "blc", "", 0, kBayerRggb12Word, "./result/img.raw_blc.raw"},
        NameCase{0, "blc", "v1", 4, kBayerRggb12Word, "./result/img.raw_blc.raw"},
        NameCase{1, "vxdm", "v1", 0, kRgb10Word, "./result/img.raw_vxdm.rgb"},
        NameCase{7, "blc", "", 0, kBayerRggb12Word, "./result/img.raw_blc_0_.bmp"},
        NameCase{7, "blc", "v1", 2, kBayerRggb12Word, "./result/img.raw_blc_2_v1.bmp"},
        NameCase{4, "lsc", "", 0, kRgb10Word, "./result/img.raw_lsc_0.png"},
        NameCase{4, "lsc", "v1", 3, kRgb10Word, "./result/img.raw_lsc_3_v1.png"},
        NameCase{2, "conv422", "v2070", 0, kYuv422SpWord,
                 "./result/img.raw_conv422_422SP_8b.yuv_v2070.yuv"},
        NameCase{2, "csm", "", 5, kYuv420Sp10Word, "./result/img.raw_csm_420SP_10b.yuv"},
        NameCase{2, "csm", "", 0, kYuv444I8Word, "./result/img.raw_csm_444I_8b.yuv"},
        NameCase{2, "csm", "", 0, kYuv422P8Word, "./result/img.raw_csm_422P_8b.yuv"},
        NameCase{2, "csm", "", 0, 0x10010243, nullptr},  // arrangement 3
        NameCase{2, "csm", "", 0, 0x10010331, nullptr},  // unknown sampling
        NameCase{3, "csm", "", 0, kYuv422SpWord, nullptr}),
    [](const auto& info) {
      // Several cases share layout and module, such as the csm ones of layout 2, so the index is
      // passed along too; GoogleTest requires unique names within a suite.
      return pipesim_test::case_name(
          "layout" + std::to_string(info.param.layout) + "_" + info.param.module, info.index);
    });

// The folder text has 300 characters and the buffer 256 bytes. A shortened path could point to
// some other file, so the function must return false.
TEST(DumpNames, OverlongNameIsRefusedNotCut) {
  ImageHeaderCommon hdr = header(std::string(300, 'd'), 64, 54);
  char name[256];
  EXPECT_FALSE(dump_file_name(hdr, "blc", kLayoutRawSamples, 0, kBayerRggb12Word, name, sizeof name));
}

// ---------------------------------------------------------------------------
class DumpFiles : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return dir.file(name); }
  // GoogleTest creates a new fixture object for each test, so every test starts with an empty
  // folder. The member is built while the test is current, which lets it take the test's name.
  TempDir dir;
};

// Frame number 0 creates or truncates the file and higher numbers append to it. Since the raw name
// holds no counter, this number alone separates a new input from a later frame of the same one.
TEST_F(DumpFiles, RawDumpsOfLaterFramesAreAppended) {
  const int w = 4, h = 3;
  const ImageHeaderCommon hdr = header(dir.path().string(), w, h);
  std::vector<uint8_t> expected;
  for (int frame = 0; frame < 3; ++frame) {
    std::vector<uint16_t> samples(static_cast<size_t>(w * h));
    // The step of 1000 a frame makes the frames differ, so a lost, repeated or swapped frame
    // changes the result.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint16_t>(frame * 1000 + i);
    write_image_dump(hdr, samples.data(), kBayerRggb12Word, kLayoutRawSamples, "blc", frame);
    const auto bytes = le_bytes(samples);
    expected.insert(expected.end(), bytes.begin(), bytes.end());
  }
  EXPECT_EQ(read_file(path("img.raw_blc.raw")), expected);
  // Three frames of 4 x 3 samples at two bytes each make 72 bytes, which shows that the comparison
  // above was not between two empty vectors.
  ASSERT_EQ(expected.size(), size_t{3 * w * h * 2});

  // A new input starts the file again.
  std::vector<uint16_t> one(static_cast<size_t>(w * h), 7);
  write_image_dump(hdr, one.data(), kBayerRggb12Word, kLayoutRawSamples, "blc", 0);
  EXPECT_EQ(read_file(path("img.raw_blc.raw")), le_bytes(one));
}

// Twelve samples for 2 x 2 pixels must come out as 24 bytes. The values start at 0x100, so both
// bytes of a sample carry data and a dropped high byte would show.
TEST_F(DumpFiles, RgbDumpWritesThreeSamplesAPixel) {
  const ImageHeaderCommon hdr = header(dir.path().string(), 2, 2);
  std::vector<uint16_t> samples(12);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint16_t>(0x100 + i);
  write_image_dump(hdr, samples.data(), kRgb10Word, kLayoutRgbSamples, "vxdm", 0);
  EXPECT_EQ(read_file(path("img.raw_vxdm.rgb")), le_bytes(samples));
}

// The last argument is the size of a sample in memory. With 4 the writer must keep all 32 bits:
// 0x000FFFFF does not fit in 16, and 2 x 2 samples fill 16 bytes. The comparison is with the
// host's own memory layout.
TEST_F(DumpFiles, MergedFramesAreDumpedWithFourBytesASample) {
  const ImageHeaderCommon hdr = header(dir.path().string(), 2, 2);
  const std::vector<uint32_t> merged = {0x000FFFFF, 0x00012345, 0, 0x00080000};
  write_image_dump(hdr, merged.data(), kBayerRggb12Word, kLayoutRawSamples, "hdr_merge", 0, 4);
  const auto bytes = read_file(path("img.raw_hdr_merge.raw"));
  ASSERT_EQ(bytes.size(), size_t{16});
  EXPECT_EQ(std::memcmp(bytes.data(), merged.data(), 16), 0);
}

// Samples arrive as 16-bit values and lose their high byte without clamping. So 256 becomes 0, 300
// becomes 300 - 256 = 44, and 1000, which is 0x3E8, becomes 0xE8; saturation would have given 255
// for these.
TEST_F(DumpFiles, EightBitYuvKeepsTheLowBits) {
  const int w = 4, h = 2;  // 4:2:0: 8 luma + 4 chroma samples
  const ImageHeaderCommon hdr = header(dir.path().string(), w, h);
  const std::vector<uint16_t> samples = {0, 1, 255, 256, 257, 511, 0x1234, 0xFFFF,
                                         128, 300, 64, 1000};
  write_image_dump(hdr, samples.data(), kYuv420SpWord, kLayoutYuvFile, "csm", 0);
  const auto bytes = read_file(path("img.raw_csm_420SP_8b.yuv"));
  const std::vector<uint8_t> expected = {0, 1, 255, 0, 1, 255, 0x34, 0xFF, 128, 44, 64, 0xE8};
  EXPECT_EQ(bytes, expected);
}

// Above 8 bits a sample takes two bytes, low byte first. The second call uses frame number 1, so
// YUV files append just as raw ones do.
TEST_F(DumpFiles, TenBitYuvWritesTwoBytesASample) {
  const int w = 4, h = 2;
  const ImageHeaderCommon hdr = header(dir.path().string(), w, h, "s");
  std::vector<uint16_t> samples(static_cast<size_t>(w * h * 3 / 2));
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint16_t>(1023 - 40 * i);
  write_image_dump(hdr, samples.data(), kYuv420Sp10Word, kLayoutYuvFile, "csm", 0);
  write_image_dump(hdr, samples.data(), kYuv420Sp10Word, kLayoutYuvFile, "csm", 1);
  const auto bytes = read_file(path("img.raw_csm_420SP_10b.yuv_s.yuv"));
  // One 4:2:0 frame of 4 x 2 has 12 samples or 24 bytes, and two frames give 48.
  ASSERT_EQ(bytes.size(), size_t{2 * 2 * w * h * 3 / 2});
  auto expected = le_bytes(samples);
  // Appending a vector to itself needs room first, as growth during the insert would move the
  // elements being read.
  expected.insert(expected.end(), expected.begin(), expected.end());
  EXPECT_EQ(bytes, expected);
}

// A word that does not suit the layout is reported on the console in hexadecimal and the call
// returns normally, so the four calls run one after the other. The check on the folder makes sure
// that no empty file was created before the word was rejected.
TEST_F(DumpFiles, WordsThatDoNotFitTheLayoutWriteNothing) {
  const ImageHeaderCommon hdr = header(dir.path().string(), 4, 2);
  std::vector<uint16_t> samples(24, 1);
  ConsoleCapture out;
  write_image_dump(hdr, samples.data(), kBayerRggb12Word, kLayoutYuvFile, "csm", 0);
  write_image_dump(hdr, samples.data(), 0x10010331, kLayoutYuvFile, "csm", 0);
  write_image_dump(hdr, samples.data(), kBayerRggb12Word, kLayoutPng, "csm", 0);
  write_image_dump(hdr, samples.data(), 0x10010331, kLayoutPng, "csm", 0);
  EXPECT_EQ(out.text(),
            "TR_ERROR: write file fmt(3000c030) error\n\n"
            "TR_ERROR: write file fmt(10010331) error\n\n"
            "TR_ERROR: write file fmt(3000c030) error\n\n"
            "TR_ERROR: write file fmt(10010331) error\n\n");
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// A dump that cannot be written stops the run (exit status 2) after its line;
// the line of the original console is kept before it.
TEST_F(DumpFiles, UnwritableFolderStopsTheRun) {
  // The parents of this folder do not exist, and the writers are expected to fail on them instead
  // of creating them.
  const ImageHeaderCommon hdr = header(dir.file("no/such/folder"), 4, 2);
  std::vector<uint16_t> samples(12, 1);
  const std::string yuv = dir.file("no/such/folder") + "/img.raw_csm_420SP_8b.yuv";
  {
    // The braces end each pair of captures before the next begins, so every text holds the output
    // of a single call.
    ConsoleCapture out;
    ErrorCapture err;
    // The stop has to be caught here, since otherwise the first failed write would end the test
    // program before the BMP and PNG checks.
    EXPECT_EQ(stop_status_of([&] { write_image_dump(hdr, samples.data(), kYuv420SpWord, kLayoutYuvFile, "csm", 0); }),
              kExitOutputFailed);
    EXPECT_EQ(out.text(), "TR_ERROR: open file(" + yuv + ") error!\n\n");
    EXPECT_EQ(err.text(), "pipesim: cannot write " + yuv + ": No such file or directory\n");
  }
  const std::string bmp = dir.file("no/such/folder") + "/img.raw_blc_0_.bmp";
  {
    ConsoleCapture out;
    ErrorCapture err;
    EXPECT_EQ(stop_status_of([&] { write_image_dump(hdr, samples.data(), kBayerRggb12Word, kLayoutBayerBmp, "blc", 0); }),
              kExitOutputFailed);
    EXPECT_EQ(out.text(), "create the bmp file error!\n");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The reason after the path is left open for BMP files.
    EXPECT_EQ(err.text().rfind("pipesim: cannot write " + bmp, 0), 0u) << err.text();
  }
  const std::string png = dir.file("no/such/folder") + "/img.png";
  std::vector<uint8_t> scratch(4 * 2 * 3);
  ErrorCapture err;
  // This calls the PNG writer directly, without a header or a built name. The 12 samples are
  // enough for 4 x 1 pixels of three samples, and the scratch buffer of 24 bytes is larger than
  // the 12 output bytes.
  EXPECT_EQ(stop_status_of([&] { write_png_rgb(png.c_str(), samples.data(), 4, 1, 8, scratch.data(), scratch.size()); }),
            kExitOutputFailed);
  EXPECT_EQ(err.text(), "pipesim: cannot write " + png + ": No such file or directory\n");
}

// A write that fails half way (here every write: /dev/full) leaves no file.
TEST_F(DumpFiles, FullDiskLeavesNoPartialFile) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const ImageHeaderCommon hdr = header(dir.path().string(), 4, 2);
  std::vector<uint16_t> samples(12, 1);
  const std::string name = dir.file("img.raw_csm_420SP_8b.yuv");
  // The link stands at the very name the writer will build, so opening succeeds and the failure
  // comes only when data is written or flushed. That reaches a later error path than a missing
  // folder does.
  std::filesystem::create_symlink("/dev/full", name);
  ErrorCapture err;
  EXPECT_EQ(stop_status_of([&] { write_image_dump(hdr, samples.data(), kYuv420SpWord, kLayoutYuvFile, "csm", 0); }),
            kExitOutputFailed);
  EXPECT_EQ(err.text(), "pipesim: cannot write " + name + ": No space left on device\n");
  // symlink_status looks at the link itself and does not follow it, so a link left behind would be
  // found whatever its target is.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(name)));
}

// ---------------------------------------------------------------------------
TEST(Bmp, HeaderFields) {
  uint8_t h[54];
  // The sizes are chosen so that padding matters: 5 pixels take 15 bytes, rounded up to 16. The
  // image part is then 16 x 3 = 48 bytes and the whole file 54 + 48 = 102.
  bmp24_header(5, 3, h);
  const auto u32 = [&h](int at) {
    // Header fields are little-endian and start at offsets such as 2 and 10, so they are put
    // together byte by byte instead of being read through a cast pointer.
    return static_cast<uint32_t>(h[at] | (h[at + 1] << 8) | (h[at + 2] << 16) | (h[at + 3] << 24));
  };
  const auto u16 = [&h](int at) { return static_cast<uint32_t>(h[at] | (h[at + 1] << 8)); };
  EXPECT_EQ(h[0], 'B');
  EXPECT_EQ(h[1], 'M');
  EXPECT_EQ(bmp24_row_bytes(5), size_t{16});
  EXPECT_EQ(u32(2), 54u + 16 * 3);
  EXPECT_EQ(u32(6), 0u);
  EXPECT_EQ(u32(10), 54u);
  EXPECT_EQ(u32(14), 40u);
  EXPECT_EQ(u32(18), 5u);
  EXPECT_EQ(u32(22), 3u);
  EXPECT_EQ(u16(26), 1u);
  EXPECT_EQ(u16(28), 24u);
  EXPECT_EQ(u32(30), 0u);
  EXPECT_EQ(u32(34), 16u * 3);
  for (int i = 38; i < 54; ++i) EXPECT_EQ(h[i], 0) << i;
}

TEST(Bmp, BayerColoursByPattern) {
  // Each row is one pattern and each column one parity pair, with 0 for blue, 1 for green and 2
  // for red. Every row holds green twice and the other two once.
  const int expected[4][4] = {{0, 1, 1, 2}, {1, 0, 2, 1}, {1, 2, 0, 1}, {2, 1, 1, 0}};
  for (int p = 0; p < 4; ++p) {
    for (int parity = 0; parity < 4; ++parity) {
      // The bases 2 and 4 are even, so they leave the parity as it is and show that the pattern
      // repeats away from the origin.
      EXPECT_EQ(bayer_bgr_index(p, 2 + (parity >> 1), 4 + (parity & 1)), expected[p][parity]);
    }
  }
}

// Two pixels take 6 bytes and are padded to 8, and the padding bytes are 0x30, not zero. Each
// pixel sets only the byte of its own colour in B, G, R order, so red 0x0AB0 >> 4 = 0xAB is stored
// as 0, 0, 0xAB.
TEST_F(DumpFiles, BayerPictureOfWidthTwoIsBottomUpWithPaddedRows) {
  // RGGB, 12 bits: R G / G B; samples >> 4.
  const ImageHeaderCommon hdr = header(dir.path().string(), 2, 2);
  const std::vector<uint16_t> samples = {0x0AB0, 0x0CD0, 0x0120, 0x0FF0};
  write_image_dump(hdr, samples.data(), kBayerRggb12Word, kLayoutBayerBmp, "blc", 0);
  const auto bytes = read_file(path("img.raw_blc_0_.bmp"));
  ASSERT_EQ(bytes.size(), size_t{54 + 2 * 8});
  const std::vector<uint8_t> rows(bytes.begin() + 54, bytes.end());
  const std::vector<uint8_t> expected = {
      // last row first: G(0x12) then B(0xFF)
      0, 0x12, 0, 0xFF, 0, 0, 0x30, 0x30,
      // first row: R(0xAB) then G(0xCD)
      0, 0, 0xAB, 0, 0xCD, 0, 0x30, 0x30};
  EXPECT_EQ(rows, expected);
}

// The depth of 20 in the header replaces the 12 bits of the word for merged samples. The shift to
// 8 bits is 20 - 8 = 12, so 0xABCDE becomes 0xAB and 0x12345 becomes 0x12.
TEST_F(DumpFiles, MergedBayerPictureShiftsByTheHeaderDepth) {
  ImageHeaderCommon hdr = header(dir.path().string(), 2, 1);
  hdr.bitDepth = 20;
  const std::vector<uint32_t> merged = {0xABCDE, 0x12345};
  write_image_dump(hdr, merged.data(), kBayerRggb12Word, kLayoutBayerBmp, "hdr_merge", 1, 4);
  const auto bytes = read_file(path("img.raw_hdr_merge_1_.bmp"));
  ASSERT_EQ(bytes.size(), size_t{54 + 8});
  const std::vector<uint8_t> row(bytes.begin() + 54, bytes.end());
  EXPECT_EQ(row, (std::vector<uint8_t>{0, 0, 0xAB, 0, 0x12, 0, 0x30, 0x30}));
}

// ---------------------------------------------------------------------------
TEST(YuvToBgr, LimitedRangeBlackIsZero) {
  const std::vector<uint16_t> yuv = {64, 512, 512, 940, 512, 512};
  // The fill value differs from the expected zeros, so a pixel that was never written cannot pass
  // as black.
  std::vector<uint16_t> bgr(6, 0xFFFF);
  ASSERT_TRUE(yuv_to_bgr(yuv.data(), bgr.data(), 2, 1, kYuv444I10Word, 1));
  EXPECT_EQ(bgr[0], 0);
  EXPECT_EQ(bgr[1], 0);
  EXPECT_EQ(bgr[2], 0);
  // Y 940: (940 - 64) x 1.1636363 = 1019.3
  EXPECT_EQ(bgr[3], 1019);
  ASSERT_TRUE(yuv_to_bgr(yuv.data(), bgr.data(), 2, 1, kYuv444I10Word, 0));
  EXPECT_EQ(bgr[0], 64);
}

// The chroma centre is 128 for 8 bits, so 138 and 108 stand for +10 and -20. The results are cut
// to 117, 110 and 71 in B, G, R order. In the second pixel both chroma values add to 250, so blue
// and red stop at 255.
TEST(YuvToBgr, FullRangeColourAndClamping) {
  // Y 100, U +10, V -20: B 117.79, R 71.85, G 110.88; then a saturated pixel.
  const std::vector<uint16_t> yuv = {100, 138, 108, 250, 255, 255};
  std::vector<uint16_t> bgr(6, 0);
  ASSERT_TRUE(yuv_to_bgr(yuv.data(), bgr.data(), 2, 1, kYuv444I8Word, 0));
  EXPECT_EQ(bgr[0], 117);
  EXPECT_EQ(bgr[1], 110);
  EXPECT_EQ(bgr[2], 71);
  EXPECT_EQ(bgr[3], 255);
  EXPECT_EQ(bgr[5], 255);
}

// 4:4:4 input has to be interleaved, and 4:2:0 or 4:2:2 input semi-planar. The untouched zeros in
// the output show that the arrangement is checked before any pixel is written.
TEST(YuvToBgr, WrongArrangementsConvertNothing) {
  ConsoleCapture out;
  std::vector<uint16_t> yuv(48, 100), bgr(48, 0);
  EXPECT_FALSE(yuv_to_bgr(yuv.data(), bgr.data(), 4, 2, 0x10018442, 0));
  EXPECT_FALSE(yuv_to_bgr(yuv.data(), bgr.data(), 4, 2, kYuv422P8Word, 0));
  EXPECT_FALSE(yuv_to_bgr(yuv.data(), bgr.data(), 4, 2, 0x10010240, 0));
  EXPECT_EQ(out.text(),
            "TR_ERROR: input yuv fmt error[444 not YUVYUV...]\n\n"
            "TR_ERROR: input yuv fmt error[420 or 422 not YYYYY...UVUV....]\n\n"
            "TR_ERROR: input yuv fmt error[420 or 422 not YYYYY...UVUV....]\n\n");
  EXPECT_EQ(bgr, std::vector<uint16_t>(48, 0));
}

// Here the word suits the PNG layout, but the conversion refuses its planar arrangement. The
// caller must then stop before encoding, or a picture of unconverted scratch data would appear.
// The run itself goes on.
TEST_F(DumpFiles, RejectedPictureWritesNoPng) {
  ImageHeaderCommon hdr = header(dir.path().string(), 4, 2);
  std::vector<uint16_t> scratch(4 * 2 * 3);
  hdr.scratch = scratch.data();
  hdr.scratchSamples = scratch.size();
  std::vector<uint16_t> yuv(16, 100);
  ConsoleCapture out;
  write_image_dump(hdr, yuv.data(), kYuv422P8Word, kLayoutPng, "csm", 0);
  EXPECT_EQ(out.text(), "TR_ERROR: input yuv fmt error[420 or 422 not YYYYY...UVUV....]\n\n");
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// ---------------------------------------------------------------------------
TEST(ChromaPlanes, SemiPlanarIsSplitIntoUThenV) {
  // 4 x 2, 4:2:2: two chroma rows of U V U V.
  const std::vector<uint16_t> sp = {1, 2, 3, 4, 5, 6, 7, 8, 10, 20, 11, 21, 12, 22, 13, 23};
  std::vector<uint16_t> planar(16, 0);
  split_chroma_planes(sp.data(), planar.data(), 4, 2, kSampling422);
  EXPECT_EQ(planar, (std::vector<uint16_t>{1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 20, 21, 22, 23}));
  // 4 x 2, 4:2:0: one chroma row.
  std::vector<uint16_t> planar420(12, 0);
  // The same input serves again, but 4:2:0 has half the chroma rows, so only the first four chroma
  // samples are read. U then starts at index 8 and V at 10, not at 12 as in the 4:2:2 result.
  split_chroma_planes(sp.data(), planar420.data(), 4, 2, kSampling420);
  EXPECT_EQ(planar420, (std::vector<uint16_t>{1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 20, 21}));
}

// Even positions copy the chroma sample at x / 2. Odd ones use four neighbours weighted -1, 9, 9,
// -1 over 16; where one of the four lies outside the row, the sample to the left is repeated. With
// four samples a row, that happens at positions 1, 5 and 7.
TEST(ChromaUpsampling, HorizontalEdgesAndOddPositions) {
  // 8 x 1, 4:2:2: U row 10 20 40 80, V row 100 0 0 100.
  std::vector<uint16_t> planar = {0, 1, 2, 3, 4, 5, 6, 7, 10, 20, 40, 80, 100, 0, 0, 100};
  std::vector<uint16_t> out(24, 0xFFFF);
  upsample_chroma_444(planar.data(), out.data(), 8, 1, kSampling422, 255);
  const std::vector<uint16_t> luma(out.begin(), out.begin() + 8);
  const std::vector<uint16_t> u(out.begin() + 8, out.begin() + 16);
  const std::vector<uint16_t> v(out.begin() + 16, out.end());
  EXPECT_EQ(luma, (std::vector<uint16_t>{0, 1, 2, 3, 4, 5, 6, 7}));
  // Position 3 is the only odd one with both neighbours: (60 x 9 - 90 + 8) >> 4 = 28.
  EXPECT_EQ(u, (std::vector<uint16_t>{10, 10, 20, 28, 40, 40, 80, 80}));
  // (0 x 9 - 200 + 8) >> 4 is negative: 0.
  EXPECT_EQ(v, (std::vector<uint16_t>{100, 100, 0, 0, 0, 0, 100, 100}));
  // The last argument is the largest value allowed. It limits the interpolated 28 at position 3 as
  // well as the copied 80 at position 6.
  upsample_chroma_444(planar.data(), out.data(), 8, 1, kSampling422, 25);
  EXPECT_EQ(out[8 + 3], 25);
  EXPECT_EQ(out[8 + 6], 25);
}

// U changes only from row to row and V only from column to column. Each plane therefore tests one
// direction, and both must give the same eight values, since rows and columns use the same filter
// and edge rule.
TEST(ChromaUpsampling, FourTwoZeroInterpolatesColumnsToo) {
  // 8 x 8, 4:2:0: U rows constant 10, 20, 40, 80; V columns 10 20 40 80.
  const int w = 8, h = 8;
  std::vector<uint16_t> planar(static_cast<size_t>(w * h + 2 * 16), 0);
  const uint16_t steps[4] = {10, 20, 40, 80};
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      planar[static_cast<size_t>(w * h + r * 4 + c)] = steps[r];
      // The V plane follows the 16 samples of U, so its index starts at w * h + 16.
      planar[static_cast<size_t>(w * h + 16 + r * 4 + c)] = steps[c];
    }
  }
  std::vector<uint16_t> out(static_cast<size_t>(3 * w * h), 0);
  upsample_chroma_444(planar.data(), out.data(), w, h, kSampling420, 1023);
  const uint16_t line[8] = {10, 10, 20, 28, 40, 40, 80, 80};
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      EXPECT_EQ(out[static_cast<size_t>(w * h + y * w + x)], line[y]) << "U " << x << "," << y;
      EXPECT_EQ(out[static_cast<size_t>(2 * w * h + y * w + x)], line[x]) << "V " << x << "," << y;
    }
  }
}

// ---------------------------------------------------------------------------
TEST_F(DumpFiles, RgbPictureDecodesToTheExpectedBytes) {
  // A width of 3 gives rows of 9 bytes, so padding such as BMP rows have would shift the second
  // row and be noticed.
  const int w = 3, h = 2;
  ImageHeaderCommon hdr = header(dir.path().string(), w, h);
  std::vector<uint16_t> scratch(static_cast<size_t>(w * h * 3));
  hdr.scratch = scratch.data();
  hdr.scratchSamples = scratch.size();
  std::vector<uint16_t> bgr(static_cast<size_t>(w * h * 3));
  // The values stay within 10 bits and differ between the channels, so swapped colours show up.
  // Pixel 0 holds 0, 97, 194 and must decode to red 194 >> 2 = 48, green 24 and blue 0.
  for (size_t i = 0; i < bgr.size(); ++i) bgr[i] = static_cast<uint16_t>((i * 97) % 1024);
  write_image_dump(hdr, bgr.data(), kRgb10Word, kLayoutPng, "vxdm", 0);

  unsigned char* decoded = nullptr;
  unsigned dw = 0, dh = 0;
  ASSERT_EQ(lodepng_decode24_file(&decoded, &dw, &dh, path("img.raw_vxdm_0.png").c_str()), 0u);
  // The decoder allocates the pixels with malloc, so they are released with free, also when a
  // later assertion leaves the test early.
  std::unique_ptr<unsigned char, decltype(&std::free)> hold(decoded, &std::free);
  ASSERT_EQ(dw, unsigned(w));
  ASSERT_EQ(dh, unsigned(h));
  for (int p = 0; p < w * h; ++p) {
    EXPECT_EQ(decoded[3 * p + 0], bgr[static_cast<size_t>(3 * p + 2)] >> 2) << p;  // red
    EXPECT_EQ(decoded[3 * p + 1], bgr[static_cast<size_t>(3 * p + 1)] >> 2) << p;
    EXPECT_EQ(decoded[3 * p + 2], bgr[static_cast<size_t>(3 * p + 0)] >> 2) << p;  // blue
  }
}

// Follows the longer path in which the samples are first converted and then encoded. Neutral
// chroma makes red, green and blue equal to the luma, and the exact values 0 to 210 show that the
// picture is treated as full range.
TEST_F(DumpFiles, YuvPictureIsConvertedBeforeEncoding) {
  const int w = 4, h = 2;
  ImageHeaderCommon hdr = header(dir.path().string(), w, h, "x");
  std::vector<uint16_t> scratch(static_cast<size_t>(w * h * 3));
  hdr.scratch = scratch.data();
  hdr.scratchSamples = scratch.size();
  // 4:2:2 semi-planar, 8 bits: grey luma ramp, neutral chroma.
  std::vector<uint16_t> yuv(static_cast<size_t>(w * h * 2), 128);
  for (int i = 0; i < w * h; ++i) yuv[static_cast<size_t>(i)] = static_cast<uint16_t>(30 * i);
  write_image_dump(hdr, yuv.data(), kYuv422SpWord, kLayoutPng, "conv422", 2);

  unsigned char* decoded = nullptr;
  unsigned dw = 0, dh = 0;
  ASSERT_EQ(lodepng_decode24_file(&decoded, &dw, &dh, path("img.raw_conv422_2_x.png").c_str()), 0u);
  std::unique_ptr<unsigned char, decltype(&std::free)> hold(decoded, &std::free);
  for (int p = 0; p < w * h; ++p) {
    for (int c = 0; c < 3; ++c) EXPECT_EQ(decoded[3 * p + c], 30 * p) << p;
  }
}
