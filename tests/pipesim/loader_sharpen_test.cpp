// Parameter loading: the three sharpen versions, their ISO positions, the
// sharpen ISO rule and the register groups.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "loader_fixture.h"
#include "pipesim/isp_regs.h"
#include "pipesim/params/sharpen_params.h"

using namespace pipesim;
using namespace pipesim_test;

namespace {

template <class T>
std::unique_ptr<T> zeroed() {
  return std::make_unique<T>(T{});
}

std::string num(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", v);
  return text;
}

// An ISO table: header row of `headers`, then rows whose column c holds value(row, c).
template <class F>
std::string iso_table(const std::string& key, const std::vector<std::string>& headers, int rows, F value,
                      const std::string& dtype = "float") {
  std::vector<PageRow> out;
  PageRow head = {"ISO"};
  head.insert(head.end(), headers.begin(), headers.end());
  out.push_back(head);
  for (int r = 1; r <= rows; ++r) {
    PageRow row = {"r" + std::to_string(r)};
    for (int c = 1; c <= static_cast<int>(headers.size()); ++c) row.push_back(value(r, c));
    out.push_back(row);
  }
  return html_table("sw_sharp_" + key, out, dtype);
}

std::vector<std::string> ladder(int columns = 14) {
  std::vector<std::string> h;
  for (int k = 0; k < columns; ++k) h.push_back(std::to_string(50 << k));
  return h;
}

std::string luma_points() {
  return html_table("sw_sharp_luma_point", {{"p0", "p1", "p2", "p3", "p4", "p5", "p6", "p7"},
                                            {"0", "32", "64", "96", "128", "160", "192", "256"}},
                    "int");
}

// Every V1 table; a value encodes its table, row and column.
std::string v1_section(const std::vector<std::string>& h, bool withYinFltEn = true) {
  auto cv = [](int base) { return [base](int r, int c) { return std::to_string(base + 10 * r + c); }; };
  std::string s = iso_table("lhRatio", h, 2, [](int r, int c) { return num(r + c / 100.0); });
  s += iso_table("sharp_ratio", h, 2, [](int r, int c) { return num(2 * r + c / 100.0); });
  s += luma_points();
  s += iso_table("luma_sigma", h, 8, [](int r, int c) { return num(r + c); });
  s += iso_table("pbf_strength", h, 2, [](int r, int c) { return num(r == 1 ? 1.0 : 0.25 + c / 1000.0); });
  s += iso_table("pbf_add", h, 1, [](int, int c) { return num(c); });
  s += iso_table("mf_clip_pos", h, 8, cv(100), "int");
  s += iso_table("mf_clip_neg", h, 8, [](int r, int c) { return num(-(r + c / 100.0)); });
  s += iso_table("hf_clip", h, 8, cv(300), "int");
  s += iso_table("bf_strength", h, 3, [](int r, int c) { return num(r + c / 100.0); });
  s += iso_table("mbf_add", h, 1, [](int, int c) { return num(2 * c); });
  s += iso_table("hbf_add", h, 1, [](int, int c) { return num(3 * c); });
  s += iso_table("local_sharp_strength", h, 1, [](int, int c) { return std::to_string(c); }, "int");
  if (withYinFltEn) s += iso_table("yin_flt_en", h, 1, [](int, int c) { return std::to_string(c % 2); }, "int");
  return html_section("SHARP", s);
}

std::string v2_section(const std::vector<std::string>& h) {
  std::string s = luma_points();
  s += iso_table("luma_sigma", h, 8, [](int, int c) { return num(c == 1 ? 10.7 : 13); });
  s += iso_table("pbf_strength", h, 3, [](int r, int) { return num(r == 1 ? 1 : (r == 2 ? 0 : 0.5)); });
  s += iso_table("lhRatio", h, 2, [](int r, int c) { return num(r + c / 100.0); });
  s += iso_table("sharp_ratio", h, 1, [](int, int) { return num(2.3); });
  s += iso_table("hf_clip", h, 8, [](int, int c) { return std::to_string(c == 1 ? 3 : 4); }, "int");
  s += iso_table("hbf_strength", h, 3, [](int r, int) { return num(r == 1 ? 1 : (r == 2 ? 0 : 0.5)); });
  s += iso_table("local_sharp_strength", h, 1, [](int, int c) { return std::to_string(c); }, "int");
  return html_section("SHARP_V2", s);
}

std::string v3_section(const std::vector<std::string>& gausHeaders, bool withGaus = true) {
  const std::vector<std::string> h = ladder();
  std::string s = luma_points();
  if (withGaus) s += iso_table("gaus_ratio", gausHeaders, 1, [](int, int c) { return num(c / 100.0); });
  s += iso_table("lhRatio", h, 2, [](int, int) { return num(1); });
  s += iso_table("luma_sigma", h, 8, [](int, int) { return "10"; }, "int");
  s += iso_table("pbf_strength", h, 3, [](int r, int) { return num(r == 1 ? 1 : (r == 2 ? 0 : 0.5)); });
  s += iso_table("sharp_ratio", h, 1, [](int, int) { return num(2.3); });
  s += iso_table("hf_clip", h, 8, [](int r, int) { return std::to_string(r); }, "int");
  s += iso_table("bf_strength", h, 3, [](int r, int) { return num(r == 1 ? 1 : (r == 2 ? 0 : 0.25)); });
  s += iso_table("local_sharp_strength", h, 8, [](int r, int) { return std::to_string(10 * r); }, "int");
  s += iso_table("sharp_strength", h, 3, [](int r, int) { return num(r == 1 ? 1.0 : (r == 2 ? 2.0 : 0.3)); });
  s += iso_table("clip_hf", h, 8, [](int r, int) { return std::to_string(20 + r); }, "int");
  s += iso_table("clip_mf", h, 8, [](int, int c) { return std::to_string(c == 1 ? -3 : -4); }, "int");
  s += iso_table("clip_lf", h, 8, [](int r, int) { return std::to_string(40 + r); }, "int");
  s += iso_table("local_sharp", h, 8, [](int r, int) { return std::to_string(50 + r); }, "int");
  return html_section("SHARP_V3", s);
}

std::vector<int> words(const int32_t* w, int n) { return std::vector<int>(w, w + n); }

}  // namespace

