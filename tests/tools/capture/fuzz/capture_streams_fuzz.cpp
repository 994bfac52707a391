// The board's side of a capture session, played from the input: its first byte picks the
// options (bit 0 vxRawV2, bit 1 multi-frame, bit 2 the online ISP gain, bit 3 online multi-frame
// naming, bits 4-5 the frame counts), the rest is chunks of <length byte><bytes> (length 0: a
// wait that runs out). One memory channel answers, in order, a manual RAW job, an auto-exposure
// job, an online job, a YUV job and a RAW dump into a scratch folder with small caps. Every file
// a job names must lie in that folder, and every file there must stay within the caps. Every VXRAW
// container a job writes must read back: its raw-format record and frame blocks found, a packed
// frame unpacked, packed again and built into a one-frame container with the same line bytes.
#include "captureworkers.h"
#include "platform/atomic_save.h"
#include "vxrawstream.h"
#include "../../../fuzz/fuzz_util.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr qint64 kTransferCap = 64 * 1024;
constexpr qint64 kDumpCap = 16 * 1024;
// A container adds its header blocks (under 200 bytes) to a transfer.
constexpr qint64 kFileCap = kTransferCap + 1024;

void check(bool condition)
{
    if (!condition)
        std::abort();
}

class QuietSink : public CaptureSink
{
public:
    void appendText(const QString &) override {}
    void programLog(const QString &) override {}
    void setField(const QString &, const QString &) override {}
    void setCaptureInProgress(bool) override {}
    void post(const CapturePost &post) override { names += post.names; }
    QStringList names;
};

void play(MemoryByteChannel &channel, const uint8_t *data, size_t size)
{
    size_t at = 0;
    while (at < size) {
        const size_t length = data[at++];
        if (length == 0) {
            channel.addSilence();
            continue;
        }
        const size_t take = std::min(length, size - at);
        channel.addBytes(QByteArray(reinterpret_cast<const char *>(data + at), int(take)));
        at += take;
    }
}

// The payload of the first block with the tag, or null.
const uint8_t *payloadOf(const QByteArray &file, uint16_t tag, int64_t *length)
{
    const auto *stream = reinterpret_cast<const uint8_t *>(file.constData());
    const uint8_t *block = findVXRawBlock(stream, file.size(), tag);
    if (!block)
        return nullptr;
    *length = readU32LE(block + 2);
    check(block + kBlockHeaderSize + *length <= stream + file.size());
    return block + kBlockHeaderSize;
}

// The valid bytes of each line of two packed frames are the same.
bool sameLines(const uint8_t *a, const uint8_t *b, const RawFormatBlock &record)
{
    for (int y = 0; y < record.height; ++y)
        if (std::memcmp(a + y * record.lineStride, b + y * record.lineStride, record.validBytes) != 0)
            return false;
    return true;
}

