#pragma once

#include <cstddef>
#include <cstdint>

// The receive path over one input: bytes 0 and 1 choose small caps, the rest is the stream,
// fed in chunks whose sizes come from the input. Aborts on a broken rule; returns 0.
int boardReceiveFuzzOne(const uint8_t *data, size_t size);
