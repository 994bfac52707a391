// Parameter loading: edge filter slots, the edge ISO rule and its registers.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "loader_fixture.h"
#include "pipesim/isp_regs.h"
#include "pipesim/params/edgefilter_params.h"

using namespace pipesim;
using namespace pipesim_test;

namespace {

// Starts from a value-initialised object on the heap, so slots a test does not set take part in
// the interpolation as 0.
template <class T>
std::unique_ptr<T> zeroed() {
  return std::make_unique<T>(T{});
}

// An ISO table: header row of `headers`, then rows whose column c holds
// value(row, c).
template <class F>
std::string iso_table(const std::string& name, const std::vector<std::string>& headers, int rows, F value,
                      const std::string& dtype) {
  // Both arguments of `value` count from 1, because row 0 is the header and cell 0 the label;
  // column c therefore belongs to headers[c - 1].
  std::vector<PageRow> out;
  PageRow head = {"ISO"};
  head.insert(head.end(), headers.begin(), headers.end());
  out.push_back(head);
  for (int r = 1; r <= rows; ++r) {
    PageRow row = {"r" + std::to_string(r)};
    for (int c = 1; c <= static_cast<int>(headers.size()); ++c) row.push_back(value(r, c));
    out.push_back(row);
  }
  return html_table(name, out, dtype);
}

// Doubles from 50 to 409600, so entry k is the ISO of slot k.
std::vector<std::string> ladder() {
  std::vector<std::string> h;
  for (int k = 0; k < 14; ++k) h.push_back(std::to_string(50 << k));
  return h;
}

// Builds the section with cell values that depend on the column's position, not on its header. A
// test can thus change a header and see where the unchanged column ends up.
std::string edge_page(const std::vector<std::string>& headers, bool withAvgEn = true) {
  // Nine significant digits carry a float through text unchanged. std::to_string stops at six
  // decimals and would spoil 0.0234375, which the rounding case needs exactly.
  auto num = [](double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", v);
    return std::string(text);
  };
  std::string s = iso_table("sw_edgefilter_edge_thed", headers, 1, [](int, int c) { return std::to_string(10 * c); }, "int");
  if (withAvgEn) s += iso_table("sw_edgefilter_avg_en", headers, 1, [](int, int) { return "1"; }, "int");
  s += iso_table("sw_edgefilter_src_wgt", headers, 1, [&](int, int c) { return num(c == 1 ? 0.5 : 1.0); }, "float");
  s += iso_table("sw_edgefilter_alpha_adp_en", headers, 1, [](int, int c) { return c == 2 ? "1" : "0"; }, "int");
  s += iso_table("sw_edgefilter_denoise_strength", headers, 2, [&](int r, int) { return num(r == 1 ? 0.3 : 0.5); }, "float");
  // Each cell encodes its own position, so 805 can only be row 8 of column 5, and swapped indexes
  // are caught.
  s += iso_table("sw_edgefilter_noise_clip", headers, 8, [](int r, int c) { return std::to_string(r * 100 + c); }, "int");
  s += iso_table("sw_edgefilter_dog_clip_pos", headers, 8, [](int r, int) { return std::to_string(r); }, "int");
  s += iso_table("sw_edgefilter_dog_clip_neg", headers, 8, [](int r, int) { return std::to_string(-r); }, "int");
  s += iso_table("sw_edgefilter_dog_alpha", headers, 8, [&](int, int) { return num(0.9); }, "float");
  const double direct[5] = {0.1, 0.2, 0.4, 0.2, 0.1};
  // The taps sum to 1 except in column 3, whose equal taps force a rounding correction.
  s += iso_table("sw_edgefilter_direct_filter_coeff", headers, 5,
                 [&](int r, int c) { return num(c == 3 ? 0.0234375 : direct[r - 1]); }, "float");
  s += iso_table("sw_edgefilter_dog_kernel", headers, 6, [&](int r, int) { return num(r == 1 ? 1.0 : 0.0); }, "float");
  return html_section("EDGEFILTER", s);
}

}  // namespace

