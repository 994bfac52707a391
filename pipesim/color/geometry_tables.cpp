/*
 * Converts the geometry and LUT tables between values in memory and their file form. Reading takes
 * two steps: read_table_file accepts only an exact length, then a parser checks that length
 * against the image or the fixed LUT size before it looks at the contents. Writing encodes the
 * values to bytes and hands them to save_file. No state is shared between calls, and failures come
 * back as false with a text.
 */
#include "pipesim/color/geometry_tables.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/atomic_save.h"

namespace pipesim {

namespace {

std::string size_reason(size_t size, size_t expected) {
  return "size " + std::to_string(size) + " bytes, expected " + std::to_string(expected);
}

bool valid_size(int width, int height) { return width > 0 && height > 0; }

}  // namespace

int fish_mesh_columns(int width) { return (width + 15) / 16 + 1; }
int fish_mesh_rows(int height) { return (height + 7) / 8 + 1; }
size_t fish_mesh_bytes(int width, int height) {
  return 2 * static_cast<size_t>(fish_mesh_columns(width)) * fish_mesh_rows(height) * 4;
}

// The extra entry gives the last block a right neighbour to interpolate towards: at width 1920,
// pixel 1919 lies between entries 119 and 120 of 121.
int ldch_map_columns(int width) { return (width + 15) / 16 + 1; }
int ldch_map_rows(int height) { return (height + 7) / 8 + 1; }
// With 4 fraction bits a u16 reaches only 4095 + 15/16, so wider images give up one bit and reach
// 8191 + 7/8.
int ldch_fraction_bits(int width) { return width > 4096 ? 3 : 4; }

FishMeshPoint fish_mesh_point(double position) {
  constexpr double kLargest = 65535.0 * 128 + 127;
  // Rounding the whole position before the split is what makes the carry work: 2.999 gives 383.87,
  // then 384, which splits into integer 3 and fraction 0.
  double v = std::round(position * 128);
  if (!(v >= 0)) v = 0;  // NaN too
  // Both clamps must precede the cast, since converting a double that the integer type cannot hold
  // is undefined.
  if (v > kLargest) v = kLargest;
  const long n = static_cast<long>(v);
  return {static_cast<uint16_t>(n >> 7), static_cast<uint8_t>(n & 127)};
}

uint16_t ldch_map_entry(double position, int fractionBits) {
  // ldexp multiplies by 2^fractionBits: 100.3 with 4 bits is 1604.8, stored as 1605, which reads
  // back as 100.3125.
  double v = std::round(std::ldexp(position, fractionBits));
  if (!(v >= 0)) v = 0;  // NaN too
  if (v > 65535) v = 65535;
  return static_cast<uint16_t>(v);
}

size_t ldch_map_file_bytes(int width, int height) {
  return 2 * static_cast<size_t>(ldch_map_columns(width)) * ldch_map_rows(height);
}

bool parse_fish_mesh(const uint8_t* data, size_t size, int width, int height, std::vector<uint8_t>* mesh,
                     std::string* reason) {
  if (!valid_size(width, height)) {
    *reason = "no image size";
    return false;
  }
  const size_t expected = fish_mesh_bytes(width, height);
  if (size != expected) {
    *reason = size_reason(size, expected);
    return false;
  }
  // Byte 2 of each 4-byte record is the fraction. The loop runs through the x and y tables alike,
  // and the size check above guarantees whole records.
  for (size_t i = 2; i < size; i += 4) {
    if (data[i] > 127) {
      *reason = "fraction " + std::to_string(data[i]) + " above 127 at byte " + std::to_string(i);
      return false;
    }
  }
  mesh->assign(data, data + size);
  return true;
}

bool parse_ldch_map(const uint8_t* data, size_t size, int width, int height, std::vector<uint16_t>* map,
                    std::string* reason) {
  if (!valid_size(width, height)) {
    *reason = "no image size";
    return false;
  }
  const size_t expected = ldch_map_file_bytes(width, height);
  if (size != expected) {
    *reason = size_reason(size, expected);
    return false;
  }
  map->resize(size / 2);
  // Putting the low byte first by hand gives the same values whatever the host's byte order.
  for (size_t i = 0; i < map->size(); ++i) (*map)[i] = static_cast<uint16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  return true;
}

bool parse_lut3d_tables(const uint8_t* data, size_t size, std::vector<uint16_t>* tables, std::string* reason) {
  if (size != kLut3dFileBytes) {
    *reason = size_reason(size, kLut3dFileBytes);
    return false;
  }
  tables->resize(size / 2);
  for (size_t i = 0; i < tables->size(); ++i) {
    (*tables)[i] = static_cast<uint16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  }
  return true;
}

bool read_table_file(const char* path, size_t expected, std::vector<uint8_t>* bytes, std::string* reason) {
  if (!path || !path[0]) {
    *reason = "no file named";
    return false;
  }
  std::FILE* f = std::fopen(path, "rb");
  // errno is read at once, before another library call can change it.
  if (!f) {
    *reason = std::strerror(errno);
    return false;
  }
  // One byte more than expected tells a long file from an exact one.
  bytes->assign(expected + 1, 0);
  const size_t got = std::fread(bytes->data(), 1, bytes->size(), f);
  // The error flag has to be read before fclose ends the stream's life, and it is tested before
  // the length so that a read error is not reported as a short file.
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) {
    *reason = "read error";
    return false;
  }
  // At most expected + 1 bytes were asked for, so the real size of a long file is unknown and its
  // message gives only the expected one.
  if (got != expected) {
    *reason = got > expected ? "longer than the expected " + std::to_string(expected) + " bytes"
                             : size_reason(got, expected);
    return false;
  }
  // Drops the spare byte, so that bytes->size() passes the exact size checks of the parsers.
  bytes->resize(got);
  return true;
}

