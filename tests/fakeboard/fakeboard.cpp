/*
 * Plays the board's side of a TCP protocol for tests, answering parameter reads from a JSON model,
 * applying patches to it and storing files it receives. An accept thread gives each connection its
 * own thread, which collects bytes in an inbox, cuts whole packets from it and passes them to a
 * handler; replies then run through scripted faults to the socket. Records, scripts, the model and
 * the connection list are guarded by m_mutex, and a connection's io mutex guards its socket. start
 * comes before openListener, and stop wakes and joins the threads before the sockets and the pipe
 * are closed.
 */
#include "fakeboard.h"

#include <cjson/cJSON.h>
#include "cjson_utils.h"
#include "commandpacket.h"
#include "parampacket.h"
#include "toolservermessage.h"
#include "fakeboard_connection.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>

// Holds the folder for received files. QTemporaryDir deletes the folder and its content when the
// board is destroyed.
struct FakeBoard::Store {
    QTemporaryDir dir;
};

namespace {

// Copies the text into a QByteArray so that cJSON's buffer can be freed here. A failed print gives
// an empty array.
QByteArray printUnformatted(const cJSON *node)
{
    char *text = cJSON_PrintUnformatted(node);
    const QByteArray out(text ? text : "");
    cJSON_free(text);
    return out;
}

// Above the largest file the program sends.
constexpr quint64 kCommandCap = (quint64(1) << 30) + CommandPacket::kSendFileOverhead;

// Partial means that the bytes so far fit the pattern but are too few to decide, so the caller has
// to wait for more and must not refuse them.
enum class Prefix { None, Partial, Full };

// Once controlTagAt gives 2, cutClientFrame waits for this many bytes and cuts exactly that many;
// no length is read from the frame.
constexpr int kFakeControlFrameSize = 72;

// Compares just as many bytes as are there. With a pattern of 4 and 2 matching bytes the result is
// Partial, with 4 it is Full, and one wrong byte gives None however few have arrived.
Prefix prefixOf(const QByteArray &bytes, const char *pattern, int size)
{
    const int n = qMin(bytes.size(), size);
    if (std::memcmp(bytes.constData(), pattern, size_t(n)) != 0)
        return Prefix::None;
    return n == size ? Prefix::Full : Prefix::Partial;
}

// Fields have a fixed width and are filled up with NUL bytes. A field that is full to its last
// byte has no NUL and is taken whole.
QByteArray fieldText(const QByteArray &field)
{
    const int nul = field.indexOf('\0');
    return nul < 0 ? field : field.left(nul);
}

// The answer list with the first item's "path" replaced.
QByteArray answerWithPath(const QByteArray &answer, const QByteArray &path)
{
    // The length is passed because the bytes come from a QByteArray and need not be a C string for
    // the parser.
    cJSON *list = cJSON_ParseWithLength(answer.constData(), size_t(answer.size()));
    cJSON *first = cJSON_GetArrayItem(list, 0);
    if (first)
        cJSON_ReplaceItemInObjectCaseSensitive(first, "path", cJSON_CreateString(path.constData()));
    // An answer that does not parse goes back unchanged; an empty list is printed again without a
    // replacement.
    const QByteArray out = list ? printUnformatted(list) : answer;
    cJSON_Delete(list);
    return out;
}

} // namespace

// The model starts as an empty object, so reads are answered with empty arrays until setModelJson,
// a patch or a script supplies values. No socket is opened before start.
FakeBoard::FakeBoard()
    : m_model(cJSON_CreateObject())
    , m_store(new Store)
{
}

// The threads use the model and the store, so they have to be joined before either is deleted.
FakeBoard::~FakeBoard()
{
    stop();
    cJSON_Delete(m_model);
    delete m_store;
}

namespace {

// A listening TCP socket on 127.0.0.1:port (0: a free port) and the port it got; -1 on failure.
int listenOnLoopback(uint16_t port, uint16_t *bound)
{
    // Close-on-exec keeps the port from staying open in a child process that a test starts.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // SO_REUSEADDR lets a board be started again on the same port while old connections are still
    // in TIME_WAIT.
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The calls depend on each other and stop at the first failure. getsockname overwrites addr
    // with the real address, which is how the number chosen for port 0 becomes known.
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
        ::close(fd);
        return -1;
    }
    *bound = ntohs(addr.sin_port);
    return fd;
}

} // namespace

