/*
 * Holds the single steps of the capture dialogues with the board, for the RAW, online, YUV and
 * dump exchanges. A step builds a control frame, sends it, checks that the reply answers that
 * request, and then stores what it learned in the run's state or in its out parameters. For RAW,
 * online and YUV the order is device check, parameter request, parameter setting, start and
 * receive, since the later steps take sizes, byte counts and prefixes that the earlier ones
 * produce. The start steps leave the data stream to the receivers. A false result ends the step,
 * with a line in the information pane unless the job was stopped or a send failed.
 */
#include "capturesteps.h"

#include "capturenames.h"
#include "capturereceivers.h"
#include "controlframe.h"
#include "exposureregisters.h"
#include "rawlayout.h"

#include <QDir>
#include <QtEndian>

namespace {

constexpr char kRawTag[] = "ISP_OFF";
constexpr char kOnTag[] = "ISP_ON";
// Under kCaptureCommand the id selects the channel, and the first data byte the step. Under
// kDumpCommand the id is itself the step, from 0 to 5.
constexpr quint16 kCaptureCommand = 2;
constexpr quint16 kDumpCommand = 3;
constexpr quint16 kRawId = 2;
constexpr quint16 kYuvId = 6;
constexpr quint16 kOnlineId = 7;

const QString kOutOfRange = QStringLiteral("Sensor parameters out of range!");
const QString kNotSetParam = QStringLiteral("ProcessID is not SET_PARAM!");
const QString kNotSupported = QStringLiteral("The capture parameter may not be supported, please check it again.");
const QString kReadyToCapture = QStringLiteral("The device is ready to capture.");
const QString kNotSensorParam = QStringLiteral("ProcessID is not REQ_SENSOR_PARAM!");
const QString kNotWaitFinish = QStringLiteral("Command ID is not ENUM_ID_DUMP_RAW_WAIT_FINISH!");

QByteArray bytes(std::initializer_list<quint8> values)
{
    QByteArray b;
    // Appending one char at a time keeps zero bytes, which a conversion from a C string would take
    // as the end.
    for (quint8 v : values)
        b += char(v);
    return b;
}

QByteArray u16Bytes(quint16 value)
{
    QByteArray b(2, '\0');
    qToLittleEndian(value, b.data());
    return b;
}

ControlFrame frameOf(const char *tag, quint16 command, quint16 id, const QByteArray &data)
{
    ControlFrame frame;
    // Requests tagged kOnTag carry the control frame version, those of the RAW channel none. The
    // tags are compared as text, so the pointer passed in does not matter.
    const bool withVersion = qstrcmp(tag, kOnTag) == 0;
    fillControlFrame(&frame, tag, command, id, withVersion ? kControlFrameVersion : nullptr, data);
    return frame;
}

// One exchange; false after "Command ID:" + id and the time-out or sum line (nothing when
// stopped). `seconds` is the nominal wait the line names.
bool exchange(CaptureRun &run, const ControlFrame &request, int waitMs, int seconds, ControlFrame *reply)
{
    const ExchangeResult result = exchangeControlFrame(run.channel, request, waitMs, reply, run.stop);
    if (result == ExchangeResult::Ok)
        return true;
    // Tested before any line is written, so a job stopped by the user does not also report a
    // time-out.
    if (result == ExchangeResult::Stopped)
        return false;
    run.line(QStringLiteral("Command ID:%1").arg(request.id));
    run.line(result == ExchangeResult::NoReply ? QStringLiteral("Waiting for a response timeout!! > %1s").arg(seconds)
                                               : QStringLiteral("Check sum failed!"));
    return false;
}

// Unlike exchange it waits for no reply. It serves the start requests, after which the next bytes
// on the channel belong to the data stream and are left for a receiver to read.
bool send(CaptureRun &run, const ControlFrame &request)
{
    return sendControlFrame(run.channel, request, run.stop);
}

bool checkDevice(CaptureRun &run, const char *tag, quint16 id, quint8 process, int waitMs, int seconds)
{
    ControlFrame reply;
    if (!exchange(run, frameOf(tag, kCaptureCommand, id, bytes({process, 0x80})), waitMs, seconds, &reply))
        return false;
    // The board echoes the process number in data[0]; another value means the reply belongs to a
    // different step. The result rests on this echo, while data[1] only decides whether the ready
    // line is shown.
    if (reply.data[0] != process) {
        run.line(QStringLiteral("ProcessID is not CHECK_DEVICE!"));
        return false;
    }
    if (reply.data[1] == 0x81)
        run.line(QStringLiteral("The device is ready."));
    return true;
}

// Takes a qint64 so that int and quint16 sizes both arrive unchanged. 1 and 16384 pass, 0 and
// 16385 do not.
bool inSizeRange(qint64 value)
{
    return value >= 1 && value <= kCaptureSizeLimit;
}

bool validBits(quint32 bits)
{
    return bits == 8 || bits == 10 || bits == 12 || bits == 14 || bits == 16;
}

// The SET_PARAM of the online and YUV channels.
bool setFrameCount(CaptureRun &run, quint16 id, quint8 process, const FrameCountParams &frames)
{
    ControlFrame reply;
    // The process number goes first, so the record's bytes 9 and 10 travel as data[10] and
    // data[11].
    QByteArray data = bytes({process});
    data += frames.encode();
    if (!exchange(run, frameOf(kOnTag, kCaptureCommand, id, data), run.times.replyMs, 3, &reply))
        return false;
    if (reply.data[0] != process) {
        run.line(kNotSetParam);
        return false;
    }
    // These channels accept with 1, whereas the RAW channel's SET_PARAM accepts with 0x81; the two
    // checks are not interchangeable.
    if (reply.data[1] != 1) {
        run.line(kNotSupported);
        return false;
    }
    run.line(kReadyToCapture);
    return true;
}

// Shared by the dump steps that expect a reply. Their replies echo no process number in the data,
// so each caller compares reply.id with its own step instead.
bool dumpExchange(CaptureRun &run, quint16 id, const QByteArray &data, ControlFrame *reply)
{
    return exchange(run, frameOf(kOnTag, kDumpCommand, id, data), run.times.replyMs, 3, reply);
}

bool sendSetParam(CaptureRun &run, const RawCaptureParams &params)
{
    ControlFrame reply;
    QByteArray data = bytes({0x02});
    data += params.encode();
    if (!exchange(run, frameOf(kRawTag, kCaptureCommand, kRawId, data), run.times.replyMs, 3, &reply))
        return false;
    if (reply.data[0] != 2) {
        run.line(kNotSetParam);
        return false;
    }
    // 0x81 is the accepting answer on this channel; any other value is taken as a refused
    // parameter set.
    if (reply.data[1] != 0x81) {
        run.line(kNotSupported);
        return false;
    }
    run.line(kReadyToCapture);
    return true;
}

} // namespace

