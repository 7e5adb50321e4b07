#pragma once
// A UDP socket that sends IPv4 multicast datagrams out of one chosen adapter. Addresses are IPv4 in
// host byte order (as QHostAddress::toIPv4Address gives them).
#include <QString>
#include <cstdint>
#include <memory>

namespace platform {

struct MulticastSocketConfig {
    uint32_t localAddress = 0;  // the adapter: bind address and outgoing multicast interface
    uint16_t localPort = 0;
    uint32_t groupAddress = 0;  // joined on the adapter; 0 joins nothing
    int ttl = 1;
    bool loopback = false;      // whether this host's own receivers get the datagrams
};

class IMulticastSocket {
public:
    virtual ~IMulticastSocket() = default;
    // Sends one datagram; returns the number of bytes sent or -1.
    virtual int64_t SendTo(const uint8_t* data, int64_t length, uint32_t address, uint16_t port) = 0;
};

class IMulticastSocketFactory {
public:
    virtual ~IMulticastSocketFactory() = default;
    // A socket set up as `config` says, or nullptr with the reason in `error`.
    virtual std::unique_ptr<IMulticastSocket> Open(const MulticastSocketConfig& config, QString* error) = 0;
};

// The factory in force: the injected one, else the POSIX socket.
IMulticastSocketFactory& MulticastSockets();
// nullptr restores the POSIX socket. The caller keeps ownership.
void SetMulticastSockets(IMulticastSocketFactory* factory);

}  // namespace platform