// Adds a further listener to a running board. The references name the members to fill, so one
// function serves several ports. acceptLoop copies the descriptors on each turn and polls for at
// most 100 ms, so it notices the new one without being woken.
bool FakeBoard::openListener(uint16_t port, int &listen, uint16_t &bound)
{
    uint16_t got = 0;
    const int fd = listenOnLoopback(port, &got);
    if (fd < 0)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    // Fails when this listener is open already or the accept thread isn't running. The socket was
    // made before the lock was taken, so it has to be closed again here.
    if (listen >= 0 || !m_acceptThread.joinable()) {
        ::close(fd);
        return false;
    }
    // Set under the lock because acceptLoop reads the descriptor from its own thread.
    listen = fd;
    bound = got;
    return true;
}

// Opens the listener and the wake pipe, then starts the accept thread. It returns false if the
// board is running or a socket or pipe can't be made.
bool FakeBoard::start(uint16_t port)
{
    if (m_acceptThread.joinable())
        return false;
    // No lock is needed yet, since no thread of the board exists at this point.
    m_listen = listenOnLoopback(port, &m_port);
    if (m_listen < 0)
        return false;
    if (::pipe2(m_wake, O_CLOEXEC) != 0) {
        ::close(m_listen);
        m_listen = -1;
        return false;
    }
    {
        // An earlier stop leaves the flag set; without the reset, pause would report a stop at
        // once after a restart.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = false;
    }
    // Last, because the thread reads m_listen and m_wake from its first turn on.
    m_acceptThread = std::thread([this] { acceptLoop(); });
    return true;
}

// Ends the threads in a fixed order: set the flag for those in pause, write to the pipe for those
// in poll, join the accept thread, then close and join the connections. Called on a board that
// isn't running, it returns at once.
void FakeBoard::stop()
{
    if (!m_acceptThread.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    // The wake pipe stays readable: every thread polling it leaves.
    const char wake = 1;
    (void)!::write(m_wake[1], &wake, 1);
    // After this join nothing can add a connection, so the list taken below is complete.
    m_acceptThread.join();
    std::vector<ConnectionPtr> connections;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The list is moved out because the joins must happen without m_mutex: an ending
        // connection thread takes that mutex to set its flag, and would wait for ever if it were
        // held here.
        connections.swap(m_connections);
    }
    for (const ConnectionPtr &connection : connections)
        closeConnection(connection);
    for (const ConnectionPtr &connection : connections)
        connection->thread.join();
    ::close(m_listen);
    // The listeners and the pipe are closed after the joins, since the threads poll them until
    // they end.
    for (int *fd : {&m_toolListen, &m_videoListen}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
    ::close(m_wake[0]);
    ::close(m_wake[1]);
    m_listen = m_wake[0] = m_wake[1] = -1;
}

uint16_t FakeBoard::port() const
{
    return m_port;
}

// A sleep that stop can cut short: true when the time has passed, false when the board is
// stopping, and callers then give up what they were sending. Other notifications wake it too, but
// the predicate sends it back to waiting. Zero or less returns true at once.
bool FakeBoard::pause(int ms) const
{
    if (ms <= 0)
        return true;
    std::unique_lock<std::mutex> lock(m_mutex);
    return !m_changed.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stopping; });
}

