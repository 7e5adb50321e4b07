#pragma once
// The production-line window that burns many boards at once, one station per board. A chip-family
// window creates it, copies its settings, images and station counts into it through the setters, and
// shows it application-modal. The window owns one station widget per board (each with its own burn
// controller and worker thread), lays them out in a grid, and connects and disconnects all of them with
// one click. It also owns the robotic-arm dialog.
#include "mainwindow/multiburnopener.h"
#include "multiburn/stationsettings.h"
#include "platform/wintypes.h"

#include <QMap>
#include <QString>
#include <QVector>
#include <memory>

class QAction;
class QCloseEvent;
class QTimer;

namespace Ui {
class MultipleBurn;
}

namespace BurnDlg {

class MultipleBurnDlgForOne;

class MultipleBurnDlg : public MultipleBurnDlgInterface {
    Q_OBJECT
public:
    // Each station costs a controller with its worker and port threads and its receive buffers.
    static constexpr int kMaxStationCount = 64;
    static constexpr int kDefaultNumPerLine = 10;
    // How often a "Disconnect all" looks whether every station's controller has stopped.
    static constexpr int kStopPollMs = 20;

    explicit MultipleBurnDlg(QWidget* parent = nullptr);
    // Stops and deletes every station (and so its controller) before the rest of the window.
    ~MultipleBurnDlg() override;

    // Chip types 6, 9, 11 and 28 show no elapsed time.
    void SetChipType(int chipType) override;
    void SetBinFileMap(const QMap<int, BinFileInfo>& files) override;
    void SetIndependentBurn(bool independent) override;
    void SetContinuousBurn() override;
    void SetStationCount(int count) override;
    void SetNumPerLine(int count) override;
    void LayoutStations() override;

    void SetReopenCom(bool reopen) override;
    void SetResetAfterSuccess(bool reset) override;
    void SetForceReadFlag(bool flag) override;
    void SetFlashBoot(int bootMode) override;
    void SetEraseMode(int eraseMode) override;
    void SetConnectModeFlag(bool passiveConnect) override;
    void SetBurnInterval(int intervalMs) override;
    void SetForceReadTime(int time) override;
    void SetConfirmConnectSleepTimeout(int ms) override;
    void SetConfirmConnectWaitTimeout(int ms) override;
    void SetYmodemPackageSize(int size) override;
    void SetSwitchBaudRateAfterLoader(bool doSwitch) override;
    void SetComParams(int baud, int dataBits, int stopBits, int parity, int flowCtrl) override;
    void SetBurnFilePath(const QString& path) override;
    void SetImageInMemory(bool inMemory) override;
    void SetMemoryImage(const MemoryImage& image) override;

    void SetUsbDeviceInfo(const UsbDeviceInfo& info) override;
    void SetStationUsbLocations(const QStringList& locations) override;
    void SetStationUsbLocationsAndComs(const QStringList& comTexts, const QStringList& locations) override;

    void SetMcuChipCode(int chipCode) override;
    void SetMcuTransferSettings(const McuConnectParam& param) override;
    void SetJtagTargetInfo(const JtagTargetInfo& info) override;
    void SetMcuConnectType(int type) override;
    void SetChipIdAddrInfo(const ChipIdAddrInfo& info) override;
    void SetMcuInfoStartAddress(uint32_t address) override;
    void SetMcuMainFlashArea(const MainAreaInfo& area) override;
    void SetSramAddrInfo(const SramAddrInfo& info) override;
    void SetReadBack(bool readBack) override;
    void SetRunDirectly(bool run) override;
    void SetMcuLoaderInfo(const QString& path, int address) override;
    void SetParameterSaveInfo(const QString& path, int value) override;

    void SetDlgConfigSaved(bool saved) override;
    DiaglogSerialSettingClass::DiaglogSerialSetting* RoboticArmDialog() const override;

    // ---- For the batch counting, the prober, the configuration and tests -------------------------
    int GetChipType() const { return settings.chipType; }
    int GetNumPerLine() const { return numPerLine; }
    // The stations counted as active: the number made, then the number whose connect was accepted.
    int GetStationCount() const { return stationCount; }
    // Every station, in grid order (row by row).
    const QVector<MultipleBurnDlgForOne*>& Stations() const { return stations; }
    // What the window hands every station.
    const StationSettings& Settings() const { return settings; }
    const QMap<int, BinFileInfo>& GetBinFileMap() const { return settings.binFileMap; }
    MemoryImage GetMemoryImage() const { return settings.memoryImage; }
    bool IsDlgConfigSaved() const { return dlgConfigSaved; }
    bool IsLaidOut() const { return laidOut; }

signals:
    // Commands for the COM-port prober (message id, WPARAM, LPARAM).
    void SignalPostMessage(uint message, WPARAM wParam, LPARAM lParam);

public slots:
    // "Connect all": connects every station and counts those that accepted.
    void SlotBtnClickedButtonOneKeyConnect();
    // "Disconnect all": stops every station and clears the batch figures. "Connect all" comes back
    // once every station's controller has stopped.
    void SlotBnClickedButtonOneKeyDisconnect();
    // Shows the robotic-arm dialog with its held values.
    void SlotSettingAction();

protected:
    // Disconnects everything, tells the opener, then hides the window (it is not deleted).
    void closeEvent(QCloseEvent* event) override;

private:
    void DeleteStations();
    void PushSettings(MultipleBurnDlgForOne& station, bool timerHandlerMode) const;
    void FillStationPorts();
    void BuildMenu();
    void ShowBatchFigures();
    // Keeps "Connect all" disabled until no station's controller is started any more.
    void WaitForStationsToStop();
    void SlotStopPoll();
    // Two stations on one USB location would fight over one device; empty locations never clash.
    bool HasDuplicateLocations() const;

    // The robotic-arm settings, first of all members; a child of the window.
    DiaglogSerialSettingClass::DiaglogSerialSetting* armDialog;
    std::unique_ptr<Ui::MultipleBurn> form;
    int numPerLine = kDefaultNumPerLine;
    QVector<MultipleBurnDlgForOne*> stations;  // owned; children of the window once laid out
    int stationCount = 0;
    QAction* armSettingAction = nullptr;  // child of the window, made by LayoutStations
    QTimer* stopPollTimer = nullptr;      // child of the window
    StationSettings settings;
    // Running totals of passed and failed boards.
    unsigned int successCount = 0;
    unsigned int failCount = 0;
    bool dlgConfigSaved = false;
    bool laidOut = false;
};

}  // namespace BurnDlg
