/*
 * Prepares an MCU controller for a burn from the command line, without a window.
 * ConfigureHeadlessRun reads the choices from the chip settings file, loads the chosen model's
 * description, turns the given files into burn rows and hands everything to the controller. On the
 * way a single HEX file becomes a binary image through ConvertHexRow, and SplitAroundArea cuts
 * each row around the first protect area. The checks that can fail come before the controller's
 * settings are made, and the command list is built last, from the cut rows.
 */
#include "controllers/mcu/mcuheadless.h"

#include "controllers/mcu/burnctrlmcu.h"
#include "controllers/mcu/mcuaddress.h"
#include "controllers/mcu/mcuchipdescription.h"
#include "foundation/chiptype.h"
#include "foundation/common_constants.h"
#include "foundation/configure_dir.h"
#include "foundation/intelhex.h"
#include "platform/appdir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>

namespace mcu {

namespace {

// Looks the text up in the translation context "BurnCtrlMcu", so new texts here need their
// translations under that name.
QString Text(const char* source)
{
    return QCoreApplication::translate("BurnCtrlMcu", source);
}

// The largest image a HEX file of an MCU may describe, as in the window.
constexpr int kHexImageBytes = 0x200000;

QString Hex(qint64 value)
{
    return QStringLiteral("0x") + QString::number(value, 16);
}

}  // namespace

bool ConvertHexRow(BinFileInfo& row, const QString& imagePath, QString& error)
{
    QFile hex(row.filePath);
    if (!hex.open(QIODevice::ReadOnly)) {
        error = Text("Cannot open %1: %2.").arg(row.filePath, hex.errorString());
        return false;
    }
    // The buffer starts as 0xFF, the value of erased flash, so bytes that the HEX data does not
    // set keep it.
    QByteArray image(kHexImageBytes, '\xFF');
    qint64 length = 0;
    qint64 start = -1;
    QString why;
    // `start` begins at -1, so a file that parses without giving a start address or any data is
    // refused as well.
    if (!ReadIntelHex(hex, image, length, 1, start, &why) || start < 0 || length <= 0) {
        error = Text("%1 is not an Intel HEX file with data: %2").arg(row.filePath, why);
        return false;
    }
    QDir().mkpath(QFileInfo(imagePath).absolutePath());
    QSaveFile out(imagePath);
    // QSaveFile puts the file in place only on commit, so a failed write leaves an earlier image
    // at this path as it was. The row is changed only after this succeeds and still names the HEX
    // file on failure.
    if (!out.open(QIODevice::WriteOnly) || out.write(image.constData(), length) != length || !out.commit()) {
        error = Text("Cannot write the image of %1 into %2.").arg(row.filePath, imagePath);
        return false;
    }
    row.filePath = imagePath;
    // The row now describes the new image: it is read from offset 0 over its full length, and the
    // index and sizes of the HEX row no longer apply.
    row.fileIndex = QStringLiteral("0");
    row.fileSize = QString::number(length);
    row.burnSize = row.fileSize;
    row.listedFrom = ListedFrom();
    row.listedFrom.fileLength = length;  // the image written from it is the file burnt, whole
    // A start of 0 keeps the address the row already has; ConfigureHeadlessRun has set that to the
    // target address before the call.
    if (start > 0) {
        row.burnAddr = Hex(start);
    }
    return true;
}

// Only MODEL is required; the other keys have defaults, among them verify on, run off and
// frequency 1000. `c` is filled before the checks, so it holds values even when the result is
// false.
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
        // The key is the delay's name without its prefix: "probeGap" set to 5 is stored as
        // "mcu.probeGap", the name of McuDelay::kProbeGap. Negative or non-numeric entries are
        // skipped and leave that delay alone.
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

// Cuts the part of an image that falls into `area`, which is half-open. An image at 0x1000 with
// 0x3000 bytes and the area [0x2000, 0x2800) give two parts: 4096 bytes at 0x1000 from file offset
// 0, and 6144 bytes at 0x2800 from offset 0x1800. An image wholly inside the area gives an empty
// list.
QList<BinFileInfo> SplitAroundArea(const BinFileInfo& image, const AddrRange& area)
{
    uint32_t address = 0;
    uint32_t size = 0;
    uint32_t offset = 0;
    // An empty area, or an address, size or offset that is not a number, returns the image uncut.
    // An empty file index is allowed and counts as offset 0.
    if (area.end <= area.start || !ParseNumberText(image.burnAddr, address) || !ParseNumberText(image.fileSize, size) ||
        (!image.fileIndex.trimmed().isEmpty() && !ParseNumberText(image.fileIndex, offset))) {
        return {image};
    }
    const qint64 a = address;
    const qint64 end = a + size;
    // Touching is no overlap: an image that ends at area.start or begins at area.end stays whole.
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
        // The file offset moves on by the same distance as the burn address, area.end - a, so the
        // skipped bytes are left out and not shifted. The sum is made in 64 bits to keep it from
        // wrapping.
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
    // Code 0 also covers a chip-list entry whose code did not parse, since HexValue gives 0 for
    // it.
    if (d.chipCode == 0 || d.chipCode == EmbervoxSpace::BurnCtrlMcu::kAutoRecognitionChip) {
        error = Text("The command line burns a named MCU model; \"%1\" is not one.").arg(c.model);
        return false;
    }
    McuConnectParam p;
    // Without a positive port number the name stays empty. Only UART refuses that, further down;
    // the other methods go on without a port.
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

    // The window's rules for the rows: a HEX file burns the image it describes, at its own address; a
    // single plain image goes to the target address; no image writes into the first protect area.
    QMap<int, BinFileInfo> rows = files;
    // Rows that come with a file name, or several at once, keep the addresses they were given.
    // `rows` is a copy, so `files` still holds the user's own path for the checksum setting below.
    if (rows.size() == 1 && rows.first().fileName.isEmpty()) {
        // Set before the conversion, because ConvertHexRow replaces it only when the HEX data
        // starts above 0.
        rows.first().burnAddr = Hex(d.targetAddress);
        if (NamedAsHexFile(rows.first().filePath)) {
            // The run burns its own conversion; the user's copy is written once the run has its port.
            const QString name = QStringLiteral("hexToBin_cli%1.bin").arg(comNumber);
            const QString image = ctrl.ScratchFile(name);
            if (image.isEmpty()) {
                error = Text("Cannot make a folder for the run's files in %1.")
                            .arg(platform::JoinPath(GetConfigureDir(), QStringLiteral("config_mcu/temp")));
                return false;
            }
            if (!ConvertHexRow(rows.first(), image, error)) {
                return false;
            }
            ctrl.SetUserCopy(image, platform::JoinPath(GetConfigureDir(), QStringLiteral("config_mcu/temp/") + name));
        }
    }
    // Only the first area cuts the images; the start of the second becomes the limit address
    // further down.
    const QList<AddrRange> protect = McuChipDescription::ProtectAreas(d);
    QMap<int, BinFileInfo> burnRows;
    for (const BinFileInfo& row : qAsConst(rows)) {
        for (const BinFileInfo& part : protect.isEmpty() ? QList<BinFileInfo>{row} : SplitAroundArea(row, protect.first())) {
            // Keys are handed out afresh from 0, since a row may give no part, one or two: two
            // rows with the first one cut in two get the keys 0, 1 and 2.
            burnRows.insert(burnRows.size(), part);
        }
    }
    QList<AddrRange> eraseRanges;
    const qint64 mainEnd = static_cast<qint64>(d.mainArea.startAddress) + static_cast<qint64>(d.mainArea.sizeKiB) * 1024;
    // The ranges hold 32-bit ends, so a main area that reaches 4 GiB leaves the erase list empty
    // instead of using a truncated end.
    if (mainEnd <= 0xFFFFFFFFll) {
        eraseRanges = BurnCtrl::GetAddressGaps({d.mainArea.startAddress, static_cast<uint32_t>(mainEnd)}, protect);
    }

    // The table is fetched, changed and set back, so delays that the settings file does not name
    // keep their present values.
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
    // Taken from `files`, not `rows`: after a conversion the row names the scratch image, while
    // this stays the HEX file the user gave.
    ctrl.SetCheckSumFilePath(files.isEmpty() ? QString() : files.first().filePath);
    ctrl.SetSramAddrInfo(d.sram);
    ctrl.SetIsCheck(c.verify);
    ctrl.SetIsRun(c.run);
    ctrl.SetLoaderInfo(d.loaderPath, static_cast<int>(d.loaderAddress));
    ctrl.SetParameterSaveInfo(QString(), static_cast<ulong>(d.eraseBaseNum));
    ctrl.SetMcuLimitAddress(protect.size() > 1 ? protect.at(1).start : 0);
    ctrl.SetMcuProtectAreas(protect);
    ctrl.SetExpectedChipIds(d.chipIds);
    ctrl.SetEraseAllRanges(eraseRanges);
    ctrl.SetSourceImages(rows);  // a package is checked against its own table, not the cut pieces
    // Called after all the setters, so the model, connection, areas and limits are already in the
    // controller when the commands are built.
    ctrl.BuildBurnCmdList(burnRows);
    return true;
}

}  // namespace mcu
