#include "controllers/ulvo/burnctrlulvo.h"

#include "controllers/ulvo/ulvorules.h"
#include "engine/library/burnlibrouter.h"
#include "engine/library/imagestaging.h"
#include "engine/library/libtext.h"
#include "foundation/common_constants.h"
#include "platform/appdir.h"

#include <QDebug>
#include <QMutexLocker>

namespace EmbervoxSpace {

BurnCtrlUlvo::BurnCtrlUlvo(int chipType, QObject* parent) : BurnCtrl(chipType, parent)
{
    started = false;
    BurnLibRouter::Instance().EnsureRegistered();
}

BurnCtrlUlvo::~BurnCtrlUlvo()
{
    // A call blocked in the library must return before the worker is joined; after that no late
    // callback may reach this controller.
    cancelFlag = 1;
    CancelBurn();
    Shutdown();
    DestroyDevice();
    BurnLibRouter::Instance().RemoveOwner(this);
    scratch.reset();
    portClaim.Release();
}

QString BurnCtrlUlvo::WorkFolder() const
{
    return scratch ? scratch->Path() : QString();
}

bool BurnCtrlUlvo::ClaimPort(QString& refusal)
{
    return portClaim.Claim(COM + QString::number(comNumber), &refusal);
}

// ---- Settings and small overrides ----------------------------------------------------------------------

void BurnCtrlUlvo::SetConnectType(const QString& type)
{
    if (type == QLatin1String("Serial")) {
        transport = kSerialTransport;
    } else if (type == QLatin1String("USB")) {
        transport = kUsbSerialTransport;
    }
}

void BurnCtrlUlvo::SetEmptyFlash(bool empty)
{
    emptyFlash = empty;
}

void BurnCtrlUlvo::BuildBurnCmdList(const QMap<int, BinFileInfo>& files)
{
    // Only kept here: a large package never blocks the window, and a run that is ending cannot remove
    // the copies of the next one.
    QMutexLocker lock(&listMutex);
    libBinFileMap = files;
}

QMap<int, BinFileInfo> BurnCtrlUlvo::LastList() const
{
    QMutexLocker lock(&listMutex);
    return libBinFileMap;
}

void BurnCtrlUlvo::CancelBurn()
{
    device.Cancel();
}

void BurnCtrlUlvo::PrintMessage(const QString& text)
{
    if (!multipleBurn) {
        emit SignalInsertPlainText(text);
    }
}

bool BurnCtrlUlvo::OpenComPort()
{
    return true;  // the library opens the console port itself
}

bool BurnCtrlUlvo::IsBusy()
{
    return busy || started;
}

// ---- Before the link opens ------------------------------------------------------------------------------

bool BurnCtrlUlvo::CheckSettings(QString& error) const
{
    // Every one of these texts ends up on the board's console, and saveenv would keep a damaged
    // environment in its flash: only plain addresses and names go.
    const struct {
        const char* what;
        QString value;
    } addresses[] = {
        {"TFTP server address", serverIp},
        {"board IP address", boardIp},
        {"board netmask", boardNetmask},
        {"board gateway", boardGateway},
    };
    for (const auto& address : addresses) {
        if (!ulvo::IsIpv4Address(address.value)) {
            error = QStringLiteral("error: The %1 \"%2\" is not an IPv4 address (four numbers 0-255 joined by dots).\n")
                        .arg(QLatin1String(address.what), address.value);
            return false;
        }
    }
    for (const EraseConfig& area : eraseConfigs) {
        if ((area.id & eraseMask) != 0 && !ulvo::IsPlainAreaName(area.name)) {
            error = QStringLiteral("error: The erase area name \"%1\" may hold only letters, digits, '_', '.' and '-'.\n")
                        .arg(area.name);
            return false;
        }
    }
    return true;
}

BurnListRule BurnCtrlUlvo::GetBurnListRule() const
{
    BurnListRule rule;
    rule.plan = PlanEachImage(ulvo::FlashWorkOf);
    rule.writtenTypes = QStringLiteral("other than the boot entries 40 to 44");
    return rule;
}

bool BurnCtrlUlvo::CheckBurnList(QString& error)
{
    // However the burn was started, an empty image or one image over another never reaches the board:
    // it fails as images that cannot be prepared do.
    const QMap<int, BinFileInfo> list = LastList();
    const QString problem = BurnListProblemAtStart(list);
    if (problem.isEmpty()) {
        return true;
    }
    SetBurnRecordReason(problem);
    QStringList names;
    for (const BinFileInfo& image : list) {
        names.append(image.fileName);
    }
    SetBurnRecordImages(names);  // the images the board was to get
    error = QStringLiteral("error: ") + problem + QStringLiteral("\n");
    return false;
}

bool BurnCtrlUlvo::PrepareImages(QString& error)
{
    const QMap<int, BinFileInfo> list = LastList();
    binFileMap.clear();
    bootFiles = BootFiles();
    partitions.clear();
    if (useMemoryImage && !list.isEmpty()) {
        // The library and the board fetch files; decrypted firmware is never written to disk for them.
        error = QStringLiteral("error: This package is encrypted. The network boot hands images over as files, and "
                               "decrypted firmware is never written to disk: burn the plain package instead.\n");
        return false;
    }
    for (const BinFileInfo& image : list) {
        uint32_t address = 0;
        if (!ulvo::IsBootEntry(image.fileType) && !ulvo::ParseBurnAddress(image.burnAddr, address)) {
            error = QStringLiteral("error: The burn address \"%1\" of %2 is not a hexadecimal number.\n")
                        .arg(image.burnAddr, image.fileName);
            return false;
        }
    }
    // A folder of this run's own: other runs may burn from this program folder at the same time.
    scratch = std::make_unique<RunScratch>(
        platform::JoinPath(platform::ApplicationDir(), QStringLiteral("tempFile_%1").arg(comNumber)), true);
    if (QString why; !scratch->Create(&why)) {
        error = QStringLiteral("error: ") + why + QLatin1Char('\n');
        return false;
    }
    const ImageStaging staging(scratch->Path());
    switch (staging.Stage(list, &cancelFlag, binFileMap, error)) {
    case ImageStaging::Outcome::Cancelled:
        error.clear();
        return false;
    case ImageStaging::Outcome::Failed: {
        // The record says why, and which images the board was to get.
        SetBurnRecordReason(error);
        QStringList names;
        for (const BinFileInfo& image : list) {
            names.append(image.fileName);
        }
        SetBurnRecordImages(names);
        error = QStringLiteral("error: ") + error + QStringLiteral("\n");
        return false;
    }
    case ImageStaging::Outcome::Done:
        break;
    }
    // Every path the library gets, encoded before the board is touched.
    const ulvo::BootEntries boot = ulvo::FindBootEntries(binFileMap);
    const struct {
        const BinFileInfo* entry;
        QByteArray* target;
    } bootRoles[] = {{boot.bootSpec, &bootFiles.bootSpec},
                     {boot.firstFile, &bootFiles.firstFile},
                     {boot.secondFile, &bootFiles.secondFile}};
    for (const auto& role : bootRoles) {
        if (role.entry != nullptr && !library::ToLibraryPath(role.entry->filePath, *role.target, error)) {
            error = QStringLiteral("error: ") + error + QStringLiteral("\n");
            return false;
        }
    }
    for (const BinFileInfo& image : qAsConst(binFileMap)) {
        if (ulvo::IsBootEntry(image.fileType)) {
            continue;
        }
        Partition partition;
        partition.name = image.fileName;
        partition.code = ulvo::PartitionCodeOf(image.fileType);
        ulvo::ParseBurnAddress(image.burnAddr, partition.address);
        if (!library::ToLibraryPath(image.filePath, partition.path, error)) {
            error = QStringLiteral("error: ") + error + QStringLiteral("\n");
            return false;
        }
        partitions.append(partition);
    }
    return true;
}

// ---- Device ---------------------------------------------------------------------------------------------

void BurnCtrlUlvo::AttachDevice(platform::BurnHandle handle)
{
    BurnLibRouter::Handlers handlers;
    handlers.log = [this](const char* info, const char* debug) { OnBurnLibLog(info, debug); };
    // The family reports no progress of its own.
    device.Attach(handle, std::move(handlers));
}

void BurnCtrlUlvo::DestroyDevice()
{
    device.Destroy();
}

platform::BurnHandle BurnCtrlUlvo::Device()
{
    return device.Get();
}

void BurnCtrlUlvo::RemoveWorkFolder()
{
    if (scratch) {
        scratch->Remove();
    }
}

// ---- Library callback (any thread) ----------------------------------------------------------------------

void BurnCtrlUlvo::OnBurnLibLog(const char* info, const char* debug)
{
    if (info[0] == '\0') {
        return;
    }
    qDebug().noquote() << QStringLiteral("SetTextEditReceivePrint") << QStringLiteral("Info: ") + QString::fromUtf8(info);
    qDebug().noquote() << QStringLiteral("SetTextEditReceivePrint") << QStringLiteral("Debug: ") + QString::fromUtf8(debug);
    PrintMessage(QString::fromUtf8(info));
}

}  // namespace EmbervoxSpace
