#include "fakeboard.h"

#include <cjson/cJSON.h>
#include "cjson_utils.h"
#include "parampacket.h"

#include <QtEndian>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

struct FakeBoard::ReaderBox {
    ParamPacketReader reader;
};

namespace {

QByteArray printUnformatted(const cJSON *node)
{
    char *text = cJSON_PrintUnformatted(node);
    const QByteArray out(text ? text : "");
    cJSON_free(text);
    return out;
}

void sleepMs(int ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace

FakeBoard::FakeBoard()
    : m_model(cJSON_CreateObject())
    , m_reader(new ReaderBox)
{
}

FakeBoard::~FakeBoard()
{
    stop();
    cJSON_Delete(m_model);
    delete m_reader;
}

bool FakeBoard::start(uint16_t port)
{
    if (m_thread.joinable())
        return false;
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listen < 0)
        return false;
    const int yes = 1;
    ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(m_listen, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(m_listen, 4) != 0
        || ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&addr), &len) != 0 || ::pipe2(m_wake, O_CLOEXEC) != 0) {
        ::close(m_listen);
        m_listen = -1;
        return false;
    }
    m_port = ntohs(addr.sin_port);
    m_stopping = false;
    m_thread = std::thread([this] { serve(); });
    return true;
}

void FakeBoard::stop()
{
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    const char wake = 1;
    (void)!::write(m_wake[1], &wake, 1);
    m_thread.join();
    closeClient();
    ::close(m_listen);
    ::close(m_wake[0]);
    ::close(m_wake[1]);
    m_listen = m_wake[0] = m_wake[1] = -1;
}

uint16_t FakeBoard::port() const
{
    return m_port;
}

void FakeBoard::serve()
{
    char buffer[65536];
    for (;;) {
        int client;
        {
            std::lock_guard<std::mutex> lock(m_ioMutex);
            client = m_client;
        }
        pollfd fds[3] = {{m_wake[0], POLLIN, 0}, {m_listen, POLLIN, 0}, {client, POLLIN, 0}};
        if (::poll(fds, client >= 0 ? 3 : 2, -1) < 0)
            continue;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stopping)
                return;
        }
        if (fds[1].revents & POLLIN) {
            const int accepted = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (accepted >= 0) {
                closeClient();
                {
                    std::lock_guard<std::mutex> lock(m_ioMutex);
                    m_client = accepted;
                }
                m_reader->reader.reset();
                { std::lock_guard<std::mutex> lock(m_mutex); }
                m_changed.notify_all();
            }
            continue;
        }
        if (client >= 0 && (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) {
            const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
            if (got <= 0)
                closeClient();
            else
                handleBytes(buffer, int(got));
        }
    }
}

