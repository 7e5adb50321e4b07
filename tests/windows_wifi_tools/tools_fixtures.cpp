/*
 * Turns calls into lines of text that tests can compare. The controller's tool overrides note a
 * request and go no further, so nothing is sent to a board; the multi-station window writes down
 * what its opener hands it, in the order it arrives. The two registration objects put these
 * doubles in place through global creators: the factory then builds the recording controller when
 * the window asks for one, and the opener receives the recording window. Each must exist before
 * the code under test asks, and its destructor replaces the creator that points back to it.
 */
#include "tools_fixtures.h"

#include "controllers/wifi/wifiburnctrl.h"
#include "engine/burnctrlfactory.h"

#include <QShowEvent>

namespace toolstest {

void ToolsCtrl::ReadFlashToFile(const QString& path, int address, int size)
{
    Note(QStringLiteral("ReadFlashToFile [%1] %2 %3").arg(path).arg(address).arg(size));
}

void ToolsCtrl::ReadEfuse(int startBit, int bitWidth)
{
    Note(QStringLiteral("ReadEfuse %1 %2").arg(startBit).arg(bitWidth));
}

void ToolsCtrl::SendEraseAll()
{
    Note(QStringLiteral("SendEraseAll"));
}

void ToolsCtrl::ResetDevice()
{
    Note(QStringLiteral("ResetDevice"));
}

ToolsCreators::ToolsCreators()
{
    BurnCtrlFactory::RegisterCreator(ControllerKind::Wifi, [this](int chipType) {
        // The caller of the factory gets this controller; main keeps a plain pointer to the newest
        // one without owning it.
        main = new ToolsCtrl(chipType);
        return main;
    });
    BurnCtrlFactory::RegisterCreator(ControllerKind::Dfu, nullptr);
}

ToolsCreators::~ToolsCreators()
{
    // Overwrites the creator that captured this object, which would otherwise be called with a
    // dangling pointer once another window is built.
    BurnCtrlFactory::RegisterCreator(ControllerKind::Wifi, [](int chipType) { return new WifiBurnCtrl(chipType); });
}

RecordingMultipleBurnDlg::RecordingMultipleBurnDlg() : arm(new DiaglogSerialSettingClass::DiaglogSerialSetting(this)) {}

RecordingMultipleBurnDlg::~RecordingMultipleBurnDlg() = default;

void RecordingMultipleBurnDlg::SetComParams(int baud, int dataBits, int stopBits, int parity, int flowCtrl)
{
    calls << QStringLiteral("SetComParams %1 %2 %3 %4 %5").arg(baud).arg(dataBits).arg(stopBits).arg(parity).arg(flowCtrl);
}

void RecordingMultipleBurnDlg::SetBinFileMap(const QMap<int, BinFileInfo>& files)
{
    QStringList rows;
    // QMap iterates in ascending key order, so the text does not depend on the order of insertion:
    // keys 0 and 1 give "0=a.bin,1=c.bin", an empty map gives nothing after the name.
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        rows << QStringLiteral("%1=%2").arg(it.key()).arg(it->fileName);
    }
    calls << QStringLiteral("SetBinFileMap ") + rows.join(QLatin1Char(','));
}

void RecordingMultipleBurnDlg::SetBurnFilePath(const QString& path)
{
    calls << QStringLiteral("SetBurnFilePath [%1]").arg(path);
}

void RecordingMultipleBurnDlg::SetMemoryImage(const MemoryImage& image)
{
    // The address differs from run to run, so the note says just whether there is one, next to the
    // length.
    calls << QStringLiteral("SetMemoryImage %1 %2").arg(image.length).arg(image.data != nullptr ? "data" : "null");
}

void RecordingMultipleBurnDlg::SetUsbDeviceInfo(const UsbDeviceInfo& info)
{
    // Vendor and product id are written in hex without a prefix, usage and usage page in decimal.
    // The last arg() fills three places in one pass, so a percent sign in a name is not taken for
    // a place marker.
    calls << QStringLiteral("SetUsbDeviceInfo %1:%2 %3 %4 [%5] [%6] [%7]")
                 .arg(info.vid, 0, 16)
                 .arg(info.pid, 0, 16)
                 .arg(info.usage)
                 .arg(info.usagePage)
                 .arg(info.productName, info.devicePathId, info.usbLocation);
}

