// Options that need more than a plain store, the image-list accessors and the address-gap routine.
#include "engine/burnctrl.h"

#include <QFileInfo>

// Keeps the settings of a run and answers questions about its images. Most setters only store; the
// serial and TCP values reach the port later, when it is opened or the line settings are applied.
// The current image is found through currentImageIndex in the path and type maps, while
// NextFilePath walks the paths with an index of its own. The rest computes uncovered address
// ranges and decides which image sources a burn uses.
void BurnCtrl::SetBurnDlg(QObject* window)
{
    ownerWindow = window;
}

// Stores without checking and returns 1 whatever the values; an open port keeps its settings until
// ApplyComSettings runs.
int BurnCtrl::SetComParams(int baud, int dataBitsValue, int stopBitsValue, int parityValue, int flowControlValue)
{
    baudRate = baud;
    dataBits = dataBitsValue;
    stopBits = stopBitsValue;
    parity = parityValue;
    flowControl = flowControlValue;
    return 1;
}

void BurnCtrl::GetComParams(int& baud, int& dataBitsValue, int& stopBitsValue, int& parityValue,
                            int& flowControlValue) const
{
    baud = baudRate;
    dataBitsValue = dataBits;
    stopBitsValue = stopBits;
    parityValue = parity;
    flowControlValue = flowControl;
}

void BurnCtrl::SetIpPort(const QString& ip, int port)
{
    ipAddress = ip;
    tcpPort = port;
}

void BurnCtrl::SetPortType(int type)
{
    // The manager and portType must agree, since HandlePortLost compares portType with the type of
    // the lost port.
    portManager.SetPortType(type);
    portType = type;
}

void BurnCtrl::SetCancelFlag(int flag)
{
    cancelFlag = flag;
}

void BurnCtrl::SetBootMode(int mode)
{
    bootMode = mode;
}

void BurnCtrl::SetBinFileList(const QVector<BinFileInfo>& files)
{
    binFileVector = files;
}

void BurnCtrl::SetVersion(const QString& version)
{
    versionText = version;
}

void BurnCtrl::SetMultipleBurn(bool multiple)
{
    multipleBurn = multiple;
}

void BurnCtrl::SetBoardIpConfig(const IpConfigInfo& config)
{
    boardIp = config.ip;
    boardNetmask = config.netmask;
    boardGateway = config.gateway;
}

void BurnCtrl::SetEraseConfig(uint32_t mask, const QVector<EraseConfig>& configs)
{
    eraseMask = mask;
    eraseConfigs = configs;
}

void BurnCtrl::SetRoboticArmComParams(int baud, int dataBitsValue, int stopBitsValue, int parityValue,
                                      int flowControlValue)
{
    roboticArmBaud = baud;
    roboticArmDataBits = dataBitsValue;
    roboticArmStopBits = stopBitsValue;
    roboticArmParity = parityValue;
    roboticArmFlowControl = flowControlValue;
}

void BurnCtrl::GetRoboticArmComParams(int& baud, int& dataBitsValue, int& stopBitsValue, int& parityValue,
                                      int& flowControlValue) const
{
    baud = roboticArmBaud;
    dataBitsValue = roboticArmDataBits;
    stopBitsValue = roboticArmStopBits;
    parityValue = roboticArmParity;
    flowControlValue = roboticArmFlowControl;
}

void BurnCtrl::SetYmodemPackageSize(int size)
{
    packageSize = size;
    configuredPackageSize = size;
}

QString BurnCtrl::GetCurrentFilePath() const
{
    // The bound is the size of fileTypeMap, the same job count GetCurrentFileType uses. An index
    // without a path yields an empty string.
    if (!filePathMap.isEmpty() && currentImageIndex < fileTypeMap.size()) {
        return filePathMap.value(currentImageIndex);
    }
    return QString();
}

// 10 means that no job is left. An absent entry reads as 0 and is not added.
int BurnCtrl::GetCurrentFileType() const
{
    // Keys are expected to run from 0 without holes, as the size serves as the bound: with three
    // entries, index 3 gives 10.
    if (!fileTypeMap.isEmpty() && currentImageIndex < fileTypeMap.size()) {
        return fileTypeMap.value(currentImageIndex, 0);
    }
    return 10;
}

QString BurnCtrl::NextFilePath()
{
    if (filePathMap.isEmpty()) {
        return QString();
    }
    // Restarts at the first path if the map has shrunk since the last call.
    if (filePathIndex < 0 || filePathIndex >= filePathMap.size()) {
        filePathIndex = 0;
    }
    const QString path = filePathMap.value(filePathIndex);
    ++filePathIndex;
    // Wraps round, so three paths come out as 0, 1, 2, 0 and the list never runs out.
    if (filePathIndex >= filePathMap.size()) {
        filePathIndex = 0;
    }
    return path;
}

void BurnCtrl::SetCurrentFile(const QString& path)
{
    currentFilePath = path;
    const QFileInfo info(path);
    currentFileName = info.fileName();
    // A directory, a missing file and an empty path all count as size 0, which CheckBeforeBurn
    // reports as an empty image.
    currentFileSize = (!path.isEmpty() && info.isFile()) ? info.size() : 0;
    currentFileSizeText = QString::number(currentFileSize);
}

// Ranges are half-open and covered must be sorted by start. The cursor marks the end of what is
// handled so far. For range 0 to 100 with 10-20, 15-30 and 50-60 covered, the gaps are 0-10, 30-50
// and 60-100; the overlap at 15 adds none.
QList<AddrRange> BurnCtrl::GetAddressGaps(const AddrRange& range, const QList<AddrRange>& covered)
{
    QList<AddrRange> gaps;
    uint32_t cursor = range.start;
    for (const AddrRange& r : covered) {
        // A block that ends behind the cursor is skipped; taking it would move the cursor back and
        // report covered addresses as gaps.
        if (r.end <= cursor) {
            continue;
        }
        // Stopping here relies on the sort order: later blocks start no earlier.
        if (r.start >= range.end) {
            break;
        }
        if (cursor < r.start) {
            gaps.append({cursor, r.start});
        }
        if (r.end >= range.end) {
            return gaps;
        }
        cursor = r.end;
    }
    // Adds the tail after the last block, or the whole range when nothing is covered. An empty
    // range adds nothing.
    if (cursor < range.end) {
        gaps.append({cursor, range.end});
    }
    return gaps;
}

void BurnCtrl::SetBurnSources(std::shared_ptr<const BurnSources> sources)
{
    // Must come before the move, which leaves the parameter null.
    burnSourcesHandedIn = sources != nullptr;
    burnSources = std::move(sources);
}

bool BurnCtrl::TakeBurnSources(QString& error)
{
    if (burnSourcesHandedIn) {
        return burnSources != nullptr;
    }
    // Drops the previous set first, so a failed Take or a memory image leaves no old sources
    // behind.
    burnSources.reset();
    if (UsesMemoryImage()) {
        return true;
    }
    auto taken = std::make_shared<BurnSources>();
    if (!taken->Take(binFileMap, error)) {
        return false;
    }
    // Stored only once Take has succeeded, and const from here on.
    burnSources = std::move(taken);
    return true;
}
