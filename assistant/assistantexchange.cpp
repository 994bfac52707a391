/*
 * Turns one path into a request packet, and the bytes that come back into a payload text and the
 * path they belong to. collectAnswer runs first and gathers bytes up to the length the packet
 * header announces; decodeAnswer then takes that buffer, checks the magic, cuts out the payload
 * and parses it. Each result carries its own log lines for the caller to print, and no state is
 * kept between calls.
 */
#include "assistantexchange.h"

#include "jsontext.h"
#include "parampacket.h"

#include <cjson/cJSON.h>

#include <cstring>
#include <memory>

namespace {

constexpr char kStatusPrefix[] = "##StatusMessage##";
// Length of the prefix without its terminating null, which sizeof would count as an 18th byte.
constexpr int kStatusPrefixSize = 17;

struct JsonDeleter {
    void operator()(cJSON *node) const { cJSON_Delete(node); }
};
using JsonPtr = std::unique_ptr<cJSON, JsonDeleter>;

} // namespace

// Built through cJSON rather than by joining strings, so a quote or backslash in the path gets
// escaped.
QByteArray readRequestJson(const QString &path)
{
    JsonPtr list(cJSON_CreateArray());
    cJSON *get = cJSON_CreateObject();
    // The array takes ownership of the object, so deleting the list is enough.
    cJSON_AddItemToArray(list.get(), get);
    cJSON_AddStringToObject(get, "op", "get");
    cJSON_AddStringToObject(get, "path", iqjson::bytesOf(path).constData());
    return iqjson::print(list.get());
}

QByteArray readRequestPacket(const QString &path)
{
    return encodeParamPacket(kParamPacketRead, readRequestJson(path));
}

CollectedAnswer collectAnswer(AnswerSource &source, int chunkWaitMs)
{
    CollectedAnswer out;
    QByteArray &received = out.received;
    qint64 remaining = 0;
    bool sizeKnown = false;
    auto fail = [&out]() -> CollectedAnswer & {
        out.ok = false;
        return out;
    };
    // Three reasons to go on: bytes are pending, bytes are still due, or a header has begun but is
    // incomplete. A source that is empty at the start ends the loop at once with ok set and
    // nothing received, which decodeAnswer reports as Nothing.
    while (source.bytesAvailable() > 0 || remaining > 0
           || (!received.isEmpty() && received.size() < kParamPacketHeaderSize)) {
        const QByteArray chunk = source.readAvailable();
        if (chunk.isEmpty()) {
            if (!source.waitForBytes(chunkWaitMs))
                return fail();
            continue;
        }
        received.append(chunk);
        // Compared at the start of each chunk; the size test keeps memcmp inside the chunk.
        if (chunk.size() >= kStatusPrefixSize && std::memcmp(chunk.constData(), kStatusPrefix, kStatusPrefixSize) == 0) {
            out.log << QStringLiteral("emit signalProcessStatusMessage");
            return fail();
        }
        if (!sizeKnown && received.size() >= kParamPacketHeaderSize) {
            const ParamPacketHeader header = readParamPacketHeader(received.constData());
            out.log << QStringLiteral("payload_size:%1").arg(header.payloadSize);
            // Checked before the size is used, so the reserve below stays bounded and its int cast
            // cannot overflow.
            if (header.payloadSize == 0 || header.payloadSize > kParamPacketMaxPayload) {
                out.log << QStringLiteral("remainDataSize==0 or > 5M break.");
                return fail();
            }
            // The board link drops such answers too.
            if (header.repeatedSize > header.payloadSize) {
                out.log << QStringLiteral("payload length:%1 above payload size, break.").arg(header.repeatedSize);
                return fail();
            }
            sizeKnown = true;
            // With 28 bytes of header and trailer, a payload size of 100 makes a total of 128; if
            // 60 bytes are in by now, 68 remain. The chunk that completed the header is already
            // part of received, so only later chunks are subtracted in the branch below.
            const qint64 total = qint64(header.payloadSize) + kParamPacketHeaderSize + kParamPacketTrailerSize;
            received.reserve(int(total));
            remaining = total - received.size();
        } else if (sizeKnown) {
            remaining -= chunk.size();
        }
    }
    out.log << QStringLiteral("dataReceived.length:%1").arg(received.size());
    out.ok = true;
    return out;
}

DecodedAnswer decodeAnswer(const QByteArray &received)
{
    DecodedAnswer out;
    if (received.isEmpty()) {
        out.outcome = DecodedAnswer::Nothing;
        return out;
    }
    if (received.size() < kParamPacketHeaderSize || std::memcmp(received.constData(), kParamPacketMagic, 4) != 0) {
        out.log << QStringLiteral("INET receive : packet magic check failed. return\n");
        out.outcome = DecodedAnswer::WrongMagic;
        return out;
    }
    out.log << QStringLiteral("INET receive : packet magic check pass.\n");
    const ParamPacketHeader header = readParamPacketHeader(received.constData());
    // The outcome is still its default, Failed, here and at the early returns below.
    if (qint64(header.repeatedSize) > qint64(received.size()) - kParamPacketHeaderSize)
        return out;
    const QByteArray payload = received.mid(kParamPacketHeaderSize, int(header.repeatedSize));
    out.payload = iqjson::decodeText(payload);
    out.log << out.payload;
    if (out.payload.isEmpty())
        return out;
    iqjson::Parsed parsed = iqjson::parse(out.payload);
    if (parsed.refused()) {
        out.log << parsed.refusal().describe(QStringLiteral("Board answer"));
        return out;
    }
    JsonPtr answer(parsed.take());
    // A null item is fine for the two cJSON calls that follow: an answer that is no array, or an
    // empty one, yields no path and ends as Failed.
    const cJSON *first = cJSON_IsArray(answer.get()) ? cJSON_GetArrayItem(answer.get(), 0) : nullptr;
    const cJSON *path = cJSON_GetObjectItemCaseSensitive(first, "path");
    if (!cJSON_IsString(path) || !path->valuestring)
        return out;
    out.path = iqjson::textOf(path->valuestring);
    out.outcome = DecodedAnswer::Answer;
    return out;
}