TEST(LoaderSharpen, IsoRule) {
  const struct {
    int iso;
    int lo, hi;
    float w;
  } rows[] = {
      {0, 0, 1, -1.0f},     {25, 0, 1, -0.5f},     {50, 0, 1, 0.0f},        {75, 0, 1, 0.5f},
      {99, 0, 1, 0.98f},    {100, 1, 2, 0.0f},     {101, 1, 2, 0.01f},      {300, 2, 3, 0.5f},
      {12800, 8, 9, 0.0f},  {12801, 8, 9, 1 / 12800.0f}, {307200, 12, 13, 0.5f}, {409600, 13, 13, 0.0f},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.iso);
    const SharpenIsoBlend b = sharpen_iso_blend(row.iso);
    EXPECT_EQ(b.lo, row.lo);
    EXPECT_EQ(b.hi, row.hi);
    EXPECT_FLOAT_EQ(b.w, row.w);
  }
}

TEST(LoaderSharpen, FieldsBlendRoundOrTruncateByVersion) {
  auto t = zeroed<SharpenTuning>();
  t->v1.lratio[0] = 1.0f;
  t->v1.lratio[1] = 2.0f;
  t->v1.lratio[13] = 7.0f;
  t->v1.hf_clip[0][0] = 3;
  t->v1.hf_clip[1][0] = 4;
  t->v1.mf_clip_pos[0][0] = -3;
  t->v1.mf_clip_pos[1][0] = -4;
  t->v2.luma_sigma[0][0] = 10;
  t->v2.luma_sigma[1][0] = 13;
  t->v2.hf_clip[0][0] = 3;
  t->v2.hf_clip[1][0] = 4;
  t->v2.luma_sigma[0][1] = 3;
  t->v2.luma_sigma[1][1] = 4;
  t->v3.clip_mf[0][0] = -3;
  t->v3.clip_mf[1][0] = -4;
  const struct {
    int iso;
    float lratio;
    int v1HfClip, v1ClipPos, v2Sigma, v2HfClip, v2Sigma1, v3ClipMf;
  } rows[] = {
      {50, 1.0f, 3, -3, 10, 3, 3, -3},     {75, 1.5f, 4, -4, 11, 4, 3, -4},
      {25, 0.5f, 3, -3, 8, 3, 2, -3},      // w -0.5: 2.5 rounds to 3, -2.5 to -3; 8.5 truncates to 8
      {0, 0.0f, 2, -2, 7, 2, 2, -2},       // 2 x v[0] - v[1]
      {409600, 7.0f, 0, 0, 0, 0, 0, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.iso);
    auto p = zeroed<SharpenIsoParams>();
    select_sharpen_params(*t, p.get(), row.iso);
    EXPECT_FLOAT_EQ(p->v1.lratio, row.lratio);
    EXPECT_EQ(p->v1.hf_clip[0], row.v1HfClip);
    EXPECT_EQ(p->v1.mf_clip_pos[0], row.v1ClipPos);
    EXPECT_EQ(p->v2.luma_sigma[0], row.v2Sigma);
    EXPECT_EQ(p->v2.hf_clip[0], row.v2HfClip);
    EXPECT_EQ(p->v2.luma_sigma[1], row.v2Sigma1);
    EXPECT_EQ(p->v3.clip_mf[0], row.v3ClipMf);
  }
}

