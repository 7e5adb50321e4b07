#pragma once
// The base of every burn controller: one device link with its receive buffer, port manager, state
// machine, result code, worker thread with its message dispatcher, timers, text output, burn record
// and the options a window, a station or the command line sets. Chip families derive from it and
// override the virtual operations; the public slots forward to those operations and are not
// overridden themselves.
//
// Threads: the object lives in the thread that made it. Its dispatcher and timers live in its worker
// thread; everything reached through a message or a timer runs there. Setters and queries may be
// called from the owner's thread. A plain field is set there only before the message that starts the
// work reading it (the queue hands it over). A field the owner may set while the worker can still be
// handling an earlier message that reads it (a station connects again while its worker still writes
// the last result) is atomic: the port number, the auto-burn flag, the waiting-result allowance.
#include "engine/burnctrlworker.h"
#include "engine/mcurecords.h"
#include "engine/port/portmanager.h"
#include "engine/timeouttable.h"
#include "engine/ymodem/ymodemimage.h"
#include "foundation/burnlistcheck.h"
#include "foundation/burnsources.h"
#include "foundation/chiptype.h"
#include "foundation/mythread.h"
#include "foundation/records.h"
#include "foundation/stringclass.h"
#include "platform/wintypes.h"

#include <QColor>
#include <QFile>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QMutex>
#include <QRecursiveMutex>
#include <QString>
#include <QStringList>
#include <QTextCharFormat>
#include <QVector>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class OptLog;
class QTimer;

// Station result words carry their colours across threads.
Q_DECLARE_METATYPE(QTextCharFormat)

class BurnCtrl : public QObject {
    Q_OBJECT
public:
    static constexpr int kRxBufferSize = 409600;
    static constexpr int kDefaultCommunicationId = 1037;

    explicit BurnCtrl(int chipType, QObject* parent = nullptr);
    ~BurnCtrl() override;
    BurnCtrl(const BurnCtrl&) = delete;
    BurnCtrl& operator=(const BurnCtrl&) = delete;

    // ---- Lifecycle -------------------------------------------------------------------------------
    // Creates the dispatcher (in a worker thread of its own when withThread) and connects the
    // command sources to it. Safe to call again after StopThread.
    bool StartWorkerThread(bool withThread);
    void ConnectWorkerSignals();
    // Stops everything the controller runs: stop and cancel flags, the worker thread (waited for),
    // its timers and the port. Idempotent; every family destructor calls it first.
    void Shutdown();

    // ---- Requests of an owner (windows, stations; any thread) -------------------------------------
    // Whatever starts, continues or stops the controller's work runs on its worker thread, in order
    // with the messages an owner queued before it: the owner asks, the worker decides. `request` runs
    // there while the dispatcher takes messages (a request that reaches a closed one is dropped); its
    // answer reaches `answer` on the thread of `context`, queued, and never once context is gone. The
    // asking thread never waits for the worker. Without a worker (none started, or the dispatcher lives
    // on the asking thread) both run at once.
    void AskWorker(QObject* context, std::function<int()> request, std::function<void(int)> answer);
    // The same for a request without an answer.
    void TellWorker(std::function<void()> request);
    // What a request answers when the worker does not take it.
    static constexpr int kRequestRefusedBusy = -100;        // a run is under way, or about to begin by itself
    static constexpr int kRequestRefusedNotStarted = -101;  // no connect has begun
    // Worker thread: whether an owner's request may change or start the controller's work now. No step
    // of a run is under way and nothing is about to begin by itself. The base: not busy.
    virtual bool IsAtRest() { return !IsBusy(); }
    // Worker thread: the common answer to an owner's request for work on a connected board: 0 when it
    // may go on, else why not (kRequestRefusedNotStarted, kRequestRefusedBusy).
    int RefusalOfBoardRequest();

    // ---- Core queries and small operations (any thread) ------------------------------------------
    bool IsStarted() const { return started; }
    bool IsConnected() const { return connected; }
    int GetState() const { return state; }
    void SetState(int s);
    int GetResult() const { return result; }
    // The dispatcher while the worker runs, else null. Any thread.
    BurnCtrlWorkerClass::BurnCtrlWorker* GetWorker() const;
    BurnCtrl** GetStageCtrls() { return stageCtrls; }
    void ClosePort();
    void LockDevice() { deviceLock.lock(); }
    void UnlockDevice() { deviceLock.unlock(); }
    int GetChipType() const { return chipType; }
    int GetWaitId() const { return waitId; }

    void EmitSetProgressRange(int minimum, int maximum) { emit SignalSetProgressRange(minimum, maximum); }
    void EmitSetProgressValue(int value) { emit SignalSetProgressValue(value); }
    void EmitNotifyState(uint kind, uint value) { emit SignalNotifyState(kind, value); }
    void EmitAutoDisconnect() { emit SignalAutoDisconnect(0, 0); }
    void EmitInsertPlainText(const QString& text) { emit SignalInsertPlainText(text); }