// Each turn takes at most one connection. A second one waiting stays readable in its listener and
// is taken on the next turn.
void FakeBoard::acceptLoop()
{
    for (;;) {
        // Local copies, because openListener may set the members while this thread is inside poll.
        int toolListen, videoListen;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            toolListen = m_toolListen;
            videoListen = m_videoListen;
        }
        // A listener not started is -1, which poll skips.
        pollfd fds[4] = {{m_wake[0], POLLIN, 0}, {m_listen, POLLIN, 0}, {toolListen, POLLIN, 0},
                         {videoListen, POLLIN, 0}};
        // The timeout bounds how long a listener opened later goes unnoticed. A failed poll, such
        // as one interrupted by a signal, just starts the next turn.
        if (::poll(fds, 4, 100) < 0)
            continue;
        if (fds[0].revents)
            return;
        // Chooses one listener, the tool port before the video port before the main one, so that
        // exactly one accept follows.
        const bool tool = toolListen >= 0 && (fds[2].revents & POLLIN);
        const bool video = !tool && videoListen >= 0 && (fds[3].revents & POLLIN);
        if (!tool && !video && !(fds[1].revents & POLLIN))
            continue;
        const int accepted = ::accept4(tool ? toolListen : video ? videoListen : m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (accepted < 0)
            continue;
        // Shared ownership: the list, the connection's thread and a sender may each hold it, and
        // the last one to let go frees it.
        auto connection = std::make_shared<Connection>();
        connection->fd = accepted;
        connection->toolPort = tool;
        connection->video = video;
        // Threads that have finished still need a join. They are collected under the lock and
        // joined after it is released, so that other threads are not held up meanwhile.
        std::vector<ConnectionPtr> ended;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (auto it = m_connections.begin(); it != m_connections.end();) {
                if ((*it)->ended) {
                    ended.push_back(*it);
                    it = m_connections.erase(it);
                } else {
                    ++it;
                }
            }
            m_connections.push_back(connection);
            // Started while m_mutex is held, so the thread handle is stored before anyone can find
            // the connection in the list or see it as ended.
            connection->thread = std::thread([this, connection] { serveConnection(connection); });
        }
        for (const ConnectionPtr &done : ended)
            done->thread.join();
        // Wakes waitForConnection, whose count may have risen.
        m_changed.notify_all();
    }
}

// The whole life of a connection thread: stream or receive until it ends, close, release the
// descriptor, and set the ended flag by which acceptLoop knows that a join won't take long.
void FakeBoard::serveConnection(const ConnectionPtr &connection)
{
    if (connection->video)
        streamVideo(connection);
    else
        receivePackets(connection);
    closeConnection(connection);
    {
        // Under io, a send in progress finishes first, and later ones see the closed flag set just
        // before. Otherwise a write could reach a new socket that was given the same descriptor
        // number.
        std::lock_guard<std::mutex> lock(connection->io);
        ::close(connection->fd);
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        connection->ended = true;
    }
    m_changed.notify_all();
}

// Just this thread touches the inbox, so it needs no lock. The loop ends when the board stops, the
// peer closes, recv fails or closeConnection shuts the socket down.
void FakeBoard::receivePackets(const ConnectionPtr &connection)
{
    char buffer[65536];
    for (;;) {
        pollfd fds[2] = {{m_wake[0], POLLIN, 0}, {connection->fd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0)
            continue;
        if (fds[0].revents)
            break;
        const ssize_t got = ::recv(connection->fd, buffer, sizeof buffer, 0);
        if (got <= 0)
            break;
        // TCP keeps no packet borders: one read may bring part of a packet or several. The bytes
        // are collected, and the loop below cuts as many whole packets as there are.
        connection->inbox.append(buffer, int(got));
        while (!connection->closed && cutClientFrame(connection)) {
        }
    }
}

// May be called from any thread and more than once; the first call does the work. It shuts the
// socket down without closing the descriptor, because the connection's own thread may still be
// using it and closes it at its end.
void FakeBoard::closeConnection(const ConnectionPtr &connection)
{
    {
        std::lock_guard<std::mutex> lock(connection->io);
        if (connection->closed)
            return;
        ::shutdown(connection->fd, SHUT_RDWR);
        connection->closed = true;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // Bytes held back for a joint write belong to this link; if kept, they would be put in front
    // of the first answer on the next one.
    if (m_link.lock() == connection)
        m_heldAnswer.clear();
    m_changed.notify_all();
}

// Picks the connection for messages that answer no request: the one that last sent a parameter or
// command packet, or, if that is gone, the newest open one that isn't video. Null when there is
// none.
FakeBoard::ConnectionPtr FakeBoard::linkConnection() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ConnectionPtr link = m_link.lock();
    if (link && !link->closed)
        return link;
    // New connections are added at the back, so walking backwards meets the newest first.
    for (auto it = m_connections.rbegin(); it != m_connections.rend(); ++it) {
        if (!(*it)->closed && !(*it)->video)
            return *it;
    }
    return nullptr;
}

void FakeBoard::markLink(const ConnectionPtr &connection)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_link = connection;
}

