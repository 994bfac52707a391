// The fake board's capture channels: the device status, the RAW channel with a scene that
// answers the exposure of its last SET_PARAM, the online channel with its frame trailers, the
// YUV channel and the RAW dump. Strict about the frames it receives; its frames are encoded here,
// independently of the tools' codec.
#include "fakeboard.h"
#include "fakeboard_connection.h"
#include "fakecontrol_frames.h"

#include "exposureregisters.h"
#include "sensorinfo.h"

#include <cjson/cJSON.h>

#include <QDataStream>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstring>

using fakecontrol::replyFrame;
using fakecontrol::sumOf;
using fakecontrol::u32Le;

// How far the host has got through each channel's exchange, kept between requests. It belongs to
// the board, not to a connection, and is touched only with m_mutex held.
struct FakeBoard::CaptureState {
    FakeCaptureSetup setup;
    int rawWidth = 0; // as the host asked, 0 before
    int rawHeight = 0;
    double exposure = 1; // of the last SET_PARAM (exposureOf)
    bool multiFrame = false;
    // RAW transfers since the last SET_PARAM. Together with multiFrame it picks out the one
    // transfer that is encoded as a multiple one.
    int startsSinceSet = 0;
    bool streamed = false;
    quint16 lastSum = 0;
    int onlineFrames = 0;
    quint32 nextTrailerId = 0;
    int yuvFrames = 0;
    int dumpPolls = 0;
    int dumpNext = 0;
    quint16 dumpSum = 0;
    bool dumpStreamed = false;
    // The last RAW transfer encoded and what it was made from, so a repeated capture costs a copy.
    QByteArray lastFrame;
    // Serialised inputs of lastFrame; an equal key means the cached bytes can be sent again.
    QByteArray lastFrameKey;
};

