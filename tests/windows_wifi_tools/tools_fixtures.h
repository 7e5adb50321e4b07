/*
 * Stands between the Wi-Fi window and the board for tests of its tools, keeping what was asked as
 * text instead of acting on it. A ToolsCreators object has to exist before a ToolsWindow, because
 * the window gets its controller through the factory. A RecordingMultipleBurnRegistration then
 * lets the window's opener create recording windows, which the registration tracks without owning.
 * Both registrars change global state, so their lifetime should enclose the window's.
 */
#pragma once
// Fixtures of the Wi-Fi window's tool tests: a controller that also records the board tools, creators
// that put it into the factory, the window with the tools' members open, and a multi-station window
// that records what its opener hands it.
#include "../windows_wifi/wifi_fixtures.h"

#include "mainwindow/diaglogserialsetting.h"
#include "mainwindow/multiburnopener.h"

#include <QPointer>
#include <QStringList>

class QShowEvent;

namespace toolstest {

// The child of `parent` named `name`; a test failure when there is none.
template <typename T>
T* Named(const QObject& parent, const char* name)
{
    // Searches the whole tree below parent. EXPECT_NE notes the failure but does not stop the
    // test, so a missing child still comes back to the caller as null.
    T* child = parent.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
}

// RecordingWifiCtrl that also notes read-back, eFuse, erase-all and reset requests.
class ToolsCtrl : public wifitest::RecordingWifiCtrl {
    Q_OBJECT
public:
    explicit ToolsCtrl(int chipType) : RecordingWifiCtrl(chipType) {}
    // The worker stops before this class's part goes: it may be inside one of the overrides.
    ~ToolsCtrl() override { Shutdown(); }

    void ReadFlashToFile(const QString& path, int address, int size) override;
    void ReadEfuse(int startBit, int bitWidth) override;
    void SendEraseAll() override;
    void ResetDevice() override;

    // State the base class keeps, opened for reading so that tests can see what a tool has armed.
    bool UploadMode() const { return uploadMode; }
    QString UploadDir() const { return uploadDir; }
    bool AtResetEnabled() const { return enableAtReset; }
};

// ToolsCtrl for the Wi-Fi family, no DFU controller; the engine's controller again afterwards.
class ToolsCreators {
public:
    ToolsCreators();
    ~ToolsCreators();
    // The registered creator captures this, so a copy would leave the factory filling the
    // original's main.
    ToolsCreators(const ToolsCreators&) = delete;
    ToolsCreators& operator=(const ToolsCreators&) = delete;

    // Null until the factory has built a Wi-Fi controller, then the newest one; not owned here.
    ToolsCtrl* main = nullptr;
};

class ToolsWindow : public wifitest::Window {
public:
    explicit ToolsWindow(int chipTypeId) : Window(chipTypeId) {}

    // Valid only if ToolsCreators was registered when the window was built: the static_cast does
    // not check the class.
    ToolsCtrl* Ctrl() const { return static_cast<ToolsCtrl*>(mainBurnCtrl); }
    QWidget* MultipleBurnWindow() const { return multipleBurnDlg.data(); }

    using ::BurnDlg::WifiBurnDlg::CompareAllFolder;
    using ::BurnDlg::WifiBurnDlg::efuseBitWidths;
    using ::BurnDlg::WifiBurnDlg::efuseStartBits;
    using ::BurnDlg::WifiBurnDlg::multipleBurnActive;
    using ::BurnDlg::WifiBurnDlg::RepointMemoryImage;
};

// Notes every call of its opener as text, in order ("SetChipType 3", "SetComParams 921600 8 2 3 1",
// "SetUsbDeviceInfo 12d1:3a07 [] [] []", "SetMcuMainFlashArea 0x8000000 256").
class RecordingMultipleBurnDlg : public BurnDlg::MultipleBurnDlgInterface {
    Q_OBJECT
public:
    RecordingMultipleBurnDlg();
    ~RecordingMultipleBurnDlg() override;

    // Grows with each call and is not reset here; a test that wants only later calls clears it
    // first.
    QStringList calls;
    // Created with this window as parent, so Qt deletes it along with the window.
    DiaglogSerialSettingClass::DiaglogSerialSetting* arm;  // child