// Unpacked samples take one byte at 8 bits and two at any other depth: 1920 x 1080 at 10 bits is
// 4147200 bytes with one exposure and 8294400 with two. Packed data count whole padded lines. The
// trailer of an online transfer is not included.
qint64 rawStreamBytes(int width, int height, int bits, quint16 formatCode)
{
    const qint64 exposures = formatExposureCount(formatCode);
    if (formatCode & kFormatPackedLines)
        return containerLineStride(width, bits) * height * exposures;
    return qint64(width) * height * (bits == 8 ? 1 : 2) * exposures;
}

// Must pass before a transfer starts, because the count it yields is what the receiver will wait
// for. *bytes is written only on success. The size and depth tests come first so that the byte
// count is worked out from values in range.
bool checkRawStream(CaptureRun &run, int width, int height, quint32 bits, quint16 formatCode, qint64 *bytes)
{
    if (!inSizeRange(width) || !inSizeRange(height) || !validBits(bits)) {
        run.line(kOutOfRange);
        return false;
    }
    const bool packed = formatCode & kFormatPackedLines;
    if (packed && bits == 14) {
        run.line(QStringLiteral("Packed 14-bit raw data is not supported!"));
        return false;
    }
    // The line codec takes whole groups of samples (4 at 10 bits, 2 at 12).
    if (packed && ((bits == 10 && width % 4) || (bits == 12 && width % 2))) {
        // A width of 1922 leaves 2 over a multiple of 4, so it is refused at 10 bits but accepted
        // at 12.
        run.line(kOutOfRange);
        return false;
    }
    const qint64 count = rawStreamBytes(width, height, int(bits), formatCode);
    // A count equal to the cap passes. With the default cap, 16384 x 16384 samples of two bytes
    // make 536870912 bytes, exactly the limit; a second exposure would exceed it.
    if (count > run.limits.transferCap) {
        run.line(kOutOfRange);
        return false;
    }
    *bytes = count;
    return true;
}

