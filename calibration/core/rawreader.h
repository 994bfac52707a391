#pragma once
// The one RAW reader of the calibration pages: a headerless 8-bit RAW, a headerless 16-bit RAW
// (little-endian words, value in the low bits) or the normal frame of a VXRAW container, told
// apart by the file size alone, into width x height 16-bit samples. Built on the image viewer's
// format core (whole-file read, block scan, raw-format record, frame decode).
//
// Every function is reentrant (GUI thread and calibration workers alike) and reports failure only
// by its result; the caller's buffer and any target file are left untouched on failure.

#include "blockstream.h"
#include "rawrecords.h"

#include <QString>

#include <cstdint>

// One entry of the container's block index, addressed by the tag's low byte (0xFF02 -> 2).
using VxrawBlockEntry = BlockIndexEntry;
using VxrawBlockIndex = BlockIndex; // 255 entries

// Fills dst with width x height samples moved to the top of the 16-bit range (s << (16 - bits),
// saturated at 65535). False when the file cannot be read, matches neither plain size and is no
// complete container with a fitting normal frame, or when a size is below 1 or bits lies outside
// 1-16.
bool read_raw_file(const QString &path, uint16_t *dst, int width, int height, int bits);
// The same keeping the decoded values (0..1023 for 10-bit data).
bool read_raw_file_native(const QString &path, uint16_t *dst, int width, int height, int bits);

// Writes the samples of a plain 16-bit RAW or a container's normal frame as a plain 16-bit RAW
// (little-endian, not normalised) through the atomic writer. There is no 8-bit form here.
bool convert_vxraw_to_raw(const QString &source, int width, int height, const QString &target);

// Walks a whole container held in memory (stray bytes skipped); true only when the end tag was
// reached with every block inside the data.
bool scan_vxraw_blocks(const uint8_t *data, int64_t size, VxrawBlockIndex &index);

// Unpacks a packed frame of the record's layout into count samples. False when the payload is not
// exactly height x stride bytes, when width x height of the record differs from count, for a depth
// the codec lacks (10 and 12 are packed groups, 16 little-endian words), partial groups, or valid
// bytes outside groups..stride. dst is written only on success.
bool unpack_packed_raw(uint16_t *dst, int count, const uint8_t *payload, uint32_t length,
                       const RawFormatBlock &record);

// Byte-swaps each sample, then shifts it right (logical; a shift of 16 or more gives 0).
void swap_and_shift_samples(uint16_t *samples, uint32_t count, int shift);
