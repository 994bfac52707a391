#pragma once
// The 9 x 9 x 9 LUT of the 3D-LUT tool: three tables of 729 outputs, entry
// j = b*81 + g*9 + r for the grid point (r, g, b), each 0..8. R and B outputs
// are 10-bit (0..1023), G outputs 12-bit (0..4095).

#include <array>
#include <cstdint>

namespace lut3d {

constexpr int kGrid = 9;
constexpr int kEntries = 729;
constexpr int kMaxRB = 1023;
constexpr int kMaxG = 4095;

using Table = std::array<uint16_t, kEntries>;

struct Lut
{
    Table r{};
    Table g{};
    Table b{};
    bool operator==(const Lut &o) const { return r == o.r && g == o.g && b == o.b; }
    bool operator!=(const Lut &o) const { return !(*this == o); }
};

inline int entryIndex(int r, int g, int b) { return b * 81 + g * 9 + r; }

// Every output equal to its input: k*1023/8 and k*4095/8 to the nearest integer.
const Lut &identityLut();

// The grid points' place in the chroma plane: rgbToLab of (r/8, g/8, b/8),
// taken from the exact HSL values of the grid colours.
struct ChromaTable
{
    std::array<float, kEntries> L{};
    std::array<float, kEntries> a{};
    std::array<float, kEntries> b{};
};
const ChromaTable &referenceChromaTable();

} // namespace lut3d
