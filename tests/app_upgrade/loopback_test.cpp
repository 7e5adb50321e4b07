// Real sockets, kept off every real network: unicast between two loopback addresses, and multicast only
// inside a network namespace of the test's own making, whose one interface is the loopback.
#include "upgrade_test_support.h"

#include "app/upgrade/multicastdatagram.h"
#include "app/upgrade/senderthread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkInterface>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <cstring>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace UpgradeDlgClass;

namespace {

// Tells the two runs of the multicast test apart: the process that finds "1" here does the
// sending, the one without it starts that process.
const char* const kChildVariable = "EMBERVOX_UPGRADE_NETNS_CHILD";
// Must match the suite and test name of the multicast test below, because the child run selects
// its test by this string.
const char* const kNamespaceTest = "UpgradeLoopback.MulticastInOwnNetworkNamespace";

// A UDP socket on the upgrade port that collects the datagrams of one pass. It owns the
// descriptor, so after a failed Open the destructor still closes it. Open must succeed before
// ReceiveOnePass is called.
class Receiver {
public:
    ~Receiver()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    // Binds to address:port; joins `group` on 127.0.0.1 when it is not 0. Returns errno, 0 on success.
    int Open(uint32_t address, uint32_t group)
    {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
        // Receives wake up after 200 ms without data, so ReceiveOnePass can look at its own
        // deadline. With a blocking socket a silent sender would hang the test.
        timeval timeout{0, 200 * 1000};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(address);
        local.sin_port = htons(kUpgradePort);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
            return errno;
        }
        ::setsockopt(fd_, IPPROTO_IP, IP_RECVTTL, &one, sizeof(one));
        if (group != 0) {
            ip_mreq membership{};
            membership.imr_multiaddr.s_addr = htonl(group);
            // The join names the loopback interface, so the system does not choose one from its
            // routes.
            membership.imr_interface.s_addr = htonl(INADDR_LOOPBACK);
            if (::setsockopt(fd_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof(membership)) != 0) {
                return errno;
            }
        }
        return 0;
    }

    // The datagrams of one whole pass (start to end), or what arrived before the time ran out.
    QList<QByteArray> ReceiveOnePass(int timeoutMs)
    {
        QList<QByteArray> pass;
        QElapsedTimer timer;
        timer.start();
        char buffer[2048];
        while (timer.elapsed() < timeoutMs) {
            const ssize_t n = ReceiveOne(buffer, sizeof(buffer));
            // A timeout or another receive error just leads back to the deadline check.
            if (n < 0) {
                continue;
            }
            const QByteArray bytes(buffer, static_cast<int>(n));
            const auto d = upgradetest::Decode(bytes);
            // The sender repeats its passes, so a start datagram discards what was collected and
            // begins again. Anything that arrives before the first start is dropped, and a pass
            // whose end was lost is replaced by the next one.
            if (d.kind == kStartDatagramKind) {
                pass = {bytes};
            } else if (!pass.isEmpty()) {
                pass.append(bytes);
                if (d.kind == kEndDatagramKind) {
                    return pass;
                }
            }
        }
        return pass;
    }

    int lastTtl = -1;  // TTL of the last datagram as it arrived

private:
    // Uses recvmsg because the TTL arrives as a control message beside the data, which IP_RECVTTL
    // in Open asks for.
    ssize_t ReceiveOne(char* buffer, size_t size)
    {
        iovec data{buffer, size};
        // The CMSG macros read this buffer as cmsghdr structures, hence the alignment.
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
        msghdr message{};
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof(control);
        const ssize_t n = ::recvmsg(fd_, &message, 0);
        // The check of n keeps the loop away from the control data after a failed receive.
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); n >= 0 && c != nullptr; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TTL) {
                std::memcpy(&lastTtl, CMSG_DATA(c), sizeof(lastTtl));
            }
        }
        return n;
    }

    int fd_ = -1;
};

