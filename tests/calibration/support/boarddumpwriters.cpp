/*
 * Packs colour triples into 32-bit dump words and writes them as hex text or as binary; both dump
 * writers build the whole file in memory and hand it to write_bytes.
 */
#include "boarddumpwriters.h"

#include <cstdio>

uint32_t pack_dump_word(int r12, int g12, int b12)
{
    // R and B lose their two low bits while G keeps all twelve: (4095, 1, 8) packs to 0xFFC00402.
    return (uint32_t(r12 >> 2) & 0x3FFu) << 22 | (uint32_t(g12) & 0xFFFu) << 10 | (uint32_t(b12 >> 2) & 0x3FFu);
}

bool write_bytes(const std::string &path, const std::string &bytes)
{
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose stands first so that the file is closed after a short write too, and a failed flush
    // counts as a failure.
    return std::fclose(file) == 0 && ok;
}

bool write_dump_dat(const std::string &path, const std::vector<uint32_t> &words)
{
    std::string text;
    char line[16];
    for (uint32_t word : words) {
        std::snprintf(line, sizeof line, "%08x\n", word);
        text += line;
    }
    return write_bytes(path, text);
}

bool write_dump_dat2(const std::string &path, const std::vector<uint32_t> &words)
{
    std::string bytes;
    for (uint32_t word : words)
        for (int k = 0; k < 4; ++k)
            bytes.push_back(char((word >> (8 * k)) & 0xFFu));
    return write_bytes(path, bytes);
}