    // ---- Virtual operations (families override these, not the slots) ----------------------------
    virtual void ResetUIAndFSM();
    virtual void RequestStop();
    virtual void StartConnectTimerOut();
    virtual void PrepareConnect();
    virtual bool OpenComPort();
    virtual bool OpenTcpPort();
    virtual bool ApplyComSettings();
    // Builds YMODEM block 0 into a new buffer the caller frees with delete[]; null when none.
    virtual void BuildYmodemHeader(uint8_t*& buffer, int& length);
    virtual void ProcessReceived(uint8_t* data, uint32_t* length);
    virtual void CancelBurn();
    virtual void ResetBurnState();
    // Writes through the current port; nothing is written while the state is 0. 0 when written.
    virtual int SendData(const char* data, quint64 length);
    virtual int SetComParams(int baud, int dataBitsValue, int stopBitsValue, int parityValue,
                             int flowControlValue);
    virtual void SetIpPort(const QString& ip, int port);
    virtual void SetPortType(int type);
    virtual void SetCancelFlag(int flag);
    virtual int StartBurn();
    virtual int CheckBeforeBurn();
    virtual void SetBootMode(int mode);
    virtual int StartNextFile();
    virtual void InitBurnCmd();
    virtual void BuildBurnCmdList(const QMap<int, BinFileInfo>& files);
    virtual void SetBinFileList(const QVector<BinFileInfo>& files);
    // Which images of a burn list the family writes to the board, and which of those go to flash at
    // their burn address (foundation/burnlistcheck.h); families that differ from the default say so.
    virtual BurnListRule GetBurnListRule() const { return DefaultBurnListRule(); }
    // Why the list would burn nothing or overwrite one image with another; empty when it can be burnt.
    // Every route checks it before the board is touched.
    QString BurnListProblem(const BinFileMap& images, bool mustWrite = true) const
    {
        if (const QString own = FamilyListProblem(images, mustWrite); !own.isEmpty()) {
            return own;
        }
        return ::BurnListProblem(images, GetBurnListRule(), mustWrite);
    }
    // A family's own reason to refuse a list before the board is touched (a range its board must keep,
    // an image the list lost on its way); empty when it has none.
    virtual QString FamilyListProblem(const BinFileMap& images, bool mustWrite) const
    {
        Q_UNUSED(images)
        Q_UNUSED(mustWrite)
        return QString();
    }
    // The same check of the list the controller is about to burn, with the options it will burn it
    // with, made where every way of starting a burn meets before the first byte goes to the board (the
    // windows, the stations and the command line check earlier, with a box or status 240; this one
    // catches what reaches the board another way): an empty image, or one written over another. A list
    // that writes nothing harms no board, and whether the run may (a read-back, an erase) is the
    // route's to judge. Empty when the burn may go on.
    QString BurnListProblemAtStart(const BinFileMap& images) const
    {
        return BurnListProblem(images, false);
    }
    virtual void SetLoaderInfo(const QString& path, int address);
    virtual void ReadFlashToFile(const QString& path, int address, int size);
    virtual void ReadEfuse(int startBit, int bitWidth);
    virtual void SetEraseMode(int mode);
    virtual void SetOnlyEraseAll(bool only);
    virtual void ResetDevice();
    virtual void SendAtCommand(const QString& command, int baud);
    virtual void SwitchToDfu();
    virtual void SendEraseAll();
    virtual void InitProgress();
    virtual void RetryAfterTimeout();
    virtual void SetVersion(const QString& version);
    virtual void KillAllTimer();
    virtual void SetResult(int code);
    virtual void SetMultipleBurn(bool multiple);
    virtual void StopThread();
    virtual void UpdateProgress(int value);
    virtual void PrintMessage(const QString& text);
    virtual void StartConnect();
    virtual bool IsBusy();
    virtual void EraseAll();
    virtual void CommonAction1();
    virtual void CommonAction2();
    virtual void CommonAction3();
    virtual void SetConnectType(const QString& type);
    virtual void McuReopen();
    virtual void SetEmptyFlash(bool empty);
    // The run's port reported its device gone while a step waited for it: ends the run with `code`
    // (worker thread). Families that hold something for the run (a read-back file) drop it first.
    virtual void EndRunOnLostPort(int code);

