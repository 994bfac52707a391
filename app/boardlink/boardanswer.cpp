/*
 * Turns a packet's payload into text, then into a JSON tree and a view of its first element. The
 * steps run in that order, and the first one that fails returns the answer with the later fields
 * at their defaults.
 */
#include "boardanswer.h"

#include "jsonparser.h"

#include <cjson/cJSON.h>

void BoardAnswer::JsonDeleter::operator()(cJSON *node) const
{
    cJSON_Delete(node);
}

BoardAnswer readBoardAnswer(const ParamPacket &packet)
{
    BoardAnswer answer;
    const ByteView payload = packet.payload();
    // The declared count is capped by the bytes present: 500 declared over a payload of 120 reads
    // 120.
    const int count = int(qMin(packet.repeatedSize, uint32_t(payload.size)));
    answer.text = iqjson::decodeText(QByteArray(payload.data, count));
    if (answer.text.isEmpty())
        return answer;
    iqjson::Parsed parsed = iqjson::parse(answer.text);
    if (parsed.refused()) {
        answer.refusal = parsed.refusal().describe(QStringLiteral("Board answer"));
        return answer;
    }
    answer.json.reset(parsed.take());
    const cJSON *first = cJSON_IsArray(answer.json.get()) ? cJSON_GetArrayItem(answer.json.get(), 0) : nullptr;
    if (!first) {
        answer.json.reset();
        return answer;
    }
    // Points into the tree owned by json, so it must not be used after that tree is released.
    answer.first = first;
    const cJSON *path = cJSON_GetObjectItem(first, "path");
    answer.hasPath = path != nullptr;
    if (cJSON_IsString(path))
        answer.path = iqjson::textOf(path->valuestring);
    return answer;
}
