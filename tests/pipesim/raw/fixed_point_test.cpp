/*
 * Checks the conversions from float to 16-bit fixed-point codes, and the reports they give for
 * values out of range. A table gives each function a value, the code expected and the exact report
 * text. Reports go through a process-wide hook that appends them to one shared string, so each row
 * needs a fresh scope that clears the string and later removes the hook. Two further tests cover
 * the report without a hook, which goes to stdout, and the hook's return value.
 */
#include "pipesim/raw/stat3a_awb/fixed_point.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace awb_calib;

std::string g_reports;
// The bar closes each report, so a second or missing report changes the string compared.
void collect(const char* message) { g_reports += message; g_reports += '|'; }

struct HookScope {
  HookScope() { g_reports.clear(); set_fix_report_hook(&collect); }
  // Removing the hook here keeps the later tests valid, which expect none to be installed.
  ~HookScope() { set_fix_report_hook(nullptr); }
};

struct Row {
  const char* name;
  uint16_t (*fn)(float);
  float value;
  uint16_t code;
  const char* report;  // "" when none
};

TEST(AwbFixedPoint, CodesAndReportsAtTheRangeEdges) {
  // Codes are not limited to the range: 5.0 * 1024 stays 5120, and 1.5 * 4096 = 6144 keeps its low
  // 12 bits, 2048. For U0012, -0.1 becomes -409 and then 4096 - 409 = 3687. S0310 takes half a
  // step away from zero, to 1 or -1. Exactly 1.0 and 4.0 give no report.
  const Row rows[] = {
      {"U0012", UtlFloatToFix_U0012, 0.5f, 2048, ""},
      {"U0012", UtlFloatToFix_U0012, 1.0f, 0, ""},  // 4096 keeps its low 12 bits
      {"U0012", UtlFloatToFix_U0012, 0.0f, 0, ""},
      {"U0012", UtlFloatToFix_U0012, 1.5f, 2048,
       "UtlFloatToFix_U0012 : Out of range, input value is 1.500000, while the range is [0.000000,1.000000)|"},
      {"U0012", UtlFloatToFix_U0012, -0.1f, 3687,
       "UtlFloatToFix_U0012 : Out of range, input value is -0.100000, while the range is [0.000000,1.000000)|"},
      {"S0310", UtlFloatToFix_S0310, -1.0f, 0xFC00, ""},
      {"S0310", UtlFloatToFix_S0310, 4.0f, 4096, ""},
      {"S0310", UtlFloatToFix_S0310, -4.0f, static_cast<uint16_t>(-4096), ""},
      {"S0310", UtlFloatToFix_S0310, 0.5f / 1024, 1, ""},
      {"S0310", UtlFloatToFix_S0310, -0.5f / 1024, 0xFFFF, ""},
      {"S0310", UtlFloatToFix_S0310, 5.0f, 5120,
       "UtlFloatToFix_S0310 : Out of range, input value is 5.000000, while the range is [-4.000000,4.000000)|"},
      {"S0312", UtlFloatToFix_S0312, 1.0f, 4096, ""},
      {"S0312", UtlFloatToFix_S0312, -0.25f, static_cast<uint16_t>(-1024), ""},
      {"S0312", UtlFloatToFix_S0312, -4.5f, static_cast<uint16_t>(-18432),
       "UtlFloatToFix_S0312 : Out of range, input value is -4.500000, while the range is [-4.000000,4.000000)|"},
      {"S0312", UtlFloatToFix_S0312, 8.0f, 0x8000,  // 32768 read back as -32768
       "UtlFloatToFix_S0312 : Out of range, input value is 8.000000, while the range is [-4.000000,4.000000)|"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.name) + " " + std::to_string(r.value));
    HookScope scope;
    EXPECT_EQ(r.fn(r.value), r.code);
    EXPECT_EQ(g_reports, r.report);
  }
}

TEST(AwbFixedPoint, DefaultReportGoesToStdoutWithoutLineEnd) {
  testing::internal::CaptureStdout();
  // 2.0 * 4096 = 8192 has its low 12 bits clear, so the code is 0.
  EXPECT_EQ(UtlFloatToFix_U0012(2.0f), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "UtlFloatToFix_U0012 : Out of range, input value is 2.000000, while the range is [0.000000,1.000000)");
}

TEST(AwbFixedPoint, HookReturnsThePreviousOne) {
  EXPECT_EQ(set_fix_report_hook(&collect), nullptr);
  // This call also removes the hook again, leaving the state as it was found.
  EXPECT_EQ(set_fix_report_hook(nullptr), &collect);
}

}  // namespace
