#include "app/cmdctrl.h"

#include "app/cmdoffers.h"
#include "app/settingsfiles.h"
#include "controllers/dfu/dfujoblist.h"
#include "controllers/mcu/burnctrlmcu.h"
#include "controllers/seriallib/z9images.h"
#include "controllers/sle/burnctrlsle.h"
#include "controllers/wifi/wifidevicetext.h"
#include "engine/burnctrl.h"
#include "engine/burnctrlfactory.h"
#include "engine/burnctrlworker.h"
#include "engine/mcurecords.h"
#include "engine/messageids.h"
#include "engine/readbacktarget.h"
#include "foundation/chiptype.h"
#include "foundation/common_constants.h"
#include "foundation/configure_dir.h"
#include "foundation/crc.h"
#include "foundation/fwpkg_format.h"
#include "foundation/fwpkg_reader.h"
#include "foundation/fwpkg_sources.h"
#include "foundation/globalhelpers.h"
#include "foundation/mythread.h"
#include "platform/appdir.h"
#include "platform/processexit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kDefaultBurnInterval = 10;
constexpr int kRequiredForceReadValue = 10;
constexpr int kTcpBaudRate = 115200;
constexpr int kTcpPortType = 1;
constexpr int kMaintenanceEraseMode = 3;
constexpr int kNormalMaxEraseMode = 2;
constexpr int kParamErrorKind = 0;
constexpr int kFileErrorKind = 1;
constexpr int kAutoDfuMode = 1;
constexpr int kHidDfuMode = 2;
constexpr int kMcuChipType = 28;
const QString kMaintenanceKey = QStringLiteral("maintenance/MAINTENANCE_ENABLE");

QString LowerHex(int value)
{
    return QString::number(static_cast<uint>(value), 16);
}

}  // namespace

CmdCtrl* CmdCtrl::GetInstance()
{
    static CmdCtrl instance;
    return &instance;
}

void CmdCtrl::RegisterInstanceProvider()
{
    CmdCtrlBase::SetInstanceProvider([]() -> CmdCtrlBase* { return CmdCtrl::GetInstance(); });
}

CmdCtrl::CmdCtrl() : CmdCtrlBase(nullptr)
{
    platform::RegisterWinMetaTypes();
    RegisterInstanceProvider();
}

CmdCtrl::~CmdCtrl()
{
    DeleteCtrl();
}

void CmdCtrl::DeleteCtrl()
{
    // The controllers may still read the decrypted image; they go first.
    if (sleCtrl) {
        sleCtrl->Shutdown();
    }
    if (sleThread) {
        sleThread->quit();
        sleThread->wait();
    }
    sleCtrl.reset();
    sleThread.reset();
    ctrl.reset();
}

// ---- Options with effects of their own ---------------------------------------------------------------

void CmdCtrl::SetJLinkPath(const QString& folder)
{
    options.jlinkPath = folder;
    const QString chipName = ChipIdToName(g_currentChipTypeId);
    if (chipName.isEmpty()) {
        return;  // no settings folder is known for this chip type
    }
    const QString chipDir = platform::JoinPath(GetConfigureDir(), QStringLiteral("config_") + chipName);
    QSettings settings(platform::JoinPath(chipDir, QStringLiteral("config.ini")), QSettings::IniFormat);
    settings.setValue(JLINK_PATH, folder);
    settings.sync();
}

bool CmdCtrl::IsJLinkChip(int chipType)
{
    return chipType == 8 || chipType == 15 || chipType == 33;
}

bool CmdCtrl::IsZ9Chip(int chipType)
{
    return IsZ9ChipType(chipType);
}

bool CmdCtrl::IsLoaderFamilyChip(int chipType)
{
    switch (chipType) {
    case 3: case 7: case 12: case 13: case 16: case 17: case 18: case 19: case 29: case 30: case 31:
    case 32: case 38: case 39: case 40: case 41: case 42: case 100:
        return true;
    default:
        return false;
    }
}

bool CmdCtrl::IsDirectStartChip(int chipType)
{
    switch (chipType) {
    case 6: case 8: case 9: case 10: case 11: case 14: case 15: case 28: case 33: case 35: case 37:
        return true;
    default:
        return false;
    }
}

bool CmdCtrl::IsSendablePackageSize(int size)
{
    return size == 1024 || size == 2048 || size == 4096 || size == 8192;
}

int CmdCtrl::GetBurnResult() const
{
    return ctrl ? ctrl->GetResult() : kNoControllerResult;
}

int CmdCtrl::GetMaintenanceLevel() const
{
    const QSettings settings(GetChipSettingPath(), QSettings::IniFormat);
    if (settings.contains(kMaintenanceKey) && settings.value(kMaintenanceKey).toInt() == 1) {
        return kMaintenanceEraseMode;
    }
    return kNormalMaxEraseMode;
}

