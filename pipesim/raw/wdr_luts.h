#pragma once
// WDR's two lookup tables, read from files on every WDR run: the tone curve
// (32 segment exponents, 33 curve values) and the nonlinear table (16 exponents,
// 17 values). Little-endian binary; bytes past the table are ignored.

#include <cstddef>
#include <cstdint>
#include <string>

namespace pipesim {

constexpr int kWdrCurveSegments = 32;
constexpr int kWdrNonlinearSegments = 16;
constexpr size_t kWdrToneCurveBytes = kWdrCurveSegments + (kWdrCurveSegments + 1) * 4;               // 164
constexpr size_t kWdrNonlinearBytes = kWdrNonlinearSegments + (kWdrNonlinearSegments + 1) * 4;     // 84

// Where a pipesim started from <build>/bin/ finds the tables.
constexpr const char* kWdrToneCurvePath = "../core/src/wdr/toneCurveLutG1.0.dat";
constexpr const char* kWdrNonlinearPath = "../core/src/wdr/nonlinearLut1.dat";

struct WdrToneCurve {
  int8_t exponent[kWdrCurveSegments];  // segment i spans 2^(exponent + 5) inputs
  int32_t y[kWdrCurveSegments + 1];
};

struct WdrNonlinearTable {
  int8_t exponent[kWdrNonlinearSegments];
  int32_t value[kWdrNonlinearSegments + 1];  // last: 4096 when its bits 8..11 are all set
};

struct WdrTables {
  WdrToneCurve curve;
  WdrNonlinearTable nonlinear;
};

// Parsers of file contents. On failure they return false and put the reason
// into *error (when given).
bool wdr_parse_tone_curve(const uint8_t* data, size_t size, WdrToneCurve* curve, std::string* error = nullptr);
bool wdr_parse_nonlinear(const uint8_t* data, size_t size, WdrNonlinearTable* table,
                         std::string* error = nullptr);

// Reads both files. A file that cannot be opened or is short prints
// "open (<path>) error\n"; a malformed one prints its reason. False on any failure.
bool wdr_load_tables(const char* toneCurvePath, const char* nonlinearPath, WdrTables* tables);

// Curve output C(x) for an input x (low-pass luminance x 4).
int64_t wdr_curve_lookup(const WdrToneCurve& curve, int64_t x);

}  // namespace pipesim
