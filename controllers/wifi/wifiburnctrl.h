#pragma once
// The controller of the default (Wi-Fi) chip family. It wakes the board's boot ROM with a settings
// frame (or its console with 0x03), sends the loader and the images with YMODEM-1K, and drives the
// loader with the command frames of wififrames.h, over the serial or the TCP port.
//
// Files: wifiburnctrl.cpp (object, resets), wifiburnctrl_receive.cpp (receive path and state
// dispatch), wifiburnctrl_connect.cpp (handshake, connect success, confirm connect, heartbeat),
// wifiburnctrl_joblist.cpp (building the job list), wifiburnctrl_jobs.cpp (starting jobs, command
// replies, end replies, the end job), wifiburnctrl_ymodem.cpp (the family's YMODEM steps and
// progress), wifiburnctrl_readback.cpp (flash read back by YMODEM from the device),
// wifiburnctrl_upload.cpp (export, version and read-back-and-compare jobs), wifiburnctrl_efuse.cpp
// (eFuse and die id), wifiburnctrl_hash.cpp (hash check), wifiburnctrl_device.cpp (reset, DFU switch,
// AT reset, erase all and their replies), wifiburnctrl_line.cpp (a station's board keeps its station
// until it has left), wifiburnctrl_sources.cpp (the burn's images, taken as it begins).
#include "controllers/wifi/wifidelays.h"
#include "controllers/wifi/wififrames.h"
#include "engine/burnctrl.h"
#include "engine/readbacktarget.h"
#include "engine/ymodem/ymodemreceive.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <atomic>

class WifiBurnCtrl : public BurnCtrl {
    Q_OBJECT
public:
    explicit WifiBurnCtrl(int chipType, QObject* parent = nullptr);
    ~WifiBurnCtrl() override;
    // What the board does with each image: the image commands the job list would send, with their
    // erase fields (an image's burn size rounded up to 4 KiB, or the whole chip).
    BurnListRule GetBurnListRule() const override;

    void ResetUIAndFSM() override;
    void StartConnectTimerOut() override;
    void PrepareConnect() override;
    void BuildYmodemHeader(uint8_t*& buffer, int& length) override;
    void ProcessReceived(uint8_t* data, uint32_t* length) override;
    // 3215 not connected, 8 while a transfer runs, 51 for an empty image, else 0: the command's
    // acknowledgement is now awaited (state 22).
    int StartBurn() override;
    // As the base, but the current image's file counts as the burn took it when it began.
    int CheckBeforeBurn() override;
    // Starts the job at currentImageIndex: 2 when there are no jobs, else the started step's result.
    // The first job begins the burn: it takes the burn's images (16, the burn failed, when a file
    // cannot be taken). The job's block time-out (this controller's timeouts.ymodemStepMs) is taken
    // from g_normalStepTimeoutMs, or g_spiInitTimeoutMs for job type 9; the globals are only read.
    int StartNextFile() override;
    // Turns the images into jobs: loaders (ROM boot when there is one, else flash boot), image
    // commands (or read-back jobs in upload mode), and with autoBurn the extra jobs and the end job.
    void BuildBurnCmdList(const QMap<int, BinFileInfo>& files) override;
    // Rebuilds the job list from the stored images.
    void InitBurnCmd() override;
    void SetEraseMode(int mode) override { eraseMode = mode; }
    void SetOnlyEraseAll(bool only) override { onlyEraseAll = only; }
    // Reads `size` bytes of flash at `address` into the file `path` (asks before replacing a file
    // unless exporting). The file takes its place only once the whole range has arrived.
    void ReadFlashToFile(const QString& path, int address, int size) override;
    // Asks the loader for eFuse bits; it prints them, which reaches the log as device output. Like the
    // other tool commands below, callable from any thread: the frame goes out on the worker.
    void ReadEfuse(int startBit, int bitWidth) override;
    // Erases the whole flash and waits for the loader's reply (erase time-out).
    void SendEraseAll() override;
    // Sends the reset frame; then disconnects, pauses, or waits for the reply, as the options say.
    void ResetDevice() override;
    // The chip's AT reset text for a board that still runs its application (twice at 9600 baud in
    // flash boot).
    void SendAtCommand(const QString& command, int baud) override;
    // Sends the switch frame 0xE11E and pauses 1 s so the board can re-enumerate.
    void SwitchToDfu() override;
    void ResetBurnState() override;
    // Besides a busy state: a connect that burns by itself once it has settled, and a wait for the
    // answer to the switch to USB DFU, take no owner's request.
    bool IsAtRest() override;
    // In command-line mode the first failure also raises SignalBurnFileFailed (the driver's failure
    // block); a pass there raises SignalBurnFileFinish from the end job.
    void SetResult(int code) override;
    void InitProgress() override;
    void RetryAfterTimeout() override;
    void UpdateProgress(int value) override;
    void EndRunOnLostPort(int code) override;
    // A station's board that fell silent in its burn is watched before its failure is shown.
    void FailWithResult(int code) override;
    // A station whose board has ended its turn keeps watching that board until it has left, whatever
    // asks it to connect (a failure's reset, the window's batch); otherwise the connect of the base.
    void StartConnect() override;
    void ReportBoardLeft() override;
    bool HasTakenItsBoard() const override;
    // A station that watches its ended board keeps its link and its probe through "Disconnect all":
    // only so can it tell that board from the next one when it is connected again.
    bool ParkEndedBoard() override;
    bool ResumeParkedBoard() override;
    bool IsParked() const override { return parked; }
    // As a station's serial stage: the board ended its turn in the owner's other stage while it is
    // still in place by this side; the stage's next start watches it until it has left, instead of
    // burning it again (its line restarted first, as after a silent end).
    void HoldEndedBoard();

