// The generator's board link: packets out, edits as patches against the right baseline,
// cell reads and writes, and answers into the document and its baselines.
#include "cells/cellrequests.h"
#include "fakeboard.h"
#include "frameextractor.h"
#include "log_capture.h"
#include "parampacket.h"
#include "uigentest_util.h"

#include "iqelement.h"
#include "iqtest_util.h"

#include <cjson/cJSON.h>

using uigentest::FakeMainWindow;

namespace {

// Fixture without a socket: the fake window keeps what the generator writes, and the tests read it
// back. No page is generated, so the slots are called directly. With loaded set to false, the IQ
// file is absent and loading is expected to fail.
struct Board
{
    iqtest::WorkDir dir;
    FakeMainWindow fake;
    std::unique_ptr<UIGenerator> generator;

    explicit Board(bool loaded = true)
    {
        // The name is never created in the work directory, which makes the load fail.
        const QString iq = loaded ? uigentest::dataPath("walk_iq.json") : dir.path("missing_iq.json");
        EXPECT_EQ(fake.load(uigentest::dataPath("walk_ui.json"), iq), loaded);
        generator = std::make_unique<UIGenerator>(&fake);
        generator->pageLayout = fake.pageLayout;
        // On by default here, so that an edit produces a packet; tests switch it off where they
        // need to.
        fake.setAutoWrite(true);
    }
    IQGroupFilter *doc() const { return fake.iqDocument(); }
    // The payloads of the packets written, each checked to be a well-formed packet.
    QList<QByteArray> payloads(int command) const
    {
        QList<QByteArray> out;
        for (const QByteArray &raw : fake.tcpWrites()) {
            // A new reader for each write means that every write must hold one complete frame by
            // itself. A frame split over two writes, or two frames joined in one, fails the count
            // below.
            FrameExtractor reader;
            reader.feed(raw);
            const QVector<BoardFrame> frames = reader.takeFrames();
            EXPECT_EQ(frames.size(), 1);
            // ASSERT macros return without a value and cannot be used in a function that returns a
            // list, so a bad write is reported above and skipped here.
            if (frames.size() != 1)
                continue;
            const ParamPacket &packet = frames[0].packet;
            // Equality with the whole write shows that no stray bytes surround the packet.
            EXPECT_EQ(packet.raw, raw);
            // All packets written so far must carry this command, so a test that mixes reads and
            // patches cannot use this helper.
            EXPECT_EQ(packet.commandID, command);
            out << packet.payload().toByteArray();
        }
        return out;
    }
    // Picks the baseline by path and returns the printed bytes unchanged, so UTF-8 text can be
    // compared directly. A path that is not there gives an empty array.
    QByteArray baselineAt(const QString &path) const
    {
        cJSON *root = cellrequests::isRootShadowPath(path) ? fake.rootShadowCopy() : fake.sceneShadowCopy();
        char *text = cJSON_PrintUnformatted(IQGroupFilter::GetJsonNode(path, root));
        const QByteArray out(text ? text : "");
        cJSON_free(text);
        return out;
    }
};

TEST(BoardSlots, SendWrapsTheDataInOnePacketAndReportsAFailedWrite)
{
    Board b;
    // The last argument is the length of the data in bytes, and 0 means that the write succeeded.
    EXPECT_EQ(b.generator->slotSendToToolServer(1, "abc", 3), 0);
    ASSERT_EQ(b.fake.tcpWrites().size(), 1);
    EXPECT_EQ(b.fake.tcpWrites().first(), encodeParamPacket(1, "abc"));
    b.fake.setTcpResult(1);
    // The same send through the signal: its return value is that of the connected slot, so the
    // failure set above must come back to whoever emits it.
    EXPECT_EQ(emit b.generator->signalSendToToolServer(0, "[]", 2), 1);
    // The failed write is recorded too, which shows that it was attempted once and not repeated.
    EXPECT_EQ(b.fake.tcpWrites().size(), 2);
}

TEST(BoardSlots, AutoWriteDiffsAgainstTheBaselineOfThePath)
{
    const struct
    {
        const char *path;
        // True when the path belongs to the root baseline. Such edits are logged with a different
        // line and add no undo patch.
        bool root;
        const char *tagLine;
        const char *payloadPart;
    } rows[] = {
        {"/mod/u", false, "send common json.", R"("path":"/mod/u","value":9)"},
        {"/sensor_calib/lst/0/v", true, "send uapi json.", R"("path":"/sensor_calib/lst/0/v","value":9)"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.path);
        Board b;
        LogCapture log;
        // Only the growth of the undo list is checked, so entries that exist before the edit do
        // not matter.
        const int undoBefore = b.doc()->undoPatches.size();
        b.doc()->GetElement(row.path)->setUIntValue(9);
        b.generator->AutoWriteParam(row.path);
        const QList<QByteArray> sent = b.payloads(0);
        ASSERT_EQ(sent.size(), 1);
        EXPECT_TRUE(sent.first().contains(row.payloadPart)) << sent.first().constData();
        EXPECT_TRUE(log.contains(row.tagLine));
        // The baseline takes the new value once the patch is sent; the repeated call below depends
        // on this.
        EXPECT_EQ(b.baselineAt(row.path), QByteArray("9"));
        // An edit of the scene part adds one undo patch, and an edit of a root path adds none.
        EXPECT_EQ(b.doc()->undoPatches.size() - undoBefore, row.root ? 0 : 1);

        // The same value again finds nothing to send.
        b.generator->AutoWriteParam(row.path);
        EXPECT_EQ(b.fake.tcpWrites().size(), 1);

        // Auto Write off: the baseline takes the change, nothing leaves, and a later equal
        // write with Auto Write on sends nothing.
        b.fake.setAutoWrite(false);
        b.doc()->GetElement(row.path)->setUIntValue(11);
        b.generator->AutoWriteParam(row.path);
        EXPECT_EQ(b.fake.tcpWrites().size(), 1);
        // With nothing sent, the baseline has still moved from 9 to 11. The document and the
        // baseline are therefore equal when Auto Write comes back on, and the diff is empty.
        EXPECT_EQ(b.baselineAt(row.path), QByteArray("11"));
        b.fake.setAutoWrite(true);
        b.generator->AutoWriteParam(row.path);
        EXPECT_EQ(b.fake.tcpWrites().size(), 1);
        EXPECT_TRUE(b.fake.prompts.shown().isEmpty());
    }
}

TEST(BoardSlots, TextGoesOutAsUtf8)
{
    Board b;
    // The letter is one character in the QString but the two bytes C3 A9 in UTF-8, so a Latin-1
    // conversion on the way out would show as the single byte E9.
    b.doc()->GetElement("/mod/s")->setStringValue(QString::fromUtf8("\xC3\xA9"));
    b.generator->AutoWriteParam("/mod/s");
    const QList<QByteArray> sent = b.payloads(0);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(sent.first().contains("\"value\":\"\xC3\xA9\"")) << sent.first().toHex().constData();
}

TEST(BoardSlots, WithoutAnIqFileOnlyUapiEditsGoThrough)
{
    Board b(false);
    b.fake.prompts.clear(); // the failed load's own box
    // Without a document this edit is refused with a notice instead of failing silently.
    b.generator->AutoWriteParam("/module_calib/x");
    ASSERT_EQ(b.fake.prompts.shown().size(), 1);
    EXPECT_EQ(b.fake.prompts.shown().first().kind, "notice");
    EXPECT_EQ(b.fake.prompts.shown().first().title, "Warning");
    EXPECT_EQ(b.fake.prompts.shown().first().text, "Please load IQ file first.");
    // The count stays at 1, so a path under /uapi raises no second notice.
    b.generator->AutoWriteParam("/uapi/0/x");
    EXPECT_EQ(b.fake.prompts.shown().size(), 1);
    // Covers both calls: the refused edit sends nothing, and neither does the /uapi one, for which
    // there is no document to compare.
    EXPECT_TRUE(b.fake.tcpWrites().isEmpty());
}

TEST(BoardSlots, CellReadSendsOneGetAndKeepsThePendingCell)
{
    Board b;
    // The read takes its title from this field and keeps it in pendingReadTitle, so it has to be
    // set before the call.
    b.generator->refreshCellTitle = "Title";
    EXPECT_EQ(b.generator->slotReadCellData("/sensor_calib", "Cell"), 0);
    // A read is a patch-like array with a single get operation, sent as command 1.
    EXPECT_EQ(b.payloads(1), QList<QByteArray>({R"([{"op":"get","path":"/sensor_calib"}])"}));
    EXPECT_EQ(b.generator->refreshCellTag, "/sensor_calib");
    EXPECT_EQ(b.generator->refreshCellType, "Cell");
    EXPECT_EQ(b.generator->pendingReadTitle, "Title");
    b.fake.setTcpResult(1);
    // A failed write still gives 0, so callers cannot tell from this result whether the request
    // left.
    EXPECT_EQ(b.generator->slotReadCellData("/mod/st", "Cell"), 0);
}

// No value is edited before these writes, yet a packet goes out: a cell write sends the cell's
// values as they are, where an Auto Write of an unchanged value sends nothing.
TEST(BoardSlots, CellWritesPickTheirPatchAndBaseline)
{
    const struct
    {
        const char *tag;
        // The title "Param" selects a patch with the direct values only; see the check at the end
        // of the loop.
        const char *title;
        // Chooses slotWriteCellDataOneCombo, which is expected to replace the whole list in a
        // single operation instead of value by value.
        bool oneCombo;
        int result;
        // Null marks the row whose tag does not exist: the patch fails, the result is 1 and
        // nothing is sent.
        const char *payloadPart;
    } rows[] = {
        {"/mod/st", "Sté", false, 0, R"({"op":"replace","path":"/mod/st/in/y","value":0.25})"},
        {"/mod", "Param", false, 0, R"({"op":"replace","path":"/mod/u","value":7})"},
        {"/mod/one", "One", true, 0, R"([{"op":"replace","path":"/mod/one","value":[)"},
        {"/sensor_calib/lst", "CalibList", true, 0, R"([{"op":"replace","path":"/sensor_calib/lst","value":[)"},
        {"/mod/nothing", "X", false, 1, nullptr},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.tag);
        Board b;
        LogCapture log;
        b.generator->refreshCellTitle = row.title;
        const int result = row.oneCombo ? b.generator->slotWriteCellDataOneCombo(row.tag)
                                        : b.generator->slotWriteCellData(row.tag);
        EXPECT_EQ(result, row.result);
        const QList<QByteArray> sent = b.payloads(0);
        if (!row.payloadPart) {
            EXPECT_TRUE(sent.isEmpty());
            EXPECT_TRUE(log.contains("Apply patch failed, code="));
            continue;
        }
        ASSERT_EQ(sent.size(), 1);
        EXPECT_TRUE(sent.first().contains(row.payloadPart)) << sent.first().constData();
        EXPECT_EQ(b.generator->refreshCellTag, row.tag);
        // /mod also contains the group /mod/st. Its values belong to another cell and must stay
        // out of this patch, while /mod/u is in it.
        if (QByteArray(row.title) == "Param")
            EXPECT_FALSE(sent.first().contains("/mod/st/")) << "child-only patch";
    }
}

