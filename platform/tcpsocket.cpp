/*
 * Runs one non-blocking IPv4 connection: Create, then Connect, then SendAll and Receive until
 * Close. Create, Connect and Close hold lifeMutex_, so a Close waits for a Connect in progress.
 * SendAll and Receive hold ioMutex_, so a receive waits while a send is waiting for room. Where
 * both locks are needed, lifeMutex_ is taken first; the reverse order could deadlock.
 */
#include "platform/tcpsocket.h"

#include <QDeadlineTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr int kSendTimeoutMs = 10;
constexpr int kReceiveTimeoutMs = 2;
constexpr int kReceiveBufferBytes = 10240;

// Splits milliseconds into seconds and microseconds: 10 becomes 0 s and 10000 us.
bool SetTimeoutOption(int fd, int option, int milliseconds)
{
    timeval tv{};
    tv.tv_sec = milliseconds / 1000;
    tv.tv_usec = (milliseconds % 1000) * 1000;
    return ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof(tv)) == 0;
}

// Waits for `events` on fd; true when one of them arrived, false on time-out, error or hang-up.
bool WaitFor(int fd, short events, int timeoutMs)
{
    pollfd p{fd, events, 0};
    int rc = 0;
    do {
        rc = ::poll(&p, 1, timeoutMs);
    } while (rc < 0 && errno == EINTR);
    return rc > 0 && (p.revents & events) != 0;
}

}  // namespace

TcpSocket::TcpSocket() = default;

TcpSocket::~TcpSocket()
{
    Close();
}

bool TcpSocket::Create()
{
    std::lock_guard<std::mutex> life(lifeMutex_);
    CloseLocked();
    // Reset for the new socket, or the end of the previous connection would still be reported.
    peerClosed_ = false;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    {
        std::lock_guard<std::mutex> io(ioMutex_);
        fd_ = fd;
    }
    const int rcvbuf = kReceiveBufferBytes;
    return SetTimeoutOption(fd, SO_SNDTIMEO, kSendTimeoutMs) && SetTimeoutOption(fd, SO_RCVTIMEO, kReceiveTimeoutMs) &&
           ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof(rcvbuf)) == 0;
}

bool TcpSocket::Connect(const QByteArray& ipv4, int port, int timeoutMs)
{
    std::lock_guard<std::mutex> life(lifeMutex_);
    const int fd = fd_;
    if (fd < 0) {
        return false;
    }
    const in_addr_t address = ::inet_addr(ipv4.constData());
    if (address == INADDR_NONE) {
        return false;
    }
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = address;
    peer.sin_port = htons(static_cast<quint16>(port));
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof(peer)) == 0) {
        return true;
    }
    // A non-blocking connect normally reports EINPROGRESS and finishes in the background; other
    // errors are final here.
    if (errno != EINPROGRESS) {
        return false;
    }
    if (!WaitFor(fd, POLLOUT, timeoutMs)) {
        return false;
    }
    // Writable also means "failed": a refused connection is only told apart by its pending error.
    int error = 0;
    socklen_t size = sizeof(error);
    return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

// A result between 0 and length means the time ran out or the connection failed part-way; the
// caller can tell how much the socket accepted.
qint64 TcpSocket::SendAll(const char* data, qint64 length, int boundMs)
{
    std::lock_guard<std::mutex> io(ioMutex_);
    const int fd = fd_;
    if (fd < 0) {
        return -1;
    }
    const QDeadlineTimer deadline(boundMs);
    qint64 sent = 0;
    while (sent < length) {
        const ssize_t n = ::send(fd, data + sent, static_cast<size_t>(length - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += n;
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A full send buffer is the one failure worth waiting out. Other errors end the loop with
        // the count so far.
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            break;
        }
        // The deadline was fixed before the loop, so progress does not extend it: after 30 ms of a
        // 100 ms bound, this wait gets at most 70.
        const qint64 left = deadline.remainingTime();
        if (left <= 0 || !WaitFor(fd, POLLOUT, static_cast<int>(left))) {
            break;
        }
    }
    return sent;
}

qint64 TcpSocket::Receive(char* buffer, qint64 maxLength)
{
    std::lock_guard<std::mutex> io(ioMutex_);
    const int fd = fd_;
    // A zero-length recv would return 0 and be mistaken below for the end of the stream.
    if (fd < 0 || maxLength <= 0) {
        return fd < 0 ? -1 : 0;
    }
    const ssize_t n = ::recv(fd, buffer, static_cast<size_t>(maxLength), MSG_DONTWAIT);
    if (n == 0) {
        peerClosed_ = true;  // the end of the stream: nothing will ever come again
    }
    if (n >= 0) {
        return n;
    }
    return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? 0 : -1;
}

void TcpSocket::Close()
{
    std::lock_guard<std::mutex> life(lifeMutex_);
    CloseLocked();
}

// The caller must hold lifeMutex_, which keeps fd_ from changing between this read and the close.
void TcpSocket::CloseLocked()
{
    const int fd = fd_;
    if (fd < 0) {
        return;
    }
    // Wakes a send that is waiting for room, so the lock below is free within a moment.
    ::shutdown(fd, SHUT_RDWR);
    std::lock_guard<std::mutex> io(ioMutex_);
    ::close(fd);
    fd_ = -1;
}

}  // namespace platform
