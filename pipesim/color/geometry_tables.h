#pragma once
// The table files of FISH, LDCH and 3DLUT. All values are little-endian, the
// files have no header and their size must match the image exactly.
//
// FISH mesh, for an image of W x H: Mc = ceil(W / 16) + 1 points a row and
//   Mr = ceil(H / 8) + 1 rows. The x table, then the y table, each of Mc x Mr
//   records row by row: u16 integer part, u8 fraction in 1/128 (0..127), u8
//   unused (written 0). Point (r, c) is the source position of output pixel
//   (8 r, 16 c). Size 8 x Mc x Mr bytes.
// LDCH map, for W x H: D = ceil(W / 16) + 1 entries a row, E = ceil(H / 8) + 1
//   rows of u16: the source x position of output pixel (8 r, 16 c) with 4
//   fraction bits (3 above 4096 columns). Size 2 x D x E bytes.
// 3D LUT: T_first, T_second, T_third, each 729 u16 entries indexed
//   81 i + 9 j + k (i along the first sample, j the second, k the third);
//   T_first and T_third on a 10-bit scale, T_second on a 12-bit scale.
//   Size 4374 bytes.
//
// Positions become records rounded to the nearest step (1/128 for the mesh,
// 1/2^F for the map; halves away from zero), a fraction that rounds up
// carrying into the integer part; a position a record cannot hold (below 0,
// above the u16 range, not a number) is clamped to the record's range:
// 0 .. 65535 + 127/128 for the mesh, 0 .. 65535 / 2^F for the map.
//
// Parsers check the size (and the mesh fractions) and give a short reason on
// failure; writers save through the atomic writer.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pipesim {

struct FishMeshPoint {
  uint16_t integer;
  uint8_t fraction;  // 0..127
};

constexpr size_t kLut3dFileBytes = 3 * 729 * 2;

// Mesh points a row (Mc) and rows (Mr) for an image size.
int fish_mesh_columns(int width);
int fish_mesh_rows(int height);
// Bytes of a mesh: x table then y table of Mc x Mr records of 4 bytes.
size_t fish_mesh_bytes(int width, int height);

// Entries a map row (D) and map rows (E) for an image size, and the map's
// fraction bits F.
int ldch_map_columns(int width);
int ldch_map_rows(int height);
int ldch_fraction_bits(int width);

// A source position as a mesh record or a map entry (rounding and clamping above).
FishMeshPoint fish_mesh_point(double position);
uint16_t ldch_map_entry(double position, int fractionBits);

size_t ldch_map_file_bytes(int width, int height);

// Parsers of file contents. The FISH mesh keeps its file bytes (what the module
// reads); the map and the LUT become host-order u16 values.
bool parse_fish_mesh(const uint8_t* data, size_t size, int width, int height, std::vector<uint8_t>* mesh,
                     std::string* reason);
bool parse_ldch_map(const uint8_t* data, size_t size, int width, int height, std::vector<uint16_t>* map,
                    std::string* reason);
bool parse_lut3d_tables(const uint8_t* data, size_t size, std::vector<uint16_t>* tables, std::string* reason);

// Reads a whole file of exactly `expected` bytes; false with a reason
// (the system's text for a missing or unreadable file, or the size found).
bool read_table_file(const char* path, size_t expected, std::vector<uint8_t>* bytes, std::string* reason);

// Encoders and writers. xs and ys hold Mc x Mr points each, row by row.
std::vector<uint8_t> encode_fish_mesh(const std::vector<FishMeshPoint>& xs, const std::vector<FishMeshPoint>& ys);
std::vector<uint8_t> encode_u16_table(const std::vector<uint16_t>& values);
bool write_fish_mesh_file(const std::string& path, const std::vector<FishMeshPoint>& xs,
                          const std::vector<FishMeshPoint>& ys, std::string* error);
bool write_ldch_map_file(const std::string& path, const std::vector<uint16_t>& map, std::string* error);
// tables: T_first, T_second, T_third one after another (3 x 729 values).
bool write_lut3d_file(const std::string& path, const std::vector<uint16_t>& tables, std::string* error);

}  // namespace pipesim
