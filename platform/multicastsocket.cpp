/*
 * Opens UDP sockets tied to one adapter and sends datagrams through them. The factory creates the
 * descriptor, hands it at once to a socket object, then sets reuse, binds, joins the group if
 * asked and sets the outgoing multicast options; a failed step other than the loopback one returns
 * null with its reason. Callers reach the factory through an accessor that prefers an injected
 * one, held in an atomic pointer.
 */
#include "platform/multicastsocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace platform {
namespace {

class PosixMulticastSocket : public IMulticastSocket {
public:
    explicit PosixMulticastSocket(int fd) : fd_(fd) {}
    ~PosixMulticastSocket() override
    {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
    }
    PosixMulticastSocket(const PosixMulticastSocket&) = delete;
    PosixMulticastSocket& operator=(const PosixMulticastSocket&) = delete;

    int64_t SendTo(const uint8_t* data, int64_t length, uint32_t address, uint16_t port) override
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        // Host order becomes network order: 0xEF010203 is stored as the bytes EF 01 02 03 on any
        // host.
        to.sin_addr.s_addr = htonl(address);
        to.sin_port = htons(port);
        ssize_t sent;
        // A signal may interrupt the call before anything is sent, so it is simply repeated; other
        // errors return -1.
        do {
            sent = ::sendto(fd_, data, static_cast<size_t>(length), 0, reinterpret_cast<const sockaddr*>(&to),
                            sizeof(to));
        } while (sent < 0 && errno == EINTR);
        return sent;
    }

private:
    int fd_;
};

QString Reason(const char* step)
{
    // Reads errno, so it must run straight after the failing call, before a close or other call
    // changes it.
    return QStringLiteral("%1: %2").arg(QLatin1String(step), QString::fromLocal8Bit(std::strerror(errno)));
}

class PosixMulticastSocketFactory : public IMulticastSocketFactory {
public:
    std::unique_ptr<IMulticastSocket> Open(const MulticastSocketConfig& config, QString* error) override
    {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            SetError(error, Reason("socket"));
            return nullptr;
        }
        // From here the object owns fd, so each early return below closes it.
        auto socket = std::make_unique<PosixMulticastSocket>(fd);
        in_addr local{};
        local.s_addr = htonl(config.localAddress);

        const int reuse = 1;
        // Must come before bind to have an effect there; on Linux it lets UDP sockets that all set
        // it share one address and port.
        if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse)) != 0) {
            SetError(error, Reason("SO_REUSEADDR"));
            return nullptr;
        }
        sockaddr_in bindTo{};
        bindTo.sin_family = AF_INET;
        bindTo.sin_addr = local;
        bindTo.sin_port = htons(config.localPort);
        // Port 0 lets the system choose a free port.
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&bindTo), sizeof(bindTo)) != 0) {
            SetError(error, Reason("bind"));
            return nullptr;
        }
        if (config.groupAddress != 0) {
            ip_mreq membership{};
            membership.imr_multiaddr.s_addr = htonl(config.groupAddress);
            membership.imr_interface = local;
            if (::setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof(membership)) != 0) {
                SetError(error, Reason("IP_ADD_MEMBERSHIP"));
                return nullptr;
            }
        }
        const unsigned char ttl = static_cast<unsigned char>(config.ttl);
        if (::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof(ttl)) != 0) {
            SetError(error, Reason("IP_MULTICAST_TTL"));
            return nullptr;
        }
        // Some stacks refuse to change the loopback setting; sending works either way.
        const unsigned char loop = config.loopback ? 1 : 0;
        ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof(loop));
        // Without this the routing table would choose the outgoing adapter for multicast.
        if (::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &local, sizeof(local)) != 0) {
            SetError(error, Reason("IP_MULTICAST_IF"));
            return nullptr;
        }
        return socket;
    }

private:
    static void SetError(QString* error, const QString& text)
    {
        if (error != nullptr) {
            *error = text;
        }
    }
};

std::atomic<IMulticastSocketFactory*> g_injected{nullptr};

}  // namespace

IMulticastSocketFactory& MulticastSockets()
{
    static PosixMulticastSocketFactory posix;
    IMulticastSocketFactory* injected = g_injected.load();
    return injected != nullptr ? *injected : posix;
}

void SetMulticastSockets(IMulticastSocketFactory* factory)
{
    g_injected.store(factory);
}

}  // namespace platform
