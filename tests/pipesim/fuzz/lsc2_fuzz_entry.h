#pragma once
// One entry for hostile LSC2 calibration texts and table files: the first byte
// chooses the parser (even: calibration text, odd: table file), the rest is the
// text. The parsed record then goes through the light choice and the register
// step. Aborts when an invariant breaks, so a fuzzer reports it like a crash.

#include <cstddef>
#include <cstdint>

int runLsc2FuzzInput(const uint8_t* data, size_t size);
