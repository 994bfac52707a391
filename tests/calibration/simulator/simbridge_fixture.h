#pragma once

// Documents and tables of the simulator-bridge tests, shared with the trial
// program and the tests of its callers.
#include "calibdoc.h"

#include "calib/calibrecords.h"

#include <string>

namespace simtest {

// The 26-row pipeline table of the luma noise calibration's YUV job (black
// level, defect correction, white-balance gain, demosaic, crosstalk, gamma,
// colour space and the 4:2:2 conversion, whose output is dumped); only its
// first `filled` rows are filled, the others stay all zero.
void fill_luma_noise_pipeline(PipelineRow *rows, int filled = kPipelineRows);

// A document of every path config.dat reads for the platform (0, 1 or 2 and
// up), each set to a known, distinct value: black levels that sum to 30.5 at
// ISO index 3, colour matrices whose terms give -2.5 and -0.1 after scaling,
// names with a blank and with a quote, 15 illuminant entries.
iqtest::CalibRows golden_document_rows(int platform);

// Sets the value (JSON text) of the row at path; false when no row has it.
bool set_row_value(iqtest::CalibRows &rows, const std::string &path, const std::string &json);

} // namespace simtest
