/*
 * Fetches one file over UDP in lock step: a request goes to the server's port, then each expected
 * data block is appended and acknowledged before the next is awaited. TftpRead does the whole
 * transfer in the caller's thread, and a small owner class closes its socket on each way out. One
 * packet is kept for sending again, first the request and later the newest acknowledgement.
 */
#include "sim/simtftpclient.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform::sim {

namespace {

constexpr int kBlock = 512;
constexpr int kTries = 5;
constexpr int kWaitMs = 1000;
constexpr int kSliceMs = 20;

int Word(const unsigned char* p)
{
    return (p[0] << 8) | p[1];
}

QByteArray Packet(int opcode, int number)
{
    QByteArray packet(4, '\0');
    packet[0] = static_cast<char>(opcode >> 8);
    packet[1] = static_cast<char>(opcode);
    packet[2] = static_cast<char>(number >> 8);
    packet[3] = static_cast<char>(number);
    return packet;
}

// Owns the descriptor. Copying is barred because two owners would close the same number twice.
class Socket {
public:
    Socket() : fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
    ~Socket()
    {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    const int fd;
};

}  // namespace

bool TftpRead(const QString& host, quint16 port, const QString& name, QByteArray& bytes, QString& error,
              const std::function<bool()>& stop)
{
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(port);
    // Only a numeric address passes; no host name is looked up.
    if (::inet_pton(AF_INET, host.toLatin1().constData(), &server.sin_addr) != 1) {
        error = QStringLiteral("Bad server address %1").arg(host);
        return false;
    }
    Socket socket;
    if (socket.fd < 0) {
        error = QStringLiteral("No socket: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    QByteArray request;
    request.append('\0').append('\1').append(name.toLatin1()).append('\0').append("octet").append('\0');

    bytes.clear();
    sockaddr_in peer{};      // the transfer's own port, learnt from the first block
    bool havePeer = false;
    QByteArray last = request;  // what to send again when nothing comes
    sockaddr_in lastTo = server;
    int expected = 1;
    bool sendFirst = true;  // the request; an acknowledgement goes out when its block comes
    for (;;) {
        bool gotBlock = false;
        // Block 1 is asked for up to five times. For a later block the acknowledgement has already
        // gone out, so the first round only waits and the other four send it again.
        for (int attempt = 0; attempt < kTries && !gotBlock; ++attempt) {
            if (attempt > 0 || sendFirst) {
                ::sendto(socket.fd, last.constData(), static_cast<size_t>(last.size()), 0,
                         reinterpret_cast<const sockaddr*>(&lastTo), sizeof lastTo);
            }
            sendFirst = false;
            // Waiting in 20 ms slices lets `stop` act quickly. A slice is charged even when a
            // packet is dropped, so stray traffic cannot stretch the wait: 1000 / 20 is at most 50
            // rounds.
            for (int waited = 0; waited < kWaitMs && !gotBlock; waited += kSliceMs) {
                if (stop && stop()) {
                    error = QStringLiteral("TFTP transfer stopped");
                    return false;
                }
                pollfd p{socket.fd, POLLIN, 0};
                if (::poll(&p, 1, kSliceMs) <= 0) {
                    continue;
                }
                unsigned char buffer[kBlock + 4 + 64];
                sockaddr_in from{};
                socklen_t length = sizeof from;
                const ssize_t got = ::recvfrom(socket.fd, buffer, sizeof buffer, 0,
                                               reinterpret_cast<sockaddr*>(&from), &length);
                // Covers a failed receive (-1) as well as a packet too short for its header.
                if (got < 4) {
                    continue;
                }
                if (havePeer && (from.sin_port != peer.sin_port || from.sin_addr.s_addr != peer.sin_addr.s_addr)) {
                    continue;  // not our transfer
                }
                const int opcode = Word(buffer);
                // A server error ends the transfer at once, without a retry. strnlen bounds the
                // text because the packet may lack its closing zero.
                if (opcode == 5) {
                    error = QStringLiteral("TFTP error: '%1' (%2)")
                                .arg(QString::fromLatin1(reinterpret_cast<const char*>(buffer + 4),
                                                         static_cast<int>(::strnlen(reinterpret_cast<const char*>(buffer + 4),
                                                                                    static_cast<size_t>(got - 4)))))
                                .arg(Word(buffer + 2));
                    return false;
                }
                // The number on the wire has 16 bits while `expected` counts on: block 65536
                // arrives as 0 and matches through the mask.
                if (opcode != 3 || Word(buffer + 2) != (expected & 0xFFFF)) {
                    continue;  // a late copy of an earlier block
                }
                if (!havePeer) {
                    peer = from;
                    havePeer = true;
                }
                const int size = static_cast<int>(got) - 4;
                bytes.append(reinterpret_cast<const char*>(buffer + 4), size);
                last = Packet(4, expected & 0xFFFF);
                lastTo = peer;
                ::sendto(socket.fd, last.constData(), static_cast<size_t>(last.size()), 0,
                         reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
                gotBlock = true;
                // A block under 512 bytes is the last. A file of 1024 bytes therefore ends with a
                // third, empty block.
                if (size < kBlock) {
                    return true;
                }
            }
        }
        if (!gotBlock) {
            error = QStringLiteral("Retry count exceeded (block %1)").arg(expected);
            return false;
        }
        ++expected;
    }
}

}  // namespace platform::sim
