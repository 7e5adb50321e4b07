#pragma once
// The controller of the default (Wi-Fi) chip family. It wakes the board's boot ROM with a settings
// frame (or its console with 0x03), sends the loader and the images with YMODEM-1K, and drives the
// loader with the command frames of wififrames.h, over the serial or the TCP port.
//
// Files: wifiburnctrl.cpp (object, resets), wifiburnctrl_receive.cpp (receive path and state
// dispatch), wifiburnctrl_connect.cpp (handshake, connect success, confirm connect, heartbeat),
// wifiburnctrl_jobs.cpp (starting jobs, command replies, end replies, the end job),
// wifiburnctrl_ymodem.cpp (the family's YMODEM steps and progress).
#include "engine/burnctrl.h"
#include "engine/wifidelays.h"
#include "engine/wififrames.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>

class WifiBurnCtrl : public BurnCtrl {
    Q_OBJECT
public:
    explicit WifiBurnCtrl(int chipType, QObject* parent = nullptr);
    ~WifiBurnCtrl() override;

    void ResetUIAndFSM() override;
    void StartConnectTimerOut() override;
    void PrepareConnect() override;
    void BuildYmodemHeader(uint8_t*& buffer, int& length) override;
    void ProcessReceived(uint8_t* data, uint32_t* length) override;
    // 3215 not connected, 8 while a transfer runs, 51 for an empty image, else 0: the command's
    // acknowledgement is now awaited (state 22).
    int StartBurn() override;
    // Starts the job at currentImageIndex: 2 when there are no jobs, else the started step's result.
    // The job's block time-out (this controller's timeouts.ymodemStepMs) is taken from
    // g_normalStepTimeoutMs, or g_spiInitTimeoutMs for job type 9; the globals are only read.
    int StartNextFile() override;
    void SetEraseMode(int mode) override { eraseMode = mode; }
    void SetOnlyEraseAll(bool only) override { onlyEraseAll = only; }
    // Sends the switch frame 0xE11E and pauses 1 s so the board can re-enumerate.
    void SwitchToDfu() override;
    void InitProgress() override;
    void RetryAfterTimeout() override;
    void UpdateProgress(int value) override;

    int GetReplyProductType() const { return replyProductType; }

public slots:
    int SlotCommunication(WPARAM block, LPARAM length) override;
    // The receive steps after a block was appended; the block is freed here.
    void SlotCommunicationSub(uint8_t*& block, bool& connecting, uint length);
    void SlotHeartbeatTimer();

protected:
    // ---- Seams the job list and the tools build on ----------------------------------------------
    // The job in progress (set when StartNextFile starts it).
    int ActiveJobIndex() const { return activeJobIndex; }
    int JobCount() const { return commandList.size(); }
    bool JobsRemain() const { return currentImageIndex < commandList.size(); }
    // Appends the image's command to the job list (job text and job type at the next index).
    void BuildImageCommand(const BinFileInfo& image, bool& firstEraseDone);
    // Sends a frame and remembers it as the echo some boards return.
    void SendFrame(const QByteArray& frame);
    int SendByte(uint8_t byte);
    // Empties the receive buffer.
    void EmptyRx();
    // Multi-station end of a passed board: state 8, its wait, and one settings frame at once.
    void EnterConfirmConnect();
    // A progress step of n data bytes towards `total` (0: the sum of the jobs' sizes).
    void ProgressStep(qint64 n, qint64 total = 0);
    // Under the device lock: from `from` to `to` with the new state's time-out timer. False (nothing
    // changed) when the state is no longer `from`.
    bool AdvanceState(int from, int to);
    // Starts the 500 ms heartbeat of the flash-boot command wait, or stops and deletes it.
    void StartHeartbeat();
    void StopHeartbeat();
    // Takes the next 12-byte reply (magic, length 12, 0xE1) out of the receive buffer; frames that
    // are no reply are skipped and dropped. False when none stands in the buffer.
    bool TakeReply(WifiFrames::Reply& reply);
    uint32_t FrameMagic() const;
    // A snapshot of the window's settings frame with `command` and a fresh CRC.
    QByteArray ConfiguredSettingsFrame(uint16_t command) const;
    // Applies the line settings members to the open port. True when the port took them (or no port
    // is open: nothing to switch); false when it refused them, which ApplyComSettings has reported
    // (state 7, result 17).
    bool SwitchPortSettings();
    // The same with the line settings of the window's settings frame.
    bool ApplyConfiguredLineSettings();
    int JobTypeAt(int index) const;
    // The job's block size: the configured one when it is sendable, else 1024 (with a log line).
    int SendableConfiguredPackageSize();
    // A fixed pause of the family, from the time-out table.
    int Delay(const WifiDelay::Delay& delay) const;

    // ---- Members of the family, in their declared order ----------------------------------------
    QFile readBackFile;
    int readBackSize = 0;
    int readBackRemaining = 0;
    int handshakeFillCount = 0;
    QElapsedTimer lastAckOrResend;  // monotonic; when the last block was acknowledged or resent
    QString hashImageOffset;
    QString hashImageSize;
    QString hashBurnAddr;
    QByteArray hashExpected;
    QString versionStartAddr;
    QString versionReadSize;
    QString versionLength;
    bool versionByteReverse = false;
    QString versionOffset;
    QStringList productTypes;
    QTimer* heartbeatTimer = nullptr;
    unsigned int ymodemResetCount = 1;
    unsigned int atResetSendTime = 0;
    int replyProductType = 0;
    int jobsStarted = 0;
    QStringList imageNameFilter;
    int echoLength = 0;
    uint8_t echoPattern[5] = {};
    QString interruptText;

private:
    // Receive path.
    void DropReplyFrames();
    bool RemoveEchoOfLastFrame(uint8_t*& block, int length);
    void PrintDeviceOutput(bool connecting);
    void HandleReplyFrameStates();
    void HandleReplyInState(const WifiFrames::Reply& reply);
    // Connecting.
    void SendHandshakeStep();
    void SendAtResetWhenDue();
    void ConnectSuccess();
    void WaitForConsole();
    void RunConfirmConnectCycle();
    void LoadSettingKeys();
    // YMODEM steps of the family.
    void StartImageTransfer();
    void HandleBlock0Answer();
    void HandleDataBlockAnswer();
    void HandleLastBlockAnswer();
    void HandleEotAnswer();
    void HandleEndBlockAnswer();
    bool OpenActiveImage();
    void SendDataBlock();
    void ResendLastBlock();
    void RememberEcho(const QByteArray& bytes);
    // Job results.
    void HandleCommandReply();
    void HandleEndReply(const WifiFrames::Reply& reply);
    void JudgeEndReply(const WifiFrames::Reply& reply);
    void HandleBaudSwitchReply();
    void FailBaudSwitch();
    void AcceptCommand();
    void SendJobCommand(int jobType);
    int StartLoaderJob();
    qint64 JobsTotalSize() const;
    void RunEndJob();
    void PrintUploadSummary();
    // Replies to the eFuse read, reset and erase-all commands (states 23 to 26).
    void HandleToolReply(const WifiFrames::Reply& reply);

    int activeJobIndex = 0;
    QByteArray lastBlock;  // the last block sent, for a resend on request
};