TEST(LoaderSharpen, InverseSigmaGroups) {
  const struct {
    float sigma, gain, add;
    int base;
    int shift, inverse;
  } rows[] = {
      {10, 1, 0, 7, 5, 102},    // m 10, e 3: 1024 / 10
      {10, 1, 0, 9, 7, 410},    // V3 base: 4096 / 10
      {0.5f, 1, 0, 7, 2, 256},  // m 0: e 0, 128 / 0.5
      {5, 2, 1, 7, 5, 93},      // s 11: m 11, e 3
      {70000, 1, 0, 7, 18, 120},  // m capped at 65536: e 16, 2^23 / 70000 = 119.8
      {-3, 1, 0, 7, 2, -43},    // negative sigma: e 0, 128 / -3
      {0, 1, 0, 7, 2, -1},      // 1 / 0 saturates, then the 16-bit cut
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.sigma);
    float sigma[8];
    for (float& s : sigma) s = row.sigma;
    int32_t inverse[8];
    const int32_t shift = sharpen_sigma_group(sigma, row.gain, row.add, row.base, inverse);
    EXPECT_EQ(shift, row.shift);
    EXPECT_EQ(inverse[7], row.inverse);
  }
  // The smallest floor of the eight sets the exponent for all.
  const float mixed[8] = {100, 100, 3.5f, 100, 100, 100, 100, 100};
  int32_t inverse[8];
  EXPECT_EQ(sharpen_sigma_group(mixed, 1, 0, 7, inverse), 3);  // m 3, e 1
  EXPECT_EQ(inverse[0], 3);                                     // 256 / 100 = 2.56
  EXPECT_EQ(inverse[2], 73);                                    // 256 / 3.5 = 73.1
}

TEST(LoaderSharpen, V1PageToRegisters) {
  TempDir dir;
  PageDoc doc(dir, v1_section(ladder()));
  auto t = zeroed<SharpenTuning>();
  read_sharpen_params(doc.get(), nullptr, t.get());
  // Column c lands at position c - 1.
  EXPECT_FLOAT_EQ(t->v1.lratio[0], 1.01f);
  EXPECT_FLOAT_EQ(t->v1.hratio[13], 2.14f);
  EXPECT_FLOAT_EQ(t->v1.luma_sigma[4][7], 13.0f);
  EXPECT_EQ(t->v1.mf_clip_pos[2][0], 113);
  EXPECT_EQ(t->v1.hf_clip[13][7], 394);
  EXPECT_FLOAT_EQ(t->v1.hbf_ratio[5], 3.06f);
  EXPECT_EQ(t->v1.local_sharp_strength[9], 10);
  EXPECT_EQ(t->v1.yin_flt_en[0], 1);
  EXPECT_EQ(t->v1.luma_point[7], 256);

  auto p = zeroed<SharpenIsoParams>();
  auto regs = zeroed<IspRegs>();
  select_sharpen_params(*t, p.get(), 50);
  set_sharpen_regs(regs.get(), *p);
  const SharpenV1Regs& r = regs->vxsharpen.v1;
  EXPECT_EQ(r.yin_flt_en, 1);
  EXPECT_EQ(r.lratio, 259);         // 1.01 x 256 = 258.56
  EXPECT_EQ(r.hratio, 515);         // 2.01 x 256 = 514.56
  EXPECT_EQ(r.mf_sharp_ratio, 8);   // 2.01 x 4
  EXPECT_EQ(r.hf_sharp_ratio, 16);  // 4.01 x 4
  EXPECT_EQ(words(r.luma_point, 6), (std::vector<int>{32, 64, 96, 128, 160, 192}));
  // pbf: sigma_i = (i + 2) x 1 + 1 = 3 .. 10, m 3, e 1, shift 3; inverses 256 / s.
  EXPECT_EQ(r.pbf_shift, 3);
  EXPECT_EQ(words(r.pbf_sigma_inv, 8), (std::vector<int>{85, 64, 51, 43, 37, 32, 28, 26}));
  EXPECT_EQ(r.pbf_ratio, 32);  // 0.251 x 128 = 32.128
  EXPECT_EQ(r.mf_clip_pos[0], 111);
  EXPECT_EQ(r.mf_clip_neg[0], -16);  // -1.01 x 16 = -16.16
  EXPECT_EQ(r.hf_clip[7], 381);
  EXPECT_EQ(r.hbf_ratio, 771);  // 3.01 x 256 = 770.56
  EXPECT_EQ(r.local_sharp_strength, 1);
  // Built-in kernels.
  EXPECT_EQ(words(r.prefilter_kernel, 3), (std::vector<int>{32, 16, 8}));
  EXPECT_EQ(words(r.pbf_kernel, 3), (std::vector<int>{24, 16, 10}));
  EXPECT_EQ(words(r.mf_kernel, 6), (std::vector<int>{12, 7, 6, 5, 4, 3}));
  EXPECT_EQ(words(r.mbf_kernel, 12), (std::vector<int>{0, 7, 9, 11, 15, 19, 21, 22, 23, 26, 26, 28}));
  EXPECT_EQ(words(r.hf_kernel, 6), (std::vector<int>{16, 13, 8, 3, 2, 0}));
  EXPECT_EQ(words(r.hbf_kernel, 3), (std::vector<int>{24, 16, 10}));
}