TEST(BoardSlots, AnswersReachTheDocumentAndTheBaselineOfTheirPath)
{
    const struct
    {
        const char *path;
        const char *answer;
        // With 0 the cell is rebuilt after the answer is applied; with 2 the data is taken over
        // without a rebuild.
        int onlyUpdateUI;
        const char *pendingTitle;
        int result;
        const char *line;
        // The baseline value expected afterwards. For the failing rows it is 7, the value from the
        // loaded file, so a rejected answer leaves no trace.
        const char *value;
    } rows[] = {
        {"/mod/u", R"([{"path":"/mod/u","value":42}])", 0, "U", 0, "getJsonParam success.", "42"},
        {"/sensor_calib/lst/1/v", R"([{"path":"/sensor_calib/lst/1/v","value":42}])", 0, "V", 0,
         "getJsonParam success.", "42"},
        // A page read after a "Param" cell's read still takes whole groups.
        {"/mod/st/in/y", R"([{"path":"/mod/st","value":{"x":3,"in":{"y":0.75},"z":-9}}])", 2, "Param", 0,
         "getJsonParam success.", "0.75"},
        {"/mod/u", R"([{"path":"/mod/u","value":"text"}])", 0, "U", 1, "getJsonParam failed.", "7"},
        {"/mod/u", "not json", 2, "U", 1, "getJsonParam failed.", "7"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.answer);
        Board b;
        LogCapture log;
        // These fields describe the cell whose read is pending. No read is sent in this test, so
        // they are filled in by hand.
        b.generator->pendingReadTitle = row.pendingTitle;
        b.generator->pendingReadTag = row.path;
        b.generator->pendingReadType = "Cell";
        b.fake.setReplyMode(1);
        EXPECT_EQ(b.generator->slotReceiveFromToolServer(row.answer, row.onlyUpdateUI, "", ""), row.result);
        // The reply mode goes back to 0 after a failed answer as well as after a good one, or the
        // window would stay waiting for a reply.
        EXPECT_EQ(b.fake.replyMode(), 0);
        EXPECT_TRUE(log.contains(row.line)) << qPrintable(log.text());
        EXPECT_EQ(b.baselineAt(row.path), QByteArray(row.value));
        const bool rebuild = row.result == 0 && row.onlyUpdateUI == 0;
        // Comparing the two flags checks both directions: a rebuild where one is due, and none
        // after a failure or a data-only answer.
        EXPECT_EQ(log.contains("RefreshCell"), rebuild);
        if (rebuild)
            EXPECT_EQ(b.generator->refreshCellTag, row.path);
    }
}

