#pragma once
// A TFTP server on this computer, as a network boot needs it: the board fetches its images from the
// host by name. Read requests only (write requests are refused), octet mode, 512-byte blocks; it serves
// only the files offered to it, each under a plain name, so a request can never reach another file.
//
// Two forms: the UDP server made by MakeUdpTftpServer (plain RFC 1350 over real datagrams), and the
// simulated one of the simulated burn library (sim/simtftpserver.h), which moves no
// datagrams and needs no privileges.
//
// Port 69, the port boards ask for, is a privileged port on Linux: binding it needs root, the
// CAP_NET_BIND_SERVICE capability (`setcap cap_net_bind_service=+ep embervox`) or a lowered
// net.ipv4.ip_unprivileged_port_start. Without them Start fails with a text that says so; nothing
// asks for more privileges on its own.
#include <QString>

#include <memory>

namespace platform {

class ITftpServer {
public:
    enum class StartResult { Started, PortBusy, Failed };
    static constexpr int kBlockSize = 512;
    static constexpr quint16 kTftpPort = 69;

    virtual ~ITftpServer() = default;

    // Listens on `hostAddress` (dotted IPv4) and `port` (0: a free port, see Port()). `blockSize` must
    // be 512, the protocol's own block size. PortBusy when another server holds the port; Failed
    // (with a text in `error`) for anything else. Starting a running server fails.
    virtual StartResult Start(const QString& hostAddress, quint16 port, int blockSize, QString& error) = 0;
    // Stops listening and ends the transfers in progress. Idempotent.
    virtual void Stop() = 0;
    virtual bool IsRunning() const = 0;
    virtual QString HostAddress() const = 0;
    virtual quint16 Port() const = 0;
    // Serves the file at `path` under `name` (replacing an earlier offer of that name). False when the
    // name is not a plain file name.
    virtual bool Offer(const QString& name, const QString& path) = 0;
};

// The real server over UDP.
std::unique_ptr<ITftpServer> MakeUdpTftpServer();

// A name a TFTP client may ask for: not empty, no '/' or '\', not "." or "..", no control characters.
bool IsPlainTftpName(const QString& name);

}  // namespace platform