namespace {

// Bits 4 and 5 of the format give the number of exposures: 0x90 & 0x30 is 0x10, so two. Both 0x20
// and 0x30 mean three. Bit 7 is a separate flag, read in encodeFrames.
int exposuresOf(quint16 format)
{
    switch (format & 0x30) {
    case 0x00:
        return 1;
    case 0x10:
        return 2;
    default:
        return 3;
    }
}

// The exposure time at which a sensor of the model shows the scene's levels.
constexpr double kReferenceTime = 0.01;

// The exposure of a SET_PARAM record (the bytes after the process id). With a sensor in the
// model ("/sensor_calib") the registers are decoded by the sensor model the capture tool encodes
// them with: gain x time / 10 ms, the frame as long as the record's vertical blank says. Without
// one, the product of the register values.
double exposureOf(const cJSON *model, const FakeCaptureSetup &s, int rawHeight, const char *record)
{
    // Record layout used here: gain at 0, time at 4, conversion gain at 8, vertical blank at 13,
    // all little-endian. Nothing is checked for length, so the caller must pass at least 17 bytes;
    // answerCapture insists on 21.
    const qint32 gainReg = qFromLittleEndian<qint32>(record);
    const qint32 timeReg = qFromLittleEndian<qint32>(record + 4);
    const cJSON *calib = model ? cJSON_GetObjectItemCaseSensitive(model, "sensor_calib") : nullptr;
    // cJSON_IsObject is false for a null pointer, so this covers a missing model as well as a
    // model without a sensor.
    if (!cJSON_IsObject(calib))
        return double(gainReg) * double(timeReg);
    const SensorInfo sensor = sensorInfoFromJson(calib);
    const bool highConversionGain = record[8] == 1;
    const quint32 vblank = qFromLittleEndian<quint32>(record + 13);
    // The frame length is the vertical blank plus the height the host asked for, added in 64 bits
    // so that a large blank cannot wrap. The height is 0 until the host has sent its sensor
    // parameter request.
    const double lines = linesOfTimeRegister(sensor, quint64(vblank) + quint64(qMax(rawHeight, 0)), timeReg);
    // The sensor's own pixel clock: one frame of its reported timing per frame period.
    const double pixelRate = double(s.frameRate) * double(s.lineLength) * double(s.frameLength);
    // The line length cancels out: at 30 frames per second and 1000 lines per frame, 300 lines
    // take 300 / 30000 s = 10 ms, which at gain 1 is an exposure of 1. A zero in the timing gives
    // time 0, and so a black frame, instead of a division by zero.
    const double time = pixelRate > 0 ? lines * double(s.lineLength) / pixelRate : 0;
    double gain = gainOfRegister(sensor, gainReg);
    if (highConversionGain)
        gain *= double(sensor.linearDcgRatio);
    return qMax(0.0, gain * time / kReferenceTime);
}

// One sample of the scene, clamped to what the bit depth can hold. With patches the left half is
// dark and the right half bright; otherwise the level follows the parity of row and column. The
// exposure with index frame is frame + 1 times as bright: level 200 at scale 1 and exposure 1
// gives 200, then 400, then 600. At 10 bits a value of 1200 becomes 1023.
quint16 sceneSample(const FakeCaptureSetup &s, double exposure, int width, int y, int x, int frame, int bits)
{
    const double level = s.patches ? (x < width / 2 ? s.dark : s.bright) : s.levels[(y & 1) * 2 + (x & 1)];
    const double value = std::round(level * s.sceneScale * exposure * (frame + 1));
    const double largest = double((1 << bits) - 1);
    return quint16(value < 0 ? 0 : (value > largest ? largest : value));
}

// One transfer of the scene: the exposures' lines one after another, as the format lays them out.
QByteArray encodeFrames(const FakeCaptureSetup &s, double exposure, int width, int height, int bits, quint16 format,
                        quint8 align, bool multiple)
{
    // Exposures are stacked vertically: line / height is the exposure and line % height the row
    // within it, so each exposure starts the scene again at row 0.
    const int lines = height * exposuresOf(format);
    QByteArray out;
    if (format & 0x80) {
        // A little-endian bit stream per line, padded to a multiple of 256 bytes.
        const int stride = (width * bits + 2047) / 2048 * 256;
        // At width 1920 and 10 bits a line has 19200 bits or 2400 bytes, and is padded to 2560.
        // The buffer must start as zeros, since the loop below only sets bits and never clears
        // them or touches the padding.
        out = QByteArray(stride * lines, '\0');
        auto *bytes = reinterpret_cast<quint8 *>(out.data());
        for (int line = 0; line < lines; ++line) {
            // Every line begins at its own stride, not where the last one's bits ended. The offset
            // is 64-bit because counting in bits overflows an int eight times sooner than counting
            // in bytes.
            qint64 bit = qint64(line) * stride * 8;
            for (int x = 0; x < width; ++x) {
                // The lowest bit goes first: a 10-bit 0x201 at the start of a line gives the bytes
                // 0x01 and 0x02, and the next sample starts at bit 2 of that second byte.
                const quint32 v = sceneSample(s, exposure, width, line % height, x, line / height, bits);
                for (int b = 0; b < bits; ++b, ++bit)
                    if (v >> b & 1)
                        bytes[bit / 8] = quint8(bytes[bit / 8] | (1 << (bit % 8)));
            }
        }
        return out;
    }
    // Unpacked samples take one byte at 8 bits and a 16-bit word at any other depth. The alignment
    // and the byte order apply to the words only.
    const int bytesPerSample = bits == 8 ? 1 : 2;
    out = QByteArray(width * lines * bytesPerSample, '\0');
    for (int line = 0; line < lines; ++line) {
        for (int x = 0; x < width; ++x) {
            quint16 v = sceneSample(s, exposure, width, line % height, x, line / height, bits);
            char *at = out.data() + (qint64(line) * width + x) * bytesPerSample;
            if (bytesPerSample == 1) {
                *at = char(v);
                continue;
            }
            // Moves the sample to the top of the word: 200 at 10 bits is shifted by 6 to 0x3200,
            // sent as 32 00 in a single transfer and as 00 32 in a multiple one.
            if (align == 1)
                v = quint16(v << (16 - bits));
            // Top-aligned words of a single transfer come high byte first.
            if (align == 1 && !multiple)
                qToBigEndian(v, at);
            else
                qToLittleEndian(v, at);
        }
    }
    return out;
}

void putF32(QByteArray &bytes, int at, float value)
{
    // memcpy because the offsets are not multiples of four; the trailer's first float is at byte
    // 6.
    std::memcpy(bytes.data() + at, &value, 4);
}

// An exposure is stored in two places: time and gain as floats at timeAt, their registers as
// 32-bit words at regAt, eight bytes each.
void putExposure(QByteArray &t, int timeAt, int regAt, float time, float gain, quint32 timeReg, quint32 gainReg)
{
    putF32(t, timeAt, time);
    putF32(t, timeAt + 4, gain);
    qToLittleEndian(timeReg, t.data() + regAt);
    qToLittleEndian(gainReg, t.data() + regAt + 4);
}

// The 454 bytes after an online frame: linear 20 ms at gain 2 (600, 32), short 5 ms at 1
// (150, 16), middle 10 ms at 1.5 (300, 24), long 20 ms at 2 (600, 32).
QByteArray trailer(quint16 marker, quint32 id)
{
    // The marker takes bytes 0 and 1 and the id bytes 2 to 5. The four exposures follow 48 bytes
    // apart from byte 6, each with its registers 32 bytes after its floats. Whatever is not
    // written stays zero.
    QByteArray t(454, '\0');
    qToLittleEndian(marker, t.data());
    qToLittleEndian(id, t.data() + 2);
    putExposure(t, 6, 38, 0.02f, 2.0f, 600, 32);
    putExposure(t, 54, 86, 0.005f, 1.0f, 150, 16);
    putExposure(t, 102, 134, 0.01f, 1.5f, 300, 24);
    putExposure(t, 150, 182, 0.02f, 2.0f, 600, 32);
    return t;
}

// A YUV frame of 1.5 bytes a pixel for format 0, two for formats 1 and 2, and empty for any other.
// The first width x height bytes are a ramp from 16 to 215 that then starts over, the rest stay at
// 128. A 4 x 2 frame of format 0 has 12 bytes: 8 of ramp and 4 of 128.
QByteArray yuvFrame(const FakeCaptureSetup &s)
{
    const qint64 pixels = qint64(s.yuvWidth) * s.yuvHeight;
    const qint64 size = s.yuvFormat == 0 ? pixels * 3 / 2 : (s.yuvFormat == 1 || s.yuvFormat == 2 ? pixels * 2 : 0);
    QByteArray frame(int(size), char(128));
    // The smaller of the two bounds keeps the loop from writing into the empty frame of an unknown
    // format.
    for (qint64 i = 0; i < qMin(pixels, size); ++i)
        frame[int(i)] = char(16 + i % 200);
    return frame;
}

// Takes ints so that values such as 0x80 can be written without a cast. Zeros are kept as bytes
// and do not end the list.
QByteArray byteList(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b += char(v);
    return b;
}

} // namespace

