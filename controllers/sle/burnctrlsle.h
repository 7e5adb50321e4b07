#pragma once
// The SLE dongle controller. Chip types 21 and 34 are upgraded over the air: a USB dongle reached as a
// HID device searches for SLE devices, connects to one board and relays the upgrade to it.
//
// Not a BurnCtrl: its owner (the SLE window or the command-line driver) moves it into a thread of its
// own, calls the setters directly and sends it messages 1 to 7 on a queued signal to SlotSendMsg. The
// dongle's HID transport runs its read loop in a second thread that the controller owns.
//
// Threads: setters and IsUpgrading run on the owner's thread; everything else runs on the
// controller's thread. The file list is applied on the controller's thread, in order with the
// messages the owner queues after setting it.
#include "controllers/sle/byterangeset.h"
#include "controllers/sle/sledelays.h"
#include "engine/port/usbport.h"
#include "engine/timeouttable.h"
#include "foundation/burnsources.h"
#include "foundation/records.h"
#include "foundation/slemsgcodec.h"
#include "platform/wintypes.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QVector>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class OptLog;
class QSemaphore;
class QTimer;

namespace MyThreadClass {
class MyThread;
}

namespace BurnCtrlSleClass {

class BurnCtrlSle : public QObject {
    Q_OBJECT
public:
    // Messages of SlotSendMsg.
    enum Message : long {
        OpenDevice = 1,        // open the dongle and enable SLE
        CloseDevice = 2,       // close the dongle
        StopSearch = 3,        // dongle command (1, 14)
        ConnectDevice = 4,     // WPARAM: a heap SleDeviceInfo (see DeviceParam), LPARAM: its length
        DisconnectDevice = 5,  // as ConnectDevice
        StartUpgrade = 6,      // upgrade the connected board with the file list
        StopUpgrade = 7,       // after SetIsStop
    };
    // Command-line exit codes.
    static constexpr int kExitSuccess = 0;
    static constexpr int kExitOpenFailed = 17;  // also: enable refused
    static constexpr int kExitSearchFailed = 30000;
    static constexpr int kExitConnectFailed = 1167;
    static constexpr int kExitBoardTimeout = -16;
    // Also the end of an upgrade whose images cannot be taken as it begins (the board gets nothing).
    static constexpr int kExitImageUnreadable = -16;

    static constexpr uint32_t kReceiveBufferSize = 409600;
    static constexpr uint32_t kMaxFrameLength = 4999;
    static constexpr uint32_t kResendStoreSize = 4096;
    static constexpr uint32_t kDefaultPacketSize = 128;
    static constexpr uint32_t kMaxPacketSize = 1997;

    explicit BurnCtrlSle(QObject* parent = nullptr);
    ~BurnCtrlSle() override;
    BurnCtrlSle(const BurnCtrlSle&) = delete;
    BurnCtrlSle& operator=(const BurnCtrlSle&) = delete;

    // Why the upgrade must not send `images`, or empty. The board places every image itself, away from
    // any address of ours, so only an empty image is refused: the board would replace its image with
    // nothing.
    static QString BurnListProblem(const BinFileMap& images);

    // The WPARAM of messages 4 and 5: a heap copy of the record, freed by the controller.
    static WPARAM DeviceParam(const SleDeviceInfo& device);

    // --- Setters, called from the owner's thread.
    void SetDevicePath(const QString& path);
    void SetIsCmdMode(int on);
    void SetTargetDevice(const SleDeviceInfo& device);
    // Copies the images in key order, renumbered 0, 1, 2, ...; applied on the controller's thread.
    void SetBinFileList(const BinFileMap& files);
    // Images of an encrypted package are read from its decrypted form in memory (rows name offsets
    // into it); null or 0 reads them from their files. The owner keeps the bytes alive.
    void SetMemoryImage(const uint8_t* data, qint64 length);
    void SetIsStop();
    // The upgraded file as the burn record names it (the window's file, the command line's -bin:).
    void SetLogBurnFile(const QString& path);
    // True from the start of an upgrade to its end (success, stop or giving up).
    bool IsUpgrading() const { return busy_; }
    // Tests shrink the waits (SleDelay names); set before the first message.
    void SetTimeoutTable(const TimeoutTable& table);

    // How long the stop command of an upgrade may take to leave the dongle: the rest of a data command
    // part way out, the stop command and one dongle command after it, each report at the configured
    // pace, and the longest wait for one report. Any thread.
    int StopLeaveBoundMs() const;
    // Owner's thread, the controller's own running: an upgrade in progress is stopped as message 7
    // after SetIsStop would, and the caller waits until the stop command has left the dongle (or an
    // earlier stop's has), at most `boundMs`. Returns at once when there is nothing to stop.
    void StopUpgradeAndWait(int boundMs);

