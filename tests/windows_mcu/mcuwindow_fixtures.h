#pragma once
// The MCU main window offscreen on a copy of the shipped config_mcu sample, with a controller that
// records what the window hands it and a multi-station window that records its setters.
#include "engine/burnctrl.h"
#include "engine/mcurecords.h"
#include "mainwindow/multiburnopener.h"
#include "mcudlg_fixtures.h"
#include "platform/prompt.h"
#include "windows/mcu/burndlgmcu.h"

#include <QList>
#include <QMap>
#include <QMutex>
#include <QPointer>
#include <QStringList>
#include <memory>
#include <vector>

namespace mcuwin {

// What the controller held when the window sent a message.
struct Sent {
    long id = 0;
    bool withRequest = false;
    long long tag = 0;
    McuRangeRequest request;
    int chipCode = 0;
    int connectType = 0;
    McuConnectParam transfer;
    JtagTargetInfo jtag;
    ChipIdAddrInfo chipId;
    MainAreaInfo mainArea;
    uint32_t infoStart = 0;
    uint32_t limit = 0;
    QString checkSumPath;
    bool isCheck = false;
    bool isRun = false;
};

// Notes the window's virtual setter calls ("SetCancelFlag 0") and, through the rig, its messages
// ("msg 1303") in one list, in order.
class WindowCtrl : public BurnCtrl {
    Q_OBJECT
public:
    WindowCtrl() : BurnCtrl(28) {}

    void SetCancelFlag(int flag) override;
    void CancelBurn() override { calls << QStringLiteral("CancelBurn"); }
    void SetLoaderInfo(const QString& path, int address) override;
    void SetParameterSaveInfo(const QString& path, ulong eraseBase) override;
    void BuildBurnCmdList(const QMap<int, BinFileInfo>& files) override;
    // Worker side: only the connection state.
    void StartConnect() override { started = true; }
    void ResetUIAndFSM() override { started = false; }
    int StartBurn() override { return 0; }
    void McuReopen() override {}

    // Worker side: the range requests are kept until the controller goes. The rig copies each one
    // when it is sent, on the GUI thread, and the worker may take it first.
    void SlotExport(WPARAM request) override { Keep(request); }
    void SlotEraseMemory(WPARAM request) override { Keep(request); }
    void SlotGetParameter(WPARAM request, LPARAM) override { Keep(request); }

    Sent Snapshot(long id) const;

    QStringList calls;
    QMap<int, BinFileInfo> burnFiles;

private:
    void Keep(WPARAM request);

    QMutex keptLock;
    std::vector<std::unique_ptr<McuRangeRequest>> kept;
};

// Records every setter of the multi-station window in order ("SetMcuConnectType 0").
class RecordingMultiDlg : public BurnDlg::MultipleBurnDlgInterface {
    Q_OBJECT
public:
    QStringList calls;
    McuConnectParam transfer;
    JtagTargetInfo jtag;
    QMap<int, BinFileInfo> files;

