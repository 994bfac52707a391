#pragma once
// Float-to-fixed-point converters of the AWB register formats. Out-of-range
// values are reported through a hook and converted all the same (the bits above
// the field are dropped, so 1.0 gives 0 in the 12-bit unsigned field).

#include <cstdint>

namespace awb_calib {

// Receives the out-of-range message (no line end). The default prints it on
// standard output as it stands.
using FixReportFn = void (*)(const char* message);

// Installs a hook (nullptr restores the default) and returns the one it replaced.
FixReportFn set_fix_report_hook(FixReportFn hook);

// Unsigned, 12 fraction bits, range [0, 1]: trunc(v x 4096 + 0.5) & 0xFFF.
uint16_t UtlFloatToFix_U0012(float value);
// Signed, 10 fraction bits, range [-4, 4]: rounded half away from zero, low 16 bits.
uint16_t UtlFloatToFix_S0310(float value);
// Signed, 12 fraction bits, range [-4, 4].
uint16_t UtlFloatToFix_S0312(float value);

}  // namespace awb_calib
