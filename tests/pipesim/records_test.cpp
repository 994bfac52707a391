// Module id table, format words, per-pixel sizes, live extents and the engine
// instance.

#include <gtest/gtest.h>

#include <set>
#include <ostream>
#include <string>

#include "pipesim/engine.h"
#include "pipesim/isp_image.h"
#include "pipesim/records.h"
#include "pipesim/simulator.h"
#include "param_names.h"

using namespace pipesim;

// The array index is the id, and entry 0 is null because id 0 means no module. If kModuleIdCount
// grows without a name added here, the new entry is null, its lookup gives kModuleNone and the
// test fails.
TEST(ModuleIds, EveryNameMapsToItsIdAndBack) {
  const char* expected[kModuleIdCount] = {
      nullptr,       "BAYER_NR", "DPC",     "BLC",          "STAT_3A",     "STAT_3A_AWB",
      "LSC",         "LSC2",     "AWBG",    "GIC",          "HDR_MERGE",   "HDR_TMO",
      "ADRC",        "DRC",      "VHDM",    "VXDM",         "CTK",         "GAMMA",
      "VXGAMMA",     "VXDEHAZE", "LDCH",    "CSM",          "CONV422",     "CONV422PLUS",
      "VXCNR",       "MFNR",     "Y_NR",    "SHARPEN",      "VXSHARPEN",   "VXEDGEFILTER",
      "SCALING",     "UV_NR",    "VXUVNR",  "WDR",          "CGC",         "FISH",
      "3DLUT"};
  for (int id = 1; id < kModuleIdCount; ++id) {
    SCOPED_TRACE(expected[id]);
    EXPECT_EQ(module_id_from_name(expected[id]), id);
    ASSERT_NE(module_name_from_id(id), nullptr);
    EXPECT_STREQ(module_name_from_id(id), expected[id]);
  }
}