bool rawCheckDevice(CaptureRun &run)
{
    return checkDevice(run, kRawTag, kRawId, 0x00, run.times.replyMs, 3);
}

// Here the tool names the frame size and the board answers with timing, depth and format, so
// state.rawWidth and state.rawHeight must be set beforehand. Depth and format code enter the state
// before the later checks, so they may have changed even when the result is false; the BITS_VAL
// field changes only on success.
bool rawRequestSensorParams(CaptureRun &run, qint64 *byteCount, SensorParams *sensorParams)
{
    CaptureJobState &state = run.state;
    // Checked before the casts to quint16 below, which would otherwise turn a width of 65537 into
    // 1.
    if (!inSizeRange(state.rawWidth) || !inSizeRange(state.rawHeight)) {
        run.line(kOutOfRange);
        return false;
    }
    QByteArray data = bytes({0x01});
    data += u16Bytes(quint16(state.rawWidth));
    data += u16Bytes(quint16(state.rawHeight));
    ControlFrame reply;
    if (!exchange(run, frameOf(kRawTag, kCaptureCommand, kRawId, data), run.times.replyMs, 3, &reply))
        return false;
    if (reply.data[0] != 1) {
        run.line(kNotSensorParam);
        return false;
    }
    if (reply.data[1] != 1) {
        run.line(QStringLiteral("Get sensor param failed!"));
        return false;
    }
    // Decoding starts after the echoed process number, so data[1], tested just above, is also the
    // record's status byte.
    const SensorParams params = SensorParams::decode(reply.data + 1);
    if (params.frameRate < 1 || params.lineLength < 1 || params.frameLength < 1 || !validBits(params.bits)) {
        run.line(kOutOfRange);
        return false;
    }
    run.line(QStringLiteral("Get sensor param success."));
    *sensorParams = params;
    state.rawBits = int(params.bits & 0xFF);
    state.rawFormatCode = params.formatCode;
    // A format with two or three exposures cannot be combined with multi-frame capture, so the job
    // ends here, before any capture parameter is sent.
    if ((params.formatCode & kFormatExposureMask) && run.settings.MULTI_FRAME_ON_OFF) {
        run.line(QStringLiteral("Multi-Frame Capture not supports HDR mode!"));
        return false;
    }
    // The alignment code matters only for packed lines: 0x93 has alignment 3 and passes, 0x85 has
    // 5 and is refused.
    if ((params.formatCode & kFormatPackedLines) && (params.formatCode & kFormatAlignMask) > 4) {
        run.line(QStringLiteral("Raw Format Error: align < 0!  Format Code: %1").arg(params.formatCode));
        return false;
    }
    if (!checkRawStream(run, state.rawWidth, state.rawHeight, params.bits, params.formatCode, byteCount))
        return false;
    run.setField(QStringLiteral("BITS_VAL"), QString::number(state.rawBits));
    return true;
}

