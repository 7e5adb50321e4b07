// Running the job list: starting a job (loader, image command, end job), the loader's acknowledgement
// of a command, the end reply after each transfer with the optional switch of the line settings after
// the loader, and the completion after the last job.
#include "controllers/wifi/wifiburnctrl.h"

#include "engine/ymodem/ymodemblock.h"
#include "foundation/chiptype.h"
#include "foundation/common_constants.h"
#include "foundation/dataconvert.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

namespace {
constexpr int kNoJobs = 2;
constexpr int kTransferRunning = 8;
constexpr int kNotConnected = 3215;
constexpr int kEmptyImage = 51;
constexpr int kFailedToOpenImage = 16;
constexpr int kRefused = 15;
constexpr int kDoing = -2;
constexpr int kWaiting = -3;
constexpr int kStartupBaudRate = 115200;
constexpr int kEventSliceMs = 100;

bool IsImageJob(int jobType)
{
    return jobType == 0 || jobType == 9;
}
}  // namespace

void WifiBurnCtrl::BuildImageCommand(const BinFileInfo& image, WifiFrames::WholeErases& wholeErases)
{
    const WifiFrames::ImageCommand command = WifiFrames::BuildImageCommand(FrameMagic(), image, eraseMode, wholeErases);
    const int index = commandList.size();
    commandList.append(WifiFrames::FrameToJobText(command.frame));
    fileTypeMap[index] = command.jobType;
}

int WifiBurnCtrl::SendableConfiguredPackageSize()
{
    if (Ymodem::IsSendableBlockSize(configuredPackageSize)) {
        return configuredPackageSize;
    }
    WriteLogLine(QStringLiteral("YMODEM package size %1 cannot be sent; using %2")
                     .arg(configuredPackageSize)
                     .arg(Ymodem::kDefaultBlockSize));
    return Ymodem::kDefaultBlockSize;
}

int WifiBurnCtrl::StartNextFile()
{
    if (commandList.isEmpty()) {
        return kNoJobs;
    }
    if (currentImageIndex >= commandList.size()) {
        currentImageIndex = 0;
    }
    activeJobIndex = currentImageIndex;
    const int s = state;
    if (activeJobIndex == 0 && connected && !(s >= 9 && s <= 14) && !BeginBurnWithSources()) {
        return kFailedToOpenImage;
    }
    const int jobType = JobTypeAt(activeJobIndex);
    if (jobType != 3 && isSubCtrl) {
        // The serial stage of a two-stage controller sends only loaders; the rest goes by USB DFU.
        HandBoardToDfu();
        return 0;
    }
    timeouts.ymodemStepMs = jobType == 9 ? g_spiInitTimeoutMs : g_normalStepTimeoutMs;
    switch (jobType) {
    case 3:
        if (loaderRuns && currentImageIndex + 1 < commandList.size()) {
            return SkipRunningLoader();
        }
        ++jobsStarted;
        return StartLoaderJob();
    case 2:
        ++jobsStarted;
        StartEndJob();
        return 0;
    default:
        break;
    }
    // Every check is made and the state that awaits the answer is set before the command goes out,
    // so an answer can never arrive while the controller still idles, and a job that cannot start
    // leaves the board untouched.
    if (IsImageJob(jobType)) {
        packageSize = SendableConfiguredPackageSize();
        const int started = StartBurn();
        if (started != 0) {
            return started;
        }
    } else {
        const int check = CheckBeforeBurn();
        if (check == kNotConnected || check == kTransferRunning) {
            return check;
        }
        if (!PrepareExtraJob(jobType)) {
            return static_cast<int>(result);
        }
    }
    SendJobCommand(jobType);
    ++jobsStarted;
    ++currentImageIndex;
    return 0;
}

bool WifiBurnCtrl::PrepareExtraJob(int jobType)
{
    switch (jobType) {
    case 5:
        EnterState(28);
        return true;
    case 6:
        return PrepareHashJob();
    case 7:
        return PrepareVersionJob();
    case 8:
        return PrepareExportJob();
    default:
        return true;
    }
}

