/*
 * Receives frames and files of announced length over a capture job's channel and saves them. Each
 * receiver checks the length against its cap, reads the whole transfer into one pooled buffer,
 * writes the file, and only then adds its name to the job's state. receiveRawData does the most:
 * it also decodes an online job's trailer, converts samples where the output needs it, and may
 * wrap the frame in a container. It takes size and format from the job state, so these must be set
 * before it runs. The buffer pool is shared between jobs and guarded by a mutex.
 */
#include "capturereceivers.h"

#include "blockstream.h"
#include "capturenames.h"
#include "capturesteps.h"
#include "rawlayout.h"
#include "rawrecords.h"
#include "vxrawstream.h"

#include <QtEndian>

#include <cmath>
#include <cstring>
#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "sample buffers are written as little-endian words");

namespace {

constexpr qint64 kChunkBytes = 1 << 20;
// Room around a received transfer for a one-frame container's blocks: the begin tag, the
// raw-format block and the frame block's header before it; the frame-information block and the
// end tag after it.
constexpr qint64 kContainerHead = 2 + kBlockHeaderSize + kRawFormatBlockSize + kBlockHeaderSize;
constexpr qint64 kContainerTail = kBlockHeaderSize + kFrameInfoBlockSize + 2;
const QString kOutOfRange = QStringLiteral("Sensor parameters out of range!");

// Transfer and sample buffers of finished frames, kept for the next frame of any job (up to
// 64 MiB in all), so that a capture does not fault in fresh pages for every frame; jobs run on
// threads of their own, whose heaps the allocator hands back when a job ends. Thread-safe.
class FrameBufferPool
{
public:
    static constexpr size_t kKeptBytes = size_t(64) << 20;

    // A buffer of at least `size` bytes, not cleared.
    std::unique_ptr<uint8_t[]> take(size_t size, size_t *capacity)
    {
        {
            // Best fit: the smallest kept buffer that is large enough. *capacity gets its real
            // size, which may exceed the request; the caller must hand that same figure to give(),
            // or m_kept would drift from what is held.
            std::lock_guard<std::mutex> lock(m_mutex);
            auto best = m_free.end();
            for (auto it = m_free.begin(); it != m_free.end(); ++it)
                if (it->second >= size && (best == m_free.end() || it->second < best->second))
                    best = it;
            if (best != m_free.end()) {
                std::unique_ptr<uint8_t[]> buffer = std::move(best->first);
                *capacity = best->second;
                m_kept -= best->second;
                m_free.erase(best);
                return buffer;
            }
        }
        *capacity = size;
        return std::unique_ptr<uint8_t[]>(new uint8_t[size]);
    }