    // ---- Results and text output ------------------------------------------------------------------
    void SetResultFromAToB(int from, int to);
    // A station's board that was ended (passed or failed) has left its place: the result goes to
    // Waiting, shown even where waiting results are hidden, so an empty station never keeps the last
    // board's word. Families call it once per board, then look for the next one.
    virtual void ReportBoardLeft();
    // A station's "Disconnect all" that may keep a board the station has ended and still holds (GUI
    // thread): true when the family can go on telling that board is in place while the station is
    // stopped, and so keeps watching it, silently; the station is then not stopped. Its next connect
    // resumes the hold (ResumeParkedBoard) unless the board has left meanwhile, which ends the watch
    // and stops the station. Families that cannot tell return false and stop as always.
    virtual bool ParkEndedBoard() { return false; }
    // True when the parked board is still in place and the station holds it again (its line goes on);
    // false when nothing is parked (the board left, or nothing was held).
    virtual bool ResumeParkedBoard() { return false; }
    virtual bool IsParked() const { return false; }
    // A station whose board has answered but whose burn has not yet reported "Doing": the window's mark
    // as never started, made on a look taken a moment before, does not apply to it.
    virtual bool HasTakenItsBoard() const { return false; }
    void ShowResult();
    void PrintLine(const QString& text);
    // One per-port diagnostic line in the application log.
    void WriteLogLine(const QString& text) const;
    void SetLogBurnFile(const QString& path);
    void SetLogCom(const QString& com);
    void WriteLogText(const QString& text);
    void CloseLogFile();

    // ---- Timers -----------------------------------------------------------------------------------
    void StartTimeoutTimer();
    // The time-out timer with the wait that `tableState` has in the state table (kCurrentState: the
    // state when the timer starts), driving the station handler or the default one.
    static constexpr int kCurrentState = -1;
    void StartTimeoutTimerAs(int tableState, bool stationHandler);
    void StopTimeoutTimer();
    // KillAllTimer without its pause after each timer, for a cycle paced by a sleep of its own.
    void StopAllTimers();
    void AfterFailure();
    void SendNak();
    void SetTimeoutTable(const TimeoutTable& table) { timeouts = table; }
    const TimeoutTable& GetTimeoutTable() const { return timeouts; }

    // ---- Options and accessors --------------------------------------------------------------------
    void SetBurnDlg(QObject* window);
    QObject* GetBurnDlg() const { return ownerWindow.data(); }
    void SetComNum(int number) { comNumber = number; }
    int GetComNum() const { return comNumber; }
    void GetComParams(int& baud, int& dataBitsValue, int& stopBitsValue, int& parityValue,
                      int& flowControlValue) const;
    QString GetIpAddress() const { return ipAddress; }
    int GetTcpPort() const { return tcpPort; }
    int GetPortType() const { return portType; }
    // 0 or less: the connect waits for its board without a time-out (stations wait all day).
    void SetConnectTimeout(int ms) { connectTimeoutMs = ms; }
    int GetConnectTimeout() const { return connectTimeoutMs; }
    void SetConnectInterval(int ms) { connectIntervalMs = ms; }
    int GetConnectInterval() const { return connectIntervalMs; }
    int GetBootMode() const { return bootMode; }
    void SetTimerHandlerMode(bool mode) { timerHandlerMode = mode; }
    int GetCancelFlag() const { return cancelFlag; }
    bool IsStopRequested() const { return stopRequested; }
    void SetUploadMode(bool mode) { uploadMode = mode; }
    void SetUseMemoryImage(bool use) { useMemoryImage = use; }
    void SetMemoryImageData(uint8_t* data) { memoryImageData = data; }
    void SetMemoryImageSize(int size) { memoryImageSize = size; }
    // The bytes of the board's burn, taken once as it began. A two-stage controller takes them for the
    // board and hands them to both stages, so that the stages send one package; a stage given sources
    // uses them instead of taking its own (null gives the choice back to the stage).
    void SetBurnSources(std::shared_ptr<const BurnSources> sources);
    std::shared_ptr<const BurnSources> GetBurnSources() const { return burnSources; }