void CmdCtrl::RemoveTempDir() const
{
    // The controller removes the folder of this run's copies inside. Other runs of the program may be
    // burning with copies of their own in there: only the folder left empty goes.
    QDir().rmdir(platform::JoinPath(platform::ApplicationDir(), QStringLiteral("tempFile_%1").arg(options.comNum)));
}

void CmdCtrl::ReportInvalidArguments()
{
    SlotPassParamError(kParamErrorKind);
}

void CmdCtrl::ReportUnusableChipTable(const QString& problem)
{
    // Without the table every chip name reads as the default chip type: a run would drive the wrong
    // family, and settling the chip type would store that fallback over the user's setting.
    Print(problem + NEW_LINE +
          QStringLiteral("No chip type can be chosen without it; the stored chip type is left as it is.") + NEW_LINE);
    SlotPassParamError(kFileErrorKind);
}

// ---- Output ------------------------------------------------------------------------------------------

void CmdCtrl::Print(const QString& text) const
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

void CmdCtrl::PrintBlock(const QString& text) const
{
    Print(SEPARATOR_LINE + NEW_LINE + text + NEW_LINE + SEPARATOR_LINE + NEW_LINE);
}

void CmdCtrl::SlotOpenComFail()
{
    RemoveTempDir();
    Print(texts.failedToOpenCom.arg(options.comNum) + NEW_LINE);
}

// A controller may still fail after it reported the images burnt (a refused reset, say): the success
// block waits for the end of the run, so that a run prints one outcome, the one its status says.
void CmdCtrl::SlotBurnFileFinish()
{
    RemoveTempDir();
    successPending = true;
}

// The failure block waits for the end of the run too: the reasons a controller prints as it ends come
// before it, and the block is the run's last word.
void CmdCtrl::SlotBurnFileFailed()
{
    RemoveTempDir();
    successPending = false;
}

void CmdCtrl::PrintFailureBlock()
{
    if (!failureBlockPrinted) {
        failureBlockPrinted = true;
        PrintBlock(QStringLiteral("Images burn failed"));
    }
}

void CmdCtrl::FinishRun(int result)
{
    if (!jobStarted) {
        return;  // a refused run has printed its block
    }
    // An SLE upgrade's success is its own last line, "Upgrade successfully!"; its failures end with the
    // failure block like every other run's.
    if (result == 0 && successPending) {
        PrintBlock(texts.allImagesBurnt);
    } else if (result != 0) {
        PrintFailureBlock();
    }
    successPending = false;
}

void CmdCtrl::SlotInsertPlainText(const QString& text)
{
    Print(text + NEW_LINE);
}

void CmdCtrl::SlotPassParamError(int kind)
{
    RemoveTempDir();
    QString block = SEPARATOR_LINE + NEW_LINE;
    if (kind == kParamErrorKind) {
        block += texts.parameterError + NEW_LINE;
    } else if (kind == kFileErrorKind) {
        block += texts.failedToOpenFileCheckPath + NEW_LINE;
    }
    block += SEPARATOR_LINE + NEW_LINE;
    Print(block);
    RequestEnd(kRejectedExitCode);
}

void CmdCtrl::RequestEnd(int code)
{
    if (ctrl && ctrl->GetWorker() != nullptr) {
        emit SignalSendMsg(MSG_EXIT_APP, static_cast<WPARAM>(static_cast<LPARAM>(code)), kExitAppTag);
    } else {
        platform::RequestExit(code);
    }
}

void CmdCtrl::ReportUnsupportedChipType(int chipType)
{
    PrintBlock(UnsupportedChipTypeText(chipType));
    RequestEnd(kRejectedExitCode);
}

// ---- The run -----------------------------------------------------------------------------------------

