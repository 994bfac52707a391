// Both scanner modes over well-formed, stray, cut and hostile block streams.
#include "blockstream.h"
#include "rawfixtures.h"

#include <gtest/gtest.h>

using fixtures::Bytes;
using fixtures::ContainerBuilder;

namespace {

// The payloads differ in size and first byte, 3 bytes from 0xA1 against 2 bytes from 0xB1, so a
// length or one byte tells which block was found.
const Bytes kPayloadA = {0xA1, 0xA2, 0xA3};
const Bytes kPayloadB = {0xB1, 0xB2};

// One stream with the answers of both scan modes and of the search. The initialisers in scanRows()
// are positional, so the field order here must match them.
struct ScanRow {
    const char *name;
    Bytes bytes;
    ScanStatus resyncStatus;
    std::vector<uint16_t> resyncTags; // blocks found by the walk, in file order
    ScanStatus sequentialStatus;
    uint16_t findTag;
    int64_t foundAt; // tag offset findBlockInStream answers, -1 for null
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of ScanRow.
// Without it a failing row would be printed as a dump of raw bytes.
void PrintTo(const ScanRow &row, std::ostream *os) { *os << row.name; }

// Offsets in the rows follow from the layout: a 2-byte begin tag, then per block a 2-byte tag, a
// 4-byte little-endian length and the payload. The first block's tag is thus at 2 and its payload
// at 8; with the 3 bytes of kPayloadA the next tag is at 8 + 3 = 11.
std::vector<ScanRow> scanRows()
{
    std::vector<ScanRow> rows;
    rows.push_back({"well formed",
                    ContainerBuilder().begin().block(0xFF01, kPayloadA).block(0xFF02, kPayloadB).end().bytes(),
                    ScanStatus::Ok, {0xFF01, 0xFF02}, ScanStatus::Ok, 0xFF02, 11});
    // The sequential scan takes the stray bytes at 11 as a block: tag 0x3412, then length bytes 56
    // 00 02 FF, which is 0xFF020056 and far past the end. The resync walk gets over them and still
    // lists 0xFF02.
    rows.push_back({"stray bytes between blocks",
                    ContainerBuilder()
                        .begin()
                        .block(0xFF01, kPayloadA)
                        .stray({0x12, 0x34, 0x56, 0x00})
                        .block(0xFF02, kPayloadB)
                        .end()
                        .bytes(),
                    ScanStatus::Ok, {0xFF01, 0xFF02}, ScanStatus::BlockPastEnd, 0xFF02, -1});
    // The search succeeds although the scan fails, because the wanted block lies complete before
    // the point where the end tag is missed.
    rows.push_back({"no end tag", ContainerBuilder().begin().block(0xFF01, kPayloadA).bytes(), ScanStatus::NoEndTag,
                    {0xFF01}, ScanStatus::NoEndTag, 0xFF01, 2});
    // The tag 0xFF02 is in the stream, but the search must answer null because its payload is not
    // all there: 100 bytes declared, 10 present.
    rows.push_back({"last block past the end",
                    ContainerBuilder().begin().block(0xFF01, kPayloadA).blockWithLength(0xFF02, 100, Bytes(10)).bytes(),
                    ScanStatus::BlockPastEnd, {0xFF01}, ScanStatus::BlockPastEnd, 0xFF02, -1});
    // The payload starts at 8, and 8 + 0xFFFFFFFF wraps to 7 in 32 bits, which would look like a
    // block inside the buffer. The end has to be computed in 64 bits.
    rows.push_back({"length 0xFFFFFFFF",
                    ContainerBuilder().begin().blockWithLength(0xFF02, 0xFFFFFFFFu, Bytes(16)).end().bytes(),
                    ScanStatus::BlockPastEnd, {}, ScanStatus::BlockPastEnd, 0xFF02, -1});
    rows.push_back({"cut in a tag", ContainerBuilder().begin().block(0xFF01, kPayloadA).stray({0x02}).bytes(),
                    ScanStatus::NoEndTag, {0xFF01}, ScanStatus::NoEndTag, 0xFF02, -1});
    // Only two of the four length bytes follow the tag. The modes report this differently: the
    // walk, having recognised the tag, says BlockPastEnd, the sequential scan NoEndTag.
    rows.push_back({"cut in a length",
                    ContainerBuilder().begin().block(0xFF01, kPayloadA).stray({0x02, 0xFF, 0x05, 0x00}).bytes(),
                    ScanStatus::BlockPastEnd, {0xFF01}, ScanStatus::NoEndTag, 0xFF02, -1});
    rows.push_back({"begin tag only", ContainerBuilder().begin().bytes(), ScanStatus::NoEndTag, {},
                    ScanStatus::NoEndTag, 0xFF01, -1});
    // From its third byte the payload reads as a block 0xFF02 of length 1. A scan that looked
    // inside payloads would report it at 10; skipping the declared 8 bytes leads to the real one
    // at 8 + 8 = 16.
    rows.push_back({"unknown tag with tag-like payload",
                    ContainerBuilder()
                        .begin()
                        .block(0xFF0C, {0xFF, 0x00, 0x02, 0xFF, 0x01, 0x00, 0x00, 0x00})
                        .block(0xFF02, kPayloadB)
                        .end()
                        .bytes(),
                    ScanStatus::Ok, {0xFF0C, 0xFF02}, ScanStatus::Ok, 0xFF02, 16});
    rows.push_back({"one tag twice",
                    ContainerBuilder().begin().block(0xFF02, kPayloadA).block(0xFF02, kPayloadB).end().bytes(),
                    ScanStatus::Ok, {0xFF02, 0xFF02}, ScanStatus::Ok, 0xFF02, 2});
    // Sequentially, 01 02 reads as a tag and just three bytes are left for its length, so the
    // outcome is that of a cut length.
    rows.push_back({"begin tag and garbage", {0x00, 0xFF, 0x01, 0x02, 0x03, 0x04, 0x05}, ScanStatus::NoEndTag, {},
                    ScanStatus::NoEndTag, 0xFF01, -1});
    // An empty vector may return null from data(), so this row can also pass a null pointer with
    // size 0.
    rows.push_back({"empty", {}, ScanStatus::NoBeginTag, {}, ScanStatus::NoBeginTag, 0xFF01, -1});
    rows.push_back({"one byte", {0x00}, ScanStatus::NoBeginTag, {}, ScanStatus::NoBeginTag, 0xFF01, -1});
    rows.push_back({"no begin tag", ContainerBuilder().block(0xFF01, kPayloadA).end().bytes(),
                    ScanStatus::NoBeginTag, {}, ScanStatus::NoBeginTag, 0xFF01, -1});
    rows.push_back({"search stops at the end tag",
                    ContainerBuilder().begin().block(0xFF01, kPayloadA).end().block(0xFF02, kPayloadB).bytes(),
                    ScanStatus::Ok, {0xFF01}, ScanStatus::Ok, 0xFF02, -1});
    // The sequential scan accepts 0x12FF at 2 with length 0, goes on at 8 and ends Ok on the last
    // two bytes. The resync walk does not accept that word as a tag and lists no block.
    rows.push_back({"word with low byte 0xFF taken as a tag", {0x00, 0xFF, 0xFF, 0x12, 0, 0, 0, 0, 0xFF, 0x00},
                    ScanStatus::NoEndTag, {}, ScanStatus::Ok, 0x12FF, 2});
    return rows;
}

// GoogleTest allows only letters, digits and underscores in these names and needs them unique, so
// two rows must not differ in punctuation alone. "no end tag" becomes "no_end_tag".
std::string rowName(const ::testing::TestParamInfo<ScanRow> &info)
{
    std::string n = info.param.name;
    for (char &c : n)
        if (!isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return n;
}

} // namespace

class ScannerTable : public ::testing::TestWithParam<ScanRow> {};

TEST_P(ScannerTable, ResyncWalk)
{
    const ScanRow &row = GetParam();
    const ScanResult r = scanBlocks(row.bytes.data(), int64_t(row.bytes.size()), ScanMode::Resync);
    EXPECT_EQ(r.status, row.resyncStatus);
    // A reason is present exactly when the scan failed.
    EXPECT_EQ(r.ok(), r.reason.empty()) << r.reason;
    std::vector<uint16_t> tags;
    for (const ScannedBlock &b : r.blocks) {
        tags.push_back(b.tag);
        // Holds for failed scans too: blocks listed before the fault must lie wholly in the
        // buffer. The sum is 64-bit so that a huge length cannot wrap.
        EXPECT_LE(b.payloadOffset + int64_t(b.length), int64_t(row.bytes.size()));
    }
    EXPECT_EQ(tags, row.resyncTags);
}

TEST_P(ScannerTable, SequentialScanAndFind)
{
    const ScanRow &row = GetParam();
    const ScanResult r = scanBlocks(row.bytes.data(), int64_t(row.bytes.size()), ScanMode::Sequential);
    EXPECT_EQ(r.status, row.sequentialStatus) << r.reason;
    EXPECT_EQ(r.ok(), r.reason.empty());
    const uint8_t *found = findBlockInStream(row.bytes.data(), int64_t(row.bytes.size()), row.findTag);
    if (row.foundAt < 0) {
        EXPECT_EQ(found, nullptr);
    } else {
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found - row.bytes.data(), row.foundAt);
        // The returned pointer addresses the tag itself, not the payload.
        EXPECT_EQ(readU16LE(found), row.findTag);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, ScannerTable, ::testing::ValuesIn(scanRows()), rowName);

TEST(Scanner, LaterBlockWinsTheIndexFirstWinsTheSearch)
{
    const Bytes b = ContainerBuilder().begin().block(0xFF02, kPayloadA).block(0xFF02, kPayloadB).end().bytes();
    const ScanResult r = scanBlocks(b.data(), int64_t(b.size()), ScanMode::Resync);
    // The index is addressed by the low byte of the tag, 0x02 for 0xFF02.
    const BlockIndexEntry &e = r.index[0x02];
    ASSERT_TRUE(e.present());
    EXPECT_EQ(e.length, 2u);
    EXPECT_EQ(b[size_t(e.payloadOffset)], 0xB1);
    EXPECT_FALSE(r.index[0x01].present());
    const uint8_t *first = findBlockInStream(b.data(), int64_t(b.size()), 0xFF02);
    ASSERT_NE(first, nullptr);
    // Skipping the 2-byte tag gives the length field; 3 is the size of kPayloadA, so this is the
    // first block, while the index entry above has length 2.
    EXPECT_EQ(readU32LE(first + 2), 3u);
}

TEST(Scanner, ReasonNamesTheFault)
{
    const Bytes b = ContainerBuilder().begin().blockWithLength(0xFF02, 100, Bytes(10)).bytes();
    const ScanResult r = scanBlocks(b.data(), int64_t(b.size()), ScanMode::Resync);
    // The text must carry the tag in upper-case hex and the declared length in decimal, not the 10
    // bytes present.
    EXPECT_NE(r.reason.find("0xFF02"), std::string::npos) << r.reason;
    EXPECT_NE(r.reason.find("100"), std::string::npos) << r.reason;
}

TEST(Scanner, EveryCutOfAContainerIsRefusedInsideTheBuffer)
{
    fixtures::ContainerSpec spec;
    spec.hdrMode = 3;
    const Bytes whole = fixtures::container(spec);
    for (size_t n = 0; n < whole.size(); ++n) {
        // Each prefix gets a buffer of its own, so a read past n leaves the vector instead of
        // quietly hitting the rest of the container.
        const Bytes cut(whole.begin(), whole.begin() + n);
        const ScanResult r = scanBlocks(cut.data(), int64_t(cut.size()), ScanMode::Resync);
        EXPECT_FALSE(r.ok()) << "cut at " << n;
        for (const ScannedBlock &blk : r.blocks)
            EXPECT_LE(blk.payloadOffset + int64_t(blk.length), int64_t(n));
    }
    // The uncut container must pass, or the refusals above would prove nothing.
    EXPECT_TRUE(scanBlocks(whole.data(), int64_t(whole.size()), ScanMode::Resync).ok());
}

TEST(Scanner, IsVXRawV2LooksAtTheFirstTwoBytes)
{
    // 0x00, 0xFF is the begin tag 0xFF00 in little-endian order; the swapped pair must fail, as
    // must a size of 1 or a null pointer.
    const Bytes yes = {0x00, 0xFF};
    const Bytes no = {0xFF, 0x00};
    EXPECT_TRUE(isVXRawV2(yes.data(), 2));
    EXPECT_FALSE(isVXRawV2(yes.data(), 1));
    EXPECT_FALSE(isVXRawV2(no.data(), 2));
    EXPECT_FALSE(isVXRawV2(nullptr, 2));
}
