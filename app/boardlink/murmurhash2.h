#pragma once

#include <cstddef>
#include <cstdint>

// The 32-bit MurmurHash2 (multiplier 0x5bd1e995, shift 24); the length enters as 32 bits and
// the 1 to 3 tail bytes mix as unsigned values.
uint32_t MurmurHash2(const void *key, std::size_t length, uint32_t seed);

// The seed of a sent file's `dataHash`.
constexpr uint32_t kSendFileHashSeed = 0x61;
