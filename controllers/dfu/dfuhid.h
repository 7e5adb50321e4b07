#pragma once
// The HID side of a USB DFU burn, over the HID service (platform/hid.h): the switch-to-DFU report to the
// board's application, the board's HID device opened for HID DFU, the check that the application is
// back, and frames and image pieces in 1025-byte reports, each answered by one input report.
//
// One object per controller, used from its worker thread only. The cancel function is asked before
// each open attempt and while a reply is awaited, so a station stops within a moment.
#include "foundation/records.h"
#include "platform/hid.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <cstdint>
#include <functional>
#include <memory>

struct TimeoutTable;

struct DfuHidTimings {
    int writeWaitMs = 1000;    // a report write
    int replyWaitMs = 10000;   // the reply to a report
    int replyAttempts = 6000;  // reads that fail at once, before the reply counts as failed
    int replyRetryMs = 5;      // between them

    static DfuHidTimings From(const TimeoutTable& table);
};

class DfuHidLink {
public:
    using PrintFn = std::function<void(const QString&)>;
    using CancelledFn = std::function<bool()>;

    // Results of HidWriteChunk and HidReadReply besides 0.
    static constexpr int kFailed = -1;
    static constexpr int kCrcMismatch = 20018;
    static constexpr int kReportSize = 1025;
    static constexpr int kPieceSize = 1024;

    DfuHidLink(PrintFn printLine, CancelledFn cancelled);
    ~DfuHidLink();
    DfuHidLink(const DfuHidLink&) = delete;
    DfuHidLink& operator=(const DfuHidLink&) = delete;

    void SetTimings(const DfuHidTimings& timings) { timings_ = timings; }

    // Report id 8 and the 12-byte switch-to-DFU frame (payload 0) with the chip type's frame magic.
    static QByteArray SwitchReport(uint32_t frameMagic);
    // Report id 0, the bytes, 0xFF after them. Empty when there are more than 1024 bytes.
    static QByteArray DataReport(const uint8_t* bytes, int length);

    // Opens the first HID interface, in list order, with the target's vendor and product id (usage is
    // not compared). True when one is open; the caller then counts as connected.
    bool OpenTargetHidDevice(const UsbDeviceInfo& target);
    // Writes the switch report to every interface whose vendor id, product id, usage page and usage
    // are the target's (another station's board among them, when it has the same ids). A write that
    // fails or does not end in time ends the walk.
    void SendHidDfuSwitch(const UsbDeviceInfo& target, uint32_t frameMagic);
    // True when an interface with the saved identity's vendor id, product id, usage page and usage is
    // present (the board's application is back).
    bool IsSavedHidDevicePresent(const UsbDeviceInfo& saved);
    // Sends one report with up to 1024 bytes and reads its reply. For the last piece of an image the
    // reply must hold `imageCrc`. 0, kFailed or kCrcMismatch.
    int HidWriteChunk(const uint8_t* bytes, int length, bool last, uint16_t imageCrc);
    int HidReadReply(bool last, uint16_t imageCrc);

    bool IsOpen() const { return device_ != nullptr; }
    // The path of the interface open now; empty when none is.
    QString OpenPath() const { return device_ ? openPath_ : QString(); }
    void Close();

private:
    bool GetHidInterfaceList(QVector<platform::HidInterfaceInfo>& list);

    PrintFn printLine_;
    CancelledFn cancelled_;
    DfuHidTimings timings_;
    std::unique_ptr<platform::IHidDevice> device_;
    QString openPath_;
};