    void SetChipType(int chipType) override { Note("SetChipType", chipType); }
    void SetContinuousBurn() override { calls << QStringLiteral("SetContinuousBurn"); }
    // Bools reach Note as int, so true is written as 1 and false as 0: "SetReopenCom 1".
    void SetReopenCom(bool v) override { Note("SetReopenCom", v); }
    void SetResetAfterSuccess(bool v) override { Note("SetResetAfterSuccess", v); }
    void SetForceReadFlag(bool v) override { Note("SetForceReadFlag", v); }
    void SetIndependentBurn(bool v) override { Note("SetIndependentBurn", v); }
    void SetImageInMemory(bool v) override { Note("SetImageInMemory", v); }
    void SetFlashBoot(int v) override { Note("SetFlashBoot", v); }
    void SetEraseMode(int v) override { Note("SetEraseMode", v); }
    void SetConnectModeFlag(bool v) override { Note("SetConnectModeFlag", v); }
    void SetBurnInterval(int v) override { Note("SetBurnInterval", v); }
    void SetForceReadTime(int v) override { Note("SetForceReadTime", v); }
    void SetConfirmConnectSleepTimeout(int v) override { Note("SetConfirmConnectSleepTimeout", v); }
    void SetConfirmConnectWaitTimeout(int v) override { Note("SetConfirmConnectWaitTimeout", v); }
    void SetYmodemPackageSize(int v) override { Note("SetYmodemPackageSize", v); }
    void SetSwitchBaudRateAfterLoader(bool v) override { Note("SetSwitchBaudRateAfterLoader", v); }
    void SetComParams(int baud, int dataBits, int stopBits, int parity, int flowCtrl) override;
    void SetBinFileMap(const QMap<int, BinFileInfo>& files) override;
    void SetBurnFilePath(const QString& path) override;
    void SetStationCount(int v) override { Note("SetStationCount", v); }
    void SetNumPerLine(int v) override { Note("SetNumPerLine", v); }
    void SetMemoryImage(const MemoryImage& image) override;
    void LayoutStations() override;
    void SetUsbDeviceInfo(const UsbDeviceInfo& info) override;
    void SetStationUsbLocations(const QStringList& locations) override;
    void SetStationUsbLocationsAndComs(const QStringList& comTexts, const QStringList& locations) override;
    void SetMcuChipCode(int v) override { Note("SetMcuChipCode", v); }
    void SetMcuTransferSettings(const McuConnectParam& param) override;
    void SetJtagTargetInfo(const JtagTargetInfo& info) override;
    void SetMcuConnectType(int v) override { Note("SetMcuConnectType", v); }
    void SetChipIdAddrInfo(const ChipIdAddrInfo& info) override;
    // Just the number of ids is kept, not the ids.
    void SetMcuExpectedChipIds(const QList<uint32_t>& ids) override { Note("SetMcuExpectedChipIds", ids.size()); }
    void SetMcuLimitAddress(uint32_t address) override { Note("SetMcuLimitAddress", static_cast<int>(address)); }
    void SetMcuProtectAreas(const QList<AddrRange>& areas) override { Note("SetMcuProtectAreas", areas.size()); }
    void SetMcuInfoStartAddress(uint32_t address) override;
    void SetMcuMainFlashArea(const MainAreaInfo& area) override;
    void SetSramAddrInfo(const SramAddrInfo& info) override;
    void SetReadBack(bool v) override { Note("SetReadBack", v); }
    void SetRunDirectly(bool v) override { Note("SetRunDirectly", v); }
    void SetMcuLoaderInfo(const QString& path, int address) override;
    void SetParameterSaveInfo(const QString& path, int value) override;
    void SetDlgConfigSaved(bool v) override { Note("SetDlgConfigSaved", v); }
    // Gives the opener the dialog to fill before LayoutStations, which notes the port and pass
    // text it finds there.
    DiaglogSerialSettingClass::DiaglogSerialSetting* RoboticArmDialog() const override { return arm; }

protected:
    // Fires when the window is actually shown, which gives the opener's show() its place in the
    // list.
    void showEvent(QShowEvent* event) override;

private:
    void Note(const char* name, int value) { calls << QStringLiteral("%1 %2").arg(QLatin1String(name)).arg(value); }
};

// Registers RecordingMultipleBurnDlg as the multi-station window for the test's lifetime.
class RecordingMultipleBurnRegistration {
public:
    RecordingMultipleBurnRegistration();
    ~RecordingMultipleBurnRegistration();
    RecordingMultipleBurnRegistration(const RecordingMultipleBurnRegistration&) = delete;
    RecordingMultipleBurnRegistration& operator=(const RecordingMultipleBurnRegistration&) = delete;

    // An entry stays when its window is destroyed and merely turns null, so size() counts
    // openings, not living windows.
    QList<QPointer<RecordingMultipleBurnDlg>> made;
    // Null both before the first opening and after the newest window was destroyed.
    RecordingMultipleBurnDlg* Last() const { return made.isEmpty() ? nullptr : made.last().data(); }
};

}  // namespace toolstest
