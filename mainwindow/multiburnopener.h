#pragma once
// What a chip-family window needs of the multi-station window: the window lives in a layer above the
// family windows, so they reach it through this interface and a creator that start-up registers.
//
// The opener creates the window (no parent; it owns it and deletes it before it opens the next one
// and in its own destructor), calls SetChipType first, then the setters, SetStationCount and
// SetNumPerLine in any order, connects the signals, fills the robotic-arm dialog, and finally calls
// LayoutStations and show(). Setters called after LayoutStations no longer reach the stations.
#include "foundation/records.h"

#include <QMainWindow>
#include <QMap>
#include <QString>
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

    // The chip type every station controller is made for.
    virtual void SetChipType(int chipType) = 0;
    // Stations start burning as soon as their board answers.
    virtual void SetContinuousBurn() = 0;
    virtual void SetReopenCom(bool reopen) = 0;
    virtual void SetResetAfterSuccess(bool reset) = 0;
    virtual void SetForceReadFlag(bool flag) = 0;
    virtual void SetIndependentBurn(bool independent) = 0;
    // Whether the stations send the memory image (a decrypted package) instead of the files.
    virtual void SetImageInMemory(bool inMemory) = 0;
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
    // The images every station burns, keyed 0, 1, 2 ... in row order; copied.
    virtual void SetBinFileMap(const QMap<int, BinFileInfo>& files) = 0;
    // Shown in the window; each station's burn record names it.
    virtual void SetBurnFilePath(const QString& path) = 0;
    // Replaces all stations by n new ones; more than 65535 is ignored.
    virtual void SetStationCount(int count) = 0;
    // Stations per grid row; 0 or less means 10.
    virtual void SetNumPerLine(int count) = 0;
    // The opener's in-memory image. The bytes stay the opener's: it hands the window a new record
    // (or an empty one) before it frees or replaces them, for as long as the window exists.
    virtual void SetMemoryImage(const MemoryImage& image) = 0;
    // Places the stations and finishes the window; the opener calls it last, before show().
    virtual void LayoutStations() = 0;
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
    // A station asks the opener to re-read the files of its checked rows.
    void SignalUpdateList();
};

using MultipleBurnDlgCreator = std::function<std::unique_ptr<MultipleBurnDlgInterface>()>;

// The multi-station window's layer registers its creator at start-up; an empty creator removes it.
void RegisterMultipleBurnDlgCreator(MultipleBurnDlgCreator creator);
bool IsMultipleBurnDlgAvailable();
// A new window without parent, or null when no creator is registered.
std::unique_ptr<MultipleBurnDlgInterface> CreateMultipleBurnDlg();

}  // namespace BurnDlg
