/*
 * Sends a firmware image over UDP in repeated passes until it is told to stop, a newer run takes
 * over, or a limit or error ends it. MulticastSendThread makes the attempts: it looks up the
 * adapter address, opens a socket and hands it to SendPackageFile, which checks the image, takes
 * its CRC and then runs SendOnePass again and again. Settings come from the run's private copy of
 * the job, while progress and results go into the shared UpgradeState. Only an incomplete send or
 * a failure to get an address or socket leads to another attempt.
 */
#include "app/upgrade/multicastsender.h"

#include "app/upgrade/multicastdatagram.h"
#include "app/upgrade/networkadapters.h"

#include <QDir>
#include <QHostAddress>
#include <QMutex>
#include <QMutexLocker>
#include <algorithm>
#include <array>
#include <chrono>
#include <thread>
#include <vector>

namespace UpgradeDlgClass {
namespace {

constexpr qint64 kCrcPieceSize = 64 * 1024;
constexpr uint32_t kLoopbackNet = 0x7F000000u;
constexpr uint32_t kLoopbackMask = 0xFF000000u;
constexpr uint32_t kLoopbackHost = 0x7F000001u;

// Guards g_environment, which is copied in and out whole; a SendRun then keeps its own copy, so a
// later change does not reach a run already built.
QMutex g_environmentMutex;
SenderEnvironment g_environment;

bool IsLoopback(uint32_t address)
{
    return (address & kLoopbackMask) == kLoopbackNet;
}

bool IsMulticastGroup(uint32_t address)
{
    const uint32_t firstOctet = address >> 24;
    return firstOctet >= 224 && firstOctet <= 239;
}

// A dotted IPv4 address in host order; false for anything else.
bool ParseIpv4(const QString& text, uint32_t& address)
{
    QHostAddress parsed;
    // IPv6 text parses as well, hence the protocol check. `address` is left untouched on failure.
    if (!parsed.setAddress(text) || parsed.protocol() != QAbstractSocket::IPv4Protocol) {
        return false;
    }
    address = parsed.toIPv4Address();
    return true;
}

// Text that is no IPv4 address gives 0, which IsMulticastGroup refuses, so a bad group ends as
// kSendSocketError when the socket is opened.
uint32_t GroupAddressOf(const UpgradeJob& job)
{
    uint32_t group = 0;
    return ParseIpv4(QString::fromLatin1(job.groupAddressText), group) ? group : 0;
}

// Reads the digits up to the first other character: "1ms" gives 1, "ms" gives 0. The check against
// 100000 comes before each further digit, so "1234567" stops at 123456 and the value cannot
// overflow.
unsigned LeadingMilliseconds(const QByteArray& text)
{
    unsigned ms = 0;
    for (const char c : text) {
        if (c < '0' || c > '9' || ms > 100000) {
            break;
        }
        ms = ms * 10 + static_cast<unsigned>(c - '0');
    }
    return ms;
}

// Called afresh for each datagram, because packetNumber moves on between them.
DatagramHeaderFields HeaderFields(const SendRun& run)
{
    DatagramHeaderFields fields;
    fields.packetNumber = run.state.packetNumber;
    fields.imageSize = run.state.imageSize;
    fields.fileCrc = run.state.fileCrc;
    fields.packageId = run.job.packageId;
    fields.productId = run.job.productId;
    return fields;
}

// Sends the datagram whole or reports the send incomplete.
bool SendWhole(platform::IMulticastSocket& socket, const MulticastDatagram& datagram, uint32_t address)
{
    return socket.SendTo(datagram.data(), kDatagramSize, address, kUpgradePort) == kDatagramSize;
}

enum class PassEnd { Complete, Interrupted, SendFailed, ShortRead };

// One pass: start (packet 0), data 1..N, end N+1, each followed by the pause.
PassEnd SendOnePass(SendRun& run, platform::IMulticastSocket& socket, QFile& image, uint32_t destination,
                    unsigned interval)
{
    UpgradeState& state = run.state;
    MulticastDatagram datagram{};
    std::array<uint8_t, kDatagramPayloadSize> chunk{};

    // Numbering restarts with each pass. An image of 2560 bytes goes out as start 0, data 1 and 2
    // with 1024 bytes each, data 3 with the remaining 512, and end 4.
    state.packetNumber = 0;
    state.imageSize = run.job.recordedImageSize;
    const qint64 size = state.imageSize;
    qint64 offset = 0;

    BuildStartDatagram(datagram, HeaderFields(run), run.job.partitions);
    if (!SendWhole(socket, datagram, destination)) {
        return PassEnd::SendFailed;
    }
    ++state.packetNumber;
    run.Pause(interval);

    // The strict comparison leaves 1 to 1024 bytes for the final data datagram: an image of
    // exactly 2048 bytes sends one datagram here and a full one below, never an empty one.
    while (size - offset > kDatagramPayloadSize) {
        chunk.fill(0);
        if (ReadFileChunk(image, offset, chunk.data(), kDatagramPayloadSize) != kDatagramPayloadSize) {
            return PassEnd::ShortRead;
        }
        BuildDataDatagram(datagram, HeaderFields(run), chunk.data(), kDatagramPayloadSize);
        if (!SendWhole(socket, datagram, destination)) {
            return PassEnd::SendFailed;
        }
        offset += kDatagramPayloadSize;
        ++state.packetNumber;
        run.Pause(interval);
        // Asked after every data datagram except the last, so a long image can be broken off
        // midway. An interrupted pass sends no end datagram and does not count in passCount.
        if (!run.KeepSending()) {
            run.Pause(interval);
            return PassEnd::Interrupted;
        }
    }

    const qint64 last = size - offset;
    chunk.fill(0);
    if (ReadFileChunk(image, offset, chunk.data(), last) != last) {
        return PassEnd::ShortRead;
    }
    BuildDataDatagram(datagram, HeaderFields(run), chunk.data(), static_cast<size_t>(last));
    if (!SendWhole(socket, datagram, destination)) {
        return PassEnd::SendFailed;
    }
    // The pass is counted once the last image bytes are out, before the end datagram is sent.
    ++state.passCount;
    ++state.packetNumber;
    run.Pause(interval);

    BuildEndDatagram(datagram, HeaderFields(run));
    if (!SendWhole(socket, datagram, destination)) {
        return PassEnd::SendFailed;
    }
    ++state.packetNumber;
    run.Pause(interval);
    // The second pause widens the gap before the next pass's start datagram.
    run.Pause(interval);
    return PassEnd::Complete;
}

}  // namespace

void SetSenderEnvironment(const SenderEnvironment& environment)
{
    QMutexLocker lock(&g_environmentMutex);
    g_environment = environment;
}

SenderEnvironment CurrentSenderEnvironment()
{
    QMutexLocker lock(&g_environmentMutex);
    return g_environment;
}

// Copies the job at construction, so later edits to state.job do not alter what this run sends.
SendRun::SendRun(UpgradeState& s, uint32_t g, SenderEnvironment e)
    : state(s), job(s.job), generation(g), environment(std::move(e))
{
}

bool SendRun::IsCurrent() const
{
    return state.runGeneration == generation;
}

bool SendRun::StopRequested() const
{
    return state.stopWord == kStopSendingCode || !IsCurrent();
}

// Looks at the sending word, not the stop word: within the passes a run ends when `sending` is no
// longer 1 or the generation has moved on. StopRequested covers the time before `sending` is
// raised.
bool SendRun::KeepSending() const
{
    return state.sending == 1 && IsCurrent();
}

void SendRun::Pause(unsigned ms) const
{
    if (environment.delay) {
        environment.delay(ms);
    } else {
        DelayMs(ms);
    }
}

void InitMulticastDefaults(UpgradeState& state)
{
    state.job.groupAddressText = kDefaultGroupAddress;
    state.job.packetIntervalText = kDefaultPacketInterval;
}

int SetMulticastOptions(const SendRun& run, uint32_t adapterAddress, uint32_t groupAddress,
                        platform::MulticastSocketConfig& config)
{
    // Either loopback switch requires a 127.x.x.x adapter, and this is checked before `config` is
    // touched. The group must be valid even in unicast mode, although it is then replaced by 0.
    const bool testSeam = run.environment.multicastLoopback || run.environment.unicastLoopback;
    if (testSeam && !IsLoopback(adapterAddress)) {
        return kSendSocketError;
    }
    if (!IsMulticastGroup(groupAddress)) {
        return kSendSocketError;
    }
    config.localAddress = adapterAddress;
    config.localPort = kUpgradePort;
    config.groupAddress = run.environment.unicastLoopback ? 0 : groupAddress;
    config.ttl = kMulticastTtl;
    config.loopback = run.environment.multicastLoopback;
    return kSendOk;
}

int OpenMulticastSocket(const SendRun& run, const QString& adapterAddress, uint32_t groupAddress,
                        std::unique_ptr<platform::IMulticastSocket>& socket)
{
    // Dropping any earlier socket first means the caller holds null after every failure.
    socket.reset();
    uint32_t adapter = 0;
    if (!ParseIpv4(adapterAddress, adapter)) {
        return kSendSocketError;
    }
    platform::MulticastSocketConfig config;
    const int result = SetMulticastOptions(run, adapter, groupAddress, config);
    if (result != kSendOk) {
        return result;
    }
    socket = platform::MulticastSockets().Open(config, nullptr);
    return socket ? kSendOk : kSendSocketError;
}

int ComputeFileCrc32(const SendRun& run, QFile* file, uint32_t& crc)
{
    if (file == nullptr) {
        return kSendNoFile;
    }
    const qint64 size = file->size();
    // Refusing an empty image here also guarantees SendOnePass at least one byte for its last data
    // datagram.
    if (size <= 0 || size > kMaxImageSize || !file->seek(0)) {
        return kSendBadImage;
    }
    std::vector<uint8_t> piece(static_cast<size_t>(std::min(size, kCrcPieceSize)));
    uint32_t running = 0;
    for (qint64 done = 0; done < size;) {
        if (run.StopRequested()) {
            // Returns kSendOk with `crc` unwritten, so a caller must ask StopRequested before
            // using the value, as SendPackageFile does.
            return kSendOk;
        }
        // An image of 100000 bytes is read as 65536 and then 34464 bytes, with the CRC carried
        // from piece to piece.
        const qint64 want = std::min<qint64>(size - done, static_cast<qint64>(piece.size()));
        if (file->read(reinterpret_cast<char*>(piece.data()), want) != want) {
            return kSendBadImage;
        }
        running = Crc32Update(running, piece.data(), static_cast<size_t>(want));
        done += want;
    }
    crc = running;
    return kSendOk;
}

// The count may fall short near the end of the file: 1024 bytes asked at offset 2048 of a
// 2500-byte file yield 452. Callers compare it with the length they asked for.
qint64 ReadFileChunk(QFile& file, qint64 offset, uint8_t* buffer, qint64 length)
{
    if (buffer == nullptr || length <= 0 || offset < 0 || offset >= file.size() || !file.seek(offset)) {
        return -1;
    }
    return file.read(reinterpret_cast<char*>(buffer), length);
}

// For 1 ms it sleeps to about the 0.7 ms mark and spins through the last 0.3 ms. If the sleep
// overruns the deadline, the spin ends at once.
void DelayMs(unsigned ms)
{
    if (ms == 0) {
        return;
    }
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    // Sleep through most of the wait and spin the rest, so the pause stays precise without holding a
    // processor busy for the whole upgrade.
    const auto spinFrom = deadline - std::chrono::microseconds(300);
    if (Clock::now() < spinFrom) {
        std::this_thread::sleep_until(spinFrom);
    }
    while (Clock::now() < deadline) {
    }
}

int SendPackageFile(SendRun& run, platform::IMulticastSocket& socket)
{
    UpgradeState& state = run.state;
    const uint32_t destination = run.environment.unicastLoopback ? kLoopbackHost : GroupAddressOf(run.job);
    const QString path = QDir::cleanPath(QString::fromUtf8(run.job.firmwarePath));
    // Without a firmware path there is nothing to send, and the run ends as kSendOk.
    if (path.isEmpty()) {
        return kSendOk;
    }
    QFile image(path);
    if (!image.open(QIODevice::ReadOnly)) {
        return kSendCannotOpen;
    }
    uint32_t crc = 0;
    if (ComputeFileCrc32(run, &image, crc) != kSendOk) {
        return kSendCrcFailed;
    }
    // A Stop during the CRC pass ends the send before anything goes out.
    if (run.StopRequested()) {
        return kSendOk;
    }
    // Packet count and header size come from the size recorded in the job, so a file that no
    // longer has that size is refused before the first datagram.
    if (image.size() != static_cast<qint64>(run.job.recordedImageSize)) {
        state.sending = 0;
        return kSendBadImage;
    }
    state.fileCrc = crc;
    state.passCount = 0;
    state.sending = 1;
    const unsigned interval = LeadingMilliseconds(run.job.packetIntervalText);

    // Complete and interrupted passes both come back to this condition, which alone decides
    // whether another pass starts.
    for (uint32_t pass = 0; run.KeepSending() && pass < kMaxPasses; ++pass) {
        switch (SendOnePass(run, socket, image, destination, interval)) {
        case PassEnd::Complete:
        case PassEnd::Interrupted:
            break;
        case PassEnd::SendFailed:
            state.sending = 0;
            // This result makes the thread try again with a new socket; the next attempt raises
            // `sending` again and starts from pass 0.
            return kSendIncomplete;
        case PassEnd::ShortRead:
            state.sending = 0;
            return kSendBadImage;
        }
    }
    return kSendOk;
}

void MulticastSendThread(SendRun& run, int adapterIndex)
{
    UpgradeState& state = run.state;
    int result = kSendOk;
    for (int attemptsLeft = kMaxAttempts; attemptsLeft > 0 && !run.StopRequested(); --attemptsLeft) {
        QString adapterAddress;
        SelectNetworkAdapter(adapterIndex, adapterAddress);
        const uint32_t group = GroupAddressOf(run.job);
        if (adapterAddress == QLatin1String("0.0.0.0")) {
            result = kSendNoAdapterAddress;
            continue;
        }
        std::unique_ptr<platform::IMulticastSocket> socket;
        result = OpenMulticastSocket(run, adapterAddress, group, socket);
        if (result != kSendOk) {
            continue;
        }
        result = SendPackageFile(run, *socket);
        // Closes the socket before the result is published or another attempt binds the same port.
        socket.reset();
        // A replaced run leaves without writing, so it cannot overwrite the result of the run that
        // took over.
        if (!run.IsCurrent()) {
            return;
        }
        state.sendResult = result;
        if (result != kSendIncomplete) {
            return;
        }
    }
    // Every attempt failed: tell the window instead of leaving it waiting.
    if (run.IsCurrent() && state.stopWord != kStopSendingCode) {
        state.sendResult = result == kSendIncomplete ? kSendFailedRepeatedly : result;
    }
}

}  // namespace UpgradeDlgClass