int CmdCtrl::RunCommandLine()
{
    SyncChipType();
    // Stored even when a later step rejects the run.
    SaveCurrentChipType();
    LoadCurrentChipType();
    if (const QStringList unreadable = UnreadableSettingsFiles(); !unreadable.isEmpty()) {
        Print(UnreadableSettingsText(unreadable));
        SlotPassParamError(kFileErrorKind);
        return kRunRejected;
    }
    const bool haveCtrl = CreateCtrl();

    if (options.listHidDevices) {
        ListHidDevices();
        return kHidDevicesListed;
    }
    CmdRun run{options.chipType, false};
    if (options.showVersion) {
        run.chipSettingsFile = GetChipSettingPath();
        run.missingVersionSettings =
            WifiDeviceText::MissingVersionSettings(QSettings(run.chipSettingsFile, QSettings::IniFormat));
    }
    if (RefuseOptionsNotOffered(run)) {
        return kRunRejected;
    }
    if (options.eraseMode > GetMaintenanceLevel() || options.eraseMode < 0 ||
        options.forceReadValue != kRequiredForceReadValue || !IsSendablePackageSize(options.packageSize)) {
        SlotPassParamError(kParamErrorKind);
        return kRunRejected;
    }
    if (const QString problem = ExportArgumentProblem(); !problem.isEmpty()) {
        Print(problem + NEW_LINE);
        SlotPassParamError(kParamErrorKind);
        return kRunRejected;
    }
    if (const QString missing = MissingBurnFileText(); !missing.isEmpty()) {
        Print(missing + NEW_LINE);
        SlotPassParamError(kFileErrorKind);
        return kRunRejected;
    }
    if (const QString problem = BurnFileProblem(); !problem.isEmpty()) {
        Print(problem + NEW_LINE);
        SlotPassParamError(kFileErrorKind);
        return kRunRejected;
    }
    // Never another family's controller in its place: it would drive the wrong protocol.
    if (!haveCtrl) {
        ReportUnsupportedChipType(options.chipType);
        return kRunRejected;
    }
    // The MCU's run is set up first: its check needs the rows it really burns (InitBurnCmd makes them of
    // the file's rows) and the model's erase unit, link and chip, which decide what its board erases.
    const bool mcuRun = options.chipType == kMcuChipType;
    if (mcuRun) {
        PrepareZ9Burn();
        ctrl->SetPassiveConnect(false);
        ConfigureCtrl();
    }
    // Every family that burns the images of the file gets them checked here, before its job exists.
    if (JobReadsImageList() && !CheckPackageImages()) {
        return kRunRejected;
    }
    if (const QString refusal = BootOptionRefusal(options, ImagesHoldLoader()); !refusal.isEmpty()) {
        Print(refusal + NEW_LINE);
        SlotPassParamError(kParamErrorKind);
        return kRunRejected;
    }

    const int chipType = options.chipType;
    if (IsComDfuChipType(chipType)) {
        PrepareLoaderBurn();
        PrepareDfuBurn();
    } else if (IsLoaderFamilyChip(chipType)) {
        PrepareLoaderBurn();
    } else if (mcuRun) {
        return 0;  // set up before its check
    } else if (IsZ9ChipType(chipType)) {
        PrepareZ9Burn();
    } else if (IsDfuChipType(chipType)) {
        PrepareDfuBurn();
    } else if (IsUlvoChipType(chipType)) {
        PrepareUlvoBurn();
    } else if (IsJLinkChip(chipType)) {
        if (options.jlinkPathGiven) {
            // Written at start-up for the chip configured then; the run reads the chip it settled on.
            SetJLinkPath(options.jlinkPath);
        }
        LoadPackage();
        BinFileMap selected;
        SelectPackageImages(packageImages, selected);
        // The controller refuses the rows of a decrypted package: the commander would need it on disk.
        ctrl->SetUseMemoryImage(encryptedPackage);
        ctrl->BuildBurnCmdList(selected);
    } else if (!options.exportFlash && !options.onlyEraseAll && !options.readEfuse) {
        // No route of the command line builds burn jobs for these chip types: the controller would
        // connect, burn nothing and end with the success block.
        PrintBlock(CmdFamilyOf(chipType) == CmdFamily::Sle
                       ? QStringLiteral("Chip type %1 is upgraded over the air from the command line only when it is "
                                        "the chip type configured at start and -address: names the board; it is "
                                        "configured now.")
                             .arg(chipType)
                       : QStringLiteral("Chip type %1 cannot be burned from the command line: it gets no image list "
                                        "here. Burn it from its window.")
                             .arg(chipType));
        RequestEnd(kRejectedExitCode);
        return kRunRejected;
    } else {
        // A read-back, an erase or an eFuse read without images: the extra jobs still come with it.
        HandOverLoaderJobSettings();
        ctrl->SetFilePath(0, options.binPath);
    }
    ctrl->SetPassiveConnect(false);
    ConfigureCtrl();
    return 0;
}

bool CmdCtrl::JobUsesBurnFile() const
{
    // Erasing all and the read-back of the direct-start families leave the firmware file unread.
    return !options.onlyEraseAll && !(options.exportFlash && IsDirectStartChip(options.chipType));
}

bool CmdCtrl::JobReadsImageList() const
{
    const int chipType = options.chipType;
    return JobUsesBurnFile() && (IsComDfuChipType(chipType) || IsLoaderFamilyChip(chipType) ||
                                 IsZ9ChipType(chipType) || IsDfuChipType(chipType) || IsUlvoChipType(chipType) ||
                                 IsJLinkChip(chipType) || chipType == kMcuChipType);
}