// Through a real socket to the fake board.
struct Linked : Board
{
    FakeBoard fakeBoard;
    Linked()
    {
        // The model differs from the loaded document on purpose: /mod/u is 42 here and 7 there, so
        // a test can tell which side a value came from.
        EXPECT_TRUE(fakeBoard.setModelJson("{\"mod\":{\"u\":42,\"s\":\"b\xC3\xA9\"},\"sensor_calib\":{\"lst\":[{\"v\":5}]}}"));
        EXPECT_TRUE(fakeBoard.start());
        EXPECT_TRUE(fake.connectBoard(fakeBoard.port()));
        // Answers from the socket are handed to this generator; without a target they are dropped.
        fake.setReplyGenerator(generator.get());
    }
    // Runs before the board and the base fixture are destroyed, so the errors can still be read.
    ~Linked() { EXPECT_TRUE(fakeBoard.protocolErrors().isEmpty()) << qPrintable(fakeBoard.protocolErrors().join('\n')); }
};

TEST(BoardLink, CellReadBringsTheBoardValuesIntoDocumentAndBaseline)
{
    const struct
    {
        const char *tag;
        const char *value;
    } rows[] = {
        {"/mod/u", "42"},
        {"/mod/s", "\"b\xC3\xA9\""},
        {"/sensor_calib/lst/0/v", "5"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.tag);
        Linked l;
        LogCapture log;
        EXPECT_EQ(l.generator->slotReadCellData(row.tag, "Cell"), 0);
        ASSERT_TRUE(l.fakeBoard.waitForPackets(1, 5000));
        EXPECT_EQ(l.fakeBoard.packets().size(), 1);
        EXPECT_EQ(l.fakeBoard.packets().first().commandID, 1);
        // The packet reaching the board is only half of the way; the answer must still come back
        // and be applied, so events are pumped until the log says so.
        ASSERT_TRUE(uigentest::pumpUntil([&] { return log.contains("getJsonParam success."); }));
        // The document keeps the board's UTF-8 text as it came.
        const QByteArray expected(row.value);
        EXPECT_EQ(l.baselineAt(row.tag), expected);
        // The working data is split like the baselines: root paths are read from jsonUI, the
        // others from the root group's own tree.
        cJSON *working = IQGroupFilter::GetJsonNode(row.tag, cellrequests::isRootShadowPath(row.tag)
                                                                 ? l.doc()->jsonUI
                                                                 : l.doc()->rootGroup->jsonRoot);
        char *text = cJSON_PrintUnformatted(working);
        EXPECT_EQ(QByteArray(text), expected);
        // cJSON allocated the text, so it has to be released with cJSON_free after the comparison.
        cJSON_free(text);
    }
}