    void give(std::unique_ptr<uint8_t[]> buffer, size_t capacity)
    {
        // Null arrives from default-made or moved-from PooledBuffers. A buffer above the limit by
        // itself is freed here, since no eviction could make it fit.
        if (!buffer || capacity > kKeptBytes)
            return;
        std::lock_guard<std::mutex> lock(m_mutex);
        // The smallest go first to make room.
        while (m_kept + capacity > kKeptBytes && !m_free.empty()) {
            // With 20 and 40 MiB kept, giving 10 MiB would make 70, so the 20 MiB buffer is freed
            // and 50 MiB stay.
            auto smallest = std::min_element(m_free.begin(), m_free.end(),
                                             [](const auto &a, const auto &b) { return a.second < b.second; });
            m_kept -= smallest->second;
            m_free.erase(smallest);
        }
        m_kept += capacity;
        m_free.emplace_back(std::move(buffer), capacity);
    }

private:
    std::mutex m_mutex;
    std::vector<std::pair<std::unique_ptr<uint8_t[]>, size_t>> m_free;
    size_t m_kept = 0;
};

FrameBufferPool &framePool()
{
    static FrameBufferPool pool;
    return pool;
}

// A buffer from the pool, handed back when it goes.
class PooledBuffer
{
public:
    PooledBuffer() = default;
    // At least one byte is asked for, so a transfer of length 0 still has a non-null buffer.
    explicit PooledBuffer(size_t size) { m_bytes = framePool().take(qMax<size_t>(size, 1), &m_capacity); }
    ~PooledBuffer() { framePool().give(std::move(m_bytes), m_capacity); }
    // The moved-from object keeps its old m_capacity but a null m_bytes, and give() ignores null,
    // so the buffer goes back to the pool once.
    PooledBuffer(PooledBuffer &&other) noexcept = default;
    PooledBuffer &operator=(PooledBuffer &&other) noexcept
    {
        framePool().give(std::move(m_bytes), m_capacity);
        m_bytes = std::move(other.m_bytes);
        m_capacity = other.m_capacity;
        return *this;
    }
    uint8_t *get() const { return m_bytes.get(); }
    uint16_t *words() const { return reinterpret_cast<uint16_t *>(m_bytes.get()); }
    explicit operator bool() const { return bool(m_bytes); }

private:
    std::unique_ptr<uint8_t[]> m_bytes;
    size_t m_capacity = 0;
};

enum class Transfer { Ok, TimedOut, Closed, Stopped };

// The 16-bit byte sum of `size` bytes (kept in 32 bits), eight bytes at a time.
quint32 byteSum(const uint8_t *bytes, qint64 size)
{
    constexpr quint64 kEvenBytes = 0x00FF00FF00FF00FFull;
    quint64 total = 0;
    while (size >= 8) {
        // Four 16-bit lanes, each taking two bytes a word: 128 words stay below 65536.
        const qint64 words = qMin<qint64>(size / 8, 128);
        quint64 lanes = 0;
        for (qint64 i = 0; i < words; ++i) {
            quint64 word;
            std::memcpy(&word, bytes + 8 * i, 8);
            // Even and odd bytes are added into the same lanes: at most 255 + 255 = 510 a word,
            // and 128 x 510 = 65280 still fits 16 bits without a carry into the next lane.
            lanes += (word & kEvenBytes) + ((word >> 8) & kEvenBytes);
        }
        total += (lanes & 0xFFFF) + ((lanes >> 16) & 0xFFFF) + ((lanes >> 32) & 0xFFFF) + (lanes >> 48);
        bytes += 8 * words;
        size -= 8 * words;
    }
    while (size-- > 0)
        total += *bytes++;
    return quint32(total);
}

// A whole transfer in one buffer, with room before and after it for a container's blocks; the
// first sumBytes bytes summed as they arrive.
struct Received
{
    PooledBuffer image;
    qint64 head = 0;
    qint64 count = 0;
    quint16 sum = 0;
    uint8_t *bytes() const { return image.get() + head; }
};

// Reads count bytes to offset headRoom of a fresh buffer and tells why a transfer broke off.
// in->count and in->sum are set on failure too, so a caller can report how far it got.
Transfer readTransfer(CaptureRun &run, qint64 count, qint64 sumBytes, int waitMs, qint64 headRoom, qint64 tailRoom,
                      Received *in)
{
    // Every byte is written before it is read, so the buffer is not cleared first.
    in->image = PooledBuffer(size_t(headRoom + count + tailRoom));
    in->head = headRoom;
    in->count = 0;
    quint32 sum = 0;
    StreamLimits limits;
    limits.chunkWaitMs = waitMs;
    limits.cap = count;
    limits.chunkBytes = kChunkBytes;
    limits.refuseExcess = false; // an online job's next frame follows at once
    const StreamResult result = readStreamInto(
        run.channel, count, limits, reinterpret_cast<char *>(in->bytes()),
        [&](const char *piece, qint64 size) {
            // Only the part of a piece below sumBytes is summed. With sumBytes 1000 and 900 bytes
            // in, a piece of 300 adds its first 100; later pieces give a negative rest, bounded to
            // 0. in->count must grow after this line, as it stands for the bytes before the piece.
            const qint64 summed = qBound<qint64>(0, sumBytes - in->count, size);
            sum += byteSum(reinterpret_cast<const uint8_t *>(piece), summed);
            in->count += size;
        },
        run.stop);
    in->sum = quint16(sum);
    switch (result) {
    case StreamResult::Ok:
        return Transfer::Ok;
    case StreamResult::Stopped:
        return Transfer::Stopped;
    default:
        break;
    }
    // A wait that ran out, or a peer that closed (nothing more will come).
    return run.channel.waitForBytes(0, run.stop) == WaitResult::Closed ? Transfer::Closed : Transfer::TimedOut;
}

// The lines of a transfer that did not complete; false.
bool transferFailed(CaptureRun &run, Transfer result, int seconds, qint64 received, qint64 expected,
                    const QString &countName)
{
    // A stop the job was asked for is not an error, so no line is written.
    if (result == Transfer::Stopped)
        return false;
    if (result == Transfer::TimedOut) {
        run.line(QStringLiteral("Waiting for a raw data timeout!! > %1s    %2 != %3").arg(seconds).arg(received).arg(expected));
        return false;
    }
    run.line(QStringLiteral("Socket read data failed."));
    run.channel.read(kChunkBytes);
    run.line(QStringLiteral("receiveCnt(%1) != %2(%3)").arg(received).arg(countName).arg(expected));
    return false;
}

bool saveCaptureFile(CaptureRun &run, const QString &name, const void *data, size_t size)
{
    std::string error;
    if (run.writeFile(name, data, size, &error))
        return true;
    run.line(QStringLiteral("Can not open file %1: %2").arg(name, QString::fromStdString(error)));
    return false;
}

float f32At(const uint8_t *p)
{
    return readF32LE(p);
}

TrailerExposure exposureAt(const uint8_t *trailer, int time, int reg)
{
    // Time and gain are neighbouring floats, the two register values neighbouring 32-bit words:
    // time = 6 and reg = 38 read offsets 6, 10, 38 and 42.
    TrailerExposure e;
    e.time = f32At(trailer + time);
    e.gain = f32At(trailer + time + 4);
    e.timeReg = readU32LE(trailer + reg);
    e.gainReg = readU32LE(trailer + reg + 4);
    return e;
}

// Latin-1, at most 31 bytes, so the 32-byte field ends in NUL.
TextField32 textField(const QString &text)
{
    TextField32 field;
    field.setText(text.toLatin1().left(kTextFieldSize - 1).toStdString());
    return field;
}

ExposureRecord exposureRecord(double time, double gain, quint32 timeReg, quint32 gainReg)
{
    ExposureRecord e;
    e.exposure = float(time);
    e.gain = float(gain);
    e.exposureReg = timeReg;
    e.gainReg = gainReg;
    return e;
}

ExposureRecord exposureRecord(const TrailerExposure &t)
{
    return exposureRecord(t.time, t.gain, t.timeReg, t.gainReg);
}

// The black level and ISP gain of an online job on linear samples: c + max(0, v - c) x gain,
// limited to the depth; levels on the 12-bit scale, taken to the 10-bit scale for 10-bit data.
void applyIspGain(const CaptureJobState &state, int depth, int width, int height, uint16_t *samples)
{
    int levels[4];
    for (int i = 0; i < 4; ++i)
        levels[i] = depth == 10 ? int(std::round(state.onlineBlackLevel[i] / 4.0)) : state.onlineBlackLevel[i];
    const qint64 largest = (qint64(1) << depth) - 1;
    const qint64 gain = state.onlineIspGain;
    for (int y = 0; y < height; ++y) {
        uint16_t *line = samples + qint64(y) * width;
        for (int x = 0; x < width; ++x) {
            // At 12 bits with level 256 and gain 4, sample 300 gives 256 + 44 x 4 = 432, sample
            // 200 gives 256, and sample 2000 gives 7232, cut to 4095. The 64-bit product cannot
            // overflow before the limit is applied.
            const qint64 level = levels[bayerChannelAt(state.onlineBayerOrder, y, x)];
            const qint64 value = level + qMax<qint64>(0, qint64(line[x]) - level) * gain;
            line[x] = uint16_t(qBound<qint64>(0, value, largest));
        }
    }
}

} // namespace