    void SetChipType(int v) override { Note("SetChipType", v); }
    void SetBinFileMap(const QMap<int, BinFileInfo>& f) override;
    void SetIndependentBurn(bool v) override { Note("SetIndependentBurn", v); }
    void SetContinuousBurn() override { calls << QStringLiteral("SetContinuousBurn"); }
    void SetStationCount(int v) override { Note("SetStationCount", v); }
    void SetNumPerLine(int v) override { Note("SetNumPerLine", v); }
    void LayoutStations() override { calls << QStringLiteral("LayoutStations"); }
    void SetReopenCom(bool v) override { Note("SetReopenCom", v); }
    void SetResetAfterSuccess(bool v) override { Note("SetResetAfterSuccess", v); }
    void SetForceReadFlag(bool v) override { Note("SetForceReadFlag", v); }
    void SetFlashBoot(int v) override { Note("SetFlashBoot", v); }
    void SetEraseMode(int v) override { Note("SetEraseMode", v); }
    void SetConnectModeFlag(bool v) override { Note("SetConnectModeFlag", v); }
    void SetBurnInterval(int v) override { Note("SetBurnInterval", v); }
    void SetForceReadTime(int v) override { Note("SetForceReadTime", v); }
    void SetConfirmConnectSleepTimeout(int v) override { Note("SetConfirmConnectSleepTimeout", v); }
    void SetConfirmConnectWaitTimeout(int v) override { Note("SetConfirmConnectWaitTimeout", v); }
    void SetYmodemPackageSize(int v) override { Note("SetYmodemPackageSize", v); }
    void SetSwitchBaudRateAfterLoader(bool v) override { Note("SetSwitchBaudRateAfterLoader", v); }
    void SetComParams(int, int, int, int, int) override { calls << QStringLiteral("SetComParams"); }
    void SetBurnFilePath(const QString& path) override { calls << QStringLiteral("SetBurnFilePath ") + path; }
    void SetImageInMemory(bool v) override { Note("SetImageInMemory", v); }
    void SetMemoryImage(const MemoryImage&) override { calls << QStringLiteral("SetMemoryImage"); }
    void SetUsbDeviceInfo(const UsbDeviceInfo&) override { calls << QStringLiteral("SetUsbDeviceInfo"); }
    void SetStationUsbLocations(const QStringList&) override { calls << QStringLiteral("SetStationUsbLocations"); }
    void SetStationUsbLocationsAndComs(const QStringList&, const QStringList&) override
    {
        calls << QStringLiteral("SetStationUsbLocationsAndComs");
    }
    void SetMcuChipCode(int v) override { calls << QStringLiteral("SetMcuChipCode 0x") + QString::number(v, 16); }
    void SetMcuTransferSettings(const McuConnectParam& p) override;
    void SetJtagTargetInfo(const JtagTargetInfo& info) override;
    void SetMcuConnectType(int v) override { Note("SetMcuConnectType", v); }
    void SetChipIdAddrInfo(const ChipIdAddrInfo&) override { calls << QStringLiteral("SetChipIdAddrInfo"); }
    void SetMcuExpectedChipIds(const QList<uint32_t>& ids) override;
    void SetMcuLimitAddress(uint32_t v) override { calls << QStringLiteral("SetMcuLimitAddress 0x") + QString::number(v, 16); }
    void SetMcuProtectAreas(const QList<AddrRange>& areas) override;
    void SetMcuInfoStartAddress(uint32_t v) override;
    void SetMcuMainFlashArea(const MainAreaInfo&) override { calls << QStringLiteral("SetMcuMainFlashArea"); }
    void SetSramAddrInfo(const SramAddrInfo&) override { calls << QStringLiteral("SetSramAddrInfo"); }
    void SetReadBack(bool v) override { Note("SetReadBack", v); }
    void SetRunDirectly(bool v) override { Note("SetRunDirectly", v); }
    void SetMcuLoaderInfo(const QString&, int) override { calls << QStringLiteral("SetMcuLoaderInfo"); }
    void SetParameterSaveInfo(const QString& path, int v) override;
    void SetDlgConfigSaved(bool) override {}
    DiaglogSerialSettingClass::DiaglogSerialSetting* RoboticArmDialog() const override { return nullptr; }

private:
    void Note(const char* name, long long value) { calls << QLatin1String(name) + QLatin1Char(' ') + QString::number(value); }
};

// A private application folder with the sample, chip type 28 stored, the recording controller and
// multi-station window registered, scripted boxes, and the window.
class WindowRig {
public:
    // `prepare` runs after the folder is made and before the window is built.
    explicit WindowRig(const std::function<void(mcutest::McuAppDir&)>& prepare = {});
    ~WindowRig();

    template <typename T>
    T* Child(const char* name) const
    {
        return window->findChild<T*>(QLatin1String(name));
    }
    void SelectModel(const QString& model) const;
    // Selects the transfer method whose text is `text` ("UART", "USB", "JTAG" ...).
    void SelectMethod(const QString& text) const;
    void Click(const char* button) const;
    QString Log() const;
    // The ids of the messages sent, in order.
    QList<long> Ids() const;
    QStringList Boxes() const { return prompt.Texts(); }
    QString McuDir() const { return app.McuDir(); }
    // Rows of the table: "path|addr|size", a path in the window's own folder of files (RowFilesFolder)
    // as "own/...", one in the temp folder as "temp/...".
    QStringList Rows() const;

    mcutest::McuAppDir app;
    platform::ScriptedPrompt prompt;
    platform::ScopedPrompt promptGuard{&prompt};
    QList<QPointer<RecordingMultiDlg>> multiWindows;
    WindowCtrl* ctrl = nullptr;
    std::unique_ptr<BurnDlg::BurnDlgMcu> window;
    QList<Sent> sent;
};

// A file of `size` bytes whose content varies with the position and the seed.
QByteArray Pattern(int size, int seed);

}  // namespace mcuwin
