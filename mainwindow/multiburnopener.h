#pragma once
// What a chip-family window needs of the multi-station window: the window lives in a layer above the
// family windows, so they reach it through this interface and a creator that start-up registers.
//
// The opener creates the window (no parent; it owns it and deletes it before it opens the next one
// and in its own destructor), calls SetChipType first, then in any order its family's setters,
// SetStationCount and SetNumPerLine, and connects the signals. USB openers then hand the per-station
// lists (SetStationUsbLocations or SetStationUsbLocationsAndComs), which fill the stations that exist.
// Last it fills the robotic-arm dialog and calls LayoutStations and show(). SetOpener names the
// opener, so the window opens over it.
//
// Setters called after LayoutStations no longer reach the stations, except SetBinFileMap and
// SetMemoryImage: the rows reach every station that is not burning, the image record every station.
#include "engine/mcurecords.h"
#include "foundation/records.h"

#include <QList>
#include <QMainWindow>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>

namespace DiaglogSerialSettingClass {
class DiaglogSerialSetting;
}

namespace BurnDlg {

class MultipleBurnDlgInterface : public QMainWindow {
    Q_OBJECT
public:
    explicit MultipleBurnDlgInterface(QWidget* parent = nullptr) : QMainWindow(parent) {}
    ~MultipleBurnDlgInterface() override = default;

    // The family window that made this one; the window opens centred on it. Not a Qt parent.
    void SetOpener(QWidget* window) { opener = window; }
    QWidget* Opener() const { return opener.data(); }

    // ---- Every family ------------------------------------------------------------------------------
    // The chip type every station controller is made for.
    virtual void SetChipType(int chipType) = 0;
    // The images every station burns, keyed 0, 1, 2 ... in row order; copied.
    virtual void SetBinFileMap(const QMap<int, BinFileInfo>& files) = 0;
    virtual void SetIndependentBurn(bool independent) = 0;
    // Stations start burning as soon as their board answers.
    virtual void SetContinuousBurn() = 0;
    // Replaces all stations by n new ones. At most 64 stations are made: a larger count is cut to 64
    // and logged; a negative one makes none.
    virtual void SetStationCount(int count) = 0;
    // Stations per grid row; 0 or less means 10.
    virtual void SetNumPerLine(int count) = 0;
    // Places the stations and finishes the window; the opener calls it last, before show().
    virtual void LayoutStations() = 0;

    // ---- Serial families (Wi-Fi, serial library, MCU) ----------------------------------------------
    virtual void SetReopenCom(bool reopen) = 0;
    virtual void SetResetAfterSuccess(bool reset) = 0;
    virtual void SetForceReadFlag(bool flag) = 0;
    // 1 flash boot, 0 ROM boot.
    virtual void SetFlashBoot(int bootMode) = 0;
    // The index of the opener's erase-mode combo.
    virtual void SetEraseMode(int eraseMode) = 0;
    virtual void SetConnectModeFlag(bool passiveConnect) = 0;
    virtual void SetBurnInterval(int intervalMs) = 0;
    virtual void SetForceReadTime(int time) = 0;
    virtual void SetConfirmConnectSleepTimeout(int ms) = 0;
    virtual void SetConfirmConnectWaitTimeout(int ms) = 0;
    virtual void SetYmodemPackageSize(int size) = 0;
    virtual void SetSwitchBaudRateAfterLoader(bool doSwitch) = 0;
    // In the order BurnCtrl::GetComParams gives them.
    virtual void SetComParams(int baud, int dataBits, int stopBits, int parity, int flowCtrl) = 0;
    // Shown in the window; each station's burn record names it.
    virtual void SetBurnFilePath(const QString& path) = 0;
    // Whether the stations send the memory image (a decrypted package) instead of the files.
    virtual void SetImageInMemory(bool inMemory) = 0;
    // The opener's in-memory image. The bytes stay the opener's: it hands the window a new record
    // (or an empty one) before it frees or replaces them, for as long as the window exists.
    virtual void SetMemoryImage(const MemoryImage& image) = 0;

