#include "controllers/mcu/mcuheadless.h"

#include "controllers/mcu/burnctrlmcu.h"
#include "controllers/mcu/mcuaddress.h"
#include "controllers/mcu/mcuchipdescription.h"
#include "foundation/chiptype.h"
#include "foundation/common_constants.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>

namespace mcu {

namespace {

QString Text(const char* source)
{
    return QCoreApplication::translate("BurnCtrlMcu", source);
}

QString Hex(qint64 value)
{
    return QStringLiteral("0x") + QString::number(value, 16);
}

}  // namespace

bool ReadHeadlessChoices(const QString& settingsFile, HeadlessChoices& c, QString& error)
{
    QSettings s(settingsFile, QSettings::IniFormat);
    const QString group = QStringLiteral("mcu_command_line/");
    c.model = s.value(group + QStringLiteral("MODEL")).toString().trimmed();
    c.transferMethod = s.value(group + QStringLiteral("TRANSFER_METHOD"), 0).toInt();
    c.verify = s.value(group + QStringLiteral("VERIFY"), 1).toInt() != 0;
    c.run = s.value(group + QStringLiteral("RUN"), 0).toInt() != 0;
    c.debuggerModel = s.value(group + QStringLiteral("DEBUGGER"), 0).toInt();
    c.frequency = s.value(group + QStringLiteral("FREQUENCY"), 1000).toInt();
    c.i2cRate = s.value(group + QStringLiteral("I2C_RATE"), 0).toInt();
    c.spiRate = s.value(group + QStringLiteral("SPI_RATE"), 0).toInt();
    c.canBaudRate = s.value(group + QStringLiteral("CAN_BAUD"), 0).toInt();
    s.beginGroup(QStringLiteral("mcu_delays"));
    for (const QString& key : s.childKeys()) {
        bool ok = false;
        const int ms = s.value(key).toInt(&ok);
        if (ok && ms >= 0) {
            c.delays.insert(QStringLiteral("mcu.") + key, ms);
        }
    }
    s.endGroup();
    if (c.model.isEmpty()) {
        error = Text("No MCU model is set for the command line (mcu_command_line/MODEL in %1).").arg(settingsFile);
        return false;
    }
    if (c.transferMethod < 0 || c.transferMethod > 6) {
        error = Text("The transfer method %1 in %2 is not one of 0 to 6.").arg(c.transferMethod).arg(settingsFile);
        return false;
    }
    return true;
}

QList<BinFileInfo> SplitAroundArea(const BinFileInfo& image, const AddrRange& area)
{
    uint32_t address = 0;
    uint32_t size = 0;
    uint32_t offset = 0;
    if (area.end <= area.start || !ParseNumberText(image.burnAddr, address) || !ParseNumberText(image.fileSize, size) ||
        (!image.fileIndex.trimmed().isEmpty() && !ParseNumberText(image.fileIndex, offset))) {
        return {image};
    }
    const qint64 a = address;
    const qint64 end = a + size;
    if (end <= area.start || a >= area.end) {
        return {image};
    }
    QList<BinFileInfo> parts;
    if (a < area.start) {
        BinFileInfo before = image;
        before.fileIndex = Hex(offset);
        before.fileSize = QString::number(area.start - a);
        before.burnSize = before.fileSize;
        parts.append(before);
    }
    if (end > area.end) {
        BinFileInfo after = image;
        after.burnAddr = Hex(area.end);
        after.fileIndex = Hex(static_cast<qint64>(offset) + area.end - a);
        after.fileSize = QString::number(end - area.end);
        after.burnSize = after.fileSize;
        parts.append(after);
    }
    return parts;
}

bool ConfigureHeadlessRun(EmbervoxSpace::BurnCtrlMcu& ctrl, int comNumber, int baudRate,
                          const QMap<int, BinFileInfo>& files, QString& error)
{
    HeadlessChoices c;
    if (!ReadHeadlessChoices(GetChipSettingPath(), c, error)) {
        return false;
    }
    McuModelDescription d;
    if (!McuChipDescription::Load(c.model, d, error)) {
        return false;
    }
    if (d.chipCode == 0 || d.chipCode == EmbervoxSpace::BurnCtrlMcu::kAutoRecognitionChip) {
        error = Text("The command line burns a named MCU model; \"%1\" is not one.").arg(c.model);
        return false;
    }
    McuConnectParam p;
    p.comName = comNumber > 0 ? COM + QString::number(comNumber) : QString();
    p.baudRate = baudRate;
    p.chipCode = d.chipCode;
    p.i2cRate = c.i2cRate;
    p.spiRate = c.spiRate;
    p.canBaudRate = c.canBaudRate;
    p.i2cParam = c.transferMethod == EmbervoxSpace::BurnCtrlMcu::kI2c ? 20 : 0;
    p.debuggerModel = c.debuggerModel;
    p.frequency = c.frequency;
    if (c.transferMethod == EmbervoxSpace::BurnCtrlMcu::kUart && p.comName.isEmpty()) {
        error = Text("The MCU transfer method is UART: give the port with -com:.");
        return false;
    }

    // The window's rules for the rows: a single plain image goes to the target address, and no image
    // writes into the first protect area.
    QMap<int, BinFileInfo> rows = files;
    if (rows.size() == 1 && rows.first().fileName.isEmpty()) {
        rows.first().burnAddr = Hex(d.targetAddress);
    }
    const QList<AddrRange> protect = McuChipDescription::ProtectAreas(d);
    QMap<int, BinFileInfo> burnRows;
    for (const BinFileInfo& row : qAsConst(rows)) {
        for (const BinFileInfo& part : protect.isEmpty() ? QList<BinFileInfo>{row} : SplitAroundArea(row, protect.first())) {
            burnRows.insert(burnRows.size(), part);
        }
    }
    QList<AddrRange> eraseRanges;
    const qint64 mainEnd = static_cast<qint64>(d.mainArea.startAddress) + static_cast<qint64>(d.mainArea.sizeKiB) * 1024;
    if (mainEnd <= 0xFFFFFFFFll) {
        eraseRanges = BurnCtrl::GetAddressGaps({d.mainArea.startAddress, static_cast<uint32_t>(mainEnd)}, protect);
    }

    TimeoutTable table = ctrl.GetTimeoutTable();
    for (auto it = c.delays.constBegin(); it != c.delays.constEnd(); ++it) {
        table.familyDelays.insert(it.key(), it.value());
    }
    ctrl.SetTimeoutTable(table);
    ctrl.SetMcuChipCode(d.chipCode);
    ctrl.SetMcuTransferSettings(p);
    ctrl.SetJtagTargetInfo(McuChipDescription::ControllerJtagInfo(d));
    ctrl.SetMcuConnectType(c.transferMethod);
    ctrl.SetChipIdAddrInfo(d.chipId);
    ctrl.SetMcuInfoStartAddress(d.infoStartAddress);
    ctrl.SetMainFlashInfo(d.mainArea);
    ctrl.SetCheckSumFilePath(files.isEmpty() ? QString() : files.first().filePath);
    ctrl.SetSramAddrInfo(d.sram);
    ctrl.SetIsCheck(c.verify);
    ctrl.SetIsRun(c.run);
    ctrl.SetLoaderInfo(d.loaderPath, static_cast<int>(d.loaderAddress));
    ctrl.SetParameterSaveInfo(QString(), static_cast<ulong>(d.eraseBaseNum));
    ctrl.SetMcuLimitAddress(protect.size() > 1 ? protect.at(1).start : 0);
    ctrl.SetExpectedChipIds(d.chipIds);
    ctrl.SetEraseAllRanges(eraseRanges);
    ctrl.BuildBurnCmdList(burnRows);
    return true;
}

}  // namespace mcu
