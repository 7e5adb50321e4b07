#pragma once
// An IPv4 TCP client socket over POSIX sockets, shared by a sending thread and a receiving thread.
// One small lock covers send, receive and close, so a descriptor is never closed (and its number
// reused by another connection) while a send or receive is using it.
#include <QByteArray>
#include <mutex>
#include <QtGlobal>
#include <atomic>

namespace platform {

class TcpSocket {
public:
    TcpSocket();
    ~TcpSocket();
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    // A fresh non-blocking stream socket (any previous one is closed) with send time-out 10 ms, receive
    // time-out 2 ms and a 10240-byte receive buffer. False when the socket or an option fails; a socket
    // that was created stays until Close.
    bool Create();
    // Connects the created socket to a dotted IPv4 address. False for an unparsable address (and for
    // 255.255.255.255), a refused connection, or no answer within `timeoutMs`.
    bool Connect(const QByteArray& ipv4, int port, int timeoutMs);
    bool IsValid() const { return fd_.load() >= 0; }
    // Sends every byte unless the peer stops taking them for `boundMs` in total or the connection
    // fails; returns the number of bytes sent (-1 without a socket). Never raises SIGPIPE.
    qint64 SendAll(const char* data, qint64 length, int boundMs);
    // Takes what has arrived, at most `maxLength` bytes, without waiting: > 0 bytes read, 0 nothing
    // there (or the peer has closed: PeerClosed), -1 error or no socket.
    qint64 Receive(char* buffer, qint64 maxLength);
    // The peer closed its side (a receive found the end of the stream) since the socket was created.
    bool PeerClosed() const { return peerClosed_; }
    // Shuts the connection down (waking a send that waits) and releases the descriptor.
    void Close();

private:
    void CloseLocked();

    std::mutex lifeMutex_;  // serialises Create, Connect and Close
    std::mutex ioMutex_;    // held while the descriptor is in use
    std::atomic<int> fd_{-1};
    std::atomic<bool> peerClosed_{false};
};

}  // namespace platform
