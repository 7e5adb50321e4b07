// The real TFTP server: one listening socket on host:port and, per read request, a transfer on a
// socket of its own (a fresh port, as the protocol wants), each on a thread of its own. Every wait is
// sliced so that Stop ends everything within a moment.
#include "platform/tftpserver.h"

#include <QByteArray>
#include <QFile>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace platform {

namespace {

constexpr quint16 kOpRrq = 1;
constexpr quint16 kOpWrq = 2;
constexpr quint16 kOpData = 3;
constexpr quint16 kOpAck = 4;
constexpr quint16 kOpError = 5;
constexpr quint16 kErrNotDefined = 0;
constexpr quint16 kErrFileNotFound = 1;
constexpr quint16 kErrAccess = 2;
constexpr quint16 kErrIllegal = 4;
// The loops look at stopping_ between polls of this length, so it bounds how long an idle thread
// takes to notice a stop.
constexpr int kPollSliceMs = 50;
constexpr int kRetransmitMs = 1000;
// With kRetransmitMs, a block that gets no reply at all is sent at about 0, 1, 2, 3 and 4 seconds
// and given up after about 5.
constexpr int kTries = 5;
// Room for one received datagram; recv cuts off a longer one.
constexpr int kMaxPacket = 1024;

// Reads a big-endian number; the caller must make sure that at + 1 is inside the array. The casts
// to quint8 stop a signed char from being sign-extended: bytes 01 FF give 511.
quint16 Read16(const QByteArray& bytes, int at)
{
    return static_cast<quint16>((static_cast<quint8>(bytes.at(at)) << 8) | static_cast<quint8>(bytes.at(at + 1)));
}

// High byte first, the network order: 517 is appended as 2, 5.
void Append16(QByteArray& bytes, quint16 value)
{
    bytes.append(static_cast<char>(value >> 8));
    bytes.append(static_cast<char>(value & 0xFF));
}

// Opcode, error code, text and a closing NUL; code 1 starts the packet with 00 05 00 01.
QByteArray ErrorPacket(quint16 code, const char* text)
{
    QByteArray packet;
    Append16(packet, kOpError);
    Append16(packet, code);
    packet.append(text);
    packet.append('\0');
    return packet;
}

// A socket closed with its owner.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { Reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return fd_; }
    // Gives up ownership without closing, so the caller must close the descriptor or hand it to
    // another Fd.
    int Release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // The old descriptor is closed first, so do not pass the one already held.
    void Reset(int fd = -1)
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = fd;
    }

private:
    int fd_;
};

// Three kinds of thread meet here: the caller's, the listener and one per transfer. mutex_ guards
// offers_, transfers_ and host_. hostAddress_ and listenFd_ need no lock in the worker threads,
// because Start sets them before the listener exists and Stop closes the socket only after joining
// them all.
class UdpTftpServer final : public ITftpServer {
public:
    UdpTftpServer() = default;
    ~UdpTftpServer() override { Stop(); }
    UdpTftpServer(const UdpTftpServer&) = delete;
    UdpTftpServer& operator=(const UdpTftpServer&) = delete;

    StartResult Start(const QString& hostAddress, quint16 port, int blockSize, QString& error) override;
    void Stop() override;
    bool IsRunning() const override { return running_; }
    QString HostAddress() const override;
    quint16 Port() const override { return port_; }
    bool Offer(const QString& name, const QString& path) override;

private:
    struct TransferThread {
        std::thread thread;
        // Shared by the list entry and the thread's own function, so neither depends on the
        // other's lifetime.
        std::shared_ptr<std::atomic<bool>> done;
    };

    void Listen();
    void Serve(sockaddr_in client, QByteArray request);
    // Waits up to `ms` for a datagram on the connected `fd`; false on time-out or stop.
    bool Receive(int fd, int ms, QByteArray& packet);
    QString PathFor(const QString& name) const;
    void ReapTransfers(bool all);

    mutable std::mutex mutex_;
    std::map<QString, QString> offers_;
    std::list<TransferThread> transfers_;
    QString host_;
    in_addr hostAddress_{};
    std::atomic<quint16> port_{0};
    std::atomic<bool> running_{false};
    std::atomic<bool> stopping_{false};
    Fd listenFd_;
    std::thread listener_;
};