// Cuts one parameter or command packet from the front of the connection's inbox; false when it
// needs more bytes or the stream broke (then the connection is closed).
bool FakeBoard::cutClientFrame(const ConnectionPtr &connection)
{
    QByteArray &inbox = connection->inbox;
    if (inbox.isEmpty())
        return false;
    // After a bad header the start of the next packet can't be found, so the waiting bytes are
    // dropped and the connection is closed. It returns false so that a caller can report and leave
    // in one statement.
    auto refuse = [&](const QString &what) {
        protocolError(what);
        inbox.clear();
        closeConnection(connection);
        return false;
    };
    // 1 means that more bytes are needed to decide, and 2 that a control frame starts here. Any
    // other result goes on to the packet kinds below.
    const int control = controlTagAt(connection);
    if (control == 1 || (control == 2 && inbox.size() < kFakeControlFrameSize))
        return false;
    if (control == 2) {
        const QByteArray raw = inbox.left(kFakeControlFrameSize);
        inbox.remove(0, kFakeControlFrameSize);
        handleControlFrame(connection, raw);
        return true;
    }
    // The tool port takes control frames and nothing else.
    if (connection->toolPort)
        return refuse(QStringLiteral("bad magic"));
    // Partial passes this test as well and then waits at the size check. With 2 matching bytes the
    // inbox is shorter than the header, so nothing is refused too early.
    const Prefix magic = prefixOf(inbox, kParamPacketMagic, 4);
    if (magic != Prefix::None) {
        if (inbox.size() < kParamPacketHeaderSize)
            return false;
        const ParamPacketHeader h = readParamPacketHeader(inbox.constData());
        // Checked before the sizes are added up below: the limit keeps the conversion to int and
        // the sum in range.
        if (h.payloadSize == 0 || h.payloadSize > kParamPacketMaxPayload)
            return refuse(QStringLiteral("bad payload size"));
        if (h.repeatedSize > h.payloadSize)
            return refuse(QStringLiteral("second size past the packet"));
        const int total = kParamPacketHeaderSize + int(h.payloadSize) + kParamPacketTrailerSize;
        if (inbox.size() < total)
            return false;
        ParamPacket packet;
        packet.commandID = h.commandID;
        packet.word8 = h.word8;
        packet.word12 = h.word12;
        packet.payloadSize = h.payloadSize;
        packet.repeatedSize = h.repeatedSize;
        packet.raw = inbox.left(total);
        packet.trailer = packet.raw.right(kParamPacketTrailerSize);
        // Removed before handling, so the next round starts at the following packet whatever the
        // handler does.
        inbox.remove(0, total);
        markLink(connection);
        handlePacket(connection, packet);
        return true;
    }
    for (const char *tag : {CommandPacket::kSendFileTag, CommandPacket::kOffRawTag, CommandPacket::kGetAwbTag}) {
        const Prefix p = prefixOf(inbox, tag, CommandPacket::kTagSize);
        if (p == Prefix::None)
            continue;
        // The packet size is the eight bytes from offset 8, so it can be read once 16 bytes are
        // there.
        if (inbox.size() < 16)
            return false;
        const quint64 size = qFromLittleEndian<quint64>(inbox.constData() + 8);
        // The stated size covers the whole packet, header included, so a value below the header
        // size can't be true. The upper bound keeps a wrong size from making the board wait and
        // collect without end.
        if (size < quint64(CommandPacket::kHeaderSize) || size > kCommandCap)
            return refuse(QStringLiteral("bad command packet size %1").arg(size));
        if (quint64(inbox.size()) < size)
            return false;
        const QByteArray bytes = inbox.left(int(size));
        inbox.remove(0, int(size));
        markLink(connection);
        // The tag constant is padded to its full width; the handler compares the text without the
        // padding.
        handleCommand(connection, fieldText(QByteArray(tag, CommandPacket::kTagSize)), bytes);
        return true;
    }
    return refuse(QStringLiteral("bad magic"));
}

