#pragma once
// One entry for hostile bytes: both scanner modes, block lookup, the three RAW parsers through
// every read-out, pixel lookup, histogram and in-memory save, the statistics source image and both
// batch conversions (outputs kept in memory).
// Aborts when an invariant breaks, so a fuzzer reports it like a crash.

#include <cstddef>
#include <cstdint>

int runRawFuzzInput(const uint8_t *data, size_t size);

// Silences the parsers' debug lines (fuzzing and replay print nothing per input).
void silenceRawFuzzLogging();