// *params holds the record as sent, for use in rawStartCapture. *prefix is written only once the
// board has accepted the record, so a refused exposure yields no file name.
bool rawSetCaptureParams(CaptureRun &run, double gain, double time, SensorParams sensorParams,
                         RawCaptureParams *params, const QString &folder, QString *prefix)
{
    if (!buildRawCaptureParams(gain, time, sensorParams, *params, run.settings, run.state.rawHeight, run.sink)) {
        run.line(QStringLiteral("Unsupported target exp or gain."));
        return false;
    }
    if (!sendSetParam(run, *params))
        return false;
    *prefix = vxispCapturePrefix(folder, run.settings.SENSOR_NAME_LIST, run.settings.LIGHT_NAME_LIST,
                                 run.settings.RES_W_TXT.toInt(), run.settings.RES_H_TXT.toInt(), run.state.rawBits, gain,
                                 time, conversionGainName(params->dcgMode), lightModeName(run.state.lightMode));
    return true;
}

// Variant of rawSetCaptureParams for a single trial frame; it makes no prefix, so the caller has
// to supply one when it starts the capture.
bool rawSetTryCaptureParams(CaptureRun &run, double gain, double time, SensorParams sensorParams,
                            RawCaptureParams *params)
{
    if (!buildRawCaptureParams(gain, time, sensorParams, *params, run.settings, run.state.rawHeight, run.sink)) {
        run.line(QStringLiteral("Unsupported target exp or gain."));
        return false;
    }
    // Set after the build, so that one frame is requested whatever buildRawCaptureParams put into
    // these two fields.
    params->frameCount = 1;
    params->multiFrame = 0;
    return sendSetParam(run, *params);
}

// Sends the start request and receives one transfer. The sum it returns is the one rawCheckDataSum
// later sends to the board, so the two belong together in that order.
bool rawStartCapture(CaptureRun &run, double gain, double time, const RawCaptureParams &params,
                     SensorParams sensorParams, qint64 byteCount, const QString &prefix, int multiple, quint16 *sum)
{
    if (!send(run, frameOf(kRawTag, kCaptureCommand, kRawId, bytes({0x03, 0x80}))))
        return false;
    if (!receiveRawData(run, byteCount, prefix, gain, time, params, sensorParams, multiple, sum)) {
        // A stopped transfer also comes back as false; the test keeps it from being reported as a
        // failure.
        if (!run.stopped())
            run.line(QStringLiteral("Receive raw data failed!"));
        return false;
    }
    return true;
}

// Sends the sum of the received bytes, low byte first, and leaves the verdict to the board: 1 in
// data[1] means the sums agree. By then the transfer has been received, so a false result does not
// remove its file.
bool rawCheckDataSum(CaptureRun &run, quint16 sum)
{
    ControlFrame reply;
    QByteArray data = bytes({0x04});
    data += u16Bytes(sum);
    if (!exchange(run, frameOf(kRawTag, kCaptureCommand, kRawId, data), run.times.longReplyMs, 6, &reply))
        return false;
    if (reply.data[0] != 4) {
        run.line(QStringLiteral("ProcessID is not CHECK_DEVICE!"));
        return false;
    }
    if (reply.data[1] != 1) {
        run.line(QStringLiteral("Raw data check sum failed!"));
        return false;
    }
    run.line(QStringLiteral("Raw data check sum success!"));
    return true;
}

// The online steps are numbered 0x10 to 0x13, where the YUV steps use 0x00 to 0x03, so a process
// number has to be read together with its channel id.
bool onlineCheckDevice(CaptureRun &run)
{
    return checkDevice(run, kOnTag, kOnlineId, 0x10, run.times.longReplyMs, 6);
}