// Steps that can return an error work on locals, so a failed start leaves the members as they
// were, and the local Fd closes the socket on the way out.
ITftpServer::StartResult UdpTftpServer::Start(const QString& hostAddress, quint16 port, int blockSize, QString& error)
{
    if (running_) {
        error = QStringLiteral("The TFTP server runs already.");
        return StartResult::Failed;
    }
    if (blockSize != kBlockSize) {
        error = QStringLiteral("The TFTP server sends %1-byte blocks; %2 was asked.").arg(kBlockSize).arg(blockSize);
        return StartResult::Failed;
    }
    in_addr address{};
    if (::inet_pton(AF_INET, hostAddress.toLatin1().constData(), &address) != 1) {
        error = QStringLiteral("\"%1\" is not an IPv4 address of this computer.").arg(hostAddress);
        return StartResult::Failed;
    }
    Fd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (fd.Get() < 0) {
        error = QStringLiteral("No UDP socket: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return StartResult::Failed;
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr = address;
    local.sin_port = htons(port);
    if (::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        // Saved at once, since building the message may overwrite errno.
        const int reason = errno;
        if (reason == EADDRINUSE) {
            error = QStringLiteral("UDP port %1 on %2 is in use.").arg(port).arg(hostAddress);
            return StartResult::PortBusy;
        }
        if (reason == EACCES) {
            error = QStringLiteral("Binding UDP port %1 needs root or the CAP_NET_BIND_SERVICE capability.").arg(port);
        } else if (reason == EADDRNOTAVAIL) {
            error = QStringLiteral("%1 is not an address of this computer.").arg(hostAddress);
        } else {
            error = QStringLiteral("Cannot bind UDP %1:%2: %3")
                        .arg(hostAddress)
                        .arg(port)
                        .arg(QString::fromLocal8Bit(std::strerror(reason)));
        }
        return StartResult::Failed;
    }
    // For port 0 the kernel picked a free port at bind; reading the address back gives the real
    // number for Port().
    socklen_t length = sizeof local;
    ::getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&local), &length);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        host_ = hostAddress;
    }
    hostAddress_ = address;
    port_ = ntohs(local.sin_port);
    listenFd_.Reset(fd.Release());
    // Must be cleared before the thread starts; after an earlier Stop it is still true, and Listen
    // would return at once.
    stopping_ = false;
    running_ = true;
    listener_ = std::thread([this] { Listen(); });
    return StartResult::Started;
}

void UdpTftpServer::Stop()
{
    // The exchange lets only one caller go on, so repeated stops, including the destructor's, do
    // nothing.
    if (!running_.exchange(false)) {
        return;
    }
    stopping_ = true;
    // The listener is joined before the transfers, because it could otherwise add another after
    // the list was emptied. The socket is closed last, as the listener polls it until it ends.
    if (listener_.joinable()) {
        listener_.join();
    }
    ReapTransfers(true);
    listenFd_.Reset();
}

QString UdpTftpServer::HostAddress() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return host_;
}

// Only records the path; the file is opened when a client asks for it, so a missing file shows up
// as an error reply then. Offers stay in place across Stop and a new Start.
bool UdpTftpServer::Offer(const QString& name, const QString& path)
{
    if (!IsPlainTftpName(name)) {
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    offers_[name] = path;
    return true;
}

// Returns a copy, so the lock is not held while the file is read. Empty means the name was not
// offered.
QString UdpTftpServer::PathFor(const QString& name) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = offers_.find(name);
    return it == offers_.end() ? QString() : it->second;
}

bool UdpTftpServer::Receive(int fd, int ms, QByteArray& packet)
{
    // Time is counted in slices: 1000 ms is at most 20 passes. A pass ended early by an error or a
    // short datagram counts as a full slice.
    for (int waited = 0; waited < ms && !stopping_; waited += kPollSliceMs) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, kPollSliceMs) <= 0) {
            continue;
        }
        char buffer[kMaxPacket];
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        // Serve reads two 16-bit fields, at 0 and 2, so shorter datagrams are skipped here.
        if (got >= 4) {
            packet = QByteArray(buffer, static_cast<int>(got));
            return true;
        }
    }
    return false;
}

void UdpTftpServer::Listen()
{
    while (!stopping_) {
        // Joins finished transfers on each pass, so ended threads do not pile up while the server
        // runs.
        ReapTransfers(false);
        pollfd p{listenFd_.Get(), POLLIN, 0};
        if (::poll(&p, 1, kPollSliceMs) <= 0) {
            continue;
        }
        char buffer[kMaxPacket];
        sockaddr_in client{};
        socklen_t length = sizeof client;
        const ssize_t got =
            ::recvfrom(listenFd_.Get(), buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&client), &length);
        // An opcode takes two bytes; this also covers recvfrom returning -1.
        if (got < 2) {
            continue;
        }
        const QByteArray request(buffer, static_cast<int>(got));
        const quint16 op = Read16(request, 0);
        if (op == kOpRrq) {
            auto done = std::make_shared<std::atomic<bool>>(false);
            // Held until the entry is in the list. The new thread may start earlier, but waits in
            // PathFor if it gets that far. It has its own copies of the address and the request.
            std::lock_guard<std::mutex> lock(mutex_);
            transfers_.push_back(TransferThread{std::thread([this, client, request, done] {
                                                    Serve(client, request);
                                                    *done = true;
                                                }),
                                                done});
            continue;
        }
        // Other opcodes are answered from the listening socket itself, without starting a
        // transfer.
        const QByteArray reply = op == kOpWrq ? ErrorPacket(kErrAccess, "This server only sends files.")
                                              : ErrorPacket(kErrIllegal, "Illegal TFTP operation.");
        ::sendto(listenFd_.Get(), reply.constData(), static_cast<size_t>(reply.size()), 0,
                 reinterpret_cast<const sockaddr*>(&client), length);
    }
}