    // Stops the timers, closes the dongle and ends the transport thread; any thread, idempotent. From
    // the owner's thread an upgrade in progress is first stopped (StopUpgradeAndWait, within
    // StopLeaveBoundMs). The owner then ends the controller's thread and deletes the controller.
    void Shutdown();

    // --- Controller thread.
    bool IsDeviceOpen() const;
    void InsertPlainText(const QString& text);
    // The dongle command (1, 2), without items; no flow sends it.
    void SendCommand12();
    const QVector<SleDeviceInfo>& DeviceList() const { return deviceList_; }
    uint32_t PacketSize() const { return packetSize_; }
    uint32_t PacketBlockCount() const { return packetBlockCount_; }
    uint32_t ReportInterval() const { return reportInterval_; }
    uint32_t TransferId() const { return transferId_; }
    int FileIndex() const { return fileIndex_; }
    uint32_t ReceiveFill() const { return static_cast<uint32_t>(rx_.size()); }

signals:
    void SignalReadThread();
    void SignalSetAddress(QVector<SleDeviceInfo> devices);
    void SignalOpenDeviceFail();
    void SignalInsertPlainText(QString text);
    void SignalConnectResult(bool connected);
    void SignalSetProgress(double percent);
    // The end of an upgrade: 0 success, -16 the board stopped answering or the dongle took no more.
    void SignalUpgradeEnded(int result);
    // The stop command of message 7 has left the dongle.
    void SignalUpgradeStopped();
    // The dongle was removed or takes no more reports: it is closed, nothing reaches a board through it.
    void SignalDongleLost();

public slots:
    void SlotSendMsg(long msg, WPARAM wParam, LPARAM lParam);
    // Takes over the block (allocated with new[]) and frees it.
    void SlotReadData(uint8_t* data, uint32_t length);
    void SlotOtaTimeout();

private:
    enum class DongleStep { None, Enable, Search, Connect };
    enum class Reply { Handled, Refused };

    // burnctrlsle.cpp
    void ReadConfiguration();
    int Wait(const SleDelay::Delay& delay) const;
    void OpenDeviceNow();
    void CloseDeviceNow();
    // False when the transport queued nothing.
    bool WriteMessage(const uint8_t* message, uint32_t length, quint64 cookie = 0);
    void SendDongleCommand(uint8_t group, uint8_t code);
    void EnableSle();
    void StartSearch();
    void SendStopSearch();
    void SendLinkCommand(uint8_t code, const SleDeviceInfo* record, uint32_t length);
    void AwaitDongle(DongleStep step);
    void SlotDongleTimeout();
    // The dongle was removed: the step or upgrade in progress fails at once.
    void SlotDongleGone();
    // The dongle took no report for the stall limit: as if it had gone.
    void SlotDongleStalled();
    void DongleLost(const QString& why);
    // The dongle step `step` failed: its text and, on the command line, its code.
    void FailDongleStep(DongleStep step);
    void EndRun(int code);
    void StopAllTimers();
    // Whoever waits for the stop command to leave waits no more: it left, or never will.
    void ReleaseStopWaiters();
    void ShutdownInOwnThread();

    // burnctrlsle_receive.cpp
    void AppendReceived(const uint8_t* data, uint32_t length);
    void ScanReceived();
    Reply HandleDongleReply(uint16_t id, const std::vector<SleTlvItem>& items);
    static bool IsStatusOk(const std::vector<SleTlvItem>& items);
    void HandleSearchReport(const std::vector<SleTlvItem>& items);
    void AddSleDevice(const SleDeviceInfo& device);