void FakeBoard::closeClient()
{
    {
        std::lock_guard<std::mutex> lock(m_ioMutex);
        if (m_client < 0)
            return;
        ::shutdown(m_client, SHUT_RDWR);
        ::close(m_client);
        m_client = -1;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_heldAnswer.clear();
    m_changed.notify_all();
}

void FakeBoard::handleBytes(const char *data, int size)
{
    ParamPacketReader &reader = m_reader->reader;
    const bool ok = reader.feed(data, size);
    for (const ParamPacket &packet : reader.takeAll())
        handlePacket(packet);
    if (!ok) {
        protocolError(reader.errorText());
        closeClient();
    }
}

void FakeBoard::handlePacket(const ParamPacket &packet)
{
    QStringList violations;
    if (packet.word8 != 1)
        violations << QStringLiteral("word 8 is %1").arg(packet.word8);
    if (packet.word12 != 1)
        violations << QStringLiteral("word 12 is %1").arg(packet.word12);
    if (packet.repeatedSize != packet.payloadSize)
        violations << QStringLiteral("sizes differ %1 %2").arg(packet.payloadSize).arg(packet.repeatedSize);
    if (packet.trailer != QByteArray(kParamPacketTrailerSize, '\0'))
        violations << QStringLiteral("trailer not zero");
    if (packet.commandID != kParamPacketWrite && packet.commandID != kParamPacketRead)
        violations << QStringLiteral("unknown command %1").arg(packet.commandID);
    for (const QString &what : violations)
        protocolError(what);

    QByteArray answer;
    if (violations.isEmpty() && packet.commandID == kParamPacketWrite) {
        cJSON *patch = cJSON_ParseWithLength(packet.payload.constData(), size_t(packet.payload.size()));
        if (!patch) {
            protocolError(QStringLiteral("patch is not JSON"));
        } else {
            std::lock_guard<std::mutex> lock(m_mutex);
            const int code = cJSONUtils_ApplyPatchesCaseSensitive(m_model, patch);
            if (code != 0)
                m_patchFailures << code;
        }
        cJSON_Delete(patch);
    } else if (violations.isEmpty()) {
        answer = answerFor(packet.payload);
    }

    const FakeBoardPacket received {packet.commandID, packet.payload, packet.raw};
    std::function<void(const FakeBoardPacket &)> listener;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_packets << received;
        listener = m_packetListener;
    }
    m_changed.notify_all();
    if (listener)
        listener(received);
    if (!answer.isEmpty())
        sendAnswer(answer);
}

QByteArray FakeBoard::answerFor(const QByteArray &payload)
{
    cJSON *requests = cJSON_ParseWithLength(payload.constData(), size_t(payload.size()));
    if (!cJSON_IsArray(requests)) {
        cJSON_Delete(requests);
        protocolError(QStringLiteral("read request is not a JSON array"));
        return QByteArray();
    }
    cJSON *answers = cJSON_CreateArray();
    bool wellFormed = true;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const cJSON *request = nullptr;
        cJSON_ArrayForEach(request, requests)
        {
            const cJSON *op = cJSON_GetObjectItemCaseSensitive(request, "op");
            const cJSON *path = cJSON_GetObjectItemCaseSensitive(request, "path");
            if (!cJSON_IsString(op) || QByteArray(op->valuestring) != "get" || !cJSON_IsString(path)) {
                wellFormed = false;
                break;
            }
            const QString key = QString::fromUtf8(path->valuestring);
            cJSON *value = nullptr;
            if (m_scripted.contains(key))
                value = cJSON_Parse(m_scripted.value(key).constData());
            else if (cJSON *node = cJSONUtils_GetPointerCaseSensitive(m_model, path->valuestring))
                value = cJSON_Duplicate(node, true);
            if (!value)
                value = cJSON_CreateArray();
            cJSON *answer = cJSON_CreateObject();
            cJSON_AddStringToObject(answer, "path", path->valuestring);
            cJSON_AddItemToObject(answer, "value", value);
            cJSON_AddItemToArray(answers, answer);
        }
    }
    const QByteArray text = wellFormed ? printUnformatted(answers) : QByteArray();
    cJSON_Delete(answers);
    cJSON_Delete(requests);
    if (!wellFormed)
        protocolError(QStringLiteral("read request is not a list of gets"));
    return text;
}

