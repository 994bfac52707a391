/*
 * Turns two binary files into a tone curve and a nonlinear table, and evaluates the curve.
 * wdr_load_tables reads the fixed-size head of each file, parses it and reports failures on the
 * console. Both layouts hold one signed exponent byte per segment, then little-endian 32-bit
 * values, one more than there are segments. wdr_curve_lookup interpolates between those values and
 * relies on the exponent range checked by wdr_parse_tone_curve.
 */
#include "pipesim/raw/wdr_luts.h"

#include <cstdio>
#include <vector>

#include "pipesim/console.h"

namespace pipesim {

namespace {

// Segment exponents give lengths 2^(e + 5); the rounding term needs e + 5 >= 1.
constexpr int kMinExponent = -4;
// Segments reach 2^30 at most. The two interpolation weights add to that length, so their products
// with 32-bit values fit in 64 bits.
constexpr int kMaxExponent = 25;

// Assembling bytes works at any alignment and on any host byte order.
int32_t read_le32(const uint8_t* p) {
  return static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24);
}

void set_error(std::string* error, const std::string& text) {
  if (error) *error = text;
}

// Reads up to `need` bytes; false when the file cannot be opened or is shorter.
bool read_head(const char* path, size_t need, std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  bytes.assign(need, 0);
  const size_t got = std::fread(bytes.data(), 1, need, f);
  std::fclose(f);
  // After a short read the vector holds just the bytes that arrived; bytes past `need` are never
  // read.
  bytes.resize(got);
  return got == need;
}

}  // namespace

bool wdr_parse_tone_curve(const uint8_t* data, size_t size, WdrToneCurve* curve, std::string* error) {
  if (!data || size < kWdrToneCurveBytes) {
    set_error(error, "tone curve needs " + std::to_string(kWdrToneCurveBytes) + " bytes, has " +
                         std::to_string(data ? size : 0));
    return false;
  }
  // Filled locally first, so *curve stays unchanged when an exponent is rejected.
  WdrToneCurve c{};
  for (int i = 0; i < kWdrCurveSegments; ++i) {
    c.exponent[i] = static_cast<int8_t>(data[i]);
    if (c.exponent[i] < kMinExponent || c.exponent[i] > kMaxExponent) {
      set_error(error, "tone curve segment " + std::to_string(i) + " has exponent " +
                           std::to_string(c.exponent[i]) + ", outside " + std::to_string(kMinExponent) + ".." +
                           std::to_string(kMaxExponent));
      return false;
    }
  }
  for (int i = 0; i <= kWdrCurveSegments; ++i) c.y[i] = read_le32(data + kWdrCurveSegments + 4 * i);
  *curve = c;
  return true;
}

bool wdr_parse_nonlinear(const uint8_t* data, size_t size, WdrNonlinearTable* table, std::string* error) {
  if (!data || size < kWdrNonlinearBytes) {
    set_error(error, "nonlinear table needs " + std::to_string(kWdrNonlinearBytes) + " bytes, has " +
                         std::to_string(data ? size : 0));
    return false;
  }
  WdrNonlinearTable t{};
  for (int i = 0; i < kWdrNonlinearSegments; ++i) t.exponent[i] = static_cast<int8_t>(data[i]);
  for (int i = 0; i <= kWdrNonlinearSegments; ++i) t.value[i] = read_le32(data + kWdrNonlinearSegments + 4 * i);
  // A last value of 4095 becomes 4096, as does any other with bits 8 to 11 all set, such as 3840.
  if ((t.value[kWdrNonlinearSegments] & 0xF00) == 0xF00) t.value[kWdrNonlinearSegments] = 4096;
  *table = t;
  return true;
}

// On failure tables may be half filled: the nonlinear table is stored before the curve is read.
bool wdr_load_tables(const char* toneCurvePath, const char* nonlinearPath, WdrTables* tables) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!read_head(nonlinearPath, kWdrNonlinearBytes, bytes)) {
    console_printf("open (%s) error\n", nonlinearPath);
    return false;
  }
  if (!wdr_parse_nonlinear(bytes.data(), bytes.size(), &tables->nonlinear, &error)) {
    console_printf("%s: %s\n", nonlinearPath, error.c_str());
    return false;
  }
  if (!read_head(toneCurvePath, kWdrToneCurveBytes, bytes)) {
    console_printf("open (%s) error\n", toneCurvePath);
    return false;
  }
  if (!wdr_parse_tone_curve(bytes.data(), bytes.size(), &tables->curve, &error)) {
    console_printf("%s: %s\n", toneCurvePath, error.c_str());
    return false;
  }
  return true;
}

int64_t wdr_curve_lookup(const WdrToneCurve& curve, int64_t x) {
  int64_t end = 0;
  for (int i = 0; i < kWdrCurveSegments; ++i) {
    const int e = curve.exponent[i] + 5;
    const int64_t start = end;
    end += int64_t{1} << e;
    // An x on a boundary belongs to the segment that ends there and gets its end value.
    if (end >= x) {
      // Exponent 0 makes a segment of 32: between y = 0 and 64, x = 8 gives (8 * 64 + 24 * 0 + 16)
      // >> 5 = 16.
      const int64_t c = ((x - start) * curve.y[i + 1] + (end - x) * curve.y[i] + (int64_t{1} << (e - 1))) >> e;
      // A result of exactly -1 yields the curve's last value, as does an x beyond the last
      // segment.
      return c == -1 ? curve.y[kWdrCurveSegments] : c;
    }
  }
  return curve.y[kWdrCurveSegments];
}

}  // namespace pipesim