// Builds the reply first, then records the command, tells the listener and sends last. A test that
// has received the reply therefore finds the command in commands().
void FakeBoard::handleCommand(const ConnectionPtr &connection, const QByteArray &tag, const QByteArray &bytes)
{
    FakeBoardCommand command;
    command.tag = tag;
    command.packetSize = quint64(bytes.size());
    command.raw = bytes;
    QByteArray reply;
    const char *p = bytes.constData();
    // Both words must be -1. A violation is recorded, but the command is still carried out and
    // answered.
    const bool reserved = qFromLittleEndian<qint32>(p + 16) == -1 && qFromLittleEndian<qint32>(p + 20) == -1;
    if (!reserved)
        protocolError(QStringLiteral("%1: reserved words not -1").arg(QString::fromLatin1(tag)));
    if (tag == "SendFile") {
        reply = receiveFile(command, bytes);
    } else if (tag == "OffRAW") {
        if (bytes.size() != CommandPacket::kOffRawSize) {
            protocolError(QStringLiteral("OffRAW of %1 bytes").arg(bytes.size()));
        } else {
            // Of the modes, just the one that sends a frame gets a reply.
            command.mode = qFromLittleEndian<qint32>(p + 24);
            if (command.mode == CommandPacket::kOffRawSendFrame)
                reply = buildToolServerMessage("ENQUEUEVXRAWFILE", {"Success", "0"});
        }
    } else if (tag == "GetAWBp") {
        // The request carries no data: it must have its exact size and be zero from byte 24 to the
        // end.
        if (bytes.size() != CommandPacket::kGetAwbSize || bytes.mid(24) != QByteArray(bytes.size() - 24, '\0')) {
            protocolError(QStringLiteral("GetAWBp malformed"));
        } else {
            std::lock_guard<std::mutex> lock(m_mutex);
            reply = buildToolServerMessage("SendFile", {m_awbName, m_awbBytes});
        }
    }
    std::function<void(const FakeBoardCommand &)> listener;
    int enqueueDelay = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_commands << command;
        listener = m_commandListener;
        enqueueDelay = m_enqueueDelay;
    }
    m_changed.notify_all();
    // Called on the connection's thread with a copy taken under the lock, so it may call the
    // board's methods without waiting for itself.
    if (listener)
        listener(command);
    if (reply.isEmpty())
        return;
    if (command.mode == CommandPacket::kOffRawSendFrame) {
        // A negative delay withholds the reply altogether, which lets a test reach the client's
        // timeout.
        if (enqueueDelay < 0 || !pause(enqueueDelay))
            return;
    }
    sendMessageBytes(connection, reply);
}

// Checks a file packet, stores the data and returns the reply. The fields are filled in step by
// step, so a command that fails late, at the hash for instance, is recorded with its folder, name
// and data.
QByteArray FakeBoard::receiveFile(FakeBoardCommand &command, const QByteArray &bytes)
{
    using namespace CommandPacket;
    // Each failure goes both ways: into the protocol errors for the test, and back to the sender
    // as a "Failed" reply with the same reason.
    auto failed = [&](const QString &reason) {
        protocolError(QStringLiteral("SendFile: ") + reason);
        return buildToolServerMessage("FileTransfer", {"Failed", reason.toUtf8()});
    };
    // Must come first, since the reads below use fixed offsets.
    if (bytes.size() < kSendFileOverhead)
        return failed(QStringLiteral("packet too short"));
    const char *p = bytes.constData();
    if (qFromLittleEndian<qint32>(p + 24) != kFolderField || qFromLittleEndian<qint32>(p + 284) != kNameField)
        return failed(QStringLiteral("field lengths"));
    const quint64 n = qFromLittleEndian<quint64>(p + kDataLengthAt);
    // The data is what remains after the fixed parts: with 10 bytes beyond kSendFileOverhead the
    // field has to say 10.
    if (n != quint64(bytes.size() - kSendFileOverhead))
        return failed(QStringLiteral("data length %1 in a packet of %2").arg(n).arg(bytes.size()));
    command.folder = fieldText(bytes.mid(kFolderAt, kFolderField));
    command.name = fieldText(bytes.mid(kNameAt, kNameField));
    command.data = bytes.mid(kDataAt, int(n));
    // The hash follows the data directly, so its place depends on n, which has been checked by
    // now.
    const uint32_t hash = qFromLittleEndian<uint32_t>(p + kDataAt + n);
    command.hashOk = hash == dataHash(command.data.constData(), command.data.size());
    if (!command.hashOk)
        return failed(QStringLiteral("hash mismatch"));
    const QString base = boardFileBaseName(QString::fromUtf8(command.name));
    if (base.isEmpty())
        return failed(QStringLiteral("bad file name"));
    // Files go straight into the store folder under their base name. The folder sent with them is
    // recorded but makes no subfolder, so two files with the same base name replace each other.
    QFile file(QDir(m_store->dir.path()).filePath(base));
    if (!file.open(QIODevice::WriteOnly) || file.write(command.data) != command.data.size())
        return failed(QStringLiteral("cannot store"));
    return buildToolServerMessage("FileTransfer", {"Success", command.name});
}

