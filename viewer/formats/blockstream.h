#pragma once
// The VXRAW container's tagged block stream: one scanner with two modes, block lookup, and the
// block writers with which containers are built.

#include "rawrecords.h"

#include <QIODevice>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint16_t kBeginTag = 0xFF00;
constexpr uint16_t kEndTag = 0x00FF;
constexpr uint16_t kTagRawFormat = 0xFF01;
constexpr uint16_t kTagNormalFrame = 0xFF02;
constexpr uint16_t kTagShortFrame = 0xFF03;
constexpr uint16_t kTagMidFrame = 0xFF04; // the long frame when hdrMode is 2
constexpr uint16_t kTagLongFrame = 0xFF05;
constexpr uint16_t kTagFrameInfo = 0xFF06;
constexpr uint16_t kTagIspRegisterDesc = 0xFF07;
constexpr uint16_t kTagIspRegisterDump = 0xFF08;
constexpr uint16_t kTagIsppRegisterDesc = 0xFF09;
constexpr uint16_t kTagIsppRegisterDump = 0xFF0A;
constexpr uint16_t kTagPlatformInfo = 0xFF0B;
constexpr uint16_t kNoTag = 0xFFFF;
constexpr int kBlockHeaderSize = 6;
constexpr int kBlockIndexSize = 255; // one entry per tag low byte 0x00-0xFE

// One block of the low-byte index; tag kNoTag when empty.
struct BlockIndexEntry {
    uint16_t tag = kNoTag;
    uint32_t length = 0;
    int64_t payloadOffset = 0; // position of the payload in the scanned bytes
    bool present() const { return tag != kNoTag; }
};

using BlockIndex = std::array<BlockIndexEntry, kBlockIndexSize>;

struct ScannedBlock {
    uint16_t tag = 0;
    uint32_t length = 0;
    int64_t tagOffset = 0;
    int64_t payloadOffset = 0;
};

enum class ScanStatus { Ok, NoBeginTag, BlockPastEnd, NoEndTag };

enum class ScanMode {
    Resync,     // stray bytes skipped, tags 0xFF01-0xFFFE are blocks, end tag required
    Sequential, // blocks back to back from offset 2, no resynchronisation
};

struct ScanResult {
    ScanStatus status = ScanStatus::NoBeginTag;
    std::string reason;
    std::vector<ScannedBlock> blocks; // in file order, including ones a later block replaces in the index
    BlockIndex index;                 // last block per tag low byte wins
    bool ok() const { return status == ScanStatus::Ok; }
};

ScanResult scanBlocks(const uint8_t *bytes, int64_t length, ScanMode mode);

// True when the bytes begin with the begin tag.
bool isVXRawV2(const uint8_t *bytes, int64_t length);

// Sequential search: the first block with the tag, as a pointer to its tag inside the bytes;
// null on a missing begin tag, at the end tag, when data runs out, or at a block that does not fit.
const uint8_t *findBlockInStream(const uint8_t *bytes, int64_t length, uint16_t tag);

// A block to be written; the block owns its payload.
struct TaggedBlock {
    uint16_t tag = 0;
    std::vector<uint8_t> payload;
    uint32_t length() const { return uint32_t(payload.size()); }
};

TaggedBlock newRawFormatBlock();
TaggedBlock newFrameInfoBlock();
void setFrameBlock(TaggedBlock &block, const uint8_t *frame, int64_t length, uint16_t tag = kTagNormalFrame);

// Bytes written against bytes meant, so wrappers can print their own line.
struct WriteCount {
    int64_t written = 0;
    int64_t expected = 0;
    bool failed = false; // a write reported an error (not merely fewer bytes)
    bool ok() const { return written == expected; }
};

WriteCount writeBeginTag(QIODevice *device);
WriteCount writeEndTag(QIODevice *device);
WriteCount writeBlock(QIODevice *device, const TaggedBlock &block);

// In-memory forms of the writers, for building whole files before they are written.
void appendBeginTag(std::vector<uint8_t> &out);
void appendEndTag(std::vector<uint8_t> &out);
void appendBlock(std::vector<uint8_t> &out, uint16_t tag, const uint8_t *payload, uint32_t length);

// The raw-format record of a one-frame packed container of these samples.
RawFormatBlock oneFrameRawFormat(int width, int height, int bitDepth, int bayerPattern, uint32_t frameIndex);

// Builds a complete one-frame container in memory. `data` holds width x height 16-bit samples
// (length in bytes, alreadyPacked false) or the frame in the container's packed layout (length =
// stride x height). False, with `out` untouched, when the data does not match.
bool buildVXRawFile(std::vector<uint8_t> &out, const uint8_t *data, int64_t length, int width, int height,
                    int bitDepth, int bayerPattern, bool alreadyPacked, uint32_t frameIndex);

// The same from width x height samples (at least that many in `sampleCount`), packed straight into the file.
bool buildVXRawFileFromSamples(std::vector<uint8_t> &out, const uint16_t *samples, int64_t sampleCount, int width,
                               int height, int bitDepth, int bayerPattern, uint32_t frameIndex);

// Writes the one-frame container to an open device; nothing is written when it cannot be built.
bool writeVXRawFile(QIODevice *device, const uint8_t *data, int64_t length, int width, int height, int bitDepth,
                    int bayerPattern, bool alreadyPacked, uint32_t frameIndex);