    void SetPassiveConnect(bool passive) { passiveConnect = passive; }
    bool GetPassiveConnect() const { return passiveConnect; }
    void SetAutoBurn(bool autoBurnValue) { autoBurn = autoBurnValue; }
    bool GetAutoBurn() const { return autoBurn; }
    void SetIsSubCtrl(bool sub) { isSubCtrl = sub; }
    void SetDfuMode(int mode) { dfuMode = mode; }
    int GetDfuMode() const { return dfuMode; }
    void SetAutoDisconnect(bool autoDisconnectValue) { autoDisconnect = autoDisconnectValue; }
    void SetReopenCom(bool reopen) { reopenCom = reopen; }
    bool GetReopenCom() const { return reopenCom; }
    void SetCmdLineMode(int mode) { cmdLineMode = mode; }
    int GetCmdLineMode() const { return cmdLineMode; }
    void SetResetAfterSuccess(bool reset) { resetAfterSuccess = reset; }
    bool GetResetAfterSuccess() const { return resetAfterSuccess; }
    void SetSwitchBaudRateAfterLoader(bool doSwitch) { switchBaudRateAfterLoader = doSwitch; }
    bool GetSwitchBaudRateAfterLoader() const { return switchBaudRateAfterLoader; }
    void SetForceReadFlag(bool flag) { forceReadFlag = flag; }
    bool GetForceReadFlag() const { return forceReadFlag; }
    void SetHideWaitingResult(bool hide) { hideWaitingResult = hide; }
    void SetForceReadTime(int time) { forceReadTime = time; }
    int GetForceReadTime() const { return forceReadTime; }
    void SetConfirmConnectSleepTimeout(int ms) { confirmConnectSleepTimeoutMs = ms; }
    int GetConfirmConnectSleepTimeout() const { return confirmConnectSleepTimeoutMs; }
    void SetConfirmConnectWaitTimeout(int ms) { confirmConnectWaitTimeoutMs = ms; }
    int GetConfirmConnectWaitTimeout() const { return confirmConnectWaitTimeoutMs; }
    void SetClearLog(bool clear) { clearLog = clear; }
    void SetIndependentBurn(bool independent) { independentBurn = independent; }
    bool GetIndependentBurn() const { return independentBurn; }
    void SetBurnNum(int count) { burnNum = count; }
    int GetBurnNum() const { return burnNum; }
    void SetOneLineNum(int count) { oneLineNum = count; }
    int GetOneLineNum() const { return oneLineNum; }
    void SetResetAfterBurn(bool reset) { resetAfterBurn = reset; }
    void SetResetBeforeBurn(bool reset) { resetBeforeBurn = reset; }
    void SetIsExport(bool exportValue) { isExport = exportValue; }
    void SetCheckHash(bool check) { checkHash = check; }
    void SetCheckHashAll(bool all) { checkHashAll = all; }
    void SetCheckHashList(const QStringList& list) { checkHashList = list; }
    void SetShowVersion(bool show) { showVersion = show; }
    void SetExportTarget(const QString& target) { exportTarget = target; }
    void SetExportAddr(const QString& addr) { exportAddr = addr; }
    void SetExportSize(const QString& size) { exportSize = size; }
    void SetAllowWaitingResult(bool allow) { allowWaitingResult = allow; }
    void SetUsbDeviceInfo(const UsbDeviceInfo& info) { usbDeviceInfo = info; }
    const UsbDeviceInfo& GetUsbDeviceInfo() const { return usbDeviceInfo; }
    void SetReadEfuse(bool read) { readEfuse = read; }
    void SetEfuseStartBit(const QString& bit) { efuseStartBit = bit; }
    void SetEfuseBitWidth(const QString& width) { efuseBitWidth = width; }
    void SetMcuChipCode(int code) { mcuChipCode = code; }
    void SetMcuTransferSettings(const McuConnectParam& settings) { mcuTransferSettings = settings; }
    void SetMcuConnectType(int type) { mcuConnectType = type; }
    void SetJtagTargetInfo(const JtagTargetInfo& info) { jtagTargetInfo = info; }
    void SetChipIdAddrInfo(const ChipIdAddrInfo& info) { chipIdAddrInfo = info; }
    void SetMainFlashInfo(const MainAreaInfo& info) { mainFlashInfo = info; }
    void SetCheckSumFilePath(const QString& path) { checkSumFilePath = path; }
    void SetIsCheck(bool check) { isCheck = check; }
    void SetIsRun(bool run) { isRun = run; }
    void SetInfoStartAddress(uint32_t address) { mcuInfoStartAddress = address; }
    void SetMcuInfoStartAddress(uint32_t address) { SetInfoStartAddress(address); }
    void SetMcuLimitAddress(uint32_t address) { mcuLimitAddress = address; }
    // The ranges an MCU burn must leave as they are, its erases included.
    void SetMcuProtectAreas(const QList<AddrRange>& areas) { mcuProtectAreas = areas; }
    void SetBoardIpConfig(const IpConfigInfo& config);
    void SetServerIp(const QString& ip) { serverIp = ip; }
    void SetEraseBaseNum(int number) { eraseBaseNum = number; }
    void SetEraseConfig(uint32_t mask, const QVector<EraseConfig>& configs);
    void SetRoboticArmCom(int number) { roboticArmCom = number; }
    int GetRoboticArmCom() const { return roboticArmCom; }
    void SetRoboticArmComParams(int baud, int dataBitsValue, int stopBitsValue, int parityValue,
                                int flowControlValue);
    void GetRoboticArmComParams(int& baud, int& dataBitsValue, int& stopBitsValue, int& parityValue,
                                int& flowControlValue) const;
    void SetUseRoboticArm(bool use) { useRoboticArm = use; }
    bool GetUseRoboticArm() const { return useRoboticArm; }
    void SetRoboticArmPassCmd(const QString& cmd) { roboticArmPassCmd = cmd; }
    QString GetRoboticArmPassCmd() const { return roboticArmPassCmd; }
    void SetRoboticArmFailCmd(const QString& cmd) { roboticArmFailCmd = cmd; }
    QString GetRoboticArmFailCmd() const { return roboticArmFailCmd; }
    void SetTotalBurnSize(int size) { totalBurnSize = size; }
    void SetBurnedSizeBase(int size) { burnedSizeBase = size; }
    void SetStageIndex(int index) { stageIndex = index; }
    int GetStageIndex() const { return stageIndex; }
    void EnableAtReset() { enableAtReset = true; }
    void SetUploadDir(const QString& dir) { uploadDir = dir; }
    // Both store the block size in use and the configured one.
    void SetYmodemPackageSize(int size);
    void SetPackageSize(int size) { SetYmodemPackageSize(size); }
    int GetYmodemPackageSize() const { return configuredPackageSize; }

