#pragma once
// Line layout maths and the one line codec for packed 10/12-bit and 16-bit word lines.

#include "rawrecords.h"

#include <cstdint>
#include <string>

enum class FormatErrorCode {
    None,
    BadSize,          // width or height below 1
    UnsupportedDepth, // bit depth or packing the codec lacks
    PartialGroup,     // width not a whole number of packing groups
    ValidBelowGroups, // valid bytes shorter than the line's groups
    ValidAboveStride, // valid bytes beyond the line stride
    StrideMismatch,   // unpacked frame whose stride is not 2 x width
    LengthMismatch,   // payload not exactly stride x height
    DataTooShort,     // fewer bytes than the layout needs
    HeaderOutsideFile,
    NotBayer, // a YUV user format where a mosaic is needed
};

// A refusal with its reason; code None means the layout or frame is sound.
struct FormatError {
    FormatErrorCode code = FormatErrorCode::None;
    std::string text;
    bool ok() const { return code == FormatErrorCode::None; }
    static FormatError none() { return {}; }
    static FormatError make(FormatErrorCode c, std::string t) { return {c, std::move(t)}; }
};

// Layout of stored lines: packing 10 or 12 = packed groups, 16 = little-endian words.
struct LineLayout {
    int64_t width = 0;
    int64_t height = 0;
    int packing = 0;
    int64_t stride = 0;
    int64_t validBytes = 0;
};

// Samples per group and bytes per group of a packing; 0 for a packing the codec lacks.
int samplesPerGroup(int packing);
int bytesPerGroup(int packing);

// Bytes the whole groups of one line fill (assumes a width of whole groups).
int64_t groupLineBytes(int64_t width, int packing);

// width x depth / 8, rounded down: the valid bytes of a stored line.
int64_t validLineBytes(int64_t width, int depth);

// Smallest multiple of 256 that holds width x depth / 8 bytes: the container stride.
int64_t containerLineStride(int64_t width, int depth);

// value rounded up to a multiple of align; align <= 1 counts as 1.
int64_t roundUpToAlign(int64_t value, int64_t align);

struct PlainLineSizes {
    int64_t validBytes = 0;
    int64_t stride = 0;
};

// Valid bytes and stride of one line of a Bayer plain RAW.
PlainLineSizes plainRawLineSizes(const UserRawFormat &f);

// Bytes a plain RAW must hold for its layout: offset + stride x height (0 for a bad format).
int64_t plainRawExpectedSize(const UserRawFormat &f);

// Checks the layout itself: sizes, packing, whole groups, groups <= valid <= stride.
FormatError checkLineLayout(const LineLayout &layout);

// Checks the layout and that `available` bytes hold stride x height of it.
FormatError checkLinesFit(const LineLayout &layout, int64_t available);

// Codec over a checked layout. The source holds stride x height bytes; each sample lands in the
// low bits of a 16-bit word. The packer stores the low 10/12/16 bits and writes pad bytes as zero.
void unpackLines(const uint8_t *src, uint16_t *dst, const LineLayout &layout);
void packLines(const uint16_t *src, uint8_t *dst, const LineLayout &layout);

// Lines at the 256-byte container stride.
LineLayout containerLineLayout(int64_t width, int64_t height, int depth);

// Packs width x height samples into 256-byte aligned lines. False (nothing written) for depths
// other than 10, 12 and 16, a width of partial groups, or buffers shorter than the layout.
bool packRawLines(const uint16_t *samples, int64_t sampleCount, uint8_t *dst, int64_t dstLength, int width,
                  int height, int bitDepth);
// The inverse; same refusals.
bool unpackRawLines(const uint8_t *src, int64_t srcLength, uint16_t *samples, int64_t sampleCount, int width,
                    int height, int bitDepth);