TEST(LoaderSharpen, WorkedConversions) {
  const struct {
    float lratio, mfSharpRatio, mfClipNeg;
    int lratioReg, mfSharpReg, mfClipNegReg;
  } rows[] = {
      {1.5f, 2.3f, -1.03f, 384, 9, -16},
      {0.5f, 0.125f, 1.03f, 128, 1, 16},     // 0.5 rounds away from zero
      {-0.5f, -0.125f, -0.03125f, -128, -1, -1},
      {200.0f, 9000.0f, 2500.0f, -14336, -29536, -25536},  // low 16 bits of 51200, 36000, 40000
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.lratio);
    auto p = zeroed<SharpenIsoParams>();
    p->v1.lratio = row.lratio;
    p->v1.mf_sharp_ratio = row.mfSharpRatio;
    for (float& v : p->v1.mf_clip_neg) v = row.mfClipNeg;
    auto regs = zeroed<IspRegs>();
    set_sharpen_v1_regs(regs.get(), p->v1);
    EXPECT_EQ(regs->vxsharpen.v1.lratio, row.lratioReg);
    EXPECT_EQ(regs->vxsharpen.v1.mf_sharp_ratio, row.mfSharpReg);
    EXPECT_EQ(regs->vxsharpen.v1.mf_clip_neg[3], row.mfClipNegReg);
  }
}

TEST(LoaderSharpen, ThirteenColumnTable) {
  TempDir dir;
  PageDoc doc(dir, v1_section(ladder(13)));
  auto t = zeroed<SharpenTuning>();
  read_sharpen_params(doc.get(), nullptr, t.get());
  EXPECT_FLOAT_EQ(t->v1.lratio[12], 1.13f);
  EXPECT_EQ(t->v1.hf_clip[12][0], 323);
  // Column 14 reads the last cell again: stored only where values go to c - 1.
  EXPECT_FLOAT_EQ(t->v1.lratio[13], 0.0f);
  EXPECT_EQ(t->v1.hf_clip[13][0], 0);
  EXPECT_FLOAT_EQ(t->v1.hbf_ratio[13], 3.13f);
  EXPECT_EQ(t->v1.local_sharp_strength[13], 13);
  EXPECT_EQ(t->v1.yin_flt_en[13], 1);
}

TEST(LoaderSharpen, HeaderSkippingALadderIsoLeavesItsPositionUnfilled) {
  // Headers 50, 100, 400, 800 ...: column 3 goes to position 3, nothing to 2.
  std::vector<std::string> h = {"50", "100", "400", "800", "1600", "3200", "6400", "12800", "25600", "51200",
                                "102400", "204800", "409600", "30"};
  TempDir dir;
  PageDoc doc(dir, v1_section(h));
  auto t = zeroed<SharpenTuning>();
  read_sharpen_params(doc.get(), nullptr, t.get());
  EXPECT_FLOAT_EQ(t->v1.lratio[2], 0.0f);
  EXPECT_FLOAT_EQ(t->v1.lratio[3], 1.03f);
  EXPECT_FLOAT_EQ(t->v1.lratio[12], 1.12f);
  EXPECT_FLOAT_EQ(t->v1.lratio[13], 1.13f);  // column 14's header 30 gives no position
  // Values stored at c - 1 follow the column, whatever the header says.
  EXPECT_EQ(t->v1.local_sharp_strength[2], 3);
  EXPECT_EQ(t->v1.local_sharp_strength[13], 14);
}