FrameTrailer decodeFrameTrailer(const uint8_t *p)
{
    FrameTrailer t;
    const quint16 marker = readU16LE(p);
    t.valid = marker == 0xFFFF || marker == 0x0100;
    // With another marker the remaining fields keep their defaults; receiveRawData tests valid
    // before it uses them.
    if (!t.valid)
        return t;
    t.frameId = readU32LE(p + 2);
    // The exposures lie 48 bytes apart, times at 6, 54, 102 and 150, registers 32 further on. The
    // last read ends at byte 190, so p must point to at least that many.
    t.linear = exposureAt(p, 6, 38);
    t.shortFrame = exposureAt(p, 54, 86);
    t.middleFrame = exposureAt(p, 102, 134);
    t.longFrame = exposureAt(p, 150, 182);
    return t;
}

// Receives one raw frame and saves it as .raw or .vxraw. gain and exposure are the caller's values
// and end up in the container unless a valid trailer replaces them. *sum is 0 after a failed
// transfer; once the transfer is complete it holds the byte sum, even when saving then fails.
bool receiveRawData(CaptureRun &run, qint64 size, const QString &prefix, double gain, double exposure,
                    RawCaptureParams captureParam, SensorParams frameInfo, int multiple, quint16 *sum)
{
    CaptureJobState &state = run.state;
    const CaptureSettings &settings = run.settings;
    *sum = 0;
    // Taken before the transfer, so the file name carries the time reception began, not when it
    // ended.
    const QTime start = run.clock.timeOfDay();
    run.log(QStringLiteral("receiveRawData: captureParam.Bits = %1").arg(captureParam.bits));

    const int width = state.rawWidth;
    const int height = state.rawHeight;
    const int bits = captureParam.bits;
    const quint16 format = state.rawFormatCode;
    const bool packed = format & kFormatPackedLines;
    const int exposures = formatExposureCount(format);
    // The transfer must be what the sensor parameters announced, within the cap.
    if (width < 1 || width > kCaptureSizeLimit || height < 1 || height > kCaptureSizeLimit
        || (bits != 8 && bits != 10 && bits != 12 && bits != 14 && bits != 16) || (packed && bits == 14)
        || size != rawStreamBytes(width, height, bits, format) || size > run.limits.transferCap) {
        run.line(kOutOfRange);
        return false;
    }

    const bool online = state.onlineCapture == 1;
    // An online job sends a trailer straight after the frame. It is read in the same transfer but
    // kept out of the sum, which covers size bytes only.
    const qint64 total = size + (online ? kFrameTrailerSize : 0);
    const bool multiFrameWait = settings.MULTI_FRAME_ON_OFF;
    // The transfer lands where a container keeps its frame, so frames stored as received are
    // never copied.
    Received in;
    const Transfer result = readTransfer(run, total, size, multiFrameWait ? run.times.multiFrameDataMs : run.times.dataMs,
                                         kContainerHead, qMax<qint64>(kContainerTail, total - size), &in);
    // The 50 and 10 are only text for the timeout line; the wait itself comes from run.times, so
    // the two must be changed together.
    if (result != Transfer::Ok)
        return transferFailed(run, result, multiFrameWait ? 50 : 10, in.count, total, QStringLiteral("rawDataSize"));
    *sum = in.sum;
    const uint8_t *received = in.bytes();

    FrameTrailer trailer;
    if (online) {
        trailer = decodeFrameTrailer(received + size);
        if (trailer.valid) {
            // The trailer's values take the place of the caller's, so a container records what
            // came with this very frame.
            exposure = trailer.linear.time;
            gain = trailer.linear.gain;
            captureParam.timeReg = qint32(trailer.linear.timeReg);
            captureParam.gainReg = qint32(trailer.linear.gainReg);
        }
    }

    // The check above leaves depths 8, 10, 12, 14 and 16, so this is 8, 6, 4, 2 or 0: the count of
    // unused bits in a 16-bit word.
    const int bppProc = 16 - bits;
    run.log(QStringLiteral("bppProc = %1").arg(bppProc));
    const qint64 pixels = qint64(width) * height;
    const qint64 frameSamples = pixels * exposures;
    PooledBuffer sampleBuffer; // filled whole before it is read
    uint16_t *samples = nullptr;
    int depth = bits;
    bool words = frameInfo.sampleAlign == 1 && !packed; // unpacked words aligned to the top of 16 bits
    if (bppProc == 8) {
        // 8-bit samples become 10-bit ones; only each line's width samples, never its padding.
        run.log(QStringLiteral("convert raw from raw8 to raw10"));
        const qint64 stride = packed ? containerLineStride(width, 8) : width;
        sampleBuffer = PooledBuffer(size_t(frameSamples) * 2);
        samples = sampleBuffer.words();
        // HDR exposures follow one another in the transfer, so all height x exposures lines go
        // through one loop. The shift by 2 maps 255 to 1020.
        for (qint64 line = 0; line < qint64(height) * exposures; ++line) {
            const uint8_t *from = received + line * stride;
            uint16_t *to = samples + line * width;
            for (int x = 0; x < width; ++x)
                to[x] = uint16_t(from[x] << 2);
        }
        run.log(QStringLiteral("rawDataAll size = %1").arg(frameSamples * 2));
        // The widened samples sit in the low bits, so the alignment step below must not shift
        // them. frameInfo is a copy; state.rawBits belongs to the job, and record.bitDepth is
        // filled from it later.
        frameInfo.sampleAlign = 0;
        words = false;
        state.rawBits = 10;
        depth = 10;
    }

    const int hdr = format & kFormatExposureMask;
    const bool trial = isTrialPrefix(prefix);
    // Trial frames are plain .raw whatever the settings say. An HDR frame goes into a container
    // unless its exposure bits are 0x30, and vxRawV2 decides for linear frames alone.
    const bool toContainer = !trial && (hdr ? hdr != 0x30 : settings.vxRawV2 != 0);
    const bool asReceived = hdr && !toContainer;
    const bool ispGain = online && state.onlineUseIspGain;
    if (ispGain && hdr)
        run.line(QStringLiteral("ISP gain and black level are not applied to HDR frames."));

    RawFormatBlock record;
    record.version = 0x0200;
    record.sensorName = textField(settings.SENSOR_NAME_LIST);
    record.sceneName = textField(settings.LIGHT_NAME_LIST);
    record.frameIndex = trailer.valid ? trailer.frameId : 0;
    record.width = quint16(width);
    record.height = quint16(height);
    record.bitDepth = quint8(state.rawBits);
    record.bayerPattern = quint8(settings.BAYER_ORDER);
    record.hdrMode = quint8(exposures);
    record.endianness = 1;
    auto storeWords = [&record, width] {
        record.storage = 1;
        record.lineStride = quint16(2 * width);
        record.validBytes = quint16(2 * width);
    };

    // What the file holds: the frame bytes (linear frames) or all exposures (HDR).
    const uint8_t *frameBytes = received;
    qint64 frameSize = size;
    // frameBytes may point into repacked, sampleBuffer or in until the file is written, so these
    // must live in the function's scope and not in the branches.
    std::vector<uint8_t> repacked;
    bool frameInPlace = false; // the frame block is the received buffer, inside the image
    if (asReceived) {
        // Kept as the board sent it.
    } else if (hdr) {
        // For HDR, samples exist only when 8-bit data was widened; otherwise the received bytes go
        // into the container unchanged and the record just describes their layout.
        if (samples) {
            storeWords();
            frameBytes = reinterpret_cast<const uint8_t *>(samples);
            frameSize = frameSamples * 2;
        } else if (packed) {
            record.storage = 0;
            record.lineStride = quint16(containerLineStride(width, bits));
            record.validBytes = quint16(validLineBytes(width, bits));
        } else {
            storeWords();
        }
    } else {
        // A linear frame: samples where a conversion needs them.
        const bool codecDepth = depth == 10 || depth == 12;
        // The two cases in which the received bytes can be stored untouched: packed 10- or 12-bit
        // lines for a container, and low-aligned words for a .raw file. A gain to apply or widened
        // samples rule both out.
        const bool packedAsIs = toContainer && packed && codecDepth && !ispGain && !samples;
        const bool plainAsIs = !toContainer && !packed && !words && !ispGain && !samples;
        if (!samples && !packedAsIs && !plainAsIs) {
            sampleBuffer = PooledBuffer(size_t(pixels) * 2);
            samples = sampleBuffer.words();
            if (packed)
                unpackLines(received, samples, containerLineLayout(width, height, bits));
            else
                qFromLittleEndian<quint16>(received, pixels, samples);
            if (words) {
                // A single transfer sends each word's high byte first; a multiple one does not.
                if (multiple == 0) {
                    swapSampleBytes(samples, pixels, bppProc);
                } else {
                    // Top-aligned 12-bit data has bppProc 4: 0xABC0 becomes 0x0ABC.
                    for (qint64 i = 0; i < pixels; ++i)
                        samples[size_t(i)] = uint16_t(samples[size_t(i)] >> bppProc);
                }
            }
        }
        // samples cannot be null here, because ispGain excludes both untouched cases above.
        if (ispGain)
            applyIspGain(state, depth, width, height, samples);
        if (!toContainer) {
            if (samples) {
                frameBytes = reinterpret_cast<const uint8_t *>(samples);
                frameSize = pixels * 2;
            } else {
                run.log(QStringLiteral("rawDataAll size = %1").arg(size));
            }
        } else if (codecDepth) {
            record.storage = 0;
            record.lineStride = quint16(containerLineStride(width, depth));
            record.validBytes = quint16(validLineBytes(width, depth));
            if (packedAsIs) {
                frameInPlace = true;
            } else {
                // Samples that were unpacked, widened or changed by the gain are packed again at
                // the depth they now have, so 8-bit input is stored as packed 10-bit lines.
                const LineLayout lines = containerLineLayout(width, height, depth);
                repacked.resize(size_t(lines.stride * height));
                packLines(samples, repacked.data(), lines);
                frameBytes = repacked.data();
                frameSize = qint64(repacked.size());
            }
        } else {
            // 14 and 16 bits: unpacked words, as the viewer reads them.
            storeWords();
            if (samples) {
                frameBytes = reinterpret_cast<const uint8_t *>(samples);
                frameSize = pixels * 2;
            }
        }
    }

    const uint8_t *fileData = frameBytes;
    size_t fileSize = size_t(frameSize);
    std::vector<uint8_t> container;
    if (toContainer) {
        FrameInfoBlock info;
        info.version = 0x0200;
        info.frameIndex = record.frameIndex;
        info.awbRgain = 1.0f;
        info.awbBgain = 1.0f;
        const ExposureRecord inputs =
            exposureRecord(exposure, gain, quint32(captureParam.timeReg), quint32(captureParam.gainReg));
        if (!hdr) {
            info.normal = inputs;
        } else if (trailer.valid) {
            info.hdrShort = exposureRecord(trailer.shortFrame);
            info.hdrMid = exposureRecord(trailer.middleFrame);
            // Unless there are three exposures, the long record repeats the middle one.
            info.hdrLong = exposures == 3 ? exposureRecord(trailer.longFrame) : info.hdrMid;
            info.normal = info.hdrShort;
        } else {
            info.hdrShort = info.hdrMid = info.hdrLong = info.normal = inputs;
        }
        uint8_t recordBytes[kRawFormatBlockSize];
        encodeRawFormatBlock(record, recordBytes);
        uint8_t infoBytes[kFrameInfoBlockSize];
        encodeFrameInfoBlock(info, infoBytes);
        std::vector<uint8_t> head, tail;
        appendBeginTag(head);
        appendBlock(head, kTagRawFormat, recordBytes, kRawFormatBlockSize);
        appendBlock(tail, kTagFrameInfo, infoBytes, kFrameInfoBlockSize);
        appendEndTag(tail);
        if (frameInPlace) {
            // Blocks around the frame inside the received image.
            appendBlock(head, kTagNormalFrame, nullptr, 0);
            // The block was appended empty, so head ends with its header; the header's last four
            // bytes are the length, set here to the size of the frame that follows in the image.
            writeU32LE(&head[head.size() - 4], quint32(frameSize));
            uint8_t *image = in.image.get();
            // head is placed to end exactly where the frame begins; it must therefore not be
            // longer than kContainerHead, or the copy would start before the buffer.
            std::memcpy(image + kContainerHead - qint64(head.size()), head.data(), head.size());
            // This writes over an online job's trailer bytes, which is why the trailer has to be
            // decoded earlier.
            std::memcpy(image + kContainerHead + frameSize, tail.data(), tail.size());
            fileData = image + kContainerHead - qint64(head.size());
            fileSize = head.size() + size_t(frameSize) + tail.size();
        } else {
            container.reserve(head.size() + size_t(frameSize) + size_t(exposures) * kBlockHeaderSize + tail.size());
            container = head;
            if (hdr) {
                // The exposures are equal in size and stored back to back. Exposure e gets tag
                // kTagShortFrame + e, so the exposure tags must stay consecutive in value.
                const qint64 part = frameSize / exposures;
                for (int e = 0; e < exposures; ++e)
                    appendBlock(container, uint16_t(kTagShortFrame + e), frameBytes + e * part, quint32(part));
            } else {
                appendBlock(container, kTagNormalFrame, frameBytes, quint32(frameSize));
            }
            container.insert(container.end(), tail.begin(), tail.end());
            fileData = container.data();
            fileSize = container.size();
        }
    }

    const QString kindName = multiple ? QStringLiteral("multiple_") : QStringLiteral("single_");
    const QString id = toContainer && trailer.valid ? QStringLiteral("_ID%1").arg(trailer.frameId) : QString();
    const QString extension = toContainer ? QStringLiteral(".vxraw") : QStringLiteral(".raw");
    // A single container frame numbered 7 that began at 10:15:30.123 becomes prefix +
    // "single_101530123_ID7.vxraw"; if that exists, the callback builds the name for .124.
    const QString name =
        freeCaptureName(start, [&](const QString &time) { return prefix + kindName + time + id + extension; });
    if (!saveCaptureFile(run, name, fileData, fileSize))
        return false;
    state.capturedRawNames.append(name);
    state.capturedRawFormats.append(format);
    run.line(name + QStringLiteral(" receive ok."));
    return true;
}