void RecordingMultipleBurnDlg::SetStationUsbLocations(const QStringList& locations)
{
    calls << QStringLiteral("SetStationUsbLocations ") + locations.join(QLatin1Char(','));
}

void RecordingMultipleBurnDlg::SetStationUsbLocationsAndComs(const QStringList& comTexts, const QStringList& locations)
{
    calls << QStringLiteral("SetStationUsbLocationsAndComs %1 | %2")
                 .arg(comTexts.join(QLatin1Char(',')), locations.join(QLatin1Char(',')));
}

void RecordingMultipleBurnDlg::SetMcuTransferSettings(const McuConnectParam& p)
{
    calls << QStringLiteral("SetMcuTransferSettings [%1] %2 %3 %4 %5 %6 %7 %8 %9")
                 .arg(p.comName)
                 .arg(p.baudRate)
                 .arg(p.chipCode)
                 .arg(p.i2cRate)
                 .arg(p.spiRate)
                 .arg(p.canBaudRate)
                 .arg(p.i2cParam)
                 .arg(p.debuggerModel)
                 .arg(p.frequency);
}

void RecordingMultipleBurnDlg::SetJtagTargetInfo(const JtagTargetInfo& j)
{
    calls << QStringLiteral("SetJtagTargetInfo ")
                 + QStringList{j.targetFileJTAG, j.targetFileSWD, j.targetFileInfoJTAG, j.targetFileInfoSWD,
                               j.targetTxtFile, j.targetElfFile, j.targetInfoElfFile}
                       .join(QLatin1Char(','));
}

void RecordingMultipleBurnDlg::SetChipIdAddrInfo(const ChipIdAddrInfo& info)
{
    calls << QStringLiteral("SetChipIdAddrInfo 0x%1 %2").arg(info.chipIdAddress, 0, 16).arg(info.chipIdSize);
}

void RecordingMultipleBurnDlg::SetMcuInfoStartAddress(uint32_t address)
{
    calls << QStringLiteral("SetMcuInfoStartAddress 0x%1").arg(address, 0, 16);
}

void RecordingMultipleBurnDlg::SetMcuMainFlashArea(const MainAreaInfo& area)
{
    calls << QStringLiteral("SetMcuMainFlashArea 0x%1 %2").arg(area.startAddress, 0, 16).arg(area.sizeKiB);
}

void RecordingMultipleBurnDlg::SetSramAddrInfo(const SramAddrInfo& info)
{
    calls << QStringLiteral("SetSramAddrInfo 0x%1 0x%2").arg(info.startAddress, 0, 16).arg(info.endAddress, 0, 16);
}

void RecordingMultipleBurnDlg::SetMcuLoaderInfo(const QString& path, int address)
{
    // An address from 0x80000000 up is negative as an int; the cast keeps the eight hex digits, so
    // 0x90000000 stays that.
    calls << QStringLiteral("SetMcuLoaderInfo [%1] 0x%2").arg(path).arg(static_cast<uint32_t>(address), 0, 16);
}

void RecordingMultipleBurnDlg::SetParameterSaveInfo(const QString& path, int value)
{
    calls << QStringLiteral("SetParameterSaveInfo [%1] %2").arg(path).arg(value);
}

void RecordingMultipleBurnDlg::LayoutStations()
{
    // The arm dialog must be filled by now.
    calls << QStringLiteral("LayoutStations arm COM%1 [%2]").arg(arm->GetComNum()).arg(arm->GetPassInfo());
}

void RecordingMultipleBurnDlg::showEvent(QShowEvent* event)
{
    calls << QStringLiteral("show");
    MultipleBurnDlgInterface::showEvent(event);
}

RecordingMultipleBurnRegistration::RecordingMultipleBurnRegistration()
{
    BurnDlg::RegisterMultipleBurnDlgCreator([this]() -> std::unique_ptr<BurnDlg::MultipleBurnDlgInterface> {
        auto window = std::make_unique<RecordingMultipleBurnDlg>();
        // Tracked before the return hands the ownership to the opener; after that the QPointer in
        // made still tells whether the window lives.
        made.append(window.get());
        return window;
    });
}

RecordingMultipleBurnRegistration::~RecordingMultipleBurnRegistration()
{
    // A null creator means that no multi-station window can be made, the state
    // MultipleBurnUnavailable starts from.
    BurnDlg::RegisterMultipleBurnDlgCreator(nullptr);
}

}  // namespace toolstest