// The board dictates the frame size here, the reverse of rawRequestSensorParams, and the reported
// size replaces the one in the state. Only zero sizes are refused; the upper limit and the bit
// depth are tested by checkRawStream. *params is filled even when the size is refused.
bool onlineRequestSensorParams(CaptureRun &run, OnlineSensorParams *params)
{
    ControlFrame reply;
    if (!exchange(run, frameOf(kOnTag, kCaptureCommand, kOnlineId, bytes({0x11, 0x80})), run.times.replyMs, 3, &reply))
        return false;
    if (reply.data[0] != 0x11) {
        run.line(kNotSensorParam);
        return false;
    }
    *params = OnlineSensorParams::decode(reply.data + 1);
    if (params->width == 0 || params->height == 0) {
        run.line(QStringLiteral("Get raw param failed!"));
        run.line(QStringLiteral("ResW = %1ResH = %2").arg(params->width).arg(params->height));
        return false;
    }
    run.line(QStringLiteral("Get raw param success."));
    run.state.rawWidth = params->width;
    run.state.rawHeight = params->height;
    run.setField(QStringLiteral("YUV_RES_W_VAL"), QString::number(params->width));
    run.setField(QStringLiteral("YUV_RES_H_VAL"), QString::number(params->height));
    QString format;
    // The whole code is compared, not its separate bits: 0x93 means packed lines, two exposures
    // and alignment 3, and 0xA3 the same with three exposures. Another code changes only the text
    // shown, and the step still succeeds.
    switch (params->formatCode) {
    case 0x00:
        format = QStringLiteral("RAW %1").arg(params->bits);
        break;
    case 0x93:
        format = QStringLiteral("HDR2 RAW %1").arg(params->bits);
        break;
    case 0xA3:
        format = QStringLiteral("HDR3 RAW %1").arg(params->bits);
        break;
    default:
        format = QStringLiteral("Unknow type!");
        break;
    }
    run.setField(QStringLiteral("YUV_FORMAT"), format);
    return true;
}

bool onlineSetCaptureParams(CaptureRun &run, const FrameCountParams &frames, const OnlineSensorParams &params,
                            const QString &folder, QString *prefix)
{
    if (!setFrameCount(run, kOnlineId, 0x12, frames))
        return false;
    const CaptureSettings &s = run.settings;
    if (s.ONLINE_MULTI_FRAME_ON_OFF) {
        const QString light = s.ONLINE_MULTI_FRAME_LIGHT_NAME.isEmpty() ? QStringLiteral("Unknown")
                                                                         : s.ONLINE_MULTI_FRAME_LIGHT_NAME;
        double gain = s.ONLINE_MULTI_FRAME_GAIN;
        // The receiver applies the ISP gain to linear samples, so the name carries the product: a
        // gain of 2 with an ISP gain of 4 is named as 8.
        if (run.state.onlineUseIspGain)
            gain *= run.state.onlineIspGain;
        // If both boxes are checked, LCG wins over HCG, and below low light wins over high light.
        const QString conversion = s.ONLINE_MULTI_FRAME_LCG   ? QStringLiteral("lcg")
                                   : s.ONLINE_MULTI_FRAME_HCG ? QStringLiteral("hcg")
                                                              : QStringLiteral("normal");
        const QString lightMode = s.ONLINE_MULTI_FRAME_LOW_LIGHT    ? QStringLiteral("lowL")
                                  : s.ONLINE_MULTI_FRAME_HIGH_LIGHT ? QStringLiteral("highL")
                                                                    : QStringLiteral("normL");
        *prefix = vxispCapturePrefix(folder, s.SENSOR_NAME_YUV, light, params.width, params.height, int(params.bits),
                                     gain, s.ONLINE_MULTI_FRAME_EXP_TIME, conversion, lightMode);
    } else {
        *prefix = frameCapturePrefix(folder, s.SENSOR_NAME_YUV, params.width, params.height);
    }
    return true;
}

