// The capture channels' board steps on a memory channel: the byte counts and format checks, the
// replies each step accepts or refuses with its line, the exchange failures, the dump steps, and
// the sensor record read from a sensor list.
#include "captureengine_testutil.h"
#include "capturesteps.h"
#include "iq_test_paths.h"
#include "iqgroupfilter.h"
#include "jsonparser.h"

#include <gtest/gtest.h>

#include <QSet>

#include <vector>

namespace {

using captest::bytes;
using captest::RecordingSink;
using captest::reply;

class CaptureStepTest : public ::testing::Test
{
protected:
    CaptureStepTest() : clock(QTime(14, 3, 27, 512)), run(channel, stop, sink, clock, CaptureSettings()) {}

    // The payload of one sent control frame, counted from 0, or of the last one when no number is
    // given. The channel keeps what has been written since the test began and frames have a fixed
    // size, so a frame starts at its number times that size. At least one frame must have been
    // sent.
    QByteArray sentData(int frame = -1) const
    {
        const QByteArray all = channel.written();
        const int at = frame < 0 ? all.size() - kControlFrameSize : frame * kControlFrameSize;
        ControlFrame f;
        decodeControlFrame(all.constData() + at, kControlFrameSize, &f);
        // Copies the bytes, because f ends with this function.
        return QByteArray(reinterpret_cast<const char *>(f.data), f.length);
    }

