#pragma once
// Fixtures for the network upgrade tests: an independent CRC-32, description files with a correct
// self-check, datagram decoding, and fakes for the socket, the adapter list and the pauses.
#include "app/upgrade/multicastsender.h"
#include "app/upgrade/networkadapters.h"
#include "platform/multicastsocket.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>
#include <functional>

namespace upgradetest {

// CRC-32 computed MSB-first with the normal polynomial and explicit bit reversal (not the code under test).
uint32_t ReferenceCrc32(const QByteArray& bytes);

// The standard description lines up to and including FIRMWARE_CRC_SUM.
QList<QByteArray> StandardHead(const QByteArray& packageId = "PKG-0001", const QByteArray& productId = "PROD-42");
// head lines, then "INI_CRC_SUM=<crc of everything up to and including its '='>", then the tail lines.
QByteArray SignedDescription(const QList<QByteArray>& head, const QList<QByteArray>& tail,
                             const QByteArray& lineEnd = "\n");
QByteArray StandardDescription(const QByteArray& partitions, const QByteArray& lineEnd = "\n");
void WriteFile(const QString& path, const QByteArray& bytes);
QByteArray PatternBytes(int size);

struct Datagram {
    uint32_t kind = 0;
    uint32_t packetNumber = 0;
    uint32_t payloadCrc = 0;
    uint32_t imageSize = 0;
    uint32_t fileCrc = 0;
    QByteArray packageId;  // 22 bytes
    QByteArray productId;  // 20 bytes
    QByteArray payload;    // 1024 bytes
};
Datagram Decode(const QByteArray& raw);

// Records what the sender sends; `onSend` may change the reported count or act on the state.
class FakeSocketFactory : public platform::IMulticastSocketFactory {
public:
    struct Sent {
        QByteArray bytes;
        uint32_t address = 0;
        uint16_t port = 0;
    };
    // Called on the sender thread for datagram `index` (counting over all sockets); returns the count to
    // report, or a negative value to report the full length.
    std::function<int64_t(int index, const QByteArray& bytes)> onSend;
    bool failOpen = false;
    bool keepBytes = true;  // false: record only the count (long runs)

    std::unique_ptr<platform::IMulticastSocket> Open(const platform::MulticastSocketConfig& config,
                                                     QString* error) override;
    QList<Sent> SentDatagrams() const;
    QList<platform::MulticastSocketConfig> Configs() const;
    int SentCount() const;
    void Clear();  // forgets what was sent and opened, and the hooks
    int64_t Record(const uint8_t* data, int64_t length, uint32_t address, uint16_t port);

private:
    mutable QMutex mutex_;
    QList<Sent> sent_;
    QList<platform::MulticastSocketConfig> configs_;
};

// Installs the fake socket factory, a fixed adapter list and an environment; restores all on exit.
class ScopedSenderSeams {
public:
    ScopedSenderSeams(FakeSocketFactory* sockets, const QList<UpgradeDlgClass::NetworkAdapter>& adapters,
                      const UpgradeDlgClass::SenderEnvironment& environment = {});
    ~ScopedSenderSeams();
    ScopedSenderSeams(const ScopedSenderSeams&) = delete;
    ScopedSenderSeams& operator=(const ScopedSenderSeams&) = delete;
};

QList<UpgradeDlgClass::NetworkAdapter> LoopbackAdapter();

}  // namespace upgradetest
