// Frame protocol, logger, Bayer channel table and the two convolutions.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "console_capture.h"
#include "pipesim/frame_helpers.h"

using namespace pipesim;
using pipesim_test::ConsoleCapture;

// ---------------------------------------------------------------------------
TEST(SimLog, OnlyErrorsArePrintedWithTheLevelName) {
  ConsoleCapture out;
  sim_log(TR_INFO, "x=%d\n", 5);
  sim_log(TR_DEBUG, "x=%d\n", 5);
  EXPECT_EQ(out.text(), "");
  sim_log(TR_ERROR, "x=%d\n", 5);
  // One newline comes from the message and one is added by sim_log, hence the blank line.
  EXPECT_EQ(out.text(), "TR_ERROR: x=5\n\n");
}

TEST(SimLog, LongMessageIsCutTo1023Characters) {
  ConsoleCapture out;
  const std::string message(2000, 'a');
  sim_log(TR_ERROR, "%s", message.c_str());
  // The limit applies to the message alone: the level prefix is not counted, and the final newline
  // is still added after the cut.
  EXPECT_EQ(out.text(), "TR_ERROR: " + std::string(1023, 'a') + "\n");
}

// ---------------------------------------------------------------------------
TEST(BayerChannelIndex, AllPatternsAndParities) {
  // Rows: patterns 0..3; columns: (row, column) parity 00, 01, 10, 11.
  const int expected[4][4] = {{3, 2, 1, 0}, {2, 3, 0, 1}, {1, 0, 3, 2}, {0, 1, 2, 3}};
  for (int p = 0; p < 4; ++p) {
    // The large coordinates check that only the lowest bit of row and column matters: row 1081
    // must behave like row 1, and column 1919 like column 1.
    for (int row : {0, 1, 6, 1081}) {
      for (int col : {0, 1, 4, 1919}) {
        // Builds the column index of the table above from the two low bits: an odd row with an
        // even column gives 2.
        const int parity = ((row & 1) << 1) | (col & 1);
        EXPECT_EQ(bayer_channel_index(nullptr, p, row, col), expected[p][parity])
            << "pattern " << p << " row " << row << " col " << col;
      }
    }
  }
  for (int row = 0; row < 2; ++row) {
    for (int col = 0; col < 2; ++col) {
      // Pattern numbers outside 0..3, on either side, give channel 0 at every position.
      EXPECT_EQ(bayer_channel_index(nullptr, 7, row, col), 0);
      EXPECT_EQ(bayer_channel_index(nullptr, -1, row, col), 0);
    }
  }
}

// ---------------------------------------------------------------------------
// A rows x cols area inside a plane padded by `pad` samples on every side.
template <class T>
struct PaddedPlane {
  // The stride includes the padding on both sides. A 3 x 4 area with pad 1 has stride 6 and 30
  // samples, and its origin lies at index 7.
  int rows, cols, pad, stride;
  std::vector<T> data;
  PaddedPlane(int r, int c, int p, T fill)
      : rows(r), cols(c), pad(p), stride(c + 2 * p), data(static_cast<size_t>((r + 2 * p) * (c + 2 * p)), fill) {}
  T* origin() { return data.data() + pad * stride + pad; }
  // Indices may run from -pad up to the size plus pad - 1, so a test can fill the border that a
  // kernel reads around the area.
  T& at(int i, int j) { return origin()[i * stride + j]; }
};

TEST(Conv2dS16, SumWrapsToSixteenBits) {
  const int16_t src = 20000;
  const int16_t kernel[1] = {2};
  int16_t dst = 0;
  // Radius 0 means a kernel of one coefficient. 20000 * 2 = 40000 does not fit, and 40000 - 65536
  // gives -25536.
  conv2d_s16(&src, &dst, 1, 1, 1, 1, kernel, 0);
  EXPECT_EQ(dst, -25536);
}

TEST(Conv2dS16, WrapsAfterEveryAddition) {
  // 30000 + 30000 wraps to -5536, then -30000 gives -35536, which wraps to 30000.
  PaddedPlane<int16_t> plane(1, 1, 1, 0);
  plane.at(0, -1) = 30000;
  plane.at(0, 0) = 30000;
  plane.at(0, 1) = -30000;
  const int16_t kernel[9] = {0, 0, 0, 1, 1, 1, 0, 0, 0};
  int16_t dst = 0;
  conv2d_s16(plane.origin(), &dst, plane.stride, 1, 1, 1, kernel, 1);
  // A sum that stopped at the 16-bit limit would reach 32767 and then 2767, so 30000 tells
  // wrapping from clamping.
  EXPECT_EQ(dst, 30000);
}

