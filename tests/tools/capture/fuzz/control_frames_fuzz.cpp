// The board's side of the control-frame protocol, played from the input: chunks of
// <length byte><bytes> (length 0: a wait that runs out). The same script answers one exchange
// and the record decoders, the I2C read with its register table, the JSON-to-binary version
// and fetch, the AIQ reply test, and the reply judging of the I2C write and the two JSON-to-binary
// sends, on a memory channel with small caps; every buffer must stay within its cap, every record
// must encode back to its bytes, and a send succeeds with no failure text or fails with exactly
// one, having written no more than its request and its bytes.
#include "aiqprotocol.h"
#include "capturerecords.h"
#include "i2cregisters.h"
#include "toolexchanges.h"

#include <QStringList>
#include <QtEndian>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr qint64 kI2cCap = 256;
constexpr qint64 kBinCap = 512;

void check(bool condition)
{
    if (!condition)
        std::abort();
}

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

template <typename Record>
void roundTrip(const ControlFrame &reply)
{
    const QByteArray bytes(reinterpret_cast<const char *>(reply.data + 1), Record::kSize);
    check(Record::decode(reply.data + 1).encode() == bytes);
}

void exchangeAndRecords(const uint8_t *data, size_t size)
{
    MemoryByteChannel channel;
    play(channel, data, size);
    StopToken stop;
    ControlFrame request;
    check(fillControlFrame(&request, "IGNORE", 2, 1, nullptr, QByteArray(48, '\0')));
    ControlFrame reply;
    if (exchangeControlFrame(channel, request, 10, &reply, stop) != ExchangeResult::Ok)
        return;
    check(reply.length <= kControlFrameDataSize);
    check(controlFrameSum(reply.data, reply.length) == reply.checksum);
    roundTrip<SensorParams>(reply);
    roundTrip<OnlineSensorParams>(reply);
    roundTrip<RawCaptureParams>(reply);
    roundTrip<YuvParams>(reply);
    const FrameCountParams frames = FrameCountParams::decode(reply.data + 1);
    check(FrameCountParams::decode(reinterpret_cast<const quint8 *>(frames.encode().constData())).frameCount
          == frames.frameCount);
    const DumpFileRecord record = DumpFileRecord::decode(reply);
    check(record.name.size() <= kControlFrameDataSize && !record.name.contains('\0'));
    check(encodeControlFrame(reply).size() == kControlFrameSize);
}

void i2cRead(const uint8_t *data, size_t size)
{
    MemoryByteChannel channel;
    play(channel, data, size);
    StopToken stop;
    const ToolRun run {channel, stop, BoardToolTimes(), nullptr};
    QByteArray output;
    const bool ok = ProcessReadI2C(run, QStringLiteral(" /data/i2ctransfer -f -y 1 w2@0x50 0x0 0x0 r16"), &output, kI2cCap);
    check(output.size() <= kI2cCap);
    if (!ok)
        return;
    check(crc32_compute(output) == crc32_compute(output.constData(), size_t(output.size())));
    for (int regLen : {1, 2, 4}) {
        const I2cRegisterTable table = buildI2cRegisterTable(output, 0x100, regLen);
        check(table.columns == 16 / regLen);
        check(table.fillers >= 0 && table.fillers < table.columns);
        check((table.values.size() + table.fillers) == table.rows * table.columns);
        check(table.rowHeaders.size() == table.rows);
        const QByteArray regrouped = i2cRegroupedOutput(table.values, regLen);
        check(regrouped.size() == table.values.size() * regLen * 5);
    }
}

void j2s(const uint8_t *data, size_t size)
{
    MemoryByteChannel channel;
    play(channel, data, size);
    StopToken stop;
    const ToolRun run {channel, stop, BoardToolTimes(), nullptr};
    const QString version = ProcessGetAiqVersion(run);
    check(version.size() <= kControlFrameDataSize && !version.contains(QLatin1Char('\n')));
    QByteArray bin;
    ProcessRecvBinFile(run, &bin, kBinCap);
    check(bin.size() <= kBinCap);
}

void aiq(const uint8_t *data, size_t size)
{
    MemoryByteChannel channel;
    play(channel, data, size);
    StopToken stop;
    AIQ_Portocol_Param_t request;
    check(buildAiqRequest(QStringLiteral("127.0.0.1"), 4000, kAiqStartStreaming, &request));
    QString error;
    const int mode = aiqExchange(channel, request, 10, stop, &error);
    check(mode >= -1 && mode <= 255);
    check((mode < 0) == !error.isEmpty());
    if (mode >= 0)
        check(!aiqModeText(mode).isEmpty());
}

// One send: the request frame, the bytes once the board said ready, and how it was judged.
template <typename Send>
void judgedSend(const uint8_t *data, size_t size, const char *name, const char *tag, quint16 command,
                const QByteArray &bytes, Send send)
{
    MemoryByteChannel channel;
    play(channel, data, size);
    StopToken stop;
    QStringList failures;
    const ToolRun run {channel, stop, BoardToolTimes(), [&failures](int code, const QString &text) {
                           check(code == kReportFailure);
                           failures << text;
                       }};
    const bool ok = send(run, bytes);
    check(failures.size() == (ok ? 0 : 1));
    if (!ok)
        check(failures.first().startsWith(QLatin1String(name) + QLatin1String(": ")));
    ControlFrame request;
    check(fillControlFrame(&request, tag, command, 1, nullptr, [&bytes] {
        QByteArray pair(8, '\0');
        qToLittleEndian(quint32(bytes.size()), pair.data());
        qToLittleEndian(crc32_compute(bytes), pair.data() + 4);
        return pair;
    }()));
    const QByteArray whole = encodeControlFrame(request) + bytes;
    // The bytes go only after a first reply, all of them.
    check(channel.written() == whole || channel.written() == whole.left(kControlFrameSize));
    if (ok)
        check(channel.written() == whole);
}

void sends(const uint8_t *data, size_t size)
{
    const QString writeText = QStringLiteral(" /data/i2ctransfer -f -y 1 w3@0x36 0x30 0x00 0x12");
    judgedSend(data, size, "ProcessWriteI2C", "I2CFUNC", 0x4002, writeText.toLatin1(),
               [&writeText](const ToolRun &run, const QByteArray &) { return ProcessWriteI2C(run, writeText); });
    const QByteArray program("\x7f" "ELF j2s program", 16);
    judgedSend(data, size, "ProcessSendJson2BinTool", "J2SFUNC", 0x3002, program, ProcessSendJson2BinTool);
    const QByteArray json(R"({"sensor":{"gain":[1,2,3]}})");
    judgedSend(data, size, "ProcessSendJson2BinJson", "J2SFUNC", 0x3003, json, ProcessSendJson2BinJson);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    exchangeAndRecords(data, size);
    i2cRead(data, size);
    j2s(data, size);
    aiq(data, size);
    sends(data, size);
    return 0;
}
