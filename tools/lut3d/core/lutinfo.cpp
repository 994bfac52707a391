/*
 * Converts the node record to and from its fixed little-endian bytes, and takes such a record from
 * a NodeGrid. Both directions use the same two plane offsets, so a layout change has to reach
 * encoding and decoding together. Bytes are built and read by shifts, which keeps the result
 * independent of the host's byte order. Decoding checks the size, then the division, then the
 * coordinates, and reports the first that fails.
 */
#include "lutinfo.h"

#include <cmath>
#include <cstring>

namespace lut3d {

namespace {

void putU16(uint8_t *at, uint16_t v)
{
    at[0] = uint8_t(v & 0xFF);
    at[1] = uint8_t(v >> 8);
}

uint16_t getU16(const uint8_t *at) { return uint16_t(at[0] | (at[1] << 8)); }

void putFloat(uint8_t *at, float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    for (int i = 0; i < 4; ++i)
        at[i] = uint8_t(bits >> (8 * i));
}

float getFloat(const uint8_t *at)
{
    const uint32_t bits = uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

constexpr size_t kAOffset = 4;
// The b* plane starts after 1089 floats of a*, at 4 + 4356 = 4360, and its own 4356 bytes end at
// 8716, which is kLutInfoBytes.
constexpr size_t kBOffset = 4 + kNodePlaces * 4;

} // namespace

std::vector<uint8_t> encodeLutInfo(const LutInfoRecord &record)
{
    std::vector<uint8_t> bytes(kLutInfoBytes, 0);
    putU16(bytes.data(), record.spokes);
    putU16(bytes.data() + 2, record.positions);
    for (size_t i = 0; i < size_t(kNodePlaces); ++i) {
        putFloat(bytes.data() + kAOffset + 4 * i, record.a[i]);
        putFloat(bytes.data() + kBOffset + 4 * i, record.b[i]);
    }
    return bytes;
}

LutInfoStatus decodeLutInfo(const uint8_t *data, size_t size, LutInfoRecord *record)
{
    if (size != kLutInfoBytes)
        return LutInfoStatus::WrongSize;
    LutInfoRecord r;
    r.spokes = getU16(data);
    r.positions = getU16(data + 2);
    for (size_t i = 0; i < size_t(kNodePlaces); ++i) {
        r.a[i] = getFloat(data + kAOffset + 4 * i);
        r.b[i] = getFloat(data + kBOffset + 4 * i);
    }
    *record = r;
    // The record is stored before these checks, so it is overwritten even when the division or a
    // coordinate is refused; only WrongSize leaves it untouched.
    if (!isValidDivision(r.spokes, r.positions))
        return LutInfoStatus::UnsupportedDivision;
    for (int s = 0; s < r.spokes; ++s) {
        for (int p = 0; p < r.positions; ++p) {
            const size_t i = size_t(nodeIndex(s, p));
            if (!std::isfinite(r.a[i]) || !std::isfinite(r.b[i]))
                return LutInfoStatus::NonFinite;
        }
    }
    return LutInfoStatus::Ok;
}

LutInfoRecord lutInfoOf(const NodeGrid &grid)
{
    LutInfoRecord r;
    r.spokes = uint16_t(grid.spokes);
    r.positions = uint16_t(grid.positions);
    for (int s = 0; s < grid.spokes; ++s) {
        for (int p = 0; p < grid.positions; ++p) {
            const size_t i = size_t(nodeIndex(s, p));
            r.a[i] = float(grid.posX[i]);
            r.b[i] = float(grid.posY[i]);
        }
    }
    return r;
}

} // namespace lut3d
