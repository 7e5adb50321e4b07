/*
 * Builds the inputs for the network upgrade tests and stands in for the sockets the sender would
 * use. A socket from the fake factory passes each send to the factory's Record, which logs it
 * under a mutex and then lets the onSend hook replace the reported length. Tests read the log
 * through accessors that return copies and split raw bytes with Decode. The sender reaches the
 * fakes through settings that ScopedSenderSeams installs and its destructor clears, so the factory
 * has to outlive the sending.
 */
#include "upgrade_test_support.h"

#include "app/upgrade/multicastdatagram.h"

#include <QFile>
#include <QMutexLocker>
#include <QtEndian>
#include <gtest/gtest.h>

namespace upgradetest {
namespace {

// Mirrors the low `bits` bits: bit i moves to bits - 1 - i, so Reflect(0x01, 8) is 0x80. Higher
// bits are dropped.
uint32_t Reflect(uint32_t value, int bits)
{
    uint32_t out = 0;
    for (int i = 0; i < bits; ++i) {
        if (value & (1u << i)) {
            out |= 1u << (bits - 1 - i);
        }
    }
    return out;
}

class FakeSocket : public platform::IMulticastSocket {
public:
    explicit FakeSocket(FakeSocketFactory& owner) : owner_(owner) {}
    int64_t SendTo(const uint8_t* data, int64_t length, uint32_t address, uint16_t port) override
    {
        return owner_.Record(data, length, address, port);
    }

private:
    // Not owned; the factory must outlive each socket it opened.
    FakeSocketFactory& owner_;
};

}  // namespace

uint32_t ReferenceCrc32(const QByteArray& bytes)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        // CRC-32 takes the low bit of each byte first, but this loop shifts left and tests bit 31,
        // so the byte is mirrored into the top eight bits.
        crc ^= Reflect(static_cast<uint8_t>(c), 8) << 24;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
        }
    }
    // Mirroring back and inverting gives the usual CRC-32; "123456789" yields 0xCBF43926.
    return Reflect(crc, 32) ^ 0xFFFFFFFFu;
}

QList<QByteArray> StandardHead(const QByteArray& packageId, const QByteArray& productId)
{
    return {"IMAGE_NAME=fw.bin",      "IMAGE_SIZE=2500",  "PACKAGE_ID=" + packageId, "PRODUCT_ID=" + productId,
            "FIRMWARE_VERSION=1.2.3", "PCB_VERSION=B",    "FIRMWARE_CRC_SUM=305419896"};
}

QByteArray SignedDescription(const QList<QByteArray>& head, const QList<QByteArray>& tail, const QByteArray& lineEnd)
{
    QByteArray text;
    for (const QByteArray& line : head) {
        text += line + lineEnd;
    }
    text += "INI_CRC_SUM=";
    // Line ends are part of the summed text, so the same head with "\r\n" gets another number. The
    // tail is added later and is not covered.
    text += QByteArray::number(ReferenceCrc32(text)) + lineEnd;
    for (const QByteArray& line : tail) {
        text += line + lineEnd;
    }
    return text;
}

QByteArray StandardDescription(const QByteArray& partitions, const QByteArray& lineEnd)
{
    return SignedDescription(StandardHead(), {"PARTITIONS=" + partitions}, lineEnd);
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // ASSERT_TRUE returns from this function only; the calling test goes on after the recorded
    // failure.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(path);
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray PatternBytes(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i) {
        // i * 7 alone repeats every 256 bytes, which would make all 1024-byte payloads equal. With
        // i / 251 added, byte 1024 is 4 while byte 0 is 0.
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    }
    return bytes;
}

Datagram Decode(const QByteArray& raw)
{
    Datagram d;
    const auto word = [&raw](int offset) {
        return qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(raw.constData()) + offset);
    };
    // `word` does no bounds check, so the size is tested first. A wrong size fails the test and
    // gives back a zeroed Datagram.
    if (raw.size() != UpgradeDlgClass::kDatagramSize) {
        ADD_FAILURE() << "datagram of " << raw.size() << " bytes";
        return d;
    }
    d.kind = word(0);
    d.packetNumber = word(4);
    d.payloadCrc = word(8);
    d.imageSize = word(12);
    d.fileCrc = word(16);
    d.packageId = raw.mid(20, 22);
    d.productId = raw.mid(42, 20);
    d.payload = raw.mid(62, 1024);
    return d;
}

std::unique_ptr<platform::IMulticastSocket> FakeSocketFactory::Open(const platform::MulticastSocketConfig& config,
                                                                    QString* error)
{
    QMutexLocker lock(&mutex_);
    // Recorded before the refusal, so a test can also see attempts that failed.
    configs_.append(config);
    if (failOpen) {
        if (error != nullptr) {
            *error = QStringLiteral("refused by the test");
        }
        return nullptr;
    }
    return std::make_unique<FakeSocket>(*this);
}

int64_t FakeSocketFactory::Record(const uint8_t* data, int64_t length, uint32_t address, uint16_t port)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(length));
    int index = 0;
    {
        QMutexLocker lock(&mutex_);
        index = sent_.size();
        sent_.append({keepBytes ? bytes : QByteArray(), address, port});
    }
    // The lock is already released, so the hook may call SentCount or SentDatagrams without
    // deadlocking. It gets the full bytes even when keepBytes is false.
    if (onSend) {
        const int64_t reported = onSend(index, bytes);
        if (reported >= 0) {
            return reported;
        }
    }
    return length;
}

QList<FakeSocketFactory::Sent> FakeSocketFactory::SentDatagrams() const
{
    QMutexLocker lock(&mutex_);
    return sent_;
}

QList<platform::MulticastSocketConfig> FakeSocketFactory::Configs() const
{
    QMutexLocker lock(&mutex_);
    return configs_;
}

void FakeSocketFactory::Clear()
{
    QMutexLocker lock(&mutex_);
    sent_.clear();
    configs_.clear();
    onSend = nullptr;
    failOpen = false;
    keepBytes = true;
}

int FakeSocketFactory::SentCount() const
{
    QMutexLocker lock(&mutex_);
    return sent_.size();
}

ScopedSenderSeams::ScopedSenderSeams(FakeSocketFactory* sockets,
                                     const QList<UpgradeDlgClass::NetworkAdapter>& adapters,
                                     const UpgradeDlgClass::SenderEnvironment& environment)
{
    platform::SetMulticastSockets(sockets);
    // The lambda holds its own copy of the list, so later changes to the caller's list do not
    // reach it.
    UpgradeDlgClass::SetAdapterSource([adapters]() { return adapters; });
    UpgradeDlgClass::SetSenderEnvironment(environment);
}

ScopedSenderSeams::~ScopedSenderSeams()
{
    platform::SetMulticastSockets(nullptr);
    UpgradeDlgClass::SetAdapterSource({});
    UpgradeDlgClass::SetSenderEnvironment({});
}

QList<UpgradeDlgClass::NetworkAdapter> LoopbackAdapter()
{
    return {{QStringLiteral("Loopback test adapter"), QStringLiteral("127.0.0.1")}};
}

}  // namespace upgradetest
