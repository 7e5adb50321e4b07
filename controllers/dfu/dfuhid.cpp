/*
 * Reaches the board over HID through the platform's HID service: it asks an application to switch
 * to DFU, carries an image piece by piece and looks for an application that has come back.
 * OpenTargetHidDevice fills device_, which HidWriteChunk and HidReadReply then use until Close.
 * The switch and the presence check read a fresh interface list and leave device_ alone. The
 * cancel callback is asked between list entries while opening and between the short waits for a
 * reply.
 */
#include "controllers/dfu/dfuhid.h"

#include "controllers/dfu/dfudelays.h"
#include "controllers/wifi/wififrames.h"

#include <QThread>

#include <cstring>

namespace {

constexpr uint16_t kSwitchDfu = 0xE11E;
constexpr int kListAttempts = 10;      // a list that keeps changing while it is read counts as failed
constexpr int kReplySliceMs = 50;      // a reply is awaited in slices, asking for cancel between them

// Without readable capabilities the usage counts as 0, so such an interface can match only a
// target whose usage is 0 too.
uint16_t UsageOf(const platform::HidInterfaceInfo& info)
{
    return info.capsOk ? info.usage : 0;
}

uint16_t UsagePageOf(const platform::HidInterfaceInfo& info)
{
    return info.capsOk ? info.usagePage : 0;
}

bool IdsMatch(const platform::HidInterfaceInfo& info, const UsbDeviceInfo& target)
{
    return info.attributesOk && info.vid == target.vid && info.pid == target.pid;
}

// Stricter than the ids alone: one device can show several HID interfaces with the same vendor and
// product id, and usage page and usage tell them apart.
bool IdentityMatches(const platform::HidInterfaceInfo& info, const UsbDeviceInfo& target)
{
    return IdsMatch(info, target) && UsagePageOf(info) == target.usagePage && UsageOf(info) == target.usage;
}

}  // namespace

// Takes only the three waits from the table; the number of reply attempts keeps its default.
DfuHidTimings DfuHidTimings::From(const TimeoutTable& table)
{
    DfuHidTimings t;
    t.writeWaitMs = DfuDelay::Of(table, DfuDelay::kHidWriteWait);
    t.replyWaitMs = DfuDelay::Of(table, DfuDelay::kHidReplyWait);
    t.replyRetryMs = DfuDelay::Of(table, DfuDelay::kHidReplyRetry);
    return t;
}

// The cancel callback may be empty, as it is tested before each call; the print callback is called
// untested and must be set.
DfuHidLink::DfuHidLink(PrintFn printLine, CancelledFn cancelled)
    : printLine_(std::move(printLine)), cancelled_(std::move(cancelled))
{
}

DfuHidLink::~DfuHidLink() = default;

// A HID report starts with its report id, here 8; the frame with a two-byte zero payload follows.
QByteArray DfuHidLink::SwitchReport(uint32_t frameMagic)
{
    return QByteArray(1, '\x08') + WifiFrames::BuildFrame(frameMagic, kSwitchDfu, QByteArray(2, '\0'));
}

// Byte 0 is the report id 0, the piece follows, and the rest stays 0xFF: a 452-byte piece fills
// bytes 1 to 452. kReportSize must exceed kPieceSize by at least one for the copy to fit. Refused
// input gives an empty array, which HidWriteChunk takes as failure.
QByteArray DfuHidLink::DataReport(const uint8_t* bytes, int length)
{
    if (length < 0 || length > kPieceSize || (length > 0 && bytes == nullptr)) {
        return QByteArray();
    }
    QByteArray report(kReportSize, '\xFF');
    report[0] = '\0';
    if (length > 0) {
        std::memcpy(report.data() + 1, bytes, static_cast<size_t>(length));
    }
    return report;
}

bool DfuHidLink::GetHidInterfaceList(QVector<platform::HidInterfaceInfo>& list)
{
    for (int attempt = 0; attempt < kListAttempts; ++attempt) {
        switch (platform::HidBackend().List(list)) {
        case platform::HidListError::None:
            return true;
        case platform::HidListError::SizeQuery:
            printLine_(QStringLiteral("Failed to get the size of HID device interface list. \n"));
            return false;
        case platform::HidListError::ListChanged:
            continue;  // a device came or went while the list was read: read it again
        case platform::HidListError::ListQuery:
            // Leaves only the switch; the break after it ends the attempts, so a failed query is
            // not repeated as a changed list is.
            break;
        }
        break;
    }
    printLine_(QStringLiteral("Failed to get HID device interface list. \n"));
    list.clear();
    return false;
}

bool DfuHidLink::OpenTargetHidDevice(const UsbDeviceInfo& target)
{
    QVector<platform::HidInterfaceInfo> list;
    if (!GetHidInterfaceList(list)) {
        return false;
    }
    for (const platform::HidInterfaceInfo& info : list) {
        if (cancelled_ && cancelled_()) {
            break;
        }
        // Closes any earlier device before the next one is opened.
        device_.reset();
        if (!IdsMatch(info, target)) {
            continue;
        }
        // Several interfaces may carry the ids; the first that opens is kept.
        device_ = platform::HidBackend().Open(info.path, true);
        if (device_) {
            openPath_ = QString::fromLatin1(info.path);
            return true;
        }
    }
    return false;
}