TEST(LoaderSharpen, MissingCellsReadAsTheMarker) {
  TempDir dir;
  // No yin_flt_en table on the page: -305 in every position, unless the
  // fall-back page has it.
  PageDoc bare(dir, v1_section(ladder(), false));
  auto t = zeroed<SharpenTuning>();
  read_sharpen_params(bare.get(), nullptr, t.get());
  EXPECT_EQ(t->v1.yin_flt_en[0], -305);
  EXPECT_EQ(t->v1.yin_flt_en[13], -305);
  auto p = zeroed<SharpenIsoParams>();
  auto regs = zeroed<IspRegs>();
  select_sharpen_params(*t, p.get(), 800);
  set_sharpen_regs(regs.get(), *p);
  EXPECT_EQ(regs->vxsharpen.v1.yin_flt_en, -305);

  PageDoc withFallback(dir, v1_section(ladder(), false),
                       html_section("SHARP", iso_table("yin_flt_en", ladder(), 1, [](int, int) { return "0"; }, "int")),
                       "second");
  read_sharpen_params(withFallback.get(), nullptr, t.get());
  EXPECT_EQ(t->v1.yin_flt_en[5], 0);

  // A missing float cell is 1048271.0; cells are read by their table's type.
  PageDoc partial(dir,
                  html_section("SHARP", iso_table("lhRatio", ladder(), 1, [](int, int) { return "3.7"; }) +
                                            iso_table("local_sharp_strength", ladder(), 1,
                                                      [](int, int) { return "3.7"; }, "int") +
                                            iso_table("hf_clip", ladder(), 1, [](int, int) { return "3.7"; })),
                  "", "third");
  read_sharpen_params(partial.get(), nullptr, t.get());
  EXPECT_FLOAT_EQ(t->v1.lratio[0], 3.7f);
  EXPECT_FLOAT_EQ(t->v1.hratio[0], 1048271.0f);
  EXPECT_EQ(t->v1.local_sharp_strength[0], 3);  // atoi
  EXPECT_EQ(t->v1.hf_clip[0][0], 3);            // strtod, truncated
  EXPECT_EQ(t->v1.hf_clip[0][1], -305);         // row 2 missing
}

TEST(LoaderSharpen, V2PageToRegisters) {
  TempDir dir;
  PageDoc main(dir, v1_section(ladder()));
  PageDoc second(dir, v2_section(ladder()), "", "second");
  auto t = zeroed<SharpenTuning>();
  read_sharpen_params(main.get(), second.get(), t.get());
  EXPECT_EQ(t->v2.luma_sigma[0][0], 10);  // 10.7 truncated at reading
  EXPECT_EQ(t->v2.luma_sigma[1][0], 13);
  EXPECT_EQ(t->v2.local_sharp_strength[13], 14);
  auto p = zeroed<SharpenIsoParams>();
  auto regs = zeroed<IspRegs>();
  select_sharpen_params(*t, p.get(), 75);
  set_sharpen_regs(regs.get(), *p);
  EXPECT_EQ(p->v2.luma_sigma[0], 11);  // 11.5 truncated
  EXPECT_EQ(p->v2.hf_clip[0], 4);      // 3.5 rounded
  const SharpenV2Regs& r = regs->vxsharpen.v2;
  EXPECT_EQ(words(r.luma_point, 6), (std::vector<int>{32, 64, 96, 128, 160, 192}));
  EXPECT_EQ(r.pbf_shift, 5);  // sigma 11: m 11, e 3
  EXPECT_EQ(r.pbf_sigma_inv[0], 93);
  EXPECT_EQ(r.sharp_ratio, 9);
  EXPECT_EQ(r.hbf_ratio, 128);
  EXPECT_EQ(r.pbf_ratio, 64);
  EXPECT_EQ(r.lratio, 260);  // 1.015 x 256 = 259.84
  EXPECT_EQ(r.local_sharp_strength, 2);  // 1.5 rounded
  EXPECT_EQ(r.unwritten19, 0);
  EXPECT_EQ(words(r.prefilter_kernel, 3), (std::vector<int>{32, 16, 8}));
  EXPECT_EQ(words(r.pbf_kernel, 3), (std::vector<int>{24, 16, 10}));
  EXPECT_EQ(words(r.hf_kernel, 6), (std::vector<int>{12, 7, 6, 5, 4, 3}));
  EXPECT_EQ(words(r.hbf_kernel, 9), (std::vector<int>{56, 52, 35, 55, 52, 39, 39, 35, 22}));

  // The V1 group does not depend on the second page.
  auto regsWithout = zeroed<IspRegs>();
  auto t1 = zeroed<SharpenTuning>();
  read_sharpen_params(main.get(), nullptr, t1.get());
  select_sharpen_params(*t1, p.get(), 75);
  set_sharpen_regs(regsWithout.get(), *p);
  EXPECT_EQ(std::memcmp(&regs->vxsharpen.v1, &regsWithout->vxsharpen.v1, sizeof(SharpenV1Regs)), 0);
  // Without it V2 and V3 are still written, from the tuning as allocated.
  EXPECT_EQ(regsWithout->vxsharpen.v2.pbf_shift, 2);
  EXPECT_EQ(regsWithout->vxsharpen.v3.pbf_shift, 4);
}