FakeCaptureSetup FakeCaptureSetup::demo()
{
    FakeCaptureSetup setup;
    // Row by row for each 2 x 2 block: 200 and 300 on even rows, 300 and 150 on odd ones.
    const double levels[4] = {200, 300, 300, 150};
    std::copy(std::begin(levels), std::end(levels), setup.levels);
    return setup;
}

// Replaces the scene but keeps the progress of a running exchange: the requested size, the
// exposure and the counters stay. Only the trailer ids start again. The cached RAW frame may stay
// too, because its key holds the setup values it was made from.
void FakeBoard::setCaptureSetup(const FakeCaptureSetup &setup)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_capture)
        m_capture = std::make_shared<CaptureState>();
    m_capture->setup = setup;
    m_capture->nextTrailerId = setup.trailerId;
}

FakeCaptureSetup FakeBoard::captureSetup() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Returns a copy, so changing it has no effect on the board until it is passed to
    // setCaptureSetup.
    return m_capture ? m_capture->setup : FakeCaptureSetup();
}

// Hands a whole stream to the connection and starts sending. It locks m_mutex itself, which is not
// recursive, so the caller must have released it.
void FakeBoard::streamCapture(const ConnectionPtr &connection, const QByteArray &bytes)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Each stream uses up at most one queued fault, and one left from an earlier stream on
        // this connection is dropped first.
        connection->pendingStreamFaults.clear();
        if (!m_streamFaults.isEmpty())
            connection->pendingStreamFaults << m_streamFaults.takeFirst();
    }
    connection->pendingStream = bytes;
    controlLine("stream out bytes=" + QByteArray::number(bytes.size()));
    sendStream(connection);
}

