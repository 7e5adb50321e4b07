#include "controllers/comdfu/burnctrlcomdfu.h"

#include "controllers/comdfu/comdfusplit.h"
#include "controllers/wifi/wifiburnctrl.h"
#include "engine/burnctrlfactory.h"
#include "engine/messageids.h"
#include "foundation/common_constants.h"

#include <QMutexLocker>

#include <limits>

namespace BurnCtrlComDfuClass {

namespace {
constexpr int kAutoDfuMode = 1;
constexpr int kPortFailure = 17;
constexpr int kUsbFailure = 74;
constexpr int kImageCannotBeOpened = 16;  // the serial stage's code for an image it cannot open
constexpr int kDoing = -2;
constexpr int kWaiting = -3;

int ClampToInt(qint64 value)
{
    return static_cast<int>(qBound<qint64>(0, value, std::numeric_limits<int>::max()));
}

// What a stage holds where no images could be taken: it finds none, so it sends none.
std::shared_ptr<const BurnSources> NoSources()
{
    static const auto none = std::make_shared<const BurnSources>();
    return none;
}
}  // namespace

BurnCtrlComDfu::BurnCtrlComDfu(int chipTypeValue, QObject* parent)
    : BurnCtrl(chipTypeValue, parent),
      serialStage(std::make_unique<WifiBurnCtrl>(chipTypeValue)),
      dfuStage(BurnCtrlFactory().CreateBurnCtrlOfKind(ControllerKind::Dfu, chipTypeValue))
{
    autoBurn = true;
    resetAfterBurn = true;
    eraseMode = 0;
    stageCtrls[kSerialStage] = serialStage.get();
    stageCtrls[kDfuStage] = dfuStage.get();

    BurnCtrl* serial = serialStage.get();
    serial->SetStageIndex(kSerialStage);
    // Connected first: it runs on the stage's thread before the queued result below is posted.
    connect(
        serial, &BurnCtrl::SignalSetResult, this, [this](uint code) { OnSerialStageSaid(static_cast<int>(code)); },
        Qt::DirectConnection);
    connect(serial, &BurnCtrl::SignalSwitchDfu, this, [this, serial] { OnSwitchDfu(serial); });
    connect(serial, &BurnCtrl::SignalSwitchCom, this, [this, serial] { OnSwitchCom(serial); });
    connect(serial, &BurnCtrl::SignalSetResult, this, [this, serial](uint code) { OnStageResult(serial, code); });
    if (BurnCtrl* dfu = dfuStage.get()) {
        dfu->SetDfuMode(kAutoDfuMode);
        dfu->SetStageIndex(kDfuStage);
        connect(dfu, &BurnCtrl::SignalSwitchDfu, this, [this, dfu] { OnSwitchDfu(dfu); });
        connect(dfu, &BurnCtrl::SignalSwitchCom, this, [this, dfu] { OnSwitchCom(dfu); });
        connect(dfu, &BurnCtrl::SignalSetResult, this, [this, dfu](uint code) { OnStageResult(dfu, code); });
    }
}

BurnCtrlComDfu::~BurnCtrlComDfu()
{
    Shutdown();
    // Each stage's own destructor stops and joins its worker; the flags raised by CancelBurn make
    // those waits short.
    serialStage.reset();
    dfuStage.reset();
}

BurnCtrl* BurnCtrlComDfu::StageAt(int index) const
{
    return index == kDfuStage ? dfuStage.get() : serialStage.get();
}

BurnCtrl* BurnCtrlComDfu::ActiveStage() const
{
    return StageAt(activeStage);
}

void BurnCtrlComDfu::PostToStage(BurnCtrl* stage, long msgId)
{
    if (stage != nullptr) {
        emit stage->SignalSendMsg(msgId, 0, 0);
    }
}

// ---- Settings ------------------------------------------------------------------------------------------

BurnListRule BurnCtrlComDfu::GetBurnListRule() const
{
    const BurnListRule stageRule = dfuStage ? dfuStage->GetBurnListRule() : DefaultBurnListRule();
    BurnListRule rule;
    rule.plan = [stageRule](const QVector<BinFileInfo>& images) {
        QVector<BinFileInfo> stageImages;
        for (const BinFileInfo& image : images) {
            if (image.fileType != 0) {
                stageImages.append(image);
            }
        }
        const QVector<ImageFlashWork> stageWork = stageRule.plan(stageImages);
        QVector<ImageFlashWork> work;
        int next = 0;
        for (const BinFileInfo& image : images) {
            work.append(image.fileType == 0 ? ImageFlashWork() : stageWork.value(next++));
        }
        return work;
    };
    return rule;
}

void BurnCtrlComDfu::BuildBurnCmdList(const QMap<int, BinFileInfo>& files)
{
    binFileMap = files;
    const ComDfuImageSplit split = SplitComDfuImages(files);
    const int total = ClampToInt(split.totalSize);
    // Each stage takes its list on its own worker, ahead of the messages that start it: a stage that
    // still runs (a station's serial stage holding its ended board) reads its list there.
    BurnCtrl* serial = serialStage.get();
    serial->TellWorker([serial, images = split.serialImages, total] {
        serial->BuildBurnCmdList(images);
        serial->SetTotalBurnSize(total);
        serial->SetIsSubCtrl(true);
    });
    if (BurnCtrl* dfu = dfuStage.get()) {
        const int loaderSize = ClampToInt(split.loaderSize);
        dfu->TellWorker([dfu, images = split.dfuImages, loaderSize, total] {
            dfu->BuildBurnCmdList(images);
            dfu->SetBurnedSizeBase(loaderSize);
            dfu->SetTotalBurnSize(total);
            dfu->SetIsSubCtrl(true);
        });
    }
}

void BurnCtrlComDfu::SetCancelFlag(int flag)
{
    BurnCtrl::SetCancelFlag(flag);
    serialStage->SetCancelFlag(flag);
    if (dfuStage) {
        dfuStage->SetCancelFlag(flag);
    }
}

void BurnCtrlComDfu::SetMultipleBurn(bool multiple)
{
    BurnCtrl::SetMultipleBurn(multiple);
    serialStage->SetMultipleBurn(multiple);
    if (dfuStage) {
        dfuStage->SetMultipleBurn(multiple);
    }
}

void BurnCtrlComDfu::SetEraseMode(int mode)
{
    if (dfuStage) {
        dfuStage->SetEraseMode(mode);
    }
}

bool BurnCtrlComDfu::OpenComPort()
{
    return true;
}

bool BurnCtrlComDfu::IsBusy()
{
    if (connected) {
        return true;
    }
    return serialStage->IsBusy() || (dfuStage && dfuStage->IsBusy());
}

// ---- Stopping ------------------------------------------------------------------------------------------

void BurnCtrlComDfu::RequestStop()
{
    if (dfuStage) {
        dfuStage->RequestStop();
    }
}

void BurnCtrlComDfu::CancelBurn()
{
    for (BurnCtrl* stage : {serialStage.get(), dfuStage.get()}) {
        if (stage != nullptr) {
            stage->RequestStop();
            stage->SetCancelFlag(1);
        }
    }
}

void BurnCtrlComDfu::ResetUIAndFSM()
{
    QMutexLocker lock(&stageLock);
    RequestStop();
    // A start message the DFU stage has not taken yet would clear its stop request; the cancel flag
    // outlives it, so a stage started just before this reset stops at its first check. The next start
    // hands the stage the composite's own flag again.
    if (dfuStage) {
        dfuStage->SetCancelFlag(1);
    }
    PostToStage(serialStage.get(), MSG_RESET_UI_AND_FSM);
    PostToStage(dfuStage.get(), MSG_RESET_UI_AND_FSM);
    BurnCtrl::ResetUIAndFSM();
    activeStage = kSerialStage;
    boardUnderway = false;
    boardInPlace = false;
}

void BurnCtrlComDfu::KillAllTimer()
{
    QMutexLocker lock(&stageLock);
    RequestStop();
    for (BurnCtrl* stage : {serialStage.get(), dfuStage.get()}) {
        if (stage == nullptr) {
            continue;
        }
        PostToStage(stage, MSG_KILL_ALL_TIMER);
        if (multipleBurn) {
            StopStage(stage);
        }
    }
    BurnCtrl::KillAllTimer();
}

void BurnCtrlComDfu::StopStage(BurnCtrl* stage)
{
    stage->StopThread();
    // A reset still queued to the stopped dispatcher never runs: the stage would look busy for ever.
    // With its worker gone the reset runs here.
    stage->ResetUIAndFSM();
}

// ---- Starting and switching ----------------------------------------------------------------------------

void BurnCtrlComDfu::StartConnect()
{
    QMutexLocker lock(&stageLock);
    BurnCtrl* stage = ActiveStage();
    if (multipleBurn && started && stage != nullptr && stage->IsStarted()) {
        // Restarting the stage would reopen the station's port (a board may reset with that) or search
        // again: the DFU stage is told to go on, which resumes a watch a stop request has paused.
        if (stage == dfuStage.get()) {
            PostToStage(stage, MSG_START_CONNECT);
        }
        return;
    }
    StartStage(stage);
}

void BurnCtrlComDfu::ResetBurnState()
{
    if (!multipleBurn) {
        BurnCtrl::ResetBurnState();
    }
}

void BurnCtrlComDfu::SlotSetResult(WPARAM code)
{
    // The window's batch may put a station back to Waiting on a look at its result taken a moment
    // before the station took its board: the board's word stays until a stage has seen it leave.
    if (multipleBurn && static_cast<int>(code) == kWaiting && (boardUnderway || boardInPlace)) {
        WriteLogLine(QStringLiteral("Waiting ignored: the board is in its place"));
        return;
    }
    BurnCtrl::SlotSetResult(code);
}

void BurnCtrlComDfu::StartStage(BurnCtrl* stage)
{
    if (stage == nullptr) {
        started = false;
        PrintLine(UnsupportedChipTypeText(chipType));
        SetResult(kUsbFailure);
        if (IsCmdLine()) {
            EndProgramWithResult();
        }
        return;
    }
    stage->SetComParams(baudRate, dataBits, stopBits, parity, flowControl);
    stage->SetComNum(comNumber);
    // The command line's -timeout: bounds the serial stage's wait for its board too.
    stage->SetConnectTimeout(connectTimeoutMs);
    stage->SetCancelFlag(cancelFlag);
    stage->SetPortType(portType);
    // Without the address a TCP port type could not open anything.
    stage->SetIpPort(ipAddress, tcpPort);
    stage->SetAutoBurn(true);
    // A station's "Reopen com everytime" is the serial stage's to honour.
    stage->SetReopenCom(reopenCom);
    stage->SetBurnDlg(ownerWindow.data());
    stage->SetIsSubCtrl(true);
    stage->SetDfuMode(dfuMode);
    stage->SetUsbDeviceInfo(usbDeviceInfo);
    stage->SetMultipleBurn(multipleBurn);
    // An encrypted package is burned from its decrypted image, which only the composite was given.
    stage->SetUseMemoryImage(useMemoryImage);
    stage->SetMemoryImageData(memoryImageData);
    stage->SetMemoryImageSize(memoryImageSize);
    if (IsCmdLine()) {
        stage->SetCmdLineMode(1);
        stage->SetResetAfterBurn(resetAfterBurn);
        stage->SetCurrentFile(currentFilePath);
        stage->SetClearLog(clearLog);
    }
    if (stage == serialStage.get()) {
        BeginBurnRecord();  // a board's burn starts on the serial port; its record is this one
        if (!HandSerialStageItsSources()) {
            return;
        }
    } else {
        usbSideTaken = false;
        stage->SetBurnSources(SourcesForStage());
    }
    stage->StartWorkerThread(true);
    if (!stage->OpenComPort()) {
        started = false;
        if (multipleBurn && !IsCmdLine()) {
            // A station's stage reports no result for a port that does not open: the record is kept here.
            WriteBurnRecord(kPortFailure);
        }
        if (IsCmdLine()) {
            // The stage has reported its failure; nothing else would end the run.
            const int code = stage->GetResult();
            result = (code == 0 || code == kDoing || code == kWaiting) ? kPortFailure : code;
            EndProgramWithResult();
        }
        return;
    }
    started = true;
    PostToStage(stage, MSG_START_CONNECT);
    PostToStage(stage, MSG_INIT_BURN_CMD);
}

void BurnCtrlComDfu::OnSwitchDfu(BurnCtrl* sender)
{
    QMutexLocker lock(&stageLock);
    if (!started || sender != serialStage.get() || activeStage != kSerialStage) {
        WriteLogLine(QStringLiteral("switch to the DFU stage ignored"));
        return;
    }
    if (!BoardSourcesTaken()) {
        // The serial stage may have sent a board's loader and asked for the switch before its "Doing"
        // reached this thread and failed the board for its images: that stage has been restarted to
        // hold the board, and the DFU stage must not burn it from nothing.
        WriteLogLine(QStringLiteral("switch to the DFU stage of a board without its images ignored"));
        return;
    }
    if (multipleBurn && dfuStage) {
        PostToStage(dfuStage.get(), MSG_KILL_ALL_TIMER);
        dfuStage->StopThread();
    }
    serialStage->StopThread();
    activeStage = kDfuStage;
    StartStage(dfuStage.get());
}

void BurnCtrlComDfu::OnSwitchCom(BurnCtrl* sender)
{
    QMutexLocker lock(&stageLock);
    if (!started || sender == nullptr || sender != dfuStage.get() || activeStage != kDfuStage) {
        WriteLogLine(QStringLiteral("switch to the serial stage ignored"));
        return;
    }
    PostToStage(serialStage.get(), MSG_KILL_ALL_TIMER);
    serialStage->StopThread();
    dfuStage->StopThread();
    activeStage = kSerialStage;
    const int code = result;
    if (multipleBurn && !usbSideTaken && code != 0 && code != kDoing && code != kWaiting) {
        // The board failed before its USB side was taken (it never showed there): it is still in place
        // by its serial side, which holds it until it has left. Started afresh, the serial stage would
        // burn it again.
        static_cast<WifiBurnCtrl*>(serialStage.get())->HoldEndedBoard();
    } else {
        // The DFU stage hands the station back once the board it ended has left its place: the
        // station says it waits, then its serial stage looks for the next board.
        boardInPlace = false;
        ReportBoardLeft();
    }
    StartStage(serialStage.get());
}

void BurnCtrlComDfu::OnStageResult(BurnCtrl* sender, uint code)
{
    if (sender != ActiveStage()) {
        WriteLogLine(QStringLiteral("result %1 of the inactive stage ignored").arg(static_cast<int>(code)));
        return;
    }
    const int said = static_cast<int>(code);
    if (sender == serialStage.get() && failedWithoutSources) {
        if (said != kDoing && said != kWaiting) {
            WriteLogLine(QStringLiteral("result %1 of the board failed without its images ignored").arg(said));
            return;
        }
        failedWithoutSources = false;
    }
    if (sender == serialStage.get() && said == kDoing && result != kDoing) {
        const QString error = BoardSourcesError();
        if (!error.isEmpty()) {
            FailBoardWithoutSources(error);
            return;
        }
    }
    const int previous = result;
    result = static_cast<int>(code);
    if (result == kDoing) {
        boardUnderway = true;
        boardInPlace = true;
        usbSideTaken = usbSideTaken || sender == dfuStage.get();
    } else if (result != kWaiting) {
        boardUnderway = false;
    } else {
        boardInPlace = false;  // the serial stage has seen the board it held leave
    }
    WriteLogLine(SET_RESULT + QString::number(result));
    // The stages keep no record: the board's one record, over both stages, is written here. Its clock
    // starts when the board's burn does, not when the search for it began.
    if (result == kDoing && previous != kDoing) {
        BeginBurnRecord();
    } else if (result != kDoing && result != kWaiting) {
        WriteBurnRecord(result);
    }
    EmitNotifyState(3, code);
    if (!independentBurn && result == kWaiting && hideWaitingResult) {
        return;
    }
    ShowResult();
}

// ---- The board's images ---------------------------------------------------------------------------------

bool BurnCtrlComDfu::TakeBoardSources(std::shared_ptr<const BurnSources>& taken, QString& error) const
{
    taken.reset();
    // Every board's burn begins here, however it was started: the list is checked before its images.
    error = BurnListProblemAtStart(binFileMap);
    if (!error.isEmpty()) {
        return false;
    }
    if (UsesMemoryImage()) {
        return true;  // the decrypted package is in memory already
    }
    auto sources = std::make_shared<BurnSources>();
    if (!sources->Take(binFileMap, error)) {
        return false;
    }
    taken = std::move(sources);
    return true;
}

bool BurnCtrlComDfu::HandSerialStageItsSources()
{
    serialStageSaid = 0;
    if (multipleBurn && !IsCmdLine()) {
        // A station's stage waits for its next board: the images are taken when that board answers.
        {
            QMutexLocker lock(&sourcesLock);
            boardSources.reset();
            boardSourcesError.clear();
        }
        serialStage->SetBurnSources(UsesMemoryImage() ? nullptr : NoSources());
        return true;
    }
    std::shared_ptr<const BurnSources> taken;
    QString error;
    if (!TakeBoardSources(taken, error)) {
        FailBeforeStart(error);
        return false;
    }
    {
        QMutexLocker lock(&sourcesLock);
        boardSources = taken;
        boardSourcesError.clear();
    }
    serialStage->SetBurnSources(taken);
    return true;
}

void BurnCtrlComDfu::OnSerialStageSaid(int code)
{
    const int before = serialStageSaid.exchange(code);
    if (code != kDoing || before == kDoing || !multipleBurn || IsCmdLine()) {
        return;
    }
    std::shared_ptr<const BurnSources> taken;
    QString error;
    const bool ok = TakeBoardSources(taken, error);
    {
        QMutexLocker lock(&sourcesLock);
        retiredSources = serialStage->GetBurnSources();
        boardSources = ok ? taken : nullptr;
        boardSourcesError = ok ? QString() : error;
    }
    serialStage->SetBurnSources(ok ? taken : NoSources());
}

std::shared_ptr<const BurnSources> BurnCtrlComDfu::SourcesForStage() const
{
    QMutexLocker lock(&sourcesLock);
    if (UsesMemoryImage()) {
        return nullptr;
    }
    return boardSources ? boardSources : NoSources();
}

bool BurnCtrlComDfu::BoardSourcesTaken() const
{
    if (failedWithoutSources) {
        return false;
    }
    QMutexLocker lock(&sourcesLock);
    return UsesMemoryImage() || boardSources != nullptr;
}

QString BurnCtrlComDfu::BoardSourcesError() const
{
    QMutexLocker lock(&sourcesLock);
    return boardSourcesError;
}

void BurnCtrlComDfu::FailBoardWithoutSources(const QString& error)
{
    QMutexLocker lock(&stageLock);
    failedWithoutSources = true;
    PostToStage(serialStage.get(), MSG_KILL_ALL_TIMER);
    serialStage->StopThread();
    BeginBurnRecord();
    SayAsTheRun(error);
    SetBurnRecordReason(error);
    boardUnderway = false;
    boardInPlace = true;
    result = kImageCannotBeOpened;
    WriteLogLine(SET_RESULT + QString::number(result));
    WriteBurnRecord(result);
    EmitNotifyState(3, static_cast<uint>(result));
    ShowResult();
    // The serial stage said "Doing" on its own thread as the board answered, and that word may reach
    // the tile after this one: the failure is shown once more behind it, or the tile would say "Doing"
    // while the station holds a board it has failed.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (GetResult() == kImageCannotBeOpened) {
                ShowResult();
            }
        },
        Qt::QueuedConnection);
    static_cast<WifiBurnCtrl*>(serialStage.get())->HoldEndedBoard();
    StartStage(serialStage.get());
}

void BurnCtrlComDfu::SayAsTheRun(const QString& text)
{
    WriteLogLine(text);
    if (!multipleBurn) {
        emit serialStage->SignalInsertPlainText(text + NEW_LINE);
    }
}

void BurnCtrlComDfu::FailBeforeStart(const QString& error)
{
    started = false;
    SayAsTheRun(error);
    SetBurnRecordReason(error);
    SetResult(kImageCannotBeOpened);
    emit SignalBurnFileFailed();
    if (IsCmdLine()) {
        EndProgramWithResult();
    }
}

}  // namespace BurnCtrlComDfuClass