TEST(LoaderSharpen, V3PositionsFollowTheGausRatioHeader) {
  TempDir dir;
  PageDoc main(dir, v1_section(ladder()));
  PageDoc second(dir, v3_section(ladder()), "", "second");
  auto t = zeroed<SharpenTuning>();
  read_sharpen_params(main.get(), second.get(), t.get());
  EXPECT_FLOAT_EQ(t->v3.gaus_ratio[13], 0.14f);
  auto p = zeroed<SharpenIsoParams>();
  auto regs = zeroed<IspRegs>();
  select_sharpen_params(*t, p.get(), 75);
  set_sharpen_regs(regs.get(), *p);
  const SharpenV3Regs& r = regs->vxsharpen.v3;
  EXPECT_EQ(r.pbf_shift, 7);
  EXPECT_EQ(r.pbf_sigma_inv[3], 410);
  EXPECT_EQ(r.bf_shift, 7);
  EXPECT_EQ(r.pbf_ratio, 64);
  EXPECT_EQ(r.bf_ratio, 32);
  EXPECT_EQ(r.gaus_ratio, 2);  // 0.015 x 128 = 1.92
  EXPECT_EQ(r.sharp_ratio, 9);
  EXPECT_EQ(words(r.sharp_strength, 3), (std::vector<int>{4, 8, 1}));
  EXPECT_EQ(r.hf_clip[7], 8);
  EXPECT_EQ(r.local_sharp_strength[7], 80);
  EXPECT_EQ(r.clip_hf[0], 21);
  EXPECT_EQ(r.clip_mf[0], -4);  // -3.5 rounded away from zero
  EXPECT_EQ(r.clip_lf[7], 48);
  EXPECT_EQ(r.local_sharp[0], 51);
  for (const int32_t* k : {r.pbf_kernel, r.split_kernel, r.bf_kernel, r.sharp_kernel_3x3_3}) {
    EXPECT_EQ(words(k, 3), (std::vector<int>{24, 16, 10}));
  }
  EXPECT_EQ(words(r.sharp_kernel_5x5_0, 6), (std::vector<int>{12, 7, 6, 5, 4, 3}));
  EXPECT_EQ(words(r.sharp_kernel_9x9, 15), (std::vector<int>{4, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1}));

  // lhRatio's complete header does not help: without gaus_ratio nothing is stored.
  PageDoc noGaus(dir, v3_section(ladder(), false), "", "third");
  auto empty = zeroed<SharpenTuning>();
  read_sharpen_v3_params(noGaus.get(), &empty->v3);
  EXPECT_FLOAT_EQ(empty->v3.sharp_ratio[0], 0.0f);
  EXPECT_EQ(empty->v3.hf_clip[5][0], 0);
  EXPECT_EQ(empty->v3.luma_point[1], 32);  // the shared points have no ISO column
  // A header that skips a position: V3 stores nothing at c - 1.
  std::vector<std::string> h = ladder();
  h[2] = "10";
  PageDoc skip(dir, v3_section(h), "", "fourth");
  auto skipped = zeroed<SharpenTuning>();
  read_sharpen_v3_params(skip.get(), &skipped->v3);
  EXPECT_FLOAT_EQ(skipped->v3.sharp_strength[1][2], 0.0f);
  EXPECT_FLOAT_EQ(skipped->v3.sharp_strength[1][3], 2.0f);
}
