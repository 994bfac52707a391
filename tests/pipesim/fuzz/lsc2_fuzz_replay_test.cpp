// Replays hostile LSC2 texts through the fuzz entry under the sanitizer build.

#include <gtest/gtest.h>

#include <string>

#include "lsc2_fuzz_entry.h"

namespace {

// The kind becomes the first input byte: '\0' is even and picks the calibration parser, '\1' is
// odd and picks the table parser. An empty text still gives an input of one byte, so the entry's
// early return for size 0 is not taken.
int run(char kind, const std::string& text) {
  const std::string input = std::string(1, kind) + text;
  return runLsc2FuzzInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
}

}  // namespace

TEST(LoaderLsc2Fuzz, HostileTexts) {
  const std::string calibrations[] = {
      "",
      "//light_num",
      "//light_num 99 //rgain-bgain",
      "//light_num -5 //lightname-path a",
      "//light_num 8 //rgain-bgain 1e40 -1e40 nan inf //gain-vig 1 1 1 1 1 1 1 1",
      "//light_num 2 //lightname-path " + std::string(5000, 'x') + " " + std::string(5000, 'y'),
      "//light_num 1 //lsc2-damp-enable",
  };
  for (const std::string& text : calibrations) {
    // The cut to 40 characters keeps the 5000-character names out of the failure message.
    SCOPED_TRACE(text.substr(0, 40));
    EXPECT_EQ(run('\0', text), 0);
  }
  const std::string tables[] = {
      "LSC_SECT_SIZE_X = [99999999999999999999 ]]] -0",
      "LSC_SAMPLES_red = [",
      "LSC_SAMPLES_red = [ " + std::string(300 * 3, '9'),
      "LSC_Compensation_Percentage",
      "LSC_Compensation_Percentage = 1e39 LSC_SECT_SIZE_Y =",
      "LSC_SAMPLES_blue = [ -2147483648, 2147483647, 99999999999] ]",
  };
  for (const std::string& text : tables) {
    SCOPED_TRACE(text.substr(0, 40));
    // A broken invariant aborts the whole test program, so a return of 0 means the text passed
    // through to the end.
    EXPECT_EQ(run('\1', text), 0);
  }
}
