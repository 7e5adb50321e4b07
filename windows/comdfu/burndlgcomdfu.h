#pragma once
// The main window of the COM-then-DFU family (chip types 41 and 42). One controller burns a board in
// two stages: the loader over the COM port, then the other images over USB DFU once the board has
// switched. The window chooses the port, the board's USB ids and the erase mode, lists the images of
// one burn file, starts and stops, and shows both stages in one log pane and one progress bar. It also
// opens the multi-station window with each station's COM port and USB location, and keeps a saved
// configuration.
//
// Files: burndlgcomdfu.cpp (construction, form, menus, connections, table), burndlgcomdfu_burn.cpp
// (controller and stages, start and stop, results, the rows handed over), burndlgcomdfu_multiburn.cpp
// (multi-station window), burndlgcomdfu_config.cpp (saved configuration).
//
// Every start runs on a fresh controller. A run is in progress from Start until the DFU stage reports
// its finish, a stage fails or the user stops it; meanwhile the rows are never handed to the controller
// and nothing may change them, the erase mode or the configuration.
#include "mainwindow/burndlg.h"

#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>

class QMenu;
class QTimer;

namespace Ui {
class BurnDlgComDfu;
}

namespace BurnDlg {

class DiaglogUSBSetting;

class BurnDlgComDfu : public BurnDlg {
    Q_OBJECT
public:
    static constexpr int kProgressMax = 0x7FFF;
    // Automatic switch of the board into DFU mode, handed to every new controller.
    static constexpr int kAutoDfuMode = 1;
    // The station figures the USB settings dialog accepts.
    static constexpr int kMinStations = 1;
    static constexpr int kMaxStations = 20;
    static constexpr int kMinPerLine = 4;
    static constexpr int kMaxPerLine = 8;

    explicit BurnDlgComDfu(int chipTypeId, QWidget* parent = nullptr);
    ~BurnDlgComDfu() override;

    void Disconnect() override;
    // Replaces the controller by a new one and wires the window to its two stages.
    void CreateBurnCtrl() override;
    void ReloadCheckedFiles() override;

public slots:
    void SlotShowMenuSettings() override;
    void SlotSettingSuccess() override;
    void SlotBnClickedButtonSelectfile() override;
    // Start, or Stop while a burn runs.
    void SlotBnClickedButtonConn() override;
    void SlotEarseModeCurrentIndexChanged(int index) override;
    void SlotBnClickedTableHeader(int section) override;
    void SlotMultipleBurnDlgClose() override;
    // Save Config, also when the multi-station window asks for it.
    void SlotSaveConfig() override;
    void SlotSaveAsConfig();
    void SlotImportConfig();
    void SlotBnClickedMultipleBurn();

protected:
    bool RunInProgress() const override;

    // ---- Burn (burndlgcomdfu_burn.cpp) ----------------------------------------------------------
    void ConnectStageSignals();
    void StartBurn();
    // The port in the combo into the controller; false (said when the list is empty) when none is set.
    bool ApplyComSelection();
    void RefreshComList();
    // The DFU stage finished its last image.
    void OnBurnFileFinish();
    // The controller's result: a failure in either stage ends the run with the failure banner.
    void OnCtrlState(uint kind, uint value);
    void ShowIdle();
    void LoadBurnFileToTable(const QString& path);
    // The board's identity from the Vid and Pid fields (hexadecimal digits; what does not read is 0).
    UsbDeviceInfo UsbIdentity() const;
    // The DFU stage finds its board by both ids: a field that names no USB id (empty, no hexadecimal
    // number, above FFFF, a vendor id 0) is said by name, and false keeps the start from happening.
    bool UsbIdsUsable();
    // The checked rows to the controller; never while a run is in progress.
    void PushCheckedFilesToCtrl();
    void OnModelDataChanged();
    void OnModelReset();

    // ---- Multi-station window (burndlgcomdfu_multiburn.cpp) -------------------------------------
    // Reads each station's COM port and USB location; a station missing either keeps its place with
    // empty texts, so later stations never move onto another board's tile.
    void ReadStationMapping(int stations);
    void OpenMultipleBurnDlg(const QMap<int, BinFileInfo>& map);

    // ---- Saved configuration (burndlgcomdfu_config.cpp) -----------------------------------------
    void LoadConfig();
    void LoadSavedConfig() override { LoadConfig(); }
    void LoadUsbConfig(const QString& path);
    void LoadDlgConfig(const QString& path);
    void LoadFileConfig(const QString& path);
    bool SaveConfigTo(const QString& path);
    bool SaveUsbConfig(const QString& path);
    bool SaveDlgConfig(const QString& path);

    std::unique_ptr<::Ui::BurnDlgComDfu> ui;
    QAction* importConfigAction = nullptr;
    QAction* saveConfigAction = nullptr;
    QAction* saveAsConfigAction = nullptr;
    QAction* usbSettingsAction = nullptr;
    QAction* changeChipAction = nullptr;
    QAction* aboutAction = nullptr;
    int dfuMode = kAutoDfuMode;
    std::unique_ptr<DiaglogUSBSetting> usbSettingDlg;
    QStringList usbLocations;
    QStringList comIndexes;
    bool burning = false;
    // Counts the controllers made, so reports of a replaced one are told apart.
    int ctrlGeneration = 0;

private:
    void InitMenus();
    void InitUi();
    void InitEraseModeCombo();
    void ConnectMenuActions();
    void InitConnections();
    void InitContextMenu();
};

}  // namespace BurnDlg