void FakeBoard::sendAnswer(const QByteArray &payload)
{
    QByteArray bytes = encodeParamPacket(kParamPacketRead, payload);
    FakeBoardFault fault;
    bool faulty = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_faults.isEmpty()) {
            fault = m_faults.takeFirst();
            faulty = true;
        }
        if (faulty && fault.kind == FakeBoardFault::TwoInOneWrite) {
            m_heldAnswer += bytes;
            return;
        }
        bytes.prepend(m_heldAnswer);
        m_heldAnswer.clear();
    }
    if (!faulty) {
        writeAll(bytes);
        return;
    }
    // The header faults hit the last packet of the write.
    const int head = bytes.size() - (kParamPacketHeaderSize + payload.size() + kParamPacketTrailerSize);
    auto setSizes = [&](uint32_t first, uint32_t second) {
        qToLittleEndian(first, bytes.data() + head + 16);
        qToLittleEndian(second, bytes.data() + head + 20);
    };
    switch (fault.kind) {
    case FakeBoardFault::DelayedChunks:
        for (int at = 0; at < bytes.size(); at += qMax(1, fault.bytes)) {
            if (at > 0)
                sleepMs(fault.delayMs);
            if (!writeAll(bytes.mid(at, qMax(1, fault.bytes))))
                break;
        }
        return;
    case FakeBoardFault::BadMagic:
        bytes[head] = '\x57';
        break;
    case FakeBoardFault::SizeZero:
        setSizes(0, 0);
        break;
    case FakeBoardFault::SizeOverLimit:
        setSizes(kParamPacketMaxPayload + 1, kParamPacketMaxPayload + 1);
        break;
    case FakeBoardFault::SecondSizePastPacket:
        setSizes(uint32_t(payload.size()), uint32_t(payload.size()) + 1);
        break;
    case FakeBoardFault::Delay:
        sleepMs(fault.delayMs);
        break;
    case FakeBoardFault::Silence:
        return;
    case FakeBoardFault::CloseBefore:
        writeAll(bytes.left(qMax(0, fault.bytes)));
        closeClient();
        return;
    case FakeBoardFault::TwoInOneWrite:
        break;
    }
    writeAll(bytes);
}

bool FakeBoard::writeAll(const QByteArray &bytes)
{
    std::lock_guard<std::mutex> lock(m_ioMutex);
    if (m_client < 0)
        return false;
    int at = 0;
    while (at < bytes.size()) {
        const ssize_t sent = ::send(m_client, bytes.constData() + at, size_t(bytes.size() - at), MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        at += int(sent);
    }
    return true;
}

void FakeBoard::protocolError(const QString &what)
{
    std::function<void(const QString &)> listener;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_protocolErrors << what;
        listener = m_errorListener;
    }
    m_changed.notify_all();
    if (listener)
        listener(what);
}

bool FakeBoard::setModelJson(const QByteArray &json)
{
    cJSON *model = cJSON_ParseWithLength(json.constData(), size_t(json.size()));
    if (!model)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    cJSON_Delete(m_model);
    m_model = model;
    return true;
}

QByteArray FakeBoard::modelJson() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return printUnformatted(m_model);
}

QByteArray FakeBoard::modelAt(const QString &path) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const cJSON *node = cJSONUtils_GetPointerCaseSensitive(m_model, path.toUtf8().constData());
    return node ? printUnformatted(node) : QByteArray();
}

void FakeBoard::scriptAnswer(const QString &path, const QByteArray &valueJson)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_scripted.insert(path, valueJson);
}

void FakeBoard::scriptFault(const FakeBoardFault &fault)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_faults << fault;
}

bool FakeBoard::sendRaw(const QByteArray &bytes)
{
    return writeAll(bytes);
}

bool FakeBoard::sendUnsolicited(const QByteArray &payload)
{
    return writeAll(encodeParamPacket(kParamPacketRead, payload));
}

QList<FakeBoardPacket> FakeBoard::packets() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_packets;
}

bool FakeBoard::waitForPackets(int count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_packets.size() >= count; });
}

bool FakeBoard::waitForConnection(int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return isConnected(); });
}

bool FakeBoard::isConnected() const
{
    std::lock_guard<std::mutex> lock(m_ioMutex);
    return m_client >= 0;
}

QStringList FakeBoard::protocolErrors() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_protocolErrors;
}

QList<int> FakeBoard::patchFailures() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_patchFailures;
}

void FakeBoard::clearRecords()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_packets.clear();
    m_protocolErrors.clear();
    m_patchFailures.clear();
}

void FakeBoard::setPacketListener(std::function<void(const FakeBoardPacket &)> listener)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_packetListener = std::move(listener);
}

void FakeBoard::setProtocolErrorListener(std::function<void(const QString &)> listener)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_errorListener = std::move(listener);
}
