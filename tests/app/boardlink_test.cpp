// The board link's core: MurmurHash2, command packets byte for byte, the hex dump, the tool-server
// message builder, splitter and "SendFile" reader, and the reads whose answers are due.
#include "commandpacket.h"
#include "murmurhash2.h"
#include "pendingreads.h"
#include "toolservermessage.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// The expected hashes are fixed numbers, so a change in how blocks, tail bytes or the seed are
// mixed shows up even if sender and test helper share the function.
TEST(BoardLinkCoreTest, MurmurHash2KnownValues)
{
    struct Row {
        QByteArray bytes;
        uint32_t hash;
    };
    const Row rows[] = {
        {"hello", 0x33b4f2acu},
        // Tail bytes mix unsigned; signed ones would give 0xc18936b1.
        {QByteArray("\xff\x80\x7f", 3), 0x24949032u},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.bytes.toHex().constData());
        EXPECT_EQ(MurmurHash2(row.bytes.constData(), size_t(row.bytes.size()), kSendFileHashSeed), row.hash);
    }
    // Empty data: seed ^ 0, then the final mix only.
    uint32_t h = 0x61;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    EXPECT_EQ(MurmurHash2("", 0, 0x61), h);
}

// Lowest byte first, independent of the host's byte order: le(428, 8) gives ac 01 followed by six
// zero bytes.
QByteArray le(uint64_t v, int bytes)
{
    QByteArray out(bytes, '\0');
    for (int i = 0; i < bytes; ++i)
        out[i] = char((v >> (8 * i)) & 0xFF);
    return out;
}

// Text must not be longer than size, as it is not cut here. Text of exactly that size gets no zero
// byte at all.
QByteArray padded(const QByteArray &text, int size)
{
    return text + QByteArray(size - text.size(), '\0');
}

// Builds the packet independently of the code under test. The fixed parts are 8+8+4+4 bytes of
// header, 4+256 for the folder, 4+128 for the name, 8 for the data size and 4 for the hash, 428 in
// total. The length field counts the whole packet including itself, and the hash covers the data
// alone.
QByteArray expectedSendFile(const QByteArray &folder, const QByteArray &name, const QByteArray &data)
{
    return QByteArray("SendFile") + le(428 + uint64_t(data.size()), 8) + le(0xFFFFFFFF, 4) + le(0xFFFFFFFF, 4)
        + le(256, 4) + padded(folder, 256) + le(128, 4) + padded(name, 128) + le(uint64_t(data.size()), 8) + data
        + le(MurmurHash2(data.constData(), size_t(data.size()), 0x61), 4);
}

