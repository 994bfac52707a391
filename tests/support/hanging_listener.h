/*
 * The constructor listens without accepting and then uses up the queue with eight connects of its
 * own; these sockets stay open until the destructor, so the port hangs only while the object
 * lives.
 */
#pragma once
// A listener on 127.0.0.1 whose backlog is full: a connect to it hangs until
// the waiting side gives up. For tests of connect time-outs.
#include <QList>
#include <QtGlobal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

class HangingListener
{
public:
    HangingListener()
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        ::bind(m_listen, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        ::listen(m_listen, 0);
        ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&addr), &len);
        // The bind asked for port 0, so the kernel chose one; getsockname has written it into
        // addr, which the fillers connect to.
        m_port = ntohs(addr.sin_port);
        for (int i = 0; i < 8; ++i) {
            // Non-blocking, or the constructor itself would hang at the first connect the full
            // queue leaves waiting.
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
            m_fillers << fd;
        }
    }
    ~HangingListener()
    {
        for (const int fd : m_fillers)
            ::close(fd);
        ::close(m_listen);
    }
    HangingListener(const HangingListener &) = delete;
    HangingListener &operator=(const HangingListener &) = delete;
    quint16 port() const { return m_port; }

private:
    int m_listen = -1;
    quint16 m_port = 0;
    QList<int> m_fillers;
};