TEST(BoardLink, AutoWriteEditReachesTheBoardModel)
{
    Linked l;
    // A number and a non-ASCII string go out as two separate patches; the board must be able to
    // apply both and hold the same UTF-8 bytes.
    l.doc()->GetElement("/mod/u")->setUIntValue(13);
    l.generator->AutoWriteParam("/mod/u");
    l.doc()->GetElement("/mod/s")->setStringValue(QString::fromUtf8("\xC3\xA9t\xC3\xA9"));
    l.generator->AutoWriteParam("/mod/s");
    ASSERT_TRUE(l.fakeBoard.waitForPackets(2, 5000));
    EXPECT_EQ(l.fakeBoard.modelAt("/mod/u"), QByteArray("13"));
    EXPECT_EQ(l.fakeBoard.modelAt("/mod/s"), QByteArray("\"\xC3\xA9t\xC3\xA9\""));
    EXPECT_TRUE(l.fakeBoard.patchFailures().isEmpty());
}

TEST(BoardLink, BrokenAnswersChangeNothing)
{
    const FakeBoardFault::Kind faults[] = {FakeBoardFault::BadMagic, FakeBoardFault::SizeOverLimit,
                                           FakeBoardFault::SecondSizePastPacket, FakeBoardFault::SizeZero};
    for (const FakeBoardFault::Kind kind : faults) {
        SCOPED_TRACE(int(kind));
        Linked l;
        LogCapture log;
        l.fakeBoard.scriptFault({kind, 0, 0});
        l.generator->slotReadCellData("/mod/u", "Cell");
        // The extractor drops the answer with a log line and waits for the next frame.
        ASSERT_TRUE(uigentest::pumpUntil([&] { return log.contains("dropped"); }));
        EXPECT_FALSE(log.contains("getJsonParam"));
        // Still the loaded 7 and not the board's 42.
        EXPECT_EQ(l.baselineAt("/mod/u"), QByteArray("7"));
    }
}