TEST(BoardLinkCoreTest, SendFilePacketBytes)
{
    // These two fill their fields completely, so the bytes directly after them belong to the next
    // length field and not to a terminator.
    const QByteArray folder256(256, 'f');
    const QByteArray name128(128, 'n');
    const QByteArray nonAscii = QStringLiteral("/tmp/\u00e9t\u00e9").toUtf8();
    struct Row {
        const char *what;
        QByteArray folder, name, data;
    };
    const Row rows[] = {
        {"empty file", "/tmp", "a.bin", ""},
        {"five bytes: one block and a tail byte", "/tmp", "b.bin", "12345"},
        {"folder of 256 bytes, no terminator", folder256, "c", "x"},
        {"name of 128 bytes, no terminator", "/d", name128, "y"},
        {"non-ASCII folder", nonAscii, "e", "zz"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const QByteArray packet = CommandPacket::buildSendFile(row.folder, row.name, row.data.constData(), row.data.size());
        // Compared as hex so that a mismatch prints readably, since the packets contain zero
        // bytes.
        EXPECT_EQ(packet.toHex(), expectedSendFile(row.folder, row.name, row.data).toHex());
        EXPECT_EQ(packet.size(), 428 + row.data.size());
    }
    // Never past a field, whatever the caller hands in.
    const QByteArray cut = CommandPacket::buildSendFile(QByteArray(300, 'F'), QByteArray(200, 'N'), "d", 1);
    // The 300-byte folder is cut to 256 and the 200-byte name to 128, so the size is 428 plus one
    // data byte.
    EXPECT_EQ(cut.size(), 429);
    // Offset 284 is 24 header bytes plus 4+256 for the folder. Finding the name's field size there
    // proves the long folder did not push later fields along.
    EXPECT_EQ(cut.mid(284, 4), le(128, 4));
    // Offset 416 is 284 plus 4+128 for the name, where the 8-byte data size begins.
    EXPECT_EQ(cut.mid(416, 8), le(1, 8));
}

TEST(BoardLinkCoreTest, OffRawAndGetAwbPacketBytes)
{
    // The mode is the last 4 bytes of a 28-byte packet: 8 for the command, 8 for the length, 8 of
    // 0xFF and the mode.
    for (const int mode : {0, 1, 2, 4}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(CommandPacket::buildOffRaw(mode).toHex(),
                  (QByteArray("OffRAW\0\0", 8) + le(28, 8) + le(~uint64_t(0), 8) + le(uint64_t(mode), 4)).toHex());
    }
    // A fixed 428 bytes: the same 24-byte header followed by 404 zero bytes. The command is padded
    // to 8 bytes like the others.
    const QByteArray awb = CommandPacket::buildGetAwb();
    EXPECT_EQ(awb.toHex(), (QByteArray("GetAWBp\0", 8) + le(428, 8) + le(~uint64_t(0), 8) + QByteArray(404, '\0')).toHex());
}

TEST(BoardLinkCoreTest, HexDumpText)
{
    // The 28 bytes make one full row and one of 12. The short row is filled with blanks so the
    // text column stays aligned, and bytes without a printable character appear as dots. The 1c in
    // the first row is the packet's own length, 28.
    EXPECT_EQ(hexDump(CommandPacket::buildOffRaw(1)),
              QStringLiteral("####\n"
                             "0000   4f 66 66 52 41 57 00 00  1c 00 00 00 00 00 00 00    OffRAW..........\n"
                             "0010   ff ff ff ff ff ff ff ff  01 00 00 00                ............\n"
                             "####\n\n"));
    // Without bytes the two marker lines and the blank line remain, with no row between them.
    EXPECT_EQ(hexDump(QByteArray()), QStringLiteral("####\n####\n\n"));
}

TEST(BoardLinkCoreTest, MessagesBuildAndSplit)
{
    const QByteArray m = buildToolServerMessage("FileTransfer", {"Success", "a.bin"});
    EXPECT_EQ(m, QByteArray("#&#^ToolServerMsg#&#^FileTransfer#&#^Success#&#^a.bin#&#^@`#`@`#`"));
    // The message begins with a separator, so the first piece is empty, and the end marker counts
    // as a piece of its own. Two fields therefore give six pieces.
    EXPECT_EQ(splitToolServerMessage(m),
              (QList<QByteArray>{"", "ToolServerMsg", "FileTransfer", "Success", "a.bin", "@`#`@`#`"}));
    EXPECT_EQ(toolServerMessageKind(m), QByteArray("FileTransfer"));
    // Empty fields keep their place; dropping them would shift the later pieces and change the
    // count that readers depend on.
    EXPECT_EQ(splitToolServerMessage(buildToolServerMessage("K", {"", ""})),
              (QList<QByteArray>{"", "ToolServerMsg", "K", "", "", "@`#`@`#`"}));
    EXPECT_TRUE(toolServerMessageKind("garbage").isEmpty());
}

TEST(BoardLinkCoreTest, SendFileMessageTable)
{
    // The explicit length 7 is needed because the data starts with a zero byte. It contains both
    // the separator and the end marker, so a reader that stopped at the first marker would cut the
    // data short.
    const QByteArray binary = QByteArray("\x00\x01#&#^\xff", 7) + "@`#`@`#`";
    const QString nonAscii = QStringLiteral("\u00e9\u00e8.raw");
    struct Row {
        const char *what;
        QByteArray message;
        bool isSendFile;
        QString name;
        QString base;
        QByteArray data; // meaningful when hasData
        bool hasData;
    };
    // The 80-byte name starts after 33 bytes (4+13+4+8+4) and ends at 113, beyond the first 100
    // bytes, so that message is not taken as a SendFile. Names that reduce to nothing usable still
    // parse as one; it is the base name that comes out empty.
    const Row rows[] = {
        {"folders with /", buildToolServerMessage("SendFile", {"a/b/awb.raw", "DATA"}), true, "a/b/awb.raw", "awb.raw",
         "DATA", true},
        {"folders with \\", buildToolServerMessage("SendFile", {"a\\b\\awb.raw", "D"}), true, "a\\b\\awb.raw", "awb.raw",
         "D", true},
        {"empty name", buildToolServerMessage("SendFile", {"", "D"}), true, "", "", "D", true},
        {"dot", buildToolServerMessage("SendFile", {".", "D"}), true, ".", "", "D", true},
        {"dot dot", buildToolServerMessage("SendFile", {"x/..", "D"}), true, "x/..", "", "D", true},
        {"NUL in the name", buildToolServerMessage("SendFile", {QByteArray("a\0b", 3), "D"}), true,
         QString::fromUtf8("a\0b", 3), "", "D", true},
        {"non-ASCII name", buildToolServerMessage("SendFile", {nonAscii.toUtf8(), "D"}), true, nonAscii, nonAscii, "D",
         true},
        {"name beyond the first 100 bytes", buildToolServerMessage("SendFile", {QByteArray(80, 'n'), "D"}), false, "", "",
         "", false},
        {"four pieces only", QByteArray("#&#^ToolServerMsg#&#^SendFile#&#^awb.raw@`#`@`#`"), false, "", "", "", false},
        {"another kind", buildToolServerMessage("FileTransfer", {"awb.raw", "D"}), false, "", "", "", false},
        {"empty data", buildToolServerMessage("SendFile", {"e.raw", ""}), true, "e.raw", "e.raw", "", true},
        {"no data field", buildToolServerMessage("SendFile", {"m.raw"}), true, "m.raw", "m.raw", "", false},
        {"binary data holding markers", buildToolServerMessage("SendFile", {"b.raw", binary}), true, "b.raw", "b.raw",
         binary, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const SendFileMessage got = parseSendFileMessage(row.message);
        EXPECT_EQ(got.isSendFile, row.isSendFile);
        // For any other message the flag alone is checked; the remaining columns of those rows are
        // fillers.
        if (!row.isSendFile)
            continue;
        EXPECT_EQ(got.name, row.name);
        EXPECT_EQ(boardFileBaseName(got.name), row.base);
        // Tells an empty data field, which is a valid empty file, from a field that was not sent
        // at all.
        EXPECT_EQ(got.hasData(), row.hasData);
        // dataFrom and dataTo are offsets into the message itself, with dataTo one past the last
        // data byte.
        if (row.hasData)
            EXPECT_EQ(row.message.mid(got.dataFrom, got.dataTo - got.dataFrom), row.data);
    }
}

TEST(BoardLinkCoreTest, BaseNamesRefuseControlCharacters)
{
    EXPECT_EQ(boardFileBaseName(QStringLiteral("a/b.raw")), QStringLiteral("b.raw"));
    // A trailing slash leaves nothing after the last separator, so there is no name to store
    // under.
    EXPECT_EQ(boardFileBaseName(QStringLiteral("a/b/")), QString());
    EXPECT_EQ(boardFileBaseName(QStringLiteral("x\ny")), QString());
    // U+0085 lies above ASCII, so this needs a test for Unicode control characters and not just
    // for values below 0x20.
    EXPECT_EQ(boardFileBaseName(QStringLiteral("x\u0085y")), QString());
    EXPECT_EQ(boardFileBaseName(QStringLiteral("x\u007fy")), QString());
    // Three dots are an ordinary file name, unlike "." and "..", which refer to folders.
    EXPECT_EQ(boardFileBaseName(QStringLiteral("...")), QStringLiteral("..."));
}

// The store in a folder that is not the current one: every name lands in it or nowhere.
TEST(BoardLinkCoreTest, StoreBoardFileInAFolder)
{
    QTemporaryDir top;
    ASSERT_TRUE(top.isValid());
    // The target is one level below the temporary folder, so a file that climbed out would appear
    // beside "work" and be caught by the last listing.
    const QString folder = top.filePath(QStringLiteral("work"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // A folder already occupying the name makes the write fail after the name itself has been
    // accepted, which is how the Failed row comes about.
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/adir.raw")));
    struct Row {
        const char *what;
        QByteArray message;
        StoredBoardFile::Result result;
        QString name;
    };
    const Row rows[] = {
        {"plain", buildToolServerMessage("SendFile", {"awb.raw", "A"}), StoredBoardFile::Stored, "awb.raw"},
        {"absolute path", buildToolServerMessage("SendFile", {"/tmp/abs.raw", "B"}), StoredBoardFile::Stored, "abs.raw"},
        {"climbing out", buildToolServerMessage("SendFile", {"..\\..\\up.raw", "C"}), StoredBoardFile::Stored, "up.raw"},
        // QDir would take these for resource paths and join nothing.
        {"a colon first", buildToolServerMessage("SendFile", {":.", "D"}), StoredBoardFile::Stored, ":."},
        {"a colon first after a folder", buildToolServerMessage("SendFile", {"x/:r.raw", "E"}), StoredBoardFile::Stored,
         ":r.raw"},
        {"dot dot", buildToolServerMessage("SendFile", {"a/..", "F"}), StoredBoardFile::Refused, ""},
        {"NUL", buildToolServerMessage("SendFile", {QByteArray("n\0.raw", 6), "G"}), StoredBoardFile::Refused, ""},
        {"no data field", buildToolServerMessage("SendFile", {"m.raw"}), StoredBoardFile::NoData, ""},
        {"another kind", buildToolServerMessage("FileTransfer", {"Success", "f.bin"}), StoredBoardFile::Ignored, ""},
        {"a folder of the name", buildToolServerMessage("SendFile", {"adir.raw", "H"}), StoredBoardFile::Failed,
         "adir.raw"},
    };
    QStringList stored;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // The action depends on the kind alone: a SendFile whose name is refused or whose data is
        // missing still asks for storing, and the refusal comes from the store.
        EXPECT_EQ(toolServerMessageAction(row.message) == ToolServerAction::StoreFile,
                  toolServerMessageKind(row.message) == "SendFile");
        const StoredBoardFile got = storeBoardFileIn(folder, row.message, iq_platform::SaveSync::NoSync);
        EXPECT_EQ(got.result, row.result);
        // These results have no file to read back; the folder listing after the loop shows that
        // they left nothing behind.
        if (row.result == StoredBoardFile::Refused || row.result == StoredBoardFile::Ignored
            || row.result == StoredBoardFile::NoData)
            continue;
        EXPECT_EQ(got.name, row.name);
        if (row.result == StoredBoardFile::Failed) {
            EXPECT_TRUE(got.error.contains(QStringLiteral("adir.raw"))) << got.error.toStdString();
            continue;
        }
        // Joined by hand because QDir would not put a name such as ":." under the folder.
        QFile file(folder + QLatin1Char('/') + row.name);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Each row sends a single data byte, so one byte from dataFrom is the entire expected
        // content.
        EXPECT_EQ(file.readAll(), row.message.mid(parseSendFileMessage(row.message).dataFrom, 1));
        stored << row.name;
    }
    // The folder made at the start is listed too. Hidden entries are included in the listing, so a
    // leftover temporary file starting with a dot would also fail the comparison.
    stored << QStringLiteral("adir.raw");
    stored.sort();
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name), stored);
    EXPECT_EQ(QDir(top.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{"work"});
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral(":.")));
}

