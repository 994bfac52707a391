// The assistant's plain cores: the path table from an ini file, the request, the answer
// collector fed chunk by chunk, the decoding, the display texts and the illuminant choice.
#include "assistantdisplay.h"
#include "assistantexchange.h"
#include "assistantpaths.h"
#include "parampacket.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

namespace {

// Writes the bytes untouched, so a row's UTF-8 text reaches the loader exactly as spelled. The
// file is closed when the QFile goes out of scope at return, so the caller finds the full text on
// disk. The path is valid only while the caller's QTemporaryDir lives.
QString writeIni(const QTemporaryDir &dir, const QByteArray &text)
{
    const QString path = dir.filePath(QStringLiteral("VevuzAssistant.ini"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    return path;
}

} // namespace

// A table test: a row holds a small ini text and a check of just those fields its keys feed. The
// expected strings also show that the pieces are joined without adding a slash, so the ini values
// must bring their own.
TEST(AssistantPaths, IniFilesGiveTheAssembledPaths)
{
    struct Row {
        const char *name;
        QByteArray ini;
        // A function rather than a list of expected values, because the rows look at different
        // parts of the table.
        std::function<void(const AssistantPathTable &)> check;
    };
    const Row rows[] = {
        {"hdr frames split at the last star",
         "[AE]\naemainpath=/ae\nversionnum=1\nHDRCISTime0=/frm/*/time\nHDRMeanLuma0=/l*a*b\n",
         [](const AssistantPathTable &t) {
             // The frame number takes the star's place and the AE main path goes in front: "/ae" +
             // "/frm/" + "0" + "/time".
             EXPECT_EQ(t.hdrPaths[0][0].cisTime, "/ae/frm/0/time");
             EXPECT_EQ(t.hdrPaths[0][1].cisTime, "/ae/frm/1/time");
             EXPECT_EQ(t.hdrPaths[0][2].cisTime, "/ae/frm/2/time");
             // With two stars only the last one is replaced. "/l*a*b" splits into "/l*a" and "b",
             // so frame 2 gives "/l*a2b" and the first star stays as text.
             EXPECT_EQ(t.hdrPaths[0][2].meanLuma, "/ae/l*a2b");
         }},
        {"version 1 mean luma is not split, version 0 is",
         "[AE]\naemainpath=/ae\nversionnum=2\nHDRMeanLuma0=/luma*\nHDRMeanLuma1=/luma\nHDRDGain1=/dg*\n",
         [](const AssistantPathTable &t) {
             for (int j = 0; j < 3; ++j) {
                 EXPECT_EQ(t.hdrPaths[0][j].meanLuma, "/ae/luma" + QString::number(j));
                 // Version 1 takes its mean luma value whole, giving the three frames one common
                 // path. Split like the others, "/luma" has no star and would come out as
                 // "/luma0/luma". The exception does not reach the gain of the same version, which
                 // still gets its digit.
                 EXPECT_EQ(t.hdrPaths[1][j].meanLuma, "/ae/luma");
                 EXPECT_EQ(t.hdrPaths[1][j].dGain, "/ae/dg" + QString::number(j));
             }
         }},
        {"a value without a star stands on both sides of the digit",
         "[AE]\naemainpath=/ae\nversionnum=1\nHDRAGain0=ab\n",
         [](const AssistantPathTable &t) {
             // Without a star both halves are the whole value, so "ab" becomes "ab" + "0" + "ab"
             // behind "/ae".
             EXPECT_EQ(t.hdrPaths[0][0].aGain, "/aeab0ab");
             EXPECT_EQ(t.hdrPaths[0][1].aGain, "/aeab1ab");
             EXPECT_EQ(t.hdrPaths[0][2].aGain, "/aeab2ab");
         }},
        {"more than two versions read two",
         "[AE]\naemainpath=/ae\nversionnum=5\nLinearMeanLuma0=/m0\nLinearMeanLuma1=/m1\nLinearMeanLuma2=/m2\n"
         "LinearDcgMode1=/dcg\nFPS1=/fps\nLinearISO0=/iso\n",
         [](const AssistantPathTable &t) {
             // The count 5 from the file is cut to 2, so valid version indices are 0 and 1
             // whatever the file says.
             EXPECT_EQ(t.versionNum, 2);
             EXPECT_EQ(t.linearPaths[0].meanLuma, "/ae/m0");
             EXPECT_EQ(t.linearPaths[1].meanLuma, "/ae/m1");
             EXPECT_EQ(t.linearPaths[1].dcgMode, "/ae/dcg");
             EXPECT_EQ(t.linearPaths[0].iso, "/ae/iso");
             EXPECT_EQ(t.fpsPath[1], "/ae/fps");
         }},
        {"UTF-8 text", "[AE]\naemainpath=/\xC3\xA9t\xC3\xA9\nversionnum=1\nFPS0=/fps\n",
         [](const AssistantPathTable &t) { EXPECT_EQ(t.fpsPath[0], QString::fromUtf8("/\xC3\xA9t\xC3\xA9/fps")); }},
        {"environment level keys carry no prefix",
         "[AE]\naemainpath=/ae\nversionnum=1\nenvlvmainpath0=/env\nEnvlv0=/env/level\n",
         [](const AssistantPathTable &t) {
             // These values are taken as written: neither "/ae" nor the environment main path is
             // put in front, otherwise the level would read "/env/env/level".
             EXPECT_EQ(t.envlvPaths[0].mainPath, "/env");
             EXPECT_EQ(t.envlvPaths[0].envlv, "/env/level");
         }},
        {"no version count reads no AE key but the main path",
         "[AE]\naemainpath=/ae\nLinearMeanLuma0=/m0\nenvlvmainpath0=/env\n",
         [](const AssistantPathTable &t) {
             EXPECT_EQ(t.aeMainPath, "/ae");
             // An absent count reads as 0, which leaves the per-version keys unread even though
             // the file has them; the environment level keys depend on the count too.
             EXPECT_EQ(t.versionNum, 0);
             EXPECT_TRUE(t.linearPaths[0].meanLuma.isEmpty());
             EXPECT_TRUE(t.envlvPaths[0].mainPath.isEmpty());
         }},
        {"a negative version count is 0",
         "[AE]\naemainpath=/ae\nversionnum=-3\nLinearMeanLuma0=/m0\n",
         [](const AssistantPathTable &t) {
             // -3 is raised to 0 and then acts like an absent count.
             EXPECT_EQ(t.versionNum, 0);
             EXPECT_TRUE(t.linearPaths[0].meanLuma.isEmpty());
         }},
        {"AWB and System paths join main path and value as written",
         "[AWB]\nmodemainpath=/uapi/0/awb\nMode=/mode\nwbgainmainpath=/uapi/0/g\nRGain=/r\nGrGain=/gr\nGbGain=/gb\n"
         "BGain=/b\n[System]\nscenemainpath=/s\nmainscenepath=/main\nsubscenepath=/sub\nworkmodemainpath=/w\n"
         "workmodepath=/mode\n",
         [](const AssistantPathTable &t) {
             EXPECT_EQ(t.awbPaths.modeMainPath, "/uapi/0/awb");
             EXPECT_EQ(t.awbPaths.mode, "/uapi/0/awb/mode");
             // The gains hang under their own main path, wbgainmainpath, and not under the one
             // used for the mode.
             EXPECT_EQ(t.awbPaths.rGain, "/uapi/0/g/r");
             EXPECT_EQ(t.awbPaths.grGain, "/uapi/0/g/gr");
             EXPECT_EQ(t.awbPaths.gbGain, "/uapi/0/g/gb");
             EXPECT_EQ(t.awbPaths.bGain, "/uapi/0/g/b");
             EXPECT_EQ(t.systemPaths.mainScene, "/s/main");
             EXPECT_EQ(t.systemPaths.subScene, "/s/sub");
             EXPECT_EQ(t.systemPaths.workMode, "/w/mode");
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A new directory per row keeps one row's ini from reaching the next; it must outlive the
        // load, since its destructor deletes the file.
        QTemporaryDir dir;
        row.check(loadAssistantPaths(writeIni(dir, row.ini)));
    }
}

// A missing file is no error for the caller: the table comes back with empty paths and a version
// count of 0, just as if no key had been set.
TEST(AssistantPaths, MissingFileGivesEmptyPaths)
{
    QTemporaryDir dir;
    const AssistantPathTable t = loadAssistantPaths(dir.filePath(QStringLiteral("absent.ini")));
    EXPECT_TRUE(t.aeMainPath.isEmpty());
    EXPECT_EQ(t.versionNum, 0);
    EXPECT_TRUE(t.awbPaths.modeMainPath.isEmpty());
    EXPECT_TRUE(t.systemPaths.workMode.isEmpty());
}

// Pins the request byte for byte: 4 magic bytes, five 32-bit words, the JSON and 4 zero bytes.
// With the 26 bytes of JSON for "/a" that is 4 + 20 + 26 + 4 = 54.
TEST(AssistantRequest, PacketBytesForAPath)
{
    const QByteArray json = R"([{"op":"get","path":"/a"}])";
    QByteArray expected("\x56\xAA\xFF\x58", 4);
    // The last two words both carry the payload length, 26 here. They lie at offsets 16 and 20,
    // the places withSizes overwrites in the answer tests.
    for (quint32 word : {1u, 1u, 1u, 26u, 26u}) {
        char le[4];
        // Fixes the byte order on the wire whatever the byte order of the machine running the
        // test.
        qToLittleEndian(word, le);
        expected.append(le, 4);
    }
    expected += json;
    expected.append(4, '\0');
    EXPECT_EQ(readRequestJson(QStringLiteral("/a")), json);
    EXPECT_EQ(readRequestPacket(QStringLiteral("/a")), expected);
    EXPECT_EQ(readRequestPacket(QStringLiteral("/a")).size(), 54);
}

// The path holds a quote, a backslash and a non-ASCII letter. Put in unescaped, the quote would
// end the JSON string early and the backslash with the c after it would be an invalid escape.
// Parsing the request back checks the meaning and leaves the style of escaping open.
TEST(AssistantRequest, QuotesAndBackslashesStayValidJson)
{
    const QString path = QStringLiteral("/a\"b\\c/\u00e9");
    const QByteArray json = readRequestJson(path);
    cJSON *parsed = cJSON_Parse(json.constData());
    // Must stop the test here, as the lines below dereference what the parser returned.
    ASSERT_NE(parsed, nullptr) << json.constData();
    const cJSON *item = cJSON_GetArrayItem(parsed, 0);
    EXPECT_STREQ(cJSON_GetObjectItemCaseSensitive(item, "op")->valuestring, "get");
    EXPECT_EQ(QString::fromUtf8(cJSON_GetObjectItemCaseSensitive(item, "path")->valuestring), path);
    // Parsing would accept other spacing or key order, so the raw start of the text is checked as
    // well.
    EXPECT_TRUE(json.startsWith(R"([{"op":"get","path":)"));
    // Frees the whole tree, including the item and the strings read above, so it has to come after
    // the last use of them.
    cJSON_Delete(parsed);
}

namespace {

// Bytes that arrive after a gap (milliseconds after the previous read); the clock
// runs only while the collector waits.
struct Arrival {
    // Counts down as waits use it up; 0 or less means the bytes can be read now.
    int gapMs;
    QByteArray bytes;
};

// Plays a list of arrivals against a simulated clock, so a 1600 ms gap is tested without real
// waiting. Checking and reading take no time; waitForBytes alone moves the clock.
class ScriptedSource : public AnswerSource
{
public:
    explicit ScriptedSource(QList<Arrival> script) : m_script(std::move(script)) {}
    qint64 bytesAvailable() const override
    {
        // Counts the first due arrival only, while readAvailable hands over all that are due. The
        // scripts here give later arrivals a positive gap, so the two agree.
        return !m_script.isEmpty() && m_script.first().gapMs <= 0 ? m_script.first().bytes.size() : 0;
    }
    QByteArray readAvailable() override
    {
        QByteArray out;
        // Stops at the first arrival that still has a gap, which keeps chunks separated in time
        // from melting into one read.
        while (!m_script.isEmpty() && m_script.first().gapMs <= 0)
            out += m_script.takeFirst().bytes;
        return out;
    }
    bool waitForBytes(int ms) override
    {
        ++waits;
        if (m_script.isEmpty())
            return false;
        // A gap longer than the wait is shortened by it, so a further wait goes on from there:
        // 1600 against 1500 fails and leaves 100. A gap equal to the wait still counts as arrived.
        if (m_script.first().gapMs > ms) {
            m_script.first().gapMs -= ms;
            return false;
        }
        // Marks the arrival as due but leaves it in the script; the next readAvailable takes it
        // out.
        m_script.first().gapMs = 0;
        return true;
    }
    int waits = 0;

private:
    QList<Arrival> m_script;
};

// Adds 28 bytes around the payload, which the expected lengths below rely on.
QByteArray answerPacket(const QByteArray &payload)
{
    return encodeParamPacket(kParamPacketRead, payload);
}

// Overwrites the two length words behind the magic and the first three words, leaving the payload
// as it is, so header and bytes can be made to disagree. Takes its own copy, so the caller's
// packet stays intact. The packet must have at least 24 bytes.
QByteArray withSizes(QByteArray packet, quint32 size, quint32 second)
{
    qToLittleEndian(size, packet.data() + 16);
    qToLittleEndian(second, packet.data() + 20);
    return packet;
}

QList<Arrival> pieces(const QByteArray &bytes, int step, int gapMs)
{
    QList<Arrival> out;
    // The first piece is due at once and the later ones after the gap; the last may be shorter.
    // The 53-byte packet of the collector test cut by 30 gives pieces of 30 and 23 bytes.
    for (int at = 0; at < bytes.size(); at += step)
        out << Arrival{at == 0 ? 0 : gapMs, bytes.mid(at, step)};
    return out;
}

} // namespace

// Checks how the collector decides that an answer is complete, and what it keeps and logs when it
// gives up.
TEST(AssistantCollector, ChunksGiveResultAndLogLines)
{
    const QByteArray payload = R"([{"path":"/a","value":1}])";
    const QByteArray packet = answerPacket(payload);
    const QString size = QString::number(payload.size());
    const QString total = QString::number(packet.size());
    // Exactly the largest payload accepted, 5242880 bytes. Blanks will do, because collecting does
    // not parse the content.
    const QByteArray big(0x500000, ' ');
    struct Row {
        const char *name;
        QList<Arrival> script;
        bool ok;
        QStringList log;
        // Bytes gathered by the end, on failure too: with a gap after the first 30 bytes, those 30
        // are still handed back.
        int received;
    };
    // The payload size is logged once the header is in, so a gap after 30 bytes leaves that line
    // and a gap after 5 leaves none. A status text ends the collecting even when it follows a
    // first chunk: 10 + 21 = 31 bytes. A second length above the first is refused whether or not
    // enough bytes came. Silence counts as ok with 0 bytes, and decodeAnswer then reports Nothing.
    const QList<Row> rows = {
        {"whole", {{0, packet}}, true, {"payload_size:" + size, "dataReceived.length:" + total}, packet.size()},
        {"split below the chunk wait", pieces(packet, 10, 100), true,
         {"payload_size:" + size, "dataReceived.length:" + total}, packet.size()},
        {"byte by byte", pieces(packet, 1, 1), true, {"payload_size:" + size, "dataReceived.length:" + total},
         packet.size()},
        {"gap past the chunk wait", pieces(packet, 30, 1600), false, {"payload_size:" + size}, 30},
        {"gap inside the header", pieces(packet, 5, 1600), false, {}, 5},
        {"size 0", {{0, withSizes(packet, 0, 0)}}, false,
         {"payload_size:0", "remainDataSize==0 or > 5M break."}, packet.size()},
        {"size one above the limit", {{0, withSizes(packet, 0x500001, 0x500001)}}, false,
         {"payload_size:5242881", "remainDataSize==0 or > 5M break."}, packet.size()},
        {"size at the limit", {{0, answerPacket(big)}}, true,
         {"payload_size:5242880", "dataReceived.length:" + QString::number(0x500000 + 28)}, 0x500000 + 28},
        {"status chunk", {{0, "##StatusMessage##busy"}}, false, {"emit signalProcessStatusMessage"}, 21},
        {"status after the first chunk", {{0, packet.left(10)}, {5, "##StatusMessage##busy"}}, false,
         {"emit signalProcessStatusMessage"}, 31},
        {"second size above the first, within the bytes",
         {{0, withSizes(packet + QByteArray(8, 'x'), quint32(payload.size()), quint32(payload.size() + 4))}}, false,
         {"payload_size:" + size, "payload length:" + QString::number(payload.size() + 4) + " above payload size, break."},
         packet.size() + 8},
        {"second size above the first and beyond the bytes",
         {{0, withSizes(packet, quint32(payload.size()), 0x400000)}}, false,
         {"payload_size:" + size, "payload length:4194304 above payload size, break."}, packet.size()},
        {"nothing received", {}, true, {"dataReceived.length:0"}, 0},
        {"two answers in one read keep both", {{0, packet + packet}}, true,
         {"payload_size:" + size, "dataReceived.length:" + QString::number(2 * packet.size())}, 2 * packet.size()},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedSource source(row.script);
        // 1500 ms is the wait for one chunk, not for the whole answer; the scripts' gaps of 100
        // and 1600 lie on either side of it.
        const CollectedAnswer got = collectAnswer(source, 1500);
        EXPECT_EQ(got.ok, row.ok);
        EXPECT_EQ(got.log, row.log);
        EXPECT_EQ(got.received.size(), row.received);
    }
}

// Feeds raw bytes to the decoder and checks outcome, path and log. Magic comes first, then the
// payload cut by the second length word, then the JSON and its path; a failure ends the log at the
// step reached.
TEST(AssistantDecode, ReceivedBytesGiveOutcomeAndPath)
{
    const QByteArray good = answerPacket(R"([{"path":"/uapi/0/x","value":1}])");
    struct Row {
        const char *name;
        QByteArray received;
        DecodedAnswer::Outcome outcome;
        QString path;
        // Compared with the complete log below, so an extra entry at the end fails the row too.
        QStringList logStart;
    };
    const QString pass = QStringLiteral("INET receive : packet magic check pass.\n");
    const QString fail = QStringLiteral("INET receive : packet magic check failed. return\n");
    QByteArray badMagic = good;
    // One changed byte is enough for the wrong-magic outcome; the copy leaves the good packet
    // usable for the other rows.
    badMagic[0] = '\x57';
    // Lengths of 10 and 0 log an empty payload, which shows that the second word sets the cut.
    // Columns count from 1: the unfinished text has 9 characters, so the error stands at column
    // 10, and the surplus bracket is character 33. Valid JSON without a path, or not in an array,
    // fails with no message of its own.
    const QList<Row> rows = {
        {"answer", good, DecodedAnswer::Answer, "/uapi/0/x", {pass, R"([{"path":"/uapi/0/x","value":1}])"}},
        {"nothing", QByteArray(), DecodedAnswer::Nothing, QString(), {}},
        {"wrong magic", badMagic, DecodedAnswer::WrongMagic, QString(), {fail}},
        {"payload length beyond the bytes", withSizes(good, 10, 200), DecodedAnswer::Failed, QString(), {pass}},
        {"empty payload", withSizes(good, 10, 0), DecodedAnswer::Failed, QString(), {pass, QString()}},
        {"unparsable", answerPacket("[{\"path\":"), DecodedAnswer::Failed, QString(),
         {pass, "[{\"path\":",
          "Board answer is not valid JSON at line 1, column 10: the text ends before the value is complete, near "
          "`[{\"path\":`"}},
        {"text after the answer", answerPacket(R"([{"path":"/uapi/0/x","value":1}]])"), DecodedAnswer::Failed,
         QString(),
         {pass, R"([{"path":"/uapi/0/x","value":1}]])",
          "Board answer is not valid JSON at line 1, column 33: text after the end of the value, near "
          "`...:\"/uapi/0/x\",\"value\":1}]]`"}},
        {"no path", answerPacket(R"([{"value":1}])"), DecodedAnswer::Failed, QString(), {pass, R"([{"value":1}])"}},
        {"not an array", answerPacket(R"({"path":"/a"})"), DecodedAnswer::Failed, QString(), {pass, R"({"path":"/a"})"}},
        {"path decoded as UTF-8", answerPacket("[{\"path\":\"/\xC3\xA9\",\"value\":1}]"), DecodedAnswer::Answer,
         QString::fromUtf8("/\xC3\xA9"), {pass, QString::fromUtf8("[{\"path\":\"/\xC3\xA9\",\"value\":1}]")}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const DecodedAnswer got = decodeAnswer(row.received);
        EXPECT_EQ(got.outcome, row.outcome);
        EXPECT_EQ(got.path, row.path);
        EXPECT_EQ(got.log, row.logStart);
    }
}

// The ISO is 50 times the analog gain, and the ISP ISO multiplies that by the ISP gain: 2.0 gives
// 100, times 1.5 gives 150. The plain digital gain of 1.25 does not enter.
TEST(AssistantDisplay, LinearTexts)
{
    struct Row {
        const char *name;
        AeValues values;
        OptDouble fps;
        QMap<QString, QString> expected;
    };
    // The text a field shows when its value is missing or, for the linear ISP gain, below 1.
    const QString rf = kReadFailure;
    // For a gain of 1.0006 the ISO beside it uses the exact value, 50.03, while the ISP ISO uses
    // the rounded text: 1.001 * 50 * 2 = 100.10. A missing analog gain counts as 0 in the ISP ISO,
    // but a missing ISP gain makes that field a read failure. Negative luma, time and frame rate
    // show as 0. DCG values -1, 0 and 1 have names; 7 gives an empty text.
    const QList<Row> rows = {
        {"gains", {12.345, 0.0333, 2.0, 1.25, 1.5, -1.0}, 30.0,
         {{"editMeanLuma", "12.35"}, {"editFpsLinear", "30.00"}, {"editCISTime", "0.033300"},
          {"editAGain", "2.000(ISO 100.00)"}, {"editDGain", "1.250"}, {"editISPDGain", "1.500"},
          {"editISPISO", "150.00"}, {"editDCGMode", "Normal"}}},
        {"digital gain below 1", {1.0, 0.01, 2.0, 1.0, 0.5, 0.0}, 25.0,
         {{"editISPDGain", rf}, {"editISPISO", rf}, {"editDCGMode", "LCG"}}},
        {"negative mean and time", {-3.0, -0.5, 1.0, 1.0, 1.0, 1.0}, -1.0,
         {{"editMeanLuma", "0.00"}, {"editCISTime", "0.000000"}, {"editFpsLinear", "0.00"}, {"editDCGMode", "HCG"}}},
        {"the ISO uses the gain as shown", {1.0, 0.01, 1.0006, 1.0, 2.0, 7.0}, 1.0,
         {{"editAGain", "1.001(ISO 50.03)"}, {"editISPISO", "100.10"}, {"editDCGMode", ""}}},
        {"missing elements", {std::nullopt, std::nullopt, std::nullopt, std::nullopt, 2.0, std::nullopt}, std::nullopt,
         {{"editMeanLuma", rf}, {"editFpsLinear", rf}, {"editCISTime", rf}, {"editAGain", rf}, {"editDGain", rf},
          {"editISPDGain", "2.000"}, {"editISPISO", "0.00"}, {"editDCGMode", rf}}},
        {"missing digital gain", {1.0, 0.01, 2.0, 1.0, std::nullopt, -1.0}, 1.0,
         {{"editISPDGain", rf}, {"editISPISO", rf}}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const FieldTexts got = linearTexts(row.values, row.fps);
        // All eight fields are filled even when nothing could be read, so no field keeps a text
        // from an earlier reading.
        EXPECT_EQ(got.size(), 8);
        // Goes over the expected entries only, so a row names just the fields it is about.
        for (auto it = row.expected.cbegin(); it != row.expected.cend(); ++it)
            EXPECT_EQ(got.value(it.key()), it.value()) << it.key().toStdString();
    }
}

// Frames go in by rising index and come out with the highest index first, joined into one text per
// field.
TEST(AssistantDisplay, HdrTexts)
{
    auto frame = [](double luma, double time, double again, double dgain, double isp, double dcg) {
        return AeValues{luma, time, again, dgain, isp, dcg};
    };
    const QString rf = kReadFailure;
    struct Row {
        const char *name;
        QVector<AeValues> frames;
        OptDouble fps;
        // When set, its values replace the mean luma of the frames; the rows using it give the
        // frames a luma of 0 to tell the two apart.
        std::optional<QVector<double>> triple;
        QMap<QString, QString> expected;
    };
    AeValues noGain = frame(1, 1, 1, 1, 1, 0);
    // One frame without a value turns the whole joined field into a read failure, along with the
    // fields computed from it; unrelated fields still show both frames.
    noGain.aGain.reset();
    AeValues noIsp = frame(1, 1, 1, 1, 1, 0);
    noIsp.ispDGain.reset();
    // Unlike the linear page, an ISP gain below 1 is accepted here: 3 * 50 * 0.5 = 75. With two
    // frames the first two of the three luma values are used, so 10, 20, 30 shows as 20 , 10;
    // fewer values than frames is a read failure. Negative entries show as 0.
    const QList<Row> rows = {
        {"two frames, highest first",
         {frame(10, 0.01, 1, 1, 1, 0), frame(20, 0.02, 2, 1.5, 2, 1)}, 30.0, std::nullopt,
         {{"editMeanLumaHdr", "20.00 , 10.00"}, {"editCISTimeHdr", "0.020 , 0.010"}, {"editAGainHdr", "2.000 , 1.000"},
          {"editAgainISOHdr", "100.00 , 50.00"}, {"editDGainHdr", "1.500 , 1.000"}, {"editISPDGainHdr", "2.000 , 1.000"},
          {"editISPISOHdr", "200.00 , 50.00"}, {"editDCGModeHdr", "HCG , LCG"}, {"editFpsHDR", "30.00"}}},
        {"three frames", {frame(1, 1, 1, 1, 1, -1), frame(2, 2, 2, 2, 1.5, 0), frame(3, 3, 3, 3, 0.5, 1)}, 25.0,
         std::nullopt,
         {{"editMeanLumaHdr", "3.00 , 2.00 , 1.00"}, {"editISPISOHdr", "75.00 , 150.00 , 50.00"},
          {"editDCGModeHdr", "HCG , LCG , Normal"}}},
        {"three-value mean luma, three frames",
         {frame(0, 1, 1, 1, 1, 0), frame(0, 1, 1, 1, 1, 0), frame(0, 1, 1, 1, 1, 0)}, 1.0,
         QVector<double>{10, 20, 30}, {{"editMeanLumaHdr", "30.00 , 20.00 , 10.00"}}},
        {"three-value mean luma, two frames", {frame(0, 1, 1, 1, 1, 0), frame(0, 1, 1, 1, 1, 0)}, 1.0,
         QVector<double>{10, 20, 30}, {{"editMeanLumaHdr", "20.00 , 10.00"}}},
        {"three-value element holding fewer entries",
         {frame(0, 1, 1, 1, 1, 0), frame(0, 1, 1, 1, 1, 0), frame(0, 1, 1, 1, 1, 0)}, 1.0, QVector<double>{10, 20},
         {{"editMeanLumaHdr", rf}}},
        {"negative three-value entries", {frame(0, 1, 1, 1, 1, 0), frame(0, 1, 1, 1, 1, 0)}, 1.0,
         QVector<double>{-1, 5, 9}, {{"editMeanLumaHdr", "5.00 , 0.00"}}},
        {"one frame without gain", {frame(1, 1, 1, 1, 1, 0), noGain}, 1.0, std::nullopt,
         {{"editAGainHdr", rf}, {"editAgainISOHdr", rf}, {"editISPISOHdr", rf}, {"editMeanLumaHdr", "1.00 , 1.00"}}},
        {"one frame without digital gain", {noIsp, frame(1, 1, 1, 1, 1, 0)}, std::nullopt, std::nullopt,
         {{"editISPDGainHdr", rf}, {"editISPISOHdr", rf}, {"editFpsHDR", rf}, {"editAGainHdr", "1.000 , 1.000"}}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const FieldTexts got = hdrTexts(row.frames, row.fps, row.triple);
        EXPECT_EQ(got.size(), 9);
        for (auto it = row.expected.cbegin(); it != row.expected.cend(); ++it)
            EXPECT_EQ(got.value(it.key()), it.value()) << it.key().toStdString();
    }
    // The caption has one letter per frame, matching the number of values in the joined texts.
    EXPECT_EQ(hdrCaption(2), " L / S");
    EXPECT_EQ(hdrCaption(3), " L / M / S");
}

// The name must match in full and in case: an unlisted HDR4 or a lower-case spelling gives mode -1
// and "Unknown" instead of the received text.
TEST(AssistantDisplay, WorkModeTexts)
{
    const struct {
        const char *text;
        int mode;
        const char *shown;
    } rows[] = {
        {"VX_AIQ_WORKING_MODE_NORMAL", 0, "VX_AIQ_WORKING_MODE_NORMAL"},
        {"VX_AIQ_WORKING_MODE_ISP_HDR2", 1, "VX_AIQ_WORKING_MODE_ISP_HDR2"},
        {"VX_AIQ_WORKING_MODE_ISP_HDR3", 2, "VX_AIQ_WORKING_MODE_ISP_HDR3"},
        {"", -1, "Unknown"},
        {"VX_AIQ_WORKING_MODE_ISP_HDR4", -1, "Unknown"},
        {"vx_aiq_working_mode_normal", -1, "Unknown"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.text);
        const WorkModeReading got = readWorkMode(QString::fromLatin1(row.text));
        EXPECT_EQ(got.mode, row.mode);
        EXPECT_EQ(got.shown, QString::fromLatin1(row.shown));
    }
}

// The entry nearest to the measured pair of ratios wins. Gray is passed as a flag beside the map,
// which is how an empty map can mean either "Gray only" or no file loaded; a single entry beside
// gray is also treated as not loaded.
TEST(AssistantDisplay, IlluminantChoice)
{
    // R 2, Gr 1, Gb 1, B 1.5.
    const double rg = 2.0, bg = 1.5;
    struct Row {
        const char *name;
        IlluminantMap map;
        bool gray;
        double rg, bg;
        const char *chosen;
        const char *log;
    };
    // For the pair 2.0, 1.5 A is off by 0.1 on both axes and D65 by 0.5, so A wins. B and C are
    // both 1 away from 2.0, 1.0 and the first one stays. F and G are 100 away on one axis, which
    // rules out a plain distance under the limit of 255 but fits a squared one, 10000; the log
    // then shows zeros for the pair.
    const QList<Row> rows = {
        {"nearest", {{"A", {2.1f, 1.4f}}, {"D65", {1.5f, 2.0f}}}, true, rg, bg, "A", "LSC:A(2.1000,1.4000)"},
        {"one besides gray", {{"A", {2.1f, 1.4f}}}, true, rg, bg, "Not load iq file", "LSC:Not load iq file"},
        {"gray only", {}, true, rg, bg, "Gray only", "LSC:Gray only"},
        {"empty table", {}, false, rg, bg, "Not load iq file", "LSC:Not load iq file"},
        {"equal distances keep the earlier name", {{"B", {1.0f, 1.0f}}, {"C", {3.0f, 1.0f}}}, false, 2.0, 1.0, "B",
         "LSC:B(1.0000,1.0000)"},
        {"distance of 255 or more never wins", {{"F", {100.0f, 0.0f}}, {"G", {0.0f, 100.0f}}}, false, 0.0, 0.0,
         "Unknown", "LSC:Unknown(0.0000,0.0000)"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const IlluminantChoice got = chooseIlluminant(QStringLiteral("LSC"), row.map, row.gray, row.rg, row.bg);
        EXPECT_EQ(got.name, QString::fromLatin1(row.chosen));
        EXPECT_EQ(got.logText, QString::fromLatin1(row.log));
    }
    // The first argument is just the label before the colon in the log text.
    EXPECT_EQ(chooseIlluminant(QStringLiteral("CCM"), {}, true, rg, bg).logText, "CCM:Gray only");
}

// The platform text is matched as a whole: "VX7106/VX7108" has a table, but "VX7106" alone gives
// an empty path, as does an empty platform.
TEST(AssistantDisplay, CcmTableByPlatform)
{
    const struct {
        const char *platform;
        const char *table;
    } rows[] = {
        {"VX7106/VX7108", "/ccm_calib/TuningPara/aCcmCof"},  {"VX7308", "/ccm_calib/TuningPara/aCcmCof"},
        {"VM2204/VM2201", "/ccm_calib_v2/TuningPara/aCcmCof"}, {"VX7102", "/ccm_calib_v2/TuningPara/aCcmCof"},
        {"VX7206", "/ccm_calib_v2/TuningPara/aCcmCof"},       {"VX7106", ""},
        {"", ""},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.platform);
        EXPECT_EQ(ccmTablePath(QString::fromLatin1(row.platform)), QString::fromLatin1(row.table));
    }
}
