#pragma once
// The LUT-Info file (".vxlut"): the node grid of the chroma-plane chart.
// Exactly 8716 bytes, little-endian, no header: u16 spokes, u16 positions,
// then 33 x 33 float32 a* and 33 x 33 float32 b*, node (s, p) at place s*33 + p.
// Places outside the division are written 0 and ignored on reading.

#include "nodegrid.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lut3d {

constexpr size_t kLutInfoBytes = 8716;

struct LutInfoRecord
{
    uint16_t spokes = 0;
    uint16_t positions = 0;
    std::array<float, kNodePlaces> a{};
    std::array<float, kNodePlaces> b{};
};

std::vector<uint8_t> encodeLutInfo(const LutInfoRecord &record);

enum class LutInfoStatus { Ok, WrongSize, UnsupportedDivision, NonFinite };
// Decodes bytes; the division and, for an offered division, the coordinates
// in its places are checked (a NaN or infinity is refused).
LutInfoStatus decodeLutInfo(const uint8_t *data, size_t size, LutInfoRecord *record);

// The record of a grid as it stands (current node positions).
LutInfoRecord lutInfoOf(const NodeGrid &grid);

} // namespace lut3d