TEST(BoardLinkCoreTest, TransferMessagesTakeExactlySixPieces)
{
    // The six pieces are the empty first one, marker, kind, status, detail and end marker. One
    // field gives five and three fields give seven, and both are rejected.
    const TransferMessage good = readTransferMessage(buildToolServerMessage("FileTransfer", {"Success", "f.bin"}), "x");
    EXPECT_TRUE(good.wellFormed);
    EXPECT_EQ(good.marker, QStringLiteral("ToolServerMsg"));
    EXPECT_EQ(good.kind, QStringLiteral("FileTransfer"));
    EXPECT_EQ(good.status, QStringLiteral("Success"));
    EXPECT_EQ(good.detail, QStringLiteral("f.bin"));
    EXPECT_FALSE(readTransferMessage(buildToolServerMessage("FileTransfer", {"Success"}), "x").wellFormed);
    EXPECT_FALSE(readTransferMessage(buildToolServerMessage("FileTransfer", {"a", "b", "c"}), "x").wellFormed);
    EXPECT_FALSE(readTransferMessage(QByteArray(), "x").wellFormed);
}

// Each answer settles the oldest due read of its path, whatever the job; a finished job's
// paths still due are named once, and an answer for one of them afterwards is late.
TEST(BoardLinkCoreTest, PendingReadsSettleTheOldestReadOfAPathAndNameTheUnanswered)
{
    using A = PendingReads::Answer;
    // Two jobs overlap on "/b" so that the order of settling is visible: the first job asked for
    // it before the second did.
    PendingReads reads;
    const int first = reads.startJob();
    const int second = reads.startJob();
    EXPECT_NE(first, second);
    reads.expect(first, "/a");
    reads.expect(first, "/b");
    reads.expect(second, "/b");
    reads.expect(first, "/c");
    struct Row {
        QString path;
        A answer;
    };
    // The single "/b" settles the first job's read and leaves the second's due. "/c" was asked
    // once, so its second answer is Unasked.
    const Row before[] = {{"/b", A::Due}, {"/x", A::Unasked}, {"/c", A::Due}, {"/c", A::Unasked}};
    for (const Row &row : before)
        EXPECT_EQ(reads.answer(row.path), row.answer) << qPrintable(row.path);
    // Only "/a" is still due for this job. Naming it also clears it, which is why finishing again
    // returns an empty list.
    EXPECT_EQ(reads.finishJob(first), QStringList{"/a"});
    EXPECT_EQ(reads.finishJob(first), QStringList());
    // "/a" was named as unanswered, so its first answer is Late and uses up that mark; the next is
    // Unasked. "/b" is still due for the second job although the first has finished.
    const Row after[] = {{"/a", A::Late}, {"/a", A::Unasked}, {"/b", A::Due}, {"/b", A::Unasked}};
    for (const Row &row : after)
        EXPECT_EQ(reads.answer(row.path), row.answer) << qPrintable(row.path);
    EXPECT_EQ(reads.finishJob(second), QStringList());

    // Asked again after it was named: the answer is due, not late.
    const int third = reads.startJob();
    reads.expect(third, "/d");
    reads.expect(third, "/e");
    EXPECT_EQ(reads.finishJob(third), (QStringList{"/d", "/e"}));
    // "/d" now has both a late mark and a new due read, and the due read wins. "/e" was not asked
    // again and stays late.
    reads.expect(reads.startJob(), "/d");
    EXPECT_EQ(reads.answer("/d"), A::Due);
    EXPECT_EQ(reads.answer("/e"), A::Late);

    // A dropped job names nothing and leaves nothing late.
    const int dropped = reads.startJob();
    reads.expect(dropped, "/f");
    reads.dropJob(dropped);
    EXPECT_EQ(reads.finishJob(dropped), QStringList());
    EXPECT_EQ(reads.answer("/f"), A::Unasked);
}