void WifiBurnCtrl::SendJobCommand(int jobType)
{
    // No reply to this command can be here yet: whatever is buffered (late answers to connect
    // handshakes, say) must not be taken for it.
    ClearRx();
    SendFrame(WifiFrames::JobTextToBytes(commandList.value(activeJobIndex)));
    if (bootMode != 1) {
        return;
    }
    SleepSliced(Delay(WifiDelay::kCommandPause));
    const WifiFrames::LineSettings line = WifiFrames::SettingsOfFrame(g_baudSwitchFrames[1]);
    if (line.baudRate != kStartupBaudRate && jobType != 2) {
        ApplyConfiguredLineSettings();
    }
    if (jobType == 0) {
        StartHeartbeat();
    }
}

int WifiBurnCtrl::StartLoaderJob()
{
    if (g_currentChipTypeId == 5 && autoBurn
        && !LoaderFitsBoard(binFileMap.value(activeJobIndex))) {
        LeaveOutOfBurnRecord(activeJobIndex);
        ++currentImageIndex;  // a loader for another product: skip it
        StartNextFile();
        return 0;
    }
    packageSize = Ymodem::kDefaultBlockSize;
    SleepSliced(Delay(WifiDelay::kLoaderStartDelay));
    SetResult(kDoing);
    const int started = BurnCtrl::StartBurn();
    InitProgress();
    ++currentImageIndex;
    return started;
}

int WifiBurnCtrl::SkipRunningLoader()
{
    if (activeJobIndex == 0) {
        // The run starts here, as it does with a loader that is sent.
        BeginBurnRecord();
        SetResult(kDoing);
        InitProgress();
    }
    LeaveOutOfBurnRecord(activeJobIndex);
    ProgressStep(StrToUInt(binFileMap.value(activeJobIndex).fileSize));
    ++currentImageIndex;
    return StartNextFile();
}

int WifiBurnCtrl::StartBurn()
{
    const int check = CheckBeforeBurn();
    if (check == kEmptyImage && IsCmdLine()) {
        SetResult(kEmptyImage);
        EndProgramWithResult();
    }
    if (check != 0) {
        return check;
    }
    if (activeJobIndex == 0) {
        BeginBurnRecord();
        // A burn without a loader (flash boot) starts here: it is "Doing" from now on, as a loader
        // job reports, so a multi-station batch counts the board.
        if (result != kDoing) {
            SetResult(kDoing);
        }
    }
    QMutexLocker lock(&deviceLock);
    SetState(22);
    StartTimeoutTimer();
    return 0;
}

// The loader answers an image command with a reply once it has erased, then asks for the image
// with 'C' (sometimes without a reply at all).
void WifiBurnCtrl::HandleCommandReply()
{
    if (rxLength > 11) {
        if (bootMode == 1) {
            StopHeartbeat();
        }
        WifiFrames::Reply reply;
        if (!TakeReply(reply)) {
            return;
        }
        if (reply.status == WifiFrames::kStatusRefused) {
            KillAllTimer();
            PrintLine(texts.ackFailReturn.arg(reply.code));
            SetState(7);
            outputPending = true;
            SetResult(kRefused);
            currentImageIndex = 0;
            EndRunOnFailure(true);
            return;
        }
        AcceptCommand();
    } else if (rxLength > 0 && ContainsByte(rxBuffer, static_cast<uint32_t>(rxLength), Ymodem::kReady)) {
        AcceptCommand();
    }
}

void WifiBurnCtrl::AcceptCommand()
{
    KillAllTimer();
    AdvanceState(22, 9);
    outputPending = true;
    if (rxLength > 0 && rxBuffer[rxLength - 1] == Ymodem::kReady) {
        uint32_t length = static_cast<uint32_t>(rxLength);
        ProcessReceived(rxBuffer, &length);
    }
}