QString CmdCtrl::ExportArgumentProblem() const
{
    if (!options.exportFlash) {
        return QString();
    }
    if (options.exportTarget.isEmpty()) {
        return QStringLiteral("-export needs -target: to name the file the flash is read into.");
    }
    const QFileInfo target(options.exportTarget);
    const QFileInfo firmware(options.binPath);
    const bool sameFile = target.absoluteFilePath() == firmware.absoluteFilePath() ||
                          (target.exists() && firmware.exists() &&
                           target.canonicalFilePath() == firmware.canonicalFilePath());
    if (sameFile) {
        return QStringLiteral("-target: %1 is the firmware file; the read-back would overwrite it.")
            .arg(options.exportTarget);
    }
    if (target.isDir()) {
        return QStringLiteral("-target: %1 is a folder.").arg(options.exportTarget);
    }
    if (!target.absoluteDir().exists()) {
        return QStringLiteral("-target: the folder of %1 does not exist.").arg(options.exportTarget);
    }
    // Before any board is touched (the Wi-Fi family burns before it reads back).
    if (const QString refusal = ReadBackTarget::Refusal(options.exportTarget); !refusal.isEmpty()) {
        return QStringLiteral("-target: ") + refusal;
    }
    return QString();
}

QString CmdCtrl::MissingBurnFileText() const
{
    // The block that follows only says "Failed to open file": the user needs to know which one and why.
    if (options.binPath.isEmpty()) {
        return QStringLiteral("No firmware file was given (-bin:<file>).");
    }
    const QFileInfo info(options.binPath);
    if (info.isFile()) {
        return QString();
    }
    return info.exists() ? QStringLiteral("%1 is not a file.").arg(options.binPath)
                         : QStringLiteral("%1 does not exist.").arg(options.binPath);
}

QString CmdCtrl::BurnFileProblem() const
{
    if (!JobUsesBurnFile()) {
        return QString();
    }
    QFile file(options.binPath);
    if (!file.open(QIODevice::ReadOnly)) {
        return QStringLiteral("%1 cannot be read: %2").arg(options.binPath, file.errorString());
    }
    if (file.size() == 0) {
        return QStringLiteral("%1 is empty.").arg(options.binPath);
    }
    return QString();
}

bool CmdCtrl::CheckPackageImages()
{
    const QString refusal = LoadPackage();
    if (!refusal.isEmpty()) {
        Print(refusal + NEW_LINE);
        SlotPassParamError(kFileErrorKind);
        return false;
    }
    // A name that matches nothing is a typo: burning or checking nothing would pass.
    QStringList unmatched;
    const auto matchesAnImage = [this](const QString& name) {
        return std::any_of(packageImages.cbegin(), packageImages.cend(),
                           [&name](const BinFileInfo& image) { return ImageName(image) == name; });
    };
    for (const QString& name : qAsConst(options.onlyBurnNames)) {
        if (!matchesAnImage(name)) {
            unmatched.append(QStringLiteral("-onlyburn:%1 matches no image of the firmware package.").arg(name));
        }
    }
    // A loader runs from RAM: no flash holds it, so its hash can never be checked.
    const auto namesOnlyLoaders = [this](const QString& name) {
        return std::all_of(packageImages.cbegin(), packageImages.cend(), [&name](const BinFileInfo& image) {
            return ImageName(image) != name || image.fileType == 0;
        });
    };
    for (const QString& name : qAsConst(options.checkHashNames)) {
        if (!matchesAnImage(name)) {
            unmatched.append(QStringLiteral("-checkhash:%1 matches no image of the firmware package.").arg(name));
        } else if (namesOnlyLoaders(name)) {
            unmatched.append(QStringLiteral("-checkhash:%1 names a loader: it runs from RAM and is never in flash, so "
                                            "its hash cannot be checked.")
                                 .arg(name));
        }
    }
    if (!unmatched.isEmpty()) {
        Print(unmatched.join(NEW_LINE) + NEW_LINE);
        SlotPassParamError(kParamErrorKind);
        return false;
    }
    BinFileMap selected;
    SelectPackageImages(packageImages, selected);
    if (selected.isEmpty()) {
        Print(QStringLiteral("%1 holds no image to burn.").arg(options.binPath) + NEW_LINE);
        SlotPassParamError(kFileErrorKind);
        return false;
    }
    if (const QString problem = BurnListProblem(selected); !problem.isEmpty()) {
        Print(problem + NEW_LINE);
        SlotPassParamError(kFileErrorKind);
        return false;
    }
    return true;
}

