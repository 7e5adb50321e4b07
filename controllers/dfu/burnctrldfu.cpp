// The controller's lifetime, options, progress and the messages that are not job steps.
#include "controllers/dfu/burnctrldfu.h"

#include "controllers/dfu/burnctrldfu_host.h"
#include "controllers/dfu/dfuengine.h"
#include "controllers/dfu/dfujoblist.h"
#include "engine/messageids.h"
#include "foundation/chiptype.h"
#include "foundation/globalhelpers.h"

#include <QSettings>

namespace BurnCtrlDfuClass {

namespace {
constexpr int kDefaultFrameStatusTimeoutMs = 50000;
const QString kFrameStatusTimeoutDelay = QStringLiteral("dfu.frameStatusTimeout");
}  // namespace

BurnCtrlDfu::BurnCtrlDfu(int chipTypeValue, QObject* parent)
    : BurnCtrl(chipTypeValue, parent), host(std::make_unique<Host>(*this)), engine(std::make_unique<DfuEngine>(*host))
{
    SetAutoBurn(true);
    SetResetAfterBurn(true);
    eraseMode = 0;
    onlyEraseAll = false;
    removeDfuAfterBurn = ReadRemoveDfuSetting();
    RegisterFamilyTimer(&stationTimer);
}

BurnCtrlDfu::~BurnCtrlDfu()
{
    // The worker may be inside a transfer: it stops and is joined before the device goes.
    Shutdown();
    engine->Release();
    ForgetEndedBoard();
}

int BurnCtrlDfu::ReadEraseTimeout() const
{
    const QSettings settings(GetChipSettingPath(), QSettings::IniFormat);
    bool ok = false;
    const int configured = settings.value(QStringLiteral("erase_config/eraseTimeout")).toInt(&ok);
    return timeouts.FamilyDelay(kFrameStatusTimeoutDelay, ok ? configured : kDefaultFrameStatusTimeoutMs);
}

bool BurnCtrlDfu::ReadRemoveDfuSetting() const
{
    const QSettings settings(GetChipSettingPath(), QSettings::IniFormat);
    return settings.value(QStringLiteral("remove_dfu/isRemoveDFU"), false).toBool();
}

int BurnCtrlDfu::EraseTimeoutMs() const
{
    return timeouts.eraseMs != TimeoutTable::kUseProcessValue ? timeouts.eraseMs : g_eraseTimeoutMs;
}

// ---- Options -------------------------------------------------------------------------------------------

DfuJobOptions BurnCtrlDfu::JobOptions() const
{
    DfuJobOptions options;
    options.chipType = chipType;
    options.frameMagic = g_frameMagic;
    options.eraseMode = eraseMode;
    options.onlyEraseAll = onlyEraseAll;
    options.autoBurn = autoBurn;
    options.dfuMode = dfuMode;
    options.multipleBurn = multipleBurn;
    options.resetAfterBurn = resetAfterBurn;
    return options;
}

QVector<ImageFlashWork> BurnCtrlDfu::PlanImages(const QVector<BinFileInfo>& images) const
{
    QMap<int, BinFileInfo> rows;
    for (const BinFileInfo& image : images) {
        rows.insert(rows.size(), image);
    }
    return BuildDfuJobList(rows, JobOptions()).work;
}

BurnListRule BurnCtrlDfu::GetBurnListRule() const
{
    BurnListRule rule;
    rule.plan = [this](const QVector<BinFileInfo>& images) { return PlanImages(images); };
    return rule;
}

void BurnCtrlDfu::BuildBurnCmdList(const QMap<int, BinFileInfo>& files)
{
    const DfuJobList list = BuildDfuJobList(files, JobOptions());
    commandList = list.jobs;
    fileTypeMap = list.kinds;
    binFileMap = list.images;
    filePathMap = list.filePaths;
    if (list.ignoreStatusErrorAfterCompletion.has_value()) {
        engine->ignoreStatusErrorAfterCompletion = *list.ignoreStatusErrorAfterCompletion;
    }
    currentImageIndex = 0;
    replyRetryCount = 0;
    resumeJobIndex = -1;
    crcReconnected = false;
}

void BurnCtrlDfu::SetEraseMode(int mode)
{
    eraseMode = mode;
}

void BurnCtrlDfu::SetOnlyEraseAll(bool only)
{
    onlyEraseAll = only;
}

bool BurnCtrlDfu::OpenComPort()
{
    return true;  // there is no port: the device is searched when the burn starts
}

bool BurnCtrlDfu::IsBusy()
{
    return connected;
}

QString BurnCtrlDfu::ClaimedSerial() const
{
    return engine->claimedSerial;
}

int BurnCtrlDfu::TransferSize() const
{
    return engine->transferSize;
}

bool BurnCtrlDfu::IgnoresStatusErrorAfterCompletion() const
{
    return engine->ignoreStatusErrorAfterCompletion;
}

void BurnCtrlDfu::SetStandardInput(QIODevice* input)
{
    engine->Loader().SetStandardInput(input);
}

// ---- Progress ------------------------------------------------------------------------------------------

qint64 BurnCtrlDfu::SumOfFileSizes() const
{
    qint64 sum = 0;
    for (const BinFileInfo& row : binFileMap) {
        sum += StrToUInt(row.fileSize);
    }
    return sum;
}

void BurnCtrlDfu::AddProgress(int bytes, qint64 total)
{
    qint64 against = total != 0 ? total : SumOfFileSizes();
    qint64 counter = progressBytes;
    if (isSubCtrl) {
        against = totalBurnSize;
        if (counter == 0) {
            counter = burnedSizeBase;
        }
    }
    const int value = DfuProgressCount::Add(counter, bytes, against);
    progressBytes = static_cast<int>(counter);
    shownProgress = value;
    UpdateProgress(value);
}

void BurnCtrlDfu::InitProgress()
{
    EmitSetProgressRange(0, kProgressFull);
    progressBytes = 0;
    AddProgress(0, SumOfFileSizes());
}

// ---- Stopping and resetting ----------------------------------------------------------------------------

void BurnCtrlDfu::ResetUIAndFSM()
{
    // A reset from outside (a window's stop, a station's disconnect) ends the station's line as well:
    // its next connect starts afresh.
    StopStationPasses();
    ForgetEndedBoard();
    parked = false;
    boardUnderway = false;
    romComeback.clear();
    EndRun();
}

void BurnCtrlDfu::EndRun()
{
    engine->Release();
    BurnCtrl::ResetUIAndFSM();
    stopRequested = false;
    jobsSentCount = 0;
    engine->ResetState();
    progressBytes = 0;
    engine->Loader().Reset();
    engine->Hid().Close();
    replyRetryCount = 0;
    resumeJobIndex = -1;
    crcReconnected = false;
    lastFrameNoReply = false;
    lastFrameFailed = false;
    lastFrameReboots = false;
    romRelease = -1;
    underwayAbsent.invalidate();
}

void BurnCtrlDfu::StopThread()
{
    // A download on the worker ends at its next check; only after the worker is joined are the handles
    // it uses given back.
    RequestStop();
    BurnCtrl::StopThread();
    engine->Release();
    engine->Hid().Close();
    connected = false;
    stopRequested = false;
}

// ---- Messages besides the job steps --------------------------------------------------------------------

void BurnCtrlDfu::EraseAll()
{
    if (onlyEraseAll) {
        StartConnect();
    }
}

void BurnCtrlDfu::SlotExport(WPARAM request)
{
    BurnCtrl::SlotExport(request);  // frees the request
    RefuseExport();
}

void BurnCtrlDfu::RefuseExport()
{
    PrintLine(tr("Reading flash back is not supported over USB DFU."));
    if (IsCmdLine()) {
        SetResult(kExportRefused);
        EndProgramWithResult();
    }
}

int BurnCtrlDfu::StartNextFile()
{
    PrintLine(texts.startBurning);
    PostSelf(MSG_COMMON_ACTION2);
    return 0;
}

void BurnCtrlDfu::ResetDevice()
{
    // A board reset back to its application after its last image, or by the final job's reset frame,
    // has been reset already, and a board that left the bus with its last frame has nothing to take a
    // frame: each is the expected end of a burn, not a failed reset.
    if (engine->LeftDfuMode() || engine->lastUsbResult == LIBUSB_ERROR_NO_DEVICE ||
        engine->lastUsbResult == LIBUSB_ERROR_NOT_FOUND) {
        return;
    }
    SendBytes(DfuResetFrame(g_frameMagic));
}

}  // namespace BurnCtrlDfuClass