    // Image list of the family's jobs.
    void SetFilePath(int index, const QString& path) { filePathMap[index] = path; }
    QString GetCurrentFilePath() const;
    int GetCurrentFileType() const;
    QString NextFilePath();
    void SetCurrentFile(const QString& path);

    // The parts of [range.start, range.end) that no range of the sorted, disjoint list covers.
    static QList<AddrRange> GetAddressGaps(const AddrRange& range, const QList<AddrRange>& covered);

signals:
    void SignalSwitchDfu();
    void SignalSwitchCom();
    void SignalAutoDisconnect(WPARAM wParam, LPARAM lParam);
    void SignalInsertPlainText(const QString& text);
    void SignalClearPlainText();
    void SignalReplacePlainText(const QString& before, const QString& after);
    void SignalMergeCurrentCharFormat(const QTextCharFormat& format);
    void SignalSetProgressRange(int minimum, int maximum);
    void SignalSetProgressValue(int value);
    void SignalOpenComFail();
    void SignalBurnFileFinish();
    void SignalBurnFileFailed();
    void SignalNotifyState(uint kind, uint value);
    void SignalShowQMessageBox(const QString& text);
    void SignalExportSuccess();
    void SignalExportfail();
    void SignalSendMsg(long int msgId, WPARAM wParam, LPARAM lParam);
    void SignalEraseSuccess();
    void SignalEraseFail();
    void SignalCloseApp();
    void SignalSetLog(const QString& text, bool withTime, const QColor& colour);
    void SignalSetConnectStatus(bool connectedNow);
    void SignalSetTips(const QString& title, const QString& text);
    // Carried by value so that it can be queued.
    void SignalChangeChipModeByChipId(const QString& modelName, uint chipId);
    void SignalSetParameterInfoList(const QByteArray& data);
    void SignalSetParameterInfoListString(const QByteArray& data, const QString& areaName);
    void SignalAddSerialNum(const QString& serial);
    void SignalDisconnect();
    void SignalSetResult(uint code);
    // A burn's record could not be written (the text names the record file and why). Stations, whose
    // controllers print nowhere, show it; the burn's own result stays as it is.
    void SignalBurnRecordFailed(const QString& text);
    // A burn's record was written: whatever kept records from being written before has gone.
    void SignalBurnRecordWritten();

public slots:
    void SlotStartConnectTimerOut() { StartConnectTimerOut(); }
    // Received data block (heap array of length bytes); the receiver frees it.
    virtual int SlotCommunication(WPARAM block, LPARAM length);
    void SlotKillAllTimer() { KillAllTimer(); }
    void SlotResetUIAndFSM() { ResetUIAndFSM(); }
    void SlotInitBurnCmd() { InitBurnCmd(); }
    void SlotStartConnect() { StartConnect(); }
    void SlotResetBurnState() { ResetBurnState(); }
    void SlotBurnCtrlCommonTimerHandler2();
    void SlotBurnCtrlCommonTimerHandlerTest();
    void SlotConfigComPort() { OpenComPort(); }
    virtual void SlotSetResult(WPARAM code);
    void SlotShowResult() { ShowResult(); }
    void SlotSetResultFromAToB(WPARAM from, LPARAM to);
    void SlotExitApp(WPARAM code, LPARAM tag);
    virtual void SlotCloseJlink();
    // WPARAM is a McuRangeRequest the receiver owns (or 0); the base frees it.
    virtual void SlotExport(WPARAM request);
    void SlotCommonAction1() { CommonAction1(); }
    void SlotCommonAction2() { CommonAction2(); }
    void SlotCommonAction3() { CommonAction3(); }
    void SlotEraseAll() { EraseAll(); }
    void SlotMcuReopen() { McuReopen(); }
    void SlotStartBurn() { StartBurn(); }
    virtual void SlotEraseMemory(WPARAM request);
    void SetSramAddrInfo(const SramAddrInfo& info) { sramAddrInfo = info; }
    virtual void SlotGetParameter(WPARAM request, LPARAM tag);
    virtual void SlotSetParameter();
    virtual void SetTotalDigits(int bits);
    virtual void SetParamStartAddress(ulong address);
    virtual void SetProtectionPara(const ParameterInfo& info);
    virtual void SetChipModeName(const QString& name);
    virtual void SetIsInfoPart(bool infoPart);
    virtual void SetInfoArea(int area);
    virtual void SetParameterInfoList(const QList<ParameterInfo>& parameters,
                                      const QList<ParameterInfo>& unlockEntries,
                                      const QList<ParameterBuff>& buffers);
    virtual void SetParameterSaveInfo(const QString& path, ulong eraseBase);
    virtual void SetIsParameterReset(bool reset);
    // The chip ids the chosen model answers with (MCU): a chip that answers another is refused before
    // anything is written. None: any chip is taken. Families that read no chip id ignore them.
    virtual void SetExpectedChipIds(const QList<uint32_t>& ids);

protected:
    // ---- Helpers for the families ------------------------------------------------------------------
    // True on the thread that runs the dispatcher (the worker thread, or the owner's without one).
    bool IsWorkerThread() const;
    // The worker thread while it runs, else null. Any thread.
    MyThreadClass::MyThread* WorkerThread() const;
    // Runs fn on the worker thread: at once when already there, queued otherwise.
    void RunInWorker(std::function<void()> fn);
    // Posts a message to the controller's own dispatcher (always queued).
    void PostSelf(long msgId, WPARAM wParam = 0, LPARAM lParam = 0) { emit SignalSendMsg(msgId, wParam, lParam); }
    // Sleeps in slices of at most 10 ms; returns false when cut short by a shutdown (or, when asked,
    // by a stop request or the cancel flag).
    bool SleepSliced(int ms, bool honourStopRequest = false);
    // Starts a timer owned by the worker thread; call on the worker thread. The timer is made on first
    // use and its timeout calls handler on the worker thread.
    QTimer* StartWorkerTimer(QTimer*& timer, int intervalMs, bool repeating, std::function<void()> handler);
    // Stops the timer and deletes it once control is back in its event loop; the pointer becomes null.
    void DeleteWorkerTimer(QTimer*& timer);
    // A family's own worker timer, removed on the worker thread with the base timers when the worker
    // stops. Register the member's address once, from the constructor.
    void RegisterFamilyTimer(QTimer** timer) { familyTimers.append(timer); }
    // Counts one connect tick of intervalMs and says whether the connect time-out has passed. A
    // time-out of 0 or less never passes.
    bool ConnectTickExpired(int intervalMs);
    // Appends a received block to rxBuffer; when it would overflow, the oldest bytes are dropped.
    void AppendRx(const uint8_t* data, int length);
    void ClearRx();
    // Closes the image being sent (file or memory image).
    void CloseImageSource();
    // The YMODEM-1K sender's steps; each stops the time-out timer first, except SendNextDataBlock,
    // whose callers stop it.
    void SendHeaderBlock();
    void OpenImageAndSendFirstBlock();
    void SendNextDataBlock();
    void SendEot();
    void SendEndBlock();
    void FinishImage();
    // Opens the region [start, start + length) of an image on `reader` (a negative length: to the end):
    // from the memory image when one is in use, else from the bytes the burn took of `path` as it began,
    // else from the file itself (a burn that took nothing).
    bool OpenImageRegion(YmodemImageReader& reader, const QString& path, qint64 start, qint64 length) const;
    // Sends the bytes through SendData.
    int SendBytes(const QByteArray& bytes) { return SendData(bytes.constData(), static_cast<quint64>(bytes.size())); }
    // The in-memory image replaces the file when it is set, has data and is not empty.
    bool UsesMemoryImage() const { return useMemoryImage && memoryImageData != nullptr && memoryImageSize > 0; }
    // Takes the sources of binFileMap as the burn begins (nothing to take from a memory image, and
    // nothing when an owner handed sources in). False with a user text naming the file and why: the
    // burn must then fail before anything is written to the board.
    bool TakeBurnSources(QString& error);
    // Ends the program with the result as exit code (command-line mode), once: the exit is queued to
    // the main thread, and what the worker handles meanwhile (a timer's next tick, a late reply) must
    // not end the run again with a second record.
    void EndProgramWithResult();
    bool CommandLineRunEnded() const { return IsCmdLine() && commandLineRunEnded; }
    // Burn record: port text and image names of binFileMap in row order, less the rows left out.
    void RecordPortAndImages(const QString& portText);
    QStringList RecordedImageNames() const;
    // Burn record at the start of a burn: port (the COM port, or the TCP peer), images, start time,
    // and no die id of an earlier burn. The other form names the board's place itself (a USB location).
    void BeginBurnRecord();
    void BeginBurnRecord(const QString& portText);
    // The burn does not send this row of binFileMap (a loader the board runs already, or one its boards
    // never take): the record lists only the images the burn sends.
    void LeaveOutOfBurnRecord(int row);
    // The images of the burn under way, for families that keep them elsewhere than binFileMap.
    void SetBurnRecordImages(const QStringList& names);
    // Burn record at a final result: end time, the code, one record for currentImageIndex. A stage of a
    // two-stage controller writes none: the two-stage controller writes the board's one record.
    void WriteBurnRecord(int code);
    // Why the burn under way fails, for its record (a source file that could not be read, say);
    // BeginBurnRecord clears it.
    void SetBurnRecordReason(const QString& reason);
    // The record of a burn could not be written: printed (the console, a window's log) and signalled.
    void ReportBurnRecordFailed(const QString& text);
    bool WritesOwnBurnRecord() const { return !(isSubCtrl && (stageIndex == 0 || stageIndex == 1)); }
    QString PortText() const;
    // The port the record names: "COM<n>", or address:port over TCP.
    QString RecordPortText() const;
    bool IsCmdLine() const { return cmdLineMode != 0; }
    // A step failed with `code` (its answer never came, or its port was lost): the result is set, then
    // the command line ends and a window resets for the next try (a station in automatic mode starts
    // connecting again). A family may first act on the silence.
    virtual void FailWithResult(int code);
    // A station's coloured result word for `code`, also for the code ShowResult keeps hidden (74, a
    // USB station without its device), which a family shows when it is a board's failure.
    void ShowResultWord(int code);
    // The translated message of a wait id (empty for waits without one).
    QString WaitMessage(int id) const;
    // Worker thread: the device of a port (0 serial, 1 TCP) is gone. A step of the run waiting on that
    // port ends the run at once.
    void HandlePortLost(int lostPortType);
    static constexpr int kSerialPortType = 0;
    static constexpr int kTcpPortType = 1;
    // The result the wait of the current state ends with when nothing comes.
    int PortLostResult() const;