QString CmdCtrl::BurnListProblem(const BinFileMap& selected) const
{
    if (!ctrl) {
        return BurnCtrlSleClass::BurnCtrlSle::BurnListProblem(selected);  // the SLE route
    }
    // A read-back, an eFuse read, a hash check or a version read is work of its own: such a run may
    // write nothing. A run that only burns must write something.
    const bool onlyBurns = !options.exportFlash && !options.readEfuse && !options.checkHash && !options.showVersion;
    if (const auto* mcu = qobject_cast<const EmbervoxSpace::BurnCtrlMcu*>(ctrl.get())) {
        // The rows the MCU burns, as its set-up made them of the selected ones; a set-up that failed is
        // reported as the run starts.
        return mcu->HeadlessError().isEmpty() ? mcu->BurnListProblem(mcu->BurnRows(), onlyBurns) : QString();
    }
    return ctrl->BurnListProblem(selected, onlyBurns);
}

void CmdCtrl::SyncChipType()
{
    const int configured = g_currentChipTypeId;
    if (options.chipTypeFixed) {
        g_currentChipTypeId = options.chipType;
    } else if (options.chipType == 3 && IsWifiChipType(configured)) {
        options.chipType = configured;
    } else if (options.chipType == 6 && IsZ9ChipType(configured)) {
        options.chipType = configured;
    } else {
        g_currentChipTypeId = options.chipType;
    }
}

bool CmdCtrl::CreateCtrl()
{
    BurnCtrlFactory factory;
    ctrl.reset(factory.CreateBurnCtrl(options.chipType));
    if (!ctrl) {
        return false;
    }
    const bool twoStages = IsComDfuChipType(options.chipType);
    if (twoStages) {
        BurnCtrl** stages = ctrl->GetStageCtrls();
        for (int i = 0; i < 2; ++i) {
            if (stages[i] != nullptr) {
                ConnectCtrlSignals(stages[i]);
            }
        }
        // The stages report the run, but the burn record is the controller's over them: that it could
        // not be written is printed too.
        connect(ctrl.get(), &BurnCtrl::SignalBurnRecordFailed, this, &CmdCtrl::SlotInsertPlainText);
    } else {
        ConnectCtrlSignals(ctrl.get());
    }
    ctrl->SetCmdLineMode(1);
    ctrl->StartWorkerThread(!twoStages);
    if (CmdCtrlBase::Instance() != this && ctrl->GetWorker() != nullptr) {
        // The controller connects the program's driver; a driver made on the side connects itself.
        connect(this, &CmdCtrlBase::SignalSendMsg, ctrl->GetWorker(),
                &BurnCtrlWorkerClass::BurnCtrlWorker::SlotSendMsg);
    }
    ctrl->SetBootMode(options.bootMode);
    ctrl->SetCurrentFile(options.binPath);
    ctrl->SetLogBurnFile(options.binPath);
    ctrl->SetAutoBurn(true);
    ctrl->SetReopenCom(false);
    ctrl->SetEraseMode(options.eraseMode);
    ctrl->SetOnlyEraseAll(options.onlyEraseAll);
    if (options.burnInterval == 0) {
        options.burnInterval = kDefaultBurnInterval;
    }
    ctrl->SetConnectInterval(options.burnInterval);
    ctrl->SetConnectTimeout(options.timeout);
    ctrl->SetClearLog(options.clearLog != 0);
    return true;
}

void CmdCtrl::ConnectCtrlSignals(BurnCtrl* burnCtrl)
{
    connect(burnCtrl, &BurnCtrl::SignalOpenComFail, this, &CmdCtrl::SlotOpenComFail);
    connect(burnCtrl, &BurnCtrl::SignalBurnFileFinish, this, &CmdCtrl::SlotBurnFileFinish);
    // The families that read back or erase as a job of their own report its success apart; the run
    // closes with the success block all the same.
    connect(burnCtrl, &BurnCtrl::SignalExportSuccess, this, &CmdCtrl::SlotBurnFileFinish);
    connect(burnCtrl, &BurnCtrl::SignalEraseSuccess, this, &CmdCtrl::SlotBurnFileFinish);
    connect(burnCtrl, &BurnCtrl::SignalBurnFileFailed, this, &CmdCtrl::SlotBurnFileFailed);
    connect(burnCtrl, &BurnCtrl::SignalInsertPlainText, this, &CmdCtrl::SlotInsertPlainText);
}

void CmdCtrl::WriteSerialSettingsFrame()
{
    // The working copy of the settings frame: the controller sends it and switches to its settings.
    uint8_t* frame = g_baudSwitchFrames[1];
    fwpkg::WriteLe32(frame + 8, static_cast<uint32_t>(options.baudRate));
    frame[12] = static_cast<uint8_t>(options.dataBits);
    frame[13] = options.stopBits == 2 ? 2 : 1;
    frame[14] = options.parity == 0 ? 0 : (options.parity == 3 ? 1 : 2);
    frame[15] = static_cast<uint8_t>(options.flowControl);
    fwpkg::WriteLe16(frame + 16, Crc16Xmodem(frame, kBaudSwitchFrameSize - 2));
}