TEST(Conv2dU16Clamp, ClampsBelowZeroAndAbove65535) {
  PaddedPlane<uint16_t> plane(2, 3, 1, 1000);
  // The 7 is neither expected result, so a sample the function failed to write would be noticed.
  std::vector<uint16_t> dst(6, 7);
  const int16_t negative[9] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
  // The flat plane and its border hold 1000, so each sum is -9000 and must be raised to 0.
  conv2d_u16_clamp(plane.origin(), dst.data(), plane.stride, 3, 2, 3, negative, 1);
  for (uint16_t v : dst) EXPECT_EQ(v, 0);
  const int16_t large[9] = {10, 10, 10, 10, 10, 10, 10, 10, 10};  // 90000 on the flat plane
  conv2d_u16_clamp(plane.origin(), dst.data(), plane.stride, 3, 2, 3, large, 1);
  for (uint16_t v : dst) EXPECT_EQ(v, 65535);
}

TEST(Conv2dU16Clamp, ThreeByThreeKernelAgainstHandValues) {
  // Source values 1..25 on a 5 x 5 plane; the inner 3 x 3 is convolved.
  std::vector<uint16_t> src(25);
  for (int i = 0; i < 25; ++i) src[static_cast<size_t>(i)] = static_cast<uint16_t>(i + 1);
  // kernel rows: (k = -1) 0 1 0 / (k = 0) 2 -1 3 / (k = 1) 0 0 4
  const int16_t kernel[9] = {0, 1, 0, 2, -1, 3, 0, 0, 4};
  // Holds three rows of stride 4. The marker 0xBEEF is far from any computed value and shows
  // whether the unused fourth column is written.
  std::vector<uint16_t> dst(4 * 3, 0xBEEF);
  // Destination stride 4: the fourth column must stay untouched.
  conv2d_u16_clamp(src.data() + 6, dst.data(), 5, 4, 3, 3, kernel, 1);
  // Centre s at (i, j): up + 2 left - s + 3 right + 4 down-right.
  const auto expect = [&](int i, int j) {
    const auto s = [&](int r, int c) { return static_cast<int>(src[static_cast<size_t>(r * 5 + c)]); };
    // The kernel is applied without being flipped: its last coefficient, 4, goes with the sample
    // below right. For the first centre, 7, this is 2 + 12 - 7 + 24 + 52 = 83.
    return s(i - 1, j) + 2 * s(i, j - 1) - s(i, j) + 3 * s(i, j + 1) + 4 * s(i + 1, j + 1);
  };
  // The coefficients add up to 9 and the neighbour distances contribute 20, so the centre value 7
  // gives 9 * 7 + 20 = 83.
  const int hand[3][3] = {{83, 92, 101}, {128, 137, 146}, {173, 182, 191}};  // 9 s + 20
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      // Checks the formula against the hand values first, so that a failure in the next line
      // points at the convolution.
      EXPECT_EQ(expect(i + 1, j + 1), hand[i][j]);
      EXPECT_EQ(dst[static_cast<size_t>(i * 4 + j)], hand[i][j]) << i << "," << j;
    }
    EXPECT_EQ(dst[static_cast<size_t>(i * 4 + 3)], 0xBEEF);
  }
}

TEST(Conv2d, OnlyTheLowEightBitsOfTheRadiusCount) {
  PaddedPlane<uint16_t> plane(3, 4, 1, 0);
  PaddedPlane<int16_t> signedPlane(3, 4, 1, 0);
  // Fills the border too, with values that differ between neighbours, so that a read from the
  // wrong place changes the result.
  for (int i = -1; i <= 3; ++i) {
    for (int j = -1; j <= 4; ++j) {
      plane.at(i, j) = static_cast<uint16_t>(100 + 7 * i + 3 * j * j);
      signedPlane.at(i, j) = static_cast<int16_t>(-50 + 11 * i - 5 * j);
    }
  }
  const int16_t kernel[9] = {1, 2, 1, 0, 5, 0, -1, 2, 3};
  std::vector<uint16_t> r1(12), r257(12);
  conv2d_u16_clamp(plane.origin(), r1.data(), plane.stride, 4, 3, 4, kernel, 1);
  // 257 is 0x101, whose low byte is 1. Used in full, it would reach far beyond the nine
  // coefficients and the one-sample border.
  conv2d_u16_clamp(plane.origin(), r257.data(), plane.stride, 4, 3, 4, kernel, 257);
  EXPECT_EQ(r1, r257);
  std::vector<int16_t> s1(12), s257(12);
  conv2d_s16(signedPlane.origin(), s1.data(), signedPlane.stride, 4, 3, 4, kernel, 1);
  conv2d_s16(signedPlane.origin(), s257.data(), signedPlane.stride, 4, 3, 4, kernel, 257);
  EXPECT_EQ(s1, s257);
}