std::vector<uint8_t> encode_fish_mesh(const std::vector<FishMeshPoint>& xs, const std::vector<FishMeshPoint>& ys) {
  std::vector<uint8_t> bytes;
  bytes.reserve(4 * (xs.size() + ys.size()));
  for (const auto* table : {&xs, &ys}) {
    for (const FishMeshPoint& p : *table) {
      bytes.push_back(static_cast<uint8_t>(p.integer & 0xFF));
      bytes.push_back(static_cast<uint8_t>(p.integer >> 8));
      bytes.push_back(p.fraction);
      bytes.push_back(0);
    }
  }
  return bytes;
}

std::vector<uint8_t> encode_u16_table(const std::vector<uint16_t>& values) {
  std::vector<uint8_t> bytes;
  bytes.reserve(2 * values.size());
  for (uint16_t v : values) {
    bytes.push_back(static_cast<uint8_t>(v & 0xFF));
    bytes.push_back(static_cast<uint8_t>(v >> 8));
  }
  return bytes;
}

bool write_fish_mesh_file(const std::string& path, const std::vector<FishMeshPoint>& xs,
                          const std::vector<FishMeshPoint>& ys, std::string* error) {
  const std::vector<uint8_t> bytes = encode_fish_mesh(xs, ys);
  return iq_platform::save_file(path, bytes.data(), bytes.size(), error);
}

bool write_ldch_map_file(const std::string& path, const std::vector<uint16_t>& map, std::string* error) {
  const std::vector<uint8_t> bytes = encode_u16_table(map);
  return iq_platform::save_file(path, bytes.data(), bytes.size(), error);
}

bool write_lut3d_file(const std::string& path, const std::vector<uint16_t>& tables, std::string* error) {
  // Checked before anything is saved: only 3 x 729 entries encode to the 4374 bytes that
  // parse_lut3d_tables accepts.
  if (tables.size() != 3 * 729) {
    *error = "a 3D LUT holds 3 x 729 entries";
    return false;
  }
  const std::vector<uint8_t> bytes = encode_u16_table(tables);
  return iq_platform::save_file(path, bytes.data(), bytes.size(), error);
}

}  // namespace pipesim