// Sends a tool message to the target, or to the link when the target is null. One scripted fault
// is used up per message, in the order they were scripted. True doesn't promise that bytes went
// out: held and silenced messages return it too.
bool FakeBoard::sendMessageBytes(const ConnectionPtr &target, const QByteArray &message)
{
    const ConnectionPtr connection = target ? target : linkConnection();
    if (!connection)
        return false;
    FakeBoardMessageFault fault;
    bool faulty = false;
    QByteArray bytes = message;
    std::function<void(const QByteArray &)> listener;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        listener = m_messageListener;
        if (!m_messageFaults.isEmpty()) {
            fault = m_messageFaults.takeFirst();
            faulty = true;
        }
        // Nothing is sent now; the bytes wait in m_heldAnswer. If A is held and B follows, the
        // client gets A and B in a single write.
        if (faulty && fault.kind == FakeBoardMessageFault::JoinNext) {
            m_heldAnswer += bytes;
            if (listener)
                listener(message);
            return true;
        }
        bytes.prepend(m_heldAnswer);
        m_heldAnswer.clear();
    }
    if (listener)
        listener(message);
    if (!faulty)
        return writeAll(connection, bytes);
    switch (fault.kind) {
    case FakeBoardMessageFault::Split:
        // With 10 bytes and a piece size of 4 this sends 4, 4 and 2, pausing before the second and
        // the third. qMax keeps a size of 0 from looping for ever.
        for (int at = 0; at < bytes.size(); at += qMax(1, fault.bytes)) {
            if (at > 0 && !pause(fault.delayMs))
                return false;
            if (!writeAll(connection, bytes.mid(at, qMax(1, fault.bytes))))
                return false;
        }
        return true;
    case FakeBoardMessageFault::GarbagePrefix:
        return writeAll(connection, QByteArray(qMax(1, fault.bytes), 'g') + bytes);
    // Bytes held earlier were already joined to this message, so they are swallowed with it.
    case FakeBoardMessageFault::Silence:
        return true;
    case FakeBoardMessageFault::JoinNext:
        break;
    }
    return writeAll(connection, bytes);
}

bool FakeBoard::sendMessage(const QByteArray &kind, const QList<QByteArray> &fields)
{
    return sendMessageBytes(nullptr, buildToolServerMessage(kind, fields));
}

void FakeBoard::scriptMessageFault(const FakeBoardMessageFault &fault)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_messageFaults << fault;
}

void FakeBoard::scriptAwbImage(const QByteArray &name, const QByteArray &bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_awbName = name;
    m_awbBytes = bytes;
}

// Zero replies at once, a positive number waits that many milliseconds, and a negative one never
// replies.
void FakeBoard::setEnqueueDelay(int delayMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_enqueueDelay = delayMs;
}

QString FakeBoard::storeFolder() const
{
    return m_store->dir.path();
}

QList<FakeBoardCommand> FakeBoard::commands() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_commands;
}

// Counts the commands since the last clearRecords and returns true at once if there are enough.
// False means that the time ran out.
bool FakeBoard::waitForCommands(int count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_commands.size() >= count; });
}

void FakeBoard::setCommandListener(std::function<void(const FakeBoardCommand &)> listener)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_commandListener = std::move(listener);
}

void FakeBoard::setMessageListener(std::function<void(const QByteArray &)> listener)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_messageListener = std::move(listener);
}

