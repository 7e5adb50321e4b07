#pragma once
// The main window of the USB DFU chip types 10, 14, 20, 35, 36 and 37. The user picks the DFU mode
// ("Dfu": a device of the HID list; "Auto dfu" and "Hid dfu": typed vendor and product ids), a burn
// file whose images fill the table and, on 20 and 36, an erase mode; Start burn hands all of it to
// the DFU controller, whose log, progress and result the window shows. Chip types 20 and 36 always
// burn in "Auto dfu", and open the multi-station window with one station per USB location.
//
// A run lasts from Start burn until the controller reports its end (finish, failure or a failed
// search) or the user stops it; meanwhile the rows, the erase mode and the DFU mode stay as the run
// took them.
//
// Files: burndlgdfu.cpp (form, construction, connections), burndlgdfu_run.cpp (DFU mode, device list,
// Start/Stop and the result), burndlgdfu_table.cpp (file table and erase mode),
// burndlgdfu_config.cpp (saved configuration, station counts), burndlgdfu_multiburn.cpp
// (multi-station window).
#include "mainwindow/burndlg.h"
#include "windows/common/hiddevicelist.h"

#include <QPointer>
#include <QStringList>

#include <memory>

class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QSettings;
class QTableView;
class QTextEdit;
class QTimer;
class QGridLayout;

namespace BurnDlg {

class ComboBoxCom;
class DiaglogUSBSetting;

class BurnDlgDfu : public BurnDlg {
    Q_OBJECT
public:
    // The DFU modes, as the controller takes them.
    enum Mode { kModeDfu = 0, kModeAutoDfu = 1, kModeHidDfu = 2 };
    static constexpr int kProgressMax = 32767;
    // Station counts a loaded configuration may give chip types 20 and 36.
    static constexpr int kMinStations = 1;
    static constexpr int kMaxStations = 20;
    static constexpr int kMinPerLine = 4;
    static constexpr int kMaxPerLine = 8;

    explicit BurnDlgDfu(int chipTypeId, QWidget* parent = nullptr);
    ~BurnDlgDfu() override;

    // The mode names as the configuration file stores them.
    static QString ModeName(int mode);

    void Disconnect() override;
    // Makes the controller once and wires its log, progress and result to the window.
    void CreateBurnCtrl() override;
    void ReloadCheckedFiles() override;

    void SlotShowMenuSettings() override;
    void SlotSettingSuccess() override;
    void SlotBnClickedButtonSelectfile() override;
    // Start burn, or Stop burn while a run is in progress.
    void SlotBnClickedButtonConn() override;
    void SlotEarseModeCurrentIndexChanged(int index) override;
    void SlotBnClickedTableHeader(int section) override;
    void SlotSaveConfig() override;
    void SlotMultipleBurnDlgClose() override;
    // The controller's progress during a run; its reset to 0 after the run must not hide a full bar.
    void SlotSetProgressValue(uint value) override;

    // ---- Device and mode (burndlgdfu_run.cpp) -----------------------------------------------------
    // Lists the HID interfaces again into the device combo (its first line is then chosen).
    void RefreshHidDeviceList();
    int DfuMode() const { return dfuMode; }
    // From a start until the controller reports the run's end or the user stops it.
    bool IsRunning() const { return running; }
    BurnCtrl* Controller() const { return burnCtrl; }

    // ---- File table (burndlgdfu_table.cpp) ----------------------------------------------------------
    void LoadBurnFileToTable(const QString& path);

    // ---- Saved configuration (burndlgdfu_config.cpp) --------------------------------------------------
    // The chip's saved configuration: station counts, window choices, then the file table.
    void LoadConfig();
    void LoadSavedConfig() override { LoadConfig(); }
    void LoadConfig(const QString& path);
    // Writes the three groups into `path`, which keeps the groups the window does not write.
    bool SaveConfigTo(const QString& path);
    void SlotSaveAsConfig();
    void SlotImportConfig();

    // ---- Multi-station window (burndlgdfu_multiburn.cpp) ----------------------------------------------
    void SlotBnClickedMultipleBurn();

protected:
    // Started or busy: the DFU controller is busy only once connected, not while it searches.
    bool RunInProgress() const override;
    // Chip type 20 burns every row when the whole flash is erased first.
    bool DefaultCheckState(int fileType) const override;

private:
    // ---- Form and construction (burndlgdfu.cpp) ----
    void BuildForm();
    void BuildMenus();
    void InitEraseModeCombo();
    void InitConnections();
    bool HasStations() const;

    // ---- Run (burndlgdfu_run.cpp) ----
    void UpdateDfuMode(int comboIndex);
    void StartBurn();
    // The identity for the controller; false (said to the user) when there is none to burn.
    bool ChosenDevice(UsbDeviceInfo& device);
    UsbDeviceInfo TypedDevice() const;
    static int HexField(const QString& text);
    void OnBurnFileFinish();
    void OnBurnFileFailed();
    void OnResult(uint kind, uint code);
    // Stop clicked: the controller is stopped, and a run in progress ends with the stopped line and
    // the failure banner.
    void StopRun();
    void EndRun();

    // ---- Table (burndlgdfu_table.cpp) ----
    void OnModelDataChanged();
    void OnModelReset();
    void PushCheckedFilesToCtrl();

    // ---- Configuration (burndlgdfu_config.cpp) ----
    bool SaveUsbConfig(QSettings& settings) const;
    void SaveDlgConfig(QSettings& settings) const;
    void LoadUsbConfig(const QString& path);
    void LoadDlgConfig(const QString& path);
    void LoadFileConfig(const QString& path);
    void ApplyStationCounts(int total, int perLine);

    // ---- Multi-station (burndlgdfu_multiburn.cpp) ----
    QStringList ReadStationLocations() const;
    void OpenMultipleBurnDlg(const QMap<int, BinFileInfo>& files);

    QLabel* lbDfuMode = nullptr;
    QComboBox* cbDfuMode = nullptr;
    QGridLayout* modeRow = nullptr;
    QLabel* labelCom = nullptr;
    ComboBoxCom* comboBoxCom = nullptr;
    QLabel* laVid = nullptr;
    QLineEdit* leVid = nullptr;
    QLabel* laPid = nullptr;
    QLineEdit* lePid = nullptr;
    QLabel* lbEraseMode = nullptr;
    QComboBox* cbEarseMode = nullptr;
    QPushButton* btnSelectFile = nullptr;
    QLineEdit* lineEditSeleteFile = nullptr;
    QPushButton* btnStartBurn = nullptr;
    QTableView* tableView = nullptr;
    QProgressBar* progressBarReceive = nullptr;
    QTextEdit* textEditReceive = nullptr;
    QPushButton* btnMultipleBurn = nullptr;
    QMenu* menuSetting = nullptr;
    QMenu* menuOption = nullptr;
    QMenu* menuHelp = nullptr;
    QAction* importConfigAction = nullptr;
    QAction* saveConfigAction = nullptr;
    QAction* saveAsConfigAction = nullptr;
    QAction* usbSettingsAction = nullptr;
    QAction* changeChipAction = nullptr;
    QAction* aboutAction = nullptr;

    HidDeviceList hidDevices;
    int dfuMode = kModeDfu;
    bool running = false;
    std::unique_ptr<DiaglogUSBSetting> usbSettingDlg;
};

}  // namespace BurnDlg