    // ---- USB families (USB DFU, COM-then-DFU) -----------------------------------------------------
    // The identity of the stations' devices (vid and pid; the other fields as the opener has them).
    virtual void SetUsbDeviceInfo(const UsbDeviceInfo& info) = 0;
    // USB DFU: every station i gets the whole list in its combo, with item i selected.
    virtual void SetStationUsbLocations(const QStringList& locations) = 0;
    // COM-then-DFU: every station i gets the COM texts ("COM%1") with item i selected and, when the
    // list is long enough, locations[i] as its USB location.
    virtual void SetStationUsbLocationsAndComs(const QStringList& comTexts, const QStringList& locations) = 0;

    // ---- MCU --------------------------------------------------------------------------------------
    // The item data of the chip-model combo.
    virtual void SetMcuChipCode(int chipCode) = 0;
    // Copied; each station fills in its own port name when it connects.
    virtual void SetMcuTransferSettings(const McuConnectParam& param) = 0;
    virtual void SetJtagTargetInfo(const JtagTargetInfo& info) = 0;
    // 0 serial, 1/4/5/6 USB, 2 JTAG, 3 SWD; the MCU window passes 0.
    virtual void SetMcuConnectType(int type) = 0;
    virtual void SetChipIdAddrInfo(const ChipIdAddrInfo& info) = 0;
    // The chip ids of the chosen model: a station refuses a chip that answers another, as the command
    // line does (none: any chip is taken).
    virtual void SetMcuExpectedChipIds(const QList<uint32_t>& ids) = 0;
    // Where the burn must stop (the second protect area's start; 0: the main area's end).
    virtual void SetMcuLimitAddress(uint32_t address) = 0;
    // The ranges each station's burn leaves as they are, its erases included.
    virtual void SetMcuProtectAreas(const QList<AddrRange>& areas) = 0;
    virtual void SetMcuInfoStartAddress(uint32_t address) = 0;
    virtual void SetMcuMainFlashArea(const MainAreaInfo& area) = 0;
    virtual void SetSramAddrInfo(const SramAddrInfo& info) = 0;
    // Verify after burning, run after burning.
    virtual void SetReadBack(bool readBack) = 0;
    virtual void SetRunDirectly(bool run) = 0;
    virtual void SetMcuLoaderInfo(const QString& path, int address) = 0;
    // The MCU window passes an empty path and its erase base number.
    virtual void SetParameterSaveInfo(const QString& path, int value) = 0;

    // ---- Answers and owned parts ------------------------------------------------------------------
    // The opener's answer to SignalSaveDlgConfig: whether its configuration was saved.
    virtual void SetDlgConfigSaved(bool saved) = 0;
    // The robotic-arm serial settings the window owns; the opener fills it and listens to it.
    virtual DiaglogSerialSettingClass::DiaglogSerialSetting* RoboticArmDialog() const = 0;

signals:
    // The window was closed, after it disconnected every station.
    void SignalClose();
    // Its "Save config": the opener saves its own configuration and answers with SetDlgConfigSaved
    // before the emission returns (connect it directly).
    void SignalSaveDlgConfig();
    // A station is about to connect and asks the opener to re-read the files of its checked rows.
    // An opener that listens (directly) answers with SetBinFileMap (its checked rows as they are now)
    // and SetMemoryImage before the emission returns, so the station burns the current images.
    void SignalUpdateList();

private:
    QPointer<QWidget> opener;
};

using MultipleBurnDlgCreator = std::function<std::unique_ptr<MultipleBurnDlgInterface>()>;

// The multi-station window's layer registers its creator at start-up; an empty creator removes it.
void RegisterMultipleBurnDlgCreator(MultipleBurnDlgCreator creator);
bool IsMultipleBurnDlgAvailable();
// A new window without parent, or null when no creator is registered.
std::unique_ptr<MultipleBurnDlgInterface> CreateMultipleBurnDlg();

}  // namespace BurnDlg