// Saves a YUV transfer as it came. It asks readTransfer to sum 0 bytes, so *sum stays 0 on success
// as well.
bool receiveYuvData(CaptureRun &run, qint64 size, const QString &prefix, quint16 *sum)
{
    *sum = 0;
    const QTime start = run.clock.timeOfDay();
    if (size < 0 || size > run.limits.transferCap) {
        run.line(kOutOfRange);
        return false;
    }
    Received in;
    const Transfer result = readTransfer(run, size, 0, run.times.dataMs, 0, 0, &in);
    if (result != Transfer::Ok)
        return transferFailed(run, result, 10, in.count, size, QStringLiteral("rawDataSize"));
    const QString name = freeCaptureName(start, [&](const QString &time) { return prefix + QLatin1Char('_') + time + QStringLiteral(".yuv"); });
    if (!saveCaptureFile(run, name, in.bytes(), size_t(size)))
        return false;
    run.state.capturedRawNames.append(name);
    run.line(name + QStringLiteral(" receive ok."));
    return true;
}

// Saves a dumped file under the exact path given, without looking for a free name, and sums all of
// its bytes into *sum. The length is checked before anything is allocated, as it decides the
// buffer size.
bool receiveDumpFile(CaptureRun &run, qint64 length, const QString &path, quint16 *sum)
{
    *sum = 0;
    if (length < 0 || length > run.limits.dumpFileCap) {
        run.line(QStringLiteral("Request File Length Error! len = %1").arg(length));
        return false;
    }
    Received in;
    const Transfer result = readTransfer(run, length, length, run.times.dataMs, 0, 0, &in);
    if (result != Transfer::Ok)
        return transferFailed(run, result, 10, in.count, length, QStringLiteral("dumpRawDataSize"));
    *sum = in.sum;
    if (!saveCaptureFile(run, path, in.bytes(), size_t(length)))
        return false;
    run.state.capturedRawNames.append(path);
    run.state.capturedRawFormats.append(run.state.rawFormatCode);
    run.line(path + QStringLiteral(" receive ok."));
    return true;
}
