#pragma once
// One frame decode for every RAW form: a layout (from a raw-format record, a headered RAW header
// or a user format) plus the stored bytes give 16-bit samples, or a FormatError. Sizes are checked
// against the bytes present before anything is allocated.

#include "rawlayout.h"
#include "rawrecords.h"

#include <cstdint>
#include <vector>

struct FrameLayout {
    LineLayout lines;
    int bitDepth = 0;         // significant bits per sample, 1 to 16
    int64_t offset = 0;       // position of the first line in the buffer
    bool exactLength = true;  // buffer must end right after the last line
    bool firstByteIs8Bit = false; // big-endian words: the 8-bit picture takes each word's first byte
};

FormatError layoutFromRawFormat(const RawFormatBlock &format, FrameLayout &out);
FormatError layoutFromHeader(const HeaderedRawHeader &header, int64_t fileLength, FrameLayout &out);
FormatError layoutFromUserFormat(const UserRawFormat &format, FrameLayout &out);

FormatError checkFrame(const FrameLayout &layout, int64_t length);

// Decodes the frame into width x height samples (the vector is resized).
FormatError decodeFrame(const uint8_t *data, int64_t length, const FrameLayout &layout,
                        std::vector<uint16_t> &samples);

// 8-bit picture from samples: bits (depth - 8) to (depth - 1), or the low byte for big-endian words;
// depths below 8 are scaled up.
void samplesTo8Bit(const uint16_t *samples, int64_t count, int bitDepth, bool lowByte, uint8_t *out);

// Bytes an NV12 picture of the user format takes from its offset on (rows rounded down).
int64_t nv12FrameBytes(int64_t width, int64_t height);