void UdpTftpServer::ReapTransfers(bool all)
{
    std::list<TransferThread> finished;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = transfers_.begin(); it != transfers_.end();) {
            if (all || *it->done) {
                // splice moves the node without copying the thread; it++ steps on before the node
                // leaves the list.
                finished.splice(finished.end(), transfers_, it++);
            } else {
                ++it;
            }
        }
    }
    // Joined outside the lock, because a transfer may still need mutex_ in PathFor, and joining it
    // with the lock held would deadlock.
    for (TransferThread& transfer : finished) {
        transfer.thread.join();
    }
}

// Runs one transfer from start to end on its own thread: checks the request, reads the file, then
// sends one block at a time and waits for its acknowledgement. Each return closes the socket
// through Fd.
void UdpTftpServer::Serve(sockaddr_in client, QByteArray request)
{
    // The transfer talks from a port of its own: the listening port stays free for other requests.
    Fd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr = hostAddress_;
    local.sin_port = 0;
    // Binding to the listening address makes replies come from the address the client asked.
    // Connecting makes the kernel pass on only datagrams from this client's address and port.
    if (fd.Get() < 0 || ::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&client), sizeof client) != 0) {
        return;
    }
    auto send = [&fd](const QByteArray& packet) {
        ::send(fd.Get(), packet.constData(), static_cast<size_t>(packet.size()), 0);
    };
    // RRQ: opcode, name NUL, mode NUL, then options the server may ignore.
    const QList<QByteArray> fields = request.mid(2).split('\0');
    // "a.bin", NUL, "octet", NUL splits into "a.bin", "octet" and an empty rest; fewer than two
    // fields means that no NUL followed the name.
    if (fields.size() < 2) {
        send(ErrorPacket(kErrIllegal, "Malformed request."));
        return;
    }
    const QString name = QString::fromLatin1(fields.at(0));
    if (fields.at(1).toLower() != "octet") {
        send(ErrorPacket(kErrNotDefined, "Only octet mode is served."));
        return;
    }
    // A name that is not plain skips the lookup and gets the same reply as an unknown one.
    const QString path = IsPlainTftpName(name) ? PathFor(name) : QString();
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        send(ErrorPacket(kErrFileNotFound, "File not found."));
        return;
    }
    // The whole file is read before the first block goes out, so a change to it on disk does not
    // mix into a running transfer.
    const QByteArray data = file.readAll();
    file.close();
    qint64 offset = 0;
    // A block shorter than 512 bytes ends the transfer. 700 bytes go out as 512 and 188; 1024
    // bytes need two full blocks and an empty third one, or the client would keep waiting.
    for (quint32 block = 1;; ++block) {
        QByteArray packet;
        Append16(packet, kOpData);
        Append16(packet, static_cast<quint16>(block & 0xFFFF));  // wraps after 65535 blocks, as clients expect
        const QByteArray piece = data.mid(static_cast<int>(offset), kBlockSize);
        packet.append(piece);
        bool acknowledged = false;
        for (int attempt = 0; attempt < kTries && !acknowledged && !stopping_; ++attempt) {
            send(packet);
            QByteArray reply;
            // Other packets, such as a repeated acknowledgement of an earlier block, are ignored
            // without sending the data again. Only a wait that runs out leads to the next attempt.
            while (!acknowledged && Receive(fd.Get(), kRetransmitMs, reply)) {
                const quint16 op = Read16(reply, 0);
                if (op == kOpError) {
                    return;  // the client gave up
                }
                // Compares with the number as sent: block 65536 went out as 0 and is acknowledged
                // as 0.
                acknowledged = op == kOpAck && Read16(reply, 2) == static_cast<quint16>(block & 0xFFFF);
            }
        }
        // Out of attempts or stopping: the transfer ends without an error packet.
        if (!acknowledged) {
            return;
        }
        offset += piece.size();
        if (piece.size() < kBlockSize) {
            return;  // the short block ended the file
        }
    }
}

}  // namespace

// The server comes back stopped and with no offers; destroying it stops it and joins its threads.
std::unique_ptr<ITftpServer> MakeUdpTftpServer()
{
    return std::make_unique<UdpTftpServer>();
}

}  // namespace platform