TEST(BoardLink, ChunkedAndJoinedAnswersApplyOnceEach)
{
    Linked l;
    LogCapture log;
    l.fakeBoard.scriptFault({FakeBoardFault::DelayedChunks, 1, 0});
    l.generator->slotReadCellData("/mod/u", "Cell");
    ASSERT_TRUE(uigentest::pumpUntil([&] { return log.contains("getJsonParam success."); }));
    // Gives a repeated application time to show up in the count.
    uigentest::pumpFor(50);
    EXPECT_EQ(log.messages().filter("getJsonParam success.").size(), 1);
    EXPECT_EQ(l.baselineAt("/mod/u"), QByteArray("42"));

    log.clear();
    l.fakeBoard.scriptFault({FakeBoardFault::TwoInOneWrite, 0, 0});
    // The two reads are sent without waiting in between, so that their answers can be joined in
    // one write.
    l.generator->slotReadCellData("/mod/u", "Cell");
    l.generator->slotReadCellData("/sensor_calib/lst/0/v", "Cell");
    ASSERT_TRUE(uigentest::pumpUntil([&] { return log.messages().filter("getJsonParam success.").size() == 2; }));
    // This value belongs to the second read, so the frame behind the first one was found and
    // applied too.
    EXPECT_EQ(l.baselineAt("/sensor_calib/lst/0/v"), QByteArray("5"));
}

TEST(BoardLink, AnswerWithoutAReplyTargetIsDropped)
{
    Linked l;
    LogCapture log;
    l.generator->slotReadCellData("/mod/u", "Cell");
    // The target is removed after the request is sent but before events are pumped, so the answer
    // arrives when nobody is there to take it.
    l.fake.setReplyGenerator(nullptr);
    ASSERT_TRUE(uigentest::pumpUntil([&] { return log.contains("null generator"); }));
    EXPECT_EQ(l.baselineAt("/mod/u"), QByteArray("7"));
}

} // namespace