// One start request covers all frameCount frames, which then arrive one after another. Each is
// received and saved by itself, so frames before a failed one keep their files and their entries
// in capturedRawNames.
bool onlineStartCapture(CaptureRun &run, const OnlineSensorParams &params, int frameCount, qint64 byteCount,
                        const QString &prefix, quint16 *sum)
{
    if (!send(run, frameOf(kOnTag, kCaptureCommand, kOnlineId, bytes({0x13, 0x80}))))
        return false;
    // The online SET_PARAM carries nothing but a frame count, so the record given to the receiver
    // holds fixed gain, time and mode values; only the bit depth comes from the board.
    RawCaptureParams capture;
    capture.gainReg = 16;
    capture.timeReg = 16;
    capture.dcgMode = 0;
    capture.bits = quint8(params.bits);
    for (int frame = 0; frame < frameCount; ++frame) {
        if (!receiveRawData(run, byteCount, prefix, 1.0, 0.01, capture, SensorParams(), 0, sum)) {
            if (!run.stopped())
                run.line(QStringLiteral("Receive online raw data failed!"));
            return false;
        }
    }
    return true;
}

bool yuvCheckDevice(CaptureRun &run)
{
    return checkDevice(run, kOnTag, kYuvId, 0x00, run.times.longReplyMs, 6);
}

// Stores the board's frame size and bytes per pixel, from which a frame's byte count follows: 1920
// x 1080 in NV12 is 1920 * 1080 * 1.5 = 3110400. An unknown format still succeeds but leaves 0
// bytes per pixel, so a caller must test for that before it relies on the product.
bool yuvRequestParams(CaptureRun &run, YuvParams *params)
{
    ControlFrame reply;
    if (!exchange(run, frameOf(kOnTag, kCaptureCommand, kYuvId, bytes({0x01, 0x80})), run.times.replyMs, 3, &reply))
        return false;
    if (reply.data[0] != 1) {
        run.line(kNotSensorParam);
        return false;
    }
    *params = YuvParams::decode(reply.data + 1);
    if (params->width == 0 || params->height == 0) {
        run.line(QStringLiteral("Get yuv param failed!"));
        run.line(QStringLiteral("ResW = %1ResH = %2").arg(params->width).arg(params->height));
        // Cleared so that a value from an earlier request cannot be used for a frame whose size is
        // unknown.
        run.state.yuvBytesPerPixel = 0;
        return false;
    }
    if (!inSizeRange(params->width) || !inSizeRange(params->height)) {
        run.line(kOutOfRange);
        return false;
    }
    run.line(QStringLiteral("Get yuv param success."));
    run.state.yuvWidth = params->width;
    run.state.yuvHeight = params->height;
    run.setField(QStringLiteral("YUV_RES_W_VAL"), QString::number(params->width));
    run.setField(QStringLiteral("YUV_RES_H_VAL"), QString::number(params->height));
    run.setField(QStringLiteral("YUV_FORMAT"), QString::fromLatin1(params->formatName()));
    run.state.yuvBytesPerPixel = params->bytesPerPixel();
    return true;
}

bool yuvSetCaptureParams(CaptureRun &run, const FrameCountParams &frames, const YuvParams &params,
                         const QString &folder, QString *prefix)
{
    if (!setFrameCount(run, kYuvId, 0x02, frames))
        return false;
    *prefix = frameCapturePrefix(folder, run.settings.SENSOR_NAME_YUV, params.width, params.height);
    return true;
}

// Each call sends its own start request and receives one frame, unlike the online start, which
// loops over the frames itself. The receiver sets the sum to 0, so it says nothing about the data.
bool yuvStartCapture(CaptureRun &run, qint64 byteCount, const QString &prefix, quint16 *sum)
{
    if (!send(run, frameOf(kOnTag, kCaptureCommand, kYuvId, bytes({0x03, 0x80}))))
        return false;
    if (!receiveYuvData(run, byteCount, prefix, sum)) {
        if (!run.stopped())
            run.line(QStringLiteral("Receive yuv data failed!"));
        return false;
    }
    return true;
}