// Answers a frame of the capture channels, or returns false, with nothing changed, for one that
// belongs elsewhere. Under the lock it only works out an error, a stream or a reply; the sending
// comes at the end, after the unlock.
bool FakeBoard::answerCapture(const ConnectionPtr &connection, const FakeControlFrame &frame)
{
    const bool status = frame.tag == "IGNORE" && frame.command == 2 && frame.id == 1;
    const bool raw = frame.tag == "ISP_OFF" && frame.command == 2 && frame.id == 2;
    const bool online = frame.tag == "ISP_ON" && frame.command == 2 && frame.id == 7;
    const bool yuv = frame.tag == "ISP_ON" && frame.command == 2 && frame.id == 6;
    // The dump channel is matched on any id, because there the id is the step; an unknown one is
    // reported by the switch below.
    const bool dump = frame.tag == "ISP_ON" && frame.command == 3;
    if (!status && !raw && !online && !yuv && !dump)
        return false;

    // A unique_lock, since it has to be released by hand before streamCapture takes the same
    // mutex.
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_capture) {
        m_capture = std::make_shared<CaptureState>();
        m_capture->nextTrailerId = m_capture->setup.trailerId;
    }
    CaptureState &c = *m_capture;
    // The setup is a copy but c is a reference, so progress must be written through c to last
    // until the next request.
    const FakeCaptureSetup s = c.setup;
    const QByteArray &data = frame.data;
    // An empty frame gets -1, which matches no case and ends as an unknown process on the channels
    // that switch on it.
    const int process = data.isEmpty() ? -1 : quint8(data[0]);
    QByteArray answer;  // a reply frame, sent after the lock is released
    QByteArray stream;  // or a stream
    bool sendsStream = false;
    QString error;
    // Compares the whole payload byte for byte. A mismatch fills in error, which outranks any
    // answer at the end, so callers only need to stop.
    auto expectData = [&](const QByteArray &expected) {
        if (data != expected)
            error = QStringLiteral("%1 frame: process %2 with data %3").arg(QString::fromLatin1(frame.tag)).arg(process).arg(QString::fromLatin1(data.toHex()));
        return data == expected;
    };
    const QByteArray on = "ISP_ON", v2 = "V2";

    if (status) {
        // The status request is 0x80 followed by 47 zeros. Here, as in the other handshakes, 0x80
        // asks and 0x81 confirms.
        QByteArray expected(48, '\0');
        expected[0] = char(0x80);
        if (expectData(expected))
            answer = replyFrame("IGNORE", 2, 1, QByteArray(), byteList({0x81}));
    } else if (raw) {
        switch (process) {
        case 0x00:
            if (expectData(byteList({0, 0x80})))
                answer = replyFrame("ISP_OFF", 2, 2, QByteArray(), byteList({0, 0x81}));
            break;
        case 0x01: {
            // The process id, then width and height as 16-bit little-endian values.
            if (data.size() != 5) {
                error = QStringLiteral("ISP_OFF frame: sensor parameter request of %1 bytes").arg(data.size());
                break;
            }
            // Kept for the later steps: the capture needs both sizes, and exposureOf uses the
            // height for the frame length, so this request should come before SET_PARAM.
            c.rawWidth = qFromLittleEndian<quint16>(data.constData() + 1);
            c.rawHeight = qFromLittleEndian<quint16>(data.constData() + 3);
            // A leading 1, then frame rate at 1, line length at 5, frame length at 9, bits at 13,
            // alignment at 17 and format at 18. The process id goes in front, which makes 21
            // bytes.
            QByteArray params(20, '\0');
            params[0] = 1;
            qToLittleEndian(s.frameRate, params.data() + 1);
            qToLittleEndian(s.lineLength, params.data() + 5);
            qToLittleEndian(s.frameLength, params.data() + 9);
            qToLittleEndian(quint32(s.bits), params.data() + 13);
            params[17] = char(s.sampleAlign);
            qToLittleEndian(s.format, params.data() + 18);
            answer = replyFrame("ISP_OFF", 2, 2, QByteArray(), byteList({1}) + params);
            break;
        }
        case 0x02:
            // The process id and a record of 21 bytes. exposureOf reads from fixed offsets and
            // relies on this check.
            if (data.size() != 22) {
                error = QStringLiteral("ISP_OFF frame: capture record of %1 bytes").arg(data.size() - 1);
                break;
            }
            c.exposure = exposureOf(m_model, s, c.rawHeight, data.constData() + 1);
            // Byte 12 of the record, one further on here because of the process id.
            c.multiFrame = data[13] != 0;
            // Starts the count again, so the next capture is the first one of this record.
            c.startsSinceSet = 0;
            answer = replyFrame("ISP_OFF", 2, 2, QByteArray(), byteList({2, 0x81}));
            break;
        case 0x03:
            if (!expectData(byteList({3, 0x80})))
                break;
            if (c.rawWidth < 1 || c.rawHeight < 1) {
                error = QStringLiteral("ISP_OFF frame: capture before the sensor parameters");
                break;
            }
        {
            // Only the second transfer after a SET_PARAM with the flag set is a multiple one. The
            // counter is raised after this test: the first transfer sees 0, the second 1, the
            // third 2.
            const bool multiple = c.multiFrame && c.startsSinceSet == 1;
            // The key must hold everything encodeFrames and sceneSample depend on. A new setup
            // value that changes the picture has to be added here, or the cached frame would be
            // sent in its place.
            QByteArray key;
            QDataStream(&key, QIODevice::WriteOnly)
                << c.exposure << c.rawWidth << c.rawHeight << s.bits << s.format << s.sampleAlign << multiple
                << s.patches << s.levels[0] << s.levels[1] << s.levels[2] << s.levels[3] << s.dark << s.bright
                << s.sceneScale;
            if (key != c.lastFrameKey) {
                c.lastFrame = encodeFrames(s, c.exposure, c.rawWidth, c.rawHeight, s.bits, s.format, s.sampleAlign, multiple);
                c.lastFrameKey = key;
            }
            stream = c.lastFrame;
        }
            ++c.startsSinceSet;
            // Remembered for the data check, in which the host sends back the sum it worked out
            // itself.
            c.lastSum = sumOf(stream);
            c.streamed = true;
            sendsStream = true;
            break;
        case 0x04:
            if (data.size() != 3 || !c.streamed) {
                error = QStringLiteral("ISP_OFF frame: data check without a transfer");
                break;
            }
            // A wrong sum is not a protocol error: it is answered with 0, a right one with 1.
            answer = replyFrame("ISP_OFF", 2, 2, QByteArray(),
                                byteList({4, qFromLittleEndian<quint16>(data.constData() + 1) == c.lastSum ? 1 : 0}));
            break;
        default:
            error = QStringLiteral("ISP_OFF frame: unknown process %1").arg(process);
        }
    } else if (online) {
        switch (process) {
        case 0x10:
            if (expectData(byteList({0x10, 0x80})))
                answer = replyFrame(on, 2, 7, v2, byteList({0x10, 0x81}));
            break;
        case 0x11: {
            if (!expectData(byteList({0x11, 0x80})))
                break;
            // Width at 0, height at 2, bits at 4 and format at 8; the last byte stays zero. The
            // size comes from the setup, not from what the host asked for on the RAW channel.
            QByteArray params(11, '\0');
            qToLittleEndian(quint16(s.width), params.data());
            qToLittleEndian(quint16(s.height), params.data() + 2);
            qToLittleEndian(quint32(s.bits), params.data() + 4);
            qToLittleEndian(s.format, params.data() + 8);
            answer = replyFrame(on, 2, 7, v2, byteList({0x11}) + params);
            break;
        }
        case 0x12:
            // The process id, nine zeros, then the frame count as a 16-bit value at byte 10.
            if (data.size() != 12 || data.mid(1, 9) != QByteArray(9, '\0')) {
                error = QStringLiteral("ISP_ON frame: online frame count record %1").arg(QString::fromLatin1(data.toHex()));
                break;
            }
            c.onlineFrames = qFromLittleEndian<quint16>(data.constData() + 10);
            answer = replyFrame(on, 2, 7, v2, byteList({0x12, 1}));
            break;
        case 0x13:
            if (!expectData(byteList({0x13, 0x80})))
                break;
            // One request streams all the frames asked for, each followed directly by its trailer.
            // The exposure is fixed at 1, so SET_PARAM has no effect here. Ids run on across
            // requests: after three frames from id 0 the next request starts at 3. With no count
            // set the stream is empty.
            for (int f = 0; f < c.onlineFrames; ++f)
                stream += encodeFrames(s, 1, s.width, s.height, s.bits, s.format, s.sampleAlign, false)
                    + trailer(s.trailerMarker, c.nextTrailerId++);
            sendsStream = true;
            break;
        default:
            error = QStringLiteral("ISP_ON frame: unknown online process %1").arg(process);
        }
    } else if (yuv) {
        switch (process) {
        case 0x00:
            if (expectData(byteList({0, 0x80})))
                answer = replyFrame(on, 2, 6, v2, byteList({0, 0x81}));
            break;
        case 0x01: {
            if (!expectData(byteList({1, 0x80})))
                break;
            // Width at 0, height at 2 and the format in the last byte.
            QByteArray params(5, '\0');
            qToLittleEndian(quint16(s.yuvWidth), params.data());
            qToLittleEndian(quint16(s.yuvHeight), params.data() + 2);
            params[4] = char(s.yuvFormat);
            answer = replyFrame(on, 2, 6, v2, byteList({1}) + params);
            break;
        }
        case 0x02:
            if (data.size() != 12 || data.mid(1, 9) != QByteArray(9, '\0')) {
                error = QStringLiteral("ISP_ON frame: YUV frame count record %1").arg(QString::fromLatin1(data.toHex()));
                break;
            }
            c.yuvFrames = qFromLittleEndian<quint16>(data.constData() + 10);
            answer = replyFrame(on, 2, 6, v2, byteList({2, 1}));
            break;
        case 0x03:
            if (!expectData(byteList({3, 0x80})))
                break;
            // One frame per request, unlike the online channel, where one request streams the
            // whole count.
            stream = yuvFrame(s);
            sendsStream = true;
            break;
        default:
            error = QStringLiteral("ISP_ON frame: unknown YUV process %1").arg(process);
        }
    } else {
        // Finds a dump file by its exact name, or gives null. The pointer leads into s, the local
        // copy, so it stays valid until the function returns. The cast gives both returns the same
        // type, as the lambda's deduced return type requires.
        auto fileNamed = [&](const QByteArray &name) {
            for (const auto &file : s.dumpFiles)
                if (file.first == name)
                    return &file;
            return static_cast<const QPair<QByteArray, QByteArray> *>(nullptr);
        };
        // Dump requests carry no process id. The steps are start, poll, next name, file length,
        // file data and check.
        switch (frame.id) {
        case 0:
            if (data.size() != 1) {
                error = QStringLiteral("ISP_ON frame: dump frame count of %1 bytes").arg(data.size());
                break;
            }
            // A new dump begins with the busy polls and the list of names from the start.
            c.dumpPolls = 0;
            c.dumpNext = 0;
            answer = replyFrame(on, 3, 0, v2, byteList({0x81}));
            break;
        case 1:
            // Reports 0x82 while busy and 0x81 when ready: with dumpBusyPolls at 2 the answers are
            // 0x82, 0x82, 0x81. A malformed poll is not counted.
            if (expectData(byteList({0x80})))
                answer = replyFrame(on, 3, 1, v2, byteList({c.dumpPolls++ < s.dumpBusyPolls ? 0x82 : 0x81}));
            break;
        case 2:
            if (!expectData(byteList({0x80})))
                break;
            if (c.dumpNext < s.dumpFiles.size()) {
                // Each request moves on to the next name. Names are cut to 48 bytes; a shorter one
                // ends with a zero, one that fills all 48 has none.
                QByteArray name = s.dumpFiles[c.dumpNext++].first.left(48);
                if (name.size() < 48)
                    name += '\0';
                answer = replyFrame(on, 3, 2, v2, name);
            } else {
                // A lone zero, an empty name, marks the end of the list. The position does not
                // move, so asking again gives the same answer.
                answer = replyFrame(on, 3, 2, v2, byteList({0}));
            }
            break;
        case 3:
            // The payload is compared whole, so a name sent back with the closing zero of the
            // previous step counts as unknown.
            if (const auto *file = fileNamed(data))
                answer = replyFrame(on, 3, 3, v2, u32Le(quint32(file->second.size())));
            else
                error = QStringLiteral("ISP_ON frame: dump file length of an unknown file %1").arg(QString::fromLatin1(data));
            break;
        case 4:
            if (const auto *file = fileNamed(data)) {
                stream = file->second;
                // Kept for the check step, which therefore always refers to the file streamed
                // last.
                c.dumpSum = sumOf(stream);
                c.dumpStreamed = true;
                sendsStream = true;
            } else {
                error = QStringLiteral("ISP_ON frame: dump data of an unknown file %1").arg(QString::fromLatin1(data));
            }
            break;
        case 5:
            // Just the 16-bit sum, and only once a file has been streamed.
            if (data.size() != 2 || !c.dumpStreamed) {
                error = QStringLiteral("ISP_ON frame: dump check without a file");
                break;
            }
            answer = replyFrame(on, 3, 5, v2, byteList({qFromLittleEndian<quint16>(data.constData()) == c.dumpSum ? 1 : 0}));
            break;
        default:
            error = QStringLiteral("ISP_ON frame: unknown dump step %1").arg(frame.id);
        }
    }
    lock.unlock();
    // An error wins over everything else. sendsStream is a flag of its own because a stream may be
    // empty, as with an empty dump file, and must still be sent.
    if (!error.isEmpty())
        protocolError(error);
    else if (sendsStream)
        streamCapture(connection, stream);
    else if (!answer.isEmpty())
        sendControlReply(connection, answer, false);
    // True after a protocol error as well: the frame belonged to these channels and has been dealt
    // with.
    return true;
}