void WifiBurnCtrl::HandleEndReply(const WifiFrames::Reply& reply)
{
    // A loader that refused its end does not run: nothing would answer the switch, so the refusal ends
    // the burn here, as after an image.
    if (switchBaudRateAfterLoader && JobTypeAt(activeJobIndex) == 3 && !WifiFrames::IsRefused(reply, true)) {
        // The loader runs: now both sides move to the configured line settings. The reply is awaited
        // for the reply time-out; a missing one fails like a refusal (result 15).
        StopTimeoutTimer();
        {
            QMutexLocker lock(&deviceLock);
            SetState(27);
            StartTimeoutTimerAs(15, !timerHandlerMode);
        }
        SendBytes(ConfiguredSettingsFrame(WifiFrames::kBaudSwitch));
        return;
    }
    JudgeEndReply(reply);
}

void WifiBurnCtrl::JudgeEndReply(const WifiFrames::Reply& reply, bool heard)
{
    StopTimeoutTimer();
    ymodemBlockNumber = 0;
    outputPending = true;
    SetState(7);
    if (WifiFrames::IsRefused(reply, true)) {
        currentImageIndex = 0;
        if (!heard) {
            WatchSilentBoardFirst();
        }
        // The reason before the result: a window ends its log with the failure as the result reaches it.
        PrintLine(texts.ackFailReturn.arg(reply.code));
        SetResult(kRefused);
        EndRunOnFailure(heard);
        return;
    }
    if (JobTypeAt(activeJobIndex) == 3) {
        loaderRuns = true;
    }
    SleepSliced(Delay(WifiDelay::kEndReplySettle));
    if (IsCmdLine() && !JobsRemain()) {
        EndProgramWithResult();
        return;
    }
    jobsStarted = 0;
    if (currentImageIndex == 1 && IsSaveDieIdEnabled()) {
        StartDieIdRead();  // the first job has run: the board can tell its die id now
    } else if (!autoBurn && !JobsRemain()) {
        burnUnderWay = false;  // every image is in: the burn has passed, whatever a tool does next
        StartTimeoutTimer();  // state 7: the completion report after a short wait
    } else {
        StartNextFile();
    }
}

void WifiBurnCtrl::HandleBaudSwitchReply()
{
    WifiFrames::Reply reply;
    if (!TakeReply(reply)) {
        return;
    }
    if (WifiFrames::IsRefused(reply, true)) {
        FailBaudSwitch();
        return;
    }
    if (!SwitchPortSettings()) {
        // Reported: state 7, result 17. The board has answered; on a station its turn is over.
        if (OnProductionLine()) {
            EndRunOnFailure(true);
        }
        return;
    }
    portAtStartupSettings = false;
    SleepSliced(Delay(WifiDelay::kBaudSwitchSettle));
    JudgeEndReply(reply);
}

// A refused or missing answer to the switch of the line settings ends the burn like any refusal.
void WifiBurnCtrl::FailBaudSwitch(bool heard)
{
    KillAllTimer();
    SetState(7);
    outputPending = true;
    currentImageIndex = 0;
    if (!heard) {
        WatchSilentBoardFirst();
    }
    SetResult(kRefused);
    EndRunOnFailure(heard);
}

void WifiBurnCtrl::StartEndJob()
{
    if (onlyEraseAll) {
        // The end job erases the whole flash: the run passes only once the loader says it is done.
        eraseAllEndJobRunning = true;
        EnterState(26);
        SendJobCommand(2);
        return;
    }
    SendJobCommand(2);
    RunEndJob();
}

void WifiBurnCtrl::FinishEraseAllEndJob(const WifiFrames::Reply& reply)
{
    eraseAllEndJobRunning = false;
    if (reply.status == WifiFrames::kStatusRefused) {
        FailCommand();
        return;
    }
    StopTimeoutTimer();
    outputPending = true;
    SetState(7);
    RunEndJob();
}