// Handles a packet whose frame is sound but whose fields may still break the rules. All violations
// are reported, not just the first. A packet with one is neither applied nor answered, yet it is
// still recorded and shown to the listener.
void FakeBoard::handlePacket(const ConnectionPtr &connection, const ParamPacket &packet)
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
        cJSON *patch = cJSON_ParseWithLength(packet.payload().data, size_t(packet.payload().size));
        if (!patch) {
            protocolError(QStringLiteral("patch is not JSON"));
        } else {
            std::lock_guard<std::mutex> lock(m_mutex);
            // cJSON stops at the first operation that fails, so earlier ones of the same patch
            // stay applied. The code is kept for patchFailures; a write gets no answer in either
            // case.
            const int code = cJSONUtils_ApplyPatchesCaseSensitive(m_model, patch);
            if (code != 0)
                m_patchFailures << code;
        }
        cJSON_Delete(patch);
    } else if (violations.isEmpty()) {
        answer = answerFor(packet.payload().toByteArray());
    }

    const FakeBoardPacket received {packet.commandID, packet.payload().toByteArray(), packet.raw};
    std::function<void(const FakeBoardPacket &)> listener;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_packets << received;
        listener = m_packetListener;
    }
    m_changed.notify_all();
    if (listener)
        listener(received);
    // Empty for writes and for refused requests. Sent after recording, so a client that has its
    // answer can rely on packets() holding the request.
    if (!answer.isEmpty())
        sendAnswer(connection, answer);
}

// Turns a list of gets into a list of path and value pairs. With the model {"a":5},
// [{"op":"get","path":"/a"}] gives [{"path":"/a","value":5}]. One bad entry rejects the whole
// request.
QByteArray FakeBoard::answerFor(const QByteArray &payload)
{
    cJSON *requests = cJSON_ParseWithLength(payload.constData(), size_t(payload.size()));
    // Covers text that isn't JSON too: the parser returns null, which is not an array and which
    // cJSON_Delete accepts.
    if (!cJSON_IsArray(requests)) {
        cJSON_Delete(requests);
        protocolError(QStringLiteral("read request is not a JSON array"));
        return QByteArray();
    }
    cJSON *answers = cJSON_CreateArray();
    // The error is remembered here and reported after the lock is released, because protocolError
    // takes the same mutex.
    bool wellFormed = true;
    {
        // Held over the whole loop, so the values of one answer come from one state of the model.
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
            // A scripted answer goes before the model. A model value is duplicated because the
            // answer tree owns its nodes and deletes them at the end.
            cJSON *value = nullptr;
            if (m_scripted.contains(key))
                value = cJSON_Parse(m_scripted.value(key).constData());
            else if (cJSON *node = cJSONUtils_GetPointerCaseSensitive(m_model, path->valuestring))
                value = cJSON_Duplicate(node, true);
            // An unknown path, or a scripted text that doesn't parse, is answered with [].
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

// Packs the answer and sends it, applying the next scripted fault if there is one. Faults that
// change the content come before packing, header faults after it.
void FakeBoard::sendAnswer(const ConnectionPtr &connection, const QByteArray &answer)
{
    QByteArray payload = answer;
    FakeBoardFault fault;
    bool faulty = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_faults.isEmpty()) {
            fault = m_faults.takeFirst();
            faulty = true;
        }
    }
    // The raw text goes out in place of the answer, without a packet around it; bytes held earlier
    // stay held.
    if (faulty && fault.kind == FakeBoardFault::StatusMessage) {
        writeAll(connection, fault.text);
        return;
    }
    // Replaced before packing, so the sizes in the header fit the changed payload and the path is
    // the only thing wrong.
    if (faulty && fault.kind == FakeBoardFault::AnswerPath)
        payload = answerWithPath(payload, fault.text);
    QByteArray bytes = encodeParamPacket(kParamPacketRead, payload);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (faulty && fault.kind == FakeBoardFault::TwoInOneWrite) {
            m_heldAnswer += bytes;
            return;
        }
        bytes.prepend(m_heldAnswer);
        m_heldAnswer.clear();
    }
    if (!faulty) {
        writeAll(connection, bytes);
        return;
    }
    // The header faults hit the last packet of the write.
    const int head = bytes.size() - (kParamPacketHeaderSize + payload.size() + kParamPacketTrailerSize);
    // Overwrites the two payload sizes at offsets 16 and 20 of the header; the payload itself
    // keeps its length.
    auto setSizes = [&](uint32_t first, uint32_t second) {
        qToLittleEndian(first, bytes.data() + head + 16);
        qToLittleEndian(second, bytes.data() + head + 20);
    };
    switch (fault.kind) {
    case FakeBoardFault::DelayedChunks:
        for (int at = 0; at < bytes.size(); at += qMax(1, fault.bytes)) {
            if (at > 0 && !pause(fault.delayMs))
                return;
            if (!writeAll(connection, bytes.mid(at, qMax(1, fault.bytes))))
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
    // The first size stays right and the second is one more, so a reader that checks the first
    // alone would not notice.
    case FakeBoardFault::SecondSizePastPacket:
        setSizes(uint32_t(payload.size()), uint32_t(payload.size()) + 1);
        break;
    case FakeBoardFault::Delay:
        if (!pause(fault.delayMs))
            return;
        break;
    case FakeBoardFault::Silence:
        return;
    // Sends the first fault.bytes bytes, none for 0 or less, and then closes, so the client sees
    // the stream end inside an answer.
    case FakeBoardFault::CloseBefore:
        writeAll(connection, bytes.left(qMax(0, fault.bytes)));
        closeConnection(connection);
        return;
    // These three were dealt with above; AnswerPath arrives here and sends its changed packet as
    // usual.
    case FakeBoardFault::TwoInOneWrite:
    case FakeBoardFault::StatusMessage:
    case FakeBoardFault::AnswerPath:
        break;
    }
    writeAll(connection, bytes);
}

