#pragma once
// The HID transport to the SLE dongle. Outgoing messages are cut into 57-byte pieces that travel as
// 64-byte output reports, one per tick of a precise timer, oldest message first; a piece that does
// not go out is written again at the next tick. Reports leave one interval apart, also from the last
// report of one message to the first of the next. The owner hears when each message it follows has
// left (its last report went out), can take back what it queued and has not begun to send, and hears
// when the dongle takes no report for longer than it allows. The dongle's input report is polled
// every 5 ms on the port's own thread and every completed 512-byte block is handed to the owner, who
// frees it.
//
// Threads: the owner moves the port into a thread of its own and starts ReadThread there; Open, Close,
// SetSendInterval, SetStallLimit, Write and DropUnsent run on the owner's thread, which also
// runs the send timer and gets SignalMessageSent and SignalSendStalled.
#include "platform/hid.h"

#include <QList>
#include <QObject>

#include <functional>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>

class QTimer;

namespace UsbPortClass {

// One queued message.
struct UsbSendItem {
    int pieceCount = 0;
    uint16_t length = 0;
    QByteArray data;
    int session = 0;     // the open the message was written under
    quint64 cookie = 0;  // the owner's mark; 0: the owner does not follow the message
};

class UsbPort : public QObject {
    Q_OBJECT
public:
    static constexpr int kPieceSize = 57;
    static constexpr int kReportSize = 64;
    static constexpr int kInputBlockSize = 512;
    static constexpr uint8_t kReportId = 0x1F;
    static constexpr int kPollPeriodMs = 5;
    static constexpr int kWriteWaitMs = 1000;
    // Piece count and index travel as single bytes in the report header.
    static constexpr int kMaxPieces = 255;
    // A failing device is looked for in the listing at most this often.
    static constexpr qint64 kListingSpacingMs = 200;

    explicit UsbPort(QObject* parent = nullptr);
    ~UsbPort() override;
    UsbPort(const UsbPort&) = delete;
    UsbPort& operator=(const UsbPort&) = delete;

    // Opens the HID device at `path`, for reports when `access` is not 0, for queries only otherwise.
    bool Open(const char* path, int access);
    // Closes the device. A running ReadThread ends within one poll period; messages still queued are
    // dropped at the next tick, so nothing of them reaches a device opened later (nor is told as sent).
    void Close();
    bool IsOpen() const;
    // True while a send timer exists (a burst of messages is going out). Sending thread only.
    bool IsSending() const { return sendTimer_ != nullptr; }
    // Milliseconds between two reports, from the next report on (also of a burst going out). Sending
    // thread only.
    void SetSendInterval(int ms);
    // A report that has not gone out for `ms` since the last one did (the dongle keeps failing or
    // timing out) ends the sending: everything queued is dropped and SignalSendStalled told. 0, the
    // default: such a report is written again without limit.
    void SetStallLimit(int ms);
    // Queues one message (length taken modulo 65536); false, queuing nothing, without data, length or
    // open device, or when it needs more than 255 pieces. A message with a `cookie` other than 0 is
    // told by SignalMessageSent once its last report has gone out, which may happen inside this call.
    bool Write(const uint8_t* data, unsigned int length, quint64 cookie = 0);
    // Takes back the queued messages whose cookie `which` selects and that have not begun to go out;
    // a message part way out completes, as the dongle would take half a message for garbage. Returns
    // their cookies, oldest first.
    QList<quint64> DropUnsent(const std::function<bool(quint64 cookie)>& which);

signals:
    // A 512-byte input block, allocated with new[]; the receiver owns and frees it.
    void SignalReadData(uint8_t* block, uint32_t length);
    // The open device failed a report and is no longer listed: it was removed. Once per open, from the
    // thread that found out; sending has stopped and polling ends.
    void SignalDeviceGone();
    // The last report of the message marked `cookie` has gone out. Sending thread.
    void SignalMessageSent(quint64 cookie);
    // The device took no report for the stall limit: what was queued is dropped. Sending thread.
    void SignalSendStalled();

public slots:
    // Polls the input report until the device is closed.
    void ReadThread();
    // One tick of the send timer.
    void SlotSendTimerOut();

private:
    std::shared_ptr<platform::IHidDevice> CurrentDevice() const;
    // Sends the next piece of the first message; the cookie of a followed message whose last piece
    // went out, else 0. Sets `stalled` when the stall limit ran out.
    quint64 SendPiece(bool& stalled);
    void DropFirstMessage();
    void StopSending();
    bool WaitPollPeriod();
    // After a failed report: true (and the owner told, once) when the device has left the listing.
    bool FoundGone(int session);

    struct TimerDeleter {
        void operator()(QTimer* timer) const;
    };

    // Guards `device_` only: the poller takes its own reference, so a close during a poll never frees
    // a handle that is still in use.
    mutable std::mutex deviceMutex_;
    std::shared_ptr<platform::IHidDevice> device_;
    std::condition_variable closed_;
    std::atomic<int> session_{0};
    QByteArray path_;                      // of the open device; guarded by deviceMutex_
    std::atomic<int> goneSession_{-1};     // the open whose loss was reported
    std::atomic<qint64> lastListingMs_{std::numeric_limits<qint64>::min() / 2};

    // Touched only on the thread that runs the send timer.
    std::unique_ptr<QTimer, TimerDeleter> sendTimer_;
    QList<UsbSendItem> sendQueue_;
    int pieceIndex_ = 0;
    std::atomic<int> sendInterval_{5};
    int stallLimitMs_ = 0;
    qint64 lastReportMs_ = 0;  // when a report last went out, or the burst began
};

}  // namespace UsbPortClass