    // burnctrlsle_ota.cpp
    void StartUpgradeNow();
    // Takes the images of the file list once, as the upgrade begins: every block the board asks for is
    // cut from these bytes. False (the upgrade ended, its reason logged and recorded) when a file is
    // gone, unreadable, short or no longer the package its rows were listed from.
    bool TakeImages();
    void StopUpgradeNow();
    Reply HandleRemoteData(const std::vector<SleTlvItem>& items);
    Reply HandleSleResponse(uint16_t commandId, const uint8_t* payload, uint32_t length);
    bool HandleOtaStartReply(const uint8_t* d, uint32_t n);
    bool HandleBlockRequest(const uint8_t* d, uint32_t n);
    bool HandleTransferDoneReply(const uint8_t* d, uint32_t n);
    void SendOtaStart();
    void SendFileInfo();
    void SendTransferStart();
    void SendRequestedBlocks(const std::vector<std::pair<uint32_t, uint32_t>>& pairs);
    // The pieces of the current image still queued or part way out.
    ByteRangeSet QueuedPieces() const;
    bool ReadImageBytes(const BinFileInfo& entry, qint64 offset, qint64 length, QByteArray& out);
    void SendOtaData(uint32_t offset, const uint8_t* bytes, uint32_t length);
    void HandleTransferDone();
    void SendOtaFinish();
    void SlotFinishWaitOver();
    // `piece` names the image bytes a data command carries.
    void SendCommandItem(uint16_t commandId, const QByteArray& data, const ByteRangeSet::Range& piece = {});
    void SendSleDiagPacket(uint16_t commandId, const uint8_t* payload, uint32_t length,
                           const ByteRangeSet::Range& piece = {});
    // The transport sent the last report of an upgrade message.
    void SlotMessageSent(quint64 cookie);
    // An upgrade message that will never leave (the dongle is closed): its wait starts now, and a
    // finish that cannot leave ends the upgrade as a failure.
    void MessageCannotLeave(uint16_t commandId);
    // Takes back the upgrade messages (only the data pieces with `dataOnly`) that have not begun to
    // leave; one part way out completes.
    void DropUnsentUpgradeMessages(bool dataOnly);
    void StartSleResponseTimer(uint16_t commandId);
    void StopResponseTimer();
    // Image bytes that have left the dongle, each counted once: the bar follows them and never falls.
    void UpdateUpgradeProgress(qint64 bytes);
    void RestartBoardSilence();
    void SlotBoardSilence();
    void EndUpgrade(int result);
    // The burn record of an upgrade: begun at its start, written once at its end (not after a Stop).
    void BeginUpgradeRecord();
    void WriteUpgradeRecord(int result);
    QString ImageLabel(const BinFileInfo& entry) const;

    // Owner-written settings.
    mutable QMutex settingsMutex_;
    QString devicePath_;
    QString logBurnFile_;
    SleDeviceInfo targetDevice_;
    const uint8_t* memoryImage_ = nullptr;
    qint64 memoryImageLength_ = 0;
    std::atomic<bool> cmdMode_{false};
    std::atomic<bool> busy_{false};
    std::atomic<bool> stop_{false};

    std::unique_ptr<UsbPortClass::UsbPort> transport_;
    std::unique_ptr<MyThreadClass::MyThread> transportThread_;
    bool shutDown_ = false;

    TimeoutTable timeouts_;
    BinFileMap fileList_;
    BurnSources sources_;  // the files of fileList_ as taken when the upgrade began
    SleMsgCodec codec_;
    int fileIndex_ = 0;
    uint32_t transferId_ = 0;
    std::vector<uint8_t> rx_;
    QByteArray resendStore_;
    uint16_t lastCommandId_ = 0;
    ByteRangeSet::Range lastPiece_;  // the bytes of the stored command when it is a data command
    uint32_t timeoutCount_ = 0;
    // Upgrade messages queued and not yet left, by the cookie they travel with. The response wait of
    // an upgrade command counts from when the last one written (awaitedCookie_) has left.
    struct Outgoing {
        uint16_t commandId = 0;
        int run = 0;    // the upgrade it belongs to (upgradeRun_ when it was written)
        int image = 0;  // the file index then
        ByteRangeSet::Range piece;
    };
    QHash<quint64, Outgoing> outgoing_;
    quint64 nextCookie_ = 0;
    quint64 awaitedCookie_ = 0;
    int upgradeRun_ = 0;        // counts starts and stops
    bool stopToLeave_ = false;  // the owner hears once when the stop command has left
    QList<std::shared_ptr<QSemaphore>> stopWaiters_;  // StopUpgradeAndWait callers, released when it has
    ByteRangeSet sentOfImage_;  // of the current image, what has left the dongle
    double lastProgress_ = -1;
    QTimer* responseTimer_ = nullptr;
    QTimer* finishTimer_ = nullptr;
    QTimer* dongleTimer_ = nullptr;
    QTimer* silenceTimer_ = nullptr;
    DongleStep awaited_ = DongleStep::None;
    bool runEnded_ = false;

    uint32_t reportInterval_ = 0;
    uint32_t packetSize_ = kDefaultPacketSize;
    uint32_t packetBlockCount_ = 1;
    QVector<SleDeviceInfo> deviceList_;
    std::unique_ptr<OptLog> optLog_;
    bool recordOpen_ = false;
    QString connectedAddress_;  // the board of the last connect command, as "aa:bb:cc:dd:ee:ff"
};

}  // namespace BurnCtrlSleClass
