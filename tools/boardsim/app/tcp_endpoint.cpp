/*
 * Puts a loopback TCP socket in the place of the board's serial line. Open creates the listening
 * socket, WaitForHost accepts one client from it, and DataFd exposes that client. While it is
 * held, OnExtraReadable takes later connections off the queue and closes them. HostGone and Cut
 * release the client, after which WaitForHost can accept the next one.
 */
#include "app/tcp_endpoint.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace boardsim {

std::unique_ptr<TcpEndpoint> TcpEndpoint::Open(int port, QString* error)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        *error = QStringLiteral("socket: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return nullptr;
    }
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 1) != 0) {
        *error = QStringLiteral("cannot listen on 127.0.0.1:%1: %2").arg(port).arg(QString::fromLocal8Bit(strerror(errno)));
        close(fd);
        return nullptr;
    }
    // With port 0 the system picks a free port, so the bound one is read back for Address().
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    return std::unique_ptr<TcpEndpoint>(new TcpEndpoint(fd, ntohs(addr.sin_port)));
}

TcpEndpoint::~TcpEndpoint()
{
    CloseClient();
    close(listen_);
}

// Overwrites client_ without closing it, so the previous host must have been released. A timeout,
// a poll error or a wakeFd signal alone gives false.
bool TcpEndpoint::WaitForHost(int timeoutMs, int wakeFd)
{
    pollfd fds[2] = {{listen_, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    if (poll(fds, 2, timeoutMs) <= 0 || !(fds[0].revents & POLLIN)) {
        return false;
    }
    client_ = accept4(listen_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (client_ < 0) {
        return false;
    }
    const int on = 1;
    setsockopt(client_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return true;
}

void TcpEndpoint::OnExtraReadable()
{
    const int extra = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    if (extra >= 0) {
        close(extra);  // the board has one serial line
    }
}

void TcpEndpoint::CloseClient()
{
    if (client_ >= 0) {
        close(client_);
        client_ = -1;
    }
}

void TcpEndpoint::HostGone()
{
    CloseClient();
}

bool TcpEndpoint::Cut()
{
    // shutdown needs the descriptor still open, so it comes before CloseClient.
    if (client_ >= 0) {
        shutdown(client_, SHUT_RDWR);
    }
    CloseClient();
    return true;
}

}  // namespace boardsim