void CmdCtrl::ConfigureCtrl()
{
    if (!options.ipAddr.isEmpty()) {
        ctrl->SetPortType(kTcpPortType);
        ctrl->SetIpPort(options.ipAddr, options.ipPort);
        options.baudRate = kTcpBaudRate;
    }
    if (IsLoaderFamilyChip(options.chipType)) {
        WriteSerialSettingsFrame();
    } else {
        ctrl->SetComParams(options.baudRate, options.dataBits, options.stopBits, options.parity,
                           options.flowControl);
    }
    ctrl->SetForceReadFlag(options.forceRead != 0);
    ctrl->SetForceReadTime(options.forceReadValue);
    ctrl->SetComNum(options.comNum);
    if (!IsDfuChipType(options.chipType)) {
        ctrl->SetResetAfterBurn(options.resetAfterBurn);
    }
    ctrl->SetIsExport(options.exportFlash);
    ctrl->SetShowVersion(options.showVersion);
    ctrl->SetExportTarget(options.exportTarget);
    ctrl->SetExportAddr(options.exportAddr);
    ctrl->SetExportSize(options.exportSize);
    ctrl->SetResetBeforeBurn(options.beforeReset);
    ctrl->InitBurnCmd();
}

QString CmdCtrl::LoadPackage()
{
    if (packageLoaded) {
        return packageRefusal;  // a two-stage run prepares both stages from one read
    }
    packageLoaded = true;
    bool encrypted = false;
    MemoryImage memory;
    packageRefusal = LoadBurnFileWithReason(options.binPath, packageImages, packageName, encrypted, memory);
    encryptedPackage = encrypted;
    decryptedImage.reset(memory.data);
    decryptedImageSize = static_cast<int>(memory.length);
    return packageRefusal;
}

QString CmdCtrl::ImageName(const BinFileInfo& image)
{
    return FwpkgEntryName(image).toLower();
}

bool CmdCtrl::BoardNeedsLoaderPart(const BinFileInfo& image) const
{
    const int chipType = options.chipType;
    if (IsZ9ChipType(chipType)) {
        const z9::ImageRole role = z9::RoleOf(image.fileType);
        return role == z9::ImageRole::Loader || role == z9::ImageRole::PreLoader || role == z9::ImageRole::Companion;
    }
    return DfuChipTakesLoader(chipType) && image.fileType == 0;
}

bool CmdCtrl::KeptOutByOnlyBurn(const BinFileInfo& image) const
{
    // The names choose among the images; a loader the board cannot do without always goes first.
    return !options.onlyBurnNames.isEmpty() && !BoardNeedsLoaderPart(image) &&
           !options.onlyBurnNames.contains(ImageName(image));
}

void CmdCtrl::SelectPackageImages(const QVector<BinFileInfo>& images, BinFileMap& selected) const
{
    const int first = selected.size();
    int counter = 0;
    for (const BinFileInfo& image : images) {
        if (KeptOutByOnlyBurn(image)) {
            continue;
        }
        selected.insert(first + counter, image);
        ++counter;
    }
}

bool CmdCtrl::ImagesHoldLoader()
{
    if (!IsLoaderFamilyChip(options.chipType)) {
        return false;  // no image list: the Wi-Fi chip types 4 and 5 read back or erase in flash boot
    }
    LoadPackage();
    BinFileMap selected;
    SelectPackageImages(packageImages, selected);
    return std::any_of(selected.cbegin(), selected.cend(), [](const BinFileInfo& image) { return image.fileType == 0; });
}

bool CmdCtrl::RefuseOptionsNotOffered(const CmdRun& run)
{
    const QStringList refusals = RefusedOptions(options, run);
    if (refusals.isEmpty()) {
        return false;
    }
    Print(refusals.join(NEW_LINE) + NEW_LINE);
    SlotPassParamError(kParamErrorKind);
    return true;
}

void CmdCtrl::PrepareLoaderBurn()
{
    LoadPackage();
    BinFileMap selected;
    SelectPackageImages(packageImages, selected);
    HandOverLoaderJobSettings();
    ctrl->SetBinFileList(packageImages);
    ctrl->BuildBurnCmdList(selected);
    ctrl->SetVersion(packageName);
}