// The lookup is exact: lower case, a trailing blank, a longer name and a mere beginning such as
// CONV all miss. In the other direction 37 is the first id past the table, whose last is 36.
TEST(ModuleIds, NamesWithoutIdGiveZero) {
  for (const char* name : {"STAT_3A_AWB2", "blc", "BLC ", "", "LSC3", "CONV"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(module_id_from_name(name), kModuleNone);
  }
  EXPECT_EQ(module_id_from_name(nullptr), kModuleNone);
  for (int id : {0, -1, 37, 1000}) EXPECT_EQ(module_name_from_id(id), nullptr) << id;
}

// The pattern number sits from bit 4 upward, so pattern 3 adds 0x30. The total bits sit from bit
// 12 upward, where the C in 0x3000C000 is 12.
TEST(FormatWords, RawInputWordCarriesPatternAnd12Bits) {
  const uint32_t expected[4] = {0x3000C000, 0x3000C010, 0x3000C020, 0x3000C030};
  for (uint32_t p = 0; p < 4; ++p) {
    const uint32_t w = raw_input_format_word(p);
    EXPECT_EQ(w, expected[p]) << p;
    EXPECT_EQ(format_total_bits(w), 12);
    EXPECT_EQ(format_kind(w), kFormatKindBayer);
  }
}

// Total bits are the sample depth times the sampling factor. Ten bits give 15 for 4:2:0, the F in
// 0x1000F221, and 20 for 4:2:2, which is hex 14 and so fills two digits of 0x10014241.
TEST(FormatWords, YuvWordsAndBitsField) {
  EXPECT_EQ(format_total_bits(kYuv420SpWord), 12);  // 8 bits x 1.5
  EXPECT_EQ(format_total_bits(kYuv422SpWord), 16);  // 8 bits x 2
  EXPECT_EQ(format_with_total_bits(kYuv420SpWord, 15), 0x1000F221u);  // 10-bit 4:2:0
  EXPECT_EQ(format_with_total_bits(kYuv422SpWord, 20), 0x10014241u);  // 10-bit 4:2:2
  EXPECT_EQ(format_arrangement(kYuv420SpWord), 1u);
  EXPECT_DOUBLE_EQ(sampling_factor(kYuv420SpWord), 1.5);
  EXPECT_DOUBLE_EQ(sampling_factor(kYuv422SpWord), 2.0);
  EXPECT_DOUBLE_EQ(sampling_factor(0x10018440), 3.0);
  // A sampling code that is not known gives a factor of zero, not an error, so a caller that
  // multiplies or divides by it has to handle that case.
  EXPECT_DOUBLE_EQ(sampling_factor(0x10018330), 0.0);
}

struct BppRow {
  int formatCode;
  uint32_t outWord;
  int bytes;
};

// gtest finds this through the argument's namespace and uses it in failure messages, in place of a
// dump of the struct's bytes.
void PrintTo(const BppRow& r, std::ostream* os) { *os << r.formatCode << " " << std::hex << r.outWord; }

class BytesPerPixel : public ::testing::TestWithParam<BppRow> {};

TEST_P(BytesPerPixel, ByFormatCode) {
  const BppRow& r = GetParam();
  EXPECT_EQ(bytes_per_pixel(r.formatCode, r.outWord), r.bytes);
}

// Codes 5 and 6 take two bytes per sample times the sampling factor of the output word: 2 x 1.5 =
// 3, 2 x 2 = 4 and 2 x 3 = 6. Code 6 falls back to 6 bytes when the sampling is unknown. Code 0
// and codes outside the table give 0.
INSTANTIATE_TEST_SUITE_P(Codes, BytesPerPixel,
                         ::testing::Values(BppRow{0, kYuv420SpWord, 0}, BppRow{1, 0, 2},
                                           BppRow{2, 0, 4}, BppRow{3, 0, 2}, BppRow{4, 0, 6},
                                           BppRow{5, kYuv420SpWord, 3},
                                           BppRow{5, kYuv422SpWord, 4},
                                           BppRow{6, 0x10018440, 6},
                                           BppRow{6, 0x10000000, 6},  // unknown sampling
                                           BppRow{7, 0, 0}, BppRow{-1, 0, 0}),
                         [](const auto& info) {
                           // Codes 5 and 6 each occur twice and gtest wants unique case names, so
                           // the index is passed along with the code.
                           return pipesim_test::case_name(
                               "code" + std::to_string(info.param.formatCode), info.index);
                         });

// An image's format fields and size, with the slot count and bytes per slot that live_bytes should
// report for them.
struct LiveRow {
  const char* what;
  int formatCode;
  uint32_t formatWord;
  uint32_t outWord;
  int frameCount;
  int width, height;
  int slots;
  size_t bytes;
};

void PrintTo(const LiveRow& r, std::ostream* os) { *os << r.what; }

class LiveExtentTest : public ::testing::TestWithParam<LiveRow> {};

TEST_P(LiveExtentTest, SlotsAndBytes) {
  const LiveRow& r = GetParam();
  // From here on the checks are EXPECTs, which do not return, so the image is freed even when one
  // fails.
  IspImage* img = alloc_isp_image();
  ASSERT_NE(img, nullptr);
  img->formatCode = r.formatCode;
  img->common.formatWord = r.formatWord;
  img->common.outFormatWord = r.outWord;
  img->common.frameCount = r.frameCount;
  img->common.width = r.width;
  img->common.height = r.height;
  const LiveExtent e = live_bytes(*img);
  EXPECT_EQ(e.slotCount, r.slots) << r.what;
  EXPECT_EQ(e.bytesPerSlot, r.bytes) << r.what;
  free_isp_image(img);
}

// Only codes 0 and 1 use one slot per exposure: code 2 with two frames still counts one. Code 0
// takes its sample size from the input word, 2 bytes for Bayer and 4 for 4:2:2. The 4096 x 4096
// RGB frame would need 100663296 bytes and is cut to kMinSlotBytes; a zero width gives zero bytes,
// but still one slot.
INSTANTIATE_TEST_SUITE_P(
    Formats, LiveExtentTest,
    ::testing::Values(
        LiveRow{"exposures", 1, 0x3000C000, 0, 2, 64, 54, 2, 64 * 54 * 2},
        LiveRow{"three exposures", 1, 0x3000C000, 0, 3, 64, 54, 3, 64 * 54 * 2},
        LiveRow{"merged", 2, 0x3000C000, 0, 2, 64, 54, 1, 64 * 54 * 4},
        LiveRow{"bayer", 3, 0x3000C000, 0, 1, 64, 54, 1, 64 * 54 * 2},
        LiveRow{"rgb", 4, 0x3000C000, 0, 1, 64, 54, 1, 64 * 54 * 6},
        LiveRow{"yuv420", 5, 0x3000C000, kYuv420SpWord, 1, 64, 54, 1, 64 * 54 * 3},
        LiveRow{"yuv422 wide", 6, 0x3000C000, kYuv422SpWord, 1, 64, 54, 1, 64 * 54 * 4},
        LiveRow{"none, raw as read", 0, 0x3000C000, 0, 3, 64, 54, 3, 64 * 54 * 2},
        LiveRow{"none, yuv as read", 0, kYuv422SpWord, 0, 1, 64, 54, 1, 64 * 54 * 4},
        LiveRow{"capped at one slot", 4, 0x3000C000, 0, 1, 4096, 4096, 1, kMinSlotBytes},
        LiveRow{"empty size", 3, 0x3000C000, 0, 1, 0, 54, 1, 0}),
    [](const auto& info) { return pipesim_test::case_name(info.param.what, info.index); });

// Simulators must not share state: each has its own registers and its own sample memory, and its
// images point back to its own engine's registers and scratch.
TEST(Engine, EachSimulatorHasAZeroedEngineOfItsOwnWithSeparateSlots) {
  Simulator first(1), second(1);
  IspEngine& e = first.engine();
  EXPECT_NE(&e, &second.engine());
  EXPECT_EQ(e.moduleCount, 0);
  EXPECT_EQ(e.regs.hdr.ro_hdrtmo_lgmin, 0);
  EXPECT_EQ(e.regs.lsc.gridX, 0);
  EXPECT_NE(e.imageA.slotData[0], second.engine().imageA.slotData[0]);
  // The slots of the two images and the scratch do not overlap.
  const auto* a = reinterpret_cast<const char*>(e.imageA.slotData[0]);
  const auto* b = reinterpret_cast<const char*>(e.imageB.slotData[0]);
  // Either image may lie first in memory, so the distance is taken both ways. It has to hold all
  // slots of one image, counted in bytes.
  EXPECT_GE(static_cast<size_t>(b > a ? b - a : a - b), kMinSlotBytes * kSlotCount);
  EXPECT_EQ(e.imageA.slotSamples, kMinSlotSamples);
  EXPECT_EQ(e.imageB.slotSamples, kMinSlotSamples);
  EXPECT_EQ(e.scratchSamples, kMinSlotSamples * kSlotCount);
  for (int k = 1; k < kSlotCount; ++k) {
    // An image's slots lie back to back, slot k starting k times kMinSlotBytes after slot 0.
    EXPECT_EQ(reinterpret_cast<const char*>(e.imageA.slotData[k]) - a, static_cast<ptrdiff_t>(k * kMinSlotBytes));
  }
  EXPECT_EQ(e.imageA.common.scratch, e.scratchArea);
  EXPECT_EQ(e.imageA.regs, &e.regs);
}

TEST(Engine, ReservedSlotsGrowAndKeepTheLiveSamples) {
  Simulator sim(1);
  IspEngine& e = sim.engine();
  // The format code and the size say which samples are live: code 3 at 64 x 54 means one slot of
  // 6912 bytes. They are set before the slots grow.
  e.imageA.formatCode = 3;
  e.imageA.common.width = 64;
  e.imageA.common.height = 54;
  for (int i = 0; i < 64 * 54; ++i) e.imageA.slotData[0][i] = static_cast<uint16_t>(i * 7);
  const size_t larger = kMinSlotSamples + 4096;
  // Growing may move the slots, so slotData is read afresh afterwards; a pointer taken before this
  // call must not be used again.
  engine_reserve_slots(e, larger);
  EXPECT_EQ(e.imageA.slotSamples, larger);
  EXPECT_EQ(e.imageB.slotSamples, larger);
  EXPECT_EQ(e.scratchSamples, larger * kSlotCount);
  // An ASSERT stops at the first wrong sample instead of reporting up to 3456 of them.
  for (int i = 0; i < 64 * 54; ++i) ASSERT_EQ(e.imageA.slotData[0][i], static_cast<uint16_t>(i * 7)) << i;
  // The far end of the last slot and of the scratch can be written.
  e.imageB.slotData[kSlotCount - 1][larger - 1] = 1;
  e.scratchArea[larger * kSlotCount - 1] = 1;
  // A smaller request keeps what is there.
  uint16_t* kept = e.imageA.slotData[0];
  // Slots never shrink here: the unchanged address shows that a request already covered moves
  // nothing.
  engine_reserve_slots(e, kMinSlotSamples);
  EXPECT_EQ(e.imageA.slotData[0], kept);
}