    int GetReplyProductType() const { return replyProductType; }

public slots:
    int SlotCommunication(WPARAM block, LPARAM length) override;
    // The window's batch marks its stations Waiting; a station's board being burnt keeps its Doing
    // until its own result (else the batch could take it for a station that never started and reset
    // it in the middle of its burn, and the board would be burnt again).
    void SlotSetResult(WPARAM code) override;
    // The receive steps after a block was appended; the block is freed here.
    void SlotCommunicationSub(uint8_t*& block, bool& connecting, uint length);
    void SlotHeartbeatTimer();

protected:
    // ---- Seams the job list and the tools build on ----------------------------------------------
    // The job in progress (set when StartNextFile starts it).
    int ActiveJobIndex() const { return activeJobIndex; }
    int JobCount() const { return commandList.size(); }
    bool JobsRemain() const { return currentImageIndex < commandList.size(); }
    // Under the device lock: state `s` with its time-out timer.
    void EnterState(int s);
    // Appends the image's command to the job list (job text and job type at the next index).
    void BuildImageCommand(const BinFileInfo& image, WifiFrames::WholeErases& wholeErases);
    // Sends a frame and remembers it as the echo some boards return.
    void SendFrame(const QByteArray& frame);
    int SendByte(uint8_t byte);
    // Empties the receive buffer.
    void EmptyRx();
    // Multi-station end of a board: state 8, its wait, and one settings frame at once (the presence
    // probe, which asks the board to keep the line settings the port runs at).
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
    // are no reply are skipped and dropped. False when none stands in the buffer. `cutAt` gets the
    // buffer position the reply stood at, where the bytes behind it now start.
    bool TakeReply(WifiFrames::Reply& reply, int* cutAt = nullptr);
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
    ReadBackTarget readBackFile;
    qint64 readBackSize = 0;       // announced in the device's block 0
    qint64 readBackRemaining = 0;  // of that, still to be written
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
    // A station on a production line (wifiburnctrl_line.cpp).
    bool OnProductionLine() const;
    // The station watches its ended board (state 8) until it leaves.
    bool WatchingEndedBoard() const;
    // On a station, Doing starts the board's turn and a final result (pass or failure) ends it.
    void NoteResultOnLine(int code);
    // After a failure's result: the command line ends; a station's board has had its turn and is
    // watched until it leaves. `boardAnswered`: the board itself reported the failure (a refusal).
    void EndRunOnFailure(bool boardAnswered);
    void WatchEndedBoard(bool restartLine);
    // A station's board that refuses the handshake has answered: its turn begins (Doing) at its first
    // refusal. Nothing off a station: the command line's connect time-out ends its refusals.
    void NoteRefusedHandshake();
    // On a connect tick: a station's refusing board that has refused for the command line's connect
    // time-out, or whose refusals have stopped, fails. True when it did.
    bool FailRefusingBoardWhenDue();
    void ForgetRefusingBoard();
    // A reply to the probe of a held board that was failed for refusing every handshake: one that
    // accepts comes from another board, put in after the refusing one left; the station takes it as
    // its next board. True when it did.
    bool NextBoardAnswersProbe(const WifiFrames::Reply& reply);
    // A station's board being burnt has fallen silent: its burn ends and the board is watched (its line
    // restarted, the first probe sent) before the failure is shown. Nothing off a station or when no
    // board is being burnt.
    void WatchSilentBoardFirst();
    void RestartBoardLine();