void CmdCtrl::HandOverLoaderJobSettings()
{
    ctrl->SetReadEfuse(options.readEfuse);
    ctrl->SetEfuseStartBit(options.efuseStartBit);
    ctrl->SetEfuseBitWidth(options.efuseBitWidth);
    ctrl->SetPackageSize(options.packageSize);
    ctrl->SetSwitchBaudRateAfterLoader(options.switchAfterLoader);
    ctrl->SetUseMemoryImage(encryptedPackage);
    ctrl->SetMemoryImageData(decryptedImage.get());
    ctrl->SetMemoryImageSize(decryptedImageSize);
    ctrl->SetCheckHash(options.checkHash);
    ctrl->SetCheckHashAll(options.checkHashAll);
    ctrl->SetCheckHashList(options.checkHashNames);
}

void CmdCtrl::PrepareZ9Burn()
{
    ctrl->SetConnectTimeout(options.timeout);
    if (options.exportFlash || options.onlyEraseAll) {
        return;  // these jobs need no image list
    }
    LoadPackage();
    BinFileMap selected;
    SelectPackageImages(packageImages, selected);
    ctrl->SetComNum(options.comNum);
    // The family hands files to the burn library: it refuses an encrypted package rather than write
    // its decrypted images to disk.
    ctrl->SetUseMemoryImage(encryptedPackage);
    ctrl->BuildBurnCmdList(selected);
}

void CmdCtrl::PrepareDfuBurn()
{
    LoadPackage();
    BinFileMap selected;
    SelectPackageImages(packageImages, selected);
    UsbDeviceInfo device;
    device.vid = options.vid;
    device.pid = options.pid;
    device.usage = options.usage;
    device.usagePage = options.usagePage;
    device.devicePathId = options.devicePathId;
    device.usbLocation = options.usbLocation;
    ctrl->SetDfuMode(options.autoDfu ? kAutoDfuMode : (options.hidDfu ? kHidDfuMode : 0));
    if (!options.resetOption && IsDfuChipType(options.chipType)) {
        ctrl->SetResetAfterBurn(true);
    } else {
        ctrl->SetResetAfterBurn(options.resetAfterBurn);
    }
    ctrl->SetUsbDeviceInfo(device);
    // The controller sends the bytes itself: an encrypted package is read from its decrypted image.
    ctrl->SetUseMemoryImage(encryptedPackage);
    ctrl->SetMemoryImageData(decryptedImage.get());
    ctrl->SetMemoryImageSize(decryptedImageSize);
    ctrl->BuildBurnCmdList(selected);
}

QString CmdCtrl::FormatHidDeviceLine(const UsbDeviceInfo& device)
{
    return QStringLiteral("Name:") + device.productName + QStringLiteral(",PID:0x") + LowerHex(device.pid) +
           QStringLiteral(",VID:0x") + LowerHex(device.vid) + QStringLiteral(",Usage:0x") + LowerHex(device.usage) +
           QStringLiteral(",UsagePage:0x") + LowerHex(device.usagePage) + NEW_LINE;
}

void CmdCtrl::ListHidDevices()
{
    HidDeviceMap devices;
    EnumerateHidDevices(devices);  // an error lists nothing; the run ends the same way
    for (const UsbDeviceInfo& device : qAsConst(devices)) {
        Print(FormatHidDeviceLine(device));
    }
    RequestEnd(kRejectedExitCode);
}

int CmdCtrl::StartBurn()
{
    if (!ctrl) {
        return 0;
    }
    if (IsDirectStartChip(options.chipType)) {
        jobStarted = true;
        if (options.exportFlash) {
            auto request = std::make_unique<McuRangeRequest>();
            request->address = StrToUInt(options.exportAddr);
            request->length = StrToUInt(options.exportSize);
            request->text = options.exportTarget;
            // The controller that receives the request owns it.
            emit SignalSendMsg(MSG_EXPORT, reinterpret_cast<WPARAM>(request.release()), kRangeRequestTag);
        } else if (options.onlyEraseAll) {
            emit SignalSendMsg(MSG_ERASE_ALL, 0, 0);
        } else {
            emit SignalSendMsg(MSG_START_CONNECT, 0, 0);
        }
        return 0;
    }
    jobStarted = true;  // a port that does not open ends the run with the failure block too
    if (ctrl->OpenComPort()) {
        emit SignalSendMsg(MSG_START_CONNECT, 0, 0);
        return 0;
    }
    RequestEnd(kPortFailedExitCode);
    return kPortFailedExitCode;
}

// ---- The SLE route -----------------------------------------------------------------------------------

bool CmdCtrl::ParseSleAddress(const QString& text, uint8_t address[kSleAddressBytes])
{
    // One or two hex digits per part only: a longer part would quietly address another board.
    static const QRegularExpression hexByte(QStringLiteral("^[0-9A-Fa-f]{1,2}$"));
    const QStringList parts = text.split(QLatin1Char(':'), Qt::KeepEmptyParts);
    if (parts.size() != kSleAddressBytes) {
        return false;
    }
    for (int i = 0; i < kSleAddressBytes; ++i) {
        if (!hexByte.match(parts.at(i)).hasMatch()) {
            return false;
        }
        address[i] = static_cast<uint8_t>(parts.at(i).toUInt(nullptr, 16));
    }
    return true;
}