// A header between two steps belongs to the lower one, so 75 gives slot 0. 49 must give -1, which
// a plain truncation toward zero of its negative logarithm would turn into 0. Zero, negative
// values and anything from 819200 up have no slot either.
TEST(LoaderEdgeFilter, SlotOfAHeader) {
  const struct {
    double header;
    int slot;
  } rows[] = {{50, 0}, {100, 1}, {75, 0}, {409600, 13}, {49, -1}, {0, -1}, {819200, -1}, {1048271.0, -1}, {-50, -1}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.header);
    EXPECT_EQ(sharpen_iso_slot(row.header), row.slot);
  }
}

// Fills only the two slots at each end of the ladder and checks the line drawn through them. The
// weight is linear in ISO: 307200 lies halfway between 204800 and 409600, so edge_thed is (100 +
// 200) / 2 = 150.
TEST(LoaderEdgeFilter, EdgeIsoRule) {
  auto t = zeroed<EdgeFilterTuning>();
  t->edge_thed[0] = 10;
  t->edge_thed[1] = 15;
  t->src_wgt[0] = 1.0f;
  t->src_wgt[1] = 2.0f;
  t->alpha_adp_en[1] = 1;
  t->noise_clip[0][0] = -10;
  t->noise_clip[1][0] = -15;
  t->edge_thed[12] = 100;
  t->edge_thed[13] = 200;
  const struct {
    int iso;
    int edgeThed;
    float srcWgt;
    int alphaAdp;
    // Noise clip is negative to pin down the rounding direction: -12.5 becomes -13, not -12.
    int noiseClip0;
  } rows[] = {
      {50, 10, 1.0f, 0, -10},  {75, 13, 1.5f, 0, -13},   // w 0.5, half away from zero; alpha truncates
      {25, 8, 0.5f, 0, -8},    {0, 5, 0.0f, -1, -5},     // extrapolated below ISO 50
      {100, 15, 2.0f, 1, -15}, {409600, 200, 0.0f, 0, 0}, {307200, 150, 0.0f, 0, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.iso);
    auto p = zeroed<EdgeFilterIsoParams>();
    select_edgefilter_params(*t, p.get(), row.iso);
    EXPECT_EQ(p->edge_thed, row.edgeThed);
    EXPECT_FLOAT_EQ(p->src_wgt, row.srcWgt);
    EXPECT_EQ(p->alpha_adp_en, row.alphaAdp);
    EXPECT_EQ(p->noise_clip[0], row.noiseClip0);
  }
}