// ---------------------------------------------------------------------------
struct FakeModule {
  // module_enter and module_leave exchange exactly this part with the images. The field after it
  // lets a test see that the copy ends with the header.
  ImageHeaderCommon hdr;
  int32_t enable;
};
// Checks the layout at compile time, so a module type that breaks the protocol's requirement does
// not build.
static_assert(module_layout_ok<FakeModule>());

// Lets unique_ptr return images through free_isp_image, the counterpart of alloc_isp_image,
// instead of delete.
struct ImageDeleter {
  void operator()(IspImage* p) const { free_isp_image(p); }
};
using ImagePtr = std::unique_ptr<IspImage, ImageDeleter>;

class FrameProtocol : public ::testing::Test {
 protected:
  void SetUp() override {
    in.reset(alloc_isp_image());
    out.reset(alloc_isp_image());
    // A fatal failure here keeps the test body from running, so the tests can use both images
    // without checking them.
    ASSERT_TRUE(in && out);
    in->common.width = 64;
    in->common.height = 54;
    in->common.bitDepth = 12;
    in->common.frameCount = 2;
    std::strcpy(in->common.runInfo.fileName, "cap.raw");
    // Input and output get different contents throughout, so each check can tell which image a
    // value came from. The carried part is filled completely because it is compared as a whole.
    std::memset(in->carried, 0x5A, sizeof in->carried);
    in->formatCode = 3;
    in->slotData[0][0] = 111;
    out->formatCode = 6;
    out->regs = &outRegs;
    std::strcpy(out->moduleName, "CSM");
    out->slotData[0][0] = 222;
    out->slotData[2][5] = 333;
  }
  ImagePtr in, out;
  IspRegs outRegs{};
};

TEST_F(FrameProtocol, EnterCopiesHeaderCarriedPartAndFormatCode) {
  FakeModule m{};
  m.enable = 1;
  module_enter(&m, in.get(), out.get());
  EXPECT_EQ(m.hdr.width, 64);
  EXPECT_STREQ(m.hdr.runInfo.fileName, "cap.raw");
  // Set before the call and still 1 after it: module_enter fills the header and leaves the
  // module's own fields alone.
  EXPECT_EQ(m.enable, 1);
  EXPECT_EQ(std::memcmp(&out->common, &in->common, sizeof(ImageHeaderCommon)), 0);
  EXPECT_EQ(std::memcmp(out->carried, in->carried, sizeof in->carried), 0);
  EXPECT_EQ(out->formatCode, 3);
  // Image-only fields and samples of the output stay.
  EXPECT_EQ(out->regs, &outRegs);
  EXPECT_STREQ(out->moduleName, "CSM");
  EXPECT_EQ(out->slotData[0][0], 222);
  EXPECT_EQ(out->slotData[2][5], 333);
}

TEST_F(FrameProtocol, EnterTakesOverAZeroFormatCode) {
  in->formatCode = 0;
  FakeModule m{};
  module_enter(&m, in.get(), out.get());
  // Zero is copied like any other code and not taken for a missing one; the output started with 6.
  EXPECT_EQ(out->formatCode, 0);
}

TEST_F(FrameProtocol, LeaveHandsTheModulesHeaderChangesOn) {
  FakeModule m{};
  module_enter(&m, in.get(), out.get());
  out->formatCode = 4;  // a module writes its new format code directly
  m.hdr.bitDepth = 20;
  m.hdr.formatWord = 0x20024000;
  m.hdr.gain.gain_enable = 1;
  // Overwrites the 0x5A pattern that module_enter brought over. If module_leave copied the carried
  // part again, this change would be lost.
  std::memset(out->carried, 0x11, sizeof out->carried);
  module_leave(&m, out.get());
  EXPECT_EQ(out->common.bitDepth, 20);
  EXPECT_EQ(out->common.formatWord, 0x20024000u);
  EXPECT_EQ(out->common.gain.gain_enable, 1);
  // The code written directly to the output survives, because module_leave passes on only the
  // header.
  EXPECT_EQ(out->formatCode, 4);
  EXPECT_EQ(out->carried[0], 0x11);
  // Checking the last byte as well as the first shows that the block was kept over its full
  // length.
  EXPECT_EQ(out->carried[kCarriedPartBytes - 1], 0x11);
  EXPECT_EQ(out->regs, &outRegs);
  EXPECT_STREQ(out->moduleName, "CSM");
  // The input is not touched by either step.
  EXPECT_EQ(in->common.bitDepth, 12);
  EXPECT_EQ(in->formatCode, 3);
  EXPECT_EQ(in->slotData[0][0], 111);
}