int CmdCtrl::RunSleCommandLine()
{
    if (options.listHidDevices) {
        ListHidDevices();
        return kHidDevicesListed;
    }
    // The SLE route never settles the chip type: it upgrades the chip type configured at start.
    if (RefuseOptionsNotOffered(CmdRun{g_currentChipTypeId, true})) {
        return kRunRejected;
    }
    uint8_t address[kSleAddressBytes] = {};
    if (!ParseSleAddress(options.sleAddress, address)) {
        SlotPassParamError(kParamErrorKind);
        return kRunRejected;
    }
    if (const QString missing = MissingBurnFileText(); !missing.isEmpty()) {
        Print(missing + NEW_LINE);
        SlotPassParamError(kFileErrorKind);
        return kRunRejected;
    }
    // The refusals of every burn: nothing reaches the dongle from a file they reject.
    if (const QString problem = BurnFileProblem(); !problem.isEmpty()) {
        Print(problem + NEW_LINE);
        SlotPassParamError(kFileErrorKind);
        return kRunRejected;
    }
    if (!CheckPackageImages()) {
        return kRunRejected;
    }
    // From here the run ends with the SLE controller's code: a failure gets its block after its reason.
    jobStarted = true;
    if (!sleCtrl) {
        sleCtrl = std::make_unique<BurnCtrlSleClass::BurnCtrlSle>();
        sleThread = std::make_unique<MyThreadClass::MyThread>();
        sleCtrl->SetIsCmdMode(1);
        sleCtrl->moveToThread(sleThread.get());
        connect(this, &CmdCtrl::SignalSendMsgSle, sleCtrl.get(), &BurnCtrlSleClass::BurnCtrlSle::SlotSendMsg);
        connect(sleCtrl.get(), &BurnCtrlSleClass::BurnCtrlSle::SignalInsertPlainText, this, &CmdCtrl::PrintSleText);
        connect(sleCtrl.get(), &BurnCtrlSleClass::BurnCtrlSle::SignalSetProgress, this, &CmdCtrl::PrintSleProgress);
        sleThread->start();
    }

    SleDeviceInfo target;
    std::copy(address, address + kSleAddressBytes, target.address);
    target.addressType = static_cast<uint8_t>(options.sleAddressType.toUShort() & 0xFF);
    sleCtrl->SetTargetDevice(target);

    LoadPackage();
    BinFileMap selected;
    SelectPackageImages(packageImages, selected);
    // An encrypted package's rows point into its decrypted form, which only the driver holds.
    if (encryptedPackage) {
        sleCtrl->SetMemoryImage(decryptedImage.get(), decryptedImageSize);
    }
    sleCtrl->SetBinFileList(selected);
    sleCtrl->SetLogBurnFile(options.binPath);
    if (selected.isEmpty()) {
        Print(QStringLiteral("The firmware file holds no image to upgrade.\n"));
        RequestEnd(kRejectedExitCode);
        return kRunRejected;
    }

    const QString path = FindHidDevicePath(options.vid, options.pid, options.usage, options.usagePage);
    if (path.isEmpty()) {
        Print(QStringLiteral("No SLE dongle found (VID 0x%1, PID 0x%2, usage 0x%3, usage page 0x%4).\n")
                  .arg(LowerHex(options.vid), LowerHex(options.pid), LowerHex(options.usage),
                       LowerHex(options.usagePage)));
        RequestEnd(BurnCtrlSleClass::BurnCtrlSle::kExitOpenFailed);
        return 0;
    }
    sleCtrl->SetDevicePath(path);
    emit SignalSendMsgSle(BurnCtrlSleClass::BurnCtrlSle::OpenDevice, 0, 0);
    return 0;
}

QString CmdCtrl::FindHidDevicePath(int vid, int pid, int usage, int usagePage)
{
    HidDeviceMap devices;
    QString error;
    EnumerateHidDevices(error, devices);
    if (!error.isEmpty()) {
        SlotInsertPlainText(error);
    }
    for (auto it = devices.cbegin(); it != devices.cend(); ++it) {
        const UsbDeviceInfo& d = it.value();
        if (d.vid == vid && d.pid == pid && d.usage == usage && d.usagePage == usagePage) {
            return it.key();
        }
    }
    return QString();
}

void CmdCtrl::PrintSleProgress(double value)
{
    Print(QString::number(value, 'g', 6) + NEW_LINE);
}

void CmdCtrl::PrintSleText(const QString& text)
{
    Print(text);
}
