#pragma once
// The data the network upgrade window and its multicast sender thread share. The window fills the job
// while no send runs; the sender thread works on its own copy of the job and reports through the atomic
// words, which the window polls.
#include <QByteArray>
#include <QStringList>
#include <array>
#include <atomic>
#include <cstdint>

namespace UpgradeDlgClass {

constexpr int kPathCapacity = 2048;          // UTF-8 bytes of an image or description path
constexpr int kPackageIdCapacity = 22;
constexpr int kProductIdCapacity = 20;
constexpr int kPartitionNameCapacity = 20;
constexpr int kPartitionSlots = 32;
constexpr int kMaxAdapters = 10;
constexpr int64_t kMaxImageSize = 0x7FFFFFFF;  // the boards take image sizes below 2 GiB

constexpr int kPolicyUnchecked = 5;          // file policy before a type check, and at program start
constexpr int kPolicyBinImage = 4;           // file policy of a "bin" image; the upgrade policy
constexpr int kRunSendingCode = 21;
constexpr int kStopSendingCode = 22;

constexpr uint32_t kPartitionKindCover = 1;
constexpr uint32_t kPartitionKindOther = 2;

// One slot of the partition table, exactly as the start datagram carries it (little-endian).
struct PartitionRecord {
    char name[kPartitionNameCapacity] = {};  // UTF-8, zero-padded; 20 bytes have no terminator
    uint32_t start = 0;
    uint32_t end = 0;
    uint32_t kind = 0;

    bool IsNamed() const { return name[0] != '\0'; }
    QByteArray Name() const;  // up to the first zero byte, at most 20 bytes
};
static_assert(sizeof(PartitionRecord) == 32, "a partition slot is 32 bytes on the wire");

using PartitionTable = std::array<PartitionRecord, kPartitionSlots>;

// What one send multicasts; written by the window before the sender thread starts.
struct UpgradeJob {
    QByteArray firmwarePath;        // UTF-8, at most 2048 bytes
    QByteArray descriptionPath;     // UTF-8, at most 2048 bytes
    QByteArray packageId;           // at most 22 bytes
    QByteArray productId;           // at most 20 bytes
    PartitionTable partitions{};
    QByteArray groupAddressText;    // dotted IPv4 multicast group
    QByteArray packetIntervalText;  // leading decimal digits: milliseconds between datagrams
    uint32_t recordedImageSize = 0;
};

struct UpgradeState {
    UpgradeJob job;
    QStringList adapterEntries;     // texts of the adapter combo box, at most ten
    int upgradePolicy = kPolicyUnchecked;

    std::atomic<int> stopWord{kRunSendingCode};
    std::atomic<int> sending{0};
    std::atomic<int> sendResult{0};
    std::atomic<uint32_t> packetNumber{0};
    std::atomic<uint32_t> passCount{0};
    std::atomic<uint32_t> imageSize{0};
    std::atomic<uint32_t> fileCrc{0};
    // Bumped for every sender thread started; a thread whose number is no longer current ends.
    std::atomic<uint32_t> runGeneration{0};

    // Back to the program-start values (for tests; nothing may be sending).
    void Reset();
};

// The one state of the process.
UpgradeState& GetUpgradeState();

}  // namespace UpgradeDlgClass
