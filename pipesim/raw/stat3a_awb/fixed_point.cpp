#include "pipesim/raw/stat3a_awb/fixed_point.h"

#include <cstdio>

namespace awb_calib {

namespace {

void print_report(const char* message) {
  std::fputs(message, stdout);
}

FixReportFn g_report = &print_report;

void check_range(const char* name, float value, float lower, float upper) {
  if (value > upper || value < lower) {
    char text[256];
    std::snprintf(text, sizeof text, "%s : Out of range, input value is %f, while the range is [%f,%f)", name,
                  static_cast<double>(value), static_cast<double>(lower), static_cast<double>(upper));
    g_report(text);
  }
}

uint16_t signed_fix(float value, float scale) {
  const float t = value * scale;
  // The float sum keeps the rounding of the register format; the cast goes
  // through 64 bits so that any float in range of the field truncates cleanly.
  const float r = t > 0 ? t + 0.5f : t - 0.5f;
  if (!(r > -9.2e18f && r < 9.2e18f)) return 0;  // NaN or beyond any field
  return static_cast<uint16_t>(static_cast<int64_t>(r) & 0xFFFF);
}

}  // namespace

FixReportFn set_fix_report_hook(FixReportFn hook) {
  FixReportFn old = g_report;
  g_report = hook ? hook : &print_report;
  return old == &print_report ? nullptr : old;
}

uint16_t UtlFloatToFix_U0012(float value) {
  check_range("UtlFloatToFix_U0012", value, 0.0f, 1.0f);
  const float r = value * 4096.0f + 0.5f;
  if (!(r > -9.2e18f && r < 9.2e18f)) return 0;
  return static_cast<uint16_t>(static_cast<int64_t>(r) & 0xFFF);
}

uint16_t UtlFloatToFix_S0310(float value) {
  check_range("UtlFloatToFix_S0310", value, -4.0f, 4.0f);
  return signed_fix(value, 1024.0f);
}

uint16_t UtlFloatToFix_S0312(float value) {
  check_range("UtlFloatToFix_S0312", value, -4.0f, 4.0f);
  return signed_fix(value, 4096.0f);
}

}  // namespace awb_calib