    // ---- Members, in their declared order ----------------------------------------------------------
    std::atomic<bool> started{false};
    std::atomic<bool> connected{false};
    QMap<int, QString> filePathMap;
    int filePathIndex = 0;
    QString currentFilePath;
    QString currentFileName;
    QString currentFileSizeText;
    qint64 currentFileSize = 0;
    uint8_t ymodemBlockNumber = 0;
    uint8_t rxBuffer[kRxBufferSize] = {};
    int rxLength = 0;
    std::atomic<int> state{0};
    QFile imageFile;
    int sentBlockCount = 0;
    int bootMode = 1;
    int baudRate = 115200;
    std::atomic<int> comNumber{-1};
    int parity = 0;
    int dataBits = 8;
    int stopBits = 1;
    int flowControl = 0;
    PortManager portManager;
    QString ipAddress = QStringLiteral("0");
    int tcpPort = 0;
    int connectTickCount = 0;
    std::atomic<int> timeoutTimerId{0};
    int connectTimeoutMs = 60000;
    int connectIntervalMs = 10;
    QPointer<QObject> ownerWindow;
    bool passiveConnect = false;
    std::atomic<bool> autoBurn{false};
    bool isSubCtrl = false;
    std::atomic<int> dfuMode{0};  // read as a USB DFU list is built; a window sets it between runs
    bool autoDisconnect = false;
    bool reopenCom = false;
    int cmdLineMode = 0;
    bool resetAfterSuccess = false;
    bool switchBaudRateAfterLoader = false;
    QStringList commandList;
    QMap<int, int> fileTypeMap;
    int currentImageIndex = 0;
    std::atomic<int> result{0};
    std::atomic<bool> commandLineRunEnded{false};
    bool outputPending = false;
    bool forceReadFlag = true;
    bool hideWaitingResult = false;
    int forceReadTime = 10;
    int nakCount = 0;
    int confirmConnectSleepTimeoutMs = 100;
    int confirmConnectWaitTimeoutMs = 200;
    int confirmRetryLimit = 1;
    int confirmRetryCount = 0;
    bool clearLog = false;
    bool independentBurn = false;
    int burnNum = 20;
    int oneLineNum = 10;
    bool resetAfterBurn = false;
    bool resetBeforeBurn = false;
    bool isExport = false;
    bool checkHash = false;
    bool checkHashAll = false;
    QStringList checkHashList;
    bool showVersion = false;
    QString exportTarget;
    QString exportAddr;
    QString exportSize;
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> workerRunning{false};
    int communicationId = kDefaultCommunicationId;
    QRecursiveMutex deviceLock;
    QRecursiveMutex textLock;
    bool timerHandlerMode = true;
    int packageSize = 1024;
    int configuredPackageSize = 1024;
    QMap<int, BinFileInfo> binFileMap;
    QVector<BinFileInfo> binFileVector;
    // Written under workerMutex only (a worker may stop itself on its own thread while the owner's
    // thread starts a new one); read them through GetWorker and WorkerThread.
    QPointer<BurnCtrlWorkerClass::BurnCtrlWorker> worker;
    MyThreadClass::MyThread* workerThread = nullptr;
    QTimer* connectTimer = nullptr;
    QTimer* timeoutTimer = nullptr;
    int waitId = 0;
    // The options a list is built with: an owner sets them while the worker may be building its last
    // list (a hand-over of the window's rows), so each is read and written whole.
    std::atomic<int> eraseMode{0};
    bool multipleBurn = false;
    int chipType = 0;
    std::atomic<int> cancelFlag{0};
    std::atomic<bool> allowWaitingResult{false};
    UsbDeviceInfo usbDeviceInfo;
    std::unique_ptr<OptLog> optLog;
    QList<int> recordLeftOutRows;  // rows of binFileMap the burn under way does not send
    bool useMemoryImage = false;
    uint8_t* memoryImageData = nullptr;
    int memoryImageSize = 0;
    YmodemImageReader imageReader;  // the image being sent, from the file or the memory image
    std::shared_ptr<const BurnSources> burnSources;  // the burn's images as taken when it began
    bool burnSourcesHandedIn = false;
    bool readEfuse = false;
    QString efuseStartBit;
    QString efuseBitWidth;
    int mcuChipCode = 0;
    McuConnectParam mcuTransferSettings;
    int mcuConnectType = 0;
    JtagTargetInfo jtagTargetInfo;
    ChipIdAddrInfo chipIdAddrInfo;
    MainAreaInfo mainFlashInfo;
    SramAddrInfo sramAddrInfo;
    QString checkSumFilePath;
    bool isCheck = false;
    bool isRun = false;
    ChipAttributeMap chipAttributes;
    QString boardIp;
    QString boardNetmask;
    QString boardGateway;
    QString serverIp;
    int eraseBaseNum = 0;
    uint32_t eraseMask = 0;
    QVector<EraseConfig> eraseConfigs;
    MyStringClass::StringClass texts;
    int portType = 0;
    QStringList eraseModeNames;
    QString versionText;
    int roboticArmCom = 0;
    int roboticArmBaud = 115200;
    int roboticArmParity = 0;
    int roboticArmDataBits = 8;
    int roboticArmStopBits = 1;
    int roboticArmFlowControl = 0;
    bool useRoboticArm = false;
    QString roboticArmPassCmd;
    QString roboticArmFailCmd;
    bool echoDeviceOutput = true;
    BurnCtrl* stageCtrls[2] = {nullptr, nullptr};
    int totalBurnSize = 0;
    int burnedSizeBase = 0;
    int stageIndex = 2;
    std::atomic<bool> uploadMode{false};  // read as the list is built and checked
    QStringList uploadPassedFiles;
    QStringList uploadFailedFiles;
    bool enableAtReset = false;
    QString uploadDir;
    uint32_t mcuLimitAddress = 0;
    QList<AddrRange> mcuProtectAreas;