    // The serial stage's switch of its board to USB DFU (wifiburnctrl_dfuswitch.cpp): the frame goes
    // out and the board's answer is awaited for the switch pause (a station's only until it accepts).
    void HandBoardToDfu();
    // A block arrived while the answer is awaited (state 7): a refusal ends the burn, an acceptance on a
    // station hands the board on.
    void TakeSwitchReply();
    // Hands the board on to the owner's other stage, once.
    void FinishHandOver();
    void FailSwitchToDfu(const WifiFrames::Reply& reply);
    // A reset or a station's next try ends a wait for the answer: nothing is handed on.
    void EndSwitchWait();
    // The port goes to the start-up line settings a board has after a restart (a refusal is ignored:
    // the probe then finds no board).
    void UseStartupLineSettings();
    bool ReopenGonePort();
    // Receive path.
    // Cuts every complete reply frame out of the receive buffer; gives how many there were.
    int DropReplyFrames();
    bool RemoveEchoOfLastFrame(uint8_t*& block, int length);
    void PrintDeviceOutput(bool connecting);
    void HandleReplyFrameStates();
    void HandleReplyInState(const WifiFrames::Reply& reply);
    // Connecting.
    void SendHandshakeStep();
    void SendAtResetWhenDue();
    // `loaderRequested`: the ROM's 'C' came with the connect bytes (it is not awaited again).
    void ConnectSuccess(bool loaderRequested);
    // Between connect success and the first job: late answers to handshakes are dropped.
    void SettleReceived();
    // Each reply frame heard while connecting or settling answers one handshake that went out.
    void CountHandshakeAnswers(int replies);
    // Keeps only the bytes that may begin a reply frame whose rest is still coming.
    void KeepPossibleReplyStart();
    void SettleTick();
    void StartAfterConnect();
    void EndSettle();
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
    // `heard`: the reply came from the board (else its wait ran out and an all-zero reply is judged).
    void JudgeEndReply(const WifiFrames::Reply& reply, bool heard = true);
    void HandleBaudSwitchReply();
    void FailBaudSwitch(bool heard = true);
    void AcceptCommand();
    void SendJobCommand(int jobType);
    int StartLoaderJob();
    qint64 JobsTotalSize() const;
    void RunEndJob();
    void PrintUploadSummary();
    void StartEndJob();
    void FinishEraseAllEndJob(const WifiFrames::Reply& reply);
    // A loader job while the loader this connection sent still runs: the board asks for no loader, so
    // the run goes on with the next job as if it had just been sent.
    int SkipRunningLoader();
    // A refusal of a command: result 15 with "Cmd failed.", back to state 7 (the command line ends).
    void FailCommand();
    // State 7 after a command's reply, the next start from the first job.
    void BackToIdle();
    // The burn's images, taken as it begins (wifiburnctrl_sources.cpp).
    // The images the burn sends (binFileMap) and those it checks by hash.
    QMap<int, BinFileInfo> ImagesToTake() const;
    bool TakeSourcesOfBurn(QString& error);
    // False when the sources could not be taken: the burn has failed, before the board was written to.
    bool BeginBurnWithSources();
    void FailBurnAtStart(const QString& reason);
    // Whether the loader was built for the product the board named in its handshake reply (chip type
    // 5), read from the loader as the burn took it.
    bool LoaderFitsBoard(const BinFileInfo& loader) const;
    // A window's burn that fails ends with the failure banner, as one that passes ends with its own.
    void PrintFailureBanner();
    // Job list.
    void AppendJob(int jobType, const QString& text, const QString& path = QString());
    void AppendImageJob(const BinFileInfo& image, WifiFrames::WholeErases& wholeErases);
    void AppendUploadJob(const BinFileInfo& image);
    bool ExcludedFromJobs(const BinFileInfo& image) const;
    QString BuildEfuseJobText() const;
    // One hash job per image chosen for the check; a single job refused at its start when none is.
    void AppendHashJobs();
    bool ChosenForHashCheck(const BinFileInfo& image) const;
    // Sets the hash members for the hash job about to start; false (reported, result 15) when the job
    // has nothing to hash, so no frame asks the board for the hash of an empty range.
    bool PrepareHashJob();
    QString BuildVersionReadText() const;
    QString BuildExportText() const;
    // Starting the extra jobs (types 5 to 8); each sets the state its answer is awaited in.
    // False when the job could not start (its failure is reported).
    bool PrepareExtraJob(int jobType);
    bool PrepareExportJob();
    bool PrepareVersionJob();
    // Read-back.
    // Opens the file a read-back goes to; false (reported, result 16) when it cannot be written or
    // is one of the images being burnt.
    bool OpenReadBackTarget(const QString& path);
    void BeginReadBack();
    void HandleReadBackCommandReply();
    void StartReadBackRequests();
    void RequestReadBackBlockZero();
    void HandleReadBackBlockZero();
    void HandleReadBackData();
    void HandleReadBackEnd();
    void HandleReadBackEndReply(const WifiFrames::Reply& reply);
    // False when the run failed on it.
    bool TakeReadBackBlock(const YmodemReceive::DataBlock& block);
    void FailReadBack(int code, const QString& why = QString());
    // The lines that say the read-back target could not be written, naming it and the reason.
    QString WriteFailure() const;
    void DecodeVersionArea();
    void CompareUploadedImage();
    QString UploadTargetPath() const;
    // eFuse, die id, hash.
    void StartDieIdRead();
    void HandleEfuseText();
    void HandleHashReply();
    void FinishHashCheck(bool equal);
    // After a tool job (eFuse, die id, hash): the next job, or the end of the run.
    void ContinueAfterToolJob();
    // Replies to the eFuse read, reset and erase-all commands (states 23 to 26).
    void HandleToolReply(const WifiFrames::Reply& reply);
    // The line that says a window's eFuse read or erase all has ended well.
    void PrintToolDone(int toolState);