// Sends everything or returns false. io is held for the whole loop, so messages from two threads
// can't mix on the wire.
bool FakeBoard::writeAll(const ConnectionPtr &connection, const QByteArray &bytes)
{
    if (!connection)
        return false;
    std::lock_guard<std::mutex> lock(connection->io);
    if (connection->closed)
        return false;
    int at = 0;
    while (at < bytes.size()) {
        // send may take fewer bytes than offered, so the loop goes on from at. MSG_NOSIGNAL turns
        // a write to a closed peer into an error return; the SIGPIPE it would raise otherwise ends
        // the process.
        const ssize_t sent = ::send(connection->fd, bytes.constData() + at, size_t(bytes.size() - at), MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        at += int(sent);
    }
    return true;
}

// Takes m_mutex itself, so it must be called without it. The listener runs after the lock is
// released.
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

// Parsed before the lock is taken, and text that isn't JSON leaves the old model in place.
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

// The path is a JSON pointer. A missing node gives an empty array, which differs from a null
// value, printed as "null".
QByteArray FakeBoard::modelAt(const QString &path) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const cJSON *node = cJSONUtils_GetPointerCaseSensitive(m_model, path.toUtf8().constData());
    return node ? printUnformatted(node) : QByteArray();
}

// The value stays until it is scripted anew, and hides the model at this path: a later write
// changes the model but not the answer.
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

// Sends the bytes as they are to the link, past the scripted faults and without the held bytes.
bool FakeBoard::sendRaw(const QByteArray &bytes)
{
    return writeAll(linkConnection(), bytes);
}

// Packs the payload as a read answer nobody asked for. It takes held bytes along in front but uses
// up no scripted fault.
bool FakeBoard::sendUnsolicited(const QByteArray &payload)
{
    QByteArray bytes = encodeParamPacket(kParamPacketRead, payload);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        bytes.prepend(m_heldAnswer);
        m_heldAnswer.clear();
    }
    return writeAll(linkConnection(), bytes);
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
    // The predicate runs with m_mutex held, so it has to use openConnections; connectionCount
    // would lock the mutex a second time.
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return openConnections() > 0; });
}

bool FakeBoard::isConnected() const
{
    return connectionCount() > 0;
}

int FakeBoard::connectionCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return openConnections();
}

// The caller must hold m_mutex. Closed connections can stay in the list until acceptLoop removes
// them, so they are skipped here.
int FakeBoard::openConnections() const
{
    int open = 0;
    for (const ConnectionPtr &connection : m_connections)
        open += connection->closed ? 0 : 1;
    return open;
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

// Empties what was recorded, so the wait functions count from zero again. The model, scripted
// answers, pending faults and listeners stay.
void FakeBoard::clearRecords()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_packets.clear();
    m_protocolErrors.clear();
    m_patchFailures.clear();
    m_commands.clear();
    m_controlFrames.clear();
    m_i2cCommands.clear();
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
