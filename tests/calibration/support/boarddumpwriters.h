#pragma once
// Board RGB dump files as the board writes them: one word per pixel (R/4 in bits 31..22, G in
// 21..10, B/4 in 9..0), ".dat" as "%08x\n" lines, ".dat2" as little-endian words.

#include <cstdint>
#include <string>
#include <vector>

uint32_t pack_dump_word(int r12, int g12, int b12);

bool write_dump_dat(const std::string &path, const std::vector<uint32_t> &words);
bool write_dump_dat2(const std::string &path, const std::vector<uint32_t> &words);
// Any bytes (for short and garbled files).
bool write_bytes(const std::string &path, const std::string &bytes);
