// The assistant's answer reading: the input is what the board sends on a Read's
// connection, cut into chunks whose sizes come from the input itself. Collecting and
// decoding must stay inside the bytes received and agree with each other.
#include "assistantexchange.h"
#include "parampacket.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// The input in chunks, all already arrived; no wait ever brings more.
class ChunkSource : public AnswerSource
{
public:
    ChunkSource(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}
    qint64 bytesAvailable() const override { return qint64(m_size - m_at); }
    QByteArray readAvailable() override
    {
        if (m_at >= m_size)
            return QByteArray();
        const size_t step = 1 + m_data[m_at] % 64;
        const size_t len = step < m_size - m_at ? step : m_size - m_at;
        const QByteArray chunk(reinterpret_cast<const char *>(m_data + m_at), int(len));
        m_at += len;
        return chunk;
    }
    bool waitForBytes(int) override { return false; }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_at = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    ChunkSource source(data, size);
    const CollectedAnswer collected = collectAnswer(source, 0);
    if (collected.received.size() > int(size))
        std::abort();
    if (!collected.ok)
        return 0;
    const DecodedAnswer decoded = decodeAnswer(collected.received);
    if (decoded.outcome == DecodedAnswer::Nothing && !collected.received.isEmpty())
        std::abort();
    if (decoded.outcome == DecodedAnswer::Answer) {
        const ParamPacketHeader header = readParamPacketHeader(collected.received.constData());
        if (header.payloadSize == 0 || header.payloadSize > kParamPacketMaxPayload
            || header.repeatedSize > header.payloadSize || decoded.payload.isEmpty())
            std::abort();
    }
    return 0;
}