// Sends a 2500-byte image from `adapter` and checks that one pass reassembles to it.
void ExpectOnePassArrives(Receiver& receiver, const QString& adapter, const SenderEnvironment& environment)
{
    QTemporaryDir dir;
    const QByteArray image = upgradetest::PatternBytes(2500);
    const QString path = dir.filePath(QStringLiteral("fw.bin"));
    upgradetest::WriteFile(path, image);

    UpgradeState state;
    InitMulticastDefaults(state);
    state.job.firmwarePath = path.toUtf8();
    state.job.recordedImageSize = static_cast<uint32_t>(image.size());
    state.job.packageId = "PKG-0001";
    state.job.productId = "PROD-42";

    // Declared before the sender and so destroyed after it: the replaced environment is in place
    // as long as the sender lives.
    upgradetest::ScopedSenderSeams seams(nullptr, {{QStringLiteral("loopback"), adapter}}, environment);
    SenderThread sender(state);
    sender.Start(0);
    // The receiver was bound before Start, so the system queues datagrams sent before this call.
    const QList<QByteArray> pass = receiver.ReceiveOnePass(10000);
    // The sender is ended before the first ASSERT, which could otherwise leave the function while
    // it still runs.
    sender.EndAndWait();

    // 2500 bytes split into chunks of 1024, 1024 and 452.
    ASSERT_EQ(pass.size(), 5) << "start, three data datagrams, end";
    QByteArray reassembled;
    for (int i = 0; i < pass.size(); ++i) {
        ASSERT_EQ(pass[i].size(), kDatagramSize);
        const auto d = upgradetest::Decode(pass[i]);
        EXPECT_EQ(d.packetNumber, static_cast<uint32_t>(i));
        EXPECT_EQ(d.fileCrc, upgradetest::ReferenceCrc32(image));
        if (d.kind == kDataDatagramKind) {
            // Cuts the zero padding off the last chunk: with 2048 bytes in hand, 452 of its 1024
            // are taken.
            reassembled += d.payload.left(std::min(1024, image.size() - reassembled.size()));
        }
    }
    EXPECT_EQ(reassembled, image);
}

// The loopback of a new network namespace starts down, and nothing can be sent over it until it is
// up. The current flags are read first so that setting IFF_UP keeps the others, and a failed read
// skips the write.
bool BringLoopbackUp()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP;
    up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    ::close(fd);
    return up;
}

// One adapter without the loopback flag is enough for false; this is what tells the private
// namespace from the machine's own network.
bool OnlyLoopbackExists()
{
    for (const QNetworkInterface& adapter : QNetworkInterface::allInterfaces()) {
        if (!adapter.flags().testFlag(QNetworkInterface::IsLoopBack)) {
            return false;
        }
    }
    return true;
}

}  // namespace

TEST(UpgradeLoopback, UnicastBetweenLoopbackAddressesReassembles)
{
    Receiver receiver;
    const int error = receiver.Open(INADDR_LOOPBACK, 0);
    if (error == EADDRINUSE) {
        GTEST_SKIP() << "port 13456 on 127.0.0.1 is taken";
    }
    ASSERT_EQ(error, 0) << std::strerror(error);
    SenderEnvironment environment;
    environment.unicastLoopback = true;
    ExpectOnePassArrives(receiver, QStringLiteral("127.0.0.2"), environment);
}

TEST(UpgradeLoopback, MulticastInOwnNetworkNamespace)
{
    // The test runs in two processes. The outer one starts this program again inside a new
    // namespace with the variable set, and that child takes this branch.
    if (qEnvironmentVariable(kChildVariable) == QLatin1String("1")) {
        ASSERT_TRUE(BringLoopbackUp());
        // Both asserts return from the test before any socket joins a group or sends, so a run
        // outside the namespace with the variable set by hand sends nothing on a machine that has
        // other adapters.
        ASSERT_TRUE(OnlyLoopbackExists()) << "refusing to multicast outside a private namespace";
        Receiver receiver;
        ASSERT_EQ(receiver.Open(INADDR_ANY, 0xE0000077u), 0);
        ExpectOnePassArrives(receiver, QStringLiteral("127.0.0.1"), SenderEnvironment{});
        EXPECT_EQ(receiver.lastTtl, 3) << "multicast TTL on the wire";
        return;
    }

    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (unshare.isEmpty()) {
        GTEST_SKIP() << "unshare is not installed";
    }
    QProcess probe;
    // Having unshare installed is not enough, as the system may refuse the namespace. A trial run
    // of `true` with the same options decides between skipping and running; -r maps the user to
    // root inside, which raising the interface needs, and -n gives the new network.
    probe.start(unshare, {QStringLiteral("-rn"), QStringLiteral("true")});
    if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0) {
        GTEST_SKIP() << "network namespaces are not available here";
    }

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(unshare, {QStringLiteral("-rn"), QCoreApplication::applicationFilePath(),
                          QStringLiteral("--gtest_filter=") + QLatin1String(kNamespaceTest)});
    ASSERT_TRUE(child.waitForFinished(60000)) << "the namespace run did not end";
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << output.constData();
    // The exit code alone proves too little: a skipped test, or a filter that matches nothing,
    // also ends with 0.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.constData();
}