void checkContainer(const QString &path)
{
    QFile in(path);
    check(in.open(QIODevice::ReadOnly));
    const QByteArray file = in.readAll();
    int64_t recordLength = 0;
    const uint8_t *recordBytes = payloadOf(file, kTagRawFormat, &recordLength);
    check(recordBytes != nullptr);
    const RawFormatBlock record = decodeRawFormatBlock(recordBytes, size_t(recordLength));
    check(payloadOf(file, kTagFrameInfo, &recordLength) != nullptr);
    const int exposures = std::max<int>(1, record.hdrMode);
    const uint16_t firstTag = record.hdrMode > 1 ? kTagShortFrame : kTagNormalFrame;
    for (int e = 0; e < exposures; ++e) {
        int64_t length = 0;
        const uint8_t *frame = payloadOf(file, uint16_t(firstTag + e), &length);
        check(frame != nullptr && length == int64_t(record.lineStride) * record.height);
        if (record.storage != 0 || (record.bitDepth != 10 && record.bitDepth != 12))
            continue;
        std::vector<uint16_t> samples(size_t(record.width) * record.height);
        check(unpackRawData(frame, samples.data(), length, record));
        std::vector<uint8_t> packed(static_cast<size_t>(length));
        check(packRawData(samples.data(), packed.data(), record));
        check(sameLines(frame, packed.data(), record));
        std::vector<uint8_t> rebuilt;
        check(buildVXRawFile(rebuilt, reinterpret_cast<const uint8_t *>(samples.data()),
                             int64_t(samples.size() * 2), record.width, record.height, record.bitDepth,
                             record.bayerPattern, false, record.frameIndex));
        const QByteArray again(reinterpret_cast<const char *>(rebuilt.data()), int(rebuilt.size()));
        int64_t againLength = 0;
        const uint8_t *againFrame = payloadOf(again, kTagNormalFrame, &againLength);
        check(againFrame != nullptr && againLength == length && sameLines(frame, againFrame, record));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t options = data[0];
    const QString root = QString::fromStdString(fuzzutil::scratchPath("capture"));
    QDir(root).removeRecursively();
    QDir().mkpath(root + "/work");
    const QString previous = QDir::currentPath();
    QDir::setCurrent(root + "/work"); // the searches' "./try_exp/"

    CaptureSettings settings;
    settings.savePath = root + "/cap/";
    settings.RES_W_TXT = "8";
    settings.RES_H_TXT = "4";
    settings.SENSOR_NAME_YUV = "cam";
    settings.vxRawV2 = options & 1;
    settings.MULTI_FRAME_ON_OFF = options & 2;
    settings.ONLINE_USE_ISP_GAIN_ON_OFF = options & 4;
    settings.ONLINE_ISP_GAIN = 2;
    settings.ONLINE_BLACK_LEVEL_R = "64";
    settings.ONLINE_MULTI_FRAME_ON_OFF = options & 8;
    settings.FRAME_NUM_MANUAL = settings.FRAME_NUM_AUTO = settings.YUV_FRAME_NUM_VAL = 1 + (options >> 4 & 3);
    settings.sensorInfo.gainMode = "EXPGAIN_MODE_LINEAR";
    settings.sensorInfo.gainRange[0][0] = 1;
    settings.sensorInfo.gainRange[0][1] = 64;
    settings.sensorInfo.gainRange[0][2] = 16;
    settings.sensorInfo.gainRange[0][4] = 1;
    settings.sensorInfo.gainRangeRows = 1;
    settings.sensorInfo.timeCoeff[2] = 1;
    settings.roi1 = CaptureRoi {0, 0, 3, 3, true};
    settings.roi2 = CaptureRoi {4, 0, 7, 3, true};
    settings.labelWidth = 8;
    settings.labelHeight = 4;
    settings.ANTI_FLICKER_50HZ = false;
    settings.EXP_RANGE_BEGIN = 0.001;
    settings.EXP_RANGE_END = 0.004;

    MemoryByteChannel channel;
    play(channel, data + 1, size - 1);
    StopToken stop;
    QuietSink sink;
    FixedCaptureClock clock(QTime(12, 0));
    QStringList named;
    void (*const jobs[])(CaptureRun &) = {manualCaptureProc, autoCaptureProc, onlineRawCaptureProc, yuvCaptureProc,
                                          dumpRawWorker};
    for (auto job : jobs) {
        CaptureRun run(channel, stop, sink, clock, settings);
        run.times = CaptureTimes {0, 0, 0, 0, 0, 0};
        run.limits.transferCap = kTransferCap;
        run.limits.dumpFileCap = kDumpCap;
        run.limits.searchRounds = 3;
        // Whole files as always, without flushing each to the disk.
        run.writeFile = [](const QString &path, const void *bytes, size_t count, std::string *error) {
            return iq_platform::save_file(path.toStdString(), bytes, count, error, iq_platform::SaveSync::NoSync);
        };
        job(run);
        named += run.state.capturedRawNames;
    }

    const QString inside = QFileInfo(root).canonicalFilePath() + '/';
    for (const QString &name : named + sink.names)
        check(QFileInfo(name).canonicalFilePath().startsWith(inside));
    QDirIterator files(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        files.next();
        check(files.fileInfo().size() <= kFileCap);
        if (files.fileName().endsWith(QLatin1String(".vxraw")))
            checkContainer(files.filePath());
    }
    QDir::setCurrent(previous);
    QDir(root).removeRecursively();
    return 0;
}