// Gives no result: whether the board switched shows only when it appears in DFU mode. An interface
// that cannot be opened is skipped, whereas an incomplete write ends the walk.
void DfuHidLink::SendHidDfuSwitch(const UsbDeviceInfo& target, uint32_t frameMagic)
{
    QVector<platform::HidInterfaceInfo> list;
    if (!GetHidInterfaceList(list)) {
        return;
    }
    const QByteArray report = SwitchReport(frameMagic);
    for (const platform::HidInterfaceInfo& info : list) {
        if (!IdentityMatches(info, target)) {
            continue;
        }
        std::unique_ptr<platform::IHidDevice> device = platform::HidBackend().Open(info.path, true);
        if (!device) {
            continue;
        }
        const int written = device->Write(reinterpret_cast<const uint8_t*>(report.constData()), report.size(),
                                          timings_.writeWaitMs);
        if (written != report.size()) {
            return;  // failed or not done in time: the walk ends here
        }
    }
}

bool DfuHidLink::IsSavedHidDevicePresent(const UsbDeviceInfo& saved)
{
    QVector<platform::HidInterfaceInfo> list;
    // An unreadable list counts as absent; WaitForApplication simply looks again at its next
    // check.
    if (!GetHidInterfaceList(list)) {
        return false;
    }
    for (const platform::HidInterfaceInfo& info : list) {
        if (info.opened && IdentityMatches(info, saved)) {
            return true;
        }
    }
    return false;
}

// Works in lockstep: the reply is awaited before returning, so the next piece is not sent until
// the board has answered this one.
int DfuHidLink::HidWriteChunk(const uint8_t* bytes, int length, bool last, uint16_t imageCrc)
{
    const QByteArray report = DataReport(bytes, length);
    if (report.isEmpty() || !device_) {
        return kFailed;
    }
    const int written =
        device_->Write(reinterpret_cast<const uint8_t*>(report.constData()), report.size(), timings_.writeWaitMs);
    // A partial write is a failure too; 0 means that the time ran out.
    if (written != report.size()) {
        printLine_(written == 0
                       ? QStringLiteral("Failed to write HID report: not taken within %1 ms.\n").arg(timings_.writeWaitMs)
                       : QStringLiteral("Failed to write HID report.\n"));
        return kFailed;
    }
    return HidReadReply(last, imageCrc);
}

// Three outcomes of a read are told apart: data ends the wait, silence for the whole time fails at
// once, and only a read error is tried again.
int DfuHidLink::HidReadReply(bool last, uint16_t imageCrc)
{
    if ((cancelled_ && cancelled_()) || !device_) {
        return kFailed;
    }
    uint8_t reply[kPieceSize];
    for (int attempt = 1; attempt <= timings_.replyAttempts; ++attempt) {
        // Cleared for each attempt, so a short reply cannot be completed by bytes of an earlier
        // one.
        std::memset(reply, 0, sizeof reply);
        // Await the reply in slices, so that a stop does not wait for the whole time.
        int got = 0;
        for (int waited = 0; got == 0 && waited < timings_.replyWaitMs; waited += kReplySliceMs) {
            if (cancelled_ && cancelled_()) {
                return kFailed;
            }
            // The last slice is cut to the time left: 120 ms are awaited as 50, 50 and 20.
            got = device_->Read(reply, sizeof reply, qMin(kReplySliceMs, timings_.replyWaitMs - waited));
        }
        if (got > 0) {
            if (!last) {
                return 0;  // only the last piece's reply is looked at
            }
            // The CRC follows the first byte, low byte first: 00 34 12 reads as 0x1234.
            const uint16_t crc = static_cast<uint16_t>(reply[1] | (reply[2] << 8));
            if (crc != imageCrc) {
                printLine_(QStringLiteral("HID reply CRC 0x%1 does not match the image's 0x%2.\n")
                               .arg(crc, 4, 16, QLatin1Char('0'))
                               .arg(imageCrc, 4, 16, QLatin1Char('0')));
                return kCrcMismatch;
            }
            return 0;
        }
        if (got == 0) {
            printLine_(QStringLiteral("Failed to read HID reply: none within %1 ms.\n").arg(timings_.replyWaitMs));
            return kFailed;
        }
        // The read failed at once: try again shortly, unless stopped or out of attempts.
        QThread::msleep(static_cast<unsigned long>(qMax(timings_.replyRetryMs, 0)));
        if (cancelled_ && cancelled_()) {
            return kFailed;
        }
    }
    printLine_(QStringLiteral("Failed to read HID reply.\n"));
    return kFailed;
}

// Until the next successful open, HidWriteChunk returns kFailed.
void DfuHidLink::Close()
{
    device_.reset();
}