void WifiBurnCtrl::SetResult(int code)
{
    BurnCtrl::SetResult(code);
    NoteResultOnLine(code);
    if (code == kDoing) {
        burnUnderWay = true;
    } else if (code != kWaiting && burnUnderWay.exchange(false) && code != 0) {
        PrintFailureBanner();
    }
    // The command line closes a failed run with its failure block, once.
    if (IsCmdLine() && code != 0 && code != -2 && code != -3 && !failureReported) {
        failureReported = true;
        emit SignalBurnFileFailed();
    }
}

void WifiBurnCtrl::PrintFailureBanner()
{
    // The command line prints its own failure block; a station shows its coloured word; the window of a
    // two-stage controller ends its log with the banner as the owner's result reaches it.
    if (IsCmdLine() || multipleBurn || isSubCtrl) {
        return;
    }
    // After whatever the failing step prints as it ends: the banner is the burn's last word.
    const auto print = [this] {
        PrintLine(SEPARATOR_LINE);
        PrintMessage(texts.imagesBurnFailed);
        PrintLine(SEPARATOR_LINE);
    };
    // Queued on the worker behind the step under way (a queued call, not a timer: its hand-over is a
    // posted call like every other request the worker takes).
    QObject* worker = GetWorker();
    if (worker != nullptr) {
        QMetaObject::invokeMethod(worker, print, Qt::QueuedConnection);
    } else {
        print();
    }
}

void WifiBurnCtrl::RunEndJob()
{
    if (IsCmdLine()) {
        const qint64 total = JobsTotalSize();
        ProgressStep(total - progressBytes, total);
        PrintLine(texts.burnModeUart);
        PrintLine(texts.eraseModeIs.arg(eraseModeNames.value(eraseMode)));
        emit SignalBurnFileFinish();  // the command line prints the success block
        SetResult(0);
        if (resetAfterBurn) {
            PrintLine(QStringLiteral("reset device ") + QString::number(ymodemResetCount));
            for (unsigned int i = 0; i < ymodemResetCount; ++i) {
                ResetDevice();
            }
        }
        // The board's last messages are still taken in while the program lingers; between them the
        // worker sleeps (processEvents alone never waits, so it would poll for the whole second).
        const QDeadlineTimer linger(Delay(WifiDelay::kEndJobLinger));
        while (!linger.hasExpired()) {
            const int sliceMs = static_cast<int>(qMin<qint64>(linger.remainingTime(), kEventSliceMs));
            QEventLoop slice;
            QTimer::singleShot(sliceMs, Qt::PreciseTimer, &slice, &QEventLoop::quit);
            if (slice.exec() != 0) {
                // A thread told to end runs no further loop: take the events as they come.
                QCoreApplication::processEvents(QEventLoop::AllEvents, sliceMs);
            }
        }
        EndProgramWithResult();
        return;
    }
    if (chipType == 16) {
        PrintLine(texts.burnModeUart);
        PrintLine(texts.eraseModeIs.arg(eraseModeNames.value(eraseMode)));
    }
    if (uploadMode) {
        PrintUploadSummary();
    } else {
        PrintLine(SEPARATOR_LINE);
        PrintLine(texts.allImagesBurnt);
        PrintLine(SEPARATOR_LINE);
    }
    // A read-back that differs from its image fails the run.
    SetResult(uploadMode && !uploadFailedFiles.isEmpty() ? kRefused : 0);
    ++currentImageIndex;
    confirmRetryCount = 0;
    if (resetAfterSuccess) {
        ResetDevice();
        if (OnProductionLine()) {
            UseStartupLineSettings();  // the board restarts in its boot ROM: the probe must reach it there
        }
    }
    if (multipleBurn) {
        EnterConfirmConnect();
    } else {
        SetState(7);
    }
    if (autoDisconnect) {
        if (autoBurn) {
            ResetDevice();
        } else {
            EmitAutoDisconnect();
        }
    }
}
