// MFNR outputs pinned by hash on small synthetic sequences: any change of the
// arithmetic, the tiling or the order of operations shows up here. The
// sequences cover 4:2:2 and 4:2:0, 8 and 10 bits, one and two references,
// odd sizes and frames of several tiles in both directions.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "mfnr_fixture.h"

using namespace pipesim;
using mfnr_test::FrameSpec;
using mfnr_test::MfnrObject;

namespace {

// Runs short synthetic sequences through mfnr_processing and compares one hash per sequence with a
// stored value. A PinCase becomes the FrameSpec of one module object, which lives through the
// whole sequence. run_sequence feeds it seeded noisy frames in order and carries the hash from one
// output image to the next, so the order of the images counts as well as their samples.
struct ImageDeleter {
  void operator()(IspImage* p) const { free_isp_image(p); }
};

// Takes the running state in h, so several images chain into one hash. A whole 16-bit sample
// enters per step, so the result differs from a byte-wise FNV-1a of the same data.
uint64_t fnv1a(uint64_t h, const uint16_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    h ^= p[i];
    h *= 1099511628211ull;
  }
  return h;
}

struct PinCase {
  const char* name;
  int width, height, bits;
  bool yuv422;
  int backRefNum;
  int frames;
  uint64_t expected;
};

// The hash of every image the module hands on (flush pass included).
uint64_t run_sequence(const PinCase& c) {
  FrameSpec spec;
  spec.width = c.width;
  spec.height = c.height;
  spec.bits = c.bits;
  spec.yuv422 = c.yuv422;
  spec.backRefNum = c.backRefNum;
  MfnrObject m(spec);
  for (size_t i = 0; i < m.gain_table().size(); ++i) m.gain_table()[i] = 1.0 + 0.25 * static_cast<double>(i % 5);
  std::unique_ptr<IspImage, ImageDeleter> in(alloc_isp_image()), out(alloc_isp_image());
  const ImageHeaderCommon header = m->hdr;
  const int n = c.width * c.height;
  // Luma plus two chroma planes, odd sizes rounded up: 35 x 21 in 4:2:2 gives 735 + 2 * 18 * 21 =
  // 1491 samples.
  const size_t outSamples =
      static_cast<size_t>(n) + static_cast<size_t>(2) * ((c.width + 1) / 2) * (c.yuv422 ? c.height : (c.height + 1) / 2);
  uint64_t h = 1469598103934665603ull;
  pipesim_test::ConsoleCapture quiet;
  for (int f = 0; f <= c.frames; ++f) {
    std::memcpy(&in->common, &header, sizeof header);
    in->common.frameNumber = f;
    const bool flush = f == c.frames;
    // With backRefNum 0 the target is the newest frame itself, so no frame waits for a flush pass.
    if (flush && c.backRefNum == 0) break;
    if (!flush) {
      const auto clean = mfnr_test::clean_frame(c.width, c.height, c.yuv422, c.bits, f % 3);
      // The noise level follows the bit depth, 3 at 8 bits and 12 at 10, and the seed depends on
      // the frame number alone, so reruns see the same input.
      const auto noisy = mfnr_test::add_noise(clean, 3.0 * (1 << (c.bits - 8)), 100 + f, c.bits);
      std::copy(noisy.begin(), noisy.end(), in->slotData[0]);
      in->formatCode = 5;
    } else {
      in->formatCode = 0;
    }
    m->enabled = 1;
    mfnr_processing(&*m, in.get(), out.get());
    if (out->formatCode != 0) h = fnv1a(h, out->slotData[0], outSamples);
  }
  return h;
}

void PrintTo(const PinCase& c, std::ostream* os) { *os << c.name; }

class MfnrPinned : public ::testing::TestWithParam<PinCase> {};

TEST_P(MfnrPinned, OutputsKeepTheirHash) {
  const PinCase& c = GetParam();
  const uint64_t got = run_sequence(c);
  EXPECT_EQ(got, c.expected) << c.name << ": 0x" << std::hex << got;
}

const PinCase kCases[] = {
    {"one_tile_422_8bit", 16, 24, 8, true, 0, 4, 0x8b75d44cd262fd3dull},
    {"two_tiles_422_8bit", 32, 24, 8, true, 0, 4, 0x18ecc390913d5aa8ull},
    {"tiles_both_ways_420_10bit", 40, 150, 10, false, 0, 3, 0xc46629dc6673e7faull},
    {"odd_size_422_8bit_two_refs", 35, 21, 8, true, 1, 4, 0xea9088800c64e5c5ull},
    {"tiles_420_8bit_two_refs", 50, 140, 8, false, 1, 3, 0x48af217907bd4b92ull},
};

INSTANTIATE_TEST_SUITE_P(Sequences, MfnrPinned, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<PinCase>& i) { return std::string(i.param.name); });

}  // namespace