    MemoryByteChannel channel;
    StopToken stop;
    RecordingSink sink;
    FixedCaptureClock clock;
    CaptureRun run;
};

// A reply to the sensor parameter request. The leading 1 is the process id, the same value that
// opens the request, and the step compares it before it reads the record behind it.
QByteArray sensorReply(quint32 bits, quint16 format, quint8 align = 0, quint32 rate = 30)
{
    SensorParams p;
    p.status = 1;
    p.frameRate = rate;
    p.lineLength = 2000;
    p.frameLength = 1100;
    p.bits = bits;
    p.sampleAlign = align;
    p.formatCode = format;
    return reply("ISP_OFF", 2, 2, bytes({1}) + p.encode());
}

// In the packed layouts (bit 0x80) each line is rounded up to a multiple of 256 bytes: 1920
// samples of 10 bits are 2400 bytes, stored as 2560, and 2560 x 1080 = 2764800. Unpacked samples
// take one byte at 8 bits and two above that, without line padding. The 0x10 bit doubles the count
// for two exposures, and 0xA0 and 0x30 triple it.
TEST(CaptureStreamBytes, CountsOfTheBoardsLayouts)
{
    EXPECT_EQ(rawStreamBytes(1920, 1080, 10, 0x80), 2764800);
    EXPECT_EQ(rawStreamBytes(1920, 1080, 12, 0x80), 3317760);
    EXPECT_EQ(rawStreamBytes(1920, 1080, 10, 0x90), 5529600);
    EXPECT_EQ(rawStreamBytes(2592, 1944, 10, 0x80), 6469632);
    EXPECT_EQ(rawStreamBytes(1920, 1080, 8, 0x80), 2211840);
    EXPECT_EQ(rawStreamBytes(1920, 1080, 10, 0x00), 4147200);
    EXPECT_EQ(rawStreamBytes(1920, 1080, 8, 0x00), 2073600);
    EXPECT_EQ(rawStreamBytes(1920, 1080, 12, 0xA0), 3317760 * 3);
    EXPECT_EQ(rawStreamBytes(16384, 16384, 16, 0x30), 16384LL * 16384 * 2 * 3);
}

TEST_F(CaptureStepTest, SensorParametersSetTheMembersAndTheBitsField)
{
    run.state.rawWidth = 1920;
    run.state.rawHeight = 1080;
    channel.addBytes(sensorReply(12, 0x84));
    qint64 count = 0;
    SensorParams params;
    ASSERT_TRUE(rawRequestSensorParams(run, &count, &params));
    // The process id, then width and height with the low byte first: 1920 is 0x0780 and 1080 is
    // 0x0438.
    EXPECT_EQ(sentData(), bytes({1, 0x80, 0x07, 0x38, 0x04}));
    EXPECT_EQ(count, 3317760);
    EXPECT_EQ(params.frameLength, 1100u);
    EXPECT_EQ(run.state.rawBits, 12);
    EXPECT_EQ(run.state.rawFormatCode, 0x84);
    EXPECT_EQ(run.settings.BITS_VAL, 12);
    // The sink records lines and field changes in one sequence, so this also checks their order.
    EXPECT_EQ(sink.events(), (QStringList{"line Get sensor param success.", "field BITS_VAL 12"}));
}

// The expected lines show how far each request got. An impossible width or height is refused
// before anything is sent. Bad bits or a zero frame rate are refused before the success line. The
// format, packing and total size are checked after it, so those rows have two lines.
TEST_F(CaptureStepTest, SensorParameterRefusals)
{
    struct Row {
        const char *what;
        int width;
        int height;
        QByteArray reply;
        bool multiFrame;
        QStringList lines;
    };
    const QString range = QStringLiteral("Sensor parameters out of range!");
    // Code 133 is 0x85, whose low four bits are the alignment code 5. A packed line of 66 samples
    // at 10 bits would be 82.5 bytes, while 64 samples make 80. In the last row width, height and
    // bits each pass, and the total of 1610612736 bytes is what is refused.
    const Row rows[] = {
        {"alignment code 5", 64, 8, sensorReply(10, 0x85), false,
         {"Get sensor param success.", "Raw Format Error: align < 0!  Format Code: 133"}},
        {"HDR with multi-frame", 64, 8, sensorReply(10, 0x90), true,
         {"Get sensor param success.", "Multi-Frame Capture not supports HDR mode!"}},
        {"wrong process id", 64, 8, reply("ISP_OFF", 2, 2, bytes({2, 1})), false, {"ProcessID is not REQ_SENSOR_PARAM!"}},
        {"status not success", 64, 8, reply("ISP_OFF", 2, 2, bytes({1, 0})), false, {"Get sensor param failed!"}},
        {"bits 9", 64, 8, sensorReply(9, 0x80), false, {range}},
        {"bits 18", 64, 8, sensorReply(18, 0x00), false, {range}},
        {"frame rate 0", 64, 8, sensorReply(10, 0x80, 0, 0), false, {range}},
        {"width 0", 0, 8, QByteArray(), false, {range}},
        {"height 16385", 64, 16385, QByteArray(), false, {range}},
        {"packed 14 bits", 64, 8, sensorReply(14, 0x80), false,
         {"Get sensor param success.", "Packed 14-bit raw data is not supported!"}},
        {"packed 10 bits, width not whole groups", 66, 8, sensorReply(10, 0x80), false,
         {"Get sensor param success.", range}},
        {"three exposures of 16384 x 16384 x 16 bits", 16384, 16384, sensorReply(16, 0x20), false,
         {"Get sensor param success.", range}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // Each row has its own channel, sink and run, so unread bytes or lines of one refusal
        // cannot reach the next row.
        MemoryByteChannel board;
        RecordingSink lines;
        CaptureRun r(board, stop, lines, clock, CaptureSettings());
        r.settings.MULTI_FRAME_ON_OFF = row.multiFrame;
        r.state.rawWidth = row.width;
        r.state.rawHeight = row.height;
        board.addBytes(row.reply);
        // Starts at a value that no byte count can have.
        qint64 count = -1;
        SensorParams params;
        EXPECT_FALSE(rawRequestSensorParams(r, &count, &params));
        EXPECT_EQ(lines.lines(), row.lines);
        if (row.reply.isEmpty())
            EXPECT_TRUE(board.written().isEmpty()); // refused before asking
    }
}

// 0x84 carries the highest alignment code accepted here for packed data. 0x0F has code 15 but
// lacks the packed bit, and its alignment code is not held against it.
TEST_F(CaptureStepTest, AlignmentCodeFourAndUnpackedFormatsPass)
{
    run.state.rawWidth = 64;
    run.state.rawHeight = 8;
    for (quint16 format : {quint16(0x84), quint16(0x0F)}) {
        channel.addBytes(sensorReply(10, format));
        qint64 count = 0;
        SensorParams params;
        EXPECT_TRUE(rawRequestSensorParams(run, &count, &params)) << format;
    }
}

// The first payload byte must be the process id 0; the second may vary. Both 0x81 and 0x55 pass,
// but the ready line appears once, for 0x81. The third reply is refused for its process id
// although its second byte is 0x81.
TEST_F(CaptureStepTest, DeviceChecksAcceptAnyReadyByte)
{
    channel.addBytes(reply("ISP_OFF", 2, 2, bytes({0, 0x81})));
    channel.addBytes(reply("ISP_OFF", 2, 2, bytes({0, 0x55})));
    channel.addBytes(reply("ISP_OFF", 2, 2, bytes({1, 0x81})));
    EXPECT_TRUE(rawCheckDevice(run));
    EXPECT_TRUE(rawCheckDevice(run));
    EXPECT_FALSE(rawCheckDevice(run));
    EXPECT_EQ(sink.lines(), (QStringList{"The device is ready.", "ProcessID is not CHECK_DEVICE!"}));
    EXPECT_EQ(sentData(0), bytes({0, 0x80}));
}

// A silent channel is reported as a timeout, with 3 s for the device check and 6 s for the data
// sum, although both use command id 2. A frame with one changed byte and a frame cut off after 40
// bytes both end in the check sum line.
TEST_F(CaptureStepTest, ExchangeFailuresNameTheIdAndTheNominalWait)
{
    channel.addSilence();
    EXPECT_FALSE(rawCheckDevice(run));
    channel.addSilence();
    EXPECT_FALSE(rawCheckDataSum(run, 7));
    QByteArray bad = reply("ISP_ON", 2, 7, bytes({0x10, 0x81}));
    // One byte of the finished frame is changed, so its stored check sum no longer matches.
    bad[70] = char(bad[70] + 1);
    channel.addBytes(bad);
    EXPECT_FALSE(onlineCheckDevice(run));
    channel.addBytes(reply("ISP_ON", 2, 6, bytes({0})).left(40));
    EXPECT_FALSE(yuvCheckDevice(run));
    EXPECT_EQ(sink.lines(), (QStringList{"Command ID:2", "Waiting for a response timeout!! > 3s", "Command ID:2",
                                         "Waiting for a response timeout!! > 6s", "Command ID:7", "Check sum failed!",
                                         "Command ID:6", "Check sum failed!"}));
}

// The step builds the parameter record from gain, exposure and sensor timing, sends it behind
// process id 2, and forms the file name prefix once the board has accepted it. The record is also
// handed back to the caller, so the test can compare it with the bytes sent.
TEST_F(CaptureStepTest, SetParamSendsTheRecordAndBuildsThePrefix)
{
    run.settings.sensorInfo = captest::linearSensor();
    run.settings.SENSOR_NAME_LIST = "S1";
    run.settings.LIGHT_NAME_LIST = "D65";
    run.settings.RES_W_TXT = "3840";
    run.settings.RES_H_TXT = "2160";
    run.settings.FRAME_NUM_MANUAL = 3;
    run.state.rawHeight = 2160;
    run.state.rawBits = 10;
    run.state.lightMode = 2;
    SensorParams sensor;
    sensor.frameRate = 30;
    sensor.lineLength = 4000;
    sensor.frameLength = 2250;
    channel.addBytes(reply("ISP_OFF", 2, 2, bytes({2, 0x81})));
    RawCaptureParams params;
    QString prefix;
    ASSERT_TRUE(rawSetCaptureParams(run, 2, 0.01, sensor, &params, "./raw_capture//LSC", &prefix));
    // The gain is written with two decimals and the exposure with four. Light mode 2 gives the
    // normL part, and the size comes from the form's texts.
    EXPECT_EQ(prefix, "./raw_capture//LSC/vxisp_S1_D65_3840_2160_10bpp_2.00x_0.0100s_normal_normL_");
    const QByteArray data = sentData();
    // One byte of process id and a record of 21 bytes.
    ASSERT_EQ(data.size(), 22);
    EXPECT_EQ(data[0], 2);
    // Decoding the sent record and encoding it again must give the bytes of the record handed
    // back, so nothing is lost on the way.
    EXPECT_EQ(RawCaptureParams::decode(reinterpret_cast<const quint8 *>(data.constData()) + 1).encode(), params.encode());
    EXPECT_EQ(params.frameCount, 3);
    EXPECT_EQ(sink.lines(), QStringList{"The device is ready to capture."});

    // The try variant asks for one frame, multi-frame off.
    run.settings.MULTI_FRAME_ON_OFF = true;
    channel.addBytes(reply("ISP_OFF", 2, 2, bytes({2, 0x81})));
    ASSERT_TRUE(rawSetTryCaptureParams(run, 2, 0.01, sensor, &params));
    EXPECT_EQ(params.frameCount, 1);
    EXPECT_EQ(params.multiFrame, 0);
    // The offset includes the process id, so this is byte 10 of the record: the frame count 1,
    // followed by zeros. The settings still ask for 3 frames and multi-frame.
    EXPECT_EQ(sentData().mid(11, 3), bytes({1, 0, 0}));

    sink.clear();
    // 0x80 in place of 0x81 means that the board declines these parameters.
    channel.addBytes(reply("ISP_OFF", 2, 2, bytes({2, 0x80})));
    EXPECT_FALSE(rawSetCaptureParams(run, 2, 0.01, sensor, &params, "f", &prefix));
    channel.addBytes(reply("ISP_OFF", 2, 2, bytes({3, 0x81})));
    EXPECT_FALSE(rawSetCaptureParams(run, 2, 0.01, sensor, &params, "f", &prefix));
    // Taken before the call so that the comparison shows a gain of 9999 is refused before any byte
    // goes out. That refusal gives two lines: the reason, and then the step's own message.
    const QByteArray before = channel.written();
    EXPECT_FALSE(rawSetCaptureParams(run, 9999, 0.01, sensor, &params, "f", &prefix));
    EXPECT_EQ(channel.written(), before); // nothing sent
    EXPECT_EQ(sink.lines(), (QStringList{"The capture parameter may not be supported, please check it again.",
                                         "ProcessID is not SET_PARAM!", "The target gain is out of range!",
                                         "Unsupported target exp or gain."}));
}

// The sum is sent behind process id 4 with the low byte first, so 0x1234 becomes 0x34, 0x12. In
// the reply 1 means that the board's sum agrees and 0 that it differs; a reply with another
// process id is refused.
TEST_F(CaptureStepTest, DataSumReplies)
{
    channel.addBytes(reply("ISP_OFF", 2, 2, bytes({4, 1})));
    channel.addBytes(reply("ISP_OFF", 2, 2, bytes({4, 0})));
    channel.addBytes(reply("ISP_OFF", 2, 2, bytes({3, 1})));
    EXPECT_TRUE(rawCheckDataSum(run, 0x1234));
    // Frame 0, the first request; the later calls append theirs behind it.
    EXPECT_EQ(sentData(0), bytes({4, 0x34, 0x12}));
    EXPECT_FALSE(rawCheckDataSum(run, 1));
    EXPECT_FALSE(rawCheckDataSum(run, 1));
    EXPECT_EQ(sink.lines(), (QStringList{"Raw data check sum success!", "Raw data check sum failed!",
                                         "ProcessID is not CHECK_DEVICE!"}));
}

// The shown text joins the exposure type from the format code with the bits from the record. An
// unknown code such as 0x83 changes the text but does not fail the step.
TEST_F(CaptureStepTest, OnlineSensorParametersShowTheFormat)
{
    struct Row {
        quint16 format;
        const char *text;
    };
    const Row rows[] = {{0x00, "RAW 10"}, {0x93, "HDR2 RAW 10"}, {0xA3, "HDR3 RAW 10"}, {0x83, "Unknow type!"}};
    for (const Row &row : rows) {
        OnlineSensorParams p;
        p.width = 640;
        p.height = 480;
        p.bits = 10;
        p.formatCode = row.format;
        channel.addBytes(reply("ISP_ON", 2, 7, bytes({0x11}) + p.encode()));
        // Cleared for each row, so the events below belong to this reply alone.
        sink.clear();
        OnlineSensorParams got;
        EXPECT_TRUE(onlineRequestSensorParams(run, &got));
        EXPECT_EQ(sink.events(), (QStringList{"line Get raw param success.", "field YUV_RES_W_VAL 640",
                                              "field YUV_RES_H_VAL 480", QStringLiteral("field YUV_FORMAT ") + row.text}));
        EXPECT_EQ(run.state.rawWidth, 640);
    }
    // The height stays 0, and a frame without lines is refused even though its width is valid.
    OnlineSensorParams empty;
    empty.width = 640;
    channel.addBytes(reply("ISP_ON", 2, 7, bytes({0x11}) + empty.encode()));
    sink.clear();
    OnlineSensorParams got;
    EXPECT_FALSE(onlineRequestSensorParams(run, &got));
    EXPECT_EQ(sink.lines(), (QStringList{"Get raw param failed!", "ResW = 640ResH = 0"}));
}

// An unknown format still succeeds but leaves 0 bytes per pixel, so whoever computes a frame's
// size from that value has to expect 0. Format 0 gives 1.5 bytes per pixel, which makes 3072 bytes
// for 64 x 32. A width of 20000 fails the step.
TEST_F(CaptureStepTest, YuvParametersAndAnUnknownFormat)
{
    YuvParams p;
    p.width = 64;
    p.height = 32;
    p.format = 3;
    channel.addBytes(reply("ISP_ON", 2, 6, bytes({1}) + p.encode()));
    YuvParams got;
    EXPECT_TRUE(yuvRequestParams(run, &got));
    EXPECT_EQ(run.state.yuvBytesPerPixel, 0.0);
    EXPECT_EQ(sink.events().last(), "field YUV_FORMAT Unknow type!");
    p.format = 0;
    channel.addBytes(reply("ISP_ON", 2, 6, bytes({1}) + p.encode()));
    EXPECT_TRUE(yuvRequestParams(run, &got));
    EXPECT_EQ(run.state.yuvBytesPerPixel, 1.5);
    p.width = 20000;
    channel.addBytes(reply("ISP_ON", 2, 6, bytes({1}) + p.encode()));
    sink.clear();
    EXPECT_FALSE(yuvRequestParams(run, &got));
    EXPECT_EQ(sink.lines(), QStringList{"Sensor parameters out of range!"});
}

// Both channels send a record with the frame count near its end, but their process ids differ: 2
// for YUV and 0x12 for online. Their prefixes share the sensor name cam.
TEST_F(CaptureStepTest, FrameCountRecordsOfTheOnlineAndYuvChannels)
{
    run.settings.SENSOR_NAME_YUV = "cam";
    FrameCountParams frames;
    frames.frameCount = 8;
    YuvParams yuv;
    yuv.width = 64;
    yuv.height = 32;
    channel.addBytes(reply("ISP_ON", 2, 6, bytes({2, 1})));
    QString prefix;
    ASSERT_TRUE(yuvSetCaptureParams(run, frames, yuv, "out/yuv", &prefix));
    // The process id, nine zero bytes, and the frame count 8 with its low byte first.
    EXPECT_EQ(sentData(), bytes({2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0}));
    EXPECT_EQ(prefix, "out/yuv/cam_frame_64_32_");

    OnlineSensorParams online;
    online.width = 64;
    online.height = 32;
    online.bits = 8;
    run.settings.ONLINE_MULTI_FRAME_ON_OFF = true;
    run.settings.ONLINE_MULTI_FRAME_LIGHT_NAME = "";
    run.settings.ONLINE_MULTI_FRAME_GAIN = 2;
    run.settings.ONLINE_MULTI_FRAME_HCG = true;
    run.state.onlineUseIspGain = true;
    run.state.onlineIspGain = 4;
    channel.addBytes(reply("ISP_ON", 2, 7, bytes({0x12, 1})));
    ASSERT_TRUE(onlineSetCaptureParams(run, frames, online, "out", &prefix));
    EXPECT_EQ(sentData().at(0), 0x12);
    // The gain in the name is the product of the form's 2 and the ISP gain 4, because
    // onlineUseIspGain is set. An empty light name becomes Unknown, and the HCG switch gives the
    // hcg part.
    EXPECT_EQ(prefix, "out/vxisp_cam_Unknown_64_32_10bpp_8.00x_0.0100s_hcg_lowL_");
    channel.addBytes(reply("ISP_ON", 2, 7, bytes({0x12, 0})));
    EXPECT_FALSE(onlineSetCaptureParams(run, frames, online, "out", &prefix));
    EXPECT_EQ(sink.lines().last(), "The capture parameter may not be supported, please check it again.");
}

// The dump steps tell replies apart by the command id that the board echoes: 0 for the frame
// number, 1 for the finish, 3 for a file's length and 5 for its sum. A reply with another id is
// refused whatever its payload holds.
TEST_F(CaptureStepTest, DumpStepsCheckTheEchoedIds)
{
    channel.addBytes(reply("ISP_ON", 3, 0, bytes({0x81})));
    EXPECT_TRUE(dumpRequestFrameNum(run, 3));
    EXPECT_EQ(sentData(), bytes({3}));
    channel.addBytes(reply("ISP_ON", 3, 0, bytes({0x82})));
    EXPECT_FALSE(dumpRequestFrameNum(run, 1));
    // The payload would mean ready, but id 4 does not belong to this request.
    channel.addBytes(reply("ISP_ON", 3, 4, bytes({0x81})));
    EXPECT_FALSE(dumpRequestFrameNum(run, 1));
    channel.addBytes(reply("ISP_ON", 3, 1, bytes({0x82})));
    quint8 status = 0;
    // The step succeeds for any status, here 0x82, and passes it on, so judging it is left to the
    // caller.
    EXPECT_TRUE(dumpWaitFinish(run, &status));
    EXPECT_EQ(status, 0x82);
    // The length is given explicitly because the payload contains zero bytes. With the low byte
    // first, 10 27 00 00 is 0x2710, which is 10000.
    channel.addBytes(reply("ISP_ON", 3, 3, QByteArray("\x10\x27\0\0", 4)));
    quint32 length = 0;
    EXPECT_TRUE(dumpRequestFileLength(run, "a.raw", &length));
    EXPECT_EQ(length, 10000u);
    EXPECT_EQ(sentData(), QByteArray("a.raw"));
    // A plausible name, but under the id of the length reply, so the name request refuses it.
    channel.addBytes(reply("ISP_ON", 3, 3, QByteArray("b.raw")));
    DumpFileRecord record;
    EXPECT_FALSE(dumpRequestFileName(run, &record));
    channel.addBytes(reply("ISP_ON", 3, 5, bytes({1})));
    EXPECT_TRUE(dumpCheckFileSum(run, 0x0102));
    // 0x0102 with the low byte first.
    EXPECT_EQ(sentData(), bytes({2, 1}));
    channel.addBytes(reply("ISP_ON", 3, 5, bytes({0})));
    EXPECT_FALSE(dumpCheckFileSum(run, 1));
    // The accepted finish, length and sum replies leave no line, so the five lines come from the
    // first call and the four refusals.
    EXPECT_EQ(sink.lines(), (QStringList{"Device is ready to dump raw: 3 frames", "Device is not ready to dump raw!",
                                         "Command ID is not ENUM_ID_DUMP_RAW_REQ_FRAME_NUM!",
                                         "Command ID is not ENUM_ID_DUMP_RAW_WAIT_FINISH!",
                                         "Dump Raw data check sum failed!"}));
}

// The first loop computes its expectation: a name passes unless it contains two dots in a row, so
// the third one must fail. The second loop lists names that must be refused: the empty name, both
// slashes, a colon, two dots, and the control characters 0x01, tab and 0x7F.
TEST(CaptureDumpNames, OnlyPlainFileNamesAreSafe)
{
    for (const char *name : {"a.raw", "dump_0001.raw", "x..raw.bak.."})
        EXPECT_EQ(isSafeDumpName(name), QByteArray(name).indexOf("..") < 0) << name;
    for (const char *name : {"", "../../x", "a/b", "a\\b", "c:x", "..", "a\x01", "tab\tname", "del\x7f"})
        EXPECT_FALSE(isSafeDumpName(name)) << name;
}

// The UI description is loaded before the list so that the group exists when the values arrive.
// The four gain maxima 16, 2, 4 and 8 differ, as do the linear and HDR thresholds 32, 8, 24 and 6,
// so two swapped fields would show up.
TEST(CaptureSensorRecord, ReadFromTheSensorListIntoTheSensorCalibGroup)
{
    IQGroupFilter document;
    JsonParser parser(&document);
    parser.loadSensorCalibUI(QString::fromUtf8(IQ_TEST_DATA_DIR) + QStringLiteral("/tools/capture/sensor_ui.json"));
    ASSERT_TRUE(parser.loadSensorCalibFromCISList(QString::fromUtf8(IQ_TEST_DATA_DIR) + QStringLiteral("/tools/capture/sensor_list.json"),
                                                  QStringLiteral("linear_64x32")));
    const SensorInfo info = readSensorInfo(document);
    EXPECT_EQ(info.width, 64);
    EXPECT_EQ(info.height, 32);
    EXPECT_EQ(info.gainMode, "EXPGAIN_MODE_LINEAR");
    EXPECT_EQ(info.gainRangeRows, 2);
    // Row 1, columns 1 and 2: the second range's upper gain and its factor.
    EXPECT_EQ(info.gainRange[1][1], 64);
    EXPECT_EQ(info.gainRange[1][2], 16);
    EXPECT_EQ(info.againMax, 16);
    EXPECT_EQ(info.extraAgainMax, 2);
    EXPECT_EQ(info.dgainMax, 4);
    EXPECT_EQ(info.ispDgainMax, 8);
    EXPECT_EQ(info.timeCoeff[2], 1);
    EXPECT_EQ(info.linearDcgRatio, 4);
    EXPECT_EQ(info.linearHcg2LcgGainTh, 32);
    EXPECT_EQ(info.linearLcg2HcgGainTh, 8);
    EXPECT_FLOAT_EQ(info.hdrDcgRatio, 3.5f);
    EXPECT_EQ(info.hdrHcg2LcgGainTh, 24);
    EXPECT_EQ(info.hdrLcg2HcgGainTh, 6);
}

// The document has neither a UI description nor a sensor loaded. Reading it is not an error:
// numbers come back as 0 and texts as empty, so a caller can recognise a missing sensor by its
// zero size or zero gain rows.
TEST(CaptureSensorRecord, MissingPathsLeaveZero)
{
    IQGroupFilter document;
    const SensorInfo info = readSensorInfo(document);
    EXPECT_EQ(info.width, 0);
    EXPECT_TRUE(info.gainMode.isEmpty());
    EXPECT_EQ(info.gainRangeRows, 0);
    EXPECT_EQ(info.againMax, 0);
}

// Values arrive as text and are converted to the type of the named field. A text that does not
// convert returns false with a reason and leaves the field as it was; an unknown name also returns
// false.
TEST(CaptureSettingsTable, FieldsAreSetByTheirFormNames)
{
    CaptureSettings s;
    QString error;
    EXPECT_TRUE(setCaptureSetting(s, "MODULE_NAME_LIST", "LSC", &error));
    EXPECT_TRUE(setCaptureSetting(s, "BAYER_ORDER", "3", &error));
    EXPECT_TRUE(setCaptureSetting(s, "EXP_BEGIN", "0.0125", &error));
    EXPECT_TRUE(setCaptureSetting(s, "MULTI_FRAME_ON_OFF", "1", &error));
    EXPECT_TRUE(setCaptureSetting(s, "savePath", "/tmp/x/", &error));
    EXPECT_EQ(s.MODULE_NAME_LIST, "LSC");
    EXPECT_EQ(s.BAYER_ORDER, 3);
    EXPECT_EQ(s.EXP_BEGIN, 0.0125);
    EXPECT_TRUE(s.MULTI_FRAME_ON_OFF);
    EXPECT_EQ(s.savePath, "/tmp/x/");

    // A copy from before the refused calls, to show that BAYER_ORDER keeps its 3.
    const CaptureSettings before = s;
    EXPECT_FALSE(setCaptureSetting(s, "BAYER_ORDER", "RGGB", &error));
    EXPECT_EQ(error, "not a whole number: RGGB");
    EXPECT_FALSE(setCaptureSetting(s, "NORMAL_MODE", "yes", &error));
    EXPECT_EQ(error, "a check box takes 0 or 1: yes");
    EXPECT_FALSE(setCaptureSetting(s, "GAIN_END", "x", &error));
    EXPECT_FALSE(setCaptureSetting(s, "NO_SUCH_FIELD", "1", &error));
    EXPECT_EQ(error, "no capture setting NO_SUCH_FIELD");
    EXPECT_EQ(s.BAYER_ORDER, before.BAYER_ORDER);
    // No call has changed this field, so this is its default, and the refused "yes" has not
    // cleared it.
    EXPECT_TRUE(s.NORMAL_MODE);

    // Fields are looked up by name, so with a duplicate one of the two could not be reached.
    QSet<QString> names;
    for (const CaptureSettingField &field : captureSettingFields()) {
        EXPECT_FALSE(names.contains(field.name)) << field.name;
        names.insert(field.name);
    }
    EXPECT_TRUE(names.contains("ONLINE_BLACK_LEVEL_B"));
    EXPECT_TRUE(names.contains("vxRawV2"));
}

// The four levels come out in the order R, Gr, Gb, B. A text that is no number, such as x, and
// texts left at their defaults read 0, without an error.
TEST(CaptureSettingsTable, BlackLevelTextsThatAreNoNumbersReadZero)
{
    CaptureSettings s;
    s.BLACK_LEVEL_R = "64";
    s.BLACK_LEVEL_GR = "x";
    s.ONLINE_BLACK_LEVEL_B = "256";
    int levels[4];
    blackLevels(s, levels);
    EXPECT_EQ(std::vector<int>(levels, levels + 4), (std::vector<int>{64, 0, 0, 0}));
    // The same array is used again, so the 64 from the first call would remain in front if the
    // function did not write all four entries. The 256 comes through unchanged.
    onlineBlackLevels(s, levels);
    EXPECT_EQ(std::vector<int>(levels, levels + 4), (std::vector<int>{0, 0, 0, 256}));
}

} // namespace