bool dumpRequestFrameNum(CaptureRun &run, quint8 frames)
{
    ControlFrame reply;
    if (!dumpExchange(run, 0, bytes({frames}), &reply))
        return false;
    if (reply.id != 0) {
        run.line(QStringLiteral("Command ID is not ENUM_ID_DUMP_RAW_REQ_FRAME_NUM!"));
        return false;
    }
    // 0x81 is the ready answer; any other value ends the step before a dump is waited for.
    if (reply.data[0] != 0x81) {
        run.line(QStringLiteral("Device is not ready to dump raw!"));
        return false;
    }
    run.line(QStringLiteral("Device is ready to dump raw: %1 frames").arg(frames));
    return true;
}

// True means only that the board answered. Whether the dump has ended is in *status, which the
// caller must read and may have to ask for again.
bool dumpWaitFinish(CaptureRun &run, quint8 *status)
{
    ControlFrame reply;
    if (!dumpExchange(run, 1, bytes({0x80}), &reply))
        return false;
    if (reply.id != 1) {
        run.line(kNotWaitFinish);
        return false;
    }
    *status = reply.data[0];
    return true;
}

// True also covers the replies "no file left" and "board error", so the caller must look at
// record->kind before it uses the name.
bool dumpRequestFileName(CaptureRun &run, DumpFileRecord *record)
{
    ControlFrame reply;
    if (!dumpExchange(run, 2, bytes({0x80}), &reply))
        return false;
    if (reply.id != 2) {
        run.line(kNotWaitFinish);
        return false;
    }
    *record = DumpFileRecord::decode(reply);
    return true;
}

// Asks by the name from dumpRequestFileName. The length is handed on as the board gave it and may
// be anything a quint32 holds, so comparing it with the dump cap is up to the caller.
bool dumpRequestFileLength(CaptureRun &run, const QByteArray &name, quint32 *length)
{
    ControlFrame reply;
    if (!dumpExchange(run, 3, name, &reply))
        return false;
    if (reply.id != 3) {
        run.line(kNotWaitFinish);
        return false;
    }
    *length = frameU32(reply, 0);
    return true;
}

// The name becomes part of the path as it stands, so it should have passed isSafeDumpName first.
// The folder is made before the request goes out, so it exists by the time the receiver saves the
// file.
bool dumpReceiveFile(CaptureRun &run, const QByteArray &name, quint32 length, quint16 *sum, const QString &folder)
{
    QDir().mkpath(folder);
    if (!send(run, frameOf(kOnTag, kDumpCommand, 4, name)))
        return false;
    return receiveDumpFile(run, length, folder + QLatin1Char('/') + QString::fromLatin1(name), sum);
}

// Closes the transfer of one file: the sum from dumpReceiveFile goes back to the board, whose
// answer of 1 confirms it.
bool dumpCheckFileSum(CaptureRun &run, quint16 sum)
{
    ControlFrame reply;
    if (!dumpExchange(run, 5, u16Bytes(sum), &reply))
        return false;
    if (reply.id != 5) {
        run.line(QStringLiteral("ProcessID is not ENUM_ID_DUMP_RAW_CHECKSUM!"));
        return false;
    }
    if (reply.data[0] != 1) {
        run.line(QStringLiteral("Dump Raw data check sum failed!"));
        return false;
    }
    return true;
}

// Accepts a name only if it can stand as a single path component. Separators, a colon and two dots
// in a row are refused wherever they occur, so "a..b" fails too, as does an empty name.
bool isSafeDumpName(const QByteArray &name)
{
    if (name.isEmpty() || name.contains('/') || name.contains('\\') || name.contains("..") || name.contains(':'))
        return false;
    for (char c : name) {
        // Plain char may be signed, and 0xE9 would then be -23 and fall below 0x20; as quint8 it
        // stays 233, so only real control characters and DEL are refused.
        const auto b = quint8(c);
        if (b < 0x20 || b == 0x7F)
            return false;
    }
    return true;
}