    // Members the chip families share.
    UsbDeviceInfo savedUsbDeviceInfo;     // identity of the device a DFU burn started on
    QMap<int, BinFileInfo> libBinFileMap;  // images as the library-driven families keep them
    int jobsSentCount = 0;
    int progressBytes = 0;
    std::atomic<bool> onlyEraseAll{false};  // read as the list is built
    uint32_t mcuInfoStartAddress = 0;
    // Counts full resets, so a long loop can tell that its context was torn down under it.
    std::atomic<int> resetGeneration{0};
    TimeoutTable timeouts;

private:
    void HandleWaitExpiry(bool stationRules);
    void ReportBurnComplete();
    void PrintCompletionBanner();
    void HandleConfirmConnectExpiry();
    void PrintWaitMessage();
    void StopWorker();
    void ConnectSignalsOf(BurnCtrlWorkerClass::BurnCtrlWorker* w);
    void DisconnectSenders(BurnCtrlWorkerClass::BurnCtrlWorker* w);
    void ReapRetiredThread();
    void DestroyTimersNow(bool deferred);
    void StartConnectTimer();
    void ApplyChipTypeDefaults();
    PortConfig MakePortConfig() const;

    QVector<QTimer**> familyTimers;
    mutable QMutex workerMutex;
    std::atomic<QThread*> dispatchThread{nullptr};
    // A worker thread stopped from one of its own handlers: it ends when that handler returns and is
    // freed by the owner's next start or shutdown.
    QMutex retireMutex;
    MyThreadClass::MyThread* retiringThread = nullptr;
    std::atomic<bool> abortWaits{false};
};