// Takes a complete page through reading, selection and register conversion, first at ISO 50, where
// column 1 applies unmixed, then at ISO 200.
TEST(LoaderEdgeFilter, PageToRegisters) {
  TempDir dir;
  PageDoc doc(dir, edge_page(ladder()));
  auto t = zeroed<EdgeFilterTuning>();
  read_edgefilter_params(doc.get(), t.get());
  EXPECT_EQ(t->edge_thed[13], 140);
  // The slot is the first index and the table row the second: slot 4 is column 5 and entry 7 is
  // row 8.
  EXPECT_EQ(t->noise_clip[4][7], 805);

  auto regs = zeroed<IspRegs>();
  // The edge filter copies these points from the sharpen registers into its own sharp_luma_point,
  // so they must be in place before set_edgefilter_regs runs.
  for (int i = 0; i < 6; ++i) regs->vxsharpen.v1.luma_point[i] = 100 * (i + 1);
  auto p = zeroed<EdgeFilterIsoParams>();
  select_edgefilter_params(*t, p.get(), 50);
  set_edgefilter_regs(regs.get(), *p, 1);
  // A reference, not a copy, so the checks after the second conversion see the new values.
  const VxedgefilterRegs& r = regs->vxedgefilter;
  EXPECT_EQ(r.avg_en, 1);
  EXPECT_EQ(r.sharpen_enabled, 1);
  EXPECT_EQ(r.edge_thed, 10);
  EXPECT_EQ(r.noise_ratio, 60);
  EXPECT_EQ(r.src_wgt, 128);
  // 0.3 * 256 = 76.8 rounds to 77; dog_alpha below uses a factor of 64, where 0.9 gives 57.6 and
  // so 58.
  EXPECT_EQ(r.denoise_strength_1, 77);
  EXPECT_EQ(r.denoise_strength_2, 128);
  EXPECT_EQ(r.noise_clip[3], 401);
  EXPECT_EQ(r.dog_clip_neg[7], -8);
  EXPECT_EQ(r.dog_alpha[0], 58);
  EXPECT_EQ((std::vector<int>{r.edge_kernel_3x3_0[0], r.edge_kernel_3x3_0[1], r.edge_kernel_3x3_0[2]}),
            (std::vector<int>{32, 16, 8}));
  // Stored from the centre outwards: 0.4, 0.2 and 0.1 times 64 are 25.6, 12.8 and 6.4. The rounded
  // taps add up to 26 + 2 * 13 + 2 * 6 = 64, so no correction is needed here.
  EXPECT_EQ((std::vector<int>{r.direct_filter_coeff[0], r.direct_filter_coeff[1], r.direct_filter_coeff[2]}),
            (std::vector<int>{26, 13, 6}));
  EXPECT_EQ((std::vector<int>(r.activity_kernel, r.activity_kernel + 6)), (std::vector<int>{16, 8, 4, 0, 0, 0}));
  EXPECT_EQ((std::vector<int>(r.guide_kernel, r.guide_kernel + 3)), (std::vector<int>{28, -2, -1}));
  EXPECT_EQ((std::vector<int>(r.dog_kernel, r.dog_kernel + 6)), (std::vector<int>{64, 0, 0, 0, 0, 0}));
  EXPECT_EQ((std::vector<int>(r.sharp_luma_point, r.sharp_luma_point + 6)),
            (std::vector<int>{100, 200, 300, 400, 500, 600}));

  // Column 3 (ISO 200): five taps of 0.0234375 round to 2 each; the sum 7.5
  // truncates to 7, so the centre takes the correction of -3.
  select_edgefilter_params(*t, p.get(), 200);
  set_edgefilter_regs(regs.get(), *p, 0);
  EXPECT_EQ(r.sharpen_enabled, 0);
  // The centre is 2 - 3 = -1, and with four outer taps of 2 the total is 7 again.
  EXPECT_EQ((std::vector<int>{r.direct_filter_coeff[0], r.direct_filter_coeff[1], r.direct_filter_coeff[2]}),
            (std::vector<int>{-1, 2, 2}));
}

// Covers a table absent from the page and columns whose header has no slot. The first overwrites
// every slot with the reader's default, the second leaves the slot untouched.
TEST(LoaderEdgeFilter, MissingTablesAndOddHeaders) {
  TempDir dir;
  // No avg_en table: every slot reads 1048271, kept as -305.
  std::vector<std::string> headers = ladder();
  headers[1] = "30";      // below 50: column skipped for the header-slot values
  headers[2] = "819200";  // past the last slot: skipped as well
  PageDoc doc(dir, edge_page(headers, false));
  auto t = zeroed<EdgeFilterTuning>();
  // Planted values prove that a skipped column's slot is neither filled nor cleared.
  t->edge_thed[1] = 777;
  t->edge_thed[2] = 888;
  read_edgefilter_params(doc.get(), t.get());
  // -305 is what the low 16 bits of 1048271 give as a signed number: 1048271 - 16 * 65536.
  EXPECT_EQ(t->avg_en[0], -305);
  EXPECT_EQ(t->avg_en[13], -305);
  EXPECT_EQ(t->edge_thed[1], 777);  // left as it was
  EXPECT_EQ(t->edge_thed[2], 888);
  // Columns after the skipped ones still land by their own header: column 4 is ISO 400, slot 3,
  // value 10 * 4.
  EXPECT_EQ(t->edge_thed[3], 40);
  // The kernel tables keep slot c - 1 whatever the header says.
  EXPECT_FLOAT_EQ(t->kernels[2].direct_filter_coeff[12], 0.0234375f);
  // Column 2 keeps its middle tap of 0.4 in slot 1 although its header says 30.
  EXPECT_FLOAT_EQ(t->kernels[1].direct_filter_coeff[12], 0.4f);
}