    int activeJobIndex = 0;
    QByteArray lastBlock;  // the last block sent, for a resend on request
    qint64 readBackRequested = 0;  // bytes the read-back command asked for
    uint8_t readBackNextNumber = 1;
    QElapsedTimer readBackWaitClock;  // since the read-back command was accepted
    bool eraseAllEndJobRunning = false;
    // The loader sent in this connection has answered its end reply and nothing has reset the board
    // or connected anew since: the board runs it and takes commands, but never asks for a loader.
    std::atomic<bool> loaderRuns{false};
    int efuseReadStartBit = 0;  // the window's last eFuse read
    int efuseReadBitWidth = 0;
    QMap<int, BinFileInfo> hashJobs;  // the image each hash job checks, by job index
    bool failureReported = false;
    // A window's burn has begun (its first job, or a connect with auto burn) and has no result yet.
    std::atomic<bool> burnUnderWay{false};
    bool connectSettling = false;    // connected, the first job not started yet
    bool loaderRequestSeen = false;  // the ROM asked for the loader while connecting
    QTimer* settleTimer = nullptr;
    // The board's answer to the switch to USB DFU is awaited (until the switch timer runs out), and it
    // has accepted.
    std::atomic<bool> switchReplyAwaited{false};
    bool switchAccepted = false;
    QTimer* switchTimer = nullptr;
    QElapsedTimer settleClock;       // since connect success
    QElapsedTimer lastSettleInput;   // since the last bytes while settling
    // Handshake frames written in this connect that the board has not answered yet. Those answers are
    // byte for byte the reply a job gets, so the first job waits for all of them.
    int handshakeAnswersOwed = 0;
    // A station's board on the line: none (looking for one), being burnt (Doing reported), ended by a
    // failure the board answered, ended in silence (or passed: the pass watches at once), or watched
    // until it leaves.
    enum LineTurn : int { kNoEndedBoard, kBurningBoard, kEndedAnswering, kEndedSilently, kWatchingEndedBoard };
    std::atomic<int> lineTurn{kNoEndedBoard};
    // Parked: the station was stopped while it watched its ended board, and watches it on (silently).
    // A leave meanwhile stops the station instead of reporting it (parkEnded: the start that follows the
    // leave does not run). Parking, resuming and the leave take parkLock.
    std::atomic<bool> parked{false};
    // The ended board's burn failed before anything was written to it: it is not parked.
    std::atomic<bool> endedBoardUntouched{false};
    std::atomic<bool> parkEnded{false};
    QMutex parkLock;
    // The port runs the start-up line settings, not the configured ones (before connect success, with
    // the switch after the loader until its reply, after a line restart).
    bool portAtStartupSettings = true;
    QElapsedTimer portRetryClock;  // since the last try to open a port that has gone
    // A station's board refuses the handshake: since its first refusal (invalid: none refuses), and the
    // connect ticks since its last one.
    QElapsedTimer refusingSince;
    int ticksSinceRefusal = 0;
    // The ended board the station holds was failed for refusing every handshake.
    std::atomic<bool> endedBoardRefuses{false};
};