// The wait ends as soon as the job's last answer comes, at its bound with answers still due,
// or when the run is stopped; another job's due reads never hold it.
TEST(BoardLinkCoreTest, PendingReadsWaitEndsAtTheLastAnswerTheBoundOrAStop)
{
    using Clock = std::chrono::steady_clock;
    // Uses the steady clock, so a change of the system time during the test cannot distort the
    // measured waits.
    auto msSince = [](Clock::time_point start) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    };
    PendingReads reads;
    // This read is never answered. If the wait counted other jobs, the calls expected to end early
    // would run to their 10-second bound.
    const int other = reads.startJob();
    reads.expect(other, "/other");
    const int job = reads.startJob();

    Clock::time_point start = Clock::now();
    // A null stop function is accepted and means the wait cannot be stopped from outside.
    EXPECT_TRUE(reads.waitForJob(job, 10000, nullptr)); // nothing due
    EXPECT_LT(msSince(start), 5000);

    reads.expect(job, "/a");
    reads.expect(job, "/b");
    start = Clock::now();
    // Answers come after about 30 and 60 ms, in the reverse order of asking. The wait has to
    // survive the first one and end at the second.
    std::thread answers([&reads] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        reads.answer("/b");
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        reads.answer("/a");
    });
    EXPECT_TRUE(reads.waitForJob(job, 10000, [] { return false; }));
    const auto woken = msSince(start);
    answers.join();
    // The lower bound sits a little under the 60 ms of the two sleeps and would fail if "/b" alone
    // ended the wait. The upper bound is wide enough for a slow machine yet far below the 10
    // seconds allowed.
    EXPECT_GE(woken, 55);
    EXPECT_LT(woken, 5000);
    EXPECT_EQ(reads.finishJob(job), QStringList());

    // The same job number can expect reads again after finishJob.
    reads.expect(job, "/a");
    start = Clock::now();
    // Reaching the bound returns true as well; false is what a stop gives. Whether answers are
    // missing is learned from finishJob, not from this result.
    EXPECT_TRUE(reads.waitForJob(job, 120, nullptr));
    EXPECT_GE(msSince(start), 120);
    EXPECT_EQ(reads.finishJob(job), QStringList{"/a"});

    reads.expect(job, "/a");
    std::atomic<bool> stop{false};
    std::thread stopper([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        stop = true;
    });
    start = Clock::now();
    // Setting the flag does not notify the waiting object, so the wait has to call the stop
    // function repeatedly instead of sleeping through to its bound.
    EXPECT_FALSE(reads.waitForJob(job, 10000, [&stop] { return stop.load(); }));
    stopper.join();
    EXPECT_LT(msSince(start), 5000);
    // A stop does not discard the due read: the path is still named when the job is finished.
    EXPECT_EQ(reads.finishJob(job), QStringList{"/a"});
}

} // namespace
