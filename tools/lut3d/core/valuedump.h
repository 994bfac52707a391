#pragma once
// The tool's debug dumps: one decimal value per line, the file replaced whole
// on every write (through the atomic writer, no disk sync). A file that cannot
// be written is skipped silently.

#include <cstddef>
#include <cstdint>
#include <string>

namespace lut3d {

void writeValueDump(const std::string &path, const int *values, size_t count);
void writeValueDump(const std::string &path, const uint16_t *values, size_t count);
void writeValueDump(const std::string &path, const int16_t *values, size_t count);

} // namespace lut3d
