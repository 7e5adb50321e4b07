#pragma once
// Multicasts one firmware image to every board of the segment, pass after pass: a start datagram with
// the partition table, one data datagram per 1024 image bytes, an end datagram, each followed by a pause.
// Plain routines over the shared upgrade state that return small result codes; they run on the sender
// thread (SenderThread) and report through the state's atomic words.
#include "app/upgrade/upgradestate.h"
#include "platform/multicastsocket.h"

#include <QFile>
#include <QString>
#include <functional>
#include <memory>

namespace UpgradeDlgClass {

enum SendResult {
    kSendOk = 0,              // the sending flag dropped, or all passes were done
    kSendNoFile = 1,
    kSendCannotOpen = 2,
    kSendBadImage = 3,        // empty, 2 GiB or more, changed since Start, or a short read
    kSendCrcFailed = 9,       // the whole-image CRC pass failed
    kSendSocketError = 10,
    kSendNoMemory = 11,
    kSendFailedRepeatedly = 12,  // every attempt ended in an incomplete send
    kSendNoAdapterList = 15,
    kSendNoAdapterAddress = 16,
    kSendIncomplete = 20,     // a datagram did not go out whole; the thread starts over
};

constexpr uint16_t kUpgradePort = 13456;
constexpr int kMulticastTtl = 3;
constexpr uint32_t kMaxPasses = 10000;
constexpr int kMaxAttempts = 10000;
constexpr const char* kDefaultGroupAddress = "224.0.0.119";
constexpr const char* kDefaultPacketInterval = "1ms";

// What the sender thread uses besides the state. The two loopback switches are test seams only: each
// demands an adapter address inside 127.0.0.0/8, so no test can send onto a real network.
struct SenderEnvironment {
    std::function<void(unsigned ms)> delay;  // empty: DelayMs
    bool multicastLoopback = false;          // the group with multicast loopback on
    bool unicastLoopback = false;            // 127.0.0.1 instead of the group, nothing joined
};
void SetSenderEnvironment(const SenderEnvironment& environment);
SenderEnvironment CurrentSenderEnvironment();

// One sender thread's view: its own copy of the job, the shared words, and its run number.
struct SendRun {
    SendRun(UpgradeState& state, uint32_t generation, SenderEnvironment environment);

    UpgradeState& state;
    const UpgradeJob job;
    const uint32_t generation;
    const SenderEnvironment environment;

    bool IsCurrent() const;
    bool StopRequested() const;  // Stop was pressed, or a newer run replaced this one
    bool KeepSending() const;    // `sending` is still 1 for this run
    void Pause(unsigned ms) const;
};

// The group and interval of a fresh window.
void InitMulticastDefaults(UpgradeState& state);
// The socket settings for sending from `adapterAddress` to `groupAddress`; 10 for a group outside
// 224..239 or a test seam used with an adapter outside 127.0.0.0/8.
int SetMulticastOptions(const SendRun& run, uint32_t adapterAddress, uint32_t groupAddress,
                        platform::MulticastSocketConfig& config);
// A socket bound to the adapter's address and port 13456, joined to the group on that adapter.
int OpenMulticastSocket(const SendRun& run, const QString& adapterAddress, uint32_t groupAddress,
                        std::unique_ptr<platform::IMulticastSocket>& socket);
// Passes until the sending flag drops or 10000 passes are done: 0, 2, 3, 9 or 20.
int SendPackageFile(SendRun& run, platform::IMulticastSocket& socket);
// CRC-32 of the whole image into `crc`, reading it in pieces; 0, 1 or 3. A stop ends it early (0).
int ComputeFileCrc32(const SendRun& run, QFile* file, uint32_t& crc);
// Reads up to `length` bytes at `offset`; the count, or -1 without a buffer or length, with the offset
// past the end, or on a read error.
qint64 ReadFileChunk(QFile& file, qint64 offset, uint8_t* buffer, qint64 length);
// Waits at least `ms` milliseconds on the monotonic clock.
void DelayMs(unsigned ms);
// The thread routine: attempt after attempt until a send ends with a result other than 20, Stop, a newer
// run, or 10000 attempts; publishes each send's result, and the last failure when attempts run out.
void MulticastSendThread(SendRun& run, int adapterIndex);

}  // namespace UpgradeDlgClass
