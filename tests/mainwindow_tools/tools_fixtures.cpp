/*
 * Replaces the burn controller and the multi-station window with recorders that add a line of text
 * to their call list instead of doing the work, so a test can compare both the arguments and the
 * order of calls. Two registration objects plug these recorders into the global factories when
 * constructed and undo that when destroyed. They must therefore outlive any code that may still
 * ask a factory for an object.
 */
#include "tools_fixtures.h"

#include "engine/burnctrlfactory.h"
#include "engine/wifi/wifiburnctrl.h"

#include <QShowEvent>

namespace toolstest {

void ToolsCtrl::ReadFlashToFile(const QString& path, int address, int size)
{
    calls << QStringLiteral("ReadFlashToFile [%1] %2 %3").arg(path).arg(address).arg(size);
}

void ToolsCtrl::ReadEfuse(int startBit, int bitWidth)
{
    calls << QStringLiteral("ReadEfuse %1 %2").arg(startBit).arg(bitWidth);
}

void ToolsCtrl::SendEraseAll()
{
    calls << QStringLiteral("SendEraseAll");
}

void ToolsCtrl::ResetDevice()
{
    calls << QStringLiteral("ResetDevice");
}

ToolsCreators::ToolsCreators()
{
    BurnCtrlFactory::RegisterCreator(ControllerKind::Wifi, [this](int chipType) {
        // Remembers the latest controller made, so a test can reach the one its window received.
        main = new ToolsCtrl(chipType);
        return main;
    });
    BurnCtrlFactory::RegisterCreator(ControllerKind::Dfu, nullptr);
}

ToolsCreators::~ToolsCreators()
{
    // The creator registered above captures this object, so it has to be replaced before the
    // object is gone.
    BurnCtrlFactory::RegisterCreator(ControllerKind::Wifi, [](int chipType) { return new WifiBurnCtrl(chipType); });
}

// The window is the dialog's Qt parent and frees it.
RecordingMultipleBurnDlg::RecordingMultipleBurnDlg() : arm(new DiaglogSerialSettingClass::DiaglogSerialSetting(this)) {}

RecordingMultipleBurnDlg::~RecordingMultipleBurnDlg() = default;

void RecordingMultipleBurnDlg::SetComParams(int baud, int dataBits, int stopBits, int parity, int flowCtrl)
{
    calls << QStringLiteral("SetComParams %1 %2 %3 %4 %5").arg(baud).arg(dataBits).arg(stopBits).arg(parity).arg(flowCtrl);
}

void RecordingMultipleBurnDlg::SetBinFileMap(const QMap<int, BinFileInfo>& files)
{
    QStringList rows;
    // A QMap is walked in key order, so the text is stable, for example "0=a.bin,1=b.bin".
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
    // Only whether there is data is recorded, since an address would differ from run to run.
    calls << QStringLiteral("SetMemoryImage %1 %2").arg(image.length).arg(image.data != nullptr ? "data" : "null");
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
        // Ownership goes to the caller with the return; the list only observes the window.
        made.append(window.get());
        return window;
    });
}

RecordingMultipleBurnRegistration::~RecordingMultipleBurnRegistration()
{
    BurnDlg::RegisterMultipleBurnDlgCreator(nullptr);
}

}  // namespace toolstest
